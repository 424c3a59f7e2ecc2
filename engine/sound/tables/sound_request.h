#pragma once

#include "engine/app/resource/resource.h"

#include <cstddef>
#include <cstring>

class DvStream;
class rSoundBank;

// Bounds checks the request tables share.
namespace nSoundTable {
inline u32 word(const u8* p) {
    u32 v;
    std::memcpy(&v, p, 4);
    return v;
}
// Whether `count` records of `bytes` each fit the image of `size` bytes at `offset`.
inline bool fitsImage(u32 offset, u32 count, u32 bytes, u32 size) {
    return u64(offset) + u64(count) * bytes <= size;
}
// Whether the run [first, first + count) lies in a table of `tableCount` records; -1 (none) holds.
inline bool runFits(s32 first, u32 count, u32 tableCount) {
    return first == -1 || (first >= 0 && u64(first) + count <= tableCount);
}
// The whole of `stream` in one block of `owner`'s class allocator, its byte count in `size`;
// null (with one log line naming `path`) when it cannot be allocated or read.
u8* readImage(DvStream* stream, const DvDTI* owner, const char* path, u32* size);
} // namespace nSoundTable
class StreamWriter;

// A u16 index from a record number to a record index (kNone where no record has that number; a
// later record with the same number wins). Its memory comes from `owner`'s class allocator.
class SoundNumberIndex {
public:
    static constexpr u16 kNone = 0xFFFF;

    explicit SoundNumberIndex(const DvDTI* owner) : mpOwner(owner) {}
    ~SoundNumberIndex() { clear(); }
    SoundNumberIndex(const SoundNumberIndex&) = delete;
    SoundNumberIndex& operator=(const SoundNumberIndex&) = delete;

    // `numberAt(records, i)` gives record i's number. False when the index cannot be allocated.
    bool build(const void* records, u32 count, u16 (*numberAt)(const void* records, u32 index));
    void clear();
    bool isBuilt() const { return mpIndex != nullptr; }
    u16 length() const { return mLength; }
    // The record index, or kNone (also for numbers at or past the length).
    u16 find(u32 number) const { return number < mLength ? mpIndex[number] : kNone; }

private:
    const DvDTI* mpOwner;
    u16* mpIndex = nullptr;
    u16 mLength = 0;
};

// The request table of sound effects ("srqr"): fixed-size records, each naming a group of a
// sound bank and how the voice that plays it behaves, looked up by number.
//
// The file is kept as one image. Its links are stored as 32-bit indices and stay so; the bank a
// record names and the speaker set it uses resolve through getBank and getSpeakerSet (every index
// is checked at load). The u32 words the file keeps for those links are zeroed.
//
// Threads: loaded by the resource manager, then read by the sound update thread without locks.
class rSoundRequest : public cResource {
    DV_DECLARE_CLASS(rSoundRequest)
public:
    static constexpr u32 kMagic = 0x52515253; // "SRQR"
    static constexpr u32 kVersion = 2;
    static constexpr u32 kFirstRecord = 48;
    static constexpr u32 kNoTable = 0xFFFFFFFFu;
    static constexpr u32 kNameCapacity = 64; // resource paths: 63 characters and the NUL

    struct RequestInfo {
        u16 number; // 0xFFFF: never found by number
        u8 variation;
        u8 key;
        u32 category;
        u32 action;
        u8 matchMode;
        u8 pad0;
        s16 group[3];
        u8 priority;
        u8 priorityMode;
        u16 pad1;
        u32 maxInstances;
        s16 next;
        s16 bankKey;
        s16 angle;
        u16 pad2;
        f32 volume;     // dB
        f32 sendVolume; // dB
        s32 pitch;      // cents
        u32 delay;      // ms
        u32 minPlayTime;
        s32 volumeCurve;
        s32 sendCurve;
        s32 directionalCurve;
        u8 reserved0[16];
        s32 bank;     // index into the name-offset table; -1 none
        u32 bankWord; // zeroed at load: getBank gives the bank
        u32 reserved1;
        f32 lfeVolume; // dB
        s32 lfeCurve;
        u32 centerMix;
        s16 dryCategory;
        s16 wetCategory;
        s16 reverbNumber;
        u16 pad3;
        f32 spreadDistance;
        f32 dopplerFactor;
        s32 speakerSet;     // -1 none
        u32 speakerSetWord; // zeroed at load: getSpeakerSet gives the set
    };

    struct SpeakerSet {
        u32 coordinate;
        u32 speakerNum;
        s32 speaker; // first of speakerNum consecutive speakers; -1 none
    };
    struct Speaker {
        f32 position[3];
        f32 orientation[3]; // radians
        s32 curve;          // -1 none
    };
    struct DirectionalCurve {
        u32 elementNum;
        f32 zeroRadianValue; // dB
        f32 piRadianValue;   // dB
        s32 element;         // first of elementNum consecutive elements; -1 none
    };
    struct DirectionalElement {
        f32 angle; // fraction of pi
        f32 value; // dB
    };

    // The four linked tables of a request file, with their links checked.
    struct SpeakerTables {
        enum Table : u32 { kSets, kSpeakers, kCurves, kElements, kTables };
        static constexpr u32 kBytes[kTables] = {12, 28, 16, 8};

        const SpeakerSet* mpSets = nullptr;
        const Speaker* mpSpeakers = nullptr;
        const DirectionalCurve* mpCurves = nullptr;
        const DirectionalElement* mpElements = nullptr;
        u32 mCount[kTables] = {};

        // Points into the image of `size` bytes at the tables' offsets (kNoTable: none); false
        // (with one log line naming `path`) when a table lies outside the image or a link points
        // past its target table.
        bool resolve(const u8* image, u32 size, const u32 counts[kTables], const u32 offsets[kTables],
                     const char* path);
        void clear() { *this = SpeakerTables{}; }
        // Null for -1 (indices are checked at load).
        const SpeakerSet* set(s32 index) const { return index < 0 ? nullptr : &mpSets[index]; }
        const Speaker* firstSpeaker(const SpeakerSet& s) const {
            return s.speaker < 0 ? nullptr : &mpSpeakers[s.speaker];
        }
        const DirectionalCurve* curve(const Speaker& s) const {
            return s.curve < 0 ? nullptr : &mpCurves[s.curve];
        }
        const DirectionalElement* firstElement(const DirectionalCurve& c) const {
            return c.element < 0 ? nullptr : &mpElements[c.element];
        }
        // Whether table `table`'s file offset is written (a table with records).
        bool has(u32 table) const { return mCount[table] != 0; }
        // The four tables, one after another, as the file lays them out.
        void write(StreamWriter& writer) const;
    };

    rSoundRequest();
    ~rSoundRequest() override;

    const char* getExt() override { return "srqr"; }
    // Refuses (one log line, the resource left empty) a file whose counts, offsets, names or
    // links do not fit the image.
    bool load(DvStream* stream) override;
    bool save(DvStream* stream) override;
    void unload() override { releaseContents(); }

    const RequestInfo* findRequest(u32 number) const;
    // The bank that `record` plays (null without one, or when it did not load).
    rSoundBank* getBank(const RequestInfo* record) const;
    // The tool path: record `index` plays `bank` (counted; null drops it). False past the records.
    bool attachBank(u32 index, rSoundBank* bank);
    // The record's speaker set; null for -1, whatever the file's word held.
    const SpeakerSet* getSpeakerSet(const RequestInfo* record) const {
        return mTables.set(record->speakerSet);
    }
    const SpeakerTables& getSpeakerTables() const { return mTables; }
    const RequestInfo* getRecord(u32 index) const { return &mpRecords[index]; }
    u32 getRequestNum() const { return mRequestNum; }
    u32 getNameNum() const { return mNameNum; }
    const char* getName(u32 index) const { return mppNames[index]; }
    const SoundNumberIndex& getNumberIndex() const { return mNumberIndex; }

    // The tool path: the table built from records (their `bank` indices into `names`) and the
    // four tables, all copied. No bank is created. False (empty) when a link or name does not hold.
    bool build(const RequestInfo* records, u32 count, const char* const* names, u32 nameCount,
               const SpeakerSet* sets, u32 setCount, const Speaker* speakers, u32 speakerCount,
               const DirectionalCurve* curves, u32 curveCount, const DirectionalElement* elements,
               u32 elementCount);

private:
    // Resolves everything in the held image of `size` bytes; false (one log line) when it does not hold.
    bool resolveImage(u32 size, bool createBanks);
    void releaseContents();
    void* allocate(u32 bytes);
    void release(void* block);

    u8* mpImage = nullptr;
    const RequestInfo* mpRecords = nullptr;
    u32 mRequestNum = 0;
    SpeakerTables mTables;
    const char** mppNames = nullptr; // into the image
    u32 mNameNum = 0;
    rSoundBank** mppBanks = nullptr; // one a record
    SoundNumberIndex mNumberIndex{&sDTI};
};

static_assert(sizeof(rSoundRequest::RequestInfo) == 132);
static_assert(offsetof(rSoundRequest::RequestInfo, bank) == 84);
static_assert(offsetof(rSoundRequest::RequestInfo, lfeVolume) == 96);
static_assert(offsetof(rSoundRequest::RequestInfo, dryCategory) == 108);
static_assert(offsetof(rSoundRequest::RequestInfo, speakerSet) == 124);
static_assert(sizeof(rSoundRequest::SpeakerSet) == 12);
static_assert(sizeof(rSoundRequest::Speaker) == 28);
static_assert(sizeof(rSoundRequest::DirectionalCurve) == 16);
static_assert(sizeof(rSoundRequest::DirectionalElement) == 8);
