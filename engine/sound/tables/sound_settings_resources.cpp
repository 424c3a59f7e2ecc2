/*
 * Reads equalizer and reverb settings files into lists of objects that are looked up by id. Both
 * resources hand their record size and two callbacks to the shared SoundSettingsTable: one makes
 * an object from a record's bytes, the other reads an object's id. The table checks the header,
 * makes the entries and builds an index from id to list position, which find then uses. Values are
 * copied out of the file, so its buffer is gone when load returns.
 */
#include "engine/sound/tables/sound_settings_resources.h"

#include "engine/core/reflection/property_list.h"
#include "engine/core/stream/dv_stream.h"

#include <algorithm>
#include <cstring>

namespace {

// Little-endian words of a settings file.
u32 settingsWord(const u8* p) {
    // Built byte by byte, so neither the host's byte order nor the alignment of p matters: 2C 01
    // 00 00 gives 0x12C, or 300. The casts come before the shifts because a top byte of 0x80 or
    // more would not fit a signed int when shifted by 24.
    return static_cast<u32>(p[0]) | static_cast<u32>(p[1]) << 8 | static_cast<u32>(p[2]) << 16 |
           static_cast<u32>(p[3]) << 24;
}
s32 settingsInt(const u8* p) {
    return static_cast<s32>(settingsWord(p));
}
f32 settingsReal(const u8* p) {
    const u32 w = settingsWord(p);
    f32 f;
    // The bits are copied, not converted: the word 0x3F800000 becomes 1.0, where a cast would give
    // about a billion.
    std::memcpy(&f, &w, sizeof f);
    return f;
}

} // namespace

SoundSettingsTable::SoundSettingsTable(u32 magic) : mMagic(magic) {
    // The entries are made with new by the callbacks and clear has no delete of its own, so
    // freeing them rests on this setting.
    mEntries.setAutoDelete(true);
}

void SoundSettingsTable::clear() {
    mEntries.resize(0);
    mEntries.reserve(0);
    mIndex.clear();
}

bool SoundSettingsTable::load(DvStream* stream, u32 entryBytes, MakeEntry makeEntry, EntryId entryId) {
    if (!stream)
        return false;
    const u32 size = stream->getSize();
    if (size == 0)
        return false;
    std::vector<u8> file(size);
    // The header is read only after this test, which also keeps size - kHeaderBytes below from
    // wrapping.
    if (stream->read(file.data(), size) != size || size < kHeaderBytes)
        return false;
    const u8* p = file.data();
    // Little-endian as well: bytes 05 01 give 261 entries.
    const u16 count = static_cast<u16>(p[6] | p[7] << 8);
    if (settingsWord(p) != mMagic || p[4] != 1)
        return false;
    // The entries the header counts must all be in the file.
    if (static_cast<u64>(count) * entryBytes > size - kHeaderBytes)
        return false;

    // Nothing in the table has changed up to here, so a file refused by the checks above leaves
    // the earlier entries and index in use.
    mVersion = p[4];
    mSpare = p[5];
    mEntryCount = count;
    mHeaderWord = settingsWord(p + 8);
    clear();
    for (u32 i = 0; i < count; ++i) {
        DvObject* entry = makeEntry(p + kHeaderBytes + static_cast<size_t>(i) * entryBytes);
        // An entry the array did not take has no owner and is deleted here. Skipped entries make
        // the list shorter than mEntryCount, which keeps the header's count.
        if (entry && mEntries.push(entry) == DvArray::kNoIndex)
            delete entry;
    }

    // Ids from 0 to kMaxId are indexed; -1 means none, and any other id is left out: it would not
    // fit the 16-bit table.
    s32 largest = 0;
    // Taken from the list and not from the file, since the index stores list positions. Ids 2, 5
    // and -1 give a largest of 5 and six slots, with slot 2 holding 0 and slot 5 holding 1.
    for (u32 i = 0; i < mEntries.getLength(); ++i) {
        const s32 id = entryId(mEntries.getAt(i));
        if (id >= 0 && id <= kMaxId)
            largest = std::max(largest, id);
    }
    // There is at least one slot even without entries, so after a successful load find goes
    // through the index.
    mIndex.assign(static_cast<size_t>(largest) + 1, kNoEntry);
    for (u32 i = 0; i < mEntries.getLength(); ++i) {
        const s32 id = entryId(mEntries.getAt(i));
        // When two entries share an id, the later one overwrites the slot and is the one found.
        if (id >= 0 && id <= kMaxId)
            mIndex[static_cast<size_t>(id)] = static_cast<u16>(i);
    }
    return true;
}

DvObject* SoundSettingsTable::find(s32 id, EntryId entryId) const {
    // With an index, an id outside it is answered with null and no scan, so an entry whose id is
    // above kMaxId is in the list but not found. The scan below serves only a table without an
    // index.
    if (!mIndex.empty()) {
        if (id < 0 || static_cast<size_t>(id) >= mIndex.size())
            return nullptr;
        const u16 at = mIndex[static_cast<size_t>(id)];
        return at != kNoEntry && at < mEntries.getLength() ? mEntries.getAt(at) : nullptr;
    }
    for (u32 i = 0; i < mEntries.getLength(); ++i) {
        if (entryId(mEntries.getAt(i)) == id)
            return mEntries.getAt(i);
    }
    return nullptr;
}

// ---- rSoundEQ

DV_DEFINE_CLASS(rSoundEQ)
DV_DEFINE_CLASS(rSoundEQ::cEQData)

namespace {

// The cast is unchecked, so this may only be paired with a table filled by makeEqEntry.
s32 eqEntryId(DvObject* entry) {
    return static_cast<rSoundEQ::cEQData*>(entry)->mId;
}

// A record starts with its id and category, and the block for set follows at byte 8. set reads 60
// bytes of it, so a record must hold at least 68.
DvObject* makeEqEntry(const u8* bytes) {
    auto* entry = new rSoundEQ::cEQData();
    if (entry)
        entry->set(bytes + 8, settingsInt(bytes), settingsWord(bytes + 4), "NONE");
    return entry;
}

s32 reverbEntryId(DvObject* entry) {
    return static_cast<rSoundReverb::cSoundReverbData*>(entry)->mId;
}

// Laid out like an equalizer record, but the second word is a real, the output level. set reads 56
// bytes from byte 8 on, so a record must hold at least 64.
DvObject* makeReverbEntry(const u8* bytes) {
    auto* entry = new rSoundReverb::cSoundReverbData();
    if (entry)
        entry->set(bytes + 8, settingsInt(bytes), settingsReal(bytes + 4), "NONE");
    return entry;
}

} // namespace

// A null block leaves all fields as they were, the id included.
void rSoundEQ::cEQData::set(const void* block, s32 id, u32 category, const char*) {
    if (!block)
        return;
    const u8* p = static_cast<const u8*>(block);
    mId = id;
    mCategory = category;
    mEnable = settingsWord(p);
    mLowType = settingsWord(p + 4);
    mHighType = settingsWord(p + 8);
    // The order of this list is the file order, since entry i is read from byte 12 + 4 * i:
    // mHighFreq, at position 9, comes from byte 48 of the block. Moving a name changes which value
    // it receives.
    f32* const values[] = {&mLowFreq,     &mLowGain,     &mLowQ,     &mMidLowFreq, &mMidLowGain, &mMidLowQ,
                           &mMidHighFreq, &mMidHighGain, &mMidHighQ, &mHighFreq,   &mHighGain,   &mHighQ};
    for (u32 i = 0; i < std::size(values); ++i)
        *values[i] = settingsReal(p + 12 + 4 * i);
}

void rSoundEQ::cEQData::registerProperties(DvPropertyList* list) {
    using PT = PropertyType;
    list->append(DvProperty(this, "mId", PT::S32, 0, &mId));
    list->append(DvProperty(this, "mCategory", PT::U32, 0, &mCategory));
    list->append(DvProperty(this, "mEnable", PT::U32, 0, &mEnable));
    list->append(DvProperty(this, "mLowType", PT::U32, 0, &mLowType));
    list->append(DvProperty(this, "mHighType", PT::U32, 0, &mHighType));
    // Each name stands beside the field it exposes, so the two must be changed together.
    const std::pair<const char*, f32*> reals[] = {
        {"mLowFreq", &mLowFreq},         {"mLowGain", &mLowGain},         {"mLowQ", &mLowQ},
        {"mMidLowFreq", &mMidLowFreq},   {"mMidLowGain", &mMidLowGain},   {"mMidLowQ", &mMidLowQ},
        {"mMidHighFreq", &mMidHighFreq}, {"mMidHighGain", &mMidHighGain}, {"mMidHighQ", &mMidHighQ},
        {"mHighFreq", &mHighFreq},       {"mHighGain", &mHighGain},       {"mHighQ", &mHighQ}};
    for (const auto& [name, field] : reals)
        list->append(DvProperty(this, name, PT::F32, 0, field));
}

rSoundEQ::rSoundEQ() {
    mAttr = 22;
}

rSoundEQ::~rSoundEQ() {
    mTable.clear();
}

bool rSoundEQ::load(DvStream* stream) {
    // The record size and both callbacks must belong to the same entry class, because the table
    // itself sees only DvObject.
    return mTable.load(stream, kEntryBytes, &makeEqEntry, &eqEntryId);
}

const rSoundEQ::cEQData* rSoundEQ::findEntry(s32 id) const {
    return static_cast<const cEQData*>(mTable.find(id, &eqEntryId));
}

// ---- rSoundReverb

DV_DEFINE_CLASS(rSoundReverb)
DV_DEFINE_CLASS(rSoundReverb::cSoundReverbData)

void rSoundReverb::cSoundReverbData::set(const void* block, s32 id, f32 outputLevel, const char*) {
    if (!block)
        return;
    const u8* p = static_cast<const u8*>(block);
    mId = id;
    mOutputLevel = outputLevel;
    mRoom = settingsInt(p);
    mRoomHF = settingsInt(p + 4);
    mDecayTime = settingsReal(p + 8);
    mDecayHFRatio = settingsReal(p + 12);
    mReflections = settingsInt(p + 16);
    mReflectionsDelay = settingsReal(p + 20);
    mReverb = settingsInt(p + 24);
    // As in the equalizer, position decides the source: the seven reals follow the mixed fields
    // from byte 28, so mRoomLF, the last, is read from byte 52.
    f32* const values[] = {&mReverbDelay,           &mDiffusion,   &mDensity, &mHFReference,
                           &mEarlyReflectionScaler, &mLFreference, &mRoomLF};
    for (u32 i = 0; i < std::size(values); ++i)
        *values[i] = settingsReal(p + 28 + 4 * i);
}

void rSoundReverb::cSoundReverbData::registerProperties(DvPropertyList* list) {
    using PT = PropertyType;
    list->append(DvProperty(this, "mId", PT::U32, 0, &mId));
    list->append(DvProperty(this, "mOutputLevel", PT::F32, 0, &mOutputLevel));
    list->append(DvProperty(this, "mRoom", PT::S32, 0, &mRoom));
    list->append(DvProperty(this, "mRoomHF", PT::S32, 0, &mRoomHF));
    list->append(DvProperty(this, "mDecayTime", PT::F32, 0, &mDecayTime));
    list->append(DvProperty(this, "mDecayHFRatio", PT::F32, 0, &mDecayHFRatio));
    list->append(DvProperty(this, "mReflections", PT::S32, 0, &mReflections));
    list->append(DvProperty(this, "mReflectionsDelay", PT::F32, 0, &mReflectionsDelay));
    list->append(DvProperty(this, "mReverb", PT::S32, 0, &mReverb));
    list->append(DvProperty(this, "mReverbDelay", PT::F32, 0, &mReverbDelay));
    list->append(DvProperty(this, "mDiffusion", PT::F32, 0, &mDiffusion));
    list->append(DvProperty(this, "mDensity", PT::F32, 0, &mDensity));
    list->append(DvProperty(this, "mHFReference", PT::F32, 0, &mHFReference));
    list->append(DvProperty(this, "mEarlyReflectionScaler", PT::F32, 0, &mEarlyReflectionScaler));
    list->append(DvProperty(this, "mLFreference", PT::F32, 0, &mLFreference));
    list->append(DvProperty(this, "mRoomLF", PT::F32, 0x10000u, &mRoomLF));
}

rSoundReverb::rSoundReverb() {
    mAttr = 22;
}

rSoundReverb::~rSoundReverb() {
    mTable.clear();
}

bool rSoundReverb::load(DvStream* stream) {
    return mTable.load(stream, kEntryBytes, &makeReverbEntry, &reverbEntryId);
}

const rSoundReverb::cSoundReverbData* rSoundReverb::findEntry(s32 id) const {
    // The downcast holds because makeReverbEntry is the only maker this class passes to its table.
    return static_cast<const cSoundReverbData*>(mTable.find(id, &reverbEntryId));
}
