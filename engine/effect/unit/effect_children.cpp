// Effects that make effects: the child of a list's child-effect record (at the finish, at the
// keep-hold-off or after a wait), and the linked children of a unit generator that follow their
// particle through a follow record. Every spawned effect carries a chain level, so spawning cannot
// nest without bound.

#include "engine/app/unit/unit_manager.h"
#include "engine/core/math/vector_math.h"
#include "engine/core/math/vector_ops.h"
#include "engine/core/memory/allocator.h"
#include "engine/effect/generator/particle_record.h"
#include "engine/effect/particle/effect_joint_slot.h"
#include "engine/effect/particle/effect_math.h"
#include "engine/effect/particle/particle_manager.h"
#include "engine/effect/resource/effect_list_layout.h"
#include "engine/effect/unit/effect_unit.h"
#include "engine/effect/unit/effect_unit_generator.h"
#include "engine/render/effect/effect_system.h"

#include <algorithm>
#include <cstring>

namespace {

// Follow-record frame flags.
constexpr u16 kFollowEnded = 1u << 0;
// The first three floats of the vertex block hold a direction.
constexpr u16 kFollowHasDirection = 1u << 7;
// The direction is used as it is; otherwise the linked effect's first joint slot turns it.
constexpr u16 kFollowDirectionInWorld = 1u << 8;
// Manager state bits a linked child reads of its unit generator.
constexpr u32 kGeneratorStopping = 1u << 29;
constexpr u32 kGeneratorHoldOff = 1u << 30;

// Zero means "none" for both offsets, and the second one counts from the start of the options
// block.
EffectBlock childRecordOf(const rEffectList* list) {
    if (list == nullptr || list->mOptionsOffset == 0)
        return EffectBlock();
    const EffectBlock options = list->block(list->mOptionsOffset);
    u16 at = 0;
    options.read(OptionsBlock::kChildRecord, &at);
    return at != 0 ? options.sub(at) : EffectBlock();
}

// The fallback is stored first, so it stands whenever the read stores nothing.
template <typename T> T readOr(const EffectBlock& block, u32 at, T fallback) {
    T value = fallback;
    block.read(at, &value);
    return value;
}

// The pose is built at a zero position, so that only the rotation acts on the vector.
Vector3 turned(const Vector3& v, const Vector4& quaternion) {
    const Matrix44 r = makePoseMatrix(Vector3{}, quaternion);
    return rowTimes(v, r, false);
}

} // namespace

void* uEffect::followVertexBlock() const {
    if (mpFollowRecord == nullptr)
        return nullptr;
    // Rounds the record size up to a multiple of 16, so 100 bytes would put the block at 112. It
    // lies behind the record in the same memory and must not be freed separately.
    const u32 head = (static_cast<u32>(sizeof(ParticleRecord)) + 15u) & ~15u;
    return static_cast<u8*>(mpFollowRecord) + head;
}

bool uEffect::canSpawnChild() const {
    const sEffect* effect = sEffect::spInstance;
    // The comparison is strict: with a limit of 1, level 0 may spawn and level 1 may not. Without
    // an effect system nothing spawns.
    return effect != nullptr && mChainLevel < effect->mChildUnitLevel;
}

void uEffect::readChildSettings() {
    mEffectFlags |= kModeJointUpdate;
    // Cleared before the early returns, so a list with no child record cannot keep the mode of the
    // list before it.
    mChildMode = 0;
    const rEffectList* list = mpEffectList;
    if (list == nullptr || list->mOptionsOffset == 0)
        return;
    const u32 flags = readOr<u32>(list->block(list->mOptionsOffset), OptionsBlock::kFlags, 0);
    if (flags & OptionsBlock::kFlagJointFix)
        mEffectFlags |= kModeJointFix;
    const EffectBlock record = childRecordOf(list);
    if (record.exists() && list->mpChildList != nullptr) {
        mChildMode = static_cast<u8>((readOr<u32>(record, ChildRecord::kFlags, 0) >> 8) & 0xFu);
        mChildWait = readOr<u16>(record, ChildRecord::kFrames, 0);
    }
}

// Takes ownership: on false the unit has been deleted or was null, and the caller must not touch
// it.
bool uEffect::addSpawnedUnit(uEffect* unit) {
    if (unit == nullptr)
        return false;
    // The line after this effect's so the new unit moves after it this frame; the last line holds
    // it when there is none after.
    sUnit* units = sUnit::mpInstance;
    bool added = false;
    // The count must not be 0, or the unsigned count - 1 below would wrap.
    if (units != nullptr && units->getLineCount() != 0) {
        const u32 line = std::min(getMoveLine() + 1, units->getLineCount() - 1);
        added = units->addWithGroupOf(line, unit, this);
    }
    if (!added)
        delete unit; // nothing else holds it
    return added;
}

uEffect* uEffect::spawnChildEffect(u32 loopFrame) {
    // Dropped ahead of the checks, so the mode is 0 even when no child results.
    mChildMode = 0; // once a reset
    const EffectBlock record = childRecordOf(mpEffectList);
    rEffectList* childList = mpEffectList != nullptr ? mpEffectList->mpChildList : nullptr;
    if (!record.exists() || childList == nullptr || !canSpawnChild())
        return nullptr;
    uEffect* child = createChildUnit();
    if (!addSpawnedUnit(child))
        return nullptr;

    child->mDeltaTimeCoef = mDeltaTimeCoef;
    child->mScale = {mScale.x, mScale.y, mScale.z, 0.0f};
    child->mParticleScale = mParticleScale;
    child->mParticle3DScale = mParticle3DScale;
    // A count outside 1 to 600 is ignored and the child keeps the one it has.
    child->setLoopFrame(loopFrame);
    child->setParticleVolume(getParticleVolume());
    child->setFilterVolume(getFilterVolume());
    child->setLifeFrameVolume(getLifeFrameVolume());
    child->setFlag(kModeTextureOmit, isTextureOmitMode());

    // The pose of the named element's joint slot; none when that element was not built.
    const s16 element = readOr<s16>(record, ChildRecord::kElement, -1);
    const EffectJointSlot* slot = nullptr;
    // An element of -1 names none. A manager with the right index but a null slot does not end the
    // walk.
    if (element != -1)
        for (const cParticleManager* m = mpManagerTop; m != nullptr && slot == nullptr; m = m->mpNext)
            if (m->mElementIndex == static_cast<u16>(element))
                slot = m->mpJointSlot;

    // The low nibble is the axis code and the next one the rotation order: 0x16 means no axis and
    // order 1. readChildSettings takes the child mode from bits 8 to 11 of the same word.
    const u32 flags = readOr<u32>(record, ChildRecord::kFlags, 0);
    const u32 axis = flags & 0xFu;
    const u32 order = (flags >> 4) & 0xFu;
    Vector3 dir{};
    if (axis != kAxisNone) {
        // On the same axis the child reuses this effect's stored direction; on another, that
        // axis's unit vector is turned by this effect's rotation.
        if (axis == getAxisType()) {
            dir = mDir;
        } else {
            Vector4 a;
            axisUnitVector(a, axis);
            dir = normalised(turned(Vector3{a.x, a.y, a.z, 0.0f}, mQuat));
        }
    }
    if (mpParent == nullptr || (flags & ChildRecord::kFlagWorld) != 0) {
        if (axis == kAxisNone) {
            child->setAxisType(kAxisNone);
            child->placeAt(slot != nullptr ? slot->mPrimaryRotation : mQuat, mPos, order);
        } else {
            child->placeAtWithDir(dir, mPos, mOrder, axis);
        }
    } else {
        // Joint number and offset are taken from the same source, the slot or this effect, so that
        // they belong together.
        const s32 parentNo = slot != nullptr ? static_cast<s32>(slot->mPrimaryJointNo) : mParentNo;
        const Vector3 offset = slot != nullptr ? Vector3{slot->mPrimaryOffset.x, slot->mPrimaryOffset.y,
                                                         slot->mPrimaryOffset.z, 0.0f}
                                               : mOfs;
        if (axis == kAxisNone) {
            child->setAxisType(kAxisNone);
            child->placeAtParent(slot != nullptr ? slot->mPrimaryRotation : mQuat, mpParent, parentNo, offset,
                                 order);
        } else {
            child->placeAtParentWithDir(dir, mpParent, parentNo, offset, order, axis);
        }
    }

    const u32 group = readOr<u32>(record, ChildRecord::kGroupMask, 0);
    const u32 material = readOr<u32>(record, ChildRecord::kMaterialMask, 0);
    // A zero mask in the record stands for "inherit": this effect's own group or material mask is
    // passed instead.
    child->setup(childList, group != 0 ? group : mGroupFlag, material != 0 ? material : mMaterialFlag);
    // ORed in, so bits the child has after setup survive, while the draw views on the next line
    // are replaced outright.
    child->setDrawMode(child->getDrawMode() | getDrawMode());
    child->setDrawView(getDrawView());
    child->mKillNo = mKillNo;
    // Only this effect's level is tested: the child's stays 0.
    return child;
}

// Moves this effect along with one particle of the linked generator. It relies on stepTimer having
// set this frame's step count and fraction, and returns without touching the pose when the link,
// generator or record is absent.
void uEffect::followUnitGenerator() {
    uEffect* linked = mpLinkedEffect;
    if (linked == nullptr || !linked->hasFlag(kModeUnitGenerator) || linked->mpManagerTop == nullptr)
        return;
    cEffectUnitGenerator* generator = linked->mpManagerTop->asUnitGenerator();
    ParticleRecord* record = followRecord();
    if (generator == nullptr || record == nullptr)
        return;
    void* vertexBlock = followVertexBlock();

    mStepIndex = 0;
    // Runs once per start: the flag is swapped for kModeFollowRunning, so later frames only step
    // the record.
    if (hasFlag(kModeFollowStart)) {
        record->mTag = static_cast<u16>(mSpawnTag);
        record->mHalfBits = static_cast<u8>(
            (record->mHalfBits & ~(ParticleRecord::kHalfCurrent | ParticleRecord::kHalfClearedAtAllocation)) |
            ParticleRecord::kHalfPrevious | ParticleRecord::kHalfLive);
        record->mAge = 0;
        record->mpUnit = nullptr;
        generator->setupFollowRecord(*record, vertexBlock, mSpawnValue, *this);
        mEffectFlags = (mEffectFlags & ~kModeFollowStart) | kModeFollowRunning;
    }
    // The index is a member and was 0 during the set-up above. In a frame with no steps the record
    // stays put, but the pose below is still refreshed with the new fraction.
    for (mStepIndex = 0; mStepIndex < mStepCount; ++mStepIndex)
        generator->stepFollowRecord(*record, vertexBlock);

    // An ended record or a stopping generator outranks hold-off. The running flag makes finish
    // happen once, although this condition can hold for many frames.
    if ((record->mFrameFlags & kFollowEnded) != 0 || (generator->mState & kGeneratorStopping) != 0) {
        if (hasFlag(kModeFollowRunning)) {
            finish();
            mEffectFlags &= ~kModeFollowRunning;
        }
    } else if ((generator->mState & kGeneratorHoldOff) != 0) {
        keepHoldOff();
    }

    Vector4 position;
    // Uses the fraction left by stepTimer, so the effect also moves in frames that run no whole
    // step.
    record->lerpVectorA(position, mTimeInterpolationRate);
    mPos = {position.x, position.y, position.z, 0.0f};

    if (getAxisType() != kAxisNone) {
        if ((record->mFrameFlags & kFollowHasDirection) != 0 && vertexBlock != nullptr) {
            f32 xyz[3];
            // Copied as bytes because the block is untyped memory.
            std::memcpy(xyz, vertexBlock, sizeof xyz);
            Vector3 d{xyz[0], xyz[1], xyz[2], 0.0f};
            d = normalised(d);
            // Without the world flag the direction is in the linked effect's space; if that effect
            // has no joint slots it is used unturned.
            if ((record->mFrameFlags & kFollowDirectionInWorld) == 0 && linked->mpJointSlots != nullptr)
                d = rowTimes(d, linked->mpJointSlots[0].mPrimaryMatrix, false);
            setDir(d);
        }
    }
    // Comes last because it builds the matrices from mQuat and mPos, which must be final by then.
    poseAtPosition();
}
