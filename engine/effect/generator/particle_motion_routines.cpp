// The point builders and kind-5 routines the motion kinds call: facing angles, the path history,
// template, line and offset points, the linked line and the headings.
#include "engine/effect/generator/particle_generator.h"

#include "engine/effect/generator/particle_motion_area.h"
#include "engine/effect/generator/particle_motion_local.h"
#include "engine/effect/unit/effect_unit.h"

#include <cmath>

using namespace motion_local;

namespace motion_routines {

// The heading fields of the kind-5 motion block.
namespace HeadingBlock {
inline constexpr u32 kModeWord = 80; // bits 8-11 heading mode, 26 the countdown stops
inline constexpr u32 kAngleTrack = 84;
inline constexpr u32 kAngleDamping = 104;
inline constexpr u32 kCountdown = 136;
inline constexpr u32 kDriftTrack = 140;
// With this heading mode updateMotionHeading works from the stored angles even when the particle
// has a spawn direction.
inline constexpr u32 kNoFacingMode = 6;
inline constexpr u32 kCountdownStopped = 1u << 26;
} // namespace HeadingBlock

// Byte offset of the first template point in the parameter block. Points lie sizeof(Vector4)
// apart, so with 16-byte vectors point 2 starts at 112 + 2 * 16 = 144.
inline constexpr u32 kTemplatePointsAt = 112;
inline constexpr u32 kShapeKindAt = 24;
inline constexpr u32 kShapeSpreadAt = 28;

// The spacing of n points along a line: n - 1 segments. Elements with fewer than 2 points are
// refused at start; a single point stays on the particle.
f32 lineSegmentsOf(u32 n) {
    // Dividing a length by this puts the last point at the full length: 5 points give 4 segments,
    // so a length of 8 has a step of 2 and points at 0, 2, 4, 6 and 8. The 1.0 for a count of 0 or
    // 1 keeps the callers from dividing by zero.
    return n > 1 ? static_cast<f32>(n - 1) : 1.0f;
}

f32 distance3(const Vector4& a, const Vector4& b) {
    return length(Vector3{a.x - b.x, a.y - b.y, a.z - b.z, 0.0f});
}

// One axis of the linked form.
struct LinkedAxis {
    u16 fromDirection; // block flag: the axis is the spawn direction
    u16 scaleOnly;     // block flag: only the joint's axis scales apply
    u16 fromTrack;     // motion flag: the angles follow a live track
    // Parameter offset of the word that locates the key track. If that word is 0 the axis has no
    // track, and init draws its angles from the ranges at anglesAt.
    u32 trackAt;
    u32 anglesAt;
    u32 order;
    u32 axisCode;
    const Matrix44* frame; // rotation of the world axis; null: the generator's world rows
};

// Packs what differs between the two axes into one record, so that init and update can run both
// through the same loop. Axis A takes its Euler order and axis code from the generator, and its
// null frame sends it through rotateByWorld.
LinkedAxis linkedAxisA(const cParticleGenerator& gen) {
    return {LinkedBlock::kAFromDirection,
            LinkedBlock::kAScaleOnly,
            LinkedMotionData::kAxisAFromTrack,
            LinkedBlock::kTrackA,
            LinkedBlock::kAnglesA,
            eulerOrderOf(gen),
            motionAxisOf(gen),
            nullptr};
}

// Axis B reads its order from bits 12-15 and its axis code from bits 8-11 of its own parameter
// word: 0x2300 gives order 2 and code 3. The frame points into the joint slot, so the result must
// not outlive the slot. With no slot the frame is null and B is turned by the generator's world
// rows, as A is.
LinkedAxis linkedAxisB(const cParticleGenerator& gen, const EffectDataView& params) {
    const u32 word = params.u32At(LinkedBlock::kAxisBWord);
    return {LinkedBlock::kBFromDirection,
            LinkedBlock::kBScaleOnly,
            LinkedMotionData::kAxisBFromTrack,
            LinkedBlock::kTrackB,
            LinkedBlock::kAnglesB,
            (word >> 12) & 0xFu,
            (word >> 8) & 0xFu,
            gen.mpJointSlot != nullptr ? &gen.mpJointSlot->mSecondaryMatrix : nullptr};
}

Vector4 linkedToWorld(const cParticleGenerator& gen, const LinkedAxis& axis, const Vector4& local,
                      bool scaleOnly) {
    // Scale-only is tested before the frame, so such an axis is not rotated at all, even if it has
    // a frame.
    if (scaleOnly)
        return scaleByJoint(gen, local);
    return axis.frame != nullptr ? rotateByMatrix(local, *axis.frame) : rotateByWorld(gen, local);
}

// The axis from the spawn direction into `world` (and `local`); false when the axis does not take it.
bool linkedFromDirection(const cParticleGenerator& gen, const ParticleRecord& p, const LinkedAxis& axis,
                         const EffectDataView& params, Vector4& world, Vector4* local) {
    // On false neither output has been written, and the caller has to build the axis from angles
    // or from the stored local axis.
    if ((p.mFrameFlags & kFrameHasDirection) == 0 ||
        (params.u16At(LinkedBlock::kFlags) & axis.fromDirection) == 0)
        return false;
    const Vector4 g = spawnDirectionOf(gen, p);
    const bool inWorld = (p.mFrameFlags & kFrameWorldDirection) != 0;
    // A world direction is not stored as the local axis, so in that case the caller's vector keeps
    // what it held. Update passes null here, which leaves the local axis as init set it.
    if (local != nullptr && !inWorld)
        *local = g;
    // A direction that is already in world space gets the joint scale and no rotation; turning it
    // here would apply the joint's rotation to a vector that does not need it. A scale-only axis
    // takes the same path with its local direction.
    world = inWorld || (params.u16At(LinkedBlock::kFlags) & axis.scaleOnly) != 0
                ? scaleByJoint(gen, g)
                : linkedToWorld(gen, axis, g, false);
    return true;
}

Vector4 linkedTrackAngles(const cParticleGenerator& gen, const ParticleRecord& p, const KeyTrack& track,
                          const f32 randoms[3]) {
    // The three randoms are drawn once at init and kept in the motion data. Passing the same ones
    // at each evaluation lets the track time alone move the result, so the axis does not jump to a
    // new random value from step to step.
    return evalKeyTrackVec3(track, trackTimeOf(gen, p, track), randoms[0], randoms[1], randoms[2]);
}

// The target point through the joint slot's target matrix (translation included).
Vector4 linkedTargetWorld(const cParticleGenerator& gen, const LinkedMotionData& d) {
    // With no joint slot the stored target is used as it is. With one, the target is transformed
    // anew at each call, so it follows the slot although the stored point does not change.
    if (gen.mpJointSlot == nullptr)
        return xyz0(d.mTarget);
    const Vector3 t = rowTimes(asVector3(d.mTarget), gen.mpJointSlot->mSecondaryMatrix, true);
    return {t.x, t.y, t.z, 0.0f};
}

} // namespace motion_routines

using namespace motion_routines;

// The motion data begins right behind the record, mRecordSize bytes from its start. The routines
// below cast this address to the layout of their own kind without checking it, so a routine may
// run only on particles whose record was laid out for that kind.
u8* cParticleGenerator::motionAreaOf(ParticleRecord& particle) const {
    return reinterpret_cast<u8*>(&particle) + mRecordSize;
}

// Finds a rotation as a quaternion first, from the spawn direction or from the joint, then
// converts it to Euler angles in the generator's order. With neither source the quaternion stays
// the identity, which is no rotation.
Vector4& cParticleGenerator::calcFacingAngles(Vector4& out, const ParticleRecord& particle) const {
    // Bits 24-27 hold the facing mode, so 0x05000000 gives 5. Mode 6 ignores the spawn direction;
    // other values go to axisUnitVector as the axis to turn.
    const u32 facing = (mDrawBits >> 24) & 0xFu;
    Vector4 q{0.0f, 0.0f, 0.0f, 1.0f};
    if (facing != 6 && (particle.mFrameFlags & kFrameHasDirection) != 0) {
        Vector4 d = spawnDirectionOf(*this, particle);
        // A local direction has to be brought into the joint's frame before it is compared with
        // the axis. A world direction skips this, or it would be turned twice.
        if ((particle.mFrameFlags & kFrameWorldDirection) == 0 && mpJointSlot != nullptr)
            d = rotateByMatrix(d, mpJointSlot->mPrimaryMatrix);
        Vector4 axis;
        axisUnitVector(axis, facing);
        Matrix44 arc;
        // The matrix carries the facing axis onto the direction by the shortest turn, so the
        // direction sets no extra roll of its own.
        shortestArcMatrix(arc, asVector3(axis), asVector3(d));
        q = rotationQuaternion(arc);
    } else if (mpJointSlot != nullptr) {
        q = rotationQuaternion(mpJointSlot->mPrimaryMatrix);
    }
    Vector3 e;
    quatToEulerOrder(e, q, eulerOrderOf(*this));
    out = {e.x, e.y, e.z, 0.0f};
    return out;
}

void cParticleGenerator::stepPathHistory(ParticleRecord& particle) {
    const u32 n = MotionWord::pointsOf(motionWordOf(particle));
    // Needed before the loop below: n is unsigned, so with 0 points n - 1 would wrap to the
    // largest u32 and the shift would run far outside the area.
    if (n == 0)
        return;
    // The history is point set 2. Sets 0 and 1 are the per-half points that the place routines in
    // this file write.
    Vector4* history = motionPoints(motionAreaOf(particle), n, 2);
    // Several steps in one frame move the history once: it keeps one position a frame.
    if (mpOwner == nullptr || mpOwner->mStepIndex == 0) {
        // Shifts from the oldest entry down, so that each one is copied before it is overwritten.
        // With n = 4, entry 3 takes 2, 2 takes 1 and 1 takes 0; then entry 0 takes the current
        // position and the former entry 3 is gone. Counting upwards would spread entry 0 over the
        // whole history.
        for (u32 i = n - 1; i > 0; --i)
            history[i] = history[i - 1];
        history[0] = xyz0(particle.mPos[particle.currentHalf()]);
    }
    // Runs in each step, including those that leave the history alone.
    rebuildTrailRelative(*this, particle, n, placesBothHalves());
}

// Turns and scales the fixed points of the parameter block by each half's own angles and scale.
// The current half is written first; the previous one is rebuilt only when `both` is set and
// otherwise keeps its points.
void cParticleGenerator::placeTemplatePoints(ParticleRecord& particle, const EffectDataView& params,
                                             bool both) {
    const u32 n = MotionWord::pointsOf(motionWordOf(particle));
    u8* area = motionAreaOf(particle);
    // The state lies behind two sets of n points, so its address depends on n. The count in the
    // motion word must stay the one the area was laid out with, or this would read points as
    // state.
    const auto& state = motionStateAfter<TemplateMotionState>(area, n, 2);
    const Vector4 g = spawnDirectionOf(*this, particle);
    const u32 halves[2] = {particle.currentHalf(), particle.previousHalf()};
    for (u32 k = 0; k < (both ? 2u : 1u); ++k) {
        const u32 h = halves[k];
        const f32 size = particle.mScalarB[h];
        // The half's scale and the particle's size multiply per axis: a scale of 2 with a size of
        // 0.5 gives 1.
        const Vector4& s = state.mScale[h];
        Matrix44 m;
        buildParticleMatrixScaled(*this, m, particle.mFrameFlags, asVector3(state.mAngles[h]), asVector3(g),
                                  {s.x * size, s.y * size, s.z * size, 0.0f});
        Vector4* points = motionPoints(area, n, h);
        for (u32 i = 0; i < n; ++i) {
            const u32 at = kTemplatePointsAt + i * sizeof(Vector4);
            const Vector4 t{params.f32At(at), params.f32At(at + 4), params.f32At(at + 8), 0.0f};
            points[i] = rotateByMatrix(t, m);
        }
    }
}

// Spreads n points evenly along the motion axis, point 0 at zero offset and the last at the half's
// length, then turns them by a matrix built from that half's angles, the spawn direction and the
// size.
void cParticleGenerator::placeLinePoints(ParticleRecord& particle, const EffectDataView&, bool both) {
    const u32 n = MotionWord::pointsOf(motionWordOf(particle));
    u8* area = motionAreaOf(particle);
    const auto& state = motionStateAfter<LineMotionState>(area, n, 2);
    const Vector4 g = spawnDirectionOf(*this, particle);
    Vector4 a;
    axisUnitVector(a, motionAxisOf(*this));
    const u32 halves[2] = {particle.currentHalf(), particle.previousHalf()};
    for (u32 k = 0; k < (both ? 2u : 1u); ++k) {
        const u32 h = halves[k];
        Matrix44 m;
        buildParticleMatrix(*this, m, particle.mFrameFlags, asVector3(state.mVector[h]), asVector3(g),
                            particle.mScalarB[h]);
        // A length of 6 with 4 points gives a step of 2 and offsets of 0, 2, 4 and 6 before the
        // matrix applies its size. Each half has its own length, so the step is worked out inside
        // the loop.
        const f32 step = state.mValue[h] / lineSegmentsOf(n);
        Vector4* points = motionPoints(area, n, h);
        for (u32 i = 0; i < n; ++i)
            points[i] = rotateByMatrix(scale4(a, step * static_cast<f32>(i)), m);
    }
}

// Adds a line to stored per-point offsets: each point is its jitter vector plus its place on the
// line, and the sum goes through the half's matrix.
void cParticleGenerator::placeOffsetTemplatePoints(ParticleRecord& particle, const EffectDataView&,
                                                   bool both) {
    const u32 n = MotionWord::pointsOf(motionWordOf(particle));
    u8* area = motionAreaOf(particle);
    // Three sets of points precede this state, not two: one for each half and then the jitter. The
    // jitter set is read here for both halves and not changed, so the offsets stay the same from
    // step to step.
    const auto& state = motionStateAfter<OffsetTemplateMotionState>(area, n, 3);
    const Vector4* jitter = motionPoints(area, n, 2);
    const Vector4 g = spawnDirectionOf(*this, particle);
    Vector4 a;
    axisUnitVector(a, motionAxisOf(*this));
    const u32 halves[2] = {particle.currentHalf(), particle.previousHalf()};
    for (u32 k = 0; k < (both ? 2u : 1u); ++k) {
        const u32 h = halves[k];
        const f32 size = particle.mScalarB[h];
        const Vector4& o = state.mOffset[h];
        Matrix44 m;
        buildParticleMatrixScaled(*this, m, particle.mFrameFlags, asVector3(state.mLine.mVector[h]),
                                  asVector3(g), {o.x * size, o.y * size, o.z * size, 0.0f});
        const f32 step = state.mLine.mValue[h] / lineSegmentsOf(n);
        Vector4* points = motionPoints(area, n, h);
        for (u32 i = 0; i < n; ++i) {
            const f32 t = step * static_cast<f32>(i);
            // The jitter is added before the matrix, so it turns and scales with the line. With
            // jitter (1, 0, 0), axis (0, 0, 1) and t = 4, the point handed to the matrix is (1, 0,
            // 4).
            points[i] = rotateByMatrix(
                {jitter[i].x + a.x * t, jitter[i].y + a.y * t, jitter[i].z + a.z * t, 0.0f}, m);
        }
    }
}

// Fills the linked motion data in the order freeze, target, length, extras and axes. The random
// draws share mCounterB, so adding, dropping or moving one changes the values the later draws
// receive.
void cParticleGenerator::initMotionLinked(ParticleRecord& particle, const EffectDataView& params) {
    using namespace LinkedBlock;
    auto& d = *reinterpret_cast<LinkedMotionData*>(motionAreaOf(particle));
    const u32 n = MotionWord::pointsOf(motionWordOf(particle));
    const u16 modes = params.u16At(kModes);
    const u16 flags = params.u16At(kFlags);
    d.mFlags = LinkedMotionData::kAxisAUpdated | LinkedMotionData::kAxisBUpdated;
    d.mBlockWord = params.u16At(kBlockWord);
    d.mFreezeCountdown = 0;
    if ((modes & (kFreezeA | kFreezeB)) != 0) {
        // The countdown is the number of updates the axis may still follow. A draw of 0 freezes it
        // at once by clearing its update bit here; init still computes the axis below, so a frozen
        // axis holds its starting value. With both freeze bits set, axis A is the one that stops.
        d.mFreezeCountdown = static_cast<u16>(rangedInt(mCounterB, params, kFreeze));
        if (d.mFreezeCountdown == 0)
            d.mFlags &= static_cast<u16>((modes & kFreezeA) != 0 ? ~LinkedMotionData::kAxisAUpdated
                                                                 : ~LinkedMotionData::kAxisBUpdated);
    }

    f32 shape[6];
    readShapeParams(params, kTargetShape, shape);
    // The target is picked once for the particle's life and stored untransformed;
    // linkedTargetWorld converts it when a distance is needed.
    spawnInShape(d.mTarget, particle.mTag, params.u32At(kTargetShapeKind), params.u16At(kTargetSpread), shape,
                 nullptr);
    d.mTarget.w = 0.0f;

    f32 length = 0.0f;
    d.mApproachRate = 1.0f;
    const KeyTrack lengthTrack = KeyTrack::at(mParticleBlock, params.u16At(kLengthTrack));
    if ((modes & kLinkedForm) != 0) {
        const Vector4 target = linkedTargetWorld(*this, d);
        // mLengthStep has three uses. In the linked form it is an offset added to the target
        // distance, with a live length track it is the track's random value, and otherwise it is
        // the amount added to the length per step. The form and the length flags tell update which
        // one applies.
        d.mLengthStep = rangedFloat(mCounterB, params, kTargetOffset);
        length = distance3(particle.mPos[particle.currentHalf()], target) + d.mLengthStep;
        // The share of the remaining gap closed per step. A draw of 0 gives 1, the whole gap at
        // once, and a draw of 3 gives 0.25. The + 1 keeps a draw of 0 from dividing by zero.
        d.mApproachRate = 1.0f / static_cast<f32>(rangedInt(mCounterB, params, kApproach) + 1);
    } else if (params.u16At(kLengthTrack) != 0) {
        const f32 r = EffectRandomTable::nextFloat(mCounterB);
        length =
            std::fmax(0.0f, evalKeyTrackFloat(lengthTrack, trackTimeOf(*this, particle, lengthTrack), r));
        // A live track is evaluated again in each update, so its random value r must be kept. A
        // track evaluated at birth gives the starting length alone, and from there the length
        // grows by a drawn step.
        if (!lengthTrack.evaluatedAtBirth()) {
            d.mFlags |= LinkedMotionData::kLengthFromTrack;
            d.mLengthStep = r;
        } else {
            d.mLengthStep = rangedFloat(mCounterB, params, kLengthStep);
            // A zero step leaves the flag off, and update then carries the length over without
            // touching it.
            if (d.mLengthStep != 0.0f)
                d.mFlags |= LinkedMotionData::kLengthSteps;
        }
    } else {
        length = std::fmax(0.0f, rangedFloat(mCounterB, params, kLength));
        d.mLengthStep = rangedFloat(mCounterB, params, kLengthStep);
        if (d.mLengthStep != 0.0f)
            d.mFlags |= LinkedMotionData::kLengthSteps;
    }
    // Both halves start equal, because the first update reads the previous half, whichever of the
    // two that is.
    d.mLength[0] = d.mLength[1] = length;

    for (u32 i = 0; i < 3; ++i)
        d.mRandoms[i] = rangedFloat(mCounterB, params, kRandoms + 8 * i);
    d.mExtras[0] = d.mExtras[1] = 0.0f;
    if ((flags & kExtras) != 0) {
        d.mExtras[0] = rangedFloat(mCounterB, params, kExtra1);
        // Stored per segment, not for the whole line: a draw of 6 with 4 points becomes 2.
        d.mExtras[1] = rangedFloat(mCounterB, params, kExtra2) / lineSegmentsOf(n);
    }

    const LinkedAxis axes[2] = {linkedAxisA(*this), linkedAxisB(*this, params)};
    Vector4* worlds[2] = {d.mAxisA, d.mAxisB};
    Vector4* locals[2] = {&d.mLocalA, &d.mLocalB};
    f32* randoms[2] = {d.mRandomsA, d.mRandomsB};
    for (u32 k = 0; k < 2; ++k) {
        const LinkedAxis& axis = axes[k];
        Vector4 world;
        // The spawn direction takes precedence. When it applies, the axis uses neither its track
        // nor its angle range and draws no randoms.
        if (!linkedFromDirection(*this, particle, axis, params, world, locals[k])) {
            Vector4 angles;
            const u32 trackAt = params.u32At(axis.trackAt);
            if (trackAt != 0) {
                const KeyTrack track = KeyTrack::at(mParticleBlock, trackAt);
                for (u32 i = 0; i < 3; ++i)
                    randoms[k][i] = EffectRandomTable::nextFloat(mCounterB);
                angles = linkedTrackAngles(*this, particle, track, randoms[k]);
                // With a live track, update evaluates the angles again. A track evaluated at birth
                // leaves the flag off, so the local axis found here stays fixed and later changes
                // come from the joint alone.
                if (!track.evaluatedAtBirth())
                    d.mFlags |= axis.fromTrack;
            } else {
                angles = rangedVector(mCounterB, params, axis.anglesAt);
            }
            // The turned axis is kept in local space so that update can take it to world space
            // again with the joint's matrix of that step.
            rotateAxisByEuler(*locals[k], asVector3(angles), axis.order, axis.axisCode);
            world = linkedToWorld(*this, axis, *locals[k], (flags & axis.scaleOnly) != 0);
        }
        worlds[k][0] = worlds[k][1] = xyz0(world);
    }
}

// Reads the previous half and writes the current one, so the particle's halves must have been
// switched and its current position set before this runs. The freeze test comes first, as the
// length and axis parts below rely on the update bits.
void cParticleGenerator::updateMotionLinked(ParticleRecord& particle, const EffectDataView& params) {
    using namespace LinkedBlock;
    auto& d = *reinterpret_cast<LinkedMotionData*>(motionAreaOf(particle));
    const u32 n = MotionWord::pointsOf(motionWordOf(particle));
    const u32 h = particle.currentHalf();
    const u32 q = particle.previousHalf();
    const u16 modes = params.u16At(kModes);
    if ((modes & (kFreezeA | kFreezeB)) != 0) {
        // With a countdown of 2, the first two updates lower it to 0 and still move the axis; the
        // third clears the bit before the axes are handled, so the axis holds from then on.
        if (d.mFreezeCountdown == 0)
            d.mFlags &= static_cast<u16>((modes & kFreezeA) != 0 ? ~LinkedMotionData::kAxisAUpdated
                                                                 : ~LinkedMotionData::kAxisBUpdated);
        else
            --d.mFreezeCountdown;
    }

    // A value nothing steps keeps its previous half, so the halves never swap back and forth.
    d.mLength[h] = d.mLength[q];
    if ((modes & kLinkedForm) == 0) {
        if ((d.mFlags & LinkedMotionData::kLengthFromTrack) != 0) {
            const KeyTrack track = KeyTrack::at(mParticleBlock, params.u16At(kLengthTrack));
            d.mLength[h] =
                std::fmax(0.0f, evalKeyTrackFloat(track, trackTimeOf(*this, particle, track), d.mLengthStep));
        } else if ((d.mFlags & LinkedMotionData::kLengthSteps) != 0) {
            // The step is damped after it is used. From length 5 with step 1 and damping 0.5 the
            // lengths are 6, 6.5 and 6.75. A negative step stops at 0.
            d.mLength[h] = std::fmax(0.0f, d.mLength[q] + d.mLengthStep);
            d.mLengthStep *= params.f32At(kDamping);
        }
    } else if ((d.mFlags & LinkedMotionData::kAxisAUpdated) != 0 &&
               (d.mFlags & LinkedMotionData::kAxisBUpdated) != 0) {
        // Reached while both axes still update. Once a countdown has frozen one of them, the
        // linked length also keeps its last value.
        const f32 target = distance3(particle.mPos[h], linkedTargetWorld(*this, d)) + d.mLengthStep;
        // The length closes part of the gap per step and snaps to the target once the gap is below
        // one segment. With target 10, 6 points, rate 0.25 and length 4, the gap of 6 exceeds the
        // segment of 2, so the length becomes 5.5; at 8.5 the gap of 1.5 is smaller and the length
        // becomes 10. Without the snap it would keep creeping closer.
        const f32 gap = target - d.mLength[q];
        d.mLength[h] =
            std::fabs(gap) < target / lineSegmentsOf(n) ? target : d.mLength[q] + d.mApproachRate * gap;
    }

    const LinkedAxis axes[2] = {linkedAxisA(*this), linkedAxisB(*this, params)};
    const u16 updated[2] = {LinkedMotionData::kAxisAUpdated, LinkedMotionData::kAxisBUpdated};
    Vector4* worlds[2] = {d.mAxisA, d.mAxisB};
    const Vector4* locals[2] = {&d.mLocalA, &d.mLocalB};
    const f32* randoms[2] = {d.mRandomsA, d.mRandomsB};
    for (u32 k = 0; k < 2; ++k) {
        const LinkedAxis& axis = axes[k];
        // Copied before the frozen test, so that an axis that no longer updates holds the same
        // value in both halves.
        worlds[k][h] = worlds[k][q];
        if ((d.mFlags & updated[k]) == 0)
            continue;
        Vector4 world;
        if (!linkedFromDirection(*this, particle, axis, params, world, nullptr)) {
            // Works on a copy: the track's result serves this step and the stored local axis stays
            // unchanged.
            Vector4 local = *locals[k];
            if ((d.mFlags & axis.fromTrack) != 0) {
                const KeyTrack track = KeyTrack::at(mParticleBlock, params.u32At(axis.trackAt));
                rotateAxisByEuler(local, asVector3(linkedTrackAngles(*this, particle, track, randoms[k])),
                                  axis.order, axis.axisCode);
            }
            world = linkedToWorld(*this, axis, local, (params.u16At(kFlags) & axis.scaleOnly) != 0);
        }
        worlds[k][h] = xyz0(world);
    }
}

// Gets the heading from the spawn direction if the mode allows it and the particle has one, and
// otherwise from the stored angles. Both ways leave mAngles and the world heading describing the
// same direction.
void cParticleGenerator::updateMotionHeading(ParticleRecord& particle, const EffectDataView& params) {
    using namespace HeadingBlock;
    auto& d = *reinterpret_cast<HeadingMotionData*>(motionAreaOf(particle));
    const u32 mode = (params.u32At(kModeWord) >> 8) & 0xFu;
    const u32 order = eulerOrderOf(*this);
    const u32 axisCode = motionAxisOf(*this);
    Vector4 world;
    if (mode != kNoFacingMode && (particle.mFrameFlags & kFrameHasDirection) != 0) {
        const Vector4 g = spawnDirectionOf(*this, particle);
        Vector4 local = g;
        // The angles are measured in local space, so a world direction is converted back for them,
        // while the heading takes the direction itself with the joint scale. A local direction
        // needs the opposite: it serves the angles as it is and is rotated for the heading.
        if ((particle.mFrameFlags & kFrameWorldDirection) != 0) {
            local = worldToLocalDirection(*this, g);
            world = scaleByJoint(*this, g);
        } else {
            world = rotateByWorld(*this, g);
        }
        Vector4 axis;
        axisUnitVector(axis, axisCode);
        d.mAngles = arcEulerAngles(axis, local, order);
    } else {
        // With neither state bit the angles stay as they are, but the heading is still computed
        // again below, so it follows the generator's rotation.
        if ((particle.mParticleState & (kStateVectorIntegrates | kStateVectorFromTrack)) != 0)
            stepVectorTrack(&particle, &d.mAngles, &d.mAngles, &d.mAngleStep, params.u32At(kAngleTrack),
                            params.f32At(kAngleDamping));
        Vector4 local;
        rotateAxisByEuler(local, asVector3(d.mAngles), order, axisCode);
        world = rotateByWorld(*this, local);
    }
    // Writes the current half alone; the other keeps the heading of the step before.
    d.mHeading[particle.currentHalf()] = xyz0(world);
}

void cParticleGenerator::updateMotionHeadingDrift(ParticleRecord& particle, const EffectDataView& params) {
    using namespace HeadingBlock;
    // The base routine writes through the same address as HeadingMotionData, so mHeading has to
    // remain the first member of the drift data.
    updateMotionHeading(particle, params);
    auto& d = *reinterpret_cast<HeadingDriftMotionData*>(motionAreaOf(particle));
    // A reload takes an update of its own: a draw of 3 counts 2, 1, 0 and draws again on the
    // fourth update. The flag marks that a reload has happened and is not cleared here.
    if ((params.u32At(kModeWord) & kCountdownStopped) == 0) {
        if (d.mCountdown != 0) {
            --d.mCountdown;
        } else {
            d.mCountdown = rangedInt(mCounterB, params, kCountdown);
            d.mHeading.mFlags |= HeadingMotionData::kCountdownReloaded;
        }
    }
    const u32 h = particle.currentHalf();
    const u32 q = particle.previousHalf();
    // mDriftStep has two uses. With a track its three components are the track's random values and
    // the drift is evaluated afresh; without one they are the amount added to the previous half's
    // drift in each step.
    if ((particle.mParticleState & kStateMotionVectorFromTrack) != 0) {
        const KeyTrack track = KeyTrack::at(mParticleBlock, params.u32At(kDriftTrack));
        d.mDrift[h] = evalKeyTrackVec3(track, trackTimeOf(*this, particle, track), d.mDriftStep.x,
                                       d.mDriftStep.y, d.mDriftStep.z);
    } else {
        d.mDrift[h] = {d.mDrift[q].x + d.mDriftStep.x, d.mDrift[q].y + d.mDriftStep.y,
                       d.mDrift[q].z + d.mDriftStep.z, 0.0f};
    }
}

// This kind's motion data is a single vector. It is placed once at a random point of the shape
// whose parameters begin at offset 0 of the block, and w is cleared.
void cParticleGenerator::initMotionShapePoint(ParticleRecord& particle, const EffectDataView& params) {
    auto* point = reinterpret_cast<Vector4*>(motionAreaOf(particle));
    f32 shape[6];
    readShapeParams(params, 0, shape);
    spawnInShape(*point, particle.mTag, params.u32At(kShapeKindAt), params.u16At(kShapeSpreadAt), shape,
                 nullptr);
    point->w = 0.0f;
}
