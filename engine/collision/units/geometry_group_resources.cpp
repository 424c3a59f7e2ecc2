#include "engine/collision/units/geometry_group_resources.h"

#include "engine/collision/units/motion_sequence_support.h"
#include "engine/core/reflection/object_serializer.h"
#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"
#include "engine/core/stream/dv_stream.h"

#include <cstring>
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
const DvDTI* const kGeogResources[] = {&rGeometry2Group::sDTI, &rGeometry2::sDTI, nullptr};

bool geo3StreamClass(const DvDTI* dti, const void*) {
    return nCollision::isGeometryStreamClass(dti, kGeo3Resources);
}
bool geogStreamClass(const DvDTI* dti, const void*) {
    return nCollision::isGeometryStreamClass(dti, kGeogResources);
}

bool readHeader(DvStream* stream, u32& magic, u32& version) {
    u32 words[2] = {0, 0};
    const bool read = stream && stream->read(words, sizeof words) == sizeof words;
    magic = words[0];
    version = words[1];
    return read;
}

bool writeHeader(DvStream* stream, u32 magic, u32 version) {
    const u32 words[2] = {magic, version};
    return stream->write(words, sizeof words) == sizeof words;
}

bool meetOnce(nCollision::MetObjects& met, const DvObject* object) {
    return !object || met.insert(object).second;
}

bool userData(const DvObject* object) {
    return !object || nCollision::isUserDataClass(object->getDTI());
}

// A joint-geometry group as a file may make it: its entries joint entries owning real shapes, its
// objects of user-data classes, nothing held twice.
bool checkJointGroup(const DvObject* object, nCollision::MetObjects& met) {
    if (!object)
        return true;
    if (!object->isKindOf(&nCollision::cGeometryJointGroup::sDTI) || !meetOnce(met, object))
        return false;
    const auto* group = static_cast<const nCollision::cGeometryJointGroup*>(object);
    if (!meetOnce(met, group->mpFreeObject) || !userData(group->mpFreeObject))
        return false;
    // The class a group makes free objects of later.
    const DvDTI* freeClass = group->mGeometryFreeObjectDTI.getRecord();
    if (freeClass && !nCollision::isUserDataClass(freeClass))
        return false;
    if (group->mpMotionSequenceSupport &&
        (!group->mpMotionSequenceSupport->isKindOf(&nCollision::cMotionSequenceSupport::sDTI) ||
         !meetOnce(met, group->mpMotionSequenceSupport)))
        return false;
    for (u32 i = 0; i < group->getEntryCount(); ++i) {
        const nCollision::cGeometry* any = group->getEntryAt(i);
        if (!any)
            continue;
        if (!any->isKindOf(&nCollision::cGeometryJoint::sDTI) || !meetOnce(met, any))
            return false;
        const auto* entry = static_cast<const nCollision::cGeometryJoint*>(any);
        if (entry->mpGeometry && (!entry->mpGeometry->isKindOf(&DvGeometry::sDTI) || !entry->mLocalAllocate ||
                                  !meetOnce(met, entry->mpGeometry)))
            return false;
        if (!meetOnce(met, entry->mpAttachGeometry) || !meetOnce(met, entry->mpFreeObject) ||
            !userData(entry->mpFreeObject))
            return false;
    }
    return true;
}

// Takes the objects a failed load left behind apart along the owning pointers of the geometry
// classes, so that each is deleted once whatever the file made them share.
class LoadTeardown {
public:
    explicit LoadTeardown(const std::vector<const DvObject*>& keep) {
        for (const DvObject* k : keep)
            if (k)
                mSeen.insert(k);
    }
    ~LoadTeardown() {
        for (DvObject* object : mOrder)
            delete object;
    }
    LoadTeardown(const LoadTeardown&) = delete;
    LoadTeardown& operator=(const LoadTeardown&) = delete;

    void take(DvObject* object) {
        if (!object || !mSeen.insert(object).second)
            return;
        mOrder.push_back(object);
        if (object->isKindOf(&rGeometry2::sDTI)) {
            auto* r = static_cast<rGeometry2*>(object);
            DvObject* node = r->mpGeometry;
            r->mpGeometry = nullptr;
            take(node);
        } else if (object->isKindOf(&rGeometry2Group::sDTI)) {
            takeItems(static_cast<rGeometry2Group*>(object)->mGeometryResourceArray);
        } else if (object->isKindOf(&rGeometry3::sDTI)) {
            takeItems(static_cast<rGeometry3*>(object)->mGroupArray);
        } else if (object->isKindOf(&DvArray::sDTI)) {
            auto* array = static_cast<DvArray*>(object);
            if (array->isAutoDelete())
                takeItems(*array);
        } else if (object->isKindOf(&nCollision::cCollisionNode::sDTI)) {
            takeNode(static_cast<nCollision::cCollisionNode*>(object));
        } else if (object->isKindOf(&nCollision::cGeometry::sDTI)) {
            takeEntry(static_cast<nCollision::cGeometry*>(object));
        }
    }

private:
    template <class T> void takeOwned(T*& field) {
        DvObject* object = field;
        field = nullptr;
        take(object);
    }
    void takeItems(DvArray& array) {
        for (u32 i = 0; i < array.getLength(); ++i) {
            DvObject* item = array.getAt(i);
            array.setAt(nullptr, i);
            take(item);
        }
    }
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
        DvObject* shape = entry->mLocalAllocate ? entry->mpGeometry : nullptr;
        entry->mpGeometry = nullptr;
        take(shape);
    }

    nCollision::MetObjects mSeen;
    std::vector<DvObject*> mOrder;
};

// Empties the array without deleting what it held, handing the items to a teardown.
std::vector<DvObject*> takeArrayItems(DvArray& array) {
    std::vector<DvObject*> items;
    for (u32 i = 0; i < array.getLength(); ++i) {
        items.push_back(array.getAt(i));
        array.setAt(nullptr, i);
    }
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

void nCollision::discardLoadedObjects(const std::vector<DvObject*>& objects,
                                      const std::vector<const DvObject*>& keep) {
    LoadTeardown teardown(keep);
    for (DvObject* object : objects)
        teardown.take(object);
}

// ---- rGeometry3 ----

rGeometry3::rGeometry3() {
    mAttr = 22;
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
    if (mpUniqueIdTable)
        allocator->free(mpUniqueIdTable);
    mpUniqueIdTable = nullptr;
    mUniqueIdCount = 0;
    const u64 bytes = static_cast<u64>(count) * sizeof(u32);
    if (count == 0 || bytes > 0xFFFFFFF0u)
        return;
    mpUniqueIdTable = static_cast<u32*>(allocator->allocate(static_cast<u32>(bytes), 16));
    if (!mpUniqueIdTable)
        return;
    // Entries a short stream never sets name no group rather than what the memory held.
    std::memset(mpUniqueIdTable, 0, bytes);
    mUniqueIdCount = count;
}

void rGeometry3::unload() {
    mGroupArray.clear(true);
}

nCollision::cGeometryJointGroup* rGeometry3::getGroup(u32 index) const {
    return static_cast<nCollision::cGeometryJointGroup*>(mGroupArray.getAt(index));
}

nCollision::cGeometryJointGroup* rGeometry3::getGroupById(u32 id) const {
    if (id >= mUniqueIdCount)
        return nullptr;
    return getGroup(mpUniqueIdTable[id]);
}

bool rGeometry3::checkLoaded() const {
    nCollision::MetObjects met{this};
    for (u32 i = 0; i < mGroupArray.getLength(); ++i)
        if (!checkJointGroup(mGroupArray.getAt(i), met))
            return false;
    return true;
}

bool rGeometry3::load(DvStream* stream) {
    u32 magic, version;
    if (!readHeader(stream, magic, version) || magic != kMagic || version != kVersion)
        return false;
    ObjectSerializer serializer(kGroupSerializerObjects);
    serializer.setClassFilter(&geo3StreamClass, nullptr);
    const bool loaded =
        serializer.loadBinary(stream, kGroupStreamHeaderValue, this, kGroupStreamMode) != nullptr;
    if (!checkLoaded()) {
        nCollision::discardLoadedObjects(takeArrayItems(mGroupArray), {this});
        return false;
    }
    return loaded;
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

bool rGeometry2Group::checkLoaded() const {
    nCollision::MetObjects met{this};
    for (u32 i = 0; i < getMemberCount(); ++i) {
        const DvObject* member = mGeometryResourceArray.getAt(i);
        if (!member)
            continue;
        if (!member->isKindOf(&rGeometry2::sDTI) ||
            !nCollision::checkLoadedGeometry(*static_cast<const rGeometry2*>(member), met))
            return false;
    }
    return true;
}

bool rGeometry2Group::load(DvStream* stream) {
    unload();
    mMagic = 0;
    mVersion = 0;
    if (!readHeader(stream, mMagic, mVersion) || mMagic != kMagic || mVersion != kVersion)
        return false;
    ObjectSerializer serializer(kGroupSerializerObjects);
    serializer.setClassFilter(&geogStreamClass, nullptr);
    const bool loaded =
        serializer.loadBinary(stream, kGroupStreamHeaderValue, this, kGroupStreamMode) != nullptr;
    // The members of a stream cut short are not kept: a holder would find them half made.
    if (!loaded || !checkLoaded()) {
        nCollision::discardLoadedObjects(takeArrayItems(mGeometryResourceArray), {this});
        return false;
    }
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
    mMagic = kMagic;
    mVersion = kVersion;
    if (!writeHeader(stream, mMagic, mVersion))
        return false;
    ObjectSerializer serializer(kGroupSerializerObjects);
    return serializer.saveBinary(stream, kGroupStreamHeaderValue, this, kGroupStreamMode, nullptr);
}
