#pragma once

// The equaliser ("equr") and reverb ("revr") settings resources: small tables of numbered entries
// that the sound system's transitions look up by number.

#include "engine/app/resource/resource.h"
#include "engine/core/containers/dv_array.h"

#include <vector>

// The table both resources keep: the file header as last loaded, the header word, the entries and
// an index from an entry's id to its position.
class SoundSettingsTable {
public:
    static constexpr u32 kHeaderBytes = 12;
    static constexpr u16 kNoEntry = 0xFFFF;
    static constexpr s32 kMaxId = 65534;

    SoundSettingsTable(u32 magic);

    // Reads the whole stream. `entryBytes` is the size of one file entry; `makeEntry` makes the
    // object for one (and fills it from its bytes). False, with the entries of an earlier load
    // kept, for an empty or short file, a wrong magic or a version other than 1.
    using MakeEntry = DvObject* (*)(const u8* bytes);
    using EntryId = s32 (*)(DvObject* entry);
    bool load(DvStream* stream, u32 entryBytes, MakeEntry makeEntry, EntryId entryId);
    // The entry of number `id` or null: through the index when there is one, else the first entry
    // with that id.
    DvObject* find(s32 id, EntryId entryId) const;
    void clear();

    u32 magic() const { return mMagic; }
    u8 version() const { return mVersion; }
    u16 entryCount() const { return mEntryCount; }
    u32 headerWord() const { return mHeaderWord; }
    const DvArray& entries() const { return mEntries; }
    const std::vector<u16>& index() const { return mIndex; }

private:
    u32 mMagic;
    u8 mVersion = 1;
    u8 mSpare = 0;
    u16 mEntryCount = 0;
    u32 mHeaderWord = 0;
    DvArray mEntries;
    std::vector<u16> mIndex;
};

class rSoundEQ : public cResource {
    DV_DECLARE_CLASS(rSoundEQ)
public:
    static constexpr u32 kMagic = 0x52555145; // "EQUR"
    static constexpr u32 kEntryBytes = 68;

    // One equaliser setting.
    class cEQData : public DvObject {
        DV_DECLARE_CLASS(cEQData)
    public:
        static constexpr u32 kBlockBytes = 60; // mEnable .. mHighQ

        cEQData() = default;
        void registerProperties(DvPropertyList* list) override;
        // Stores id and category and copies `block` (kBlockBytes) over mEnable .. mHighQ; nothing
        // when `block` is null. The name is not kept.
        virtual void set(const void* block, s32 id, u32 category, const char* name);

        s32 mId = -1;
        u32 mCategory = 0;
        u32 mEnable = 0; // bit 0 Low, 1 MidLow, 2 MidHigh, 3 High
        u32 mLowType = 0;
        u32 mHighType = 0;
        f32 mLowFreq = 100.0f;
        f32 mLowGain = 0.0f;
        f32 mLowQ = 0.70710677f;
        f32 mMidLowFreq = 400.0f;
        f32 mMidLowGain = 0.0f;
        f32 mMidLowQ = 0.70710677f;
        f32 mMidHighFreq = 1000.0f;
        f32 mMidHighGain = 0.0f;
        f32 mMidHighQ = 0.70710677f;
        f32 mHighFreq = 4000.0f;
        f32 mHighGain = 0.0f;
        f32 mHighQ = 0.70710677f;
    };

    rSoundEQ();
    ~rSoundEQ() override;

    const char* getExt() override { return "equr"; }
    bool load(DvStream* stream) override;

    const cEQData* findEntry(s32 id) const;
    const SoundSettingsTable& table() const { return mTable; }

private:
    SoundSettingsTable mTable{kMagic};
};

class rSoundReverb : public cResource {
    DV_DECLARE_CLASS(rSoundReverb)
public:
    static constexpr u32 kMagic = 0x52564552; // "REVR"
    static constexpr u32 kEntryBytes = 64;

    // One I3DL2 reverb setting and the reverb's output level.
    class cSoundReverbData : public DvObject {
        DV_DECLARE_CLASS(cSoundReverbData)
    public:
        static constexpr u32 kBlockBytes = 56; // mRoom .. mRoomLF

        cSoundReverbData() = default;
        void registerProperties(DvPropertyList* list) override;
        // Stores id and output level and copies `block` (kBlockBytes) over mRoom .. mRoomLF;
        // nothing when `block` is null. The name is not kept.
        virtual void set(const void* block, s32 id, f32 outputLevel, const char* name);

        s32 mId = -1;
        s32 mRoom = -10000;
        s32 mRoomHF = 0;
        f32 mDecayTime = 1.0f;
        f32 mDecayHFRatio = 0.5f;
        s32 mReflections = -10000;
        f32 mReflectionsDelay = 0.02f;
        s32 mReverb = -10000;
        f32 mReverbDelay = 0.04f;
        f32 mDiffusion = 100.0f;
        f32 mDensity = 100.0f;
        f32 mHFReference = 5000.0f;
        f32 mEarlyReflectionScaler = 100.0f;
        f32 mLFreference = 20000.0f;
        f32 mRoomLF = -400.0f;
        f32 mOutputLevel = 1.0f;
    };

    rSoundReverb();
    ~rSoundReverb() override;

    const char* getExt() override { return "revr"; }
    bool load(DvStream* stream) override;

    const cSoundReverbData* findEntry(s32 id) const;
    const SoundSettingsTable& table() const { return mTable; }

private:
    SoundSettingsTable mTable{kMagic};
};
