/*
 * Holds a request table as one block of file bytes and points into it instead of copying records
 * out. Loading reads the image, checks its counts, offsets, names and links against the image
 * size, creates the banks that records name and indexes the records by number. Saving writes the
 * same layout back. Building from a caller's arrays saves them to memory first and then runs the
 * checks of a load, so both routes end in resolveImage. Records, names and speaker tables point
 * into mpImage and are valid only as long as that block is held.
 */
#include "engine/sound/tables/sound_request.h"

#include "engine/app/resource/resource_manager.h"
#include "engine/core/memory/allocator.h"
#include "engine/core/stream/dv_memory_stream.h"
#include "engine/core/stream/dv_stream.h"
#include "engine/core/stream/stream_writer.h"
#include "engine/sound/tables/sound_bank.h"
#include "port/sys/log.h"

#include <cstring>

DV_DEFINE_CLASS(rSoundRequest)

using nSoundTable::fitsImage;
using nSoundTable::runFits;

namespace {

constexpr u32 kRequestWriterBuffer = 4096;
// save uses one label for each name, one for the name-offset table and one for each speaker table
// that has records: 10 names with all four tables take 15.
constexpr u32 kRequestLabels = 4096;

} // namespace

// The caller owns the returned block and must free it through the same owner's class allocator. An
// empty stream ends in null just like a failed allocation, and a short read gives the block back
// first.
u8* nSoundTable::readImage(DvStream* stream, const DvDTI* owner, const char* path, u32* size) {
    *size = stream->getSize();
    DvAllocator* allocator = getClassAllocator(owner);
    u8* image = allocator && *size ? static_cast<u8*>(allocator->allocate(*size, 16)) : nullptr;
    if (!image || stream->read(image, *size) != *size) {
        PORT_LOG_WARNING("sound", "%s: its %u bytes cannot be read", path, *size);
        if (image)
            allocator->free(image);
        return nullptr;
    }
    return image;
}

// ---- SoundNumberIndex

bool SoundNumberIndex::build(const void* records, u32 count, u16 (*numberAt)(const void*, u32)) {
    // The first pass finds the largest number, which sizes the index; the second fills it. Numbers
    // 3, 7 and 0xFFFF give 8 entries in 16 bytes. With no records the length is still 1, so the
    // index counts as built and find answers kNone.
    u32 largest = 0;
    for (u32 i = 0; i < count; ++i) {
        const u16 number = numberAt(records, i);
        if (number != kNone && number > largest)
            largest = number;
    }
    clear();
    const u32 length = largest + 1;
    DvAllocator* allocator = getClassAllocator(mpOwner);
    mpIndex = allocator ? static_cast<u16*>(allocator->allocate(length * 2, 16)) : nullptr;
    if (!mpIndex)
        return false;
    // kNone is left out of the maximum, so largest is at most 0xFFFE and the length at most
    // 0xFFFF, which still fits a u16.
    mLength = static_cast<u16>(length);
    for (u32 i = 0; i < length; ++i)
        mpIndex[i] = kNone;
    for (u32 i = 0; i < count; ++i) {
        const u16 number = numberAt(records, i);
        if (number != kNone)
            mpIndex[number] = static_cast<u16>(i);
    }
    return true;
}

void SoundNumberIndex::clear() {
    if (mpIndex)
        getClassAllocator(mpOwner)->free(mpIndex);
    mpIndex = nullptr;
    // With a length of 0, find answers kNone without reading through the null pointer.
    mLength = 0;
}

// ---- SpeakerTables

bool rSoundRequest::SpeakerTables::resolve(const u8* image, u32 size, const u32 counts[kTables],
                                           const u32 offsets[kTables], const char* path) {
    // The old pointers go first and the members are set only after the last check, so a failure
    // leaves four empty tables.
    clear();
    static const char* const names[kTables] = {"speaker-set", "speaker", "directional-curve",
                                               "directional-element"};
    const u8* at[kTables] = {};
    for (u32 t = 0; t < kTables; ++t) {
        // A table with neither offset nor records is absent and keeps a null pointer; a count
        // without an offset is refused below.
        if (offsets[t] == kNoTable && counts[t] == 0)
            continue;
        // Offsets must be multiples of 4 because the records are read in place as structs of
        // 32-bit fields. Three speakers at offset 200 need an image of at least 200 + 3 * 28 = 284
        // bytes.
        if (offsets[t] == kNoTable || offsets[t] % 4 != 0 ||
            !fitsImage(offsets[t], counts[t], kBytes[t], size)) {
            PORT_LOG_WARNING("sound", "%s: the %s table (%u at %u) does not fit the image", path, names[t],
                             counts[t], offsets[t]);
            return false;
        }
        at[t] = image + offsets[t];
    }
    const auto* sets = reinterpret_cast<const SpeakerSet*>(at[kSets]);
    const auto* speakers = reinterpret_cast<const Speaker*>(at[kSpeakers]);
    const auto* curves = reinterpret_cast<const DirectionalCurve*>(at[kCurves]);
    // The accessors test a link only for being negative, so its upper bound has to be proved here.
    // A set with speaker 4 and speakerNum 2 needs at least 6 speakers.
    for (u32 i = 0; i < counts[kSets]; ++i) {
        if (!runFits(sets[i].speaker, sets[i].speakerNum, counts[kSpeakers])) {
            PORT_LOG_WARNING("sound", "%s: speaker set %u links past the speakers", path, i);
            return false;
        }
    }
    for (u32 i = 0; i < counts[kSpeakers]; ++i) {
        if (!runFits(speakers[i].curve, 1, counts[kCurves])) {
            PORT_LOG_WARNING("sound", "%s: speaker %u links past the directional curves", path, i);
            return false;
        }
    }
    for (u32 i = 0; i < counts[kCurves]; ++i) {
        if (!runFits(curves[i].element, curves[i].elementNum, counts[kElements])) {
            PORT_LOG_WARNING("sound", "%s: directional curve %u links past the elements", path, i);
            return false;
        }
    }
    mpSets = sets;
    mpSpeakers = speakers;
    mpCurves = curves;
    mpElements = reinterpret_cast<const DirectionalElement*>(at[kElements]);
    for (u32 t = 0; t < kTables; ++t)
        mCount[t] = counts[t];
    return true;
}

void rSoundRequest::SpeakerTables::write(StreamWriter& writer) const {
    const void* tables[kTables] = {mpSets, mpSpeakers, mpCurves, mpElements};
    for (u32 t = 0; t < kTables; ++t) {
        if (!has(t))
            continue;
        // The address of the count is the key that ties this position to the offset word save
        // wrote in the header, so both places must use the same address.
        writer.defineLabel(&mCount[t]);
        writer.write(tables[t], mCount[t] * kBytes[t]);
    }
}

// ---- rSoundRequest

rSoundRequest::rSoundRequest() {
    mAttr = 18;
}

rSoundRequest::~rSoundRequest() {
    releaseContents();
    mNumberIndex.clear();
}

// Null also for zero bytes, so a caller whose count may be zero must look at the count before
// taking null as a failure.
void* rSoundRequest::allocate(u32 bytes) {
    DvAllocator* allocator = getClassAllocator(getDTI());
    return allocator && bytes ? allocator->allocate(bytes, 16) : nullptr;
}

void rSoundRequest::release(void* block) {
    if (block)
        getClassAllocator(getDTI())->free(block);
}

void rSoundRequest::releaseContents() {
    // The banks go before the array and the count, which are needed to reach them. Slots without a
    // bank are null and skipped.
    if (mppBanks) {
        for (u32 i = 0; i < mRequestNum; ++i) {
            if (mppBanks[i])
                cResource::release(mppBanks[i]);
        }
    }
    release(mppBanks);
    release(mppNames);
    release(mpImage);
    mppBanks = nullptr;
    mppNames = nullptr;
    mpImage = nullptr;
    mpRecords = nullptr;
    mRequestNum = mNameNum = 0;
    mTables.clear();
}

bool rSoundRequest::load(DvStream* stream) {
    // This comes before the stream is looked at, so a refused load leaves the table empty instead
    // of keeping the earlier contents.
    releaseContents();
    if (!stream)
        return false;
    u32 size = 0;
    mpImage = nSoundTable::readImage(stream, getDTI(), getPath(), &size);
    if (!mpImage)
        return false;
    // resolveImage can fail after allocating arrays or creating banks and does not clean up
    // itself; that is left to its callers.
    if (!resolveImage(size, true)) {
        releaseContents();
        return false;
    }
    return true;
}

bool rSoundRequest::resolveImage(u32 size, bool createBanks) {
    const u8* image = mpImage;
    // The size is tested first, so the header words are read only once all 48 bytes are known to
    // be there.
    if (size < kFirstRecord || nSoundTable::word(image) != kMagic ||
        nSoundTable::word(image + 4) != kVersion) {
        PORT_LOG_WARNING("sound", "%s: not a version 2 request table", getPath());
        return false;
    }
    const u32 requestNum = nSoundTable::word(image + 8);
    if (!fitsImage(kFirstRecord, requestNum, sizeof(RequestInfo), size)) {
        PORT_LOG_WARNING("sound", "%s: %u records do not fit its %u bytes", getPath(), requestNum, size);
        return false;
    }
    // The header holds magic, version and record count at 0, 4 and 8, the four table counts from
    // 12, the name-table offset at 28 and the four table offsets from 32. The records follow at
    // 48.
    u32 counts[SpeakerTables::kTables], offsets[SpeakerTables::kTables];
    for (u32 t = 0; t < SpeakerTables::kTables; ++t) {
        counts[t] = nSoundTable::word(image + 12 + 4 * t);
        offsets[t] = nSoundTable::word(image + 32 + 4 * t);
    }
    if (!mTables.resolve(image, size, counts, offsets, getPath()))
        return false;

    auto* records = reinterpret_cast<RequestInfo*>(mpImage + kFirstRecord);
    // The names the records use: the name-offset table holds at least the largest index plus one.
    s32 largestName = -1;
    for (u32 i = 0; i < requestNum; ++i) {
        if (records[i].bank < -1 || !runFits(records[i].speakerSet, 1, counts[SpeakerTables::kSets])) {
            PORT_LOG_WARNING("sound", "%s: record %u links past its tables", getPath(), i);
            return false;
        }
        if (records[i].bank > largestName)
            largestName = records[i].bank;
    }
    // In unsigned arithmetic: the largest index a record may give is INT32_MAX.
    const u32 nameNum = static_cast<u32>(largestName) + 1;
    // When no record names a bank, largestName is still -1, nameNum wraps to 0 and this offset is
    // not checked. A largest index of 3 means 4 names.
    const u32 nameTable = nSoundTable::word(image + 28);
    if (nameNum && (nameTable % 4 != 0 || !fitsImage(nameTable, nameNum, 4, size))) {
        PORT_LOG_WARNING("sound", "%s: the name-offset table (%u names at %u) does not fit the image",
                         getPath(), nameNum, nameTable);
        return false;
    }
    mppNames = static_cast<const char**>(allocate(nameNum * sizeof(char*)));
    mppBanks = static_cast<rSoundBank**>(allocate(requestNum * sizeof(rSoundBank*)));
    if ((nameNum && !mppNames) || (requestNum && !mppBanks)) {
        PORT_LOG_WARNING("sound", "%s: no memory for its links", getPath());
        return false;
    }
    for (u32 n = 0; n < nameNum; ++n) {
        const u32 offset = nSoundTable::word(image + nameTable + 4 * n);
        // The search for the NUL stops at the end of the image, so an unterminated name is
        // refused. A path of 63 characters passes, one of 64 does not.
        const void* end = offset < size ? std::memchr(image + offset, 0, size - offset) : nullptr;
        if (!end || static_cast<const u8*>(end) - (image + offset) >= kNameCapacity) {
            PORT_LOG_WARNING("sound", "%s: name %u (at %u) is not a path inside the image", getPath(), n,
                             offset);
            return false;
        }
        mppNames[n] = reinterpret_cast<const char*>(image + offset);
    }
    mNameNum = nameNum;
    mpRecords = records;
    // Set only now: if a name was refused above, the slots of mppBanks have not been filled, and
    // releaseContents must see a count of 0 to leave them alone.
    mRequestNum = requestNum;
    for (u32 i = 0; i < requestNum; ++i) {
        records[i].bankWord = 0;
        records[i].speakerSetWord = 0;
        mppBanks[i] = nullptr;
        // create is called for each record with a bank, even when two name the same one, to match
        // the release for each slot in releaseContents.
        if (createBanks && records[i].bank >= 0 && sResource::mpInstance)
            mppBanks[i] = static_cast<rSoundBank*>(sResource::mpInstance->create(
                &rSoundBank::sDTI, mppNames[records[i].bank], ResourceLoadFlag::LoadNow));
    }
    const bool indexed = mNumberIndex.build(records, requestNum, [](const void* r, u32 i) {
        return static_cast<const RequestInfo*>(r)[i].number;
    });
    if (!indexed) {
        PORT_LOG_WARNING("sound", "%s: no memory for its number index", getPath());
        return false;
    }
    return true;
}

const rSoundRequest::RequestInfo* rSoundRequest::findRequest(u32 number) const {
    if (mNumberIndex.isBuilt()) {
        // releaseContents does not clear the number index, so an index from earlier contents may
        // still be there. The test against mRequestNum turns its answers into null once the table
        // is empty.
        const u16 at = mNumberIndex.find(number);
        return at != SoundNumberIndex::kNone && at < mRequestNum ? &mpRecords[at] : nullptr;
    }
    for (u32 i = 0; i < mRequestNum; ++i) {
        if (mpRecords[i].number == number)
            return &mpRecords[i];
    }
    return nullptr;
}

// The record must be an element of this table, not a copy, because its slot is found by its
// distance from mpRecords.
rSoundBank* rSoundRequest::getBank(const RequestInfo* record) const {
    return mppBanks ? mppBanks[record - mpRecords] : nullptr;
}

bool rSoundRequest::attachBank(u32 index, rSoundBank* bank) {
    if (index >= mRequestNum || !mppBanks)
        return false;
    // The new reference is taken before the old one is dropped, so attaching the bank that is
    // already there cannot release its last reference in between.
    if (bank)
        cResource::addRef(bank);
    if (mppBanks[index])
        cResource::release(mppBanks[index]);
    mppBanks[index] = bank;
    return true;
}

// The order of the words written here must match the offsets resolveImage reads.
bool rSoundRequest::save(DvStream* stream) {
    if (!stream)
        return false;
    StreamWriter writer(stream, kRequestWriterBuffer, kRequestLabels);
    writer.writeU32(kMagic);
    writer.writeU32(kVersion);
    writer.writeU32(mRequestNum);
    for (u32 t = 0; t < SpeakerTables::kTables; ++t)
        writer.writeU32(mTables.mCount[t]);
    writer.writeLabelOffset(&mppNames);
    for (u32 t = 0; t < SpeakerTables::kTables; ++t) {
        if (mTables.has(t))
            writer.writeLabelOffset(&mTables.mCount[t]);
        else
            writer.writeU32(kNoTable);
    }
    for (u32 i = 0; i < mRequestNum; ++i) {
        // A copy is changed because mpRecords is const and, during build, belongs to the caller,
        // whose link words may hold anything.
        RequestInfo record = mpRecords[i];
        record.bankWord = 0;
        record.speakerSetWord = 0;
        writer.write(&record, sizeof record);
    }
    // The address of the member labels the table and the address of each element labels its
    // string, so the table and its first string have different keys.
    writer.defineLabel(&mppNames);
    for (u32 n = 0; n < mNameNum; ++n)
        writer.writeLabelOffset(&mppNames[n]);
    for (u32 n = 0; n < mNameNum; ++n) {
        writer.defineLabel(&mppNames[n]);
        writer.writeString(mppNames[n]);
    }
    // The strings can end on any byte; the padding restores the multiple of 4 that
    // SpeakerTables::resolve demands of table offsets.
    writer.align(16);
    mTables.write(writer);
    writer.flush();
    return !writer.hasFailed();
}

bool rSoundRequest::build(const RequestInfo* records, u32 count, const char* const* names, u32 nameCount,
                          const SpeakerSet* sets, u32 setCount, const Speaker* speakers, u32 speakerCount,
                          const DirectionalCurve* curves, u32 curveCount, const DirectionalElement* elements,
                          u32 elementCount) {
    releaseContents();
    // The caller's tables are written out as a file image, which is then taken like a loaded one.
    mpRecords = records;
    mRequestNum = count;
    // The caller's arrays are only borrowed for save, which does not change them; the const_cast
    // just fits the member's type.
    mppNames = const_cast<const char**>(names);
    mNameNum = nameCount;
    mTables.mpSets = sets;
    mTables.mpSpeakers = speakers;
    mTables.mpCurves = curves;
    mTables.mpElements = elements;
    const u32 counts[SpeakerTables::kTables] = {setCount, speakerCount, curveCount, elementCount};
    std::memcpy(mTables.mCount, counts, sizeof counts);
    DvMemoryStream written;
    const bool saved = save(&written);
    // The borrowed pointers must be dropped before releaseContents can run again, or it would free
    // the caller's name array as its own.
    mpRecords = nullptr;
    mppNames = nullptr;
    mRequestNum = mNameNum = 0;
    mTables.clear();
    if (!saved)
        return false;
    const u32 size = written.tell();
    mpImage = static_cast<u8*>(allocate(size));
    if (!mpImage) {
        releaseContents();
        return false;
    }
    std::memcpy(mpImage, written.getBuffer(), size);
    // Names past the largest bank index in use are not kept: five names with a largest index of 2
    // leave mNameNum at 3. The bank slots stay null until attachBank fills them.
    if (!resolveImage(size, false)) {
        releaseContents();
        return false;
    }
    return true;
}
