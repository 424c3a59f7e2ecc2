/*
 * Runs the pitch shifter over consecutive one-channel blocks and compares its pitch settings,
 * delay, splice interval and end of activity with worked values, then checks how the native and
 * the silent layer create units and hand them to voices. The shifter carries samples from one
 * process call to the next, so the blocks of a test form one stream and their order matters. Tests
 * that process audio set the pitch, and the periods where they are needed, before restart. The
 * layer tests build a whole sound system first, because the units belong to its native part.
 */
#include "engine/sound/effect/pitch_shifter.h"
#include "engine/sound/native/native_voice.h"
#include "engine/sound/tests/sound_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

using PitchShifter = sSound::NativeSystemXAudio2::PitchShifter;
using port::audio::BufferFlags;

// Successive block numbers give successive pieces of one sine, with the phase running on across
// the border, so a wrong delay shows up as wrong samples. Callers count from 1, so the first piece
// starts at phase 0.05 * kBlock.
std::vector<f32> pitchInput(u32 block) {
    std::vector<f32> samples(PitchShifter::kBlock);
    for (u32 i = 0; i < samples.size(); ++i)
        samples[i] = std::sin(0.05f * static_cast<f32>(block * PitchShifter::kBlock + i)) * 0.5f;
    return samples;
}

// Cents are rounded to the nearest 100, halves away from zero, and held within 1200 either way.
// The span is 480 * 2^(cents / 1200), rounded: 150 becomes 200 and gives 538.8, so 539, while 149
// becomes 100 and gives 508.5, so 509.
TEST(PitchShifter, PitchesAreWholeSemitonesWithinAnOctave) {
    auto shifter = std::make_unique<PitchShifter>();
    struct Case {
        s32 asked, cents;
        u32 span;
    };
    for (const Case& c :
         {Case{1250, 1200, 960}, Case{-1200, -1200, 240}, Case{150, 200, 539}, Case{-150, -200, 428},
          Case{149, 100, 509}, Case{-5000, -1200, 240}, Case{0, 0, 480}}) {
        shifter->setPitch(c.asked);
        EXPECT_EQ(shifter->getCents(), c.cents) << c.asked;
        EXPECT_EQ(shifter->getStretchLength(), c.span) << c.asked;
        // This check is fatal because the next one reads through the pointer.
        ASSERT_NE(shifter->getCurrentTable(), nullptr);
        EXPECT_EQ(shifter->getCurrentTable()->span, c.span);
    }
    // The span of 960 over 480 is exactly 2, so the float can be compared for equality.
    shifter->setPitch(1250);
    EXPECT_EQ(shifter->getRatio(), 2.0f);
}

// The total delay is 4 * 480 + 288 = 2208 samples. Blocks 1 to 4 cover only 1920 of them, so they
// are silent throughout, and block 5 is still silent up to sample 287.
TEST(PitchShifter, TheFirstFourBlocksAfterARestartAreSilentAndZeroCentsCopies) {
    auto shifter = std::make_unique<PitchShifter>();
    shifter->setPitch(0);
    shifter->restart();
    std::vector<std::vector<f32>> inputs;
    for (u32 block = 1; block <= 6; ++block) {
        inputs.push_back(pitchInput(block));
        std::vector<f32> buffer = inputs.back();
        BufferFlags flags = BufferFlags::Valid;
        shifter->process(buffer.data(), BufferFlags::Valid, PitchShifter::kBlock, 1, flags);
        EXPECT_TRUE(shifter->isActive());
        if (block < 5) {
            for (f32 v : buffer)
                ASSERT_EQ(v, 0.0f) << block;
            continue;
        }
        // Output i is the input 288 + 4 blocks earlier, read at speed 1.
        for (u32 i = 0; i < PitchShifter::kBlock; ++i) {
            // A negative value reaches into the block before. In block 5, sample 288 gives back 0
            // and source 1, the very first input sample, while sample 0 gives source 0, which is
            // before the stream and so expects zero. In block 6, sample 0 gives -288, hence source
            // 1 at index 192.
            const s32 back = static_cast<s32>(i) - 288;
            const u32 source = back >= 0 ? block - 4 : block - 5;
            const f32 expected =
                source == 0 ? 0.0f : inputs[source - 1][static_cast<u32>(back >= 0 ? back : back + 480)];
            ASSERT_NEAR(buffer[i], expected, 1e-6f) << block << " " << i;
        }
    }
    EXPECT_EQ(shifter->getSpliceInterval(), 0u); // no splice at 0 cents
}

TEST(PitchShifter, ShiftedOutputFollowsThePeriodsAndTheTailEnds) {
    auto shifter = std::make_unique<PitchShifter>();
    // Both entries hold the same period, so the expected splice interval does not depend on the
    // position between them.
    const PitchShifter::PeriodEntry periods[] = {{0, 400}, {100000, 400}};
    shifter->setPeriodTable(2, periods);
    shifter->setPitch(700);
    shifter->restart();
    f32 energy = 0.0f;
    // Energy is summed from block 5 on, since the earlier ones are the start-up delay.
    for (u32 block = 1; block <= 12; ++block) {
        std::vector<f32> buffer = pitchInput(block);
        BufferFlags flags = BufferFlags::Valid;
        shifter->process(buffer.data(), BufferFlags::Valid, PitchShifter::kBlock, 1, flags);
        for (f32 v : buffer) {
            ASSERT_TRUE(std::isfinite(v));
            if (block >= 5)
                energy += v * v;
        }
    }
    EXPECT_GT(energy, 1.0f);
    // f = 1.498: splices every period / (f - 1) samples.
    EXPECT_NEAR(static_cast<f32>(shifter->getSpliceInterval()), 400.0f / (719.0f / 480.0f - 1.0f), 1.0f);
    // Five silent blocks still run, the sixth clears and ends.
    for (u32 block = 0; block < 5; ++block) {
        std::vector<f32> buffer(PitchShifter::kBlock, 0.0f);
        BufferFlags flags = BufferFlags::Silent;
        shifter->process(buffer.data(), BufferFlags::Silent, PitchShifter::kBlock, 1, flags);
        EXPECT_TRUE(shifter->isActive());
    }
    // The buffer is filled with ones although it is flagged silent, so the zero expected below
    // proves that process overwrites it.
    std::vector<f32> buffer(PitchShifter::kBlock, 1.0f);
    BufferFlags flags = BufferFlags::Silent;
    shifter->process(buffer.data(), BufferFlags::Silent, PitchShifter::kBlock, 1, flags);
    EXPECT_FALSE(shifter->isActive());
    EXPECT_EQ(shifter->getBlockCount(), 0u);
    EXPECT_EQ(buffer[0], 0.0f);
}

TEST(PitchShifter, TheNativeSystemMakesFourUnitsAndRefusesSourcesWithoutPeriods) {
    ScopedSoundEngine engine;
    sSound sound(0, 0);
    sSound::NativeSystemXAudio2* native = sound.getNative();
    ASSERT_NE(native, nullptr);
    EXPECT_EQ(native->getPitchShifterUnit(0), nullptr);
    native->createPitchShifters(true);
    for (u32 i = 0; i < 4; ++i) {
        ASSERT_NE(native->getPitchShifterUnit(i), nullptr);
        EXPECT_EQ(native->getPitchShifterUnit(i)->effect().mNumber, i);
        EXPECT_NE(native->getPitchShifterSubmix(i), nullptr);
    }
    EXPECT_TRUE(native->mPitchShiftEnabled);
    // The same index and null pointer that pass this query are still refused by startPitchShifter.
    EXPECT_TRUE(native->isPitchShiftable(0, nullptr));
    EXPECT_FALSE(native->startPitchShifter(0, nullptr, 0));
}

// The silent layer's units: four of them, never active, shifting nothing; a stream voice may still
// be given one, and the base's destructor deletes them.
TEST(PitchShifter, TheSilentLayerMakesFourEmptyUnits) {
    ScopedSoundEngine engine(SoundEngineKind::None);
    sSound sound(0, 0);
    // Both threads are joined before the test changes mStreamVoice[0] from its own thread.
    sound.getUpdateThread().join();
    sound.getLoadThread().join();
    auto base = std::make_unique<sSound::NativeSystem>(sound);
    // The argument sets only the enabled flag here; the units are made even when it is false.
    base->createPitchShifters(false);
    for (u32 i = 0; i < sSound::NativeSystem::kPitchShifters; ++i) {
        ASSERT_NE(base->getPitchShifterUnit(i), nullptr);
        EXPECT_FALSE(base->getPitchShifterUnit(i)->isActive());
    }
    EXPECT_FALSE(base->mPitchShiftEnabled);
    EXPECT_FALSE(base->startPitchShifter(0, nullptr, 0));
    base->lockPitchShifter(0);
    base->unlockPitchShifter(0);

    struct RecordingVoice : SoundNativeVoice {
        s32 getPitchShifterIndex() override { return index; }
        void setPitchShifterIndex(s32 i) override { index = i; }
        s32 index = -1;
    } recorder;
    SoundStreamVoice& voice = sound.mStreamVoice[0];
    voice.mpNativeVoice = &recorder;
    voice.mStreamParam = 500;
    // The same call is made before and after enabling, so the recorded index shows that the flag
    // decides: it stays -1 at first, then becomes 0, the first unit.
    base->assignPitchShifter(voice);
    EXPECT_EQ(recorder.index, -1); // shifting disabled
    base->createPitchShifters(true);
    base->assignPitchShifter(voice);
    EXPECT_EQ(recorder.index, 0);
    // The recorder is a local destroyed before the sound object, so the voice must not keep a
    // pointer to it.
    voice.mpNativeVoice = nullptr;

    base->destroyPitchShifterVoices();
    EXPECT_EQ(base->getPitchShifterUnit(0), nullptr);
    base->createPitchShifters(true); // made again, deleted with the layer
    EXPECT_NE(base->getPitchShifterUnit(3), nullptr);
}

} // namespace
