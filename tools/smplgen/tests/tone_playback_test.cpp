#include "game/program/flow/tasks/task_host_callbacks.h"
#include "game/shell/board_audio.h"
#include "game/shell/pcm_chip.h"
#include "game/shell/sound_board.h"
#include "game/shell/task_threads.h"
#include "game/shell/tests/board_globals_guard.h"
#include "tests/support/temp_folder.h"
#include "tools/smplgen/tone_image.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace board;

namespace {

struct Wav {
    u32 rate = 0;
    u16 channels = 0;
    u16 bits = 0;
    std::vector<s16> left, right;
};

u32 le32(const u8* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<u32>(p[3]) << 24;
}
u16 le16(const u8* p) {
    return static_cast<u16>(p[0] | p[1] << 8);
}

// Reads the plain 44-byte-header form the WAV output writes; fails the test on anything else.
Wav readWav(const std::string& text) {
    const std::vector<u8> bytes(text.begin(), text.end());
    Wav wav;
    EXPECT_GE(bytes.size(), 44u);
    if (bytes.size() < 44)
        return wav;
    EXPECT_EQ(std::memcmp(bytes.data(), "RIFF", 4), 0);
    EXPECT_EQ(le32(&bytes[4]), bytes.size() - 8);
    EXPECT_EQ(std::memcmp(&bytes[8], "WAVEfmt ", 8), 0);
    EXPECT_EQ(le16(&bytes[20]), 1); // integer PCM
    wav.channels = le16(&bytes[22]);
    wav.rate = le32(&bytes[24]);
    EXPECT_EQ(le32(&bytes[28]), wav.rate * 4);
    wav.bits = le16(&bytes[34]);
    EXPECT_EQ(std::memcmp(&bytes[36], "data", 4), 0);
    const u32 dataBytes = le32(&bytes[40]);
    EXPECT_EQ(dataBytes, bytes.size() - 44);
    for (size_t at = 44; at + 4 <= bytes.size(); at += 4) {
        wav.left.push_back(static_cast<s16>(le16(&bytes[at])));
        wav.right.push_back(static_cast<s16>(le16(&bytes[at + 2])));
    }
    return wav;
}

// Frequency from rising zero crossings: crossings between the first and the last, over the samples
// between them.
f64 measureHz(const std::vector<s16>& s, size_t from) {
    size_t first = 0, last = 0, count = 0;
    for (size_t i = from + 1; i < s.size(); ++i) {
        if (s[i - 1] < 0 && s[i] >= 0) {
            if (count == 0)
                first = i;
            last = i;
            ++count;
        }
    }
    return count < 2 ? 0.0 : (count - 1) * 48000.0 / static_cast<f64>(last - first);
}

f64 rms(const std::vector<s16>& s, size_t from, size_t to) {
    f64 sum = 0;
    for (size_t i = from; i < to; ++i)
        sum += static_cast<f64>(s[i]) * s[i];
    return std::sqrt(sum / static_cast<f64>(to - from));
}

// The sound hardware on the generated image, its frames going the host's way: the
// submit-audio-frame callback, then pumpBoardAudio into a WAV file.
class TonePlaybackTest : public ::testing::Test {
protected:
    void SetUp() override {
        mImage = smplgen::buildToneImage();
        setPcmSampleMemory(mImage.data(), static_cast<u32>(mImage.size()));
        gTaskHostCallbacks = {};
        gTaskHostCallbacks.submitAudioFrame = &hostSubmitAudioFrame;
    }

    void TearDown() override { clearTaskFlags(); }

    // A fresh WAV file and a freshly started sound board.
    void begin() {
        clearBoardAudioFlags();
        mOutput = createWavBoardAudioOutput(mDir.path("board.wav"));
        ASSERT_NE(mOutput, nullptr);
        setBoardAudioOutput(mOutput.get());
        soundBoardInit();
        soundBoardEnable();
        soundBoardStart();
    }

    Wav finish() {
        stopBoardAudio();
        soundBoardStop();
        soundBoardDisable();
        setBoardAudioOutput(nullptr);
        mOutput.reset(); // writes the header's sizes
        return readWav(mDir.read("board.wav"));
    }

    // The sound program's part: the voice's sample, pan, pitch and volume through the latch.
    static void writeRegister(u8 reg, u16 value) {
        pcmLatchLow(static_cast<u8>(value));
        pcmLatchHigh(static_cast<u8>(value >> 8));
        pcmRegisterStrobe(reg);
    }
    static void playTone(u32 voice, const smplgen::ToneLayout& tone, u16 pitch, u16 volume, u16 pan) {
        writeRegister(pcmVoiceRegister(voice, kPcmRegPitch), 0);
        writeRegister(pcmBankRegisterOf(voice), static_cast<u16>(0x8000 | tone.bank));
        writeRegister(pcmVoiceRegister(voice, kPcmRegAddress), tone.start);
        writeRegister(pcmVoiceRegister(voice, kPcmRegEnd), tone.end);
        writeRegister(pcmVoiceRegister(voice, kPcmRegLoop), static_cast<u16>(tone.end - tone.loopStart));
        writeRegister(pcmPanRegister(voice), pan);
        writeRegister(pcmVoiceRegister(voice, kPcmRegPitch), pitch);
        writeRegister(pcmVoiceRegister(voice, kPcmRegVolume), volume);
    }

    // As the game area runs it: frame forgotten, board sound frame, hand-over, pump.
    static void runFrames(u32 count) {
        for (u32 i = 0; i < count; ++i) {
            clearAudioFrame();
            soundBoardFrame();
            soundBoardOutput();
            pumpBoardAudio();
        }
    }

    // In this order: the guard takes the output away before the output and the image go.
    std::vector<u8> mImage;
    TempFolder mDir{"smplgen"};
    std::unique_ptr<BoardAudioOutput> mOutput;
    BoardGlobalsGuard mGuard;
};

TEST_F(TonePlaybackTest, LoopedTonesPlayAtTheirPitchAndLevel) {
    struct Case {
        u32 tone;
        u16 pitch;
        u16 pan;
        f64 hz;      // 440 Hz at one sample a step, scaled by the step
        f64 leftRms; // peak * (0x2000 * level >> 8) >> 6 as a sine's or a square's RMS
        f64 rightRms;
    };
    const f64 sinePeak = 96.0 * (0x2000 * 181 >> 8) / 64; // 8688
    const Case cases[] = {
        {smplgen::kSineTone, 0x1000, kPcmPanCentre, 440.0 * 32899 / 65536, sinePeak / std::sqrt(2.0),
         sinePeak / std::sqrt(2.0)},
        {smplgen::kSineTone, smplgen::kUnitStepPitchRegister, kPcmPanCentre, 440.0 * 65542 / 65536,
         sinePeak / std::sqrt(2.0), sinePeak / std::sqrt(2.0)},
        {smplgen::kSquareTone, 0x2000, kPcmPanLeft, 440.0 * 65799 / 65536, 64.0 * (0x2000 * 255 >> 8) / 64,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(smplgen::kTones[c.tone].name);
        begin();
        playTone(0, smplgen::kTones[c.tone], c.pitch, 0x2000, c.pan);
        runFrames(60);
        const Wav wav = finish();
        EXPECT_EQ(wav.rate, 48000u);
        EXPECT_EQ(wav.channels, 2u);
        EXPECT_EQ(wav.bits, 16u);
        ASSERT_GT(wav.left.size(), 47000u); // a second's worth, every frame kept
        EXPECT_NEAR(measureHz(wav.left, 0), c.hz, c.hz * 0.002);
        EXPECT_NEAR(rms(wav.left, 1000, wav.left.size()), c.leftRms, c.leftRms * 0.02 + 1);
        EXPECT_NEAR(rms(wav.right, 1000, wav.right.size()), c.rightRms, c.rightRms * 0.02 + 1);
    }
}

TEST_F(TonePlaybackTest, OneShotBlipEndsAndTheStreamGoesSilent) {
    const smplgen::ToneLayout& blip = smplgen::kTones[smplgen::kBlipTone];
    begin();
    playTone(3, blip, smplgen::kUnitStepPitchRegister, 0x2000, kPcmPanCentre);
    runFrames(10);
    EXPECT_EQ(pcmChipState().voices[3].key, 0);
    const Wav wav = finish();
    ASSERT_EQ(wav.left.size(), 800u + 802 + 3 * 801 + 800 + 4 * 801);
    const size_t length = blip.end - blip.start;
    EXPECT_GT(rms(wav.left, 0, 480), 1000.0); // loud at its start
    EXPECT_NEAR(measureHz(std::vector<s16>(wav.left.begin(), wav.left.begin() + 2400), 0), 880.0, 880 * 0.01);
    for (size_t i = length; i < wav.left.size(); ++i)
        ASSERT_EQ(wav.left[i], 0) << i;
}

TEST_F(TonePlaybackTest, SixteenVoicesMixIntoBothSides) {
    begin();
    for (u32 v = 0; v < kPcmVoiceCount; ++v)
        playTone(v, smplgen::kTones[v % 2 ? smplgen::kSquareTone : smplgen::kSineTone], 0x1000, 0x0400,
                 v < 8 ? kPcmPanLeft : kPcmPanRight);
    runFrames(20);
    for (u32 v = 0; v < kPcmVoiceCount; ++v)
        EXPECT_EQ(pcmChipState().voices[v].key, 1) << v;
    const Wav wav = finish();
    ASSERT_FALSE(wav.left.empty());
    // Eight voices a side, in phase: four sines and four squares at the same pitch.
    const f64 sine = 96.0 * (0x0400 * 255 >> 8) / 64, square = 64.0 * (0x0400 * 255 >> 8) / 64;
    EXPECT_NEAR(measureHz(wav.left, 0), 440.0 * 32899 / 65536, 1.0);
    EXPECT_GT(rms(wav.left, 1000, wav.left.size()), 4 * sine / std::sqrt(2.0));
    EXPECT_LT(rms(wav.left, 1000, wav.left.size()), 4 * (sine + square));
    EXPECT_EQ(wav.left, wav.right); // the same voices on each side
}

TEST(ToneImage, LayoutFitsTheImageAndTonesLoopWhole) {
    const std::vector<u8> image = smplgen::buildToneImage();
    ASSERT_EQ(image.size(), smplgen::kImageBytes);
    for (const smplgen::ToneLayout& tone : smplgen::kTones) {
        SCOPED_TRACE(tone.name);
        const u32 base = tone.bank * 0x10000u;
        EXPECT_LT(tone.start, tone.end);
        EXPECT_LE(tone.loopStart, tone.end);
        EXPECT_GE(tone.loopStart, tone.start);
        EXPECT_LE(base + tone.end, image.size());
        s32 peak = 0;
        for (u32 a = tone.start; a < tone.end; ++a)
            peak = std::max(peak, std::abs(static_cast<s32>(static_cast<s8>(image[base + a]))));
        EXPECT_LE(peak, tone.peak);
        EXPECT_GE(peak, tone.peak * 3 / 4);
    }
    // The sine's loop joins without a jump: from its last byte back to its first is one ordinary step.
    const smplgen::ToneLayout& sine = smplgen::kTones[smplgen::kSineTone];
    EXPECT_EQ(static_cast<s8>(image[sine.start]), 0);
    EXPECT_LE(std::abs(static_cast<s8>(image[sine.end - 1])), 6);
}

} // namespace
