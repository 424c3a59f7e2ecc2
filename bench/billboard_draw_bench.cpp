// One view's draw of 10,000 billboards: the effect fixtures' billboard element with a pool of
// 10,000 filled in one frame, drawn for a camera in front of it into a recording primitive list
// (each particle one quad of four 32-byte vertices and one command). The goal is under 1.0 ms with
// nothing allocated while timed; the "allocations" counter counts every allocation through the
// memory categories, "commands" the quads a draw records.
#include "bench/bench_resources.h"
#include "bench/counting_allocator.h"
#include "bench/register_once.h"
#include "engine/app/resource/resource_manager.h"
#include "engine/app/shell/app_classes.h"
#include "engine/app/unit/unit_manager.h"
#include "engine/core/classes/core_classes.h"
#include "engine/core/memory/allocator.h"
#include "engine/effect/draw/tests/particle_batch_fakes.h"
#include "engine/effect/effect_classes.h"
#include "engine/effect/particle/particle_manager.h"
#include "engine/effect/resource/effect_anim.h"
#include "engine/effect/resource/effect_list.h"
#include "engine/effect/unit/effect_unit.h"
#include "engine/model/model_classes.h"
#include "engine/render/effect/effect_system.h"
#include "engine/render/execution/render_system.h"
#include "tests/fixtures/effect/billboard_effect.h"
#include "tests/fixtures/effect/memory_resources.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>

namespace {

namespace Fx = effect_fixtures::BillboardFx;

constexpr u16 kParticles = 10000;

void registerClassesOnce() {
    runRegistrationsOnce(registerCoreClasses, registerAppClasses, registerRenderClasses, registerModelClasses,
                         registerEffectClasses);
}

void billboardDraw(benchmark::State& state) {
    registerClassesOnce();
    bench_support::BenchResources resources;
    sEffect effect;
    effect.mEffectFpsEnable = true;
    effect.mEffectFps = 60.0f;
    auto units = std::make_unique<sUnit>(2, 64);
    effect_fixtures::HeldResource texture =
        effect_fixtures::memoryTexture(Fx::kTextureName, Fx::kCellSide, Fx::kCellSide);
    effect_fixtures::HeldResource cells = effect_fixtures::resourceFromBytes(
        &rEffectAnim::sDTI, Fx::kAnimName, effect_fixtures::billboardCells().bytes);
    effect_fixtures::BillboardOptions options;
    options.capacity = kParticles;
    options.countPerFrame = kParticles;
    effect_fixtures::HeldResource list = effect_fixtures::resourceFromBytes(
        &rEffectList::sDTI, Fx::kListName, effect_fixtures::billboardList(options).bytes);
    if (!texture || !cells || !list) {
        state.SkipWithError("the billboard resources were refused");
        return;
    }
    auto* unit = new uEffect();
    units->add(0, unit);
    unit->setParticleVolume(2);
    unit->setup(list.as<rEffectList>(), 0xFFFFFFFFu, 0xFFFFFFFFu);
    if (!unit->generatorsBuilt() || unit->mpManagerTop == nullptr) {
        state.SkipWithError("the effect built no billboards");
        return;
    }
    // One frame fills the pool; every particle is then in front of the camera.
    units->move();
    units->prepareDraw();
    units->lateMove();
    if (unit->mpManagerTop->getActiveCount() != kParticles) {
        state.SkipWithError("the pool did not fill in one frame");
        return;
    }

    batch_test::RecordingBatch recorder(kParticles * 128u + 0x40000u, kParticles + 64u);
    // The camera 8 in front of the emitter, looking at it down -z.
    batch_test::FixedView view(batch_test::viewFromHeight(1.0f, 8.0f),
                               batch_test::perspective(0.1f, 1000.0f));
    auto draw = [&] {
        recorder.clear();
        unit->draw(view.draw());
    };
    draw(); // the first draw may still allocate

    bench_support::runCountingAllocations(state, [&] { draw(); });
    state.counters["commands"] = static_cast<double>(recorder.commandCount());
    units.reset();
}

} // namespace

BENCHMARK(billboardDraw)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
