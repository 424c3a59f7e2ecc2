// apprun --scene joint-constraints as a user runs it: every line of one whole swing (frames 0 to 60,
// every 5) and the last picture. Each unit's figures are worked here from the scene's terms: the
// carrier and the scale chain turn by a(f) about their roots, the offset turns the offset chain's
// second bone by a(f), the matrix puts its joint on the circle, the curl turns each joint by c(f) so
// the second bone lies at 2 c(f), the eyes turn toward the target up to their limit, and the animator
// lifts its chain by the lift.

#include "port/gpu/gpu_device.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"
#include "tests/support/tool_run.h"
#include "tests/support/tool_run_shared.h"
#include "tools/apprun/apprun_joint_constraints_scene.h"
#include "tools/apprun/tests/scene_lines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <numbers>
#include <regex>
#include <string>
#include <vector>

namespace apprun_joint_constraints_test {

constexpr u32 kJcFrames = 61;
constexpr u32 kJcWidth = 320, kJcHeight = 240;
// Three places printed, and float rounding under them.
constexpr f64 kJcNear = 2e-3;
constexpr f64 kJcDeg = std::numbers::pi / 180.0;

struct JcPoint {
    f64 x, y;
};

f64 jcPhase(u32 frame) {
    return 2.0 * std::numbers::pi * (frame % kJointCnsPeriod) / kJointCnsPeriod;
}
f64 jcSwing(u32 frame) {
    return kJointCnsSwingDegrees * kJcDeg * std::sin(jcPhase(frame));
}
f64 jcCurl(u32 frame) {
    return kJointCnsCurlDegrees * kJcDeg * (1.0 - std::cos(jcPhase(frame))) / 2.0;
}
f64 jcTargetX(u32 frame) {
    return kJointCnsHeadRoot[0] + kJointCnsEyeSweep * std::sin(jcPhase(frame));
}
// An eye's limits about y (degrees): the left eye's nose side is -x, the right eye's +x.
struct JcEyeRange {
    f64 low, high;
};
JcEyeRange jcEyeRange(bool left) {
    return left ? JcEyeRange{-kJointCnsEyeInside, kJointCnsEyeOutside}
                : JcEyeRange{-kJointCnsEyeOutside, kJointCnsEyeInside};
}
// An eye at x turns toward the target about y, held at its limits.
f64 jcEyeYaw(u32 frame, f64 eyeX, bool left) {
    const f64 free = std::atan2(jcTargetX(frame) - eyeX, kJointCnsEyeDepth) / kJcDeg;
    return std::clamp(free, jcEyeRange(left).low, jcEyeRange(left).high);
}

// Each chain's three joints at frame f, worked from the scene's terms.
std::vector<JcPoint> jcTurnedChain(const f32 (&root)[2], f64 first, f64 second, f64 a1, f64 a2) {
    const JcPoint j0{root[0], root[1]};
    const JcPoint j1{j0.x + first * std::cos(a1), j0.y + first * std::sin(a1)};
    return {j0, j1, {j1.x + second * std::cos(a2), j1.y + second * std::sin(a2)}};
}
std::vector<JcPoint> jcCarrier(u32 f) {
    return jcTurnedChain(kJointCnsCarrierRoot, kJointCnsBone, kJointCnsBone, jcSwing(f), jcSwing(f));
}
std::vector<JcPoint> jcOffset(u32 f) {
    return jcTurnedChain(kJointCnsOffsetRoot, kJointCnsBone, kJointCnsBone, 0.0, jcSwing(f));
}
std::vector<JcPoint> jcMatrix(u32 f) {
    return {{kJointCnsMatrixRoot[0], kJointCnsMatrixRoot[1]},
            {kJointCnsMatrixRoot[0] + kJointCnsBone, kJointCnsMatrixRoot[1]},
            {kJointCnsMatrixCentre[0] + kJointCnsMatrixRadius * std::cos(jcPhase(f)),
             kJointCnsMatrixCentre[1] + kJointCnsMatrixRadius * std::sin(jcPhase(f))}};
}
std::vector<JcPoint> jcScale(u32 f) {
    return jcTurnedChain(kJointCnsScaleRoot, kJointCnsScale * kJointCnsBone, kJointCnsBone, jcSwing(f),
                         jcSwing(f));
}
std::vector<JcPoint> jcGroup(u32 f) {
    return jcTurnedChain(kJointCnsGroupRoot, kJointCnsBone, kJointCnsBone, jcCurl(f), 2.0 * jcCurl(f));
}
f64 jcLift(u32 f) {
    return kJointCnsLift * std::sin(jcPhase(f));
}
std::vector<JcPoint> jcAnimator(u32 f) {
    const f64 y = kJointCnsAnimatorRoot[1] + jcLift(f);
    return {{kJointCnsAnimatorRoot[0], y},
            {kJointCnsAnimatorRoot[0] + kJointCnsBone, y},
            {kJointCnsAnimatorRoot[0] + 2 * kJointCnsBone, y}};
}

// The scene's view: one world unit a pixel at 640 x 480, (0, 0) at the centre, y up.
JcPoint jcPixel(const JcPoint& world) {
    return {(world.x / 320.0 + 1.0) * kJcWidth / 2.0, (1.0 - world.y / 240.0) * kJcHeight / 2.0};
}

// Whether a pixel of `colour` lies within one pixel of the world point.
bool jcColourNear(const std::vector<u32>& pixels, const JcPoint& world, u32 colour) {
    const JcPoint p = jcPixel(world);
    for (s32 dy = -1; dy <= 1; ++dy)
        for (s32 dx = -1; dx <= 1; ++dx) {
            const s32 x = static_cast<s32>(std::floor(p.x)) + dx, y = static_cast<s32>(std::floor(p.y)) + dy;
            if (x >= 0 && y >= 0 && x < static_cast<s32>(kJcWidth) && y < static_cast<s32>(kJcHeight) &&
                pixels[static_cast<size_t>(y) * kJcWidth + static_cast<size_t>(x)] == colour)
                return true;
        }
    return false;
}

JcPoint jcMid(const JcPoint& a, const JcPoint& b) {
    return {(a.x + b.x) / 2.0, (a.y + b.y) / 2.0};
}

TEST(JointConstraintsSceneTest, EachUnitHoldsItsJointsWhereItsRuleSaysThroughTheWholeSwing) {
    const TempFolder dir{"apprun_joint_constraints_scene"};
    const ScopedEnv video{"SDL_VIDEODRIVER", "dummy"};
    const ScopedEnv runtime{"PLATFORM_RUNTIME_DIR", dir.path()};
    const std::string data = dir.path("rundata");
    std::filesystem::copy(APPRUN_RUNDATA, data, std::filesystem::copy_options::recursive);
    const std::string png = dir.path("joint_constraints.png");
    const ToolRun result = runToolShared(
        {APPRUN_PATH, "--data", data, "--scene", "joint-constraints", "--frames", std::to_string(kJcFrames),
         "--fps", "60", "--size", std::to_string(kJcWidth) + "x" + std::to_string(kJcHeight), "--png", png},
        dir, {{"rundata"}, {"joint_constraints.png"}});
    ASSERT_EQ(result.exitCode, 0) << result.err;

    // Every line the scene printed, by unit and frame: the numbers after the unit's name.
    const std::regex line("joint-constraints frame ([0-9]+) ([a-z-]+): ([^\n]*)\n");
    const std::regex number("-?[0-9]+\\.[0-9]{3}");
    std::map<std::string, std::map<u32, std::vector<f64>>> figures;
    std::map<u32, std::string> groupOrders;
    // Every line is a unit's line of a frame; each unit's figures are read below.
    apprun_test::expectKnownLines(result.out, {line});
    for (auto it = std::sregex_iterator(result.out.begin(), result.out.end(), line);
         it != std::sregex_iterator(); ++it) {
        const u32 frame = static_cast<u32>(std::stoul((*it)[1]));
        const std::string unit = (*it)[2], rest = (*it)[3];
        std::vector<f64>& values = figures[unit][frame];
        for (auto n = std::sregex_iterator(rest.begin(), rest.end(), number); n != std::sregex_iterator();
             ++n)
            values.push_back(std::stod(n->str()));
        if (unit == "group")
            groupOrders[frame] = rest.substr(0, rest.find(" tip"));
    }
    const struct {
        const char* unit;
        size_t values;
    } kinds[] = {{"parent-n", 3}, {"joint-offset", 2}, {"matrix", 2},  {"scale-normalize", 4},
                 {"group", 2},    {"eyes", 3},         {"animator", 2}};
    const u32 printed = (kJcFrames + kJointCnsLineEvery - 1) / kJointCnsLineEvery;
    ASSERT_EQ(figures.size(), std::size(kinds)) << result.out;
    for (const auto& k : kinds) {
        ASSERT_EQ(figures[k.unit].size(), printed) << k.unit << "\n" << result.out;
        for (const auto& [frame, values] : figures[k.unit]) {
            ASSERT_EQ(frame % kJointCnsLineEvery, 0u) << k.unit;
            ASSERT_EQ(values.size(), k.values) << k.unit << " frame " << frame;
        }
    }

    const f64 leftEyeX = kJointCnsHeadRoot[0] + kJointCnsEyeSpacing;
    const f64 rightEyeX = kJointCnsHeadRoot[0] - kJointCnsEyeSpacing;
    u32 heldFrames = 0;
    for (u32 f = 0; f < kJcFrames; f += kJointCnsLineEvery) {
        SCOPED_TRACE("frame " + std::to_string(f));
        const std::vector<f64>& follow = figures["parent-n"][f];
        EXPECT_NEAR(follow[0], jcCarrier(f)[2].x, kJcNear) << "the follower's tip is on the carrier's";
        EXPECT_NEAR(follow[1], jcCarrier(f)[2].y, kJcNear);
        EXPECT_LE(follow[2], kJcNear) << "a follower joint off its carrier joint";

        const std::vector<f64>& offset = figures["joint-offset"][f];
        EXPECT_NEAR(offset[0], jcOffset(f)[2].x, kJcNear);
        EXPECT_NEAR(offset[1], jcOffset(f)[2].y, kJcNear);

        const std::vector<f64>& matrix = figures["matrix"][f];
        EXPECT_NEAR(matrix[0], jcMatrix(f)[2].x, kJcNear);
        EXPECT_NEAR(matrix[1], jcMatrix(f)[2].y, kJcNear);

        const std::vector<f64>& scale = figures["scale-normalize"][f];
        EXPECT_NEAR(scale[0], kJointCnsScale, kJcNear) << "joint 0 keeps the unit's scale";
        EXPECT_NEAR(scale[1], 1.0, kJcNear) << "joint 1's rows are of unit length";
        EXPECT_NEAR(scale[2], kJointCnsScale * kJointCnsBone, kJcNear);
        EXPECT_NEAR(scale[3], kJointCnsBone, kJcNear) << "what hangs on joint 1 is not stretched";

        EXPECT_EQ(groupOrders[f], "order 0,1,2") << "the group is handed each joint once, parent first";
        const std::vector<f64>& group = figures["group"][f];
        EXPECT_NEAR(group[0], jcGroup(f)[2].x, kJcNear);
        EXPECT_NEAR(group[1], jcGroup(f)[2].y, kJcNear);

        const std::vector<f64>& eyes = figures["eyes"][f];
        EXPECT_NEAR(eyes[0], jcTargetX(f), kJcNear);
        EXPECT_NEAR(eyes[1], jcEyeYaw(f, leftEyeX, true), kJcNear) << "the left eye";
        EXPECT_NEAR(eyes[2], jcEyeYaw(f, rightEyeX, false), kJcNear) << "the right eye";
        for (bool left : {true, false}) {
            const f64 yaw = eyes[left ? 1 : 2];
            EXPECT_GE(yaw, jcEyeRange(left).low - kJcNear) << "an eye past its limit, left " << left;
            EXPECT_LE(yaw, jcEyeRange(left).high + kJcNear) << "an eye past its limit, left " << left;
        }
        heldFrames += std::abs(eyes[2] - jcEyeRange(false).low) < kJcNear ||
                              std::abs(eyes[2] - jcEyeRange(false).high) < kJcNear
                          ? 1
                          : 0;

        const std::vector<f64>& animator = figures["animator"][f];
        EXPECT_NEAR(animator[0], kJointCnsAnimatorRoot[1], kJcNear) << "the captured pose is the model's own";
        EXPECT_NEAR(animator[1], jcLift(f), kJcNear);
    }
    // The sweep takes the target past the limit on both sides and back inside it.
    EXPECT_GT(heldFrames, 2u);
    EXPECT_LT(heldFrames, printed - 2u);

    u32 width = 0, height = 0;
    std::vector<u32> pixels;
    std::string error;
    ASSERT_TRUE(port::gpu::readPng(png, width, height, pixels, error)) << error;
    ASSERT_EQ(width, kJcWidth);
    ASSERT_EQ(height, kJcHeight);
    // The picture is the one recorded in the frame before the last.
    const u32 drawn = kJcFrames - 2;
    const struct {
        const char* name;
        std::vector<JcPoint> joints;
        u32 colour;
    } chains[] = {{"follower on the carrier", jcCarrier(drawn), kJointCnsFollowerColour},
                  {"offset", jcOffset(drawn), kJointCnsOffsetColour},
                  {"matrix", jcMatrix(drawn), kJointCnsMatrixColour},
                  {"scale", jcScale(drawn), kJointCnsScaleColour},
                  {"group", jcGroup(drawn), kJointCnsGroupColour},
                  {"animator", jcAnimator(drawn), kJointCnsAnimatorColour}};
    for (const auto& c : chains) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(jcColourNear(pixels, jcMid(c.joints[0], c.joints[1]), c.colour)) << "first bone";
        EXPECT_TRUE(jcColourNear(pixels, jcMid(c.joints[1], c.joints[2]), c.colour)) << "second bone";
    }
    // The follower left its own place for the carrier's.
    const JcPoint rest{kJointCnsFollowerRest[0] + kJointCnsBone, kJointCnsFollowerRest[1]};
    EXPECT_TRUE(jcColourNear(pixels, rest, kJointCnsClearColour));
    EXPECT_FALSE(jcColourNear(pixels, rest, kJointCnsFollowerColour));
    // Each eye's line, from above, along its turn.
    for (f64 eyeX : {leftEyeX, rightEyeX}) {
        const f64 yaw = jcEyeYaw(drawn, eyeX, eyeX > kJointCnsHeadRoot[0]) * kJcDeg;
        const JcPoint eye{eyeX, kJointCnsHeadRoot[1]};
        const JcPoint end{eyeX + kJointCnsEyeLine * std::sin(yaw),
                          kJointCnsHeadRoot[1] + kJointCnsEyeLine * std::cos(yaw)};
        EXPECT_TRUE(jcColourNear(pixels, jcMid(eye, end), kJointCnsEyeColour)) << "eye at x " << eyeX;
    }
}

} // namespace apprun_joint_constraints_test
