/*
 * Works out particle colours, distance fades, filter draw state and texture coordinates from the
 * values passed in, writing results through the caller's references. calcParticleColor is the base
 * of the colour path: both filter colour functions run the block's colour through it, split the
 * brightness off the result again, then fade channels and gain by x. The texture path goes through
 * buildModelUvSet, which takes a pattern cell's offset per layer and adds scroll records to it,
 * folding each sum.
 */
#include "engine/effect/draw/particle_colour.h"

#include "engine/effect/draw/particle_draw_shared.h"
#include "engine/effect/generator/particle_generator.h"
#include "engine/effect/resource/effect_anim.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr f32 kColourByteScale = 0.003921569f; // 1/255

Vector4 colourVec4At(EffectDataView block, u32 offset) {
    return {block.f32At(offset), block.f32At(offset + 4), block.f32At(offset + 8), block.f32At(offset + 12)};
}

// The brightest channel, never below 1; the channels divided by it when it is above 1.
f32 colourSplitGain(Vector4& c) {
    // Alpha takes no part: (2, 1, 0.5, 0.3) gives gain 2 and leaves (1, 0.5, 0.25, 0.3).
    const f32 e = std::max({1.0f, c.x, c.y, c.z});
    if (e > 1.0f) {
        c.x /= e;
        c.y /= e;
        c.z /= e;
    }
    return e;
}

Float2 colourReadUv(EffectDataView at) {
    return {at.f32At(0), at.f32At(4)};
}

// The UV offset of the cell a Model particle shows from its group's first cell. Cells come from
// tracks and random draws: a group or cell outside the body reads cell 0 (no offset).
Float2 colourPatternOffset(EffectDataView body, const ModelUvFields& fields, f32 t) {
    const u32 group = fields.mPatternGroup;
    if (!body.has(u64{group} * rEffectAnim::kPatternSize, rEffectAnim::kPatternSize))
        return {};
    const u32 cell = calcPatternIndex(fields.mPattern, fields.mPatternFrame[0], fields.mPatternFrame[1], t);
    // Only the distance between the two cells' first corners is wanted: a first cell at u 0 and a
    // shown cell at u 0.25 give an offset of 0.25.
    const EffectDataView shown = cParticleGenerator::patternCell(body, group, static_cast<f32>(cell));
    const EffectDataView first = cParticleGenerator::patternCell(body, group, 0.0f);
    return {shown.f32At(8) - first.f32At(8), shown.f32At(12) - first.f32At(12)};
}

} // namespace

Vector4& calcParticleColor(const ParticleOwnColour& particle, Vector4& out, const Vector4& source) {
    const u32 flags = particle.mStateFlags;
    if ((flags & (ParticleOwnColour::kHasColour | ParticleOwnColour::kHasGain)) == 0) {
        out = source;
        return out;
    }
    // Colour and gain are replaced independently. A source of (2, 1, 0) with only an own colour of
    // pure red keeps gain 2 and gives about (2, 0, 0); with only an own gain of 3 it keeps its
    // ratios and gives (3, 1.5, 0). The gain is never applied to alpha.
    Vector4 c = source;
    f32 e = colourSplitGain(c);
    if ((flags & ParticleOwnColour::kHasGain) != 0)
        e = particle.mGain;
    if ((flags & ParticleOwnColour::kHasColour) != 0) {
        c = {particle.mColour[0] * kColourByteScale, particle.mColour[1] * kColourByteScale,
             particle.mColour[2] * kColourByteScale, particle.mColour[3] * kColourByteScale};
    }
    out = {c.x * e, c.y * e, c.z * e, c.w};
    return out;
}

Vector4& calcParticleColorRGB(const ParticleOwnColour& particle, Vector4& out, const Vector3& source) {
    calcParticleColor(particle, out, Vector4{source.x, source.y, source.z, 0.0f});
    // An own colour brings its alpha byte along, so w has to be cleared after the call.
    out.w = 0.0f;
    return out;
}

Vector4& calcFilterColorA(const ParticleOwnColour& particle, Vector4& out, EffectDataView block, f32 x) {
    using namespace FilterBlock;
    Vector4 c;
    calcParticleColor(particle, c, colourVec4At(block, kColourA));
    // The colour comes back with its gain multiplied in, so it is split again to fade channels and
    // gain separately.
    f32 e = colourSplitGain(c);
    const u32 options = block.u32At(kOptions);
    if ((options & kOptionFollowX) != 0) {
        f32* channels[3] = {&c.x, &c.y, &c.z};
        // A channel of 0.2 at x 0.5 becomes 0.6 on the way to white, or 0.1 on the way to black.
        for (f32* ch : channels)
            *ch = (options & 0xFFu) == 0 ? 1.0f - (1.0f - *ch) * x : *ch * x;
        // The gain falls to 1 rather than 0, so x 0 ends at exactly white or black; a gain of 3 at
        // x 0.5 is 2.
        e = (e - 1.0f) * x + 1.0f;
    }
    out = {c.x * e, c.y * e, c.z * e, (options & kOptionAlphaByX) != 0 ? c.w * x : c.w};
    return out;
}

Vector4& calcFilterColorB(const ParticleOwnColour& particle, Vector4& out, EffectDataView block, f32 x) {
    using namespace FilterBlock;
    const u32 mode = block.u32At(kColourA) & 0xFFu;
    if (mode == 0) {
        out = {0.5f, 0.5f, 0.5f, 0.0f};
        return out;
    }
    const Vector4 source = colourVec4At(block, kOptions);
    Vector4 c;
    calcParticleColorRGB(particle, c, Vector3{source.x, source.y, source.z, 0.0f});
    const f32 e = colourSplitGain(c);
    f32* channels[3] = {&c.x, &c.y, &c.z};
    // At x 1 the channels are unchanged. At x 0.5 a channel of 0.9 becomes 0.7 towards grey, 0.95
    // towards white and 0.45 towards black.
    for (f32* ch : channels) {
        if (mode >= 2 && mode <= 5)
            *ch = (*ch - 0.5f) * x + 0.5f;
        else if (mode == 8 || mode == 9)
            *ch = (*ch - 1.0f) * x + 1.0f;
        else
            *ch = *ch * x;
    }
    const f32 gain = (e - 1.0f) * x + 1.0f;
    out = {c.x * gain, c.y * gain, c.z * gain, 0.0f};
    return out;
}

f32 calcDistanceFade(const DrawMaterial& m, f32 d) {
    // Testing the outer limits first keeps both ramp divisors below positive: a distance that
    // reaches a ramp lies strictly between its two ends.
    if (d <= m.mNearZeroDistance || d >= m.mFarZeroDistance)
        return 0.0f;
    if (d < m.mNearFullDistance) {
        if ((m.mFlags & kDrawMaterialNoNearRamp) != 0)
            return 0.0f;
        // With zero at 10 and full at 20, distance 15 gives 0.5. The near ramp is tested first, so
        // it wins where the two ramps overlap.
        return (d - m.mNearZeroDistance) / (m.mNearFullDistance - m.mNearZeroDistance);
    }
    if (d > m.mFarFullDistance) {
        if ((m.mFlags & kDrawMaterialNoFarRamp) != 0)
            return 0.0f;
        return 1.0f - (d - m.mFarFullDistance) / (m.mFarZeroDistance - m.mFarFullDistance);
    }
    return 1.0f;
}

void initFilterDrawState(FilterDrawState& state, EffectDataView block) {
    using namespace FilterBlock;
    state.mDrawNibble = static_cast<u8>((block.u32At(kDrawWord) >> 8) & 0xFu);
    const u32 flags = block.u32At(kFlags);
    // The fixed flag takes precedence: kDrawCodeAlt is not looked at when it is set.
    if ((flags & kDrawFlagFixed) != 0) {
        state.mDrawFlag = 1;
        state.mDrawCode = 72;
        state.mDrawFactor = 1.0f;
        return;
    }
    state.mDrawFlag = 0;
    state.mDrawCode = (flags & kDrawCodeAlt) != 0 ? 66 : 72;
    state.mDrawFactor = 0.0f;
}

f32 foldUv(f32 v) {
    // Past either end the fraction is kept and the value moves by a whole number, so a repeating
    // texture samples the same spot: 1.25 and 2.25 both give -0.75, and -1.25 gives 0.75.
    if (v < -1.0f)
        return v - std::trunc(v) + 1.0f;
    if (v > 1.0f)
        return v - std::trunc(v) - 1.0f;
    return v;
}

Float2& addUvWrapped(const Float2 table[2], Float2& out, u32 index, const Float2& base) {
    const Float2& pair = table[index & 1u];
    out = {foldUv(pair.x + base.x), foldUv(pair.y + base.y)};
    return out;
}

void buildModelUvSet(EffectDataView particle, const ModelUvFields& fields, ModelUvSet& set,
                     const rEffectAnim* anim, f32 t) {
    Float2 layer[4] = {};
    if (anim != nullptr && (fields.mPatternLayers & 0xFu) != 0) {
        const Float2 offset = colourPatternOffset(anim->body(), fields, t);
        for (u32 j = 0; j < 4; ++j) {
            if ((fields.mPatternLayers & (1u << j)) != 0)
                layer[j] = offset;
        }
    }
    // Pairs beyond the fourth are dropped, counting those the set already held on entry.
    auto append = [&set](const Float2& uv) {
        if (set.mCount < 4)
            set.mUv[set.mCount++] = uv;
    };
    if (fields.mScrollA == 0) {
        for (const Float2& l : layer)
            append(l);
        return;
    }
    const u32 half = fields.mCurrentHalf & 1u;
    const bool fixed = (fields.mOwn.mStateFlags & ParticleOwnColour::kScrollFixed) != 0;
    // A record holds two pairs, 8 bytes apart. Fixed records add the current pair whole and ignore
    // t; others move from the other half's pair at t 0 to the current one at t 1.
    auto value = [&](u32 recordOffset, const Float2& base) {
        const EffectDataView record = particle.from(recordOffset);
        const Float2 table[2] = {colourReadUv(record), colourReadUv(record.from(8))};
        Float2 out;
        if (fixed)
            return addUvWrapped(table, out, half, base);
        const Float2& to = table[half];
        const Float2& from = table[half ^ 1u];
        out = {foldUv(base.x + from.x + (to.x - from.x) * t), foldUv(base.y + from.y + (to.y - from.y) * t)};
        return out;
    };
    constexpr u32 kScrollRecordBytes = 32;
    auto recordB = [&fields](u32 j) { return u32{fields.mScrollB} + j * kScrollRecordBytes; };
    const u32 extra = (fields.mUvWord >> 8) & 3u;
    const u32 swap = (fields.mUvWord >> 10) & 3u;
    if (swap == 0) {
        append(value(fields.mScrollA, layer[0]));
        for (u32 j = 0; j < extra; ++j)
            append(value(recordB(j), layer[j + 1]));
        return;
    }
    if (extra == 0)
        return;
    // The swap layer's record trades places with the first one, while pattern offsets stay with
    // the position. With three extra layers and swap 2 the order is B1, B0, A, B2.
    append(value(recordB(swap - 1), layer[0]));
    for (u32 j = 0; j < extra; ++j)
        append(value(j == swap - 1 ? u32{fields.mScrollA} : recordB(j), layer[j + 1]));
}
