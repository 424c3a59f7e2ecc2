// The ambient-occlusion routines called as routines. The maps' Gaussian pass: the tap count from its
// word, taps past the five of the blur filter's layout, the source rectangle, and the copy it falls
// back to. The pipeline's passes over small generated maps, each pixel compared with the test's own
// sum in double precision: the occlusion beside a step (with and without the back faces), the
// normals of tilted planes, the linear depth and its reduction, and the composite.

#include "port/gpu/gpu_shader.h"
#include "port/gpu/gpu_shader_internal.h"
#include "port/gpu/tests/gpu_plain_fast.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <functional>
#include <random>
#include <vector>

namespace port::gpu {
namespace {

constexpr u32 kOccRowTexels = 16;

// A row of 16 texels (value 10 x + 1 in red), point sampled and clamped; its y is ignored.
void occlusionRowSample(void*, u32, const f32 coord[4], f32 out[4]) {
    const s32 x = std::clamp(static_cast<s32>(std::floor(coord[0] * kOccRowTexels)), 0,
                             static_cast<s32>(kOccRowTexels) - 1);
    out[0] = 10.0f * static_cast<f32>(x) + 1.0f;
    out[1] = out[2] = 0.0f;
    out[3] = 1.0f;
}

ShaderRoutine occlusionBlurEntry() {
    for (const UtilityRoutine& r : utilityRoutines())
        if (std::string(r.tableName) == "occlusionblur")
            return r.entry;
    return nullptr;
}

// The filter block as the package lays it out: the rectangle, offsets from register 1, weights from
// register 12; an encode word, one decode word, then the axis and the tap count.
ShaderBlobDesc occlusionBlob(u32 taps) {
    ShaderBlobDesc desc;
    desc.stage = kPixelStage;
    desc.routineId = utilityRoutineId("occlusionblur");
    desc.constants = {{"gFilterSourceRect", ShaderRegisterSet::Float4, 0, 1, ShaderDataType::Float},
                      {"gFilterOffsets", ShaderRegisterSet::Float4, 1, 5, ShaderDataType::Float},
                      {"gFilterPad", ShaderRegisterSet::Float4, 6, 6, ShaderDataType::Float},
                      {"gFilterWeights", ShaderRegisterSet::Float4, 12, 11, ShaderDataType::Float},
                      {"s__t", ShaderRegisterSet::Sampler, 0, 1, ShaderDataType::Sampler2D}};
    desc.outputs = {{kUsageColor, 0}};
    desc.variantWords = {0, 0, 0, taps};
    return desc;
}

// The red the pass writes at texel `x` with taps k - taps / 2 texels of the given weights.
f32 runOcclusionBlur(u32 taps, const std::vector<f32>& weights, const f32 rect[4], u32 x,
                     u32 registers = 23) {
    const ShaderBlobDesc desc = occlusionBlob(taps);
    f32 floats[23][4] = {};
    std::copy(rect, rect + 4, floats[0]);
    for (u32 k = 0; k < weights.size(); ++k) {
        floats[1 + k][0] = (static_cast<f32>(k) - static_cast<f32>(std::min(taps, 11u) / 2)) / kOccRowTexels;
        floats[12 + k][0] = weights[k];
    }
    const f32 inputs[1][4] = {{(static_cast<f32>(x) + 0.5f) / kOccRowTexels, 0.5f, 0.0f, 0.0f}};
    f32 outputs[1][4] = {};
    ShaderRoutineContext c;
    c.table = &desc;
    c.floatRegisters = floats;
    c.floatRegisterCount = registers;
    c.sample = occlusionRowSample;
    c.inputs = inputs;
    c.inputCount = 1;
    c.outputs = outputs;
    c.outputCount = 1;
    const ShaderRoutine entry = occlusionBlurEntry();
    EXPECT_NE(entry, nullptr);
    EXPECT_TRUE(entry != nullptr && entry(c));
    return outputs[0][0];
}

f32 texelValue(s32 x) {
    return 10.0f * static_cast<f32>(std::clamp(x, 0, static_cast<s32>(kOccRowTexels) - 1)) + 1.0f;
}

TEST(OcclusionBlurRoutine, WeighsTheTapCountOfItsWordInsideTheSourceRectangle) {
    const f32 open[4] = {0.0f, 0.0f, 0.0f, 0.0f}; // empty: bounds nothing
    // Texel centres 4 to 11 bound the taps.
    const f32 bounded[4] = {4.5f / kOccRowTexels, 0.0f, 11.5f / kOccRowTexels, 1.0f};
    struct Case {
        u32 taps;
        const f32* rect;
        u32 x;
        s32 low, high; // the clamp of the taps' texels
    };
    const Case cases[] = {
        {3, open, 8, 0, 15},  {4, open, 8, 0, 15},     {11, open, 8, 0, 15},
        {11, open, 2, 0, 15}, {11, bounded, 6, 4, 11}, {7, bounded, 10, 4, 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.taps << " taps at " << c.x);
        std::vector<f32> weights(c.taps);
        f32 want = 0.0f;
        for (u32 k = 0; k < c.taps; ++k) {
            weights[k] = static_cast<f32>(k + 1) / 100.0f;
            const s32 at =
                std::clamp(static_cast<s32>(c.x + k) - static_cast<s32>(c.taps / 2), c.low, c.high);
            want += weights[k] * texelValue(at);
        }
        EXPECT_NEAR(runOcclusionBlur(c.taps, weights, c.rect, c.x), want, 1e-4f);
    }
}

TEST(OcclusionBlurRoutine, NoTapsOrNoBlockCopiesTheSource) {
    const f32 open[4] = {};
    EXPECT_EQ(runOcclusionBlur(0, {}, open, 5), texelValue(5));
    // Eleven taps asked for, but the draw set only the rectangle: the taps cannot be read.
    EXPECT_EQ(runOcclusionBlur(11, std::vector<f32>(11, 0.5f), open, 7, 1), texelValue(7));
    // A count past the block holds its eleven.
    std::vector<f32> weights(11, 1.0f / 11.0f);
    f32 want = 0.0f;
    for (s32 k = -5; k <= 5; ++k)
        want += texelValue(8 + k) / 11.0f;
    EXPECT_NEAR(runOcclusionBlur(40, weights, open, 8), want, 1e-4f);
}

// ---- The pipeline's passes.

constexpr u32 kOccSide = 16;
constexpr f64 kOccPi = 3.14159265358979323846;
// The test's projection onto the map: u = -0.5 x / z + 0.5, v = 0.5 y / z + 0.4375 (a square
// 90-degree view, its centre a texel up so that the two axes' offsets differ).
constexpr f32 kOccProject[4] = {-0.5f, 0.5f, 0.5f, 0.4375f};

ShaderRoutine occlusionPassEntry(const char* name) {
    for (const UtilityRoutine& r : utilityRoutines())
        if (std::string(r.tableName) == name)
            return r.entry;
    return nullptr;
}

// A map's texel (i, j) of kOccSide x kOccSide, point sampled and clamped at the edges.
using OccTexel = std::function<std::array<f32, 4>(s32 i, s32 j)>;
struct OccMaps {
    std::vector<OccTexel> samplers;
    u32 side = kOccSide;
    // Samplers from this one on read a row of 256 texels (a weight table).
    u32 firstTable = 32;
};
void occMapsSample(void* user, u32 sampler, const f32 coord[4], f32 out[4]) {
    const auto& maps = *static_cast<const OccMaps*>(user);
    const u32 width = sampler >= maps.firstTable ? 256 : maps.side;
    const s32 last = static_cast<s32>(maps.side) - 1;
    // A coordinate that is no number samples at 0, as the device's samplers do.
    const f32 u = std::isnan(coord[0]) ? 0.0f : coord[0], v = std::isnan(coord[1]) ? 0.0f : coord[1];
    const s32 i =
        std::clamp(static_cast<s32>(std::floor(u * static_cast<f32>(width))), 0, static_cast<s32>(width) - 1);
    const s32 j = std::clamp(static_cast<s32>(std::floor(v * static_cast<f32>(maps.side))), 0, last);
    const std::array<f32, 4> t = maps.samplers.at(sampler)(i, j);
    std::copy(t.begin(), t.end(), out);
}
void occMapsSampleLevel(void* user, u32 sampler, const f32 coord[4], f32, f32 out[4]) {
    occMapsSample(user, sampler, coord, out);
}

struct OccRun {
    ShaderBlobDesc desc;
    std::vector<std::array<f32, 4>> floats;
    OccMaps maps;
    // Output 0 at input (u, v, s, t).
    std::array<f32, 4> at(const char* routine, f32 u, f32 v, f32 s = 0.0f, f32 t = 0.0f) {
        const f32 inputs[1][4] = {{u, v, s, t}};
        f32 outputs[1][4] = {};
        ShaderRoutineContext c;
        c.table = &desc;
        c.floatRegisters = reinterpret_cast<const f32(*)[4]>(floats.data());
        c.floatRegisterCount = static_cast<u32>(floats.size());
        c.sample = occMapsSample;
        c.sampleLevel = occMapsSampleLevel;
        c.sampleUser = &maps;
        c.inputs = inputs;
        c.inputCount = 1;
        c.outputs = outputs;
        c.outputCount = 1;
        const ShaderRoutine entry = occlusionPassEntry(routine);
        EXPECT_NE(entry, nullptr) << routine;
        EXPECT_TRUE(entry != nullptr && entry(c)) << routine;
        return {outputs[0][0], outputs[0][1], outputs[0][2], outputs[0][3]};
    }
};

std::array<f32, 4> occValue(f32 v) {
    return {v, v, v, v};
}
f32 occTexelCentre(s32 i) {
    return (static_cast<f32>(i) + 0.5f) / static_cast<f32>(kOccSide);
}

// The occlusion and normals passes' constants: the rectangle (register 0), the occlusion block
// (registers 1-41), its tail (42), the depth map's texel size (43); three samplers.
struct OccSettings {
    f32 radius = 3.0f, decay = 2.0f, inverseFallOff = 1.0f, cap = 0.0f, tail = 0.0f;
    u32 directions = 8;
    // The rectangle the taps are held in, in texels: the whole map inset by one.
    f32 rect[4] = {1.0f, 1.0f, kOccSide - 1.0f, kOccSide - 1.0f};
};
OccRun occlusionRun(const OccSettings& s) {
    OccRun run;
    run.desc.stage = kPixelStage;
    run.desc.constants = {
        {"gFilterSourceRect", ShaderRegisterSet::Float4, 0, 1, ShaderDataType::Float},
        {"gOcclusion", ShaderRegisterSet::Float4, 1, 41, ShaderDataType::Float},
        {"gOcclusionTail", ShaderRegisterSet::Float4, 42, 1, ShaderDataType::Float},
        {"__FilterDepthTexture__invsize", ShaderRegisterSet::Float4, 43, 1, ShaderDataType::Float},
        {"s__depth", ShaderRegisterSet::Sampler, 0, 1, ShaderDataType::Sampler2D},
        {"s__back", ShaderRegisterSet::Sampler, 1, 1, ShaderDataType::Sampler2D},
        {"s__normal", ShaderRegisterSet::Sampler, 2, 1, ShaderDataType::Sampler2D}};
    run.desc.outputs = {{kUsageColor, 0}};
    run.desc.variantWords = {0, 0, 0, 0};
    run.floats.assign(44, {0.0f, 0.0f, 0.0f, 0.0f});
    const f32 texel = 1.0f / static_cast<f32>(kOccSide);
    run.floats[0] = {s.rect[0] * texel, s.rect[1] * texel, s.rect[2] * texel, s.rect[3] * texel};
    f32* block = run.floats[1].data();
    for (u32 i = 0; i < s.directions; ++i) {
        // The filter's table: 30 degrees up climbing to 90, two and a half turns.
        const f64 t = static_cast<f64>(i) / s.directions, e = (60.0 * t + 30.0) * kOccPi / 180.0,
                  a = 5.0 * kOccPi * t;
        block[4 * i + 0] = static_cast<f32>(std::cos(a) * std::cos(e));
        block[4 * i + 1] = static_cast<f32>(std::sin(e));
        block[4 * i + 2] = static_cast<f32>(std::sin(a) * std::cos(e));
        block[4 * i + 3] = 1.0f;
    }
    std::copy(kOccProject, kOccProject + 4, block + 136);
    block[156] = s.radius;
    block[157] = s.decay;
    block[158] = s.inverseFallOff;
    block[159] = s.directions > 0 ? 1.0f / static_cast<f32>(s.directions) : 0.0f;
    block[160] = s.cap;
    run.floats[42][0] = s.tail;
    run.floats[43] = {texel, texel, 0.0f, 0.0f};
    return run;
}

// The view point of the map's coordinate at view depth z, by the test's projection.
std::array<f64, 3> occViewPoint(f64 u, f64 v, f64 z) {
    return {z * (u - kOccProject[2]) / kOccProject[0], z * (v - kOccProject[3]) / kOccProject[1], z};
}

// A wall facing the eye at z = -10 with a block standing out of it to z = -7 over the columns from 8
// on; the block's back face lies at `back` (no data on the wall: it has none).
constexpr f32 kOccWall = -10.0f, kOccBlock = -7.0f;
constexpr s32 kOccBlockColumn = 8;
f32 occStepDepth(s32 i) {
    return i >= kOccBlockColumn ? kOccBlock : kOccWall;
}

// The test's own occlusion at texel (i, j) of the step, the normal facing the eye: the sum over the
// directions of (1 - ahead / (fall-off r))^decay for the sample points the surface at their texel
// lies in front of (and, with `back`, that do not lie behind the block's back face). `edge` gets the
// nearest any sample's texel coordinate comes to a texel's edge, in texels.
// With `rows` the step runs across the rows instead (the block from row 8 on).
f64 occExpectedStep(const OccSettings& s, s32 i, s32 j, bool useBack, f32 back, bool rows, f64& edge) {
    const f64 u = occTexelCentre(i), v = occTexelCentre(j);
    const std::array<f64, 3> p = occViewPoint(u, v, occStepDepth(rows ? j : i));
    f64 r = s.radius;
    if (s.cap != 0.0f)
        r = std::min(r, std::fabs(p[2] * s.cap));
    // The normal (0, 0, 1)'s frame: the directions' x along -y, y along the normal, z along x.
    f64 sum = 0.0;
    edge = 1.0;
    for (u32 k = 0; k < s.directions; ++k) {
        const f64 t = static_cast<f64>(k) / s.directions, e = (60.0 * t + 30.0) * kOccPi / 180.0,
                  a = 5.0 * kOccPi * t;
        const f64 dx = std::cos(a) * std::cos(e), dy = std::sin(e), dz = std::sin(a) * std::cos(e);
        const f64 q[3] = {p[0] + r * dz, p[1] - r * dx, p[2] + r * dy};
        const f64 su = kOccProject[0] * q[0] / q[2] + kOccProject[2];
        const f64 sv = kOccProject[1] * q[1] / q[2] + kOccProject[3];
        const f64 cu = std::clamp(su * kOccSide, f64{s.rect[0]}, f64{s.rect[2]});
        const f64 cv = std::clamp(sv * kOccSide, f64{s.rect[1]}, f64{s.rect[3]});
        for (const f64 c : {cu, cv})
            if (c != s.rect[0] && c != s.rect[1] && c != s.rect[2] && c != s.rect[3])
                edge = std::min(edge, std::fabs(c - std::round(c)));
        const s32 ti =
            std::clamp(static_cast<s32>(std::floor(rows ? cv : cu)), 0, static_cast<s32>(kOccSide) - 1);
        const f64 ahead = occStepDepth(ti) - q[2];
        if (!(ahead > s.tail))
            continue;
        if (useBack && ti >= kOccBlockColumn && q[2] < back)
            continue;
        const f64 base = 1.0 - ahead * s.inverseFallOff / r;
        if (base > 0.0)
            sum += std::pow(base, s.decay);
    }
    return std::clamp(sum / s.directions, 0.0, 1.0);
}

TEST(OcclusionPassRoutines, TheOcclusionBesideAStepIsTheSumOverTheDirections) {
    constexpr f32 kBack = -7.6f; // the block's back faces: 0.6 deep
    struct Case {
        const char* what;
        OccSettings settings;
        s32 column;
        bool backFaces;
        bool rows = false; // the step across the rows; `column` then names the row
    };
    const Case cases[] = {
        {"beside the step", {}, 7, false},
        {"a texel further off", {}, 6, false},
        {"decay 1, half the fall-off", {3.0f, 1.0f, 2.0f}, 7, false},
        {"the radius held to a tenth of the depth", {3.0f, 2.0f, 1.0f, 0.15f}, 7, false},
        {"thirteen directions", {3.0f, 2.0f, 1.0f, 0.0f, 0.0f, 13}, 7, false},
        {"the block as thin as its back face", {}, 7, true},
        {"on the block itself", {}, 9, false},
        {"beside a step across the rows", {}, 7, false, true},
        {"beside a step across the rows, by its back faces", {}, 7, true, true},
        {"beside a step across the rows, the viewport ending above the step",
         {3.0f, 2.0f, 1.0f, 0.0f, 0.0f, 8, {1.0f, 2.0f, 15.0f, 7.75f}},
         7,
         false,
         true},
    };
    f64 withoutBack = -1.0, withBack = -1.0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OccRun run = occlusionRun(c.settings);
        const bool rows = c.rows;
        run.maps.samplers = {
            [rows](s32 i, s32 j) { return occValue(occStepDepth(rows ? j : i)); },
            [rows](s32 i, s32 j) { return occValue((rows ? j : i) >= kOccBlockColumn ? kBack : -FLT_MAX); },
            [](s32, s32) {
                return std::array<f32, 4>{0.5f, 0.5f, 1.0f, 1.0f};
            },
        };
        constexpr s32 kRow = 8;
        const s32 x = c.rows ? kRow : c.column, y = c.rows ? c.column : kRow;
        f64 edge = 0.0;
        const f64 want = occExpectedStep(c.settings, x, y, c.backFaces, kBack, c.rows, edge);
        // Float and double land every sample in the same texel when none lies near an edge.
        ASSERT_GT(edge, 1e-3);
        const char* routine = c.backFaces ? "occlusionbackface" : "occlusionterm";
        const std::array<f32, 4> got = run.at(routine, occTexelCentre(x), occTexelCentre(y));
        // Each term's float rounding is a few parts in 10^7 of 1.
        EXPECT_NEAR(got[0], want, 1e-5);
        EXPECT_EQ(got[0], got[3]);
        if (c.column == 7 && !c.rows && c.settings.radius == 3.0f && c.settings.decay == 2.0f &&
            c.settings.cap == 0.0f && c.settings.directions == 8)
            (c.backFaces ? withBack : withoutBack) = want;
        // The block's own face, open in front.
        if (c.column == 9) {
            EXPECT_EQ(got[0], 0.0f);
        }
        if (c.rows && c.settings.rect[3] == kOccSide - 1.0f) {
            EXPECT_GT(want, 0.0) << "the step across the rows occludes too";
        }
        if (c.settings.rect[3] < 8.0f) {
            EXPECT_EQ(want, 0.0) << "the taps held above the step see only the wall";
        }
    }
    // The fixture shows what it tests: the step occludes, and the back faces take part of it away.
    EXPECT_GT(withoutBack, 0.05);
    EXPECT_GT(withBack, 0.0);
    EXPECT_LT(withBack, withoutBack - 0.01);
}

TEST(OcclusionPassRoutines, APixelWithoutASurfaceOrWithoutTheBlockIsOpen) {
    OccRun run = occlusionRun({});
    run.maps.samplers = {[](s32, s32) { return occValue(-FLT_MAX); },
                         [](s32, s32) { return occValue(-FLT_MAX); },
                         [](s32, s32) {
                             return std::array<f32, 4>{0.5f, 0.5f, 1.0f, 1.0f};
                         }};
    EXPECT_EQ(run.at("occlusionterm", 0.5f, 0.5f)[0], 0.0f);
    // The step, but a draw that set no occlusion block.
    OccRun bare = occlusionRun({});
    bare.desc.constants.erase(bare.desc.constants.begin() + 1);
    bare.maps.samplers = {[](s32 i, s32) { return occValue(occStepDepth(i)); },
                          [](s32, s32) { return occValue(-FLT_MAX); },
                          [](s32, s32) {
                              return std::array<f32, 4>{0.5f, 0.5f, 1.0f, 1.0f};
                          }};
    EXPECT_EQ(bare.at("occlusionterm", occTexelCentre(7), occTexelCentre(8))[0], 0.0f);
}

TEST(OcclusionPassRoutines, TheNormalsOfTiltedPlanesFaceTheEye) {
    struct Case {
        const char* what;
        std::array<f64, 3> n; // the plane's normal, through (0, 0, -10)
        bool farRight;        // columns from 9 on far behind: the pixel at 8 keeps its plane
    };
    const Case cases[] = {
        {"facing", {0.0, 0.0, 1.0}, false},
        {"turned about y", {0.5, 0.0, 0.8660254}, false},
        {"turned about x, away from the eye", {0.0, -0.6, -0.8}, false},
        {"turned both ways, beside a step", {0.3, 0.4, 0.8660254}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const f64 length = std::sqrt(c.n[0] * c.n[0] + c.n[1] * c.n[1] + c.n[2] * c.n[2]);
        const std::array<f64, 3> n = {c.n[0] / length, c.n[1] / length, c.n[2] / length};
        const auto depth = [n, far = c.farRight](s32 i, s32 j) {
            if (far && i >= 9)
                return occValue(-40.0f);
            // The plane's depth along the texel centre's ray: z (a, b, 1) . n = -10 n_z.
            const f64 a = (occTexelCentre(i) - kOccProject[2]) / kOccProject[0];
            const f64 b = (occTexelCentre(j) - kOccProject[3]) / kOccProject[1];
            return occValue(static_cast<f32>(-10.0 * n[2] / (n[0] * a + n[1] * b + n[2])));
        };
        OccRun run = occlusionRun({});
        run.maps.samplers = {depth};
        const std::array<f32, 4> got = run.at("occlusionnormals", occTexelCentre(8), occTexelCentre(7));
        // Toward the eye: the eye (the origin) lies on the normal's side of the plane.
        const f64 sign = n[2] * -10.0 < 0.0 ? 1.0 : -1.0;
        for (u32 k = 0; k < 3; ++k)
            EXPECT_NEAR(got[k], sign * n[k] * 0.5 + 0.5, 1e-4) << k;
        EXPECT_EQ(got[3], 1.0f);
    }
    OccRun none = occlusionRun({});
    none.maps.samplers = {[](s32, s32) { return occValue(-FLT_MAX); }};
    const std::array<f32, 4> open = none.at("occlusionnormals", 0.5f, 0.5f);
    EXPECT_EQ(open, (std::array<f32, 4>{0.5f, 0.5f, 1.0f, 1.0f}));
}

// The right-handed perspective of near n and far f, inverted for row vectors: (x, y, d, 1) IP.
constexpr f32 kOccNear = 1.0f, kOccFar = 100.0f;
constexpr f32 kOccP22 = kOccFar / (kOccNear - kOccFar), kOccP32 = kOccNear * kOccFar / (kOccNear - kOccFar);

TEST(OcclusionPassRoutines, TheDepthIsLinearisedAndHalvedToTheNearestSurface) {
    OccRun run;
    run.desc.stage = kPixelStage;
    run.desc.constants = {
        {"gInverseProjection", ShaderRegisterSet::Float4, 0, 4, ShaderDataType::Float},
        {"__FilterDepthTexture__invsize", ShaderRegisterSet::Float4, 4, 1, ShaderDataType::Float},
        {"s__source", ShaderRegisterSet::Sampler, 0, 1, ShaderDataType::Sampler2D},
        {"s__depth", ShaderRegisterSet::Sampler, 1, 1, ShaderDataType::Sampler2D}};
    run.desc.outputs = {{kUsageColor, 0}};
    run.desc.variantWords = {0, 0, 0, 0};
    run.floats = {{1.0f, 0.0f, 0.0f, 0.0f},
                  {0.0f, 1.0f, 0.0f, 0.0f},
                  {0.0f, 0.0f, 0.0f, 1.0f / kOccP32},
                  {0.0f, 0.0f, -1.0f, kOccP22 / kOccP32},
                  {1.0f / kOccSide, 1.0f / kOccSide, 0.0f, 0.0f}};
    // The device depth of view depth z.
    const auto deviceDepth = [](f64 z) { return (z * kOccP22 + kOccP32) / -z; };
    for (const f64 z : {-1.5, -7.0, -60.0}) {
        SCOPED_TRACE(z);
        run.maps.samplers = {[](s32, s32) { return occValue(0.0f); },
                             [&](s32, s32) { return occValue(static_cast<f32>(deviceDepth(z))); }};
        EXPECT_NEAR(run.at("occlusionlinearize", 0.5f, 0.5f)[0], z, std::fabs(z) * 1e-4);
    }
    run.maps.samplers = {[](s32, s32) { return occValue(0.0f); }, [](s32, s32) { return occValue(1.0f); }};
    EXPECT_EQ(run.at("occlusionlinearize", 0.5f, 0.5f)[0], -FLT_MAX) << "nothing drawn: no surface";

    // A linear map: each 2 x 2 block keeps its largest (nearest) value; one block holds no surface but
    // one texel, another none.
    const auto linear = [](s32 i, s32 j) {
        if (i >= 4 && i < 6 && j < 2)
            return occValue(i == 5 && j == 1 ? -30.0f : -FLT_MAX);
        if (i >= 6 && i < 8 && j < 2)
            return occValue(-FLT_MAX);
        return occValue(-10.0f - static_cast<f32>(i % 4) - 3.0f * static_cast<f32>(j % 3));
    };
    run.maps.samplers = {[](s32, s32) { return occValue(0.0f); }, linear};
    struct Block {
        s32 i, j;
        f32 want;
    };
    for (const Block& b :
         {Block{0, 0, -10.0f}, Block{2, 2, -12.0f}, Block{4, 0, -30.0f}, Block{6, 0, -FLT_MAX}}) {
        SCOPED_TRACE(::testing::Message() << b.i << " " << b.j);
        // The source coordinate a target pixel is handed: within its block, wherever the quad's moves
        // put it.
        for (const f32 within : {0.6f, 1.0f, 1.5f}) {
            const f32 s = (static_cast<f32>(b.i) + within) / kOccSide,
                      t = (static_cast<f32>(b.j) + within) / kOccSide;
            EXPECT_EQ(run.at("occlusiondepthreduce", 0.0f, 0.0f, s, t)[0], b.want) << within;
        }
    }
    // The depth form linearises the depth texels first.
    run.desc.variantWords = {0, 0, 0, 1};
    run.maps.samplers = {
        [](s32, s32) { return occValue(0.0f); },
        [&](s32 i, s32) { return occValue(static_cast<f32>(deviceDepth(i < 1 ? -5.0 : -20.0))); }};
    EXPECT_NEAR(run.at("occlusiondepthreduce", 0.0f, 0.0f, 1.0f / kOccSide, 1.0f / kOccSide)[0], -5.0f,
                1e-3f);
}

TEST(OcclusionPassRoutines, TheCompositeTakesTheTwoTermsAsIndependentShares) {
    OccRun run;
    run.desc.stage = kPixelStage;
    run.desc.constants = {{"gOcclusionComposite", ShaderRegisterSet::Float4, 0, 1, ShaderDataType::Float},
                          {"s__source", ShaderRegisterSet::Sampler, 0, 1, ShaderDataType::Sampler2D},
                          {"s__local", ShaderRegisterSet::Sampler, 1, 1, ShaderDataType::Sampler2D},
                          {"s__global", ShaderRegisterSet::Sampler, 2, 1, ShaderDataType::Sampler2D},
                          {"s__depth", ShaderRegisterSet::Sampler, 3, 1, ShaderDataType::Sampler2D}};
    run.desc.outputs = {{kUsageColor, 0}};
    run.desc.variantWords = {0, 0, 0, 0, 0};
    struct Case {
        f32 local, global, intensity, depth, want;
    };
    const Case cases[] = {
        {0.4f, 0.25f, 1.0f, 0.5f, 0.55f}, {0.4f, 0.25f, 1.5f, 0.5f, 0.825f}, {0.0f, 0.3f, 1.0f, 0.5f, 0.3f},
        {0.8f, 0.9f, 3.0f, 0.5f, 1.0f},   {0.4f, 0.25f, 1.0f, 1.0f, 0.0f}, // the sky keeps its light
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.local << " " << c.global << " x " << c.intensity);
        run.floats = {{c.intensity, 1.0f, 0.0f, 0.0f}};
        run.maps.samplers = {
            [](s32, s32) { return occValue(0.0f); }, [&](s32, s32) { return occValue(c.local); },
            [&](s32, s32) { return occValue(c.global); }, [&](s32, s32) { return occValue(c.depth); }};
        const std::array<f32, 4> got = run.at("occlusioncomposite", 0.5f, 0.5f);
        for (const f32 v : got)
            EXPECT_NEAR(v, c.want, 1e-6f);
    }
    // The maps are read where the pixel lies: the local term only over the upper rows.
    run.floats = {{1.0f, 1.0f, 0.0f, 0.0f}};
    run.maps.samplers = {[](s32, s32) { return occValue(0.0f); },
                         [](s32, s32 j) { return occValue(j < 8 ? 0.4f : 0.0f); },
                         [](s32, s32) { return occValue(0.25f); }, [](s32, s32) { return occValue(0.5f); }};
    EXPECT_NEAR(run.at("occlusioncomposite", 0.25f, 0.75f)[0], 0.25f, 1e-6f);
    EXPECT_NEAR(run.at("occlusioncomposite", 0.75f, 0.25f)[0], 0.55f, 1e-6f);
    // A tail bound beside the intensity is read as its one float: the rest of its register leaves
    // the intensity as it is.
    run.desc.constants.push_back({"gOcclusionTail", ShaderRegisterSet::Float4, 1, 1, ShaderDataType::Float});
    run.floats = {{1.5f, 1.0f, 0.0f, 0.0f}, {0.01f, 7.0f, 7.0f, 7.0f}};
    run.maps.samplers = {[](s32, s32) { return occValue(0.0f); }, [](s32, s32) { return occValue(0.4f); },
                         [](s32, s32) { return occValue(0.25f); }, [](s32, s32) { return occValue(0.5f); }};
    EXPECT_NEAR(run.at("occlusioncomposite", 0.5f, 0.5f)[0], 0.825f, 1e-6f);
}

// The weighted blur over a row of 16 texels (`row`, in every channel, or `texels` when given) and
// the weight table that `like` gives by code (texel i: like(i / 255)): five taps of weights 1-5 / 15.
constexpr f32 kWeightedTaps[5] = {1.0f / 15, 2.0f / 15, 3.0f / 15, 4.0f / 15, 5.0f / 15};
OccRun weightedBlurOver(const std::function<f32(s32)>& row, const std::function<f64(f64)>& like,
                        OccTexel texels = nullptr) {
    OccRun blur;
    blur.desc = occlusionBlob(5);
    blur.desc.routineId = utilityRoutineId("occlusionweightedblur");
    blur.desc.constants.push_back(
        {"s__weights", ShaderRegisterSet::Sampler, 1, 1, ShaderDataType::Sampler2D});
    blur.desc.variantWords = {0, 0, 0, 0, 5};
    blur.floats.assign(23, {0.0f, 0.0f, 0.0f, 0.0f});
    for (u32 k = 0; k < 5; ++k) {
        blur.floats[1 + k][0] = (static_cast<f32>(k) - 2.0f) / kOccSide;
        blur.floats[12 + k][0] = kWeightedTaps[k];
    }
    if (!texels)
        texels = [row](s32 i, s32) { return occValue(row(i)); };
    blur.maps.samplers = {texels, [like](s32 i, s32) { return occValue(static_cast<f32>(like(i / 255.0))); }};
    blur.maps.firstTable = 1;
    return blur;
}

TEST(OcclusionBlurRoutine, TheIntensityWeightedFormKeepsAnEdgeByTheWeightTable) {
    // The table as its pass writes it, sigma 20 codes: texel k holds exp(-k^2 / (2 x 20^2)).
    constexpr f64 kSigma = 20.0;
    OccRun table;
    table.desc.stage = kPixelStage;
    table.desc.constants = {
        {"gOcclusionWeightSigma", ShaderRegisterSet::Float4, 0, 1, ShaderDataType::Float}};
    table.desc.outputs = {{kUsageColor, 0}};
    table.desc.variantWords = {0};
    table.floats = {{static_cast<f32>(kSigma), 0.0f, 0.0f, 0.0f}};
    for (const u32 k : {0u, 7u, 20u, 60u, 255u}) {
        const f64 want = std::exp(-static_cast<f64>(k * k) / (2.0 * kSigma * kSigma));
        EXPECT_NEAR(table.at("occlusionweights", (k + 0.5f) / 256.0f, 0.5f)[0], want, 1e-6) << k;
    }
    table.floats = {{0.0f, 0.0f, 0.0f, 0.0f}};
    EXPECT_EQ(table.at("occlusionweights", 0.3f, 0.5f)[0], 1.0f) << "no sigma: every texel weighs 1";

    // 0.2 left of column 8, 0.9 from it on.
    const auto row = [](s32 i) { return i < 8 ? 0.2f : 0.9f; };
    const auto like = [&](f64 difference) {
        const f64 code = std::min(std::round(std::fabs(difference) * 255.0), 255.0);
        return std::exp(-code * code / (2.0 * kSigma * kSigma));
    };
    OccRun blur = weightedBlurOver(row, like);
    const f32* weights = kWeightedTaps;
    for (const s32 x : {3, 7, 8}) {
        SCOPED_TRACE(x);
        f64 sum = 0.0, kept = 0.0;
        for (s32 k = 0; k < 5; ++k) {
            const f64 v = row(std::clamp(x + k - 2, 0, 15));
            const f64 w = weights[k] * like(v - row(x));
            sum += w * v;
            kept += w;
        }
        const f32 got = blur.at("occlusionweightedblur", occTexelCentre(x), 0.5f)[0];
        EXPECT_NEAR(got, sum / kept, 1e-5);
        // Beside the edge the far side hardly counts: the pixel stays within a code of its side.
        EXPECT_NEAR(got, row(x), 1.0 / 255.0);
    }
    // A gentle slope across the columns and down the rows, every difference within a few codes: the
    // taps weigh about as the Gaussian gives them, across held inside the rectangle's columns 2-12.
    const auto slope = [](s32 i, s32 j) {
        return 0.5f + 0.004f * static_cast<f32>(i) + 0.003f * static_cast<f32>(j);
    };
    blur.maps.samplers[0] = [&](s32 i, s32 j) { return occValue(slope(i, j)); };
    blur.floats[0] = {2.5f / kOccSide, 0.0f, 12.5f / kOccSide, 1.0f};
    constexpr s32 kSlopeRow = 8;
    for (const u32 axis : {0u, 1u}) {
        blur.desc.variantWords = {0, 0, 0, axis, 5};
        for (const s32 x : {3, 12}) {
            SCOPED_TRACE(::testing::Message() << "axis " << axis << " at " << x);
            f64 sum = 0.0, kept = 0.0;
            for (s32 k = 0; k < 5; ++k) {
                const f64 v =
                    axis == 0 ? slope(std::clamp(x + k - 2, 2, 12), kSlopeRow) : slope(x, kSlopeRow + k - 2);
                const f64 w = weights[k] * like(v - slope(x, kSlopeRow));
                sum += w * v;
                kept += w;
            }
            EXPECT_NEAR(blur.at("occlusionweightedblur", occTexelCentre(x), occTexelCentre(kSlopeRow))[0],
                        sum / kept, 1e-5);
        }
    }
}

TEST(OcclusionBlurRoutine, ADifferenceOfHalfACodeRoundsUpAndOnePastTheTableTakesItsLastTexel) {
    // Differences in codes, |tap - centre| x 255, of exact halves and past 255 (a float map's
    // values): 127.5 takes texel 128; 255.5 (the float nearest 255.5 / 255 from 0), 382.5 and 765
    // the last. The table's weights all differ; the channels too, each its own sum by red's weights.
    const f32 values[16] = {0.0f, 0.5f, 0.0f, 1.5f,  0.0f, 3.0f, 0.0f, 255.5f / 255.0f,
                            0.5f, 0.0f, 2.0f, 0.25f, 1.0f, 0.0f, 0.5f, 0.0f};
    const auto row = [&](s32 i) { return values[std::clamp(i, 0, 15)]; };
    const auto texel = [&](s32 i) {
        const f32 v = row(i);
        return std::array<f32, 4>{v, 0.5f * v + 0.25f, 1.0f - v, 0.125f + 2.0f * v};
    };
    const auto like = [](f64 code) { return 1.0 / (1.0 + code * 255.0); };
    OccRun blur = weightedBlurOver(row, like, [&](s32 i, s32) { return texel(i); });
    for (s32 x = 0; x < 16; ++x) {
        SCOPED_TRACE(x);
        f64 sum[4] = {}, kept = 0.0;
        for (s32 k = 0; k < 5; ++k) {
            const std::array<f32, 4> t = texel(x + k - 2);
            // Half a code up (std::round), the last texel past the table's end.
            const f64 code = std::min(std::floor(std::fabs(f64{t[0]} - row(x)) * 255.0 + 0.5), 255.0);
            const f64 w = kWeightedTaps[k] * static_cast<f32>(like(code / 255.0));
            for (u32 c = 0; c < 4; ++c)
                sum[c] += w * t[c];
            kept += w;
        }
        const std::array<f32, 4> got = blur.at("occlusionweightedblur", occTexelCentre(x), 0.5f);
        for (u32 c = 0; c < 4; ++c)
            EXPECT_NEAR(got[c], sum[c] / kept, 1e-6) << "channel " << c;
    }
}

// ---- The run forms.
//
// Every routine of the filter drawn through a fast device, which runs each row of pixels through
// its run form, and through the plain rasteriser, which runs its per-pixel entry: the same bytes
// over seeded maps, into every target kind the filter draws into.

// The registers every draw below binds: the rectangle, the inverse projection, the tail, the
// composite's intensities, the depth map's texel size, the occlusion block (8 directions, its
// projection and terms), the blur's offsets and weights, the weight table's sigma. `directions`
// other than 8 takes that many (the table holds 12).
std::vector<std::array<f32, 4>> occlusionRegisters(u32 directions = 8) {
    std::vector<std::array<f32, 4>> r(72, {0.0f, 0.0f, 0.0f, 0.0f});
    r[0] = {0.05f, 0.05f, 0.95f, 0.95f};
    // z = (d m22 + m32) / (d m23 + m33): -1 to -10 over the depths 0-1.
    r[3] = {0.0f, 0.0f, 0.0f, -9.9f};
    r[4] = {0.0f, 0.0f, -1.0f, 10.0f};
    r[5] = {0.01f, 0.0f, 0.0f, 0.0f};
    r[6] = {0.8f, 1.25f, 0.0f, 0.0f};
    r[7] = {1.0f / 16.0f, 1.0f / 16.0f, 16.0f, 16.0f};
    std::mt19937 random(7);
    std::uniform_real_distribution<f32> unit(-1.0f, 1.0f);
    for (u32 i = 0; i < 12; ++i)
        r[8 + i] = {unit(random), std::fabs(unit(random)), unit(random), 0.0f};
    r[8 + 34] = {1.2f, 1.6f, 0.5f, 0.45f};
    r[8 + 39] = {0.8f, 1.5f, 2.0f, 1.0f / static_cast<f32>(directions)};
    r[8 + 40] = {0.05f, 0.0f, 0.0f, 0.0f};
    for (u32 k = 0; k < 11; ++k) {
        r[49 + k] = {(static_cast<f32>(k) - 5.0f) * 0.03f, 0.0f, 0.0f, 0.0f};
        r[60 + k] = {0.04f + 0.01f * static_cast<f32>(k % 6), 0.0f, 0.0f, 0.0f};
    }
    r[71] = {12.0f, 0.0f, 0.0f, 0.0f};
    return r;
}

TEST(OcclusionRunForms, EveryRoutineDrawsAsThePlainPathBitForBit) {
    using testing::plainFastFloats;
    using testing::PlainFastMap;
    const std::vector<ShaderConstant> constants = {plainFastFloats("gFilterSourceRect", 0),
                                                   plainFastFloats("gInverseProjection", 1, 4),
                                                   plainFastFloats("gOcclusionTail", 5),
                                                   plainFastFloats("gOcclusionComposite", 6),
                                                   plainFastFloats("__FilterDepthTexture__invsize", 7),
                                                   plainFastFloats("gOcclusion", 8, 41),
                                                   plainFastFloats("gFilterOffsets", 49, 11),
                                                   plainFastFloats("gFilterWeights", 60, 11),
                                                   plainFastFloats("gOcclusionWeightSigma", 71)};
    const PlainFastMap picture{Format::A8R8G8B8, 16, 16, 2}, pointPicture{Format::A8R8G8B8, 16, 16, 1};
    const PlainFastMap depth{Format::R32F, 16, 16, 1, "FilterDepthTexture"}, back{Format::R32F, 16, 16, 1};
    const PlainFastMap table{Format::A8R8G8B8, 256, 1, 2}, halves{Format::A16B16G16R16F, 8, 8, 2};
    // Maps of unequal sides, and under border addressing: a run reads float maps, the weight
    // table and bilinear channels from their texels.
    const PlainFastMap pointTable{Format::A8R8G8B8, 256, 1, 1}, narrowTable{Format::A8R8G8B8, 64, 1, 1};
    const PlainFastMap pointHalves{Format::A16B16G16R16F, 20, 12, 1};
    const PlainFastMap borderPicture{Format::A8R8G8B8, 12, 20, 1, nullptr, true, false, 0, 4};
    const PlainFastMap borderLinear{Format::A8R8G8B8, 10, 6, 2, nullptr, true, false, 0, 4};
    const PlainFastMap borderHalves{Format::A16B16G16R16F, 7, 9, 2, nullptr, true, false, 0, 4};
    const PlainFastMap wideDepth{Format::R32F, 24, 12, 1, "FilterDepthTexture"};
    const PlainFastMap borderDepth{Format::R32F, 20, 14, 1, "FilterDepthTexture", true, false, 0, 4};
    const PlainFastMap borderBack{Format::R32F, 14, 20, 1, nullptr, true, false, 0, 4};
    const PlainFastMap wideSource{Format::A8R8G8B8, 512, 8, 1};
    // Bilinear maps whose texel centres the target's pixels meet on both axes, and on one.
    const PlainFastMap targetSized{Format::A8R8G8B8, 40, 24, 2}, halfWide{Format::A8R8G8B8, 20, 24, 2};
    // A point map of the target's size: a row's pixels take neighbouring texels, their taps too
    // but where the rectangle holds them.
    const PlainFastMap pointTargetSized{Format::A8R8G8B8, 40, 24, 1};
    // The same without alpha: a channel of no byte reads as 1.
    const PlainFastMap pointTargetSizedOpaque{Format::X8R8G8B8, 40, 24, 1};
    struct Case {
        const char* routine;
        std::vector<u32> options;
        std::vector<PlainFastMap> maps;
        std::vector<Format> targets;
        f32 skew = 0.0f;               // v along a row (PlainFastDraw)
        std::vector<u32> decodes = {}; // the samplers' decode words from sampler 0 (the rest 0)
        u32 directions = 8;
        f32 second = 0.0f; // the quad's second coordinate, (u, v) times it (PlainFastDraw)
        std::array<f32, 4> rect = {0.05f, 0.05f, 0.95f, 0.95f}; // gFilterSourceRect
        u32 width = 40;    // the target's: a row of fewer pixels is a short run
        f32 reach = 0.05f; // the largest radius over |z| (0: the block's radius alone)
        std::array<f32, 4> texel = {1.0f / 16.0f, 1.0f / 16.0f, 16.0f, 16.0f}; // the depth map's
        bool block = true; // false: the draw sets no occlusion block
        // The depths 0-1 linearised from -10 up to -0.1: a far-plane texel taken as a surface would
        // be its block's nearest.
        bool nearerFar = false;
        f32 tapShift = 0.0f; // added to every blur tap's offset
    };
    const std::vector<Format> colourTargets = {Format::A8R8G8B8, Format::A16B16G16R16F};
    const Case cases[] = {
        {"occlusionblur", {0, 5}, {picture}, colourTargets},
        {"occlusionblur", {1, 11}, {picture}, colourTargets},
        {"occlusionweightedblur", {0, 5}, {pointPicture, table}, colourTargets},
        {"occlusionweightedblur", {1, 11}, {picture, table}, {Format::A8R8G8B8}},
        {"occlusionweights", {}, {}, {Format::A8R8G8B8}},
        {"occlusionlinearize", {}, {pointPicture, depth}, {Format::R32F}},
        {"occlusiondepthreduce", {0}, {pointPicture, back}, {Format::R32F}},
        {"occlusiondepthreduce", {1}, {pointPicture, depth}, {Format::R32F}},
        {"occlusionnormals", {}, {depth}, colourTargets},
        {"occlusionterm", {}, {depth, back, pointPicture}, colourTargets},
        {"occlusionbackface", {}, {depth, back, pointPicture}, {Format::A8R8G8B8}},
        {"occlusioncomposite", {}, {pointPicture, picture, picture, depth}, colourTargets},
        {"occlusionbounce", {}, {depth, back, pointPicture, picture, pointPicture}, colourTargets},
        {"occlusionbouncecomposite", {}, {pointPicture, halves, halves}, colourTargets},
        // Differences of more than a code's range (halves of 0-2), a table of 64 texels, the
        // border below the source (v past its bottom: the taps are held inside the rectangle).
        {"occlusionweightedblur", {0, 5}, {pointHalves, pointTable}, colourTargets},
        {"occlusionweightedblur", {1, 3}, {borderPicture, narrowTable}, {Format::A8R8G8B8}, 0.35f},
        {"occlusionweightedblur", {0, 11}, {borderPicture, borderLinear}, {Format::A8R8G8B8}, 0.35f},
        {"occlusiondepthreduce", {0}, {pointPicture, borderBack}, {Format::R32F}},
        // The reduction's source coordinate across the maps (the quad's second coordinate), and
        // changing along the rows: a run's pixels do not share their blocks' rows.
        {"occlusiondepthreduce", {0}, {pointPicture, borderBack}, {Format::R32F}, 0.0f, {}, 8, 1.0f},
        {"occlusiondepthreduce", {0}, {pointPicture, borderBack}, {Format::R32F}, 0.3f, {}, 8, 1.0f},
        {"occlusiondepthreduce", {0}, {pointPicture, wideDepth}, {Format::R32F}, -0.2f, {}, 8, 0.7f},
        {"occlusiondepthreduce", {1}, {pointPicture, depth}, {Format::R32F}, 0.3f, {}, 8, 1.0f},
        {"occlusionnormals", {}, {borderDepth}, {Format::A8R8G8B8}},
        {"occlusionnormals", {}, {wideDepth}, {Format::A8R8G8B8}},
        {"occlusionterm", {}, {wideDepth, back, pointPicture}, {Format::A8R8G8B8}},
        // Depths in a map that is not a float one go through its sampler.
        {"occlusionnormals", {}, {pointPicture}, {Format::A8R8G8B8}},
        {"occlusionbackface", {}, {borderDepth, borderBack, borderPicture}, {Format::A8R8G8B8}},
        {"occlusionbounce", {}, {wideDepth, back, pointPicture, borderLinear, pointPicture}, colourTargets},
        {"occlusionbounce",
         {},
         {borderDepth, back, borderPicture, pointPicture, borderPicture},
         colourTargets},
        // Half-float and bilinear normals; the pixel's own normal from the border beside a depth
        // that is clamped (v past the map's bottom).
        {"occlusionbounce", {}, {depth, back, pointHalves, picture, picture}, {Format::A8R8G8B8}},
        {"occlusionbounce",
         {},
         {depth, back, borderPicture, picture, borderPicture},
         {Format::A8R8G8B8},
         0.4f},
        // v changing along the rows: the runs' pixels do not share their v.
        {"occlusionweightedblur", {0, 5}, {pointPicture, pointTable}, {Format::A8R8G8B8}, 0.3f},
        {"occlusionweightedblur", {1, 5}, {pointPicture, pointTable}, {Format::A8R8G8B8}, -0.2f},
        // Read as sRGB: by the decoded table, the border decoded.
        {"occlusionweightedblur", {0, 5}, {borderPicture, pointTable}, {Format::A8R8G8B8}, 0.35f, {0x80}},
        {"occlusionweightedblur", {1, 5}, {pointHalves, pointTable}, {Format::A8R8G8B8}, 0.0f, {0x80}},
        // A 24-bit depth kept in an 8-bit texel (decode mode 10), read from its codes' bytes.
        {"occlusionlinearize", {}, {pointPicture, pointPicture}, {Format::R32F}, 0.0f, {0, 10}},
        {"occlusiondepthreduce", {1}, {pointPicture, borderPicture}, {Format::R32F}, 0.3f, {0, 10}},
        {"occlusioncomposite",
         {},
         {pointPicture, picture, picture, borderPicture},
         colourTargets,
         0.3f,
         {0, 0, 0, 10}},
        {"occlusioncomposite", {}, {pointPicture, borderLinear, borderHalves, borderDepth}, colourTargets},
        {"occlusionbouncecomposite", {}, {pointPicture, borderLinear, borderHalves}, colourTargets},
        // Short runs across the map, and taps let past its edges into the border.
        {"occlusionweightedblur",
         {0, 11},
         {pointPicture, pointTable},
         {Format::A8R8G8B8},
         0.0f,
         {},
         8,
         0.0f,
         {0.05f, 0.05f, 0.95f, 0.95f},
         1},
        {"occlusionweightedblur",
         {0, 5},
         {pointHalves, pointTable},
         colourTargets,
         0.0f,
         {},
         8,
         0.0f,
         {0.05f, 0.05f, 0.95f, 0.95f},
         3},
        {"occlusionweightedblur",
         {0, 11},
         {borderPicture, pointTable},
         {Format::A8R8G8B8},
         0.0f,
         {},
         8,
         0.0f,
         {-0.5f, -0.5f, 1.5f, 1.5f},
         7},
        // Pixels on neighbouring texels, in runs of eight and with shorter tails, the taps held
        // by the rectangle at both ends; and with v along the rows.
        {"occlusionweightedblur", {0, 5}, {pointTargetSized, pointTable}, colourTargets},
        {"occlusionweightedblur", {1, 11}, {pointTargetSized, pointTable}, colourTargets},
        {"occlusionweightedblur",
         {0, 11},
         {pointTargetSized, pointTable},
         {Format::A8R8G8B8},
         0.0f,
         {},
         8,
         0.0f,
         {0.05f, 0.05f, 0.95f, 0.95f},
         13},
        {"occlusionweightedblur",
         {1, 5},
         {pointTargetSized, pointTable},
         {Format::A8R8G8B8},
         0.0f,
         {},
         8,
         0.0f,
         {0.3f, 0.05f, 0.6f, 0.95f},
         21},
        {"occlusionweightedblur", {0, 3}, {pointTargetSized, pointTable}, {Format::A8R8G8B8}, 0.3f},
        {"occlusionweightedblur", {0, 5}, {pointTargetSizedOpaque, pointTable}, colourTargets},
        {"occlusionweightedblur", {1, 11}, {pointTargetSizedOpaque, pointTable}, colourTargets},
        // A source far wider than the target: a run's taps reach past the texels it keeps.
        {"occlusionweightedblur", {0, 11}, {wideSource, pointTable}, {Format::A8R8G8B8}},
        {"occlusionweightedblur", {0, 5}, {wideSource, pointTable}, {Format::A8R8G8B8}, 0.3f},
        {"occlusioncomposite", {}, {pointPicture, targetSized, halfWide}, colourTargets},
        {"occlusionbouncecomposite", {}, {pointPicture, halfWide, targetSized}, colourTargets},
        // v changing along the rows: a run's bilinear corner rows are not shared.
        {"occlusionbouncecomposite", {}, {pointPicture, picture, borderLinear}, colourTargets, 0.3f},
        {"occlusioncomposite", {}, {pointPicture, borderLinear, picture}, colourTargets, -0.45f},
        // Counts of directions other than eight.
        {"occlusionterm", {}, {wideDepth, back, pointPicture}, {Format::A8R8G8B8}, 0.0f, {}, 5},
        {"occlusionbackface", {}, {depth, back, pointPicture}, {Format::A8R8G8B8}, 0.0f, {}, 11},
        {"occlusionbounce",
         {},
         {depth, back, pointPicture, picture, pointPicture},
         {Format::A8R8G8B8},
         0.0f,
         {},
         3},
        {"occlusionbounce",
         {},
         {depth, back, pointPicture, picture, pointPicture},
         {Format::A8R8G8B8},
         0.0f,
         {},
         5},
        {"occlusionbounce",
         {},
         {wideDepth, back, pointPicture, borderLinear, pointPicture},
         {Format::A8R8G8B8},
         0.0f,
         {},
         10},
    };
    std::vector<Case> all(std::begin(cases), std::end(cases));
    // A rectangle past the map's edges: sample points held on them read the texels the address
    // modes give (the border, or the last texel).
    const std::array<f32, 4> pastEdges = {-0.3f, -0.2f, 1.25f, 1.4f};
    for (const Case& c : std::initializer_list<Case>{
             {"occlusionterm", {}, {wideDepth, back, pointPicture}, {Format::A8R8G8B8}},
             {"occlusionbackface", {}, {borderDepth, borderBack, borderPicture}, {Format::A8R8G8B8}},
             {"occlusionbounce",
              {},
              {borderDepth, back, borderPicture, pointPicture, borderPicture},
              {Format::A8R8G8B8}},
             {"occlusionbounce",
              {},
              {wideDepth, back, pointPicture, borderLinear, pointPicture},
              {Format::A8R8G8B8},
              0.3f}}) {
        all.push_back(c);
        all.back().rect = pastEdges;
    }
    // No rectangle to speak of: sample points near the eye's plane project far past the maps, where
    // coordinates are held at +-65536 and a wide map's steps leave the 32-bit integers.
    const PlainFastMap wideNormals{Format::A8R8G8B8, 256, 8, 1};
    for (const Case& c : std::initializer_list<Case>{
             {"occlusionterm", {}, {borderDepth, back, wideNormals}, {Format::A8R8G8B8}},
             {"occlusionbackface", {}, {wideDepth, borderBack, wideNormals}, {Format::A8R8G8B8}},
             {"occlusionbounce",
              {},
              {borderDepth, back, wideNormals, pointPicture, wideNormals},
              {Format::A8R8G8B8}},
             {"occlusionbounce",
              {},
              {wideDepth, back, pointPicture, borderLinear, wideNormals},
              {Format::A8R8G8B8},
              0.3f}}) {
        all.push_back(c);
        all.back().rect = {-1.0e9f, -1.0e9f, 1.0e9f, 1.0e9f};
    }
    // Maps a texel across: both neighbours on that axis are the pixel's own texel, equally near, so
    // the first side's step is kept.
    for (const PlainFastMap& map : {PlainFastMap{Format::R32F, 1, 16, 1, "FilterDepthTexture"},
                                    PlainFastMap{Format::R32F, 16, 1, 1, "FilterDepthTexture"}})
        all.push_back({"occlusionnormals", {}, {map}, colourTargets, 0.3f});
    // Source coordinates before the map (blocks at negative indices) and far past it (past the
    // 32-bit integers): the address modes give the texels.
    for (const f32 second : {-0.8f, 1.0e9f})
        for (const PlainFastMap& map : {wideDepth, borderBack})
            all.push_back(
                {"occlusiondepthreduce", {0}, {pointPicture, map}, {Format::R32F}, 0.2f, {}, 8, second});
    // A depth map's texels wider than they are high: the neighbours' steps on each axis.
    for (const char* routine : {"occlusionnormals", "occlusiondepthreduce"}) {
        all.push_back({routine, {0}, {wideDepth}, {Format::A8R8G8B8}, 0.3f});
        all.back().texel = {1.0f / 24.0f, 1.0f / 12.0f, 24.0f, 12.0f};
    }
    all.back().maps = {pointPicture, wideDepth};
    all.back().targets = {Format::R32F};
    all.back().second = 1.0f;
    // Without the occlusion block no pixel has a surface to sample about.
    for (const char* routine : {"occlusionnormals", "occlusionterm", "occlusionbounce"}) {
        all.push_back({routine, {}, {depth, back, pointPicture, picture, pointPicture}, {Format::A8R8G8B8}});
        all.back().block = false;
    }
    // Runs of one to seven pixels: the forms taking four pixels at once end on part of a group.
    for (u32 width = 1; width <= 7; ++width)
        for (const PlainFastMap& map : {wideDepth, borderDepth}) {
            all.push_back({"occlusionnormals", {}, {map}, {Format::A8R8G8B8}, 0.3f});
            all.push_back({"occlusionterm", {}, {map, back, pointPicture}, {Format::A8R8G8B8}, 0.3f});
            all.push_back({"occlusionbounce",
                           {},
                           {map, back, pointPicture, picture, pointPicture},
                           {Format::A8R8G8B8}});
            all.push_back(
                {"occlusiondepthreduce", {0}, {pointPicture, map}, {Format::R32F}, 0.3f, {}, 8, 0.9f});
            for (Case* c : {&all.end()[-4], &all.end()[-3], &all.end()[-2], &all.back()})
                c->width = width;
        }
    // The composites over runs of one to seven pixels, a map of each kind left unbound, and a map
    // far wider than the target: a run's corners lie further apart than the columns it keeps. A
    // float target keeps every bit of the sums.
    const PlainFastMap wideLinear{Format::A8R8G8B8, 256, 16, 2};
    PlainFastMap noMap = picture;
    noMap.bound = false;
    const std::vector<Format> everyTarget = {Format::A8R8G8B8, Format::A16B16G16R16F, Format::A32B32G32R32F};
    for (u32 width = 1; width <= 7; ++width) {
        all.push_back(
            {"occlusioncomposite", {}, {pointPicture, halfWide, picture, depth}, everyTarget, 0.3f});
        all.push_back({"occlusionbouncecomposite", {}, {pointPicture, picture, halfWide}, everyTarget});
        for (Case* c : {&all.end()[-2], &all.back()})
            c->width = width;
    }
    for (const char* routine : {"occlusioncomposite", "occlusionbouncecomposite"}) {
        all.push_back({routine, {}, {pointPicture, noMap, halfWide, depth}, everyTarget});
        all.push_back({routine, {}, {pointPicture, borderLinear, noMap, depth}, everyTarget, 0.3f});
        all.push_back({routine, {}, {pointPicture, wideLinear, picture, borderDepth}, everyTarget});
        all.push_back({routine, {}, {pointPicture, picture, wideLinear, depth}, everyTarget, -0.2f});
        // Point-sampled maps go through their sampler.
        all.push_back({routine, {}, {pointPicture, pointPicture, borderPicture, depth}, everyTarget, 0.3f});
    }
    // A depth map and normals of the target's size: eight pixels of a row take eight texels one
    // after another, the last of a row its edge; a slanting row or a short run does not.
    const PlainFastMap targetDepth{Format::R32F, 40, 24, 1, "FilterDepthTexture"};
    for (const f32 skew : {0.0f, 0.3f})
        for (const u32 width : {40u, 13u}) {
            all.push_back({"occlusionnormals", {}, {targetDepth}, {Format::A8R8G8B8}, skew});
            all.push_back(
                {"occlusionterm", {}, {targetDepth, back, pointTargetSized}, {Format::A8R8G8B8}, skew});
            all.push_back({"occlusionbounce",
                           {},
                           {targetDepth, back, pointTargetSized, picture, pointTargetSized},
                           {Format::A8R8G8B8},
                           skew});
            for (Case* c : {&all.end()[-3], &all.end()[-2], &all.back()})
                c->width = width;
        }
    // Half-size normals of one texel word everywhere, and of one but for a few texels: eight pixels'
    // surfaces mostly share their normal, now and then one does not; in bytes and in halves.
    PlainFastMap oneNormal = pointTargetSized, fewNormals = pointTargetSized, fewHalves = pointHalves;
    oneNormal.allBytes = 200;
    fewNormals.loneTexels = 5;
    fewHalves.loneTexels = 4;
    for (const PlainFastMap& normals : {oneNormal, fewNormals, fewHalves})
        for (const u32 width : {40u, 13u}) {
            all.push_back({"occlusionbounce",
                           {},
                           {targetDepth, back, pointTargetSized, picture, normals},
                           {Format::A8R8G8B8, Format::A32B32G32R32F}});
            all.back().width = width;
        }
    // Depths of either sign in a map of halves: the pixels' frames and the sample points' depths
    // go through its sampler, a pixel at a time.
    PlainFastMap halfDepths{Format::A16B16G16R16F, 40, 24, 1};
    halfDepths.signedHalves = true;
    for (const char* routine : {"occlusionterm", "occlusionbackface", "occlusionbounce"})
        for (const u32 width : {40u, 5u}) {
            all.push_back({routine,
                           {},
                           {halfDepths, back, pointTargetSized, picture, pointTargetSized},
                           {Format::A8R8G8B8},
                           0.3f});
            all.back().width = width;
        }
    // One direction, and every direction the block holds.
    for (const u32 directions : {1u, 32u})
        for (const char* routine : {"occlusionterm", "occlusionbackface", "occlusionbounce"}) {
            all.push_back({routine,
                           {},
                           {borderDepth, borderBack, pointPicture, picture, pointPicture},
                           {Format::A8R8G8B8},
                           0.3f});
            all.back().directions = directions;
        }
    // Without a normals map every pixel's normal is towards the eye; without a largest radius over
    // |z| every pixel samples within the block's.
    PlainFastMap noNormals = pointPicture;
    noNormals.bound = false;
    all.push_back({"occlusionterm", {}, {wideDepth, back, noNormals}, {Format::A8R8G8B8}, 0.3f});
    all.push_back(
        {"occlusionbounce", {}, {depth, back, noNormals, picture, pointPicture}, {Format::A8R8G8B8}});
    // Without the half-size normals the surfaces a bounce finds face the eye too.
    all.push_back(
        {"occlusionbounce", {}, {depth, back, pointPicture, picture, noNormals}, {Format::A8R8G8B8}});
    all.push_back({"occlusionbounce",
                   {},
                   {wideDepth, back, noNormals, borderLinear, noNormals},
                   {Format::A8R8G8B8},
                   0.3f});
    for (const char* routine : {"occlusionterm", "occlusionbounce"}) {
        all.push_back(
            {routine, {}, {wideDepth, back, pointPicture, picture, pointPicture}, {Format::A8R8G8B8}});
        all.back().reach = 0.0f;
    }
    // A 24-bit depth at the far plane (every byte 255) now and then: the composite leaves those
    // pixels clear.
    PlainFastMap farDepths{Format::A8R8G8B8, 16, 16, 1, nullptr, true, false, 0, 3, 1};
    farDepths.farTexels = true;
    all.push_back({"occlusioncomposite",
                   {},
                   {pointPicture, picture, borderLinear, farDepths},
                   everyTarget,
                   0.3f,
                   {0, 0, 0, 10}});
    // Such depths under rows that share v: the composite's runs take eight pixels at once, and their
    // tails fewer, over maps read whole, gathered, or on their texel centres.
    for (const u32 width : {40u, 13u})
        for (const PlainFastMap& map : {picture, wideLinear, halfWide}) {
            all.push_back({"occlusioncomposite",
                           {},
                           {pointPicture, map, borderLinear, farDepths},
                           everyTarget,
                           0.0f,
                           {0, 0, 0, 10}});
            all.back().width = width;
        }
    // Such depths in a map the target's size: eight pixels of a row that shares v take columns one
    // after another (their texels read whole); a slanting row shares no v.
    PlainFastMap targetFar{Format::A8R8G8B8, 40, 24, 1};
    targetFar.farTexels = true;
    for (const f32 skew : {0.0f, 0.3f})
        for (const u32 width : {40u, 13u}) {
            all.push_back({"occlusioncomposite",
                           {},
                           {pointPicture, picture, borderLinear, targetFar},
                           everyTarget,
                           skew,
                           {0, 0, 0, 10}});
            all.back().width = width;
        }
    // 24-bit depths in a map twice the target's size: a row's pixels take their blocks' columns
    // one after another (read whole), a slanting row or the far plane now and then does not.
    PlainFastMap doubleDepths{Format::A8R8G8B8, 80, 48, 1};
    PlainFastMap doubleFar = doubleDepths;
    doubleFar.farTexels = true;
    doubleFar.address = 4;
    for (const PlainFastMap& map : {doubleDepths, doubleFar})
        for (const f32 skew : {0.0f, 0.3f})
            for (const u32 width : {40u, 7u, 13u}) {
                all.push_back({"occlusiondepthreduce",
                               {1},
                               {pointPicture, map},
                               {Format::R32F},
                               skew,
                               {0, 10},
                               8,
                               1.0f});
                all.back().texel = {1.0f / 80.0f, 1.0f / 48.0f, 80.0f, 48.0f};
                all.back().width = width;
            }
    // The reduction over such depths: the far plane is no surface, its block takes its others.
    all.push_back(
        {"occlusiondepthreduce", {1}, {pointPicture, farDepths}, {Format::R32F}, 0.3f, {0, 10}, 8, 1.0f});
    all.back().nearerFar = true;
    // The vertical pass over runs whose pixels share v: rows of two-, four- and eight-byte texels,
    // read as they are and as sRGB, taps held on the rectangle's edges (several taps on one row)
    // or let past the map into the border, runs of one to seven pixels, and a source wider than
    // the columns a run keeps. A float target shows a tap of little weight read wrong.
    const std::vector<Format> floatTarget = {Format::A32B32G32R32F};
    const PlainFastMap pointShorts{Format::R5G6B5, 14, 18, 1};
    for (const u32 width : {1u, 3u, 7u, 40u}) {
        for (const PlainFastMap& map : {pointPicture, pointHalves, pointShorts, borderPicture})
            all.push_back({"occlusionweightedblur", {1, 11}, {map, pointTable}, floatTarget});
        for (const PlainFastMap& map : {pointPicture, borderPicture}) {
            all.push_back({"occlusionweightedblur", {1, 11}, {map, pointTable}, floatTarget});
            all.back().rect = {-0.5f, -0.5f, 1.5f, 1.5f};
        }
        all.push_back(
            {"occlusionweightedblur", {1, 5}, {borderPicture, pointTable}, floatTarget, 0.0f, {0x80}});
        for (u32 k = 1; k <= 7; ++k)
            all.end()[-static_cast<s64>(k)].width = width;
    }
    all.push_back({"occlusionweightedblur", {1, 11}, {wideSource, pointTable}, floatTarget});
    // Halves now and then not a number or infinite: a tap's difference past the table takes its
    // last texel, one that is not a number samples the table there; along either axis, runs of one
    // to seven pixels and a whole row.
    for (const bool infinities : {false, true})
        for (const u32 axis : {0u, 1u})
            for (const u32 width : {1u, 3u, 6u, 40u}) {
                PlainFastMap odd = pointHalves;
                (infinities ? odd.oddHalves : odd.nanHalves) = true;
                all.push_back({"occlusionweightedblur", {axis, 5}, {odd, pointTable}, floatTarget});
                all.back().width = width;
            }
    // The horizontal pass with its taps moved far along u, past the 32-bit steps of the texel
    // positions or only just inside them, rectangle or not: a run's indices taken a pixel at a
    // time, and taps so far apart that a run takes its pixels one by one.
    for (const f32 shift : {9000.0f, 7.9f, -3.5f})
        for (const std::array<f32, 4> rect : {std::array<f32, 4>{-1.0e9f, -1.0e9f, 1.0e9f, 1.0e9f},
                                              std::array<f32, 4>{0.05f, 0.05f, 0.95f, 0.95f}})
            for (const PlainFastMap& map : {wideSource, borderPicture}) {
                all.push_back({"occlusionweightedblur", {0, 5}, {map, pointTable}, floatTarget});
                all.back().rect = rect;
                all.back().tapShift = shift;
            }
    for (const Case& c : all)
        for (const Format target : c.targets) {
            testing::PlainFastDraw draw;
            draw.routine = c.routine;
            // The encode word, a decode word a sampler, then the routine's own.
            draw.words = {0};
            draw.words.insert(draw.words.end(), c.maps.size(), 0u);
            std::copy(c.decodes.begin(), c.decodes.end(), draw.words.begin() + 1);
            draw.words.insert(draw.words.end(), c.options.begin(), c.options.end());
            draw.constants = constants;
            if (!c.block)
                std::erase_if(draw.constants, [](const ShaderConstant& k) { return k.name == "gOcclusion"; });
            draw.registers = occlusionRegisters(c.directions);
            draw.maps = c.maps;
            draw.target = target;
            draw.skew = c.skew;
            draw.second = c.second;
            draw.registers[0] = c.rect;
            draw.width = c.width;
            draw.registers[8 + 40][0] = c.reach;
            draw.registers[7] = c.texel;
            for (u32 k = 0; k < 11; ++k)
                draw.registers[49 + k][0] += c.tapShift;
            if (c.nearerFar) {
                draw.registers[3] = {0.0f, 0.0f, 0.0f, 9.9f};
                draw.registers[4] = {0.0f, 0.0f, -1.0f, 0.1f};
            }
            SCOPED_TRACE(::testing::Message()
                         << c.routine << " into format " << static_cast<u32>(target) << ", skew " << c.skew
                         << ", block of " << c.directions << " directions, width " << c.width << ", reach "
                         << c.reach << ", taps moved " << c.tapShift);
            testing::expectPlainFastAlike(draw);
        }
}

} // namespace
} // namespace port::gpu
