// One view's draw of 500 trail ribbons through an effect unit as the game runs one: a ribbon element
// (kind 1, no effect animation, so the CPU trail draw) whose particles rise in a cone and keep the
// last 32 positions they passed, run until every trail is full, then drawn each iteration into a
// recording primitive list cleared first: the points gathered, coloured, widened and textured, and
// 500 strips of 64 32-byte vertices recorded ("commands", "vertices"). The colour and width fade
// along each ribbon and each ribbon takes its own sort depth. The goal is under 1.0 ms with nothing
// allocated while timed ("allocations" counts every allocation through the memory categories).
#include "bench/bench_resources.h"
#include "bench/counting_allocator.h"
#include "bench/register_once.h"
#include "engine/app/resource/resource_manager.h"
#include "engine/app/shell/app_classes.h"
#include "engine/app/unit/unit_manager.h"
#include "engine/core/classes/core_classes.h"
#include "engine/effect/draw/tests/particle_batch_fakes.h"
#include "engine/effect/effect_classes.h"
#include "engine/effect/kinds/polyline_draw.h"
#include "engine/effect/kinds/polyline_generators.h"
#include "engine/effect/particle/effect_joint_slot.h"
#include "engine/effect/particle/particle_life.h"
#include "engine/effect/particle/particle_manager.h"
#include "engine/effect/resource/effect_list.h"
#include "engine/effect/resource/effect_list_layout.h"
#include "engine/effect/unit/effect_unit.h"
#include "engine/model/model_classes.h"
#include "engine/render/effect/effect_system.h"
#include "engine/render/execution/render_system.h"
#include "tests/fixtures/effect/effect_file_builders.h"
#include "tests/fixtures/effect/memory_resources.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace ribbon_draw_bench {

constexpr u16 kRibbons = 500;
constexpr u32 kPoints = 32;
constexpr u32 kVerticesPerRibbon = ribbonVertexCount(kPoints);
// Frames run before timing: enough for every trail to hold kPoints positions apart.
constexpr u32 kWarmUpFrames = kPoints + 8;

constexpr const char* kListName = "fx\\ribbon_bench\\list";
constexpr const char* kTextureName = "fx\\ribbon_bench\\streak";
constexpr u32 kTextureWidth = 64;
constexpr u32 kTextureHeight = 16;

constexpr u32 kTrailKind = 1;
constexpr u32 kVertexBallistic = 1;
constexpr u32 kPathHistory = 0;
constexpr u32 kParticleBlockBytes = 0x200;

// Common block fields of the emission: group and material masks, the pool, one burst.
constexpr u32 kCommonGroup = 0;
constexpr u32 kCommonMaterial = 4;
constexpr u32 kCommonCapacity = 12;
constexpr u32 kCommonCountBase = 72;
constexpr u32 kCommonPeriodBase = 80;
constexpr u32 kCommonScale = 64;
constexpr u32 kCommonAxisScales = 136;
constexpr u32 kPeriodFrames = 60000;
// Draw block fields of the ballistic vertex type: the emission axis, the cone, the speed.
constexpr u32 kDrawVertexWord = 4;
constexpr u32 kDrawAxisUp = 2;
constexpr u32 kDrawAngles = 16;
constexpr u32 kDrawSpeed = 40;
// The particle block's size scale.
constexpr u32 kParticleSizeBase = 40;
// The third block: periodic emission, fade life.
constexpr u32 kThirdFadeLife = 1u << 4;
// Per-ribbon sort depth (draw flag bit 0).
constexpr u32 kOwnDepth = 1u << 0;
// Ribbon word: colour fade mode 1, width fade mode 1, no subdivision.
constexpr u32 kLinearFades = 1u | 1u << 4;
// Per step; a trail keeps segments longer than sqrt(0.1) only.
constexpr f32 kSpeed = 0.5f;

void registerClassesOnce() {
    runRegistrationsOnce(registerCoreClasses, registerAppClasses, registerRenderClasses, registerModelClasses,
                         registerEffectClasses);
}

// One ribbon element on joint 0 at the effect: kRibbons particles born in the first frame that hold
// until stopped, thrown up at kSpeed in a cone about +y, each trailing its last kPoints positions.
effect_fixtures::EflImage ribbonList() {
    using namespace PolylineBlock;
    effect_fixtures::EflBuilder list(1, 1);
    const u32 joint = list.addBlock(128);
    list.u32At(joint, JointBlock::kPrimaryJointNo, 0xFFFFFFFFu)
        .f32At(joint, JointBlock::kPrimaryRotation + 12, 1.0f)
        .f32At(joint, JointBlock::kSecondaryRotation + 12, 1.0f)
        .u32At(joint, JointBlock::kSecondaryJointNo, 0xFFFFFFFFu)
        .u32At(joint, JointBlock::kSeed, 5);
    for (u32 a = 0; a < 3; ++a)
        list.f32At(joint, JointBlock::kRandomScale + 8 * a, 1.0f);
    list.joint(0, joint);

    const u32 common = list.addCommonBlock();
    list.u32At(common, kCommonGroup, 1).u32At(common, kCommonMaterial, 1);
    list.u16At(common, kCommonCapacity, kRibbons);
    list.u8At(common, CommonBlock::kSeedCount, 1).u32At(common, CommonBlock::kSeeds, 5);
    list.u16At(common, kCommonCountBase, kRibbons).u16At(common, kCommonPeriodBase, kPeriodFrames);
    list.f32At(common, kCommonScale, 1.0f);
    for (u32 a = 0; a < 3; ++a)
        list.f32At(common, kCommonAxisScales + 8 * a, 1.0f);

    const u32 block = list.addBlock(kParticleBlockBytes);
    list.u8At(block, ParticleBlock::kViewMask, 1)
        .u32At(block, kFlags, kOwnDepth)
        .u32At(block, kVertexWord, 0x1234u)
        .f32At(block, kParticleSizeBase, 1.0f)
        .name(block, effect_fixtures::EflLayout::kParticleTexture0, kTextureName);
    list.u32At(block, kColorA0, 0xFF40C0FFu).u32At(block, kColorA1, 0xFF40C0FFu);
    list.u32At(block, kColorB0, 0x2080FF40u).u32At(block, kColorB1, 0x2080FF40u);
    list.u8At(block, kMotionKind, kPathHistory).u8At(block, kPointCount, kPoints);
    list.u8At(block, kColorFadeStart, 4).u8At(block, kWidthFadeStart, 8);
    list.u32At(block, kRibbonWord, kLinearFades);
    list.f32At(block, kStartWidthBase, 0.3f).f32At(block, kStartWidthBase + 4, 0.1f);
    list.f32At(block, kEndWidthBase, 0.05f);
    list.f32At(block, kTexLengthBase, 1.0f);

    const u32 life = list.addBlock(64);
    list.u16At(life, LifeBlock::kHold, 1).u16At(life, LifeBlock::kHoldWord, 1);

    const u32 draw = list.addDrawBlock();
    list.u16At(draw, kDrawVertexWord, kDrawAxisUp << 8);
    list.f32At(draw, kDrawAngles, -0.6f).f32At(draw, kDrawAngles + 4, 1.2f);
    list.f32At(draw, kDrawAngles + 16, -0.6f).f32At(draw, kDrawAngles + 20, 1.2f);
    list.f32At(draw, kDrawSpeed, kSpeed);

    list.element(0, {{common, 0}, {block, kTrailKind}, {life, kThirdFadeLife}, {draw, kVertexBallistic}});
    return list.build();
}

// The recorded vertices of every command.
u64 recordedVertices(const batch_test::RecordingBatch& recorder) {
    u64 total = 0;
    for (u32 i = 0; i < recorder.commandCount(); ++i)
        total += recorder.command(i).mVertexCount;
    return total;
}

void ribbonDraw(benchmark::State& state) {
    registerClassesOnce();
    bench_support::BenchResources resources;
    sEffect effect;
    effect.mEffectFpsEnable = true;
    effect.mEffectFps = 60.0f;
    auto units = std::make_unique<sUnit>(2, 64);
    effect_fixtures::HeldResource texture =
        effect_fixtures::memoryTexture(kTextureName, kTextureWidth, kTextureHeight);
    effect_fixtures::HeldResource list =
        effect_fixtures::resourceFromBytes(&rEffectList::sDTI, kListName, ribbonList().bytes);
    if (!texture || !list) {
        state.SkipWithError("the ribbon resources were refused");
        return;
    }
    auto* unit = new uEffect();
    units->add(0, unit);
    unit->setParticleVolume(2);
    unit->setup(list.as<rEffectList>(), 0xFFFFFFFFu, 0xFFFFFFFFu);
    auto* gen =
        unit->generatorsBuilt() ? dynamic_cast<cParticleGeneratorPolyline*>(unit->mpManagerTop) : nullptr;
    if (gen == nullptr || dynamic_cast<cParticleGeneratorLitePolyline*>(gen) != nullptr) {
        state.SkipWithError("the effect built no ribbon element");
        return;
    }
    for (u32 i = 0; i < kWarmUpFrames; ++i) {
        units->move();
        units->prepareDraw();
        units->lateMove();
    }
    if (gen->mDrawCode != PolylineDrawCode::kTrail || gen->getActiveCount() != kRibbons) {
        state.SkipWithError("the pool did not fill with trail ribbons");
        return;
    }

    batch_test::RecordingBatch recorder(kRibbons * kVerticesPerRibbon * 32u + 0x40000u, kRibbons + 64u);
    // The camera 40 in front of the emitter and 10 up, looking down -z at the rising fan.
    batch_test::FixedView view(batch_test::viewFromHeight(10.0f, 40.0f),
                               batch_test::perspective(0.1f, 1000.0f));
    auto draw = [&] {
        recorder.clear();
        unit->draw(view.draw());
    };
    draw(); // the first draw may still allocate
    // A trail cut short (a segment too short to keep) or a ribbon not drawn shows here.
    if (recorder.commandCount() != kRibbons ||
        recordedVertices(recorder) != u64{kRibbons} * kVerticesPerRibbon) {
        state.SkipWithError("the draw did not record every ribbon at its full length");
        return;
    }
    const u64 allocations = bench_support::runCountingAllocations(state, [&] { draw(); });
    state.counters["ribbons"] = static_cast<double>(gen->getActiveCount());
    state.counters["commands"] = static_cast<double>(recorder.commandCount());
    state.counters["vertices"] = static_cast<double>(recordedVertices(recorder));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRibbons);
    if (allocations != 0)
        state.SkipWithError("the draw allocated");
    units.reset();
}

} // namespace ribbon_draw_bench

BENCHMARK(ribbon_draw_bench::ribbonDraw)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
