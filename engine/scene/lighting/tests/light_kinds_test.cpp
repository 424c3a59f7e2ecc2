// The light kinds: their constant blocks word by word, their keys by mode and limit range, their
// bounds, the harmonics they add, parents and targets, and the origin shift.

#include "engine/app/unit/camera_hooks.h"
#include "engine/app/unit/camera_unit.h"
#include "engine/core/math/vector_math.h"
#include "engine/render/device/texture_resource.h"
#include "engine/scene/lighting/directional_lights.h"
#include "engine/scene/lighting/local_lights.h"
#include "engine/scene/lighting/tests/light_test_support.h"

#include <array>
#include <cmath>
#include <functional>
#include <memory>

namespace {

using Block = std::array<f32, 48>;

// Copies all 48 words, so a test can overwrite only the words it cares about and still hand
// expectBlock a full block. The words left alone then match themselves and prove nothing.
Block blockOf(const LightConstantBlock& b) {
    Block out;
    for (u32 i = 0; i < 48; ++i)
        out[i] = b.f[i];
    return out;
}

// Compares every word, including those a light should leave at zero. The tolerance is 1e-5 up to
// magnitude 1 and grows with the expected value beyond it: for 2e9 it is 2e4, since an f32 cannot
// hold that number to a fixed small error.
void expectBlock(const LightConstantBlock& actual, const Block& expected, const char* what) {
    for (u32 i = 0; i < 48; ++i)
        EXPECT_NEAR(actual.f[i], expected[i], 1e-5f * std::max(1.0f, std::fabs(expected[i])))
            << what << " float " << i;
}

// Writes the matrix row by row into 16 consecutive words, element (r, c) at at + 4r + c. With at =
// 32 it fills words 32 to 47, the end of the block, so a larger offset would run past the array.
void putMatrix(Block& b, u32 at, const Matrix44& m) {
    for (u32 r = 0; r < 4; ++r)
        for (u32 c = 0; c < 4; ++c)
            b[at + 4 * r + c] = m.m[r][c];
}

// Divides by the length without a check, so a zero vector would give NaN. Callers pass non-zero
// vectors only.
Vector3 normalise(Vector3 v) {
    const f32 l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return {v.x / l, v.y / l, v.z / l, 0.0f};
}

// ---- infinite ----

TEST(InfiniteLight, BlocksAndKeysByMode) {
    // Modes 7 and -1 lie outside 0 to 3 and must give the key of mode 0. Mode 3 appears with two
    // balances to show that the balance changes the colour and word 11, but not the key.
    struct Case {
        s32 mode;
        u32 key;
        f32 balance;
    } cases[] = {{0, 0x56272514, 0.0f}, {1, 0x4A0FB517, 0.5f}, {2, 0x7253C516, 0.0f}, {3, 0x705CE515, -1.0f},
                 {3, 0x705CE515, 0.5f}, {7, 0x56272514, 0.0f}, {-1, 0x56272514, 0.0f}};
    for (const Case& c : cases) {
        // A fresh light per case keeps mConstants[1] at its initial zeros, which the last check of
        // the loop relies on.
        uInfiniteLight light;
        light.mMode = c.mode;
        light.mBalance = c.balance;
        light.mColor = Vector4{0.8f, 0.4f, 0.2f, 0.0f};
        // Deliberately not of unit length: the block must carry the direction as given, so words 4
        // to 6 expect 0, 2, -1 and not a normalised vector.
        light.mDir = Vector4{0.0f, 2.0f, -1.0f, 0.0f};
        light.ShadowGroup0 = 0.5f;
        light.ShadowGroup1 = 0.25f;
        light.lateMove();
        EXPECT_EQ(light.mFunctionKey, c.key) << c.mode;
        EXPECT_EQ(light.mApproxFunctionKey, 0x53349521u) << c.mode;

        // Only mode 3 scales the colour here: balance -1 gives 1 - 0.5 = 0.5 and balance 0.5 gives
        // 0.75. Mode 1 also has balance 0.5, yet its colour must stay whole.
        const f32 k = c.mode == 3 ? 1.0f - std::fabs(c.balance) * 0.5f : 1.0f;
        Block normal{};
        normal[3] = 0.5f;
        normal[4] = 0.0f;
        normal[5] = 2.0f;
        normal[6] = -1.0f;
        normal[7] = 0.25f;
        normal[8] = 0.8f * k;
        normal[9] = 0.4f * k;
        normal[10] = 0.2f * k;
        // The balance is stored shifted by one, so -1 becomes 0 and 0.5 becomes 1.5.
        normal[11] = c.balance + 1.0f;
        expectBlock(light.mConstants[0], normal, "normal");

        // Starting from the normal block states that the two share the shadow words 3 and 7, the
        // colour and the balance. In the approximate block the direction moves from words 4 to 6
        // into words 0 to 2, scaled by 1e9, which acts as a position very far away along it.
        Block approx = normal;
        approx[0] = 0.0f;
        approx[1] = 2.0f * 1e9f;
        approx[2] = -1.0f * 1e9f;
        approx[4] = approx[5] = approx[6] = 0.0f;
        approx[14] = -8.0f;
        approx[15] = 1.0f;
        approx[16] = 1.0f;
        expectBlock(light.mApproxConstants[0], approx, "approximate");
        // The other pair is untouched.
        expectBlock(light.mConstants[1], Block{}, "other");
    }
}

TEST(InfiniteLight, ModeThreeWithBalanceMinusOneHalvesTheColourInBothBlocks) {
    uInfiniteLight light;
    light.mMode = 3;
    light.mBalance = -1.0f;
    light.mColor = Vector4{1.0f, 0.6f, 0.2f, 0.0f};
    light.lateMove();
    for (const LightConstantBlock* b : {&light.mConstants[0], &light.mApproxConstants[0]}) {
        EXPECT_FLOAT_EQ(b->f[8], 0.5f);
        EXPECT_FLOAT_EQ(b->f[9], 0.3f);
        EXPECT_FLOAT_EQ(b->f[10], 0.1f);
        // An exact compare is possible because -1 + 1 is exactly zero in floating point.
        EXPECT_EQ(b->f[11], 0.0f);
    }
}

TEST(InfiniteLight, AnShOnlyLightWritesItsBlockButHasNoKeys) {
    uInfiniteLight light;
    light.setAttr(0x0A);
    // Non-zero keys are planted first, so the test can tell a lateMove that clears them from one
    // that merely leaves them alone.
    light.mFunctionKey = 0x1234;
    light.mApproxFunctionKey = 0x5678;
    light.mColor = Vector4{0.3f, 0.3f, 0.3f, 0.0f};
    light.lateMove();
    EXPECT_EQ(light.mFunctionKey, 0u);
    EXPECT_EQ(light.mApproxFunctionKey, 0u);
    EXPECT_FLOAT_EQ(light.mConstants[0].f[8], 0.3f);
    // mDir was not set, so this also pins the default direction's z at 1.
    EXPECT_EQ(light.mConstants[0].f[6], 1.0f);
    expectBlock(light.mApproxConstants[0], Block{}, "approximate");
}

TEST(InfiniteLight, ANegativeLightNegatesItsBlockButNotItsHarmonics) {
    uInfiniteLight light;
    light.setAttr(0x08 | uLight::kNegative);
    light.mColor = Vector4{0.5f, 0.25f, 1.0f, 0.0f};
    light.mDir = Vector4{0.6f, 0.0f, 0.8f, 0.0f};
    light.lateMove();
    // The sign change belongs to the block alone. The harmonics further down are compared with the
    // positive colour, so code that sums them must deal with negative lights itself.
    EXPECT_EQ(light.mConstants[0].f[8], -0.5f);
    EXPECT_EQ(light.mConstants[0].f[9], -0.25f);
    EXPECT_EQ(light.mConstants[0].f[10], -1.0f);
    ShLighting sh;
    const f32 sphere[4] = {100.0f, 0.0f, 0.0f, 1.0f};
    ASSERT_TRUE(light.projectToSH(nullptr, sphere, &sh));
    expectHarmonicsNear(
        sh, referenceDirectional(Vector3{0.6f, 0.0f, 0.8f, 0.0f}, Vector3{0.5f, 0.25f, 1.0f, 0.0f}));
}

// Viewport 0 shows `mpCamera`; puts back the hooks it replaced.
class ViewportCamera final : public CameraHooks {
public:
    // The old hooks are saved in the initialiser list, before the body installs this object.
    // Reading them afterwards would save this object's own address, and the destructor would then
    // leave a dead pointer installed.
    ViewportCamera() : mSaved(cameraHooks()) { setCameraHooks(this); }
    ~ViewportCamera() override { setCameraHooks(mSaved); }
    // Returns null until a test sets mpCamera, which is how the case of a viewport without a
    // camera is reached.
    uCamera* viewportCamera(u32 index) const override { return index == 0 ? mpCamera : nullptr; }
    void updateCameraNow(uCamera*) override {}
    bool isPaused() const override { return false; }
    bool isViewportShown(u32) const override { return true; }
    uCamera* mpCamera = nullptr;

private:
    CameraHooks* mSaved;
};

// A camera whose view matrix is whatever the test puts in mView, so the expected direction can be
// worked out from the same matrix.
class FixedCamera final : public uCamera {
public:
    void getViewMatrix(Matrix44& out) override { out = mView; }
    void getProjectionMatrix(Matrix44& out) override { out = identityMatrix(); }
    Matrix44 mView = identityMatrix();
};

TEST(InfiniteLight, ACameraRelativeDirectionTurnsWithViewportZerosView) {
    ViewportCamera viewports;
    FixedCamera camera;
    // The view has a translation as well as a rotation. A direction must ignore it, so a light
    // that transformed mDir as a point would miss by several units.
    camera.mView = makeRotationEuler(Vector3{0.3f, -0.7f, 0.2f, 0.0f}, Vector3{5.0f, 6.0f, 7.0f, 0.0f});
    uInfiniteLight light;
    light.setAttr(0x08 | uLight::kCameraRelative);
    light.mDir = Vector4{0.0f, 0.6f, 0.8f, 0.0f};

    // No camera yet: the direction as it is.
    light.lateMove();
    EXPECT_EQ(light.mConstants[0].f[4], 0.0f);
    EXPECT_EQ(light.mConstants[0].f[5], 0.6f);
    EXPECT_EQ(light.mConstants[0].f[6], 0.8f);

    viewports.mpCamera = &camera;
    light.lateMove();
    const Matrix44& v = camera.mView;
    // Each component is the dot product of a row of the view's rotation with mDir; the x term is
    // left out because mDir.x is 0. That multiplies by the transpose, which for a rotation is the
    // inverse, so the direction goes from view space to world space.
    for (u32 i = 0; i < 3; ++i)
        EXPECT_NEAR(light.mConstants[0].f[4 + i], v.m[i][1] * 0.6f + v.m[i][2] * 0.8f, 1e-6f) << i;
    // The approximate block keeps the raw direction.
    EXPECT_FLOAT_EQ(light.mApproxConstants[0].f[1], 0.6f * 1e9f);
    EXPECT_FLOAT_EQ(light.mApproxConstants[0].f[2], 0.8f * 1e9f);

    // Without the bit the camera is ignored.
    light.setAttr(0x08);
    light.lateMove();
    EXPECT_EQ(light.mConstants[0].f[5], 0.6f);
}

// ---- hemisphere, back, ambient ----

TEST(HemiSphereLight, HarmonicsAreTheMeanAndTheHalfDifferenceAlongItsAxis) {
    uHemiSphereLight light;
    light.mColor = Vector4{1.0f, 0.5f, 0.25f, 0.0f};
    light.mRevColor = Vector4{0.2f, 0.1f, 0.0f, 0.0f};
    light.mDir = Vector4{0.0f, 0.6f, 0.8f, 0.0f};
    ShLighting sh;
    const f32 sphere[4] = {};
    ASSERT_TRUE(light.projectToSH(nullptr, sphere, &sh));
    const f32 up[3] = {1.0f, 0.5f, 0.25f};
    const f32 down[3] = {0.2f, 0.1f, 0.0f};
    // Scale of the three linear coefficients, about 3.07. The constant coefficient has its own
    // factor, 5.317363.
    const f32 s = 2.0466514f * 1.5000013f;
    ShLighting expected;
    for (u32 c = 0; c < 3; ++c) {
        // Red, traced: the mean is (1 + 0.2) / 2 = 0.6 and h is (1 - 0.2) / 2 = 0.4. Coefficient 0
        // is then 0.6 * 5.317 = 3.19, coefficient 1 is 0.4 * -0.6 * 3.07 = -0.737 and coefficient
        // 2 is 0.4 * 0.8 * 3.07 = 0.982. Coefficient 1 takes the axis's y with its sign turned,
        // and coefficient 2 its z.
        const f32 h = (up[c] - down[c]) * 0.5f;
        expected.mChannels[c][0] = (up[c] + down[c]) * 0.5f * 5.317363f;
        expected.mChannels[c][1] = h * -0.6f * s;
        expected.mChannels[c][2] = h * 0.8f * s;
        expected.mChannels[c][3] = 0.0f;
    }
    expectHarmonicsNear(sh, expected);
    // It never gets a key.
    light.lateMove();
    EXPECT_EQ(light.mFunctionKey, 0u);
}

TEST_F(LightDrawTest, TheBackLightShinesAlongTheContextsViewingDirection) {
    uBackLight light;
    light.mColor = Vector4{0.5f, 0.5f, 1.0f, 0.0f};
    const f32 sphere[4] = {};
    const s32 viewport[4] = {0, 0, 64, 64};
    const Matrix44 projection = identityMatrix();
    struct Case {
        Vector3 angles;
    } cases[] = {{{0.0f, 0.0f, 0.0f, 0.0f}}, {{0.4f, 1.1f, -0.3f, 0.0f}}};
    for (const Case& c : cases) {
        const Matrix44 view = makeRotationEuler(c.angles, Vector3{});
        // The view has to be in the context before projectToSH runs, because this light reads its
        // direction from there. That is why it gets a real context where other tests pass null.
        d().setViewProjection(&view, &projection, viewport, 1000.0f);
        ShLighting sh;
        ASSERT_TRUE(light.projectToSH(&d(), sphere, &sh));
        // The world direction that the view maps onto -z: for a pure rotation it is the third
        // column, negated. The translation is zero here and would not enter anyway, as row 3 is
        // not read.
        const Vector3 dir{-view.m[0][2], -view.m[1][2], -view.m[2][2], 0.0f};
        expectHarmonicsNear(sh, referenceDirectional(dir, Vector3{0.5f, 0.5f, 1.0f, 0.0f}));
    }
    // The identity view looks down -z.
    const Matrix44 identity = identityMatrix();
    // Checks against a written-out direction, so a sign mistake made both in the light and in the
    // formula above cannot go unnoticed.
    d().setViewProjection(&identity, &projection, viewport, 1000.0f);
    ShLighting sh;
    ASSERT_TRUE(light.projectToSH(&d(), sphere, &sh));
    expectHarmonicsNear(
        sh, referenceDirectional(Vector3{0.0f, 0.0f, -1.0f, 0.0f}, Vector3{0.5f, 0.5f, 1.0f, 0.0f}));
}

TEST(AmbientLight, WithoutAResourceManagerItHasNoCubeAndAddsZeroHarmonics) {
    uAmbientLight light;
    EXPECT_EQ(light.mpEnvCubeTexture, nullptr);
    EXPECT_EQ(light.mColor.x, 0.0f);
    EXPECT_EQ(light.mLightMapAtten, 1.0f);
    EXPECT_EQ(light.mEnvMapAtten, 0.75f);
    ShLighting sh;
    // A leftover value is planted so that the comparison with zeros shows projectToSH overwriting
    // the output and not adding to it. It still returns true, although the result is all zero.
    sh.mChannels[1][4] = 3.0f;
    const f32 sphere[4] = {};
    ASSERT_TRUE(light.projectToSH(nullptr, sphere, &sh));
    expectHarmonicsNear(sh, ShLighting{});
    // The key stays 0 in mode 1 as well, so a mode alone does not give this light a key.
    light.mMode = 1;
    light.lateMove();
    EXPECT_EQ(light.mFunctionKey, 0u);
}

// ---- point ----

TEST(PointLight, TheBlockWordByWord) {
    uPointLight light;
    light.mPos = Vector4{10.0f, 20.0f, 30.0f, 0.0f};
    light.mColor = Vector4{0.9f, 0.6f, 0.3f, 0.0f};
    light.mProjectionAngle = Vector4{0.3f, -0.5f, 1.2f, 0.0f};
    light.mBalance = 0.5f;
    light.lateMove();

    Block normal{};
    normal[0] = 10.0f;
    normal[1] = 20.0f;
    normal[2] = 30.0f;
    normal[3] = 1.0f;
    normal[8] = 0.9f;
    normal[9] = 0.6f;
    normal[10] = 0.3f;
    normal[11] = 1.5f;
    // Words 12 and 13 describe the fade: mStart, then the reciprocal of mEnd - mStart, here 1 /
    // (3000 - 100). Storing the reciprocal lets the fade be computed with a multiplication.
    normal[12] = 100.0f;
    normal[13] = 1.0f / 2900.0f;
    normal[14] = -8.0f;
    normal[15] = 1.0f;
    // The expected matrix is written out by hand. For row vectors it turns about z first, then x,
    // then y; three different non-zero angles make any other order give different numbers.
    const f32 sx = std::sin(0.3f), cx = std::cos(0.3f), sy = std::sin(-0.5f), cy = std::cos(-0.5f);
    const f32 sz = std::sin(1.2f), cz = std::cos(1.2f);
    const f32 r[16] = {sy * sx * sz + cz * cy,
                       sz * cx,
                       sz * sx * cy - cz * sy,
                       0.0f,
                       cz * sx * sy - cy * sz,
                       cz * cx,
                       cy * sx * cz + sz * sy,
                       0.0f,
                       sy * cx,
                       -sx,
                       cy * cx,
                       0.0f,
                       0.0f,
                       0.0f,
                       0.0f,
                       1.0f};
    for (u32 i = 0; i < 16; ++i)
        normal[32 + i] = r[i];
    expectBlock(light.mConstants[0], normal, "normal");
    // expectBlock allows an error of 1e-5 here, about 3 % of 1 / 2900, which is too loose for this
    // word, so it is compared exactly as well.
    EXPECT_EQ(light.mConstants[0].f[13], 1.0f / 2900.0f);

    Block approx = normal;
    approx[4] = approx[5] = approx[6] = 0.0f;
    approx[16] = 1.0f;
    // The approximate block scales the colour by the balance even in the default mode: 1 - 0.5 *
    // 0.5 = 0.75. The normal block above keeps the full colour.
    approx[8] = 0.9f * 0.75f;
    approx[9] = 0.6f * 0.75f;
    approx[10] = 0.3f * 0.75f;
    expectBlock(light.mApproxConstants[0], approx, "approximate");
    EXPECT_EQ(light.mFunctionKey, 0xC1293518u);
    EXPECT_EQ(light.mApproxFunctionKey, 0x53349521u);

    // The rotation is a rotation.
    for (u32 i = 0; i < 3; ++i) {
        const f32* row = light.mConstants[0].f + 32 + 4 * i;
        EXPECT_NEAR(row[0] * row[0] + row[1] * row[1] + row[2] * row[2], 1.0f, 1e-5f);
    }

    // The sphere sits at the light with radius mEnd, and the box is the cube around that sphere: x
    // starts at 10 - 3000 = -2990 and z ends at 30 + 3000 = 3030.
    EXPECT_EQ(light.mBoundingSphere.x, 10.0f);
    EXPECT_EQ(light.mBoundingSphere.w, 3000.0f);
    EXPECT_EQ(light.mBoundingBox.first.x, 10.0f - 3000.0f);
    EXPECT_EQ(light.mBoundingBox.second.z, 30.0f + 3000.0f);
}

TEST(PointLight, KeysByModeAndLimitRange) {
    const u32 off[4] = {0xC1293518, 0xF6B6551A, 0xCEEA251B, 0xCCE50519};
    const u32 on[4] = {0xBDE3451C, 0x56A6451E, 0x6EEF251F, 0xFCDE251D};
    for (s32 mode = -1; mode <= 4; ++mode) {
        // Modes -1 and 4 are out of range and must fall back to the keys of mode 0.
        const u32 m = mode >= 1 && mode <= 3 ? static_cast<u32>(mode) : 0u;
        uPointLight light;
        light.mMode = mode;
        light.lateMove();
        EXPECT_EQ(light.mFunctionKey, off[m]) << mode;
        // The same light is updated again with the flag set, so the key has to be chosen anew by
        // each lateMove. The approximate key must not react to the flag.
        light.mFlags |= uLight::kLimitRange;
        light.lateMove();
        EXPECT_EQ(light.mFunctionKey, on[m]) << mode;
        EXPECT_EQ(light.mApproxFunctionKey, 0x53349521u) << mode;
    }
}

TEST(PointLight, TheLimitRangeRowsTakeWorldPointsIntoTheUnitBox) {
    uPointLight light;
    light.mMode = 2;
    Matrix44 coord =
        makeRotationEuler(Vector3{0.2f, 0.9f, -0.4f, 0.0f}, Vector3{100.0f, -50.0f, 25.0f, 0.0f});
    f32 box[20];
    for (u32 r = 0; r < 4; ++r)
        for (u32 c = 0; c < 4; ++c)
            box[4 * r + c] = coord.m[r][c];
    // Layout of the 20 floats: a row-major matrix in 0 to 15, then the half sizes along its three
    // axes in 16 to 18. The last one gets a 7 to show that it is not kept: it reads back as 0.
    box[16] = 10.0f;
    box[17] = 20.0f;
    box[18] = 40.0f;
    box[19] = 7.0f;
    light.setLimitRange(box);
    f32 out[20];
    // Storing a range does not switch it on. getLimitRange reports failure until kLimitRange is
    // set, and for a null output too.
    EXPECT_FALSE(light.getLimitRange(out));
    light.mFlags |= uLight::kLimitRange;
    EXPECT_FALSE(light.getLimitRange(nullptr));
    ASSERT_TRUE(light.getLimitRange(out));
    EXPECT_EQ(out[19], 0.0f);
    EXPECT_EQ(out[18], 40.0f);

    light.lateMove();
    EXPECT_EQ(light.mFunctionKey, 0x6EEF251Fu);
    const f32* rows = light.mConstants[0].f + 20;
    const f32 extents[3] = {10.0f, 20.0f, 40.0f};
    for (u32 i = 0; i < 3; ++i) {
        // Each row is a box axis divided by its half size, with the box centre's projection
        // subtracted in the fourth word. The centre therefore maps to 0 and the faces to -1 and 1.
        // This holds because the axes are of unit length.
        const f32 t =
            coord.m[3][0] * coord.m[i][0] + coord.m[3][1] * coord.m[i][1] + coord.m[3][2] * coord.m[i][2];
        EXPECT_NEAR(rows[4 * i + 0], coord.m[i][0] / extents[i], 1e-6f);
        EXPECT_NEAR(rows[4 * i + 1], coord.m[i][1] / extents[i], 1e-6f);
        EXPECT_NEAR(rows[4 * i + 2], coord.m[i][2] / extents[i], 1e-6f);
        EXPECT_NEAR(rows[4 * i + 3], -t / extents[i], 1e-5f);
    }
    // A corner of the box lands on (1, -1, 1).
    const Vector3 corner = rowTimes(Vector3{10.0f, -20.0f, 40.0f, 0.0f}, coord, true);
    const f32 expected[3] = {1.0f, -1.0f, 1.0f};
    for (u32 i = 0; i < 3; ++i) {
        const f32* row = rows + 4 * i;
        EXPECT_NEAR(row[0] * corner.x + row[1] * corner.y + row[2] * corner.z + row[3], expected[i], 1e-4f);
    }

    // Cleared: the plain key, and the rows keep what they held.
    std::array<f32, 12> kept;
    // rows points into the light's own block, so the values must be copied out before the next
    // lateMove; otherwise the loop would compare the block with itself.
    std::copy(rows, rows + 12, kept.begin());
    light.mFlags &= ~uLight::kLimitRange;
    // The half sizes are changed so that recomputed rows would come out 10, 20 and 40 times
    // larger. Without this, rewriting the rows and leaving them alone would look the same.
    light.mRangeOBB.extent = Vector3{1.0f, 1.0f, 1.0f, 0.0f};
    light.lateMove();
    EXPECT_EQ(light.mFunctionKey, 0xCEEA251Bu);
    for (u32 i = 0; i < 12; ++i)
        EXPECT_EQ(rows[i], kept[i]) << i;
}

TEST(PointLight, HarmonicsFadeFromStartToEnd) {
    uPointLight light;
    light.mColor = Vector4{1.0f, 0.5f, 0.25f, 0.0f};
    light.lateMove();
    // The fade uses the distance to the sphere's surface, not to its centre: 2100 - 100 = 2000, so
    // f = 1 - (2000 - 100) / 2900, about 0.345. At exactly mEnd the call still succeeds with a
    // zero result; it fails only beyond.
    struct Case {
        f32 distance; // centre of the object sphere (radius 100) along -y from the light
        bool lit;
        f32 f;
    } cases[] = {
        {2100.0f, true, 1.0f - 1900.0f / 2900.0f}, // surface at 2000
        {150.0f, true, 1.0f},                      // surface inside mStart
        {3100.0f, true, 0.0f},                     // surface on mEnd
        {3200.0f, false, 0.0f},                    // beyond it
    };
    for (const Case& c : cases) {
        const f32 sphere[4] = {0.0f, -c.distance, 0.0f, 100.0f};
        ShLighting sh;
        EXPECT_EQ(light.projectToSH(nullptr, sphere, &sh), c.lit) << c.distance;
        // The expected direction is +y, from the object towards the light, because the sphere lies
        // below it.
        if (c.lit)
            expectHarmonicsNear(sh, referenceDirectional(Vector3{0.0f, 1.0f, 0.0f, 0.0f},
                                                         Vector3{c.f, 0.5f * c.f, 0.25f * c.f, 0.0f}));
    }
    // Without a fade range the light is full up to its end, never a division by zero.
    uPointLight sharp;
    sharp.mStart = sharp.mEnd = 500.0f;
    sharp.lateMove();
    // The surface is at 600 - 100 = 500, exactly on both mStart and mEnd, where the fade would be
    // 0 / 0. The expected (1, 1, 1) also pins the default colour as white.
    const f32 onEnd[4] = {0.0f, -600.0f, 0.0f, 100.0f};
    ShLighting full;
    ASSERT_TRUE(sharp.projectToSH(nullptr, onEnd, &full));
    expectHarmonicsNear(
        full, referenceDirectional(Vector3{0.0f, 1.0f, 0.0f, 0.0f}, Vector3{1.0f, 1.0f, 1.0f, 0.0f}));

    // A sphere centred on the light takes it from +x.
    const f32 centred[4] = {0.0f, 0.0f, 0.0f, 10.0f};
    // There is no direction from a point to itself, hence the fixed axis. The surface distance is
    // 0 - 10 = -10, below mStart, and the factor must stop at 1 instead of rising above it.
    ShLighting sh;
    ASSERT_TRUE(light.projectToSH(nullptr, centred, &sh));
    expectHarmonicsNear(
        sh, referenceDirectional(Vector3{1.0f, 0.0f, 0.0f, 0.0f}, Vector3{1.0f, 0.5f, 0.25f, 0.0f}));
}

TEST(PointLight, AParentJointPlacesTheLightUntilTheParentDies) {
    TestCoord parent;
    parent.mWmat =
        makeRotationEuler(Vector3{0.0f, 1.5707964f, 0.0f, 0.0f}, Vector3{100.0f, 0.0f, 0.0f, 0.0f});
    uPointLight light;
    light.mPos = Vector4{0.0f, 0.0f, 10.0f, 0.0f};
    light.mpParent.set(&parent);
    light.lateMove();
    const Vector3 expected = rowTimes(Vector3{0.0f, 0.0f, 10.0f, 0.0f}, parent.mWmat, true);
    EXPECT_NEAR(light.mWorldPos.x, expected.x, 1e-4f);
    EXPECT_NEAR(light.mWorldPos.z, expected.z, 1e-4f);
    // The block takes the world position, not the local mPos, whose x is 0.
    EXPECT_EQ(light.mConstants[0].f[0], light.mWorldPos.x);

    // A parent places the light: the origin shift leaves its position alone.
    Vector3 offset{5.0f, 5.0f, 5.0f, 0.0f};
    Vector3 origin{};
    light.shiftOrigin(offset, origin);
    EXPECT_EQ(light.mPos.x, 0.0f);

    parent.setBeFlag(cUnit::kBeKill);
    // Marking the parent as killed is not enough by itself: lateMove is where the light drops the
    // reference. From then on mPos is a world position again, so the next shiftOrigin must move
    // it.
    light.lateMove();
    EXPECT_TRUE(light.mpParent.empty());
    EXPECT_EQ(light.mWorldPos.z, 10.0f);
    light.shiftOrigin(offset, origin);
    EXPECT_EQ(light.mPos.x, 5.0f);

    // Only coordinate units are taken as parents.
    uPointLight notACoord;
    light.mpParent.set(&notACoord);
    EXPECT_TRUE(light.mpParent.empty());
}

// ---- capsule ----

// A capsule's two ends and a spot's apex are points: a moved, turned parent carries them, its
// translation included.
TEST(LocalLights, EndPointsAndApexFollowAMovedParent) {
    TestCoord parent;
    parent.mWmat =
        makeRotationEuler(Vector3{0.0f, 1.5707964f, 0.0f, 0.0f}, Vector3{100.0f, 20.0f, -5.0f, 0.0f});
    // The ends differ in y and z, so swapped ends would show. The parent turns about y, which
    // keeps heights, so the world heights must be 0 + 20 and 3 + 20.
    const Vector3 a{0.0f, 0.0f, 10.0f, 0.0f}, b{0.0f, 3.0f, -10.0f, 0.0f};
    const Vector3 wa = rowTimes(a, parent.mWmat, true), wb = rowTimes(b, parent.mWmat, true);

    uCapsuleLight capsule;
    // Positions are stored with w = 0, yet must receive the parent's translation. Transforming
    // them as plain four-vectors would lose it.
    capsule.mPos0 = Vector4{a.x, a.y, a.z, 0.0f};
    capsule.mPos1 = Vector4{b.x, b.y, b.z, 0.0f};
    capsule.mpParent.set(&parent);
    capsule.lateMove();
    EXPECT_NEAR(capsule.mWorldPos0.x, wa.x, 1e-4f);
    EXPECT_NEAR(capsule.mWorldPos0.y, wa.y, 1e-4f);
    EXPECT_NEAR(capsule.mWorldPos0.z, wa.z, 1e-4f);
    EXPECT_NEAR(capsule.mWorldPos1.x, wb.x, 1e-4f);
    EXPECT_NEAR(capsule.mWorldPos1.y, wb.y, 1e-4f);
    EXPECT_NEAR(capsule.mWorldPos1.z, wb.z, 1e-4f);

    uSpotLight spot;
    spot.mPos = Vector4{a.x, a.y, a.z, 0.0f};
    spot.mpParent.set(&parent);
    spot.lateMove();
    EXPECT_NEAR(spot.mWorldPos.x, wa.x, 1e-4f);
    EXPECT_NEAR(spot.mWorldPos.y, wa.y, 1e-4f);
    EXPECT_NEAR(spot.mWorldPos.z, wa.z, 1e-4f);
}

TEST(CapsuleLight, BoundsBlockAndTheOneKey) {
    struct Case {
        // The first pair has coincident ends, a capsule of zero length; the second has ends apart
        // in x and y, one difference being negative.
        Vector4 a, b;
    } cases[] = {{{5.0f, 5.0f, 5.0f, 0.0f}, {5.0f, 5.0f, 5.0f, 0.0f}},
                 {{0.0f, 0.0f, 0.0f, 0.0f}, {300.0f, -100.0f, 0.0f, 0.0f}}};
    for (const Case& c : cases) {
        for (s32 mode = 0; mode <= 3; ++mode) {
            uCapsuleLight light;
            light.mPos0 = c.a;
            light.mPos1 = c.b;
            light.mMode = mode;
            light.mBalance = -0.5f;
            light.mColor = Vector4{0.4f, 0.8f, 1.0f, 0.0f};
            light.lateMove();
            // One key serves all modes, with or without length, and there is no approximate key.
            EXPECT_EQ(light.mFunctionKey, 0x50219528u);
            EXPECT_EQ(light.mApproxFunctionKey, 0u);
            // Half the distance between the ends plus mEnd on each axis; the radius is the half
            // diagonal of that box. For the second pair the half sizes are 3150, 3050 and 3000,
            // giving about 5312.7.
            const f32 hx = std::fabs(c.a.x - c.b.x) * 0.5f + 3000.0f;
            const f32 hy = std::fabs(c.a.y - c.b.y) * 0.5f + 3000.0f;
            const f32 hz = std::fabs(c.a.z - c.b.z) * 0.5f + 3000.0f;
            EXPECT_NEAR(light.mBoundingSphere.w, std::sqrt(hx * hx + hy * hy + hz * hz), 1e-2f);
            EXPECT_NEAR(light.mBoundingSphere.x, (c.a.x + c.b.x) * 0.5f, 1e-3f);

            Block normal{};
            normal[0] = c.a.x;
            normal[1] = c.a.y;
            normal[2] = c.a.z;
            normal[3] = 1.0f;
            normal[4] = c.b.x;
            normal[5] = c.b.y;
            normal[6] = c.b.z;
            // Unlike the other kinds, the capsule scales its normal block's colour in every mode:
            // balance -0.5 gives 1 - 0.25 = 0.75.
            normal[8] = 0.4f * 0.75f;
            normal[9] = 0.8f * 0.75f;
            normal[10] = 1.0f * 0.75f;
            normal[11] = 0.5f;
            normal[12] = 100.0f;
            normal[13] = 1.0f / 2900.0f;
            expectBlock(light.mConstants[0], normal, "capsule");
        }
    }
    uCapsuleLight equal;
    equal.mPos0 = equal.mPos1 = Vector4{1.0f, 2.0f, 3.0f, 0.0f};
    equal.mEnd = 500.0f;
    equal.lateMove();
    // With coincident ends the box is a cube of half size mEnd, so the radius is 500 times the
    // root of 3, about 866.
    EXPECT_NEAR(equal.mBoundingSphere.w, std::sqrt(3.0f) * 500.0f, 1e-3f);
}

// ---- spot ----

TEST(SpotLight, TheBlockWordByWord) {
    uSpotLight light;
    light.mPos = Vector4{0.0f, 100.0f, 0.0f, 0.0f};
    light.mDir = Vector4{0.0f, -1.0f, 0.0f, 0.0f};
    light.mColor = Vector4{1.0f, 1.0f, 0.5f, 0.0f};
    light.mFalloff = 2.0f;
    light.lateMove();
    const f32 a = 15.0f * 0.017453292f;
    const f32 cosOuter = std::cos(a);
    const f32 cosInner = std::cos(10.0f * 0.017453292f);
    Block normal{};
    normal[1] = 100.0f;
    normal[3] = 1.0f;
    normal[5] = -1.0f;
    normal[8] = 1.0f;
    normal[9] = 1.0f;
    normal[10] = 0.5f;
    normal[11] = 1.0f;
    normal[12] = 100.0f;
    normal[13] = 1.0f / 2900.0f;
    normal[14] = cosOuter;
    // The edge fade is stored as the outer cosine and the reciprocal of the cosine span: 1 /
    // (0.98481 - 0.96593), about 53. The inner cosine is the larger one, so the span is positive.
    normal[15] = 1.0f / (cosInner - cosOuter);
    normal[16] = 2.0f;
    putMatrix(normal, 32, identityMatrix()); // no projection texture
    expectBlock(light.mConstants[0], normal, "spot");
    EXPECT_EQ(light.mFunctionKey, 0xAFB78520u);
    // Both blocks agree here only because the balance is 0, which makes the approximate colour's
    // scale 1.
    Block approx = normal;
    expectBlock(light.mApproxConstants[0], approx, "approximate");

    // The sphere is centred halfway down the cone and reaches the rim of its base: 1500 along the
    // axis and 3000 * tan 15°, about 804, across it, giving a radius of about 1702. The box
    // encloses the sphere and not the cone.
    const f32 radius = std::sqrt(std::tan(a) * std::tan(a) + 0.25f) * 3000.0f;
    EXPECT_NEAR(light.mBoundingSphere.w, radius, 1e-2f);
    EXPECT_NEAR(light.mBoundingSphere.y, 100.0f - 1500.0f, 1e-3f);
    EXPECT_NEAR(light.mBoundingBox.first.x, -radius, 1e-2f);
}

TEST(SpotLight, NoSpreadRaisesTheSpanToTheSmallestDivisor) {
    uSpotLight light;
    light.mSpread = 0.0f;
    light.lateMove();
    // Equal inner and outer angles would divide by zero. The span is raised to 2^-23 instead,
    // whose reciprocal is exactly 8388608, so the comparison can be exact.
    EXPECT_EQ(light.mConstants[0].f[15], 8388608.0f);
}

TEST(SpotLight, KeysByModeAndLimitRange) {
    // The last key without a limit range, for mode 3, is the same as the approximate key.
    const u32 off[4] = {0xAFB78520, 0x6967C522, 0x513BB523, 0x53349521};
    const u32 on[4] = {0x2232D524, 0x98B59526, 0xA0FCF527, 0x32CDF525};
    for (s32 mode = 0; mode <= 3; ++mode) {
        uSpotLight light;
        light.mMode = mode;
        light.lateMove();
        EXPECT_EQ(light.mFunctionKey, off[mode]);
        light.mFlags |= uLight::kLimitRange;
        light.lateMove();
        EXPECT_EQ(light.mFunctionKey, on[mode]);
        EXPECT_EQ(light.mApproxFunctionKey, 0x53349521u);
    }
}

TEST(SpotLight, TargetModeAimsAtTheTarget) {
    TestCoord target;
    target.mWmat = makeRotationEuler(Vector3{}, Vector3{0.0f, 0.0f, 500.0f, 0.0f});
    uSpotLight light;
    light.mTargetMode = true;
    light.mPos = Vector4{0.0f, 300.0f, 0.0f, 0.0f};
    light.mTargetPos = Vector4{400.0f, 0.0f, 0.0f, 0.0f};
    light.lateMove();
    // Target mode replaces mDir: from (0, 300, 0) to (400, 0, 0) is (400, -300, 0), of length 500,
    // so the direction is (0.8, -0.6, 0).
    const Vector3 toTarget = normalise(Vector3{400.0f, -300.0f, 0.0f, 0.0f});
    EXPECT_NEAR(light.mWorldDir.x, toTarget.x, 1e-6f);
    EXPECT_NEAR(light.mWorldDir.y, toTarget.y, 1e-6f);

    // With a target unit, mTargetPos becomes a point in that unit's space: its translation of 500
    // along z moves the aim to (400, 0, 500).
    light.mpTarget.set(&target);
    light.lateMove();
    const Vector3 toJoint = normalise(Vector3{400.0f, -300.0f, 500.0f, 0.0f});
    EXPECT_NEAR(light.mWorldDir.z, toJoint.z, 1e-6f);
    EXPECT_EQ(light.mConstants[0].f[6], light.mWorldDir.z);

    // A target on the light gives no direction at all.
    light.mpTarget.set(nullptr);
    // The difference is a zero vector here, and normalising it must give zeros rather than NaN.
    light.mTargetPos = light.mPos;
    light.lateMove();
    EXPECT_EQ(light.mWorldDir.x, 0.0f);
    EXPECT_EQ(light.mWorldDir.y, 0.0f);
    EXPECT_EQ(light.mWorldDir.z, 0.0f);

    // The target point always moves with the origin.
    TestCoord parent;
    // With a parent set, mPos stays at 300 under the shift. mTargetPos was copied from mPos above,
    // so it goes from 300 to 300 + 2 = 302.
    light.mpParent.set(&parent);
    Vector3 offset{1.0f, 2.0f, 3.0f, 0.0f};
    Vector3 origin{};
    light.shiftOrigin(offset, origin);
    EXPECT_EQ(light.mPos.y, 300.0f);
    EXPECT_EQ(light.mTargetPos.y, 302.0f);
}

TEST(SpotLight, AProjectionTextureGetsTheViewProjectionAndTextureMatrix) {
    uSpotLight light;
    rTexture texture;
    light.mpProjectionTexture = &texture;
    light.mPos = Vector4{10.0f, 20.0f, 30.0f, 0.0f};
    light.mDir = Vector4{1.0f, 0.0f, 0.0f, 0.0f};
    light.mProjectionWrap = 2.0f;
    light.lateMove();
    const Matrix44 v = makeLookAtRH(Vector3{10.0f, 20.0f, 30.0f, 0.0f}, Vector3{11.0f, 20.0f, 30.0f, 0.0f},
                                    Vector3{0.0f, 1.0f, 0.0f, 0.0f});
    // The field of view is 30 degrees, twice the 15-degree half angle of the cone, so the texture
    // covers the whole cone. The far plane lies at mEnd.
    const Matrix44 p = makePerspectiveFovRH(10.0f, 3000.0f, 30.0f * 0.017453292f, 1.0f);
    Matrix44 t;
    // Maps clip space to texture space, with v turned over. The wrap of 2 doubles the usual scale
    // of 0.5 to 1, while the offset of 0.5 stays, so the axis still meets the middle of the
    // texture.
    t.m[0][0] = 1.0f;
    t.m[1][1] = -1.0f;
    t.m[2][2] = 1.0f;
    t.m[3][0] = 0.5f;
    t.m[3][1] = 0.5f;
    t.m[3][3] = 1.0f;
    // Only words 32 to 47 are really tested here; the rest are copied from the light itself.
    Block expected = blockOf(light.mConstants[0]);
    putMatrix(expected, 32, multiply(multiply(v, p), t));
    expectBlock(light.mConstants[0], expected, "projection");
    // A point on the axis projects to the middle of the texture.
    const Vector4 onAxis = rowTimesMatrix(Vector4{500.0f, 20.0f, 30.0f, 1.0f}, multiply(multiply(v, p), t));
    EXPECT_NEAR(onAxis.x / onAxis.w, 0.5f, 1e-4f);
    EXPECT_NEAR(onAxis.y / onAxis.w, 0.5f, 1e-4f);
    // texture is declared after light and so is destroyed first. Clearing the pointer keeps the
    // light from holding a dead texture while it is destroyed.
    light.mpProjectionTexture = nullptr;
}

TEST(SpotLight, HarmonicsInsideTheConeOnly) {
    uSpotLight light;
    light.mPos = Vector4{0.0f, 0.0f, 0.0f, 0.0f};
    light.mDir = Vector4{0.0f, 0.0f, 1.0f, 0.0f};
    light.mColor = Vector4{1.0f, 1.0f, 1.0f, 0.0f};
    light.lateMove();
    const f32 onAxis[4] = {0.0f, 0.0f, 1000.0f, 10.0f};
    ShLighting sh;
    ASSERT_TRUE(light.projectToSH(nullptr, onAxis, &sh));
    // The near surface is at 1000 - 10 = 990, so f = 1 - 890 / 2900, about 0.69. The spot's mDir
    // points the way it shines, so the harmonics take the opposite direction, -z.
    const f32 f = 1.0f - (990.0f - 100.0f) / 2900.0f;
    expectHarmonicsNear(sh, referenceDirectional(Vector3{0.0f, 0.0f, -1.0f, 0.0f}, Vector3{f, f, f, 0.0f}));
    // About 1414 away, well within mEnd, so only the cone can reject it.
    const f32 outside[4] = {1000.0f, 0.0f, 1000.0f, 10.0f}; // 45 degrees off the axis
    EXPECT_FALSE(light.projectToSH(nullptr, outside, &sh));
    // On the axis, so only the range can reject it: the surface is at 3990, beyond 3000.
    const f32 far[4] = {0.0f, 0.0f, 4000.0f, 10.0f};
    EXPECT_FALSE(light.projectToSH(nullptr, far, &sh));
}

// ---- cuboid ----

TEST(CuboidLight, TheBlockWordByWordAndTheKeys) {
    uCuboidLight light;
    light.lateMove();
    // The light looks from its position along +z, while word 6 below expects -1: the block holds
    // the reversed direction.
    const Matrix44 v = makeLookAtRH(Vector3{0.0f, 1000.0f, 0.0f, 0.0f}, Vector3{0.0f, 1000.0f, 1.0f, 0.0f},
                                    Vector3{0.0f, 1.0f, 0.0f, 0.0f});
    // A box 1000 wide and high, from 50 to 3000 in front of the light. Words 14 and 15 are both
    // divided by its depth, 3000 - 50 = 2950.
    const Matrix44 p = makeOrthoRH(1000.0f, 1000.0f, 50.0f, 3000.0f);
    Matrix44 t;
    t.m[0][0] = 0.5f;
    t.m[1][1] = -0.5f;
    t.m[2][2] = 1.0f;
    t.m[3][0] = 0.5f;
    t.m[3][1] = 0.5f;
    t.m[3][3] = 1.0f;
    Block normal{};
    normal[1] = 1000.0f;
    normal[3] = 1.0f;
    normal[6] = -1.0f;
    normal[8] = normal[9] = normal[10] = 1.0f;
    normal[11] = 1.0f;
    normal[12] = 1.0f;
    normal[13] = 0.8f;
    normal[14] = 50.0f / 2950.0f;
    normal[15] = 1950.0f / 2950.0f;
    putMatrix(normal, 32, multiply(multiply(v, p), t));
    expectBlock(light.mConstants[0], normal, "cuboid");
    EXPECT_EQ(light.mFunctionKey, 0x2C113529u);
    EXPECT_EQ(light.mApproxFunctionKey, 0x233A352Au);
    // The centre is midway through the depth, (50 + 3000) / 2 = 1525, and the radius is the half
    // diagonal of the box with half sizes 500, 500 and 1475, about 1636.
    EXPECT_NEAR(light.mBoundingSphere.z, 1525.0f, 1e-3f);
    EXPECT_NEAR(light.mBoundingSphere.w, std::sqrt(500.0f * 500.0f * 2.0f + 1475.0f * 1475.0f), 1e-2f);

    // The last key, for mode 3, equals the approximate key, which itself does not change with the
    // mode.
    const u32 keys[4] = {0x2C113529, 0x1969652B, 0x2135152C, 0x233A352A};
    for (s32 mode = 0; mode <= 3; ++mode) {
        light.mMode = mode;
        light.lateMove();
        EXPECT_EQ(light.mFunctionKey, keys[mode]);
        EXPECT_EQ(light.mApproxFunctionKey, 0x233A352Au);
    }
}

// Mode 3 lights through the balance-scaled colour in the normal block as well; the other modes
// keep the plain colour there.
TEST(LocalLights, ModeThreeScalesTheNormalBlocksColourByTheBalance) {
    // Factories give each mode a new light of either kind, and the checks go through the shared
    // base. The unique_ptr in the loop owns the result.
    const std::function<uLight*()> kinds[] = {[] { return new uSpotLight; }, [] { return new uCuboidLight; }};
    for (const auto& make : kinds) {
        for (const s32 mode : {2, 3}) {
            std::unique_ptr<uLight> light(make());
            light->mMode = mode;
            light->mBalance = -1.0f;
            light->mColor = Vector4{1.0f, 0.6f, 0.2f, 0.0f};
            light->lateMove();
            const f32 k = mode == 3 ? 0.5f : 1.0f;
            const f32* f = light->mConstants[0].f;
            EXPECT_FLOAT_EQ(f[8], 1.0f * k) << light->getName() << " mode " << mode;
            EXPECT_FLOAT_EQ(f[9], 0.6f * k) << light->getName() << " mode " << mode;
            EXPECT_FLOAT_EQ(f[10], 0.2f * k) << light->getName() << " mode " << mode;
            // The approximate block is scaled in both modes: 0.6 * 0.5 = 0.3, even in mode 2 where
            // the normal block keeps 0.6.
            EXPECT_FLOAT_EQ(light->mApproxConstants[0].f[9], 0.3f) << light->getName() << " mode " << mode;
        }
    }
}

TEST(CuboidLight, ABoxWithoutDepthKeepsEveryConstantFinite) {
    struct Case {
        f32 increaseStart, decreaseEnd;
    } cases[] = {{500.0f, 500.0f}, {500.0f, 400.0f}};
    // The depth is 0 in the first case and 400 - 500 = -100 in the second. It divides words 14 and
    // 15 and also enters the orthographic projection, so a zero depth left as it is would put
    // infinities or NaN into the block.
    for (const Case& c : cases) {
        uCuboidLight light;
        light.mIncreaseStart = c.increaseStart;
        light.mDecreaseEnd = c.decreaseEnd;
        light.lateMove();
        for (const LightConstantBlock* b : {&light.mConstants[0], &light.mApproxConstants[0]})
            for (u32 i = 0; i < 48; ++i)
                EXPECT_TRUE(std::isfinite(b->f[i])) << c.decreaseEnd << " float " << i;
        EXPECT_TRUE(std::isfinite(light.mBoundingSphere.w));
    }
}

TEST(CuboidLight, TheOriginShiftMovesTheBox) {
    uCuboidLight light;
    Vector3 offset{1.0f, -2.0f, 3.0f, 0.0f};
    Vector3 origin{};
    // With no parent the offset is added to mPos, so the default height of 1000 becomes 1000 - 2 =
    // 998.
    light.shiftOrigin(offset, origin);
    EXPECT_EQ(light.mPos.x, 1.0f);
    EXPECT_EQ(light.mPos.y, 998.0f);
    EXPECT_EQ(light.mPos.z, 3.0f);
}

} // namespace
