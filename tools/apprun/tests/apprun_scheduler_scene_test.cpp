// apprun --scene scheduler as a user runs it: every printed line of a short run against the
// schedule's own keys (the x track's line, the trigger keys' colours and counts), and the bars of
// the last picture in the colour the last crossed trigger gave each dot.

#include "port/gpu/gpu_device.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"
#include "tests/support/tool_run.h"
#include "tests/support/tool_run_shared.h"
#include "tools/apprun/apprun_scheduler_scene.h"
#include "tools/apprun/tests/scene_lines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace {

constexpr u32 kSchedSceneTestFrames = 12;
constexpr u32 kSchedSceneTestWidth = 160, kSchedSceneTestHeight = 120;

// The x track: linear from key 0 through the middle key back to the last.
f64 schedSceneX(f64 at) {
    const f64 half = kSchedulerSceneFrames / 2.0;
    const f64 t = at <= half ? at / half : (at - half) / half;
    const f64 a = at <= half ? kSchedulerSceneKeyX[0] : kSchedulerSceneKeyX[1];
    const f64 b = at <= half ? kSchedulerSceneKeyX[1] : kSchedulerSceneKeyX[0];
    return a + (b - a) * t;
}

// The index of the last trigger key at or before `at`.
u32 schedSceneLatestKey(f64 at) {
    u32 latest = 0;
    for (u32 i = 0; i < 4; ++i)
        if (kSchedulerSceneEventFrames[i] <= at)
            latest = i;
    return latest;
}

// A first evaluation fires only the latest key it reaches; after it each key crossed fires once.
u32 schedSceneFires(f64 at, f64 start) {
    return schedSceneLatestKey(at) - schedSceneLatestKey(start) + 1;
}

struct SchedSceneDotLine {
    f64 at, x;
    u32 colour, fires;
};

TEST(SchedulerSceneTest, PlayedAndScrubbedDotsFollowTheScheduleKeys) {
    const TempFolder dir{"apprun_scheduler_scene"};
    const ScopedEnv video{"SDL_VIDEODRIVER", "dummy"};
    const ScopedEnv runtime{"PLATFORM_RUNTIME_DIR", dir.path()};
    const std::string data = dir.path("rundata");
    std::filesystem::copy(APPRUN_RUNDATA, data, std::filesystem::copy_options::recursive);
    const std::string png = dir.path("scheduler.png");
    const ToolRun result = runToolShared(
        {APPRUN_PATH, "--data", data, "--scene", "scheduler", "--frames",
         std::to_string(kSchedSceneTestFrames), "--size",
         std::to_string(kSchedSceneTestWidth) + "x" + std::to_string(kSchedSceneTestHeight), "--png", png},
        dir, {{"rundata"}, {"scheduler.png"}});
    ASSERT_EQ(result.exitCode, 0) << result.err;

    const std::string dot =
        "at (-?[0-9]+\\.[0-9]+) x (-?[0-9]+\\.[0-9]+) colour 0x([0-9A-F]{8}) fires ([0-9]+)";
    const std::regex line("scheduler frame ([0-9]+): play " + dot + "; edit " + dot + "\n");
    std::map<u32, SchedSceneDotLine[2]> lines;
    for (const auto& it : apprun_test::sceneLinesOf(result.out, line)) {
        auto& l = lines[static_cast<u32>(std::stoul(it[1]))];
        for (u32 d = 0; d < 2; ++d)
            l[d] = {std::stod(it[2 + 4 * d]), std::stod(it[3 + 4 * d]),
                    static_cast<u32>(std::stoul(it[4 + 4 * d], nullptr, 16)),
                    static_cast<u32>(std::stoul(it[5 + 4 * d]))};
    }
    ASSERT_EQ(lines.size(),
              (kSchedSceneTestFrames + kSchedulerSceneLineFrames - 1) / kSchedulerSceneLineFrames)
        << result.out;
    f64 previousPlay = -1.0;
    for (const auto& [frame, l] : lines) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        EXPECT_EQ(frame % kSchedulerSceneLineFrames, 0u);
        // The played unit moves on every frame; the edit unit sits where the scene scrubbed it.
        EXPECT_GT(l[0].at, previousPlay);
        previousPlay = l[0].at;
        EXPECT_NEAR(l[1].at, kSchedulerSceneEditStart + kSchedulerSceneEditStep * frame, 0.005);
        const f64 starts[2] = {0.0, kSchedulerSceneEditStart};
        for (u32 d = 0; d < 2; ++d) {
            SCOPED_TRACE(d == 0 ? "played" : "edited");
            EXPECT_NEAR(l[d].x, schedSceneX(l[d].at), 2e-4);
            EXPECT_EQ(l[d].colour, kSchedulerSceneEventColours[schedSceneLatestKey(l[d].at)]);
            EXPECT_EQ(l[d].fires, schedSceneFires(l[d].at, starts[d]));
        }
    }

    u32 width = 0, height = 0;
    std::vector<u32> pixels;
    std::string error;
    ASSERT_TRUE(port::gpu::readPng(png, width, height, pixels, error)) << error;
    ASSERT_EQ(width, kSchedSceneTestWidth);
    ASSERT_EQ(height, kSchedSceneTestHeight);
    // A one-pixel bar: the first drawn pixel of the column within two rows of its clip y.
    const auto pixel = [&](f64 clipX, f64 clipY) {
        const u32 x = static_cast<u32>((clipX + 1.0) / 2.0 * width);
        const u32 y = static_cast<u32>((1.0 - clipY) / 2.0 * height);
        for (u32 row = y - 2; row <= y + 2; ++row)
            if (pixels[static_cast<size_t>(row) * width + x] != kSchedulerSceneClearColour)
                return pixels[static_cast<size_t>(row) * width + x];
        return kSchedulerSceneClearColour;
    };
    // Every dot in the run stays within one trigger span, so the last printed line's colour is the
    // drawn one; near the right edge no bar reaches.
    const SchedSceneDotLine(&last)[2] = lines.rbegin()->second;
    const f64 rows[2] = {kSchedulerScenePlayY, kSchedulerSceneEditY};
    for (u32 d = 0; d < 2; ++d) {
        SCOPED_TRACE(d == 0 ? "played bar" : "edited bar");
        EXPECT_EQ(pixel(-0.9, rows[d]), kSchedulerSceneEventColours[schedSceneLatestKey(last[d].at)]);
        EXPECT_EQ(pixel(0.95, rows[d]), kSchedulerSceneClearColour);
    }
    EXPECT_NE(pixel(-0.9, rows[0]), pixel(-0.9, rows[1])) << "the two dots crossed different keys";
}

} // namespace
