/*
 * Puts a geometry unit's shapes into the collision system and gathers the contacts found. A
 * collider unit mirrors the attached unit's shapes and add-ons in one collision node; on a move it
 * checks that the unit still lives and matches the node, then registers the node as active,
 * passive or both. During a pass the set-up empties that pass's arrays, contacts are stored by
 * list index and work slot, and the owner's callback runs after the set-up and at the pass end.
 * The group collider keeps one collider unit per group member and passes moves and draws on to
 * them.
 */
#include "engine/collision/units/collider_units.h"

#include "engine/collision/collision_serial_id.h"
#include "engine/collision/collision_system.h"
#include "engine/collision/live_handle.h"
#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"
#include "engine/geometry/collision_work_slot.h"

DV_DEFINE_CLASS(uGeometry2Collider)
DV_DEFINE_CLASS(uGeometry2Collider::cContactInfo)
DV_DEFINE_CLASS(uGeometry2Collider::cNodeGeometryInfo)
DV_DEFINE_CLASS(uGeometry2GroupCollider)

// Named: the unity build joins this file with its neighbours.
namespace collider_units {

using PT = PropertyType;
using nCollision::kGroupAttributes;
using nCollision::kNotSerialised;
constexpr u32 kReference = PropertyAttribute::ReferenceOnly;
constexpr u32 kAccessor = PropertyAttribute::Accessor;

void addStructural(DvPropertyList* list, DvObject* owner, PT type, const char* name, u32 attributes) {
    list->append(DvProperty::makeStructural(owner, type, name, attributes));
}

// A unit in any other state counts as gone, both as an owner and as an attached unit.
bool isLiving(const cUnit* unit) {
    const u32 state = unit->getBeFlag();
    return state == cUnit::kBeCreated || state == cUnit::kBeAlive;
}

// Null while there is no collision system, so callers test the result before use.
sCollision::Collider* liveCollider() {
    sCollision* system = sCollision::spInstance;
    return system != nullptr ? system->collider() : nullptr;
}

// The node calls its set-up with its owner, this unit.
void runNodeSetup(DvObject* owner) {
    // The cast holds because attachGeometry makes this unit the node's owner when it installs the
    // function.
    static_cast<uGeometry2Collider*>(owner)->onNodeSetup();
}

void runColliderCallback(DvObject* user, u32 kind, nCollision::cCollisionNode* node,
                         nCollision::cCollisionNode* other, GeomContact* contact, u32, u32, u32 i, u32 j,
                         u32) {
    // `user` is the unit that registerToCollider handed over with its active registration. Of the
    // numbers, the two geometry indices i and j are passed on.
    static_cast<uGeometry2Collider*>(user)->onColliderCallback(kind, node, other, contact, i, j);
}

DvObject* readAttach(uGeometry2Collider* u) {
    return u->getAttachGeometry();
}
// An object of another class is written as null, which detaches the unit instead of keeping the
// former one.
void writeAttach(uGeometry2Collider* u, DvObject* object) {
    u->setAttachGeometry(object != nullptr && object->isKindOf(&uGeometry2::sDTI)
                             ? static_cast<uGeometry2*>(object)
                             : nullptr);
}
DvObject* readGroupUnit(uGeometry2GroupCollider* u) {
    return u->getGeometryGroupUnit();
}
void writeGroupUnit(uGeometry2GroupCollider* u, DvObject* object) {
    u->setGeometryGroupUnit(object != nullptr && object->isKindOf(&uGeometry2Group::sDTI)
                                ? static_cast<uGeometry2Group*>(object)
                                : nullptr);
}

// Accepts derived classes too; null or an object of another kind gives null.
template <class T> T* asKind(DvObject* object) {
    return object != nullptr && object->isKindOf(&T::sDTI) ? static_cast<T*>(object) : nullptr;
}

} // namespace collider_units

namespace cu = collider_units;
using nCollision::kGroupAttributes;
using nCollision::kNotSerialised;

// ---- uGeometry2Collider::cContactInfo, cNodeGeometryInfo ----

void uGeometry2Collider::cContactInfo::registerProperties(DvPropertyList* list) {
    list->append(
        DvProperty(this, "mpHitActiveNode", PropertyType::ClassRef, cu::kReference, &mpHitActiveNode));
    list->append(
        DvProperty(this, "mpHitPassiveNode", PropertyType::ClassRef, cu::kReference, &mpHitPassiveNode));
    list->append(DvProperty(this, "mHitActiveNodeGeometryIndex", PropertyType::U32, cu::kReference,
                            &mHitActiveNodeGeometryIndex));
    list->append(DvProperty(this, "mHitPassiveNodeGeometryIndex", PropertyType::U32, cu::kReference,
                            &mHitPassiveNodeGeometryIndex));
    // The labels are padded to one column of 13 characters.
    cu::addStructural(list, this, PropertyType::Group, "ContactInfo", kGroupAttributes);
    list->append(DvProperty(this, "pos(X)       ", PropertyType::F32, kNotSerialised, &mContactInfo.pos.x));
    list->append(DvProperty(this, "pos(Y)       ", PropertyType::F32, kNotSerialised, &mContactInfo.pos.y));
    list->append(DvProperty(this, "pos(Z)       ", PropertyType::F32, kNotSerialised, &mContactInfo.pos.z));
    list->append(
        DvProperty(this, "normal(X)    ", PropertyType::F32, kNotSerialised, &mContactInfo.normal.x));
    list->append(
        DvProperty(this, "normal(Y)    ", PropertyType::F32, kNotSerialised, &mContactInfo.normal.y));
    list->append(
        DvProperty(this, "normal(Z)    ", PropertyType::F32, kNotSerialised, &mContactInfo.normal.z));
    list->append(
        DvProperty(this, "distance     ", PropertyType::F32, kNotSerialised, &mContactInfo.distance));
    list->append(DvProperty(this, "toi          ", PropertyType::F32, kNotSerialised, &mContactInfo.toi));
    list->append(DvProperty(this, "bFind        ", PropertyType::Bool, kNotSerialised, &mContactInfo.bFind));
    cu::addStructural(list, this, PropertyType::GroupEnd, "", kNotSerialised);
}

void uGeometry2Collider::cNodeGeometryInfo::registerProperties(DvPropertyList* list) {
    list->append(
        DvProperty(this, "mpRegistGeometry", PropertyType::ClassRef, cu::kReference, &mpRegistGeometry));
    list->append(DvProperty(this, "mpRegistGeometryParam", PropertyType::ClassRef, cu::kReference,
                            &mpRegistGeometryParam));
}

// ---- uGeometry2Collider ----

uGeometry2Collider::uGeometry2Collider()
    : mColliderNode(nullptr, 0xFFFFFFFFu, 0xFFFFFFFFu, nullptr), mSerialId(nextCollisionSerialId()) {
    // The outer array owns the entries made by newPassEntry; each entry owns its slot arrays and
    // they own the contact records.
    mHitNodeArrayArray.setAutoDelete(true);
}

// The contact store deletes its entries, slot arrays and contacts; the node its entries and the
// infos they own. The attached unit, the owner and the node parameter are not touched.
uGeometry2Collider::~uGeometry2Collider() {
    mHitNodeArrayArray.clear(true);
}

// Attaches even when the unit is the one already held, so calling it again reads shapes and
// add-ons afresh.
void uGeometry2Collider::setAttachGeometry(uGeometry2* unit) {
    mpAttachGeometry = unit;
    attachGeometry();
}

// Returns the node to its state without a unit: no shapes, its own serial id as the group and all
// attribute bits set. It leaves mpAttachGeometry alone, so callers see to that pointer themselves.
void uGeometry2Collider::detach() {
    mColliderNode.clearGeometry();
    mpRegistNodeParam = nullptr;
    mColliderNode.mGroup = mSerialId;
    mColliderNode.mAttribute = 0xFFFFFFFFu;
    mColliderNode.setUserDataObject(nullptr);
    // Id 0 is the mark for nothing attached, on which followAttached returns at once.
    mAttachId = 0;
    mAttachGeneration = 0;
}

// Brings the node in line with the unit in place, entry by entry, so it serves both a first attach
// and a later refresh. Entry i of the node stands for shape i of the unit; isNodeCurrent relies on
// that order.
void uGeometry2Collider::attachGeometry() {
    uGeometry2* unit = mpAttachGeometry;
    if (unit == nullptr) {
        // Nothing the node took from a former unit may outlive it.
        detach();
        return;
    }
    // Kept apart from the pointer, so followAttached can look the unit up without reading through
    // an address that may be dead.
    mAttachId = unit->mHandle.id();
    mAttachGeneration = unit->mHandle.generation();

    // A node without a parameter, or with an add-on of another class, has no use of its own:
    // the force flags and the defaults decide, and the group is this unit's.
    cColliderNodeParam* param = cu::asKind<cColliderNodeParam>(unit->getNodeAddon());
    const u32 group = param != nullptr ? param->mGroup : 0xFFFFFFFFu;
    mColliderNode.setUserDataObject(this);
    // A parameter group of 5 gives 5; a group of 0xFFFFFFFF, or no parameter, gives this unit's
    // serial id.
    mColliderNode.mGroup = group != 0xFFFFFFFFu ? group : mSerialId;
    mColliderNode.mAttribute = param != nullptr ? param->mAttribute : 0xFFFFFFFFu;
    mpRegistNodeParam = param;

    // The passive side of a contact is not reported to this unit.
    mColliderNode.setOwner(this, nullptr);
    mColliderNode.mpSetup = &cu::runNodeSetup;

    const u32 count = unit->getGeometryCount();
    for (u32 i = 0; i < count; ++i) {
        DvGeometry* shape = unit->getWorldShape(i);
        cColliderGeometryParam* entryParam = cu::asKind<cColliderGeometryParam>(unit->getEntryAddon(i));
        if (entryParam == nullptr) {
            // An entry without a usable add-on gets all attribute bits and no info object.
            mColliderNode.setGeometryInfoAt(shape, i, 0xFFFFFFFFu, i, nullptr, false, false);
            continue;
        }
        if (i < mColliderNode.getEntryCount()) {
            DvObject* held = mColliderNode.getGeometryUserObject(i);
            // Reuses the info the entry already holds, so repeated attaches do not allocate one
            // each time. The class must match exactly here, not merely be derived.
            auto* info = held != nullptr && held->getDTI() == &cNodeGeometryInfo::sDTI
                             ? static_cast<cNodeGeometryInfo*>(held)
                             : new cNodeGeometryInfo;
            if (info == nullptr)
                continue;
            info->mpRegistGeometryParam = entryParam;
            // The entry deletes an info it held that is not this one.
            mColliderNode.setGeometryInfoAt(shape, i, entryParam->mAttribute, i, info, false, true);
            info->mpRegistGeometry = mColliderNode.getEntryAt(i);
        } else {
            auto* info = new cNodeGeometryInfo;
            if (info == nullptr)
                continue;
            info->mpRegistGeometryParam = entryParam;
            const s32 at = mColliderNode.setGeometryInfo(shape, entryParam->mAttribute, i, info, false, true);
            // A negative index means the node did not take the entry, so the info is still owned
            // here and must be deleted.
            if (at < 0) {
                delete info;
                continue;
            }
            // The entry exists only once the node has accepted the shape, so the link back to it
            // is filled in last.
            info->mpRegistGeometry = mColliderNode.getEntryAt(static_cast<u32>(at));
        }
    }
    // Entries past the unit's count would borrow shapes of a unit attached before.
    while (mColliderNode.getEntryCount() > count)
        mColliderNode.removeGeometryAt(mColliderNode.getEntryCount() - 1, true);
}

// Runs on a move before registration. It ends in one of three ways: nothing to do, a detach
// because the unit is gone, or a fresh attach because the unit changed.
void uGeometry2Collider::followAttached() {
    if (mAttachId == 0)
        return;
    u32 generation = 0;
    DvObject* live = nCollisionUtil::cLiveHandle::find(mAttachId, &generation);
    // The stored pointer is only compared here. Until the lookup returns that same address, it may
    // point at a deleted unit.
    if (live == nullptr || live != mpAttachGeometry) {
        // Gone: nothing of it may be read again.
        mpAttachGeometry = nullptr;
        detach();
        return;
    }
    // isNodeCurrent reads the unit, so it may run only after the lookup above has found it alive.
    if (generation != mAttachGeneration || !isNodeCurrent())
        attachGeometry();
}

// Needs an attached, living unit: mpAttachGeometry is read without a test for null.
bool uGeometry2Collider::isNodeCurrent() const {
    // Compared, never read: a shape or add-on remade by a tool since is attached again.
    const uGeometry2* unit = mpAttachGeometry;
    const u32 count = unit->getGeometryCount();
    if (mColliderNode.getEntryCount() != count)
        return false;
    // Tested only when a parameter is held. An add-on of another class was stored as null, and
    // comparing it would report a change on every move.
    if (mpRegistNodeParam != nullptr && unit->getNodeAddon() != mpRegistNodeParam)
        return false;
    for (u32 i = 0; i < count; ++i)
        if (mColliderNode.getGeometryAt(i) != unit->getWorldShape(i))
            return false;
    return true;
}

// Push use counts as active here and as passive in isUsePassive. The force flags matter only
// without a node parameter.
bool uGeometry2Collider::isUseActive() const {
    if (mpRegistNodeParam != nullptr)
        return mpRegistNodeParam->isUseActive() || mpRegistNodeParam->isUsePush();
    return mFlgForceRegistActive;
}

bool uGeometry2Collider::isUsePassive() const {
    if (mpRegistNodeParam != nullptr)
        return mpRegistNodeParam->isUsePassive() || mpRegistNodeParam->isUsePush();
    return mFlgForceRegistPassive;
}

// The parameter's type is used while mFlgUseResourceType is false; with the flag true, or without
// a parameter, mDefaultType is used. getActiveUseFunctionID chooses the same way with its own
// flag.
u32 uGeometry2Collider::getColliderType() const {
    return mpRegistNodeParam != nullptr && !mFlgUseResourceType ? mpRegistNodeParam->mColliderType
                                                                : mDefaultType;
}

u32 uGeometry2Collider::getActiveUseFunctionID() const {
    return mpRegistNodeParam != nullptr && !mFlgUseResourceActiveUseFunctionID
               ? mpRegistNodeParam->mActiveUseFunctionID
               : mDefaultActiveUseFunctionID;
}

// Builds the store for one collider list: an array of kSlotArrays arrays, one per work slot. The
// caller owns it until it is pushed; null means that a part could not be made.
DvCollisionUtil::DvArrayEx* uGeometry2Collider::newPassEntry() {
    auto* entry = new DvCollisionUtil::DvArrayEx;
    if (entry == nullptr)
        return nullptr;
    entry->setAutoDelete(true);
    for (u32 s = 0; s < kSlotArrays; ++s) {
        auto* slot = new DvCollisionUtil::DvArrayEx;
        // A slot that was not pushed belongs to nobody else, so it is deleted by hand. Deleting
        // the entry then frees the slots pushed before it.
        if (slot == nullptr || entry->push(slot) == DvArray::kNoIndex) {
            delete slot;
            delete entry;
            return nullptr;
        }
        slot->setAutoDelete(true);
    }
    return entry;
}

// `entry` is the collider's list index and `slot` the work slot. Null means there is no store for
// that pair, and the caller must expect it.
DvCollisionUtil::DvArrayEx* uGeometry2Collider::getHitArray(u32 entry, u32 slot) const {
    auto* pass = static_cast<DvCollisionUtil::DvArrayEx*>(mHitNodeArrayArray.getAt(entry));
    return pass != nullptr ? static_cast<DvCollisionUtil::DvArrayEx*>(pass->getAt(slot)) : nullptr;
}

// Empties the slot arrays but leaves the nested arrays standing, so later passes can fill them
// again.
void uGeometry2Collider::clearHitArrays() {
    for (u32 e = 0; e < mHitNodeArrayArray.getLength(); ++e) {
        auto* pass = static_cast<DvArray*>(mHitNodeArrayArray.getAt(e));
        if (pass == nullptr)
            continue;
        for (u32 s = 0; s < pass->getLength(); ++s) {
            auto* slot = static_cast<DvArray*>(pass->getAt(s));
            if (slot == nullptr)
                continue;
            // An array that does not own its records is only cut to length 0.
            if (slot->isAutoDelete())
                slot->clear(false);
            else
                slot->resize(0);
        }
    }
}

// Prepares the store before contacts of the pass arrive: it makes missing entries, empties the
// current one and then calls the owner.
void uGeometry2Collider::onNodeSetup() {
    sCollision::Collider* collider = cu::liveCollider();
    if (collider != nullptr) {
        // One entry per collider list, reused by every pass that takes the list, instead of one
        // per pass for ever.
        const u32 index = collider->currentListIndex();
        // Entries are found by list index, so gaps are filled as well: with an empty store and
        // index 2, entries 0, 1 and 2 are made.
        while (mHitNodeArrayArray.getLength() <= index) {
            DvCollisionUtil::DvArrayEx* entry = newPassEntry();
            // On failure the loop must stop, since the length would not grow. Contacts for a list
            // without an entry are then dropped in onColliderCallback.
            if (entry == nullptr || mHitNodeArrayArray.push(entry) == DvArray::kNoIndex) {
                delete entry;
                break;
            }
        }
        // What an earlier pass left in the entry is not this pass's.
        if (auto* pass = static_cast<DvArray*>(mHitNodeArrayArray.getAt(index)))
            for (u32 s = 0; s < pass->getLength(); ++s)
                if (auto* slot = static_cast<DvArray*>(pass->getAt(s)))
                    slot->clear(false);
    }
    // Called after the arrays are emptied, so the owner does not meet contacts of an earlier pass.
    // The same callback runs at the pass end with the same node.
    if (mpOwner != nullptr && mOwnerCallback != nullptr)
        (mpOwner->*mOwnerCallback)(&mColliderNode);
}

// Handles two kinds of call, the end of a pass and a contact, and ignores the rest. A contact
// becomes one record in the array of the work slot that reports it.
void uGeometry2Collider::onColliderCallback(u32 kind, nCollision::cCollisionNode* node,
                                            nCollision::cCollisionNode* other, GeomContact* contact, u32 i,
                                            u32 j) {
    if (kind == sCollision::Collider::kPassEnd) {
        if (mpOwner != nullptr && mOwnerCallback != nullptr)
            (mpOwner->*mOwnerCallback)(&mColliderNode);
        return;
    }
    if (kind != sCollision::Collider::kContact)
        return;
    sCollision::Collider* collider = cu::liveCollider();
    if (collider == nullptr)
        return;
    // Each work slot appends to its own array, so the collider's job threads take no lock.
    DvArray* slot = getHitArray(collider->currentListIndex(), getCollisionThreadIndex());
    // Without an array for this list and slot the contact is dropped.
    if (slot == nullptr)
        return;
    auto* record = new cContactInfo;
    if (record == nullptr)
        return;
    record->mpHitActiveNode = static_cast<sCollision::Node*>(node);
    record->mpHitPassiveNode = other;
    record->mHitActiveNodeGeometryIndex = i;
    record->mHitPassiveNodeGeometryIndex = j;
    // Without contact data the record still names the two nodes and their geometry indices, and
    // its contact fields keep their initial values.
    if (contact != nullptr) {
        record->mContactInfo.assign(*contact);
        record->mContactInfo.pos.w = 0.0f;
        record->mContactInfo.normal.w = 0.0f;
    }
    // The array owns the record only once the push has succeeded.
    if (slot->push(record) == DvArray::kNoIndex)
        delete record;
}

// Called again on each move that gets this far. The unit must be attached, living and active as
// geometry, and the node itself active.
void uGeometry2Collider::registerToCollider() {
    // Comes before the tests below, so old contacts are also dropped when the unit is then not
    // registered.
    if (isUseActive())
        clearHitArrays();
    uGeometry2* unit = mpAttachGeometry;
    if (unit == nullptr || !mColliderNode.isActive() || !cu::isLiving(unit) || !unit->isGeometryActive())
        return;
    sCollision::Collider* collider = cu::liveCollider();
    if (collider == nullptr)
        return;
    // A push-use node goes both ways, active first.
    if (isUseActive())
        collider->registerActive(&mColliderNode, getColliderType(), this, &cu::runColliderCallback, 0,
                                 getActiveUseFunctionID());
    // The passive registration names no callback, so contacts reach this unit through the active
    // one.
    if (isUsePassive())
        collider->registerPassive(&mColliderNode, getColliderType());
}

void uGeometry2Collider::move() {
    // A unit on no move line is never ended by its owner.
    if (getMoveLine() != kNoMoveLine && mpOwner != nullptr && !cu::isLiving(mpOwner)) {
        // The owner is forgotten as well, so the node callbacks, which test mpOwner, no longer
        // call into it.
        kill();
        mpOwner = nullptr;
        return;
    }
    // Must come before registration, which reads the attached unit: a deleted unit is turned into
    // null here.
    followAttached();
    registerToCollider();
}

void uGeometry2Collider::registerProperties(DvPropertyList* list) {
    {
        // Copies of the unit's own "Move" and "Draw" entries lead the list.
        DvPropertyList base;
        // Collected in a temporary list, from which two entries are picked by name; either may be
        // missing.
        cUnit::registerProperties(&base);
        cu::addStructural(list, this, PropertyType::Group, "Unit Basic Property", kGroupAttributes);
        if (const DvProperty* move = base.findByName("Move"))
            list->append(*move);
        if (const DvProperty* draw = base.findByName("Draw"))
            list->append(*draw);
        cu::addStructural(list, this, PropertyType::GroupEnd, "", kNotSerialised);
    }
    list->append(DvProperty(this, "mpOwner", PropertyType::ClassRef, cu::kReference, &mpOwner));
    // Goes through accessors so that a write runs setAttachGeometry and the node is rebuilt, which
    // writing the bare pointer would not do.
    list->append(DvProperty(this, PropertyType::ClassRef, "mpAttachGeometry",
                            propertyGetter<PropertyType::ClassRef, &cu::readAttach>(),
                            propertySetter<PropertyType::ClassRef, &cu::writeAttach>(),
                            cu::kAccessor | cu::kReference));
    cu::addStructural(list, this, PropertyType::Group, "Default Setting", kGroupAttributes);
    list->append(DvProperty(this, "mFlgForceRegistActive", PropertyType::Bool, 0, &mFlgForceRegistActive));
    list->append(DvProperty(this, "mFlgForceRegistPassive", PropertyType::Bool, 0, &mFlgForceRegistPassive));
    list->append(DvProperty(this, "mFlgUseResourceType", PropertyType::Bool, 0, &mFlgUseResourceType));
    list->append(DvProperty(this, "mDefaultType", PropertyType::U32, 0, &mDefaultType));
    list->append(
        DvProperty(this, "mFlgUseResourceAttribute", PropertyType::Bool, 0, &mFlgUseResourceAttribute));
    list->append(DvProperty(this, "mDefaultAttribute", PropertyType::U32, 0, &mDefaultAttribute));
    list->append(DvProperty(this, "mFlgUseResourceActiveUseFunctionID", PropertyType::Bool, 0,
                            &mFlgUseResourceActiveUseFunctionID));
    list->append(
        DvProperty(this, "mDefaultActiveUseFunctionID", PropertyType::U32, 0, &mDefaultActiveUseFunctionID));
    cu::addStructural(list, this, PropertyType::GroupEnd, "", kNotSerialised);
    list->append(DvProperty(this, "mColliderNode", PropertyType::Class, kNotSerialised, &mColliderNode));
    list->append(
        DvProperty(this, "mpRegistNodeParam", PropertyType::ClassRef, kNotSerialised, &mpRegistNodeParam));
    cu::addStructural(list, this, PropertyType::Group, "HitArrayArray", kGroupAttributes);
    list->append(DvProperty(this, "mHitNodeArrayArray", PropertyType::Class, 0, &mHitNodeArrayArray));
    cu::addStructural(list, this, PropertyType::GroupEnd, "", kNotSerialised);
    // Adds the complete base list, so "Move" and "Draw" appear here a second time.
    cUnit::registerProperties(list);
}

// ---- uGeometry2GroupCollider ----

uGeometry2GroupCollider::uGeometry2GroupCollider() {
    // These three settings let rebuildNodes work by resizing alone: the array owns its elements,
    // knows their class and creates them as it grows.
    mNodeArray.setAutoDelete(true);
    mNodeArray.mElementClass.setRecord(&uGeometry2Collider::sDTI);
    mNodeArray.mCreateOnGrow = 1;
}

// Null for an empty place or an element of another class, so callers test each result.
uGeometry2Collider* uGeometry2GroupCollider::getColliderUnit(u32 index) const {
    return cu::asKind<uGeometry2Collider>(mNodeArray.getAt(index));
}

void uGeometry2GroupCollider::setGeometryGroupUnit(uGeometry2Group* group) {
    // The same group again changes nothing here; changes among its members are picked up by move.
    if (group == mpGeometryGroupUnit)
        return;
    mpGeometryGroupUnit = group;
    // The owner is passed on after the rebuild, because collider units just created have none yet.
    rebuildNodes();
    passOwnerOn();
}

void uGeometry2GroupCollider::passOwnerOn() {
    // An owner that is not a cUnit is passed on as null, which also clears the owner the collider
    // units held.
    cUnit* owner = cu::asKind<cUnit>(mOwnerSystem.mpOwner);
    for (u32 i = 0; i < mNodeArray.getLength(); ++i)
        if (uGeometry2Collider* unit = getColliderUnit(i))
            unit->setOwner(owner);
}

// Matches the number of collider units to the group's members and attaches unit i to member i.
// Without a group, all collider units are deleted.
void uGeometry2GroupCollider::rebuildNodes() {
    if (mpGeometryGroupUnit == nullptr) {
        mNodeArray.clear(true);
        return;
    }
    const u32 n = mpGeometryGroupUnit->getMemberCount();
    // Shrinking deletes the last collider units first; growing creates them by the element class.
    if (n != mNodeArray.getLength())
        mNodeArray.resize(n);
    // Bounded by both counts, because the array may be shorter than n if it could not grow.
    for (u32 i = 0; i < n && i < mNodeArray.getLength(); ++i) {
        uGeometry2* member = mpGeometryGroupUnit->getMember(i);
        uGeometry2Collider* unit = getColliderUnit(i);
        // An empty member place leaves the collider unit's former attachment; its own move drops
        // that once the unit is gone.
        if (member != nullptr && unit != nullptr)
            unit->setAttachGeometry(member);
    }
}

// Ends itself when its owner is no longer valid. Otherwise it first brings the collider units in
// line with the group and then moves them, so they register with their current members.
void uGeometry2GroupCollider::move() {
    if (!mOwnerSystem.isOwnerValid()) {
        mOwnerSystem.clearOwner();
        kill();
        return;
    }
    // With mFlgRegistCollider off, the collider units are neither updated nor moved, so they do
    // not register through this unit.
    if (mpGeometryGroupUnit == nullptr || !mFlgRegistCollider)
        return;
    // The group unit may have reloaded its members since: follow its count, and attach a collider
    // unit again wherever its member is another unit now.
    const u32 n = mpGeometryGroupUnit->getMemberCount();
    bool changed = n != mNodeArray.getLength();
    // Runs only while the counts agree and stops at the first difference. Members with handles 7
    // and 9 against attached ids 7 and 8 differ at i = 1, and then all units are attached again.
    for (u32 i = 0; !changed && i < n; ++i) {
        const uGeometry2* member = mpGeometryGroupUnit->getMember(i);
        const uGeometry2Collider* unit = getColliderUnit(i);
        // By handle: a new member may stand where a deleted one stood.
        changed = member != nullptr && unit != nullptr && unit->getAttachId() != member->mHandle.id();
    }
    if (changed) {
        rebuildNodes();
        passOwnerOn();
    }
    // `n` was read before the rebuild, so the array's present length is tested as well.
    for (u32 i = 0; i < n && i < mNodeArray.getLength(); ++i)
        if (uGeometry2Collider* unit = getColliderUnit(i))
            unit->move();
}

// Draws the collider units whatever mFlgRegistCollider says; that flag affects only move.
void uGeometry2GroupCollider::draw(cDraw* recorder) {
    if (mpGeometryGroupUnit == nullptr)
        return;
    const u32 n = mpGeometryGroupUnit->getMemberCount();
    for (u32 i = 0; i < n && i < mNodeArray.getLength(); ++i)
        if (uGeometry2Collider* unit = getColliderUnit(i))
            unit->draw(recorder);
}

void uGeometry2GroupCollider::registerProperties(DvPropertyList* list) {
    cUnit::registerProperties(list);
    list->append(
        DvProperty(this, "mOwnerSystem", PropertyType::Class, PropertyAttribute::Tool0004, &mOwnerSystem));
    // A write goes through setGeometryGroupUnit, which rebuilds the collider units for the new
    // group.
    list->append(DvProperty(this, PropertyType::ClassRef, "mpGeometryGroupUnit",
                            propertyGetter<PropertyType::ClassRef, &cu::readGroupUnit>(),
                            propertySetter<PropertyType::ClassRef, &cu::writeGroupUnit>(),
                            cu::kAccessor | cu::kReference));
    list->append(DvProperty(this, "mFlgRegistCollider", PropertyType::Bool, 0, &mFlgRegistCollider));
    cu::addStructural(list, this, PropertyType::PageBegin, "NodeListPage", kGroupAttributes);
    cu::addStructural(list, this, PropertyType::Group, "NodeListGroup", kGroupAttributes);
    // Not serialised: rebuildNodes makes the array again from the group unit.
    list->append(DvProperty(this, "mNodeArray", PropertyType::Class, kNotSerialised, &mNodeArray));
    cu::addStructural(list, this, PropertyType::GroupEnd, "", kNotSerialised);
    cu::addStructural(list, this, PropertyType::PageEnd, "", kNotSerialised);
}
