#pragma once

#include "engine/app/resource/resource.h"
#include "engine/sound/tables/sound_request.h"
#include "port/sys/sync.h"

#include <cstddef>

class rSoundSource;

// The request table of streamed sounds ("stqr"): records like the sound-effect requests, each
// naming a stream (a source played from its own file) instead of a bank group.
//
// The file is kept as one image. Its links stay 32-bit indices (every one checked at load); the
// stream and speaker set a record names resolve through getStream and getSpeakerSet, and the u32
// words the file keeps for them are zeroed.
//
// Threads: loaded by the resource manager, then read by the sound update and load threads. A
// stream's source is made on demand under the stream's own lock.
class rSoundStreamRequest : public cResource {
    DV_DECLARE_CLASS(rSoundStreamRequest)
public:
    static constexpr u32 kMagic = 0x52515453; // "STQR"
    static constexpr u32 kVersion = 1;
    static constexpr u32 kHeaderBytes = 56;
    static constexpr u32 kNoTable = 0xFFFFFFFFu;
    static constexpr u32 kNameLimit = 259; // a stream name is shorter
    static constexpr u32 kTypeResident = 0;
    static constexpr u32 kTypeStreamed = 1;

    using SpeakerTables = rSoundRequest::SpeakerTables;
    using SpeakerSet = rSoundRequest::SpeakerSet;
    using Speaker = rSoundRequest::Speaker;
    using DirectionalCurve = rSoundRequest::DirectionalCurve;
    using DirectionalElement = rSoundRequest::DirectionalElement;

    // A stream entry as the file stores it.
    struct StreamEntry {
        u32 nameOffset;
        u32 dataSize; // bytes
        u32 samples;
        u32 channels;
        u32 sampleRate;
        s32 loopStart;
        s32 loopEnd;
        u32 classId; // of the source's class
        u32 format;  // 2 MS-ADPCM, 3 Ogg Vorbis
    };

    struct RequestInfo {
        u16 number; // 0xFFFF: never found by number
        u16 pad0;
        u32 category; // master-volume category 0-5; any other counts as 1
        u32 action;
        u32 type; // kTypeResident or kTypeStreamed
        u8 matchMode;
        u8 pad1;
        s16 group[3];
        u8 priority;
        u8 priorityMode;
        u16 pad2;
        u32 maxInstances;
        s16 next;
        s16 angle;
        f32 volume;     // dB
        f32 sendVolume; // dB
        s32 pitch;      // cents
        u32 delay;
        u32 minPlayTime;
        s32 volumeCurve;
        s32 sendCurve;
        s32 directionalCurve;
        u32 fadeTime; // ms
        u8 reserved0[4];
        u32 userParam4;     // parameters 0-7, 4 bits each
        u8 userParam8[4];   // parameters 8-11
        s16 userParam16[4]; // parameters 12-15
        s32 stream;         // index of the stream entry; -1 none
        u32 streamMode;     // 2 and 3 pick the creation flags of a streamed source
        f32 lfeVolume;      // dB
        u32 centerMix;
        s32 lfeCurve;
        s16 dryCategory;
        s16 wetCategory;
        s16 reverbNumber;
        u16 pad3;
        f32 spreadDistance;
        f32 dopplerFactor;
        s32 speakerSet;     // -1 none
        u32 speakerSetWord; // zeroed at load: getSpeakerSet gives the set
        u32 streamWord;     // zeroed at load: getStream gives the stream
    };

    // One stream of the table and the source that plays it.
    class Stream {
    public:
        Stream() = default;
        ~Stream(); // releases the source
        Stream(const Stream&) = delete;
        Stream& operator=(const Stream&) = delete;

        // The source, made on the first call through the resource manager (the class id's
        // type, the name, the creation flags); null without a name or when it cannot be made.
        rSoundSource* getSource();
        // The format fields from `entry`, or, given null, from the source (when there is one).
        void refresh(const StreamEntry* entry);
        // Drops the source (the table's post-load, for one that did not load).
        void releaseSource();
        rSoundSource* peekSource() const { return mpSource; }

        const char* mpName = nullptr; // into the image
        u32 mSamples = 0;
        u32 mChannels = 0;
        u32 mSampleRate = 0;
        u32 mDataSize = 0;
        s32 mLoopStart = 0;
        s32 mLoopEnd = 0;
        u32 mType = kTypeResident;
        u32 mCreateFlags = 0;
        u32 mClassId = 0;
        u32 mFormat = 0;
        s32 mIndex = -1;

    private:
        rSoundSource* mpSource = nullptr;
        port::CriticalSection mLock;
    };

    rSoundStreamRequest();
    ~rSoundStreamRequest() override;

    const char* getExt() override { return "stqr"; }
    // Refuses (one log line, the resource left empty) a file whose counts, offsets, names or
    // links do not fit the image, a stream that no record plays, and a resident stream whose
    // source cannot be made.
    bool load(DvStream* stream) override;
    // Makes the resident sources resident; drops those that did not load. True once loaded,
    // also with no streams.
    bool postLoad() override;
    bool save(DvStream* stream) override;
    void unload() override { releaseContents(); }

    const RequestInfo* findRequest(u32 number) const;
    // The stream `record` plays; null for -1.
    Stream* getStream(const RequestInfo* record) const {
        return record->stream < 0 ? nullptr : &mpStreams[record->stream];
    }
    // The record's speaker set; null for -1, whatever the file's word held.
    const SpeakerSet* getSpeakerSet(const RequestInfo* record) const {
        return mTables.set(record->speakerSet);
    }
    const SpeakerTables& getSpeakerTables() const { return mTables; }
    const RequestInfo* getRecord(u32 index) const { return &mpRecords[index]; }
    Stream* getStreamAt(u32 index) const { return &mpStreams[index]; }
    u32 getRequestNum() const { return mRequestNum; }
    u32 getStreamNum() const { return mStreamNum; }
    const SoundNumberIndex& getNumberIndex() const { return mNumberIndex; }

    // The tool path: the table built from stream entries (their names in `names`, the name
    // offsets ignored), records and the four tables, all copied. No source is made. False
    // (empty) when a link or name does not hold.
    struct Tables {
        const SpeakerSet* sets = nullptr;
        u32 setCount = 0;
        const Speaker* speakers = nullptr;
        u32 speakerCount = 0;
        const DirectionalCurve* curves = nullptr;
        u32 curveCount = 0;
        const DirectionalElement* elements = nullptr;
        u32 elementCount = 0;
    };
    bool build(const StreamEntry* streams, const char* const* names, u32 streamCount,
               const RequestInfo* records, u32 count, const Tables& tables);

private:
    // Resolves everything in the held image of `size` bytes; false (one log line) when it does
    // not hold. Resident sources are made when `createSources`.
    bool resolveImage(u32 size, bool createSources);
    bool makeStreams(u32 count);
    void releaseContents();
    void* allocate(u32 bytes);
    void release(void* block);

    u8* mpImage = nullptr;
    const RequestInfo* mpRecords = nullptr;
    u32 mRequestNum = 0;
    Stream* mpStreams = nullptr;
    u32 mStreamNum = 0;
    bool mStreamsMade = false; // also with no streams
    SpeakerTables mTables;
    SoundNumberIndex mNumberIndex{&sDTI};
};

static_assert(sizeof(rSoundStreamRequest::StreamEntry) == 36);
static_assert(sizeof(rSoundStreamRequest::RequestInfo) == 140);
static_assert(offsetof(rSoundStreamRequest::RequestInfo, fadeTime) == 68);
static_assert(offsetof(rSoundStreamRequest::RequestInfo, userParam4) == 76);
static_assert(offsetof(rSoundStreamRequest::RequestInfo, stream) == 92);
static_assert(offsetof(rSoundStreamRequest::RequestInfo, dryCategory) == 112);
static_assert(offsetof(rSoundStreamRequest::RequestInfo, speakerSet) == 128);
static_assert(offsetof(rSoundStreamRequest::RequestInfo, streamWord) == 136);
