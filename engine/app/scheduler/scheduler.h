#pragma once

// Timelines: an rScheduler file holds tracks of keys over frames; a uScheduler unit plays one,
// creating units, binding objects and driving their reflected properties from the keyed values.

#include "engine/app/resource/resource.h"
#include "engine/app/unit/unit.h"
#include "engine/core/reflection/property.h"

#include <bit>
#include <vector>

static_assert(std::endian::native == std::endian::little, "scheduler files are read as stored");

inline constexpr u8 kSchedulerMagic[4] = {'S', 'D', 'L', 0};
inline constexpr u16 kSchedulerVersion = 21;

struct SchedulerFileHeader {
    u8 mMagic[4];
    u16 mVersion;
    u16 mTrackCount;
    u32 mUnused;
    u32 mFrameWord;   // bits 0-23 the frame count, bit 24 the floor flag
    u32 mMarkerTrack; // 0: none
    u32 mPoolOffset;
};
static_assert(sizeof(SchedulerFileHeader) == 24);

struct SchedulerFileTrack {
    u8 mType;
    u8 mPropertyType;
    u16 mKeyCount;
    u32 mLineOrParent; // type 2: move line; types 5-14: parent track index
    u32 mNameOffset;   // in the string pool
    u32 mClassOrIndex; // types 2, 3: class id; types 5-14: array element index
    u32 mGroupLow;
    u32 mGroupHigh;
    u32 mKeyOffset;   // from the file start: u32 per key, bits 0-23 frame, 24-31 mode
    u32 mValueOffset; // from the file start
};
static_assert(sizeof(SchedulerFileTrack) == 32);

namespace SchedulerTrackType {
inline constexpr u8 Named = 1;
inline constexpr u8 Unit = 2;
inline constexpr u8 Object = 3;
inline constexpr u8 Inert = 4;
inline constexpr u8 SubObject = 5;
inline constexpr u8 Integer = 6;
inline constexpr u8 Vector = 7;
inline constexpr u8 Float = 8;
inline constexpr u8 Bool = 9;
inline constexpr u8 ObjectRef = 10;
inline constexpr u8 Resource = 11;
inline constexpr u8 String = 12;
inline constexpr u8 Event = 13;
inline constexpr u8 Matrix = 14;
} // namespace SchedulerTrackType

namespace SchedulerKeyMode {
inline constexpr u32 Step = 0;
inline constexpr u32 Counter = 1;
inline constexpr u32 Trigger = 2;
inline constexpr u32 Linear = 3;
inline constexpr u32 Counter4 = 4;
inline constexpr u32 Spline = 5;
} // namespace SchedulerKeyMode

inline u32 schedulerKeyFrame(u32 key) {
    return key & 0xFFFFFFu;
}
inline u32 schedulerKeyMode(u32 key) {
    return key >> 24;
}

// A track of a loaded file, its offsets resolved against the block.
struct SchedulerTrack {
    const SchedulerFileTrack* mpFile = nullptr;
    const char* mpName = nullptr; // null for types without a name
    DvDTI* mpClass = nullptr;     // types 2, 3: null when the class is not registered (or no unit)
    const u8* mpKeys = nullptr;   // u32 per key, not aligned
    const u8* mpValues = nullptr;
    std::vector<cResource*> mResources; // type 11: one per key, null for 0 or a missing class
    std::vector<const char*> mTexts;    // type 12: one per key, null for 0

    u8 type() const { return mpFile->mType; }
    u32 keyCount() const { return mpFile->mKeyCount; }
};

class rScheduler : public cResource {
    DV_DECLARE_CLASS(rScheduler)
public:
    rScheduler();
    // Releases the resources the resource tracks hold and frees the block.
    ~rScheduler() override;

    const char* getExt() override { return "sdl"; }
    // False for another magic or version, no memory, and any offset, count or index that does not
    // lie in the file or below the track count.
    bool load(DvStream* stream) override;
    void unload() override {}

    u32 getTrackCount() const { return mpData ? static_cast<u32>(mTracks.size()) : 0; }
    u32 getFrameCount() const { return mpData ? header().mFrameWord & 0xFFFFFFu : 0; }
    bool getFloorFlag() const { return mpData && (header().mFrameWord & (1u << 24)) != 0; }
    u32 getMarkerTrack() const { return mpData ? header().mMarkerTrack : 0; }
    const SchedulerTrack* getTrack(u32 index) const {
        return index < mTracks.size() ? &mTracks[index] : nullptr;
    }
    bool hasData() const { return mpData != nullptr; }

private:
    const SchedulerFileHeader& header() const {
        return *reinterpret_cast<const SchedulerFileHeader*>(mpData);
    }
    bool resolveTracks(u32 size);
    void freeData();

    u8* mpData = nullptr;
    std::vector<SchedulerTrack> mTracks;
};

class uScheduler : public cUnit {
    DV_DECLARE_CLASS(uScheduler)
public:
    struct TrackRecord {
        const SchedulerTrack* mpTrack = nullptr; // null: disabled
        u32 mTypeAndKey = 0;                     // bits 0-7 the type, 8-31 the current key index
        DvObject* mpObject = nullptr;            // unit, object or sub-object
        DvObject* mpPropertyOwner = nullptr;     // the parent object the property was found on
        DvProperty mProperty;

        u32 keyIndex() const { return mTypeAndKey >> 8; }
        void setKeyIndex(u32 index) { mTypeAndKey = (mTypeAndKey & 0xFFu) | (index << 8); }
    };

    uScheduler() = default;
    ~uScheduler() override;

    void registerProperties(DvPropertyList* list) override;
    void move() override;
    void kill() override;

    void setScheduler(rScheduler* scheduler);
    rScheduler* getScheduler() const { return mpScheduler; }
    void update(bool changed);
    void evaluateTrack(TrackRecord& record, s32 frame, f32 frameF, f32 previous);
    u32 getMarkerNo() const;
    void setMarkerNo(u32 index);
    f32 getMarkerFrame() const;
    void setMarkerFrame(f32 x);
    f32 adjustToMarker(f32 f) const;
    void buildTracks();
    void releaseTracks(bool killUnits);

    // "Frame"/"FrameF": only with a scheduler set.
    void setFrame(f32 frame);
    f32 getFrame() const { return mFrame; }
    f32 getPreviousFrame() const { return mPreviousFrame; }
    u32 getTrackRecordCount() const { return static_cast<u32>(mRecords.size()); }
    const TrackRecord& getTrackRecord(u32 index) const { return mRecords[index]; }
    u32 getUnitTrackCount() const { return static_cast<u32>(mUnitTracks.size()); }
    cUnit* getUnitOfTrack(u32 unitTrack) const;

    f32 mSpeed = 1.0f;
    bool mPause = true;
    bool mLoop = true;
    bool mFloorFrame = false;
    bool mMarkerAdjust = true;
    bool mKillCreatedUnits = true;

    // The object whose properties object tracks search; null: the main system.
    static DvObject* spObjectRoot;

private:
    u32 readFrame() const { return static_cast<u32>(mFrame); }
    void writeFrame(u32 frame) { setFrame(static_cast<f32>(frame)); }
    cResource** schedulerRef(cResource** scratch) const;
    void setSchedulerRef(cResource* const& resource);
    DvObject* readUnitList(u32 index);
    void writeUnitList(DvObject* object, u32 index);
    u32 unitListCount() const { return getUnitTrackCount(); }
    void updateUnitTrack(TrackRecord& record);
    void bindObjectTrack(TrackRecord& record);
    bool bindProperty(TrackRecord& record);
    // The marker track's keys, or null (count 0).
    const u8* markerKeys(u32* count) const;

    f32 mFrame = 0.0f;
    f32 mPreviousFrame = -1.0f;
    std::vector<TrackRecord> mRecords;
    std::vector<u32> mUnitTracks; // indexes of the type-2 records
    rScheduler* mpScheduler = nullptr;
};

// The same unit under its own (hidden) class record, for editing.
class uSchedulerEdit : public uScheduler {
    DV_DECLARE_CLASS(uSchedulerEdit)
public:
    uSchedulerEdit() = default;
};
