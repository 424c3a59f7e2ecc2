/*
 * Runs the movie unit on a software device with its decoder, clock and PCM stream replaced by
 * fakes. A MovieScript sets the clip's shape and its faults, and the decoder made from it works on
 * the player's own thread and writes back what it saw. The tests set the time by hand and call
 * move() on their own thread, polling the player's state where the other thread has to catch up
 * first. Pictures are checked through the plane textures, sound through the recorded calls, and
 * drawing through the recorded commands. The input stream is also tested by itself over memory.
 */
#include "engine/view/movie/movie.h"

#include "engine/app/pcm_stream_hooks.h"
#include "engine/app/tests/loader_test_support.h"
#include "engine/core/reflection/property_list.h"
#include "engine/core/tests/recording_allocator.h"
#include "engine/render/device/render_target_texture.h"
#include "engine/render/tests/draw_test_source.h"
#include "engine/render/tests/gpu_object_fixture.h"
#include "port/sys/clock.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace {

constexpr u64 kMovieTicksPerMs = 10000; // 100-ns units

// A clip in memory; its bytes are what the decoder reads through the input stream.
class tMemoryClip final : public rMovieSource {
    DV_DECLARE_CLASS(tMemoryClip)
public:
    // The seven bytes are no real clip. They only have to come out of the input stream unchanged,
    // which the fake decoder's factory records.
    tMemoryClip() : mBytes{'c', 'l', 'i', 'p', 1, 2, 3} {}
    const void* getClipData() override { return mBytes.data(); }
    u32 getClipSize() override { return static_cast<u32>(mBytes.size()); }
    const char* getClipPath() override { return ""; }
    std::vector<u8> mBytes;
};
DV_DEFINE_CLASS(tMemoryClip)

// A clip in a file.
class tFileClip final : public rMovieSource {
    DV_DECLARE_CLASS(tFileClip)
public:
    tFileClip() = default;
    // With no bytes and a size of 0, the path is the one way left to reach the clip.
    const void* getClipData() override { return nullptr; }
    u32 getClipSize() override { return 0; }
    const char* getClipPath() override { return mFile.c_str(); }
    std::string mFile;
};
DV_DEFINE_CLASS(tFileClip)

void registerMovieTestClasses() {
    // SetUp() calls this before each test, and the flag lets the classes be registered once per
    // process.
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    // The two clip classes name rMovieSource's DTI as their parent, so the base is registered
    // ahead of them.
    registerClass<rMovieSource>("rMovieSource", &cResource::sDTI, DvDTI::kFlagNotCreatable);
    registerClass<tMemoryClip>("tMemoryClip", &rMovieSource::sDTI);
    registerClass<tFileClip>("tFileClip", &rMovieSource::sDTI);
}

// How a video sample of the fake clip is broken.
enum class MovieLoss { kNone, kFlagged, kShort, kUnreadable };

// The fake clip: `frames` YV12 pictures whose luma holds the frame number + 1 (U 0x40, V 0xC0),
// each followed by a block of a 48 kHz stereo tone as long as a frame.
struct MovieScript {
    // With these defaults a picture has 8 luma bytes and 2 bytes in each chroma plane, and 40
    // frames of 40 ms make a clip of 1.6 s at 25 frames a second.
    u32 width = 4;
    u32 height = 2;
    u32 frames = 40;
    u32 frameMs = 40;
    bool audio = true;
    // All ones is a number no frame of these clips has, so by default nothing is lost.
    u32 lostFrame = 0xFFFFFFFFu;
    MovieLoss loss = MovieLoss::kNone;
    // Counts samples and not frames: with sound on, sample 5 is the audio block of frame 2.
    u32 failAtSample = 0xFFFFFFFFu;
    port::media::OpenStatus openStatus = port::media::OpenStatus::kOpened;

    // What the decoder saw, written on the player thread.
    std::vector<u8> clipBytes;
    // Like clipBytes, this is written while the clip is being opened, so a test reads it after it
    // has seen the player ready.
    size_t playerStack = 0;
    // A rewind or a seek adds to `ranges` on the player's thread while a test may be looking at
    // it, so both sides take this lock.
    std::mutex rangeLock;
    std::vector<u64> ranges;
};

// Makes each sample from mNext alone. With sound, even numbers are pictures and odd ones the audio
// of the same frame, so sample 7 is the sound of frame 3; without sound every sample is a picture.
// One buffer serves all samples, so a sample's data holds until the next read.
class FakeMovieDecoder final : public port::media::Decoder {
public:
    explicit FakeMovieDecoder(MovieScript& script) : mScript(script) {}
    port::media::VideoFormat videoFormat() const override {
        // The third value is the length of a frame in ticks: 40 ms gives 400000, from which the
        // unit is expected to report 25 frames a second.
        return {mScript.width, mScript.height, u64{mScript.frameMs} * kMovieTicksPerMs};
    }
    port::media::AudioFormat audioFormat() const override {
        return mScript.audio ? port::media::AudioFormat{2, 48000, 16} : port::media::AudioFormat{};
    }
    // Widened first, so that a long clip's tick count is not cut to 32 bits. The default clip
    // gives 16000000 ticks, which is 1.6 s.
    u64 duration() const override { return u64{mScript.frames} * mScript.frameMs * kMovieTicksPerMs; }
    port::media::ReadResult read(port::media::Sample& out) override {
        const u32 perFrame = mScript.audio ? 2 : 1;
        // mNext stays where it is, so each further read fails as well until setRange() moves it.
        // The end of the data below repeats in the same way.
        if (mNext == mScript.failAtSample)
            return port::media::ReadResult::kFailed;
        if (mNext >= mScript.frames * perFrame)
            return port::media::ReadResult::kEndOfData;
        const u32 frame = mNext / perFrame;
        const bool video = mNext % perFrame == 0;
        ++mNext;
        out = {};
        out.time = u64{frame} * mScript.frameMs * kMovieTicksPerMs;
        out.duration = u64{mScript.frameMs} * kMovieTicksPerMs;
        if (!video) {
            out.stream = port::media::StreamKind::kAudio;
            // There are 48 stereo pairs in a millisecond and 4 bytes in a pair, so 40 ms give 7680
            // bytes. The playback test looks for that number in the submit calls.
            mBuffer.assign(size_t{48} * mScript.frameMs * 4, 0);
            for (size_t i = 0; i < mBuffer.size() / 2; ++i) {
                // `i` counts single 16-bit values and i / 2 the stereo pairs, so both channels get
                // the same value. 24 pairs high and 24 low make a 1 kHz square wave.
                const s16 tone = (i / 2) % 48 < 24 ? 8000 : -8000;
                std::memcpy(mBuffer.data() + 2 * i, &tone, 2);
            }
        } else {
            out.stream = port::media::StreamKind::kVideo;
            const size_t luma = size_t{mScript.width} * mScript.height;
            // Frame 0 has luma 1, not 0, so a plane of zeros can be told from any picture of these
            // short clips.
            mBuffer.assign(luma, static_cast<u8>(frame + 1));
            // resize() fills only the bytes it adds, which puts V ahead of U as YV12 has it. At 4
            // x 2 the buffer is 8 luma bytes, two of 0xC0 and two of 0x40.
            mBuffer.resize(luma + luma / 4, 0xC0); // V
            mBuffer.resize(luma + luma / 2, 0x40); // U
            if (frame == mScript.lostFrame) {
                // A flagged sample keeps its full data, so the flag alone marks the loss. A short
                // one ends after the luma and carries no flag.
                if (mScript.loss == MovieLoss::kFlagged)
                    out.flags |= port::media::SampleFlag::kDataLoss;
                else if (mScript.loss == MovieLoss::kShort)
                    mBuffer.resize(luma);
            }
        }
        // The size stays that of a full picture, so the null pointer is the one sign that the
        // sample cannot be read.
        const bool unreadable = video && frame == mScript.lostFrame && mScript.loss == MovieLoss::kUnreadable;
        out.data = unreadable ? nullptr : mBuffer.data();
        out.size = static_cast<u32>(mBuffer.size());
        return port::media::ReadResult::kSample;
    }
    bool setRange(u64 start) override {
        {
            std::lock_guard<std::mutex> lock(mScript.rangeLock);
            mScript.ranges.push_back(start);
        }
        const u32 perFrame = mScript.audio ? 2 : 1;
        const u64 frameTicks = u64{mScript.frameMs} * kMovieTicksPerMs;
        // Rounds up to the first frame at or after `start`, then multiplies so that the next
        // sample is that frame's picture and not its sound. For 4000000 ticks and 40 ms frames
        // this is frame 10, or sample 20 with sound.
        mNext = static_cast<u32>((start + frameTicks - 1) / frameTicks) * perFrame;
        return true;
    }

private:
    MovieScript& mScript;
    u32 mNext = 0;
    std::vector<u8> mBuffer;
};

// The decoder factory that SetUp() installs. It reads the whole clip and notes the stack before it
// answers, so a refused open leaves those records too.
port::media::OpenResult openFakeMovie(port::media::InputStream& stream, void* user) {
    auto& script = *static_cast<MovieScript*>(user);
    u64 size = 0;
    if (stream.size(&size)) {
        script.clipBytes.assign(size, 0);
        // Cut to the number of bytes that came back, so a short read shows up as a difference when
        // a test compares the clip.
        script.clipBytes.resize(stream.read(script.clipBytes.data(), static_cast<u32>(size)));
    }
    // pthread_getattr_np fills in the attributes of the running thread, so the size noted is that
    // of the stack the decoder is opened on. The attributes it fills have to be destroyed
    // afterwards.
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
        pthread_attr_getstacksize(&attributes, &script.playerStack);
        pthread_attr_destroy(&attributes);
    }
    port::media::OpenResult result;
    result.status = script.openStatus;
    if (script.openStatus == port::media::OpenStatus::kOpened)
        result.decoder = std::make_unique<FakeMovieDecoder>(script);
    return result;
}

// Records the PCM stream calls (from the unit's thread and the player's).
class RecordingPcmStream final : public PcmStreamHooks {
public:
    void openPcmStream(uintptr_t, u32 bits) override { add("open " + std::to_string(bits)); }
    void setPcmStreamFormat(uintptr_t, u32 channels) override { add("format " + std::to_string(channels)); }
    void setPcmStreamVolume(uintptr_t, f32 value, bool) override {
        // Recorded as a rounded percentage, so that a volume of 127, sent as 1.0, reads "volume
        // 100".
        add("volume " + std::to_string(static_cast<int>(value * 100.0f + 0.5f)));
    }
    void startPcmStream(uintptr_t) override { add("start"); }
    void stopPcmStream(uintptr_t) override { add("stop"); }
    void submitPcm(uintptr_t, const void*, u32 bytes) override { add("submit " + std::to_string(bytes)); }
    void flushPcm(uintptr_t) override { add("flush"); }
    // There is room at every call, so the fake never makes the player wait before it queues more
    // sound.
    bool canQueuePcm(uintptr_t, u32) override { return true; }
    bool isPcmPlaying(uintptr_t) override { return playing.load(); }

    // Returns a copy made under the lock, so a test can walk through it while the player's thread
    // goes on adding calls.
    std::vector<std::string> calls() {
        std::lock_guard<std::mutex> lock(mLock);
        return mCalls;
    }
    // Atomic because a test changes it while the player's thread is running.
    std::atomic<bool> playing{true};

private:
    void add(std::string call) {
        std::lock_guard<std::mutex> lock(mLock);
        mCalls.push_back(std::move(call));
    }
    std::mutex mLock;
    std::vector<std::string> mCalls;
};

// Atomic, as the time may be asked for on the player's thread while a test sets it. Tests give
// their times through at(), counted from this 1000.
std::atomic<u32> gMovieNow{1000};
u32 movieTestMs(void*) {
    return gMovieNow.load();
}

// The movie unit over a software device, a fake clock, the fake decoder and a recording PCM
// stream; all of them are put back afterwards.
class MovieTest : public GpuObjectTest {
protected:
    // The clock, the PCM stream and the decoder factory are in place before the unit is made, so
    // its player finds the fakes from its first call on.
    void SetUp() override {
        GpuObjectTest::SetUp();
        registerMovieTestClasses();
        gMovieNow = 1000;
        mClock.milliseconds = &movieTestMs;
        port::installClockHooks(&mClock);
        setPcmStreamHooks(&mPcm);
        port::media::installDecoderFactory(&openFakeMovie, &mScript);
        mTarget.createTarget(2, 64, 32, 1, 39, false);
        mMovie = std::make_unique<uMovie>();
    }
    void TearDown() override {
        // The unit goes first. Its player's thread calls the hooks and writes to mScript, so it
        // has to be finished before they are taken away.
        mMovie.reset();
        port::media::installDecoderFactory(nullptr, nullptr);
        clearPcmStreamHooks(&mPcm);
        port::installClockHooks(nullptr);
    }

    // Gives 0 when the unit has no player, which is also the value of kCreated, so 0 does not
    // prove that a player exists.
    u32 playerState() const { return mMovie->getPlayerStatus(); }
    // Sets the clip and moves until the unit waits at the start (status 3).
    void openClip() {
        mMovie->setSource(&mClip);
        // This move makes the player and starts its opening. The wait gives the player's thread
        // time to fill the ring, and the second move sees it ready, makes the planes and takes the
        // unit to kReady.
        mMovie->move();
        ASSERT_EQ(mMovie->mStatus, uMovie::kOpening);
        ASSERT_TRUE(waitUntil([&] { return playerState() == MoviePlayer::kReady; }));
        mMovie->move();
        ASSERT_EQ(mMovie->mStatus, uMovie::kReady);
    }
    // Moves until the player reaches `state`, then once more.
    void moveWhenPlayerIs(u32 state) {
        // A failed ASSERT in a helper leaves the helper and not the test, so the test's later
        // checks still run. The state is printed to show where the player got stuck.
        ASSERT_TRUE(waitUntil([&] { return playerState() == state; })) << playerState();
        mMovie->move();
    }
    void at(u32 ms) { gMovieNow = 1000 + ms; }
    // The first byte of plane `plane` of the texture set last written.
    u8 shown(u32 plane) {
        // Locks without the discard flag that copyHeldFrame() uses, so the written contents can be
        // read back. 0xEE stands for a lock that gave no pointer, and no test expects that value.
        nDraw::Texture* texture = mMovie->getPlaneTexture(mMovie->getTextureSetIndex(), plane);
        nDraw::LockedRect locked;
        texture->lock(&locked, 0, 0, nullptr);
        const u8 value = locked.pointer ? *static_cast<const u8*>(locked.pointer) : 0xEE;
        texture->unlock(0);
        return value;
    }
    size_t countCalls(const std::string& call) {
        const auto calls = mPcm.calls();
        return static_cast<size_t>(std::count(calls.begin(), calls.end(), call));
    }

    port::ClockHooks mClock;
    RecordingPcmStream mPcm;
    MovieScript mScript;
    tMemoryClip mClip;
    rRenderTargetTexture mTarget;
    std::unique_ptr<uMovie> mMovie;
};

TEST_F(MovieTest, OpensTheClipThroughItsBytesAndDescribesIt) {
    openClip();
    EXPECT_EQ(mScript.clipBytes, mClip.mBytes);
    EXPECT_EQ(mMovie->mVideoWidth, 4u);
    EXPECT_EQ(mMovie->mVideoHeight, 2u);
    EXPECT_FLOAT_EQ(mMovie->mVideoFrameRate, 25.0f);
    EXPECT_FLOAT_EQ(mMovie->mClipDuration, 1.6f);
    EXPECT_EQ(mMovie->mAudioChannels, 2u);
    EXPECT_EQ(mMovie->mAudioSampleRate, 48000u);
    EXPECT_EQ(mMovie->mAudioBitsPerSample, 16u);
    // The clip's 40 frames are more than the ring holds, so the player becomes ready with all 16
    // slots taken.
    EXPECT_EQ(mMovie->getPlayer()->bufferedFrames(), MoviePlayer::kRingSize);
    for (u32 set = 0; set < uMovie::kTextureSets; ++set) {
        EXPECT_EQ(mMovie->getPlaneTexture(set, 0)->getWidth(), 4u);
        EXPECT_EQ(mMovie->getPlaneTexture(set, 1)->getWidth(), 2u);
        EXPECT_EQ(mMovie->getPlaneTexture(set, 2)->getHeight(), 1u);
    }
    // The stream was opened with the clip's format and the unit's volume.
    const auto calls = mPcm.calls();
    // Three calls must be there before they are indexed. Their order matters too: format and
    // volume are set on a stream that is already open.
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls[0], "open 16");
    EXPECT_EQ(calls[1], "format 2");
    EXPECT_EQ(calls[2], "volume 100");
    // The decoder's calls run on a thread with a host-sized stack.
    EXPECT_GE(mScript.playerStack, size_t{256} << 10);
}

// getClipData() gives null for this clip, so matching bytes can only have come through the file.
TEST_F(MovieTest, AClipNotInMemoryIsReadFromItsFile) {
    TempFolder folder("dv_movie");
    const std::string bytes = "a clip on disk";
    ASSERT_TRUE(folder.write("clip.bin", bytes));
    tFileClip clip;
    clip.mFile = folder.enginePath("clip.bin");
    mMovie->setSource(&clip);
    mMovie->move();
    moveWhenPlayerIs(MoviePlayer::kReady);
    EXPECT_EQ(mMovie->mStatus, uMovie::kReady);
    EXPECT_EQ(std::string(mScript.clipBytes.begin(), mScript.clipBytes.end()), bytes);
    mMovie.reset(); // lets go of the clip before it goes
}

TEST_F(MovieTest, PlaysFramesAtTheirTimesAndStartsTheSoundWhenDue) {
    openClip();
    mMovie->play();
    EXPECT_EQ(mMovie->mStatus, uMovie::kPlaying);
    EXPECT_EQ(mMovie->mDrawFrame, 0u);
    // Taking and showing are separate moves: this one puts frame 0 into the staging planes, and a
    // later one copies it to the textures once its time has passed.
    mMovie->move(); // takes frame 0, due now
    EXPECT_FALSE(mMovie->isFrameReady());
    at(10);
    mMovie->move(); // shows frame 0; frame 1 is due at 40
    EXPECT_EQ(mMovie->mDrawFrame, 1u);
    EXPECT_EQ(shown(0), 1);
    // Plane 1 is U and plane 2 is V, although the sample holds V first. Swapped planes would show
    // up here.
    EXPECT_EQ(shown(1), 0x40);
    EXPECT_EQ(shown(2), 0xC0);
    EXPECT_FALSE(mMovie->mDelayVideo);
    // A frame shows once the clock is past its time, not on it: frame 1 is still held back at 40
    // and appears at 41.
    at(40);
    mMovie->move();
    EXPECT_EQ(mMovie->mDrawFrame, 1u);
    at(41);
    mMovie->move();
    EXPECT_EQ(mMovie->mDrawFrame, 2u);
    EXPECT_EQ(shown(0), 2);
    // Several frames have been taken by now, yet the stream was started a single time.
    EXPECT_EQ(countCalls("start"), 1u);
    EXPECT_GT(countCalls("submit 7680"), 0u);
}

TEST_F(MovieTest, ASourceSetWhilePlayingIsIgnored) {
    openClip();
    mMovie->play();
    mMovie->move();
    tMemoryClip other;
    // `other` is destroyed before the unit is, which does no harm only because the unit did not
    // take it as its source.
    mMovie->setSource(&other);
    EXPECT_EQ(mMovie->mStatus, uMovie::kPlaying);
    EXPECT_EQ(mMovie->getSource(), &mClip);
    at(10);
    mMovie->move();
    EXPECT_EQ(mMovie->mStatus, uMovie::kPlaying);
    EXPECT_EQ(mMovie->mDrawFrame, 1u);
}

TEST_F(MovieTest, FallingBehindTakesUpToEightFramesAndShowsTheLast) {
    openClip();
    mMovie->play();
    mMovie->move(); // frame 0
    // At 500 ms, frames 1 to 12 (40 to 480 ms) are all late. One move gives up after eight of
    // them, so it ends holding frame 8.
    at(500);
    mMovie->move(); // shows frame 0, then takes frames 1 to 8: all late
    EXPECT_EQ(mMovie->mDrawFrame, 1u);
    EXPECT_TRUE(mMovie->mDelayVideo);
    mMovie->move(); // the last of them is shown at once, late as it is
    // The counter goes up by one for each picture shown, not for each frame taken: eight frames
    // were taken and one of them appears. Its luma is 9 because it is frame 8.
    EXPECT_EQ(mMovie->mDrawFrame, 2u);
    EXPECT_EQ(shown(0), 9);
    EXPECT_FALSE(mMovie->mDelayVideo); // frames 9 to 12 were late too, 13 is due in 20 ms
}

TEST_F(MovieTest, EveryFrameShowsAtTheNextMoveWithPresentationModeSet) {
    openClip();
    mMovie->mPresentationMode = 1;
    mMovie->play();
    mMovie->move();
    for (u8 frame = 1; frame <= 3; ++frame) {
        at(frame); // a millisecond a move, whatever the frames' times
        mMovie->move();
        // By 3 ms the third picture is already on show, though its own time is 80 ms.
        EXPECT_EQ(shown(0), frame);
        EXPECT_FALSE(mMovie->mDelayVideo);
    }
}

TEST_F(MovieTest, AClipEndingWithoutLoopStopsWithItsFirstFramesBufferedAgain) {
    mScript.frames = 12; // less than the ring: all of it is read before Play
    openClip();
    mMovie->play();
    u32 shownFrames = 0;
    // Two moves for each frame time, one on it and one a millisecond later, as a frame shows only
    // once its time is past. The upper bound of 520 ms ends the loop if the unit never leaves
    // kPlaying.
    for (u32 ms = 0; ms <= 12 * 40 + 40 && mMovie->mStatus == uMovie::kPlaying; ms += 40) {
        at(ms);
        mMovie->move();
        at(ms + 1);
        mMovie->move();
        shownFrames = mMovie->mDrawFrame;
    }
    // The end of the clip does not stop the unit at once: it stays in kStopping until the player
    // has gone back to the start and filled its ring again.
    ASSERT_EQ(mMovie->mStatus, uMovie::kStopping);
    EXPECT_EQ(shownFrames, 12u);
    moveWhenPlayerIs(MoviePlayer::kReady);
    EXPECT_EQ(mMovie->mStatus, uMovie::kStopped);
    EXPECT_EQ(mMovie->mDrawFrame, 12u);
    // Sound blocks take no slot in the ring, so it holds exactly the clip's 12 pictures.
    EXPECT_EQ(mMovie->getPlayer()->bufferedFrames(), 12u);
    {
        std::lock_guard<std::mutex> lock(mScript.rangeLock);
        // The last of the two calls is the rewind at the clip's end, and it goes to time 0.
        ASSERT_EQ(mScript.ranges.size(), 2u);
        EXPECT_EQ(mScript.ranges[1], 0u);
    }
    // Play starts from the start again.
    mMovie->play();
    // The jump to 2000 ms makes nothing late, because the clock starts anew with the first frame
    // taken after the rewind.
    at(2000);
    mMovie->move();
    at(2001);
    mMovie->move();
    EXPECT_EQ(shown(0), 1);
}

TEST_F(MovieTest, ALoopingClipGoesOnPastItsEnd) {
    mScript.frames = 4;
    mMovie->mLoop = true;
    openClip();
    mMovie->play();
    for (u32 ms = 0; ms < 400; ms += 20) {
        at(ms);
        // The player refills the ring in real time while the clock here is moved by hand. Without
        // this wait a move could find the ring empty and the count below would depend on thread
        // timing.
        ASSERT_TRUE(waitUntil([&] { return mMovie->getPlayer()->bufferedFrames() > 0; }));
        mMovie->move();
    }
    EXPECT_EQ(mMovie->mStatus, uMovie::kPlaying);
    // 400 ms hold ten frame times. Eight pictures are two full passes of the 4-frame clip, which
    // leaves some slack for the last moves.
    EXPECT_GE(mMovie->mDrawFrame, 8u);
}

TEST_F(MovieTest, PauseThenPlayShiftsTheClockAndDropsTheQueuedSound) {
    openClip();
    mMovie->play();
    mMovie->move(); // frame 0
    at(20);
    mMovie->move(); // shows frame 0; frame 1 is due at 40
    // The search for "stop" starts from this count, so that a stop made before the pause cannot be
    // taken for the one the pause makes.
    const size_t before = mPcm.calls().size();
    at(30);
    mMovie->pause();
    EXPECT_EQ(mMovie->mStatus, uMovie::kPausing);
    moveWhenPlayerIs(MoviePlayer::kPaused);
    EXPECT_EQ(mMovie->mStatus, uMovie::kPaused);
    {
        // The queued sound is dropped: the stream is stopped and opened again.
        const auto calls = mPcm.calls();
        const auto stop = std::find(calls.begin() + static_cast<std::ptrdiff_t>(before), calls.end(), "stop");
        // This also covers a "stop" that was not found: the distance is then 0, and the indexing
        // below is not reached.
        ASSERT_GE(calls.end() - stop, 4);
        EXPECT_EQ(stop[1], "open 16");
        EXPECT_EQ(stop[2], "format 2");
        EXPECT_EQ(stop[3], "volume 100");
    }
    at(1030); // 1000 ms later
    // The pause lasted from 30 to 1030, so each remaining time moves on by 1000 ms: frame 1 from
    // 40 to 1040 and frame 2 from 80 to 1080.
    mMovie->play();
    mMovie->move();
    EXPECT_EQ(mMovie->mDrawFrame, 1u) << "frame 1 is due 1000 ms after its time, at 1040";
    at(1041);
    mMovie->move();
    EXPECT_EQ(mMovie->mDrawFrame, 2u);
    EXPECT_EQ(shown(0), 2);
    // The player's clock resumed with this take: frame 2 is not late, and not due before 1080.
    EXPECT_FALSE(mMovie->mDelayVideo);
    at(1080);
    mMovie->move();
    EXPECT_EQ(mMovie->mDrawFrame, 2u);
    at(1100);
    mMovie->move();
    EXPECT_EQ(mMovie->mDrawFrame, 3u);
    EXPECT_EQ(shown(0), 3);
}

TEST_F(MovieTest, PausedBeforeTheFirstFrameItPlaysFromTheStart) {
    openClip();
    mMovie->play();
    mMovie->pause(); // no move between: the player has not started
    mMovie->move();
    // A single move is enough here, with no wait for the player's thread, unlike a pause made
    // after the first frame was taken.
    EXPECT_EQ(mMovie->mStatus, uMovie::kPaused);
    // The 500 ms spent paused do not make frame 0 late, since the clock starts when that frame is
    // taken.
    at(500);
    mMovie->play();
    mMovie->move(); // frame 0, due now
    at(501);
    mMovie->move();
    EXPECT_EQ(mMovie->mDrawFrame, 1u);
    EXPECT_EQ(shown(0), 1);
    EXPECT_FALSE(mMovie->mDelayVideo);
}

TEST_F(MovieTest, SeekWhilePausedWaitsForThePlayerThenPlaysFromTheSeekTime) {
    openClip();
    mMovie->play();
    mMovie->move();
    mMovie->pause();
    moveWhenPlayerIs(MoviePlayer::kPaused);
    ASSERT_EQ(mMovie->mStatus, uMovie::kPaused);
    mMovie->mSeekTime = 0.4f;
    mMovie->seek();
    EXPECT_EQ(mMovie->mStatus, uMovie::kSeeking);
    moveWhenPlayerIs(MoviePlayer::kReady);
    EXPECT_EQ(mMovie->mStatus, uMovie::kReadyAtSeek);
    {
        std::lock_guard<std::mutex> lock(mScript.rangeLock);
        ASSERT_FALSE(mScript.ranges.empty());
        // As an f32, 0.4 lies slightly above 0.4 and must still come out as 4000000 ticks. One
        // tick more would make the fake decoder round up to frame 11.
        EXPECT_EQ(mScript.ranges.back(), 4000000u);
    }
    mMovie->play();
    at(5000);
    mMovie->move(); // the frame at 0.4 s is due at once
    at(5001);
    mMovie->move();
    // Frame 10 starts at 400 ms and has luma 11, so the picture shown is the one at the seek time
    // and not the clip's first.
    EXPECT_EQ(shown(0), 11);
}

TEST_F(MovieTest, ALostVideoSampleGivesAZeroFrameThatIsTakenPast) {
    struct Case {
        MovieLoss loss;
        const char* name;
    };
    for (const Case& c : {Case{MovieLoss::kFlagged, "flagged"}, Case{MovieLoss::kShort, "short"},
                          Case{MovieLoss::kUnreadable, "unreadable"}}) {
        SCOPED_TRACE(c.name);
        // Once this is assigned, the previous unit and its player's thread are gone, so the script
        // can be changed below without a lock.
        mMovie = std::make_unique<uMovie>();
        // The lost frame is the last of two, so no good frame follows that could be shown in its
        // place.
        mScript.frames = 2;
        mScript.lostFrame = 1;
        mScript.loss = c.loss;
        at(0);
        openClip();
        mMovie->play();
        mMovie->move(); // frame 0
        at(40);
        mMovie->move(); // shows frame 0, takes the lost frame (wait -1), finds no other
        EXPECT_TRUE(mMovie->mDelayVideo);
        EXPECT_EQ(shown(0), 1);
        at(41);
        mMovie->move(); // nothing else to take: the zero frame shows
        EXPECT_EQ(mMovie->mDrawFrame, 2u);
        // In the flagged case the sample held a full picture with luma 2 and coloured chroma, so
        // zeros in all three planes show that its data was not used.
        EXPECT_EQ(shown(0), 0);
        EXPECT_EQ(shown(1), 0);
        EXPECT_EQ(shown(2), 0);
    }
}

TEST_F(MovieTest, ChromaRowsFollowHalfTheSize) {
    struct Case {
        u32 width, height;
        u8 u, v;
    };
    // A 1 x 1 clip has no chroma rows to copy.
    for (const Case& c : {Case{1, 1, 0, 0}, Case{2, 2, 0x40, 0xC0}, Case{3, 3, 0x40, 0xC0}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        mMovie = std::make_unique<uMovie>();
        mScript.width = c.width;
        mScript.height = c.height;
        at(0);
        openClip();
        mMovie->play();
        mMovie->move();
        at(1);
        mMovie->move();
        EXPECT_EQ(shown(0), 1);
        // Half of 1 is 0, so nothing is copied into the 1 x 1 chroma textures of a 1 x 1 clip.
        // Half of 3 is 1, so a 3 x 3 clip copies a single byte to each.
        EXPECT_EQ(shown(1), c.u);
        EXPECT_EQ(shown(2), c.v);
    }
}

TEST_F(MovieTest, AClosedPlayerTakesTheUnitBackToNoClip) {
    struct Case {
        const char* name;
        port::media::OpenStatus open;
        u32 failAt;
        bool platform;
    };
    for (const Case& c : {Case{"platform decoder", port::media::OpenStatus::kOpened, 0xFFFFFFFFu, true},
                          Case{"open refused", port::media::OpenStatus::kFailed, 0xFFFFFFFFu, false},
                          Case{"read failure", port::media::OpenStatus::kOpened, 5, false}}) {
        SCOPED_TRACE(c.name);
        mMovie = std::make_unique<uMovie>();
        mScript.openStatus = c.open;
        // Sample 5 comes long before 16 frames are in the ring, so the failure strikes while the
        // player is still buffering and the unit is in kOpening.
        mScript.failAtSample = c.failAt;
        // A null factory takes the fake away for the first case, and the player has to end up
        // closed without it too.
        port::media::installDecoderFactory(c.platform ? nullptr : &openFakeMovie, &mScript);
        mMovie->setSource(&mClip);
        mMovie->move();
        ASSERT_EQ(mMovie->mStatus, uMovie::kOpening);
        moveWhenPlayerIs(MoviePlayer::kClosed);
        EXPECT_EQ(mMovie->mStatus, uMovie::kNoClip);
        EXPECT_EQ(mMovie->getPlayer(), nullptr);
        // The unit lets go of its source as well, so a new setSource() is needed before another
        // clip can open.
        EXPECT_EQ(mMovie->getSource(), nullptr);
        EXPECT_EQ(mMovie->mVideoWidth, 0u);
        EXPECT_EQ(mMovie->mAudioSampleRate, 0u);
        // A unit that plays but has shown no picture yet counts 0, so all ones keeps "no clip"
        // apart from "no frame yet".
        EXPECT_EQ(mMovie->mDrawFrame, 0xFFFFFFFFu);
        EXPECT_EQ(mMovie->getPlaneTexture(0, 0), nullptr);
    }
}

TEST_F(MovieTest, PlanesThatCannotBeMadeReleaseThePlayer) {
    // No device: the plane textures cannot be made.
    mRender->mpDevice = nullptr;
    mMovie->setSource(&mClip);
    mMovie->move();
    // The player opens and buffers without the device. It is the move after it is ready that makes
    // the textures, and that move fails.
    moveWhenPlayerIs(MoviePlayer::kReady);
    EXPECT_EQ(mMovie->mStatus, uMovie::kNoClip);
    EXPECT_EQ(mMovie->getPlayer(), nullptr);
    // The checks above are EXPECTs, so this line is reached even when one of them fails, and the
    // second half has its device back.
    mRender->mpDevice = mDevice;

    // The staging planes come from the class's memory, which refuses them.
    mMovie->setSource(&mClip);
    mMovie->move();
    // Waits without moving: the memory is to refuse only the move that makes the planes, not the
    // player's opening.
    ASSERT_TRUE(waitUntil([&] { return playerState() == MoviePlayer::kReady; }));
    ScopedRecordedClassMemory memory(uMovie::sDTI, kMemTestUnit);
    memory.memory.failAll = true;
    mMovie->move();
    EXPECT_EQ(mMovie->mStatus, uMovie::kNoClip);
    EXPECT_EQ(mMovie->getPlayer(), nullptr);
    // The textures could be made this time, so null here means createPlanes() released them again
    // when the staging planes failed.
    EXPECT_EQ(mMovie->getPlaneTexture(0, 0), nullptr);
    // Shows that the memory was really asked, so the unit went back to kNoClip because of the
    // refusal and not for some earlier reason.
    EXPECT_FALSE(memory.memory.calls.empty());
}

TEST_F(MovieTest, ShutDownClosesThePlayer) {
    openClip();
    mMovie->play();
    mMovie->move();
    mMovie->shutDown();
    // shutDown() does not wait for the player. The unit stays in this status until a move finds
    // the player closed and lets go of it.
    EXPECT_EQ(mMovie->mStatus, uMovie::kShuttingDown);
    moveWhenPlayerIs(MoviePlayer::kClosed);
    EXPECT_EQ(mMovie->mStatus, uMovie::kNoClip);
    EXPECT_GT(countCalls("stop"), 0u);
}

TEST_F(MovieTest, TheDebugAndControlPropertiesReachTheUnit) {
    DvPropertyList list;
    mMovie->registerProperties(&list);
    DvProperty* status = list.find(static_cast<u32>(PropertyType::U32), "PlayerStatus");
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->getU32(), 0u); // no player
    mMovie->setSource(&mClip);
    mMovie->move();
    // Polls through the property itself, which shows that it reads the player's state afresh each
    // time and is no copy from registration.
    ASSERT_TRUE(waitUntil([&] { return status->getU32() == MoviePlayer::kReady; }));
    mMovie->move();
    DvProperty* play = list.find(static_cast<u32>(PropertyType::Event), "Play");
    ASSERT_NE(play, nullptr);
    play->fireEvent();
    EXPECT_EQ(mMovie->mStatus, uMovie::kPlaying);
    DvProperty* volume = list.find(static_cast<u32>(PropertyType::U32), "Volume");
    ASSERT_NE(volume, nullptr);
    volume->setU32(0);
    EXPECT_EQ(mMovie->getVolume(), 0u);
    // The setter goes through the unit to the player and on to the PCM stream, where 0 / 127 is
    // recorded as 0 percent.
    EXPECT_EQ(mPcm.calls().back(), "volume 0");
}

TEST_F(MovieTest, TheSoundRunningDryWhilePlayingIsKept) {
    openClip();
    mMovie->play();
    mMovie->move();
    at(10);
    mMovie->move(); // the stream started with the first move
    EXPECT_FALSE(mMovie->getDelaySound());
    mPcm.playing = false;
    mMovie->move();
    EXPECT_TRUE(mMovie->getDelaySound());
    mPcm.playing = true;
    mMovie->move();
    // The flag is a latch: it is set by the first move that finds the sound not playing, and sound
    // that plays again does not clear it.
    EXPECT_TRUE(mMovie->getDelaySound());
}

// The draw over the recorder: the quad of the current set while playing, a clear otherwise.
class MovieDrawTest : public MovieTest {
protected:
    struct Recorded {
        u32 clears = 0;
        u32 draws = 0;
        std::vector<f32> quad;
        std::vector<std::string> tags;
        // These start as all ones, so a recording without a draw cannot pass for one with
        // technique pass or topology 0.
        u32 techniquePass = ~0u, topology = ~0u, layout = 0;
    };
    // Draws the unit once into a fresh context and walks the result. Each call draws again, so two
    // calls in one expression look at two separate recordings.
    Recorded record() {
        mSource.install();
        // Lists the plane parameters in plane order as what the program reads, which is why
        // collect() can index the shader record's values by plane.
        for (u32 plane = 0; plane < 3; ++plane)
            mSource.mProgramObjects[plane] = static_cast<u16>(uMovie::kPlaneParameter[plane]);
        TestDrawContext context;
        mMovie->draw(context.draw.get());
        Recorded out;
        collect(*context.draw, context.draw->mpKeys, context.draw->mTagNum, out);
        return out;
    }
    // Goes through the sort keys in order and into each branch by recursion. Counts and tags
    // gather in the same `out`, so nested commands are counted together with the outer ones.
    void collect(const cDraw& draw, const DrawSortKey* keys, u32 count, Recorded& out) {
        // drawKeyCommand() takes a base that is not const. The commands are only read here.
        u8* base = const_cast<u8*>(mSource.commandBase());
        for (u32 k = 0; k < count; ++k) {
            const void* command = drawKeyCommand(base, keys[k]);
            switch (drawHeaderType(*static_cast<const u32*>(command))) {
            case DrawCommandType::Branch: {
                const auto* branch = static_cast<const DrawBranchRecord*>(command);
                out.tags.emplace_back(branch->tagName);
                collect(draw, branch->keys, branch->keyCount, out);
                break;
            }
            case DrawCommandType::Clear:
                ++out.clears;
                break;
            case DrawCommandType::Draw:
                ++out.draws;
                // A later draw would overwrite this quad, so the tests check that the draw count
                // is 1 before they rely on it.
                out.quad = TestDrawSource::quadVertices(mSource.vertexBase(),
                                                        *static_cast<const DrawPrimitiveRecord*>(command));
                // The utility technique's colour pass over the quad's own layout, as a strip: the
                // clear before it leaves its own layout behind.
                out.techniquePass =
                    static_cast<const DrawPrimitiveRecord*>(command)->records.shader->techniqueWord >> 16;
                out.topology = shaderFlagsTopology(
                    static_cast<const DrawPrimitiveRecord*>(command)->records.shader->flags);
                out.layout = mSource.mLastLayouts[0].load();
                // The program reads the three plane parameters: the draw's shader record holds them.
                for (u32 plane = 0; plane < 3; ++plane)
                    EXPECT_EQ(
                        static_cast<const DrawPrimitiveRecord*>(command)->records.shader->values()[plane],
                        reinterpret_cast<uintptr_t>(
                            mMovie->getPlaneTexture(mMovie->getTextureSetIndex(), plane)));
                break;
            default:
                break;
            }
        }
    }
    TestDrawSource mSource;
};

TEST_F(MovieDrawTest, DrawsTheFrameWhilePlayingAndClearsOtherwise) {
    mMovie->setRenderTarget(&mTarget);
    Recorded idle = record();
    EXPECT_EQ(idle.clears, 1u);
    EXPECT_EQ(idle.draws, 0u);
    EXPECT_EQ(idle.tags, std::vector<std::string>{"Movie"});
    mMovie->mClear = false;
    // With mClear off, an idle unit leaves the target's contents alone.
    EXPECT_EQ(record().clears, 0u);
    mMovie->mClear = true;

    openClip();
    mMovie->play();
    mMovie->move();
    EXPECT_EQ(record().clears + record().draws, 0u) << "no frame ready yet";
    at(1);
    mMovie->move();
    Recorded playing = record();
    // The picture is drawn after a clear of the target, so a playing unit records one of each.
    EXPECT_EQ(playing.clears, 1u);
    ASSERT_EQ(playing.draws, 1u);
    // Four vertices of x, y, u, v in strip order: top left, bottom left, top right, bottom right.
    // y points up and v down, so y = 1 goes with v = 0.
    const std::vector<f32> quad{-1, 1, 0, 0, -1, -1, 0, 1, 1, 1, 1, 0, 1, -1, 1, 1};
    EXPECT_EQ(playing.quad, quad);
    EXPECT_EQ(playing.techniquePass, uMovie::kTechniquePass);
    EXPECT_EQ(playing.topology, static_cast<u32>(DrawTopology::TriangleStrip));
    EXPECT_EQ(playing.layout, 0xABEE5001u) << "x, y, u, v";

    mMovie->pause();
    Recorded pausing = record(); // the last picture stays
    EXPECT_EQ(pausing.clears + pausing.draws, 0u);
}

TEST_F(MovieDrawTest, DrawsNothingWithoutATarget) {
    openClip();
    mMovie->play();
    mMovie->move();
    at(1);
    mMovie->move();
    // The same steps with a target set give one clear and one draw, so the missing target alone
    // accounts for the empty recording.
    Recorded none = record();
    EXPECT_EQ(none.clears + none.draws, 0u);
}

TEST(MovieInputStreamTest, ReadsAndSeeksItsMemory) {
    const u8 bytes[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    MovieInputStream stream(bytes, sizeof(bytes));
    u64 size = 0;
    ASSERT_TRUE(stream.size(&size));
    EXPECT_EQ(size, 10u);
    u8 out[16] = {};
    // Leaves the position at 4, which the first seek below counts from.
    EXPECT_EQ(stream.read(out, 4), 4u);
    EXPECT_EQ(out[3], 3);
    u64 position = 0;
    // The cases build on each other: 4 + 2 is 6, 3 back from the end is 7, 100 is cut to the size
    // of 10, 100 back from there stops at 0, and the last keeps just its low 32 bits, which are 5.
    struct Case {
        s64 offset;
        u32 origin;
        u64 expected;
    };
    for (const Case& c : {Case{2, 1, 6}, Case{-3, 2, 7}, Case{100, 0, 10}, Case{-100, 1, 0},
                          Case{(s64{1} << 32) | 5, 0, 5}}) {
        ASSERT_TRUE(stream.seek(c.offset, c.origin, &position));
        EXPECT_EQ(position, c.expected) << c.offset << " from " << c.origin;
    }
    EXPECT_EQ(stream.read(out, 16), 5u); // from 5 to the end
    EXPECT_EQ(out[0], 5);
    // At the end a read gives 0 bytes and is no error.
    EXPECT_EQ(stream.read(out, 16), 0u);

    // Null bytes make the stream empty whatever size is given, so the 10 is not believed and
    // nothing is read through the null pointer.
    MovieInputStream empty(nullptr, 10);
    EXPECT_FALSE(empty.size(&size));
    EXPECT_EQ(empty.read(out, 4), 0u);
}

} // namespace
