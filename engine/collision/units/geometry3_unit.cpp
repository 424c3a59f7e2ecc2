/*
 * Keeps a private copy of one group of an rGeometry3 resource and brings it up to date each frame.
 * A change of resource, or of the selector in use, ends in restoreGeometry, which copies the
 * selected group over mGeometryGroup. move then updates that copy and passes its shapes on to the
 * collider node when there is one. The property accessors at the top send edits through the same
 * setters, so a property write gets the same checks and the same copy as a direct call.
 */
#include "engine/collision/units/geometry3_unit.h"

#include "engine/app/resource/resource.h"
#include "engine/collision/units/geometry_group_resources.h"
#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"
#include "engine/model/model_unit.h"

DV_DEFINE_CLASS(uGeometry3)

namespace {

using PT = PropertyType;
using nCollision::cCollisionNodeObject;
using nCollision::cGeometryJointGroup;
constexpr u32 kAccessorFlag = PropertyAttribute::Accessor;

// Compares exactly and on all four components, so even a tiny value in w makes the origin count as
// set; -0.0f still counts as zero.
bool isZeroOrigin(const Vector3& v) {
    return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f && v.w == 0.0f;
}

DvObject* readAttachModel(uGeometry3* u) {
    return u->getAttachModel();
}
// An object of any other class is treated as null, so writing one detaches the current model.
void writeAttachModel(uGeometry3* u, DvObject* model) {
    u->setAttachModel(model != nullptr && model->isKindOf(&uModel::sDTI) ? static_cast<uModel*>(model)
                                                                         : nullptr);
}
// The getter has to return a reference to a cResource pointer, but the field is an rGeometry3
// pointer. The converted value is parked in a thread-local so that the reference outlives the
// call; the next call on the same thread overwrites it, so read it at once.
cResource* const& readGroupsResource(uGeometry3* u) {
    thread_local cResource* held;
    held = u->mpRGeometry;
    return held;
}
void writeGroupsResource(uGeometry3* u, cResource* const& r) {
    u->setResource(r != nullptr && r->isKindOf(&rGeometry3::sDTI) ? static_cast<rGeometry3*>(r) : nullptr);
}
// Signed storage and the unsigned property convert without loss: the initial -1 reads as
// 0xFFFFFFFF, and writing that back gives -1 again.
u32 readGroupId(uGeometry3* u) {
    return static_cast<u32>(u->mUseGroupID);
}
void writeGroupId(uGeometry3* u, u32 id) {
    u->setUseGroupID(static_cast<s32>(id));
}
u32 readGroupIndex(uGeometry3* u) {
    return static_cast<u32>(u->mUseGroupIndex);
}
void writeGroupIndex(uGeometry3* u, u32 index) {
    u->setUseGroupIndex(static_cast<s32>(index));
}
void fireRestore(uGeometry3* u) {
    u->restoreGeometry();
}

} // namespace

uGeometry3::uGeometry3() {
    mGeometryGroup.setEditClass(&nCollision::cGeometryJoint::sDTI);
}

// The release balances the addRef taken in setResource. The node is deleted here because
// setColliderNode hands over its ownership.
uGeometry3::~uGeometry3() {
    if (mpRGeometry != nullptr)
        cResource::release(mpRGeometry);
    mpRGeometry = nullptr;
    delete mpColliderNode;
    mpColliderNode = nullptr;
}

void uGeometry3::registerProperties(DvPropertyList* list) {
    cUnit::registerProperties(list);
    list->append(DvProperty(this, PT::Class, "AttachModel", propertyGetter<PT::Class, &readAttachModel>(),
                            propertySetter<PT::Class, &writeAttachModel>(),
                            kAccessorFlag | nCollision::kNotSerialised));
    // Listed ahead of the group id and index, whose setters refuse every value while there is no
    // resource; applying the properties in list order depends on this.
    list->append(DvProperty(this, "mpRGeometry", "resource",
                            propertyGetter<PT::Custom, &readGroupsResource>(),
                            propertySetter<PT::Custom, &writeGroupsResource>(), kAccessorFlag));
    list->append(DvProperty(this, "mGeometryGroup", PT::Class, 0, &mGeometryGroup));
    // Bound to the raw field, so a write here does not pass through setColliderNode and may store
    // an object of another class.
    list->append(DvProperty(this, "mpColliderNode", PT::ClassRef, 0, &mpColliderNode));
    // Flipping this flag copies nothing by itself. The group changes at the next restoreGeometry,
    // for instance through the RestoreGeometry event below.
    list->append(DvProperty(this, "mFlgUseGroupID", PT::Bool, 0, &mFlgUseGroupID));
    list->append(DvProperty(this, "mUserPtrUseMode", PT::U32, 0, &mUserPtrUseMode));
    list->append(DvProperty(this, PT::U32, "mUseGroupID", propertyGetter<PT::U32, &readGroupId>(),
                            propertySetter<PT::U32, &writeGroupId>(), kAccessorFlag));
    list->append(DvProperty(this, PT::U32, "mUseGroupIndex", propertyGetter<PT::U32, &readGroupIndex>(),
                            propertySetter<PT::U32, &writeGroupIndex>(), kAccessorFlag));
    list->append(DvProperty::makeEvent(this, "RestoreGeometry", PT::Event, propertyEvent<&fireRestore>(),
                                       nCollision::kNotSerialised | PropertyAttribute::Tool0008));
}

cGeometryJointGroup* uGeometry3::getSelectedGroup() const {
    if (mpRGeometry == nullptr)
        return nullptr;
    // An unset selector of -1 becomes 0xFFFFFFFF, which lies past the end of the ID table and of
    // the array, so the result is null until a real group is chosen.
    return mFlgUseGroupID ? mpRGeometry->getGroupById(static_cast<u32>(mUseGroupID))
                          : mpRGeometry->getGroup(static_cast<u32>(mUseGroupIndex));
}

void uGeometry3::setResource(rGeometry3* resource) {
    // Also a lifetime guard: releasing and then re-adding the same resource could drop its last
    // reference in between.
    if (resource == mpRGeometry)
        return;
    if (mpRGeometry != nullptr)
        cResource::release(mpRGeometry);
    mpRGeometry = resource;
    if (resource != nullptr)
        cResource::addRef(resource);
    // With a null resource, or a selector that names no group in the new one, this returns early
    // and the unit keeps its previous copy.
    restoreGeometry();
}

void uGeometry3::setUseGroupID(s32 id) {
    if (id == mUseGroupID)
        return;
    if (mpRGeometry == nullptr || mpRGeometry->getGroupById(static_cast<u32>(id)) == nullptr)
        return;
    mUseGroupID = id;
    // The id is stored in either mode, but the copy is made again only when groups are picked by
    // id; setUseGroupIndex mirrors this for the other mode.
    if (mFlgUseGroupID)
        restoreGeometry();
}

void uGeometry3::setUseGroupIndex(s32 index) {
    if (index == mUseGroupIndex)
        return;
    if (mpRGeometry == nullptr || mpRGeometry->getGroup(static_cast<u32>(index)) == nullptr)
        return;
    mUseGroupIndex = index;
    if (!mFlgUseGroupID)
        restoreGeometry();
}

void uGeometry3::restoreGeometry() {
    cGeometryJointGroup* selected = getSelectedGroup();
    if (selected == nullptr)
        return;
    // The model is read before the copy and set again after it, so the unit goes on following the
    // same model whatever copyGroup does to that link.
    uModel* model = mGeometryGroup.getModel();
    mGeometryGroup.copyGroup(*selected, true, true, true);
    mGeometryGroup.setModel(model);
}

void uGeometry3::setColliderNode(cCollisionNodeObject* node) {
    // Without this test, passing the current node again would delete it and then keep the dangling
    // pointer.
    if (node == mpColliderNode)
        return;
    delete mpColliderNode;
    mpColliderNode = node;
}

void uGeometry3::move() {
    mGeometryGroup.update();
    // A stream may have put another class into the field.
    DvObject* node = mpColliderNode;
    if (node != nullptr && node->isKindOf(&cCollisionNodeObject::sDTI))
        syncColliderNode(mpColliderNode);
}

// Reads the group's attached shapes as they stand, so call it after mGeometryGroup.update(), as
// move does.
void uGeometry3::syncColliderNode(cCollisionNodeObject* node) {
    if (node == nullptr)
        return;
    const u32 n = mGeometryGroup.getEntryCount();
    // Surplus entries go from the back, so the remaining indices keep matching the group's. With 5
    // entries in the node and 3 in the group, indices 4 and 3 are removed. The break stops the
    // loop if a removal leaves the count unchanged, which would otherwise repeat for ever.
    while (node->getEntryCount() > n) {
        const u32 before = node->getEntryCount();
        node->removeGeometryAt(before - 1, true);
        if (node->getEntryCount() >= before)
            break;
    }
    for (u32 i = 0; i < n; ++i) {
        nCollision::cGeometryJoint* entry = mGeometryGroup.jointAt(i);
        if (entry == nullptr || entry->mpAttachGeometry == nullptr)
            continue;
        if (node->setGeometryAt(entry->mpAttachGeometry, i, false) == -1)
            continue;
        nCollision::cGeometry* target = node->getEntryAt(i);
        // User objects are set only on cGeometryExpansion entries, so the class is tested before
        // the cast.
        if (target == nullptr || !target->isKindOf(&nCollision::cGeometryExpansion::sDTI))
            continue;
        auto* expansion = static_cast<nCollision::cGeometryExpansion*>(target);
        if (mUserPtrUseMode == kUserPtrGroup)
            expansion->setUserObject(entry);
        else if (mUserPtrUseMode == kUserPtrFreeObject)
            expansion->setUserObject(mGeometryGroup.getFreeObjectAt(i));
    }
    // The node as a whole follows the same mode as its entries: the group itself, or the group's
    // free object. In any other mode the user data already there is left alone.
    if (mUserPtrUseMode == kUserPtrGroup)
        node->setUserDataObject(&mGeometryGroup);
    else if (mUserPtrUseMode == kUserPtrFreeObject)
        node->setUserDataObject(mGeometryGroup.mpFreeObject);
}

// `offset` is the shift every position takes; `origin` is the new absolute origin of an absolute
// shift, or all zero for a relative one. A relative shift moves the shapes by the offset; an
// absolute one puts them where the resource's group has them plus the new origin. A group that
// follows a model is moved by it.
void uGeometry3::shiftOrigin(Vector3& offset, Vector3& origin) {
    if (mGeometryGroup.getModel() != nullptr)
        return;
    const cGeometryJointGroup* source = !isZeroOrigin(origin) ? getSelectedGroup() : nullptr;
    for (u32 i = 0; i < mGeometryGroup.getEntryCount(); ++i) {
        DvGeometry* shape = mGeometryGroup.getGeometryAt(i);
        if (shape == nullptr)
            continue;
        // Restarting from the resource keeps repeated absolute shifts from adding up. A shape at x
        // = 100 in the resource with a new origin of -1000 lands at -900 wherever it was before,
        // while a relative offset of -50 takes a shape at 100 to 50.
        DvGeometry* original =
            source != nullptr && i < source->getEntryCount() ? source->getGeometryAt(i) : nullptr;
        // Copying needs a source entry of the same shape type. When the entry is absent or its
        // type differs, the shape keeps its data and is moved by the offset instead.
        const bool fromSource = original != nullptr && original->mType == shape->mType;
        if (fromSource)
            shape->copyFrom(original);
        if (auto* convex = dynamic_cast<DvGeomConvex*>(shape))
            convex->translate(fromSource ? &origin : &offset);
    }
}
