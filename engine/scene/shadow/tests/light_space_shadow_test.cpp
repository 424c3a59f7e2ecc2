// The light-space perspective shadow: the covered distance by zoom, perspective rate and the light's
// alignment with the view, the overlapping cascade ranges, the warped cameras against a
// double-precision reference, the receiver words and presets.
#include "engine/scene/shadow/light_space_shadow.h"

#include "engine/render/execution/render_system.h"
#include "engine/scene/shadow/tests/directional_shadow_test_support.h"

#include <cmath>

namespace {

namespace R = sunref;

// The warped camera of the slice from `a` to `b`, written again in double precision.
struct LightSpaceReference {
    // The pair the class's own matrices are compared with. `projection` already holds both the
    // perspective warp and the fit to the map, so `view` times `projection` is the whole
    // world-to-map transform.
    R::Mat view, projection;
    // Intermediate results, kept so that a test can check them by hand before trusting the
    // matrices built from them.
    double n = 0.0, sine = 0.0;
};

// Cuts the camera frustum to the slice, looks at its eight corners along the light, warps them
// with a perspective running along the view direction, then scales their bounding box to the map.
// `lightDir` points towards the light, and `back` is how far the corners are also pushed that way
// to take in casters outside the slice.
LightSpaceReference lightSpaceReference(const Matrix44& cameraView, const Matrix44& cameraProjection,
                                        const Vector4& lightDir, double a, double b, double back) {
    // Vectors are rows here, so the inverse view holds the camera's axes in rows 0 to 2 and its
    // position in row 3. The camera looks down its own -z, hence the negated row 2.
    const R::Mat toWorld = R::inverse(R::mat(cameraView));
    const R::Vec e{toWorld.m[3][0], toWorld.m[3][1], toWorld.m[3][2]};
    const R::Vec v = R::unit({-toWorld.m[2][0], -toWorld.m[2][1], -toWorld.m[2][2]});
    const R::Mat m = R::multiply(R::mat(cameraView), R::mat(cameraProjection));
    const R::Mat clipToWorld = R::inverse(m);
    // Clip depth depends only on the distance along the view, so the depth found on the axis at
    // `a` and `b` serves all four corners of each plane. The clamps keep the slice within the
    // camera's own depth range of 0 to 1.
    const double zn = std::max(R::transform(R::add(e, R::mul(v, a)), m).z, 0.0);
    const double zf = std::min(R::transform(R::add(e, R::mul(v, b)), m).z, 1.0);
    R::Vec p[8];
    const double xy[4][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
    for (u32 j = 0; j < 4; ++j) {
        p[j] = R::transform({xy[j][0], xy[j][1], zn}, clipToWorld);
        p[4 + j] = R::transform({xy[j][0], xy[j][1], zf}, clipToWorld);
    }
    const R::Vec l = R::vec(lightDir);
    // Equals v minus its part along l: the view direction as seen in the plane of the map. A light
    // parallel to the view leaves a zero vector here, which is why the test for that case does
    // without this reference.
    const R::Vec u = R::unit(R::cross(l, R::cross(v, l)));
    const R::Mat v1 = R::lookAtRH(e, R::sub(e, l), u);
    // The slice's extent along `u`, measured from the camera position; it sets the depth of the
    // warp's frustum.
    double yMin = 1e300, yMax = -1e300;
    for (const R::Vec& q : p) {
        yMin = std::min(yMin, R::transform(q, v1).y);
        yMax = std::max(yMax, R::transform(q, v1).y);
    }
    LightSpaceReference out;
    const double c = R::dot(v, l);
    // Sine of the angle between view and light. The floor keeps the division on the next line
    // finite when the two line up.
    out.sine = std::max(std::sqrt(1.0 - c * c), 1e-8);
    // For a = 10, b = 110 and sine 1 this is sqrt(1100) + 10, about 43.17. A smaller sine moves
    // the near plane away and so weakens the warp.
    out.n = (std::sqrt(a * b) + a) / out.sine;
    const double f = out.n + (yMax - yMin);
    R::Mat warp;
    // With row vectors w becomes y, so the perspective runs along the light view's y axis. After
    // the divide y = n gives -1 and y = f gives +1; z is negated because the view looks down -z.
    warp.m[0][0] = 1;
    warp.m[1][1] = (f + out.n) / (f - out.n);
    warp.m[1][3] = 1;
    warp.m[2][2] = -1;
    warp.m[3][1] = -2 * f * out.n / (f - out.n);
    // Moves the eye along `u` so that the slice's nearest corner, at yMin from the camera, lies
    // exactly n in front of the new eye. Otherwise the slice would not fill n to f.
    const R::Vec e2 = R::add(e, R::mul(u, yMin - out.n));
    out.view = R::lookAtRH(e2, R::sub(e2, l), u);
    const R::Mat warped = R::multiply(out.view, warp);
    R::Vec lo{1e300, 1e300, 1e300}, hi{-1e300, -1e300, -1e300};
    for (const R::Vec& q : p) {
        const R::Vec h = R::transform(q, warped);
        lo = {std::min(lo.x, h.x), std::min(lo.y, h.y), std::min(lo.z, h.z)};
        hi = {std::max(hi.x, h.x), std::max(hi.y, h.y), std::max(hi.z, h.z)};
    }
    // Moving a corner along the light changes neither its x nor its y in the light's view, hence
    // not its w either. Only the near depth needs widening, and casters between the light and the
    // slice then fall inside the range.
    for (const R::Vec& q : p)
        lo.z = std::min(lo.z, R::transform(R::add(q, R::mul(l, back)), warped).z);
    R::Mat fit = R::identity();
    // Maps the box to -1..1 in x and y and 0..1 in depth. The offsets sit in row 3, where they are
    // multiplied by w, so the fit holds for the coordinates after the divide.
    fit.m[0][0] = 2 / (hi.x - lo.x);
    fit.m[3][0] = -(lo.x + hi.x) / (hi.x - lo.x);
    fit.m[1][1] = 2 / (hi.y - lo.y);
    fit.m[3][1] = -(lo.y + hi.y) / (hi.y - lo.y);
    fit.m[2][2] = 1 / (hi.z - lo.z);
    fit.m[3][2] = -lo.z / (hi.z - lo.z);
    out.projection = R::multiply(warp, fit);
    return out;
}

class LightSpaceShadowTest : public SunShadowTest {
protected:
    LightSpaceShadowTest() {
        // Already unit length (0.64 + 0.36 = 1), as the reference needs: it takes sines and dot
        // products of the direction without normalising it.
        mShadow.mLightDir = {0.0f, 0.8f, 0.6f, 0.0f};
        mShadow.init();
    }
    uLightSpaceShadow mShadow;
};

// The uncorrected far distance is 8192 x 0.5 / tan(fov / 2), so 90 degrees gives 4096. The
// reduction then pulls it back towards the near plane according to how closely the light follows
// the view.
TEST_F(LightSpaceShadowTest, TheCoveredDistanceGrowsWithZoomAndShrinksAsTheLightAlignsWithTheView) {
    // The camera looks down -z; the light is set per case.
    struct Case {
        const char* what;
        f32 fov, reduction;
        Vector4 light;
        // The expected far distance. In the third case it equals the camera's near, 16, so the
        // covered distance is zero.
        f32 far;
    } cases[] = {
        {"90 degrees, no reduction: far0", 90.0f, 0.0f, {0.0f, 0.0f, 1.0f, 0.0f}, 4096.0f},
        {"45 degrees stretches it",
         45.0f,
         0.0f,
         {0.0f, 1.0f, 0.0f, 0.0f},
         static_cast<f32>(8192.0 * 0.5 / std::tan(22.5 * M_PI / 180.0))},
        {"full reduction along the view: nothing", 90.0f, 1.0f, {0.0f, 0.0f, -1.0f, 0.0f}, 16.0f},
        {"full reduction across the view: none", 90.0f, 1.0f, {1.0f, 0.0f, 0.0f, 0.0f}, 4096.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setCamera({0.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, -10.0f, 0.0f}, c.fov, 16.0f, 100000.0f);
        mShadow.mLightDir = c.light;
        mShadow.mLSMMaxReduction = c.reduction;
        const uLightSpaceShadow::CoveredRange range = mShadow.coveredRange(&d());
        EXPECT_NEAR(range.near, 16.0f, 1e-3f) << "the camera's near";
        // The tolerance is relative, since the expected values run from 16 to nearly 9900.
        EXPECT_NEAR(range.far, c.far, 1e-3f * c.far);
        EXPECT_NEAR(range.distance, range.far - range.near, 1e-3f);
    }
    EXPECT_NEAR(8192.0 * 0.5 / std::tan(22.5 * M_PI / 180.0), 9889.0, 1.0) << "about 9889";
    // The render system's rate scales it; the adjusted near plane replaces the camera's.
    ASSERT_EQ(sRender::spInstance, &mRender);
    // 8192 x 0.25 / tan(45 degrees) = 2048: the rate takes the place of the 0.5 in the cases
    // above.
    mRender.mPersRate = 0.25f;
    setCamera({0.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, -10.0f, 0.0f}, 90.0f, 16.0f, 100000.0f);
    // The loop left this at 1; back at zero, the light's direction has no say in the distance.
    mShadow.mLSMMaxReduction = 0.0f;
    mShadow.mAdjustNearPlane = true;
    mShadow.mNearPlaneDistance = 50.0f;
    const uLightSpaceShadow::CoveredRange range = mShadow.coveredRange(&d());
    // The far distance is measured from the camera, not from the near plane, so raising the near
    // to 50 does not shift it.
    EXPECT_NEAR(range.far, 2048.0f, 0.1f);
    EXPECT_EQ(range.near, 50.0f);
}

// The thresholds lie 1/12, 1/4 and all of the distance past the near: 100, 300 and 1200. A later
// cascade starts a tenth of the previous threshold early, at 10 + 100 - 10 = 100 and 10 + 300 - 30
// = 280, so neighbours share a strip.
TEST_F(LightSpaceShadowTest, CascadeRangesOverlapByATenthOfThePreviousThreshold) {
    const uLightSpaceShadow::CoveredRange range{10.0f, 1210.0f, 1200.0f};
    const f32 expected[3][2] = {{10.0f, 110.0f}, {100.0f, 310.0f}, {280.0f, 1210.0f}};
    for (u32 i = 0; i < 3; ++i) {
        f32 start = 0.0f, end = 0.0f;
        mShadow.cascadeRange(range, i, &start, &end);
        EXPECT_NEAR(start, expected[i][0], 1e-3f) << i;
        EXPECT_NEAR(end, expected[i][1], 1e-3f) << i;
    }
    // A single map takes the whole range, with no threshold or overlap applied, so the results are
    // compared exactly.
    mShadow.mCascadeEnable = false;
    f32 start = 0.0f, end = 0.0f;
    mShadow.cascadeRange(range, 0, &start, &end);
    EXPECT_EQ(start, 10.0f);
    EXPECT_EQ(end, 1210.0f);
}

TEST_F(LightSpaceShadowTest, WarpedCamerasMatchTheReference) {
    struct Case {
        const char* what;
        Vector4 light;
        f32 a, b;
        // Expected by hand. The view is (0, 0, -1), so the cosine is minus the light's z: 0.6
        // gives a sine of 0.8, and 0.48 gives sqrt(0.7696), about 0.877.
        double sine;
    } cases[] = {
        {"light across the view: s = 1", {0.0f, 1.0f, 0.0f, 0.0f}, 10.0f, 110.0f, 1.0},
        {"a slanted light", {0.0f, 0.8f, 0.6f, 0.0f}, 100.0f, 310.0f, 0.8},
        {"light from the side and above", {0.6f, 0.64f, -0.48f, 0.0f}, 280.0f, 1210.0f, 0.8772685},
    };
    // Away from the origin on all three axes, so that a missing or wrong translation shows up in
    // the matrices.
    setCamera({30.0f, 40.0f, 50.0f, 0.0f}, {30.0f, 40.0f, -950.0f, 0.0f}, 60.0f, 10.0f, 5000.0f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mShadow.mLightDir = c.light;
        Matrix44 view, projection;
        mShadow.computeLightSpaceCamera(&d(), c.a, c.b, view, projection);
        // The last argument has to match how far the class itself pushes the slice's corners
        // towards the light; otherwise the depth column of the two projections would differ.
        const LightSpaceReference ref =
            lightSpaceReference(mCameraView, mCameraProjection, c.light, c.a, c.b, 4000.0);
        EXPECT_NEAR(ref.sine, c.sine, 1e-5);
        if (c.sine == 1.0) {
            // Checks the reference's own near distance by hand, so that the comparison below does
            // not rest on the reference alone.
            EXPECT_NEAR(ref.n, std::sqrt(10.0 * 110.0) + 10.0, 1e-9);
        }
        R::expectMatrixNear(view, ref.view, 1e-4);
        R::expectMatrixNear(projection, ref.projection, 1e-3);
        // The slice's near centre lands inside the map.
        const Vector4 centre =
            rowTimesMatrix({30.0f, 40.0f, 50.0f - c.a - 1.0f, 1.0f}, multiply(view, projection));
        EXPECT_LE(std::fabs(centre.x / centre.w), 1.0f + 1e-4f);
        EXPECT_LE(std::fabs(centre.y / centre.w), 1.0f + 1e-4f);
    }
}

// The up vector comes from the view's part across the light, which vanishes here, so a plain
// normalise would yield NaN. The test asks for finite matrices that still cover the slice, with
// the light ahead of and behind the camera.
TEST_F(LightSpaceShadowTest, ALightAlongTheViewGivesANearlyOrthographicWarp) {
    setCamera({0.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, -10.0f, 0.0f}, 60.0f, 10.0f, 5000.0f);
    for (const Vector4& light : {Vector4{0.0f, 0.0f, 1.0f, 0.0f}, Vector4{0.0f, 0.0f, -1.0f, 0.0f}}) {
        SCOPED_TRACE(light.z);
        mShadow.mLightDir = light;
        Matrix44 view, projection;
        mShadow.computeLightSpaceCamera(&d(), 10.0f, 110.0f, view, projection);
        for (u32 r = 0; r < 4; ++r)
            for (u32 c = 0; c < 4; ++c) {
                EXPECT_TRUE(std::isfinite(view.m[r][c])) << r << c;
                EXPECT_TRUE(std::isfinite(projection.m[r][c])) << r << c;
            }
        // With the sine at 1e-8 the warp's near plane lies 1e8 times further: w hardly varies over the
        // slice, and its corners fill the map.
        const Matrix44 m = multiply(view, projection);
        // The slice's half size at its two ends, about 5.77 and 63.5 units: the distance times
        // tan(30 degrees).
        const f32 halfNear = 10.0f * std::tan(30.0f * 0.017453292f);
        const f32 halfFar = 110.0f * std::tan(30.0f * 0.017453292f);
        const Vector4 nearCorner = rowTimesMatrix({halfNear, halfNear, -10.0f, 1.0f}, m);
        // Diagonally opposite to the near corner, so that both signs of x and y are tried against
        // the map's edges.
        const Vector4 farCorner = rowTimesMatrix({-halfFar, -halfFar, -110.0f, 1.0f}, m);
        // The near plane is about 43.17 / 1e-8, over 4e9 units away, beside which a slice of a few
        // hundred units is nothing.
        EXPECT_NEAR(nearCorner.w / farCorner.w, 1.0f, 1e-4f);
        for (const Vector4& p : {nearCorner, farCorner}) {
            EXPECT_LE(std::fabs(p.x / p.w), 1.001f);
            EXPECT_LE(std::fabs(p.y / p.w), 1.001f);
        }
    }
}

TEST_F(LightSpaceShadowTest, RendersThreeCascadesOrOneMapWithTheRangesCameras) {
    setCamera({0.0f, 10.0f, 0.0f, 0.0f}, {0.0f, 10.0f, -100.0f, 0.0f}, 60.0f, 10.0f, 100000.0f);
    for (bool cascades : {true, false}) {
        SCOPED_TRACE(cascades);
        // The recorded views and events pile up across renders, so the second pass would otherwise
        // count the first one's.
        mViews.clear();
        mEvents.clear();
        mShadow.setCascadeEnable(cascades);
        mShadow.renderShadowMap(&d());
        const u32 count = cascades ? 3u : 1u;
        ASSERT_EQ(mViews.size(), count);
        const uLightSpaceShadow::CoveredRange range = mShadow.coveredRange(&d());
        for (u32 i = 0; i < count; ++i) {
            SCOPED_TRACE(i);
            const ShadowRenderView& v = mViews[i].view;
            // The tiles are stacked downwards, 512 texels each: the third runs from 1024 to 1536.
            EXPECT_EQ(v.mViewport[1], static_cast<s32>(512 * i));
            EXPECT_EQ(v.mViewport[3], static_cast<s32>(512 * (i + 1)));
            // Stays 0 for each tile; the cascades are told apart by their viewports and cameras.
            EXPECT_EQ(v.mCascade, 0);
            EXPECT_TRUE(v.mClear);
            f32 start = 0.0f, end = 0.0f;
            mShadow.cascadeRange(range, i, &start, &end);
            const LightSpaceReference ref =
                lightSpaceReference(mCameraView, mCameraProjection, mShadow.mLightDir, start, end, 4000.0);
            R::expectMatrixNear(v.mView, ref.view, 1e-4);
        }
        // Once per render, however many cascades were drawn.
        EXPECT_EQ(mEvents, (std::vector<std::string>{"receivers"}));
    }
}

TEST_F(LightSpaceShadowTest, ReceiverWordsCarryTheSplitsTheBiasAndTheAdjustedNear) {
    // 90 degrees: far0 = 0.5 x 8192 = 4096 from near 16.
    setCamera({0.0f, 10.0f, 0.0f, 0.0f}, {0.0f, 10.0f, -100.0f, 0.0f}, 90.0f, 16.0f, 100000.0f);
    mShadow.mShadowDistanceScaledDepthBias = 2.0f;
    std::vector<f32> w(kShadowKindReceiverWords, 0.0f);
    mShadow.setReceiverParameters(&d(), w.data(), false);
    const f32 far = 4096.0f, distance = far - 16.0f;
    // The distance is 4080, so the three splits are 16 + 340 = 356, 16 + 1020 = 1036 and 4096, in
    // the same 1/12 and 1/4 proportions as the cascade ranges.
    EXPECT_NEAR(w[8], 16.0f + distance / 12.0f, 0.01f);
    EXPECT_NEAR(w[9], 16.0f + distance * 0.25f, 0.01f);
    EXPECT_NEAR(w[10], far, 0.01f);
    EXPECT_NEAR(w[11], 1.0f / far, 1e-9f);
    // The bias is divided by the far distance: 2 / 4096. Word 89 below stays zero as long as the
    // near plane is not adjusted.
    EXPECT_NEAR(w[86], 2.0f / far, 1e-9f);
    EXPECT_EQ(w[89], 0.0f);
    // The words hold the light direction negated, pointing away from the light; this is its y.
    EXPECT_EQ(w[6], -0.8f);
    const uLightSpaceShadow::CoveredRange range = mShadow.coveredRange(&d());
    for (u32 i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        f32 start = 0.0f, end = 0.0f;
        mShadow.cascadeRange(range, i, &start, &end);
        const LightSpaceReference ref =
            lightSpaceReference(mCameraView, mCameraProjection, mShadow.mLightDir, start, end, 4000.0);
        // One 16-word matrix per cascade, starting at words 12, 28 and 44. The atlas matrix at the
        // end moves the camera's output into tile i of the three.
        R::expectWordsNear(w.data() + 12 + 16 * i,
                           R::multiply(R::multiply(ref.view, ref.projection), R::atlas(i, 3)), 2e-3);
    }
    // One map: the far three times; the adjusted near over the far in word 89.
    mShadow.mCascadeEnable = false;
    mShadow.mAdjustNearPlane = true;
    mShadow.mNearPlaneDistance = 64.0f;
    // Clears the cascades' matrices from the first call, or the zero check at the end would find
    // them.
    std::fill(w.begin(), w.end(), 0.0f);
    mShadow.setReceiverParameters(&d(), w.data(), false);
    // Near plus covered distance: 64 + 4032 is 4096 again, so the adjusted near leaves the far end
    // where it was.
    const f32 adjustedFar = 64.0f + (4096.0f - 64.0f);
    EXPECT_NEAR(w[8], adjustedFar, 0.01f);
    EXPECT_EQ(w[8], w[9]);
    EXPECT_EQ(w[8], w[10]);
    EXPECT_NEAR(w[89], 64.0f / adjustedFar, 1e-7f);
    // These are the second and third matrices, which a single map leaves untouched.
    for (u32 i = 28; i < 60; ++i)
        EXPECT_EQ(w[i], 0.0f) << i;
}

TEST_F(LightSpaceShadowTest, TheReceiverKeyFollowsCascadesSmoothingAndMapType) {
    namespace P = ShadowParam;
    struct Case {
        const char* what;
        bool cascades, smooth;
        u32 type, pcf;
        // Only the first four slots depend on these settings; the other four are checked after the
        // loop over them. The single-map cases show that smoothing changes nothing without
        // cascades, and that a variance map's filter overrides the PCF type.
        u32 key[4];
    } cases[] = {
        {"one depth map",
         false,
         false,
         0,
         2,
         {P::LightSpaceSingle[0], P::LightSpaceSingle[1], P::LightSpaceSingle[2], P::PCFFilter2}},
        {"one variance map",
         false,
         true,
         1,
         2,
         {P::LightSpaceSingle[0], P::LightSpaceSingle[1], P::LightSpaceSingle[2],
          P::LightSpaceVarianceFilter}},
        {"variance cascades",
         true,
         true,
         1,
         0,
         {P::LightSpaceCascadeVariance[0], P::LightSpaceCascadeVariance[1], P::LightSpaceCascadeVariance[1],
          0}},
        {"smooth cascades",
         true,
         true,
         0,
         1,
         {P::LightSpaceCascadeSmooth[0], P::LightSpaceCascadeSmooth[1], P::LightSpaceCascadeSmooth[2],
          P::PCFFilter1}},
        {"sharp cascades, PCF 5",
         true,
         false,
         0,
         5,
         {P::LightSpaceCascade[0], P::LightSpaceCascade[1], P::LightSpaceCascade[2], P::ReceiverOption3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mShadow.mCascadeEnable = c.cascades;
        mShadow.mSmoothCascade = c.smooth;
        mShadow.mShadowMapType = c.type;
        mShadow.mPCFType = c.pcf;
        // Starts at zero, so a slot the class leaves alone also reads as 0.
        u32 key[8] = {};
        mShadow.getReceiverShaderKey(key);
        for (u32 i = 0; i < 4; ++i)
            EXPECT_EQ(key[i], c.key[i]) << i;
        EXPECT_EQ(key[4], 0u);
        EXPECT_EQ(key[5], P::ReceiverOption5);
        EXPECT_EQ(key[6], P::DirectionalOption6Preset);
        EXPECT_EQ(key[7], P::LightSpaceSamplerState);
    }
}

} // namespace
