// apprun --scene ribbons-lines as a user runs it: a line a frame with each element's primitive
// commands, their vertices and primitive type, and the last picture with every element in its own
// quarter.
//
// The expectations are worked from the fixture's terms: the trail, the line and the textured line
// are one particle each, drawn every frame (2 x kTrailPoints vertices, kLinePoints, kTexlinePoints
// subdivided); a chain leaves its joint every kChainEmitFrames frames from the first and lives
// kChainHoldFrames + kChainFadeFrames frames, the last of them with no alpha left, each of
// 2 x kChainPoints subdivided vertices. The picture is 640 x 480 through a 40-degree vertical field
// of view from (0, kRibbonsLinesLookY, kRibbonsLinesCameraDistance) looking down -z; each element's
// region is the box its joint's circle and its reach cover.

#include "port/gpu/gpu_device.h"
#include "tests/fixtures/effect/ribbons_lines_effect.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"
#include "tests/support/tool_run.h"
#include "tests/support/tool_run_shared.h"
#include "tools/apprun/apprun_ribbons_lines_scene.h"
#include "tools/apprun/tests/scene_lines.h"
#include "tools/apprun/tests/scene_projection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace apprun_ribbons_lines_scene_test {

namespace Fx = effect_fixtures::RibbonsLinesFx;

constexpr u32 kRibbonsLinesSceneWidth = 640, kRibbonsLinesSceneHeight = 480, kRibbonsLinesSceneFrames = 120;
constexpr u32 kRibbonsLinesSceneClearPixel = 0xFF000000u | kRibbonsLinesClearColour;

struct ElementFigures {
    u32 commands, vertices, type;
};

// Chains visible at frame F (1 first): those born at frames 1 + k kChainEmitFrames up to F whose
// visible frames (their life but the last) reach F.
u32 ribbonsLinesChainsAt(u32 frame) {
    const u32 visibleFrames = Fx::kChainHoldFrames + Fx::kChainFadeFrames - 1;
    u32 n = 0;
    for (u32 born = 1; born <= frame; born += Fx::kChainEmitFrames)
        if (frame - born < visibleFrames)
            ++n;
    return n;
}

// World boxes (x0, y0, x1, y1) of each element's region: its joint's circle, widened by its reach.
struct Region {
    const char* what;
    f64 box[4];
    // The element's colour channel that stands out (0 red, 1 green, 2 blue) over the one that does not.
    u32 strong, weak;
};

TEST(RibbonsLinesSceneTest, EachElementRecordsItsCommandsAndShowsInItsOwnQuarter) {
    const TempFolder dir{"apprun_ribbons_lines_scene"};
    const ScopedEnv video{"SDL_VIDEODRIVER", "dummy"};
    const ScopedEnv runtime{"PLATFORM_RUNTIME_DIR", dir.path()};
    const std::string data = dir.path("rundata");
    std::filesystem::copy(APPRUN_RUNDATA, data, std::filesystem::copy_options::recursive);
    const std::string png = dir.path("ribbons_lines.png");
    const ToolRun result =
        runToolShared({APPRUN_PATH, "--data", data, "--scene", "ribbons-lines", "--frames",
                       std::to_string(kRibbonsLinesSceneFrames), "--fps", "1000", "--png", png},
                      dir, {{"rundata"}, {"ribbons_lines.png"}});
    ASSERT_EQ(result.exitCode, 0) << result.err;

    std::map<u32, std::array<ElementFigures, Fx::kElements>> lines;
    const std::regex line("ribbons-lines frame ([0-9]+): E0 ([0-9]+)/([0-9]+)/([0-9]+) E1 ([0-9]+)/([0-9]+)/"
                          "([0-9]+) E2 ([0-9]+)/([0-9]+)/([0-9]+) E3 ([0-9]+)/([0-9]+)/([0-9]+)\n");
    for (const auto& it : apprun_test::sceneLinesOf(result.out, line)) {
        std::array<ElementFigures, Fx::kElements> figures{};
        for (u32 e = 0; e < Fx::kElements; ++e)
            figures[e] = {static_cast<u32>(std::stoul(it[2 + 3 * e])),
                          static_cast<u32>(std::stoul(it[3 + 3 * e])),
                          static_cast<u32>(std::stoul(it[4 + 3 * e]))};
        lines[static_cast<u32>(std::stoul(it[1]))] = figures;
    }
    ASSERT_EQ(lines.size(), kRibbonsLinesSceneFrames);
    // Two vertices a point for the ribbons (a strip, type 2), one for the lines (a line strip, type 1).
    const u32 chainVertices = 2 * Fx::subdividedPoints(Fx::kChainPoints, Fx::kChainSubdivisions);
    u32 mostChains = 0;
    for (const auto& [frame, f] : lines) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        EXPECT_EQ(f[Fx::kTrailElement].commands, 1u);
        EXPECT_EQ(f[Fx::kTrailElement].vertices, 2 * Fx::kTrailPoints);
        EXPECT_EQ(f[Fx::kTrailElement].type, 2u);
        EXPECT_EQ(f[Fx::kChainElement].commands, ribbonsLinesChainsAt(frame));
        EXPECT_EQ(f[Fx::kChainElement].vertices, f[Fx::kChainElement].commands * chainVertices);
        EXPECT_EQ(f[Fx::kChainElement].type, 2u);
        EXPECT_EQ(f[Fx::kLineElement].commands, 1u);
        EXPECT_EQ(f[Fx::kLineElement].vertices, Fx::kLinePoints);
        EXPECT_EQ(f[Fx::kLineElement].type, 1u);
        EXPECT_EQ(f[Fx::kTexlineElement].commands, 1u);
        EXPECT_EQ(f[Fx::kTexlineElement].vertices,
                  Fx::subdividedPoints(Fx::kTexlinePoints, Fx::kTexlineSubdivisions));
        EXPECT_EQ(f[Fx::kTexlineElement].type, 1u);
        mostChains = std::max(mostChains, f[Fx::kChainElement].commands);
    }
    EXPECT_EQ(mostChains, (Fx::kChainHoldFrames + Fx::kChainFadeFrames) / Fx::kChainEmitFrames);

    std::vector<u32> pixels;
    u32 width = 0, height = 0;
    std::string error;
    ASSERT_TRUE(port::gpu::readPng(png, width, height, pixels, error)) << error;
    ASSERT_EQ(width, kRibbonsLinesSceneWidth);
    ASSERT_EQ(height, kRibbonsLinesSceneHeight);
    auto at = [&](u32 x, u32 y) { return pixels[static_cast<size_t>(y) * width + x]; };
    auto channel = [](u32 pixel, u32 c) { return (pixel >> (16 - 8 * c)) & 0xFFu; };

    const f64 r = effect_fixtures::kRibbonsLinesPathRadius + 0.1;
    const auto joint = [&](u32 e, u32 k) { return static_cast<f64>(Fx::kJointOffset[e][k]); };
    // The chains rise at most kChainSpeed a step over their life; the lines reach kLineLength along +x.
    const f64 rise = Fx::kChainSpeed * (Fx::kChainHoldFrames + Fx::kChainFadeFrames) + r;
    const Region regions[Fx::kElements] = {
        {"trail", {joint(0, 0) - 2 * r, joint(0, 1) - 2 * r, joint(0, 0) + 2 * r, joint(0, 1) + 2 * r}, 0, 2},
        {"chains", {joint(1, 0) - rise, joint(1, 1) - r, joint(1, 0) + rise, joint(1, 1) + rise}, 2, 0},
        {"line",
         {joint(2, 0) - r, joint(2, 1) - r, joint(2, 0) + Fx::kLineLength + r, joint(2, 1) + r},
         1,
         0},
        {"textured line",
         {joint(3, 0) - r, joint(3, 1) - r, joint(3, 0) + Fx::kLineLength + r, joint(3, 1) + r},
         0,
         1},
    };
    const f64 eye[3] = {0.0, kRibbonsLinesLookY, kRibbonsLinesCameraDistance};
    const f64 look[3] = {0.0, kRibbonsLinesLookY, 0.0};
    struct PixelBox {
        u32 x0, y0, x1, y1;
        bool has(u32 x, u32 y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
    };
    std::vector<PixelBox> boxes;
    for (const Region& g : regions) {
        SCOPED_TRACE(g.what);
        const apprun_test::ScenePixel a = apprun_test::projectScenePoint(
            eye, look, 40.0, width, height, {static_cast<f32>(g.box[0]), static_cast<f32>(g.box[3]), 0, 0});
        const apprun_test::ScenePixel b = apprun_test::projectScenePoint(
            eye, look, 40.0, width, height, {static_cast<f32>(g.box[2]), static_cast<f32>(g.box[1]), 0, 0});
        const PixelBox box{static_cast<u32>(std::clamp(a.x, 0.0, static_cast<f64>(width))),
                           static_cast<u32>(std::clamp(a.y, 0.0, static_cast<f64>(height))),
                           static_cast<u32>(std::clamp(b.x, 0.0, static_cast<f64>(width))),
                           static_cast<u32>(std::clamp(b.y, 0.0, static_cast<f64>(height)))};
        // Every region lies apart from the others: each element has a place of its own.
        for (const PixelBox& other : boxes)
            EXPECT_TRUE(box.x1 <= other.x0 || other.x1 <= box.x0 || box.y1 <= other.y0 || other.y1 <= box.y0);
        boxes.push_back(box);
        u32 drawn = 0, coloured = 0;
        for (u32 y = box.y0; y < box.y1; ++y)
            for (u32 x = box.x0; x < box.x1; ++x) {
                const u32 p = at(x, y);
                if (p == kRibbonsLinesSceneClearPixel)
                    continue;
                ++drawn;
                if (channel(p, g.strong) > channel(p, g.weak) + 0x40)
                    ++coloured;
            }
        // A line is a pixel wide and about 180 long; a ribbon covers more.
        EXPECT_GT(drawn, 150u);
        EXPECT_GT(coloured, drawn / 2) << "of " << drawn;
    }
    // Nothing is drawn outside the four regions.
    u32 stray = 0;
    for (u32 y = 0; y < height; y += 4)
        for (u32 x = 0; x < width; x += 4)
            if (std::none_of(boxes.begin(), boxes.end(), [&](const PixelBox& b) { return b.has(x, y); }) &&
                at(x, y) != kRibbonsLinesSceneClearPixel)
                ++stray;
    EXPECT_EQ(stray, 0u);
}

// The GPU variant: the trail and the line are one draw each of their buffers a frame (one ribbon,
// one segment), the chains and the textured line record their commands as before, and the picture
// is the CPU variant's, pixel for pixel.
TEST(RibbonsLinesSceneTest, OnTheGpuPathsTheTrailAndTheLineAreOneDrawEachAFrameAndDrawTheSamePicture) {
    const TempFolder dir{"apprun_ribbons_lines_gpu_scene"};
    const ScopedEnv video{"SDL_VIDEODRIVER", "dummy"};
    const ScopedEnv runtime{"PLATFORM_RUNTIME_DIR", dir.path()};
    const std::string data = dir.path("rundata");
    std::filesystem::copy(APPRUN_RUNDATA, data, std::filesystem::copy_options::recursive);
    const std::string gpuPng = dir.path("ribbons_lines_gpu.png");
    const ToolRun result =
        runToolShared({APPRUN_PATH, "--data", data, "--scene", "ribbons-lines-gpu", "--frames",
                       std::to_string(kRibbonsLinesSceneFrames), "--fps", "1000", "--png", gpuPng},
                      dir, {{"rundata"}, {"ribbons_lines_gpu.png"}});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // The CPU variant's run as its own test asks it (so the two share it).
    const std::string cpuPng = dir.path("ribbons_lines.png");
    const ToolRun cpu =
        runToolShared({APPRUN_PATH, "--data", data, "--scene", "ribbons-lines", "--frames",
                       std::to_string(kRibbonsLinesSceneFrames), "--fps", "1000", "--png", cpuPng},
                      dir, {{"rundata"}, {"ribbons_lines.png"}});
    ASSERT_EQ(cpu.exitCode, 0) << cpu.err;
    std::vector<u32> pictures[2];
    for (u32 k = 0; k < 2; ++k) {
        u32 width = 0, height = 0;
        std::string error;
        ASSERT_TRUE(port::gpu::readPng(k == 0 ? gpuPng : cpuPng, width, height, pictures[k], error)) << error;
        ASSERT_EQ(width, kRibbonsLinesSceneWidth);
        ASSERT_EQ(height, kRibbonsLinesSceneHeight);
    }
    u32 lit = 0, differing = 0;
    for (size_t i = 0; i < pictures[0].size(); ++i) {
        lit += pictures[0][i] != kRibbonsLinesSceneClearPixel;
        differing += pictures[0][i] != pictures[1][i];
    }
    // The trail, the line, the chains and the textured line are all there, and drawn alike.
    EXPECT_GT(lit, 2000u);
    EXPECT_EQ(differing, 0u) << "of " << lit << " lit pixels";
    const std::regex line("ribbons-lines-gpu frame ([0-9]+): E0 ([0-9]+)/([0-9]+) E2 ([0-9]+)/([0-9]+); E1 "
                          "([0-9]+)/([0-9]+)/([0-9]+) E3 ([0-9]+)/([0-9]+)/([0-9]+)\n");
    std::map<u32, std::vector<u32>> lines;
    for (const auto& it : apprun_test::sceneLinesOf(result.out, line)) {
        std::vector<u32> figures;
        for (u32 k = 2; k <= 11; ++k)
            figures.push_back(static_cast<u32>(std::stoul(it[k])));
        lines[static_cast<u32>(std::stoul(it[1]))] = figures;
    }
    ASSERT_EQ(lines.size(), kRibbonsLinesSceneFrames);
    const u32 chainVertices = 2 * Fx::subdividedPoints(Fx::kChainPoints, Fx::kChainSubdivisions);
    const u32 texlineVertices = Fx::subdividedPoints(Fx::kTexlinePoints, Fx::kTexlineSubdivisions);
    for (const auto& [frame, f] : lines) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        const u32 chains = ribbonsLinesChainsAt(frame);
        EXPECT_EQ(f,
                  (std::vector<u32>{1, 1, 1, 1, chains, chains * chainVertices, 2, 1, texlineVertices, 1}));
    }
}

} // namespace apprun_ribbons_lines_scene_test
