// apprun --scene leaf-models as a user runs it: the facial unit's lines every 30 frames and the last
// picture, the quad beside its mirror.
//
// The expectations are worked from the scene's terms: the face animation loops over 100 frames and
// steps one frame a frame, so after F frames its frame is F, less 100 once it reached 100; the
// weight of expression 1 rises linearly to 1 at frame 50 and falls to 0 at 100. The joints are
// posed before the frame advances, so they show the weight of the frame before. The picture is
// 640 x 480 through a 40-degree vertical field of view from 500 units; the mirror is the quad
// reflected about x = 0, the screen's centre column.

#include "port/gpu/gpu_device.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"
#include "tests/support/tool_run.h"
#include "tests/support/tool_run_shared.h"
#include "tools/apprun/apprun_leaf_scene.h"
#include "tools/apprun/tests/scene_lines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace {

constexpr u32 kLeafSceneWidth = 640, kLeafSceneHeight = 480;
constexpr f64 kLeafSceneHalfFovTangent = 0.36397023426620234; // tan(20 degrees)
constexpr u32 kLeafSceneQuadPixel = 0xFF000000u | kLeafQuadColour;
constexpr u32 kLeafSceneClearPixel = 0xFF000000u | kLeafClearColour;
// Pixels whose centre lies this close to the quad's outline may go either way.
constexpr f64 kLeafSceneEdge = 1.5;

struct LeafSceneLine {
    f64 frame, weight, jaw, brow;
};

std::map<u32, LeafSceneLine> leafSceneLines(const std::string& out) {
    std::map<u32, LeafSceneLine> lines;
    const std::string number = "(-?[0-9]+\\.[0-9]+)";
    const std::regex line("leaf-models frame ([0-9]+): facial frame " + number + " weight " + number +
                          " jaw " + number + " brow " + number + "\n");
    for (const auto& it : apprun_test::sceneLinesOf(out, line))
        lines[static_cast<u32>(std::stoul(it[1]))] = {std::stod(it[2]), std::stod(it[3]), std::stod(it[4]),
                                                      std::stod(it[5])};
    return lines;
}

// Expression 1's weight at animation frame f.
f64 leafSceneWeight(f64 f) {
    const f64 peak = kLeafWeightPeakFrame, end = kLeafFaceFrames;
    return f <= peak ? f / peak : (end - f) / (end - peak);
}

// The quad's outline in screen pixels (x right, y down).
struct LeafScenePoint {
    f64 x, y;
};
std::vector<LeafScenePoint> leafSceneQuadOnScreen() {
    const f64 scale = (kLeafSceneHeight / 2.0) / (kLeafCameraDistance * kLeafSceneHalfFovTangent);
    std::vector<LeafScenePoint> outline;
    for (const auto& c : kLeafQuadCorners)
        outline.push_back({kLeafSceneWidth / 2.0 + c[0] * scale, kLeafSceneHeight / 2.0 - c[1] * scale});
    return outline;
}

f64 leafSceneSegmentDistance(const LeafScenePoint& p, const LeafScenePoint& a, const LeafScenePoint& b) {
    const f64 dx = b.x - a.x, dy = b.y - a.y;
    const f64 t = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
    return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

// Inside the convex outline, and the distance to its nearest side.
bool leafSceneInside(const std::vector<LeafScenePoint>& outline, const LeafScenePoint& p, f64& edge) {
    bool inside = true;
    edge = 1e9;
    f64 sign = 0.0;
    for (size_t i = 0; i < outline.size(); ++i) {
        const LeafScenePoint& a = outline[i];
        const LeafScenePoint& b = outline[(i + 1) % outline.size()];
        const f64 side = (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
        if (sign == 0.0)
            sign = side;
        else if (side * sign < 0.0)
            inside = false;
        edge = std::min(edge, leafSceneSegmentDistance(p, a, b));
    }
    return inside;
}

// A run is made once for all the tests that ask for it, on a fresh copy of the build's run data.
class LeafModelsSceneTest : public ::testing::Test {
protected:
    ToolRun run(u32 frames, const std::vector<std::string>& extra = {},
                const std::vector<std::string>& writes = {}) {
        const std::string data = mDir.path("rundata");
        std::filesystem::remove_all(data);
        std::filesystem::copy(APPRUN_RUNDATA, data, std::filesystem::copy_options::recursive);
        std::vector<std::string> arguments = {
            APPRUN_PATH, "--data", data, "--scene", "leaf-models", "--frames", std::to_string(frames),
            "--fps",     "1000"};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return runToolShared(arguments, mDir, {{"rundata"}, writes});
    }

    // The last picture of a run of `frames`; empty, the failure reported, when the run or the file
    // fails.
    std::vector<u32> runPicture(u32 frames) {
        const std::string png = mDir.path("leaf.png");
        const ToolRun result = run(frames, {"--png", png}, {"leaf.png"});
        if (result.exitCode != 0) {
            ADD_FAILURE() << result.err;
            return {};
        }
        std::vector<u32> pixels;
        u32 width = 0, height = 0;
        std::string error;
        if (!port::gpu::readPng(png, width, height, pixels, error)) {
            ADD_FAILURE() << error;
            return {};
        }
        if (width != kLeafSceneWidth || height != kLeafSceneHeight) {
            ADD_FAILURE() << "a picture of " << width << "x" << height;
            return {};
        }
        return pixels;
    }

    const TempFolder mDir{"apprun_leaf_scene"};
    const ScopedEnv mVideo{"SDL_VIDEODRIVER", "dummy"};
    const ScopedEnv mRuntime{"PLATFORM_RUNTIME_DIR", mDir.path()};
};

TEST_F(LeafModelsSceneTest, EveryThirtiethFramePrintsTheFacialFrameItsWeightAndTheFaceItPosed) {
    const ToolRun result = run(120);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::map<u32, LeafSceneLine> lines = leafSceneLines(result.out);
    ASSERT_EQ(lines.size(), 4u) << result.out;
    for (const u32 run : {30u, 60u, 90u, 120u}) {
        SCOPED_TRACE(run);
        ASSERT_EQ(lines.count(run), 1u) << result.out;
        const LeafSceneLine& line = lines.at(run);
        const f64 frame = run >= kLeafFaceFrames ? run - kLeafFaceFrames : run;
        EXPECT_NEAR(line.frame, frame, 1e-3);
        EXPECT_NEAR(line.weight, leafSceneWeight(frame), 1e-3);
        // Posed at the frame before the step; the rotation adds the expression's difference
        // without normalising.
        const f64 posed = leafSceneWeight(frame - 1);
        EXPECT_NEAR(line.jaw, kLeafJawNeutralY + (kLeafJawOpenY - kLeafJawNeutralY) * posed, 1e-3);
        EXPECT_NEAR(line.brow, std::sin(kLeafBrowTurn / 2) * posed, 1e-3);
    }
    // The loop: 120 frames read 20, not 120 or 99.
    EXPECT_NEAR(lines.at(120).frame, 20.0, 1e-3);
}

// The quad where its corners project on the right of the centre column, and its mirror covering
// the mirror image of the quad's pixels, in the quad's colour as it is lit: the quad's slanted side
// shows that it is turned over, not moved across.
// Whether `p` is the quad's colour as its light shades it: opaque, each channel the colour's own
// scaled by one factor (within a step of rounding), not black.
bool ofQuadColour(u32 p) {
    if ((p >> 24) != 0xFFu)
        return false;
    f64 factor = -1.0;
    for (u32 shift : {16u, 8u, 0u}) {
        const f64 own = (kLeafQuadColour >> shift) & 0xFFu, got = (p >> shift) & 0xFFu;
        if (own == 0.0) {
            if (got > 2.0)
                return false;
            continue;
        }
        if (factor < 0.0)
            factor = got / own;
        else if (std::fabs(got - factor * own) > 2.0)
            return false;
    }
    return factor > 0.05;
}

TEST_F(LeafModelsSceneTest, ThePictureShowsTheMirrorCoveringTheQuadsMirrorImage) {
    const std::vector<u32> pixels = runPicture(8);
    ASSERT_FALSE(pixels.empty());
    const std::vector<LeafScenePoint> outline = leafSceneQuadOnScreen();
    const auto at = [&](u32 x, u32 y) { return pixels[y * kLeafSceneWidth + x]; };
    u32 quadPixels = 0, mirrorPixels = 0, insideAway = 0, wrongQuad = 0, wrongMirror = 0, otherColour = 0;
    for (u32 y = 0; y < kLeafSceneHeight; ++y) {
        for (u32 x = 0; x < kLeafSceneWidth; ++x) {
            const u32 p = at(x, y);
            otherColour += !ofQuadColour(p) && p != kLeafSceneClearPixel ? 1 : 0;
            if (x < kLeafSceneWidth / 2)
                continue;
            // The pixel and its mirror image about the centre column.
            const bool quad = p != kLeafSceneClearPixel;
            const bool mirror = at(kLeafSceneWidth - 1 - x, y) != kLeafSceneClearPixel;
            quadPixels += quad ? 1 : 0;
            mirrorPixels += mirror ? 1 : 0;
            f64 edge = 0.0;
            const bool inside = leafSceneInside(outline, {x + 0.5, y + 0.5}, edge);
            if (edge <= kLeafSceneEdge)
                continue;
            insideAway += inside ? 1 : 0;
            wrongQuad += quad != inside ? 1 : 0;
            wrongMirror += mirror != quad ? 1 : 0;
        }
    }
    EXPECT_GT(insideAway, 10000u);
    EXPECT_EQ(wrongQuad, 0u) << "the quad's pixels away from its outline";
    EXPECT_EQ(wrongMirror, 0u) << "the mirror's pixels that do not mirror the quad's";
    EXPECT_EQ(otherColour, 0u);
    // Edges included, the two cover as many pixels within a pixel of the outline's length.
    f64 perimeter = 0.0;
    for (size_t i = 0; i < outline.size(); ++i) {
        const LeafScenePoint& a = outline[i];
        const LeafScenePoint& b = outline[(i + 1) % outline.size()];
        perimeter += std::hypot(b.x - a.x, b.y - a.y);
    }
    EXPECT_NEAR(static_cast<f64>(mirrorPixels), static_cast<f64>(quadPixels), perimeter);
}

// Both units draw the quad textured: the checker of their material's base map shows on each as
// light and dark cells of the lit quad colour (0xE0 and 0x40 texels, the darkest pixel under two
// thirds of the brightest as the target stores them). Drawn without the map each would be one colour.
TEST_F(LeafModelsSceneTest, TheQuadAndItsMirrorShowTheirMaterialsChecker) {
    const std::vector<u32> pixels = runPicture(8);
    ASSERT_FALSE(pixels.empty());
    const std::vector<LeafScenePoint> outline = leafSceneQuadOnScreen();
    u32 darkest[2] = {255, 255}, brightest[2] = {0, 0};
    for (u32 y = 0; y < kLeafSceneHeight; ++y)
        for (u32 x = kLeafSceneWidth / 2; x < kLeafSceneWidth; ++x) {
            f64 edge = 0.0;
            if (!leafSceneInside(outline, {x + 0.5, y + 0.5}, edge) || edge <= kLeafSceneEdge)
                continue;
            const u32 both[2] = {pixels[y * kLeafSceneWidth + x],
                                 pixels[y * kLeafSceneWidth + kLeafSceneWidth - 1 - x]};
            for (u32 k = 0; k < 2; ++k) {
                const u32 green = (both[k] >> 8) & 0xFFu;
                darkest[k] = std::min(darkest[k], green);
                brightest[k] = std::max(brightest[k], green);
            }
        }
    for (u32 k = 0; k < 2; ++k) {
        SCOPED_TRACE(k == 0 ? "the quad" : "its mirror");
        EXPECT_GT(brightest[k], 0x60u);
        EXPECT_LT(3 * darkest[k], 2 * brightest[k]);
    }
}

} // namespace
