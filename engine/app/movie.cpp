/*
 * Plays a video clip into a render target. A player thread decodes samples into a ring of Y, U and
 * V frames and a PCM stream, while the unit takes frames as they fall due in move(), copies them
 * into plane textures and has draw() put them on a quad. Both sides share the ring, its counters,
 * the clip clock and the state, guarded by mLock and atomics. Pause, stop and seek only request a
 * state; the reader settles it and move() polls for the result. Stops and seeks also raise
 * mGeneration, by which the reader drops samples fetched before them.
 */
#include "engine/app/movie.h"

#include "engine/app/pcm_stream_hooks.h"
#include "engine/core/math/vector_math.h"
#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"
#include "engine/core/stream/dv_file.h"
#include "engine/core/stream/dv_file_stream.h"
#include "engine/render/device/gpu_texture.h"
#include "engine/render/device/render_target_texture.h"
#include "engine/render/draw/draw_context.h"
#include "port/sys/clock.h"

#include <algorithm>
#include <cstring>
#include <new>

DV_DEFINE_ABSTRACT_CLASS(rMovieSource)
DV_DEFINE_CLASS(uMovie)

namespace {

// Buffers of the unit and the player come from the movie class's memory; null when refused.
u8* movieAllocate(u64 bytes) {
    // Sizes are computed in 64 bits by the callers, so a huge width times height arrives here
    // unwrapped and is refused.
    if (bytes > 0xFFFFFFF0u)
        return nullptr;
    // A zero size still asks for one byte, so null keeps the single meaning that the memory was
    // refused.
    return static_cast<u8*>(allocateClassObject(&uMovie::sDTI, bytes ? bytes : 1, 16));
}

// Takes the pointer by reference so that the ring slot or staging plane itself is cleared and
// keeps no freed address.
void movieFree(u8*& p) {
    freeClassObject(&uMovie::sDTI, p);
    p = nullptr;
}

// The clock has 32 bits and wraps, so times are compared by unsigned difference: from 0xFFFFFFF0
// to 0x10 the result is still 32 ms.
u32 movieNow() {
    return port::millisecondTime();
}

// 100-ns units to milliseconds.
u32 movieMs(u64 time) {
    // Rounds down: a frame time of 333667 units gives 33 ms.
    return static_cast<u32>(time / 10000);
}

} // namespace

// ---- MovieInputStream ----

MovieInputStream::MovieInputStream(const void* bytes, u32 size)
    : mpBytes(static_cast<const u8*>(bytes)), mSize(bytes ? size : 0) {}

// Takes ownership of the file, which must be open already. The memory form only borrows its bytes,
// which have to outlive the stream.
MovieInputStream::MovieInputStream(DvFile* file)
    : mpFile(file), mpFileStream(std::make_unique<DvFileStream>(file)) {}

MovieInputStream::~MovieInputStream() {
    // The file stream was built on mpFile, so it goes before the file is deleted. For a memory
    // clip both are null and neither line does anything.
    mpFileStream.reset();
    delete mpFile;
}

// Returns the number of bytes copied, which may be less than asked for. With 100 bytes in memory
// and the position at 90, a request for 32 copies 10 and the next one returns 0.
u32 MovieInputStream::read(void* out, u32 bytes) {
    if (mpFileStream) {
        if (!mpFileStream->isReadable())
            return 0;
        return mpFileStream->read(out, bytes);
    }
    if (!mpBytes || mPosition >= mSize)
        return 0;
    // The test above ensures mPosition is below mSize, so this subtraction can't wrap.
    const u32 count = std::min(bytes, mSize - mPosition);
    std::memcpy(out, mpBytes + mPosition, count);
    mPosition += count;
    return count;
}

// Origin 0 counts from the start, 1 from the current position and 2 from the end. Another origin
// fails for a memory clip and leaves the position alone.
bool MovieInputStream::seek(s64 offset, u32 origin, u64* position) {
    u64 now = 0;
    if (mpFileStream) {
        if (!mpFileStream->isReadable())
            return false;
        now = mpFileStream->seek(static_cast<s32>(offset), origin);
    } else {
        // Only the low 32 bits of the offset count, read as signed: 0xFFFFFFFC means -4, which
        // from the end of a 100-byte clip leads to 96.
        const s32 move = static_cast<s32>(static_cast<u32>(offset & 0xFFFFFFFF));
        s64 to = move;
        if (origin == 1)
            to += mPosition;
        else if (origin == 2)
            to += mSize;
        else if (origin != 0)
            return false;
        // A target outside the clip is clamped to its start or end and still succeeds, which keeps
        // mPosition within 0 to mSize for read().
        mPosition = to < 0 ? 0 : static_cast<u32>(std::min<s64>(to, mSize));
        now = mPosition;
    }
    if (position)
        *position = now;
    return true;
}

// Fails when there is nowhere to write the result or when the stream has neither a file nor bytes.
bool MovieInputStream::size(u64* bytes) {
    if (!bytes)
        return false;
    if (mpFileStream) {
        *bytes = mpFileStream->getSize();
        return true;
    }
    if (!mpBytes)
        return false;
    *bytes = mSize;
    return true;
}

// ---- MoviePlayer ----

class MoviePlayer::Thread final : public DvThread {
public:
    // Runs the player's work in small steps. The owner is held by reference, so the thread must be
    // joined before the player goes.
    explicit Thread(MoviePlayer& owner)
        : DvThread(MoviePlayer::kThreadStackBytes, 0, "uMovie::PlayerThread"), mOwner(owner) {}
    ~Thread() override { join(); }
    void run(u32) override {
        while (!isExitRequested()) {
            mOwner.threadLoop();
            // The pause falls between steps, when threadLoop() holds no lock, so the unit's calls
            // can get in. A closed or paused player idles here until exit is requested.
            port::sleepMs(1);
        }
    }

private:
    MoviePlayer& mOwner;
};

// Holds its own reference to the source, because a memory clip is read straight from the source's
// data for as long as the player lives.
MoviePlayer::MoviePlayer(rMovieSource* source, bool loop, bool audioEnable, u32 category)
    : mLoop(loop), mAudioEnable(audioEnable), mpSource(source), mCategory(category) {
    if (mpSource)
        cResource::addRef(mpSource);
}

// The thread ends first, so close() runs with no reader beside it. The source is released last,
// since the input stream may point into its bytes until close() has dropped it.
MoviePlayer::~MoviePlayer() {
    shutDownThread();
    close();
    if (mpSource)
        cResource::release(mpSource);
    mpSource = nullptr;
}

// Returns true once the thread runs; the clip itself is opened later on that thread, and a failure
// there shows up as the closed state.
bool MoviePlayer::start() {
    {
        port::ScopedLock lock(mLock);
        // Set before the thread exists, so its first step finds the open request.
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

// Blocks until the reader has closed the clip or its thread has finished. Without a thread, as
// after a failed start(), there is nothing to do.
void MoviePlayer::shutDownThread() {
    if (!mpThread)
        return;
    requestClose();
    while (peekState() != kClosed && mpThread->getState() != DvThread::kStateFinished)
        port::sleepMs(1);
    mpThread->join();
    mpThread.reset();
}

u32 MoviePlayer::getState() const {
    port::ScopedLock lock(mLock);
    return mState.load();
}

// Volume runs on a scale where 127 is full: 127 gives 1.0 and 64 about 0.5. The value is kept
// because openSoundStream() applies it again each time the stream is reopened.
void MoviePlayer::setVolume(u32 volume) {
    port::ScopedLock lock(mLock);
    mVolume = volume;
    pcmStreamHooks()->setPcmStreamVolume(pcmOwner(), static_cast<f32>(volume) / 127.0f, false);
}

void MoviePlayer::setCategory(u32 category) {
    port::ScopedLock lock(mLock);
    mCategory = category;
}

bool MoviePlayer::audioStarted() {
    port::ScopedLock lock(mLock);
    return mAudioStarted;
}

// The caller holds mLock. Setting the start time to -1 makes the next audio sample delivered
// define it anew.
void MoviePlayer::stopSoundLocked() {
    if (!hasAudioStream())
        return;
    pcmStreamHooks()->stopPcmStream(pcmOwner());
    mAudioStarted = false;
    mAudioStartTime = -1;
}

// Ends a waiting state once the reader can't add more: buffering becomes ready, and a requested
// pause becomes paused. Other states stay as they are. The caller holds mLock.
void MoviePlayer::settleBuffering(u32 state) {
    if (state == kBuffering)
        mState.store(kReady);
    else if (state == kPauseRequested)
        mState.store(kPaused);
}

void MoviePlayer::openSoundStream() {
    PcmStreamHooks* pcm = pcmStreamHooks();
    pcm->openPcmStream(pcmOwner(), mBitsPerSample);
    pcm->setPcmStreamFormat(pcmOwner(), mChannels);
    pcm->setPcmStreamVolume(pcmOwner(), static_cast<f32>(mVolume) / 127.0f, false);
}

// Empties the ring and sends the player back to buffering from mSeekTime. The caller holds mLock
// and sets mSeekTime first, because the reader picks it up through mSeekPending on its next step.
void MoviePlayer::reset() {
    mReadCounter.store(0);
    mWriteCounter.store(0);
    // A sample the reader is fetching right now carries the old number, so deliver() won't put it
    // into the emptied ring.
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

// Copies the next frame out and sets wait to the milliseconds until it is due, negative when late.
// Returns false when the player isn't in a playing state or the ring is empty. The three buffers
// must hold a full luma plane and two quarter-size chroma planes.
bool MoviePlayer::getFrame(u8* y, u8* u, u8* v, s32* wait, u32 now) {
    port::ScopedLock lock(mLock);
    const u32 state = mState.load();
    if (state == kReady) {
        // The base is the moment at which clip time zero would have fallen. Starting at 10000 ms
        // after a seek to 2.5 s gives 7500, so clip time reads 2500 at once.
        mClockBase = now - static_cast<u32>(static_cast<s32>(mSeekTime * 1000.0f));
        mClockStarted = true;
        mState.store(kPlaying);
    } else if (state == kPaused) {
        // Moving the base by the length of the pause lets clip time go on from where it stood.
        mClockBase += now - mPauseStart;
        mState.store(kPlaying);
    } else if (state != kPlaying) {
        return false;
    }
    // Sound starts when clip time has passed the first audio sample. While no sample has come, the
    // start time of -1 reads as the largest u32, so the test can't succeed.
    if (hasAudioStream() && !mAudioStarted && static_cast<u32>(mAudioStartTime) < now - mClockBase) {
        pcmStreamHooks()->startPcmStream(pcmOwner());
        mAudioStarted = true;
    }
    const u32 read = mReadCounter.load();
    // The acquire pairs with the release store in deliver(): once the counter is seen to cover a
    // slot, its planes and time are complete.
    if (read >= mWriteCounter.load(std::memory_order_acquire))
        return false;
    // The counters only grow between resets, and the mask turns them into slots, which needs
    // kRingSize to be a power of two. With 8 slots, counter 9 would be slot 1.
    const u32 entry = read & (kRingSize - 1);
    const size_t luma = size_t{mWidth} * mHeight;
    const size_t chroma = luma / 4;
    // An unusable slot still counts as a frame: it comes out as zeroed planes with a wait of -1,
    // so the caller treats it as late. A frame due at 400 with base 1000 and now 1380 has a wait
    // of 20.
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

// True when the decoder has run out and clip time has passed the end of the last sample. A looping
// player never gets here, since its reader rewinds instead of setting mEndOfData.
bool MoviePlayer::reachedEnd(u32 now) {
    port::ScopedLock lock(mLock);
    return mState.load() == kPlaying && mEndOfData && now - mClockBase >= mEndTime;
}

// Acts just on a playing or paused player. One that is ready, buffering or closing is left alone,
// so a close request is not overwritten by the reset.
void MoviePlayer::rewindToStart() {
    port::ScopedLock lock(mLock);
    const u32 state = mState.load();
    if (state != kPlaying && state != kPaused)
        return;
    stopSoundLocked();
    mSeekTime = 0.0f;
    reset();
}

// The pause is complete when the reader turns this request into kPaused, after it has refilled the
// ring or the sound queue or met the end of the data.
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
    // A negative time is taken as the start of the clip; the upper end is not limited here.
    mSeekTime = seconds < 0.0f ? 0.0f : seconds;
    reset();
}

// Hands the close to the reader thread, which does it in its next step. Calling it again, or on a
// closed player, changes nothing.
void MoviePlayer::requestClose() {
    // An open in progress is waited for, because its final reset() stores the buffering state and
    // would wipe out a close request made meanwhile. The caller may therefore block while the clip
    // opens.
    while (peekState() == kOpenRequested && mpThread && mpThread->getState() != DvThread::kStateFinished)
        port::sleepMs(1);
    port::ScopedLock lock(mLock);
    const u32 state = mState.load();
    // The range test relies on the order of the state enumerators: the states from kPlaying to
    // kPaused are those whose sound is stopped here.
    if (state >= kPlaying && state <= kPaused)
        stopSoundLocked();
    if (state != kCloseRequested && state != kClosed)
        mState.store(kCloseRequested);
}

// Marks frames left over from before a stop or seek, recognised by a time that steps backwards. It
// runs when the player is ready again and the read counter is back at zero, so the slots below the
// current one hold the earlier frames. With times 500, 540, 0, 40 the third entry is below 540,
// and slots 0 and 1 become invalid.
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

// One step of the player thread. The state is copied under the lock and the work done outside it,
// so slow decoding or opening doesn't block the unit. Ready, paused and closed need no work.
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

// Runs on the player thread and ends either buffering or, through close(), closed with whatever
// had been acquired given back. The fields are filled without the lock while the state is still
// kOpenRequested, which requestClose() waits out.
void MoviePlayer::open() {
    const auto fail = [this] { close(); };
    if (!mpSource) {
        fail();
        return;
    }
    // Clip data in memory takes precedence; the path is used when there is none.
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
            // No stream owns the file yet, so it has to be deleted here.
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
    // Frame time is in 100-ns units: 400000 gives 25 frames per second.
    mFrameRate = static_cast<f32>(10000000.0 / static_cast<f64>(video.frameTime));
    const port::media::AudioFormat audio = mpDecoder->audioFormat();
    // Sound is taken only at 48000 Hz with at least 16 bits, and when enabled. A clip with other
    // audio still plays, without sound.
    mAudioStream =
        mAudioEnable && audio.channels != 0 && audio.sampleRate == 48000 && audio.bitsPerSample >= 16;
    if (mAudioStream) {
        mChannels = audio.channels;
        mSampleRate = 48000;
        mBitsPerSample = audio.bitsPerSample;
    }
    mDuration = static_cast<f32>(static_cast<f64>(mpDecoder->duration()) * 1e-7);

    // Each slot takes one byte per pixel for Y and a quarter of that for U and V. At 1280 by 720
    // that is 921600 and twice 230400 bytes.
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

// Reads and delivers at most one sample. The lock is dropped around decoder calls, so state and
// generation are checked again after them, as the unit may have stopped, sought or closed in
// between.
void MoviePlayer::readerStep() {
    u32 state;
    bool seekPending;
    f32 seekTime;
    {
        port::ScopedLock lock(mLock);
        state = mState.load();
        if (mEndOfData) {
            // The flush is done once per pass to the end; reset() arms it again.
            if (mAudioEnable && !mFlushedAtEnd)
                pcmStreamHooks()->flushPcm(pcmOwner());
            mFlushedAtEnd = true;
            settleBuffering(state);
            return;
        }
        seekPending = mSeekPending;
        seekTime = mSeekTime;
        // Cleared under the same lock that copied the time, so a seek arriving after this sets the
        // flag again and is served in the next step.
        mSeekPending = false;
    }
    // The decoder counts in 100-ns units, so 2.5 seconds becomes 25000000.
    if (seekPending && !mpDecoder->setRange(static_cast<u64>(static_cast<f64>(seekTime) * 1e7))) {
        close();
        return;
    }
    u32 generation;
    {
        port::ScopedLock lock(mLock);
        const bool full = mWriteCounter.load() - mReadCounter.load() >= kRingSize;
        const bool noRoom = mAudioEnable && !pcmStreamHooks()->canQueuePcm(pcmOwner(), kPcmRoomBuffers);
        // No sample is read until both the ring and the sound queue have room, because the kind of
        // the next sample isn't known beforehand. Being full is also what ends buffering.
        if (full || noRoom) {
            // If the unit changed the state since the start of this step, the new request must not
            // be settled on the strength of the old one.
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
            // The end belongs to the pass that was being read; after a stop or seek it must not
            // end the new one.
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
        // After a loop, samples are passed over until a video sample, a clean point or a
        // discontinuity arrives.
        if (mSkipUntilPicture && ((sample.flags & (port::media::SampleFlag::kDiscontinuity |
                                                   port::media::SampleFlag::kCleanPoint)) != 0 ||
                                  sample.stream == port::media::StreamKind::kVideo))
            mSkipUntilPicture = false;
        if (mSkipUntilPicture || generation != mGeneration)
            return;
    }
    deliver(sample, movieMs(sample.time), generation);
    port::ScopedLock lock(mLock);
    if (generation == mGeneration)
        mEndTime = movieMs(sample.time + sample.duration);
}

// Puts a video sample into the next ring slot or queues an audio sample. The generation is
// compared under the lock before anything is published, so a sample from before a reset leaves the
// counters and the sound stream untouched.
void MoviePlayer::deliver(const port::media::Sample& sample, u32 timeMs, u32 generation) {
    if (sample.stream == port::media::StreamKind::kVideo) {
        const u32 write = mWriteCounter.load();
        const u32 entry = write & (kRingSize - 1);
        const size_t luma = size_t{mWidth} * mHeight;
        const size_t chroma = luma / 4;
        // A sample shorter than its three planes is lost like one flagged so: never read past it.
        const bool usable = sample.data && (sample.flags & port::media::SampleFlag::kDataLoss) == 0 &&
                            sample.size >= luma + 2 * chroma;
        // The copy needs no lock: the slot lies beyond the write counter, so getFrame() doesn't
        // read it until the counter is stored below.
        if (usable) {
            std::memcpy(mpRingY[entry], sample.data, luma);
            std::memcpy(mpRingV[entry], sample.data + luma, chroma); // YV12: V before U
            std::memcpy(mpRingU[entry], sample.data + luma + chroma, chroma);
        }
        port::ScopedLock lock(mLock);
        if (generation != mGeneration)
            return;
        mValid[entry] = usable;
        // Times in the ring run on across loops: mLoopOffset is where the current pass begins on
        // the clip clock.
        mPresentationTime[entry] = mLoopOffset + timeMs;
        mWriteCounter.store(write + 1, std::memory_order_release);
        return;
    }
    if (sample.stream == port::media::StreamKind::kAudio && hasAudioStream()) {
        port::ScopedLock lock(mLock);
        if (generation != mGeneration)
            return;
        // Only the first audio sample sets the start time that getFrame() compares with clip time.
        if (mAudioStartTime == -1)
            mAudioStartTime = static_cast<s32>(mLoopOffset + timeMs);
        if (sample.data && sample.size)
            pcmStreamHooks()->submitPcm(pcmOwner(), sample.data, sample.size);
    }
}

// Starts the next pass of a looping clip on the reader thread without emptying the ring, so the
// frames still buffered play out before the new ones.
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
    // Example: with base 1000 and now 11000, 10000 ms have elapsed. A buffered frame at 10040
    // becomes 40, and the base moves to 11000, so it is still due at 11040. Overdue frames stop at
    // 0.
    for (u32 i = mReadCounter.load(); i < write; ++i) {
        u32& t = mPresentationTime[i & (kRingSize - 1)];
        t = t < elapsed ? 0 : t - elapsed;
    }
    if (mClockStarted)
        mClockBase = now;
    // The new pass begins where the old one ends. If that was at 10200 and 10000 ms have elapsed,
    // the offset is 200, and the first new frame is due 200 ms from now. A pass that should have
    // ended already starts at 0.
    const u64 end = u64{mLoopOffset} + mEndTime;
    mLoopOffset = end < elapsed ? 0 : static_cast<u32>(end - elapsed);
    mSkipUntilPicture = true;
}

// Gives back everything open() acquired, including a partly built ring. Its callers don't hold
// mLock, which it takes itself, and a second call on a closed player returns early.
void MoviePlayer::close() {
    {
        port::ScopedLock lock(mLock);
        if (mState.load() == kClosed && !mpDecoder && !mpInputStream)
            return;
        if (hasAudioStream())
            pcmStreamHooks()->stopPcmStream(pcmOwner());
        mAudioStarted = false;
        mAudioStartTime = -1;
    }
    // The decoder was opened on the input stream and so goes first.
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
    // Stored last, since shutDownThread() and the unit take kClosed as the sign that the buffers
    // and decoder are gone.
    mState.store(kClosed);
}

// ---- uMovie ----

uMovie::uMovie() {
    mDrawMode = 1;
}

uMovie::~uMovie() {
    deletePlayer();
    if (mpSource)
        cResource::release(mpSource);
    if (mpPendingSource)
        cResource::release(mpPendingSource);
    if (mpRenderTarget)
        cResource::release(mpRenderTarget);
    mpSource = mpPendingSource = nullptr;
    mpRenderTarget = nullptr;
    freePlanes();
}

// Lists the unit's settings, read-outs and control events. Plain members are bound by address,
// while the resources, volume and category go through accessors, so that a change also reaches the
// reference counts or the running player. Each group() needs its groupEnd().
void uMovie::registerProperties(DvPropertyList* list) {
    using PT = PropertyType;
    cUnit::registerProperties(list);
    const auto group = [&](const char* name) {
        list->append(DvProperty::makeStructural(this, PT::Group, name, attributesOf(0x60000)));
    };
    const auto groupEnd = [&] {
        list->append(DvProperty::makeStructural(this, PT::GroupEnd, "", attributesOf(0x20000)));
    };
    constexpr u32 kShown = attributesOf(0x30000);
    constexpr u32 kEvent = attributesOf(0xA0000);
    group("Attribute");
    list->append(DvProperty(this, "mPresentationMode", PT::U32, 0, &mPresentationMode));
    list->append(DvProperty(this, "mLoop", PT::Bool, 0, &mLoop));
    list->append(DvProperty(this, "mAudioEnable", PT::Bool, 0, &mAudioEnable));
    list->append(DvProperty(this, "mClear", PT::Bool, 0, &mClear));
    groupEnd();
    list->append(DvProperty(this, "Movie", "resource", propertyGetter<PT::Custom, &uMovie::sourceRef>(),
                            propertySetter<PT::Custom, &uMovie::setSourceRef>()));
    list->append(DvProperty(this, "mpRenderTarget", "resource",
                            propertyGetter<PT::Custom, &uMovie::targetRef>(),
                            propertySetter<PT::Custom, &uMovie::setTargetRef>()));
    group("VideoDesc");
    list->append(DvProperty(this, "mVideoWidth", PT::U32, kShown, &mVideoWidth));
    list->append(DvProperty(this, "mVideoHeight", PT::U32, kShown, &mVideoHeight));
    list->append(DvProperty(this, "mVideoFrameRate", PT::F32, kShown, &mVideoFrameRate));
    groupEnd();
    group("AudioDesc");
    list->append(DvProperty(this, "mAudioChannels", PT::U32, kShown, &mAudioChannels));
    list->append(DvProperty(this, "mAudioSampleRate", PT::U32, kShown, &mAudioSampleRate));
    list->append(DvProperty(this, "mAudioBitsPerSample", PT::U32, kShown, &mAudioBitsPerSample));
    groupEnd();
    list->append(DvProperty(this, "mDrawFrame", PT::U32, kShown, &mDrawFrame));
    list->append(DvProperty(this, "mClipDuration", PT::F32, kShown, &mClipDuration));
    list->append(DvProperty(this, "mStatus", PT::U32, kShown, &mStatus));
    group("Control");
    list->append(DvProperty::makeEvent(this, "Play", PT::Event, propertyEvent<&uMovie::play>(), kEvent));
    list->append(DvProperty::makeEvent(this, "Pause", PT::Event, propertyEvent<&uMovie::pause>(), kEvent));
    list->append(DvProperty::makeEvent(this, "Stop", PT::Event, propertyEvent<&uMovie::stop>(), kEvent));
    list->append(
        DvProperty::makeEvent(this, "ShutDown", PT::Event, propertyEvent<&uMovie::shutDown>(), kEvent));
    list->append(DvProperty(this, PT::U32, "Volume", propertyGetter<PT::U32, &uMovie::readVolume>(),
                            propertySetter<PT::U32, &uMovie::writeVolume>(), attributesOf(0x800000)));
    list->append(DvProperty(this, PT::U32, "Category", propertyGetter<PT::U32, &uMovie::readCategory>(),
                            propertySetter<PT::U32, &uMovie::writeCategory>(), attributesOf(0x800000)));
    list->append(DvProperty::makeEvent(this, "Seek", PT::Event, propertyEvent<&uMovie::seek>(), kEvent));
    // The Seek event carries no time of its own; it uses the value set here.
    list->append(DvProperty(this, "mSeekTime", PT::F32, attributesOf(0x20000), &mSeekTime));
    groupEnd();
    group("Debug");
    list->append(DvProperty(this, PT::U32, "PlayerStatus",
                            propertyGetter<PT::U32, &uMovie::readPlayerStatus>(), nullptr,
                            attributesOf(0x830000)));
    list->append(DvProperty(this, "mDelayVideo", PT::Bool, kShown, &mDelayVideo));
    list->append(DvProperty(this, PT::Bool, "DelaySound", propertyGetter<PT::Bool, &uMovie::readDelaySound>(),
                            nullptr, attributesOf(0x830000)));
    groupEnd();
}

// Hands out the pointer through the caller's scratch storage instead of the member's address, so a
// change has to come back through setSourceRef().
cResource** uMovie::sourceRef(cResource** scratch) const {
    *scratch = mpSource;
    return scratch;
}

void uMovie::setSourceRef(cResource* const& resource) {
    // A resource of another type casts to null, which setSource() treats as a request to unload
    // the clip.
    setSource(dynamic_cast<rMovieSource*>(resource));
}

cResource** uMovie::targetRef(cResource** scratch) const {
    *scratch = mpRenderTarget;
    return scratch;
}

void uMovie::setTargetRef(cResource* const& resource) {
    setRenderTarget(dynamic_cast<rRenderTargetTexture*>(resource));
}

// Only records the source; move() makes the exchange in its next step. It is ignored unless the
// unit is without a clip, ready or stopped, so a second call before that step has no effect. Null
// unloads the clip.
void uMovie::setSource(rMovieSource* source) {
    if (mStatus != kNoClip && mStatus != kReady && mStatus != kStopped)
        return;
    if (source)
        cResource::addRef(source);
    if (mpPendingSource)
        cResource::release(mpPendingSource);
    mpPendingSource = source;
    mStatus = kSourceChanged;
}

void uMovie::setRenderTarget(rRenderTargetTexture* target) {
    if (target == mpRenderTarget)
        return;
    // The new target is referenced before the old one is released, and the member takes over that
    // reference.
    if (target)
        cResource::addRef(target);
    if (mpRenderTarget)
        cResource::release(mpRenderTarget);
    mpRenderTarget = target;
}

// Starts from the ready or stopped statuses, or resumes from a pause. The player isn't called
// here: its clock starts or resumes when frameStep() first asks it for a frame.
void uMovie::play() {
    if (!mpSource || !mpPlayer)
        return;
    const u32 now = movieNow();
    if (mStatus == kReady || mStatus == kStopped || mStatus == kReadyAtSeek) {
        mDrawFrame = 0;
        mLastTakeTime = static_cast<s32>(now);
        mFrameWait = -1;
        // draw() shows nothing until a frame of this run has reached the textures, so planes left
        // from an earlier run don't appear.
        mFrameReady = false;
        mFrameHeld = false;
        mDelayVideo = false;
        mDelaySound = false;
        mStatus = kPlaying;
    } else if (mStatus == kPaused) {
        // The held frame keeps its place in clip time: it is due the pause's length later.
        if (mFrameWait >= 0)
            mFrameWait += static_cast<s32>(now - mPauseStart);
        mStatus = kPlaying;
    }
}

// The same clock reading goes to the player, so both sides measure the pause from one moment.
// move() reports kPaused once the player has settled.
void uMovie::pause() {
    if (!mpSource || !mpPlayer || mStatus != kPlaying)
        return;
    mStatus = kPausing;
    mPauseStart = movieNow();
    mpPlayer->pause(mPauseStart);
}

// The player rewinds and buffers from the start again; move() sets kStopped when it is ready.
void uMovie::stop() {
    if (!mpSource || !mpPlayer || (mStatus != kPlaying && mStatus != kPaused))
        return;
    mStatus = kStopping;
    mpPlayer->stop();
}

void uMovie::shutDown() {
    if (!mpSource || !mpPlayer || mStatus == kNoClip || mStatus == kShuttingDown)
        return;
    mStatus = kShuttingDown;
    mpPlayer->requestClose();
}

void uMovie::seek() {
    if (!mpSource || !mpPlayer)
        return;
    // Seeking while playing or paused also ends in kReadyAtSeek, so play() has to be called again.
    if (mStatus != kReady && mStatus != kPlaying && mStatus != kPaused && mStatus != kStopped &&
        mStatus != kReadyAtSeek)
        return;
    mStatus = kSeeking;
    mpPlayer->seek(mSeekTime);
}

// Kept in the unit as well, so a volume set before a clip is loaded is passed on when the player
// becomes ready.
void uMovie::setVolume(u32 volume) {
    mVolume = volume;
    if (mpPlayer)
        mpPlayer->setVolume(volume);
}

void uMovie::setCategory(u32 category) {
    mCategory = category;
    if (mpPlayer)
        mpPlayer->setCategory(category);
}

u32 uMovie::getPlayerStatus() const {
    return mpPlayer ? mpPlayer->getState() : 0;
}

// A missing player counts as closed, so after a false result move() can use mpPlayer without
// testing it.
bool uMovie::playerClosed() const {
    return !mpPlayer || mpPlayer->peekState() == MoviePlayer::kClosed;
}

// Leaves mpPlayer null when memory is refused. If only the thread fails to start, the player
// exists but is closed, and the next move() releases it.
void uMovie::startPlayer() {
    void* memory = allocateClassObject(&uMovie::sDTI, sizeof(MoviePlayer), 16);
    if (!memory)
        return;
    mpPlayer = new (memory) MoviePlayer(mpSource, mLoop, mAudioEnable, mCategory);
    mpPlayer->start();
}

void uMovie::deletePlayer() {
    if (!mpPlayer)
        return;
    // The player was built in class memory with placement new, so it is destroyed by hand before
    // that memory is returned. The destructor waits for the player thread.
    mpPlayer->~MoviePlayer();
    freeClassObject(&uMovie::sDTI, mpPlayer);
    mpPlayer = nullptr;
}

void uMovie::clearDescription() {
    mVideoWidth = mVideoHeight = 0;
    mVideoFrameRate = 0.0f;
    mClipDuration = 0.0f;
    mAudioChannels = mAudioSampleRate = mAudioBitsPerSample = 0;
    mDrawFrame = 0xFFFFFFFFu;
}

// Returns the unit to having no clip. A pending source and the render target are kept.
void uMovie::release() {
    deletePlayer();
    if (mpSource)
        cResource::release(mpSource);
    mpSource = nullptr;
    mStatus = kNoClip;
    clearDescription();
    freePlanes();
}

// Makes the plane textures for each set and the staging buffers that getFrame() fills. On a
// failure it frees what was made and returns false, so it leaves either everything or nothing.
bool uMovie::createPlanes() {
    freePlanes();
    // Chroma has half the size each way, with at least one texel: a 1 by 1 clip gets 1 by 1 chroma
    // planes instead of empty ones.
    const u32 sizes[3][2] = {{mVideoWidth, mVideoHeight},
                             {std::max(1u, mVideoWidth / 2), std::max(1u, mVideoHeight / 2)},
                             {std::max(1u, mVideoWidth / 2), std::max(1u, mVideoHeight / 2)}};
    for (auto& set : mpPlaneTexture) {
        for (u32 plane = 0; plane < 3; ++plane) {
            set[plane] = new (size_t{16})
                nDraw::Texture(sizes[plane][0], sizes[plane][1], 1, 1, kPlaneFormat, 1, 0, nullptr, nullptr);
            if (!set[plane] || !set[plane]->texture2D()) {
                freePlanes();
                return false;
            }
        }
    }
    const u64 luma = u64{mVideoWidth} * mVideoHeight;
    mpStaging[0] = movieAllocate(luma);
    mpStaging[1] = movieAllocate(luma / 4);
    mpStaging[2] = movieAllocate(luma / 4);
    if (!mpStaging[0] || !mpStaging[1] || !mpStaging[2]) {
        freePlanes();
        return false;
    }
    return true;
}

void uMovie::freePlanes() {
    for (auto& set : mpPlaneTexture) {
        for (nDraw::Texture*& texture : set) {
            if (texture)
                texture->release();
            texture = nullptr;
        }
    }
    for (u8*& plane : mpStaging)
        movieFree(plane);
    mFrameReady = false;
}

// Advances the status by one step per call. Transitions wait for the player by polling its state,
// and in the statuses with a player a closed one leads to release().
void uMovie::move() {
    switch (mStatus) {
    case kSourceChanged:
        deletePlayer();
        if (mpSource)
            cResource::release(mpSource);
        mpSource = nullptr;
        mStatus = kNoClip;
        clearDescription();
        freePlanes();
        // The reference taken in setSource() moves with the pointer, so no count changes here.
        mpSource = mpPendingSource;
        mpPendingSource = nullptr;
        if (mpSource) {
            startPlayer();
            mStatus = kOpening;
            if (!mpPlayer)
                release();
        }
        return;
    case kOpening:
        if (playerClosed()) {
            release();
            return;
        }
        // A ready player's reader is idle, so its size, rates and duration can be read without
        // their changing meanwhile.
        if (mpPlayer->getState() == MoviePlayer::kReady) {
            mStatus = kReady;
            mVideoWidth = mpPlayer->width();
            mVideoHeight = mpPlayer->height();
            mVideoFrameRate = mpPlayer->frameRate();
            mAudioChannels = mpPlayer->channels();
            mAudioSampleRate = mpPlayer->sampleRate();
            mAudioBitsPerSample = mpPlayer->bitsPerSample();
            mClipDuration = mpPlayer->duration();
            // A clip whose planes cannot be made cannot be shown: the player goes.
            if (!createPlanes()) {
                release();
                return;
            }
            setVolume(mVolume);
        }
        return;
    case kPlaying:
        // Stays set until the next play(): it records that sound had started but the stream was no
        // longer playing at some step.
        if (!mDelaySound)
            mDelaySound = mpPlayer && mpPlayer->audioEnabled() && mpPlayer->audioStarted() &&
                          !pcmStreamHooks()->isPcmPlaying(mpPlayer->pcmOwner());
        if (playerClosed()) {
            release();
            return;
        }
        frameStep();
        return;
    case kPausing:
        if (playerClosed()) {
            release();
        } else {
            // A player still at the start (paused before any frame was taken) has nothing to stop.
            const u32 state = mpPlayer->getState();
            if (state == MoviePlayer::kPaused || state == MoviePlayer::kReady)
                mStatus = kPaused;
        }
        return;
    case kStopping:
    case kSeeking:
        if (playerClosed()) {
            release();
        } else if (mpPlayer->getState() == MoviePlayer::kReady) {
            mStatus = mStatus == kStopping ? kStopped : kReadyAtSeek;
            // Runs while the reader is idle in the ready state, before play() can take the first
            // frame.
            mpPlayer->dropStaleFrames();
        }
        return;
    case kReady:
    case kPaused:
    case kStopped:
    case kShuttingDown:
    case kReadyAtSeek:
        if (playerClosed())
            release();
        return;
    default:
        return;
    }
}

// Uploads the staging planes into the next texture set, so the set drawn last isn't overwritten.
// Before any frame has been taken it writes zeros and leaves mFrameReady as it was.
void uMovie::copyHeldFrame() {
    mTextureSet = (mTextureSet + 1) % kTextureSets;
    nDraw::Texture* const* set = mpPlaneTexture[mTextureSet];
    const u32 rows[3] = {mVideoHeight, mVideoHeight / 2, mVideoHeight / 2};
    const u32 columns[3] = {mVideoWidth, mVideoWidth / 2, mVideoWidth / 2};
    for (u32 plane = 0; plane < 3; ++plane) {
        nDraw::LockedRect locked;
        set[plane]->lock(&locked, 0, nDraw::Texture::kLockDiscard, nullptr);
        auto* to = static_cast<u8*>(locked.pointer);
        if (to) {
            const u8* from = mpStaging[plane];
            for (u32 row = 0; row < rows[plane]; ++row) {
                if (mFrameHeld)
                    std::memcpy(to, from, columns[plane]);
                else
                    std::memset(to, 0, columns[plane]);
                // Texture rows are pitch bytes apart while staging rows are packed, so the two
                // pointers advance by different amounts.
                to += locked.pitch;
                from += columns[plane];
            }
        }
    }
    if (mFrameHeld) {
        ++mDrawFrame;
        mFrameReady = true;
    }
    for (u32 plane = 0; plane < 3; ++plane)
        set[plane]->unlock(0);
}

// Shows the held frame when it is due, then takes the next into staging. The upload has to come
// first, since getFrame() overwrites the same staging planes.
void uMovie::frameStep() {
    const u32 now = movieNow();
    // With a frame taken at 1380 and a wait of 20, the step returns up to 1400 and goes on at
    // 1401. A wait of -1 never holds it back.
    if (mFrameWait >= static_cast<s32>(now - static_cast<u32>(mLastTakeTime)))
        return;
    if (mLastTakeTime != -1)
        copyHeldFrame();
    mFrameWait = -1;
    bool took = false;
    // Late frames are skipped by taking the next over them, up to kTakeLimit a step. If the ring
    // runs dry meanwhile, the last late frame is kept and shown in the next step.
    for (u32 i = 0; i < kTakeLimit; ++i) {
        s32 wait = -1;
        if (mpPlayer->getFrame(mpStaging[0], mpStaging[1], mpStaging[2], &wait, now)) {
            // With a nonzero presentation mode the times are ignored: the frame counts as due at
            // once and none are skipped.
            mFrameWait = mPresentationMode != 0 ? 0 : wait;
            mLastTakeTime = static_cast<s32>(now);
            mFrameHeld = true;
            took = true;
            if (wait < 0 && mPresentationMode == 0)
                continue;
            break;
        }
        if (mpPlayer->reachedEnd(now)) {
            mpPlayer->rewindToStart();
            mStatus = kStopping;
            // With -1 as the take time, the next step does not upload the same staging planes
            // again.
            mLastTakeTime = -1;
            mFrameWait = -1;
        } else if (!took) {
            mLastTakeTime = -1;
            mFrameWait = -1;
        }
        break;
    }
    mDelayVideo = mFrameWait < 0;
}

// Draws into the render target. While playing without a ready frame, pausing or paused, it neither
// clears nor draws, so this method leaves the target's image as it was.
void uMovie::draw(cDraw* recorder) {
    if (!mpRenderTarget || !recorder)
        return;
    nDraw::Texture* target = mpRenderTarget->getTexture();
    const s32 width = target ? static_cast<s32>(target->getWidth()) : 0;
    const s32 height = target ? static_cast<s32>(target->getHeight()) : 0;
    recorder->setPass(0, false);
    // Keeps the low five bits of the pass word, sets bit 5 and clears the rest: 0x47 becomes 0x27.
    recorder->mPassWord = 0x20u | (recorder->mPassWord & 0x1Fu);
    recorder->pushTag(1, "Movie");
    const Matrix44 identity = identityMatrix();
    const s32 viewport[4] = {0, 0, width, height};
    recorder->setViewProjection(&identity, &identity, viewport, 100.0f);
    recorder->setPass(1, false);
    recorder->mPassWord = 0x20u | (recorder->mPassWord & 0x1Fu);
    recorder->setRenderTarget(mpRenderTarget->getRenderTargetView(), nullptr, 0);
    static constexpr f32 kBlack[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    bool begun = false;
    if (mpSource && mStatus == kPlaying) {
        if (mFrameReady) {
            recorder->clear(15, kBlack, 1.0f, 0);
            recorder->setTechnique(DrawParam::kUtilityTechnique, 0);
            for (u32 plane = 0; plane < 3; ++plane)
                recorder->setTexture(kPlaneParameter[plane], mpPlaneTexture[mTextureSet][plane]);
            recorder->beginPrimitive();
            begun = true;
            if (auto* v = static_cast<f32*>(recorder->allocVertices(4, 16))) {
                // Four corners of x, y, u, v, 16 bytes each. With identity matrices, -1 to 1 spans
                // the whole target, and v runs from 0 at the top to 1 at the bottom, matching the
                // row order of the planes.
                static constexpr f32 kQuad[16] = {-1.0f, 1.0f, 0.0f, 0.0f, -1.0f, -1.0f, 0.0f, 1.0f,
                                                  1.0f,  1.0f, 1.0f, 0.0f, 1.0f,  -1.0f, 1.0f, 1.0f};
                std::memcpy(v, kQuad, sizeof(kQuad));
            }
        }
    } else if (mStatus != kPausing && mStatus != kPaused && mClear) {
        recorder->clear(15, kBlack, 1.0f, 0);
    }
    // Pairs with beginPrimitive() even when no vertices could be allocated.
    if (begun)
        recorder->endPrimitive();
    recorder->popTag();
}
