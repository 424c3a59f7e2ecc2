/*
 * Checks uCnsIK in two ways: by reading the state its setters leave behind, and by letting a
 * model's joint update run it on a leg of 10-unit bones. Joint records decide how long the chain
 * is and which joints the helpers bind to; a resource or the property list can fill the same
 * settings. Solved poses are judged by joint positions and bone lengths. Where a test's locals
 * would leave the unit alive after its model, the unit is detached first.
 */
#include "engine/model/constraint/ik_constraint.h"

#include "engine/app/resource/resource_manager.h"
#include "engine/core/reflection/property_list.h"
#include "engine/model/constraint/serialised_constraint_resources.h"
#include "engine/model/constraint/tests/ik_test_rig.h"
#include "tests/support/log_capture.h"
#include "tests/support/scoped_current_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace ik_unit_test {

using namespace ik_rig;

// The list is emptied and filled again from the object on each call, so a returned property is
// meant to be used before the next call with the same list.
DvProperty* findProperty(DvPropertyList& list, DvObject& object, const char* name) {
    list.clear();
    object.registerProperties(&list);
    return list.findByName(name);
}

TEST(IKUnitTest, AFreshUnitHasAThreeJointChainThatBindsOnceAModelIsSet) {
    uCnsIK unit;
    EXPECT_EQ(unit.mJointNum, 3);
    EXPECT_EQ(unit.mEffNo, 2);
    for (s32 i = 0; i < 3; ++i)
        EXPECT_EQ(unit.mJointInfo[i].mJntNo, i + 1);
    // The -1 in entry 3 ends the chain, which gives mJointNum 3. mEffNo is the index of the last
    // record in use, hence 2.
    EXPECT_EQ(unit.mJointInfo[3].mJntNo, -1);
    EXPECT_EQ(unit.mpParentJnt, nullptr) << "no model yet";
    for (s32 i = 0; i < 4; ++i) {
        EXPECT_EQ(unit.mJointInfo[i].mIndex, i);
        EXPECT_EQ(unit.mJointInfo[i].mpCnsIK, &unit);
        EXPECT_EQ(unit.mJointInfo[i].mCnsJoint.mpJointInfo, &unit.mJointInfo[i]);
    }

    auto model = chainModel({10, 10});
    unit.setModel(&model->unit);
    EXPECT_EQ(unit.mpParentJnt, &model->unit.mpJoint[0]) << "the unit itself sits on the root";
    EXPECT_EQ(unit.mJointInfo[0].mCnsJoint.mpParentJnt, nullptr) << "the root's helper is never linked";
    EXPECT_EQ(unit.mJointInfo[1].mCnsJoint.mpParentJnt, &model->unit.mpJoint[1]);
    EXPECT_EQ(unit.mJointInfo[2].mCnsJoint.mpParentJnt, &model->unit.mpJoint[2]);
    // The model is declared after the unit and so is destroyed before it. Detaching here clears
    // the joint pointers while the joints still exist.
    unit.detach();
    EXPECT_EQ(unit.mpParentJnt, nullptr);
    EXPECT_EQ(unit.mJointInfo[1].mCnsJoint.mpParentJnt, nullptr);
}

TEST(IKUnitTest, JointNumbersCountOnlyTheRecordsInUseFromTheRoot) {
    Leg leg({10, 10});
    DvPropertyList list;
    DvProperty* number = findProperty(list, leg.unit.mJointInfo[1], "mJntNo");
    ASSERT_NE(number, nullptr);
    // The property carries unsigned values, so -5 travels as 0xFFFFFFFB and has to be read as
    // signed again to count as negative. Entry 2 still names joint 3, yet the count stops at entry
    // 1 and leaves a chain of one.
    number->setU32(static_cast<u32>(-5));
    EXPECT_EQ(leg.unit.mJointInfo[1].mJntNo, -1) << "a negative number is stored as -1";
    EXPECT_EQ(leg.unit.mJointInfo[1].mCnsJoint.mpParentJnt, nullptr) << "and unbinds";
    EXPECT_EQ(leg.unit.mJointNum, 1);
    EXPECT_EQ(leg.unit.mEffNo, 0);

    // A one-joint chain is not solved: the leg keeps its animation.
    leg.unit.setEffectorPos(v3(5, -5, 0));
    // The target lies about 7.07 from the root, well within the 20 units of bone, so a chain of
    // three joints would have bent towards it. The straight pose therefore shows that the solve
    // was skipped, not that the target was too far.
    leg.evaluate();
    expectNear(leg.position(1), v3(0, -10, 0));
    expectNear(leg.position(2), v3(0, -20, 0));

    leg.unit.mJointInfo[1].setJointNo(2);
    leg.unit.mJointInfo[2].setJointNo(-1);
    leg.unit.mJointInfo[3].setJointNo(3);
    EXPECT_EQ(leg.unit.mJointNum, 2) << "entry 3 after a gap at entry 2 does not count";
    EXPECT_EQ(leg.unit.mEffNo, 1);
}

TEST(IKUnitTest, AResourceIsHeldOnceAndCopiedAgainWhenAssignedAgain) {
    LogCapture log; // the resource manager finds no resource folder here
    ScopedCurrentFolder keep(std::filesystem::current_path());
    sResource resources;
    auto model = chainModel({10, 10, 10, 10, 10});
    uCnsIK unit;
    unit.setModel(&model->unit);
    // A new resource starts with a count of 1, which belongs to the test. The unit's hold brings
    // it to 2, and the test's own share is given back by the release at the end.
    auto* held = new rCnsIK;
    rCnsIK& resource = *held;
    resource.mPri = 7;
    resource.mJointNum = 6;
    for (s32 i = 0; i < 6; ++i) {
        resource.mJoint[i].mJntNo = i + 1;
        // Each record gets a different limit, -10, -20 and so on, so a copy that mixed up the
        // entries would show.
        resource.mJoint[i].mRotMin = -10.0f * static_cast<f32>(i + 1);
        resource.mJoint[i].mScaleOffset = 2.0f;
    }
    resource.mHeelHeight = -3.0f;
    resource.mDir = 1;

    unit.setResource(&resource);
    EXPECT_EQ(resource.mRefCount, 2);
    EXPECT_EQ(unit.getResource(), &resource);
    EXPECT_EQ(unit.Pri, 7u);
    EXPECT_EQ(unit.mJointNum, 4) << "six joints in the resource fill entries 0 to 3 only";
    for (s32 i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(unit.mJointInfo[i].mJntNo, i + 1);
        EXPECT_FLOAT_EQ(unit.mJointInfo[i].mRotMin, -10.0f * static_cast<f32>(i + 1));
        EXPECT_FLOAT_EQ(unit.mJointInfo[i].mScaleOffset, 2.0f);
    }
    EXPECT_EQ(unit.mJointInfo[3].mCnsJoint.mpParentJnt, &model->unit.mpJoint[3]) << "bound as copied";
    EXPECT_EQ(unit.mHeelHeight, 0.0f) << "a heel height not above 0 becomes 0";
    EXPECT_EQ(unit.mDir, 1);

    // The held resource again: its settings are copied again, and it stays alive.
    unit.mDir = 5;
    // Both edits are overwritten by the second assignment, while the count stays at 2 because no
    // extra hold is kept. uCnsJointOffset behaves differently: given the resource it already
    // holds, it copies nothing.
    unit.mJointInfo[0].mRotMin = 0.0f;
    unit.setResource(&resource);
    EXPECT_EQ(resource.mRefCount, 2);
    EXPECT_EQ(unit.mDir, 1);
    EXPECT_FLOAT_EQ(unit.mJointInfo[0].mRotMin, -10.0f);

    rCnsTinyIK other;
    unit.setResource(&other);
    EXPECT_EQ(unit.getResource(), &resource) << "another class is ignored";
    EXPECT_EQ(other.mRefCount, 1);
    unit.setResource(nullptr);
    EXPECT_EQ(unit.getResource(), nullptr);
    EXPECT_EQ(resource.mRefCount, 1);
    unit.detach();
    cResource::release(held);
}

TEST(IKUnitTest, TargetJointsCountAsDependenciesOnlyWhenEnabledAndFound) {
    // Joints 1 to 3 take indices 0 to 2 and the second root, joint 9, takes index 3. Target fields
    // hold joint numbers, so 9 has to resolve to mpJoint[3].
    auto model = chainModel({10, 10});
    uCnsIK unit;
    unit.setModel(&model->unit);
    EXPECT_EQ(unit.getEffectorTargetModel(), &model->unit) << "setting the model sets both target models";
    EXPECT_EQ(unit.getDependJointNum(), 0u);
    unit.mEffectorTargetModelEnable = true;
    unit.mEffectorTargetJointNo = 9;
    EXPECT_EQ(unit.getDependJointNum(), 1u);
    EXPECT_EQ(unit.getDependJoint(0), &model->unit.mpJoint[3]);
    unit.mUpVectorTargetModelEnable = true;
    unit.mUpVectorTargetJointNo = 9;
    EXPECT_EQ(unit.getDependJointNum(), 2u) << "equal numbers still count twice";
    unit.mUpVectorTargetJointNo = 0x102; // low 8 bits: joint 2
    EXPECT_EQ(unit.getDependJoint(1), &model->unit.mpJoint[1]);
    // No joint has the number 77, so the effector target drops out although it is still enabled.
    // The remaining dependencies close up: index 0 now gives the up-vector target, which was at
    // index 1.
    unit.mEffectorTargetJointNo = 77;
    EXPECT_EQ(unit.getDependJointNum(), 1u);
    EXPECT_EQ(unit.getDependJoint(0), &model->unit.mpJoint[1]) << "falls to the up-vector target";
    unit.detach();
}

TEST(IKUnitTest, StatusIsReadOnlyAndEffectorRotationCarriesTheEffectorPosition) {
    uCnsIK unit;
    unit.mIKStatus = 5;
    DvPropertyList list;
    DvProperty* status = findProperty(list, unit, "IK Status");
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->getU32(), 5u);
    status->setU32(0);
    EXPECT_EQ(unit.mIKStatus, 5u);

    // Setting a position also switches on mManipulateEffectorPos, and setting the target model,
    // even to null, switches it off again. The order of these calls therefore decides which source
    // the unit is left with.
    unit.setEffectorPos(v3(1, 2, 3));
    EXPECT_TRUE(unit.mManipulateEffectorPos);
    const Matrix44 rot = unit.getEffectorRot();
    expectNear(rowOf(rot, 3), v3(1, 2, 3));
    EXPECT_EQ(rot.m[3][3], 1.0f);
    unit.setEffectorTargetModel(nullptr);
    EXPECT_FALSE(unit.mManipulateEffectorPos);
}

// Made by name, given its resource and model through properties, applied by the model's own joint
// evaluation once: the foot ends on the target and both bones keep their lengths.
TEST(IKUnitTest, MadeByTheRegistryTheUnitBendsAModelsLegThroughItsJointUpdate) {
    DvDTI* record = DvDTI::findByName("uCnsIK", &DvDTI::rootRecord);
    ASSERT_EQ(record, &uCnsIK::sDTI);
    EXPECT_EQ(record->parent(), &uConstraint::sDTI);
    ASSERT_NE(DvDTI::findByName("uCnsIK::JointInfo", &DvDTI::rootRecord), nullptr);
    ASSERT_NE(DvDTI::findByName("uCnsIK::uCnsJoint", &DvDTI::rootRecord), nullptr);
    std::unique_ptr<DvObject> made(record->newInstance());
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(made.get()) % 16, 0u);
    auto& unit = static_cast<uCnsIK&>(*made);

    auto model = chainModel({10, 10});
    rCnsIK resource;
    resource.mJointNum = 3;
    for (s32 i = 0; i < 3; ++i)
        resource.mJoint[i].mJntNo = i + 1;
    DvPropertyList list;
    // The accessor is handed the address of a pointer, so the test needs a variable of type
    // cResource* to point at; the address of the resource itself would not do.
    cResource* given = &resource;
    findProperty(list, unit, "mpCnsIKRes")->accessorSet(&given);
    findProperty(list, unit, "mpModel")->setObject(&model->unit);
    findProperty(list, unit, "Manipulate EffectorPos")->setU8(1);
    // The target is sqrt(144 + 64), about 14.42, from the root. That is less than the 20 units of
    // both bones, so the knee must bend and the out-of-reach bit must stay clear.
    findProperty(list, unit, "mEffectorPos")->setVector3(v3(12, -8, 0));
    EXPECT_EQ(unit.mpParentJnt, &model->unit.mpJoint[0]);

    model->unit.updateWorldMatrix();
    const Vector3 root = positionOf(model->unit.mpJoint[0]);
    const Vector3 knee = positionOf(model->unit.mpJoint[1]);
    const Vector3 foot = positionOf(model->unit.mpJoint[2]);
    expectNear(foot, v3(12, -8, 0), 1e-3f);
    EXPECT_NEAR(distance(knee, root), 10.0f, 1e-3f);
    EXPECT_NEAR(distance(foot, knee), 10.0f, 1e-3f);
    EXPECT_EQ(unit.mIKStatus & uCnsIK::kStatusOutOfReach, 0u);
    // The object behind `made` outlives both the model and the resource, which are declared later.
    // It has to let go of the joints and drop its hold on the stack resource before they are
    // destroyed.
    unit.detach();
    unit.setResource(nullptr);
}

} // namespace ik_unit_test
