/*
 * Checks the operator test mode's input, music, effect and wave-reading back ends without real
 * hardware. A fake switch board and scripted keys drive the input side, while a recording device
 * notes what the sound side asks for, so the tests compare plain lists of events, words and
 * passes. The MusicFolder fixture gives each of its tests a temporary folder and builds wave files
 * byte by byte, which lets a test damage one exact field.
 */
#include "operator/testmode_backends.h"
#include "operator/tests/fake_switch_board.h"
#include "operator/tests/testmode_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace hx;

TEST(TestModeInputBackEnd, SwitchWordsAndTestSwitchesGiveTheToolkitKeys) {
    // One switch may give several key bits: 0x0800 in word 0 gives 0x84, which is 0x80 and 0x04
    // together. The last two cases set both a word and the test switch, yet expect nothing,
    // because the poll answer is not 1.
    struct Case {
        u32 word;
        s32 wordIndex;
        bool testSwitch;
        s32 poll;
        u32 keys;
    } cases[] = {
        {0x0800, 0, false, 1, 0x84}, {0x0400, 1, false, 1, 0x48}, {0x0200, 2, false, 1, 0x50},
        {0x8000, 3, false, 1, 0x20}, {0x4000, 0, false, 1, 0x02}, {0x2000, 0, false, 1, 0x01},
        {0x1000, 0, false, 1, 0x02}, {0x0000, 0, true, 1, 0x150}, {0x0800, 0, true, 0, 0},
        {0x0800, 0, true, -1, 0}, // the board not ready: no keys
    };
    for (const Case& c : cases) {
        // A new board and input for each case, so no switch or key state carries over.
        FakeSwitchBoard board;
        board.words[c.wordIndex] = c.word;
        board.testSwitch[1] = c.testSwitch;
        board.pollAnswer = c.poll;
        HXTestModeInput_QelIO input(&board);
        EXPECT_EQ(input.read(), c.keys) << std::hex << c.word << " poll " << c.poll;
    }
    // A missing board must read as no keys down.
    HXTestModeInput_QelIO noBoard(nullptr);
    EXPECT_EQ(noBoard.read(), 0u);
}

// The passes (from 1) at which a key appears in the pressed and repeated bits.
struct KeyPasses {
    std::vector<int> pressed;
    std::vector<int> repeated;
};

// Feeds one entry of keysByPass to each pass and notes where `bit` shows up. Entry i is pass i +
// 1, so index 4 is reported as pass 5.
KeyPasses runKeys(const std::vector<u32>& keysByPass, u32 bit) {
    ScriptedInput input;
    KeyPasses out;
    for (size_t i = 0; i < keysByPass.size(); ++i) {
        input.keys = keysByPass[i];
        input.update(static_cast<s32>(i & 1));
        if (input.pressed() & bit)
            out.pressed.push_back(static_cast<int>(i + 1));
        if (input.repeated() & bit)
            out.repeated.push_back(static_cast<int>(i + 1));
    }
    return out;
}

TEST(TestModeInputBackEnd, AHeldKeyRepeatsAfter24PassesThenEvery4) {
    // The four empty passes matter, since a key already down at the first read would be ignored.
    // Pressed at 5, the key repeats at 5 + 24 = 29 and then at 33 and 37; the next would be 41,
    // past the 40 passes run.
    std::vector<u32> keys(40, kKeyDecrease);
    for (int i = 0; i < 4; ++i)
        keys[static_cast<size_t>(i)] = 0; // pressed at pass 5
    const KeyPasses passes = runKeys(keys, kKeyDecrease);
    EXPECT_EQ(passes.pressed, (std::vector<int>{5}));
    EXPECT_EQ(passes.repeated, (std::vector<int>{5, 29, 33, 37}));
}

TEST(TestModeInputBackEnd, AKeyHeldFromTheFirstReadCountsOnlyOnceReleasedAndPressedAgain) {
    // Held from pass 1, the key would have repeated well before pass 51 if it counted at all. The
    // new press at 52 would first repeat at 76, beyond the 60 passes, so both lists hold just 52.
    std::vector<u32> keys(60, kKeyTestSwitch | kKeyDecide);
    keys[50] = 0; // released at pass 51, pressed again at 52
    const KeyPasses passes = runKeys(keys, kKeyDecide);
    EXPECT_EQ(passes.pressed, (std::vector<int>{52}));
    EXPECT_EQ(passes.repeated, (std::vector<int>{52}));
    // Another key pressed while the first is still ignored is taken at once.
    std::vector<u32> both(4, kKeyDecide);
    both[2] = both[3] = kKeyDecide | kKeyDown;
    EXPECT_EQ(runKeys(both, kKeyDown).pressed, (std::vector<int>{3}));
    EXPECT_TRUE(runKeys(both, kKeyDecide).repeated.empty());
}

TEST(TestModeSound, VolumeWordsAreClampedAndScaledToNinetyPercent) {
    struct Case {
        f32 volume;
        u32 word;
    } cases[] = {
        {1.0f, 0xE646E646u}, {0.5f, 29430u << 16 | 29430u}, {0.0f, 0u}, {1.5f, 0xE646E646u}, {-0.5f, 0u}};
    // The expected words come from whole-number steps, dividing before multiplying: 65535 / 100 =
    // 655, times 90 is 58950, or 0xE646. Half volume goes 32767 / 100 = 327, times 90 is 29430. An
    // exact ninety percent of 65535 would be 58981, so the order of the steps shows.
    for (const Case& c : cases)
        EXPECT_EQ(volumeWordFor(c.volume, c.volume), c.word) << c.volume;
    EXPECT_EQ(volumeWordFor(1.0f, 0.0f), 0xE6460000u); // right in the high half
}

class MusicFolder : public ::testing::Test {
protected:
    void SetUp() override {
        // The test's name is part of the path, so tests of this fixture do not find each other's
        // tracks.
        mFolder = std::filesystem::temp_directory_path() /
                  ("testmode_music_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                   "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(mFolder);
    }
    void TearDown() override { std::filesystem::remove_all(mFolder); }

    void writeFile(const std::string& name, const std::string& bytes) {
        // The temporary stream closes at the end of the statement, so the bytes are in the file
        // before anything opens it.
        std::ofstream(mFolder / name, std::ios::binary)
            .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    // Builds a 44-byte header followed by `dataBytes` bytes of 0x01. It does not check its
    // arguments, so tests can ask for formats that the reader must refuse.
    static std::string wave(u16 channels, u16 bits, u32 dataBytes) {
        auto le = [](std::string& s, u32 v, int n) {
            for (int i = 0; i < n; ++i)
                s.push_back(static_cast<char>(v >> (8 * i)));
        };
        std::string s = "RIFF";
        // The RIFF size leaves out its own 8-byte header: 44 - 8 = 36, plus the data.
        le(s, 36 + dataBytes, 4);
        s += "WAVEfmt ";
        le(s, 16, 4);
        le(s, 1, 2);
        le(s, channels, 2);
        le(s, 48000, 4);
        le(s, 48000u * channels * bits / 8, 4);
        le(s, channels * bits / 8u, 2);
        le(s, bits, 2);
        s += "data";
        le(s, dataBytes, 4);
        s += std::string(dataBytes, '\x01');
        return s;
    }

    std::filesystem::path mFolder;
};

TEST_F(MusicFolder, TracksPlayLoopedAMissingFileBeepsAndOtherTracksPlayNothing) {
    writeFile("testBGM00.wav", wave(2, 16, 400));
    RecordingSoundDevice device;
    HXTestModeBGM_Sound bgm(device, mFolder.string());
    BGMRequest play;
    play.command = BGMRequest::kPlay;
    play.rightVolume = play.leftVolume = 0.5f;

    play.track = 0;
    bgm.process(play);
    ASSERT_EQ(device.events.size(), 1u);
    EXPECT_EQ(device.events[0].kind, RecordingSoundDevice::Event::kPlay);
    EXPECT_EQ(device.events[0].name, "testBGM00.wav");
    EXPECT_EQ(device.volumeWord(), 29430u << 16 | 29430u);

    play.track = 3; // no such file
    // Capture starts after the good track has played, so the single line expected belongs to the
    // missing file.
    testmode_test::LogCapture log;
    bgm.process(play);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_NE(log.lines[0].find("testBGM03.wav"), std::string::npos);
    ASSERT_EQ(device.events.size(), 2u);
    EXPECT_EQ(device.events[1].kind, RecordingSoundDevice::Event::kBeep);
    EXPECT_EQ(device.events[1].beepKind, 0);

    for (s32 track : {10, -1}) {
        play.track = track;
        bgm.process(play);
    }
    // Tracks 10 and -1 added no event, not even the beep a missing file gives.
    EXPECT_EQ(device.events.size(), 2u);

    BGMRequest stop;
    stop.command = BGMRequest::kStop;
    bgm.process(stop);
    EXPECT_EQ(device.events.back().kind, RecordingSoundDevice::Event::kStop);
}

TEST_F(MusicFolder, DamagedMusicFilesAreNamedOnceEachAtTheStart) {
    const std::string whole = wave(2, 16, 4000);
    writeFile("testBGM00.wav", whole);
    // The file is 44 + 4000 = 4044 bytes, so half is 2022, while the data chunk still claims 4000.
    writeFile("testBGM01.wav", whole.substr(0, whole.size() / 2));
    writeFile("testBGM02.wav", "");
    // Long enough to pass the size check, so it is the missing RIFF tag that fails it.
    writeFile("testBGM04.wav", std::string(200, '\x5A'));
    std::string oddRiff = whole;
    oddRiff[16] = '\x08'; // a format chunk of 8 bytes
    writeFile("testBGM05.wav", oddRiff);
    RecordingSoundDevice device;
    HXTestModeBGM_Sound bgm(device, mFolder.string());
    testmode_test::LogCapture log;
    bgm.checkMusicFiles();
    const struct {
        const char* file;
        const char* fault;
    } named[] = {
        {"testBGM01.wav", "its \"data\" chunk of 4000 bytes runs past the end of the file (2022 bytes)"},
        {"testBGM02.wav", "not a RIFF WAVE file"},
        {"testBGM04.wav", "not a RIFF WAVE file"},
        {"testBGM05.wav", "format chunk too short"},
    };
    // Four lines exactly: the sound track 00 is not named, and neither are tracks that have no
    // file, such as 03.
    ASSERT_EQ(log.lines.size(), std::size(named));
    for (size_t i = 0; i < std::size(named); ++i) {
        EXPECT_NE(log.lines[i].find((mFolder / named[i].file).string() + ": " + named[i].fault),
                  std::string::npos)
            << log.lines[i];
    }
    EXPECT_TRUE(device.events.empty()); // nothing plays or beeps
}

TEST_F(MusicFolder, WithoutADeviceTheVolumeStaysAndThePlayStillStarts) {
    writeFile("testBGM01.wav", wave(1, 16, 200));
    RecordingSoundDevice device;
    device.deviceThere = false;
    HXTestModeBGM_Sound bgm(device, mFolder.string());
    BGMRequest play;
    // The command is left at its default, which is expected to play.
    play.track = 1;
    play.rightVolume = play.leftVolume = 0.0f;
    bgm.process(play);
    // The request asked for volume 0, but a device that refuses the word keeps its old one.
    EXPECT_EQ(device.volumeWord(), 0xFFFFFFFFu);
    ASSERT_EQ(device.events.size(), 1u);
    EXPECT_EQ(device.events[0].kind, RecordingSoundDevice::Event::kPlay);
}

TEST(TestModeSound, EffectsSoundTheFiveBeepsOnly) {
    RecordingSoundDevice device;
    HXTestModeSE_Sound se(device);
    BGMRequest request;
    // Kinds 5 and -1 must be dropped by the effects back end itself, since generatedBeep would
    // turn them into kind 0.
    for (s32 kind : {0, 4, 5, -1}) {
        request.track = kind;
        se.process(request);
    }
    // Kind 2 is valid, so only the command can be what keeps this request silent.
    request.command = 1;
    request.track = 2;
    se.process(request);
    ASSERT_EQ(device.events.size(), 2u);
    EXPECT_EQ(device.events[0].beepKind, 0);
    EXPECT_EQ(device.events[1].beepKind, 4);
    for (s32 kind = 0; kind < 5; ++kind) {
        const WaveData beep = generatedBeep(kind);
        EXPECT_EQ(beep.channels, 2);
        EXPECT_EQ(beep.sampleRate, 48000u);
        EXPECT_FALSE(beep.samples.empty());
    }
    EXPECT_NE(generatedBeep(1).samples, generatedBeep(2).samples);
}

TEST_F(MusicFolder, TheWaveReaderTakesOnly16BitPcmThatIsReallyThere) {
    struct Case {
        const char* what;
        std::string bytes;
        bool ok;
    } cases[] = {
        {"stereo", wave(2, 16, 8), true},
        {"mono", wave(1, 16, 8), true},
        {"8-bit", wave(2, 8, 8), false},
        {"six channels", wave(6, 16, 24), false},
        {"not RIFF", "RIFX" + wave(2, 16, 8).substr(4), false},
        {"data past the end", wave(2, 16, 8).substr(0, 46), false},
        {"empty", "", false},
        {"no data", wave(2, 16, 0), false},
    };
    // Each bad case breaks one thing. Cutting to 46 bytes leaves 2 of the 8 data bytes after the
    // 44-byte header, and 24 bytes for six channels are two whole frames, so there the channel
    // count alone is at fault.
    for (const Case& c : cases) {
        WaveData out;
        std::string error;
        EXPECT_EQ(parseWaveBytes(reinterpret_cast<const u8*>(c.bytes.data()), c.bytes.size(), out, error),
                  c.ok)
            << c.what << ": " << error;
    }
    WaveData out;
    std::string error;
    EXPECT_FALSE(readWaveFile((mFolder / "missing.wav").string(), out, error));
    EXPECT_NE(error.find("missing.wav"), std::string::npos);
}

} // namespace
