/*
 * Checks ray, segment, line and sphere sweeps against boxes, oriented boxes and a triangle, with
 * hand-computed cases and a seeded random comparison against a double-precision slab test. A sweep
 * returns whether it hit and writes a travel and two contact records, the first for the moving
 * shape and the second for the target. Tests reuse the same t, a and b from call to call, so each
 * group of expectations belongs to the sweep just before it. Where a miss must leave its outputs
 * alone, the record is filled by markedRecord() before the call and checked by expectMarked()
 * after it.
 */
#include "engine/core/math/vector_ops.h"
#include "engine/geometry/geometry_sweeps.h"

#include "engine/geometry/tests/shape_test_records.h"
#include "engine/geometry/tests/sweep_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

namespace {

using geom_test::axisBox;
using geom_test::expectMarked;
using geom_test::expectNear;
using geom_test::markedRecord;
using geom_test::v;

const AabbRecord kCube{v(-1, -1, -1), v(1, 1, 1)};

TEST(RayBoxCast, FacesEdgesInsideAndVertical) {
    GeomContact a, b;
    f32 t = -1;
    EXPECT_TRUE(sweepRayAABB({v(-5, 0.5f, 0), v(1, 0, 0)}, kCube, &t, &a, &b));
    EXPECT_FLOAT_EQ(t, 4.0f);
    expectNear(a.pos, v(-1, 0.5f, 0));
    expectNear(a.normal, v(1, 0, 0));
    expectNear(b.normal, v(-1, 0, 0));
    // Only the ray's own record carries the travel here; the box's toi stays 0. The ray-triangle
    // sweep below differs and fills both.
    EXPECT_EQ(a.toi, 4.0f);
    EXPECT_EQ(b.toi, 0.0f);
    // Exactly onto an edge: the first axis of x, y, z takes it.
    const f32 k = std::sqrt(0.5f);
    // The x and y slabs are both entered at 1/k, about 1.414, so the two faces tie at the corner
    // point (-1, -1) and only the axis order settles the normal.
    EXPECT_TRUE(sweepRayAABB({v(-2, -2, 0), v(k, k, 0)}, kCube, &t, &a, &b));
    expectNear(b.normal, v(-1, 0, 0));
    expectNear(a.pos, v(-1, -1, 0), 1e-5f);
    // From inside: the face it leaves through, B's normal out of the box.
    EXPECT_TRUE(sweepRayAABB({v(0, 0, 0.5f), v(0, 0, 1)}, kCube, &t, &a, &b));
    EXPECT_FLOAT_EQ(t, 0.5f);
    expectNear(b.normal, v(0, 0, 1));
    expectNear(a.normal, v(0, 0, -1));
    // On a face the origin counts as inside (bounds inclusive): it leaves through the far face.
    EXPECT_TRUE(sweepRayAABB({v(-1, 0, 0), v(1, 0, 0)}, kCube, &t, &a, &b));
    EXPECT_FLOAT_EQ(t, 2.0f);
    expectNear(b.normal, v(1, 0, 0));
    // Parallel to a slab pair outside it, pointing away, vertical upwards above the box: nothing.
    a = markedRecord();
    // The single mark on a covers all three misses up to expectMarked(). The null last argument
    // also exercises leaving out the second record.
    EXPECT_FALSE(sweepRayAABB({v(-5, 2, 0), v(1, 0, 0)}, kCube, &t, &a, nullptr));
    EXPECT_FALSE(sweepRayAABB({v(-5, 0, 0), v(-1, 0, 0)}, kCube, &t, &a, nullptr));
    EXPECT_FALSE(sweepRayYAABB({v(0, 3, 0), 1.0f}, kCube, &t, &a, nullptr));
    expectMarked(a);
    // A vertical ray is given as an origin and a signed y direction: from y = 3 downwards to the
    // top face at y = 1 the travel is 2.
    EXPECT_TRUE(sweepRayYAABB({v(0.5f, 3, 0), -1.0f}, kCube, &t, &a, &b));
    EXPECT_FLOAT_EQ(t, 2.0f);
    expectNear(a.pos, v(0.5f, 1, 0));
    expectNear(b.normal, v(0, 1, 0));
    EXPECT_TRUE(sweepRayYAABB({v(0.5f, 0, 0), -1.0f}, kCube, &t, &a, &b));
    EXPECT_FLOAT_EQ(t, 1.0f);
    expectNear(b.normal, v(0, -1, 0));
}

TEST(SegmentBoxCast, InsideOutsideAndShort) {
    GeomContact a, b;
    f32 t = -1;
    EXPECT_TRUE(sweepSegmentAABB({v(-5, 0, 0), v(0, 0, 0)}, kCube, &t, &a, &b));
    EXPECT_FLOAT_EQ(t, 4.0f);
    expectNear(a.normal, v(1, 0, 0));
    // Both ends inside: travel L, at p1 with the box's depth.
    EXPECT_TRUE(sweepSegmentAABB({v(0, 0, 0), v(0.5f, 0, 0)}, kCube, &t, &a, &b));
    // The travel is a length, not a fraction of the segment: this one is 0.5 long, so t is 0.5 and
    // not 1.
    EXPECT_FLOAT_EQ(t, 0.5f);
    expectNear(a.pos, v(0.5f, 0, 0));
    EXPECT_LT(a.distance, 0.0f);
    EXPECT_EQ(a.distance, b.distance);
    // The nearest face to p1 is +x, 0.5 away. The first record's normal points towards it and the
    // box's points inwards, the reverse of what a ray leaving from inside reports.
    expectNear(a.normal, v(1, 0, 0));
    expectNear(b.normal, v(-1, 0, 0));
    EXPECT_EQ(b.toi, 0.5f);
    // Starting inside, ending outside: the exit, travel from p1, the reversed cast's normal negated.
    EXPECT_TRUE(sweepSegmentAABB({v(0, 0, 0), v(3, 0, 0)}, kCube, &t, &a, &b));
    // The exit is at x = 1 and p1 at x = 3, hence 3 - 1 = 2. Counted from p0 the same point would
    // be at 1, so code using this travel must know which end it starts from.
    EXPECT_FLOAT_EQ(t, 2.0f);
    expectNear(a.pos, v(1, 0, 0));
    expectNear(a.normal, v(1, 0, 0));
    expectNear(b.normal, v(-1, 0, 0));
    // Stopping short: nothing written.
    a = markedRecord();
    EXPECT_FALSE(sweepSegmentAABB({v(-5, 0, 0), v(-2, 0, 0)}, kCube, &t, &a, nullptr));
    expectMarked(a);
}

TEST(LineBoxCast, FromBehindAndBeside) {
    const AabbRecord box{v(-0.5f, -0.5f, -0.5f), v(0.5f, 0.5f, 0.5f)};
    GeomContact a, b;
    f32 t = -1;
    EXPECT_TRUE(sweepLineAABB({v(-5, 0, 0), v(1, 0, 0)}, box, &t, &a, &b));
    expectNear(a.pos, v(-0.5f, 0, 0));
    EXPECT_FLOAT_EQ(a.toi, 4.5f);
    EXPECT_FLOAT_EQ(t, 4.5f);
    EXPECT_EQ(b.toi, 0.0f);
    expectNear(a.normal, scale(b.normal, -1.0f));
    // Behind p within three half-diagonals: a negative travel.
    EXPECT_TRUE(sweepLineAABB({v(1.5f, 0, 0), v(1, 0, 0)}, box, &t, &a, &b));
    EXPECT_FLOAT_EQ(t, -2.0f);
    // Farther behind is not searched; beside misses; the records stay.
    a = markedRecord();
    // From x = 5 the same reach of about 2.6 ends near x = 2.4, still short of the box's face at
    // 0.5.
    EXPECT_FALSE(sweepLineAABB({v(5, 0, 0), v(1, 0, 0)}, box, &t, &a, nullptr));
    EXPECT_FALSE(sweepLineAABB({v(-5, 2, 0), v(1, 0, 0)}, box, &t, &a, nullptr));
    expectMarked(a);
}

TEST(OrientedBoxCasts, SingularFramesAreHitByNothing) {
    ObbRecord flat = axisBox(v(0, 0, 0), v(1, 1, 1), 1.0f);
    flat.coord.m[1][1] = 0.0f; // no inverse
    GeomContact a = markedRecord(), b = markedRecord();
    // t and both records are marked once and checked after all the calls, so a write by any one of
    // them shows up at the end.
    f32 t = 7.0f;
    EXPECT_FALSE(sweepRayOBB({v(-5, 0, 0), v(1, 0, 0)}, flat, &t, &a, &b));
    EXPECT_FALSE(sweepRayYOBB({v(0, 5, 0), -1.0f}, flat, &t, &a, &b));
    EXPECT_FALSE(sweepSegmentOBB({v(-5, 0, 0), v(5, 0, 0)}, flat, &t, &a, &b));
    // This segment and the last sphere below start at the box's centre, so the refusal must also
    // hold where no travel is needed to overlap.
    EXPECT_FALSE(sweepSegmentOBB({v(0, 0, 0), v(0, 0, 0)}, flat, &t, &a, &b));
    EXPECT_FALSE(sweepLineOBB({v(-5, 0, 0), v(1, 0, 0)}, flat, &t, &a, &b));
    EXPECT_FALSE(sweepSphereOBB({{-5, 0, 0}, 1.0f}, flat, v(10, 0, 0), &t, &a, &b));
    EXPECT_FALSE(sweepSphereOBB({{0, 0, 0}, 1.0f}, flat, v(0.01f, 0, 0), &t, &a, &b));
    EXPECT_EQ(t, 7.0f);
    expectMarked(a);
    expectMarked(b);
}

// An oriented box whose axes carry a scale of 2 answers in world lengths, as the world box does.
TEST(OrientedBoxCasts, ScaledFramesReportWorldTravel) {
    // Half extents of 0.5 under a scale of 2 give 1 in the world, so around (1, 2, 3) the box
    // spans exactly the corners of `world`. A travel left in the box's own units would come out
    // halved: the first ray's 5 would read 2.5.
    const ObbRecord scaled = axisBox(v(1, 2, 3), v(0.5f, 0.5f, 0.5f), 2.0f);
    const AabbRecord world{v(0, 1, 2), v(2, 3, 4)};
    // Each case holds the same query twice, once per box type. The lambdas capture nothing, which
    // is what lets them convert to these function pointers, so the query's numbers are written out
    // in both and must be changed together.
    struct Case {
        const char* what;
        bool (*oriented)(const ObbRecord&, f32*, GeomContact*, GeomContact*);
        bool (*axisAligned)(const AabbRecord&, f32*, GeomContact*, GeomContact*);
    };
    const Case cases[] = {
        {"ray",
         [](const ObbRecord& o, f32* t, GeomContact* a, GeomContact* b) {
             return sweepRayOBB({v(-5, 2.5f, 3), v(1, 0, 0)}, o, t, a, b);
         },
         [](const AabbRecord& w, f32* t, GeomContact* a, GeomContact* b) {
             return sweepRayAABB({v(-5, 2.5f, 3), v(1, 0, 0)}, w, t, a, b);
         }},
        {"vertical ray",
         [](const ObbRecord& o, f32* t, GeomContact* a, GeomContact* b) {
             return sweepRayYOBB({v(1.5f, 9, 3), -1.0f}, o, t, a, b);
         },
         [](const AabbRecord& w, f32* t, GeomContact* a, GeomContact* b) {
             return sweepRayYAABB({v(1.5f, 9, 3), -1.0f}, w, t, a, b);
         }},
        {"segment",
         [](const ObbRecord& o, f32* t, GeomContact* a, GeomContact* b) {
             return sweepSegmentOBB({v(-5, 2.5f, 3), v(5, 2.5f, 3)}, o, t, a, b);
         },
         [](const AabbRecord& w, f32* t, GeomContact* a, GeomContact* b) {
             return sweepSegmentAABB({v(-5, 2.5f, 3), v(5, 2.5f, 3)}, w, t, a, b);
         }},
        {"segment leaving",
         [](const ObbRecord& o, f32* t, GeomContact* a, GeomContact* b) {
             // Starts at the box's centre and leaves through z = 4. As the travel of a leaving
             // segment counts from p1, both sweeps should give 9 - 4 = 5.
             return sweepSegmentOBB({v(1, 2, 3), v(1, 2, 9)}, o, t, a, b);
         },
         [](const AabbRecord& w, f32* t, GeomContact* a, GeomContact* b) {
             return sweepSegmentAABB({v(1, 2, 3), v(1, 2, 9)}, w, t, a, b);
         }},
        {"line",
         [](const ObbRecord& o, f32* t, GeomContact* a, GeomContact* b) {
             return sweepLineOBB({v(1.5f, 2, -4), v(0, 0, 1)}, o, t, a, b);
         },
         [](const AabbRecord& w, f32* t, GeomContact* a, GeomContact* b) {
             return sweepLineAABB({v(1.5f, 2, -4), v(0, 0, 1)}, w, t, a, b);
         }},
        {"sphere",
         [](const ObbRecord& o, f32* t, GeomContact* a, GeomContact* b) {
             // The sphere's motion is a full displacement, not a unit direction. Its surface meets
             // the face x = 0 when its centre is at -0.5, after 4.5 of the 8 units.
             return sweepSphereOBB({{-5, 2, 3}, 0.5f}, o, v(8, 0, 0), t, a, b);
         },
         [](const AabbRecord& w, f32* t, GeomContact* a, GeomContact* b) {
             return sweepSphereAABB({{-5, 2, 3}, 0.5f}, w, v(8, 0, 0), t, a, b);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GeomContact oa, ob, wa, wb;
        // The two travels start at different values, so a pair of sweeps that returned true
        // without writing t would not compare equal.
        f32 ot = -1, wt = -2;
        ASSERT_TRUE(c.oriented(scaled, &ot, &oa, &ob));
        ASSERT_TRUE(c.axisAligned(world, &wt, &wa, &wb));
        EXPECT_NEAR(ot, wt, 1e-5f);
        EXPECT_NEAR(oa.toi, wa.toi, 1e-5f);
        EXPECT_NEAR(ob.toi, wb.toi, 1e-5f);
        expectNear(oa.pos, wa.pos, 1e-5f);
        expectNear(oa.normal, wa.normal, 1e-5f);
        expectNear(ob.normal, wb.normal, 1e-5f);
    }
}

TEST(BoxCasts, ZeroLengthSegmentIsAPointTest) {
    GeomContact a, b;
    f32 t = 7.0f;
    EXPECT_TRUE(sweepSegmentAABB({v(0.5f, 0, 0), v(0.5f, 0, 0)}, kCube, &t, &a, &b));
    EXPECT_EQ(t, 0.0f);
    EXPECT_EQ(a.toi, 0.0f);
    // A zero-length segment has no direction to normalise; a division by its length would show up
    // here as NaN.
    EXPECT_FALSE(std::isnan(a.normal.x) || std::isnan(a.pos.x));
    EXPECT_FLOAT_EQ(a.distance, -0.5f);
    expectNear(a.normal, scale(b.normal, -1.0f));
    a = markedRecord();
    // The hit above wrote 0 to t, so it is marked afresh before the miss is checked.
    t = 7.0f;
    EXPECT_FALSE(sweepSegmentAABB({v(3, 0, 0), v(3, 0, 0)}, kCube, &t, &a, nullptr));
    EXPECT_EQ(t, 7.0f);
    expectMarked(a);
    EXPECT_FALSE(sweepSegmentSphere({v(3, 0, 0), v(3, 0, 0)}, {{0, 0, 0}, 1.0f}, &t, &a, nullptr));
    // The point lies 0.5 from the centre of a sphere of radius 1, so the distance is 0.5 - 1 =
    // -0.5, the same depth as in the cube.
    EXPECT_TRUE(sweepSegmentSphere({v(0.5f, 0, 0), v(0.5f, 0, 0)}, {{0, 0, 0}, 1.0f}, &t, &a, &b));
    EXPECT_EQ(t, 0.0f);
    EXPECT_FLOAT_EQ(a.distance, -0.5f);
}

// The entry (or, from inside, the exit) of a ray by slabs in double precision.
bool slabReference(const Vector3& o, const Vector3& u, const AabbRecord& box, double& t) {
    const double oo[3] = {o.x, o.y, o.z}, uu[3] = {u.x, u.y, u.z};
    const double lo[3] = {box.minpos.x, box.minpos.y, box.minpos.z},
                 hi[3] = {box.maxpos.x, box.maxpos.y, box.maxpos.z};
    double enter = -1e300, leave = 1e300;
    for (u32 k = 0; k < 3; ++k) {
        // Along an axis the ray hardly moves on, dividing would give infinities or NaN. The origin
        // alone decides: outside the slab is a miss, and on its bound counts as inside.
        if (std::fabs(uu[k]) < 1e-9) {
            if (oo[k] < lo[k] || oo[k] > hi[k])
                return false;
            continue;
        }
        // Taking the min and max of the two crossings makes the direction's sign irrelevant. From
        // x = -5 along +x, a slab of -1 to 1 gives 4 and 6; along -x from 5 it gives 6 and 4, and
        // the interval is the same.
        const double a = (lo[k] - oo[k]) / uu[k], b = (hi[k] - oo[k]) / uu[k];
        enter = std::max(enter, std::min(a, b));
        leave = std::min(leave, std::max(a, b));
    }
    // The ray is in the box only while it is in all three slabs. No common interval is a miss, and
    // one that ends before 0 puts the box behind the origin.
    if (enter > leave || leave < 0.0)
        return false;
    // A negative entry means the origin is inside, so the exit is returned. An origin exactly on
    // the entry face gives 0 here, where sweepRayAABB goes on to the far face.
    t = enter >= 0.0 ? enter : leave;
    return true;
}

TEST(CastProperties, RayBoxMatchesDoubleSlabs) {
    // The fixed seed repeats the same engine sequence on each run, so the index printed with a
    // failure leads back to its case.
    std::mt19937 rng(73);
    std::uniform_real_distribution<f32> pos(-4.0f, 4.0f), half(0.2f, 2.0f);
    u32 hits = 0;
    for (u32 i = 0; i < 3000; ++i) {
        const Vector3 c = v(pos(rng), pos(rng), pos(rng)), h = v(half(rng), half(rng), half(rng));
        const AabbRecord box{sub(c, h), add(c, h)};
        const Vector3 o = v(pos(rng) * 2, pos(rng) * 2, pos(rng) * 2);
        // The aim point is up to 2.8 off the box's centre on each axis while half extents run from
        // 0.2 to 2, which yields both hits and misses.
        const Vector3 u = normalised(sub(add(c, v(pos(rng) * 0.7f, pos(rng) * 0.7f, pos(rng) * 0.7f)), o));
        // Rays grazing an edge within a hair are decided by rounding.
        double shrunkT = 0, grownT = 0;
        const Vector3 e{1e-3f, 1e-3f, 1e-3f, 0.0f};
        // The case is skipped when a box 0.001 smaller and one 0.001 larger disagree on whether
        // the ray hits.
        if (slabReference(o, u, {add(box.minpos, e), sub(box.maxpos, e)}, shrunkT) !=
            slabReference(o, u, {sub(box.minpos, e), add(box.maxpos, e)}, grownT))
            continue;
        double ref = 0;
        const bool want = slabReference(o, u, box, ref);
        f32 t = 0;
        GeomContact a, b;
        ASSERT_EQ(sweepRayAABB({o, u}, box, &t, &a, &b), want) << i;
        if (want) {
            ++hits;
            // The tolerance grows with the travel, as f32 rounding does: at a travel of 9 it is
            // 0.001.
            EXPECT_NEAR(t, ref, 1e-4 * (1.0 + ref)) << i;
            // Zero tolerance: both records must hold the identical point and exactly opposite
            // normals.
            expectNear(a.pos, b.pos, 0.0f);
            expectNear(a.normal, scale(b.normal, -1.0f), 0.0f);
        }
    }
    // Keeps the test from passing on misses alone, as travel and records are compared only on
    // hits.
    EXPECT_GT(hits, 600u);
}

// The winding sets the normal: (2, 0, 0) x (0, 0, 2) = (0, -4, 0). Swapping two corners would flip
// it and with it the unoriented normals expected below. The slanted edge lies on x + z = 2.
const TriangleRecord kTri{v(0, 0, 0), v(2, 0, 0), v(0, 0, 2)}; // in y = 0, normal -y

TEST(TriangleCasts, RaysLinesAndSegments) {
    GeomContact a, b;
    f32 t = -1;
    // From the back side (the normal is -y): B's normal faces the ray's origin.
    EXPECT_TRUE(sweepRayTriangle({v(0.5f, 3, 0.5f), v(0, -1, 0)}, kTri, &t, &a, &b));
    EXPECT_FLOAT_EQ(t, 3.0f);
    expectNear(b.normal, v(0, 1, 0));
    expectNear(a.normal, v(0, -1, 0));
    EXPECT_EQ(b.toi, 3.0f);
    // Just outside an edge (product within -0.01): still inside.
    EXPECT_TRUE(sweepRayTriangle({v(0.5f, 3, -0.004f), v(0, -1, 0)}, kTri, &t, &a, &b));
    // Well outside: false, both records filled with bFind true.
    a = markedRecord();
    // Unlike the box sweeps, this miss does write: the records get the point where the ray meets
    // the triangle's plane. A caller must therefore go by the return value, not by bFind.
    b = markedRecord();
    EXPECT_FALSE(sweepRayTriangle({v(5, 3, 5), v(0, -1, 0)}, kTri, &t, &a, &b));
    expectNear(a.pos, v(5, 0, 5));
    expectNear(b.pos, v(5, 0, 5));
    EXPECT_TRUE(a.bFind && b.bFind);
    // Behind: the ray misses, the line hits at a negative travel, its normals unoriented.
    EXPECT_FALSE(sweepRayTriangle({v(0.5f, 3, 0.5f), v(0, 1, 0)}, kTri, &t, nullptr, nullptr));
    EXPECT_TRUE(sweepLineTriangle({v(0.5f, 3, 0.5f), v(0, 1, 0)}, kTri, &t, &a, &b));
    // The plane is 3 below the origin and the direction points up, hence -3. The target's normal
    // stays the triangle's own -y, and its toi is 0 where the ray sweep gave the travel.
    EXPECT_FLOAT_EQ(t, -3.0f);
    expectNear(b.normal, v(0, -1, 0));
    EXPECT_EQ(b.toi, 0.0f);

    // A segment through the face.
    EXPECT_TRUE(sweepSegmentTriangle({v(0.5f, 2, 0.5f), v(0.5f, -2, 0.5f)}, kTri, &t, &a, &b));
    EXPECT_FLOAT_EQ(t, 2.0f);
    EXPECT_EQ(b.toi, 0.0f);
    // In the plane, crossing the edge p2-p0 (x = 0) from outside: that edge, normal the segment's
    // direction.
    EXPECT_TRUE(sweepSegmentTriangle({v(-1, 0, 0.5f), v(0.5f, 0, 0.5f)}, kTri, &t, &a, &b));
    EXPECT_FLOAT_EQ(t, 1.0f);
    expectNear(a.pos, v(0, 0, 0.5f));
    expectNear(a.normal, v(1, 0, 0));
    expectNear(b.normal, v(-1, 0, 0));
    // In the plane but 0.002 off it; ending before the plane; wholly inside: false, nothing written.
    a = markedRecord();
    // In contrast to the ray that passes beside the triangle, these misses leave the record
    // untouched. The last segment has x + z of 0.4 and 0.8, both under 2, so it crosses no edge.
    EXPECT_FALSE(sweepSegmentTriangle({v(-1, 0.002f, 0.5f), v(0.5f, 0.002f, 0.5f)}, kTri, &t, &a, nullptr));
    EXPECT_FALSE(sweepSegmentTriangle({v(0.5f, 3, 0.5f), v(0.5f, 1, 0.5f)}, kTri, &t, &a, nullptr));
    EXPECT_FALSE(sweepSegmentTriangle({v(0.2f, 0, 0.2f), v(0.4f, 0, 0.4f)}, kTri, &t, &a, nullptr));
    expectMarked(a);
}

} // namespace
