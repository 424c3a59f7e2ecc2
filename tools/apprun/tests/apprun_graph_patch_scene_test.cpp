// apprun --scene graph-patch as a user runs it, over 61 frames (half the oscillator's cycle): every
// line's value is the sine the oscillator gives at its time, the time runs a sixtieth of a second a
// frame, the fill is the packer's colour with the value's integer part in its red byte, and the
// picture is filled with that colour.

#include "port/gpu/gpu_device.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"
#include "tests/support/tool_run.h"
#include "tests/support/tool_run_shared.h"
#include "tools/apprun/apprun_graph_patch_scene.h"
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

namespace {

constexpr u32 kGraphPatchTestFrames = 61;
constexpr u32 kGraphPatchTestWidth = 160, kGraphPatchTestHeight = 120;

f64 graphPatchSine(f64 time) {
    return kGraphPatchBase +
           kGraphPatchAmplitude * std::sin(2.0 * std::numbers::pi * time / 60.0 * kGraphPatchFrequency);
}

// The picture's code of a linear channel in [0, 1].
f64 graphPatchSrgb(f64 linear) {
    linear = std::clamp(linear, 0.0, 1.0);
    return 255.0 * (linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1.0 / 2.4) - 0.055);
}

TEST(GraphPatchSceneTest, TheOscillatorFillsTheViewWithThePackedColour) {
    const TempFolder dir{"apprun_graph_patch_scene"};
    const ScopedEnv video{"SDL_VIDEODRIVER", "dummy"};
    const ScopedEnv runtime{"PLATFORM_RUNTIME_DIR", dir.path()};
    const std::string data = dir.path("rundata");
    std::filesystem::copy(APPRUN_RUNDATA, data, std::filesystem::copy_options::recursive);
    const std::string png = dir.path("graph_patch.png");
    const ToolRun result = runToolShared(
        {APPRUN_PATH, "--data", data, "--scene", "graph-patch", "--frames",
         std::to_string(kGraphPatchTestFrames), "--size",
         std::to_string(kGraphPatchTestWidth) + "x" + std::to_string(kGraphPatchTestHeight), "--png", png},
        dir, {{"rundata"}, {"graph_patch.png"}});
    ASSERT_EQ(result.exitCode, 0) << result.err;

    const std::regex line(
        "graph-patch frame ([0-9]+): time (-?[0-9.]+) value (-?[0-9.]+) fill 0x([0-9a-f]{8})\n");
    std::map<u32, std::pair<f64, f64>> lines;
    for (const auto& it : apprun_test::sceneLinesOf(result.out, line)) {
        const u32 frame = static_cast<u32>(std::stoul(it[1]));
        const f64 time = std::stod(it[2]), value = std::stod(it[3]);
        const u32 fill = static_cast<u32>(std::stoul(it[4], nullptr, 16));
        SCOPED_TRACE("frame " + std::to_string(frame));
        EXPECT_EQ(frame % kGraphPatchLineFrames, 0u);
        // A sixtieth of a second a frame, the first move included; the cycle is 120 frames long.
        EXPECT_NEAR(time, std::fmod(frame + 1.0, 60.0 / kGraphPatchFrequency), 1e-3);
        // The oscillator's sine comes from a table: within a small share of its amplitude.
        EXPECT_NEAR(value, graphPatchSine(time), kGraphPatchAmplitude * 0.01);
        EXPECT_EQ(fill,
                  (kGraphPatchColour & 0xFFFFFF00u) | (static_cast<u32>(static_cast<s32>(value)) & 0xFFu))
            << std::hex << fill;
        lines[frame] = {time, value};
    }
    ASSERT_EQ(lines.size(), (kGraphPatchTestFrames - 1) / kGraphPatchLineFrames + 1) << result.out;
    // Up over the first quarter of the cycle, down over the second.
    EXPECT_GT(lines.at(20).second, lines.at(0).second);
    EXPECT_GT(lines.at(20).second, lines.at(kGraphPatchTestFrames - 1).second);

    u32 width = 0, height = 0;
    std::vector<u32> pixels;
    std::string error;
    ASSERT_TRUE(port::gpu::readPng(png, width, height, pixels, error)) << error;
    ASSERT_EQ(width, kGraphPatchTestWidth);
    ASSERT_EQ(height, kGraphPatchTestHeight);
    // The picture shown at the end was recorded a frame or two before the last line: its red lies
    // between the sine's values then.
    const f64 last = lines.at(kGraphPatchTestFrames - 1).first;
    const f64 reds[2] = {graphPatchSrgb(std::floor(graphPatchSine(last - 1.0)) / 255.0),
                         graphPatchSrgb(std::floor(graphPatchSine(last - 2.0)) / 255.0)};
    const f64 green = graphPatchSrgb((kGraphPatchColour >> 8 & 0xFFu) / 255.0);
    const f64 blue = graphPatchSrgb((kGraphPatchColour >> 16 & 0xFFu) / 255.0);
    for (const u32 p : {pixels.front(), pixels[pixels.size() / 2 + width / 2], pixels.back()}) {
        SCOPED_TRACE(std::to_string(p >> 16 & 0xFFu) + "," + std::to_string(p >> 8 & 0xFFu) + "," +
                     std::to_string(p & 0xFFu));
        EXPECT_GE(static_cast<f64>(p >> 16 & 0xFFu), std::min(reds[0], reds[1]) - 3.0);
        EXPECT_LE(static_cast<f64>(p >> 16 & 0xFFu), std::max(reds[0], reds[1]) + 3.0);
        EXPECT_NEAR(static_cast<f64>(p >> 8 & 0xFFu), green, 3.0);
        EXPECT_NEAR(static_cast<f64>(p & 0xFFu), blue, 3.0);
    }
}

} // namespace
