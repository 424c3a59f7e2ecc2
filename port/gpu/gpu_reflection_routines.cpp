// The reflections' routines.
//
// - Cube face vertex (the environment maps' face quads: x, y in clip space, then the cube direction
//   of the corner): the position as the clip point (w 1), moved half a pixel as the screen quads
//   are ("gTargetSize"), the direction handed on as the first register. A pixel's direction is
//   then the cube direction of its texel's centre on the face.
// - Cube blur (the environment cube's glossy levels): nine taps of the cube (sampler 0, at the
//   source level "gEnvCube" float 5) along the block's axis u (floats 0-2, made square to the
//   pixel's direction d), at the offsets j x k (float 3) for j = -4 .. 4, each weighted by the
//   Phong lobe (d . tap)^p of the block's power p (float 4). Four passes with the axis turned 45
//   degrees each spread the lobe over the face's plane.
// - Cube blend: the older cube (sampler 0) toward the newer one (sampler 1) by t ("gEnvCube" float
//   6), both read at level float 5 by the pixel's direction.
// - Paraboloid to cube (the dual-paraboloid fill): the pixel's direction turned into the upper
//   map's view (the columns of its view matrix in "gView", as the unit writes them) and read by the
//   paraboloid mapping: with r the unit direction in that view, the upper map (sampler 0) holds
//   z >= 0 at (x, y) / (1 + z), the lower map (sampler 1, its view turned half a turn about the up
//   axis) holds the rest at (-x, y) / (1 - z), both as texture coordinates (0.5 + 0.5 x, 0.5 - 0.5
//   y), at the level "gSourceLevel" names.
// - Paraboloid batch vertex (the primitive lists drawn into a paraboloid map): the batch vertex's
//   position through the paraboloid projection of gpu_paraboloid.h, the texture coordinate and the
//   colour handed on as the batch vertex hands them on; a point outside the view's planes drops
//   its primitive.
// - Cube reflection vertex and surface (a shiny model): the lit vertex's position and normal,
//   placed by "gViewProjection"; the surface reads the cube (sampler 0) by the eye's direction
//   reflected about the normal, r = v - 2 (n . v) n, v from the eye ("gEyePosition") to the point.
// - Mirror vertex and surface: the mirror's corners (world points) placed by "gViewProjection"; the
//   surface reads the mirror's target (sampler 0) where the mirror camera's view-projection
//   ("gMirrorViewProjection") projects the point, the clip point's x and y over w as the target's
//   viewport holds them.
// - Light shaft vertex and volume: the volume's corners placed by "gViewProjection". The volume
//   pixel follows the eye's ray through the six face planes of "gLightShaft" (rows 8-13) to the
//   piece of it inside, and on the face where the ray leaves (each pixel of the volume once,
//   however its faces are culled) writes, for the additive blend, the colour (row 7, rgb times a)
//   times the mean along that piece of the fall-off saturate(distance x a + b) (row 6, the distance
//   from the projector's position, row 4) times the cookie (sampler 0, where the cookie matrix,
//   rows 0-3, projects the point; white without one), over the frustum's diagonal (row 6's z):
//   the integral along the ray in units of the volume's size. Given the scene's depth (a sampler of
//   "FilterDepthTexture", with "gViewProjection" and "gInverseViewProjection") the piece ends at the
//   surface it holds at the pixel, and the face the ray enters by draws instead (from inside the
//   volume, the one it leaves by), as the faces behind a surface fail the depth test.
// Every routine keeps the colour chain of gpu_routine_support.h.

#include "port/gpu/gpu_paraboloid.h"
#include "port/gpu/gpu_routine_support.h"
#include "port/gpu/gpu_shading.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <emmintrin.h>
#include <immintrin.h>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>

namespace port::gpu {
namespace {

using namespace shading;

constexpr u32 kCubeBlurRoutineId = 0x555400C1;
constexpr u32 kCubeBlendRoutineId = 0x555400C2;
constexpr u32 kParaboloidCubeRoutineId = 0x555400C3;
constexpr u32 kCubeReflectRoutineId = 0x555400C4;
constexpr u32 kMirrorSurfaceRoutineId = 0x555400C5;
constexpr u32 kLightShaftRoutineId = 0x555400C6;

// Vertex element types the device declares (float1 .. float4).
constexpr u8 kReflectFloat2 = 1, kReflectFloat4 = 3;

// ---- vertices

constexpr u32 kFaceTargetSize = 0; // width, height, 1 / width, 1 / height

void prepareCubeFace(const ShaderRoutineContext& c, RoutineDrawData& out) {
    std::memset(out.values[kFaceTargetSize], 0, sizeof out.values[kFaceTargetSize]);
    floatConstant(c, "gTargetSize", out.values[kFaceTargetSize]);
}

bool cubeFaceVertex(ShaderRoutineContext& c) {
    if (c.inputCount == 0 || c.outputCount < kScreenQuadOutputs)
        return false;
    LocalDrawData local;
    const RoutineDrawData& d = drawDataOf(c, local, prepareCubeFace);
    const f32* a = c.inputs[0];
    f32 direction[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    // Five floats come packed as (x, y, dx, dy) and (dz), or one element a register.
    const bool apart = c.inputCount >= 2 && c.inputTypes != nullptr && c.inputTypes[0] == kReflectFloat2;
    if (apart) {
        std::memcpy(direction, c.inputs[1], 3 * sizeof(f32));
    } else {
        direction[0] = a[2];
        direction[1] = a[3];
        direction[2] = c.inputCount >= 2 ? c.inputs[1][0] : 0.0f;
    }
    // Half a pixel left and up, as the screen quads move: each pixel then reads the direction of its
    // texel's centre.
    const f32 position[4] = {a[0] - d.values[kFaceTargetSize][2], a[1] + d.values[kFaceTargetSize][3], 0.0f,
                             1.0f};
    std::memcpy(c.outputs[0], position, sizeof position);
    std::memcpy(c.outputs[1], direction, sizeof direction);
    std::memset(c.outputs[2], 0, sizeof c.outputs[2]);
    return true;
}

constexpr u32 kPlacedViewProjection = 0; // rows 0-3
constexpr u32 kPlacedSet = 4;            // [0] 1 with the view-projection

void preparePlaced(const ShaderRoutineContext& c, RoutineDrawData& out) {
    for (u32 k = kPlacedViewProjection; k <= kPlacedSet; ++k)
        std::memset(out.values[k], 0, sizeof out.values[k]);
    out.values[kPlacedSet][0] =
        floatConstant(c, "gViewProjection", out.values[kPlacedViewProjection], 4) ? 1.0f : 0.0f;
}

// The world point `p` (w 1) to the clip point, as it is without a view-projection.
void placePoint(const RoutineDrawData& d, const f32 p[3], f32 out[4]) {
    if (d.values[kPlacedSet][0] == 0.0f) {
        const f32 same[4] = {p[0], p[1], p[2], 1.0f};
        std::memcpy(out, same, sizeof same);
        return;
    }
    const f32(*m)[4] = d.values + kPlacedViewProjection;
    for (u32 j = 0; j < 4; ++j)
        out[j] = p[0] * m[0][j] + p[1] * m[1][j] + p[2] * m[2][j] + m[3][j];
}

// A world point placed, the point handed on (w 1) and, for the shiny models, the normal after it.
bool placedVertex(ShaderRoutineContext& c, bool withNormal) {
    if (c.inputCount == 0 || c.outputCount < kScreenQuadOutputs)
        return false;
    LocalDrawData local;
    const RoutineDrawData& d = drawDataOf(c, local, preparePlaced);
    const f32* a = c.inputs[0];
    placePoint(d, a, c.outputs[0]);
    const f32 world[4] = {a[0], a[1], a[2], 1.0f};
    std::memcpy(c.outputs[1], world, sizeof world);
    f32 normal[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    if (withNormal && c.inputCount >= 2) {
        // The lit vertex packs (x, y, z, nx) and (ny, nz, u, v); apart, the normal is a register.
        const bool packed = c.inputTypes == nullptr || c.inputTypes[0] == kReflectFloat4;
        if (packed) {
            normal[0] = a[3];
            normal[1] = c.inputs[1][0];
            normal[2] = c.inputs[1][1];
        } else {
            std::memcpy(normal, c.inputs[1], 3 * sizeof(f32));
        }
    }
    std::memcpy(c.outputs[2], normal, sizeof normal);
    return true;
}
bool shinyVertex(ShaderRoutineContext& c) {
    return placedVertex(c, true);
}
bool pointVertex(ShaderRoutineContext& c) {
    return placedVertex(c, false);
}

void prepareParaboloidBatch(const ShaderRoutineContext& c, RoutineDrawData& out) {
    paraboloid::prepareRows(c, out, 0);
}

// The primitive lists' vertex (position, colour, texture coordinate) in a paraboloid view.
bool paraboloidBatchVertex(ShaderRoutineContext& c) {
    if (c.inputCount < 3 || c.outputCount < kScreenQuadOutputs)
        return false;
    LocalDrawData local;
    const RoutineDrawData& d = drawDataOf(c, local, prepareParaboloidBatch);
    if (!paraboloid::clipPoint(d.values, c.inputs[0], c.outputs[0]))
        return false;
    std::memcpy(c.outputs[1], c.inputs[2], sizeof c.outputs[1]);
    std::memcpy(c.outputs[2], c.inputs[1], sizeof c.outputs[2]);
    return true;
}

// ---- the cube's levels

constexpr u32 kCubeBlock = kDataOption; // values: "gEnvCube" floats 0-3, 4-7
constexpr u32 kCubeSet = kCubeBlock + 2;
constexpr u32 kCubeTaps = 4; // each side of the centre

void prepareCube(const ShaderRoutineContext& c, RoutineDrawData& out) {
    prepareColourWords(c, out);
    for (u32 k = kCubeBlock; k <= kCubeSet; ++k)
        std::memset(out.values[k], 0, sizeof out.values[k]);
    out.values[kCubeSet][0] = floatConstant(c, "gEnvCube", out.values[kCubeBlock], 2) ? 1.0f : 0.0f;
}

template <class C>
void cubeTexel(C& c, const RoutineDrawData& d, u32 sampler, const f32 direction[3], f32 level, f32 out[4]) {
    const f32 coord[4] = {direction[0], direction[1], direction[2], 0.0f};
    sampleLevel(c, sampler, coord, level, out);
    decodeColour(d.words[kDataDecode0 + sampler], out);
}

// The faces and face coordinates (u, v) of four cube directions (component c of lane k in d[c]),
// each lane sampleRowGeneral's cubeFace in its order.
[[gnu::always_inline]] inline void cubeFaces4(const __m128 d[3], u32* face, f32* u, f32* v) {
    const __m128 sign = _mm_set1_ps(-0.0f), zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
    const auto select = [](__m128 mask, __m128 a, __m128 b) {
        return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
    };
    const __m128 ax = _mm_andnot_ps(sign, d[0]), ay = _mm_andnot_ps(sign, d[1]),
                 az = _mm_andnot_ps(sign, d[2]);
    const __m128 onX = _mm_and_ps(_mm_cmpge_ps(ax, ay), _mm_cmpge_ps(ax, az));
    const __m128 onY = _mm_andnot_ps(onX, _mm_cmpge_ps(ay, az));
    const __m128 up[3] = {_mm_cmpge_ps(d[0], zero), _mm_cmpge_ps(d[1], zero), _mm_cmpge_ps(d[2], zero)};
    const __m128 minus[3] = {_mm_xor_ps(d[0], sign), _mm_xor_ps(d[1], sign), _mm_xor_ps(d[2], sign)};
    const __m128 sc =
        select(onX, select(up[0], minus[2], d[2]), select(onY, d[0], select(up[2], d[0], minus[0])));
    const __m128 tc = select(onY, select(up[1], d[2], minus[2]), minus[1]);
    __m128 ma = select(onX, ax, select(onY, ay, az));
    ma = select(_mm_cmpeq_ps(ma, zero), one, ma);
    const __m128 half = _mm_set1_ps(0.5f);
    _mm_storeu_ps(u, _mm_mul_ps(_mm_add_ps(_mm_div_ps(sc, ma), one), half));
    _mm_storeu_ps(v, _mm_mul_ps(_mm_add_ps(_mm_div_ps(tc, ma), one), half));
    const u32 xs = static_cast<u32>(_mm_movemask_ps(onX)), ys = static_cast<u32>(_mm_movemask_ps(onY));
    for (u32 k = 0; k < 4; ++k) {
        const u32 axis = (xs >> k & 1) != 0 ? 0 : (ys >> k & 1) != 0 ? 1 : 2;
        const u32 ups = static_cast<u32>(_mm_movemask_ps(up[axis]));
        face[k] = 2 * axis + ((ups >> k & 1) != 0 ? 0 : 1);
    }
}

// A run's read of sampler `sampler` at explicit level `level` straight from its texels, where it is
// a General sampler of a texture of `type`; null: it reads through the sampler's own path.
const RowLevelRead* levelRead(const RowShading& row, u32 sampler, ResourceType type, f32 level,
                              RowLevelRead& into) {
    const RowSampler& s = row.samplers[sampler];
    return s.kind == RowSampler::Kind::General && s.setup->type == type && prepareRowLevelRead(s, level, into)
               ? &into
               : nullptr;
}

// A run's RowLevelRead of a cube whose faces are four-byte texels read bilinear, every channel its
// byte / 255 (as a unit layout reads them), set up once a run: up to four reads at once, each lane
// rowLevelRead's bits. Its corners: each row's two texels converted at once and weighed, summed in
// corner order (a corner that does not weigh is the lower one again, its term +0, which a sum of
// terms never below +0 keeps), then put in channel order. Lanes whose corners leave the face (or
// whose coordinates are far off) read through the read's own form.
struct CubeLaneLevel {
    const u8* bits[kCubeFaces] = {};
    size_t pitch = 0;
    s32 width = 0, height = 0;
    f32 widthF = 0.0f, heightF = 0.0f;
};
struct CubeLanes {
    const RowLevelRead* read = nullptr; // null: no four-lane reads
    CubeLaneLevel lower, upper;
    s32 order[4] = {}; // channel c is the sum's lane order[c]
};

// Fills `out` for `read` (null, or one the lanes do not read, leaves out.read null).
inline void prepareCubeLanes([[maybe_unused]] const RowLevelRead* read, CubeLanes& out) {
    out.read = nullptr;
#if defined(__AVX2__)
    if (read == nullptr || read->lower[0].setup == nullptr || read->form != read->lower[0].setup->levelLinear)
        return;
    const ChannelTables* t = read->lower[0].channels;
    if (t == nullptr || !t->unitChannels || t->half || t->texelBytes != 4)
        return;
    for (u32 c = 0; c < 4; ++c) {
        if (t->mask[c] != 0xFF || t->shift[c] % 8 != 0)
            return;
        out.order[c] = static_cast<s32>(t->shift[c] / 8);
    }
    const auto level = [](const RowSampler* faces, CubeLaneLevel& into) {
        for (u32 f = 0; f < kCubeFaces; ++f)
            if (faces[f].bits == nullptr || faces[f].width != faces[0].width ||
                faces[f].height != faces[0].height || faces[f].rowPitch != faces[0].rowPitch ||
                faces[f].width >= (1u << 24) || faces[f].height >= (1u << 24))
                return false;
        for (u32 f = 0; f < kCubeFaces; ++f)
            into.bits[f] = faces[f].bits;
        into.pitch = faces[0].rowPitch;
        into.width = static_cast<s32>(faces[0].width);
        into.height = static_cast<s32>(faces[0].height);
        into.widthF = faces[0].widthF;
        into.heightF = faces[0].heightF;
        return true;
    };
    if (!level(read->lower, out.lower) || (read->blend && !level(read->upper, out.upper)))
        return;
    out.read = read;
#endif
}

#if defined(__AVX2__)
// One level's bilinear reads of the lanes of `mask` (their faces, coordinates), each as the read's
// form gives it; the lanes it cannot take are read by that form on `faces` (the read's level).
[[gnu::always_inline]] inline void cubeLevelLanes(const CubeLanes& cl, const CubeLaneLevel& l,
                                                  const RowSampler* faces, const u32 face[4], __m128 u,
                                                  __m128 v, u32 mask, __m128 out[4]) {
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    const __m128 tu = _mm_mul_ps(u, _mm_set1_ps(l.widthF)), tv = _mm_mul_ps(v, _mm_set1_ps(l.heightF));
    const __m128 coordReach = _mm_set1_ps(65536.0f), texelReach = _mm_set1_ps(4194304.0f);
    const __m128 reached = _mm_and_ps(_mm_and_ps(_mm_cmple_ps(_mm_and_ps(u, magnitude), coordReach),
                                                 _mm_cmple_ps(_mm_and_ps(v, magnitude), coordReach)),
                                      _mm_and_ps(_mm_cmple_ps(_mm_and_ps(tu, magnitude), texelReach),
                                                 _mm_cmple_ps(_mm_and_ps(tv, magnitude), texelReach)));
    const __m128 half = _mm_set1_ps(0.5f), steps256 = _mm_set1_ps(256.0f);
    // rowLinearStep's steps in 1/256 texel; a lane past the reach is set to 0 and read by the form.
    const auto stepsOf = [&](__m128 t) {
        const __m128 x = _mm_add_ps(_mm_mul_ps(_mm_sub_ps(t, half), steps256), half);
        return _mm_and_si128(_mm_cvttps_epi32(_mm_floor_ps(x)), _mm_castps_si128(reached));
    };
    const __m128i stepsU = stepsOf(tu), stepsV = stepsOf(tv);
    const __m128i lowU = _mm_srai_epi32(stepsU, 8), lowV = _mm_srai_epi32(stepsV, 8);
    const __m128i fraction = _mm_set1_epi32(255);
    const __m128i fractionU = _mm_and_si128(stepsU, fraction), fractionV = _mm_and_si128(stepsV, fraction);
    const __m128 step = _mm_set1_ps(1.0f / 256.0f), one = _mm_set1_ps(1.0f);
    const __m128 weightU = _mm_mul_ps(_mm_cvtepi32_ps(fractionU), step),
                 weightV = _mm_mul_ps(_mm_cvtepi32_ps(fractionV), step);
    const __m128 lowerU = _mm_sub_ps(one, weightU), lowerV = _mm_sub_ps(one, weightV);
    __m128 w[4] = {_mm_mul_ps(lowerU, lowerV), _mm_mul_ps(weightU, lowerV), _mm_mul_ps(lowerU, weightV),
                   _mm_mul_ps(weightU, weightV)};
    _MM_TRANSPOSE4_PS(w[0], w[1], w[2], w[3]);
    const __m128i zero = _mm_setzero_si128();
    const __m128i stepX = _mm_sub_epi32(zero, _mm_cmpeq_epi32(fractionU, zero));
    const __m128i stepY = _mm_sub_epi32(zero, _mm_cmpeq_epi32(fractionV, zero));
    // (1 - (fraction == 0)): 1 where the axis steps
    const __m128i stepsX = _mm_add_epi32(stepX, _mm_set1_epi32(1)),
                  stepsY = _mm_add_epi32(stepY, _mm_set1_epi32(1));
    const __m128i inside =
        _mm_and_si128(_mm_and_si128(_mm_cmpgt_epi32(lowU, _mm_set1_epi32(-1)),
                                    _mm_cmpgt_epi32(_mm_set1_epi32(l.width), _mm_add_epi32(lowU, stepsX))),
                      _mm_and_si128(_mm_cmpgt_epi32(lowV, _mm_set1_epi32(-1)),
                                    _mm_cmpgt_epi32(_mm_set1_epi32(l.height), _mm_add_epi32(lowV, stepsY))));
    const u32 fast = mask & static_cast<u32>(_mm_movemask_ps(_mm_and_ps(reached, _mm_castsi128_ps(inside))));
    alignas(16) s32 x0[4], y0[4], dx[4], dy[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(x0), lowU);
    _mm_store_si128(reinterpret_cast<__m128i*>(y0), lowV);
    _mm_store_si128(reinterpret_cast<__m128i*>(dx), stepsX);
    _mm_store_si128(reinterpret_cast<__m128i*>(dy), stepsY);
    const __m256 scale = _mm256_set1_ps(255.0f);
    const __m256i top = _mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1),
                  bottom = _mm256_setr_epi32(2, 2, 2, 2, 3, 3, 3, 3);
    const __m128i order = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cl.order));
    alignas(16) f32 us[4], vs[4];
    if (fast != mask) {
        _mm_store_ps(us, u);
        _mm_store_ps(vs, v);
    }
    for (u32 k = 0; k < 4; ++k) {
        if ((mask >> k & 1) == 0)
            continue;
        if ((fast >> k & 1) == 0) {
            const f32 coord[4] = {us[k], vs[k], 0.0f, 0.0f};
            f32 texel[4];
            cl.read->form(faces[face[k]], coord, texel);
            out[k] = _mm_loadu_ps(texel);
            continue;
        }
        const u8* row0 = l.bits[face[k]] + static_cast<size_t>(y0[k]) * l.pitch;
        const u8* row1 = row0 + static_cast<size_t>(dy[k]) * l.pitch;
        const size_t left = static_cast<size_t>(x0[k]) * 4, right = left + static_cast<size_t>(dx[k]) * 4;
        const auto word = [](const u8* at) {
            s32 x;
            std::memcpy(&x, at, 4);
            return _mm_cvtsi32_si128(x);
        };
        const __m128i upperRow = _mm_unpacklo_epi32(word(row0 + left), word(row0 + right));
        const __m128i lowerRow = _mm_unpacklo_epi32(word(row1 + left), word(row1 + right));
        const __m256 wk = _mm256_castps128_ps256(w[k]);
        const __m256 upperTerms =
            _mm256_mul_ps(_mm256_div_ps(_mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(upperRow)), scale),
                          _mm256_permutevar8x32_ps(wk, top));
        const __m256 lowerTerms =
            _mm256_mul_ps(_mm256_div_ps(_mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(lowerRow)), scale),
                          _mm256_permutevar8x32_ps(wk, bottom));
        __m128 sum = _mm_add_ps(_mm256_castps256_ps128(upperTerms), _mm256_extractf128_ps(upperTerms, 1));
        sum = _mm_add_ps(sum, _mm256_castps256_ps128(lowerTerms));
        sum = _mm_add_ps(sum, _mm256_extractf128_ps(lowerTerms, 1));
        out[k] = _mm_permutevar_ps(sum, order);
    }
}
#endif

// rowLevelRead of the lanes of `mask` (lane k face[k] at (u[k], v[k])) into out[k], for a run's
// CubeLanes that has a read.
[[gnu::always_inline]] inline void cubeLaneReads(const CubeLanes& cl, const u32 face[4], const f32 u[4],
                                                 const f32 v[4], u32 mask, f32 out[4][4]) {
#if defined(__AVX2__)
    const RowLevelRead& r = *cl.read;
    const __m128 lu = _mm_loadu_ps(u), lv = _mm_loadu_ps(v);
    __m128 lower[4], upper[4];
    cubeLevelLanes(cl, cl.lower, r.lower, face, lu, lv, mask, lower);
    if (r.blend) {
        cubeLevelLanes(cl, cl.upper, r.upper, face, lu, lv, mask, upper);
        const __m128 keep = _mm_set1_ps(1.0f - r.fraction), share = _mm_set1_ps(r.fraction);
        for (u32 k = 0; k < 4; ++k)
            if ((mask >> k & 1) != 0)
                lower[k] = _mm_add_ps(_mm_mul_ps(lower[k], keep), _mm_mul_ps(upper[k], share));
    }
    for (u32 k = 0; k < 4; ++k)
        if ((mask >> k & 1) != 0)
            _mm_storeu_ps(out[k], lower[k]);
#else
    for (u32 k = 0; k < 4; ++k)
        if ((mask >> k & 1) != 0) {
            const f32 coord[4] = {u[k], v[k], 0.0f, 0.0f};
            rowLevelRead(*cl.read, face[k], coord, out[k]);
        }
#endif
}

// cubeTexel, through `read` where a run has one.
template <class C>
void cubeTexelWith(C& c, const RoutineDrawData& d, u32 sampler, const RowLevelRead* read,
                   const f32 direction[3], f32 level, f32 out[4]) {
    if (read == nullptr)
        return cubeTexel(c, d, sampler, direction, level, out);
    const __m128 alone[3] = {_mm_set1_ps(direction[0]), _mm_set1_ps(direction[1]), _mm_set1_ps(direction[2])};
    u32 face[4];
    f32 u[4], v[4];
    cubeFaces4(alone, face, u, v);
    const f32 coord[4] = {u[0], v[0], 0.0f, 0.0f};
    rowLevelRead(*read, face[0], coord, out);
    decodeColour(d.words[kDataDecode0 + sampler], out);
}

// Each pixel of a run through `body` as runForm takes them.
template <class Body> [[gnu::always_inline]] inline void eachRunPixel(RowShading& row, Body body) {
    for (u32 i = 0; i < row.count; ++i) {
        RowPixel pixel{row, i, row.inputs[i], row.inputCount, kRowOutputs};
        row.results[i] = kRowAsIs;
        if (!body(pixel))
            row.results[i] = kRowNothing;
    }
}

// The blur's taps j = -4 .. 4 four at once, each lane the one-tap form's operations in its order:
// the unit direction dir + j spread axis (component c of tap j + 4 in taps[c]) and its lobe's base
// max(tap . dir, 0) in lobes; with `faces`, each tap's cube face and coordinates too.
struct CubeTapFaces {
    u32 face[2 * kCubeTaps + 4];
    f32 u[2 * kCubeTaps + 4], v[2 * kCubeTaps + 4];
};
inline void cubeBlurTaps(const f32 dir[3], const f32 axis[3], f32 spread, f32 (*taps)[2 * kCubeTaps + 4],
                         f32* lobes, CubeTapFaces* faces) {
    for (u32 first = 0; first < 2 * kCubeTaps + 1; first += 4) {
        f32 j[4];
        for (u32 k = 0; k < 4; ++k)
            j[k] = static_cast<f32>(static_cast<s32>(first + k) - static_cast<s32>(kCubeTaps));
        const __m128 along = _mm_mul_ps(_mm_loadu_ps(j), _mm_set1_ps(spread));
        alignas(16) f32 v[3][4];
        for (u32 c = 0; c < 3; ++c)
            _mm_store_ps(v[c], _mm_add_ps(_mm_set1_ps(dir[c]), _mm_mul_ps(along, _mm_set1_ps(axis[c]))));
        f32 divided[4];
        normalise3Lanes(v, divided);
        const __m128 t[3] = {_mm_load_ps(v[0]), _mm_load_ps(v[1]), _mm_load_ps(v[2])};
        const __m128 cosine = _mm_add_ps(
            _mm_add_ps(_mm_mul_ps(t[0], _mm_set1_ps(dir[0])), _mm_mul_ps(t[1], _mm_set1_ps(dir[1]))),
            _mm_mul_ps(t[2], _mm_set1_ps(dir[2])));
        // std::max(cosine, 0): 0 only where the cosine is below it
        const __m128 below = _mm_cmplt_ps(cosine, _mm_setzero_ps());
        _mm_storeu_ps(lobes + first, _mm_andnot_ps(below, cosine));
        for (u32 c = 0; c < 3; ++c)
            _mm_storeu_ps(taps[c] + first, t[c]);
        if (faces != nullptr)
            cubeFaces4(t, faces->face + first, faces->u + first, faces->v + first);
    }
}

// The blur; `read` (a run's, or null) reads the cube's level straight from its faces' texels, and
// `lanes` (a run's, or null) four of its taps at once.
template <class C> bool cubeBlurWith(C& c, const RowLevelRead* read, const CubeLanes* lanesRead = nullptr) {
    if (c.inputCount == 0 || c.outputCount == 0)
        return false;
    LocalDrawData local;
    const RoutineDrawData& d = drawDataOf(c, local, prepareCube);
    f32 dir[3] = {c.inputs[0][0], c.inputs[0][1], c.inputs[0][2]};
    if (normalise3(dir) < kNormaliseEpsilon)
        return false;
    const f32* block = d.values[kCubeBlock];
    const f32 spread = block[3], exponent = std::max(d.values[kCubeBlock + 1][0], 1.0f);
    const f32 level = d.values[kCubeBlock + 1][1];
    // The axis square to the direction; along the direction itself there is nothing to spread.
    f32 axis[3] = {block[0], block[1], block[2]};
    const f32 along = dot3(axis, dir);
    for (u32 k = 0; k < 3; ++k)
        axis[k] -= along * dir[k];
    const bool spreads = d.values[kCubeSet][0] != 0.0f && normalise3(axis) >= 1e-4f && spread > 0.0f;
    f32 sum[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    f32 total = 0.0f;
    const s32 reach = spreads ? static_cast<s32>(kCubeTaps) : 0;
    // A run's taps: their directions and lobes worked out four at once, their powers remembered.
    constexpr u32 kTapCount = 2 * kCubeTaps + 1;
    alignas(16) f32 taps[3][kTapCount + 3], lobes[kTapCount + 3];
    CubeTapFaces faces;
    const bool lanes = std::is_same_v<C, RowPixel> && spreads;
    if (lanes)
        cubeBlurTaps(dir, axis, spread, taps, lobes, read != nullptr ? &faces : nullptr);
    if (lanes && read != nullptr && lanesRead != nullptr && lanesRead->read == read) {
        // Every tap's weight first (the powers are the same whenever asked), then the taps that weigh
        // read four at once, then summed in the taps' order.
        f32 weights[kTapCount + 3];
        u32 weighs = 0;
        for (u32 at = 0; at < kTapCount; ++at) {
            weights[at] = power(c, lobes[at], exponent);
            weighs |= weights[at] > 0.0f ? 1u << at : 0u;
        }
        f32 texels[kTapCount + 3][4];
        for (u32 first = 0; first < kTapCount; first += 4)
            if (const u32 mask = weighs >> first & 15; mask != 0)
                cubeLaneReads(*lanesRead, faces.face + first, faces.u + first, faces.v + first, mask,
                              texels + first);
        for (u32 at = 0; at < kTapCount; ++at) {
            if ((weighs >> at & 1) == 0)
                continue;
            const f32 w = weights[at];
            decodeColour(d.words[kDataDecode0], texels[at]);
            for (u32 k = 0; k < 4; ++k)
                sum[k] += w * texels[at][k];
            total += w;
        }
    } else
        for (s32 j = -reach; j <= reach; ++j) {
            f32 tap[3];
            f32 w;
            const u32 at = static_cast<u32>(j + reach);
            if (lanes) {
                tap[0] = taps[0][at];
                tap[1] = taps[1][at];
                tap[2] = taps[2][at];
                w = power(c, lobes[at], exponent);
            } else {
                for (u32 k = 0; k < 3; ++k)
                    tap[k] = dir[k] + static_cast<f32>(j) * spread * axis[k];
                normalise3(tap);
                w = std::pow(std::max(dot3(tap, dir), 0.0f), exponent);
            }
            if (!(w > 0.0f))
                continue;
            f32 texel[4];
            if (read != nullptr && lanes) {
                const f32 coord[4] = {faces.u[at], faces.v[at], 0.0f, 0.0f};
                rowLevelRead(*read, faces.face[at], coord, texel);
                decodeColour(d.words[kDataDecode0], texel);
            } else {
                cubeTexelWith(c, d, 0, read, tap, level, texel);
            }
            for (u32 k = 0; k < 4; ++k)
                sum[k] += w * texel[k];
            total += w;
        }
    if (!(total > 0.0f))
        return false;
    for (f32& v : sum)
        v /= total;
    writeEncoded(c, d, sum);
    return true;
}
template <class C> bool cubeBlur(C& c) {
    return cubeBlurWith(c, nullptr);
}

// The run form: the cube's level read straight from its faces, set up once a run.
[[gnu::flatten]] void cubeBlurRun(RowShading& row) {
    const RoutineDrawData& d = *row.context->drawData;
    RowLevelRead cube;
    const RowLevelRead* read =
        levelRead(row, 0, ResourceType::CubeTexture, d.values[kCubeBlock + 1][1], cube);
    CubeLanes lanes;
    prepareCubeLanes(read, lanes);
    eachRunPixel(row, [&](RowPixel& p) { return cubeBlurWith(p, read, &lanes); });
}

// The blend; `reads` (a run's, each null where it has none) read the cubes' level.
template <class C> bool cubeBlendWith(C& c, const RowLevelRead* const reads[2]) {
    if (c.inputCount == 0 || c.outputCount == 0)
        return false;
    LocalDrawData local;
    const RoutineDrawData& d = drawDataOf(c, local, prepareCube);
    const f32 dir[3] = {c.inputs[0][0], c.inputs[0][1], c.inputs[0][2]};
    const f32 level = d.values[kCubeBlock + 1][1];
    const f32 t = d.values[kCubeBlock + 1][2];
    f32 older[4], newer[4];
    cubeTexelWith(c, d, 0, reads[0], dir, level, older);
    cubeTexelWith(c, d, 1, reads[1], dir, level, newer);
    f32 colour[4];
    for (u32 k = 0; k < 4; ++k)
        colour[k] = older[k] + (newer[k] - older[k]) * t;
    writeEncoded(c, d, colour);
    return true;
}
template <class C> bool cubeBlend(C& c) {
    const RowLevelRead* const none[2] = {nullptr, nullptr};
    return cubeBlendWith(c, none);
}

// The xyz of input 0 of the n (1 to 4) pixels from `first` on, a component a register; a short
// group's spare lanes repeat its last pixel (the callers' masks leave them unread).
void groupVectors4(const RowShading& row, u32 first, u32 n, __m128 out[3]) {
    const f32* at[4];
    for (u32 l = 0; l < 4; ++l)
        at[l] = row.inputs[first + std::min(l, n - 1)][0];
    for (u32 k = 0; k < 3; ++k)
        out[k] = _mm_setr_ps(at[0][k], at[1][k], at[2][k], at[3][k]);
}

// The run form: the cubes' level read straight from their faces, set up once a run; where both are
// read by CubeLanes, four pixels at once, each lane the one-pixel form's operations in its order.
[[gnu::flatten]] void cubeBlendRun(RowShading& row) {
    const RoutineDrawData& d = *row.context->drawData;
    const f32 level = d.values[kCubeBlock + 1][1];
    RowLevelRead cubes[2];
    const RowLevelRead* const reads[2] = {levelRead(row, 0, ResourceType::CubeTexture, level, cubes[0]),
                                          levelRead(row, 1, ResourceType::CubeTexture, level, cubes[1])};
    CubeLanes lanes[2];
    prepareCubeLanes(reads[0], lanes[0]);
    prepareCubeLanes(reads[1], lanes[1]);
    if (row.inputCount == 0 || lanes[0].read == nullptr || lanes[1].read == nullptr) {
        eachRunPixel(row, [&](RowPixel& p) { return cubeBlendWith(p, reads); });
        return;
    }
    const f32 t = d.values[kCubeBlock + 1][2];
    const RowResult result = srgbEncodes(d.words[kDataEncode0]) ? kRowEncoded : kRowAsIs;
    for (u32 first = 0; first < row.count; first += 4) {
        const u32 n = std::min(row.count - first, 4u), mask = (1u << n) - 1;
        __m128 dir[3];
        groupVectors4(row, first, n, dir);
        u32 face[4];
        f32 u[4], v[4];
        cubeFaces4(dir, face, u, v);
        f32 older[4][4], newer[4][4];
        cubeLaneReads(lanes[0], face, u, v, mask, older);
        cubeLaneReads(lanes[1], face, u, v, mask, newer);
        decodeColours(d.words[kDataDecode0], older, n);
        decodeColours(d.words[kDataDecode0 + 1], newer, n);
        for (u32 l = 0; l < n; ++l) {
            f32* colour = row.colours[first + l];
            for (u32 k = 0; k < 4; ++k)
                colour[k] = older[l][k] + (newer[l][k] - older[l][k]) * t;
            row.results[first + l] = result;
        }
    }
}

// ---- the dual-paraboloid fill

constexpr u32 kParaboloidView = kDataOption; // rows: the view's columns 0-2
constexpr u32 kParaboloidLevel = kParaboloidView + 3;

void prepareParaboloid(const ShaderRoutineContext& c, RoutineDrawData& out) {
    prepareColourWords(c, out);
    for (u32 k = kParaboloidView; k <= kParaboloidLevel; ++k)
        std::memset(out.values[k], 0, sizeof out.values[k]);
    f32 view[4][4] = {};
    if (floatConstant(c, "gView", view[0], 4)) {
        std::memcpy(out.values[kParaboloidView], view[0], 3 * sizeof view[0]);
    } else {
        // The upper map's own view: x to -x, y to z, z to y.
        const f32 upper[3][4] = {{-1, 0, 0, 0}, {0, 0, 1, 0}, {0, 1, 0, 0}};
        std::memcpy(out.values[kParaboloidView], upper, sizeof upper);
    }
    f32 level[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    floatConstant(c, "gSourceLevel", level);
    out.values[kParaboloidLevel][0] = level[0];
}

// The fill; `reads` (a run's, each null where it has none) read the maps' level.
template <class C> bool paraboloidCubeWith(C& c, const RowLevelRead* const reads[2]) {
    if (c.inputCount == 0 || c.outputCount == 0)
        return false;
    LocalDrawData local;
    const RoutineDrawData& d = drawDataOf(c, local, prepareParaboloid);
    const f32(*view)[4] = d.values + kParaboloidView;
    f32 r[3];
    for (u32 k = 0; k < 3; ++k)
        r[k] = dot3(c.inputs[0], view[k]);
    if (normalise3(r) < kNormaliseEpsilon)
        return false;
    const bool upper = r[2] >= 0.0f;
    const f32 x = upper ? r[0] / (1.0f + r[2]) : -r[0] / (1.0f - r[2]);
    const f32 y = upper ? r[1] / (1.0f + r[2]) : r[1] / (1.0f - r[2]);
    const u32 sampler = upper ? 0 : 1;
    const f32 coord[4] = {0.5f + 0.5f * x, 0.5f - 0.5f * y, 0.0f, 0.0f};
    f32 colour[4] = {}; // every sampler writes all four; the optimiser cannot see it through each
    if (reads[sampler] != nullptr)
        rowLevelRead(*reads[sampler], 0, coord, colour);
    else
        sampleLevel(c, sampler, coord, d.values[kParaboloidLevel][0], colour);
    decodeColour(d.words[kDataDecode0 + sampler], colour);
    writeEncoded(c, d, colour);
    return true;
}
template <class C> bool paraboloidCube(C& c) {
    const RowLevelRead* const none[2] = {nullptr, nullptr};
    return paraboloidCubeWith(c, none);
}

// The level a run's `read` of a 2D map takes, as a sampler whose four-pixel bilinear form reads it:
// only where that read takes one level (no blend) bilinear, and the sampler's level is the very
// same one (its texels' address), so each lane gives the bits rowLevelRead gives.
bool paraboloidLevelLanes(const RowSampler& s, const RowLevelRead* read, f32 level, RowSampler& out) {
    if (read == nullptr || read->blend || read->form != s.setup->levelLinear)
        return false;
    bool linear = false;
    return prepareRowLevelAt(*s.setup, level, out, linear) && linear && out.bits == read->lower[0].bits &&
           out.width == read->lower[0].width && out.height == read->lower[0].height &&
           out.channels == read->lower[0].channels;
}

// The run form: each map's level read straight from its texels, set up once a run. Where both maps
// are read bilinear from one level, four pixels at once: each lane the one-pixel form's operations
// in its order, the lanes of each hemisphere read by its map's four-pixel form.
[[gnu::flatten]] void paraboloidCubeRun(RowShading& row) {
    const RoutineDrawData& d = *row.context->drawData;
    const f32 level = d.values[kParaboloidLevel][0];
    RowLevelRead maps[2];
    const RowLevelRead* const reads[2] = {levelRead(row, 0, ResourceType::Texture, level, maps[0]),
                                          levelRead(row, 1, ResourceType::Texture, level, maps[1])};
    RowSampler lanes[2];
    if (row.inputCount == 0 || !paraboloidLevelLanes(row.samplers[0], reads[0], level, lanes[0]) ||
        !paraboloidLevelLanes(row.samplers[1], reads[1], level, lanes[1])) {
        eachRunPixel(row, [&](RowPixel& p) { return paraboloidCubeWith(p, reads); });
        return;
    }
    const auto select = [](__m128 mask, __m128 a, __m128 b) {
        return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
    };
    const f32(*view)[4] = d.values + kParaboloidView;
    const __m128 one = _mm_set1_ps(1.0f), half = _mm_set1_ps(0.5f);
    for (u32 first = 0; first < row.count; first += 4) {
        const u32 n = std::min(row.count - first, 4u);
        __m128 p[3];
        groupVectors4(row, first, n, p);
        __m128 r[3];
        for (u32 k = 0; k < 3; ++k)
            r[k] = _mm_add_ps(_mm_add_ps(_mm_mul_ps(p[0], _mm_set1_ps(view[k][0])),
                                         _mm_mul_ps(p[1], _mm_set1_ps(view[k][1]))),
                              _mm_mul_ps(p[2], _mm_set1_ps(view[k][2])));
        const __m128 length = _mm_sqrt_ps(
            _mm_add_ps(_mm_add_ps(_mm_mul_ps(r[0], r[0]), _mm_mul_ps(r[1], r[1])), _mm_mul_ps(r[2], r[2])));
        // normalise3: divided where long enough (a length of no number keeps its vector and goes on).
        const __m128 longEnough = _mm_cmpge_ps(length, _mm_set1_ps(kNormaliseEpsilon));
        for (u32 k = 0; k < 3; ++k)
            r[k] = select(longEnough, _mm_div_ps(r[k], length), r[k]);
        const u32 fails =
            static_cast<u32>(_mm_movemask_ps(_mm_cmplt_ps(length, _mm_set1_ps(kNormaliseEpsilon))));
        const __m128 upper = _mm_cmpge_ps(r[2], _mm_setzero_ps());
        const __m128 below = select(upper, _mm_add_ps(one, r[2]), _mm_sub_ps(one, r[2]));
        const __m128 x = _mm_div_ps(select(upper, r[0], _mm_xor_ps(r[0], _mm_set1_ps(-0.0f))), below);
        const __m128 y = _mm_div_ps(r[1], below);
        alignas(16) f32 us[4], vs[4];
        _mm_store_ps(us, _mm_add_ps(half, _mm_mul_ps(half, x)));
        _mm_store_ps(vs, _mm_sub_ps(half, _mm_mul_ps(half, y)));
        const u32 drawn = ~fails & ((1u << n) - 1);
        const u32 ups = static_cast<u32>(_mm_movemask_ps(upper)) & drawn, downs = ~ups & drawn;
        f32 texels[4][4] = {};
        if (ups != 0)
            rowLinear4(lanes[0], us, vs, ups, texels);
        if (downs != 0)
            rowLinear4(lanes[1], us, vs, downs, texels);
        for (u32 l = 0; l < n; ++l) {
            const u32 i = first + l;
            if ((drawn >> l & 1) == 0) {
                row.results[i] = kRowNothing;
                continue;
            }
            decodeColour(d.words[kDataDecode0 + ((ups >> l & 1) != 0 ? 0 : 1)], texels[l]);
            RowPixel pixel{row, i, row.inputs[i], row.inputCount, kRowOutputs};
            writeEncoded(pixel, d, texels[l]);
        }
    }
}

// ---- the shiny surface

constexpr u32 kShinyEye = kDataOption;

void prepareShiny(const ShaderRoutineContext& c, RoutineDrawData& out) {
    prepareColourWords(c, out);
    std::memset(out.values[kShinyEye], 0, sizeof out.values[kShinyEye]);
    floatConstant(c, "gEyePosition", out.values[kShinyEye]);
}

// The surface; `read` (a run's, or null) reads the cube.
template <class C> bool cubeReflectWith(C& c, const RowLevelRead* read) {
    if (c.inputCount < 2 || c.outputCount == 0)
        return false;
    LocalDrawData local;
    const RoutineDrawData& d = drawDataOf(c, local, prepareShiny);
    const f32* world = c.inputs[0];
    const f32* eye = d.values[kShinyEye];
    f32 v[3] = {world[0] - eye[0], world[1] - eye[1], world[2] - eye[2]};
    f32 n[3] = {c.inputs[1][0], c.inputs[1][1], c.inputs[1][2]};
    if (normalise3(v) < kNormaliseEpsilon || normalise3(n) < kNormaliseEpsilon)
        return false;
    const f32 twice = 2.0f * dot3(n, v);
    const f32 r[3] = {v[0] - twice * n[0], v[1] - twice * n[1], v[2] - twice * n[2]};
    f32 colour[4];
    cubeTexelWith(c, d, 0, read, r, 0.0f, colour);
    colour[3] = 1.0f;
    writeEncoded(c, d, colour);
    return true;
}
template <class C> bool cubeReflect(C& c) {
    return cubeReflectWith(c, nullptr);
}

// The run form: the cube read straight from its faces, set up once a run; where CubeLanes reads
// it, four pixels at once, each lane the one-pixel form's operations in its order.
[[gnu::flatten]] void cubeReflectRun(RowShading& row) {
    RowLevelRead cube;
    const RowLevelRead* read = levelRead(row, 0, ResourceType::CubeTexture, 0.0f, cube);
    CubeLanes lanes;
    prepareCubeLanes(read, lanes);
    if (row.inputCount < 2 || lanes.read == nullptr) {
        eachRunPixel(row, [&](RowPixel& p) { return cubeReflectWith(p, read); });
        return;
    }
    const RoutineDrawData& d = *row.context->drawData;
    const f32* eye = d.values[kShinyEye];
    const RowResult result = srgbEncodes(d.words[kDataEncode0]) ? kRowEncoded : kRowAsIs;
    const auto dot = [](const __m128 a[3], const __m128 b[3]) {
        return _mm_add_ps(_mm_add_ps(_mm_mul_ps(a[0], b[0]), _mm_mul_ps(a[1], b[1])), _mm_mul_ps(a[2], b[2]));
    };
    // normalise3 in lanes; the lanes too short to divide, by bit.
    const auto normalised = [](__m128 x[3]) {
        const __m128 length = _mm_sqrt_ps(
            _mm_add_ps(_mm_add_ps(_mm_mul_ps(x[0], x[0]), _mm_mul_ps(x[1], x[1])), _mm_mul_ps(x[2], x[2])));
        const __m128 epsilon = _mm_set1_ps(kNormaliseEpsilon);
        const __m128 longEnough = _mm_cmpge_ps(length, epsilon);
        for (u32 k = 0; k < 3; ++k)
            x[k] =
                _mm_or_ps(_mm_and_ps(longEnough, _mm_div_ps(x[k], length)), _mm_andnot_ps(longEnough, x[k]));
        return static_cast<u32>(_mm_movemask_ps(_mm_cmplt_ps(length, epsilon)));
    };
    for (u32 first = 0; first < row.count; first += 4) {
        const u32 n = std::min(row.count - first, 4u);
        // A short group's spare lanes repeat its last pixel; the mask leaves them unread.
        const f32(*at[4])[4];
        for (u32 l = 0; l < 4; ++l)
            at[l] = row.inputs[first + std::min(l, n - 1)];
        __m128 v[3], normal[3];
        for (u32 k = 0; k < 3; ++k) {
            v[k] = _mm_sub_ps(_mm_setr_ps(at[0][0][k], at[1][0][k], at[2][0][k], at[3][0][k]),
                              _mm_set1_ps(eye[k]));
            normal[k] = _mm_setr_ps(at[0][1][k], at[1][1][k], at[2][1][k], at[3][1][k]);
        }
        const u32 fails = normalised(v) | normalised(normal);
        const __m128 twice = _mm_mul_ps(_mm_set1_ps(2.0f), dot(normal, v));
        const __m128 r[3] = {_mm_sub_ps(v[0], _mm_mul_ps(twice, normal[0])),
                             _mm_sub_ps(v[1], _mm_mul_ps(twice, normal[1])),
                             _mm_sub_ps(v[2], _mm_mul_ps(twice, normal[2]))};
        const u32 drawn = ~fails & ((1u << n) - 1);
        u32 face[4];
        f32 u[4], w[4];
        cubeFaces4(r, face, u, w);
        f32 texels[4][4] = {};
        cubeLaneReads(lanes, face, u, w, drawn, texels);
        decodeColours(d.words[kDataDecode0], texels, n);
        for (u32 l = 0; l < n; ++l) {
            const u32 i = first + l;
            if ((drawn >> l & 1) == 0) {
                row.results[i] = kRowNothing;
                continue;
            }
            texels[l][3] = 1.0f;
            copyColour(texels[l], row.colours[i]);
            row.results[i] = result;
        }
    }
}

// ---- the mirror

constexpr u32 kMirrorMatrix = kDataOption; // rows 0-3
constexpr u32 kMirrorSet = kMirrorMatrix + 4;

void prepareMirror(const ShaderRoutineContext& c, RoutineDrawData& out) {
    prepareColourWords(c, out);
    for (u32 k = kMirrorMatrix; k <= kMirrorSet; ++k)
        std::memset(out.values[k], 0, sizeof out.values[k]);
    out.values[kMirrorSet][0] =
        floatConstant(c, "gMirrorViewProjection", out.values[kMirrorMatrix], 4) ? 1.0f : 0.0f;
}

template <class C> bool mirrorSurface(C& c) {
    if (c.inputCount == 0 || c.outputCount == 0)
        return false;
    LocalDrawData local;
    const RoutineDrawData& d = drawDataOf(c, local, prepareMirror);
    if (d.values[kMirrorSet][0] == 0.0f || !samplerBound(c, 0))
        return false;
    const f32* p = c.inputs[0];
    const f32(*m)[4] = d.values + kMirrorMatrix;
    f32 q[4];
    for (u32 j = 0; j < 4; ++j)
        q[j] = p[0] * m[0][j] + p[1] * m[1][j] + p[2] * m[2][j] + m[3][j];
    if (!(q[3] > 0.0f))
        return false;
    const f32 coord[4] = {0.5f + 0.5f * q[0] / q[3], 0.5f - 0.5f * q[1] / q[3], 0.0f, 0.0f};
    f32 colour[4] = {}; // as above
    sampleLevel(c, 0, coord, 0.0f, colour);
    decodeColour(d.words[kDataDecode0], colour);
    colour[3] = 1.0f;
    writeEncoded(c, d, colour);
    return true;
}

// The mirror four pixels at a time where its map is read bilinear from one level: each lane the
// pixel's place in the mirror's view in its order, and the four samples at once.
[[gnu::flatten]] void mirrorSurfaceRun(RowShading& row) {
    using Lanes = f32 __attribute__((vector_size(16)));
    const RoutineDrawData& d = *row.context->drawData;
    const RowSampler& s = row.samplers[0];
    const RowPixel head{row, 0, row.inputs[0], row.inputCount, kRowOutputs};
    if (row.count == 0 || row.inputCount == 0 || d.values[kMirrorSet][0] == 0.0f || !samplerBound(head, 0) ||
        s.kind != RowSampler::Kind::Linear) {
        runForm<mirrorSurface<RowPixel>>(row);
        return;
    }
    const auto all = [](f32 x) { return Lanes{x, x, x, x}; };
    const f32(*m)[4] = d.values + kMirrorMatrix;
    const RowResult result = srgbEncodes(d.words[kDataEncode0]) ? kRowEncoded : kRowAsIs;
    for (u32 first = 0; first < row.count; first += 4) {
        const u32 n = std::min(row.count - first, 4u);
        // A short group's spare lanes repeat its last pixel; the mask leaves them unread.
        const f32* at[4];
        for (u32 l = 0; l < 4; ++l)
            at[l] = row.inputs[first + std::min(l, n - 1)][0];
        Lanes p[3];
        for (u32 k = 0; k < 3; ++k)
            p[k] = Lanes{at[0][k], at[1][k], at[2][k], at[3][k]};
        Lanes q[4];
        for (u32 j = 0; j < 4; ++j)
            q[j] = p[0] * all(m[0][j]) + p[1] * all(m[1][j]) + p[2] * all(m[2][j]) + all(m[3][j]);
        const auto placed = q[3] > 0.0f;
        const Lanes u = 0.5f + 0.5f * q[0] / q[3], v = 0.5f - 0.5f * q[1] / q[3];
        u32 mask = 0;
        for (u32 l = 0; l < n; ++l)
            mask |= placed[l] != 0 ? 1u << l : 0u;
        const f32 us[4] = {u[0], u[1], u[2], u[3]}, vs[4] = {v[0], v[1], v[2], v[3]};
        f32 texels[4][4] = {};
        rowLinear4(s, us, vs, mask, texels);
        decodeColours(d.words[kDataDecode0], texels, n);
        for (u32 l = 0; l < n; ++l) {
            if ((mask >> l & 1) == 0) {
                row.results[first + l] = kRowNothing;
                continue;
            }
            texels[l][3] = 1.0f;
            copyColour(texels[l], row.colours[first + l]);
            row.results[first + l] = result;
        }
    }
}

// ---- the light shaft

constexpr u32 kShaftBlock = 0; // rows 0-15: "gLightShaft"
constexpr u32 kShaftEye = 16;
constexpr u32 kShaftSet = 17;                   // [0] 1 with the block, [1] the scene depth's sampler + 1
constexpr u32 kShaftViewProjection = 18;        // rows 18-21: "gViewProjection"
constexpr u32 kShaftInverseViewProjection = 22; // rows 22-25: "gInverseViewProjection"
constexpr u32 kShaftPlanes = 6;
// Samples along the piece of the ray inside the volume, at the midpoints of equal steps.
constexpr u32 kShaftSteps = 16;
static_assert(kShaftInverseViewProjection + 3 < RoutineDrawData::kValues);

void prepareShaft(const ShaderRoutineContext& c, RoutineDrawData& out) {
    prepareColourWords(c, out);
    for (u32 k = kShaftBlock; k <= kShaftSet; ++k)
        std::memset(out.values[k], 0, sizeof out.values[k]);
    out.values[kShaftSet][0] = floatConstant(c, "gLightShaft", out.values[kShaftBlock], 16) ? 1.0f : 0.0f;
    floatConstant(c, "gEyePosition", out.values[kShaftEye]);
    for (u32 k = kShaftViewProjection; k < kShaftInverseViewProjection + 4; ++k)
        std::memset(out.values[k], 0, sizeof out.values[k]);
    // The scene's depth needs both matrices: one finds the pixel, the other its surface.
    const bool placed =
        floatConstant(c, "gViewProjection", out.values[kShaftViewProjection], 4) &&
        floatConstant(c, "gInverseViewProjection", out.values[kShaftInverseViewProjection], 4);
    if (placed && c.table != nullptr)
        for (const ShaderConstant& constant : c.table->constants)
            if (constant.registerSet == ShaderRegisterSet::Sampler &&
                constant.name.find("__FilterDepthTexture") != std::string::npos)
                out.values[kShaftSet][1] = static_cast<f32>(constant.registerIndex + 1);
}

// How far along the eye's `ray` the scene's surface stands at the pixel of the world point `p`;
// nothing without the scene's depth, and no end where it holds the far plane.
template <class C>
std::optional<f32> lightShaftSceneReach(C& c, const RoutineDrawData& d, const f32 p[3], const f32 eye[3],
                                        const f32 ray[3]) {
    if (d.values[kShaftSet][1] == 0.0f)
        return std::nullopt;
    const u32 sampler = static_cast<u32>(d.values[kShaftSet][1]) - 1;
    if (!samplerBound(c, sampler))
        return std::nullopt;
    const f32(*m)[4] = d.values + kShaftViewProjection;
    f32 q[4];
    for (u32 j = 0; j < 4; ++j)
        q[j] = p[0] * m[0][j] + p[1] * m[1][j] + p[2] * m[2][j] + m[3][j];
    if (!(q[3] > 0.0f))
        return std::nullopt;
    const f32 x = q[0] / q[3], y = q[1] / q[3];
    const f32 coord[4] = {0.5f + 0.5f * x, 0.5f - 0.5f * y, 0.0f, 0.0f};
    f32 texel[4];
    sampleLevel(c, sampler, coord, 0.0f, texel);
    const f32 z = texelDepth(d.words[kDataDecode0 + sampler], texel);
    if (!(z < 1.0f))
        return std::numeric_limits<f32>::max();
    const f32(*inv)[4] = d.values + kShaftInverseViewProjection;
    f32 w[4];
    for (u32 j = 0; j < 4; ++j)
        w[j] = x * inv[0][j] + y * inv[1][j] + z * inv[2][j] + inv[3][j];
    if (w[3] == 0.0f)
        return std::numeric_limits<f32>::max();
    const f32 surface[3] = {w[0] / w[3] - eye[0], w[1] / w[3] - eye[1], w[2] / w[3] - eye[2]};
    return dot3(surface, ray);
}

// The piece of the eye's ray through the pixel's point that the pixel marches: the unit `ray` and
// its distances `enter` and `leave`; false where the pixel draws nothing.
template <class C> bool lightShaftPiece(C& c, const RoutineDrawData& d, f32 ray[3], f32& enter, f32& leave) {
    const f32(*b)[4] = d.values + kShaftBlock;
    const f32* eye = d.values[kShaftEye];
    const f32* point = c.inputs[0];
    ray[0] = point[0] - eye[0];
    ray[1] = point[1] - eye[1];
    ray[2] = point[2] - eye[2];
    const f32 reach = normalise3(ray);
    if (reach < kNormaliseEpsilon)
        return false;
    // The faces' normals all face in or all face out; the drawn point lies on one face and inside
    // or on the others, so their sum there has the inside's sign.
    f32 inside = 0.0f;
    for (u32 i = 0; i < kShaftPlanes; ++i)
        inside += dot3(b[8 + i], point) + b[8 + i][3];
    const f32 sign = inside < 0.0f ? -1.0f : 1.0f;
    enter = 0.0f;
    leave = reach * 2.0f + 1.0f;
    for (u32 i = 0; i < kShaftPlanes; ++i) {
        const f32 at = sign * (dot3(b[8 + i], eye) + b[8 + i][3]);
        const f32 rate = sign * dot3(b[8 + i], ray);
        if (rate > 0.0f)
            enter = std::max(enter, -at / rate);
        else if (rate < 0.0f)
            leave = std::min(leave, -at / rate);
        else if (at < 0.0f)
            return false;
    }
    const f32 tolerance = 1e-3f * std::max(1.0f, reach);
    if (!(leave > enter))
        return false;
    if (const std::optional<f32> surface = lightShaftSceneReach(c, d, point, eye, ray)) {
        // With the scene's depth the march stops at its surface. The faces behind a surface fail the
        // depth test, so the face the ray enters by draws (the one it leaves by, from inside).
        const bool first = enter > 0.0f ? reach <= enter + tolerance : reach >= leave - tolerance;
        if (!first)
            return false;
        leave = std::min(leave, *surface);
        if (!(leave > enter))
            return false;
    } else if (reach < leave - tolerance) {
        // Only where the ray leaves the volume: the faces it enters by draw nothing.
        return false;
    }
    return true;
}

// The colour of a piece's marched sum over `step`s.
void shaftColour(const RoutineDrawData& d, f32 sum, f32 step, f32 colour[4]) {
    const f32(*b)[4] = d.values + kShaftBlock;
    const f32 size = b[6][2] > 0.0f ? b[6][2] : 1.0f;
    const f32 amount = sum * step / size * b[7][3];
    colour[0] = b[7][0] * amount;
    colour[1] = b[7][1] * amount;
    colour[2] = b[7][2] * amount;
    colour[3] = 1.0f;
}

template <class C> bool lightShaft(C& c) {
    if (c.inputCount == 0 || c.outputCount == 0)
        return false;
    LocalDrawData local;
    const RoutineDrawData& d = drawDataOf(c, local, prepareShaft);
    if (d.values[kShaftSet][0] == 0.0f)
        return false;
    f32 ray[3], enter, leave;
    if (!lightShaftPiece(c, d, ray, enter, leave))
        return false;
    const f32(*b)[4] = d.values + kShaftBlock;
    const f32* eye = d.values[kShaftEye];
    const f32 step = (leave - enter) / static_cast<f32>(kShaftSteps);
    const f32 scale = b[6][0], offset = b[6][1];
    const bool cookie = samplerBound(c, 0);
    f32 sum = 0.0f;
    for (u32 s = 0; s < kShaftSteps; ++s) {
        const f32 t = enter + (static_cast<f32>(s) + 0.5f) * step;
        const f32 p[3] = {eye[0] + ray[0] * t, eye[1] + ray[1] * t, eye[2] + ray[2] * t};
        const f32 away[3] = {p[0] - b[4][0], p[1] - b[4][1], p[2] - b[4][2]};
        f32 light = saturate(std::sqrt(dot3(away, away)) * scale + offset);
        if (cookie && light > 0.0f) {
            f32 q[4];
            for (u32 j = 0; j < 4; ++j)
                q[j] = p[0] * b[0][j] + p[1] * b[1][j] + p[2] * b[2][j] + b[3][j];
            if (q[3] != 0.0f) {
                const f32 coord[4] = {q[0] / q[3], q[1] / q[3], 0.0f, 0.0f};
                f32 texel[4];
                sampleLevel(c, 0, coord, 0.0f, texel);
                decodeColour(d.words[kDataDecode0], texel);
                light *= texel[0];
            }
        }
        sum += light;
    }
    f32 colour[4];
    shaftColour(d, sum, step, colour);
    writeEncoded(c, d, colour);
    return true;
}

// lightShaftSceneReach of four pixels (lane k the point and unit ray of pixel k) for the scene's
// depth read by `depth`: `reached` all ones where there is a distance, in `surface`. The depth is
// read only in lanes that have not failed.
[[gnu::always_inline]] inline void lightShaftSceneReaches(const RoutineDrawData& d, const RowSampler& depth,
                                                          const __m128 point[3], const __m128 ray[3],
                                                          __m128 fails, __m128& surface, __m128& reached) {
    const auto select = [](__m128 mask, __m128 a, __m128 b) {
        return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
    };
    // v m for the world point v (w 1) and the four rows of m.
    const auto through = [](const __m128 v[3], const f32(*m)[4], u32 j) {
        return _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(v[0], _mm_set1_ps(m[0][j])),
                                                _mm_mul_ps(v[1], _mm_set1_ps(m[1][j]))),
                                     _mm_mul_ps(v[2], _mm_set1_ps(m[2][j]))),
                          _mm_set1_ps(m[3][j]));
    };
    const f32(*m)[4] = d.values + kShaftViewProjection;
    const __m128 q[4] = {through(point, m, 0), through(point, m, 1), through(point, m, 2),
                         through(point, m, 3)};
    reached = _mm_cmpgt_ps(q[3], _mm_setzero_ps());
    const __m128 x = _mm_div_ps(q[0], q[3]), y = _mm_div_ps(q[1], q[3]);
    const __m128 half = _mm_set1_ps(0.5f);
    alignas(16) f32 us[4], vs[4], depths[4] = {};
    _mm_store_ps(us, _mm_add_ps(half, _mm_mul_ps(half, x)));
    _mm_store_ps(vs, _mm_sub_ps(half, _mm_mul_ps(half, y)));
    const u32 sampler = static_cast<u32>(d.values[kShaftSet][1]) - 1;
    const u32 reading = static_cast<u32>(_mm_movemask_ps(_mm_andnot_ps(fails, reached)));
    for (u32 k = 0; k < 4; ++k) {
        if ((reading >> k & 1) == 0)
            continue;
        const f32 coord[4] = {us[k], vs[k], 0.0f, 0.0f};
        f32 texel[4];
        sampleRowLevel(depth, coord, 0.0f, texel);
        depths[k] = texelDepth(d.words[kDataDecode0 + sampler], texel);
    }
    const __m128 z = _mm_load_ps(depths);
    const f32(*inv)[4] = d.values + kShaftInverseViewProjection;
    const auto back = [&](u32 j) {
        return _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(x, _mm_set1_ps(inv[0][j])),
                                                _mm_mul_ps(y, _mm_set1_ps(inv[1][j]))),
                                     _mm_mul_ps(z, _mm_set1_ps(inv[2][j]))),
                          _mm_set1_ps(inv[3][j]));
    };
    const __m128 w[4] = {back(0), back(1), back(2), back(3)};
    const f32* eye = d.values[kShaftEye];
    __m128 along[3];
    for (u32 k = 0; k < 3; ++k)
        along[k] = _mm_sub_ps(_mm_div_ps(w[k], w[3]), _mm_set1_ps(eye[k]));
    const __m128 distance = _mm_add_ps(_mm_add_ps(_mm_mul_ps(along[0], ray[0]), _mm_mul_ps(along[1], ray[1])),
                                       _mm_mul_ps(along[2], ray[2]));
    // No end where it holds the far plane, nor where the surface is at infinity.
    const __m128 endless =
        _mm_or_ps(_mm_cmpnlt_ps(z, _mm_set1_ps(1.0f)), _mm_cmpeq_ps(w[3], _mm_setzero_ps()));
    surface = select(endless, _mm_set1_ps(std::numeric_limits<f32>::max()), distance);
}

// lightShaftPiece of four pixels (lane k the point of pixel k), each lane its operations in its
// order, the scene's depth read by `depth` where it is bound; `drawn` all ones in the lanes of
// pixels that draw.
[[gnu::always_inline]] inline void lightShaftPieces(const RoutineDrawData& d, const RowSampler* depth,
                                                    const __m128 point[3], __m128 ray[3], __m128& enter,
                                                    __m128& leave, __m128& drawn) {
    const f32(*b)[4] = d.values + kShaftBlock;
    const f32* eye = d.values[kShaftEye];
    const auto select = [](__m128 mask, __m128 a, __m128 b) {
        return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
    };
    const auto dot = [](const f32* plane, const __m128 v[3]) {
        return _mm_add_ps(
            _mm_add_ps(_mm_mul_ps(_mm_set1_ps(plane[0]), v[0]), _mm_mul_ps(_mm_set1_ps(plane[1]), v[1])),
            _mm_mul_ps(_mm_set1_ps(plane[2]), v[2]));
    };
    for (u32 k = 0; k < 3; ++k)
        ray[k] = _mm_sub_ps(point[k], _mm_set1_ps(eye[k]));
    const __m128 reach = _mm_sqrt_ps(_mm_add_ps(
        _mm_add_ps(_mm_mul_ps(ray[0], ray[0]), _mm_mul_ps(ray[1], ray[1])), _mm_mul_ps(ray[2], ray[2])));
    // (a lane too short to divide fails, whatever its ray)
    for (u32 k = 0; k < 3; ++k)
        ray[k] = _mm_div_ps(ray[k], reach);
    __m128 fails = _mm_cmplt_ps(reach, _mm_set1_ps(kNormaliseEpsilon));
    __m128 inside = _mm_setzero_ps();
    for (u32 i = 0; i < kShaftPlanes; ++i)
        inside = _mm_add_ps(inside, _mm_add_ps(dot(b[8 + i], point), _mm_set1_ps(b[8 + i][3])));
    const __m128 sign = select(_mm_cmplt_ps(inside, _mm_setzero_ps()), _mm_set1_ps(-1.0f), _mm_set1_ps(1.0f));
    enter = _mm_setzero_ps();
    leave = _mm_add_ps(_mm_mul_ps(reach, _mm_set1_ps(2.0f)), _mm_set1_ps(1.0f));
    for (u32 i = 0; i < kShaftPlanes; ++i) {
        const __m128 at = _mm_mul_ps(sign, _mm_set1_ps(dot3(b[8 + i], eye) + b[8 + i][3]));
        const __m128 rate = _mm_mul_ps(sign, dot(b[8 + i], ray));
        const __m128 cut = _mm_div_ps(_mm_xor_ps(at, _mm_set1_ps(-0.0f)), rate);
        const __m128 rising = _mm_cmpgt_ps(rate, _mm_setzero_ps()),
                     falling = _mm_cmplt_ps(rate, _mm_setzero_ps());
        // std::max(enter, cut) and std::min(leave, cut)
        enter = select(rising, select(_mm_cmplt_ps(enter, cut), cut, enter), enter);
        leave = select(falling, select(_mm_cmplt_ps(cut, leave), cut, leave), leave);
        fails =
            _mm_or_ps(fails, _mm_andnot_ps(_mm_or_ps(rising, falling), _mm_cmplt_ps(at, _mm_setzero_ps())));
    }
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 tolerance = _mm_mul_ps(_mm_set1_ps(1e-3f), select(_mm_cmplt_ps(one, reach), reach, one));
    fails = _mm_or_ps(fails, _mm_cmpngt_ps(leave, enter));
    __m128 surface = _mm_setzero_ps(), reached = _mm_setzero_ps();
    if (depth != nullptr)
        lightShaftSceneReaches(d, *depth, point, ray, fails, surface, reached);
    // With the scene's depth the march stops at its surface. The faces behind a surface fail the
    // depth test, so the face the ray enters by draws (the one it leaves by, from inside).
    const __m128 first =
        select(_mm_cmpgt_ps(enter, _mm_setzero_ps()), _mm_cmple_ps(reach, _mm_add_ps(enter, tolerance)),
               _mm_cmpge_ps(reach, _mm_sub_ps(leave, tolerance)));
    fails = _mm_or_ps(fails, _mm_andnot_ps(first, reached));
    leave = select(reached, select(_mm_cmplt_ps(surface, leave), surface, leave), leave);
    fails = _mm_or_ps(fails, _mm_and_ps(reached, _mm_cmpngt_ps(leave, enter)));
    // Only where the ray leaves the volume: the faces it enters by draw nothing.
    fails = _mm_or_ps(fails, _mm_andnot_ps(reached, _mm_cmplt_ps(reach, _mm_sub_ps(leave, tolerance))));
    drawn = _mm_andnot_ps(fails, _mm_castsi128_ps(_mm_set1_epi32(-1)));
}

#if defined(__AVX__)
// lightShaftPieces of eight pixels, the same operations lane for lane; the scene's depth read four
// lanes at a time by lightShaftSceneReaches.
[[gnu::always_inline]] inline void lightShaftPieces8(const RoutineDrawData& d, const RowSampler* depth,
                                                     const __m256 point[3], __m256 ray[3], __m256& enter,
                                                     __m256& leave, __m256& drawn) {
    const f32(*b)[4] = d.values + kShaftBlock;
    const f32* eye = d.values[kShaftEye];
    const auto select = [](__m256 mask, __m256 a, __m256 b) {
        return _mm256_or_ps(_mm256_and_ps(mask, a), _mm256_andnot_ps(mask, b));
    };
    const auto dot = [](const f32* plane, const __m256 v[3]) {
        return _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(plane[0]), v[0]),
                                           _mm256_mul_ps(_mm256_set1_ps(plane[1]), v[1])),
                             _mm256_mul_ps(_mm256_set1_ps(plane[2]), v[2]));
    };
    const auto cmp = [](__m256 a, __m256 b, auto predicate) {
        return _mm256_cmp_ps(a, b, decltype(predicate)::value);
    };
    using Lt = std::integral_constant<int, _CMP_LT_OQ>;
    using Gt = std::integral_constant<int, _CMP_GT_OQ>;
    using Le = std::integral_constant<int, _CMP_LE_OQ>;
    using Ge = std::integral_constant<int, _CMP_GE_OQ>;
    using Ngt = std::integral_constant<int, _CMP_NGT_UQ>;
    const __m256 zero = _mm256_setzero_ps();
    for (u32 k = 0; k < 3; ++k)
        ray[k] = _mm256_sub_ps(point[k], _mm256_set1_ps(eye[k]));
    const __m256 reach = _mm256_sqrt_ps(
        _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(ray[0], ray[0]), _mm256_mul_ps(ray[1], ray[1])),
                      _mm256_mul_ps(ray[2], ray[2])));
    // (a lane too short to divide fails, whatever its ray)
    for (u32 k = 0; k < 3; ++k)
        ray[k] = _mm256_div_ps(ray[k], reach);
    __m256 fails = cmp(reach, _mm256_set1_ps(kNormaliseEpsilon), Lt{});
    __m256 inside = zero;
    for (u32 i = 0; i < kShaftPlanes; ++i)
        inside = _mm256_add_ps(inside, _mm256_add_ps(dot(b[8 + i], point), _mm256_set1_ps(b[8 + i][3])));
    const __m256 sign = select(cmp(inside, zero, Lt{}), _mm256_set1_ps(-1.0f), _mm256_set1_ps(1.0f));
    enter = zero;
    leave = _mm256_add_ps(_mm256_mul_ps(reach, _mm256_set1_ps(2.0f)), _mm256_set1_ps(1.0f));
    for (u32 i = 0; i < kShaftPlanes; ++i) {
        const __m256 at = _mm256_mul_ps(sign, _mm256_set1_ps(dot3(b[8 + i], eye) + b[8 + i][3]));
        const __m256 rate = _mm256_mul_ps(sign, dot(b[8 + i], ray));
        const __m256 cut = _mm256_div_ps(_mm256_xor_ps(at, _mm256_set1_ps(-0.0f)), rate);
        const __m256 rising = cmp(rate, zero, Gt{}), falling = cmp(rate, zero, Lt{});
        // std::max(enter, cut) and std::min(leave, cut)
        enter = select(rising, select(cmp(enter, cut, Lt{}), cut, enter), enter);
        leave = select(falling, select(cmp(cut, leave, Lt{}), cut, leave), leave);
        fails = _mm256_or_ps(fails, _mm256_andnot_ps(_mm256_or_ps(rising, falling), cmp(at, zero, Lt{})));
    }
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 tolerance = _mm256_mul_ps(_mm256_set1_ps(1e-3f), select(cmp(one, reach, Lt{}), reach, one));
    fails = _mm256_or_ps(fails, cmp(leave, enter, Ngt{}));
    __m256 surface = zero, reached = zero;
    if (depth != nullptr) {
        const auto half = [](const __m256 v[3], u32 h, __m128 out[3]) {
            for (u32 k = 0; k < 3; ++k)
                out[k] = h == 0 ? _mm256_castps256_ps128(v[k]) : _mm256_extractf128_ps(v[k], 1);
        };
        __m128 points[2][3], rays[2][3], surfaces[2], reaches[2];
        for (u32 h = 0; h < 2; ++h) {
            half(point, h, points[h]);
            half(ray, h, rays[h]);
            const __m128 failing = h == 0 ? _mm256_castps256_ps128(fails) : _mm256_extractf128_ps(fails, 1);
            lightShaftSceneReaches(d, *depth, points[h], rays[h], failing, surfaces[h], reaches[h]);
        }
        surface = _mm256_set_m128(surfaces[1], surfaces[0]);
        reached = _mm256_set_m128(reaches[1], reaches[0]);
    }
    // With the scene's depth the march stops at its surface. The faces behind a surface fail the
    // depth test, so the face the ray enters by draws (the one it leaves by, from inside).
    const __m256 first = select(cmp(enter, zero, Gt{}), cmp(reach, _mm256_add_ps(enter, tolerance), Le{}),
                                cmp(reach, _mm256_sub_ps(leave, tolerance), Ge{}));
    fails = _mm256_or_ps(fails, _mm256_andnot_ps(first, reached));
    leave = select(reached, select(cmp(surface, leave, Lt{}), surface, leave), leave);
    fails = _mm256_or_ps(fails, _mm256_and_ps(reached, cmp(leave, enter, Ngt{})));
    // Only where the ray leaves the volume: the faces it enters by draw nothing.
    fails = _mm256_or_ps(fails, _mm256_andnot_ps(reached, cmp(reach, _mm256_sub_ps(leave, tolerance), Lt{})));
    drawn = _mm256_andnot_ps(fails, _mm256_castsi256_ps(_mm256_set1_epi32(-1)));
}
#endif

// Four or eight lanes of floats, and their square roots.
using ShaftLanes = f32 __attribute__((vector_size(16)));
#if defined(__AVX__)
using WideShaftLanes = f32 __attribute__((vector_size(32)));
#endif
template <class L> [[gnu::always_inline]] inline L shaftRoots(L x) {
#if defined(__AVX__)
    if constexpr (sizeof(L) == 32)
        return std::bit_cast<L>(_mm256_sqrt_ps(std::bit_cast<__m256>(x)));
    else
#endif
        return std::bit_cast<L>(_mm_sqrt_ps(std::bit_cast<__m128>(x)));
}
// A group's march: its sums of the steps' shares, each lane its pixel's steps in their order.
template <class L>
[[gnu::always_inline]] inline L shaftMarch(const RoutineDrawData& d, L enter, L step, const L (&ray)[3]) {
    const f32(*b)[4] = d.values + kShaftBlock;
    const f32* eye = d.values[kShaftEye];
    const L one = L{} + 1.0f, zero = L{};
    L sum = zero;
    for (u32 s = 0; s < kShaftSteps; ++s) {
        const L t = enter + (static_cast<f32>(s) + 0.5f) * step;
        L away[3];
        for (u32 c = 0; c < 3; ++c)
            away[c] = (eye[c] + ray[c] * t) - b[4][c];
        const L length = shaftRoots((away[0] * away[0] + away[1] * away[1]) + away[2] * away[2]);
        const L x = length * b[6][0] + b[6][1];
        // saturate's: below 1 or else 1 (NaN too), then above 0 or else 0.
        const L upper = x < 1.0f ? x : one;
        sum += upper > 0.0f ? upper : zero;
    }
    return sum;
}

// The run form: without a cookie, four pixels' marches at once, each lane a pixel's steps with the
// one-pixel form's operations in its order (its sum too); the pieces are found pixel by pixel.
[[gnu::flatten]] void lightShaftRun(RowShading& row) {
    const RoutineDrawData& d = *row.context->drawData;
    if (d.values[kShaftSet][0] == 0.0f || row.inputCount == 0 ||
        row.samplers[0].kind != RowSampler::Kind::Nothing)
        return runForm<lightShaft<RowPixel>>(row);
    // The scene's depth where its sampler is listed and bound.
    const RowSampler* depth = nullptr;
    if (d.values[kShaftSet][1] != 0.0f) {
        const u32 sampler = static_cast<u32>(d.values[kShaftSet][1]) - 1;
        if (sampler < kPixelSamplers && row.samplers[sampler].kind != RowSampler::Kind::Nothing)
            depth = &row.samplers[sampler];
    }
    struct Group {
        u32 first = 0, count = 0, drawing = 0;
        __m128 enter = _mm_setzero_ps(), step = _mm_setzero_ps(), ray[3] = {};
        alignas(16) f32 steps[4] = {};
    };
    // A group's pieces; false where none of its pixels draws (the faces the rays enter by draw
    // nothing: whole groups of them march no steps).
    [[maybe_unused]] const auto place = [&](u32 first, Group& g) {
        g.first = first;
        g.count = std::min(row.count - first, 4u);
        // The group's points, the last repeated past the run's end; the lanes of pixels that draw
        // nothing march too, their sums left unread.
        const auto lanesOf = [&](u32 c) {
            const auto at = [&](u32 k) { return row.inputs[first + std::min(k, g.count - 1)][0][c]; };
            return _mm_setr_ps(at(0), at(1), at(2), at(3));
        };
        const __m128 point[3] = {lanesOf(0), lanesOf(1), lanesOf(2)};
        __m128 leave, drawn;
        lightShaftPieces(d, depth, point, g.ray, g.enter, leave, drawn);
        g.step = _mm_div_ps(_mm_sub_ps(leave, g.enter), _mm_set1_ps(static_cast<f32>(kShaftSteps)));
        _mm_store_ps(g.steps, g.step);
        g.drawing = static_cast<u32>(_mm_movemask_ps(drawn));
        for (u32 k = 0; k < g.count; ++k)
            row.results[first + k] = kRowNothing;
        return g.drawing != 0;
    };
    const auto finish = [&](const Group& g, __m128 sum) {
        alignas(16) f32 sums[4];
        _mm_store_ps(sums, sum);
        for (u32 k = 0; k < g.count; ++k) {
            const u32 i = g.first + k;
            if ((g.drawing >> k & 1) == 0)
                continue;
            RowPixel pixel{row, i, row.inputs[i], row.inputCount, kRowOutputs};
            f32 colour[4];
            shaftColour(d, sums[k], g.steps[k], colour);
            writeEncoded(pixel, d, colour);
        }
    };
    const auto narrowMarch = [&](const Group& g) {
        const ShaftLanes ray[3] = {std::bit_cast<ShaftLanes>(g.ray[0]), std::bit_cast<ShaftLanes>(g.ray[1]),
                                   std::bit_cast<ShaftLanes>(g.ray[2])};
        return std::bit_cast<__m128>(
            shaftMarch(d, std::bit_cast<ShaftLanes>(g.enter), std::bit_cast<ShaftLanes>(g.step), ray));
    };
#if defined(__AVX__)
    // Eight pixels' pieces at once, split into their two groups.
    Group placed[2];
    u32 placing = 0, placedCount = 0;
    const auto placeEight = [&](u32 first) {
        const u32 n = std::min(row.count - first, 8u);
        const auto lanesOf = [&](u32 c) {
            const auto at = [&](u32 k) { return row.inputs[first + std::min(k, n - 1)][0][c]; };
            return _mm256_setr_ps(at(0), at(1), at(2), at(3), at(4), at(5), at(6), at(7));
        };
        const __m256 point[3] = {lanesOf(0), lanesOf(1), lanesOf(2)};
        __m256 ray[3], enter, leave, drawn;
        lightShaftPieces8(d, depth, point, ray, enter, leave, drawn);
        const __m256 step =
            _mm256_div_ps(_mm256_sub_ps(leave, enter), _mm256_set1_ps(static_cast<f32>(kShaftSteps)));
        const u32 drawing = static_cast<u32>(_mm256_movemask_ps(drawn));
        for (u32 k = 0; k < n; ++k)
            row.results[first + k] = kRowNothing;
        placedCount = 0;
        placing = 0;
        for (u32 h = 0; h < 2 && 4 * h < n; ++h) {
            const auto part = [h](__m256 v) {
                return h == 0 ? _mm256_castps256_ps128(v) : _mm256_extractf128_ps(v, 1);
            };
            Group& g = placed[placedCount];
            g.first = first + 4 * h;
            g.count = std::min(n - 4 * h, 4u);
            g.drawing = drawing >> (4 * h) & 15;
            if (g.drawing == 0)
                continue;
            g.enter = part(enter);
            g.step = part(step);
            for (u32 c = 0; c < 3; ++c)
                g.ray[c] = part(ray[c]);
            _mm_store_ps(g.steps, g.step);
            ++placedCount;
        }
    };
#endif
    Group waiting;
    bool held = false;
    for (u32 first = 0; first < row.count; first += 4) {
        Group g;
#if defined(__AVX__)
        if (first % 8 == 0)
            placeEight(first);
        if (placing == placedCount || placed[placing].first != first)
            continue;
        g = placed[placing++];
        if (!held) {
            waiting = g;
            held = true;
            continue;
        }
        const auto both = [](__m128 low, __m128 high) {
            return std::bit_cast<WideShaftLanes>(_mm256_set_m128(high, low));
        };
        const WideShaftLanes ray[3] = {both(waiting.ray[0], g.ray[0]), both(waiting.ray[1], g.ray[1]),
                                       both(waiting.ray[2], g.ray[2])};
        const __m256 sums = std::bit_cast<__m256>(
            shaftMarch(d, both(waiting.enter, g.enter), both(waiting.step, g.step), ray));
        finish(waiting, _mm256_castps256_ps128(sums));
        finish(g, _mm256_extractf128_ps(sums, 1));
        held = false;
#else
        if (!place(first, g))
            continue;
        finish(g, narrowMarch(g));
#endif
    }
    if (held)
        finish(waiting, narrowMarch(waiting));
}

} // namespace

void addReflectionRoutines(std::vector<UtilityRoutine>& out) {
    out.push_back(
        {kCubeFaceVertexRoutineId, "cube face vertex", "cubefacevertex", kVertexStage, cubeFaceVertex});
    out.push_back({kShinyVertexRoutineId, "shiny surface vertex", "shinyvertex", kVertexStage, shinyVertex,
                   preparePlaced});
    out.push_back({kPlacedPointVertexRoutineId, "placed point vertex", "placedpointvertex", kVertexStage,
                   pointVertex, preparePlaced});
    out.push_back({kParaboloidBatchVertexRoutineId, "paraboloid batch vertex", "paraboloidbatchvertex",
                   kVertexStage, paraboloidBatchVertex, prepareParaboloidBatch});
    out.push_back({kCubeBlurRoutineId, "cube blur", "cubeblur", kPixelStage, cubeBlur<ShaderRoutineContext>,
                   prepareCube, cubeBlurRun});
    out.push_back({kCubeBlendRoutineId, "cube blend", "cubeblend", kPixelStage,
                   cubeBlend<ShaderRoutineContext>, prepareCube, cubeBlendRun});
    out.push_back({kParaboloidCubeRoutineId, "paraboloid to cube", "paraboloidcube", kPixelStage,
                   paraboloidCube<ShaderRoutineContext>, prepareParaboloid, paraboloidCubeRun});
    out.push_back({kCubeReflectRoutineId, "cube reflection", "cubereflect", kPixelStage,
                   cubeReflect<ShaderRoutineContext>, prepareShiny, cubeReflectRun});
    out.push_back({kMirrorSurfaceRoutineId, "mirror surface", "mirrorsurface", kPixelStage,
                   mirrorSurface<ShaderRoutineContext>, prepareMirror, mirrorSurfaceRun});
    out.push_back({kLightShaftRoutineId, "light shaft", "lightshaft", kPixelStage,
                   lightShaft<ShaderRoutineContext>, prepareShaft, lightShaftRun});
}

} // namespace port::gpu
