/*
 * Sets shape records by hand, calls a method and compares the result with values worked out on
 * paper. Inputs carry non-zero fourth components where the result must clear or ignore them.
 */
#include "engine/geometry/geometry_shapes.h"

#include <gtest/gtest.h>

#include <cmath>

// The box's bounds and inclusive overlap as other shapes reach them, and the capsule kinds'
// transform.
namespace shape_bounds_test {

Vector3 shapeBoundsPoint(f32 x, f32 y, f32 z, f32 w = 0.0f) {
    return Vector3{x, y, z, w};
}

TEST(ShapeBoundsTest, BoxBoundsClearTheFourthComponents) {
    DvGeomAABB a;
    a.mAABB = {shapeBoundsPoint(-1, 2, 3, 7), shapeBoundsPoint(3, 4, 9, 8)};
    AabbRecord box;
    // The method returns the pointer it was given, which lets callers use the result within the
    // same expression.
    ASSERT_EQ(a.getAABB(&box), &box);
    EXPECT_EQ(box.minpos.x, -1.0f);
    EXPECT_EQ(box.maxpos.z, 9.0f);
    EXPECT_EQ(box.minpos.w, 0.0f);
    EXPECT_EQ(box.maxpos.w, 0.0f);
    SphereRecord s;
    ASSERT_EQ(a.getBoundingSphere(&s), &s);
    // Centre (1, 3, 6); the corners lie at (2, 1, 3) from it.
    EXPECT_FLOAT_EQ(s.pos.x, 1.0f);
    EXPECT_FLOAT_EQ(s.pos.y, 3.0f);
    EXPECT_FLOAT_EQ(s.pos.z, 6.0f);
    // The radius is half the box's diagonal, sqrt(4 + 1 + 9). The fourth components, 7 and 8, add
    // nothing to it.
    EXPECT_FLOAT_EQ(s.r, std::sqrt(14.0f));
}

TEST(ShapeBoundsTest, BoxesTouchingByAFaceAnEdgeOrACornerOverlap) {
    DvGeomAABB unit;
    unit.mAABB = {shapeBoundsPoint(0, 0, 0), shapeBoundsPoint(1, 1, 1)};
    const struct {
        const char* name;
        Vector3 lo, hi;
        bool hit;
    } boxes[] = {
        {"a face", shapeBoundsPoint(1, 0, 0), shapeBoundsPoint(2, 1, 1), true},
        {"an edge", shapeBoundsPoint(1, 1, 0), shapeBoundsPoint(2, 2, 1), true},
        {"a corner", shapeBoundsPoint(-1, -1, -1), shapeBoundsPoint(0, 0, 0), true},
        {"inside", shapeBoundsPoint(0.2f, 0.2f, 0.2f), shapeBoundsPoint(0.8f, 0.8f, 0.8f), true},
        {"apart on y", shapeBoundsPoint(0, 1.001f, 0), shapeBoundsPoint(1, 2, 1), false},
        {"apart on z", shapeBoundsPoint(0, 0, -2), shapeBoundsPoint(1, 1, -0.001f), false},
    };
    for (const auto& c : boxes) {
        SCOPED_TRACE(c.name);
        DvGeomAABB other;
        other.mAABB = {c.lo, c.hi};
        // Asked from both sides, since the answer must not depend on which box is the caller.
        EXPECT_EQ(unit.isHitGeometry(&other), c.hit);
        EXPECT_EQ(other.isHitGeometry(&unit), c.hit);
    }
    const struct {
        Vector3 p;
        bool inside;
    } points[] = {{shapeBoundsPoint(0, 0, 0), true},
                  {shapeBoundsPoint(0.5f, 1, 0.5f), true},
                  {shapeBoundsPoint(1, 1, 1, 99), true}, // the fourth component plays no part
                  {shapeBoundsPoint(0.5f, 0.5f, 1.0001f), false},
                  {shapeBoundsPoint(-0.0001f, 0.5f, 0.5f), false}};
    for (const auto& c : points)
        EXPECT_EQ(unit.isHit(c.p), c.inside) << c.p.x << " " << c.p.y << " " << c.p.z;
}

TEST(ShapeBoundsTest, SweptSphereTransformsAsTheCapsule) {
    // Axis rows of lengths 1, 2 and 3, and a translation.
    Matrix44 m{};
    m.m[0][0] = 1.0f;
    m.m[1][1] = 2.0f;
    m.m[2][2] = 3.0f;
    m.m[3][0] = 10.0f;
    m.m[3][3] = 1.0f;
    DvGeomLineSweptSphere source, out;
    source.mCapsule = {shapeBoundsPoint(1, 1, 1, 5), shapeBoundsPoint(0, -1, 2, 5), 0.5f};
    DvGeometry& shape = out;
    // Points are row vectors with the translation in row 3, so p0 (1, 1, 1) becomes (1 * 1 + 10, 1
    // * 2, 1 * 3) = (11, 2, 3). A capsule has one radius for all directions, so it grows by the
    // longest axis row: 0.5 * 3 = 1.5. The call goes through the base class, as it does for code
    // that does not know the kind.
    shape.setTransformed(&source, m);
    EXPECT_FLOAT_EQ(out.mCapsule.r, 1.5f);
    const Vector3 p0 = out.mCapsule.p0, p1 = out.mCapsule.p1;
    EXPECT_FLOAT_EQ(p0.x, 11.0f);
    EXPECT_FLOAT_EQ(p0.y, 2.0f);
    EXPECT_FLOAT_EQ(p0.z, 3.0f);
    EXPECT_EQ(p0.w, 0.0f);
    EXPECT_FLOAT_EQ(p1.x, 10.0f);
    EXPECT_FLOAT_EQ(p1.y, -2.0f);
    EXPECT_FLOAT_EQ(p1.z, 6.0f);
    EXPECT_EQ(p1.w, 0.0f);
    // The transform replaces the record and leaves the shape's kind as it was.
    EXPECT_EQ(out.mType, GeomType::LineSweptSphere);
}

} // namespace shape_bounds_test
