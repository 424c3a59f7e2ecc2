#include "engine/effect/unit/effect_unit.h"

#include "engine/core/memory/allocator.h"
#include "engine/effect/particle/effect_joint_slot.h"
#include "engine/effect/particle/particle_manager.h"
#include "engine/render/effect/effect_system.h"

namespace {

// The managers leave their loops and run out (their state word's).
constexpr u32 kStateLeaveLoops = 1u << 30;

u32 issueSerial() {
    sEffect* effect = sEffect::spInstance;
    return effect != nullptr ? effect->nextSerial() : 0;
}

} // namespace

uEffect::uEffect() : mEffectSerial(issueSerial()) {
    mEffectFlags |= kModeFollowStart | kModeFirstFrame;
}

uEffect::~uEffect() {
    destroyGenerators();
}

void uEffect::move() {
    if (!generatorsBuilt()) {
        if (!validateRefs()) {
            endEffect();
            return;
        }
        if (mpEffectList == nullptr)
            return;
        if (!buildGenerators()) {
            endEffect();
            return;
        }
    }
    if (isInKillRange())
        endEffect();
}

void uEffect::resetPlayState() {
    uBaseEffect::resetPlayState();
    mEffectFlags |= kModeFollowStart;
    mLifeCount = mLifeFrame;
}

void uEffect::setEffectList(rEffectList* list) {
    destroyGenerators();
    mEffectFlags &= ~kModeJointFix;
    uBaseEffect::setEffectList(list);
    readChildSettings();
    if (!hasFlag(kModeScheduler))
        buildGenerators();
}

void uEffect::restart() {
    for (u32 i = 0; i < mJointNum; ++i) {
        EffectJointSlot& slot = mpJointSlots[i];
        slot.mFlagsB &= ~EffectJointSlot::kTimerStateMask;
        slot.mFlagsA |= EffectJointSlot::kActive;
        slot.mCounter = slot.mSeed;
    }
    mJointMoveNum = mJointNum;
    for (cParticleManager* m = mpManagerTop; m != nullptr; m = m->mpNext)
        m->restart();
    mGeneratorMoveNum = mGeneratorNum;
    readChildSettings();
    resetPlayState();
}

void uEffect::finish() {
    // The child effect spawned at the finish comes with the child effects.
    for (cParticleManager* m = mpManagerTop; m != nullptr; m = m->mpNext)
        m->stop(true);
}

void uEffect::keepHoldOff() {
    for (cParticleManager* m = mpManagerTop; m != nullptr; m = m->mpNext) {
        m->mKindBits &= ~ParticleKindBits::kHoldUntilStopped;
        m->mState |= kStateLeaveLoops;
    }
}

void uEffect::clear() {
    destroyGenerators();
    uBaseEffect::clear();
    mSpawnTag = -1;
    mMaterialFlag = mGroupFlag = 0xFFFFFFFFu;
    mChainLevel = 0;
}

void uEffect::setup(rEffectList* list, u32 groupMask, u32 materialMask) {
    mGroupFlag = groupMask;
    mMaterialFlag = materialMask;
    mChainLevel = 0;
    mpLinkedEffect = nullptr;
    mSpawnTag = -1;
    setEffectList(list);
}

void uEffect::setupLinked(rEffectList* list, u32 groupMask, u32 materialMask, uEffect* linked, s32 spawnTag,
                          f32 spawnValue) {
    mGroupFlag = groupMask;
    mMaterialFlag = materialMask;
    mChainLevel = 0;
    mpLinkedEffect = linked;
    mSpawnTag = spawnTag;
    mSpawnValue = spawnValue;
    setEffectList(list);
}

void uEffect::startSound(cParticleManager* manager) {
    (void)manager;
}

void uEffect::stopSound(cParticleManager* manager) {
    (void)manager;
}

bool uEffect::isInKillRange() const {
    const sEffect* effect = sEffect::spInstance;
    return mKillNo != 0 && effect != nullptr && effect->getKillNoMin() <= mKillNo &&
           mKillNo <= effect->getKillNoMax();
}

bool uEffect::advanceLife() {
    if (mLifeFrame == 0)
        return false;
    if (mLifeCount > mStepCount) {
        mLifeCount = static_cast<u16>(mLifeCount - mStepCount);
        return false;
    }
    // Once at 0 the end runs again every frame: a finish keeps being asked for.
    mLifeCount = 0;
    return onLifeEnd() && endEffect();
}

void uEffect::setLifeFrame(u32 frames) {
    const u16 value = static_cast<u16>(frames);
    if (value != mLifeFrame)
        mLifeFrame = mLifeCount = value;
}

DvAllocator* uEffect::classAllocator() {
    // The table's record of the class, found by name: the unit itself registers none yet.
    const DvDTI* record = DvDTI::findByName("uEffect", &DvObject::sDTI);
    return getClassAllocator(record != nullptr ? record : &uCoord::sDTI);
}
