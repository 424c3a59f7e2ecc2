// apprun --scene soft-body as a user runs it: every 60 frames the steps the soft body took against
// the scene's clock and the test's own, the passes it recorded and its speed readback, and the last
// picture with the capture's image over the box.
//
// The expectations are worked from the scene's terms: frames of 1, 2 and 1.5 60ths in turn (as the
// main system holds them at the run's pace), a step
// of 1/60 s kept in 32-bit floats with the remainder dropped once a step is taken, the first frame
// initialising (reported as two steps); per frame that steps, the skinning, the integration and
// the two copies, and per step eight constraint passes (one iteration), the collision and the
// image-space collision. The readback copies the whole map: kSoftBodyRows rows of 32 particles of
// 16 bytes. The capture's box is the definition's default, half size 100 about the box, so its image
// holds the box's silhouette in its middle on the clear colour (0, 1, 0).

#include "port/gpu/gpu_device.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"
#include "tests/support/tool_run.h"
#include "tests/support/tool_run_shared.h"
#include "tools/apprun/apprun_soft_body_scene.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace apprun_soft_body_scene_test {

constexpr u32 kSoftSceneFrames = 180;
constexpr f32 kSoftSceneFps = 1000.0f;
constexpr u32 kSoftSceneWidth = 640, kSoftSceneHeight = 480;
constexpr u32 kSoftSceneCaptureSide = 32;
constexpr f64 kSoftSceneCaptureHalf = 100.0;

struct SoftSceneLine {
    u32 steps, reference, passes, readback, buffer;
};

struct SoftSceneRun {
    ToolRun result;
    std::map<u32, SoftSceneLine> lines;
    std::vector<u32> pixels;
    u32 width = 0, height = 0;
    std::string pngError;
};

SoftSceneRun softSceneRun() {
    const TempFolder dir{"apprun_soft_body_scene"};
    const ScopedEnv video{"SDL_VIDEODRIVER", "dummy"};
    const ScopedEnv runtime{"PLATFORM_RUNTIME_DIR", dir.path()};
    const std::string data = dir.path("rundata");
    std::filesystem::copy(APPRUN_RUNDATA, data, std::filesystem::copy_options::recursive);
    const std::string png = dir.path("soft_body.png");
    SoftSceneRun run;
    run.result = runToolShared({APPRUN_PATH, "--data", data, "--scene", "soft-body", "--frames",
                                std::to_string(kSoftSceneFrames), "--fps", "1000", "--png", png},
                               dir, {{"rundata"}, {"soft_body.png"}});
    const std::string& out = run.result.out;
    const std::regex line("soft-body frame ([0-9]+): steps ([0-9]+) reference ([0-9]+) passes ([0-9]+) "
                          "readback ([0-9]+) of ([0-9]+)\n");
    for (auto it = std::sregex_iterator(out.begin(), out.end(), line); it != std::sregex_iterator(); ++it) {
        const auto n = [&](u32 i) { return static_cast<u32>(std::stoul((*it)[i])); };
        run.lines[n(1)] = {n(2), n(3), n(4), n(5), n(6)};
    }
    if (run.result.exitCode == 0)
        port::gpu::readPng(png, run.width, run.height, run.pixels, run.pngError);
    return run;
}

// The steps and passes of each window of kSoftBodyLineFrames frames, worked frame by frame.
std::map<u32, SoftSceneLine> expectedLines() {
    std::map<u32, SoftSceneLine> out;
    volatile f32 accum = 0.0f;
    const f32 step = 1.0f / 60.0f;
    SoftSceneLine window{};
    for (u32 f = 0; f < kSoftSceneFrames; ++f) {
        // The run is paced at 1000 frames a second: the scene gives the main system the frame in
        // its thousandths, and the simulation divides them back.
        volatile f32 delta = kSoftBodyTicks[f % 3] * kSoftSceneFps / 60.0f;
        volatile f32 sum = accum + delta / kSoftSceneFps;
        u32 steps = 0;
        while (sum >= step) {
            sum = sum - step;
            ++steps;
        }
        accum = steps != 0 ? 0.0f : static_cast<f32>(sum);
        if (f == 0) {
            window.steps += 2;
        } else {
            window.steps += steps;
            window.passes += (steps != 0 ? 4 : 2) + steps * (8 + 1 + 1);
        }
        if ((f + 1) % kSoftBodyLineFrames == 0) {
            out[f + 1] = window;
            window = {};
        }
    }
    return out;
}

TEST(SoftBodySceneTest, TheStepsFollowTheClockAndTheReadbackFillsItsBuffer) {
    const SoftSceneRun run = softSceneRun();
    ASSERT_EQ(run.result.exitCode, 0) << run.result.err;
    const std::map<u32, SoftSceneLine> expected = expectedLines();
    ASSERT_EQ(run.lines.size(), expected.size()) << run.result.out;
    for (const auto& [frame, want] : expected) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        ASSERT_EQ(run.lines.count(frame), 1u);
        const SoftSceneLine& l = run.lines.at(frame);
        EXPECT_EQ(l.steps, want.steps);
        EXPECT_EQ(l.reference, want.steps);
        // The first window holds the initialisation frame, whose passes are its own.
        if (frame != kSoftBodyLineFrames)
            EXPECT_EQ(l.passes, want.passes);
        else
            EXPECT_GT(l.passes, want.passes);
        EXPECT_EQ(l.readback, kSoftBodyRows * 32 * 16);
        EXPECT_EQ(l.buffer, l.readback);
    }
}

TEST(SoftBodySceneTest, ThePictureShowsTheCapturesClearColourAroundTheBoxsSilhouette) {
    const SoftSceneRun run = softSceneRun();
    ASSERT_EQ(run.result.exitCode, 0) << run.result.err;
    ASSERT_TRUE(run.pngError.empty()) << run.pngError;
    ASSERT_EQ(run.width, kSoftSceneWidth);
    ASSERT_EQ(run.height, kSoftSceneHeight);
    const auto at = [&](s32 x, s32 y) {
        return run.pixels[static_cast<size_t>(y) * run.width + x] & 0xFFFFFFu;
    };
    constexpr u32 kGreen = 0x00FF00;
    constexpr s32 kSide = kSoftSceneCaptureSide;
    // Texels of the image from its top left corner; the silhouette spans the middle
    // kSoftBodyBoxHalf / kSoftSceneCaptureHalf of each axis.
    const auto texel = [&](s32 u, s32 v) { return at(kSoftBodyQuadLeft + u, kSoftBodyQuadTop + v); };
    const s32 half = static_cast<s32>(kSoftBodyBoxHalf / kSoftSceneCaptureHalf * kSide / 2.0);
    for (const auto& [u, v] : {std::pair{0, 0}, std::pair{kSide - 1, 0}, std::pair{0, kSide - 1},
                               std::pair{kSide - 1, kSide - 1}, std::pair{kSide / 2 - half - 2, kSide / 2}})
        EXPECT_EQ(texel(u, v), kGreen) << "texel " << u << "," << v;
    for (const auto& [u, v] : {std::pair{kSide / 2, kSide / 2}, std::pair{kSide / 2 - half + 1, kSide / 2},
                               std::pair{kSide / 2 + half - 2, kSide / 2 + half - 2}})
        EXPECT_EQ(texel(u, v), kSoftBodyBoxColour) << "texel " << u << "," << v;
    // Outside the image: the clear colour beside it, the box in the middle of the picture.
    EXPECT_EQ(at(kSoftBodyQuadLeft + kSide + 2, kSoftBodyQuadTop + kSide / 2), kSoftBodyClearColour);
    EXPECT_EQ(at(kSoftBodyQuadLeft + kSide / 2, kSoftBodyQuadTop + kSide + 2), kSoftBodyClearColour);
    EXPECT_EQ(at(kSoftSceneWidth / 2, kSoftSceneHeight / 2), kSoftBodyBoxColour);
    EXPECT_EQ(at(kSoftSceneWidth - 1, kSoftSceneHeight - 1), kSoftBodyClearColour);
}

} // namespace apprun_soft_body_scene_test
