// A 512 x 512 height field (one quad a cell, a packed grid of 32-bit indices) and 10,000 box
// queries of 1 to 8 cells across: the field's query, which visits the cells the box covers and
// hands each quad over once, against a scan of every quad's footprint with the same test. Setup
// checks that both find the same quads; the field should answer at least 50 times as many queries
// a second.
#include "engine/collision/height_field.h"
#include "engine/core/stream/dv_memory_stream.h"
#include "tests/fixtures/collision/sbch_writer.h"

#include <benchmark/benchmark.h>

#include <algorithm>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

constexpr u16 kCells = 512;
constexpr u32 kQueries = 10000;
constexpr u32 kScanQueries = 50; // the scan is slow: a sample, counted per query
// World units a cell, so the 512 cells span 1,024 units on each side.
constexpr f32 kCellSize = 2.0f;

struct Footprint {
    f32 x0, z0, x1, z1;
};

// Compares x and z only, with closed bounds: a quad from x 6 to 8 still overlaps a box whose
// minimum x is 8.
bool overlaps(const Footprint& f, const AabbRecord& b) {
    return b.minpos.x <= f.x1 && b.maxpos.x >= f.x0 && b.minpos.z <= f.z1 && b.maxpos.z >= f.z0;
}

struct Scene {
    Scene() {
        collision_fixtures::HeightFieldSpec spec;
        spec.cellsX = kCells;
        spec.cellsZ = kCells;
        spec.maxX = kCells * kCellSize;
        spec.maxZ = kCells * kCellSize;
        spec.height = [](u32 x, u32 z) { return std::sin(x * 0.05f) * 4.0f + std::cos(z * 0.03f) * 3.0f; };
        bytes = collision_fixtures::writeHeightField(spec);
        DvMemoryStream in(bytes.data(), static_cast<u32>(bytes.size()), DvMemoryStream::kModeReadable);
        if (!field.load(&in)) {
            std::fprintf(stderr, "height_field_bench: the field did not load\n");
            std::abort();
        }
        // The callback looks footprints up by quad number, so they must be pushed in that order
        // with none skipped.
        for (u32 q = 0; q < field.mQuadNum; ++q) {
            const HeightFieldQuadRecord& r = field.getQuadRecord(q)->mRecord;
            footprints.push_back(
                {r.mX0 * kCellSize, r.mZ0 * kCellSize, r.mX1 * kCellSize, r.mZ1 * kCellSize});
        }
        std::mt19937 rng(102);
        // Extents are half-widths: 0.5 to 8 units make boxes 1 to 16 units wide, and one centred
        // near a border can hang over the edge. The fixed seed repeats the same boxes from run to
        // run.
        std::uniform_real_distribution<f32> where(0.0f, kCells * kCellSize), extent(0.5f, 8.0f);
        for (u32 i = 0; i < kQueries; ++i) {
            const f32 x = where(rng), z = where(rng), ex = extent(rng), ez = extent(rng);
            DvGeomAABB b;
            // The generated heights stay within 7 of zero, so a y range of -50 to 50 never decides
            // a hit.
            b.mAABB = {{x - ex, -50.0f, z - ez, 0.0f}, {x + ex, 50.0f, z + ez, 0.0f}};
            boxes.push_back(b);
        }
        // Needs the footprints and boxes filled above. Duplicates are kept in both lists, so a
        // quad handed over twice also fails the comparison.
        for (u32 i = 0; i < kScanQueries; ++i)
            if (fieldSet(i) != scanSet(i)) {
                std::fprintf(stderr, "height_field_bench: query %u finds other quads than the scan\n", i);
                std::abort();
            }
    }

    // Repeats the scan's footprint test on each quad the query offers, so both sides count hits by
    // the same rule.
    static s32 count(void* user, s32, s32, u32 quad, void* data, const GridQueryStamp*) {
        auto* self = static_cast<Scene*>(user);
        if (!overlaps(self->footprints[quad], *static_cast<const AabbRecord*>(data)))
            return 0;
        // Null during the timed queries, which then pay for no vector growth.
        if (self->collect != nullptr)
            self->collect->push_back(quad);
        return 1;
    }

    std::vector<u32> fieldSet(u32 i) {
        std::vector<u32> found;
        collect = &found;
        field.query(&boxes[i], this, &count, &boxes[i].mAABB, 0);
        // The list belongs to this call; a pointer left behind would have later queries append
        // through it after its lifetime.
        collect = nullptr;
        // The scan lists quads in ascending order, so the query's visiting order must be sorted
        // away before comparing.
        std::sort(found.begin(), found.end());
        return found;
    }
    std::vector<u32> scanSet(u32 i) const {
        std::vector<u32> found;
        for (u32 q = 0; q < footprints.size(); ++q)
            if (overlaps(footprints[q], boxes[i].mAABB))
                found.push_back(q);
        return found;
    }

    std::vector<u8> bytes;
    rCollisionHeightField field;
    std::vector<Footprint> footprints;
    std::vector<DvGeomAABB> boxes;
    std::vector<u32>* collect = nullptr;
};

// Built on first use and shared, so both benchmarks see the same boxes; they call it ahead of
// their timed loops, which keeps setup out of the figures.
Scene& scene() {
    static Scene s;
    return s;
}

void BM_HeightFieldQueries(benchmark::State& state) {
    Scene& s = scene();
    s32 hits = 0;
    for (auto _ : state)
        for (DvGeomAABB& b : s.boxes)
            hits |= s.field.query(&b, &s, &Scene::count, &b.mAABB, 0);
    benchmark::DoNotOptimize(hits);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kQueries);
}

void BM_ScanQueries(benchmark::State& state) {
    Scene& s = scene();
    u32 hits = 0;
    for (auto _ : state)
        for (u32 i = 0; i < kScanQueries; ++i)
            for (const Footprint& f : s.footprints)
                hits += overlaps(f, s.boxes[i].mAABB) ? 1 : 0;
    benchmark::DoNotOptimize(hits);
    // An iteration here runs 50 queries against 10,000 for the field, so items a second, not time
    // per iteration, is the figure to compare.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kScanQueries);
}

} // namespace

BENCHMARK(BM_HeightFieldQueries)->Name("HeightFieldBoxQueries")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanQueries)->Name("ScanBoxQueries")->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
