#pragma once

// The vertex the trail draw writes into the primitive buffer, two a point. It is the ribbon kinds'
// pair vertex (the primitive system spreads each pair across the tangent by its signed widths):
// point, colour, u and v codes (256ths biased by -32767), the block's vertex word, the 8.8 value
// biased by -32768, the signed width in 16ths, the tangent bytes and the texture index. The second
// vertex's v is the cell's first-corner v.

#include "engine/effect/kinds/polyline_draw.h"

#include <cstddef>

using TrailVertex = RibbonVertex;
static_assert(sizeof(TrailVertex) == 32 && offsetof(TrailVertex, x) == 0 &&
              offsetof(TrailVertex, mColor) == 12);
static_assert(offsetof(TrailVertex, u) == 16 && offsetof(TrailVertex, v) == 18 &&
              offsetof(TrailVertex, mVertexWord) == 20 && offsetof(TrailVertex, mScalar) == 22);
static_assert(offsetof(TrailVertex, mWidth) == 24 && offsetof(TrailVertex, mTangent) == 28 &&
              offsetof(TrailVertex, mTextureIndex) == 31);

// A texture coordinate as the vertex keeps it: trunc(256 x) - 32767 in 16 bits.
s16 trailTexCode(f32 x);
// A tangent component c in -1..1 as a byte: trunc(127.5 (1 + c)).
u8 trailTangentByte(f32 c);
