// The vertex blocks of the freely moving particles: their set-up at birth by the vertex update
// routine, the attached, ballistic, damped and swirl steps, and the collision step they share with
// its ground-plane form.

#include "engine/core/math/vector_ops.h"
#include "engine/effect/generator/particle_generator.h"
#include "engine/effect/generator/particle_vertex_block.h"
#include "engine/effect/particle/effect_joint_slot.h"
#include "engine/effect/particle/key_track.h"
#include "engine/effect/particle/track_time.h"
#include "engine/effect/resource/effect_list.h"
#include "engine/effect/resource/effect_list_layout.h"
#include "engine/effect/unit/effect_unit.h"
#include "engine/geometry/geometry_sweeps.h"

#include <cstring>

namespace {

// Draw block fields.
constexpr u32 kMotionDrawFlags = 0;
// Either of these two bits lets a particle move along with its joint after birth. The countdown
// bit also limits how long that lasts, and it is enough by itself to switch the following on.
constexpr u32 kMotionDrawFollowJoint = 1u << 3;
constexpr u32 kMotionDrawFollowCountdown = 1u << 5;
// Base and range are floats four bytes apart and the pairs are eight bytes apart, so the three
// bases sit at 16, 24 and 32. Speed, gravity and acceleration use the same base-then-range layout.
constexpr u32 kMotionDrawAngles = 16; // three base / range pairs
constexpr u32 kMotionDrawSpeed = 40;
constexpr u32 kMotionDrawGravity = 48;
// This and the next two fields are 16-bit offsets of key tracks inside the draw block. Zero means
// there is no track. Angles and speed then come from their base and range pair, and the falling
// speed starts at zero.
constexpr u32 kMotionDrawAngleTrack = 56;
constexpr u32 kMotionDrawSpeedTrack = 58;
constexpr u32 kMotionDrawFallTrack = 60;
// The meaning depends on the motion form. The ballistic form adds this amount along the emit
// direction in a step, while the damped form multiplies speed and velocity by it, so there 1 means
// no change and 0 stops the particle.
constexpr u32 kMotionDrawAcceleration = 64;
constexpr u32 kMotionDrawCountdownBase = 72;
constexpr u32 kMotionDrawCountdownRange = 74;
constexpr u32 kMotionDrawSpinDamping = 128; // per axis
constexpr u32 kMotionDrawRadialDamping = 160;
constexpr u32 kMotionDrawSwirlFlags = 164;
constexpr u32 kMotionDrawPhaseDamping = 184;
constexpr u8 kMotionSwirlAligned = 1u << 3;
// An angle track of 28-byte keys (integer randoms).
constexpr u32 kMotionTrackAngleKeys = 1u << 8;

// The collision sub-block.
constexpr u32 kMotionCollisionFlags = 0;
constexpr u32 kMotionCollisionRamp = 4;
constexpr u32 kMotionCollisionRadius = 8;
// This is growth allowed on top of the base radius, not an absolute size: a base of 2 and a value
// of 3 here let the radius reach 5.
constexpr u32 kMotionCollisionRampLimit = 12;
constexpr u32 kMotionCollisionPlaneOffset = 32;
constexpr u32 kMotionCollisionSweep = 1u << 12;
constexpr u32 kMotionCollisionPlane = 1u << 14;
// A hit-effect record.
constexpr u32 kMotionHitGroupMask = 64;
constexpr u32 kMotionHitMaterialMask = 68;
constexpr u32 kMotionHitCodes = 72; // bits 0-3 axis type, 4-7 Euler order

constexpr u32 kMotionCommonStripMode = 124;
constexpr f32 kMotionSweepRadiusMin = 9.9999997e-06f;

// Frame flags the vertex routines add.
constexpr u16 kMotionFrameDirection = 0x80;
// Contains the direction bit 0x80 as well as 0x100, so a particle marked as moved is also marked
// as having a direction.
constexpr u16 kMotionFrameMoved = 0x180;
constexpr u16 kMotionFramePostStep = 0x800;

// The falling speed is kept apart from the velocity and counts downwards, so damping and the speed
// track leave it alone. A velocity y of 2 with a falling speed of 0.5 gives a step y of 1.5.
Vector4 motionStepOf(const VertexMotionBlock& block) {
    return {block.mVelocity.x, block.mVelocity.y - block.mFallingSpeed, block.mVelocity.z, 0.0f};
}

Vector4 motionScaled(const Vector4& v, f32 k) {
    return {v.x * k, v.y * k, v.z * k, 0.0f};
}

Vector4 motionSub(const Vector4& a, const Vector4& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z, 0.0f};
}

Vector4 motionPoint(const Vector4& v) {
    return {v.x, v.y, v.z, 0.0f};
}

Vector3 motionVec3(const Vector4& v) {
    return {v.x, v.y, v.z, 0.0f};
}

Vector4 motionIdentityScale() {
    return {1.0f, 1.0f, 1.0f, 0.0f};
}

// The float randoms of a float-keyed angle track share the integer fields' bytes.
f32 motionRandomAsFloat(u32 bits) {
    f32 v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

// Copies the bit pattern without converting the number, so motionRandomAsFloat gives back exactly
// the same float. A numeric cast would drop the fraction, and the track would be evaluated with
// another random after birth.
u32 motionFloatAsRandom(f32 v) {
    u32 bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

} // namespace

// ---- the set-up at birth ----

void cParticleGenerator::initVertexBlock(ParticleRecord& particle, u8* vertexBlock,
                                         const ParticleSpawnParams& spawn) {
    // The header has to be filled first: the motion set-ups read its direction as the spawn
    // direction and its state bits for the gravity scaling, then overwrite the direction with the
    // emitted one.
    initVertexHeader(vertexBlock, spawn);
    // The routine number is a four-bit field of the kind bits. Values 12 to 15 have no case and
    // leave the block with only its header set up.
    switch ((mKindBits >> kVertexRoutineShift) & 0xFu) {
    case 0:
        initVertexRoutine0(particle, vertexBlock, spawn);
        break;
    case 1:
        initVertexBallistic(particle, vertexBlock, spawn);
        break;
    case 2:
        initVertexDamped(particle, vertexBlock, spawn);
        break;
    case 3:
        initVertexStripPath(particle, vertexBlock, spawn);
        break;
    case 4:
        initVertexChainPath(particle, vertexBlock, spawn);
        break;
    case 5:
        initVertexTrackPath(particle, vertexBlock, spawn);
        break;
    case 6:
        initVertexAxisLine(particle, vertexBlock, spawn);
        break;
    case 7:
        if (mpOwner != nullptr)
            mpOwner->onParticleSpawn(this, &particle, vertexBlock, &spawn, spawn.mWeight);
        break;
    case 8:
        // The swirl kinds are a damped motion with an orbit on top. The same bytes are used as a
        // motion block first, so a change to the motion block's layout also affects the swirl
        // block.
        initVertexDamped(particle, vertexBlock, spawn);
        initSwirl(particle, vertexBlock, spawn);
        break;
    case 9:
        initVertexBallisticSimple(particle, vertexBlock, spawn);
        break;
    case 10:
        initVertexDampedSimple(particle, vertexBlock, spawn);
        break;
    case 11:
        initVertexDampedSimple(particle, vertexBlock, spawn);
        initSwirl(particle, vertexBlock, spawn);
        break;
    default:
        break;
    }
}

bool cParticleGenerator::placesBothHalves() const {
    return (mpJointSlot != nullptr && (mpJointSlot->mFlagsB & EffectJointSlot::kMoved) != 0) ||
           (mKindBits & ParticleKindBits::kPostUpdateEveryFrame) != 0;
}

// Builds the motion flags that stepVertexMotion uses up later. The countdown is written, and a
// random drawn for it, only when the countdown bit is set; otherwise the caller's value stays as
// it was, and the step does not read it without its flag.
u16 cParticleGenerator::followFlags(bool withCountdown, u16* randomSource, u16& countdown) {
    if (!placesBothHalves())
        return 0;
    if (!withCountdown)
        return VertexMotion::kPostStepPending;
    const u32 drawFlags = mDrawBlock.u32At(kMotionDrawFlags);
    if ((drawFlags & (kMotionDrawFollowJoint | kMotionDrawFollowCountdown)) == 0)
        return VertexMotion::kPostStepPending;
    u16 flags = VertexMotion::kPostStepPending | VertexMotion::kFollowJoint;
    if (drawFlags & kMotionDrawFollowCountdown) {
        flags |= VertexMotion::kFollowCountdown;
        countdown = static_cast<u16>(randomIntRange(mDrawBlock.u16At(kMotionDrawCountdownBase),
                                                    mDrawBlock.u16At(kMotionDrawCountdownRange),
                                                    spawnInteger(randomSource)));
    }
    return flags;
}

template <bool kBallistic>
void cParticleGenerator::initVertexMotion(ParticleRecord& particle, u8* vertexBlock,
                                          const ParticleSpawnParams& spawn) {
    // Randoms are taken from one source in a fixed order: follow countdown, three angles, then
    // speed, acceleration and gravity, and last the fall track. Moving or adding a draw changes
    // the values of the fields after it for the same source.
    auto& block = *reinterpret_cast<VertexMotionBlock*>(vertexBlock);
    u16* source = spawn.mpRandomSource;
    const EffectDataView& d = mDrawBlock;
    block.mMotionFlags = followFlags(true, source, block.mFollowCountdown);

    const TrackClocks clocks = trackClocks(particle.mAge);
    const KeyTrack angleTrack = KeyTrack::at(d, d.u16At(kMotionDrawAngleTrack));
    Vector4 direction;
    if (d.u16At(kMotionDrawAngleTrack) != 0) {
        const u32 t = selectTrackTime(clocks, angleTrack);
        // A track marked as evaluated at birth is sampled once here and gets no flag, so the step
        // does not touch it again. Other tracks keep their flag and are sampled again as the
        // particle ages.
        const u16 keep = angleTrack.evaluatedAtBirth() ? 0 : VertexMotion::kAngleTrack;
        Vector4 angles;
        if (angleTrack.header() & kMotionTrackAngleKeys) {
            // The randoms are stored in the block because the step evaluates the track again with
            // them. Fresh randoms there would make the direction jump from step to step.
            for (u32& r : block.mAngleRandoms)
                r = spawnInteger(source);
            angles = evalKeyTrackVec3B(angleTrack, t, block.mAngleRandoms[0], block.mAngleRandoms[1],
                                       block.mAngleRandoms[2]);
            if (keep != 0)
                block.mMotionFlags |= VertexMotion::kAngleTrack | VertexMotion::kAngleTrackKeys28;
        } else {
            f32 r[3];
            for (u32 i = 0; i < 3; ++i) {
                r[i] = spawnFloat(source);
                block.mAngleRandoms[i] = motionFloatAsRandom(r[i]);
            }
            angles = evalKeyTrackVec3(angleTrack, t, r[0], r[1], r[2]);
            block.mMotionFlags |= keep;
        }
        // With an angle track the direction comes from the track's angles alone: the spawn
        // direction is passed as zero with no frame flags. The step makes the same call, so the
        // direction carries on from birth without a break.
        calcEmitDirection(direction, motionVec3(angles), Vector4{}, 0);
    } else {
        f32 a[3];
        for (u32 i = 0; i < 3; ++i)
            a[i] = d.f32At(kMotionDrawAngles + 8 * i) +
                   spawnFloat(source) * d.f32At(kMotionDrawAngles + 8 * i + 4);
        // Without a track, the direction written by the header set-up and the particle's frame
        // flags take part in the emit direction. It is read here because the header field is
        // replaced at the end of this routine.
        const Vector4 spawnDirection = block.mHeader.mDirection;
        calcEmitDirection(direction, {a[0], a[1], a[2], 0.0f}, spawnDirection, particle.mFrameFlags);
    }

    // The three draws happen whether or not a speed track exists, so acceleration and gravity get
    // the same randoms in both cases. Separate initialisers also fix their order, which arguments
    // of a single call would not.
    const f32 r1 = spawnFloat(source), r2 = spawnFloat(source), r3 = spawnFloat(source);
    const u16 speedAt = d.u16At(kMotionDrawSpeedTrack);
    if (speedAt != 0) {
        const KeyTrack track = KeyTrack::at(d, speedAt);
        block.mSpeedRandom = r1;
        block.mSpeed = evalKeyTrackFloat(track, selectTrackTime(clocks, track), r1);
        if (!track.evaluatedAtBirth())
            block.mMotionFlags |= VertexMotion::kSpeedTrack;
    } else {
        // Base plus random times range: a base of 2, a range of 4 and a random of 0.5 give a speed
        // of 4.
        block.mSpeed = d.f32At(kMotionDrawSpeed) + r1 * d.f32At(kMotionDrawSpeed + 4);
    }
    block.mAcceleration = d.f32At(kMotionDrawAcceleration) + r2 * d.f32At(kMotionDrawAcceleration + 4);
    // The joint's y scale applies to the fall track whenever a slot exists, but to gravity only
    // when the header's state bit asks for it. Without a slot it is 1 and changes nothing.
    const f32 jointY = mpJointSlot != nullptr ? mpJointSlot->mScale.y : 1.0f;
    f32 gravity = (d.f32At(kMotionDrawGravity) + r3 * d.f32At(kMotionDrawGravity + 4)) *
                  (mpOwner != nullptr ? mpOwner->mGravityCoef : 1.0f);
    if (block.mHeader.mState & VertexBlockHeader::kGravityByJointY)
        gravity *= jointY;
    block.mGravity = gravity;

    const u16 fallAt = d.u16At(kMotionDrawFallTrack);
    if (fallAt != 0) {
        const KeyTrack track = KeyTrack::at(d, fallAt);
        block.mGravityRandom = spawnFloat(source);
        block.mFallingSpeed =
            evalKeyTrackFloat(track, selectTrackTime(clocks, track), block.mGravityRandom) * jointY;
        if (!track.evaluatedAtBirth())
            block.mMotionFlags |= VertexMotion::kFallTrack;
    } else {
        block.mFallingSpeed = 0.0f;
    }

    block.mVelocity = motionScaled(direction, block.mSpeed);
    // The acceleration vector is fixed along the direction at birth. If an angle track later turns
    // the velocity, this vector keeps its old direction. Only the ballistic block has the field,
    // so the damped form must not write it.
    if constexpr (kBallistic)
        reinterpret_cast<BallisticVertexBlock*>(vertexBlock)->mAccelerationVector =
            motionScaled(direction, block.mAcceleration);
    block.mHeader.mDirection = motionPoint(direction);
    particle.mFrameFlags |= kMotionFrameMoved;
}

template <bool kBallistic>
void cParticleGenerator::initVertexMotionSimple(ParticleRecord& particle, u8* vertexBlock,
                                                const ParticleSpawnParams& spawn) {
    // Same set-up without key tracks or a follow countdown: the motion flags are either zero or
    // just the pending post step, and the randoms stored for later track evaluation are not
    // written.
    auto& block = *reinterpret_cast<VertexMotionBlock*>(vertexBlock);
    u16* source = spawn.mpRandomSource;
    const EffectDataView& d = mDrawBlock;
    u16 unusedCountdown = 0;
    block.mMotionFlags = followFlags(false, source, unusedCountdown);
    f32 a[3];
    for (u32 i = 0; i < 3; ++i)
        a[i] =
            d.f32At(kMotionDrawAngles + 8 * i) + spawnFloat(source) * d.f32At(kMotionDrawAngles + 8 * i + 4);
    Vector4 direction;
    const Vector4 spawnDirection = block.mHeader.mDirection;
    calcEmitDirection(direction, {a[0], a[1], a[2], 0.0f}, spawnDirection, particle.mFrameFlags);
    const f32 r1 = spawnFloat(source), r2 = spawnFloat(source), r3 = spawnFloat(source);
    block.mSpeed = d.f32At(kMotionDrawSpeed) + r1 * d.f32At(kMotionDrawSpeed + 4);
    block.mAcceleration = d.f32At(kMotionDrawAcceleration) + r2 * d.f32At(kMotionDrawAcceleration + 4);
    f32 gravity = (d.f32At(kMotionDrawGravity) + r3 * d.f32At(kMotionDrawGravity + 4)) *
                  (mpOwner != nullptr ? mpOwner->mGravityCoef : 1.0f);
    if ((block.mHeader.mState & VertexBlockHeader::kGravityByJointY) && mpJointSlot != nullptr)
        gravity *= mpJointSlot->mScale.y;
    block.mGravity = gravity;
    block.mFallingSpeed = 0.0f;
    block.mVelocity = motionScaled(direction, block.mSpeed);
    if constexpr (kBallistic)
        reinterpret_cast<BallisticVertexBlock*>(vertexBlock)->mAccelerationVector =
            motionScaled(direction, block.mAcceleration);
    block.mHeader.mDirection = motionPoint(direction);
    particle.mFrameFlags |= kMotionFrameMoved;
}

void cParticleGenerator::initVertexBallistic(ParticleRecord& particle, u8* vertexBlock,
                                             const ParticleSpawnParams& spawn) {
    initVertexMotion<true>(particle, vertexBlock, spawn);
}

void cParticleGenerator::initVertexDamped(ParticleRecord& particle, u8* vertexBlock,
                                          const ParticleSpawnParams& spawn) {
    initVertexMotion<false>(particle, vertexBlock, spawn);
}

void cParticleGenerator::initVertexBallisticSimple(ParticleRecord& particle, u8* vertexBlock,
                                                   const ParticleSpawnParams& spawn) {
    initVertexMotionSimple<true>(particle, vertexBlock, spawn);
}

void cParticleGenerator::initVertexDampedSimple(ParticleRecord& particle, u8* vertexBlock,
                                                const ParticleSpawnParams& spawn) {
    initVertexMotionSimple<false>(particle, vertexBlock, spawn);
}

// ---- the steps ----

template <bool kBallistic>
bool cParticleGenerator::stepVertexMotion(ParticleRecord& particle, void* vertexBlock, bool collide) {
    // Moves the particle by the motion stored last time, then updates that motion for the next
    // step, then collides. It returns false when the particle is dead or the collision kills it,
    // and true otherwise, including for a frozen particle.
    auto& block = *static_cast<VertexMotionBlock*>(vertexBlock);
    VertexBlockHeader& header = block.mHeader;
    const u8 state = header.state();
    // A frozen particle leaves before anything changes: its countdown, tracks, gravity and frame
    // flags all stand still.
    if (state == VertexBlockHeader::kFrozen)
        return true;
    if (state == VertexBlockHeader::kDead)
        return false;
    Vector4& current = particle.mPos[particle.currentHalf()];
    const Vector4 previous = motionPoint(current);
    // The step is taken before tracks, acceleration and gravity are applied, so their changes show
    // one step later. From rest with a gravity of 0.1, the first three steps fall 0, 0.1 and 0.2,
    // which is 0.3 in total.
    const Vector4 step = motionStepOf(block);
    u32 result = kMotionFrameMoved;

    // The step that finds the counter at zero ends the following. A countdown of 2 goes to 1, then
    // 0, and the third step clears the flags. As the first step is spent on the pending post step,
    // the joint's velocity is added once, in the second. A countdown of 0 also cancels the pending
    // post step.
    if (block.mMotionFlags & VertexMotion::kFollowCountdown) {
        if (block.mFollowCountdown > 0)
            --block.mFollowCountdown;
        else
            block.mMotionFlags &=
                static_cast<u16>(~(VertexMotion::kPostStepPending | VertexMotion::kFollowJoint |
                                   VertexMotion::kFollowCountdown));
    }
    Vector3 position{previous.x + step.x, previous.y + step.y, previous.z + step.z, 0.0f};
    // A step that is almost zero gives no usable heading, so the last direction is kept. The
    // stored direction is the step itself and is not of unit length.
    if (step.x * step.x + step.y * step.y + step.z * step.z > kNormaliseEpsilon)
        header.mDirection = step;
    if (header.mForceChannel != 0 && mpOwner != nullptr)
        result = mpOwner->applyExternalForce(header.mForceChannel, header.mForceStrength,
                                             motionVec3(mFrameOffset), position) |
                 kMotionFrameMoved;

    const EffectDataView& d = mDrawBlock;
    const f32 jointY = mpJointSlot != nullptr ? mpJointSlot->mScale.y : 1.0f;
    if (block.mMotionFlags &
        (VertexMotion::kAngleTrack | VertexMotion::kSpeedTrack | VertexMotion::kFallTrack)) {
        const TrackClocks clocks = trackClocks(particle.mAge);
        auto speedNow = [&]() {
            const KeyTrack track = KeyTrack::at(d, d.u16At(kMotionDrawSpeedTrack));
            return evalKeyTrackFloat(track, selectTrackTime(clocks, track), block.mSpeedRandom);
        };
        // The velocity is rebuilt from the angles and the current speed, so it replaces what
        // earlier steps added to it. In the ballistic form the acceleration below then adds one
        // step's worth to the track's motion and does not build up.
        if (block.mMotionFlags & VertexMotion::kAngleTrack) {
            const KeyTrack track = KeyTrack::at(d, d.u16At(kMotionDrawAngleTrack));
            const u32 t = selectTrackTime(clocks, track);
            const u32* r = block.mAngleRandoms;
            const Vector4 angles =
                (block.mMotionFlags & VertexMotion::kAngleTrackKeys28)
                    ? evalKeyTrackVec3B(track, t, r[0], r[1], r[2])
                    : evalKeyTrackVec3(track, t, motionRandomAsFloat(r[0]), motionRandomAsFloat(r[1]),
                                       motionRandomAsFloat(r[2]));
            Vector4 direction;
            calcEmitDirection(direction, motionVec3(angles), Vector4{}, 0);
            if (block.mMotionFlags & VertexMotion::kSpeedTrack)
                block.mSpeed = speedNow();
            block.mVelocity = motionScaled(direction, block.mSpeed);
        } else if (block.mMotionFlags & VertexMotion::kSpeedTrack) {
            block.mSpeed = speedNow();
            // With only a speed track the heading is kept and just the length changes, so the
            // direction has to be taken out of the current velocity first.
            const Vector3 unit = normalised(motionVec3(block.mVelocity));
            block.mVelocity = {unit.x * block.mSpeed, unit.y * block.mSpeed, unit.z * block.mSpeed, 0.0f};
        }
        if (block.mMotionFlags & VertexMotion::kFallTrack) {
            const KeyTrack track = KeyTrack::at(d, d.u16At(kMotionDrawFallTrack));
            block.mFallingSpeed =
                evalKeyTrackFloat(track, selectTrackTime(clocks, track), block.mGravityRandom) * jointY;
        }
    }

    if constexpr (kBallistic) {
        const Vector4& a = static_cast<BallisticVertexBlock*>(vertexBlock)->mAccelerationVector;
        block.mVelocity = {block.mVelocity.x + a.x, block.mVelocity.y + a.y, block.mVelocity.z + a.z, 0.0f};
    } else {
        const f32 damping = block.mAcceleration;
        // Speed and velocity are damped together because an angle track rebuilds the velocity from
        // the speed; damping the velocity alone would bring the lost speed back. With 0.9, a speed
        // of 10 becomes 9 and then 8.1.
        block.mSpeed *= damping;
        block.mVelocity = motionScaled(block.mVelocity, damping);
    }
    // While a fall track is live it overwrites the falling speed in each step, so gravity adds a
    // single step's worth to the track's value. Without one, gravity adds up over the particle's
    // life.
    block.mFallingSpeed += block.mGravity;

    Vector4 moved{position.x, position.y, position.z, 0.0f};
    if (collide && header.state() == VertexBlockHeader::kColliding) {
        // The collision gets two steps: the one just made, and this one, which the particle would
        // make next with its updated motion. A response can rewrite the second to send the
        // particle elsewhere.
        Vector4 next = motionStepOf(block);
        const u32 c = collideVertex(vertexBlock, previous, step, moved, next);
        result |= c;
        if (c & kCollideKill)
            return false;
        if (c & kCollideHit) {
            // The speed and fall tracks are dropped for good after a hit; otherwise the next step
            // would overwrite the motion the collision left behind.
            block.mMotionFlags &= static_cast<u16>(~(VertexMotion::kSpeedTrack | VertexMotion::kFallTrack));
            if (c & kCollideNextStep) {
                // The response's step is the whole motion now: the gravity gathered so far is spent.
                block.mVelocity = motionPoint(next);
                block.mFallingSpeed = 0.0f;
            }
        }
    }
    current = motionPoint(moved);

    // The first step after birth only reports the post step. Following the joint starts with the
    // step after it, and then reports the post step each time.
    if (block.mMotionFlags & VertexMotion::kPostStepPending) {
        block.mMotionFlags &= static_cast<u16>(~VertexMotion::kPostStepPending);
        result |= kMotionFramePostStep;
    } else if (block.mMotionFlags & VertexMotion::kFollowJoint) {
        if (mpJointSlot != nullptr) {
            const Vector4& v = mpJointSlot->mVelocity;
            // Both halves are shifted by the same amount, so the difference between them stays the
            // particle's own motion and the joint's movement does not show up in it.
            for (Vector4& half : particle.mPos)
                half = {half.x + v.x, half.y + v.y, half.z + v.z, half.w};
        }
        result |= kMotionFramePostStep;
    }
    particle.mFrameFlags |= static_cast<u16>(result);
    return true;
}

bool cParticleGenerator::updateVertexBallistic(ParticleRecord& particle, void* vertexBlock) {
    return stepVertexMotion<true>(particle, vertexBlock, true);
}

// The caller chooses whether to collide because the swirl step uses this routine for its centre,
// which is not the point that should hit anything.
bool cParticleGenerator::updateVertexDamped(ParticleRecord& particle, void* vertexBlock, bool collide) {
    return stepVertexMotion<false>(particle, vertexBlock, collide);
}

bool cParticleGenerator::updateVertexAttached(ParticleRecord& particle, void* vertexBlock, bool finishing) {
    // Nothing is integrated here: the position is worked out again from the values saved at birth,
    // under the joint or strip as it is now. That is how the particle stays attached while they
    // move.
    auto& block = *static_cast<AttachedVertexBlock*>(vertexBlock);
    Vector4& current = particle.mPos[particle.currentHalf()];
    const Vector4 previous = motionPoint(current);
    const EffectJointSlot* slot = mpJointSlot;
    const Vector4 scales = slot != nullptr ? slot->mScale : motionIdentityScale();
    // The joint's transform of a point given in the joint's space, scaled by its axes.
    auto underJoint = [slot, &scales](const Vector4& local) {
        // The axis scales are applied in the joint's own space, before its matrix. Scaling after
        // the transform would stretch along the world axes instead.
        const Vector4 p{local.x * scales.x, local.y * scales.y, local.z * scales.z, 0.0f};
        if (slot == nullptr)
            return p;
        Vector4 out;
        transformPoint(out, slot->mPrimaryMatrix, p);
        return motionPoint(out);
    };

    Vector4 position;
    const rEffectStrip* strip = mpElementInfo != nullptr ? mpElementInfo->mpStrip : nullptr;
    if (strip != nullptr) {
        // The choices made at birth are put back into a spawn record, so the sampler finds the
        // same place on the strip again instead of picking a new one.
        ParticleSpawnParams record{};
        record.mPosition = block.mSpawnPosition;
        record.mPickWord = block.mPickWord;
        record.mSegment = block.mSegment;
        record.mVertexCount = block.mVertexCount;
        record.mFraction = block.mFraction;
        record.mSecondFraction = block.mSecondFraction;
        Vector4 point{}, direction{};
        bool inWorld = false;
        switch (mCommonBlock.u8At(kMotionCommonStripMode)) {
        case 0:
            inWorld = stripSpawnPoint(record, point, direction);
            break;
        case 1:
            inWorld = stripSpawnLerp(record, point, direction);
            break;
        case 2:
            inWorld = stripSpawnHermite(record, point, direction);
            break;
        case 3:
            inWorld = stripSpawnSpline(record, point, direction);
            break;
        case 4:
            inWorld = stripSpawnTriangle(record, point, direction);
            break;
        default:
            break; // no sampler: the emitter's origin, no direction
        }
        // A sampler that returns true has already given a world point, so the joint must not be
        // applied a second time. Otherwise the point is local and goes through the joint's
        // transform.
        if (inWorld) {
            position = motionPoint(point);
            particle.mFrameFlags |= kMotionFrameMoved;
        } else {
            position = underJoint(point);
            particle.mFrameFlags |= kMotionFrameDirection;
        }
        block.mHeader.mDirection = motionPoint(direction);
    } else {
        position = underJoint(block.mSpawnPosition);
        if (block.mPickWord & AttachedVertexBlock::kHadDirection)
            particle.mFrameFlags |= kMotionFrameDirection;
    }
    particle.mPos[0] = particle.mPos[1] = position;

    if (finishing) {
        particle.mFrameFlags |= kMotionFramePostStep;
        return true;
    }
    if (block.mHeader.state() == VertexBlockHeader::kColliding) {
        const Vector4 step = motionSub(position, previous);
        Vector4 next = step;
        const u32 c = collideVertex(vertexBlock, previous, step, position, next);
        if (c & kCollideKill)
            return false;
        particle.mFrameFlags |= static_cast<u16>(c);
    }
    return true;
}

bool cParticleGenerator::updateVertexSwirl(ParticleRecord& particle, void* vertexBlock, bool collide) {
    auto& block = *static_cast<SwirlVertexBlock*>(vertexBlock);
    const EffectDataView& d = mDrawBlock;
    Vector4& current = particle.mPos[particle.currentHalf()];
    // The damped motion has just left the new centre in the current half. It is saved here because
    // the orbit point overwrites that half at the end, and the next step needs the centre back.
    block.mCentre = motionPoint(current);
    const Vector4& w = block.mAngularVelocity;
    block.mAngles = {block.mAngles.x + w.x, block.mAngles.y + w.y, block.mAngles.z + w.z, 0.0f};
    block.mAngularVelocity = {w.x * d.f32At(kMotionDrawSpinDamping),
                              w.y * d.f32At(kMotionDrawSpinDamping + 4),
                              w.z * d.f32At(kMotionDrawSpinDamping + 8), 0.0f};
    // Radius, phase and angles advance with the present rate, and the rate is damped afterwards. A
    // radius of 1 with a radial speed of 0.5 and a damping of 0.5 goes to 1.5, 1.75 and 1.875,
    // closing in on 2.
    block.mRadius += block.mRadialSpeed;
    block.mRadialSpeed *= d.f32At(kMotionDrawRadialDamping);
    block.mPhase += block.mPhaseSpeed;
    block.mPhaseSpeed *= d.f32At(kMotionDrawPhaseDamping);

    const Vector4 scales = mpJointSlot != nullptr ? mpJointSlot->mScale : motionIdentityScale();
    Vector4 position =
        swirlPoint(block, scales, mGenFlags & 0xFu,
                   (d.u8At(kMotionDrawSwirlFlags) & kMotionSwirlAligned) != 0, (mGenFlags >> 4) & 0xFu);
    if (collide && block.mMotion.mHeader.state() == VertexBlockHeader::kColliding) {
        // The starting point comes from the other half, since the current one holds the centre at
        // this moment. Using the centre would sweep along the orbit's radius and not along the
        // path of the shown point.
        const Vector4 previous = motionPoint(particle.mPos[particle.previousHalf()]);
        const Vector4 step = motionSub(position, previous);
        Vector4 next = step;
        const u32 c = collideVertex(vertexBlock, previous, step, position, next);
        if (c & kCollideKill)
            return false;
        if (c & kCollideHit)
            block.mMotion.mMotionFlags &=
                static_cast<u16>(~(VertexMotion::kSpeedTrack | VertexMotion::kFallTrack));
        particle.mFrameFlags |= static_cast<u16>(c);
    }
    current = motionPoint(position);
    return true;
}

bool cParticleGenerator::stepSwirlVertex(ParticleRecord& particle, void* vertexBlock) {
    // The damped motion drives the centre, not the point shown last frame.
    particle.mPos[particle.currentHalf()] = motionPoint(static_cast<SwirlVertexBlock*>(vertexBlock)->mCentre);
    // The centre moves without collision and the orbit point is tested instead. If the damped step
    // returns false, the swirl is not advanced.
    return updateVertexDamped(particle, vertexBlock, false) && updateVertexSwirl(particle, vertexBlock, true);
}

bool cParticleGenerator::stepSwirlVertexSimple(ParticleRecord& particle, void* vertexBlock) {
    particle.mPos[particle.currentHalf()] = motionPoint(static_cast<SwirlVertexBlock*>(vertexBlock)->mCentre);
    return stepVertexRoutine10(&particle, vertexBlock) && updateVertexSwirl(particle, vertexBlock, false);
}

// ---- collision ----

u32 cParticleGenerator::collideVertex(void* vertexBlock, const Vector4& previous, const Vector4& step,
                                      Vector4& position, Vector4& nextStep) {
    // The block is read through its header alone, so the header must lie at the very start of any
    // vertex block passed in here.
    auto& header = *static_cast<VertexBlockHeader*>(vertexBlock);
    const EffectDataView& sub = mVertexSubBlock;
    // The ramp runs before the skip countdown, so the radius also changes while collisions are
    // skipped. A negative ramp kills the particle once the radius drops below zero. With a limit
    // of 5 and a ramp of 2, a radius of 4 becomes 6, is cut to 5, and the ramp ends.
    if (header.mState & VertexBlockHeader::kRadiusRamp) {
        header.mCollisionRadius += sub.f32At(kMotionCollisionRamp);
        if (header.mCollisionRadius < 0.0f)
            return kCollideKill;
        const f32 limit = sub.f32At(kMotionCollisionRadius) + sub.f32At(kMotionCollisionRampLimit);
        if (header.mCollisionRadius > limit) {
            header.mState &= static_cast<u8>(~VertexBlockHeader::kRadiusRamp);
            header.mCollisionRadius = limit;
        }
    }
    // While the countdown runs the result is zero, which the callers take as no hit, and position
    // and next step stay untouched.
    if (header.mSkipCountdown > 0) {
        --header.mSkipCountdown;
        return 0;
    }
    if (sub.u32At(kMotionCollisionFlags) & kMotionCollisionPlane)
        return collideVertexPlane(vertexBlock, previous, step, position, nextStep);
    return collideParticle(vertexBlock, previous, step, position, nextStep);
}

u32 cParticleGenerator::collideVertexPlane(void* vertexBlock, const Vector4& previous, const Vector4& step,
                                           Vector4& position, Vector4& nextStep) {
    auto& header = *static_cast<VertexBlockHeader*>(vertexBlock);
    const EffectDataView& sub = mVertexSubBlock;
    const u32 flags = sub.u32At(kMotionCollisionFlags);
    const f32 r = mWorldScale * header.mCollisionRadius;
    // The sphere sweep needs its flag and a radius above the minimum after world scaling.
    // Otherwise the particle is tested as a line segment.
    const bool swept = (flags & kMotionCollisionSweep) != 0 && r > kMotionSweepRadiusMin;
    // The ground plane is level and takes its height from the slot's position, so it rises and
    // falls with the slot. A slot at y 2 with an offset of 1 puts it at 3, and the term is then
    // -3.
    const f32 height = slotPosition().y + sub.f32At(kMotionCollisionPlaneOffset);
    const f32 term = -height; // the plane y + term = 0

    GeomContact contact;
    clearContact(contact);
    bool hit;
    if (swept) {
        SphereRecord sphere;
        sphere.pos = {previous.x, previous.y, previous.z};
        sphere.r = r;
        hit = sweepSpherePlaneXZ(sphere, &term, motionVec3(motionSub(position, previous)), nullptr, nullptr,
                                 &contact);
    } else {
        const Vector3 n = normalised(motionVec3(nextStep));
        SegmentRecord segment;
        // The segment is lengthened by the radius at both ends along the coming motion, so contact
        // is found before the centre arrives. Falling from 1 to 0.2 with a radius of 0.25, it runs
        // from 1.25 to -0.05 and meets a plane at 0.
        segment.p0 = {previous.x - n.x * r, previous.y - n.y * r, previous.z - n.z * r, 0.0f};
        segment.p1 = {position.x + n.x * r, position.y + n.y * r, position.z + n.z * r, 0.0f};
        hit = sweepSegmentPlaneXZ(segment, &term, nullptr, nullptr, &contact);
    }
    if (!hit)
        return 0;
    // The plane's record: its normal faces the side the particle came from.
    const Vector4 point{contact.pos.x, contact.pos.y, contact.pos.z, 0.0f};
    const Vector4 normal{contact.normal.x, contact.normal.y, contact.normal.z, 0.0f};
    // As the scene's sweep does, the sphere stops where it touches: a bounce or a stop must not
    // leave it beyond the ground.
    if (swept)
        position = {point.x + normal.x * r, point.y + normal.y * r, point.z + normal.z * r, 0.0f};
    // Remembered before the response runs, because it also picks the effect list and record below.
    // Reading the count again afterwards could choose the wrong pair if the bounce changed it.
    const bool bounces = header.mBounceCount > 0;
    const u32 result = bounces
                           ? bounceParticle(vertexBlock, point, normal, step, r, swept, position, nextStep)
                           : hitResponse(vertexBlock, point, normal, r, swept, position);

    rEffectList* list = mpElementInfo != nullptr ? mpElementInfo->mpHitList[bounces ? 0 : 1] : nullptr;
    // An offset of zero means the sub-block has no record for this kind of hit, and no effect is
    // spawned. The collision result is the same either way.
    const u16 recordAt = sub.u16At(bounces ? DrawBlock::kBounceRecord : DrawBlock::kStopRecord);
    if (list != nullptr && recordAt != 0 && mpOwner != nullptr) {
        const EffectDataView record = sub.from(recordAt);
        const u32 group = record.u32At(kMotionHitGroupMask);
        const u32 material = record.u32At(kMotionHitMaterialMask);
        const u32 codes = record.u32At(kMotionHitCodes);
        const Vector3 at = motionVec3(point);
        const Vector3 towards = motionVec3(normal);
        // A mask of zero in the record falls back to the owner's own flag. The codes word packs
        // two four-bit fields: 0x32 passes Euler order 3 first and then axis type 2.
        spawnHitEffect(list, group != 0 ? group : mpOwner->mGroupFlag,
                       material != 0 ? material : mpOwner->mMaterialFlag, &at, &towards, (codes >> 4) & 0xFu,
                       codes & 0xFu);
    }
    return result | kCollideHit;
}
