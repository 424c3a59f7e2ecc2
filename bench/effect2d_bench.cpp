// One frame of a 2D screen effect: a uEffect2D playing an in-memory "e2d" whose one element keeps
// its pool of 2,000 full (a timed emitter of 25 a step, a life of 112 steps; the 25 that die in a
// step leave 1,975 live until the next step refills the pool), the unit's move and late move (one
// step at the system's 60 frames a second) and its screen draw into a recording primitive batch.
// Sprites move outwards and run a looping two-frame pattern; the second benchmark draws ribbons of
// 8 trail points instead. The goal is under 1.0 ms a frame with nothing allocated while timed;
// "allocations" counts every allocation through the memory categories, "particles" the live count
// after the run and "commands" what the last draw recorded.
#include "bench/bench_resources.h"
#include "bench/counting_allocator.h"
#include "bench/register_once.h"
#include "engine/app/shell/app_classes.h"
#include "engine/core/classes/core_classes.h"
#include "engine/effect/draw/tests/particle_batch_fakes.h"
#include "engine/effect/e2d/e2d_blocks.h"
#include "engine/effect/e2d/e2d_element.h"
#include "engine/effect/e2d/e2d_resource.h"
#include "engine/effect/e2d/e2d_unit.h"
#include "engine/effect/effect_classes.h"
#include "engine/model/model_classes.h"
#include "engine/render/effect/effect_system.h"
#include "engine/render/effect/frame_anim_cursor.h"
#include "engine/render/execution/render_system.h"
#include "tests/fixtures/effect/e2d_builder.h"
#include "tests/fixtures/effect/memory_resources.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <numbers>

namespace {

constexpr u32 kE2DBenchParticles = 2000;
constexpr u32 kE2DBenchPerStep = 25;
constexpr u32 kE2DBenchRibbonPoints = 8;
constexpr const char* kE2DBenchTexture = "fx\\e2dbench\\tex";
constexpr const char* kE2DBenchAnim = "fx\\e2dbench\\anim";

void registerE2DBenchClasses() {
    runRegistrationsOnce(registerCoreClasses, registerAppClasses, registerRenderClasses, registerModelClasses,
                         registerEffectClasses);
}

// Kind 0 a sprite, kind 1 a ribbon trailing kE2DBenchRibbonPoints points.
std::vector<u8> e2dBenchFile(u32 kind) {
    using effect_fixtures::E2DBlock;
    E2DBlock emitter = E2DBlock::ofSize(112, 1);
    emitter.u32At(E2DEmitter::kGroupMask, 0xFFFFFFFFu)
        .u32At(E2DEmitter::kMaterialMask, 0xFFFFFFFFu)
        .u32At(E2DEmitter::kCapacity, kE2DBenchParticles)
        .s32At(E2DEmitter::kSeed, 7)
        .f32At(E2DEmitter::kOffset, 640.0f)
        .f32At(E2DEmitter::kOffset + 4, 360.0f)
        .u16Pair(E2DEmitter::kCount, kE2DBenchPerStep, 0)
        .u16Pair(E2DEmitter::kBurstLength, 1, 0);

    E2DBlock particle = E2DBlock::ofSize(kind == 0 ? 432 : 512, kind);
    particle.name(E2DParticle::kPatternAnimName, kE2DBenchAnim)
        .name(E2DParticle::kTextureNames, kE2DBenchTexture)
        .u32At(E2DParticle::kColorPair1, 0xFF40C0FFu)
        .u32At(E2DParticle::kColorPair1 + 4, 0xFF40C0FFu)
        .f32Pair(E2DParticle::kIntensity, 1.0f, 0.0f)
        .f32Pair(E2DParticle::kScale, 1.0f, 0.0f)
        .u16At(E2DParticle::kPatternFlags, FrameAnimCursor::kPlaying | FrameAnimCursor::kLoop)
        .f32At(E2DParticle::kPatternStep, 0.25f)
        .f32At(E2DParticle::kPatternMaxFrame, 1.0f);
    if (kind == 0)
        particle.f32Pair(E2DParticle::kSizeX, 0.5f, 0.25f)
            .f32Pair(E2DParticle::kSizeY, 0.5f, 0.25f)
            .f32Pair(E2DParticle::kRotation, 0.0f, 6.0f)
            .f32Pair(E2DParticle::kRotationSpeed, 0.02f, 0.02f);
    else
        particle.u8At(E2DParticle::kStripMode, 0)
            .u8At(E2DParticle::kStripPoints, kE2DBenchRibbonPoints)
            .u32At(E2DParticle::kColorPair2, 0xFF2080FFu)
            .u32At(E2DParticle::kColorPair2 + 4, 0xFF2080FFu)
            .f32Pair(E2DParticle::kWidthA, 6.0f, 2.0f)
            .f32Pair(E2DParticle::kWidthB, 2.0f, 0.0f);

    // A fade in, a hold and a fade out: 112 steps, longer than the pool takes to fill.
    E2DBlock life = E2DBlock::ofSize(32, 1);
    life.u16Pair(E2DLife::kFadeIn, 4, 0).u16Pair(E2DLife::kHold, 100, 0).u16Pair(E2DLife::kFadeOut, 8, 0);
    // Velocity motion, every direction, the speed kept.
    E2DBlock motion = E2DBlock::ofSize(64, 2);
    motion.f32Pair(E2DMotion::kAngle, 0.0f, 2.0f * std::numbers::pi_v<f32>)
        .f32Pair(E2DMotion::kSpeed, 1.0f, 2.0f)
        .f32Pair(E2DMotion::kSecondSpeed, 1.0f, 0.0f);

    effect_fixtures::E2DBuilder file;
    file.drawPriority(5);
    file.element({emitter, particle, life, motion});
    return file.bytes();
}

u32 e2dBenchLiveCount(const uEffect2D& unit) {
    u32 live = 0;
    for (u32 i = 0; i < unit.getGeneratorNum(); ++i)
        for (const Effect2DParticle* p = unit.element(i)->firstParticle(); p != nullptr; p = p->mpNext)
            ++live;
    return live;
}

// Whether nearly every live particle moved and turned its pattern in the last step (those born in
// it may not have yet): the frame measured is the one described.
bool e2dBenchMovingAndAnimated(const uEffect2D& unit) {
    u32 live = 0;
    u32 changing = 0;
    for (u32 i = 0; i < unit.getGeneratorNum(); ++i)
        for (const Effect2DParticle* p = unit.element(i)->firstParticle(); p != nullptr; p = p->mpNext) {
            const auto& q = static_cast<const Effect2DPatternParticle&>(*p);
            const Float2& from = q.mPosition[q.readSlot()];
            const Float2& to = q.mPosition[q.writeSlot()];
            ++live;
            if ((from.x != to.x || from.y != to.y) && q.mFrame[q.readSlot()] != q.mFrame[q.writeSlot()])
                ++changing;
        }
    return live != 0 && changing * 10 >= live * 9;
}

void e2dBenchFrames(benchmark::State& state, u32 kind, const char* name) {
    registerE2DBenchClasses();
    bench_support::BenchResources resources;
    sEffect effect;
    effect.mEffectFpsEnable = true;
    effect.mEffectFps = 60.0f;
    effect_fixtures::HeldResource texture = effect_fixtures::memoryTexture(kE2DBenchTexture, 64, 64);
    effect_fixtures::HeldResource anim = effect_fixtures::memoryEffectAnim(kE2DBenchAnim);
    effect_fixtures::HeldResource file =
        effect_fixtures::resourceFromBytes(&rEffect2D::sDTI, name, e2dBenchFile(kind));
    if (!texture || !anim || !file) {
        state.SkipWithError("the e2d resources were refused");
        return;
    }
    const u32 quadsPerParticle = kind == 0 ? 1u : kE2DBenchRibbonPoints;
    batch_test::RecordingBatch recorder(kE2DBenchParticles * quadsPerParticle * 160u + 0x40000u,
                                        kE2DBenchParticles * quadsPerParticle + 64u);
    batch_test::FixedView view(identityMatrix(), identityMatrix());
    auto unit = std::make_unique<uEffect2D>();
    unit->setEffect2D(file.as<rEffect2D>());
    auto frame = [&] {
        unit->move();
        unit->lateMove();
        recorder.clear();
        unit->draw(view.draw());
    };
    // Past the fill, into the steady state of births and deaths at a full pool.
    for (u32 f = 0; f < 200; ++f)
        frame();
    if (!unit->isBuilt() || e2dBenchLiveCount(*unit) != kE2DBenchParticles) {
        state.SkipWithError("the pool did not stay full");
        return;
    }
    if (!e2dBenchMovingAndAnimated(*unit)) {
        state.SkipWithError("the particles neither move nor animate");
        return;
    }
    if (recorder.commandCount() == 0) {
        state.SkipWithError("the draw recorded nothing");
        return;
    }

    bench_support::runCountingAllocations(state, frame);
    state.counters["particles"] = static_cast<double>(e2dBenchLiveCount(*unit));
    state.counters["commands"] = static_cast<double>(recorder.commandCount());
    unit.reset();
}

void effect2DSprites(benchmark::State& state) {
    e2dBenchFrames(state, 0, "fx\\e2dbench\\sprites");
}

void effect2DRibbons(benchmark::State& state) {
    e2dBenchFrames(state, 1, "fx\\e2dbench\\ribbons");
}

} // namespace

BENCHMARK(effect2DSprites)->Unit(benchmark::kMicrosecond);
BENCHMARK(effect2DRibbons)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
