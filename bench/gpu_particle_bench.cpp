// A frame of 10,000 MassBillboard particles: the GPU-particle effect fixture's MassBillboard element
// with a pool of 10,000 filled in one frame and living past the run, stepped by the unit manager
// and drawn for a camera in front of it into one draw context, between the GPU particle system's
// beginFrame and endFrame: one 32-byte record a particle pushed into the element's quad buffer,
// then one draw command. The goal is under 0.8 ms (5 % of the 16.7 ms frame) with nothing
// allocated while timed; "particles" counts what the system drew in the last frame.
#include "bench/bench_resources.h"
#include "bench/counting_allocator.h"
#include "bench/register_once.h"
#include "engine/app/resource/resource_manager.h"
#include "engine/app/shell/app_classes.h"
#include "engine/app/unit/unit_manager.h"
#include "engine/core/classes/core_classes.h"
#include "engine/effect/draw/tests/particle_batch_fakes.h"
#include "engine/effect/effect_classes.h"
#include "engine/effect/gpu/gpu_particle_system.h"
#include "engine/effect/gpu/tests/gpu_particle_view.h"
#include "engine/effect/particle/particle_manager.h"
#include "engine/effect/resource/effect_anim.h"
#include "engine/effect/resource/effect_list.h"
#include "engine/effect/unit/effect_unit.h"
#include "engine/model/model_classes.h"
#include "engine/render/effect/effect_system.h"
#include "engine/render/execution/render_system.h"
#include "engine/render/tests/software_device_scope.h"
#include "tests/fixtures/effect/gpu_particle_effect.h"
#include "tests/fixtures/effect/memory_resources.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>

namespace {

namespace Fx = effect_fixtures::GpuParticleFx;

constexpr u16 kParticles = 10000;
// One frame's quads: 128 vertex bytes and 12 index bytes a particle, with room to spare.
constexpr u32 kArenaVertexBytes = kParticles * 128u + 0x10000u;
constexpr u32 kArenaIndexBytes = kParticles * 12u + 0x10000u;

void registerClassesOnce() {
    runRegistrationsOnce(registerCoreClasses, registerAppClasses, registerRenderClasses, registerModelClasses,
                         registerEffectClasses);
}

void massBillboardFrame(benchmark::State& state) {
    registerClassesOnce();
    // The arena's buffers lock device memory.
    SoftwareDeviceScope device;
    if (!device.ready()) {
        state.SkipWithError("no software device");
        return;
    }
    bench_support::BenchResources resources;
    sEffect effect;
    effect.mEffectFpsEnable = true;
    effect.mEffectFps = 60.0f;
    sGpuParticle* gpu =
        sGpuParticle::setUp(kArenaVertexBytes, kArenaIndexBytes, kArenaVertexBytes, kArenaIndexBytes);
    if (gpu == nullptr) {
        state.SkipWithError("the GPU particle system could not be set up");
        return;
    }
    auto units = std::make_unique<sUnit>(2, 64);
    effect_fixtures::HeldResource texture =
        effect_fixtures::memoryTexture(Fx::kTextureName, Fx::kCellSide, Fx::kCellSide);
    effect_fixtures::HeldResource cells = effect_fixtures::resourceFromBytes(
        &rEffectAnim::sDTI, Fx::kAnimName, effect_fixtures::gpuParticleCells().bytes);
    effect_fixtures::GpuParticleOptions options;
    options.capacity = kParticles;
    options.countPerFrame = kParticles;
    options.elements = effect_fixtures::GpuParticleOptions::kMassBillboard;
    options.holdFrames = 60000; // longer than any run
    effect_fixtures::HeldResource list = effect_fixtures::resourceFromBytes(
        &rEffectList::sDTI, Fx::kListName, effect_fixtures::gpuParticleList(options).bytes);
    if (!texture || !cells || !list) {
        state.SkipWithError("the effect resources were refused");
        sGpuParticle::tearDown();
        return;
    }
    auto* unit = new uEffect();
    units->add(0, unit);
    unit->setParticleVolume(2);
    unit->setup(list.as<rEffectList>(), 0xFFFFFFFFu, 0xFFFFFFFFu);
    if (!unit->generatorsBuilt() || unit->mpManagerTop == nullptr) {
        state.SkipWithError("the effect built no MassBillboard element");
        sGpuParticle::tearDown();
        return;
    }
    batch_test::FixedView view(batch_test::viewFromHeight(1.0f, 8.0f),
                               batch_test::perspective(0.1f, 1000.0f));
    gpu_particle_test::giveLayouts(view);
    auto frame = [&] {
        gpu->beginFrame();
        units->move();
        units->prepareDraw();
        units->lateMove();
        unit->draw(view.draw());
        gpu->endFrame();
    };
    frame(); // fills the pool
    if (unit->mpManagerTop->getActiveCount() != kParticles) {
        state.SkipWithError("the pool did not fill in one frame");
        sGpuParticle::tearDown();
        return;
    }
    frame(); // the first draw may still allocate

    bench_support::runCountingAllocations(state, [&] { frame(); });
    state.counters["particles"] = static_cast<double>(gpu->mContextDrawNum);
    state.counters["live"] = static_cast<double>(unit->mpManagerTop->getActiveCount());
    units.reset();
    sGpuParticle::tearDown();
}

} // namespace

BENCHMARK(massBillboardFrame)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
