#include "engine/model/motion/tests/motion_test_support.h"

#include <gtest/gtest.h>

#include <numbers>
#include <vector>

namespace {

using namespace motion_test;
using Motion = uModel::Motion;

constexpr f32 kPi = std::numbers::pi_v<f32>;

JointTableBuilder layeredJoints() {
    JointTableBuilder b;
    b.joint(0, 255).joint(1, 0, 0.0f, 2.0f, 0.0f);
    return b;
}

LmtMotion rotationMotion(const Vector4& q, u32 frames = 11) {
    LmtMotion m;
    m.frames = frames;
    m.tracks.push_back(constantRotation(0, q));
    return m;
}

TEST(MotionEvaluationTest, LaterLayersBlendOrAddByTheirWeight) {
    struct Case {
        const char* name;
        f32 base; // layer 0's turn about y
        u32 attr; // layer 1's
        f32 want;
    };
    const Case cases[] = {
        {"blend halfway", 0.0f, 0, kPi / 4.0f},
        {"additive half", kPi / 6.0f, Motion::kAttrAdditive, kPi / 6.0f + kPi / 4.0f},
        {"overriding ignores the weight", kPi / 6.0f, Motion::kAttrOverride, kPi / 2.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MotionModel m(layeredJoints(),
                      {rotationMotion(turn(1, c.base)), rotationMotion(turn(1, kPi / 2.0f))});
        ASSERT_TRUE(m.loaded);
        uModel& unit = m.unit();
        unit.setMotionLayer(0, 0x000, 0.0f, 0.0f, 1.0f, 0);
        unit.setMotionLayer(1, 0x001, 0.0f, 0.0f, 1.0f, c.attr);
        unit.mMotion[1].mBlend = 0.5f;
        unit.updateMotion();
        expectQuat(m.joint(0).mQuat, turn(1, c.want));
        // Joint 1 has no track: the first layer puts it at rest, the later one leaves it.
        expectQuat(m.joint(1).mQuat, {0.0f, 0.0f, 0.0f, 1.0f});
        expectVec(m.joint(1).mTrans, 0.0f, 2.0f, 0.0f);
    }
}

TEST(MotionEvaluationTest, RootMotionSetsOrMovesTheUnit) {
    struct Case {
        const char* name;
        u32 attr;
        f32 deltaZ;
    };
    const Case cases[] = {{"absolute root", Motion::kAttrAbsoluteRoot, 0.0f}, {"root changes", 0, 1.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LmtMotion motion;
        motion.frames = 11;
        motion.tracks.push_back(linearTrack(4, 255, {0, 0, 0, 0}, {0, 0, 10, 0}, 10));
        MotionModel m(layeredJoints(), {motion});
        ASSERT_TRUE(m.loaded);
        uModel& unit = m.unit();
        unit.setMotion(0x000, 0.0f, 0.0f, 1.0f, c.attr);
        // Updates 1 to 6 pose frames 0 to 5.
        for (int i = 0; i < 6; ++i)
            unit.updateMotion();
        EXPECT_EQ(unit.mMotion[0].mEvalFrame, 5.0f);
        expectVec(unit.mPos, 0.0f, 0.0f, 5.0f);
        expectVec(unit.mDeltaPos, 0.0f, 0.0f, c.deltaZ);
        expectQuat(unit.mQuat, {0.0f, 0.0f, 0.0f, 1.0f});
    }
}

TEST(MotionEvaluationTest, TheFadeStartsAtTheSavedPoseAndEndsAtTheMotions) {
    const Vector4 before = turn(1, kPi / 2.0f);
    const Vector4 after = turn(0, kPi / 3.0f);
    struct Case {
        f32 weight;
        Vector4 want;
    };
    const Case cases[] = {{1.0f, before}, {0.0f, after}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.weight);
        MotionModel m(layeredJoints(), {rotationMotion(before), rotationMotion(after)});
        ASSERT_TRUE(m.loaded);
        uModel& unit = m.unit();
        unit.setMotion(0x000, 0.0f, 0.0f, 1.0f, 0);
        unit.updateMotion();
        unit.updateLocalMatrix();
        expectQuat(m.joint(0).mQuat, before);
        unit.setMotion(0x001, 10.0f, 0.0f, 1.0f, 0);
        unit.updateMotion();
        ASSERT_NE(unit.mMotion[0].mState & Motion::kStateFading, 0);
        EXPECT_EQ(unit.mpSavedPose[0].mLayer, 0);
        // Joint 1 was not animated: it keeps no record.
        EXPECT_EQ(unit.mpSavedPose[1].mLayer, -1);
        unit.mMotion[0].mInterWeight = c.weight;
        unit.updateLocalMatrix();
        expectQuat(m.joint(0).mQuat, c.want);
    }
}

TEST(MotionEvaluationTest, TheFadeWeightFollowsTheCurveAndReleasesTheRecords) {
    MotionModel m(layeredJoints(), {rotationMotion(turn(1, 1.0f)), rotationMotion(turn(1, 2.0f))});
    ASSERT_TRUE(m.loaded);
    uModel& unit = m.unit();
    unit.setMotion(0x000, 0.0f, 0.0f, 1.0f, 0);
    unit.updateMotion();
    unit.setMotion(0x001, 4.0f, 0.0f, 1.0f, 0);
    const Motion& layer = unit.mMotion[0];
    // The default curve is t cubed of the frames left over the fade's length.
    const f32 want[] = {0.421875f, 0.125f, 0.015625f, 0.0f};
    for (f32 w : want) {
        unit.updateMotion();
        EXPECT_NEAR(layer.mInterWeight, w, 1e-6f);
    }
    EXPECT_EQ(layer.mState & Motion::kStateFading, 0);
    EXPECT_EQ(unit.mpSavedPose[0].mLayer, -1);
}

TEST(MotionEvaluationTest, AMirroredLayerPosesEachJointFromItsPartner) {
    JointTableBuilder joints;
    joints.joint(0, 255)
        .joint(1, 0, 1.0f, 0.0f, 0.0f)
        .joint(2, 0, -1.0f, 0.0f, 0.0f)
        .joint(3, 0, 0.0f, 4.0f, 0.0f);
    joints.joints[1].mirror = 2;
    joints.joints[2].mirror = 1;
    const Vector4 q = turn(1, 0.5f);
    LmtMotion motion;
    motion.frames = 3;
    motion.tracks.push_back(constantRotation(1, q));
    motion.tracks.push_back(linearTrack(1, 1, {1, 2, 3, 0}, {1, 2, 3, 0}, 2));
    motion.tracks.push_back(constantRotation(3, turn(0, 0.25f)));
    struct Case {
        const char* name;
        u32 attr;
        u32 attrOfJoint3;
    };
    const Case cases[] = {{"plain", 0, 0}, {"mirrored", Motion::kAttrMirror, 0}, {"kept joint", 0, 0x01}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MotionModel m(joints, {motion});
        ASSERT_TRUE(m.loaded);
        uModel& unit = m.unit();
        m.joint(3).mAttr = static_cast<u8>(c.attrOfJoint3);
        m.joint(3).mQuat = turn(2, 1.0f);
        unit.setMotion(0x000, 0.0f, 0.0f, 1.0f, c.attr);
        unit.updateMotion();
        const bool mirrored = c.attr != 0;
        // Joint 1 reads joint 2's channels (none: its rest pose, mirrored) and joint 2 joint 1's.
        expectQuat(m.joint(mirrored ? 2 : 1).mQuat, mirrored ? Vector4{q.x, -q.y, -q.z, q.w} : q);
        expectVec(m.joint(mirrored ? 2 : 1).mTrans, mirrored ? -1.0f : 1.0f, 2.0f, 3.0f);
        expectQuat(m.joint(mirrored ? 1 : 2).mQuat, {0.0f, 0.0f, 0.0f, 1.0f});
        expectVec(m.joint(mirrored ? 1 : 2).mTrans, mirrored ? 1.0f : -1.0f, 0.0f, 0.0f);
        // A joint without a partner keeps its own track; a kept joint keeps its pose.
        expectQuat(m.joint(3).mQuat, c.attrOfJoint3 != 0 ? turn(2, 1.0f) : turn(0, 0.25f));
    }
}

LmtTrack typedTrack(u8 jointNo, u8 type) {
    LmtTrack t = constantRotation(jointNo, {0.0f, 0.0f, 0.0f, 1.0f}, 0.5f);
    t.jointType = type;
    return t;
}

TEST(MotionBindingTest, AChainHeadTypesItsChainJoints) {
    struct Case {
        const char* name;
        std::vector<u8> numbers; // joints 3, 4, 5 and what follows, each a child of the last
        u8 want4, want5;
    };
    const Case cases[] = {
        {"whole chain", {3, 4, 5, 6}, 2, 20},
        {"n+2 missing", {3, 4, 6}, 2, 0},
        {"n+1 missing", {3, 5}, 0, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JointTableBuilder joints;
        for (size_t i = 0; i < c.numbers.size(); ++i)
            joints.joint(c.numbers[i], i == 0 ? 255 : static_cast<u8>(i - 1), 0.0f, 1.0f, 0.0f);
        LmtMotion motion;
        motion.frames = 5;
        motion.tracks.push_back(typedTrack(3, 5));
        MotionModel m(joints, {motion});
        ASSERT_TRUE(m.loaded);
        uModel& unit = m.unit();
        unit.setMotion(0x000, 0.0f, 0.0f, 1.0f, 0);
        unit.updateMotion();
        EXPECT_EQ(m.joint(3).mType, 5);
        EXPECT_NE(unit.mMotionCalcFlag & uModel::kCalcProcedural, 0u);
        const u8 want[] = {c.want4, c.want5};
        for (u8 no = 3; no <= 5; ++no) {
            uModel::Joint* joint = unit.getJoint(no);
            if (joint == nullptr)
                continue;
            if (no > 3) {
                EXPECT_EQ(joint->mType, want[no - 4]) << int{no};
            }
            const uModel::JointTrackBlock& block = unit.mMotion[0].mpJointTracks[joint - unit.mpJoint];
            // The head's own track at 0.5 is forced to full weight with the rest of the chain.
            EXPECT_EQ(block.mRot.mWeight, 1.0f) << int{no};
            EXPECT_EQ(block.mTrans.mWeight, 1.0f) << int{no};
            EXPECT_NE(block.mFlags & uModel::JointTrackBlock::kChain, 0u) << int{no};
        }
        // The joint after the chain is left alone.
        if (uModel::Joint* next = unit.getJoint(6)) {
            EXPECT_EQ(next->mType, 0);
            EXPECT_EQ(unit.mMotion[0].mpJointTracks[next - unit.mpJoint].mFlags, 0u);
        }
    }
}

TEST(MotionBindingTest, NoMotionLeftSavesThePoseAndRests) {
    MotionModel m(layeredJoints(), {rotationMotion(turn(2, 1.0f))});
    ASSERT_TRUE(m.loaded);
    uModel& unit = m.unit();
    unit.setMotion(0x000, 0.0f, 0.0f, 1.0f, 0);
    unit.updateMotion();
    EXPECT_NE(unit.mMotionCalcFlag & uModel::kCalcMotionOn, 0u);
    unit.setMotionLayer(1, Motion::kNoMotion, 0.0f, 0.0f, 1.0f, 0);
    unit.setMotion(Motion::kNoMotion, 0.0f, 0.0f, 1.0f, 0);
    unit.bindPendingMotions();
    EXPECT_EQ(unit.mMotionCalcFlag & uModel::kCalcMotionOn, 0u);
    EXPECT_EQ(unit.mpSavedPose[0].mLayer, 1); // the highest pending layer
    expectQuat(unit.mpSavedPose[0].mQuat, turn(2, 1.0f));
    expectQuat(m.joint(0).mQuat, {0.0f, 0.0f, 0.0f, 1.0f});
}

TEST(MotionBindingTest, CarriedRootChangePlacesTheFirstSampleBehind) {
    LmtMotion motion;
    motion.frames = 11;
    motion.tracks.push_back(linearTrack(4, 255, {0, 0, 0, 0}, {0, 0, 10, 0}, 10));
    MotionModel m(layeredJoints(), {motion});
    ASSERT_TRUE(m.loaded);
    uModel& unit = m.unit();
    unit.mMotion[0].mRootDeltaTrans = {0.0f, 0.0f, 1.0f, 0.0f};
    unit.setMotion(0x000, 0.0f, 4.0f, 1.0f, Motion::kAttrCarryRootDelta);
    unit.bindPendingMotions();
    expectVec(unit.mMotion[0].mPrevTrans, 0.0f, 0.0f, 3.0f);
    unit.updateMotion();
    expectVec(unit.mDeltaPos, 0.0f, 0.0f, 1.0f);
}

} // namespace
