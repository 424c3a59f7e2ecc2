#pragma once

// Small draw helpers the generators and the light effect unit share: the sort key of a draw
// packet, the four corners of a sprite quad, and the random mirror flags and colours of a particle.
// The random ones read EffectRandomTable at a counter the caller keeps, so a replay repeats them.

#include "engine/core/math/math_types.h"

class rTexture;

// The mirror and rotate bits of a sprite's flags, read by the sort keys and the quad corners.
namespace SpriteFlip {
inline constexpr u32 kMirrorU = 0x100;
inline constexpr u32 kMirrorV = 0x200;
inline constexpr u32 kRotate = 0x1000; // a quarter turn
} // namespace SpriteFlip

// Sprite anchor codes: where the quad sits on its position.
namespace SpriteAnchor {
inline constexpr u32 kCentre = 0, kTopLeft = 1, kTopRight = 2, kBottomLeft = 3, kBottomRight = 4;
inline constexpr u32 kTopCentre = 5, kBottomCentre = 6, kLeftCentre = 7, kRightCentre = 8;
inline constexpr u32 kPivot = 9; // a pixel of the texture
} // namespace SpriteAnchor

// A draw packet's sort key: word 0 the packed fields, word 1 the value.
struct SortKey {
    u32 word[2] = {};
};

// Word 1 := value. Word 0 keeps bits 0-4 and 16-25, takes `code` (11 bits) into bits 5-15 and the
// SpriteFlip bits of `flags` into bits 26 (mirror U), 27 (mirror V) and 28 (rotate); bits 29-31
// are cleared.
SortKey& packSortKey(SortKey& key, u32 code, u32 flags, u32 value);
// out := key, then the SpriteFlip bits of `flags` added as packSortKey places them.
SortKey& copySortKeyWithFlips(SortKey& out, const SortKey& key, u32 flags);

// The corners of a quad of half size (halfWidth, halfHeight) in `plane` (0 (0, u, v), 1 (0, -u, v),
// 2 (-u, 0, v), 3 (u, 0, v), 4 and 6 (u, v, 0), 5 (-u, v, 0); others put every corner at the
// origin), placed by `anchor` (SpriteAnchor; unknown codes collapse the quad; the pivot takes
// `pixel` of `texture`, null: its centre), each scaled by its `scales` entry and moved by
// `matrix` (row vectors). Out: top-left, top-right, bottom-left, bottom-right, w 0; with
// SpriteFlip::kRotate the order turns a quarter (bottom-left, top-left, bottom-right, top-right).
void buildQuadCorners(Vector4 out[4], u32 anchor, u32 plane, const Float2& pixel, const f32 scales[4],
                      const Matrix44& matrix, f32 halfWidth, f32 halfHeight, const rTexture* texture,
                      u32 flags);

// For each request bit of `flags` that is set (0x10, 0x800, 0x400, in this order) one draw of
// `counter`; an odd draw adds 0x4, SpriteFlip::kMirrorV or SpriteFlip::kMirrorU respectively.
u32 randomizeFlipFlags(u32 flags, u32& counter);
// A colour between c0 and c1 (RGBA8, channel 0 in the low byte) by `flags`: low nibble 0 gives c0,
// or with 0x20 one integer draw picks c0 (odd) or c1; else 0x10 blends each channel with its own
// float draw (channel 3 first), and without it one draw blends all four.
u32& pickRandomColor(u32& out, u32 c0, u32 c1, u32 flags, u32& counter);
