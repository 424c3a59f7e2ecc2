/*
 * Holds the draw-time helpers that blend a particle's two kept states and prepare its pattern
 * cell, sort key, colour and vertices. State is kept in halves, one current and one previous, and
 * the blends run from the previous half at t 0 to the current one at t 1. For patterns,
 * calcPatternIndex picks a cell from two frames, getPatternCell looks it up in the resource, and
 * patternCellRect turns it into a rectangle.
 */
#include "engine/effect/draw/particle_draw_shared.h"

#include "engine/effect/generator/particle_generator.h"
#include "engine/effect/particle/billboard_axes.h"
#include "engine/effect/resource/effect_anim.h"
#include "engine/effect/unit/effect_draw_keys.h"

#include <climits>
#include <cmath>

namespace {

// Towards zero; frames come from tracks and data, so values past the integer range are held at
// its ends (and NaN reads 0) rather than converted undefined.
s32 drawSharedTrunc(f32 f) {
    if (!(f == f))
        return 0;
    // The limit is 2^31 because INT_MAX has no exact float; every float below it converts without
    // overflow.
    if (f >= 2147483648.0f)
        return INT_MAX;
    if (f <= -2147483648.0f)
        return INT_MIN;
    return static_cast<s32>(f);
}

f32 drawSharedFold(f32 x) {
    if (x < -1.0f)
        return x - std::trunc(x) + 1.0f;
    if (x > 1.0f)
        return x - std::trunc(x) - 1.0f;
    return x;
}

constexpr u32 kDrawSharedCellRect = 8;               // ua, va, ub, vb after the cell's first 8 bytes
constexpr u32 kDrawSharedDirectionCurrent = 1u << 8; // of cParticleGenerator::mGenFlags

} // namespace

u32 calcPatternIndex(const FrameAnimCursor& anim, f32 previousFrame, f32 currentFrame, f32 t) {
    const u32 flags = anim.mFlags;
    // A stopped or never-blending pattern shows the previous frame; the current frame and t play
    // no part.
    if ((flags & FrameAnimCursor::kPlaying) == 0 || (flags & PatternDrawFlag::kNeverBlend) != 0)
        return static_cast<u32>(drawSharedTrunc(previousFrame));
    const bool downwards = (flags & FrameAnimCursor::kReverse) != 0;
    // Frames that move against the playing direction have wrapped. Blending 7 to 0 in a forward
    // run would sweep back through the cells between, so without kAlwaysBlend the frame switches
    // at t 0.5 instead.
    const bool withTheRun = downwards ? previousFrame > currentFrame : currentFrame > previousFrame;
    f32 f;
    if ((flags & PatternDrawFlag::kAlwaysBlend) != 0 || withTheRun)
        f = previousFrame * (1.0f - t) + currentFrame * t;
    else
        f = t < 0.5f ? previousFrame : currentFrame;
    const u32 last = anim.mLastFrame;
    // A negative frame becomes a huge unsigned value here, so the clamp below turns it into the
    // last cell as well.
    u32 cell = static_cast<u32>(drawSharedTrunc(f));
    if (cell > last)
        cell = last;
    // Rounds to the nearer cell: 2.6 shows cell 3. Past the last cell a looping pattern rounds up
    // to cell 0, others stay on the last.
    const u32 next = cell < last ? cell + 1 : ((flags & FrameAnimCursor::kLoop) != 0 ? 0 : last);
    return f - static_cast<f32>(cell) < 0.5f ? cell : next;
}

EffectDataView getPatternCell(const rEffectAnim* resource, const FrameAnimCursor& anim,
                              const ParticleRecord& particle, const f32 framePair[2], f32 t) {
    if (resource == nullptr)
        return {};
    const u32 cell =
        calcPatternIndex(anim, framePair[particle.previousHalf()], framePair[particle.currentHalf()], t);
    return cParticleGenerator::patternCell(resource->body(), anim.mPattern, static_cast<f32>(cell));
}

PatternRect patternCellRect(EffectDataView cell) {
    // A view too short to hold the rectangle gives the whole texture.
    if (!cell.has(kDrawSharedCellRect, 16))
        return {0.0f, 0.0f, 1.0f, 1.0f};
    return {cell.f32At(kDrawSharedCellRect), cell.f32At(kDrawSharedCellRect + 4),
            cell.f32At(kDrawSharedCellRect + 8), cell.f32At(kDrawSharedCellRect + 12)};
}

Float2& lerpUvPair(const Float2 pair[2], Float2& out, u32 index, f32 t, const Float2& base) {
    // Index names the half being approached, and only its low bit counts. Folding comes after the
    // base is added, so the sum is what stays in [-1, 1].
    const Float2& to = pair[index & 1u];
    const Float2& from = pair[(index & 1u) ^ 1u];
    const f32 u = from.x + (to.x - from.x) * t;
    const f32 v = from.y + (to.y - from.y) * t;
    out = {drawSharedFold(base.x + u), drawSharedFold(base.y + v)};
    return out;
}

void packParticleKey(ParticleRecord& particle, u32 code, u32 patternFlags, u32 value) {
    SortKey key; // fresh: the draw fills the other fields
    packSortKey(key, code, patternFlags, value);
    particle.mDrawKey[0] = key.word[0];
    particle.mDrawKey[1] = key.word[1];
}

s32 lerpFixedPair(const ParticleRecord& particle, s32 t256) {
    // 64 bits are needed because the difference of two s32 values, times t256, can exceed 32. From
    // 100 to 50 at t256 128 gives 75; 256 reaches the current value.
    const s64 from = static_cast<s32>(particle.mScalarA8[particle.previousHalf()]);
    const s64 to = static_cast<s32>(particle.mScalarA8[particle.currentHalf()]);
    return static_cast<s32>(from + (((to - from) * t256) >> 8));
}

Vector4& lerpDirection(const cParticleGenerator& generator, Vector4& out, f32 t) {
    const ParticleDirection* direction = generator.mpDirection;
    // Without a direction the result is the +Z axis.
    if (direction == nullptr) {
        out = {0.0f, 0.0f, 1.0f, 0.0f};
        return out;
    }
    const u32 current = (generator.mGenFlags & kDrawSharedDirectionCurrent) != 0 ? 1u : 0u;
    const Vector4& to = direction->mWorld[current];
    const Vector4& from = direction->mWorld[current ^ 1u];
    // A plain linear blend: the result is not normalised, so it can be shorter than either end.
    out = {from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t, from.z + (to.z - from.z) * t,
           from.w + (to.w - from.w) * t};
    return out;
}

u32 scaleColorBySortMode(u32 colour, f32 factor, u32 sortMode) {
    // The factor becomes 8-bit fixed point: 0.5 is 128 and turns a channel of 200 into 100. It
    // should lie in 0 to 1, since the mask below keeps only the low byte.
    const s64 k = drawSharedTrunc(factor * 256.0f);
    const auto scaled = [k](u32 channel) { return static_cast<u32>((s64{channel} * k) >> 8) & 0xFFu; };
    // Odd modes 1 to 7 scale only the top byte, even modes 2 to 8 only the lower three; 0 and 9 to
    // 15 leave the colour alone.
    switch (sortMode & 0xFu) {
    case 1:
    case 3:
    case 5:
    case 7:
        return (colour & 0x00FFFFFFu) | (scaled(colour >> 24) << 24);
    case 2:
    case 4:
    case 6:
    case 8:
        return (colour & 0xFF000000u) | scaled(colour & 0xFFu) | (scaled((colour >> 8) & 0xFFu) << 8) |
               (scaled((colour >> 16) & 0xFFu) << 16);
    default:
        return colour;
    }
}

u32& scaleColorByType(const cParticleGenerator& generator, u32& out, u32 colour, f32 factor) {
    out = scaleColorBySortMode(colour, factor, generator.sortMode());
    return out;
}

void ParticleVertex::copyFrom(const ParticleVertex& other) {
    *this = other;
    // The copy is deliberately not exact: both w components end at 0 whatever the source held.
    mAux0.w = 0.0f;
    mAux1.w = 0.0f;
}
