// The uniform grid: 256 x 256 cells over 131,072 primitive boxes, each listed in every cell its box
// covers. Segment and box queries through the grid (the callback skips a primitive already met in
// the query by its stamp and tests its box) against a scan of every primitive box with the same
// test; the grid should answer at least 30 times as many queries a second.
#include "engine/geometry/dynamic_bvh.h"
#include "engine/geometry/geometry_overlaps.h"
#include "engine/geometry/grid_collision.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace {

constexpr u16 kCells = 256;
constexpr u32 kPrimitives = 131072;
constexpr u32 kQueries = 256;
constexpr f32 kWorld = 1024.0f; // 4 x 4 cells

struct Scene {
    Scene() {
        const AabbRecord bounds{{0.0f, -64.0f, 0.0f, 0.0f}, {kWorld, 64.0f, kWorld, 0.0f}};
        // Primitive numbers run up to 131071, more than 16 bits can hold, so the cell entries need
        // the 32-bit index.
        grid.create(bounds, kCells, kCells, cGridCollision::kIndexU32);
        // The fixed seed gives the same boxes and queries on each run of a build. The draws share
        // one generator, so adding or reordering any of them changes the whole scene after that
        // point.
        std::mt19937 rng(154);
        // A box starts at 1016 at most and is at most 6 wide, so it ends by 1022 and its last cell
        // is 1022 / 4 = 255. The loops below need no clamping because of this margin.
        std::uniform_real_distribution<f32> at(0.0f, kWorld - 8.0f), height(-32.0f, 32.0f), size(1.0f, 6.0f);
        const f32 cell = kWorld / kCells;
        for (u32 i = 0; i < kPrimitives; ++i) {
            const f32 x = at(rng), y = height(rng), z = at(rng), s = size(rng);
            boxes.push_back({{x, y, z, 0.0f}, {x + s, y + s * 0.5f, z + s, 0.0f}});
            // Both ends are inclusive: with x = 3 and s = 6 the box reaches 9 and is listed in
            // columns 0, 1 and 2. A box can thus sit in up to 3 x 3 cells, which is why a query
            // may meet it repeatedly.
            for (u32 cx = static_cast<u32>(x / cell); cx <= static_cast<u32>((x + s) / cell); ++cx)
                for (u32 cz = static_cast<u32>(z / cell); cz <= static_cast<u32>((z + s) / cell); ++cz)
                    grid.appendCellEntry(cx, cz, i);
        }
        seen.assign(kPrimitives, 0);
        std::uniform_real_distribution<f32> where(0.0f, kWorld), dir(-1.0f, 1.0f), length(16.0f, 64.0f),
            extent(4.0f, 16.0f);
        for (u32 i = 0; i < kQueries; ++i) {
            const Vector3 a{where(rng), height(rng), where(rng), 0.0f};
            // Dividing by the direction's length makes the segment 16 to 64 units long whatever
            // the direction; the 0.2 keeps it mostly level.
            const f32 dx = dir(rng), dy = dir(rng) * 0.2f, dz = dir(rng),
                      l = length(rng) / std::sqrt(dx * dx + dy * dy + dz * dz);
            DvGeomLineSegment s;
            s.mLineSegment = {a, {a.x + dx * l, a.y + dy * l, a.z + dz * l, 0.0f}};
            segments.push_back(s);
            const f32 e = extent(rng);
            DvGeomAABB b;
            b.mAABB = {{a.x - e, a.y - e, a.z - e, 0.0f}, {a.x + e, a.y + e, a.z + e, 0.0f}};
            queryBoxes.push_back(b);
        }
    }
    cGridCollision grid;
    std::vector<AabbRecord> boxes;
    std::vector<u32> seen; // the stamp of the last query that tested each primitive
    std::vector<DvGeomLineSegment> segments;
    std::vector<DvGeomAABB> queryBoxes;
};

// Built on the first call, which the benchmarks make before their timed loops, and then shared,
// including the stamps in seen.
Scene& scene() {
    static Scene s;
    return s;
}

bool segmentTest(const AabbRecord& box, const DvGeomLineSegment& q) {
    return isHitAABBSegment(box, q.mLineSegment, nullptr);
}
bool boxTest(const AabbRecord& box, const DvGeomAABB& q) {
    return isHitAABBAABB(q.mAABB, box);
}

template <class Shape, bool (*test)(const AabbRecord&, const Shape&)> struct Visitor {
    Scene* scene;
    const Shape* query;
    u32 hits = 0;

    // Called with a primitive from a visited cell; returns 1 only for the first meeting that
    // passes the test, so hits counts distinct primitives.
    static s32 visit(void* context, u32, u32, s32 primitive, void*, const GridQueryStamp* stamp) {
        auto* v = static_cast<Visitor*>(context);
        u32& seen = v->scene->seen[static_cast<u32>(primitive)];
        if (seen == stamp->stamp)
            return 0;
        // Stamped before the test so that a miss is not tested again from another cell either.
        seen = stamp->stamp;
        if (!test(v->scene->boxes[static_cast<u32>(primitive)], *v->query))
            return 0;
        ++v->hits;
        return 1;
    }
};

template <class Shape, std::vector<Shape> Scene::*queries, bool (*test)(const AabbRecord&, const Shape&)>
void BM_GridQueries(benchmark::State& state) {
    Scene& s = scene();
    u32 hits = 0;
    for (auto _ : state)
        for (Shape& q : s.*queries) {
            // A fresh visitor per query; its hits are added to the total afterwards.
            Visitor<Shape, test> v{&s, &q};
            benchmark::DoNotOptimize(
                s.grid.queryGeometryAll(&q, &v, Visitor<Shape, test>::visit, nullptr, 0));
            hits += v.hits;
        }
    // One iteration runs the whole query list, so items per second means queries per second, the
    // figure to compare between grid and scan.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kQueries);
    state.counters["hits"] = benchmark::Counter(hits, benchmark::Counter::kAvgIterations);
}

template <class Shape, std::vector<Shape> Scene::*queries, bool (*test)(const AabbRecord&, const Shape&)>
void BM_ScanQueries(benchmark::State& state) {
    Scene& s = scene();
    u32 hits = 0;
    // Each iteration makes 256 x 131072 = 33,554,432 tests, with no stamps since each box comes up
    // once per query.
    for (auto _ : state)
        for (const Shape& q : s.*queries)
            for (const AabbRecord& box : s.boxes)
                hits += test(box, q) ? 1 : 0;
    benchmark::DoNotOptimize(hits);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kQueries);
    // Averaged over iterations, this is the hit count of one pass, comparable with the grid's
    // count for the same shape.
    state.counters["hits"] = benchmark::Counter(hits, benchmark::Counter::kAvgIterations);
}

} // namespace

// Reported times cover a pass of 256 queries, in microseconds for the grid and milliseconds for
// the scan.
BENCHMARK_TEMPLATE(BM_GridQueries, DvGeomLineSegment, &Scene::segments, segmentTest)
    ->Name("GridSegmentQueries")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_ScanQueries, DvGeomLineSegment, &Scene::segments, segmentTest)
    ->Name("ScanSegmentQueries")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_GridQueries, DvGeomAABB, &Scene::queryBoxes, boxTest)
    ->Name("GridBoxQueries")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_ScanQueries, DvGeomAABB, &Scene::queryBoxes, boxTest)
    ->Name("ScanBoxQueries")
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
