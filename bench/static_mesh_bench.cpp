// A static-body mesh of 100,000 triangles in 64 parts, each part and the root a four-wide or a
// two-wide tree: box and segment searches through the root and part steps against a scan of every
// primitive box with the same test. Setup checks that both find the same primitives; the searches
// should answer at least 30 times as many queries a second as the scan.
#include "engine/collision/static_mesh.h"
#include "engine/core/stream/dv_memory_stream.h"
#include "engine/geometry/dynamic_bvh.h"
#include "engine/geometry/geometry_overlaps.h"
#include "tests/fixtures/collision/sbc_writer.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

constexpr u32 kTriangles = 100000;
constexpr u32 kParts = 64;
constexpr u32 kQueries = 4096;
constexpr f32 kSpan = 400.0f;

// The user pointer of both callback levels: mesh and shape let the part step start its own query,
// and found adds up the hits of one whole search.
struct Search {
    rCollision* mesh;
    DvGeometry* shape;
    u32 part = 0;
    u32 found = 0;
};

s32 onPrimitive(void*, void* user, s32, const GridQueryStamp*) {
    ++static_cast<Search*>(user)->found;
    return 0;
}

// The root walk hands over a part's index as item. The same Search goes on to the primitive walk,
// so hits from several parts land in one count, and that walk's result is returned to the root
// walk.
s32 onPart(void*, void* user, s32 item, const GridQueryStamp*) {
    auto* s = static_cast<Search*>(user);
    return s->mesh->queryPartAll(static_cast<u32>(item), s->shape, nullptr, onPrimitive, s, 0);
}

struct Scene {
    explicit Scene(u32 layout) {
        initStaticTreeStacks();
        spec = collision_fixtures::clusteredMesh(kTriangles, kParts, 30, kSpan);
        // Root and parts get the same layout, so a run measures a single tree width from top to
        // bottom.
        spec.partLayout = spec.rootLayout = layout;
        bytes = collision_fixtures::writeSbc(spec).bytes;
        DvMemoryStream in(bytes.data(), static_cast<u32>(bytes.size()), DvMemoryStream::kModeReadable);
        if (!mesh.load(&in)) {
            std::fprintf(stderr, "static_mesh_bench: the mesh did not load\n");
            std::abort();
        }
        // Flattens the primitive boxes of all parts into one list, which the scan reads without
        // touching a tree.
        for (u32 p = 0; p < kParts; ++p)
            for (u32 k = 0; k < spec.parts[p].size(); ++k)
                boxes.push_back(collision_fixtures::sbcPrimitiveBox(spec, p, k));
        // The fixed seed gives both layouts' scenes the same queries, so their times can be
        // compared.
        std::mt19937 rng(142);
        std::uniform_real_distribution<f32> where(0.0f, kSpan), extent(0.5f, 6.0f), step(-8.0f, 8.0f);
        for (u32 i = 0; i < kQueries; ++i) {
            // e is half an edge: 0.5 to 6 gives boxes 1 to 12 wide, and one centred near 0 or
            // kSpan reaches past the span.
            const f32 x = where(rng), y = where(rng), z = where(rng), e = extent(rng);
            DvGeomAABB b;
            b.mAABB = {{x - e, y - e, z - e, 0.0f}, {x + e, y + e, z + e, 0.0f}};
            queryBoxes.push_back(b);
            DvGeomLineSegment s;
            // Elements in braces are evaluated left to right, so the three random steps are drawn
            // in the order x, y, z.
            s.mLineSegment = {{x, y, z, 0.0f}, {x + step(rng), y + step(rng), z + step(rng), 0.0f}};
            segments.push_back(s);
        }
        // Compares hit counts for the first 64 boxes and the first 64 segments; a mismatch ends
        // the process before anything is timed.
        for (u32 i = 0; i < 64; ++i)
            if (search(&queryBoxes[i]) != scan(&queryBoxes[i]) ||
                search(&segments[i]) != scan(&segments[i])) {
                std::fprintf(stderr, "static_mesh_bench: search and scan disagree on query %u\n", i);
                std::abort();
            }
    }
    u32 search(DvGeometry* shape) {
        Search s{&mesh, shape};
        mesh.queryPartsAll(shape, nullptr, onPart, &s, 0);
        return s.found;
    }
    // Any shape that is not an AABB is cast to a line segment, so callers may pass only these two
    // types.
    u32 scan(DvGeometry* shape) {
        u32 found = 0;
        if (shape->mType == GeomType::AABB) {
            const AabbRecord& q = static_cast<DvGeomAABB*>(shape)->mAABB;
            for (const AabbRecord& b : boxes)
                found += isHitAABBAABB(b, q) ? 1 : 0;
        } else {
            const SegmentRecord& s = static_cast<DvGeomLineSegment*>(shape)->mLineSegment;
            for (const AabbRecord& b : boxes)
                found += isHitAABBSegment(b, s, nullptr) ? 1 : 0;
        }
        return found;
    }

    collision_fixtures::SbcMeshSpec spec;
    // Declared before mesh, so the loaded bytes are destroyed after it.
    std::vector<u8> bytes;
    rCollision mesh;
    std::vector<AabbRecord> boxes;
    std::vector<DvGeomAABB> queryBoxes;
    std::vector<DvGeomLineSegment> segments;
};

Scene& scene(u32 layout) {
    // Both scenes are built on the first call, whichever layout is asked for, and kept for later
    // runs. Callers fetch their scene ahead of the timed loop, so this cost stays out of the
    // results.
    static Scene quad(1), pair(2);
    return layout == 1 ? quad : pair;
}

template <bool Segments> void runSearch(benchmark::State& state) {
    Scene& s = scene(static_cast<u32>(state.range(0)));
    u32 i = 0, found = 0;
    for (auto _ : state) {
        // The cast gives both arms of the conditional a common pointer type.
        DvGeometry* shape = Segments ? static_cast<DvGeometry*>(&s.segments[i]) : &s.queryBoxes[i];
        found += s.search(shape);
        // Query 4095 is followed by query 0, so longer runs repeat the same set.
        i = (i + 1) % kQueries;
    }
    benchmark::DoNotOptimize(found);
    // One item is one query, so the reported rate is queries a second, in the search and the scan
    // alike.
    state.SetItemsProcessed(state.iterations());
}

template <bool Segments> void runScan(benchmark::State& state) {
    // Either scene would serve, since the scan never walks the tree; hence the scans take no
    // layout argument.
    Scene& s = scene(1);
    u32 i = 0, found = 0;
    for (auto _ : state) {
        DvGeometry* shape = Segments ? static_cast<DvGeometry*>(&s.segments[i]) : &s.queryBoxes[i];
        found += s.scan(shape);
        i = (i + 1) % kQueries;
    }
    benchmark::DoNotOptimize(found);
    state.SetItemsProcessed(state.iterations());
}

void BoxSearch(benchmark::State& state) {
    runSearch<false>(state);
}
void SegmentSearch(benchmark::State& state) {
    runSearch<true>(state);
}
void BoxScan(benchmark::State& state) {
    runScan<false>(state);
}
void SegmentScan(benchmark::State& state) {
    runScan<true>(state);
}

// Argument: the node layout, 1 four-wide, 2 two-wide.
BENCHMARK(BoxSearch)->Arg(1)->Arg(2);
BENCHMARK(SegmentSearch)->Arg(1)->Arg(2);
BENCHMARK(BoxScan);
BENCHMARK(SegmentScan);

} // namespace

BENCHMARK_MAIN();
