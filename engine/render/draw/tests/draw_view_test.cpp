/*
 * Checks the view constants, matrix inverses, frustum planes, culling and screen projection
 * against values worked out by hand. Matrices act on row vectors, so translation sits in the last
 * row and view comes before projection in a product. The plane tests follow the path of a frame: a
 * projection is inverted, buildFrustumPlanes turns the inverse into six inward planes, and the
 * cull functions test shapes against them. A cull result is -1 for outside, otherwise a mask with
 * a bit set for each plane the shape lies wholly within or was told to skip.
 */
#include "engine/render/draw/draw_view.h"

#include "engine/core/math/vector_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Callers pass four rows of four values: the indices run unchecked, and elements left out are not
// set here.
Matrix44 rows(std::initializer_list<std::initializer_list<f32>> values) {
    Matrix44 m;
    u32 r = 0;
    for (const auto& row : values) {
        u32 c = 0;
        for (f32 v : row)
            m.m[r][c++] = v;
        ++r;
    }
    return m;
}

// The block stores matrices row by row, so word 6 is row 1, column 2. A tolerance of 0 asks for
// exact equality, though -0 still matches 0.
void expectWords(const f32* block, u32 first, const Matrix44& expected, f32 tolerance, const char* what) {
    SCOPED_TRACE(what);
    for (u32 i = 0; i < 16; ++i)
        EXPECT_NEAR(block[first + i], expected.m[i / 4][i % 4], tolerance) << "element " << i;
}

// A camera at (1, 2, 3) whose rotation has rows (0,0,-1), (0,1,0), (1,0,0): t = -eye x R = (-3,-2,1).
const Matrix44 kRotatedView = rows({{0, 0, -1, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}, {-3, -2, 1, 1}});
// Near value -6 / -3 = 2, F = -6 / (-3 + 1) = 3, so L = log2(4) = 2.
const Matrix44 kProjection = rows({{2, 0, 0, 0}, {0, 4, 0, 0}, {0, 0, -3, -1}, {0, 0, -6, 0}});

TEST(DrawViewBlock, WordsOfARotatedViewAndAPerspective) {
    // The fill value marks words that buildViewBlock does not write.
    std::vector<f32> block(kViewBlockWords, 99.0f);
    buildViewBlock(block.data(), kRotatedView, kProjection, 250.0f);

    // Worked by hand: view x projection row by row, the camera matrix [R^T 0; eye 1], and the
    // inverses of the two blocks of the projection.
    expectWords(block.data(), kViewBlockViewProjection,
                rows({{0, 0, 3, 1}, {0, 4, 0, 0}, {2, 0, 0, 0}, {-6, -8, -9, -1}}), 0.0f, "view projection");
    // The rotation is the transpose of the view's, and the last row holds the eye itself instead
    // of the view's (-3, -2, 1).
    const Matrix44 camera = rows({{0, 0, 1, 0}, {0, 1, 0, 0}, {-1, 0, 0, 0}, {1, 2, 3, 1}});
    expectWords(block.data(), kViewBlockInverseView, camera, 0.0f, "inverse view");
    expectWords(block.data(), kViewBlockView, kRotatedView, 0.0f, "view");
    expectWords(block.data(), kViewBlockProjection, kProjection, 0.0f, "projection");
    // The lower block (-3, -1; -6, 0) has determinant -6, so its inverse is (0, 1; 6, -3) / -6 =
    // (0, -1/6; -1, 0.5). The sixths are not exact in binary, hence the tolerance.
    expectWords(block.data(), kViewBlockInverseProjection,
                rows({{0.5f, 0, 0, 0}, {0, 0.25f, 0, 0}, {0, 0, 0, -1 / 6.0f}, {0, 0, -1, 0.5f}}), 1e-6f,
                "inverse projection");
    // The inverse of a product reverses its order: inverse projection x camera. Last row: -1 x
    // (-1, 0, 0, 0) + 0.5 x (1, 2, 3, 1) = (1.5, 1, 1.5, 0.5).
    expectWords(block.data(), kViewBlockInverseViewProjection,
                rows({{0, 0, 0.5f, 0},
                      {0, 0.25f, 0, 0},
                      {-1 / 6.0f, -1 / 3.0f, -0.5f, -1 / 6.0f},
                      {1.5f, 1, 1.5f, 0.5f}}),
                1e-6f, "inverse view projection");

    // The eye comes first, then the near value 2; 250 is the distance passed in, and the last two
    // are L = 2 and 1 / L.
    const f32 expectedWords[] = {1, 2, 3, 2, 1, 0, 0, 250, 2, 0.5f}; // words 16 to 25
    for (u32 i = 0; i < std::size(expectedWords); ++i)
        EXPECT_EQ(block[kViewBlockEyePosition + i], expectedWords[i]) << "word " << 16 + i;
    // The parameter's default data stays.
    EXPECT_EQ(block[26], 99.0f);
    EXPECT_EQ(block[27], 99.0f);
}

TEST(DrawViewBlock, NearAndDepthWordsFollowTheProjectionAlsoWhenNegative) {
    struct Case {
        const char* name;
        f32 m22, m32;
        f32 nearValue, depthLog;
    };
    // The near value is m32 / m22 with its sign kept, so -4 / 2 gives -2. L is log2(F + 1); taking
    // the negative F as 1 keeps L at 1 and its inverse finite.
    const Case cases[] = {
        {"right-handed", -3, -6, 2, 2}, // F = -6 / -2 = 3: log2(4)
        {"left-handed", 2, -4, -2, 1},  // F = -4 / 3, taken as 1: log2(2)
        {"far at 7", -2, -7, 3.5f, 3},  // F = 7: log2(8)
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Matrix44 projection = identityMatrix();
        projection.m[2][2] = c.m22;
        projection.m[3][2] = c.m32;
        // With -1 here and 0 below, the determinant of the lower block is m32, which is non-zero
        // in these cases, so the projection can be inverted.
        projection.m[2][3] = -1;
        projection.m[3][3] = 0;
        f32 block[kViewBlockWords] = {};
        buildViewBlock(block, identityMatrix(), projection, 1.0f);
        EXPECT_EQ(block[kViewBlockNearValue], c.nearValue);
        EXPECT_FLOAT_EQ(block[kViewBlockDepthLog], c.depthLog);
        EXPECT_FLOAT_EQ(block[kViewBlockDepthLogInverse], 1.0f / c.depthLog);
    }
}

TEST(DrawViewInverse, OrthonormalInverseUndoesARotatedLookAtAndSingularGivesIdentity) {
    const Vector3 eye{4, -2, 7, 0};
    const Matrix44 view = makeLookAtRH(eye, Vector3{-1, 3, 0.5f, 0}, Vector3{0, 1, 0, 0});
    const Matrix44 camera = inverseOrthonormalView(view);
    // The transpose shortcut holds for a rotation and a translation without scale, which is what a
    // look-at matrix has. Undoing the view must give identity within rounding.
    const Matrix44 product = multiply(camera, view);
    const Matrix44 identity = identityMatrix();
    for (u32 r = 0; r < 4; ++r)
        for (u32 c = 0; c < 4; ++c)
            EXPECT_NEAR(product.m[r][c], identity.m[r][c], 1e-5f) << r << "," << c;
    EXPECT_NEAR(camera.m[3][0], 4.0f, 1e-5f);
    EXPECT_NEAR(camera.m[3][1], -2.0f, 1e-5f);
    EXPECT_NEAR(camera.m[3][2], 7.0f, 1e-5f);
    EXPECT_EQ(camera.m[0][3], 0.0f);
    EXPECT_EQ(camera.m[3][3], 1.0f);

    // The second row is twice the first, so the determinant is 0 and no inverse exists.
    const Matrix44 singular = rows({{1, 2, 3, 4}, {2, 4, 6, 8}, {0, 0, 1, 0}, {0, 0, 0, 1}});
    const Matrix44 inverse = inverseOrIdentity(singular);
    for (u32 r = 0; r < 4; ++r)
        for (u32 c = 0; c < 4; ++c)
            EXPECT_EQ(inverse.m[r][c], identity.m[r][c]);
}

// The frustum of a 90-degree, square perspective from 1 to 10 seen from the origin: |x| <= depth,
// |y| <= depth, 1 <= depth <= 10, with depth = z for the left-handed form and -z for the right-handed.
struct FrustumCase {
    const char* name;
    bool rightHanded;
};

class DrawFrustum : public ::testing::TestWithParam<FrustumCase> {};

TEST_P(DrawFrustum, PlanesOfAKnownPerspectivePointInward) {
    const FrustumCase& c = GetParam();
    const f32 pi = 3.14159265358979f;
    const Matrix44 projection = c.rightHanded ? makePerspectiveFovRH(1.0f, 10.0f, pi / 2, 1.0f)
                                              : makePerspectiveFovLH(1.0f, 10.0f, pi / 2, 1.0f);
    EXPECT_EQ(isMirroredProjection(projection), c.rightHanded);
    f32 planes[kFrustumBlockWords];
    // No view is involved, so the planes are in view space. The mirror flag goes along with the
    // inverse because normals must point inward for both handednesses.
    buildFrustumPlanes(planes, inverseOrIdentity(projection), isMirroredProjection(projection));

    const f32 s = 1.0f / std::sqrt(2.0f);
    const f32 z = c.rightHanded ? -1.0f : 1.0f; // the sign of depth along z
    // Four words a plane: unit normal and distance, inside where n . p + d >= 0. For the right
    // plane the point x = 4.9 at depth 5 gives (5 - 4.9) / sqrt(2) = 0.07, just inside; x = 5.1
    // gives -0.07.
    const f32 expected[kFrustumBlockWords] = {
        -s, 0,  s * z, 0,  // right: x <= depth
        s,  0,  s * z, 0,  // left
        0,  -s, s * z, 0,  // top
        0,  s,  s * z, 0,  // bottom
        0,  0,  -z,    10, // far: depth <= 10
        0,  0,  z,     -1, // near: depth >= 1
    };
    for (u32 i = 0; i < kFrustumBlockWords; ++i)
        EXPECT_NEAR(planes[i], expected[i], 1e-4f) << "plane " << i / 4 << " word " << i % 4;

    // Points just inside and just outside each plane.
    struct Point {
        f32 x, y, depth;
        s32 cull;
    };
    const Point points[] = {
        {0, 0, 5, 0x3F},   {4.9f, 0, 5, 0x3F}, {5.1f, 0, 5, -1}, {-5.1f, 0, 5, -1}, {0, 5.1f, 5, -1},
        {0, -5.1f, 5, -1}, {0, 0, 10.1f, -1},  {0, 0, 0.9f, -1}, {0, 0, -5, -1},
    };
    for (const Point& p : points) {
        // Depth is positive in front of the camera, so it takes the sign of the handedness to
        // become a z coordinate. Radius 0 makes the sphere a point.
        const f32 sphere[4] = {p.x, p.y, p.depth * z, 0};
        EXPECT_EQ(cullSphere(planes, sphere, 0), p.cull)
            << c.name << " " << p.x << "," << p.y << "," << p.depth;
    }
}

// The suffixes are spelled out because a test name may not contain the hyphen of the case names.
INSTANTIATE_TEST_SUITE_P(Handedness, DrawFrustum,
                         ::testing::Values(FrustumCase{"left-handed", false},
                                           FrustumCase{"right-handed", true}),
                         [](const auto& info) { return info.param.rightHanded ? "Mirrored" : "Plain"; });

TEST(DrawFrustumPlanes, TooShortNormalsAreLeftAsTheyAre) {
    f32 planes[kFrustumBlockWords];
    buildFrustumPlanes(planes, Matrix44{}, false); // every corner at the origin
    // Dividing by the zero length would leave NaN, which EXPECT_EQ rejects.
    for (f32 word : planes)
        EXPECT_EQ(word, 0.0f);
}

// The clip box itself: identity inverse view-projection gives x <= 1, x >= -1, y <= 1, y >= -1,
// z <= 1, z >= 0 exactly.
class DrawCull : public ::testing::Test {
protected:
    DrawCull() { buildFrustumPlanes(mPlanes, identityMatrix(), false); }
    f32 mPlanes[kFrustumBlockWords];
};

TEST_F(DrawCull, ClipBoxPlanesAreExact) {
    const f32 expected[kFrustumBlockWords] = {-1, 0, 0, 1, 1, 0, 0,  1, 0, -1, 0, 1,
                                              0,  1, 0, 1, 0, 0, -1, 1, 0, 0,  1, 0};
    for (u32 i = 0; i < kFrustumBlockWords; ++i)
        EXPECT_EQ(mPlanes[i], expected[i]) << i;
}

TEST_F(DrawCull, Spheres) {
    struct Case {
        const char* name;
        f32 sphere[4];
        u32 mask;
        s32 result;
    };
    // Bits 0 to 5 stand for right, left, top, bottom, far and near. Straddling right clears bit 0
    // (0x3E), right and top clear bits 0 and 2 (0x3A). A sphere whose distance equals its radius
    // still counts as wholly inside. A plane in the mask is not tested and its bit comes back set.
    const Case cases[] = {
        {"wholly inside", {0, 0, 0.5f, 0.1f}, 0, 0x3F},
        {"centre on the near plane, radius 0", {0.5f, 0, 0, 0}, 0, 0x3F},
        {"centre on the near plane at -0", {0.5f, 0, -0.0f, 0}, 0, 0x3F},
        {"touching right and near from inside", {0.5f, 0, 0.5f, 0.5f}, 0, 0x3F},
        {"straddling right", {1, 0, 0.5f, 0.25f}, 0, 0x3E},
        {"straddling right and top", {1, 1, 0.5f, 0.25f}, 0, 0x3A},
        {"outside right", {2, 0, 0.5f, 0.5f}, 0, -1},
        {"outside right, right masked", {2, 0, 0.5f, 0.5f}, 0x01, 0x3F},
        {"behind the near plane", {0, 0, -0.6f, 0.5f}, 0, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cullSphere(mPlanes, c.sphere, c.mask), c.result) << c.name;
}

TEST_F(DrawCull, AxisAlignedBoxes) {
    struct Case {
        const char* name;
        f32 minimum[4], maximum[4];
        u32 mask;
        s32 result;
    };
    // Unlike the sphere, a box that touches a plane from inside does not count as wholly inside:
    // its bit is cleared. Touching from outside is not yet outside. A box around the frustum
    // crosses the six planes and returns 0, which is still visible.
    const Case cases[] = {
        {"wholly inside", {-0.5f, -0.5f, 0.25f, 0}, {0.5f, 0.5f, 0.75f, 0}, 0, 0x3F},
        {"touching right from inside", {0, -0.5f, 0.25f, 0}, {1, 0.5f, 0.75f, 0}, 0, 0x3E},
        {"touching right from outside", {1, -0.5f, 0.25f, 0}, {2, 0.5f, 0.75f, 0}, 0, 0x3E},
        {"outside right", {1.5f, -0.5f, 0.25f, 0}, {2, 0.5f, 0.75f, 0}, 0, -1},
        {"outside right, right masked", {1.5f, -0.5f, 0.25f, 0}, {2, 0.5f, 0.75f, 0}, 0x01, 0x3F},
        {"around the whole box", {-2, -2, -1, 0}, {2, 2, 2, 0}, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cullAabb(mPlanes, c.minimum, c.maximum, c.mask), c.result) << c.name;
}

TEST_F(DrawCull, OrientedBoxesUseTheirAxes) {
    const f32 r = 1.0f / std::sqrt(2.0f);
    // Turned 45 degrees about z: its reach along x is (0.5 + 0.5) / sqrt(2) = 0.707.
    auto turned = [r](f32 x) {
        // Three axes of four words, then the centre, then the half extents. With reach 0.707, x =
        // 0.5 spans to 1.207 and straddles, 1.6 reaches back to 0.893, and 1.8 stops at 1.093,
        // outside.
        return std::vector<f32>{r, r, 0, 0, -r, r, 0, 0, 0, 0, 1, 0, x, 0, 0.5f, 1, 0.5f, 0.5f, 0.1f};
    };
    struct Case {
        const char* name;
        std::vector<f32> obb;
        s32 result;
    };
    const Case cases[] = {
        {"unturned, inside", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0.5f, 1, 0.25f, 0.25f, 0.25f}, 0x3F},
        {"turned, straddling right", turned(0.5f), 0x3E},
        // Unturned it would be outside (1.6 - 0.5 > 1); turned it still reaches back over the plane.
        {"turned, reaching back inside", turned(1.6f), 0x3E},
        {"turned, outside", turned(1.8f), -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cullObb(mPlanes, c.obb.data(), 0), c.result) << c.name;
}

TEST(DrawProject, PixelsFromTheTopLeftAndATinyWBehindTheCamera) {
    const f32 tiny = 1.0f / 8388608.0f; // 2^-23
    // w = z: points with z <= 0 are behind the camera.
    const Matrix44 depthAsW = rows({{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 1}, {0, 0, 0, 0}});
    struct Case {
        const char* name;
        Matrix44 viewProjection;
        Vector3 position;
        Vector4 screen;
    };
    // Pixel x is (x / w + 1) / 2 x 640 and y runs downwards: 0.5 gives 480 and 120. A w that is
    // not positive is replaced by 2^-23, so z = -2 becomes -2 x 2^23 = -16777216 and no division
    // by zero occurs. The fourth word returns the divisor used.
    const Case cases[] = {
        {"in front", identityMatrix(), {0.5f, 0.5f, 0.25f, 0}, {480, 120, 0.25f, 1}},
        {"perspective divide", depthAsW, {1, -1, 2, 0}, {480, 360, 1, 2}},
        {"behind", depthAsW, {0, 0, -2, 0}, {320, 240, -16777216.0f, tiny}},
        {"on the eye plane", depthAsW, {0, 0, 0, 0}, {320, 240, 0, tiny}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Vector4 out = projectToScreen(c.viewProjection, c.position, 640, 480);
        EXPECT_EQ(out.x, c.screen.x);
        EXPECT_EQ(out.y, c.screen.y);
        EXPECT_EQ(out.z, c.screen.z);
        EXPECT_EQ(out.w, c.screen.w);
    }
}

} // namespace
