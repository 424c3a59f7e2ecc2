// An effect played as the game plays one: a list of two elements on two joints of a moving model,
// run by the unit manager's passes frame after frame.
#include "engine/effect/unit/tests/effect_unit_test_support.h"

#include "tests/fixtures/model/joint_table_builder.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace effect_unit_test;

// Joints 1 and 2 circle the root, a little further each move.
class CirclingModel : public uModel {
public:
    void updateWorldMatrix() override {
        uModel::updateWorldMatrix();
        const f32 a = 0.05f * static_cast<f32>(mMoves);
        for (s32 no : {1, 2})
            if (Joint* joint = getJoint(no)) {
                const f32 r = 2.0f * static_cast<f32>(no);
                joint->mWmat.m[3][0] = r * std::cos(a * static_cast<f32>(no));
                joint->mWmat.m[3][1] = 1.0f;
                joint->mWmat.m[3][2] = r * std::sin(a * static_cast<f32>(no));
            }
    }
    void move() override {
        ++mMoves;
        uModel::move();
    }
    u32 mMoves = 0;
};

class EffectRunTest : public EffectUnitFixture {
protected:
    void SetUp() override {
        EffectUnitFixture::SetUp();
        model_fixtures::JointTableBuilder joints;
        joints.joint(0, 255).joint(1, 0).joint(2, 0);
        mJoints = joints.buildModel();
        mModel = new CirclingModel();
        mModel->setModel(mJoints->get());
        ASSERT_TRUE(mUnits->add(0, mModel));
        // List joint 0 on the model's joint 2, list joint 1 on its joint 1; both followed each step.
        mList = list({{ListElement{0, 1, 1, 7}, ListElement{1, 1, 1, -1}},
                      {ListJoint{{}, 2, 0, 1u << 3}, ListJoint{{0.0f, 0.5f, 0.0f, 0.0f}, 1, 0, 1u << 3}}});
    }
    void TearDown() override {
        EffectUnitFixture::TearDown(); // the units (and the model) go first
        mJoints.reset();
    }
    uEffect* start() {
        auto* effect = new uEffect();
        EXPECT_TRUE(mUnits->add(1, effect));
        effect->setupAtParent(mList, 1, 1, {0.0f, 0.0f, 0.0f, 1.0f}, mModel, -1, {}, 0);
        return effect;
    }
    void frameAll() {
        mUnits->move();
        mUnits->prepareDraw();
        mUnits->lateMove();
    }
    f32 slotOffJoint(const uEffect& effect, u32 slot, s32 jointNo, f32 up) {
        const Vector4 p = effect.mpJointSlots[slot].position();
        const Matrix44& j = *mModel->getJointMatrix(jointNo);
        return std::hypot(p.x - j.m[3][0], p.y - (j.m[3][1] + up), p.z - j.m[3][2]);
    }

    std::unique_ptr<model_fixtures::JointTableModel> mJoints;
    CirclingModel* mModel = nullptr;
    rEffectList* mList = nullptr;
};

TEST_F(EffectRunTest, TheSlotsFollowTheJointsUntilTheLifeEndsTheEffect) {
    uEffect* effect = start();
    ASSERT_TRUE(effect->generatorsBuilt());
    effect->setEndType(uBaseEffect::kEndKill);
    effect->setLifeFrame(100);
    u32 endedAt = 0;
    for (u32 f = 1; f <= 120 && endedAt == 0; ++f) {
        frameAll();
        if (ended(*effect)) {
            endedAt = f;
            break;
        }
        ASSERT_EQ(effect->mJointNum, 2u);
        EXPECT_LT(slotOffJoint(*effect, 0, 2, 0.0f), 1e-5f) << f;
        EXPECT_LT(slotOffJoint(*effect, 1, 1, 0.5f), 1e-5f) << f;
        // Each manager stepped once a frame at its slot's position of that step.
        const auto updates = calls(RecordedCall::Update);
        ASSERT_EQ(updates.size(), 2u * f);
    }
    EXPECT_EQ(endedAt, 100u);
}

TEST_F(EffectRunTest, TheParentsDeathFinishesTheEffectOnceAndItEndsWhenItsElementsRunOut) {
    uEffect* effect = start();
    for (u32 f = 0; f < 5; ++f)
        frameAll();
    const Vector4 kept = effect->mpJointSlots[0].position();
    mModel->kill();
    for (u32 f = 0; f < 6 && !ended(*effect); ++f)
        frameAll();
    EXPECT_EQ(calls(RecordedCall::Stop).size(), 2u); // one finish: each manager stopped once
    EXPECT_TRUE(ended(*effect));
    EXPECT_TRUE(effect->isParentLost());
    // The slots kept the last pose the parent gave.
    EXPECT_FLOAT_EQ(effect->mpJointSlots[0].position().x, kept.x);
}

TEST_F(EffectRunTest, ARestartRepeatsEveryRandomDraw) {
    uEffect* effect = start();
    for (u32 f = 0; f < 30; ++f)
        frameAll();
    const auto starts = calls(RecordedCall::Start);
    ASSERT_EQ(starts.size(), 2u);
    effect->setRestartFlag(true);
    frameAll();
    const auto restarts = calls(RecordedCall::Restart);
    ASSERT_EQ(restarts.size(), 2u);
    for (u32 i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(restarts[i].elementIndex, starts[i].elementIndex);
        EXPECT_EQ(restarts[i].draws, starts[i].draws);
    }
    // The two elements drew from different seeds.
    EXPECT_NE(starts[0].draws, starts[1].draws);
    EXPECT_EQ(effect->mTimer, 1u);
}

} // namespace
