// One frame of trails and cloths as the game runs them: 10 effect units of the trail-and-cloth list,
// each with 20 trails of 64 points and 2 cloths of 8 strands of 16 nodes, spaced round the circle
// they go round. A frame moves every effect on (the unit manager's move, draw preparation and late
// move: trails recorded and drifted, the cloths' anchors moved and their strands solved) and draws
// each for one view into a recording primitive list cleared first: 200 ribbons of 128 vertices and
// 20 x 7 x 15 lit quads ("ribbons", "quads"). The goal is under 2.0 ms with nothing allocated while
// timed ("allocations" counts every allocation through the memory categories).
#include "bench/bench_resources.h"
#include "bench/counting_allocator.h"
#include "bench/register_once.h"
#include "engine/app/shell/app_classes.h"
#include "engine/app/unit/unit_manager.h"
#include "engine/core/classes/core_classes.h"
#include "engine/effect/draw/tests/particle_batch_fakes.h"
#include "engine/effect/effect_classes.h"
#include "engine/effect/kinds/cloth_polygon_generator.h"
#include "engine/effect/kinds/trail_generator.h"
#include "engine/effect/resource/effect_list.h"
#include "engine/effect/unit/effect_unit.h"
#include "engine/model/model_classes.h"
#include "engine/render/effect/effect_system.h"
#include "engine/render/execution/render_system.h"
#include "tests/fixtures/effect/memory_resources.h"
#include "tests/fixtures/effect/trail_cloth_effect.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <memory>
#include <vector>

namespace trail_cloth_bench {

namespace Fx = effect_fixtures::TrailClothFx;

constexpr u32 kEffects = 10;
constexpr u16 kTrailsPerEffect = 20;
constexpr u16 kClothsPerEffect = 2;
constexpr u16 kTrailPoints = 64;
constexpr u8 kStrands = 8;
constexpr u8 kNodes = 16;

constexpr u32 kTrails = kEffects * kTrailsPerEffect;
constexpr u32 kCloths = kEffects * kClothsPerEffect;
constexpr u32 kQuadsPerCloth = (kStrands - 1u) * (kNodes - 1u);
constexpr u32 kQuads = kCloths * kQuadsPerCloth;
// A pair of vertices a point, no subdivision, no seam copies.
constexpr u32 kRibbonVertices = 2 * kTrailPoints;
// Frames run before timing: the ring fills once a trail has recorded N - 2 intervals.
constexpr u32 kWarmUpFrames = (kTrailPoints + 16) * Fx::kTrailInterval;
// The effects spread evenly round the circle.
constexpr u32 kPhaseStep = effect_fixtures::kTrailClothPathPeriod / kEffects;

void registerClassesOnce() {
    runRegistrationsOnce(registerCoreClasses, registerAppClasses, registerRenderClasses, registerModelClasses,
                         registerEffectClasses);
}

// The vertex word the first vertex of a command carries: which element recorded it.
u16 vertexWordOf(const PrimRecord& command) {
    u16 word = 0;
    if (command.mVertexCount != 0)
        std::memcpy(&word, static_cast<const u8*>(command.mpVertices) + 20, sizeof word);
    return word;
}

struct FrameCounts {
    u32 ribbons = 0;
    u32 fullRibbons = 0; // of kRibbonVertices vertices
    u32 quads = 0;       // of four vertices
    u32 others = 0;
};

FrameCounts countCommands(const batch_test::RecordingBatch& recorder) {
    FrameCounts counts;
    for (u32 c = 0; c < recorder.commandCount(); ++c) {
        const PrimRecord& command = recorder.command(c);
        const u16 word = vertexWordOf(command);
        if (word == Fx::kVertexWordBase + Fx::kTrailElement) {
            ++counts.ribbons;
            counts.fullRibbons += command.mVertexCount == kRibbonVertices ? 1 : 0;
        } else if (word == Fx::kVertexWordBase + Fx::kClothElement && command.mVertexCount == 4) {
            ++counts.quads;
        } else {
            ++counts.others;
        }
    }
    return counts;
}

class TrailClothScene {
public:
    // False with `error` set when the effects did not build.
    bool setUp(const char*& error) {
        mEffect.mEffectFpsEnable = true;
        mEffect.mEffectFps = 60.0f;
        mEffect.allocScratch(1u << 20);
        mUnits = std::make_unique<sUnit>(2, 64);
        mTexture = effect_fixtures::memoryTexture(Fx::kTextureName, Fx::kTextureSide, Fx::kTextureSide);
        effect_fixtures::TrailClothOptions options;
        options.trails = kTrailsPerEffect;
        options.cloths = kClothsPerEffect;
        options.trailPoints = kTrailPoints;
        options.clothStrands = kStrands;
        options.clothNodes = kNodes;
        mList = effect_fixtures::resourceFromBytes(&rEffectList::sDTI, Fx::kListName,
                                                   effect_fixtures::trailClothList(options).bytes);
        if (!mTexture || !mList) {
            error = "the texture or the list was refused";
            return false;
        }
        for (uEffect*& unit : mUnitsOf) {
            unit = new uEffect();
            mUnits->add(1, unit);
            unit->setup(mList.as<rEffectList>(), 0xFFFFFFFFu, 0xFFFFFFFFu);
            cParticleManager* first = unit->generatorsBuilt() ? unit->mpManagerTop : nullptr;
            auto* trail = dynamic_cast<cParticleGeneratorTrail*>(first);
            auto* cloth =
                first != nullptr ? dynamic_cast<cParticleGeneratorClothPolygon*>(first->mpNext) : nullptr;
            if (trail == nullptr || cloth == nullptr) {
                error = "an effect built no trail and cloth elements";
                return false;
            }
            mTrails.push_back(trail);
            mCloths.push_back(cloth);
        }
        return true;
    }
    ~TrailClothScene() { mUnits.reset(); }

    // The effects' moves, then the draw of every effect for the view into the cleared recorder.
    void frame() {
        for (u32 e = 0; e < kEffects; ++e) {
            const Vector4 at = effect_fixtures::trailClothEffectPlace(mMoves + e * kPhaseStep);
            mUnitsOf[e]->mPos = {at.x, at.y, at.z, 1.0f};
        }
        ++mMoves;
        mUnits->move();
        mUnits->prepareDraw();
        mUnits->lateMove();
        mRecorder.clear();
        for (uEffect* unit : mUnitsOf)
            unit->draw(mView.draw());
    }

    // Live trails whose rings are full, and live cloths.
    u32 fullTrails() const {
        u32 full = 0;
        for (const cParticleGeneratorTrail* gen : mTrails)
            for (const ParticleRecord* r = gen->mpActiveHead; r != nullptr; r = r->mpNext)
                full += static_cast<const TrailParticle*>(r)->usedPoints() == kTrailPoints ? 1 : 0;
        return full;
    }
    u32 liveCloths() const {
        u32 live = 0;
        for (cParticleGeneratorClothPolygon* gen : mCloths)
            live += gen->getActiveCount();
        return live;
    }
    const batch_test::RecordingBatch& recorder() const { return mRecorder; }

private:
    bench_support::BenchResources mResources;
    sEffect mEffect;
    std::unique_ptr<sUnit> mUnits;
    effect_fixtures::HeldResource mTexture;
    effect_fixtures::HeldResource mList;
    std::array<uEffect*, kEffects> mUnitsOf{};
    std::vector<cParticleGeneratorTrail*> mTrails;
    std::vector<cParticleGeneratorClothPolygon*> mCloths;
    u32 mMoves = 0;
    // Room for every vertex (32 bytes each) and command of a frame, with some to spare.
    batch_test::RecordingBatch mRecorder{(kTrails * kRibbonVertices + kQuads * 4u) * 32u + 0x40000u,
                                         kTrails + kQuads + 64u};
    // The camera 12 in front of the circle, looking down -z at it.
    batch_test::FixedView mView{batch_test::viewFromHeight(0.0f, 12.0f),
                                batch_test::perspective(0.1f, 1000.0f)};
};

void trailClothFrame(benchmark::State& state) {
    registerClassesOnce();
    TrailClothScene scene;
    const char* error = nullptr;
    if (!scene.setUp(error)) {
        state.SkipWithError(error);
        return;
    }
    for (u32 i = 0; i < kWarmUpFrames; ++i)
        scene.frame();
    if (scene.fullTrails() != kTrails) {
        state.SkipWithError("not every trail is live with its ring full");
        return;
    }
    if (scene.liveCloths() != kCloths) {
        state.SkipWithError("not every cloth is live");
        return;
    }
    const FrameCounts counts = countCommands(scene.recorder());
    if (counts.ribbons != kTrails || counts.fullRibbons != kTrails || counts.quads != kQuads ||
        counts.others != 0) {
        state.SkipWithError("the frame did not record one full ribbon a trail and every cloth quad");
        return;
    }
    const u64 allocations = bench_support::runCountingAllocations(state, [&] { scene.frame(); });
    state.counters["ribbons"] = static_cast<double>(counts.ribbons);
    state.counters["quads"] = static_cast<double>(counts.quads);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * (kTrails + kCloths));
    if (allocations != 0)
        state.SkipWithError("the frame allocated");
    else if (scene.fullTrails() != kTrails || scene.liveCloths() != kCloths)
        state.SkipWithError("a trail or a cloth was lost while timed");
}

} // namespace trail_cloth_bench

BENCHMARK(trail_cloth_bench::trailClothFrame)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
