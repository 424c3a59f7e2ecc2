// apprun --scene screen-views as a user runs it: the view from above rendered into its own target
// (read back at the boxes' tops and a corner past the floor) and shown by its quad in the picture's
// corner, the texture blend's target against the cross-fade of its two sources by the factor it drew
// with, the capture's image of the green box, and the screen maps sharing the scene copy, on every
// printed frame.

#include "port/gpu/gpu_device.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"
#include "tests/support/tool_run.h"
#include "tests/support/tool_run_shared.h"
#include "tools/apprun/apprun_screen_views_scene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <map>
#include <regex>
#include <string>

namespace {

constexpr u32 kViewsTestFrames = 12;
constexpr u32 kViewsTestWidth = 320, kViewsTestHeight = 240;

// A texel line: its name, place in the target and codes (red, green, blue, alpha).
struct ViewsTexel {
    std::string name;
    u32 column, row;
    u32 codes[4];
};

struct ViewsRun {
    ToolRun result;
    std::vector<u32> pixels; // 0xAARRGGBB
    u32 width = 0, height = 0;
    std::string pngError;
};

ViewsRun viewsRun() {
    const TempFolder dir{"apprun_screen_views_scene"};
    const ScopedEnv video{"SDL_VIDEODRIVER", "dummy"};
    const ScopedEnv runtime{"PLATFORM_RUNTIME_DIR", dir.path()};
    const std::string data = dir.path("rundata");
    std::filesystem::copy(APPRUN_RUNDATA, data, std::filesystem::copy_options::recursive);
    const std::string png = dir.path("screen_views.png");
    ViewsRun run;
    run.result = runToolShared(
        {APPRUN_PATH, "--data", data, "--scene", "screen-views", "--frames", std::to_string(kViewsTestFrames),
         "--size", std::to_string(kViewsTestWidth) + "x" + std::to_string(kViewsTestHeight), "--png", png},
        dir, {{"rundata"}, {"screen_views.png"}});
    if (run.result.exitCode == 0)
        port::gpu::readPng(png, run.width, run.height, run.pixels, run.pngError);
    return run;
}

// The picture's code of a linear code: the sRGB transfer function.
f64 viewsSrgbCode(f64 linear) {
    const f64 c = std::clamp(linear / 255.0, 0.0, 1.0);
    return 255.0 * (c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1.0 / 2.4) - 0.055);
}

// A texel of the view's picture as its quad shows it: times the quad's colour byte by byte, then
// encoded for the picture as the main scene is.
void expectQuadPixel(u32 pixel, const u32 (&texel)[4], const char* what) {
    for (u32 k = 0; k < 3; ++k) {
        const f64 tint = static_cast<f64>((kViewsQuadColour >> (8 * k)) & 0xFFu) / 255.0;
        const f64 want = viewsSrgbCode(texel[k] * tint);
        EXPECT_NEAR(static_cast<f64>((pixel >> (16 - 8 * k)) & 0xFFu), want, 1.5)
            << what << " channel " << k << std::hex << " pixel " << pixel;
    }
}

// Where the main camera puts a world point in the picture (x right, y down, pixels).
std::array<f64, 2> viewsProject(const std::array<f64, 3>& point) {
    std::array<f64, 3> f{}, r{}, u{}, d{};
    f64 length = 0.0;
    for (u32 k = 0; k < 3; ++k) {
        f[k] = kViewsTarget[k] - kViewsEye[k];
        d[k] = point[k] - kViewsEye[k];
        length += f[k] * f[k];
    }
    for (f64& c : f)
        c /= std::sqrt(length);
    // right = forward x up (0, 1, 0), up = right x forward
    r = {-f[2], 0.0, f[0]};
    const f64 rl = std::sqrt(r[0] * r[0] + r[2] * r[2]);
    r[0] /= rl;
    r[2] /= rl;
    u = {r[1] * f[2] - r[2] * f[1], r[2] * f[0] - r[0] * f[2], r[0] * f[1] - r[1] * f[0]};
    const auto dot = [&](const std::array<f64, 3>& a) { return a[0] * d[0] + a[1] * d[1] + a[2] * d[2]; };
    const f64 t = std::tan(kViewsFov * 0.5 * 3.14159265358979323846 / 180.0);
    const f64 aspect = static_cast<f64>(kViewsTestWidth) / kViewsTestHeight;
    return {0.5 * kViewsTestWidth * (1.0 + dot(r) / (dot(f) * t * aspect)),
            0.5 * kViewsTestHeight * (1.0 - dot(u) / (dot(f) * t))};
}

TEST(ScreenViewsSceneTest, TheViewFromAboveTheBlendAndTheSharedSceneCopyShowOnEveryPrintedFrame) {
    const ViewsRun run = viewsRun();
    const ToolRun& result = run.result;
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::string& out = result.out;
    // Frame 1, then every kViewsLineFrames, and the last.
    const std::vector<u32> printed = {1, 11};

    const std::regex keys(
        "screen-views frame ([0-9]+): uScreenSpace keys ([0-9]+) target ([0-9]+) x ([0-9]+)\n");
    std::vector<u32> frames;
    for (auto it = std::sregex_iterator(out.begin(), out.end(), keys); it != std::sregex_iterator(); ++it) {
        frames.push_back(std::stoul((*it)[1]));
        EXPECT_EQ(std::stoul((*it)[2]), 1u) << "the view's tag";
        EXPECT_EQ(std::stoul((*it)[3]), kViewsTopTarget);
        EXPECT_EQ(std::stoul((*it)[4]), kViewsTopTarget);
    }
    EXPECT_EQ(frames, printed) << out;

    // The quad it drew, one a frame: at its corners, a pixel a texel, in its colour.
    const std::regex quad(
        "screen-views frame ([0-9]+): uScreenSpace quads ([0-9]+) at ([0-9]+) ([0-9]+) ([0-9]+) ([0-9]+) "
        "colour ([0-9]+) ([0-9]+) ([0-9]+) ([0-9]+)\n");
    frames.clear();
    for (auto it = std::sregex_iterator(out.begin(), out.end(), quad); it != std::sregex_iterator(); ++it) {
        frames.push_back(std::stoul((*it)[1]));
        const u32 want[9] = {1u,
                             static_cast<u32>(kViewsQuadLeft),
                             static_cast<u32>(kViewsQuadTop),
                             static_cast<u32>(kViewsQuadLeft) + kViewsTopTarget,
                             static_cast<u32>(kViewsQuadTop) + kViewsTopTarget,
                             kViewsQuadColour & 0xFFu,
                             (kViewsQuadColour >> 8) & 0xFFu,
                             (kViewsQuadColour >> 16) & 0xFFu,
                             kViewsQuadColour >> 24};
        for (u32 k = 0; k < 9; ++k)
            EXPECT_EQ(std::stoul((*it)[2 + k]), want[k]) << "figure " << k;
    }
    EXPECT_EQ(frames, printed) << out;

    // A box's top faces straight up: its colour times the sun's share at that normal; the target
    // keeps linear codes, opaque. Past the floor the target keeps its clear colour.
    const f64 sunLength = std::sqrt(0.3 * 0.3 + 1.0 + 0.6 * 0.6);
    const f64 up = 1.0 / sunLength;
    const std::regex texel(
        "screen-views frame ([0-9]+): uScreenSpace texel ([a-z]+) at ([0-9]+) ([0-9]+) colour "
        "([0-9]+) ([0-9]+) ([0-9]+) ([0-9]+)\n");
    std::map<std::string, u32> seen;
    std::map<std::string, ViewsTexel> lastTexels;
    for (auto it = std::sregex_iterator(out.begin(), out.end(), texel); it != std::sregex_iterator(); ++it) {
        const std::string name = (*it)[2];
        SCOPED_TRACE(name + " frame " + std::string((*it)[1]));
        ++seen[name];
        ViewsTexel& kept = lastTexels[name];
        kept.name = name;
        kept.column = std::stoul((*it)[3]);
        kept.row = std::stoul((*it)[4]);
        for (u32 k = 0; k < 4; ++k)
            kept.codes[k] = std::stoul((*it)[5 + k]);
        EXPECT_EQ(kept.codes[3], 255u) << "opaque";
        EXPECT_LT(kept.column, kViewsTopTarget);
        EXPECT_LT(kept.row, kViewsTopTarget);
        u32 want = 0;
        if (name == "corner") {
            want = ((kViewsTopClear & 0xFFu) << 16) | (kViewsTopClear & 0xFF00u) |
                   ((kViewsTopClear >> 16) & 0xFFu);
        } else {
            u32 b = 0;
            while (b < kViewsBoxCount && name != kViewsBoxNames[b])
                ++b;
            ASSERT_LT(b, kViewsBoxCount);
            for (u32 k = 0; k < 3; ++k) {
                const f64 code = ((kViewsBoxColours[b] >> (8 * k)) & 0xFFu) * up;
                want |= static_cast<u32>(std::lround(code)) << (8 * k);
            }
        }
        for (u32 k = 0; k < 3; ++k)
            EXPECT_NEAR(std::stol((*it)[5 + k]), static_cast<long>((want >> (8 * (2 - k))) & 0xFFu), 3)
                << "channel " << k;
    }
    for (const char* name : {"red", "green", "blue", "corner"})
        EXPECT_EQ(seen[name], printed.size()) << name;

    // The picture: inside the quad each texel read back at its pixel, the quad's edges on its
    // corners (the target's clear just inside, the night just outside).
    ASSERT_TRUE(run.pngError.empty()) << run.pngError;
    ASSERT_EQ(run.width, kViewsTestWidth);
    ASSERT_EQ(run.height, kViewsTestHeight);
    const auto at = [&](u32 x, u32 y) { return run.pixels[static_cast<size_t>(y) * run.width + x]; };
    const u32 left = static_cast<u32>(kViewsQuadLeft), top = static_cast<u32>(kViewsQuadTop);
    const u32 right = left + kViewsTopTarget, bottom = top + kViewsTopTarget;
    for (const auto& [name, t] : lastTexels) {
        SCOPED_TRACE("texel " + name);
        expectQuadPixel(at(left + t.column, top + t.row), t.codes, "inside the quad");
    }
    ASSERT_EQ(lastTexels.count("corner"), 1u);
    const ViewsTexel& clear = lastTexels.at("corner");
    for (const u32 along : {2u, kViewsTopTarget / 2, kViewsTopTarget - 3}) {
        SCOPED_TRACE("along " + std::to_string(along));
        const struct {
            const char* edge;
            u32 inX, inY, outX, outY;
        } edges[] = {{"left", left, top + along, left - 1, top + along},
                     {"right", right - 1, top + along, right, top + along},
                     {"top", left + along, top, left + along, top - 1},
                     {"bottom", left + along, bottom - 1, left + along, bottom}};
        for (const auto& e : edges) {
            expectQuadPixel(at(e.inX, e.inY), clear.codes, e.edge);
            EXPECT_EQ(at(e.outX, e.outY), kViewsBackground) << e.edge << " outside";
        }
    }
    // Below the quad the main scene: each box's front in its own colour where the main camera puts
    // the face's middle.
    for (u32 b = 0; b < kViewsBoxCount; ++b) {
        SCOPED_TRACE(kViewsBoxNames[b]);
        const std::array<f64, 2> p = viewsProject({kViewsBoxX[b], kViewsBoxHalf, kViewsBoxHalf});
        ASSERT_GE(p[1], bottom + 4.0) << "below the quad";
        ASSERT_LT(p[1], kViewsTestHeight - 4.0);
        const u32 pixel = at(static_cast<u32>(p[0]), static_cast<u32>(p[1]));
        const u32 own = 2 - b; // red, green, blue: the pixel's shift / 8
        for (u32 k = 0; k < 3; ++k) {
            if (k == own)
                continue;
            EXPECT_GT((pixel >> (8 * own)) & 0xFFu, ((pixel >> (8 * k)) & 0xFFu) + 0x60)
                << std::hex << "pixel " << pixel;
        }
    }

    // The target holds the sources crossed by the factor of the frame before.
    const std::regex blend("screen-views frame ([0-9]+): uTextureBlend factor ([0-9]\\.[0-9]{4}) texel "
                           "([0-9]+) ([0-9]+) ([0-9]+)\n");
    u32 blends = 0;
    for (auto it = std::sregex_iterator(out.begin(), out.end(), blend); it != std::sregex_iterator();
         ++it, ++blends) {
        const u32 frame = std::stoul((*it)[1]);
        const f64 factor = std::stod((*it)[2]);
        SCOPED_TRACE("frame " + std::to_string(frame));
        EXPECT_NEAR(factor, static_cast<f64>((frame - 1) % kViewsBlendCycle) / (kViewsBlendCycle - 1), 1e-4);
        const u32 from[3] = {(kViewsBlendSource0 >> 16) & 0xFFu, (kViewsBlendSource0 >> 8) & 0xFFu,
                             kViewsBlendSource0 & 0xFFu};
        const u32 to[3] = {(kViewsBlendSource1 >> 16) & 0xFFu, (kViewsBlendSource1 >> 8) & 0xFFu,
                           kViewsBlendSource1 & 0xFFu};
        for (u32 k = 0; k < 3; ++k)
            EXPECT_NEAR(std::stod((*it)[3 + k]), from[k] + (static_cast<f64>(to[k]) - from[k]) * factor, 1.5)
                << "channel " << k;
    }
    EXPECT_EQ(blends, printed.size()) << out;

    // The capture's box looks along +z at the green box: the box covers its share of the image's
    // width in each direction, (half / capture half) x 32 texels a side within a texel, and the
    // depth axis runs from the far face to the near one, the box's whole depth.
    const std::regex capture(
        "screen-views frame [0-9]+: uISC covered ([0-9]+) of ([0-9]+) axis (-?[0-9]+\\.[0-9]+) "
        "(-?[0-9]+\\.[0-9]+) (-?[0-9]+\\.[0-9]+)\n");
    const f64 side = kViewsBoxHalf / kViewsCaptureHalf * 32.0;
    u32 captures = 0;
    for (auto it = std::sregex_iterator(out.begin(), out.end(), capture); it != std::sregex_iterator();
         ++it, ++captures) {
        EXPECT_EQ(std::stoul((*it)[2]), 32u * 32u);
        EXPECT_GE(std::stod((*it)[1]), (side - 1.0) * (side - 1.0));
        EXPECT_LE(std::stod((*it)[1]), (side + 1.0) * (side + 1.0));
        EXPECT_NEAR(std::stod((*it)[3]), 0.0, 1e-3);
        EXPECT_NEAR(std::stod((*it)[4]), 0.0, 1e-3);
        EXPECT_NEAR(std::stod((*it)[5]), -2.0 * kViewsCaptureHalf, 1e-2);
    }
    EXPECT_EQ(captures, printed.size()) << out;

    const std::regex map(
        "screen-views frame [0-9]+: uScreenMap texture ([0-9]+) x ([0-9]+) shared (yes|no)\n");
    u32 maps = 0;
    for (auto it = std::sregex_iterator(out.begin(), out.end(), map); it != std::sregex_iterator();
         ++it, ++maps) {
        EXPECT_EQ(std::stoul((*it)[1]), kViewsSceneCopy[0]);
        EXPECT_EQ(std::stoul((*it)[2]), kViewsSceneCopy[1]);
        EXPECT_EQ((*it)[3], "yes");
    }
    EXPECT_EQ(maps, printed.size()) << out;
}

} // namespace
