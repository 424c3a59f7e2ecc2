// apprun --scene filters as a user runs it: every filter's line, and the filters whose pictures
// follow from a formula checked at their pixels against the unfiltered frame.
//
// The picture stores sRGB; the filters work on linear values, so a pixel's formula is taken
// through the sRGB curves here.

#include "port/gpu/gpu_device.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"
#include "tests/support/tool_run.h"
#include "tests/support/tool_run_shared.h"
#include "tools/apprun/apprun_filters_scene.h"
#include "tools/apprun/tests/scene_lines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace apprun_filters_scene_test {

constexpr s32 kCodes = 3;

f64 filtersDecode(u32 code) {
    const f64 e = code / 255.0;
    return e <= 0.04045 ? e / 12.92 : std::pow((e + 0.055) / 1.055, 2.4);
}
u32 filtersEncode(f64 linear) {
    const f64 l = std::clamp(linear, 0.0, 1.0);
    const f64 e = l <= 0.0031308 ? l * 12.92 : 1.055 * std::pow(l, 1.0 / 2.4) - 0.055;
    return static_cast<u32>(std::lround(e * 255.0));
}
u32 channel(u32 rgb, u32 k) {
    return (rgb >> (16 - 8 * k)) & 0xFF;
}

struct FilterLine {
    u32 changed = 0, pixels = 0, largest = 0, x = 0, y = 0;
    f64 mean = 0.0;
    u32 at[2] = {};       // the pixel of the largest change, before and after
    u32 probe[2][2] = {}; // before, after
    u32 sky[2] = {};
};

// Each channel of `after` within kCodes of `want(channel of before)`.
template <class Want> void expectChannels(u32 before, u32 after, Want want, const char* what) {
    for (u32 k = 0; k < 3; ++k)
        EXPECT_NEAR(static_cast<f64>(channel(after, k)), static_cast<f64>(want(channel(before, k))), kCodes)
            << what << " channel " << k << ": before " << std::hex << before << " after " << after;
}

// The scene's two kinds of line: the reference picture's, then each filter's.
std::vector<std::vector<std::vector<std::string>>> filtersSceneLines(const std::string& out) {
    const std::regex reference("filters reference ([0-9]+)x([0-9]+), ([0-9]+) filters");
    const std::regex line(
        "filter ([a-z-]+): changed ([0-9]+) of ([0-9]+) pixels mean ([0-9.]+) max ([0-9]+) at "
        "([0-9]+) ([0-9]+) before ([0-9A-F]+) after ([0-9A-F]+) probe 0 ([0-9A-F]+) ([0-9A-F]+) "
        "probe 1 ([0-9A-F]+) ([0-9A-F]+) sky ([0-9A-F]+) ([0-9A-F]+)");
    return apprun_test::sceneLines(out, {reference, line});
}

class FiltersSceneTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const TempFolder dir{"apprun_filters"};
        const ScopedEnv video{"SDL_VIDEODRIVER", "dummy"};
        const ScopedEnv runtime{"PLATFORM_RUNTIME_DIR", dir.path()};
        std::filesystem::copy(APPRUN_RUNDATA, dir.path("rundata"), std::filesystem::copy_options::recursive);
        const ToolRun run =
            runToolShared({APPRUN_PATH, "--data", dir.path("rundata"), "--scene", "filters", "--fps", "1000"},
                          dir, {{"rundata"}, {}});
        sExit = run.exitCode;
        sErr = run.err;
        sOut = run.out;
        const auto kinds = filtersSceneLines(sOut);
        sReferences = kinds[0];
        for (const std::vector<std::string>& m : kinds[1]) {
            FilterLine f;
            f.changed = std::stoul(m[2]);
            f.pixels = std::stoul(m[3]);
            f.mean = std::stod(m[4]);
            f.largest = std::stoul(m[5]);
            f.x = std::stoul(m[6]);
            f.y = std::stoul(m[7]);
            f.at[0] = std::stoul(m[8], nullptr, 16);
            f.at[1] = std::stoul(m[9], nullptr, 16);
            for (u32 p = 0; p < 2; ++p)
                for (u32 k = 0; k < 2; ++k)
                    f.probe[p][k] = std::stoul(m[10 + 2 * p + k], nullptr, 16);
            f.sky[0] = std::stoul(m[14], nullptr, 16);
            f.sky[1] = std::stoul(m[15], nullptr, 16);
            sLines[m[1]] = f;
            ++sLineCount;
        }
    }
    static const FilterLine& lineOf(const std::string& name) {
        static const FilterLine none;
        const auto it = sLines.find(name);
        EXPECT_NE(it, sLines.end()) << "no line for " << name << "\n" << sOut;
        return it != sLines.end() ? it->second : none;
    }
    static int sExit;
    static std::string sOut, sErr;
    static std::map<std::string, FilterLine> sLines;
    static std::vector<std::vector<std::string>> sReferences;
    static size_t sLineCount; // the filter lines printed, each filter's once
};
int FiltersSceneTest::sExit = -1;
std::string FiltersSceneTest::sOut, FiltersSceneTest::sErr;
std::map<std::string, FilterLine> FiltersSceneTest::sLines;
std::vector<std::vector<std::string>> FiltersSceneTest::sReferences;
size_t FiltersSceneTest::sLineCount = 0;

TEST_F(FiltersSceneTest, EveryFilterGetsItsLineAfterTheReference) {
    ASSERT_EQ(sExit, 0) << sErr;
    EXPECT_EQ(sErr.find("not registered"), std::string::npos) << sErr;
    ASSERT_EQ(sReferences.size(), 1u) << sOut;
    EXPECT_EQ(sReferences[0][0], "filters reference 640x480, 22 filters");
    EXPECT_EQ(std::stoul(sReferences[0][3]), std::size(kFiltersNames));
    for (const char* name : kFiltersNames)
        EXPECT_EQ(lineOf(name).pixels, 640u * 480u) << name;
    EXPECT_EQ(sLines.size(), std::size(kFiltersNames));
    EXPECT_EQ(sLineCount, std::size(kFiltersNames)) << sOut;
}

// The scanlines alone: rows 0 and 1 of every four keep their colour, rows 2 and 3 lose half their
// light (the mask's black rows at strength 0.5).
TEST_F(FiltersSceneTest, TheTVNoiseDarkensEveryOtherPairOfRowsByHalf) {
    const FilterLine& f = lineOf("tv-noise");
    static_assert(kFiltersProbe[0][1] % 4 < 2 && kFiltersProbe[1][1] % 4 >= 2);
    expectChannels(
        f.probe[0][0], f.probe[0][1], [](u32 c) { return c; }, "kept row");
    expectChannels(
        f.probe[1][0], f.probe[1][1], [](u32 c) { return filtersEncode(0.5 * filtersDecode(c)); },
        "darkened row");
    EXPECT_NEAR(static_cast<f64>(f.changed), 640.0 * 480.0 / 2.0, 640.0 * 480.0 / 50.0);
    // The default look changes the whole picture: noise, the chroma quartered, the band.
    EXPECT_GT(lineOf("tv-band").changed, 640u * 480u * 9 / 10);
}

TEST_F(FiltersSceneTest, TheColourCorrectionsNegativeTurnsEachChannelOver) {
    const FilterLine& f = lineOf("colour-correction");
    const auto negative = [](u32 c) { return filtersEncode(1.0 - filtersDecode(c)); };
    expectChannels(f.probe[0][0], f.probe[0][1], negative, "floor");
    expectChannels(f.sky[0], f.sky[1], negative, "background");
}

// Two requests a frame, both drawn, the better-ranked last: the negative, then the gain of a half
// over its result.
TEST_F(FiltersSceneTest, TheMultiColourCorrectionDrawsItsRequestsTheBestLast) {
    const FilterLine& f = lineOf("multi-colour-correction");
    const auto chain = [](u32 c) { return filtersEncode(0.5 * (1.0 - filtersDecode(c))); };
    expectChannels(f.probe[0][0], f.probe[0][1], chain, "floor");
    expectChannels(f.sky[0], f.sky[1], chain, "background");
}

// The captured picture at half opacity over a live picture whose background turned black: there the
// capture alone shows, halved by the blend factor 127 / 255 on the stored codes. The capture keeps the
// scene's linear picture in 8 bits, so it is taken through that step too. The floor did not change.
TEST_F(FiltersSceneTest, TheCrossFadeShowsTheCaptureAtHalfWhereTheLivePictureChanged) {
    const FilterLine& f = lineOf("cross-fade");
    expectChannels(
        f.sky[0], f.sky[1],
        [](u32 c) {
            const f64 kept = std::lround(filtersDecode(c) * 255.0) / 255.0;
            return static_cast<u32>(std::lround(filtersEncode(kept) * 127.0 / 255.0));
        },
        "background");
    expectChannels(
        f.probe[0][0], f.probe[0][1], [](u32 c) { return c; }, "floor");
}

// The split and the softening grow toward the corners: the floor near the middle keeps its colour,
// the largest change lies in the outer part of the picture.
TEST_F(FiltersSceneTest, TheChromaticAberrationChangesTheEdgesAndKeepsTheMiddle) {
    const FilterLine& f = lineOf("chromatic-aberration");
    EXPECT_GT(f.changed, 0u);
    const f64 dx = (f.x + 0.5) / 640.0 - 0.5, dy = (f.y + 0.5) / 480.0 - 0.5;
    EXPECT_GT(2.0 * (dx * dx + dy * dy), 0.25) << f.x << " " << f.y;
    expectChannels(
        f.probe[0][0], f.probe[0][1], [](u32 c) { return c; }, "floor");
}

// The edges only: the open floor keeps its colour, the changed pixels are a small part of the
// picture (the horizon, the boxes' outlines, the checker's edges).
TEST_F(FiltersSceneTest, TheEdgeAntiAliasingSmoothsTheEdgesAlone) {
    const FilterLine& f = lineOf("edge-anti-aliasing");
    EXPECT_GT(f.changed, 100u);
    EXPECT_LT(f.changed, 640u * 480u / 10);
    expectChannels(
        f.probe[0][0], f.probe[0][1], [](u32 c) { return c; }, "floor");
    expectChannels(
        f.sky[0], f.sky[1], [](u32 c) { return c; }, "background");
}

// The boxes' silhouettes: a thin line, dark where it lies, the open floor and the background kept.
TEST_F(FiltersSceneTest, TheOutlineDrawsTheBoxesSilhouettesAlone) {
    const FilterLine& f = lineOf("outline");
    EXPECT_GT(f.changed, 200u);
    EXPECT_LT(f.changed, 640u * 480u / 50);
    expectChannels(
        f.probe[0][0], f.probe[0][1], [](u32 c) { return c; }, "floor");
    expectChannels(
        f.sky[0], f.sky[1], [](u32 c) { return c; }, "background");
}

// The Reinhard curve at the fixed exposure of 2 with the range 2 (an exposed 2 is white): the lit
// floor brightens by the curve.
TEST_F(FiltersSceneTest, TheToneMapMapsTheFloorThroughTheReinhardCurve) {
    const FilterLine& f = lineOf("tone-map");
    const auto reinhard = [](u32 c) {
        const f64 y = 2.0 * filtersDecode(c);
        return filtersEncode(y * (1.0 + y / 4.0) / (1.0 + y));
    };
    expectChannels(f.probe[0][0], f.probe[0][1], reinhard, "floor");
    expectChannels(f.probe[1][0], f.probe[1][1], reinhard, "darker floor");
    EXPECT_GT(f.mean, 10.0);
}

// The haze moves the picture by its noise over the far part of the picture.
TEST_F(FiltersSceneTest, TheHazeDisplacesThePicture) {
    const FilterLine& f = lineOf("haze");
    EXPECT_GT(f.changed, 640u * 480u / 20);
    EXPECT_GT(f.mean, 1.0);
}

// What an additive pass gained over the reference at a pixel, decoded to linear light per channel:
// the blend adds the encoded glow onto the codes the picture holds.
struct FiltersGain {
    f64 linear[3];
    u32 codes[3];
};
FiltersGain gainOf(u32 before, u32 after) {
    FiltersGain g{};
    for (u32 k = 0; k < 3; ++k) {
        const u32 b = channel(before, k), a = channel(after, k);
        g.codes[k] = a > b ? a - b : 0;
        g.linear[k] = filtersDecode(g.codes[k]);
    }
    return g;
}
// A glow of one hue `hue` (linear, any scale) added at a pixel: each channel's gain is the encoded
// hue scaled by one factor, taken from the channel `by`; no channel lost light.
void expectGlowOfHue(u32 before, u32 after, const f64 hue[3], u32 by, const char* what) {
    for (u32 k = 0; k < 3; ++k)
        EXPECT_GE(channel(after, k) + 1, channel(before, k)) << what << " channel " << k;
    const FiltersGain g = gainOf(before, after);
    ASSERT_LT(channel(after, by), 255u) << what << ": the gain is cut at white";
    ASSERT_GT(g.codes[by], 10u) << what << ": no glow";
    const f64 scale = g.linear[by] / hue[by];
    // A channel cut at white keeps no measure of its gain.
    for (u32 k = 0; k < 3; ++k)
        if (channel(after, k) < 255u) {
            EXPECT_NEAR(static_cast<f64>(g.codes[k]), static_cast<f64>(filtersEncode(scale * hue[k])), kCodes)
                << what << " channel " << k << ": before " << std::hex << before << " after " << after;
        }
}

// The bright pass keeps the pixel's own hue, c (Y - t) / Y, and the floor is one hue under the sky
// light (its grey squares show it), so the level sum added back is that hue scaled: on the floor and
// on the background it reaches. Nothing loses light, and the largest gain is where a bright square
// lies.
TEST_F(FiltersSceneTest, TheBloomAddsTheFloorsHueBackFromItsBrightSquares) {
    const FilterLine& f = lineOf("bloom");
    const f64 hue[3] = {filtersDecode(channel(f.probe[0][0], 0)), filtersDecode(channel(f.probe[0][0], 1)),
                        filtersDecode(channel(f.probe[0][0], 2))};
    expectGlowOfHue(f.probe[0][0], f.probe[0][1], hue, 2, "floor");
    expectGlowOfHue(f.probe[1][0], f.probe[1][1], hue, 2, "darker floor");
    expectGlowOfHue(f.sky[0], f.sky[1], hue, 2, "background");
    expectGlowOfHue(f.at[0], f.at[1], hue, 2, "largest gain");
    EXPECT_GT(f.changed, 640u * 480u / 2);
}

// The occlusion darkens the ambient light, the scene's only light, by one share in every channel:
// at the boxes' feet, never on the open floor or the background.
TEST_F(FiltersSceneTest, TheAmbientOcclusionDarkensTheCreasesByOneShareOfTheLight) {
    const FilterLine& f = lineOf("ambient-occlusion");
    expectChannels(
        f.probe[0][0], f.probe[0][1], [](u32 c) { return c; }, "open floor");
    expectChannels(
        f.probe[1][0], f.probe[1][1], [](u32 c) { return c; }, "open floor");
    expectChannels(
        f.sky[0], f.sky[1], [](u32 c) { return c; }, "background");
    EXPECT_GT(f.changed, 1000u);
    EXPECT_LT(f.changed, 640u * 480u / 4);
    // The most darkened pixel lies at a box's foot, under the boxes' middle row, and keeps the
    // share of its light that red keeps in every channel.
    EXPECT_GT(f.y, 150u);
    EXPECT_LT(f.y, 260u);
    const f64 share = filtersDecode(channel(f.at[1], 0)) / filtersDecode(channel(f.at[0], 0));
    EXPECT_LT(share, 0.9);
    expectChannels(
        f.at[0], f.at[1], [&](u32 c) { return filtersEncode(share * filtersDecode(c)); }, "crease");
}

// Each shaft is grey (the grey option) in the rays' colour: the gains stand in the colour's
// ratios, through the encoding the blend adds.
TEST_F(FiltersSceneTest, TheGodRaysAddShaftsInTheRaysColour) {
    const FilterLine& f = lineOf("god-rays");
    const f64 colour[3] = {kFiltersRaysColour[0], kFiltersRaysColour[1], kFiltersRaysColour[2]};
    expectGlowOfHue(f.probe[0][0], f.probe[0][1], colour, 0, "floor");
    expectGlowOfHue(f.probe[1][0], f.probe[1][1], colour, 0, "darker floor");
    expectGlowOfHue(f.at[0], f.at[1], colour, 0, "largest gain");
    EXPECT_GT(f.changed, 640u * 480u / 2);
}

// The blurs move light about but keep the picture's brightness: a flat region (the background band
// and the floor's middle) comes out as it went in, and each blurs some of the picture. The bokeh is
// focused on the boxes, so its far floor softens; the motion blur smears what the turning camera
// sweeps past.
TEST_F(FiltersSceneTest, TheBlursSoftenThePictureAndKeepItsBrightness) {
    for (const char* name : {"blur", "depth-of-field", "bokeh", "radial-blur", "motion-blur"}) {
        SCOPED_TRACE(name);
        const FilterLine& f = lineOf(name);
        EXPECT_GT(f.changed, 640u * 480u / 20) << "the blur shows";
        EXPECT_LT(f.mean, 16.0) << "a blur does not wash the picture out";
        expectChannels(
            f.sky[0], f.sky[1], [](u32 c) { return c; }, "background");
    }
    // The plain blur, the depth of field and the bokeh: the floor's middle is flat over their reach.
    for (const char* name : {"blur", "depth-of-field", "bokeh"}) {
        const FilterLine& f = lineOf(name);
        for (u32 p = 0; p < 2; ++p)
            for (u32 k = 0; k < 3; ++k)
                EXPECT_NEAR(static_cast<f64>(channel(f.probe[p][1], k)),
                            static_cast<f64>(channel(f.probe[p][0], k)), 8.0)
                    << name << " probe " << p;
    }
}

// The volume noise lays its noise over what is far: the background gains light in every channel,
// the near floor barely changes.
TEST_F(FiltersSceneTest, TheVolumeNoiseLightensTheFarPictureAlone) {
    const FilterLine& f = lineOf("volume-noise");
    for (u32 k = 0; k < 3; ++k)
        EXPECT_GT(channel(f.sky[1], k), channel(f.sky[0], k) + 16) << "channel " << k;
    expectChannels(
        f.probe[0][0], f.probe[0][1], [](u32 c) { return c; }, "near floor");
}

// With --filter the filter stays on past its window, so the picture at the end of a longer run
// still shows it: the probe as the filter's line gives it after, not as it was before.
TEST(FiltersSceneOptionTest, OneFilterStaysOnUntilTheRunEnds) {
    const TempFolder dir{"apprun_filters_one"};
    const ScopedEnv video{"SDL_VIDEODRIVER", "dummy"};
    const ScopedEnv runtime{"PLATFORM_RUNTIME_DIR", dir.path()};
    const std::string data = dir.path("rundata");
    std::filesystem::copy(APPRUN_RUNDATA, data, std::filesystem::copy_options::recursive);
    const std::string png = dir.path("filter.png");
    // The reference's window, the filter's and two frames more.
    const u32 frames = 2 * kFiltersWindowFrames + 2;
    const ToolRun run =
        runTool({APPRUN_PATH, "--data", data, "--scene", "filters", "--filter", "colour-correction",
                 "--frames", std::to_string(frames), "--fps", "1000", "--png", png},
                dir);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // The reference and the one filter's line, no other.
    const auto kinds = filtersSceneLines(run.out);
    ASSERT_EQ(kinds[0].size(), 1u) << run.out;
    EXPECT_EQ(kinds[0][0][3], "1");
    ASSERT_EQ(kinds[1].size(), 1u) << run.out;
    const std::vector<std::string>& m = kinds[1][0];
    EXPECT_EQ(m[1], "colour-correction");
    const u32 before = std::stoul(m[10], nullptr, 16), after = std::stoul(m[11], nullptr, 16);
    ASSERT_NE(before, after);
    u32 width = 0, height = 0;
    std::vector<u32> pixels;
    std::string error;
    ASSERT_TRUE(port::gpu::readPng(png, width, height, pixels, error)) << error;
    ASSERT_EQ(width, 640u);
    ASSERT_EQ(height, 480u);
    EXPECT_EQ(pixels[size_t{kFiltersProbe[0][1]} * width + kFiltersProbe[0][0]] & 0xFFFFFFu, after);
}

TEST(FiltersSceneOptionTest, AnUnknownFilterIsRefusedWithTheFiltersNamed) {
    const TempFolder dir{"apprun_filters_bad"};
    const ScopedEnv video{"SDL_VIDEODRIVER", "dummy"};
    const ScopedEnv runtime{"PLATFORM_RUNTIME_DIR", dir.path()};
    const ToolRun run =
        runTool({APPRUN_PATH, "--data", dir.path(), "--scene", "filters", "--filter", "sepia"}, dir);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find("unknown --filter \"sepia\": one of tv-noise, tv-band,"), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find(", light-scattering\n"), std::string::npos) << run.err;
}

} // namespace apprun_filters_scene_test
