// The MPR sweeps of a moving box over 4,096 seeded pairs (spheres, capsules, boxes and oriented
// boxes as partners), against the reference they replace: a bisection of the static contact along
// the motion (20 halvings), each in pairs per second.
#include "engine/core/math/vector_ops.h"
#include "engine/geometry/box_box_contacts.h"
#include "engine/geometry/box_contacts.h"
#include "engine/geometry/geometry_sweeps.h"
#include "engine/geometry/tests/shape_test_records.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

constexpr u32 kPairs = 4096;
constexpr u32 kHalvings = 20;

struct Pair {
    AabbRecord box;
    Vector3 motion;
    u32 kind; // 0 sphere, 1 capsule, 2 box, 3 oriented box
    SphereRecord sphere;
    CapsuleRecord capsule;
    AabbRecord other;
    ObbRecord obb;
};

Vector3 vec(f32 x, f32 y, f32 z) {
    return {x, y, z, 0.0f};
}

const std::vector<Pair>& pairs() {
    static const std::vector<Pair> all = [] {
        std::vector<Pair> p(kPairs);
        std::mt19937 rng(4096);
        std::uniform_real_distribution<f32> unit(-1.0f, 1.0f), size(0.2f, 1.2f), far(2.5f, 6.0f);
        auto point = [&](f32 s) { return vec(s * unit(rng), s * unit(rng), s * unit(rng)); };
        for (u32 i = 0; i < kPairs; ++i) {
            Pair& q = p[i];
            const Vector3 ca = point(2.0f), h = vec(size(rng), size(rng), size(rng));
            q.box = {sub(ca, h), add(ca, h)};
            Vector3 dir = point(1.0f);
            dir = scale(dir, 1.0f / std::max(length(dir), 0.1f));
            const Vector3 cb = add(ca, scale(dir, far(rng)));
            q.kind = i % 4;
            q.sphere = {Float3{cb.x, cb.y, cb.z}, size(rng)};
            const Vector3 half = point(0.8f);
            q.capsule = {sub(cb, half), add(cb, half), size(rng)};
            const Vector3 hb = vec(size(rng), size(rng), size(rng));
            q.other = {sub(cb, hb), add(cb, hb)};
            q.obb = geom_test::axisBox(cb, hb);
            q.motion = scale(add(sub(cb, ca), point(1.0f)), 0.4f + 0.9f * (0.5f + 0.5f * unit(rng)));
        }
        return p;
    }();
    return all;
}

bool sweep(const Pair& q, const AabbRecord& box, const Vector3& motion, f32* travel) {
    switch (q.kind) {
    case 0:
        return sweepAABBSphere(box, q.sphere, motion, travel, nullptr, nullptr);
    case 1:
        return sweepAABBCapsule(box, q.capsule, motion, travel, nullptr, nullptr);
    case 2:
        return sweepAABBAABB(box, q.other, motion, travel, nullptr, nullptr);
    default:
        return sweepAABBOBB(box, q.obb, motion, travel, nullptr, nullptr);
    }
}

bool touching(const Pair& q, const AabbRecord& box) {
    switch (q.kind) {
    case 0:
        return contactSphereAABB(q.sphere, box, nullptr, nullptr);
    case 1:
        return contactAABBCapsule(box, q.capsule, nullptr, nullptr);
    case 2:
        return contactAABBAABB(box, q.other, nullptr, nullptr);
    default:
        return contactAABBOBB(box, q.obb, nullptr, nullptr);
    }
}

void BM_MprBoxSweep(benchmark::State& state) {
    const std::vector<Pair>& p = pairs();
    u32 hits = 0;
    f32 total = 0.0f;
    for (auto _ : state)
        for (const Pair& q : p) {
            f32 travel = 0.0f;
            hits += sweep(q, q.box, q.motion, &travel) ? 1 : 0;
            total += travel;
        }
    benchmark::DoNotOptimize(total);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kPairs);
    state.counters["hit share"] =
        static_cast<double>(hits) / static_cast<double>(state.iterations() * kPairs);
}
BENCHMARK(BM_MprBoxSweep);

void BM_BoxBisectionReference(benchmark::State& state) {
    const std::vector<Pair>& p = pairs();
    f32 total = 0.0f;
    for (auto _ : state)
        for (const Pair& q : p) {
            auto at = [&](f32 t) {
                return AabbRecord{add(q.box.minpos, scale(q.motion, t)),
                                  add(q.box.maxpos, scale(q.motion, t))};
            };
            if (touching(q, at(0.0f)) || !touching(q, at(1.0f)))
                continue;
            f32 lo = 0.0f, hi = 1.0f;
            for (u32 k = 0; k < kHalvings; ++k) {
                const f32 mid = 0.5f * (lo + hi);
                (touching(q, at(mid)) ? hi : lo) = mid;
            }
            total += hi;
        }
    benchmark::DoNotOptimize(total);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kPairs);
}
BENCHMARK(BM_BoxBisectionReference);

} // namespace

BENCHMARK_MAIN();
