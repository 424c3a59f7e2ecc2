// A shadow's variance blur and mip chain end to end: a seeded variance map (two 16-bit moments a
// texel) blurred by the shadow's two passes and reduced into its levels on the software device with
// the game's shader package, read back and compared with the separable sum of the shadow's own
// offsets and weights, and with the 2 x 2 means of each level above.

#include "engine/render/draw/draw_context.h"
#include "engine/scene/shadow/shadow_render.h"
#include "engine/scene/shadow/uniform_shadow.h"
#include "engine/scene/tests/pixel/scene_pixel_support.h"
#include "port/gpu/gpu_device.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

constexpr u32 kVarianceSize = 32;
constexpr u32 kVarianceFormat = 12; // two 16-bit channels
constexpr u32 kVarianceUsage = 2;
constexpr u32 kVarianceFlags = 0xC0E000;

// Blurs the map through the shadow's scratch target, then builds its mip chain, in the filters'
// pass as the caster pass does after its casters.
class VarianceBlurRun final : public cUnit {
public:
    VarianceBlurRun(uUniformShadow* shadow, nDraw::Texture* map) : mpShadow(shadow), mpMap(map) {
        setDrawMode(1);
        setDrawView(1u);
    }
    void draw(cDraw* draw) override {
        if (draw->mDrawMode != 0 || draw->mpScene == nullptr || mpMap == nullptr)
            return;
        draw->pushState(false);
        const s32 viewport[4] = {0, 0, static_cast<s32>(kVarianceSize), static_cast<s32>(kVarianceSize)};
        mpShadow->blurVarianceMap(draw, mpMap, viewport);
        mpShadow->buildMipChain(draw, mpMap, nullptr);
        draw->popState(false);
    }
    uUniformShadow* mpShadow;
    nDraw::Texture* mpMap;
};

// One moment of a level as values 0-1.
struct VarianceLevel {
    s64 size = 0;
    std::vector<f64> v;
    f64 at(s64 x, s64 y) const {
        x = std::clamp<s64>(x, 0, size - 1);
        y = std::clamp<s64>(y, 0, size - 1);
        return v[static_cast<size_t>(y * size + x)];
    }
};

// The level's texels as stored (read back through a system-memory copy): red the first moment in
// the low 16 bits, green the second.
VarianceLevel varianceLevelOf(port::gpu::Device& device, port::gpu::Texture& texture, u32 level, u32 moment) {
    VarianceLevel out;
    out.size = static_cast<s64>(kVarianceSize >> level);
    const u32 size = static_cast<u32>(out.size);
    port::gpu::Texture* copy = nullptr;
    port::gpu::Surface *from = nullptr, *to = nullptr;
    port::gpu::LockedRect locked;
    if (port::gpu::succeeded(device.createTexture(size, size, 1, 0, port::gpu::Format::G16R16,
                                                  port::gpu::Pool::SystemMem, &copy)) &&
        port::gpu::succeeded(copy->getSurfaceLevel(0, &to)) &&
        port::gpu::succeeded(texture.getSurfaceLevel(level, &from)) &&
        port::gpu::succeeded(device.getRenderTargetData(from, to)) &&
        port::gpu::succeeded(copy->lockRect(0, &locked, nullptr, port::gpu::Lock::kReadOnly))) {
        for (u32 y = 0; y < size; ++y)
            for (u32 x = 0; x < size; ++x) {
                const u32 texel =
                    reinterpret_cast<const u32*>(static_cast<const u8*>(locked.bits) + y * locked.pitch)[x];
                out.v.push_back(static_cast<f64>((texel >> (16 * moment)) & 0xFFFF) / 65535.0);
            }
        copy->unlockRect(0);
    }
    for (port::gpu::Object* object :
         {static_cast<port::gpu::Object*>(from), static_cast<port::gpu::Object*>(to),
          static_cast<port::gpu::Object*>(copy)})
        if (object != nullptr)
            object->release();
    return out;
}

// Copies `picture` (a plain texture of the map's format) into level 0 of `map`.
bool varianceSeed(port::gpu::Device& device, nDraw::Texture* picture, nDraw::Texture* map) {
    port::gpu::Surface *from = nullptr, *to = nullptr;
    const bool copied = picture->texture2D() != nullptr && map->texture2D() != nullptr &&
                        port::gpu::succeeded(picture->texture2D()->getSurfaceLevel(0, &from)) &&
                        port::gpu::succeeded(map->texture2D()->getSurfaceLevel(0, &to)) &&
                        port::gpu::succeeded(device.stretchRect(from, nullptr, to, nullptr,
                                                                port::gpu::TextureFilterType::Point));
    for (port::gpu::Surface* surface : {from, to})
        if (surface != nullptr)
            surface->release();
    return copied;
}

// The texel at `i` along an axis, read bilinear between texel centres as the box kernels' taps are.
f64 varianceTap(const VarianceLevel& in, s64 x, s64 y, u32 axis, f64 offset) {
    const f64 along = static_cast<f64>(axis == 0 ? x : y) + offset;
    const f64 low = std::floor(along);
    const f64 f = along - low;
    const s64 i = static_cast<s64>(low);
    const f64 a = axis == 0 ? in.at(i, y) : in.at(x, i);
    const f64 b = axis == 0 ? in.at(i + 1, y) : in.at(x, i + 1);
    return a * (1.0 - f) + b * f;
}

VarianceLevel varianceConvolve(const VarianceLevel& in, u32 axis, const std::vector<f64>& offsets,
                               const std::vector<f64>& weights) {
    VarianceLevel out = in;
    for (s64 y = 0; y < in.size; ++y)
        for (s64 x = 0; x < in.size; ++x) {
            f64 sum = 0.0;
            for (size_t k = 0; k < offsets.size(); ++k)
                sum += weights[k] * varianceTap(in, x, y, axis, offsets[k]);
            out.v[static_cast<size_t>(y * in.size + x)] = sum;
        }
    return out;
}

using VarianceBlurPixelTest = ScenePixelTest;

TEST_F(VarianceBlurPixelTest, TheBlurIsTheSeparableSumOfTheShadowsTapsAndEachLevelTheMeanOfTheOneAbove) {
    // Random depths with their squares, as casters write them.
    std::mt19937 random(20270102u);
    std::uniform_real_distribution<f64> depth(0.2, 1.0);
    std::vector<u32> seed(kVarianceSize * kVarianceSize);
    for (u32& texel : seed) {
        const f64 d = depth(random);
        texel = static_cast<u32>(std::lround(d * 65535.0)) | static_cast<u32>(std::lround(d * d * 65535.0))
                                                                 << 16;
    }
    port::gpu::Device& device = *mRender->getDevice();
    nDraw::Texture* picture = own(
        new nDraw::Texture(kVarianceSize, kVarianceSize, 1, 1, kVarianceFormat, 0, 0, nullptr, seed.data()));
    const u32 levels = nDraw::countMipLevels(kVarianceSize) - 2; // down to 8 x 8, as the kinds make them
    auto* shadow = new uUniformShadow();
    shadow->mShadowMapType = uShadow::kVarianceMap;
    shadow->mMapSize = kVarianceSize;
    shadow->mStandBy = true; // its maps are the test's
    shadow->mpTempMap = new nDraw::Texture(kVarianceSize, kVarianceSize, 1, 1, kVarianceFormat,
                                           kVarianceUsage, kVarianceFlags, nullptr, nullptr);
    ASSERT_TRUE(mUnits->add(0, shadow));
    auto* run = new VarianceBlurRun(shadow, nullptr);
    ASSERT_TRUE(mUnits->add(0, run));

    // The Gaussians of 5 and 11 taps and the box kernel of 5 whose outer taps fall between texels.
    for (const auto& [type, dispersion] : {std::pair{0u, 1.0f}, {3u, 2.5f}, {5u, 1.0f}}) {
        SCOPED_TRACE(::testing::Message() << "blur type " << type);
        nDraw::Texture* map = own(new nDraw::Texture(kVarianceSize, kVarianceSize, levels, 1, kVarianceFormat,
                                                     kVarianceUsage, kVarianceFlags, nullptr, nullptr));
        ASSERT_TRUE(varianceSeed(device, picture, map));
        shadow->setBlurType(type);
        shadow->setDispersion(dispersion);
        run->mpMap = map;
        frame();

        f32 offsets[uShadow::kBlurTaps];
        bool box = false; // the kernels between texels read bilinear, as the sum below does
        const u32 taps = shadowBlurTaps(type, kVarianceSize, offsets, &box);
        std::vector<f64> texels, weights;
        for (u32 k = 0; k < taps; ++k) {
            texels.push_back(static_cast<f64>(offsets[k]) * kVarianceSize);
            weights.push_back(shadow->mBlurWeights[k]);
        }
        port::gpu::Texture& texture = *map->texture2D();
        for (u32 moment = 0; moment < 2; ++moment) {
            SCOPED_TRACE(::testing::Message() << "moment " << moment);
            VarianceLevel in;
            in.size = kVarianceSize;
            for (u32 texel : seed)
                in.v.push_back(static_cast<f64>((texel >> (16 * moment)) & 0xFFFF) / 65535.0);
            // Each of the two passes rounds to a 16-bit code: half a code each, and a code to spare.
            const f64 tolerance = 2.0 / 65535.0;
            VarianceLevel want =
                varianceConvolve(varianceConvolve(in, 0, texels, weights), 1, texels, weights);
            const VarianceLevel got = varianceLevelOf(device, texture, 0, moment);
            ASSERT_EQ(got.v.size(), in.v.size());
            f64 worst = 0.0, moved = 0.0;
            for (size_t i = 0; i < got.v.size(); ++i) {
                worst = std::max(worst, std::fabs(got.v[i] - want.v[i]));
                moved = std::max(moved, std::fabs(got.v[i] - in.v[i]));
            }
            EXPECT_LE(worst, tolerance);
            EXPECT_GT(moved, 0.05) << "the blur moved the noise";
            // Every level the mean of the 2 x 2 texels above it, rounded to 16 bits on each level.
            VarianceLevel above = got;
            for (u32 level = 1; level < levels; ++level) {
                SCOPED_TRACE(::testing::Message() << "level " << level);
                const VarianceLevel mip = varianceLevelOf(device, texture, level, moment);
                ASSERT_EQ(mip.v.size(), static_cast<size_t>(mip.size * mip.size));
                f64 off = 0.0;
                for (s64 y = 0; y < mip.size; ++y)
                    for (s64 x = 0; x < mip.size; ++x) {
                        const f64 mean = (above.at(2 * x, 2 * y) + above.at(2 * x + 1, 2 * y) +
                                          above.at(2 * x, 2 * y + 1) + above.at(2 * x + 1, 2 * y + 1)) /
                                         4.0;
                        off = std::max(off, std::fabs(mip.at(x, y) - mean));
                    }
                EXPECT_LE(off, 1.0 / 65535.0 + 1e-6);
                above = mip;
            }
        }
    }
}

} // namespace
