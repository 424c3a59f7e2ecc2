/*
 * Builds a seeded collision scene and, beside it, a flat list of world-space triangles and spheres
 * from which the crossing functions compute reference answers without the engine's trees. The
 * World constructor runs in stages: static meshes, scroll unit, dynamic body, square unit, then
 * height field. One random state passes by reference through the stages that draw numbers, so
 * their order decides the geometry. The loaded flag gates each stage, and a failure skips the
 * stages after it. Each stage fills both the engine's tables and the reference list, which must
 * describe the same shapes.
 */
#include "tests/collision_world/collision_world.h"

#include "engine/core/math/vector_ops.h"
#include "engine/core/stream/dv_memory_stream.h"
#include "tests/fixtures/collision/sbc_writer.h"
#include "tests/fixtures/collision/sbch_writer.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace collision_world {

// Advances the state modulo 2^32 and returns a value from 0 up to but not including 1. The shift
// drops the low 8 bits, which repeat soonest in this kind of generator, and the 24 bits left fit
// an f32 exactly, so the largest result is 16777215 / 16777216.
f32 random01(u32& state) {
    state = state * 1664525u + 1013904223u;
    return static_cast<f32>(state >> 8) / 16777216.0f;
}

namespace {

f32 between(u32& s, f32 a, f32 b) {
    return a + (b - a) * random01(s);
}
// Draws points in a cube until one falls inside the unit ball, so directions are not biased
// towards the cube's corners. The lower limit keeps the division away from a near-zero length. The
// number of draws varies from call to call.
Vector3 randomUnit(u32& s) {
    for (;;) {
        const Vector3 v{between(s, -1, 1), between(s, -1, 1), between(s, -1, 1), 0.0f};
        const f32 l = dot(v, v);
        if (l > 0.01f && l <= 1.0f)
            return scale(v, 1.0f / std::sqrt(l));
    }
}
// Row-vector transform of a point: row 3 is added as the translation, and the result's w is set to
// 0 like the other vectors here.
Vector3 place(const Vector3& p, const Matrix44& m) {
    return {p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0],
            p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1],
            p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2], 0.0f};
}

} // namespace

Matrix44 randomRigid(u32& s, f32 reach) {
    const Vector3 x = randomUnit(s);
    Vector3 y = randomUnit(s);
    // Removes the part of y that lies along x, then restores unit length. With z as their cross
    // product the rows are orthonormal and do not mirror, so lengths and triangle facing survive
    // the transform.
    y = normalised(sub(y, scale(x, dot(x, y))));
    const Vector3 z = cross(x, y);
    Matrix44 m;
    const Vector3 rows[3] = {x, y, z};
    for (u32 r = 0; r < 3; ++r) {
        m.m[r][0] = rows[r].x;
        m.m[r][1] = rows[r].y;
        m.m[r][2] = rows[r].z;
    }
    m.m[3][0] = between(s, -reach, reach);
    m.m[3][1] = between(s, -reach, reach);
    m.m[3][2] = between(s, -reach, reach);
    m.m[3][3] = 1.0f;
    return m;
}

World::World(const WorldSpec& spec) {
    u32 s = spec.seed * 2654435761u + 1u;
    // Integer division drops the remainder: 200 triangles over 3 bodies gives 66 each, 198 in all.
    // With quads an odd share rounds up to whole pairs, so 25 becomes 26 triangles. Zero bodies
    // must not reach the division.
    const u32 perBody = spec.bodies != 0 ? spec.triangles / spec.bodies : 0;
    loaded = system.mpSbcArray != nullptr;
    for (u32 b = 0; b < spec.bodies && loaded; ++b) {
        collision_fixtures::SbcMeshSpec mesh;
        mesh.pairFaces = spec.quads;
        const u32 parts = perBody >= 16 ? 4 : 1;
        mesh.parts.resize(parts);
        std::vector<collision_fixtures::SoupTriangle> soup;
        for (u32 k = 0; k < perBody; k += spec.quads ? 2 : 1) {
            const f32 h = spec.span * 0.5f;
            // Corners start in a slab that is flatter in y: with a span of 60, x and z lie within
            // 30 of the origin and y within 9.
            const Vector3 a{between(s, -h, h), between(s, -h * 0.3f, h * 0.3f), between(s, -h, h), 0.0f};
            const Vector3 e1 = scale(randomUnit(s), between(s, 2.0f, 6.0f));
            Vector3 e2 = randomUnit(s);
            // Makes e2 perpendicular to e1, so no triangle is a sliver. If less than 0.2 of its
            // length remains, the two were nearly parallel and a cross product with a fixed
            // direction replaces it. Both edges end up 2 to 6 long.
            e2 = sub(e2, scale(e1, dot(e1, e2) / dot(e1, e1)));
            if (dot(e2, e2) < 0.04f)
                e2 = normalised(cross(e1, Vector3{0.3f, 1.0f, 0.1f, 0.0f}));
            e2 = scale(normalised(e2), between(s, 2.0f, 6.0f));
            soup.push_back({{a, add(a, e1), add(a, e2)}});
            // The second face completes the parallelogram. Its corner order gives the same normal
            // direction as the first, e1 x e2, so a one-sided test treats both faces alike.
            if (spec.quads)
                soup.push_back({{add(a, e2), add(a, e1), add(add(a, e1), e2)}});
        }
        // Deals faces out to the parts in turn, keeping the two faces of a quad together: with
        // four parts, faces 0 and 1 go to part 0, 2 and 3 to part 1, and 8 and 9 to part 0 again.
        for (size_t k = 0; k < soup.size(); ++k)
            mesh.parts[(k / (spec.quads ? 2 : 1)) % parts].push_back(soup[k]);
        mesh.rootKind = parts > 1 ? 1 : 3;
        collision_fixtures::SbcFile file = collision_fixtures::writeSbc(mesh);
        if (spec.quads) {
            // Shared edge A1-A2, A's third corner A0, B's third corner B2.
            size_t at = file.primitivesAt;
            for (const auto& part : mesh.parts)
                for (u32 k = 0;
                     k < collision_fixtures::sbcPrimitiveCount(mesh, static_cast<u32>(part.size())); ++k) {
                    // Two 0xFF bytes here mark a primitive without a second face, which has no
                    // shared edge to describe. The offset still advances past it, so it stays in
                    // step with the primitives. The patch has to be made before the bytes are
                    // loaded.
                    if (file.bytes[at + 2] != 0xFF || file.bytes[at + 3] != 0xFF) {
                        file.bytes[at + 4] = 1;
                        file.bytes[at + 5] = 2;
                        file.bytes[at + 6] = 0;
                        file.bytes[at + 7] = 2;
                    }
                    at += sizeof(SbcPrimitive);
                }
        }
        auto loadedMesh = std::make_unique<rCollision>();
        DvMemoryStream in(file.bytes.data(), static_cast<u32>(file.bytes.size()),
                          DvMemoryStream::kModeReadable);
        loaded = loadedMesh->load(&in);
        if (!loaded)
            break;
        // The table is given a raw pointer. Moving the unique_ptr into meshes further down leaves
        // the object at the same address.
        const u32 index = system.mpSbcArray->registerSbc(loadedMesh.get(), 1, 0, true, 0);
        Matrix44 m;
        for (u32 i = 0; i < 4; ++i)
            m.m[i][i] = 1.0f;
        // Even-numbered bodies skip applyBodyMove, and m stays the identity for them, so the loop
        // below can use place for both kinds.
        if (spec.transformed && (b & 1u) != 0) {
            m = randomRigid(s, spec.span * 0.2f);
            system.mpSbcArray->applyBodyMove(system.mpSbcArray->body(index), true, m);
        }
        // Reference triangles are listed part by part, not in the order the faces were generated.
        for (const auto& part : mesh.parts)
            for (const auto& t : part) {
                WorldTriangle w;
                for (u32 i = 0; i < 3; ++i)
                    w.v[i] = place(t.v[i], m);
                w.n = normalised(cross(sub(w.v[1], w.v[0]), sub(w.v[2], w.v[0])));
                w.body = static_cast<s32>(index);
                triangles.push_back(w);
            }
        bodies.push_back(index);
        meshes.push_back(std::move(loadedMesh));
    }
    // The static meshes have already been drawn, so turning on one of these extras does not change
    // them for a given seed. It does change the draws of the extras that follow.
    if (loaded && spec.scrollSpheres != 0)
        addScrollUnit(spec, s);
    if (loaded && spec.dynamicTriangles != 0)
        addDynamicBody(spec, s);
    if (loaded && spec.sbcUnit)
        addSbcUnit(spec, s);
    if (!loaded || spec.fieldCells == 0)
        return;
    collision_fixtures::HeightFieldSpec f;
    // The field reaches a full span each way, while body corners start within half a span. At the
    // defaults that is 120 units over 8 cells, 15 per cell, at height -30.
    f.cellsX = f.cellsZ = spec.fieldCells;
    f.minX = f.minZ = -spec.span;
    f.maxX = f.maxZ = spec.span;
    // Flat: the writer's stored normals are worked out on a unit lattice, right only for level cells
    // once the lattice is scaled.
    f.height = [&spec](u32, u32) { return -spec.span * 0.5f; };
    const std::vector<u8> bytes = collision_fixtures::writeHeightField(f);
    DvMemoryStream in(const_cast<u8*>(bytes.data()), static_cast<u32>(bytes.size()),
                      DvMemoryStream::kModeReadable);
    loaded = field.load(&in);
    if (!loaded)
        return;
    fieldHandle = system.registerHeightField(&field, 1, 0);
    for (u32 q = 0; q < field.mQuadNum; ++q) {
        Vector3 t0[3], t1[3], c[4];
        field.getTriangleVertices(t0, t1, &c[0], &c[1], &c[2], &c[3], q);
        for (const Vector3* t : {t0, t1}) {
            WorldTriangle w;
            for (u32 i = 0; i < 3; ++i)
                w.v[i] = t[i];
            w.n = normalised(cross(sub(w.v[1], w.v[0]), sub(w.v[2], w.v[0])));
            // Only the normal is turned upwards; the corner order stays as the field gave it. The
            // reference test reads its side from n, not from the winding, so downward casts count
            // as front hits.
            if (w.n.y < 0.0f)
                w.n = scale(w.n, -1.0f);
            w.body = -1;
            triangles.push_back(w);
        }
    }
}

// Fills the unit's entries with spheres in local space and records their world-space copies. The
// transform is rigid, so only the centre has to be moved and the radius carries over unchanged.
void World::addScrollUnit(const WorldSpec& spec, u32& s) {
    loaded = system.mpSbcObject != nullptr;
    if (!loaded)
        return;
    scrollUnit = std::make_unique<uScrollCollisionGeometry>();
    uScrollCollisionGeometry& u = *scrollUnit;
    u.setBeFlag(cUnit::kBeAlive);
    u.setMove(true);
    u.mSerialId = 77;
    Matrix44 m;
    for (u32 i = 0; i < 4; ++i)
        m.m[i][i] = 1.0f;
    if (spec.transformed) {
        m = randomRigid(s, spec.span * 0.2f);
        u.mScrMatrix.setMatrix(&m, false, false);
    }
    loaded = u.setEntryCount(spec.scrollSpheres);
    const f32 h = spec.span * 0.5f;
    for (u32 i = 0; i < spec.scrollSpheres && loaded; ++i) {
        DvGeomSphere* ball = new DvGeomSphere();
        ball->mSphere.pos = {between(s, -h, h), between(s, -h * 0.3f, h * 0.3f), between(s, -h, h)};
        ball->mSphere.r = between(s, 0.5f, 3.0f);
        u.getEntry(i)->setGeometry(ball);
        // Cycles through four single-bit attributes: entries 0 to 3 get 1, 2, 4 and 8, and entry 4
        // gets 1 again.
        u.getEntry(i)->mAttributes.mAttribute = 1u << (i % 4);
        const Vector3 c{ball->mSphere.pos.x, ball->mSphere.pos.y, ball->mSphere.pos.z, 0.0f};
        spheres.push_back({place(c, m), ball->mSphere.r});
    }
    // Registered as a unit is: queued by its first pass, filed by the table's next update.
    u.init();
    system.mpSbcObject->update();
    // Success needs the entry count to have been accepted and the unit to be filed, which can only
    // be checked after the update above.
    loaded = loaded && u.mpRegisterInfo != nullptr && u.mpRegisterInfo->mFlgRegistered != 0;
}

// Loads a two-triangle square, ties it to an owner through a unit, and runs one frame so that the
// placement is in force before any query. Both triangles are wound to face +y, the side a downward
// cast meets.
void World::addSbcUnit(const WorldSpec& spec, u32& s) {
    const Vector3 corner[4] = {{0, 0, 0, 0}, {0, 0, 4, 0}, {4, 0, 0, 0}, {4, 0, 4, 0}};
    collision_fixtures::SbcMeshSpec square;
    square.parts.push_back({{{corner[0], corner[1], corner[2]}}, {{corner[2], corner[1], corner[3]}}});
    square.rootKind = 3;
    collision_fixtures::SbcFile file = collision_fixtures::writeSbc(square);
    sbcMesh = std::make_unique<rCollision>();
    DvMemoryStream in(file.bytes.data(), static_cast<u32>(file.bytes.size()), DvMemoryStream::kModeReadable);
    loaded = sbcMesh->load(&in);
    if (!loaded)
        return;
    sbcOwner = std::make_unique<uModel>();
    sbcOwner->setBeFlag(cUnit::kBeAlive);
    sbcOwner->setMove(true);
    sbcOwner->setMoveLine(2);
    const f32 h = spec.span * 0.5f;
    // Above every body and the field, so that a downward cast meets the square first.
    sbcOwner->mPos = {between(s, -h, h), spec.span, between(s, -h, h), 0.0f};
    sbcUnit = std::make_unique<uScrollCollisionSbc>();
    sbcUnit->setMoveLine(5);
    sbcUnit->setResource(sbcMesh.get());
    sbcUnit->setOwner(sbcOwner.get());
    loaded = sbcUnit->mSbcHandle != uScrollCollisionSbc::kNoHandle;
    if (!loaded)
        return;
    // One frame: the unit's move queues the placement, the collision move applies it.
    sbcUnit->move();
    system.move();
    for (const auto& t : square.parts[0]) {
        WorldTriangle w;
        // The owner's position is where the square's first corner lands, not its centre, so the
        // square extends 4 units from there in +x and +z. Adding the position is enough because
        // the owner is given no rotation here.
        for (u32 i = 0; i < 3; ++i)
            w.v[i] = add(t.v[i], sbcOwner->mPos);
        w.n = normalised(cross(sub(w.v[1], w.v[0]), sub(w.v[2], w.v[0])));
        w.body = sbcUnit->mSbcHandle;
        triangles.push_back(w);
    }
}

// Builds a dynamic body by hand from separate triangles, with one tree per section. The unit keeps
// raw pointers into this World's vectors, so those are filled before data() is taken and must not
// be resized afterwards.
void World::addDynamicBody(const WorldSpec& spec, u32& s) {
    loaded = system.mpSkinMesh != nullptr;
    if (!loaded)
        return;
    const u32 n = spec.dynamicTriangles;
    const f32 h = spec.span * 0.5f;
    for (u32 k = 0; k < n; ++k) {
        const Vector3 a{between(s, -h, h), between(s, -h * 0.3f, h * 0.3f), between(s, -h, h), 0.0f};
        const Vector3 e1 = scale(randomUnit(s), between(s, 2.0f, 6.0f));
        const Vector3 e2 = scale(normalised(cross(e1, randomUnit(s))), between(s, 2.0f, 6.0f));
        // Corners are not shared, so triangle k owns vertices 3k to 3k + 2. The 16-bit indices
        // leave room for 21845 triangles.
        const u16 first = static_cast<u16>(dynamicVertices.size());
        dynamicVertices.push_back(a);
        dynamicVertices.push_back(add(a, e1));
        dynamicVertices.push_back(add(a, e2));
        dynamicTriangles.push_back({{first, static_cast<u16>(first + 1), static_cast<u16>(first + 2)}, 0});
        // Stored backwards, so the list's order differs from the triangle numbers.
        dynamicIndex.push_back(n - 1 - k);
    }
    dynamicAttributes.push_back({1u, {}});
    dynamicOwner = std::make_unique<uModel>();
    dynamicBody = std::make_unique<uDynamicSbc>();
    uDynamicSbc& u = *dynamicBody;
    u.setBeFlag(cUnit::kBeAlive);
    u.setMove(true);
    u.mpOwner = dynamicOwner.get();
    u.mFlgReady = 1;
    u.mpTriangles = dynamicTriangles.data();
    u.mTriangleNum = n;
    u.mpAttributes = dynamicAttributes.data();
    u.mAttributeNum = 1;
    u.mpSkinnedVertices = dynamicVertices.data();
    u.mVertexNum = static_cast<u32>(dynamicVertices.size());
    dynamicList.mPartId = 3;
    dynamicList.mpTriangleIndex = dynamicIndex.data();
    dynamicList.mTriangleIndexNum = n;
    u.mpDscParts = &dynamicList;
    dynamicPart.mPartId = 3;
    const u32 f = n / 4;
    dynamicPart.mSectionNum = n > 1000 ? 4 : 1;
    // Sized once for all sections, because each section keeps a pointer to its own slice.
    dynamicLeafBoxes.resize(n);
    Vector3 bounds[2] = {{FLT_MAX, FLT_MAX, FLT_MAX, 0}, {-FLT_MAX, -FLT_MAX, -FLT_MAX, 0}};
    for (u32 k = 0; k < dynamicPart.mSectionNum && loaded; ++k) {
        uDynamicSbc::DynamicSbcSection& sec = dynamicPart.mSection[k];
        // The last section takes the remainder: 1001 triangles give sections of 250, 250, 250 and
        // 251, starting at 0, 250, 500 and 750.
        sec.mFirstTriangle = dynamicPart.mSectionNum == 1 ? 0 : k * f;
        sec.mTriangleNum = dynamicPart.mSectionNum == 1 ? n : (k < 3 ? f : n - 3 * f);
        sec.mpLeafBoxes = dynamicLeafBoxes.data() + sec.mFirstTriangle;
        AabbRecord all{{FLT_MAX, FLT_MAX, FLT_MAX, 0}, {-FLT_MAX, -FLT_MAX, -FLT_MAX, 0}};
        for (u32 t = 0; t < sec.mTriangleNum; ++t) {
            // Leaf box t belongs to the triangle named by the index list, not to triangle t. With
            // 1001 triangles, box 0 of section 1 reads list entry 250, which is triangle 750.
            const uDynamicSbc::Triangle& tri = dynamicTriangles[dynamicIndex[sec.mFirstTriangle + t]];
            AabbRecord& b = sec.mpLeafBoxes[t];
            // Starts inside out, so the first corner sets both ends. The margin of 1 on each side
            // gives even a flat, axis-aligned triangle a box with thickness.
            b = {{FLT_MAX, FLT_MAX, FLT_MAX, 0}, {-FLT_MAX, -FLT_MAX, -FLT_MAX, 0}};
            for (u16 v : tri.mVertex) {
                const Vector3& p = dynamicVertices[v];
                b.minpos = {std::min(b.minpos.x, p.x - 1), std::min(b.minpos.y, p.y - 1),
                            std::min(b.minpos.z, p.z - 1), 0};
                b.maxpos = {std::max(b.maxpos.x, p.x + 1), std::max(b.maxpos.y, p.y + 1),
                            std::max(b.maxpos.z, p.z + 1), 0};
            }
            all.minpos = {std::min(all.minpos.x, b.minpos.x), std::min(all.minpos.y, b.minpos.y),
                          std::min(all.minpos.z, b.minpos.z), 0};
            all.maxpos = {std::max(all.maxpos.x, b.maxpos.x), std::max(all.maxpos.y, b.maxpos.y),
                          std::max(all.maxpos.z, b.maxpos.z), 0};
        }
        auto tree = std::make_unique<cBVHCollision>();
        loaded =
            tree->setPrimitiveCount(sec.mTriangleNum, true, true) && tree->build(all, sec.mpLeafBoxes, true);
        // The section only borrows the tree; dynamicTrees owns it, and the move below does not
        // change its address.
        sec.mpTree = tree.get();
        sec.mPartIndex = 0;
        dynamicTrees.push_back(std::move(tree));
        bounds[0] = {std::min(bounds[0].x, all.minpos.x), std::min(bounds[0].y, all.minpos.y),
                     std::min(bounds[0].z, all.minpos.z), 0};
        bounds[1] = {std::max(bounds[1].x, all.maxpos.x), std::max(bounds[1].y, all.maxpos.y),
                     std::max(bounds[1].z, all.maxpos.z), 0};
    }
    u.mpParts = &dynamicPart;
    u.mPartNum = 1;
    u.mBounds[0] = bounds[0];
    u.mBounds[1] = bounds[1];
    // The body is filed by hand under the union of its section boxes, so it can be found only
    // inside those bounds.
    system.mpSkinMesh->getTree().insertLeaf(AabbRecord{bounds[0], bounds[1]}, &u);
    // The reference in the order the hit records give the corners, so one-sided tests agree.
    for (u32 k = 0; k < dynamicPart.mSectionNum; ++k)
        for (u32 t = 0; t < dynamicPart.mSection[k].mTriangleNum; ++t) {
            sCollision::SbcInfo hit;
            // Names the triangle by part, section and position within the section, so t restarts
            // at 0 for each section.
            hit.setDynamicTriangle(&u, 0, static_cast<u16>(k), static_cast<s32>(t));
            WorldTriangle w;
            hit.getTriangle(&w.v[0], &w.v[1], &w.v[2]);
            Vector3 nrm;
            hit.getNormal(&nrm);
            w.n = normalised(nrm);
            w.body = -2;
            triangles.push_back(w);
        }
}

// Solves a*t^2 + 2*b*t + c = 0 for each sphere, with t as the fraction along the segment. From x =
// 0 to 10 with a sphere of radius 1 at x = 5: a = 100, b = -50, c = 24, disc = 100, so t = (50 -
// 10) / 100 = 0.4.
f32 nearestSphereCrossing(const World& world, const Vector3& p0, const Vector3& p1) {
    const Vector3 d = sub(p1, p0);
    const f32 a = dot(d, d);
    f32 best = FLT_MAX;
    for (const WorldSphere& s : world.spheres) {
        const Vector3 m = sub(p0, s.centre);
        const f32 c = dot(m, m) - s.r * s.r;
        const f32 b = dot(m, d);
        const f32 disc = b * b - a * c;
        // A negative discriminant means the line misses the sphere. A zero-length segment is
        // skipped too, as it would divide by zero.
        if (disc < 0.0f || a <= 0.0f)
            continue;
        // From inside, the way out.
        const f32 t = c <= 0.0f ? (-b + std::sqrt(disc)) / a : (-b - std::sqrt(disc)) / a;
        if (t >= 0.0f && t <= 1.0f && t < best)
            best = t;
    }
    return best;
}

// Moller-Trumbore test against each triangle in turn. For corners (0,0,0), (0,0,4), (4,0,0) and a
// segment from (1,1,1) to (1,-1,1), det is 32, u and v are 0.25, and f is 0.5, halfway along.
f32 nearestCrossing(const World& world, const Vector3& p0, const Vector3& p1, bool twoSided, s32* which) {
    const Vector3 dir = sub(p1, p0);
    f32 best = FLT_MAX;
    for (size_t i = 0; i < world.triangles.size(); ++i) {
        const WorldTriangle& t = world.triangles[i];
        if (!twoSided && dot(t.n, dir) > 0.0f)
            continue;
        const Vector3 e1 = sub(t.v[1], t.v[0]);
        const Vector3 e2 = sub(t.v[2], t.v[0]);
        const Vector3 pv = cross(dir, e2);
        const f32 det = dot(e1, pv);
        // A determinant near zero means the segment runs parallel to the plane or has no length.
        // The sign is ignored because a two-sided test accepts either facing.
        if (std::fabs(det) < 1e-9f)
            continue;
        const f32 inv = 1.0f / det;
        const Vector3 tv = sub(p0, t.v[0]);
        const f32 u = dot(tv, pv) * inv;
        // Edges and corners count as hits, so a segment through the shared edge of two faces does
        // not slip between them.
        if (u < 0.0f || u > 1.0f)
            continue;
        const Vector3 qv = cross(tv, e1);
        const f32 v = dot(dir, qv) * inv;
        if (v < 0.0f || u + v > 1.0f)
            continue;
        const f32 f = dot(e2, qv) * inv;
        // The strict comparison keeps the earlier triangle in the list when two are equally near.
        // The output index is written only on a hit, so without one the caller's value stays as it
        // was.
        if (f >= 0.0f && f <= 1.0f && f < best) {
            best = f;
            if (which != nullptr)
                *which = static_cast<s32>(i);
        }
    }
    return best;
}

} // namespace collision_world
