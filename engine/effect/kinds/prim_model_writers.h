#pragma once

// The primitive-model kind's vertex writers: each tessellates one particle's shape (a band between
// two rings, a sphere section or a flat panel) on the processor in world space and records every
// cell of its lattice as a command of its own, a quad as a four-vertex strip and a cell at a pole
// as a triangle, through the view's primitive batch. The kind's draw fills the inputs below once
// per element and once per particle, builds the particle's world matrix and calls the writer of
// the element's shape. Writers keep no state between calls; the work area is their scratch.

#include "engine/core/math/curve_types.h"
#include "engine/core/math/math_types.h"
#include "engine/effect/draw/particle_draw_shared.h"
#include "engine/effect/effect_data_view.h"

#include <cstddef>

class cDraw;
class cPrim;

// What the generator's lerpVertexColors gives of one particle for a view.
struct PrimModelParticleValues {
    f32 mShapeParam[4] = {}; // bands and panels: r1, r2, h1, h2; spheres: r1, unused, h1, h2
    u32 mColorA = 0;         // RGBA8, alpha in bits 24-31 scaled by the draw's alpha
    u32 mColorB = 0;
    s32 mParam8_8 = 0; // the interpolated 8.8 scalar; its low 16 bits go into every vertex
};

// What the draw interpolates for one particle (all 32-bit, in this order): those values, then
// the sort depth and the block word.
struct PrimModelDrawParams : PrimModelParticleValues {
    // The element's sort depth; kPrimModelOwnDepth asks for one per primitive at its first vertex.
    s32 mDepth = 0;
    u32 mBlockWord = 0; // particle block word +12; low 16 bits go into every vertex
};
static_assert(sizeof(PrimModelDrawParams) == 36);

inline constexpr s32 kPrimModelOwnDepth = 32767;
inline constexpr s32 kPrimModelLastDepth = 32766;

// The vertex the writers hand to the primitive system, the polygons' layout (the commands say so
// in word 6).
struct PrimModelVertex {
    f32 x, y, z;
    u32 mColour;      // RGBA8, alpha in the top byte
    s16 u, v;         // x 4096 truncated toward zero; textured shapes only
    s16 mVertexWord;  // low 16 bits of the block word
    s16 mScalar;      // the 8.8 value as unsigned 16 bits, minus 32768
    u8 mNormal[3];    // lit only: trunc(n x 127.5 + 128)
    u8 mNormalSign;   // lit only: the staging byte + 128
    u8 mTangent[3];   // lit only, as the normal
    u8 mTextureIndex; // the particle's
};
static_assert(sizeof(PrimModelVertex) == 32 && offsetof(PrimModelVertex, u) == 16 &&
              offsetof(PrimModelVertex, mVertexWord) == 20 && offsetof(PrimModelVertex, mScalar) == 22 &&
              offsetof(PrimModelVertex, mNormal) == 24 && offsetof(PrimModelVertex, mNormalSign) == 27 &&
              offsetof(PrimModelVertex, mTangent) == 28 && offsetof(PrimModelVertex, mTextureIndex) == 31);

// Edge fade (draw flags bit 19): the border vertices of the drawn range lose their alpha.
namespace EdgeFade {
inline constexpr u32 kDrawFlag = 1u << 19;
inline constexpr u32 clear(u32 colour) {
    return colour & 0x00FFFFFFu;
}
} // namespace EdgeFade

// The fade of a point by the angle between its surface normal and the direction to the eye: full
// weight up to angle0, none from angle1 on, eased between. Mode bit 2 keeps the cosine's sign
// (back faces count as far away); bit 4 inverts the weight. Mode 0 is no fade.
struct ViewAngleFade {
    static constexpr u32 kSigned = 2;
    static constexpr u32 kInverted = 4;

    u32 mMode = 0;
    f32 mAngle0 = 0.0f; // radians
    f32 mAngle1 = 0.0f;
    EaseCurve mEase;

    // 0..256 for a point at `at` with normal `normal` (either normalised here unless shorter than
    // 1.1920929e-7), seen from `eye`.
    s32 weight(const Vector3& normal, const Vector3& at, const Vector4& eye) const;
};

// What every writer reads of the element: its lattice, the shape's axis and its fades. The
// counts are the block's as they stand; a writer handed a lattice it cannot build emits nothing.
struct PrimModelShapeSetup {
    u32 mSegments = 0;     // D: segments of a full turn, columns across a full panel
    u32 mRepeatAround = 0; // one texture repetition spans this + 1 columns; 0 the whole rectangle
    u32 mFirstSegment = 0; // s0
    u32 mLastSegment = 0;  // s1
    u32 mBands = 0;        // E: bands from ring (row) A to B, or from pole to pole
    u32 mRepeatAcross = 0;
    u32 mFirstBand = 0; // k0
    u32 mLastBand = 0;  // k1
    // The shape's axis: 0 X, 1 Y, any other Z. Local points are (across-1, across-2, along).
    u32 mAxis = 0;
    ViewAngleFade mViewFade;
    bool mEdgeFade = false;
    bool mLit = false; // the textured writers then write the normal and tangent bytes

    // Particle block fields 368 (shape word), 384-398 and 560-572; `drawFlags` the generator's
    // (bit 19 edge fade, bit 7 lit).
    static PrimModelShapeSetup fromBlock(EffectDataView particleBlock, u32 drawFlags);
};

// The texture rectangle of a particle as four cell corners (u, v): upper-left, upper-right,
// lower-left, lower-right; `mRotated`: the column fraction moves v and the row fraction u.
struct PrimModelCornerUvs {
    f32 mCorner[4][2] = {{0.0f, 0.0f}, {1.0f, 0.0f}, {0.0f, 1.0f}, {1.0f, 1.0f}};
    bool mRotated = false;
};

// What a writer reads of the particle.
struct PrimModelWriterParticle {
    u32 mKey[2] = {};  // the packed sort word and the draw flags
    u32 mFadeMode = 0; // low 4 bits; 0: every vertex colour A
    u32 mFadeParam = 0;
    u8 mTextureIndex = 0;
    PrimModelCornerUvs mUv; // textured writers only
};

// The fade weight 0..256 of row `c` of `b` rows under `mode` with turning row `a`, in integers
// with truncating division: 0 at c = 0 and for mode 0; 1 ramp to b; 2 up to a, then down to b; 3
// hold to a, then ramp; 4 ramp to a; 5 and above 256. A division by zero that a mode would need
// gives 256 (the row is past the ramp).
s32 calcFadeWeight(u32 mode, u32 a, u32 b, u32 c);

// Bytes of work a writer uses for the lattice of `setup`: 32 per ring point of both rings (or
// panel rows), plus 16 for the projected sphere's texture coordinates and 8 for view weights.
// 0 when the columns or the bands run backwards.
u32 primModelWorkBytes(const PrimModelShapeSetup& setup, bool projected, bool viewFade);

// The writers: `work` is the particle's scratch of at least primModelWorkBytes, `matrix` its
// world matrix in rows (local p to x row0 + y row1 + z row2 + row3), `eye` the view's eye position.
// Primitives whose depth is negative or that get no vertex memory or command are skipped.
void writeBandVertices(cDraw* view, cPrim& batch, const PrimModelShapeSetup& setup,
                       const PrimModelWriterParticle& particle, void* work, const Matrix44& matrix,
                       const PrimModelDrawParams& params);
void writeBandVerticesViewFade(cDraw* view, cPrim& batch, const PrimModelShapeSetup& setup,
                               const PrimModelWriterParticle& particle, void* work, const Matrix44& matrix,
                               const PrimModelDrawParams& params, const Vector4& eye);
void writeTexturedBandVertices(cDraw* view, cPrim& batch, const PrimModelShapeSetup& setup,
                               const PrimModelWriterParticle& particle, void* work, const Matrix44& matrix,
                               const PrimModelDrawParams& params);
void writeTexturedBandVerticesViewFade(cDraw* view, cPrim& batch, const PrimModelShapeSetup& setup,
                                       const PrimModelWriterParticle& particle, void* work,
                                       const Matrix44& matrix, const PrimModelDrawParams& params,
                                       const Vector4& eye);

void writePlainSphereVertices(cDraw* view, cPrim& batch, const PrimModelShapeSetup& setup,
                              const PrimModelWriterParticle& particle, void* work, const Matrix44& matrix,
                              const PrimModelDrawParams& params);
void writePlainSphereVerticesViewFade(cDraw* view, cPrim& batch, const PrimModelShapeSetup& setup,
                                      const PrimModelWriterParticle& particle, void* work,
                                      const Matrix44& matrix, const PrimModelDrawParams& params,
                                      const Vector4& eye);
void writeTiledSphereVertices(cDraw* view, cPrim& batch, const PrimModelShapeSetup& setup,
                              const PrimModelWriterParticle& particle, void* work, const Matrix44& matrix,
                              const PrimModelDrawParams& params);
void writeTiledSphereVerticesViewFade(cDraw* view, cPrim& batch, const PrimModelShapeSetup& setup,
                                      const PrimModelWriterParticle& particle, void* work,
                                      const Matrix44& matrix, const PrimModelDrawParams& params,
                                      const Vector4& eye);
void writeProjectedSphereVertices(cDraw* view, cPrim& batch, const PrimModelShapeSetup& setup,
                                  const PrimModelWriterParticle& particle, void* work, const Matrix44& matrix,
                                  const PrimModelDrawParams& params);
void writeProjectedSphereVerticesViewFade(cDraw* view, cPrim& batch, const PrimModelShapeSetup& setup,
                                          const PrimModelWriterParticle& particle, void* work,
                                          const Matrix44& matrix, const PrimModelDrawParams& params,
                                          const Vector4& eye);

void writePanelVertices(cDraw* view, cPrim& batch, const PrimModelShapeSetup& setup,
                        const PrimModelWriterParticle& particle, void* work, const Matrix44& matrix,
                        const PrimModelDrawParams& params);
void writeTexturedPanelVertices(cDraw* view, cPrim& batch, const PrimModelShapeSetup& setup,
                                const PrimModelWriterParticle& particle, void* work, const Matrix44& matrix,
                                const PrimModelDrawParams& params);
