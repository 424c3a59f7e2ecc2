#pragma once

#include "engine/app/resource/resource.h"
#include "port/sys/sync.h"

class DvFile;
class DvFileStream;
class OggDecoderState;

// One decode step of a streamed source, filled by the native layer.
struct DecodeRequest {
    void* mpBuffer = nullptr; // decoded 16-bit frames, interleaved
    u32 mPosition = 0;        // sample frame of the decoder; advanced (and sent to the loop start)
    u32 mDecoded = 0;         // frames the last call wrote
    u32 mSpare = 0;
    u32 mBufferBytes = 0;
    OggDecoderState* mpDecoder = nullptr; // the caller's
};

// The sample data of one sound and its format facts: the whole encoded file in memory, or a file
// of the source's own that it reads on demand. The file formats ("xsew", "sngw") that fill the
// fields are the derived classes' own (parseHeader).
//
// Threads: loaded on the resource manager's threads, read on the sound threads. The lock guards
// the open count, the file and the data; read() does not take it: callers that may race (the
// native voices) hold it around their reads.
// Logs why the sound source at `path` did not load or open: once a path, however often it is
// asked for again (a sound played every frame would otherwise say it every frame); a source
// without a path says every fault. Any thread.
void reportSoundSourceFault(const char* path, const char* format, ...) __attribute__((format(printf, 2, 3)));

class rSoundSource : public cResource {
    DV_DECLARE_ABSTRACT_CLASS(rSoundSource)
public:
    static constexpr u32 kFormatMsAdpcm = 2;
    static constexpr u32 kFormatOggVorbis = 3;
    static constexpr u16 kNoMarker = 0xFFFF;
    // Marker ids from here on are kept but not indexed.
    static constexpr u16 kMarkerIdLimit = 127;

    struct Marker {
        u8 id;
        u32 position; // sample frames
    };

    // The format fields from `Channels` to the loop end, as stream requests and voices read them.
    struct FormatInfo {
        u32 channels;
        u32 bitPerSample;
        u32 bitRate;
        u32 sampleRate;
        f32 duration;
        u32 format;
        u32 dataSize;
        u32 samples;
        s32 loopStart;
        s32 loopEnd;
    };

    rSoundSource();
    // Frees the data, the file and the marker tables, unless a reader is still open.
    ~rSoundSource() override;

    void registerProperties(DvPropertyList* list) override;
    // Under the lock: drops the previous contents, then keeps the stream's bytes (a memory
    // stream's buffer without copying, any other stream's copied) or, for a file stream, only its
    // size and path: the source then opens that file itself for each reader. The header decides.
    // Refused while a reader is open.
    bool load(DvStream* stream) override;

    // Sets the reader position (the own one when null) to 0.
    virtual void resetPosition(u32* position);
    // Makes a streamed source resident: true when all its bytes are in memory.
    virtual bool loadToMemory();
    // Byte offset of the first sample byte; with a reader open also stored (clamped to the data)
    // in the position, the own one when null.
    virtual u32 seekToData(u32* position);
    // As seekToData for the loop's offset when the source loops; else the loop start.
    virtual u32 seekToLoop(u32* position);
    virtual u32 getChannels() { return mChannels; }
    virtual u32 getLoopOffset() { return 0; }
    // Byte offset of the first sample byte in the file image (0 for formats without one).
    virtual u32 getDataOffset() { return 0; }
    // The first sample byte in memory (null while streamed) and `Samples`; true.
    virtual bool getDataInfo(void** data, u32* samples);
    virtual u32 getSamples(u32 ignored);
    // Bytes of `samples` decoded frames.
    virtual u32 getByteSize(u32 samples);
    // The format block as the file stores it (WAV "fmt " layout). False when the source keeps none.
    virtual bool getFormatBlock(const u8** block, u32* bytes);
    // Whether the source was encoded at quality `level` (1-10; 0: none of them). The base: true.
    virtual bool isQualityLevel(s32 level);
    // Fills the format fields from the file; called by load with the lock held. The base: false.
    virtual bool parseHeader();
    // Decodes the next frames into the request's buffer; the caller holds the lock. False when
    // nothing could be decoded though frames were due (the base: always).
    virtual bool decodeBlock(DecodeRequest* request);

    FormatInfo getFormatInfo() const;

    // Bytes of sample data starting at getDataOffset(): the data chunk's size for MS-ADPCM.
    u32 getEncodedSize() const { return mEncodedSize; }
    s32 getLoopStart() const { return mLoopStart; }
    s32 getLoopEnd() const { return mLoopEnd; }
    bool hasLoop() const { return mLoopStart != mLoopEnd; }
    bool isResident() const { return mpData != nullptr; }
    s32 getOpenCount() const { return mOpenCount; }

    // Guards the data and the reader state; the native layer holds it around its reads.
    void lock() { mLock.enter(); }
    void unlock() { mLock.leave(); }

    // Opens a reader: false without data or file, or when the file cannot be opened.
    bool beginRead();
    // Closes a reader; the last one closes the file. False when none was open.
    bool endRead();
    // Bytes read into `buffer` from `position` (the own read position when null), which advances
    // by them. 0 without an open reader; fewer at the end of the data.
    u32 read(void* buffer, u32 size, u32* position);

    // kNoMarker when no marker has that id.
    u16 markerIndexById(u16 id) const;
    // The first marker at or after the play position `position`, following the loop: past the
    // last marker of a looping source, the first one at or after the loop start. kNoMarker when
    // none.
    u16 nextMarkerIndex(u32 position) const;
    // 0 for an index outside the table and for a marker at or after the loop end of a loop.
    u32 markerPosition(u16 index) const;

    u32 mChannels = 0;
    u32 mBitPerSample = 0;
    u32 mBitRate = 0;
    u32 mSampleRate = 0;
    f32 mDuration = 0.0f;
    u32 mFormat = 0;
    u32 mDataSize = 0; // bytes of the whole file
    u32 mSamples = 0;
    s32 mLoopStart = 0;
    s32 mLoopEnd = 0; // exclusive
    u32 mEncodedSize = 0;
    u32 mMarkerNum = 0;
    u32 mFilePosition = 0; // of the own file after the last read
    u8* mpData = nullptr;  // the file in memory, or null while streamed
    u32 mDataLength = 0;
    u32 mReadPosition = 0;
    u16 mYear = 0;
    u8 mMonth = 0, mDay = 0, mHour = 0, mMinute = 0, mSecond = 0;
    u32 mVersion = 0;
    Marker* mpMarkers = nullptr;
    u16* mpMarkerIndex = nullptr; // by id; kNoMarker where none
    u16 mMarkerIndexLength = 0;

protected:
    // Memory of the source's tables and data: its class's allocator, 16-byte aligned.
    void* allocateBlock(u32 bytes);
    void freeBlock(void* block);
    // Frees the data (when owned) and the file; the lock is held.
    void dropContents();
    void dropMarkers();
    // A marker table of `count` zeroed entries in place of the old one; false (no table) when it
    // cannot be had.
    bool makeMarkerTable(u32 count);
    // Builds the index from id to marker; false (and no index) when it cannot be allocated.
    bool buildMarkerIndex();

    // beginRead and endRead with the lock already held.
    bool beginReadHeld();
    bool endReadHeld();

private:
    // Deletes the own file and its stream.
    void dropFile();
    // Stores `offset` clamped to the data in the position, the own one when null, while a reader
    // is open; returns `offset`.
    u32 storeOffset(u32 offset, u32* position);

    port::CriticalSection mLock;
    DvFile* mpFile = nullptr;             // the own file, closed while no reader is open
    DvFileStream* mpFileStream = nullptr; // null for a memory source
    char mFilePath[260] = {};             // the file a streamed source reads
    s32 mOpenCount = 0;
    bool mOwnsData = false;
};

// The platform's source class: adds nothing but its identity.
class rSoundSourcePC : public rSoundSource {
    DV_DECLARE_CLASS(rSoundSourcePC)
public:
    rSoundSourcePC() = default;
    ~rSoundSourcePC() override = default;
};

// The sound-source code's static lock, shared by every source. Constant-initialised, so it exists
// before the sound library's registration; destroyed at exit.
extern port::CriticalSection soundSourceLock;
