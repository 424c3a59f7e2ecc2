// Pair tests of the geometry library over 4,096 seeded pairs per family, reported as pairs per
// second. The oriented box pairs are mostly apart, as in the tree walks and the collider: the
// test mode's early exit should run well ahead of the contact mode on them.
#include "engine/core/math/vector_ops.h"
#include "engine/geometry/box_box_contacts.h"
#include "engine/geometry/box_contacts.h"
#include "engine/geometry/box_overlaps.h"
#include "engine/geometry/geometry_distances.h"
#include "engine/geometry/geometry_overlaps.h"
#include "engine/geometry/sphere_capsule_contacts.h"
#include "engine/geometry/triangle_box_contacts.h"
#include "engine/geometry/triangle_contacts.h"
#include "engine/geometry/triangle_overlaps.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

// Times one geometry routine per benchmark over a shared set of random shapes. The set is built
// once, on the first call to pairs(), and is read-only afterwards. Each benchmark fetches it
// before handing a small lambda to runPairs, which keeps the building outside the timed loop.
// runPairs calls the lambda for each index, counts the true results and turns the totals into a
// rate and a hit share.
constexpr u32 kPairs = 4096;

// Parallel arrays of kPairs entries each, so a single index picks both operands of a test, even
// from different families.
struct Pairs {
    std::vector<ObbRecord> obbA, obbB;
    std::vector<AabbRecord> aabbA, aabbB;
    std::vector<SphereRecord> spheres;
    std::vector<CapsuleRecord> capsules;
    std::vector<SegmentRecord> segments;
    std::vector<TriangleRecord> triangles;
};

Vector3 vec(f32 x, f32 y, f32 z) {
    return {x, y, z, 0.0f};
}

// Rows of a rotation from a random unit quaternion, then the centre.
ObbRecord randomBox(std::mt19937& rng, f32 spread) {
    std::uniform_real_distribution<f32> u(-1.0f, 1.0f), pos(-spread, spread), ext(0.2f, 1.0f);
    f32 q[4] = {u(rng), u(rng), u(rng), u(rng)};
    // The small term keeps the division finite if all four draws are close to zero. Its cost is a
    // length a hair under one: a raw length of 1 is scaled by about 0.999999.
    const f32 l = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]) + 1e-6f;
    for (f32& c : q)
        c /= l;
    const f32 w = q[0], x = q[1], y = q[2], z = q[3];
    // The braces matter: the copy loop below leaves the fourth column of the first three rows
    // unwritten, so those entries come from this initialisation.
    ObbRecord o{};
    // Row i is where the rotation takes axis i. A quarter turn about z has w = z = 0.7071, which
    // gives the rows {0, 1, 0}, {-1, 0, 0} and {0, 0, 1}.
    const f32 m[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y + w * z), 2 * (x * z - w * y)},
                         {2 * (x * y - w * z), 1 - 2 * (x * x + z * z), 2 * (y * z + w * x)},
                         {2 * (x * z + w * y), 2 * (y * z - w * x), 1 - 2 * (x * x + y * y)}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            o.coord.m[i][j] = m[i][j];
    // The commas sequence the draws, so x, y and z take successive values from the generator. The
    // centre sits in the last row, matching the axes stored as rows.
    o.coord.m[3][0] = pos(rng), o.coord.m[3][1] = pos(rng), o.coord.m[3][2] = pos(rng),
    o.coord.m[3][3] = 1.0f;
    o.extent = vec(ext(rng), ext(rng), ext(rng));
    return o;
}

const Pairs& pairs() {
    static const Pairs p = [] {
        Pairs s;
        std::mt19937 rng(20261220);
        std::uniform_real_distribution<f32> c(-4.0f, 4.0f), r(0.2f, 1.0f);
        auto point = [&] { return vec(c(rng), c(rng), c(rng)); };
        // One generator feeds all the families, so adding, removing or moving a draw here changes
        // the shapes that follow, and with them the hit shares and timings.
        for (u32 i = 0; i < kPairs; ++i) {
            // Spread over 8 units against boxes at most 2 across: most pairs are apart.
            s.obbA.push_back(randomBox(rng, 4.0f));
            s.obbB.push_back(randomBox(rng, 4.0f));
            // Half sizes are at least 0.2, so the minimum corner stays below the maximum: a centre
            // of 1 with a half size of 0.5 spans 0.5 to 1.5.
            const Vector3 a = point(), b = point(), h = vec(r(rng), r(rng), r(rng));
            s.aabbA.push_back({sub(a, h), add(a, h)});
            s.aabbB.push_back({sub(b, h), add(b, h)});
            s.spheres.push_back({{c(rng), c(rng), c(rng)}, r(rng)});
            s.capsules.push_back({point(), point(), r(rng)});
            s.segments.push_back({point(), point()});
            s.triangles.push_back({point(), point(), point()});
        }
        return s;
    }();
    return p;
}

// The body is a template parameter rather than a std::function, so the compiler can inline the
// lambda and the loop adds little to the measured call. Its result must convert to bool.
template <typename Body> void runPairs(benchmark::State& state, Body body) {
    u32 hits = 0;
    for (auto _ : state) {
        for (u32 i = 0; i < kPairs; ++i)
            hits += body(i) ? 1u : 0u;
        // Makes the count observable, so the optimiser cannot discard the tests that feed it.
        benchmark::DoNotOptimize(hits);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kPairs);
    // Hits add up over all iterations, hence the division by iterations times pairs: 4,096 hits in
    // 10 iterations give 4,096 / 40,960 = 0.1.
    state.counters["hit share"] =
        static_cast<double>(hits) / (static_cast<double>(state.iterations()) * kPairs);
}

void BM_IsHitOBBOBB(benchmark::State& state) {
    const Pairs& p = pairs();
    runPairs(state, [&](u32 i) { return isHitOBBOBB(p.obbA[i], p.obbB[i]); });
}
BENCHMARK(BM_IsHitOBBOBB);

void BM_ContactOBBOBB(benchmark::State& state) {
    const Pairs& p = pairs();
    // Output slots shared by all the calls; only the returned hit is counted.
    GeomContact a, b;
    runPairs(state, [&](u32 i) { return contactOBBOBB(p.obbA[i], p.obbB[i], &a, &b); });
}
BENCHMARK(BM_ContactOBBOBB);

void BM_ContactAABBAABB(benchmark::State& state) {
    const Pairs& p = pairs();
    GeomContact a, b;
    runPairs(state, [&](u32 i) { return contactAABBAABB(p.aabbA[i], p.aabbB[i], &a, &b); });
}
BENCHMARK(BM_ContactAABBAABB);

void BM_ContactCapsuleSphere(benchmark::State& state) {
    const Pairs& p = pairs();
    GeomContact a, b;
    runPairs(state, [&](u32 i) { return contactCapsuleSphere(p.capsules[i], p.spheres[i], &a, &b); });
}
BENCHMARK(BM_ContactCapsuleSphere);

void BM_IsHitCapsuleCapsule(benchmark::State& state) {
    const Pairs& p = pairs();
    // Tests each capsule against its neighbour in the same array. The modulo wraps the last index,
    // 4,095, to 0, and no capsule meets itself.
    runPairs(state, [&](u32 i) { return isHitCapsuleCapsule(p.capsules[i], p.capsules[(i + 1) % kPairs]); });
}
BENCHMARK(BM_IsHitCapsuleCapsule);

void BM_SqDistAABBSegment(benchmark::State& state) {
    const Pairs& p = pairs();
    // The distance is squared, but a limit of 1 is the same either way. The comparison supplies
    // the bool that runPairs counts.
    runPairs(state, [&](u32 i) { return sqDistAABBSegment(p.aabbA[i], p.segments[i], nullptr) < 1.0f; });
}
BENCHMARK(BM_SqDistAABBSegment);

void BM_ContactOBBSegment(benchmark::State& state) {
    const Pairs& p = pairs();
    GeomContact a;
    f32 t = 0.0f;
    runPairs(state, [&](u32 i) { return contactOBBSegment(p.obbA[i], p.segments[i], &a, &t); });
}
BENCHMARK(BM_ContactOBBSegment);

void BM_ContactOBBSphere(benchmark::State& state) {
    const Pairs& p = pairs();
    GeomContact a, b;
    runPairs(state, [&](u32 i) { return contactOBBSphere(p.obbA[i], p.spheres[i], &a, &b); });
}
BENCHMARK(BM_ContactOBBSphere);

void BM_IsHitTriangleAABB(benchmark::State& state) {
    const Pairs& p = pairs();
    runPairs(state, [&](u32 i) { return isHitTriangleAABB(p.triangles[i], p.aabbA[i]); });
}
BENCHMARK(BM_IsHitTriangleAABB);

void BM_IsHitTriangleTriangle(benchmark::State& state) {
    const Pairs& p = pairs();
    // Here the partner is seven places on, so index 4,095 pairs with 4,102 % 4,096 = 6.
    runPairs(state,
             [&](u32 i) { return isHitTriangleTriangle(p.triangles[i], p.triangles[(i + 7) % kPairs]); });
}
BENCHMARK(BM_IsHitTriangleTriangle);

// The triangle distance and contact routines on proper triangles: what their flat-triangle branch
// must not slow down.
void BM_SqDistTrianglePoint(benchmark::State& state) {
    const Pairs& p = pairs();
    // Borrows the first end of the segment as the query point, which needs no array of its own.
    runPairs(state, [&](u32 i) { return sqDistTrianglePoint(p.triangles[i], p.segments[i].p1) < 1.0f; });
}
BENCHMARK(BM_SqDistTrianglePoint);

void BM_SqDistTriangleSegment(benchmark::State& state) {
    const Pairs& p = pairs();
    f32 t = 0.0f;
    runPairs(state, [&](u32 i) { return sqDistTriangleSegment(p.triangles[i], p.segments[i], &t) < 1.0f; });
}
BENCHMARK(BM_SqDistTriangleSegment);

void BM_ContactTriangleSphere(benchmark::State& state) {
    const Pairs& p = pairs();
    GeomContact a, b;
    runPairs(state, [&](u32 i) { return contactTriangleSphere(p.triangles[i], p.spheres[i], &a, &b); });
}
BENCHMARK(BM_ContactTriangleSphere);

void BM_ContactTriangleCapsule(benchmark::State& state) {
    const Pairs& p = pairs();
    GeomContact a, b;
    runPairs(state, [&](u32 i) { return contactTriangleCapsule(p.triangles[i], p.capsules[i], &a, &b); });
}
BENCHMARK(BM_ContactTriangleCapsule);

void BM_ContactTriangleAABB(benchmark::State& state) {
    const Pairs& p = pairs();
    GeomContact a, b;
    runPairs(state, [&](u32 i) { return contactTriangleAABB(p.triangles[i], p.aabbA[i], &a, &b); });
}
BENCHMARK(BM_ContactTriangleAABB);

} // namespace

// Defines the program's main, so it must stay outside the unnamed namespace. It runs the
// benchmarks that the BENCHMARK lines registered during static initialisation.
BENCHMARK_MAIN();
