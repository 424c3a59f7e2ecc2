// The stable cascades: split distances by the blend of uniform and logarithmic splits or by fixed
// fractions, cascade cameras against a double-precision reference, texel snapping, the caster bounds
// that narrow the culling volume and the drawing rectangle, the receiver words and presets.
#include "engine/scene/shadow/stable_shadow.h"

#include "engine/render/draw/draw_view.h"
#include "engine/scene/shadow/tests/directional_shadow_test_support.h"

#include <cmath>

namespace {

namespace R = sunref;

// The stable cascade camera, written again in double precision from the camera's
// matrices: the split blend, the frustum corners through the 4 x 4 inverse, the box, the snapping.
struct StableReference {
    // The two matrices of one cascade, as the shadow should compute them for the camera and light
    // given.
    R::Mat view, projection;
    // The distance at which the cascade ends, taken before any clamping.
    double end = 0.0;
    // World size of one shadow map texel, the step to which the cascade's centre is snapped.
    double texel = 0.0;
};

// Cuts the camera frustum at the reach, takes the slice of cascade i of n, wraps it in a sphere
// and looks at that sphere along the light. The sphere gives the view a size that does not depend
// on where the camera stands or turns, and snapping its centre to whole texels keeps shadow edges
// from crawling as the camera moves.
StableReference stableReference(const Matrix44& cameraView, const Matrix44& cameraProjection,
                                const Vector4& lightDir, u32 i, u32 n, double lambda, double reachLimit,
                                double back, u32 mapSize, bool variance) {
    // The light direction given points towards the light, so the shadow camera looks along its
    // negative.
    const R::Vec d = R::mul(R::vec(lightDir), -1.0);
    // Picks the helper axis the light is less aligned with, so that the cross product cannot
    // vanish. A light straight down takes z, which gives ax = -x and ay = +z; a light along z
    // takes y.
    const R::Vec aux = std::fabs(d.y) <= std::fabs(d.z) ? R::Vec{0, 1, 0} : R::Vec{0, 0, 1};
    const R::Vec ax = R::unit(R::cross(d, aux));
    const R::Vec ay = R::unit(R::cross(ax, d));
    const R::Mat p = R::mat(cameraProjection);
    const R::Mat inverseProjection = R::inverse(p);
    const R::Mat toWorld = R::inverse(R::mat(cameraView));
    // For this right-handed projection with depths 0 to 1, m[2][2] = f / (n - f) and m[3][2] = n f
    // / (n - f), so the quotient is the near distance.
    const double near = p.m[3][2] / p.m[2][2];
    // The far distance is the unprojected centre of the far plane; the camera looks down -z, hence
    // the sign.
    double far = -R::transform({0, 0, 1}, inverseProjection).z;
    double k = 1.0;
    if (reachLimit < far) {
        // A reach of 3000 under a far of 20000 gives k = 0.15. k must be taken before far is
        // overwritten.
        k = reachLimit / far;
        far = reachLimit;
    }
    const double length = far - near;
    // Corners 0 to 3 are on the near plane and 4 to 7 on the far plane in the same order, so q[j]
    // and q[4 + j] share one frustum edge.
    R::Vec q[8];
    const double xy[4][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
    for (u32 j = 0; j < 4; ++j) {
        q[j] = R::transform({xy[j][0], xy[j][1], 0}, inverseProjection);
        q[4 + j] = R::transform({xy[j][0], xy[j][1], 1}, inverseProjection);
        // Pulls the far corner in along its edge when the reach is shorter than the camera's
        // range; the near corner stays.
        if (k < 1.0)
            q[4 + j] = R::lerp(q[j], q[4 + j], k);
    }
    // lambda weighs the uniform split against the logarithmic one. With lambda 0, near 1 and far
    // 300, the first of three cascades ends at the cube root of 300, about 6.69.
    auto split = [&](double s) {
        return lambda * (near + length * s) + (1 - lambda) * near * std::pow(far / near, s);
    };
    // Turns the split distances back into linear fractions of the range, since the corners are
    // interpolated linearly. An end at 107.2 between 1 and 1000 becomes 106.2 / 999 = 0.106.
    const double a = std::clamp((split(double(i) / n) - near) / length, 0.0, 1.0);
    const double b = std::clamp((split(double(i + 1) / n) - near) / length, 0.0, 1.0);
    R::Vec lo{1e30, 1e30, 1e30}, hi{-1e30, -1e30, -1e30};
    for (u32 j = 0; j < 4; ++j)
        for (const R::Vec& s : {R::lerp(q[j], q[4 + j], a), R::lerp(q[j], q[4 + j], b)}) {
            lo = {std::min(lo.x, s.x), std::min(lo.y, s.y), std::min(lo.z, s.z)};
            hi = {std::max(hi.x, s.x), std::max(hi.y, s.y), std::max(hi.z, s.z)};
        }
    // Box and radius are taken in camera space, so r depends on the shape of the slice alone and
    // stays constant while the camera moves.
    const R::Vec c = R::mul(R::add(lo, hi), 0.5);
    const double r = R::length(R::sub(hi, c));
    const R::Vec world = R::transform(c, toWorld);
    const double h = mapSize / 2.0;
    const double e = r / h;
    // Expresses the centre in texels, rounds up and scales back. With r = 256 and a 512 map a
    // texel is 1 unit, so 10.3 becomes 11.
    const double y = std::ceil(R::dot(world, ay) * h / r) * e;
    const double x = std::ceil(R::dot(world, ax) * h / r) * e;
    // Only the two axes across the light are snapped; the position along the light is kept as it
    // is, because it does not decide which texel a point falls in.
    const R::Vec centre = R::add(R::add(R::mul(ay, y), R::mul(ax, x)), R::mul(d, R::dot(world, d)));
    // A variance map's depth range ends at the back of the cascade's sphere. A depth map's range
    // reaches on by the distance to a far corner of the whole camera range.
    const double depth = variance ? r : R::length(R::sub(c, q[4]));
    // The eye stands back + r behind the centre to take in casters outside the slice. With r = 256
    // and back 4000 that is 4256, so a variance map's far plane is at 4512.
    const R::Vec eye = R::sub(centre, R::mul(d, back + r));
    StableReference out;
    out.view = R::lookAtRH(eye, centre, ay);
    out.projection = R::orthoRH(2 * r, 2 * r, 0, back + r + depth);
    out.end = split(double(i + 1) / n);
    out.texel = e;
    return out;
}

class StableShadowTest : public SunShadowTest {
protected:
    StableShadowTest() {
        // A unit-length direction that leans towards z, for tests that do not choose their own
        // light.
        mShadow.mLightDir = {0.0f, 0.8f, 0.6f, 0.0f};
        mShadow.init();
    }
    uStableShadow mShadow;
};

TEST_F(StableShadowTest, TheDefaultSplitsBlendUniformAndLogarithmicDistances) {
    setCamera({0.0f, 10.0f, 0.0f, 0.0f}, {0.0f, 10.0f, -100.0f, 0.0f}, 60.0f, 1.0f, 1000.0f);
    // 0.3 (1 + 333) + 0.7 x 10, 0.3 (1 + 666) + 0.7 x 100, 1000.
    const f32 ends[3] = {107.2f, 270.1f, 1000.0f};
    for (u32 i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        Matrix44 view, projection;
        // The camera's near and far come back through an f32 inverse: a few parts in 10^5.
        EXPECT_NEAR(mShadow.computeCascadeCamera(&d(), i, 3, view, projection, nullptr), ends[i],
                    2e-5f * ends[i]);
        // The test sets none of these on the shadow, so 0.3, 8192, 4000, 512 and the depth map
        // type also pin the shadow's defaults.
        const StableReference ref = stableReference(mCameraView, mCameraProjection, mShadow.mLightDir, i, 3,
                                                    0.3, 8192.0, 4000.0, 512, false);
        // The reference itself is held to the figures worked out by hand, so an error shared by it
        // and the shadow would still show up.
        EXPECT_NEAR(ref.end, ends[i], 1e-6 * ends[i]);
        R::expectMatrixNear(view, ref.view, 5e-5);
        R::expectMatrixNear(projection, ref.projection, 5e-5);
    }
}

TEST_F(StableShadowTest, CascadeCamerasMatchTheReferenceForOtherCamerasLightsAndMapTypes) {
    // The first light is straight overhead and takes the z axis, the last takes y, and the second
    // lies between the axes. The second case is also the one with a variance map and with a reach
    // shorter than the camera's range.
    struct Case {
        const char* what;
        Vector3 eye, target;
        f32 fov, near, far, reach;
        Vector4 light;
        u32 type, mapSize, count;
        f32 lambda;
    } cases[] = {
        {"a camera far below the shadow's reach keeps its frustum",
         {5, 3, 2, 0},
         {40, -2, -80, 0},
         45,
         2,
         600,
         8192,
         {0.0f, 1.0f, 0.0f, 0.0f},
         0,
         512,
         3,
         0.3f},
        {"the reach cuts a far camera",
         {100, 50, -20, 0},
         {-300, 0, -500, 0},
         70,
         0.5f,
         20000,
         3000,
         {0.48f, 0.6f, 0.64f, 0.0f},
         1,
         1024,
         2,
         0.5f},
        {"light along z picks the y axis",
         {0, 0, 0, 0},
         {0, 0, -10, 0},
         30,
         1,
         300,
         8192,
         {0.0f, 0.0f, 1.0f, 0.0f},
         0,
         256,
         3,
         0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setCamera(c.eye, c.target, c.fov, c.near, c.far);
        // The fields are written directly and no maps are remade; the cascade camera is computed
        // from the fields alone.
        mShadow.mLightDir = c.light;
        mShadow.mShadowMapType = c.type;
        mShadow.mMapSize = c.mapSize;
        mShadow.mShadowViewDistance = c.reach;
        mShadow.mShadowDistribution = c.lambda;
        for (u32 i = 0; i < c.count; ++i) {
            SCOPED_TRACE(i);
            Matrix44 view, projection;
            const f32 end = mShadow.computeCascadeCamera(&d(), i, c.count, view, projection, nullptr);
            const StableReference ref = stableReference(mCameraView, mCameraProjection, c.light, i, c.count,
                                                        c.lambda, c.reach, 4000.0, c.mapSize, c.type == 1);
            EXPECT_NEAR(end, ref.end, 1e-4 * ref.end);
            R::expectMatrixNear(view, ref.view, 5e-5);
            R::expectMatrixNear(projection, ref.projection, 5e-5);
        }
    }
}

TEST_F(StableShadowTest, CustomSplitsUseTheFractionsAndAThresholdBelowTheFirstEmptiesCascadeOne) {
    // Near 10 and far 1010 make the range exactly 1000 long, so a fraction of 0.3 reads straight
    // off as distance 310.
    setCamera({0.0f, 10.0f, 0.0f, 0.0f}, {0.0f, 10.0f, -100.0f, 0.0f}, 60.0f, 10.0f, 1010.0f);
    mShadow.mCascadeSplitCustomizeEnable = true;
    struct Case {
        f32 t0, t1;
        u32 count;
        f32 fractions[4][2];
    } cases[] = {
        {0.1f, 0.4f, 3, {{0.0f, 0.1f}, {0.1f, 0.4f}, {0.4f, 1.0f}, {0.0f, 0.0f}}},
        {0.3f, 0.2f, 3, {{0.0f, 0.3f}, {0.3f, 0.3f}, {0.3f, 1.0f}, {0.0f, 0.0f}}},
        {0.3f, 0.5f, 1, {{0.0f, 1.0f}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.t0 << " " << c.t1 << " of " << c.count);
        // A second threshold of 0.2 under a first of 0.3 is raised to 0.3, which leaves cascade 1
        // empty instead of running backwards. With a single cascade both thresholds are ignored.
        mShadow.mThreshold0 = c.t0;
        mShadow.mThreshold1 = c.t1;
        // With three cascades the loop also asks for index 3, one past the last, which answers 0
        // to 0 and the near distance 10. With one cascade only index 0 is asked.
        for (u32 i = 0; i < std::max(c.count, 4u) && (c.count > 1 || i == 0); ++i) {
            // Starts at -1, a value no fraction can have, so an output left unwritten would fail
            // the comparison.
            f32 start = -1.0f, end = -1.0f;
            const f32 distance = mShadow.splitFractions(i, c.count, 10.0f, 1010.0f, &start, &end);
            EXPECT_FLOAT_EQ(start, c.fractions[i][0]) << i;
            EXPECT_FLOAT_EQ(end, c.fractions[i][1]) << i;
            EXPECT_FLOAT_EQ(distance, 10.0f + 1000.0f * c.fractions[i][1]) << i;
        }
    }
}

TEST_F(StableShadowTest, CameraStepsWithinATexelGiveIdenticalMatricesAndAWholeTexelMovesByOne) {
    // A light straight down: moving the camera across x leaves its depth along the light alone.
    mShadow.mLightDir = {0.0f, 1.0f, 0.0f, 0.0f};
    const Vector3 target{0.0f, 0.0f, -100.0f, 0.0f};
    auto cascades = [&](f32 x) {
        // The target moves along with the eye, so the view direction stays the same and only the
        // position changes.
        setCamera({x, 20.0f, 0.0f, 0.0f}, {target.x + x, target.y, target.z, 0.0f}, 60.0f, 1.0f, 1000.0f);
        std::vector<Matrix44> out;
        for (u32 i = 0; i < 3; ++i) {
            Matrix44 view, projection;
            mShadow.computeCascadeCamera(&d(), i, 3, view, projection, nullptr);
            out.push_back(multiply(view, projection));
        }
        return out;
    };
    // Called for its setCamera: the reference on the next line reads the camera matrices this
    // leaves behind.
    cascades(0.0f);
    const StableReference ref0 = stableReference(mCameraView, mCameraProjection, mShadow.mLightDir, 0, 3, 0.3,
                                                 8192.0, 4000.0, 512, false);
    const f32 texel = static_cast<f32>(ref0.texel);
    // Makes sure the steps below are large beside f32 rounding; otherwise equal matrices would
    // prove nothing.
    ASSERT_GT(texel, 0.1f);
    // 0.2 and 0.45 texels in: the reference puts both in one cell of every cascade.
    const std::vector<Matrix44> a = cascades(0.2f * texel);
    // The side axis is -x here, so the two cameras sit at -0.2 and -0.45 texels, and both round up
    // to 0. The results must then be equal bit for bit, not just close.
    const std::vector<Matrix44> b = cascades(0.45f * texel);
    for (u32 i = 0; i < 3; ++i)
        for (u32 r = 0; r < 4; ++r)
            for (u32 c = 0; c < 4; ++c)
                EXPECT_EQ(a[i].m[r][c], b[i].m[r][c]) << i << " [" << r << "][" << c << "]";
    // A whole texel further, cascade 0 shifts by exactly one texel in map space: 2 / 512 in clip x.
    const std::vector<Matrix44> moved = cascades(1.2f * texel);
    // Any fixed world point would do to measure the shift. At 1.2 texels the centre rounds from
    // -1.2 to -1, one step away from the 0 of before.
    const Vector4 origin{0.0f, 0.0f, -50.0f, 1.0f};
    const Vector4 before = rowTimesMatrix(origin, a[0]);
    const Vector4 after = rowTimesMatrix(origin, moved[0]);
    // Clip space is 2 wide over 512 texels, so one texel is 0.0039. The sign depends on which way
    // the side axis points, hence the absolute values.
    EXPECT_NEAR(std::fabs(after.x - before.x), 2.0f / 512.0f, 1e-4f);
    EXPECT_NEAR(after.y, before.y, 1e-5f);
}

TEST_F(StableShadowTest, RendersEachCascadeIntoItsBandThenTheReceivers) {
    setCamera({0.0f, 10.0f, 0.0f, 0.0f}, {0.0f, 10.0f, -100.0f, 0.0f}, 60.0f, 1.0f, 1000.0f);
    // With cascades off the mode is ignored and one band remains.
    struct Case {
        u32 mode;
        bool enable;
        u32 bands;
    } cases[] = {{3, true, 3}, {2, true, 2}, {4, true, 4}, {3, false, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mode << (c.enable ? " on" : " off"));
        // Both lists carry on from the case before, so they are emptied before the bands are
        // counted.
        mViews.clear();
        mEvents.clear();
        // The setters are used here, not the fields, because the map has to be remade with one
        // 512-row band for each cascade.
        mShadow.setCascadeEnable(c.enable);
        mShadow.setCascadeMode(c.mode);
        ASSERT_NE(mShadow.mpDepthMap, nullptr);
        EXPECT_EQ(mShadow.mpDepthMap->getHeight(), 512u * c.bands);
        mShadow.renderShadowMap(&d());
        ASSERT_EQ(mViews.size(), c.bands);
        for (u32 i = 0; i < c.bands; ++i) {
            SCOPED_TRACE(i);
            const ShadowRenderView& v = mViews[i].view;
            EXPECT_EQ(v.mpColorTarget, mShadow.mpDepthMap);
            EXPECT_EQ(v.mpDepthTarget, mShadow.mpDepthStencil);
            // The viewport is left, top, right, bottom: cascade 1 is {0, 512, 512, 1024}.
            EXPECT_EQ(std::vector<s32>(v.mViewport, v.mViewport + 4),
                      (std::vector<s32>{0, static_cast<s32>(512 * i), 512, static_cast<s32>(512 * (i + 1))}));
            EXPECT_TRUE(v.mClear);
            EXPECT_EQ(v.mCasterMode, ShadowRenderView::kAllCasters);
            // Numbers start at 1 because 0 means a view without caster bounds.
            EXPECT_EQ(v.mCascade, static_cast<s32>(i + 1)) << "names the cascade's bounds";
            Matrix44 view, projection;
            mShadow.computeCascadeCamera(&d(), i, c.bands, view, projection, nullptr);
            // A tolerance of 0: the rendered view must be the very matrix the camera function
            // returns for this number of bands.
            R::expectMatrixNear(v.mView, R::mat(view), 0.0);
        }
        // The receivers follow once after all bands, and no copy takes place.
        EXPECT_EQ(mEvents, (std::vector<std::string>{"receivers"}));
    }
}

TEST_F(StableShadowTest, ReceiverWordsByCascadeMode) {
    setCamera({0.0f, 10.0f, 0.0f, 0.0f}, {0.0f, 10.0f, -100.0f, 0.0f}, 60.0f, 1.0f, 1000.0f);
    mShadow.mShadowViewDistance = 5000.0f;
    auto words = [&](u32 mode, bool enable) {
        mShadow.mCascadeMode = mode;
        mShadow.mCascadeEnable = enable;
        // Starts from zeros so that words the shadow leaves alone can be told from those it
        // writes.
        std::vector<f32> w(kShadowKindReceiverWords, 0.0f);
        mShadow.setReceiverParameters(&d(), w.data(), false);
        return w;
    };
    // slot selects one of the three matrices, at words 12, 28 and 44. cascade and count select the
    // camera, while atlasCascade and atlasCount select the band it is mapped to; they are separate
    // because with two cascades the last slot pairs camera 1 with band 2.
    auto expectCascade = [&](const std::vector<f32>& w, u32 slot, u32 cascade, u32 count, u32 atlasCascade,
                             u32 atlasCount) {
        Matrix44 view, projection;
        mShadow.computeCascadeCamera(&d(), cascade, count, view, projection, nullptr);
        R::expectWordsNear(
            w.data() + 12 + 16 * slot,
            R::multiply(R::multiply(R::mat(view), R::mat(projection)), R::atlas(atlasCascade, atlasCount)),
            1e-5);
    };
    // Three cascades: three matrices and ends, the camera's own far (1000 < 5000) kept.
    std::vector<f32> w = words(3, true);
    // The light direction is stored negated, as the direction in which the light travels; -0.0
    // compares equal to 0.
    EXPECT_EQ(std::vector<f32>(w.begin() + 5, w.begin() + 8), (std::vector<f32>{-0.0f, -0.8f, -0.6f}));
    EXPECT_NEAR(w[8], 107.2f, 0.01f);
    EXPECT_NEAR(w[9], 270.1f, 0.01f);
    EXPECT_NEAR(w[10], 1000.0f, 0.02f);
    EXPECT_EQ(w[11], 1.0f / 5000.0f) << "the reach, not the camera's far";
    for (u32 i = 0; i < 3; ++i)
        expectCascade(w, i, i, 3, i, 3);
    // Two: the third matrix is cascade 1 mapped below the atlas, its end repeated.
    w = words(2, true);
    expectCascade(w, 0, 0, 2, 0, 2);
    expectCascade(w, 1, 1, 2, 1, 2);
    // Band 2 of a map with two bands lies below its lower edge, so this slot addresses no
    // cascade's texels.
    expectCascade(w, 2, 1, 2, 2, 2);
    EXPECT_EQ(w[9], w[10]);
    EXPECT_NEAR(w[10], 1000.0f, 0.02f);
    // None: one camera over the whole range.
    w = words(3, false);
    expectCascade(w, 0, 0, 1, 0, 1);
    EXPECT_NEAR(w[8], 1000.0f, 0.02f);
    EXPECT_EQ(w[8], w[10]);
    EXPECT_EQ(w[11], 1.0f / 5000.0f);
    // Four cascades are rendered but not bound.
    w = words(4, true);
    // Words 8 to 59 are the cascade ends, the reciprocal reach and all three matrices; with four
    // cascades none of them is written, though the direction checked below still is.
    for (u32 i = 8; i < 60; ++i)
        EXPECT_EQ(w[i], 0.0f) << i;
    EXPECT_EQ(w[6], -0.8f);
}

TEST_F(StableShadowTest, TheReceiverKeyFollowsCascadesModeSmoothingAndMapType) {
    namespace P = ShadowParam;
    // Variance cascades leave word 3 at 0 whatever the PCF type, while a single variance map names
    // its filter there. For depth maps word 3 follows the PCF type in all cascade modes.
    struct Case {
        const char* what;
        bool enable;
        u32 mode, type, pcf;
        bool smooth;
        u32 key[4];
    } cases[] = {
        {"variance cascades",
         true,
         3,
         1,
         2,
         false,
         {P::StableCascadeVariance[0], P::StableCascadeVariance[1], P::StableCascadeVariance[1], 0}},
        {"variance, one map",
         false,
         3,
         1,
         2,
         false,
         {P::ReceiverOption0, P::ReceiverOption1, P::SpotDepthCascade, P::SpotVarianceFilter}},
        {"two, smooth",
         true,
         2,
         0,
         0,
         true,
         {P::StableCascade2Smooth, P::StableCascade2Smooth, P::StableCascadeBlend, P::PCFFilter0}},
        {"three, smooth",
         true,
         3,
         0,
         1,
         true,
         {P::StableCascade3Smooth, P::StableCascade3Smooth, P::StableCascadeBlend, P::PCFFilter1}},
        {"two, sharp",
         true,
         2,
         0,
         2,
         false,
         {P::StableCascade2, P::StableCascade2, P::StableCascadeSharp, P::PCFFilter2}},
        {"three, sharp, PCF 3",
         true,
         3,
         0,
         3,
         false,
         {P::StableCascade3, P::StableCascade3, P::StableCascadeSharp, P::ReceiverOption3}},
        {"four: words 0 and 1 unchanged", true, 4, 0, 1, false, {0, 0, P::StableCascadeSharp, P::PCFFilter1}},
        {"depth, one map",
         false,
         3,
         0,
         0,
         false,
         {P::ReceiverOption0, P::ReceiverOption1, P::SpotDepthCascade, P::PCFFilter0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mShadow.mCascadeEnable = c.enable;
        mShadow.mCascadeMode = c.mode;
        mShadow.mShadowMapType = c.type;
        mShadow.mPCFType = c.pcf;
        mShadow.mSmoothCascade = c.smooth;
        // Cleared for each case: with four cascades words 0 and 1 are not written, and a key left
        // from the case before would hide that.
        u32 key[8] = {};
        mShadow.getReceiverShaderKey(key);
        for (u32 i = 0; i < 4; ++i)
            EXPECT_EQ(key[i], c.key[i]) << i;
        // Words 4 to 7 are the same in all the cases, whatever the cascades and map type.
        EXPECT_EQ(key[4], 0u);
        EXPECT_EQ(key[5], P::ReceiverOption5);
        EXPECT_EQ(key[6], P::DirectionalOption6Preset);
        EXPECT_EQ(key[7], P::StandardSampler);
    }
}

TEST_F(StableShadowTest, CasterBoundsNarrowTheCullingVolumeAndTheDrawingRectangle) {
    // The block has to be in the source before setup runs, so that the context starts with a
    // frustum block that can later be seen to change.
    mSource.setBlock(DrawParam::kFrustumBlock, kFrustumBlockWords, -3.0f);
    d().setup(mContext->keys.data(), static_cast<u32>(mContext->keys.size()));
    setCamera({0.0f, 10.0f, 0.0f, 0.0f}, {0.0f, 10.0f, -100.0f, 0.0f}, 60.0f, 1.0f, 1000.0f);
    mShadow.mLightDir = {0.0f, 1.0f, 0.0f, 0.0f};
    // The shadow camera of cascade 1 set on the context as the caster pass sets it.
    Matrix44 view, projection;
    CascadeCasterBounds bounds;
    mShadow.computeCascadeCamera(&d(), 1, 3, view, projection, &bounds);
    // Left, top, right and bottom of the second band.
    const s32 band[4] = {0, 512, 512, 1024};
    d().setViewProjection(&view, &projection, band, 100.0f);
    // The pointer is kept, not the contents: a new culling volume shows as a different block.
    const f32* frustum = d().block(DrawParam::kFrustumBlock);

    // Bounds in the middle quarter of the view: the volume is cropped and the rectangle is the
    // quarter's texels with a 2-texel margin.
    const f32 half = 1.0f / projection.m[0][0]; // the view's half width in shadow-view units
    // Bits 0 and 1 of j choose the sides in x and y. Half the half width maps to texels 256 - 128
    // = 128 and 256 + 128 = 384, a quarter of the height to 192 and 320, and the band adds 512 to
    // the rows.
    CascadeCasterBounds middle{};
    for (u32 j = 0; j < 8; ++j)
        middle.mPoints[j] = {(j & 1) ? half * 0.5f : -half * 0.5f, (j & 2) ? half * 0.25f : -half * 0.25f,
                             -100.0f - 10.0f * j, 0.0f};
    mShadow.mCasterBounds[1] = middle;
    ShadowRenderView record;
    // Cascade numbers start at 1, so 2 selects mCasterBounds[1].
    record.mCascade = 2;
    mShadow.fitCasterView(&d(), &record);
    EXPECT_NE(d().block(DrawParam::kFrustumBlock), frustum) << "a new culling volume";
    EXPECT_EQ(std::vector<s32>(d().mTarget.scissor, d().mTarget.scissor + 4),
              (std::vector<s32>{128 - 2, 512 + 192 - 2, 384 + 2, 512 + 320 + 2}));
    // The half-size rectangle follows the margin too: its top is (512 + 192 - 2) / 2 = 351.
    EXPECT_EQ(d().mTarget.halfScissor[1], (512 + 190) / 2);
    EXPECT_NE(d().mTarget.flags & kTargetChanged, 0u);
    // The cropped volume keeps a caster inside the quarter and drops one outside it.
    const f32* planes = d().block(DrawParam::kFrustumBlock);
    const Matrix44 world = inverseOrIdentity(view);
    auto inside = [&](f32 x, f32 y) {
        // The culling planes are in world space, so the point is built in shadow view space, where
        // the crop is easy to state, and then carried over.
        const Vector4 p = rowTimesMatrix({x, y, -200.0f, 1.0f}, world);
        // Six planes of four floats; a point counts as outside once it is behind any of them by
        // more than the small tolerance.
        for (u32 k = 0; k < 6; ++k)
            if (planes[k * 4] * p.x + planes[k * 4 + 1] * p.y + planes[k * 4 + 2] * p.z + planes[k * 4 + 3] <
                -1e-3f)
                return false;
        return true;
    };
    EXPECT_TRUE(inside(0.0f, 0.0f));
    // At 0.75 of the half width the point is inside the shadow view but outside the crop at 0.5,
    // so only the narrowed volume can reject it.
    EXPECT_FALSE(inside(half * 0.75f, 0.0f));

    // Bounds wider than the view keep the volume; the rectangle still holds the band.
    CascadeCasterBounds wide{};
    for (u32 j = 0; j < 8; ++j)
        wide.mPoints[j] = {(j & 1) ? half * 3.0f : -half * 3.0f, (j & 2) ? half * 2.0f : -half * 2.0f,
                           -100.0f, 0.0f};
    mShadow.mCasterBounds[1] = wide;
    const f32* before = d().block(DrawParam::kFrustumBlock);
    mShadow.fitCasterView(&d(), &record);
    EXPECT_EQ(d().block(DrawParam::kFrustumBlock), before);
    // Unclamped, three half widths would span texels -512 to 1024; the rectangle is held to the
    // band so that it cannot reach into a neighbouring cascade.
    EXPECT_EQ(std::vector<s32>(d().mTarget.scissor, d().mTarget.scissor + 4),
              (std::vector<s32>{0, 512, 512, 1024}));
    // Variance maps take a 6-texel margin; no bounds, nothing.
    mShadow.mCasterBounds[1] = middle;
    mShadow.mShadowMapType = uShadow::kVarianceMap;
    mShadow.fitCasterView(&d(), &record);
    EXPECT_EQ(d().mTarget.scissor[0], 128 - 6);
    record.mCascade = 0;
    // A marker value: if it survives the call, a view with cascade 0 left the rectangle alone.
    d().mTarget.scissor[0] = 77;
    mShadow.fitCasterView(&d(), &record);
    EXPECT_EQ(d().mTarget.scissor[0], 77);
    // In the third band the rectangle moves down with the band's viewport.
    mShadow.mShadowMapType = uShadow::kDepthMap;
    const s32 third[4] = {0, 1024, 512, 1536};
    d().setViewProjection(&view, &projection, third, 100.0f);
    record.mCascade = 2;
    mShadow.fitCasterView(&d(), &record);
    // The bounds are still those of cascade 1, but the rows start from 1024: the rectangle is
    // placed by the viewport in force, not by the cascade number. Its top is 1024 + 192 - 2 =
    // 1214.
    EXPECT_EQ(std::vector<s32>(d().mTarget.scissor, d().mTarget.scissor + 4),
              (std::vector<s32>{128 - 2, 1024 + 192 - 2, 384 + 2, 1024 + 320 + 2}));
}

TEST_F(StableShadowTest, TheBoundsStartEarlierForBlendedOrBlurredCascadesAndEndAtTheRangesFarCorner) {
    setCamera({0.0f, 10.0f, 0.0f, 0.0f}, {0.0f, 10.0f, -100.0f, 0.0f}, 60.0f, 1.0f, 1000.0f);
    mShadow.mLightDir = {0.0f, 0.0f, 1.0f, 0.0f}; // the shadow looks down -z like the camera
    auto boundsOf = [&] {
        Matrix44 view, projection;
        CascadeCasterBounds b;
        mShadow.computeCascadeCamera(&d(), 1, 3, view, projection, &b);
        return b;
    };
    // Shadow-view depth is the camera's depth plus a constant: compare depths between the forms.
    const CascadeCasterBounds sharp = boundsOf();
    // Neither smoothing nor the map type moves the shadow's eye, which depends on the slice's
    // sphere, so depths from the three results can be compared directly.
    mShadow.mSmoothCascade = true;
    const CascadeCasterBounds smooth = boundsOf();
    // Switched off again so that the next result differs from the sharp one by its map type alone.
    mShadow.mSmoothCascade = false;
    mShadow.mShadowMapType = uShadow::kVarianceMap;
    const CascadeCasterBounds blurred = boundsOf();
    // Cascade 1 starts at 107.2: 0.9 of the way there for the soft forms; a depth map's far side is
    // the whole range's far corner, a variance map's the cascade's own end (270.1).
    const f32 start = sharp.mPoints[4].z - sharp.mPoints[0].z; // far minus near side
    // Points 0 to 3 are the near side. The soft forms start at 1 + 0.9 x 106.2 = 96.6 instead of
    // 107.2, which is 10.6 nearer; depths are negative, so nearer means larger.
    EXPECT_NEAR(smooth.mPoints[0].z - sharp.mPoints[0].z, 0.1f * (107.2f - 1.0f), 0.05f);
    EXPECT_NEAR(smooth.mPoints[0].z, blurred.mPoints[0].z, 1e-3f);
    EXPECT_NEAR(start, -(1000.0f - 107.2f), 0.1f);
    // The variance bounds run from 96.6 to 270.1, a span of 173.5, against 892.8 for the sharp
    // depth map.
    EXPECT_NEAR(blurred.mPoints[4].z - blurred.mPoints[0].z, -(270.1f - 0.9f * 107.2f - 0.1f), 0.1f);
    for (const Vector4& p : sharp.mPoints)
        EXPECT_EQ(p.w, 0.0f);
}

} // namespace
