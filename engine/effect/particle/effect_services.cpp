/*
 * Gathers random numbers, frame counts and owner timers for the particle code, with a fallback
 * wherever the effect system or the owner may be absent. ownerTrackClocks combines the timer
 * functions into the one set of clocks a track is read with.
 */
#include "engine/effect/particle/effect_services.h"

#include "engine/core/math/random.h"
#include "engine/effect/unit/effect_unit.h"
#include "engine/render/effect/effect_system.h"

u32 effectRandom(bool threadSafe) {
    // Without an effect system threadSafe has no influence: the draw comes from gRandom either
    // way.
    if (sEffect* effect = sEffect::spInstance)
        return effect->random(threadSafe);
    return gRandom.next();
}

u32 effectFrameCounter() {
    const sEffect* effect = sEffect::spInstance;
    return effect != nullptr ? effect->mFrameCounter : 0;
}

u32 ownerTimer(const uEffect* owner) {
    return owner != nullptr ? owner->mTimer : 0;
}

u32 linkedTimer(const uEffect* owner) {
    if (owner == nullptr)
        return 0;
    return owner->mpLinkedEffect != nullptr ? owner->mpLinkedEffect->mTimer : owner->mTimer;
}

TrackClocks ownerTrackClocks(const uEffect* owner, u32 managerFrames, u32 particleAge) {
    TrackClocks clocks;
    clocks.particleAge = particleAge;
    clocks.managerFrames = managerFrames;
    clocks.ownerTimer = ownerTimer(owner);
    clocks.linkedTimer = linkedTimer(owner);
    clocks.globalFrames = effectFrameCounter();
    // With no owner these three fields keep the values TrackClocks starts with.
    if (owner != nullptr) {
        clocks.wholeSteps = owner->mStepCount;
        clocks.interpolation = owner->mTimeInterpolationRate;
        clocks.timerControl = owner->isTimerControlMode();
    }
    return clocks;
}
