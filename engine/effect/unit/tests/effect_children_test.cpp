// Effects that make effects: the child of a list's child record, where and how it is placed and
// what it takes from its maker, the chain level, and the linked children of a unit generator that
// follow their records.
#include "engine/effect/unit/tests/effect_unit_test_support.h"

#include "engine/effect/generator/particle_record.h"
#include "engine/render/draw/draw_context.h"
#include "tests/fixtures/effect/recording_unit_generator.h"

#include <gtest/gtest.h>

namespace {

using namespace effect_unit_test;
using effect_fixtures::UnitGeneratorScript;
using effect_fixtures::UnitGeneratorScriptScope;

constexpr u32 kModeAtFinish = 1u << 8;
constexpr u32 kModeAtHoldOff = 2u << 8;
constexpr u32 kNoAxis = 6;
constexpr u32 kWorld = 1u << 12;

class EffectChildrenTest : public EffectUnitFixture {
protected:
    void SetUp() override {
        EffectUnitFixture::SetUp();
        mChild = list({{ListElement{0, 0xFF, 0xFF}}, {ListJoint{}}}, "fx\\child");
    }
    // A parent list of two elements (joint 0 at the origin, joint 1 at (0, 3, 0)) with the record.
    rEffectList* parentList(const EflChildRecord& record, const char* name = "fx\\parent") {
        return list(
            {{ListElement{0}, ListElement{1}}, {ListJoint{}, ListJoint{{0.0f, 3.0f, 0.0f, 0.0f}}}, &record},
            name);
    }
    // The units of line `line`, in order.
    std::vector<uEffect*> line(u32 index) {
        std::vector<uEffect*> out;
        for (cUnit* u = mUnits->getLine(index).head(); u != nullptr; u = u->nextInLine())
            out.push_back(static_cast<uEffect*>(u));
        return out;
    }

    rEffectList* mChild = nullptr;
};

TEST_F(EffectChildrenTest, AFinishSpawnsTheChildOnceWithTheMakersSettings) {
    const EflChildRecord record{"fx\\child", 0, 4, kNoAxis | kModeAtFinish, 0, -1};
    uEffect* effect = addEffect(parentList(record), 2);
    ASSERT_EQ(effect->mChildMode, uEffect::kChildAtFinish);
    effect->mGroupFlag = 0x30;
    effect->mDeltaTimeCoef = 0.5f;
    effect->mScale = {2.0f, 3.0f, 4.0f, 9.0f};
    effect->mParticleScale = 1.5f;
    effect->setFilterVolume(1);
    effect->setFlag(uBaseEffect::kModeTextureOmit, true);
    effect->setDrawView(0x5);
    effect->setKillNo(12);
    effect->setDrawMode(0x40);
    effect->mPos = {1.0f, 2.0f, 3.0f, 0.0f};

    effect->finish();
    effect->finish();
    const std::vector<uEffect*> children = line(3);
    ASSERT_EQ(children.size(), 1u);
    const uEffect& child = *children[0];
    EXPECT_EQ(child.mpEffectList, mChild);
    EXPECT_EQ(child.mGroupFlag, 0x30u); // the record's 0: the maker's
    EXPECT_EQ(child.mMaterialFlag, 4u);
    EXPECT_EQ(child.mDeltaTimeCoef, 0.5f);
    EXPECT_EQ(child.mScale.w, 0.0f);
    EXPECT_EQ(child.mScale.y, 3.0f);
    EXPECT_EQ(child.mParticleScale, 1.5f);
    EXPECT_EQ(child.getFilterVolume(), 1u);
    EXPECT_TRUE(child.isTextureOmitMode());
    EXPECT_EQ(child.getDrawView(), 0x5u);
    EXPECT_EQ(child.mKillNo, 12u);
    EXPECT_NE(child.getDrawMode() & 0x40u, 0u);
    EXPECT_EQ(child.mLoopFrame, 1u);
    EXPECT_EQ(child.mChainLevel, 0u);
    EXPECT_FLOAT_EQ(child.mPos.y, 2.0f);
}

TEST_F(EffectChildrenTest, AKeepHoldOffSpawnsInModeTwoOnly) {
    uEffect* held = addEffect(parentList({"fx\\child", 0, 0, kNoAxis | kModeAtHoldOff, 0, -1}), 2);
    held->finish();
    EXPECT_TRUE(line(3).empty());
    held->keepHoldOff();
    EXPECT_EQ(line(3).size(), 1u);
}

TEST_F(EffectChildrenTest, TheNamedElementsJointSlotGivesThePoseAndAMaskedElementNone) {
    // Element 1 (joint 1, 3 up) gives the spawn pose; at a parent the slot's offset is the child's.
    uCoord parent;
    parent.mPos = {10.0f, 0.0f, 0.0f, 0.0f};
    parent.updateLocalMatrix();
    parent.updateWorldMatrix();
    uEffect* effect = addEffect(parentList({"fx\\child", 0, 0, kNoAxis | kModeAtFinish, 0, 1}), 2);
    effect->placeAtParent({0.0f, 0.0f, 0.0f, 1.0f}, &parent, -1, {0.0f, 0.0f, 1.0f, 0.0f}, 0);
    effect->finish();
    ASSERT_EQ(line(3).size(), 1u);
    uEffect& child = *line(3)[0];
    EXPECT_EQ(child.mpParent, &parent);
    EXPECT_FLOAT_EQ(child.mOfs.y, 3.0f);
    EXPECT_FLOAT_EQ(child.mPos.x, 10.0f);
    EXPECT_FLOAT_EQ(child.mPos.y, 3.0f);

    // Element 1 masked out: the maker's own offset.
    uEffect* masked = new uEffect();
    ASSERT_TRUE(mUnits->add(4, masked));
    masked->placeAtParent({0.0f, 0.0f, 0.0f, 1.0f}, &parent, -1, {0.0f, 0.0f, 1.0f, 0.0f}, 0);
    const EflChildRecord record{"fx\\child", 0, 0, kNoAxis | kModeAtFinish, 0, 1};
    masked->setup(list({{ListElement{0}, ListElement{1, 2, 2}},
                        {ListJoint{}, ListJoint{{0.0f, 3.0f, 0.0f, 0.0f}}},
                        &record},
                       "fx\\masked"),
                  1, 1);
    ASSERT_EQ(masked->mGeneratorNum, 1u);
    masked->finish();
    ASSERT_EQ(line(5).size(), 1u);
    EXPECT_FLOAT_EQ(line(5)[0]->mOfs.z, 1.0f);
    EXPECT_FLOAT_EQ(line(5)[0]->mOfs.y, 0.0f);
}

TEST_F(EffectChildrenTest, AWorldChildTurnsItsAxisByTheMakersRotation) {
    // The child's +X (axis 0) turned by the maker's quarter turn about Z: +Y.
    uEffect* effect = addEffect(parentList({"fx\\child", 0, 0, 0u | kWorld | kModeAtFinish, 0, -1}), 2);
    effect->placeAt({0.0f, 0.0f, 0.70710677f, 0.70710677f}, {0.0f, 0.0f, 5.0f, 0.0f}, 0);
    effect->finish();
    ASSERT_EQ(line(3).size(), 1u);
    const uEffect& child = *line(3)[0];
    EXPECT_EQ(child.getAxisType(), 0u);
    EXPECT_NEAR(child.mDir.x, 0.0f, 1e-5f);
    EXPECT_NEAR(child.mDir.y, 1.0f, 1e-5f);
    EXPECT_FLOAT_EQ(child.mPos.z, 5.0f);
}

TEST_F(EffectChildrenTest, AChildOnTheLastLineIsAddedThereAndNoneIsLostWithoutAUnitManager) {
    uEffect* effect = addEffect(parentList({"fx\\child", 0, 0, kNoAxis | kModeAtFinish, 0, -1}), kLines - 1);
    effect->finish();
    EXPECT_EQ(line(kLines - 1).size(), 2u);
    EXPECT_EQ(line(kLines - 1)[1]->mpEffectList, mChild);

    // Without a unit manager the child has nowhere to live: it is not made (ASan sees no leak).
    uEffect lone;
    lone.setup(parentList({"fx\\child", 0, 0, kNoAxis | kModeAtFinish, 0, -1}, "fx\\lone"), 1, 1);
    std::unique_ptr<sUnit> saved = std::move(mUnits);
    sUnit::mpInstance = nullptr;
    EXPECT_EQ(lone.spawnChildEffect(1), nullptr);
    mUnits = std::move(saved);
    sUnit::mpInstance = mUnits.get();
}

TEST_F(EffectChildrenTest, TheChainLevelBoundsHowDeepEffectsSpawn) {
    (*mEffect)->mChildUnitLevel = 2;
    uEffect* effect = addEffect(parentList({"fx\\child", 0, 0, kNoAxis | kModeAtFinish, 0, -1}), 2);
    EXPECT_TRUE(effect->canSpawnChild());
    uEffect grown;
    grown.inheritChainLevel(*effect);
    EXPECT_EQ(grown.mChainLevel, 1u);
    EXPECT_TRUE(grown.canSpawnChild());
    effect->inheritChainLevel(grown);
    EXPECT_EQ(effect->mChainLevel, 2u);
    EXPECT_FALSE(effect->canSpawnChild());
    effect->finish();
    EXPECT_TRUE(line(3).empty());
}

class LinkedChildrenTest : public EffectChildrenTest {
protected:
    void SetUp() override {
        EffectChildrenTest::SetUp();
        mScript.childList = mChild;
        mScript.childrenAtFirstUpdate = 2;
        mScript.start = {0.0f, 1.0f, 0.5f, 0.0f};
        mScript.velocity = {2.0f, 0.0f, 0.0f, 0.0f};
        mScriptScope.emplace(mScript);
    }
    void TearDown() override {
        EffectChildrenTest::TearDown();
        mScriptScope.reset();
    }
    uEffect* generatorEffect() {
        auto* effect = new effect_fixtures::RecordingUnitGeneratorEffect();
        EXPECT_TRUE(mUnits->add(1, effect));
        effect->setup(list({{ListElement{}}, {ListJoint{}}, nullptr, 60.0f, 1, 0}, "fx\\generator"),
                      0xFFFFFFFFu, 0xFFFFFFFFu);
        return effect;
    }
    void frameAll() {
        mUnits->move();
        mUnits->prepareDraw();
        mUnits->lateMove();
    }

    UnitGeneratorScript mScript;
    std::optional<UnitGeneratorScriptScope> mScriptScope;
};

TEST_F(LinkedChildrenTest, ChildrenFollowTheirRecordsAndFinishOnceWhenTheyEnd) {
    mScript.stepsToEnd = 5;
    uEffect* generator = generatorEffect();
    ASSERT_TRUE(generator->hasFlag(uBaseEffect::kModeUnitGenerator));
    frameAll();
    ASSERT_EQ(mScript.spawned.size(), 2u);
    uEffect* child = mScript.spawned[0];
    EXPECT_EQ(child->mChainLevel, 1u);
    EXPECT_EQ(child->mUnitGenStamp, generator->mUnitGenStamp);
    EXPECT_FALSE(child->hasFlag(uBaseEffect::kModeUnitGenerator));
    ASSERT_NE(child->followRecord(), nullptr);
    // The follow record is the last part of the child's buffer.
    EXPECT_EQ(static_cast<u8*>(child->mpFollowRecord) + sizeof(ParticleRecord) + vertexBlockSizeForType(0),
              reinterpret_cast<u8*>(child->mpJointSlots) + child->mGeneratorBuffSize);
    // Each set-up drew from the child's own counter.
    ASSERT_EQ(mScript.setupDraws.size(), 2u);

    frameAll();
    frameAll();
    // Set up once each; one step a frame, moved 2 along x a step. Whole steps leave no fraction:
    // the child sits at the record's previous half.
    EXPECT_EQ(mScript.setups, 2u);
    const u32 age = child->followRecord()->mAge;
    EXPECT_EQ(age, 3u);
    EXPECT_FLOAT_EQ(child->mPos.y, 1.0f);
    EXPECT_NEAR(child->mPos.x, 2.0f * static_cast<f32>(age - 1), 1e-4f);
    EXPECT_FLOAT_EQ(child->mWmat.m[3][0], child->mPos.x);
    EXPECT_FLOAT_EQ(child->mBaseMatrix.m[3][2], 0.5f);
    EXPECT_FLOAT_EQ(child->mWmat.m[3][2], 0.5f);
    EXPECT_TRUE(child->hasFlag(uBaseEffect::kModeFollowRunning));
    EXPECT_EQ(generator->mLinkedChildCount, 2u);

    mLog.calls.clear();
    for (u32 f = 0; f < 4; ++f)
        frameAll();
    // Ended after five steps: each child finished once (one stop of its manager), then ran out.
    u32 stops = 0;
    for (const RecordedCall& c : calls(RecordedCall::Stop))
        stops += c.className == kRecordedClass ? 1u : 0u;
    EXPECT_EQ(stops, 2u);
    const std::vector<uEffect*> children = line(2);
    ASSERT_EQ(children.size(), 2u);
    for (uEffect* c : children)
        EXPECT_FALSE(c->isAlive()); // killed, or already dying in the unit manager
}

// A record with a direction turns the child's axis onto it: in the generator's frame unless the
// record says world space. The generator effect is turned a quarter about Z: +Y becomes -X.
TEST_F(LinkedChildrenTest, ARecordsDirectionTurnsTheChildsAxis) {
    const struct {
        u16 flags;
        Vector3 axis; // where the child's +Z ends
    } cases[] = {{1u << 7, {-1.0f, 0.0f, 0.0f, 0.0f}}, {(1u << 7) | (1u << 8), {0.0f, 1.0f, 0.0f, 0.0f}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        mScript.spawned.clear();
        mScript.frameFlags = c.flags;
        mScript.direction = {0.0f, 3.0f, 0.0f, 0.0f};
        mScript.childrenAtFirstUpdate = 1;
        uEffect* generator = generatorEffect();
        generator->placeAt({0.0f, 0.0f, 0.70710677f, 0.70710677f}, {}, 0);
        mUnits->move();
        mUnits->prepareDraw();
        // The child exists once the generator's late move ran; give it an axis before its own.
        generator->lateMove();
        ASSERT_EQ(mScript.spawned.size(), 1u);
        uEffect* child = mScript.spawned[0];
        child->setAxisNibble(4);
        child->lateMove();
        EXPECT_NEAR(child->mBaseMatrix.m[2][0], c.axis.x, 1e-5f);
        EXPECT_NEAR(child->mBaseMatrix.m[2][1], c.axis.y, 1e-5f);
        EXPECT_NEAR(child->mBaseMatrix.m[2][2], c.axis.z, 1e-5f);
        generator->kill();
        child->kill();
    }
}

TEST_F(LinkedChildrenTest, AStoppingGeneratorFinishesItsChildrenOnceAndAHoldingOneHoldsThemEachFrame) {
    uEffect* generator = generatorEffect();
    frameAll();
    ASSERT_EQ(mScript.spawned.size(), 2u);
    uEffect* child = mScript.spawned[0];
    mScript.stateBits = 1u << 30; // keep hold-off
    frameAll();
    frameAll();
    EXPECT_NE(child->mpManagerTop->mState & (1u << 30), 0u);
    EXPECT_TRUE(calls(RecordedCall::Stop).empty());
    EXPECT_TRUE(child->hasFlag(uBaseEffect::kModeFollowRunning));

    mScript.stateBits = 1u << 29; // stopping
    generator->mpManagerTop->mState &= ~(1u << 30);
    frameAll();
    EXPECT_FALSE(child->hasFlag(uBaseEffect::kModeFollowRunning));
    EXPECT_EQ(calls(RecordedCall::Stop).size(), 2u); // each child once
    frameAll();
    EXPECT_EQ(calls(RecordedCall::Stop).size(), 2u);
}

TEST_F(LinkedChildrenTest, ChildrenOfADeadOrRebuiltGeneratorEnd) {
    uEffect* generator = generatorEffect();
    frameAll();
    ASSERT_EQ(mScript.spawned.size(), 2u);
    uEffect* a = mScript.spawned[0];
    uEffect* b = mScript.spawned[1];
    EXPECT_TRUE(a->isLinkedEffectValid());
    // Rebuilt: a new stamp.
    generator->mUnitGenStamp += 1;
    a->lateMove();
    EXPECT_TRUE(ended(*a));
    b->prepareDraw();
    EXPECT_TRUE(ended(*b));
}

TEST_F(LinkedChildrenTest, AChildDrawsOnlyWhileItsGeneratorIsDrawEnabled) {
    uEffect* generator = generatorEffect();
    frameAll();
    frameAll();
    uEffect* child = mScript.spawned.at(0);
    cDraw context;
    context.mViewMask = 1;
    for (uEffect* e : {generator, child})
        for (cParticleManager* m = e->mpManagerTop; m != nullptr; m = m->mpNext)
            m->mViewMask = 1;
    mLog.calls.clear();
    child->draw(&context);
    EXPECT_EQ(calls(RecordedCall::Draw).size(), 1u);
    generator->setDrawEnable(false);
    mLog.calls.clear();
    child->draw(&context);
    EXPECT_TRUE(calls(RecordedCall::Draw).empty());
    // The generator itself draws nothing: its children do.
    mLog.calls.clear();
    generator->setDrawEnable(true);
    generator->draw(&context);
    EXPECT_TRUE(calls(RecordedCall::Draw).empty());
}

} // namespace
