#pragma once

// What the 2D effect's draws write and share: the vertex layouts the primitive system reads for
// sprites and chains, the per-point staging record of a chain in the unit's scratch area, and the
// plain arithmetic of wrap-around, priorities and chain points. Nothing here allocates or fails.

#include "engine/core/math/math_types.h"
#include "engine/effect/e2d/e2d_blocks.h"
#include "engine/effect/e2d/e2d_element.h"

#include <cstddef>

// Primitive types stamped into bits 0-4 of a command's first word.
inline constexpr u32 kE2DPrimSprite = 13;
inline constexpr u32 kE2DPrimRibbon = 10;
inline constexpr u32 kE2DPrimStrip = 9; // strips and lines
// Set in the second word of sprite and ribbon commands.
inline constexpr u32 kE2DQuadStateBit = 0x400000u;
// Second-word bits whose shaders read the batch's parameter record.
inline constexpr u32 kE2DParameterBits = 0xF08900A0u;
// Pass-flag bits that take the pass record's values.
inline constexpr u32 kE2DPassRecordBits = 0x60000000u;
inline constexpr u32 kE2DPassRecordPageBytes = 32;
// Bytes a sprite copy takes in the vertex slice.
inline constexpr u32 kE2DSpriteVertexBytes = 128;
// Depth of targets 1 and 2 (1.0 in 8.8).
inline constexpr s32 kE2DFlatDepth = 256;
// Particle block offsets only the draw reads.
inline constexpr u32 kE2DPivotY = E2DParticle::kPivot + 4;
inline constexpr u32 kE2DTrimBit = 1u << 1; // of E2DParticle::kOptionByte
// Entry fields of the effect animation the sprites size their quads by (texels).
inline constexpr u32 kE2DAnimBaseWidth = 28;
inline constexpr u32 kE2DAnimBaseHeight = 30;
// Cell fields: texel rectangle (u16 x, y, w, h), then the UV rectangle (f32 ua, va, ub, vb).
inline constexpr u32 kE2DCellUv = 8;

// Sprite vertex, four a quad.
struct Effect2DQuadVertex {
    f32 x = 0.0f; // screen pixels
    f32 y = 0.0f;
    u32 mZWord = 0;
    u32 mColor = 0; // RGBA8, red low
    u16 u = 0;      // texels
    u16 v = 0;
    u16 mZero = 0;
    s16 mDepth = 0; // depth value - 32768
    u32 mShaderWord = 0x80008100u;
    u8 mShaderBytes[4] = {0x80, 0x80, 0x90, 0};
};
static_assert(sizeof(Effect2DQuadVertex) == 32);
static_assert(offsetof(Effect2DQuadVertex, mColor) == 12 && offsetof(Effect2DQuadVertex, u) == 16);
static_assert(offsetof(Effect2DQuadVertex, mDepth) == 22 && offsetof(Effect2DQuadVertex, mShaderBytes) == 28);

// One drawn point of a chain, staged in the unit's scratch area.
struct Effect2DStripPoint {
    f32 x = 0.0f; // screen pixels, set per copy
    f32 y = 0.0f;
    u32 mZWord = 0;
    u32 mColor = 0;
    f32 mHalfWidth = 0.0f; // ribbons
    u16 mDepth = 0;
    u16 mPad0 = 0;
    f32 u = 0.0f; // strips
    f32 v = 0.0f;
    u32 mPad1[8] = {};
};
static_assert(sizeof(Effect2DStripPoint) == 64);
static_assert(offsetof(Effect2DStripPoint, mHalfWidth) == 16 && offsetof(Effect2DStripPoint, mDepth) == 20);
static_assert(offsetof(Effect2DStripPoint, u) == 24);

// Chain vertex: two a point for ribbons, one for strips and lines. The texture words are texels
// for ribbons, 1/4096 steps (s16) for strips and 0 for lines.
struct Effect2DStripVertex {
    f32 x = 0.0f;
    f32 y = 0.0f;
    u32 mZWord = 0;
    u32 mColor = 0;
    u16 u = 0;
    u16 v = 0;
    u16 mZero = 0;
    s16 mDepth = 0; // depth value - 32768
    s16 mWidth = 0; // ribbons: half-width x -16 (first of the pair) or x 16
    u16 mPad = 0;
    u8 mDirection[4] = {}; // ribbons: the point's direction x, y as bytes, then 0, 0
};
static_assert(sizeof(Effect2DStripVertex) == 32);
static_assert(offsetof(Effect2DStripVertex, mDepth) == 22 && offsetof(Effect2DStripVertex, mWidth) == 24);
static_assert(offsetof(Effect2DStripVertex, mDirection) == 28);

// A screen box: minimum and maximum corners.
struct Effect2DBox {
    f32 mMinX = 0.0f;
    f32 mMinY = 0.0f;
    f32 mMaxX = 0.0f;
    f32 mMaxY = 0.0f;
};

// Where a particle's chain points lie in the unit's scratch area: the point records, the scaled
// points relative to the particle (as many), then the stored points before subdivision.
struct Effect2DStripScratch {
    Effect2DStripPoint* mpRecords = nullptr;
    Float2* mpPoints = nullptr;
    Float2* mpStored = nullptr;
};
// Points a chain of `n` stored points and `s` subdivisions draws at most.
u32 effect2DDrawnPointLimit(u32 n, u32 s);
// Bytes of scratch such a chain needs (0 for n = 0).
u32 effect2DStripScratchSize(u32 n, u32 s);
Effect2DStripScratch effect2DStripScratch(u8* scratch, u32 n, u32 s);

// `t` folded into 0..n by whole turns of n (t = n stays n); t unchanged for n <= 0.
f32 wrapCoordinate(f32 t, s32 n);
// The priority kinds 0-3 draw at: 32767 becomes 0, above it 32766; -1 for a negative one (not drawn).
s32 effect2DDrawPriority(s64 priority);
// The sort key of a command at `priority` in a batch of `type` and `key`.
inline u32 effect2DSortKey(u32 type, u32 key, u32 priority) {
    return (type & 0x1Fu) << 27 | (priority & 0x7FFFu) << 12 | (key & 0xFFFu);
}
// A particle's two-slot values between its from (read) and to (write) slot.
f32 effect2DLerpSlots(const f32 pair[2], const Effect2DParticle& p, f32 t);
Float2 effect2DLerpPosition(const Effect2DParticle& p, f32 t);
// The depth (intensity) pair at t256 (0-256), integer steps.
s32 effect2DLerpDepth(const Effect2DParticle& p, s32 t256);
// Truncated towards zero; 0 for a value past the 32-bit range.
s32 effect2DTruncToInt(f32 value);
// A command's first word: the particle's draw word with the primitive type in bits 0-4 and the
// texture state in bits 16-25.
u32 effect2DFlagsWord(u32 drawWord, u32 type, u32 textureHandle);
// Per channel from + ((to - from) x t256 >> 8), each in 8 bits.
u32 effect2DLerpColor(u32 from, u32 to, s32 t256);
// The alpha byte times `alpha` (0-256) >> 8.
u32 effect2DScaleAlpha(u32 color, u32 alpha);

// Writes the n points, each followed by `s` points of the cubic through it and its neighbours
// (mirrored past the ends); the count, n + (n - 1) s. Fewer than 2 points are copied as they are.
u32 subdivideStripPoints(Float2* out, const Float2* points, u32 n, u32 s);
// The run of `points` (segments + 1 of them) from the first segment longer than sqrt(0.1) up to
// the next point whose segment is not; false when no segment is.
bool findStripRun(const Float2* points, u32 segments, u32* first, u32* last);
// Each record's x, y = point + offset.
void offsetStripPoints(Effect2DStripPoint* records, const Float2& offset, const Float2* points, u32 count);
