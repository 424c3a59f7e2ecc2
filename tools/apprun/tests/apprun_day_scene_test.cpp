// apprun --scene day as a user runs it: a weather unit's day, a line every hour with the sky's hour,
// its sun, the stars it drew and the live clouds, and the day's sun path plotted on the picture.
// The day runs over fewer frames than the program's 1440 (the scene spreads 24 hours over the
// frames asked), which keeps the debug build's run short.
//
// At date 0 the sun stands on the celestial equator, so at hour h and latitude φ it points along
// (-sin θ, -cos θ cos φ, cos θ sin φ), θ = 15 h degrees: the reference below.

#include "port/gpu/gpu_device.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"
#include "tests/support/tool_run.h"
#include "tests/support/tool_run_shared.h"
#include "tools/apprun/apprun_day_scene.h"
#include "tools/apprun/tests/scene_projection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <numbers>
#include <regex>
#include <string>
#include <vector>

namespace apprun_day_scene_test {

constexpr u32 kDaySceneFrames = 240;
constexpr u32 kDaySceneWidth = 640, kDaySceneHeight = 480;
constexpr f64 kDaySceneLatitude = 34.6;
// Lines are a pixel wide either side of where they fall: the strip is looked for this near where
// it should be, and anything drawn farther than kDaySceneFar from it is a fault.
constexpr s64 kDaySceneSlack = 2;
constexpr f64 kDaySceneFar = 5.0;

struct DaySceneLine {
    u32 hour;
    Vector3 sun;
    u32 stars, clouds;
};

Vector3 referenceSun(f64 hour) {
    const f64 theta = hour * 15.0 * std::numbers::pi / 180.0;
    const f64 phi = kDaySceneLatitude * std::numbers::pi / 180.0;
    return Vector3{static_cast<f32>(-std::sin(theta)), static_cast<f32>(-std::cos(theta) * std::cos(phi)),
                   static_cast<f32>(std::cos(theta) * std::sin(phi)), 0.0f};
}

// A sun direction on the plot: seen from above, x to the right and -z up, through the camera.
apprun_test::ScenePixel plotPixel(const Vector3& sun) {
    const f64 eye[3] = {0.0, 0.0, kDayCameraDistance};
    const f64 look[3] = {0.0, 0.0, 0.0};
    const Vector3 p{sun.x * kDayPlotRadius, -sun.z * kDayPlotRadius, 0.0f, 0.0f};
    return apprun_test::projectScenePoint(eye, look, kDayFov, kDaySceneWidth, kDaySceneHeight, p);
}

f64 distanceToSegment(f64 px, f64 py, const apprun_test::ScenePixel& a, const apprun_test::ScenePixel& b) {
    const f64 dx = b.x - a.x, dy = b.y - a.y;
    const f64 length2 = dx * dx + dy * dy;
    const f64 t = length2 > 0.0 ? std::clamp(((px - a.x) * dx + (py - a.y) * dy) / length2, 0.0, 1.0) : 0.0;
    return std::hypot(px - (a.x + t * dx), py - (a.y + t * dy));
}

TEST(DaySceneToolTest, TheSunCrossesTheSkyStarsShowAtNightCloudsLiveAndThePlotIsTheSunsPath) {
    const TempFolder dir{"apprun_day_scene"};
    const ScopedEnv video{"SDL_VIDEODRIVER", "dummy"};
    const ScopedEnv runtime{"PLATFORM_RUNTIME_DIR", dir.path()};
    const std::string data = dir.path("rundata");
    std::filesystem::copy(APPRUN_RUNDATA, data, std::filesystem::copy_options::recursive);
    const std::string png = dir.path("day.png");
    const ToolRun result = runToolShared({APPRUN_PATH, "--data", data, "--scene", "day", "--frames",
                                          std::to_string(kDaySceneFrames), "--fps", "1000", "--png", png},
                                         dir, {{"rundata"}, {"day.png"}});
    ASSERT_EQ(result.exitCode, 0) << result.err;

    std::map<u32, DaySceneLine> lines;
    const std::string number = "(-?[0-9]+\\.[0-9]{6})";
    const std::regex line("day frame ([0-9]+): hour ([0-9]+) sun \\(" + number + ", " + number + ", " +
                          number + "\\) stars ([0-9]+) clouds ([0-9]+)\n");
    for (auto it = std::sregex_iterator(result.out.begin(), result.out.end(), line);
         it != std::sregex_iterator(); ++it) {
        const std::smatch& m = *it;
        auto n = [&](u32 i) { return static_cast<u32>(std::stoul(m[i])); };
        auto f = [&](u32 i) { return std::stof(m[i]); };
        lines[n(1)] = DaySceneLine{n(2), Vector3{f(3), f(4), f(5), 0.0f}, n(6), n(7)};
    }
    ASSERT_EQ(lines.size(), 24u) << result.out;

    const u32 frameHour = kDaySceneFrames / 24;
    u32 hour = 0;
    bool cloudsLived = false;
    for (const auto& [frame, l] : lines) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        EXPECT_EQ(frame, hour * frameHour + 1);
        EXPECT_EQ(l.hour, hour);
        const Vector3 expected = referenceSun(hour);
        EXPECT_NEAR(l.sun.x, expected.x, 1e-5);
        EXPECT_NEAR(l.sun.y, expected.y, 1e-5);
        EXPECT_NEAR(l.sun.z, expected.z, 1e-5);
        // The stars fade out a little above the horizon and are all drawn below it.
        if (l.sun.y >= 0.3f) {
            EXPECT_EQ(l.stars, 0u);
        }
        if (l.sun.y < 0.0f) {
            EXPECT_GT(l.stars, 0u);
        }
        cloudsLived = cloudsLived || l.clouds > 0;
        ++hour;
    }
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
    EXPECT_GT(lines[1].stars, 0u); // midnight
    EXPECT_TRUE(cloudsLived);

    u32 width = 0, height = 0;
    std::vector<u32> pixels;
    std::string error;
    ASSERT_TRUE(port::gpu::readPng(png, width, height, pixels, error)) << error;
    ASSERT_EQ(width, kDaySceneWidth);
    ASSERT_EQ(height, kDaySceneHeight);
    const auto drawn = [&](s64 x, s64 y) {
        if (x < 0 || y < 0 || x >= static_cast<s64>(width) || y >= static_cast<s64>(height))
            return false;
        return (pixels[static_cast<size_t>(y) * width + static_cast<size_t>(x)] & 0xFFFFFFu) !=
               kDayClearColour;
    };
    const auto drawnNear = [&](const apprun_test::ScenePixel& at) {
        const s64 x = std::lround(at.x), y = std::lround(at.y);
        for (s64 dy = -kDaySceneSlack; dy <= kDaySceneSlack; ++dy)
            for (s64 dx = -kDaySceneSlack; dx <= kDaySceneSlack; ++dx)
                if (drawn(x + dx, y + dy))
                    return true;
        return false;
    };
    // The path from 6:00 (east, on the left) over noon to 18:00, every half hour: the strip's
    // vertices are every 6 minutes, close enough to the arc for the slack.
    std::vector<apprun_test::ScenePixel> arc;
    for (f64 h = 6.0; h <= 18.0; h += 0.5)
        arc.push_back(plotPixel(referenceSun(h)));
    EXPECT_LT(arc.front().x, arc[12].x);
    EXPECT_LT(arc[12].x, arc.back().x);
    EXPECT_LT(arc[12].y, arc.front().y); // noon stands highest
    for (size_t i = 1; i + 1 < arc.size(); ++i) {
        SCOPED_TRACE("half hour " + std::to_string(12 + i));
        EXPECT_TRUE(drawnNear(arc[i])) << arc[i].x << ", " << arc[i].y;
    }
    // Inside the arc and below the horizon's chord nothing is drawn.
    EXPECT_FALSE(drawnNear(plotPixel(Vector3{0.0f, 0.0f, -0.25f, 0.0f})));
    EXPECT_FALSE(drawnNear(plotPixel(Vector3{0.0f, 0.0f, 0.4f, 0.0f})));
    u32 onPath = 0;
    for (s64 y = 0; y < static_cast<s64>(height); ++y)
        for (s64 x = 0; x < static_cast<s64>(width); ++x) {
            if (!drawn(x, y))
                continue;
            f64 nearest = 1e9;
            for (size_t i = 1; i < arc.size(); ++i)
                nearest = std::min(
                    nearest, distanceToSegment(static_cast<f64>(x), static_cast<f64>(y), arc[i - 1], arc[i]));
            ASSERT_LT(nearest, kDaySceneFar) << "drawn at " << x << ", " << y;
            ++onPath;
        }
    // The arc is a few hundred pixels long.
    EXPECT_GT(onPath, 300u);
}

} // namespace apprun_day_scene_test
