#pragma once

// What the polygon draws build a quad from and hand on: the draw parameters every draw reads from
// the particle block once, the staged corners of one quad, the corner builder, and the 32-byte
// vertex the renderer reads (the plain vertex routine of the primitive lists draws it as position,
// colour and texture coordinates in 4096ths).

#include "engine/core/math/math_types.h"
#include "engine/effect/effect_data_view.h"

#include <cstddef>

class cParticleGenerator;
struct DrawMaterial;
struct ParticleRecord;
struct PolygonParticle;
class cDraw;

// The colour the draw parameters start with (opaque black); every drawn particle overwrites it.
inline constexpr u32 kPolygonDefaultColor = 0xFF000000u;

// Bits of PolygonDrawParams::mDrawBits.
namespace PolygonDrawBits {
inline constexpr u32 kOrientationMask = 0xFu; // billboard axes mode, 0 none
inline constexpr u32 kPivotModeShift = 4;
inline constexpr u32 kSubdivisionShift = 8;
inline constexpr u32 kAxesFirst = 1u << 16;
inline constexpr u32 kAxesPerParticle = 1u << 17;
} // namespace PolygonDrawBits

// Pivot modes of a quad: where the particle's position sits on it. Modes 1-8 are the corners and
// edge centres, 9 the block's pivot in texels of the pattern cell; 0 and any other value the centre.
namespace PolygonPivot {
inline constexpr u32 kCentre = 0;
inline constexpr u32 kTexelPivot = 9;
} // namespace PolygonPivot

struct PolygonDrawParams {
    f32 mCornerScale[4] = {};
    s32 mPivot[2] = {};
    u32 mDrawBits = 0;
    u32 mExtra = 0; // distance from which subdivided quads stay whole; 0: always subdivided
    u32 mColor = kPolygonDefaultColor;

    // From the particle block's corner scales, pivot, polygon bits and extra word.
    void set(EffectDataView particleBlock);
    u32 orientationMode() const { return mDrawBits & PolygonDrawBits::kOrientationMask; }
    u32 pivotMode() const { return (mDrawBits >> PolygonDrawBits::kPivotModeShift) & 0xFu; }
    u32 subdivisions() const { return (mDrawBits >> PolygonDrawBits::kSubdivisionShift) & 0xFu; }
};

// One corner as the quad builders stage it.
struct PolygonStagingVertex {
    f32 x, y, z;
    u32 mColor; // RGBA8, alpha in the top byte
    u32 mReserved;
    u16 mScalar;  // 8.8
    u8 mFlipCode; // first vertex only
    u8 mPad;
    f32 u, v;
    Vector4 mNormal; // first vertex only, with normals
    Vector4 mTangent;
};
static_assert(sizeof(PolygonStagingVertex) == 64);

// The vertex the polygon kinds hand to the renderer, four a quad.
struct PolygonVertex {
    f32 x, y, z;
    u32 mColor;       // RGBA8, alpha in the top byte
    s16 u;            // u x 4096, truncated
    s16 v;            // v x 4096, truncated
    s16 mVertexWord;  // the particle block's word +12
    s16 mScalar;      // 8.8 scalar - 32768
    u8 mNormal[3];    // 128 + 127.5 x component, with normals only
    u8 mFlipCode;     // 128 + the quad's flip code, with normals only
    u8 mTangent[3];   // as the normal
    u8 mTextureIndex; // the particle's texture index
};
static_assert(sizeof(PolygonVertex) == 32 && alignof(PolygonVertex) == 4);
static_assert(offsetof(PolygonVertex, mColor) == 12 && offsetof(PolygonVertex, u) == 16);
static_assert(offsetof(PolygonVertex, v) == 18 && offsetof(PolygonVertex, mVertexWord) == 20);
static_assert(offsetof(PolygonVertex, mScalar) == 22 && offsetof(PolygonVertex, mNormal) == 24);
static_assert(offsetof(PolygonVertex, mFlipCode) == 27 && offsetof(PolygonVertex, mTangent) == 28);
static_assert(offsetof(PolygonVertex, mTextureIndex) == 31);

// The four corners of a `width` x `height` quad in the plane whose normal is axis code `axisCode`
// (0 +X .. 5 -Z, 6 +Z; any other code puts every corner on the position), placed about the pivot
// by `pivotMode` (mode 9: `pivot` in texels of the cell's size, the centre without a sized cell),
// corner k scaled by params.mCornerScale[k], then through rows 0-2 of `m` plus its row 3. Corner 0
// is the top left, 1 the top right, 2 the bottom left, 3 the bottom right (right x up = the plane's
// normal); pattern flag 0x1000 sends corners 0-3 to outputs 1, 3, 0, 2.
void calcQuadCorners(Vector4 out[4], u32 pivotMode, u32 axisCode, const s32 pivot[2],
                     const PolygonDrawParams& params, const Matrix44& m, f32 width, f32 height,
                     EffectDataView cell, u32 patternFlags);

// The renderer's vertex of a staged corner. `vertexWord`: the block's word +12; `flipCode` and
// the normal and tangent bytes from `first` (the quad's first staged vertex) when `normals`.
PolygonVertex toPolygonVertex(const PolygonStagingVertex& corner, const PolygonStagingVertex& first,
                              u32 vertexWord, u8 textureIndex, bool normals);

// The draw-time values the polygon family's draws share (the cloth's too).
// prev + ((cur - prev) x t256 >> 8) per byte of two RGBA8 colours, the shift arithmetic.
u32 lerpPolygonColor(u32 prev, u32 cur, s32 t256);
// A particle's direction object between its halves at `t`; (0, 0, 1) without one.
Vector4 polygonParticleDirection(const cParticleGenerator& gen, const ParticleRecord& p, f32 t);
// The material's fade of `alpha8` for a point `at` seen from `eye`, facing `facing`.
s32 polygonFadeAt(const DrawMaterial& material, const Vector4& eye, const Vector4& at, const Vector4& facing,
                  s32 alpha8);

// A polygon-family draw's fade: without a material the effect's alpha; with one, its fade at the
// element's slot for the whole draw, or at each particle when the material asks for that.
struct PolygonDrawFade {
    PolygonDrawFade(const cParticleGenerator& gen, const DrawMaterial* material, cDraw* view, f32 t,
                    u32 alpha8);
    // The particle's colour blended at `t256`, its alpha scaled by its fade at `at` (facing its
    // direction at `t`); false when nothing of it shows.
    bool colourOf(const cParticleGenerator& gen, const PolygonParticle& p, const Vector4& at, f32 t, s32 t256,
                  u32& colour) const;

    const DrawMaterial* mpMaterial;
    Vector4 mEye{};
    s32 mEffectAlpha;
    s32 mDrawFade;
    bool mPerParticle = false;
    // The material asks for the particles' occlusion points.
    bool mOcclusion = false;
};
