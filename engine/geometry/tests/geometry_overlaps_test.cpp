/*
 * Checks yes-or-no overlap tests, mostly by placing shapes just inside and just outside the limit,
 * so that strict and inclusive comparisons can be told apart. Plane, slab and box distance cases
 * follow, where the entry parameter is checked along with the answer. The last part draws random
 * boxes, segments and rays and compares each distance with the smallest over many sampled points.
 * It also ties the two families together: a distance must be exactly zero when, and only when, the
 * matching slab test reports a hit.
 */
#include "engine/geometry/geometry_overlaps.h"

#include "engine/core/math/vector_ops.h"
#include "engine/geometry/geometry_distances.h"
#include "engine/geometry/geometry_tolerances.h"

#include "engine/geometry/tests/geometry_test_vectors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <random>

namespace {

using geom_test::v;

// Compared with squared distances, so the gap it allows is its square root.
constexpr f32 kEps = geom_tol::kEpsilon;

TEST(SimpleOverlaps, ThresholdIsStrictAndRadiusIsInclusive) {
    const RayRecord line{v(0, 0, 0), v(1, 0, 0)};
    const f32 y = std::ldexp(1.0f, -11); // y^2 = 2^-22, exact
    const f32 q = y * y;
    // The squared distance equals the threshold exactly and must miss; the next float above q is
    // enough to turn it into a hit.
    EXPECT_FALSE(isHitLinePoint(line, v(5, y, 0), q));
    EXPECT_TRUE(isHitLinePoint(line, v(5, y, 0), std::nextafter(q, 1.0f)));
    // The point lies on the ray's line but 1 behind its start, so it is measured from the start.
    EXPECT_FALSE(isHitRayPoint(line, v(-1, 0, 0), kEps));
    EXPECT_TRUE(isHitRayPoint(line, v(3, 0, 0), kEps));

    const SphereRecord s{{1, 2, 3}, 0.5f};
    // Exactly one radius away counts as touching. The same holds for the two spheres below, whose
    // centres are 1 apart with radii adding up to 1.
    EXPECT_TRUE(isHitSpherePoint(s, v(1.5f, 2, 3)));
    EXPECT_FALSE(isHitSpherePoint(s, v(1.5f + 1e-6f, 2, 3)));
    EXPECT_TRUE(isHitSphereSphere(s, SphereRecord{{2, 2, 3}, 0.5f}));
    EXPECT_FALSE(isHitSphereSphere(s, SphereRecord{{2.01f, 2, 3}, 0.5f}));
    // The segment variant of the ray test ignores any caller threshold.
    const SegmentRecord seg{v(0, 1, 0), v(0, -1, 0)};
    EXPECT_TRUE(isHitSegmentRay(seg, RayRecord{v(-2, 0, 0), v(1, 0, 0)}));
    // A gap of 0.001 is only 0.000001 when squared and must already miss. In the line after, the
    // ray starts past the segment and points away.
    EXPECT_FALSE(isHitSegmentRay(seg, RayRecord{v(-2, 0, 0.001f), v(1, 0, 0)}));
    EXPECT_FALSE(isHitSegmentRay(seg, RayRecord{v(2, 0, 0), v(1, 0, 0)}));
}

TEST(SimpleOverlaps, LinearPairsUseTheirDistanceRoutine) {
    // Segments crossing, apart, and the same pair read as rays and lines reaching the crossing.
    const SegmentRecord a{v(0, 0, 0), v(2, 0, 0)}, b{v(1, -1, 0), v(1, 1, 0)}, far{v(3, -1, 0), v(3, 1, 0)};
    EXPECT_TRUE(isHitSegmentSegment(a, b, kEps));
    // The far segment crosses the x axis at x = 3, one beyond where a ends. The ray and line tests
    // that follow reach it because they run on.
    EXPECT_FALSE(isHitSegmentSegment(a, far, kEps));
    const RayRecord ra{v(0, 0, 0), v(1, 0, 0)}, rfar{v(3, -1, 0), v(0, 1, 0)};
    EXPECT_TRUE(isHitRaySegment(ra, far, kEps));
    EXPECT_TRUE(isHitRayLine(ra, rfar, kEps));
    EXPECT_TRUE(isHitRayRay(ra, rfar, kEps));
    // This ray starts 1 above the axis and climbs, so the crossing lies behind it, while rfar
    // starts below and passes through.
    EXPECT_FALSE(isHitRayRay(ra, RayRecord{v(3, 1, 0), v(0, 1, 0)}, kEps));
    // The line runs both ways from x = 9, and the ray climbs from y = -1 through (-4, 0, 0).
    EXPECT_TRUE(isHitLineRay(RayRecord{v(9, 0, 0), v(-1, 0, 0)}, RayRecord{v(-4, -1, 0), v(0, 1, 0)}, kEps));
    EXPECT_FALSE(isHitSegmentLine(a, rfar, kEps));
    // The line starts at x = 7 and points away from the segment at x = 3, yet hits, since a line
    // extends behind its start too.
    EXPECT_TRUE(isHitLineSegment(RayRecord{v(7, 0, 0), v(1, 0, 0)}, far, kEps));
    EXPECT_TRUE(isHitLineLine(ra, RayRecord{v(5, 0, 0), v(0, 0, 1)}, kEps));
    EXPECT_FALSE(isHitLineLine(ra, RayRecord{v(5, 0, 1), v(0, 1, 0)}, kEps));
    EXPECT_TRUE(isHitSegmentPoint(a, v(2, 0, 0), kEps));
    EXPECT_FALSE(isHitSegmentPoint(a, v(2.01f, 0, 0), kEps));
}

TEST(SimpleOverlaps, ZeroLengthCapsuleIsTheSphereAtP0) {
    const CapsuleRecord c{v(1, 0, 0), v(1, 0, 0), 0.5f};
    const SphereRecord s{{1, 0, 0}, 0.5f};
    // One point on the surface, one outside and one inside, where 0.09 + 0.09 = 0.18 stays below
    // the squared radius 0.25.
    const Vector3 points[] = {v(1.5f, 0, 0), v(1.6f, 0, 0), v(1, 0.3f, 0.3f)};
    for (const Vector3& p : points)
        EXPECT_EQ(isHitCapsulePoint(c, p), isHitSpherePoint(s, p));
    // The first passes at exactly one radius, the second 0.01 too high, and the third starts past
    // the shape heading away.
    const RayRecord lines[] = {
        {v(0, 0.5f, 0), v(1, 0, 0)}, {v(0, 0.51f, 0), v(1, 0, 0)}, {v(3, 0, 0), v(1, 0, 0)}};
    for (const RayRecord& l : lines) {
        EXPECT_EQ(isHitCapsuleLine(c, l), isHitSphereLine(s, l));
        EXPECT_EQ(isHitCapsuleRay(c, l), isHitSphereRay(s, l));
        const SegmentRecord seg{l.from, add(l.from, scale(l.dir, 4))};
        EXPECT_EQ(isHitCapsuleSegment(c, seg), isHitSphereSegment(s, seg));
    }
    // Agreement with the sphere alone would let both be wrong together, so the third line's
    // answers are fixed here: the ray misses and the line hits.
    EXPECT_FALSE(isHitCapsuleRay(c, lines[2]));
    EXPECT_TRUE(isHitCapsuleLine(c, lines[2]));
    EXPECT_TRUE(isHitCapsuleSphere(c, SphereRecord{{2, 0, 0}, 0.5f}));
    EXPECT_FALSE(isHitCapsuleSphere(c, SphereRecord{{2.01f, 0, 0}, 0.5f}));

    const CapsuleRecord longer{v(0, 0, 0), v(0, 4, 0), 1.0f};
    // The sphere sits level with the axis end, 1.5 away, which equals 1 + 0.5. Raised by 0.2 it
    // lies past the rounded end, where 2.25 + 0.04 exceeds the squared sum of radii 2.25.
    EXPECT_TRUE(isHitCapsuleSphere(longer, SphereRecord{{1.5f, 4, 0}, 0.5f}));
    EXPECT_FALSE(isHitCapsuleSphere(longer, SphereRecord{{1.5f, 4.2f, 0}, 0.5f}));
    // Passes at x = 1, exactly one radius from the axis, so a tangent segment counts as a hit.
    EXPECT_TRUE(isHitCapsuleSegment(longer, SegmentRecord{v(1, 2, -3), v(1, 2, 3)}));
}

TEST(SimpleOverlaps, TrianglesAllowTheirSlack) {
    const TriangleRecord tri{v(0, 0, 0), v(4, 0, 0), v(0, 0, 4)};
    // Squared distance 1.0005 to a sphere of radius 1: inside the 0.001 slack.
    const f32 h = std::sqrt(1.0005f);
    EXPECT_TRUE(isHitTriangleSphere(tri, SphereRecord{{1, h, 1}, 1.0f}));
    // The slack is added to the squared radius: 1.0005 is under 1.001 and hits, 1.002 is over and
    // misses.
    EXPECT_FALSE(isHitTriangleSphere(tri, SphereRecord{{1, std::sqrt(1.002f), 1}, 1.0f}));
    EXPECT_TRUE(isHitTriangleCapsule(tri, CapsuleRecord{v(-3, h, 1), v(3, h, 1), 1.0f}));
    EXPECT_FALSE(isHitTriangleCapsule(tri, CapsuleRecord{v(-3, 1.1f, 1), v(3, 1.1f, 1), 1.0f}));
    // An axis below 0.001 squared counts as its p0.
    EXPECT_TRUE(isHitTriangleCapsule(tri, CapsuleRecord{v(1, 1, 1), v(1, 1.02f, 1), 1.0f}));
    // The same two ends in the other order, with p0 now at height 1.02. Its square 1.0404 is past
    // the slack, and the lower end, which would touch, is not looked at.
    EXPECT_FALSE(isHitTriangleCapsule(tri, CapsuleRecord{v(1, 1.02f, 1), v(1, 1, 1), 1.0f}));
    EXPECT_TRUE(isHitAABBSphere(AabbRecord{v(0, 0, 0), v(1, 1, 1)}, SphereRecord{{2, 1, 1}, 1.0f}));
    // One beyond the box in both x and y gives 1 + 1 = 2 against a squared radius of 1. Looking at
    // each axis separately would call this touching.
    EXPECT_FALSE(isHitAABBSphere(AabbRecord{v(0, 0, 0), v(1, 1, 1)}, SphereRecord{{2, 2, 1}, 1.0f}));
}

TEST(PlaneOverlaps, LinesRaysAndBoxes) {
    const PlaneRecord up{{0, 1, 0}, -1.0f}; // y = 1
    // A line lying in the plane hits, one parallel to it at 0.5 misses, and one starting beyond it
    // still hits.
    EXPECT_TRUE(isHitLinePlane(RayRecord{v(3, 1, 0), v(1, 0, 0)}, up));
    EXPECT_FALSE(isHitLinePlane(RayRecord{v(3, 1.5f, 0), v(1, 0, 0)}, up));
    EXPECT_TRUE(isHitLinePlane(RayRecord{v(3, 9, 0), v(0, 1, 0)}, up));
    EXPECT_TRUE(isHitRayPlane(RayRecord{v(0, 3, 0), v(0, -1, 0)}, up));
    EXPECT_FALSE(isHitRayPlane(RayRecord{v(0, 3, 0), v(0, 1, 0)}, up));
    // A ray that lies in the plane is a miss, unlike the line above. The vertical ray at x = 0
    // against the plane x = 0 follows the same rule.
    EXPECT_FALSE(isHitRayPlane(RayRecord{v(0, 1, 0), v(1, 0, 0)}, up));
    // The second value gives the way along y: -1 goes down to the plane from y = 3 and 1 goes away
    // from it.
    EXPECT_TRUE(isHitRayYPlane(RayYRecord{v(0, 3, 0), -1.0f}, up));
    EXPECT_FALSE(isHitRayYPlane(RayYRecord{v(0, 3, 0), 1.0f}, up));
    EXPECT_FALSE(isHitRayYPlane(RayYRecord{v(0, 3, 0), -1.0f}, PlaneRecord{{1, 0, 0}, 0.0f}));

    EXPECT_TRUE(isHitAABBPlane(AabbRecord{v(0, -1, 0), v(1, 1, 1)}, up)); // touching from below
    EXPECT_FALSE(isHitAABBPlane(AabbRecord{v(0, -1, 0), v(1, 0.99f, 1)}, up));
    const f32 s = std::sqrt(0.5f);
    const PlaneRecord tilted{{s, s, 0}, -2.0f};
    // The corner furthest along the normal decides: 2.84 times 0.7071 is about 2.008 and passes
    // the plane at 2, while 2.8 times 0.7071 is about 1.98 and falls short.
    EXPECT_TRUE(isHitAABBPlane(AabbRecord{v(0, 0, 0), v(1.42f, 1.42f, 1)}, tilted));
    EXPECT_FALSE(isHitAABBPlane(AabbRecord{v(0, 0, 0), v(1.4f, 1.4f, 1)}, tilted));

    // A unit cube at (0, 3, 0) turned 45 degrees about z reaches down to 3 - sqrt(2).
    ObbRecord box{};
    box.coord.m[0][0] = s, box.coord.m[0][1] = s;
    box.coord.m[1][0] = -s, box.coord.m[1][1] = s;
    box.coord.m[2][2] = 1.0f;
    box.coord.m[3][1] = 3.0f, box.coord.m[3][3] = 1.0f;
    box.extent = v(1, 1, 1);
    // The lowest corner is near 1.586, so the plane y = 1.6 cuts the box and y = 1.5 passes
    // beneath it.
    EXPECT_TRUE(isHitOBBPlane(box, PlaneRecord{{0, 1, 0}, -1.6f}));
    EXPECT_FALSE(isHitOBBPlane(box, PlaneRecord{{0, 1, 0}, -1.5f}));
}

TEST(SlabTests, RaysLinesAndSegmentsAgainstABox) {
    const AabbRecord box{v(-1, -1, -1), v(1, 1, 1)};
    f32 entry = 99.0f;
    EXPECT_TRUE(isHitAABBRay(box, RayRecord{v(0, 0, 0), v(1, 0, 0)}, &entry));
    // Entry is where the ray's line comes into the box, so a start inside gives a negative value,
    // here 1 back to the face x = -1.
    EXPECT_FLOAT_EQ(entry, -1.0f);
    EXPECT_TRUE(isHitAABBRay(box, RayRecord{v(-5, 0.5f, 0), v(1, 0, 0)}, &entry));
    EXPECT_FLOAT_EQ(entry, 4.0f);
    // Set again so that the next check can tell whether a miss writes to it; a miss must leave it
    // untouched.
    entry = 99.0f;
    EXPECT_FALSE(isHitAABBRay(box, RayRecord{v(5, 0, 0), v(1, 0, 0)}, &entry));
    EXPECT_EQ(entry, 99.0f);
    EXPECT_TRUE(isHitAABBLine(box, RayRecord{v(5, 0, 0), v(1, 0, 0)}, &entry));
    EXPECT_FLOAT_EQ(entry, -6.0f);
    // Direction components below 0.001 are parallel: only the start coordinate counts.
    EXPECT_FALSE(isHitAABBRay(box, RayRecord{v(-5, 1.01f, 0), normalised(v(1, -0.0009f, 0))}, nullptr));
    // Falling 0.01 per unit of x, the ray has come down from 1.01 to about 0.97 when it reaches
    // the near face at x = -1.
    EXPECT_TRUE(isHitAABBRay(box, RayRecord{v(-5, 1.01f, 0), normalised(v(1, -0.01f, 0))}, nullptr));
    EXPECT_TRUE(isHitAABBRay(box, RayRecord{v(-5, 1, 0), v(1, 0, 0)}, nullptr));

    struct Case {
        const char* name;
        SegmentRecord seg;
        bool hit;
        f32 entry; // 99 when a miss leaves it untouched
    };
    // A zero-length segment is tested as a point and writes 0 even when it misses, whereas the
    // longer misses leave the 99 in place. Faces belong to the box, so a segment lying at y = 1
    // hits and one at 1.001 does not.
    const Case cases[] = {
        {"starts inside", {v(0, 0, 0), v(3, 0, 0)}, true, -1.0f},
        {"crosses", {v(-3, 0.5f, 0.5f), v(3, 0.5f, 0.5f)}, true, 2.0f},
        {"stops short", {v(-3, 0, 0), v(-1.01f, 0, 0)}, false, 99.0f},
        {"parallel just above the top", {v(-3, 1.001f, 0), v(3, 1.001f, 0)}, false, 99.0f},
        {"lying in the top face", {v(-3, 1, 0), v(3, 1, 0)}, true, 2.0f},
        {"point inside", {v(1, 1, 1), v(1, 1, 1)}, true, 0.0f},
        {"point outside", {v(1, 1, 1.0001f), v(1, 1, 1.0001f)}, false, 0.0f},
        {"ends touching a face", {v(0, 0, 3), v(0, 0, 1)}, true, 2.0f},
    };
    for (const Case& c : cases) {
        f32 e = 99.0f;
        EXPECT_EQ(isHitAABBSegment(box, c.seg, &e), c.hit) << c.name;
        EXPECT_FLOAT_EQ(e, c.entry) << c.name;
    }
}

TEST(BoxDistances, LinesRaysAndSegmentsAgainstABox) {
    const AabbRecord box{v(0, 0, 0), v(2, 2, 2)};
    f32 t = 99.0f;
    EXPECT_EQ(sqDistAABBRay(box, RayRecord{v(1, 1, 1), v(0, 1, 0)}, &t), 0.0f);
    EXPECT_FLOAT_EQ(t, -1.0f);
    // A ray above the top face pointing up: its start, 1 above.
    EXPECT_FLOAT_EQ(sqDistAABBRay(box, RayRecord{v(1, 3, 1), v(0, 1, 0)}, &t), 1.0f);
    EXPECT_EQ(t, 0.0f);
    // A ray passing an edge: nearest where it passes the edge (x = 2, y = 2).
    EXPECT_NEAR(sqDistAABBRay(box, RayRecord{v(-5, 3, 1), v(1, 0, 0)}, &t), 1.0f, 1e-5f);
    // The ray runs level 1 above the top face from x = 0 to x = 2, so each t from 5 to 7 is
    // equally near, and which one is returned is left open.
    EXPECT_GE(t, 5.0f);
    EXPECT_LE(t, 7.0f);
    EXPECT_NEAR(sqDistAABBLine(box, RayRecord{v(9, 3, 3), v(-1, 0, 0)}, &t), 2.0f, 1e-5f);
    EXPECT_EQ(sqDistAABBLine(box, RayRecord{v(9, 1, 1), v(-1, 0, 0)}, &t), 0.0f);
    EXPECT_FLOAT_EQ(t, 7.0f);
    // Slanting lines passing under the bottom face, 0.7 below it: nearest along the edges that run
    // across their way (parallel to x), not the corners.
    EXPECT_NEAR(sqDistAABBLine(box, RayRecord{v(1.5f, -0.4f, -0.7f), normalised(v(-0.24f, 0.97f, 0))}, &t),
                0.49f, 1e-5f);
    // The same line with y and z exchanged. Its y stays at -0.7, so the gap is 0.7 and its square
    // 0.49.
    EXPECT_NEAR(sqDistAABBLine(box, RayRecord{v(1.5f, -0.7f, -0.4f), normalised(v(-0.24f, 0, 0.97f))}, &t),
                0.49f, 1e-5f);
    // Both ends beyond one face: the nearer end.
    EXPECT_FLOAT_EQ(sqDistAABBSegment(box, SegmentRecord{v(3, 1, 1), v(4, 1.5f, 1)}, &t), 1.0f);
    EXPECT_EQ(t, 0.0f);
    EXPECT_FLOAT_EQ(sqDistAABBSegment(box, SegmentRecord{v(4, 1.5f, 1), v(3, 1, 1)}, &t), 1.0f);
    // With the ends swapped the nearer one is the far end, and t is the whole length: 1 in x and
    // 0.5 in y give the root of 1.25.
    EXPECT_NEAR(t, std::sqrt(1.25f), 1e-5f);
    // A zero-length segment is its start point.
    EXPECT_FLOAT_EQ(sqDistAABBSegment(box, SegmentRecord{v(3, 3, 3), v(3, 3, 3)}, &t), 3.0f);
    // The corner (2, 2, 2) is 1 away on each axis, which makes the squared distance 3.
    EXPECT_EQ(t, 0.0f);
}

// ---- against brute force ----

struct BoxSampler {
    std::mt19937 rng{4321};
    f32 coord() { return std::uniform_real_distribution<f32>(-4.0f, 4.0f)(rng); }
    Vector3 point() { return v(coord(), coord(), coord()); }
    Vector3 unit() { return normalised(point()); }
    AabbRecord box() {
        // Two random corners are sorted axis by axis, so minpos is at or below maxpos on each one.
        const Vector3 a = point(), b = point();
        return {v(std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z)),
                v(std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z))};
    }
};

constexpr int kSamples = 64 * 64;

// The smallest squared box distance of the points from + dir t, t over [lo, hi].
f32 sampledMin(const AabbRecord& box, const Vector3& from, const Vector3& dir, f32 lo, f32 hi) {
    // Measures against the point and box routine, so the results below are only as good as that
    // one. The samples include both lo and hi.
    f32 best = FLT_MAX;
    for (int i = 0; i < kSamples; ++i)
        best =
            std::min(best, sqDistPointAABB(box, add(from, scale(dir, lo + (hi - lo) * i / (kSamples - 1)))));
    return best;
}

void expectNearSampled(f32 got, f32 sampled, f32 spacing, f32 atParam) {
    // A sampled minimum can only lie at or above the true one, and by no more than one step along
    // the line, which is why the next check adds spacing to the root.
    EXPECT_LE(got, sampled + 1e-4f);
    EXPECT_GE(std::sqrt(got) + spacing, std::sqrt(sampled));
    EXPECT_NEAR(atParam, got, 1e-3f * (1.0f + got));
}

TEST(BoxDistanceProperties, AgreeWithSampledMinimumAndTheirSlabTests) {
    BoxSampler r;
    constexpr f32 kReach = 20.0f;
    for (int n = 0; n < 300; ++n) {
        const AabbRecord box = r.box();
        const SegmentRecord s{r.point(), r.point()};
        const f32 ls = length(sub(s.p1, s.p0));
        const Vector3 u = normalised(sub(s.p1, s.p0));
        f32 t = 0.0f;
        f32 d = sqDistAABBSegment(box, s, &t);
        // A start inside the box returns a negative t, a place before the segment begins. Raising
        // it to 0 gives the start itself, which is in the box and so at the expected distance of
        // zero.
        expectNearSampled(d, sampledMin(box, s.p0, u, 0.0f, ls), ls / (kSamples - 1),
                          sqDistPointAABB(box, add(s.p0, scale(u, std::max(t, 0.0f)))));
        // Zero is compared exactly: a distance rounded down to zero on a miss, or a tiny remainder
        // on a hit, would make the two routines disagree.
        EXPECT_EQ(d == 0.0f, isHitAABBSegment(box, s, nullptr));

        const RayRecord ray{r.point(), r.unit()};
        d = sqDistAABBRay(box, ray, &t);
        expectNearSampled(d, sampledMin(box, ray.from, ray.dir, 0.0f, kReach), kReach / (kSamples - 1),
                          sqDistPointAABB(box, add(ray.from, scale(ray.dir, std::max(t, 0.0f)))));
        EXPECT_EQ(d == 0.0f, isHitAABBRay(box, ray, nullptr));

        d = sqDistAABBLine(box, ray, &t);
        // A line also exists behind its start, so the samples run from -20 to 20 and t is used as
        // it comes, without raising it to 0.
        expectNearSampled(d, sampledMin(box, ray.from, ray.dir, -kReach, kReach), 2 * kReach / (kSamples - 1),
                          sqDistPointAABB(box, add(ray.from, scale(ray.dir, t))));
        EXPECT_EQ(d == 0.0f, isHitAABBLine(box, ray, nullptr));
    }
}

} // namespace
