#pragma once

// What the spot and point shadows share: the seam through which they reach the common map rendering, the
// receivers' pass, the frustum block and the cache bookkeeping (the shadow base's own routines unless a test
// installs others; a missing one is skipped), the shadow camera the shadow system reads while it manages a
// unit, and small vector helpers.

#include "engine/core/math/geometry_types.h"
#include "engine/core/math/vector_math.h"
#include "engine/scene/shadow/shadow_render.h"

#include <cmath>
#include <initializer_list>

class cDraw;
class uShadow;
namespace nDraw {
class Texture;
}

// The operations of the common shadow machinery the kinds call. Recording threads call the draw
// hooks; lateMove calls updateCacheState and cacheStamp.
struct ShadowKindHooks {
    // One caster pass of `view` into its targets.
    void (*renderView)(uShadow* shadow, cDraw* ctx, const ShadowRenderView& view) = nullptr;
    // Copies the spot shadow's cache map and depth into its map and depth target.
    void (*copyShadowMapCache)(uShadow* shadow, cDraw* ctx) = nullptr;
    // The screen-space receive pass that follows every map.
    void (*drawReceivers)(uShadow* shadow, cDraw* ctx) = nullptr;
    // The frustum block of view x projection cut at `distance`.
    void (*writeShadowFrustum)(uShadow* shadow, cDraw* ctx, const Matrix44& view, const Matrix44& projection,
                               f32 distance) = nullptr;
    // The variance blur's block and filter shader for one rectangle: taps stepping 1 / `mapSize`,
    // clamped to [minimum, maximum] in texture units, in the horizontal or vertical direction.
    void (*setupBlurFilter)(uShadow* shadow, cDraw* ctx, u32 mapSize, const f32 minimum[2],
                            const f32 maximum[2], bool vertical) = nullptr;
    // The per-frame cache bookkeeping (which calls isCacheCurrent).
    void (*updateCacheState)(uShadow* shadow) = nullptr;
};
// The installed hooks; null restores the shadow base's. Game thread, before units draw.
void setShadowKindHooks(const ShadowKindHooks* hooks);
const ShadowKindHooks& shadowKindHooks();

// The words of the receiver constant block the kinds write into.
inline constexpr u32 kShadowKindReceiverWords = 92;

namespace shadowkind {

inline constexpr f32 kDegrees = 0.017453292f;
// Light movements below this (per axis) keep the cache.
inline constexpr f32 kMoveTolerance = 0x1p-23f;

inline Vector3 toVector3(const Vector4& v) {
    return {v.x, v.y, v.z, 0.0f};
}
inline Vector3 sum(const Vector4& a, const Vector4& b, f32 k = 1.0f) {
    return {a.x + b.x * k, a.y + b.y * k, a.z + b.z * k, 0.0f};
}
inline void putTriple(f32* at, const Vector4& v) {
    at[0] = v.x;
    at[1] = v.y;
    at[2] = v.z;
}
// 1 / v, 0 for a zero range.
inline f32 reciprocal(f32 v) {
    return v != 0.0f ? 1.0f / v : 0.0f;
}
inline bool movedBeyondTolerance(const Vector4& a, const Vector4& b) {
    return std::fabs(a.x - b.x) >= kMoveTolerance || std::fabs(a.y - b.y) >= kMoveTolerance ||
           std::fabs(a.z - b.z) >= kMoveTolerance;
}
inline bool sameBox(const Obb& a, const Obb& b) {
    for (u32 r = 0; r < 4; ++r)
        for (u32 c = 0; c < 4; ++c)
            if (a.coord.m[r][c] != b.coord.m[r][c])
                return false;
    return a.extent.x == b.extent.x && a.extent.y == b.extent.y && a.extent.z == b.extent.z;
}
// The box as the shadow base passes it: 16 matrix floats, then the extent and a 0.
inline void boxToFloats(const Obb& box, f32* out) {
    for (u32 r = 0; r < 4; ++r)
        for (u32 c = 0; c < 4; ++c)
            out[r * 4 + c] = box.coord.m[r][c];
    out[16] = box.extent.x;
    out[17] = box.extent.y;
    out[18] = box.extent.z;
    out[19] = 0.0f;
}
inline void boxFromFloats(const f32* in, Obb& box) {
    for (u32 r = 0; r < 4; ++r)
        for (u32 c = 0; c < 4; ++c)
            box.coord.m[r][c] = in[r * 4 + c];
    box.extent = Vector3{in[16], in[17], in[18], 0.0f};
}
// The range box handed out while limiting (false otherwise, or without room).
inline bool giveRangeBox(bool limiting, const Obb& box, f32* out) {
    if (!limiting || out == nullptr)
        return false;
    boxToFloats(box, out);
    return true;
}
// Whether two spheres (centre, radius) touch.
inline bool spheresTouch(const f32 a[4], const f32 b[4]) {
    const f32 dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    const f32 r = a[3] + b[3];
    return dx * dx + dy * dy + dz * dz <= r * r;
}
// The light's position and its last one moved with the origin.
inline void shiftLightPositions(Vector4& position, Vector4& last, const Vector3& offset) {
    for (Vector4* p : {&position, &last}) {
        p->x += offset.x;
        p->y += offset.y;
        p->z += offset.z;
    }
}
// A fresh block of `parameter` (a copy of its defaults) when the package gives it at least `words`
// words; null otherwise or when command memory is used up.
f32* openBlock(cDraw* ctx, u32 parameter, u32 words);

} // namespace shadowkind
