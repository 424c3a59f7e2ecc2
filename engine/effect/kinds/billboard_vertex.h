#pragma once

// The 32-byte vertex of the centred billboard quads (the billboard kinds and the billboard strips):
// every corner carries the particle's centre, and the shader spreads the corners by the corner
// codes, the size and the angle. Four a quad, in the order top-left, top-right, bottom-left,
// bottom-right.

#include "engine/core/math/math_types.h"

#include <cstddef>

struct BillboardVertex {
    f32 x, y, z;      // the particle's centre, the same in all four corners
    u32 mColor;       // RGBA8, red low, alpha high
    u16 u, v;         // texel of this corner
    u16 mVertexWord;  // low 16 bits of the particle block's vertex word
    u16 mScalar;      // 8.8 scalar biased by -0x8000
    u16 mSize;        // trunc(size x 256) biased by -0x8000
    u16 mAngle;       // angle in 4096ths of a turn (bits 0-11) biased by -0x8000
    u8 mCornerX;      // 128 = centre
    u8 mCornerY;      // 128 = centre, larger upwards
    u8 mShade;        // trunc(shade x 16) + 128
    u8 mTextureIndex; // the particle's texture index
};
static_assert(sizeof(BillboardVertex) == 32 && alignof(BillboardVertex) == 4);
static_assert(offsetof(BillboardVertex, mColor) == 0x0c && offsetof(BillboardVertex, u) == 0x10);
static_assert(offsetof(BillboardVertex, mVertexWord) == 0x14 && offsetof(BillboardVertex, mScalar) == 0x16);
static_assert(offsetof(BillboardVertex, mSize) == 0x18 && offsetof(BillboardVertex, mAngle) == 0x1a);
static_assert(offsetof(BillboardVertex, mCornerX) == 0x1c && offsetof(BillboardVertex, mCornerY) == 0x1d);
static_assert(offsetof(BillboardVertex, mShade) == 0x1e && offsetof(BillboardVertex, mTextureIndex) == 0x1f);

// Bits of a particle's sort word 0 that turn its texel corners.
namespace BillboardKeyBits {
inline constexpr u32 kMirrorAcross = 1u << 26; // u runs from the right edge
inline constexpr u32 kMirrorAlong = 1u << 27;  // v runs from the bottom edge
inline constexpr u32 kTurn = 1u << 28;         // a quarter turn of the cell
} // namespace BillboardKeyBits

// What one billboard quad is drawn from.
struct BillboardQuadParams {
    Vector4 mCentre;   // w is not read
    u32 mColor = 0;    // RGBA8
    u16 mCell[4] = {}; // texel rectangle: u, v, width, height
    u32 mKey0 = 0;     // the particle's sort word 0: bits 26-28 are read
    s32 mVertexWord = 0;
    u32 mScalar = 0; // 8.8 fixed point, low 16 bits used
    f32 mSize = 0.0f;
    f32 mAngle = 0.0f; // radians
    f32 mShade = 0.0f;
    u8 mTextureIndex = 0;
    // Without a pivot the corner codes centre the cell; with one the quad hangs from the pivot
    // (texels from the cell's top-left corner).
    bool mPivoted = false;
    s32 mPivotX = 0;
    s32 mPivotY = 0;
};

// The four vertices of `params`' quad. Float fields truncate toward zero; a value past the 32-bit
// range converts as the most negative integer.
void fillBillboardQuad(BillboardVertex out[4], const BillboardQuadParams& params);

// Moves a filled quad to `centre` with `colour`; the other fields stay.
inline void setBillboardQuadCentre(BillboardVertex quad[4], f32 x, f32 y, f32 z, u32 colour) {
    for (u32 k = 0; k < 4; ++k) {
        quad[k].x = x;
        quad[k].y = y;
        quad[k].z = z;
        quad[k].mColor = colour;
    }
}
