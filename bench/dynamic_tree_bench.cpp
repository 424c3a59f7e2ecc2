// The dynamic AABB tree over 4,096 seeded leaves: all-hits sphere and box queries against a scan
// of every leaf box with the same test (the tree should answer at least 20 times as many queries a
// second), and 1,024 moving leaves updated by reinsertion each frame (under 1 ms a frame).
#include "engine/geometry/dynamic_bvh.h"
#include "engine/geometry/geometry_overlaps.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

constexpr u32 kLeaves = 4096;
constexpr u32 kMoving = 1024;
constexpr u32 kQueries = 256;

BVHBox boxAt(f32 x, f32 y, f32 z, f32 size) {
    return BVHBox{{x, y, z, 0.0f}, {x + size, y + size, z + size, 0.0f}};
}

struct Scene {
    Scene() {
        std::mt19937 rng(4096);
        std::uniform_real_distribution<f32> at(-500.0f, 500.0f);
        std::uniform_real_distribution<f32> size(1.0f, 8.0f);
        for (u32 i = 0; i < kLeaves; ++i) {
            boxes.push_back(boxAt(at(rng), at(rng), at(rng), size(rng)));
            handles.push_back(tree.insertLeaf(boxes.back(), reinterpret_cast<void*>(uintptr_t{i})));
        }
        std::uniform_real_distribution<f32> radius(5.0f, 30.0f);
        for (u32 i = 0; i < kQueries; ++i) {
            DvGeomSphere s;
            s.mSphere = {Float3{at(rng), at(rng), at(rng)}, radius(rng)};
            spheres.push_back(s);
            DvGeomAABB b;
            b.mAABB = boxAt(at(rng), at(rng), at(rng), 2.0f * radius(rng));
            queryBoxes.push_back(b);
        }
    }
    cDynamicBVHCollision tree;
    std::vector<BVHBox> boxes;
    std::vector<cDynamicBVHCollision::Node*> handles;
    std::vector<DvGeomSphere> spheres;
    std::vector<DvGeomAABB> queryBoxes;
};

Scene& scene() {
    static Scene s;
    return s;
}

s32 countHit(void* context, DvGeometry*, void*, void*) {
    ++*static_cast<u32*>(context);
    return 1;
}

bool sphereTest(const BVHBox& box, const DvGeomSphere& q) {
    return isHitAABBSphere(box, q.mSphere);
}
bool boxTest(const BVHBox& box, const DvGeomAABB& q) {
    return isHitAABBAABB(q.mAABB, box);
}

// All-hits queries of the tree with each shape of `queries`.
template <class Shape, std::vector<Shape> Scene::*queries> void BM_TreeQueries(benchmark::State& state) {
    Scene& s = scene();
    u32 hits = 0;
    for (auto _ : state)
        for (Shape& q : s.*queries)
            benchmark::DoNotOptimize(s.tree.queryGeometry(&q, &hits, countHit, nullptr, false, -1));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kQueries);
    state.counters["hits"] = hits;
}

// The same queries as a scan of every leaf box with the tree's box test.
template <class Shape, std::vector<Shape> Scene::*queries, bool (*test)(const BVHBox&, const Shape&)>
void BM_ScanQueries(benchmark::State& state) {
    Scene& s = scene();
    u32 hits = 0;
    for (auto _ : state)
        for (const Shape& q : s.*queries)
            for (const BVHBox& box : s.boxes)
                hits += test(box, q) ? 1 : 0;
    benchmark::DoNotOptimize(hits);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kQueries);
}

// One frame: each of the first 1,024 leaves steps along x and back, reinserted from the root.
void BM_MoveLeavesMode2(benchmark::State& state) {
    Scene& s = scene();
    f32 step = 0.75f;
    for (auto _ : state) {
        for (u32 i = 0; i < kMoving; ++i) {
            BVHBox& box = s.boxes[i];
            box.minpos.x += step;
            box.maxpos.x += step;
            s.tree.updateLeaf(box, s.handles[i], 2);
        }
        step = -step;
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kMoving);
}

} // namespace

BENCHMARK_TEMPLATE(BM_TreeQueries, DvGeomSphere, &Scene::spheres)
    ->Name("TreeSphereQueries")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_ScanQueries, DvGeomSphere, &Scene::spheres, sphereTest)
    ->Name("ScanSphereQueries")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_TreeQueries, DvGeomAABB, &Scene::queryBoxes)
    ->Name("TreeBoxQueries")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_ScanQueries, DvGeomAABB, &Scene::queryBoxes, boxTest)
    ->Name("ScanBoxQueries")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MoveLeavesMode2)->Name("MoveLeavesMode2")->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
