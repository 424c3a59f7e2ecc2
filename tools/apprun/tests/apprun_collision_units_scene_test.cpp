// apprun --scene collision-units as a user runs it: every printed line of the mover sliding from
// the left stone through the post, its contacts and their depth against the spheres' overlap, and the
// ball dropped over the boulder held outside it; then where the last picture draws the spheres.

#include "port/gpu/gpu_device.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"
#include "tests/support/tool_run.h"
#include "tests/support/tool_run_shared.h"
#include "tools/apprun/apprun_collision_units_scene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace {

// From the left stone through the post to the gap before the right stone, which the last picture
// draws.
constexpr u32 kCollisionUnitsTestFrames = 39;
constexpr u32 kCollisionUnitsTestWidth = 320, kCollisionUnitsTestHeight = 240;
// The lines' six places and the float sums behind them.
constexpr f64 kCollisionUnitsTestNear = 1e-4;

struct CollisionUnitsTestLine {
    f64 mover;
    long contacts;
    f64 depth, drop, allowedX, allowedY;
    unsigned long code;
};

struct CollisionUnitsTestBlob {
    u32 count = 0;
    f64 x = 0.0, y = 0.0;
};

TEST(CollisionUnitsSceneTest, ContactsFollowTheOverlapAndTheBallNeverEntersTheBoulder) {
    const TempFolder dir{"apprun_collision_units_scene"};
    const ScopedEnv video{"SDL_VIDEODRIVER", "dummy"};
    const ScopedEnv runtime{"PLATFORM_RUNTIME_DIR", dir.path()};
    const std::string data = dir.path("rundata");
    std::filesystem::copy(APPRUN_RUNDATA, data, std::filesystem::copy_options::recursive);
    const std::string png = dir.path("collision_units.png");
    const ToolRun result = runToolShared(
        {APPRUN_PATH, "--data", data, "--scene", "collision-units", "--frames",
         std::to_string(kCollisionUnitsTestFrames), "--size",
         std::to_string(kCollisionUnitsTestWidth) + "x" + std::to_string(kCollisionUnitsTestHeight), "--png",
         png},
        dir, {{"rundata"}, {"collision_units.png"}});
    ASSERT_EQ(result.exitCode, 0) << result.err;

    const std::string n = "(-?[0-9]+\\.[0-9]+)";
    const std::regex line("collision-units frame ([0-9]+): mover " + n + " contacts ([0-9]+) depth " + n +
                          " drop " + n + " allowed " + n + " " + n + " code ([0-9]+)\n");
    std::map<u32, CollisionUnitsTestLine> lines;
    for (auto it = std::sregex_iterator(result.out.begin(), result.out.end(), line);
         it != std::sregex_iterator(); ++it)
        lines[static_cast<u32>(std::stoul((*it)[1]))] = {
            std::stod((*it)[2]), std::stol((*it)[3]), std::stod((*it)[4]), std::stod((*it)[5]),
            std::stod((*it)[6]), std::stod((*it)[7]), std::stoul((*it)[8])};
    ASSERT_EQ(lines.size(), (kCollisionUnitsTestFrames - 1) / kCollisionUnitsLineFrames + 1) << result.out;

    const f64 reach = kCollisionUnitsMoverRadius + kCollisionUnitsPostRadius;
    ASSERT_GT(kCollisionUnitsStoneX - kCollisionUnitsStoneRadius - kCollisionUnitsPostRadius,
              2.0 * kCollisionUnitsMoverRadius);
    const f64 clear = kCollisionUnitsBoulderRadius + kCollisionUnitsBallRadius;
    u32 touched = 0, apart = 0, stopped = 0, free = 0;
    for (const auto& [frame, l] : lines) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        EXPECT_EQ(frame % kCollisionUnitsLineFrames, 0u);
        const f64 x = -kCollisionUnitsSweep + 2.0 * kCollisionUnitsSweep *
                                                  static_cast<f64>(frame % kCollisionUnitsCycleFrames) /
                                                  (kCollisionUnitsCycleFrames - 1);
        EXPECT_NEAR(l.mover, x, kCollisionUnitsTestNear);
        // Spheres on one row overlap by the radii less the centres' distance; the mover meets one
        // passive sphere at a time.
        f64 overlap = reach - std::fabs(x);
        for (const f64 side : {-1.0, 1.0})
            overlap = std::max(overlap, kCollisionUnitsMoverRadius + kCollisionUnitsStoneRadius -
                                            std::fabs(x - side * kCollisionUnitsStoneX));
        if (overlap > kCollisionUnitsTestNear) {
            ++touched;
            EXPECT_EQ(l.contacts, 1) << "one contact of the one entry pair";
            EXPECT_NEAR(l.depth, overlap, kCollisionUnitsTestNear);
        } else if (overlap < -kCollisionUnitsTestNear) {
            ++apart;
            EXPECT_EQ(l.contacts, 0) << "a contact of spheres apart";
            EXPECT_EQ(l.depth, 0.0);
        }

        EXPECT_NEAR(l.drop, x, kCollisionUnitsTestNear);
        // Wherever the ball went, it is outside the boulder and between the drop's ends.
        EXPECT_GE(std::hypot(l.allowedX, l.allowedY), clear - 1e-3) << "the ball inside the boulder";
        EXPECT_GE(l.allowedY, kCollisionUnitsDropBottom - kCollisionUnitsTestNear);
        EXPECT_LE(l.allowedY, kCollisionUnitsDropTop + kCollisionUnitsTestNear);
        if (std::fabs(x) < clear - 1e-3) {
            // The straight drop crosses the boulder: it must have met it.
            ++stopped;
            EXPECT_NE(l.code, 0u) << "dropped through the boulder";
            EXPECT_GT(l.allowedY, kCollisionUnitsDropBottom + kCollisionUnitsTestNear);
        } else if (std::fabs(x) > clear + 1e-3) {
            ++free;
            EXPECT_EQ(l.code, 0u) << "met nothing, yet stopped";
            EXPECT_NEAR(l.allowedX, x, kCollisionUnitsTestNear);
            EXPECT_NEAR(l.allowedY, kCollisionUnitsDropBottom, kCollisionUnitsTestNear);
        }
    }
    // The run shows both sides of each: apart and touching, a free drop and a stopped one.
    EXPECT_GT(touched, 0u);
    EXPECT_GT(apart, 0u);
    EXPECT_GT(stopped, 0u);
    EXPECT_GT(free, 0u);

    u32 width = 0, height = 0;
    std::vector<u32> pixels;
    std::string error;
    ASSERT_TRUE(port::gpu::readPng(png, width, height, pixels, error)) << error;
    ASSERT_EQ(width, kCollisionUnitsTestWidth);
    ASSERT_EQ(height, kCollisionUnitsTestHeight);
    std::map<u32, CollisionUnitsTestBlob> blobs;
    for (u32 y = 0; y < height; ++y)
        for (u32 x = 0; x < width; ++x) {
            CollisionUnitsTestBlob& b = blobs[pixels[static_cast<size_t>(y) * width + x]];
            ++b.count;
            b.x += x;
            b.y += y;
        }
    // The picture presented last is the one recorded in the frame before, which draws the units as
    // the frame before that left them: the mover then in the gap, drawn in the apart colour.
    const u32 drawn = kCollisionUnitsTestFrames - 3;
    ASSERT_EQ(drawn % kCollisionUnitsLineFrames, 0u);
    const CollisionUnitsTestLine& last = lines.at(drawn);
    ASSERT_EQ(last.contacts, 0);
    EXPECT_EQ(blobs[kCollisionUnitsContactColour].count, 0u) << "the mover apart in the contact colour";
    const auto column = [&](f64 wx) { return width / 2.0 + wx * kCollisionUnitsPixelsPerUnit; };
    const auto row = [&](f64 wy) { return height / 2.0 - wy * kCollisionUnitsPixelsPerUnit; };
    const struct {
        const char* name;
        u32 colour;
        f64 x, y, r;
    } circles[] = {
        {"post", kCollisionUnitsPostColour, 0.0, kCollisionUnitsRowY, kCollisionUnitsPostRadius},
        // Two outlines either side of the post: as long as one of twice the radius, centred on it.
        {"stones", kCollisionUnitsStoneColour, 0.0, kCollisionUnitsRowY, 2.0 * kCollisionUnitsStoneRadius},
        {"mover", kCollisionUnitsMoverColour, last.mover, kCollisionUnitsRowY, kCollisionUnitsMoverRadius},
        {"boulder", kCollisionUnitsBoulderColour, 0.0, 0.0, kCollisionUnitsBoulderRadius},
        {"ball", kCollisionUnitsBallColour, last.allowedX, last.allowedY, kCollisionUnitsBallRadius},
    };
    for (const auto& c : circles) {
        SCOPED_TRACE(c.name);
        const CollisionUnitsTestBlob& b = blobs[c.colour];
        // An outline: about its circumference in pixels, less where another drew over it.
        const f64 around = 2.0 * M_PI * c.r * kCollisionUnitsPixelsPerUnit;
        ASSERT_GT(b.count, static_cast<u32>(0.5 * around));
        EXPECT_LT(b.count, static_cast<u32>(3.0 * around));
        EXPECT_NEAR(b.x / b.count, column(c.x), 2.0);
        EXPECT_NEAR(b.y / b.count, row(c.y), 2.0);
    }
}

} // namespace
