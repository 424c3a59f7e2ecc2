#include "engine/model/tinychain/tiny_chain.h"

#include "engine/core/math/vector_math.h"
#include "engine/core/math/vector_ops.h"

#include "tests/fixtures/model/joint_table_builder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

using WriteBackChain = uCnsTinyChain;

constexpr f32 kWriteBackDegrees = 0.017453292519943295f;

// The rotation by `degrees` about a unit axis, at `t`.
Matrix44 writeBackTurn(f32 ax, f32 ay, f32 az, f32 degrees, Vector3 t = {}) {
    const f32 h = degrees * kWriteBackDegrees * 0.5f;
    const f32 s = std::sin(h);
    return makePoseMatrix(t, {ax * s, ay * s, az * s, std::cos(h)});
}

Vector4 writeBackQuat(f32 ax, f32 ay, f32 az, f32 degrees) {
    const f32 h = degrees * kWriteBackDegrees * 0.5f;
    const f32 s = std::sin(h);
    return {ax * s, ay * s, az * s, std::cos(h)};
}

void expectWriteBackSame(const Matrix44& a, const Matrix44& b) {
    for (u32 r = 0; r < 4; ++r)
        for (u32 c = 0; c < 4; ++c)
            EXPECT_EQ(a.m[r][c], b.m[r][c]) << "element " << r << c;
}

void expectWriteBackNear(const Matrix44& a, const Matrix44& b, f32 tolerance) {
    for (u32 r = 0; r < 4; ++r)
        for (u32 c = 0; c < 4; ++c)
            EXPECT_NEAR(a.m[r][c], b.m[r][c], tolerance) << "element " << r << c;
}

// Joint 1 (the body) at (0, 100, 0) in a model at (1000, 0, 0); the chain of joints 2, 3, 4 hangs
// from it: 2 at (10, 0, 0), then 3 and 4 each 10 below. Nodes 0 to 2 of the one group.
class TinyChainWriteBack : public ::testing::Test {
protected:
    TinyChainWriteBack() {
        model_fixtures::JointTableBuilder b;
        b.joint(1, 255, 0, 100, 0).joint(2, 0, 10, 0, 0).joint(3, 1, 0, -10, 0).joint(4, 2, 0, -10, 0);
        mBuilt = b.buildUnit();
        model().mPos = {1000.0f, 0.0f, 0.0f, 0.0f};
        mUnit.setGroupNum(1);
        group()->setNodeNum(3);
        for (u32 i = 0; i < 3; ++i)
            node(i)->mJointNo = 2 + i;
        mUnit.setModel(&model());
        animate();
        mUnit.resetParam();
    }
    ~TinyChainWriteBack() override { mUnit.setModel(nullptr); }

    uModel& model() { return mBuilt->unit; }
    uModel::Joint* joint(u32 no) { return model().getJoint(static_cast<s32>(no)); }
    WriteBackChain::cChainGroup* group() { return mUnit.chainGroup(0); }
    WriteBackChain::cChainNode* node(u32 i) { return group()->node(i); }

    // One evaluation of the model's joints with their constraints.
    void evaluate() {
        model().updateLocalMatrix();
        model().updateWorldMatrix();
    }
    // The animated pose, the chain left out; kept in mAnimated.
    void animate() {
        const u32 attr = mUnit.mAttr;
        mUnit.mAttr = WriteBackChain::kAttrOff;
        evaluate();
        mUnit.mAttr = attr;
        for (u32 i = 0; i < 3; ++i)
            mAnimated[i] = joint(2 + i)->mWmat;
    }
    // Simulated matrices unlike the animated pose.
    void setNodeMatrices() {
        for (u32 i = 0; i < 3; ++i)
            node(i)->mMat = writeBackTurn(0, 0, 1, 30.0f * (i + 1), {1.0f + i, 2.0f, 3.0f, 0.0f});
    }
    void nextFrame() { mUnit.mStepped = 0; }

    std::unique_ptr<model_fixtures::JointTableUnit> mBuilt;
    WriteBackChain mUnit;
    Matrix44 mAnimated[3];
};

TEST_F(TinyChainWriteBack, FullWeightWithASubStepWritesTheNodeMatricesExactly) {
    ASSERT_EQ(group()->mAttached, 1);
    setNodeMatrices();
    evaluate();
    EXPECT_EQ(mUnit.mStepped, 1);
    EXPECT_EQ(mUnit.mSubStepCount, 1u);
    EXPECT_EQ(group()->mBaseOffset.w, 1.0f);
    for (u32 i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        expectWriteBackSame(joint(2 + i)->mWmat, node(i)->mMat);
    }
    // The root follows its joint: the step put it at the animated place.
    EXPECT_EQ(node(0)->mMat.m[3][0], 1010.0f);
    EXPECT_EQ(node(0)->mMat.m[3][1], 100.0f);
}

TEST_F(TinyChainWriteBack, FullWeightWithoutASubStepMovesTheWholeChainWithItsRoot) {
    setNodeMatrices();
    evaluate();
    Matrix44 simulated[3];
    for (u32 i = 0; i < 3; ++i)
        simulated[i] = node(i)->mMat;

    mUnit.mStepTime = 1.0f;
    model().mPos = {1001.0f, 0.0f, 0.0f, 0.0f};
    nextFrame();
    evaluate();
    EXPECT_EQ(mUnit.mStepped, 1);
    EXPECT_EQ(group()->mBaseOffset.w, 0.0f) << "no sub-step ran";
    for (u32 i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        expectWriteBackSame(node(i)->mMat, simulated[i]);
        Matrix44 moved = simulated[i];
        moved.m[3][0] += 1.0f;
        expectWriteBackNear(joint(2 + i)->mWmat, moved, 1e-4f);
    }
}

// Half weight: the local rotation halfway (normalised linear blend) between the animated one and
// the simulated one in the parent's frame; the root keeps its animated translation.
TEST_F(TinyChainWriteBack, HalfWeightBlendsTheRootsRotationAndKeepsItsTranslation) {
    const struct {
        const char* name;
        Vector4 animated;   // joint 2's local rotation
        Matrix44 simulated; // node 0's world matrix (the body is not turned)
        Vector4 expected;
    } cases[] = {
        {"90 degrees about z", writeBackQuat(0, 0, 1, 0), writeBackTurn(0, 0, 1, 90),
         writeBackQuat(0, 0, 1, 45)},
        {"90 degrees about x", writeBackQuat(0, 0, 1, 0), writeBackTurn(1, 0, 0, 90),
         writeBackQuat(1, 0, 0, 45)},
        {"90 degrees about y", writeBackQuat(0, 0, 1, 0), writeBackTurn(0, 1, 0, 90),
         writeBackQuat(0, 1, 0, 45)},
        // A trace below 0: the quaternion comes from the largest diagonal element.
        {"160 degrees about x", writeBackQuat(0, 0, 1, 0), writeBackTurn(1, 0, 0, 160),
         writeBackQuat(1, 0, 0, 80)},
        {"160 degrees about y", writeBackQuat(0, 0, 1, 0), writeBackTurn(0, 1, 0, 160),
         writeBackQuat(0, 1, 0, 80)},
        {"160 degrees about z", writeBackQuat(0, 0, 1, 0), writeBackTurn(0, 0, 1, 160),
         writeBackQuat(0, 0, 1, 80)},
        // 170 and 190 degrees are 20 apart the short way round: halfway is 180, not 0.
        {"170 to 190 degrees", writeBackQuat(0, 0, 1, 170), writeBackTurn(0, 0, 1, 190),
         writeBackQuat(0, 0, 1, 180)},
        // The same with the animated rotation stored as its negation: the blend turns the
        // simulated one into that hemisphere first.
        {"170 to 190 degrees, stored negated", scale4(writeBackQuat(0, 0, 1, 170), -1.0f),
         writeBackTurn(0, 0, 1, 190), writeBackQuat(0, 0, 1, 180)},
        {"from an animated turn about x", writeBackQuat(1, 0, 0, 60), writeBackTurn(1, 0, 0, 0),
         writeBackQuat(1, 0, 0, 30)},
    };
    mUnit.mAttr = WriteBackChain::kAttrNoStep;
    mUnit.mBlendWeight = 0.5f;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        joint(2)->mQuat = c.animated;
        node(0)->mMat = c.simulated;
        // Where the simulated root is does not matter at the root, nor its segment length.
        node(0)->setPosition({-50.0f, 7.0f, 3.0f, 0.0f});
        node(0)->mCurLength = 50.0f;
        evaluate();
        const Matrix44 expected = makePoseMatrix({1010.0f, 100.0f, 0.0f, 0.0f}, c.expected);
        expectWriteBackNear(joint(2)->mWmat, expected, 1e-4f);
    }
}

TEST_F(TinyChainWriteBack, HalfWeightBlendsTheSegmentLengthTowardTheSimulatedOne) {
    const struct {
        const char* name;
        Vector3 animatedTrans; // joint 3's
        f32 curLength;
        Vector3 expectedPlace; // joint 3's world translation
    } cases[] = {
        // 10 animated, 20 simulated: 15 along the animated direction.
        {"longer", {0.0f, -10.0f, 0.0f, 0.0f}, 20.0f, {1010.0f, 85.0f, 0.0f, 0.0f}},
        {"shorter", {0.0f, -10.0f, 0.0f, 0.0f}, 4.0f, {1010.0f, 93.0f, 0.0f, 0.0f}},
        {"a zero bone stays zero", {0.0f, 0.0f, 0.0f, 0.0f}, 5.0f, {1010.0f, 100.0f, 0.0f, 0.0f}},
    };
    mUnit.mAttr = WriteBackChain::kAttrNoStep;
    mUnit.mBlendWeight = 0.5f;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        joint(3)->mTrans = c.animatedTrans;
        // The root's simulated rotation equals the animated one: joint 2 is written as animated.
        node(0)->mMat = writeBackTurn(0, 0, 1, 0, {1010.0f, 100.0f, 0.0f, 0.0f});
        // 90 degrees about z in joint 2's frame.
        node(1)->mMat = writeBackTurn(0, 0, 1, 90, {3.0f, 4.0f, 5.0f, 0.0f});
        node(1)->mCurLength = c.curLength;
        evaluate();
        expectWriteBackNear(joint(2)->mWmat, mAnimated[0], 1e-4f);
        const Matrix44 expected = makePoseMatrix(
            {c.expectedPlace.x, c.expectedPlace.y, c.expectedPlace.z, 0.0f}, writeBackQuat(0, 0, 1, 45));
        expectWriteBackNear(joint(3)->mWmat, expected, 1e-4f);
    }
}

// A scaled model takes the general inverse of the parent: the rotation still blends in its frame.
TEST_F(TinyChainWriteBack, HalfWeightUnderAScaledModelBlendsInTheParentsFrame) {
    model().mScale = {2.0f, 2.0f, 2.0f, 0.0f};
    mUnit.setModel(nullptr);
    mUnit.setModel(&model());
    ASSERT_EQ(mUnit.mScaledModel, 1);
    animate();
    mUnit.mAttr = WriteBackChain::kAttrNoStep;
    mUnit.mBlendWeight = 0.5f;
    // The body's world matrix has rows of length 2 at (1000, 200, 0).
    const Matrix44& body = joint(1)->mWmat;
    ASSERT_NEAR(body.m[0][0], 2.0f, 1e-5);
    node(0)->mMat = multiply(writeBackTurn(0, 0, 1, 90), body);
    evaluate();
    const Matrix44 expected =
        multiply(makePoseMatrix({10.0f, 0.0f, 0.0f, 0.0f}, writeBackQuat(0, 0, 1, 45)), body);
    expectWriteBackNear(joint(2)->mWmat, expected, 1e-4f);
}

TEST_F(TinyChainWriteBack, TheUnitsSwitchesDecideWhetherItStepsAndWrites) {
    const struct {
        const char* name;
        u32 attr;
        f32 weight;
        bool steps;
        bool writes;
    } cases[] = {
        {"off", WriteBackChain::kAttrOff, 1.0f, false, false},
        // The frozen node matrices are written every frame.
        {"no step", WriteBackChain::kAttrNoStep, 1.0f, false, true},
        {"weight 0", 0, 0.0f, true, false},
        // Written only from the late move.
        {"late move", WriteBackChain::kAttrLateMove, 1.0f, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        mUnit.mAttr = c.attr;
        mUnit.mBlendWeight = c.weight;
        mUnit.mTimeAccum = 0.0f;
        for (u32 frame = 0; frame < 2; ++frame) {
            setNodeMatrices();
            nextFrame();
            evaluate();
            EXPECT_EQ(mUnit.mStepped, c.steps ? 1 : 0) << "frame " << frame;
            for (u32 i = 0; i < 3; ++i)
                expectWriteBackSame(joint(2 + i)->mWmat, c.writes ? node(i)->mMat : mAnimated[i]);
        }
        if (!c.steps) {
            EXPECT_EQ(mUnit.mTimeAccum, 0.0f);
        }
    }
}

TEST_F(TinyChainWriteBack, TheLateMoveWritesALateChain) {
    mUnit.mAttr = WriteBackChain::kAttrLateMove;
    setNodeMatrices();
    evaluate();
    EXPECT_EQ(mUnit.mStepped, 0);
    mUnit.lateMove();
    EXPECT_EQ(mUnit.mLateMoveActive, 0);
    EXPECT_EQ(mUnit.mStepped, 1);
    for (u32 i = 0; i < 3; ++i)
        expectWriteBackSame(joint(2 + i)->mWmat, node(i)->mMat);
}

TEST_F(TinyChainWriteBack, ADisabledChainTracksItsJointsOnlyWhenAsked) {
    const struct {
        const char* name;
        u32 attr;
    } cases[] = {{"following", WriteBackChain::kAttrFollowWhileDisabled}, {"not following", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        mUnit.mAttr = c.attr;
        mUnit.setEnable(0);
        setNodeMatrices();
        const Matrix44 left = node(2)->mMat;
        model().mPos = {1001.0f, 5.0f, 0.0f, 0.0f};
        nextFrame();
        evaluate();
        EXPECT_EQ(mUnit.mStepped, 0);
        // The joints keep the animated pose either way.
        EXPECT_EQ(joint(4)->mWmat.m[3][0], 1011.0f);
        EXPECT_EQ(joint(4)->mWmat.m[3][1], 85.0f);
        if (c.attr != 0) {
            for (u32 i = 0; i < 3; ++i) {
                expectWriteBackSame(node(i)->mMat, joint(2 + i)->mWmat);
                EXPECT_EQ(node(i)->mPrevPos.x, joint(2 + i)->mWmat.m[3][0]);
                EXPECT_EQ(node(i)->mPrevPos.y, joint(2 + i)->mWmat.m[3][1]);
                EXPECT_EQ(node(i)->mPrevPos.w, 0.0f);
            }
        } else {
            expectWriteBackSame(node(2)->mMat, left);
        }
        mUnit.setEnable(1);
        model().mPos = {1000.0f, 0.0f, 0.0f, 0.0f};
        animate();
    }
}

// Enabled again after following, the chain goes on from the pose it tracked: no jump.
TEST_F(TinyChainWriteBack, EnablingAFollowingChainStartsFromTheAnimatedPose) {
    // The simulation held still, so that the first step shows where it starts from.
    mUnit.mAttr = WriteBackChain::kAttrFollowWhileDisabled | WriteBackChain::kAttrNoLength |
                  WriteBackChain::kAttrNoCollision;
    group()->mGroupAttr |= WriteBackChain::kGroupNoIntegration;
    mUnit.setEnable(0);
    setNodeMatrices();
    nextFrame();
    evaluate();
    mUnit.setEnable(1);
    nextFrame();
    evaluate();
    EXPECT_EQ(mUnit.mStepped, 1);
    for (u32 i = 0; i < 3; ++i) {
        expectWriteBackNear(joint(2 + i)->mWmat, mAnimated[i], 1e-4f);
        // At rest on the animated pose: no velocity to start with.
        EXPECT_NEAR(node(i)->mPrevPos.x, mAnimated[i].m[3][0], 1e-4f) << i;
        EXPECT_NEAR(node(i)->mPrevPos.y, mAnimated[i].m[3][1], 1e-4f) << i;
        EXPECT_NEAR(node(i)->mPrevPos.z, mAnimated[i].m[3][2], 1e-4f) << i;
    }
}

} // namespace
