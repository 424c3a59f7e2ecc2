// apprun --scene tail-chain as a user runs it: every printed line while the tail falls and settles
// and the hip then turns once round (its reach into the box, its angles past their limits and its
// difference from the coprocessor job), each held to what the chain's step order and its angle
// limit allow, and the last picture seen from above and from the hip's side. The run paces 60
// frames a second, a turn step a frame.

#include "port/gpu/gpu_device.h"
#include "tests/fixtures/model/tail_chain_fixture.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"
#include "tests/support/tool_run.h"
#include "tests/support/tool_run_shared.h"
#include "tools/apprun/apprun_tail_chain_scene.h"
#include "tools/apprun/tests/scene_lines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace apprun_tail_chain_test {

constexpr u32 kTailSceneWidth = 640, kTailSceneHeight = 480;
// The tail starts level and falls for about a second before it trails the turn.
constexpr u32 kTailSceneSettleFrames = 60;
// The settling and a whole turn of the hip after it, 3 degrees a frame.
constexpr u32 kTailSceneFrames = kTailSceneSettleFrames + 120;
// A node resting on the box's face touches it: its reach inside is zero up to the float's rounding;
// the lag limits hold the trailing tail as closely.
constexpr f64 kTailSceneTouch = 1e-3;
// Lines are drawn a pixel wide on either side of where they fall.
constexpr f64 kTailSceneLineSlack = 2.0;

struct TailSceneLine {
    f64 penetration, lastMove, anglePast;
    long node;
    f64 angles[3];
    f64 jobDifference;
    long nan;
};

struct Pixel {
    f64 x, y;
};

f64 cross(const Pixel& o, const Pixel& a, const Pixel& b) {
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

// The convex hull of `points` in (column, row) coordinates, each edge with the inside on its left:
// a positive area and a positive cross product for a point inside.
std::vector<Pixel> convexHull(std::vector<Pixel> points) {
    std::sort(points.begin(), points.end(),
              [](const Pixel& a, const Pixel& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    if (points.size() < 3)
        return points;
    std::vector<Pixel> hull(2 * points.size());
    size_t k = 0;
    for (const Pixel& p : points) {
        while (k >= 2 && cross(hull[k - 2], hull[k - 1], p) <= 0.0)
            --k;
        hull[k++] = p;
    }
    for (size_t i = points.size() - 1, lower = k + 1; i-- > 0;) {
        while (k >= lower && cross(hull[k - 2], hull[k - 1], points[i]) <= 0.0)
            --k;
        hull[k++] = points[i];
    }
    hull.resize(k - 1);
    return hull;
}

f64 hullArea(const std::vector<Pixel>& hull) {
    f64 twice = 0.0;
    for (size_t i = 0; i < hull.size(); ++i) {
        const Pixel& a = hull[i];
        const Pixel& b = hull[(i + 1) % hull.size()];
        twice += a.x * b.y - b.x * a.y;
    }
    return 0.5 * twice;
}

// How far `p` lies inside the hull (pixels); negative outside it.
f64 depthInside(const std::vector<Pixel>& hull, const Pixel& p) {
    f64 depth = INFINITY;
    for (size_t i = 0; i < hull.size(); ++i) {
        const Pixel& a = hull[i];
        const Pixel& b = hull[(i + 1) % hull.size()];
        depth = std::min(depth, cross(a, b, p) / std::hypot(b.x - a.x, b.y - a.y));
    }
    return depth;
}

TEST(TailChainSceneToolTest,
     EveryLineHoldsTheTailOutsideTheBoxWithinItsLimitsAsTheStepOrderAllowsAsTheJobDoes) {
    using namespace model_fixtures;
    const TempFolder dir{"apprun_tail_chain_scene"};
    const ScopedEnv video{"SDL_VIDEODRIVER", "dummy"};
    const ScopedEnv runtime{"PLATFORM_RUNTIME_DIR", dir.path()};
    const std::string data = dir.path("rundata");
    std::filesystem::copy(APPRUN_RUNDATA, data, std::filesystem::copy_options::recursive);
    const std::string png = dir.path("tail_chain.png");
    // Once a build: the whole-process pass takes the run the test's own process made.
    const ToolRun result = runToolShared({APPRUN_PATH, "--data", data, "--scene", "tail-chain", "--frames",
                                          std::to_string(kTailSceneFrames), "--fps", "60", "--png", png},
                                         dir, {{"rundata"}, {"tail_chain.png"}});
    ASSERT_EQ(result.exitCode, 0) << result.err;

    std::map<u32, TailSceneLine> lines;
    const std::string number = "(-?[0-9]+\\.[0-9]{6})";
    const std::regex line("tail-chain frame ([0-9]+): penetration " + number + " last move " + number +
                          " angle past " + number + " node ([0-9]+) angles " + number + " " + number + " " +
                          number + " job difference " + number + " nan ([0-9]+)\n");
    for (const auto& it : apprun_test::sceneLinesOf(result.out, line))
        lines[static_cast<u32>(std::stoul(it[1]))] = {std::stod(it[2]),
                                                      std::stod(it[3]),
                                                      std::stod(it[4]),
                                                      std::stol(it[5]),
                                                      {std::stod(it[6]), std::stod(it[7]), std::stod(it[8])},
                                                      std::stod(it[9]),
                                                      std::stol(it[10])};
    ASSERT_EQ(lines.size(), kTailSceneFrames / kTailChainLineFrames) << result.out;
    f64 farthestReading = 0.0;
    for (const auto& [frame, l] : lines) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        EXPECT_EQ(frame % kTailChainLineFrames, 0u);
        EXPECT_EQ(l.nan, 0);
        EXPECT_EQ(l.jobDifference, 0.0) << "the unit's step and the coprocessor job's differ";
        // Each sub-step collides, then limits the angles, then integrates: a node pressed against
        // the box ends the step inside it by at most what the last integration moved it.
        EXPECT_LE(l.penetration, l.lastMove + kTailSceneTouch) << "a node sunk into the box";
        // The angles are the limit's reading of the place it left, moved by that integration at
        // both ends of the segment.
        ASSERT_GE(l.node, 1);
        ASSERT_LT(l.node, static_cast<long>(kTailNodes));
        const f64 reading = tailLimitReadsPast(static_cast<u32>(l.node), l.angles);
        farthestReading = std::max(farthestReading, reading);
        EXPECT_NEAR(l.anglePast, reading, 2.0 * l.lastMove / kTailSegment + kTailSceneTouch)
            << "a node past its angle limits";
        if (frame < kTailSceneSettleFrames)
            continue;
        // Settled, the tail moves slowly and trails clear of the hanging pose's quarter turn.
        EXPECT_LE(l.penetration, kTailSceneTouch) << "a node sunk into the box";
        EXPECT_LE(l.anglePast, kTailSceneTouch) << "a node past its angle limits";
    }
    // The fall swings the first free node through the hanging pose, where the limit's reading is
    // far past the limit it clamped to.
    EXPECT_GT(farthestReading, 0.1);
    // Hanging freely the tail would reach into the box: it rests against the face instead.
    EXPECT_GT(lines.at(kTailSceneFrames - kTailChainLineFrames).penetration, 0.0);

    u32 width = 0, height = 0;
    std::vector<u32> pixels;
    std::string error;
    ASSERT_TRUE(port::gpu::readPng(png, width, height, pixels, error)) << error;
    ASSERT_EQ(width, kTailSceneWidth);
    ASSERT_EQ(height, kTailSceneHeight);
    // The left half is the view from above, the right half the view from the hip's side.
    std::vector<Pixel> topBox, topTail;
    u32 sideBoxPixels = 0, sideTailPixels = 0;
    u32 sideBoxTop = height, sideBoxBottom = 0, sideBoxBack = 0, sideTailFront = width;
    for (u32 y = 0; y < height; ++y)
        for (u32 x = 0; x < width; ++x) {
            const u32 p = pixels[static_cast<size_t>(y) * width + x];
            const bool box = p == kTailChainBoxColour;
            const bool tail = p == kTailChainTailColour;
            if (x < width / 2) {
                if (box)
                    topBox.push_back({static_cast<f64>(x), static_cast<f64>(y)});
                if (tail)
                    topTail.push_back({static_cast<f64>(x), static_cast<f64>(y)});
            } else if (box) {
                ++sideBoxPixels;
                sideBoxTop = std::min(sideBoxTop, y);
                sideBoxBottom = std::max(sideBoxBottom, y);
                sideBoxBack = std::max(sideBoxBack, x);
            } else if (tail) {
                ++sideTailPixels;
                sideTailFront = std::min(sideTailFront, x);
            }
        }

    // From above the hip's turn leaves the box's outline its size: its hull is the box's top face.
    ASSERT_GT(topBox.size(), 100u) << "the box's outline from above";
    const std::vector<Pixel> hull = convexHull(topBox);
    const f64 faceArea =
        kTailBoxSize[0] * kTailBoxSize[2] * kTailChainPixelsPerUnit * kTailChainPixelsPerUnit;
    EXPECT_NEAR(hullArea(hull), faceArea, 0.1 * faceArea);
    ASSERT_FALSE(topTail.empty()) << "the tail from above";
    f64 deepest = -INFINITY;
    for (const Pixel& p : topTail)
        deepest = std::max(deepest, depthInside(hull, p));
    EXPECT_LE(deepest, kTailSceneLineSlack) << "the tail drawn inside the box's outline from above";

    // From the side the box spans its height about the view's centre.
    EXPECT_GT(sideBoxPixels, 100u) << "the box's edges from the side";
    const f64 boxTopY = kTailHipHeight + kTailBoxCentre[1] + 0.5 * kTailBoxSize[1];
    const f64 boxBottomY = kTailHipHeight + kTailBoxCentre[1] - 0.5 * kTailBoxSize[1];
    const auto row = [&](f64 worldY) {
        return kTailSceneHeight / 2.0 - (worldY - kTailChainSideCentreY) * kTailChainPixelsPerUnit;
    };
    EXPECT_NEAR(sideBoxTop, row(boxTopY), kTailSceneLineSlack);
    EXPECT_NEAR(sideBoxBottom, row(boxBottomY), kTailSceneLineSlack);
    // From the hip's side the box's back face is half its depth behind the hip, and the tail hangs
    // behind it, its nodes' centres a radius out.
    const f64 backColumn =
        3.0 * kTailSceneWidth / 4.0 + (0.5 * kTailBoxSize[2] - kTailBoxCentre[2]) * kTailChainPixelsPerUnit;
    EXPECT_NEAR(sideBoxBack, backColumn, kTailSceneLineSlack) << "the box's back face";
    EXPECT_GE(sideTailFront, backColumn + kTailNodeRadius * kTailChainPixelsPerUnit - kTailSceneLineSlack)
        << "the tail drawn into the box from the hip's side";
    // Five segments of the tail, hanging behind the box.
    EXPECT_GT(sideTailPixels,
              static_cast<u32>((kTailNodes - 1) * kTailSegment * kTailChainPixelsPerUnit / 2.0))
        << "the tail from the side";
}

} // namespace apprun_tail_chain_test
