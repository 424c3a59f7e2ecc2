#include "engine/geometry/plane_cell_contacts.h"

#include "engine/core/math/vector_ops.h"
#include "engine/geometry/geometry_distances.h"
#include "engine/geometry/sphere_capsule_contacts.h"

#include "engine/geometry/tests/geometry_test_vectors.h"
#include "engine/geometry/tests/shape_test_records.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

namespace {

using geom_test::axisBox;
using geom_test::cellQuad;
using geom_test::expectNear;
using geom_test::flatCell;
using geom_test::v;

const PlaneRecord kLevel{{0, 1, 0}, 0.0f}; // y = 0

// A vertical segment of length 1.2 from d0 = -0.2 to d1 = +1.0 over the floor.
const SegmentRecord kThrough{v(3, -0.2f, 1), v(3, 1.0f, 1)};

TEST(PlaneSegmentContact, NearerEndAndCrossingForms) {
    struct Case {
        SegmentRecord s;
        bool crossing;
        Vector3 pos, normal;
        f32 distance, t;
    };
    const Case cases[] = {
        // The nearer end is p0, behind the plane: pushed up by its depth.
        {kThrough, false, v(3, 0, 1), v(0, 1, 0), -0.2f, 0.0f},
        {kThrough, true, v(3, 0, 1), v(0, 1, 0), -0.2f, 0.2f},
        // The same segment reversed: the nearer end is now p1 at the parameter L.
        {{kThrough.p1, kThrough.p0}, false, v(3, 0, 1), v(0, 1, 0), -0.2f, 1.2f},
        // A tie goes to the end behind the plane.
        {{v(0, -0.5f, 0), v(0, 0.5f, 0)}, false, v(0, 0, 0), v(0, 1, 0), -0.5f, 0.0f},
        {{v(0, 0.5f, 0), v(0, -0.5f, 0)}, false, v(0, 0, 0), v(0, 1, 0), -0.5f, 1.0f},
        // The nearer end above: pushed down through the plane.
        {{v(0, 0.1f, 0), v(0, -1.0f, 0)}, false, v(0, 0, 0), v(0, -1, 0), -0.1f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.s.p0.y << " -> " << c.s.p1.y << (c.crossing ? " crossing" : ""));
        GeomContact r;
        f32 d0 = 0, d1 = 0, t = -1;
        EXPECT_TRUE(contactPlaneSegment(kLevel, c.s, &d0, &d1, &r, &t, c.crossing));
        EXPECT_FLOAT_EQ(d0, c.s.p0.y);
        EXPECT_FLOAT_EQ(d1, c.s.p1.y);
        expectNear(r.pos, c.pos);
        expectNear(r.normal, c.normal);
        EXPECT_NEAR(r.distance, c.distance, 1e-6f);
        EXPECT_NEAR(t, c.t, 1e-6f);
        EXPECT_TRUE(r.bFind);
        EXPECT_EQ(r.toi, 0.0f);
    }
}

TEST(PlaneSegmentContact, ApartAndParallel) {
    struct Case {
        SegmentRecord s;
        bool hit;
        Vector3 pos, normal;
        f32 distance, t;
    };
    const Case cases[] = {
        // In the plane within 0.001.
        {{v(0, 0.0005f, 0), v(4, 0.0005f, 0)}, true, v(0, 0.0005f, 0), v(0, 1, 0), 0.0f, 0.0f},
        // Parallel above and below: the foot of p0, the normal towards it.
        {{v(0, 2, 0), v(4, 2, 0)}, false, v(0, 0, 0), v(0, 1, 0), 2.0f, 0.0f},
        {{v(0, -2, 0), v(4, -2, 0)}, false, v(0, 0, 0), v(0, -1, 0), 2.0f, 0.0f},
        // Wholly behind, p1 the nearer end.
        {{v(0, -3, 0), v(0, -1, 0)}, false, v(0, 0, 0), v(0, -1, 0), 1.0f, 2.0f},
        // Wholly in front, p0 the nearer end.
        {{v(1, 1, 0), v(1, 3, 0)}, false, v(1, 0, 0), v(0, 1, 0), 1.0f, 0.0f},
        // An end exactly on the plane touches at it.
        {{v(1, 0, 0), v(1, 3, 0)}, true, v(1, 0, 0), v(0, 1, 0), 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.s.p0.y << " -> " << c.s.p1.y);
        for (bool crossing : {false, true}) {
            GeomContact r;
            f32 d0 = 0, d1 = 0, t = -1;
            EXPECT_EQ(contactPlaneSegment(kLevel, c.s, &d0, &d1, &r, &t, crossing), c.hit);
            expectNear(r.pos, c.pos);
            expectNear(r.normal, c.normal);
            EXPECT_NEAR(r.distance, c.distance, 1e-6f);
            EXPECT_NEAR(t, c.t, 1e-6f);
            EXPECT_EQ(r.bFind, c.hit);
        }
    }
}

TEST(CapsulePlaneContact, PushesTheNearerEndAndAddsTheRadius) {
    GeomContact c, p;
    // The axis crosses far from both ends: the nearer end is 1 deep.
    EXPECT_TRUE(contactCapsulePlane({v(0, -1, 0), v(0, 3, 0), 0.5f}, kLevel, &c, &p));
    EXPECT_FLOAT_EQ(c.distance, -1.5f);
    expectNear(c.normal, v(0, -1, 0));
    expectNear(c.pos, v(0, -1.5f, 0));
    expectNear(p.normal, v(0, 1, 0));
    expectNear(p.pos, v(0, 0, 0));
    EXPECT_FLOAT_EQ(p.distance, -1.5f);
    // Apart from the axis but within the radius: touching.
    EXPECT_TRUE(contactCapsulePlane({v(0, 0.3f, 0), v(2, 0.3f, 0), 0.5f}, kLevel, &c, &p));
    EXPECT_NEAR(c.distance, -0.2f, 1e-6f);
    expectNear(c.pos, v(0, -0.2f, 0));
    EXPECT_FALSE(contactCapsulePlane({v(0, 1, 0), v(2, 2, 0), 0.5f}, kLevel, &c, &p));
    EXPECT_FLOAT_EQ(c.distance, 0.5f);
    EXPECT_FALSE(c.bFind || p.bFind);
    // A capsule without length is its end sphere.
    EXPECT_TRUE(contactCapsulePlane({v(0, 0.25f, 0), v(0, 0.25f, 0), 0.5f}, kLevel, &c, nullptr));
    EXPECT_FLOAT_EQ(c.distance, -0.25f);
    expectNear(c.pos, v(0, -0.25f, 0));
}

TEST(OBBPlaneContact, CornersAndStraddling) {
    GeomContact b, p;
    // Resting on the plane: the lowest corner at 0 does not straddle.
    EXPECT_FALSE(contactOBBPlane(axisBox(v(0, 1, 0), v(1, 1, 1)), kLevel, &b, &p));
    EXPECT_EQ(b.distance, 0.0f);
    EXPECT_NEAR(b.pos.y, 0.0f, 1e-6f);
    expectNear(b.normal, v(0, -1, 0));
    // More than half below: the record at the highest corner, normal n.
    EXPECT_TRUE(contactOBBPlane(axisBox(v(0, -0.5f, 0), v(1, 1, 1)), kLevel, &b, &p));
    // (A zero component of the local direction takes the negative extent.)
    expectNear(b.pos, v(-1, 0.5f, -1));
    expectNear(b.normal, v(0, 1, 0));
    EXPECT_FLOAT_EQ(b.distance, -0.5f);
    expectNear(p.pos, v(-1, 0, -1));
    expectNear(p.normal, v(0, -1, 0));
    // Less than half below: the lowest corner, normal -n.
    EXPECT_TRUE(contactOBBPlane(axisBox(v(0, 0.5f, 0), v(1, 1, 1)), kLevel, &b, &p));
    expectNear(b.pos, v(-1, -0.5f, -1));
    expectNear(b.normal, v(0, -1, 0));
    EXPECT_FLOAT_EQ(b.distance, -0.5f);
    expectNear(p.normal, v(0, 1, 0));
    // Wholly behind: apart, measured at the highest corner.
    EXPECT_FALSE(contactOBBPlane(axisBox(v(0, -3, 0), v(1, 1, 1)), kLevel, &b, &p));
    EXPECT_FLOAT_EQ(b.distance, 2.0f);
    expectNear(b.normal, v(0, 1, 0));
    // The horizontal plane y - 1 = 0 answers as the plane.
    const f32 h = -1.0f;
    EXPECT_TRUE(contactOBBPlaneXZ(axisBox(v(0, 0.5f, 0), v(1, 1, 1)), &h, &b, nullptr));
    EXPECT_FLOAT_EQ(b.distance, -0.5f);
    expectNear(b.pos, v(-1, 1.5f, -1));
}

TEST(OBBPlaneContact, RotatedBoxUsesItsFrame) {
    // A cube turned 45 degrees about z: its lowest corner lies sqrt(2) below the centre.
    ObbRecord b = axisBox(v(0, 1, 0), v(1, 1, 1));
    const f32 c = std::sqrt(0.5f);
    b.coord.m[0][0] = c, b.coord.m[0][1] = c;
    b.coord.m[1][0] = -c, b.coord.m[1][1] = c;
    GeomContact r;
    EXPECT_TRUE(contactOBBPlane(b, kLevel, &r, nullptr));
    EXPECT_NEAR(r.distance, 1.0f - std::sqrt(2.0f), 1e-5f);
    EXPECT_NEAR(r.pos.x, 0.0f, 1e-5f);
}

TEST(SegmentCellContact, FlatCellInsideAndBeyondItsSides) {
    const CellRect cell = flatCell(0, 0, 2, 2, 1);
    GeomContact r;
    f32 t = -1;
    // Crossing over the cell: the nearer-end push, with the crossing parameter.
    EXPECT_TRUE(contactSegmentFlatCell({v(1, 0.5f, 1), v(1, 3.5f, 1)}, cell, &t, &r));
    EXPECT_FLOAT_EQ(t, 0.5f);
    expectNear(r.normal, v(0, 1, 0));
    EXPECT_FLOAT_EQ(r.distance, -0.5f);

    // Meeting the plane beyond x = x1: joined to the nearest point of side c2 -> c3.
    EXPECT_FALSE(contactSegmentFlatCell({v(3, 0, 1.5f), v(3, 2, 1.5f)}, cell, &t, &r));
    expectNear(r.pos, v(2, 1, 1.5f));
    expectNear(r.normal, v(1, 0, 0));
    EXPECT_FLOAT_EQ(r.distance, 1.0f);
    EXPECT_FLOAT_EQ(t, 1.0f);
    EXPECT_FALSE(r.bFind);

    // Beyond a corner (x < x0, z > z1): the nearer of the two sides meeting there.
    EXPECT_FALSE(contactSegmentFlatCell({v(-1, 1, 3), v(-1, 1, 5)}, cell, &t, &r));
    expectNear(r.pos, v(0, 1, 2));
    EXPECT_NEAR(r.distance, std::sqrt(2.0f), 1e-5f);
    EXPECT_FLOAT_EQ(t, 0.0f);

    // Apart above the cell: the plane record stands.
    EXPECT_FALSE(contactSegmentFlatCell({v(1, 2, 1), v(1, 4, 1)}, cell, &t, &r));
    expectNear(r.pos, v(1, 1, 1));
    EXPECT_FLOAT_EQ(r.distance, 1.0f);

    // Lying on the plane across a side: it touches that side.
    EXPECT_TRUE(contactSegmentFlatCell({v(1, 1, 1), v(4, 1, 1)}, cell, &t, &r));
    EXPECT_EQ(t, 0.0f);
}

TEST(SegmentCellContact, SlopedCellRegions) {
    // A cell tilted about z: e1 climbs along x, e0 runs along z.
    const CellQuad cell = cellQuad(v(0, 0, 0), v(2, 2, 0), v(0, 0, 2));
    GeomContact r;
    f32 t = -1;
    const Vector3 n = geom_test::v(cell.n.x, cell.n.y, cell.n.z);
    ASSERT_GT(n.y, 0.0f);
    // Through the middle of the face: the crossing-point form.
    const Vector3 mid = v(1, 1, 1);
    EXPECT_TRUE(contactSegmentSlopedCell({sub(mid, n), add(mid, scale(n, 2))}, cell, &t, &r));
    EXPECT_NEAR(t, 1.0f, 1e-5f);
    expectNear(r.pos, mid, 1e-5f);
    EXPECT_NEAR(r.distance, -1.0f, 1e-5f);
    // Through the plane past the far edge along e0 (b > |e0|): side c1 -> c3.
    const Vector3 past = v(1, 1, 3);
    EXPECT_FALSE(contactSegmentSlopedCell({sub(past, n), add(past, n)}, cell, &t, &r));
    expectNear(r.pos, v(1, 1, 2), 1e-5f);
    EXPECT_NEAR(r.distance, 1.0f, 1e-5f);
    expectNear(r.normal, v(0, 0, 1), 1e-5f);
}

TEST(SphereCellContact, FaceSidesAndCorners) {
    const CellQuad cell = cellQuad(v(0, 0, 0), v(2, 0, 0), v(0, 0, 2)); // horizontal, n up
    ASSERT_FLOAT_EQ(cell.n.y, 1.0f);
    struct Case {
        Vector3 centre;
        bool hit;
        u32 region;
        f32 distance;
    };
    const Case cases[] = {
        {v(1, 0.3f, 1), true, 0, -0.2f},                            // over the face
        {v(1, -0.3f, 1), true, 0, -0.2f},                           // under it
        {v(2.3f, 0.1f, 1), true, 2, std::hypot(0.3f, 0.1f) - 0.5f}, // beside side c2 -> c3
        {v(2.45f, 0.1f, 1), true, 2, std::hypot(0.45f, 0.1f) - 0.5f},
        {v(2.49f, 0.2f, 1), false, 2, std::hypot(0.49f, 0.2f) - 0.5f}, // the plane in reach, the side not
        {v(-0.3f, 0.1f, -0.3f), true, 5, std::sqrt(0.19f) - 0.5f},     // at corner c0
        {v(2.4f, 0.1f, 2.4f), false, 10, std::sqrt(0.33f) - 0.5f},     // past corner c3
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.centre.x << ", " << c.centre.y << ", " << c.centre.z);
        GeomContact r;
        u32 region = 99;
        EXPECT_EQ(contactSphereCell({{c.centre.x, c.centre.y, c.centre.z}, 0.5f}, cell, &r, &region), c.hit);
        EXPECT_EQ(region, c.region);
        EXPECT_NEAR(r.distance, c.distance, 1e-5f);
    }
    // Out of the plane's reach: false, the region left alone.
    GeomContact r;
    u32 region = 99;
    EXPECT_FALSE(contactSphereCell({{1, 0.6f, 1}, 0.5f}, cell, &r, &region));
    EXPECT_EQ(region, 99u);
    EXPECT_NEAR(r.distance, 0.1f, 1e-6f);
    expectNear(r.normal, v(0, -1, 0));
}

TEST(CapsuleCapsuleContact, CrossingAndTouchingAxes) {
    GeomContact a, b;
    // Axes crossing at the origin: the normal is across A's axis, in the plane of it and x.
    const Vector3 dirA = normalised(v(1, 1, 0));
    EXPECT_TRUE(contactCapsuleCapsule({scale(dirA, -2), scale(dirA, 2), 0.5f},
                                      {v(0, 0, -2), v(0, 0, 2), 0.5f}, &a, &b));
    EXPECT_NEAR(dot(a.normal, dirA), 0.0f, 1e-6f);
    EXPECT_NEAR(a.normal.z, 0.0f, 1e-6f);
    EXPECT_NEAR(length(a.normal), 1.0f, 1e-6f);
    expectNear(b.normal, scale(a.normal, -1.0f));
    EXPECT_FLOAT_EQ(a.distance, -1.0f);
    // A's axis within 0.999 of x: the plane of it and y instead.
    const Vector3 nearX = normalised(v(1, 0.02f, 0.02f));
    EXPECT_TRUE(contactCapsuleCapsule({scale(nearX, -2), scale(nearX, 2), 0.5f},
                                      {v(0, -2, 0), v(0, 2, 0), 0.5f}, &a, &b));
    EXPECT_NEAR(dot(a.normal, nearX), 0.0f, 1e-6f);
    EXPECT_NEAR(dot(a.normal, cross(nearX, v(0, 1, 0))), 0.0f, 1e-5f);

    // Touching exactly: axis distance rA + rB.
    EXPECT_TRUE(contactCapsuleCapsule({v(-1, 0, 0), v(1, 0, 0), 0.25f},
                                      {v(0, 0.75f, -1), v(0, 0.75f, 1), 0.5f}, &a, &b));
    EXPECT_EQ(a.distance, 0.0f);
    expectNear(a.pos, v(0, 0.25f, 0));
    expectNear(b.pos, v(0, 0.25f, 0));
    expectNear(a.normal, v(0, 1, 0));
    EXPECT_TRUE(a.bFind && b.bFind);
    EXPECT_FALSE(contactCapsuleCapsule({v(-1, 0, 0), v(1, 0, 0), 0.25f},
                                       {v(0, 0.76f, -1), v(0, 0.76f, 1), 0.5f}, &a, &b));
    EXPECT_NEAR(a.distance, 0.01f, 1e-6f);
}

TEST(CapsuleCapsuleContact, ShortAxesAreSpheres) {
    GeomContact a, b;
    const CapsuleRecord point{v(0, 2, 0), v(0, 2, 0), 0.5f};
    const CapsuleRecord upright{v(0, -1, 0), v(0, 1, 0), 0.5f};
    // Only A a sphere: B's record is the capsule's, A's the sphere's.
    EXPECT_TRUE(contactCapsuleCapsule(point, upright, &a, &b));
    expectNear(a.normal, v(0, -1, 0));
    expectNear(a.pos, v(0, 1.5f, 0));
    expectNear(b.pos, v(0, 1.5f, 0));
    EXPECT_EQ(a.distance, 0.0f);
    EXPECT_TRUE(contactCapsuleCapsule(upright, point, &a, &b));
    expectNear(a.normal, v(0, 1, 0));
    EXPECT_FALSE(contactCapsuleCapsule(point, {v(3, 0, 0), v(3, 0, 0), 0.5f}, &a, &b));
    EXPECT_NEAR(a.distance, std::sqrt(13.0f) - 1.0f, 1e-5f);
}

// Against the axes' own distance: d = sqrt(sqDistSegmentSegment) - (rA + rB) on seeded pairs.
TEST(CapsuleCapsuleContact, DistanceMatchesTheAxisDistance) {
    u32 seed = 12345;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<f32>(seed >> 8) / 16777216.0f * 4.0f - 2.0f;
    };
    for (int i = 0; i < 500; ++i) {
        const CapsuleRecord A{v(next(), next(), next()), v(next(), next(), next()),
                              0.1f + 0.2f * (next() + 2)};
        const CapsuleRecord B{v(next(), next(), next()), v(next(), next(), next()),
                              0.1f + 0.2f * (next() + 2)};
        const f32 q = sqDistSegmentSegment({A.p0, A.p1}, {B.p0, B.p1}, nullptr, nullptr, 0.001f);
        const f32 want = std::sqrt(q) - (A.r + B.r);
        GeomContact a, b;
        EXPECT_EQ(contactCapsuleCapsule(A, B, &a, &b), want <= 0.0f);
        EXPECT_NEAR(a.distance, want, 1e-5f);
        EXPECT_NEAR(b.distance, want, 1e-5f);
        // The two witness points lie `distance` apart along the normal (axes that nearly meet take
        // the default normal instead of their offset).
        if (q >= 0.001f) {
            EXPECT_NEAR(dot(sub(b.pos, a.pos), a.normal), want, 1e-4f);
        }
        expectNear(b.normal, scale(a.normal, -1.0f));
    }
}

} // namespace
