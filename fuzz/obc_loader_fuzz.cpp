// Feeds arbitrary bytes to the collision object loader. Whatever loads must answer every part's
// shapes and words, give boxes free of NaN, and save bytes that load again to the same object.
#include "engine/collision/collision_object_resource.h"
#include "engine/core/stream/dv_memory_stream.h"
#include "engine/geometry/geometry_shapes.h"
#include "fuzz/resource_saves.h"
#include "fuzz/seed_writer.h"
#include "tests/fixtures/collision/obc_writer.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

void writeSeeds(fuzzing::SeedWriter& seeds) {
    collision_fixtures::ObcSpec spheres;
    spheres.parts.push_back({3, {}, {{5, {0, 1, 2, 3}, 1}, {5, {4, 5, 6, 7}, 2}}});
    const std::pair<const char*, collision_fixtures::ObcSpec> list[] = {
        {"empty", collision_fixtures::ObcSpec{}},
        {"every_shape", collision_fixtures::everyShapeObc()},
        {"spheres", spheres},
    };
    for (const auto& [name, spec] : list) {
        std::vector<u8> bytes = collision_fixtures::writeObc(spec);
        DvMemoryStream in(bytes.data(), static_cast<u32>(bytes.size()), DvMemoryStream::kModeReadable);
        rCollisionObj r;
        if (r.load(&in))
            seeds.write(name, fuzzing::savedBytes(r));
    }
    // A sphere whose radius is NaN: a file that must be refused.
    collision_fixtures::ObcSpec nanSphere;
    nanSphere.parts.push_back({1, {}, {{5, {0, 1, 2, std::numeric_limits<f32>::quiet_NaN()}, 1}}});
    seeds.write("nan_sphere", collision_fixtures::writeObc(nanSphere));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzing::writeSeedsWhenAsked(&writeSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 20))
        return 0;
    std::vector<u8> file(data, data + size);
    DvMemoryStream in(file.data(), static_cast<u32>(file.size()), DvMemoryStream::kModeReadable);
    rCollisionObj object;
    if (!object.load(&in))
        return 0;
    for (u32 p = 0; p < object.mPartsNum; ++p) {
        const rCollisionObj::cPartsData* part = object.getPart(p);
        if (part == nullptr || part->mGeometryWords.size() != part->getShapeCount())
            __builtin_trap();
        for (u32 i = 0; i < part->getShapeCount(); ++i) {
            AabbRecord box;
            part->getShape(i)->getAABB(&box);
            // Finite floats give a finite box unless their sums overflow: only a NaN is a fault.
            for (const Vector3& v : {box.minpos, box.maxpos})
                if (std::isnan(v.x) || std::isnan(v.y) || std::isnan(v.z))
                    __builtin_trap();
        }
    }
    std::string saved = fuzzing::savedBytes(object);
    DvMemoryStream again(saved.data(), static_cast<u32>(saved.size()), DvMemoryStream::kModeReadable);
    rCollisionObj reloaded;
    if (saved.empty() || !reloaded.load(&again) || fuzzing::savedBytes(reloaded) != saved)
        __builtin_trap();
    return 0;
}
