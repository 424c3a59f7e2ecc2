// apprun --scene grass-winds as a user runs it, over 41 frames: every printed line against the
// units' own rules (the shallow layer's range and still border ring, the global wind's direction,
// the line wind's capsule wave and its animated amplification, the marks' rows and boxes, the
// receiver's point-map draws), and the last picture's outlines and arrows where the units put them.

#include "port/gpu/gpu_device.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"
#include "tests/support/tool_run.h"
#include "tests/support/tool_run_shared.h"
#include "tools/apprun/apprun_grass_winds_scene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <numbers>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr u32 kGrassWindsTestFrames = 41;
constexpr u32 kGrassWindsTestWidth = 320, kGrassWindsTestHeight = 240;
constexpr f64 kGrassWindsEpsilon = 1.1920929e-07;

struct GrassWindsVec {
    f64 x = 0, y = 0, z = 0, w = 0;
};

GrassWindsVec grassWindsParse(const std::string& text) {
    GrassWindsVec v;
    f64* out[] = {&v.x, &v.y, &v.z, &v.w};
    std::stringstream in(text);
    std::string part;
    for (u32 i = 0; i < 4 && std::getline(in, part, ','); ++i)
        *out[i] = std::stod(part);
    return v;
}

f64 grassWindsClamp01(f64 x) {
    const f64 low = x < 1.0 ? x : 1.0;
    return low > 0.0 ? low : 0.0;
}

struct GrassWindsFrame {
    bool shallow = false;
    f64 depthLow = 0, depthHigh = 0, flow = 0, ring = 0;
    std::vector<std::pair<GrassWindsVec, GrassWindsVec>> global; // position, force
    std::vector<GrassWindsVec> globalDirection;
    bool line = false;
    f64 time = 0, amplification = 0, phase = 0, frequency = 0, r0 = 0, r1 = 0;
    GrassWindsVec tail, axis;
    std::vector<std::pair<GrassWindsVec, GrassWindsVec>> lineForce;
    bool pointMark = false, lineMark = false, receiver = false;
    GrassWindsVec pointCentre, pointAxis, pointMin, pointMax, lineCentre, lineAxis, lineMin, lineMax;
    int active = 0;
    u32 draws = 0;
};

class GrassWindsSceneTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string data = dir.path("rundata");
        std::filesystem::copy(APPRUN_RUNDATA, data, std::filesystem::copy_options::recursive);
        result =
            runToolShared({APPRUN_PATH, "--data", data, "--scene", "grass-winds", "--frames",
                           std::to_string(kGrassWindsTestFrames), "--size",
                           std::to_string(kGrassWindsTestWidth) + "x" + std::to_string(kGrassWindsTestHeight),
                           "--png", dir.path("grass_winds.png")},
                          dir, {{"rundata"}, {"grass_winds.png"}});
        parse();
    }

    void parse() {
        const std::string n = "(-?[0-9]+\\.[0-9]+)";
        const std::string v3 = "(-?[0-9.]+,-?[0-9.]+,-?[0-9.]+)";
        const std::string v4 = "(-?[0-9.]+,-?[0-9.]+,-?[0-9.]+,-?[0-9.]+)";
        const std::regex shallow("shallow depth " + n + " " + n + " flow " + n + " ring " + n);
        const std::regex global("global (-?[0-9.]+,-?[0-9.]+) force " + v3 + " direction " + v3);
        const std::regex wind("line time " + n + " amplification " + n + " phase " + n + " frequency " + n +
                              " tail " + v3 + " axis " + v3 + " radii " + n + " " + n);
        const std::regex windForce("line (-?[0-9.]+,-?[0-9.]+) force " + v3);
        const std::regex pointMark("mark point centre " + v4 + " axis " + v4 + " box " + v3 + " " + v3);
        const std::regex lineMark("mark line centre " + v4 + " axis " + v4 + " box " + v3 + " " + v3);
        const std::regex receiver("receiver active ([01]) point-map draws ([0-9]+)");
        const std::regex head("^grass-winds frame ([0-9]+): (.*)$");
        std::stringstream in(result.out);
        std::string text;
        while (std::getline(in, text)) {
            std::smatch m, b;
            if (!std::regex_match(text, m, head))
                continue;
            GrassWindsFrame& f = frames[static_cast<u32>(std::stoul(m[1]))];
            const std::string body = m[2];
            const auto xz = [](const std::string& s) {
                const GrassWindsVec p = grassWindsParse(s);
                return GrassWindsVec{p.x, 0.0, p.y, 0.0};
            };
            if (std::regex_match(body, b, shallow)) {
                f.shallow = true;
                f.depthLow = std::stod(b[1]), f.depthHigh = std::stod(b[2]);
                f.flow = std::stod(b[3]), f.ring = std::stod(b[4]);
            } else if (std::regex_match(body, b, global)) {
                f.global.push_back({xz(b[1]), grassWindsParse(b[2])});
                f.globalDirection.push_back(grassWindsParse(b[3]));
            } else if (std::regex_match(body, b, wind)) {
                f.line = true;
                f.time = std::stod(b[1]), f.amplification = std::stod(b[2]);
                f.phase = std::stod(b[3]), f.frequency = std::stod(b[4]);
                f.tail = grassWindsParse(b[5]), f.axis = grassWindsParse(b[6]);
                f.r0 = std::stod(b[7]), f.r1 = std::stod(b[8]);
            } else if (std::regex_match(body, b, windForce)) {
                f.lineForce.push_back({xz(b[1]), grassWindsParse(b[2])});
            } else if (std::regex_match(body, b, pointMark)) {
                f.pointMark = true;
                f.pointCentre = grassWindsParse(b[1]), f.pointAxis = grassWindsParse(b[2]);
                f.pointMin = grassWindsParse(b[3]), f.pointMax = grassWindsParse(b[4]);
            } else if (std::regex_match(body, b, lineMark)) {
                f.lineMark = true;
                f.lineCentre = grassWindsParse(b[1]), f.lineAxis = grassWindsParse(b[2]);
                f.lineMin = grassWindsParse(b[3]), f.lineMax = grassWindsParse(b[4]);
            } else if (std::regex_match(body, b, receiver)) {
                f.receiver = true;
                f.active = std::stoi(b[1]), f.draws = static_cast<u32>(std::stoul(b[2]));
            } else {
                ADD_FAILURE() << "an unknown line: " << text;
            }
        }
    }

    const TempFolder dir{"apprun_grass_winds_scene"};
    const ScopedEnv video{"SDL_VIDEODRIVER", "dummy"};
    const ScopedEnv runtime{"PLATFORM_RUNTIME_DIR", dir.path()};
    ToolRun result;
    std::map<u32, GrassWindsFrame> frames;
};

constexpr u32 kGrassWindsSamples = kGrassWindsSampleSide * kGrassWindsSampleSide;

TEST_F(GrassWindsSceneTest, EveryLineKeepsItsUnitsRules) {
    ASSERT_EQ(result.exitCode, 0) << result.err;
    ASSERT_EQ(frames.size(), (kGrassWindsTestFrames - 1) / kGrassWindsLineFrames + 1) << result.out;
    for (const auto& [frame, f] : frames) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        ASSERT_EQ(frame % kGrassWindsLineFrames, 0u);
        ASSERT_TRUE(f.shallow && f.line && f.pointMark && f.lineMark && f.receiver);
        ASSERT_EQ(f.global.size(), kGrassWindsSamples);
        ASSERT_EQ(f.lineForce.size(), kGrassWindsSamples);

        // The layer: held in range, its borders at the rest depth, the outermost ring never written.
        EXPECT_GE(f.depthLow, 0.0);
        EXPECT_LE(f.depthHigh, 10000.0);
        EXPECT_NEAR(f.depthLow, 50.0, 1e-3) << "the border columns and rows are held at the rest depth";
        EXPECT_EQ(f.ring, 0.0);

        // The global wind: the grid wind's force, its direction the force's unit vector.
        for (u32 s = 0; s < kGrassWindsSamples; ++s) {
            const GrassWindsVec& v = f.global[s].second;
            const GrassWindsVec& d = f.globalDirection[s];
            const f64 length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
            if (length < kGrassWindsEpsilon) {
                EXPECT_NEAR(d.x, v.x, 1e-6);
                EXPECT_NEAR(d.z, v.z, 1e-6);
                continue;
            }
            // Forces printed to 1e-6: the quotient's error grows as the force shrinks.
            const f64 tolerance = 2e-6 / length + 1e-6;
            EXPECT_NEAR(d.x, v.x / length, tolerance);
            EXPECT_NEAR(d.y, v.y / length, tolerance);
            EXPECT_NEAR(d.z, v.z / length, tolerance);
        }

        // The line wind: its animation wrote the amplification its curve gives at the player's time,
        // the time loops over the animation, the phase runs at its speed, and its force is the
        // capsule wave at every sample.
        EXPECT_NEAR(f.time, std::fmod(frame + 1.0, kGrassWindsAnimationFrames), 1e-3);
        EXPECT_NEAR(f.amplification,
                    kGrassWindsAmplification[0] +
                        (kGrassWindsAmplification[1] - kGrassWindsAmplification[0]) *
                            grassWindsCurve(static_cast<f32>(f.time)),
                    1e-3);
        EXPECT_NEAR(f.phase,
                    std::fmod((frame + 1.0) * kGrassWindsLinePhaseSpeed / 60.0, 2.0 * std::numbers::pi),
                    1e-4);
        EXPECT_NEAR(f.tail.x, kGrassWindsLineTail[0], 1e-4);
        EXPECT_NEAR(f.tail.z, kGrassWindsLineTail[1], 1e-4);
        EXPECT_NEAR(f.axis.x, kGrassWindsLineHead[0] - kGrassWindsLineTail[0], 1e-4);
        EXPECT_NEAR(f.axis.z, kGrassWindsLineHead[1] - kGrassWindsLineTail[1], 1e-4);
        EXPECT_EQ(f.r0, kGrassWindsLineRadii[0]);
        EXPECT_EQ(f.r1, kGrassWindsLineRadii[1]);
        u32 inside = 0;
        for (const auto& [p, force] : f.lineForce) {
            const GrassWindsVec& V = f.axis;
            const f64 t =
                grassWindsClamp01(((p.x - f.tail.x) * V.x + (p.y - f.tail.y) * V.y + (p.z - f.tail.z) * V.z) /
                                  (V.x * V.x + V.y * V.y + V.z * V.z));
            const GrassWindsVec d{p.x - (f.tail.x + V.x * t), p.y - (f.tail.y + V.y * t),
                                  p.z - (f.tail.z + V.z * t)};
            const f64 L = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
            const f64 R = f.r0 + (f.r1 - f.r0) * t;
            const f64 fall = grassWindsClamp01(1.0 - L / R);
            const f64 wave = std::sin(f.frequency * L + f.phase) + 1.0;
            const f64 k = f.amplification * fall * wave / (L >= kGrassWindsEpsilon ? L : 1.0);
            inside += fall > 0.0 ? 1 : 0;
            SCOPED_TRACE("at " + std::to_string(p.x) + "," + std::to_string(p.z));
            EXPECT_NEAR(force.x, d.x * k, 2e-3);
            EXPECT_NEAR(force.y, 0.0, 1e-6);
            EXPECT_NEAR(force.z, d.z * k, 2e-3);
        }
        EXPECT_GT(inside, 2u) << "samples inside the line wind's capsule";

        // The point mark on its walk, its row and box; the line mark's capsule rows and box.
        const f64 a =
            2.0 * std::numbers::pi * (frame % kGrassWindsMarkWalkFrames) / kGrassWindsMarkWalkFrames;
        EXPECT_NEAR(f.pointCentre.x, kGrassWindsMarkWalk[0] + kGrassWindsMarkWalk[2] * std::cos(a), 1e-3);
        EXPECT_NEAR(f.pointCentre.z, kGrassWindsMarkWalk[1] + kGrassWindsMarkWalk[2] * std::sin(a), 1e-3);
        EXPECT_EQ(f.pointCentre.w, kGrassWindsPointMarkRadius);
        EXPECT_EQ(f.pointAxis.x, 0.0);
        EXPECT_EQ(f.pointAxis.y, 0.0);
        EXPECT_EQ(f.pointAxis.z, 0.0);
        EXPECT_EQ(f.pointAxis.w, 0.0);
        for (const auto& [low, high, c] : {std::tuple{f.pointMin.x, f.pointMax.x, f.pointCentre.x},
                                           std::tuple{f.pointMin.y, f.pointMax.y, f.pointCentre.y},
                                           std::tuple{f.pointMin.z, f.pointMax.z, f.pointCentre.z}}) {
            EXPECT_NEAR(low, c - kGrassWindsPointMarkRadius, 1e-3);
            EXPECT_NEAR(high, c + kGrassWindsPointMarkRadius, 1e-3);
        }
        const f64 tail[2] = {kGrassWindsLineMarkTail[0], kGrassWindsLineMarkTail[1]};
        const f64 head[2] = {kGrassWindsLineMarkHead[0], kGrassWindsLineMarkHead[1]};
        const f64 r[2] = {kGrassWindsLineMarkRadii[0], kGrassWindsLineMarkRadii[1]};
        EXPECT_NEAR(f.lineCentre.x, tail[0], 1e-4);
        EXPECT_NEAR(f.lineCentre.z, tail[1], 1e-4);
        EXPECT_EQ(f.lineCentre.w, r[0]);
        EXPECT_NEAR(f.lineAxis.x, head[0] - tail[0], 1e-4);
        EXPECT_NEAR(f.lineAxis.z, head[1] - tail[1], 1e-4);
        EXPECT_EQ(f.lineAxis.w, r[1] - r[0]);
        EXPECT_NEAR(f.lineMin.x, std::min(tail[0] - r[0], head[0] - r[1]), 1e-4);
        EXPECT_NEAR(f.lineMax.x, std::max(tail[0] + r[0], head[0] + r[1]), 1e-4);
        EXPECT_NEAR(f.lineMin.y, -r[1], 1e-4);
        EXPECT_NEAR(f.lineMax.y, r[1], 1e-4);
        EXPECT_NEAR(f.lineMin.z, std::min(tail[1] - r[0], head[1] - r[1]), 1e-4);
        EXPECT_NEAR(f.lineMax.z, std::max(tail[1] + r[0], head[1] + r[1]), 1e-4);

        // The probe uses the point map: the receiver finds it and has it draw once a frame.
        EXPECT_EQ(f.active, 1);
        EXPECT_EQ(f.draws, frame == 0 ? 1u : kGrassWindsLineFrames);
    }

    // At rest first, then the kicks lift the centre and the layer flows out from it, faster and faster.
    const GrassWindsFrame& first = frames.at(0);
    EXPECT_EQ(first.depthHigh, 50.0);
    EXPECT_EQ(first.flow, 0.0);
    f64 flow = 0.0;
    for (const auto& [frame, f] : frames)
        if (frame != 0) {
            EXPECT_GT(f.flow, flow) << "frame " << frame;
            EXPECT_GT(f.depthHigh, 50.0) << "frame " << frame;
            flow = f.flow;
        }
    const GrassWindsFrame& last = frames.rbegin()->second;
    u32 outwards = 0, moving = 0;
    for (const auto& [p, v] : last.global) {
        if (std::hypot(v.x, v.z) < 0.5 || std::hypot(p.x, p.z) < kGrassWindsSphereRadius)
            continue;
        ++moving;
        outwards += p.x * v.x + p.z * v.z > 0.0 ? 1 : 0;
    }
    // The layer's waves run about 7 cells (70 units) in 40 frames: the ring of samples about the
    // source moves by then.
    EXPECT_GE(moving, 4u) << "the flow left the source";
    EXPECT_EQ(outwards, moving) << "the flow runs out from the centre";
}

TEST_F(GrassWindsSceneTest, ThePictureShowsTheCapsulesAndArrowsWhereTheUnitsAre) {
    ASSERT_EQ(result.exitCode, 0) << result.err;
    u32 width = 0, height = 0;
    std::vector<u32> pixels;
    std::string error;
    ASSERT_TRUE(port::gpu::readPng(dir.path("grass_winds.png"), width, height, pixels, error)) << error;
    ASSERT_EQ(width, kGrassWindsTestWidth);
    ASSERT_EQ(height, kGrassWindsTestHeight);
    const f64 scale = height / static_cast<f64>(kGrassWindsViewUnits);
    // Whether a pixel of `colour` lies within a pixel of world (x, z).
    const auto near = [&](f64 x, f64 z, u32 colour) {
        const f64 px = width / 2.0 + x * scale, py = height / 2.0 - z * scale;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const int ix = static_cast<int>(std::floor(px)) + dx,
                          iy = static_cast<int>(std::floor(py)) + dy;
                if (ix >= 0 && iy >= 0 && ix < static_cast<int>(width) && iy < static_cast<int>(height) &&
                    pixels[static_cast<size_t>(iy) * width + ix] == colour)
                    return true;
            }
        return false;
    };
    struct Case {
        const char* what;
        f64 x, z;
        u32 colour;
    };
    const Case cases[] = {
        {"the line wind's head circle, top", kGrassWindsLineHead[0],
         kGrassWindsLineHead[1] + kGrassWindsLineRadii[1], kGrassWindsLineColour},
        {"the line wind's tail circle, left", kGrassWindsLineTail[0] - kGrassWindsLineRadii[0],
         kGrassWindsLineTail[1], kGrassWindsLineColour},
        // The circle closes: its last segment, just below its rightmost point.
        {"the line wind's head circle, closing",
         kGrassWindsLineHead[0] + kGrassWindsLineRadii[1] * std::cos(0.1),
         kGrassWindsLineHead[1] - kGrassWindsLineRadii[1] * std::sin(0.1), kGrassWindsLineColour},
        // Out of the tail the capsule's wave pushes away along -x: at frame 40 (time 40, amplification
        // 70, phase 2) the sample 10 units left of the tail takes about 62 units of force, an arrow of
        // about 50 units, past the tail circle.
        {"the line wind's arrow out of its tail", kGrassWindsLineTail[0] - kGrassWindsLineRadii[0] - 15.0,
         kGrassWindsLineTail[1], kGrassWindsLineColour},
        {"the line mark's head circle, right", kGrassWindsLineMarkHead[0] + kGrassWindsLineMarkRadii[1],
         kGrassWindsLineMarkHead[1], kGrassWindsMarkColour},
        {"the line mark's tail circle, bottom", kGrassWindsLineMarkTail[0],
         kGrassWindsLineMarkTail[1] - kGrassWindsLineMarkRadii[0], kGrassWindsMarkColour},
        // The flow runs out along the axes: arrows start at their samples and point away.
        {"the global wind's arrow right of the centre", kGrassWindsSampleStep + 3.0, 0.0,
         kGrassWindsGlobalColour},
        {"the global wind's arrow below the centre", 0.0, -kGrassWindsSampleStep - 3.0,
         kGrassWindsGlobalColour},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(near(c.x, c.z, c.colour)) << c.what;
    // Inside the line mark's tail circle, off every arrow and outline: the clear colour.
    EXPECT_TRUE(
        near(kGrassWindsLineMarkTail[0] + 6.0, kGrassWindsLineMarkTail[1] + 3.0, kGrassWindsClearColour));
}

} // namespace
