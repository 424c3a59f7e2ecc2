#pragma once

// The shading terms every family of routines shares: maps read through their samplers, the
// lights' directions and attenuations as their constant blocks give them, the ambient harmonics at
// a normal, specular and normal maps. Vectors are f32[3] in world space; directions to a light
// point from the surface towards it.

#include "port/gpu/gpu_routine_support.h"

#include <emmintrin.h>
#if defined(__AVX2__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace port::gpu::shading {

// Shorter vectors are left as they are: a normal or direction of no length stays zero.
inline constexpr f32 kNormaliseEpsilon = 1.1920929e-7f;

inline f32 saturate(f32 x) {
    const f32 upper = x < 1.0f ? x : 1.0f; // NaN becomes 1
    return upper > 0.0f ? upper : 0.0f;
}
inline f32 dot3(const f32* a, const f32* b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
// `v` over its length, which is returned.
inline f32 normalise3(f32* v) {
    const f32 length = std::sqrt(dot3(v, v));
    if (length >= kNormaliseEpsilon)
        for (u32 k = 0; k < 3; ++k)
            v[k] /= length;
    return length;
}
inline void cross3(const f32* a, const f32* b, f32* out) {
    const f32 x = a[1] * b[2] - a[2] * b[1], y = a[2] * b[0] - a[0] * b[2], z = a[0] * b[1] - a[1] * b[0];
    out[0] = x;
    out[1] = y;
    out[2] = z;
}

// ---- maps

// Whether sampler `sampler` has a texture bound, for a pixel of a draw and for a pixel of a run.
inline bool samplerBound(const ShaderRoutineContext& c, u32 sampler) {
    return sampler < 32 && ((c.boundSamplers >> sampler) & 1) != 0;
}
inline bool samplerBound(const RowPixel& p, u32 sampler) {
    return rowSampler(p, sampler).kind != RowSampler::Kind::Nothing;
}
// The texel of the map at `sampler` through its sampler states, decoded by the decode word `word`;
// white where no map is bound, so that a material without one keeps its colour.
template <class C> void sampleMap(C& c, u32 sampler, const f32 uv[2], u32 word, f32 out[4]) {
    if (!samplerBound(c, sampler)) {
        out[0] = out[1] = out[2] = out[3] = 1.0f;
        return;
    }
    const f32 coord[4] = {uv[0], uv[1], 0.0f, 0.0f};
    sampleDecoded(c, sampler, coord, word, out);
}

// A texture coordinate through a transform register (u scale, v scale, u offset, v offset); an
// all-zero register leaves it as it is.
inline void transformedCoordinate(const f32* uv, const f32* t, f32 out[2]) {
    if (t[0] == 0.0f && t[1] == 0.0f && t[2] == 0.0f && t[3] == 0.0f) {
        out[0] = uv[0];
        out[1] = uv[1];
        return;
    }
    out[0] = uv[0] * t[0] + t[2];
    out[1] = uv[1] * t[1] + t[3];
}

// transformedCoordinate of input `input` of every pixel of a run: the register looked at once, two
// pixels a register, each lane the same product and sum.
inline void transformedCoordinates(const RowShading& row, u32 input, const f32* t, f32 (*out)[2]) {
    const bool kept = t[0] == 0.0f && t[1] == 0.0f && t[2] == 0.0f && t[3] == 0.0f;
    const __m128 scale = _mm_setr_ps(t[0], t[1], t[0], t[1]), offset = _mm_setr_ps(t[2], t[3], t[2], t[3]);
    const auto pair = [&](u32 i) {
        return _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row.inputs[i][input])));
    };
    u32 i = 0;
    for (; i + 2 <= row.count; i += 2) {
        const __m128 at = _mm_movelh_ps(pair(i), pair(i + 1));
        _mm_storeu_ps(out[i], kept ? at : _mm_add_ps(_mm_mul_ps(at, scale), offset));
    }
    if (i < row.count)
        transformedCoordinate(row.inputs[i][input], t, out[i]);
}

// `v` through three world rows (row i gives component i) as a point (w 1) or a direction (w 0).
inline void throughRows(const f32 (*rows)[4], const f32* v, f32 w, f32 out[3]) {
    for (u32 i = 0; i < 3; ++i)
        out[i] = v[0] * rows[i][0] + v[1] * rows[i][1] + v[2] * rows[i][2] + rows[i][3] * w;
}

// The texture coordinate at which a pixel of clip point `clip` reads a target of the window's size
// whose texel is `texel` (x, y) across: a pixel's centre is at a whole window coordinate, its
// texel's half a texel on. False for a clip point of no w.
inline bool screenCoordinate(const f32 clip[4], const f32 texel[2], f32 out[2]) {
    if (!(clip[3] != 0.0f))
        return false;
    out[0] = clip[0] / clip[3] * 0.5f + 0.5f + texel[0] * 0.5f;
    out[1] = 0.5f - clip[1] / clip[3] * 0.5f + texel[1] * 0.5f;
    return true;
}

// The normal a tangent-space map texel (0-1 per channel, 0.5 for 0) gives over the surface normal
// `n` and tangent `t` (w: the bitangent's sign, n x t times it), normalised. Without a usable
// tangent the surface normal stays.
inline void tangentSpaceNormal(const f32 n[3], const f32 t[4], const f32 texel[3], f32 out[3]) {
    f32 tangent[3] = {t[0], t[1], t[2]};
    // The tangent made perpendicular to the normal, so that a flat texel gives `n` exactly.
    const f32 along = dot3(tangent, n);
    for (u32 k = 0; k < 3; ++k)
        tangent[k] -= n[k] * along;
    if (normalise3(tangent) < kNormaliseEpsilon) {
        std::copy(n, n + 3, out);
        return;
    }
    f32 bitangent[3];
    cross3(n, tangent, bitangent);
    const f32 sign = t[3] < 0.0f ? -1.0f : 1.0f;
    const f32 m[3] = {texel[0] * 2.0f - 1.0f, texel[1] * 2.0f - 1.0f, texel[2] * 2.0f - 1.0f};
    for (u32 k = 0; k < 3; ++k)
        out[k] = m[0] * tangent[k] + m[1] * sign * bitangent[k] + m[2] * n[k];
    normalise3(out);
}

// normalise3Lanes on registers: the rows of `n` made unit in place; the lanes divided set in the
// mask returned.
inline __m128 normalise3Registers(__m128 n[3]) {
    const __m128 length = _mm_sqrt_ps(
        _mm_add_ps(_mm_add_ps(_mm_mul_ps(n[0], n[0]), _mm_mul_ps(n[1], n[1])), _mm_mul_ps(n[2], n[2])));
    const __m128 longEnough = _mm_cmpge_ps(length, _mm_set1_ps(kNormaliseEpsilon));
    for (u32 k = 0; k < 3; ++k)
        n[k] = _mm_or_ps(_mm_and_ps(longEnough, _mm_div_ps(n[k], length)), _mm_andnot_ps(longEnough, n[k]));
    return longEnough;
}

// normalise3 of four vectors at once (component c of vector k in lane k of row c), each lane by its
// operations in its order, so to the bit; `divided` gets 1 where a vector's length was at least
// kNormaliseEpsilon (it was divided by it), else 0.
inline void normalise3Lanes(f32 (*v)[4], f32 divided[4]) {
    __m128 n[3] = {_mm_loadu_ps(v[0]), _mm_loadu_ps(v[1]), _mm_loadu_ps(v[2])};
    const __m128 longEnough = normalise3Registers(n);
    _mm_storeu_ps(divided, _mm_and_ps(longEnough, _mm_set1_ps(1.0f)));
    for (u32 k = 0; k < 3; ++k)
        _mm_storeu_ps(v[k], n[k]);
}

// tangentSpaceNormal of four pixels at once: component c of pixel k in lane k of register c of each
// row set (t has four, its w last), built by the caller from its pixels' values without storing
// them first. Each lane takes the one-pixel form's operations in its order (the divisions and square
// roots exact in lanes as alone), so it gives the same bits.
inline void tangentSpaceNormalLanes(const __m128 normal[3], const __m128 t[4], const __m128 texel[3],
                                    __m128 out[3]) {
    const auto select = [](__m128 mask, __m128 a, __m128 b) {
        return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
    };
    const auto dot = [](const __m128* a, const __m128* b) {
        return _mm_add_ps(_mm_add_ps(_mm_mul_ps(a[0], b[0]), _mm_mul_ps(a[1], b[1])), _mm_mul_ps(a[2], b[2]));
    };
    const __m128 epsilon = _mm_set1_ps(kNormaliseEpsilon);
    __m128 tangent[3] = {t[0], t[1], t[2]};
    const __m128 along = dot(tangent, normal);
    for (u32 k = 0; k < 3; ++k)
        tangent[k] = _mm_sub_ps(tangent[k], _mm_mul_ps(normal[k], along));
    const __m128 tangentLength = _mm_sqrt_ps(dot(tangent, tangent));
    const __m128 tangentLong = _mm_cmpge_ps(tangentLength, epsilon);
    // Not "not long": a length of no number keeps its tangent and goes on, as the one-pixel form does.
    const __m128 noTangent = _mm_cmplt_ps(tangentLength, epsilon);
    for (u32 k = 0; k < 3; ++k)
        tangent[k] = select(tangentLong, _mm_div_ps(tangent[k], tangentLength), tangent[k]);
    const __m128 bitangent[3] = {
        _mm_sub_ps(_mm_mul_ps(normal[1], tangent[2]), _mm_mul_ps(normal[2], tangent[1])),
        _mm_sub_ps(_mm_mul_ps(normal[2], tangent[0]), _mm_mul_ps(normal[0], tangent[2])),
        _mm_sub_ps(_mm_mul_ps(normal[0], tangent[1]), _mm_mul_ps(normal[1], tangent[0]))};
    const __m128 sign = select(_mm_cmplt_ps(t[3], _mm_setzero_ps()), _mm_set1_ps(-1.0f), _mm_set1_ps(1.0f));
    const __m128 two = _mm_set1_ps(2.0f), one = _mm_set1_ps(1.0f);
    __m128 m[3];
    for (u32 k = 0; k < 3; ++k)
        m[k] = _mm_sub_ps(_mm_mul_ps(texel[k], two), one);
    const __m128 signedM1 = _mm_mul_ps(m[1], sign);
    __m128 o[3];
    for (u32 k = 0; k < 3; ++k)
        o[k] = _mm_add_ps(_mm_add_ps(_mm_mul_ps(m[0], tangent[k]), _mm_mul_ps(signedM1, bitangent[k])),
                          _mm_mul_ps(m[2], normal[k]));
    const __m128 length = _mm_sqrt_ps(dot(o, o));
    const __m128 longEnough = _mm_cmpge_ps(length, epsilon);
    for (u32 k = 0; k < 3; ++k)
        out[k] = select(noTangent, normal[k], select(longEnough, _mm_div_ps(o[k], length), o[k]));
}

// The inverse of the 4x4 matrix `m` (rows) into `out`, in double precision; false when it has
// none.
inline bool invert4(const f32 (*m)[4], f32 (*out)[4]) {
    double a[4][8];
    for (u32 r = 0; r < 4; ++r)
        for (u32 k = 0; k < 8; ++k)
            a[r][k] = k < 4 ? m[r][k] : (k - 4 == r ? 1.0 : 0.0);
    for (u32 col = 0; col < 4; ++col) {
        u32 pivot = col;
        for (u32 r = col + 1; r < 4; ++r)
            if (std::fabs(a[r][col]) > std::fabs(a[pivot][col]))
                pivot = r;
        if (!(std::fabs(a[pivot][col]) > 1e-30))
            return false;
        if (pivot != col)
            for (u32 k = 0; k < 8; ++k)
                std::swap(a[pivot][k], a[col][k]);
        const double inverse = 1.0 / a[col][col];
        for (u32 k = 0; k < 8; ++k)
            a[col][k] *= inverse;
        for (u32 r = 0; r < 4; ++r) {
            if (r == col || a[r][col] == 0.0)
                continue;
            const double f = a[r][col];
            for (u32 k = 0; k < 8; ++k)
                a[r][k] -= f * a[col][k];
        }
    }
    for (u32 r = 0; r < 4; ++r)
        for (u32 k = 0; k < 4; ++k)
            out[r][k] = static_cast<f32>(a[r][4 + k]);
    return true;
}

// ---- light blocks
//
// A light slot's block is 48 floats (12 registers): 0-2 position (capsule: first end, cuboid:
// origin), 4-6 direction (capsule: second end; cuboid: towards the light), 8-10 colour, 12-15 the
// kind's attenuation terms, 16 the spot's fall-off exponent, 32-47 the kind's matrix as rows. The
// kind is read from the terms each kind writes: a point's (-8, 1) in 14-15 keep its cone term at
// 1; an infinite light and a capsule leave 15 at 0 (the capsule with a range in 13); a cuboid's
// matrix is an orthographic projection (last column 0, 0, 0, 1, not the identity); the rest is a
// spot. An unused slot is all zeros: an infinite light of no colour.

inline constexpr u32 kLightBlockRegisters = 12;
enum class LightKind : u8 { Infinite, Positional, Capsule, Cuboid };

inline LightKind lightKindOf(const f32* b) {
    if (b[15] == 0.0f)
        return b[13] == 0.0f ? LightKind::Infinite : LightKind::Capsule;
    if (b[14] == -8.0f && b[15] == 1.0f)
        return LightKind::Positional;
    const f32* m = b + 32;
    const bool affine = m[3] == 0.0f && m[7] == 0.0f && m[11] == 0.0f && m[15] == 1.0f;
    bool identity = true;
    for (u32 k = 0; k < 16; ++k)
        identity = identity && m[k] == ((k % 5) == 0 ? 1.0f : 0.0f);
    return affine && !identity ? LightKind::Cuboid : LightKind::Positional;
}

// The share of a light at distance `d`: whole before `start`, none at the range's end, linear
// between (`inverseRange` 1 / (end - start)).
inline f32 rangeFalloff(f32 d, f32 start, f32 inverseRange) {
    return saturate(1.0f - (d - start) * inverseRange);
}
// A cone's share at the angle whose cosine from the axis is `cosAngle`: none outside the outer
// cone, whole past the soft edge (`inverseSpan` 1 / (cos inner - cos outer)), raised to `falloff`.
inline f32 coneFalloff(f32 cosAngle, f32 cosOuter, f32 inverseSpan, f32 falloff) {
    const f32 edge = saturate((cosAngle - cosOuter) * inverseSpan);
    return falloff == 1.0f ? edge : std::pow(edge, falloff);
}
// A cuboid's share at the point its matrix maps to texture coordinate `u` or `v` (0.5 the axis;
// the box spans `wrap` about it) with the soft border from `inner` (the lit part's span).
inline f32 cuboidBorder(f32 u, f32 wrap, f32 inner) {
    const f32 across = std::fabs(u - 0.5f) * 2.0f;
    if (wrap <= inner)
        return across <= wrap ? 1.0f : 0.0f;
    return saturate((wrap - across) / (wrap - inner));
}
// A cuboid's share at depth `z` (0 its near plane, 1 its far one): rising to full at `riseEnd`,
// falling from `fallStart`.
inline f32 cuboidRamps(f32 z, f32 riseEnd, f32 fallStart) {
    if (!(z >= 0.0f && z <= 1.0f))
        return 0.0f;
    const f32 rise = riseEnd > 0.0f ? saturate(z / riseEnd) : 1.0f;
    const f32 fall = fallStart < 1.0f ? saturate((1.0f - z) / (1.0f - fallStart)) : 1.0f;
    return rise * fall;
}

// What a light gives a point: the unit direction towards it and the share of its colour.
struct LightTerm {
    f32 toLight[3] = {0, 0, 0};
    f32 attenuation = 0.0f;
};

// What a light's terms give every point alike, worked out once (kLightSteady floats): its direction
// b[4-6] as a unit vector (an infinite light's and a cuboid's way towards the light, a spot's axis:
// bound as the unit gave it) in 0-2; in 3 an infinite light's attenuation (none for a direction of
// no length) or, for a positional one, whether its cone term can be other than 1 (a point's (-8, 1)
// terms keep it at 1 at any angle, even no number); in 4 a positional light's squared reach, past
// which its range term is surely 0 (0: not worked out).
inline constexpr u32 kLightSteady = 8;
// Floats 0-3 of lightSteady, the rest 0.
inline void lightDirection(const f32* b, LightKind kind, f32 out[kLightSteady]) {
    std::fill(out, out + kLightSteady, 0.0f);
    std::copy(b + 4, b + 7, out);
    const f32 length = normalise3(out);
    if (kind == LightKind::Infinite)
        out[3] = length >= kNormaliseEpsilon ? 1.0f : 0.0f;
    if (kind == LightKind::Positional)
        out[3] = b[14] == -8.0f && b[15] == 1.0f ? 0.0f : 1.0f;
}
inline void lightSteady(const f32* b, LightKind kind, f32 out[kLightSteady]) {
    lightDirection(b, kind, out);
    if (kind != LightKind::Positional)
        return;
    // The range's end and a thousandth of its ramp beyond, which the rounding of the distance and
    // the fall-off's terms cannot reach back across; only where the start is not far out along
    // the ramp, so that the margin stays above their rounding.
    const f32 start = b[12], inverseRange = b[13];
    if (std::isfinite(start) && std::isfinite(inverseRange) && inverseRange > 0.0f &&
        std::fabs(start * inverseRange) < 100.0f) {
        const f32 reach = start + 1.001f / inverseRange;
        if (reach > 0.0f)
            out[4] = reach * reach;
    }
}

// `steady`: lightSteady of the block.
[[gnu::always_inline]] inline LightTerm lightTerm(const f32* b, LightKind kind, const f32 p[3],
                                                  const f32 steady[4]) {
    LightTerm t;
    switch (kind) {
    case LightKind::Infinite:
        std::copy(steady, steady + 3, t.toLight);
        t.attenuation = steady[3];
        break;
    case LightKind::Positional: {
        // Points, spots and the approximate blocks.
        for (u32 k = 0; k < 3; ++k)
            t.toLight[k] = b[k] - p[k];
        if (steady[4] > 0.0f && dot3(t.toLight, t.toLight) > steady[4])
            break; // out of reach: no attenuation, and no direction needed
        const f32 d = normalise3(t.toLight);
        const f32 range = rangeFalloff(d, b[12], b[13]);
        t.attenuation =
            steady[3] != 0.0f ? range * coneFalloff(-dot3(t.toLight, steady), b[14], b[15], b[16]) : range;
        break;
    }
    case LightKind::Capsule: {
        // From the nearest point of the segment.
        const f32 axis[3] = {b[4] - b[0], b[5] - b[1], b[6] - b[2]};
        const f32 along[3] = {p[0] - b[0], p[1] - b[1], p[2] - b[2]};
        const f32 length2 = dot3(axis, axis);
        const f32 s = length2 > 0.0f ? saturate(dot3(along, axis) / length2) : 0.0f;
        for (u32 k = 0; k < 3; ++k)
            t.toLight[k] = b[k] + axis[k] * s - p[k];
        const f32 d = normalise3(t.toLight);
        t.attenuation = rangeFalloff(d, b[12], b[13]);
        break;
    }
    case LightKind::Cuboid: {
        const f32* m = b + 32;
        f32 q[4];
        for (u32 k = 0; k < 4; ++k)
            q[k] = p[0] * m[k] + p[1] * m[4 + k] + p[2] * m[8 + k] + m[12 + k];
        std::copy(steady, steady + 3, t.toLight);
        t.attenuation = q[3] > 0.0f ? cuboidBorder(q[0] / q[3], b[12], b[13]) *
                                          cuboidBorder(q[1] / q[3], b[12], b[13]) *
                                          cuboidRamps(q[2] / q[3], b[14], b[15])
                                    : 0.0f;
        break;
    }
    }
    return t;
}

[[gnu::always_inline]] inline LightTerm lightTerm(const f32* b, LightKind kind, const f32 p[3]) {
    f32 steady[kLightSteady];
    lightDirection(b, kind, steady);
    return lightTerm(b, kind, p, steady);
}

// ---- surface terms

inline f32 lambert(const f32 n[3], const f32 l[3]) {
    return std::max(0.0f, dot3(n, l));
}
// The diffuse term wrapped past the terminator by `wrap` (0 plain Lambert): light that scatters
// under a translucent surface.
inline f32 wrappedDiffuse(const f32 n[3], const f32 l[3], f32 wrap) {
    return std::max(0.0f, (dot3(n, l) + wrap) / (1.0f + wrap));
}
// Blinn-Phong: (n . h)^power with h halfway between the light and the view; none from behind the
// surface or for a power of 0 or less.
inline f32 blinnPhong(const f32 n[3], const f32 l[3], const f32 v[3], f32 power) {
    if (!(power > 0.0f) || dot3(n, l) <= 0.0f)
        return 0.0f;
    f32 h[3] = {l[0] + v[0], l[1] + v[1], l[2] + v[2]};
    if (normalise3(h) < kNormaliseEpsilon)
        return 0.0f;
    return std::pow(std::max(0.0f, dot3(n, h)), power);
}
// The sky colour from straight up `up`, the ground's from straight down, blended by the normal's
// up component.
inline void hemisphere(const f32 n[3], const f32 up[3], const f32 sky[3], const f32 ground[3], f32 out[3]) {
    const f32 t = 0.5f + 0.5f * dot3(n, up);
    for (u32 k = 0; k < 3; ++k)
        out[k] = ground[k] + (sky[k] - ground[k]) * t;
}

// The ambient light at unit normal `n` from the nine harmonics per channel as the scene packs them
// (28 floats): for each channel c, rows A_c (x, y, z, constant) from float 4c and B_c (xy, yz, zz,
// zx) from float 12 + 4c, then C (x^2 - y^2 for r, g, b) from float 24.
inline void harmonicsIrradiance(const f32* packed, const f32 n[3], f32 out[3]) {
    const f32 linear[4] = {n[0], n[1], n[2], 1.0f};
    const f32 quadratic[4] = {n[0] * n[1], n[1] * n[2], n[2] * n[2], n[2] * n[0]};
    const f32 square = n[0] * n[0] - n[1] * n[1];
    for (u32 c = 0; c < 3; ++c) {
        const f32* a = packed + 4 * c;
        const f32* b = packed + 12 + 4 * c;
        f32 sum = packed[24 + c] * square;
        for (u32 k = 0; k < 4; ++k)
            sum += a[k] * linear[k] + b[k] * quadratic[k];
        out[c] = std::max(0.0f, sum);
    }
}

// The packed harmonics laid out by term, kHarmonicColumns rows of four with channel c in lane c:
// A's four terms, B's four, then C; what harmonicsIrradianceOf reads.
inline constexpr u32 kHarmonicColumns = 9;
inline void harmonicColumns(const f32* packed, f32 (*out)[4]) {
    for (u32 k = 0; k < 4; ++k)
        for (u32 c = 0; c < 4; ++c) {
            out[k][c] = c < 3 ? packed[4 * c + k] : 0.0f;
            out[4 + k][c] = c < 3 ? packed[12 + 4 * c + k] : 0.0f;
        }
    for (u32 c = 0; c < 4; ++c)
        out[8][c] = c < 3 ? packed[24 + c] : 0.0f;
}
// harmonicsIrradiance from harmonicColumns: the three channels at once, each summed in its order.
inline void harmonicsIrradianceOf(const f32 (*columns)[4], const f32 n[3], f32 out[3]) {
    using Lanes = f32 __attribute__((vector_size(16)));
    const auto row = [&](u32 r) {
        Lanes v;
        std::memcpy(&v, columns[r], sizeof v);
        return v;
    };
    const f32 linear[4] = {n[0], n[1], n[2], 1.0f};
    const f32 quadratic[4] = {n[0] * n[1], n[1] * n[2], n[2] * n[2], n[2] * n[0]};
    const f32 square = n[0] * n[0] - n[1] * n[1];
    Lanes sum = row(8) * square;
    for (u32 k = 0; k < 4; ++k)
        sum += row(k) * linear[k] + row(4 + k) * quadratic[k];
    for (u32 c = 0; c < 3; ++c)
        out[c] = std::max(0.0f, sum[c]);
}

// harmonicsIrradianceOf of four normals, pixel p in lane p (`n` by axis): each lane the one-pixel
// form's products and sums in its order.
inline void harmonicsIrradianceLanes(const f32 (*columns)[4], const __m128 n[3], __m128 out[3]) {
    const __m128 linear[4] = {n[0], n[1], n[2], _mm_set1_ps(1.0f)};
    const __m128 quadratic[4] = {_mm_mul_ps(n[0], n[1]), _mm_mul_ps(n[1], n[2]), _mm_mul_ps(n[2], n[2]),
                                 _mm_mul_ps(n[2], n[0])};
    const __m128 square = _mm_sub_ps(_mm_mul_ps(n[0], n[0]), _mm_mul_ps(n[1], n[1]));
    for (u32 c = 0; c < 3; ++c) {
        __m128 sum = _mm_mul_ps(_mm_set1_ps(columns[8][c]), square);
        for (u32 k = 0; k < 4; ++k)
            sum = _mm_add_ps(sum, _mm_add_ps(_mm_mul_ps(_mm_set1_ps(columns[k][c]), linear[k]),
                                             _mm_mul_ps(_mm_set1_ps(columns[4 + k][c]), quadratic[k])));
        // max(0, sum): a lane not a number gives 0.
        out[c] = _mm_max_ps(sum, _mm_setzero_ps());
    }
}

// ---- fog
//
// The fog block is five registers: 0 the distance fog's colour and density, 1 the height range's
// start and 1 / (end - start) then the distance range's start and scale, 2 the height fog's colour
// and density, 3 the height map's mapping, 4 the kind's value. A block of zeros fogs nothing.

// How the distance fog grows with the distance d from the eye (scale s, start d0), before the
// density: none; linear over the range (1, and 4 without its curve); 1 - e^-(d s) and 1 - e^-(d s)^2
// (2, 3); the same two from the start on, d - d0 in place of d (5, 6).
enum class FogDistance : u8 {
    None,
    Linear,
    Exponent,
    ExponentSquared,
    Curve,
    ExponentFromStart,
    ExponentSquaredFromStart
};
// How the height fog grows below its start: none; linear to its end (1); smoothly, 3t^2 - 2t^3 of
// the linear share (2); inside a fog volume, from its front faces to the surface (3) or to its back
// faces when they are nearer (4).
enum class FogHeight : u8 { None, Linear, Smooth, Volume, VolumeBacks };

inline constexpr u32 kFogRegisters = 5;

inline f32 fogDistanceShare(FogDistance kind, f32 d, f32 start, f32 scale) {
    switch (kind) {
    case FogDistance::None:
        return 0.0f;
    case FogDistance::Linear:
    case FogDistance::Curve:
        return saturate((d - start) * scale);
    case FogDistance::Exponent:
        return 1.0f - std::exp(-std::max(0.0f, d) * scale);
    case FogDistance::ExponentSquared: {
        const f32 x = std::max(0.0f, d) * scale;
        return 1.0f - std::exp(-x * x);
    }
    case FogDistance::ExponentFromStart:
        return 1.0f - std::exp(-std::max(0.0f, d - start) * scale);
    case FogDistance::ExponentSquaredFromStart: {
        const f32 x = std::max(0.0f, d - start) * scale;
        return 1.0f - std::exp(-x * x);
    }
    }
    return 0.0f;
}

inline f32 fogHeightShare(FogHeight kind, f32 y, f32 start, f32 inverseRange) {
    if (kind == FogHeight::None || kind == FogHeight::Volume || kind == FogHeight::VolumeBacks)
        return 0.0f;
    const f32 t = saturate((y - start) * inverseRange);
    return kind == FogHeight::Smooth ? t * t * (3.0f - 2.0f * t) : t;
}

// The share of a fog volume's colour over a path of `thickness` through it: whole once the path is
// as long as the height range (`inverseRange` 1 / (end - start), either sign).
inline f32 fogVolumeShare(f32 thickness, f32 inverseRange) {
    return saturate(thickness * std::fabs(inverseRange));
}

// What one pixel's fog is made of, beside the block: the distance fog's colour and its share before
// the density (the table's read of the kind's share, for the curve kind), the height or volume share
// before its density, and the light the surface takes for the diffuse blend (1 each without it).
struct FogTerms {
    f32 colour[3] = {0, 0, 0};
    f32 distance = 0.0f;
    f32 height = 0.0f;
    f32 light[3] = {1, 1, 1};
};

// `colour` (rgb) fogged by the block `fog` and the pixel's terms: toward the distance fog's colour by
// its share x density, then toward the height colour by the height share x its density. With the
// diffuse blend (`blend`, factor c4.x) both fog colours take the surface's light by the factor.
inline void fogColour(const f32 (*fog)[4], const FogTerms& t, bool blend, f32 colour[3]) {
    const f32 a = saturate(t.distance * fog[0][3]);
    const f32 h = saturate(t.height * fog[2][3]);
    const f32 f = blend ? fog[4][0] : 0.0f;
    for (u32 k = 0; k < 3; ++k) {
        const f32 lit = 1.0f + (t.light[k] - 1.0f) * f;
        colour[k] += (t.colour[k] * lit - colour[k]) * a;
        colour[k] += (fog[2][k] * lit - colour[k]) * h;
    }
}

// The interpolation of the engine's eight-key Hermite curves at `t`, for key positions `pos` and
// values `val` (the graphics layer sits below the engine and keeps its own copy; the two must
// agree): the tone curve and the fog table bake them.
inline f32 hermiteCurve(const f32 pos[8], const f32 val[8], f32 t) {
    constexpr u32 kKeys = 8;
    if (t <= pos[0])
        return val[0];
    if (t >= 1.0f)
        for (u32 i = 0; i < kKeys; ++i)
            if (pos[i] == 1.0f)
                return val[i];
    u32 j = 0;
    for (u32 i = 1; i < kKeys; ++i)
        if (t <= pos[i]) {
            j = i - 1;
            break;
        }
    const f32 a = val[j], b = pos[j], cv = val[j + 1], dp = pos[j + 1];
    const f32 span = dp - b;
    if (span == 0.0f)
        return a;
    f32 e = cv - a;
    if (dp != 1.0f && j + 2 < kKeys && pos[j + 2] != dp)
        e = (span / (pos[j + 2] - dp) * (val[j + 2] - cv) + cv - a) * 0.5f;
    f32 f = cv - a;
    if (j > 0 && b != pos[j - 1]) {
        const f32 g = (1.0f - span / (b - pos[j - 1])) * (a - val[j - 1]) + val[j - 1];
        f = (cv - g) * 0.5f;
    }
    const f32 x = (t - b) / span;
    const f32 r = a + f * x + (3.0f * cv - 3.0f * a - 2.0f * f - e) * x * x +
                  (2.0f * a - 2.0f * cv + f + e) * x * x * x;
    return std::clamp(r, 0.0f, 1.0f);
}

// encodeDepth24 of four depths at once, each lane its operations in their order: into `out` the
// code's high, middle and low bytes over 255.
inline void depth24Lanes(__m128 depth, __m128 out[3]) {
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 inside = _mm_cmplt_ps(depth, one); // not a number: 1
    const __m128 held =
        _mm_or_ps(_mm_and_ps(inside, _mm_and_ps(_mm_cmpgt_ps(depth, _mm_setzero_ps()), depth)),
                  _mm_andnot_ps(inside, one));
    const __m128d scale = _mm_set1_pd(16777215.0), half = _mm_set1_pd(0.5);
    const __m128d low = _mm_mul_pd(_mm_cvtps_pd(held), scale);
    const __m128d high = _mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(held, held)), scale);
    const __m128i lowCode = _mm_cvttpd_epi32(low), highCode = _mm_cvttpd_epi32(high);
    const __m128d lowUp = _mm_cmpge_pd(_mm_sub_pd(low, _mm_cvtepi32_pd(lowCode)), half);
    const __m128d highUp = _mm_cmpge_pd(_mm_sub_pd(high, _mm_cvtepi32_pd(highCode)), half);
    // A rounded-up lane's mask is -1 in both its halves.
    const __m128i up = _mm_castps_si128(
        _mm_shuffle_ps(_mm_castpd_ps(lowUp), _mm_castpd_ps(highUp), _MM_SHUFFLE(2, 0, 2, 0)));
    const __m128i code = _mm_sub_epi32(_mm_unpacklo_epi64(lowCode, highCode), up);
    const __m128i byte = _mm_set1_epi32(0xFF);
    const __m128 levels = _mm_set1_ps(255.0f);
    out[0] = _mm_div_ps(_mm_cvtepi32_ps(_mm_srli_epi32(code, 16)), levels);
    out[1] = _mm_div_ps(_mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(code, 8), byte)), levels);
    out[2] = _mm_div_ps(_mm_cvtepi32_ps(_mm_and_si128(code, byte)), levels);
}

#if defined(__AVX2__)
// depth24Lanes of eight depths at once, each lane its operations in their order.
inline void depth24LanesEight(__m256 depth, __m256 out[3]) {
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 inside = _mm256_cmp_ps(depth, one, _CMP_LT_OS); // not a number: 1
    const __m256 held = _mm256_or_ps(
        _mm256_and_ps(inside, _mm256_and_ps(_mm256_cmp_ps(depth, _mm256_setzero_ps(), _CMP_GT_OS), depth)),
        _mm256_andnot_ps(inside, one));
    const __m256d scale = _mm256_set1_pd(16777215.0), half = _mm256_set1_pd(0.5);
    const __m256d low = _mm256_mul_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(held)), scale);
    const __m256d high = _mm256_mul_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(held, 1)), scale);
    const __m128i lowCode = _mm256_cvttpd_epi32(low), highCode = _mm256_cvttpd_epi32(high);
    // A rounded-up lane's mask is -1 in both its halves: its low halves, in order, say so.
    const __m256i evens = _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6);
    const auto up = [&](__m256d scaled, __m128i code) {
        const __m256d rounded =
            _mm256_cmp_pd(_mm256_sub_pd(scaled, _mm256_cvtepi32_pd(code)), half, _CMP_GE_OS);
        return _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(_mm256_castpd_si256(rounded), evens));
    };
    const __m256i code = _mm256_set_m128i(_mm_sub_epi32(highCode, up(high, highCode)),
                                          _mm_sub_epi32(lowCode, up(low, lowCode)));
    const __m256i byte = _mm256_set1_epi32(0xFF);
    const __m256 levels = _mm256_set1_ps(255.0f);
    out[0] = _mm256_div_ps(_mm256_cvtepi32_ps(_mm256_srli_epi32(code, 16)), levels);
    out[1] = _mm256_div_ps(_mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(code, 8), byte)), levels);
    out[2] = _mm256_div_ps(_mm256_cvtepi32_ps(_mm256_and_si256(code, byte)), levels);
}
#endif

} // namespace port::gpu::shading

namespace port::gpu {

// What lightSurface reads of a lit pixel besides the draw: its point, unit normal and albedo, the
// mask's and cascades' shares where it has them (`shared`), its ambient share, and its light
// accumulation where it is lit deferred.
struct SurfaceLight {
    const f32* world;
    const f32* n;
    const f32* albedo;
    f32 shares[2];
    bool shared;
    f32 ambient;
    const f32* accumulated = nullptr;
};

// What lightSurfaceLanes reads of a draw, set up once for a run of pixels lit deferred all or none: the
// slots that light them, in order, their values in lanes, and the harmonics' columns in lanes.
struct SurfaceLanes {
    struct Light {
        shading::LightKind kind;
        bool reachTested; // positional: a squared reach to skip past
        bool spot;        // positional: a cone term
        bool powered;     // spot: a fall-off exponent other than 1
        bool spanned;     // capsule: a segment of some length
        bool highlights;  // whether its highlights can add anything but zeros to the sum
        bool kept;        // a later light has its place and terms: its geometry is kept for it
        bool grouped;     // its shadow groups' words are numbers: shares of 0 leave all of it
        u32 same;         // the first light with its place and terms (its own index if none)
        f32 power, length2;
        // Positional and capsule: the position (the first end); infinite: the way towards it.
        __m128 position[3];
        __m128 colour[3];
        __m128 groups[2]; // the shadow groups' words, clamped to [0, 1]
        // Positional and capsule: the range's start and scale; infinite: the attenuation in `start`.
        __m128 start, scale;
        __m128 reach;
        __m128 axis[3]; // spot: the cone's axis; capsule: the segment
        __m128 edgeStart, edgeScale, spanLength2;
    };
    SurfaceLanes(const f32 (*registers)[4], const RoutineDrawData& d, f32 wrap, bool deferred);
    Light lights[8];
    u32 count = 0;
    bool deferred, shiny, regions, harmonics;
    bool plainLambert; // no wrap: max(n . l, 0) as the wrapped form gives it
    f32 power;
    __m128 columns[9][3], eye[3], specular[3], covers[2], wrapped, across;
};

// SurfaceLanes(registers, d, wrap, deferred), kept by each thread while what it is set up from stays
// the same bit for bit: the runs of a draw set it up once. The reference holds until the thread's
// next call.
const SurfaceLanes& surfaceLanesOf(const f32 (*registers)[4], const RoutineDrawData& d, f32 wrap,
                                   bool deferred);
// Whether lightSurfaceLanes gives a draw's pixels lightSurface's bits: lit, and its slots
// positional, capsule or infinite lights alone.
bool surfaceLanes(const RoutineDrawData& d);
// The same for its pixels lit deferred (`deferred`) or forward: lit, and no cuboid among the slots
// those pixels take (lit deferred without highlights, the infinite lights alone).
bool surfaceLanes(const RoutineDrawData& d, bool deferred);
// lightSurface of four pixels, lit deferred all or none, in SSE lanes, for a draw surfaceLanes takes: each
// lane the one-pixel form's operations in its order; where a pixel skips a light (out of reach, no
// attenuation) its lane keeps what it had. Into `out` each pixel's colour, into `light` its diffuse
// light; the draw's lights set up once (SurfaceLanes of the pixels' deferred state).
void lightSurfaceLanes(const SurfaceLanes& lights, const SurfaceLight* const px[4], f32 (*out)[4],
                       f32 (*light)[3]);
// What SurfaceLight holds of four pixels, in lanes: `shared` all ones in a lane with the mask's
// shares, `shares` 0 in the others; the albedos by channel; the accumulations (rgb) where lit deferred.
struct SurfaceLightLanes {
    __m128 world[3], n[3], shared, shares[2], ambient, albedo[4], accumulated[3];
};
// The same from the pixels' lanes: each pixel's colour into out[lane], its diffuse light (rgb) into
// light[lane]. Lanes may repeat a pixel.
void lightSurfaceLanes(const SurfaceLanes& lights, const SurfaceLightLanes& in, f32* const out[4],
                       f32* const light[4]);

} // namespace port::gpu
