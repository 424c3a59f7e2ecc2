// apprun --scene day as a user runs it: a weather unit's day, a line every hour with the sky's hour,
// its sun and elevation, the atmosphere's transmittance straight up and toward the sun, the pixels
// its stars lit (at a held midnight, the pixels the squares of the sky's seeded stars cover) and the
// live clouds; and one hour held, whose picture shows the sun's disc where its
// direction projects, the clouds' white puffs on the blue and the far hill hazier than the near. The day runs
// over fewer frames than the program's 1440 (the scene spreads 24 hours over the frames asked), which keeps
// the debug build's run short.
//
// At date 0 the sun stands on the celestial equator, so at hour h and latitude φ it points along
// (-sin θ, -cos θ cos φ, cos θ sin φ), θ = 15 h degrees: the reference below.
//
// Under the overcast the air's transmittance along a ray takes the cloud slab's share
// exp(-4π c chord), c = cloudiness x scattering x 0.001 per metre and the chord the ray's length
// between the slab's spheres about the planet (radius 6367 km): from the ground at elevation e, up
// to the sphere of radius R + h a ray runs -R sin e + sqrt(R² sin² e + 2 R h + h²).

#include "engine/core/math/random.h"
#include "port/gpu/gpu_device.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"
#include "tests/support/tool_run.h"
#include "tests/support/tool_run_shared.h"
#include "tools/apprun/apprun_day_scene.h"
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
#include <set>
#include <string>
#include <vector>

namespace apprun_day_scene_test {

constexpr u32 kDaySceneFrames = 48; // two a simulated hour
constexpr u32 kDaySceneWidth = 640, kDaySceneHeight = 480;
constexpr f64 kDaySceneLatitude = 34.6;

struct DaySceneLine {
    u32 hour;
    Vector3 sun;
    f64 elevation;
    Vector3 zenith, towardSun;
    u32 stars, clouds;
};
// The transmittance straight up from the ground of the default sky (50 steps, no clouds).
constexpr f32 kZenithTransmittance[3] = {0.884326f, 0.835560f, 0.719874f};

Vector3 referenceSun(f64 hour) {
    const f64 theta = hour * 15.0 * std::numbers::pi / 180.0;
    const f64 phi = kDaySceneLatitude * std::numbers::pi / 180.0;
    return Vector3{static_cast<f32>(-std::sin(theta)), static_cast<f32>(-std::cos(theta) * std::cos(phi)),
                   static_cast<f32>(std::cos(theta) * std::sin(phi)), 0.0f};
}

// Where a direction from the camera (at the origin, looking along kDayLook) falls on the picture.
apprun_test::ScenePixel skyPixel(const Vector3& direction) {
    const f64 eye[3] = {0.0, 0.0, 0.0};
    const f64 look[3] = {kDayLook.x, kDayLook.y, kDayLook.z};
    const Vector3 p{direction.x * 100.0f, direction.y * 100.0f, direction.z * 100.0f, 0.0f};
    return apprun_test::projectScenePoint(eye, look, kDayFov, kDaySceneWidth, kDaySceneHeight, p);
}

std::map<u32, DaySceneLine> dayLines(const std::string& out) {
    std::map<u32, DaySceneLine> lines;
    const std::string number = "(-?[0-9]+\\.[0-9]+)";
    const std::string triple = "\\(" + number + ", " + number + ", " + number + "\\)";
    const std::regex line("day frame ([0-9]+): hour ([0-9]+) sun " + triple + " elevation " + number +
                          " zenith " + triple + " toward sun " + triple +
                          " stars ([0-9]+) clouds ([0-9]+)\n");
    for (const auto& it : apprun_test::sceneLinesOf(out, line)) {
        const std::vector<std::string>& m = it;
        auto n = [&](u32 i) { return static_cast<u32>(std::stoul(m[i])); };
        auto f = [&](u32 i) { return std::stof(m[i]); };
        lines[n(1)] = DaySceneLine{n(2),
                                   Vector3{f(3), f(4), f(5), 0.0f},
                                   std::stod(m[6]),
                                   Vector3{f(7), f(8), f(9), 0.0f},
                                   Vector3{f(10), f(11), f(12), 0.0f},
                                   n(13),
                                   n(14)};
    }
    return lines;
}

TEST(DaySceneToolTest, TheSunCrossesTheSkyWithItsTransmittanceStarsShowAtNightAndCloudsLive) {
    const TempFolder dir{"apprun_day_scene"};
    const ScopedEnv video{"SDL_VIDEODRIVER", "dummy"};
    const ScopedEnv runtime{"PLATFORM_RUNTIME_DIR", dir.path()};
    const std::string data = dir.path("rundata");
    std::filesystem::copy(APPRUN_RUNDATA, data, std::filesystem::copy_options::recursive);
    const ToolRun result = runToolShared({APPRUN_PATH, "--data", data, "--scene", "day", "--frames",
                                          std::to_string(kDaySceneFrames), "--fps", "1000"},
                                         dir, {{"rundata"}, {}});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    std::map<u32, DaySceneLine> lines = dayLines(result.out);
    ASSERT_EQ(lines.size(), 24u) << result.out;

    const u32 frameHour = kDaySceneFrames / 24;
    u32 hour = 0;
    bool cloudsLived = false;
    std::set<u32> nightStars;
    for (const auto& [frame, l] : lines) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        EXPECT_EQ(frame, hour * frameHour + 1);
        EXPECT_EQ(l.hour, hour);
        const Vector3 expected = referenceSun(hour);
        EXPECT_NEAR(l.sun.x, expected.x, 1e-5);
        EXPECT_NEAR(l.sun.y, expected.y, 1e-5);
        EXPECT_NEAR(l.sun.z, expected.z, 1e-5);
        EXPECT_NEAR(l.elevation, std::asin(expected.y) * 180.0 / std::numbers::pi, 0.01);
        EXPECT_NEAR(l.zenith.x, kZenithTransmittance[0], 2e-6);
        EXPECT_NEAR(l.zenith.y, kZenithTransmittance[1], 2e-6);
        EXPECT_NEAR(l.zenith.z, kZenithTransmittance[2], 2e-6);
        // Toward a sun below the horizon the ray meets the planet; above it, more air than
        // straight up, reddening: blue falls faster than red.
        if (l.sun.y < 0.0f) {
            EXPECT_EQ(l.towardSun.x, 0.0f);
        } else {
            EXPECT_LE(l.towardSun.x, l.zenith.x + 1e-6f);
            EXPECT_LE(l.towardSun.z / l.towardSun.x, l.zenith.z / l.zenith.x + 1e-6f);
        }
        // The stars' figure is the pixels their draw lit, as the device counted them: the count
        // comes back two frames after the draw, the frame of the line before (an hour earlier).
        // None before the first count is back; none from a frame whose sun stood well above the
        // horizon, where the stars fade out; some from a night frame, each star a few pixels of
        // the sky over the horizon.
        if (hour == 0) {
            EXPECT_EQ(l.stars, 0u);
        } else {
            const Vector3 counted = referenceSun(hour - 1);
            if (counted.y >= 0.3f) {
                EXPECT_EQ(l.stars, 0u);
            }
            if (counted.y < 0.0f) {
                EXPECT_GT(l.stars, 0u);
                EXPECT_LT(l.stars, kDaySceneWidth * kDaySceneHeight / 2);
                nightStars.insert(l.stars);
            }
        }
        cloudsLived = cloudsLived || l.clouds > 0;
        ++hour;
    }
    // The sky turns a star field through the view: the pixels lit change from hour to hour, where a
    // count of the stars sent to the draw would stay the same.
    EXPECT_GT(nightStars.size(), 4u);
    const struct {
        u32 hour;
        f32 x, y, z;
    } fixed[] = {{6, -1.0f, 0.0f, 0.0f}, {12, 0.0f, 0.823136f, -0.567844f}};
    for (const auto& c : fixed) {
        SCOPED_TRACE("hour " + std::to_string(c.hour));
        const DaySceneLine& l = lines[c.hour * frameHour + 1];
        EXPECT_NEAR(l.sun.x, c.x, 1e-5);
        EXPECT_NEAR(l.sun.y, c.y, 1e-5);
        EXPECT_NEAR(l.sun.z, c.z, 1e-5);
    }
    EXPECT_GT(lines[frameHour + 1].stars, 0u);    // midnight's count
    EXPECT_GE(lines[1].clouds, kDayPresetClouds); // the preset layer stands from the first frame
    EXPECT_TRUE(cloudsLived);
}

TEST(DaySceneToolTest, AHeldHourKeepsItsSunAndDrawsItsDiscWhereItsDirectionProjects) {
    const TempFolder dir{"apprun_day_hour"};
    const ScopedEnv video{"SDL_VIDEODRIVER", "dummy"};
    const ScopedEnv runtime{"PLATFORM_RUNTIME_DIR", dir.path()};
    const std::string data = dir.path("rundata");
    std::filesystem::copy(APPRUN_RUNDATA, data, std::filesystem::copy_options::recursive);
    const std::string png = dir.path("noon.png");
    const ToolRun result = runToolShared({APPRUN_PATH, "--data", data, "--scene", "day", "--hour", "12",
                                          "--frames", "48", "--fps", "1000", "--png", png},
                                         dir, {{"rundata"}, {"noon.png"}});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::map<u32, DaySceneLine> lines = dayLines(result.out);
    ASSERT_EQ(lines.size(), 24u) << result.out;
    const Vector3 noon = referenceSun(12.0);
    for (const auto& [frame, l] : lines) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        EXPECT_EQ(l.hour, 12u);
        EXPECT_NEAR(l.sun.y, noon.y, 1e-5);
        EXPECT_EQ(l.stars, 0u);
        EXPECT_EQ(l.clouds, kDayPresetClouds); // the preset layer, kept and alone
    }

    u32 width = 0, height = 0;
    std::vector<u32> pixels;
    std::string error;
    ASSERT_TRUE(port::gpu::readPng(png, width, height, pixels, error)) << error;
    ASSERT_EQ(width, kDaySceneWidth);
    ASSERT_EQ(height, kDaySceneHeight);
    const auto at = [&](const apprun_test::ScenePixel& p) {
        return pixels[static_cast<size_t>(std::lround(p.y)) * width + static_cast<size_t>(std::lround(p.x))];
    };
    // The disc is the sun's colour through the air toward it: reddish white, every channel lit.
    const apprun_test::ScenePixel centre = skyPixel(noon);
    ASSERT_GT(centre.x, 0.0);
    ASSERT_LT(centre.x, kDaySceneWidth - 1.0);
    const u32 sun = at(centre);
    const u32 r = (sun >> 16) & 0xFF, g = (sun >> 8) & 0xFF, b = sun & 0xFF;
    EXPECT_GT(b, 100u) << std::hex << sun;
    EXPECT_GE(r, g);
    EXPECT_GE(g, b);
    // Ten degrees away from the sun the disc has ended.
    const Vector3 beside{noon.x + 0.17f, noon.y, noon.z, 0.0f};
    EXPECT_NE(at(skyPixel(beside)), sun);

    // The noon sky above the horizon is blue, its blue well over its red; the clouds' sunlit puffs
    // are near white. Away from the sun's glow, many pixels of the upper picture are puffs.
    u32 puffs = 0;
    for (u32 y = 0; y < kDaySceneHeight / 3; ++y)
        for (u32 x = 0; x < kDaySceneWidth; ++x) {
            if (std::hypot(x - centre.x, y - centre.y) < 40.0)
                continue;
            const u32 p = pixels[size_t{y} * width + x];
            const s32 red = (p >> 16) & 0xFF, blue = p & 0xFF;
            puffs += red >= 160 && blue - red < 30 ? 1 : 0;
        }
    EXPECT_GT(puffs, 1000u);

    // The hills fade into the sky's air: the far one, nine kilometres off, keeps less of its own
    // shaded grey-green and takes more of the sky's blue than the near one at one kilometre.
    const auto hillPixel = [&](const DayHill& hill) {
        const f64 azimuth = std::atan2(kDayLook.x, -kDayLook.z) + hill.azimuth * std::numbers::pi / 180.0;
        const f64 eye[3] = {0.0, 0.0, 0.0};
        const f64 look[3] = {kDayLook.x, kDayLook.y, kDayLook.z};
        const Vector3 centre{static_cast<f32>(std::sin(azimuth) * hill.distance),
                             -kDayEyeHeight + hill.height * 0.5f,
                             static_cast<f32>(-std::cos(azimuth) * hill.distance), 0.0f};
        return at(
            apprun_test::projectScenePoint(eye, look, kDayFov, kDaySceneWidth, kDaySceneHeight, centre));
    };
    const u32 nearHill = hillPixel(kDayHills[0]), farHill = hillPixel(kDayHills[2]);
    const auto sum = [](u32 p) { return ((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF); };
    EXPECT_GT(sum(farHill), sum(nearHill) + 60) << std::hex << nearHill << " " << farHill;
    EXPECT_GT(static_cast<s32>(farHill & 0xFF) - static_cast<s32>((farHill >> 16) & 0xFF),
              static_cast<s32>(nearHill & 0xFF) - static_cast<s32>((nearHill >> 16) & 0xFF))
        << std::hex << nearHill << " " << farHill;
}

// The sky's 1000 stars, seeded as it seeds them (its default seed), each a square of its default
// size (2 pixels at 720 lines: 4/720 of the picture's height a side) about the point where its
// direction through the sky's celestial frame falls. At date 0, hour 0, the frame turns the
// stars' space by the latitude's colatitude about x and then by the axial tilt about z.
struct DayStarCover {
    u32 clear = 0;     // pixels of the stars clear of the hills and the ground
    u32 uncertain = 0; // of those the hills or the ground may hide
};

DayStarCover dayStarCover() {
    constexpr u32 kStars = 1000;
    constexpr f64 kHalfSide = 4.0 / 720.0 * kDaySceneHeight / 2.0;
    const f64 a = std::numbers::pi / 2.0 - kDaySceneLatitude * std::numbers::pi / 180.0;
    const f64 tilt = 23.4 * std::numbers::pi / 180.0;
    // Rows of Rz(tilt) Rx(a), stars' directions taken as rows (d M).
    const f64 rz[3][3] = {
        {std::cos(tilt), std::sin(tilt), 0}, {-std::sin(tilt), std::cos(tilt), 0}, {0, 0, 1}};
    const f64 rx[3][3] = {{1, 0, 0}, {0, std::cos(a), std::sin(a)}, {0, -std::sin(a), std::cos(a)}};
    f64 m[3][3] = {};
    for (u32 i = 0; i < 3; ++i)
        for (u32 j = 0; j < 3; ++j)
            for (u32 k = 0; k < 3; ++k)
                m[i][j] += rz[i][k] * rx[k][j];
    const f64 look[3] = {kDayLook.x, kDayLook.y, kDayLook.z};
    const f64 viewAzimuth = std::atan2(look[0], -look[2]) * 180.0 / std::numbers::pi;
    XorShiftRandom random(0x12345678u);
    const auto unit = [&] { return static_cast<f32>(random.next()) * 2.3283064e-10f; };
    DayStarCover cover;
    for (u32 i = 0; i < kStars; ++i) {
        const f32 y = 2.0f * unit() - 1.0f;
        const f32 angle = 6.2831855f * unit();
        const f32 ring = std::sqrt(1.0f - y * y);
        const f64 d[3] = {std::cos(angle) * ring, y, std::sin(angle) * ring};
        unit(), unit(), unit(); // its colour
        f64 w[3] = {};
        for (u32 j = 0; j < 3; ++j)
            for (u32 k = 0; k < 3; ++k)
                w[j] += d[k] * m[k][j];
        if (w[0] * look[0] + w[1] * look[1] + w[2] * look[2] <= 0.0)
            continue;
        const f64 elevation = std::asin(w[1]) * 180.0 / std::numbers::pi;
        if (elevation < -1.0)
            continue; // below the ground's edge
        const apprun_test::ScenePixel c =
            skyPixel(Vector3{static_cast<f32>(w[0]), static_cast<f32>(w[1]), static_cast<f32>(w[2]), 0.0f});
        const auto centres = [&](f64 at, u32 side) {
            const f64 low = std::max(0.0, std::ceil(at - kHalfSide - 0.5));
            const f64 high = std::min(side - 1.0, std::floor(at + kHalfSide - 0.5));
            return high >= low ? static_cast<u32>(high - low + 1.0) : 0u;
        };
        const u32 pixels = centres(c.x, kDaySceneWidth) * centres(c.y, kDaySceneHeight);
        // Behind a hill's box (its corners' reach and a degree more) or by the ground's edge the
        // star may be hidden.
        const f64 azimuth = std::atan2(w[0], -w[2]) * 180.0 / std::numbers::pi;
        bool hidden = elevation < 0.5;
        for (const DayHill& hill : kDayHills) {
            const f64 near = hill.distance - hill.half * std::numbers::sqrt2;
            const f64 width = std::atan(hill.half * std::numbers::sqrt2 / near) * 180.0 / std::numbers::pi;
            const f64 top = std::atan((hill.height - kDayEyeHeight) / near) * 180.0 / std::numbers::pi;
            f64 off = azimuth - (viewAzimuth + hill.azimuth);
            off -= 360.0 * std::round(off / 360.0);
            hidden = hidden || (std::fabs(off) < width + 1.0 && elevation < top + 1.0);
        }
        (hidden ? cover.uncertain : cover.clear) += pixels;
    }
    return cover;
}

TEST(DaySceneToolTest, AtMidnightThePixelsTheStarsLitAreThoseTheirSquaresCover) {
    const TempFolder dir{"apprun_day_midnight"};
    const ScopedEnv video{"SDL_VIDEODRIVER", "dummy"};
    const ScopedEnv runtime{"PLATFORM_RUNTIME_DIR", dir.path()};
    const std::string data = dir.path("rundata");
    std::filesystem::copy(APPRUN_RUNDATA, data, std::filesystem::copy_options::recursive);
    const ToolRun result = runToolShared(
        {APPRUN_PATH, "--data", data, "--scene", "day", "--hour", "0", "--frames", "4", "--fps", "1000"}, dir,
        {{"rundata"}, {}});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::map<u32, DaySceneLine> lines = dayLines(result.out);
    ASSERT_EQ(lines.size(), 4u) << result.out;
    const DayStarCover cover = dayStarCover();
    ASSERT_GT(cover.clear, 0u);
    for (const auto& [frame, l] : lines) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        // The count of a frame's draw is back two frames later; the held sky lights the same
        // pixels every frame.
        if (frame <= 2) {
            EXPECT_EQ(l.stars, 0u);
            continue;
        }
        EXPECT_GE(l.stars, cover.clear) << "uncertain " << cover.uncertain;
        EXPECT_LE(l.stars, cover.clear + cover.uncertain);
    }
}

struct DayScenePicture {
    std::map<u32, DaySceneLine> lines;
    std::vector<u32> pixels;
};

// A noon held over two frames, clear or overcast: its lines and its picture.
DayScenePicture heldNoon(bool overcast) {
    const TempFolder dir{overcast ? "apprun_day_overcast" : "apprun_day_clear"};
    const ScopedEnv video{"SDL_VIDEODRIVER", "dummy"};
    const ScopedEnv runtime{"PLATFORM_RUNTIME_DIR", dir.path()};
    const std::string data = dir.path("rundata");
    std::filesystem::copy(APPRUN_RUNDATA, data, std::filesystem::copy_options::recursive);
    const std::string png = dir.path("noon.png");
    std::vector<std::string> arguments = {APPRUN_PATH, "--data", data,    "--scene", "day",   "--hour", "12",
                                          "--frames",  "2",      "--fps", "1000",    "--png", png};
    if (overcast)
        arguments.push_back("--overcast");
    const ToolRun result = runToolShared(arguments, dir, {{"rundata"}, {"noon.png"}});
    DayScenePicture out;
    EXPECT_EQ(result.exitCode, 0) << result.err;
    out.lines = dayLines(result.out);
    EXPECT_EQ(out.lines.size(), 2u) << result.out;
    u32 width = 0, height = 0;
    std::string error;
    EXPECT_TRUE(port::gpu::readPng(png, width, height, out.pixels, error)) << error;
    EXPECT_EQ(size_t{width} * height, size_t{kDaySceneWidth} * kDaySceneHeight);
    return out;
}

// The mean red, green and blue codes of the picture's pixels from (x0, y0) up to (x1, y1).
std::array<f64, 3> patchMean(const std::vector<u32>& pixels, u32 x0, u32 y0, u32 x1, u32 y1) {
    std::array<f64, 3> sum = {0, 0, 0};
    for (u32 y = y0; y < y1; ++y)
        for (u32 x = x0; x < x1; ++x) {
            const u32 p = pixels[size_t{y} * kDaySceneWidth + x];
            sum[0] += (p >> 16) & 0xFF;
            sum[1] += (p >> 8) & 0xFF;
            sum[2] += p & 0xFF;
        }
    const f64 n = static_cast<f64>((x1 - x0) * (y1 - y0));
    return {sum[0] / n, sum[1] / n, sum[2] / n};
}

TEST(DaySceneToolTest, AnOvercastTakesItsSlabFromTheLightGreysTheSkyAndDarkensTheGround) {
    const DayScenePicture clear = heldNoon(false), overcast = heldNoon(true);
    ASSERT_EQ(clear.lines.size(), 2u);
    ASSERT_EQ(overcast.lines.size(), 2u);
    ASSERT_EQ(clear.pixels.size(), size_t{kDaySceneWidth} * kDaySceneHeight);
    ASSERT_EQ(overcast.pixels.size(), clear.pixels.size());

    const f64 c = static_cast<f64>(kDayOvercast.cloudiness) * kDayOvercast.scattering * 0.001;
    const f64 upward = std::exp(-4.0 * std::numbers::pi * c * kDayOvercast.thickness);
    const f64 sine = referenceSun(12.0).y, radius = 6367000.0;
    const auto reach = [&](f64 h) {
        return -radius * sine + std::sqrt(radius * radius * sine * sine + 2.0 * radius * h + h * h);
    };
    const f64 chord = reach(kDayOvercast.height + kDayOvercast.thickness) - reach(kDayOvercast.height);
    const f64 towardSun = std::exp(-4.0 * std::numbers::pi * c * chord);
    // The sky finds the slant chord from the roots of spheres of the planet's size in single
    // precision, good to about a metre there.
    const f64 slant = 4.0 * std::numbers::pi * c * 1.0;
    for (const auto& [frame, l] : overcast.lines) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        const DaySceneLine& plain = clear.lines.at(frame);
        EXPECT_NEAR(l.zenith.x, kZenithTransmittance[0] * upward, 2e-6);
        EXPECT_NEAR(l.zenith.y, kZenithTransmittance[1] * upward, 2e-6);
        EXPECT_NEAR(l.zenith.z, kZenithTransmittance[2] * upward, 2e-6);
        EXPECT_NEAR(l.towardSun.x, plain.towardSun.x * towardSun, plain.towardSun.x * towardSun * slant);
        EXPECT_NEAR(l.towardSun.y, plain.towardSun.y * towardSun, plain.towardSun.y * towardSun * slant);
        EXPECT_NEAR(l.towardSun.z, plain.towardSun.z * towardSun, plain.towardSun.z * towardSun * slant);
        EXPECT_EQ(l.clouds, kDayPresetClouds);
    }

    // The upper right of the picture, away from the sun and the puffs: blue when clear, a pale
    // grey under the overcast.
    const std::array<f64, 3> blue = patchMean(clear.pixels, 520, 20, 620, 120);
    const std::array<f64, 3> grey = patchMean(overcast.pixels, 520, 20, 620, 120);
    EXPECT_GT(blue[2] - blue[0], 30.0) << blue[0] << " " << blue[1] << " " << blue[2];
    EXPECT_LT(std::abs(grey[2] - grey[0]), 15.0) << grey[0] << " " << grey[1] << " " << grey[2];
    EXPECT_LT(std::abs(grey[1] - grey[0]), 15.0) << grey[0] << " " << grey[1] << " " << grey[2];
    EXPECT_GT(grey[0] + grey[1] + grey[2], 240.0) << "pale, not dark";
    // The field below the hills: the sun's light through the slab leaves it darker.
    const std::array<f64, 3> lit = patchMean(clear.pixels, 200, 420, 440, 470);
    const std::array<f64, 3> dim = patchMean(overcast.pixels, 200, 420, 440, 470);
    EXPECT_LT(dim[0] + dim[1] + dim[2], 0.75 * (lit[0] + lit[1] + lit[2]))
        << lit[0] << " " << lit[1] << " " << lit[2] << " / " << dim[0] << " " << dim[1] << " " << dim[2];
}

} // namespace apprun_day_scene_test
