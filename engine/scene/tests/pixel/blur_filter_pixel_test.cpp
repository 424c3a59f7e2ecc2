// The depth of field, the bokeh, the radial blur and the motion blur end to end: recorded in frames
// of the render system over a seeded picture and executed on the software device with the game's
// shader package; the picture of the filter pass is read back from the device.

#include "engine/app/unit/camera_unit.h"
#include "engine/core/math/vector_math.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/draw/draw_records.h"
#include "engine/scene/blur/blur_filter.h"
#include "engine/scene/blur/bokeh_filter.h"
#include "engine/scene/blur/dof_filter.h"
#include "engine/scene/blur/motion_blur_filter.h"
#include "engine/scene/blur/radial_blur.h"
#include "engine/scene/filter/filter.h"
#include "engine/scene/filter/filter_targets.h"
#include "engine/scene/tests/pixel/scene_pixel_support.h"
#include "port/gpu/gpu_device.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

constexpr u32 kBlurW = ScenePixelTest::kScreenW, kBlurH = ScenePixelTest::kScreenH;
constexpr u32 kBlurFilterPass = 21;

// Copies a fixed picture over the scene's pass-21 colour target, before the filters of that pass.
class BlurPictureSeed final : public PassTargetSeed {
public:
    explicit BlurPictureSeed(nDraw::Texture* picture) : PassTargetSeed(kBlurFilterPass), mpPicture(picture) {}
    void fill(cDraw* draw) override {
        setFilterRenderState(draw);
        draw->setTechnique(DrawParam::kUtilityTechnique, 0);
        draw->setTexture(FilterParam::FilterTexture0, mpPicture);
        const s32 viewport[4] = {0, 0, static_cast<s32>(kBlurW), static_cast<s32>(kBlurH)};
        const s32 size[2] = {static_cast<s32>(kBlurW), static_cast<s32>(kBlurH)};
        sRender::spInstance->drawScreenQuad(draw, viewport, viewport, size, 0, false);
    }
    nDraw::Texture* mpPicture;
};

// Clears the scene's HDR target, which the depth-of-field filters read, to one colour in pass 21.
class BlurHDRSeed final : public cUnit {
public:
    // `depth`: the readable depth the seed leaves, the far plane unless asked.
    explicit BlurHDRSeed(const f32 colour[4], f32 depth = 1.0f) : mDepth(depth) {
        std::copy(colour, colour + 4, mColour);
        setDrawMode(1);
        setDrawView(1u);
    }
    void draw(cDraw* draw) override {
        nDraw::Scene* scene = draw->mpScene;
        if (draw->mDrawMode != 0 || scene == nullptr || scene->mpHDRTarget == nullptr ||
            scene->mpHDRTarget->mViewCount == 0)
            return;
        draw->pushState(false);
        draw->setPass(kBlurFilterPass, false);
        draw->setSortPriority(0);
        draw->setRenderTarget(scene->mpHDRTarget->mpRenderTargetViews[0], nullptr, 0);
        draw->clear(kClearColourMask, mColour, 1.0f, 0);
        // The readable depth at the far plane: every byte of its 24 bits set.
        nDraw::Texture* depth = scene->mpDepthStencil;
        if (depth != nullptr && depth->mViewCount != 0 && depth->mpRenderTargetViews != nullptr &&
            depth->mpRenderTargetViews[0] != nullptr) {
            const f32 bytes[4] = {mDepth, mDepth, mDepth, 1.0f};
            nDraw::DepthStencilView* buffer =
                depth->mpDepthStencilViews != nullptr ? depth->mpDepthStencilViews[0] : nullptr;
            draw->setRenderTarget(depth->mpRenderTargetViews[0], buffer, 0);
            draw->clear(kClearColourMask | (buffer != nullptr ? kClearDepth : 0u), bytes, mDepth, 0);
        }
        draw->popState(false);
    }
    f32 mColour[4];
    f32 mDepth;
};

// A camera at the origin looking down -z, turned about the vertical axis by mYaw radians.
class BlurTestCamera final : public uCamera {
public:
    void getViewMatrix(Matrix44& out) override {
        out = identityMatrix();
        const f32 c = std::cos(mYaw), s = std::sin(mYaw);
        out.m[0][0] = c;
        out.m[0][2] = -s;
        out.m[2][0] = s;
        out.m[2][2] = c;
    }
    void getProjectionMatrix(Matrix44& out) override {
        const f32 n = mNearPlane, f = mFarPlane;
        out = Matrix44{};
        out.m[0][0] = 1.5f;
        out.m[1][1] = 2.0f;
        out.m[2][2] = f / (n - f);
        out.m[2][3] = -1.0f;
        out.m[3][2] = n * f / (n - f);
    }
    f32 mYaw = 0.0f;
};

u32 blurChannel(u32 pixel, u32 shift) {
    return (pixel >> shift) & 0xFF;
}

// The mean step between horizontal neighbours over the green channel: noise keeps it near 85,
// a blur brings it down.
f64 meanStep(const std::vector<u32>& pixels, u32 width, u32 x0, u32 y0, u32 x1, u32 y1) {
    f64 sum = 0.0;
    u32 n = 0;
    for (u32 y = y0; y < y1; ++y)
        for (u32 x = x0; x + 1 < x1; ++x) {
            sum += std::fabs(static_cast<f64>(blurChannel(pixels[y * width + x], 8)) -
                             static_cast<f64>(blurChannel(pixels[y * width + x + 1], 8)));
            ++n;
        }
    return n != 0 ? sum / n : 0.0;
}

class BlurFilterPixelTest : public ScenePixelTest {
protected:
    // The light mask stands for the scene's pass-6 copy, which the motion blur asks for; the stencil
    // view keeps the depth readable.
    explicit BlurFilterPixelTest(bool gammaCorrectRead = false, u32 hdrMode = 2)
        : ScenePixelTest(nDraw::Scene::kAttrHDRTargets | nDraw::Scene::kAttrLightMask |
                             nDraw::Scene::kAttrStencilView,
                         gammaCorrectRead, hdrMode),
          mPictureFormat(gammaCorrectRead ? 40u : 39u) {}
    ~BlurFilterPixelTest() override { mCamera->mViewport[0].mpCamera = nullptr; }
    // Opaque noise; with `transparentLeft` the left half has alpha 0.
    void seedNoise(bool transparentLeft = false) {
        std::mt19937 random(20270102u);
        mPixels.resize(size_t{kBlurW} * kBlurH);
        for (u32& p : mPixels)
            p = 0xFF000000u | (random() & 0x00FFFFFFu);
        if (transparentLeft)
            for (u32 y = 0; y < kBlurH; ++y)
                for (u32 x = 0; x < kBlurW / 2; ++x)
                    mPixels[y * kBlurW + x] &= 0x00FFFFFFu;
        mPicture =
            own(new nDraw::Texture(kBlurW, kBlurH, 1, 1, mPictureFormat, 0, 0, nullptr, mPixels.data()));
        ASSERT_NE(mPicture->texture2D(), nullptr);
        ASSERT_TRUE(mUnits->add(0, new BlurPictureSeed(mPicture)));
    }
    void useCamera() {
        mpCameraUnit = new BlurTestCamera();
        ASSERT_TRUE(mUnits->add(0, mpCameraUnit));
        mCamera->mViewport[0].mpCamera = mpCameraUnit;
    }
    // A frame whose units also make their targets before the draw.
    void blurFrame() {
        mUnits->move();
        mUnits->lateMove();
        mCamera->move();
        mUnits->prepareDraw();
        mScene->move();
        mRender->beginFrame();
        mRender->move();
        mRender->present();
    }
    // The picture the filter pass ends with.
    std::vector<u32> filtered() {
        nDraw::Scene* scene = sRender::spInstance->mpPrimaryScene;
        nDraw::RenderTargetView* view =
            scene != nullptr ? scene->getRenderTarget(kBlurFilterPass, 0) : nullptr;
        return view != nullptr ? texelsOf(view->mpTexture) : std::vector<u32>{};
    }

    u32 mPictureFormat;
    std::vector<u32> mPixels;
    nDraw::Texture* mPicture = nullptr;
    BlurTestCamera* mpCameraUnit = nullptr;
};

// Within `codes` of the colour (red, green, blue bytes of an 0xAARRGGBB texel), everywhere.
u32 blurPixelsOff(const std::vector<u32>& pixels, const std::vector<u32>& want, u32 codes) {
    u32 off = 0;
    for (size_t i = 0; i < pixels.size(); ++i)
        for (const u32 shift : {16u, 8u, 0u}) {
            const s32 d = static_cast<s32>(blurChannel(pixels[i], shift)) -
                          static_cast<s32>(blurChannel(want[i], shift));
            if (std::abs(d) > static_cast<s32>(codes)) {
                ++off;
                break;
            }
        }
    return off;
}

// The HDR picture the depth-of-field filters read: one colour; the scene's depth is its clear, the
// far plane, so with the focus at 1000 everything is out of focus and at the far plane everything in it.
constexpr f32 kBlurHDRColour[4] = {0.8f, 0.25f, 0.1f, 1.0f};
constexpr u32 kBlurHDRTexel = 0xFFCC4019u;

struct DepthOfFieldCase {
    const char* name;
    bool bokeh;
    u32 type;
    bool inFocus;
};

TEST_F(BlurFilterPixelTest, TheDepthOfFieldFiltersLayTheBlurredPictureWhereTheDepthIsOutOfFocus) {
    const DepthOfFieldCase cases[] = {
        {"depth composite, out of focus", false, 1, false},
        {"depth composite, in focus", false, 1, true},
        {"blurred-factor composite, out of focus", false, 2, false},
        {"blurred-factor composite, in focus", false, 2, true},
        {"lens composite, out of focus", false, 0, false},
        {"bokeh, out of focus", true, 0, false},
        {"bokeh, in focus", true, 0, true},
    };
    for (const DepthOfFieldCase& t : cases) {
        SCOPED_TRACE(t.name);
        mUnits->reset();
        ASSERT_NO_FATAL_FAILURE(useCamera());
        ASSERT_NO_FATAL_FAILURE(seedNoise());
        ASSERT_TRUE(mUnits->add(0, new BlurHDRSeed(kBlurHDRColour)));
        uDOFFilter* filter = t.bokeh ? new uBokehFilter() : new uDOFFilter();
        filter->setDrawView(1u);
        filter->mType = t.type;
        ASSERT_TRUE(mUnits->add(0, filter));
        // Nothing behind the focal plane blurs without the far limit.
        if (t.inFocus)
            filter->mFarBlurLimit = 0.0f;
        blurFrame();
        const std::vector<u32> out = filtered();
        ASSERT_EQ(out.size(), mPixels.size());
        const std::vector<u32> want = t.inFocus ? mPixels : std::vector<u32>(mPixels.size(), kBlurHDRTexel);
        EXPECT_EQ(blurPixelsOff(out, want, 3), 0u) << "pixels off";
        if (!t.bokeh) {
            // The downsample keeps the picture with its blur factor in alpha.
            const std::vector<u32> work = texelsOf(filter->mpTempTexture[0]);
            ASSERT_FALSE(work.empty());
            const u32 texel = work[work.size() / 2 + 7];
            EXPECT_EQ(blurPixelsOff({texel}, {kBlurHDRTexel}, 1), 0u) << std::hex << texel;
            EXPECT_EQ(blurChannel(texel, 24), t.inFocus ? 0u : 255u);
        }
    }
}

// The mean of one channel over a block of pixels.
f64 blurMean(const std::vector<u32>& pixels, u32 shift, u32 x0, u32 x1) {
    f64 sum = 0.0;
    u32 n = 0;
    for (u32 y = 0; y < kBlurH; ++y)
        for (u32 x = x0; x < x1; ++x, ++n)
            sum += blurChannel(pixels[y * kBlurW + x], shift);
    return sum / n;
}

TEST_F(BlurFilterPixelTest, TheBlurFilterLaysItsBlurredPictureOverTheSceneByItsAlpha) {
    // The left half of the picture is transparent: the composite leaves it as it is.
    ASSERT_NO_FATAL_FAILURE(seedNoise(true));
    auto* blur = new uBlurFilter();
    blur->setDrawView(1u);
    ASSERT_TRUE(mUnits->add(0, blur));
    blurFrame();
    const std::vector<u32> out = filtered();
    ASSERT_EQ(out.size(), mPixels.size());
    // Away from the edge between the halves, where the blur spreads the alpha.
    const u32 left = kBlurW / 2 - 16, right = kBlurW / 2 + 16;
    const f64 kept =
        meanStep(out, kBlurW, 0, 0, left, kBlurH) / meanStep(mPixels, kBlurW, 0, 0, left, kBlurH);
    const f64 blurred =
        meanStep(out, kBlurW, right, 0, kBlurW, kBlurH) / meanStep(mPixels, kBlurW, right, 0, kBlurW, kBlurH);
    EXPECT_GT(kept, 0.97) << "the transparent half was blurred";
    EXPECT_LT(blurred, 0.1) << "the opaque half keeps its noise";
    // A blur keeps the mean colour.
    for (const u32 shift : {16u, 8u, 0u})
        EXPECT_NEAR(blurMean(out, shift, right, kBlurW), blurMean(mPixels, shift, right, kBlurW), 2.0)
            << shift;
}

TEST_F(BlurFilterPixelTest, TheMaskedBlurShowsBeyondItsNearDistanceOnly) {
    // The scene's depth is the far plane, 4 000 000 away: a near distance beyond it keeps the
    // picture, one short of it shows the whole blur.
    const struct {
        const char* name;
        f32 nearDistance;
        bool blurred;
    } cases[] = {{"the picture nearer than the near distance", 4.0e9f, false},
                 {"the picture beyond it", 1000.0f, true}};
    for (const auto& t : cases) {
        SCOPED_TRACE(t.name);
        mUnits->reset();
        ASSERT_NO_FATAL_FAILURE(useCamera());
        ASSERT_NO_FATAL_FAILURE(seedNoise());
        ASSERT_TRUE(mUnits->add(0, new BlurHDRSeed(kBlurHDRColour)));
        auto* blur = new uBlurFilter();
        blur->setDrawView(1u);
        blur->mType = 2;
        blur->mNearDistance = t.nearDistance;
        ASSERT_TRUE(mUnits->add(0, blur));
        blurFrame();
        const std::vector<u32> out = filtered();
        ASSERT_EQ(out.size(), mPixels.size());
        const f64 ratio =
            meanStep(out, kBlurW, 0, 0, kBlurW, kBlurH) / meanStep(mPixels, kBlurW, 0, 0, kBlurW, kBlurH);
        if (t.blurred)
            EXPECT_LT(ratio, 0.1);
        else
            EXPECT_GT(ratio, 0.97);
    }
}

TEST_F(BlurFilterPixelTest, TheRadialBlurSmearsThePictureAlongTheRaysAndLeavesItsCentre) {
    ASSERT_NO_FATAL_FAILURE(seedNoise());
    auto* radial = new uRadialBlurFilter();
    radial->setDrawView(1u);
    ASSERT_TRUE(mUnits->add(0, radial));
    blurFrame();
    const std::vector<u32> out = filtered();
    ASSERT_EQ(out.size(), mPixels.size());
    // The samples spread with the distance from the centre: a tenth of the way in at a corner, within
    // a texel or two near the centre.
    const u32 cx = kBlurW / 2, cy = kBlurH / 2;
    const f64 centre = meanStep(out, kBlurW, cx - 8, cy - 8, cx + 8, cy + 8) /
                       meanStep(mPixels, kBlurW, cx - 8, cy - 8, cx + 8, cy + 8);
    const f64 corner = meanStep(out, kBlurW, 0, 0, 64, 48) / meanStep(mPixels, kBlurW, 0, 0, 64, 48);
    EXPECT_LT(corner, 0.5 * centre) << "the corner keeps its noise";
}

TEST_F(BlurFilterPixelTest, TheRadialBlurOfAHiddenLightLeavesThePictureUnderItsOcclusionAlpha) {
    // A light straight ahead, blended by its alpha, dimmed by its visible share: with the scene's depth
    // at the far plane the light is in sight and the picture smears; with the depth at the eye it is
    // hidden and the picture stays.
    for (const bool hidden : {false, true}) {
        SCOPED_TRACE(hidden ? "hidden" : "in sight");
        mUnits->reset();
        ASSERT_NO_FATAL_FAILURE(useCamera());
        ASSERT_NO_FATAL_FAILURE(seedNoise());
        ASSERT_TRUE(mUnits->add(0, new BlurHDRSeed(kBlurHDRColour, hidden ? 0.0f : 1.0f)));
        auto* radial = new uRadialBlurFilter();
        radial->setDrawView(1u);
        radial->mParam.mMode = 1;
        radial->mParam.mWPos = Vector3{0.0f, 0.0f, -100.0f, 0.0f};
        radial->mParam.mBlendStateType = 1;
        radial->mParam.mFlags |= RadialBlurParam::kFlagOcclusionAlpha;
        ASSERT_TRUE(mUnits->add(0, radial));
        blurFrame();
        const std::vector<u32> out = filtered();
        ASSERT_EQ(out.size(), mPixels.size());
        const f64 corner = meanStep(out, kBlurW, 0, 0, 64, 48) / meanStep(mPixels, kBlurW, 0, 0, 64, 48);
        if (hidden)
            EXPECT_EQ(blurPixelsOff(out, mPixels, 1), 0u);
        else
            EXPECT_LT(corner, 0.6) << "the corner keeps its noise";
    }
}

TEST_F(BlurFilterPixelTest, TheMotionBlurSmearsThePictureAlongTheCamerasTurnAndLeavesAStillOne) {
    ASSERT_NO_FATAL_FAILURE(useCamera());
    ASSERT_NO_FATAL_FAILURE(seedNoise());
    ASSERT_TRUE(mUnits->add(0, new BlurHDRSeed(kBlurHDRColour)));
    auto* motion = new uMotionBlurFilter();
    motion->setDrawView(1u);
    ASSERT_TRUE(mUnits->add(0, motion));
    blurFrame();
    blurFrame();
    const std::vector<u32> still = filtered();
    ASSERT_EQ(still.size(), mPixels.size());
    EXPECT_EQ(blurPixelsOff(still, mPixels, 2), 0u) << "a still camera moves the picture";
    const std::vector<u32> velocity = texelsOf(motion->mpVelocityMap);
    ASSERT_FALSE(velocity.empty());
    EXPECT_EQ(blurChannel(velocity[velocity.size() / 3], 16), 128u);
    EXPECT_EQ(blurChannel(velocity[velocity.size() / 3], 8), 128u);

    // Turning about the vertical axis moves the far picture sideways: the blur runs along x only.
    mpCameraUnit->mYaw = 0.02f;
    blurFrame();
    const std::vector<u32> turned = filtered();
    const std::vector<u32> moved = texelsOf(motion->mpVelocityMap);
    EXPECT_NE(blurChannel(moved[moved.size() / 3], 16), 128u);
    EXPECT_LT(std::abs(static_cast<s32>(blurChannel(moved[moved.size() / 3], 8)) - 128),
              std::abs(static_cast<s32>(blurChannel(moved[moved.size() / 3], 16)) - 128) / 2);
    const f64 seededX = meanStep(mPixels, kBlurW, 100, 100, 540, 380),
              turnedX = meanStep(turned, kBlurW, 100, 100, 540, 380);
    EXPECT_LT(turnedX, 0.5 * seededX) << "no blur along x";
    // Rows are smeared on their own: a pixel shares most of its samples with the one three along its
    // row, none with the one three down its column.
    f64 alongX = 0.0, alongY = 0.0;
    u32 n = 0;
    for (u32 y = 100; y < 380; ++y)
        for (u32 x = 100; x < 540; ++x, ++n) {
            const f64 g = blurChannel(turned[y * kBlurW + x], 8);
            alongX += std::fabs(g - static_cast<f64>(blurChannel(turned[y * kBlurW + x + 3], 8)));
            alongY += std::fabs(g - static_cast<f64>(blurChannel(turned[(y + 3) * kBlurW + x], 8)));
        }
    EXPECT_LT(alongX, 0.75 * alongY) << "blurred down the columns too";
}

// The same filters over the pictures of a gamma-correct render system, as the game and the showcase
// scenes draw: the scene's targets and the filters' work targets store sRGB, so every pass decodes
// what it reads and encodes what it writes, once. A blur of one colour is that colour; a picture
// read raw and stored encoded comes out brighter by each pass that does it (the blur filter's four
// passes took the floor's grey to near white).
class BlurFilterSrgbPixelTest : public BlurFilterPixelTest {
protected:
    explicit BlurFilterSrgbPixelTest(u32 hdrMode = 2) : BlurFilterPixelTest(true, hdrMode) {}
    void seedColour(u32 texel) {
        mPixels.assign(size_t{kBlurW} * kBlurH, texel);
        mPicture =
            own(new nDraw::Texture(kBlurW, kBlurH, 1, 1, mPictureFormat, 0, 0, nullptr, mPixels.data()));
        ASSERT_NE(mPicture->texture2D(), nullptr);
        ASSERT_TRUE(mUnits->add(0, new BlurPictureSeed(mPicture)));
    }
};

f32 blurSrgbDecode(u32 texel) {
    const f64 c = (texel & 0xFF) / 255.0;
    return static_cast<f32>(c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
}

enum class BlurKind { Blur, Radial, Motion, DepthOfField, Bokeh };

TEST_F(BlurFilterSrgbPixelTest, EveryBlurOfOneColourGivesThatColourBack) {
    const struct {
        const char* name;
        BlurKind kind;
    } filters[] = {{"blur filter", BlurKind::Blur},
                   {"radial blur", BlurKind::Radial},
                   {"motion blur", BlurKind::Motion},
                   {"depth of field", BlurKind::DepthOfField},
                   {"bokeh", BlurKind::Bokeh}};
    // The showcase's dark background: raw bytes encoded again come out much brighter (8D7247), and
    // its low blue would lose codes in 8 linear bits.
    const u32 colours[] = {0xFF442B10u};
    for (const auto& f : filters)
        for (const u32 colour : colours) {
            SCOPED_TRACE(testing::Message() << f.name << " over " << std::hex << colour);
            mUnits->reset();
            ASSERT_NO_FATAL_FAILURE(useCamera());
            ASSERT_NO_FATAL_FAILURE(seedColour(colour));
            cUnit* filter = nullptr;
            switch (f.kind) {
            case BlurKind::Blur:
                filter = new uBlurFilter();
                break;
            case BlurKind::Radial:
                filter = new uRadialBlurFilter();
                break;
            case BlurKind::Motion:
                filter = new uMotionBlurFilter();
                break;
            case BlurKind::DepthOfField:
            case BlurKind::Bokeh: {
                // Their picture is the HDR target's, in linear light: the colour's bytes decoded. Out
                // of focus everywhere.
                const f32 hdr[4] = {blurSrgbDecode(colour >> 16), blurSrgbDecode(colour >> 8),
                                    blurSrgbDecode(colour), 1.0f};
                ASSERT_TRUE(mUnits->add(0, new BlurHDRSeed(hdr)));
                uDOFFilter* dof = f.kind == BlurKind::Bokeh ? new uBokehFilter() : new uDOFFilter();
                dof->mBlurCount = 2;
                filter = dof;
                break;
            }
            }
            filter->setDrawView(1u);
            ASSERT_TRUE(mUnits->add(0, filter));
            // The motion blur's camera has moved from nowhere in its first frame.
            blurFrame();
            if (f.kind == BlurKind::Motion)
                blurFrame();
            const std::vector<u32> out = filtered();
            ASSERT_EQ(out.size(), mPixels.size());
            EXPECT_EQ(blurPixelsOff(out, mPixels, 2), 0u) << std::hex << out[out.size() / 2 + 5];
        }
}

// Without the half-float scene targets the radial blur reads its picture through a linear copy:
// the sRGB picture decoded once into it, so one colour still comes back as it was.
class RadialBlurLinearCopyPixelTest : public BlurFilterSrgbPixelTest {
protected:
    // The device blends into half-float targets (and not A2B10G10R10 ones): the copy is half float.
    RadialBlurLinearCopyPixelTest() : BlurFilterSrgbPixelTest(1) {}
};

TEST_F(RadialBlurLinearCopyPixelTest, ARadialBlurOfOneColourThroughItsLinearCopyGivesThatColourBack) {
    const u32 colour = 0xFF442B10u;
    ASSERT_NO_FATAL_FAILURE(useCamera());
    ASSERT_NO_FATAL_FAILURE(seedColour(colour));
    auto* radial = new uRadialBlurFilter();
    radial->setDrawView(1u);
    ASSERT_TRUE(mUnits->add(0, radial));
    blurFrame();
    ASSERT_NE(radial->mParam.mpLinearRTexture, nullptr) << "the linear copy is made in this mode";
    EXPECT_EQ(radial->mParam.mpLinearRTexture->getFormat(), FilterTarget::kFormatHalfFloat);
    const std::vector<u32> out = filtered();
    ASSERT_EQ(out.size(), mPixels.size());
    EXPECT_EQ(blurPixelsOff(out, mPixels, 2), 0u) << std::hex << out[out.size() / 2 + 5];
}

f64 blurSrgbEncode(f64 linear) {
    return linear <= 0.0031308 ? linear * 12.92 : 1.055 * std::pow(linear, 1.0 / 2.4) - 0.055;
}

TEST_F(BlurFilterSrgbPixelTest, TheBlurFilterTintsItsPictureByItsColour) {
    // Opaque, so the composite replaces the picture: each channel's light times its tint.
    const u32 colour = 0xFF9B9FA6u;
    ASSERT_NO_FATAL_FAILURE(seedColour(colour));
    auto* blur = new uBlurFilter();
    blur->setDrawView(1u);
    blur->mColor = Vector4{1.0f, 0.5f, 0.25f, 1.0f};
    ASSERT_TRUE(mUnits->add(0, blur));
    blurFrame();
    const std::vector<u32> out = filtered();
    ASSERT_EQ(out.size(), mPixels.size());
    const f64 tint[3] = {1.0, 0.5, 0.25};
    u32 want = 0xFF000000u;
    for (u32 k = 0; k < 3; ++k) {
        const u32 shift = 16 - 8 * k;
        const f64 light = blurSrgbDecode(colour >> shift) * tint[k];
        want |= static_cast<u32>(std::lround(blurSrgbEncode(light) * 255.0)) << shift;
    }
    EXPECT_EQ(blurPixelsOff(out, std::vector<u32>(out.size(), want), 2), 0u)
        << std::hex << out[out.size() / 2] << " for " << want;
}

} // namespace
