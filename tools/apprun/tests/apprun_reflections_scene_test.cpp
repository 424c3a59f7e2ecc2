// apprun --scene reflections as a user runs it: every 4 frames the cube map's cycles, faces and
// levels, whether the mirror drew and the snow's wraps, and the mirror's target shown over the last
// picture. The run is shorter than the program's 400 frames (one swing of the camera's view), which
// keeps the debug build's run short.
//
// The references are worked from the scene's terms: a cube cycle ends in frame 1 (its schedule's
// reset leaves one frame for the first) and then every kReflectionsCubeInterval frames, rendering six
// faces and every level above 0; the mirror renders unless its rectangle lies wholly outside one
// plane of the camera's view, worked here in double precision from the camera's pose; the mirror's
// target holds the grid where the camera would see it moved to z = -kReflectionsGridZ, through a
// view of the target's size. The last picture is the one recorded in frame index N - 2, and it
// stores sRGB.

#include "port/gpu/gpu_device.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"
#include "tests/support/tool_run.h"
#include "tests/support/tool_run_shared.h"
#include "tools/apprun/apprun_reflections_scene.h"
#include "tools/apprun/tests/scene_projection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <numbers>
#include <regex>
#include <string>
#include <vector>

namespace apprun_reflections_scene_test {

constexpr u32 kReflectionsSceneFrames = 160;
constexpr u32 kReflectionsSceneWidth = 640, kReflectionsSceneHeight = 480;
constexpr f64 kReflectionsSceneSlack = 2.5;

struct ReflectionsLine {
    u32 frame, cycles, faces, levels;
    bool mirror;
    u32 particles, wrapped;
};

struct Pose {
    f64 eye[3], look[3];
};

Pose poseAt(u32 index) {
    const f64 twoPi = 2.0 * std::numbers::pi;
    const f64 x = kReflectionsEyeSlide * std::sin(twoPi * index / kReflectionsSceneFrames);
    const f64 yaw = kReflectionsYawRange * std::sin(twoPi * index / kReflectionsYawPeriod);
    return {{x, kReflectionsEyeHeight, kReflectionsEyeDistance},
            {x + kReflectionsEyeDistance * std::sin(yaw), kReflectionsEyeHeight,
             kReflectionsEyeDistance * (1.0 - std::cos(yaw))}};
}

// Whether all four corners of the mirror lie beyond one plane of the pose's view, each plane moved
// out by `margin` (in units of the corner's depth).
bool mirrorOutside(const Pose& pose, f64 margin) {
    f64 f[3] = {pose.look[0] - pose.eye[0], pose.look[1] - pose.eye[1], pose.look[2] - pose.eye[2]};
    const f64 fl = std::sqrt(f[0] * f[0] + f[1] * f[1] + f[2] * f[2]);
    for (f64& c : f)
        c /= fl;
    const f64 rl = std::hypot(f[0], f[2]);
    const f64 r[3] = {-f[2] / rl, 0.0, f[0] / rl};
    const f64 u[3] = {r[1] * f[2] - r[2] * f[1], r[2] * f[0] - r[0] * f[2], r[0] * f[1] - r[1] * f[0]};
    const f64 tanV = std::tan(kReflectionsFov * std::numbers::pi / 360.0);
    const f64 tanH = tanV * kReflectionsSceneWidth / kReflectionsSceneHeight;
    const f64 hw = kReflectionsMirrorWidth / 2, hh = kReflectionsMirrorHeight / 2;
    const f64 corners[4][3] = {{hw, kReflectionsMirrorY + hh, 0.0},
                               {hw, kReflectionsMirrorY - hh, 0.0},
                               {-hw, kReflectionsMirrorY - hh, 0.0},
                               {-hw, kReflectionsMirrorY + hh, 0.0}};
    // Positive beyond the plane: right, left, top, bottom, near.
    auto beyond = [&](const f64* p, u32 plane) {
        const f64 d[3] = {p[0] - pose.eye[0], p[1] - pose.eye[1], p[2] - pose.eye[2]};
        const f64 x = d[0] * r[0] + d[1] * r[1] + d[2] * r[2];
        const f64 y = d[0] * u[0] + d[1] * u[1] + d[2] * u[2];
        const f64 z = d[0] * f[0] + d[1] * f[1] + d[2] * f[2];
        const f64 v[5] = {x - z * tanH, -x - z * tanH, y - z * tanV, -y - z * tanV, 1.0 - z};
        return v[plane] - margin * (std::fabs(z) + 1.0);
    };
    for (u32 plane = 0; plane < 5; ++plane)
        if (std::all_of(std::begin(corners), std::end(corners),
                        [&](const f64* p) { return beyond(p, plane) > 0.0; }))
            return true;
    return false;
}

u32 srgb(u32 byte) {
    const f64 v = byte / 255.0;
    const f64 e = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
    return static_cast<u32>(std::lround(255.0 * e));
}

TEST(ReflectionsSceneToolTest, CubeCyclesRunEveryFourFramesTheMirrorSkipsOutOfViewAndShowsTheMirroredGrid) {
    const TempFolder dir{"apprun_reflections_scene"};
    const ScopedEnv video{"SDL_VIDEODRIVER", "dummy"};
    const ScopedEnv runtime{"PLATFORM_RUNTIME_DIR", dir.path()};
    const std::string data = dir.path("rundata");
    std::filesystem::copy(APPRUN_RUNDATA, data, std::filesystem::copy_options::recursive);
    const std::string png = dir.path("reflections.png");
    const ToolRun result =
        runToolShared({APPRUN_PATH, "--data", data, "--scene", "reflections", "--frames",
                       std::to_string(kReflectionsSceneFrames), "--fps", "1000", "--png", png},
                      dir, {{"rundata"}, {"reflections.png"}});
    ASSERT_EQ(result.exitCode, 0) << result.err;

    std::vector<ReflectionsLine> lines;
    const std::regex line("reflections frame ([0-9]+): cube cycles ([0-9]+) faces ([0-9]+) levels ([0-9]+) "
                          "mirror (drawn|skipped) particles ([0-9]+) wrapped ([0-9]+)\n");
    for (auto it = std::sregex_iterator(result.out.begin(), result.out.end(), line);
         it != std::sregex_iterator(); ++it) {
        const std::smatch& m = *it;
        auto n = [&](u32 i) { return static_cast<u32>(std::stoul(m[i])); };
        lines.push_back({n(1), n(2), n(3), n(4), m[5] == "drawn", n(6), n(7)});
    }
    ASSERT_EQ(lines.size(), (kReflectionsSceneFrames - 1) / kReflectionsCubeInterval + 1) << result.out;

    u32 drawn = 0, skipped = 0, wrapped = 0;
    for (size_t k = 0; k < lines.size(); ++k) {
        const ReflectionsLine& l = lines[k];
        SCOPED_TRACE("frame " + std::to_string(l.frame));
        EXPECT_EQ(l.frame, 1 + k * kReflectionsCubeInterval);
        // One whole cycle since the line before.
        EXPECT_EQ(l.cycles, k + 1);
        EXPECT_EQ(l.faces, 6u);
        EXPECT_EQ(l.levels, kReflectionsCubeLevels - 1);
        EXPECT_EQ(l.particles, kReflectionsSnowParticles);
        const Pose pose = poseAt(l.frame - 1);
        const bool outside = mirrorOutside(pose, 0.0);
        if (outside == mirrorOutside(pose, 1e-3) && outside == mirrorOutside(pose, -1e-3)) {
            EXPECT_EQ(l.mirror, !outside);
            (outside ? skipped : drawn) += 1;
        }
        wrapped += l.wrapped;
    }
    EXPECT_EQ(lines[0].wrapped, 0u) << "the flakes start inside their box";
    EXPECT_GT(wrapped, kReflectionsSnowParticles / 4);
    EXPECT_GT(drawn, lines.size() / 4);
    EXPECT_GT(skipped, lines.size() / 10);

    u32 width = 0, height = 0;
    std::vector<u32> pixels;
    std::string error;
    ASSERT_TRUE(port::gpu::readPng(png, width, height, pixels, error)) << error;
    ASSERT_EQ(width, kReflectionsSceneWidth);
    ASSERT_EQ(height, kReflectionsSceneHeight);
    const auto at = [&](s64 x, s64 y) {
        return pixels[static_cast<size_t>(y) * width + static_cast<size_t>(x)] & 0xFFFFFFu;
    };
    const u32 lineColour = kReflectionsGridColour & 0xFFFFFFu;
    const u32 clear = srgb(kReflectionsMirrorClear >> 16) << 16 |
                      srgb(kReflectionsMirrorClear >> 8 & 0xFF) << 8 | srgb(kReflectionsMirrorClear & 0xFF);
    const auto isClear = [&](u32 p) {
        for (u32 shift : {0u, 8u, 16u}) {
            const s32 d = static_cast<s32>(p >> shift & 0xFF) - static_cast<s32>(clear >> shift & 0xFF);
            if (d < -2 || d > 2)
                return false;
        }
        return true;
    };
    const s64 right = kReflectionsQuadLeft + kReflectionsMirrorTargetWidth;
    const s64 bottom = kReflectionsQuadTop + kReflectionsMirrorTargetHeight;
    const auto inQuad = [&](s64 x, s64 y) {
        return x >= kReflectionsQuadLeft && y >= kReflectionsQuadTop && x < right && y < bottom;
    };

    // The grid moved behind the mirror, seen by the camera of the picture's frame through a view of
    // the target's size.
    const Pose pose = poseAt(kReflectionsSceneFrames - 2);
    const auto onTarget = [&](f64 x, f64 y) {
        apprun_test::ScenePixel p = apprun_test::projectScenePoint(
            pose.eye, pose.look, kReflectionsFov, kReflectionsMirrorTargetWidth,
            kReflectionsMirrorTargetHeight,
            Vector3{static_cast<f32>(x), static_cast<f32>(y), -kReflectionsGridZ, 0.0f});
        p.x += kReflectionsQuadLeft;
        p.y += kReflectionsQuadTop;
        return p;
    };
    std::vector<std::pair<apprun_test::ScenePixel, apprun_test::ScenePixel>> segments;
    for (u32 c = 0; c < kReflectionsGridColumns; ++c) {
        const f64 x = kReflectionsGridLeft +
                      (kReflectionsGridRight - kReflectionsGridLeft) * c / (kReflectionsGridColumns - 1);
        segments.push_back({onTarget(x, kReflectionsGridBottom), onTarget(x, kReflectionsGridTop)});
    }
    for (u32 r = 0; r < kReflectionsGridRows; ++r) {
        const f64 y = kReflectionsGridBottom +
                      (kReflectionsGridTop - kReflectionsGridBottom) * r / (kReflectionsGridRows - 1);
        segments.push_back({onTarget(kReflectionsGridLeft, y), onTarget(kReflectionsGridRight, y)});
    }
    const auto drawnNear = [&](const apprun_test::ScenePixel& p) {
        const s64 s = static_cast<s64>(kReflectionsSceneSlack);
        for (s64 dy = -s; dy <= s; ++dy)
            for (s64 dx = -s; dx <= s; ++dx) {
                const s64 x = std::lround(p.x) + dx, y = std::lround(p.y) + dy;
                if (inQuad(x, y) && at(x, y) == lineColour)
                    return true;
            }
        return false;
    };
    for (const auto& [a, b] : segments) {
        ASSERT_TRUE(inQuad(std::lround(a.x), std::lround(a.y)) && inQuad(std::lround(b.x), std::lround(b.y)));
        for (f64 t : {0.02, 0.5, 0.98}) {
            const apprun_test::ScenePixel p{a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)};
            EXPECT_TRUE(drawnNear(p)) << p.x << ", " << p.y;
        }
    }
    // Away from the mirrored grid the target shows the colour it was cleared to: the camera's own
    // view of the grid, on the picture's left, is not in it.
    const apprun_test::ScenePixel gridTopLeft = segments[0].second;
    const apprun_test::ScenePixel gridBottomRight = segments[kReflectionsGridColumns - 1].first;
    u32 cleared = 0, other = 0;
    for (s64 y = kReflectionsQuadTop; y < bottom; ++y)
        for (s64 x = kReflectionsQuadLeft; x < right; ++x) {
            const bool nearGrid = x > gridTopLeft.x - 4 && x < gridBottomRight.x + 4 &&
                                  y > gridTopLeft.y - 4 && y < gridBottomRight.y + 4;
            if (nearGrid)
                continue;
            (isClear(at(x, y)) ? cleared : other) += 1;
        }
    // A falling flake may cover a few pixels of it.
    EXPECT_GT(cleared, 0u);
    EXPECT_LT(other, (cleared + other) / 50) << "pixels of the target that are not its clear colour";
    EXPECT_NE(at(kReflectionsQuadLeft - 1, bottom - 1), clear) << "the target's quad ends at its left edge";
}

} // namespace apprun_reflections_scene_test
