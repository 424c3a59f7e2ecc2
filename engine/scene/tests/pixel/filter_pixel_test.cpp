// The blur family end to end: recorded in frames of the render system and executed on the software
// device with the game's shader package; the targets are read back from the device.

#include "engine/render/draw/draw_context.h"
#include "engine/scene/blur/bloom_filter.h"
#include "engine/scene/blur/blur_filter.h"
#include "engine/scene/filter/filter.h"
#include "engine/scene/tests/pixel/scene_pixel_support.h"
#include "port/gpu/gpu_device.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr u32 kWidth = ScenePixelTest::kScreenW, kHeight = ScenePixelTest::kScreenH;
constexpr u32 kFilterPass = 21; // the cDraw pass of the filters' default mPass

// Copies a fixed picture over the scene's pass-21 colour target, before the filters of that pass.
class PictureSeed final : public PassTargetSeed {
public:
    explicit PictureSeed(nDraw::Texture* picture) : PassTargetSeed(kFilterPass), mpPicture(picture) {}
    void fill(cDraw* draw) override {
        setFilterRenderState(draw);
        draw->setTechnique(DrawParam::kUtilityTechnique, 0);
        draw->setTexture(FilterParam::FilterTexture0, mpPicture);
        const s32 viewport[4] = {0, 0, static_cast<s32>(kWidth), static_cast<s32>(kHeight)};
        const s32 size[2] = {static_cast<s32>(kWidth), static_cast<s32>(kHeight)};
        sRender::spInstance->drawScreenQuad(draw, viewport, viewport, size, 0, false);
    }
    nDraw::Texture* mpPicture;
};

// One colour channel of a device texture as values 0-1.
struct Plane {
    u32 width = 0, height = 0;
    std::vector<f64> v;
    f64 at(s64 x, s64 y) const {
        x = std::clamp<s64>(x, 0, width - 1);
        y = std::clamp<s64>(y, 0, height - 1);
        return v[static_cast<size_t>(y) * width + static_cast<size_t>(x)];
    }
};

Plane readPlane(const nDraw::Texture* texture, u32 shift) {
    Plane p;
    const port::gpu::Texture* device = texture != nullptr ? texture->texture2D() : nullptr;
    if (device == nullptr)
        return p;
    p.width = texture->getWidth();
    p.height = texture->getHeight();
    for (u32 y = 0; y < p.height; ++y)
        for (u32 x = 0; x < p.width; ++x)
            p.v.push_back(static_cast<f64>((device->pixel(0, x, y) >> shift) & 0xFF) / 255.0);
    return p;
}

// One Gaussian pass along x (axis 0) or y: taps at `offsets` texels, each read with linear
// filtering between its two texels, clamped to the edges.
Plane convolve(const Plane& in, u32 axis, const f64 offsets[5], const f64 weights[5]) {
    Plane out = in;
    for (u32 y = 0; y < in.height; ++y)
        for (u32 x = 0; x < in.width; ++x) {
            f64 sum = 0.0;
            for (u32 k = 0; k < 5; ++k) {
                const f64 position = (axis == 0 ? x : y) + offsets[k];
                const f64 base = std::floor(position);
                const f64 t = position - base;
                const s64 i = static_cast<s64>(base);
                const f64 a = axis == 0 ? in.at(i, y) : in.at(x, i);
                const f64 b = axis == 0 ? in.at(i + 1, y) : in.at(x, i + 1);
                sum += weights[k] * (a + (b - a) * t);
            }
            out.v[static_cast<size_t>(y) * in.width + x] = sum;
        }
    return out;
}

// The render system at 640 x 480 with a seeded picture in pass 21 ahead of the filters.
class FilterPixelTest : public ScenePixelTest {
protected:
    // A seeded picture of noise, drawn into pass 21 ahead of the filters.
    void seedPicture() {
        std::mt19937 random(20261217u);
        mPixels.resize(size_t{kWidth} * kHeight);
        for (u32& p : mPixels)
            p = 0xFF000000u | (random() & 0x00FFFFFFu);
        mPicture = own(new nDraw::Texture(kWidth, kHeight, 1, 1, 39, 0, 0, nullptr, mPixels.data()));
        ASSERT_NE(mPicture->texture2D(), nullptr);
        ASSERT_TRUE(mUnits->add(0, new PictureSeed(mPicture)));
    }

    std::vector<u32> mPixels;
    nDraw::Texture* mPicture = nullptr;
};

TEST_F(FilterPixelTest, ThePassesLeaveTheSeparableGaussianOfTheDownsampleInTheFirstWorkTarget) {
    ASSERT_NO_FATAL_FAILURE(seedPicture());
    auto* blur = new uBlurFilter();
    blur->setDrawView(1u);
    blur->mBlurCount = 0;
    ASSERT_TRUE(mUnits->add(0, blur));
    ASSERT_NE(blur->mpTempTexture[0], nullptr);
    ASSERT_EQ(blur->mpTempTexture[0]->getWidth(), kWidth / 2);
    ASSERT_EQ(blur->mpTempTexture[0]->getFormat(), 39u);

    // Without blur passes the first work target keeps the downsample: each 2 x 2 block's mean.
    frame();
    const u32 shifts[3] = {16, 8, 0};
    Plane downsample[3];
    for (u32 c = 0; c < 3; ++c)
        downsample[c] = readPlane(blur->mpTempTexture[0], shifts[c]);
    ASSERT_EQ(downsample[0].width, kWidth / 2);
    u32 off = 0;
    for (u32 c = 0; c < 3; ++c)
        for (u32 y = 0; y < kHeight / 2; ++y)
            for (u32 x = 0; x < kWidth / 2; ++x) {
                f64 mean = 0.0;
                for (u32 j = 0; j < 2; ++j)
                    for (u32 i = 0; i < 2; ++i)
                        mean += ((mPixels[(2 * y + j) * kWidth + 2 * x + i] >> shifts[c]) & 0xFF) / 255.0;
                off += std::fabs(downsample[c].at(x, y) - mean / 4.0) > 1.0 / 255.0 ? 1 : 0;
            }
    EXPECT_EQ(off, 0u) << "texels that are not the 2 x 2 mean of the picture";

    // One horizontal and one vertical pass: taps (k - 2) x 1.79 texels, weights exp(-k^2 / 2)
    // normalised, as the filter puts them into the sample block.
    blur->mBlurCount = 1;
    frame();
    f64 offsets[5], weights[5], total = 0.0;
    for (s32 k = -2; k <= 2; ++k) {
        offsets[k + 2] = k * 1.79;
        weights[k + 2] = std::exp(-k * k / 2.0);
        total += weights[k + 2];
    }
    for (f64& w : weights)
        w /= total;
    f64 worst = 0.0, moved = 0.0;
    for (u32 c = 0; c < 3; ++c) {
        const Plane want = convolve(convolve(downsample[c], 0, offsets, weights), 1, offsets, weights);
        const Plane got = readPlane(blur->mpTempTexture[0], shifts[c]);
        ASSERT_EQ(got.v.size(), want.v.size());
        for (size_t i = 0; i < got.v.size(); ++i) {
            worst = std::max(worst, std::fabs(got.v[i] - want.v[i]));
            moved = std::max(moved, std::fabs(got.v[i] - downsample[c].v[i]));
        }
    }
    EXPECT_LE(worst, 1.0 / 255.0 + 1e-9);
    // Noise blurred: far from the downsample it came from.
    EXPECT_GT(moved, 0.1);
}

// A generic filter pass under BlendAdd, as the god rays add their levels back up: a grey source
// copied over a target cleared to another grey.
class AdditivePass final : public cUnit {
public:
    AdditivePass(nDraw::Texture* target, nDraw::Texture* source) : mpTarget(target), mpSource(source) {
        setDrawMode(1);
        setDrawView(1u);
    }
    void draw(cDraw* draw) override {
        if (draw->mDrawMode != 0 || mpTarget->mViewCount == 0)
            return;
        draw->pushState(false);
        draw->setPass(19, false);
        draw->setSortPriority(0);
        draw->setRenderTarget(mpTarget->mpRenderTargetViews[0], nullptr, 0);
        const f32 grey[4] = {30.0f / 255.0f, 30.0f / 255.0f, 30.0f / 255.0f, 1.0f};
        draw->clear(kClearColourMask, grey, 1.0f, 0);
        setFilterRenderState(draw);
        draw->setTechnique(FilterParam::kGenericTechnique, 0);
        resetParameter(draw, FilterParam::FilterProgram);
        draw->setTexture(FilterParam::FilterTexture0, mpSource);
        draw->setPassState(374);
        const s32 whole[4] = {0, 0, 4, 4};
        const s32 size[2] = {4, 4};
        drawFilterRect(draw, whole, whole, size);
        draw->popState(false);
    }
    nDraw::Texture* mpTarget;
    nDraw::Texture* mpSource;
};

TEST_F(FilterPixelTest, AGenericFilterPassUnderBlendAddAddsItsSourceToTheTarget) {
    const std::vector<u32> grey(16, 0xFF323232u); // 50
    nDraw::Texture* source = own(new nDraw::Texture(4, 4, 1, 1, 39, 0, 0, nullptr, grey.data()));
    nDraw::Texture* target = own(new nDraw::Texture(4, 4, 1, 1, 39, 2, 0, nullptr, nullptr));
    ASSERT_NE(target->texture2D(), nullptr);
    ASSERT_TRUE(mUnits->add(0, new AdditivePass(target, source)));
    frame();
    for (u32 y = 0; y < 4; ++y)
        for (u32 x = 0; x < 4; ++x)
            EXPECT_EQ(target->texture2D()->pixel(0, x, y) & 0xFFFFFFu, 0x505050u) << x << "," << y;
}

// Clears the scene's quarter-size HDR picture to one grey in pass 19, ahead of the bloom chains that
// extract from it.
class BloomQuarterSeed final : public cUnit {
public:
    explicit BloomQuarterSeed(u32 grey) : mGrey(grey) {
        setDrawMode(1);
        setDrawView(1u);
    }
    void draw(cDraw* draw) override {
        nDraw::Scene* scene = draw->mpScene;
        nDraw::Texture* quarter = scene != nullptr ? scene->mpHDRQuarterTarget : nullptr;
        if (draw->mDrawMode != 0 || quarter == nullptr || quarter->mViewCount == 0)
            return;
        draw->pushState(false);
        draw->setPass(19, false);
        draw->setSortPriority(0);
        draw->setRenderTarget(quarter->mpRenderTargetViews[0], nullptr, 0);
        const f32 g = static_cast<f32>(mGrey) / 255.0f;
        const f32 colour[4] = {g, g, g, 1.0f};
        draw->clear(kClearColourMask, colour, 1.0f, 0);
        draw->popState(false);
    }
    u32 mGrey;
};

class BloomPixelTest : public FilterPixelTest, public testing::WithParamInterface<bool> {};

u32 greyOf(const nDraw::Texture* texture, u32 x, u32 y) {
    return (texture->texture2D()->pixel(0, x, y) >> 8) & 0xFF;
}

TEST_P(BloomPixelTest, TwoFiltersShareTheNamedTargetsOnTheDeviceAndEachSumsItsOwnLevelZero) {
    const bool legacy = GetParam();
    uBloomFilter* blooms[2] = {new uBloomFilter(), new uBloomFilter()};
    // One grey picture, two thresholds: a grey's luma is the grey, so the first filter extracts all
    // 60 of it and the second the 20 above its threshold of 40.
    constexpr u32 kQuarterGrey = 60;
    const u32 thresholds[2] = {0, 40};
    const u32 greys[2] = {kQuarterGrey - thresholds[0], kQuarterGrey - thresholds[1]};
    ASSERT_TRUE(mUnits->add(0, new BloomQuarterSeed(kQuarterGrey)));
    for (u32 i = 0; i < 2; ++i) {
        blooms[i]->setDrawView(1u);
        blooms[i]->mParam.mLegacy = legacy;
        blooms[i]->mParam.mBloomThrethold = static_cast<f32>(thresholds[i]) / 255.0f;
        ASSERT_TRUE(blooms[i]->mParam.hasTargets());
    }
    for (uBloomFilter* bloom : blooms)
        ASSERT_TRUE(mUnits->add(0, bloom));

    const BloomParam& a = blooms[0]->mParam;
    const BloomParam& b = blooms[1]->mParam;
    for (u32 level = 0; level < BloomParam::kLevels; ++level) {
        SCOPED_TRACE(level);
        ASSERT_NE(a.mpGlare[level]->texture2D(), nullptr);
        ASSERT_NE(b.mpBloom[level]->texture2D(), nullptr);
        EXPECT_EQ(a.mpGlare[level]->texture2D(), b.mpGlare[level]->texture2D());
        if (level == 0)
            EXPECT_NE(a.mpBloom[0]->texture2D(), b.mpBloom[0]->texture2D());
        else
            EXPECT_EQ(a.mpBloom[level]->texture2D(), b.mpBloom[level]->texture2D());
        EXPECT_EQ(a.mpBloom[level]->getWidth(), kWidth / (4u << level));
    }
    ASSERT_EQ(a.mpBloom[0]->getFormat(), 39u);

    // Each chain extracts its grey g into its own level 0; an even grey reduces, blurs and sums to
    // 4 g there. The shared levels hold the grey of the chain that ran last.
    frame();
    for (u32 i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const nDraw::Texture* level0 = blooms[i]->mParam.mpBloom[0];
        for (const auto& [x, y] : {std::pair{0u, 0u}, std::pair{80u, 60u}, std::pair{159u, 119u}})
            EXPECT_NEAR(static_cast<f64>(greyOf(level0, x, y)), 4.0 * greys[i], 2.0) << x << "," << y;
    }
    const u32 shared = greyOf(a.mpBloom[3], 10, 7);
    EXPECT_TRUE(shared == greys[0] || shared == greys[1]) << shared;
}

INSTANTIATE_TEST_SUITE_P(LevelCombination, BloomPixelTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "AddedByTheBlend" : "ReadFromLevelZero";
                         });

} // namespace
