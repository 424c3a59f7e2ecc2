// Every sweep and cast on seeded inputs: null outputs never change what is answered, a hit's two
// records meet at one point with opposite normals, and each shape sweep's travel agrees with a
// bisection of the pair's exact distance along the motion.
#include "engine/core/math/vector_ops.h"
#include "engine/geometry/geometry_distances.h"
#include "engine/geometry/geometry_sweeps.h"

#include "engine/geometry/tests/shape_test_records.h"
#include "engine/geometry/tests/sweep_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using geom_test::markedRecord;
using geom_test::of3;
using geom_test::v;

using Call = std::function<bool(f32*, GeomContact*, GeomContact*)>;

// Everything random in the tests comes from this one generator, so a seed fixes the whole run of
// inputs. Each helper advances `rng`, which means that adding, dropping or reordering a draw
// changes every later input taken from the same Gen. Sizes have lower bounds above zero, so no
// sphere, capsule or box is degenerate in radius or extent.
struct Gen {
    std::mt19937 rng;
    explicit Gen(u32 seed) : rng(seed) {}
    // The distribution is rebuilt for each draw and keeps nothing between calls, which leaves
    // `rng` as the only state. The range is meant as half open: lo can come out, hi is excluded.
    f32 real(f32 lo, f32 hi) { return std::uniform_real_distribution<f32>(lo, hi)(rng); }
    Vector3 point(f32 r = 3.0f) { return v(real(-r, r), real(-r, r), real(-r, r)); }
    // Rejection sampling: a point from the cube [-1, 1) is kept only when it lies in the unit
    // ball, since the cube's corners would otherwise favour diagonal directions. (0.9, 0.9, 0) has
    // squared length 1.62 and is drawn again. The lower bound of 0.05 keeps the later division
    // away from very short vectors, whose direction is mostly rounding.
    Vector3 unit() {
        for (;;) {
            const Vector3 p = point(1.0f);
            if (dot(p, p) > 0.05f && dot(p, p) <= 1.0f)
                return normalised(p);
        }
    }
    SphereRecord sphere() {
        const Vector3 c = point();
        return {{c.x, c.y, c.z}, real(0.2f, 1.5f)};
    }
    // The two end points are drawn independently, so the axis may take any direction and runs from
    // very short to the diagonal of the cube.
    CapsuleRecord capsule() { return {point(), point(), real(0.2f, 1.2f)}; }
    // Built from a centre and positive half sizes, not from two random corners, so minpos stays
    // below maxpos on each axis. A centre x of 1 with half size 0.5 gives 0.5 to 1.5.
    AabbRecord box() {
        const Vector3 c = point(), h = v(real(0.2f, 1.5f), real(0.2f, 1.5f), real(0.2f, 1.5f));
        return {sub(c, h), add(c, h)};
    }
    // A rigid frame: rows from a random rotation, row 3 the centre.
    ObbRecord obb() {
        const Vector3 x = unit();
        // Crossing a second random direction with x gives a vector perpendicular to x, and
        // normalising it is needed because the cross product's length is the sine of the angle
        // between the two.
        const Vector3 y = normalised(cross(unit(), x));
        // x and y are already perpendicular unit vectors, so their cross product completes a
        // right-handed frame; the normalise in the next array only trims rounding.
        const Vector3 z = cross(x, y);
        ObbRecord b;
        // Clears the fourth column too, which the loop below doesn't write; m[3][3] is then set to
        // 1 to make the matrix an affine transform.
        b.coord = {};
        const Vector3 rows[3] = {x, y, normalised(z)};
        for (u32 i = 0; i < 3; ++i) {
            b.coord.m[i][0] = rows[i].x;
            b.coord.m[i][1] = rows[i].y;
            b.coord.m[i][2] = rows[i].z;
        }
        const Vector3 c = point();
        b.coord.m[3][0] = c.x;
        b.coord.m[3][1] = c.y;
        b.coord.m[3][2] = c.z;
        b.coord.m[3][3] = 1.0f;
        b.extent = v(real(0.2f, 1.5f), real(0.2f, 1.5f), real(0.2f, 1.5f));
        return b;
    }
    TriangleRecord triangle() { return {point(), point(), point()}; }
    // The normal is a unit vector, which the gap functions further down rely on: only then is
    // dot(n, x) + d a true distance.
    PlaneRecord plane() {
        const Vector3 n = unit();
        return {{n.x, n.y, n.z}, real(-2.0f, 2.0f)};
    }
    RayRecord ray() { return {point(5.0f), unit()}; }
    // Aimed near `target`, so that about half the casts hit.
    RayRecord rayTowards(const Vector3& target) {
        // Origins come from a wider cube than the shapes' centres, 5 against 3, so many casts
        // start outside the shape, while some still start inside or close to it.
        const Vector3 o = point(5.0f);
        return {o, normalised(sub(add(target, point(1.0f)), o))};
    }
    SegmentRecord segmentTowards(const Vector3& target) {
        // Length is drawn separately from the aim, so a segment can point at its target and still
        // stop short: with the target 6 away, a length of 2 ends well before it. This gives misses
        // that a ray on the same line wouldn't have.
        const RayRecord r = rayTowards(target);
        return {r.from, add(r.from, scale(r.dir, real(0.5f, 10.0f)))};
    }
    // Direction and length are independent here as well. The aim point is the target shifted by up
    // to 1 on each axis, and the result is between 0.5 and 8 long whatever the distance to the
    // target, so some motions end before contact and others pass beyond it.
    Vector3 motionTowards(const Vector3& from, const Vector3& target) {
        return scale(normalised(sub(add(target, point(1.0f)), from)), real(0.5f, 8.0f));
    }
};

Vector3 centreOfBox(const AabbRecord& b) {
    return scale(add(b.minpos, b.maxpos), 0.5f);
}
Vector3 centreOfObb(const ObbRecord& b) {
    return v(b.coord.m[3][0], b.coord.m[3][1], b.coord.m[3][2]);
}

// One sweep under test. `make` draws a fresh input from the generator and returns a Call bound to
// it, so the same input can be run many times with different output pointers.
struct Routine {
    std::string name;
    std::function<Call(Gen&)> make;
};

// The table behind the first test. Every entry follows one pattern: draw all random values in the
// outer lambda, then capture them by value in the returned Call. A draw made inside the Call would
// give each repetition a different input, and the comparison between masks would mean nothing.
// Capturing by reference would leave the Call with dangling locals once `make` returns.
std::vector<Routine> routines() {
    std::vector<Routine> list;
    // The name does double duty as the trace label and the source of the seed, so renaming an
    // entry also gives it a new set of inputs.
    auto put = [&](std::string name, std::function<Call(Gen&)> make) {
        list.push_back({std::move(name), make});
    };
    put("sweepLinePlane", [](Gen& g) {
        const RayRecord l = g.ray();
        const PlaneRecord p = g.plane();
        return Call([=](f32* t, GeomContact* a, GeomContact* b) { return sweepLinePlane(l, p, t, a, b); });
    });
    put("sweepRayPlane", [](Gen& g) {
        const RayRecord l = g.ray();
        const PlaneRecord p = g.plane();
        return Call([=](f32* t, GeomContact* a, GeomContact* b) { return sweepRayPlane(l, p, t, a, b); });
    });
    put("sweepRayPlaneXZ", [](Gen& g) {
        const RayRecord l = g.ray();
        const f32 h = g.real(-2, 2);
        // `&h` is the address of the closure's own copy of the height, not of the local in `make`,
        // so the pointer stays valid for as long as the Call exists.
        return Call([=](f32* t, GeomContact* a, GeomContact* b) { return sweepRayPlaneXZ(l, &h, t, a, b); });
    });
    put("sweepRayYPlaneXZ", [](Gen& g) {
        // The second field takes any value in [-2, 2) here, whereas the vertical rays against
        // spheres, capsules and boxes below pass exactly 1 or -1.
        const RayYRecord l{g.point(), g.real(-2, 2)};
        const f32 h = g.real(-2, 2);
        return Call([=](f32* t, GeomContact* a, GeomContact* b) { return sweepRayYPlaneXZ(l, &h, t, a, b); });
    });
    put("sweepSegmentPlaneXZ", [](Gen& g) {
        const SegmentRecord s{g.point(), g.point()};
        const f32 h = g.real(-2, 2);
        return Call(
            [=](f32* t, GeomContact* a, GeomContact* b) { return sweepSegmentPlaneXZ(s, &h, t, a, b); });
    });
    put("sweepSpherePlane", [](Gen& g) {
        const SphereRecord s = g.sphere();
        const PlaneRecord p = g.plane();
        // Not aimed at the plane. A plane has no edge to miss, so a random motion of up to 6 on
        // each axis already crosses it often enough.
        const Vector3 m = g.point(6.0f);
        return Call(
            [=](f32* t, GeomContact* a, GeomContact* b) { return sweepSpherePlane(s, p, m, t, a, b); });
    });
    put("sweepSpherePlaneXZ", [](Gen& g) {
        const SphereRecord s = g.sphere();
        const f32 h = g.real(-2, 2);
        const Vector3 m = g.point(6.0f);
        return Call(
            [=](f32* t, GeomContact* a, GeomContact* b) { return sweepSpherePlaneXZ(s, &h, m, t, a, b); });
    });
    put("sweepAABBPlane", [](Gen& g) {
        const AabbRecord box = g.box();
        const PlaneRecord p = g.plane();
        const Vector3 m = g.point(6.0f);
        return Call(
            [=](f32* t, GeomContact* a, GeomContact* b) { return sweepAABBPlane(box, p, m, t, a, b); });
    });
    put("sweepRaySphere", [](Gen& g) {
        const SphereRecord s = g.sphere();
        const RayRecord r = g.rayTowards(of3(s.pos));
        return Call([=](f32* t, GeomContact* a, GeomContact* b) { return sweepRaySphere(r, s, t, a, b); });
    });
    put("sweepRayYSphere", [](Gen& g) {
        const SphereRecord s = g.sphere();
        // The start is offset from the sphere's centre by up to 1.5 on x and z, the same limit as
        // the largest radius, so both hits and misses occur. An offset of (1.2, 0.9) lies 1.5 from
        // the axis and misses a sphere of radius 1. The height and the sign are drawn
        // independently, so some rays point away from the sphere.
        const RayYRecord r{add(of3(s.pos), v(g.real(-1.5f, 1.5f), g.real(-5, 5), g.real(-1.5f, 1.5f))),
                           g.real(-1, 1) < 0 ? -1.0f : 1.0f};
        return Call([=](f32* t, GeomContact* a, GeomContact* b) { return sweepRayYSphere(r, s, t, a, b); });
    });
    put("sweepLineSphere", [](Gen& g) {
        const SphereRecord s = g.sphere();
        const RayRecord r = g.rayTowards(of3(s.pos));
        return Call([=](f32* t, GeomContact* a, GeomContact* b) { return sweepLineSphere(r, s, t, a, b); });
    });
    put("sweepSegmentSphere", [](Gen& g) {
        const SphereRecord s = g.sphere();
        const SegmentRecord seg = g.segmentTowards(of3(s.pos));
        return Call(
            [=](f32* t, GeomContact* a, GeomContact* b) { return sweepSegmentSphere(seg, s, t, a, b); });
    });
    put("sweepSphereSphere", [](Gen& g) {
        const SphereRecord s = g.sphere(), o = g.sphere();
        const Vector3 m = g.motionTowards(of3(s.pos), of3(o.pos));
        return Call(
            [=](f32* t, GeomContact* a, GeomContact* b) { return sweepSphereSphere(s, o, m, t, a, b); });
    });
    put("sweepRaySphereCap", [](Gen& g) {
        const SphereRecord s = g.sphere();
        const RayRecord r = g.rayTowards(of3(s.pos));
        // A coin toss, so both values of the flag are covered by the one entry. It is drawn once
        // per input and then stays fixed for all of the mask calls.
        const bool exit = g.real(0, 1) < 0.5f;
        return Call(
            [=](f32* t, GeomContact* a, GeomContact* b) { return sweepRaySphereCap(r, s, exit, t, a, b); });
    });
    put("sweepRayYSphereCap", [](Gen& g) {
        const SphereRecord s = g.sphere();
        const RayYRecord r{add(of3(s.pos), v(g.real(-1.5f, 1.5f), g.real(-5, 5), g.real(-1.5f, 1.5f))), 1.0f};
        const bool exit = g.real(0, 1) < 0.5f;
        return Call(
            [=](f32* t, GeomContact* a, GeomContact* b) { return sweepRayYSphereCap(r, s, exit, t, a, b); });
    });
    put("sweepRayCapsule", [](Gen& g) {
        const CapsuleRecord c = g.capsule();
        // Aimed near one end of the axis rather than its middle, which brings the rounded cap into
        // play as well as the side.
        const RayRecord r = g.rayTowards(c.p0);
        return Call([=](f32* t, GeomContact* a, GeomContact* b) { return sweepRayCapsule(r, c, t, a, b); });
    });
    put("sweepRayYCapsule", [](Gen& g) {
        const CapsuleRecord c = g.capsule();
        const RayYRecord r{add(c.p0, v(g.real(-1, 1), g.real(-5, 5), g.real(-1, 1))),
                           g.real(-1, 1) < 0 ? -1.0f : 1.0f};
        return Call([=](f32* t, GeomContact* a, GeomContact* b) { return sweepRayYCapsule(r, c, t, a, b); });
    });
    put("sweepLineCapsule", [](Gen& g) {
        const CapsuleRecord c = g.capsule();
        const RayRecord r = g.rayTowards(c.p1);
        return Call([=](f32* t, GeomContact* a, GeomContact* b) { return sweepLineCapsule(r, c, t, a, b); });
    });
    put("sweepSegmentCapsule", [](Gen& g) {
        const CapsuleRecord c = g.capsule();
        const SegmentRecord s = g.segmentTowards(c.p0);
        return Call(
            [=](f32* t, GeomContact* a, GeomContact* b) { return sweepSegmentCapsule(s, c, t, a, b); });
    });
    put("sweepSphereCapsule", [](Gen& g) {
        const SphereRecord s = g.sphere();
        const CapsuleRecord c = g.capsule();
        const Vector3 m = g.motionTowards(of3(s.pos), c.p1);
        return Call(
            [=](f32* t, GeomContact* a, GeomContact* b) { return sweepSphereCapsule(s, c, m, t, a, b); });
    });
    put("sweepRayAABB", [](Gen& g) {
        const AabbRecord box = g.box();
        const RayRecord r = g.rayTowards(centreOfBox(box));
        return Call([=](f32* t, GeomContact* a, GeomContact* b) { return sweepRayAABB(r, box, t, a, b); });
    });
    put("sweepRayOBB", [](Gen& g) {
        const ObbRecord box = g.obb();
        const RayRecord r = g.rayTowards(centreOfObb(box));
        return Call([=](f32* t, GeomContact* a, GeomContact* b) { return sweepRayOBB(r, box, t, a, b); });
    });
    put("sweepRayYAABB", [](Gen& g) {
        const AabbRecord box = g.box();
        const RayYRecord r{add(centreOfBox(box), v(g.real(-2, 2), g.real(-5, 5), g.real(-2, 2))),
                           g.real(-1, 1) < 0 ? -1.0f : 1.0f};
        return Call([=](f32* t, GeomContact* a, GeomContact* b) { return sweepRayYAABB(r, box, t, a, b); });
    });
    put("sweepRayYOBB", [](Gen& g) {
        const ObbRecord box = g.obb();
        // The sign is fixed at -1 while the start height ranges 5 either way from the centre, so
        // hits and misses come from the start position alone.
        const RayYRecord r{add(centreOfObb(box), v(g.real(-2, 2), g.real(-5, 5), g.real(-2, 2))), -1.0f};
        return Call([=](f32* t, GeomContact* a, GeomContact* b) { return sweepRayYOBB(r, box, t, a, b); });
    });
    put("sweepSegmentAABB", [](Gen& g) {
        const AabbRecord box = g.box();
        const SegmentRecord s = g.segmentTowards(centreOfBox(box));
        return Call(
            [=](f32* t, GeomContact* a, GeomContact* b) { return sweepSegmentAABB(s, box, t, a, b); });
    });
    put("sweepSegmentOBB", [](Gen& g) {
        const ObbRecord box = g.obb();
        const SegmentRecord s = g.segmentTowards(centreOfObb(box));
        return Call([=](f32* t, GeomContact* a, GeomContact* b) { return sweepSegmentOBB(s, box, t, a, b); });
    });
    put("sweepLineAABB", [](Gen& g) {
        const AabbRecord box = g.box();
        const RayRecord r = g.rayTowards(centreOfBox(box));
        return Call([=](f32* t, GeomContact* a, GeomContact* b) { return sweepLineAABB(r, box, t, a, b); });
    });
    put("sweepLineOBB", [](Gen& g) {
        const ObbRecord box = g.obb();
        const RayRecord r = g.rayTowards(centreOfObb(box));
        return Call([=](f32* t, GeomContact* a, GeomContact* b) { return sweepLineOBB(r, box, t, a, b); });
    });
    put("sweepRayTriangle", [](Gen& g) {
        const TriangleRecord tri = g.triangle();
        // With the aim scattered about a corner, paths fall on both sides of the two edges that
        // meet there, where deciding between hit and miss is hardest.
        const RayRecord r = g.rayTowards(tri.p0);
        return Call(
            [=](f32* t, GeomContact* a, GeomContact* b) { return sweepRayTriangle(r, tri, t, a, b); });
    });
    put("sweepLineTriangle", [](Gen& g) {
        const TriangleRecord tri = g.triangle();
        const RayRecord r = g.rayTowards(tri.p1);
        return Call(
            [=](f32* t, GeomContact* a, GeomContact* b) { return sweepLineTriangle(r, tri, t, a, b); });
    });
    put("sweepSegmentTriangle", [](Gen& g) {
        const TriangleRecord tri = g.triangle();
        // The centroid is a convex mix of the corners and so lies inside the triangle. The
        // segment's limited length already costs some hits, and the more central aim makes up for
        // part of that.
        const SegmentRecord s = g.segmentTowards(scale(add(add(tri.p0, tri.p1), tri.p2), 1.0f / 3.0f));
        return Call(
            [=](f32* t, GeomContact* a, GeomContact* b) { return sweepSegmentTriangle(s, tri, t, a, b); });
    });
    put("sweepSphereAABB", [](Gen& g) {
        const SphereRecord s = g.sphere();
        const AabbRecord box = g.box();
        const Vector3 m = g.motionTowards(of3(s.pos), centreOfBox(box));
        return Call(
            [=](f32* t, GeomContact* a, GeomContact* b) { return sweepSphereAABB(s, box, m, t, a, b); });
    });
    put("sweepSphereOBB", [](Gen& g) {
        const SphereRecord s = g.sphere();
        const ObbRecord box = g.obb();
        const Vector3 m = g.motionTowards(of3(s.pos), centreOfObb(box));
        return Call(
            [=](f32* t, GeomContact* a, GeomContact* b) { return sweepSphereOBB(s, box, m, t, a, b); });
    });
    put("sweepSphereTriangle", [](Gen& g) {
        const SphereRecord s = g.sphere();
        const TriangleRecord tri = g.triangle();
        const Vector3 m = g.motionTowards(of3(s.pos), tri.p0);
        return Call(
            [=](f32* t, GeomContact* a, GeomContact* b) { return sweepSphereTriangle(s, tri, m, t, a, b); });
    });
    put("sweepCapsuleSphere", [](Gen& g) {
        const CapsuleRecord c = g.capsule();
        const SphereRecord o = g.sphere();
        const Vector3 m = g.motionTowards(c.p0, of3(o.pos));
        return Call(
            [=](f32* t, GeomContact* a, GeomContact* b) { return sweepCapsuleSphere(c, o, m, t, a, b); });
    });
    put("sweepCapsuleCapsule", [](Gen& g) {
        const CapsuleRecord c = g.capsule(), o = g.capsule();
        // The motion is reckoned from the moving capsule's p0, but the whole capsule travels with
        // it, so first contact may come from the other end or the side.
        const Vector3 m = g.motionTowards(c.p0, o.p1);
        return Call(
            [=](f32* t, GeomContact* a, GeomContact* b) { return sweepCapsuleCapsule(c, o, m, t, a, b); });
    });
    put("sweepCapsuleAABB", [](Gen& g) {
        const CapsuleRecord c = g.capsule();
        const AabbRecord box = g.box();
        const Vector3 m = g.motionTowards(c.p1, centreOfBox(box));
        return Call(
            [=](f32* t, GeomContact* a, GeomContact* b) { return sweepCapsuleAABB(c, box, m, t, a, b); });
    });
    put("sweepCapsuleOBB", [](Gen& g) {
        const CapsuleRecord c = g.capsule();
        const ObbRecord box = g.obb();
        const Vector3 m = g.motionTowards(c.p0, centreOfObb(box));
        return Call(
            [=](f32* t, GeomContact* a, GeomContact* b) { return sweepCapsuleOBB(c, box, m, t, a, b); });
    });
    put("sweepCapsuleTriangle", [](Gen& g) {
        const CapsuleRecord c = g.capsule();
        const TriangleRecord tri = g.triangle();
        const Vector3 m = g.motionTowards(c.p0, tri.p2);
        return Call(
            [=](f32* t, GeomContact* a, GeomContact* b) { return sweepCapsuleTriangle(c, tri, m, t, a, b); });
    });
    return list;
}

// Compares exactly, without tolerance: leaving out an output must not change even the last bit of
// the others. It goes field by field because padding bytes could differ under a raw memory
// compare. A NaN in any compared float makes the result false, as NaN never equals itself.
bool sameRecord(const GeomContact& x, const GeomContact& y) {
    return x.pos.x == y.pos.x && x.pos.y == y.pos.y && x.pos.z == y.pos.z && x.normal.x == y.normal.x &&
           x.normal.y == y.normal.y && x.normal.z == y.normal.z && x.distance == y.distance &&
           x.toi == y.toi && x.bFind == y.bFind;
}

// For each of 300 inputs per routine, one call with all three outputs sets the reference, and
// seven calls with some outputs missing must agree with it. Only after that are the reference's
// two records checked against each other. An ASSERT failure leaves the whole test, so the routines
// later in the table aren't run; an EXPECT failure lets it go on.
TEST(SweepContract, NullOutputsSharedPointAndOppositeNormals) {
    for (const Routine& routine : routines()) {
        SCOPED_TRACE(routine.name);
        // Each routine gets its own generator, so adding or removing an entry leaves the inputs of
        // the others alone. std::hash isn't specified to give the same value in every standard
        // library, so an input number from a failure belongs to the build that printed it.
        Gen g(std::hash<std::string>{}(routine.name) & 0xFFFFu);
        u32 hits = 0;
        for (u32 i = 0; i < 300; ++i) {
            const Call call = routine.make(g);
            // The time and records start from the same known values here and in the mask loop. An
            // output that a routine leaves untouched, say on a miss, then still compares equal,
            // while one written in only some of the calls shows up as a difference.
            f32 t = 7.0f;
            GeomContact a = markedRecord(), b = markedRecord();
            const bool result = call(&t, &a, &b);
            // The bits choose the outputs: 1 the time, 2 the first record, 4 the second. Mask 5
            // passes the time and second record with null for the first. The loop stops before 7
            // because all three together is the reference call above.
            for (u32 mask = 0; mask < 7; ++mask) {
                f32 mt = 7.0f;
                GeomContact ma = markedRecord(), mb = markedRecord();
                const bool r =
                    call(mask & 1 ? &mt : nullptr, mask & 2 ? &ma : nullptr, mask & 4 ? &mb : nullptr);
                ASSERT_EQ(r, result) << "input " << i << " mask " << mask;
                // Only requested outputs are compared; the others still hold their starting
                // values, which may differ from the reference without anything being wrong.
                if (mask & 1) {
                    EXPECT_EQ(mt, t) << i;
                }
                if (mask & 2) {
                    EXPECT_TRUE(sameRecord(ma, a)) << i;
                }
                if (mask & 4) {
                    EXPECT_TRUE(sameRecord(mb, b)) << i;
                }
            }
            // Runs for misses as well as hits, so even an output that accompanies a false result
            // may not hold NaN.
            ASSERT_FALSE(std::isnan(t) || std::isnan(a.pos.x) || std::isnan(a.normal.x) || std::isnan(b.toi))
                << i;
            // A swept hit (not a static answer with its own witness points).
            if (result && a.distance == 0.0f && b.distance == 0.0f) {
                ++hits;
                // Positions and normals get a small tolerance because the two records may be
                // computed by different routes; the time below must match the first record's toi
                // exactly.
                geom_test::expectNear(a.pos, b.pos, 1e-5f);
                geom_test::expectNear(a.normal, scale(b.normal, -1.0f), 1e-5f);
                EXPECT_TRUE(a.bFind && b.bFind) << i;
                EXPECT_EQ(a.toi, t) << i;
            }
        }
        // Guards against an empty pass: if the generator or a routine changed so that hardly
        // anything hit, the checks on the record pairs would never run and the test would still
        // look green.
        EXPECT_GT(hits, 20u);
    }
}

// The exact separation of a moving shape at centre c from its partner; the sweep must first reach
// 0 where a bisection along the motion does.
struct ShapeSweep {
    // `make` fills four linked outputs: the start centre c, the motion m, the distance function
    // and the Call. `gap` takes a position of the moving centre and returns the separation there,
    // negative or zero once the shapes touch. It has to be worked out independently of the sweep,
    // since it serves as the reference answer.
    std::string name;
    std::function<void(Gen&, Vector3& c, Vector3& m, std::function<f32(const Vector3&)>& gap, Call& call)>
        make;
};

// The table behind the second test. Order matters within each entry: c is set first because m is
// aimed from it, and m before `call`, whose [=] copies the value m has at that moment. The
// reference parameters c and m are captured as copies too, so nothing in `gap` or `call` points
// back into the test's locals.
std::vector<ShapeSweep> shapeSweeps() {
    std::vector<ShapeSweep> list;
    list.push_back({"sphere-plane", [](Gen& g, Vector3& c, Vector3& m, auto& gap, Call& call) {
                        const SphereRecord s = g.sphere();
                        const PlaneRecord p = g.plane();
                        c = of3(s.pos);
                        // The target is the foot of the perpendicular from c. With n = (0, 1, 0),
                        // d = -1 and c = (0, 4, 0) the signed distance is 3, and c - 3n = (0, 1,
                        // 0) lies on the plane. This aims the motion at the plane from whichever
                        // side the sphere starts.
                        m = g.motionTowards(c, sub(c, scale(of3(p.n), dot(of3(p.n), c) + p.d)));
                        // The absolute value makes the plane two-sided: a signed distance of -3
                        // with radius 1 gives a gap of 2, the same as for +3.
                        gap = [=](const Vector3& x) { return std::fabs(dot(of3(p.n), x) + p.d) - s.r; };
                        call = [=](f32* t, GeomContact* a, GeomContact* b) {
                            return sweepSpherePlane(s, p, m, t, a, b);
                        };
                    }});
    list.push_back({"box-plane", [](Gen& g, Vector3& c, Vector3& m, auto& gap, Call& call) {
                        const AabbRecord box = g.box();
                        const PlaneRecord p = g.plane();
                        c = centreOfBox(box);
                        m = g.motionTowards(c, sub(c, scale(of3(p.n), dot(of3(p.n), c) + p.d)));
                        const Vector3 n = of3(p.n), h = sub(box.maxpos, c);
                        // The box's reach along the normal, from its centre to its farthest
                        // corner. For n = (0.6, 0.8, 0) and h = (1, 0.5, 2) it is 0.6 + 0.4 + 0 =
                        // 1. It doesn't change as the box slides, so it is computed once and the
                        // box can then be treated like a sphere of that radius.
                        const f32 extent = std::fabs(n.x) * h.x + std::fabs(n.y) * h.y + std::fabs(n.z) * h.z;
                        gap = [=](const Vector3& x) { return std::fabs(dot(n, x) + p.d) - extent; };
                        call = [=](f32* t, GeomContact* a, GeomContact* b) {
                            return sweepAABBPlane(box, p, m, t, a, b);
                        };
                    }});
    list.push_back({"sphere-sphere", [](Gen& g, Vector3& c, Vector3& m, auto& gap, Call& call) {
                        const SphereRecord s = g.sphere(), o = g.sphere();
                        c = of3(s.pos);
                        m = g.motionTowards(c, of3(o.pos));
                        gap = [=](const Vector3& x) { return length(sub(x, of3(o.pos))) - s.r - o.r; };
                        call = [=](f32* t, GeomContact* a, GeomContact* b) {
                            return sweepSphereSphere(s, o, m, t, a, b);
                        };
                    }});
    list.push_back({"sphere-capsule", [](Gen& g, Vector3& c, Vector3& m, auto& gap, Call& call) {
                        const SphereRecord s = g.sphere();
                        const CapsuleRecord cap = g.capsule();
                        c = of3(s.pos);
                        m = g.motionTowards(c, scale(add(cap.p0, cap.p1), 0.5f));
                        gap = [=](const Vector3& x) {
                            // Both radii come off the distance between centre and axis: a distance
                            // of 3 with radii 1 and 0.5 leaves a gap of 1.5. The root has to be
                            // taken first, as radii can't be subtracted from a squared distance.
                            return std::sqrt(sqDistPointSegment({cap.p0, cap.p1}, x, nullptr)) - cap.r - s.r;
                        };
                        call = [=](f32* t, GeomContact* a, GeomContact* b) {
                            return sweepSphereCapsule(s, cap, m, t, a, b);
                        };
                    }});
    list.push_back({"sphere-box", [](Gen& g, Vector3& c, Vector3& m, auto& gap, Call& call) {
                        const SphereRecord s = g.sphere();
                        const AabbRecord box = g.box();
                        c = of3(s.pos);
                        m = g.motionTowards(c, centreOfBox(box));
                        gap = [=](const Vector3& x) { return std::sqrt(sqDistPointAABB(box, x)) - s.r; };
                        call = [=](f32* t, GeomContact* a, GeomContact* b) {
                            return sweepSphereAABB(s, box, m, t, a, b);
                        };
                    }});
    list.push_back({"sphere-oriented-box", [](Gen& g, Vector3& c, Vector3& m, auto& gap, Call& call) {
                        const SphereRecord s = g.sphere();
                        const ObbRecord box = g.obb();
                        c = of3(s.pos);
                        m = g.motionTowards(c, centreOfObb(box));
                        gap = [=](const Vector3& x) {
                            // Receives the closest point, which the gap has no use for; only the
                            // returned squared distance counts.
                            Vector3 closest;
                            return std::sqrt(sqDistPointOBB(box, x, closest)) - s.r;
                        };
                        call = [=](f32* t, GeomContact* a, GeomContact* b) {
                            return sweepSphereOBB(s, box, m, t, a, b);
                        };
                    }});
    list.push_back({"sphere-triangle", [](Gen& g, Vector3& c, Vector3& m, auto& gap, Call& call) {
                        const SphereRecord s = g.sphere();
                        const TriangleRecord tri = g.triangle();
                        c = of3(s.pos);
                        m = g.motionTowards(c, scale(add(add(tri.p0, tri.p1), tri.p2), 1.0f / 3.0f));
                        gap = [=](const Vector3& x) { return std::sqrt(sqDistTrianglePoint(tri, x)) - s.r; };
                        call = [=](f32* t, GeomContact* a, GeomContact* b) {
                            return sweepSphereTriangle(s, tri, m, t, a, b);
                        };
                    }});
    list.push_back({"sphere-mesh-triangle", [](Gen& g, Vector3& c, Vector3& m, auto& gap, Call& call) {
                        const SphereRecord s = g.sphere();
                        const TriangleRecord tri = g.triangle();
                        // This sweep takes the triangle's normal as an argument, so it is derived
                        // from the corner order p0, p1, p2 and normalised. Swapping two corners
                        // would flip it.
                        const Vector3 n = normalised(cross(sub(tri.p1, tri.p0), sub(tri.p2, tri.p0)));
                        c = of3(s.pos);
                        m = g.motionTowards(c, scale(add(add(tri.p0, tri.p1), tri.p2), 1.0f / 3.0f));
                        gap = [=](const Vector3& x) { return std::sqrt(sqDistTrianglePoint(tri, x)) - s.r; };
                        // Adapts a routine with a single record to the Call signature. The time is
                        // copied from the record's toi, and the second record is ignored. Unlike
                        // the Calls in the first table, this one writes through `t` without a null
                        // check, so it needs a valid time pointer; the same goes for the two cell
                        // entries below.
                        call = [=](f32* t, GeomContact* a, GeomContact*) {
                            GeomContact k;
                            const bool hit = sweepSphereMeshTriangle(s, tri, n, m, &k, true, true, true);
                            *t = k.toi;
                            if (a)
                                *a = k;
                            return hit;
                        };
                    }});
    list.push_back({"sphere-flat-cell", [](Gen& g, Vector3& c, Vector3& m, auto& gap, Call& call) {
                        const SphereRecord s = g.sphere();
                        // x1 and z1 are built by adding at least 0.3 to x0 and z0, so the cell has
                        // area and the bounds reach std::clamp in the right order; a low bound
                        // above the high one is undefined behaviour there.
                        const f32 x0 = g.real(-2, 0), z0 = g.real(-2, 0), x1 = x0 + g.real(0.3f, 2),
                                  z1 = z0 + g.real(0.3f, 2), y = g.real(-1, 1);
                        const CellRect cell = geom_test::flatCell(x0, z0, x1, z1, y);
                        c = of3(s.pos);
                        m = g.motionTowards(c, v(0.5f * (x0 + x1), y, 0.5f * (z0 + z1)));
                        gap = [=](const Vector3& p) {
                            // Closest point of the flat rectangle: x and z are clamped separately
                            // and the height is the cell's own. For a cell from 0 to 1 on both
                            // axes at y = 0, the point (2, 3, 0.5) clamps to (1, 0, 0.5).
                            const Vector3 q = v(std::clamp(p.x, x0, x1), y, std::clamp(p.z, z0, z1));
                            return length(sub(p, q)) - s.r;
                        };
                        call = [=](f32* t, GeomContact* a, GeomContact*) {
                            GeomContact k;
                            u32 region = 0;
                            const bool hit = sweepSphereCellRect(s, cell, m, &k, &region, false);
                            *t = k.toi;
                            if (a)
                                *a = k;
                            return hit;
                        };
                    }});
    list.push_back({"sphere-sloped-cell", [](Gen& g, Vector3& c, Vector3& m, auto& gap, Call& call) {
                        const SphereRecord s = g.sphere();
                        const Vector3 e1 = scale(g.unit(), g.real(0.5f, 2.5f));
                        // Crossing with e1 makes the second edge perpendicular to the first. The
                        // gap below depends on this: clamping along each edge on its own finds the
                        // closest point only when the cell is a rectangle.
                        const Vector3 e0 = scale(normalised(cross(e1, g.unit())), g.real(0.5f, 2.5f));
                        const Vector3 c00 = g.point(1.5f);
                        const CellQuad q = geom_test::cellQuad(c00, e1, e0);
                        c = of3(s.pos);
                        // The midpoint of the diagonal from c00 to c11 is the rectangle's centre.
                        m = g.motionTowards(c, scale(add(q.c00, q.c11), 0.5f));
                        gap = [=](const Vector3& p) {
                            const Vector3 rel = sub(p, q.c00);
                            // Measures the point along each unit edge and limits it to that edge's
                            // length. With lenE1 = 2, a projection of 3 becomes 2 and one of -1
                            // becomes 0. The next statement rebuilds the closest point from the
                            // two clamped values.
                            const f32 a1 = std::clamp(dot(rel, q.unitE1), 0.0f, q.lenE1),
                                      a0 = std::clamp(dot(rel, q.unitE0), 0.0f, q.lenE0);
                            return length(sub(p, add(q.c00, add(scale(q.unitE1, a1), scale(q.unitE0, a0))))) -
                                   s.r;
                        };
                        call = [=](f32* t, GeomContact* a, GeomContact*) {
                            GeomContact k;
                            u32 region = 0;
                            const bool hit = sweepSphereCellQuad(s, q, m, &k, &region, false);
                            *t = k.toi;
                            if (a)
                                *a = k;
                            return hit;
                        };
                    }});
    return list;
}

// For each input the reference is found first: coarse samples along the path look for the first
// touching position, and bisection narrows it down. Then the sweep runs, and both the hit and the
// travelled distance must agree. Inputs too close to call are dropped before `compared` is
// counted.
TEST(SweepContract, ShapeSweepsMatchABisectionOfTheirDistance) {
    // Motions are at most about 8 long, so neighbouring samples are no more than about 0.02 apart.
    constexpr u32 kSamples = 400;
    constexpr f32 kAmbiguous = 0.01f;
    for (const ShapeSweep& sweep : shapeSweeps()) {
        SCOPED_TRACE(sweep.name);
        Gen g(std::hash<std::string>{}(sweep.name) & 0xFFFFu);
        u32 compared = 0, hits = 0;
        for (u32 i = 0; i < 2000; ++i) {
            Vector3 c, m;
            std::function<f32(const Vector3&)> gap;
            Call call;
            sweep.make(g, c, m, gap, call);
            const f32 L = length(m);
            // Shapes that start in contact, or nearly so, are left out, so this test covers only
            // sweeps from a separated start. It also makes lo = 0 a valid lower end for the
            // bisection, since the gap there is known to be positive.
            if (gap(c) < kAmbiguous || L < 0.1f)
                continue;
            // A unit direction, so that tk, lo and hi are distances travelled and not fractions of
            // the motion. The sweep's t is compared in the same unit: halfway along a motion of
            // length 8 is 4, not 0.5.
            const Vector3 u = scale(m, 1.0f / L);
            // A negative hi means no contact has been found. It ends the sampling loop once set,
            // and afterwards stands for the expected miss.
            f32 minGap = gap(c), lo = 0.0f, hi = -1.0f;
            for (u32 k = 1; k <= kSamples && hi < 0.0f; ++k) {
                // The cast comes before the division, so it is done in floating point: with L = 8,
                // k = 100 gives 8 * 100 / 400 = 2.
                const f32 tk = L * static_cast<f32>(k) / kSamples, gk = gap(add(c, scale(u, tk)));
                minGap = std::min(minGap, gk);
                // Stops at the first touching sample, not the deepest, because the sweep reports
                // first contact. lo then holds the last separated position, one step earlier, and
                // the two bracket the crossing.
                if (gk <= 0.0f)
                    hi = tk;
                else
                    lo = tk;
            }
            // Grazing paths, and contacts at the very end of the motion, are rounding's to decide.
            if (std::fabs(minGap) < kAmbiguous || (hi >= 0.0f && hi > L - 2.0f * L / kSamples))
                continue;
            if (hi >= 0.0f)
                for (u32 k = 0; k < 40; ++k) {
                    // Each round halves the bracket and keeps the gap positive at lo and zero or
                    // negative at hi. The conditional below picks which of the two variables is
                    // assigned. Forty halvings of a step of at most 0.02 go past what a float can
                    // resolve, so hi ends up as close as the gap function allows.
                    const f32 mid = 0.5f * (lo + hi);
                    (gap(add(c, scale(u, mid))) <= 0.0f ? hi : lo) = mid;
                }
            ++compared;
            f32 t = 0.0f;
            GeomContact a;
            // The second record is null because the adapted single-record entries never fill it.
            // The time pointer is always supplied, which those entries need.
            const bool got = call(&t, &a, nullptr);
            ASSERT_EQ(got, hi >= 0.0f) << "input " << i;
            if (got) {
                ++hits;
                // The tolerance grows with the path because float error does: it is 0.00081 for a
                // motion of 8 and 0.00006 for one of 0.5.
                EXPECT_NEAR(t, hi, 1e-4f * L + 1e-5f) << "input " << i;
            }
        }
        // With so many inputs skipped above, these floors make sure that enough of the 2000 were
        // really compared, and that enough of those were hits and not just agreed misses.
        EXPECT_GT(compared, 200u);
        EXPECT_GT(hits, 50u);
    }
}

} // namespace
