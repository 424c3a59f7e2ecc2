#pragma once

// Colour, distance-fade and texture-coordinate routines several particle kinds share: where a
// particle's colour comes from, the Filter kind's two colour functions and draw state, the fade of
// a draw material with the viewer's distance, and the UV set of a Model particle. Pure functions:
// nothing here allocates or keeps state.

#include "engine/core/math/math_types.h"
#include "engine/effect/effect_data_view.h"
#include "engine/effect/particle/draw_material.h"
#include "engine/render/effect/frame_anim_cursor.h"

class rEffectAnim;

// The colour a particle may carry of its own, as its kind keeps it.
struct ParticleOwnColour {
    static constexpr u32 kHasColour = 1u << 0;   // mColour replaces the source colour
    static constexpr u32 kHasGain = 1u << 1;     // mGain replaces the source's brightness
    static constexpr u32 kScrollFixed = 1u << 4; // Model: scroll records hold pairs that are added

    u32 mStateFlags = 0;
    f32 mGain = 1.0f;
    u8 mColour[4] = {}; // R, G, B, A
};

// The source colour, or, when the particle carries a colour or gain, its colour and brightness
// in their place: the source's brightest channel above 1 becomes a gain and the channels keep
// their ratios. Returns out.
Vector4& calcParticleColor(const ParticleOwnColour& particle, Vector4& out, const Vector4& source);
// The same on red, green and blue; out.w is 0.
Vector4& calcParticleColorRGB(const ParticleOwnColour& particle, Vector4& out, const Vector3& source);

// Fields of the Filter kind's particle block (offsets from the block start).
namespace FilterBlock {
inline constexpr u32 kFlags = 64;      // low byte: colour mode 0-3; bit 9: the range grows
inline constexpr u32 kDrawWord = 68;   // bits 8-11: draw nibble
inline constexpr u32 kRangeStart = 80; // f32
inline constexpr u32 kRangeEnd = 84;   // f32
inline constexpr u32 kRangeStartGrowth = 88;
inline constexpr u32 kRangeEndGrowth = 92;
inline constexpr u32 kOptions = 96;       // mode 0: option word; modes 1 and 3: colour source
inline constexpr u32 kThirdRangeByX = 99; // byte: bit 2, the third range value follows x
inline constexpr u32 kThirdRange = 108;   // f32, mode 0
inline constexpr u32 kColourA = 128;      // mode 0: colour source; mode 1: low byte sub-mode
inline constexpr u32 kColourModeTwo = 144;

inline constexpr u32 kFlagsRangeGrows = 1u << 9;
inline constexpr u32 kDrawFlagFixed = 1u << 4; // of kFlags: draw flag 1, code 72, factor 1
inline constexpr u32 kDrawCodeAlt = 1u << 1;   // of kFlags: draw code 66
inline constexpr u32 kOptionFollowX = 1u << 24;
inline constexpr u32 kOptionAlphaByX = 1u << 25;
} // namespace FilterBlock

// Colour of Filter mode 0 at fade `x`: the block's colour at 128 through calcParticleColor, its
// excess brightness kept as a gain; with option bit 24 the colour fades to white (option low
// byte 0) or to black with x, and so does the gain; option bit 25 fades alpha too.
Vector4& calcFilterColorA(const ParticleOwnColour& particle, Vector4& out, EffectDataView block, f32 x);
// Colour of Filter mode 1 at `x`, w 0: mid grey for sub-mode 0, else the block's RGB at 96 moved
// towards grey (sub-modes 2-5), white (8, 9) or black (others) as x falls.
Vector4& calcFilterColorB(const ParticleOwnColour& particle, Vector4& out, EffectDataView block, f32 x);

// The distance factor of a draw material, in [0, 1]: 0 outside the near-zero..far-zero span,
// ramps up to near-full and down after far-full (or 0 there when the ramp is switched off).
f32 calcDistanceFade(const DrawMaterial& material, f32 distance);

// How a Filter particle is drawn, fixed at its birth.
struct FilterDrawState {
    u8 mDrawNibble = 0;
    u8 mDrawFlag = 0;
    u32 mDrawCode = 0;
    f32 mDrawFactor = 0.0f;
};
void initFilterDrawState(FilterDrawState& state, EffectDataView block);

// A UV component folded into [-1, 1] with a period of 2; exactly 1 and -1 stay.
f32 foldUv(f32 v);
// table[index] + base, each component folded. `table`: two (u, v) pairs. Returns out.
Float2& addUvWrapped(const Float2 table[2], Float2& out, u32 index, const Float2& base);

// The texture coordinates a Model particle draws with: up to four (u, v) pairs.
struct ModelUvSet {
    Float2 mUv[4];
    u32 mCount = 0; // pairs written; buildModelUvSet appends from here
};

// What a Model particle keeps for its texture coordinates. The scroll records lie inside the
// particle record, at the offsets given from its start.
struct ModelUvFields {
    ParticleOwnColour mOwn; // only kScrollFixed is read
    FrameAnimCursor mPattern;
    u16 mPatternGroup = 0;     // the pattern group of the bound animation
    f32 mPatternFrame[2] = {}; // [previous, current]
    u8 mPatternLayers = 0;     // bits 0-3: layers that take the pattern offset
    u16 mScrollA = 0;          // 0: no scroll records
    u16 mScrollB = 0;          // three 32-byte records, one per extra layer
    u32 mUvWord = 0;           // bits 8-9 extra layers, bits 10-11 swap layer
    u32 mCurrentHalf = 0;      // 0 or 1: the half of a record's pair that is current
};

// Appends a Model particle's UV pairs to `set` at fraction `t`. `particle`: the particle record's
// bytes, which hold the scroll records. A pattern group or cell outside the animation reads cell 0.
void buildModelUvSet(EffectDataView particle, const ModelUvFields& fields, ModelUvSet& set,
                     const rEffectAnim* anim, f32 t);
