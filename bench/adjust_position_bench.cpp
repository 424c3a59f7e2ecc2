// The collision world of 20,000 triangles in 16 bodies (every other one placed by a rotation) over a
// 256 x 256 height field. 256 capsule adjust-position queries, what the chain and IK units ask in a
// frame, should take under 2 ms (an eighth of the 16.7 ms frame); sphere casts through the scene
// against the brute-force minimum of the per-triangle sweep over every face and cell triangle, which
// setup checks they agree with, should answer at least 20 times as many casts a second.
#include "engine/collision/collision_param.h"
#include "engine/core/math/vector_ops.h"
#include "engine/geometry/geometry_sweeps.h"
#include "tests/collision_world/collision_world.h"

#include <benchmark/benchmark.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

constexpr u32 kQueries = 256;
constexpr u32 kCasts = 2000;
constexpr f32 kRadius = 0.4f;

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
            std::fprintf(stderr, "adjust_position_bench: the world did not load\n");
            std::exit(1);
        }
        u32 s = 17;
        auto r = [&](f32 a) { return (collision_world::random01(s) * 2.0f - 1.0f) * a; };
        // Chain links and IK targets: short steps with gravity, half of them resting on the floor
        // (each pass meets it), half among the bodies.
        const f32 floor = -spec.span * 0.5f;
        for (u32 i = 0; i < kQueries; ++i) {
            const f32 y = i % 2 == 0 ? floor + kRadius + 0.1f + std::fabs(r(0.2f)) : r(spec.span * 0.15f);
            const Vector3 a{r(spec.span), y, r(spec.span), 0.0f};
            moves.push_back({a, {a.x + r(0.3f), a.y - 0.2f - std::fabs(r(0.3f)), a.z + r(0.3f), 0.0f}});
        }
        for (u32 i = 0; i < kCasts; ++i) {
            const Vector3 a{r(spec.span), r(spec.span * 0.5f), r(spec.span), 0.0f};
            casts.push_back({a, {a.x + r(8), a.y - std::fabs(r(8)) - 1.0f, a.z + r(8), 0.0f}});
        }
        u32 met = 0;
        for (u32 i = 0; i < kQueries; ++i)
            met += adjust(i) != 0 ? 1u : 0u;
        std::fprintf(stderr, "adjust_position_bench: %u of %u adjust-position queries meet something\n", met,
                     kQueries);
        for (u32 i = 0; i < kCasts; i += 41) {
            bool touching = false;
            const f32 expected = brute(i, &touching);
            if (touching)
                continue;
            const f32 got = cast(i);
            if ((expected == FLT_MAX) != (got == FLT_MAX) ||
                (got != FLT_MAX && std::fabs(got - expected) > 0.02f * length(sub(casts[i].b, casts[i].a)))) {
                std::fprintf(stderr, "adjust_position_bench: cast %u: %g, reference %g\n", i, got, expected);
                std::exit(1);
            }
        }
    }
    u32 adjust(u32 i) {
        Vector3 target = moves[i].b;
        return world->system.adjustCapsule(&target, moves[i].a, {{0, 0, 0, 0}, {0, 0.8f, 0, 0}, kRadius},
                                           &param);
    }
    f32 cast(u32 i) {
        Vector3 target = casts[i].b;
        sCollision::TriangleInfo out;
        return world->system.castSphereQuery(&target, casts[i].a, {{0, 0, 0}, kRadius}, &out, &param) != 0
                   ? out.mCastDistance
                   : FLT_MAX;
    }
    // The per-triangle sweep over every face and cell triangle, one-sided, with the edges the
    // fixture's meshes leave collidable.
    f32 brute(u32 i, bool* touching) const {
        const Vector3 m = sub(casts[i].b, casts[i].a);
        const Vector3 c = casts[i].a;
        const SphereRecord sphere{{c.x, c.y, c.z}, kRadius};
        f32 best = FLT_MAX;
        for (const collision_world::WorldTriangle& t : world->triangles) {
            if (-kRadius > dot(t.n, c) - dot(t.n, t.v[0]) || dot(m, t.n) > 0.0f)
                continue;
            GeomContact k;
            clearContact(k);
            if (!sweepSphereMeshTriangle(sphere, {t.v[0], t.v[1], t.v[2]}, t.n, m, &k, true, true,
                                         t.body < 0))
                continue;
            if (k.toi == 0.0f)
                *touching = true;
            best = std::min(best, k.toi);
        }
        return best;
    }
    struct Move {
        Vector3 a, b;
    };
    std::unique_ptr<collision_world::World> world;
    sCollision::Param param;
    std::vector<Move> moves;
    std::vector<Move> casts;
};

Scene& scene() {
    static Scene s;
    return s;
}

void BM_AdjustCapsuleFrame(benchmark::State& state) {
    Scene& s = scene();
    for (auto _ : state) {
        u32 sum = 0;
        for (u32 i = 0; i < kQueries; ++i)
            sum += s.adjust(i) & 0xf;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kQueries);
}
BENCHMARK(BM_AdjustCapsuleFrame)->Unit(benchmark::kMillisecond);

void BM_CastSphere(benchmark::State& state) {
    Scene& s = scene();
    for (auto _ : state) {
        f32 sum = 0.0f;
        for (u32 i = 0; i < kCasts; ++i)
            sum += s.cast(i) != FLT_MAX ? 1.0f : 0.0f;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kCasts);
}
BENCHMARK(BM_CastSphere)->Unit(benchmark::kMillisecond);

void BM_SphereBruteForceMinimum(benchmark::State& state) {
    Scene& s = scene();
    constexpr u32 kBrute = 20; // a sample: every face and cell triangle per cast
    for (auto _ : state) {
        f32 sum = 0.0f;
        bool touching = false;
        for (u32 i = 0; i < kBrute; ++i)
            sum += s.brute(i, &touching);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kBrute);
}
BENCHMARK(BM_SphereBruteForceMinimum)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
