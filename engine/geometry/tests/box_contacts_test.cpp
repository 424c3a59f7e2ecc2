/*
 * Checks the contact records made for pairs of boxes and for a box against points, segments, rays,
 * lines, spheres and capsules. In the pair records the first normal points from the first shape
 * towards the second, the second normal is its opposite, and both share one distance: negative for
 * depth, positive for a gap. Hand-worked cases come first and fix tie-breaks, touching and
 * singular boxes. Seeded random cases follow, compared with a separating-axis reference in double
 * precision and with the yes/no overlap functions. Those comparisons mostly leave out a narrow
 * band around touching, where rounding may decide either way.
 */
#include "engine/geometry/box_box_contacts.h"
#include "engine/geometry/box_contacts.h"

#include "engine/core/math/vector_ops.h"
#include "engine/geometry/geometry_distances.h"
#include "engine/geometry/geometry_overlaps.h"

#include "engine/geometry/tests/geometry_test_vectors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <random>

namespace {

using geom_test::expectNear;
using geom_test::v;

// half is measured from the centre to a face, so cube(centre, 1) is 2 wide.
AabbRecord cube(const Vector3& centre, f32 half) {
    return {sub(centre, v(half, half, half)), add(centre, v(half, half, half))};
}

// Rows: the rotation of angle `a` about the unit axis, scaled by `s`, then the centre.
ObbRecord turned(const Vector3& centre, const Vector3& axis, f32 a, const Vector3& extent, f32 s = 1.0f) {
    // The rows are the images of the box's own axes. A turn by a about y makes row 0 (cos a, 0,
    // -sin a) and row 2 (sin a, 0, cos a). The axis may have any length but zero, as it is
    // normalised before use.
    const f32 c = std::cos(a), sn = std::sin(a), k = 1.0f - c;
    const Vector3 u = normalised(axis);
    const f32 m[3][3] = {{c + u.x * u.x * k, u.x * u.y * k + u.z * sn, u.x * u.z * k - u.y * sn},
                         {u.y * u.x * k - u.z * sn, c + u.y * u.y * k, u.y * u.z * k + u.x * sn},
                         {u.z * u.x * k + u.y * sn, u.z * u.y * k - u.x * sn, c + u.z * u.z * k}};
    ObbRecord o{};
    // The scale goes into the axes and not into the extent, so the world half size is extent times
    // s: an extent of 1 with s = 2 reaches 2 from the centre.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            o.coord.m[i][j] = m[i][j] * s;
    o.coord.m[3][0] = centre.x, o.coord.m[3][1] = centre.y, o.coord.m[3][2] = centre.z,
    o.coord.m[3][3] = 1.0f;
    o.extent = extent;
    return o;
}

TEST(AxisAlignedBoxPairs, OverlapRecords) {
    GeomContact a, b;
    // Identical cubes overlap by 2 on all three axes. The expected normals fix how that tie is
    // settled: along z, with A's normal pointing down.
    EXPECT_TRUE(contactAABBAABB(cube(v(0, 0, 0), 1), cube(v(0, 0, 0), 1), &a, &b));
    expectNear(a.normal, v(0, 0, -1));
    expectNear(b.normal, v(0, 0, 1));
    EXPECT_FLOAT_EQ(a.distance, -2.0f);
    EXPECT_TRUE(a.bFind && b.bFind);

    // A small box sunk 0.1 into the top of a larger one, its footprint inside.
    const AabbRecord small{v(0.5f, 1.9f, 0.25f), v(1, 2.4f, 0.75f)}, large{v(0, 0, 0), v(2, 2, 2)};
    // A spans y 1.9 to 2.4 and B ends at 2, so y has the least overlap, 0.1. A's normal points
    // down towards B.
    EXPECT_TRUE(contactAABBAABB(small, large, &a, &b));
    expectNear(a.normal, v(0, -1, 0));
    EXPECT_NEAR(a.distance, -0.1f, 1e-5f);
    // The two points differ only along the normal: b.pos is a.pos + normal * distance, here 1.9 +
    // (-1)(-0.1) = 2.0 in y.
    expectNear(a.pos, v(0.5f, 1.9f, 0.25f));
    expectNear(b.pos, v(0.5f, 2.0f, 0.25f));
    expectNear(b.normal, v(0, 1, 0));

    // Sinking along z: the first corner of A's face in the face order, from above and from below.
    struct Sunk {
        const char* name;
        AabbRecord a;
        Vector3 normal, posA;
    };
    // In the last row A's side lies in the plane x = 0 together with a side of the large box. Its
    // corner at x = 0 still counts as lying over the face, so it is the point expected.
    const Sunk sunk[] = {
        {"down into the top", {v(0.5f, 0.5f, 1.9f), v(1, 1, 2.4f)}, v(0, 0, -1), v(0.5f, 0.5f, 1.9f)},
        {"up into the bottom", {v(0.5f, 0.5f, -0.4f), v(1, 1, 0.1f)}, v(0, 0, 1), v(0.5f, 1, 0.1f)},
        {"flush with a side", {v(0, 1.9f, 0.5f), v(0.5f, 2.4f, 1)}, v(0, -1, 0), v(0, 1.9f, 0.5f)},
    };
    for (const Sunk& c : sunk) {
        EXPECT_TRUE(contactAABBAABB(c.a, large, &a, &b)) << c.name;
        expectNear(a.normal, c.normal);
        EXPECT_NEAR(a.distance, -0.1f, 1e-5f) << c.name;
        expectNear(a.pos, c.posA);
        // Stepping by -0.1 along the normal goes from A's face to B's: in the first row z moves
        // from 1.9 to 1.9 + 0.1 = 2.0.
        expectNear(b.pos, add(c.posA, scale(c.normal, -0.1f)));
    }
    // A small box B sunk into the top of A: B's corner gives the points.
    EXPECT_TRUE(contactAABBAABB(large, small, &a, &b));
    expectNear(a.normal, v(0, 1, 0));
    expectNear(b.pos, v(0.5f, 1.9f, 0.25f));
    expectNear(a.pos, v(0.5f, 2.0f, 0.25f));
    EXPECT_TRUE(a.bFind && b.bFind);

    // Sharing a face: touching, distance 0.
    EXPECT_TRUE(contactAABBAABB(cube(v(0, 0, 0), 1), cube(v(2, 0.5f, 0), 1), &a, &b));
    EXPECT_EQ(a.distance, 0.0f);
    expectNear(a.normal, v(1, 0, 0));
    // A gap of 0.0001 is already a miss, and both record pointers may be null when only the answer
    // is wanted.
    EXPECT_FALSE(contactAABBAABB(cube(v(0, 0, 0), 1), cube(v(2.0001f, 0.5f, 0), 1), nullptr, nullptr));

    // Two crossed slabs: no corner of either face over the other; the overlap's centre.
    const AabbRecord lx{v(-3, 0, -0.5f), v(3, 1, 0.5f)}, lz{v(-0.5f, 0.8f, -3), v(0.5f, 1.8f, 3)};
    // The slabs share y from 0.8 to 1, hence the depth 0.2. In x and z they share -0.5 to 0.5,
    // whose centre 0 gives both points; A's lies on its top at y = 1 and B's on its bottom at y =
    // 0.8.
    EXPECT_TRUE(contactAABBAABB(lx, lz, &a, &b));
    expectNear(a.normal, v(0, 1, 0));
    EXPECT_NEAR(a.distance, -0.2f, 1e-5f);
    expectNear(a.pos, v(0, 1, 0));
    expectNear(b.pos, v(0, 0.8f, 0));
}

TEST(AxisAlignedBoxPairs, SeparatedRecords) {
    struct Case {
        const char* name;
        AabbRecord b;
        Vector3 normal;
        f32 distance;
        Vector3 posA;
    };
    const AabbRecord a = cube(v(0, 0, 0), 1);
    // A gap on several axes gives the straight-line distance, not the largest gap. The diagonal
    // cube starts at (2, 2, 2), 1 away from A on each axis, so the distance is sqrt(3) and the
    // normal runs along the diagonal.
    const Case cases[] = {
        {"apart along x", cube(v(3, 0.5f, 0.2f), 1), v(1, 0, 0), 1.0f, v(1, 1, 1)},
        {"apart below in y", cube(v(0.5f, -2.5f, 0), 1), v(0, -1, 0), 0.5f, v(1, -1, 1)},
        {"diagonal", cube(v(3, 3, 3), 1), normalised(v(1, 1, 1)), std::sqrt(3.0f), v(1, 1, 1)},
        {"edge to edge", cube(v(3, 3, 0.5f), 1), normalised(v(1, 1, 0)), std::sqrt(2.0f), v(1, 1, 1)},
    };
    // Crossed slabs apart in y, no corner over the other face: the edges that cross give the points.
    GeomContact sa, sb;
    EXPECT_FALSE(contactAABBAABB(AabbRecord{v(-3, 0, -0.5f), v(3, 1, 0.5f)},
                                 AabbRecord{v(-0.5f, 1.2f, -3), v(0.5f, 2.2f, 3)}, &sa, &sb));
    expectNear(sa.normal, v(0, 1, 0));
    EXPECT_NEAR(sa.distance, 0.2f, 1e-5f);
    // A's edge at z = -0.5 passes below B's edge at x = -0.5. Both points sit at that crossing,
    // 0.2 apart in y.
    expectNear(sa.pos, v(-0.5f, 1, -0.5f));
    expectNear(sb.pos, v(-0.5f, 1.2f, -0.5f));
    for (const Case& c : cases) {
        GeomContact ra, rb;
        EXPECT_FALSE(contactAABBAABB(a, c.b, &ra, &rb)) << c.name;
        // Either record may be left out on its own; the answer must stay the same.
        EXPECT_EQ(contactAABBAABB(a, c.b, &ra, nullptr), false);
        expectNear(ra.normal, c.normal);
        expectNear(rb.normal, scale(c.normal, -1.0f));
        EXPECT_NEAR(ra.distance, c.distance, 1e-5f) << c.name;
        EXPECT_EQ(rb.distance, ra.distance);
        EXPECT_FALSE(ra.bFind || rb.bFind);
        expectNear(ra.pos, c.posA);
        expectNear(rb.pos, add(ra.pos, scale(ra.normal, ra.distance)));
        // The point reported for B must also belong to B, which the relation between the two
        // points alone does not prove.
        EXPECT_LE(sqDistPointAABB(c.b, rb.pos), 1e-8f) << c.name;
    }
}

TEST(OrientedBoxPairs, TestModeWritesOnlyBFindAndSingularBoxesTouchNothing) {
    const ObbRecord a = turned(v(0, 0, 0), v(0, 1, 0), 0.3f, v(1, 1, 1));
    const ObbRecord b = turned(v(1.5f, 0.2f, 0), v(1, 1, 0), 0.7f, v(1, 0.5f, 1));
    GeomContact ra, rb;
    // The arguments are position, normal, distance, toi and bFind. The values are ones this pair
    // would not yield, so a write by test mode would show.
    ra.set(v(7, 7, 7), v(0, 1, 0), 5.0f, 3.0f, true);
    rb = ra;
    // In test mode the hit is told by the return value alone: bFind ends up false in both records
    // although the boxes overlap.
    EXPECT_TRUE(collideOBBOBB(a, b, ra, rb, true, false));
    EXPECT_FALSE(ra.bFind || rb.bFind);
    expectNear(ra.pos, v(7, 7, 7));
    EXPECT_EQ(ra.distance, 5.0f);
    EXPECT_EQ(rb.toi, 3.0f);
    EXPECT_TRUE(isHitOBBOBB(a, b));
    EXPECT_FALSE(isHitOBBOBB(a, turned(v(4, 0, 0), v(1, 1, 0), 0.7f, v(1, 0.5f, 1))));

    // A zero third axis makes the matrix singular. Such a box must report a miss against each
    // shape tried here, even where the shape runs through its centre.
    ObbRecord flat = b;
    flat.coord.m[2][0] = flat.coord.m[2][1] = flat.coord.m[2][2] = 0.0f;
    EXPECT_FALSE(isHitOBBOBB(a, flat));
    EXPECT_FALSE(contactOBBOBB(flat, a, &ra, &rb));
    // A miss for this reason still writes the records: FLT_MAX as the distance and bFind cleared.
    EXPECT_EQ(ra.distance, FLT_MAX);
    EXPECT_EQ(rb.distance, FLT_MAX);
    EXPECT_FALSE(ra.bFind || rb.bFind);
    // Refilled, because the FLT_MAX left by the call before would otherwise satisfy the next
    // check.
    ra.set(v(7, 7, 7), v(0, 1, 0), 5.0f, 3.0f, true);
    EXPECT_FALSE(contactOBBPoint(flat, v(1.5f, 0.2f, 0), &ra));
    EXPECT_EQ(ra.distance, FLT_MAX);
    EXPECT_FALSE(ra.bFind);
    EXPECT_FALSE(contactOBBSphere(flat, SphereRecord{{1.5f, 0.2f, 0}, 5.0f}, &ra, &rb));
    EXPECT_EQ(rb.distance, FLT_MAX);
    EXPECT_FALSE(contactOBBSegment(flat, SegmentRecord{v(-9, 0, 0), v(9, 0, 0)}, &ra, nullptr));
    EXPECT_FALSE(contactOBBCapsule(flat, CapsuleRecord{v(-9, 0, 0), v(9, 0, 0), 1.0f}, &ra, &rb));
    EXPECT_FALSE(contactOBBLine(flat, RayRecord{v(1.5f, 0, 0), v(0, 1, 0)}, &ra, nullptr));
    EXPECT_FALSE(contactOBBRay(flat, RayRecord{v(1.5f, 0, 0), v(0, 1, 0)}, &ra, nullptr));
}

TEST(OrientedBoxPairs, FaceAndEdgeContacts) {
    GeomContact ra, rb;
    // B rests 0.1 deep on A's top face, turned about y: a face contact with A's +y.
    const ObbRecord a = turned(v(0, 0, 0), v(0, 1, 0), 0.0f, v(2, 1, 2));
    const ObbRecord b = turned(v(0.3f, 1.4f, 0), v(0, 1, 0), 0.5f, v(0.5f, 0.5f, 0.5f));
    // A's top is at y = 1 and B's bottom at 1.4 - 0.5 = 0.9. The turn about y leaves B's lower
    // face level, so the depth is 0.1 all over it.
    EXPECT_TRUE(contactOBBOBB(a, b, &ra, &rb));
    expectNear(ra.normal, v(0, 1, 0));
    expectNear(rb.normal, v(0, -1, 0));
    EXPECT_NEAR(ra.distance, -0.1f, 1e-4f);
    EXPECT_NEAR(rb.pos.y, 0.9f, 1e-4f);
    EXPECT_NEAR(ra.pos.y, 1.0f, 1e-4f);
    // Both points lie on one line along the normal, so x agrees and only the height differs.
    EXPECT_NEAR(ra.pos.x, rb.pos.x, 1e-5f);
    EXPECT_TRUE(ra.bFind && rb.bFind);

    // Two diamond bars crossed like an X seen from above, their ridges 0.05 into each other.
    const f32 q = 0.785398163f, ridge = std::sqrt(2.0f) * 0.5f;
    const ObbRecord lower = turned(v(0, 0, 0), v(1, 0, 0), q, v(3, 0.5f, 0.5f));
    const ObbRecord upper = turned(v(0, 2 * ridge - 0.05f, 0), v(0, 0, 1), q, v(0.5f, 0.5f, 3));
    // The least overlap lies on the cross product of the bars' long edges, x and z, which is y. No
    // face normal points that way, so this fails if only face axes are tried.
    EXPECT_TRUE(contactOBBOBB(lower, upper, &ra, &rb));
    expectNear(ra.normal, v(0, 1, 0));
    EXPECT_NEAR(ra.distance, -0.05f, 1e-4f);
    expectNear(ra.pos, v(0, ridge, 0), 1e-3f);
    expectNear(rb.pos, v(0, ridge - 0.05f, 0), 1e-3f);
    // The same crossing with the lower bar along z: A's third axis meets B's first.
    const ObbRecord lowerZ = turned(v(0, 0, 0), v(0, 0, 1), q, v(0.5f, 0.5f, 3));
    const ObbRecord upperX = turned(v(0, 2 * ridge - 0.05f, 0), v(1, 0, 0), q, v(3, 0.5f, 0.5f));
    EXPECT_TRUE(contactOBBOBB(lowerZ, upperX, &ra, &rb));
    expectNear(ra.normal, v(0, 1, 0));
    EXPECT_NEAR(ra.distance, -0.05f, 1e-4f);
    expectNear(ra.pos, v(0, ridge, 0), 1e-3f);
    // Apart by 0.05: the gap between the ridges.
    const ObbRecord above = turned(v(0, 2 * ridge + 0.05f, 0), v(0, 0, 1), q, v(0.5f, 0.5f, 3));
    // The upper bar's lowest edge is now at ridge + 0.05. The gap is found along the same
    // crossed-edge axis.
    EXPECT_FALSE(contactOBBOBB(lower, above, &ra, &rb));
    EXPECT_NEAR(ra.distance, 0.05f, 1e-3f);
    expectNear(ra.normal, v(0, 1, 0), 1e-3f);
    EXPECT_FALSE(ra.bFind || rb.bFind);

    // Apart along a face axis: the nearest incident corner.
    const ObbRecord apart = turned(v(3.5f, 0, 0), v(0, 0, 1), 0.2f, v(1, 1, 1));
    EXPECT_FALSE(contactOBBOBB(a, apart, &ra, &rb));
    Vector3 closest;
    // B's point is measured against A by the separate point distance function, which must return
    // both the same distance and A's own contact point.
    EXPECT_NEAR(ra.distance, std::sqrt(sqDistPointOBB(a, rb.pos, closest)), 1e-4f);
    expectNear(closest, ra.pos);
}

TEST(AxisAlignedBoxContacts, Points) {
    const AabbRecord box = cube(v(0, 0, 0), 1);
    GeomContact rec;
    // At the centre all six faces are equally near. z wins the tie and the normal takes the
    // positive side.
    EXPECT_TRUE(contactAABBPoint(box, v(0, 0, 0), &rec));
    expectNear(rec.normal, v(0, 0, 1));
    EXPECT_FLOAT_EQ(rec.distance, -1.0f);
    expectNear(rec.pos, v(0, 0, 1));
    EXPECT_TRUE(contactAABBPoint(box, v(0, 0, 0), nullptr));
    EXPECT_TRUE(contactAABBPoint(box, v(0.5f, 0.5f, 0), &rec)); // x and y tie: y
    expectNear(rec.normal, v(0, 1, 0));
    // The depths to the nearest faces are 0.5 in x, 0.8 in y and 0.9 in z, so the point leaves
    // through -x.
    EXPECT_TRUE(contactAABBPoint(box, v(-0.5f, 0.2f, 0.1f), &rec));
    expectNear(rec.normal, v(-1, 0, 0));
    EXPECT_FLOAT_EQ(rec.distance, -0.5f);
    EXPECT_TRUE(contactAABBPoint(box, v(0.5f, 1, 0.1f), &rec));
    EXPECT_EQ(rec.distance, 0.0f);
    expectNear(rec.normal, v(0, 1, 0));
    // Outside, the record holds the gap and the nearest surface point, here at y = 1, with bFind
    // false.
    EXPECT_FALSE(contactAABBPoint(box, v(0.5f, 1.001f, 0.1f), &rec));
    EXPECT_NEAR(rec.distance, 1e-3f, 1e-6f);
    EXPECT_FALSE(rec.bFind);
    expectNear(rec.pos, v(0.5f, 1, 0.1f));
}

TEST(AxisAlignedBoxContacts, LinearShapes) {
    const AabbRecord box = cube(v(0, 0, 0), 1);
    GeomContact rec;
    f32 t = -1.0f;
    // Through the box along x, low in y: the y and z candidates and the box pair compete.
    EXPECT_TRUE(contactAABBSegment(box, SegmentRecord{v(-3, -0.8f, 0), v(3, -0.8f, 0)}, &rec, &t));
    expectNear(rec.normal, v(0, -1, 0));
    EXPECT_NEAR(rec.distance, -0.2f, 1e-5f);
    EXPECT_NEAR(rec.pos.y, -1.0f, 1e-5f);
    EXPECT_TRUE(rec.bFind);
    // Missing: the separation record of the segment's nearest point.
    EXPECT_FALSE(contactAABBSegment(box, SegmentRecord{v(-3, 2, 0), v(3, 2, 0)}, &rec, &t));
    EXPECT_FLOAT_EQ(rec.distance, 1.0f);
    expectNear(rec.normal, v(0, 1, 0));
    EXPECT_GE(t, 2.0f);
    EXPECT_LE(t, 4.0f);
    EXPECT_FALSE(contactAABBSegment(box, SegmentRecord{v(-3, 2, 0), v(3, 2, 0)}, nullptr, &t));
    // Zero length: the point test.
    EXPECT_TRUE(contactAABBSegment(box, SegmentRecord{v(0, 0.5f, 0), v(0, 0.5f, 0)}, &rec, &t));
    EXPECT_EQ(t, 0.0f);
    expectNear(rec.normal, v(0, 1, 0));

    // The ray starts at x = -3 and enters at x = -1, so t is 2. A hit reports the entry point with
    // distance 0, unlike the segment, which reports a depth.
    EXPECT_TRUE(contactAABBRay(box, RayRecord{v(-3, 0.5f, 0.2f), v(1, 0, 0)}, &rec, &t));
    EXPECT_FLOAT_EQ(t, 2.0f);
    EXPECT_EQ(rec.distance, 0.0f);
    // Pointing away, the ray is nearest at its start, 2 off in x and 0.5 in y: sqrt(4 + 0.25).
    EXPECT_FALSE(contactAABBRay(box, RayRecord{v(-3, 1.5f, 0.2f), v(-1, 0, 0)}, &rec, &t));
    EXPECT_EQ(t, 0.0f);
    EXPECT_NEAR(rec.distance, std::sqrt(4.25f), 1e-5f);
    // As a line the same data also extends backwards over the box, which leaves only the 0.5 in y.
    EXPECT_FALSE(contactAABBLine(box, RayRecord{v(-3, 1.5f, 0.2f), v(-1, 0, 0)}, &rec, &t));
    EXPECT_NEAR(rec.distance, 0.5f, 1e-5f);
}

TEST(AxisAlignedBoxContacts, SpheresAndCapsules) {
    const AabbRecord box = cube(v(0, 0, 0), 1);
    GeomContact rs, rb;
    // The sphere test takes the sphere and its record first, the capsule test below takes the box
    // first. They also differ at a gap of exactly 0: the sphere hits, the capsule does not.
    EXPECT_TRUE(contactSphereAABB(SphereRecord{{2, 0, 0}, 1.0f}, box, &rs, &rb)); // gap 0
    EXPECT_EQ(rs.distance, 0.0f);
    expectNear(rs.normal, v(-1, 0, 0));
    expectNear(rb.normal, v(1, 0, 0));
    expectNear(rb.pos, v(1, 0, 0));
    EXPECT_FALSE(contactAABBCapsule(box, CapsuleRecord{v(2, -3, 0), v(2, 3, 0), 1.0f}, &rb, &rs));
    EXPECT_EQ(rb.distance, 0.0f);
    EXPECT_TRUE(contactAABBCapsule(box, CapsuleRecord{v(1.9f, -3, 0), v(1.9f, 3, 0), 1.0f}, &rb, &rs));
    EXPECT_NEAR(rb.distance, -0.1f, 1e-5f);
    expectNear(rb.normal, v(1, 0, 0));
    expectNear(rs.normal, v(-1, 0, 0));

    // An axis shorter than sqrt(0.001) is the sphere at p0.
    GeomContact cb, cc, sb, ss;
    // The axis is 0.02 long, below the limit of about 0.0316. p0 is about 0.707 from the box edge
    // at (1, 1), inside the radius 0.8, so both calls must hit.
    const bool capsuleHit =
        contactAABBCapsule(box, CapsuleRecord{v(1.5f, 1.5f, 0), v(1.5f, 1.52f, 0), 0.8f}, &cb, &cc);
    EXPECT_EQ(capsuleHit, contactSphereAABB(SphereRecord{{1.5f, 1.5f, 0}, 0.8f}, box, &ss, &sb));
    EXPECT_TRUE(capsuleHit);
    expectNear(cc.pos, ss.pos);
    expectNear(cb.normal, sb.normal);
    // Exact equality, so the short capsule has to arrive at the very same value as the sphere.
    EXPECT_EQ(cb.distance, sb.distance);
}

TEST(OrientedBoxContacts, ScaledAndTurnedBoxesReportWorldUnits) {
    // A unit cube scaled by 2 (world half size 2) turned about y.
    const ObbRecord box = turned(v(1, 0, 0), v(0, 1, 0), 0.4f, v(1, 1, 1), 2.0f);
    GeomContact rb, rs;
    // The top is at y = 2, so a centre at 3.5 less the radius 1 leaves 0.5. In the box's own units
    // the centre is only 0.75 above the top, so a distance not scaled back would fail here.
    EXPECT_FALSE(contactOBBSphere(box, SphereRecord{{1, 3.5f, 0}, 1.0f}, &rb, &rs));
    EXPECT_NEAR(rb.distance, 0.5f, 1e-4f);
    expectNear(rb.normal, v(0, 1, 0));
    expectNear(rb.pos, v(1, 2, 0));
    expectNear(rs.pos, v(1, 2.5f, 0));
    EXPECT_TRUE(contactOBBSphere(box, SphereRecord{{1, 2.5f, 0}, 1.0f}, &rb, &rs));
    EXPECT_NEAR(rs.distance, -0.5f, 1e-4f);

    f32 t = 0.0f;
    EXPECT_FALSE(contactOBBSegment(box, SegmentRecord{v(-5, 3, 0), v(7, 3, 0)}, &rb, &t));
    EXPECT_NEAR(rb.distance, 1.0f, 1e-4f);
    // t is a world length as well: walking it from the start must end directly above the reported
    // box point, 1 away.
    const Vector3 hit = add(v(-5, 3, 0), scale(v(1, 0, 0), t));
    EXPECT_NEAR(hit.y - rb.pos.y, 1.0f, 1e-4f);
    EXPECT_NEAR(length(sub(hit, rb.pos)), 1.0f, 1e-3f);
    EXPECT_TRUE(contactOBBSegment(box, SegmentRecord{v(-5, 1.5f, 0), v(7, 1.5f, 0)}, &rb, &t));
    EXPECT_NEAR(rb.distance, -0.5f, 1e-4f);
    expectNear(rb.normal, v(0, 1, 0));

    EXPECT_FALSE(contactOBBCapsule(box, CapsuleRecord{v(-5, 3.5f, 0), v(7, 3.5f, 0), 1.0f}, &rb, &rs));
    EXPECT_NEAR(rb.distance, 0.5f, 1e-4f);

    EXPECT_TRUE(contactOBBPoint(box, v(1, 1.5f, 0), &rb));
    EXPECT_NEAR(rb.distance, -0.5f, 1e-4f);
    expectNear(rb.normal, v(0, 1, 0));
    expectNear(rb.pos, v(1, 2, 0));

    // A line's nearest point does not depend on where its start lies along it.
    const Vector3 dir = normalised(v(1, 0.2f, 0.3f));
    GeomContact r1, r2;
    f32 t1 = 0.0f, t2 = 0.0f;
    contactOBBLine(box, RayRecord{v(0, 4, 0), dir}, &r1, &t1);
    // Starting 3 further back along the same line must raise t by 3 and change nothing else.
    contactOBBLine(box, RayRecord{sub(v(0, 4, 0), scale(dir, 3)), dir}, &r2, &t2);
    EXPECT_NEAR(t2 - t1, 3.0f, 1e-3f);
    expectNear(r1.pos, r2.pos, 1e-3f);
    EXPECT_NEAR(r1.distance, r2.distance, 1e-4f);
    const Vector3 onLine = add(v(0, 4, 0), scale(dir, t1));
    Vector3 closest;
    sqDistPointOBB(box, onLine, closest);
    // The distance is recomputed from the point at t1, which ties t, distance and the nearest box
    // point together.
    EXPECT_NEAR(r1.distance, length(sub(onLine, closest)), 1e-3f);

    f32 tr = 0.0f;
    // From y = 6 down to the top at y = 2 is 4 in world units; in box units it would be 2.
    EXPECT_TRUE(contactOBBRay(box, RayRecord{v(1, 6, 0), v(0, -1, 0)}, &rb, &tr));
    EXPECT_NEAR(tr, 4.0f, 1e-4f);
}

// ---- against references ----

struct Box3 {
    // Rows as in the box matrix, with any scale left in their length; half stays in box units.
    double axis[3][3];
    double half[3];
    double centre[3];
};

Box3 toDouble(const ObbRecord& o) {
    Box3 b;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            b.axis[i][j] = o.coord.m[i][j];
        b.centre[i] = o.coord.m[3][i];
    }
    b.half[0] = o.extent.x, b.half[1] = o.extent.y, b.half[2] = o.extent.z;
    return b;
}

// The largest separation over the 15 axes, each axis normalised; positive means apart.
double separationReference(const Box3& a, const Box3& b) {
    // Three face normals of each box and nine cross products of their edges. Two convex boxes are
    // apart exactly when a gap shows on at least one of these.
    double axes[15][3];
    int n = 0;
    for (int i = 0; i < 3; ++i) {
        for (int k = 0; k < 3; ++k)
            axes[n][k] = a.axis[i][k];
        ++n;
        for (int k = 0; k < 3; ++k)
            axes[n][k] = b.axis[i][k];
        ++n;
    }
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            const double* p = a.axis[i];
            const double* q = b.axis[j];
            axes[n][0] = p[1] * q[2] - p[2] * q[1];
            axes[n][1] = p[2] * q[0] - p[0] * q[2];
            axes[n][2] = p[0] * q[1] - p[1] * q[0];
            ++n;
        }
    double best = -1e300;
    for (auto& L : axes) {
        const double len = std::sqrt(L[0] * L[0] + L[1] * L[1] + L[2] * L[2]);
        // Parallel edges have a cross product near zero, which gives no direction and would be
        // divided by its own length. The face normals cover that case.
        if (len < 1e-6)
            continue;
        auto proj = [&](const double* x) { return (x[0] * L[0] + x[1] * L[1] + x[2] * L[2]) / len; };
        double ra = 0, rb = 0;
        for (int k = 0; k < 3; ++k) {
            ra += a.half[k] * std::fabs(proj(a.axis[k]));
            rb += b.half[k] * std::fabs(proj(b.axis[k]));
        }
        const double t[3] = {b.centre[0] - a.centre[0], b.centre[1] - a.centre[1], b.centre[2] - a.centre[2]};
        // The centre offset less both projected half sizes is the gap on this axis. For two cubes
        // of half size 1 whose centres are 3 apart along x, the x axis gives 3 - 1 - 1 = 1.
        best = std::max(best, std::fabs(proj(t)) - ra - rb);
    }
    return best;
}

// The fixed seed repeats the same boxes on each run of a build, so the n printed by a failing
// check can be found again. Each test makes its own generator and does not depend on test order.
struct RandomBoxes {
    std::mt19937 rng{2024};
    f32 uniform(f32 lo, f32 hi) { return std::uniform_real_distribution<f32>(lo, hi)(rng); }
    Vector3 point(f32 r) { return v(uniform(-r, r), uniform(-r, r), uniform(-r, r)); }
    ObbRecord box(f32 spread) {
        return turned(point(spread), point(1), uniform(0, 6.2831853f),
                      v(uniform(0.1f, 1.5f), uniform(0.1f, 1.5f), uniform(0.1f, 1.5f)));
    }
};

TEST(OrientedBoxProperties, TestModeAgreesWithDoubleSeparatingAxes) {
    RandomBoxes r;
    int apart = 0, overlapping = 0;
    for (int n = 0; n < 10000; ++n) {
        const ObbRecord a = r.box(3), b = r.box(3);
        const double sep = separationReference(toDouble(a), toDouble(b));
        if (std::fabs(sep) < 1e-4)
            continue; // within rounding of touching
        GeomContact ra, rb;
        // Filled with recognisable values, since test mode must leave all but bFind untouched, on
        // a hit and on a miss alike.
        ra.set(v(1, 2, 3), v(0, 1, 0), 9.0f, 4.0f, true);
        rb = ra;
        const bool hit = collideOBBOBB(a, b, ra, rb, true, false);
        EXPECT_EQ(hit, sep < 0) << n << " separation " << sep;
        EXPECT_FALSE(ra.bFind || rb.bFind);
        EXPECT_EQ(ra.distance, 9.0f);
        EXPECT_EQ(rb.toi, 4.0f);
        expectNear(ra.pos, v(1, 2, 3), 0.0f);
        // Contact mode without records must reach the same answer as test mode.
        EXPECT_EQ(contactOBBOBB(a, b, nullptr, nullptr), hit);
        (hit ? overlapping : apart) += 1;
    }
    // Both outcomes are exercised.
    EXPECT_GT(apart, 1000);
    EXPECT_GT(overlapping, 1000);
}

TEST(OrientedBoxProperties, ContactRecordsAreConsistent) {
    RandomBoxes r;
    for (int n = 0; n < 2000; ++n) {
        const ObbRecord a = r.box(2.5f), b = r.box(2.5f);
        GeomContact ra, rb;
        const bool hit = contactOBBOBB(a, b, &ra, &rb);
        EXPECT_EQ(ra.bFind, hit);
        EXPECT_EQ(rb.bFind, hit);
        EXPECT_NEAR(length(ra.normal), 1.0f, 1e-4f);
        expectNear(rb.normal, scale(ra.normal, -1.0f), 1e-5f);
        EXPECT_EQ(ra.distance, rb.distance);
        // A distance of exactly 0 belongs to the hits.
        EXPECT_EQ(hit, ra.distance <= 0.0f) << n;
        Vector3 c;
        // Each point lies on (or, when apart, at the surface of) its own box.
        EXPECT_LE(sqDistPointOBB(a, ra.pos, c), 1e-5f) << n;
        EXPECT_LE(sqDistPointOBB(b, rb.pos, c), 1e-5f) << n;
        if (!hit) {
            // Only a gap has to equal the distance between the two points; for overlapping boxes
            // this is not required.
            EXPECT_NEAR(length(sub(rb.pos, ra.pos)), ra.distance, 1e-3f) << n;
        }
    }
}

TEST(OrientedBoxProperties, AxisAlignedOrientedBoxesAgreeWithTheAxisAlignedTest) {
    RandomBoxes r;
    for (int n = 0; n < 3000; ++n) {
        // h1 and h2 may be negative, so their absolute values serve as half sizes and keep each
        // box's minimum below its maximum.
        const Vector3 c1 = r.point(2), c2 = r.point(2), h1 = r.point(1), h2 = r.point(1);
        const AabbRecord a{sub(c1, v(std::fabs(h1.x), std::fabs(h1.y), std::fabs(h1.z))),
                           add(c1, v(std::fabs(h1.x), std::fabs(h1.y), std::fabs(h1.z)))};
        const AabbRecord b{sub(c2, v(std::fabs(h2.x), std::fabs(h2.y), std::fabs(h2.z))),
                           add(c2, v(std::fabs(h2.x), std::fabs(h2.y), std::fabs(h2.z)))};
        GeomContact aa, ab, oa, ob;
        const bool aligned = contactAABBAABB(a, b, &aa, &ab);
        if (std::fabs(aa.distance) < 1e-4f)
            continue;
        EXPECT_EQ(isHitOBBOBB(obbFromAABB(a), obbFromAABB(b)), aligned) << n;
        // Mixed and fully oriented calls must both match the axis-aligned answer, although they
        // take another route to it.
        EXPECT_EQ(contactAABBOBB(a, obbFromAABB(b), &oa, &ob), aligned) << n;
        if (aligned) {
            EXPECT_NEAR(oa.distance, aa.distance, 1e-4f) << n;
        }
    }
}

// The contact tests decide as the overlap tests do, outside a band round touching.
TEST(BoxContactProperties, AgreeWithOverlapTests) {
    RandomBoxes r;
    for (int n = 0; n < 3000; ++n) {
        const Vector3 c = r.point(2), h = r.point(1.5f);
        const AabbRecord box{sub(c, v(std::fabs(h.x), std::fabs(h.y), std::fabs(h.z))),
                             add(c, v(std::fabs(h.x), std::fabs(h.y), std::fabs(h.z)))};
        const SegmentRecord s{r.point(4), r.point(4)};
        GeomContact rec;
        f32 t = 0.0f;
        const bool segHit = contactAABBSegment(box, s, &rec, &t);
        if (std::fabs(rec.distance) > 1e-4f) {
            EXPECT_EQ(segHit, isHitAABBSegment(box, s, nullptr)) << n;
            EXPECT_EQ(segHit, rec.distance < 0.0f) << n;
        }
        // The centre sits |h.x| outside one x face and within the box's range in y and z. The pair
        // therefore hits about when the radius reaches |h.x|, which produces both outcomes.
        const SphereRecord sphere{{c.x + h.x * 2, c.y, c.z - h.z}, r.uniform(0.1f, 2)};
        GeomContact rs, rb;
        const bool sphereHit = contactSphereAABB(sphere, box, &rs, &rb);
        if (std::fabs(rs.distance) > 1e-4f) {
            EXPECT_EQ(sphereHit, isHitAABBSphere(box, sphere)) << n;
        }
        const RayRecord ray{r.point(4), normalised(r.point(1))};
        // No band here: the ray and line contact tests must give the very same answer as the
        // overlap tests for each drawn case.
        EXPECT_EQ(contactAABBRay(box, ray, nullptr, nullptr), isHitAABBRay(box, ray, nullptr));
        EXPECT_EQ(contactAABBLine(box, ray, nullptr, nullptr), isHitAABBLine(box, ray, nullptr));
    }
}

} // namespace
