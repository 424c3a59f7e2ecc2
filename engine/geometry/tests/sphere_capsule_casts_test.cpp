#include "engine/core/math/vector_ops.h"
#include "engine/geometry/geometry_overlaps.h"
#include "engine/geometry/geometry_sweeps.h"

#include "engine/geometry/tests/sweep_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

namespace {

using geom_test::expectNear;
using geom_test::markedRecord;
using geom_test::v;

TEST(RaySphereCast, InsideTangentAndBehind) {
    const SphereRecord s{{0, 0, 0}, 2.0f};
    GeomContact a, b;
    f32 t = -1;
    // From inside: the exit point, positive travel, A facing back into the sphere.
    EXPECT_TRUE(sweepRaySphere({v(1, 0, 0), v(1, 0, 0)}, s, &t, &a, &b));
    EXPECT_FLOAT_EQ(t, 1.0f);
    expectNear(a.pos, v(2, 0, 0));
    expectNear(a.normal, v(-1, 0, 0));
    expectNear(b.normal, v(1, 0, 0));
    EXPECT_EQ(b.toi, 0.0f);
    // Tangent (r^2 - h <= 1e-4): the foot with travel t.
    EXPECT_TRUE(sweepRaySphere({v(-5, 1.99999f, 0), v(1, 0, 0)}, s, &t, &a, &b));
    EXPECT_FLOAT_EQ(t, 5.0f);
    expectNear(a.pos, v(0, 1.99999f, 0));
    // Foot behind an outside origin: the ray misses, the line hits behind.
    b = markedRecord();
    EXPECT_FALSE(sweepRaySphere({v(5, 0, 0), v(1, 0, 0)}, s, &t, nullptr, &b));
    expectNear(b.pos, v(7, 7, 7));
    EXPECT_TRUE(sweepLineSphere({v(5, 0, 0), v(1, 0, 0)}, s, &t, &a, &b));
    EXPECT_FLOAT_EQ(t, -7.0f); // the entry along the direction
    expectNear(a.pos, v(-2, 0, 0));
    // The vertical ray.
    EXPECT_TRUE(sweepRayYSphere({v(0, 5, 0), -1.0f}, s, &t, &a, &b));
    EXPECT_FLOAT_EQ(t, 3.0f);
    expectNear(a.pos, v(0, 2, 0));
    expectNear(b.normal, v(0, 1, 0));
}

TEST(SphereSphereSweep, TouchingShortAndBeyond) {
    const SphereRecord b{{0, 0, 0}, 1.0f};
    GeomContact ca, cb;
    f32 t = -1;
    EXPECT_TRUE(sweepSphereSphere({{-5, 0, 0}, 1.0f}, b, v(10, 0, 0), &t, &ca, &cb));
    EXPECT_FLOAT_EQ(t, 3.0f);
    expectNear(ca.pos, v(-1, 0, 0));
    expectNear(cb.pos, v(-1, 0, 0));
    expectNear(ca.normal, v(1, 0, 0));
    expectNear(cb.normal, v(-1, 0, 0));
    EXPECT_EQ(ca.toi, 3.0f);
    EXPECT_EQ(cb.toi, 0.0f);
    // Touching exactly: the static contact, travel 0.
    t = 7.0f;
    EXPECT_TRUE(sweepSphereSphere({{-2, 0, 0}, 1.0f}, b, v(10, 0, 0), &t, &ca, &cb));
    EXPECT_EQ(t, 0.0f);
    EXPECT_EQ(ca.distance, 0.0f);
    // A motion just under 1.1920929e-7 squared never moves: the static answer.
    t = 7.0f;
    EXPECT_FALSE(sweepSphereSphere({{-5, 0, 0}, 1.0f}, b, v(3.4e-4f, 0, 0), &t, &ca, &cb));
    EXPECT_EQ(t, 0.0f);
    EXPECT_FLOAT_EQ(ca.distance, 3.0f);
    // Reached beyond the motion: false, both records filled with bFind false, the full travel.
    EXPECT_FALSE(sweepSphereSphere({{-5, 0, 0}, 1.0f}, b, v(2, 0, 0), &t, &ca, &cb));
    EXPECT_FLOAT_EQ(t, 3.0f);
    expectNear(ca.pos, v(-1, 0, 0));
    expectNear(cb.pos, v(-1, 0, 0));
    EXPECT_FALSE(ca.bFind || cb.bFind);
}

// The boundary rules of the sphere casts, each with its exact travel, point and normals (B's the
// sphere's outward normal there, A's its opposite).
TEST(SphereCastRules, BoundariesAndUnequalRadii) {
    enum Kind { Line, Segment, Sweep };
    struct Case {
        const char* name;
        Kind kind;
        SphereRecord a; // the moving sphere (Sweep only)
        Vector3 p, q;   // line from and unit dir, segment ends, or the motion in q
        SphereRecord b;
        bool hit;
        f32 travel, toiB;
        Vector3 pos, normalB;
        f32 distance;
    };
    const f32 r3 = std::sqrt(3.0f), s2 = std::sqrt(2.0f);
    const SphereRecord unit2{{0, 0, 0}, 2.0f};
    const Case cases[] = {
        // The entry exactly at L is within the segment.
        {"segment ending exactly on the sphere",
         Segment,
         {},
         v(-5, 0, 0),
         v(-2, 0, 0),
         unit2,
         true,
         3.0f,
         3.0f,
         v(-2, 0, 0),
         v(-1, 0, 0),
         0.0f},
        {"segment stopping just short of it",
         Segment,
         {},
         v(-5, 0, 0),
         v(-2.001f, 0, 0),
         unit2,
         false,
         0,
         0,
         {},
         {},
         0},
        // p0 inside, p1 outside: cast back from p1, so the point is the exit, travel from p0.
        {"segment starting inside",
         Segment,
         {},
         v(0.5f, 0, 0),
         v(5, 0, 0),
         unit2,
         true,
         1.5f,
         1.5f,
         v(2, 0, 0),
         v(1, 0, 0),
         0.0f},
        {"segment starting inside, going up",
         Segment,
         {},
         v(0, -1, 0),
         v(0, 4, 0),
         unit2,
         true,
         3.0f,
         3.0f,
         v(0, 2, 0),
         v(0, 1, 0),
         0.0f},
        // Both ends inside: p1, A's normal along the segment, B's against it, the depth at p1.
        {"segment wholly inside",
         Segment,
         {},
         v(0.5f, 0, 0),
         v(1, 0, 0),
         unit2,
         true,
         0.5f,
         0.5f,
         v(1, 0, 0),
         v(-1, 0, 0),
         -1.0f},
        // From inside a line reports the entry behind it.
        {"line from inside",
         Line,
         {},
         v(1, 0, 0),
         v(1, 0, 0),
         unit2,
         true,
         -3.0f,
         0.0f,
         v(-2, 0, 0),
         v(-1, 0, 0),
         0.0f},
        {"line off the centre",
         Line,
         {},
         v(-5, 1, 0),
         v(1, 0, 0),
         unit2,
         true,
         5.0f - r3,
         0.0f,
         v(-r3, 1, 0),
         v(-r3 / 2, 0.5f, 0),
         0.0f},
        // Reached exactly at the end of the motion: not within it (strict), records filled.
        {"sweep ending exactly at contact",
         Sweep,
         {{-5, 0, 0}, 1.0f},
         {},
         v(3, 0, 0),
         {{0, 0, 0}, 1.0f},
         false,
         3.0f,
         0.0f,
         v(-1, 0, 0),
         v(-1, 0, 0),
         0.0f},
        // Unequal radii: the point lies on B's surface, rA from the grown sphere's.
        {"sweep, small onto large",
         Sweep,
         {{-5, 0, 0}, 1.0f},
         {},
         v(10, 0, 0),
         {{0, 0, 0}, 2.0f},
         true,
         2.0f,
         0.0f,
         v(-2, 0, 0),
         v(-1, 0, 0),
         0.0f},
        {"sweep, large onto small",
         Sweep,
         {{-5, 0, 0}, 2.0f},
         {},
         v(10, 0, 0),
         {{0, 0, 0}, 0.5f},
         true,
         2.5f,
         0.0f,
         v(-0.5f, 0, 0),
         v(-1, 0, 0),
         0.0f},
        // |m|^2 exactly 2^-23, the threshold: it moves (only below it is the static contact), and
        // reaches B beyond its motion.
        {"sweep by exactly the least motion",
         Sweep,
         {{0, 0, 0}, 1.0f},
         {},
         v(0x1p-12f, 0x1p-12f, 0),
         {{3, 3, 0}, 1.0f},
         false,
         3.0f * s2 - 2.0f,
         0.0f,
         v(3 - s2 / 2, 3 - s2 / 2, 0),
         v(-s2 / 2, -s2 / 2, 0),
         0.0f},
        {"sweep, off the centre",
         Sweep,
         {{-5, 1, 0}, 0.5f},
         {},
         v(10, 0, 0),
         {{0, 0, 0}, 1.5f},
         true,
         5.0f - r3,
         0.0f,
         v(-0.75f * r3, 0.75f, 0),
         v(-r3 / 2, 0.5f, 0),
         0.0f},
    };
    for (const Case& c : cases) {
        GeomContact a = markedRecord(), b = markedRecord();
        f32 travel = -7.0f;
        bool hit = false;
        switch (c.kind) {
        case Line:
            hit = sweepLineSphere({c.p, c.q}, c.b, &travel, &a, &b);
            break;
        case Segment:
            hit = sweepSegmentSphere({c.p, c.q}, c.b, &travel, &a, &b);
            break;
        case Sweep:
            hit = sweepSphereSphere(c.a, c.b, c.q, &travel, &a, &b);
            break;
        }
        EXPECT_EQ(hit, c.hit) << c.name;
        if (!c.hit && c.kind != Sweep) {
            EXPECT_EQ(travel, -7.0f) << c.name;
            geom_test::expectMarked(a);
            continue;
        }
        EXPECT_NEAR(travel, c.travel, 1e-5f) << c.name;
        expectNear(a.pos, c.pos);
        expectNear(b.pos, c.pos);
        expectNear(a.normal, scale(c.normalB, -1.0f));
        expectNear(b.normal, c.normalB);
        EXPECT_NEAR(a.distance, c.distance, 1e-6f) << c.name;
        EXPECT_NEAR(b.distance, c.distance, 1e-6f) << c.name;
        EXPECT_NEAR(a.toi, c.travel, 1e-5f) << c.name;
        EXPECT_NEAR(b.toi, c.toiB, 1e-5f) << c.name;
        EXPECT_EQ(a.bFind, c.hit) << c.name;
        EXPECT_EQ(b.bFind, c.hit) << c.name;
    }
}

const CapsuleRecord kBar{v(0, 0, 0), v(2, 0, 0), 1.0f};

TEST(RayCapsuleCast, AlongTheAxisSideAndMiss) {
    GeomContact a, b;
    f32 t = -1;
    // Along the axis from outside: the near cap.
    EXPECT_TRUE(sweepRayCapsule({v(-5, 0, 0), v(1, 0, 0)}, kBar, &t, &a, &b));
    EXPECT_FLOAT_EQ(t, 4.0f);
    expectNear(a.pos, v(-1, 0, 0));
    expectNear(b.normal, v(-1, 0, 0));
    expectNear(a.normal, v(1, 0, 0));
    EXPECT_EQ(b.toi, 0.0f);
    // From inside along the axis: the far cap's exit point.
    EXPECT_TRUE(sweepRayCapsule({v(0.5f, 0, 0), v(1, 0, 0)}, kBar, &t, &a, &b));
    EXPECT_FLOAT_EQ(t, 2.5f);
    expectNear(a.pos, v(3, 0, 0));
    expectNear(b.normal, v(1, 0, 0));
    EXPECT_FLOAT_EQ(b.toi, 2.0f);
    // From inside across the side: the side's exit, B's toi the axis position.
    EXPECT_TRUE(sweepRayCapsule({v(1.5f, 0, 0), v(0, 1, 0)}, kBar, &t, &a, &b));
    EXPECT_FLOAT_EQ(t, 1.0f);
    expectNear(a.pos, v(1.5f, 1, 0));
    EXPECT_FLOAT_EQ(b.toi, 1.5f);
    // Missing the infinite cylinder: nothing written.
    b = markedRecord();
    EXPECT_FALSE(sweepRayCapsule({v(1, 3, 0), v(1, 0, 0)}, kBar, &t, nullptr, &b));
    expectNear(b.pos, v(7, 7, 7));
    // The line behind `from`: a negative travel.
    EXPECT_TRUE(sweepLineCapsule({v(1, 5, 0), v(0, 1, 0)}, kBar, &t, &a, &b));
    EXPECT_FLOAT_EQ(t, -6.0f);
    expectNear(a.pos, v(1, -1, 0));
    EXPECT_TRUE(sweepLineCapsule({v(5, 0, 0), v(1, 0, 0)}, kBar, &t, &a, &b));
    EXPECT_FLOAT_EQ(t, -6.0f);
    expectNear(a.pos, v(-1, 0, 0));
    // The vertical ray onto the side.
    EXPECT_TRUE(sweepRayYCapsule({v(1, 4, 0), -1.0f}, kBar, &t, &a, &b));
    EXPECT_FLOAT_EQ(t, 3.0f);
    expectNear(b.normal, v(0, 1, 0));
}

TEST(SegmentCapsuleCast, InsideCapMissAndShort) {
    GeomContact a, b;
    f32 t = -1;
    // Starting inside: the static contact, travel the parameter nearest the axis.
    EXPECT_TRUE(sweepSegmentCapsule({v(1, 0.5f, 0), v(1, 3, 0)}, kBar, &t, &a, &b));
    EXPECT_EQ(a.toi, 0.0f);
    EXPECT_TRUE(a.bFind && b.bFind);
    expectNear(a.normal, scale(b.normal, -1.0f));
    // Ending before the capsule: false.
    EXPECT_FALSE(sweepSegmentCapsule({v(1, 5, 0), v(1, 2, 0)}, kBar, &t, nullptr, nullptr));
    // Entering the infinite cylinder beyond p1 but passing the cap: the cap cast misses, and
    // still writes travel 0, toi 0 and bFind false.
    a = markedRecord();
    b = markedRecord();
    t = 7.0f;
    EXPECT_FALSE(sweepSegmentCapsule({v(3.5f, 3, 0), v(3.5f, -3, 0)}, kBar, &t, &a, &b));
    EXPECT_EQ(t, 0.0f);
    EXPECT_EQ(a.toi, 0.0f);
    EXPECT_FALSE(a.bFind || b.bFind);
    expectNear(a.pos, v(7, 7, 7)); // the position is the caller's
    EXPECT_FLOAT_EQ(b.toi, 2.0f);
    // A cap reached within the segment.
    EXPECT_TRUE(sweepSegmentCapsule({v(5, 0, 0), v(2.5f, 0, 0)}, kBar, &t, &a, &b));
    EXPECT_FLOAT_EQ(t, 2.0f);
    expectNear(a.pos, v(3, 0, 0));
    // A point segment is a point test.
    EXPECT_TRUE(sweepSegmentCapsule({v(1, 0.5f, 0), v(1, 0.5f, 0)}, kBar, &t, &a, &b));
    EXPECT_EQ(t, 0.0f);
    EXPECT_FALSE(std::isnan(a.normal.x));
    EXPECT_FALSE(sweepSegmentCapsule({v(1, 5, 0), v(1, 5, 0)}, kBar, &t, &a, &b));
}

TEST(SphereCapsuleSweep, TouchingBeyondAndHit) {
    GeomContact a, b;
    f32 t = -1;
    EXPECT_TRUE(sweepSphereCapsule({{1, 5, 0}, 0.5f}, kBar, v(0, -5, 0), &t, &a, &b));
    EXPECT_FLOAT_EQ(t, 3.5f);
    expectNear(a.pos, v(1, 1, 0));
    expectNear(b.pos, v(1, 1, 0));
    expectNear(a.normal, v(0, -1, 0));
    EXPECT_FLOAT_EQ(b.toi, 1.0f);
    // Already touching: the static contact, travel 0, both found.
    EXPECT_TRUE(sweepSphereCapsule({{1, 1.5f, 0}, 0.5f}, kBar, v(0, 5, 0), &t, &a, &b));
    EXPECT_EQ(t, 0.0f);
    EXPECT_TRUE(a.bFind && b.bFind);
    // Beyond the motion: false.
    t = 7.0f;
    EXPECT_FALSE(sweepSphereCapsule({{1, 5, 0}, 0.5f}, kBar, v(0, -2, 0), &t, &a, &b));
    EXPECT_EQ(t, 7.0f);
}

// References in double precision, from the quadratic of each shape.
double raySphereReference(const Vector3& o, const Vector3& u, const Vector3& c, double r, bool& hit) {
    const double ox = o.x - c.x, oy = o.y - c.y, oz = o.z - c.z;
    const double bq = ox * u.x + oy * u.y + oz * u.z, cq = ox * ox + oy * oy + oz * oz - r * r;
    const double disc = bq * bq - cq;
    hit = disc >= 0.0;
    if (!hit)
        return 0.0;
    const double t = cq <= 0.0 ? -bq + std::sqrt(disc) : -bq - std::sqrt(disc);
    hit = t >= 0.0;
    return t;
}

TEST(CastProperties, RaySphereMatchesItsQuadratic) {
    std::mt19937 rng(71);
    std::uniform_real_distribution<f32> pos(-4.0f, 4.0f), rad(0.3f, 2.0f);
    u32 hits = 0;
    for (u32 i = 0; i < 2000; ++i) {
        const Vector3 c = v(pos(rng), pos(rng), pos(rng)), o = v(pos(rng), pos(rng), pos(rng));
        const Vector3 u = normalised(sub(add(c, v(pos(rng) * 0.4f, pos(rng) * 0.4f, 0)), o));
        const f32 r = rad(rng);
        // Near tangency the grazing rule decides; the reference cannot.
        const Vector3 oc = sub(c, o);
        const f32 foot = dot(oc, u), h = dot(oc, oc) - foot * foot;
        if (std::fabs(r * r - h) < 1e-2f)
            continue;
        bool want = false;
        const double ref = raySphereReference(o, u, c, r, want);
        f32 t = 0;
        GeomContact a;
        const bool got = sweepRaySphere({o, u}, {{c.x, c.y, c.z}, r}, &t, &a, nullptr);
        ASSERT_EQ(got, want) << i;
        if (got) {
            ++hits;
            EXPECT_NEAR(t, ref, 1e-4 * (1.0 + std::fabs(ref))) << i;
            expectNear(a.pos, add(o, scale(u, t)), 1e-4f);
        }
    }
    EXPECT_GT(hits, 500u);
}

// The first entry of a ray from outside into the capsule: the side's quadratic within the axis
// span, and both end spheres'.
double rayCapsuleReference(const Vector3& o, const Vector3& u, const CapsuleRecord& c, bool& hit) {
    double best = 1e300;
    for (const Vector3& end : {c.p0, c.p1}) {
        bool h = false;
        const double t = raySphereReference(o, u, end, c.r, h);
        if (h)
            best = std::min(best, t);
    }
    const double dx = c.p1.x - c.p0.x, dy = c.p1.y - c.p0.y, dz = c.p1.z - c.p0.z;
    const double L = std::sqrt(dx * dx + dy * dy + dz * dz), ax = dx / L, ay = dy / L, az = dz / L;
    const double gx = o.x - c.p0.x, gy = o.y - c.p0.y, gz = o.z - c.p0.z;
    const double ua = u.x * ax + u.y * ay + u.z * az, ga = gx * ax + gy * ay + gz * az;
    // |(g + u t) - a ((g + u t) . a)|^2 = r^2
    const double px = u.x - ax * ua, py = u.y - ay * ua, pz = u.z - az * ua;
    const double qx = gx - ax * ga, qy = gy - ay * ga, qz = gz - az * ga;
    const double A = px * px + py * py + pz * pz, B = px * qx + py * qy + pz * qz,
                 C = qx * qx + qy * qy + qz * qz - c.r * c.r;
    const double disc = B * B - A * C;
    if (A > 1e-12 && disc >= 0.0) {
        const double t = (-B - std::sqrt(disc)) / A, h = ga + ua * t;
        if (t >= 0.0 && h >= 0.0 && h <= L)
            best = std::min(best, t);
    }
    hit = best < 1e299;
    return best;
}

TEST(CastProperties, RayCapsuleMatchesItsQuadratics) {
    std::mt19937 rng(72);
    std::uniform_real_distribution<f32> pos(-4.0f, 4.0f), rad(0.3f, 1.5f);
    u32 hits = 0;
    for (u32 i = 0; i < 2000; ++i) {
        const CapsuleRecord c{v(pos(rng), pos(rng), pos(rng)), v(pos(rng), pos(rng), pos(rng)), rad(rng)};
        const Vector3 o = v(pos(rng) * 2.0f, pos(rng) * 2.0f, pos(rng) * 2.0f);
        const Vector3 mid = scale(add(c.p0, c.p1), 0.5f);
        const Vector3 u = normalised(sub(add(mid, v(pos(rng) * 0.5f, pos(rng) * 0.5f, pos(rng) * 0.5f)), o));
        if (isHitCapsulePoint(c, o))
            continue;
        bool want = false;
        const double ref = rayCapsuleReference(o, u, c, want);
        // Grazing rays: the reference at a slightly smaller and larger radius must agree.
        bool thin = false, thick = false;
        rayCapsuleReference(o, u, {c.p0, c.p1, c.r - 0.01f}, thin);
        rayCapsuleReference(o, u, {c.p0, c.p1, c.r + 0.01f}, thick);
        if (thin != thick)
            continue;
        f32 t = 0;
        GeomContact a, b;
        const bool got = sweepRayCapsule({o, u}, c, &t, &a, &b);
        ASSERT_EQ(got, want) << i;
        if (got) {
            ++hits;
            EXPECT_NEAR(t, ref, 2e-4 * (1.0 + ref)) << i;
            expectNear(a.pos, b.pos, 0.0f);
            expectNear(a.normal, scale(b.normal, -1.0f), 0.0f);
        }
    }
    EXPECT_GT(hits, 500u);
}

} // namespace
