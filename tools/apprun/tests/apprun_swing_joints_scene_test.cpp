// apprun --scene swing-joints as a user runs it: the lines of frames 0 and 30 and the picture of
// frame 30. The jointed unit hands every plate the winds of its whole box (its joints' spheres), so
// the point wind that reaches plate 0's box alone is among the rows the last plate drew with; its
// position normalisation is the model box's cube edge and least corner. In the picture each plate's
// far corners are pushed by the swing weight times the force of the rows there, its near corners
// stay, and the ground shows just past a far edge the wind moved well towards the camera.

#include "port/gpu/gpu_device.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"
#include "tests/support/tool_run.h"
#include "tests/support/tool_run_shared.h"
#include "tools/apprun/apprun_swing_joints_scene.h"
#include "tools/apprun/tests/scene_lines.h"
#include "tools/apprun/tests/scene_projection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace apprun_swing_joints_test {

constexpr u32 kSjFrames = 32;
constexpr u32 kSjWidth = 320, kSjHeight = 240;
constexpr f64 kSjFov = 40.0;

struct SjRow {
    f64 wave[3];
    f64 centre[4];
};
struct SjFrame {
    long directional = -1, points = -1, total = -1;
    f64 norm[4] = {};
    std::map<u32, SjRow> rows;
};

struct SjVec {
    f64 x, y, z;
};

SjVec sjForce(const std::map<u32, SjRow>& rows, long directional, long total, const SjVec& p) {
    SjVec f{0, 0, 0};
    for (long j = 0; j < total; ++j) {
        const SjRow& r = rows.at(static_cast<u32>(j));
        if (j < directional) {
            // The centre row is the direction; the wave runs along it.
            const f64 along = p.x * r.centre[0] + p.y * r.centre[1] + p.z * r.centre[2];
            const f64 s = (std::sin(along * r.wave[1] + r.wave[2]) + 1.0) * r.wave[0];
            f = {f.x + r.centre[0] * s, f.y + r.centre[1] * s, f.z + r.centre[2] * s};
        } else {
            // Away from the centre, faded to nothing at the range in the centre row's w.
            const SjVec d{p.x - r.centre[0], p.y - r.centre[1], p.z - r.centre[2]};
            const f64 distance = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
            if (distance == 0.0)
                continue;
            const f64 fade = std::clamp(1.0 - distance / r.centre[3], 0.0, 1.0);
            const f64 s = r.wave[0] * fade * (std::sin(r.wave[1] * distance + r.wave[2]) + 1.0) / distance;
            f = {f.x + d.x * s, f.y + d.y * s, f.z + d.z * s};
        }
    }
    return f;
}

TEST(SwingJointsSceneTest, EveryPlateTakesTheWholeBoxsWindsAndSwaysByThem) {
    const TempFolder dir{"apprun_swing_joints_scene"};
    const ScopedEnv video{"SDL_VIDEODRIVER", "dummy"};
    const ScopedEnv runtime{"PLATFORM_RUNTIME_DIR", dir.path()};
    const std::string data = dir.path("rundata");
    std::filesystem::copy(APPRUN_RUNDATA, data, std::filesystem::copy_options::recursive);
    const std::string png = dir.path("swing_joints.png");
    const ToolRun result = runToolShared(
        {APPRUN_PATH, "--data", data, "--scene", "swing-joints", "--frames", std::to_string(kSjFrames),
         "--fps", "60", "--size", std::to_string(kSjWidth) + "x" + std::to_string(kSjHeight), "--png", png},
        dir, {{"rundata"}, {"swing_joints.png"}});
    ASSERT_EQ(result.exitCode, 0) << result.err;

    std::map<u32, SjFrame> frames;
    const std::regex winds(
        "swing-joints frame ([0-9]+): winds ([0-9]+) ([0-9]+) ([0-9]+) normalisation ([^\n]*)\n");
    const std::regex row(
        "swing-joints frame ([0-9]+): row ([0-9]+) wave ([^ ]+) ([^ ]+) ([^ ]+) centre ([^\n]*)\n");
    for (auto it = std::sregex_iterator(result.out.begin(), result.out.end(), winds);
         it != std::sregex_iterator(); ++it) {
        SjFrame& f = frames[static_cast<u32>(std::stoul((*it)[1]))];
        f.directional = std::stol((*it)[2]);
        f.points = std::stol((*it)[3]);
        f.total = std::stol((*it)[4]);
        std::istringstream in((*it)[5].str());
        in >> f.norm[0] >> f.norm[1] >> f.norm[2] >> f.norm[3];
        ASSERT_FALSE(in.fail()) << (*it)[0];
    }
    for (auto it = std::sregex_iterator(result.out.begin(), result.out.end(), row);
         it != std::sregex_iterator(); ++it) {
        SjRow r{{std::stod((*it)[3]), std::stod((*it)[4]), std::stod((*it)[5])}, {}};
        std::istringstream in((*it)[6].str());
        in >> r.centre[0] >> r.centre[1] >> r.centre[2] >> r.centre[3];
        ASSERT_FALSE(in.fail()) << (*it)[0];
        frames[static_cast<u32>(std::stoul((*it)[1]))].rows[static_cast<u32>(std::stoul((*it)[2]))] = r;
    }
    // No line of another kind (the winds reach the plates from the first line: no "winds none").
    apprun_test::expectKnownLines(result.out, {winds, row});
    ASSERT_EQ(frames.size(), (kSjFrames + kSwingJointLineEvery - 1) / kSwingJointLineEvery) << result.out;

    // The model's box: the plates' row, the far edges' room above them.
    const f64 lo[3] = {kSwingJointFirst - kSwingJointHalf, 0.0, -kSwingJointHalf};
    const f64 hi[3] = {kSwingJointFirst + kSwingJointPitch * (kSwingJointPlates - 1) + kSwingJointHalf,
                       2.0 * kSwingJointHalf, kSwingJointHalf};
    const f64 edge = std::max({hi[0], hi[1], hi[2]}) - std::min({lo[0], lo[1], lo[2]});
    for (const auto& [frame, f] : frames) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        EXPECT_EQ(frame % kSwingJointLineEvery, 0u);
        EXPECT_EQ(f.directional, 1);
        EXPECT_EQ(f.points, 2) << "the point wind reaches the unit's box";
        EXPECT_EQ(f.total, 2);
        EXPECT_NEAR(f.norm[0], edge, 1e-3);
        for (u32 k = 0; k < 3; ++k)
            EXPECT_NEAR(f.norm[1 + k], lo[k], 1e-3) << k;
        ASSERT_EQ(f.rows.size(), 2u);
        const SjRow& d = f.rows.at(0);
        EXPECT_EQ(d.wave[0], kSwingJointDirectionalAmplification);
        EXPECT_NEAR(d.wave[1], kSwingJointDirectionalFrequency, 1e-8);
        for (u32 k = 0; k < 3; ++k)
            EXPECT_NEAR(d.centre[k], kSwingJointDirection[k], 1e-6);
        const SjRow& p = f.rows.at(1);
        EXPECT_EQ(p.wave[0], kSwingJointPointAmplification);
        EXPECT_NEAR(p.wave[1], kSwingJointPointFrequency, 1e-8);
        for (u32 k = 0; k < 3; ++k)
            EXPECT_NEAR(p.centre[k], kSwingJointPointPos[k], 1e-6);
        EXPECT_NEAR(p.centre[3], kSwingJointPointRange, 1e-6);
    }
    // The winds move on between the lines.
    EXPECT_NE(frames.at(0).rows.at(0).wave[2], frames.at(30).rows.at(0).wave[2]);

    u32 width = 0, height = 0;
    std::vector<u32> pixels;
    std::string error;
    ASSERT_TRUE(port::gpu::readPng(png, width, height, pixels, error)) << error;
    ASSERT_EQ(width, kSjWidth);
    ASSERT_EQ(height, kSjHeight);
    // The picture is the one recorded in the frame before the last, a printed one.
    const SjFrame& drawn = frames.at(kSjFrames - 2);
    const f64 eye[3] = {kSwingJointEye[0], kSwingJointEye[1], kSwingJointEye[2]};
    const f64 look[3] = {kSwingJointTarget[0], kSwingJointTarget[1], kSwingJointTarget[2]};
    const u32 plateColour = 0xFF000000u | kSwingJointColour;
    const auto shows = [&](const SjVec& p, u32 colour) {
        const apprun_test::ScenePixel s = apprun_test::projectScenePoint(
            eye, look, kSjFov, kSjWidth, kSjHeight,
            Vector3{static_cast<f32>(p.x), static_cast<f32>(p.y), static_cast<f32>(p.z), 0.0f});
        for (s32 dy = -1; dy <= 1; ++dy)
            for (s32 dx = -1; dx <= 1; ++dx) {
                const s32 x = static_cast<s32>(s.x) + dx, y = static_cast<s32>(s.y) + dy;
                if (x >= 0 && y >= 0 && x < static_cast<s32>(kSjWidth) && y < static_cast<s32>(kSjHeight) &&
                    pixels[static_cast<size_t>(y) * kSjWidth + static_cast<size_t>(x)] == colour)
                    return true;
            }
        return false;
    };
    const f64 h = kSwingJointHalf;
    u32 pastEdges = 0;
    for (u32 i = 0; i < kSwingJointPlates; ++i) {
        SCOPED_TRACE("plate " + std::to_string(i));
        const f64 x = kSwingJointFirst + kSwingJointPitch * i;
        const auto swayed = [&](const SjVec& p) {
            const SjVec f = sjForce(drawn.rows, drawn.directional, drawn.total, p);
            return SjVec{p.x + f.x * kSwingJointWeight, p.y + f.y * kSwingJointWeight,
                         p.z + f.z * kSwingJointWeight};
        };
        const SjVec farLeft = swayed({x - h, 0, -h}), farRight = swayed({x + h, 0, -h});
        const SjVec nearLeft{x - h, 0, h}, nearRight{x + h, 0, h};
        for (const f64 u : {0.2, 0.5, 0.8})
            for (const f64 v : {0.2, 0.5, 0.85}) {
                const auto mix = [](const SjVec& a, const SjVec& b, f64 t) {
                    return SjVec{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t};
                };
                EXPECT_TRUE(
                    shows(mix(mix(nearLeft, nearRight, u), mix(farLeft, farRight, u), v), plateColour))
                    << u << " " << v;
            }
        const SjVec middle{(farLeft.x + farRight.x) / 2, (farLeft.y + farRight.y) / 2,
                           (farLeft.z + farRight.z) / 2};
        if (middle.z - (-h) < 5.0)
            continue;
        ++pastEdges;
        EXPECT_TRUE(shows({middle.x, middle.y, middle.z - 3.0}, kSwingJointClearColour))
            << "past the far edge";
    }
    EXPECT_GE(pastEdges, 1u) << "no far edge moved well towards the camera";
}

} // namespace apprun_swing_joints_test
