#pragma once

// What the line-type kinds (Polyline, LitePolyline, Line, Texline) share: the fields their records
// start with, the colour of a particle between its halves, the texture ends of a strip, and the
// per-point record their CPU and GPU draws build in the view's work area. The generator's axis and
// orientation setters these kinds call at start are cParticleGenerator's (strip_routines.cpp).

#include "engine/effect/generator/particle_record.h"

#include <cstddef>

// A texel rectangle of one cell of an effect animation: x, y, width, height.
struct TexelRect {
    u16 x = 0;
    u16 y = 0;
    u16 width = 0;
    u16 height = 0;
};
static_assert(sizeof(TexelRect) == 8);

// The first and last cross-section of a strip from its texel rectangle: (x, y, x + width, y) and
// (x, y + height, x + width, y + height). The first two values of each are one edge of the strip,
// the last two the other; the texture runs along the strip from y to y + height.
void texRectToStripEnds(f32 first[4], f32 last[4], const TexelRect& rect);

// Per byte a + (((b - a) * weight) >> 8), the shift arithmetic and each sum kept to 8 bits: the blend
// every packed-colour interpolation and fade of these kinds uses. `weight` 0..256.
u32 lerpColorBytes(u32 a, u32 b, s32 weight);
// The colour's alpha byte replaced by alpha * alpha8 >> 8.
inline u32 scaleColorAlpha(u32 colour, u32 alpha8) {
    const u32 alpha = ((colour >> 24) * alpha8) >> 8;
    return (colour & 0x00FFFFFFu) | ((alpha & 0xFFu) << 24);
}

// The fields every line-type record starts with, 28 bytes before the motion word the base reads.
struct LineTypeParticle : ParticleRecord {
    // Bits of mParticleState.
    static constexpr u32 kColorATrack = 0x20000;
    static constexpr u32 kColorBTrack = 0x40000;

    alignas(16) u32 mColor[2][2]; // [half][0 colour A, 1 colour B], scaled for the vertex type
    u32 mRawColorA;               // the colour track's or pick's value, unscaled
    u32 mRawColorB;
    u16 mColorRandomA; // the random the colour track is evaluated with
    u16 mColorRandomB;
    // Byte 0 motion kind, byte 1 point count n, byte 2 colour fade start, bits 24-27 colour fade
    // mode, bits 28-31 chain type (the motion sub-kind of motion kind 5).
    u32 mMotionWord;

    u32 pointCount() const { return (mMotionWord >> 8) & 0xFFu; }
    u32 colorFadeStart() const { return (mMotionWord >> 16) & 0xFFu; }
    u32 colorFadeMode() const { return (mMotionWord >> 24) & 0xFu; }
    u32 chainType() const { return mMotionWord >> 28; }

    // Colour A (B) between the previous half (fraction 0) and the current one (256), per byte.
    // Returns out.
    u32& lerpColorA(u32& out, s32 fraction) const;
    u32& lerpColorB(u32& out, s32 fraction) const;
};
static_assert(sizeof(LineTypeParticle) == sizeof(ParticleRecord) + 32);

// One point of a CPU strip in the work area, 64 bytes apart: the point builders write the position,
// the kinds' writers the rest; the tail is the builders' scratch.
struct RibbonPoint {
    f32 x, y, z;
    u32 mColor; // RGBA8, alpha already scaled
    f32 mWidth;
    u16 mScalar; // 8.8 fixed point
    u16 mUnused;
    f32 u, v;
    u8 mScratch[32];
};
static_assert(sizeof(RibbonPoint) == 64 && offsetof(RibbonPoint, mScalar) == 20 &&
              offsetof(RibbonPoint, u) == 24);

// One point of a GPU strip, 32 bytes apart: position from the builder, colour, scalar A + 32768 and
// width from the writers.
struct GpuRibbonPoint {
    f32 x, y, z;
    u32 mColor;
    u16 mScalar; // scalar A + 32768
    u8 mUnused[10];
    f32 mWidth;
};
static_assert(sizeof(GpuRibbonPoint) == 32 && offsetof(GpuRibbonPoint, mWidth) == 28);
