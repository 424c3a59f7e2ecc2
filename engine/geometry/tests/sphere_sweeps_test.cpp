#include "engine/core/math/vector_ops.h"
#include "engine/geometry/fixed_pair_supports.h"
#include "engine/geometry/geometry_sweeps.h"

#include "engine/geometry/tests/shape_test_records.h"
#include "engine/geometry/tests/sweep_test_support.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using geom_test::axisBox;
using geom_test::cellQuad;
using geom_test::expectMarked;
using geom_test::expectNear;
using geom_test::flatCell;
using geom_test::markedRecord;
using geom_test::of3;
using geom_test::v;

const AabbRecord kBox{v(-1, -1, -1), v(1, 1, 1)};

TEST(SphereBoxSweep, FaceEdgeAndCorner) {
    GeomContact a, b;
    f32 t = -1;
    EXPECT_TRUE(sweepSphereAABB({{-5, 0, 0}, 1.0f}, kBox, v(10, 0, 0), &t, &a, &b));
    EXPECT_FLOAT_EQ(t, 3.0f);
    expectNear(a.pos, v(-1, 0, 0));
    expectNear(b.pos, v(-1, 0, 0));
    expectNear(a.normal, v(1, 0, 0));
    expectNear(b.normal, v(-1, 0, 0));
    EXPECT_FLOAT_EQ(a.toi, 3.0f);
    EXPECT_EQ(b.toi, 0.0f);
    // Past the edge x = -1, y = 1: that edge's capsule.
    EXPECT_TRUE(sweepSphereAABB({{-3, 2.8f, 0}, 0.5f}, kBox, v(6, -6, 0), &t, &a, &b));
    EXPECT_NEAR(t, 2.2074f, 1e-4f);
    expectNear(a.pos, v(-1, 1, 0), 1e-4f);
    expectNear(a.normal, v(0.8782f, -0.4782f, 0), 1e-4f);
    expectNear(b.normal, v(-0.8782f, 0.4782f, 0), 1e-4f);
    // Aimed at the corner (1, 1, 1): its sphere.
    const Vector3 m = v(-4, -4, -4);
    EXPECT_TRUE(sweepSphereAABB({{3, 3, 3}, 0.5f}, kBox, m, &t, &a, &b));
    EXPECT_NEAR(t, length(v(2, 2, 2)) - 0.5f, 1e-4f);
    expectNear(a.pos, v(1, 1, 1), 1e-4f);
    // Passing the corner off its diagonal within the motion: the earliest of its edges.
    EXPECT_TRUE(sweepSphereAABB({{3, 1.2f, 3}, 0.5f}, kBox, v(-4, 0, -4), &t, &a, &b));
    EXPECT_NEAR(a.pos.x, 1.0f, 1e-4f);
    EXPECT_NEAR(a.pos.z, 1.0f, 1e-4f);
    EXPECT_LE(t, length(v(4, 0, 4)));
}

TEST(SphereBoxSweep, ShortTouchingAwayAndOriented) {
    GeomContact a, b;
    f32 t = 7.0f;
    // |m|^2 = 0.0009: the static answer, travel 0, against both kinds of box.
    EXPECT_FALSE(sweepSphereAABB({{-5, 0, 0}, 1.0f}, kBox, v(0.03f, 0, 0), &t, &a, &b));
    EXPECT_EQ(t, 0.0f);
    EXPECT_FLOAT_EQ(a.distance, 3.0f);
    t = 7.0f;
    EXPECT_FALSE(
        sweepSphereOBB({{-5, 0, 0}, 1.0f}, axisBox(v(0, 0, 0), v(1, 1, 1)), v(0.03f, 0, 0), &t, &a, &b));
    EXPECT_EQ(t, 0.0f);
    // Touching and moving: travel 0, toi 0 and bFind in both.
    t = 7.0f;
    EXPECT_TRUE(sweepSphereAABB({{-1.5f, 0, 0}, 0.5f}, kBox, v(3, 1, 0), &t, &a, &b));
    EXPECT_EQ(t, 0.0f);
    EXPECT_EQ(a.toi, 0.0f);
    EXPECT_EQ(b.toi, 0.0f);
    EXPECT_TRUE(a.bFind && b.bFind);
    expectNear(a.pos, v(-1, 0, 0));
    // Moving away, or backed off into the grown box: false, nothing written.
    a = markedRecord();
    EXPECT_FALSE(sweepSphereAABB({{-5, 0, 0}, 1.0f}, kBox, v(-3, 0, 0), &t, &a, nullptr));
    EXPECT_FALSE(sweepSphereAABB({{-2.5f, 0, 0}, 1.0f}, kBox, v(-3, 0, 0), &t, &a, nullptr));
    EXPECT_FALSE(sweepSphereAABB({{-5, 0, 0}, 1.0f}, kBox, v(2, 0, 0), &t, &a, nullptr));
    expectMarked(a);
    // The identity frame answers as the axis-aligned box.
    GeomContact oa, ob;
    f32 ot = -1;
    EXPECT_TRUE(sweepSphereAABB({{-3, 2.8f, 0}, 0.5f}, kBox, v(6, -6, 0), &t, &a, &b));
    EXPECT_TRUE(
        sweepSphereOBB({{-3, 2.8f, 0}, 0.5f}, axisBox(v(0, 0, 0), v(1, 1, 1)), v(6, -6, 0), &ot, &oa, &ob));
    EXPECT_NEAR(ot, t, 1e-6f);
    expectNear(oa.pos, a.pos, 1e-6f);
    expectNear(ob.normal, b.normal, 1e-6f);
}

const TriangleRecord kFloorTriangle{v(0, 0, 0), v(0, 0, 4), v(4, 0, 0)}; // y = 0, normal +y

TEST(SphereTriangleSweep, FaceEdgeAndTouching) {
    GeomContact a, b;
    f32 t = -1;
    EXPECT_TRUE(sweepSphereTriangle({{1, 3, 1}, 1.0f}, kFloorTriangle, v(0, -4, 0), &t, &a, &b));
    EXPECT_FLOAT_EQ(t, 2.0f);
    expectNear(a.pos, v(1, 0, 1));
    expectNear(a.normal, v(0, -1, 0));
    EXPECT_EQ(b.toi, 0.0f);
    // Landing beyond the edge x = 0: that edge's capsule, B's toi the same as A's.
    EXPECT_TRUE(sweepSphereTriangle({{-0.5f, 3, 1}, 1.0f}, kFloorTriangle, v(0, -4, 0), &t, &a, &b));
    expectNear(a.pos, v(0, 0, 1), 1e-4f);
    EXPECT_NEAR(t, 3.0f - std::sqrt(0.75f), 1e-4f);
    EXPECT_EQ(a.toi, b.toi);
    expectNear(a.normal, scale(b.normal, -1.0f));
    // Beyond the edge and passing it: both records written with bFind false.
    a = markedRecord();
    b = markedRecord();
    EXPECT_FALSE(sweepSphereTriangle({{-3, 3, 1}, 1.0f}, kFloorTriangle, v(0, -4, 0), &t, &a, &b));
    EXPECT_FALSE(a.bFind || b.bFind);
    // Reaching the plane within one radius near an edge it already touches: the static contact.
    EXPECT_TRUE(sweepSphereTriangle({{-0.5f, 0.5f, 1}, 1.0f}, kFloorTriangle, v(0, -1, 0), &t, &a, &b));
    EXPECT_EQ(b.toi, 0.0f);
    EXPECT_LT(a.distance, 0.0f);
}

TEST(SphereCellSweep, FlatCell) {
    GeomContact k = markedRecord();
    u32 region = 99;
    // Upward with downwardOnly: nothing written.
    EXPECT_FALSE(
        sweepSphereCellRect({{0.5f, 2, 0.5f}, 0.5f}, flatCell(0, 0, 1, 1, 0), v(0, 1, 0), &k, &region, true));
    expectMarked(k);
    EXPECT_EQ(region, 99u);
    // Down onto the inside: the plane contact, region 0.
    EXPECT_TRUE(sweepSphereCellRect({{0.5f, 2, 0.5f}, 0.5f}, flatCell(0, 0, 1, 1, 0), v(0, -2, 0), &k,
                                    &region, true));
    EXPECT_EQ(region, 0u);
    EXPECT_FLOAT_EQ(k.toi, 1.5f);
    expectNear(k.pos, v(0.5f, 0, 0.5f));
    // Already within r of the corner (0, 0, 0): pos the centre, normal towards the corner.
    const Vector3 c = v(-0.3f, 0.2f, -0.3f);
    EXPECT_TRUE(sweepSphereCellRect({{c.x, c.y, c.z}, 0.5f}, flatCell(0, 0, 1, 1, 0), v(0, -1, 0), &k,
                                    &region, false));
    EXPECT_EQ(region, 5u);
    expectNear(k.pos, c, 1e-5f);
    expectNear(k.normal, normalised(scale(c, -1.0f)), 1e-5f);
    EXPECT_LT(k.distance, 0.0f);
    // Diagonally past the corner (1, 0, 1): its sphere, the point on the corner.
    EXPECT_TRUE(
        sweepSphereCellRect({{2, 1, 2}, 0.5f}, flatCell(0, 0, 1, 1, 0), v(-2, -2, -2), &k, &region, false));
    EXPECT_EQ(region, 10u);
    expectNear(k.pos, v(1, 0, 1), 1e-4f);
    // Past a side, missing it.
    EXPECT_FALSE(
        sweepSphereCellRect({{3, 1, 0.5f}, 0.5f}, flatCell(0, 0, 1, 1, 0), v(0, -2, 0), &k, &region, false));
    EXPECT_EQ(region, 2u);
}

TEST(MeshFaceSweeps, SlopedCell) {
    // A slope rising along x: up by 1 over 2.
    const CellQuad cell = cellQuad(v(0, 0, 0), v(2, 1, 0), v(0, 0, 2));
    ASSERT_GT(cell.n.y, 0.0f);
    GeomContact k = markedRecord();
    u32 region = 99;
    // Moving up the slope with downwardOnly: nothing written.
    EXPECT_FALSE(sweepSphereCellQuad({{1, 3, 1}, 0.5f}, cell, v(0, 1, 0), &k, &region, true));
    expectMarked(k);
    EXPECT_TRUE(sweepSphereCellQuad({{1, 3, 1}, 0.5f}, cell, v(0, -3, 0), &k, &region, true));
    EXPECT_EQ(region, 0u);
    EXPECT_NEAR(dot(of3(cell.n), k.pos) + cell.d, 0.0f, 1e-5f); // on the slope
    expectNear(k.normal, scale(of3(cell.n), -1.0f), 1e-5f);
    // Beyond the c00-c01 side (before along e1): the side's capsule, pos on the side.
    EXPECT_TRUE(sweepSphereCellQuad({{-0.45f, 3, 1}, 0.5f}, cell, v(0, -4, 0), &k, &region, false));
    EXPECT_EQ(region, 1u);
    expectNear(k.pos, v(0, 0, 1), 1e-4f);
    // Within r of the corner c11: the centre, facing the corner.
    const Vector3 c = add(cell.c11, v(0.2f, 0.2f, 0.2f));
    EXPECT_TRUE(sweepSphereCellQuad({{c.x, c.y, c.z}, 0.5f}, cell, v(0, -1, 0), &k, &region, false));
    EXPECT_EQ(region, 10u);
    expectNear(k.pos, c, 1e-5f);
    EXPECT_LT(k.distance, 0.0f);
}

TEST(MeshFaceSweeps, TriangleEdgesSharedAndCollidable) {
    const Vector3 n = v(0, 1, 0);
    GeomContact k;
    // Inside: the plane contact.
    EXPECT_TRUE(
        sweepSphereMeshTriangle({{1, 3, 1}, 0.5f}, kFloorTriangle, n, v(0, -4, 0), &k, true, true, true));
    expectNear(k.pos, v(1, 0, 1));
    // Just beyond the shared edge p0-p1 (x = 0) within 0.001 squared: kept; farther: false.
    EXPECT_TRUE(sweepSphereMeshTriangle({{-0.02f, 3, 1}, 0.5f}, kFloorTriangle, n, v(0, -4, 0), &k, false,
                                        true, true));
    expectNear(k.pos, v(-0.02f, 0, 1));
    EXPECT_FALSE(sweepSphereMeshTriangle({{-0.2f, 3, 1}, 0.5f}, kFloorTriangle, n, v(0, -4, 0), &k, false,
                                         true, true));
    // The same edge collidable: its capsule, pos on the edge.
    EXPECT_TRUE(
        sweepSphereMeshTriangle({{-0.2f, 3, 1}, 0.5f}, kFloorTriangle, n, v(0, -4, 0), &k, true, true, true));
    expectNear(k.pos, v(0, 0, 1), 1e-4f);
    // Already touching with a plane travel of 0: the static contact.
    EXPECT_TRUE(sweepSphereMeshTriangle({{-0.2f, 0.3f, 1}, 0.5f}, kFloorTriangle, n, v(0, -1, 0), &k, true,
                                        true, true));
    EXPECT_EQ(k.toi, 0.0f);
    EXPECT_LT(k.distance, 0.0f);
}

TEST(FixedPairSupports, BoxCapsuleTriangleAndCell) {
    const AabbRecord box{v(-1, -2, -3), v(1, 2, 3)};
    const CapsuleRecord capsule{v(0, 0, 0), v(0, 2, 0), 0.5f};
    const TriangleRecord tri{v(1, 0, 0), v(0, 1, 0), v(0, 0, 1)}; // equal sums
    const CellQuad cell = cellQuad(v(0, 0, 0), v(2, 1, 0), v(0, 0, 2));

    AABBTrianglePair boxPair(box, tri);
    boxPair.evaluate(v(1, 0, 0));
    expectNear(boxPair.mSupportA, v(1, -2, -3)); // zero components take minpos
    expectNear(boxPair.mSupportB, v(0, 1, 0));   // against +x every corner but p0 ties: p1
    CapsuleTrianglePair capsulePair(capsule, tri);
    capsulePair.evaluate(v(1, 0, 0)); // across the axis: the tie goes to p1
    expectNear(capsulePair.mSupportA, v(0.5f, 2, 0));
    capsulePair.evaluate(v(0, -1, 0));
    expectNear(capsulePair.mSupportA, v(0, -0.5f, 0));
    expectNear(capsulePair.mSupportB, v(0, 1, 0));
    // A zero direction: the triangle corner of largest x + y + z (p1 wins its tie with p0, p2
    // does not replace it), and the cell's c00.
    capsulePair.evaluate(v(0, 0, 0));
    expectNear(capsulePair.mSupportB, v(0, 1, 0));
    const TriangleRecord high{v(0, 0, 0), v(1, 1, 1), v(0, 0, 5)};
    expectNear(supportOf(high, v(0, 0, 0)), v(0, 0, 5));
    CapsuleCellQuadPair cellPair(capsule, cell);
    cellPair.evaluate(v(0, 0, 0));
    expectNear(cellPair.mSupportB, v(0, 0, 0));
    cellPair.evaluate(v(-1, 0, -1)); // against d: along both edges
    expectNear(cellPair.mSupportB, v(2, 1, 2));
    // The widened Minkowski point.
    expectNear(cellPair.support(v(0, 1, 0)), add(sub(v(0, 2.5f, 0), v(0, 0, 0)), v(0, 0.08f, 0)));
}

} // namespace
