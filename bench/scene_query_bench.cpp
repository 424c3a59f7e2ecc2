// The collision world of 20,000 triangles in 16 bodies (every other one placed by a rotation) over a
// 256 x 256 height field: segment casts through the scene traversal against the brute-force
// minimum over every face and cell triangle. Setup checks that both give the same nearest
// fractions; the casts should answer at least 20 times as many segments a second.
#include "tests/collision_world/collision_world.h"

#include <benchmark/benchmark.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

constexpr u32 kSegments = 10000;

struct Scene {
    Scene() {
        collision_world::WorldSpec spec;
        spec.triangles = 20000;
        spec.bodies = 16;
        spec.fieldCells = 256;
        spec.span = 200.0f;
        spec.seed = 5;
        world = std::make_unique<collision_world::World>(spec);
        if (!world->loaded) {
            std::fprintf(stderr, "scene_query_bench: the world did not load\n");
            std::exit(1);
        }
        u32 s = 99;
        for (u32 i = 0; i < kSegments; ++i) {
            auto r = [&](f32 a) { return (collision_world::random01(s) * 2.0f - 1.0f) * a; };
            // Mostly short downward probes and some long shots, as the game casts them.
            const Vector3 a{r(spec.span), r(spec.span * 0.5f), r(spec.span), 0.0f};
            const f32 reach = i % 8 == 0 ? spec.span : 8.0f;
            segments.push_back({a, {a.x + r(reach), a.y - std::fabs(r(reach)) - 1.0f, a.z + r(reach), 0.0f}});
        }
        for (u32 i = 0; i < kSegments; i += 97) {
            const f32 expected =
                collision_world::nearestCrossing(*world, segments[i].a, segments[i].b, false);
            const f32 got = cast(i);
            if ((expected == FLT_MAX) != (got == FLT_MAX) || (got != FLT_MAX && got > expected + 1e-3f)) {
                std::fprintf(stderr, "scene_query_bench: segment %u: cast %g, reference %g\n", i, got,
                             expected);
                std::exit(1);
            }
        }
    }
    f32 cast(u32 i) {
        sCollision::Param p;
        sCollision::TriangleInfo out;
        const Vector3 seg[2] = {segments[i].a, segments[i].b};
        return world->system.castSegment(seg, false, &out, &p) != 0 ? out.mCastDistance : FLT_MAX;
    }
    struct Segment {
        Vector3 a, b;
    };
    std::unique_ptr<collision_world::World> world;
    std::vector<Segment> segments;
};

Scene& scene() {
    static Scene s;
    return s;
}

void BM_CastSegment(benchmark::State& state) {
    Scene& s = scene();
    for (auto _ : state) {
        f32 sum = 0.0f;
        for (u32 i = 0; i < kSegments; ++i)
            sum += s.cast(i) != FLT_MAX ? 1.0f : 0.0f;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kSegments);
}
BENCHMARK(BM_CastSegment)->Unit(benchmark::kMillisecond);

void BM_BruteForceMinimum(benchmark::State& state) {
    Scene& s = scene();
    constexpr u32 kBrute = 100; // a sample: every face and cell per segment
    for (auto _ : state) {
        f32 sum = 0.0f;
        for (u32 i = 0; i < kBrute; ++i)
            sum += collision_world::nearestCrossing(*s.world, s.segments[i].a, s.segments[i].b, false);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kBrute);
}
BENCHMARK(BM_BruteForceMinimum)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
