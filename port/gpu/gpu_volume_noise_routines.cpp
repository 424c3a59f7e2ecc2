// The volume noise's routine: a drifting three-dimensional noise laid over the picture by the
// filter's blend state, faded in over the scene depth. The package leaves what it computes open;
// this is the project's formula.
//
// "gVolumeNoise", by register: 0 the colour C; 1 the offset o (xyz) and the texture scale k;
// 2 the bias b and the depth centre m; 3 the fade curve's coefficients (c1, c2, c3), the curve
// being c3 t^3 + c2 t^2 + c1 t. The pixel at (u, v), z the scene depth there (sampler 1; 1 where
// nothing was drawn), s its distance from the eye as a share of the far plane's along the same ray
// (by "gInverseViewProjection" and "gEyePosition"; z itself without the matrix):
//   t      = s / m / 2 below m, else 1/2 + (s - m) / (1 - m) / 2   (the centre at the curve's middle)
//   fade   = saturate(curve(t))
//   n      = red of the volume noise (sampler 2, wrapped) at (u k + o.x, v k + o.y, o.z)
//   a      = saturate((n + b) C.a fade)
//   colour = (C.rgb a, a)
// The picture is not read: the blend state lays the colour over it, premultiplied by its alpha so
// that the additive blend adds the noise and the premultiplied one mixes it in.

#include "port/gpu/gpu_routine_support.h"
#include "port/gpu/gpu_shading.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

namespace port::gpu {
namespace {

constexpr u32 kVolumeNoiseRoutineId = 0x55540E51;
constexpr u32 kVnBlock = 0; // 0-3: gVolumeNoise
constexpr u32 kVnBlockRows = 4;
constexpr u32 kVnEye = 4;       // gEyePosition
constexpr u32 kVnInverseVP = 5; // 5-8: gInverseViewProjection
constexpr u32 kVnFlags = 9;     // [0] 1: the inverse view-projection is there

void prepareVolumeNoise(const ShaderRoutineContext& c, RoutineDrawData& out) {
    prepareColourWords(c, out);
    for (u32 k = kVnBlock; k < kVnBlock + kVnBlockRows; ++k)
        std::memset(out.values[k], 0, sizeof out.values[k]);
    // Without the block: white noise at full strength, scale 1, the linear fade.
    f32* colour = out.values[kVnBlock];
    colour[0] = colour[1] = colour[2] = colour[3] = 1.0f;
    out.values[kVnBlock + 1][3] = 1.0f;
    out.values[kVnBlock + 2][1] = 0.5f;
    out.values[kVnBlock + 3][0] = 1.0f;
    floatConstant(c, "gVolumeNoise", out.values[kVnBlock], kVnBlockRows);
    for (u32 k = kVnEye; k <= kVnFlags; ++k)
        std::memset(out.values[k], 0, sizeof out.values[k]);
    floatConstant(c, "gEyePosition", out.values[kVnEye]);
    out.values[kVnFlags][0] =
        floatConstant(c, "gInverseViewProjection", out.values[kVnInverseVP], 4) ? 1.0f : 0.0f;
}

// The distance from the eye of the point at (u, v) and depth z, through the inverse view-projection.
f32 vnEyeDistance(const RoutineDrawData& d, f32 u, f32 v, f32 z) {
    const f32 ndc[4] = {u * 2.0f - 1.0f, 1.0f - v * 2.0f, z, 1.0f};
    const f32(*m)[4] = &d.values[kVnInverseVP];
    f32 p[4];
    for (u32 j = 0; j < 4; ++j)
        p[j] = ndc[0] * m[0][j] + ndc[1] * m[1][j] + ndc[2] * m[2][j] + ndc[3] * m[3][j];
    if (p[3] == 0.0f)
        return 0.0f;
    const f32* eye = d.values[kVnEye];
    const f32 dx = p[0] / p[3] - eye[0], dy = p[1] / p[3] - eye[1], dz = p[2] / p[3] - eye[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// The pixel's depth as a share of the far plane's along its ray; z as it is without the matrix.
f32 vnDepthShare(const RoutineDrawData& d, f32 u, f32 v, f32 z) {
    if (d.values[kVnFlags][0] == 0.0f)
        return z;
    const f32 far = vnEyeDistance(d, u, v, 1.0f);
    return far > 0.0f ? vnEyeDistance(d, u, v, z) / far : z;
}

f32 vnSaturate(f32 x) {
    return x > 0.0f ? (x < 1.0f ? x : 1.0f) : 0.0f;
}

// Where depth z falls on the fade curve: 0 at the eye, 1/2 at the centre m, 1 at the far plane.
f32 vnCurvePlace(f32 z, f32 m) {
    if (!(m > 0.0f) || !(m < 1.0f))
        return vnSaturate(z);
    return z < m ? 0.5f * z / m : 0.5f + 0.5f * (z - m) / (1.0f - m);
}

using VnLanes = f32 __attribute__((vector_size(16)));
// vnEyeDistance of four points, a point a lane, each lane its operations in their order.
VnLanes vnEyeDistances(const RoutineDrawData& d, VnLanes u, VnLanes v, VnLanes z) {
    const VnLanes ndc[4] = {u * 2.0f - 1.0f, 1.0f - v * 2.0f, z, VnLanes{1.0f, 1.0f, 1.0f, 1.0f}};
    const f32(*m)[4] = &d.values[kVnInverseVP];
    VnLanes p[4];
    for (u32 j = 0; j < 4; ++j)
        p[j] = ndc[0] * m[0][j] + ndc[1] * m[1][j] + ndc[2] * m[2][j] + ndc[3] * m[3][j];
    const f32* eye = d.values[kVnEye];
    const VnLanes dx = p[0] / p[3] - eye[0], dy = p[1] / p[3] - eye[1], dz = p[2] / p[3] - eye[2];
    const VnLanes squared = dx * dx + dy * dy + dz * dz;
    VnLanes distance;
    for (u32 i = 0; i < 4; ++i)
        distance[i] = std::sqrt(squared[i]);
    return p[3] == 0.0f ? VnLanes{} : distance;
}

template <class C> f32 vnDepthAt(C& c, const RoutineDrawData& d, f32 u, f32 v) {
    if (!shading::samplerBound(c, 1))
        return 1.0f;
    const f32 at[4] = {u, v, 0.0f, 0.0f};
    return sampledDepth(c, 1, at, d.words[kDataDecode0 + 1]);
}

// The routine from the pixel's depth share on.
template <class C> bool volumeNoiseOfShare(C& c, const RoutineDrawData& d, f32 share) {
    const f32 u = c.inputs[0][0], v = c.inputs[0][1];
    const f32(*block)[4] = &d.values[kVnBlock];
    const f32 t = vnSaturate(vnCurvePlace(vnSaturate(share), block[2][1]));
    const f32* k = block[3];
    const f32 fade = vnSaturate(((k[2] * t + k[1]) * t + k[0]) * t);
    f32 noise[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    if (shading::samplerBound(c, 2)) {
        const f32 at[4] = {u * block[1][3] + block[1][0], v * block[1][3] + block[1][1], block[1][2], 0.0f};
        sampleLevel(c, 2, at, 0.0f, noise);
        decodeColour(d.words[kDataDecode0 + 2], noise);
    }
    const f32 a = vnSaturate((noise[0] + block[2][0]) * block[0][3] * fade);
    const f32 colour[4] = {block[0][0] * a, block[0][1] * a, block[0][2] * a, a};
    writeEncoded(c, d, colour);
    return true;
}

template <class C> bool volumeNoise(C& c) {
    if (c.inputCount == 0 || c.outputCount == 0)
        return false;
    LocalDrawData local;
    const RoutineDrawData& d = drawDataOf(c, local, prepareVolumeNoise);
    const f32 u = c.inputs[0][0], v = c.inputs[0][1];
    return volumeNoiseOfShare(c, d, vnDepthShare(d, u, v, vnDepthAt(c, d, u, v)));
}

// The run form: the eye distances of four pixels at once.
[[gnu::flatten]] void volumeNoiseRun(RowShading& row) {
    if (row.inputCount == 0) {
        std::fill(row.results, row.results + row.count, kRowNothing);
        return;
    }
    const RoutineDrawData& d = *row.context->drawData;
    const bool matrix = d.values[kVnFlags][0] != 0.0f;
    for (u32 first = 0; first < row.count; first += 4) {
        const u32 pixels = std::min(4u, row.count - first);
        VnLanes u{}, v{}, z{};
        for (u32 i = 0; i < pixels; ++i) {
            RowPixel pixel{row, first + i, row.inputs[first + i], row.inputCount, kRowOutputs};
            u[i] = pixel.inputs[0][0];
            v[i] = pixel.inputs[0][1];
            z[i] = vnDepthAt(pixel, d, u[i], v[i]);
        }
        VnLanes share = z;
        if (matrix) {
            const VnLanes far = vnEyeDistances(d, u, v, VnLanes{1.0f, 1.0f, 1.0f, 1.0f});
            const VnLanes near = vnEyeDistances(d, u, v, z);
            share = far > 0.0f ? near / far : z;
        }
        for (u32 i = 0; i < pixels; ++i) {
            RowPixel pixel{row, first + i, row.inputs[first + i], row.inputCount, kRowOutputs};
            row.results[first + i] = kRowAsIs;
            if (!volumeNoiseOfShare(pixel, d, share[i]))
                row.results[first + i] = kRowNothing;
        }
    }
}

} // namespace

void addVolumeNoiseRoutines(std::vector<UtilityRoutine>& out) {
    out.push_back({kVolumeNoiseRoutineId, "volume noise", "volumenoise", kPixelStage,
                   volumeNoise<ShaderRoutineContext>, prepareVolumeNoise, volumeNoiseRun});
}

} // namespace port::gpu
