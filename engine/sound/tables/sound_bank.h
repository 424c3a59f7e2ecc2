#pragma once

#include "engine/app/resource/resource.h"

#include <cstddef>

class rSoundSource;

// Whether `dti` is rSoundSource or one of its descendants: a file's class id must name one before
// a source is made from it.
bool isSoundSourceClass(const DvDTI* dti);

// The instrument side of sound effects ("sbkr"): sample entries, each naming a source and the
// parameters a voice plays it with, grouped into keyed groups from which a request picks entries
// by weighted draw and by ranges.
//
// Threads: loaded by the resource manager, then read by the sound update thread; the contents do
// not change while the bank is shared.
class rSoundBank : public cResource {
    DV_DECLARE_CLASS(rSoundBank)
public:
    static constexpr u32 kMagic = 0x524B4253; // "SBKR"
    static constexpr u32 kVersion = 2;
    static constexpr u32 kHeaderBytes = 20;
    static constexpr u32 kGroupBytes = 12;
    static constexpr u32 kBodyBytes = 80;
    static constexpr u32 kTuningBytes = 8;
    static constexpr u32 kNameCapacity = 64; // 63 characters and the NUL

    // `flags` bits.
    static constexpr u8 kFixedNote = 0x01;
    static constexpr u8 kRememberAsLastPlayed = 0x40;
    // `flags2` bits.
    static constexpr u8 kLinked = 0x01;

    // The 80 bytes of an entry as the file stores them.
    struct EntryBody {
        u32 classId; // of the source's class; 0 without source
        u8 keyMode;
        u8 flags;
        u8 flags2;
        u8 exclusiveClass;
        u8 weight;
        u8 level;
        u8 randomLevelLow;
        u8 randomLevelHigh;
        s8 pan;
        s8 randomPanLow;
        s8 randomPanHigh;
        u8 link;
        s16 fineTune;
        s16 randomTuneLow;
        s16 randomTuneHigh;
        u16 delay;
        u8 keyLow;
        u8 keyHigh;
        u8 keyLevelLow;
        u8 keyLevelHigh;
        f32 keyLevelCurve[2]; // ease-curve control values
        u16 envAttack;
        u16 envDecay;
        s16 envSustainSlope;
        u16 envRelease;
        u16 envBTime1;
        u16 envBTime2;
        s16 envBSlope;
        u16 envBRelease;
        u8 envSustainLevel;
        s8 envKeyFollow;
        u8 reserved0;
        s8 envBValue[4];
        u8 envBKeyFollow;
        u8 reserved1;
        s8 envBDepth;
        u16 weightLow;
        u16 weightHigh;
        u8 filterType;
        u8 filterQ;
        s16 filterGain;
        u16 filterFrequency;
        u16 randomFilterRange;
        s8 filterKeyFollow;
        u8 rootKey;
        u8 variationLow;
        u8 variationHigh;
        u16 retriggerInterval;
    };

    // An entry in memory: the source made at load (null when none) beside the file's body.
    struct Entry : EntryBody {
        rSoundSource* mpSource = nullptr;
    };

    // A group in memory: the file's word and weight sum, the first-entry index as a pointer.
    struct Group {
        u32 mBits = 0;
        Entry* mpFirst = nullptr;
        u32 mWeightSum = 0;

        u16 key() const { return static_cast<u16>(mBits & 0xFFFF); }
        bool isExclusive() const { return (mBits >> 16) & 1; }
        u32 entryCount() const { return (mBits >> 17) & 0x3FF; }
        u32 tuningKey() const { return (mBits >> 27) & 0xF; }
        bool isNoRepeat() const { return (mBits >> 31) & 1; }
    };

    struct TuningRecord {
        f32 gain;
        u8 key;
        u8 reserved;
        s16 pitch; // cents
    };

    // (entry, user data, index within the group) -> false stops the selection.
    using SelectCallback = bool (*)(const Entry* entry, void* user, u32 indexInGroup);

    rSoundBank();
    ~rSoundBank() override;

    const char* getExt() override { return "sbkr"; }
    // Refuses a file whose tables do not fit the image or whose groups reach past the entries.
    bool load(DvStream* stream) override;
    // Makes every loaded source resident; drops the sources that did not load.
    bool postLoad() override;
    bool save(DvStream* stream) override;
    void unload() override { releaseContents(); }

    // First group whose 16-bit key equals `key`; a sign-extended negative key matches none.
    const Group* findGroup(u32 key) const;
    // Callers pass an index below getEntryCount().
    const Entry* getEntry(u32 index) const { return &mpEntries[index]; }
    const TuningRecord* findTuningRecord(u32 key) const;
    u32 indexOfEntry(const Entry* entry) const { return static_cast<u32>(entry - mpEntries); }
    // Calls `callback` for the entries of group `key` that the draw and the ranges select (a
    // variation of 255 ignores the variation ranges); a linked entry comes only after its partner.
    // The draw takes the engine's global generator; a no-repeat group skips the entry that the
    // sound system last played from it. Returns how many calls returned true. Update thread.
    u32 forEachSelected(SelectCallback callback, void* user, u32 key, u32 variation, u32 keyValue) const;
    // Whether the play handler records `entry` as the group's last-played one.
    static bool remembersAsLastPlayed(const Group& group, const Entry& entry) {
        return group.isNoRepeat() && (entry.flags & kRememberAsLastPlayed) && entry.weight != 0;
    }

    u32 getGroupCount() const { return mGroupCount; }
    u32 getEntryCount() const { return mEntryCount; }
    u32 getTuningCount() const { return mTuningCount; }
    const Group* getGroup(u32 index) const { return &mpGroups[index]; }
    const TuningRecord* getTuningRecord(u32 index) const { return &mpTunings[index]; }

    // The tool path: the bank built from file-form tables (a group's second word an entry
    // index). Each entry names its source by `names[i]` (empty: none); no source is created, and
    // save writes the names with the entries' class ids. False, with the bank empty, when a group
    // reaches past the entries or memory runs out.
    struct FileGroup {
        u32 bits;
        s32 firstEntry;
        u32 weightSum;
    };
    bool build(const FileGroup* groups, u32 groupCount, const EntryBody* entries, const char* const* names,
               u32 entryCount, const TuningRecord* tunings, u32 tuningCount);

private:
    // Allocates the three tables and turns the groups' entry indices into pointers; false (and
    // the bank empty) when a group reaches past the entries or an allocation fails.
    bool installTables(const FileGroup* groups, u32 groupCount, u32 entryCount, u32 tuningCount);
    void releaseContents();

    Group* mpGroups = nullptr;
    Entry* mpEntries = nullptr;
    TuningRecord* mpTunings = nullptr;
    char (*mpNames)[kNameCapacity] = nullptr; // tool-built banks only
    u32 mGroupCount = 0;
    u32 mEntryCount = 0;
    u32 mTuningCount = 0;
};

static_assert(sizeof(rSoundBank::EntryBody) == rSoundBank::kBodyBytes);
static_assert(offsetof(rSoundBank::EntryBody, keyLevelCurve) == 28);
static_assert(offsetof(rSoundBank::EntryBody, envSustainLevel) == 52);
static_assert(offsetof(rSoundBank::EntryBody, envBValue) == 55);
static_assert(offsetof(rSoundBank::EntryBody, weightLow) == 62);
static_assert(offsetof(rSoundBank::EntryBody, filterGain) == 68);
static_assert(offsetof(rSoundBank::EntryBody, rootKey) == 75);
static_assert(offsetof(rSoundBank::EntryBody, retriggerInterval) == 78);
static_assert(sizeof(rSoundBank::TuningRecord) == rSoundBank::kTuningBytes);
