// apprun --scene collision-units as a user runs it: every printed line of the mover sliding from
// the left stone through the post, its contacts and their depth against the spheres' overlap, and the
// ball dropped over the boulder and the bumpers held outside them, on the moving platform and on the
// skinned ribbon, the shard's collider node mirroring its group as it slides; then where the last picture
// draws the spheres, the platform and the ribbon.

#include "port/gpu/gpu_device.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"
#include "tests/support/tool_run.h"
#include "tests/support/tool_run_shared.h"
#include "tools/apprun/apprun_collision_units_scene.h"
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

// From the left stone through the post and the gap to the right stone, which the last picture draws
// with the ball on the platform.
constexpr u32 kCollisionUnitsTestFrames = 43;
constexpr u32 kCollisionUnitsTestWidth = 320, kCollisionUnitsTestHeight = 240;
// Pixels a world unit in the test's picture.
constexpr f64 collisionUnitsTestPerUnit = kCollisionUnitsTestHeight / kCollisionUnitsViewUnits;
// The lines' six places and the float sums behind them.
constexpr f64 kCollisionUnitsTestNear = 1e-4;

struct CollisionUnitsTestLine {
    f64 mover;
    long contacts;
    f64 depth, drop, allowedX, allowedY, allowedZ;
    unsigned long code;
    f64 ribbonTop, platform;
    f64 bumper[2];
    unsigned long shardEntries;
    f64 shardX, shardY;
};

// The ribbon's joints at `frame` in the side view, x along it.
std::vector<std::pair<f64, f64>> collisionUnitsTestRibbon(u32 frame) {
    std::vector<std::pair<f64, f64>> joints;
    for (u32 j = 0; j < kCollisionUnitsRibbonJoints; ++j)
        joints.push_back({-kCollisionUnitsRibbonHalf +
                              2.0 * kCollisionUnitsRibbonHalf * j / (kCollisionUnitsRibbonJoints - 1),
                          collisionUnitsRibbonJointY(frame, j)});
    return joints;
}

// The distance from (x, y) to the ribbon's side view: a line through its joints, every vertex a
// blend of the two joints either side by distance and each joint only moved.
f64 collisionUnitsTestRibbonDistance(u32 frame, f64 x, f64 y) {
    const auto joints = collisionUnitsTestRibbon(frame);
    f64 nearest = INFINITY;
    for (size_t j = 0; j + 1 < joints.size(); ++j) {
        const f64 ax = joints[j].first, ay = joints[j].second;
        const f64 dx = joints[j + 1].first - ax, dy = joints[j + 1].second - ay;
        const f64 t = std::clamp(((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
        nearest = std::min(nearest, std::hypot(x - ax - t * dx, y - ay - t * dy));
    }
    return nearest;
}

struct CollisionUnitsTestBlob {
    u32 count = 0;
    f64 x = 0.0, y = 0.0;
};

TEST(CollisionUnitsSceneTest, ContactsFollowTheOverlapAndTheDroppedBallRestsOnAStageBodyOutsideThemAll) {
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
                          " drop " + n + " allowed " + n + " " + n + " " + n + " code ([0-9]+) ribbon top " +
                          n + " platform " + n + " bumpers " + n + " " + n + " shard ([0-9]+) " + n + " " +
                          n + "\n");
    std::map<u32, CollisionUnitsTestLine> lines;
    for (const auto& it : apprun_test::sceneLinesOf(result.out, line))
        lines[static_cast<u32>(std::stoul(it[1]))] = {std::stod(it[2]),
                                                      std::stol(it[3]),
                                                      std::stod(it[4]),
                                                      std::stod(it[5]),
                                                      std::stod(it[6]),
                                                      std::stod(it[7]),
                                                      std::stod(it[8]),
                                                      std::stoul(it[9]),
                                                      std::stod(it[10]),
                                                      std::stod(it[11]),
                                                      {std::stod(it[12]), std::stod(it[13])},
                                                      std::stoul(it[14]),
                                                      std::stod(it[15]),
                                                      std::stod(it[16])};
    ASSERT_EQ(lines.size(), (kCollisionUnitsTestFrames - 1) / kCollisionUnitsLineFrames + 1) << result.out;

    const f64 reach = kCollisionUnitsMoverRadius + kCollisionUnitsPostRadius;
    ASSERT_GT(kCollisionUnitsStoneX - kCollisionUnitsStoneRadius - kCollisionUnitsPostRadius,
              2.0 * kCollisionUnitsMoverRadius);
    const f64 clear = kCollisionUnitsBoulderRadius + kCollisionUnitsBallRadius;
    // Resting on a body: the adjust-position query leaves up to its skin and a little more.
    const f64 rest = kCollisionUnitsSkin + 0.02;
    // The drop runs off the boulder's centre plane: its straight line crosses the boulder nearer
    // the centre than this.
    const f64 crossing = std::sqrt(clear * clear - kCollisionUnitsDropZ * kCollisionUnitsDropZ);
    u32 touched = 0, apart = 0, stopped = 0, free = 0, platformed = 0;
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
        // The shard's collider node holds its group's one sphere where the model sliding against
        // the mover put it this frame.
        EXPECT_EQ(l.shardEntries, 1u);
        EXPECT_NEAR(l.shardX, -x, kCollisionUnitsTestNear);
        EXPECT_NEAR(l.shardY, kCollisionUnitsShardY, kCollisionUnitsTestNear);
        // Every vertex is a blend of joints: the highest is the highest joint, the box a unit above.
        f64 highest = -INFINITY;
        for (const auto& [jx, jy] : collisionUnitsTestRibbon(frame))
            highest = std::max(highest, jy);
        EXPECT_NEAR(l.ribbonTop, highest + 1.0, kCollisionUnitsTestNear);

        // Wherever the ball went, it is outside the boulder and above the ribbon, resting on one.
        const f64 onBoulder = std::hypot(l.allowedX, l.allowedY, l.allowedZ) - clear;
        const f64 onRibbon =
            collisionUnitsTestRibbonDistance(frame, l.allowedX, l.allowedY) - kCollisionUnitsBallRadius;
        EXPECT_GE(onBoulder, -1e-3) << "the ball inside the boulder";
        EXPECT_GE(onRibbon, -1e-3) << "the ball through the ribbon";
        // The platform follows its owner; a ball whose centre is over it is above it.
        EXPECT_NEAR(l.platform, collisionUnitsPlatformY(frame), kCollisionUnitsTestNear);
        const bool overPlatform =
            l.allowedX >= kCollisionUnitsPlatformLeft && l.allowedX <= kCollisionUnitsPlatformRight;
        const f64 onPlatform = overPlatform ? l.allowedY - l.platform - kCollisionUnitsBallRadius : INFINITY;
        if (overPlatform) {
            EXPECT_GE(onPlatform, -1e-3) << "the ball through the platform";
        }
        // The bumpers' entries follow the stage owner; the ball stays out of them.
        f64 onBumper[2];
        bool bumped = false;
        for (u32 b = 0; b < 2; ++b) {
            EXPECT_NEAR(l.bumper[b], kCollisionUnitsBumperX[b] + collisionUnitsStageX(frame),
                        kCollisionUnitsTestNear);
            onBumper[b] = std::hypot(l.allowedX - l.bumper[b], l.allowedY - kCollisionUnitsBumperY[b],
                                     l.allowedZ - kCollisionUnitsDropZ) -
                          kCollisionUnitsBumperRadius - kCollisionUnitsBallRadius;
            EXPECT_GE(onBumper[b], -1e-3) << "the ball inside bumper " << b;
            const f64 across =
                std::fabs(x - l.bumper[b]) - kCollisionUnitsBumperRadius - kCollisionUnitsBallRadius;
            if (across < -1e-3) {
                // The straight drop crosses the bumper: it stayed on it or slid off it.
                bumped = true;
                ++stopped;
                EXPECT_TRUE(onBumper[b] <= rest ||
                            std::fabs(l.allowedX - l.bumper[b]) > std::fabs(x - l.bumper[b]))
                    << "dropped through bumper " << b;
            } else if (across < 1e-3) {
                bumped = true;
            }
        }
        EXPECT_TRUE(onBoulder <= rest || onRibbon <= rest || onPlatform <= rest || onBumper[0] <= rest ||
                    onBumper[1] <= rest)
            << "the ball resting on nothing";
        EXPECT_NE(l.code, 0u) << "the whole drop, through the ribbon";
        if (std::fabs(x) < crossing - 1e-3) {
            // The straight drop crosses the boulder: it met it, and stayed on it or slid off.
            ++stopped;
            EXPECT_TRUE(onBoulder <= rest || std::fabs(l.allowedX) > std::fabs(x))
                << "dropped through the boulder";
        } else if (std::fabs(x) > crossing + 1e-3 && !bumped) {
            // Past the boulder and the bumpers: straight down onto the platform or, clear of it, the
            // ribbon.
            EXPECT_NEAR(l.allowedX, x, 1e-3);
            EXPECT_NEAR(l.allowedZ, kCollisionUnitsDropZ, 1e-3);
            if (overPlatform) {
                ++platformed;
                EXPECT_LE(onPlatform, rest);
            } else if (x < kCollisionUnitsPlatformLeft - kCollisionUnitsBallRadius ||
                       x > kCollisionUnitsPlatformRight + kCollisionUnitsBallRadius) {
                ++free;
                EXPECT_LE(onRibbon, rest);
            }
        }
    }
    // The run shows both sides of each: apart and touching, a free drop and a stopped one.
    EXPECT_GT(touched, 0u);
    EXPECT_GT(apart, 0u);
    EXPECT_GT(stopped, 0u);
    EXPECT_GT(free, 0u);
    EXPECT_GT(platformed, 0u);

    u32 width = 0, height = 0;
    std::vector<u32> pixels;
    std::string error;
    ASSERT_TRUE(port::gpu::readPng(png, width, height, pixels, error)) << error;
    ASSERT_EQ(width, kCollisionUnitsTestWidth);
    ASSERT_EQ(height, kCollisionUnitsTestHeight);
    // The platform shares the boulder's colour, right of the boulder.
    const f64 platformFrom = width / 2.0 + (kCollisionUnitsBoulderRadius + kCollisionUnitsPlatformLeft) /
                                               2.0 * collisionUnitsTestPerUnit;
    std::map<u32, CollisionUnitsTestBlob> blobs;
    // The bumpers too, left of it.
    const f64 bumpersTo = width / 2.0 - 1.2 * collisionUnitsTestPerUnit;
    CollisionUnitsTestBlob platform, bumpers;
    for (u32 y = 0; y < height; ++y)
        for (u32 x = 0; x < width; ++x) {
            const u32 colour = pixels[static_cast<size_t>(y) * width + x];
            CollisionUnitsTestBlob& b = colour != kCollisionUnitsStageColour ? blobs[colour]
                                        : x > platformFrom                   ? platform
                                        : x < bumpersTo                      ? bumpers
                                                                             : blobs[colour];
            ++b.count;
            b.x += x;
            b.y += y;
        }
    // The picture presented last is the one recorded in the frame before, which draws the units as
    // the frame before that left them: the mover then in the right stone, drawn in the contact colour.
    const u32 drawn = kCollisionUnitsTestFrames - 3;
    ASSERT_EQ(drawn % kCollisionUnitsLineFrames, 0u);
    const CollisionUnitsTestLine& last = lines.at(drawn);
    ASSERT_EQ(last.contacts, 1);
    EXPECT_EQ(blobs[kCollisionUnitsMoverColour].count, 0u) << "the touching mover in the apart colour";
    const auto column = [&](f64 wx) { return width / 2.0 + wx * collisionUnitsTestPerUnit; };
    const auto row = [&](f64 wy) { return height / 2.0 - wy * collisionUnitsTestPerUnit; };
    const struct {
        const char* name;
        u32 colour;
        f64 x, y, r;
    } circles[] = {
        {"post", kCollisionUnitsPostColour, 0.0, kCollisionUnitsRowY, kCollisionUnitsPostRadius},
        // Two outlines either side of the post: as long as one of twice the radius, centred on it.
        {"stones", kCollisionUnitsStoneColour, 0.0, kCollisionUnitsRowY, 2.0 * kCollisionUnitsStoneRadius},
        {"mover", kCollisionUnitsContactColour, last.mover, kCollisionUnitsRowY, kCollisionUnitsMoverRadius},
        {"boulder", kCollisionUnitsStageColour, 0.0, 0.0, kCollisionUnitsBoulderRadius},
        {"ball", kCollisionUnitsBallColour, last.allowedX, last.allowedY, kCollisionUnitsBallRadius},
    };
    // Every pixel of the ribbon's colour on its near edge as the drawn frame skinned it.
    u32 ribbonPixels = 0, offRibbon = 0;
    for (u32 y = 0; y < height; ++y)
        for (u32 x = 0; x < width; ++x)
            if (pixels[static_cast<size_t>(y) * width + x] == kCollisionUnitsRibbonColour) {
                ++ribbonPixels;
                const f64 wx = (x + 0.5 - width / 2.0) / collisionUnitsTestPerUnit;
                const f64 wy = (height / 2.0 - y - 0.5) / collisionUnitsTestPerUnit;
                offRibbon +=
                    collisionUnitsTestRibbonDistance(drawn, wx, wy) * collisionUnitsTestPerUnit > 1.5;
            }
    EXPECT_GT(ribbonPixels, static_cast<u32>(1.5 * kCollisionUnitsRibbonHalf * collisionUnitsTestPerUnit));
    EXPECT_EQ(offRibbon, 0u) << "ribbon pixels away from its skinned edge";
    // The platform edge-on where its unit placed it.
    ASSERT_GT(platform.count,
              static_cast<u32>(0.8 * (kCollisionUnitsPlatformRight - kCollisionUnitsPlatformLeft) *
                               collisionUnitsTestPerUnit));
    EXPECT_NEAR(platform.x / platform.count,
                column((kCollisionUnitsPlatformLeft + kCollisionUnitsPlatformRight) / 2.0), 2.0);
    EXPECT_NEAR(platform.y / platform.count, row(last.platform), 1.5);
    // Two outlines where their scroll units' entries were.
    const f64 bumperAround = 2.0 * 2.0 * M_PI * kCollisionUnitsBumperRadius * collisionUnitsTestPerUnit;
    ASSERT_GT(bumpers.count, static_cast<u32>(0.5 * bumperAround));
    EXPECT_LT(bumpers.count, static_cast<u32>(3.0 * bumperAround));
    EXPECT_NEAR(bumpers.x / bumpers.count, column((last.bumper[0] + last.bumper[1]) / 2.0), 2.0);
    EXPECT_NEAR(bumpers.y / bumpers.count, row((kCollisionUnitsBumperY[0] + kCollisionUnitsBumperY[1]) / 2.0),
                2.0);
    for (const auto& c : circles) {
        SCOPED_TRACE(c.name);
        const CollisionUnitsTestBlob& b = blobs[c.colour];
        // An outline: about its circumference in pixels, less where another drew over it.
        const f64 around = 2.0 * M_PI * c.r * collisionUnitsTestPerUnit;
        ASSERT_GT(b.count, static_cast<u32>(0.5 * around));
        EXPECT_LT(b.count, static_cast<u32>(3.0 * around));
        EXPECT_NEAR(b.x / b.count, column(c.x), 2.0);
        EXPECT_NEAR(b.y / b.count, row(c.y), 2.0);
    }
}

} // namespace
