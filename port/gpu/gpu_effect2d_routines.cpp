// The 2D effects' own routines: the strip and line points' vertex, and the conversions of a map
// unit's normal work target into its normal map.
//
// - Strip and line points (one vertex a point, drawn as a line strip): registers 0 the point in
//   screen pixels (x right, y down from the top left), 1 the colour, and for strips 2 u and v in
//   4096ths as signed 16-bit values; a line has no texture coordinate (0, 0). The point goes to
//   clip space by the screen block ("gPrimScreen": 1 / width, -1 / height) as the sprite corners
//   do: x' = 2 x / width - 1, y' = 1 - 2 y / height.
// - Normal conversion, by the unit's normal mode (the routine's word), t the work target's texel,
//   p the first value of "gEffect2DNormal" (1 without it) and a texel's neighbours l, r, u, d:
//   1  the texel as a tangent-space normal n = 2 t - 1, its x and y scaled by p, renormalised;
//   2  a height field in red: n = normalise(p (h_l - h_r) / 2, p (h_d - h_u) / 2, 1) (y up);
//   3  the same of alpha (the elements' coverage);
//   4  the same of the luminance 0.299 r + 0.587 g + 0.114 b;
//   0  (any other mode) the texel as it is.
//   Modes 1 to 4 write n x 0.5 + 0.5 with alpha t.a; a zero normal becomes (0, 0, 1).

#include "port/gpu/gpu_routine_support.h"
#include "port/gpu/gpu_shading.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

namespace port::gpu {
namespace {

constexpr u32 kE2DStripVertexRoutineId = 0x555402E0;
constexpr u32 kE2DNormalRoutineId = 0x555402E1;

constexpr f32 kE2DStripUvUnits = 4096.0f;

// Values resolved once a draw.
constexpr u32 kE2DScreenScale = 0;  // the screen block
constexpr u32 kE2DNormalValues = 1; // p
constexpr u32 kE2DNormalTexel = 2;  // 1 / width, 1 / height of the work target
static_assert(kE2DNormalTexel < RoutineDrawData::kValues);

void prepareE2DStripVertex(const ShaderRoutineContext& c, RoutineDrawData& out) {
    std::memset(out.values, 0, sizeof out.values);
    floatConstant(c, "gPrimScreen", out.values[kE2DScreenScale]);
}

bool e2dStripVertex(ShaderRoutineContext& c) {
    if (c.inputCount < 2 || c.outputCount < kScreenQuadOutputs)
        return false;
    LocalDrawData local;
    const RoutineDrawData& d = drawDataOf(c, local, prepareE2DStripVertex);
    const f32* scale = d.values[kE2DScreenScale];
    const f32* p = c.inputs[0];
    const f32 position[4] = {2.0f * p[0] * scale[0] - 1.0f, 2.0f * p[1] * scale[1] + 1.0f, 0.0f, 1.0f};
    const bool textured = c.inputCount >= 3;
    const f32 coords[4] = {textured ? c.inputs[2][0] / kE2DStripUvUnits : 0.0f,
                           textured ? c.inputs[2][1] / kE2DStripUvUnits : 0.0f, 0.0f, 1.0f};
    std::memcpy(c.outputs[0], position, sizeof position);
    std::memcpy(c.outputs[1], coords, sizeof coords);
    std::memcpy(c.outputs[2], c.inputs[1], sizeof c.outputs[2]);
    return true;
}

void prepareE2DNormal(const ShaderRoutineContext& c, RoutineDrawData& out) {
    prepareColourWords(c, out);
    std::memset(out.values, 0, sizeof out.values);
    out.values[kE2DNormalValues][0] = 1.0f;
    floatConstant(c, "gEffect2DNormal", out.values[kE2DNormalValues]);
    inverseTextureSize(c, out.values[kE2DNormalTexel]);
}

// The height a mode reads from a texel.
f32 e2dHeightOf(u32 mode, const f32 t[4]) {
    switch (mode) {
    case 2:
        return t[0];
    case 3:
        return t[3];
    default:
        return 0.299f * t[0] + 0.587f * t[1] + 0.114f * t[2];
    }
}

template <class C> void e2dWriteNormal(C& c, const RoutineDrawData& d, f32 n[3], f32 alpha) {
    const f32 length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (length > 0.0f) {
        for (u32 k = 0; k < 3; ++k)
            n[k] /= length;
    } else {
        n[0] = n[1] = 0.0f;
        n[2] = 1.0f;
    }
    const f32 out[4] = {n[0] * 0.5f + 0.5f, n[1] * 0.5f + 0.5f, n[2] * 0.5f + 0.5f, alpha};
    writeEncoded(c, d, out);
}

template <class C> bool e2dNormal(C& c) {
    if (c.inputCount == 0 || c.outputCount == 0)
        return false;
    LocalDrawData local;
    const RoutineDrawData& d = drawDataOf(c, local, prepareE2DNormal);
    const u32 mode = d.words[kDataOption];
    const u32 decode = d.words[kDataDecode0];
    const f32 u = c.inputs[0][0], v = c.inputs[0][1];
    const f32 at[4] = {u, v, 0.0f, 0.0f};
    f32 t[4];
    sampleDecoded(c, 0, at, decode, t);
    const f32 p = d.values[kE2DNormalValues][0];
    if (mode == 1) {
        f32 n[3] = {(2.0f * t[0] - 1.0f) * p, (2.0f * t[1] - 1.0f) * p, 2.0f * t[2] - 1.0f};
        e2dWriteNormal(c, d, n, t[3]);
        return true;
    }
    if (mode >= 2 && mode <= 4) {
        const f32* texel = d.values[kE2DNormalTexel];
        f32 h[4]; // left, right, up, down
        const f32 steps[4][2] = {{-texel[0], 0.0f}, {texel[0], 0.0f}, {0.0f, -texel[1]}, {0.0f, texel[1]}};
        for (u32 k = 0; k < 4; ++k) {
            const f32 tap[4] = {u + steps[k][0], v + steps[k][1], 0.0f, 0.0f};
            f32 s[4];
            sampleDecoded(c, 0, tap, decode, s);
            h[k] = e2dHeightOf(mode, s);
        }
        f32 n[3] = {p * (h[0] - h[1]) * 0.5f, p * (h[3] - h[2]) * 0.5f, 1.0f};
        e2dWriteNormal(c, d, n, t[3]);
        return true;
    }
    writeEncoded(c, d, t);
    return true;
}

} // namespace

void addEffect2DRoutines(std::vector<UtilityRoutine>& out) {
    out.push_back({kE2DStripVertexRoutineId, "2D effect strip point vertex", "e2dstripvertex", kVertexStage,
                   e2dStripVertex, prepareE2DStripVertex});
    out.push_back({kE2DNormalRoutineId, "2D effect normal conversion", "e2dnormal", kPixelStage,
                   e2dNormal<ShaderRoutineContext>, prepareE2DNormal, runForm<e2dNormal<RowPixel>>});
}

} // namespace port::gpu
