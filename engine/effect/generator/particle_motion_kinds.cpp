// The motion kinds: the rotation set-up every rotating kind shares, the dispatchers by motion
// word, and the births and steps of kinds 1, 2, 4 and 6 and of the kind-5 headings.
#include "engine/effect/generator/particle_generator.h"

#include "engine/effect/generator/particle_motion_area.h"
#include "engine/effect/generator/particle_motion_local.h"
#include "engine/effect/resource/effect_list.h"
#include "engine/effect/unit/effect_unit.h"

#include <cmath>

using namespace motion_local;

namespace motion_kinds {

// Orientation bits (mSeedWord bits 16-23).
inline constexpr u32 kOrientHasSpin = 1u << 7;
inline constexpr u32 kOrientRandomSign = 1u << 0;
// mGenFlags: the facing-alignment angles are added to the birth angles.
inline constexpr u32 kGenAddFacingAngles = 1u << 11;
// The common block's strip emission mode (low byte of the word at +124).
inline constexpr u32 kCommonStripMode = 124;
// Modes 0 to 4 sample the strip; with a higher byte trailAnchor takes the tail's own point through
// the joint.
inline constexpr u32 kLastStripMode = 4;

// Kind 1's motion parameter block.
namespace TemplateBlock {
// Byte offsets into the block. A ranged vector is three base/range f32 pairs, 24 bytes, so the
// scale fills 0 to 23 and its rate starts at 24.
inline constexpr u32 kScale = 0;
inline constexpr u32 kScaleRate = 24;
inline constexpr u32 kAngles = 48;
inline constexpr u32 kAngularVelocity = 72;
inline constexpr u32 kDamping = 100;
// A track entry of 0 means no track, and the ranged pairs are used instead.
inline constexpr u32 kScaleTrack = 104;
inline constexpr u32 kAngleTrack = 108;
} // namespace TemplateBlock

// Kind 2's: the trail width's base/range pair.
inline constexpr u32 kTrailWidth = 0;

// Kinds 4 and 6.
namespace LineBlock {
inline constexpr u32 kAngles = 0;
inline constexpr u32 kAngularVelocity = 24;
inline constexpr u32 kLengthTrack = 50; // u16
inline constexpr u32 kLength = 56;
inline constexpr u32 kLengthRate = 64;
inline constexpr u32 kAngleTrack = 76;
inline constexpr u32 kJitterAmplitude = 80;
// A u16 base/range pair, drawn with rangedInt, counted in update steps.
inline constexpr u32 kJitterCountdown = 104;
inline constexpr u32 kOffsetTrack = 108;
inline constexpr u32 kJitterFlags = 120;
inline constexpr u32 kOffset = 128;
inline constexpr u32 kOffsetRate = 152;
// When set, the update leaves the countdown alone and the points keep the jitter they got at
// birth.
inline constexpr u16 kJitterHeld = 1u << 10;
} // namespace LineBlock

// Kind 5's heading set-up.
namespace HeadingSetup {
inline constexpr u32 kShape = 0;
inline constexpr u32 kShapeKind = 24;
inline constexpr u32 kShapeSpread = 28;
inline constexpr u32 kAngles = 32;
inline constexpr u32 kAngularVelocity = 56;
// Bits 8-11 are compared with kNoFacingMode and bits 12-15 become the segment mode.
inline constexpr u32 kModeWord = 80;
inline constexpr u32 kAngleTrack = 84;
inline constexpr u32 kLengthFactor = 88;
// Three base/range pairs, at 112, 120 and 128; they end where the countdown begins.
inline constexpr u32 kValues = 112;
inline constexpr u32 kCountdown = 136;
inline constexpr u32 kDriftTrack = 140;
inline constexpr u32 kDrift = 144;
inline constexpr u32 kDriftStep = 168;
inline constexpr u32 kNoFacingMode = 6;
} // namespace HeadingSetup

// An angular velocity by the orientation bits: drawn (with a random sign when asked) and flagged,
// or zero.
Vector4 drawAngularVelocity(cParticleGenerator& gen, ParticleRecord& p, const EffectDataView& ranges) {
    const u32 orient = (gen.mSeedWord >> ParticleSeedWord::kBlockByteShift) & 0xFFu;
    // No spin returns before any draw, so counter B does not move and later draws of this particle
    // depend on the bit.
    if ((orient & kOrientHasSpin) == 0)
        return {};
    f32 sign = 1.0f;
    // The integer is drawn only when the sign bit is set. One sign serves all three axes, so the
    // spin reverses as a whole instead of changing its axis.
    if ((orient & kOrientRandomSign) != 0 && (EffectRandomTable::nextInteger(gen.mCounterB) & 1u) != 0)
        sign = -1.0f;
    // Set even when the ranges give a zero spin. initMotionA's mirroring and updateMotionTemplate
    // test this bit, not the velocity itself.
    p.mParticleState |= cParticleGenerator::kStateVectorIntegrates;
    return scale4(rangedVector(gen.mCounterB, ranges, 0), sign);
}

// A vector from the vec3 track at params `trackAt` (three new randoms; a live track keeps them in
// `rate` and sets kStateMotionVectorFromTrack, else the rate is drawn from the pairs at `rateAt`),
// or from the pairs at `valueAt` and `rateAt`.
void initTrackedVector(cParticleGenerator& gen, ParticleRecord& p, const EffectDataView& params, u32 trackAt,
                       u32 valueAt, u32 rateAt, Vector4& value, Vector4& rate) {
    const u32 track = params.u32At(trackAt);
    if (track != 0) {
        const KeyTrack t = KeyTrack::at(gen.mParticleBlock, track);
        // Named locals fix the draw order. Drawing inside the call below would leave the order of
        // the arguments to the compiler and could swap the axes' randoms.
        const f32 r1 = EffectRandomTable::nextFloat(gen.mCounterB);
        const f32 r2 = EffectRandomTable::nextFloat(gen.mCounterB);
        const f32 r3 = EffectRandomTable::nextFloat(gen.mCounterB);
        value = evalKeyTrackVec3(t, trackTimeOf(gen, p, t), r1, r2, r3);
        // A track evaluated at birth gives only the starting value; control then falls through to
        // draw an ordinary rate. A live track returns here without drawing one.
        if (!t.evaluatedAtBirth()) {
            // For a live track the rate slot holds three randoms, not a speed. stepTrackedVector
            // must check the state bit before it reads the slot.
            rate = {r1, r2, r3, 0.0f};
            p.mParticleState |= cParticleGenerator::kStateMotionVectorFromTrack;
            return;
        }
    } else {
        value = rangedVector(gen.mCounterB, params, valueAt);
    }
    rate = rangedVector(gen.mCounterB, params, rateAt);
}

// One step of such a vector: the live track with its kept randoms, or previous + rate.
void stepTrackedVector(const cParticleGenerator& gen, const ParticleRecord& p, const EffectDataView& params,
                       u32 trackAt, Vector4 (&value)[2], const Vector4& rate) {
    // The two entries are the current and previous halves: the step writes the current one and
    // reads the previous one, so the last value survives for the other half.
    const u32 h = p.currentHalf();
    if ((p.mParticleState & cParticleGenerator::kStateMotionVectorFromTrack) != 0) {
        const KeyTrack t = KeyTrack::at(gen.mParticleBlock, params.u32At(trackAt));
        value[h] = evalKeyTrackVec3(t, trackTimeOf(gen, p, t), rate.x, rate.y, rate.z);
    } else {
        // The rate is added once per call with no time factor: from (1, 2, 3) and a rate of (0.5,
        // 0, 0) the new value is (1.5, 2, 3).
        const Vector4& q = value[p.previousHalf()];
        value[h] = {q.x + rate.x, q.y + rate.y, q.z + rate.z, 0.0f};
    }
}

// The anchor of an anchored trail in the world: the emission strip sampled again at the tail's
// pick, or the tail's point through the joint (also for strip modes that sample nothing).
Vector4 trailAnchor(cParticleGenerator& gen, const TrailTailRecord& tail) {
    // Zeroed first, because the tail may hold fewer bytes than a full spawn record; whatever the
    // copy does not reach stays zero.
    ParticleSpawnParams record{};
    std::memcpy(static_cast<void*>(&record), tail.mSpawn, sizeof tail.mSpawn);
    Vector4 point = record.mPosition;
    const u32 mode = gen.mCommonBlock.u8At(kCommonStripMode);
    if (gen.mpElementInfo != nullptr && gen.mpElementInfo->mpStrip != nullptr && mode <= kLastStripMode) {
        Vector4 normal;
        bool world = false;
        switch (mode) {
        case 0:
            world = gen.stripSpawnPoint(record, point, normal);
            break;
        case 1:
            world = gen.stripSpawnLerp(record, point, normal);
            break;
        case 2:
            world = gen.stripSpawnHermite(record, point, normal);
            break;
        case 3:
            world = gen.stripSpawnSpline(record, point, normal);
            break;
        // Only mode 4 gets here, since the test above has already turned higher modes away.
        default:
            world = gen.stripSpawnTriangle(record, point, normal);
            break;
        }
        // True means the sampled point is already in the world, so the joint's scale and matrix
        // must not be applied again.
        if (world)
            return xyz0(point);
    }
    const Vector4 scaled = scaleByJoint(gen, point);
    if (gen.mpJointSlot == nullptr)
        return scaled;
    const Vector3 e = rowTimes(asVector3(scaled), gen.mpJointSlot->mPrimaryMatrix, true);
    return {e.x, e.y, e.z, 0.0f};
}

// Whether the particle's record holds the motion area its word asks for. A kind of points with no
// points (a count of 0 in the data) has nothing to move; the kinds past 6 are the owner's.
bool motionAreaFits(const cParticleGenerator& gen, u32 word) {
    const u32 kind = MotionWord::kindOf(word);
    // These words need no area check here: bare headings and the owner's own kinds pass whatever
    // their point count.
    if (kind > MotionWord::kOffsetTemplate ||
        (kind == MotionWord::kHeading && word >= MotionWord::kBareHeading))
        return true;
    const u32 n = MotionWord::pointsOf(word);
    if (kind != MotionWord::kHeading && n == 0)
        return false;
    // A heading may have a count of 0 and is then sized as for one point; the other kinds were
    // rejected above.
    const u32 need = cParticleGenerator::workSizeForType(n != 0 ? n : 1, kind, MotionWord::subKindOf(word));
    // The first comparison guards the unsigned subtraction. With a stride of 64 and a record of 96
    // the difference would wrap to a huge number and every area would seem to fit.
    return u32{gen.mStride} >= gen.mRecordSize && u32{gen.mStride} - gen.mRecordSize >= need;
}

} // namespace motion_kinds

using namespace motion_kinds;

// Refuses a motion word with fewer than two points for the kinds that need a spaced row of them: a
// line of 1 point returns false, one of 2 returns true. Other kinds pass with any count.
bool cParticleGenerator::acceptMotionPoints(u32 motionWord, const EffectDataView& params) {
    const u32 kind = MotionWord::kindOf(motionWord);
    bool spaced = kind == MotionWord::kLine || kind == MotionWord::kOffsetTemplate;
    // A heading needs spaced points only as the linked sub-kind, and then only if its linked form
    // or its extras are on. The block's flags are read after the sub-kind is known, as the offsets
    // hold for that block alone.
    if (kind == MotionWord::kHeading && motionWord < MotionWord::kBareHeading &&
        MotionWord::subKindOf(motionWord) == MotionWord::kLinked)
        spaced = (params.u16At(LinkedBlock::kModes) & LinkedBlock::kLinkedForm) != 0 ||
                 (params.u16At(LinkedBlock::kFlags) & LinkedBlock::kExtras) != 0;
    if (!spaced || MotionWord::pointsOf(motionWord) >= 2)
        return true;
    // The owner is optional: without one the word is still refused, only no error flag is raised.
    if (mpOwner != nullptr)
        mpOwner->mEffectFlags |= uBaseEffect::kErrorCreation;
    return false;
}

// Works in a fixed order: angles and spin come from the ranges or the track, then the facing
// angles are added, then the mirror flips the sum. Mirroring earlier would leave the facing part
// unflipped.
void cParticleGenerator::initMotionA(ParticleRecord& particle, Vector4& angles, Vector4& angularVelocity,
                                     const EffectDataView& angleRanges, const EffectDataView& velocityRanges,
                                     u32 angleTrackOffset) {
    // kSpawnTracksOff makes the generator ignore an existing track and use the ranges.
    if (angleTrackOffset == 0 || (mSpawnFlags & kSpawnTracksOff) != 0) {
        angles = rangedVector(mCounterB, angleRanges, 0);
        angularVelocity = drawAngularVelocity(*this, particle, velocityRanges);
    } else {
        const KeyTrack track = KeyTrack::at(mParticleBlock, angleTrackOffset);
        const f32 r1 = EffectRandomTable::nextFloat(mCounterB);
        const f32 r2 = EffectRandomTable::nextFloat(mCounterB);
        const f32 r3 = EffectRandomTable::nextFloat(mCounterB);
        angles = evalKeyTrackVec3(track, trackTimeOf(*this, particle, track), r1, r2, r3);
        if (!track.evaluatedAtBirth()) {
            // The angles follow the track each step: the slot keeps its randoms, no spin.
            angularVelocity = {r1, r2, r3, 0.0f};
            // Tells the step that the velocity slot holds track randoms; kStateVectorIntegrates is
            // not set on this path.
            particle.mParticleState |= kStateVectorFromTrack;
        } else {
            angularVelocity = drawAngularVelocity(*this, particle, velocityRanges);
        }
    }
    if ((mGenFlags & kGenAddFacingAngles) != 0) {
        Vector4 facing;
        calcFacingAngles(facing, particle);
        angles = {angles.x + facing.x, angles.y + facing.y, angles.z + facing.z, 0.0f};
    }
    // Mirroring keeps x and negates y and z: angles (10, 20, 30) become (10, -20, -30).
    if ((mRecordInitFlags & kStateMirrored) != 0) {
        angles.y = -angles.y;
        angles.z = -angles.z;
        // Only a real spin is flipped. When the angles follow a track the slot holds randoms, and
        // negating them would change what the track evaluates to.
        if ((particle.mParticleState & kStateVectorIntegrates) != 0) {
            angularVelocity.y = -angularVelocity.y;
            angularVelocity.z = -angularVelocity.z;
        }
    }
    angles.w = 0.0f;
    angularVelocity.w = 0.0f;
}

// The same set-up for callers that keep angles in two halves. Both halves get the birth value, so
// the first step finds a valid previous half whichever half is current.
void cParticleGenerator::initMotionB(ParticleRecord& particle, Vector4 vector[2], Vector3* velocity,
                                     const EffectDataView& angleRanges, const EffectDataView& velocityRanges,
                                     u32 angleTrackOffset) {
    Vector4 angles;
    Vector4 spin;
    initMotionA(particle, angles, spin, angleRanges, velocityRanges, angleTrackOffset);
    vector[0] = vector[1] = angles;
    *velocity = asVector3(spin);
}

void cParticleGenerator::initMotion(ParticleRecord& particle, const EffectDataView& params,
                                    const ParticleSpawnParams& spawn) {
    const u32 word = motionWordOf(particle);
    const u32 n = MotionWord::pointsOf(word);
    // When the area is too small nothing is written, since the set-up would run past the
    // particle's stride. updateMotion and applyMotionPostStep make the same test, so such a
    // particle is skipped throughout.
    if (!motionAreaFits(*this, word))
        return;
    switch (MotionWord::kindOf(word)) {
    case MotionWord::kPathHistory:
        initTrailPoints(*this, particle, n);
        break;
    case MotionWord::kTemplate:
        initMotionTemplate(particle, params);
        break;
    case MotionWord::kTrail:
        // The width goes in as its base and its range, two adjacent floats.
        initTrailPointsWithTail(*this, particle, n, params.f32At(kTrailWidth), params.f32At(kTrailWidth + 4),
                                spawn);
        break;
    case MotionWord::kChain:
        initMotionChain(particle, params);
        break;
    case MotionWord::kLine:
        initMotionLine(particle, params);
        break;
    case MotionWord::kHeading:
        // Set before the bare-heading exit, so bare headings carry the flag too although they set
        // up no area.
        particle.mParticleState |= kStateMotionChainReset;
        if (word >= MotionWord::kBareHeading)
            break;
        switch (MotionWord::subKindOf(word)) {
        case MotionWord::kLinked:
            initMotionLinked(particle, params);
            break;
        case MotionWord::kHeadingOnly:
            initMotionHeading(particle, params);
            break;
        case MotionWord::kHeadingDrift:
            initMotionHeadingDrift(particle, params);
            break;
        default:
            initMotionShapePoint(particle, params);
            break;
        }
        break;
    case MotionWord::kOffsetTemplate:
        initMotionOffsetTemplate(particle, params);
        break;
    default:
        if (mpOwner != nullptr)
            mpOwner->initCustomMotion(this, &particle);
        break;
    }
}

// The result is false only when the step of a line or offset-template particle returns false.
// Every other kind, and a particle whose area does not fit, returns true.
bool cParticleGenerator::updateMotion(ParticleRecord& particle, const EffectDataView& params) {
    const u32 word = motionWordOf(particle);
    if (!motionAreaFits(*this, word))
        return true;
    switch (MotionWord::kindOf(word)) {
    case MotionWord::kPathHistory:
        stepPathHistory(particle);
        break;
    case MotionWord::kTemplate:
        updateMotionTemplate(particle, params);
        break;
    case MotionWord::kTrail:
        updateMotionTrail(particle);
        break;
    case MotionWord::kChain:
        updateMotionChain(particle, params);
        break;
    case MotionWord::kLine:
        return updateMotionLine(particle, params);
    case MotionWord::kHeading:
        // While the owner is in this mode the reset flag is raised again on every update, not just
        // at birth.
        if (mpOwner != nullptr && mpOwner->hasFlag(uBaseEffect::kModeChainReset))
            particle.mParticleState |= kStateMotionChainReset;
        switch (MotionWord::subKindOf(word)) {
        case MotionWord::kLinked:
            updateMotionLinked(particle, params);
            break;
        case MotionWord::kHeadingOnly:
            updateMotionHeading(particle, params);
            break;
        case MotionWord::kHeadingDrift:
            updateMotionHeadingDrift(particle, params);
            break;
        // The remaining sub-kinds have no step here; what initMotionShapePoint set up is left as
        // it is.
        default:
            break;
        }
        break;
    case MotionWord::kOffsetTemplate:
        return updateMotionOffsetTemplate(particle, params);
    default:
        if (mpOwner != nullptr)
            mpOwner->updateCustomMotion(this, &particle);
        break;
    }
    return true;
}

// Rebuilds the points of the particles flagged for it, in both halves, without advancing their
// motion: scale, angles and lengths are not stepped.
void cParticleGenerator::applyMotionPostStep(const EffectDataView& params) {
    if (mpActiveHead == nullptr || (mState & ParticleState::kRunning) == 0)
        return;
    // One generator's particles share one motion kind: the first one's stands for all.
    const u32 word = motionWordOf(*mpActiveHead);
    if (!motionAreaFits(*this, word))
        return;
    const u32 kind = MotionWord::kindOf(word);
    for (ParticleRecord* p = mpActiveHead; p != nullptr; p = p->mpNext) {
        if ((p->mFrameFlags & kFrameMotionPostStep) == 0)
            continue;
        switch (kind) {
        case MotionWord::kPathHistory:
            rebuildTrailRelative(*this, *p, MotionWord::pointsOf(word), true);
            break;
        case MotionWord::kTemplate:
            placeTemplatePoints(*p, params, true);
            break;
        case MotionWord::kLine:
            placeLinePoints(*p, params, true);
            break;
        case MotionWord::kOffsetTemplate:
            placeOffsetTemplatePoints(*p, params, true);
            break;
        // Leaves the whole walk, not just this particle: the kind is shared by the list, so no
        // later one could need work either.
        default:
            return;
        }
    }
}

void cParticleGenerator::initMotionTemplate(ParticleRecord& particle, const EffectDataView& params) {
    using namespace TemplateBlock;
    const u32 n = MotionWord::pointsOf(motionWordOf(particle));
    // The state lies behind the points, here two sets of n, one per half. updateMotionTemplate
    // must pass the same n and set count or it would look for the state at another address.
    auto& state = motionStateAfter<TemplateMotionState>(motionAreaOf(particle), n, 2);
    Vector4 scaleValue;
    initTrackedVector(*this, particle, params, kScaleTrack, kScale, kScaleRate, scaleValue, state.mScaleRate);
    // Both halves start equal, so the first step adds its rate to the birth value.
    state.mScale[0] = state.mScale[1] = xyz0(scaleValue);
    Vector4 angles;
    Vector4 spin;
    initMotionA(particle, angles, spin, params.from(kAngles), params.from(kAngularVelocity),
                params.u32At(kAngleTrack));
    state.mAngles[0] = state.mAngles[1] = angles;
    state.mAngularVelocity = asVector3(spin);
    // Comes last, because the points are placed from the scale and angles just stored.
    placeTemplatePoints(particle, params, true);
}

void cParticleGenerator::updateMotionTemplate(ParticleRecord& particle, const EffectDataView& params) {
    using namespace TemplateBlock;
    const u32 n = MotionWord::pointsOf(motionWordOf(particle));
    auto& state = motionStateAfter<TemplateMotionState>(motionAreaOf(particle), n, 2);
    stepTrackedVector(*this, particle, params, kScaleTrack, state.mScale, state.mScaleRate);
    // A particle with neither spin nor a live angle track skips this, and both halves keep the
    // birth angles. The scale above is stepped in any case.
    if ((particle.mParticleState & (kStateVectorIntegrates | kStateVectorFromTrack)) != 0)
        updateVectorTrack(&particle, state.mAngles, &state.mAngularVelocity, params.u32At(kAngleTrack),
                          params.f32At(kDamping));
    placeTemplatePoints(particle, params, placesBothHalves());
}

void cParticleGenerator::updateMotionTrail(ParticleRecord& particle) {
    const u32 n = MotionWord::pointsOf(motionWordOf(particle));
    // Without points n - 1 would wrap around and the shift below would run far outside the area.
    if (n == 0)
        return;
    u8* area = motionAreaOf(particle);
    Vector4* relative = motionPoints(area, n, particle.currentHalf());
    // The third point set holds the path in absolute positions and is shared by both halves; the
    // first two hold offsets from the particle.
    Vector4* history = motionPoints(area, n, 2);
    const Vector4 p = xyz0(particle.mPos[particle.currentHalf()]);
    // Shifts from the old end towards the front. Going forwards would copy entry 0 into every
    // place.
    for (u32 i = n - 1; i > 0; --i)
        history[i] = history[i - 1];
    history[0] = p;

    TrailTailRecord& tail = trailTail(*this, particle, n);
    // A reference into the tail's own bytes, so the 2 written at the end of this method is seen by
    // the next step.
    u8& mode = tail.mSpawn[TrailTailRecord::kHasWidthByte];
    // Mode 2 is a trail that has torn off: it follows the path alone and its anchor is no longer
    // sampled.
    if (mode == 2) {
        for (u32 i = 0; i < n; ++i)
            relative[i] = {history[i].x - p.x, history[i].y - p.y, history[i].z - p.z, 0.0f};
        return;
    }
    const Vector4 e = trailAnchor(*this, tail);
    const u32 m = n - 1;
    relative[0] = {};
    // Both ends are set outside the loop. With n of 1, m is 0, the loop does not run, so nothing
    // divides by zero, and the sole point lands on the anchor.
    for (u32 i = 1; i < m; ++i) {
        const f32 t = static_cast<f32>(i) / static_cast<f32>(m);
        // The pull towards the anchor grows with the square of the place in the trail. For n = 5
        // the middle point has t = 0.5 and k = 0.25, so a path x of 8 and an anchor x of 16 give
        // 10.
        const f32 k = t * t;
        const Vector4& h = history[i];
        relative[i] = {h.x + (e.x - h.x) * k - p.x, h.y + (e.y - h.y) * k - p.y, h.z + (e.z - h.z) * k - p.z,
                       0.0f};
    }
    relative[m] = {e.x - p.x, e.y - p.y, e.z - p.z, 0.0f};
    // A trail that may tear off does so once its anchor is further than its width: it flies free.
    if (mode == 1 && length(asVector3(relative[m])) > tail.mWidth) {
        // The history held the raw path, not the blended shape. Storing the blended points makes
        // the free trail start from the shape just drawn instead of jumping back to the path.
        for (u32 i = 0; i < n; ++i)
            history[i] = {relative[i].x + p.x, relative[i].y + p.y, relative[i].z + p.z, 0.0f};
        mode = 2;
    }
}

// Birth state shared by the line and offset-template kinds: angles and spin through initMotionA,
// then a length from its track or its ranges, with a step for later updates.
void cParticleGenerator::initMotionLineBase(ParticleRecord& particle, TrailMotionRecord& state,
                                            const EffectDataView& params) {
    using namespace LineBlock;
    Vector4 angles;
    Vector4 spin;
    initMotionA(particle, angles, spin, params.from(kAngles), params.from(kAngularVelocity),
                params.u32At(kAngleTrack));
    state.mVector[0] = state.mVector[1] = angles;
    state.mVelocity = asVector3(spin);
    f32 length = 0.0f;
    bool live = false;
    const u32 trackAt = params.u16At(kLengthTrack);
    if (trackAt != 0) {
        const KeyTrack track = KeyTrack::at(mParticleBlock, trackAt);
        const f32 r = EffectRandomTable::nextFloat(mCounterB);
        // The track may dip below zero; the length taken from it may not.
        length = std::fmax(0.0f, evalKeyTrackFloat(track, trackTimeOf(*this, particle, track), r));
        if (!track.evaluatedAtBirth()) {
            live = true;
            // With a live track the step slot keeps the random that picks the value in the track,
            // and no length rate is drawn.
            state.mStep = r;
            particle.mParticleState |= kStateMotionLengthFromTrack;
        }
    } else {
        length = rangedFloat(mCounterB, params, kLength);
    }
    if (!live) {
        state.mStep = rangedFloat(mCounterB, params, kLengthRate);
        // A drawn rate of exactly 0 leaves the bit clear, which marks the length as constant.
        if (state.mStep != 0.0f)
            particle.mParticleState |= kStateMotionLengthIntegrates;
    }
    state.mValue[0] = state.mValue[1] = length;
}

void cParticleGenerator::initMotionLine(ParticleRecord& particle, const EffectDataView& params) {
    const u32 n = MotionWord::pointsOf(motionWordOf(particle));
    initMotionLineBase(particle, motionStateAfter<LineMotionState>(motionAreaOf(particle), n, 2), params);
    placeLinePoints(particle, params, true);
}

bool cParticleGenerator::updateMotionLine(ParticleRecord& particle, const EffectDataView& params) {
    const u32 n = MotionWord::pointsOf(motionWordOf(particle));
    // A false step ends the update before any point is placed, so the points keep what they last
    // held.
    if (!stepMotionRecord(*this, particle, motionStateAfter<LineMotionState>(motionAreaOf(particle), n, 2),
                          params))
        return false;
    placeLinePoints(particle, params, placesBothHalves());
    return true;
}

void cParticleGenerator::initMotionOffsetTemplate(ParticleRecord& particle, const EffectDataView& params) {
    using namespace LineBlock;
    const u32 n = MotionWord::pointsOf(motionWordOf(particle));
    // Three point sets come before the state here, against two for the plain line; the update must
    // use the same count.
    auto& state = motionStateAfter<OffsetTemplateMotionState>(motionAreaOf(particle), n, 3);
    initMotionLineBase(particle, state.mLine, params);
    Vector4 offset;
    initTrackedVector(*this, particle, params, kOffsetTrack, kOffset, kOffsetRate, offset, state.mOffsetRate);
    state.mOffset[0] = state.mOffset[1] = xyz0(offset);
    state.mJitterAmplitude = rangedVector(mCounterB, params, kJitterAmplitude);
    // Takes counter A's value before the first jitter. Amplitude, seed and countdown are all
    // stored first, as jitterTrailPoints gets only the particle and can find them nowhere but in
    // its area.
    state.mJitterSeed = mCounterA;
    state.mJitterCountdown = rangedInt(mCounterB, params, kJitterCountdown);
    jitterTrailPoints(*this, particle, n, params);
    placeOffsetTemplatePoints(particle, params, true);
}

bool cParticleGenerator::updateMotionOffsetTemplate(ParticleRecord& particle, const EffectDataView& params) {
    using namespace LineBlock;
    const u32 n = MotionWord::pointsOf(motionWordOf(particle));
    auto& state = motionStateAfter<OffsetTemplateMotionState>(motionAreaOf(particle), n, 3);
    if (!stepMotionRecord(*this, particle, state.mLine, params))
        return false;
    stepTrackedVector(*this, particle, params, kOffsetTrack, state.mOffset, state.mOffsetRate);
    if ((params.u16At(kJitterFlags) & kJitterHeld) == 0) {
        // Guards the unsigned countdown against wrapping. A draw of 3 counts 2, 1, 0 and jitters
        // on the third step; draws of 0 and 1 both jitter on the next one.
        if (state.mJitterCountdown != 0)
            --state.mJitterCountdown;
        if (state.mJitterCountdown == 0) {
            jitterTrailPoints(*this, particle, n, params);
            // Reloaded after the jitter with a fresh draw, so the gaps vary when the pair has a
            // range.
            state.mJitterCountdown = rangedInt(mCounterB, params, kJitterCountdown);
        }
    }
    placeOffsetTemplatePoints(particle, params, placesBothHalves());
    return true;
}

void cParticleGenerator::initMotionHeading(ParticleRecord& particle, const EffectDataView& params) {
    using namespace HeadingSetup;
    // The heading data sits at the very start of the area, with no points before it.
    auto& d = *reinterpret_cast<HeadingMotionData*>(motionAreaOf(particle));
    const u32 word = params.u32At(kModeWord);
    const u32 order = eulerOrderOf(*this);
    const u32 axisCode = motionAxisOf(*this);
    const Vector4 g = spawnDirectionOf(*this, particle);
    Vector4 base;
    // The heading follows the particle's own direction only if it has one and the mode allows it;
    // otherwise it comes from the angles. A mode word of 0x2600 has 6 in bits 8-11, so it takes
    // the second way, with segment mode 2.
    if (((word >> 8) & 0xFu) != kNoFacingMode && (particle.mFrameFlags & kFrameHasDirection) != 0) {
        Vector4 h = g;
        // The angles need the direction in local axes and the heading needs it in the world. A
        // world direction is carried back for the angles, while a local one is carried forward for
        // the heading.
        if ((particle.mFrameFlags & kFrameWorldDirection) != 0) {
            h = worldToLocalDirection(*this, g);
            base = scaleByJoint(*this, g);
        } else {
            base = rotateByWorld(*this, g);
        }
        Vector4 axis;
        axisUnitVector(axis, axisCode);
        d.mAngles = arcEulerAngles(axis, h, order);
        // On this path the spin comes from the ranges alone: the angle track, the added facing
        // angles and the mirroring of initMotionA do not apply.
        d.mAngleStep = asVector3(drawAngularVelocity(*this, particle, params.from(kAngularVelocity)));
    } else {
        Vector4 spin;
        initMotionA(particle, d.mAngles, spin, params.from(kAngles), params.from(kAngularVelocity),
                    params.u32At(kAngleTrack));
        d.mAngleStep = asVector3(spin);
        Vector4 local;
        // The reverse of the branch above: the angles are known, so the chosen axis is turned by
        // them to get the heading, then taken into the world.
        rotateAxisByEuler(local, asVector3(d.mAngles), order, axisCode);
        base = rotateByWorld(*this, local);
    }
    d.mHeading[0] = d.mHeading[1] = xyz0(base);
    d.mSegmentMode = static_cast<u16>((word >> 12) & 0xFu);
    // The area's old contents are not to be relied on. The drift set-up adds its bit after this,
    // so the clearing must come first.
    d.mFlags = 0;
    d.mLengthFactor = rangedFloat(mCounterB, params, kLengthFactor);
    f32 shape[6];
    readShapeParams(params, kShape, shape);
    spawnInShape(d.mAnchor, particle.mTag, params.u32At(kShapeKind), params.u16At(kShapeSpread), shape,
                 nullptr);
    d.mAnchor.w = 0.0f;
}

void cParticleGenerator::initMotionHeadingDrift(ParticleRecord& particle, const EffectDataView& params) {
    using namespace HeadingSetup;
    // Must run first: it fills the heading part and clears the flags, which would wipe the
    // countdown bit set below.
    initMotionHeading(particle, params);
    // The same area seen as the larger record. The heading part must stay at its start, since
    // initMotionHeading writes there.
    auto& d = *reinterpret_cast<HeadingDriftMotionData*>(motionAreaOf(particle));
    for (u32 i = 0; i < 3; ++i)
        d.mValues[i] = rangedFloat(mCounterB, params, kValues + 8 * i);
    d.mSeed = mCounterA;
    d.mCountdown = rangedInt(mCounterB, params, kCountdown);
    d.mHeading.mFlags |= HeadingMotionData::kCountdownReloaded;
    Vector4 drift;
    Vector4 step;
    // Uses the same live-track bit as the other tracked vectors. With a live track the step stored
    // below holds the three randoms, not a drift per step.
    initTrackedVector(*this, particle, params, kDriftTrack, kDrift, kDriftStep, drift, step);
    d.mDrift[0] = d.mDrift[1] = xyz0(drift);
    d.mDriftStep = asVector3(step);
}
