/*
 * Feeds a few hand-picked samples to the WAV output, then reads the file back from a temporary
 * folder and compares header fields and sample bytes with worked-out values. A second case covers
 * a file that cannot be created.
 */
#include "game/shell/board_audio.h"
#include "game/shell/tests/board_globals_guard.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace board;

namespace {

class WavOutputTest : public ::testing::Test {
protected:
    std::vector<u8> fileBytes(const std::string& name) const {
        const std::string text = mDir.read(name);
        return {text.begin(), text.end()};
    }
    // The top byte is widened before its shift, since 0x80 or more shifted by 24 would not fit an
    // int. Callers check the size first; nothing here bounds `at`.
    static u32 le32(const std::vector<u8>& b, size_t at) {
        return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<u32>(b[at + 3]) << 24;
    }

    TempFolder mDir{"wav_output"};
    LogCapture mLog;
};

TEST_F(WavOutputTest, HeaderCarriesTheFormatAndSizesOnEveryClose) {
    auto output = createWavBoardAudioOutput(mDir.path("a.wav"));
    ASSERT_NE(output, nullptr);
    const s16 frame[6] = {1, -1, 0x1234, -0x1234, 32767, -32768};
    output->submitPcm(frame, sizeof frame);
    output->submitPcm(frame, 6); // a stereo frame and a half: the half is not written
    output->closeStream();

    std::vector<u8> bytes = fileBytes("a.wav");
    // 44 header bytes, 12 from the first call and 4 of the second call's 6.
    ASSERT_EQ(bytes.size(), 44u + 16);
    EXPECT_EQ(std::memcmp(bytes.data(), "RIFF", 4), 0);
    EXPECT_EQ(le32(bytes, 4), 36u + 16);
    EXPECT_EQ(std::memcmp(&bytes[8], "WAVEfmt ", 8), 0);
    EXPECT_EQ(le32(bytes, 16), 16u);
    // Two 16-bit fields read as one: format 1 in the low half, channel count 2 in the high.
    EXPECT_EQ(le32(bytes, 20), 0x00020001u); // integer PCM, two channels
    EXPECT_EQ(le32(bytes, 24), 48000u);
    EXPECT_EQ(le32(bytes, 28), 192000u);
    EXPECT_EQ(le32(bytes, 32), 0x00100004u); // 4 bytes a frame, 16 bits
    EXPECT_EQ(std::memcmp(&bytes[36], "data", 4), 0);
    EXPECT_EQ(le32(bytes, 40), 16u);
    // Low byte first: -0x1234 is 0xEDCC, stored as CC ED.
    const u8 expected[16] = {1,    0,    0xFF, 0xFF, 0x34, 0x12, 0xCC, 0xED,
                             0xFF, 0x7F, 0x00, 0x80, 1,    0,    0xFF, 0xFF};
    EXPECT_EQ(std::memcmp(&bytes[44], expected, 16), 0);

    output->submitPcm(frame, 4); // written on after a close; the destructor settles the sizes
    output.reset();
    bytes = fileBytes("a.wav");
    ASSERT_EQ(bytes.size(), 44u + 20);
    EXPECT_EQ(le32(bytes, 40), 20u);
}

TEST_F(WavOutputTest, FileThatCannotBeCreatedGivesNoOutputAndOneLogLine) {
    // Nothing creates the `missing` folder, so opening the file fails.
    EXPECT_EQ(createWavBoardAudioOutput(mDir.path("missing/a.wav")), nullptr);
    const std::vector<std::string> lines = mLog.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("cannot create the WAV file"), std::string::npos);
}

} // namespace
