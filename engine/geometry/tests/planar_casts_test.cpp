#include "engine/geometry/geometry_sweeps.h"

#include "engine/core/math/vector_ops.h"

#include "engine/geometry/tests/sweep_test_support.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

namespace {

using geom_test::expectMarked;
using geom_test::expectNear;
using geom_test::markedRecord;
using geom_test::v;

const PlaneRecord kShelf{{0, 1, 0}, -2.0f}; // y = 2

TEST(PlaneCasts, LinesAndRays) {
    GeomContact a, b;
    f32 t = -1;
    // A line hits behind its origin too, its normals not oriented.
    EXPECT_TRUE(sweepLinePlane({v(1, 5, 0), v(0, 1, 0)}, kShelf, &t, &a, &b));
    EXPECT_FLOAT_EQ(t, -3.0f);
    expectNear(a.pos, v(1, 2, 0));
    expectNear(a.normal, v(0, -1, 0));
    expectNear(b.normal, v(0, 1, 0));
    EXPECT_EQ(a.toi, t);
    EXPECT_EQ(b.toi, 0.0f);
    // Parallel: false, both records at `from`.
    EXPECT_FALSE(sweepLinePlane({v(1, 5, 0), v(1, 0, 0)}, kShelf, &t, &a, &b));
    EXPECT_EQ(t, 0.0f);
    expectNear(a.pos, v(1, 5, 0));
    EXPECT_FALSE(a.bFind || b.bFind);

    // A ray from above going down: normals by the origin's side.
    EXPECT_TRUE(sweepRayPlane({v(1, 5, 0), v(0, -1, 0)}, kShelf, &t, &a, &b));
    EXPECT_FLOAT_EQ(t, 3.0f);
    expectNear(a.normal, v(0, -1, 0));
    expectNear(b.normal, v(0, 1, 0));
    EXPECT_EQ(b.toi, t);
    EXPECT_TRUE(sweepRayPlane({v(1, 0, 0), v(0, 1, 0)}, kShelf, &t, &a, &b));
    expectNear(a.normal, v(0, 1, 0));
    expectNear(b.normal, v(0, -1, 0));
    // Away from the plane or parallel: nothing written.
    GeomContact untouched;
    untouched.distance = 7.0f;
    t = 9;
    EXPECT_FALSE(sweepRayPlane({v(1, 5, 0), v(0, 1, 0)}, kShelf, &t, &untouched, nullptr));
    EXPECT_FALSE(sweepRayPlane({v(1, 5, 0), v(1, 0, 0)}, kShelf, &t, &untouched, nullptr));
    EXPECT_EQ(t, 9.0f);
    EXPECT_EQ(untouched.distance, 7.0f);
}

TEST(PlaneCasts, Discs) {
    const Vector3 centre = v(0, 2, 0);
    struct Case {
        Vector3 from, dir;
        bool line, ray;
    };
    const Case cases[] = {
        {v(0.5f, 5, 0), v(0, -1, 0), true, true},   // through the disc from above
        {v(0.5f, 5, 0), v(0, 1, 0), true, false},   // behind the ray's origin
        {v(1.0f, 5, 0), v(0, -1, 0), false, false}, // on the rim: strictly inside only
        {v(0.5f, 5, 0), v(1, 0, 0), false, false},  // parallel off the plane
    };
    for (const Case& c : cases) {
        f32 t = 0;
        Vector3 p;
        EXPECT_EQ(castLineDisc({c.from, c.dir}, kShelf, centre, 1.0f, &t, &p), c.line);
        EXPECT_EQ(isHitLineDisc({c.from, c.dir}, kShelf, centre, 1.0f), c.line);
        EXPECT_EQ(castRayDisc({c.from, c.dir}, kShelf, centre, 1.0f, &t, &p), c.ray);
        EXPECT_EQ(isHitRayDisc({c.from, c.dir}, kShelf, centre, 1.0f), c.ray);
    }
    f32 t = 0;
    Vector3 p;
    // The point is written whether or not the disc is hit.
    EXPECT_FALSE(castLineDisc({v(3, 5, 0), v(0, -1, 0)}, kShelf, centre, 1.0f, &t, &p));
    expectNear(p, v(3, 2, 0));
    EXPECT_FLOAT_EQ(t, 3.0f);
    // Segments: the reach of the segment and the tolerance.
    EXPECT_TRUE(castSegmentDisc({v(0, 3, 0), v(0, 1, 0)}, kShelf, centre, 1.0f, &t, &p, 1.1920929e-7f));
    EXPECT_FLOAT_EQ(t, 1.0f);
    EXPECT_FALSE(isHitSegmentDisc({v(0, 3, 0), v(0, 2.1f, 0)}, kShelf, centre, 1.0f));
    EXPECT_TRUE(castSegmentDisc({v(0, 3, 0), v(0, 2.1f, 0)}, kShelf, centre, 1.0f, &t, &p, 0.5f));
    EXPECT_TRUE(isHitSegmentDisc({v(0.9f, 3, 0), v(0.9f, 1, 0)}, kShelf, centre, 1.0f, &p));
    expectNear(p, v(0.9f, 2, 0));
    EXPECT_FALSE(isHitSegmentDisc({v(0, 1, 0), v(0, 0, 0)}, kShelf, centre, 1.0f));
}

TEST(SegmentSphereCast, EntryExitAndMiss) {
    const SphereRecord s{{0, 0, 0}, 1.0f};
    GeomContact a, b;
    f32 t = -1;
    // From outside: the entry point, travel from p0.
    EXPECT_TRUE(sweepSegmentSphere({v(-3, 0, 0), v(3, 0, 0)}, s, &t, &a, &b));
    EXPECT_FLOAT_EQ(t, 2.0f);
    expectNear(a.pos, v(-1, 0, 0));
    expectNear(a.normal, v(1, 0, 0));
    expectNear(b.normal, v(-1, 0, 0));
    EXPECT_EQ(a.toi, t);
    EXPECT_EQ(b.toi, t);
    // Starting inside: the exit point, still measured from p0.
    EXPECT_TRUE(sweepSegmentSphere({v(0.5f, 0, 0), v(3, 0, 0)}, s, &t, &a, &b));
    EXPECT_FLOAT_EQ(t, 0.5f);
    expectNear(a.pos, v(1, 0, 0));
    expectNear(b.normal, v(1, 0, 0));
    // Both ends inside: at p1 with its negative distance.
    EXPECT_TRUE(sweepSegmentSphere({v(-0.5f, 0, 0), v(0.25f, 0, 0)}, s, &t, &a, &b));
    EXPECT_FLOAT_EQ(t, 0.75f);
    expectNear(a.pos, v(0.25f, 0, 0));
    EXPECT_FLOAT_EQ(a.distance, -0.75f);
    expectNear(a.normal, v(1, 0, 0));
    // Grazing within the chord limit touches at the foot.
    EXPECT_TRUE(sweepSegmentSphere({v(-3, 0.99999f, 0), v(3, 0.99999f, 0)}, s, &t, &a, &b));
    EXPECT_NEAR(t, 3.0f, 1e-5f);
    // Stopping short, passing beside, or pointing away: nothing written.
    a.distance = 5.0f;
    EXPECT_FALSE(sweepSegmentSphere({v(-3, 0, 0), v(-1.5f, 0, 0)}, s, &t, &a, nullptr));
    EXPECT_FALSE(sweepSegmentSphere({v(-3, 1.5f, 0), v(3, 1.5f, 0)}, s, &t, &a, nullptr));
    EXPECT_FALSE(sweepSegmentSphere({v(-3, 0, 0), v(-6, 0, 0)}, s, &t, &a, nullptr));
    EXPECT_EQ(a.distance, 5.0f);
}

TEST(PlaneXZCasts, RaysAndSegments) {
    const f32 h = -2.0f; // y = 2
    GeomContact a, b;
    f32 t = -1;
    EXPECT_TRUE(sweepRayPlaneXZ({v(1, 5, 1), v(0, -1, 0)}, &h, &t, &a, &b));
    EXPECT_FLOAT_EQ(t, 3.0f);
    expectNear(a.pos, v(1, 2, 1));
    expectNear(a.normal, v(0, -1, 0));
    expectNear(b.normal, v(0, 1, 0));
    EXPECT_EQ(b.toi, 3.0f);
    // From below the normals turn.
    EXPECT_TRUE(sweepRayYPlaneXZ({v(1, 0, 1), 2.0f}, &h, &t, &a, &b));
    EXPECT_FLOAT_EQ(t, 1.0f);
    expectNear(a.pos, v(1, 2, 1));
    expectNear(b.normal, v(0, -1, 0));

    // A segment reaching the plane at its far end is a hit with travel |p1 - p0|.
    EXPECT_TRUE(sweepSegmentPlaneXZ({v(0, 5, 0), v(4, 2, 0)}, &h, &t, &a, &b));
    EXPECT_FLOAT_EQ(t, 5.0f);
    EXPECT_EQ(b.toi, 5.0f);
    expectNear(a.pos, v(4, 2, 0));

    // Parallel within 0.001, behind, or short of the plane: false, nothing written.
    struct Miss {
        const char* what;
        bool (*cast)(f32* t, GeomContact* a, GeomContact* b);
    };
    const Miss misses[] = {
        {"ray nearly flat",
         [](f32* t, GeomContact* a, GeomContact* b) {
             const f32 hh = -2.0f;
             return sweepRayPlaneXZ({v(0, 5, 0), v(0.9999995f, -0.0009f, 0)}, &hh, t, a, b);
         }},
        {"ray away",
         [](f32* t, GeomContact* a, GeomContact* b) {
             const f32 hh = -2.0f;
             return sweepRayPlaneXZ({v(0, 5, 0), v(0, 1, 0)}, &hh, t, a, b);
         }},
        {"vertical ray of no extent",
         [](f32* t, GeomContact* a, GeomContact* b) {
             const f32 hh = -2.0f;
             return sweepRayYPlaneXZ({v(0, 5, 0), 0.0005f}, &hh, t, a, b);
         }},
        {"segment rising 0.0009",
         [](f32* t, GeomContact* a, GeomContact* b) {
             const f32 hh = -2.0f;
             return sweepSegmentPlaneXZ({v(0, 2, 0), v(5, 2.0009f, 0)}, &hh, t, a, b);
         }},
        {"segment stopping short",
         [](f32* t, GeomContact* a, GeomContact* b) {
             const f32 hh = -2.0f;
             return sweepSegmentPlaneXZ({v(0, 5, 0), v(0, 3, 0)}, &hh, t, a, b);
         }},
    };
    for (const Miss& m : misses) {
        SCOPED_TRACE(m.what);
        GeomContact ma = markedRecord(), mb = markedRecord();
        f32 mt = 7.0f;
        EXPECT_FALSE(m.cast(&mt, &ma, &mb));
        EXPECT_EQ(mt, 7.0f);
        expectMarked(ma);
        expectMarked(mb);
    }
}

TEST(SpherePlaneSweep, TouchingMovingAwayAndParallel) {
    const Vector3 down = v(0, -3, 0);
    GeomContact a, b;
    f32 t = -1;
    // Falling onto y = 2 from y = 5 with r 1: touches after 2 of 3.
    EXPECT_TRUE(sweepSpherePlane({{0, 5, 0}, 1.0f}, kShelf, down, &t, &a, &b));
    EXPECT_FLOAT_EQ(t, 2.0f);
    expectNear(a.pos, v(0, 2, 0));
    expectNear(a.normal, v(0, -1, 0));
    expectNear(b.normal, v(0, 1, 0));
    EXPECT_EQ(a.toi, 2.0f);
    EXPECT_EQ(b.toi, 0.0f);
    EXPECT_TRUE(a.bFind && b.bFind);

    // Just touching (r = |s|) is no overlap: a hit at fraction 0 whichever way it moves.
    for (const Vector3& m : {down, v(0, 3, 0), v(1, -1, 0)}) {
        EXPECT_TRUE(sweepSpherePlane({{0, 3, 0}, 1.0f}, kShelf, m, &t, &a, &b));
        EXPECT_EQ(t, 0.0f);
        EXPECT_EQ(a.toi, 0.0f);
    }

    // Moving away: false, records filled with bFind false, negative travel.
    EXPECT_FALSE(sweepSpherePlane({{0, 5, 0}, 1.0f}, kShelf, v(0, 2, 0), &t, &a, &b));
    EXPECT_FLOAT_EQ(t, -2.0f);
    EXPECT_FLOAT_EQ(a.toi, -2.0f);
    EXPECT_FALSE(a.bFind || b.bFind);
    expectNear(a.pos, v(0, 2, 0));

    // Parallel (|n . m| < 1e-4): both records all zero, travel untouched.
    a = markedRecord();
    b = markedRecord();
    t = 7.0f;
    EXPECT_FALSE(sweepSpherePlane({{0, 5, 0}, 1.0f}, kShelf, v(5, 0.00005f, 0), &t, &a, &b));
    EXPECT_EQ(t, 7.0f);
    for (const GeomContact* c : {&a, &b}) {
        expectNear(c->pos, v(0, 0, 0));
        expectNear(c->normal, v(0, 0, 0));
        EXPECT_EQ(c->distance, 0.0f);
        EXPECT_EQ(c->toi, 0.0f);
        EXPECT_FALSE(c->bFind);
    }

    // Behind the plane moving up: the back side's normals.
    EXPECT_TRUE(sweepSpherePlane({{0, -1, 0}, 1.0f}, kShelf, v(0, 3, 0), &t, &a, &b));
    EXPECT_FLOAT_EQ(t, 2.0f);
    expectNear(a.normal, v(0, 1, 0));
    expectNear(b.normal, v(0, -1, 0));
    expectNear(a.pos, v(0, 2, 0));
}

TEST(SpherePlaneXZSweep, FlatMotionTouchAndFall) {
    const f32 h = -2.0f;
    GeomContact a = markedRecord(), b = markedRecord();
    f32 t = 7.0f;
    // |m.y| < 0.001: nothing written.
    EXPECT_FALSE(sweepSpherePlaneXZ({{0, 5, 0}, 1.0f}, &h, v(3, 0.0009f, 0), &t, &a, &b));
    EXPECT_EQ(t, 7.0f);
    expectMarked(a);
    // Touching (r = |s|): true through the static contact, travel untouched.
    EXPECT_TRUE(sweepSpherePlaneXZ({{0, 3, 0}, 1.0f}, &h, v(3, 0, 0), &t, &a, &b));
    EXPECT_EQ(t, 7.0f);
    expectNear(a.pos, v(0, 2, 0));
    EXPECT_TRUE(sweepSpherePlaneXZ({{0, 5, 0}, 1.0f}, &h, v(0, -4, 0), &t, &a, &b));
    EXPECT_FLOAT_EQ(t, 2.0f);
    expectNear(b.normal, v(0, 1, 0));
    EXPECT_FALSE(sweepSpherePlaneXZ({{0, 5, 0}, 1.0f}, &h, v(0, -1, 0), &t, &a, &b));
    EXPECT_FLOAT_EQ(t, 2.0f); // the travel to the plane, beyond the motion
    EXPECT_FALSE(a.bFind);
}

TEST(BoxPlaneSweep, OverlapFallAndMiss) {
    const AabbRecord box{v(-1, 4, -1), v(1, 6, 1)};
    GeomContact a, b;
    f32 t = -1;
    // Falling 3 onto y = 2: the box's bottom reaches it after 2.
    EXPECT_TRUE(sweepAABBPlane(box, kShelf, v(0, -3, 0), &t, &a, &b));
    EXPECT_FLOAT_EQ(t, 2.0f);
    EXPECT_EQ(a.toi, 2.0f);
    EXPECT_EQ(b.toi, 0.0f);
    EXPECT_NEAR(a.pos.y, 2.001f, 1e-5f); // the nearest corner, stopped just short
    expectNear(a.normal, v(0, -1, 0));
    expectNear(b.normal, v(0, 1, 0));
    EXPECT_TRUE(sweepAABBPlaneXZ(box, &kShelf.d, v(0, -3, 0), &t, &a, &b));
    EXPECT_FLOAT_EQ(t, 2.0f);

    // Overlapping: the static contact, travel 0.
    EXPECT_TRUE(sweepAABBPlane({v(-1, 1, -1), v(1, 3, 1)}, kShelf, v(0, -3, 0), &t, &a, &b));
    EXPECT_EQ(t, 0.0f);
    EXPECT_EQ(a.toi, 0.0f);
    EXPECT_TRUE(a.bFind);
    EXPECT_LT(a.distance, 0.0f);

    // Short of the plane: the static separation stays in the records.
    t = 7.0f;
    EXPECT_FALSE(sweepAABBPlane(box, kShelf, v(0, -1, 0), &t, &a, &b));
    EXPECT_EQ(t, 7.0f);
    EXPECT_FLOAT_EQ(a.distance, 2.0f);
    EXPECT_FALSE(a.bFind);
}

TEST(PlaneCasts, ZeroLengthSegmentIsAPointTest) {
    const Vector3 centre = v(0, 2, 0);
    f32 t = 7.0f;
    Vector3 p = v(7, 7, 7);
    // On the disc: a hit at the point itself, travel 0.
    EXPECT_TRUE(castSegmentDisc({v(0.5f, 2, 0), v(0.5f, 2, 0)}, kShelf, centre, 1.0f, &t, &p, 0.1f));
    EXPECT_EQ(t, 0.0f);
    expectNear(p, v(0.5f, 2, 0));
    // Off the plane or outside the rim: false, nothing written, never NaN.
    t = 7.0f;
    p = v(7, 7, 7);
    EXPECT_FALSE(castSegmentDisc({v(0.5f, 3, 0), v(0.5f, 3, 0)}, kShelf, centre, 1.0f, &t, &p, 0.1f));
    EXPECT_FALSE(isHitSegmentDisc({v(1.5f, 2, 0), v(1.5f, 2, 0)}, kShelf, centre, 1.0f));
    EXPECT_EQ(t, 7.0f);
    expectNear(p, v(7, 7, 7));
}

} // namespace
