#pragma once

#include "engine/app/resource.h"
#include "port/sys/sync.h"

// The sample data of one sound and its format facts. Only the operations the native voices call
// live here; the file formats ("xsew", "sngw") that fill the fields are the source classes' own.
class rSoundSource : public cResource {
    DV_DECLARE_ABSTRACT_CLASS(rSoundSource)
public:
    static constexpr u32 kFormatMsAdpcm = 2;
    static constexpr u32 kFormatOggVorbis = 3;
    static constexpr u16 kNoMarker = 0xFFFF;

    struct Marker {
        u8 id;
        u32 position; // sample frames
    };

    rSoundSource() = default;
    ~rSoundSource() override = default;

    virtual u32 getChannels() { return mChannels; }
    // Byte offset of the first sample byte in `mpData` (0 for formats that keep no header).
    virtual u32 getDataOffset() { return 0; }
    // The first sample byte and `Samples`. False when the source holds no data in memory.
    virtual bool getDataInfo(void** data, u32* samples);
    // The format block as the file stores it (WAV "fmt " layout). False when the source keeps none.
    virtual bool getFormatBlock(const u8** block, u32* bytes);

    // Bytes of sample data starting at getDataOffset(): the data chunk's size for MS-ADPCM.
    u32 getEncodedSize() const { return mEncodedSize; }
    s32 getLoopStart() const { return mLoopStart; }
    s32 getLoopEnd() const { return mLoopEnd; }
    bool hasLoop() const { return mLoopStart != mLoopEnd; }

    // Guards the data and the reader state; the native layer holds it around its reads.
    void lock() { mLock.enter(); }
    void unlock() { mLock.leave(); }

    // kNoMarker when no marker has that id.
    u16 markerIndexById(u16 id) const;
    // The first marker at or after `position`; kNoMarker when none.
    u16 nextMarkerIndex(u32 position) const;
    // 0 for an index outside the table.
    u32 markerPosition(u16 index) const;

    u32 mChannels = 0;
    u32 mBitPerSample = 0;
    u32 mBitRate = 0;
    u32 mSampleRate = 0;
    f32 mDuration = 0.0f;
    u32 mFormat = 0;
    u32 mDataSize = 0; // bytes of the whole file image
    u32 mSamples = 0;
    s32 mLoopStart = 0;
    s32 mLoopEnd = 0; // exclusive
    u32 mEncodedSize = 0;
    u32 mMarkerNum = 0;
    const Marker* mpMarkers = nullptr;
    const u16* mpMarkerIndex = nullptr; // by id; kNoMarker where none
    u16 mMarkerIndexLength = 0;
    u8* mpData = nullptr; // the file image in memory, or null while streamed
    u32 mDataLength = 0;

private:
    port::CriticalSection mLock;
};

// The sound-source code's static lock, shared by every source. Constant-initialised, so it exists
// before the sound library's registration; destroyed at exit.
extern port::CriticalSection soundSourceLock;
