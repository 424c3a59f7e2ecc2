// apprun --scene board-display as a user runs it, at both screens: every printed line (the two
// textures alternating, every visible row copied and nothing else, the side bars by the character
// pairs), and the last picture's pixels against the board's pattern and the portraits, each pixel
// converted as the game's chain converts it (5-bit linear, the game's gamma, sRGB).

#include "port/gpu/gpu_device.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"
#include "tests/support/tool_run.h"
#include "tests/support/tool_run_shared.h"
#include "tools/apprun/apprun_board_display_scene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace {

// One 5-bit component on the screen: linear c / 31, raised to 1 / gamma, encoded sRGB.
u32 boardSceneComponent(u32 c) {
    // The mask lets the caller pass a shifted pixel whose higher components still sit above the
    // low five bits.
    const f64 shown = std::pow(static_cast<f64>(c & 31u) / 31.0, 1.0 / kBoardDisplayGamma);
    // sRGB in its two pieces, a straight line near black and a power curve above it: c = 0 comes
    // out as 0 and c = 31 as 255.
    const f64 e = shown <= 0.0031308 ? 12.92 * shown : 1.055 * std::pow(shown, 1.0 / 2.4) - 0.055;
    return static_cast<u32>(std::lround(255.0 * e));
}

// The first component, bits 10 to 14, lands in bits 16 to 23 of an opaque pixel, and bit 15 is
// dropped: 0x7C00 becomes 0xFFFF0000.
u32 boardSceneScreen(u16 pixel) {
    return 0xFF000000u | boardSceneComponent(pixel >> 10) << 16 | boardSceneComponent(pixel >> 5) << 8 |
           boardSceneComponent(pixel);
}

// Allows each colour byte a difference of 1 for rounding and leaves the alpha byte out. The bytes
// are made signed first, since an unsigned difference below zero would wrap.
bool boardSceneNear(u32 a, u32 b) {
    for (u32 shift = 0; shift < 24; shift += 8)
        if (std::abs(static_cast<s32>((a >> shift) & 0xFF) - static_cast<s32>((b >> shift) & 0xFF)) > 1)
            return false;
    return true;
}

struct BoardSceneLine {
    u32 pattern, texture, copied, other, bars;
    // The rest of the line after the bar count, leading space included; empty when no bar is
    // listed.
    std::string barText;
};

TEST(BoardDisplaySceneTest, TheBoardAndThePortraitsReachTheScreenAtBothSizes) {
    struct Case {
        bool wide;
        u32 frames;
    };
    // The wide run ends in pair 0, whose two portraits are there.
    for (const Case& c : {Case{true, 14}, Case{false, 3}}) {
        SCOPED_TRACE(c.wide ? "1280 x 768" : "640 x 480");
        const TempFolder dir{"apprun_board_display_scene"};
        const ScopedEnv video{"SDL_VIDEODRIVER", "dummy"};
        const ScopedEnv runtime{"PLATFORM_RUNTIME_DIR", dir.path()};
        const std::string data = dir.path("rundata");
        std::filesystem::copy(APPRUN_RUNDATA, data, std::filesystem::copy_options::recursive);
        const std::string png = dir.path("board.png");
        std::vector<std::string> args = {
            APPRUN_PATH, "--data", data, "--scene", "board-display", "--frames", std::to_string(c.frames),
            "--png",     png};
        if (c.wide)
            args.push_back("--hd");
        const ToolRun result = runToolShared(args, dir, {{"rundata"}, {"board.png"}});
        // A failed ASSERT leaves the whole test, so when the wide run fails the 640 x 480 one is
        // not tried.
        ASSERT_EQ(result.exitCode, 0) << result.err;

        // The row range and the 224 are literal text, so a line printed with other values does not
        // match and shows up below as a missing frame.
        const std::regex line(
            "board-display frame ([0-9]+): pattern ([0-9]+) texture ([01]) rows 16-239 copied "
            "([0-9]+) of 224 other ([0-9]+); bars ([0-9]+)(.*)\n");
        // Keyed by frame, so the checks run in frame order; a frame printed twice keeps its later
        // line and counts once.
        std::map<u32, BoardSceneLine> lines;
        for (auto it = std::sregex_iterator(result.out.begin(), result.out.end(), line);
             it != std::sregex_iterator(); ++it)
            lines[static_cast<u32>(std::stoul((*it)[1]))] = {
                static_cast<u32>(std::stoul((*it)[2])), static_cast<u32>(std::stoul((*it)[3])),
                static_cast<u32>(std::stoul((*it)[4])), static_cast<u32>(std::stoul((*it)[5])),
                static_cast<u32>(std::stoul((*it)[6])), (*it)[7]};
        ASSERT_EQ(lines.size(), c.frames) << result.out;
        // The bars of each character pair: both portraits, the right one read as 32, one missing.
        const std::string pairBars[3] = {" 0,24-160,744 p05_l 1120,24-1280,744 p12_r",
                                         " 0,24-160,744 p07_l 1120,24-1280,744 p31_r", ""};
        for (const auto& [frame, l] : lines) {
            SCOPED_TRACE("frame " + std::to_string(frame));
            EXPECT_EQ(l.pattern, frame);
            // Frame 0 has no predecessor: frame - 1 would wrap, and the lookup would add an entry
            // to the map being walked.
            if (frame > 0) {
                EXPECT_NE(l.texture, lines[frame - 1].texture) << "a texture written twice running";
            }
            EXPECT_EQ(l.copied, 224u);
            EXPECT_EQ(l.other, 0u);
            // The pairs take turns, kBoardDisplayPairFrames frames each, and start over after the
            // third.
            const u32 pair = (frame / kBoardDisplayPairFrames) % 3;
            const bool drawn = c.wide && pair != 2;
            EXPECT_EQ(l.bars, drawn ? 2u : 0u);
            EXPECT_EQ(l.barText, drawn ? pairBars[pair] : "");
        }

        u32 width = 0, height = 0;
        std::vector<u32> pixels;
        std::string error;
        ASSERT_TRUE(port::gpu::readPng(png, width, height, pixels, error)) << error;
        ASSERT_EQ(width, c.wide ? 1280u : 640u);
        ASSERT_EQ(height, c.wide ? 768u : 480u);
        // The picture shows the frame before the last: its pattern, its characters.
        const u32 shown = c.frames - 2;
        // The 224 visible rows are drawn three times as tall on the wide screen and twice on the
        // other, leaving 48 or 16 black lines above and below.
        const s32 lines224 = c.wide ? 672 : 448;
        const s32 top = (static_cast<s32>(height) - lines224) / 2, left = c.wide ? 160 : 0;
        const s32 pictureWidth = c.wide ? 960 : 640;
        u32 wrong = 0, outside = 0;
        for (s32 y = 0; y < static_cast<s32>(height); ++y)
            for (s32 x = 0; x < static_cast<s32>(width); ++x) {
                const u32 got = pixels[static_cast<size_t>(y) * width + x];
                if (x < left || x >= left + pictureWidth || y < top || y >= top + lines224) {
                    // Black, where no bar covers.
                    const bool bar = c.wide && (x < 160 || x >= 1120) && y >= 24 && y < 744;
                    // Pixels under the bars are not judged here; the portrait check below reads
                    // them.
                    outside += !bar && got != 0xFF000000u;
                    continue;
                }
                // Scales back to the board, multiplying before the division truncates. On the wide
                // screen y = 48 to 50 give row 16, y = 51 gives 17 and y = 719 gives 239; columns
                // run from 64 to 447.
                const u32 row = 16 + static_cast<u32>((y - top) * 224 / lines224);
                const u32 column = 64 + static_cast<u32>((x - left) * 384 / pictureWidth);
                wrong += !boardSceneNear(got, boardSceneScreen(boardDisplayPixel(column, row, shown)));
            }
        EXPECT_EQ(wrong, 0u);
        EXPECT_EQ(outside, 0u);
        if (c.wide) {
            // The codes below are those of pair 0 (p05_l and p12_r), so a changed frame count or
            // pair length has to stop here.
            ASSERT_EQ((shown / kBoardDisplayPairFrames) % 3, 0u);
            const u32 codes[2] = {5, 12};
            u32 bad = 0;
            for (u32 side = 0; side < 2; ++side)
                for (u32 y = 0; y < kBoardDisplayPortraitHeight; ++y)
                    for (u32 x = 0; x < kBoardDisplayPortraitWidth; ++x) {
                        // Portraits are drawn one texel to a pixel, from the top left corner of
                        // each bar: (0, 24) and (1120, 24).
                        const u32 got =
                            pixels[static_cast<size_t>(24 + y) * width + (side == 0 ? 0 : 1120) + x];
                        bad += !boardSceneNear(
                            got, boardSceneScreen(boardDisplayPortraitTexel(codes[side], side, x, y)));
                    }
            EXPECT_EQ(bad, 0u);
        }
    }
}

} // namespace
