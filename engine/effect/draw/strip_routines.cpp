/*
 * Converts a texel rectangle into the two end cross-sections of a strip, blends packed colours
 * byte by byte, and packs code words from motion blocks into the generator's mDrawBits. The
 * record's two colour getters both go through lerpColorBytes, from the previous half to the
 * current one. The setters replace 4-bit fields through withField, so draw bits outside the
 * written fields survive. They can raise the orientation bit in mFrameFlagsTemplate but do not
 * clear it.
 */
#include "engine/effect/draw/strip_routines.h"

#include "engine/effect/generator/particle_generator.h"

// The base reads the motion word at a fixed place in every record that carries one.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(LineTypeParticle, mMotionWord) == kMotionWordAt);
#pragma GCC diagnostic pop

namespace strip_routines {

// Generator mDrawBits fields the axis and orientation setters write.
constexpr u32 kOrderShift = 16;
constexpr u32 kAxisShift = 20;
constexpr u32 kFacingShift = 24;
constexpr u32 kFieldMask = 0xFu;
// The facing code that means "no orientation": any other sets the template's orientation bit.
constexpr u32 kNoFacing = 6;
constexpr u16 kOrientationFlag = 1u << 14;

// Motion block words the setters read.
constexpr u32 kAxisWord = 0x60;    // motion kind 1
constexpr u32 kAxisWordAlt = 0x30; // motion kinds 4 and 6
constexpr u32 kOrientationWordA = 4;
constexpr u32 kOrientationWordB = 80;

// Masks `value` to its low 4 bits, so callers can pass a shifted word with higher bits still set.
// Example: withField(0x06120000, 20, 0x35) gives 0x06520000.
u32 withField(u32 bits, u32 shift, u32 value) {
    return (bits & ~(kFieldMask << shift)) | ((value & kFieldMask) << shift);
}

} // namespace strip_routines

namespace SR = strip_routines;

// The sums are formed in s32, so x + width may pass 65535 without wrapping. The rectangle {8, 16,
// 32, 64} gives first = (8, 16, 40, 16) and last = (8, 80, 40, 80).
void texRectToStripEnds(f32 first[4], f32 last[4], const TexelRect& rect) {
    const s32 x0 = rect.x;
    const s32 y0 = rect.y;
    const s32 x1 = x0 + rect.width;
    const s32 y1 = y0 + rect.height;
    first[0] = static_cast<f32>(x0);
    first[1] = static_cast<f32>(y0);
    first[2] = static_cast<f32>(x1);
    first[3] = static_cast<f32>(y0);
    last[0] = static_cast<f32>(x0);
    last[1] = static_cast<f32>(y1);
    last[2] = static_cast<f32>(x1);
    last[3] = static_cast<f32>(y1);
}

u32 lerpColorBytes(u32 a, u32 b, s32 weight) {
    u32 out = 0;
    for (u32 k = 0; k < 32; k += 8) {
        const s32 from = static_cast<s32>((a >> k) & 0xFFu);
        const s32 to = static_cast<s32>((b >> k) & 0xFFu);
        // Weight 256 gives exactly `to`. The shift rounds down, so a falling byte moves early: 1
        // to 0 at weight 1 is 1 + (-1 >> 8) = 0.
        const s32 value = from + (((to - from) * weight) >> 8);
        out |= (static_cast<u32>(value) & 0xFFu) << k;
    }
    return out;
}

u32& LineTypeParticle::lerpColorA(u32& out, s32 fraction) const {
    out = lerpColorBytes(mColor[previousHalf()][0], mColor[currentHalf()][0], fraction);
    return out;
}

u32& LineTypeParticle::lerpColorB(u32& out, s32 fraction) const {
    out = lerpColorBytes(mColor[previousHalf()][1], mColor[currentHalf()][1], fraction);
    return out;
}

void cParticleGenerator::setMotionAxisCodes(const EffectDataView& motionBlock) {
    applyMotionAxisWord(motionBlock.u32At(SR::kAxisWord));
}

void cParticleGenerator::setMotionAxisCodesAlt(const EffectDataView& motionBlock) {
    applyMotionAxisWord(motionBlock.u32At(SR::kAxisWordAlt));
}

// Bits 0-3 are the axis, 4-7 the order and 8-11 the facing. The word 0x621 stores axis 1, order 2
// and facing 6, and so leaves the template flag as it was.
void cParticleGenerator::applyMotionAxisWord(u32 word) {
    u32 bits = SR::withField(mDrawBits, SR::kOrderShift, word >> 4);
    bits = SR::withField(bits, SR::kAxisShift, word);
    bits = SR::withField(bits, SR::kFacingShift, word >> 8);
    mDrawBits = bits;
    if (((word >> 8) & SR::kFieldMask) != SR::kNoFacing)
        mFrameFlagsTemplate |= SR::kOrientationFlag;
}

void cParticleGenerator::setOrientationA(const EffectDataView& motionParams) {
    const u32 word = motionParams.u32At(SR::kOrientationWordA);
    mDrawBits = SR::withField(SR::withField(mDrawBits, SR::kOrderShift, word >> 4), SR::kAxisShift, word);
    // This word supplies no facing, so the test reads the one already in mDrawBits; the result
    // depends on what was stored before the call.
    if (((mDrawBits >> SR::kFacingShift) & SR::kFieldMask) != SR::kNoFacing)
        mFrameFlagsTemplate |= SR::kOrientationFlag;
}

void cParticleGenerator::setOrientationB(const EffectDataView& motionParams) {
    const u32 word = motionParams.u32At(SR::kOrientationWordB);
    u32 bits = SR::withField(mDrawBits, SR::kOrderShift, word >> 4);
    bits = SR::withField(bits, SR::kAxisShift, word);
    mDrawBits = SR::withField(bits, SR::kFacingShift, word >> 8);
    // Unlike setOrientationA, the facing tested here has just been stored from the same word.
    if (((mDrawBits >> SR::kFacingShift) & SR::kFieldMask) != SR::kNoFacing)
        mFrameFlagsTemplate |= SR::kOrientationFlag;
}
