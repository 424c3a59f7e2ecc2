/*
 * Checks contact tests of a plane against lines, rays, spheres, boxes, segments and points, and of
 * a point against a box, first on hand-worked numbers and then against the overlap tests on random
 * input. A call returns whether there is contact and reports position, normal and distance through
 * records, where a negative distance is a depth and a positive one a gap. Records and parameters
 * are reused between calls, so expectations must stay directly after the call they read.
 */
#include "engine/geometry/plane_point_contacts.h"

#include "engine/core/math/vector_ops.h"
#include "engine/geometry/geometry_overlaps.h"

#include "engine/geometry/tests/geometry_test_vectors.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <random>

namespace {

using geom_test::expectNear;
using geom_test::v;

// The signed distance of a point is its dot product with the normal plus the offset, here y - 1,
// so an offset of -1 puts the plane at height +1.
const PlaneRecord kFloor{{0, 1, 0}, -1.0f}; // y = 1

TEST(PlaneContacts, LinesAndRays) {
    GeomContact rec;
    f32 t = -1.0f;
    // The origin is 2 above the plane and the direction climbs 1 per unit, so t = -2 / 1 = -2. A
    // line accepts a negative t.
    EXPECT_TRUE(contactLinePlane(RayRecord{v(0, 3, 0), v(0, 1, 0)}, kFloor, &t, &rec));
    EXPECT_FLOAT_EQ(t, -2.0f);
    expectNear(rec.pos, v(0, 1, 0));
    EXPECT_EQ(rec.toi, t);
    // For a line the return value alone reports the hit; bFind stays false even though the call
    // returned true.
    EXPECT_FALSE(rec.bFind);
    // The same input as a ray would need t = -2, so it misses: t becomes 0 and the record holds
    // the origin's foot on the plane and its height, 2.
    EXPECT_FALSE(contactRayPlane(RayRecord{v(0, 3, 0), v(0, 1, 0)}, kFloor, &t, &rec));
    EXPECT_EQ(t, 0.0f);
    expectNear(rec.pos, v(0, 1, 0));
    EXPECT_FLOAT_EQ(rec.distance, 2.0f);
    EXPECT_TRUE(contactRayPlane(RayRecord{v(0, 3, 0), v(0, -1, 0)}, kFloor, &t, &rec));
    EXPECT_FLOAT_EQ(t, 2.0f);
    EXPECT_EQ(rec.distance, 0.0f);

    // Parallel: a line below the plane meets it, a ray there does not.
    const RayRecord below{v(0, 0, 0), v(1, 0, 0)};
    EXPECT_TRUE(contactLinePlane(below, kFloor, &t, &rec));
    expectNear(rec.pos, below.from);
    EXPECT_FALSE(contactRayPlane(below, kFloor, &t, &rec));
    EXPECT_FLOAT_EQ(rec.distance, 1.0f);
    // The parallel line test is one-sided: a signed distance of -1 passed above, while +0.01 is
    // refused.
    EXPECT_FALSE(contactLinePlane(RayRecord{v(0, 1.01f, 0), v(1, 0, 0)}, kFloor, &t, &rec));
    EXPECT_TRUE(contactRayPlane(RayRecord{v(0, 1.0005f, 0), v(1, 0, 0)}, kFloor, &t, nullptr));
}

TEST(PlaneContacts, Spheres) {
    GeomContact s, p;
    // With the centre exactly on the plane the sphere's normal takes the plane's own direction,
    // and the position is centre plus radius along it: 1 + 0.5 = 1.5.
    EXPECT_TRUE(contactSpherePlane(SphereRecord{{2, 1, 0}, 0.5f}, kFloor, &s, &p));
    expectNear(s.normal, v(0, 1, 0));
    EXPECT_FLOAT_EQ(s.distance, -0.5f);
    expectNear(s.pos, v(2, 1.5f, 0));
    expectNear(p.normal, v(0, -1, 0));
    expectNear(p.pos, v(2, 1, 0));
    // Exact touching is not a sphere hit: 0.5 - 0.5 = 0 returns false, though the record is still
    // filled.
    EXPECT_FALSE(contactSpherePlane(SphereRecord{{2, 1.5f, 0}, 0.5f}, kFloor, &s, &p));
    EXPECT_EQ(s.distance, 0.0f);
    expectNear(s.normal, v(0, -1, 0));
    // The centre is 0.2 above the plane, so the distance is 0.2 - 0.5 = -0.3 and the sphere's
    // deepest point is at 1.2 - 0.5 = 0.7.
    EXPECT_TRUE(contactSpherePlane(SphereRecord{{2, 1.2f, 0}, 0.5f}, kFloor, &s, &p));
    EXPECT_NEAR(s.distance, -0.3f, 1e-6f);
    expectNear(s.pos, v(2, 0.7f, 0));
    expectNear(p.normal, v(0, 1, 0));
    EXPECT_TRUE(s.bFind && p.bFind);
    // This is the plane's offset, not its height: -1 again means y = 1.
    const f32 h = -1.0f;
    GeomContact sx, px;
    EXPECT_TRUE(contactSpherePlaneXZ(SphereRecord{{2, 1.2f, 0}, 0.5f}, &h, &sx, &px));
    EXPECT_EQ(sx.distance, s.distance);
    expectNear(px.pos, p.pos);
}

TEST(PlaneContacts, Boxes) {
    GeomContact b, p;
    // Resting on the plane from above: no straddle, distance 0 at the lowest corner.
    EXPECT_FALSE(contactAABBPlane(AabbRecord{v(0, 1, 0), v(1, 2, 1)}, kFloor, &b, &p, false));
    EXPECT_EQ(b.distance, 0.0f);
    expectNear(b.pos, v(0, 1, 0));
    expectNear(b.normal, v(0, -1, 0));
    // Wholly below: the highest corner, a positive distance.
    EXPECT_FALSE(contactAABBPlane(AabbRecord{v(0, -2, 0), v(1, 0, 1)}, kFloor, &b, &p, false));
    expectNear(b.pos, v(0, 0, 0));
    EXPECT_FLOAT_EQ(b.distance, 1.0f);
    expectNear(p.pos, v(0, 1, 0));
    // Straddling, the shallow side above.
    EXPECT_TRUE(contactAABBPlane(AabbRecord{v(0, -2, 0), v(1, 1.25f, 1)}, kFloor, &b, &p, false));
    expectNear(b.pos, v(0, 1.25f, 0));
    expectNear(b.normal, v(0, 1, 0));
    EXPECT_FLOAT_EQ(b.distance, -0.25f);
    expectNear(p.normal, v(0, -1, 0));
    expectNear(p.pos, v(0, 1, 0));
    EXPECT_TRUE(b.bFind && p.bFind);
    // Only the final flag differs from the straddling call above, and it turns that hit into a
    // miss.
    EXPECT_FALSE(contactAABBPlane(AabbRecord{v(0, -2, 0), v(1, 1.25f, 1)}, kFloor, &b, &p, true));
    // Shallow side below.
    EXPECT_TRUE(contactAABBPlane(AabbRecord{v(0, 0.75f, 0), v(1, 3, 1)}, kFloor, &b, &p, false));
    expectNear(b.pos, v(0, 0.75f, 0));
    EXPECT_FLOAT_EQ(b.distance, -0.25f);
    expectNear(b.normal, v(0, -1, 0));
    const f32 h = -1.0f;
    EXPECT_TRUE(contactAABBPlaneXZ(AabbRecord{v(0, 0.75f, 0), v(1, 3, 1)}, &h, &b, &p));
    expectNear(b.pos, v(0, 0.75f, 0));
}

TEST(PlaneContacts, SegmentsAgainstTheHorizontalPlane) {
    const f32 h = 0.0f;
    struct Case {
        const char* name;
        SegmentRecord seg;
        bool hit;
        f32 t;
        Vector3 pos, normal;
        f32 distance;
    };
    // The parameter t is a length from p0, not a fraction: from y = 3 to y = -1 the nearer end p1
    // gives t = 4. Its normal points up, the way that end must move to reach the plane. In the tie
    // both ends are 1 away and p1, the one below, is chosen, so t = 2.
    const Case cases[] = {
        {"horizontal 0.0005 above",
         {v(0, 0.0005f, 0), v(2, 0.0005f, 0)},
         true,
         0,
         v(0, 0.0005f, 0),
         v(0, 1, 0),
         0},
        {"horizontal above", {v(0, 0.5f, 0), v(2, 0.5f, 0)}, false, 0, v(0, 0, 0), v(0, 1, 0), 0.5f},
        {"crossing, p1 nearer", {v(0, 3, 0), v(0, -1, 0)}, true, 4, v(0, 0, 0), v(0, 1, 0), -1},
        {"crossing, p0 nearer", {v(1, 0.5f, 0), v(1, -3, 0)}, true, 0, v(1, 0, 0), v(0, -1, 0), -0.5f},
        {"tie goes below", {v(0, 1, 0), v(0, -1, 0)}, true, 2, v(0, 0, 0), v(0, 1, 0), -1},
        {"above, p0 nearer", {v(0, 1, 0), v(0, 2, 0)}, false, 0, v(0, 0, 0), v(0, 1, 0), 1},
        {"below, p1 nearer", {v(0, -3, 0), v(0, -1, 0)}, false, 2, v(0, 0, 0), v(0, -1, 0), 1},
        {"an end on the plane", {v(0, 0, 0), v(0, -2, 0)}, true, 0, v(0, 0, 0), v(0, 1, 0), -2},
    };
    for (const Case& c : cases) {
        GeomContact rec;
        // No row expects -9, so a call that failed to write t would be caught.
        f32 t = -9.0f;
        EXPECT_EQ(contactSegmentPlaneXZ(c.seg, &h, &t, &rec), c.hit) << c.name;
        EXPECT_FLOAT_EQ(t, c.t) << c.name;
        expectNear(rec.pos, c.pos);
        expectNear(rec.normal, c.normal);
        EXPECT_FLOAT_EQ(rec.distance, c.distance) << c.name;
        EXPECT_EQ(rec.bFind, c.hit) << c.name;
        // The segment parameter is returned only through t; unlike the line test, toi does not
        // repeat it.
        EXPECT_EQ(rec.toi, 0.0f);
    }
}

TEST(PointContacts, PlaneAndBox) {
    GeomContact rec;
    // At signed distance 0 the normal is the reverse of the plane's. At 1.0009 the point is still
    // within the touch band, but lies in front, so the normal flips to +y.
    EXPECT_TRUE(contactPointPlane(kFloor, v(3, 1, 0), &rec));
    expectNear(rec.normal, v(0, -1, 0));
    EXPECT_EQ(rec.distance, 0.0f);
    EXPECT_TRUE(contactPointPlane(kFloor, v(3, 1.0009f, 0), &rec));
    expectNear(rec.normal, v(0, 1, 0));
    EXPECT_FALSE(contactPointPlane(kFloor, v(3, 0.5f, 0), &rec));
    expectNear(rec.pos, v(3, 1, 0));
    expectNear(rec.normal, v(0, -1, 0));
    EXPECT_FLOAT_EQ(rec.distance, 0.5f);
    const f32 h = -1.0f;
    EXPECT_FALSE(contactPointPlaneXZ(&h, v(3, 2, 0), &rec));
    EXPECT_FLOAT_EQ(rec.distance, 1.0f);

    const AabbRecord box{v(0, 0, 0), v(1, 1, 1)};
    GeomContact untouched;
    // Filled with recognisable values first, because a point in the box, its faces included, must
    // return true without writing the record.
    untouched.set(v(9, 9, 9), {}, 5.0f, 0.0f, true);
    EXPECT_TRUE(contactPointAABBSeparation(box, v(1, 0.5f, 0.5f), &untouched));
    EXPECT_EQ(untouched.distance, 5.0f);
    // Clamping (2, 2, 0.5) to the box gives (1, 1, 0.5); the offset (1, 1, 0) yields the normal
    // and the distance sqrt(2).
    EXPECT_FALSE(contactPointAABBSeparation(box, v(2, 2, 0.5f), &rec));
    expectNear(rec.pos, v(1, 1, 0.5f));
    expectNear(rec.normal, normalised(v(1, 1, 0)));
    EXPECT_FLOAT_EQ(rec.distance, std::sqrt(2.0f));
    EXPECT_FALSE(rec.bFind);
}

// Outside the touch bands the contact tests and the overlap tests decide alike.
TEST(PlaneContactProperties, AgreeWithOverlapTests) {
    // The fixed seed makes a failure repeatable within one build. Another compiler or library may
    // draw other values, since the distribution's algorithm and the order of the three coord()
    // arguments are not fixed by the language.
    std::mt19937 rng{99};
    auto coord = [&] { return std::uniform_real_distribution<f32>(-3.0f, 3.0f)(rng); };
    auto point = [&] { return v(coord(), coord(), coord()); };
    for (int n = 0; n < 2000; ++n) {
        const Vector3 nn = normalised(point());
        const PlaneRecord plane{{nn.x, nn.y, nn.z}, coord()};
        const Vector3 a = point(), b = point();
        // Sorting the coordinates of two random points keeps the minimum corner at or below the
        // maximum on every axis.
        const AabbRecord box{v(std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z)),
                             v(std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z))};
        GeomContact rb, rp;
        const bool straddles = contactAABBPlane(box, plane, &rb, &rp, false);
        // Boxes that barely touch are skipped, since rounding could make the two tests disagree
        // there.
        if (std::fabs(rb.distance) > 1e-4f) {
            EXPECT_EQ(straddles, isHitAABBPlane(box, plane));
        }
        const RayRecord ray{point(), normalised(point())};
        // Nearly parallel rays are left out because the contact test accepts them within a small
        // height band, as with 1.0005 earlier.
        if (std::fabs(dot(nn, ray.dir)) > 0.01f) {
            EXPECT_EQ(contactRayPlane(ray, plane, nullptr, nullptr), isHitRayPlane(ray, plane));
            // Once clearly not parallel, a line must meet the plane in one direction or the other,
            // even where the ray misses.
            EXPECT_TRUE(contactLinePlane(ray, plane, nullptr, nullptr));
        }
    }
}

} // namespace
