/*
 * Backs three resources that link physical events to sound requests. Each load runs the same path:
 * the serializer fills the object through its registered properties, every entry is checked for
 * class and range, the entries are put in order, and a first-entry table of array indexes is built
 * for lookups by joint, id or material. The check has to come first, because the later steps cast
 * entries without testing them and use their numbers as table indexes. A file that fails the check
 * leaves its resource emptied and back at its defaults. First-entry tables are not properties, so
 * they are rebuilt from the arrays and do not travel with a save.
 */
#include "engine/sound/tables/sound_physics.h"

#include "engine/core/reflection/object_serializer.h"
#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"
#include "port/sys/log.h"

#include <algorithm>

// The entry bases cSoundPhysicsEntry and cSoundRigidEntry declare no class of their own, so the
// load checks name the concrete entry classes.
DV_DEFINE_CLASS(rSoundPhysicsJoint)
DV_DEFINE_CLASS(rSoundPhysicsJoint::cSoundJointRequestData)
DV_DEFINE_CLASS(rSoundPhysicsSoftBody)
DV_DEFINE_CLASS(rSoundPhysicsSoftBody::cSoundPhysicsRequestData)
DV_DEFINE_CLASS(rSoundPhysicsRigidBody)
DV_DEFINE_CLASS(rSoundPhysicsRigidBody::cSoundFirstRequestData)
DV_DEFINE_CLASS(rSoundPhysicsRigidBody::cSoundFinishRequestData)
DV_DEFINE_CLASS(rSoundPhysicsRigidBody::cSoundSlideRequestData)
DV_DEFINE_CLASS(rSoundPhysicsRigidBody::cSoundRollRequestData)
DV_DEFINE_CLASS(rSoundPhysicsRigidBody::cSoundPhysicsRequestData)

namespace {

using PT = PropertyType;
// Shared by the reader and the writer of all three resources; both sides have to pass the same
// value.
constexpr u32 kPhysicsFileValue = 1;
constexpr u32 kPhysicsObjectTable = 0x10000;

// Fills `resource` in place instead of creating a new object. The result only says whether the
// serializer accepted the file; ranges and entry classes are left to the calling load().
bool loadPhysicsFile(DvStream* stream, cResource* resource) {
    if (!stream)
        return false;
    ObjectSerializer serializer(kPhysicsObjectTable);
    return serializer.loadBinary(stream, kPhysicsFileValue, resource, SerializeMode::Scene) != nullptr;
}

// Writes the arrays in their present order. As load() sorts in place, saving a loaded table stores
// the sorted order and not necessarily that of the file it came from.
bool savePhysicsFile(DvStream* stream, cResource* resource) {
    if (!stream)
        return false;
    ObjectSerializer serializer(kPhysicsObjectTable);
    return serializer.saveBinary(stream, kPhysicsFileValue, resource, SerializeMode::Scene,
                                 resource->getDTI());
}

// An unchecked cast: call it only for an index below the length, and after physicsEntriesPresent()
// has accepted the array.
template <typename Entry> Entry* physicsEntryAt(const DvArray& array, u32 i) {
    return static_cast<Entry*>(array.getAt(i));
}

// Every element present and of the array's entry class.
template <typename Entry> bool physicsEntriesPresent(const DvArray& array) {
    // An empty array passes, so a resource without entries is valid. Classes derived from Entry
    // pass too.
    for (u32 i = 0; i < array.getLength(); ++i) {
        DvObject* e = array.getAt(i);
        if (!e || !e->isKindOf(&Entry::sDTI))
            return false;
    }
    return true;
}

// Ownership is switched on before the clear, so that the entries go with the array whatever its
// flag was. Each deleted entry then drops its request reference in its destructor.
void emptyPhysicsArray(DvArray& array) {
    array.setAutoDelete(true);
    array.clear(true);
}

} // namespace

// Balances the addRef in setRequest().
cSoundPhysicsEntry::~cSoundPhysicsEntry() {
    if (mpRequest)
        cResource::release(mpRequest);
}

// Takes one reference on the new request and gives up the one on the old. Null is allowed and just
// detaches the entry.
void cSoundPhysicsEntry::setRequest(cResource* const& request) {
    // Assigning the same request must change nothing: releasing first could drop the last
    // reference, and the addRef below would then touch a destroyed resource.
    if (request == mpRequest)
        return;
    if (mpRequest)
        cResource::release(mpRequest);
    mpRequest = request;
    if (mpRequest)
        cResource::addRef(mpRequest);
}

// Called last by every entry class, so the request and its number follow the entry's own
// properties. The request goes through the accessors because a raw write to mpRequest would skip
// the reference counting.
void cSoundPhysicsEntry::appendRequestProperties(DvPropertyList* list) {
    list->append(DvProperty(this, "SoundRequest", "resource",
                            propertyGetter<PT::Custom, &cSoundPhysicsEntry::getRequest>(),
                            propertySetter<PT::Custom, &cSoundPhysicsEntry::setRequest>()));
    list->append(DvProperty(this, "ReqNo", PT::U32, 0, &mRequestNo));
}

// ---- joints

void rSoundPhysicsJoint::cSoundJointRequestData::registerProperties(DvPropertyList* list) {
    DvObject::registerProperties(list);
    list->append(DvProperty(this, "JointNo", PT::U32, 0, &mJointNo));
    list->append(DvProperty(this, "Speed", PT::F32, 0, &mSpeed));
    list->append(DvProperty(this, "SoundJointNo", PT::S32, 0, &mSoundJointNo));
    appendRequestProperties(list);
}

rSoundPhysicsJoint::rSoundPhysicsJoint() {
    mAttr = 22;
    mSoundJointDataArray.setAutoDelete(true);
    resetTables();
}

rSoundPhysicsJoint::~rSoundPhysicsJoint() {
    emptyPhysicsArray(mSoundJointDataArray);
}

// -1 marks a joint without entries, and the conversion table starts as the identity. The
// constructor depends on this call, since neither array has an initializer.
void rSoundPhysicsJoint::resetTables() {
    std::fill(std::begin(mFirstEntry), std::end(mFirstEntry), -1);
    for (u32 i = 0; i < kJoints; ++i)
        mJointNoConvTbl[i] = i;
}

// The conversion table is a property, so a loaded file can replace the identity set by
// resetTables().
void rSoundPhysicsJoint::registerProperties(DvPropertyList* list) {
    cResource::registerProperties(list);
    list->append(DvProperty(this, "mSoundJointDataArray", PT::Class, 0, &mSoundJointDataArray));
    list->append(
        DvProperty(this, "mJointNoConvTbl", PT::U32, PropertyAttribute::Array, &mJointNoConvTbl[0], kJoints));
}

void rSoundPhysicsJoint::unload() {
    emptyPhysicsArray(mSoundJointDataArray);
    resetTables();
}

bool rSoundPhysicsJoint::save(DvStream* stream) {
    return savePhysicsFile(stream, this);
}

bool rSoundPhysicsJoint::load(DvStream* stream) {
    if (!loadPhysicsFile(stream, this))
        return false;
    DvArray& entries = mSoundJointDataArray;
    entries.setAutoDelete(true);
    // The class check guards the loop below: `fits` is tested before getEntry(), so no null or
    // foreign entry is dereferenced.
    bool fits = physicsEntriesPresent<cSoundJointRequestData>(entries);
    for (u32 i = 0; fits && i < entries.getLength(); ++i)
        fits = getEntry(i)->mJointNo < kJoints;
    // By now the file's content is already in the object, so unload() clears it. Joint 499 is the
    // highest accepted; 500 would index past mFirstEntry.
    if (!fits) {
        PORT_LOG_WARNING("sound", "%s: a joint entry lies outside the tables", getPath());
        unload();
        return false;
    }
    // Brings the entries of one joint together, ordered by speed within the joint. The table built
    // below relies on this grouping.
    entries.sort(
        [](DvObject* a, DvObject* b, void*) {
            auto* x = static_cast<cSoundJointRequestData*>(a);
            auto* y = static_cast<cSoundJointRequestData*>(b);
            return x->mJointNo != y->mJointNo ? x->mJointNo > y->mJointNo : x->mSpeed >= y->mSpeed;
        },
        nullptr);
    std::fill(std::begin(mFirstEntry), std::end(mFirstEntry), -1);
    // An index is stored only where the joint number changes. If the sorted numbers run 3, 7, 7,
    // 9, slot 3 gets 0, slot 7 gets 1 and slot 9 gets 3; the other slots stay -1.
    for (u32 i = 0; i < entries.getLength(); ++i) {
        if (i == 0 || getEntry(i)->mJointNo != getEntry(i - 1)->mJointNo)
            mFirstEntry[getEntry(i)->mJointNo] = static_cast<s32>(i);
    }
    return true;
}

// ---- soft bodies

void rSoundPhysicsSoftBody::cSoundPhysicsRequestData::registerProperties(DvPropertyList* list) {
    DvObject::registerProperties(list);
    list->append(DvProperty(this, "Id", PT::U32, 0, &mId));
    list->append(DvProperty(this, "Distance", PT::F32, 0, &mDistance));
    appendRequestProperties(list);
}

rSoundPhysicsSoftBody::rSoundPhysicsSoftBody() {
    mAttr = 22;
    mSoundPhysicsDataArray.setAutoDelete(true);
    resetTables();
}

rSoundPhysicsSoftBody::~rSoundPhysicsSoftBody() {
    emptyPhysicsArray(mSoundPhysicsDataArray);
}

// Also sets the largest distance that holds until a file with entries is loaded.
void rSoundPhysicsSoftBody::resetTables() {
    std::fill(std::begin(mFirstEntry), std::end(mFirstEntry), -1);
    for (u32 i = 0; i < kIds; ++i)
        mIdConvTbl[i] = i;
    mLargestDistance = 100.0f;
}

void rSoundPhysicsSoftBody::registerProperties(DvPropertyList* list) {
    cResource::registerProperties(list);
    list->append(DvProperty(this, "mSoundPhysicsDataArray", PT::Class, 0, &mSoundPhysicsDataArray));
    list->append(DvProperty(this, "mIdConvTbl", PT::U32, PropertyAttribute::Array, &mIdConvTbl[0], kIds));
}

void rSoundPhysicsSoftBody::unload() {
    emptyPhysicsArray(mSoundPhysicsDataArray);
    resetTables();
}

bool rSoundPhysicsSoftBody::save(DvStream* stream) {
    return savePhysicsFile(stream, this);
}

bool rSoundPhysicsSoftBody::load(DvStream* stream) {
    if (!loadPhysicsFile(stream, this))
        return false;
    DvArray& entries = mSoundPhysicsDataArray;
    entries.setAutoDelete(true);
    bool fits = physicsEntriesPresent<cSoundPhysicsRequestData>(entries);
    for (u32 i = 0; fits && i < entries.getLength(); ++i)
        fits = getEntry(i)->mId < kIds;
    if (!fits) {
        PORT_LOG_WARNING("sound", "%s: a soft-body entry lies outside the tables", getPath());
        unload();
        return false;
    }
    std::fill(std::begin(mFirstEntry), std::end(mFirstEntry), -1);
    // The code below reads entry 0, so it needs at least one entry. An empty table is still a
    // successful load.
    if (entries.getLength() == 0)
        return true;
    // This first sort only serves to bring the entry with the largest distance to index 0, where
    // it is read once. The second sort then replaces the order.
    entries.sort(
        [](DvObject* a, DvObject* b, void*) {
            return static_cast<cSoundPhysicsRequestData*>(a)->mDistance <=
                   static_cast<cSoundPhysicsRequestData*>(b)->mDistance;
        },
        nullptr);
    mLargestDistance = getEntry(0)->mDistance;
    // The final order: grouped by id, then by distance. Running it before the distance is taken
    // would leave entry 0 belonging to some id instead of to the largest distance.
    entries.sort(
        [](DvObject* a, DvObject* b, void*) {
            auto* x = static_cast<cSoundPhysicsRequestData*>(a);
            auto* y = static_cast<cSoundPhysicsRequestData*>(b);
            return x->mId != y->mId ? x->mId > y->mId : x->mDistance >= y->mDistance;
        },
        nullptr);
    // Same scheme as for joints: ids 2, 2, 5 in sorted order give slot 2 index 0 and slot 5 index
    // 2.
    for (u32 i = 0; i < entries.getLength(); ++i) {
        if (i == 0 || getEntry(i)->mId != getEntry(i - 1)->mId)
            mFirstEntry[getEntry(i)->mId] = static_cast<s32>(i);
    }
    return true;
}

// ---- rigid bodies

void rSoundPhysicsRigidBody::cSoundFirstRequestData::registerProperties(DvPropertyList* list) {
    DvObject::registerProperties(list);
    list->append(DvProperty(this, "TargetMaterialNo", PT::S8, 0, &mTargetMaterialNo));
    appendRequestProperties(list);
}

void rSoundPhysicsRigidBody::cSoundFinishRequestData::registerProperties(DvPropertyList* list) {
    DvObject::registerProperties(list);
    list->append(DvProperty(this, "TargetMaterialNo", PT::S8, 0, &mTargetMaterialNo));
    appendRequestProperties(list);
}

void rSoundPhysicsRigidBody::cSoundSlideRequestData::registerProperties(DvPropertyList* list) {
    DvObject::registerProperties(list);
    list->append(DvProperty(this, "TargetMaterialNo", PT::S8, 0, &mTargetMaterialNo));
    // The shared mValue appears under a name of its own for each kind: a speed here, a force for
    // impacts, a revolution for rolls.
    list->append(DvProperty(this, "Speed", PT::F32, 0, &mValue));
    appendRequestProperties(list);
}

void rSoundPhysicsRigidBody::cSoundRollRequestData::registerProperties(DvPropertyList* list) {
    DvObject::registerProperties(list);
    list->append(DvProperty(this, "TargetMaterialNo", PT::S8, 0, &mTargetMaterialNo));
    // Goes through accessors because the unit differs: the property holds turns, mValue radians. A
    // property value of 0.5 is stored as about 3.1416 and read back as 0.5.
    list->append(DvProperty(this, PT::F32, "Revolution",
                            propertyGetter<PT::F32, &cSoundRollRequestData::getRevolution>(),
                            propertySetter<PT::F32, &cSoundRollRequestData::setRevolution>()));
    appendRequestProperties(list);
}

void rSoundPhysicsRigidBody::cSoundPhysicsRequestData::registerProperties(DvPropertyList* list) {
    DvObject::registerProperties(list);
    list->append(DvProperty(this, "TargetMaterialNo", PT::S8, 0, &mTargetMaterialNo));
    list->append(DvProperty(this, "Force", PT::F32, 0, &mValue));
    appendRequestProperties(list);
}

rSoundPhysicsRigidBody::rSoundPhysicsRigidBody() {
    mAttr = 22;
    for (DvArray* a : mArrays)
        a->setAutoDelete(true);
    resetTables();
}

rSoundPhysicsRigidBody::~rSoundPhysicsRigidBody() {
    for (DvArray* a : mArrays)
        emptyPhysicsArray(*a);
}

// Both flag arrays start as true, so each kind is looked up by material unless a file says
// otherwise.
void rSoundPhysicsRigidBody::resetTables() {
    for (auto& table : mFirstEntry)
        std::fill(std::begin(table), std::end(table), -1);
    std::fill(std::begin(mIsUsingMaterialNo), std::end(mIsUsingMaterialNo), true);
    std::fill(std::begin(mEnableRequestDuringContact), std::end(mEnableRequestDuringContact), true);
    for (u32 i = 0; i < kMaterials; ++i)
        mMaterialNoConvTbl[i] = static_cast<s8>(i);
}

void rSoundPhysicsRigidBody::registerProperties(DvPropertyList* list) {
    cResource::registerProperties(list);
    list->append(DvProperty(this, "mSoundFirstDataArray", PT::Class, 0, &mSoundFirstDataArray));
    list->append(DvProperty(this, "mSoundFinishDataArray", PT::Class, 0, &mSoundFinishDataArray));
    list->append(DvProperty(this, "mSoundSlideDataArray", PT::Class, 0, &mSoundSlideDataArray));
    list->append(DvProperty(this, "mSoundRollDataArray", PT::Class, 0, &mSoundRollDataArray));
    list->append(DvProperty(this, "mSoundPhysicsDataArray", PT::Class, 0, &mSoundPhysicsDataArray));
    list->append(DvProperty(this, "mIsUsingMaterialNo", PT::Bool, PropertyAttribute::Array,
                            &mIsUsingMaterialNo[0], kKinds));
    list->append(DvProperty(this, "mEnableRequestDuringContact", PT::Bool, PropertyAttribute::Array,
                            &mEnableRequestDuringContact[0], kKinds));
    list->append(DvProperty(this, "mMaterialNoConvTbl", PT::S8, PropertyAttribute::Array,
                            &mMaterialNoConvTbl[0], kMaterials));
}

void rSoundPhysicsRigidBody::unload() {
    for (DvArray* a : mArrays)
        emptyPhysicsArray(*a);
    resetTables();
}

bool rSoundPhysicsRigidBody::save(DvStream* stream) {
    return savePhysicsFile(stream, this);
}

// Material -1 reads the extra slot 64, and materials 0 to 63 read their own. Passing 64 is
// refused; otherwise it would reach the slot of -1. A result of -1 means no entry, or a kind that
// does not use materials.
s32 rSoundPhysicsRigidBody::getFirstEntry(u32 kind, s32 material) const {
    if (kind >= kKinds || material < -1 || material >= s32(kMaterials))
        return -1;
    return mFirstEntry[kind][material == -1 ? kMaterials : static_cast<u32>(material)];
}

bool rSoundPhysicsRigidBody::load(DvStream* stream) {
    if (!loadPhysicsFile(stream, this))
        return false;
    // One check per array, as each has its own entry class. Only after all five pass may the code
    // treat the entries as cSoundRigidEntry.
    bool fits = physicsEntriesPresent<cSoundFirstRequestData>(mSoundFirstDataArray) &&
                physicsEntriesPresent<cSoundFinishRequestData>(mSoundFinishDataArray) &&
                physicsEntriesPresent<cSoundSlideRequestData>(mSoundSlideDataArray) &&
                physicsEntriesPresent<cSoundRollRequestData>(mSoundRollDataArray) &&
                physicsEntriesPresent<cSoundPhysicsRequestData>(mSoundPhysicsDataArray);
    for (u32 k = 0; fits && k < kKinds; ++k) {
        for (u32 i = 0; fits && i < mArrays[k]->getLength(); ++i) {
            // Valid materials are -1 to 63, which is exactly the range that slot() below maps into
            // the 65 slots.
            const s8 material = physicsEntryAt<cSoundRigidEntry>(*mArrays[k], i)->mTargetMaterialNo;
            fits = material >= -1 && material < s8(kMaterials);
        }
    }
    if (!fits) {
        PORT_LOG_WARNING("sound", "%s: a contact entry lies outside the tables", getPath());
        unload();
        return false;
    }
    for (u32 k = 0; k < kKinds; ++k) {
        DvArray& entries = *mArrays[k];
        entries.setAutoDelete(true);
        std::fill(std::begin(mFirstEntry[k]), std::end(mFirstEntry[k]), -1);
        // Moves -1 to the end of the row: material 5 uses slot 5, material -1 uses slot 64. A
        // direct index of -1 would fall outside the row.
        auto slot = [](s8 material) { return material == -1 ? kMaterials : static_cast<u32>(material); };
        // Kinds 0 and 1 carry no value and keep the order of the file, so the order of mArrays
        // must match the kind numbers.
        if (k >= 2) {
            // The flag is a property and was just read from the file. With it set, entries are
            // grouped by material and then ordered by value; without it, the value alone decides
            // and materials are mixed.
            if (mIsUsingMaterialNo[k])
                entries.sort(
                    [](DvObject* a, DvObject* b, void*) {
                        auto* x = static_cast<cSoundRigidEntry*>(a);
                        auto* y = static_cast<cSoundRigidEntry*>(b);
                        return x->mTargetMaterialNo != y->mTargetMaterialNo
                                   ? x->mTargetMaterialNo > y->mTargetMaterialNo
                                   : x->mValue >= y->mValue;
                    },
                    nullptr);
            else
                entries.sort(
                    [](DvObject* a, DvObject* b, void*) {
                        return static_cast<cSoundRigidEntry*>(a)->mValue >=
                               static_cast<cSoundRigidEntry*>(b)->mValue;
                    },
                    nullptr);
        }
        // Without materials there are no groups to point at. The row stays at -1, and the entries
        // have to be reached through the array itself.
        if (!mIsUsingMaterialNo[k])
            continue;
        // For materials 4, 4, -1 a first-contact table ends with slot 4 at 1 and slot 64 at 2. A
        // slide table whose sorted materials run the same way keeps slot 4 at 0, the start of its
        // group.
        for (u32 i = 0; i < entries.getLength(); ++i) {
            const s8 material = physicsEntryAt<cSoundRigidEntry>(entries, i)->mTargetMaterialNo;
            // First contact and end: the later entry wins; the sorted kinds keep their first.
            if (k < 2 || i == 0 ||
                material != physicsEntryAt<cSoundRigidEntry>(entries, i - 1)->mTargetMaterialNo)
                mFirstEntry[k][slot(material)] = static_cast<s32>(i);
        }
    }
    return true;
}
