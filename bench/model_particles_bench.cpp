// One view's draw of the effect fixtures' model-particle list with pools of 1,000 filled in one
// frame: the ring element (1,000 flat rings of 32 cells, each cell one four-vertex command into a
// recording primitive list: 32,000 commands) and the direct-mode model element (1,000 model
// primitive draws into the view's draw context). Each goal is under 2.08 ms, an eighth of the
// 16.7 ms frame, on one core; "commands" counts what a draw recorded, checked before timing.
#include "bench/bench_resources.h"
#include "bench/register_once.h"
#include "engine/app/shell/app_classes.h"
#include "engine/app/unit/unit_manager.h"
#include "engine/core/classes/core_classes.h"
#include "engine/effect/draw/tests/particle_batch_fakes.h"
#include "engine/effect/effect_classes.h"
#include "engine/effect/kinds/model_generator.h"
#include "engine/effect/kinds/prim_model_generator.h"
#include "engine/effect/resource/effect_list.h"
#include "engine/effect/unit/effect_unit.h"
#include "engine/model/base/tests/material_file_fixture.h"
#include "engine/model/model_classes.h"
#include "engine/render/draw/draw_records.h"
#include "engine/render/effect/effect_system.h"
#include "engine/render/execution/render_system.h"
#include "tests/fixtures/effect/model_particles_effect.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

namespace Fx = effect_fixtures::ModelParticlesFx;

constexpr u16 kParticles = 1000;
constexpr u16 kRingCells = 32;
// Born in the first frame, alive past any run.
constexpr u16 kEndless = 60000;

void registerClassesOnce() {
    runRegistrationsOnce(registerCoreClasses, registerAppClasses, registerRenderClasses, registerModelClasses,
                         registerEffectClasses);
}

// The list played one frame, so that both pools are full, in front of a camera 8 away.
class ModelParticlesScene {
public:
    ModelParticlesScene() {
        registerClassesOnce();
        mEffects.mEffectFpsEnable = true;
        mEffects.mEffectFps = 60.0f;
        mEffects.allocScratch(1u << 20);
        model_test::nameTestPackage(mView.source, mNullMaterial);
        mResources = effect_fixtures::modelParticlesResources(
            {model_test::kBlendHandle, model_test::kDepthHandle, model_test::kRasterHandle});
        effect_fixtures::ModelParticlesEmission emission;
        emission.birthCount = kParticles;
        emission.birthInterval = kEndless;
        emission.lifeFrames = kEndless;
        emission.capacity = kParticles;
        emission.ringSegments = kRingCells;
        mList = effect_fixtures::resourceFromBytes(&rEffectList::sDTI, Fx::kListName,
                                                   effect_fixtures::modelParticlesList(71, emission).bytes);
        if (!mResources || !mList)
            return;
        mEffect = new uEffect();
        mUnits->add(0, mEffect);
        mEffect->setParticleVolume(2);
        mEffect->setup(mList.as<rEffectList>(), 0xFFFFFFFFu, 0xFFFFFFFFu);
        if (!mEffect->generatorsBuilt())
            return;
        for (cParticleManager* m = mEffect->mpManagerTop; m != nullptr; m = m->mpNext) {
            if (auto* ring = dynamic_cast<cParticleGeneratorPrimModel*>(m))
                mRing = ring;
            if (auto* models = dynamic_cast<cParticleGeneratorModel*>(m))
                mModels = models;
        }
        mUnits->move();
        mUnits->prepareDraw();
        mUnits->lateMove();
    }
    ~ModelParticlesScene() {
        mUnits.reset();
        mResources = {};
    }
    ModelParticlesScene(const ModelParticlesScene&) = delete;
    ModelParticlesScene& operator=(const ModelParticlesScene&) = delete;

    // Null when the scene is ready, else why not.
    const char* fault() const {
        if (!mResources || !mList)
            return "the model-particle resources were refused";
        if (mRing == nullptr || mModels == nullptr)
            return "the effect built no ring or no model element";
        if (mRing->getActiveCount() != kParticles || mModels->getActiveCount() != kParticles)
            return "the pools did not fill in one frame";
        return nullptr;
    }

    // The ring element's draw; the commands it recorded.
    u32 drawRings() {
        mRecorder.clear();
        mRing->draw(mView.draw(), 256, mEffects.getScratch(mView.draw()->mContextIndex, mEffect->mWorkSize));
        return mRecorder.commandCount();
    }
    // The model element's draw on a rewound context; the indexed draws it recorded.
    u32 drawModels() {
        mView.source.rewind();
        cDraw& draw = *mView.draw();
        draw.setup(mView.context.keys.data(), static_cast<u32>(mView.context.keys.size()));
        const s32 viewport[4] = {0, 0, 640, 480};
        draw.setViewProjection(&mViewMatrix, &mProjection, viewport, 100000.0f);
        mRecorder.clear();
        mModels->draw(&draw, 256, nullptr);
        u32 draws = 0;
        for (u32 k = 0; k < draw.mTagNum; ++k)
            draws += TestDrawSource::typeOf(draw, k) == DrawCommandType::IndexedDraw ? 1 : 0;
        return draws;
    }

private:
    bench_support::BenchResources mManager;
    sEffect mEffects;
    std::unique_ptr<sUnit> mUnits = std::make_unique<sUnit>(32, 64);
    Matrix44 mViewMatrix = batch_test::viewFromHeight(0.0f, 8.0f);
    Matrix44 mProjection = batch_test::perspective(0.1f, 1000.0f);
    batch_test::RecordingBatch mRecorder{kParticles * kRingCells * 128u + 0x40000u,
                                         kParticles* kRingCells + 64u};
    batch_test::FixedView mView{mViewMatrix, mProjection};
    mrltest::Held<nDraw::MaterialNull> mNullMaterial;
    effect_fixtures::ModelParticlesResources mResources;
    effect_fixtures::HeldResource mList;
    uEffect* mEffect = nullptr; // the unit manager's
    cParticleGeneratorPrimModel* mRing = nullptr;
    cParticleGeneratorModel* mModels = nullptr;
};

void ringDraw(benchmark::State& state) {
    ModelParticlesScene scene;
    if (const char* fault = scene.fault()) {
        state.SkipWithError(fault);
        return;
    }
    // A draw that lost its memory would make the figure look better than it is.
    u32 commands = scene.drawRings();
    if (commands != u32{kParticles} * kRingCells) {
        state.SkipWithError("the rings did not record every cell");
        return;
    }
    for (auto _ : state) {
        commands = scene.drawRings();
        benchmark::DoNotOptimize(commands);
    }
    state.counters["commands"] = static_cast<double>(commands);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kParticles);
}

void modelDraw(benchmark::State& state) {
    ModelParticlesScene scene;
    if (const char* fault = scene.fault()) {
        state.SkipWithError(fault);
        return;
    }
    u32 draws = scene.drawModels();
    if (draws != kParticles) {
        state.SkipWithError("not every model particle was drawn");
        return;
    }
    for (auto _ : state) {
        draws = scene.drawModels();
        benchmark::DoNotOptimize(draws);
    }
    state.counters["commands"] = static_cast<double>(draws);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kParticles);
}

} // namespace

BENCHMARK(ringDraw)->Unit(benchmark::kMicrosecond);
BENCHMARK(modelDraw)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
