/*
 * Emits child effects in place of particles. init takes the element info, blocks and move type
 * from the owner's effect list; each update then asks the single-shot or the periodic emitter for
 * a count, and spawnChild makes, places and starts that many children. The children own their
 * particle records and pass them back to setupFollowRecord and stepFollowRecord, so the generator
 * lends them its motion rules. stop and update work together through mState: update ends the
 * generator once it is both stopping and running, emits nothing, and has no linked child.
 */
#include "engine/effect/kinds/unit_generator.h"

#include "engine/effect/particle/effect_joint_slot.h"
#include "engine/effect/particle/effect_list_blocks.h"
#include "engine/effect/resource/effect_list.h"
#include "engine/effect/unit/effect_unit.h"

DV_DEFINE_CLASS(cEffectUnitGenerator)

namespace {

// Fields of mKindBits.
constexpr u32 kUnitKindMask = 0xFFu;
constexpr u32 kUnitVertexTypeShift = 16;
constexpr u32 kUnitRoutineShift = 20;
constexpr u32 kUnitSingleShot = 1;

// Bits of the unit-generator block's flags (common +8).
constexpr u32 kUnitFlagFinishAtOnce = 1u << 0;
constexpr u32 kUnitFlagWaitAndEmit = 1u << 1;

// Bits of mGenFlags: the two halves of the buffered transform.
constexpr u32 kUnitGenTransformHalves = (1u << 8) | (1u << 9);

// mSpawnFlags: children are seeded by the generation count, not by the created count.
constexpr u8 kUnitSeedByGeneration = 1u << 1;

constexpr u16 kUnitRecordEnded = 1u << 0;
constexpr u8 kUnitReEmitWait = 6;
constexpr u8 kUnitFinishing = 5;

} // namespace

bool cEffectUnitGenerator::init(uEffect* owner, u32 elementIndex, u32 chainPosition) {
    mpOwner = owner;
    mChainPosition = static_cast<u16>(chainPosition);
    mElementIndex = static_cast<u16>(elementIndex);
    mJointNo = 0;
    const rEffectList* list = owner != nullptr ? owner->mpEffectList : nullptr;
    if (list == nullptr)
        return false;
    // The record after the elements' own; a list loaded without one has none.
    mpElementInfo = list->getElementInfo(list->mListNum);
    if (mpElementInfo == nullptr || !mpElementInfo->isUsable())
        return false;
    mCommonBlock = effectListBlock(list, list->mUnitCommonOffset);
    mDrawBlock = effectListBlock(list, list->mUnitDrawOffset);
    mParticleBlock = EffectDataView();
    mThirdBlock = EffectDataView();

    const u32 moveType = list->unitMoveType();
    // The low 24 bits are rebuilt and the top eight kept. The move type goes into two neighbouring
    // four-bit fields, so move type 3 gives 0x00330000 there; a value above 15 would run from the
    // vertex-type field into the routine field.
    mKindBits = (mKindBits & ~(kUnitKindMask | 0x00FFFF00u)) | kInitialKind |
                (list->unitGeneratorType() << ParticleKindBits::kEmissionTypeShift) |
                (kSortModeNone << ParticleKindBits::kSortModeShift) | (moveType << kUnitVertexTypeShift) |
                (moveType << kUnitRoutineShift);
    mSeedWord = (mSeedWord & ~(0xFu << ParticleSeedWord::kVolumeShift)) |
                (owner->getParticleVolume() << ParticleSeedWord::kVolumeShift);

    // A child's follow record is its own: the generator keeps no pool, only the layout it steps.
    mCapacity = 0;
    // Rounded up to a multiple of 16: a 100-byte record would take 112 bytes. With no life record
    // the stride is the same size.
    mRecordSize = static_cast<u16>((sizeof(ParticleRecord) + 15u) & ~15u);
    mStride = mRecordSize;
    // Zero for a move type without a vertex block, which motionBlock later turns into a null
    // pointer.
    mVertexBlockSize = static_cast<u16>(vertexBlockSizeForType(moveType));
    mLifeRecordSize = 0;
    mBufferSize = 0;
    return true;
}

// A normal stop with flag 1 sets the wait state and adds no kStopping here. Each other combination
// sets kStopping, one of the two bits update needs before it can return false.
void cEffectUnitGenerator::stop(bool immediate) {
    cParticleManager::stop(immediate);
    const u32 flags = mCommonBlock.u32At(CommonBlock::kFlags);
    if ((flags & kUnitFlagFinishAtOnce) != 0 && immediate)
        mState |= ParticleState::kFinishAtOnce;
    if ((flags & kUnitFlagWaitAndEmit) != 0 && !immediate) {
        mEmitState = kUnitReEmitWait;
    } else {
        mState |= ParticleState::kStopping;
        mEmitState = kUnitFinishing;
    }
}

bool cEffectUnitGenerator::update() {
    // Flips both bits at once, so a pair of 01 becomes 10 and goes back on the next call. It comes
    // before updateTransform, which therefore sees the new pair.
    mGenFlags ^= kUnitGenTransformHalves;
    updateTransform();
    const u32 emission = (mKindBits >> ParticleKindBits::kEmissionTypeShift) & 0xFu;
    const u32 n = emission == kUnitSingleShot ? emitSingleShot() : emitPeriodic();

    if (n == 0) {
        // A linked child keeps the generator alive even after a stop, because the child still
        // needs it to step its record.
        if (mpOwner != nullptr && mpOwner->mLinkedChildCount != 0)
            return true;
        // Both bits are required: a generator that merely has nothing to emit this frame, without
        // having been stopped, returns true and lives on.
        const u32 ended = ParticleState::kStopping | ParticleState::kRunning;
        if ((mState & ended) == ended) {
            stopFeedback();
            return false;
        }
        return true;
    }
    if (mpOwner == nullptr || !mpOwner->canSpawnChild())
        return true;

    // spawnChild reads mEmittedCount, which moves only when a child was made: three successes from
    // 10 see 10, 11 and 12, and a failure leaves its number to the next. mEmitFrameCount moves
    // after the loop, so the whole batch sees one value.
    for (u32 i = 0; i < n; ++i)
        if (spawnChild(i, n) != nullptr)
            ++mEmittedCount;
    ++mEmitFrameCount;
    return true;
}

uEffect* cEffectUnitGenerator::spawnChild(u32 index, u32 count) {
    uEffect& owner = *mpOwner;
    uEffect* child = owner.createChildUnit();
    // On the line after the owner's, or its last; one it refuses is deleted there.
    if (child == nullptr || !owner.addSpawnedUnit(child))
        return nullptr;

    child->mSpawnRandomCounter = static_cast<u16>(mEmittedCount + seed());
    child->mDeltaTimeCoef = owner.mDeltaTimeCoef;
    child->mScale = {owner.mScale.x, owner.mScale.y, owner.mScale.z, 0.0f};
    child->mParticleScale = owner.mParticleScale;
    child->mParticle3DScale = {owner.mParticle3DScale.x, owner.mParticle3DScale.y, owner.mParticle3DScale.z,
                               0.0f};
    // The steps the owner has left this frame: a child born at an earlier step catches up.
    const s32 loop = static_cast<s32>(owner.mChildLoopFrame) + static_cast<s32>(owner.mStepCount) -
                     static_cast<s32>(owner.mStepIndex) - 1;
    // The setter takes 1 to 600 only: anything else leaves the child's own.
    child->setLoopFrame(loop > 0 ? static_cast<u32>(loop) : 0u);
    child->setLifeFrame(owner.mChildLifeFrame);
    child->setWaitFrame(owner.mChildWaitFrame);
    child->setParticleVolume(owner.getParticleVolume());
    child->setFilterVolume(owner.getFilterVolume());
    child->setLifeFrameVolume(owner.getLifeFrameVolume());
    child->setFlag(uBaseEffect::kModeTextureOmit, owner.isTextureOmitMode());

    const EffectJointSlot* slot = mpJointSlot;
    // Without a joint slot the child gets the identity rotation, and below a zero offset, joint -1
    // and order 0.
    const Vector4 rotation = slot != nullptr ? slot->mPrimaryRotation : Vector4{0.0f, 0.0f, 0.0f, 1.0f};
    const Vector3 offset = slot != nullptr ? Vector3{slot->mPrimaryOffset.x, slot->mPrimaryOffset.y,
                                                     slot->mPrimaryOffset.z, 0.0f}
                                           : Vector3{};
    const s32 jointNo = slot != nullptr ? static_cast<s32>(slot->mPrimaryJointNo) : -1;
    const u32 order = slot != nullptr ? slot->primaryOrder() : 0;
    const u32 relation = relationType();
    // A list whose children spawn on strips placed through the parent model follows that parent.
    const bool attached = owner.mpParent != nullptr && mpElementInfo != nullptr &&
                          (mpElementInfo->mpStrip != nullptr || mpElementInfo->mpDrawStrip != nullptr);
    if (attached) {
        // With no axis the slot's rotation turns the child; otherwise the owner's direction and
        // the relation do. The branch for unattached children makes the same choice from the
        // owner's position.
        if (relation == uBaseEffect::kAxisNone) {
            child->setAxisType(uBaseEffect::kAxisNone);
            child->placeAtParent(rotation, owner.mpParent, jointNo, offset, order);
        } else {
            child->placeAtParentWithDir(owner.mDir, owner.mpParent, jointNo, offset, order, relation);
        }
    } else if (relation == uBaseEffect::kAxisNone) {
        child->setAxisType(uBaseEffect::kAxisNone);
        child->placeAt(rotation, owner.mPos, order);
    } else {
        child->placeAtWithDir(owner.mDir, owner.mPos, order, relation);
    }

    const u32 serial = (mSpawnFlags & kUnitSeedByGeneration) != 0 ? mEmitFrameCount : mEmittedCount;
    // count is at least 1 here, since update returns early on 0. Four children get 0, 0.25, 0.5
    // and 0.75, so the fraction stays below 1.
    const f32 fraction = static_cast<f32>(index) / static_cast<f32>(count);
    // The seed sum is cut to 16 bits, so 0xFFFF plus a serial of 2 gives 1 and the value passed is
    // never negative.
    child->setupLinked(owner.mpEffectList, owner.mGroupFlag, owner.mMaterialFlag, &owner,
                       static_cast<s32>((seed() + serial) & 0xFFFFu), fraction);
    child->setDrawMode(child->getDrawMode() | mViewMask);
    child->setDrawView(owner.getDrawView());
    child->mKillNo = owner.mKillNo;
    child->inheritChainLevel(owner);
    return child;
}

// The random source is the child's own counter, which spawnChild set from the emitted count, so
// setting up one child does not use up numbers of another.
void cEffectUnitGenerator::setupFollowRecord(ParticleRecord& record, void* vertexBlock, f32 spawnValue,
                                             uEffect& child) {
    ParticleSpawnParams params{};
    params.mWeight = 1.0f;
    params.mBurstFraction = spawnValue;
    params.mpRandomSource = &child.mSpawnRandomCounter;
    // A move type without a vertex block leaves the child no room after its record: the
    // placement's direction goes to a scratch vector and nothing is started there.
    u8* block = motionBlock(vertexBlock);
    alignas(16) u8 noBlock[sizeof(Vector4)] = {};
    if (!placeParticle(record, block != nullptr ? block : noBlock, params))
        record.mFrameFlags |= kUnitRecordEnded;
    if (block != nullptr)
        initVertexBlock(record, block, params);
}

// Only ever sets the ended bit and never clears it, so a record stays marked through later steps.
// For a move type without a vertex block stepParticle receives null.
void cEffectUnitGenerator::stepFollowRecord(ParticleRecord& record, void* vertexBlock) {
    if (!stepParticle(record, motionBlock(vertexBlock)))
        record.mFrameFlags |= kUnitRecordEnded;
}

u8* cEffectUnitGenerator::motionBlock(void* vertexBlock) const {
    return mVertexBlockSize != 0 ? static_cast<u8*>(vertexBlock) : nullptr;
}
