// apprun --scene point-shadows as a user runs it: the atlas's size, the texels each face's casters
// cover, the atlas panel holding them, and the floor darkened behind a caster from the light and
// not beside it.

#include "port/gpu/gpu_device.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"
#include "tests/support/tool_run.h"
#include "tests/support/tool_run_shared.h"
#include "tools/apprun/apprun_point_shadow_scene.h"
#include "tools/apprun/tests/scene_projection.h"

#include <gtest/gtest.h>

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
    return static_cast<u32>(std::lround(255.0 * (1.055 * std::pow(linear, 1.0 / 2.4) - 0.055)));
}

TEST(PointShadowsSceneTest, TheAtlasHoldsEachFacesCastersAndTheFloorIsDarkOnlyBehindThem) {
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
    std::smatch atlas;
    ASSERT_TRUE(std::regex_search(
        result.out, atlas,
        std::regex(
            "point-shadows atlas ([0-9]+) x ([0-9]+) face ([0-9]+) margin ([0-9]+) range ([0-9.]+)\n")))
        << result.out;
    EXPECT_EQ(std::stoul(atlas[1]), 3 * s);
    EXPECT_EQ(std::stoul(atlas[2]), 2 * s);
    EXPECT_EQ(std::stoul(atlas[3]), s);
    EXPECT_EQ(std::stoul(atlas[4]), kPointShadowSceneMargin);
    EXPECT_FLOAT_EQ(std::stof(atlas[5]), kPointShadowsRange) << "the range the unit took from its light";

    std::map<u32, std::array<u32, 6>> lines;
    const std::regex line(
        "point-shadows frame ([0-9]+): face texels ([0-9]+) ([0-9]+) ([0-9]+) ([0-9]+) ([0-9]+) ([0-9]+)\n");
    for (auto it = std::sregex_iterator(result.out.begin(), result.out.end(), line);
         it != std::sregex_iterator(); ++it) {
        std::array<u32, 6> faces{};
        for (u32 k = 0; k < 6; ++k)
            faces[k] = static_cast<u32>(std::stoul((*it)[k + 2]));
        lines[static_cast<u32>(std::stoul((*it)[1]))] = faces;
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

    // The floor: a point behind the first box as the light sees it (the ray from the light through
    // the box's middle, met with the floor), darkened by half (the whole shadow, attenuation 1,
    // through the 3 x 3 kernel), and a point beside it, at the same distance, lit.
    const f64 eye[3] = {kPointShadowsEye[0], kPointShadowsEye[1], kPointShadowsEye[2]};
    const f64 look[3] = {kPointShadowsLook[0], kPointShadowsLook[1], kPointShadowsLook[2]};
    const PointShadowsCaster& box = kPointShadowsCasters[0];
    const f64 middle[3] = {box.x, (box.bottom + box.top) / 2.0, box.z};
    const f64 t = kPointShadowsLight[1] / (kPointShadowsLight[1] - middle[1]);
    const Vector3 behind{
        static_cast<f32>(kPointShadowsLight[0] + (middle[0] - kPointShadowsLight[0]) * t), 0.0f,
        static_cast<f32>(kPointShadowsLight[2] + (middle[2] - kPointShadowsLight[2]) * t), 0.0f};
    const Vector3 beside{behind.x, 0.0f, behind.z + 200.0f, 0.0f};
    const f64 floorLinear = static_cast<f64>(kPointShadowsFloorColour & 0xFFu) / 255.0;
    const struct {
        const char* name;
        Vector3 at;
        f64 linear;
    } points[] = {{"behind the box", behind, floorLinear * 0.5}, {"beside it", beside, floorLinear}};
    for (const auto& point : points) {
        SCOPED_TRACE(point.name);
        const apprun_test::ScenePixel at = apprun_test::projectScenePoint(
            eye, look, kPointShadowsFov, kPointShadowSceneWidth, kPointShadowSceneHeight, point.at);
        ASSERT_GE(at.x, 0.0);
        ASSERT_GE(at.y, 0.0);
        const u32 p = pixel(static_cast<u32>(at.x), static_cast<u32>(at.y));
        const u32 expected = encodedSrgb(point.linear);
        for (u32 shift : {0u, 8u, 16u})
            EXPECT_NEAR(static_cast<f64>((p >> shift) & 0xFFu), expected, 3.0) << shift;
    }
}

} // namespace
