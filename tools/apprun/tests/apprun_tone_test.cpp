// apprun --tone as a user runs it: the tone through the sound system into a WAV output.

#include "port/sys/types.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"
#include "tests/support/tool_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

TEST(AppRunTone, PlaysA440HzToneThroughTheSoundSystem) {
    const TempFolder dir("apprun");
    const ScopedEnv output("AUDIO_OUTPUT", "wav:" + dir.path("tone.wav"));
    const ScopedEnv video("SDL_VIDEODRIVER", "dummy");
    // A runtime folder of its own: another apprun running beside this one is another instance.
    const ScopedEnv runtime("PLATFORM_RUNTIME_DIR", dir.path());
    const ToolRun run = runTool({APPRUN_PATH, "--frames", "60", "--tone"}, dir);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("sound output        wav\n"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("quanta mixed        0\n"), std::string::npos) << run.out;

    const std::string bytes = dir.read("tone.wav");
    std::vector<s16> left;
    for (size_t i = 44; i + 3 < bytes.size(); i += 4)
        left.push_back(static_cast<s16>(static_cast<u8>(bytes[i]) | static_cast<u8>(bytes[i + 1]) << 8));
    // The longest run of sound: a machine under load may starve the stream between frames, which
    // leaves runs of zeros.
    constexpr size_t kGap = 16;
    size_t bestStart = 0, bestLength = 0;
    for (size_t i = 0; i < left.size();) {
        while (i < left.size() && left[i] == 0)
            ++i;
        const size_t start = i;
        size_t zeros = 0;
        while (i < left.size() && zeros < kGap) {
            zeros = left[i] == 0 ? zeros + 1 : 0;
            ++i;
        }
        const size_t length = i - start - zeros;
        if (length > bestLength) {
            bestStart = start;
            bestLength = length;
        }
    }
    ASSERT_GT(bestLength, 4800u) << "no run of sound of 0.1 s";
    // Whole cycles between the first and the last rise through zero give the period.
    std::vector<size_t> rises;
    s16 peak = 0;
    for (size_t i = bestStart + 1; i < bestStart + bestLength; ++i) {
        if (left[i - 1] < 0 && left[i] >= 0)
            rises.push_back(i);
        peak = std::max<s16>(peak, static_cast<s16>(std::abs(left[i])));
    }
    ASSERT_GE(rises.size(), 2u);
    const f64 hz =
        48000.0 * static_cast<f64>(rises.size() - 1) / static_cast<f64>(rises.back() - rises.front());
    EXPECT_NEAR(hz, 440.0, 1.0);
    EXPECT_NEAR(peak, 8192, 2); // a quarter of full scale, at unity gains
}

} // namespace
