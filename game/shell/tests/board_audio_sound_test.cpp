// The board's sound through the engine sound system's PCM stream, rendered on a manual output.

#include "engine/sound/system/sound_system.h"
#include "engine/sound/tests/sound_test_support.h"
#include "game/program/flow/play/game_options.h"
#include "game/shell/board_audio.h"
#include "game/shell/task_threads.h"
#include "game/shell/tests/board_globals_guard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace {

using namespace board;

// 4803 frames in all: ten quanta of 480 and 3 frames of an eleventh, so a full render also shows
// what follows the last input frame.
constexpr u32 kBoardFrames[] = {800, 801, 800, 801, 800, 801};
constexpr u32 kQuantum = 480;

class SoundBoardAudioTest : public testing::Test {
protected:
    SoundBoardAudioTest() {
        // The fixed seed gives the same noise in every run. It spans the whole 16-bit range, so
        // gains above 1 reach saturation.
        std::mt19937 random(1234);
        for (u32 frames : kBoardFrames) {
            std::vector<s16> block(2 * frames);
            for (s16& sample : block)
                sample = static_cast<s16>(static_cast<s32>(random() % 65536) - 32768);
            mBlocks.push_back(std::move(block));
        }
        // The members are built before this body runs, so mGuard has already noted the output that
        // was plugged in before this one.
        setBoardAudioOutput(mpOutput.get());
        clearTaskFlags();
    }
    ~SoundBoardAudioTest() override {
        // Unplugged while mpOutput still exists; the global pointer would otherwise outlive its
        // object until mGuard puts the earlier output back.
        setBoardAudioOutput(nullptr);
        clearTaskFlags();
    }

    void pumpFrame(u32 index) {
        // The size goes over in bytes: 800 stereo frames are 1600 samples, 3200 bytes.
        hostSubmitAudioFrame(mBlocks[index].data(), static_cast<u32>(mBlocks[index].size() * sizeof(s16)));
        pumpBoardAudio();
    }
    u32 totalFrames() const {
        u32 n = 0;
        for (u32 frames : kBoardFrames)
            n += frames;
        return n;
    }
    // Every frame pumped and the whole stream rendered: the input frames, then silence.
    std::vector<s16> renderAll() {
        // Rounded up: 4803 frames need 11 quanta, 5280 frames, of which the last 477 must be
        // silent.
        const u32 quanta = (totalFrames() + kQuantum - 1) / kQuantum;
        return mEngine.render(quanta);
    }
    // Input times `gain`, rounded and saturated as 16 bits.
    void expectScaled(const std::vector<s16>& out, f64 gain, int tolerance) {
        // 5280 frames of two samples, 10560. A failed ASSERT leaves this helper only; the calling
        // test goes on.
        ASSERT_EQ(out.size(), 2u * ((totalFrames() + kQuantum - 1) / kQuantum * kQuantum));
        size_t at = 0;
        for (const std::vector<s16>& block : mBlocks) {
            for (s16 sample : block) {
                // In the loudest case the gain is about 7.56, so samples beyond about 4331 either
                // way are held at the 16-bit limits.
                const f64 want = std::clamp(std::round(sample * gain), -32768.0, 32767.0);
                ASSERT_NEAR(out[at], want, tolerance) << "sample " << at << " gain " << gain;
                ++at;
            }
        }
        for (; at < out.size(); ++at)
            ASSERT_EQ(out[at], 0) << at;
    }

    // Declared first and so destroyed last, once the output, the sound and the engine are gone.
    const BoardGlobalsGuard mGuard;
    ScopedSoundEngine mEngine;
    sSound mSound{0, 0};
    std::unique_ptr<BoardAudioOutput> mpOutput = createSoundBoardAudioOutput(mSound);
    std::vector<std::vector<s16>> mBlocks;
};

TEST_F(SoundBoardAudioTest, BoardFramesPlayAtStreamTimesTotalTimesMusic) {
    const struct {
        f32 stream, total, music;
        int tolerance;
    } cases[] = {
        {1.0f, 1.0f, 1.0f, 0},                                                      // bit-exact
        {0.5f, 0.8f, 1.0f, 1}, {0.3f, 1.0f, 0.25f, 1}, {1.9f, 1.9953f, 1.9953f, 1}, // saturates
        {1.0f, 0.0f, 1.0f, 0},                                                      // silence
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stream);
        pumpFrame(0); // opens the stream with the hand-over's own gains, then plays
        EXPECT_EQ(mSound.mExternalEQNo, 0);
        // Set after block 0 is queued but before anything is rendered, so expectScaled wants these
        // gains from the very first sample.
        mSound.setBgmMasterVolume(c.music, false);
        mpOutput->setTotalMasterVolume(c.total);
        mpOutput->setStreamVolume(c.stream);
        for (u32 i = 1; i < std::size(kBoardFrames); ++i)
            pumpFrame(i);
        expectScaled(renderAll(), static_cast<f64>(c.stream) * c.total * c.music, c.tolerance);
        // Ends this case's stream and its flags, so that the next case's block 0 opens a new one.
        stopBoardAudio();
        clearBoardAudioFlags();
    }
}

TEST_F(SoundBoardAudioTest, TheHandOverSetsItsOwnGains) {
    gGameOptionVariables.masterVolume = 10; // total 0.1, stream 25 dB over it
    for (u32 i = 0; i < std::size(kBoardFrames); ++i)
        pumpFrame(i);
    EXPECT_FLOAT_EQ(mSound.getMasterVolumeGain(sSound::kTotal), 0.1f);
    // 25 dB is a factor of 10^1.25, about 17.78, so the stream's own volume is about 1.778.
    EXPECT_NEAR(mSound.mPcmStream.mVolume, 0.1 * std::pow(10.0, 1.25), 1e-5);
    // The master volume counts twice, in the total and in the stream: 0.1 * 1.778, so a sample of
    // 10000 comes out near 1778.
    expectScaled(renderAll(), 0.1 * 0.1 * std::pow(10.0, 1.25), 1);
    stopBoardAudio();
}

TEST_F(SoundBoardAudioTest, FramesHandedOverOnlyOnceTheStreamPlays) {
    std::vector<u32> handed;
    // The callback writes to `handed`, which is declared before the output and so outlives it.
    auto output = createSoundBoardAudioOutput(mSound, [&](u32 frames) { handed.push_back(frames); });
    setBoardAudioOutput(output.get());
    output->openPcmStream(16);
    output->setPcmStreamFormat(2);
    output->submitPcm(mBlocks[0].data(), 800 * 4);
    output->submitPcm(mBlocks[1].data(), 801 * 4);
    EXPECT_TRUE(handed.empty());
    output->playStream();
    output->submitPcm(mBlocks[2].data(), 800 * 4);
    // The two blocks that waited arrive as one hand-over, 800 + 801 frames, when the stream plays;
    // the later block arrives on its own.
    EXPECT_EQ(handed, (std::vector<u32>{1601, 800}));
    output->stopStream();
    // Another owner's stream: the first output's calls no longer act.
    mpOutput->submitPcm(mBlocks[0].data(), 800 * 4);
    EXPECT_TRUE(output->canQueuePcm(8));
    // Plugs the fixture's output back in before the local one is destroyed at the end of the test.
    setBoardAudioOutput(mpOutput.get());
}

} // namespace
