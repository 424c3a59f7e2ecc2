// apprun --scene effect-2d as a user runs it: a line a frame with the screen effect's commands by
// priority, the sprite's wrap copies and the map effect's tags, and the last picture with the
// sprite's checker at the right edge, its copy at the left, and the ribbon, the strip and the line
// across the screen.
//
// The expectations are worked from the scene's terms: the sprite is born at kEffect2DSpriteStartX
// in the unit's first step and moves kEffect2DSpriteSpeed pixels a step; at equal rates a frame
// draws the place one step back, and the unit steps first in the frame after the one it was added
// in, so frame F draws the sprite's left edge at kEffect2DSpriteStartX + kEffect2DSpriteSpeed
// (F - 1) folded into the 640-pixel width, and a copy when its kEffect2DSpriteSide box reaches past
// the right edge. The ribbon and the sprite draw at the unit's priority plus their slots (0, 1);
// the model draws no command; the strip and the line draw at slots 3 and 4. The map effect draws its three
// maps under a tag each, in the main view alone.

#include "port/gpu/gpu_device.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"
#include "tests/support/tool_run.h"
#include "tests/support/tool_run_shared.h"
#include "tools/apprun/apprun_effect2d_scene.h"
#include "tools/apprun/tests/scene_lines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace apprun_effect2d_scene_test {

constexpr u32 kEffect2DSceneWidth = 640, kEffect2DSceneHeight = 480, kEffect2DSceneFrames = 120;
constexpr u32 kEffect2DSceneClearPixel = 0xFF000000u | kEffect2DClearColour;

struct Effect2DSceneLine {
    std::map<u32, u32> commands; // priority: commands
    u32 copies, tags, views;
};

struct Effect2DSceneRun {
    ToolRun result;
    std::map<u32, Effect2DSceneLine> lines;
    // The maps' set-up line, once at the start: the maps' side and whether the normal work target was made.
    std::vector<std::vector<std::string>> maps;
    std::vector<u32> pixels;
    u32 width = 0, height = 0;
    std::string pngError;
};

// The scene's run (made once for both tests), its lines by frame and its picture.
Effect2DSceneRun effect2DSceneRun() {
    const TempFolder dir{"apprun_effect2d_scene"};
    const ScopedEnv video{"SDL_VIDEODRIVER", "dummy"};
    const ScopedEnv runtime{"PLATFORM_RUNTIME_DIR", dir.path()};
    const std::string data = dir.path("rundata");
    std::filesystem::copy(APPRUN_RUNDATA, data, std::filesystem::copy_options::recursive);
    const std::string png = dir.path("effect2d.png");
    Effect2DSceneRun run;
    run.result = runToolShared({APPRUN_PATH, "--data", data, "--scene", "effect-2d", "--frames",
                                std::to_string(kEffect2DSceneFrames), "--fps", "1000", "--png", png},
                               dir, {{"rundata"}, {"effect2d.png"}});
    const std::regex line("effect-2d frame ([0-9]+): commands ([-0-9x, ]+); wrap copies ([0-9]+); "
                          "maps tags ([0-9]+) in ([0-9]+) views\n");
    const std::regex maps("effect-2d: maps ([0-9]+)x([0-9]+), normal work target ([a-z]+)");
    const std::regex item("([0-9]+) x([0-9]+)");
    const auto kinds = apprun_test::sceneLines(run.result.out, {line, maps});
    run.maps = kinds[1];
    for (const auto& it : kinds[0]) {
        const auto n = [&](u32 i) { return static_cast<u32>(std::stoul(it[i])); };
        Effect2DSceneLine& l = run.lines[n(1)];
        const std::string& commands = it[2];
        for (auto c = std::sregex_iterator(commands.begin(), commands.end(), item);
             c != std::sregex_iterator(); ++c)
            l.commands[static_cast<u32>(std::stoul((*c)[1]))] = static_cast<u32>(std::stoul((*c)[2]));
        l.copies = n(3);
        l.tags = n(4);
        l.views = n(5);
    }
    if (run.result.exitCode == 0)
        port::gpu::readPng(png, run.width, run.height, run.pixels, run.pngError);
    return run;
}

// The sprite's left edge in frame `frame`, folded into the screen's width.
f64 effect2DSceneLeft(u32 frame) {
    const f64 x = kEffect2DSpriteStartX + kEffect2DSpriteSpeed * static_cast<f64>(frame - 1);
    return std::fmod(x, static_cast<f64>(kEffect2DSceneWidth));
}

// The picture's code of a linear colour code: the sRGB transfer function.
s32 effect2DSceneSrgbCode(u32 linear) {
    const f64 c = static_cast<f64>(linear) / 255.0;
    const f64 e = c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1.0 / 2.4) - 0.055;
    return static_cast<s32>(std::lround(e * 255.0));
}

TEST(Effect2DSceneTest, EachFrameDrawsTheElementsAtTheirPrioritiesWithACopyWhileTheSpriteCrossesTheEdge) {
    const Effect2DSceneRun run = effect2DSceneRun();
    ASSERT_EQ(run.result.exitCode, 0) << run.result.err;
    ASSERT_EQ(run.maps.size(), 1u) << run.result.out;
    EXPECT_EQ(run.maps[0][1], std::to_string(kEffect2DMapSide));
    EXPECT_EQ(run.maps[0][2], std::to_string(kEffect2DMapSide));
    EXPECT_EQ(run.maps[0][3], "made");
    ASSERT_EQ(run.lines.size(), kEffect2DSceneFrames) << run.result.out;
    u32 crossings = 0;
    for (const auto& [frame, l] : run.lines) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        const bool crosses = effect2DSceneLeft(frame) + kEffect2DSpriteSide > kEffect2DSceneWidth;
        crossings += crosses ? 1u : 0u;
        const std::map<u32, u32> want{{kEffect2DPriority, crosses ? 2u : 1u},
                                      {kEffect2DPriority + 1, 1u},
                                      {kEffect2DPriority + 3, 1u},
                                      {kEffect2DPriority + 4, 1u}};
        EXPECT_EQ(l.commands, want);
        EXPECT_EQ(l.copies, crosses ? 1u : 0u);
        EXPECT_EQ(l.tags, 3u) << "base, normal and mask";
        EXPECT_EQ(l.views, 1u) << "the main view alone";
    }
    // Both crossings the motion makes: frames 13-17 and 119-120.
    EXPECT_EQ(crossings, 7u);
}

TEST(Effect2DSceneTest, ThePictureShowsTheSpritesCheckerAtTheRightEdgeItsCopyAtTheLeftAndTheChainsAcross) {
    const Effect2DSceneRun run = effect2DSceneRun();
    ASSERT_EQ(run.result.exitCode, 0) << run.result.err;
    ASSERT_TRUE(run.pngError.empty()) << run.pngError;
    ASSERT_EQ(run.width, kEffect2DSceneWidth);
    ASSERT_EQ(run.height, kEffect2DSceneHeight);
    const auto at = [&](u32 x, u32 y) { return run.pixels[static_cast<size_t>(y) * run.width + x]; };
    const auto red = [](u32 pixel) { return (pixel >> 16) & 0xFFu; };
    const auto blue = [](u32 pixel) { return pixel & 0xFFu; };
    // The last frames draw the sprite's left edge past 608 (frame 119) or 614 (frame 120): both
    // cover x 616-639 and, for the copy a screen to the left, x 0. The sprite is its cell's checker
    // at twice its texels: its colour on the white squares (top left, bottom right), black on the
    // others; a copy at the left shows the squares of the sprite's right half. The rows and columns
    // chosen lie three pixels or more from a square's edge in both frames.
    const u32 top = static_cast<u32>(kEffect2DSpriteY);
    const u32 square = 2 * kEffect2DCheckerTexels;
    const u32 upper = top + square / 2 - 2, lower = top + square + square / 2 + 2;
    struct Texel {
        u32 x, y;
        bool white;
    };
    const Texel texels[] = {{620, upper, true}, {636, upper, false}, {620, lower, false},
                            {636, lower, true}, {0, upper, false},   {0, lower, true}};
    for (const Texel& t : texels) {
        SCOPED_TRACE("sprite x " + std::to_string(t.x) + " y " + std::to_string(t.y));
        const u32 pixel = at(t.x, t.y);
        for (u32 k = 0; k < 3; ++k) {
            const s32 want = t.white ? effect2DSceneSrgbCode((kEffect2DSpriteColour >> (8 * k)) & 0xFFu) : 0;
            const s32 got = static_cast<s32>((pixel >> (16 - 8 * k)) & 0xFFu);
            EXPECT_NEAR(got, want, 3) << "channel " << k << std::hex << " pixel " << pixel;
        }
    }
    // Beside the sprite and its copy, above and below it, the screen is clear.
    const u32 y = upper;
    for (const u32 x : {12u, 320u, 600u})
        EXPECT_EQ(at(x, y), kEffect2DSceneClearPixel) << "x " << x;
    EXPECT_EQ(at(620, static_cast<u32>(kEffect2DSpriteY) - 4), kEffect2DSceneClearPixel);
    EXPECT_EQ(at(620, static_cast<u32>(kEffect2DSpriteY) + kEffect2DSpriteSide + 4),
              kEffect2DSceneClearPixel);

    // The ribbon: its half-width above and below its line, from its left point to its right.
    const u32 ribbonY = static_cast<u32>(kEffect2DRibbonY);
    for (const u32 x :
         {static_cast<u32>(kEffect2DRibbonLeft) + 4, 320u, static_cast<u32>(kEffect2DRibbonRight) - 4})
        for (const u32 dy : {0u, 4u}) {
            SCOPED_TRACE("ribbon x " + std::to_string(x) + " y " + std::to_string(ribbonY - dy));
            const u32 above = at(x, ribbonY - dy);
            EXPECT_GT(blue(above), red(above) + 0x40) << std::hex << above;
            const u32 below = at(x, ribbonY + dy);
            EXPECT_GT(blue(below), red(below) + 0x40) << std::hex << below;
        }
    const u32 halfWidth = static_cast<u32>(kEffect2DRibbonHalfWidth);
    EXPECT_EQ(at(320, ribbonY - halfWidth - 3), kEffect2DSceneClearPixel);
    EXPECT_EQ(at(320, ribbonY + halfWidth + 3), kEffect2DSceneClearPixel);
    EXPECT_EQ(at(static_cast<u32>(kEffect2DRibbonLeft) - 6, ribbonY), kEffect2DSceneClearPixel);
    EXPECT_EQ(at(static_cast<u32>(kEffect2DRibbonRight) + 6, ribbonY), kEffect2DSceneClearPixel);

    // The strip (its colour times the white texture) and the line: a pixel high on their rows, from
    // the left point to the right, in their own colours (linear, in the picture's sRGB codes) within
    // the rounding of a few codes.
    struct Chain {
        const char* what;
        f32 y;
        u32 colour; // RGBA8, red in the low byte
    };
    for (const Chain& chain : {Chain{"strip", kEffect2DStripY, kEffect2DStripColour},
                               Chain{"line", kEffect2DLineY, kEffect2DLineColour}}) {
        const u32 row = static_cast<u32>(chain.y);
        for (const u32 x :
             {static_cast<u32>(kEffect2DRibbonLeft) + 2, 320u, static_cast<u32>(kEffect2DRibbonRight) - 2}) {
            SCOPED_TRACE(std::string(chain.what) + " x " + std::to_string(x));
            const u32 pixel = at(x, row);
            for (u32 k = 0; k < 3; ++k) {
                const s32 want = effect2DSceneSrgbCode((chain.colour >> (8 * k)) & 0xFFu);
                const s32 got = static_cast<s32>((pixel >> (16 - 8 * k)) & 0xFFu);
                EXPECT_NEAR(got, want, 3) << "channel " << k << std::hex << " pixel " << pixel;
            }
            EXPECT_EQ(at(x, row - 2), kEffect2DSceneClearPixel);
            EXPECT_EQ(at(x, row + 2), kEffect2DSceneClearPixel);
        }
        EXPECT_EQ(at(static_cast<u32>(kEffect2DRibbonLeft) - 6, row), kEffect2DSceneClearPixel) << chain.what;
        EXPECT_EQ(at(static_cast<u32>(kEffect2DRibbonRight) + 6, row), kEffect2DSceneClearPixel)
            << chain.what;
    }
}

} // namespace apprun_effect2d_scene_test
