#include "game/program/services/sound_requests.h"
#include "game/shell/board_audio.h"
#include "game/shell/pcm_chip.h"
#include "game/shell/sound_board.h"
#include "game/shell/sound_program.h"
#include "game/shell/tests/board_run_fixture.h"
#include "tests/support/temp_folder.h"
#include "tools/smplgen/tone_image.h"
#include "tools/sprggen/sound_program_image.h"

#include <cmath>
#include <cstring>

namespace {

std::vector<s16> readWavLeft(const std::string& text) {
    const std::vector<u8> bytes(text.begin(), text.end());
    std::vector<s16> left;
    EXPECT_GT(bytes.size(), 44u);
    for (size_t at = 44; at + 4 <= bytes.size(); at += 4)
        left.push_back(static_cast<s16>(bytes[at] | bytes[at + 1] << 8));
    return left;
}

// The board with its real sound: the generated sample and program images, the sound hardware
// under the driver, the game program booted.
class GeneratedSoundTest : public BoardRunTest {
protected:
    void SetUp() override {
        BoardRunTest::SetUp();
        mSamples = smplgen::buildToneImage();
        mProgram = sprggen::buildSoundProgramImage();
        board::setPcmSampleMemory(mSamples.data(), static_cast<u32>(mSamples.size()));
        board::loadSoundProgramImage(mProgram.data(), static_cast<u32>(mProgram.size()));
        board::setSoundBoardHooks(&board::boardSoundHooks());
    }
    // A test's own output goes before the harness is stopped.
    void TearDown() override { board::setBoardAudioOutput(nullptr); }

    // Queues a request from between frames, as a routine of the game program would.
    static void request(u32 code) {
        board::gCpu.D1 = code;
        board::gCpu.D2 = board::kCentredPan;
        board::gCpu.D3 = 0;
        board::enqueueSoundRequest();
    }

    static u8 cue() { return board::readSoundMemory(0xC010); }

    // Past the boot modes, with the attract task ended: its own music requests would replace the
    // test's.
    void bootWithoutTheAttractCycle() {
        harness().boot();
        harness().runFrames(12);
        killTaskInSlot(3);
        harness().runFrames(1);
    }

    std::vector<u8> mSamples, mProgram;
};

TEST_F(GeneratedSoundTest, MusicCueWalksFromZeroToItsLastCueOverAboutAMinute) {
    bootWithoutTheAttractCycle();
    request(sprggen::kMusicSound);
    u32 reachedAt = 0;
    u8 last = 0;
    for (u32 frame = 1; frame <= 80 * 60; ++frame) {
        harness().runFrames(1);
        const u8 now = cue();
        ASSERT_TRUE(now == last || now == last + 1) << "cue " << +last << " then " << +now << " at " << frame;
        last = now;
        if (now == sprggen::kLastCue && reachedAt == 0)
            reachedAt = frame;
    }
    EXPECT_EQ(last, 59); // the last bar's cue, and it stays there
    EXPECT_GT(reachedAt, 50u * 60);
    EXPECT_LT(reachedAt, 70u * 60);
}

TEST_F(GeneratedSoundTest, MusicRequestGivesTheFirstNoteAtItsPitchAndLevel) {
    const TempFolder folder("sprggen");
    std::unique_ptr<board::BoardAudioOutput> out = board::createWavBoardAudioOutput(folder.path("music.wav"));
    ASSERT_TRUE(out);
    board::setBoardAudioOutput(out.get());
    bootWithoutTheAttractCycle();
    request(sprggen::kMusicSound);
    harness().runFrames(60);
    board::stopBoardAudio();
    board::setBoardAudioOutput(nullptr);
    out.reset();

    const std::vector<s16> left = readWavLeft(folder.read("music.wav"));
    size_t start = 0;
    while (start < left.size() && left[start] == 0)
        ++start;
    ASSERT_LT(start, left.size()) << "the music is silent";
    // Measure 0.25 s to 0.6 s into the held A4: past its attack and decay (about 0.15 s), before
    // its gate ends (about 0.9 s).
    const size_t from = start + 12000, to = start + 28800;
    ASSERT_LT(to, left.size());
    size_t first = 0, lastCrossing = 0, crossings = 0;
    s32 peak = 0;
    for (size_t i = from + 1; i < to; ++i) {
        peak = std::max<s32>(peak, std::abs(left[i]));
        if (left[i - 1] < 0 && left[i] >= 0) {
            if (crossings++ == 0)
                first = i;
            lastCrossing = i;
        }
    }
    const f64 hz = (crossings - 1) * 48000.0 / static_cast<f64>(lastCrossing - first);
    // A4 on the sine tone, whose root note is A4: the pitch table's entry for one sample a step,
    // 8160, which the chip steps trunc(8160 × 8.032128) = 65542 / 65536 samples a sample. The
    // tone has 11 periods in 1200 samples: 440 Hz at one sample a sample.
    EXPECT_NEAR(hz, 440.0 * 65542 / 65536, 1.0);

    // The volume from the image's tables by hand, each product keeping the high 16 bits: music
    // volume 0xFFFE × master level 0xFFFF × music level 0xFFFF = 0xFFFC; × the music fade level
    // 0xFFFE = 0xFFFA; × the sustain level, level-table entry 96 (96 × 516 = 0xC180), = 0xC17B;
    // × the melody's track volume 0x3000 = 9287. The chip: the centre pan's level 181 makes
    // 9287 × 181 >> 8 = 6566, and the sine's peak sample 96 gives 96 × 6566 >> 6 = 9849.
    EXPECT_EQ(peak, 9849);
}

TEST_F(GeneratedSoundTest, EveryEffectOfTheImageSoundsAndEnds) {
    harness().boot();
    harness().runFrames(2);
    for (u16 sound : sprggen::kEffectSounds) {
        SCOPED_TRACE(sound);
        request(sound);
        bool played = false;
        for (u32 i = 0; i < 120; ++i) {
            harness().runFrames(1);
            for (u32 v = 0; v < board::kPcmVoiceCount; ++v)
                played |= board::pcmChipState().voices[v].key != 0;
        }
        EXPECT_TRUE(played);
        for (u32 k = 0; k < 16; ++k)
            EXPECT_EQ(board::soundRead8(static_cast<u16>(0xF200 + 80 * k)), 0) << "effect track " << k;
    }
}

} // namespace
