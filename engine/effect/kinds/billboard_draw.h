#pragma once

// What the billboard draws hand on beside the centred BillboardVertex (billboard_vertex.h): the
// sized quads' 32-byte vertex (four a particle) and the 32-byte record a GPU particle buffer expands
// on its own. Shaders read these layouts as they stand.

#include "engine/core/math/math_types.h"
#include "engine/effect/kinds/billboard_vertex.h"

#include <cstddef>

class cDraw;
class cParticleManager;

// A corner of a sized quad (SizeBillboard).
struct SizeBillboardVertex {
    f32 x, y, z;
    u32 mColor;
    u16 u, v;
    u16 mVertexWord;
    u16 mScalar;
    u16 mAngle;   // 4096ths of a turn, truncated, neither masked nor biased
    s16 mOffsetX; // world units, truncated
    s16 mOffsetY;
    u16 mTexIndex; // texture index - 0x80
};
static_assert(offsetof(SizeBillboardVertex, mAngle) == 0x18 &&
              offsetof(SizeBillboardVertex, mOffsetX) == 0x1a);
static_assert(offsetof(SizeBillboardVertex, mTexIndex) == 0x1e && sizeof(SizeBillboardVertex) == 32);

// One particle for a GPU particle buffer; the buffer writes the corner words of each of its four
// corners.
struct GpuBillboardRecord {
    f32 x, y, z;
    u32 mColor;
    u16 mSize;   // trunc(size x 256) - 0x8000
    u16 mCell;   // pattern cell - 0x8000
    u16 mScalar; // 8.8 scalar - 0x8000
    u16 mAngle;  // angle units (not masked) - 0x8000
    s16 mCorner[2];
    u32 mUnused;
};
static_assert(offsetof(GpuBillboardRecord, mSize) == 0x10 && offsetof(GpuBillboardRecord, mAngle) == 0x16);
static_assert(offsetof(GpuBillboardRecord, mCorner) == 0x18 && sizeof(GpuBillboardRecord) == 32);

// Radians to 4096ths of a turn.
inline constexpr f32 kBillboardAngleUnits = 651.8986f;

// The element's draw depth for its GPU buffer, after writing its draw parameters into the buffer's
// context for `view`: nearer gives more, 0..0x7FFE.
s32 attachDrawGpuBuffer(const cParticleManager& element, cDraw* view);

// The helpers of the billboard draws the other GPU kinds draw with.
class cParticleGenerator;
struct DrawMaterial;
struct ParticleRecord;
class EffectDataView;
// prev + ((cur - prev) x t256 >> 8) per byte, the shift arithmetic.
u32 billboardLerpColor(u32 prev, u32 cur, s32 t256);
// The colour with its alpha scaled by `alpha` (0..256).
u32 billboardScaleAlpha(u32 colour, s32 alpha);
// Inside the view's depth range: 0 <= z / w <= 1 with the view-projection's z and w columns (row
// vectors), w biased by 5e-7.
bool billboardInDepthRange(const Matrix44& viewProjection, const Vector4& point);
// v - 0x8000 in 16 bits.
u16 billboardBiased(s32 v);
// The faded alpha of `at` seen from `eye`, facing `facing`.
s32 billboardFade(const DrawMaterial& material, const Vector4& eye, const Vector4& at, const Vector4& facing,
                  s32 alpha8);
// A particle's own direction between its halves; (0, 0, 1) without a direction area.
Vector4 billboardParticleDirection(const cParticleGenerator& gen, const ParticleRecord& p, f32 t);
// Whether every particle keeps its 48-byte direction object in the pool's extra point area.
bool hasParticleDirections(const cParticleGenerator& gen);
// How a faded draw fades: its material and eye, and the generator's alpha without per-particle fade.
struct BillboardFadeState {
    const DrawMaterial* mpMaterial = nullptr;
    Vector4 mEye{};
    bool mPerParticle = false;
    s32 mAlpha = 0;
};
// The fade of a draw with `material` (null: none, the alpha as given) at frame fraction `t`: taken
// per particle when the material asks, else once for the generator. `needsDirections`: a
// per-particle fade over particles that keep no direction falls back to the generator's.
BillboardFadeState billboardBeginFade(const cParticleGenerator& gen, cDraw* view,
                                      const DrawMaterial* material, s32 alpha8, f32 t,
                                      bool needsDirections = false);
// A particle's alpha at `at` under the fade.
s32 billboardParticleAlpha(const cParticleGenerator& gen, const BillboardFadeState& fade,
                           const ParticleRecord& p, const Vector4& at, s32 alpha8, f32 t);
// The pattern-set entry the GPU path names (entry 0 when it lies outside the resource; zeros
// without one).
EffectDataView billboardPatternSet(const cParticleGenerator& gen);
