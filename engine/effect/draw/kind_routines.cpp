/*
 * Works out the colours, fades, pattern cursors, ranges and history spans that particles take at
 * birth and on later updates. Every result comes from the arguments and the generator's or block's
 * data, and is returned or written into the particle fields passed in. Filter and hook data come
 * in two halves: birth fills both, later calls write one, so the other still holds the earlier
 * values. The Filter entry points differ just in the mode number they hand to one shared init and
 * one shared update. Birth has to come before update there, because a growing range adds to what
 * the previous half holds.
 */
#include "engine/effect/draw/kind_routines.h"

#include "engine/core/math/vector_ops.h"
#include "engine/effect/particle/effect_random_table.h"
#include "engine/effect/particle/key_track.h"
#include "engine/effect/particle/track_time.h"
#include "engine/effect/resource/effect_list.h"
#include "engine/effect/unit/effect_unit.h"
#include "engine/render/device/texture_resource.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Falls linearly from 1 at `start` to 0 at `end`, all in radians: with start 0.5 and end 1.5, an
// angle of 1.0 gives 0.5. If end lies below start the slope is never reached and the ramp becomes
// a step at start.
f32 kindsAngleRamp(f32 theta, f32 start, f32 end) {
    // The two end tests come first, so start == end never divides.
    if (theta <= start)
        return 1.0f;
    if (theta >= end)
        return 0.0f;
    return 1.0f - (theta - start) / (end - start);
}

// A null table, a table without bytes and a table of size 0 all count as unbound, so callers need
// one test before they read patterns.
bool kindsTableBound(const FramePatternTable* table) {
    return table != nullptr && table->bytes != nullptr && table->size != 0;
}

// Modes 0 and 1 leave the whole calculation to their own colour function. The other modes read
// four floats from the block, combine them with the particle's own colour and handle channels
// brighter than 1 here.
Vector4 kindsFilterColour(const FilterParticle& particle, EffectDataView block, f32 x, u32 mode) {
    using namespace FilterBlock;
    Vector4 c;
    if (mode == 0)
        return calcFilterColorA(particle.mOwn, c, block, x);
    if (mode == 1)
        return calcFilterColorB(particle.mOwn, c, block, x);
    // Mode 2 has its own colour offset; any other mode that gets this far reads its four floats
    // from kOptions.
    const u32 at = mode == 2 ? kColourModeTwo : kOptions;
    const Vector4 source = {block.f32At(at), block.f32At(at + 4), block.f32At(at + 8), block.f32At(at + 12)};
    calcParticleColor(particle.mOwn, c, source);
    // The 1.0 in the list keeps e from going below 1, so dark colours are not brightened by the
    // division. With a peak of 2 and x = 0.5 the gain is 0.5 * (1 * 0.5 + 1) = 0.75, so that
    // channel gives 0.75; at x = 1 the gain is 2 and the full 2 returns.
    const f32 e = std::max({1.0f, c.x, c.y, c.z});
    const f32 divide = e > 1.0f ? e : 1.0f;
    // The brightest channel is brought to 1 at most; the excess returns as a gain growing with x.
    const f32 gain = x * ((e - 1.0f) * x + 1.0f);
    // Alpha takes x alone, so it fades linearly while the colour channels follow the curved gain.
    return {c.x / divide * gain, c.y / divide * gain, c.z / divide * gain, c.w * x};
}

bool kindsThirdFollowsX(EffectDataView block) {
    return (block.u8At(FilterBlock::kThirdRangeByX) & (1u << 2)) != 0;
}

// Both halves get the same range, x and colour, so the first update finds valid values in
// whichever half it treats as the previous one.
void kindsInitFilter(FilterParticle& particle, EffectDataView block, f32 x, u32 mode) {
    using namespace FilterBlock;
    const Vector4 range = {block.f32At(kRangeStart), block.f32At(kRangeEnd), 0.0f, 0.0f};
    for (u32 h = 0; h < 2; ++h) {
        particle.mRange[h] = range;
        particle.mX[h] = x;
    }
    // Only mode 0 gives the range a third value; in the other modes z stays at the 0 set above.
    if (mode == 0) {
        const f32 third = block.f32At(kThirdRange) * (kindsThirdFollowsX(block) ? x : 1.0f);
        particle.mRange[0].z = particle.mRange[1].z = third;
    }
    const Vector4 colour = kindsFilterColour(particle, block, x, mode);
    particle.mColour[0] = particle.mColour[1] = colour;
}

Vector4 kindsUpdateFilter(const ParticleRecord& record, FilterParticle& particle, EffectDataView block, f32 x,
                          u32 mode) {
    using namespace FilterBlock;
    // The record decides which half is written now; the previous half is read and left unchanged.
    const u32 current = record.currentHalf();
    const u32 previous = record.previousHalf();
    Vector4& range = particle.mRange[current];
    // Without the flag, start and end keep what this half already holds, which is the birth range
    // as long as no update has grown it.
    if ((block.u32At(kFlags) & kFlagsRangeGrows) != 0) {
        const Vector4& before = particle.mRange[previous];
        // Growth is added to the previous half, not to the older values in the current one. Start
        // is held at 0 or more and end at start or more: from 10 and 20 with growths of 15 and 1,
        // start becomes 25 and end is lifted from 21 to 25, so the range cannot turn inside out.
        const f32 start = std::max(0.0f, before.x + block.f32At(kRangeStartGrowth));
        range.x = start;
        range.y = std::max(start, before.y + block.f32At(kRangeEndGrowth));
    }
    particle.mX[current] = x;
    // A third value that does not follow x needs no write, since birth stored it in both halves.
    if (mode == 0 && kindsThirdFollowsX(block))
        range.z = block.f32At(kThirdRange) * x;
    particle.mColour[current] = kindsFilterColour(particle, block, x, mode);
    return particle.mColour[current];
}

} // namespace

// The result lies in 0 to 256: a draw of 0x1234 gives 0x34, 0x300 gives 0x100, and 0 comes out
// only when the low nine bits are all clear.
u32 colourTrackRandom(u32& counter) {
    const u32 r = EffectRandomTable::nextInteger(counter);
    return (r & 0xFFu) != 0 ? r & 0xFFu : r & 0x100u;
}

// The track itself selects which of the generator's clocks for this age it runs on. Passing the
// random kept from birth makes later evaluations use the same variation.
u32 evalColourTrack(const cParticleGenerator& gen, const ParticleRecord& p, u32 trackOffset, u32 random) {
    const KeyTrack track = KeyTrack::at(gen.mParticleBlock, trackOffset);
    return evalKeyTrackColor(track, selectTrackTime(gen.trackClocks(p.mAge), track), random);
}

u32 birthColour(cParticleGenerator& gen, ParticleRecord& p, u32 trackOffset, u16& random, u32 stateBit,
                bool pairB) {
    // An offset of 0 means there is no track; the colour is then picked from a pair, `random`
    // stays 0 and the state bit is left alone.
    u32 colour = 0;
    random = 0;
    if (trackOffset != 0) {
        const u32 r = colourTrackRandom(gen.mCounterB);
        colour = evalColourTrack(gen, p, trackOffset, r);
        // Nothing is lost in the narrowing, because colourTrackRandom gives at most 0x100.
        random = static_cast<u16>(r);
        // A track settled at birth needs no further evaluation, so the bit is set just for the
        // ones that go on changing. It is not cleared here, so the state word must come in without
        // it.
        if (!KeyTrack::at(gen.mParticleBlock, trackOffset).evaluatedAtBirth())
            p.mParticleState |= stateBit;
    } else if (pairB) {
        gen.pickColorB(colour);
    } else {
        gen.pickColorA(colour);
    }
    return colour;
}

f32 particleLifeValue(const cParticleGenerator& gen, const ParticleRecord& p) {
    f32 v = 1.0f;
    // The life record is a byte pointer, so the float is copied out rather than read through a
    // cast that would assume type and alignment.
    if (const u8* record = gen.lifeRecordOf(p))
        std::memcpy(&v, record, sizeof(v));
    return v;
}

f32 calcAngleFade(const DrawMaterial& m, const Vector3& viewDir, const Vector3& facing) {
    const Vector3 n = normalised(Vector3{facing.x, facing.y, facing.z, 0.0f});
    // Rounding can push the dot product slightly past 1, where acos gives NaN, hence the clamp. It
    // also holds the result in range if viewDir is a little longer than a unit vector.
    const f32 d = std::clamp(viewDir.x * n.x + viewDir.y * n.y + viewDir.z * n.z, -1.0f, 1.0f);
    const f32 front = kindsAngleRamp(std::acos(d), m.mAngleFadeStart, m.mAngleFadeEnd);
    if ((m.mFlags & kDrawMaterialTwoSidedAngleFade) == 0)
        return front;
    // Negating d measures the angle to the reversed facing, pi minus the front angle. Seen exactly
    // from behind, with start 0.5 and end 1.0, front is 0 and back is 1, so the larger factor
    // keeps the particle fully visible.
    const f32 back = kindsAngleRamp(std::acos(-d), m.mAngleFadeStart, m.mAngleFadeEnd);
    return (m.mFlags & kDrawMaterialTwoSidedSmaller) != 0 ? std::min(front, back) : std::max(front, back);
}

s32 calcFadeAlpha(const DrawMaterial& m, f32 distance, const Vector3& viewDir, const Vector3& facing,
                  s32 alpha) {
    // Each fade that is switched on multiplies into f; with neither flag set f stays 1 and alpha
    // passes through unchanged.
    f32 f = 1.0f;
    if ((m.mFlags & kDrawMaterialDistanceFade) != 0)
        f = calcDistanceFade(m, distance);
    if ((m.mFlags & kDrawMaterialAngleFade) != 0)
        f *= calcAngleFade(m, viewDir, facing);
    // The minimum compresses the fade into the range from minimum to 1. With f = 0.5 and a minimum
    // of 0.2 the factor is 0.6 * 256 = 153.6, cut to 153, and an alpha of 255 becomes 255 * 153 >>
    // 8 = 152.
    const f32 minimum = m.mMinAlpha;
    // The fade fields come from the element: a factor outside 0..1 (a minimum past the ends, a
    // value that is not a number) is held to it, NaN to none.
    const f32 scaled = ((1.0f - minimum) * f + minimum) * 256.0f;
    // The cap is applied before the cast, since converting a float beyond the integer's range is
    // undefined. NaN fails the comparison and so takes the 0 branch.
    const s32 factor = scaled > 0.0f ? static_cast<s32>(std::min(scaled, 256.0f)) : 0;
    return (alpha * factor) >> 8;
}

void applyPatternParams(const PatternFields& fields, const FramePatternTable* table,
                        const PatternParams& params) {
    // The cursor receives a usable table or null, never a table without data. The state bit below
    // is set in both cases, unlike in applyPatternParamsIfBound.
    const FramePatternTable* source = kindsTableBound(table) ? table : nullptr;
    fields.mpAnim->start(source, params.mPattern, params.mStartFrame, params.mFlags & 0xFFFFu, params.mSpeed);
    fields.mpFrame[0] = fields.mpFrame[1] = params.mStartFrame;
    *fields.mpState |= kParticleStatePatternBound;
    *fields.mpRandom = params.mTrackRandom;
}

// The return value says whether the particle is left without a pattern: false after a normal
// start, true after the still-frame fallback.
bool applyPatternParamsIfBound(const PatternFields& fields, const FramePatternTable* table,
                               const PatternParams& params, u32 unboundFlags) {
    if (kindsTableBound(table)) {
        applyPatternParams(fields, table, params);
        return false;
    }
    FrameAnimCursor& anim = *fields.mpAnim;
    anim.mFlags = static_cast<u16>(unboundFlags);
    anim.mPattern = 0;
    // One frame, last frame 0 and a step of 0 describe a cursor that rests on frame 0.
    anim.mFrameCount = 1;
    anim.mLastFrame = 0;
    anim.mPosition = 0.0f;
    anim.mStep = 0.0f;
    *fields.mpState &= ~kParticleStatePatternBound;
    fields.mpFrame[0] = fields.mpFrame[1] = 0.0f;
    *fields.mpRandom = 0.0f;
    return true;
}

// The four cases are: no flip +1 and 0x000, horizontal -1 and 0x101, vertical +1 and 0x001, both
// -1 and 0x100. The low byte is clear for both flips together because two mirrorings cancel into a
// rotation.
PolygonPatternFlip polygonPatternFlip(u32 patternFlags) {
    const u32 h = (patternFlags >> 8) & 1u;
    const u32 v = (patternFlags >> 9) & 1u;
    return {h != 0 ? -1.0f : 1.0f, static_cast<u16>((h << 8) | (h ^ v))};
}

void initFilterMode0(FilterParticle& particle, EffectDataView block, f32 x) {
    kindsInitFilter(particle, block, x, 0);
}
void initFilterMode1(FilterParticle& particle, EffectDataView block, f32 x) {
    kindsInitFilter(particle, block, x, 1);
}
void initFilterMode2(FilterParticle& particle, EffectDataView block, f32 x) {
    kindsInitFilter(particle, block, x, 2);
}
void initFilterMode3(FilterParticle& particle, EffectDataView block, f32 x) {
    kindsInitFilter(particle, block, x, 3);
}

Vector4 updateFilterMode0(const ParticleRecord& record, FilterParticle& particle, EffectDataView block,
                          f32 x) {
    return kindsUpdateFilter(record, particle, block, x, 0);
}
Vector4 updateFilterMode1(const ParticleRecord& record, FilterParticle& particle, EffectDataView block,
                          f32 x) {
    return kindsUpdateFilter(record, particle, block, x, 1);
}
Vector4 updateFilterMode2(const ParticleRecord& record, FilterParticle& particle, EffectDataView block,
                          f32 x) {
    return kindsUpdateFilter(record, particle, block, x, 2);
}
Vector4 updateFilterMode3(const ParticleRecord& record, FilterParticle& particle, EffectDataView block,
                          f32 x) {
    return kindsUpdateFilter(record, particle, block, x, 3);
}

// Counts are cut to their low 16 bits, then widened so the products below have room. For elapsed
// 10, interval 4, capacity 8, 2 drawn points and 1 subdivision: n = 3, skip = 0, m = 4, h = 10,
// total = 7, so f = 5 * 10 / 7 = 7 and the window is {7, 3}.
TrailWindow calcTrailWindow(u32 elapsed, u32 interval, u32 capacity, u32 drawnPoints, u32 subdivisions) {
    const u64 T = elapsed & 0xFFFFu;
    const u64 I = interval & 0xFFFFu;
    const u64 C = capacity & 0xFFFFu;
    if (I == 0 || C == 0)
        return {0, 0};
    const u64 n = T / I + 1;
    // Once the ring is no larger than the recorded points, the oldest intervals drop out: elapsed
    // 20, interval 4 and capacity 4 give n = 6, skip = 3 and h = 20 - 12 = 8.
    const u64 skip = C > n ? 0 : n - C + 1;
    const u64 m = n - skip + 1;
    // A ring of one point holds no whole interval: nothing is covered then.
    const u64 h = skip * I < T ? T - skip * I : 0;
    // m points have m - 1 gaps, each with its inserted points. m is at least 1, so total is never
    // 0 as a divisor.
    const u64 total = (m - 1) * subdivisions + m;
    u64 f = drawnPoints < total ? (total - drawnPoints) * h / total : 0;
    if (f > h)
        f = 0;
    return {static_cast<u16>(f), static_cast<u16>(h - f)};
}

void hookParticleColours(cParticleGenerator& gen, u32 (&colours)[2][2], u32 (&scalars)[2], u32 half,
                         bool copyToOther) {
    // The mask keeps the index inside the two-entry arrays. The hook then edits the two colours
    // and the scalar of that half in place.
    half &= 1u;
    gen.mpOwner->particleHook(&gen, colours[half], 2, &scalars[half]);
    if (!copyToOther)
        return;
    colours[half ^ 1u][0] = colours[half][0];
    colours[half ^ 1u][1] = colours[half][1];
    scalars[half ^ 1u] = scalars[half];
}

// A missing element, an empty slot and a resource that is not a texture all end at 1. A 256 by 64
// texture gives 4, or 0.25 when turned.
f32 firstTextureAspect(const cParticleGenerator& gen, bool turned) {
    cResource* resource = gen.mpElementInfo != nullptr ? gen.mpElementInfo->mpTexture[0] : nullptr;
    const rTexture* texture =
        resource != nullptr ? static_cast<rTexture*>(resource->dynamicCast(&rTexture::sDTI)) : nullptr;
    if (texture == nullptr || texture->mTextureWidth == 0 || texture->mTextureHeight == 0)
        return 1.0f;
    const f32 w = static_cast<f32>(texture->mTextureWidth);
    const f32 h = static_cast<f32>(texture->mTextureHeight);
    return turned ? h / w : w / h;
}
