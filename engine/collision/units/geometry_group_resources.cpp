/*
 * Loads and saves two resource formats that hold many geometry sets, and rejects streams whose
 * objects break the ownership rules. A load reads a two-word header, lets ObjectSerializer build
 * the objects behind a class filter while it records each one made, then walks the result with
 * checkLoaded. The walk marks objects in a LoadedObjects record, so an object with two owners
 * fails the load. After a failure the arrays are emptied without deleting, and
 * discardLoadedObjects detaches the made objects from each other before deleting each one once.
 */
#include "engine/collision/units/geometry_group_resources.h"

#include "engine/collision/units/motion_sequence_support.h"
#include "engine/core/reflection/object_serializer.h"
#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"
#include "engine/core/stream/dv_stream.h"
#include "engine/geometry/coordinate_bound.h"

#include <cmath>
#include <cstring>
#include <unordered_set>
#include <vector>

DV_DEFINE_CLASS(rGeometry3)
DV_DEFINE_CLASS(rGeometry2Group)

using nCollision::kGroupAttributes;
using nCollision::kNotSerialised;

namespace {

constexpr u32 kGroupSerializerObjects = 0x10000;
constexpr u32 kGroupStreamHeaderValue = 0;
constexpr u32 kGroupStreamMode = 0;
constexpr u32 kGroupBookkeeping = PropertyAttribute::Bookkeeping;

const DvDTI* const kGeo3Resources[] = {&rGeometry3::sDTI, nullptr};
// rGeometry2 is listed as well because the members inside a "geog" stream are complete resources
// of that class; the list for "geo3" names only its own. Both lists end with a null entry.
const DvDTI* const kGeogResources[] = {&rGeometry2Group::sDTI, &rGeometry2::sDTI, nullptr};

bool geo3StreamClass(const DvDTI* dti, const void*) {
    return nCollision::isGeometryStreamClass(dti, kGeo3Resources);
}
bool geogStreamClass(const DvDTI* dti, const void*) {
    return nCollision::isGeometryStreamClass(dti, kGeogResources);
}

// Both outputs are written even on failure: a null stream gives 0 and 0. Callers therefore have to
// test the result as well as the values.
bool readHeader(DvStream* stream, u32& magic, u32& version) {
    u32 words[2] = {0, 0};
    const bool read = stream && stream->read(words, sizeof words) == sizeof words;
    magic = words[0];
    version = words[1];
    return read;
}

// The words go out in memory order, so a little-endian machine stores the magic 0x336F6567 as the
// bytes 67 65 6F 33. readHeader relies on the same order.
bool writeHeader(DvStream* stream, u32 magic, u32 version) {
    const u32 words[2] = {magic, version};
    return stream->write(words, sizeof words) == sizeof words;
}

bool userData(const DvObject* object) {
    return !object || nCollision::isUserDataClass(object->getDTI());
}

// Calls `visit` for every object `object` owns through its saved properties (class-refs that are
// not references, the items of an owning array, inside embedded members too); with `detach` each
// such field is cleared first.
template <class Visit> void forEachOwned(DvObject* object, bool detach, Visit&& visit, u32 depth = 0) {
    if (object->isKindOf(&DvArray::sDTI)) {
        auto* array = static_cast<DvArray*>(object);
        // An array that does not delete its items does not own them, so nothing in it is visited.
        if (!array->isAutoDelete())
            return;
        for (u32 i = 0; i < array->getLength(); ++i) {
            DvObject* item = array->getAt(i);
            // The slot is cleared before the visit, so the array no longer points at an item that
            // the visitor schedules for deletion.
            if (detach)
                array->setAt(nullptr, i);
            if (item)
                visit(item);
        }
        return;
    }
    DvPropertyList list;
    // The object describes its own fields through its property list, which lets this walk cover
    // classes that this code has no special case for.
    object->registerProperties(&list);
    for (DvProperty* p = list.first(); p; p = p->mpNewer) {
        // What no file sets is the object's own business.
        if (p->hasAttribute(PropertyAttribute::Transient | PropertyAttribute::NoBinary))
            continue;
        const u32 type = p->type();
        if (type == static_cast<u32>(PropertyType::Class)) {
            DvObject* inner = p->getObject();
            // Embedded members are not visited themselves, only searched for what they own. The
            // inner != object test stops a property that returns its own object, and the depth
            // limit stops longer loops of embedded members.
            if (inner && inner != object && depth < 16)
                forEachOwned(inner, detach, visit, depth + 1);
            continue;
        }
        if (type != static_cast<u32>(PropertyType::ClassRef) ||
            p->hasAttribute(PropertyAttribute::ReferenceOnly))
            continue;
        const u32 count = p->isArray() ? p->getCount() : 1;
        for (u32 i = 0; i < count; ++i) {
            // mIndex selects the element that getObject and setObject act on, so it must be set
            // before either call. A field that is not an array gets one pass with index 0.
            p->mIndex = i;
            DvObject* child = p->getObject();
            if (!child)
                continue;
            if (detach && !p->isAccessor())
                p->setObject(nullptr);
            visit(child);
        }
    }
}

} // namespace

bool nCollision::checkOwnedObjects(DvObject* object, LoadedObjects& loaded) {
    if (!object)
        return true;
    bool ok = true;
    u32 depth = 0;
    // A lambda cannot name itself, so it receives itself as `self` in order to recurse.
    auto check = [&](auto& self, DvObject* parent) -> void {
        forEachOwned(parent, false, [&](DvObject* child) {
            if (!ok)
                return;
            // depth counts nesting, not objects, because it drops again after each child: a
            // thousand siblings pass, while the 257th level of a chain fails. own() marks the
            // child before the descent, so a cycle is caught when it comes back to a marked
            // object. After a failure depth is not restored, which is harmless because ok ends
            // every later visit.
            if (++depth > 256 || !isUserDataClass(child->getDTI()) || !loaded.own(child)) {
                ok = false;
                return;
            }
            self(self, child);
            --depth;
        });
    };
    check(check, object);
    return ok;
}

namespace {

// A NaN, infinite or too large float in a shape shows in its box; every cast against it would be
// NaN or overflow.
bool finiteShape(DvGeometry& shape) {
    AabbRecord box;
    shape.getAABB(&box);
    return withinCoordinateBound(box.minpos) && withinCoordinateBound(box.maxpos);
}

// A joint-geometry group as a file may make it: its entries joint entries owning real shapes of
// finite floats, its objects of user-data classes, nothing held twice.
bool checkJointGroup(const DvObject* object, nCollision::LoadedObjects& met) {
    if (!object)
        return true;
    // The class is tested before the cast below, since a stream decides what the array really
    // holds.
    if (!object->isKindOf(&nCollision::cGeometryJointGroup::sDTI) || !met.own(object))
        return false;
    const auto* group = static_cast<const nCollision::cGeometryJointGroup*>(object);
    // The free object is marked before its own children are walked, so a child that points back at
    // it counts as held twice.
    if (!met.own(group->mpFreeObject) || !userData(group->mpFreeObject) ||
        !nCollision::checkOwnedObjects(group->mpFreeObject, met))
        return false;
    // The class a group makes free objects of later.
    const DvDTI* freeClass = group->mGeometryFreeObjectDTI.getRecord();
    if (freeClass && !nCollision::isUserDataClass(freeClass))
        return false;
    // Read as a plain DvObject first, because the stream may have put another class behind this
    // typed pointer; its class is settled before anything uses it as motion support.
    DvObject* support = nCollision::rawObject(group->mpMotionSequenceSupport);
    if (support && (!support->isKindOf(&nCollision::cMotionSequenceSupport::sDTI) || !met.own(support) ||
                    !nCollision::checkOwnedObjects(support, met)))
        return false;
    for (u32 i = 0; i < group->getEntryCount(); ++i) {
        const DvObject* any = group->mGeometryArray.getAt(i);
        if (!any)
            continue;
        if (!any->isKindOf(&nCollision::cGeometryJoint::sDTI) || !met.own(any))
            return false;
        const auto* entry = static_cast<const nCollision::cGeometryJoint*>(any);
        // The order matters: finiteShape calls into the shape, so the class test has to come
        // first. mLocalAllocate must be set because the entry has to own its shape; LoadTeardown
        // also reads that flag to decide whether to take the shape.
        if (entry->mpGeometry && (!entry->mpGeometry->isKindOf(&DvGeometry::sDTI) || !entry->mLocalAllocate ||
                                  !met.own(entry->mpGeometry) || !finiteShape(*entry->mpGeometry)))
            return false;
        if (!met.own(entry->mpAttachGeometry) || !met.own(entry->mpFreeObject) ||
            !userData(entry->mpFreeObject) || !nCollision::checkOwnedObjects(entry->mpFreeObject, met))
            return false;
    }
    return true;
}

// Takes the objects a failed load left behind apart along the owning pointers of the geometry
// classes, so that each is deleted once whatever the file made them share.
class LoadTeardown {
public:
    // Holds a reference to loaded.made, so the LoadedObjects must outlive this object.
    explicit LoadTeardown(const nCollision::LoadedObjects& loaded) : mMade(loaded.made) {}
    // Deletion waits until every take() has finished. By then the owning pointers between queued
    // objects have been cleared, so one destructor does not reach another object in the list.
    ~LoadTeardown() {
        for (DvObject* object : mOrder)
            delete object;
    }
    LoadTeardown(const LoadTeardown&) = delete;
    LoadTeardown& operator=(const LoadTeardown&) = delete;

    void take(DvObject* object) {
        // What the load did not make belongs to something else (the resource, an embedded member).
        if (!object || mMade.count(object) == 0 || !mSeen.insert(object).second)
            return;
        // Already marked in mSeen at this point, so cycles end. If two entries share one shape,
        // the first visit queues it and the second returns early, yet both entries have their
        // pointer cleared; the shape is deleted once.
        mOrder.push_back(object);
        if (object->isKindOf(&rGeometry2::sDTI)) {
            auto* r = static_cast<rGeometry2*>(object);
            DvObject* node = nCollision::rawObject(r->mpGeometry);
            nCollision::clearRawObject(r->mpGeometry);
            take(node);
        } else if (object->isKindOf(&rGeometry2Group::sDTI)) {
            takeItems(static_cast<rGeometry2Group*>(object)->mGeometryResourceArray);
        } else if (object->isKindOf(&rGeometry3::sDTI)) {
            takeItems(static_cast<rGeometry3*>(object)->mGroupArray);
        } else if (object->isKindOf(&DvArray::sDTI)) {
            auto* array = static_cast<DvArray*>(object);
            // Items of an array that does not own them stay where they are; those made by the load
            // are still reached by the final sweep in discardLoadedObjects.
            if (array->isAutoDelete())
                takeItems(*array);
        } else if (object->isKindOf(&nCollision::cCollisionNode::sDTI)) {
            takeNode(static_cast<nCollision::cCollisionNode*>(object));
        } else if (object->isKindOf(&nCollision::cGeometry::sDTI)) {
            takeEntry(static_cast<nCollision::cGeometry*>(object));
        }
        // Whatever else it owns, taken out before it goes so that nothing is deleted twice.
        forEachOwned(object, true, [this](DvObject* child) { take(child); });
    }

private:
    // Clears the field before descending, so an object that is reached again through a cycle no
    // longer shows this pointer.
    template <class T> void takeOwned(T*& field) {
        DvObject* object = nCollision::rawObject(field);
        nCollision::clearRawObject(field);
        take(object);
    }
    void takeItems(DvArray& array) {
        for (u32 i = 0; i < array.getLength(); ++i) {
            DvObject* item = array.getAt(i);
            array.setAt(nullptr, i);
            take(item);
        }
    }
    // The tests are not exclusive: a derived node first gives up the pointers of its own class,
    // then the entry array that all nodes share.
    void takeNode(nCollision::cCollisionNode* node) {
        if (node->isKindOf(&rGeometry2::cGeometryArray::sDTI))
            takeOwned(static_cast<rGeometry2::cGeometryArray*>(node)->mpAddonObject);
        if (node->isKindOf(&nCollision::cGeometryJointGroup::sDTI)) {
            auto* group = static_cast<nCollision::cGeometryJointGroup*>(node);
            takeOwned(group->mpFreeObject);
            takeOwned(group->mpMotionSequenceSupport);
        }
        takeItems(node->mGeometryArray);
    }
    void takeEntry(nCollision::cGeometry* entry) {
        if (entry->isKindOf(&rGeometry2::cGeometry::sDTI)) {
            auto* e = static_cast<rGeometry2::cGeometry*>(entry);
            takeOwned(e->mpAttachGeometry);
            takeOwned(e->mpAddonObject);
        }
        if (entry->isKindOf(&nCollision::cGeometryJoint::sDTI)) {
            auto* e = static_cast<nCollision::cGeometryJoint*>(entry);
            takeOwned(e->mpAttachGeometry);
            takeOwned(e->mpFreeObject);
        }
        // Only a locally allocated shape belongs to the entry. Any other is just unlinked, and
        // take() ignores the null passed for it.
        DvObject* shape = entry->mLocalAllocate ? nCollision::rawObject(entry->mpGeometry) : nullptr;
        nCollision::clearRawObject(entry->mpGeometry);
        take(shape);
    }

    const std::unordered_set<const DvObject*>& mMade;
    std::unordered_set<const DvObject*> mSeen;
    std::vector<DvObject*> mOrder;
};

// Empties the array without deleting what it held, handing the items to a teardown.
std::vector<DvObject*> takeArrayItems(DvArray& array) {
    std::vector<DvObject*> items;
    for (u32 i = 0; i < array.getLength(); ++i) {
        items.push_back(array.getAt(i));
        array.setAt(nullptr, i);
    }
    // Every slot is null by now, so clearing with deletion resets the array and frees none of the
    // returned items. The caller becomes responsible for them.
    array.clear(true);
    return items;
}

u32 uniqueIdValue(rGeometry3* r, u32 index) {
    return r->getUniqueId(index);
}
void setUniqueIdValue(rGeometry3* r, u32 value, u32 index) {
    r->setUniqueId(value, index);
}
u32 uniqueIdCount(rGeometry3* r) {
    return r->getUniqueIdCount();
}
void resizeUniqueIds(rGeometry3* r, u32 count) {
    r->resizeUniqueIdTable(count);
}

} // namespace

void nCollision::discardLoadedObjects(const std::vector<DvObject*>& objects, const LoadedObjects& loaded) {
    // Both loops below only detach and queue; the deletes happen when teardown goes out of scope.
    // Deleting earlier would leave freed pointers in loaded.made for the second loop to follow.
    LoadTeardown teardown(loaded);
    for (DvObject* object : objects)
        teardown.take(object);
    // What no owning pointer led to (objects holding each other only) goes too.
    for (const DvObject* object : loaded.made)
        teardown.take(const_cast<DvObject*>(object));
}

// ---- rGeometry3 ----

rGeometry3::rGeometry3() {
    mAttr = 22;
    // Makes the array the owner of its groups. unload relies on this, and so does forEachOwned,
    // which skips arrays that do not own their items.
    mGroupArray.setAutoDelete(true);
}

rGeometry3::~rGeometry3() {
    resizeUniqueIdTable(0);
}

void rGeometry3::registerProperties(DvPropertyList* list) {
    cResource::registerProperties(list);
    list->append(DvProperty::makeStructural(this, PropertyType::Group, "GroupArray", kGroupAttributes));
    list->append(DvProperty(this, "mGroupArray", PropertyType::Class, 0, &mGroupArray));
    list->append(DvProperty::makeStructural(this, PropertyType::GroupEnd, "", kNotSerialised));
    list->append(DvProperty::makeStructural(this, PropertyType::Group, "ID Table", kNotSerialised));
    // The resizer has to run before the setter, because setUniqueId drops a value whose index lies
    // past the current count.
    list->append(DvProperty(
        this, PropertyType::U32, "UniqueIDTable", propertyGetter<PropertyType::U32, &uniqueIdValue>(),
        propertySetter<PropertyType::U32, &setUniqueIdValue>(), PropertyAttribute::Array | kGroupBookkeeping,
        propertyCountGetter<&uniqueIdCount>(), propertyResizer<&resizeUniqueIds>()));
    list->append(DvProperty::makeStructural(this, PropertyType::GroupEnd, "", kNotSerialised));
    list->append(DvProperty(this, "mFlgEnableMotionSequence", PropertyType::Bool, kGroupBookkeeping,
                            &mFlgEnableMotionSequence));
}

void rGeometry3::resizeUniqueIdTable(u32 count) {
    DvAllocator* allocator = getClassAllocator(&sDTI);
    // The old table is freed before the new size is judged, so a refused size or a failed
    // allocation leaves an empty table, not the previous one.
    if (mpUniqueIdTable)
        allocator->free(mpUniqueIdTable);
    mpUniqueIdTable = nullptr;
    mUniqueIdCount = 0;
    // Computed in 64 bits because the product can pass 32: a count of 0x40000000 needs 0x100000000
    // bytes, which would wrap to 0 and pass as a tiny table. The largest count accepted is
    // 0x3FFFFFFC.
    const u64 bytes = static_cast<u64>(count) * sizeof(u32);
    if (count == 0 || bytes > 0xFFFFFFF0u)
        return;
    mpUniqueIdTable = static_cast<u32*>(allocator->allocate(static_cast<u32>(bytes), 16));
    if (!mpUniqueIdTable)
        return;
    // Entries a short stream never sets name no group rather than what the memory held.
    std::memset(mpUniqueIdTable, 0, bytes);
    // Set only once the memory exists, so a non-zero count means that the table can be indexed.
    // The accessors test nothing but the count.
    mUniqueIdCount = count;
}

void rGeometry3::unload() {
    mGroupArray.clear(true);
}

nCollision::cGeometryJointGroup* rGeometry3::getGroup(u32 index) const {
    return static_cast<nCollision::cGeometryJointGroup*>(mGroupArray.getAt(index));
}

// Two lookups: the id picks a table entry, and the entry is a position in the array. With the
// table {2, 0}, id 0 gives the group at position 2, id 1 the one at position 0, and id 2 is null.
nCollision::cGeometryJointGroup* rGeometry3::getGroupById(u32 id) const {
    if (id >= mUniqueIdCount)
        return nullptr;
    return getGroup(mpUniqueIdTable[id]);
}

bool rGeometry3::checkLoaded(nCollision::LoadedObjects& met,
                             const std::unordered_set<const DvObject*>& earlier) const {
    for (u32 i = 0; i < mGroupArray.getLength(); ++i) {
        const DvObject* group = mGroupArray.getAt(i);
        // A group of the last load was checked then.
        if (group && met.made.count(group) == 0 && earlier.count(group) != 0) {
            if (!met.met.insert(group).second)
                return false;
            continue;
        }
        // A new group must pass in full here, since getGroup later casts the array's items without
        // a test.
        if (!checkJointGroup(group, met))
            return false;
    }
    return met.allMet();
}

bool rGeometry3::load(DvStream* stream) {
    u32 magic, version;
    // Tested before anything changes, so a foreign file leaves the current groups and table alone.
    if (!readHeader(stream, magic, version) || magic != kMagic || version != kVersion)
        return false;
    // A stream without the group array leaves the groups of the last load in place.
    std::unordered_set<const DvObject*> earlier;
    for (u32 i = 0; i < mGroupArray.getLength(); ++i)
        earlier.insert(mGroupArray.getAt(i));
    std::vector<DvObject*> made;
    ObjectSerializer serializer(kGroupSerializerObjects);
    serializer.setClassFilter(&geo3StreamClass, nullptr);
    serializer.setMadeObjects(&made);
    const bool read =
        serializer.loadBinary(stream, kGroupStreamHeaderValue, this, kGroupStreamMode) != nullptr;
    nCollision::LoadedObjects loaded;
    loaded.takeMade(made);
    // Runs even when the read failed, because a stream cut short may already have put objects into
    // the array. If what arrived is sound it stays, and the final return still reports false.
    if (!checkLoaded(loaded, earlier)) {
        std::vector<DvObject*> fresh;
        for (DvObject* group : takeArrayItems(mGroupArray)) {
            // Groups made by this load go to the teardown, which copes with shared objects. A
            // group from an earlier load is not in its made set and would be ignored there, so it
            // is deleted directly.
            if (loaded.made.count(group) != 0)
                fresh.push_back(group);
            else if (earlier.count(group) != 0)
                delete group;
        }
        nCollision::discardLoadedObjects(fresh, loaded);
        return false;
    }
    return read;
}

bool rGeometry3::save(DvStream* stream) {
    if (!stream || !writeHeader(stream, kMagic, kVersion))
        return false;
    ObjectSerializer serializer(kGroupSerializerObjects);
    return serializer.saveBinary(stream, kGroupStreamHeaderValue, this, kGroupStreamMode, &rGeometry3::sDTI);
}

// ---- rGeometry2Group ----

rGeometry2Group::rGeometry2Group() {
    mAttr = 22;
    // The array owns the member resources, so unload and the destructor delete them by clearing
    // it.
    mGeometryResourceArray.setAutoDelete(true);
}

rGeometry2Group::~rGeometry2Group() {
    unload();
}

void rGeometry2Group::registerProperties(DvPropertyList* list) {
    cResource::registerProperties(list);
    list->append(DvProperty(this, "mMagic", PropertyType::U32, kGroupBookkeeping, &mMagic));
    list->append(DvProperty(this, "mVersion", PropertyType::U32, kGroupBookkeeping, &mVersion));
    list->append(DvProperty::makeStructural(this, PropertyType::Group, "mGeometryResourceArrayGroup",
                                            kGroupAttributes));
    list->append(DvProperty(this, "mGeometryResourceArray", PropertyType::Class, kGroupBookkeeping,
                            &mGeometryResourceArray));
    list->append(DvProperty::makeStructural(this, PropertyType::GroupEnd, "", kNotSerialised));
}

void rGeometry2Group::unload() {
    mGeometryResourceArray.clear(true);
}

bool rGeometry2Group::checkLoaded(nCollision::LoadedObjects& met) const {
    for (u32 i = 0; i < getMemberCount(); ++i) {
        const DvObject* member = mGeometryResourceArray.getAt(i);
        if (!member)
            continue;
        // The tests run from cheap to deep, and each relies on the one before: the casts need the
        // class test, and the shapes are measured only after checkLoadedGeometry has accepted the
        // member's structure.
        if (!member->isKindOf(&rGeometry2::sDTI) || !met.own(member) ||
            !nCollision::checkLoadedGeometry(*static_cast<const rGeometry2*>(member), met) ||
            !static_cast<const rGeometry2*>(member)->shapesFinite())
            return false;
    }
    return met.allMet();
}

bool rGeometry2Group::load(DvStream* stream) {
    // Starting empty means that every member found afterwards came from this stream, so no set of
    // earlier objects is needed as in rGeometry3::load.
    unload();
    mMagic = 0;
    mVersion = 0;
    // The header is read straight into the fields, so after a rejection they hold what the stream
    // contained, or zeros if there was no stream.
    if (!readHeader(stream, mMagic, mVersion) || mMagic != kMagic || mVersion != kVersion)
        return false;
    std::vector<DvObject*> made;
    ObjectSerializer serializer(kGroupSerializerObjects);
    serializer.setClassFilter(&geogStreamClass, nullptr);
    serializer.setMadeObjects(&made);
    const bool read =
        serializer.loadBinary(stream, kGroupStreamHeaderValue, this, kGroupStreamMode) != nullptr;
    nCollision::LoadedObjects loaded;
    loaded.takeMade(made);
    // The members of a stream cut short are not kept: a holder would find them half made.
    if (!read || !checkLoaded(loaded)) {
        // takeArrayItems runs first, as an argument, so the resource no longer points at the
        // members by the time the teardown deletes them.
        nCollision::discardLoadedObjects(takeArrayItems(mGeometryResourceArray), loaded);
        return false;
    }
    // Done only after the whole load has passed, so a member that is about to be discarded is
    // never linked to this group. Empty slots are allowed and skipped.
    for (u32 i = 0; i < getMemberCount(); ++i)
        if (rGeometry2* member = getMember(i)) {
            member->setParentResource(this);
            member->settleLoaded();
        }
    return true;
}

bool rGeometry2Group::save(DvStream* stream) {
    if (!stream)
        return false;
    // Set before writing, so that the fields and the header agree even for a group that was built
    // in memory and never loaded.
    mMagic = kMagic;
    mVersion = kVersion;
    if (!writeHeader(stream, mMagic, mVersion))
        return false;
    ObjectSerializer serializer(kGroupSerializerObjects);
    return serializer.saveBinary(stream, kGroupStreamHeaderValue, this, kGroupStreamMode, nullptr);
}
