// Feeds arbitrary bytes to the collision node object's stream record (and so to the geometry
// entries' records inside it) with every class of the program registered. Whatever reads must
// leave entries of the node's edit class holding shapes only; whatever is refused or read is
// freed with the node, user objects included.
#include "engine/collision/collision_node.h"
#include "engine/core/reflection/property_list.h"
#include "engine/core/stream/dv_memory_stream.h"
#include "engine/core/stream/stream_reader.h"
#include "engine/core/stream/stream_writer.h"
#include "fuzz/seed_writer.h"
#include "game/shell/class_registration.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

// A user object the seeds carry: a small registered class of the engine's with a property or two.
std::vector<u8> writeNode(nCollision::cCollisionNodeObject& node) {
    DvMemoryStream out;
    {
        StreamWriter writer(&out, 256, 0);
        node.write(writer, out);
        writer.flush();
    }
    const u8* data = static_cast<const u8*>(out.getBuffer());
    return std::vector<u8>(data, data + out.tell());
}

void writeSeeds(fuzzing::SeedWriter& seeds) {
    nCollision::cCollisionNodeObject empty;
    seeds.write("empty", writeNode(empty));

    nCollision::cCollisionNodeObject shapes;
    DvGeomSphere sphere;
    sphere.mSphere = {Float3{1, 2, 3}, 0.5f};
    DvGeomCapsule capsule;
    capsule.mCapsule = {Vector3{0, 0, 0, 0}, Vector3{0, 2, 0, 0}, 0.25f};
    DvGeomAABB box;
    box.mAABB = {Vector3{-1, -1, -1, 0}, Vector3{1, 1, 1, 0}};
    shapes.setGeometryInfo(&sphere, 0x1, 7, nullptr, true, false);
    shapes.setGeometryInfo(&capsule, 0x2, 8, nullptr, true, false);
    shapes.setGeometryInfo(&box, 0x4, 9, nullptr, true, false);
    shapes.removeGeometryAt(1, false); // an empty slot
    seeds.write("shapes_and_a_gap", writeNode(shapes));

    nCollision::cCollisionNodeObject users;
    users.setGeometryInfo(&sphere, 0x1, 7, new DvCollisionUtil::DvDtiObject(&DvGeomSphere::sDTI), true, true);
    users.setUserDataObject(new DvCollisionUtil::DvDtiObject(&DvGeomAABB::sDTI));
    users.mAutoDelete = 1;
    users.mAttribute = 0x30;
    seeds.write("user_objects", writeNode(users));
}

void check(const nCollision::cCollisionNodeObject& node) {
    for (u32 i = 0; i < node.getEntryCount(); ++i) {
        const nCollision::cGeometry* entry = node.getEntryAt(i);
        if (entry && !entry->isKindOf(&nCollision::cGeometryExpansion::sDTI))
            __builtin_trap();
        if (entry && entry->mpGeometry && !entry->mpGeometry->isKindOf(&DvGeometry::sDTI))
            __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    registerAllClasses();
    fuzzing::writeSeedsWhenAsked(&writeSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    DvMemoryStream in(const_cast<u8*>(data), static_cast<u32>(size), DvMemoryStream::kModeReadable);
    nCollision::cCollisionNodeObject node;
    {
        StreamReader reader(&in, 256);
        node.read(reader, in);
    }
    check(node);
    node.update();
    return 0;
}
