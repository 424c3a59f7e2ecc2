#include "game/shell/board_audio.h"
#include "port/sys/log.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace board;

namespace {

class WavOutputTest : public ::testing::Test {
protected:
    void SetUp() override {
        port::setLogSink(&captureLog, &mLog);
        mDir = std::filesystem::temp_directory_path() / ("wav_output_test_" + std::to_string(::getpid()));
        std::filesystem::create_directories(mDir);
    }
    void TearDown() override {
        port::setLogSink(nullptr, nullptr);
        std::filesystem::remove_all(mDir);
    }

    std::vector<u8> fileBytes(const std::string& name) const {
        std::ifstream in(mDir / name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    static u32 le32(const std::vector<u8>& b, size_t at) {
        return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<u32>(b[at + 3]) << 24;
    }

    std::filesystem::path mDir;
    std::vector<std::string> mLog;

private:
    static void captureLog(port::LogLevel, const char* category, const char* text, void* user) {
        static_cast<std::vector<std::string>*>(user)->push_back(std::string(category) + ": " + text);
    }
};

TEST_F(WavOutputTest, HeaderCarriesTheFormatAndSizesOnEveryClose) {
    auto output = createWavBoardAudioOutput((mDir / "a.wav").string());
    ASSERT_NE(output, nullptr);
    const s16 frame[6] = {1, -1, 0x1234, -0x1234, 32767, -32768};
    output->submitPcm(frame, sizeof frame);
    output->submitPcm(frame, 6); // a stereo frame and a half: the half is not written
    output->closeStream();

    std::vector<u8> bytes = fileBytes("a.wav");
    ASSERT_EQ(bytes.size(), 44u + 16);
    EXPECT_EQ(std::memcmp(bytes.data(), "RIFF", 4), 0);
    EXPECT_EQ(le32(bytes, 4), 36u + 16);
    EXPECT_EQ(std::memcmp(&bytes[8], "WAVEfmt ", 8), 0);
    EXPECT_EQ(le32(bytes, 16), 16u);
    EXPECT_EQ(le32(bytes, 20), 0x00020001u); // integer PCM, two channels
    EXPECT_EQ(le32(bytes, 24), 48000u);
    EXPECT_EQ(le32(bytes, 28), 192000u);
    EXPECT_EQ(le32(bytes, 32), 0x00100004u); // 4 bytes a frame, 16 bits
    EXPECT_EQ(std::memcmp(&bytes[36], "data", 4), 0);
    EXPECT_EQ(le32(bytes, 40), 16u);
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
    EXPECT_EQ(createWavBoardAudioOutput((mDir / "missing" / "a.wav").string()), nullptr);
    ASSERT_EQ(mLog.size(), 1u);
    EXPECT_NE(mLog[0].find("cannot create the WAV file"), std::string::npos);
}

} // namespace
