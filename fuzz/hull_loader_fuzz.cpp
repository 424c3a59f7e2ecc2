// Feeds arbitrary bytes to the hull resource's loader. What loads must keep every list within its
// slots and every index below the vertex count, so that the shape's climb reads only the table;
// what is refused must leave the resource as it was; and what loads is finite, so every support
// point the shape finds is too.
#include "engine/core/stream/dv_memory_stream.h"
#include "engine/geometry/convex_hull.h"
#include "fuzz/seed_writer.h"
#include "tests/fixtures/collision/hull_writer.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace {

void checkHull(const rConvexHull& hull) {
    if (hull.mVertexCount && (!hull.mpVertices || !hull.mpNeighbourCounts))
        __builtin_trap();
    for (u32 i = 0; i < hull.mVertexCount; ++i) {
        if (hull.mpNeighbourCounts[i] > hull.mNeighbourStride)
            __builtin_trap();
        for (u32 k = 0; k < hull.mpNeighbourCounts[i]; ++k)
            if (hull.mpNeighbours[static_cast<u64>(i) * hull.mNeighbourStride + k] >= hull.mVertexCount)
                __builtin_trap();
    }
}

void writeSeeds(fuzzing::SeedWriter& seeds) {
    using namespace collision_fixtures;
    seeds.write("cube", writeHullFile(cubeHull(1.0f)));
    HullFile wide = cubeHull(2.0f);
    wide.stride = 6;
    seeds.write("cube_wide_slots", writeHullFile(wide));
    HullFile empty;
    seeds.write("empty", writeHullFile(empty));
    HullFile versionWord = cubeHull(1.0f);
    versionWord.version = 0x102;
    seeds.write("cube_version_word", writeHullFile(versionWord));
    // A cube with one NaN corner: a file that must be refused.
    HullFile nanVertex = cubeHull(1.0f);
    nanVertex.vertices[3].y = std::numeric_limits<f32>::quiet_NaN();
    seeds.write("cube_nan_vertex", writeHullFile(nanVertex));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzing::writeSeedsWhenAsked(&writeSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A hull loaded from the cube first: a refused input must leave exactly it.
    static const std::vector<u8> cube = collision_fixtures::writeHullFile(collision_fixtures::cubeHull(1.0f));
    rConvexHull hull;
    {
        DvMemoryStream stream(const_cast<u8*>(cube.data()), static_cast<u32>(cube.size()),
                              DvMemoryStream::kModeReadable);
        if (!hull.load(&stream))
            __builtin_trap();
    }
    const Vector3* before = hull.mpVertices;
    DvMemoryStream stream(const_cast<u8*>(data), static_cast<u32>(size), DvMemoryStream::kModeReadable);
    if (!hull.load(&stream)) {
        if (hull.mpVertices != before || hull.mVertexCount != 8 || hull.mNeighbourStride != 3)
            __builtin_trap();
    }
    checkHull(hull);
    cGeomConvexHull shape;
    shape.mpResource = &hull; // no counted reference: the resource lives on this frame
    for (const Vector3& d : {Vector3{1, 1, 1, 0}, Vector3{-1, 0.5f, 0, 0}, Vector3{0, 0, -1, 0}}) {
        Vector3 out;
        shape.getSupport(&out, &d);
        if (hull.mVertexCount != 0 &&
            (!std::isfinite(out.x) || !std::isfinite(out.y) || !std::isfinite(out.z)))
            __builtin_trap();
    }
    shape.mpResource = nullptr;
    return 0;
}
