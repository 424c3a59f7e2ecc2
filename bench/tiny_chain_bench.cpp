// One frame of 32 tiny chains: the model fixtures' strand (ten nodes, the root on its joint) on 32
// model units in a row, each chain colliding with itself, the ground plane at height 0 and a ball the
// collider holds, one sub-step a frame (the default step at 60 frames a second). A frame is what the
// unit manager and the models run: the ball's registration, each chain's move, each model's move
// (its swing motion and the joint evaluation, whose first tiny-chain joint steps the chain), and
// the collider's pass. The goal is under 0.5 ms a frame with nothing allocated once running.
#include "bench/counting_allocator.h"
#include "bench/register_once.h"
#include "engine/app/shell/app_classes.h"
#include "engine/collision/collision_classes.h"
#include "engine/core/classes/core_classes.h"
#include "engine/model/model_classes.h"
#include "engine/render/execution/render_system.h"
#include "tests/fixtures/model/tiny_chain_fixture.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

using namespace model_fixtures;

constexpr u32 kStrands = 32;
constexpr f32 kStrandSpacing = 40.0f;
constexpr u32 kWarmFrames = 120;

void registerClassesOnce() {
    runRegistrationsOnce(registerCoreClasses, registerAppClasses, registerRenderClasses, registerModelClasses,
                         registerCollisionClasses);
}

class StrandRow {
public:
    StrandRow() {
        registerClassesOnce();
        mWorld = std::make_unique<TinyStrandWorld>();
        for (u32 i = 0; i < kStrands; ++i) {
            auto model = std::make_unique<uModel>();
            auto chain = std::make_unique<uCnsTinyChain>();
            model->setBeFlag(cUnit::kBeAlive);
            chain->setBeFlag(cUnit::kBeAlive);
            // Every fourth strand swings past the ball; the others are a row beside it.
            model->mPos = {0.0f, 0.0f, static_cast<f32>(i / 4) * kStrandSpacing * (i % 4 == 0 ? 0.0f : 1.0f),
                           0.0f};
            model->updateLocalMatrix();
            mWorld->pose(*model, *chain);
            chain->mAttr |= uCnsTinyChain::kAttrGroundPlane;
            mModels.push_back(std::move(model));
            mChains.push_back(std::move(chain));
        }
    }
    ~StrandRow() {
        for (u32 i = 0; i < kStrands; ++i) {
            mChains[i]->detach();
            mChains[i]->setModelRaw(nullptr);
            mModels[i]->setMotionList(nullptr, 0);
        }
        mChains.clear();
        mModels.clear();
    }
    StrandRow(const StrandRow&) = delete;
    StrandRow& operator=(const StrandRow&) = delete;

    bool ready() const {
        if (!mWorld->ready())
            return false;
        for (const auto& chain : mChains)
            if (chain->mGroupNum != 1 || chain->chainGroup(0)->mAttached == 0)
                return false;
        return true;
    }

    void frame() {
        mWorld->beginFrame();
        for (auto& chain : mChains)
            chain->move();
        for (auto& model : mModels)
            model->move();
        mWorld->endFrame();
    }

    u32 subSteps() const {
        u32 n = 0;
        for (const auto& chain : mChains)
            n += chain->mSubStepCount;
        return n;
    }

private:
    std::unique_ptr<TinyStrandWorld> mWorld;
    std::vector<std::unique_ptr<uModel>> mModels;
    std::vector<std::unique_ptr<uCnsTinyChain>> mChains;
};

void BM_TinyChainStrands(benchmark::State& state) {
    StrandRow row;
    if (!row.ready()) {
        state.SkipWithError("the strands did not attach");
        return;
    }
    for (u32 i = 0; i < kWarmFrames; ++i)
        row.frame();
    u64 frames = 0, subSteps = 0;
    bench_support::runCountingAllocations(state, [&] {
        row.frame();
        ++frames;
        subSteps += row.subSteps();
    });
    state.counters["sub_steps_per_chain"] =
        frames != 0 ? static_cast<double>(subSteps) / static_cast<double>(frames * kStrands) : 0.0;
}
BENCHMARK(BM_TinyChainStrands)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
