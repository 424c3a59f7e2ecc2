// apprun --scene reflections as a user runs it, for a few frames: the cube map's cycles, faces and
// levels, the mirror's plane and the eye it mirrors, the cube's centre, and the last picture: the
// grid mirrored on the mirror, the chrome sphere showing its cube, the light shaft glowing.
//
// The references are worked from the scene's terms: a cube cycle ends in frame 1 (its schedule's
// reset leaves one frame for the first) and then every kReflectionsCubeInterval frames, rendering six
// faces and every level above 0; the mirror in the plane z = 0 takes the eye to z = -z; the mirror
// shows a grid point where the camera would see it moved to z = -kReflectionsGridZ; a sphere pixel
// shows the cube's sky unless the eye's direction reflected about the sphere's normal there points
// from the sphere's centre at a grid line; a shaft pixel is the shaft's colour times its fall-off
// integrated along the pixel's ray through the projector's frustum, over the frustum's diagonal; the
// paraboloid maps of the second sphere hold the grid's corners at the texels their views' mapping
// (x, y) / (1 + z) gives, and a pixel of that sphere shows black unless its reflected direction,
// through its hemisphere's mapping, falls on the grid's lines as those maps draw them (each of its
// pieces straight between its ends' places).
// The last picture is the one recorded in frame index N - 2, and it stores sRGB.

#include "port/gpu/gpu_device.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"
#include "tests/support/tool_run.h"
#include "tests/support/tool_run_shared.h"
#include "tools/apprun/apprun_reflections_scene.h"
#include "tools/apprun/tests/scene_lines.h"
#include "tools/apprun/tests/scene_projection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <numbers>
#include <regex>
#include <string>
#include <vector>

namespace apprun_reflections_scene_test {

constexpr u32 kReflectionsSceneFrames = 5;
// The camera's sweep runs over at least 20 frames, however short the run.
constexpr u32 kReflectionsSweepFrames = 20;
constexpr u32 kReflectionsSceneWidth = 640, kReflectionsSceneHeight = 480;

using D3 = std::array<f64, 3>;

D3 sub(const D3& a, const D3& b) {
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
f64 dot(const D3& a, const D3& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
D3 unit(const D3& a) {
    const f64 l = std::sqrt(dot(a, a));
    return {a[0] / l, a[1] / l, a[2] / l};
}
D3 along(const D3& p, const D3& d, f64 t) {
    return {p[0] + d[0] * t, p[1] + d[1] * t, p[2] + d[2] * t};
}

struct Pose {
    f64 eye[3], look[3];
};

Pose poseAt(u32 index) {
    const f64 twoPi = 2.0 * std::numbers::pi;
    const f64 x = kReflectionsEyeSlide * std::sin(twoPi * index / kReflectionsSweepFrames);
    const f64 yaw = kReflectionsYawRange * std::sin(twoPi * index / kReflectionsYawPeriod);
    return {{x, kReflectionsEyeHeight, kReflectionsEyeDistance},
            {x + kReflectionsEyeDistance * std::sin(yaw), kReflectionsEyeHeight,
             kReflectionsEyeDistance * (1.0 - std::cos(yaw))}};
}

// The ray through the point where the device samples pixel (x, y) of the pose's picture: its
// integer screen coordinates (the platform's rule), half a pixel up and left of the centre
// projectScenePoint gives it.
D3 rayThrough(const Pose& pose, u32 x, u32 y) {
    const D3 f = unit({pose.look[0] - pose.eye[0], pose.look[1] - pose.eye[1], pose.look[2] - pose.eye[2]});
    const D3 r = unit({-f[2], 0.0, f[0]});
    const D3 u = {r[1] * f[2] - r[2] * f[1], r[2] * f[0] - r[0] * f[2], r[0] * f[1] - r[1] * f[0]};
    const f64 t = 1.0 / std::tan(kReflectionsFov * std::numbers::pi / 360.0);
    const f64 w = kReflectionsSceneWidth, h = kReflectionsSceneHeight;
    const f64 sx = (2.0 * x / w - 1.0) * w / h / t, sy = (1.0 - 2.0 * y / h) / t;
    return unit({f[0] + r[0] * sx + u[0] * sy, f[1] + r[1] * sx + u[1] * sy, f[2] + r[2] * sx + u[2] * sy});
}

// Where the ray from `eye` along `dir` first meets the sphere about `centre`; negative for none.
f64 hitSphere(const D3& eye, const D3& dir, const D3& centre, f64 radius) {
    const D3 o = sub(eye, centre);
    const f64 b = dot(o, dir), c = dot(o, o) - radius * radius, disc = b * b - c;
    return disc < 0.0 ? -1.0 : -b - std::sqrt(disc);
}

// Whether the ray meets the mirror's rectangle in z = 0 before anything at distance `before`.
bool hitsMirror(const D3& eye, const D3& dir) {
    if (dir[2] >= 0.0)
        return false;
    const D3 p = along(eye, dir, -eye[2] / dir[2]);
    return std::fabs(p[0]) <= kReflectionsMirrorWidth / 2 &&
           std::fabs(p[1] - kReflectionsMirrorY) <= kReflectionsMirrorHeight / 2;
}

f64 srgb(f64 v) {
    v = std::clamp(v, 0.0, 1.0);
    return 255.0 * (v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055);
}

struct CycleLine {
    u32 frame, cycles, faces, levels;
    bool mirror;
    u32 particles, wrapped;
};
struct UnitLine {
    u32 frame;
    f64 plane[4], mirroredEye[3], centre[3];
};
struct MapLine {
    u32 frame, lit[2], x[2], y[2], texel[2];
};

// A paraboloid view from `centre` along +y (`up`) or -y with +z up, left-handed: its axes.
struct ParaboloidView {
    D3 centre, x, y, z;
};
ParaboloidView paraboloidView(const D3& centre, bool up) {
    const D3 z = {0.0, up ? 1.0 : -1.0, 0.0}, u = {0.0, 0.0, 1.0};
    const auto cross = [](const D3& a, const D3& b) {
        return D3{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    };
    const D3 x = unit(cross(u, z));
    return {centre, x, cross(z, x), z};
}
// Where the direction `d` lands in the view's map of `size` texels, in texels from its top-left:
// (x + 1) / 2 and (1 - y) / 2 of the size, as the map is read. Drawn into the map, texel i is the
// pixel whose centre is at place i: a place read is drawn half a texel before it.
std::array<f64, 2> paraboloidPlace(const ParaboloidView& v, const D3& d, u32 size) {
    const D3 n = unit(d);
    const f64 z = dot(n, v.z);
    const f64 px = dot(n, v.x) / (1.0 + z), py = dot(n, v.y) / (1.0 + z);
    return {(px + 1.0) * 0.5 * size, (1.0 - py) * 0.5 * size};
}

TEST(ReflectionsSceneToolTest, TheMirrorShowsTheGridMirroredTheSphereItsCubeAndTheShaftItsFallOff) {
    const TempFolder dir{"apprun_reflections_scene"};
    const ScopedEnv video{"SDL_VIDEODRIVER", "dummy"};
    const ScopedEnv runtime{"PLATFORM_RUNTIME_DIR", dir.path()};
    const std::string data = dir.path("rundata");
    std::filesystem::copy(APPRUN_RUNDATA, data, std::filesystem::copy_options::recursive);
    const std::string png = dir.path("reflections.png");
    const ToolRun result = runToolShared({APPRUN_PATH, "--data", data, "--scene", "reflections", "--frames",
                                          std::to_string(kReflectionsSceneFrames), "--fps", "1000", "--png",
                                          png, "--shader-misses"},
                                         dir, {{"rundata"}, {"reflections.png"}});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // Every pass finds its program (the reflection map's blur among them).
    EXPECT_EQ(result.err.find("no program"), std::string::npos) << result.err;

    std::vector<CycleLine> cycles;
    const std::regex cycleLine(
        "reflections frame ([0-9]+): cube cycles ([0-9]+) faces ([0-9]+) levels ([0-9]+) "
        "mirror (drawn|skipped) particles ([0-9]+) wrapped ([0-9]+)\n");
    for (auto it = std::sregex_iterator(result.out.begin(), result.out.end(), cycleLine);
         it != std::sregex_iterator(); ++it) {
        const std::smatch& m = *it;
        auto n = [&](u32 i) { return static_cast<u32>(std::stoul(m[i])); };
        cycles.push_back({n(1), n(2), n(3), n(4), m[5] == "drawn", n(6), n(7)});
    }
    std::vector<UnitLine> units;
    const std::string number = "(-?[0-9.]+)";
    const std::regex unitLine("reflections frame ([0-9]+): mirror plane \\(" + number + ", " + number + ", " +
                              number + ", " + number + "\\) eye mirrored \\(" + number + ", " + number +
                              ", " + number + "\\); cube centre \\(" + number + ", " + number + ", " +
                              number + "\\)\n");
    for (auto it = std::sregex_iterator(result.out.begin(), result.out.end(), unitLine);
         it != std::sregex_iterator(); ++it) {
        const std::smatch& m = *it;
        auto v = [&](u32 i) { return std::stod(m[i]); };
        units.push_back({static_cast<u32>(std::stoul(m[1])),
                         {v(2), v(3), v(4), v(5)},
                         {v(6), v(7), v(8)},
                         {v(9), v(10), v(11)}});
    }
    std::vector<MapLine> maps;
    const std::regex mapLine(
        "reflections frame ([0-9]+): paraboloid upper lit ([0-9]+) at \\(([0-9]+), ([0-9]+)\\) "
        "([0-9A-F]{6}) lower lit ([0-9]+) at \\(([0-9]+), ([0-9]+)\\) ([0-9A-F]{6})\n");
    for (auto it = std::sregex_iterator(result.out.begin(), result.out.end(), mapLine);
         it != std::sregex_iterator(); ++it) {
        const std::smatch& m = *it;
        auto n = [&](u32 i) { return static_cast<u32>(std::stoul(m[i])); };
        auto hex = [&](u32 i) { return static_cast<u32>(std::stoul(m[i], nullptr, 16)); };
        maps.push_back({n(1), {n(2), n(6)}, {n(3), n(7)}, {n(4), n(8)}, {hex(5), hex(9)}});
    }
    // No line of another kind.
    apprun_test::expectKnownLines(result.out, {cycleLine, unitLine, mapLine});
    const size_t expectedLines = (kReflectionsSceneFrames - 1) / kReflectionsCubeInterval + 1;
    ASSERT_EQ(maps.size(), expectedLines) << result.out;
    ASSERT_EQ(cycles.size(), expectedLines) << result.out;
    ASSERT_EQ(units.size(), expectedLines) << result.out;
    for (size_t k = 0; k < expectedLines; ++k) {
        const CycleLine& l = cycles[k];
        SCOPED_TRACE("frame " + std::to_string(l.frame));
        EXPECT_EQ(l.frame, 1 + k * kReflectionsCubeInterval);
        // One whole cycle since the line before.
        EXPECT_EQ(l.cycles, k + 1);
        EXPECT_EQ(l.faces, 6u);
        EXPECT_EQ(l.levels, kReflectionsCubeLevels - 1);
        EXPECT_EQ(l.particles, kReflectionsSnowParticles);
        // The mirror stays in view over the sweep's first frames.
        EXPECT_TRUE(l.mirror);
        const UnitLine& u = units[k];
        EXPECT_EQ(u.frame, l.frame);
        const f64 plane[4] = {0, 0, 1, 0};
        for (u32 i = 0; i < 4; ++i)
            EXPECT_NEAR(u.plane[i], plane[i], 1e-3);
        const Pose pose = poseAt(l.frame - 1);
        const f64 mirrored[3] = {pose.eye[0], pose.eye[1], -pose.eye[2]};
        const f64 centre[3] = {kReflectionsSphereX, kReflectionsSphereY, kReflectionsSphereZ};
        for (u32 i = 0; i < 3; ++i) {
            EXPECT_NEAR(u.mirroredEye[i], mirrored[i], 0.06);
            EXPECT_NEAR(u.centre[i], centre[i], 0.06);
        }
    }
    EXPECT_EQ(cycles[0].wrapped, 0u) << "the flakes start inside their box";

    // The paraboloid maps after the last line's frame: the grid's top-left corner in the upper one,
    // its bottom-left corner in the lower one, drawn in the grid's colour.
    const D3 dpSphere = {kReflectionsDPSphereX, kReflectionsDPSphereY, kReflectionsDPSphereZ};
    const ParaboloidView views[2] = {paraboloidView(dpSphere, true), paraboloidView(dpSphere, false)};
    {
        const MapLine& m = maps.back();
        EXPECT_EQ(m.frame, cycles.back().frame);
        const D3 corners[2] = {{kReflectionsGridLeft, kReflectionsGridTop, kReflectionsGridZ},
                               {kReflectionsGridLeft, kReflectionsGridBottom, kReflectionsGridZ}};
        for (u32 h = 0; h < 2; ++h) {
            SCOPED_TRACE(h == 0 ? "upper map" : "lower map");
            const auto at = paraboloidPlace(views[h], sub(corners[h], dpSphere), kReflectionsParaboloidSize);
            EXPECT_EQ(m.x[h], static_cast<u32>(std::lround(at[0])));
            EXPECT_EQ(m.y[h], static_cast<u32>(std::lround(at[1])));
            EXPECT_EQ(m.texel[h], kReflectionsGridColour & 0xFFFFFFu);
            // The grid's lines, a few texels wide at most, on black.
            EXPECT_GT(m.lit[h], 50u);
            EXPECT_LT(m.lit[h], kReflectionsParaboloidSize * kReflectionsParaboloidSize / 20);
        }
    }

    u32 width = 0, height = 0;
    std::vector<u32> pixels;
    std::string error;
    ASSERT_TRUE(port::gpu::readPng(png, width, height, pixels, error)) << error;
    ASSERT_EQ(width, kReflectionsSceneWidth);
    ASSERT_EQ(height, kReflectionsSceneHeight);
    const auto at = [&](s64 x, s64 y) {
        return pixels[static_cast<size_t>(y) * width + static_cast<size_t>(x)] & 0xFFFFFFu;
    };
    const auto channelOf = [](u32 p, u32 c) { return static_cast<f64>(p >> (16 - 8 * c) & 0xFF); };
    const auto near = [&](u32 p, const D3& want) {
        for (u32 c = 0; c < 3; ++c)
            if (std::fabs(channelOf(p, c) - want[c]) > 3.0)
                return false;
        return true;
    };
    const auto yellowish = [&](u32 p) {
        const f64 r = channelOf(p, 0), g = channelOf(p, 1), b = channelOf(p, 2);
        return r >= 120 && g >= 120 && b <= std::min(r, g) - 50;
    };
    const auto srgbOf = [](u32 rgb) {
        return D3{srgb((rgb >> 16 & 0xFF) / 255.0), srgb((rgb >> 8 & 0xFF) / 255.0),
                  srgb((rgb & 0xFF) / 255.0)};
    };
    const Pose pose = poseAt(kReflectionsSceneFrames - 2);
    const D3 eye = {pose.eye[0], pose.eye[1], pose.eye[2]};
    const D3 sphere = {kReflectionsSphereX, kReflectionsSphereY, kReflectionsSphereZ};
    const D3 image = {sphere[0], sphere[1], -sphere[2]}; // the sphere in the mirror
    const auto project = [&](const D3& p) {
        return apprun_test::projectScenePoint(
            pose.eye, pose.look, kReflectionsFov, width, height,
            Vector3{static_cast<f32>(p[0]), static_cast<f32>(p[1]), static_cast<f32>(p[2]), 0.0f});
    };
    const auto inPicture = [&](const apprun_test::ScenePixel& p, f64 margin) {
        return p.x >= margin && p.y >= margin && p.x < width - margin && p.y < height - margin;
    };

    // The grid's segments at depth z.
    const auto segmentsAt = [&](f64 z) {
        std::vector<std::pair<D3, D3>> out;
        for (u32 c = 0; c < kReflectionsGridColumns; ++c) {
            const f64 x = kReflectionsGridLeft +
                          (kReflectionsGridRight - kReflectionsGridLeft) * c / (kReflectionsGridColumns - 1);
            out.push_back({{x, kReflectionsGridBottom, z}, {x, kReflectionsGridTop, z}});
        }
        for (u32 r = 0; r < kReflectionsGridRows; ++r) {
            const f64 y = kReflectionsGridBottom +
                          (kReflectionsGridTop - kReflectionsGridBottom) * r / (kReflectionsGridRows - 1);
            out.push_back({{kReflectionsGridLeft, y, z}, {kReflectionsGridRight, y, z}});
        }
        return out;
    };
    // Pixels from the grid's own lines, in front of the mirror.
    std::vector<std::pair<apprun_test::ScenePixel, apprun_test::ScenePixel>> direct;
    for (const auto& [a, b] : segmentsAt(kReflectionsGridZ))
        direct.push_back({project(a), project(b)});
    const auto nearDirect = [&](const apprun_test::ScenePixel& p) {
        for (const auto& [a, b] : direct) {
            const f64 dx = b.x - a.x, dy = b.y - a.y;
            const f64 t = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
            if (std::hypot(p.x - a.x - t * dx, p.y - a.y - t * dy) < 4.0)
                return true;
        }
        return false;
    };
    const D3 dpImage = {dpSphere[0], dpSphere[1], -dpSphere[2]};
    const auto behindSphere = [&](const D3& p, f64 margin) {
        const D3 d = unit(sub(p, eye));
        for (const D3* s : {&sphere, &image, &dpSphere, &dpImage})
            if (hitSphere(eye, d, *s, kReflectionsSphereRadius + margin) > 0.0)
                return true;
        return false;
    };

    // The mirror shows each grid point where the camera would see it behind the mirror.
    u32 looked = 0, found = 0;
    for (const auto& [a, b] : segmentsAt(-kReflectionsGridZ))
        for (f64 t : {0.1, 0.3, 0.5, 0.7, 0.9}) {
            const D3 p = {a[0] + t * (b[0] - a[0]), a[1] + t * (b[1] - a[1]), a[2] + t * (b[2] - a[2])};
            const apprun_test::ScenePixel s = project(p);
            if (!inPicture(s, 4) || !hitsMirror(eye, unit(sub(p, eye))) || nearDirect(s) ||
                behindSphere(p, 8))
                continue;
            ++looked;
            bool seen = false;
            for (s64 dy = -2; dy <= 2 && !seen; ++dy)
                for (s64 dx = -2; dx <= 2 && !seen; ++dx)
                    seen = yellowish(at(std::lround(s.x) + dx, std::lround(s.y) + dy));
            if (seen)
                ++found;
            else
                ADD_FAILURE() << "no mirrored grid line near " << s.x << ", " << s.y;
        }
    EXPECT_GE(looked, 20u);
    // Away from what it reflects, the mirror shows the colour its target was cleared to.
    const D3 clear = srgbOf(kReflectionsMirrorClear);
    u32 cleared = 0;
    for (const D3& p : {D3{0, 10, 0}, D3{-80, 40, 0}, D3{200, 500, 0}, D3{350, 60, 0}}) {
        const apprun_test::ScenePixel s = project(p);
        ASSERT_TRUE(inPicture(s, 1));
        if (near(at(std::lround(s.x - 0.5), std::lround(s.y - 0.5)), clear))
            ++cleared;
    }
    EXPECT_GE(cleared, 3u) << "a falling flake may cover one";

    // The sphere: the grid's yellow only where the reflected direction comes within kLineReach of a
    // grid line as the cube's centre sees it, the cube's sky well away from them. The reach covers
    // a line's texel of the 64-texel faces (1.4 degrees), the half texel the faces are drawn off
    // their centres (the platform's sampling rule) and the bilinear read.
    const D3 sky = srgbOf(kReflectionsCubeSky);
    constexpr f64 kLineReach = 3.5 * std::numbers::pi / 180.0;
    std::vector<D3> gridDirections;
    for (u32 k = 0; k <= 200; ++k) {
        const f64 f = k / 200.0;
        for (u32 c = 0; c < kReflectionsGridColumns; ++c)
            gridDirections.push_back(
                unit(sub({kReflectionsGridLeft + (kReflectionsGridRight - kReflectionsGridLeft) * c /
                                                     (kReflectionsGridColumns - 1),
                          kReflectionsGridBottom + (kReflectionsGridTop - kReflectionsGridBottom) * f,
                          kReflectionsGridZ},
                         sphere)));
        for (u32 r = 0; r < kReflectionsGridRows; ++r)
            gridDirections.push_back(
                unit(sub({kReflectionsGridLeft + (kReflectionsGridRight - kReflectionsGridLeft) * f,
                          kReflectionsGridBottom +
                              (kReflectionsGridTop - kReflectionsGridBottom) * r / (kReflectionsGridRows - 1),
                          kReflectionsGridZ},
                         sphere)));
    }
    u32 skyPixels = 0, otherSky = 0, toward = 0, yellowToward = 0, yellowAway = 0;
    for (u32 y = 0; y < height; ++y)
        for (u32 x = 0; x < width; ++x) {
            const D3 d = rayThrough(pose, x, y);
            const f64 t = hitSphere(eye, d, sphere, kReflectionsSphereRadius);
            if (t < 0.0 || hitSphere(eye, d, sphere, kReflectionsSphereRadius - 6.0) < 0.0)
                continue; // off the sphere or near its limb, where its facets turn the reflection most
            const D3 p = along(eye, d, t);
            const D3 n = unit(sub(p, sphere));
            const f64 twice = 2.0 * dot(n, d);
            const D3 r = {d[0] - twice * n[0], d[1] - twice * n[1], d[2] - twice * n[2]};
            f64 closest = -1.0;
            for (const D3& g : gridDirections)
                closest = std::max(closest, dot(g, r));
            const f64 angle = std::acos(std::clamp(closest, -1.0, 1.0));
            const u32 pixel = at(x, y);
            if (angle <= kLineReach) {
                ++toward;
                yellowToward += yellowish(pixel) ? 1 : 0;
            } else {
                yellowAway += yellowish(pixel) ? 1 : 0;
                if (angle > 2.0 * kLineReach)
                    (near(pixel, sky) ? skyPixels : otherSky) += 1;
            }
        }
    EXPECT_GT(toward, 50u);
    EXPECT_GT(yellowToward, toward / 5) << "of " << toward << " pixels within reach of a line";
    EXPECT_EQ(yellowAway, 0u);
    EXPECT_GT(skyPixels, 2000u);
    EXPECT_LT(otherSky, skyPixels / 50) << "sphere pixels that are not the cube's sky";

    // The second sphere: black where the reflected direction, through its hemisphere's mapping, is
    // far from every piece of the grid its map drew, the grid's yellow along them.
    std::vector<std::array<f64, 4>> pieces[2]; // texel places of each drawn piece's ends
    for (u32 h = 0; h < 2; ++h)
        for (const auto& [a, b] : segmentsAt(kReflectionsGridZ))
            for (u32 i = 0; i < kReflectionsGridSteps; ++i) {
                const auto point = [&](u32 k) {
                    const f64 t = static_cast<f64>(k) / kReflectionsGridSteps;
                    return D3{a[0] + t * (b[0] - a[0]), a[1] + t * (b[1] - a[1]), a[2] + t * (b[2] - a[2])};
                };
                const D3 p0 = sub(point(i), dpSphere), p1 = sub(point(i + 1), dpSphere);
                // The view keeps what lies beyond its near distance (1) along its direction.
                if (dot(p0, views[h].z) < 1.0 || dot(p1, views[h].z) < 1.0)
                    continue;
                const auto s0 = paraboloidPlace(views[h], p0, kReflectionsParaboloidSize);
                const auto s1 = paraboloidPlace(views[h], p1, kReflectionsParaboloidSize);
                pieces[h].push_back({s0[0], s0[1], s1[0], s1[1]});
            }
    ASSERT_FALSE(pieces[0].empty());
    ASSERT_FALSE(pieces[1].empty());
    const auto texelsToGrid = [&](u32 h, const std::array<f64, 2>& at) {
        f64 best = 1e9;
        for (const auto& q : pieces[h]) {
            const f64 dx = q[2] - q[0], dy = q[3] - q[1], l2 = dx * dx + dy * dy;
            const f64 t =
                l2 > 0.0 ? std::clamp(((at[0] - q[0]) * dx + (at[1] - q[1]) * dy) / l2, 0.0, 1.0) : 0.0;
            best = std::min(best, std::hypot(at[0] - q[0] - t * dx, at[1] - q[1] - t * dy));
        }
        return best;
    };
    // Map texels from a line beyond which nothing of it can reach a pixel: its width, the fill's and
    // the cube's filtering and the sphere's facets.
    constexpr f64 kClearOfLines = 6.0;
    u32 black = 0, notBlack = 0, onLines = 0, yellowOnLines = 0, yellowOff = 0;
    for (u32 y = 0; y < height; ++y)
        for (u32 x = 0; x < width; ++x) {
            const D3 d = rayThrough(pose, x, y);
            const f64 t = hitSphere(eye, d, dpSphere, kReflectionsSphereRadius);
            if (t < 0.0 || hitSphere(eye, d, dpSphere, kReflectionsSphereRadius - 6.0) < 0.0 ||
                hitSphere(eye, d, sphere, kReflectionsSphereRadius + 3.0) > 0.0 ||
                nearDirect(apprun_test::ScenePixel{x + 0.5, y + 0.5}))
                continue;
            const D3 p = along(eye, d, t);
            const D3 n = unit(sub(p, dpSphere));
            const f64 twice = 2.0 * dot(n, d);
            const D3 r = {d[0] - twice * n[0], d[1] - twice * n[1], d[2] - twice * n[2]};
            if (std::fabs(r[1]) < 0.15)
                continue; // about the seam of the two hemispheres
            const u32 h = r[1] >= 0.0 ? 0 : 1;
            const auto read = paraboloidPlace(views[h], r, kReflectionsParaboloidSize);
            const f64 apart = texelsToGrid(h, {read[0] - 0.5, read[1] - 0.5});
            const u32 pixel = at(x, y);
            if (apart > kClearOfLines) {
                (near(pixel, {0, 0, 0}) ? black : notBlack) += 1;
                yellowOff += yellowish(pixel) ? 1 : 0;
            } else if (apart < 0.5) {
                ++onLines;
                yellowOnLines += yellowish(pixel) ? 1 : 0;
            }
        }
    EXPECT_GT(black, 2000u);
    EXPECT_EQ(notBlack, 0u) << "second sphere pixels away from the grid that are not black";
    EXPECT_EQ(yellowOff, 0u);
    EXPECT_GT(onLines, 20u);
    EXPECT_GT(yellowOnLines, onLines / 3) << "of " << onLines << " pixels on the grid's lines";

    // The shaft over the black beside the mirror: its colour times its fall-off along the ray
    // through the projector's frustum, a square cone about the vertical from its top.
    const D3 apex = {kReflectionsShaftX, kReflectionsShaftTop, kReflectionsShaftZ};
    const f64 spread = std::tan(kReflectionsShaftFov * std::numbers::pi / 360.0);
    const f64 nearSide = kReflectionsShaftNear * spread, farSide = kReflectionsShaftFar * spread;
    const f64 diagonal = std::sqrt(2.0 * (nearSide + farSide) * (nearSide + farSide) +
                                   (kReflectionsShaftFar - kReflectionsShaftNear) *
                                       (kReflectionsShaftFar - kReflectionsShaftNear));
    const f64 decay = 1.0 / (kReflectionsShaftDecayStart - kReflectionsShaftFar);
    const f64 colour[3] = {1.0, 0.85, 0.55};
    const auto inFrustum = [&](const D3& p) {
        const f64 down = apex[1] - p[1];
        return down >= kReflectionsShaftNear && down <= kReflectionsShaftFar &&
               std::fabs(p[0] - apex[0]) <= down * spread && std::fabs(p[2] - apex[2]) <= down * spread;
    };
    // The red code of the ray through pixel (x, y), its piece inside the frustum summed finely.
    const auto shaftRed = [&](const D3& d) {
        constexpr u32 kFine = 20000;
        constexpr f64 kReach = 2500.0;
        f64 sum = 0.0;
        for (u32 s = 0; s < kFine; ++s) {
            const D3 p = along(eye, d, (s + 0.5) * kReach / kFine);
            if (inFrustum(p))
                sum += std::clamp(std::sqrt(dot(sub(p, apex), sub(p, apex))) * decay -
                                      decay * kReflectionsShaftFar,
                                  0.0, 1.0);
        }
        return sum * kReach / kFine / diagonal * kReflectionsShaftIntensity;
    };
    u32 lit = 0, dark = 0;
    for (const f64 height : {150.0, 480.0})
        for (u32 x = 1, y = static_cast<u32>(project({apex[0], height, apex[2]}).y); x + 1 < width; x += 3) {
            const D3 d = rayThrough(pose, x, y);
            if (hitsMirror(eye, d) || hitSphere(eye, d, sphere, kReflectionsSphereRadius + 3.0) > 0.0 ||
                hitSphere(eye, d, dpSphere, kReflectionsSphereRadius + 3.0) > 0.0)
                continue;
            const f64 amount = shaftRed(d);
            const D3 want = {srgb(colour[0] * amount), srgb(colour[1] * amount), srgb(colour[2] * amount)};
            SCOPED_TRACE(::testing::Message() << "shaft pixel " << x << ", " << y);
            const u32 pixel = at(x, y);
            if (want[0] == 0.0) {
                ++dark;
                EXPECT_TRUE(near(pixel, {0, 0, 0})) << std::hex << pixel;
                continue;
            }
            // Where the glow changes by more than a few codes a pixel, the volume's edges are near.
            const f64 left = srgb(colour[0] * shaftRed(rayThrough(pose, x - 1, y)));
            const f64 right = srgb(colour[0] * shaftRed(rayThrough(pose, x + 1, y)));
            if (want[0] < 40.0 || std::fabs(left - want[0]) > 4.0 || std::fabs(right - want[0]) > 4.0)
                continue;
            ++lit;
            for (u32 c = 0; c < 3; ++c)
                EXPECT_NEAR(channelOf(pixel, c), want[c], 3.0) << "channel " << c;
        }
    EXPECT_GT(lit, 5u);
    EXPECT_GT(dark, 5u);
}

} // namespace apprun_reflections_scene_test
