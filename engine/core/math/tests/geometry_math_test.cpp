#include "engine/core/math/geometry_math.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

constexpr f32 kFrustumHalfPi = 1.5707964f;
constexpr f32 kRootHalf = 0.70710678f;

void expectPlane(const Vector4& actual, const Vector4& expected, const char* name) {
    EXPECT_NEAR(actual.x, expected.x, 1e-5f) << name;
    EXPECT_NEAR(actual.y, expected.y, 1e-5f) << name;
    EXPECT_NEAR(actual.z, expected.z, 1e-5f) << name;
    EXPECT_NEAR(actual.w, expected.w, 1e-4f) << name;
}

void expectPoint3(const Vector3& actual, const Vector3& expected, f32 tolerance = 1e-5f) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
    EXPECT_EQ(actual.w, 0.0f);
}

const char* const kPlaneNames[6] = {"bottom", "top", "left", "right", "near", "far"};

// Frustum (pi/2, 1, 1, 100): the side planes lean at 45 degrees.
const Vector4 kViewPlanes[6] = {{0, kRootHalf, -kRootHalf, 0},
                                {0, -kRootHalf, -kRootHalf, 0},
                                {kRootHalf, 0, -kRootHalf, 0},
                                {-kRootHalf, 0, -kRootHalf, 0},
                                {0, 0, -1, -1},
                                {0, 0, 1, 100}};

void expectPlanes(const Frustum& f, const Vector4 (&expected)[6]) {
    for (int i = 0; i < 6; ++i)
        expectPlane(f.mPlanes[i], expected[i], kPlaneNames[i]);
}

Matrix44 translation(f32 x, f32 y, f32 z) {
    Matrix44 m;
    for (int i = 0; i < 4; ++i)
        m.m[i][i] = 1.0f;
    m.m[3][0] = x;
    m.m[3][1] = y;
    m.m[3][2] = z;
    return m;
}

} // namespace

TEST(FrustumMath, PerspectivePlanes) {
    const Frustum six(kFrustumHalfPi, 1, 1, 100);
    EXPECT_EQ(six.mFivePlanes, 0);
    expectPlanes(six, kViewPlanes);

    // Without a far plane the sixth is the near plane turned round.
    const Frustum five(kFrustumHalfPi, 1, 1);
    EXPECT_EQ(five.mFivePlanes, 1);
    Vector4 expected[6];
    std::copy(std::begin(kViewPlanes), std::end(kViewPlanes), expected);
    expected[5] = {0, 0, 1, 1};
    expectPlanes(five, expected);

    // An aspect of 2 leans the left and right planes further: normalise(1, 0, -2).
    const Frustum wide(kFrustumHalfPi, 2, 1, 100);
    expectPlane(wide.mPlanes[2], {0.4472136f, 0, -0.8944272f, 0}, "left");
    expectPlane(wide.mPlanes[3], {-0.4472136f, 0, -0.8944272f, 0}, "right");
}

TEST(FrustumMath, TransformReexpressesThePlanes) {
    // Moved by (10, 0, 0): only the planes with an x component change their distance.
    Frustum moved(kFrustumHalfPi, 1, 1, 100);
    moved.transform(translation(10, 0, 0));
    Vector4 expected[6];
    std::copy(std::begin(kViewPlanes), std::end(kViewPlanes), expected);
    expected[2].w = -7.0710678f;
    expected[3].w = 7.0710678f;
    expectPlanes(moved, expected);

    // A singular matrix is taken as the identity.
    Frustum unchanged(kFrustumHalfPi, 1, 1, 100);
    unchanged.transform(Matrix44{});
    expectPlanes(unchanged, kViewPlanes);

    // Scaled by 2: the planes are divided back to unit normals, so the distances double.
    Matrix44 doubled;
    for (int i = 0; i < 3; ++i)
        doubled.m[i][i] = 2.0f;
    doubled.m[3][3] = 1.0f;
    Frustum scaled(kFrustumHalfPi, 1, 1, 100);
    scaled.transform(doubled);
    expected[2].w = 0.0f;
    expected[3].w = 0.0f;
    expected[4].w = -2.0f;
    expected[5].w = 200.0f;
    expectPlanes(scaled, expected);

    // A five-plane frustum leaves its sixth plane alone.
    Frustum five(kFrustumHalfPi, 1, 1);
    five.transform(translation(0, 0, 5));
    expectPlane(five.mPlanes[4], {0, 0, -1, 4}, "near");
    expectPlane(five.mPlanes[5], {0, 0, 1, 1}, "sixth");
}

TEST(FrustumMath, SpheresInsideAndOutside) {
    struct Case {
        Vector4 sphere;
        bool six, five; // inside the frustum with a far plane at 100, and without one
    };
    const Case cases[] = {
        {{0, 0, -10, 1}, true, true},     {{0, 0, -0.5f, 0.4f}, false, false}, // in front of the near plane
        {{0, 0, 0, 1}, false, false},     // touching the near plane from outside
        {{0, 0, -100.5f, 1}, true, true}, // across the far plane
        {{0, 0, -150, 1}, false, true},   // beyond it
        {{0, 0, -1000, 1}, false, true},  {{-20, 0, -10, 1}, false, false}, // left of the left plane
        {{0, 15, -10, 1}, false, false},                                    // above the top plane
    };
    const Frustum six(kFrustumHalfPi, 1, 1, 100);
    const Frustum five(kFrustumHalfPi, 1, 1);
    for (const Case& c : cases) {
        EXPECT_EQ(six.containsSphere(c.sphere), c.six)
            << c.sphere.x << " " << c.sphere.y << " " << c.sphere.z;
        EXPECT_EQ(five.containsSphere(c.sphere), c.five)
            << c.sphere.x << " " << c.sphere.y << " " << c.sphere.z;
    }
}

TEST(FrustumMath, OrientedBoxes) {
    // A box 30 long at (20, 0, -10): along x it reaches into the view; turned to lie along y it stays
    // right of the right plane.
    Obb alongX;
    alongX.coord = translation(20, 0, -10);
    alongX.extent = {15, 1, 1, 0};
    Obb alongY = alongX;
    alongY.coord.m[0][0] = 0;
    alongY.coord.m[0][1] = 1;
    alongY.coord.m[1][0] = -1;
    alongY.coord.m[1][1] = 0;
    Obb ahead;
    ahead.coord = translation(0, 0, -10);
    ahead.extent = {1, 1, 1, 0};
    Obb behind = ahead;
    behind.coord = translation(0, 0, 10);
    Obb acrossNear = ahead;
    acrossNear.coord = translation(0, 0, -0.5f);
    Obb far = ahead;
    far.coord = translation(0, 0, -500);

    const Frustum six(kFrustumHalfPi, 1, 1, 100);
    const Frustum five(kFrustumHalfPi, 1, 1);
    EXPECT_TRUE(six.intersectsObb(alongX));
    EXPECT_FALSE(six.intersectsObb(alongY));
    EXPECT_TRUE(six.intersectsObb(ahead));
    EXPECT_FALSE(six.intersectsObb(behind));
    EXPECT_TRUE(six.intersectsObb(acrossNear));
    EXPECT_FALSE(six.intersectsObb(far));
    EXPECT_TRUE(five.intersectsObb(far));
    EXPECT_TRUE(five.intersectsObb(ahead));
    EXPECT_FALSE(five.intersectsObb(behind));
}

TEST(FrustumMath, CopyFromTakesSixPlanes) {
    Frustum five(kFrustumHalfPi, 1, 1);
    const Frustum six(kFrustumHalfPi, 1, 1, 100);
    five.copyFrom(six);
    EXPECT_EQ(five.mFivePlanes, 0);
    expectPlanes(five, kViewPlanes);
    EXPECT_FALSE(five.containsSphere({0, 0, -150, 1})) << "the far plane is in use";
}

// ---- shape values ----

TEST(ShapeValues, CollisionRectangleFromNormalCentreAndSize) {
    struct Case {
        const char* name;
        Vector3 normal, centre;
        Float2 size;
        Vector3 corners[4];
        Vector3 edge1, edge2;
    };
    const Case cases[] = {
        // +Y: the size x side along X, the size y side along Z
        {"up",
         {0, 1, 0, 0},
         {0, 0, 0, 0},
         {2, 4},
         {{-1, 0, -2, 0}, {-1, 0, 2, 0}, {1, 0, -2, 0}, {1, 0, 2, 0}},
         {2, 0, 0, 0},
         {0, 0, 4, 0}},
        // +X: a quarter turn about -Z takes +Y there, and X to -Y
        {"side",
         {1, 0, 0, 0},
         {5, 1, 2, 0},
         {2, 4},
         {{5, 2, 0, 0}, {5, 2, 4, 0}, {5, 0, 0, 0}, {5, 0, 4, 0}},
         {0, -2, 0, 0},
         {0, 0, 4, 0}},
        // -Y: half a turn about Z, so X goes to -X
        {"down",
         {0, -1, 0, 0},
         {0, 3, 0, 0},
         {2, 4},
         {{1, 3, -2, 0}, {1, 3, 2, 0}, {-1, 3, -2, 0}, {-1, 3, 2, 0}},
         {-2, 0, 0, 0},
         {0, 0, 4, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Rect3dCollision r = makeCollisionRect(c.normal, c.centre, c.size);
        for (int i = 0; i < 4; ++i)
            expectPoint3(r.corners[i], c.corners[i]);
        EXPECT_EQ(r.plane.x, c.normal.x);
        EXPECT_EQ(r.plane.y, c.normal.y);
        EXPECT_EQ(r.plane.z, c.normal.z);
        EXPECT_FLOAT_EQ(r.plane.w,
                        -(c.centre.x * c.normal.x + c.centre.y * c.normal.y + c.centre.z * c.normal.z));
        expectPoint3(r.edge1, c.edge1);
        expectPoint3(r.edge2, c.edge2);
        EXPECT_FLOAT_EQ(r.edgeLength[0], c.size.x);
        EXPECT_FLOAT_EQ(r.edgeLength[1], c.size.y);
        expectPoint3(r.unitEdge1, {c.edge1.x / c.size.x, c.edge1.y / c.size.x, c.edge1.z / c.size.x, 0});
        expectPoint3(r.unitEdge2, {c.edge2.x / c.size.y, c.edge2.y / c.size.y, c.edge2.z / c.size.y, 0});
        expectPoint3(collisionRectCenter(r), c.centre);
        const Float2 size = collisionRectSize(r);
        EXPECT_FLOAT_EQ(size.x, c.size.x);
        EXPECT_FLOAT_EQ(size.y, c.size.y);
    }
    // The half turn is written with w = cos(pi/2) of the single-precision angle, -4.371139e-8: the first
    // edge keeps a y of 2 sx (1)(4.371139e-8).
    const Rect3dCollision down = makeCollisionRect({0, -1, 0, 0}, {0, 0, 0, 0}, {2, 4});
    EXPECT_NEAR(down.edge1.y, 1.7484556e-7f, 1e-12f);
}

TEST(ShapeValues, RectanglesInTheXZPlane) {
    const Rect3dXZ r = makeRect3dXZ({1, 2}, {4, 6}, 3);
    const f32 corners[4][2] = {{-1, -1}, {-1, 5}, {3, -1}, {3, 5}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(r.corners[i][0], corners[i][0]) << i;
        EXPECT_EQ(r.corners[i][1], corners[i][1]) << i;
    }
    EXPECT_EQ(r.height, 3.0f);
    EXPECT_EQ(rect3dXZCenter(r).x, 1.0f);
    EXPECT_EQ(rect3dXZCenter(r).y, 2.0f);
    EXPECT_EQ(rect3dXZSize(r).x, 4.0f);
    EXPECT_EQ(rect3dXZSize(r).y, 6.0f);

    const Vector4Pair flat = makeRect3d({0, 1, 0, 9}, {3, 2, 1, 9}, {5, 7});
    EXPECT_EQ(flat.first.y, 1.0f);
    EXPECT_EQ(flat.first.w, 5.0f);
    EXPECT_EQ(flat.second.x, 3.0f);
    EXPECT_EQ(flat.second.w, 7.0f);
}

TEST(ShapeValues, CapsulesEllipsoidsAndTheirBounds) {
    const Capsule c = makeCapsule({0, 0, 0, 5}, {2, -1, 3, 5}, 0.5f);
    EXPECT_EQ(c.p0.w, 0.0f);
    EXPECT_EQ(c.p1.w, 0.0f);
    EXPECT_EQ(c.p1.y, -1.0f);
    EXPECT_EQ(c.radius, 0.5f);
    const Vector3Pair box = capsuleBounds(c);
    expectPoint3(box.first, {-0.5f, -1.5f, -0.5f, 0}, 0.0f);
    expectPoint3(box.second, {2.5f, 0.5f, 3.5f, 0}, 0.0f);

    const Vector3Pair e = makeEllipsoid({1, 2, 3, 4}, {5, 6, 7, 8});
    expectPoint3(e.first, {1, 2, 3, 0}, 0.0f);
    expectPoint3(e.second, {5, 6, 7, 0}, 0.0f);
}

// ---- distances ----

TEST(ShapeDistances, LineToLine) {
    struct Case {
        const char* name;
        Vector3Pair a, b;
        f32 squared, tA, tB;
    };
    const Case cases[] = {
        // closest at (3, 0, 0) on a and (3, 2, 0) on b
        {"skew", {{0, 0, 0, 0}, {1, 0, 0, 0}}, {{3, 2, -4, 0}, {0, 0, 1, 0}}, 4, 3, 4},
        {"crossing", {{0, 0, 0, 0}, {1, 0, 0, 0}}, {{2, -1, 0, 0}, {0, 1, 0, 0}}, 0, 2, 1},
        // parallel: 0 on a, a's origin projected onto b
        {"parallel", {{0, 0, 0, 0}, {1, 0, 0, 0}}, {{5, 1, 0, 0}, {1, 0, 0, 0}}, 1, 0, -5},
        {"opposed", {{0, 0, 0, 0}, {1, 0, 0, 0}}, {{5, 1, 0, 0}, {-1, 0, 0, 0}}, 1, 0, 5},
    };
    for (const Case& c : cases) {
        f32 tA = -99, tB = -99;
        EXPECT_NEAR(sqDistLineLine(c.a, c.b, &tA, &tB, 0.001f), c.squared, 1e-5f) << c.name;
        EXPECT_NEAR(tA, c.tA, 1e-5f) << c.name;
        EXPECT_NEAR(tB, c.tB, 1e-5f) << c.name;
        EXPECT_NEAR(sqDistLineLine(c.a, c.b, nullptr, nullptr, 0.001f), c.squared, 1e-5f) << c.name;
    }
    // Two degrees apart: 1 - cos^2 = 0.0012, parallel only under a wider tolerance.
    const Vector3Pair a{{0, 0, 0, 0}, {1, 0, 0, 0}};
    const Vector3Pair b{{0, 1, 0, 0}, {0.99939083f, 0.0348995f, 0, 0}};
    f32 tA = -99;
    sqDistLineLine(a, b, &tA, nullptr, 0.001f);
    EXPECT_NEAR(tA, -28.6363f, 1e-2f) << "meeting where b crosses the x axis";
    sqDistLineLine(a, b, &tA, nullptr, 0.002f);
    EXPECT_EQ(tA, 0.0f);
}

TEST(ShapeDistances, PointToSegment) {
    struct Case {
        Vector3 point;
        f32 squared, along;
    };
    // The segment (0, 0, 0) - (4, 0, 0): the distance along is in units of length, not 0..1.
    const Vector3Pair segment{{0, 0, 0, 0}, {4, 0, 0, 0}};
    const Case cases[] = {
        {{1, 2, 0, 0}, 4, 1},
        {{-3, 1, 0, 0}, 10, 0}, // before the first end
        {{6, 0, 2, 0}, 8, 4},   // past the second
    };
    for (const Case& c : cases) {
        f32 along = -99;
        EXPECT_FLOAT_EQ(sqDistPointSegment(segment, c.point, &along), c.squared) << c.point.x;
        EXPECT_FLOAT_EQ(along, c.along) << c.point.x;
        EXPECT_FLOAT_EQ(sqDistPointSegment(segment, c.point, nullptr), c.squared) << c.point.x;
        EXPECT_FLOAT_EQ(lineSegmentClosestT(segment, c.point), c.along) << c.point.x;
    }
    // A segment of no length is its first end.
    const Vector3Pair single{{1, 1, 1, 0}, {1, 1, 1, 0}};
    f32 along = -99;
    EXPECT_FLOAT_EQ(sqDistPointSegment(single, {1, 4, 5, 0}, &along), 25.0f);
    EXPECT_EQ(along, 0.0f);
    EXPECT_EQ(lineSegmentClosestT(single, {3, 1, 1, 0}), 0.0f);
}

TEST(ShapeDistances, TriangleCentres) {
    struct Case {
        const char* name;
        Triangle t;
        Vector3 centre;
        f32 radius;
    };
    const Case cases[] = {
        {"right angle", {{{0, 0, 0, 0}, {2, 0, 0, 0}, {0, 2, 0, 0}}}, {1, 1, 0, 0}, std::sqrt(2.0f)},
        {"obtuse", {{{0, 0, 0, 0}, {4, 0, 0, 0}, {1, 1, 0, 0}}}, {2, -1, 0, 0}, std::sqrt(5.0f)},
        {"tilted",
         {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}},
         {1.0f / 3, 1.0f / 3, 1.0f / 3, 0},
         std::sqrt(2.0f / 3)},
        // No plane: the middle of p0 p1, with a sphere that still holds the three points.
        {"in a line", {{{0, 0, 0, 0}, {2, 0, 0, 0}, {4, 0, 0, 0}}}, {1, 0, 0, 0}, 3},
        {"one point", {{{1, 2, 3, 0}, {1, 2, 3, 0}, {1, 2, 3, 0}}}, {1, 2, 3, 0}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectPoint3(triangleCircumcenter(c.t), c.centre);
        const Vector4 sphere = triangleCircumsphere(c.t);
        expectPoint3({sphere.x, sphere.y, sphere.z, 0}, c.centre);
        EXPECT_NEAR(sphere.w, c.radius, 1e-5f);
    }
}
