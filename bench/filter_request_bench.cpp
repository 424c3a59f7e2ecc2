// The screen-filter requests of the filter kind as a frame makes them: one effect unit with an
// element of each filter type, 64 live particles in each (256 in all). A frame lets each generator
// build its requests, one per particle for the one view the effect draws into, handed through the
// effect system into the filter library's multi filters, then moves the multi filters, which empties
// them for the next frame. Each multi filter keeps 64 entries, so every request is copied in. The
// goal is under 0.3 ms a frame with nothing allocated while timed ("allocations"). One case a type
// runs that type's 64 particles alone.
#include "bench/bench_resources.h"
#include "bench/counting_allocator.h"
#include "bench/register_once.h"
#include "engine/app/shell/app_classes.h"
#include "engine/app/unit/unit_manager.h"
#include "engine/core/classes/core_classes.h"
#include "engine/effect/effect_classes.h"
#include "engine/effect/kinds/filter_generator.h"
#include "engine/effect/resource/effect_list.h"
#include "engine/effect/unit/effect_unit.h"
#include "engine/model/model_classes.h"
#include "engine/render/effect/effect_system.h"
#include "engine/render/execution/render_system.h"
#include "engine/scene/filter/multi_filter.h"
#include "engine/scene/scene_classes.h"
#include "tests/fixtures/effect/effect_file_builders.h"
#include "tests/fixtures/effect/memory_resources.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace filter_request_bench {

namespace B = FilterRequestBlock;
using effect_fixtures::EflBuilder;

constexpr u32 kFilterKind = 9;
constexpr u16 kParticlesPerElement = 64;
constexpr u32 kParticleBlockBytes = 0x240;
constexpr u32 kOwnerLine = 3;
constexpr u32 kTypes = 4;
constexpr const char* kListName = "fx\\filter_request_bench";

void registerClassesOnce() {
    runRegistrationsOnce(registerCoreClasses, registerAppClasses, registerRenderClasses, registerSceneClasses,
                         registerModelClasses, registerEffectClasses);
}

// The type's own fields set so that its builder takes its longer paths: world-space blur with
// occlusion, blended colour correction, god rays from the particle's point, a cone-filtered bloom;
// the edge fade on for all.
void fillFilterBlock(EflBuilder& b, u32 at, u32 type) {
    b.bytes(at, 96, std::vector<u8>(80, 0));
    u32 flags = type | B::kFlagEdgeFade;
    b.u16At(at, B::kPriority, 3).u16At(at, B::kEdgeDistance, 40).f32At(at, B::kEdgeFloor, 0.25f);
    switch (type) {
    case ScreenFilterType::kBlur:
        flags |= B::kFlagOcclusionAlpha | B::kFlagOcclusionBlurWidth;
        b.u8At(at, B::kBlurMode, 1).u8At(at, B::kBlurSamples, 16).f32At(at, B::kBlurStart, 0.1f);
        b.f32At(at, B::kOcclusionRadius, 2.0f).f32At(at, B::kBlurOcclusionPair, 0.5f);
        b.f32At(at, B::kBlurOcclusionPair + 4, 1.5f);
        break;
    case ScreenFilterType::kColorCorrect:
        b.u8At(at, B::kCorrectType, 2).u8At(at, B::kCorrectBlend, 128);
        b.f32At(at, B::kCorrectGamma, 1.2f).f32At(at, B::kCorrectGamma + 4, 1.1f);
        b.f32At(at, B::kCorrectGamma + 8, 0.9f);
        break;
    case ScreenFilterType::kGodRays:
        b.u8At(at, B::kRaysOptions, B::kRaysUsePoint | B::kRaysDecayByWeight).u8At(at, B::kRaysIterations, 3);
        b.f32At(at, B::kRaysDecay, 0.95f).f32At(at, B::kRaysShadowFactor, 0.5f);
        break;
    case ScreenFilterType::kBloom:
        b.u8At(at, B::kBloomOptions, 1)
            .f32At(at, B::kBloomDispersion, 1.5f)
            .f32At(at, B::kBloomThreshold, 0.8f);
        break;
    }
    b.u32At(at, B::kFlags, flags);
}

// One filter element a type, each with room for its particles.
effect_fixtures::EflImage filterList(const std::vector<u32>& types) {
    EflBuilder b(static_cast<u16>(types.size()), 1);
    b.baseFps(60.0f);
    for (u32 e = 0; e < types.size(); ++e) {
        const u32 common = b.addCommonBlock();
        b.u32At(common, 0, 1).u32At(common, 4, 1);
        b.u8At(common, 15, 1).u32At(common, 16, 7);
        b.u16At(common, 12, kParticlesPerElement);
        const u32 particle = b.addBlock(kParticleBlockBytes);
        fillFilterBlock(b, particle, types[e]);
        const u32 third = b.addBlock(64);
        const u32 draw = b.addDrawBlock();
        b.element(e, {{common, 0}, {particle, kFilterKind}, {third, 0}, {draw, 0}});
    }
    return b.build();
}

class FilterScene {
public:
    ~FilterScene() {
        mOwner.reset();
        mList.reset();
        mUnits.reset();
    }

    // False with `error` set when the effect did not build or a particle was refused.
    bool setUp(const std::vector<u32>& types, const char*& error) {
        mEffect.mEffectFpsEnable = true;
        mEffect.mEffectFps = 60.0f;
        for (u32 g = 0; g < sEffect::kFilterGroups; ++g)
            mEffect.setGroupNum(g, kParticlesPerElement);
        mUnits = std::make_unique<sUnit>(32, 64);
        mList = effect_fixtures::resourceFromBytes(&rEffectList::sDTI, kListName, filterList(types).bytes);
        if (!mList) {
            error = "the list was refused";
            return false;
        }
        mOwner = std::make_unique<uEffect>();
        mOwner->setup(mList.as<rEffectList>(), 0xFFFFFFFFu, 0xFFFFFFFFu);
        if (!mOwner->generatorsBuilt()) {
            error = "the effect built no generators";
            return false;
        }
        // Alive, drawn on a drawing line into view 0.
        mOwner->setBeFlag(cUnit::kBeAlive);
        mOwner->setDraw(true);
        mOwner->setDrawEnable(true);
        mOwner->setMoveLine(kOwnerLine);
        mOwner->setDrawView(0b1);
        mOwner->mEffectSerial = 0x51;
        for (cParticleManager* m = mOwner->mpManagerTop; m != nullptr; m = m->mpNext) {
            auto* gen = dynamic_cast<cParticleGeneratorFilter*>(m);
            if (gen == nullptr) {
                error = "an element is not of the filter kind";
                return false;
            }
            gen->mTimeFraction = 0.5f;
            for (u32 i = 0; i < kParticlesPerElement; ++i)
                if (!spawn(*gen, i)) {
                    error = "a filter particle was refused";
                    return false;
                }
            mGenerators.push_back(gen);
        }
        if (mGenerators.size() != types.size()) {
            error = "not one generator an element";
            return false;
        }
        return true;
    }

    // Every generator's requests, then the multi filters' move.
    void frame() {
        for (cParticleGeneratorFilter* gen : mGenerators)
            gen->animate();
        mUnits->move();
    }

    // One frame, with the requests the multi filters hold before their move counted; `kinds` the
    // multi filters that hold any.
    u32 countedFrame(u32& kinds) {
        for (cParticleGeneratorFilter* gen : mGenerators)
            gen->animate();
        u32 received = 0;
        kinds = 0;
        const sUnit::MoveLine& line = mUnits->getLine(sEffect::kFilterMoveLine);
        for (u32 i = 0; i < line.getUnitNum(); ++i)
            if (auto* filter = dynamic_cast<uMultiFilter*>(line.getUnit(i))) {
                received += filter->mEntry;
                kinds += filter->mEntry != 0 ? 1 : 0;
            }
        mUnits->move();
        return received;
    }

    u32 liveParticles() const {
        u32 live = 0;
        for (const cParticleGeneratorFilter* gen : mGenerators)
            for (const ParticleRecord* r = gen->mpActiveHead; r != nullptr; r = r->mpNext)
                ++live;
        return live;
    }

private:
    // A particle as the emission makes it, at its own place.
    static bool spawn(cParticleGeneratorFilter& gen, u32 i) {
        ParticleRecord* p = gen.allocParticle(0);
        if (p == nullptr)
            return false;
        ParticleSpawnParams params{};
        params.mWeight = 1.0f;
        if (!gen.initParticle(*p, params)) {
            gen.freeParticle(p);
            return false;
        }
        const f32 x = static_cast<f32>(i % 8), z = static_cast<f32>(i / 8);
        p->mPos[0] = {x, 1.0f, z, 1.0f};
        p->mPos[1] = {x + 0.5f, 1.0f, z + 0.25f, 1.0f};
        return true;
    }

    bench_support::BenchResources mResources;
    sEffect mEffect;
    std::unique_ptr<sUnit> mUnits;
    effect_fixtures::HeldResource mList;
    std::unique_ptr<uEffect> mOwner;
    std::vector<cParticleGeneratorFilter*> mGenerators;
};

void runFrames(benchmark::State& state, const std::vector<u32>& types) {
    registerClassesOnce();
    FilterScene scene;
    const char* error = nullptr;
    if (!scene.setUp(types, error)) {
        state.SkipWithError(error);
        return;
    }
    const u32 particles = static_cast<u32>(types.size()) * kParticlesPerElement;
    // The first frame makes the multi filters and their entries; the second is a frame as any other.
    scene.frame();
    u32 kinds = 0;
    if (scene.countedFrame(kinds) != particles || kinds != types.size()) {
        state.SkipWithError("the multi filters did not receive one request a particle");
        return;
    }
    const u64 allocations = bench_support::runCountingAllocations(state, [&] { scene.frame(); });
    state.counters["requests"] = static_cast<double>(particles);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * particles);
    if (allocations != 0)
        state.SkipWithError("the frame allocated");
    else if (scene.liveParticles() != particles || scene.countedFrame(kinds) != particles)
        state.SkipWithError("requests were lost while timed");
}

// 64 particles of each type.
void filterRequestsMixed(benchmark::State& state) {
    runFrames(state, {ScreenFilterType::kBlur, ScreenFilterType::kColorCorrect, ScreenFilterType::kGodRays,
                      ScreenFilterType::kBloom});
}

// 64 particles of the type given.
void filterRequestsOfType(benchmark::State& state) {
    runFrames(state, {static_cast<u32>(state.range(0))});
}

} // namespace filter_request_bench

BENCHMARK(filter_request_bench::filterRequestsMixed)->Unit(benchmark::kMicrosecond);
BENCHMARK(filter_request_bench::filterRequestsOfType)
    ->ArgName("type")
    ->DenseRange(0, filter_request_bench::kTypes - 1)
    ->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
