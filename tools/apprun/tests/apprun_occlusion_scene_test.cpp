// apprun --scene occlusion as a user runs it: the filter's figures, the mask darkened in the crease
// in front of a box and not on the open floor, and the picture darkened there by that share.
//
// The scene is lit by the sky alone, so all of a floor pixel's light is the ambient light the mask
// darkens: a pixel keeps 1 - share of it. The corner pixel and the open one lie in the same square of
// the floor's checker with the same normal, so in linear values corner / open = (1 - corner share) /
// (1 - open share). The picture stores sRGB.
//
// apprun --scene occlusion-bounce: the bounce on and the left box red. Its front face sends light to
// the floor before it and the composite adds that over the lit picture: a floor pixel there is its
// occluded light, as above, plus the bounce light the scene printed for it.

#include "port/gpu/gpu_device.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"
#include "tests/support/tool_run.h"
#include "tests/support/tool_run_shared.h"
#include "tools/apprun/apprun_occlusion_scene.h"
#include "tools/apprun/tests/scene_lines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

namespace apprun_occlusion_scene_test {

constexpr u32 kWidth = 640, kHeight = 480;
// One line, then the frame presenting its picture.
constexpr u32 kFrames = kOcclusionLineFrames + 1;
// A picture code and a mask code may each be half a code off the value they stand for; one code more
// for the shading's own rounding.
constexpr s32 kCodeSlack = 2;

f64 occlusionSrgbDecode(s32 code) {
    const f64 e = std::clamp(code, 0, 255) / 255.0;
    return e <= 0.04045 ? e / 12.92 : std::pow((e + 0.055) / 1.055, 2.4);
}

// The scene's lines, each kind's groups: the filter's set-up once, the mask's figures each line
// frame, and with the bounce its light before the red box and out in the open.
struct OcclusionLines {
    std::vector<std::vector<std::string>> directions, frames, bounces;
};

OcclusionLines occlusionLines(const std::string& out) {
    const std::string n = "([0-9.]+)";
    const std::regex directions("occlusion directions ([0-9]+) radius local ([0-9.]+) global ([0-9.]+) "
                                "max-radius ([0-9.]+) first ([-0-9.]+) ([-0-9.]+) ([-0-9.]+)");
    const std::regex frame("occlusion frame ([0-9]+): darkened ([0-9]+) of ([0-9]+) pixels corner ([0-9]+) "
                           "([0-9]+) share ([0-9.]+) open ([0-9]+) ([0-9]+) share ([0-9.]+)");
    const std::regex bounce("occlusion bounce frame ([0-9]+): near ([0-9]+) ([0-9]+) share " + n + " light " +
                            n + " " + n + " " + n + " open light " + n + " " + n + " " + n);
    auto kinds = apprun_test::sceneLines(out, {directions, frame, bounce});
    return {std::move(kinds[0]), std::move(kinds[1]), std::move(kinds[2])};
}

// The filter's set-up as the scene gave it, and one mask line at the line frame: the creases
// darkened, the corner before the box by a fair share, the open floor not at all. The bounce
// changes none of it.
void expectOcclusionSetUpAndMask(const OcclusionLines& lines) {
    ASSERT_EQ(lines.directions.size(), 1u) << "printed once";
    const std::vector<std::string>& d = lines.directions[0];
    EXPECT_EQ(std::stoul(d[1]), 8u);
    EXPECT_DOUBLE_EQ(std::stod(d[2]), kOcclusionLocalRadius);
    EXPECT_DOUBLE_EQ(std::stod(d[3]), kOcclusionGlobalRadius);
    EXPECT_NEAR(std::stod(d[4]), kOcclusionMaxRadius, 1e-6);
    // The first of eight directions: 30 degrees up, no turn.
    EXPECT_NEAR(std::stod(d[5]), std::sqrt(3.0) / 2.0, 1e-4);
    EXPECT_NEAR(std::stod(d[6]), 0.5, 1e-4);
    EXPECT_NEAR(std::stod(d[7]), 0.0, 1e-4);

    ASSERT_EQ(lines.frames.size(), 1u);
    const std::vector<std::string>& m = lines.frames[0];
    EXPECT_EQ(std::stoul(m[1]), kOcclusionLineFrames);
    const u32 darkened = static_cast<u32>(std::stoul(m[2]));
    EXPECT_EQ(std::stoul(m[3]), kWidth * kHeight);
    // The creases around two boxes, a small part of the picture.
    EXPECT_GT(darkened, 1000u);
    EXPECT_LT(darkened, kWidth * kHeight / 4);
    EXPECT_GT(std::stod(m[6]), 0.2) << "the crease in front of the box is darkened";
    EXPECT_LT(std::stod(m[9]), 1.0 / 255.0) << "the open floor is not";
}

TEST(OcclusionSceneTest, TheCornerIsDarkerThanTheOpenFloorByTheMasksShare) {
    const TempFolder dir{"apprun_occlusion"};
    const ScopedEnv video{"SDL_VIDEODRIVER", "dummy"};
    const ScopedEnv runtime{"PLATFORM_RUNTIME_DIR", dir.path()};
    const std::string data = dir.path("rundata");
    std::filesystem::copy(APPRUN_RUNDATA, data, std::filesystem::copy_options::recursive);
    const std::string png = dir.path("occlusion.png");
    const ToolRun run = runToolShared({APPRUN_PATH, "--data", data, "--scene", "occlusion", "--frames",
                                       std::to_string(kFrames), "--fps", "1000", "--png", png},
                                      dir, {{"rundata"}, {"occlusion.png"}});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err.find("not registered"), std::string::npos) << run.err;

    const OcclusionLines lines = occlusionLines(run.out);
    expectOcclusionSetUpAndMask(lines);
    ASSERT_FALSE(HasFatalFailure()) << run.out;
    EXPECT_TRUE(lines.bounces.empty()) << "no bounce without its filter";
    const std::vector<std::string>& m = lines.frames[0];
    const s32 cx = std::stoi(m[4]), cy = std::stoi(m[5]), ox = std::stoi(m[7]), oy = std::stoi(m[8]);
    const f64 cornerShare = std::stod(m[6]), openShare = std::stod(m[9]);

    u32 width = 0, height = 0;
    std::vector<u32> pixels;
    std::string error;
    ASSERT_TRUE(port::gpu::readPng(png, width, height, pixels, error)) << error;
    ASSERT_EQ(width, kWidth);
    ASSERT_EQ(height, kHeight);
    // Above the floor's far edge the background shows the clear colour as it was set: its bytes
    // red, green, blue from the low one up, the picture's red in bits 16-23.
    for (const u32 at : {0u, kWidth - 1}) {
        SCOPED_TRACE(at);
        for (u32 c = 0; c < 3; ++c)
            EXPECT_NEAR(static_cast<s32>((pixels[at] >> (16 - 8 * c)) & 0xFF),
                        static_cast<s32>((kOcclusionClearColour >> (8 * c)) & 0xFF), 1)
                << "channel " << c << " of " << std::hex << pixels[at];
    }
    for (const s32 v : {cx, ox})
        ASSERT_LT(v, static_cast<s32>(kWidth));
    for (const s32 v : {cy, oy})
        ASSERT_LT(v, static_cast<s32>(kHeight));
    const u32 corner = pixels[static_cast<size_t>(cy) * width + static_cast<size_t>(cx)];
    const u32 open = pixels[static_cast<size_t>(oy) * width + static_cast<size_t>(ox)];
    const f64 want = (1.0 - cornerShare) / (1.0 - openShare);
    const f64 shareSlack = kCodeSlack / 255.0;
    for (const u32 shift : {16u, 8u, 0u}) {
        SCOPED_TRACE(shift);
        const s32 c = static_cast<s32>((corner >> shift) & 0xFF),
                  o = static_cast<s32>((open >> shift) & 0xFF);
        const f64 low = occlusionSrgbDecode(c - kCodeSlack) / occlusionSrgbDecode(o + kCodeSlack);
        const f64 high = occlusionSrgbDecode(c + kCodeSlack) / occlusionSrgbDecode(o - kCodeSlack);
        EXPECT_GE(want + shareSlack, low) << "corner " << c << " open " << o;
        EXPECT_LE(want - shareSlack, high) << "corner " << c << " open " << o;
    }
}

TEST(OcclusionSceneTest, TheRedBoxsBounceTintsTheFloorBeforeItByTheLightItsMapsHold) {
    const TempFolder dir{"apprun_occlusion_bounce"};
    const ScopedEnv video{"SDL_VIDEODRIVER", "dummy"};
    const ScopedEnv runtime{"PLATFORM_RUNTIME_DIR", dir.path()};
    const std::string data = dir.path("rundata");
    std::filesystem::copy(APPRUN_RUNDATA, data, std::filesystem::copy_options::recursive);
    const std::string png = dir.path("bounce.png");
    const ToolRun run = runToolShared({APPRUN_PATH, "--data", data, "--scene", "occlusion-bounce", "--frames",
                                       std::to_string(kFrames), "--fps", "1000", "--png", png},
                                      dir, {{"rundata"}, {"bounce.png"}});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err.find("not registered"), std::string::npos) << run.err;

    const OcclusionLines lines = occlusionLines(run.out);
    expectOcclusionSetUpAndMask(lines);
    ASSERT_FALSE(HasFatalFailure()) << run.out;
    const s32 ox = std::stoi(lines.frames[0][7]), oy = std::stoi(lines.frames[0][8]);
    const f64 openShare = std::stod(lines.frames[0][9]);
    ASSERT_EQ(lines.bounces.size(), 1u) << run.out;
    const std::vector<std::string>& m = lines.bounces[0];
    EXPECT_EQ(std::stoul(m[1]), kOcclusionLineFrames);
    const s32 nx = std::stoi(m[2]), ny = std::stoi(m[3]);
    const f64 nearShare = std::stod(m[4]);
    const f64 nearLight[3] = {std::stod(m[5]), std::stod(m[6]), std::stod(m[7])};
    const f64 openLight[3] = {std::stod(m[8]), std::stod(m[9]), std::stod(m[10])};
    // The red box's light before it, mostly red; none out in the open, where the floor sees only
    // more floor.
    EXPECT_GT(nearLight[0], 0.02);
    EXPECT_GT(nearLight[0], 3.0 * nearLight[1]);
    EXPECT_GT(nearLight[0], 3.0 * nearLight[2]);
    for (const f64 light : openLight)
        EXPECT_LT(light, 0.5 / 255.0);

    u32 width = 0, height = 0;
    std::vector<u32> pixels;
    std::string error;
    ASSERT_TRUE(port::gpu::readPng(png, width, height, pixels, error)) << error;
    ASSERT_EQ(width, kWidth);
    ASSERT_EQ(height, kHeight);
    for (const s32 v : {nx, ox})
        ASSERT_LT(v, static_cast<s32>(kWidth));
    for (const s32 v : {ny, oy})
        ASSERT_LT(v, static_cast<s32>(kHeight));
    const u32 near = pixels[static_cast<size_t>(ny) * width + static_cast<size_t>(nx)];
    const u32 open = pixels[static_cast<size_t>(oy) * width + static_cast<size_t>(ox)];
    // Without the bounce the near pixel holds the open one's light, in linear values, times
    // (1 - near share) / (1 - open share). The composite's additive blend adds its light to the
    // picture's stored (sRGB) code, as every additive pass onto this target does.
    const f64 kept = (1.0 - nearShare) / (1.0 - openShare);
    const auto encode = [](f64 v) {
        v = std::clamp(v, 0.0, 1.0);
        return v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
    };
    for (u32 c = 0; c < 3; ++c) {
        SCOPED_TRACE(c);
        const u32 shift = 16 - 8 * c;
        const s32 got = static_cast<s32>((near >> shift) & 0xFF),
                  o = static_cast<s32>((open >> shift) & 0xFF);
        const auto want = [&](s32 openCode) {
            return 255.0 * std::min(1.0, encode(occlusionSrgbDecode(openCode) * kept) + encode(nearLight[c]));
        };
        EXPECT_GE(want(o + kCodeSlack) + kCodeSlack, got) << "near " << got << " open " << o;
        EXPECT_LE(want(o - kCodeSlack) - kCodeSlack, got) << "near " << got << " open " << o;
    }
}

} // namespace apprun_occlusion_scene_test
