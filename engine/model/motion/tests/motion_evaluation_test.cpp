/*
 * Checks how a unit binds motions to its layers and evaluates them into joint poses, root movement
 * and fades. The tests build a small joint table and some motions in memory, hand both to a
 * MotionModel and drive the uModel it holds. setMotion and setMotionLayer leave a layer pending;
 * the bind then happens in bindPendingMotions, or inside the next updateMotion, which goes on to
 * pose the joints. State that a test writes by hand, such as a layer's blend weight, goes in
 * before the update that reads it. Expected values follow from tracks that hold still or change by
 * a simple amount per frame.
 */
#include "engine/model/motion/tests/motion_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <utility>
#include <vector>

namespace {

using namespace motion_test;
using Motion = uModel::Motion;

constexpr f32 kPi = std::numbers::pi_v<f32>;

// A root, joint 0, and its child, joint 1, which rests at (0, 2, 0). Parent 255 marks the root.
// Where a motion animates joint 0 alone, joint 1 shows what becomes of a joint without a track.
JointTableBuilder layeredJoints() {
    JointTableBuilder b;
    b.joint(0, 255).joint(1, 0, 0.0f, 2.0f, 0.0f);
    return b;
}

// The track holds joint 0 at one rotation, so the result does not depend on the frame posed. With
// 11 frames the last one is frame 10.
LmtMotion rotationMotion(const Vector4& q, u32 frames = 11) {
    LmtMotion m;
    m.frames = frames;
    m.tracks.push_back(constantRotation(0, q));
    return m;
}

// Both layers turn joint 0 about y, so the weights act on plain angles. A later layer without
// attributes moves the pose part of the way to its own, an additive one adds its weighted turn,
// and an overriding one replaces the pose.
TEST(MotionEvaluationTest, LaterLayersBlendOrAddByTheirWeight) {
    struct Case {
        const char* name;
        f32 base; // layer 0's turn about y
        u32 attr; // layer 1's
        f32 want;
    };
    // Layer 1 turns 90 degrees at weight 0.5. Blending from 0 gives 45, adding to 30 gives 30 + 45
    // = 75, and overriding gives the full 90.
    const Case cases[] = {
        {"blend halfway", 0.0f, 0, kPi / 4.0f},
        {"additive half", kPi / 6.0f, Motion::kAttrAdditive, kPi / 6.0f + kPi / 4.0f},
        {"overriding ignores the weight", kPi / 6.0f, Motion::kAttrOverride, kPi / 2.0f},
    };
    for (const Case& c : cases) {
        // The trace adds the case's name to the message of a check that fails inside this pass of
        // the loop.
        SCOPED_TRACE(c.name);
        MotionModel m(layeredJoints(),
                      {rotationMotion(turn(1, c.base)), rotationMotion(turn(1, kPi / 2.0f))});
        // A failed ASSERT returns from the test body, so the cases after it do not run either; the
        // EXPECT checks let the loop go on.
        ASSERT_TRUE(m.loaded);
        uModel& unit = m.unit();
        unit.setMotionLayer(0, 0x000, 0.0f, 0.0f, 1.0f, 0);
        unit.setMotionLayer(1, 0x001, 0.0f, 0.0f, 1.0f, c.attr);
        // The weight goes in after setMotionLayer has set the layer up and before the update that
        // reads it.
        unit.mMotion[1].mBlend = 0.5f;
        unit.updateMotion();
        expectQuat(m.joint(0).mQuat, turn(1, c.want));
        // Joint 1 has no track: the first layer puts it at rest, the later one leaves it.
        expectQuat(m.joint(1).mQuat, {0.0f, 0.0f, 0.0f, 1.0f});
        expectVec(m.joint(1).mTrans, 0.0f, 2.0f, 0.0f);
    }
}

// Both ways of applying the root end at z = 5, so the position alone cannot tell them apart. The
// reported change does: an absolute root sets the place and reports none, a relative one reports
// the last step.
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
        // Joint 255 stands for the unit's root rather than a joint of the table. The track runs
        // from z = 0 at frame 0 to z = 10 at frame 10, so one frame is worth 1.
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
        // The relative case went from frame 4 to frame 5 in its last update, which is a change of
        // 1 along z.
        expectVec(unit.mDeltaPos, 0.0f, 0.0f, c.deltaZ);
        expectQuat(unit.mQuat, {0.0f, 0.0f, 0.0f, 1.0f});
    }
}

// The fade is applied in updateLocalMatrix, not in updateMotion: it mixes the saved pose with the
// motion's by mInterWeight, where 1 is the saved pose in full and 0 the motion's in full.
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
        // The first motion cuts in: nothing fades.
        EXPECT_EQ(unit.mMotion[0].mState & Motion::kStateFading, 0);
        // With no fade running, building the matrices must leave the joint's pose as the motion
        // set it.
        unit.updateLocalMatrix();
        expectQuat(m.joint(0).mQuat, before);
        // A fade length above zero makes the next bind record the pose on show, here `before`,
        // under the number of the layer that fades.
        unit.setMotion(0x001, 10.0f, 0.0f, 1.0f, 0);
        unit.updateMotion();
        ASSERT_NE(unit.mMotion[0].mState & Motion::kStateFading, 0);
        EXPECT_EQ(unit.mpSavedPose[0].mLayer, 0);
        // Joint 1 was not animated: it keeps no record.
        EXPECT_EQ(unit.mpSavedPose[1].mLayer, -1);
        // Overwriting the weight that updateMotion worked out reaches both ends of the fade
        // without running through its ten frames.
        unit.mMotion[0].mInterWeight = c.weight;
        unit.updateLocalMatrix();
        expectQuat(m.joint(0).mQuat, c.want);
    }
}

// Each update lowers the weight along the curve. When it reaches zero the layer stops fading and
// joint 0's record is given back, which a layer number of -1 shows.
TEST(MotionEvaluationTest, TheFadeWeightFollowsTheCurveAndReleasesTheRecords) {
    MotionModel m(layeredJoints(), {rotationMotion(turn(1, 1.0f)), rotationMotion(turn(1, 2.0f))});
    ASSERT_TRUE(m.loaded);
    uModel& unit = m.unit();
    unit.setMotion(0x000, 0.0f, 0.0f, 1.0f, 0);
    unit.updateMotion();
    unit.setMotion(0x001, 4.0f, 0.0f, 1.0f, 0);
    // A reference, not a copy, so the checks below see the layer as each update leaves it.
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

// Mirroring swaps the tracks of partner joints and reflects them across the plane x = 0: a
// translation has its x negated, a rotation its y and z parts. The same table also checks the
// plain path, a joint held out of the animation and the full path.
TEST(MotionEvaluationTest, AMirroredLayerPosesEachJointFromItsPartner) {
    JointTableBuilder joints;
    joints.joint(0, 255)
        .joint(1, 0, 1.0f, 0.0f, 0.0f)
        .joint(2, 0, -1.0f, 0.0f, 0.0f)
        .joint(3, 0, 0.0f, 4.0f, 0.0f);
    // Partners must name each other, since joint 1 reads its channels through joint 2 and joint 2
    // through joint 1. Joint 3 is given no partner here.
    joints.joints[1].mirror = 2;
    joints.joints[2].mirror = 1;
    const Vector4 q = turn(1, 0.5f);
    LmtMotion motion;
    motion.frames = 3;
    motion.tracks.push_back(constantRotation(1, q));
    // Both ends are equal, so joint 1 stays at (1, 2, 3). Its mirrored image on joint 2 is (-1, 2,
    // 3).
    motion.tracks.push_back(linearTrack(1, 1, {1, 2, 3, 0}, {1, 2, 3, 0}, 2));
    // A turn about x has no y or z part, so reflecting it changes nothing and one expected value
    // serves the plain and the mirrored case.
    motion.tracks.push_back(constantRotation(3, turn(0, 0.25f)));
    struct Case {
        const char* name;
        u32 attr;
        // Value 0x01 in the joint's attributes keeps the motion from writing its pose, even though
        // the motion has a track for it.
        u32 attrOfJoint3;
        u32 calc = 0;
    };
    const Case cases[] = {
        {"plain", 0, 0},
        {"mirrored", Motion::kAttrMirror, 0},
        {"kept joint", 0, 0x01},
        {"plain on the full path", 0, 0, uModel::kCalcFullPathForced},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MotionModel m(joints, {motion});
        ASSERT_TRUE(m.loaded);
        uModel& unit = m.unit();
        m.joint(3).mAttr = static_cast<u8>(c.attrOfJoint3);
        // This pose differs from what joint 3's track gives, so the check at the end can tell a
        // kept pose from an animated one.
        m.joint(3).mQuat = turn(2, 1.0f);
        // The flag is added to the unit's own and must still hold after the bind inside
        // updateMotion. The full path has to give the same pose as the plain one.
        unit.mMotionCalcFlag |= c.calc;
        unit.setMotion(0x000, 0.0f, 0.0f, 1.0f, c.attr);
        unit.updateMotion();
        // The mirror attribute is the one nonzero attr value in the cases, so a plain test against
        // zero is enough.
        const bool mirrored = c.attr != 0;
        // Joint 1 reads joint 2's channels (none: its rest pose, mirrored) and joint 2 joint 1's.
        expectQuat(m.joint(mirrored ? 2 : 1).mQuat, mirrored ? Vector4{q.x, -q.y, -q.z, q.w} : q);
        expectVec(m.joint(mirrored ? 2 : 1).mTrans, mirrored ? -1.0f : 1.0f, 2.0f, 3.0f);
        // The joint without channels shows a rest pose. Plain, that is joint 2 at its own offset
        // (-1, 0, 0); mirrored, it is joint 1 at joint 2's offset with x negated, (1, 0, 0).
        expectQuat(m.joint(mirrored ? 1 : 2).mQuat, {0.0f, 0.0f, 0.0f, 1.0f});
        expectVec(m.joint(mirrored ? 1 : 2).mTrans, mirrored ? 1.0f : -1.0f, 0.0f, 0.0f);
        // A joint without a partner keeps its own track; a kept joint keeps its pose.
        expectQuat(m.joint(3).mQuat, c.attrOfJoint3 != 0 ? turn(2, 1.0f) : turn(0, 0.25f));
    }
}

// An identity rotation at weight 0.5 that also carries a joint type. The half weight is there to
// be seen: binding raises it to 1 on a joint that ends up typed and leaves it on a plain one.
LmtTrack typedTrack(u8 jointNo, u8 type) {
    LmtTrack t = constantRotation(jointNo, {0.0f, 0.0f, 0.0f, 1.0f}, 0.5f);
    t.jointType = type;
    return t;
}

// A track of type 5 on joint n gives joint n+1 type 2 and joint n+2 type 20. The chain goes by
// joint number, not by table index or parent, so a gap in the numbers skips that link and leaves
// the rest of the chain in place.
TEST(MotionBindingTest, AChainHeadTypesItsChainJoints) {
    struct Case {
        const char* name;
        std::vector<u8> numbers; // joints 3, 4, 5 and what follows, each a child of the last
        // The type wanted for a number the case leaves out is not compared, because getJoint finds
        // no such joint.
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
        // The number comes from the case but the parent is a table index. In the case 3, 4, 6,
        // joint 6 sits at index 2 under index 1.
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
            // getJoint looks a joint up by its number and returns null where the table has none.
            uModel::Joint* joint = unit.getJoint(no);
            if (joint == nullptr)
                continue;
            if (no > 3) {
                EXPECT_EQ(joint->mType, want[no - 4]) << int{no};
            }
            // Track blocks run parallel to the joint table, so the joint's distance from the
            // table's start is its block's index, which can differ from its number.
            const uModel::JointTrackBlock& block = unit.mMotion[0].mpJointTracks[joint - unit.mpJoint];
            // The head's own track at 0.5 is forced to full weight with the rest of the chain.
            EXPECT_EQ(block.mRot.mWeight, 1.0f) << int{no};
            EXPECT_EQ(block.mTrans.mWeight, 1.0f) << int{no};
            EXPECT_NE(block.mFlags & uModel::JointTrackBlock::kChain, 0u) << int{no};
        }
        // The joint after the chain is left alone.
        if (uModel::Joint* next = unit.getJoint(6)) {
            // Number 6 is n+3, one past a type 5 chain, even where it stands third in the table.
            EXPECT_EQ(next->mType, 0);
            EXPECT_EQ(unit.mMotion[0].mpJointTracks[next - unit.mpJoint].mFlags, 0u);
        }
    }
}

// Stopping the last motion clears the unit's motion flag, records the pose and sets the joints to
// rest. It does so even with a fade length of zero.
TEST(MotionBindingTest, NoMotionLeftSavesThePoseAndRests) {
    MotionModel m(layeredJoints(), {rotationMotion(turn(2, 1.0f))});
    ASSERT_TRUE(m.loaded);
    uModel& unit = m.unit();
    unit.setMotion(0x000, 0.0f, 0.0f, 1.0f, 0);
    unit.updateMotion();
    EXPECT_NE(unit.mMotionCalcFlag & uModel::kCalcMotionOn, 0u);
    // Both layers are made pending on purpose: one pose is recorded for the two of them, and the
    // layer number in the record shows which one it was recorded for.
    unit.setMotionLayer(1, Motion::kNoMotion, 0.0f, 0.0f, 1.0f, 0);
    unit.setMotion(Motion::kNoMotion, 0.0f, 0.0f, 1.0f, 0);
    unit.bindPendingMotions();
    EXPECT_EQ(unit.mMotionCalcFlag & uModel::kCalcMotionOn, 0u);
    for (u32 L = 0; L < 2; ++L)
        EXPECT_EQ(unit.mMotion[L].mState & Motion::kStateBindPending, 0) << L;
    EXPECT_EQ(unit.mpSavedPose[0].mLayer, 1); // the highest pending layer
    // The record holds the old turn while the joint already rests, so the pose must be saved
    // before it is reset.
    expectQuat(unit.mpSavedPose[0].mQuat, turn(2, 1.0f));
    expectQuat(m.joint(0).mQuat, {0.0f, 0.0f, 0.0f, 1.0f});
}

// With the carry attribute the previous root sample is not the one at the start frame but that
// sample minus the last measured change, so the first update already moves the unit.
TEST(MotionBindingTest, CarriedRootChangePlacesTheFirstSampleBehind) {
    LmtMotion motion;
    motion.frames = 11;
    motion.tracks.push_back(linearTrack(4, 255, {0, 0, 0, 0}, {0, 0, 10, 0}, 10));
    MotionModel m(layeredJoints(), {motion});
    ASSERT_TRUE(m.loaded);
    uModel& unit = m.unit();
    // Plays the part of the change an earlier motion left on the layer. It has to be there before
    // the bind, which reads it.
    unit.mMotion[0].mRootDeltaTrans = {0.0f, 0.0f, 1.0f, 0.0f};
    unit.setMotion(0x000, 0.0f, 4.0f, 1.0f, Motion::kAttrCarryRootDelta);
    unit.bindPendingMotions();
    // Frame 4 samples z = 4, and 4 - 1 = 3. The update then poses frame 4 and reports 4 - 3 = 1.
    expectVec(unit.mMotion[0].mPrevTrans, 0.0f, 0.0f, 3.0f);
    unit.updateMotion();
    expectVec(unit.mDeltaPos, 0.0f, 0.0f, 1.0f);
}

// The tracks are taken by value and moved in, so callers can pass a braced list. The frame count
// is fixed at 11, which suits the linear tracks with their last key at frame 10.
LmtMotion motionOf(std::vector<LmtTrack> tracks, u32 flags = 0) {
    LmtMotion m;
    m.frames = 11;
    m.flags = flags;
    m.tracks = std::move(tracks);
    return m;
}

// Both keys hold the same value, so the joint stays at v on whatever frame is posed. The weight
// belongs to this track and is separate from the layer's blend.
LmtTrack transTrack(u8 jointNo, const Vector3& v, f32 weight = 1.0f) {
    LmtTrack t = linearTrack(1, jointNo, v, v, 10);
    t.weight = weight;
    return t;
}

LmtTrack scaleTrack(u8 jointNo, const Vector3& v) {
    return linearTrack(2, jointNo, v, v, 10);
}

// Runs through the joint types and checks which followers each one claims. Type 3 on joint 3, for
// example, makes joints 4, 5 and 6 types 2, 19 and 2, while type 5 claims joints 4 and 5 and
// leaves 6 plain.
TEST(MotionBindingTest, EachChainHeadTypeNamesItsChain) {
    struct Group {
        std::vector<u8> heads;
        u8 want[3]; // the types of joints n+1 to n+3 (0: not in the chain)
    };
    const Group groups[] = {
        {{3, 4}, {2, 19, 2}},
        {{5, 6, 17, 18, 21, 22, 44, 45, 46, 47, 50, 51}, {2, 20, 0}},
        {{7, 8, 9, 10, 29, 30, 31, 32, 33, 34, 41}, {2, 19, 0}},
        {{11, 12, 13, 14}, {2, 2, 19}},
        {{15, 16, 48, 49}, {2, 2, 20}},
        // Typed joints that head no chain.
        {{1, 19, 20, 23, 28, 35, 40, 42, 43, 52}, {0, 0, 0}},
    };
    for (const Group& g : groups)
        for (u8 head : g.heads) {
            SCOPED_TRACE(int{head});
            JointTableBuilder joints;
            // Joint numbers start at 3 but table indices at 0, so the parent of joint n is index n
            // - 4: joint 4 hangs from index 0, which is joint 3.
            for (u8 no = 3; no <= 7; ++no)
                joints.joint(no, no == 3 ? 255 : static_cast<u8>(no - 4), 0.0f, 1.0f, 0.0f);
            MotionModel m(joints, {motionOf({typedTrack(3, head)})});
            ASSERT_TRUE(m.loaded);
            uModel& unit = m.unit();
            unit.setMotion(0x000, 0.0f, 0.0f, 1.0f, 0);
            // Types, flags and weights are settled by the bind, so no update is needed here.
            unit.bindPendingMotions();
            EXPECT_EQ(m.joint(3).mType, head);
            EXPECT_NE(unit.mMotionCalcFlag & uModel::kCalcProcedural, 0u);
            const uModel::JointTrackBlock* blocks = unit.mMotion[0].mpJointTracks;
            // The typed joint's own block carries the chain flag even when its type claims no
            // followers, as in the last group.
            EXPECT_NE(blocks[&m.joint(3) - unit.mpJoint].mFlags & uModel::JointTrackBlock::kChain, 0u);
            // Joint 7 lies past every chain.
            for (u8 no = 4; no <= 7; ++no) {
                // Joint 7 is n+4. It has no entry in the group's array, so its wanted type is
                // given here as 0.
                const u8 want = no < 7 ? g.want[no - 4] : 0;
                const uModel::JointTrackBlock& block = blocks[&m.joint(no) - unit.mpJoint];
                EXPECT_EQ(m.joint(no).mType, want) << int{no};
                EXPECT_EQ(block.mFlags, want != 0 ? uModel::JointTrackBlock::kChain : 0u) << int{no};
                // These joints have no track of their own. A chain joint still gets full weight,
                // while a joint outside the chain stays at 0.
                EXPECT_EQ(block.mRot.mWeight, want != 0 ? 1.0f : 0.0f) << int{no};
            }
        }
}

// A chain headed by joint 2 (type 5: joint 3 links it, joint 4 aims) under joints 0 and 1. The aim
// joint's place, in the unit's space, becomes its direction from where the head's parent stands in
// this layer's pose, and its distance from there the joint's length.
TEST(MotionEvaluationTest, AnAimJointPointsFromWhereItsChainHeadsParentStands) {
    struct Case {
        const char* name;
        u8 headParent;
        // The point the aim is measured from. In the first case joint 0 stands at (1, 0, 0) and
        // its quarter turn about z swings joint 1's offset (2, 0, 0) to (0, 2, 0), which gives (1,
        // 2, 0).
        Vector3 anchor; // in the unit's space
    };
    const Case cases[] = {
        // Joint 0 keeps the caller's pose: a quarter turn about z at (1, 0, 0), joint 1 2 along
        // its x.
        {"under a root left to the caller", 1, {1.0f, 2.0f, 0.0f, 0.0f}},
        {"under joint 0", 0, {1.0f, 0.0f, 0.0f, 0.0f}},
        // A parent index past the table makes the head a root: the chain starts at the unit.
        {"its parent past the table", 5, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JointTableBuilder joints;
        // The parent argument is a table index. The table ends with index 4, so a head parent of 5
        // names no joint.
        joints.joint(0, 255).joint(1, 0, 2.0f, 0.0f, 0.0f).joint(2, c.headParent, 0.0f, 1.0f, 0.0f);
        joints.joint(3, 2, 0.0f, 1.0f, 0.0f).joint(4, 3, 0.0f, 0.0f, 6.0f);
        // One typed track on joint 2 is enough: the bind types joint 3 as the link and joint 4 as
        // the aim joint.
        MotionModel m(joints, {motionOf({typedTrack(2, 5)})});
        ASSERT_TRUE(m.loaded);
        uModel& unit = m.unit();
        // The unit stands away from the origin to show that its own place does not enter the aim,
        // which is worked out in the unit's space.
        unit.mPos = {10.0f, 0.0f, 0.0f, 0.0f};
        unit.setMotion(0x000, 0.0f, 0.0f, 1.0f, 0);
        // Binding apart from the update lets the test confirm that joint 4 became an aim joint and
        // then place joint 0 before anything is posed.
        unit.bindPendingMotions();
        ASSERT_EQ(m.joint(4).mType, 20);
        // The motion has no track for joint 0. Without this attribute the first layer would put it
        // at rest and the pose written below would be lost.
        m.joint(0).mAttr |= uModel::Joint::kAttrNoFade;
        m.joint(0).mQuat = turn(2, kPi / 2.0f);
        m.joint(0).mTrans = {1.0f, 0.0f, 0.0f, 0.0f};
        unit.updateMotion();
        // Joint 4's offset (0, 0, 6) is taken as a place in the unit's space. From the anchor (1,
        // 2, 0) the way there is (-1, -2, 6), whose length is the square root of 41, about 6.40.
        const Vector3 v = {-c.anchor.x, -c.anchor.y, 6.0f - c.anchor.z, 0.0f};
        const f32 len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
        EXPECT_NEAR(m.joint(4).mLength, len, 1e-5f);
        // The joint's translation holds the unit vector of the aim; the distance is kept apart in
        // mLength.
        expectVec(m.joint(4).mTrans, v.x / len, v.y / len, v.z / len);
    }
}

// Type 2 on a track changes nothing: a plain joint stays plain and a joint of type 7 stays 7.
// Another type replaces the joint's, and a real change of type also puts its translation back to
// the joint's offset.
TEST(MotionBindingTest, ATrackOfJointTypeTwoKeepsTheJointsType) {
    struct Case {
        const char* name;
        u8 before, trackType;
        u8 want;
        bool resetsTrans; // to the joint's offset
    };
    const Case cases[] = {
        {"plain joint, type 2", 0, 2, 0, false}, {"typed joint, type 2", 7, 2, 7, false},
        {"same type", 7, 7, 7, false},           {"new type", 0, 7, 7, true},
        {"changed type", 9, 7, 7, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MotionModel m(layeredJoints(), {motionOf({typedTrack(1, c.trackType)})});
        ASSERT_TRUE(m.loaded);
        uModel& unit = m.unit();
        m.joint(1).mType = c.before;
        // A translation far from the offset (0, 2, 0), so that a reset and a kept value cannot be
        // confused.
        m.joint(1).mTrans = {5.0f, 6.0f, 7.0f, 0.0f};
        unit.setMotion(0x000, 0.0f, 0.0f, 1.0f, 0);
        unit.bindPendingMotions();
        EXPECT_EQ(m.joint(1).mType, c.want);
        if (c.resetsTrans)
            expectVec(m.joint(1).mTrans, 0.0f, 2.0f, 0.0f);
        else
            expectVec(m.joint(1).mTrans, 5.0f, 6.0f, 7.0f);
        const uModel::JointTrackBlock& block = unit.mMotion[0].mpJointTracks[&m.joint(1) - unit.mpJoint];
        // A typed joint takes part in full; a plain one keeps its track's weight.
        EXPECT_EQ(block.mRot.mWeight, c.want != 0 ? 1.0f : 0.5f);
        // The procedural flag follows the type the joint ends with, not the track's: a type 2
        // track on a joint already typed 7 still sets it.
        EXPECT_EQ((unit.mMotionCalcFlag & uModel::kCalcProcedural) != 0, c.want != 0);
    }
}

// Bit 0 of the motion's flags becomes the full path attribute and bit 1 the other one, each by
// itself or both together.
TEST(MotionBindingTest, TheMotionsFlagsSetTheLayersAttributes) {
    struct Case {
        u32 flags;
        u32 attr;
    };
    const Case cases[] = {
        {0x0, 0},
        {0x1, Motion::kAttrFullPath},
        {0x2, Motion::kAttrMotionFlag1},
        {0x3, Motion::kAttrFullPath | Motion::kAttrMotionFlag1},
    };
    // Limits the checks to the two bits under test, so other attributes the layer may hold do not
    // matter. The same mask fits the unit's calculation flags because the bits have the same
    // places there.
    constexpr u32 kFlagAttrs = Motion::kAttrFullPath | Motion::kAttrMotionFlag1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        MotionModel m(layeredJoints(), {motionOf({constantRotation(0, turn(1, 1.0f))}, c.flags)});
        ASSERT_TRUE(m.loaded);
        uModel& unit = m.unit();
        unit.setMotion(0x000, 0.0f, 0.0f, 1.0f, 0);
        unit.updateMotion();
        EXPECT_EQ(unit.mMotion[0].mAttr & kFlagAttrs, c.attr);
        // They reach the unit's calculation flags, which choose the joint builder.
        EXPECT_EQ(unit.mMotionCalcFlag & kFlagAttrs, c.attr);
    }
}

// Calls bindMotion directly, without a pending motion. With the motion or the layer's list missing
// it must leave the layer's tracks empty.
TEST(MotionBindingTest, BindingNeedsTheMotionAndItsList) {
    MotionModel m(layeredJoints(), {motionOf({constantRotation(0, turn(1, 1.0f))})});
    ASSERT_TRUE(m.loaded);
    uModel& unit = m.unit();
    const rMotionList::MotionData* motion = m.list.getMotion(0);
    ASSERT_NE(motion, nullptr);
    // The list is set by hand because this test does not go through setMotion.
    unit.mMotion[0].mpList = &m.list;
    unit.bindMotion(0, nullptr);
    EXPECT_EQ(unit.mMotion[0].mpJointTracks[0].mRot.mpTrack, nullptr);
    unit.mMotion[0].mpList = nullptr;
    unit.bindMotion(0, motion);
    EXPECT_EQ(unit.mMotion[0].mpJointTracks[0].mRot.mpTrack, nullptr);
    unit.mMotion[0].mpList = &m.list;
    unit.bindMotion(0, motion);
    EXPECT_NE(unit.mMotion[0].mpJointTracks[0].mRot.mpTrack, nullptr);
    // The last frame is the frame count less one: 11 frames give 10.
    EXPECT_EQ(unit.mMotion[0].mFrameMax, 10.0f);
}

// Binding a layer again must clear its old track blocks, for joints the new motion does not name
// as well. A rotation left over from motion 1 would show on joint 0 or joint 1.
TEST(MotionBindingTest, ANewMotionDropsTheTracksOfTheOld) {
    const Vector4 rest{0.0f, 0.0f, 0.0f, 1.0f};
    MotionModel m(layeredJoints(),
                  {motionOf({constantRotation(0, rest)}),
                   motionOf({constantRotation(0, turn(1, 1.0f)), constantRotation(1, turn(0, 1.0f))}),
                   motionOf({transTrack(1, {0.0f, 3.0f, 0.0f, 0.0f})})});
    ASSERT_TRUE(m.loaded);
    uModel& unit = m.unit();
    unit.setMotion(0x000, 0.0f, 0.0f, 1.0f, 0);
    unit.setMotionLayer(1, 0x001, 0.0f, 0.0f, 1.0f, 0);
    unit.updateMotion();
    expectQuat(m.joint(1).mQuat, turn(0, 1.0f));
    // Motion 2 translates joint 1 and has no rotation at all, so both rotations have to come from
    // elsewhere.
    unit.setMotionLayer(1, 0x002, 0.0f, 0.0f, 1.0f, 0);
    unit.updateMotion();
    // Layer 1 now moves joint 1 only; what the old motion turned is left to layer 0.
    expectQuat(m.joint(0).mQuat, rest);
    // Neither layer turns joint 1 now, so the first layer puts its rotation at rest while layer 1
    // still supplies the translation.
    expectQuat(m.joint(1).mQuat, rest);
    expectVec(m.joint(1).mTrans, 0.0f, 3.0f, 0.0f);
}

// Layer 0 plays motion 0 and layer 1 motion 1 at `upperBlend`, both cut in; then layer 0 starts
// motion 0 again with a fade of 10 frames.
void refadeUnderAnUpperLayer(uModel& unit, f32 upperBlend) {
    // A fade length of zero on both layers means this first bind leaves no fade running, so a
    // record found later comes from the second start.
    unit.setMotion(0x000, 0.0f, 0.0f, 1.0f, 0);
    unit.setMotionLayer(1, 0x001, 0.0f, 0.0f, 1.0f, 0);
    unit.mMotion[1].mBlend = upperBlend;
    unit.updateMotion();
    // Just layer 0 is pending this time. Layer 1 keeps playing and counts as possible cover when
    // the bind decides which joints to record.
    unit.setMotion(0x000, 10.0f, 0.0f, 1.0f, 0);
    unit.updateMotion();
}

// A joint is left out of the record when a higher layer at full blend drives it with full-weight
// tracks in the channels the lower layer animates. If one of these conditions fails, part of the
// lower pose can show through and the record is needed.
TEST(MotionBindingTest, AFadeSavesOnlyWhatNoHigherLayerCoversInFull) {
    const LmtTrack rot = constantRotation(0, turn(1, 1.0f));
    const LmtTrack trans = transTrack(0, {1.0f, 0.0f, 0.0f, 0.0f});
    struct Case {
        const char* name;
        std::vector<LmtTrack> lower, upper;
        f32 upperBlend;
        // True when layer 0 should own joint 0's record after the second bind; otherwise the
        // record stays free at -1.
        bool saved;
    };
    const Case cases[] = {
        {"rotation covered", {rot}, {constantRotation(0, turn(1, 2.0f))}, 1.0f, false},
        {"translation covered", {trans}, {transTrack(0, {0.0f, 0.0f, 1.0f, 0.0f})}, 1.0f, false},
        {"upper layer blended", {rot}, {constantRotation(0, turn(1, 2.0f))}, 0.5f, true},
        {"upper track weighted", {rot}, {constantRotation(0, turn(1, 2.0f), 0.5f)}, 1.0f, true},
        {"scale uncovered",
         {rot, scaleTrack(0, {2.0f, 2.0f, 2.0f, 0.0f})},
         {constantRotation(0, turn(1, 2.0f))},
         1.0f,
         true},
        {"other channel", {rot}, {transTrack(0, {0.0f, 0.0f, 1.0f, 0.0f})}, 1.0f, true},
        {"other joint", {rot}, {constantRotation(1, turn(1, 2.0f))}, 1.0f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MotionModel m(layeredJoints(), {motionOf(c.lower), motionOf(c.upper)});
        ASSERT_TRUE(m.loaded);
        refadeUnderAnUpperLayer(m.unit(), c.upperBlend);
        EXPECT_EQ(m.unit().mpSavedPose[0].mLayer, c.saved ? 0 : -1);
    }
}

// Whether a higher layer hides a joint is worked out anew at each bind. A result kept from the
// first fade would leave out joint 0 in the second, although layer 1 has dropped to half weight by
// then.
TEST(MotionBindingTest, CoverageLastsOneBind) {
    MotionModel m(layeredJoints(), {motionOf({constantRotation(0, turn(1, 1.0f))}),
                                    motionOf({constantRotation(0, turn(1, 2.0f))})});
    ASSERT_TRUE(m.loaded);
    uModel& unit = m.unit();
    refadeUnderAnUpperLayer(unit, 1.0f);
    EXPECT_EQ(unit.mpSavedPose[0].mLayer, -1);
    unit.mMotion[1].mBlend = 0.5f;
    unit.setMotion(0x000, 10.0f, 0.0f, 1.0f, 0);
    unit.updateMotion();
    EXPECT_EQ(unit.mpSavedPose[0].mLayer, 0);
}

// The rule that a covered joint needs no record has an exception: if the joint already has one
// from this same layer, it is saved again. Otherwise the new fade would go on from the older pose.
TEST(MotionBindingTest, AJointFadingOnTheLayerIsSavedAgainThoughCovered) {
    const Vector4 lower = turn(1, 1.0f), upper = turn(1, 2.0f);
    MotionModel m(layeredJoints(),
                  {motionOf({constantRotation(0, lower)}), motionOf({constantRotation(0, upper)})});
    ASSERT_TRUE(m.loaded);
    uModel& unit = m.unit();
    unit.setMotion(0x000, 0.0f, 0.0f, 1.0f, 0);
    unit.updateMotion();
    // The same motion is started again with a fade to give layer 0 a record that is still in use
    // when layer 1 cuts in.
    unit.setMotion(0x000, 10.0f, 0.0f, 1.0f, 0);
    unit.updateMotion();
    ASSERT_EQ(unit.mpSavedPose[0].mLayer, 0);
    expectQuat(unit.mpSavedPose[0].mQuat, lower);
    unit.setMotionLayer(1, 0x001, 0.0f, 0.0f, 1.0f, 0);
    unit.updateMotion();
    expectQuat(m.joint(0).mQuat, upper);
    // Layer 1 covers the joint now, but its record is layer 0's: the new fade starts from the pose.
    unit.setMotion(0x000, 10.0f, 0.0f, 1.0f, 0);
    unit.updateMotion();
    EXPECT_EQ(unit.mpSavedPose[0].mLayer, 0);
    // The record now holds what was on show, layer 1's turn of 2 radians, and no longer the 1
    // radian saved before.
    expectQuat(unit.mpSavedPose[0].mQuat, upper);
}

// Whether a fade records the pose depends on the fading layer's own weight. A later layer at
// weight 0 has no effect on the pose and records nothing, while the first layer records at weight
// 0 as well.
TEST(MotionBindingTest, AFadeSavesThePoseForALayerAtWeightOrTheFirst) {
    struct Case {
        const char* name;
        u32 layer;
        f32 blend;
        s32 want;
    };
    const Case cases[] = {
        {"later layer at weight", 1, 1.0f, 1},
        {"later layer at no weight", 1, 0.0f, -1},
        {"first layer at no weight", 0, 0.0f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MotionModel m(layeredJoints(), {motionOf({constantRotation(0, turn(1, 1.0f))}),
                                        motionOf({constantRotation(0, turn(1, 2.0f))})});
        ASSERT_TRUE(m.loaded);
        uModel& unit = m.unit();
        // Layer 1 at half weight covers nothing.
        unit.setMotion(0x000, 0.0f, 0.0f, 1.0f, 0);
        unit.setMotionLayer(1, 0x001, 0.0f, 0.0f, 1.0f, 0);
        unit.mMotion[1].mBlend = 0.5f;
        unit.updateMotion();
        // In this test each layer plays the motion of its own number, so the case's layer serves
        // as the motion number too.
        unit.setMotionLayer(c.layer, static_cast<u16>(c.layer), 10.0f, 0.0f, 1.0f, 0);
        unit.mMotion[c.layer].mBlend = c.blend;
        unit.updateMotion();
        EXPECT_EQ(unit.mpSavedPose[0].mLayer, c.want);
    }
}

// A joint has one record, and mLayer names the layer it belongs to. A cut on layer 0 must not take
// away a record on which layer 1's fade still depends.
TEST(MotionBindingTest, ACutLeavesTheRecordsOfOtherLayersFades) {
    MotionModel m(layeredJoints(), {motionOf({constantRotation(0, turn(1, 1.0f))}),
                                    motionOf({constantRotation(0, turn(1, 2.0f))})});
    ASSERT_TRUE(m.loaded);
    uModel& unit = m.unit();
    unit.setMotion(0x000, 0.0f, 0.0f, 1.0f, 0);
    unit.setMotionLayer(1, 0x001, 0.0f, 0.0f, 1.0f, 0);
    unit.updateMotion();
    unit.setMotionLayer(1, 0x001, 10.0f, 0.0f, 1.0f, 0);
    // Half weight leaves layer 0 visible beneath layer 1, and the fade just started is still
    // recorded under layer 1.
    unit.mMotion[1].mBlend = 0.5f;
    unit.updateMotion();
    ASSERT_EQ(unit.mpSavedPose[0].mLayer, 1);
    unit.setMotion(0x000, 0.0f, 0.0f, 1.0f, 0);
    unit.updateMotion();
    EXPECT_EQ(unit.mpSavedPose[0].mLayer, 1);
}

// A per-frame root rotation channel turning 0.1 radians about y each frame.
LmtTrack rootTurnTrack(u32 frames) {
    LmtTrack t;
    t.kind = 9;
    t.channel = 3;
    t.jointNo = 255;
    // One packed key per frame with no time of its own, so the key's position is its frame. With
    // 11 frames the turn runs from 0 to 1 radian.
    for (u32 f = 0; f < frames; ++f) {
        const Vector4 q = turn(1, 0.1f * static_cast<f32>(f));
        appendKey(t.keys, packKind9Key(q.x, q.y, q.z, q.w));
    }
    return t;
}

// Checks two values the bind prepares for root motion: the base, which is the root's change over
// one pass of the loop, and the previous sample, from which the first update measures its step.
TEST(MotionBindingTest, TheRootBaselinesFollowTheLayersAttributes) {
    // The root goes from (1, 0, 1) at frame 0 to (11, 0, 11) at frame 10 and turns 0.1 a frame;
    // the loop starts at 2.
    LmtMotion motion = motionOf({linearTrack(4, 255, {1, 0, 1, 0}, {11, 0, 11, 0}, 10), rootTurnTrack(11)});
    motion.loopFrame = 2;
    struct Case {
        const char* name;
        u32 attr;
        f32 start;
        f32 baseX, prevX; // z is the same without mirroring
        bool mirrored;
        f32 baseTurn, prevTurn;
    };
    // From loop frame 2 to the end the root goes from 3 to 11, a base of 8, and turns 1.0 - 0.2 =
    // 0.8. Start frame 4 samples 5 and 0.4; a step before, frame 3, gives 4 and 0.3. With a start
    // at 1 the previous sample is the origin, not frame 0's (1, 0, 1).
    const Case cases[] = {
        {"plain", 0, 4.0f, 8.0f, 5.0f, false, 0.8f, 0.4f},
        {"no base", Motion::kAttrNoBaseTrans, 4.0f, 0.0f, 5.0f, false, 0.8f, 0.4f},
        {"no base turn", Motion::kAttrNoBaseQuat, 4.0f, 8.0f, 5.0f, false, 0.0f, 0.4f},
        {"mirrored root", Motion::kAttrMirrorRoot, 4.0f, -8.0f, -5.0f, true, -0.8f, -0.4f},
        {"step before", Motion::kAttrRootStepBefore, 4.0f, 8.0f, 4.0f, false, 0.8f, 0.3f},
        {"step before the start", Motion::kAttrRootStepBefore, 1.0f, 8.0f, 0.0f, false, 0.8f, 0.0f},
        {"from the origin", Motion::kAttrRootFromOrigin, 4.0f, 8.0f, 0.0f, false, 0.8f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MotionModel m(layeredJoints(), {motion});
        ASSERT_TRUE(m.loaded);
        uModel& unit = m.unit();
        // Only a carried root change reads the last change.
        unit.mMotion[0].mRootDeltaTrans = {0.0f, 0.0f, 1.0f, 0.0f};
        unit.setMotion(0x000, 0.0f, c.start, 1.0f, c.attr);
        unit.bindPendingMotions();
        const Motion& layer = unit.mMotion[0];
        EXPECT_EQ(layer.mAttr & Motion::kAttrNoLoop, 0u);
        // The loop frame comes from the motion, not from where the layer was started.
        EXPECT_EQ(layer.mLoopFrame, 2.0f);
        // Mirroring negates x and leaves z, so z is 8 whenever there is a base at all. Without a
        // base both are 0.
        expectVec(layer.mBaseTrans, c.baseX, 0.0f, c.baseX != 0.0f ? 8.0f : 0.0f);
        expectVec(layer.mPrevTrans, c.prevX, 0.0f, c.mirrored ? -c.prevX : c.prevX);
        expectQuat(layer.mBaseQuat, turn(1, c.baseTurn));
        expectQuat(layer.mPrevQuat, turn(1, c.prevTurn));
    }
}

// The bind alone hands the motion's key frame tracks to the layer, after which hasKeyFrame can be
// asked for track 0.
TEST(MotionBindingTest, TheLayerKeepsItsKeyFrameTracks) {
    LmtMotion motion = motionOf({constantRotation(0, turn(1, 1.0f))});
    LmtKeyFrameTrack track;
    track.valueType = 0;
    track.keys = {{1, 0, 10u}, {1, 10, 20u}};
    motion.keyFrameTracks = {track};
    MotionModel m(layeredJoints(), {motion});
    ASSERT_TRUE(m.loaded);
    uModel& unit = m.unit();
    unit.setMotion(0x000, 0.0f, 0.0f, 1.0f, 0);
    unit.bindPendingMotions();
    EXPECT_EQ(unit.mMotion[0].mKeyFrameTrackNum, 1u);
    EXPECT_TRUE(unit.mMotion[0].hasKeyFrame(0));
}

// The table has joints 0 and 1, while the track names joint 9 with a type that would head a chain.
// The track is passed over: no joint gets a type and the procedural flag stays clear.
TEST(MotionBindingTest, ATrackOnAJointTheModelLacksBindsNothing) {
    MotionModel m(layeredJoints(), {motionOf({typedTrack(9, 5), constantRotation(0, turn(1, 1.0f))})});
    ASSERT_TRUE(m.loaded);
    uModel& unit = m.unit();
    unit.setMotion(0x000, 0.0f, 0.0f, 1.0f, 0);
    unit.bindPendingMotions();
    EXPECT_EQ(unit.mMotionCalcFlag & uModel::kCalcProcedural, 0u);
    for (u8 no = 0; no < 2; ++no) {
        EXPECT_EQ(m.joint(no).mType, 0) << int{no};
        EXPECT_EQ(unit.mMotion[0].mpJointTracks[&m.joint(no) - unit.mpJoint].mFlags &
                      uModel::JointTrackBlock::kChain,
                  0u)
            << int{no};
    }
}

// A bind with no layer pending must neither reset the joints nor write a record.
TEST(MotionBindingTest, WithNothingPendingBindingLeavesThePose) {
    MotionModel m(layeredJoints(), {motionOf({constantRotation(0, turn(1, 1.0f))})});
    ASSERT_TRUE(m.loaded);
    uModel& unit = m.unit();
    // A new unit's layers wait for their first bind.
    unit.bindPendingMotions();
    // The first bind may have left a record, so it is cleared by hand; a save made by the second
    // call would then show.
    unit.mpSavedPose[0].mLayer = -1;
    m.joint(0).mQuat = turn(2, 0.5f);
    unit.bindPendingMotions();
    expectQuat(m.joint(0).mQuat, turn(2, 0.5f));
    EXPECT_EQ(unit.mpSavedPose[0].mLayer, -1);
}

// Frame 0 is a valid loop start and must not be read as a motion without a loop.
TEST(MotionBindingTest, ALoopMayStartAtFrameZero) {
    LmtMotion motion = motionOf({constantRotation(0, turn(1, 1.0f))});
    motion.loopFrame = 0;
    MotionModel m(layeredJoints(), {motion});
    ASSERT_TRUE(m.loaded);
    uModel& unit = m.unit();
    unit.setMotion(0x000, 0.0f, 0.0f, 1.0f, 0);
    unit.bindPendingMotions();
    EXPECT_EQ(unit.mMotion[0].mAttr & Motion::kAttrNoLoop, 0u);
    EXPECT_EQ(unit.mMotion[0].mLoopFrame, 0.0f);
}

// Each layer's root change is combined as its pose is. The first playing layer's counts in full
// whatever its weight, a later one blends or adds by weight, and a layer without a root leaves the
// lower change alone even at full weight.
TEST(MotionEvaluationTest, TheLayersRootChangesBlendOrAdd) {
    // Layer 0's root moves 1 along z a frame, layer 1's 2 along x.
    LmtMotion along = motionOf({linearTrack(4, 255, {0, 0, 0, 0}, {0, 0, 10, 0}, 10)});
    LmtMotion across = motionOf({linearTrack(4, 255, {0, 0, 0, 0}, {20, 0, 0, 0}, 10)});
    struct Case {
        const char* name;
        f32 blend0;
        bool upper;
        f32 blend1;
        u32 attr1;
        f32 x, z;
    };
    // At weight 0.5, blending (0, 0, 1) with (2, 0, 0) gives (1, 0, 0.5). Adding half of the
    // second instead gives (1, 0, 1).
    const Case cases[] = {
        {"first layer alone at half weight", 0.5f, false, 0.0f, 0, 0.0f, 1.0f},
        {"blended halfway", 1.0f, true, 0.5f, 0, 1.0f, 0.5f},
        {"blended in full", 1.0f, true, 1.0f, 0, 2.0f, 0.0f},
        {"added at half", 1.0f, true, 0.5f, Motion::kAttrAdditive, 1.0f, 1.0f},
        {"upper without root", 1.0f, true, 1.0f, Motion::kAttrNoRoot, 0.0f, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MotionModel m(layeredJoints(), {along, across});
        ASSERT_TRUE(m.loaded);
        uModel& unit = m.unit();
        unit.setMotion(0x000, 0.0f, 0.0f, 1.0f, 0);
        unit.mMotion[0].mBlend = c.blend0;
        if (c.upper) {
            unit.setMotionLayer(1, 0x001, 0.0f, 0.0f, 1.0f, c.attr1);
            unit.mMotion[1].mBlend = c.blend1;
        }
        // The second update moves from frame 0 to frame 1.
        unit.updateMotion();
        unit.updateMotion();
        expectVec(unit.mDeltaPos, c.x, 0.0f, c.z);
        // The unit starts at the origin and the first update poses frame 0 without a change, so
        // the place equals the one step reported.
        expectVec(unit.mPos, c.x, 0.0f, c.z);
    }
}

// A relative change is scaled along the unit's own axes first and then turned into the world. An
// absolute root is neither turned by the unit's facing nor reported as a change.
TEST(MotionEvaluationTest, TheRootChangeIsScaledInTheUnitsFrame) {
    // The root goes (1, 1, 1) a frame.
    LmtMotion motion = motionOf({linearTrack(4, 255, {0, 0, 0, 0}, {10, 10, 10, 0}, 10)});
    struct Case {
        const char* name;
        u32 attr;
        Vector3 pos, delta;
    };
    // Facing along +x, the root's x goes along the world's -z and its z along +x.
    const Case cases[] = {
        {"relative", 0, {4.0f, 1.5f, -2.0f, 0.0f}, {4.0f, 1.5f, -2.0f, 0.0f}},
        {"absolute", Motion::kAttrAbsoluteRoot, {1.0f, 1.0f, 1.0f, 0.0f}, {}},
        {"absolute and scaled", Motion::kAttrAbsoluteScaledRoot, {2.0f, 3.0f, 4.0f, 0.0f}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MotionModel m(layeredJoints(), {motion});
        ASSERT_TRUE(m.loaded);
        uModel& unit = m.unit();
        unit.mScale = {2.0f, 3.0f, 4.0f, 0.0f};
        unit.mNullTransScale = {1.0f, 0.5f, 1.0f, 0.0f};
        unit.mQuat = turn(1, kPi / 2.0f);
        unit.setMotion(0x000, 0.0f, 0.0f, 1.0f, c.attr);
        unit.updateMotion();
        unit.updateMotion();
        expectVec(unit.mPos, c.pos.x, c.pos.y, c.pos.z);
        expectVec(unit.mDeltaPos, c.delta.x, c.delta.y, c.delta.z);
    }
}

// A relative root turn is added to the unit's facing: 1.0 + 0.1 = 1.1 radians. With the set
// attribute the sample of frame 1 replaces the facing, and the change reported is no turn.
TEST(MotionEvaluationTest, TheRootTurnTurnsOrSetsTheUnit) {
    struct Case {
        const char* name;
        u32 attr;
        f32 facing, change; // the unit's turn about y after frame 1, and the change reported
    };
    const Case cases[] = {
        {"relative", 0, 1.1f, 0.1f},
        {"set", Motion::kAttrSetRotation, 0.1f, 0.0f},
        {"absolute and set", Motion::kAttrAbsoluteRoot | Motion::kAttrSetRotation, 0.1f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MotionModel m(layeredJoints(), {motionOf({rootTurnTrack(11)})});
        ASSERT_TRUE(m.loaded);
        uModel& unit = m.unit();
        unit.mQuat = turn(1, 1.0f);
        unit.setMotion(0x000, 0.0f, 0.0f, 1.0f, c.attr);
        unit.updateMotion();
        unit.updateMotion();
        expectQuat(unit.mQuat, turn(1, c.facing));
        expectQuat(unit.mDeltaQuat, turn(1, c.change));
    }
}

// The start frame 2.5 lies between two frames, so x = 2.5 shows an exact sample and x = 2 one cut
// to the whole frame. The root moves on in the root only case too, although no joint is posed.
TEST(MotionEvaluationTest, TheLayerAttributesShapeTheEvaluation) {
    LmtMotion motion = motionOf({linearTrack(1, 0, {0, 0, 0, 0}, {10, 0, 0, 0}, 10),
                                 linearTrack(4, 255, {0, 0, 0, 0}, {0, 0, 10, 0}, 10)});
    struct Case {
        const char* name;
        u32 attr;
        u32 layers;
        f32 start;
        f32 jointX; // joint 0's x after one update (-1: not posed)
    };
    const Case cases[] = {
        {"plain", 0, 4, 2.5f, 2.5f},
        {"whole frames", Motion::kAttrWholeFrame, 4, 2.5f, 2.0f},
        {"one layer", 0, 1, 2.5f, 2.5f},
        {"root only", Motion::kAttrRootOnly, 4, 2.5f, -1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MotionModel m(layeredJoints(), {motion});
        ASSERT_TRUE(m.loaded);
        uModel& unit = m.unit();
        // The number of layers is set before the motion starts. The case with one layer has to
        // pose the joint just as the one with four.
        unit.setBlendNum(c.layers);
        // The track never gives -1, so finding it afterwards means that the joint was not posed.
        m.joint(0).mTrans = {-1.0f, 0.0f, 0.0f, 0.0f};
        unit.setMotion(0x000, 0.0f, c.start, 1.0f, c.attr);
        unit.updateMotion();
        expectVec(m.joint(0).mTrans, c.jointX, 0.0f, 0.0f);
        // The root moves in every case.
        unit.updateMotion();
        EXPECT_NEAR(unit.mDeltaPos.z, 1.0f, 1e-5f);
    }
}

// The first layer resets a joint without a track from its rest matrix, both turn and offset. With
// the identity rest flag it gets no turn and a zero translation instead.
TEST(MotionEvaluationTest, AJointWithoutATrackTakesItsRestPose) {
    const Vector4 restTurn = turn(2, 0.5f);
    JointTableBuilder joints = layeredJoints();
    // A spare joint builds the matrix, so that the rest pose and the expected values come from the
    // same rotation and translation.
    uModel::Joint scratch;
    scratch.mQuat = restTurn;
    scratch.mTrans = {0.0f, 2.0f, 0.0f, 0.0f};
    scratch.getLocalMatrix(&joints.joints[1].rest);
    struct Case {
        const char* name;
        u32 calc;
        Vector4 quat;
        f32 y;
    };
    const Case cases[] = {
        {"rest matrix", 0, restTurn, 2.0f},
        {"identity rest", uModel::kCalcIdentityRest, {0.0f, 0.0f, 0.0f, 1.0f}, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MotionModel m(joints, {rotationMotion(turn(1, 1.0f))});
        ASSERT_TRUE(m.loaded);
        uModel& unit = m.unit();
        unit.mMotionCalcFlag |= c.calc;
        // Joint 1 starts away from both rest poses, so a joint left untouched would fail the
        // check.
        m.joint(1).mQuat = turn(0, 1.0f);
        m.joint(1).mTrans = {5.0f, 5.0f, 5.0f, 0.0f};
        unit.setMotion(0x000, 0.0f, 0.0f, 1.0f, 0);
        unit.updateMotion();
        expectQuat(m.joint(1).mQuat, c.quat);
        expectVec(m.joint(1).mTrans, 0.0f, c.y, 0.0f);
    }
}

// Layer 0 plays nothing, which makes layer 1 the first to write the pose. There is nothing below
// it to blend with, so its weight of 0.5 must not let the joint's old turn about x through.
TEST(MotionEvaluationTest, TheFirstPlayingLayerSetsThePoseAtAnyWeight) {
    MotionModel m(layeredJoints(), {rotationMotion(turn(1, 1.0f))});
    ASSERT_TRUE(m.loaded);
    uModel& unit = m.unit();
    unit.setMotionLayer(1, 0x000, 0.0f, 0.0f, 1.0f, 0);
    unit.mMotion[1].mBlend = 0.5f;
    m.joint(0).mQuat = turn(0, 1.0f);
    unit.updateMotion();
    expectQuat(m.joint(0).mQuat, turn(1, 1.0f));
}

// The first layer sets the scale and a later one blends towards its own. An additive layer
// multiplies by a factor that goes from 1 to its scale by the weight, and an overriding one
// replaces the scale whatever the weight.
TEST(MotionEvaluationTest, TheLayersScalesSetBlendOrMultiply) {
    struct Case {
        const char* name;
        bool upper;
        u32 attr;
        f32 upperScale, want;
    };
    // With 2 below, blending halfway to 4 gives 3. Adding 3 at half weight gives a factor of 2 and
    // so 2 * 2 = 4.
    const Case cases[] = {
        {"first layer sets", false, 0, 0.0f, 2.0f},
        {"blend halfway", true, 0, 4.0f, 3.0f},
        {"additive half", true, Motion::kAttrAdditive, 3.0f, 4.0f},
        {"overriding", true, Motion::kAttrOverride, 5.0f, 5.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MotionModel m(layeredJoints(),
                      {motionOf({scaleTrack(0, {2.0f, 2.0f, 2.0f, 0.0f})}),
                       motionOf({scaleTrack(0, {c.upperScale, c.upperScale, c.upperScale, 0.0f})})});
        ASSERT_TRUE(m.loaded);
        uModel& unit = m.unit();
        unit.setMotion(0x000, 0.0f, 0.0f, 1.0f, 0);
        if (c.upper) {
            unit.setMotionLayer(1, 0x001, 0.0f, 0.0f, 1.0f, c.attr);
            unit.mMotion[1].mBlend = 0.5f;
        }
        unit.updateMotion();
        expectVec(m.joint(0).mScale, c.want, c.want, c.want);
    }
}

// Motion 1 alone carries the flag for the full path. That is enough, since the flag reaches the
// unit's calculation flags, and the plain halfway point between the two translations is wanted.
TEST(MotionEvaluationTest, TheFullPathBlendsTranslationsAsTheyAre) {
    // Layer 1 at half weight moves joint 0 from layer 0's (0, 0, 0) towards (0, 4, 0).
    MotionModel m(layeredJoints(), {motionOf({transTrack(0, {0.0f, 0.0f, 0.0f, 0.0f})}),
                                    motionOf({transTrack(0, {0.0f, 4.0f, 0.0f, 0.0f})}, 0x1)});
    ASSERT_TRUE(m.loaded);
    uModel& unit = m.unit();
    unit.setMotion(0x000, 0.0f, 0.0f, 1.0f, 0);
    unit.setMotionLayer(1, 0x001, 0.0f, 0.0f, 1.0f, 0);
    unit.mMotion[1].mBlend = 0.5f;
    unit.updateMotion();
    expectVec(m.joint(0).mTrans, 0.0f, 2.0f, 0.0f);
}

// On the full path mProceduralUpdate is both set and cleared. Type 2 leaves joint 1 plain, so
// nothing procedural remains to be done, while type 7 makes it a typed joint.
TEST(MotionEvaluationTest, TheFullPathMarksTheProceduralUpdate) {
    struct Case {
        const char* name;
        u8 type; // joint 1's
        u8 want;
    };
    const Case cases[] = {{"no typed joint", 2, 0}, {"a typed joint", 7, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MotionModel m(layeredJoints(), {motionOf({typedTrack(1, c.type)}, 0x1)});
        ASSERT_TRUE(m.loaded);
        uModel& unit = m.unit();
        // Starts at the opposite of the wanted value, so a run that never writes it fails in both
        // cases.
        unit.mProceduralUpdate = 1 - c.want;
        unit.setMotion(0x000, 0.0f, 0.0f, 1.0f, 0);
        unit.updateMotion();
        EXPECT_EQ(unit.mProceduralUpdate, c.want);
    }
}

// The change a layer measures covers the frames it steps over, so at speed 0.5 it is half of what
// the root moves in one frame.
TEST(MotionEvaluationTest, ALayerMeasuresItsRootChangeOverItsStep) {
    struct Case {
        f32 speed;
        f32 z; // the change measured on the second update
    };
    const Case cases[] = {{1.0f, 1.0f}, {0.5f, 0.5f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.speed);
        MotionModel m(layeredJoints(), {motionOf({linearTrack(4, 255, {0, 0, 0, 0}, {0, 0, 10, 0}, 10)})});
        ASSERT_TRUE(m.loaded);
        uModel& unit = m.unit();
        unit.setMotion(0x000, 0.0f, 2.0f, c.speed, 0);
        unit.updateMotion();
        unit.updateMotion();
        expectVec(unit.mMotion[0].mRootDeltaTrans, 0.0f, 0.0f, c.z);
    }
}

// The change measured while a motion runs out: the last step to the end, then on the update
// after it has ended that step is kept (a following motion may carry it), then nothing. A motion
// that ends without having been at its end first measures from the frame it left to the end.
TEST(MotionEvaluationTest, ANonLoopingMotionMeasuresItsLastStepUntilItHasEnded) {
    struct Case {
        const char* name;
        f32 start, speed;
        u32 attr;
        // One entry for each update; the list's length also sets how many updates the case runs.
        std::vector<f32> z; // the change measured by each update
    };
    // Whole steps from 6 measure four changes up to frame 10 and keep the last one once, five in
    // all. At speed 0.75 the fifth update ends at 9.75, which leaves 0.25 for the sixth; the
    // seventh keeps it. In the last case update 1 measures 8 to 10 and update 2 the 1.5 from 8.5
    // to 10.
    const Case cases[] = {
        {"whole steps", 6.0f, 1.0f, 0, {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f}},
        {"a short last step", 6.0f, 0.75f, 0, {0.75f, 0.75f, 0.75f, 0.75f, 0.75f, 0.25f, 0.25f, 0.0f}},
        // Posed at frame 8, it steps from 8.5 past the end at once.
        {"ended from a frame between whole frames", 8.5f, 1.5f, Motion::kAttrWholeFrame, {2.0f, 1.5f, 0.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MotionModel m(layeredJoints(), {motionOf({linearTrack(4, 255, {0, 0, 0, 0}, {0, 0, 10, 0}, 10)})});
        ASSERT_TRUE(m.loaded);
        uModel& unit = m.unit();
        unit.setMotion(0x000, 0.0f, c.start, c.speed, Motion::kAttrNoLoop | c.attr);
        for (size_t i = 0; i < c.z.size(); ++i) {
            unit.updateMotion();
            EXPECT_NEAR(unit.mMotion[0].mRootDeltaTrans.z, c.z[i], 1e-5f) << "update " << i + 1;
        }
    }
}

// The smallest table, a root without children: the root has to be posed with no other joint after
// it.
TEST(MotionEvaluationTest, AOneJointModelIsPosed) {
    JointTableBuilder joints;
    joints.joint(0, 255);
    MotionModel m(joints, {rotationMotion(turn(1, 1.0f))});
    ASSERT_TRUE(m.loaded);
    m.unit().setMotion(0x000, 0.0f, 0.0f, 1.0f, 0);
    m.unit().updateMotion();
    expectQuat(m.joint(0).mQuat, turn(1, 1.0f));
}

// A stopped layer keeps control of the pose until its fade ends, because the joints have to rest
// for the saved pose to blend into something fixed. After that the unit no longer writes the
// joints.
TEST(MotionEvaluationTest, WhileAStoppedMotionFadesTheJointsRest) {
    MotionModel m(layeredJoints(), {rotationMotion(turn(1, 1.0f))});
    ASSERT_TRUE(m.loaded);
    uModel& unit = m.unit();
    unit.setMotion(0x000, 0.0f, 0.0f, 1.0f, 0);
    unit.updateMotion();
    unit.setMotion(Motion::kNoMotion, 10.0f, 0.0f, 1.0f, 0);
    unit.updateMotion();
    ASSERT_NE(unit.mMotion[0].mState & Motion::kStateFading, 0);
    // What the caller writes during the fade is overwritten by the next update. The same write
    // after the fade is kept.
    m.joint(0).mQuat = turn(0, 1.0f);
    unit.updateMotion();
    // The fade blends the saved pose into the rest pose.
    expectQuat(m.joint(0).mQuat, {0.0f, 0.0f, 0.0f, 1.0f});
    // Two of the fade's ten frames are used up by now, so eight more updates bring it to its end.
    while ((unit.mMotion[0].mState & Motion::kStateFading) != 0)
        unit.updateMotion();
    // With no motion and no fade the pose is the caller's.
    m.joint(0).mQuat = turn(0, 1.0f);
    unit.updateMotion();
    expectQuat(m.joint(0).mQuat, turn(0, 1.0f));
}

// When the bind frames of two partners differ, reflecting a pose is not enough: it must also be
// turned from the one frame to the other. The correction has to reach a channel taken from the
// partner's rest as well as one taken from its track.
TEST(MotionEvaluationTest, AMirroredPoseIsCarriedIntoTheJointsBindFrame) {
    JointTableBuilder joints;
    joints.joint(0, 255).joint(1, 0, 1.0f, 0.0f, 0.0f).joint(2, 0, -1.0f, 0.0f, 0.0f);
    joints.joints[1].mirror = 2;
    joints.joints[2].mirror = 1;
    // Joint 2's bind frame is turned 0.5 about z from its partner's.
    uModel::Joint scratch;
    scratch.mQuat = turn(2, 0.5f);
    // Just the inverse bind matrix changes. Joint 2's rest offset stays (-1, 0, 0), which joint 1
    // receives mirrored as (1, 0, 0).
    scratch.getLocalMatrix(&joints.joints[2].invBind);
    // Joint 1 moves, joint 2 turns; each takes the part it lacks from the partner's rest.
    MotionModel m(joints, {motionOf({transTrack(1, {5.0f, 2.0f, 3.0f, 0.0f}),
                                     constantRotation(2, {0.0f, 0.0f, 0.0f, 1.0f})})});
    ASSERT_TRUE(m.loaded);
    uModel& unit = m.unit();
    unit.setMotion(0x000, 0.0f, 0.0f, 1.0f, Motion::kAttrMirror);
    unit.updateMotion();
    // Both source rotations are the identity, one from joint 1's rest and one from joint 2's
    // track. The turn of -0.5 on both joints therefore comes wholly from the difference between
    // the bind frames.
    expectQuat(m.joint(2).mQuat, turn(2, -0.5f));
    // Joint 1's (5, 2, 3) has its x negated and nothing more: the turned bind frame shows in the
    // rotation, not in the translation.
    expectVec(m.joint(2).mTrans, -5.0f, 2.0f, 3.0f);
    expectQuat(m.joint(1).mQuat, turn(2, -0.5f));
    expectVec(m.joint(1).mTrans, 1.0f, 0.0f, 0.0f);
}

} // namespace
