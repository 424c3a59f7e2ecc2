// apprun --scene showcase as a user runs it: a small picture over 46 frames (four lines: the walk's
// first stance, a swing, the other stance and a swing; the first drop's ring and the second's) at
// the default hour, and a smaller one at night over the frames of two lines (the second after the
// reflection was first drawn).
//
// The walk's ankle over flat ground stands where the bind pose, turned about x at the hip by the
// thigh's angle and at the knee by the thigh's and the shin's, puts it (the reference below, from
// the model fixtures' walk); on the hills each foot must stand that high over the ground under it.
// At date 0 the sun stands on the celestial equator, so at hour h and latitude φ it points along
// (-sin θ, -cos θ cos φ, cos θ sin φ), θ = 15 h degrees. The cloth on the figure's back hangs from
// an anchor line across its shoulders as wide as the effect's scale times its width, its strands
// holding their length. The grass grows every sample of its field (full density, both channels on),
// roots each blade on the terrain's triangles to its block's quantisation step, draws at most its
// visible share of them, and the wind's force is its plane wave at the printed phase; the point wind
// at the figure's feet pushes the blades beside it away, steadily, fading at its reach.

#include "port/gpu/gpu_device.h"
#include "tests/fixtures/effect/billboard_effect.h"
#include "tests/fixtures/model/lit_models.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"
#include "tests/support/tool_run.h"
#include "tests/support/tool_run_shared.h"
#include "tools/apprun/apprun_showcase_scene.h"
#include "tools/apprun/tests/scene_projection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <numbers>
#include <regex>
#include <string>
#include <vector>

namespace apprun_showcase_scene_test {

constexpr u32 kShowcaseTestFrames = 46;
constexpr u32 kShowcaseTestWidth = 320, kShowcaseTestHeight = 192;
constexpr u32 kShowcaseNightHour = 21;
constexpr f64 kShowcaseLatitude = 34.6;
// The IK's solve reaches its target to the float's rounding over these lengths.
constexpr f64 kShowcaseReach = 0.01;
// The tiny chain's length constraint is a relaxation (a few sweeps a sub-step), not an exact
// projection: a strand carried along by a walking head stretches a little (under 1.6 per cent at
// 60 frames a second over the whole walk). This bounds it.
constexpr f64 kShowcaseHairStretch = 2.5;
// The cloth's strands hold their segments' length to the float's rounding.
constexpr f64 kShowcaseClothStretch = 0.1;

struct ShowcaseLine {
    f64 feet[2], reach, stretch;
    long nan;
    Vector3 sun;
    f64 elevation;
    u32 sky, ripples, peak, fire, dust;
    f64 clothAnchor[3], clothAcross, clothLowest, clothBack, clothStretch;
    long clothNan;
};

std::map<u32, ShowcaseLine> showcaseLines(const std::string& out) {
    std::map<u32, ShowcaseLine> lines;
    const std::string n = "(-?[0-9]+\\.[0-9]+)";
    const std::regex line("showcase frame ([0-9]+): left foot " + n + " right foot " + n + " reach " + n +
                          " hair stretch " + n + " nan ([0-9]+) sun \\(" + n + ", " + n + ", " + n +
                          "\\) elevation " + n +
                          " sky ([0-9A-F]{6}) ripples ([0-9]+) peak ([0-9]+) fire ([0-9]+) dust "
                          "([0-9]+) cloth anchor \\(" +
                          n + ", " + n + ", " + n + "\\) across " + n + " lowest " + n + " back " + n +
                          " stretch " + n + " nan ([0-9]+)\n");
    for (auto it = std::sregex_iterator(out.begin(), out.end(), line); it != std::sregex_iterator(); ++it) {
        const std::smatch& m = *it;
        ShowcaseLine l{};
        l.feet[0] = std::stod(m[2]);
        l.feet[1] = std::stod(m[3]);
        l.reach = std::stod(m[4]);
        l.stretch = std::stod(m[5]);
        l.nan = std::stol(m[6]);
        l.sun = Vector3{std::stof(m[7]), std::stof(m[8]), std::stof(m[9]), 0.0f};
        l.elevation = std::stod(m[10]);
        l.sky = static_cast<u32>(std::stoul(m[11], nullptr, 16));
        l.ripples = static_cast<u32>(std::stoul(m[12]));
        l.peak = static_cast<u32>(std::stoul(m[13]));
        l.fire = static_cast<u32>(std::stoul(m[14]));
        l.dust = static_cast<u32>(std::stoul(m[15]));
        for (u32 k = 0; k < 3; ++k)
            l.clothAnchor[k] = std::stod(m[16 + k]);
        l.clothAcross = std::stod(m[19]);
        l.clothLowest = std::stod(m[20]);
        l.clothBack = std::stod(m[21]);
        l.clothStretch = std::stod(m[22]);
        l.clothNan = std::stol(m[23]);
        lines[static_cast<u32>(std::stoul(m[1]))] = l;
    }
    return lines;
}

Vector3 referenceSun(f64 hour) {
    const f64 theta = hour * 15.0 * std::numbers::pi / 180.0;
    const f64 phi = kShowcaseLatitude * std::numbers::pi / 180.0;
    return Vector3{static_cast<f32>(-std::sin(theta)), static_cast<f32>(-std::cos(theta) * std::cos(phi)),
                   static_cast<f32>(std::cos(theta) * std::sin(phi)), 0.0f};
}

// The ankle over flat ground at walk frame `frame`, in the figure's space: (y, z).
void walkAnkle(u32 thigh, u32 shin, u32 foot, u32 frame, f64& y, f64& z) {
    using namespace model_fixtures;
    f32 hip[3], knee[3], ankle[3];
    figureBindPosition(thigh, hip);
    figureBindPosition(shin, knee);
    figureBindPosition(foot, ankle);
    const u32 f = frame % kFigureWalkFrames;
    const f64 a = figureWalkAngle(thigh, f), b = a + figureWalkAngle(shin, f);
    const f64 ty = knee[1] - hip[1], tz = knee[2] - hip[2], sy = ankle[1] - knee[1], sz = ankle[2] - knee[2];
    y = hip[1] + ty * std::cos(a) - tz * std::sin(a) + sy * std::cos(b) - sz * std::sin(b);
    z = hip[2] + ty * std::sin(a) + tz * std::cos(a) + sy * std::sin(b) + sz * std::cos(b);
}

struct ShowcasePicture {
    std::vector<u32> pixels;
    u32 width = 0, height = 0;
    u32 at(const Vector3& p) const {
        const f64 eye[3] = {kShowcaseEye[0], kShowcaseEye[1], kShowcaseEye[2]};
        const f64 look[3] = {kShowcaseTarget[0], kShowcaseTarget[1], kShowcaseTarget[2]};
        const apprun_test::ScenePixel s =
            apprun_test::projectScenePoint(eye, look, kShowcaseFov, width, height, p);
        const u32 x = static_cast<u32>(std::clamp(s.x, 0.0, width - 1.0));
        const u32 y = static_cast<u32>(std::clamp(s.y, 0.0, height - 1.0));
        return pixels[static_cast<size_t>(y) * width + x] & 0xFFFFFFu;
    }
};

u32 channel(u32 rgb, u32 shift) {
    return (rgb >> shift) & 0xFFu;
}
f64 luminance(u32 rgb) {
    return 0.2126 * channel(rgb, 16) + 0.7152 * channel(rgb, 8) + 0.0722 * channel(rgb, 0);
}

struct GrassLine {
    u32 blades, grown, draws;
    f64 gap, phase;
    f64 force[3];
    f64 tread;
};

std::map<u32, GrassLine> grassLines(const std::string& out) {
    std::map<u32, GrassLine> lines;
    const std::string n = "(-?[0-9]+\\.[0-9]+)";
    const std::regex line("showcase grass frame ([0-9]+): blades ([0-9]+) of ([0-9]+) draws ([0-9]+) gap " +
                          n + " wind phase " + n + " force \\(" + n + ", " + n + ", " + n + "\\) tread " + n +
                          "\n");
    for (auto it = std::sregex_iterator(out.begin(), out.end(), line); it != std::sregex_iterator(); ++it) {
        const std::smatch& m = *it;
        GrassLine l{};
        l.blades = static_cast<u32>(std::stoul(m[2]));
        l.grown = static_cast<u32>(std::stoul(m[3]));
        l.draws = static_cast<u32>(std::stoul(m[4]));
        l.gap = std::stod(m[5]);
        l.phase = std::stod(m[6]);
        for (u32 k = 0; k < 3; ++k)
            l.force[k] = std::stod(m[7 + k]);
        l.tread = std::stod(m[10]);
        lines[static_cast<u32>(std::stoul(m[1]))] = l;
    }
    return lines;
}

struct ShowcaseRun {
    std::map<u32, ShowcaseLine> lines;
    std::map<u32, GrassLine> grass;
    ShowcasePicture picture;
};

void runShowcase(const TempFolder& dir, u32 frames, s32 hour, u32 width, u32 height, const char* pngName,
                 ShowcaseRun& run) {
    const std::string data = dir.path("rundata");
    if (!std::filesystem::exists(data))
        std::filesystem::copy(APPRUN_RUNDATA, data, std::filesystem::copy_options::recursive);
    const std::string png = dir.path(pngName);
    std::vector<std::string> args = {APPRUN_PATH,
                                     "--data",
                                     data,
                                     "--scene",
                                     "showcase",
                                     "--frames",
                                     std::to_string(frames),
                                     "--fps",
                                     "60",
                                     "--size",
                                     std::to_string(width) + "x" + std::to_string(height),
                                     "--png",
                                     png};
    if (hour >= 0) {
        args.push_back("--hour");
        args.push_back(std::to_string(hour));
    }
    const ToolRun result = runToolShared(args, dir, {{"rundata"}, {pngName}});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    run.lines = showcaseLines(result.out);
    ASSERT_EQ(run.lines.size(), (frames + kShowcaseLineFrames - 1) / kShowcaseLineFrames) << result.out;
    run.grass = grassLines(result.out);
    ASSERT_EQ(run.grass.size(), run.lines.size()) << result.out;
    std::string error;
    ASSERT_TRUE(port::gpu::readPng(png, run.picture.width, run.picture.height, run.picture.pixels, error))
        << error;
    ASSERT_EQ(run.picture.width, width);
    ASSERT_EQ(run.picture.height, height);
}

// Where the figure stands at `frame`: its pelvis's place on the path at the lower ground under its
// feet.
Vector3 figureAt(u32 frame) {
    using namespace model_fixtures;
    const f32 z = kShowcaseWalkStartZ + kShowcaseWalkSpeed * static_cast<f32>(frame);
    f32 base = INFINITY;
    const u32 legs[2][3] = {{FigureJoint::kLeftThigh, FigureJoint::kLeftShin, FigureJoint::kLeftFoot},
                            {FigureJoint::kRightThigh, FigureJoint::kRightShin, FigureJoint::kRightFoot}};
    for (const auto& leg : legs) {
        f64 y = 0.0, dz = 0.0;
        walkAnkle(leg[0], leg[1], leg[2], frame, y, dz);
        f32 ankle[3];
        figureBindPosition(leg[2], ankle);
        base = std::min(base, showcaseTerrainHeight(kShowcaseWalkX + ankle[0], z + static_cast<f32>(dz)));
    }
    return Vector3{kShowcaseWalkX, base, z, 0.0f};
}

// The grass's lines: what it grew and drew within its unit's own limits, its roots on the ground to
// a quantisation step, the wind's force its plane wave at the printed phase.
void checkGrassLines(const std::map<u32, GrassLine>& lines) {
    const f64 side = kShowcaseGrassSide * kShowcaseGrassClusterSide;
    const f64 x0 = kShowcaseGrassMiddle[0] - 0.5 * side, z0 = kShowcaseGrassMiddle[1] - 0.5 * side;
    // Every sample of each cluster is kept.
    const u32 grown = kShowcaseGrassSide * kShowcaseGrassSide *
                      static_cast<u32>(kShowcaseGrassDensity * kShowcaseGrassClusterSide *
                                       kShowcaseGrassClusterSide * 1e-4);
    // A blade's root is quantised in its block's box: the cluster's ground from its lowest to its
    // highest terrain corner, the blades' height above, over 255 steps.
    f64 step = 0.0;
    const f64 cell = kShowcaseGrassClusterSide / kShowcaseGrassCells;
    for (u32 c = 0; c < kShowcaseGrassSide * kShowcaseGrassSide; ++c) {
        f64 low = INFINITY, high = -INFINITY;
        for (u32 j = 0; j <= kShowcaseGrassCells; ++j)
            for (u32 i = 0; i <= kShowcaseGrassCells; ++i) {
                const f64 h = showcaseTerrainHeight(
                    static_cast<f32>(x0 + (c % kShowcaseGrassSide) * kShowcaseGrassClusterSide + i * cell),
                    static_cast<f32>(z0 + (c / kShowcaseGrassSide) * kShowcaseGrassClusterSide + j * cell));
                low = std::min(low, h);
                high = std::max(high, h);
            }
        step = std::max(step, (high - low + 2.0 * kShowcaseGrassBladeScale) / 255.0);
    }
    // Each block, channel and type of at most two draws its share in one draw, truncated.
    constexpr u32 kBlocks = kShowcaseGrassSide * kShowcaseGrassSide * 25, kRanges = kBlocks * 2 * 2;
    const f64 dir[3] = {kShowcaseWindDirection[0], kShowcaseWindDirection[1], kShowcaseWindDirection[2]};
    const f64 probe[3] = {kShowcaseWindProbe[0],
                          showcaseTerrainHeight(kShowcaseWindProbe[0], kShowcaseWindProbe[1]),
                          kShowcaseWindProbe[1]};
    for (const auto& [frame, l] : lines) {
        SCOPED_TRACE("grass frame " + std::to_string(frame));
        EXPECT_EQ(l.grown, grown);
        if (frame == 0) {
            // A cluster's instances count down three draws before they are drawn.
            EXPECT_EQ(l.blades, 0u);
            EXPECT_EQ(l.draws, 0u);
        } else {
            EXPECT_LE(l.blades, kShowcaseGrassVisible * grown);
            EXPECT_GE(l.blades, kShowcaseGrassVisible * grown - kRanges) << "the whole patch is in view";
            EXPECT_GE(l.draws, 1u);
            EXPECT_LE(l.draws, kRanges);
        }
        EXPECT_LE(l.gap, step + 1e-4);
        EXPECT_LT(std::fabs(l.phase), 2.0 * std::numbers::pi);
        const f64 wave =
            (std::sin((probe[0] * dir[0] + probe[1] * dir[1] + probe[2] * dir[2]) * kShowcaseWindFrequency +
                      l.phase) +
             1.0) *
            kShowcaseWindAmplification;
        for (u32 k = 0; k < 3; ++k)
            EXPECT_NEAR(l.force[k], dir[k] * wave, 1e-3) << "axis " << k;
        // The tread's steady push, fading to nothing at its reach.
        EXPECT_NEAR(l.tread, kShowcaseTreadAmplification * (1.0 - kShowcaseTreadProbe / kShowcaseTreadRadius),
                    1e-3);
    }
    // The wave travels.
    EXPECT_GT(std::fabs(std::prev(lines.end())->second.phase - lines.begin()->second.phase), 0.1);
}

TEST(ShowcaseSceneToolTest, TheFigureWalksTheHillsOnItsIkFeetUnderTheHoursSunBesideTheRipplingPond) {
    using namespace model_fixtures;
    const TempFolder dir{"apprun_showcase_scene"};
    const ScopedEnv video{"SDL_VIDEODRIVER", "dummy"};
    const ScopedEnv runtime{"PLATFORM_RUNTIME_DIR", dir.path()};
    ShowcaseRun day;
    ASSERT_NO_FATAL_FAILURE(runShowcase(dir, kShowcaseTestFrames, -1, kShowcaseTestWidth, kShowcaseTestHeight,
                                        "showcase.png", day));

    const Vector3 sun = referenceSun(kShowcaseDefaultHour);
    const u32 feet[2][3] = {{FigureJoint::kLeftThigh, FigureJoint::kLeftShin, FigureJoint::kLeftFoot},
                            {FigureJoint::kRightThigh, FigureJoint::kRightShin, FigureJoint::kRightFoot}};
    f32 bindAnkle[3];
    figureBindPosition(FigureJoint::kLeftFoot, bindAnkle);
    f64 highest = 0.0;
    for (const auto& [frame, l] : day.lines) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        EXPECT_EQ(frame % kShowcaseLineFrames, 0u);
        for (u32 leg = 0; leg < 2; ++leg) {
            f64 y = 0.0, z = 0.0;
            walkAnkle(feet[leg][0], feet[leg][1], feet[leg][2], frame, y, z);
            // Over the hills each ankle stands as high over the ground under it as the walk holds
            // it over flat ground: never lower than the bind pose's ankle, so never in the ground.
            EXPECT_NEAR(l.feet[leg], y, 2e-3) << "leg " << leg;
            EXPECT_GE(l.feet[leg], bindAnkle[1] - 1e-3) << "leg " << leg;
            highest = std::max(highest, l.feet[leg] - bindAnkle[1]);
        }
        EXPECT_LE(l.reach, kShowcaseReach) << "an ankle short of its IK target";
        EXPECT_LE(l.stretch, kShowcaseHairStretch);
        EXPECT_EQ(l.nan, 0);
        EXPECT_NEAR(l.sun.x, sun.x, 1e-5);
        EXPECT_NEAR(l.sun.y, sun.y, 1e-5);
        EXPECT_NEAR(l.sun.z, sun.z, 1e-5);
        EXPECT_NEAR(l.elevation, std::asin(sun.y) * 180.0 / std::numbers::pi, 0.01);
        // A drop every kShowcaseRippleFrames frames from frame 0, each ring living 60 frames.
        EXPECT_EQ(l.ripples, std::min(frame / kShowcaseRippleFrames + 1, 2u));
        // The map holds the rings of the drops before this frame's: a ring aged a frames plays
        // pattern frame floor(4a / 60) (each a fifth weaker than the one before) at strength
        // 1 - a / 60. Its crest falls between texels, a little under the pattern's.
        f64 crest = 0.0;
        for (u32 start = 0; start < frame; start += kShowcaseRippleFrames) {
            const f64 age = frame - start;
            if (age < 60.0)
                crest =
                    std::max(crest, 255.0 * (1.0 - age / 60.0) * (1.0 - 0.2 * std::floor(4.0 * age / 60.0)));
        }
        EXPECT_LE(l.peak, crest + 2.0);
        EXPECT_GE(l.peak, 0.9 * crest);
        // Two squares a frame from each, each living its hold and fade.
        const u32 life =
            effect_fixtures::BillboardFx::kHoldFrames + effect_fixtures::BillboardFx::kFadeFrames;
        EXPECT_EQ(l.fire, 2u * std::min(frame + 1, life));
        EXPECT_EQ(l.dust, 2u * std::min(frame + 1, life));
        // The mirrored afternoon sky near the horizon is lit, once the reflection was drawn.
        if (frame > 0) {
            EXPECT_GT(luminance(l.sky), 60.0) << std::hex << l.sky;
        }
    }
    // The swing lifts a foot well clear of the ground.
    EXPECT_GT(highest, 5.0);

    // The cloth: its anchor line across the shoulders, the effect's scale times its width (once,
    // not squared), its strands hanging down their length at the start and swung back by the walk.
    const f64 clothLength = kShowcaseClothLength * kShowcaseClothScale;
    f64 swing = 0.0;
    for (const auto& [frame, l] : day.lines) {
        SCOPED_TRACE("cloth frame " + std::to_string(frame));
        for (u32 k = 0; k < 3; ++k)
            EXPECT_NEAR(l.clothAnchor[k], kShowcaseClothAnchor[k], 1e-2) << "axis " << k;
        EXPECT_NEAR(l.clothAcross, 2.0 * kShowcaseClothHalfWidth * kShowcaseClothScale, 1e-2);
        EXPECT_LE(l.clothStretch, kShowcaseClothStretch);
        EXPECT_EQ(l.clothNan, 0);
        // No node lower than the strand's length under the anchor, none above its middle: it falls.
        EXPECT_GE(l.clothLowest, kShowcaseClothAnchor[1] - clothLength - 1e-2);
        EXPECT_LE(l.clothLowest, kShowcaseClothAnchor[1] - 0.5 * clothLength);
        EXPECT_LE(l.clothBack, clothLength + 1e-2);
        swing = std::max(swing, l.clothBack);
    }
    // At the start it hangs straight down; walking, it trails behind the back.
    EXPECT_NEAR(day.lines.at(0).clothLowest, kShowcaseClothAnchor[1] - clothLength, 1e-2);
    EXPECT_NEAR(day.lines.at(0).clothBack, 0.0, 1e-2);
    EXPECT_GT(swing, 0.2 * clothLength);

    // The picture is the frame before the last's.
    const u32 shown = kShowcaseTestFrames - 2;
    const Vector3 figure = figureAt(shown);
    // The figure's chest in front of the hills: its skin's colour, red over green over blue.
    const u32 chest = day.picture.at(Vector3{figure.x, figure.y + 120.0f, figure.z, 0.0f});
    EXPECT_GT(channel(chest, 16), channel(chest, 8)) << std::hex << chest;
    EXPECT_GT(channel(chest, 8), channel(chest, 0)) << std::hex << chest;
    // The cloth, lit red (the list's colour), on the camera's side of the back below the shoulders,
    // swung back as far as the line before the picture says.
    const ShowcaseLine& near = std::prev(day.lines.end())->second;
    const f64 down = 0.6 * kShowcaseClothLength * kShowcaseClothScale;
    const f64 tilt = std::asin(std::min(1.0, near.clothBack / (kShowcaseClothLength * kShowcaseClothScale)));
    const u32 cape = day.picture.at(
        Vector3{figure.x + 0.6f * kShowcaseClothHalfWidth * kShowcaseClothScale,
                figure.y + kShowcaseClothAnchor[1] - static_cast<f32>(down * std::cos(tilt)),
                figure.z + kShowcaseClothAnchor[2] - static_cast<f32>(down * std::sin(tilt)), 0.0f});
    // Red far over green and blue, which stay level: neither the figure's orange skin (green well
    // over blue) nor the green ground.
    EXPECT_GT(channel(cape, 16), channel(cape, 8) + 80) << std::hex << cape;
    EXPECT_GT(channel(cape, 16), channel(cape, 0) + 80) << std::hex << cape;
    EXPECT_NEAR(static_cast<f64>(channel(cape, 8)), static_cast<f64>(channel(cape, 0)), 16.0)
        << std::hex << cape;
    // Its shadow: from its chest away from the sun down to the ground, darker than the ground as lit
    // a little to the side of the shadow.
    Vector3 shade{figure.x, figure.y + 100.0f, figure.z, 0.0f};
    for (u32 step = 0; step < 4000 && shade.y > showcaseTerrainHeight(shade.x, shade.z); ++step) {
        shade.x -= sun.x * 0.5f;
        shade.y -= sun.y * 0.5f;
        shade.z -= sun.z * 0.5f;
    }
    const f32 side = 120.0f;
    const Vector3 lit{shade.x + side * 0.5f, 0.0f, shade.z + side * 0.87f, 0.0f};
    const Vector3 litGround{lit.x, showcaseTerrainHeight(lit.x, lit.z), lit.z, 0.0f};
    const u32 inShadow = day.picture.at(shade), inSun = day.picture.at(litGround);
    EXPECT_LT(luminance(inShadow), 0.75 * luminance(inSun)) << std::hex << inShadow << " " << inSun;
    // The pond by day: the sky's blue, unlike the green ground beside it.
    const Vector3 pondCentre{kShowcasePond[0], kShowcasePondLevel, kShowcasePond[1], 0.0f};
    const u32 pond = day.picture.at(pondCentre);
    EXPECT_GT(channel(pond, 0), channel(pond, 16) + 20) << std::hex << pond;
    EXPECT_GT(channel(pond, 0), channel(pond, 8)) << std::hex << pond;
    EXPECT_GT(channel(inSun, 8), channel(inSun, 0)) << std::hex << inSun;

    // The grass: its lines, and by day its blades' green where the patch stands, deeper than the
    // bare ground's beside it (green over red well above the ground's, blue well under both).
    checkGrassLines(day.grass);
    const Vector3 bare{
        kShowcaseGrassMiddle[0], 0.0f,
        kShowcaseGrassMiddle[1] - 0.5f * kShowcaseGrassSide * kShowcaseGrassClusterSide - 60.0f, 0.0f};
    const u32 ground = day.picture.at(Vector3{bare.x, showcaseTerrainHeight(bare.x, bare.z), bare.z, 0.0f});
    const f64 groundHue = static_cast<f64>(channel(ground, 8)) / std::max(1u, channel(ground, 16));
    u32 green = 0;
    for (u32 c = 0; c < kShowcaseGrassSide * kShowcaseGrassSide; ++c) {
        const f32 x = kShowcaseGrassMiddle[0] +
                      (static_cast<f32>(c % kShowcaseGrassSide) - 1.0f) * kShowcaseGrassClusterSide;
        const f32 z = kShowcaseGrassMiddle[1] +
                      (static_cast<f32>(c / kShowcaseGrassSide) - 1.0f) * kShowcaseGrassClusterSide;
        const u32 blade =
            day.picture.at(Vector3{x, showcaseTerrainHeight(x, z) + kShowcaseGrassBladeScale, z, 0.0f});
        const f64 hue = static_cast<f64>(channel(blade, 8)) / std::max(1u, channel(blade, 16));
        if (hue > groundHue + 0.1 && channel(blade, 0) + 60 < channel(blade, 8))
            ++green;
    }
    EXPECT_GE(green, 7u) << "of the patch's nine cluster middles; the ground beside it " << std::hex
                         << ground;

    // At night the sun is below the horizon, the mirrored sky black and the pond dark with it.
    ShowcaseRun night;
    ASSERT_NO_FATAL_FAILURE(runShowcase(dir, kShowcaseLineFrames + 1, kShowcaseNightHour,
                                        kShowcaseTestWidth / 2, kShowcaseTestHeight / 2, "showcase_night.png",
                                        night));
    const ShowcaseLine& dark = night.lines.at(kShowcaseLineFrames);
    const Vector3 moonless = referenceSun(kShowcaseNightHour);
    EXPECT_NEAR(dark.sun.y, moonless.y, 1e-5);
    EXPECT_LT(dark.elevation, 0.0);
    EXPECT_LT(luminance(dark.sky), 0.1 * luminance(day.lines.at(kShowcaseLineFrames).sky))
        << std::hex << dark.sky;
    EXPECT_LT(luminance(dark.sky), 0.1 * luminance(day.lines.at(kShowcaseLineFrames).sky))
        << std::hex << dark.sky;
    checkGrassLines(night.grass);
    const u32 nightPond = night.picture.at(pondCentre);
    EXPECT_LT(luminance(nightPond), 0.25 * luminance(pond)) << std::hex << nightPond << " " << pond;
    // The blades are lit by the hour's lights as the ground is: dark at night.
    const Vector3 patch{kShowcaseGrassMiddle[0],
                        showcaseTerrainHeight(kShowcaseGrassMiddle[0], kShowcaseGrassMiddle[1]) +
                            kShowcaseGrassBladeScale,
                        kShowcaseGrassMiddle[1], 0.0f};
    const u32 dayBlade = day.picture.at(patch), nightBlade = night.picture.at(patch);
    EXPECT_LT(luminance(nightBlade), 0.25 * luminance(dayBlade)) << std::hex << nightBlade << " " << dayBlade;
}

} // namespace apprun_showcase_scene_test
