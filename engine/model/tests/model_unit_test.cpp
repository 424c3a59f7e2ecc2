/*
 * Tests the model unit from setModel to destruction. Most tests build a unit from joint records
 * with JointTableBuilder, change its joints directly, then call the unit and look at the joint
 * array, the number table, the evaluation order and the constraint links. Swapping models is the
 * delicate part: equal records keep pose and links, changed records with the same count reset the
 * pose in the same array, and a different count replaces the joints after the links have been
 * detached. Property tests reach the same state through registered accessors, and one test needs
 * the graphics fixture for the joint colour texture.
 */
#include "engine/model/model_unit.h"

#include "engine/core/reflection/property.h"
#include "engine/core/reflection/property_list.h"
#include "engine/model/tests/fake_constraint.h"
#include "engine/render/device/gpu_texture.h"
#include "engine/render/tests/gpu_object_fixture.h"
#include "tests/fixtures/model/joint_table_builder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

using model_fixtures::JointTableBuilder;
using model_test::FakeConstraint;

// Joints numbered 10 (root), 11 and 12 (both under the root).
JointTableBuilder threeJoints() {
    // The arguments are the joint number, the parent and the x, y and z offset. The parent is an
    // index into the records, not a joint number: 0 means the joint numbered 10, and 255 means no
    // parent.
    JointTableBuilder b;
    b.joint(10, 255, 0, 1, 0).joint(11, 0, 1, 0, 0).joint(12, 0, 0, 0, 2);
    return b;
}

TEST(ModelUnitTest, ANewUnitHasNoJointsAndItsDefaults) {
    uModel unit;
    EXPECT_EQ(unit.mJointNum, 0u);
    EXPECT_EQ(unit.mpJoint, nullptr);
    EXPECT_EQ(unit.mBlendNum, 4u);
    EXPECT_EQ(unit.mKeyFrameNum, 4u);
    EXPECT_EQ(unit.mMotionBlurDist, 2000.0f);
    EXPECT_EQ(unit.mMotionBlurLimite, 100.0f);
    // Minus one stands for no palette slot.
    EXPECT_EQ(unit.mPaletteSlot, -1);
    EXPECT_EQ(unit.getDrawMode(), 0x1827u);
    EXPECT_EQ(unit.mpCastOwner, &unit);
    EXPECT_EQ(unit.mBasePlane.y, 1.0f);
    EXPECT_EQ(unit.mWaistAdjustSpeed, 2.0f);
    EXPECT_EQ(unit.mRotInverseWeight, 1.0f);
    EXPECT_TRUE(unit.mAnkleAdjust);
    EXPECT_TRUE(unit.mFootAdjust);
    EXPECT_TRUE(unit.mShowJointNo);
    // Without joints, any of these numbers falls back to the unit's own matrix, including those
    // outside the byte range, so callers get a usable matrix and never null.
    for (s32 number : {-1, 0, 12, 255, 256})
        EXPECT_EQ(unit.getJointMatrix(number), &unit.mWmat) << number;
}

TEST(ModelUnitTest, SetModelBuildsTheJointsFromTheRecords) {
    auto built = threeJoints().buildUnit();
    uModel& unit = built->unit;
    ASSERT_EQ(unit.mJointNum, 3u);
    // The table turns a joint number into an index: number 11 is the second record, so it gives 1.
    EXPECT_EQ(unit.mpJointNoTable[11], 1);
    // The child counts are not among the builder's arguments; they follow from the parents. Two
    // joints name index 0 as their parent, so the root has 2 and the others have 0.
    const struct {
        u8 no, parent, children;
        f32 x, y, z;
    } expected[] = {{10, 255, 2, 0, 1, 0}, {11, 0, 0, 1, 0, 0}, {12, 0, 0, 0, 0, 2}};
    for (u32 i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const uModel::Joint& j = unit.mpJoint[i];
        EXPECT_EQ(j.mNo, expected[i].no);
        EXPECT_EQ(j.mParent, expected[i].parent);
        EXPECT_EQ(j.mChildNum, expected[i].children);
        EXPECT_EQ(j.mpOwner, &unit);
        EXPECT_EQ(j.mpConstraint, nullptr);
        // The rest pose: the offset as translation, the rest matrix as world matrix.
        EXPECT_EQ(j.mTrans.x, expected[i].x);
        EXPECT_EQ(j.mTrans.y, expected[i].y);
        EXPECT_EQ(j.mTrans.z, expected[i].z);
        EXPECT_EQ(j.mWmat.m[3][2], expected[i].z);
        EXPECT_EQ(j.mQuat.w, 1.0f);
    }
    EXPECT_EQ(unit.getJointMatrix(12), &unit.mpJoint[2].mWmat);
    // No joint has the number 13. The matrix lookup falls back to the unit, while the joint lookup
    // further down returns null, so its callers must check.
    EXPECT_EQ(unit.getJointMatrix(13), &unit.mWmat);
    EXPECT_EQ(unit.getJoint(12 + 256), &unit.mpJoint[2]); // the low 8 bits
    EXPECT_EQ(unit.getJoint(13), nullptr);
    EXPECT_EQ(unit.mpJoint[2].getParentJoint(), &unit.mpJoint[0]);
    EXPECT_EQ(unit.mpJoint[0].getParentJoint(), nullptr);

    // A null model releases the joints and everything sized by them, and joint number 12, found a
    // moment ago, falls back to the unit's matrix again.
    unit.setModel(nullptr);
    EXPECT_EQ(unit.mJointNum, 0u);
    EXPECT_EQ(unit.mpJoint, nullptr);
    EXPECT_EQ(unit.mpJointOrder, nullptr);
    EXPECT_EQ(unit.mpSavedPose, nullptr);
    EXPECT_EQ(unit.getJointMatrix(12), &unit.mWmat);
}

// Rest rotations from rest matrices: quaternions (axis sin(a/2), cos(a/2)) of turns about one axis.
TEST(ModelUnitTest, RestRotationsComeFromTheRestMatrices) {
    // A quarter turn has half angle 45 degrees, where sine and cosine are both the square root of
    // 0.5. A half turn has half angle 90 degrees, so w is 0. There the trace of the rotation part
    // is -1, and a conversion that divided by w would break down, which is why each axis has its
    // own half turn.
    const f32 h = std::sqrt(0.5f);
    const struct {
        const char* name;
        Matrix44 rest;
        Vector4 quat;
    } cases[] = {
        {"half turn about x", {{{1, 0, 0, 0}, {0, -1, 0, 0}, {0, 0, -1, 0}, {0, 0, 0, 1}}}, {1, 0, 0, 0}},
        {"half turn about y", {{{-1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, -1, 0}, {0, 0, 0, 1}}}, {0, 1, 0, 0}},
        {"half turn about z", {{{-1, 0, 0, 0}, {0, -1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}}, {0, 0, 1, 0}},
        // x goes to y: row 0 is (cos, sin, 0).
        {"quarter turn about z", {{{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}}, {0, 0, h, h}},
        {"quarter turn about x", {{{1, 0, 0, 0}, {0, 0, 1, 0}, {0, -1, 0, 0}, {0, 0, 0, 1}}}, {h, 0, 0, h}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        JointTableBuilder b;
        b.joint(0, 255);
        // Replaces the rest matrix before the unit is built, because setModel reads the rotation
        // from it.
        b.joints[0].rest = c.rest;
        auto built = b.buildUnit();
        const Vector4& q = built->unit.mpJoint[0].mQuat;
        // Compared component by component, so the negated quaternion would fail although it
        // describes the same rotation.
        EXPECT_NEAR(q.x, c.quat.x, 1e-6f);
        EXPECT_NEAR(q.y, c.quat.y, 1e-6f);
        EXPECT_NEAR(q.z, c.quat.z, 1e-6f);
        EXPECT_NEAR(q.w, c.quat.w, 1e-6f);
    }
}

TEST(ModelUnitTest, AModelWithTheSameRecordsKeepsThePoseAndTheLinks) {
    // The models outlive the unit that holds them.
    auto same = threeJoints().buildModel();
    // One offset component differs while the joint count stays at 3, which is the least change
    // that makes the records unequal.
    JointTableBuilder changed = threeJoints();
    changed.joints[2].offset[2] = 5.0f;
    auto other = changed.buildModel();
    auto built = threeJoints().buildUnit();
    uModel& unit = built->unit;

    // Declared after the unit and so destroyed before it. That is fine because the second setModel
    // below detaches it, leaving the unit with no pointer to it.
    FakeConstraint link;
    link.link(&unit.mpJoint[1]);
    // The rest value is 1, so 7 shows whether the pose was kept or rebuilt.
    unit.mpJoint[1].mTrans.x = 7.0f;
    unit.mPaletteSlot = 3; // as if the scene had given one
    uModel::Joint* joints = unit.mpJoint;

    // Another model object with equal records: the comparison goes by content, not by address. The
    // unit points at the new model but keeps the joint array, the pose and the link.
    unit.setModel(same->get());
    EXPECT_EQ(unit.mpModel, same->get());
    EXPECT_EQ(unit.mpJoint, joints);
    EXPECT_EQ(unit.mpJoint[1].mTrans.x, 7.0f);
    EXPECT_EQ(unit.mpJoint[1].mpConstraint, &link);
    EXPECT_EQ(link.mDetached, 0);
    EXPECT_EQ(unit.mModelStatus, 0u);

    // One record differs: the same count, so the joints and the slot stay, rebuilt in rest pose.
    unit.setModel(other->get());
    EXPECT_EQ(unit.mpJoint, joints);
    EXPECT_EQ(unit.mpJoint[1].mTrans.x, 1.0f);
    EXPECT_EQ(unit.mpJoint[2].mTrans.z, 5.0f);
    EXPECT_EQ(unit.mpJoint[1].mpConstraint, nullptr);
    EXPECT_EQ(link.mDetached, 1);
    EXPECT_EQ(link.mpJoint, nullptr);
    EXPECT_EQ(unit.mPaletteSlot, 3);
    // The slot was made up by this test and belongs to no scene, so it is taken back before the
    // unit is destroyed.
    unit.mPaletteSlot = -1;
}

// A model with another joint count frees the joints: every member of every chain lets go first,
// so no constraint keeps pointing into them (the links' detach reads the joint).
TEST(ModelUnitTest, AnotherJointLayoutDetachesEveryLinkBeforeTheJointsGo) {
    JointTableBuilder one;
    one.joint(10, 255);
    auto smaller = one.buildModel();
    auto built = threeJoints().buildUnit();
    uModel& unit = built->unit;

    FakeConstraint head, second, alone;
    // Joint 2 gets a chain of two links and joint 0 a single one, so the test sees both a walk
    // along a chain and a walk over several joints.
    head.link(&unit.mpJoint[2], &second);
    alone.link(&unit.mpJoint[0]);
    unit.mPaletteSlot = 3;
    unit.setModel(smaller->get());
    // Asserted, because the checks that follow read the new joint 0.
    ASSERT_EQ(unit.mJointNum, 1u);
    for (FakeConstraint* link : {&head, &second, &alone}) {
        EXPECT_EQ(link->mDetached, 1);
        EXPECT_EQ(link->mpJoint, nullptr);
    }
    // With a new joint count the slot is given up, unlike the swap with an equal count, where slot
    // 3 stays.
    EXPECT_EQ(unit.mPaletteSlot, -1);
    EXPECT_EQ(unit.mpJoint[0].mpConstraint, nullptr);
    // The constraints' own clean-up later finds nothing left to touch.
    for (FakeConstraint* link : {&head, &second, &alone})
        link->detach();
}

TEST(ModelUnitTest, TheUnitDetachesItsLinksWhenItGoes) {
    // Declared outside the inner scope so that it outlives the unit and can be inspected after the
    // unit's destructor has run.
    FakeConstraint link;
    {
        auto built = threeJoints().buildUnit();
        link.link(&built->unit.mpJoint[1]);
    }
    EXPECT_EQ(link.mDetached, 1);
    EXPECT_EQ(link.mpJoint, nullptr);
}

TEST(ModelUnitTest, BindOwnerSwitchesConstraintsOnOnlyForALivingModel) {
    // Created and alive count as living; none, kill and dying do not.
    const struct {
        u32 life;
        bool flagged;
    } cases[] = {{cUnit::kBeNone, false},
                 {cUnit::kBeCreated, true},
                 {cUnit::kBeAlive, true},
                 {cUnit::kBeKill, false},
                 {cUnit::kBeDying, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.life);
        auto built = threeJoints().buildUnit();
        uModel& unit = built->unit;
        unit.setBeFlag(c.life);
        FakeConstraint link;
        // The link is stored whatever the life state. Only the constraint flag and the path marks
        // depend on it, so a unit that is not living holds the pointer but does not evaluate
        // constraints.
        unit.mpJoint[1].bindOwner(&link);
        EXPECT_EQ(unit.mpJoint[1].mpConstraint, &link);
        EXPECT_EQ((unit.mMotionCalcFlag & uModel::kCalcConstraints) != 0, c.flagged);
        // The joint and its parent lie on the constraint path, the sibling does not.
        EXPECT_EQ((unit.mpJoint[1].mDepFlags & 1) != 0, c.flagged);
        EXPECT_EQ((unit.mpJoint[0].mDepFlags & 1) != 0, c.flagged);
        EXPECT_EQ(unit.mpJoint[2].mDepFlags & 1, 0);
        // The link is destroyed before the unit at the end of each pass. The unit's destructor
        // detaches whatever is still linked, so a pointer left here would lead it to a dead
        // object.
        unit.mpJoint[1].bindOwner(nullptr);
    }
}

TEST(ModelUnitTest, CalcNoIsThePlaceInTheEvaluationOrder) {
    // A joint without an owner has no order to look in and reports 255.
    uModel::Joint orphan;
    EXPECT_EQ(orphan.getCalcNo(), 255);
    JointTableBuilder b;
    // Joints 10 and 12 are both roots. Sorting by depth puts joint 12 ahead of joint 11, so place
    // and index differ, and an accessor that returned the plain index would fail.
    b.joint(10, 255).joint(11, 0).joint(12, 255);
    auto built = b.buildUnit();
    uModel& unit = built->unit;
    // Depths 0, 1, 0 sort to 0, 2, 1.
    EXPECT_EQ(unit.mpJoint[0].getCalcNo(), 0);
    EXPECT_EQ(unit.mpJoint[1].getCalcNo(), 2);
    EXPECT_EQ(unit.mpJoint[2].getCalcNo(), 1);
}

TEST(ModelUnitTest, ShiftOriginMovesEveryJointButTurnsNone) {
    auto built = threeJoints().buildUnit();
    uModel& unit = built->unit;
    // A value off the diagonal gives the joint a rotation part that a wrongly applied shift would
    // disturb.
    unit.mpJoint[1].mWmat.m[0][1] = 0.5f;
    Vector3 offset{0.0f, -100.0f, 0.0f, 0.0f}, origin{};
    std::vector<Matrix44> before;
    for (u32 i = 0; i < unit.mJointNum; ++i)
        before.push_back(unit.mpJoint[i].mWmat);
    unit.shiftOrigin(offset, origin);
    EXPECT_EQ(unit.mWmat.m[3][1], -100.0f);
    for (u32 i = 0; i < unit.mJointNum; ++i) {
        SCOPED_TRACE(i);
        Matrix44 want = before[i];
        want.m[3][1] -= 100.0f;
        for (u32 r = 0; r < 4; ++r)
            for (u32 c = 0; c < 4; ++c)
                EXPECT_EQ(unit.mpJoint[i].mWmat.m[r][c], want.m[r][c]);
    }
}

TEST(ModelUnitTest, PropertiesNameTheJointFieldsAndRequestTheOrder) {
    auto built = threeJoints().buildUnit();
    uModel& unit = built->unit;
    // Registration appends, and the walk from first() through mpNewer follows that order, so the
    // comparison below fixes the order of the properties as well as their names.
    DvPropertyList jointList;
    unit.mpJoint[1].registerProperties(&jointList);
    std::vector<std::string> names;
    for (DvProperty* p = jointList.first(); p != nullptr; p = p->mpNewer)
        names.emplace_back(p->mName);
    const std::vector<std::string> want = {"State",
                                           "mAttr",
                                           "mParent",
                                           "mSymmetry",
                                           "mType",
                                           "mNo",
                                           "mCalcNo",
                                           "mChildNum",
                                           "mLength",
                                           "mOffset",
                                           "mShaderAttributes",
                                           "Constraint",
                                           "mpConstraint",
                                           "Coord",
                                           "mQuat",
                                           "mScale",
                                           "mTrans",
                                           "mDepth"};
    EXPECT_EQ(names, want);
    DvProperty* parent = jointList.findByName("mParent");
    ASSERT_NE(parent, nullptr);
    EXPECT_EQ(parent->getU32(), 0u);
    // 0x102 is 258; the field is a byte, so 2 is kept.
    parent->setU32(0x102); // the low byte
    EXPECT_EQ(unit.mpJoint[1].mParent, 2);
    // Still 1 although the parent has just changed: writing mParent does not reorder anything.
    // With joint 2 as parent, a rebuilt order would put this joint at place 2.
    EXPECT_EQ(jointList.findByName("mCalcNo")->getU8(), 1);

    DvPropertyList list;
    unit.registerProperties(&list);
    DvProperty* debug = list.find(PropertyType::Group, "Debug");
    ASSERT_NE(debug, nullptr);
    // The entry registered just before the Debug group must be mUpdateNormal, which fixes where
    // the group starts.
    ASSERT_NE(debug->mpOlder, nullptr);
    EXPECT_STREQ(debug->mpOlder->mName, "mUpdateNormal");
    DvProperty* joints = list.findByName("mJoint");
    ASSERT_NE(joints, nullptr);
    EXPECT_EQ(joints->getCount(), 3u);
    // An array property hands out one element at a time, and mIndex chooses which.
    joints->mIndex = 2;
    EXPECT_EQ(joints->getObject(), &unit.mpJoint[2]);
    DvProperty* request = list.findByName("Update Joint Dependency");
    ASSERT_NE(request, nullptr);
    // Firing the event only raises a flag; the order itself is rebuilt at a later evaluation.
    request->fireEvent();
    EXPECT_EQ(unit.mRebuildJointOrder, 1);
}

TEST(ModelUnitTest, TheJointRecordsAreRegisteredClasses) {
    const struct {
        const char* name;
        DvDTI* record;
        bool creatable;
    } cases[] = {{"uModel::Joint", &uModel::Joint::sDTI, true},
                 {"uModel::JointDAGNode", &uModel::JointDAGNode::sDTI, true},
                 {"uModel::Constraint", &uModel::Constraint::sDTI, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DvDTI* found = DvDTI::findByName(c.name, &DvDTI::rootRecord);
        ASSERT_EQ(found, c.record);
        EXPECT_EQ(found->parent(), &DvObject::sDTI);
        // The constraint class gives null here, and the pointer simply holds nothing.
        std::unique_ptr<DvObject> made(found->newInstance());
        EXPECT_EQ(made != nullptr, c.creatable);
    }
}

using JointAttributeTextureTest = GpuObjectTest;

TEST_F(JointAttributeTextureTest, JointColoursBecomeTexelsOfTheCurrentBuffer) {
    auto built = threeJoints().buildUnit();
    uModel& unit = built->unit;
    unit.mpJoint[1].mShaderAttributes = 0xFF0080FFu; // red 255, green 128, blue 0, alpha 255
    unit.updateJointAttributeTexture();
    EXPECT_EQ(unit.mpJointAttrTexture[0], nullptr); // only while mShaderAttributes is set
    // Bit 29 of mRenderAttr switches the texture on. The update before this line ran without it
    // and made no texture.
    unit.mRenderAttr |= 1u << 29;
    unit.updateJointAttributeTexture();
    // There are two textures, and the low bit of the frame parity picks the current one.
    nDraw::Texture* texture = unit.mpJointAttrTexture[mRender->mFrameParity & 1];
    ASSERT_NE(texture, nullptr);
    nDraw::LockedRect locked;
    texture->lock(&locked, 0, 0, nullptr);
    ASSERT_NE(locked.pointer, nullptr);
    // A texel is four floats, so joint 1 starts at float 4.
    const f32* texel = static_cast<const f32*>(locked.pointer) + 4;
    EXPECT_FLOAT_EQ(texel[0], 1.0f);
    // Bytes become fractions of 255: green is 128 / 255 = 0.50196.
    EXPECT_NEAR(texel[1], 0.50196f, 1e-5f);
    EXPECT_FLOAT_EQ(texel[2], 0.0f);
    EXPECT_FLOAT_EQ(texel[3], 1.0f);
    texture->unlock(0);
    unit.mRenderAttr &= ~(1u << 29);
    // With the bit cleared, the update drops the current texture rather than leaving old colours
    // in it.
    unit.updateJointAttributeTexture();
    EXPECT_EQ(unit.mpJointAttrTexture[mRender->mFrameParity & 1], nullptr);
}

// Joint 20 at the root, 21 under it, 22 under 21.
JointTableBuilder modelAccessorsChain() {
    JointTableBuilder b;
    // Parents are record indices again, so the three joints have depths 0, 1 and 2.
    b.joint(20, 255).joint(21, 0).joint(22, 1);
    return b;
}

TEST(ModelAccessorsTest, JointParentAndNumberReadWidened) {
    auto built = modelAccessorsChain().buildUnit();
    uModel& unit = built->unit;
    ASSERT_EQ(unit.mJointNum, 3u);
    // The fields are bytes but the accessors return 32 bits, so a root's parent must read as 255
    // and not as a sign-extended -1.
    const struct { u32 joint, parent, no; } cases[] = {{0, 255, 20}, {1, 0, 21}, {2, 1, 22}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.joint);
        DvPropertyList list;
        unit.mpJoint[c.joint].registerProperties(&list);
        DvProperty* parent = list.findByName("mParent");
        DvProperty* no = list.findByName("mNo");
        ASSERT_NE(parent, nullptr);
        ASSERT_NE(no, nullptr);
        EXPECT_EQ(parent->getU32(), c.parent);
        EXPECT_EQ(no->getU32(), c.no);
        // u32 accessors, never serialised; the number also marked 0x10000.
        EXPECT_EQ(parent->propertyType(), PropertyType::U32);
        EXPECT_EQ(parent->attributes(), PropertyAttribute::Accessor | PropertyAttribute::Transient);
        EXPECT_EQ(no->propertyType(), PropertyType::U32);
        EXPECT_EQ(no->attributes(), PropertyAttribute::Accessor | PropertyAttribute::Transient |
                                        PropertyAttribute::Bookkeeping);
    }
}

TEST(ModelAccessorsTest, TheDependencyRequestRebuildsTheOrderOnceAtTheNextEvaluation) {
    auto built = modelAccessorsChain().buildUnit();
    uModel& unit = built->unit;
    DvPropertyList list;
    unit.registerProperties(&list);
    DvProperty* request = list.findByName("Update Joint Dependency");
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->propertyType(), PropertyType::Event);
    EXPECT_EQ(request->attributes(), PropertyAttribute::Tool0008 | PropertyAttribute::Transient);

    // A depth the rebuild would work out again marks whether it ran.
    constexpr u32 kMark = 77;
    // Evaluates once so that a request left over from the set-up is settled and the flag starts at
    // 0.
    unit.updateWorldMatrix();
    ASSERT_EQ(unit.mRebuildJointOrder, 0);
    unit.mpJoint[2].mDepth = kMark;
    request->fireEvent();
    // The request is a flag and not a counter, so firing twice still asks for a single rebuild.
    request->fireEvent();
    EXPECT_EQ(unit.mRebuildJointOrder, 1);
    EXPECT_EQ(unit.mpJoint[2].mDepth, kMark); // nothing before the evaluation
    unit.updateWorldMatrix();
    EXPECT_EQ(unit.mRebuildJointOrder, 0);
    // The rebuild has replaced 77 with the real depth, 2, and cleared the flag.
    EXPECT_EQ(unit.mpJoint[2].mDepth, 2u);
    // Marked again: if the second event had been queued, the next evaluation would overwrite the
    // 77.
    unit.mpJoint[2].mDepth = kMark;
    unit.updateWorldMatrix();
    EXPECT_EQ(unit.mpJoint[2].mDepth, kMark); // the second request was the same rebuild
}

TEST(ModelAccessorsTest, BlendNumIsAnAccessorLimitedToTheEightLayers) {
    uModel unit;
    DvPropertyList list;
    unit.registerProperties(&list);
    DvProperty* blendNum = list.findByName("mBlendNum");
    ASSERT_NE(blendNum, nullptr);
    EXPECT_EQ(blendNum->propertyType(), PropertyType::U32);
    EXPECT_EQ(blendNum->attributes(), PropertyAttribute::Accessor);
    // Values above 8 are cut to 8, neither wrapped nor refused. The largest u32 must also give 8;
    // a signed comparison would take it for -1 and let it through.
    const struct { u32 set, kept; } cases[] = {{0, 0}, {3, 3}, {8, 8}, {9, 8}, {16, 8}, {0xFFFFFFFFu, 8}};
    for (const auto& c : cases) {
        blendNum->setU32(c.set);
        EXPECT_EQ(unit.mBlendNum, c.kept) << c.set;
        EXPECT_EQ(blendNum->getU32(), c.kept) << c.set;
    }
}

} // namespace
