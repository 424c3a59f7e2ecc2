#pragma once

// Local to the kinds: the frame step of a kind whose particles each take one step of their own.

#include "engine/effect/generator/particle_generator.h"

// The base's passes, then `step(particle)` on every live particle, head first (false frees it and
// the walk goes on at the one that followed); every visited particle counts in mLiveCount. False
// when the base finds no particle left, before any step.
template <class Particle, class Step> bool stepKindParticles(cParticleGenerator& gen, Step&& step) {
    if (!gen.cParticleGenerator::updateParticles())
        return false;
    u32 visited = 0;
    for (ParticleRecord* r = gen.mpActiveHead; r != nullptr;) {
        ++visited;
        if (r->mpNext != nullptr)
            __builtin_prefetch(r->mpNext);
        r = step(static_cast<Particle&>(*r)) ? r->mpNext : gen.freeParticle(r);
    }
    gen.mLiveCount = static_cast<u16>(visited);
    return true;
}
