// What the scene units pay each frame for the shared services they lean on: reading the units they
// follow through checked references, against plain pointers with the life-state test they replace,
// and the global wind's update.
#include "engine/app/unit/unit.h"
#include "engine/app/unit/unit_ref.h"
#include "engine/core/math/vector_math.h"
#include "engine/render/effect/wind.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr u32 kReads = 10000;

class BenchTarget : public cUnit {};

// Units made in one order and read in a shuffled one, as followers meet their targets.
struct Targets {
    Targets() {
        for (u32 i = 0; i < kReads; ++i)
            units.push_back(std::make_unique<BenchTarget>());
        std::vector<u32> order(kReads);
        for (u32 i = 0; i < kReads; ++i)
            order[i] = i;
        std::shuffle(order.begin(), order.end(), std::mt19937(7));
        for (u32 i : order) {
            pointers.push_back(units[i].get());
            refs.emplace_back(units[i].get());
        }
    }
    std::vector<std::unique_ptr<BenchTarget>> units;
    std::vector<cUnit*> pointers;
    std::vector<UnitRef> refs;
};

Targets& targets() {
    static Targets made;
    return made;
}

void BM_PlainPointerLifeTest(benchmark::State& state) {
    const std::vector<cUnit*>& pointers = targets().pointers;
    for (auto _ : state) {
        u32 alive = 0;
        for (cUnit* unit : pointers) {
            const u32 life = unit != nullptr ? unit->getBeFlag() : 0u;
            alive += life == cUnit::kBeCreated || life == cUnit::kBeAlive ? 1u : 0u;
        }
        benchmark::DoNotOptimize(alive);
    }
    state.SetItemsProcessed(state.iterations() * kReads);
}
BENCHMARK(BM_PlainPointerLifeTest);

void BM_UnitRefAlive(benchmark::State& state) {
    const std::vector<UnitRef>& refs = targets().refs;
    for (auto _ : state) {
        u32 alive = 0;
        for (const UnitRef& ref : refs)
            alive += ref.alive() != nullptr ? 1u : 0u;
        benchmark::DoNotOptimize(alive);
    }
    state.SetItemsProcessed(state.iterations() * kReads);
}
BENCHMARK(BM_UnitRefAlive);

void BM_WindUpdate(benchmark::State& state) {
    initSineTable(); // the core's registration builds it in the game
    cWind wind;
    for (auto _ : state)
        benchmark::DoNotOptimize(wind.update(1.0f));
}
BENCHMARK(BM_WindUpdate);

// What one frame of the services costs: every follower's read and the global wind, against the
// 16.7 ms frame (goal: under 1%).
void BM_FrameOfServices(benchmark::State& state) {
    const std::vector<UnitRef>& refs = targets().refs;
    initSineTable();
    cWind wind;
    for (auto _ : state) {
        u32 alive = 0;
        for (const UnitRef& ref : refs)
            alive += ref.alive() != nullptr ? 1u : 0u;
        benchmark::DoNotOptimize(alive);
        benchmark::DoNotOptimize(wind.update(1.0f));
    }
}
BENCHMARK(BM_FrameOfServices);

} // namespace

BENCHMARK_MAIN();
