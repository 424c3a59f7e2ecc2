// Feeds arbitrary bytes to the height-field loader. Whatever loads must answer every cell accessor
// and every quad's triangles from inside its arrays, hand a query over the whole field each quad
// at most once, save bytes that load again to the same field, and answer casts, registered in a
// collision system, with finite distances and points only.
#include "engine/collision/height_field.h"
#include "engine/core/stream/dv_memory_stream.h"
#include "fuzz/finite_casts.h"
#include "fuzz/resource_saves.h"
#include "fuzz/seed_writer.h"
#include "tests/fixtures/collision/sbch_writer.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

struct Seen {
    std::vector<u8> met;
};

s32 onceEach(void* user, s32, s32, u32 quad, void*, const GridQueryStamp*) {
    auto* seen = static_cast<Seen*>(user);
    if (quad >= seen->met.size() || seen->met[quad] != 0)
        __builtin_trap();
    seen->met[quad] = 1;
    return 1;
}

void exercise(rCollisionHeightField& field) {
    const cGridCollision& grid = *field.mpGrid;
    for (s32 z = 0; z < grid.cellsZ(); ++z)
        for (s32 x = 0; x < grid.cellsX(); ++x) {
            if (field.mQuadNum != 0 && field.getCellIndex(x, z) >= field.mQuadNum && grid.indexWidth() <= 1)
                __builtin_trap();
            field.getAttributeRecord(x, z, 0);
            field.getTriangleNormal(x, z, 1);
        }
    for (u32 q = 0; q < field.mQuadNum; ++q) {
        Vector3 t[3];
        field.getTriangle(t, q, 0);
        field.getTriangle(t, q, 1);
    }
    DvGeomAABB all;
    all.mAABB = grid.bounds();
    Seen seen{std::vector<u8>(field.mQuadNum, 0)};
    field.query(&all, &seen, &onceEach, nullptr, 0);
}

void writeSeeds(fuzzing::SeedWriter& seeds) {
    using collision_fixtures::HeightFieldSpec;
    for (bool packed : {true, false})
        for (u8 width : {0, 1, 2}) {
            HeightFieldSpec spec;
            spec.cellsX = 3;
            spec.maxX = 3.0f;
            spec.packed = packed;
            spec.indexWidth = width;
            const std::string name =
                std::string(packed ? "packed" : "lists") + "_width" + std::to_string(width);
            seeds.write(name.c_str(), collision_fixtures::writeHeightField(spec));
        }
    HeightFieldSpec shared;
    shared.cellQuads = {{0}, {0, 1}, {2, 3}, {3}};
    seeds.write("shared_quads", collision_fixtures::writeHeightField(shared));

    // 3 x 2 planar cells of the slope y = 0.2 x with their normals stored, then one normal NaN (a
    // file that must be refused).
    HeightFieldSpec slope;
    slope.cellsX = 3;
    slope.maxX = 3.0f;
    slope.height = [](u32 x, u32) { return 0.2f * static_cast<f32>(x); };
    std::vector<u8> bytes = collision_fixtures::writeHeightField(slope);
    // The quads follow the 20-byte header and the packed grid of six cells with 32-bit indices.
    const size_t quadsAt = 20 + 46 + 6 * 8 + 4 + 6 * 4;
    const f32 len = std::sqrt(1.04f);
    const f32 normal[3] = {-0.2f / len, 1.0f / len, 0.0f};
    for (size_t q = 0; q < 6; ++q)
        for (size_t k = 0; k < 3; ++k) {
            std::memcpy(&bytes[quadsAt + q * kHeightFieldQuadBytes + 4 * k], &normal[k], 4);
            std::memcpy(&bytes[quadsAt + q * kHeightFieldQuadBytes + 16 + 4 * k], &normal[k], 4);
        }
    seeds.write("slope_normals", bytes);
    const f32 nan = std::numeric_limits<f32>::quiet_NaN();
    std::memcpy(&bytes[quadsAt + 4 * kHeightFieldQuadBytes + 4], &nan, 4);
    seeds.write("nan_quad_normal", bytes);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzing::writeSeedsWhenAsked(&writeSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 20))
        return 0;
    // The file in exactly its own bytes, so any read past it is reported.
    std::vector<u8> file(data, data + size);
    DvMemoryStream in(file.data(), static_cast<u32>(file.size()), DvMemoryStream::kModeReadable);
    rCollisionHeightField field;
    if (!field.load(&in))
        return 0;
    exercise(field);
    {
        sCollision system;
        system.registerHeightField(&field, 1, 0);
        fuzzing::castsStayFinite(system, field.mpGrid->bounds());
    }
    // What it saves loads again and saves the same bytes.
    std::string saved = fuzzing::savedBytes(field);
    DvMemoryStream again(saved.data(), static_cast<u32>(saved.size()), DvMemoryStream::kModeReadable);
    rCollisionHeightField reloaded;
    if (saved.empty() || !reloaded.load(&again) || fuzzing::savedBytes(reloaded) != saved)
        __builtin_trap();
    return 0;
}
