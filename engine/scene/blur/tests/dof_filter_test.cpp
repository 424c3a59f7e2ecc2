// The depth-of-field filter: the focus setters, the work targets, the depths and lens terms of its
// constant block, the passes it records and when it records none.

#include "engine/app/unit/camera_unit.h"
#include "engine/core/math/vector_math.h"
#include "engine/core/reflection/property_list.h"
#include "engine/render/device/gpu_texture.h"
#include "engine/scene/blur/dof_filter.h"
#include "engine/scene/scene_classes.h"
#include "engine/scene/tests/blur_family_support.h"
#include "engine/view/camera_system.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr f32 kNearPlane = 10.0f;
constexpr f32 kFarPlane = 100000.0f;

// A right-handed perspective projection (row vectors) looking down -z from the origin.
Matrix44 dofPerspective(f32 n, f32 f) {
    Matrix44 p{};
    p.m[0][0] = 1.5f;
    p.m[1][1] = 2.0f;
    p.m[2][2] = f / (n - f);
    p.m[2][3] = -1.0f;
    p.m[3][2] = n * f / (n - f);
    return p;
}

// The depth of a point d in front of that camera: f (d - n) / (d (f - n)).
f32 dofExpectedDepth(f32 d) {
    return std::clamp(kFarPlane * (d - kNearPlane) / (d * (kFarPlane - kNearPlane)), 0.0f, 1.0f);
}

class DOFFilterDraw : public BlurFamilyTest {
protected:
    DOFFilterDraw() {
        registerSceneClasses();
        useCamera(dofPerspective(kNearPlane, kFarPlane));
    }
    void useCamera(const Matrix44& projection) {
        const Matrix44 view = identityMatrix();
        const s32 viewport[4] = {0, 0, kWidth, kHeight};
        d().setViewProjection(&view, &projection, viewport, kFarPlane);
    }
    // Prepares and draws once into the bound scene; the draw keys it recorded.
    std::vector<u32> drawOnce(uDOFFilter& filter) {
        bindScene();
        filter.prepareDraw();
        filter.draw(&d());
        return drawKeys();
    }
};

TEST(DOFFilterSetters, NearAndFarStayAroundTheFocalDistance) {
    uDOFFilter filter;
    const struct {
        f32 nearValue, farValue;
        f32 nearRead, farRead;
    } cases[] = {
        {5000.0f, 50.0f, 1000.0f, 1000.0f}, // both on the wrong side of mFocal
        {-3.0f, 3000.0f, 0.0f, 3000.0f},    // a negative near distance
        {400.0f, 1000.0f, 400.0f, 1000.0f}, // in range, far on the focal distance
    };
    for (const auto& c : cases) {
        filter.setNear(c.nearValue);
        filter.setFar(c.farValue);
        EXPECT_EQ(filter.mNear, c.nearRead) << c.nearValue;
        EXPECT_EQ(filter.mFar, c.farRead) << c.farValue;
    }
    // The list reaches the same setters.
    DvPropertyList list;
    filter.registerProperties(&list);
    DvProperty* nearEntry = list.findByName("mNear");
    ASSERT_NE(nearEntry, nullptr);
    nearEntry->setF32(2000.0f);
    EXPECT_EQ(filter.mNear, 1000.0f);
    DvProperty* count = list.findByName("mBlurCount");
    ASSERT_NE(count, nullptr);
    count->setU32(3);
    EXPECT_EQ(filter.mBlurCount, 3u);
    EXPECT_EQ(filter.mPriority, 16u);
    EXPECT_EQ(filter.mPass, 5u);
}

TEST_F(DOFFilterDraw, TheCurrentCameraLimitsNearAndFar) {
    sCamera cameras;
    uOrthoCamera camera;
    camera.mNearPlane = 50.0f;
    camera.mFarPlane = 5000.0f;
    cameras.mViewport[0].mpCamera = &camera;
    uDOFFilter filter;
    filter.setNear(20.0f);
    EXPECT_EQ(filter.mNear, 50.0f);
    filter.setNear(-3.0f);
    EXPECT_EQ(filter.mNear, 50.0f);
    filter.setFar(1e6f);
    EXPECT_EQ(filter.mFar, 5000.0f);
    filter.setNear(700.0f);
    EXPECT_EQ(filter.mNear, 700.0f);
    cameras.mViewport[0].mpCamera = nullptr;
}

TEST_F(DOFFilterDraw, TargetsAreHalfTheScreenAndMadeOnce) {
    uDOFFilter filter;
    EXPECT_EQ(filter.mpTempTexture[0], nullptr);
    filter.prepareDraw();
    nDraw::Texture* first = filter.mpTempTexture[0];
    ASSERT_NE(first, nullptr);
    ASSERT_NE(filter.mpTempTexture[1], nullptr);
    for (const nDraw::Texture* t : filter.mpTempTexture) {
        EXPECT_EQ(t->getWidth(), 640u);
        EXPECT_EQ(t->getHeight(), 360u);
        EXPECT_EQ(t->getFormat(), 40u);
    }
    filter.prepareDraw();
    EXPECT_EQ(filter.mpTempTexture[0], first);
    // Without gamma-correct reads the targets are plain ARGB.
    mDevice.render->mGammaCorrectRead = false;
    uDOFFilter other;
    other.prepareDraw();
    EXPECT_EQ(other.mpTempTexture[0]->getFormat(), 39u);
}

TEST_F(DOFFilterDraw, DepthsAndLensTermsFillTheBlockOfTheLensComposite) {
    uDOFFilter filter;
    filter.mType = 0;
    filter.mGradateColor = {0.5f, 0.25f, 0.125f, 0.0f};
    const std::vector<u32> draws = drawOnce(filter);
    // Downsample, one horizontal and one vertical round, composite.
    ASSERT_EQ(draws.size(), 4u);
    const f32* block = blockAt(draws.back(), DOFParam::kConstants);
    const f32 focal = dofExpectedDepth(1000.0f), nearDepth = dofExpectedDepth(200.0f),
              farDepth = dofExpectedDepth(200000.0f);
    EXPECT_NEAR(block[39], focal, 1e-6f);
    EXPECT_NEAR(block[40], nearDepth, 1e-6f);
    EXPECT_NEAR(block[41], farDepth, 1e-6f);
    EXPECT_NEAR(block[47], 1.0f / (focal - nearDepth), 1e-2f);
    EXPECT_NEAR(block[48], 1.0f / (farDepth - focal), 1e-1f);
    EXPECT_FLOAT_EQ(block[36], 0.5f);
    EXPECT_FLOAT_EQ(block[38], 0.125f);
    EXPECT_FLOAT_EQ(block[42], 1.0f);
    // The lens terms: n = 10, F = the view distance of depth 1 (the far plane, negated by the sign of
    // the right-handed view), M = the focal depth.
    const f32 n = kNearPlane, F = -kFarPlane, M = block[39];
    EXPECT_NEAR(filter.mCoCBias, 1.0f * 0.8f * M * (F - n) / ((M - 0.8f) * n * F), 1e-3f);
    EXPECT_NEAR(filter.mCoCScale, (n - M) * 1.0f / (n * M), 1e-5f);
    EXPECT_FLOAT_EQ(block[44], filter.mCoCScale);
    EXPECT_FLOAT_EQ(block[45], filter.mCoCBias);
    EXPECT_FLOAT_EQ(block[46], 1.0f);
    // Sample offsets in texels of the 640 x 360 target, and the two texel sizes.
    EXPECT_FLOAT_EQ(block[4], 0.527837f / 640.0f);
    EXPECT_FLOAT_EQ(block[5], -0.085868f / 360.0f);
    EXPECT_FLOAT_EQ(block[28], 0.574619f / 640.0f);
    EXPECT_FLOAT_EQ(block[32], 1.0f / 640.0f);
    EXPECT_FLOAT_EQ(block[33], 1.0f / 360.0f);
    EXPECT_FLOAT_EQ(block[34], 1.0f / 640.0f);
    EXPECT_FLOAT_EQ(block[35], 1.0f / 480.0f);
    EXPECT_EQ(valueAt(draws.back(), FilterParam::FilterProgram), mSource.defaultOf(2066));
    EXPECT_EQ(valueAt(draws[0], 507), mSource.defaultOf(356));
}

TEST_F(DOFFilterDraw, OneDepthForNearAndFarKeepsTheBlockFinite) {
    uDOFFilter filter;
    filter.mFocal = 500.0f;
    filter.setNear(500.0f);
    filter.setFar(500.0f);
    const FocusDepths depths = filter.computeDepths(&d());
    EXPECT_FLOAT_EQ(depths.farDepth, depths.nearDepth + 0.00001f);
    const std::vector<u32> draws = drawOnce(filter);
    ASSERT_FALSE(draws.empty());
    const f32* block = blockAt(draws.back(), DOFParam::kConstants);
    EXPECT_TRUE(std::isfinite(block[48]));
    EXPECT_FLOAT_EQ(block[48], 1.0f / (depths.farDepth - depths.focal));
    EXPECT_GT(block[48], 90000.0f);
    // The focal depth equals the near depth: an empty range gives 0, not an infinity.
    EXPECT_EQ(block[47], 0.0f);
}

TEST_F(DOFFilterDraw, NoBlurRoundsAndNoLensTermsOutsideTheLensComposite) {
    uDOFFilter filter;
    filter.mBlurCount = 0;
    filter.mType = 1;
    const std::vector<u32> draws = drawOnce(filter);
    ASSERT_EQ(draws.size(), 2u);
    const f32* block = blockAt(draws.back(), DOFParam::kConstants);
    const f32* defaults = mSource.defaultBlock(DOFParam::kConstants);
    for (u32 i : {0u, 17u, 35u, 44u, 45u, 46u})
        EXPECT_EQ(block[i], defaults[i]) << "float " << i << " written";
    EXPECT_NE(block[39], defaults[39]);
    // The composite reads the unblurred downsample.
    EXPECT_EQ(valueAt(draws.back(), 911), textureValue(filter.mpTempTexture[0]));
    EXPECT_EQ(targetOf(draws[0]), viewOf(filter.mpTempTexture[0]));
}

TEST_F(DOFFilterDraw, PassesReadAndWriteTheirTargets) {
    uDOFFilter filter;
    filter.mBlurCount = 2;
    filter.mBlurType = 1;
    filter.mType = 2;
    const std::vector<u32> draws = drawOnce(filter);
    ASSERT_EQ(draws.size(), 6u);
    nDraw::Texture* t0 = filter.mpTempTexture[0];
    nDraw::Texture* t1 = filter.mpTempTexture[1];
    // Downsample: the half-size HDR picture and the depth into the first target.
    EXPECT_EQ(valueAt(draws[0], 790), textureValue(&mHDR));
    EXPECT_EQ(valueAt(draws[0], 792), textureValue(&mDepth));
    EXPECT_EQ(valueAt(draws[0], 1195), mSource.defaultOf(2064));
    EXPECT_EQ(valueAt(draws[0], 507), mSource.defaultOf(357));
    EXPECT_EQ(targetOf(draws[0]), viewOf(t0));
    // Rounds: across into the second target, down back into the first.
    for (u32 round = 0; round < 2; ++round) {
        const u32 across = draws[1 + 2 * round], down = draws[2 + 2 * round];
        EXPECT_EQ(targetOf(across), viewOf(t1));
        EXPECT_EQ(valueAt(across, 790), textureValue(t0));
        EXPECT_EQ(valueAt(across, 1195), mSource.defaultOf(1879));
        EXPECT_EQ(targetOf(down), viewOf(t0));
        EXPECT_EQ(valueAt(down, 790), textureValue(t1));
        EXPECT_EQ(valueAt(down, 1195), mSource.defaultOf(1880));
        EXPECT_EQ(valueAt(across, 1160), mSource.defaultOf(1165));
    }
    f32 offsets[5], weights[5];
    computeGaussianWeights(5, offsets, weights, 640, 1.0f, 1.0f);
    const f32* samples = blockAt(draws[1], 506);
    for (u32 k = 0; k < 5; ++k) {
        EXPECT_FLOAT_EQ(samples[4 + 4 * k], offsets[k]) << k;
        EXPECT_FLOAT_EQ(samples[48 + 4 * k], weights[k]) << k;
    }
    // The viewport inset by half a texel of the 640 x 480 view target.
    EXPECT_FLOAT_EQ(samples[0], 0.5f / 640.0f);
    EXPECT_FLOAT_EQ(samples[3], 479.5f / 480.0f);
    computeGaussianWeights(5, offsets, weights, 360, 1.0f, 1.0f);
    EXPECT_FLOAT_EQ(blockAt(draws[2], 506)[4], offsets[0]);
    // Composite into the pass-21 target with the composite blend.
    const u32 composite = draws.back();
    EXPECT_EQ(passOf(composite), 21u);
    EXPECT_EQ(d().mpKeys[composite].key & kDrawSortValueMask, 16u);
    EXPECT_EQ(targetOf(composite), &mSceneColourView);
    EXPECT_EQ(blendOf(composite), stateOf(400));
    EXPECT_EQ(valueAt(composite, 1195), mSource.defaultOf(2068));
    EXPECT_EQ(valueAt(composite, 790), textureValue(&mHDR));
    EXPECT_EQ(valueAt(composite, 911), textureValue(t0));
}

TEST_F(DOFFilterDraw, NothingInStereoOrWithoutItsInputs) {
    uDOFFilter filter;
    bindScene();
    const u32 before = keyCount();
    filter.draw(&d());
    EXPECT_EQ(keyCount(), before) << "no work target yet";
    filter.prepareDraw();
    mDevice.render->mStereo = true;
    filter.draw(&d());
    EXPECT_EQ(keyCount(), before) << "stereo";
    mDevice.render->mStereo = false;
    mScene.mpHDRTarget = nullptr;
    filter.draw(&d());
    EXPECT_EQ(keyCount(), before) << "no HDR picture";
    mScene.mpHDRTarget = &mHDR;
    mScene.mpDepthStencil = nullptr;
    filter.draw(&d());
    EXPECT_EQ(keyCount(), before) << "no depth";
    mScene.mpDepthStencil = &mDepth;
    filter.draw(&d());
    EXPECT_GT(keyCount(), before);
}

TEST(DOFFilterLens, ASingularProjectionCountsAsTheIdentity) {
    Matrix44 singular{};
    EXPECT_FLOAT_EQ(farDistanceOf(singular), -1.0f);
    EXPECT_EQ(inverseRange(0.0f), 0.0f);
    EXPECT_FLOAT_EQ(inverseRange(0.25f), 4.0f);
}

} // namespace
