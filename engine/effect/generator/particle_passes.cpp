// The per-particle steps of the passes the frame step runs (the reduced ballistic and damped vertex
// routines, the custom routine, their finishing forms and the life records), the final-contact
// response and hit effects of the collision, and the element's cull shape.

#include "engine/core/math/vector_ops.h"
#include "engine/effect/generator/particle_generator.h"
#include "engine/effect/generator/particle_prefetch.h"
#include "engine/effect/generator/particle_vertex_block.h"
#include "engine/effect/particle/effect_joint_slot.h"
#include "engine/effect/particle/particle_life.h"
#include "engine/effect/resource/effect_list_layout.h"
#include "engine/effect/unit/effect_unit.h"

namespace {

// Bits of a particle's frame flags the vertex routines add.
constexpr u16 kPassesFrameMoved = 0x180;
// Set in the step that uses up a pending post step; the finishing form also sets it in each step
// of a particle that follows its joint.
constexpr u16 kPassesFramePostStep = 0x800;

// Bytes of the collision sub-block read by the final contact.
constexpr u32 kPassesHitModeByte = 0;
constexpr u32 kPassesHitResultByte = 1;
constexpr u8 kPassesHitStop = 0;
constexpr u8 kPassesHitStick = 1;
constexpr u8 kPassesHitPass = 2;

// The kinds' direction pair follows the base part and the vector pair.
constexpr u32 kPassesDirectionPairOffset = sizeof(ParticleRecord) + 2 * sizeof(Vector4);

// The falling speed is kept apart from the velocity and taken off y here: a velocity y of 3 with a
// falling speed of 1 moves the particle up by 2. Changes to the velocity, damping included,
// therefore leave the fall alone.
Vector4 passesStepOf(const VertexMotionBlock& block) {
    return {block.mVelocity.x, block.mVelocity.y - block.mFallingSpeed, block.mVelocity.z, 0.0f};
}

// Compares the squared length, so no root is needed. Callers keep the last direction when the step
// is too short to give a usable one.
bool passesLongEnough(const Vector4& v) {
    return v.x * v.x + v.y * v.y + v.z * v.z > kNormaliseEpsilon;
}

// Leaves w of the moved vector as it was, whatever `by` holds there.
void passesMoveBy(Vector4& v, const Vector4& by) {
    v = {v.x + by.x, v.y + by.y, v.z + by.z, v.w};
}

} // namespace

// Routines 9 and 10 differ only in what follows the step: the acceleration vector, or the damping
// the acceleration field holds.
template <bool kDamped>
bool cParticleGenerator::stepSimpleMotion(ParticleRecord* particle, void* vertexBlock) {
    VertexMotionBlock& motion = *static_cast<VertexMotionBlock*>(vertexBlock);
    const u8 state = motion.mHeader.state();
    // A frozen particle stays where it is and still returns true, while a dead one returns false.
    // hitResponse sets both states, so a hit shows its effect here in a later step.
    if (state == VertexBlockHeader::kFrozen)
        return true;
    if (state == VertexBlockHeader::kDead)
        return false;
    Vector4& current = particle->mPos[particle->currentHalf()];
    // The step uses the velocity from before this step's acceleration and gravity, which count
    // from the next step on. At rest with a gravity of 0.5, the particle falls by 0, then 0.5,
    // then 1.
    const Vector4 step = passesStepOf(motion);
    Vector3 next{current.x + step.x, current.y + step.y, current.z + step.z, 0.0f};
    // Taken from the particle's own step, before an external force is applied. The force can shift
    // the position, but the stored direction does not show it. The stored vector is the step
    // itself, not a unit vector.
    if (passesLongEnough(step))
        motion.mHeader.mDirection = step;
    u32 bits = kPassesFrameMoved;
    if (motion.mHeader.mForceChannel != 0 && mpOwner != nullptr) {
        const Vector3 offset{mFrameOffset.x, mFrameOffset.y, mFrameOffset.z, 0.0f};
        // The force gets the new position before it is written to the particle, and the bits it
        // returns join the frame flags.
        bits |= mpOwner->applyExternalForce(motion.mHeader.mForceChannel, motion.mHeader.mForceStrength,
                                            offset, next);
    }
    if constexpr (kDamped) {
        // In this routine mAcceleration is a factor, not an amount to add. With 0.9 a speed of 10
        // becomes 9 and then 8.1. Speed and velocity are scaled together so that they stay in
        // step; the falling speed is not damped.
        const f32 damping = motion.mAcceleration;
        motion.mSpeed *= damping;
        motion.mVelocity = {motion.mVelocity.x * damping, motion.mVelocity.y * damping,
                            motion.mVelocity.z * damping, 0.0f};
    } else {
        // The undamped form needs the larger ballistic block, as the acceleration vector lies
        // there and not in the common motion block. Routine 9 must be given blocks of that type.
        passesMoveBy(motion.mVelocity, static_cast<BallisticVertexBlock*>(vertexBlock)->mAccelerationVector);
        motion.mVelocity.w = 0.0f;
    }
    motion.mFallingSpeed += motion.mGravity;
    current = {next.x, next.y, next.z, 0.0f};
    // The pending bit works once: it is cleared as it is reported, so the next step does not
    // announce the post step again.
    if (motion.mMotionFlags & VertexMotion::kPostStepPending) {
        motion.mMotionFlags &= ~VertexMotion::kPostStepPending;
        bits |= kPassesFramePostStep;
    }
    // The bits are added with OR, so flags set by earlier passes in the frame survive.
    particle->mFrameFlags |= static_cast<u16>(bits);
    return true;
}

bool cParticleGenerator::stepVertexRoutine9(ParticleRecord* particle, void* vertexBlock) {
    return stepSimpleMotion<false>(particle, vertexBlock);
}

bool cParticleGenerator::stepVertexRoutine10(ParticleRecord* particle, void* vertexBlock) {
    return stepSimpleMotion<true>(particle, vertexBlock);
}

bool cParticleGenerator::stepVertexCustom(ParticleRecord* particle, void* vertexBlock) {
    const u8 state = static_cast<VertexBlockHeader*>(vertexBlock)->state();
    if (state == VertexBlockHeader::kFrozen)
        return true;
    if (state == VertexBlockHeader::kDead)
        return false;
    // The owner decides whether the particle lives on; without an owner it does. The last argument
    // is false for the step and true for the finishing call below, which lets the owner tell them
    // apart.
    return mpOwner == nullptr || mpOwner->checkParticle(this, particle, vertexBlock, false);
}

bool cParticleGenerator::finishVertexCustom(ParticleRecord* particle, void* vertexBlock) {
    const u8 state = static_cast<VertexBlockHeader*>(vertexBlock)->state();
    if (state == VertexBlockHeader::kFrozen)
        return true;
    if (state == VertexBlockHeader::kDead)
        return false;
    return mpOwner == nullptr || mpOwner->checkParticle(this, particle, vertexBlock, true);
}

// Finishes a step whose movement was done elsewhere: it refreshes the direction, adds the joint's
// movement and sets the frame flags. It changes neither velocity nor falling speed, and it does
// not look at the block's state. The bits it set are also returned.
u32 cParticleGenerator::finishVertexBallistic(ParticleRecord* particle, void* vertexBlock) {
    auto& motion = *static_cast<VertexMotionBlock*>(vertexBlock);
    const Vector4 step = passesStepOf(motion);
    if (passesLongEnough(step))
        motion.mHeader.mDirection = step;
    u32 bits = kPassesFrameMoved;
    // A pending post step takes precedence over following the joint, so in that step the joint's
    // velocity is not added to the position.
    if (motion.mMotionFlags & VertexMotion::kPostStepPending) {
        motion.mMotionFlags &= ~VertexMotion::kPostStepPending;
        bits |= kPassesFramePostStep;
    } else if (motion.mMotionFlags & VertexMotion::kFollowJoint) {
        if (mpJointSlot != nullptr) {
            // Both halves move by the same amount, so the difference between them remains the
            // particle's own movement. Moving one half alone would make the joint's motion look
            // like the particle's.
            passesMoveBy(particle->mPos[0], mpJointSlot->mVelocity);
            passesMoveBy(particle->mPos[1], mpJointSlot->mVelocity);
        }
        bits |= kPassesFramePostStep;
    }
    particle->mFrameFlags |= static_cast<u16>(bits);
    return bits;
}

u32 cParticleGenerator::finishVertexSwirl(ParticleRecord* particle, void* vertexBlock) {
    // The same address is read as a plain motion block here and as a swirl block below, so mMotion
    // must stay the first member of SwirlVertexBlock.
    const u32 bits = finishVertexBallistic(particle, vertexBlock);
    auto& swirl = *static_cast<SwirlVertexBlock*>(vertexBlock);
    // The centre follows the joint even in a step whose post step was pending.
    if ((swirl.mMotion.mMotionFlags & VertexMotion::kFollowJoint) && mpJointSlot != nullptr)
        passesMoveBy(swirl.mCentre, mpJointSlot->mVelocity);
    return bits;
}

bool cParticleGenerator::stepLifeRecord(ParticleRecord& particle) {
    // The life mode is a four-bit field. Mode 0 and modes above 8 have no life record to step, and
    // the particle then counts as alive.
    const u32 mode = (mKindBits >> ParticleKindBits::kSortModeShift) & 0xFu;
    if (mode == 0 || mode > 8 || mpBuffer == nullptr || mLifeRecordSize == 0)
        return true;
    // Widened to 64 bits before multiplying, so that a large index cannot wrap around and slip
    // past the size test below.
    const u64 at = u64{mLifeRecordOffset} + u64{particle.mIndex} * mLifeRecordSize;
    if (at + mLifeRecordSize > mBufferSize)
        return true; // a pool laid out without room for this record steps nothing
    void* record = static_cast<u8*>(mpBuffer) + at;
    // The life routines work on this copy. The frame flags and state are written back afterwards;
    // the age is handed in and not copied back.
    LifeParticle life;
    life.mFlags = particle.mFrameFlags;
    life.mStateFlags = particle.mParticleState;
    life.mAge = particle.mAge;
    bool alive;
    // Modes go in pairs: 1-2 fade, 3-4 track, 5-6 delayed and 7-8 curve. The delayed pair uses the
    // LifeFade layout too. The cast must match the mode the pool was laid out for.
    if (mode <= 2)
        alive = updateLifeFade(life, *static_cast<LifeFade*>(record));
    else if (mode <= 4)
        alive = updateLifeTrack(life, *static_cast<LifeTrack*>(record));
    else if (mode <= 6)
        alive = updateLifeDelayed(life, *static_cast<LifeFade*>(record));
    else
        alive = updateLifeCurve(life, *static_cast<LifeCurve*>(record));
    particle.mFrameFlags = static_cast<u16>(life.mFlags);
    particle.mParticleState = life.mStateFlags;
    // A particle whose life ended in this step is left as it is. For the others the stored fade is
    // replaced by its square, so 0.5 becomes 0.25.
    if (alive && (mKindBits & ParticleKindBits::kSquaredFade) != 0) {
        // Every life record starts with its fade value.
        f32& fade = *static_cast<f32*>(record);
        fade *= fade;
    }
    return alive;
}

// Turns a contact into a new block state, perhaps a corrected position, and result bits for the
// caller. `out` is written in the stop and stick modes and only if keepPosition is false, so the
// caller has to give it a value beforehand.
u32 cParticleGenerator::hitResponse(void* vertexBlock, const Vector4& point, const Vector4& normal,
                                    f32 distance, bool keepPosition, Vector4& out) {
    auto& header = *static_cast<VertexBlockHeader*>(vertexBlock);
    // Moves the contact point along the normal: a point at height 0 with normal (0, 1, 0) and
    // distance 0.5 ends at height 0.5.
    const Vector4 pushed{point.x + normal.x * distance, point.y + normal.y * distance,
                         point.z + normal.z * distance, 0.0f};
    switch (mVertexSubBlock.u8At(kPassesHitModeByte)) {
    case kPassesHitStop:
        if (!keepPosition)
            out = pushed;
        header.setState(VertexBlockHeader::kDead);
        break;
    case kPassesHitStick:
        if (!keepPosition)
            out = pushed;
        header.setState(VertexBlockHeader::kFrozen);
        break;
    case kPassesHitPass:
        // Passing is neither frozen nor dead, so stepSimpleMotion goes on moving the particle. The
        // position is left to the caller.
        header.setState(VertexBlockHeader::kPassing);
        break;
    default:
        break;
    }
    // The request bits are renumbered for the caller: 1 becomes 4, 2 becomes 8 and 4 becomes 2, so
    // a request of 5 returns 6. This happens for each hit mode, including a mode byte the switch
    // does not know.
    const u8 asked = mVertexSubBlock.u8At(kPassesHitResultByte);
    u32 result = 0;
    if (asked & 0x1)
        result |= 0x4;
    if (asked & 0x2)
        result |= 0x8;
    if (asked & 0x4)
        result |= 0x2;
    return result;
}

// Starts a child effect at a hit, with the owner's time step, scales and volumes. It does nothing
// if there is no owner or list, or if the owner may not spawn or does not accept the new unit.
void cParticleGenerator::spawnHitEffect(rEffectList* list, u32 groupMask, u32 materialMask,
                                        const Vector3* position, const Vector3* direction, u32 order,
                                        u32 axisType) {
    uEffect* owner = mpOwner;
    if (owner == nullptr || list == nullptr || !owner->canSpawnChild())
        return;
    uEffect* unit = owner->createChildUnit();
    // The unit is registered with the owner before it is configured. If the owner refuses it, the
    // function ends without touching the unit.
    if (!owner->addSpawnedUnit(unit))
        return;
    unit->mDeltaTimeCoef = owner->mDeltaTimeCoef;
    unit->mScale = {owner->mScale.x, owner->mScale.y, owner->mScale.z, 0.0f};
    unit->mParticleScale = owner->mParticleScale;
    unit->setParticleVolume(owner->getParticleVolume());
    unit->setFilterVolume(owner->getFilterVolume());
    unit->setLifeFrameVolume(owner->getLifeFrameVolume());
    unit->setFlag(uBaseEffect::kModeTextureOmit, owner->isTextureOmitMode());
    // A missing position or direction is replaced by a default vector, so callers may pass null
    // for either.
    const Vector3 at = position != nullptr ? *position : Vector3{};
    const Vector3 towards = direction != nullptr ? *direction : Vector3{};
    unit->setupAtWithDir(list, groupMask, materialMask, towards, at, order, axisType);
    // Binding the list clears the kill number: it is taken after the set-up.
    unit->mKillNo = owner->mKillNo;
    unit->setDrawView(owner->getDrawView());
    unit->inheritChainLevel(*owner);
}

// Takes the cull shape from the owner's effect list if the owner culls by list bounds, and
// otherwise from this generator. False means that there is nothing to test; `out` has been reset
// by then in any case.
bool cParticleGenerator::buildShapeInfo(ShapeInfo& out) const {
    out = ShapeInfo{};
    const uEffect* owner = mpOwner;
    if (owner != nullptr && owner->cullsByListBounds()) {
        const EffectBlock record = owner->boundsRecord();
        const rEffectList* list = owner->mpEffectList;
        // When list bounds are asked for but missing, the generator's own bounds are not used in
        // their place.
        if (!record.exists() || list == nullptr)
            return false;
        u32 settings = 0;
        list->block(list->mOptionsOffset).read(OptionsBlock::kSettings, &settings);
        // Bits 20-23 select the tests, so settings of 0x00300000 give 3. Since settings starts at
        // 0, a read that leaves it unchanged selects no test.
        const u32 tests = (settings >> 20) & 0xFu;
        if ((tests & (OptionsBlock::kTestSphere | OptionsBlock::kTestBox | OptionsBlock::kTestDistance)) == 0)
            return false;
        auto readRecord = [&record](u32 at) {
            f32 value = 0.0f;
            record.read(at, &value);
            return value;
        };
        // The record's box is relative to the owner's position: with x at 10 and a minimum of -2
        // the corner lies at 8. No scale is applied in this branch, unlike the generator's own
        // bounds below.
        const Vector3& p = owner->mPos;
        if (tests & OptionsBlock::kTestSphere) {
            out.mCentre = {p.x, p.y, p.z, 0.0f};
            out.mRadius = readRecord(CullRecord::kRadius);
            out.mSphereValid = 1;
        }
        if (tests & OptionsBlock::kTestBox) {
            out.mBoxA = {p.x + readRecord(CullRecord::kBoxMin), p.y + readRecord(CullRecord::kBoxMin + 4),
                         p.z + readRecord(CullRecord::kBoxMin + 8), 0.0f};
            out.mBoxB = {p.x + readRecord(CullRecord::kBoxMax), p.y + readRecord(CullRecord::kBoxMax + 4),
                         p.z + readRecord(CullRecord::kBoxMax + 8), 0.0f};
            out.mBoxValid = 1;
        }
        if (tests & OptionsBlock::kTestDistance) {
            // The sphere and distance tests share mCentre. Both write the same point, so either
            // may be on without the other; a change to one centre would have to be made to both.
            out.mCentre = {p.x, p.y, p.z, 0.0f};
            out.mDistanceSq = readRecord(CullRecord::kDistanceSq);
            out.mDistanceValid = 1;
        }
    } else {
        const u32 mode = cullMode();
        if ((mode & (ParticleCullMode::kSphere | ParticleCullMode::kBox | ParticleCullMode::kDistance)) == 0)
            return false;
        const Vector4 t = slotPosition();
        // The radius and box grow with the joint's uniform scale: a radius of 3 at scale 2 becomes
        // 6. Without a joint slot they keep their own size.
        const f32 s = mpJointSlot != nullptr ? mpJointSlot->mUniformScale : 1.0f;
        if (mode & ParticleCullMode::kSphere) {
            out.mCentre = {t.x, t.y, t.z, 0.0f};
            out.mRadius = s * mCullRadius;
            out.mSphereValid = 1;
        }
        if (mode & ParticleCullMode::kBox) {
            // Corners are scaled first and then moved: with position 10, scale 2 and a minimum of
            // -1 the corner lies at 8. The joint's rotation is not applied, so the box stays
            // aligned to the axes.
            out.mBoxA = {t.x + mBoxMin.x * s, t.y + mBoxMin.y * s, t.z + mBoxMin.z * s, 0.0f};
            out.mBoxB = {t.x + mBoxMax.x * s, t.y + mBoxMax.y * s, t.z + mBoxMax.z * s, 0.0f};
            out.mBoxValid = 1;
        }
        if (mode & ParticleCullMode::kDistance) {
            out.mCentre = {t.x, t.y, t.z, 0.0f};
            out.mDistanceSq = mCullDistanceSq; // not scaled
            out.mDistanceValid = 1;
        }
    }
    // Set for both sources of bounds; with no owner the type is 0.
    out.mCullMode = owner != nullptr ? static_cast<u8>(owner->getBoundaryType()) : 0;
    return true;
}

// Treats the point as a row vector with w taken as 1, so point.w is not read and row 3 adds the
// translation. With identity rotation and a row 3 of (5, 0, 0, 1), the point (1, 2, 3) becomes (6,
// 2, 3, 1).
Vector4& cParticleGenerator::transformPoint(Vector4& out, const Matrix44& matrix, const Vector4& point) {
    const f32 x = point.x, y = point.y, z = point.z;
    const auto& m = matrix.m;
    out = {
        x * m[0][0] + y * m[1][0] + z * m[2][0] + m[3][0], x * m[0][1] + y * m[1][1] + z * m[2][1] + m[3][1],
        x * m[0][2] + y * m[1][2] + z * m[2][2] + m[3][2], x * m[0][3] + y * m[1][3] + z * m[2][3] + m[3][3]};
    return out;
}

void cParticleGenerator::copyDirectionToRecord() {
    // Only the kinds whose records carry the pair after their vector pair have one to fill.
    if ((mState & ParticleState::kRunning) == 0 || mpBuffer == nullptr ||
        mVertexBlockSize < sizeof(VertexBlockHeader) ||
        mRecordSize < kPassesDirectionPairOffset + 2 * sizeof(Vector4))
        return;
    for (ParticleRecord* p = mpActiveHead; p != nullptr; p = p->mpNext) {
        const u64 at = u64{mVertexOffset} + u64{p->mIndex} * mVertexBlockSize;
        // Skips a particle whose block header would reach past the buffer and goes on with the
        // next one. The offset is worked out in 64 bits, so the sum does not wrap before this
        // test.
        if (at + sizeof(VertexBlockHeader) > mBufferSize)
            continue;
        const auto& header = *reinterpret_cast<const VertexBlockHeader*>(static_cast<u8*>(mpBuffer) + at);
        const Vector4& d = header.mDirection;
        // The motion steps store the raw step as the direction, so its length varies with speed.
        // It is normalised here for the record.
        const Vector3 v = normalised(Vector3{d.x, d.y, d.z, 0.0f});
        auto* pair = reinterpret_cast<Vector4*>(reinterpret_cast<u8*>(p) + kPassesDirectionPairOffset);
        // Both entries of the pair get the same direction, so neither half shows an older one.
        pair[0] = pair[1] = {v.x, v.y, v.z, 0.0f};
    }
}

void cParticleGenerator::passVertexRoutine9() {
    walkParticles(true, prefetchingStep(*this, ParticleAhead::VertexBlock, [this](ParticleRecord& p, u8* vb) {
                      // A particle without a vertex block returns true and is left alone. The test
                      // must come before the call, because the routine reads the block without
                      // checking the pointer.
                      return vb == nullptr || stepVertexRoutine9(&p, vb);
                  }));
}

void cParticleGenerator::passVertexRoutine10() {
    walkParticles(true, prefetchingStep(*this, ParticleAhead::VertexBlock, [this](ParticleRecord& p, u8* vb) {
                      return vb == nullptr || stepVertexRoutine10(&p, vb);
                  }));
}

void cParticleGenerator::passVertexCustom() {
    walkParticles(true, prefetchingStep(*this, ParticleAhead::VertexBlock, [this](ParticleRecord& p, u8* vb) {
                      // The same null test is needed here, as stepVertexCustom reads the block's
                      // state before it asks the owner anything.
                      return vb == nullptr || stepVertexCustom(&p, vb);
                  }));
}

// The life step picks the record by the element's life mode; the four passes differ only in which
// modes select them.
void cParticleGenerator::passLifeFade() {
    // The lambda ignores the pointer it is given, because stepLifeRecord finds the record from the
    // particle's index and checks it against the buffer size. Its result, whether the particle is
    // still alive, goes back to the walk.
    walkParticles(false, prefetchingStep(*this, ParticleAhead::LifeRecord,
                                         [this](ParticleRecord& p, u8*) { return stepLifeRecord(p); }));
}

void cParticleGenerator::passLifeTrack() {
    walkParticles(false, prefetchingStep(*this, ParticleAhead::LifeRecord,
                                         [this](ParticleRecord& p, u8*) { return stepLifeRecord(p); }));
}

void cParticleGenerator::passLifeDelayed() {
    walkParticles(false, prefetchingStep(*this, ParticleAhead::LifeRecord,
                                         [this](ParticleRecord& p, u8*) { return stepLifeRecord(p); }));
}

void cParticleGenerator::passLifeCurve() {
    walkParticles(false, prefetchingStep(*this, ParticleAhead::LifeRecord,
                                         [this](ParticleRecord& p, u8*) { return stepLifeRecord(p); }));
}
