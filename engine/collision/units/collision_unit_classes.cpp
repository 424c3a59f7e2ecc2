/*
 * Fills the class table with the collision units, their resources, parameters and helper objects,
 * and installs two sets of hooks on the way. Each registration ties a C++ type to its full scoped
 * name and to the type record of its parent, and a few add flags. Parents are passed by address,
 * which lets a class be listed ahead of its parent, as the uGeometry2Base family is. A static flag
 * makes every call after the first do nothing.
 */
#include "engine/collision/units/collision_unit_classes.h"

#include "engine/collision/dynamic_sbc.h"
#include "engine/collision/units/collider_params.h"
#include "engine/collision/units/collider_units.h"
#include "engine/collision/units/dynamic_sbc_owner.h"
#include "engine/collision/units/geometry3_unit.h"
#include "engine/collision/units/geometry_group_resources.h"
#include "engine/collision/units/geometry_resource.h"
#include "engine/collision/units/geometry_units.h"
#include "engine/collision/units/joint_geometry.h"
#include "engine/collision/units/motion_sequence_support.h"
#include "engine/collision/units/preview_model.h"
#include "engine/collision/units/scroll_collision_group_models.h"
#include "engine/collision/units/scroll_collision_models.h"
#include "engine/collision/units/scroll_collision_sbc.h"
#include "engine/collision/units/soft_body_sound_hooks.h"

void registerCollisionUnitClasses() {
    static bool registered = false;
    if (registered)
        return;
    // Set before the work rather than after it, so a call that comes back in here during
    // registration returns at once instead of registering twice.
    registered = true;
    // Registered with the units, whose library may read models, though the class table lists it
    // with the collision objects.
    registerClass<nCollision::cMotionSequenceSupport>("nCollision::cMotionSequenceSupport", &DvObject::sDTI);
    registerClass<nCollision::cGeometryJoint>("nCollision::cGeometryJoint", &nCollision::cGeometry::sDTI);
    registerClass<nCollision::cGeometryJointGroup>("nCollision::cGeometryJointGroup",
                                                   &nCollision::cCollisionNode::sDTI);
    // The model unit's record is registered by the model library; it keeps its children.
    registerClass<nCollision::uPreviewModel>("nCollision::uPreviewModel", &uModel::sDTI, DvDTI::kFlagHidden);
    registerClass<uDynamicSbc>("uDynamicSbc", &cUnit::sDTI);
    // Both installs sit behind the same flag as the records, so they too run once per process.
    installDynamicSbcOwnerAccess();
    installSoftBodySoundHooks();
    registerClass<cColliderNodeParam>("cColliderNodeParam", &nCollision::cAllocaterIntermediate::sDTI);
    registerClass<cColliderGeometryParam>("cColliderGeometryParam",
                                          &nCollision::cAllocaterIntermediate::sDTI);
    registerClass<uScrollCollisionSbc>("uScrollCollisionSbc", &uScrollCollision::sDTI);
    registerClass<uScrollCollisionGeometryGroupModel>("uScrollCollisionGeometryGroupModel",
                                                      &uScrollCollision::sDTI);
    registerClass<uScrollCollisionGeometryModel>("uScrollCollisionGeometryModel", &uScrollCollision::sDTI);
    // Listed directly under cUnit, so a walk up its parents never meets uGeometry2Base, unlike
    // uGeometry2.
    registerClass<uGeometry3>("uGeometry3", &cUnit::sDTI);
    registerClass<uGeometry2GroupCollider>("uGeometry2GroupCollider", &uGeometry2Base::sDTI);
    registerClass<uGeometry2Group>("uGeometry2Group", &uGeometry2Base::sDTI);
    registerClass<uGeometry2Collider::cContactInfo>("uGeometry2Collider::cContactInfo", &DvObject::sDTI);
    // Built as a unit, listed under DvObject: never handed to the unit system.
    registerClass<uGeometry2Collider::cNodeGeometryInfo>("uGeometry2Collider::cNodeGeometryInfo",
                                                         &DvObject::sDTI);
    // The parent chain runs uGeometry2Collider, uGeometry2Base, cUnit, matching the C++ bases; the
    // nested classes above are listed straight under DvObject.
    registerClass<uGeometry2Collider>("uGeometry2Collider", &uGeometry2Base::sDTI);
    registerClass<uGeometry2>("uGeometry2", &uGeometry2Base::sDTI);
    // The scope in the name matters: without it this class and its parent nCollision::cGeometry
    // would both be called cGeometry.
    registerClass<rGeometry2::cGeometry>("rGeometry2::cGeometry", &nCollision::cGeometry::sDTI);
    registerClass<rGeometry2::cGeometryArray>("rGeometry2::cGeometryArray",
                                              &nCollision::cCollisionNode::sDTI);
    registerClass<rGeometry2>("rGeometry2", &cResource::sDTI);
    registerClass<rGeometry3>("rGeometry3", &cResource::sDTI);
    registerClass<rGeometry2Group>("rGeometry2Group", &cResource::sDTI);
    // The parent named by four classes above; it alone of that family is flagged as not creatable.
    registerClass<uGeometry2Base>("uGeometry2Base", &cUnit::sDTI, DvDTI::kFlagNotCreatable);
}
