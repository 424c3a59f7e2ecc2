#include "engine/collision/hit_records.h"
#include "engine/collision/scene_query.h"
#include "engine/core/math/vector_ops.h"
#include "engine/core/stream/dv_memory_stream.h"
#include "tests/fixtures/collision/sbc_writer.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

namespace face_sweeps_test {

// The upward face (0,0,0)-(0,0,4)-(4,0,0).
const TriangleRecord kFloor{{0, 0, 0, 0}, {0, 0, 4, 0}, {4, 0, 0, 0}};
const Vector3 kUp{0, 1, 0, 0};

SphereRecord ball(f32 x, f32 y, f32 z, f32 r) {
    return {{x, y, z}, r};
}

// A contact no test has written.
GeomContact untouched() {
    GeomContact c;
    c.set({7, 7, 7, 0}, {7, 7, 7, 0}, 77.0f, 7.0f, false);
    return c;
}

TEST(SphereFaceTest, Cases) {
    struct Case {
        const char* name;
        SphereRecord s;
        Vector3 m;
        bool hit;
        u8 flag;
    } cases[] = {
        {"down onto the face", ball(1, 2, 1, 1), {0, -3, 0, 0}, true, 0},
        {"more than r behind", ball(1, -1.5f, 1, 1), {0, 3, 0, 0}, false, 0},
        {"moving away", ball(1, 2, 1, 1), {0, 3, 0, 0}, false, 0},
        // m . n = 0 is swept (a sphere sunk into the face answers at once); slightly above is not.
        {"parallel", ball(1, 0.9f, 1, 1), {1, 0, 0, 0}, true, 0},
        {"slightly away", ball(1, 0.9f, 1, 1), {1, 1e-4f, 0, 0}, false, 0},
        // |m|^2 just under 0.001: the static test, which wants a separation below 0.001.
        {"static, 0.0009 apart", ball(1, 1.0009f, 1, 1), {0, -0.0316f, 0, 0}, true, 0},
        {"static, 0.002 apart", ball(1, 1.002f, 1, 1), {0, -0.0316f, 0, 0}, false, 0},
        // Beyond the first (active) edge, the contact lies on the edge: not the reversed face normal.
        {"onto an active edge", ball(-0.5f, 2, 1, 1), {0, -3, 0, 0}, true, 1},
        // Edge 2 (c to a) inactive: the plane contact counts only within 0.001 squared of it.
        {"just beyond an inactive edge", ball(1, 2, -0.02f, 1), {0, -3, 0, 0}, true, 0},
        {"beyond an inactive edge", ball(1, 2, -0.05f, 1), {0, -3, 0, 0}, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GeomContact out = untouched();
        u8 flag = 9;
        const bool hit = sCollision::sweepSphereFace(c.s, c.m, kFloor, kUp, &flag, &out, true, true, false);
        EXPECT_EQ(hit, c.hit);
        if (!hit)
            continue;
        EXPECT_EQ(flag, c.flag);
        EXPECT_FALSE(std::isnan(out.pos.x) || std::isnan(out.normal.y));
    }
    // Rejected behind the plane before any contact routine: the record is as it came.
    GeomContact out = untouched();
    u8 flag = 9;
    EXPECT_FALSE(sCollision::sweepSphereFace(ball(1, -1.5f, 1, 1), {0, 3, 0, 0}, kFloor, kUp, &flag, &out,
                                             true, true, true));
    EXPECT_EQ(out.distance, 77.0f);
    EXPECT_EQ(flag, 9);
}

TEST(SphereFaceTest, MovingHitGivesTravelAndContactOnTheFace) {
    GeomContact out = untouched();
    u8 flag = 9;
    ASSERT_TRUE(sCollision::sweepSphereFace(ball(1, 3, 1, 1), {0, -4, 0, 0}, kFloor, kUp, &flag, &out, true,
                                            true, true));
    EXPECT_NEAR(out.toi, 2.0f, 1e-4f);
    EXPECT_NEAR(out.pos.y, 0.0f, 1e-4f);
    EXPECT_NEAR(out.normal.y, -1.0f, 1e-5f);
    EXPECT_EQ(flag, 0);
}

TEST(CapsuleFaceTest, Cases) {
    struct Case {
        const char* name;
        CapsuleRecord c;
        Vector3 m;
        f32 limit;
        bool hit;
        bool touching;
    } cases[] = {
        {"already touching", {{1, 0.5f, 1, 0}, {1, 2, 1, 0}, 0.6f}, {0, -1, 0, 0}, 1.0f, true, true},
        {"zero motion, apart", {{1, 2, 1, 0}, {1, 3, 1, 0}, 0.5f}, {0, 0, 0, 0}, 1.0f, false, false},
        {"moving away", {{1, 2, 1, 0}, {1, 3, 1, 0}, 0.5f}, {0, 4, 0, 0}, 1.0f, false, false},
        {"falling onto the face", {{1, 2, 1, 0}, {1, 3, 1, 0}, 0.5f}, {0, -4, 0, 0}, 1.0f, true, false},
        {"first touch past the limit", {{1, 2, 1, 0}, {1, 3, 1, 0}, 0.5f}, {0, -4, 0, 0}, 0.1f, false, false},
        // Without length: the sphere at p0, no direction to normalise.
        {"zero length", {{1, 2, 1, 0}, {1, 2, 1, 0}, 0.5f}, {0, -4, 0, 0}, 1.0f, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GeomContact out = untouched();
        u8 flag = 9;
        f32 t = -1.0f;
        const bool hit =
            sCollision::sweepCapsuleFace(c.c, kFloor, kUp, c.m, c.limit, &t, &out, &flag, true, true, true);
        EXPECT_EQ(hit, c.hit);
        if (!hit)
            continue;
        if (c.touching) {
            EXPECT_EQ(t, 0.0f);
            EXPECT_EQ(flag, 9); // as the caller left it
            EXPECT_LT(out.distance, 0.0f);
        } else {
            EXPECT_EQ(t, -1.0f); // the moving path leaves the time alone
            EXPECT_EQ(flag, 1);  // the contact normal is the reversed face normal
            EXPECT_NEAR(out.toi, 1.5f, 1e-3f);
            EXPECT_NEAR(out.pos.y, 0.0f, 1e-3f);
            EXPECT_FALSE(std::isnan(out.pos.x) || std::isnan(out.pos.z));
        }
    }
}

// One two-face primitive: f0 = (a, b, c), f1 = (b, d, c) over the square (0,0)-(4,4); its
// face-choice triangle (b, c, a) puts everything beyond b-c over f1. Edge 2 of each face inactive.
struct PairMesh {
    PairMesh() {
        collision_fixtures::SbcMeshSpec spec;
        spec.parts = {
            {{{{0, 0, 0, 0}, {0, 0, 4, 0}, {4, 0, 0, 0}}}, {{{0, 0, 4, 0}, {4, 0, 4, 0}, {4, 0, 0, 0}}}}};
        spec.pairFaces = true;
        spec.rootKind = 3;
        file = collision_fixtures::writeSbc(spec);
        file.bytes[file.primitivesAt + 4] = 1;
        file.bytes[file.primitivesAt + 5] = 2;
        file.bytes[file.primitivesAt + 6] = 0;
        file.bytes[file.primitivesAt + 7] = 1;
        DvMemoryStream in(file.bytes.data(), static_cast<u32>(file.bytes.size()),
                          DvMemoryStream::kModeReadable);
        loaded = mesh.load(&in);
        body = system.mpSbcArray->registerSbc(&mesh, 1, 0, true, 0);
    }
    sCollision::SbcInfo record() {
        sCollision::SbcInfo h;
        h.setSbc(static_cast<s32>(body), nCollision::kMoveMatrixCurrent, nCollision::kMoveMatrixPrevious);
        h.setMeshPart(0);
        h.mPrimitiveIndex = 0;
        return h;
    }
    collision_fixtures::SbcFile file;
    sCollision system;
    rCollision mesh;
    u32 body = 0;
    bool loaded = false;
};

TEST(SphereFacePairTest, Cases) {
    PairMesh w;
    ASSERT_TRUE(w.loaded);
    struct Case {
        const char* name;
        Vector3 centre;
        Vector3 m;
        bool hit;
        u8 flag;
        s32 face;
    } cases[] = {
        {"moving, inside f0", {1, 2, 1, 0}, {0, -3, 0, 0}, true, 0, 0},
        {"moving, inside f1", {3, 2, 3, 0}, {0, -3, 0, 0}, true, 0, 1},
        {"moving away", {1, 2, 1, 0}, {0, 3, 0, 0}, false, 0, 0},
        {"moving, beyond an inactive edge within 0.001^2", {1, 2, -0.02f, 0}, {0, -3, 0, 0}, true, 0, 0},
        {"moving, further beyond an inactive edge", {1, 2, -0.05f, 0}, {0, -3, 0, 0}, false, 0, 0},
        // Swept against the edge: the contact normal slants, so the flag stays 0.
        {"moving, beyond an active edge", {-0.5f, 2, 1, 0}, {0, -3, 0, 0}, true, 0, 0},
        {"moving, wide of an active edge", {-1.5f, 2, 1, 0}, {0, -3, 0, 0}, false, 0, 0},
        // Static: any separation up to r counts; over f1 the flag is 1 however deep inside f1.
        {"static over f1", {3, 0.5f, 3, 0}, {0, 0, 0, 0}, true, 1, 1},
        {"static over f0", {1, 0.5f, 1, 0}, {0, 0, 0, 0}, true, 0, 0},
        {"static, 0.9 r apart", {1, 1.9f, 1, 0}, {0, -0.0316f, 0, 0}, true, 0, 0},
        {"static, beyond r apart", {1, 2.1f, 1, 0}, {0, 0, 0, 0}, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sCollision::SbcInfo h = w.record();
        GeomContact out = untouched();
        u8 flag = 9;
        TriangleRecord tri{};
        f32 side = -99.0f;
        // The sphere is given relative to the position.
        const bool hit = w.system.sweepSphereFacePair(&h, {c.centre.x - 1, c.centre.y, c.centre.z, 0}, c.m,
                                                      ball(1, 0, 0, 1), &out, &flag, &tri, &side);
        EXPECT_EQ(hit, c.hit);
        if (c.m.y <= 0.0f) {
            EXPECT_NEAR(side, c.centre.y, 1e-5f); // written on every path past the behind test
        }
        if (!hit)
            continue;
        EXPECT_EQ(flag, c.flag);
        EXPECT_EQ(h.mFaceIndex, c.face);
        EXPECT_EQ(h.mpFace, &w.mesh.mpFaces[c.face]);
        // The chosen face's corners: f0 (0,0,0)-(0,0,4)-(4,0,0), f1 (0,0,4)-(4,0,4)-(4,0,0).
        EXPECT_EQ(tri.p0.z, c.face == 0 ? 0.0f : 4.0f);
        EXPECT_EQ(tri.p1.x, c.face == 0 ? 0.0f : 4.0f);
    }
    // More than r behind the plane: nothing written.
    sCollision::SbcInfo h = w.record();
    GeomContact out = untouched();
    u8 flag = 9;
    TriangleRecord tri{};
    f32 side = -99.0f;
    EXPECT_FALSE(w.system.sweepSphereFacePair(&h, {1, -1.5f, 1, 0}, {0, 3, 0, 0}, ball(0, 0, 0, 1), &out,
                                              &flag, &tri, &side));
    EXPECT_EQ(side, -99.0f);
    EXPECT_EQ(out.distance, 77.0f);
}

} // namespace face_sweeps_test
