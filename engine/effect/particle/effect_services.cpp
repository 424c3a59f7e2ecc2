#include "engine/effect/particle/effect_services.h"

#include "engine/core/math/random.h"
#include "engine/effect/unit/effect_unit.h"
#include "engine/render/effect/effect_system.h"

u32 effectRandom(bool threadSafe) {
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
