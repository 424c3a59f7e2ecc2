#include "tests/collision_world/collision_world.h"

#include "engine/core/math/vector_ops.h"
#include "engine/core/stream/dv_memory_stream.h"
#include "tests/fixtures/collision/sbc_writer.h"
#include "tests/fixtures/collision/sbch_writer.h"

#include <cfloat>
#include <cmath>

namespace collision_world {

f32 random01(u32& state) {
    state = state * 1664525u + 1013904223u;
    return static_cast<f32>(state >> 8) / 16777216.0f;
}

namespace {

f32 between(u32& s, f32 a, f32 b) {
    return a + (b - a) * random01(s);
}
Vector3 randomUnit(u32& s) {
    for (;;) {
        const Vector3 v{between(s, -1, 1), between(s, -1, 1), between(s, -1, 1), 0.0f};
        const f32 l = dot(v, v);
        if (l > 0.01f && l <= 1.0f)
            return scale(v, 1.0f / std::sqrt(l));
    }
}
Vector3 place(const Vector3& p, const Matrix44& m) {
    return {p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0],
            p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1],
            p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2], 0.0f};
}

} // namespace

Matrix44 randomRigid(u32& s, f32 reach) {
    const Vector3 x = randomUnit(s);
    Vector3 y = randomUnit(s);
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
    const u32 perBody = spec.triangles / spec.bodies;
    loaded = system.mpSbcArray != nullptr;
    for (u32 b = 0; b < spec.bodies && loaded; ++b) {
        collision_fixtures::SbcMeshSpec mesh;
        mesh.pairFaces = spec.quads;
        const u32 parts = perBody >= 16 ? 4 : 1;
        mesh.parts.resize(parts);
        std::vector<collision_fixtures::SoupTriangle> soup;
        for (u32 k = 0; k < perBody; k += spec.quads ? 2 : 1) {
            const f32 h = spec.span * 0.5f;
            const Vector3 a{between(s, -h, h), between(s, -h * 0.3f, h * 0.3f), between(s, -h, h), 0.0f};
            const Vector3 e1 = scale(randomUnit(s), between(s, 2.0f, 6.0f));
            Vector3 e2 = randomUnit(s);
            e2 = sub(e2, scale(e1, dot(e1, e2) / dot(e1, e1)));
            if (dot(e2, e2) < 0.04f)
                e2 = normalised(cross(e1, Vector3{0.3f, 1.0f, 0.1f, 0.0f}));
            e2 = scale(normalised(e2), between(s, 2.0f, 6.0f));
            soup.push_back({{a, add(a, e1), add(a, e2)}});
            if (spec.quads)
                soup.push_back({{add(a, e2), add(a, e1), add(add(a, e1), e2)}});
        }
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
        const u32 index = system.mpSbcArray->registerSbc(loadedMesh.get(), 1, 0, true, 0);
        Matrix44 m;
        for (u32 i = 0; i < 4; ++i)
            m.m[i][i] = 1.0f;
        if (spec.transformed && (b & 1u) != 0) {
            m = randomRigid(s, spec.span * 0.2f);
            system.mpSbcArray->applyBodyMove(system.mpSbcArray->body(index), true, m);
        }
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
    if (!loaded || spec.fieldCells == 0)
        return;
    collision_fixtures::HeightFieldSpec f;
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
            if (w.n.y < 0.0f)
                w.n = scale(w.n, -1.0f);
            w.body = -1;
            triangles.push_back(w);
        }
    }
}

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
        if (std::fabs(det) < 1e-9f)
            continue;
        const f32 inv = 1.0f / det;
        const Vector3 tv = sub(p0, t.v[0]);
        const f32 u = dot(tv, pv) * inv;
        if (u < 0.0f || u > 1.0f)
            continue;
        const Vector3 qv = cross(tv, e1);
        const f32 v = dot(dir, qv) * inv;
        if (v < 0.0f || u + v > 1.0f)
            continue;
        const f32 f = dot(e2, qv) * inv;
        if (f >= 0.0f && f <= 1.0f && f < best) {
            best = f;
            if (which != nullptr)
                *which = static_cast<s32>(i);
        }
    }
    return best;
}

} // namespace collision_world
