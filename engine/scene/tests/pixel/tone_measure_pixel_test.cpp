// The tone-map control's measure end to end: recorded in a frame of the render system, executed on
// the software device with the game's shader package, and read back in the next frame's move.

#include "engine/render/draw/draw_context.h"
#include "engine/scene/tests/pixel/scene_pixel_support.h"
#include "engine/scene/tone/tone_map_control.h"
#include "port/gpu/gpu_device.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

namespace {

// Fills the scene's quarter-size HDR target with one colour in view 0, in pass 19 before the
// measure.
class QuarterFill final : public cUnit {
public:
    // `centre`, when not zero, is painted over the middle half of the picture (the control's
    // default centre region).
    explicit QuarterFill(f32 luminance, f32 centre = 0.0f) : mLuminance(luminance), mCentre(centre) {
        setDrawMode(1);
        setDrawView(1u);
    }
    void draw(cDraw* draw) override {
        nDraw::Scene* scene = draw->mpScene;
        nDraw::Texture* quarter = scene != nullptr ? scene->mpHDRQuarterTarget : nullptr;
        if (draw->mDrawMode != 0 || quarter == nullptr || quarter->mViewCount == 0)
            return;
        draw->pushState(false);
        draw->setPass(uToneMapControl::kMeasurePass, false);
        draw->setSortPriority(0);
        draw->setRenderTarget(quarter->mpRenderTargetViews[0], nullptr, 0);
        const f32 colour[4] = {mLuminance, mLuminance, mLuminance, 1.0f};
        draw->clear(kClearColourMask, colour, 1.0f, 0);
        if (mCentre != 0.0f) {
            const s32 w = static_cast<s32>(quarter->getWidth()), h = static_cast<s32>(quarter->getHeight());
            draw->setViewport(w / 4, h / 4, w - w / 4, h - h / 4);
            const f32 inner[4] = {mCentre, mCentre, mCentre, 1.0f};
            draw->clear(kClearColourMask, inner, 1.0f, 0);
        }
        draw->popState(false);
    }
    f32 mLuminance;
    f32 mCentre;
};

// The render system with a scene of colour type 2 (16-bit float HDR targets) at 640 x 480, under
// the gamma-correct read.
class ToneMeasurePixelTest : public ScenePixelTest, public testing::WithParamInterface<bool> {
protected:
    ToneMeasurePixelTest() : ScenePixelTest(nDraw::Scene::kAttrHDRTargets, true) {}
};

TEST_P(ToneMeasurePixelTest, AQuarterPictureOfLuminanceTwoIsReadBackAsTwo) {
    nDraw::Scene* scene = mRender->mpPrimaryScene;
    ASSERT_NE(scene, nullptr);
    ASSERT_EQ(scene->mColorType, 2u);
    ASSERT_NE(scene->mpHDRQuarterTarget, nullptr);
    ASSERT_EQ(scene->mpHDRQuarterTarget->getFormat(), 2u);

    auto* control = new uToneMapControl();
    control->setDrawView(1u);
    control->mQueryEnable = GetParam();
    ASSERT_TRUE(mUnits->add(0, new QuarterFill(2.0f)));
    ASSERT_TRUE(mUnits->add(0, control));

    frame(); // records and executes the measure of view 0
    const f32 scale = control->mLuminanceScale[0][0];
    EXPECT_FLOAT_EQ(scale, 4.0f / 0.18f);
    EXPECT_FLOAT_EQ(control->mAvgLuminance[0], 1.0f / 0.18f) << "nothing read back before the measure ran";
    mUnits->move(); // reads it back
    EXPECT_NEAR(control->mAvgLuminance[0], 2.0f, scale / 65536.0f);
    // The current luminance moved from 1 / 0.18 towards it.
    EXPECT_LT(control->mCurLuminance[0], 1.0f / 0.18f);
}

TEST_P(ToneMeasurePixelTest, TheCentreRegionWeighsInByItsWeightInLogSpace) {
    auto* control = new uToneMapControl();
    control->setDrawView(1u);
    control->mQueryEnable = GetParam();
    // Luminance 1 around a centre of 4 that covers a quarter of the picture: the whole frame's
    // geometric mean is 4^(1/4), the centre's 4; weighted half and half, 4^(5/8).
    ASSERT_TRUE(mUnits->add(0, new QuarterFill(1.0f, 4.0f)));
    ASSERT_TRUE(mUnits->add(0, control));
    frame();
    mUnits->move();
    // The 80 x 60 log image reduces to 64 x 64 at 1.25 texels a pixel: the box blurs the border a
    // little, well inside 1%.
    EXPECT_NEAR(control->mAvgLuminance[0], std::pow(4.0f, 0.625f), 0.02f);
}

INSTANTIATE_TEST_SUITE_P(ReadBack, ToneMeasurePixelTest, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "ThroughTheQuery" : "ThroughTheTextureLock";
                         });

} // namespace

namespace {

// The scene's main result (pass 16's target) filled with one bright HDR colour.
class BrightMainSeed final : public PassTargetSeed {
public:
    BrightMainSeed() : PassTargetSeed(16) {}
    void fill(cDraw* draw) override { draw->clear(kClearColourMask, kBright, 1.0f, 0); }
    static constexpr f32 kBright[4] = {1.5f, 0.6f, 0.2f, 1.0f};
};

f64 toneMapSrgb(f64 linear) {
    const f64 l = std::clamp(linear, 0.0, 1.0);
    return 255.0 * (l <= 0.0031308 ? l * 12.92 : 1.055 * std::pow(l, 1.0 / 2.4) - 0.055);
}

constexpr f64 kToneExposure = 2.0, kToneRange = 2.0;

// The linear value a channel x of the picture shows as under tone-map type `type` (0 no control) at
// the exposure and range above, before the display's clip.
f64 toneMapped(u32 type, f64 x) {
    const f64 y = kToneExposure * x;
    switch (type) {
    case 1:
        return y;
    case 2:
        return y * (1.0 + y / (kToneRange * kToneRange)) / (1.0 + y);
    case 3:
        return y * (2.51 * y + 0.03) / (y * (2.43 * y + 0.59) + 0.14);
    case 4:
        return (1.0 - std::exp(-y)) / (1.0 - std::exp(-kToneRange));
    default:
        return x;
    }
}

class ToneMapPixelTest : public ScenePixelTest, public testing::WithParamInterface<u32> {
protected:
    ToneMapPixelTest() : ScenePixelTest(nDraw::Scene::kAttrHDRTargets, true) {}
};

// A bright picture through the scene's tone-map pass into the post-process target: without a
// control copied as it is (clipped at white), with one through its curve at its exposure and range.
TEST_P(ToneMapPixelTest, ABrightPictureIsMappedByTheControlsCurve) {
    const u32 type = GetParam();
    ASSERT_TRUE(mUnits->add(0, new BrightMainSeed()));
    if (type != 0) {
        // The luminance held at 1 over a middle grey of a half: an exposure of 2 from the first move.
        auto* control = new uToneMapControl();
        control->setDrawView(1u);
        control->mToneMapType = type;
        control->mMidGray = 0.5f;
        control->mMinLuminance = 1.0f;
        control->mMaxLuminance = 1.0f;
        control->mCompressRange = static_cast<f32>(kToneRange);
        ASSERT_TRUE(mUnits->add(0, control));
    }
    frame();
    const nDraw::Texture* post = mRender->mpPrimaryScene->getPassResult(20);
    ASSERT_NE(post, nullptr);
    const std::vector<u32> picture = texelsOf(post);
    ASSERT_FALSE(picture.empty());
    const u32 pixel = picture[picture.size() / 2 + post->getWidth() / 2];
    for (u32 k = 0; k < 3; ++k)
        EXPECT_NEAR(static_cast<f64>((pixel >> (16 - 8 * k)) & 0xFF),
                    toneMapSrgb(toneMapped(type, BrightMainSeed::kBright[k])), 3.0)
            << "channel " << k << " of " << std::hex << pixel;
}

std::string toneCurveName(const testing::TestParamInfo<u32>& info) {
    constexpr const char* kNames[] = {"NoControl", "Linear", "Reinhard", "Filmic", "Exponential"};
    return kNames[info.param];
}

INSTANTIATE_TEST_SUITE_P(Curves, ToneMapPixelTest, testing::Values(0u, 1u, 2u, 3u, 4u), toneCurveName);

} // namespace
