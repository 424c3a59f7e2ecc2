/*
 * Checks how a voice's place becomes speaker gains, and the tables that feed this step. The tests
 * set a voice's fields by hand, call updatePosition to measure distances and Doppler against the
 * listeners, then computeMix, and read the results. That order matters for positioned voices,
 * since the mix works on what the position step measured; voices with a fixed angle go straight to
 * the mix. Voices with a speaker setting fill a matrix row per channel in mSpeakerWork instead of
 * the six outputs. The remaining tests load small hand-built curve files, evaluate them and check
 * that damaged ones are refused.
 */
#include "engine/core/math/vector_math.h"
#include "engine/core/stream/dv_memory_stream.h"
#include "engine/sound/native/native_voice.h"
#include "engine/sound/system/sound_system.h"
#include "engine/sound/tables/sound_curves.h"
#include "engine/sound/tables/sound_request.h"
#include "engine/sound/tests/sound_table_support.h"
#include "engine/sound/tests/sound_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

// Indices into mOutput, the weights of panWeights and the rows of the speaker matrix, all in this
// one order.
enum { FL = 0, FR = 1, C = 2, LFE = 3, RL = 4, RR = 5 };

class Sound3dTest : public testing::Test {
protected:
    Sound3dTest() {
        mpSound = std::make_unique<sSound>(0, 0);
        // Waits for both threads to end, so that only the test changes and mixes the voices from
        // here on.
        mpSound->getUpdateThread().join();
        mpSound->getLoadThread().join();
    }
    // A mono voice at full gains, heard by the listeners in `mask`.
    SoundSeVoice& monoVoice(u32 mode, u32 mask = 1) {
        SoundSeVoice& voice = mpSound->mSeVoice[0];
        // The tests reuse voice 0, some of them in a loop, so nothing may carry over. The clear
        // also sets the listener gains to 0, at which no listener would hear the voice; that is
        // why they are raised below.
        voice.clearSe();
        voice.mChannels = 1;
        voice.m3DMode = mode;
        voice.mListenerMask = mask;
        for (f32& gain : voice.mListenerGain)
            gain = 1.0f;
        return voice;
    }
    static Matrix44 translation(f32 x, f32 y, f32 z) {
        // The offset goes in the fourth row, the row-vector convention.
        Matrix44 m = identityMatrix();
        m.m[3][0] = x;
        m.m[3][1] = y;
        m.m[3][2] = z;
        return m;
    }

    PausableMain mMain;
    ScopedMainServices mServices{mMain};
    // mpSound is declared after the services and the engine, so it is destroyed before them.
    ScopedSoundEngine mEngine{SoundEngineKind::None};
    std::unique_ptr<sSound> mpSound;
};

TEST_F(Sound3dTest, StraightAheadGoesToTheCentreAndTheCentreMixMovesItToTheFront) {
    mpSound->setCorrectVolume(false);
    SoundSeVoice& voice = monoVoice(0);
    // 64 is straight ahead for a fixed angle. Centre mix 40 keeps 0.4 in the centre and shares the
    // other 0.6 between the two fronts.
    voice.mAngle = 64;
    voice.mCenterMix = 40;
    voice.computeMix();
    EXPECT_FLOAT_EQ(voice.mOutput[C], 0.4f);
    EXPECT_FLOAT_EQ(voice.mOutput[FL], 0.3f);
    EXPECT_FLOAT_EQ(voice.mOutput[FR], 0.3f);
    EXPECT_EQ(voice.mOutput[RL] + voice.mOutput[RR], 0.0f);
}

TEST_F(Sound3dTest, DirectionsFromTheListener) {
    const Matrix44 identity = identityMatrix();
    // A turn has 4096 steps, clockwise seen from above: left 0, ahead (-z) 1024, right 2048,
    // behind 3072. A source straight above has no horizontal direction and counts as ahead.
    EXPECT_EQ(sSound::angleFromListener(identity, Vector4{0, 0, -10, 0}), 1024);
    EXPECT_EQ(sSound::angleFromListener(identity, Vector4{10, 0, 0, 0}), 2048);
    EXPECT_EQ(sSound::angleFromListener(identity, Vector4{0, 0, 10, 0}), 3072);
    EXPECT_EQ(sSound::angleFromListener(identity, Vector4{0, 5, 0, 0}), 1024); // at the listener
    f32 w[6] = {};
    mpSound->panWeights(w, 0); // straight left: between left front and left rear
    // The two weights sum to 1 over a gap of 910 steps. With linear panning, front left lies 682
    // steps from straight left and rear left 228 steps the other way, so the rear one is nearer
    // and gets more.
    EXPECT_NEAR(w[RL], 682.0f / 910.0f, 1e-6f);
    EXPECT_NEAR(w[FL], 228.0f / 910.0f, 1e-6f);
}

TEST_F(Sound3dTest, TheCorrectionTableIsABumpThatEndsAtZero) {
    struct Case {
        u32 index;
        f32 value;
    };
    // The values up to index 126 match 0.105 * sin(pi * index / 128): index 32 gives 0.105 *
    // 0.7071 = 0.074246. Index 127 is the exception, 0 instead of 0.002577.
    for (const Case& c : {Case{1, 0.002577f}, Case{32, 0.074246f}, Case{64, 0.105f}, Case{126, 0.005152f},
                          Case{127, 0.0f}, Case{0, 0.0f}})
        EXPECT_FLOAT_EQ(sSound::volumeCorrection(c.index), c.value) << c.index;
}

TEST_F(Sound3dTest, AMonoSourceAheadIsCorrectedThenFoldedToBothSides) {
    // The path of a 0 dB request straight ahead: centre 1, correction 0.82, then -3 dB each side.
    for (bool corrected : {true, false}) {
        mpSound->setCorrectVolume(corrected);
        SoundSeVoice& voice = monoVoice(1);
        // The voice has no distance curve, so being 1024 away takes nothing off the gain and only
        // the direction counts.
        voice.mPosition = Vector4{0, 0, -1024, 0};
        voice.updatePosition();
        voice.computeMix();
        f32 frame[6];
        for (u32 k = 0; k < 6; ++k)
            frame[k] = voice.mOutput[k];
        mpSound->downMix(frame, frame, 1);
        const f32 expected = corrected ? 0.82f * 0.70794576f : 0.70794576f;
        EXPECT_NEAR(frame[0], expected, 1e-6f);
        EXPECT_NEAR(frame[1], expected, 1e-6f);
        EXPECT_NEAR(expected, corrected ? 0.5805f : 0.7079f, 1e-4f);
    }
}

TEST_F(Sound3dTest, ACentreMixAboveAHundredStaysInsideTheTable) {
    SoundSeVoice& voice = monoVoice(0);
    voice.mAngle = 64;
    // 300 percent leaves 1 - 3 = -2 for the fronts, -1 each. The expected outputs are these
    // weights times 0.46, so negative gains are a valid result of the mix.
    voice.mCenterMix = 300;
    voice.computeMix();
    // Centre weight 3, fronts -1 each; the correction reads the table's ends.
    EXPECT_NEAR(voice.mOutput[C], 1.38f, 1e-5f);
    EXPECT_NEAR(voice.mOutput[FL], -0.46f, 1e-5f);
    EXPECT_NEAR(voice.mOutput[FR], -0.46f, 1e-5f);
}

TEST_F(Sound3dTest, DopplerShiftFollowsTheSpeedAndIsCappedApproaching) {
    struct Case {
        f32 startDistance, perFrame; // the source's distance change per frame at 60 fps
        s32 cents;
    };
    const f32 c = mpSound->mSonicSpeed;
    for (const Case& k : {Case{1000.0f, c / 120.0f, -701}, Case{100000.0f, -0.95f * c / 60.0f, 3986}}) {
        SoundSeVoice& voice = monoVoice(1);
        voice.mDoppler = 1.0f;
        // Stands in for the previous step's distance, so that a single updatePosition has a change
        // to measure. Receding at half the speed of sound gives a ratio of 1 / 1.5, or -701.96
        // cents, truncated to -701. Approaching at 0.95 would give a ratio of 20, or 5186 cents;
        // the expected 3986 is a ratio of 10, that of 0.9 times the speed of sound.
        voice.mDistance[0] = k.startDistance;
        voice.mPosition = Vector4{0, 0, -(k.startDistance + k.perFrame), 0};
        voice.updatePosition();
        EXPECT_EQ(voice.mDopplerCents, k.cents);
    }
}

TEST_F(Sound3dTest, TwoListenersHearTheLouderOnesPanningNotTheSum) {
    mpSound->setCorrectVolume(false);
    ASSERT_TRUE(mpSound->setListeningMatrix(1, translation(2000, 0, -1000)));
    SoundSeVoice& voice = monoVoice(1, 3);
    voice.mListenerGain[1] = 0.5f;
    voice.mPosition = Vector4{0, 0, -1000, 0};
    voice.updatePosition();
    voice.computeMix();
    const f32 sum =
        voice.mOutput[FL] + voice.mOutput[FR] + voice.mOutput[C] + voice.mOutput[RL] + voice.mOutput[RR];
    EXPECT_NEAR(sum, 1.0f, 1e-5f); // the louder listener's total, not 1.5
    // Only the first listener has the source straight ahead, so the centre gets 1 of the summed
    // 1.5 before everything is scaled to the louder total of 1. The direct gain is the mean of
    // both, (1 + 0.5) / 2.
    EXPECT_NEAR(voice.mOutput[C], 1.0f / 1.5f, 1e-5f);
    EXPECT_NEAR(voice.mDirectGain, 0.75f, 1e-6f);
}

TEST_F(Sound3dTest, AChannelCountWithoutALayoutIsSilent) {
    SoundSeVoice& voice = monoVoice(0);
    voice.mChannels = 4;
    // Starts from stale gains, so the test fails if computeMix merely returns for an unknown
    // channel count.
    for (f32& gain : voice.mOutput)
        gain = 0.7f;
    voice.mSendOut = 0.7f;
    voice.computeMix();
    for (f32 gain : voice.mOutput)
        EXPECT_EQ(gain, 0.0f);
    EXPECT_EQ(voice.mSendOut, 0.0f);
}

TEST_F(Sound3dTest, AStereoSourceIn3dIsNotPanned) {
    SoundSeVoice& voice = monoVoice(1);
    voice.mChannels = 2;
    voice.mChannelGain[1] = 0.5f;
    voice.mPosition = Vector4{500, 0, 0, 0}; // to the right
    voice.updatePosition();
    voice.computeMix();
    // The two channels go to the front left and right with their own channel gains; the position
    // to the right shifts nothing.
    EXPECT_FLOAT_EQ(voice.mOutput[FL], 1.0f);
    EXPECT_FLOAT_EQ(voice.mOutput[FR], 0.5f);
}

TEST_F(Sound3dTest, ClampsTakeNonFiniteAndLargeGains) {
    f32 out[6] = {NAN, 3.0f, -1.0f, INFINITY, 1.5f, 0.0f};
    f32 send = 2.5f;
    SoundVoice::clampOutputs(out, send);
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(out[1], 2.0f);
    EXPECT_EQ(out[2], -1.0f);
    // Infinity becomes 0, not 2: the test for non-finite values has to win over the upper limit.
    // Negative gains such as -1 pass through.
    EXPECT_EQ(out[3], 0.0f);
    EXPECT_EQ(out[4], 1.5f);
    EXPECT_EQ(send, 2.0f);
}

// ---- speaker settings in the mix

// A request table whose record 0 places two channels: a speaker straight left and one straight ahead
// that faces the listener (a -6 dB front of its curve), in `mode`'s space.
struct SpeakerFixture {
    explicit SpeakerFixture(u32 mode, const rSoundRequest::Speaker (&speakers)[2]) {
        rSoundRequest::RequestInfo record{};
        record.next = -1;
        record.bank = -1;
        record.speakerSet = 0;
        const rSoundRequest::SpeakerSet sets[] = {{mode, 2, 0}};
        const rSoundRequest::DirectionalCurve curves[] = {{0, -6.0f, -96.0f, -1}};
        // The result is kept in a member because a fatal gtest assertion cannot be used in a
        // constructor; each test asserts it before using the table.
        built = table.build(&record, 1, nullptr, 0, sets, 1, speakers, 2, curves, 1, nullptr, 0);
    }
    void placeVoice(SoundVoice& voice) const {
        // The voice gets plain pointers into the table, so the fixture has to live for as long as
        // the voice is positioned or mixed.
        voice.mpSpeakerSet = table.getSpeakerSet(table.getRecord(0));
        voice.mpSpeakerTables = &table.getSpeakerTables();
        voice.mChannels = 2;
        for (auto& row : voice.mSpeakerWork.mListenerGain)
            for (f32& gain : row)
                gain = 1.0f;
    }
    rSoundRequest table;
    bool built = false;
};

constexpr rSoundRequest::Speaker kLeftAndAhead[2] = {{{-10, 0, 0}, {0, 0, 0}, -1},
                                                     {{0, 0, -10}, {0, 0, 0}, 0}};

TEST_F(Sound3dTest, ASpeakerSettingGivesEachChannelItsOwnRowAndSend) {
    mpSound->setCorrectVolume(false);
    SpeakerFixture fixture(0, kLeftAndAhead);
    ASSERT_TRUE(fixture.built);
    SoundSeVoice& voice = monoVoice(1);
    fixture.placeVoice(voice);
    voice.mSendVolume = 0.5f;
    voice.mPosition = Vector4{300, 0, 0, 0}; // listener space: the emitter's place does not matter
    voice.updatePosition();
    EXPECT_FLOAT_EQ(voice.mSpeakerWork.mDistance[0][0], 10.0f);
    EXPECT_FLOAT_EQ(voice.mSpeakerWork.mPosition[1][0][2], -10.0f);
    voice.computeMix();
    const auto& m = voice.mSpeakerWork.mMatrix;
    // Channel 0, straight left (step 0): between left front and left rear.
    EXPECT_NEAR(m[0][FL], 228.0f / 910.0f, 1e-6f);
    EXPECT_NEAR(m[0][RL], 682.0f / 910.0f, 1e-6f);
    EXPECT_EQ(m[0][C] + m[0][FR] + m[0][RR], 0.0f);
    // Channel 1, straight ahead and facing the listener: the centre at its curve's front value.
    const f32 front = decibelToGain(-6.0f);
    EXPECT_FLOAT_EQ(m[1][C], front);
    EXPECT_EQ(m[1][FL] + m[1][FR] + m[1][RL] + m[1][RR], 0.0f);
    EXPECT_FLOAT_EQ(voice.mSpeakerWork.mSend[0], 0.5f);
    EXPECT_FLOAT_EQ(voice.mSpeakerWork.mSend[1], 0.5f * front);
    // The mean of the two channels' directional gains: 1 for the speaker without a curve and about
    // 0.501 for the other, so about 0.751. The sends are scaled by the same gains.
    EXPECT_FLOAT_EQ(voice.mDirectGain, (1.0f + front) / 2.0f);
    for (f32 gain : voice.mOutput)
        EXPECT_EQ(gain, 0.0f); // the six outputs are the other mixes'
}

TEST_F(Sound3dTest, EmitterSpaceSpeakersTurnWithTheVoice) {
    const rSoundRequest::Speaker speakers[2] = {{{5, 0, 0}, {0, 0, 0}, -1}, {{0, 0, 0}, {0, 0, 0}, -1}};
    SpeakerFixture fixture(2, speakers);
    ASSERT_TRUE(fixture.built);
    SoundSeVoice& voice = monoVoice(1);
    fixture.placeVoice(voice);
    voice.mPosition = Vector4{0, 0, -20, 0};
    voice.mOrientation = Vector4{0, 1, 0, 0}; // half a turn about y: the emitter's +x is the world's -x
    voice.updatePosition();
    EXPECT_FLOAT_EQ(voice.mSpeakerWork.mPosition[0][0][0], -5.0f);
    EXPECT_FLOAT_EQ(voice.mSpeakerWork.mPosition[0][0][2], -20.0f);
    EXPECT_FLOAT_EQ(voice.mSpeakerWork.mPosition[1][0][2], -20.0f);
    voice.computeMix();
    EXPECT_EQ(voice.mSpeakerWork.mAngle[1][0], 1024);
    // At (-5, -20) the speaker is about 14 degrees left of ahead, between the centre and the front
    // left, so the right front gets nothing.
    EXPECT_LT(voice.mSpeakerWork.mAngle[0][0], 1024); // left of ahead
    EXPECT_GT(voice.mSpeakerWork.mMatrix[0][FL], 0.0f);
    EXPECT_EQ(voice.mSpeakerWork.mMatrix[0][FR], 0.0f);

    // The position step measures the mean change of the channels' distances.
    voice.mDoppler = 1.0f;
    // The first updatePosition left distances of about 20.6 and 20; now they are about 30.4 and
    // 30. The mean change of about +9.9 means moving away, so the pitch falls.
    voice.mPosition = Vector4{0, 0, -30, 0};
    voice.updatePosition();
    EXPECT_LT(voice.mDopplerCents, 0); // receding
}

TEST(SoundSpeakerSetting, TheNativeVoiceTakesTheSpeakerRowsAsItsMatrix) {
    PausableMain main;
    ScopedMainServices services{main};
    ScopedSoundEngine engine{SoundEngineKind::Manual};
    sSound sound(0, 0);
    sound.getUpdateThread().join();
    sound.getLoadThread().join();
    SpeakerFixture fixture(0, kLeftAndAhead);
    ASSERT_TRUE(fixture.built);
    SoundSeVoice& owner = sound.mSeVoice[1];
    fixture.placeVoice(owner);
    for (u32 c = 0; c < 2; ++c)
        for (u32 k = 0; k < 6; ++k)
            owner.mSpeakerWork.mMatrix[c][k] = 0.1f * static_cast<f32>(k + 1) + static_cast<f32>(c);
    owner.mSpeakerWork.mSend[0] = 0.25f;
    owner.mSpeakerWork.mSend[1] = 0.75f;
    auto* native = static_cast<sSound::NativeSystemXAudio2::Voice*>(
        sound.getVoicePool()->getVoice(sSound::NativeVoicePool::kKindSe, 1));
    ASSERT_NE(native, nullptr);
    native->attach(&owner);
    native->takeLevels(&owner);
    for (u32 k = 0; k < 6; ++k) {
        for (u32 c = 0; c < 2; ++c)
            EXPECT_FLOAT_EQ(native->getMatrix()[k * 2 + c], owner.mSpeakerWork.mMatrix[c][k]) << k << c;
    }
    native->reset();
}

// ---- curve sets

TableBytes curveSetFile(u32 frontPoints) {
    // Byte layout, which the damaged copies below rely on: version at 4, entry count at 8, curve
    // count at 12, the entry at 16, the curve's offset at 24 and the curve itself at 28. The curve
    // holds its point counts, the range 100, the start values of both halves, then their end
    // values.
    TableBytes f;
    f.u32v(rSoundCurveSet::kMagic).u32v(1).u32v(1).u32v(1);
    f.u16v(0).u16v(0).u16v(0xFFFF).u16v(0xFFFF); // entry 0: direct curve 0
    f.u32v(28);
    f.u32v(frontPoints).u32v(0).f32v(100.0f).f32v(1.0f).f32v(0.5f).f32v(0.0f).f32v(0.25f);
    if (frontPoints)
        f.f32v(0.5f).f32v(0.8f);
    return f;
}

TEST(SoundCurveSet, CurvesInterpolateTheirHalf) {
    rSoundCurveSet set;
    EXPECT_EQ(set.evaluateDirect(0, 50, 0), 1.0f); // nothing loaded
    ASSERT_TRUE(loadExactly(set, curveSetFile(0).bytes));
    // Angles up to 2047 read the front half, here from 1 to 0; from 2048 on the rear half applies,
    // from 0.5 to 0.25, giving 0.375 midway.
    EXPECT_FLOAT_EQ(set.evaluateDirect(0, 50, 2047), 0.5f);
    EXPECT_FLOAT_EQ(set.evaluateDirect(0, 50, 2048), 0.375f);
    EXPECT_FLOAT_EQ(set.evaluateDirect(0, 100, 0), 0.0f);
    EXPECT_FLOAT_EQ(set.evaluateDirect(0, 100, 3000), 0.25f);
    EXPECT_FLOAT_EQ(set.evaluateDirect(0, -50, 0), 1.5f); // extrapolates the first segment
    EXPECT_EQ(set.evaluateSend(0, 50, 0), 1.0f);          // no send curve
    EXPECT_EQ(set.evaluateDirect(1, 50, 0), 1.0f);        // no such entry

    ASSERT_TRUE(loadExactly(set, curveSetFile(1).bytes));
    // The added point puts 0.8 at half the range, so 25 lies midway between 1 and 0.8, and 75
    // midway between 0.8 and 0.
    EXPECT_FLOAT_EQ(set.evaluateDirect(0, 25, 0), 0.9f);
    EXPECT_FLOAT_EQ(set.evaluateDirect(0, 75, 0), 0.4f);
    EXPECT_FLOAT_EQ(set.evaluateDirect(0, 50, 2048), 0.375f); // the points lie in the other half
    EXPECT_EQ(savedBytes(set), curveSetFile(1).bytes);
}

TEST(SoundCurveSet, RefusesTablesThatLeaveTheFile) {
    rSoundCurveSet set;
    ASSERT_TRUE(loadExactly(set, curveSetFile(1).bytes));
    TableBytes offsetOut = curveSetFile(1), pointsOut = curveSetFile(1), entriesOut = curveSetFile(1),
               curvesOut = curveSetFile(1), version = curveSetFile(1);
    // The counts are chosen so that a size computed in 32 bits would wrap to 0 and seem to fit:
    // 0x20000000 entries of 8 bytes and 0x40000000 curve offsets of 4 bytes are both 2^32.
    offsetOut.put32At(24, 0x7FFFFFF0);
    pointsOut.put32At(28, 0x40000000);
    entriesOut.put32At(8, 0x20000000);
    curvesOut.put32At(12, 0x40000000);
    version.put32At(4, 2);
    for (const TableBytes* f : {&offsetOut, &pointsOut, &entriesOut, &curvesOut, &version})
        EXPECT_FALSE(loadExactly(set, f->bytes));
    EXPECT_FLOAT_EQ(set.evaluateDirect(0, 25, 0), 0.9f); // the earlier load stays
}

TableBytes directionalFile(u32 secondNumber) {
    TableBytes f;
    f.u32v(rSoundDirectionalSet::kMagic).u32v(1).u32v(2).u32v(1);
    // Both numbers point to the one curve at byte 32. Its element count is at 32, its end values
    // at 36 and 40, and at 44 the offset of its single element, which fills the file's last 8
    // bytes, 48 to 55.
    f.u32v(3).u32v(32).u32v(secondNumber).u32v(32);
    f.u32v(1).f32v(0.2f).f32v(0.8f).u32v(48);
    f.f32v(0.5f).f32v(0.9f);
    return f;
}

TEST(SoundDirectionalSet, EvaluatesAtTheEndsAndAtElements) {
    rSoundDirectionalSet set;
    ASSERT_TRUE(loadExactly(set, directionalFile(0x10005).bytes));
    EXPECT_FLOAT_EQ(set.evaluate(3, 0.0f), 0.2f);
    EXPECT_FLOAT_EQ(set.evaluate(3, 1.0f), 0.8f);
    EXPECT_FLOAT_EQ(set.evaluate(3, 0.5f), 0.9f);
    EXPECT_FLOAT_EQ(set.evaluate(3, 0.25f), 0.55f);
    EXPECT_FLOAT_EQ(set.evaluate(3, 0.75f), 0.85f);
    EXPECT_EQ(set.evaluate(9, 0.5f), 1.0f);
    // A number past the 16-bit index is left unindexed and still found.
    EXPECT_EQ(set.getNumberIndex().length(), 4u);
    EXPECT_FLOAT_EQ(set.evaluate(0x10005, 0.5f), 0.9f);
    EXPECT_EQ(savedBytes(set), directionalFile(0x10005).bytes);
}

TEST(SoundDirectionalSet, RefusesLinksThatLeaveTheFile) {
    rSoundDirectionalSet set;
    ASSERT_TRUE(loadExactly(set, directionalFile(4).bytes));
    TableBytes curveOut = directionalFile(4), elementsOut = directionalFile(4), countOut = directionalFile(4);
    curveOut.put32At(20, 0xFFFF0000);
    // 60 lies past the file's 56 bytes; the count below, times 8 bytes per element, would wrap to
    // 0 in 32 bits.
    elementsOut.put32At(44, 60);
    countOut.put32At(32, 0x20000000);
    for (const TableBytes* f : {&curveOut, &elementsOut, &countOut})
        EXPECT_FALSE(loadExactly(set, f->bytes));
    EXPECT_FLOAT_EQ(set.evaluate(4, 0.5f), 0.9f);
}

TEST(SoundSpeakerSetting, DirectionalGainsOfASpeaker) {
    rSoundRequest::DirectionalCurve curve{0, -6.0f, -96.0f, -1};
    EXPECT_FLOAT_EQ(evaluateDirectionalCurve(curve, nullptr, 1.0f), decibelToGain(-6.0f));
    EXPECT_EQ(evaluateDirectionalCurve(curve, nullptr, -1.0f), 0.0f);
    // The last argument runs from 1, facing the listener, to -1, facing away. Halfway is the
    // middle of the gains, about 0.25, not of the decibels, which would be -51 dB.
    EXPECT_NEAR(evaluateDirectionalCurve(curve, nullptr, 0.0f), decibelToGain(-6.0f) * 0.5f, 1e-6f);
}

TEST(SoundSpeakerSetting, ASpeakerAtTheListenerHasGainOne) {
    rSoundRequest::RequestInfo record{};
    record.next = -1;
    record.bank = -1;
    record.speakerSet = 0;
    const rSoundRequest::SpeakerSet sets[] = {{7, 2, 0}}; // an unknown mode counts as listener space
    const rSoundRequest::Speaker speakers[] = {{{0, 0, 0}, {0, 0, 0}, 0}, {{0, 0, -10}, {0, 0, 0}, 0}};
    const rSoundRequest::DirectionalCurve curves[] = {{0, -6.0f, -96.0f, -1}};
    rSoundRequest table;
    ASSERT_TRUE(table.build(&record, 1, nullptr, 0, sets, 1, speakers, 2, curves, 1, nullptr, 0));
    const rSoundRequest::SpeakerSet* set = table.getSpeakerSet(table.getRecord(0));
    ASSERT_NE(set, nullptr);
    const Matrix44 identity = identityMatrix();
    f32 out[4];
    evaluateSpeaker(out, &table.getSpeakerTables(), set, 0, identity, identity);
    // At distance 0 there is no direction to the listener, so the gain stays 1 although this
    // speaker has a curve.
    EXPECT_EQ(out[3], 1.0f);
    evaluateSpeaker(out, &table.getSpeakerTables(), set, 1, identity, identity);
    EXPECT_EQ(out[2], -10.0f);
    EXPECT_FLOAT_EQ(out[3], decibelToGain(-6.0f)); // facing +z, the listener behind it on +z
    // The set has two channels, so index 2 gets the neutral result: position 0 and gain 1.
    evaluateSpeaker(out, &table.getSpeakerTables(), set, 2, identity, identity);
    EXPECT_EQ(out[3], 1.0f); // no such channel
    EXPECT_EQ(out[0] + out[1] + out[2], 0.0f);
}

} // namespace
