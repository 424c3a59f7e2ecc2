/*
 * Fills five kinds of constraint resource from a stream and lists their fields for reflection.
 * Every load calls unload first, then reads into local storage and copies into the resource only
 * once all checks have passed, so a refused file leaves what unload left. Four classes share
 * loadStreamRecord. rCnsParentN has its own load because a joint table of variable length follows
 * its record, and it owns that table until unload or destruction.
 */
#include "engine/model/constraint/stream_constraint_resources.h"

#include "engine/core/memory/allocator.h"
#include "engine/core/reflection/property_list.h"
#include "engine/core/stream/stream_reader.h"

#include <bit>
#include <cstring>

DV_DEFINE_CLASS(rCnsParentN)
DV_DEFINE_CLASS(rCnsParent)
DV_DEFINE_CLASS(rCnsLookAt)
DV_DEFINE_CLASS(rCnsScaleNormalize)
DV_DEFINE_CLASS(rCnsRotateLimit)

// Records are copied from the file as they stand.
static_assert(std::endian::native == std::endian::little);

namespace {

using PT = PropertyType;

// Sizes the stack buffer below, so it has to name the largest record: 28 bytes here, against 16
// for rCnsLookAt and 8 for rCnsParentN. A bigger record type that is not named here would have all
// its files refused.
constexpr u32 kLargestStreamRecord = sizeof(rCnsRotateLimit::Data);

// The head and the record, both whole, with the class's magic and version 0; nothing is written
// into `head` or `record` otherwise.
bool readStreamHeadAndRecord(StreamReader& reader, u32 magic, StreamConstraintHead* head, void* record,
                             u32 recordBytes) {
    u8 bytes[sizeof(StreamConstraintHead) + kLargestStreamRecord];
    const u32 wanted = sizeof(StreamConstraintHead) + recordBytes;
    // The size test stands first so that the read can't run past `bytes`. A look-at file asks for
    // 16 + 16 = 32 bytes of the 44 available.
    if (recordBytes > kLargestStreamRecord || reader.read(bytes, wanted) != wanted)
        return false;
    StreamConstraintHead read;
    // Copied rather than cast, since a byte array promises no alignment for u32 fields.
    std::memcpy(&read, bytes, sizeof read);
    if (read.mMagic != magic || read.mVersion != kStreamConstraintVersion)
        return false;
    *head = read;
    std::memcpy(record, bytes + sizeof read, recordBytes);
    return true;
}

// The load every class but rCnsParentN shares: the head and one record straight into `data`.
template <class Data> bool loadStreamRecord(rConstraint* resource, DvStream* stream, u32 magic, Data* data) {
    if (!stream)
        return false;
    StreamReader reader(stream, kStreamConstraintReaderBytes);
    StreamConstraintHead head;
    Data record;
    if (!readStreamHeadAndRecord(reader, magic, &head, &record, sizeof record))
        return false;
    // The head's values are stored only after the whole read has succeeded, so a cut file can't
    // leave a new mID beside an old record.
    resource->mID = head.mID;
    resource->mPri = head.mPri;
    *data = record;
    return true;
}

} // namespace

rCnsParentN::rCnsParentN() {
    mAttr = ResourceAttr::Native;
}

rCnsParentN::~rCnsParentN() {
    freeTable();
}

void rCnsParentN::registerProperties(DvPropertyList* list) {
    rConstraint::registerProperties(list);
    list->append(DvProperty(this, "mData.attr", PT::U32, 0, &mData.attr));
    list->append(DvProperty(this, "mData.jointNum", PT::U32, 0, &mData.jointNum));
    // Three nodes give 6 entries, the joints and then their parents. The entry takes the table's
    // present address and length, so a list filled before a load or unload has to be refilled.
    const u32 entries = mpJointNo ? 2 * mData.jointNum : 0;
    list->append(DvProperty(this, "mpJointNo", PT::U8, PropertyAttribute::Array, mpJointNo, entries));
}

void rCnsParentN::freeTable() {
    if (mpJointNo)
        getClassAllocator(&sDTI)->free(mpJointNo);
    // Clearing the pointer lets unload and then the destructor both call this without a second
    // free.
    mpJointNo = nullptr;
}

bool rCnsParentN::load(DvStream* stream) {
    unload();
    if (!stream)
        return false;
    StreamReader reader(stream, kStreamConstraintReaderBytes);
    StreamConstraintHead head;
    Data data;
    // The count is tested before it sizes anything: 255 nodes need 510 bytes, exactly what `table`
    // holds.
    if (!readStreamHeadAndRecord(reader, kMagic, &head, &data, sizeof data) || data.jointNum > kMaxJointNum)
        return false;
    // Read before anything is kept, so a file that ends inside the table leaves the resource empty.
    u8 table[2 * kMaxJointNum];
    const u32 tableBytes = 2 * data.jointNum;
    if (reader.read(table, tableBytes) != tableBytes)
        return false;
    // With no nodes nothing is allocated, mpJointNo stays null from unload, and the load still
    // succeeds.
    if (tableBytes != 0) {
        auto* block = static_cast<u8*>(getClassAllocator(&sDTI)->allocate(tableBytes, 16));
        if (!block)
            return false;
        std::memcpy(block, table, tableBytes);
        mpJointNo = block;
    }
    // Nothing can fail from here on, so the table, the head values and jointNum change together.
    mID = head.mID;
    mPri = head.mPri;
    mData = data;
    return true;
}

void rCnsParentN::unload() {
    freeTable();
    mData = {};
}

rCnsParent::rCnsParent() {
    mAttr = ResourceAttr::Native;
}

void rCnsParent::registerProperties(DvPropertyList* list) {
    rConstraint::registerProperties(list);
    list->append(DvProperty(this, "mData.attr", PT::U16, 0, &mData.attr));
    list->append(DvProperty(this, "mData.jointNo", PT::U8, 0, &mData.jointNo));
    list->append(DvProperty(this, "mData.parentNo", PT::U8, 0, &mData.parentNo));
}

bool rCnsParent::load(DvStream* stream) {
    unload();
    return loadStreamRecord(this, stream, kMagic, &mData);
}

rCnsLookAt::rCnsLookAt() {
    mAttr = ResourceAttr::Native;
}

void rCnsLookAt::registerProperties(DvPropertyList* list) {
    rConstraint::registerProperties(list);
    // The record begins with dir and up, not jointNo. The order of the list is free because each
    // entry carries its own field's address.
    list->append(DvProperty(this, "mData.jointNo", PT::U8, 0, &mData.jointNo));
    list->append(DvProperty(this, "mData.dir", PT::U8, 0, &mData.dir));
    list->append(DvProperty(this, "mData.up", PT::U8, 0, &mData.up));
    list->append(DvProperty(this, "mData.targetJointNo", PT::U8, 0, &mData.targetJointNo));
    list->append(DvProperty(this, "mData.targetPos", PT::Float3, 0, &mData.targetPos));
}

bool rCnsLookAt::load(DvStream* stream) {
    unload();
    return loadStreamRecord(this, stream, kMagic, &mData);
}

void rCnsLookAt::unload() {
    mData = {};
}

rCnsScaleNormalize::rCnsScaleNormalize() {
    mAttr = ResourceAttr::Native;
}

void rCnsScaleNormalize::registerProperties(DvPropertyList* list) {
    rConstraint::registerProperties(list);
    list->append(DvProperty(this, "mJointNo", PT::U32, 0, &mJointNo));
}

bool rCnsScaleNormalize::load(DvStream* stream) {
    unload();
    // The record is a single u32, so Data is deduced as u32 and the file needs 16 + 4 = 20 bytes.
    return loadStreamRecord(this, stream, kMagic, &mJointNo);
}

void rCnsScaleNormalize::captureFromUnit(uConstraint* unit) {
    (void)unit;
}

rCnsRotateLimit::rCnsRotateLimit() {
    mAttr = ResourceAttr::Native;
}

void rCnsRotateLimit::registerProperties(DvPropertyList* list) {
    rConstraint::registerProperties(list);
    // The record's spare byte is loaded with the rest but has no entry in the list.
    list->append(DvProperty(this, "mData.jointNo", PT::U8, 0, &mData.jointNo));
    list->append(DvProperty(this, "mData.order", PT::U8, 0, &mData.order));
    list->append(DvProperty(this, "mData.axis", PT::U8, 0, &mData.axis));
    list->append(DvProperty(this, "mData.rotMax", PT::Float3, 0, &mData.rotMax));
    list->append(DvProperty(this, "mData.rotMin", PT::Float3, 0, &mData.rotMin));
}

bool rCnsRotateLimit::load(DvStream* stream) {
    unload();
    return loadStreamRecord(this, stream, kMagic, &mData);
}
