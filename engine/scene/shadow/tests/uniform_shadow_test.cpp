// The uniform shadow: one orthographic map around the camera's focus, moved in steps of the texel
// along the view's shorter side, its depth range, the receiver words and presets.
#include "engine/scene/shadow/uniform_shadow.h"

#include "engine/render/device/gpu_texture.h"
#include "engine/render/draw/draw_view.h"
#include "engine/scene/shadow/tests/directional_shadow_test_support.h"

#include <cmath>

namespace {

namespace R = sunref;

class UniformShadowTest : public SunShadowTest {
protected:
    UniformShadowTest() { mShadow.init(); }

    // The shadow camera for a camera at `eye` looking down -z, `distance` to its focus.
    std::pair<Matrix44, Matrix44> focusCamera(const Vector3& eye, f32 distance = 100.0f) {
        setCamera(eye, {eye.x, eye.y, eye.z - 10.0f, 0.0f}, 60.0f, 1.0f, 1000.0f, distance);
        Matrix44 view, projection;
        mShadow.computeFocusCamera(&d(), view, projection);
        return {view, projection};
    }
    uUniformShadow mShadow;
};

TEST_F(UniformShadowTest, TheDefaultsCoverTwoThousandUnitsSquareAndDepthFromOneTo12192) {
    mShadow.mLightDir = {0.0f, 0.6f, 0.8f, 0.0f};
    const auto [view, projection] = focusCamera({0.0f, 0.0f, 0.0f, 0.0f}, 0.0f);
    const Matrix44 m = multiply(view, projection);
    // The shadow eye: the snapped focus moved 4000 towards the light.
    const Matrix44 world = inverseOrIdentity(view);
    const Vector3 eye{world.m[3][0], world.m[3][1], world.m[3][2], 0.0f};
    const Vector3 toScene{-0.0f, -0.6f, -0.8f, 0.0f};
    auto at = [&](f32 along, f32 across) {
        const Vector3 x{world.m[0][0], world.m[0][1], world.m[0][2], 0.0f};
        const Vector3 p = add(add(eye, scale(toScene, along)), scale(x, across));
        return rowTimesMatrix({p.x, p.y, p.z, 1.0f}, m);
    };
    EXPECT_NEAR(at(1.0f, 0.0f).z, 0.0f, 1e-5f);
    EXPECT_NEAR(at(12192.0f, 0.0f).z, 1.0f, 1e-5f);
    EXPECT_NEAR(at(500.0f, 1000.0f).x, 1.0f, 1e-5f) << "1000 to each side";
    EXPECT_EQ(at(500.0f, 0.0f).w, 1.0f);
    // A focus at distance 0 centres the shadow on the eye, snapped to 3.90625.
    const Vector3 focus = add(eye, scale(toScene, 4000.0f));
    EXPECT_NEAR(length(focus), 0.0f, 1e-2f);
}

TEST_F(UniformShadowTest, TheFocusMovesInStepsOfTheShorterSidesTexel) {
    mShadow.mLightDir = {0.0f, 1.0f, 0.0f, 0.0f}; // overhead: x and z are the map's axes
    struct Case {
        const char* what;
        Vector4 size;
        f32 step;      // the snapping step
        f32 clipShift; // clip-space x of a step
    } cases[] = {
        {"defaults", {1000.0f, 1000.0f, 0.0f, 0.0f}, 3.90625f, 2.0f / 512.0f},
        {"2000 x 1000: half texels along x", {2000.0f, 1000.0f, 0.0f, 0.0f}, 3.90625f, 1.0f / 512.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mShadow.mShadowViewSize = c.size;
        // Both focus points lie inside one cell: the same view, bit for bit.
        const Matrix44 a = focusCamera({0.3f * c.step, 0.0f, 100.0f, 0.0f}).first;
        const Matrix44 b = focusCamera({0.9f * c.step, 0.0f, 100.0f, 0.0f}).first;
        for (u32 r = 0; r < 4; ++r)
            for (u32 k = 0; k < 4; ++k)
                EXPECT_EQ(a.m[r][k], b.m[r][k]) << r << k;
        // Crossing a cell boundary moves it by exactly one step.
        const auto [view, projection] = focusCamera({1.2f * c.step, 0.0f, 100.0f, 0.0f});
        const Matrix44 before = multiply(a, focusCamera({0.3f * c.step, 0.0f, 100.0f, 0.0f}).second);
        const Matrix44 after = multiply(view, projection);
        const Vector4 p0 = rowTimesMatrix({0.0f, 0.0f, 0.0f, 1.0f}, before);
        const Vector4 p1 = rowTimesMatrix({0.0f, 0.0f, 0.0f, 1.0f}, after);
        EXPECT_NEAR(std::fabs(p1.x - p0.x), c.clipShift, 1e-6f);
        EXPECT_NEAR(p1.y, p0.y, 1e-6f);
    }
}

TEST_F(UniformShadowTest, TheAuxiliaryAxisIsZForALightOverheadAndYOtherwise) {
    struct Case {
        const char* what;
        Vector4 light;
        R::Vec x, y; // the shadow view's axes in world space
    } cases[] = {
        {"overhead", {0.0f, 1.0f, 0.0f, 0.0f}, {1, 0, 0}, {0, 0, 1}},
        {"slanted", {0.0f, 0.6f, 0.8f, 0.0f}, {-1, 0, 0}, {0, 0.8, -0.6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mShadow.mLightDir = c.light;
        const Matrix44 world = inverseOrIdentity(focusCamera({0.0f, 0.0f, 0.0f, 0.0f}).first);
        // Right-handed look-at: x is the negated light x aux, y its cross with the light's direction.
        const R::Vec l = R::vec(c.light);
        const R::Vec aux = std::fabs(l.y) <= 0.9999 ? R::Vec{0, 1, 0} : R::Vec{0, 0, 1};
        const R::Vec X = R::unit(R::cross(l, aux));
        EXPECT_NEAR(std::fabs(R::dot({world.m[0][0], world.m[0][1], world.m[0][2]}, X)), 1.0, 1e-6);
        EXPECT_NEAR(std::fabs(R::dot({world.m[0][0], world.m[0][1], world.m[0][2]}, c.x)), 1.0, 1e-6);
        EXPECT_NEAR(world.m[1][0], c.y.x, 1e-6);
        EXPECT_NEAR(world.m[1][1], c.y.y, 1e-6);
        EXPECT_NEAR(world.m[1][2], c.y.z, 1e-6);
        EXPECT_NEAR(world.m[2][1], c.light.y, 1e-6) << "the shadow looks down the light";
    }
}

TEST_F(UniformShadowTest, ReceiversGetTheShadowMatrixAndTheReach) {
    mShadow.mLightDir = {0.0f, 0.6f, 0.8f, 0.0f};
    mShadow.mShadowViewDistance = 6000.0f;
    mShadow.mBackforwardViewDistance = 2000.0f;
    const auto [view, projection] = focusCamera({10.0f, 20.0f, 30.0f, 0.0f});
    std::vector<f32> w(kShadowKindReceiverWords, 0.0f);
    mShadow.setReceiverParameters(&d(), w.data(), false);
    EXPECT_EQ(std::vector<f32>(w.begin() + 5, w.begin() + 12),
              (std::vector<f32>{-0.0f, -0.6f, -0.8f, 8000.0f, 8000.0f, 8000.0f, 1.0f / 8000.0f}));
    R::expectWordsNear(w.data() + 12,
                       R::multiply(R::multiply(R::mat(view), R::mat(projection)), R::atlas(0, 1)), 1e-6);
    for (u32 i = 28; i < 60; ++i)
        EXPECT_EQ(w[i], 0.0f) << i;
    // A receiver at the shadow's centre samples the middle of the map.
    const Matrix44 world = inverseOrIdentity(view);
    const Vector4& l = mShadow.mLightDir;
    const Vector4 centre{world.m[3][0] - l.x * 100.0f, world.m[3][1] - l.y * 100.0f,
                         world.m[3][2] - l.z * 100.0f, 1.0f};
    Matrix44 shadow;
    for (u32 r = 0; r < 4; ++r)
        for (u32 c = 0; c < 4; ++c)
            shadow.m[r][c] = w[12 + r * 4 + c];
    const Vector4 uv = rowTimesMatrix(centre, shadow);
    EXPECT_NEAR(uv.x, 0.5f, 1e-5f);
    EXPECT_NEAR(uv.y, 0.5f, 1e-5f);
}

TEST_F(UniformShadowTest, RendersOneViewIntoTheWholeMap) {
    mShadow.setMapSize(1000); // raised to 1024
    ASSERT_NE(mShadow.mpDepthMap, nullptr);
    EXPECT_EQ(mShadow.mpDepthMap->getWidth(), 1024u);
    const auto [view, projection] = focusCamera({0.0f, 50.0f, 0.0f, 0.0f});
    mShadow.renderShadowMap(&d());
    ASSERT_EQ(mViews.size(), 1u);
    const ShadowRenderView& v = mViews[0].view;
    EXPECT_EQ(std::vector<s32>(v.mViewport, v.mViewport + 4), (std::vector<s32>{0, 0, 1024, 1024}));
    EXPECT_TRUE(v.mClear);
    EXPECT_EQ(v.mCascade, 0);
    EXPECT_EQ(v.mCasterMode, ShadowRenderView::kAllCasters);
    R::expectMatrixNear(v.mView, R::mat(view), 0.0);
    R::expectMatrixNear(v.mProjection, R::mat(projection), 0.0);
    EXPECT_EQ(mEvents, (std::vector<std::string>{"receivers"}));
}

TEST_F(UniformShadowTest, TheReceiverKeyFollowsTheMapTypeAndFilter) {
    namespace P = ShadowParam;
    struct Case {
        u32 type, pcf, filter;
    } cases[] = {{1, 2, P::SpotVarianceFilter},
                 {0, 0, P::PCFFilter0},
                 {0, 2, P::PCFFilter2},
                 {0, 4, P::ReceiverOption3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " " << c.pcf);
        mShadow.mShadowMapType = c.type;
        mShadow.mPCFType = c.pcf;
        u32 key[8] = {};
        mShadow.getReceiverShaderKey(key);
        EXPECT_EQ(std::vector<u32>(key, key + 8),
                  (std::vector<u32>{P::ReceiverOption0, P::ReceiverOption1, P::SpotDepthCascade, c.filter, 0,
                                    P::ReceiverOption5, P::ReceiverOption6, P::StandardSampler}));
    }
}

} // namespace
