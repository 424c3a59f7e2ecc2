// The ambient-occlusion filter's plain Gaussian blur end to end: a seeded local occlusion map,
// blurred by the filter's blur passes on the software device with the game's shader package, read
// back and compared with the separable convolution of the filter's own taps.

#include "engine/render/draw/draw_context.h"
#include "engine/render/execution/render_system.h"
#include "engine/scene/blur/ambient_occlusion_filter.h"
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

constexpr u32 kOccMapPass = 10; // the pass the occlusion filter draws in, at sort priority 1

// Copies a fixed picture into the filter's local occlusion map in the filter's pass, then blurs it
// through the filter's blur alone: the occlusion pass of the whole pipeline would overwrite the seed.
class OcclusionMapSeed final : public cUnit {
public:
    OcclusionMapSeed(nDraw::Texture* picture, uAmbientOcclusionFilter* filter)
        : mpPicture(picture), mpFilter(filter) {
        setDrawMode(1);
        setDrawView(1u);
    }
    void draw(cDraw* draw) override {
        nDraw::Texture* map = mpFilter->mpLocalSpaceMap;
        if (draw->mDrawMode != 0 || draw->mpScene == nullptr || map == nullptr || map->mViewCount == 0)
            return;
        draw->pushState(false);
        draw->setPass(kOccMapPass, false);
        draw->setSortPriority(0);
        draw->setRenderTarget(map->mpRenderTargetViews[0], nullptr, 0);
        setFilterRenderState(draw);
        draw->setTechnique(DrawParam::kUtilityTechnique, 0);
        draw->setTexture(FilterParam::FilterTexture0, mpPicture);
        const s32 w = static_cast<s32>(map->getWidth()), h = static_cast<s32>(map->getHeight());
        const s32 viewport[4] = {0, 0, w, h};
        const s32 size[2] = {w, h};
        sRender::spInstance->drawScreenQuad(draw, viewport, viewport, size, 0, false);
        draw->setViewport(viewport);
        mpFilter->blur(draw, map, mpFilter->mpLocalTempMap);
        draw->popState(false);
    }
    nDraw::Texture* mpPicture;
    uAmbientOcclusionFilter* mpFilter;
};

// One channel of a map as values 0-1, read clamped to its edges.
struct OcclusionPlane {
    s64 width = 0, height = 0;
    std::vector<f64> v;
    f64 at(s64 x, s64 y) const {
        x = std::clamp<s64>(x, 0, width - 1);
        y = std::clamp<s64>(y, 0, height - 1);
        return v[static_cast<size_t>(y * width + x)];
    }
};

OcclusionPlane occlusionPlaneOf(const std::vector<u32>& pixels, s64 width, s64 height, u32 shift) {
    OcclusionPlane p{width, height, {}};
    for (u32 pixel : pixels)
        p.v.push_back(static_cast<f64>((pixel >> shift) & 0xFF) / 255.0);
    return p;
}

// One pass of point taps along an axis: tap k reads the texel `shifts[k]` away, clamped to the map.
OcclusionPlane occlusionConvolve(const OcclusionPlane& in, u32 axis, const std::vector<s64>& shifts,
                                 const std::vector<f64>& weights) {
    OcclusionPlane out = in;
    for (s64 y = 0; y < in.height; ++y)
        for (s64 x = 0; x < in.width; ++x) {
            f64 sum = 0.0;
            for (size_t k = 0; k < shifts.size(); ++k)
                sum += weights[k] * (axis == 0 ? in.at(x + shifts[k], y) : in.at(x, y + shifts[k]));
            out.v[static_cast<size_t>(y * in.width + x)] = sum;
        }
    return out;
}

// The ambient mask is the target of the filter's pass.
class OcclusionBlurPixelTest : public ScenePixelTest {
protected:
    OcclusionBlurPixelTest()
        : ScenePixelTest(nDraw::Scene::kAttrHDRTargets | nDraw::Scene::kAttrAmbientMask) {}
};

TEST_F(OcclusionBlurPixelTest, TheBlurOfASeededLocalMapIsTheSeparableConvolutionOfTheFiltersWeights) {
    // Not a unit of the manager: the seed runs its blur.
    auto owned = std::make_unique<uAmbientOcclusionFilter>();
    uAmbientOcclusionFilter* filter = owned.get();
    filter->mIntensityDispersion = 0.0f; // the plain Gaussian, without the weight table
    filter->mDistanceDispersion = 1.5f;
    ASSERT_TRUE(filter->hasTargets());
    nDraw::Texture* map = filter->mpLocalSpaceMap;
    const s64 w = map->getWidth(), h = map->getHeight();
    ASSERT_EQ(w, ScenePixelTest::kScreenW / 2); // mode 3: half-size local maps
    ASSERT_EQ(map->getFormat(), 39u);

    std::mt19937 random(20261218u);
    std::vector<u32> seed(static_cast<size_t>(w * h));
    for (u32& p : seed)
        p = random();
    nDraw::Texture* picture = own(
        new nDraw::Texture(static_cast<u32>(w), static_cast<u32>(h), 1, 1, 39, 0, 0, nullptr, seed.data()));
    ASSERT_NE(picture->texture2D(), nullptr);
    ASSERT_TRUE(mUnits->add(0, new OcclusionMapSeed(picture, filter)));

    // Even and odd counts, the five the blur filter also runs, and the largest the block holds.
    for (u32 taps : {1u, 4u, 5u, 8u, 11u}) {
        SCOPED_TRACE(taps);
        filter->setBlurTapNum(taps);
        frame();
        const std::vector<u32> got = texelsOf(map);
        ASSERT_EQ(got.size(), seed.size());

        // The taps as the filter computes them for each axis: offsets in texture coordinates.
        auto tapsFor = [&](s64 extent, std::vector<s64>& shifts, std::vector<f64>& weights) {
            std::vector<f32> o(taps), wt(taps);
            computeGaussianWeights(taps, o.data(), wt.data(), static_cast<u32>(extent), 1.0f,
                                   filter->mDistanceDispersion);
            shifts.clear();
            weights.clear();
            for (u32 k = 0; k < taps; ++k) {
                shifts.push_back(std::llround(o[k] * static_cast<f32>(extent)));
                weights.push_back(wt[k]);
            }
        };
        std::vector<s64> sx, sy;
        std::vector<f64> wx, wy;
        tapsFor(w, sx, wx);
        tapsFor(h, sy, wy);

        f64 worst = 0.0, moved = 0.0;
        for (u32 shift : {0u, 8u, 16u, 24u}) {
            const OcclusionPlane in = occlusionPlaneOf(seed, w, h, shift);
            const OcclusionPlane want = occlusionConvolve(occlusionConvolve(in, 0, sx, wx), 1, sy, wy);
            const OcclusionPlane out = occlusionPlaneOf(got, w, h, shift);
            for (size_t i = 0; i < out.v.size(); ++i) {
                worst = std::max(worst, std::fabs(out.v[i] - want.v[i]));
                moved = std::max(moved, std::fabs(out.v[i] - in.v[i]));
            }
        }
        EXPECT_LE(worst, 1.0 / 255.0 + 1e-9);
        // One tap copies; more blur the noise far from the seed.
        if (taps == 1)
            EXPECT_LE(moved, 1e-9);
        else
            EXPECT_GT(moved, 0.1);
    }
}

} // namespace
