/*
 * Gives particles their starting values from key tracks or random ranges, then advances them: two
 * scalars, a vector, a pattern animation and a texture scroll, with colour and texture-index picks
 * besides. The init routines draw from mCounterB and note in mParticleState how a value will
 * change; the update routines read those bits, so init has to run first. Scalars and scroll fill
 * both halves at birth, and an update writes the half currentHalf() names. A value follows its
 * track, adds a damped step, or stays put. For a followed track the random number drawn at birth
 * is kept, so later evaluations use the same one.
 */
#include "engine/effect/generator/particle_generator.h"

#include "engine/effect/particle/effect_random_table.h"
#include "engine/effect/resource/effect_anim.h"
#include "engine/effect/resource/effect_list.h"
#include "engine/render/effect/frame_anim_cursor.h"

#include <cmath>

namespace {

// Fields of the particle block the parameter routines read.
namespace TracksParticleBlock {
// Byte offsets. A base and range pair is read as random x range + base, and a track offset of 0
// means there is no track.
inline constexpr u32 kScalarBDamping = 28;
inline constexpr u32 kScalarBBase = 40;
inline constexpr u32 kScalarBRange = 44;
inline constexpr u32 kScalarBStepBase = 48;
inline constexpr u32 kScalarBStepRange = 52;
inline constexpr u32 kScalarATrack = 56; // u16 block offsets of float tracks
inline constexpr u32 kScalarBTrack = 58;
inline constexpr u32 kPatternMode = 64; // bit 8: the pattern track gives the speed
inline constexpr u32 kPatternTrack = 68;
inline constexpr u32 kPatternFlags = 80;
inline constexpr u32 kPatternBase = 82; // bytes
inline constexpr u32 kPatternRange = 83;
inline constexpr u32 kPatternStartBase = 84; // u16s
inline constexpr u32 kPatternStartRange = 86;
inline constexpr u32 kPatternSpeed = 88;
inline constexpr u32 kPatternLastFrame = 92;
inline constexpr u32 kPatternTrackGivesSpeed = 1u << 8;
} // namespace TracksParticleBlock

// The texture-scroll parameter block.
namespace TracksScrollBlock {
// With the component's 8 added, the same constants reach v: its start range is at 12 and its step
// base at 24. The track and additive words are 4 apart instead.
inline constexpr u32 kStartBase = 0; // u at +0, v at +8
inline constexpr u32 kStartRange = 4;
inline constexpr u32 kStepBase = 16; // u at +16, v at +24
inline constexpr u32 kStepRange = 20;
inline constexpr u32 kDamping = 32;
inline constexpr u32 kTrack = 48;    // u32 particle-block offsets: u at +48, v at +52
inline constexpr u32 kAdditive = 56; // u at +56, v at +60
} // namespace TracksScrollBlock

// Pattern flags and the random choices the particle block's pattern flags ask for.
inline constexpr u32 kTracksPatternPlaying = 0x0001;
inline constexpr u32 kTracksPatternTrackFrame = 0x8000;
inline constexpr u32 kTracksPatternMirrorFlip = 0x0100;
struct TracksRandomFlag {
    // The request bit is tested in the block's flags and the gain is added on an odd draw. No gain
    // equals a request bit, so one choice cannot trigger another.
    u32 request;
    u32 gain;
};
// In the order the draws are made.
inline constexpr TracksRandomFlag kTracksRandomFlags[] = {
    {1u << 11, 0x0200}, {1u << 4, 0x0004}, {1u << 10, 0x0100}};

// Limits values read from a track; a value made from the base and range is stored as drawn. At the
// limit the 8-bit fixed-point form is 127 x 256 = 32512.
inline constexpr f32 kTracksScalarAMax = 127.0f;
inline constexpr f32 kTracksScrollWrap = 2.0f;

// lo for a value below it or NaN, hi above it.
f32 tracksClamp(f32 v, f32 lo, f32 hi) {
    // Written as a negated comparison because every comparison with NaN is false, which sends NaN
    // to lo.
    if (!(v >= lo))
        return lo;
    return v > hi ? hi : v;
}

// At least `minimum`; NaN gives the minimum.
f32 tracksAtLeast(f32 v, f32 minimum) {
    return v >= minimum ? v : minimum;
}

// v x 256 truncated, saturated to the s32 range (NaN 0), in the u32 the record keeps.
u32 tracksFixed8(f32 v) {
    const f32 scaled = v * 256.0f;
    if (std::isnan(scaled))
        return 0;
    // The limits are tested before the cast, since converting a float outside the s32 range is
    // undefined in C++. In range, 1.5 becomes 384.
    if (scaled <= -2147483648.0f)
        return 0x80000000u;
    if (scaled >= 2147483648.0f)
        return 0x7FFFFFFFu;
    return static_cast<u32>(static_cast<s32>(scaled));
}

// A track evaluated at birth gives its value once; any other has to be read again on updates, with
// the random number it started with.
bool tracksAnimated(const KeyTrack& track) {
    return !track.evaluatedAtBirth();
}

Vector4 tracksAdd(const Vector4& a, const Vector3& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w};
}

// One byte of a blend from a to b by the 8-bit weight.
u32 tracksBlendByte(u32 a, u32 b, s32 weight) {
    // The difference is signed so that b may be below a. From 200 to 100 at weight 128 it is -100,
    // the product shifts to -50, and the unsigned addition wraps round to 150. Weight 0 gives a;
    // weight 255 stops just short of b, as 100 to 200 gives 199.
    const s32 delta = static_cast<s32>(b) - static_cast<s32>(a);
    return (a + static_cast<u32>((delta * weight) >> 8)) & 0xFFu;
}

// The mode decides both the result and the number of draws: none for plain c0, one for a choice
// between the two colours or a uniform blend, four for a blend with separate byte weights.
// Changing the number or order of draws changes what later users of the same counter receive.
u32 tracksPickColor(u32& counter, u32 mode, u32 c0, u32 c1) {
    if ((mode & 0xFu) == 0) {
        // The bit is tested first, so a mode without it leaves the counter alone. An even draw
        // picks c1, an odd one c0.
        if ((mode & 0x20u) != 0 && (EffectRandomTable::nextInteger(counter) & 1u) == 0)
            return c1;
        return c0;
    }
    s32 weights[4]; // by byte
    if ((mode & 0x10u) != 0) {
        // Drawn from the highest byte down, though the blend below runs upwards; the order fixes
        // which draw each byte gets.
        for (s32 byte = 3; byte >= 0; --byte)
            weights[byte] = static_cast<s32>(EffectRandomTable::nextFloat(counter) * 256.0f);
    } else {
        const s32 w = static_cast<s32>(EffectRandomTable::nextFloat(counter) * 256.0f);
        weights[0] = weights[1] = weights[2] = weights[3] = w;
    }
    u32 out = 0;
    for (u32 byte = 0; byte < 4; ++byte) {
        const u32 shift = byte * 8;
        out |= tracksBlendByte((c0 >> shift) & 0xFFu, (c1 >> shift) & 0xFFu, weights[byte]) << shift;
    }
    return out;
}

// The scroll state lies inside the record's own memory, recordOffset bytes from its start. Init
// and update must be given the same offset, and it must be one where the record's layout has room
// for a TexScroll.
cParticleGenerator::TexScroll& tracksScrollOf(ParticleRecord* p, u32 recordOffset) {
    return *reinterpret_cast<cParticleGenerator::TexScroll*>(reinterpret_cast<u8*>(p) + recordOffset);
}

} // namespace

// Either branch makes exactly one draw, so the presence of a track does not shift the draws that
// follow.
void cParticleGenerator::initScalarTrackA(ParticleRecord* p) {
    const u32 trackOffset = mParticleBlock.u16At(TracksParticleBlock::kScalarATrack);
    f32 v;
    if (trackOffset != 0 && (mSpawnFlags & kSpawnTracksOff) == 0) {
        const KeyTrack track = KeyTrack::at(mParticleBlock, trackOffset);
        const f32 r = EffectRandomTable::nextFloat(mCounterB);
        v = tracksClamp(evalKeyTrackFloat(track, selectTrackTime(trackClocks(p->mAge), track), r), 0.0f,
                        kTracksScalarAMax);
        // Kept even for a track evaluated at birth, but updateScalarTrackA reads it only when the
        // animated bit is set.
        p->mScalarARandom = r;
        // The bit is only ever set here, not cleared, so the state word must not carry it over
        // from an earlier particle.
        if (tracksAnimated(track))
            p->mParticleState |= kStateScalarAAnimated;
    } else {
        v = EffectRandomTable::nextFloat(mCounterB) * mFirstScalarRange + mFirstScalarBase;
    }
    p->mScalarA = v;
    p->mScalarA8[0] = p->mScalarA8[1] = tracksFixed8(v);
}

// Without the animated bit mScalarA keeps its value, but the current half of the fixed-point pair
// is still rewritten from it, so a change made to mScalarA elsewhere reaches that half too.
void cParticleGenerator::updateScalarTrackA(ParticleRecord* p) {
    if ((p->mParticleState & kStateScalarAAnimated) != 0) {
        const KeyTrack track =
            KeyTrack::at(mParticleBlock, mParticleBlock.u16At(TracksParticleBlock::kScalarATrack));
        p->mScalarA = tracksClamp(
            evalKeyTrackFloat(track, selectTrackTime(trackClocks(p->mAge), track), p->mScalarARandom), 0.0f,
            kTracksScalarAMax);
    }
    p->mScalarA8[p->currentHalf()] = tracksFixed8(p->mScalarA);
}

// mScalarBStep has two meanings, told apart by the state bits: the kept random number when the
// track is animated, otherwise the amount added per update. The returned value is the one stored
// in both halves, already raised to the minimum.
f32 cParticleGenerator::initScalarTrackB(ParticleRecord* p, f32 minimum) {
    using namespace TracksParticleBlock;
    const u32 trackOffset = mParticleBlock.u16At(kScalarBTrack);
    f32 v;
    bool integrates = false;
    if (trackOffset != 0 && (mSpawnFlags & kSpawnTracksOff) == 0) {
        const KeyTrack track = KeyTrack::at(mParticleBlock, trackOffset);
        const f32 r = EffectRandomTable::nextFloat(mCounterB);
        v = tracksAtLeast(evalKeyTrackFloat(track, selectTrackTime(trackClocks(p->mAge), track), r), minimum);
        if (tracksAnimated(track)) {
            p->mParticleState |= kStateScalarBAnimated;
            p->mScalarBStep = r;
        } else {
            // A track evaluated at birth replaces only the starting value; the step still comes
            // from the block's range and may move the value afterwards.
            p->mScalarBStep =
                EffectRandomTable::nextFloat(mCounterB) * mParticleBlock.f32At(kScalarBStepRange) +
                mParticleBlock.f32At(kScalarBStepBase);
            integrates = true;
        }
    } else {
        v = tracksAtLeast(EffectRandomTable::nextFloat(mCounterB) * mParticleBlock.f32At(kScalarBRange) +
                              mParticleBlock.f32At(kScalarBBase),
                          minimum);
        p->mScalarBStep = EffectRandomTable::nextFloat(mCounterB) * mParticleBlock.f32At(kScalarBStepRange) +
                          mParticleBlock.f32At(kScalarBStepBase);
        integrates = true;
    }
    // A zero step leaves the bit clear, and updates then skip the value. Both halves were filled
    // with it, so either one reads correctly.
    if (integrates && p->mScalarBStep != 0.0f)
        p->mParticleState |= kStateScalarBIntegrates;
    p->mScalarB[0] = p->mScalarB[1] = v;
    return v;
}

// Returns false only when an integrated value has dropped below the minimum and been held there. A
// tracked value raised to the minimum still returns true, as does one that does not change.
bool cParticleGenerator::updateScalarTrackB(ParticleRecord* p, f32 minimum) {
    using namespace TracksParticleBlock;
    if ((p->mParticleState & kStateScalarBAnimated) != 0) {
        const KeyTrack track = KeyTrack::at(mParticleBlock, mParticleBlock.u16At(kScalarBTrack));
        p->mScalarB[p->currentHalf()] = tracksAtLeast(
            evalKeyTrackFloat(track, selectTrackTime(trackClocks(p->mAge), track), p->mScalarBStep), minimum);
        return true;
    }
    if ((p->mParticleState & kStateScalarBIntegrates) == 0)
        return true;
    f32 v = p->mScalarB[p->previousHalf()] + p->mScalarBStep;
    bool above = true;
    if (v < minimum) {
        v = minimum;
        above = false;
    }
    // Damped after use, so the first update applies the full step. From 1.0 with step -0.4 and
    // damping 0.5 the value goes to 0.6, then 0.4, then 0.3.
    p->mScalarBStep *= mParticleBlock.f32At(kScalarBDamping);
    p->mScalarB[p->currentHalf()] = v;
    return above;
}

// Works out one new vector from start and returns value. When no state bit applies and there is no
// reset, value is left untouched. The velocity argument holds the three kept random numbers when
// the vector follows a track, and a real step when it integrates.
Vector4* cParticleGenerator::stepVectorTrack(ParticleRecord* p, Vector4* value, const Vector4* start,
                                             Vector3* velocity, u32 trackOffset, f32 damping) {
    // A reset ends all movement for good: with both bits cleared neither branch below runs, now or
    // on later calls, unless a bit is set again. Copying start makes the two halves equal when
    // called through updateVectorTrack.
    if ((p->mFrameFlags & kFrameResetVector) != 0) {
        p->mParticleState &= ~(kStateVectorIntegrates | kStateVectorFromTrack);
        *value = *start;
    }
    if ((p->mParticleState & kStateVectorFromTrack) != 0) {
        const KeyTrack track = KeyTrack::at(mParticleBlock, trackOffset);
        *value = evalKeyTrackVec3(track, selectTrackTime(trackClocks(p->mAge), track), velocity->x,
                                  velocity->y, velocity->z);
        // Applied after evaluation, so the kept random numbers stay unmirrored and can be used
        // again next time.
        if ((mRecordInitFlags & kStateMirrored) != 0) {
            value->y = -value->y;
            value->z = -value->z;
        }
    } else if ((p->mParticleState & kStateVectorIntegrates) != 0) {
        *value = tracksAdd(*start, *velocity);
        f32 k = damping;
        if ((p->mFrameFlags & kFrameDampByVertexBlock) != 0) {
            // The factor is the float at byte 28 of this particle's vertex block, the place of
            // mBounceFactor in VertexBlockHeader. Blocks are found by the particle's index,
            // mVertexBlockSize bytes apart from mVertexOffset.
            const EffectDataView pool(static_cast<const u8*>(mpBuffer), mBufferSize);
            k *= pool.f32At(mVertexOffset + static_cast<u32>(p->mIndex) * mVertexBlockSize + 28);
        }
        // Scaled after the addition, so the damping first shows in the next step.
        velocity->x *= k;
        velocity->y *= k;
        velocity->z *= k;
    }
    return value;
}

// The previous half is the start and the current half the result, so the pair holds this update's
// vector and the one before.
void cParticleGenerator::updateVectorTrack(ParticleRecord* p, Vector4 vector[2], Vector3* velocity,
                                           u32 trackOffset, f32 damping) {
    stepVectorTrack(p, &vector[p->currentHalf()], &vector[p->previousHalf()], velocity, trackOffset, damping);
}

void cParticleGenerator::initRandomVector(ParticleRecord* p, Vector4* value, Vector3* velocity,
                                          EffectDataView valueRanges, EffectDataView velocityRanges,
                                          u32 trackOffset) {
    // Each component takes 8 bytes, base first and range at +4, so z is read from 16 and 20.
    const auto ranged = [this](EffectDataView ranges, u32 component) {
        return EffectRandomTable::nextFloat(mCounterB) * ranges.f32At(component * 8 + 4) +
               ranges.f32At(component * 8);
    };
    if (trackOffset != 0) {
        const KeyTrack track = KeyTrack::at(mParticleBlock, trackOffset);
        // The three draws are handed over in reverse, the last one to x. The velocity keeps them
        // in the same order, so stepVectorTrack evaluates the track with the same number for each
        // component.
        const f32 r1 = EffectRandomTable::nextFloat(mCounterB);
        const f32 r2 = EffectRandomTable::nextFloat(mCounterB);
        const f32 r3 = EffectRandomTable::nextFloat(mCounterB);
        *value = evalKeyTrackVec3(track, selectTrackTime(trackClocks(p->mAge), track), r3, r2, r1);
        if (tracksAnimated(track)) {
            *velocity = {r3, r2, r1, 0.0f};
            // Marks that velocity holds random numbers and not a step. The bits that
            // stepVectorTrack acts on are not set here.
            p->mParticleState |= kStateVectorRandomKept;
        } else {
            velocity->x = ranged(velocityRanges, 0);
            velocity->y = ranged(velocityRanges, 1);
            velocity->z = ranged(velocityRanges, 2);
        }
    } else {
        value->x = ranged(valueRanges, 0);
        value->y = ranged(valueRanges, 1);
        value->z = ranged(valueRanges, 2);
        velocity->x = ranged(velocityRanges, 0);
        velocity->y = ranged(velocityRanges, 1);
        velocity->z = ranged(velocityRanges, 2);
    }
    value->w = 0.0f;
    velocity->w = 0.0f;
}

// Fills out with the flags, pattern, start frame, speed and the track's random number, which has
// to come back as trackRandom in updatePatternAnim. Without an animation resource only the flags
// are meaningful and the frame and pattern draws are skipped.
void cParticleGenerator::initPatternAnim(ParticleRecord* p, PatternSetup& out) {
    using namespace TracksParticleBlock;
    u32 flags = mParticleBlock.u16At(kPatternFlags);
    for (const TracksRandomFlag& choice : kTracksRandomFlags) {
        // A choice that is not requested makes no draw.
        if ((flags & choice.request) != 0 && (EffectRandomTable::nextInteger(mCounterB) & 1u) != 0)
            flags |= choice.gain;
    }
    if ((mRecordInitFlags & kStateMirrored) != 0)
        flags ^= kTracksPatternMirrorFlip;
    if (mpElementInfo == nullptr || mpElementInfo->mpEffectAnim == nullptr) {
        out = {flags, 0, 0.0f, 0.0f, 0.0f};
        return;
    }
    const auto startFrame = [this] {
        const u32 r = EffectRandomTable::nextInteger(mCounterB);
        return static_cast<f32>(randomIntRange(mParticleBlock.u16At(kPatternStartBase),
                                               mParticleBlock.u16At(kPatternStartRange), r));
    };
    const u32 trackOffset = mParticleBlock.u16At(kPatternTrack);
    f32 start;
    f32 speed;
    f32 r = 0.0f;
    if (trackOffset != 0 && (mSpawnFlags & kSpawnTracksOff) == 0) {
        const KeyTrack track = KeyTrack::at(mParticleBlock, trackOffset);
        r = EffectRandomTable::nextFloat(mCounterB);
        const bool animated = tracksAnimated(track);
        // The track gives either the speed or the frame itself. In the first case the start frame
        // is still random; in the second it is the track's value and the speed is the block's
        // constant.
        if ((mParticleBlock.u32At(kPatternMode) & kPatternTrackGivesSpeed) != 0) {
            start = startFrame();
            speed = tracksAtLeast(evalKeyTrackFloat(track, selectTrackTime(trackClocks(p->mAge), track), r),
                                  0.0f);
            if (animated)
                flags |= kTracksPatternPlaying;
        } else {
            start = tracksClamp(evalKeyTrackFloat(track, selectTrackTime(trackClocks(p->mAge), track), r),
                                0.0f, mParticleBlock.f32At(kPatternLastFrame));
            speed = mParticleBlock.f32At(kPatternSpeed);
            if (animated)
                flags |= kTracksPatternTrackFrame | kTracksPatternPlaying;
        }
        if (animated)
            p->mParticleState |= kStatePatternAnimated;
    } else {
        start = startFrame();
        speed = mParticleBlock.f32At(kPatternSpeed);
    }
    const u32 base = mParticleBlock.u8At(kPatternBase);
    const u32 range = mParticleBlock.u8At(kPatternRange);
    // Drawn even when the range is 0, so the number of draws does not depend on it. The range is
    // inclusive: base 2 and range 3 give draw % 4 + 2, from 2 to 5.
    const u32 draw = EffectRandomTable::nextInteger(mCounterB);
    const u32 pattern = range != 0 ? base + draw % (range + 1) : base;
    out = {flags, pattern, start, speed, r};
}

// The result is that of the cursor's step or advance. The track is evaluated again only while the
// animated bit is set; otherwise the cursor moves by its own step.
bool cParticleGenerator::updatePatternAnim(ParticleRecord* p, FrameAnimCursor* anim, f32 trackRandom) {
    using namespace TracksParticleBlock;
    if ((p->mFrameFlags & kFrameStopPattern) != 0) {
        // Dropping the bit as well as the playing flag keeps the track from driving the cursor on
        // this and later updates.
        p->mParticleState &= ~kStatePatternAnimated;
        anim->mFlags &= static_cast<u16>(~FrameAnimCursor::kPlaying);
    }
    if ((p->mParticleState & kStatePatternAnimated) == 0)
        return anim->step();
    const KeyTrack track = KeyTrack::at(mParticleBlock, mParticleBlock.u16At(kPatternTrack));
    const f32 value = evalKeyTrackFloat(track, selectTrackTime(trackClocks(p->mAge), track), trackRandom);
    if ((mParticleBlock.u32At(kPatternMode) & kPatternTrackGivesSpeed) != 0) {
        anim->mStep = tracksAtLeast(value, 0.0f);
        return anim->step();
    }
    // Here the track names a frame position, so the cursor is sent to it and not moved by a speed.
    // The limit is the same one used at birth.
    return anim->advance(tracksClamp(value, 0.0f, mParticleBlock.f32At(kPatternLastFrame)));
}

FramePatternTable cParticleGenerator::patternTable() const {
    const rEffectAnim* anim = mpElementInfo != nullptr ? mpElementInfo->mpEffectAnim : nullptr;
    if (anim == nullptr || anim->mpBody == nullptr)
        return {};
    return {anim->mpBody, anim->mBodySize};
}

EffectDataView cParticleGenerator::patternCell(const FrameAnimCursor& anim) const {
    const rEffectAnim* bound = mpElementInfo != nullptr ? mpElementInfo->mpEffectAnim : nullptr;
    if (bound == nullptr)
        return {};
    return patternCell(bound->body(), anim.mPattern, anim.mPosition);
}

// Finds the bytes of one frame of a pattern. A pattern or frame out of range falls back to the
// first, and an empty view comes back only when that is not in the data either, so callers must
// allow for one.
EffectDataView cParticleGenerator::patternCell(EffectDataView animBody, u32 pattern, f32 frame) {
    // Patterns and frames come from tracks and random ranges the data may take past the table.
    u64 entry = u64{pattern} * rEffectAnim::kPatternSize;
    if (!animBody.has(entry, rEffectAnim::kPatternSize))
        entry = 0;
    if (!animBody.has(entry, rEffectAnim::kPatternSize))
        return {};
    const u32 frames = animBody.u32At(static_cast<u32>(entry));
    const u32 count = animBody.u16At(static_cast<u32>(entry) + 4);
    // The fraction is dropped: with 4 frames, 2.7 gives cell 2, while 4.0, a negative frame or NaN
    // gives cell 0. The comparisons also keep the cast within range.
    u64 cell = frame >= 0.0f && frame < static_cast<f32>(count) ? static_cast<u64>(frame) : 0;
    if (!animBody.has(u64{frames} + cell * rEffectAnim::kFrameSize, rEffectAnim::kFrameSize))
        cell = 0;
    const u8* bytes = animBody.span(u64{frames} + cell * rEffectAnim::kFrameSize, rEffectAnim::kFrameSize);
    return bytes != nullptr ? EffectDataView(bytes, rEffectAnim::kFrameSize) : EffectDataView();
}

// Sets up u and then v, each with its own track, start and step. Returns true when at least one
// animated track uses Step interpolation. A track offset counts from the particle block, though it
// is read from params.
bool cParticleGenerator::initTexScroll(ParticleRecord* p, EffectDataView params, u32 recordOffset) {
    using namespace TracksScrollBlock;
    TexScroll& scroll = tracksScrollOf(p, recordOffset);
    scroll.mStep[0] = scroll.mStep[1] = 0.0f;
    scroll.mDamping = 1.0f;
    bool stepsByMode3 = false;
    static constexpr u32 kAnimatedBit[2] = {kStateScrollUAnimated, kStateScrollVAnimated};
    static constexpr u32 kIntegratesBit[2] = {kStateScrollUIntegrates, kStateScrollVIntegrates};
    for (u32 c = 0; c < 2; ++c) {
        const u32 at = c * 8; // v's fields follow u's
        const auto start = [&] {
            return EffectRandomTable::nextFloat(mCounterB) * params.f32At(kStartRange + at) +
                   params.f32At(kStartBase + at);
        };
        const auto step = [&] {
            return EffectRandomTable::nextFloat(mCounterB) * params.f32At(kStepRange + at) +
                   params.f32At(kStepBase + at);
        };
        const u32 trackOffset = params.u32At(kTrack + c * 4);
        // When additive, the track's value is a change per update and the position starts from the
        // random range; otherwise the value is the position itself.
        const bool additive = params.u32At(kAdditive + c * 4) != 0;
        f32 value;
        if (trackOffset != 0) {
            const KeyTrack track = KeyTrack::at(mParticleBlock, trackOffset);
            const f32 r = EffectRandomTable::nextFloat(mCounterB);
            const f32 t = evalKeyTrackFloat(track, selectTrackTime(trackClocks(p->mAge), track), r);
            if (tracksAnimated(track)) {
                // For an animated track the step slot keeps the random number, which
                // updateTexScroll passes back to the evaluation. It must not be added to the
                // position.
                scroll.mStep[c] = r;
                p->mParticleState |= kAnimatedBit[c];
                value = additive ? start() : t;
                if (track.interpolation() == static_cast<u32>(KeyInterpolation::Step))
                    stepsByMode3 = true;
            } else {
                if (additive) {
                    value = start();
                    // The track is read only this once, so its value becomes a constant starting
                    // step, damped later like a random one.
                    scroll.mStep[c] = t;
                } else {
                    value = t;
                    scroll.mStep[c] = step();
                }
                if (scroll.mStep[c] != 0.0f)
                    p->mParticleState |= kIntegratesBit[c];
            }
        } else {
            value = start();
            scroll.mStep[c] = step();
            if (scroll.mStep[c] != 0.0f)
                p->mParticleState |= kIntegratesBit[c];
        }
        scroll.mUv[0][c] = scroll.mUv[1][c] = value;
    }
    scroll.mDamping = params.f32At(kDamping);
    return stepsByMode3;
}

// Moves each component from the previous half to the current one. A component with neither bit is
// skipped, which is right because init put the same value in both halves.
void cParticleGenerator::updateTexScroll(ParticleRecord* p, EffectDataView params, u32 recordOffset) {
    using namespace TracksScrollBlock;
    TexScroll& scroll = tracksScrollOf(p, recordOffset);
    static constexpr u32 kAnimatedBit[2] = {kStateScrollUAnimated, kStateScrollVAnimated};
    static constexpr u32 kIntegratesBit[2] = {kStateScrollUIntegrates, kStateScrollVIntegrates};
    const u32 current = p->currentHalf();
    const u32 previous = p->previousHalf();
    for (u32 c = 0; c < 2; ++c) {
        f32& now = scroll.mUv[current][c];
        const f32 before = scroll.mUv[previous][c];
        if ((p->mParticleState & kAnimatedBit[c]) != 0) {
            const KeyTrack track = KeyTrack::at(mParticleBlock, params.u32At(kTrack + c * 4));
            const f32 t =
                evalKeyTrackFloat(track, selectTrackTime(trackClocks(p->mAge), track), scroll.mStep[c]);
            if (params.u32At(kAdditive + c * 4) == 0) {
                now = t;
                // A position taken straight from the track skips the wrap below; it does not build
                // up, and wrapping would alter the track's values.
                continue;
            }
            now = before + t;
        } else if ((p->mParticleState & kIntegratesBit[c]) != 0) {
            now = before + scroll.mStep[c];
            scroll.mStep[c] *= scroll.mDamping;
        } else {
            continue;
        }
        // Kept near 0 so that float precision holds over a long scroll; both halves move together.
        f32& a = scroll.mUv[0][c];
        f32& b = scroll.mUv[1][c];
        // Both halves must be past the limit, and both shift by the same amount, so their
        // difference survives: 2.5 and 2.25 become 0.5 and 0.25. Shifting one alone would look
        // like a jump between updates. At most one shift is made per call.
        if (a > kTracksScrollWrap && b > kTracksScrollWrap) {
            a -= kTracksScrollWrap;
            b -= kTracksScrollWrap;
        } else if (a < -kTracksScrollWrap && b < -kTracksScrollWrap) {
            a += kTracksScrollWrap;
            b += kTracksScrollWrap;
        }
    }
}

// Both colour picks share mColorMode but draw separately, so the blend weights of A and B are
// independent.
void cParticleGenerator::pickColorA(u32& out) {
    out = tracksPickColor(mCounterB, mColorMode, mColorA0, mColorA1);
}

void cParticleGenerator::pickColorB(u32& out) {
    out = tracksPickColor(mCounterB, mColorMode, mColorB0, mColorB1);
}

void cParticleGenerator::randomizeTextureIndex(ParticleRecord* p) {
    // Leaving early avoids a remainder by zero and makes no draw.
    if (mTexIndexCount == 0) {
        p->mTexIndex = mTexIndexBase;
        return;
    }
    // The count is exclusive: base 4 and count 3 give 4 to 6. The cast keeps the low 8 bits, so a
    // sum above 255 wraps to 0 and up.
    p->mTexIndex =
        static_cast<u8>(mTexIndexBase + EffectRandomTable::nextInteger(mCounterB) % mTexIndexCount);
}
