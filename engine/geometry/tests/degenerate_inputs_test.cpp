// Segments without length and boxes without thickness: every routine treats such a segment as its
// start point (parameter 0) and lets no NaN out.
#include "engine/core/math/vector_ops.h"
#include "engine/geometry/box_box_contacts.h"
#include "engine/geometry/box_contacts.h"
#include "engine/geometry/box_overlaps.h"
#include "engine/geometry/geometry_distances.h"
#include "engine/geometry/geometry_overlaps.h"
#include "engine/geometry/plane_point_contacts.h"
#include "engine/geometry/sphere_capsule_contacts.h"
#include "engine/geometry/triangle_overlaps.h"

#include "engine/geometry/tests/geometry_test_vectors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

using geom_test::v;

bool finite(const Vector3& p) {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

// Position and normal must be finite, while distance and toi only have to be numbers, so an
// infinite value passes there. Callers run this after misses as well as hits, which means a
// routine may not leave a NaN in its record when nothing touches.
void expectClean(const GeomContact& r, const char* what) {
    EXPECT_TRUE(finite(r.pos)) << what;
    EXPECT_TRUE(finite(r.normal)) << what;
    EXPECT_FALSE(std::isnan(r.distance)) << what;
    EXPECT_FALSE(std::isnan(r.toi)) << what;
}

// Both ends of the segment are the same point p, so dividing by its squared length would be 0/0.
// Each answer is compared with a point, sphere or plain overlap routine that has no such division
// by a segment length to make.
TEST(DegenerateInputs, ZeroLengthSegmentsAreTheirStartPoint) {
    std::mt19937 rng{5150};
    auto u = [&](f32 lo, f32 hi) { return std::uniform_real_distribution<f32>(lo, hi)(rng); };
    auto point = [&] { return v(u(-3, 3), u(-3, 3), u(-3, 3)); };
    for (int n = 0; n < 500; ++n) {
        const Vector3 p = point();
        const SegmentRecord seg{p, p};
        // The lower corner is fixed at -1 and the upper one lies between 0 and 2, while p ranges
        // over -3 to 3 on each axis, so the rounds mix points inside and outside the box.
        const AabbRecord box{v(-1, -1, -1), v(u(0, 2), u(0, 2), u(0, 2))};
        const ObbRecord obb = obbFromAABB(box);
        const SphereRecord sphere{{u(-2, 2), u(-2, 2), u(-2, 2)}, u(0.1f, 2)};
        const CapsuleRecord capsule{point(), point(), u(0.1f, 1)};
        const TriangleRecord tri{point(), point(), point()};
        GeomContact r1, r2;
        // Preset to a value outside the valid 0 to 1 range, so a routine that leaves the parameter
        // unwritten fails the check against 0. The resets to -1 further down serve the same
        // purpose.
        f32 t = -1.0f;

        EXPECT_EQ(contactAABBSegment(box, seg, &r1, &t), contactAABBPoint(box, p, &r2));
        EXPECT_EQ(t, 0.0f);
        expectClean(r1, "box segment");
        t = -1.0f;
        EXPECT_EQ(contactOBBSegment(obb, seg, &r1, &t), contactOBBPoint(obb, p, &r2));
        EXPECT_EQ(t, 0.0f);
        expectClean(r1, "oriented box segment");
        // The squared distances are compared exactly, without a tolerance, so the segment path has
        // to arrive at the same float as the point path.
        EXPECT_EQ(sqDistAABBSegment(box, seg, &t), sqDistPointAABB(box, p));
        EXPECT_EQ(t, 0.0f);
        EXPECT_EQ(isHitOBBSegment(obb, seg), isHitOBBPoint(obb, p));

        t = -1.0f;
        EXPECT_EQ(contactSphereSegment(sphere, seg, &r1, &t), isHitSpherePoint(sphere, p));
        EXPECT_EQ(t, 0.0f);
        expectClean(r1, "sphere segment");
        t = -1.0f;
        EXPECT_EQ(contactCapsuleSegment(capsule, seg, &r1, &t), isHitCapsulePoint(capsule, p));
        EXPECT_EQ(t, 0.0f);
        expectClean(r1, "capsule segment");
        // With equal ends a capsule is a sphere of its radius around p, which is why the sphere
        // test gives the expected answer.
        const CapsuleRecord dot{p, p, 0.5f};
        EXPECT_EQ(contactAABBCapsule(box, dot, &r1, &r2),
                  isHitAABBSphere(box, SphereRecord{{p.x, p.y, p.z}, 0.5f}));
        expectClean(r1, "box dot capsule");
        expectClean(r2, "dot capsule");
        EXPECT_EQ(contactOBBCapsule(obb, dot, &r1, &r2), isHitOBBCapsule(obb, dot));
        expectClean(r2, "oriented box dot capsule");

        Vector3 x;
        t = -1.0f;
        EXPECT_EQ(isHitTriangleSegment(tri, seg, &x, &t), isHitTrianglePoint(tri, p, true, 0.001f - 1e-6f));
        EXPECT_FALSE(std::isnan(t));
        const f32 h = u(-2, 2);
        EXPECT_EQ(contactSegmentPlaneXZ(seg, &h, &t, &r1), contactPointPlaneXZ(&h, p, &r2));
        EXPECT_EQ(t, 0.0f);
        expectClean(r1, "segment horizontal plane");
    }
}

TEST(DegenerateInputs, FlatBoxesGiveCleanRecords) {
    std::mt19937 rng{8};
    auto u = [&](f32 lo, f32 hi) { return std::uniform_real_distribution<f32>(lo, hi)(rng); };
    for (int n = 0; n < 500; ++n) {
        // Boxes with a zero half size: their edges along that axis have no length.
        AabbRecord a{v(u(-2, 0), u(-2, 0), 0), v(u(0, 2), u(0, 2), 0)};
        // This box is flat in y where the other is flat in z, so the pair has zero-length edges
        // along two different axes.
        AabbRecord b{v(u(-2, 0), 0, u(-2, 0)), v(u(0, 2), 0, u(0, 2))};
        const Vector3 shift = v(u(-3, 3), u(-3, 3), u(-3, 3));
        // Both corners get the same shift, so y goes from 0 and 0 to the same value twice and the
        // thickness stays exactly 0.
        b.minpos = add(b.minpos, shift);
        b.maxpos = add(b.maxpos, shift);
        GeomContact ra, rb;
        contactAABBAABB(a, b, &ra, &rb);
        expectClean(ra, "flat boxes");
        expectClean(rb, "flat boxes");
        contactOBBOBB(obbFromAABB(a), obbFromAABB(b), &ra, &rb);
        expectClean(ra, "flat oriented boxes");
        expectClean(rb, "flat oriented boxes");
        // Aligned boxes turned into oriented ones must give the same verdict as the aligned
        // routine, which is called here with null records because only its result matters.
        EXPECT_EQ(isHitOBBOBB(obbFromAABB(a), obbFromAABB(b)), contactAABBAABB(a, b, nullptr, nullptr)) << n;
    }
}

} // namespace
