// How the effect composes its joint slots: the parent joint by inherit and scale mode, mirrored
// joints of symmetric models, view-space slots, which slots are recomputed and which stay active.
#include "engine/effect/unit/tests/effect_unit_test_support.h"

#include "engine/core/math/vector_math.h"
#include "engine/core/math/vector_ops.h"
#include "engine/effect/tests/test_viewports.h"
#include "tests/fixtures/model/joint_table_builder.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace effect_unit_test;

// Inherit mode in word 0 bits 12-15, scale mode bits 16-19 (the slot's parameter word takes them).
constexpr u32 inheritMode(u32 k) {
    return k << 12;
}
constexpr u32 scaleMode(u32 s) {
    return s << 16;
}
constexpr u32 targetInherit(u32 k) {
    return k << 24;
}
constexpr u32 targetScaleMode(u32 s) {
    return s << 28;
}
constexpr u32 kMirrorable = 1u << 0;
constexpr u32 kFollowsParent = 1u << 3;
constexpr u32 kHasTarget = 1u << 4;

void expectMatrix(const Matrix44& actual, const Matrix44& expected) {
    for (u32 r = 0; r < 4; ++r)
        for (u32 c = 0; c < 3; ++c)
            EXPECT_NEAR(actual.m[r][c], expected.m[r][c], 1e-5f) << "row " << r << " column " << c;
}

Matrix44 turnY(f32 angle, const Vector3& at) {
    Matrix44 m = makeRotationInOrder({0.0f, angle, 0.0f, 0.0f}, 0);
    m.m[3][0] = at.x;
    m.m[3][1] = at.y;
    m.m[3][2] = at.z;
    return m;
}

void expectRow(const Matrix44& m, u32 r, f32 x, f32 y, f32 z) {
    EXPECT_NEAR(m.m[r][0], x, 1e-5f) << "row " << r;
    EXPECT_NEAR(m.m[r][1], y, 1e-5f) << "row " << r;
    EXPECT_NEAR(m.m[r][2], z, 1e-5f) << "row " << r;
}

class EffectJointSlotsTest : public EffectUnitFixture {
protected:
    void SetUp() override {
        EffectUnitFixture::SetUp();
        model_fixtures::JointTableBuilder joints;
        for (u8 n = 0; n < 13; ++n)
            joints.joint(n, n == 0 ? 255 : 0);
        joints.joints[5].mirror = 12;
        joints.joints[12].mirror = 5;
        mModel = joints.buildUnit();
        // Joint 5 turned a quarter about Y at (1, 0, 0), joint 12 its mirror at (-1, 0, 0), scaled 2.
        model().getJointAt(5)->mWmat = turnY(1.5707964f, {1.0f, 0.0f, 0.0f, 0.0f});
        Matrix44 mirror = turnY(-1.5707964f, {-1.0f, 0.0f, 0.0f, 0.0f});
        for (u32 r = 0; r < 3; ++r)
            for (u32 c = 0; c < 3; ++c)
                mirror.m[r][c] *= 2.0f;
        model().getJointAt(12)->mWmat = mirror;
    }
    void TearDown() override {
        EffectUnitFixture::TearDown();
        mModel.reset();
    }
    uModel& model() { return mModel->unit; }

    // An effect of one element on a joint with the slot's block, at the model's joint `parentJoint`.
    uEffect* effectOn(const ListJoint& joint) {
        uEffect* effect = addEffect(list({{ListElement{}}, {joint}}));
        effect->attachParent(&model());
        effect->calcManagerMatrix(effect->mpJointSlots[0]);
        return effect;
    }

    std::unique_ptr<model_fixtures::JointTableUnit> mModel;
};

TEST_F(EffectJointSlotsTest, TheInheritModeDecidesWhatOfTheParentJointTheSlotTakes) {
    const Vector3 offset{0.0f, 0.0f, 2.0f, 0.0f};
    // The quarter turn about Y carries +Z to +X: (0, 0, 2) lands at (1, 0, 0) + (2, 0, 0).
    {
        SCOPED_TRACE("full");
        const Matrix44& m = effectOn({offset, 5, inheritMode(0)})->mpJointSlots[0].mPrimaryMatrix;
        expectRow(m, 3, 3.0f, 0.0f, 0.0f);
        expectRow(m, 0, 0.0f, 0.0f, -1.0f);
    }
    {
        SCOPED_TRACE("position only");
        const Matrix44& m = effectOn({offset, 5, inheritMode(2)})->mpJointSlots[0].mPrimaryMatrix;
        expectRow(m, 3, 3.0f, 0.0f, 0.0f);
        expectRow(m, 0, 1.0f, 0.0f, 0.0f);
    }
    {
        SCOPED_TRACE("none");
        const Matrix44& m = effectOn({offset, 5, inheritMode(3)})->mpJointSlots[0].mPrimaryMatrix;
        expectRow(m, 3, 0.0f, 0.0f, 2.0f);
        expectRow(m, 0, 1.0f, 0.0f, 0.0f);
    }
    {
        SCOPED_TRACE("no joint: the effect's own pose");
        uEffect* effect = addEffect(list({{ListElement{}}, {ListJoint{offset}}}));
        effect->placeAt({0.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 4.0f, 0.0f, 0.0f}, 0);
        effect->calcManagerMatrix(effect->mpJointSlots[0]);
        expectRow(effect->mpJointSlots[0].mPrimaryMatrix, 3, 0.0f, 4.0f, 2.0f);
    }
}

TEST_F(EffectJointSlotsTest, AScaledParentScalesTheSlotOnlyInScaleModeZero) {
    // Joint 12 is scaled 2: mode 0 takes the scale into the slot's world scales and unit rows.
    uEffect* effect = effectOn({{1.0f, 0.0f, 0.0f, 0.0f}, 12, inheritMode(0) | scaleMode(0)});
    const EffectJointSlot& slot = effect->mpJointSlots[0];
    EXPECT_FLOAT_EQ(slot.mScale.x, 2.0f);
    EXPECT_FLOAT_EQ(slot.mUniformScale, 2.0f);
    EXPECT_NEAR(length4({slot.mPrimaryMatrix.m[0][0], slot.mPrimaryMatrix.m[0][1],
                         slot.mPrimaryMatrix.m[0][2], 0.0f}),
                1.0f, 1e-5f);
    // The local offset goes through the unit rows: one unit from the joint.
    const Vector4 p = slot.position();
    EXPECT_NEAR(std::hypot(p.x + 1.0f, p.z), 1.0f, 1e-5f);

    effect = effectOn({{1.0f, 0.0f, 0.0f, 0.0f}, 12, inheritMode(0) | scaleMode(1)});
    EXPECT_FLOAT_EQ(effect->mpJointSlots[0].mScale.x, 1.0f);
    const Vector4 q = effect->mpJointSlots[0].position();
    EXPECT_NEAR(std::hypot(q.x + 1.0f, q.z), 2.0f, 1e-5f); // the scaled rows carry the offset
}

TEST_F(EffectJointSlotsTest, TheLocalPoseIsCarriedThroughTheParentJointWhole) {
    // A quarter turn about X and an offset, on joint 5 (a quarter turn about Y at (1, 0, 0)).
    const Vector4 quarterX{0.70710677f, 0.0f, 0.0f, 0.70710677f};
    const Vector3 offset{1.0f, 2.0f, 3.0f, 0.0f};
    ListJoint joint{offset, 5, inheritMode(0)};
    joint.rotation = quarterX;
    const Matrix44& m = effectOn(joint)->mpJointSlots[0].mPrimaryMatrix;
    expectMatrix(m, multiply(makePoseMatrix(offset, quarterX), model().getJointAt(5)->mWmat));
}

TEST_F(EffectJointSlotsTest, ANonUniformParentScaleIsTakenAxisByAxis) {
    Matrix44& joint12 = model().getJointAt(12)->mWmat;
    joint12 = turnY(0.5f, {0.0f, 0.0f, 0.0f, 0.0f});
    const f32 scales[3] = {2.0f, 3.0f, 4.0f};
    for (u32 r = 0; r < 3; ++r)
        for (u32 c = 0; c < 3; ++c)
            joint12.m[r][c] *= scales[r];
    const EffectJointSlot& slot =
        effectOn({{0.0f, 0.0f, 1.0f, 0.0f}, 12, inheritMode(0) | scaleMode(0)})->mpJointSlots[0];
    EXPECT_NEAR(slot.mScale.x, 2.0f, 1e-5f);
    EXPECT_NEAR(slot.mScale.y, 3.0f, 1e-5f);
    EXPECT_NEAR(slot.mScale.z, 4.0f, 1e-5f);
    EXPECT_NEAR(slot.mUniformScale, 4.0f, 1e-5f);
    for (u32 r = 0; r < 3; ++r)
        EXPECT_NEAR(length4({slot.mPrimaryMatrix.m[r][0], slot.mPrimaryMatrix.m[r][1],
                             slot.mPrimaryMatrix.m[r][2], 0.0f}),
                    1.0f, 1e-5f)
            << r;
    // The offset goes through the unit rows: one unit along the joint's turned +Z.
    EXPECT_NEAR(slot.position().x, std::sin(0.5f), 1e-5f);
    EXPECT_NEAR(slot.position().z, std::cos(0.5f), 1e-5f);
}

TEST_F(EffectJointSlotsTest, ATargetMatrixOfItsOwnFollowsItsJointByItsModes) {
    // Joint 12 scaled 2 (turned -90 degrees about Y at (-1, 0, 0)): +Z carries to -X, 2 long.
    const struct {
        const char* name;
        u32 word0;
        u32 word1;
        Vector3 expected;
    } cases[] = {
        {"none: the local pose", inheritMode(3) | targetInherit(3), kHasTarget, {0.0f, 0.0f, 1.0f, 0.0f}},
        {"scale mode 0: through unit rows, scaled",
         inheritMode(3) | targetInherit(0) | targetScaleMode(0),
         kHasTarget,
         {-3.0f, 0.0f, 0.0f, 0.0f}},
        {"scale mode 2: through unit rows only",
         inheritMode(3) | targetInherit(0) | targetScaleMode(2),
         kHasTarget,
         {-2.0f, 0.0f, 0.0f, 0.0f}},
        {"no target of its own: the main matrix", inheritMode(3), 0, {0.0f, 5.0f, 0.0f, 0.0f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ListJoint joint{{0.0f, 5.0f, 0.0f, 0.0f}, 0xFFFFFFFFu, c.word0, c.word1};
        joint.targetOffset = {0.0f, 0.0f, 1.0f, 0.0f};
        joint.targetJoint = 12;
        const EffectJointSlot& slot = effectOn(joint)->mpJointSlots[0];
        expectRow(slot.mSecondaryMatrix, 3, c.expected.x, c.expected.y, c.expected.z);
        // Its own scales stay the slot's.
        EXPECT_FLOAT_EQ(slot.mScale.x, 1.0f);
    }
    // Position only: the target's rotation is its own.
    ListJoint joint{{}, 0xFFFFFFFFu, inheritMode(3) | targetInherit(2) | targetScaleMode(2), kHasTarget};
    joint.targetOffset = {0.0f, 0.0f, 1.0f, 0.0f};
    joint.targetJoint = 12;
    const EffectJointSlot& slot = effectOn(joint)->mpJointSlots[0];
    expectRow(slot.mSecondaryMatrix, 0, 1.0f, 0.0f, 0.0f);
    expectRow(slot.mSecondaryMatrix, 3, -2.0f, 0.0f, 0.0f);
}

TEST_F(EffectJointSlotsTest, AMirrorableSlotTakesTheMirrorJointWithItsOffsetNegated) {
    const ListJoint joint{{1.0f, 0.0f, 0.0f, 0.0f}, 5, inheritMode(0) | scaleMode(1), kMirrorable};
    uEffect* plain = effectOn(joint);
    EXPECT_FALSE(plain->mpJointSlots[0].isMirrored());
    expectRow(plain->mpJointSlots[0].mPrimaryMatrix, 3, 1.0f, 0.0f, -1.0f);

    uEffect* effect = addEffect(list({{ListElement{}}, {joint}}));
    effect->setFlag(uBaseEffect::kModeParentSymmetry, true);
    effect->attachParent(&model());
    effect->calcManagerMatrix(effect->mpJointSlots[0]);
    const EffectJointSlot& slot = effect->mpJointSlots[0];
    EXPECT_TRUE(slot.isMirrored());
    // Joint 12's matrix (scale 2 kept in scale mode 1) with the local x negated.
    const Matrix44& m12 = model().getJointAt(12)->mWmat;
    const Vector3 expected = rowTimes({-1.0f, 0.0f, 0.0f, 0.0f}, m12, true);
    expectRow(slot.mPrimaryMatrix, 3, expected.x, expected.y, expected.z);

    // Not a model: no mirroring.
    uCoord coord;
    effect->attachParent(&coord);
    effect->calcManagerMatrix(effect->mpJointSlots[0]);
    EXPECT_FALSE(effect->mpJointSlots[0].isMirrored());
}

// A camera whose view moves the world by -5 along Z: its inverse puts view space 5 along +Z.
class MovedCamera : public effect_test::StillCamera {
public:
    void getViewMatrix(Matrix44& out) override {
        out = identityMatrix();
        out.m[3][2] = -5.0f;
    }
};

// One camera, in viewport `viewport`, for the test's scope.
class OneCamera final : public CameraHooks {
public:
    OneCamera(uCamera* camera, u32 viewport) : mCamera(camera), mViewport(viewport), mSaved(cameraHooks()) {
        setCameraHooks(this);
    }
    ~OneCamera() override { setCameraHooks(mSaved); }
    uCamera* viewportCamera(u32 index) const override { return index == mViewport ? mCamera : nullptr; }
    void updateCameraNow(uCamera*) override {}
    bool isPaused() const override { return false; }
    bool isViewportShown(u32) const override { return true; }

private:
    uCamera* mCamera;
    u32 mViewport;
    CameraHooks* mSaved;
};

TEST_F(EffectJointSlotsTest, AViewSpaceSlotIsPlacedInFrontOfTheFirstCameraOfItsViewports) {
    MovedCamera camera;
    OneCamera hooks(&camera, 1);
    const ListJoint joint{{0.0f, 1.0f, 0.0f, 0.0f}, 0xFFFFFFFFu, inheritMode(3), 0, 1};
    uEffect* effect = addEffect(list({{ListElement{}}, {joint}}));
    // The camera's viewport is not one of the effect's: the world-space pose stays.
    effect->setDrawView(1u << 0);
    effect->calcManagerMatrix(effect->mpJointSlots[0]);
    expectRow(effect->mpJointSlots[0].mPrimaryMatrix, 3, 0.0f, 1.0f, 0.0f);

    effect->setDrawView((1u << 0) | (1u << 1));
    effect->calcManagerMatrix(effect->mpJointSlots[0]);
    expectRow(effect->mpJointSlots[0].mPrimaryMatrix, 3, 0.0f, 1.0f, 5.0f);

    // The first viewport with a camera wins: viewport 0's still camera before viewport 1's.
    effect_test::StillCamera still;
    class TwoCameras final : public CameraHooks {
    public:
        TwoCameras(uCamera* first, uCamera* second) : mFirst(first), mSecond(second), mSaved(cameraHooks()) {
            setCameraHooks(this);
        }
        ~TwoCameras() override { setCameraHooks(mSaved); }
        uCamera* viewportCamera(u32 index) const override {
            return index == 0 ? mFirst : index == 1 ? mSecond : nullptr;
        }
        void updateCameraNow(uCamera*) override {}
        bool isPaused() const override { return false; }
        bool isViewportShown(u32) const override { return true; }

    private:
        uCamera* mFirst;
        uCamera* mSecond;
        CameraHooks* mSaved;
    } both(&still, &camera);
    effect->calcManagerMatrix(effect->mpJointSlots[0]);
    expectRow(effect->mpJointSlots[0].mPrimaryMatrix, 3, 0.0f, 1.0f, 0.0f);
}

// Parent joint 0 is a joint like any other: the effect follows it, not the model's own matrix.
TEST_F(EffectJointSlotsTest, AnEffectOnParentJointZeroFollowsThatJoint) {
    model().getJointAt(0)->mWmat = turnY(0.0f, {7.0f, 0.0f, 0.0f, 0.0f});
    uEffect* effect = addEffect(list({{ListElement{}}, {ListJoint{}}}));
    effect->placeAtParent({0.0f, 0.0f, 0.0f, 1.0f}, &model(), 0, {0.0f, 1.0f, 0.0f, 0.0f}, 0);
    EXPECT_FLOAT_EQ(effect->mPos.x, 7.0f);
    EXPECT_FLOAT_EQ(effect->mPos.y, 1.0f);
    effect->updateWorldMatrix();
    EXPECT_FLOAT_EQ(effect->mWmat.m[3][0], 7.0f);
}

TEST_F(EffectJointSlotsTest, RecomputeBitsFollowTheModeTheSlotsOwnMotionAndTheParent) {
    uEffect* effect = addEffect(
        list({{ListElement{0}, ListElement{1}}, {ListJoint{}, ListJoint{{}, 0, 0, kFollowsParent}}}));
    auto recompute = [&](u32 i) { return (effect->mpJointSlots[i].mFlagsB & EffectJointSlot::kMoved) != 0; };
    EXPECT_FALSE(recompute(0));
    EXPECT_FALSE(recompute(1)); // follows a parent it does not have
    effect->attachParent(&model());
    EXPECT_FALSE(recompute(0));
    EXPECT_TRUE(recompute(1));
    effect->setJointMode(true);
    EXPECT_TRUE(recompute(0));
    effect->setJointMode(false);
    EXPECT_FALSE(recompute(0));
    EXPECT_TRUE(effect->needsJointUpdate());
}

TEST_F(EffectJointSlotsTest, FixedJointsKeepThePoseOfTheirFirstStepAndALostParentStopsAllRecomputing) {
    uEffect* effect = addEffect(list({{ListElement{}}, {ListJoint{{}, 5, inheritMode(0)}}}));
    effect->attachParent(&model());
    effect->setFlag(uBaseEffect::kModeJointFix, true);
    frame(*effect); // the bind asked for one update
    const Vector4 first = effect->mpJointSlots[0].position();
    EXPECT_NEAR(first.x, 1.0f, 1e-5f);
    model().getJointAt(5)->mWmat.m[3][0] = 9.0f;
    frame(*effect);
    EXPECT_NEAR(effect->mpJointSlots[0].position().x, 1.0f, 1e-5f);
    effect->setFlag(uBaseEffect::kModeJointUpdate, true);
    frame(*effect);
    EXPECT_NEAR(effect->mpJointSlots[0].position().x, 9.0f, 1e-5f);

    // The parent lost: no slot is recomputed any more.
    effect->mPackedParams |= uBaseEffect::kParentLost;
    model().getJointAt(5)->mWmat.m[3][0] = -3.0f;
    effect->setFlag(uBaseEffect::kModeJointUpdate, true);
    effect->updateJointSlots();
    EXPECT_NEAR(effect->mpJointSlots[0].position().x, 9.0f, 1e-5f);
}

TEST_F(EffectJointSlotsTest, ASlotNoLiveManagerUsesStopsBeingStepped) {
    mLog.liveUpdates = {1, 0}; // element 0 runs out after its first update
    uEffect* effect = addEffect(list({{ListElement{0}, ListElement{1}}, {ListJoint{}, ListJoint{}}}));
    frame(*effect);
    // The first manager said it was done, but its life bits still run: both slots stay.
    EXPECT_EQ(effect->mJointMoveNum, 2u);
    effect->mpManagerTop->mState &= ~0x7u;
    frame(*effect);
    EXPECT_EQ(effect->mJointMoveNum, 1u);
    EXPECT_EQ(effect->mpJointSlots[0].mFlagsA & EffectJointSlot::kActive, 0u);
    EXPECT_NE(effect->mpJointSlots[1].mFlagsA & EffectJointSlot::kActive, 0u);
    effect->restart();
    EXPECT_NE(effect->mpJointSlots[0].mFlagsA & EffectJointSlot::kActive, 0u);
    EXPECT_EQ(effect->mJointMoveNum, 2u);
}

TEST_F(EffectJointSlotsTest, AStepRecordsTheSlotsMoveAndAFrameWithoutAStepKeepsTheWholeSpan) {
    uEffect* effect = addEffect(list({{ListElement{}}, {ListJoint{{}, 5, inheritMode(0), kFollowsParent}}}));
    effect->attachParent(&model());
    frame(*effect);
    model().getJointAt(5)->mWmat.m[3][0] = 4.0f;
    frame(*effect);
    EXPECT_NEAR(effect->mpJointSlots[0].mVelocity.x, 3.0f, 1e-5f);
    // No step: the slot still follows. The frame start cleared the move, so it spans from the
    // position the last step left.
    effect->setDeltaTimeCoef(0.0f);
    model().getJointAt(5)->mWmat.m[3][0] = 6.0f;
    frame(*effect);
    EXPECT_EQ(effect->mStepCount, 0u);
    EXPECT_NEAR(effect->mpJointSlots[0].position().x, 6.0f, 1e-5f);
    EXPECT_NEAR(effect->mpJointSlots[0].mVelocity.x, 2.0f, 1e-5f);
    // A slot that does not follow stays where it was.
    effect->mpJointSlots[0].mFlagsB &= ~EffectJointSlot::kMoved;
    model().getJointAt(5)->mWmat.m[3][0] = 8.0f;
    frame(*effect);
    EXPECT_NEAR(effect->mpJointSlots[0].position().x, 6.0f, 1e-5f);
}

} // namespace
