// The cross-fade end to end: a captured frame drawn over a later one with the constant-factor blend,
// executed on the software device and read back.

#include "engine/render/draw/draw_context.h"
#include "engine/scene/filter/cross_fade_filter.h"
#include "engine/scene/tests/pixel/scene_pixel_support.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

constexpr u32 kFadePass = 21; // the cDraw pass of the filters' default mPass

// Clears the scene's pass-21 colour target to one colour, ahead of the filters of that pass, and
// the scene's main picture, which the frame cache captures, to the same.
class SolidFrameSeed final : public PassTargetSeed {
public:
    SolidFrameSeed() : PassTargetSeed(kFadePass) {}
    void fill(cDraw* draw) override {
        const f32 colour[4] = {mRgb[0] / 255.0f, mRgb[1] / 255.0f, mRgb[2] / 255.0f, 1.0f};
        draw->clear(kClearColourMask, colour, 1.0f, 0);
        nDraw::Texture* main = draw->mpScene->mpRTMainTarget;
        if (main != nullptr && main->mViewCount != 0) {
            draw->setRenderTarget(main->mpRenderTargetViews[0], nullptr, 0);
            draw->clear(kClearColourMask, colour, 1.0f, 0);
        }
    }
    u32 mRgb[3] = {};
};

u32 channelOf(u32 pixel, u32 c) {
    return (pixel >> (16 - 8 * c)) & 0xFF;
}

TEST_F(ScenePixelTest, AHalfCrossFadeMixesTheCapturedFrameWithTheLiveOne) {
    auto* seed = new SolidFrameSeed();
    ASSERT_TRUE(mUnits->add(0, seed));
    auto* fade = new uCrossFadeFilter();
    fade->setDrawView(1u);
    ASSERT_TRUE(mUnits->add(0, fade));

    const u32 a[3] = {200, 40, 120}, b[3] = {20, 220, 60};
    std::copy(a, a + 3, seed->mRgb);
    fade->capture();
    frame(); // records A and keeps it
    ASSERT_EQ(mRender->mFrameCacheState, sRender::kFrameCacheCaptured);

    std::copy(b, b + 3, seed->mRgb);
    fade->mBlend = 0.5f;
    frame();
    const nDraw::Texture* target = mRender->mpPrimaryScene->getPassTexture(kFadePass, 0);
    ASSERT_NE(target, nullptr);
    const std::vector<u32> picture = texelsOf(target);
    ASSERT_FALSE(picture.empty());
    u32 worst = 0;
    for (u32 c = 0; c < 3; ++c) {
        // Factor byte 127: A x 127/255 + B x 128/255.
        const f64 want = (a[c] * 127.0 + b[c] * 128.0) / 255.0;
        for (u32 pixel : picture) {
            const f64 off = std::abs(static_cast<f64>(channelOf(pixel, c)) - want);
            worst = std::max(worst, static_cast<u32>(off + 0.5));
            ASSERT_LE(off, 1.0) << "channel " << c << " pixel " << std::hex << pixel;
        }
    }
    EXPECT_LE(worst, 1u);

    // The whole capture at 1.
    fade->mBlend = 1.0f;
    frame();
    const std::vector<u32> whole = texelsOf(target);
    for (u32 c = 0; c < 3; ++c)
        EXPECT_EQ(channelOf(whole[whole.size() / 2], c), a[c]) << c;
}

} // namespace
