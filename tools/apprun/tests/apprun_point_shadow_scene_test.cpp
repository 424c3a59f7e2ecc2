// apprun --scene point-shadows as a user runs it: the atlas's size, the texels each face's casters
// cover, the atlas panel holding them, and the floor and a wall losing the point light's own light
// behind a caster and keeping it beside.

#include "port/gpu/gpu_device.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"
#include "tests/support/tool_run.h"
#include "tests/support/tool_run_shared.h"
#include "tools/apprun/apprun_point_shadow_scene.h"
#include "tools/apprun/tests/scene_lines.h"
#include "tools/apprun/tests/scene_projection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace {

constexpr u32 kPointShadowSceneWidth = 640, kPointShadowSceneHeight = 480;
constexpr u32 kPointShadowSceneFrames = 4;
constexpr u32 kPointShadowSceneMargin = 8;

u32 encodedSrgb(f64 linear) {
    linear = std::clamp(linear, 0.0, 1.0);
    return static_cast<u32>(std::lround(
        255.0 * (linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1.0 / 2.4) - 0.055)));
}

TEST(PointShadowsSceneTest, TheAtlasHoldsEachFacesCastersAndTheReceiversLoseTheLightOnlyBehindThem) {
    const TempFolder dir{"apprun_point_shadow_scene"};
    const ScopedEnv video{"SDL_VIDEODRIVER", "dummy"};
    const ScopedEnv runtime{"PLATFORM_RUNTIME_DIR", dir.path()};
    const std::string data = dir.path("rundata");
    std::filesystem::copy(APPRUN_RUNDATA, data, std::filesystem::copy_options::recursive);
    const std::string png = dir.path("point_shadows.png");
    const ToolRun result =
        runToolShared({APPRUN_PATH, "--data", data, "--scene", "point-shadows", "--frames",
                       std::to_string(kPointShadowSceneFrames), "--fps", "1000", "--png", png},
                      dir, {{"rundata"}, {"point_shadows.png"}});
    ASSERT_EQ(result.exitCode, 0) << result.err;

    // The atlas: three faces across and two down, each a tile of the map's size.
    const u32 s = kPointShadowsMapSize;
    const std::regex atlasLine(
        "point-shadows atlas ([0-9]+) x ([0-9]+) face ([0-9]+) margin ([0-9]+) range ([0-9.]+)");
    const std::regex line(
        "point-shadows frame ([0-9]+): face texels ([0-9]+) ([0-9]+) ([0-9]+) ([0-9]+) ([0-9]+) ([0-9]+)");
    const auto kinds = apprun_test::sceneLines(result.out, {atlasLine, line});
    // The atlas's line once, when the unit made it.
    ASSERT_EQ(kinds[0].size(), 1u) << result.out;
    const std::vector<std::string>& atlas = kinds[0][0];
    EXPECT_EQ(std::stoul(atlas[1]), 3 * s);
    EXPECT_EQ(std::stoul(atlas[2]), 2 * s);
    EXPECT_EQ(std::stoul(atlas[3]), s);
    EXPECT_EQ(std::stoul(atlas[4]), kPointShadowSceneMargin);
    EXPECT_FLOAT_EQ(std::stof(atlas[5]), kPointShadowsRange) << "the range the unit took from its light";

    std::map<u32, std::array<u32, 6>> lines;
    for (const auto& it : kinds[1]) {
        std::array<u32, 6> faces{};
        for (u32 k = 0; k < 6; ++k)
            faces[k] = static_cast<u32>(std::stoul(it[k + 2]));
        lines[static_cast<u32>(std::stoul(it[1]))] = faces;
    }
    ASSERT_EQ(lines.size(), kPointShadowSceneFrames / kPointShadowsLineFrames) << result.out;
    const std::array<u32, 6> faces = lines.rbegin()->second;
    for (const auto& [frame, counts] : lines)
        EXPECT_EQ(counts, faces) << "frame " << frame << ": the light stands still";
    const u32 image = s - 2 * kPointShadowSceneMargin;
    for (u32 k = 0; k < 6; ++k) {
        EXPECT_GT(faces[k], 0u) << "face " << k << " has casters";
        EXPECT_LT(faces[k], image * image / 2) << "face " << k;
    }
    // The casters stand symmetrically about the light on the four sides.
    EXPECT_EQ(faces[0], faces[1]);
    EXPECT_EQ(faces[0], faces[4]);
    EXPECT_EQ(faces[0], faces[5]);

    u32 width = 0, height = 0;
    std::vector<u32> pixels;
    std::string error;
    ASSERT_TRUE(port::gpu::readPng(png, width, height, pixels, error)) << error;
    ASSERT_EQ(width, kPointShadowSceneWidth);
    ASSERT_EQ(height, kPointShadowSceneHeight);
    const auto pixel = [&](u32 x, u32 y) { return pixels[static_cast<size_t>(y) * width + x]; };
    const auto red = [&](u32 p) { return (p >> 16) & 0xFFu; };

    // The panel shows the atlas at half size: in each face's image, the share of texels holding a
    // caster (below the cleared 1) is the share the unit's figure gives, to within the panel's
    // sampling of every other texel.
    const u32 reduction = static_cast<u32>(kPointShadowsPanelReduction);
    for (u32 k = 0; k < 6; ++k) {
        SCOPED_TRACE("face " + std::to_string(k));
        const u32 x0 = kPointShadowsPanelLeft + ((k % 3) * s + kPointShadowSceneMargin) / reduction;
        const u32 y0 = kPointShadowsPanelTop + ((k / 3) * s + kPointShadowSceneMargin) / reduction;
        const u32 side = image / reduction;
        u32 cast = 0;
        for (u32 y = y0; y < y0 + side; ++y)
            for (u32 x = x0; x < x0 + side; ++x)
                cast += red(pixel(x, y)) < 0xF8u ? 1 : 0;
        const f64 shown = static_cast<f64>(cast) / (side * side);
        const f64 figure = static_cast<f64>(faces[k]) / (image * image);
        EXPECT_NEAR(shown, figure, 0.02) << cast << " of " << side * side;
    }

    // The receivers are lit by the point light and the fill: a point (its normal n) takes the fill's
    // colour x n . L on its grey and the point light's colour x its range share (whole up to the
    // light's start, none at its range) x n . L, less the share the shadow takes. A point behind a
    // caster as the light sees it loses the whole point light (attenuation 1, well inside the 3 x 3
    // kernel's reach) and keeps the fill; one beside it keeps both. On the floor: behind the first
    // box (the ray from the light through its middle, met with the floor) and 200 beside that. On
    // the right wall, at the light's height: behind the column nearest its back corner and beside
    // that column's shadow.
    const f64 eye[3] = {kPointShadowsEye[0], kPointShadowsEye[1], kPointShadowsEye[2]};
    const f64 look[3] = {kPointShadowsLook[0], kPointShadowsLook[1], kPointShadowsLook[2]};
    const f64 grey = static_cast<f64>(kPointShadowsFloorColour & 0xFFu) / 255.0;
    const f64 light[3] = {kPointShadowsLight[0], kPointShadowsLight[1], kPointShadowsLight[2]};
    const auto receiverAt = [&](const f64 p[3], const f64 n[3], u32 k, f64 kept) {
        const f64 v[3] = {light[0] - p[0], light[1] - p[1], light[2] - p[2]};
        const f64 d = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        const f64 lambert = std::max(0.0, (v[0] * n[0] + v[1] * n[1] + v[2] * n[2]) / d);
        const f64 range = std::clamp(
            1.0 - (d - kPointShadowsLightStart) / (kPointShadowsRange - kPointShadowsLightStart), 0.0, 1.0);
        const f64 fill = std::max(0.0, kPointShadowsFillDir[0] * n[0] + kPointShadowsFillDir[1] * n[1] +
                                           kPointShadowsFillDir[2] * n[2]);
        return grey *
               (kPointShadowsFillColour[k] * fill + kPointShadowsLightColour[k] * range * lambert * kept);
    };
    const PointShadowsCaster& box = kPointShadowsCasters[0];
    const f64 middle[3] = {box.x, (box.bottom + box.top) / 2.0, box.z};
    const f64 t = light[1] / (light[1] - middle[1]);
    const f64 floorX = light[0] + (middle[0] - light[0]) * t, floorZ = light[2] + (middle[2] - light[2]) * t;
    // The column at (300, -300): the ray from the light through a point inside it, level, met with
    // the right wall's inner face; its shadow there ends where the ray past the column's corner at
    // (325, -275) meets the wall.
    const PointShadowsCaster& column = kPointShadowsCasters[6];
    const f64 inside[2] = {column.x + 10.0, column.z + 10.0};
    const f64 wallX = kPointShadowsRoomHalf;
    const f64 wallZ = inside[1] * wallX / inside[0];
    const f64 edgeZ = (column.z + column.half) * wallX / (column.x + column.half);
    const f64 up[3] = {0.0, 1.0, 0.0}, inward[3] = {-1.0, 0.0, 0.0};
    const struct {
        const char* name;
        f64 at[3];
        const f64* normal;
        f64 kept;
    } points[] = {
        {"floor behind the box", {floorX, 0.0, floorZ}, up, 0.0},
        {"floor beside it", {floorX, 0.0, floorZ + 200.0}, up, 1.0},
        {"wall behind the column", {wallX, light[1], wallZ}, inward, 0.0},
        {"wall beside its shadow", {wallX, light[1], edgeZ + 80.0}, inward, 1.0},
    };
    for (const auto& point : points) {
        SCOPED_TRACE(point.name);
        const Vector3 at{static_cast<f32>(point.at[0]), static_cast<f32>(point.at[1]),
                         static_cast<f32>(point.at[2]), 0.0f};
        const apprun_test::ScenePixel p = apprun_test::projectScenePoint(
            eye, look, kPointShadowsFov, kPointShadowSceneWidth, kPointShadowSceneHeight, at);
        ASSERT_TRUE(p.x >= 0 && p.y >= 0 && p.x < width && p.y < height) << p.x << "," << p.y;
        const u32 c = pixel(static_cast<u32>(p.x), static_cast<u32>(p.y));
        for (u32 k = 0; k < 3; ++k)
            EXPECT_NEAR(static_cast<f64>((c >> (16 - 8 * k)) & 0xFFu),
                        encodedSrgb(receiverAt(point.at, point.normal, k, point.kept)), 3.0)
                << "channel " << k;
    }
}

} // namespace
