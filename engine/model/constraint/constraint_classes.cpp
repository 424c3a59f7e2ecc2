/*
 * Ties the names of the constraint resources, units and their nested node, group and child classes
 * to the functions that register them, and runs that registration once. The rows pair a
 * class-table name with an instance of registerBuiltClass for the class and its parent.
 * registerConstraintClasses hands these rows, the two table groups to walk and the spare records
 * to registerClassTableGroups in a single call. A static flag turns later calls away, so the
 * records are set up once in the life of the process.
 */
#include "engine/model/constraint/constraint_classes.h"

#include "engine/core/classes/class_table.h"
#include "engine/core/classes/class_table_registration.h"
#include "engine/model/chain/chain_constraint.h"
#include "engine/model/chain/chain_resource.h"
#include "engine/model/chain/coprocessor_job.h"
#include "engine/model/chain/joint_animator.h"
#include "engine/model/constraint/chain_collision_resource.h"
#include "engine/model/constraint/constraint_group.h"
#include "engine/model/constraint/constraint_resource.h"
#include "engine/model/constraint/constraint_skeleton.h"
#include "engine/model/constraint/constraint_unit.h"
#include "engine/model/constraint/eye_resource.h"
#include "engine/model/constraint/eyeball_look_at.h"
#include "engine/model/constraint/ik_constraint.h"
#include "engine/model/constraint/joint_offset_constraint.h"
#include "engine/model/constraint/look_at_constraint.h"
#include "engine/model/constraint/matrix_constraint.h"
#include "engine/model/constraint/multi_parent_constraint.h"
#include "engine/model/constraint/parent_constraint.h"
#include "engine/model/constraint/rotate_limit_constraint.h"
#include "engine/model/constraint/scale_normalize_constraint.h"
#include "engine/model/constraint/serialised_constraint_resources.h"
#include "engine/model/constraint/stream_constraint_resources.h"
#include "engine/model/constraint/tiny_chain_resource.h"
#include "engine/model/constraint/tiny_ik.h"
#include "engine/model/fbik/fbik_model.h"
#include "engine/model/fbik/fbik_setting_resource.h"
#include "engine/model/tinychain/tiny_chain.h"

#include <array>

namespace {

// The first template argument is the class and the second is the parent its record names, so a
// change of base class in a header has to be repeated here. The string is the full scoped name, as
// in uCnsGroup::cNode, and has to follow a rename of the type. The rows are not sorted parent
// first: rCnsLookAtEyeball stands well above rConstraint, its parent, and uCnsFBIKMatrix above
// uConstraint. Parents such as DvObject, cUnit, uModel and cResource have no row here at all.
constexpr BuiltClassRecord kBuiltClasses[] = {
    {"uFullbodyIKHuman2::Node", &registerBuiltClass<uFullbodyIKHuman2::Node, DvObject>},
    {"uFullbodyIKHuman2::uCnsFBIKMatrix",
     &registerBuiltClass<uFullbodyIKHuman2::uCnsFBIKMatrix, uConstraint>},
    {"uFullbodyIKHuman2::uCnsUpVectorCalc",
     &registerBuiltClass<uFullbodyIKHuman2::uCnsUpVectorCalc, uConstraint>},
    {"uFullbodyIKHuman2", &registerBuiltClass<uFullbodyIKHuman2, uModel>},
    {"uConstraint::cConstraint", &registerBuiltClass<uConstraint::cConstraint, uModel::Constraint>},
    {"uConstraint", &registerBuiltClass<uConstraint, cUnit>},
    {"rCnsLookAtEyeball", &registerBuiltClass<rCnsLookAtEyeball, rConstraint>},
    {"uCnsGroup::cNode", &registerBuiltClass<uCnsGroup::cNode, DvObject>},
    {"uCnsGroup::cGroup", &registerBuiltClass<uCnsGroup::cGroup, DvObject>},
    {"uCnsGroup::cCnsChild", &registerBuiltClass<uCnsGroup::cCnsChild, uConstraint>},
    {"uCnsGroup", &registerBuiltClass<uCnsGroup, uConstraint>},
    {"uCnsSkeleton::cCnsChild", &registerBuiltClass<uCnsSkeleton::cCnsChild, uConstraint>},
    {"uCnsSkeleton", &registerBuiltClass<uCnsSkeleton, uConstraint>},
    {"rCnsTinyChain", &registerBuiltClass<rCnsTinyChain, rConstraint>},
    {"rCnsParentN", &registerBuiltClass<rCnsParentN, rConstraint>},
    {"rCnsParent", &registerBuiltClass<rCnsParent, rConstraint>},
    {"rCnsLookAt", &registerBuiltClass<rCnsLookAt, rConstraint>},
    {"rCnsMatrix", &registerBuiltClass<rCnsMatrix, rConstraint>},
    {"rCnsScaleNormalize", &registerBuiltClass<rCnsScaleNormalize, rConstraint>},
    {"rCnsJointOffset", &registerBuiltClass<rCnsJointOffset, rConstraint>},
    {"rCnsRotateLimit", &registerBuiltClass<rCnsRotateLimit, rConstraint>},
    // Its record names the resource base, not the constraint resource base, as its parent.
    {"rCnsTinyIK", &registerBuiltClass<rCnsTinyIK, cResource>},
    {"rCnsIK::JointInfo", &registerBuiltClass<rCnsIK::JointInfo, DvObject>},
    {"rCnsIK", &registerBuiltClass<rCnsIK, rConstraint>},
    {"uJointAnimator", &registerBuiltClass<uJointAnimator, cUnit>},
    {"rConstraint", &registerBuiltClass<rConstraint, cResource>},
    {"rChainCollision", &registerBuiltClass<rChainCollision, cResource>},
    {"rCnsChain", &registerBuiltClass<rCnsChain, cResource>},
    {"rFBIKSetting", &registerBuiltClass<rFBIKSetting, cResource>},
    {"uCnsSkeleton::cNode", &registerBuiltClass<uCnsSkeleton::cNode, DvObject>},
    {"uCnsLookAtEyeball", &registerBuiltClass<uCnsLookAtEyeball, uConstraint>},
    {"uCnsTinyChain::cChainNode", &registerBuiltClass<uCnsTinyChain::cChainNode, uCnsGroup::cNode>},
    {"uCnsTinyChain::cChainGroup", &registerBuiltClass<uCnsTinyChain::cChainGroup, uCnsGroup::cGroup>},
    {"uCnsTinyChain", &registerBuiltClass<uCnsTinyChain, uCnsGroup>},
    {"uCnsChain", &registerBuiltClass<uCnsChain, uConstraint>},
    {"uCnsChain::cCnsChild", &registerBuiltClass<uCnsChain::cCnsChild, uConstraint>},
    {"uCnsParentN::cParentNode", &registerBuiltClass<uCnsParentN::cParentNode, uCnsSkeleton::cNode>},
    {"uCnsParentN", &registerBuiltClass<uCnsParentN, uCnsSkeleton>},
    {"uCnsParent", &registerBuiltClass<uCnsParent, uConstraint>},
    {"uCnsLookAt", &registerBuiltClass<uCnsLookAt, uConstraint>},
    {"uCnsMatrix", &registerBuiltClass<uCnsMatrix, uConstraint>},
    {"uCnsScaleNormalize", &registerBuiltClass<uCnsScaleNormalize, uConstraint>},
    {"uCnsJointOffset", &registerBuiltClass<uCnsJointOffset, uConstraint>},
    {"uCnsRotateLimit", &registerBuiltClass<uCnsRotateLimit, uConstraint>},
    {"uCnsTinyIK", &registerBuiltClass<uCnsTinyIK, uConstraint>},
    {"uCnsIK::uCnsJoint", &registerBuiltClass<uCnsIK::uCnsJoint, uConstraint>},
    {"uCnsIK::JointInfo", &registerBuiltClass<uCnsIK::JointInfo, DvObject>},
    {"uCnsIK", &registerBuiltClass<uCnsIK, uConstraint>},
    {"CoprocessorObject", &registerBuiltClass<CoprocessorObject, DvObject>},
};

// The two class-table groups this unit answers for. They are passed together with kBuiltClasses,
// so a class added to either group in the table also wants a row above; without one it takes one
// of the four slots of gBareRecords.
constexpr u32 kGroups[] = {kSubsystemIkConstraint, kSubsystemConstraintUnit};
// Every row of these groups has its class now; a row added without one is registered bare here.
std::array<DvDTI, 4> gBareRecords;

} // namespace

// The parents of several rows, uModel and uModel::Constraint among them, are not registered here,
// which is why the model classes come first in registerModelClasses.
void registerConstraintClasses() {
    static bool registered = false;
    // Without this test a second call would run the registration again over the same class records
    // and the same gBareRecords storage.
    if (registered)
        return;
    // Set before the work and not after it, so a call that came back in here during registration
    // would return at once instead of starting over.
    registered = true;
    // The three arrays have static storage, so records and rows stay valid after this call
    // returns.
    registerClassTableGroups(kGroups, kBuiltClasses, gBareRecords);
}
