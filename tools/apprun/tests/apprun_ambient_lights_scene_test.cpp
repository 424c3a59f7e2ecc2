// apprun --scene cube-map-lights and --scene shadow-regions as a user runs them: every printed
// figure against the unit's own rule worked out here from the scene's settings, and the picture's
// pixels where the lights and regions act. The picture stores sRGB: pixels are compared linear.

#include "port/gpu/gpu_device.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"
#include "tests/support/tool_run.h"
#include "tests/support/tool_run_shared.h"
#include "tools/apprun/apprun_ambient_lights_scene.h"
#include "tools/apprun/tests/scene_lines.h"
#include "tools/apprun/tests/scene_projection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <map>
#include <numbers>
#include <regex>
#include <string>
#include <vector>

namespace {

constexpr u32 kAmbientTestFrames = 3;
constexpr u32 kAmbientTestWidth = 320, kAmbientTestHeight = 240;

using AmbientV3 = std::array<f64, 3>;

AmbientV3 ambientTestV(const f32 (&p)[3]) {
    return {p[0], p[1], p[2]};
}
AmbientV3 ambientTestSub(const AmbientV3& a, const AmbientV3& b) {
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
f64 ambientTestDot(const AmbientV3& a, const AmbientV3& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
f64 ambientTestLength(const AmbientV3& a) {
    return std::sqrt(ambientTestDot(a, a));
}
// The distance from `p` to the segment a-b.
f64 ambientTestSegmentDistance(const AmbientV3& a, const AmbientV3& b, const AmbientV3& p) {
    const AmbientV3 ab = ambientTestSub(b, a), ap = ambientTestSub(p, a);
    const f64 t = std::clamp(ambientTestDot(ap, ab) / ambientTestDot(ab, ab), 0.0, 1.0);
    return ambientTestLength(ambientTestSub(ap, {ab[0] * t, ab[1] * t, ab[2] * t}));
}
// Full up to `start`, none at `end`, linear between.
f64 ambientTestFade(f64 d, f64 start, f64 end) {
    return d < start ? 1.0 : std::clamp(1.0 - (d - start) / (end - start), 0.0, 1.0);
}

f64 ambientTestLinear(u32 code) {
    const f64 c = code / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

struct AmbientTestSphere {
    AmbientV3 centre;
    f64 radius;
};

struct AmbientTestRun {
    ToolRun result;
    std::vector<u32> pixels;
    // Frame by frame, sphere by sphere.
    std::map<u32, std::map<u32, AmbientTestSphere>> spheres;
};

AmbientTestRun ambientTestRun(const char* scene) {
    AmbientTestRun run;
    const TempFolder dir{std::string("apprun_") + scene};
    const ScopedEnv video{"SDL_VIDEODRIVER", "dummy"};
    const ScopedEnv runtime{"PLATFORM_RUNTIME_DIR", dir.path()};
    const std::string data = dir.path("rundata");
    std::filesystem::copy(APPRUN_RUNDATA, data, std::filesystem::copy_options::recursive);
    const std::string png = dir.path("picture.png");
    run.result = runToolShared({APPRUN_PATH, "--data", data, "--scene", scene, "--frames",
                                std::to_string(kAmbientTestFrames), "--size",
                                std::to_string(kAmbientTestWidth) + "x" + std::to_string(kAmbientTestHeight),
                                "--png", png},
                               dir, {{"rundata"}, {"picture.png"}});
    EXPECT_EQ(run.result.exitCode, 0) << run.result.err;
    u32 width = 0, height = 0;
    std::string error;
    EXPECT_TRUE(port::gpu::readPng(png, width, height, run.pixels, error)) << error;
    EXPECT_EQ(width, kAmbientTestWidth);
    EXPECT_EQ(height, kAmbientTestHeight);
    if (width != kAmbientTestWidth || height != kAmbientTestHeight)
        run.pixels.assign(size_t{kAmbientTestWidth} * kAmbientTestHeight, 0u);

    const std::string n = "(-?[0-9]+\\.[0-9]+)";
    const std::regex line(std::string(scene) + " frame ([0-9]+): sphere ([0-9]) light sphere " + n + " " + n +
                          " " + n + " " + n + "\n");
    for (auto it = std::sregex_iterator(run.result.out.begin(), run.result.out.end(), line);
         it != std::sregex_iterator(); ++it)
        run.spheres[std::stoul((*it)[1])][std::stoul((*it)[2])] = {
            {std::stod((*it)[3]), std::stod((*it)[4]), std::stod((*it)[5])}, std::stod((*it)[6])};
    return run;
}

// Every printed frame: 0 and the last.
void expectAmbientFrames(const AmbientTestRun& run, u32 sphereCount, const f32* sphereX) {
    ASSERT_EQ(run.spheres.size(), 2u) << run.result.out;
    EXPECT_EQ(run.spheres.begin()->first, 0u);
    EXPECT_EQ(run.spheres.rbegin()->first, kAmbientTestFrames - 1);
    for (const auto& [frame, spheres] : run.spheres) {
        ASSERT_EQ(spheres.size(), sphereCount) << "frame " << frame;
        for (const auto& [s, sphere] : spheres) {
            EXPECT_NEAR(sphere.centre[0], sphereX[s], 1e-3);
            EXPECT_NEAR(sphere.centre[1], kAmbientSphereRadius, 1e-3);
            EXPECT_NEAR(sphere.centre[2], 0.0, 1e-3);
            EXPECT_GT(sphere.radius, 0.0);
        }
    }
}

// The camera rides on its mount and looks at the other one, every printed frame.
void expectAmbientCamera(const std::string& out, const char* scene) {
    const std::string n = "(-?[0-9]+\\.[0-9]+)";
    const std::regex line(std::string(scene) + " frame [0-9]+: camera eye " + n + " " + n + " " + n +
                          " target " + n + " " + n + " " + n + "\n");
    u32 lines = 0;
    for (auto it = std::sregex_iterator(out.begin(), out.end(), line); it != std::sregex_iterator();
         ++it, ++lines)
        for (u32 k = 0; k < 3; ++k) {
            EXPECT_NEAR(std::stod((*it)[1 + k]), kAmbientMount[k] + kAmbientEyeOffset[k], 1e-2);
            EXPECT_NEAR(std::stod((*it)[4 + k]), kAmbientLook[k], 1e-2);
        }
    EXPECT_EQ(lines, 2u) << out;
}

AmbientV3 ambientTestEye() {
    return {kAmbientMount[0] + kAmbientEyeOffset[0], kAmbientMount[1] + kAmbientEyeOffset[1],
            kAmbientMount[2] + kAmbientEyeOffset[2]};
}

// The linear colour of the picture where the world point `p` falls.
std::array<f64, 3> ambientTestPixel(const std::vector<u32>& pixels, const AmbientV3& p) {
    const AmbientV3 eye = ambientTestEye();
    const f64 e[3] = {eye[0], eye[1], eye[2]};
    const f64 look[3] = {kAmbientLook[0], kAmbientLook[1], kAmbientLook[2]};
    const apprun_test::ScenePixel at = apprun_test::projectScenePoint(
        e, look, kAmbientFov, kAmbientTestWidth, kAmbientTestHeight,
        Vector3{static_cast<f32>(p[0]), static_cast<f32>(p[1]), static_cast<f32>(p[2]), 0.0f});
    EXPECT_TRUE(at.x >= 0 && at.y >= 0 && at.x < kAmbientTestWidth && at.y < kAmbientTestHeight);
    const u32 x = std::min(static_cast<u32>(std::max(at.x, 0.0)), kAmbientTestWidth - 1);
    const u32 y = std::min(static_cast<u32>(std::max(at.y, 0.0)), kAmbientTestHeight - 1);
    const u32 argb = pixels[size_t{y} * kAmbientTestWidth + x];
    return {ambientTestLinear((argb >> 16) & 0xFF), ambientTestLinear((argb >> 8) & 0xFF),
            ambientTestLinear(argb & 0xFF)};
}

// ---- cube-map-lights

// The fade each limited kind gives `sphere`, or a negative value where it gives no harmonics.
struct CubeTestFades {
    f64 point, capsule, cuboid;
};
CubeTestFades cubeTestFades(const AmbientTestSphere& sphere) {
    CubeTestFades f{};
    const f64 dPoint =
        ambientTestLength(ambientTestSub(sphere.centre, ambientTestV(kCubePointPos))) - sphere.radius;
    f.point = dPoint > kCubePointEnd ? -1.0 : ambientTestFade(dPoint, kCubePointStart, kCubePointEnd);
    const f64 dCapsule =
        ambientTestSegmentDistance(ambientTestV(kCubeCapsuleA), ambientTestV(kCubeCapsuleB), sphere.centre) -
        sphere.radius;
    f.capsule =
        dCapsule > kCubeCapsuleEnd ? -1.0 : ambientTestFade(dCapsule, kCubeCapsuleStart, kCubeCapsuleEnd);
    // The box's faces are all kCubeCuboidHalf from its centre, unrotated: the unit cube's axes.
    f.cuboid = 1.0;
    for (u32 k = 0; k < 3; ++k) {
        const f64 a = std::min(std::fabs(sphere.centre[k] - kCubeCuboidCentre[k]) / kCubeCuboidHalf, 1.0);
        f.cuboid *= 1.0 - std::max(0.0, a - kCubeCuboidDecayStart) / (1.0 - kCubeCuboidDecayStart);
    }
    return f;
}

AmbientV3 cubeTestUnit(const AmbientV3& v) {
    const f64 l = ambientTestLength(v);
    return {v[0] / l, v[1] / l, v[2] / l};
}
// The nine real harmonics at unit `n`, times `k`.
std::array<f64, 9> cubeTestBasis(const AmbientV3& n, f64 k) {
    const f64 x = n[0], y = n[1], z = n[2];
    return {0.282095 * k,
            -0.488603 * y * k,
            0.488603 * z * k,
            -0.488603 * x * k,
            1.0952548 * x * y * k,
            -1.0952548 * y * z * k,
            0.315392 * (3.0 * z * z - 1.0) * k,
            -1.0952548 * x * z * k,
            0.546274 * (x * x - y * y) * k};
}
// The red irradiance (over pi) at unit normal `n` of the plain light's constant and the back
// light's coefficients `back`.
f64 cubeTestRedIrradiance(const std::array<f64, 9>& back, const AmbientV3& n) {
    std::array<f64, 9> red = back;
    red[0] += kAmbientCubeDc * kCubePlainColour[0];
    const std::array<f64, 9> y = cubeTestBasis(n, 1.0);
    const f64 lobe[9] = {1.0, 2.0 / 3.0, 2.0 / 3.0, 2.0 / 3.0, 0.25, 0.25, 0.25, 0.25, 0.25};
    f64 e = 0.0;
    for (u32 i = 0; i < 9; ++i)
        e += lobe[i] * red[i] * y[i];
    return e;
}

TEST(AmbientLightsSceneTest, CubeMapLightsFadeTheirHarmonicsByTheirBoundsAndTheBackLightShinesAlongTheView) {
    const AmbientTestRun run = ambientTestRun("cube-map-lights");
    const std::string& out = run.result.out;
    expectAmbientFrames(run, kCubeSphereCount, kCubeSphereX);
    expectAmbientCamera(out, "cube-map-lights");
    // No line of another kind: the camera, each sphere's light sphere, each light's harmonics at
    // each sphere and the back light's band, each read below or above.
    apprun_test::expectKnownLines(out,
                                  {std::regex("cube-map-lights frame [0-9]+: (camera eye|sphere [0-9] light "
                                              "sphere|u[A-Za-z]+ sphere [0-9] dc|uBackLight sphere [0-9] "
                                              "band) .*")});

    struct Kind {
        const char* name;
        const f32* colour;
    };
    const Kind kinds[] = {{"uCubeMapLight", kCubePlainColour},
                          {"uPointCubeMapLight", kCubePointColour},
                          {"uCapsuleCubeMapLight", kCubeCapsuleColour},
                          {"uCuboidCubeMapLight", kCubeCuboidColour}};
    const std::string n = "(-?[0-9]+\\.[0-9]+)";
    const std::regex line("cube-map-lights frame ([0-9]+): (u[A-Za-z]+) sphere ([0-9]) dc (none|" + n + " " +
                          n + " " + n + ")\n");
    std::map<std::string, u32> counts;
    for (auto it = std::sregex_iterator(out.begin(), out.end(), line); it != std::sregex_iterator(); ++it) {
        const u32 frame = std::stoul((*it)[1]);
        const std::string name = (*it)[2];
        const u32 s = std::stoul((*it)[3]);
        SCOPED_TRACE(name + " sphere " + std::to_string(s) + " frame " + std::to_string(frame));
        ASSERT_TRUE(run.spheres.count(frame) && run.spheres.at(frame).count(s));
        const CubeTestFades f = cubeTestFades(run.spheres.at(frame).at(s));
        const f64 fade = name == "uCubeMapLight"          ? 1.0
                         : name == "uPointCubeMapLight"   ? f.point
                         : name == "uCapsuleCubeMapLight" ? f.capsule
                                                          : f.cuboid;
        ++counts[name];
        if (fade < 0.0) {
            EXPECT_EQ((*it)[4], "none");
            continue;
        }
        ASSERT_NE((*it)[4], "none");
        const f32* colour = nullptr;
        for (const Kind& kind : kinds)
            if (name == kind.name)
                colour = kind.colour;
        ASSERT_NE(colour, nullptr);
        for (u32 c = 0; c < 3; ++c)
            EXPECT_NEAR(std::stod((*it)[5 + c]), kAmbientCubeDc * colour[c] * fade, 1e-4) << "channel " << c;
    }
    for (const Kind& kind : kinds)
        EXPECT_EQ(counts[kind.name], 2 * kCubeSphereCount) << kind.name;

    // The back light's harmonics: a directional light along the viewing direction, the standard
    // basis scaled as the engine's directional projection scales it.
    const AmbientV3 eye = ambientTestEye();
    AmbientV3 d = ambientTestSub(ambientTestV(kAmbientLook), eye);
    const f64 dl = ambientTestLength(d);
    for (f64& c : d)
        c /= dl;
    const f64 k = 2.956793 * kCubeBackColour[0];
    const std::array<f64, 9> back = cubeTestBasis(d, k);
    const f64 band[4] = {back[0], back[1], back[2], back[3]};
    const std::regex backLine("cube-map-lights frame [0-9]+: uBackLight sphere ([0-9]) band " + n + " " + n +
                              " " + n + " " + n + "\n");
    std::map<u32, u32> backs;
    for (auto it = std::sregex_iterator(out.begin(), out.end(), backLine); it != std::sregex_iterator();
         ++it) {
        ++backs[std::stoul((*it)[1])];
        for (u32 c = 0; c < 4; ++c)
            EXPECT_NEAR(std::stod((*it)[2 + c]), band[c], 1e-4) << "coefficient " << c;
    }
    EXPECT_EQ(backs.size(), kCubeSphereCount) << out;

    // The harmonics hold only the constant term of each channel apart from the back light's, red:
    // at a sphere's middle green and blue are the kinds' fades times one factor the picture shares.
    const auto& last = run.spheres.at(kAmbientTestFrames - 1);
    std::array<f64, 3> middle[kCubeSphereCount];
    f64 green[kCubeSphereCount], blue[kCubeSphereCount];
    for (u32 s = 0; s < kCubeSphereCount; ++s) {
        middle[s] = ambientTestPixel(run.pixels, last.at(s).centre);
        const CubeTestFades f = cubeTestFades(last.at(s));
        green[s] = std::max(f.point, 0.0) + std::max(f.cuboid, 0.0);
        blue[s] = std::max(f.capsule, 0.0);
    }
    ASSERT_GT(middle[0][1], 0.05);
    ASSERT_GT(middle[2][2], 0.05);
    for (u32 s = 0; s < kCubeSphereCount; ++s) {
        SCOPED_TRACE("sphere " + std::to_string(s));
        EXPECT_NEAR(middle[s][1] / middle[0][1], green[s] / green[0], 0.04);
        EXPECT_NEAR(middle[s][2] / middle[2][2], blue[s] / blue[2], 0.04);
        // The plain light's red is the same everywhere.
        EXPECT_NEAR(middle[s][0] / middle[2][0], 1.0, 0.06);
        // Red is the plain light's constant and the back light's harmonics: the irradiance of both
        // at the normal, the cosine lobe folded into each band (1, 2/3, 1/4), at a point facing the
        // eye and one near the rim.
        const AmbientV3& c = last.at(s).centre;
        const AmbientV3 toEye = cubeTestUnit(ambientTestSub(eye, c));
        const AmbientV3 across = cubeTestUnit({toEye[2], 0.0, -toEye[0]});
        const AmbientV3 rimNormal =
            cubeTestUnit({0.8 * across[0] + 0.6 * toEye[0], 0.8 * across[1] + 0.6 * toEye[1],
                          0.8 * across[2] + 0.6 * toEye[2]});
        const auto surface = [&](const AmbientV3& normal) {
            return AmbientV3{c[0] + kAmbientSphereRadius * normal[0], c[1] + kAmbientSphereRadius * normal[1],
                             c[2] + kAmbientSphereRadius * normal[2]};
        };
        const f64 want = cubeTestRedIrradiance(back, rimNormal) / cubeTestRedIrradiance(back, toEye);
        EXPECT_NEAR(ambientTestPixel(run.pixels, surface(rimNormal))[0] /
                        ambientTestPixel(run.pixels, surface(toEye))[0],
                    want, 0.03);
    }
}

// ---- shadow-regions

f64 regionTestCover(const std::string& name, const AmbientTestSphere& sphere) {
    if (name == "uPointShadowRegion") {
        const f64 d =
            ambientTestLength(ambientTestSub(sphere.centre, ambientTestV(kRegionPointPos))) - sphere.radius;
        return d > kRegionPointEnd
                   ? 0.0
                   : kRegionPointIntensity * ambientTestFade(d, kRegionPointStart, kRegionPointEnd);
    }
    if (name == "uCapsuleShadowRegion") {
        const f64 d = ambientTestSegmentDistance(ambientTestV(kRegionCapsuleA), ambientTestV(kRegionCapsuleB),
                                                 sphere.centre) -
                      sphere.radius;
        return d > kRegionCapsuleEnd
                   ? 0.0
                   : kRegionCapsuleIntensity * ambientTestFade(d, kRegionCapsuleStart, kRegionCapsuleEnd);
    }
    // The spot: the distance factor, and the angle from the axis against the cone and its soft rim.
    const AmbientV3 v = ambientTestSub(sphere.centre, ambientTestV(kRegionSpotPos));
    const f64 l = ambientTestLength(v);
    const f64 d = l - sphere.radius;
    if (d > kRegionSpotEnd)
        return 0.0;
    const f64 cosAngle = ambientTestDot(v, ambientTestV(kRegionSpotDir)) / l;
    const f64 cosOuter = std::cos(kRegionSpotCone / 2.0 * std::numbers::pi / 180.0);
    const f64 cosInner = std::cos((kRegionSpotCone - kRegionSpotSpread) / 2.0 * std::numbers::pi / 180.0);
    if (cosAngle < cosOuter)
        return 0.0;
    const f64 m =
        d < kRegionSpotStart ? 1.0 : 1.0 - (d - kRegionSpotStart) / (kRegionSpotEnd - kRegionSpotStart);
    const f64 rim = cosAngle < cosInner ? 1.0 - (cosAngle - cosInner) / (cosOuter - cosInner) : 1.0;
    return kRegionSpotIntensity * m * rim;
}

TEST(AmbientLightsSceneTest, ShadowRegionsTakeTheirShareOfTheSunAndTheRodLightsTheFloorUnderIt) {
    const AmbientTestRun run = ambientTestRun("shadow-regions");
    const std::string& out = run.result.out;
    expectAmbientFrames(run, kRegionSphereCount, kRegionSphereX);
    expectAmbientCamera(out, "shadow-regions");
    // No line of another kind: the camera, each sphere's light sphere, each region's cover of each
    // sphere and the rod light, each read below or above.
    apprun_test::expectKnownLines(
        out, {std::regex("shadow-regions frame [0-9]+: (camera eye|sphere [0-9] light "
                         "sphere|u[A-Za-z]+ sphere [0-9] cover|uCapsuleLight ends) .*")});

    const char* const names[] = {"uPointShadowRegion", "uSpotShadowRegion", "uCapsuleShadowRegion"};
    const std::regex line(
        "shadow-regions frame ([0-9]+): (u[A-Za-z]+) sphere ([0-9]) cover ([0-9]\\.[0-9]{4})\n");
    std::map<std::string, u32> counts;
    for (auto it = std::sregex_iterator(out.begin(), out.end(), line); it != std::sregex_iterator(); ++it) {
        const u32 frame = std::stoul((*it)[1]);
        const u32 s = std::stoul((*it)[3]);
        SCOPED_TRACE(std::string((*it)[2]) + " sphere " + std::to_string(s));
        ASSERT_TRUE(run.spheres.count(frame) && run.spheres.at(frame).count(s));
        ++counts[(*it)[2]];
        EXPECT_NEAR(std::stod((*it)[4]), regionTestCover((*it)[2], run.spheres.at(frame).at(s)), 2e-4);
    }
    for (const char* name : names)
        EXPECT_EQ(counts[name], 2 * kRegionSphereCount) << name;

    const std::string n = "(-?[0-9]+\\.[0-9]+)";
    const std::regex rodLine("shadow-regions frame [0-9]+: uCapsuleLight ends " + n + " " + n + " " + n +
                             " " + n + " " + n + " " + n + " reach " + n + "\n");
    // The bounding sphere of the box about both ends widened by the range.
    AmbientV3 half;
    for (u32 k = 0; k < 3; ++k)
        half[k] = std::fabs(kRegionRodB[k] - kRegionRodA[k]) / 2.0 + kRegionRodEnd;
    u32 rods = 0;
    for (auto it = std::sregex_iterator(out.begin(), out.end(), rodLine); it != std::sregex_iterator();
         ++it, ++rods) {
        for (u32 k = 0; k < 3; ++k) {
            EXPECT_NEAR(std::stod((*it)[1 + k]), kRegionRodA[k], 1e-3);
            EXPECT_NEAR(std::stod((*it)[4 + k]), kRegionRodB[k], 1e-3);
        }
        EXPECT_NEAR(std::stod((*it)[7]), ambientTestLength(half), 1e-2);
    }
    EXPECT_EQ(rods, 2u) << out;

    // The sun shines straight down and nothing else reaches the spheres' upper fronts: at the same
    // normal each sphere keeps 1 - cover of what the uncovered sphere 0 gets.
    const auto& last = run.spheres.at(kAmbientTestFrames - 1);
    const auto litAt = [&](u32 s) {
        const AmbientV3& c = last.at(s).centre;
        return ambientTestPixel(run.pixels,
                                {c[0], c[1] + 0.6 * kAmbientSphereRadius, c[2] + 0.8 * kAmbientSphereRadius});
    };
    const std::array<f64, 3> reference = litAt(0);
    ASSERT_GT(reference[0], 0.05);
    for (u32 s = 0; s < kRegionSphereCount; ++s) {
        f64 cover = 0.0;
        for (const char* name : names)
            cover = std::max(cover, regionTestCover(name, last.at(s)));
        SCOPED_TRACE("sphere " + std::to_string(s) + " cover " + std::to_string(cover));
        if (s == 0)
            EXPECT_EQ(cover, 0.0);
        else
            EXPECT_GT(cover, 0.3);
        EXPECT_NEAR(litAt(s)[1] / reference[1], 1.0 - cover, 0.05);
    }

    // The floor takes no regions: under the rod, at its start distance, it adds its whole colour
    // to the sun's; far in front of it the floor has the sun alone.
    const std::array<f64, 3> under = ambientTestPixel(run.pixels, {0.0, 0.0, kRegionRodA[2]});
    const std::array<f64, 3> away = ambientTestPixel(run.pixels, {0.0, 0.0, kRegionRodA[2] + 400.0});
    for (u32 c = 0; c < 3; ++c) {
        SCOPED_TRACE("channel " + std::to_string(c));
        ASSERT_GT(away[c], 0.05);
        EXPECT_NEAR(under[c] / away[c] - 1.0, kRegionRodColour[c] / kRegionSunColour, 0.12);
    }
}

} // namespace
