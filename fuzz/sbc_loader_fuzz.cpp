// Feeds arbitrary bytes to the static-body mesh loader. Whatever loads must resolve every reported
// leaf inside its arrays: a full search over the mesh box reaches only parts below the count and
// primitives inside their part, whose faces, vertices and attributes lie inside the mesh; and casts
// against it, registered as a body, report only finite distances and points.
#include "engine/collision/static_bodies.h"
#include "engine/collision/static_mesh.h"
#include "engine/core/stream/dv_memory_stream.h"
#include "fuzz/finite_casts.h"
#include "fuzz/seed_writer.h"
#include "tests/fixtures/collision/sbc_writer.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

// State handed through the queries' user pointer. onPart sets part before it starts the inner
// query, and onPrimitive relies on it. shape must be the shape of the outer query now running,
// because onPart searches each part with it.
struct Walk {
    rCollision* mesh;
    DvGeometry* shape;
    u32 part = 0;
    u32 reported = 0;
};

void check(bool ok) {
    if (!ok)
        __builtin_trap();
}

// item counts from the start of the part, so it is checked against the part's own count before
// mFirstPrimitive is added. The sign is tested first, because a negative value cast to u32 would
// turn into a large index.
s32 onPrimitive(void*, void* user, s32 item, const GridQueryStamp*) {
    auto* w = static_cast<Walk*>(user);
    const rCollision& m = *w->mesh;
    const SbcMeshPart& part = *m.part(w->part);
    check(item >= 0 && static_cast<u32>(item) < part.mPrimitiveNum);
    const SbcPrimitive& primitive = m.mpPrimitives[part.mFirstPrimitive + static_cast<u32>(item)];
    check(primitive.mAttributeIndex < m.attributeCount());
    for (u32 k = 0; k < primitive.faceCount(); ++k) {
        // The sum is made in 64 bits so that it cannot wrap: in 32 bits 0xFFFFFFFF + 2 would
        // become 1 and pass the test. The vertex sum below is widened for the same reason.
        const u64 face = u64{part.mFirstFace} + primitive.mFace[k];
        check(face < m.faceCount());
        const SbcFace& f = m.mpFaces[face];
        check(f.mAttributeIndex < m.attributeCount());
        for (u16 v : f.mVertex)
            check(u64{part.mFirstVertex} + v < m.vertexCount());
    }
    ++w->reported;
    return 0;
}

// The index is checked before it is stored, since onPrimitive dereferences the part without a test
// of its own. The same Walk goes on to the inner query.
s32 onPart(void*, void* user, s32 item, const GridQueryStamp*) {
    auto* w = static_cast<Walk*>(user);
    check(item >= 0 && static_cast<u32>(item) < w->mesh->partCount());
    w->part = static_cast<u32>(item);
    return w->mesh->queryPartAll(w->part, w->shape, nullptr, onPrimitive, w, 0);
}

void writeSeeds(fuzzing::SeedWriter& seeds) {
    using collision_fixtures::SbcMeshSpec;
    // Four part kinds, three root kinds and two layouts give 24 seeds. The third argument of
    // clusteredMesh differs for each pair of kinds, from 1 to 30, and is the same for both
    // layouts.
    for (u32 partKind : {0u, 1u, 2u, 3u})
        for (u32 rootKind : {1u, 2u, 3u})
            for (u32 layout : {1u, 2u}) {
                SbcMeshSpec spec = collision_fixtures::clusteredMesh(24, 3, partKind * 9 + rootKind, 20.0f);
                spec.partKind = partKind;
                spec.rootKind = rootKind;
                spec.partLayout = spec.rootLayout = layout;
                spec.pairFaces = layout == 2;
                spec.gridCells = 3;
                const std::string name = "part" + std::to_string(partKind) + "_root" +
                                         std::to_string(rootKind) + "_layout" + std::to_string(layout);
                seeds.write(name.c_str(), collision_fixtures::writeSbc(spec).bytes);
            }
    SbcMeshSpec one;
    one.parts = {{{{{0, 0, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}}}}};
    one.rootKind = 3;
    seeds.write("one_part_no_root", collision_fixtures::writeSbc(one).bytes);

    // Files that must be refused: a NaN in a face normal or in a vertex.
    const auto putFloat = [](std::vector<u8>& b, size_t at, f32 v) { std::memcpy(&b[at], &v, 4); };
    // Two parts of three triangles each, the second part 100 units along x from the first, which
    // makes six faces numbered 0 to 5.
    SbcMeshSpec six;
    for (u32 p = 0; p < 2; ++p) {
        six.parts.emplace_back();
        for (u32 k = 0; k < 3; ++k) {
            const f32 x = static_cast<f32>(100 * p + 2 * k);
            six.parts.back().push_back({{{x, 0, 0, 0}, {x + 1, 0, 0, 0}, {x, 0, 1, 0}}});
        }
    }
    collision_fixtures::SbcFile nanNormal = collision_fixtures::writeSbc(six);
    // Face records are 32 bytes apart, so face 5 starts 160 bytes after the first. Only the second
    // float of its normal becomes NaN; its neighbours are set to finite values, so a test of the
    // first float alone would miss it.
    const size_t face5 = nanNormal.facesAt + 32 * 5;
    putFloat(nanNormal.bytes, face5, -0.82f);
    putFloat(nanNormal.bytes, face5 + 4, std::numeric_limits<f32>::quiet_NaN());
    putFloat(nanNormal.bytes, face5 + 8, 0.38f);
    seeds.write("nan_face_normal", nanNormal.bytes);
    SbcMeshSpec floor;
    floor.parts = {
        {{{{0, 0, 0, 0}, {0, 0, 4, 0}, {4, 0, 0, 0}}}, {{{0, 0, 4, 0}, {4, 0, 4, 0}, {4, 0, 0, 0}}}}};
    floor.rootKind = 3;
    // A 4 x 4 square of two triangles. The intact file is saved as a seed first and then patched
    // in place, so the two seeds differ in a single float.
    collision_fixtures::SbcFile nanVertex = collision_fixtures::writeSbc(floor);
    seeds.write("floor", nanVertex.bytes);
    // With 16 bytes to a vertex, offset 16 * 2 + 4 = 36 is the y of the third vertex.
    putFloat(nanVertex.bytes, nanVertex.verticesAt + 16 * 2 + 4, std::numeric_limits<f32>::quiet_NaN());
    seeds.write("nan_vertex", nanVertex.bytes);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzing::writeSeedsWhenAsked(&writeSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 20))
        return 0;
    // The comma expression runs initStaticTreeStacks once, on the first input that gets here,
    // before any mesh is loaded or searched.
    static const bool stacks = (initStaticTreeStacks(), true);
    (void)stacks;
    // The file in exactly its own bytes, so any read past it is reported.
    std::vector<u8> file(data, data + size);
    DvMemoryStream in(file.data(), static_cast<u32>(file.size()), DvMemoryStream::kModeReadable);
    rCollision mesh;
    if (!mesh.load(&in)) {
        // A refused file must leave the mesh empty, with no parts, no faces and a null part
        // pointer, and not half filled.
        check(mesh.partCount() == 0 && mesh.mpParts == nullptr && mesh.faceCount() == 0);
        return 0;
    }
    // Bounds of 1e30 take in meshes of any ordinary size while staying finite themselves.
    DvGeomAABB all;
    all.mAABB = {{-1e30f, -1e30f, -1e30f, 0}, {1e30f, 1e30f, 1e30f, 0}};
    Walk walk{&mesh, &all};
    mesh.queryPartsAll(&all, nullptr, onPart, &walk, 0);
    DvGeomLineSegment segment;
    // The second search runs along the diagonal of the mesh box, from its lowest to its highest
    // corner, so the trees are also walked with a segment.
    segment.mLineSegment = {mesh.meshBox().minpos, mesh.meshBox().maxpos};
    // Without this, onPart would go on searching the parts with the box while the outer query uses
    // the segment.
    walk.shape = &segment;
    mesh.queryPartsAll(&segment, nullptr, onPart, &walk, 0);
    // Declared after the mesh, so it is destroyed first and does not outlive the mesh registered
    // in it by address.
    sCollision system;
    system.mpSbcArray->registerSbc(&mesh, 1, 0, true, 0);
    fuzzing::castsStayFinite(system, mesh.meshBox());
    return 0;
}
