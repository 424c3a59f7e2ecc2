/*
 * Checks the WAV output's bytes on disk, the choice of an output by AUDIO_OUTPUT, and outputs
 * driven by the mixer thread. The WAV tests let the output, or the engine that owns it, go out of
 * scope before they read the file, because the destructor writes the final sizes into the header.
 * Tests with a mixer thread poll quantaRendered() for up to ten seconds and then ask for a
 * minimum, since the exact count depends on timing.
 */
#include "port/audio/audio_engine.h"
#include "port/audio/audio_output.h"

#include "port/audio/tests/audio_test_support.h"
#include "tests/support/log_capture.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using namespace port::audio;

TEST(WavAudioOutput, FileReadsBackAsWritten) {
    TempFolder folder("wavout");
    // Two stereo blocks of unequal length, 480 and 7 frames, show that a second write lands right
    // behind the first.
    std::vector<s16> first = seededSamples(2 * 480, 20), second = seededSamples(2 * 7, 21);
    {
        auto wav = createWavAudioOutput(folder.path("out.wav"));
        ASSERT_TRUE(wav->open(kOutputFormat));
        wav->write(first.data(), 480);
        wav->write(second.data(), 7);
    }
    std::string file = folder.read("out.wav");
    auto chunks = riffChunks(file);
    ASSERT_EQ(chunks.count("fmt "), 1u);
    const std::string& fmt = chunks["fmt "];
    ASSERT_EQ(fmt.size(), 16u);
    u16 tag, channels, blockAlign, bits;
    u32 rate, bytesPerSecond, riffSize;
    std::memcpy(&tag, fmt.data(), 2);
    std::memcpy(&channels, fmt.data() + 2, 2);
    std::memcpy(&rate, fmt.data() + 4, 4);
    std::memcpy(&bytesPerSecond, fmt.data() + 8, 4);
    std::memcpy(&blockAlign, fmt.data() + 12, 2);
    std::memcpy(&bits, fmt.data() + 14, 2);
    std::memcpy(&riffSize, file.data() + 4, 4);
    EXPECT_EQ(tag, 1);
    EXPECT_EQ(channels, 2);
    EXPECT_EQ(rate, 48000u);
    // 48000 frames a second at 4 bytes each, two channels of two bytes.
    EXPECT_EQ(bytesPerSecond, 192000u);
    EXPECT_EQ(blockAlign, 4);
    EXPECT_EQ(bits, 16);
    // The RIFF size leaves out the id and the size field itself. Here 487 frames make 1948 data
    // bytes and a file of 1992, so the field holds 1984.
    EXPECT_EQ(riffSize, file.size() - 8);
    std::vector<s16> expected = first;
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(asSamples(chunks["data"]), expected);
}

TEST(WavAudioOutput, MixerThreadFillsTheFileInRealTime) {
    TempFolder folder("wavmix");
    {
        auto wav = createWavAudioOutput(folder.path("mix.wav"));
        ASSERT_TRUE(wav->open(kOutputFormat));
        // The engine takes over the output, so the end of this block destroys both and completes
        // the file before it is read.
        auto engine = createEngine(std::move(wav));
        EXPECT_STREQ(engine->outputName(), "wav");
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (engine->quantaRendered() < 3 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1)); // polling an observable count
        ASSERT_GE(engine->quantaRendered(), 3u);
    }
    auto chunks = riffChunks(folder.read("mix.wav"));
    // A lower bound, as the mixer may render more quanta between the poll and the engine's end;
    // the next check still demands whole quanta.
    EXPECT_GE(chunks["data"].size(), 3u * kQuantumFrames * 4);
    EXPECT_EQ(chunks["data"].size() % (kQuantumFrames * 4), 0u);
}

TEST(AudioOutputChoice, SettingChoosesAndFailuresFallBackToNull) {
    TempFolder folder("audiochoice");
    struct Case {
        const char* setting; // null: unset
        const char* sdlDriver;
        const char* expected;
        size_t logLines;
    };
    std::string goodWav = "wav:" + folder.path("a.wav");
    // Opening a file does not create its folder, so a path below a folder that was never made
    // cannot be opened.
    std::string badWav = "wav:" + folder.path("missing/a.wav");
    const Case cases[] = {
        {"null", nullptr, "null", 0},         {goodWav.c_str(), nullptr, "wav", 0},
        {badWav.c_str(), nullptr, "null", 1}, {"speakers", nullptr, "null", 1},
        {"wav:", nullptr, "null", 1},         {"sdl", "no-such-driver", "null", 1},
        {"sdl", "dummy", "sdl", 0},           {nullptr, "dummy", "sdl", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting ? c.setting : "(unset)");
        ScopedEnv setting("AUDIO_OUTPUT");
        if (c.setting)
            setting.set(c.setting);
        ScopedEnv driver("SDL_AUDIODRIVER");
        if (c.sdlDriver)
            driver.set(c.sdlDriver);
        // Capturing starts before the output is opened, so a warning logged during the choice is
        // counted.
        LogCapture log;
        auto output = openAudioOutput();
        ASSERT_NE(output, nullptr);
        EXPECT_STREQ(output->name(), c.expected);
        EXPECT_EQ(log.lines().size(), c.logLines);
        if (c.logLines) {
            EXPECT_EQ(log.count("sound is discarded"), 1u);
        }
    }
    // No samples were written in the "wav:" case; opening the output is enough to create the file.
    EXPECT_TRUE(folder.exists("a.wav"));
}

TEST(AudioOutputChoice, SdlOutputIsDrivenByTheMixerThread) {
    ScopedEnv setting("AUDIO_OUTPUT", "sdl");
    ScopedEnv driver("SDL_AUDIODRIVER", "dummy");
    auto engine = createEngine(openAudioOutput());
    ASSERT_STREQ(engine->outputName(), "sdl");
    engine->createMasteringVoice(6);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (engine->quantaRendered() < 5 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1)); // polling an observable count
    EXPECT_GE(engine->quantaRendered(), 5u);
}

} // namespace
