#pragma once

// The vertex the ribbon kinds' CPU draws write into the primitive buffer: two a point, the pair
// sharing the point's position; the ribbon's primitive type spreads each pair across the tangent by
// its signed widths.

#include "engine/core/math/math_types.h"

#include <cstddef>

struct RibbonVertex {
    f32 x, y, z;
    u32 mColor;       // RGBA8, alpha in the top byte
    s16 u, v;         // -32767 + 256ths along the ribbon, or texels of the animation cell
    u16 mVertexWord;  // the low 16 bits of the particle block's vertex word
    s16 mScalar;      // 8.8 scalar A - 32768
    s16 mWidth;       // trunc(width x -16) in the first vertex of a pair, x 16 in the second
    u16 mUnused;      // not written
    u8 mTangent[3];   // unit tangent, each component trunc((c + 1) x 127.5)
    u8 mTextureIndex; // the particle's
};
static_assert(sizeof(RibbonVertex) == 32 && offsetof(RibbonVertex, u) == 16 &&
              offsetof(RibbonVertex, mVertexWord) == 20 && offsetof(RibbonVertex, mWidth) == 24 &&
              offsetof(RibbonVertex, mTangent) == 28 && offsetof(RibbonVertex, mTextureIndex) == 31);

// The CPU ribbon command's vertex and index counts for `points` points: a pair a point, and the
// strip's indices with one repeated index at each end.
inline constexpr u32 ribbonVertexCount(u32 points) {
    return 2 * points;
}
inline constexpr u32 ribbonIndexCount(u32 points) {
    return 2 * points + 2;
}
