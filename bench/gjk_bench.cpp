// GJK over 4,096 seeded convex pairs known through their support slots (spheres, boxes and
// capsules): the intersection test, the GJK sweep, and the reference the sweep replaces, a
// bisection of the intersection test along the motion (20 halvings, the same tolerance of the time
// of impact), each in pairs per second. The sweep reports the mean and largest GJK iterations of
// its casts; the limit is 64 and none should reach it.
#include "engine/core/math/vector_ops.h"
#include "engine/geometry/convex_pair.h"
#include "engine/geometry/gjk_casts.h"

#include "engine/geometry/tests/convex_support_shapes.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

namespace {

using geom_test::SupportBox;
using geom_test::SupportCapsule;
using geom_test::SupportSphere;

constexpr u32 kPairs = 4096;
constexpr u32 kHalvings = 20;

// A shape carried by an offset, for the bisection's trial positions.
class Offset : public DvGeomConvex {
public:
    explicit Offset(DvGeomConvex* base) : DvGeomConvex(base->mType), mpBase(base) {}
    Vector3* getSupport(Vector3* out, const Vector3* d) override {
        mpBase->getSupport(out, d);
        *out = add(*out, mOffset);
        return out;
    }
    Vector3* getCenter(Vector3* out) override {
        mpBase->getCenter(out);
        *out = add(*out, mOffset);
        return out;
    }
    DvGeomConvex* mpBase;
    Vector3 mOffset{};
};

struct Pairs {
    std::vector<std::unique_ptr<DvGeomConvex>> a, b;
    std::vector<Vector3> motion;
};

Vector3 vec(f32 x, f32 y, f32 z) {
    return {x, y, z, 0.0f};
}

const Pairs& pairs() {
    static const Pairs all = [] {
        Pairs p;
        std::mt19937 rng(4096);
        std::uniform_real_distribution<f32> unit(-1.0f, 1.0f), size(0.2f, 1.2f), far(2.0f, 6.0f);
        auto point = [&](f32 s) { return vec(s * unit(rng), s * unit(rng), s * unit(rng)); };
        auto shape = [&](u32 kind, const Vector3& c) -> std::unique_ptr<DvGeomConvex> {
            if (kind == 0)
                return std::make_unique<SupportSphere>(c, size(rng));
            if (kind == 1) {
                const Vector3 h = vec(size(rng), size(rng), size(rng));
                return std::make_unique<SupportBox>(sub(c, h), add(c, h));
            }
            const Vector3 half = point(0.8f);
            return std::make_unique<SupportCapsule>(sub(c, half), add(c, half), size(rng));
        };
        for (u32 i = 0; i < kPairs; ++i) {
            const Vector3 ca = point(2.0f);
            Vector3 dir = point(1.0f);
            dir = scale(dir, 1.0f / std::max(length(dir), 0.1f));
            const Vector3 cb = add(ca, scale(dir, far(rng)));
            p.a.push_back(shape(i % 3, ca));
            p.b.push_back(shape((i / 3) % 3, cb));
            // Towards B, give or take, and sometimes short of it.
            p.motion.push_back(scale(add(sub(cb, ca), point(1.0f)), 0.4f + 0.9f * (0.5f + 0.5f * unit(rng))));
        }
        return p;
    }();
    return all;
}

void BM_GjkIntersect(benchmark::State& state) {
    const Pairs& p = pairs();
    DvCollisionGjk gjk;
    u32 hits = 0;
    u64 sum = 0;
    u32 most = 0;
    for (auto _ : state)
        for (u32 i = 0; i < kPairs; ++i) {
            ConvexPair pair(p.a[i].get(), p.b[i].get());
            gjk_epa::RunCounts counts;
            hits += gjk_epa::intersect(gjk, pair, nullptr, nullptr, &counts) ? 1 : 0;
            sum += counts.gjkIterations;
            most = std::max(most, counts.gjkIterations);
        }
    benchmark::DoNotOptimize(hits);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kPairs);
    state.counters["gjk mean"] = static_cast<double>(sum) / static_cast<double>(state.iterations() * kPairs);
    state.counters["gjk max"] = most;
}
BENCHMARK(BM_GjkIntersect);

void BM_GjkSweep(benchmark::State& state) {
    const Pairs& p = pairs();
    DvCollisionGjk gjk;
    u32 hits = 0;
    u64 sum = 0;
    u32 most = 0;
    for (auto _ : state)
        for (u32 i = 0; i < kPairs; ++i) {
            ConvexPair pair(p.a[i].get(), p.b[i].get());
            GeomContact a, b;
            gjk_epa::RunCounts counts;
            hits +=
                gjk_epa::sweep(gjk, pair, p.motion[i], {}, &a, &b, gjk_epa::StartContact::Intersect, &counts)
                    ? 1
                    : 0;
            sum += counts.gjkIterations;
            most = std::max(most, counts.gjkIterations);
        }
    benchmark::DoNotOptimize(hits);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kPairs);
    state.counters["hit share"] =
        static_cast<double>(hits) / static_cast<double>(state.iterations() * kPairs);
    state.counters["gjk mean"] = static_cast<double>(sum) / static_cast<double>(state.iterations() * kPairs);
    state.counters["gjk max"] = most;
}
BENCHMARK(BM_GjkSweep);

// The reference: touching at the start, missing at the end, else 20 halvings of the fraction.
void BM_BisectionReference(benchmark::State& state) {
    const Pairs& p = pairs();
    DvCollisionGjk gjk;
    f32 total = 0.0f;
    for (auto _ : state)
        for (u32 i = 0; i < kPairs; ++i) {
            Offset moved(p.a[i].get());
            auto touches = [&](f32 t) {
                moved.mOffset = scale(p.motion[i], t);
                return gjk.gjkIntersect(&moved, p.b[i].get(), nullptr, nullptr);
            };
            if (touches(0.0f) || !touches(1.0f))
                continue;
            f32 lo = 0.0f, hi = 1.0f;
            for (u32 k = 0; k < kHalvings; ++k) {
                const f32 mid = 0.5f * (lo + hi);
                (touches(mid) ? hi : lo) = mid;
            }
            total += hi;
        }
    benchmark::DoNotOptimize(total);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kPairs);
}
BENCHMARK(BM_BisectionReference);

} // namespace

BENCHMARK_MAIN();
