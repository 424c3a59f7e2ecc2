#include "engine/geometry/triangle_box_contacts.h"

#include "engine/core/math/vector_ops.h"
#include "engine/geometry/box_frame.h"

#include "engine/geometry/tests/geometry_test_vectors.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

namespace {

using geom_test::expectNear;
using geom_test::v;

const TriangleRecord kBase{v(0, 0, 0), v(0, 0, 4), v(4, 0, 0)}; // y = 0, normal +y

TEST(TriangleTriangleContact, ParallelPlanesAndChainLinks) {
    GeomContact a, b;
    EXPECT_FALSE(contactTriangleTriangle(kBase, {v(1, 1, 1), v(1, 1, 2), v(2, 1, 1)}, &a, &b));
    EXPECT_FLOAT_EQ(a.distance, 1.0f);
    expectNear(a.normal, v(0, 1, 0));
    expectNear(b.normal, v(0, -1, 0));
    EXPECT_FLOAT_EQ(a.pos.y, 0.0f);
    EXPECT_FLOAT_EQ(b.pos.y, 1.0f);
    // The other way round the face of the lower one answers.
    EXPECT_FALSE(contactTriangleTriangle({v(1, 1, 1), v(1, 1, 2), v(2, 1, 1)}, kBase, &a, &b));
    EXPECT_FLOAT_EQ(a.distance, 1.0f);
    expectNear(a.normal, v(0, -1, 0));

    // Linked like a chain: each pierces the other's face, no edge meets an edge.
    const TriangleRecord linkA{v(-2, 0, 0), v(2, 0, 0), v(0, 3, 0)};
    const TriangleRecord linkB{v(0, 1, -1), v(0, 1, 1), v(0, -2, 0)};
    EXPECT_FALSE(contactTriangleTriangle(linkA, linkB, &a, &b));
    EXPECT_GT(a.distance, 0.1f);
    EXPECT_FALSE(a.bFind);

    // Sharing an edge: touching.
    EXPECT_TRUE(contactTriangleTriangle(kBase, {v(0, 0, 0), v(0, 0, 4), v(-3, 2, 0)}, &a, &b));
    EXPECT_EQ(a.distance, 0.0f);
}

TEST(TriangleTriangleContact, CollapsedTriangleIsAPoint) {
    // All three vertices at one point: its edges are points and its face is never used.
    const TriangleRecord dot3{v(1, 2, 1), v(1, 2, 1), v(1, 2, 1)};
    GeomContact a, b;
    EXPECT_FALSE(contactTriangleTriangle(dot3, kBase, &a, &b));
    EXPECT_FLOAT_EQ(a.distance, 2.0f);
    expectNear(b.pos, v(1, 0, 1));
    EXPECT_FALSE(contactTriangleTriangle(kBase, dot3, &a, &b));
    EXPECT_FLOAT_EQ(a.distance, 2.0f);
}

const AabbRecord kCube{v(-1, -1, -1), v(1, 1, 1)};

TEST(TriangleBoxContact, ApartAndResting) {
    GeomContact t, b;
    // Flat on the top face: touching intervals count as apart, the closest features answer.
    EXPECT_TRUE(
        contactTriangleAABB({v(-0.5f, 1, -0.5f), v(-0.5f, 1, 0.5f), v(0.5f, 1, -0.5f)}, kCube, &t, &b));
    EXPECT_EQ(t.distance, 0.0f);
    EXPECT_TRUE(t.bFind && b.bFind);
    // Beside the box beyond its +x face, standing upright.
    EXPECT_FALSE(
        contactTriangleAABB({v(3, -0.5f, -0.5f), v(3, 0.5f, -0.5f), v(3, -0.5f, 0.5f)}, kCube, &t, &b));
    EXPECT_FLOAT_EQ(b.distance, 2.0f);
    EXPECT_FLOAT_EQ(t.distance, 2.0f);
    EXPECT_FLOAT_EQ(b.pos.x, 1.0f);
    EXPECT_FLOAT_EQ(t.pos.x, 3.0f);
    expectNear(b.normal, v(1, 0, 0));
    expectNear(t.normal, v(-1, 0, 0));
    EXPECT_FALSE(t.bFind);
    // Beyond an edge of the box, the triangle's edge nearest.
    EXPECT_FALSE(contactTriangleAABB({v(2, 2, -1), v(2, 2, 1), v(4, 4, 0)}, kCube, &t, &b));
    EXPECT_NEAR(t.distance, std::sqrt(2.0f), 1e-5f);
}

TEST(TriangleBoxContact, CuttingACorner) {
    // The plane x + y + z = 2.5 cuts the corner (1, 1, 1), which lies 0.5 / sqrt(3) beyond it.
    const TriangleRecord cut{v(2.5f, 0, 0), v(0, 2.5f, 0), v(0, 0, 2.5f)};
    GeomContact t, b;
    ASSERT_TRUE(contactTriangleAABB(cut, kCube, &t, &b));
    const f32 corner = 0.5f / std::sqrt(3.0f);
    EXPECT_LT(t.distance, 0.0f);
    EXPECT_GE(t.distance, -corner * 1.1f - 1e-4f);
    EXPECT_EQ(t.distance, b.distance);
    expectNear(t.normal, scale(b.normal, -1.0f));
    EXPECT_TRUE(t.bFind && b.bFind);
    // The box point is on the box and the triangle point on the triangle's plane.
    EXPECT_LE(std::fmax(std::fabs(b.pos.x), std::fmax(std::fabs(b.pos.y), std::fabs(b.pos.z))), 1.0f + 1e-5f);
    EXPECT_NEAR(t.pos.x + t.pos.y + t.pos.z, 2.5f, 1e-4f);
}

ObbRecord turnedAboutY(const Vector3& centre, const Vector3& extent) {
    ObbRecord box;
    box.coord = {};
    // Axis x goes to -z, z to x.
    box.coord.m[0][2] = -1.0f;
    box.coord.m[1][1] = 1.0f;
    box.coord.m[2][0] = 1.0f;
    box.coord.m[3][0] = centre.x, box.coord.m[3][1] = centre.y, box.coord.m[3][2] = centre.z;
    box.coord.m[3][3] = 1.0f;
    box.extent = extent;
    return box;
}

TEST(TriangleBoxContact, OrientedBoxMatchesItsFrame) {
    const ObbRecord box = turnedAboutY(v(5, 0, 0), v(2, 1, 0.5f));
    Matrix44 inverse;
    ASSERT_TRUE(boxFrameInverse(box.coord, inverse));
    const TriangleRecord tris[] = {
        {v(4, 0.8f, -3), v(4, 0.8f, 3), v(6, 1.5f, 0)}, // through the top
        {v(7, -1, -1), v(7, 1, -1), v(7, 0, 1)},        // beside it
        {v(4.5f, -3, 0), v(5.5f, 3, 0.2f), v(5, 0, 3)}, // straight through
    };
    for (const TriangleRecord& tri : tris) {
        const TriangleRecord local{framePoint(inverse, tri.p0), framePoint(inverse, tri.p1),
                                   framePoint(inverse, tri.p2)};
        GeomContact wt, wb, lt, lb;
        const bool world = contactTriangleOBB(tri, box, &wt, &wb);
        EXPECT_EQ(world, contactTriangleAABB(local, {scale(box.extent, -1.0f), box.extent}, &lt, &lb));
        EXPECT_NEAR(wt.distance, lt.distance, 1e-5f);
        expectNear(wb.pos, framePoint(box.coord, lb.pos), 1e-5f);
        expectNear(wt.normal, frameDirection(box.coord, lt.normal), 1e-5f);
    }
}

TEST(TriangleBoxContact, SingularFrameTouchesNothing) {
    ObbRecord flat = turnedAboutY(v(0, 0, 0), v(1, 1, 1));
    flat.coord.m[1][1] = 0.0f;
    GeomContact t, b;
    t.bFind = b.bFind = true;
    EXPECT_FALSE(contactTriangleOBB(kBase, flat, &t, &b));
    EXPECT_EQ(t.distance, FLT_MAX);
    EXPECT_EQ(b.distance, FLT_MAX);
    EXPECT_FALSE(t.bFind || b.bFind);
}

} // namespace
