/*
 * Runs the life cycle of an effect unit: set-up, restart, finish, life countdown and teardown.
 * Every set-up path stores the masks and link state, and any placement, before it calls
 * setEffectList, because that call may build the managers at once and building reads them. Restart
 * reuses the managers and joint slots in place, while a new list destroys and rebuilds them.
 * Finish and keepHoldOff both walk the manager chain, the first stopping managers, the second
 * letting them run out.
 */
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

// Inside a destructor the virtual call resolves to uEffect's own destroyGenerators; a derived
// unit's override no longer runs and must do its own cleanup earlier.
uEffect::~uEffect() {
    destroyGenerators();
}

void uEffect::resetPlayState() {
    uBaseEffect::resetPlayState();
    mEffectFlags |= kModeFollowStart;
    mLifeCount = mLifeFrame;
}

void uEffect::setEffectList(rEffectList* list) {
    // The old managers go while the list they were built from is still bound.
    destroyGenerators();
    mEffectFlags &= ~kModeJointFix;
    uBaseEffect::setEffectList(list);
    readChildSettings();
    // In scheduler mode the unit stays without managers after this call, so callers can't assume
    // generatorsBuilt().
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
    // The moving counts drop as slots and managers run out, so both go back to the full number
    // here; otherwise revived entries would stay uncounted.
    mJointMoveNum = mJointNum;
    for (cParticleManager* m = mpManagerTop; m != nullptr; m = m->mpNext)
        m->restart();
    mGeneratorMoveNum = mGeneratorNum;
    readChildSettings();
    resetPlayState();
}

void uEffect::finish() {
    if (mChildMode == kChildAtFinish)
        spawnChildEffect(1);
    for (cParticleManager* m = mpManagerTop; m != nullptr; m = m->mpNext)
        m->stop(true);
}

void uEffect::keepHoldOff() {
    if (mChildMode == kChildAtKeepHoldOff)
        spawnChildEffect(1);
    for (cParticleManager* m = mpManagerTop; m != nullptr; m = m->mpNext) {
        // Both changes go together: the hold is lifted and the loops are told to end, so the
        // manager runs out by itself instead of being stopped as in finish().
        m->mKindBits &= ~ParticleKindBits::kHoldUntilStopped;
        m->mState |= kStateLeaveLoops;
    }
}

void uEffect::clear() {
    destroyGenerators();
    uBaseEffect::clear();
    mSpawnTag = -1;
    // All ones lets every group and material bit through, the same as a newly constructed unit.
    mMaterialFlag = mGroupFlag = 0xFFFFFFFFu;
    mChainLevel = 0;
}

void uEffect::setup(rEffectList* list, u32 groupMask, u32 materialMask) {
    beginSetup(groupMask, materialMask);
    setEffectList(list);
}

void uEffect::beginSetup(u32 groupMask, u32 materialMask) {
    mGroupFlag = groupMask;
    mMaterialFlag = materialMask;
    mChainLevel = 0;
    mpLinkedEffect = nullptr;
    mSpawnTag = -1;
}

void uEffect::setupAtParent(rEffectList* list, u32 groupMask, u32 materialMask, const Vector4& rotation,
                            uCoord* parent, s32 parentNo, const Vector3& offset, u32 order) {
    beginSetup(groupMask, materialMask);
    placeAtParent(rotation, parent, parentNo, offset, order);
    setEffectList(list);
    // Comes after the list is bound, so kAxisNone is the final value whatever placement or list
    // left there.
    setAxisNibble(kAxisNone);
}

void uEffect::setupAt(rEffectList* list, u32 groupMask, u32 materialMask, const Vector4& rotation,
                      const Vector3& position, u32 order) {
    beginSetup(groupMask, materialMask);
    placeAt(rotation, position, order);
    setEffectList(list);
    setAxisNibble(kAxisNone);
}

void uEffect::setupByMatrix(rEffectList* list, u32 groupMask, u32 materialMask, const Matrix44& matrix,
                            const Vector3& offset, u32 order) {
    beginSetup(groupMask, materialMask);
    placeByMatrix(matrix, offset, order);
    setEffectList(list);
    setAxisNibble(kAxisNone);
}

// Unlike the rotation forms, the axis isn't reset at the end: `axisCode` goes in with the
// placement and has to survive.
void uEffect::setupAtParentWithDir(rEffectList* list, u32 groupMask, u32 materialMask,
                                   const Vector3& direction, uCoord* parent, s32 parentNo,
                                   const Vector3& offset, u32 order, u32 axisCode) {
    beginSetup(groupMask, materialMask);
    placeAtParentWithDir(direction, parent, parentNo, offset, order, axisCode);
    setEffectList(list);
}

void uEffect::setupAtWithDir(rEffectList* list, u32 groupMask, u32 materialMask, const Vector3& direction,
                             const Vector3& position, u32 order, u32 axisCode) {
    beginSetup(groupMask, materialMask);
    placeAtWithDir(direction, position, order, axisCode);
    setEffectList(list);
}

void uEffect::setupLinked(rEffectList* list, u32 groupMask, u32 materialMask, uEffect* linked, s32 spawnTag,
                          f32 spawnValue) {
    // Doesn't go through beginSetup, which would clear the link and the spawn tag. Both are set
    // before the list so that they are in place if the managers are built at once.
    mGroupFlag = groupMask;
    mMaterialFlag = materialMask;
    mChainLevel = 0;
    mpLinkedEffect = linked;
    mSpawnTag = spawnTag;
    mSpawnValue = spawnValue;
    setEffectList(list);
}

bool uEffect::isInKillRange() const {
    const sEffect* effect = sEffect::spInstance;
    // Both ends count: with a range of 10 to 20, units numbered 10 and 20 are inside. Number 0 is
    // excluded even when the range covers it.
    return mKillNo != 0 && effect != nullptr && effect->getKillNoMin() <= mKillNo &&
           mKillNo <= effect->getKillNoMax();
}

bool uEffect::advanceLife() {
    if (mLifeFrame == 0)
        return false;
    // Strictly greater, so the subtraction can't wrap below 0 and a count equal to the step ends
    // the life. With 5 left and 2 steps a frame: 3, then 1, then the end.
    if (mLifeCount > mStepCount) {
        mLifeCount = static_cast<u16>(mLifeCount - mStepCount);
        return false;
    }
    // Once at 0 the end runs again every frame: a finish keeps being asked for.
    mLifeCount = 0;
    // The order matters: endEffect runs only if onLifeEnd returns true, so a derived unit can
    // refuse and is asked again next frame.
    return onLifeEnd() && endEffect();
}

void uEffect::setLifeFrame(u32 frames) {
    // Narrowed before the comparison, so the test sees what would be stored: 65536 becomes 0,
    // which means unlimited life.
    const u16 value = static_cast<u16>(frames);
    if (value != mLifeFrame)
        mLifeFrame = mLifeCount = value;
}

DvAllocator* uEffect::classAllocator() {
    return getClassAllocator(&sDTI);
}
