/*
 * Decodes a clip on its own thread into a ring of frames and a PCM stream, and hands the frames
 * out against a clock in milliseconds. The caller's side asks for changes by setting mState under
 * mLock; the thread polls that state and does the opening, reading and closing. Decoding runs
 * without the lock, so a sample carries the generation it was read in and is dropped if a reset
 * has raised mGeneration since. A player goes from open requested through buffering to ready, and
 * the first getFrame after that starts the clock. It must be closed before its memory goes, which
 * the destructor sees to.
 */
#include "engine/app/pcm_stream_hooks.h"
#include "engine/core/stream/dv_file.h"
#include "engine/view/movie/movie.h"
#include "engine/view/movie/movie_local.h"
#include "port/sys/clock.h"

#include <algorithm>
#include <cstring>

class MoviePlayer::Thread final : public DvThread {
public:
    explicit Thread(MoviePlayer& owner)
        : DvThread(MoviePlayer::kThreadStackBytes, 0, "uMovie::PlayerThread"), mOwner(owner) {}
    // Joins here, while this object is still whole, because run() keeps using mOwner until it
    // returns.
    ~Thread() override { join(); }
    void run(u32) override {
        while (!isExitRequested()) {
            mOwner.threadLoop();
            port::sleepMs(1);
        }
    }

private:
    MoviePlayer& mOwner;
};

// The reference keeps the source alive until the destructor, since open() reads it later on the
// player thread.
MoviePlayer::MoviePlayer(rMovieSource* source, bool loop, bool audioEnable, u32 category)
    : mLoop(loop), mAudioEnable(audioEnable), mpSource(source), mCategory(category) {
    if (mpSource)
        cResource::addRef(mpSource);
}

// The thread ends first, so the close() after it has no reader beside it. That call returns early
// when the thread has already closed everything.
MoviePlayer::~MoviePlayer() {
    shutDownThread();
    close();
    if (mpSource)
        cResource::release(mpSource);
    mpSource = nullptr;
}

bool MoviePlayer::start() {
    {
        // The request is stored before the thread exists, so its first pass already finds
        // something to open.
        port::ScopedLock lock(mLock);
        mState.store(kOpenRequested);
    }
    mpThread = std::make_unique<Thread>(*this);
    if (!mpThread->hasSystemThread()) {
        mpThread.reset();
        close();
        return false;
    }
    mpThread->setPriority(1);
    mpThread->start();
    return true;
}

void MoviePlayer::shutDownThread() {
    if (!mpThread)
        return;
    requestClose();
    // Waits for the thread to run close() itself. A thread that has finished can no longer reach
    // kClosed, hence the second condition.
    while (peekState() != kClosed && mpThread->getState() != DvThread::kStateFinished)
        port::sleepMs(1);
    mpThread->join();
    mpThread.reset();
}

u32 MoviePlayer::getState() const {
    port::ScopedLock lock(mLock);
    return mState.load();
}

// Ends a waiting state once the reader can add nothing more: buffering becomes ready and a
// requested pause becomes paused. Other states stay as they are. The callers hold mLock.
void MoviePlayer::settleBuffering(u32 state) {
    if (state == kBuffering)
        mState.store(kReady);
    else if (state == kPauseRequested)
        mState.store(kPaused);
}

// Starts a new timeline at mSeekTime, so callers set that first and hold mLock. The raised
// generation makes the reader discard a sample it is decoding right now, and mSeekPending has it
// move the decoder on its next pass.
void MoviePlayer::reset() {
    mReadCounter.store(0);
    mWriteCounter.store(0);
    ++mGeneration;
    mLoopOffset = 0;
    mEndTime = 0;
    mSeekPending = true;
    if (hasAudioStream())
        openSoundStream();
    mEndOfData = false;
    mFlushedAtEnd = false;
    mClockStarted = false;
    mState.store(kBuffering);
}

bool MoviePlayer::getFrame(u8* y, u8* u, u8* v, s32* wait, u32 now) {
    port::ScopedLock lock(mLock);
    const u32 state = mState.load();
    if (state == kReady) {
        // Sets the base so that now - mClockBase is the clip time. With a seek to 2.5 s and now at
        // 10000, the base is 7500 and the clip time starts at 2500.
        mClockBase = now - static_cast<u32>(static_cast<s32>(mSeekTime * 1000.0f));
        mClockStarted = true;
        mState.store(kPlaying);
    } else if (state == kPaused) {
        // Moves the base by the length of the pause, so clip time goes on where it stopped. Base
        // 7500, paused at 12000 and resumed at 15000 gives 10500, and clip time is 4500 at both
        // ends.
        mClockBase += now - mPauseStart;
        mState.store(kPlaying);
    } else if (state != kPlaying) {
        return false;
    }
    // A start time of -1 becomes the largest u32 here, so the stream is not started before a first
    // audio sample has set it. The test is strict: sound that begins at 0 starts once at least 1
    // ms has elapsed.
    if (hasAudioStream() && !mAudioStarted && static_cast<u32>(mAudioStartTime) < now - mClockBase) {
        pcmStreamHooks()->startPcmStream(pcmOwner());
        mAudioStarted = true;
    }
    const u32 read = mReadCounter.load();
    if (read >= mWriteCounter.load(std::memory_order_acquire))
        return false;
    // The counters run on without wrapping to the ring, and the mask picks the slot: with 16
    // entries, counter 18 is slot 2. This needs a power of two as the ring size.
    const u32 entry = read & (kRingSize - 1);
    const size_t luma = size_t{mWidth} * mHeight;
    const size_t chroma = luma / 4;
    // The wait is the time until the frame is due, negative when it is late: time 540, base 7500
    // and now 8000 give 40. An invalid entry is still consumed and returns true, with zeroed
    // planes and a wait of -1.
    if (mValid[entry]) {
        std::memcpy(y, mpRingY[entry], luma);
        std::memcpy(u, mpRingU[entry], chroma);
        std::memcpy(v, mpRingV[entry], chroma);
        *wait = static_cast<s32>(mPresentationTime[entry] + mClockBase - now);
    } else {
        std::memset(y, 0, luma);
        std::memset(u, 0, chroma);
        std::memset(v, 0, chroma);
        *wait = -1;
    }
    mReadCounter.store(read + 1);
    return true;
}

// True once the clock has passed the end of the last sample delivered. A looping reader rewinds
// instead of setting mEndOfData, so it does not end this way.
bool MoviePlayer::reachedEnd(u32 now) {
    port::ScopedLock lock(mLock);
    return mState.load() == kPlaying && mEndOfData && now - mClockBase >= mEndTime;
}

void MoviePlayer::rewindToStart() {
    port::ScopedLock lock(mLock);
    const u32 state = mState.load();
    if (state != kPlaying && state != kPaused)
        return;
    stopSoundLocked();
    mSeekTime = 0.0f;
    reset();
}

// The frames in the ring and the generation are kept. The reader goes on filling until it has no
// room or no data, and only then does settleBuffering make the state paused; until that happens
// getFrame returns false.
void MoviePlayer::pause(u32 now) {
    port::ScopedLock lock(mLock);
    if (mState.load() != kPlaying)
        return;
    if (hasAudioStream()) {
        // Stopping and opening the stream again drops the sound queued before the pause.
        stopSoundLocked();
        openSoundStream();
    }
    mState.store(kPauseRequested);
    mPauseStart = now;
}

void MoviePlayer::stop() {
    // A stop is the end's rewind asked for at any time.
    rewindToStart();
}

void MoviePlayer::seek(f32 seconds) {
    port::ScopedLock lock(mLock);
    const u32 state = mState.load();
    // Never a player whose close was asked for: a reset would bring it back to buffering.
    if (state != kReady && state != kPlaying && state != kPaused)
        return;
    stopSoundLocked();
    mSeekTime = seconds < 0.0f ? 0.0f : seconds;
    reset();
}

void MoviePlayer::requestClose() {
    // open() works without the lock and ends by storing kBuffering, which would overwrite a close
    // request made meanwhile. So the open is waited out first, unless the thread has finished.
    while (peekState() == kOpenRequested && mpThread && mpThread->getState() != DvThread::kStateFinished)
        port::sleepMs(1);
    port::ScopedLock lock(mLock);
    const u32 state = mState.load();
    // This range test relies on the order of the state values from kPlaying to kPaused.
    if (state >= kPlaying && state <= kPaused)
        stopSoundLocked();
    if (state != kCloseRequested && state != kClosed)
        mState.store(kCloseRequested);
}

// Looks for a presentation time lower than that of the valid frame before it. Entries marked
// invalid keep their place in the ring, so getFrame still hands them out, as zeroed planes.
void MoviePlayer::dropStaleFrames() {
    port::ScopedLock lock(mLock);
    const u32 write = mWriteCounter.load();
    u32 previous = 0;
    for (u32 i = mReadCounter.load(); i < write; ++i) {
        const u32 entry = i & (kRingSize - 1);
        if (!mValid[entry])
            continue;
        if (mPresentationTime[entry] < previous) {
            for (u32 k = 0; k < entry; ++k)
                mValid[k] = false;
            previous = 0;
        } else {
            previous = mPresentationTime[entry];
        }
    }
}

u32 MoviePlayer::bufferedFrames() const {
    port::ScopedLock lock(mLock);
    return mWriteCounter.load() - mReadCounter.load();
}

// Takes a copy of the state and lets go of the lock, because the steps below take it themselves.
// In kReady and kPaused nothing is done, so the ring is not refilled until getFrame sets the state
// to playing.
void MoviePlayer::threadLoop() {
    u32 state;
    {
        port::ScopedLock lock(mLock);
        state = mState.load();
    }
    switch (state) {
    case kOpenRequested:
        open();
        break;
    case kBuffering:
    case kPlaying:
    case kPauseRequested:
        readerStep();
        break;
    case kCloseRequested:
        close();
        break;
    default:
        break;
    }
}

void MoviePlayer::open() {
    // Each failure goes through close(), which also drops what was opened or allocated so far and
    // leaves the state at kClosed.
    const auto fail = [this] { close(); };
    if (!mpSource) {
        fail();
        return;
    }
    if (const void* bytes = mpSource->getClipData()) {
        mpInputStream = std::make_unique<MovieInputStream>(bytes, mpSource->getClipSize());
    } else {
        const char* path = mpSource->getClipPath();
        if (!path || !*path) {
            fail();
            return;
        }
        auto* file = new DvFile();
        if (!file->open(path, DvFile::kModeRead)) {
            delete file;
            fail();
            return;
        }
        mpInputStream = std::make_unique<MovieInputStream>(file);
    }
    port::media::OpenResult opened = port::media::openDecoder(*mpInputStream);
    if (opened.status != port::media::OpenStatus::kOpened || !opened.decoder) {
        fail();
        return;
    }
    mpDecoder = std::move(opened.decoder);
    const port::media::VideoFormat video = mpDecoder->videoFormat();
    if (video.width == 0 || video.height == 0 || video.frameTime == 0) {
        fail();
        return;
    }
    mVideoStream = true;
    mWidth = video.width;
    mHeight = video.height;
    // frameTime is in 100-ns units, so 400000 gives 25 frames per second. The zero test above
    // keeps this division valid.
    mFrameRate = static_cast<f32>(10000000.0 / static_cast<f64>(video.frameTime));
    const port::media::AudioFormat audio = mpDecoder->audioFormat();
    // Sound at another rate than 48000 Hz or below 16 bits is left out, and the clip still opens
    // with its picture alone.
    mAudioStream =
        mAudioEnable && audio.channels != 0 && audio.sampleRate == 48000 && audio.bitsPerSample >= 16;
    if (mAudioStream) {
        mChannels = audio.channels;
        mSampleRate = 48000;
        mBitsPerSample = audio.bitsPerSample;
    }
    mDuration = static_cast<f32>(static_cast<f64>(mpDecoder->duration()) * 1e-7);

    // A chroma plane has half the width and half the height, a quarter of the luma bytes: 1280x720
    // takes 921600 plus twice 230400 for each ring entry.
    const u64 luma = u64{mWidth} * mHeight;
    for (u32 i = 0; i < kRingSize; ++i) {
        mpRingY[i] = movieAllocate(luma);
        mpRingU[i] = movieAllocate(luma / 4);
        mpRingV[i] = movieAllocate(luma / 4);
        if (!mpRingY[i] || !mpRingU[i] || !mpRingV[i]) {
            fail();
            return;
        }
    }
    port::ScopedLock lock(mLock);
    mSeekTime = 0.0f;
    reset();
    mAudioStarted = false;
    mAudioStartTime = -1;
    // reset() made it 2; a close asked for meanwhile would have been seen before the open.
}

void MoviePlayer::readerStep() {
    u32 state;
    bool seekPending;
    f32 seekTime;
    {
        port::ScopedLock lock(mLock);
        state = mState.load();
        // With the data at its end, buffering must still settle, or a clip too short to fill the
        // ring would never become ready. The flush is done once per timeline, as reset() clears
        // its flag.
        if (mEndOfData) {
            if (mAudioEnable && !mFlushedAtEnd)
                pcmStreamHooks()->flushPcm(pcmOwner());
            mFlushedAtEnd = true;
            settleBuffering(state);
            return;
        }
        seekPending = mSeekPending;
        seekTime = mSeekTime;
        // Cleared before the decoder moves, so a seek that arrives during setRange sets it again
        // for the next pass.
        mSeekPending = false;
    }
    if (seekPending && !mpDecoder->setRange(static_cast<u64>(static_cast<f64>(seekTime) * 1e7))) {
        close();
        return;
    }
    u32 generation;
    {
        port::ScopedLock lock(mLock);
        // Room is checked before reading, since a sample once read has to be stored or lost. A
        // full sound queue also ends buffering, even with fewer than 16 frames ready.
        const bool full = mWriteCounter.load() - mReadCounter.load() >= kRingSize;
        const bool noRoom = mAudioEnable && !pcmStreamHooks()->canQueuePcm(pcmOwner(), kPcmRoomBuffers);
        if (full || noRoom) {
            if (mState.load() == state)
                settleBuffering(state);
            return;
        }
        generation = mGeneration;
    }
    port::media::Sample sample;
    const port::media::ReadResult result = mpDecoder->read(sample);
    if (result == port::media::ReadResult::kEndOfData) {
        if (mLoop) {
            rewind();
        } else {
            port::ScopedLock lock(mLock);
            // An end found before a seek says nothing about the new timeline, so it counts only in
            // the same generation.
            if (generation == mGeneration)
                mEndOfData = true;
        }
        return;
    }
    if (result != port::media::ReadResult::kSample) {
        close();
        return;
    }
    {
        port::ScopedLock lock(mLock);
        // After a loop's rewind, samples are dropped until one is flagged as a discontinuity or
        // clean point, or is a picture.
        if (mSkipUntilPicture && ((sample.flags & (port::media::SampleFlag::kDiscontinuity |
                                                   port::media::SampleFlag::kCleanPoint)) != 0 ||
                                  sample.stream == port::media::StreamKind::kVideo))
            mSkipUntilPicture = false;
        if (mSkipUntilPicture || generation != mGeneration)
            return;
    }
    deliver(sample, movieMs(sample.time), generation);
    port::ScopedLock lock(mLock);
    // The end is kept in the clip's own time, without mLoopOffset; rewind() adds that offset when
    // it starts the next pass.
    if (generation == mGeneration)
        mEndTime = movieMs(sample.time + sample.duration);
}

void MoviePlayer::deliver(const port::media::Sample& sample, u32 timeMs, u32 generation) {
    if (sample.stream == port::media::StreamKind::kVideo) {
        const u32 write = mWriteCounter.load();
        const u32 entry = write & (kRingSize - 1);
        const size_t luma = size_t{mWidth} * mHeight;
        const size_t chroma = luma / 4;
        // A sample shorter than its three planes is lost like one flagged so: never read past it.
        const bool usable = sample.data && (sample.flags & port::media::SampleFlag::kDataLoss) == 0 &&
                            sample.size >= luma + 2 * chroma;
        // The planes are copied without the lock. getFrame cannot reach this entry until the write
        // counter moves past it, which happens last, after its time and validity are set.
        if (usable) {
            std::memcpy(mpRingY[entry], sample.data, luma);
            std::memcpy(mpRingV[entry], sample.data + luma, chroma); // YV12: V before U
            std::memcpy(mpRingU[entry], sample.data + luma + chroma, chroma);
        }
        port::ScopedLock lock(mLock);
        if (generation != mGeneration)
            return;
        mValid[entry] = usable;
        mPresentationTime[entry] = mLoopOffset + timeMs;
        mWriteCounter.store(write + 1, std::memory_order_release);
        return;
    }
    if (sample.stream == port::media::StreamKind::kAudio && hasAudioStream()) {
        port::ScopedLock lock(mLock);
        if (generation != mGeneration)
            return;
        // Only the first audio sample of a timeline sets the start time that getFrame waits for.
        if (mAudioStartTime == -1)
            mAudioStartTime = static_cast<s32>(mLoopOffset + timeMs);
        if (sample.data && sample.size)
            pcmStreamHooks()->submitPcm(pcmOwner(), sample.data, sample.size);
    }
}

// Starts the next pass of a looping clip without a reset, so the frames still buffered stay due.
// If a 10000 ms clip is read to its end at clip time 9600, a frame due at 9800 moves to 200 and
// mLoopOffset becomes 400, which puts the new pass right behind the old one.
void MoviePlayer::rewind() {
    if (!mpDecoder->setRange(0)) {
        close();
        return;
    }
    port::ScopedLock lock(mLock);
    // The clock moves to now and the buffered times with it; before the clip time has started
    // (still buffering the first pass) nothing has elapsed.
    const u32 now = movieNow();
    const u32 elapsed = mClockStarted ? now - mClockBase : 0;
    const u32 write = mWriteCounter.load();
    for (u32 i = mReadCounter.load(); i < write; ++i) {
        u32& t = mPresentationTime[i & (kRingSize - 1)];
        t = t < elapsed ? 0 : t - elapsed;
    }
    if (mClockStarted)
        mClockBase = now;
    // Summed in 64 bits so that offset plus end time cannot wrap before elapsed is taken off.
    const u64 end = u64{mLoopOffset} + mEndTime;
    mLoopOffset = end < elapsed ? 0 : static_cast<u32>(end - elapsed);
    mSkipUntilPicture = true;
}

void MoviePlayer::close() {
    {
        port::ScopedLock lock(mLock);
        // Makes a repeated close harmless to the sound stream: once closed with nothing open, the
        // call ends here.
        if (mState.load() == kClosed && !mpDecoder && !mpInputStream)
            return;
        if (hasAudioStream())
            pcmStreamHooks()->stopPcmStream(pcmOwner());
        mAudioStarted = false;
        mAudioStartTime = -1;
    }
    // The decoder was opened on the input stream, so it goes before the stream does.
    mpDecoder.reset();
    mpInputStream.reset();
    for (u32 i = 0; i < kRingSize; ++i) {
        movieFree(mpRingY[i]);
        movieFree(mpRingU[i]);
        movieFree(mpRingV[i]);
    }
    port::ScopedLock lock(mLock);
    mWidth = mHeight = 0;
    mFrameRate = 0.0f;
    mChannels = mSampleRate = mBitsPerSample = 0;
    mDuration = 0.0f;
    mVideoStream = mAudioStream = false;
    mReadCounter.store(0);
    mWriteCounter.store(0);
    // Stored last, because shutDownThread() takes kClosed as the sign that the clip's resources
    // are gone.
    mState.store(kClosed);
}
