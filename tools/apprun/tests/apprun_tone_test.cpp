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
    const ToolRun run = runTool({APPRUN_PATH, "--frames", "60", "--tone"}, dir);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("sound output        wav\n"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("quanta mixed        0\n"), std::string::npos) << run.out;

    const std::string bytes = dir.read("tone.wav");
    std::vector<s16> left;
    for (size_t i = 44; i + 3 < bytes.size(); i += 4)
        left.push_back(static_cast<s16>(static_cast<u8>(bytes[i]) | static_cast<u8>(bytes[i + 1]) << 8));
    // The sounding part: from the first to the last sample that is not 0.
    const auto first = std::find_if(left.begin(), left.end(), [](s16 s) { return s != 0; });
    const auto last = std::find_if(left.rbegin(), left.rend(), [](s16 s) { return s != 0; }).base();
    ASSERT_GT(last - first, 9600) << "less than 0.2 s of sound";
    u32 rises = 0;
    s16 peak = 0;
    for (auto it = first + 1; it < last; ++it) {
        rises += *(it - 1) < 0 && *it >= 0;
        peak = std::max<s16>(peak, static_cast<s16>(std::abs(*it)));
    }
    const f64 seconds = static_cast<f64>(last - first) / 48000.0;
    EXPECT_NEAR(rises / seconds, 440.0, 5.0);
    EXPECT_NEAR(peak, 8192, 2); // a quarter of full scale, at unity gains
}

} // namespace
