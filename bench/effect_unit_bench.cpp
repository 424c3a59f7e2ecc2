// One frame of 500 particle effects, each of two elements of the test kind on two joints of its
// list, placed in the world: the unit manager's move, prepare-draw and late-move passes (the
// effects' clocks, joint slots and managers, one step a frame) and each effect's draw into a
// context. The goal is under 0.5 ms a frame with nothing allocated after the first frame; the
// "allocations" counter counts every allocation through the memory categories while timed.
#include "bench/counting_allocator.h"
#include "engine/app/shell/app_classes.h"
#include "engine/app/unit/unit_manager.h"
#include "engine/core/classes/core_classes.h"
#include "engine/core/memory/allocator.h"
#include "engine/core/stream/dv_memory_stream.h"
#include "engine/effect/effect_classes.h"
#include "engine/effect/particle/effect_joint_slot.h"
#include "engine/effect/resource/effect_list.h"
#include "engine/effect/unit/effect_unit.h"
#include "engine/model/model_classes.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/effect/effect_system.h"
#include "engine/render/execution/render_system.h"
#include "tests/fixtures/effect/effect_file_builders.h"
#include "tests/fixtures/effect/kind_class_scope.h"
#include "tests/fixtures/effect/recording_generator.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

constexpr u32 kEffects = 500;
constexpr u32 kLines = 4;
// The test kind's elements create the recording manager, registered under a name of its own.
constexpr const char* kTestKindClass = "cBenchRecordedKind";
constexpr u32 kTestKind = 16;

void registerClassesOnce() {
    static const bool registered = [] {
        registerCoreClasses();
        registerAppClasses();
        registerRenderClasses();
        registerModelClasses();
        registerEffectClasses();
        effect_fixtures::registerRecordingKind(kTestKindClass);
        static effect_fixtures::KindClassScope kinds{{kTestKind, kTestKindClass}};
        return true;
    }();
    (void)registered;
}

// Two elements of the test kind on list joints 0 and 1, each joint offset from the effect.
std::unique_ptr<rEffectList> twoElementList() {
    effect_fixtures::EflBuilder builder(2, 2);
    builder.baseFps(60.0f);
    for (u32 j = 0; j < 2; ++j) {
        const u32 block = builder.addBlock(128);
        for (u32 a = 0; a < 3; ++a)
            builder.f32At(block, JointBlock::kRandomScale + 8 * a, 1.0f);
        builder.f32At(block, JointBlock::kPrimaryOffset, static_cast<f32>(j));
        builder.u32At(block, JointBlock::kPrimaryJointNo, 0xFFFFFFFFu);
        builder.f32At(block, JointBlock::kPrimaryRotation + 12, 1.0f);
        builder.u32At(block, JointBlock::kSecondaryJointNo, 0xFFFFFFFFu);
        builder.f32At(block, JointBlock::kSecondaryRotation + 12, 1.0f);
        builder.joint(j, block);
        const u32 common = builder.addCommonBlock();
        builder.u32At(common, 0, 1).u32At(common, 4, 1).u8At(common, 15, 1);
        builder.element(j, {{common, j}, {0, kTestKind}, {}, {}});
    }
    std::vector<u8> bytes = builder.build().bytes;
    auto list = std::make_unique<rEffectList>();
    DvMemoryStream stream(bytes.data(), static_cast<u32>(bytes.size()), DvMemoryStream::kModeReadable);
    return list->load(&stream) ? std::move(list) : nullptr;
}

void effectFrame(benchmark::State& state) {
    registerClassesOnce();
    sEffect effect;
    effect.mEffectFpsEnable = true;
    effect.mEffectFps = 60.0f;
    auto units = std::make_unique<sUnit>(kLines, 64);
    std::unique_ptr<rEffectList> list = twoElementList();
    if (list == nullptr) {
        state.SkipWithError("the effect list did not load");
        return;
    }
    std::vector<uEffect*> effects;
    for (u32 i = 0; i < kEffects; ++i) {
        auto* e = new uEffect();
        units->add(i % kLines, e);
        e->setupAt(list.get(), 0xFFFFFFFFu, 0xFFFFFFFFu, {0.0f, 0.0f, 0.0f, 1.0f},
                   {static_cast<f32>(i % 25), 0.0f, static_cast<f32>(i / 25), 0.0f}, 0);
        effects.push_back(e);
    }
    for (uEffect* e : effects)
        if (!e->generatorsBuilt()) {
            state.SkipWithError("an effect built no elements"); // it would measure nothing
            return;
        }
    cDraw context;
    auto frame = [&] {
        units->move();
        units->prepareDraw();
        units->lateMove();
        for (uEffect* e : effects)
            e->draw(&context);
    };
    frame(); // the first frame may still allocate

    bench_support::runCountingAllocations(state, [&] { frame(); });
    units.reset();
}

} // namespace

BENCHMARK(effectFrame)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
