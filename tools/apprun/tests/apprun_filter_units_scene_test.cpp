// apprun --scene filter-units as a user runs it: every line it prints, each filter unit's picture
// checked against its formula at its pixels, the multi filters' weights and draws against their
// ranking, and the noise fog's drift frame by frame.
//
// The picture stores sRGB; the filters work on linear values, so a pixel's formula is taken
// through the sRGB curves here.

#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"
#include "tests/support/tool_run.h"
#include "tests/support/tool_run_shared.h"
#include "tools/apprun/apprun_filter_units_scene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace apprun_filter_units_scene_test {

constexpr u32 kWidth = 160, kHeight = 120;
constexpr f64 kCodes = 3.0;

f64 unitsDecode(u32 code) {
    const f64 e = code / 255.0;
    return e <= 0.04045 ? e / 12.92 : std::pow((e + 0.055) / 1.055, 2.4);
}
u32 unitsEncode(f64 linear) {
    const f64 l = std::clamp(linear, 0.0, 1.0);
    const f64 e = l <= 0.0031308 ? l * 12.92 : 1.055 * std::pow(l, 1.0 / 2.4) - 0.055;
    return static_cast<u32>(std::lround(e * 255.0));
}
u32 unitsChannel(u32 rgb, u32 k) {
    return (rgb >> (16 - 8 * k)) & 0xFF;
}
template <class Want> void expectUnitsChannels(u32 before, u32 after, Want want, const std::string& what) {
    for (u32 k = 0; k < 3; ++k)
        EXPECT_NEAR(static_cast<f64>(unitsChannel(after, k)),
                    static_cast<f64>(want(unitsChannel(before, k), k)), kCodes)
            << what << " channel " << k << ": before " << std::hex << before << " after " << after;
}

struct UnitLine {
    u32 changed = 0, pixels = 0, centre[2] = {}, probe[2] = {};
};
struct MultiLine {
    u32 added = 0, fed = 0;
    std::vector<f64> weights;
    std::vector<std::pair<u32, f64>> drawn;
};
struct QuadrantLine {
    u32 x = 0, y = 0, before = 0, after = 0;
};
struct FogLine {
    u32 frame = 0;
    f64 dt = 0.0, offset[3] = {};
};

class FilterUnitsSceneTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const TempFolder dir{"apprun_filter_units"};
        const ScopedEnv video{"SDL_VIDEODRIVER", "dummy"};
        const ScopedEnv runtime{"PLATFORM_RUNTIME_DIR", dir.path()};
        std::filesystem::copy(APPRUN_RUNDATA, dir.path("rundata"), std::filesystem::copy_options::recursive);
        const std::string size = std::to_string(kWidth) + "x" + std::to_string(kHeight);
        const ToolRun run = runToolShared(
            {APPRUN_PATH, "--data", dir.path("rundata"), "--scene", "filter-units", "--size", size}, dir,
            {{"rundata"}, {}});
        sExit = run.exitCode;
        sErr = run.err;
        sOut = run.out;
        const std::regex unit(
            "filter-unit ([a-z-]+): changed ([0-9]+) of ([0-9]+) pixels centre ([0-9A-F]{6}) "
            "([0-9A-F]{6}) probe ([0-9A-F]{6}) ([0-9A-F]{6})");
        const std::regex quadrant(
            "image-plane quadrant ([0-3]) at ([0-9]+) ([0-9]+) before ([0-9A-F]{6}) after "
            "([0-9A-F]{6})");
        const std::regex multi("multi ([a-z-]+): added ([0-9]+) of ([0-9]+) weights((?: [-0-9.]+)*) drew((?: "
                               "[0-9]+:[-0-9.]+)*)");
        const std::regex fog(
            "noise-fog frame ([0-9]+) dt ([-0-9.]+) offset ([-0-9.]+) ([-0-9.]+) ([-0-9.]+)");
        std::istringstream lines(sOut);
        std::string line;
        std::smatch m;
        while (std::getline(lines, line)) {
            if (std::regex_match(line, m, unit)) {
                UnitLine u;
                u.changed = std::stoul(m[2]);
                u.pixels = std::stoul(m[3]);
                for (u32 i = 0; i < 2; ++i) {
                    u.centre[i] = std::stoul(m[4 + i], nullptr, 16);
                    u.probe[i] = std::stoul(m[6 + i], nullptr, 16);
                }
                EXPECT_TRUE(sUnits.emplace(m[1], u).second) << "twice: " << line;
            } else if (std::regex_match(line, m, quadrant)) {
                sQuadrants.push_back({static_cast<u32>(std::stoul(m[2])), static_cast<u32>(std::stoul(m[3])),
                                      static_cast<u32>(std::stoul(m[4], nullptr, 16)),
                                      static_cast<u32>(std::stoul(m[5], nullptr, 16))});
            } else if (std::regex_match(line, m, multi)) {
                MultiLine l;
                l.added = std::stoul(m[2]);
                l.fed = std::stoul(m[3]);
                std::istringstream weights(m[4].str());
                for (f64 w; weights >> w;)
                    l.weights.push_back(w);
                std::istringstream drawn(m[5].str());
                for (std::string d; drawn >> d;)
                    l.drawn.emplace_back(std::stoul(d.substr(0, d.find(':'))),
                                         std::stod(d.substr(d.find(':') + 1)));
                EXPECT_TRUE(sMulti.emplace(m[1], l).second) << "twice: " << line;
            } else if (std::regex_match(line, m, fog)) {
                sFog.push_back({static_cast<u32>(std::stoul(m[1])),
                                std::stod(m[2]),
                                {std::stod(m[3]), std::stod(m[4]), std::stod(m[5])}});
            } else if (line.rfind("filter-units reference ", 0) == 0) {
                sReference = line;
            } else if (line.rfind("filter-unit", 0) == 0 || line.rfind("multi ", 0) == 0 ||
                       line.rfind("image-plane", 0) == 0 || line.rfind("noise-fog", 0) == 0) {
                ADD_FAILURE() << "a line of the scene out of its form: " << line;
            }
        }
    }
    static const UnitLine& unitOf(const std::string& name) {
        static const UnitLine none;
        const auto it = sUnits.find(name);
        EXPECT_NE(it, sUnits.end()) << "no line for " << name << "\n" << sOut;
        return it != sUnits.end() ? it->second : none;
    }
    static const MultiLine& multiOf(const std::string& name) {
        static const MultiLine none;
        const auto it = sMulti.find(name);
        EXPECT_NE(it, sMulti.end()) << "no multi line for " << name << "\n" << sOut;
        return it != sMulti.end() ? it->second : none;
    }
    static int sExit;
    static std::string sOut, sErr, sReference;
    static std::map<std::string, UnitLine> sUnits;
    static std::map<std::string, MultiLine> sMulti;
    static std::vector<QuadrantLine> sQuadrants;
    static std::vector<FogLine> sFog;
};
int FilterUnitsSceneTest::sExit = -1;
std::string FilterUnitsSceneTest::sOut, FilterUnitsSceneTest::sErr, FilterUnitsSceneTest::sReference;
std::map<std::string, UnitLine> FilterUnitsSceneTest::sUnits;
std::map<std::string, MultiLine> FilterUnitsSceneTest::sMulti;
std::vector<QuadrantLine> FilterUnitsSceneTest::sQuadrants;
std::vector<FogLine> FilterUnitsSceneTest::sFog;

TEST_F(FilterUnitsSceneTest, EveryFilterUnitGetsItsLinesAfterTheReference) {
    ASSERT_EQ(sExit, 0) << sErr;
    EXPECT_EQ(sErr.find("not registered"), std::string::npos) << sErr;
    EXPECT_EQ(sReference, "filter-units reference 160x120") << sOut;
    for (const char* name : kFilterUnitsNames)
        EXPECT_EQ(unitOf(name).pixels, kWidth * kHeight) << name;
    EXPECT_EQ(sUnits.size(), std::size(kFilterUnitsNames));
    EXPECT_EQ(sMulti.size(), 3u);
    EXPECT_EQ(sQuadrants.size(), 4u);
}

// Each quarter of the picture shows the texel its middle maps to through the quarter turn (u, v) to
// (1 - v, u) on a square texture, times the tint, blended by the tint's alpha over the picture's
// stored codes (the source alpha over its inverse).
TEST_F(FilterUnitsSceneTest, TheImagePlaneShowsItsTextureTurnedAndTinted) {
    ASSERT_EQ(sQuadrants.size(), 4u);
    const f64 angle = kFilterUnitsPlaneAngle * M_PI / 180.0;
    for (const QuadrantLine& q : sQuadrants) {
        const f64 u = (q.x + 0.5) / kWidth - 0.5, v = (q.y + 0.5) / kHeight - 0.5;
        // The rotation about the middle, as a row vector times rows (cos, sin), (-sin, cos).
        const f64 tu = u * std::cos(angle) - v * std::sin(angle) + 0.5;
        const f64 tv = u * std::sin(angle) + v * std::cos(angle) + 0.5;
        const u32 texel = kFilterUnitsTexels[(tv < 0.5 ? 0 : 2) + (tu < 0.5 ? 0 : 1)];
        expectUnitsChannels(
            q.before, q.after,
            [&](u32, u32 k) {
                const u32 code = (texel >> (16 - 8 * k)) & 0xFF;
                const f64 a = kFilterUnitsPlaneColour[3];
                return static_cast<u32>(
                    std::lround(a * unitsEncode(unitsDecode(code) * kFilterUnitsPlaneColour[k]) +
                                (1.0 - a) * unitsChannel(q.before, k)));
            },
            "quadrant at " + std::to_string(q.x) + " " + std::to_string(q.y));
    }
    EXPECT_GT(unitOf("image-plane").changed, kWidth * kHeight * 9 / 10);
}

// The noise fog draws nothing; its offset drifts by direction x speed x dt each frame, a component
// past 1 coming back at -1.
TEST_F(FilterUnitsSceneTest, TheNoiseFogDriftsAndWrapsWithoutDrawing) {
    EXPECT_EQ(unitOf("noise-fog").changed, 0u);
    ASSERT_EQ(sFog.size(), kFilterUnitsFrames - 2) << sOut;
    f64 offset[3] = {};
    bool wrapped = false;
    for (const FogLine& f : sFog) {
        EXPECT_GT(f.dt, 0.0) << "frame " << f.frame;
        for (u32 k = 0; k < 3; ++k) {
            offset[k] += kFilterUnitsFogDirection[k] * kFilterUnitsFogSpeed * f.dt;
            if (offset[k] > 1.0) {
                offset[k] = -1.0;
                wrapped = true;
            } else if (offset[k] < -1.0) {
                offset[k] = 1.0;
                wrapped = true;
            }
            EXPECT_NEAR(f.offset[k], offset[k], 1e-4) << "frame " << f.frame << " component " << k;
            EXPECT_LE(std::fabs(f.offset[k]), 1.0);
        }
    }
    EXPECT_TRUE(wrapped) << "the run shows the offset coming back";
}

// What a multi filter is expected to rank and draw: the entries of weight above 0 by primary key,
// then weight (equal distances here), the best mDrawMax, drawn the best last.
std::vector<u32> unitsDrawOrder(const std::vector<f64>& weights, const std::vector<u32>& keys, u32 drawMax) {
    std::vector<u32> ranked;
    for (u32 i = 0; i < weights.size(); ++i)
        if (weights[i] > 0.0)
            ranked.push_back(i);
    std::stable_sort(ranked.begin(), ranked.end(), [&](u32 a, u32 b) {
        return keys[a] != keys[b] ? keys[a] > keys[b] : weights[a] > weights[b];
    });
    ranked.resize(std::min<size_t>(ranked.size(), std::min<u32>(drawMax, 4)));
    std::reverse(ranked.begin(), ranked.end());
    return ranked;
}

struct UnitsMultiCase {
    const char* name;
    u32 added, fed;
    std::vector<f64> weights; // by the entry's own formula
    std::vector<u32> keys;
    u32 drawMax;
    std::vector<f64> factors; // each entry's view factor
};

f64 unitsBlurWeight(f64 centreX) {
    const f64 dx = std::fabs(0.5 - centreX);
    if (dx > kFilterUnitsBlurEndW)
        return 0.0;
    return dx > kFilterUnitsBlurStartW
               ? (kFilterUnitsBlurEndW - dx) / (kFilterUnitsBlurEndW - kFilterUnitsBlurStartW)
               : 1.0;
}

TEST_F(FilterUnitsSceneTest, EachMultiFilterWeighsItsEntriesAndDrawsTheBestLast) {
    const UnitsMultiCase cases[] = {
        // Screen-centred blurs: the one off the middle weighs less; one is drawn.
        {"multi-blur",
         2,
         2,
         {unitsBlurWeight(kFilterUnitsBlurCentreX[0]), unitsBlurWeight(kFilterUnitsBlurCentreX[1])},
         {1, 1},
         1,
         {1.0, 1.0}},
        // At the eye, inside the distance window: the view factor; the third request is for view 1
        // only, the fourth finds no entry left.
        {"multi-colour-correction",
         kFilterUnitsGradeEntries,
         kFilterUnitsGradeRequests,
         {1.0, 1.0, 0.0},
         {kFilterUnitsGradeKey[0], kFilterUnitsGradeKey[1], kFilterUnitsGradeKey[2]},
         4,
         {1.0, 1.0, 1.0}},
        // Directional rays: no window, the view factor alone.
        {"multi-god-rays",
         2,
         2,
         {kFilterUnitsRaysFactor[0], kFilterUnitsRaysFactor[1]},
         {1, 1},
         1,
         {kFilterUnitsRaysFactor[0], kFilterUnitsRaysFactor[1]}},
    };
    for (const UnitsMultiCase& c : cases) {
        SCOPED_TRACE(c.name);
        const MultiLine& l = multiOf(c.name);
        EXPECT_EQ(l.added, c.added);
        EXPECT_EQ(l.fed, c.fed);
        ASSERT_EQ(l.weights.size(), c.weights.size());
        for (size_t i = 0; i < c.weights.size(); ++i)
            EXPECT_NEAR(l.weights[i], c.weights[i], 1e-5) << "entry " << i;
        const std::vector<u32> order = unitsDrawOrder(c.weights, c.keys, c.drawMax);
        ASSERT_EQ(l.drawn.size(), order.size());
        for (size_t i = 0; i < order.size(); ++i) {
            EXPECT_EQ(l.drawn[i].first, order[i]) << "draw " << i;
            EXPECT_NEAR(l.drawn[i].second, c.factors[order[i]], 1e-5) << "draw " << i;
        }
    }
}

// The colour correction draws the negative, then the gain of a half over its result, everywhere.
TEST_F(FilterUnitsSceneTest, TheMultiColourCorrectionChainsItsDrawnEntries) {
    const UnitLine& f = unitOf("multi-colour-correction");
    const auto chain = [](u32 c, u32) { return unitsEncode(0.5 * (1.0 - unitsDecode(c))); };
    expectUnitsChannels(f.centre[0], f.centre[1], chain, "centre");
    expectUnitsChannels(f.probe[0], f.probe[1], chain, "floor");
    EXPECT_GT(f.changed, kWidth * kHeight * 9 / 10);
}

// The radial blur about the picture's middle leaves the middle as it was and smears the floor's
// squares further out; the god rays add warm shafts, red gaining most and blue least.
TEST_F(FilterUnitsSceneTest, TheMultiBlurAndGodRaysChangeThePictureAsTheirEntriesSay) {
    const UnitLine& blur = unitOf("multi-blur");
    expectUnitsChannels(
        blur.centre[0], blur.centre[1], [](u32 c, u32) { return c; }, "blur centre");
    EXPECT_GT(blur.changed, kWidth * kHeight / 10);
    EXPECT_NE(blur.probe[0], blur.probe[1]);

    const UnitLine& rays = unitOf("multi-god-rays");
    EXPECT_GT(rays.changed, kWidth * kHeight / 2);
    f64 gain[3];
    for (u32 k = 0; k < 3; ++k) {
        gain[k] = unitsDecode(unitsChannel(rays.probe[1], k)) - unitsDecode(unitsChannel(rays.probe[0], k));
        EXPECT_GT(gain[k], 0.0) << "channel " << k;
    }
    EXPECT_GE(gain[0], gain[1]);
    EXPECT_GE(gain[1], gain[2]);
}

} // namespace apprun_filter_units_scene_test
