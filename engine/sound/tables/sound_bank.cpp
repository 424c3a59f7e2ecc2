/*
 * Holds a sound bank's groups, entries and tuning records, reads and writes them as a file, and
 * picks the entries to play for a key. Loading and building both go through one routine that
 * checks the groups and allocates the tables; loading then creates the sources, and postLoad()
 * drops those that did not load and makes the rest resident. Groups point into the entry table, so
 * the two live and die together. Selection draws a random number against the weight ranges of a
 * group's entries and reports the matches through a callback.
 */
#include "engine/sound/tables/sound_bank.h"

#include "engine/app/resource/resource_manager.h"
#include "engine/core/math/random.h"
#include "engine/core/memory/allocator.h"
#include "engine/core/stream/dv_stream.h"
#include "engine/core/stream/stream_reader.h"
#include "engine/core/stream/stream_writer.h"
#include "engine/sound/source/sound_source.h"
#include "engine/sound/system/sound_system.h"
#include "port/sys/log.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

DV_DEFINE_CLASS(rSoundBank)

namespace {

constexpr u32 kBankReaderBuffer = 4096;
// The smallest entry a file can hold: an empty name and the body.
constexpr u32 kSmallestBankEntry = 1 + rSoundBank::kBodyBytes;

// Returns null for 0 bytes as well as for a failed allocation, so callers must look at their count
// to tell an empty table from a lack of memory.
void* allocateBankTable(u32 bytes) {
    DvAllocator* allocator = getClassAllocator(&rSoundBank::sDTI);
    return allocator && bytes ? allocator->allocate(bytes, 16) : nullptr;
}

void freeBankTable(void* block) {
    if (block)
        getClassAllocator(&rSoundBank::sDTI)->free(block);
}

// The class id a bank stores for `source`: its own class's, or its parent's for a source made
// through a stand-in class (attribute bit 3).
u32 storedClassId(rSoundSource* source) {
    DvDTI* dti = source->getDTI();
    if (source->mAttr & 0x08)
        dti = dti->parent();
    return dti ? dti->id() : 0;
}

} // namespace

// Walks from the class itself up through its parents. A null class gives false, so the result of a
// failed lookup by id can be passed straight in.
bool isSoundSourceClass(const DvDTI* dti) {
    for (; dti; dti = dti->parent()) {
        if (dti == &rSoundSource::sDTI)
            return true;
    }
    return false;
}

rSoundBank::rSoundBank() {
    mAttr = 16;
}

rSoundBank::~rSoundBank() {
    releaseContents();
}

// Sources are released before the tables, since the pointers to them sit in the entries. Pointers
// and counts are cleared, so a second call, such as the destructor's after a failed load, does
// nothing.
void rSoundBank::releaseContents() {
    for (u32 i = 0; i < mEntryCount; ++i) {
        if (mpEntries[i].mpSource)
            cResource::release(mpEntries[i].mpSource);
        mpEntries[i].mpSource = nullptr;
    }
    freeBankTable(mpGroups);
    freeBankTable(mpEntries);
    freeBankTable(mpTunings);
    freeBankTable(mpNames);
    mpGroups = nullptr;
    mpEntries = nullptr;
    mpTunings = nullptr;
    mpNames = nullptr;
    mGroupCount = mEntryCount = mTuningCount = 0;
}

// Replaces whatever the bank held, even when the new tables are then refused. The groups are
// checked before anything is allocated, so a refusal leaves the bank empty.
bool rSoundBank::installTables(const FileGroup* groups, u32 groupCount, u32 entryCount, u32 tuningCount) {
    releaseContents();
    for (u32 g = 0; g < groupCount; ++g) {
        // A temporary group, used to unpack the key and the entry count from the packed bits.
        const Group probe{groups[g].bits, nullptr, 0};
        // Widened to 64 bits so that the sum below cannot wrap. With 100 entries, a group of 20
        // starting at 90 reaches 110 and is refused; a negative start is refused too.
        const s64 first = groups[g].firstEntry;
        if (first < 0 || first + probe.entryCount() > entryCount) {
            PORT_LOG_WARNING("sound", "%s: group %u (key %u) reaches past the %u entries; not loaded",
                             getPath(), g, probe.key(), entryCount);
            return false;
        }
    }
    mpGroups = static_cast<Group*>(allocateBankTable(groupCount * sizeof(Group)));
    mpEntries = static_cast<Entry*>(allocateBankTable(entryCount * sizeof(Entry)));
    mpTunings = static_cast<TuningRecord*>(allocateBankTable(tuningCount * kTuningBytes));
    if ((groupCount && !mpGroups) || (entryCount && !mpEntries) || (tuningCount && !mpTunings)) {
        PORT_LOG_WARNING("sound", "%s: no memory for its tables; not loaded", getPath());
        releaseContents();
        return false;
    }
    // The table is raw memory. Entries are constructed before mEntryCount is set, because
    // releaseContents() reads the source pointer of each counted entry; after a failed allocation
    // the count is still 0 and none is read.
    for (u32 i = 0; i < entryCount; ++i)
        new (&mpEntries[i]) Entry();
    mEntryCount = entryCount;
    for (u32 g = 0; g < groupCount; ++g)
        mpGroups[g] = Group{groups[g].bits, mpEntries + groups[g].firstEntry, groups[g].weightSum};
    mGroupCount = groupCount;
    mTuningCount = tuningCount;
    return true;
}

bool rSoundBank::load(DvStream* stream) {
    if (!stream)
        return false;
    const u32 size = stream->getSize();
    StreamReader reader(stream, kBankReaderBuffer);
    const u32 magic = reader.readU32();
    const u32 version = reader.readU32();
    const u32 groupCount = reader.readU32();
    const u32 entryCount = reader.readU32();
    const u32 tuningCount = reader.readU32();
    if (reader.hasReadPastEnd() || magic != kMagic || version != kVersion) {
        PORT_LOG_WARNING("sound", "%s: not a version 2 sound bank", getPath());
        return false;
    }
    // The counts must fit the file before anything is allocated for them.
    const u64 least = kHeaderBytes + u64(groupCount) * kGroupBytes + u64(entryCount) * kSmallestBankEntry +
                      u64(tuningCount) * kTuningBytes;
    // The sum is 64 bits wide, so huge counts cannot wrap to a small size. It is a lower bound, as
    // names vary in length; a file that passes and still runs short is caught by the reader's
    // past-end test.
    if (least > size) {
        PORT_LOG_WARNING("sound", "%s: %u groups, %u entries and %u tuning records do not fit its %u bytes",
                         getPath(), groupCount, entryCount, tuningCount, size);
        return false;
    }
    std::vector<FileGroup> groups(groupCount);
    for (FileGroup& group : groups) {
        group.bits = reader.readU32();
        group.firstEntry = reader.readS32();
        group.weightSum = reader.readU32();
    }
    if (!installTables(groups.data(), groupCount, entryCount, tuningCount))
        return false;

    for (u32 i = 0; i < entryCount; ++i) {
        char name[kNameCapacity];
        reader.readString(name, sizeof name);
        Entry& entry = mpEntries[i];
        // Reads into the body part alone, which leaves the entry's source pointer as constructed.
        reader.read(static_cast<EntryBody*>(&entry), kBodyBytes);
        // Leaves the failure to the test after the loop, which also releases the sources created
        // so far.
        if (reader.hasReadPastEnd())
            break;
        // An entry without a name has no source. Without a resource manager the tables still load,
        // with no sources.
        if (name[0] == '\0' || !sResource::mpInstance)
            continue;
        DvDTI* dti = DvDTI::findById(entry.classId);
        if (!isSoundSourceClass(dti)) {
            PORT_LOG_WARNING("sound", "%s: entry %u names class %08X, which is no sound source", getPath(), i,
                             entry.classId);
            // The entry stays in the table without a source, so the indices the groups rely on do
            // not shift.
            continue;
        }
        // The cast is unchecked and relies on the class test above. The entry keeps the reference
        // until releaseContents() or postLoad() gives it back.
        entry.mpSource =
            static_cast<rSoundSource*>(sResource::mpInstance->create(dti, name, ResourceLoadFlag::LoadNow));
    }
    if (tuningCount) // no table to read into without records
        reader.read(mpTunings, tuningCount * kTuningBytes);
    if (reader.hasReadPastEnd()) {
        PORT_LOG_WARNING("sound", "%s: the file ends inside its entries; not loaded", getPath());
        releaseContents();
        return false;
    }
    return true;
}

// A source that did not load costs the bank just that entry's sound, while one that cannot be made
// resident fails the whole bank and empties it.
bool rSoundBank::postLoad() {
    for (u32 i = 0; i < mEntryCount; ++i) {
        rSoundSource* source = mpEntries[i].mpSource;
        if (!source)
            continue;
        if (!source->isLoaded()) {
            cResource::release(source);
            // Cleared at once, or a later releaseContents() would release the source a second
            // time.
            mpEntries[i].mpSource = nullptr;
        } else if (!source->loadToMemory()) {
            PORT_LOG_WARNING("sound", "%s: source %s cannot be made resident", getPath(), source->getPath());
            releaseContents();
            return false;
        }
    }
    return true;
}

// Fills the bank from memory without creating sources. The names are kept in a table of their own,
// from which save() takes them; a missing name is stored as an empty string.
bool rSoundBank::build(const FileGroup* groups, u32 groupCount, const EntryBody* entries,
                       const char* const* names, u32 entryCount, const TuningRecord* tunings,
                       u32 tuningCount) {
    if (!installTables(groups, groupCount, entryCount, tuningCount))
        return false;
    mpNames = static_cast<char(*)[kNameCapacity]>(allocateBankTable(entryCount * kNameCapacity));
    if (entryCount && !mpNames) {
        releaseContents();
        return false;
    }
    for (u32 i = 0; i < entryCount; ++i) {
        static_cast<EntryBody&>(mpEntries[i]) = entries[i];
        std::memset(mpNames[i], 0, kNameCapacity);
        if (names && names[i])
            std::snprintf(mpNames[i], kNameCapacity, "%s", names[i]);
    }
    if (tuningCount)
        std::memcpy(mpTunings, tunings, tuningCount * kTuningBytes);
    return true;
}

// Writes the fields in the order load() reads them.
bool rSoundBank::save(DvStream* stream) {
    if (!stream)
        return false;
    StreamWriter writer(stream, kBankReaderBuffer, 16);
    writer.writeU32(kMagic);
    writer.writeU32(kVersion);
    writer.writeU32(mGroupCount);
    writer.writeU32(mEntryCount);
    writer.writeU32(mTuningCount);
    for (u32 g = 0; g < mGroupCount; ++g) {
        writer.writeU32(mpGroups[g].mBits);
        // The pointer is turned back into the index that the file holds.
        writer.writeS32(static_cast<s32>(mpGroups[g].mpFirst - mpEntries));
        writer.writeU32(mpGroups[g].mWeightSum);
    }
    for (u32 i = 0; i < mEntryCount; ++i) {
        const Entry& entry = mpEntries[i];
        // A live source's path comes first, then the name given to build(), then an empty one. The
        // class id follows the same choice: from the source, from the entry if it has a name,
        // otherwise 0.
        const char* name = entry.mpSource ? entry.mpSource->getPath() : mpNames ? mpNames[i] : "";
        u32 classId = entry.mpSource ? storedClassId(entry.mpSource) : name[0] ? entry.classId : 0;
        // Cuts the name to the capacity of the buffer load() reads it into, terminator included.
        char stored[kNameCapacity] = {};
        std::snprintf(stored, sizeof stored, "%s", name);
        writer.writeString(stored);
        writer.writeU32(classId);
        // The class id is the first 4 bytes of the body and has just been written, perhaps with a
        // different value, so the copy starts after it.
        writer.write(reinterpret_cast<const u8*>(static_cast<const EntryBody*>(&entry)) + 4, kBodyBytes - 4);
    }
    writer.write(mpTunings, mTuningCount * kTuningBytes);
    writer.flush();
    // Asked after the flush, since buffered bytes may fail to be written only then.
    return !writer.hasFailed();
}

// With duplicate keys the first group in the table wins.
const rSoundBank::Group* rSoundBank::findGroup(u32 key) const {
    for (u32 g = 0; g < mGroupCount; ++g) {
        if (mpGroups[g].key() == key)
            return &mpGroups[g];
    }
    return nullptr;
}

const rSoundBank::TuningRecord* rSoundBank::findTuningRecord(u32 key) const {
    for (u32 i = 0; i < mTuningCount; ++i) {
        if (mpTunings[i].key == key)
            return &mpTunings[i];
    }
    return nullptr;
}

// Returns how many entries the callback accepted; a false from the callback ends the walk and that
// entry is not counted. Several entries can match in one call, because those of weight 0 pass
// whatever number was drawn.
u32 rSoundBank::forEachSelected(SelectCallback callback, void* user, u32 key, u32 variation,
                                u32 keyValue) const {
    const Group* group = findGroup(key);
    if (!group)
        return 0;
    const Entry* const first = group->mpFirst;
    const u32 count = group->entryCount();
    u32 w = group->mWeightSum;
    const Entry* skip = nullptr;
    u32 r = 0;
    if (w != 0) {
        if (group->isNoRepeat() && sSound::mpInstance) {
            const s32 last = sSound::mpInstance->findLastPlayed(this, group->key());
            // A stale record naming an entry outside the group skips nothing.
            if (last >= 0 && static_cast<u32>(last) >= indexOfEntry(first) &&
                static_cast<u32>(last) < indexOfEntry(first) + count) {
                skip = &mpEntries[last];
                // The last played entry's weight is taken out of the draw. With ranges 0-29, 30-79
                // and 80-99 and the middle entry played last, w falls from 100 to 50 and r lies in
                // 0-49. If that entry holds the whole weight, w is 0 and the draw is left out,
                // which also avoids a modulo by zero.
                w = skip->weight < w ? w - skip->weight : 0;
            }
        }
        if (w != 0)
            r = gRandom.next() % w;
    }
    u32 selected = 0;
    for (u32 j = 0; j < count; ++j) {
        const Entry* e = first + j;
        // Linked entries are reached only through the entry that shares their link number, in the
        // inner loop below.
        if (e->flags2 & kLinked)
            continue;
        if (e == skip) {
            // Shifts the draw over the gap left by the skipped entry: in the example r = 35
            // becomes 85 and hits 80-99, while r = 10 has already matched 0-29. This needs weight
            // ranges that rise in entry order.
            r += e->weight;
            continue;
        }
        // A variation of 255 matches whatever range the entry has; the bounds of all three ranges
        // are inclusive.
        if (variation != 255 && (variation < e->variationLow || variation > e->variationHigh))
            continue;
        if (keyValue < e->keyLow || keyValue > e->keyHigh)
            continue;
        if (e->weight != 0 && (r < e->weightLow || r > e->weightHigh))
            continue;
        if (!callback(e, user, j))
            return selected;
        ++selected;
        if (e->link == 0)
            continue;
        // Partners may stand before or after the entry, so the whole group is searched. They skip
        // the variation, key and weight tests, and the callback gets the index j of the entry that
        // brought them in, which ties them together.
        for (u32 k = 0; k < count; ++k) {
            const Entry* partner = first + k;
            if (!(partner->flags2 & kLinked) || partner->link != e->link)
                continue;
            if (!callback(partner, user, j))
                return selected;
            ++selected;
        }
    }
    return selected;
}
