// Feeds arbitrary bytes to the skinned-mesh loader. Whatever loads must skin and refit on a model
// with every joint number mapped from inside its arrays, and save bytes that load again to the same
// resource.
#include "engine/collision/dynamic_sbc.h"
#include "engine/collision/units/dynamic_sbc_owner.h"
#include "engine/core/stream/dv_memory_stream.h"
#include "engine/model/model_unit.h"
#include "fuzz/resource_saves.h"
#include "fuzz/seed_writer.h"
#include "tests/fixtures/collision/dsc_writer.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

void writeSeeds(fuzzing::SeedWriter& seeds) {
    struct Seed {
        const char* name;
        collision_fixtures::DscSpec spec;
    };
    collision_fixtures::DscSpec two = collision_fixtures::skinnedRibbon(6, 3, 2);
    two.parts.push_back({9, {0, 5}});
    two.attributes = 2;
    two.triangles[3].attribute = 1;
    const Seed list[] = {
        {"empty", collision_fixtures::DscSpec{}},
        {"ribbon", collision_fixtures::skinnedRibbon(8, 2)},
        {"two_parts", two},
        {"sections", collision_fixtures::skinnedRibbon(1001, 4)},
    };
    for (const Seed& s : list) {
        // Seeded by what the resource itself saves of the written file.
        std::vector<u8> bytes = collision_fixtures::writeDsc(s.spec);
        DvMemoryStream in(bytes.data(), static_cast<u32>(bytes.size()), DvMemoryStream::kModeReadable);
        rDynamicSbc r;
        if (r.load(&in))
            seeds.write(s.name, fuzzing::savedBytes(r));
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    installDynamicSbcOwnerAccess();
    fuzzing::writeSeedsWhenAsked(&writeSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 20))
        return 0;
    std::vector<u8> file(data, data + size);
    DvMemoryStream in(file.data(), static_cast<u32>(file.size()), DvMemoryStream::kModeReadable);
    rDynamicSbc mesh;
    if (!mesh.load(&in))
        return 0;
    // A model with 256 joints, each number its own index, so every map entry is followed.
    static std::vector<uModel::Joint> joints(256);
    static u8 jointTable[uModel::kJointNumbers];
    uModel owner;
    owner.setBeFlag(cUnit::kBeAlive);
    owner.mpJointNoTable = jointTable;
    for (u32 j = 0; j < 256; ++j) {
        jointTable[j] = static_cast<u8>(j);
        joints[j].mWmat =
            Matrix44{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {static_cast<f32>(j), 0, 0, 1}}};
    }
    owner.mpJoint = joints.data();
    owner.mJointNum = 256;
    {
        uDynamicSbc body;
        body.setBeFlag(cUnit::kBeAlive);
        body.setMove(true);
        body.setOwner(&owner, &mesh);
        body.mFlgMultiThread = 0;
        body.updateSkin(true, true, true, true);
        for (u32 p = 0; p < body.mPartNum; ++p)
            for (u32 k = 0; k < body.mpParts[p].mSectionNum; ++k) {
                Vector3 corners[3];
                body.getTriangleVertices(static_cast<s32>(p), static_cast<u16>(k), 0, corners);
            }
    }
    std::string saved = fuzzing::savedBytes(mesh);
    DvMemoryStream again(saved.data(), static_cast<u32>(saved.size()), DvMemoryStream::kModeReadable);
    rDynamicSbc reloaded;
    if (saved.empty() || !reloaded.load(&again) || fuzzing::savedBytes(reloaded) != saved)
        __builtin_trap();
    return 0;
}
