#include "adhesion_test_rig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>

// Named: a unity batch shares one anonymous namespace between the test files.
namespace adhesion_clip_test {

using adhesion_rig::decalMatrix;
using adhesion_rig::listArea;
using adhesion_rig::listLength;
using adhesion_rig::OneDecal;
using adhesion_rig::point;

void expectNear3(const Vector4& a, const Vector4& b, f32 tolerance = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

TEST(AdhesionClipTest, ATriangleInsideStaysWholeAndOneOverTheSquareYieldsItsCorners) {
    {
        // Vertices on the border (|u| = 1, |v| = 1) count as inside: still one whole piece.
        for (f32 edge : {5.0f, 10.0f}) {
            OneDecal d;
            ASSERT_TRUE(d.add(point(-edge, -edge), point(edge, -edge), point(0, edge), 0.5f));
            ASSERT_EQ(listLength(d.unit), 1u) << edge;
            const AdhesionPiece& piece = *d.unit.pieceList();
            // The corners as given (in some turn), lifted 0.5 along the normal.
            f32 sumX = 0, sumY = 0;
            for (const Vector4& v : piece.mVertex) {
                EXPECT_FLOAT_EQ(v.z, 0.5f);
                sumX += v.x;
                sumY += v.y;
            }
            EXPECT_FLOAT_EQ(sumX, 0.0f);
            EXPECT_FLOAT_EQ(sumY, -edge);
            EXPECT_FLOAT_EQ(listArea(d.unit), edge * 2 * edge); // base 2e, height 2e, halved
        }
    }
    {
        OneDecal d;
        ASSERT_TRUE(d.add(point(-100, -100), point(100, -100), point(0, 100)));
        ASSERT_EQ(listLength(d.unit), 2u);
        EXPECT_NEAR(listArea(d.unit), 400.0f, 1e-2f);
        for (const AdhesionPiece* p = d.unit.pieceList(); p != nullptr; p = p->mpNext)
            for (const Vector4& v : p->mVertex) {
                EXPECT_NEAR(std::fabs(v.x), 10.0f, 1e-3f);
                EXPECT_NEAR(std::fabs(v.y), 10.0f, 1e-3f);
            }
    }
}

TEST(AdhesionClipTest, OneTriangleWorldPiecesCoverTheClippedPart) {
    // (0, 0), (15, 0), (0, 15) over the square -10..10: the quarter square [0, 10]^2 less the
    // corner above x + y = 15, the triangle (10, 5), (10, 10), (5, 10): 100 - 12.5 = 87.5. One
    // vertex inside and four border crossings: five points, three pieces.
    OneDecal d;
    ASSERT_TRUE(d.add(point(0, 0), point(15, 0), point(0, 15)));
    EXPECT_EQ(listLength(d.unit), 3u);
    EXPECT_NEAR(listArea(d.unit), 87.5f, 1e-2f);
}

TEST(AdhesionClipTest, TwoVerticesInsideKeepTheirPartUpToTheBorder) {
    // (-5, -5), (5, -5) inside, (0, 30) above the square: the edges to it cross y = 10 at
    // x = +-(5 - 5 * 15 / 35) = +-20 / 7, leaving a trapezoid of height 15 between widths 10 and 40 / 7.
    OneDecal d;
    ASSERT_TRUE(d.add(point(-5, -5), point(5, -5), point(0, 30)));
    EXPECT_EQ(listLength(d.unit), 2u);
    EXPECT_NEAR(listArea(d.unit), (10.0f + 40.0f / 7.0f) * 0.5f * 15.0f, 1e-2f);
}

TEST(AdhesionClipTest, TwoTriangleWorldPiecesSumToTheClippedSquare) {
    // A floor quad over x, y in -5..25 split along its diagonal; the square -10..10 keeps
    // [-5, 10]^2 of it: 15 x 15 = 225, shared between the two triangles.
    OneDecal d;
    ASSERT_TRUE(d.add(point(-5, -5), point(25, -5), point(25, 25)));
    const f32 first = listArea(d.unit);
    ASSERT_TRUE(d.add(point(-5, -5), point(25, 25), point(-5, 25)));
    // Each half keeps the half of the square on its side of the diagonal.
    EXPECT_NEAR(first, 112.5f, 1e-2f);
    EXPECT_NEAR(listArea(d.unit), 225.0f, 1e-2f);
    for (const AdhesionPiece* p = d.unit.pieceList(); p != nullptr; p = p->mpNext)
        for (const Vector4& v : p->mVertex) {
            EXPECT_GE(v.x, -5.0f - 1e-3f);
            EXPECT_LE(v.x, 10.0f + 1e-3f);
            EXPECT_GE(v.y, -5.0f - 1e-3f);
            EXPECT_LE(v.y, 10.0f + 1e-3f);
        }
}

TEST(AdhesionClipTest, CornersUnderASlopeLieOnTheTrianglesPlane) {
    // The floor z = 0.5 x + 2 seen along z: the corners' depth comes from the projected plane.
    OneDecal d;
    auto onSlope = [](f32 x, f32 y) { return point(x, y, 0.5f * x + 2.0f); };
    ASSERT_TRUE(d.add(onSlope(-100, -100), onSlope(100, -100), onSlope(0, 100)));
    ASSERT_EQ(listLength(d.unit), 2u);
    for (const AdhesionPiece* p = d.unit.pieceList(); p != nullptr; p = p->mpNext)
        for (const Vector4& v : p->mVertex)
            EXPECT_NEAR(v.z, 0.5f * v.x + 2.0f, 1e-3f);
}

TEST(AdhesionClipTest, APolygonLargerThanTheFreePiecesAddsNothing) {
    // The hypotenuse x + y = 10 cuts the square's (1, 1) corner off: three corners and two border
    // crossings make five points (three pieces); four free pieces are fewer than five points.
    OneDecal small(1, 4);
    ASSERT_FALSE(small.add(point(-100, -100), point(110, -100), point(-100, 110)));
    EXPECT_EQ(listLength(small.unit), 0u);
    EXPECT_EQ(small.unit.freePieceCount(), 4u);

    OneDecal enough(1, 5);
    ASSERT_TRUE(enough.add(point(-100, -100), point(110, -100), point(-100, 110)));
    EXPECT_EQ(listLength(enough.unit), 3u);
    // The square less the corner triangle (10, 0), (10, 10), (0, 10): 400 - 50.
    EXPECT_NEAR(listArea(enough.unit), 350.0f, 1e-2f);
}

TEST(AdhesionClipTest, ATriangleBesideTheSquareAddsNothingAndSucceeds) {
    OneDecal d(1, 0);
    EXPECT_TRUE(d.add(point(20, 20), point(30, 20), point(20, 30)));
    EXPECT_EQ(listLength(d.unit), 0u);
}

TEST(AdhesionClipTest, PiecesCarryTheNormalAndTheDecalsXAxis) {
    // The decal turned a quarter about z: its x axis is the world's y.
    Matrix44 turned = multiply(makeRotationEuler({0.0f, 0.0f, 1.5707964f, 0.0f}, {}), decalMatrix());
    uAdhesion unit;
    ASSERT_TRUE(unit.createPools(1, 4));
    const s32 item = unit.allocItem();
    const Vector4 triangle[3] = {point(-1, -1), point(1, -1), point(0, 1)};
    ASSERT_TRUE(unit.addTriangle(item, turned, triangle, adhesion_rig::up(), 0.0f));
    ASSERT_EQ(listLength(unit), 1u);
    const AdhesionPiece& piece = *unit.pieceList();
    // The square's x axis taken back through the turn.
    Matrix44 back;
    ASSERT_TRUE(invert(makeRotationEuler({0.0f, 0.0f, 1.5707964f, 0.0f}, {}), back));
    const Vector3 x = rowTimes({1, 0, 0, 0}, back, false);
    EXPECT_NEAR(std::fabs(x.y), 1.0f, 1e-5f);
    expectNear3(point(piece.mTangent.x, piece.mTangent.y, piece.mTangent.z), point(x.x, x.y, x.z), 1e-5f);
    EXPECT_FLOAT_EQ(piece.mNormal.z, 1.0f);

    // Unturned, the tangent is the world's x.
    OneDecal d;
    ASSERT_TRUE(d.add(point(-1, -1), point(1, -1), point(0, 1)));
    const Vector3 t = d.unit.pieceList()->mTangent;
    expectNear3(point(t.x, t.y, t.z), point(1, 0, 0));
}

TEST(AdhesionClipTest, UpdateItemMapsTheSquareOntoTextureSpace) {
    OneDecal d;
    const AdhesionItem& item = *d.unit.item(d.item);
    struct Case {
        f32 x, y, u, v;
    };
    // u runs with x, v against y.
    for (const Case c :
         {Case{-10, 10, 0, 0}, Case{10, -10, 1, 1}, Case{0, 0, 0.5f, 0.5f}, Case{10, 10, 1, 0}}) {
        const Vector4 t = rowTimesMatrix({c.x, c.y, 0, 1}, item.mTextureMatrix);
        EXPECT_NEAR(t.x / t.w, c.u, 1e-6f);
        EXPECT_NEAR(t.y / t.w, c.v, 1e-6f);
    }
    expectNear3(item.mDirection, point(0, 0, 1));
    expectNear3(item.mReference, point(0.1f, 0, 0));

    // A direction too short to normalise is kept as it is.
    const f32 tiny[3] = {1e-9f, 0, 0};
    d.unit.updateItem(d.item, decalMatrix(), tiny);
    EXPECT_FLOAT_EQ(item.mDirection.x, -1e-9f);
}

TEST(AdhesionClipTest, FoldingTurnsThePointOntoThePlane) {
    const Vector4 floor{0, 0, 1, 0}; // z = 0
    // Along the normal the point stays where it is.
    const Vector3 kept = uAdhesion::foldPointOntoPlane(floor, {0, 0, -3, 0}, {1, 2, 5, 0});
    expectNear3(point(kept.x, kept.y, kept.z), point(1, 2, 5));

    struct Case {
        Vector3 direction, p;
    };
    for (const Case c : {Case{{1, 0, 0, 0}, {0, 0, 5, 0}}, Case{{1, 0, -1, 0}, {2, 3, 4, 0}},
                         Case{{0, 1, 0.5f, 0}, {-1, 2, -6, 0}}}) {
        const Vector3 out = uAdhesion::foldPointOntoPlane(floor, c.direction, c.p);
        // On the plane, as far from the hinge as the point was: the hinge is where the line
        // through the point across the direction meets the plane.
        EXPECT_NEAR(out.z, 0.0f, 1e-4f);
        const Vector3 d = normalised(c.direction);
        const Vector3 across = cross(d, cross(d, {0, 0, 1, 0}));
        const f32 s = -c.p.z / across.z;
        const Vector3 hinge = add(c.p, scale(across, s));
        EXPECT_NEAR(length(sub(out, hinge)), length(sub(c.p, hinge)), 1e-3f);
    }
}

} // namespace adhesion_clip_test
