/*
 * Forwards buffer creation and release to one replaceable set of hooks, shared by the whole
 * program.
 */
#include "engine/effect/particle/gpu_particle_buffer.h"

namespace {

const GpuParticleHooks* gGpuParticleHooks = nullptr;

} // namespace

GpuParticleBuffer* sGpuParticle::createBuffer(u32 capacity) {
    const GpuParticleHooks* hooks = gGpuParticleHooks;
    return hooks != nullptr && hooks->createBuffer != nullptr ? hooks->createBuffer(capacity) : nullptr;
}

void sGpuParticle::releaseBuffer(GpuParticleBuffer* buffer) {
    if (buffer == nullptr)
        return;
    const GpuParticleHooks* hooks = gGpuParticleHooks;
    // The hooks installed now decide, not those that created the buffer; without a release hook
    // the virtual destructor frees it.
    if (hooks != nullptr && hooks->releaseBuffer != nullptr)
        hooks->releaseBuffer(buffer);
    else
        delete buffer;
}

const GpuParticleHooks* sGpuParticle::setHooks(const GpuParticleHooks* hooks) {
    // Read before the overwrite, so the caller can reinstall them later.
    const GpuParticleHooks* previous = gGpuParticleHooks;
    gGpuParticleHooks = hooks;
    return previous;
}
