// This list follows the engine's fixed class registration order; keep each class at its place.
#include "engine/collision/collision_classes.h"

#include "engine/collision/collider.h"
#include "engine/collision/collision_node.h"
#include "engine/collision/collision_object_resource.h"
#include "engine/collision/collision_param.h"
#include "engine/collision/collision_system.h"
#include "engine/collision/dynamic_sbc_resource.h"
#include "engine/collision/geometry_entry.h"
#include "engine/collision/height_field.h"
#include "engine/collision/hit_records.h"
#include "engine/collision/sbc_skin_mesh.h"
#include "engine/collision/scene_query.h"
#include "engine/collision/scroll_object_table.h"
#include "engine/collision/scroll_units.h"
#include "engine/collision/static_bodies.h"
#include "engine/collision/static_mesh.h"
#include "engine/geometry/dynamic_bvh.h"

// Hands the type system one record per class: the type, its name as text and the address of its
// parent's sDTI. The name is a plain string beside the type, so a rename has to change both. The
// static flag makes a second call return before it registers anything.
void registerCollisionClasses() {
    static bool registered = false;
    if (registered)
        return;
    // Set before the first registration, so a call that came back here from one of the steps below
    // would return at once instead of starting the list again.
    registered = true;

    // A parent of DvObject::sDTI means that the class hangs directly from the root the other
    // chains here also lead to.
    registerClass<sCollision::cSystemInitializeParam>("sCollision::cSystemInitializeParam", &DvObject::sDTI);
    // The parent, nCollision::cScrCollisionMoveMatrix, is registered much further down. Only the
    // address of its sDTI is needed here, so a child may precede its parent in this list.
    registerClass<sCollision::cSbcMoveMatrix>("sCollision::cSbcMoveMatrix",
                                              &nCollision::cScrCollisionMoveMatrix::sDTI);
    // cSbcArrayBP names this class as its parent further down, so the body table is also a
    // cColArray and, through it, a DvArrayEx.
    registerClass<sCollision::cColArray>("sCollision::cColArray", &DvCollisionUtil::DvArrayEx::sDTI);
    registerClass<sCollision>("sCollision", &cSystem::sDTI);
    // The nested cHeightField goes in just before the class that encloses it. The same order
    // returns below for cDBVTMaster and cSbcArrayBP, Sbc::Parts and Sbc, and cPartsData and
    // rCollisionObj.
    registerClass<sCollision::cSbcHeightField::cHeightField>("sCollision::cSbcHeightField::cHeightField",
                                                             &DvObject::sDTI);
    registerClass<sCollision::cSbcHeightField>("sCollision::cSbcHeightField", &DvObject::sDTI);
    // One of four classes here with cResource as parent; the others are rCollision, rCollisionObj
    // and rDynamicSbc.
    registerClass<rCollisionHeightField>("rCollisionHeightField", &cResource::sDTI);
    registerClass<sCollision::ActiveNodeInfo>("sCollision::ActiveNodeInfo", &DvObject::sDTI);
    // The active record extends ActiveNodeInfo, while the passive one after it hangs from
    // DvObject. Code that asks for an ActiveNodeInfo therefore takes the first and not the second.
    registerClass<sCollision::ColliderActiveNodeInfo>("sCollision::ColliderActiveNodeInfo",
                                                      &sCollision::ActiveNodeInfo::sDTI);
    registerClass<sCollision::ColliderPassiveNodeInfo>("sCollision::ColliderPassiveNodeInfo",
                                                       &DvObject::sDTI);
    registerClass<sCollision::NodeList>("sCollision::NodeList", &DvObject::sDTI);
    // A DvArray by parentage, unlike NodeList before it and Collider after it, which are plain
    // DvObjects.
    registerClass<sCollision::Collider::cNodeListArray>("sCollision::Collider::cNodeListArray",
                                                        &DvArray::sDTI);
    registerClass<sCollision::Collider>("sCollision::Collider", &DvObject::sDTI);
    // The node and collider classes and the hit records come with their own parts of the system.
    registerClass<sCollision::SbcInfoBase>("sCollision::SbcInfoBase", &DvObject::sDTI);
    // SbcInfo is the shared parent of TriangleInfo and SbcLockInfo. Those two are siblings, so
    // neither can stand in for the other.
    registerClass<sCollision::SbcInfo>("sCollision::SbcInfo", &sCollision::SbcInfoBase::sDTI);
    registerClass<sCollision::TriangleInfo>("sCollision::TriangleInfo", &sCollision::SbcInfo::sDTI);
    registerClass<sCollision::SbcLockInfo>("sCollision::SbcLockInfo", &sCollision::SbcInfo::sDTI);
    registerClass<sCollision::ScrCollisionInfoBase>("sCollision::ScrCollisionInfoBase", &DvObject::sDTI);
    // Root of most query records. From here one chain runs ScrCollisionInfoFind,
    // ScrCollisionInfoCastConvex, ScrCollisionInfoAdjustPosition, each the parent of the next, so
    // an adjust-position record also counts as a cast and as a find.
    registerClass<sCollision::ScrCollisionInfo>("sCollision::ScrCollisionInfo",
                                                &sCollision::ScrCollisionInfoBase::sDTI);
    registerClass<sCollision::ScrCollisionInfoFind>("sCollision::ScrCollisionInfoFind",
                                                    &sCollision::ScrCollisionInfo::sDTI);
    registerClass<sCollision::ScrCollisionInfoCastConvex>("sCollision::ScrCollisionInfoCastConvex",
                                                          &sCollision::ScrCollisionInfoFind::sDTI);
    registerClass<sCollision::ScrCollisionInfoAdjustPosition>("sCollision::ScrCollisionInfoAdjustPosition",
                                                              &sCollision::ScrCollisionInfoCastConvex::sDTI);
    // This record, ScrCollisionInfoOriginal and ScrCollisionInfoPreTraverse branch off
    // ScrCollisionInfo itself and are not part of the find chain.
    registerClass<sCollision::ScrCollisionInfoGetAreaPoly>("sCollision::ScrCollisionInfoGetAreaPoly",
                                                           &sCollision::ScrCollisionInfo::sDTI);
    registerClass<sCollision::ScrCollisionInfoOriginal>("sCollision::ScrCollisionInfoOriginal",
                                                        &sCollision::ScrCollisionInfo::sDTI);
    registerClass<sCollision::ScrCollisionInfoPreTraverse>("sCollision::ScrCollisionInfoPreTraverse",
                                                           &sCollision::ScrCollisionInfo::sDTI);
    // Despite the similar name this is no ScrCollisionInfoFind: its parent is
    // ScrCollisionInfoBase, so a test for ScrCollisionInfo does not accept it.
    registerClass<sCollision::ScrCollisionInfoFind4>("sCollision::ScrCollisionInfoFind4",
                                                     &sCollision::ScrCollisionInfoBase::sDTI);
    registerClass<uScrollCollisionGeometry::cGeometryInfo>("uScrollCollisionGeometry::cGeometryInfo",
                                                           &DvObject::sDTI);
    // The parent uScrollCollision gets its own registration near the end of the list; as above,
    // only its address is used here.
    registerClass<uScrollCollisionGeometry>("uScrollCollisionGeometry", &uScrollCollision::sDTI);
    registerClass<sCollision::Param>("sCollision::Param", &DvObject::sDTI);
    // Runs in the middle of the list, once sCollision::Param itself has been registered, and
    // belongs to that position as much as the registrations do.
    initCollisionParams();
    // nCollision::cMotionSequenceSupport reads models: the collision units register it.
    registerClass<nCollision::cObjectBase>("nCollision::cObjectBase", &DvObject::sDTI);
    // The entry class a plain cCollisionNode starts with. cCollisionNode::setEditClass accepts a
    // class only if it derives from this one, so entry classes need it among their ancestors.
    registerClass<nCollision::cGeometry>("nCollision::cGeometry", &nCollision::cObjectBase::sDTI);
    // The entry class of cCollisionNodeObject, which creates its entries through this class's DTI
    // with newInstance. It must therefore stay creatable and keep cGeometry as its parent.
    registerClass<nCollision::cGeometryExpansion>("nCollision::cGeometryExpansion",
                                                  &nCollision::cGeometry::sDTI);
    // nCollision::cGeometryJoint and nCollision::cGeometryJointGroup follow models: the units register them.
    registerClass<nCollision::cCollisionNode>("nCollision::cCollisionNode", &nCollision::cObjectBase::sDTI);
    // The parents given for the node classes have to agree with their C++ bases: copyNode and the
    // copyFrom methods do a static_cast as soon as isKindOf has said yes.
    registerClass<nCollision::cCollisionNodeObject>("nCollision::cCollisionNodeObject",
                                                    &nCollision::cCollisionNode::sDTI);
    // A group holds nodes but is not one: its parent is DvObject, not nCollision::cObjectBase.
    registerClass<nCollision::cCollisionNodeGroup>("nCollision::cCollisionNodeGroup", &DvObject::sDTI);
    registerClass<sCollision::Node>("sCollision::Node", &nCollision::cCollisionNodeObject::sDTI);
    // This class and uScrollCollision carry kFlagNotCreatable; the other registrations in this
    // list pass no flag.
    registerClass<nCollision::cAllocaterIntermediate>("nCollision::cAllocaterIntermediate", &DvObject::sDTI,
                                                      DvDTI::kFlagNotCreatable);
    registerClass<nCollision::cScrCommonFilter>("nCollision::cScrCommonFilter", &DvObject::sDTI);
    registerClass<nCollision::cScrCollisionMoveMatrix>("nCollision::cScrCollisionMoveMatrix",
                                                       &DvObject::sDTI);
    registerClass<nCollisionUtil::cOwnerSystem>("nCollisionUtil::cOwnerSystem", &DvObject::sDTI);
    registerClass<sCollision::cSbcArrayBP::cDBVTMaster>("sCollision::cSbcArrayBP::cDBVTMaster",
                                                        &DvObject::sDTI);
    registerClass<sCollision::cSbcArrayBP>("sCollision::cSbcArrayBP", &sCollision::cColArray::sDTI);
    registerClass<sCollision::Sbc::Parts>("sCollision::Sbc::Parts", &DvObject::sDTI);
    registerClass<sCollision::Sbc>("sCollision::Sbc", &DvObject::sDTI);
    registerClass<sCollision::SbcObject::cRegisterInfo>("sCollision::SbcObject::cRegisterInfo",
                                                        &DvObject::sDTI);
    registerClass<sCollision::SbcObject>("sCollision::SbcObject", &DvObject::sDTI);
    registerClass<rCollision>("rCollision", &cResource::sDTI);
    registerClass<rCollisionObj::cPartsData>("rCollisionObj::cPartsData", &DvObject::sDTI);
    registerClass<rCollisionObj>("rCollisionObj", &cResource::sDTI);
    // This and the next four classes, up to cSbcRegistReserveInfo, are the records of the system's
    // request queues. The release queue has no class here because it stores a bare u32 index.
    registerClass<sCollision::cSbcMoveReserveInfoAll>("sCollision::cSbcMoveReserveInfoAll", &DvObject::sDTI);
    registerClass<sCollision::cSbcMoveReserveInfo>("sCollision::cSbcMoveReserveInfo", &DvObject::sDTI);
    registerClass<sCollision::cSbcMoveResetReserveInfoAll>("sCollision::cSbcMoveResetReserveInfoAll",
                                                           &DvObject::sDTI);
    registerClass<sCollision::cSbcMoveResetReserveInfo>("sCollision::cSbcMoveResetReserveInfo",
                                                        &DvObject::sDTI);
    registerClass<sCollision::cSbcRegistReserveInfo>("sCollision::cSbcRegistReserveInfo", &DvObject::sDTI);
    registerClass<sCollision::cSbcSkinMesh::cRegisterInfo>("sCollision::cSbcSkinMesh::cRegisterInfo",
                                                           &DvObject::sDTI);
    registerClass<sCollision::cSbcSkinMesh>("sCollision::cSbcSkinMesh", &DvObject::sDTI);
    registerClass<rDynamicSbc>("rDynamicSbc", &cResource::sDTI);
    // The unit base comes after the units, in its place of the engine's list.
    registerClass<uScrollCollision>("uScrollCollision", &cUnit::sDTI, DvDTI::kFlagNotCreatable);
    registerClass<nCollision::cScrGeometryParam>("nCollision::cScrGeometryParam", &DvObject::sDTI);
    registerClass<nCollision::cScrGeometryGroupParam>("nCollision::cScrGeometryGroupParam", &DvObject::sDTI);
}
