#pragma once

// The cloth strip builder: a cloth particle's S x N grid of world points (strand after strand)
// turned into textured quads, one four-vertex command for every cell between two neighbouring
// strands and two neighbouring nodes, each vertex with its own normal (from the grid's triangle
// normals) and tangent. The vertex format and the command are the polygon kinds'.

#include "engine/core/math/math_types.h"
#include "engine/effect/draw/particle_draw_shared.h"
#include "engine/effect/kinds/polygon_draw.h"

class cDraw;
class cPrim;
struct ClothParticle;

// What the cloth draw hands the builder for one particle.
struct ClothDrawParams {
    u32 mColor = kPolygonDefaultColor; // RGBA8, already faded
    s32 mPacketDepth = 0;              // 0x7fff: a depth for every quad
    s32 mVertexWord = 0;               // the particle block's word +12
    f32 mFraction = 0.0f;
    s32 mFraction8 = 0;    // 0..256
    u8 mNormals = 0;       // non-zero: normals and tangents are written
    u32 mRecordStride = 0; // bytes of the particle's record: bounds its UV-offset record
};

// Bits of a cloth particle's pattern flags the builder reads.
namespace ClothPatternFlag {
inline constexpr u32 kSwapU = 0x100;
inline constexpr u32 kSwapV = 0x200;
inline constexpr u32 kUAlongStrands = 0x1000; // u runs along the nodes, v across the strands
} // namespace ClothPatternFlag

// Two unit triangle normals a cell (w 0), cells row after row, into `faces`; then a unit normal a
// point into `vertices`, blended from the triangles that touch it. `points` has rows of `rowStride`
// points; `cellRows` x `cellsPerRow` cells. A cross product shorter than 2^-23 stays unnormalised.
void calcGridNormals(const Vector4* points, Vector4* vertices, Vector4* faces, u32 rowStride, u32 cellRows,
                     u32 cellsPerRow);

// Emits the particle's (S - 1) x (N - 1) quads into `batch`. `work` holds the S x N points and has
// room behind them for S x N vertex normals and (S - 1) x (N - 1) x 2 face normals. `cell`: the
// particle's pattern cell, null without a pattern table. A quad behind the camera (computed depth
// below 0) or without room is left out; the others are still emitted.
void buildClothStrip(cDraw* view, cPrim& batch, const ClothParticle& p, Vector4* work,
                     const PatternRect* cell, const ClothDrawParams& params);
