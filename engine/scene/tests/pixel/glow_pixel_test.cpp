// The fish-eye and the god rays end to end: recorded in frames of the render system and executed on
// the software device with the game's shader package; the picture is read back from the scene's
// pass-21 target.

#include "engine/app/unit/camera_unit.h"
#include "engine/render/draw/draw_context.h"
#include "engine/scene/blur/bloom_filter.h"
#include "engine/scene/blur/god_rays_filter.h"
#include "engine/scene/filter/filter.h"
#include "engine/scene/filter/fish_eye_filter.h"
#include "engine/scene/tests/pixel/scene_pixel_support.h"
#include "engine/view/camera_system.h"
#include "port/gpu/gpu_device.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr u32 kGlowW = ScenePixelTest::kScreenW, kGlowH = ScenePixelTest::kScreenH;
constexpr u32 kGlowFilterPass = 21;

// Draws `picture` over the whole of `target` (the scene's pass-21 target, or with `hdr` its full-size
// HDR picture in pass 19), ahead of the filters that read it.
class GlowPictureSeed final : public cUnit {
public:
    GlowPictureSeed(nDraw::Texture* picture, bool hdr) : mpPicture(picture), mHdr(hdr) {
        setDrawMode(1);
        setDrawView(1u);
    }
    void draw(cDraw* draw) override {
        nDraw::Scene* scene = draw->mpScene;
        if (draw->mDrawMode != 0 || scene == nullptr)
            return;
        nDraw::RenderTargetView* target = nullptr;
        if (mHdr)
            target = scene->mpHDRTarget != nullptr && scene->mpHDRTarget->mViewCount != 0
                         ? scene->mpHDRTarget->mpRenderTargetViews[0]
                         : nullptr;
        else
            target = scene->getRenderTarget(kGlowFilterPass, 0);
        mpResult = scene->getRenderTarget(kGlowFilterPass, 0);
        if (target == nullptr)
            return;
        draw->pushState(false);
        draw->setPass(mHdr ? 19 : kGlowFilterPass, false);
        draw->setSortPriority(0);
        draw->setRenderTarget(target, nullptr, 0);
        setFilterRenderState(draw);
        draw->setTechnique(DrawParam::kUtilityTechnique, 0);
        draw->setTexture(FilterParam::FilterTexture0, mpPicture);
        const s32 w = mHdr ? static_cast<s32>(scene->mpHDRTarget->getWidth()) : static_cast<s32>(kGlowW);
        const s32 h = mHdr ? static_cast<s32>(scene->mpHDRTarget->getHeight()) : static_cast<s32>(kGlowH);
        const s32 viewport[4] = {0, 0, w, h};
        const s32 source[4] = {0, 0, static_cast<s32>(mpPicture->getWidth()),
                               static_cast<s32>(mpPicture->getHeight())};
        const s32 size[2] = {source[2], source[3]};
        sRender::spInstance->drawScreenQuad(draw, viewport, source, size, 0, false);
        // The view the filters see, from the first frame that has one.
        const Vector4& direction = *draw->getViewDirection();
        if (!mViewKept &&
            direction.x * direction.x + direction.y * direction.y + direction.z * direction.z > 0.5f) {
            mEye = *draw->getEyePosition();
            mDirection = direction;
            mViewProjection = *draw->getViewProjectionMatrix();
            mViewKept = true;
        }
        draw->popState(false);
    }
    nDraw::Texture* mpPicture;
    bool mHdr;
    nDraw::RenderTargetView* mpResult = nullptr;
    bool mViewKept = false;
    Vector4 mEye{}, mDirection{};
    Matrix44 mViewProjection{};
};

struct GlowRgb {
    f64 r, g, b;
};
GlowRgb glowPixel(const nDraw::RenderTargetView* view, u32 x, u32 y) {
    const u32 p = view->mpTexture->texture2D()->pixel(0, x, y);
    return {((p >> 16) & 0xFF) / 255.0, ((p >> 8) & 0xFF) / 255.0, (p & 0xFF) / 255.0};
}

class GlowPixelTest : public ScenePixelTest {
protected:
    // Gamma-correct reads: the filters' 8-bit work targets store sRGB.
    explicit GlowPixelTest(bool gammaCorrectRead = false)
        : ScenePixelTest(nDraw::Scene::kAttrHDRTargets, gammaCorrectRead) {}
    nDraw::Texture* picture(const std::vector<u32>& texels, u32 width, u32 height) {
        mTexels.push_back(texels);
        nDraw::Texture* t =
            own(new nDraw::Texture(width, height, 1, 1, 39, 0, 0, nullptr, mTexels.back().data()));
        EXPECT_NE(t->texture2D(), nullptr);
        return t;
    }
    std::vector<std::vector<u32>> mTexels;
};

TEST_F(GlowPixelTest, TheFishEyeShowsTheCentreMagnifiedAndBlackensTheCorners) {
    std::mt19937 random(20270102u);
    std::vector<u32> texels(size_t{kGlowW} * kGlowH);
    for (u32& t : texels)
        t = 0xFF000000u | (random() & 0x00FFFFFFu);
    GlowPictureSeed* seed = new GlowPictureSeed(picture(texels, kGlowW, kGlowH), false);
    ASSERT_TRUE(mUnits->add(0, seed));
    uFishEyeFilter* lens = new uFishEyeFilter();
    lens->setDrawView(1u);
    lens->mCurvature = 0.5f;
    ASSERT_TRUE(mUnits->add(0, lens));
    frame();
    ASSERT_NE(seed->mpResult, nullptr);
    ASSERT_NE(seed->mpResult->mpTexture, nullptr);
    // Pixel (x, y) shows the picture at q (1 + k (|q|^2 - 1)), q its place about the centre.
    for (const auto& [x, y] : {std::pair{320u, 240u}, std::pair{400u, 300u}, std::pair{100u, 240u},
                               std::pair{320u, 20u}, std::pair{250u, 330u}}) {
        const f64 qx = 2.0 * (x + 0.5) / kGlowW - 1.0, qy = 2.0 * (y + 0.5) / kGlowH - 1.0;
        const f64 scale = 1.0 + 0.5 * (qx * qx + qy * qy - 1.0);
        const u32 sx = static_cast<u32>((qx * scale + 1.0) * 0.5 * kGlowW);
        const u32 sy = static_cast<u32>((qy * scale + 1.0) * 0.5 * kGlowH);
        const u32 want = texels[size_t{sy} * kGlowW + sx];
        const GlowRgb got = glowPixel(seed->mpResult, x, y);
        EXPECT_NEAR(got.r * 255.0, (want >> 16) & 0xFF, 3.0) << x << "," << y;
        EXPECT_NEAR(got.g * 255.0, (want >> 8) & 0xFF, 3.0) << x << "," << y;
        EXPECT_NEAR(got.b * 255.0, want & 0xFF, 3.0) << x << "," << y;
    }
    for (const auto& [x, y] : {std::pair{2u, 2u}, std::pair{637u, 477u}}) {
        const GlowRgb got = glowPixel(seed->mpResult, x, y);
        EXPECT_EQ(got.r + got.g + got.b, 0.0) << x << "," << y;
    }
}

// Clears the scene's quarter-size HDR picture to black with one white square, in pass 19 ahead of
// the bloom chain.
class GlowQuarterSquare final : public cUnit {
public:
    GlowQuarterSquare(s32 x0, s32 y0, s32 side) : mX0(x0), mY0(y0), mSide(side) {
        setDrawMode(1);
        setDrawView(1u);
    }
    void draw(cDraw* draw) override {
        nDraw::Scene* scene = draw->mpScene;
        nDraw::Texture* quarter = scene != nullptr ? scene->mpHDRQuarterTarget : nullptr;
        mpResult = scene != nullptr ? scene->getRenderTarget(kGlowFilterPass, 0) : nullptr;
        if (draw->mDrawMode != 0 || quarter == nullptr || quarter->mViewCount == 0)
            return;
        draw->pushState(false);
        draw->setPass(19, false);
        draw->setSortPriority(0);
        draw->setRenderTarget(quarter->mpRenderTargetViews[0], nullptr, 0);
        const f32 black[4] = {0.0f, 0.0f, 0.0f, 1.0f}, white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        draw->clear(kClearColourMask, black, 1.0f, 0);
        draw->setViewport(mX0, mY0, mX0 + mSide, mY0 + mSide);
        draw->clear(kClearColourMask, white, 1.0f, 0);
        draw->popState(false);
    }
    s32 mX0, mY0, mSide;
    nDraw::RenderTargetView* mpResult = nullptr;
};

TEST_F(GlowPixelTest, ABloomGlowsAroundTheBrightSquareAndFadesAwayFromIt) {
    // A white square of 10 quarter texels, 40 screen pixels, with its top left at (200, 160).
    GlowQuarterSquare* square = new GlowQuarterSquare(50, 40, 10);
    ASSERT_TRUE(mUnits->add(0, square));
    uBloomFilter* bloom = new uBloomFilter();
    bloom->setDrawView(1u);
    bloom->mParam.mBloomThrethold = 0.5f;
    bloom->mParam.mBloomColor = Vector3{1.0f, 0.5f, 0.25f, 0.0f};
    ASSERT_TRUE(mUnits->add(0, bloom));
    frame();
    ASSERT_NE(square->mpResult, nullptr);
    // The glow adds over the scene's picture, which a corner far from the square shows alone.
    const GlowRgb base = glowPixel(square->mpResult, 620, 20);
    const auto glow = [&](u32 x, u32 y) {
        const GlowRgb p = glowPixel(square->mpResult, x, y);
        return GlowRgb{p.r - base.r, p.g - base.g, p.b - base.b};
    };
    const GlowRgb centre = glow(220, 180), edge = glow(220, 210), near = glow(220, 240), far = glow(520, 400);
    // The glow is brightest on the square and falls off away from it; none reaches the far corner.
    EXPECT_GT(centre.r, 0.3);
    EXPECT_GT(centre.r, edge.r);
    EXPECT_GT(edge.r, near.r);
    EXPECT_GT(near.r, 2.0 / 255.0);
    EXPECT_EQ(far.r, 0.0);
    EXPECT_EQ(far.g, 0.0);
    EXPECT_EQ(far.b, 0.0);
    // Under the tint: green at half the red, blue at a quarter.
    EXPECT_NEAR(centre.g, 0.5 * centre.r, 2.0 / 255.0);
    EXPECT_NEAR(centre.b, 0.25 * centre.r, 2.0 / 255.0);
}

// Clears the whole quarter-size HDR picture to one linear grey, in pass 19 ahead of the bloom chain.
class GlowQuarterFill final : public cUnit {
public:
    explicit GlowQuarterFill(f32 grey) : mGrey(grey) {
        setDrawMode(1);
        setDrawView(1u);
    }
    void draw(cDraw* draw) override {
        nDraw::Scene* scene = draw->mpScene;
        nDraw::Texture* quarter = scene != nullptr ? scene->mpHDRQuarterTarget : nullptr;
        mpResult = scene != nullptr ? scene->getRenderTarget(kGlowFilterPass, 0) : nullptr;
        if (draw->mDrawMode != 0 || quarter == nullptr || quarter->mViewCount == 0)
            return;
        draw->pushState(false);
        draw->setPass(19, false);
        draw->setSortPriority(0);
        draw->setRenderTarget(quarter->mpRenderTargetViews[0], nullptr, 0);
        const f32 grey[4] = {mGrey, mGrey, mGrey, 1.0f};
        draw->clear(kClearColourMask, grey, 1.0f, 0);
        draw->popState(false);
    }
    f32 mGrey;
    nDraw::RenderTargetView* mpResult = nullptr;
};

f64 glowSrgb(f64 linear) {
    const f64 l = std::clamp(linear, 0.0, 1.0);
    return l <= 0.0031308 ? 12.92 * l : 1.055 * std::pow(l, 1.0 / 2.4) - 0.055;
}

// Gamma-correct targets: the bloom's 8-bit levels store sRGB, so every pass of the chain has to
// read them back to linear values.
class BloomChainPixelTest : public ScenePixelTest {
protected:
    BloomChainPixelTest() : ScenePixelTest(nDraw::Scene::kAttrHDRTargets, true) {}
};

// Over a uniform picture every level holds the same bright pass E = g (Y - t) / Y (Y = g, the luma
// weights summing to 1), so the level sum is 4 E and the picture gains the tint times 4 E. The
// additive blend adds the encoded glow onto the codes the target holds.
TEST_F(BloomChainPixelTest, AUniformPictureGainsTheTintTimesTheFourLevelsOfItsBrightPass) {
    const struct {
        f32 grey, threshold;
        Vector3 tint;
    } cases[] = {
        {0.6f, 0.5f, Vector3{1.0f, 0.5f, 0.25f, 0.0f}},
        {0.3f, 0.25f, Vector3{1.0f, 0.5f, 0.0f, 0.0f}},
        {0.3f, 0.29f, Vector3{0.5f, 1.0f, 0.25f, 0.0f}},
        {0.4f, 0.5f, Vector3{1.0f, 1.0f, 1.0f, 0.0f}},
    };
    constexpr u32 kAt[3][2] = {{320, 240}, {5, 5}, {600, 450}};
    GlowQuarterFill* fill = new GlowQuarterFill(0.5f);
    ASSERT_TRUE(mUnits->add(0, fill));
    uBloomFilter* bloom = new uBloomFilter();
    bloom->setDrawView(1u);
    bloom->mParam.mBloomThrethold = 1.0f;
    ASSERT_TRUE(mUnits->add(0, bloom));
    // Nothing above the threshold: the picture as it is.
    frame();
    ASSERT_NE(fill->mpResult, nullptr);
    GlowRgb base[3];
    for (u32 i = 0; i < 3; ++i)
        base[i] = glowPixel(fill->mpResult, kAt[i][0], kAt[i][1]);
    for (const auto& c : cases) {
        fill->mGrey = c.grey;
        bloom->mParam.mBloomThrethold = c.threshold;
        bloom->mParam.mBloomColor = c.tint;
        frame();
        const f64 glow = 4.0 * std::max(0.0, static_cast<f64>(c.grey) - c.threshold);
        const f64 tint[3] = {c.tint.x, c.tint.y, c.tint.z};
        for (u32 i = 0; i < 3; ++i) {
            const GlowRgb got = glowPixel(fill->mpResult, kAt[i][0], kAt[i][1]);
            const f64 gotChannel[3] = {got.r, got.g, got.b},
                      baseChannel[3] = {base[i].r, base[i].g, base[i].b};
            for (u32 k = 0; k < 3; ++k)
                EXPECT_NEAR(gotChannel[k] * 255.0,
                            std::min(255.0, (baseChannel[k] + glowSrgb(glow * tint[k])) * 255.0), 3.0)
                    << "grey " << c.grey << " threshold " << c.threshold << " channel " << k << " at "
                    << kAt[i][0] << "," << kAt[i][1];
        }
    }
}

// The mode in the low four bits; 16: the light's visibility too; kRaysSrgbTargets: gamma-correct
// reads, so the rays' work targets store sRGB.
constexpr u32 kRaysSrgbTargets = 256;

class GodRaysPixelTest : public GlowPixelTest, public testing::WithParamInterface<u32> {
protected:
    GodRaysPixelTest() : GlowPixelTest((GetParam() & kRaysSrgbTargets) != 0) {}
    // A frame that also moves the camera system, so the viewport's camera sets the view.
    void viewFrame() {
        mUnits->move();
        mCamera->move();
        mScene->move();
        mRender->beginFrame();
        mRender->move();
        mRender->present();
    }
};

TEST_P(GodRaysPixelTest, ABrightSquareCastsRaysAwayFromThePointLight) {
    // A black picture with a white square; the light a little beside it, in front of the camera.
    constexpr u32 kSide = 160, kSquare = 12;
    const u32 square[2] = {100, 60}; // its top left corner in the picture
    std::vector<u32> texels(size_t{kSide} * (kSide * 3 / 4), 0xFF000000u);
    for (u32 y = square[1]; y < square[1] + kSquare; ++y)
        for (u32 x = square[0]; x < square[0] + kSquare; ++x)
            texels[size_t{y} * kSide + x] = 0xFFFFFFFFu;
    GlowPictureSeed* seed = new GlowPictureSeed(picture(texels, kSide, kSide * 3 / 4), false);
    ASSERT_TRUE(mUnits->add(0, seed));
    // A camera at 10 on z looking at the origin.
    auto* camera = new uMotionCamera();
    camera->mTargetPos = {0.0f, 0.0f, 0.0f, 0.0f};
    camera->mCameraPos = {0.0f, 0.0f, 10.0f, 0.0f};
    camera->mNearPlane = 0.1f;
    camera->mFarPlane = 1000.0f;
    ASSERT_TRUE(mUnits->add(0, camera));
    sCamera::Viewport& viewport = mCamera->getViewport(0);
    viewport.mpCamera = camera;
    viewport.mVisible = true;
    // A first frame sets the view up, the second shows it.
    viewFrame();
    viewFrame();
    ASSERT_TRUE(seed->mViewKept);
    uGodRaysFilter* rays = new uGodRaysFilter();
    rays->setDrawView(1u);
    // The mode in the low bits; 16: also the light's visibility, read by the radial passes and the
    // composite (nothing stands in front of the light, so the rays stay).
    rays->setMode(GetParam() & 15u);
    if ((GetParam() & 16u) != 0) {
        rays->setUseOcclusionAlpha(true);
        rays->setUseOcclusionBlurWidth(true);
    }
    rays->setUsePoint(true);
    rays->setCutoff(false);
    // The rays read the picture through a copy of the target they are added to.
    rays->setUseLDR(true);
    const Vector4 eye = seed->mEye, dir = seed->mDirection;
    // In front of the camera, up and to the left of the middle.
    rays->mParam.mPoint =
        Vector3{eye.x + dir.x * 10.0f - 1.0f, eye.y + dir.y * 10.0f + 0.5f, eye.z + dir.z * 10.0f, 0.0f};
    rays->lateMove(); // makes the mode's targets
    ASSERT_TRUE(mUnits->add(0, rays));
    viewFrame();
    ASSERT_NE(seed->mpResult, nullptr);

    // Where the light falls on the screen.
    const Matrix44& m = seed->mViewProjection;
    const Vector3& l = rays->mParam.mPoint;
    const f64 cx = l.x * m.m[0][0] + l.y * m.m[1][0] + l.z * m.m[2][0] + m.m[3][0];
    const f64 cy = l.x * m.m[0][1] + l.y * m.m[1][1] + l.z * m.m[2][1] + m.m[3][1];
    const f64 cw = l.x * m.m[0][3] + l.y * m.m[1][3] + l.z * m.m[2][3] + m.m[3][3];
    ASSERT_GT(cw, 0.0);
    const f64 px = (cx / cw + 1.0) * 0.5 * kGlowW, py = (0.5 - cy / cw * 0.5) * kGlowH;
    const f64 qx = (square[0] + kSquare / 2.0) * kGlowW / kSide,
              qy = (square[1] + kSquare / 2.0) * kGlowH / (kSide * 3 / 4);
    // Beyond the square, seen from the light, the rays are lit; as far on the light's side, not.
    const auto at = [&](f64 t) {
        return glowPixel(seed->mpResult, static_cast<u32>(std::clamp(px + (qx - px) * t, 0.0, kGlowW - 1.0)),
                         static_cast<u32>(std::clamp(py + (qy - py) * t, 0.0, kGlowH - 1.0)));
    };
    const GlowRgb beyond = at(1.3), before = at(0.7);
    EXPECT_GT(beyond.g, before.g + 8.0 / 255.0) << "light " << px << "," << py;
    EXPECT_GT(beyond.g, 8.0 / 255.0);
}

INSTANTIATE_TEST_SUITE_P(Modes, GodRaysPixelTest,
                         testing::Values(0u, 1u, 2u, 18u, kRaysSrgbTargets | 0u, kRaysSrgbTargets | 1u,
                                         kRaysSrgbTargets | 2u),
                         [](const testing::TestParamInfo<u32>& info) {
                             const u32 mode = info.param & ~kRaysSrgbTargets;
                             return std::string(mode == 0   ? "Reduction"
                                                : mode == 1 ? "Iterative"
                                                : mode == 2 ? "PingPong"
                                                            : "PingPongUnderTheLightsVisibility") +
                                    ((info.param & kRaysSrgbTargets) != 0 ? "IntoSrgbTargets" : "");
                         });

} // namespace
