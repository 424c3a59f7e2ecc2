/*
 * Checks the state and arithmetic of the sound system without playing a sound: speaker angles,
 * listening matrices, volumes, down-mix, play records, properties and pausing. Each test gets a
 * new sSound on its own scoped engine, and that system's update and load threads are already
 * running when the test body starts. Tests that set voice states by hand therefore join a thread
 * first and put the voices back to idle before the system is destroyed. The last test instead
 * leaves the update thread running and waits for it.
 */
#include "engine/app/shell/main_services.h"
#include "engine/core/reflection/property_list.h"
#include "engine/sound/native/native_system.h"
#include "engine/sound/native/native_voice.h"
#include "engine/sound/system/sound_system.h"
#include "engine/sound/tests/sound_test_support.h"
#include "port/sys/clock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

namespace {

// Writes the diagonal only; the other elements must already be zero from Matrix44's default
// construction.
Matrix44 identity44() {
    Matrix44 m;
    for (int i = 0; i < 4; ++i)
        m.m[i][i] = 1.0f;
    return m;
}

class SoundSystemTest : public testing::Test {
protected:
    // Declared before the system, so it is built first and destroyed last.
    ScopedSoundEngine mEngine;
    std::unique_ptr<sSound> mpSound = std::make_unique<sSound>(0, 0);
};

TEST_F(SoundSystemTest, SpeakerAnglesGiveTheirCircleSteps) {
    // Angles are fractions of a half turn away from straight ahead. Steps go 4096 to the circle,
    // with left at 0 and straight ahead at 1024. For 0.1666667 the offset is 0.1666667 * 2048 =
    // 341.3, so left front is 1024 - 341.3, cut to 682, and right front 1024 + 341.3, cut to 1365.
    struct Case {
        f32 lf, rf, lr, rr;
        s32 steps[4];
        f32 stored[4];
    };
    // Rears use the same sum and wrap: 0.611111 * 2048 = 1251.6, so left rear is 1024 - 1251.6 +
    // 4096, cut to 3868. In the last case each angle is held at 0.5, and the steps stay in their
    // own half: right front stops at 2047 instead of 2048, left rear at 4095 instead of wrapping
    // to 0.
    const Case cases[] = {
        {0.1666667f,
         0.1666667f,
         0.611111f,
         0.611111f,
         {682, 1365, 3868, 2275},
         {0.1666667f, 0.1666667f, 0.611111f, 0.611111f}},
        {0.25f, 0.25f, 0.75f, 0.75f, {512, 1536, 3584, 2560}, {0.25f, 0.25f, 0.75f, 0.75f}},
        // Fronts past a quarter turn and rears before it are held at the side.
        {0.7f, 0.6f, 0.3f, 0.2f, {0, 2047, 4095, 2048}, {0.5f, 0.5f, 0.5f, 0.5f}},
    };
    for (const Case& c : cases) {
        mpSound->setSpeakerAngles(c.lf, c.rf, c.lr, c.rr);
        for (u32 i = 0; i < 4; ++i) {
            EXPECT_EQ(mpSound->getSpeakerStep(i), c.steps[i]) << c.lf << " speaker " << i;
            EXPECT_FLOAT_EQ(mpSound->getSpeakerAngle(i), c.stored[i]);
            // Step 2048 is half a turn. Step 512 gives a quarter of pi, so x is -0.707 and z is
            // 0.707: ahead and to the left.
            const f64 a = c.steps[i] / 2048.0 * M_PI;
            EXPECT_NEAR(mpSound->getSpeakerDirection(i).x, -std::cos(a), 1e-6);
            EXPECT_NEAR(mpSound->getSpeakerDirection(i).z, std::sin(a), 1e-6);
        }
    }
}

TEST_F(SoundSystemTest, ConstructionSetsTheItuAngles) {
    // The same steps as the first case above: 30 degrees for the fronts and 110 for the rears.
    const s32 expected[4] = {682, 1365, 3868, 2275};
    for (u32 i = 0; i < 4; ++i)
        EXPECT_EQ(mpSound->getSpeakerStep(i), expected[i]);
}

TEST_F(SoundSystemTest, ListeningMatrixNeedsUnitRowsOneAndTwo) {
    // The identity would pass the row test, so it is the index 4 that is refused.
    EXPECT_FALSE(mpSound->setListeningMatrix(4, identity44()));

    Matrix44 moved = identity44();
    // Row 3 holds the translation.
    moved.m[3][0] = 5.0f;
    moved.m[3][2] = -2.0f;
    ASSERT_TRUE(mpSound->setListeningMatrix(1, moved));
    EXPECT_EQ(std::memcmp(&mpSound->getListeningMatrix(1), &moved, sizeof moved), 0);
    // The inverse of a translation moves back.
    EXPECT_FLOAT_EQ(mpSound->mListener[1].mInverse.m[3][0], -5.0f);
    EXPECT_FLOAT_EQ(mpSound->mListener[1].mInverse.m[3][2], 2.0f);

    // A squared length of 1.0201 is already too far from 1. A refused matrix must leave the stored
    // one untouched, hence the comparison with the earlier one.
    for (int row : {1, 2}) {
        Matrix44 scaled = identity44();
        scaled.m[row][row] = 1.01f; // squared length 1.0201
        EXPECT_FALSE(mpSound->setListeningMatrix(1, scaled)) << "row " << row;
        EXPECT_EQ(std::memcmp(&mpSound->getListeningMatrix(1), &moved, sizeof moved), 0);
    }
    // Row 0 is not tested for length, so a scale along it is accepted. The stored inverse must
    // then be a true inverse, 0.5, where a transpose would give 2.
    Matrix44 wide = identity44();
    wide.m[0][0] = 2.0f;
    EXPECT_TRUE(mpSound->setListeningMatrix(2, wide));
    EXPECT_FLOAT_EQ(mpSound->mListener[2].mInverse.m[0][0], 0.5f);
}

TEST_F(SoundSystemTest, MasterVolumesConvertAndClamp) {
    struct Case {
        f32 value;
        bool inDecibels;
        f32 gain;
        f32 tolerance;
    };
    // Decibels convert as 10^(dB / 20), but -96 and below become exactly 0, while -95.9 still
    // gives 1.6032e-5. Plain gains are held between 0 and 1.9953, just above the 1.99526 of +6 dB.
    const Case cases[] = {
        {-96.0f, true, 0.0f, 0.0f},    {-120.0f, true, 0.0f, 0.0f},  {-95.9f, true, 1.6032e-5f, 1e-8f},
        {6.0f, true, 1.99526f, 1e-5f}, {3.0f, false, 1.9953f, 0.0f}, {-0.5f, false, 0.0f, 0.0f},
        {0.25f, false, 0.25f, 0.0f},
    };
    for (const Case& c : cases) {
        mpSound->setTotalMasterVolume(c.value, c.inDecibels);
        EXPECT_NEAR(mpSound->getMasterVolumeGain(sSound::kTotal), c.gain, c.tolerance) << c.value;
    }
    mpSound->setTotalMasterVolume(0.0f, false);
    // A gain of 0 has no finite logarithm; it reads back as the floor of -96 dB.
    EXPECT_FLOAT_EQ(mpSound->getMasterVolumeDb(sSound::kTotal), -96.0f);
    mpSound->setTotalMasterVolume(0.5f, false);
    mpSound->setBgmMasterVolume(-6.0f, true);
    sSound::NativeSystem* native = mpSound->getNative();
    ASSERT_NE(native, nullptr);
    // The native volume is the product of the total and the group's own: 0.5 * 0.5012 = 0.2506.
    // Volume 0 shows the total of 0.5 alone, and index 6 reads as 0.
    EXPECT_NEAR(native->getMasterVolume(1), 0.5 * std::pow(10.0, -0.3), 1e-6);
    EXPECT_FLOAT_EQ(native->getMasterVolume(0), 0.5f);
    EXPECT_EQ(native->getMasterVolume(6), 0.0f);
}

TEST_F(SoundSystemTest, ResetPutsTheMasterVolumesBack) {
    mpSound->setSeMasterVolume(0.1f, false);
    mpSound->setCorrectVolume(false);
    mpSound->reset();
    for (u32 i = 0; i < sSound::kMasterVolumes; ++i)
        EXPECT_EQ(mpSound->getMasterVolumeGain(i), 1.0f);
    EXPECT_TRUE(mpSound->getCorrectVolume());
}

TEST_F(SoundSystemTest, ASecondSystemStaysInert) {
    {
        // Only the first system owns the engine and the instance pointer. A later one gets no
        // native system or voice pool, and its threads are created but not started.
        sSound second(0, 0);
        EXPECT_EQ(second.getNative(), nullptr);
        EXPECT_EQ(second.getVoicePool(), nullptr);
        EXPECT_FALSE(second.hasThreads());
        EXPECT_EQ(second.getUpdateThread().getState(), DvThread::kStateCreated);
        EXPECT_EQ(second.getLoadThread().getState(), DvThread::kStateCreated);
        EXPECT_EQ(sSound::mpInstance, mpSound.get());
    }
    // Destroying the inert system must not clear the instance pointer or shut down what the first
    // one runs.
    EXPECT_EQ(sSound::mpInstance, mpSound.get());
    EXPECT_NE(mpSound->getNative(), nullptr);
    EXPECT_TRUE(mpSound->hasThreads());
    mpSound.reset();
    EXPECT_EQ(sSound::mpInstance, nullptr);
}

TEST_F(SoundSystemTest, DownMixFoldsIntoTheFrontPair) {
    // FL, FR, C, LFE, RL, RR.
    f32 frames[12] = {0.1f, 0.2f, 0.4f, 0.8f, 0.3f, 0.5f, 1.0f, -1.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    // Input and output are the same buffer, so each frame's sums must be complete before its
    // channels are overwritten.
    mpSound->downMix(frames, frames, 2);
    // This is -3 dB. Centre and LFE go to both sides, each rear to its own: the left sum is 0.1 +
    // 1.5 * 0.7079 = 1.162, which also shows that the result is not clipped at 1.
    const f64 g = 0.70794576;
    EXPECT_NEAR(frames[0], 0.1 + (0.4 + 0.8 + 0.3) * g, 1e-6);
    EXPECT_NEAR(frames[1], 0.2 + (0.4 + 0.8 + 0.5) * g, 1e-6);
    for (int i = 2; i < 6; ++i)
        EXPECT_EQ(frames[i], 0.0f);
    // The second frame has nothing to fold in, so its front pair passes through unchanged.
    EXPECT_EQ(frames[6], 1.0f);
    EXPECT_EQ(frames[7], -1.0f);
}

TEST_F(SoundSystemTest, LastPlayedFindsTheNewestOfTheLastFifteen) {
    // Just the addresses matter here: they serve as keys that tell two banks apart.
    int bankA = 0, bankB = 0;
    EXPECT_EQ(mpSound->findLastPlayed(&bankA, 1), -1);
    mpSound->recordLastPlayed(&bankA, 1, 4);
    mpSound->recordLastPlayed(&bankB, 1, 9);
    mpSound->recordLastPlayed(&bankA, 1, 6);
    // Both 4 and 6 were recorded under this key; the search runs from the newest backwards and
    // meets 6 first.
    EXPECT_EQ(mpSound->findLastPlayed(&bankA, 1), 6);
    EXPECT_EQ(mpSound->findLastPlayed(&bankB, 1), 9);
    EXPECT_EQ(mpSound->findLastPlayed(&bankA, 2), -1);
    mpSound->forgetLastPlayed(&bankA, 1);
    EXPECT_EQ(mpSound->findLastPlayed(&bankA, 1), -1);
    // The walk stops at a forgotten record: bank B's older one is out of reach until played again.
    EXPECT_EQ(mpSound->findLastPlayed(&bankB, 1), -1);
    mpSound->recordLastPlayed(&bankB, 1, 9);
    EXPECT_EQ(mpSound->findLastPlayed(&bankB, 1), 9);
    // Fifteen newer records push bank B's out of reach.
    for (u16 i = 0; i < 15; ++i)
        mpSound->recordLastPlayed(&bankA, 7, i);
    EXPECT_EQ(mpSound->findLastPlayed(&bankB, 1), -1);
    EXPECT_EQ(mpSound->findLastPlayed(&bankA, 7), 14);
}

// ASSERT_NE needs a function returning void, so a missing name is reported here and null is still
// returned. Callers that keep the pointer assert it again.
DvProperty* findProperty(DvPropertyList& list, const char* name) {
    DvProperty* property = list.findByName(name);
    EXPECT_NE(property, nullptr) << name;
    return property;
}

TEST_F(SoundSystemTest, PropertiesReadAndWriteThroughTheSystem) {
    DvPropertyList list;
    mpSound->registerProperties(&list);

    DvProperty* total = findProperty(list, "TotalMasterVol");
    ASSERT_NE(total, nullptr);
    total->setF32(-6.0f);
    // The property is in decibels while the system keeps a gain: -6 dB is stored as about 0.5012.
    EXPECT_NEAR(mpSound->getMasterVolumeGain(sSound::kTotal), std::pow(10.0, -0.3), 1e-6);
    EXPECT_NEAR(total->getF32(), -6.0f, 1e-4);

    DvProperty* centre = findProperty(list, "CenterGain");
    ASSERT_NE(centre, nullptr);
    EXPECT_NEAR(centre->getF32(), -3.0f, 1e-4);
    // With EditEnable at 0 a write to the gain is ignored; with 1 the same write of 0 dB gives a
    // gain of 1.
    findProperty(list, "EditEnable")->setU8(0);
    centre->setF32(0.0f);
    EXPECT_FLOAT_EQ(mpSound->getDownMixGain(0), sSound::kDefaultDownMixGain);
    findProperty(list, "EditEnable")->setU8(1);
    centre->setF32(0.0f);
    EXPECT_FLOAT_EQ(mpSound->getDownMixGain(0), 1.0f);
    findProperty(list, "Default Gain")->fireEvent();
    EXPECT_FLOAT_EQ(mpSound->getDownMixGain(0), sSound::kDefaultDownMixGain);

    // Writing 1 to these does not stick; they read back 0 straight away.
    for (const char* name : {"SeRequestKill", "StreamRequestKill", "Dry", "Wet"}) {
        DvProperty* flag = findProperty(list, name);
        ASSERT_NE(flag, nullptr);
        flag->setU8(1);
        EXPECT_EQ(flag->getU8(), 0) << name;
    }

    findProperty(list, "Default Angle")->fireEvent();
    // Step 512 is an angle of 0.25. Setting one speaker afterwards must move that speaker and
    // leave the others where the preset put them.
    EXPECT_EQ(mpSound->getSpeakerStep(0), 512);
    findProperty(list, "RightRear")->setF32(0.611111f);
    EXPECT_EQ(mpSound->getSpeakerStep(3), 2275);
    EXPECT_EQ(mpSound->getSpeakerStep(0), 512);
    findProperty(list, "ITU-R Angle")->fireEvent();
    EXPECT_EQ(mpSound->getSpeakerStep(2), 3868);

    findProperty(list, "DopplerMasterScaler")->setF32(4.0f);
    // The 4.0 written does not get through; the scaler reads 1.
    EXPECT_EQ(mpSound->getDopplerMasterScaler(), 1.0f);
    findProperty(list, "ExternalEQNo")->setU32(0);
    EXPECT_EQ(mpSound->mExternalEQNo, 0);
}

TEST_F(SoundSystemTest, MoveFollowsTheMainSystemsPause) {
    // The voices are set by hand: neither thread may look at them meanwhile.
    mpSound->getUpdateThread().join();
    mpSound->getLoadThread().join();
    PausableMain main;
    ScopedMainServices installed(main);
    SoundSeVoice& playing = mpSound->mSeVoice[3];
    SoundStreamVoice& stream = mpSound->mStreamVoice[1];
    playing.mState = SoundVoice::kPlaying;
    stream.mState = SoundVoice::kPlaying;
    const u32 frames = mpSound->mFrameCount;

    main.paused = true;
    mpSound->move();
    EXPECT_EQ(playing.mState, SoundVoice::kPaused);
    EXPECT_EQ(stream.mState, SoundVoice::kPaused);
    // The mark records who paused the voice, and the resume further down depends on it.
    EXPECT_EQ(playing.mStartPaused, SoundVoice::kPausedBySystem);
    EXPECT_TRUE(mpSound->mPaused);
    // A second move during the same pause must change nothing.
    mpSound->move();
    EXPECT_EQ(playing.mState, SoundVoice::kPaused);

    main.paused = false;
    mpSound->move();
    EXPECT_EQ(playing.mState, SoundVoice::kPlaying);
    EXPECT_EQ(stream.mState, SoundVoice::kPlaying);
    EXPECT_EQ(playing.mStartPaused, 0u);
    // Three moves were made, two of them paused: frames are counted during a pause too.
    EXPECT_EQ(mpSound->mFrameCount, frames + 3);
    EXPECT_FLOAT_EQ(mpSound->mFrameTime, 1000.0f / 60.0f);
    // No thread is left to end these voices, and the system's destructor waits for a stream to
    // end, so they are set idle by hand.
    playing.mState = SoundVoice::kIdle;
    stream.mState = SoundVoice::kIdle;
}

TEST_F(SoundSystemTest, AVoicePausedByCommandStaysPausedAfterTheSystemPause) {
    mpSound->getUpdateThread().join();
    PausableMain main;
    ScopedMainServices installed(main);
    SoundSeVoice& voice = mpSound->mSeVoice[0];
    voice.mState = SoundVoice::kPaused;
    voice.mStartPaused = 1; // a pause command's
    main.paused = true;
    // The voice is already paused when the system pause begins, so the resume must not take it for
    // one that the system stopped.
    mpSound->move();
    main.paused = false;
    mpSound->move();
    EXPECT_EQ(voice.mState, SoundVoice::kPaused);
    voice.mState = SoundVoice::kIdle;
}

TEST_F(SoundSystemTest, TheUpdateThreadAdvancesTheSoundClock) {
    // The thread steps every 5 ms; wait for the processed frame to catch up with a move.
    mpSound->move();
    // Nothing else calls move here, so the count stays put while the thread catches up.
    const u32 wanted = mpSound->mFrameCount;
    // The wait allows at least 4 seconds against a step of 5 ms, so a slow machine does not fail
    // the test, yet a stopped thread does.
    for (int i = 0; i < 4000 && mpSound->mProcessedFrame != wanted; ++i)
        port::sleepMs(1);
    EXPECT_EQ(mpSound->mProcessedFrame, wanted);
}

} // namespace
