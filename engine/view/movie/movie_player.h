#pragma once

// The decoding side of the movie unit: the clip as the decoder reads it, and the player thread that
// decodes ahead into a ring of frames and submits the clip's sound to the PCM stream.

#include "engine/core/system/dv_thread.h"
#include "port/media/media_decoder.h"
#include "port/sys/sync.h"

#include <atomic>
#include <memory>

class DvFile;
class DvFileStream;
class rMovieSource;

// The clip as the decoder reads it: over the source's bytes or over its file, opened for reading.
class MovieInputStream final : public port::media::InputStream {
public:
    MovieInputStream(const void* bytes, u32 size);
    // Takes `file` (opened for reading) and reads it through a file stream.
    explicit MovieInputStream(DvFile* file);
    ~MovieInputStream() override;
    MovieInputStream(const MovieInputStream&) = delete;
    MovieInputStream& operator=(const MovieInputStream&) = delete;

    u32 read(void* out, u32 bytes) override;
    // Memory: only the low 32 bits of the move count and the position is kept to the size.
    bool seek(s64 offset, u32 origin, u64* position) override;
    bool size(u64* bytes) override;

private:
    const u8* mpBytes = nullptr;
    u32 mSize = 0;
    u32 mPosition = 0;
    DvFile* mpFile = nullptr;
    std::unique_ptr<DvFileStream> mpFileStream;
};

// The decoding side of a movie unit: a thread that reads the clip into a ring of 16 frames and
// submits its sound, and the calls the unit makes under the player's lock.
class MoviePlayer {
public:
    enum State : u32 {
        kCreated = 0,
        kOpenRequested = 1,
        kBuffering = 2,
        kReady = 3,
        kPlaying = 4,
        kPauseRequested = 5,
        kPaused = 6,
        kCloseRequested = 8,
        kClosed = 9,
    };
    static constexpr u32 kRingSize = 16;
    // A host-sized stack: the decoder's calls run on this thread.
    static constexpr u32 kThreadStackBytes = 1u << 20;
    static constexpr u32 kPcmRoomBuffers = 8;

    MoviePlayer(rMovieSource* source, bool loop, bool audioEnable, u32 category);
    // Stops the thread first.
    ~MoviePlayer();
    MoviePlayer(const MoviePlayer&) = delete;
    MoviePlayer& operator=(const MoviePlayer&) = delete;

    // Unit's thread. Starts the thread in state 1; false when no thread could be made (closed then).
    bool start();
    // Close request, wait for the thread to close, join it.
    void shutDownThread();

    // Under the lock (the calls take it).
    u32 getState() const;
    // The state without the lock (the unit's release test).
    u32 peekState() const { return mState.load(std::memory_order_relaxed); }
    void setVolume(u32 volume);
    void setCategory(u32 category);
    // Gives the next frame into the planes (Y w*h, U and V w*h/4 bytes) and its wait in ms.
    bool getFrame(u8* y, u8* u, u8* v, s32* wait, u32 now);
    // Player state 4, end of data, and the clip time past the end time.
    bool reachedEnd(u32 now);
    // At the end of the clip without loop: back to the start, buffering again.
    void rewindToStart();
    void pause(u32 now);
    void stop();
    void seek(f32 seconds);
    void requestClose();
    // Player in state 3 after a stop or seek: entries older than an earlier one are made invalid.
    void dropStaleFrames();
    // Frames in the ring not yet taken.
    u32 bufferedFrames() const;

    u32 width() const { return mWidth; }
    u32 height() const { return mHeight; }
    f32 frameRate() const { return mFrameRate; }
    u32 channels() const { return mChannels; }
    u32 sampleRate() const { return mSampleRate; }
    u32 bitsPerSample() const { return mBitsPerSample; }
    f32 duration() const { return mDuration; }
    bool audioEnabled() const { return mAudioEnable; }
    bool audioStarted();
    uintptr_t pcmOwner() const { return reinterpret_cast<uintptr_t>(this); }

private:
    class Thread;
    friend class Thread;

    // Player thread.
    void threadLoop();
    void open();
    void readerStep();
    void close();
    void deliver(const port::media::Sample& sample, u32 timeMs, u32 generation);
    void rewind();
    // Under the lock.
    void reset();
    void stopSoundLocked();
    // Opens the PCM stream afresh in the clip's format and volume: nothing queued before is kept.
    void openSoundStream();
    // The ring can take no more for now (full, or the clip's end): a buffering player is ready,
    // one asked to pause is paused.
    void settleBuffering(u32 state);
    bool hasAudioStream() const { return mAudioStream; }

    bool mLoop;
    bool mAudioEnable;
    rMovieSource* mpSource;
    u32 mVolume = 127;
    u32 mCategory = 1;
    u32 mWidth = 0;
    u32 mHeight = 0;
    f32 mFrameRate = 0.0f;
    u32 mChannels = 0;
    u32 mSampleRate = 0;
    u32 mBitsPerSample = 0;
    f32 mDuration = 0.0f;
    std::atomic<u32> mState{kCreated};
    // Guards the state, the counters, the clock and the flags. Taken before the PCM stream's lock.
    mutable port::CriticalSection mLock;
    u32 mClockBase = 0;
    bool mClockStarted = false; // since the last reset
    u32 mPauseStart = 0;
    bool mEndOfData = false;
    bool mFlushedAtEnd = false; // the queued sound was played out at the end of the data
    u32 mEndTime = 0;
    std::unique_ptr<MovieInputStream> mpInputStream;
    std::unique_ptr<port::media::Decoder> mpDecoder;
    std::unique_ptr<Thread> mpThread;
    u8* mpRingY[kRingSize] = {};
    u8* mpRingU[kRingSize] = {};
    u8* mpRingV[kRingSize] = {};
    // Single writer (the thread), single reader (the unit); write - read never exceeds 16.
    std::atomic<u32> mReadCounter{0};
    std::atomic<u32> mWriteCounter{0};
    bool mValid[kRingSize] = {};
    u32 mPresentationTime[kRingSize] = {};
    bool mAudioStarted = false;
    s32 mAudioStartTime = -1;
    bool mVideoStream = false;
    bool mAudioStream = false;
    u32 mLoopOffset = 0;
    bool mSeekPending = false;
    bool mSkipUntilPicture = false;
    f32 mSeekTime = 0.0f;
    // Bumped by every reset: a sample read before it is not put in the ring after it.
    u32 mGeneration = 0;
};
