// Cylinder pairs by GJK over 4,096 seeded pairs, reported as pairs per second, with the mean and
// largest GJK and EPA iteration counts (their limits are 64 and 1024: neither should be reached).
// The overlap test asks for no records and runs no EPA; the contact form runs EPA on the
// overlapping pairs.
#include "engine/core/math/vector_ops.h"
#include "engine/geometry/cylinder_gjk.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

// Both the builder and the timed loops run to this count, so pairs() has to push one cylinder into
// a and one into b for each index.
constexpr u32 kPairs = 4096;

struct CylinderPairs {
    std::vector<CapsuleRecord> a, b;
    // Ascending indices into a and b of the pairs that isHitCylinderCylinder accepts; the contact
    // benchmark walks these alone.
    std::vector<u32> overlapping;
};

Vector3 vec(f32 x, f32 y, f32 z) {
    return {x, y, z, 0.0f};
}

// Built on the first call and shared by both benchmarks, which call it ahead of their timed loops
// so that the building is not timed.
const CylinderPairs& pairs() {
    static const CylinderPairs all = [] {
        CylinderPairs p;
        std::mt19937 rng(4096);
        std::uniform_real_distribution<f32> unit(-1.0f, 1.0f), len(0.5f, 2.0f), rad(0.2f, 0.8f),
            gap(0.0f, 2.2f);
        auto direction = [&] {
            Vector3 d;
            // Points of the cube are redrawn until they lie in the unit ball, which favours no
            // direction: (0.9, 0.9, 0) has squared length 1.62 and is rejected. The lower bound
            // keeps normalised() away from a near-zero length.
            do
                d = vec(unit(rng), unit(rng), unit(rng));
            while (dot(d, d) < 0.01f || dot(d, d) > 1.0f);
            return normalised(d);
        };
        auto cylinder = [&](const Vector3& centre) {
            const Vector3 half = scale(direction(), 0.5f * len(rng));
            return CapsuleRecord{sub(centre, half), add(centre, half), rad(rng)};
        };
        for (u32 i = 0; i < kPairs; ++i) {
            p.a.push_back(cylinder(vec(unit(rng), unit(rng), unit(rng))));
            // The midpoint of the axis gives back the first cylinder's centre. The second is
            // centred 0 to 2.2 units from it, which mixes overlapping and separate pairs.
            const Vector3 mid = scale(add(p.a.back().p0, p.a.back().p1), 0.5f);
            p.b.push_back(cylinder(add(mid, scale(direction(), gap(rng)))));
            if (isHitCylinderCylinder(p.a.back(), p.b.back()))
                p.overlapping.push_back(i);
        }
        return p;
    }();
    return all;
}

struct IterationStats {
    u64 gjkSum = 0, epaSum = 0, runs = 0, epaRuns = 0;
    u32 gjkMax = 0, epaMax = 0, fallbacks = 0;
    // With `epa` false the EPA totals and epaRuns stay as they are, so the EPA mean divides only
    // by runs that asked for contacts.
    void add(const gjk_epa::RunCounts& c, bool epa) {
        gjkSum += c.gjkIterations;
        gjkMax = std::max(gjkMax, c.gjkIterations);
        ++runs;
        if (epa) {
            epaSum += c.epaIterations;
            epaMax = std::max(epaMax, c.epaIterations);
            ++epaRuns;
            fallbacks += c.epaFallback ? 1 : 0;
        }
    }
};

void BM_IsHitCylinderCylinder(benchmark::State& state) {
    const CylinderPairs& p = pairs();
    u32 hits = 0;
    for (auto _ : state)
        for (u32 i = 0; i < kPairs; ++i)
            hits += isHitCylinderCylinder(p.a[i], p.b[i]) ? 1 : 0;
    benchmark::DoNotOptimize(hits);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kPairs);
    state.counters["hit share"] = static_cast<double>(p.overlapping.size()) / kPairs;
    // The iteration counts of one pass (the timed loop asks for none).
    IterationStats stats;
    DvCollisionGjk gjk;
    // Runs after the timed loop, so gathering the counts adds nothing to the measured time.
    for (u32 i = 0; i < kPairs; ++i) {
        gjk_epa::RunCounts counts;
        gjkIntersectCylinders(gjk, p.a[i], p.b[i], nullptr, nullptr, &counts);
        stats.add(counts, false);
    }
    state.counters["gjk mean"] = static_cast<double>(stats.gjkSum) / static_cast<double>(stats.runs);
    state.counters["gjk max"] = stats.gjkMax;
}
BENCHMARK(BM_IsHitCylinderCylinder);

void BM_GjkIntersectCylindersWithRecords(benchmark::State& state) {
    const CylinderPairs& p = pairs();
    DvCollisionGjk gjk;
    IterationStats stats;
    for (auto _ : state)
        for (u32 i : p.overlapping) {
            GeomContact a, b;
            // Unlike in the overlap benchmark, the counts are gathered inside the timed loop and
            // their small cost is part of the figure. The sums grow with the iterations, but so do
            // the run counts they are divided by.
            gjk_epa::RunCounts counts;
            benchmark::DoNotOptimize(gjkIntersectCylinders(gjk, p.a[i], p.b[i], &a, &b, &counts));
            stats.add(counts, true);
        }
    // An item here is an overlapping pair, so the rate is not per kPairs.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(p.overlapping.size()));
    state.counters["gjk mean"] = static_cast<double>(stats.gjkSum) / static_cast<double>(stats.runs);
    state.counters["gjk max"] = stats.gjkMax;
    state.counters["epa mean"] = static_cast<double>(stats.epaSum) / static_cast<double>(stats.epaRuns);
    state.counters["epa max"] = stats.epaMax;
    state.counters["fallback share"] =
        static_cast<double>(stats.fallbacks) / static_cast<double>(stats.epaRuns);
}
BENCHMARK(BM_GjkIntersectCylindersWithRecords);

} // namespace

BENCHMARK_MAIN();
