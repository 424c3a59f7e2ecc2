/*
 * Checks the convex cast and overlap queries from the inside outwards. The first tests call the
 * enter and candidate callbacks directly, with hand-built records and a cast descriptor: the enter
 * step places the shape, and a candidate callback then compares its contact with the best hit held
 * in that same descriptor and may replace it. Later tests run whole queries, which return a kind
 * and move the target to the stopping point. Random worlds are then compared with plain loops over
 * their triangles, and the last tests cover overlap lists, the sweeps that reuse them and the
 * thin-triangle test.
 */
#include "engine/collision/cast_callbacks.h"
#include "engine/collision/collision_param.h"
#include "engine/collision/height_field.h"
#include "engine/collision/pool_hit_record.h"
#include "engine/core/math/vector_ops.h"
#include "engine/core/stream/dv_memory_stream.h"
#include "engine/geometry/collision_work_slot.h"
#include "engine/geometry/convex_hull.h"
#include "engine/geometry/geometry_sweeps.h"
#include "tests/collision_world/collision_world.h"
#include "tests/fixtures/collision/sbc_writer.h"
#include "tests/fixtures/collision/sbch_writer.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <set>
#include <tuple>
#include <vector>

namespace cast_queries_test {

using Cast = sCollision::ScrCollisionInfoCastConvex;
using SbcInfo = sCollision::SbcInfo;
using collision_world::World;
using collision_world::WorldSpec;

// Compares x, y and z only; w is ignored, so callers may leave any value there. The tolerance
// applies to each component separately, not to the length of the difference.
void expectVector(const Vector3& v, f32 x, f32 y, f32 z, f32 tol = 1e-4f) {
    EXPECT_NEAR(v.x, x, tol);
    EXPECT_NEAR(v.y, y, tol);
    EXPECT_NEAR(v.z, z, tol);
}

Matrix44 identity() {
    // Only the diagonal is written below, so the zeros elsewhere come from Matrix44's own default
    // construction.
    Matrix44 m;
    for (u32 i = 0; i < 4; ++i)
        m.m[i][i] = 1.0f;
    return m;
}

// A quarter turn about y: x goes to -z, z to x.
Matrix44 quarterAboutY() {
    // Rows hold the images of the axes and row 3 the translation, as the tests use m[3][0] to move
    // a body. Row 0 becomes (0, 0, -1), so (5, 0, 0) turns into (0, 0, -5).
    Matrix44 m = identity();
    m.m[0][0] = 0;
    m.m[0][2] = -1;
    m.m[2][0] = 1;
    m.m[2][2] = 0;
    return m;
}

// Faces of one body, each a primitive of its own with every edge set (or the given pairs).
struct Faces {
    // With pair set, the faces must come in twos, first (a, b, c) and then (b, d, c), as floorAt
    // and otherHalfAt give them. Without it each triangle is its own primitive.
    explicit Faces(std::vector<collision_fixtures::SoupTriangle> faces, bool pair = false) {
        collision_fixtures::SbcMeshSpec spec;
        spec.parts = {faces};
        spec.pairFaces = pair;
        spec.rootKind = 3;
        spec.edge[0] = spec.edge[1] = spec.edge[2] = 0;
        file = collision_fixtures::writeSbc(spec);
        // Each pair (a, b, c), (b, d, c): its face-choice triangle (b, c, a).
        for (size_t k = 0; pair && k < faces.size() / 2; ++k) {
            // The written file image is patched before it is loaded, one primitive stride per
            // pair, so the mesh reads the new bytes as if the writer had produced them. The three
            // bytes 1, 2, 0 are the corners b, c, a.
            const size_t at = file.primitivesAt + k * sizeof(SbcPrimitive);
            file.bytes[at + 4] = 1;
            file.bytes[at + 5] = 2;
            file.bytes[at + 6] = 0;
            file.bytes[at + 7] = 1;
        }
        DvMemoryStream in(file.bytes.data(), static_cast<u32>(file.bytes.size()),
                          DvMemoryStream::kModeReadable);
        loaded = mesh.load(&in);
        // The returned index is kept because hit records name a body by it, and the cast tests
        // compare it with mSbcIndex.
        body = system.mpSbcArray->registerSbc(&mesh, 1, 0, true, 0);
    }
    // The record of primitive `face` as the traversal names it.
    SbcInfo record(s32 face) {
        // Using `face` for both the primitive and the face index holds only when each primitive
        // has one face.
        SbcInfo h;
        h.setSbc(static_cast<s32>(body), nCollision::kMoveMatrixCurrent, nCollision::kMoveMatrixPrevious);
        h.setMeshPart(0);
        h.mPrimitiveIndex = face;
        h.mFaceIndex = face;
        // The face and attribute pointers lead into this object's mesh, so a record must not
        // outlive the Faces it came from.
        h.mpFace = &mesh.mpFaces[face];
        h.mpAttribute = &mesh.mpAttributes[mesh.mpPrimitives[face].mAttributeIndex];
        return h;
    }
    // The record of two-face primitive `p` (faces 2p and 2p + 1).
    SbcInfo pairRecord(s32 p) {
        SbcInfo h = record(2 * p);
        h.mPrimitiveIndex = p;
        h.mpAttribute = &mesh.mpAttributes[mesh.mpPrimitives[p].mAttributeIndex];
        return h;
    }
    collision_fixtures::SbcFile file;
    sCollision system;
    rCollision mesh;
    sCollision::Param param;
    u32 body = 0;
    // A constructor cannot use gtest's ASSERT macros, so the load result is kept here and each
    // test asserts it before using the mesh.
    bool loaded = false;
};

collision_fixtures::SoupTriangle floorAt(f32 y) {
    // The corners wind so that the normal is +y: (0, 0, 4) x (4, 0, 0) = (0, 16, 0). The triangle
    // covers x and z from 0 with x + z up to 4, so (1, 1) lies over it and (3, 3) does not.
    return {{{0, y, 0, 0}, {0, y, 4, 0}, {4, y, 0, 0}}};
}
// The square's other half, for a two-face primitive with floorAt.
collision_fixtures::SoupTriangle otherHalfAt(f32 y) {
    // Shares the edge from (0, 4) to (4, 0) with floorAt and winds the same way, so both halves
    // face +y and together fill the 4 x 4 square.
    return {{{0, y, 4, 0}, {4, y, 4, 0}, {4, y, 0, 0}}};
}

// A descriptor for a cast from `start` by `motion` of `shape`, pointed at world space.
struct SphereCast {
    // The descriptor is given the addresses of shape and work, so this object has to stay where it
    // was built for as long as the cast is used.
    SphereCast(const Vector3& start, const Vector3& motion, f32 r, sCollision::Param* p) {
        shape.mSphere.r = r;
        work.mSphere.r = r;
        d = std::make_unique<Cast>(start, motion, &shape, &work, nullptr, 0.01f);
        d->mpParam = p;
        d->reset();
        d->mEndPos = add(start, motion);
        // A traversal would run the enter step before testing candidates. The tests call the
        // candidate callbacks themselves, so the step is run here by hand; without it the
        // descriptor would not be pointed at the world-space shape.
        cast_query::sphereEnterWorld(nullptr, nullptr, nullptr, d.get());
    }
    DvGeomSphere shape;
    DvGeomSphere work;
    std::unique_ptr<Cast> d;
};

struct CapsuleCast {
    // The same set-up as SphereCast, but the capsule's end points are relative to `start`: with p0
    // at the origin and r 0.5, the lowest point of an upright capsule is 0.5 below the start.
    CapsuleCast(const Vector3& start, const Vector3& motion, const CapsuleRecord& c, sCollision::Param* p) {
        shape.mCapsule = c;
        work.mCapsule = c;
        d = std::make_unique<Cast>(start, motion, &shape, &work, nullptr, 0.01f);
        d->mpParam = p;
        d->reset();
        d->mEndPos = add(start, motion);
        cast_query::capsuleEnterWorld(nullptr, nullptr, nullptr, d.get());
    }
    DvGeomCapsule shape;
    DvGeomCapsule work;
    std::unique_ptr<Cast> d;
};

// ---- frames, bounds and scratch shapes ----

TEST(CastFrameTest, BoxIntoATurnedBodyIsAnOrientedBoxAtItsTurnedCentre) {
    const Matrix44 turn = quarterAboutY();
    SbcInfo body;
    body.mMovable = 1;
    body.mpWorldToLocal = &turn;
    struct Case {
        AabbRecord box;
        Vector3 centre; // in body space, from the body-space start
        Vector3 lo, hi;
    } cases[] = {
        // Centred: bounds startBody +- (3, 2, 1); startBody = (5, 0, 0) turned = (0, 0, -5).
        {{{-1, -2, -3, 0}, {1, 2, 3, 0}}, {0, 0, 0, 0}, {-3, -2, -6, 0}, {3, 2, -4, 0}},
        // Off-centre by (2, 0, 0): the offset turns with the body.
        {{{1, -1, -1, 0}, {3, 1, 1, 0}}, {0, 0, -2, 0}, {-1, -1, -8, 0}, {1, 1, -6, 0}},
    };
    for (const Case& c : cases) {
        DvGeomAABB shape;
        shape.mAABB = c.box;
        DvGeomOBB work;
        // The motion is zero, so the bounds expected below are those of the box where it stands.
        // They are also exact: the 0.01 handed to the cast does not widen them.
        Cast d({5, 0, 0, 0}, {}, &shape, &work, nullptr, 0.01f);
        DvGeomAABB out;
        EXPECT_EQ(cast_query::boxEnterBody(nullptr, &out, &body, &d), 0);
        EXPECT_EQ(d.mpTestShape, &work);
        EXPECT_EQ(d.mpTestPos, &d.mTestPos);
        expectVector(d.mTestPos, 0, 0, -5);
        // The box centre is kept relative to the turned start, while the bounds are absolute in
        // body space. For the second case the centre is (0, 0, -2), the start (0, 0, -5), and the
        // bounds run from -8 to -6 about z = -7.
        expectVector({work.mOBB.coord.m[3][0], work.mOBB.coord.m[3][1], work.mOBB.coord.m[3][2], 0},
                     c.centre.x, c.centre.y, c.centre.z);
        expectVector(out.mAABB.minpos, c.lo.x, c.lo.y, c.lo.z);
        expectVector(out.mAABB.maxpos, c.hi.x, c.hi.y, c.hi.z);
    }
}

TEST(CastFrameTest, WorldBodiesKeepWorldFieldsAndZeroMotionGivesTheShapeBox) {
    DvGeomSphere shape, work;
    shape.mSphere = {{0, 1, 0}, 0.5f};
    Cast d({2, 0, 0, 0}, {}, &shape, &work, nullptr, 0.01f);
    // A marker value: if the world step wrote the body-space position, the nines would be gone.
    d.mTestPos = {9, 9, 9, 0};
    DvGeomAABB out;
    cast_query::sphereEnterBody(nullptr, &out, nullptr, &d); // no transform: the world step
    EXPECT_EQ(d.mpTestPos, &d.mPos);
    expectVector(d.mTestPos, 9, 9, 9); // body-space fields untouched
    // The start (2, 0, 0) plus the sphere's own centre (0, 1, 0) gives (2, 1, 0), and the radius
    // 0.5 is taken off each axis.
    expectVector(out.mAABB.minpos, 1.5f, 0.5f, -0.5f);
    expectVector(out.mAABB.maxpos, 2.5f, 1.5f, 0.5f);

    // These bounds are relative to the shape, without the cast's start, and do include the 0.01:
    // the low y is 1 - 0.5 - 0.01 = 0.49. The extent stays the bare half size, 0.5.
    cast_query::sphereToBounds(shape.mSphere, &d);
    expectVector(d.mShapeBoxMin, -0.51f, 0.49f, -0.51f);
    expectVector(d.mShapeBoxMax, 0.51f, 1.51f, 0.51f);
    expectVector(d.mShapeExtent, 0.5f, 0.5f, 0.5f);
}

TEST(CastFrameTest, ScratchShapesAreTheThreadsOwnMovedCopies) {
    sCollision system;
    DvGeomPlane plane;
    DvGeomRay ray;
    DvGeomCylinder cylinder;
    cGeomConvexHull hull;
    // These four kinds have no scratch copy, so a caller has to be ready for null.
    for (const DvGeometry* s : std::initializer_list<const DvGeometry*>{&plane, &ray, &cylinder, &hull})
        EXPECT_EQ(system.getTranslatedScratchShape(s, 0, {1, 2, 3, 0}), nullptr);
    DvGeomSphere sphere;
    sphere.mSphere = {{1, 1, 1}, 0.25f};
    DvGeometry* copy = system.getTranslatedScratchShape(&sphere, 2, {1, 2, 3, 0});
    // The copy lives in the slot asked for, in the set belonging to the calling thread. A second
    // request for the same kind and slot on this thread would therefore reuse the same storage.
    ASSERT_EQ(copy, &system.scratchSphere(2, getCollisionThreadIndex()));
    const SphereRecord& s = static_cast<DvGeomSphere*>(copy)->mSphere;
    // Only the position moves, (1, 1, 1) + (1, 2, 3) = (2, 3, 4); the radius is carried over as it
    // is.
    expectVector({s.pos.x, s.pos.y, s.pos.z, 0}, 2, 3, 4);
    EXPECT_EQ(s.r, 0.25f);
    DvGeomCapsule capsule;
    capsule.mCapsule = {{0, 0, 0, 0}, {0, 1, 0, 0}, 0.5f};
    const CapsuleRecord& c =
        static_cast<DvGeomCapsule*>(system.getTranslatedScratchShape(&capsule, 5, {1, 0, 0, 0}))->mCapsule;
    // Both end points must move by the same offset, or the capsule would change its length or
    // direction.
    expectVector(c.p0, 1, 0, 0);
    expectVector(c.p1, 1, 1, 0);
    // The data after the class pointer; the destination stays what it is.
    DvGeomSphere other;
    // The size passed is that of the whole object, class pointer included; the call itself leaves
    // the pointer out of the copy.
    cast_query::copyShapeBody(&other, &sphere, sizeof(DvGeomSphere));
    EXPECT_EQ(other.mSphere.r, 0.25f);
    EXPECT_EQ(other.getDTI(), &DvGeomSphere::sDTI);
}

// ---- hit callbacks ----

TEST(CastCallbackTest, StaticSphereOverlapsRankByDepthAndSide) {
    // Quad 0 at y 0, quad 1 at the second height; the sphere at y 0.3 with r 0.5 sinks 0.2 into
    // quad 0 and 0.3 into quad 1 at 0.1 (at 0.5 its centre lies 0.2 behind quad 1).
    struct Case {
        const char* name;
        f32 secondY;
        // Goes into mRejectStartInside: when set, an overlap whose sphere centre is behind the
        // face is not taken.
        u8 reject;
        // The order in which the two quads are offered. The same pair is tried both ways round,
        // because the second call has to rank its contact against what the first one left in the
        // descriptor.
        s32 first, second;
        s32 firstResult, secondResult;
        f32 depth; // the depth held at the end, 0.001 deeper than the contact's
        u8 behind;
    } cases[] = {
        {"deeper replaces", 0.1f, 1, 0, 1, 1, 1, -0.301f, 0},
        {"shallower does not", 0.1f, 1, 1, 0, 1, 0, -0.301f, 0},
        {"behind rejected", 0.5f, 1, 1, 0, 0, 1, -0.201f, 0},
        {"front replaces behind, even shallower", 0.5f, 0, 1, 0, 1, 1, -0.201f, 0},
        {"deeper from behind replaces front", 0.5f, 0, 0, 1, 1, 1, -0.301f, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Faces w({floorAt(0), otherHalfAt(0), floorAt(c.secondY), otherHalfAt(c.secondY)}, true);
        ASSERT_TRUE(w.loaded);
        w.param.mRejectStartInside = c.reject;
        // Zero motion leaves only start overlaps to find, so the held time stays 0 and ranking
        // rests on depth and side. The centre is at x + z = 2, over the first face of both quads.
        SphereCast q({1, 0.3f, 1, 0}, {}, 0.5f, &w.param);
        SbcInfo a = w.pairRecord(c.first), b = w.pairRecord(c.second);
        EXPECT_EQ(cast_query::sphereTestMeshQuad(&w.system, &a, q.d.get()), c.firstResult);
        EXPECT_EQ(cast_query::sphereTestMeshQuad(&w.system, &b, q.d.get()), c.secondResult);
        // For quad 0 the contact is 0.3 - 0.5 = -0.2 and is held as -0.201; for the quad at 0.1 it
        // is 0.2 - 0.5 = -0.3, held as -0.301.
        EXPECT_NEAR(q.d->mNearestDepth, c.depth, 1e-4f);
        EXPECT_EQ(q.d->mNearestTime, 0.0f);
        EXPECT_EQ(q.d->mFlgBehind, c.behind);
        EXPECT_TRUE(q.d->mContact.bFind);
    }
    // The triangle test: a sphere centre behind the face with the rejection set is no static hit,
    // and once a penetrating mesh hit is held further mesh triangles are not tested.
    Faces w({floorAt(0), floorAt(0.1f), floorAt(0.5f)});
    ASSERT_TRUE(w.loaded);
    SphereCast q({1, 0.3f, 1, 0}, {}, 0.5f, &w.param);
    SbcInfo behind = w.record(2), front = w.record(0), deeper = w.record(1);
    EXPECT_EQ(cast_query::sphereTestTriangle(&w.system, &behind, q.d.get()), 0);
    EXPECT_EQ(cast_query::sphereTestTriangle(&w.system, &front, q.d.get()), 1);
    EXPECT_NEAR(q.d->mNearestDepth, -0.201f, 1e-4f);
    // This face is deeper, -0.3 against -0.2, and the quad test above would have taken it. The
    // triangle test keeps the first overlap instead, so for single triangles the order of the
    // candidates decides.
    EXPECT_EQ(cast_query::sphereTestTriangle(&w.system, &deeper, q.d.get()), 0);
    EXPECT_EQ(q.d->mHit.mFaceIndex, 0);
}

TEST(CastCallbackTest, SphereOverAQuadFromBehindIsIgnoredUnlessAsked) {
    Faces w({floorAt(0), otherHalfAt(0)}, true);
    ASSERT_TRUE(w.loaded);
    for (u8 reject : {1, 0}) {
        w.param.mRejectStartInside = reject;
        // At x + z = 6 the centre lies beyond the shared edge, over the second face, and 0.3 below
        // it, which is within the radius.
        SphereCast q({3, -0.3f, 3, 0}, {}, 0.5f, &w.param);
        SbcInfo h = w.pairRecord(0);
        EXPECT_EQ(cast_query::sphereTestMeshQuad(&w.system, &h, q.d.get()), reject ? 0 : 1);
        if (!reject) {
            EXPECT_EQ(q.d->mFlgBehind, 1);
            EXPECT_EQ(q.d->mFlgEdge, 1); // over the second face
            // The record passed in names face 0, so the test itself must have changed the face to
            // the one actually met.
            EXPECT_EQ(q.d->mHit.mFaceIndex, 1);
        }
    }
}

TEST(CastCallbackTest, CapsuleHitsAfterAStaticOneAndOnThinFaces) {
    // The second face has its first two corners in the same place, which leaves a segment along x
    // with no area and no usable normal.
    Faces w({floorAt(0), {{{0, 0, 0, 0}, {0, 0, 0, 0}, {4, 0, 0, 0}}}});
    ASSERT_TRUE(w.loaded);
    const CapsuleRecord falling{{0, 0, 0, 0}, {0, 1, 0, 0}, 0.5f};
    {
        CapsuleCast q({1, 2, 1, 0}, {0, -4, 0, 0}, falling, &w.param);
        SbcInfo h = w.record(0);
        EXPECT_EQ(cast_query::capsuleTestTriangle(&w.system, &h, q.d.get()), 1);
        // The lowest point starts at 2 - 0.5 = 1.5 above the floor and the motion covers 4, so the
        // time is a fraction of the motion: 1.5 / 4 = 0.375.
        EXPECT_NEAR(q.d->mNearestTime, 1.5f / 4.0f, 2e-3f);
        EXPECT_NEAR(q.d->mNearestNormal.y, 1.0f, 1e-4f);
    }
    {
        // A static overlap was held (or a dynamic part's hit): no moving hit is taken any more.
        CapsuleCast q({1, 2, 1, 0}, {0, -4, 0, 0}, falling, &w.param);
        // Stands in for an overlap found by an earlier candidate. Apart from this line the set-up
        // is the one that hit just before, so the held depth alone is what turns the result to 0.
        q.d->mNearestDepth = -0.1f;
        SbcInfo h = w.record(0);
        EXPECT_EQ(cast_query::capsuleTestTriangle(&w.system, &h, q.d.get()), 0);
    }
    {
        // Moving away from the face: no moving hit.
        CapsuleCast q({1, 2, 1, 0}, {0, 4, 0, 0}, falling, &w.param);
        SbcInfo h = w.record(0);
        EXPECT_EQ(cast_query::capsuleTestTriangle(&w.system, &h, q.d.get()), 0);
    }
    {
        // Zero motion: every face counts as facing, so a sunk capsule is a static hit.
        CapsuleCast q({1, 0.2f, 1, 0}, {}, falling, &w.param);
        SbcInfo h = w.record(0);
        EXPECT_EQ(cast_query::capsuleTestTriangle(&w.system, &h, q.d.get()), 1);
        EXPECT_EQ(q.d->mNearestTime, 0.0f);
        // The lowest point is at 0.2 - 0.5 = -0.3, so the capsule is sunk by about 0.3; the check
        // asks only for more than 0.2.
        EXPECT_LT(q.d->mNearestDepth, -0.2f);
    }
    {
        // Two coincident corners: never a capsule hit.
        CapsuleCast q({1, 0.2f, 0.1f, 0}, {0, -1, 0, 0}, falling, &w.param);
        SbcInfo h = w.record(1);
        EXPECT_EQ(cast_query::capsuleTestTriangle(&w.system, &h, q.d.get()), 0);
        EXPECT_FALSE(q.d->mContact.bFind);
    }
}

TEST(CastCallbackTest, BoxAwaySkippedAndNearlyTouchingIsStatic) {
    Faces w({floorAt(0)});
    ASSERT_TRUE(w.loaded);
    struct Case {
        const char* name;
        // The shape's own lowest y is 0, so the start height is also the height of the box's
        // underside.
        f32 bottom;
        Vector3 m;
        s32 result;
        // FLT_MAX here and in the time means the field was not written since reset. A start
        // overlap fills the depth with time 0, while a moving hit fills the time and leaves the
        // depth at FLT_MAX, so the pair tells which sort of hit was stored. Equal FLT_MAX values
        // differ by 0 and pass EXPECT_NEAR.
        f32 depth;
        f32 time;
    } cases[] = {
        {"moving away from the front", -0.1f, {0, 1, 0, 0}, 0, FLT_MAX, FLT_MAX},
        {"within 0.001, apart", 0.0005f, {0, -1e-6f, 0, 0}, 1, -0.001f, 0.0f},
        // The box stops where the cast's 0.08 widening touches.
        {"falling", 1.0f, {0, -2, 0, 0}, 1, FLT_MAX, 0.46f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DvGeomAABB shape;
        shape.mAABB = {{-0.5f, 0, -0.5f, 0}, {0.5f, 1, 0.5f, 0}};
        DvGeomOBB work;
        // For the falling case the underside starts at 1 and the motion is 2. Contact comes 0.08
        // early, so the time is (1 - 0.08) / 2 = 0.46.
        Cast d({1, c.bottom, 1, 0}, c.m, &shape, &work, nullptr, 0.01f);
        d.mpParam = &w.param;
        d.reset();
        cast_query::boxEnterWorld(nullptr, nullptr, nullptr, &d);
        SbcInfo h = w.record(0);
        EXPECT_EQ(cast_query::boxTestTriangle(&w.system, &h, &d), c.result);
        EXPECT_NEAR(d.mNearestDepth, c.depth, 1e-5f);
        EXPECT_NEAR(d.mNearestTime, c.time, 2e-3f);
    }
}

TEST(CastCallbackTest, DynamicPartAtTheStartRanksByDistance) {
    sCollision system;
    sCollision::Param param;
    DvGeomSphere part;
    // Radius 1 at the origin against a cast radius of 0.5: the two touch when the centres are 1.5
    // apart.
    part.mSphere = {{0, 0, 0}, 1.0f};
    struct Case {
        f32 x;
    } cases[] = {{1.2f}, {1.5f}};
    for (const Case& c : cases) {
        SphereCast q({c.x, 0, 0, 0}, {}, 0.5f, &param);
        SbcInfo h;
        ASSERT_EQ(cast_query::convexTestDynamicPart(&system, nullptr, &h, &part, q.d.get(), nullptr, 0), 1);
        // Separation -0.3 or 0: stored 0.001 larger, except 0.
        const f32 contact = c.x - 1.5f;
        // At x = 1.2 the separation is -0.3 and is held as -0.299. This moves towards zero,
        // whereas the mesh tests hold a value 0.001 deeper. At 1.5 the subtraction is exact, so
        // the comparison with 0 is reliable.
        EXPECT_NEAR(q.d->mNearestDepth, contact == 0.0f ? 0.0f : contact + 0.001f, 1e-4f);
        EXPECT_EQ(q.d->mNearestTime, 0.0f);
        EXPECT_EQ(q.d->mFlgHit, 1);
        // A shallower one does not replace it.
        SphereCast shallower({c.x + 0.2f, 0, 0, 0}, {}, 0.5f, &param);
        *shallower.d = *q.d;
        // The assignment above brings over the held hit, but also the old position and the
        // pointers to q's shapes. The new position is therefore set again and the enter step
        // rerun, and q must still be alive. The sphere is now 0.2 further out: sunk by only 0.1 in
        // the first case and 0.2 clear of the part in the second.
        shallower.d->mPos = {c.x + 0.2f, 0, 0, 0};
        cast_query::sphereEnterWorld(nullptr, nullptr, nullptr, shallower.d.get());
        EXPECT_EQ(
            cast_query::convexTestDynamicPart(&system, nullptr, &h, &part, shallower.d.get(), nullptr, 0), 0);
    }
}

// A unit-lattice 2 x 2 field whose cells are planar but not flat (y = x + 10 z).
struct SlopedField {
    SlopedField() {
        collision_fixtures::HeightFieldSpec f;
        const std::vector<u8> bytes = collision_fixtures::writeHeightField(f);
        // The stream takes a non-const pointer, hence the cast; it is opened for reading. The
        // bytes are local to this constructor, so the load must finish with them here.
        DvMemoryStream in(const_cast<u8*>(bytes.data()), static_cast<u32>(bytes.size()),
                          DvMemoryStream::kModeReadable);
        loaded = field.load(&in);
        handle = system.registerHeightField(&field, 1, 0);
    }
    sCollision system;
    rCollisionHeightField field;
    s32 handle = -1;
    bool loaded = false;
};

TEST(CastCallbackTest, ZeroMotionOnAPlanarCellGivesFractionZeroAndTiesReplace) {
    SlopedField w;
    ASSERT_TRUE(w.loaded);
    const HeightFieldQuad* q = w.field.getQuadRecord(w.field.getCellIndex(0, 0));
    ASSERT_NE(q, nullptr);
    // The cell must be planar without being flat, or the sphere test would not go through the case
    // this test is about. These checks stop the test if the fixture's heights change.
    ASSERT_EQ(q->mFlat, 0);
    ASSERT_NE(q->mPlanar, 0);
    // A sphere over the cell's first corner, within reach of the plane its record gives.
    const Vector3 centre{0.5f, 0.5f, 0.5f, 0};
    sCollision::Param param;
    SphereCast c(centre, {}, 1.0f, &param);
    sCollision::QueryVisitor v;
    // The cell callback takes its candidate from the visitor, not from an argument, so the current
    // hit must point at a record naming the cell before the call.
    v.mCellHit.setHeightField(w.handle, -1, 0, 0);
    v.mpCurrentHit = &v.mCellHit;
    ASSERT_EQ(cast_query::sphereTestHeightCell(&w.system, &v, c.d.get()), 1);
    EXPECT_EQ(c.d->mNearestTime, 0.0f);
    // With no motion the speed towards the plane is 0, and a plain distance divided by speed could
    // give NaN. A NaN held as the nearest time would fail later comparisons, so the fraction has
    // to come out as a real 0.
    EXPECT_FALSE(std::isnan(c.d->mNearestTime));
    // A cell hit at the fraction held replaces it.
    c.d->mFlgEdge = 7;
    EXPECT_EQ(cast_query::sphereTestHeightCell(&w.system, &v, c.d.get()), 1);
    EXPECT_NE(c.d->mFlgEdge, 7);
}

TEST(CastCallbackTest, CompareHitCandidates) {
    sCollision system;
    sCollision::Param param;
    // Contact normals point from the shape towards the surface, against the hit normal: `down`
    // belongs to a floor and `side` to a wall.
    const Vector3 down{0, -1, 0, 0}, side{-1, 0, 0, 0};
    struct Case {
        const char* name;
        // `t` is the candidate's fraction and `best` the one held. An earlier hit normally wins,
        // but within 0.001 a floor is preferred to a wall: a wall at 0.4995 does not displace a
        // floor at 0.5, and a floor at 0.5005 does displace a wall at 0.5.
        f32 t, best, depth;
        Vector3 candidate; // the candidate's contact normal
        Vector3 bestNormal;
        u8 edge;
        // Matters here when the held hit is on an edge. A later candidate may then win, but only
        // within the skin of 0.01 (0.5005 passes, 0.52 does not) and only with an exact normal:
        // (0, 1, 0) is taken and (0, 0.9, 0) is refused.
        Vector3 other;
        bool replaces;
    } cases[] = {
        {"distance 0", 0.0f, 0.5f, FLT_MAX, down, {0, 1, 0, 0}, 0, {}, false},
        {"a static hit held", 0.2f, 0.5f, -0.1f, down, {0, 1, 0, 0}, 0, {}, false},
        {"nearer", 0.2f, 0.5f, FLT_MAX, side, {0, 1, 0, 0}, 0, {}, true},
        {"nearer wall, best floor, within 0.001", 0.4995f, 0.5f, FLT_MAX, side, {0, 1, 0, 0}, 0, {}, false},
        {"later floor, best wall, within 0.001", 0.5005f, 0.5f, FLT_MAX, down, {1, 0, 0, 0}, 0, {}, true},
        {"later, no preference", 0.5005f, 0.5f, FLT_MAX, down, {0, 1, 0, 0}, 0, {}, false},
        {"later, on an edge, exact reverse",
         0.5005f,
         0.5f,
         FLT_MAX,
         down,
         {0, 1, 0, 0},
         1,
         {0, 1, 0, 0},
         true},
        {"later, on an edge, beyond the skin",
         0.52f,
         0.5f,
         FLT_MAX,
         down,
         {0, 1, 0, 0},
         1,
         {0, 1, 0, 0},
         false},
        {"later, on an edge, not the reverse",
         0.5005f,
         0.5f,
         FLT_MAX,
         down,
         {0, 1, 0, 0},
         1,
         {0, 0.9f, 0, 0},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Cast d;
        d.mpParam = &param;
        d.mNearestTime = c.best;
        d.mNearestDepth = c.depth;
        d.mNearestNormal = c.bestNormal;
        d.mFlgEdge = c.edge;
        SbcInfo h;
        // The last argument is the skin the edge cases are measured against.
        EXPECT_EQ(system.compareHitCandidates(c.t, &c.candidate, &h, &d, &c.other, 0.01f), c.replaces);
    }
}

// ---- the casts ----

TEST(CastQueryTest, SphereCapsuleAndBoxStopAboveTheFloor) {
    Faces w({floorAt(0)});
    ASSERT_TRUE(w.loaded);
    const Vector3 start{1, 3, 1, 0};
    struct Case {
        const char* name;
        u32 kind; // 0 sphere, 1 capsule, 2 box
        // Distance in world units, not a fraction of the 6 units asked for. The sphere's centre
        // stops at 1, so it travels 2; the capsule reaches 0.5 + 0.5 = 1 below its start, so also
        // 2; the box reaches 0.5, so 2.5.
        f32 travel;
        // Wider for the box because its sweep stops about 0.08 short of the surface.
        f32 tol;
    } cases[] = {{"sphere", 0, 2.0f, 1e-3f}, {"capsule", 1, 2.0f, 1e-3f}, {"box", 2, 2.5f, 0.1f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Vector3 target{1, -3, 1, 0};
        sCollision::TriangleInfo out;
        u32 kind = 0;
        if (c.kind == 0)
            kind = w.system.castSphereQuery(&target, start, {{0, 0, 0}, 1.0f}, &out, &w.param);
        else if (c.kind == 1)
            kind = w.system.castCapsuleQuery(&target, start, {{0, -0.5f, 0, 0}, {0, 0.5f, 0, 0}, 0.5f}, &out,
                                             &w.param);
        else
            kind = w.system.castBoxQuery(&target, start, {{-0.5f, -0.5f, -0.5f, 0}, {0.5f, 0.5f, 0.5f, 0}},
                                         &out, &w.param);
        EXPECT_EQ(kind, 1u); // a floor
        EXPECT_NEAR(out.mCastDistance, c.travel, c.tol);
        // Stopped 0.1 out along the normal.
        expectVector(target, 1, 3 - out.mCastDistance + 0.1f, 1, 1e-4f);
        expectVector(out.mHitNormal, 0, 1, 0, 1e-3f);
        EXPECT_NEAR(out.mHitPos.y, 0.0f, c.tol);
        EXPECT_EQ(out.mSbcIndex, static_cast<s32>(w.body));
    }
    // A miss leaves the target; an unknown kind is no cast at all.
    Vector3 target{9, -3, 9, 0};
    // The start is outside the floor triangle, so the sphere falls past it. The result pointer may
    // be null when only the kind and the target are wanted.
    EXPECT_EQ(w.system.castSphereQuery(&target, {9, 3, 9, 0}, {{0, 0, 0}, 1.0f}, nullptr, &w.param), 0u);
    expectVector(target, 9, -3, 9);
    DvGeomPlane plane;
    target = {1, -3, 1, 0};
    EXPECT_EQ(w.system.castShapeQuery(&target, start, &plane, nullptr, &w.param), 0u);
    DvGeomSphere sphere;
    sphere.mSphere.r = 1.0f;
    // The same call with a sphere gives the floor kind, so the 0 above came from the shape's kind
    // and not from the path.
    EXPECT_EQ(w.system.castShapeQuery(&target, start, &sphere, nullptr, &w.param), 1u);
}

TEST(CastQueryTest, ForcedWallOnAMeshFaceAndATransformedBody) {
    Faces w({floorAt(0)});
    ASSERT_TRUE(w.loaded);
    w.system.mForcedWallMask = 0x3fffffffu;
    Vector3 target{1, -3, 1, 0};
    // The same path over the same floor gives 1 without the mask. Now the value holds 4, the kind
    // that the real wall below returns, together with 0x200.
    EXPECT_EQ(w.system.castSphereQuery(&target, {1, 3, 1, 0}, {{0, 0, 0}, 1.0f}, nullptr, &w.param), 0x204u);
    // Cleared so that the 4 expected next comes from the turned face itself and not from the mask.
    w.system.mForcedWallMask = 0;
    // The floor turned into a wall facing -x at x = 10.
    Matrix44 m = identity();
    // Row 1 sends +y to -x, so the floor's normal becomes (-1, 0, 0), and row 0 sends x to y. The
    // face now stands at x = 10 and covers y and z from 0 with y + z up to 4.
    m.m[0][0] = 0;
    m.m[0][1] = 1;
    m.m[1][0] = -1;
    m.m[1][1] = 0;
    m.m[3][0] = 10;
    w.system.mpSbcArray->applyBodyMove(w.system.mpSbcArray->body(w.body), true, m);
    sCollision::TriangleInfo out;
    target = {14, 1, 1, 0};
    EXPECT_EQ(w.system.castSphereQuery(&target, {6, 1, 1, 0}, {{0, 0, 0}, 1.0f}, &out, &w.param), 4u);
    // Touching at x = 10 with radius 1 puts the centre at 9, and the step of 0.1 out along the
    // normal puts it at 8.9.
    expectVector(target, 8.9f, 1, 1, 1e-3f);
    expectVector(out.mHitNormal, -1, 0, 0, 1e-4f);
    expectVector(out.mHitPos, 10, 1, 1, 1e-3f);
    // The plane is kept so that n . p + w = 0: with n = (-1, 0, 0) and p at x = 10, w is 10.
    EXPECT_NEAR(out.mPlane[3], 10, 1e-3f);
}

TEST(CastQueryTest, ForcedWallOnAScrollEntry) {
    WorldSpec spec;
    // Bodies and field are left out so that scroll spheres are all the cast can meet.
    spec.bodies = 0;
    spec.fieldCells = 0;
    spec.scrollSpheres = 3;
    spec.transformed = false;
    World world(spec);
    ASSERT_TRUE(world.loaded);
    ASSERT_FALSE(world.spheres.empty());
    world.system.mForcedWallMask = 0x3fffffffu;
    const collision_world::WorldSphere& s = world.spheres[0];
    // Starts 3 outside the sphere's surface on the -x side and aims at its centre, so the path
    // must cross the surface whatever radius the world chose.
    const Vector3 start = add(s.centre, {-(s.r + 3), 0, 0, 0});
    Vector3 target = s.centre;
    sCollision::Param param;
    EXPECT_EQ(world.system.castSphereQuery(&target, start, {{0, 0, 0}, 0.5f}, nullptr, &param), 0x224u);
    // The target must end outside the sphere; the exact place is not checked.
    EXPECT_LT(target.x, s.centre.x - s.r);
}

TEST(CastQueryTest, OffCentreBoxInATurnedBodyIsTestedWhereItIs) {
    // The floor turned a quarter about y and moved to x = 10: it covers world x 10..14, z -4..0.
    Faces w({floorAt(0)});
    ASSERT_TRUE(w.loaded);
    Matrix44 m = quarterAboutY();
    m.m[3][0] = 10;
    // The box is taken into body space through this transform, so an offset that failed to turn
    // with the body would be tested in the wrong place.
    w.system.mpSbcArray->applyBodyMove(w.system.mpSbcArray->body(w.body), true, m);
    // The box sits 2 to the +x of the start: over the floor while the start is not.
    const AabbRecord box{{1.5f, -0.5f, -0.5f, 0}, {2.5f, 0.5f, 0.5f, 0}};
    // World (x, z) is body (-z, x - 10). At z = -1 the box centre (11, -1) is body (1, 1), well
    // inside the triangle. At z = -2.5 it is body (2.5, 1), where the far corner of the box hangs
    // over the slanted edge but the rest still lands.
    for (f32 z : {-1.0f, -2.5f}) {
        SCOPED_TRACE(z);
        Vector3 target{9, -3, z, 0};
        sCollision::TriangleInfo out;
        EXPECT_EQ(w.system.castBoxQuery(&target, {9, 3, z, 0}, box, &out, &w.param), 1u);
        EXPECT_NEAR(out.mCastDistance, 2.5f, 0.1f);
        expectVector(out.mHitNormal, 0, 1, 0, 0.02f); // the GJK sweep's normal
        EXPECT_NEAR(target.y, 3 - out.mCastDistance + 0.1f, 1e-4f);
    }
    // Started 2 further along -x, the box is wholly beside the floor.
    Vector3 target{7, -3, -1, 0};
    // The box now spans x 8.5 to 9.5 and the floor begins at 10.
    EXPECT_EQ(w.system.castBoxQuery(&target, {7, 3, -1, 0}, box, nullptr, &w.param), 0u);
}

TEST(CastQueryTest, CellHitsNameTheTriangleMet) {
    // Two by two cells of 60: cell (0, 0) spans x and z -60..0, split from (-60, -60) to (0, 0), its
    // first triangle on the side of (0, -60).
    WorldSpec spec;
    spec.bodies = 0;
    spec.fieldCells = 2;
    World world(spec);
    ASSERT_TRUE(world.loaded);
    sCollision::Param param;
    struct Case {
        f32 x, z;
        s32 triangle;
    } cases[] = {{-10, -50, 0}, {-50, -10, 1}};
    for (const Case& c : cases) {
        // The sphere and the capsule have the same lowest point here, 0.5 below the start, so both
        // must give the same cell, triangle and stopping height.
        for (bool capsule : {false, true}) {
            Vector3 target{c.x, -40, c.z, 0};
            sCollision::TriangleInfo out;
            const u32 kind =
                capsule ? world.system.castCapsuleQuery(&target, {c.x, 0, c.z, 0},
                                                        {{0, 0, 0, 0}, {0, 1, 0, 0}, 0.5f}, &out, &param)
                        : world.system.castSphereQuery(&target, {c.x, 0, c.z, 0}, {{0, 0, 0}, 0.5f}, &out,
                                                       &param);
            ASSERT_EQ(kind, 1u) << c.x << " " << capsule;
            EXPECT_EQ(out.mHeightFieldHandle, world.fieldHandle);
            EXPECT_EQ(out.mCellX, 0);
            EXPECT_EQ(out.mCellZ, 0);
            EXPECT_EQ(out.mCellTriangle, c.triangle) << c.x << " " << capsule;
            // The ground is at -30; the radius and the 0.1 kept along the normal give -29.4.
            EXPECT_NEAR(target.y, -30 + 0.5f + 0.1f, 1e-3f);
        }
    }
}

// A candidate that records a start overlap of depth 0.05 along +y.
s32 overlapCandidate(void*, SbcInfo* hit, sCollision::ScrCollisionInfo* info) {
    Cast& d = *static_cast<Cast*>(info);
    // The contact normal points into the surface and the nearest normal out of it, so the two are
    // written with opposite signs. The negative depth with time 0 is what marks a start overlap.
    d.mContact.set({0, 0, 0, 0}, {0, -1, 0, 0}, -0.05f, 0.0f, true);
    d.mNearestNormal = {0, 1, 0, 0};
    d.mNearestTime = 0.0f;
    d.mHit = *hit;
    return 1;
}

TEST(CastQueryTest, StartOverlapIsPushedOutAlongTheNormal) {
    Faces w({floorAt(0)});
    ASSERT_TRUE(w.loaded);
    sCollision::QueryVisitor v;
    v.mpReceiver = &w.system;
    v.mpParam = &w.param;
    // Replaces the real triangle test, so the depth and normal that reach the end of the cast are
    // known exactly. The floor itself serves only to make the traversal offer a candidate.
    v.mEntry[0].testTriangle = overlapCandidate;
    v.mEntry[0].enterWorld = cast_query::sphereEnterWorld;
    DvGeomSphere shape, work;
    shape.mSphere.r = 1.0f;
    const Vector3 start{1, 0.95f, 1, 0};
    Vector3 target{1, 0.5f, 1, 0};
    Cast d(start, sub(target, start), &shape, &work, nullptr, 0.01f);
    EXPECT_NE(w.system.castConvex(&target, start, nullptr, &v, &d, &sCollision::queryScene), 0u);
    // The motion is dropped and the result is the start moved along the normal by the overlap 0.05
    // plus the usual 0.1, which gives y = 1.10 instead of the 0.5 asked for.
    expectVector(target, 1, 0.95f + 0.15f, 1, 1e-5f);
}

// ---- against brute force ----

struct Reference {
    f32 travel = FLT_MAX;
};

// The nearest travel of a sphere over every world triangle by the per-triangle sweep, one-sided
// and with each face's edge flags (the fixture's meshes clear edge c-a); FLT_MAX when none.
// `touching` is set when the sphere already touches something.
f32 sphereReference(const World& world, const SphereRecord& s, const Vector3& m, bool* touching) {
    f32 best = FLT_MAX;
    for (const collision_world::WorldTriangle& t : world.triangles) {
        const TriangleRecord tri{t.v[0], t.v[1], t.v[2]};
        const Vector3 c{s.pos.x, s.pos.y, s.pos.z, 0};
        // Leaves out a triangle when the whole sphere is behind its plane or when the motion goes
        // along its normal, which keeps the reference one-sided like the cast.
        if (-s.r > dot(t.n, c) - dot(t.n, tri.p0) || dot(m, t.n) > 0.0f)
            continue;
        GeomContact k;
        clearContact(k);
        // A negative body index marks a triangle that belongs to no mesh body; those keep their
        // third edge.
        const bool edge2 = t.body < 0;
        if (!sweepSphereMeshTriangle(s, tri, t.n, m, &k, true, true, edge2))
            continue;
        if (k.toi == 0.0f)
            *touching = true;
        // Here toi is a length along the motion, not a fraction, so it can be compared directly
        // with mCastDistance.
        best = std::min(best, k.toi);
    }
    return best;
}

TEST(CastReferenceTest, NearestSphereAndCapsuleHitsMatchBruteForce) {
    for (u32 seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        WorldSpec spec;
        spec.triangles = 300;
        spec.bodies = 4;
        spec.seed = seed;
        World world(spec);
        ASSERT_TRUE(world.loaded);
        sCollision::Param param;
        // The state depends on the seed alone, so a failing index can be reproduced.
        u32 state = seed * 7919u;
        u32 compared = 0;
        for (u32 i = 0; i < 200; ++i) {
            const f32 h = spec.span * 0.5f;
            const Vector3 start{(collision_world::random01(state) * 2 - 1) * h,
                                (collision_world::random01(state) * 2 - 1) * h * 0.5f,
                                (collision_world::random01(state) * 2 - 1) * h, 0};
            const Vector3 move{(collision_world::random01(state) * 2 - 1) * 20,
                               (collision_world::random01(state) * 2 - 1) * 20,
                               (collision_world::random01(state) * 2 - 1) * 20, 0};
            const f32 r = 0.3f + collision_world::random01(state);
            bool touching = false;
            const f32 ref = sphereReference(world, {{start.x, start.y, start.z}, r}, move, &touching);
            // A start overlap is ranked by depth and pushed out, so its distance has no
            // counterpart in a nearest-travel search.
            if (touching)
                continue;
            Vector3 target = add(start, move);
            sCollision::TriangleInfo out;
            const u32 kind = world.system.castSphereQuery(&target, start, {{0, 0, 0}, r}, &out, &param);
            if (ref == FLT_MAX) {
                EXPECT_EQ(kind, 0u) << i;
                continue;
            }
            ASSERT_NE(kind, 0u) << i;
            // Near ties may go to a floor within 0.001 of the motion.
            EXPECT_NEAR(out.mCastDistance, ref, 0.002f * length(move) + 1e-3f) << i;
            ++compared;
        }
        // Without this the test could pass with nearly all of its casts skipped or missing
        // everything.
        EXPECT_GT(compared, 20u);
    }
}

TEST(CastReferenceTest, CapsuleHitsMatchTheirSphereSweepsOnAFloor) {
    // The capsule's nearest hit against the per-triangle capsule sweep of the world's triangles.
    for (u32 seed : {4u, 5u}) {
        SCOPED_TRACE(seed);
        WorldSpec spec;
        spec.triangles = 200;
        spec.bodies = 2;
        spec.seed = seed;
        World world(spec);
        ASSERT_TRUE(world.loaded);
        sCollision::Param param;
        u32 state = seed * 104729u;
        u32 compared = 0;
        for (u32 i = 0; i < 150; ++i) {
            const f32 h = spec.span * 0.5f;
            // Starts at a fixed height and drops 50 with a little sideways drift, so most of the
            // variation is in where the capsule comes down.
            const Vector3 start{(collision_world::random01(state) * 2 - 1) * h, 12.0f,
                                (collision_world::random01(state) * 2 - 1) * h, 0};
            const Vector3 move{(collision_world::random01(state) * 2 - 1) * 4, -50.0f,
                               (collision_world::random01(state) * 2 - 1) * 4, 0};
            const CapsuleRecord shape{{0, 0, 0, 0}, {0, 1.5f, 0, 0}, 0.4f};
            // The cast takes the capsule relative to its start, while the face sweep needs it in
            // world space, so both end points are moved and the radius kept.
            const CapsuleRecord placed{add(start, shape.p0), add(start, shape.p1), shape.r};
            f32 ref = FLT_MAX;
            bool touching = false;
            for (const collision_world::WorldTriangle& t : world.triangles) {
                if (dot(move, t.n) > 0.0f)
                    continue;
                const TriangleRecord tri{t.v[0], t.v[1], t.v[2]};
                GeomContact k;
                clearContact(k);
                f32 time = -1.0f;
                u8 flag = 0;
                if (!sCollision::sweepCapsuleFace(placed, tri, t.n, move, FLT_MAX, &time, &k, &flag, true,
                                                  true, t.body < 0))
                    continue;
                // `time` shows whether the capsule touches at the start, and the contact's toi
                // gives the travel that is compared.
                if (time == 0.0f)
                    touching = true;
                ref = std::min(ref, k.toi);
            }
            if (touching)
                continue;
            Vector3 target = add(start, move);
            sCollision::TriangleInfo out;
            const u32 kind = world.system.castCapsuleQuery(&target, start, shape, &out, &param);
            if (ref == FLT_MAX) {
                EXPECT_EQ(kind, 0u) << i;
                continue;
            }
            ASSERT_NE(kind, 0u) << i;
            EXPECT_NEAR(out.mCastDistance, ref, 0.002f * length(move) + 1e-3f) << i;
            ++compared;
        }
        EXPECT_GT(compared, 20u);
    }
}

// ---- the overlap query ----

using Key = std::tuple<s32, s32, s32, s32, s32, s32>;

Key keyOf(const PoolHitRecord& r) {
    // The two cell indices are folded into one number to fit the tuple. This stays unique while z
    // is below 1000; the fields here have 16 cells a side.
    return {r.mSbcIndex,    r.mPartIndex, r.mPrimitiveIndex, r.mHeightFieldHandle, r.mCellX * 1000 + r.mCellZ,
            r.mCellTriangle};
}

TEST(OverlapQueryTest, ListsExactlyWhatBruteForceFindsOnce) {
    for (u32 seed : {1u, 2u}) {
        SCOPED_TRACE(seed);
        WorldSpec spec;
        spec.triangles = 400;
        spec.bodies = 4;
        spec.seed = seed;
        spec.fieldCells = 16;
        World world(spec);
        ASSERT_TRUE(world.loaded);
        sCollision::Param param;
        u32 state = seed * 31u;
        // One block serves all the queries of a seed, so a query must start its list afresh; the
        // check of mNum against the returned count would catch entries left over from the one
        // before.
        CollisionPoolBlock out;
        for (u32 i = 0; i < 40; ++i) {
            const f32 h = spec.span * 0.5f;
            DvGeomSphere sphere;
            sphere.mSphere = {{(collision_world::random01(state) * 2 - 1) * h,
                               (collision_world::random01(state) * 2 - 1) * h,
                               (collision_world::random01(state) * 2 - 1) * h},
                              1.0f + 4.0f * collision_world::random01(state)};
            u32 expected = 0;
            // Counts each world triangle the sphere meets by testing all of them, without any tree
            // or grid that could miss one or give it twice.
            for (const collision_world::WorldTriangle& t : world.triangles)
                if (sphere.isHit(TriangleRecord{t.v[0], t.v[1], t.v[2]}))
                    ++expected;
            const s32 n = world.system.collideGeometry(&sphere, &out, &param);
            EXPECT_EQ(n, static_cast<s32>(expected)) << i;
            ASSERT_EQ(out.mNum, static_cast<u32>(n));
            EXPECT_FALSE(out.mOverflow);
            std::set<Key> seen;
            for (u32 k = 0; k < out.mNum; ++k) {
                PoolHitRecord r;
                // The pool is raw bytes, so the record is copied out instead of being read through
                // a cast pointer.
                std::memcpy(&r, out.mpData + k * sizeof(PoolHitRecord), sizeof(r));
                // The count alone would let one missing triangle be hidden by another listed
                // twice, so the keys must also differ.
                EXPECT_TRUE(seen.insert(keyOf(r)).second) << i;
            }
        }
        out.release();
    }
}

TEST(OverlapQueryTest, QuadListedOnceAndAListTheSweepsReuse) {
    Faces w({floorAt(0), otherHalfAt(0)}, true);
    ASSERT_TRUE(w.loaded);
    DvGeomSphere sphere;
    sphere.mSphere = {{2, 0.5f, 2}, 1.0f}; // over the shared edge: both faces meet it
    CollisionPoolBlock list;
    // Two faces are met but one record is expected, because the list holds primitives and both
    // faces belong to the same one.
    ASSERT_EQ(w.system.collideGeometry(&sphere, &list, &w.param), 1);
    PoolHitRecord r;
    std::memcpy(&r, list.mpData, sizeof(r));
    EXPECT_EQ(r.mSbcIndex, static_cast<s32>(w.body));
    EXPECT_EQ(r.mPrimitiveIndex, 0);
    // A shape of no listed kind lists nothing.
    DvGeomPlane plane;
    CollisionPoolBlock none;
    EXPECT_EQ(w.system.collideGeometry(&plane, &none, &w.param), 0);
    // The cached sweeps answer as the full casts do.
    DvGeomAABB around;
    // The box holds the whole square and the height range in which the sweeps can touch it, so the
    // list has what they need. Filling the same block again replaces the sphere's list.
    around.mAABB = {{0, -2, 0, 0}, {4, 4, 4, 0}};
    ASSERT_EQ(w.system.collideGeometry(&around, &list, &w.param), 1);
    // x = z = 1 is over the first face and x = z = 3 over the second, so the one listed primitive
    // has to give either face.
    for (f32 x : {1.0f, 3.0f}) {
        Vector3 full{x, -3, x, 0}, cached{x, -3, x, 0};
        sCollision::TriangleInfo a, b;
        const u32 k1 = w.system.castSphereQuery(&full, {x, 3, x, 0}, {{0, 0, 0}, 0.5f}, &a, &w.param);
        const u32 k2 = w.system.sweepSphere(&cached, {x, 3, x, 0}, {{0, 0, 0}, 0.5f}, &list, &b, &w.param);
        EXPECT_EQ(k1, 1u);
        EXPECT_EQ(k2, k1);
        expectVector(cached, full.x, full.y, full.z, 1e-5f);
        EXPECT_EQ(b.mFaceIndex, a.mFaceIndex);
        Vector3 capsule{x, -3, x, 0};
        EXPECT_EQ(w.system.sweepCapsule(&capsule, {x, 3, x, 0}, {{0, 0, 0, 0}, {0, 1, 0, 0}, 0.5f}, &list,
                                        nullptr, &w.param),
                  1u);
        // The capsule's lower end point is its origin, so it rests at the radius 0.5 plus the 0.1
        // kept along the normal.
        EXPECT_NEAR(capsule.y, 0.6f, 0.02f);
    }
    list.release();
}

// The box of every listed face, which the chain's stage sweeps test a swept volume against first:
// a sweep that misses it finds nothing, one that reaches it still finds the face.
TEST(OverlapQueryTest, SweepCandidatesBoundedByTheirFaces) {
    Faces w({floorAt(0), {{{10, 1, 0, 0}, {10, 1, 4, 0}, {14, 1, 0, 0}}}});
    ASSERT_TRUE(w.loaded);
    DvGeomAABB around;
    around.mAABB = {{-1, -1, -1, 0}, {15, 2, 5, 0}};
    CollisionPoolBlock list;
    ASSERT_EQ(w.system.collideGeometry(&around, &list, &w.param), 2);
    AabbRecord box;
    u32 faces = 0;
    ASSERT_TRUE(w.system.boundSweepCandidates(&list, &box, &faces));
    EXPECT_EQ(faces, 2u);
    // Compared with no tolerance: the box is made of the faces' own corner coordinates and is not
    // widened.
    expectVector(box.minpos, 0, 0, 0, 0);
    expectVector(box.maxpos, 14, 1, 4, 0);
    // Clear of the box: nothing; just reaching the floor face: the hit.
    Vector3 high{1, 3, 1, 0}, low{1, 0.4f, 1, 0};
    EXPECT_EQ(w.system.sweepSphere(&high, {1, 4, 1, 0}, {{0, 0, 0}, 0.5f}, &list, nullptr, &w.param), 0u);
    EXPECT_NE(w.system.sweepSphere(&low, {1, 4, 1, 0}, {{0, 0, 0}, 0.5f}, &list, nullptr, &w.param), 0u);
    // What the box cannot stand for: no list, an overflowed one (the sweeps then walk the world).
    EXPECT_FALSE(w.system.boundSweepCandidates(nullptr, &box, &faces));
    // Set by hand, since only the flag matters here, and put back before the block is released.
    list.mOverflow = true;
    EXPECT_FALSE(w.system.boundSweepCandidates(&list, &box, &faces));
    list.mOverflow = false;
    list.release();
    // An empty list bounds no face: a sweep over it finds nothing.
    CollisionPoolBlock empty;
    // An empty list is still a valid answer, unlike a missing or overflowed one: true with 0 faces
    // means nothing can be hit, while false means the box says nothing.
    ASSERT_TRUE(w.system.boundSweepCandidates(&empty, &box, &faces));
    EXPECT_EQ(faces, 0u);
}

// The thin-triangle test skips the two roots of its parallel-edge check when the edges' angle is
// plainly wide; on either side of that cut and of the check's own bound it says what the full
// computation says.
bool thinByFullTest(const Vector3& a, const Vector3& b, const Vector3& c) {
    constexpr f32 kTiny = 1.1920929e-7f;
    const Vector3 ab = sub(b, a), bc = sub(c, b), ca = sub(a, c);
    // Compares squared lengths, so an edge counts as having no length below about 0.00035.
    if (dot(ab, ab) < kTiny || dot(bc, bc) < kTiny || dot(ca, ca) < kTiny)
        return true;
    // The absolute value catches both an edge that runs straight on and one that folds back on
    // itself.
    if (std::fabs(dot(normalised(ab), normalised(bc))) >= 0.9999999f)
        return true;
    // The cross product's length is twice the area, so this calls a triangle thin when that is
    // below 0.01.
    const Vector3 x = cross(sub(c, a), ab);
    return dot(x, x) < 1e-4f;
}

TEST(CastQueriesThinTriangle, AgreesWithTheFullTestAboutItsCuts) {
    struct Case {
        const char* name;
        f32 turn;  // radians from ab's direction to bc's
        // At 1000 the area test cannot decide: at 3.0e-4 rad the cross product is still about 300
        // long, so the result rests on the parallel check. At 1e19 a squared length is 1e38, which
        // a float holds, but the product of two such values is not representable.
        f32 scale; // of both edges
        bool thin;
    };
    // cos^2 = 0.99 at 0.1001674 rad; the parallel bound at about 4.9e-4 rad.
    const Case cases[] = {
        {"right angle", 1.5707964f, 1.0f, false},
        {"wide of the cut", 0.1050f, 1.0f, false},
        {"just wide of the cut", 0.1002f, 1.0f, false},
        {"just inside the cut", 0.1001f, 1.0f, false},
        {"inside the cut", 0.0950f, 1.0f, false},
        {"outside the parallel bound", 6.0e-4f, 1000.0f, false},
        {"inside the parallel bound", 3.0e-4f, 1000.0f, true},
        {"folded back", 3.1413000f, 1000.0f, true},
        {"products past the floats", 1.5707964f, 1.0e19f, false},
        {"narrow with products past the floats", 1.0e-4f, 1.0e19f, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const Vector3 a{0.5f, -2.0f, 1.0f, 0.0f};
        const Vector3 b = add(a, {k.scale, 0.0f, 0.0f, 0.0f});
        const Vector3 c = add(b, {k.scale * std::cos(k.turn), k.scale * std::sin(k.turn), 0.0f, 0.0f});
        // The table is checked against the full computation first, so a wrong expectation shows up
        // here and not as a failure of the fast test.
        EXPECT_EQ(thinByFullTest(a, b, c), k.thin);
        EXPECT_EQ(cast_query::isThinTriangle(a, b, c), k.thin);
    }
    // A NaN corner: every comparison fails both ways.
    const f32 nan = std::nanf("");
    const Vector3 a{0, 0, 0, 0}, b{1, 0, 0, 0}, c{nan, 1, 0, 0};
    // With NaN the full test falls through to its last comparison and answers not thin. The
    // shortcut has to give the same answer, so its conditions cannot be turned round freely: `x <
    // y` and `!(x >= y)` differ for NaN.
    EXPECT_EQ(cast_query::isThinTriangle(a, b, c), thinByFullTest(a, b, c));
}

} // namespace cast_queries_test
