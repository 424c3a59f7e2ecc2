#include "game/shell/tests/sound_board_fixture.h"

#include <algorithm>
#include <numeric>

using namespace board;

namespace {

std::vector<u32> frameSizes(const std::vector<std::vector<s16>>& frames) {
    std::vector<u32> sizes;
    for (const auto& frame : frames)
        sizes.push_back(static_cast<u32>(frame.size() / 2));
    return sizes;
}

TEST_F(SoundBoardTest, FrameSizesStartAt800Then802ThenFollowTheCarriedFraction) {
    startSound();
    for (int i = 0; i < 70; ++i)
        runSoundFrame();
    ASSERT_EQ(frames().size(), 70u);
    const std::vector<u32> sizes = frameSizes(frames());
    // The first hand-over has not happened when the second count is set: one sample more.
    const std::vector<u32> first(sizes.begin(), sizes.begin() + 16);
    EXPECT_EQ(first, (std::vector<u32>{800, 802, 801, 801, 801, 800, 801, 801, 801, 801, 800, 801, 801, 801,
                                       801, 800}));
    // 48000 / 59.94 a frame: 48048 samples in 60 frames once the start is behind.
    EXPECT_EQ(std::accumulate(sizes.begin() + 10, sizes.end(), 0u), 48048u);
    for (const auto& frame : frames()) // no device plays yet: silence, still handed over whole
        EXPECT_TRUE(std::all_of(frame.begin(), frame.end(), [](s16 s) { return s == 0; }));
}

TEST_F(SoundBoardTest, SoundModesDecideDevicesRateAndWhetherFramesCome) {
    struct Case {
        const SoundConfiguration* configuration;
        u32 firstDevice;
        u32 rate;
        bool started;
        size_t framesHanded;
    };
    const Case cases[] = {
        {&kBoardSoundConfiguration, kSoundDevicePcmChip, 48000, true, 3},
        {&kRateOnlyConfiguration, kSoundDeviceNone, 48000, true, 3},
        {&kSilentConfiguration, kSoundDeviceNone, 0, false, 0},
    };
    size_t handedBefore = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.configuration->soundMode);
        startSound(*c.configuration);
        EXPECT_EQ(soundDeviceTable().devices[0].type, c.firstDevice);
        EXPECT_EQ(soundDeviceTable().devices[1].type, kSoundDeviceNone);
        EXPECT_EQ(soundOutputRate(), c.rate);
        EXPECT_EQ(soundBoardStarted(), c.started);
        for (int i = 0; i < 3; ++i)
            runSoundFrame();
        EXPECT_EQ(frames().size() - handedBefore, c.framesHanded);
        handedBefore = frames().size();
        soundBoardStop();
        soundBoardDisable();
    }
}

TEST_F(SoundBoardTest, FrameOutputAndStopDoNothingUnlessStarted) {
    soundBoardInit();
    runSoundFrame(); // not enabled
    soundBoardEnable();
    runSoundFrame(); // enabled, not started
    EXPECT_TRUE(frames().empty());
    soundBoardStart();
    runSoundFrame();
    EXPECT_EQ(frames().size(), 1u);
    soundBoardStop();
    EXPECT_FALSE(soundBoardStarted());
    EXPECT_EQ(mixerChannelCount(), 0); // the channels are released with the devices
    runSoundFrame();
    EXPECT_EQ(frames().size(), 1u);
    soundBoardStart(); // a stopped board starts again from a fresh mixer
    EXPECT_EQ(mixerChannelCount(), 2);
    runSoundFrame();
    ASSERT_EQ(frames().size(), 2u);
    EXPECT_EQ(frames()[1].size(), 2u * 800);
}

TEST_F(SoundBoardTest, PcmStreamTakesChannelsZeroAndOneAndStaysOneSampleAhead) {
    startSound();
    ASSERT_EQ(mixerChannelCount(), 2);
    EXPECT_EQ(mixerChannel(0).pan, kMixLeftOnly);
    EXPECT_EQ(mixerChannel(1).pan, kMixRightOnly);
    EXPECT_EQ(mixerChannel(0).level, 100);
    runSoundFrame();
    for (s32 c : {0, 1}) {
        EXPECT_EQ(mixerChannel(c).mixed, 1) << c;
        EXPECT_EQ(mixerChannel(c).streamFlag, 1) << c;
        EXPECT_EQ(mixerChannel(c).sourceRate, 48000u) << c;
    }
}

// Two channels into the same accumulator cells; the sum is clamped to 16 bits on the way out.
TEST_F(SoundBoardTest, MixedSumsClampToSixteenBits) {
    struct Case {
        s16 a, b;
        s16 expected;
    };
    const Case cases[] = {
        {30000, 30000, 32767}, {-20000, -20000, -32768}, {-30000, 10000, -20000},
        {1000, -1000, 0},      {32767, 0, 32767},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << " + " << c.b);
        startSound(kRateOnlyConfiguration);
        const u32 levels[2] = {mixerLevelWord(100, kMixLeftOnly), mixerLevelWord(100, kMixBoth)};
        ASSERT_EQ(allocateMixerChannels(2, levels), 0);
        const std::vector<s16> a(800, c.a), b(800, c.b);
        mixStreamChannel(0, a.data(), 1600, 48000);
        mixStreamChannel(1, b.data(), 1600, 48000);
        const size_t before = frames().size();
        runSoundFrame();
        ASSERT_EQ(frames().size(), before + 1);
        const std::vector<s16>& frame = frames().back();
        EXPECT_EQ(frame[0], c.expected);
        EXPECT_EQ(frame[1], c.b); // only the pan-0 channel reached the right side
        EXPECT_EQ(frame[2 * 799], c.expected);
        soundBoardStop();
        soundBoardDisable();
    }
}

// Varied samples of both signs at several gains, over frames that run past the end of the ring:
// each cell is the sum of every channel's sample times its gain, shifted down by 8 (rounding towards
// minus infinity), clamped to 16 bits; left-only and right-only channels reach their side alone.
TEST_F(SoundBoardTest, FramesMixEverySampleWithItsGainAcrossTheRing) {
    struct Channel {
        u32 word;
        s32 gain;
    };
    const Channel channels[] = {
        {mixerLevelWord(200, kMixBoth), 48}, // 200 * 25 / 255
        {mixerLevelWord(100, kMixLeftOnly, 2), 1024},
        {mixerLevelWord(37, kMixRightOnly), 94}, // 37 * 256 / 100
        {mixerLevelWord(100, kMixBoth), 256},
    };
    startSound(kRateOnlyConfiguration);
    u32 words[4];
    for (u32 c = 0; c < 4; ++c)
        words[c] = channels[c].word;
    ASSERT_EQ(allocateMixerChannels(4, words), 0);
    constexpr u32 kSamples = 797; // not a whole number of eight
    u32 seed = 12345;
    const auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return static_cast<s16>(seed >> 16);
    };
    for (u32 frame = 0; frame < 12; ++frame) { // the 8192-sample ring ends in frame 10
        SCOPED_TRACE(frame);
        std::vector<s16> in[4];
        for (auto& samples : in)
            for (u32 k = 0; k < kSamples; ++k)
                samples.push_back(next());
        in[1][kSamples - 1] = frame % 2 ? 32767 : -32768; // the last few, past the eights, clamp too
        for (u32 c = 0; c < 4; ++c)
            mixStreamChannel(static_cast<s32>(c), in[c].data(), 2 * kSamples, 48000);
        runSoundFrame();
        const std::vector<s16>& out = frames().back();
        ASSERT_GE(out.size(), 2u * kSamples);
        for (u32 k = 0; k < kSamples; ++k) {
            s32 left = 0, right = 0;
            for (u32 c = 0; c < 4; ++c) {
                const s32 v = (in[c][k] * channels[c].gain) >> 8;
                const u32 pan = mixerChannel(static_cast<s32>(c)).pan;
                left += pan == kMixLeftOnly || pan == kMixBoth ? v : 0;
                right += pan == kMixRightOnly || pan == kMixBoth ? v : 0;
            }
            ASSERT_EQ(out[2 * k], std::clamp(left, -32768, 32767)) << k;
            ASSERT_EQ(out[2 * k + 1], std::clamp(right, -32768, 32767)) << k;
        }
        for (u32 k = kSamples; k < out.size() / 2; ++k) // nothing mixed there
            ASSERT_EQ(out[2 * k], 0) << k;
    }
}

TEST_F(SoundBoardTest, LevelWordsGiveLevelPanAndGainShift) {
    struct Case {
        u32 word;
        s32 level;
        s16 left, right; // a sample of 4000 mixed once
    };
    const Case cases[] = {
        {mixerLevelWord(100, kMixBoth), 100, 4000, 4000},
        {mixerLevelWord(50, kMixLeftOnly), 50, 2000, 0},
        {mixerLevelWord(200, kMixRightOnly), 19, 0, 750},      // 200 * 25 / 255; gain 48
        {mixerLevelWord(255, kMixBoth), 25, 1000, 1000},       // gain 64
        {mixerLevelWord(100, kMixBoth, 2), 100, 16000, 16000}, // gain 1024
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.word);
        startSound(kRateOnlyConfiguration);
        ASSERT_EQ(allocateMixerChannels(1, &c.word), 0);
        EXPECT_EQ(mixerChannel(0).level, c.level);
        EXPECT_EQ(mixerChannel(0).defaultLevel, c.level);
        EXPECT_EQ(mixerChannel(0).leftVolume, 100);
        const s16 sample = 4000;
        mixStreamChannel(0, &sample, 2, 48000);
        runSoundFrame();
        ASSERT_FALSE(frames().empty());
        EXPECT_EQ(frames().back()[0], c.left);
        EXPECT_EQ(frames().back()[1], c.right);
        soundBoardStop();
        soundBoardDisable();
    }
}

TEST_F(SoundBoardTest, SeventeenthMixerChannelEndsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    startSound(); // the chip holds two
    const u32 levels[15] = {};
    EXPECT_EQ(allocateMixerChannels(14, levels), 2);
    EXPECT_EQ(mixerChannelCount(), 16);
    EXPECT_EXIT(
        {
            port::setLogSink(nullptr, nullptr); // the message goes to standard error
            allocateMixerChannels(1, levels);
        },
        testing::ExitedWithCode(1), "mixer channels");
}

// A stream that counts its samples: the frames handed over carry the count without a gap or a
// repeat, so the stream's one-sample lead lines up with the accumulator ring from frame to frame.
TEST_F(SoundBoardTest, StreamSamplesRunOnAcrossFramesAndTheRing) {
    static s32 next = 0;
    next = 0;
    const auto ramp = [](s32 parameter, s16* const* outputs, s32 samples) {
        for (s32 i = 0; i < samples; ++i) {
            outputs[0][i] = static_cast<s16>(next % 20000);
            outputs[1][i] = static_cast<s16>(parameter - next % 20000);
            ++next;
        }
    };
    startSound(kRateOnlyConfiguration);
    const u32 levels[2] = {mixerLevelWord(100, kMixLeftOnly), mixerLevelWord(100, kMixRightOnly)};
    ASSERT_EQ(createStream(2, nullptr, levels, 48000, -5, ramp), 0);
    for (int i = 0; i < 25; ++i) // past the 8192-sample ring twice
        runSoundFrame();
    s32 expected = 0;
    for (const auto& frame : frames()) {
        for (size_t i = 0; i < frame.size(); i += 2, ++expected) {
            ASSERT_EQ(frame[i], expected % 20000) << expected;
            ASSERT_EQ(frame[i + 1], -5 - expected % 20000) << expected;
        }
    }
    EXPECT_GT(expected, 2 * 8192);
    EXPECT_EQ(next, expected + 1); // rendered one ahead
}

TEST_F(SoundBoardTest, FramesLeftUntakenAreDroppedAtTheBufferEnd) {
    startSound();
    constexpr u32 kBufferBytes = 0x1FFFC; // what the frame buffer holds
    const u32 capacityFrames = kBufferBytes / (801 * 4);
    for (u32 i = 0; i < capacityFrames + 5; ++i)
        soundBoardFrame(); // no hand-over in between
    EXPECT_LE(frameBufferBytes(), kBufferBytes);
    EXPECT_GT(frameBufferBytes(), kBufferBytes - 4 * 802);
    EXPECT_EQ(log().count("frame buffer full"), 1u);
    const u32 held = frameBufferBytes();
    soundBoardOutput();
    ASSERT_EQ(frames().size(), 1u);
    EXPECT_EQ(frames()[0].size() * 2, held); // handed whole
    EXPECT_EQ(frameBufferBytes(), 0u);
}

} // namespace
