// The primitive-model kind's heaviest writer: one view's draw of 200 tiled spheres of 16 segments
// and 8 bands (16 triangles round each pole and 96 quads between, 128 commands a sphere, 25,600 in
// all) straight through the writer into a recording primitive list, each sphere at its own place
// and with a depth per primitive; nothing may allocate while timed ("allocations" counts every
// allocation through the memory categories). The goal is under 1.5 ms. A second case draws the same
// spheres lit and view-faded, the writer's most expensive form.
#include "bench/counting_allocator.h"
#include "bench/register_once.h"
#include "engine/app/shell/app_classes.h"
#include "engine/core/classes/core_classes.h"
#include "engine/effect/draw/tests/particle_batch_fakes.h"
#include "engine/effect/effect_classes.h"
#include "engine/effect/kinds/prim_model_writers.h"
#include "engine/model/model_classes.h"
#include "engine/render/execution/render_system.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

constexpr u32 kSpheres = 200;
constexpr u32 kSegments = 16;
constexpr u32 kBands = 8;
constexpr u32 kCommands = kSpheres * kSegments * kBands;
constexpr u32 kVertexBytes = kCommands * 128u + 0x40000u;

void registerClassesOnce() {
    runRegistrationsOnce(registerCoreClasses, registerAppClasses, registerRenderClasses, registerModelClasses,
                         registerEffectClasses);
}

struct SphereScene {
    SphereScene(bool lit, u32 viewFade) {
        setup.mSegments = kSegments;
        setup.mLastSegment = kSegments - 1;
        setup.mBands = kBands;
        setup.mLastBand = kBands - 1;
        setup.mRepeatAround = 3;
        setup.mRepeatAcross = 1;
        setup.mAxis = 1;
        setup.mEdgeFade = true;
        setup.mLit = lit;
        setup.mViewFade = {viewFade, 0.4f, 1.3f, {0.3f, 0.7f}};
        particle.mKey[0] = 0x2A5u << 5;
        particle.mKey[1] = 0x101u;
        particle.mFadeMode = 2;
        particle.mFadeParam = 3;
        particle.mTextureIndex = 1;
        params.mShapeParam[0] = 0.75f;
        params.mShapeParam[2] = 0.75f;
        params.mColorA = 0xFF8040C0u;
        params.mColorB = 0x40C0FF20u;
        params.mParam8_8 = 0x100;
        params.mDepth = kPrimModelOwnDepth;
        work.assign(primModelWorkBytes(setup, false, true) / sizeof(Vector4) + 1, Vector4{});
        // A grid of 20 x 10 spheres from 10 to 28 in front of the eye, each turned a little.
        for (u32 i = 0; i < kSpheres; ++i) {
            Matrix44 m = identityMatrix();
            const f32 turn = 0.05f * static_cast<f32>(i);
            m.m[0][0] = 1.0f - turn * turn * 0.5f;
            m.m[0][2] = turn;
            m.m[2][0] = -turn;
            m.m[2][2] = 1.0f - turn * turn * 0.5f;
            m.m[3][0] = static_cast<f32>(i % 20) * 2.0f - 19.0f;
            m.m[3][1] = static_cast<f32>(i / 20) * 2.0f - 9.0f;
            m.m[3][2] = -10.0f - static_cast<f32>(i % 10) * 2.0f;
            matrices.push_back(m);
        }
    }

    void draw() {
        recorder.clear();
        cPrim* batch = recorder.beginBatch(view.draw(), 16, 0x4000u);
        batch->setTextures(&textureStandIn, nullptr, nullptr, nullptr);
        const Vector4 eye{0.0f, 0.0f, 0.0f, 0.0f};
        for (const Matrix44& m : matrices) {
            if (setup.mViewFade.mMode != 0)
                writeTiledSphereVerticesViewFade(view.draw(), *batch, setup, particle, work.data(), m, params,
                                                 eye);
            else
                writeTiledSphereVertices(view.draw(), *batch, setup, particle, work.data(), m, params);
        }
    }

    batch_test::RecordingBatch recorder{kVertexBytes, kCommands + 64u};
    batch_test::FixedView view{identityMatrix(), batch_test::perspective(0.1f, 1000.0f)};
    PrimModelShapeSetup setup;
    PrimModelWriterParticle particle;
    PrimModelDrawParams params;
    std::vector<Vector4> work;
    std::vector<Matrix44> matrices;
    int textureStandIn = 0;
};

void run(benchmark::State& state, bool lit, u32 viewFade) {
    registerClassesOnce();
    SphereScene scene(lit, viewFade);
    scene.draw(); // the first draw may still allocate
    if (scene.recorder.commandCount() != kCommands) {
        state.SkipWithError("the spheres did not record every cell");
        return;
    }
    const u64 allocations = bench_support::runCountingAllocations(state, [&] { scene.draw(); });
    state.counters["commands"] = static_cast<double>(scene.recorder.commandCount());
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kSpheres);
    if (allocations != 0)
        state.SkipWithError("the draw allocated");
}

void tiledSpheres(benchmark::State& state) {
    run(state, false, 0);
}

void tiledSpheresLitViewFaded(benchmark::State& state) {
    run(state, true, 1);
}

} // namespace

BENCHMARK(tiledSpheres)->Unit(benchmark::kMicrosecond);
BENCHMARK(tiledSpheresLitViewFaded)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
