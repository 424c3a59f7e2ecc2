#pragma once

// The arithmetic every particle kind's draw shares: the texture-pattern cell a particle shows
// between its two halves, its interpolated UV offset and 8.8 value, its primitive key, the
// generator's attached direction, the colour fade by sort mode and the copy of a strip point.
// Pure functions over a particle, a generator or a small table: nothing allocates or fails.

#include "engine/core/math/math_types.h"
#include "engine/effect/effect_data_view.h"
#include "engine/effect/generator/particle_record.h"
#include "engine/render/effect/frame_anim_cursor.h"

class cParticleGenerator;
class rEffectAnim;

// Pattern flags read by the draws beside the cursor's own (FrameAnimCursor::kPlaying, kLoop,
// kReverse); they sit in the flags' high byte, which the cursor keeps as given.
namespace PatternDrawFlag {
inline constexpr u16 kNeverBlend = 0x2000; // show the previous frame as it is
inline constexpr u16 kAlwaysBlend = 0x8000;
} // namespace PatternDrawFlag

// The cell between `previousFrame` (t 0) and `currentFrame` (t 1) the pattern shows: the nearer
// cell of the blended frame (half-way goes up), the last cell followed by cell 0 when looping. A
// pair running against the animation's direction (a wrap between steps) is not blended: the
// nearer of the two frames by t. Not playing, or never blending: the previous frame truncated,
// unclamped.
u32 calcPatternIndex(const FrameAnimCursor& anim, f32 previousFrame, f32 currentFrame, f32 t);

// The 24-byte cell `calcPatternIndex` picks, read from the pattern table of `resource` (its
// body). A pattern past the body, or a cell past its pattern's count or the body, reads entry or
// cell 0; empty without a resource or when even that does not fit. `framePair` is the particle's
// buffered pattern frame, its halves named by `particle`.
EffectDataView getPatternCell(const rEffectAnim* resource, const FrameAnimCursor& anim,
                              const ParticleRecord& particle, const f32 framePair[2], f32 t);

// A cell's texture rectangle: first corner (ua, va), opposite corner (ub, vb).
struct PatternRect {
    f32 ua, va, ub, vb;
};
// The rectangle of `cell`; the full texture (0, 0, 1, 1) for an empty cell.
PatternRect patternCellRect(EffectDataView cell);

// pair[index ^ 1] + (pair[index] - pair[index ^ 1]) * t plus `base`, each component folded into
// -1..1 by its whole part (1.5 gives -0.5, -1.5 gives 0.5, 1 and -1 stay). Only bit 0 of `index`
// counts. Returns out.
Float2& lerpUvPair(const Float2 pair[2], Float2& out, u32 index, f32 t, const Float2& base);

// The particle's primitive key: word 0 the primitive code (11 bits) at bits 5-15 and the mirror
// and swap bits of the pattern flags at 26-28 (SpriteFlip), the rest cleared for the draw to fill;
// word 1 := value.
void packParticleKey(ParticleRecord& particle, u32 code, u32 patternFlags, u32 value);

// The particle's 8.8 pair at t256 (0..256): previous + ((current - previous) * t256 >> 8), the
// shift arithmetic (a negative difference rounds towards minus infinity).
s32 lerpFixedPair(const ParticleRecord& particle, s32 t256);

// The generator's attached direction between its other (t 0) and current (t 1) half, all four
// components; (0, 0, 1, 0) when it has none. Returns out.
Vector4& lerpDirection(const cParticleGenerator& generator, Vector4& out, f32 t);

// `colour` (RGBA8, red low) faded by `factor` (0..1; above 1 wraps) in 1/256 steps as the sort
// mode (0-15) says: 1, 3, 5, 7 the alpha only; 2, 4, 6, 8 red, green and blue only; others none.
u32 scaleColorBySortMode(u32 colour, f32 factor, u32 sortMode);
// The same by the generator's own sort mode. Returns out.
u32& scaleColorByType(const cParticleGenerator& generator, u32& out, u32 colour, f32 factor);

// The 64-byte staging record of one strip point or vertex; lists of it are contiguous arrays.
struct ParticleVertex {
    f32 x, y, z;
    u32 mColor; // RGBA8, red in the low byte
    f32 mWidth;
    s16 mValue; // 8.8 fixed point
    u8 mPad[2];
    f32 u, v;
    Vector4 mAux0; // w is kept 0
    Vector4 mAux1; // w is kept 0

    // Every field of `other`, the auxiliary vectors' w set to 0.
    void copyFrom(const ParticleVertex& other);
};
static_assert(sizeof(ParticleVertex) == 64);
