/*
 * Checks scene queries from single descriptors up to casts through generated worlds. The first
 * tests build descriptors and check their boxes, start values and hit order with no body
 * registered; the next cast segments at a triangle, a quad and a flat height field. The traversal
 * tests put counting functions into a visitor's slots to see which faces reach them. The last
 * tests compare casts with a brute-force search, with casts nested inside callbacks and with casts
 * from eight threads. The fixtures write a spec to bytes, load it through a stream and register
 * the result in a system, keeping the load result in a flag.
 */
#include "engine/collision/scene_query.h"
#include "engine/core/math/vector_ops.h"
#include "engine/core/stream/dv_memory_stream.h"
#include "engine/geometry/geometry_distances.h"
#include "tests/collision_world/collision_world.h"
#include "tests/fixtures/collision/sbc_writer.h"
#include "tests/fixtures/collision/sbch_writer.h"

#include "engine/core/system/thread_work_slot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include <cfloat>
#include <cmath>
#include <vector>

namespace scene_query_test {

using collision_world::World;
using collision_world::WorldSpec;
using Find = sCollision::ScrCollisionInfoFind;
using Cast = sCollision::ScrCollisionInfoCastConvex;

// Sets only the diagonal and so relies on Matrix44's default constructor to clear the other
// elements.
Matrix44 identity() {
    Matrix44 m;
    for (u32 i = 0; i < 4; ++i)
        m.m[i][i] = 1.0f;
    return m;
}

// Leaves w out; tests that care about w compare it separately.
void expectVector(const Vector3& v, f32 x, f32 y, f32 z, f32 tol = 1e-5f) {
    EXPECT_NEAR(v.x, x, tol);
    EXPECT_NEAR(v.y, y, tol);
    EXPECT_NEAR(v.z, z, tol);
}

// The box covers the shape at the start and at the end of the move, plus a small margin. The
// sphere of radius 1 moved by x = 2 spans -1 to 3 and is grown by 0.01. The capsule does not move,
// is grown by 0.001, and its upper end at y = 1 gives 1 + 0.5 + 0.001 = 1.501.
TEST(SceneQueryDescriptorTest, SweptBoxesOfSphereAndCapsule) {
    DvGeomSphere sphere;
    sphere.mSphere.r = 1.0f;
    Find s({}, {2, 0, 0, 0}, nullptr, &sphere, nullptr);
    AabbRecord box{};
    s.getSweptBox(&box);
    expectVector(box.minpos, -1.01f, -1.01f, -1.01f);
    expectVector(box.maxpos, 3.01f, 1.01f, 1.01f);

    DvGeomCapsule capsule;
    capsule.mCapsule.p1 = {0, 1, 0, 0};
    capsule.mCapsule.r = 0.5f;
    Find c({}, {}, nullptr, &capsule, nullptr);
    c.getSweptBox(&box);
    expectVector(box.minpos, -0.501f, -0.501f, -0.501f);
    expectVector(box.maxpos, 0.501f, 1.501f, 0.501f);

    // Any other kind leaves the box as the caller set it.
    DvGeomAABB other;
    // box still holds the capsule's result. Despite the move by (5, 5, 5) it must not change, so a
    // caller has to fill the box itself for such shapes.
    Find o({}, {5, 5, 5, 0}, nullptr, &other, nullptr);
    o.getSweptBox(&box);
    expectVector(box.minpos, -0.501f, -0.501f, -0.501f);
}

// A hit on a body that is not movable returns the stored normal untouched. For a movable one the
// normal goes through the local-to-world matrix and is normalised: (0, 2, 0) times the matrix is
// twice row 1, (-2, 0, 0), which becomes (-1, 0, 0).
TEST(SceneQueryDescriptorTest, WorldHitNormalTurnsOnlyMovableHits) {
    Find d;
    d.mNearestNormal = {0, 2, 0, 0};
    sCollision::SbcInfo still;
    Vector3 n;
    d.getWorldHitNormal(&n, still);
    expectVector(n, 0, 2, 0);      // as stored, not normalised
    Matrix44 quarter = identity(); // x -> y, y -> -x
    quarter.m[0][0] = 0;
    quarter.m[0][1] = 1;
    quarter.m[1][0] = -1;
    quarter.m[1][1] = 0;
    sCollision::SbcInfo moving;
    moving.mMovable = 1;
    moving.mpLocalToWorld = &quarter;
    d.getWorldHitNormal(&n, moving);
    expectVector(n, -1, 0, 0);
    EXPECT_EQ(n.w, 0.0f);
}

// FLT_MAX stands for no hit yet. reset() brings the times, the depth and the flags back to that
// state but leaves mHit and mContact.distance from the last hit, so those two can't tell whether a
// new hit was found; mContact.bFind can.
TEST(SceneQueryDescriptorTest, CastResetKeepsRecordAndContactDistance) {
    Cast d({1, 2, 3, 0}, {0, -1, 0, 0}, nullptr, nullptr, nullptr, 0.01f);
    EXPECT_EQ(d.mNearestTime, FLT_MAX);
    EXPECT_EQ(d.mContact.distance, FLT_MAX);
    EXPECT_FLOAT_EQ(d.mSkin, 0.01f);
    // Each field gets a value that differs from its start value, so that both what reset() clears
    // and what it keeps can be seen.
    d.mHit.mSbcIndex = 7;
    d.mContact.distance = -0.25f;
    d.mContact.toi = 0.5f;
    d.mContact.bFind = true;
    d.mNearestTime = 0.5f;
    d.mNearestDepth = -0.25f;
    d.mFlgEdge = d.mFlgBehind = 1;
    d.reset();
    EXPECT_EQ(d.mHit.mSbcIndex, 7);
    EXPECT_EQ(d.mContact.distance, -0.25f);
    EXPECT_EQ(d.mContact.toi, FLT_MAX);
    EXPECT_FALSE(d.mContact.bFind);
    EXPECT_EQ(d.mNearestTime, FLT_MAX);
    EXPECT_EQ(d.mNearestDepth, FLT_MAX);
    EXPECT_EQ(d.mFlgEdge, 0);
    EXPECT_EQ(d.mFlgBehind, 0);
    expectVector(d.mPos, 1, 2, 3);
}

TEST(SceneQueryDescriptorTest, AdjustPositionAndAreaKindsStartEmpty) {
    const DvDTI* adjust = DvDTI::findByName("sCollision::ScrCollisionInfoAdjustPosition", &DvObject::sDTI);
    const DvDTI* area = DvDTI::findByName("sCollision::ScrCollisionInfoGetAreaPoly", &DvObject::sDTI);
    ASSERT_NE(adjust, nullptr);
    ASSERT_NE(area, nullptr);
    // The parent links matter to code that tells descriptors apart by type: the adjust-position
    // kind is also a cast, while the area kind derives from the base directly.
    EXPECT_EQ(adjust->parent(), &sCollision::ScrCollisionInfoCastConvex::sDTI);
    EXPECT_EQ(area->parent(), &sCollision::ScrCollisionInfo::sDTI);

    sCollision::ScrCollisionInfoAdjustPosition a({1, 2, 3, 0}, {0, -1, 0, 0}, nullptr, nullptr, nullptr,
                                                 0.01f, 5);
    EXPECT_EQ(a.getDTI(), adjust);
    EXPECT_FLOAT_EQ(a.mSkin, 0.01f);
    EXPECT_EQ(a.mDriverOption, 5);
    EXPECT_EQ(a.mProbeHitTime, FLT_MAX);
    EXPECT_EQ(a.mReachHitTime, FLT_MAX);
    EXPECT_EQ(a.mNearestTime, FLT_MAX);
    EXPECT_EQ(a.mContact.distance, FLT_MAX);
    // The values are joined with OR, so one comparison with zero covers all of them.
    EXPECT_EQ(a.mProbeHitKind | a.mReachHitKind, 0u);
    EXPECT_EQ(a.mFlgProbeHitFresh | a.mFlgReachHitFresh | a.mFlgDriverWall | a.mFlgDriverSecond, 0);
    EXPECT_EQ(a.mProbeHit.mSbcIndex, -1);
    sCollision::ScrCollisionInfoAdjustPosition made;
    EXPECT_EQ(made.mSkin, 0.0f);
    EXPECT_EQ(made.mpShape, nullptr);

    DvGeomSphere s;
    // The direction is passed with w = 7 to show that the constructor clears w. The capacity of 8
    // is only recorded: both buffers are still null afterwards.
    sCollision::ScrCollisionInfoGetAreaPoly g({}, {}, &s, &s, 8, true, {0, 1, 0, 7}, 0.5f);
    EXPECT_EQ(g.getDTI(), area);
    EXPECT_EQ(g.mAreaCapacity, 8u);
    EXPECT_EQ(g.mAreaCount, 0u);
    EXPECT_EQ(g.mFlgAreaNormalFilter, 1u);
    expectVector(g.mAreaFilterDir, 0, 1, 0);
    EXPECT_EQ(g.mAreaFilterDir.w, 0.0f);
    EXPECT_EQ(g.mpAreaTriangles, nullptr);
    EXPECT_EQ(g.mpAreaVertices, nullptr);
    EXPECT_EQ(g.mAreaWorkBox.mType, GeomType::OBB);
    EXPECT_FLOAT_EQ(g.mAreaWorkBox.mMargin, DvGeomConvex::kDefaultMargin);
}

// The unit sphere moved by x = 2 gives the box (-1, -1, -1) to (3, 1, 1). The probe's far end (0,
// -5, 8) pulls the lower y to -5 and the upper z to 8, but only for an adjust-position query with
// probe type 1 and the include argument set. The skin of 0.01 does not enlarge this box.
TEST(SceneQueryDescriptorTest, CastBoxTakesInTheProbeOfAnAdjustPositionQuery) {
    sCollision system;
    DvGeomSphere sphere;
    sphere.mSphere.r = 1.0f;
    sCollision::Param p;
    p.mProbeType = 1;
    p.mProbeSegment[0] = {0, 0, 0, 0};
    p.mProbeSegment[1] = {0, -5, 8, 0};
    sCollision::ScrCollisionInfoAdjustPosition adjust({0, 0, 0, 0}, {2, 0, 0, 0}, &sphere, nullptr, nullptr,
                                                      0.01f, 0);
    Cast cast({0, 0, 0, 0}, {2, 0, 0, 0}, &sphere, nullptr, nullptr, 0.01f);
    adjust.mpParam = &p;
    cast.mpParam = &p;
    struct Case {
        const char* name;
        const sCollision::ScrCollisionInfo* d;
        bool include;
        u32 probeType;
        Vector3 lo, hi;
    } cases[] = {
        {"adjust, probe included", &adjust, true, 1, {-1, -5, -1, 0}, {3, 1, 8, 0}},
        {"adjust, probe left out", &adjust, false, 1, {-1, -1, -1, 0}, {3, 1, 1, 0}},
        {"adjust, sphere probe", &adjust, true, 2, {-1, -1, -1, 0}, {3, 1, 1, 0}},
        {"another kind", &cast, true, 1, {-1, -1, -1, 0}, {3, 1, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both descriptors point to the same p, so setting the probe type here changes it for
        // whichever one the case uses.
        p.mProbeType = static_cast<s32>(c.probeType);
        const DvGeomAABB* box = system.getCastQueryBox(c.d, 0, c.include);
        ASSERT_NE(box, nullptr);
        expectVector(box->mAABB.minpos, c.lo.x, c.lo.y, c.lo.z);
        expectVector(box->mAABB.maxpos, c.hi.x, c.hi.y, c.hi.z);
    }
}

// Overlap depths are negative, so -0.3 is deeper than -0.2 and wins when both hits are at time 0.
// Otherwise the earlier time wins. A tie keeps the recorded hit, unlike the segment tests further
// down, where an equal fraction replaces it.
TEST(SceneQueryDescriptorTest, NearerHitRule) {
    struct Case {
        f32 depth, time, candDepth, candTime;
        bool nearer;
    } cases[] = {
        {-0.2f, 0.0f, -0.3f, 0.0f, true},                                         // deeper start overlap
        {-0.2f, 0.0f, -0.1f, 0.0f, false},                                        // shallower
        {-0.2f, 0.0f, -0.2f, 0.0f, false},                                        // tie keeps
        {FLT_MAX, 0.5f, 0.0f, 0.4f, true},                                        // earlier
        {FLT_MAX, 0.5f, 0.0f, 0.5f, false}, {FLT_MAX, FLT_MAX, 5.0f, 1.0f, true}, // nothing recorded yet
    };
    for (const Case& c : cases)
        EXPECT_EQ(sCollision::isNearerHit(c.depth, c.time, c.candDepth, c.candTime), c.nearer)
            << c.depth << " " << c.time << " " << c.candDepth << " " << c.candTime;
}

// One upward-facing 4 x 4 triangle (0,0,0)-(0,0,4)-(4,0,0) in a body of its own, optionally
// placed by a matrix.
struct OneTriangle {
    explicit OneTriangle(bool pair = false) {
        collision_fixtures::SbcMeshSpec spec;
        // The order of the corners makes the face look up: (0, 0, 4) x (4, 0, 0) = (0, 16, 0).
        // One-sided casts must therefore come from above.
        spec.parts = {{{{{0, 0, 0, 0}, {0, 0, 4, 0}, {4, 0, 0, 0}}}}};
        // The second triangle completes the 4 x 4 square. The shared edge is the diagonal from (0,
        // 0, 4) to (4, 0, 0), and (4, 0, 4) is the new corner.
        if (pair)
            spec.parts[0].push_back({{{0, 0, 4, 0}, {4, 0, 4, 0}, {4, 0, 0, 0}}});
        spec.pairFaces = pair;
        spec.rootKind = 3;
        file = collision_fixtures::writeSbc(spec);
        // The corner numbers are written into the file's bytes, so this has to come before load()
        // reads them.
        if (pair) {
            // A = (a, b, c), B = (b, d, c): shared edge A1-A2, A's third corner A0, B's B1.
            file.bytes[file.primitivesAt + 4] = 1;
            file.bytes[file.primitivesAt + 5] = 2;
            file.bytes[file.primitivesAt + 6] = 0;
            file.bytes[file.primitivesAt + 7] = 1;
        }
        DvMemoryStream in(file.bytes.data(), static_cast<u32>(file.bytes.size()),
                          DvMemoryStream::kModeReadable);
        loaded = mesh.load(&in);
        body = system.mpSbcArray->registerSbc(&mesh, 1, 0, true, 0);
    }
    sCollision::Sbc* sbc() { return system.mpSbcArray->body(body); }
    // Returns the hit kind, 0 for a miss. The cast reads the shared param, so a test sets its
    // options there before the call.
    u32 cast(Vector3 a, Vector3 b, sCollision::TriangleInfo* out = nullptr, bool twoSided = false) {
        const Vector3 seg[2] = {a, b};
        return system.castSegment(seg, twoSided, out, &param);
    }
    collision_fixtures::SbcFile file;
    sCollision system;
    rCollision mesh;
    sCollision::Param param;
    u32 body = 0;
    bool loaded = false;
};

// Fractions run from a to b, so a segment from y = 1 to y = -1 meets the floor at 0.5, and both
// ends count as hits. The tolerance around an edge lies between 0.02 and 0.03. A parallel segment
// hits only with mAltTriangleTest set: from x = -1 to 5 it reaches the corner at x = 0 after 1 of
// 6 units, hence 1/6.
TEST(SegmentCastTest, TriangleCases) {
    struct Case {
        const char* name;
        Vector3 a, b;
        bool twoSided;
        u8 edges;
        f32 fraction; // < 0: no hit
    } cases[] = {
        {"down through", {1, 1, 1, 0}, {1, -1, 1, 0}, false, 0, 0.5f},
        {"ends on the face", {1, 1, 1, 0}, {1, 0, 1, 0}, false, 0, 1.0f},
        {"starts on the face", {1, 0, 1, 0}, {1, -1, 1, 0}, false, 0, 0.0f},
        {"from behind, one-sided", {1, -1, 1, 0}, {1, 1, 1, 0}, false, 0, -1},
        {"from behind, two-sided", {1, -1, 1, 0}, {1, 1, 1, 0}, true, 0, 0.5f},
        {"0.02 outside an edge", {-0.02f, 1, 1, 0}, {-0.02f, -1, 1, 0}, false, 0, 0.5f},
        {"0.03 outside an edge", {-0.03f, 1, 1, 0}, {-0.03f, -1, 1, 0}, false, 0, -1},
        {"misses", {9, 1, 9, 0}, {9, -1, 9, 0}, false, 0, -1},
        {"parallel near an edge, plain", {-1, 0.02f, 0, 0}, {5, 0.02f, 0, 0}, false, 0, -1},
        {"parallel near an edge, edges", {-1, 0.02f, 0, 0}, {5, 0.02f, 0, 0}, false, 1, 1.0f / 6.0f},
        {"parallel far from the edges", {-1, 0.5f, 0, 0}, {5, 0.5f, 0, 0}, false, 1, -1},
        {"zero length", {1, 0, 1, 0}, {1, 0, 1, 0}, false, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OneTriangle w;
        ASSERT_TRUE(w.loaded);
        w.param.mAltTriangleTest = c.edges;
        sCollision::TriangleInfo out;
        // A value no cast gives, to show that a miss leaves the caller's result alone.
        out.mCastDistance = -7.0f;
        const u32 kind = w.cast(c.a, c.b, &out, c.twoSided);
        if (c.fraction < 0) {
            EXPECT_EQ(kind, 0u);
            EXPECT_EQ(out.mCastDistance, -7.0f);
            continue;
        }
        EXPECT_NE(kind, 0u);
        EXPECT_NEAR(out.mCastDistance, c.fraction, 1e-4f);
        EXPECT_EQ(out.mSbcIndex, static_cast<s32>(w.body));
    }
}

TEST(SegmentCastTest, TwoSidedHitsTheSamePointBothWays) {
    OneTriangle w;
    sCollision::TriangleInfo down, up;
    ASSERT_NE(w.cast({1, 2, 1, 0}, {1, -2, 1, 0}, &down, true), 0u);
    ASSERT_NE(w.cast({1, -2, 1, 0}, {1, 2, 1, 0}, &up, true), 0u);
    expectVector(down.mHitPos, 1, 0, 1);
    expectVector(up.mHitPos, 1, 0, 1);
    expectVector(down.mHitNormal, 0, 1, 0); // the reversed direction
    // The upward cast meets the back of the face, so its hit normal points down, against the cast,
    // although the face looks up.
    expectVector(up.mHitNormal, 0, -1, 0);
}

// The low bits give the class: 1 floor, 2 slope, 4 wall. A forced mask that shares a bit with the
// face's attribute sets the class and adds a bit of its own: 0x80 for floor, 0x100 for slope,
// 0x200 for wall. The floor mask goes before the slope mask, so {1, 1, 0} gives 0x81. Masks of 2
// share no bit with attribute 1, and the normal decides.
TEST(SegmentCastTest, HitKindsFromMasksNormalsAndNoResult) {
    // Face 0 carries attribute bit 1.
    struct Case {
        u32 floor, slope, wall, kind;
    } cases[] = {{0, 0, 0, 1},     {1, 0, 0, 0x81},  {1, 1, 0, 0x81},
                 {0, 1, 0, 0x102}, {0, 0, 1, 0x204}, {2, 2, 2, 1}};
    for (const Case& c : cases) {
        OneTriangle w;
        w.system.mForcedFloorMask = c.floor;
        w.system.mForcedSlopeMask = c.slope;
        w.system.mForcedWallMask = c.wall;
        EXPECT_EQ(w.cast({1, 1, 1, 0}, {1, -1, 1, 0}, nullptr), c.kind) << c.floor << c.slope << c.wall;
    }
}

TEST(SegmentCastTest, TransformedBodyHitsComeBackInWorldSpace) {
    OneTriangle w;
    // Turn the floor into a wall facing -x (local y -> world -x), then move it to x = 10.
    Matrix44 m = identity();
    m.m[0][0] = 0;
    m.m[0][1] = 1;
    m.m[1][0] = -1;
    m.m[1][1] = 0;
    m.m[3][0] = 10;
    // Applied straight to the array, without the request queue, so the cast below sees the new
    // place with no move() in between.
    w.system.mpSbcArray->applyBodyMove(w.sbc(), true, m);
    sCollision::TriangleInfo out;
    // Local point (1, 0, 1) sits at world (10, 1, 1).
    const u32 kind = w.cast({8, 1, 1, 0}, {12, 1, 1, 0}, &out);
    ASSERT_NE(kind, 0u);
    EXPECT_EQ(kind, 4u); // a wall by its world normal
    EXPECT_NEAR(out.mCastDistance, 0.5f, 1e-5f);
    expectVector(out.mHitPos, 10, 1, 1);
    EXPECT_NEAR(out.mPlane[0], -1, 1e-5f);
    EXPECT_NEAR(out.mPlane[1], 0, 1e-5f);
    // The plane must be rebuilt in world space: with p = (10, 1, 1) and n = (-1, 0, 0), -(p . n)
    // is 10.
    EXPECT_NEAR(out.mPlane[3], 10, 1e-4f); // -(p . n)
    expectVector(out.mHitNormal, -1, 0, 0);
    // The same segment where the body used to be hits nothing.
    EXPECT_EQ(w.cast({1, 1, 1, 0}, {1, -1, 1, 0}), 0u);
}

// The lengths lie below, at and above 3000, and the answer must not depend on which it is. The
// crossing is at the middle each time. A tolerance of 1e-4 in the fraction is half a unit on the
// longest segment.
TEST(SegmentCastTest, LongSegmentsWalkAsTheSegment) {
    for (f32 length : {100.0f, 2999.0f, 3000.0f, 5000.0f}) {
        OneTriangle w;
        const f32 h = length * 0.5f;
        sCollision::TriangleInfo out;
        ASSERT_NE(w.cast({1, h, 1, 0}, {1, -h, 1, 0}, &out), 0u) << length;
        EXPECT_NEAR(out.mCastDistance, 0.5f, 1e-4f);
        // Exact segment tested: one passing 0.5 beside the face misses, inside the grown box.
        EXPECT_EQ(w.cast({-0.6f, h, 1, 0}, {-0.6f, -h, 1, 0}), 0u) << length;
    }
}

// The diagonal is the line x + z = 4. Points below it belong to face 0 and points above it to face
// 1: (3.4, 0.5) sums to 3.9 and names face 0, (3.9, 0.5) sums to 4.4 and names face 1. The nearest
// of them is about 0.07 from the diagonal, outside the edge tolerance, so the answer is not a
// matter of which triangle is tried first.
TEST(SegmentCastTest, QuadHitsNameTheTriangleHit) {
    OneTriangle w(true);
    ASSERT_TRUE(w.loaded);
    struct Case {
        f32 x, z;
        s32 face;
    } cases[] = {{1, 1, 0}, {3, 3, 1}, {3.4f, 0.5f, 0}, {0.5f, 3.4f, 0}, {3.9f, 0.5f, 1}};
    for (const Case& c : cases) {
        sCollision::TriangleInfo out;
        ASSERT_NE(w.cast({c.x, 1, c.z, 0}, {c.x, -1, c.z, 0}, &out), 0u) << c.x << "," << c.z;
        EXPECT_EQ(out.mFaceIndex, c.face) << c.x << "," << c.z;
        expectVector(out.mHitPos, c.x, 0, c.z);
    }
    // Beyond the corner (4, 0, 4), so neither triangle may take it.
    EXPECT_EQ(w.cast({5, 1, 5, 0}, {5, -1, 5, 0}), 0u);
    EXPECT_EQ(w.cast({3, -1, 3, 0}, {3, 1, 3, 0}), 0u); // from behind
    EXPECT_NE(w.cast({3, -1, 3, 0}, {3, 1, 3, 0}, nullptr, true), 0u);
}

// Both triangles have no area and so no normal. The segment passes through (2, 0, 2), which lies
// on the line through their corners, and the cast is two-sided, so neither a bad aim nor the
// facing can explain the miss.
TEST(SegmentCastTest, DegenerateMeshTrianglesAreNeverHit) {
    for (int kind = 0; kind < 2; ++kind) {
        collision_fixtures::SbcMeshSpec spec;
        const Vector3 a{0, 0, 0, 0};
        const Vector3 b = kind == 0 ? a : Vector3{2, 0, 2, 0}; // coincident / collinear
        spec.parts = {{{{a, b, {4, 0, 4, 0}}}}};
        spec.rootKind = 3;
        collision_fixtures::SbcFile file = collision_fixtures::writeSbc(spec);
        sCollision system;
        rCollision mesh;
        DvMemoryStream in(file.bytes.data(), static_cast<u32>(file.bytes.size()),
                          DvMemoryStream::kModeReadable);
        ASSERT_TRUE(mesh.load(&in));
        system.mpSbcArray->registerSbc(&mesh, 1, 0, true, 0);
        sCollision::Param p;
        const Vector3 seg[2] = {{2, 1, 2, 0}, {2, -1, 2, 0}};
        EXPECT_EQ(system.castSegment(seg, true, nullptr, &p), 0u) << kind;
    }
}

// A 2 x 2 flat height field at y = 0 over (0, 0)-(2, 2).
struct FlatField {
    FlatField() {
        // Apart from the height function the spec keeps its default values; the tests rely on
        // these giving two by two cells, each one unit wide.
        collision_fixtures::HeightFieldSpec f;
        f.height = [](u32, u32) { return 0.0f; };
        const std::vector<u8> bytes = collision_fixtures::writeHeightField(f);
        DvMemoryStream in(const_cast<u8*>(bytes.data()), static_cast<u32>(bytes.size()),
                          DvMemoryStream::kModeReadable);
        loaded = field.load(&in);
        handle = system.registerHeightField(&field, 1, 0);
    }
    sCollision system;
    rCollisionHeightField field;
    // -1 means not registered.
    s32 handle = -1;
    bool loaded = false;
};

// The point (0.5, 1.5) lies in cell x 0, z 1. From below the field is not hit even with the
// two-sided argument set, which differs from mesh triangles, where that argument lets the back
// face be hit.
TEST(SegmentCastTest, FlatCellsAreOneSidedInEveryQuery) {
    FlatField w;
    ASSERT_TRUE(w.loaded);
    sCollision::Param p;
    sCollision::TriangleInfo out;
    const Vector3 down[2] = {{0.5f, 1, 1.5f, 0}, {0.5f, -1, 1.5f, 0}};
    ASSERT_NE(w.system.castSegment(down, false, &out, &p), 0u);
    EXPECT_EQ(out.mHeightFieldHandle, w.handle);
    EXPECT_EQ(out.mCellX, 0);
    EXPECT_EQ(out.mCellZ, 1);
    EXPECT_NEAR(out.mCastDistance, 0.5f, 1e-5f);
    expectVector(out.mHitPos, 0.5f, 0, 1.5f);
    const Vector3 up[2] = {{0.5f, -1, 1.5f, 0}, {0.5f, 1, 1.5f, 0}};
    EXPECT_EQ(w.system.castSegment(up, false, nullptr, &p), 0u);
    EXPECT_EQ(w.system.castSegment(up, true, nullptr, &p), 0u);
}

// Three bodies side by side: one without a matrix (x 0), one still with a matrix (x 20), one
// moving (x 40); each the one-triangle mesh.
struct ThreeBodies {
    ThreeBodies() {
        collision_fixtures::SbcMeshSpec spec;
        spec.parts = {{{{{0, 0, 0, 0}, {0, 0, 4, 0}, {4, 0, 0, 0}}}}};
        spec.rootKind = 3;
        collision_fixtures::SbcFile file = collision_fixtures::writeSbc(spec);
        DvMemoryStream in(file.bytes.data(), static_cast<u32>(file.bytes.size()),
                          DvMemoryStream::kModeReadable);
        loaded = mesh.load(&in);
        sCollision::cSbcArrayBP& a = *system.mpSbcArray;
        // The bodies share one mesh, which holds the same local triangle for each; only the
        // matrices applied below set them apart.
        for (u32& b : body)
            b = a.registerSbc(&mesh, 1, 0, true, 0);
        Matrix44 m = identity();
        m.m[3][0] = 20;
        a.applyBodyMove(a.body(body[1]), true, m);
        // The third body is first placed as still at 39 and then moved twice with the flag false,
        // to 39.5 and 40. This leaves it not stationary, which BodyFlagsChooseTheBodies asserts
        // before it uses the flags.
        m.m[3][0] = 39;
        a.applyBodyMove(a.body(body[2]), true, m);
        m.m[3][0] = 39.5f;
        a.applyBodyMove(a.body(body[2]), false, m);
        m.m[3][0] = 40;
        a.applyBodyMove(a.body(body[2]), false, m);
        collision_fixtures::HeightFieldSpec f;
        f.minX = 60;
        f.maxX = 62;
        f.height = [](u32, u32) { return 0.0f; };
        const std::vector<u8> bytes = collision_fixtures::writeHeightField(f);
        DvMemoryStream fin(const_cast<u8*>(bytes.data()), static_cast<u32>(bytes.size()),
                           DvMemoryStream::kModeReadable);
        // The field is loaded only if the mesh was, and loaded stays true only if both succeeded.
        loaded = loaded && field.load(&fin);
        system.registerHeightField(&field, 1, 0);
    }
    // Which of the four (three bodies, the field) a downward segment at each place hits.
    u32 hits(u32 bodyFlags) {
        // Bit i is set when the cast at xs[i] hits: bit 0 the body without a matrix, bit 1 the
        // still one, bit 2 the moving one, bit 3 the height field. Each x lies one unit inside its
        // target.
        u32 mask = 0;
        const f32 xs[4] = {1, 21, 41, 61};
        for (u32 i = 0; i < 4; ++i) {
            sCollision::Param p;
            p.mBodyFlags = bodyFlags;
            const Vector3 seg[2] = {{xs[i], 1, 1, 0}, {xs[i], -1, 1, 0}};
            if (system.castSegment(seg, false, nullptr, &p) != 0)
                mask |= 1u << i;
        }
        return mask;
    }
    sCollision system;
    rCollision mesh;
    rCollisionHeightField field;
    u32 body[3] = {};
    bool loaded = false;
};

// Flag 4 has to be set for a body to be hit at all. Together with 1 it lets in the moving body
// (0b1100), together with 2 the body without a matrix and the still one (0b1011). The height field
// does not depend on these flags, so bit 3 is set in each row, even for 0.
TEST(SceneTraversalTest, BodyFlagsChooseTheBodies) {
    ThreeBodies w;
    ASSERT_TRUE(w.loaded);
    ASSERT_EQ(w.system.mpSbcArray->body(w.body[2])->mMoveMatrix.mFlgStationary, 0);
    struct Case {
        u32 flags, hits;
    } cases[] = {
        {15, 0b1111}, {4 | 1, 0b1100}, {4 | 2, 0b1011}, {3, 0b1000}, {0, 0b1000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(w.hits(c.flags), c.hits) << c.flags;
}

TEST(SceneTraversalTest, FiltersAndIgnoredBodies) {
    ThreeBodies w;
    sCollision::Param p;
    const Vector3 seg[2] = {{1, 1, 1, 0}, {1, -1, 1, 0}};
    // The unfiltered cast must hit first; otherwise the zeros below would prove nothing about the
    // filters. Each filter gets a fresh Param so that they don't add up.
    ASSERT_NE(w.system.castSegment(seg, false, nullptr, &p), 0u);
    p.mpIgnore = w.system.mpSbcArray->body(w.body[0]);
    p.mIgnoreKind = 1;
    EXPECT_EQ(w.system.castSegment(seg, false, nullptr, &p), 0u);
    sCollision::Param q;
    q.mTypeMask = 2; // the bodies are type 1
    EXPECT_EQ(w.system.castSegment(seg, false, nullptr, &q), 0u);
    sCollision::Param r;
    r.mAttributeMask = 0; // no attribute bit in common
    EXPECT_EQ(w.system.castSegment(seg, false, nullptr, &r), 0u);
    sCollision::Param f;
    static int calls;
    calls = 0;
    f.mpFilterOwner = &calls;
    // The lambda captures nothing, as it is stored as a plain callback; what it needs comes
    // through the owner pointer. Returning false rejects the candidate.
    f.mpFilterCallback = [](void* owner, sCollision::SbcInfo*, u32) {
        ++*static_cast<int*>(owner);
        return false;
    };
    EXPECT_EQ(w.system.castSegment(seg, false, nullptr, &f), 0u);
    // Shows that the callback turned the face down, and that the cast did not miss for another
    // reason.
    EXPECT_GT(calls, 0);
}

TEST(SceneTraversalTest, NullReceiverRunsAndGivesZero) {
    OneTriangle w;
    sCollision::QueryVisitor v;
    w.system.setupQueryVisitor(&v, &w.param, false);
    // Cleared after the setup, because setupQueryVisitor fills in the receiver; the second setup
    // call below restores it in the same way.
    v.mpReceiver = nullptr;
    const Vector3 seg[2] = {{1, 1, 1, 0}, {1, -1, 1, 0}};
    EXPECT_EQ(w.system.querySegmentHitKind(seg, false, nullptr, &v, &sCollision::queryScene), 0u);
    // The same visitor with its receiver hits.
    w.system.setupQueryVisitor(&v, &w.param, false);
    EXPECT_EQ(w.system.querySegmentHitKind(seg, false, nullptr, &v, &sCollision::queryScene), 1u);
}

// A visitor whose candidate slot counts the calls by the face it names; a pair candidate may count
// too.
struct Counter {
    int candidates = 0;
    int pairs = 0;
    // Face and part indices in the order of the visits, one entry per candidate call.
    std::vector<s32> faces;
    std::vector<s32> parts;
};

// Builds a visitor by hand with just the slots under test filled. It keeps the pointers to the
// counter and the param, so both must outlive it. The callbacks return 1 for a hit, which makes
// queryBox return 1 but does not end the walk: the tests below count several candidates in one
// query.
sCollision::QueryVisitor countingVisitor(Counter* c, sCollision::Param* p, bool pair) {
    sCollision::QueryVisitor v;
    v.mpReceiver = c;
    v.mpParam = p;
    v.mEntry[0].testTriangle = [](void* r, sCollision::SbcInfo* h, sCollision::ScrCollisionInfo*) -> s32 {
        Counter& n = *static_cast<Counter*>(r);
        ++n.candidates;
        n.faces.push_back(h->mFaceIndex);
        n.parts.push_back(h->mPartIndex);
        return 1;
    };
    // With this slot empty, the two faces of a pair come to testTriangle one by one.
    if (pair)
        v.mEntry[0].testMeshQuad = [](void* r, sCollision::SbcInfo*, sCollision::ScrCollisionInfo*) -> s32 {
            ++static_cast<Counter*>(r)->pairs;
            return 1;
        };
    return v;
}

// The two triangles lie at y = 0 and y = 1, and the box holds both. A part with its own leaf can
// be reached through that leaf and through its body, so a walk that did not skip it in the body
// would count three candidates in the second round instead of two.
TEST(SceneTraversalTest, PartWithItsOwnLeafIsVisitedOnce) {
    collision_fixtures::SbcMeshSpec spec;
    spec.parts = {{{{{0, 0, 0, 0}, {0, 0, 4, 0}, {4, 0, 0, 0}}}},
                  {{{{0, 1, 0, 0}, {0, 1, 4, 0}, {4, 1, 0, 0}}}}};
    spec.rootKind = 1;
    collision_fixtures::SbcFile file = collision_fixtures::writeSbc(spec);
    // Every part its own leaf; or a body without a matrix whose part 0 alone was moved.
    for (bool partsOwn : {true, false}) {
        SCOPED_TRACE(partsOwn);
        sCollision system;
        rCollision mesh;
        DvMemoryStream in(file.bytes.data(), static_cast<u32>(file.bytes.size()),
                          DvMemoryStream::kModeReadable);
        ASSERT_TRUE(mesh.load(&in));
        sCollision::cSbcArrayBP& a = *system.mpSbcArray;
        const u32 b = a.registerSbc(&mesh, 1, 0, true, partsOwn ? 1 : 0);
        sCollision::Sbc* body = a.body(b);
        ASSERT_NE(body->part(0), nullptr);
        // Moving the part by the identity gives it a leaf of its own without changing where it
        // lies.
        if (!partsOwn)
            a.applyPartMove(body, body->part(0), true, identity());
        ASSERT_NE(body->part(0)->mpPartLeaf, nullptr);
        Counter n;
        sCollision::Param p;
        sCollision::QueryVisitor v = countingVisitor(&n, &p, false);
        EXPECT_EQ(system.queryBox({-1, -1, -1, 0}, {5, 2, 5, 0}, &v), 1);
        EXPECT_EQ(n.candidates, 2);
        // The order of the visits is not part of the rule, so the parts are sorted before the
        // comparison.
        std::sort(n.parts.begin(), n.parts.end());
        EXPECT_EQ(n.parts, (std::vector<s32>{0, 1}));
    }
}

// The pair slot handles both faces in one call and so is used only when both pass the filter;
// otherwise the rejected face would get in with the other. When one fails, the face that passed
// goes to the single-triangle slot, even if a pair slot is set.
TEST(SceneTraversalTest, TwoFacePrimitiveWhoseSecondFaceFailsTheFilter) {
    struct Case {
        bool pairSlot;
        bool filter;
        int candidates, pairs;
        std::vector<s32> faces;
    } cases[] = {
        {false, false, 2, 0, {0, 1}}, // both faces, one by one
        {true, false, 0, 1, {}},      // the pair slot takes both
        {false, true, 1, 0, {0}},     // the first face alone
        {true, true, 1, 0, {0}},      // not the pair slot: the candidate for the face that passed
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pairSlot << c.filter);
        OneTriangle w(true);
        ASSERT_TRUE(w.loaded);
        if (c.filter) {
            w.param.mpFilterOwner = &w;
            // Rejects face 1 and lets face 0 pass.
            w.param.mpFilterCallback = [](void*, sCollision::SbcInfo* h, u32) { return h->mFaceIndex != 1; };
        }
        Counter n;
        sCollision::QueryVisitor v = countingVisitor(&n, &w.param, c.pairSlot);
        EXPECT_EQ(w.system.queryBox({-1, -1, -1, 0}, {5, 1, 5, 0}, &v), 1);
        EXPECT_EQ(n.candidates, c.candidates);
        EXPECT_EQ(n.pairs, c.pairs);
        EXPECT_EQ(n.faces, c.faces);
    }
}

// Four cells list five quads in all, with quad 0 named twice. A box over the whole field must meet
// each quad once: 4 quads of 2 triangles make 8 candidates, where following the lists blindly
// would give 10.
TEST(SceneTraversalTest, HeightFieldCellMetTwiceIsVisitedOnce) {
    collision_fixtures::HeightFieldSpec f;
    f.height = [](u32, u32) { return 0.0f; };
    f.packed = false;
    // Cell (1, 0) lists quad 0 besides its own.
    f.cellQuads = {{0}, {0, 1}, {2}, {3}};
    const std::vector<u8> bytes = collision_fixtures::writeHeightField(f);
    DvMemoryStream in(const_cast<u8*>(bytes.data()), static_cast<u32>(bytes.size()),
                      DvMemoryStream::kModeReadable);
    sCollision system;
    rCollisionHeightField field;
    ASSERT_TRUE(field.load(&in));
    system.registerHeightField(&field, 1, 0);
    Counter n;
    sCollision::Param p;
    sCollision::QueryVisitor v = countingVisitor(&n, &p, false);
    EXPECT_EQ(system.queryBox({-1, -1, -1, 0}, {3, 1, 3, 0}, &v), 1);
    EXPECT_EQ(n.candidates, 8); // four quads, two triangles each
    // Both cells naming quad 0, one query after the other: each query meets it.
    Counter m;
    sCollision::QueryVisitor u = countingVisitor(&m, &p, false);
    // The record of visited quads must not last from one query to the next. The first box touches
    // only cell (0, 0), with quad 0 and 2 candidates; the second touches only cell (1, 0), with
    // quads 0 and 1 and 4 candidates. If quad 0 stayed marked, the sum would be 4 instead of 6.
    EXPECT_EQ(system.queryBox({0.2f, -1, 0.2f, 0}, {0.4f, 1, 0.4f, 0}, &u), 1);
    EXPECT_EQ(system.queryBox({1.2f, -1, 0.2f, 0}, {1.4f, 1, 0.4f, 0}, &u), 1);
    EXPECT_EQ(m.candidates, 2 + 4);
}

// Calls the test functions directly on descriptors filled by hand, to set the recorded fraction
// exactly. A hit at 0.5 replaces a record of 0.5 or 0.6 but not one of 0.4999, so of two hits at
// the same fraction the later tested one stays.
TEST(SegmentCastTest, LaterHitAtTheRecordedFractionReplacesIt) {
    // The segment (1, 1, 1)-(1, -1, 1) meets the floor at fraction 0.5 exactly.
    struct Case {
        const char* name;
        f32 recorded;
        bool replaced;
    } cases[] = {{"same fraction", 0.5f, true}, {"earlier recorded", 0.4999f, false}, {"later", 0.6f, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool pair : {false, true}) {
            OneTriangle w(pair);
            ASSERT_TRUE(w.loaded);
            DvGeomLineSegment world, body;
            world.mLineSegment = {{1, 1, 1, 0}, {1, -1, 1, 0}};
            body.mLineSegment = world.mLineSegment;
            Find d({}, {}, &world, &body, nullptr);
            // These values must agree with the segment: the vector is end minus start, (0, -2, 0),
            // the direction is its unit vector, and the length 2 is repeated in x, y and z.
            d.mSegVector = {0, -2, 0, 0};
            d.mSegDir = {0, -1, 0, 0};
            d.mSegLength = {2, 2, 2, 0};
            d.mNearestTime = c.recorded;
            // 99 marks the record as untouched; it is no body in this world.
            d.mHit.mSbcIndex = 99;
            sCollision::SbcInfo h;
            h.setSbcPart(static_cast<s32>(w.body), 0, nCollision::kMoveMatrixCurrent,
                         nCollision::kMoveMatrixPrevious);
            // In a query the traversal names the face; here it is filled in by hand, because the
            // test function reads its triangle from the hit it is given.
            h.mPrimitiveIndex = 0;
            h.mFaceIndex = 0;
            h.mpFace = &w.mesh.mpFaces[0];
            const s32 r = pair ? segment_query::segmentTestMeshQuad(&w.system, &h, &d)
                               : segment_query::segmentTestTriangle(&w.system, &h, &d);
            EXPECT_EQ(r, c.replaced ? 1 : 0) << pair;
            EXPECT_EQ(d.mHit.mSbcIndex, c.replaced ? static_cast<s32>(w.body) : 99) << pair;
            // An exact comparison is possible because 0.5 has an exact float value.
            EXPECT_EQ(d.mNearestTime, c.replaced ? 0.5f : c.recorded);
        }
        FlatField f;
        ASSERT_TRUE(f.loaded);
        DvGeomLineSegment world, body;
        world.mLineSegment = {{0.5f, 1, 1.5f, 0}, {0.5f, -1, 1.5f, 0}};
        body.mLineSegment = world.mLineSegment;
        Find d({}, {}, &world, &body, nullptr);
        d.mSegVector = {0, -2, 0, 0};
        d.mSegDir = {0, -1, 0, 0};
        d.mSegLength = {2, 2, 2, 0};
        d.mNearestTime = c.recorded;
        d.mHit.mSbcIndex = 99;
        sCollision::QueryVisitor v;
        sCollision::SbcInfo cell;
        // Cell x 0, z 1, the one below the point (0.5, 1.5).
        cell.setHeightField(f.handle, -1, 0, 1);
        v.mpCurrentHit = &cell;
        EXPECT_EQ(segment_query::segmentTestHeightCell(&f.system, &v, &d), c.replaced ? 1 : 0);
        EXPECT_EQ(d.mHit.mHeightFieldHandle, c.replaced ? f.handle : -1);
    }
}

// Runs a second cast from inside every candidate test of the first.
struct Nested {
    // The receiver for the nested callbacks: the system to query, the fixed inner segment and the
    // inner results, with -1 for a miss.
    sCollision* system;
    Vector3 inner[2];
    std::vector<f32> innerResults;
};

// Runs a whole cast while the outer one is in the middle of its walk, then passes the candidate on
// to the normal test. The inner cast has its own Param and result, so a change in the outer
// outcome could only come from state that the two casts share inside the system.
s32 nestedCandidate(void* receiver, sCollision::SbcInfo* hit, sCollision::ScrCollisionInfo* d) {
    Nested& n = *static_cast<Nested*>(receiver);
    sCollision::Param p;
    sCollision::TriangleInfo out;
    const u32 kind = n.system->castSegment(n.inner, false, &out, &p);
    n.innerResults.push_back(kind != 0 ? out.mCastDistance : -1.0f);
    return segment_query::segmentTestTriangle(n.system, hit, d);
}

// Runs no inner cast. It is needed because the receiver is a Nested here, while
// segmentTestHeightCell has to be given the system.
s32 nestedCell(void* receiver, sCollision::QueryVisitor* v, sCollision::ScrCollisionInfo* d) {
    Nested& n = *static_cast<Nested*>(receiver);
    return segment_query::segmentTestHeightCell(n.system, v, d);
}

TEST(SceneQueryReferenceTest, QueriesNestedInCallbacksGiveTheSerialResults) {
    WorldSpec spec;
    spec.triangles = 600;
    spec.bodies = 6;
    spec.seed = 17;
    World world(spec);
    ASSERT_TRUE(world.loaded);
    u32 state = 41;
    auto r = [&]() { return (collision_world::random01(state) * 2.0f - 1.0f) * spec.span; };
    Nested n{&world.system, {{r(), r(), r(), 0.0f}, {r(), r(), r(), 0.0f}}, {}};
    sCollision::Param p;
    sCollision::TriangleInfo alone;
    // The inner segment is cast once on its own first; each nested run must give exactly this
    // result.
    const u32 innerKind = world.system.castSegment(n.inner, false, &alone, &p);
    const f32 innerSerial = innerKind != 0 ? alone.mCastDistance : -1.0f;
    u32 nestedCalls = 0;
    for (u32 i = 0; i < 200; ++i) {
        const Vector3 seg[2] = {{r(), r(), r(), 0.0f}, {r(), r(), r(), 0.0f}};
        sCollision::TriangleInfo serial;
        const u32 serialKind = world.system.castSegment(seg, false, &serial, &p);
        sCollision::QueryVisitor v;
        world.system.setupQueryVisitor(&v, &p, false);
        // The receiver and the two slots are replaced after setupQueryVisitor, which would
        // otherwise overwrite them.
        v.mpReceiver = &n;
        v.mEntry[0].testTriangle = nestedCandidate;
        v.mEntry[0].testHeightCell = nestedCell;
        sCollision::TriangleInfo nested;
        n.innerResults.clear();
        const u32 nestedKind =
            world.system.querySegmentHitKind(seg, false, &nested, &v, &sCollision::queryScene);
        ASSERT_EQ(nestedKind, serialKind) << "segment " << i;
        if (serialKind != 0) {
            // Compared without a tolerance: nesting must not change the result at all, not even by
            // rounding.
            EXPECT_EQ(nested.mCastDistance, serial.mCastDistance) << "segment " << i;
            EXPECT_EQ(nested.mSbcIndex, serial.mSbcIndex);
        }
        for (f32 inner : n.innerResults)
            ASSERT_EQ(inner, innerSerial) << "segment " << i;
        nestedCalls += static_cast<u32>(n.innerResults.size());
    }
    // Guards against an empty success, since without candidates no inner cast would have run.
    EXPECT_GT(nestedCalls, 100u);
}

// The nearest hit equals the brute-force minimum over every face and cell.
void checkAgainstReference(const WorldSpec& spec, u32 segments) {
    World world(spec);
    ASSERT_TRUE(world.loaded);
    // Derived from the seed, so a failing segment comes up again under the same index in the next
    // run.
    u32 state = spec.seed + 77;
    u32 hits = 0;
    for (u32 i = 0; i < segments; ++i) {
        const f32 h = spec.span;
        auto r = [&](f32 a) { return (collision_world::random01(state) * 2.0f - 1.0f) * a; };
        const Vector3 a{r(h), r(h), r(h), 0.0f};
        const Vector3 b{r(h), r(h), r(h), 0.0f};
        s32 which = -1;
        const f32 expected = collision_world::nearestCrossing(world, a, b, false, &which);
        sCollision::Param p;
        sCollision::TriangleInfo out;
        const Vector3 seg[2] = {a, b};
        const u32 kind = world.system.castSegment(seg, false, &out, &p);
        // Both sides agree on a miss. If only the cast reports a hit, it goes on to the distance
        // check below, because a hit in the edge tolerance has no exact crossing.
        if (expected == FLT_MAX && kind == 0)
            continue;
        ASSERT_NE(kind, 0u) << "segment " << i << " misses the crossing at " << expected;
        ++hits;
        const f32 got = out.mCastDistance;
        if (std::fabs(got - expected) <= 1e-3f)
            continue;
        // Only an earlier hit within the edge tolerance of a face may differ.
        ASSERT_LT(got, expected) << "segment " << i << " reference body "
                                 << (which >= 0 ? world.triangles[static_cast<size_t>(which)].body : -2)
                                 << " hit body " << out.mSbcIndex << " cell " << out.mHeightFieldHandle;
        // An earlier hit is accepted only if its point lies close to some triangle of the world.
        // The distances are squared, so the limit is squared too: 0.06 units become 0.0036.
        f32 nearest = FLT_MAX;
        for (const collision_world::WorldTriangle& t : world.triangles)
            nearest =
                std::min(nearest, sqDistTrianglePoint(TriangleRecord{t.v[0], t.v[1], t.v[2]}, out.mHitPos));
        EXPECT_LT(nearest, 0.06f * 0.06f) << "segment " << i;
    }
    // At least a twentieth of the segments must have hit, so more than 50 of 1000; a world of
    // misses would otherwise pass.
    EXPECT_GT(hits, segments / 20);
}

// The cases vary the number of triangles and bodies, paired faces and the cell count of the height
// field. A single wrong skip in the traversal shows up as a missed or later crossing than the
// exhaustive search finds.
TEST(SceneQueryReferenceTest, NearestHitMatchesBruteForce) {
    struct Case {
        u32 triangles, bodies, seed;
        bool quads;
        u16 fieldCells;
    } cases[] = {{200, 4, 1, false, 8},
                 {2000, 8, 2, false, 8},
                 {400, 4, 3, true, 8},
                 {1000, 5, 4, false, 8},
                 {200, 4, 5, false, 96}}; // cells much smaller than the segments
    for (const Case& c : cases) {
        SCOPED_TRACE(c.triangles);
        WorldSpec spec;
        spec.triangles = c.triangles;
        spec.bodies = c.bodies;
        spec.seed = c.seed;
        spec.quads = c.quads;
        spec.fieldCells = c.fieldCells;
        checkAgainstReference(spec, 1000);
    }
}

TEST(SceneQueryReferenceTest, EightJobSlotsGiveTheSerialResults) {
    WorldSpec spec;
    spec.triangles = 600;
    spec.bodies = 6;
    spec.seed = 9;
    World world(spec);
    ASSERT_TRUE(world.loaded);
    constexpr u32 kCount = 300;
    // Holds the end points in pairs: segment i uses entries 2i and 2i + 1, which lie side by side
    // and so can be passed as one two-element array. The list is complete before the threads start
    // and is only read after that.
    std::vector<Vector3> ends;
    u32 state = 5;
    for (u32 i = 0; i < 2 * kCount; ++i) {
        auto r = [&]() { return (collision_world::random01(state) * 2.0f - 1.0f) * spec.span; };
        ends.push_back({r(), r(), r(), 0.0f});
    }
    // The param and the result are local to each call, so the threads share just the world and the
    // end points.
    auto run = [&](u32 i) {
        sCollision::Param p;
        sCollision::TriangleInfo out;
        const u32 kind = world.system.castSegment(&ends[2 * i], false, &out, &p);
        return kind != 0 ? out.mCastDistance : -1.0f;
    };
    std::vector<f32> serial(kCount);
    for (u32 i = 0; i < kCount; ++i)
        serial[i] = run(i);
    // Each thread writes only to its own row, so no lock is needed.
    std::vector<std::vector<f32>> parallel(8, std::vector<f32>(kCount));
    std::vector<std::thread> threads;
    for (u32 t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            // Must come before the thread's first query. The slots run from 1 to 8, one per
            // thread.
            setThreadWorkSlot(static_cast<s32>(1 + t));
            // Each thread starts 37 segments further on than the one before, so different segments
            // are being cast at the same time. For t = 2 and i = 290 the segment is (290 + 74) %
            // 300 = 64, and the comparison below uses the same shift.
            for (u32 i = 0; i < kCount; ++i)
                parallel[t][i] = run((i + 37 * t) % kCount);
        });
    // All threads must be done before their rows are read.
    for (std::thread& th : threads)
        th.join();
    for (u32 t = 0; t < 8; ++t)
        for (u32 i = 0; i < kCount; ++i)
            ASSERT_EQ(parallel[t][i], serial[(i + 37 * t) % kCount]) << t << " " << i;
}

} // namespace scene_query_test
