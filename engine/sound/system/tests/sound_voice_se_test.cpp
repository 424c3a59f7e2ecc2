/*
 * Drives sound-effect and stream voices step by step under a clock that the tests move by hand,
 * and checks their state, timing, markers and fades. A test posts a control code or calls a method
 * on a voice, moves the time on and reads back the voice's fields. Native voices come from the
 * system's pool or from a scripted one owned by the test, which counts its calls. Streams end in a
 * handshake between the voice's update and the system's load step, so the order of those calls
 * matters. Scripted voices are detached from their streams before they go out of scope.
 */
#include "engine/sound/native/native_voice.h"
#include "engine/sound/source/sound_source.h"
#include "engine/sound/system/sound_system.h"
#include "engine/sound/system/sound_voice.h"
#include "engine/sound/tests/sound_test_support.h"
#include "port/sys/clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

// A sound system whose update thread is stopped, so the test is the update thread: it sets the
// sound clock and the timer that pause times are read from.
class SoundVoiceFixture : public testing::Test {
protected:
    // The clock hook goes in before the sound system is built, so whatever reads the timer from
    // then on gets mTimer. Both threads are joined before mSoundTime is set; otherwise they could
    // change the clock or the voices while a test looks at them.
    SoundVoiceFixture() {
        mHooks.milliseconds = [](void* user) { return *static_cast<u32*>(user); };
        mHooks.user = &mTimer;
        port::installClockHooks(&mHooks);
        mpSound = std::make_unique<sSound>(0, 0);
        mpSound->getUpdateThread().join();
        mpSound->getLoadThread().join();
        mpSound->mSoundTime = 0;
    }
    ~SoundVoiceFixture() override {
        // The system goes first, while the hooks and the timer they point to still stand.
        mpSound.reset();
        port::installClockHooks(nullptr);
    }
    // Sound clock and timer move on together.
    void advance(u32 ms) {
        mpSound->mSoundTime += ms;
        mTimer += ms;
    }
    // Posts the code and runs one control step at once, with no time passing, so its effect can be
    // checked on return.
    void control(SoundVoice& voice, u32 code) {
        voice.mControl = code;
        voice.stepControl();
    }

    // Starts far from the sound clock's 0, so a value taken from the wrong clock shows: after
    // advance(10) the timer reads 100010 and the sound clock 10.
    u32 mTimer = 100000;
    port::ClockHooks mHooks;
    ScopedSoundEngine mEngine{SoundEngineKind::None};
    std::unique_ptr<sSound> mpSound;
};

// A native voice that answers as the test says and counts what it was asked.
class ScriptedNativeVoice : public SoundNativeVoice {
public:
    void attach(SoundVoice* voice) override { mpAttached = voice; }
    void start() override { ++mStarts; }
    void stop() override { ++mStops; }
    void applyOutputMatrix() override { ++mMatrices; }
    bool isIdle() override { return mIdle; }
    bool isPrepared() override { return mPrepared; }
    // By default the voice is prepared and not idle, so a stream can start on it in its first
    // control step and does not see it as finished.
    int mStarts = 0, mStops = 0, mMatrices = 0;
    bool mIdle = false, mPrepared = true;
    SoundVoice* mpAttached = nullptr;
};

// The time spent paused moves mStartTime on: 1000 plus 3000 paused gives 4000. With a delay of 500
// the start falls due at 4500, so the step at 4499 must not start the voice and the one at 4500
// must.
TEST_F(SoundVoiceFixture, AVoiceStartedPausedWaitsForItsResume) {
    SoundSeVoice voice;
    voice.mStartDelay = 500;
    voice.mStartPaused = 1;
    advance(1000);
    control(voice, SoundVoice::kControlStart);
    EXPECT_EQ(voice.mState, SoundVoice::kPaused);
    EXPECT_EQ(voice.mStartTime, 1000u);
    advance(3000);
    voice.stepControl();
    EXPECT_EQ(voice.mFlags & SoundVoice::kFlagStarted, 0u); // paused: no start test

    control(voice, SoundVoice::kControlResume);
    EXPECT_EQ(voice.mState, SoundVoice::kPlaying);
    EXPECT_EQ(voice.mStartTime, 4000u);
    advance(499);
    voice.stepControl();
    EXPECT_EQ(voice.mFlags & SoundVoice::kFlagStarted, 0u);
    advance(1);
    voice.stepControl();
    EXPECT_EQ(voice.mFlags & SoundVoice::kFlagStarted, SoundVoice::kFlagStarted);
    EXPECT_NE(voice.mpNativeVoice, nullptr);
    // The started voice holds a native voice, so it is stopped before it goes out of scope.
    voice.stop();
}

// Paused from 500 to 2500, the voice has its start moved from 0 to 2000, and the delay of 3000
// ends at 5000. The steps checked fall at 3500, 4999 and 5000, which is 1500, 2999 and 3000 ms of
// unpaused time.
TEST_F(SoundVoiceFixture, APauseDoesNotCountAgainstTheStartDelay) {
    SoundSeVoice voice;
    voice.mStartDelay = 3000;
    control(voice, SoundVoice::kControlStart);
    advance(500);
    control(voice, SoundVoice::kControlPause);
    EXPECT_EQ(voice.mState, SoundVoice::kPaused);
    advance(2000);
    control(voice, SoundVoice::kControlResume);
    advance(1000); // 1 s after the resume: 1.5 s played
    voice.stepControl();
    EXPECT_EQ(voice.mFlags & SoundVoice::kFlagStarted, 0u);
    advance(1499);
    voice.stepControl();
    EXPECT_EQ(voice.mFlags & SoundVoice::kFlagStarted, 0u);
    advance(1); // 3 s played
    voice.stepControl();
    EXPECT_EQ(voice.mFlags & SoundVoice::kFlagStarted, SoundVoice::kFlagStarted);
    voice.stop();
}

// The wait is start delay plus minimum play time, 100 + 400 = 500, and it has to be exceeded: at
// 500 the voice still plays, at 501 it is idle and has given up its native voice.
TEST_F(SoundVoiceFixture, ANonLoopingVoiceEndsAfterItsMinimumPlayTime) {
    SoundSeVoice voice;
    voice.mStartDelay = 100;
    voice.mMinPlayTime = 400;
    voice.mPriority = 9;
    control(voice, SoundVoice::kControlStart);
    advance(100);
    voice.stepControl();
    ASSERT_EQ(voice.mFlags & SoundVoice::kFlagStarted, SoundVoice::kFlagStarted);
    // Without a device the native voice is idle at once; the voice still waits out 500 ms.
    advance(400);
    voice.stepControl();
    EXPECT_EQ(voice.mState, SoundVoice::kPlaying);
    advance(1);
    voice.stepControl();
    EXPECT_EQ(voice.mState, SoundVoice::kIdle);
    EXPECT_EQ(voice.mpNativeVoice, nullptr);
    EXPECT_EQ(voice.mPriority, 0u); // cleared for reuse
}

// The key lies one past the last pool slot, so no native voice can be had. With no delay set, the
// start is tried within the control step itself, and the voice falls back to idle there instead of
// staying in the playing state.
TEST_F(SoundVoiceFixture, WithoutANativeVoiceASoundEffectGoesIdle) {
    SoundSeVoice voice;
    voice.mPoolKey = sSound::NativeVoicePool::kVoices; // past the pool
    control(voice, SoundVoice::kControlStart);
    EXPECT_EQ(voice.mState, SoundVoice::kIdle);
    EXPECT_EQ(voice.mFlags & SoundVoice::kFlagStarted, 0u);
}

TEST_F(SoundVoiceFixture, StoppingASoundEffectReleasesIt) {
    SoundSeVoice voice;
    control(voice, SoundVoice::kControlStart);
    // Set after the start, so the -1 below can come only from the stop.
    voice.mOwner = 4;
    control(voice, SoundVoice::kControlStop);
    EXPECT_EQ(voice.mState, SoundVoice::kIdle);
    EXPECT_EQ(voice.mpNativeVoice, nullptr);
    EXPECT_EQ(voice.mOwner, -1);
}

// Uses one of the system's own stream voices, because loadStep() has to find it to answer its end
// request. The sequence is stop, update (kEnd), load step (kEndNowAndRelease), update (idle).
// Until that last update the native voice stays attached and is not stopped.
TEST_F(SoundVoiceFixture, AStoppedStreamIsMutedAndKeepsItsNativeVoiceUntilItsEnd) {
    SoundStreamVoice& voice = mpSound->mStreamVoice[0];
    ScriptedNativeVoice native;
    voice.mpNativeVoice = &native;
    control(voice, SoundVoice::kControlStart);
    EXPECT_EQ(native.mStarts, 1); // ready at once
    // Gains other than zero, so that the muting can be seen.
    voice.mOutput[0] = voice.mOutput[2] = 0.7f;

    voice.stop();
    EXPECT_EQ(voice.mState, SoundVoice::kStopped);
    EXPECT_EQ(voice.mpNativeVoice, &native);
    EXPECT_EQ(native.mStops, 0);
    for (f32 gain : voice.mOutput)
        EXPECT_EQ(gain, 0.0f);
    // The zero gains have to be handed to the native voice as well, since it has not been stopped
    // and would otherwise go on with the old ones.
    EXPECT_GE(native.mMatrices, 1);

    voice.update(); // asks for its end, which the load step takes
    EXPECT_EQ(voice.mEndRequest, SoundStreamVoice::kEnd);
    EXPECT_EQ(voice.mState, SoundVoice::kStopped);
    mpSound->loadStep();
    EXPECT_EQ(voice.mEndRequest, SoundStreamVoice::kEndNowAndRelease);
    voice.update();
    EXPECT_EQ(voice.mState, SoundVoice::kIdle);
    EXPECT_EQ(voice.mpNativeVoice, nullptr);
    EXPECT_EQ(native.mStops, 1);
    EXPECT_EQ(voice.mEndRequest, 0u);
}

// A preparing stream stays as it is until its native voice reports prepared, then goes to paused
// rather than playing; the resume is what starts the native voice. The pause time is read from the
// timer, not from the sound clock.
TEST_F(SoundVoiceFixture, AStreamWaitsForItsFirstBuffers) {
    SoundStreamVoice voice;
    ScriptedNativeVoice native;
    native.mPrepared = false;
    voice.mpNativeVoice = &native;
    voice.mState = SoundVoice::kPreparing;
    voice.update();
    EXPECT_EQ(voice.mState, SoundVoice::kPreparing);
    native.mPrepared = true;
    advance(10);
    voice.update();
    EXPECT_EQ(voice.mState, SoundVoice::kPaused);
    EXPECT_EQ(voice.mPauseTime, mTimer);
    voice.mFadeInOnResume = 1;
    control(voice, SoundVoice::kControlResume);
    EXPECT_EQ(voice.mState, SoundVoice::kPlaying);
    EXPECT_EQ(voice.mFadeInOnResume, 0u);
    EXPECT_EQ(native.mStarts, 1);
    // Locals are destroyed in reverse order, so native goes before voice; the voice must not keep
    // a pointer to it.
    voice.mpNativeVoice = nullptr;
    voice.mState = SoundVoice::kIdle;
}

// A failed source ends the stream within one update, without the load step's handshake. The
// failure flag and the end request are cleared too, so the voice can be used again.
TEST_F(SoundVoiceFixture, AStreamWhoseSourceFailedEnds) {
    SoundStreamVoice voice;
    voice.mState = SoundVoice::kPlaying;
    voice.mStreamFlags = SoundStreamVoice::kStreamFailed;
    voice.update();
    EXPECT_EQ(voice.mState, SoundVoice::kIdle);
    EXPECT_EQ(voice.mStreamFlags & SoundStreamVoice::kStreamFailed, 0u);
    EXPECT_EQ(voice.mEndRequest, 0u);
}

// A source of 8000 frames without loop whose markers are ids 5, 9 and 2 at frames 1000, 3000, 6000.
class MarkedStreamSource : public rSoundSourcePC {
public:
    // The markers are copied in before the index is built, because the index is made from them.
    // Ids are out of order on purpose, so that an id, an index and a position cannot be mistaken
    // for one another.
    MarkedStreamSource() {
        mSamples = 8000;
        const Marker markers[3] = {{5, 1000}, {9, 3000}, {2, 6000}};
        if (makeMarkerTable(3)) {
            std::copy(markers, markers + 3, mpMarkers);
            buildMarkerIndex();
        }
    }
};

TEST_F(SoundVoiceFixture, TheStartMarkerPicksTheStartPositionByItsMode) {
    // Where the mode is expected to set the index, markerIndexBefore differs from the result, so
    // an index left alone fails. A search by position takes the first marker at or after it: 1500
    // gives index 1 at 3000, and 6000 gives its own marker. A search that finds nothing gives
    // index 0xFFFF and start 0. In the last row the start marker 9 is ignored and index 0 gives
    // 1000.
    const struct {
        const char* what;
        s32 startMarker;
        u16 mode;
        u16 markerIndexBefore;
        u16 markerIndex;
        u32 start;
    } cases[] = {
        {"by id", 9, SoundStreamVoice::kMarkerById, 0xFFFF, 1, 3000},
        {"by an id no marker has", 4, SoundStreamVoice::kMarkerById, 0, 0xFFFF, 0},
        {"from a position between markers", 1500, SoundStreamVoice::kMarkerFromPosition, 0xFFFF, 1, 3000},
        {"from a marker's own position", 6000, SoundStreamVoice::kMarkerFromPosition, 0xFFFF, 2, 6000},
        {"from past the last marker", 7000, SoundStreamVoice::kMarkerFromPosition, 0, 0xFFFF, 0},
        {"by index", 2, SoundStreamVoice::kMarkerByIndex, 0xFFFF, 2, 6000},
        {"another mode keeps the index", 9, 3, 0, 0, 1000},
    };
    MarkedStreamSource source;
    ASSERT_EQ(source.mMarkerNum, 3u);
    for (const auto& c : cases) {
        SoundStreamVoice voice;
        ScriptedNativeVoice native;
        voice.mpSource = &source;
        voice.mpNativeVoice = &native;
        // No row expects 444, so a start position left unchanged is noticed.
        voice.mStartPosition = 444;
        voice.mStartMarker = c.startMarker;
        voice.mMarkerMode = c.mode;
        voice.mMarkerIndex = c.markerIndexBefore;
        voice.mUnprepared = 1;
        voice.applyStartMarker();
        EXPECT_EQ(voice.mMarkerIndex, c.markerIndex) << c.what;
        EXPECT_EQ(voice.mStartPosition, c.start) << c.what;
        EXPECT_EQ(voice.mNativeStart, c.start) << c.what;
        EXPECT_EQ(native.mpAttached, &voice) << c.what;
        EXPECT_GE(native.mMatrices, 1) << c.what;
        EXPECT_EQ(voice.mUnprepared, 0u) << c.what;
        // The source is shared by the rows and both objects belong to the test, so the voice lets
        // go of them before it is destroyed.
        voice.mpSource = nullptr;
        voice.mpNativeVoice = nullptr;
    }
}

// A start marker of -1 switches the lookup off: mode and index alone would give marker 1 at 3000,
// yet 2500 stays and becomes the native start.
TEST_F(SoundVoiceFixture, WithoutAStartMarkerTheStartPositionStands) {
    MarkedStreamSource source;
    SoundStreamVoice voice;
    voice.mpSource = &source;
    voice.mStartPosition = 2500;
    voice.mMarkerMode = SoundStreamVoice::kMarkerByIndex;
    voice.mMarkerIndex = 1;
    ASSERT_EQ(voice.mStartMarker, -1);
    voice.mUnprepared = 1;
    voice.applyStartMarker(); // and no native voice to configure
    EXPECT_EQ(voice.mStartPosition, 2500u);
    EXPECT_EQ(voice.mNativeStart, 2500u);
    EXPECT_EQ(voice.mMarkerIndex, 1u);
    EXPECT_EQ(voice.mUnprepared, 0u);
    voice.mpSource = nullptr;
}

// A started stream playing at the gains given.
class SoundStreamFadeFixture : public SoundVoiceFixture {
protected:
    // The scripted voice is prepared and there is no start delay, so a single control step is
    // enough to start the stream. The fades need that, as a fade out of an unstarted stream turns
    // into a stop.
    void SetUp() override {
        mVoice.mpNativeVoice = &mNative;
        control(mVoice, SoundVoice::kControlStart);
        ASSERT_EQ(mVoice.mFlags & SoundVoice::kFlagStarted, SoundVoice::kFlagStarted);
    }
    void TearDown() override {
        mVoice.mpNativeVoice = nullptr;
        mVoice.mState = SoundVoice::kIdle;
    }
    void step(u32 ms) {
        advance(ms);
        mVoice.stepControl();
    }
    ScriptedNativeVoice mNative;
    SoundStreamVoice mVoice;
};

// With nothing sounding there is nothing to fade: setFade() posts the stop directly, before any
// step has run.
TEST_F(SoundVoiceFixture, AFadeOutOfAnUnstartedStreamStopsIt) {
    SoundStreamVoice voice;
    voice.setFade(SoundStreamVoice::kFadeKindOut, 1000, 0, 0, 0);
    EXPECT_EQ(voice.mControl, SoundVoice::kControlStop);
    EXPECT_EQ(voice.mFadeMode, SoundStreamVoice::kFadeNone);
}

// Steps are gain per millisecond: 1.0 over 1000 ms gives -0.001, 0.5 gives -0.0005. After 400 ms
// the volumes are 0.6 and 0.3. A fade out under way is not replaced by another fade. On reaching
// zero it posts the stop, which the following control step carries out.
TEST_F(SoundStreamFadeFixture, AFadeOutRunsToSilenceAndStops) {
    mVoice.mVolume = 1.0f;
    mVoice.mSendVolume = 0.5f;
    mVoice.mLfeVolume = 0.0f;
    mVoice.setFade(SoundStreamVoice::kFadeKindOut, 1000, 0, 0, 0);
    EXPECT_FLOAT_EQ(mVoice.mFadeStep[0], -0.001f);
    EXPECT_FLOAT_EQ(mVoice.mFadeStep[1], -0.0005f);
    mVoice.setFade(SoundStreamVoice::kFadeKindSet, 10, 1.5f, 1.5f, 1.5f); // ignored
    EXPECT_EQ(mVoice.mFadeMode, SoundStreamVoice::kFadeOut);
    step(400);
    EXPECT_FLOAT_EQ(mVoice.mVolume, 0.6f);
    EXPECT_FLOAT_EQ(mVoice.mSendVolume, 0.3f);
    EXPECT_EQ(mVoice.mFlags & SoundVoice::kFlagVolumeChanging, SoundVoice::kFlagVolumeChanging);
    step(600);
    EXPECT_EQ(mVoice.mVolume, 0.0f);
    EXPECT_EQ(mVoice.mFadeMode, SoundStreamVoice::kFadeNone);
    EXPECT_EQ(mVoice.mControl, SoundVoice::kControlStop);
    step(5); // the stop runs; the end is the load step's
    EXPECT_EQ(mVoice.mState, SoundVoice::kStopped);
    EXPECT_EQ(mVoice.mEndRequest, SoundStreamVoice::kEnd);
}

// With no distance to cover, a step worked out from the levels would be 0 and the fade could not
// finish. A step of -1 per millisecond brings it to its end in the next control step.
TEST_F(SoundStreamFadeFixture, AFadeOutOfSilenceStillEnds) {
    mVoice.mVolume = mVoice.mSendVolume = mVoice.mLfeVolume = 0.0f;
    mVoice.setFade(SoundStreamVoice::kFadeKindOut, 1000, 0, 0, 0);
    for (f32 step : mVoice.mFadeStep)
        EXPECT_EQ(step, -1.0f);
    step(5);
    EXPECT_EQ(mVoice.mControl, SoundVoice::kControlStop);
}

TEST_F(SoundStreamFadeFixture, FadesReachTheirTargets) {
    struct Case {
        const char* what;
        u32 kind, time;
        f32 a, b, c;
        u32 firstStep;
        f32 midVolume; // after the first step
        f32 volume, send, lfe;
    };
    // A fade in starts from silence: halfway it stands at 0.5, not at the 0.65 that the earlier
    // 0.3 would give. Scale multiplies the current levels, so a send of 0.5 times 2 gives 1. The
    // LFE target of 3 is held to 1.9953. A request fade without valid levels goes to silence. A
    // time of 0 reaches the target in the first step.
    const Case cases[] = {
        {"in", SoundStreamVoice::kFadeKindIn, 200, 1.0f, 0.5f, 0.25f, 100, 0.5f, 1.0f, 0.5f, 0.25f},
        {"in at once", SoundStreamVoice::kFadeKindIn, 0, 1.0f, 0.5f, 0.25f, 1, 1.0f, 1.0f, 0.5f, 0.25f},
        {"set", SoundStreamVoice::kFadeKindSet, 100, 0.5f, 1.0f, 3.0f, 50, 0.75f, 0.5f, 1.0f, 1.9953f},
        {"set at once", SoundStreamVoice::kFadeKindSet, 0, 0.5f, 1.0f, 0.0f, 1, 0.5f, 0.5f, 1.0f, 0.0f},
        {"scale", SoundStreamVoice::kFadeKindScale, 100, 0.5f, 2.0f, 1.0f, 50, 0.75f, 0.5f, 1.0f, 0.0f},
        {"request without record", SoundStreamVoice::kFadeKindRequest, 100, 100.0f, 100.0f, 100.0f, 50, 0.5f,
         0.0f, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        mVoice.mVolume = c.kind == SoundStreamVoice::kFadeKindIn ? 0.3f : 1.0f;
        mVoice.mSendVolume = 0.5f;
        mVoice.mLfeVolume = 0.0f;
        // Clears what the row before left, so that its fade cannot affect this one.
        mVoice.mFadeMode = SoundStreamVoice::kFadeNone;
        mVoice.setFade(c.kind, c.time, c.a, c.b, c.c);
        step(c.firstStep);
        EXPECT_FLOAT_EQ(mVoice.mVolume, c.midVolume) << c.what;
        // Runs past the end of the fade, so the levels must stop at their targets and not
        // overshoot.
        step(c.time + 10);
        EXPECT_FLOAT_EQ(mVoice.mVolume, c.volume) << c.what;
        EXPECT_FLOAT_EQ(mVoice.mSendVolume, c.send) << c.what;
        EXPECT_FLOAT_EQ(mVoice.mLfeVolume, c.lfe) << c.what;
        EXPECT_EQ(mVoice.mFadeMode, SoundStreamVoice::kFadeNone) << c.what;
    }
}

// The arguments are percentages of the request's own gains: 0.50119 times 50 / 100 gives 0.2506,
// silence stays 0, and 1.0 times 300 / 100 is held to 1.9953. setFade() works the targets out
// itself, so no step is needed to read them.
TEST_F(SoundStreamFadeFixture, AFadeFromTheRequestUsesItsLevels) {
    mVoice.mRequestLevels.mValid = true;
    mVoice.mRequestLevels.mDb[0] = -6.0f;  // 0.50119
    mVoice.mRequestLevels.mDb[1] = -96.0f; // silence
    mVoice.mRequestLevels.mDb[2] = 0.0f;
    mVoice.setFade(SoundStreamVoice::kFadeKindRequest, 0, 50.0f, 100.0f, 300.0f);
    EXPECT_NEAR(mVoice.mFadeTarget[0], 0.2505936f, 1e-6);
    EXPECT_EQ(mVoice.mFadeTarget[1], 0.0f);
    EXPECT_FLOAT_EQ(mVoice.mFadeTarget[2], 1.9953f);
}

} // namespace
