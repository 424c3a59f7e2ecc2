#include "engine/effect/unit/effect_unit.h"

#include "engine/core/memory/allocator.h"
#include "engine/render/effect/effect_system.h"

uEffect::uEffect() = default;

uEffect::~uEffect() = default;

void uEffect::move() {
    if (isInKillRange())
        endEffect();
}

void uEffect::resetPlayState() {
    uBaseEffect::resetPlayState();
    mEffectFlags |= kModeFollowStart;
    mLifeCount = mLifeFrame;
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
