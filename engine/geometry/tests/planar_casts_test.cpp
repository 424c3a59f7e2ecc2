#include "engine/geometry/geometry_sweeps.h"

#include "engine/core/math/vector_ops.h"
#include "engine/geometry/geometry_sweeps.h"

#include "engine/geometry/tests/geometry_test_vectors.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

namespace {

using geom_test::expectNear;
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

} // namespace
