/*
 * Checks the contact routines for spheres and capsules against points, linear shapes and spheres,
 * first with hand-worked cases and then with random ones. Each call returns whether the shapes
 * meet and fills records with a surface point, a normal and a signed distance, negative when they
 * overlap. Many cases sit where the answer is delicate: coincident centres, exact touching,
 * closest points at an end, capsules without length. Records filled by marked() beforehand reveal
 * which routines leave toi and bFind alone. The closing property test ties the return values to
 * the isHit overlap tests.
 */
#include "engine/geometry/sphere_capsule_contacts.h"

#include "engine/core/math/vector_ops.h"
#include "engine/geometry/geometry_distances.h"
#include "engine/geometry/geometry_overlaps.h"

#include "engine/geometry/tests/geometry_test_vectors.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <random>

namespace {

using geom_test::expectNear;
using geom_test::v;

// A record whose toi and bFind show whether a routine wrote them.
GeomContact marked() {
    // The 42 lands in toi and the true in bFind, so a test that later reads 0 or false knows the
    // routine wrote there.
    GeomContact r;
    r.set({}, {}, 0.0f, 42.0f, true);
    r.pos.w = 7.0f;
    return r;
}

TEST(SphereContacts, PointsWithoutDirectionTakeXAndTouch) {
    const SphereRecord s{{1, 2, 3}, 0.5f};
    // The second point is 0.02 from the centre, yet it must give the same record as the centre
    // itself: normal +x and depth the full radius, -0.5 rather than -0.48.
    for (const Vector3& p : {v(1, 2, 3), v(1, 1.98f, 3)}) {
        GeomContact rec = marked();
        EXPECT_TRUE(contactSpherePoint(s, p, &rec));
        expectNear(rec.normal, v(1, 0, 0));
        expectNear(rec.pos, v(1.5f, 2, 3));
        EXPECT_FLOAT_EQ(rec.distance, -0.5f);
        EXPECT_EQ(rec.toi, 0.0f);
        EXPECT_TRUE(rec.bFind);
    }
    GeomContact rec;
    EXPECT_TRUE(contactSpherePoint(s, v(1, 2.5f, 3), &rec)); // on the surface
    expectNear(rec.normal, v(0, 1, 0));
    EXPECT_NEAR(rec.distance, 0.0f, 1e-6f);
    // A miss still fills the record: the point is 1 from the centre, so the distance is 1 - 0.5 =
    // 0.5 and bFind turns false.
    EXPECT_FALSE(contactSpherePoint(s, v(1, 3, 3), &rec));
    EXPECT_FALSE(rec.bFind);
    EXPECT_FLOAT_EQ(rec.distance, 0.5f);
    EXPECT_FALSE(contactSpherePoint(s, v(1, 3, 3), nullptr));
}

TEST(SphereContacts, SpherePairs) {
    GeomContact a, b;
    // Coincident centres give no direction, so A takes +x and B its opposite. The depth is 0 - (1
    // + 2) = -3, and each pos lies on its own sphere along its own normal: x = 1 for A, x = -2 for
    // B.
    EXPECT_TRUE(contactSphereSphere(SphereRecord{{0, 0, 0}, 1.0f}, SphereRecord{{0, 0, 0}, 2.0f}, &a, &b));
    expectNear(a.normal, v(1, 0, 0));
    expectNear(b.normal, v(-1, 0, 0));
    EXPECT_FLOAT_EQ(a.distance, -3.0f);
    EXPECT_FLOAT_EQ(b.distance, -3.0f);
    expectNear(a.pos, v(1, 0, 0));
    expectNear(b.pos, v(-2, 0, 0));

    EXPECT_FALSE(contactSphereSphere(SphereRecord{{0, 0, 0}, 1.0f}, SphereRecord{{0, 0, 5}, 2.0f}, &a, &b));
    expectNear(a.pos, v(0, 0, 1));
    expectNear(b.pos, v(0, 0, 3));
    expectNear(b.normal, v(0, 0, -1));
    EXPECT_FLOAT_EQ(a.distance, 2.0f);
    EXPECT_FALSE(a.bFind || b.bFind);
    // The centres are 3 apart and the radii add up to 3, so touching counts as a hit. Either
    // record may be left out without affecting the other argument.
    EXPECT_TRUE(
        contactSphereSphere(SphereRecord{{0, 0, 0}, 1.0f}, SphereRecord{{0, 0, 3}, 2.0f}, nullptr, &b));
}

TEST(SphereContacts, LinearShapesWriteOnlyPosNormalDistance) {
    const SphereRecord s{{0, 1, 0}, 2.0f};
    const SegmentRecord seg{v(-3, 0, 0), v(3, 0, 0)};
    GeomContact rec = marked();
    f32 t = -1.0f;
    EXPECT_TRUE(contactSphereSegment(s, seg, &rec, &t));
    // t is a length from the segment's start, not a fraction: the closest point x = 0 lies 3 from
    // x = -3.
    EXPECT_FLOAT_EQ(t, 3.0f);
    expectNear(rec.normal, v(0, -1, 0));
    expectNear(rec.pos, v(0, -1, 0));
    EXPECT_FLOAT_EQ(rec.distance, -1.0f);
    // Both marks survive, so a caller can't read the hit from bFind here and has to use the return
    // value.
    EXPECT_EQ(rec.toi, 42.0f);
    EXPECT_TRUE(rec.bFind);

    // Beyond the ends the closest point is an end.
    EXPECT_FALSE(contactSphereSegment(SphereRecord{{-6, 0, 0}, 1.0f}, seg, &rec, &t));
    EXPECT_EQ(t, 0.0f);
    EXPECT_FLOAT_EQ(rec.distance, 2.0f);
    EXPECT_TRUE(contactSphereSegment(SphereRecord{{5, 0, 0}, 2.0f}, seg, &rec, &t)); // at exactly r
    EXPECT_FLOAT_EQ(t, 6.0f);
    EXPECT_NEAR(rec.distance, 0.0f, 1e-6f);

    const RayRecord ray{v(0, 0, 0), v(0, 0, 1)};
    // Ray and line share one record but differ behind the origin. The ray stops at t = 0, leaving
    // 3 - 2 = 1 of gap, while the line runs back to t = -3 through the centre, for a depth of -2.
    EXPECT_FALSE(contactSphereRay(SphereRecord{{0, 0, -3}, 2.0f}, ray, &rec, &t));
    EXPECT_EQ(t, 0.0f);
    EXPECT_FLOAT_EQ(rec.distance, 1.0f);
    EXPECT_TRUE(contactSphereLine(SphereRecord{{0, 0, -3}, 2.0f}, ray, &rec, &t));
    EXPECT_FLOAT_EQ(t, -3.0f);
    EXPECT_FLOAT_EQ(rec.distance, -2.0f);
}

TEST(SphereContacts, CentreOnTheLineTakesAUnitNormalAcrossIt) {
    struct Case {
        const char* name;
        Vector3 dir;
        Vector3 normal;
    };
    // The expected normal is +x less its part along the direction: for the slanted line (1, 0, 0)
    // - (0.5, 0.5, 0) = (0.5, -0.5, 0), then normalised. Along x nothing would be left, so y takes
    // its place.
    const Case cases[] = {
        {"along z", v(0, 0, 1), v(1, 0, 0)},
        {"along x", v(1, 0, 0), v(0, 1, 0)},
        {"slanted", normalised(v(1, 1, 0)), normalised(v(0.5f, -0.5f, 0))},
    };
    for (const Case& c : cases) {
        const SphereRecord s{{1, 1, 1}, 0.5f};
        const RayRecord line{v(1, 1, 1), c.dir};
        // Reaching one unit to either side keeps the centre inside the segment, so no end decides
        // the normal.
        const SegmentRecord seg{sub(v(1, 1, 1), c.dir), add(v(1, 1, 1), c.dir)};
        GeomContact recs[3];
        EXPECT_TRUE(contactSphereLine(s, line, &recs[0], nullptr)) << c.name;
        EXPECT_TRUE(contactSphereRay(s, line, &recs[1], nullptr)) << c.name;
        EXPECT_TRUE(contactSphereSegment(s, seg, &recs[2], nullptr)) << c.name;
        for (const GeomContact& r : recs) {
            expectNear(r.normal, c.normal);
            EXPECT_FLOAT_EQ(r.distance, -0.5f) << c.name;
            expectNear(r.pos, add(v(1, 1, 1), scale(c.normal, 0.5f)));
        }
    }
}

TEST(CapsuleContacts, PointOnTheAxisAndShortCapsules) {
    // The axis is tilted only slightly off x, which is already too close for +x to serve; the
    // normal comes from +y less its part along the axis.
    const CapsuleRecord alongX{v(0, 0, 0), v(4, 0.001f, 0), 0.5f};
    GeomContact rec;
    EXPECT_TRUE(contactCapsulePoint(alongX, v(2, 0.0005f, 0), &rec));
    const Vector3 a = normalised(v(4, 0.001f, 0));
    expectNear(rec.normal, normalised(sub(v(0, 1, 0), scale(a, a.y))));
    EXPECT_NEAR(rec.distance, -0.5f, 1e-6f);
    EXPECT_TRUE(rec.bFind);
    const CapsuleRecord alongY{v(0, 0, 0), v(0, 4, 0), 0.5f};
    EXPECT_TRUE(contactCapsulePoint(alongY, v(0, 1, 0), &rec));
    expectNear(rec.normal, v(1, 0, 0));
    expectNear(rec.pos, v(0.5f, 1, 0));
    EXPECT_TRUE(contactCapsulePoint(alongY, v(0, 1, 0.5f), &rec)); // exactly r
    // Beyond the end at y = 4 the distance runs to that end: the offset (0, 1, 0.1) has length
    // sqrt(1.01).
    EXPECT_FALSE(contactCapsulePoint(alongY, v(0, 5, 0.1f), &rec));
    EXPECT_NEAR(rec.distance, std::sqrt(1.01f) - 0.5f, 1e-5f);

    // A capsule without length is the sphere at p0, records included.
    const CapsuleRecord dot{v(1, 0, 0), v(1, 0, 0), 1.0f};
    const SphereRecord s{{1, 0, 0}, 1.0f};
    const SegmentRecord seg{v(0, 0.5f, -2), v(0, 0.5f, 2)};
    GeomContact fromCapsule = marked(), fromSphere = marked();
    f32 tc = 0, ts = 0;
    // Distance and t are compared exactly, not within a tolerance, so the capsule path must yield
    // the very same floats as the sphere path. This pair is a miss; the sphere pair below overlaps
    // by 0.5.
    EXPECT_EQ(contactCapsuleSegment(dot, seg, &fromCapsule, &tc),
              contactSphereSegment(s, seg, &fromSphere, &ts));
    expectNear(fromCapsule.pos, fromSphere.pos);
    expectNear(fromCapsule.normal, fromSphere.normal);
    EXPECT_EQ(fromCapsule.distance, fromSphere.distance);
    EXPECT_EQ(tc, ts);
    GeomContact cA, cB, sA, sB;
    const SphereRecord other{{3, 0, 0}, 1.5f};
    EXPECT_EQ(contactCapsuleSphere(dot, other, &cA, &cB), contactSphereSphere(s, other, &sA, &sB));
    expectNear(cA.pos, sA.pos);
    expectNear(cB.normal, sB.normal);
    EXPECT_EQ(cA.distance, sA.distance);
}

TEST(CapsuleContacts, WhichRoutinesWriteToiAndBFind) {
    const CapsuleRecord c{v(0, 0, 0), v(0, 4, 0), 1.0f};
    GeomContact rec = marked();
    f32 t = -1.0f;
    // Line and ray leave toi and bFind as they were, while the segment routine further down writes
    // both, on a miss too. The record is marked again before each first call so that earlier
    // writes can't hide this.
    EXPECT_FALSE(contactCapsuleLine(c, RayRecord{v(3, 2, -5), v(0, 0, 1)}, &rec, &t));
    EXPECT_EQ(rec.toi, 42.0f);
    EXPECT_TRUE(rec.bFind);
    EXPECT_FLOAT_EQ(t, 5.0f);
    expectNear(rec.pos, v(1, 2, 0));
    expectNear(rec.normal, v(1, 0, 0));
    EXPECT_FLOAT_EQ(rec.distance, 2.0f);

    rec = marked();
    EXPECT_FALSE(contactCapsuleRay(c, RayRecord{v(-3, 6, 0), v(1, 0, 0)}, &rec, &t));
    EXPECT_EQ(rec.toi, 42.0f);
    EXPECT_TRUE(rec.bFind);
    EXPECT_FLOAT_EQ(t, 3.0f);
    // The ray passes at y = 6, 2 above the axis end, so pos is the top of the cap at y = 5 and the
    // gap is 2 - 1 = 1.
    expectNear(rec.pos, v(0, 5, 0));
    EXPECT_FLOAT_EQ(rec.distance, 1.0f);
    rec = marked();
    EXPECT_FALSE(contactCapsuleSegment(c, SegmentRecord{v(3, 2, -5), v(3, 2, 5)}, &rec, &t));
    EXPECT_EQ(rec.toi, 0.0f);
    EXPECT_FALSE(rec.bFind);
    EXPECT_FLOAT_EQ(t, 5.0f);
    EXPECT_TRUE(contactCapsuleSegment(c, SegmentRecord{v(1, 2, -5), v(1, 2, 5)}, &rec, &t));
    EXPECT_TRUE(rec.bFind);
    EXPECT_NEAR(rec.distance, 0.0f, 1e-6f);
}

TEST(CapsuleContacts, SphereOnTheAxisGetsAUnitNormal) {
    const CapsuleRecord c{v(0, 0, 0), v(0, 4, 0), 1.0f};
    GeomContact a, b;
    EXPECT_TRUE(contactCapsuleSphere(c, SphereRecord{{0, 2, 0}, 0.5f}, &a, &b));
    // Only unit length and a right angle to the axis are required; which direction across it is
    // chosen stays open.
    EXPECT_NEAR(length(a.normal), 1.0f, 1e-6f);
    EXPECT_NEAR(dot(a.normal, v(0, 1, 0)), 0.0f, 1e-6f);
    expectNear(b.normal, scale(a.normal, -1.0f));
    EXPECT_FLOAT_EQ(a.distance, -1.5f);
    // Close to the axis the offset across it gives the normal.
    EXPECT_TRUE(contactCapsuleSphere(c, SphereRecord{{0.01f, 2, 0.01f}, 0.5f}, &a, &b));
    // The offset here is about 0.014, smaller than the 0.02 at which contactSpherePoint falls back
    // to +x, yet it must still set the normal.
    expectNear(a.normal, normalised(v(1, 0, 1)));
    EXPECT_TRUE(contactCapsuleSphere(c, SphereRecord{{1.5f, 2, 0}, 0.5f}, &a, &b)); // exactly touching
    EXPECT_EQ(a.distance, 0.0f);
    EXPECT_FALSE(contactCapsuleSphere(c, SphereRecord{{0, 6, 0}, 0.5f}, &a, &b));
    expectNear(a.pos, v(0, 5, 0));
    expectNear(b.pos, v(0, 5.5f, 0));
    EXPECT_FLOAT_EQ(a.distance, 0.5f);
}

// The contact routines and the overlap tests decide alike.
TEST(SphereCapsuleProperties, ContactAgreesWithOverlap) {
    // A fixed seed repeats the same cases on each run, though the standard leaves the
    // distribution's algorithm to the library, so values may differ between platforms.
    std::mt19937 rng{777};
    auto coord = [&] { return std::uniform_real_distribution<f32>(-3.0f, 3.0f)(rng); };
    auto radius = [&] { return std::uniform_real_distribution<f32>(0.1f, 2.0f)(rng); };
    auto point = [&] { return v(coord(), coord(), coord()); };
    for (int n = 0; n < 2000; ++n) {
        const SphereRecord s{{coord(), coord(), coord()}, radius()};
        const SphereRecord s2{{coord(), coord(), coord()}, radius()};
        const CapsuleRecord c{point(), point(), radius()};
        const SegmentRecord seg{point(), point()};
        // The direction is normalised so that the ray and line routines get a unit vector, as in
        // the cases above.
        const RayRecord ray{point(), normalised(point())};
        const Vector3 p = point();
        GeomContact r1, r2;
        EXPECT_EQ(contactSpherePoint(s, p, &r1), isHitSpherePoint(s, p));
        EXPECT_EQ(contactSphereSegment(s, seg, &r1, nullptr), isHitSphereSegment(s, seg));
        EXPECT_EQ(contactSphereRay(s, ray, &r1, nullptr), isHitSphereRay(s, ray));
        EXPECT_EQ(contactSphereLine(s, ray, &r1, nullptr), isHitSphereLine(s, ray));
        EXPECT_EQ(contactSphereSphere(s, s2, &r1, &r2), isHitSphereSphere(s, s2));
        EXPECT_EQ(contactCapsulePoint(c, p, &r1), isHitCapsulePoint(c, p));
        EXPECT_EQ(contactCapsuleSegment(c, seg, &r1, nullptr), isHitCapsuleSegment(c, seg));
        EXPECT_EQ(contactCapsuleRay(c, ray, &r1, nullptr), isHitCapsuleRay(c, ray));
        EXPECT_EQ(contactCapsuleLine(c, ray, &r1, nullptr), isHitCapsuleLine(c, ray));
        // This call has to stay last, because the checks after it read r1 as the capsule's record
        // against the sphere.
        EXPECT_EQ(contactCapsuleSphere(c, s, &r1, &r2), isHitCapsuleSphere(c, s));
        // The records stand on the surfaces they name.
        EXPECT_NEAR(length(r1.normal), 1.0f, 1e-4f);
        // The helper returns a squared distance, hence the root: A's pos must lie one capsule
        // radius from the axis segment, whether or not the shapes meet.
        EXPECT_NEAR(std::sqrt(sqDistPointSegment(SegmentRecord{c.p0, c.p1}, r1.pos, nullptr)), c.r, 1e-3f);
    }
}

} // namespace
