/*
 * Exercises the shape classes one at a time: bounds, support points, transforms, plane and box
 * tests, then the stored form and the property list they share. A test writes the public record
 * directly and compares the method's result with hand-worked numbers. The kinds differ on purpose
 * in places, for example in what scale() changes and which corner a zero direction picks, and the
 * tests pin those differences down. The stream test also fixes the order of the floats, on which
 * stored data depends.
 */
#include "engine/core/reflection/property_list.h"
#include "engine/geometry/geom_contact.h"
#include "engine/geometry/geometry_shapes.h"
#include "engine/geometry/tests/geometry_test_vectors.h"
#include "engine/geometry/tests/shape_streams.h"
#include "engine/geometry/tests/shape_test_records.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace {

using geom_test::expectNear;
using geom_test::v;

Matrix44 identity() {
    return Matrix44{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
}

// The rows are the turned axes, as the row-vector transforms here expect: at 90 degrees row 0
// becomes (0, 0, -1), so x turns to -z.
Matrix44 turnedAboutY(f32 degrees) {
    const f32 a = degrees * 3.14159265f / 180.0f;
    const f32 c = std::cos(a), s = std::sin(a);
    return Matrix44{{{c, 0, -s, 0}, {0, 1, 0, 0}, {s, 0, c, 0}, {0, 0, 0, 1}}};
}

void expectBox(const AabbRecord& got, const Vector3& lo, const Vector3& hi, f32 tol = 1e-5f) {
    expectNear(got.minpos, lo, tol);
    expectNear(got.maxpos, hi, tol);
}

TEST(SphereShape, BoundsDegeneracyAndPlaneTests) {
    DvGeomSphere s;
    s.mSphere = {Float3{1, 2, 3}, 0.5f};
    AabbRecord box;
    expectBox(*s.getAABB(&box), v(0.5f, 1.5f, 2.5f), v(1.5f, 2.5f, 3.5f));
    SphereRecord bound;
    s.getBoundingSphere(&bound);
    EXPECT_EQ(std::memcmp(&bound, &s.mSphere, sizeof(bound)), 0);

    const struct {
        f32 r;
        bool degenerate;
    } radii[] = {{0.0f, true}, {1e-8f, true}, {1.1920929e-7f, false}};
    // Degenerate means a very small radius and not just zero: 1e-8 still counts, 1.1920929e-7 no
    // longer does.
    for (const auto& c : radii) {
        s.mSphere.r = c.r;
        EXPECT_EQ(s.isDegenerate(), c.degenerate) << c.r;
    }

    const PlaneRecord ground{Float3{0, 1, 0}, 0.0f};
    s.mSphere = {Float3{0, 1, 0}, 1.0f};
    EXPECT_TRUE(s.isHit(ground)); // touching counts
    s.mSphere.r = 0.999f;
    EXPECT_FALSE(s.isHit(ground));
    // y + d = 0 with d = -2 is the plane y = 2.
    s.mSphere = {Float3{5, 1, 5}, 1.0f};
    // A bare float is the d of a horizontal plane, so the height has the opposite sign. The sphere
    // spans y = 0 to 2 and touches the plane at 2, while d = -2.5 puts the plane at 2.5, out of
    // reach.
    EXPECT_TRUE(s.isHit(-2.0f));
    EXPECT_FALSE(s.isHit(-2.5f));
}

TEST(SphereShape, TransformScaleTranslateAndSupport) {
    DvGeomSphere source, s;
    source.mSphere = {Float3{1, 1, 1}, 1.0f};
    const Matrix44 m{{{2, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {10, 0, 0, 1}}};
    // The centre's x becomes 1 * 2 + 10 = 12. The radius takes the longest row's scale, 2,
    // although y and z are not stretched, because a sphere cannot become an ellipsoid.
    s.setTransformed(&source, m);
    EXPECT_FLOAT_EQ(s.mSphere.pos.x, 12.0f);
    EXPECT_FLOAT_EQ(s.mSphere.pos.y, 1.0f);
    EXPECT_FLOAT_EQ(s.mSphere.pos.z, 1.0f);
    EXPECT_FLOAT_EQ(s.mSphere.r, 2.0f);

    s.mSphere = {Float3{1, 0, 0}, 1.0f};
    // Scaling is about the origin, so the centre moves as well as the radius. The oriented box
    // below keeps its centre.
    s.scale(2.0f);
    EXPECT_FLOAT_EQ(s.mSphere.pos.x, 2.0f);
    EXPECT_FLOAT_EQ(s.mSphere.r, 2.0f);
    const Vector3 offset = v(0, 3, 0);
    s.translate(&offset);
    EXPECT_FLOAT_EQ(s.mSphere.pos.y, 3.0f);

    s.mSphere = {Float3{0, 0, 0}, 1.0f};
    Vector3 out;
    const Vector3 d = v(0, 0, 3);
    // The result is centre plus radius times direction, so a direction of length 3 lands at 3,
    // outside the unit sphere. A caller that needs a point on the surface must pass a unit vector.
    expectNear(*s.getSupport(&out, &d), v(0, 0, 3)); // the direction unnormalised
    const Vector3 up2 = v(0, 2, 0);
    expectNear(*s.getSupportWithMargin(&out, &up2), v(0, 2.04f, 0));
}

TEST(OrientedBoxShape, BoundsFollowTheFrame) {
    DvGeomOBB b;
    b.mOBB = geom_test::axisBox(v(0, 0, 0), v(1, 2, 3));
    AabbRecord box;
    expectBox(*b.getAABB(&box), v(-1, -2, -3), v(1, 2, 3));
    b.mOBB.coord = turnedAboutY(45.0f);
    b.mOBB.extent = v(1, 2, 3);
    // A bound adds up the size of each axis's share: 1 * 0.7071 + 3 * 0.7071 = 2.828427 on both x
    // and z. The y axis is not turned and keeps its 2.
    expectBox(*b.getAABB(&box), v(-2.828427f, -2, -2.828427f), v(2.828427f, 2, 2.828427f), 1e-5f);

    // Half sides too large for a float (a frame scaled by 2) overflow to opposite infinities on
    // one axis: the bound there is infinite, never NaN.
    b.mOBB.coord = turnedAboutY(45.0f);
    for (int row = 0; row < 3; ++row)
        for (f32& value : b.mOBB.coord.m[row])
            value *= 2.0f;
    // The doubled rows hold about 1.414, and 3e38 * 1.414 is about 4.2e38, beyond the largest
    // float of about 3.4e38. Adding the shares with their signs would give infinity minus
    // infinity, which is NaN, so magnitudes have to be added.
    b.mOBB.extent = v(3e38f, 1, 3e38f);
    b.getAABB(&box);
    for (const f32 bound : {box.minpos.x, box.minpos.z})
        EXPECT_EQ(bound, -INFINITY);
    for (const f32 bound : {box.maxpos.x, box.maxpos.z})
        EXPECT_EQ(bound, INFINITY);
    EXPECT_FLOAT_EQ(box.maxpos.y, 2.0f);

    b.mOBB = geom_test::axisBox(v(4, 0, 0), v(1, 2, 2));
    SphereRecord bound;
    b.getBoundingSphere(&bound);
    // The radius is the half diagonal, sqrt(1 + 4 + 4) = 3.
    EXPECT_FLOAT_EQ(bound.r, 3.0f);
    EXPECT_FLOAT_EQ(bound.pos.x, 4.0f);
}

TEST(OrientedBoxShape, SupportPicksTheCornerBySignNegativeOnZero) {
    DvGeomOBB b;
    b.mOBB = geom_test::axisBox(v(0, 0, 0), v(1, 2, 3));
    struct Case {
        Vector3 d, corner;
    };
    // A positive component picks the positive side, and a zero or negative one the negative side,
    // so (0, 1, 0) gives (-1, 2, -3). The direction that is zero throughout is an exception and
    // gives the all-positive corner.
    const Case cases[] = {
        {v(0, 1, 0), v(-1, 2, -3)},
        {v(0, 0, 0), v(1, 2, 3)},
        {v(-5, -1, 2), v(-1, -2, 3)},
    };
    for (const Case& c : cases) {
        Vector3 out;
        expectNear(*b.getSupport(&out, &c.d), c.corner);
    }
    // A singular frame: each corner still by d . row i, never through the identity's axes.
    b.mOBB.coord = identity();
    b.mOBB.coord.m[0][0] = 0.0f;
    b.mOBB.coord.m[0][1] = 1.0f; // row 0 along y, rows 0 and 1 now the same axis
    Vector3 out;
    const Vector3 d = v(0, 1, 0);
    b.getSupport(&out, &d);
    expectNear(out, v(0, 3, -3)); // +1 along row 0 (y) and +2 along row 1 (y), -3 along z
}

TEST(OrientedBoxShape, SetTransformedMovesTheRowScalesIntoTheExtents) {
    DvGeomOBB source, b;
    source.mOBB = geom_test::axisBox(v(1, 0, 0), v(1, 1, 1));
    Matrix44 m = identity();
    m.m[0][0] = 1.0f;
    m.m[1][1] = 2.0f;
    m.m[2][2] = 3.0f;
    m.m[3][0] = 5.0f;
    // Each row's length moves into the matching extent, 1 * 1, 1 * 2 and 1 * 3, and the row is
    // brought back to unit length. The centre goes through the matrix as a point: 1 * 1 + 5 = 6.
    b.setTransformed(&source, m);
    expectNear(b.mOBB.extent, v(1, 2, 3));
    for (int i = 0; i < 3; ++i)
        EXPECT_FLOAT_EQ(b.mOBB.coord.m[i][i], 1.0f); // the axes stay unit
    EXPECT_FLOAT_EQ(b.mOBB.coord.m[3][0], 6.0f);
    // Only the extents grow here; the centre stays at x = 6.
    b.scale(2.0f);
    expectNear(b.mOBB.extent, v(2, 4, 6));
    EXPECT_FLOAT_EQ(b.mOBB.coord.m[3][0], 6.0f);
}

TEST(OrientedBoxShape, XZPlaneHasAContactButNoOverlapTest) {
    DvGeomOBB b;
    b.mOBB = geom_test::axisBox(v(0, 0, 0), v(1, 1, 1));
    const f32 ground = 0.0f; // crosses the box's middle
    EXPECT_FALSE(b.isHit(ground));
    GeomContact out;
    EXPECT_TRUE(b.checkContact(ground, &out));
    EXPECT_TRUE(out.bFind);
}

TEST(CapsuleShape, BoundsSupportAndTransform) {
    DvGeomCapsule c;
    c.mCapsule = {v(0, 0, 0), v(2, 0, 0), 1.0f};
    AabbRecord box;
    expectBox(*c.getAABB(&box), v(-1, -1, -1), v(3, 1, 1));
    SphereRecord bound;
    c.getBoundingSphere(&bound);
    EXPECT_FLOAT_EQ(bound.pos.x, 1.0f);
    // Half the axis length plus the radius, 1 + 1 = 2, around the midpoint of the axis.
    EXPECT_FLOAT_EQ(bound.r, 2.0f);

    Vector3 out;
    const Vector3 across = v(0, 1, 0); // a tie between the ends takes p1
    expectNear(*c.getSupport(&out, &across), v(2, 1, 0));
    c.mCapsule = {v(0, 0, 0), v(0, 0, 0), 1.0f};
    const Vector3 up2 = v(0, 2, 0);
    // As with the sphere, the direction is not normalised: radius 1 times a length of 2. With both
    // ends in one place the capsule acts as a sphere.
    expectNear(*c.getSupport(&out, &up2), v(0, 2, 0));

    DvGeomCapsule source;
    source.mCapsule = {v(1, 0, 0), v(0, 1, 0), 1.0f};
    Matrix44 m = identity();
    m.m[1][1] = 2.0f;
    m.m[2][2] = 3.0f; // row lengths squared 1, 4, 9
    // The radius grows by the longest of the three rows, 3, even though the axis runs in x and y
    // and is not stretched by that row.
    c.setTransformed(&source, m);
    EXPECT_FLOAT_EQ(c.mCapsule.r, 3.0f);
    expectNear(c.mCapsule.p1, v(0, 2, 0));
    m = identity();
    m.m[0][3] = 3.0f; // a row's fourth component counts into its length
    c.setTransformed(&source, m);
    // Row 0 is now (1, 0, 0, 3), so its length is sqrt(1 + 9), longer than the other two.
    EXPECT_FLOAT_EQ(c.mCapsule.r, std::sqrt(10.0f));
}

TEST(CapsuleShape, CopyFromClearsTheFourthComponents) {
    DvGeomCapsule source, c;
    source.mCapsule = {Vector3{1, 2, 3, 9}, Vector3{4, 5, 6, 9}, 0.5f};
    c.copyFrom(&source);
    expectNear(c.mCapsule.p0, v(1, 2, 3));
    expectNear(c.mCapsule.p1, v(4, 5, 6));
    EXPECT_FLOAT_EQ(c.mCapsule.r, 0.5f);
}

TEST(AxisBoxShape, SupportSphereAndUnchangedByTransform) {
    DvGeomAABB a;
    a.mAABB = {v(-1, -2, -3), v(1, 2, 3)};
    Vector3 out;
    const Vector3 zero = v(0, 0, 0), d = v(1, 0, -1);
    // A zero component takes the minimum side, and here that holds for the zero direction too,
    // unlike the oriented box, which answers with its positive corner.
    expectNear(*a.getSupport(&out, &zero), v(-1, -2, -3));
    expectNear(*a.getSupport(&out, &d), v(1, -2, -3));
    SphereRecord bound;
    a.getBoundingSphere(&bound);
    EXPECT_FLOAT_EQ(bound.r, std::sqrt(14.0f));
    EXPECT_FLOAT_EQ(bound.pos.x, 0.0f);

    DvGeomAABB source;
    source.mAABB = {v(5, 5, 5), v(6, 6, 6)};
    Matrix44 m = identity();
    m.m[0][0] = 2.0f;
    // An axis-aligned box cannot follow a general matrix, so the call changes nothing: neither the
    // matrix nor the source's own corners are taken over. scale() has no effect either, while
    // translate() does move the box.
    a.setTransformed(&source, m);
    a.scale(3.0f);
    expectBox(a.mAABB, v(-1, -2, -3), v(1, 2, 3));
    const Vector3 offset = v(1, 0, 0);
    a.translate(&offset);
    expectBox(a.mAABB, v(0, -2, -3), v(2, 2, 3));
}

TEST(AxisBoxShape, InlineTestsAreInclusive) {
    DvGeomAABB a;
    a.mAABB = {v(0, 0, 0), v(1, 1, 1)};
    const struct {
        Vector3 p;
        bool inside;
    } points[] = {
        {v(1, 0.5f, 0.5f), true}, {v(1, 1, 1), true}, {v(1.0001f, 1, 1), false}, {v(0.5f, -0.01f, 0), false}};
    for (const auto& c : points)
        EXPECT_EQ(a.isHit(c.p), c.inside) << c.p.x << " " << c.p.y;
    const AabbRecord sharingAFace{v(1, 0, 0), v(2, 1, 1)}, apart{v(1.01f, 0, 0), v(2, 1, 1)};
    EXPECT_TRUE(a.isHit(sharingAFace));
    EXPECT_FALSE(a.isHit(apart));
}

// Each class's record written and read back, and the order of its floats.
TEST(ShapeStreams, RecordsRoundTripInTheirInterleavedOrder) {
    // The numbers all differ, fourth components included, so any swapped or dropped float shows
    // up.
    DvGeomOBB b;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            b.mOBB.coord.m[r][c] = static_cast<f32>(r * 4 + c + 1);
    b.mOBB.extent = Vector3{101, 102, 103, 104};
    const std::vector<f32> obbFloats = geom_test::writtenFloats(b);
    // Four groups of five: a row of the frame, then the extent component with the same index. Row
    // 0 is 1 to 4, followed by 101.
    const std::vector<f32> obbOrder = {1, 2,  3,  4,  101, 5,  6,  7,  8,  102,
                                       9, 10, 11, 12, 103, 13, 14, 15, 16, 104};
    EXPECT_EQ(obbFloats, obbOrder);

    DvGeomCapsule c;
    c.mCapsule = {Vector3{1, 2, 3, 4}, Vector3{5, 6, 7, 8}, 9};
    // The two ends alternate component by component, p0.x, p1.x, p0.y, p1.y and so on, with the
    // radius last.
    EXPECT_EQ(geom_test::writtenFloats(c), (std::vector<f32>{1, 5, 2, 6, 3, 7, 4, 8, 9}));
    DvGeomAABB a;
    a.mAABB = {Vector3{1, 2, 3, 4}, Vector3{5, 6, 7, 8}};
    EXPECT_EQ(geom_test::writtenFloats(a), (std::vector<f32>{1, 5, 2, 6, 3, 7, 4, 8}));
    DvGeomSphere s;
    s.mSphere = {Float3{1, 2, 3}, 4};
    EXPECT_EQ(geom_test::writtenFloats(s), (std::vector<f32>{1, 2, 3, 4}));

    struct Shape {
        DvGeomConvex* written;
        DvGeomConvex* read;
        size_t bytes;
    };
    DvGeomOBB b2;
    DvGeomCapsule c2;
    DvGeomAABB a2;
    DvGeomSphere s2;
    DvGeomLineSweptSphere l, l2;
    l.mCapsule = {Vector3{1, 2, 3, 0}, Vector3{4, 5, 6, 0}, 0.25f};
    // The capsule kinds compare 36 bytes, their nine floats of 4 bytes. Anything the struct holds
    // beyond those, such as padding, is not part of the stored form and need not match.
    const Shape shapes[] = {{&b, &b2, sizeof(ObbRecord)},
                            {&c, &c2, 36},
                            {&a, &a2, sizeof(AabbRecord)},
                            {&s, &s2, sizeof(SphereRecord)},
                            {&l, &l2, 36}};
    for (const Shape& shape : shapes) {
        // Set before reading, so that a read which touched the margin would be noticed.
        shape.read->setMargin(0.5f);
        geom_test::readFrom(*shape.read, geom_test::writtenBytes(*shape.written));
        EXPECT_EQ(shape.read->getMargin(), 0.5f); // the margin is not part of the stored form
        EXPECT_EQ(std::memcmp(shape.read->shapeData(), shape.written->shapeData(), shape.bytes), 0)
            << shape.written->getDTI()->name();
    }
}

TEST(ShapeProperties, ASinglePageOfPartsThenTheWholeRecord) {
    struct Case {
        DvGeometry* shape;
        std::vector<std::string> names;
        PropertyType record;
    };
    DvGeomSphere s;
    DvGeomOBB b;
    DvGeomCapsule c;
    DvGeomLineSweptSphere l;
    DvGeomAABB a;
    const Case cases[] = {
        {&s, {"mSphere.pos", "mSphere.r"}, PropertyType::Sphere},
        {&b, {"mOBB.extent", "mOBB.coord"}, PropertyType::Obb},
        {&c, {"mCapsule.p0", "mCapsule.p1", "mCapsule.r"}, PropertyType::Capsule},
        {&l, {"mCapsule.p0", "mCapsule.p1", "mCapsule.r"}, PropertyType::Capsule},
        {&a, {"mAABB.minpos", "mAABB.maxpos"}, PropertyType::Aabb},
    };
    // Inside the loop c is the case and hides the capsule of the same name above.
    for (const Case& c : cases) {
        DvPropertyList list;
        c.shape->registerProperties(&list);
        const u32 n = list.count();
        // Two shared properties, the page's start, the parts, the page's end and the whole record:
        // 2 + 1 + 2 + 2 = 7 for a sphere and 8 for a capsule. This has to stop the test on a
        // mismatch, because the indices below rely on the count.
        ASSERT_EQ(n, 2 + 1 + c.names.size() + 2) << c.shape->getDTI()->name();
        EXPECT_STREQ(list.getAt(0)->mName, "mType");
        EXPECT_STREQ(list.getAt(1)->mName, "mMargin");
        EXPECT_EQ(list.getAt(2)->propertyType(), PropertyType::PageBegin);
        EXPECT_STREQ(list.getAt(2)->mName, "Single Param");
        EXPECT_TRUE(list.getAt(2)->hasAttribute(PropertyAttribute::Transient));
        for (size_t i = 0; i < c.names.size(); ++i) {
            EXPECT_STREQ(list.getAt(static_cast<u32>(3 + i))->mName, c.names[i].c_str());
            EXPECT_TRUE(list.getAt(static_cast<u32>(3 + i))->hasAttribute(PropertyAttribute::NoBinary));
        }
        EXPECT_EQ(list.getAt(n - 2)->propertyType(), PropertyType::PageEnd);
        const DvProperty* whole = list.getAt(n - 1);
        EXPECT_EQ(whole->propertyType(), c.record);
        // The same data is listed twice, in parts and whole. The parts carry NoBinary and the
        // whole record carries no attribute, which is how the two are told apart.
        EXPECT_EQ(whole->attributes(), 0u);
        // The property points into the live shape and holds no copy, so the list must not be used
        // after the shape is gone.
        EXPECT_EQ(whole->mpField, c.shape->shapeData());
    }
}

} // namespace
