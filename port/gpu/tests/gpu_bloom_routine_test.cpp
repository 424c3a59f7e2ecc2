// The bloom's extractions, cone blur and composite, the fish-eye lens and the god rays' passes,
// drawn through the device into 8-bit targets and checked against their formulas computed here in
// double precision.

#include "port/gpu/tests/gpu_draw_support.h"
#include "port/gpu/tests/gpu_plain_fast.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <deque>
#include <limits>
#include <random>
#include <string_view>
#include <vector>

namespace port::gpu {
namespace {

using testing::Held;
using testing::windowedParameters;

constexpr u32 kGlowDeclFloat4 = 3, kGlowDeclUnused = 17;
constexpr u32 kGlowPointFilter = 1, kGlowLinearFilter = 2, kGlowBlendOne = 2;
constexpr f64 kGlowLuma[3] = {0.29891, 0.58661, 0.11448};
// How far a channel may lie from the formula, in codes of 255.
constexpr f64 kGlowCodes = 3.0;

ShaderConstant glowFloats(const char* name, u32 at, u32 count = 1) {
    return {name, ShaderRegisterSet::Float4, at, count, ShaderDataType::Float};
}
ShaderConstant glowSampler(const char* name, u32 at) {
    return {name, ShaderRegisterSet::Sampler, at, 1, ShaderDataType::Sampler2D};
}

using Rgba = std::array<f64, 4>;

u32 glowPack(const Rgba& c) {
    u32 word = 0;
    const u32 shift[4] = {16, 8, 0, 24};
    for (u32 k = 0; k < 4; ++k)
        word |= static_cast<u32>(std::lround(std::clamp(c[k], 0.0, 1.0) * 255.0)) << shift[k];
    return word;
}
Rgba glowUnpack(u32 word) {
    return {((word >> 16) & 0xFF) / 255.0, ((word >> 8) & 0xFF) / 255.0, (word & 0xFF) / 255.0,
            (word >> 24) / 255.0};
}

// A picture of 8-bit texels, read back as values 0-1 with clamped addressing.
struct GlowPicture {
    u32 width = 0, height = 0;
    std::vector<u32> texels;
    Rgba at(s64 x, s64 y) const {
        x = std::clamp<s64>(x, 0, width - 1);
        y = std::clamp<s64>(y, 0, height - 1);
        return glowUnpack(texels[static_cast<size_t>(y) * width + static_cast<size_t>(x)]);
    }
    // The bilinear sample at (u, v): texel centres at (i + 0.5) / width.
    Rgba linear(f64 u, f64 v) const {
        const f64 x = u * width - 0.5, y = v * height - 0.5;
        const f64 x0 = std::floor(x), y0 = std::floor(y);
        const f64 fx = x - x0, fy = y - y0;
        const s64 i = static_cast<s64>(x0), j = static_cast<s64>(y0);
        Rgba out{};
        for (u32 k = 0; k < 4; ++k)
            out[k] = (1 - fy) * ((1 - fx) * at(i, j)[k] + fx * at(i + 1, j)[k]) +
                     fy * ((1 - fx) * at(i, j + 1)[k] + fx * at(i + 1, j + 1)[k]);
        return out;
    }
};

GlowPicture glowNoise(u32 width, u32 height, u32 seed) {
    std::mt19937 random(seed);
    GlowPicture p{width, height, std::vector<u32>(size_t{width} * height)};
    for (u32& t : p.texels)
        t = random();
    return p;
}

// A screen-quad vertex routine over an A8R8G8B8 target; sources of 8-bit texels or floats, clamped.
class BloomRaysRoutineTest : public ::testing::Test {
protected:
    void SetUp() override {
        *mAdapter.out() = createAdapter();
        PresentParameters p = windowedParameters(4, 4);
        ASSERT_EQ(mAdapter->createDevice(0, 1, 1, 0x46, &p, mDevice.out()), kOk);
        ShaderBlobDesc vertex;
        vertex.stage = kVertexStage;
        vertex.routineId = kScreenQuadRoutineId;
        vertex.constants = {glowFloats("gTargetSize", 0)};
        vertex.outputs = {{0, 0}, {5, 0}, {5, 1}};
        const std::vector<u32> code = writeShaderBlob(vertex);
        ASSERT_EQ(mDevice->createVertexShader(code.data(), static_cast<u32>(code.size()), mVertex.out()),
                  kOk);
        ASSERT_EQ(mDevice->setVertexShader(mVertex.get()), kOk);
        ASSERT_EQ(mDevice->setRenderState(RenderState::CullMode, 1), kOk);
        ASSERT_EQ(mDevice->createVertexBuffer(1024, 0, 0, Pool::Managed, mBuffer.out()), kOk);
        const VertexElement elements[] = {{0, 0, kGlowDeclFloat4, 0, 0, 0},
                                          {kVertexElementEndStream, 0, kGlowDeclUnused, 0, 0, 0}};
        ASSERT_EQ(mDevice->createVertexDeclaration(elements, mDeclaration.out()), kOk);
        ASSERT_EQ(mDevice->setVertexDeclaration(mDeclaration.get()), kOk);
        ASSERT_EQ(mDevice->setStreamSource(0, mBuffer.get(), 0, 16), kOk);
        const f32 quad[16] = {-1, 1, 0, 0, -1, -1, 0, 1, 1, 1, 1, 0, 1, -1, 1, 1};
        void* data = nullptr;
        ASSERT_EQ(mBuffer->lock(0, 0, &data, 0), kOk);
        std::memcpy(data, quad, sizeof quad);
        ASSERT_EQ(mBuffer->unlock(), kOk);
        ASSERT_EQ(mDevice->beginScene(), kOk);
    }
    void TearDown() override {
        if (mDevice)
            mDevice->endScene();
    }

    // A new A8R8G8B8 target of `width` x `height`, cleared to `clear`.
    void useTarget(u32 width, u32 height, u32 clear = 0) {
        mWidth = width;
        mHeight = height;
        mTargets.emplace_back();
        ASSERT_EQ(mDevice->createTexture(width, height, 1, Usage::kRenderTarget, Format::A8R8G8B8,
                                         Pool::Default, mTargets.back().out()),
                  kOk);
        ASSERT_EQ(mTargets.back()->getSurfaceLevel(0, mTargetSurface.out()), kOk);
        ASSERT_EQ(mDevice->setRenderTarget(0, mTargetSurface.get()), kOk);
        ASSERT_EQ(mDevice->clear(0, nullptr, ClearFlag::kTarget, clear, 1.0f, 0), kOk);
        const f32 size[4] = {static_cast<f32>(width), static_cast<f32>(height),
                             1.0f / static_cast<f32>(width), 1.0f / static_cast<f32>(height)};
        ASSERT_EQ(mDevice->setVertexShaderConstantF(0, size, 1), kOk);
    }
    // The last target drawn, bound to `sampler` as a source.
    void useLastTarget(u32 sampler, bool linear) {
        ASSERT_EQ(mDevice->setTexture(sampler, mTargets.back().get()), kOk);
        sourceStates(sampler, linear);
    }
    void sourceStates(u32 sampler, bool linear) {
        for (SamplerState st : {SamplerState::AddressU, SamplerState::AddressV})
            ASSERT_EQ(mDevice->setSamplerState(sampler, st, 3), kOk);
        for (SamplerState st : {SamplerState::MagFilter, SamplerState::MinFilter})
            ASSERT_EQ(mDevice->setSamplerState(sampler, st, linear ? kGlowLinearFilter : kGlowPointFilter),
                      kOk);
    }
    void useSource(u32 sampler, const GlowPicture& picture, bool linear = false) {
        Held<Texture>& held = mSources[sampler];
        ASSERT_EQ(mDevice->createTexture(picture.width, picture.height, 1, 0, Format::A8R8G8B8, Pool::Managed,
                                         held.out()),
                  kOk);
        LockedRect locked;
        ASSERT_EQ(held->lockRect(0, &locked, nullptr, 0), kOk);
        for (u32 y = 0; y < picture.height; ++y)
            std::memcpy(static_cast<u8*>(locked.bits) + y * locked.pitch,
                        &picture.texels[size_t{y} * picture.width], picture.width * sizeof(u32));
        ASSERT_EQ(held->unlockRect(0), kOk);
        ASSERT_EQ(mDevice->setTexture(sampler, held.get()), kOk);
        sourceStates(sampler, linear);
    }
    // A depth source: one float a texel.
    void useDepth(u32 sampler, u32 width, u32 height, const std::vector<f32>& depths) {
        Held<Texture>& held = mSources[sampler];
        ASSERT_EQ(mDevice->createTexture(width, height, 1, 0, Format::R32F, Pool::Managed, held.out()), kOk);
        LockedRect locked;
        ASSERT_EQ(held->lockRect(0, &locked, nullptr, 0), kOk);
        for (u32 y = 0; y < height; ++y)
            std::memcpy(static_cast<u8*>(locked.bits) + y * locked.pitch, &depths[size_t{y} * width],
                        width * sizeof(f32));
        ASSERT_EQ(held->unlockRect(0), kOk);
        ASSERT_EQ(mDevice->setTexture(sampler, held.get()), kOk);
        sourceStates(sampler, false);
    }
    // The routine's words after the encode word and one decode word a sampler.
    void usePixel(const char* routine, std::vector<ShaderConstant> constants, std::vector<u32> words) {
        ShaderBlobDesc pixel;
        pixel.stage = kPixelStage;
        pixel.routineId = utilityRoutineId(routine);
        ASSERT_NE(pixel.routineId, 0u) << routine;
        pixel.constants = std::move(constants);
        pixel.outputs = {{kUsageColor, 0}};
        pixel.variantWords = std::move(words);
        const std::vector<u32> code = writeShaderBlob(pixel);
        mPixels.emplace_back();
        ASSERT_EQ(
            mDevice->createPixelShader(code.data(), static_cast<u32>(code.size()), mPixels.back().out()),
            kOk);
        ASSERT_EQ(mDevice->setPixelShader(mPixels.back().get()), kOk);
    }
    void constants(u32 at, const std::vector<f32>& values) {
        ASSERT_EQ(mDevice->setPixelShaderConstantF(at, values.data(), static_cast<u32>(values.size() / 4)),
                  kOk);
    }
    void draw() { ASSERT_EQ(mDevice->drawPrimitive(PrimitiveType::TriangleStrip, 0, 2), kOk); }
    GlowPicture drawAndRead() {
        draw();
        GlowPicture out{mWidth, mHeight, {}};
        Held<Texture> copy;
        Held<Surface> level;
        EXPECT_EQ(
            mDevice->createTexture(mWidth, mHeight, 1, 0, Format::A8R8G8B8, Pool::SystemMem, copy.out()),
            kOk);
        EXPECT_EQ(copy->getSurfaceLevel(0, level.out()), kOk);
        EXPECT_EQ(mDevice->getRenderTargetData(mTargetSurface.get(), level.get()), kOk);
        LockedRect locked;
        EXPECT_EQ(copy->lockRect(0, &locked, nullptr, Lock::kReadOnly), kOk);
        for (u32 y = 0; y < mHeight; ++y)
            for (u32 x = 0; x < mWidth; ++x)
                out.texels.push_back(
                    reinterpret_cast<const u32*>(static_cast<const u8*>(locked.bits) + y * locked.pitch)[x]);
        copy->unlockRect(0);
        return out;
    }
    // Every pixel against `want(x, y)`, colour channels and, when `alpha`, alpha.
    template <class Want> void expectPicture(const GlowPicture& got, Want want, bool alpha = true) {
        ASSERT_EQ(got.texels.size(), size_t{got.width} * got.height);
        u32 wrong = 0;
        for (u32 y = 0; y < got.height; ++y)
            for (u32 x = 0; x < got.width; ++x) {
                const Rgba w = want(x, y), g = got.at(x, y);
                for (u32 k = 0; k < (alpha ? 4u : 3u); ++k)
                    if (std::abs(std::clamp(w[k], 0.0, 1.0) - g[k]) * 255.0 > kGlowCodes && wrong++ < 8)
                        ADD_FAILURE() << "pixel " << x << "," << y << " channel " << k << ": got "
                                      << g[k] * 255.0 << ", want " << w[k] * 255.0;
            }
        EXPECT_EQ(wrong, 0u);
    }

    Held<Adapter> mAdapter;
    Held<Device> mDevice;
    Held<VertexShader> mVertex;
    std::deque<Held<PixelShader>> mPixels;
    Held<VertexDeclaration> mDeclaration;
    Held<VertexBuffer> mBuffer;
    std::deque<Held<Texture>> mTargets;
    Held<Surface> mTargetSurface;
    Held<Texture> mSources[5];
    u32 mWidth = 0, mHeight = 0;
};

// ---- the bloom

Rgba extractedByLuma(const Rgba& c, f64 threshold) {
    const f64 y = kGlowLuma[0] * c[0] + kGlowLuma[1] * c[1] + kGlowLuma[2] * c[2];
    const f64 share = y > 0 && y > threshold ? (y - threshold) / y : 0.0;
    return {c[0] * share, c[1] * share, c[2] * share, 1.0};
}
Rgba extractedByChannel(const Rgba& c, f64 threshold) {
    return {std::max(c[0] - threshold, 0.0), std::max(c[1] - threshold, 0.0), std::max(c[2] - threshold, 0.0),
            1.0};
}

TEST_F(BloomRaysRoutineTest, TheExtractionsKeepWhatLiesAboveTheThreshold) {
    GlowPicture picture = glowNoise(8, 4, 7u);
    picture.texels[5] = 0xFF000000u; // black stays black whatever the threshold
    struct Case {
        const char* routine;
        Rgba (*want)(const Rgba&, f64);
        f64 threshold;
    };
    for (const Case& k :
         {Case{"bloomextract", extractedByLuma, 0.0}, Case{"bloomextract", extractedByLuma, 0.35},
          Case{"bloomextract", extractedByLuma, 0.7}, Case{"bloomextract", extractedByLuma, 1.0},
          Case{"bloomextract", extractedByLuma, -0.2}, Case{"bloomextractchannels", extractedByChannel, 0.0},
          Case{"bloomextractchannels", extractedByChannel, 0.4}}) {
        SCOPED_TRACE(std::string(k.routine) + " threshold " + std::to_string(k.threshold));
        useTarget(8, 4);
        useSource(0, picture);
        usePixel(k.routine, {glowFloats("gFilterColor", 0), glowSampler("s__FilterTexture0", 0)}, {0, 0});
        constants(0, {0.5f, 0.5f, 0.5f, static_cast<f32>(k.threshold)});
        expectPicture(drawAndRead(), [&](u32 x, u32 y) { return k.want(picture.at(x, y), k.threshold); });
    }
}

// The bloom blur's taps of one level: seven offsets along one axis, then eight weights.
std::vector<f32> bloomTable(bool horizontal, u32 size, const f64 weights[8]) {
    std::vector<f32> table(36, 0.0f);
    for (u32 k = 1; k <= 7; ++k)
        table[4 * (k - 1) + (horizontal ? 0 : 1)] = static_cast<f32>(k) / static_cast<f32>(size);
    for (u32 k = 0; k < 8; ++k)
        table[28 + k] = static_cast<f32>(weights[k]);
    return table;
}
// The Gaussian weights of a bloom level, exp(-(k step)^2 / dispersion) over their 15-tap sum.
void bloomWeights(f64 step, f64 dispersion, f64 out[8]) {
    f64 sum = 0.0;
    for (u32 k = 0; k < 8; ++k) {
        out[k] = std::exp(-(k * step) * (k * step) / dispersion);
        sum += k == 0 ? out[k] : 2.0 * out[k];
    }
    for (u32 k = 0; k < 8; ++k)
        out[k] /= sum;
}

TEST_F(BloomRaysRoutineTest, TheConeBlurWindowsTheTableWeightsByTheirDistanceAndSumsToOne) {
    // One white texel at 10 of 21: each pixel within seven texels of it reads the windowed weight
    // of its distance, on either side; the pixels further away read nothing.
    f64 weights[8];
    bloomWeights(0.5, 8.0, weights); // level 2 at the default dispersion: every tap weighs
    f64 cone[8], sum = 0.0;
    for (u32 k = 0; k < 8; ++k) {
        cone[k] = weights[k] * (8.0 - k) / 8.0;
        sum += k == 0 ? cone[k] : 2.0 * cone[k];
    }
    for (const bool horizontal : {true, false}) {
        SCOPED_TRACE(horizontal);
        const u32 w = horizontal ? 21 : 1, h = horizontal ? 1 : 21;
        GlowPicture impulse{w, h, std::vector<u32>(21, 0xFF000000u)};
        impulse.texels[10] = 0xFFFFFFFFu;
        useTarget(w, h);
        useSource(0, impulse);
        usePixel("bloomcone", {glowFloats("gFilterSampleTable", 0, 9), glowSampler("s__FilterTexture0", 0)},
                 {0, 0});
        constants(0, bloomTable(horizontal, 21, weights));
        const GlowPicture got = drawAndRead();
        expectPicture(
            got,
            [&](u32 x, u32 y) {
                const u32 d = static_cast<u32>(std::abs(static_cast<s32>(horizontal ? x : y) - 10));
                const f64 v = d <= 7 ? cone[d] / sum : 0.0;
                return Rgba{v, v, v, 1.0};
            },
            true);
        // The window takes weight from the outer taps: the centre is brighter than the plain blur's.
        EXPECT_GT(got.at(horizontal ? 10 : 0, horizontal ? 0 : 10)[0], weights[0]);
    }
    // Without its table, or with a table that weighs nothing, the pass copies its source.
    const GlowPicture picture = glowNoise(8, 8, 29u);
    for (const bool table : {false, true}) {
        SCOPED_TRACE(table);
        useTarget(8, 8);
        useSource(0, picture);
        usePixel("bloomcone", {glowFloats("gFilterSampleTable", 0, 9), glowSampler("s__FilterTexture0", 0)},
                 {0, 0});
        std::vector<f32> zeros(36, 0.0f);
        for (u32 k = 1; k <= 7; ++k)
            zeros[4 * (k - 1)] = static_cast<f32>(k) / 8.0f;
        if (table)
            constants(0, zeros);
        else
            usePixel("bloomcone", {glowSampler("s__FilterTexture0", 0)}, {0, 0});
        expectPicture(drawAndRead(), [&](u32 x, u32 y) { return picture.at(x, y); });
    }
}

TEST_F(BloomRaysRoutineTest, ABloomPixelIsItsPictureWithTheBlurredBrightPassAddedBackUnderTheTint) {
    // The whole chain at one level: the bright pass of a picture, blurred across and down with the
    // bloom's 15 taps, composited over the picture; each step drawn through the device.
    constexpr u32 kSide = 12;
    GlowPicture picture = glowNoise(kSide, kSide, 11u);
    const f64 threshold = 0.45;
    const Rgba tint{0.8, 0.6, 1.0, 0.0};
    f64 weights[8];
    bloomWeights(1.0, 8.0, weights); // level 1 at the default dispersion

    useTarget(kSide, kSide);
    useSource(0, picture);
    usePixel("bloomextract", {glowFloats("gFilterColor", 0), glowSampler("s__FilterTexture0", 0)}, {0, 0});
    constants(0, {static_cast<f32>(tint[0]), static_cast<f32>(tint[1]), static_cast<f32>(tint[2]),
                  static_cast<f32>(threshold)});
    draw();
    for (const bool horizontal : {true, false}) {
        useLastTarget(0, false);
        useTarget(kSide, kSide);
        usePixel("bloomblur", {glowFloats("gFilterSampleTable", 0, 9), glowSampler("s__FilterTexture0", 0)},
                 {0, 0});
        constants(0, bloomTable(horizontal, kSide, weights));
        draw();
    }
    useLastTarget(0, true);
    useSource(1, picture);
    useTarget(kSide, kSide);
    usePixel("bloomcomposite",
             {glowFloats("gFilterColor", 0), glowSampler("s__FilterTexture0", 0),
              glowSampler("s__FilterTexture1", 1)},
             {0, 0, 0});
    constants(0, {static_cast<f32>(tint[0]), static_cast<f32>(tint[1]), static_cast<f32>(tint[2]),
                  static_cast<f32>(threshold)});
    const GlowPicture got = drawAndRead();

    // The same in double precision, each step kept to the codes its 8-bit target stores.
    const auto quantised = [](const Rgba& c) { return glowUnpack(glowPack(c)); };
    GlowPicture bright{kSide, kSide, {}};
    for (u32 y = 0; y < kSide; ++y)
        for (u32 x = 0; x < kSide; ++x)
            bright.texels.push_back(glowPack(extractedByLuma(picture.at(x, y), threshold)));
    GlowPicture blurred = bright;
    for (const bool horizontal : {true, false}) {
        GlowPicture next{kSide, kSide, {}};
        for (u32 y = 0; y < kSide; ++y)
            for (u32 x = 0; x < kSide; ++x) {
                Rgba sum{};
                for (s32 k = -7; k <= 7; ++k) {
                    const s64 i = static_cast<s64>(horizontal ? x : y) + k;
                    const Rgba t = horizontal ? blurred.at(i, y) : blurred.at(x, i);
                    for (u32 c = 0; c < 4; ++c)
                        sum[c] += weights[std::abs(k)] * t[c];
                }
                next.texels.push_back(glowPack(quantised(sum)));
            }
        blurred = next;
    }
    expectPicture(got, [&](u32 x, u32 y) {
        const Rgba p = picture.at(x, y), g = blurred.at(x, y);
        return Rgba{p[0] + tint[0] * g[0], p[1] + tint[1] * g[1], p[2] + tint[2] * g[2], p[3]};
    });
    // The bright pass does reach the picture: some pixels are lifted well above their own colour.
    u32 lifted = 0;
    for (u32 i = 0; i < got.texels.size(); ++i)
        lifted += glowUnpack(got.texels[i])[1] > glowUnpack(picture.texels[i])[1] + 10.0 / 255.0 ? 1 : 0;
    EXPECT_GT(lifted, kSide * kSide / 4);
}

TEST_F(BloomRaysRoutineTest, TheLevelSumAddsItsFourLevelsInEveryChannelWithAlphaOne) {
    // Dim levels, so that their sum stays below 1; a bright texture left on sampler 4 is no level.
    std::vector<GlowPicture> levels;
    for (u32 level = 0; level < 4; ++level) {
        levels.push_back(glowNoise(6, 6, 40u + level));
        for (u32& t : levels.back().texels)
            t &= 0x3F3F3F3Fu;
    }
    useTarget(6, 6);
    for (u32 level = 0; level < 4; ++level)
        useSource(level, levels[level]);
    useSource(4, GlowPicture{6, 6, std::vector<u32>(36, 0xFFFFFFFFu)});
    usePixel("bloomsum",
             {glowSampler("s__FilterTexture0", 0), glowSampler("s__FilterTexture1", 1),
              glowSampler("s__FilterTexture2", 2), glowSampler("s__FilterTexture3", 3)},
             {0, 0, 0, 0, 0});
    expectPicture(drawAndRead(), [&](u32 x, u32 y) {
        Rgba sum{0, 0, 0, 1};
        for (const GlowPicture& level : levels)
            for (u32 k = 0; k < 3; ++k)
                sum[k] += level.at(x, y)[k];
        return sum;
    });
    ASSERT_EQ(mDevice->setTexture(4, nullptr), kOk);
}

TEST_F(BloomRaysRoutineTest, TheAdditiveCompositeAddsTheTintedGlowAndKeepsTheTargetsAlpha) {
    // No copy bound: the blend adds the tinted glow onto what the target holds, alpha untouched.
    const GlowPicture glow = glowNoise(6, 6, 3u);
    const u32 under = 0x80203040u;
    useTarget(6, 6, under);
    useSource(0, glow, true);
    ASSERT_EQ(mDevice->setTexture(1, nullptr), kOk);
    usePixel("bloomcomposite",
             {glowFloats("gFilterColor", 0), glowSampler("s__FilterTexture0", 0),
              glowSampler("s__FilterTexture1", 1)},
             {0, 0, 0});
    constants(0, {0.5f, 1.0f, 0.25f, 1.0f});
    ASSERT_EQ(mDevice->setRenderState(RenderState::AlphaBlendEnable, 1), kOk);
    ASSERT_EQ(mDevice->setRenderState(RenderState::SrcBlend, kGlowBlendOne), kOk);
    ASSERT_EQ(mDevice->setRenderState(RenderState::DestBlend, kGlowBlendOne), kOk);
    const GlowPicture got = drawAndRead();
    ASSERT_EQ(mDevice->setRenderState(RenderState::AlphaBlendEnable, 0), kOk);
    const Rgba base = glowUnpack(under);
    expectPicture(got, [&](u32 x, u32 y) {
        const Rgba g = glow.at(x, y);
        return Rgba{base[0] + 0.5 * g[0], base[1] + g[1], base[2] + 0.25 * g[2], base[3]};
    });
    // Without level 0 nothing is added: the copy comes through as it is.
    useTarget(6, 6);
    ASSERT_EQ(mDevice->setTexture(0, nullptr), kOk);
    useSource(1, glow);
    usePixel("bloomcomposite",
             {glowFloats("gFilterColor", 0), glowSampler("s__FilterTexture0", 0),
              glowSampler("s__FilterTexture1", 1)},
             {0, 0, 0});
    constants(0, {0.5f, 1.0f, 0.25f, 1.0f});
    expectPicture(drawAndRead(), [&](u32 x, u32 y) { return glow.at(x, y); });
    // Over a copy of the picture read as sRGB (its own decode word): the copy decoded, the glow not.
    const GlowPicture copy = glowNoise(6, 6, 31u);
    useTarget(6, 6);
    useSource(0, glow, true);
    useSource(1, copy);
    usePixel("bloomcomposite",
             {glowFloats("gFilterColor", 0), glowSampler("s__FilterTexture0", 0),
              glowSampler("s__FilterTexture1", 1)},
             {0, 0, 0x80});
    constants(0, {0.5f, 1.0f, 0.25f, 1.0f});
    const auto decoded = [](f64 v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    expectPicture(drawAndRead(), [&](u32 x, u32 y) {
        const Rgba g = glow.at(x, y), p = copy.at(x, y);
        return Rgba{decoded(p[0]) + 0.5 * g[0], decoded(p[1]) + g[1], decoded(p[2]) + 0.25 * g[2], p[3]};
    });
}

// ---- the fish-eye

TEST_F(BloomRaysRoutineTest, AFishEyePixelShowsTheTexelItsLensBendsItTo) {
    constexpr u32 kSide = 16;
    const GlowPicture picture = glowNoise(kSide, kSide, 5u);
    for (const f64 k : {0.0, 0.5, -0.3}) {
        SCOPED_TRACE(k);
        useTarget(kSide, kSide);
        useSource(0, picture);
        usePixel("fisheye", {glowFloats("gFishEye", 0), glowSampler("s__FilterTexture0", 0)}, {0, 0});
        constants(0, {static_cast<f32>(k), 0.0f, 0.0f, 0.0f});
        const GlowPicture got = drawAndRead();
        u32 outside = 0;
        expectPicture(got, [&](u32 x, u32 y) {
            const f64 qx = 2.0 * (x + 0.5) / kSide - 1.0, qy = 2.0 * (y + 0.5) / kSide - 1.0;
            const f64 scale = 1.0 + k * (qx * qx + qy * qy - 1.0);
            const f64 sx = qx * scale, sy = qy * scale;
            if (std::abs(sx) > 1.0 || std::abs(sy) > 1.0) {
                ++outside;
                return Rgba{0, 0, 0, 1};
            }
            // The point-sampled texel under the bent place.
            return picture.at(static_cast<s64>(std::floor(0.5 * (sx + 1.0) * kSide)),
                              static_cast<s64>(std::floor(0.5 * (sy + 1.0) * kSide)));
        });
        // A positive curvature pushes the corners out of the picture; none else.
        EXPECT_EQ(outside > 0, k > 0.0);
    }
}

// ---- the god rays

// The light block: screen place (px, py), depth, mask weight, world position, radius, decay,
// threshold, sample count, gamma, colour.
std::vector<f32> raysLight(f32 px, f32 py, f32 depth, f32 weight, const f32 world[3], f32 radius,
                           f32 threshold, f32 samples, f32 gamma, const f32 colour[3]) {
    std::vector<f32> l(20, 0.0f);
    const f32 v[19] = {px,        py,   depth,     weight,  world[0], world[1],  world[2],
                       radius,    0.9f, threshold, samples, gamma,    colour[0], colour[1],
                       colour[2], 0.0f, 1.0f,      0.0f,    1.0f};
    std::copy(v, v + 19, l.begin());
    return l;
}

constexpr u32 kRaysWordMark = 0x6A7D0000;

TEST_F(BloomRaysRoutineTest, ThePrefilterKeepsThePictureAboveTheThresholdWhereTheMaskLetsTheLightThrough) {
    constexpr u32 kSide = 8;
    const GlowPicture picture = glowNoise(kSide, kSide, 9u);
    // Depths: the sky (1) on the left half, a wall at 0.3 and a far wall at 0.8 on the right.
    std::vector<f32> depths(kSide * kSide);
    for (u32 y = 0; y < kSide; ++y)
        for (u32 x = 0; x < kSide; ++x)
            depths[y * kSide + x] = x < kSide / 2 ? 1.0f : (y < kSide / 2 ? 0.3f : 0.8f);
    // The view-projection's inverse: clip x, y scaled by 10 into the world, the depth onto z.
    const std::vector<f32> inverse = {10, 0, 0, 0, 0, 10, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const f32 light[3] = {2.0f, -1.0f, 0.5f}; // the world point of clip (0.2, -0.1) at depth 0.5
    const f32 radius = 6.0f;
    struct Case {
        u32 mask; // 0 none, 1 direction, 2 point, 3 weighted
        bool grey;
        f32 threshold, weight;
    };
    for (const Case& k :
         {Case{0, false, 0.0f, 0.0f}, Case{0, true, 0.3f, 0.0f}, Case{1, false, 0.2f, 0.0f},
          Case{2, false, 0.0f, 0.0f}, Case{3, false, 0.1f, 1.0f}, Case{3, true, 0.0f, 0.5f}}) {
        SCOPED_TRACE(::testing::Message() << "mask " << k.mask << " grey " << k.grey << " threshold "
                                          << k.threshold << " weight " << k.weight);
        useTarget(kSide, kSide);
        useSource(0, picture);
        useDepth(1, kSide, kSide, depths);
        std::vector<u32> words = {0, 0, 0};
        if (k.mask != 0)
            words.push_back(kRaysWordMark | 1u << 8 | k.mask);
        if (k.grey)
            words.push_back(kRaysWordMark | 2u << 8 | 1u);
        usePixel("raysprefilter",
                 {glowFloats("gGodRaysLight", 0, 5), glowFloats("gInverseViewProjection", 5, 4),
                  glowSampler("s__FilterTexture0", 0),
                  glowSampler("FilterPointSampler__FilterDepthTexture", 1)},
                 words);
        const f32 white[3] = {1, 1, 1};
        constants(0, raysLight(0.6f, 0.55f, 0.5f, k.weight, light, radius, k.threshold, 8.0f, 1.0f, white));
        constants(5, inverse);
        expectPicture(drawAndRead(), [&](u32 x, u32 y) {
            const Rgba c = picture.at(x, y);
            Rgba b{std::max(c[0] - k.threshold, 0.0), std::max(c[1] - k.threshold, 0.0),
                   std::max(c[2] - k.threshold, 0.0), 1.0};
            if (k.grey)
                b[0] = b[1] = b[2] = kGlowLuma[0] * b[0] + kGlowLuma[1] * b[1] + kGlowLuma[2] * b[2];
            const f64 depth = depths[y * kSide + x];
            f64 m = 1.0;
            if (k.mask == 1)
                m = depth >= 0.99999 ? 1.0 : 0.0;
            if (k.mask >= 2)
                m = depth > 0.5 ? 1.0 : 0.0;
            if (k.mask == 3) {
                const f64 wx = 10.0 * (2.0 * (x + 0.5) / kSide - 1.0),
                          wy = 10.0 * (1.0 - 2.0 * (y + 0.5) / kSide);
                const f64 d = std::hypot(wx - light[0], wy - light[1]);
                m *= 1.0 - k.weight + k.weight * std::clamp(1.0 - d / radius, 0.0, 1.0);
            }
            return Rgba{b[0] * m, b[1] * m, b[2] * m, 1.0};
        });
    }
}

TEST_F(BloomRaysRoutineTest, ARadialPassSumsItsWeightedSamplesOnTheWayToTheLight) {
    constexpr u32 kSide = 16;
    const GlowPicture picture = glowNoise(kSide, kSide, 13u);
    struct Case {
        u32 taps;     // 8 ping-pong, 16 iterative
        f64 step;     // between offsets
        f64 samples;  // the light block's sample count
        f64 px, py;   // the light's place
        f64 firstTap; // the first offset (an iterative pass after the first)
    };
    for (const Case& k : {Case{8, 0.25, 8, 0.3, 0.7, 0}, Case{8, 1.0, 8, 0.8, 0.2, 0},
                          Case{16, 1.0, 48, 0.5, 0.1, 0}, Case{16, 1.0, 48, 1.2, 0.5, 16}}) {
        SCOPED_TRACE(::testing::Message() << k.taps << " taps, step " << k.step << ", light " << k.px << ","
                                          << k.py << ", from " << k.firstTap);
        std::vector<f32> table(32, 0.0f);
        std::vector<f64> offsets, weights;
        for (u32 j = 0; j < k.taps; ++j) {
            offsets.push_back((k.firstTap + j) * k.step);
            weights.push_back(std::pow(0.9, k.firstTap + j) / k.taps);
            table[2 * j] = static_cast<f32>(offsets.back());
            table[2 * j + 1] = static_cast<f32>(weights.back());
        }
        useTarget(kSide, kSide);
        useSource(0, picture, true);
        usePixel("raysradial",
                 {glowFloats("gGodRaysLight", 0, 5), glowFloats("gGodRaysSamples", 5, 8),
                  glowSampler("s__FilterTexture0", 0)},
                 {0, 0, kRaysWordMark | 3u << 8 | k.taps});
        const f32 world[3] = {0, 0, 0}, white[3] = {1, 1, 1};
        constants(0, raysLight(static_cast<f32>(k.px), static_cast<f32>(k.py), 0.5f, 0.0f, world, 1.0f, 0.0f,
                               static_cast<f32>(k.samples), 1.0f, white));
        constants(5, table);
        expectPicture(drawAndRead(), [&](u32 x, u32 y) {
            const f64 u = (x + 0.5) / kSide, v = (y + 0.5) / kSide;
            Rgba sum{};
            for (u32 j = 0; j < k.taps; ++j) {
                const f64 s = offsets[j] / k.samples;
                const Rgba t = picture.linear(u + (k.px - u) * s, v + (k.py - v) * s);
                for (u32 i = 0; i < 4; ++i)
                    sum[i] += weights[j] * t[i];
            }
            return sum;
        });
    }
    // Without the light block the light stands in the middle and the offsets count whole: a tap of
    // offset 0.5 reads half way to the centre.
    useTarget(kSide, kSide);
    useSource(0, picture, true);
    usePixel("raysradial", {glowFloats("gGodRaysSamples", 5, 8), glowSampler("s__FilterTexture0", 0)},
             {0, 0, kRaysWordMark | 3u << 8 | 2u});
    std::vector<f32> halfway(32, 0.0f);
    halfway[1] = 0.5f;
    halfway[2] = 0.5f;
    halfway[3] = 0.5f;
    constants(5, halfway);
    expectPicture(drawAndRead(), [&](u32 x, u32 y) {
        const f64 u = (x + 0.5) / kSide, v = (y + 0.5) / kSide;
        const Rgba a = picture.linear(u, v), b = picture.linear(u + (0.5 - u) * 0.5, v + (0.5 - v) * 0.5);
        return Rgba{0.5 * (a[0] + b[0]), 0.5 * (a[1] + b[1]), 0.5 * (a[2] + b[2]), 0.5 * (a[3] + b[3])};
    });
}

// The distance from the light's place (px, py) to the farthest corner of the picture.
f64 raysReach(f64 px, f64 py) {
    return std::hypot(std::max(px, 1.0 - px), std::max(py, 1.0 - py));
}

TEST_F(BloomRaysRoutineTest, TheReductionModeResamplesAboutTheLightReducesAlongTheRayAndUnwraps) {
    const GlowPicture picture = glowNoise(16, 16, 19u);
    const f32 world[3] = {0, 0, 0}, white[3] = {1, 1, 1};
    for (const auto& [px, py] : {std::pair{0.5, 0.5}, std::pair{0.2, 0.85}, std::pair{1.3, -0.2}}) {
        SCOPED_TRACE(::testing::Message() << "light " << px << "," << py);
        const f64 reach = raysReach(px, py);
        const std::vector<f32> light = raysLight(static_cast<f32>(px), static_cast<f32>(py), 0.5f, 0.0f,
                                                 world, 1.0f, 0.0f, 8.0f, 1.0f, white);
        // The resample: texel (u, v) shows the picture at P + v R (cos 2 pi u, sin 2 pi u).
        useTarget(8, 8);
        useSource(0, picture);
        usePixel("raysprefilter", {glowFloats("gGodRaysLight", 0, 5), glowSampler("s__FilterTexture0", 0)},
                 {0, 0, kRaysWordMark | 5u << 8 | 1u});
        constants(0, light);
        u32 off = 0;
        expectPicture(drawAndRead(), [&](u32 x, u32 y) {
            const f64 u = (x + 0.5) / 8, v = (y + 0.5) / 8;
            const f64 sx = px + v * reach * std::cos(2 * M_PI * u),
                      sy = py + v * reach * std::sin(2 * M_PI * u);
            if (sx < 0 || sx > 1 || sy < 0 || sy > 1) {
                ++off;
                return Rgba{0, 0, 0, 1};
            }
            Rgba c = picture.at(static_cast<s64>(sx * 16), static_cast<s64>(sy * 16));
            c[3] = 1.0;
            return c;
        });
        // Some rays leave the picture before their end, but not all.
        EXPECT_GT(off, 0u);
        EXPECT_LT(off, 64u);

        // The unwrap: a screen pixel reads the summed levels at its polar place, over their count.
        useTarget(8, 8);
        useSource(0, picture, true);
        usePixel("raysunwrap", {glowFloats("gGodRaysLight", 0, 5), glowSampler("s__FilterTexture0", 0)},
                 {0, 0});
        constants(0, light);
        expectPicture(drawAndRead(), [&](u32 x, u32 y) {
            const f64 dx = (x + 0.5) / 8 - px, dy = (y + 0.5) / 8 - py;
            f64 angle = std::atan2(dy, dx) / (2 * M_PI);
            if (angle < 0)
                angle += 1;
            Rgba c = picture.linear(angle, std::hypot(dx, dy) / reach);
            for (f64& v : c)
                v /= 5.0;
            return c;
        });
    }
    // A reduction: each texel the mean of the two rows of the level above one row nearer the light
    // than those under it.
    useTarget(16, 8);
    useSource(0, picture, true);
    usePixel("raysreduce", {glowFloats("__FilterTexture0__invsize", 0), glowSampler("s__FilterTexture0", 0)},
             {0, 0});
    constants(0, {1.0f / 16, 1.0f / 16, 0, 0});
    expectPicture(drawAndRead(), [&](u32 x, u32 y) {
        const Rgba a = picture.at(x, 2 * static_cast<s64>(y) - 1), b = picture.at(x, 2 * y);
        return Rgba{(a[0] + b[0]) / 2, (a[1] + b[1]) / 2, (a[2] + b[2]) / 2, (a[3] + b[3]) / 2};
    });
}

TEST_F(BloomRaysRoutineTest, TheVisibilityPassCountsThePointsOfTheLightsSphereTheSceneLeavesInSight) {
    // The view-projection keeps a point as it is (w 1, or -1 for a light behind the eye); the screen
    // block maps clip x, y to (x + 1) / 2, (1 - y) / 2. The sphere of radius 0.4 at depth 0.5: its 13
    // points, the centre and rings of six at 0.2 and 0.4 across the view's right and up rows, are
    // seen where the scene's depth there is not nearer than theirs.
    struct Case {
        f32 near, far; // the scene depth on the left (top with `rows`) half and the other
        bool rows;     // the halves split across the rows
        f32 cx, cy;    // the sphere's centre
        f32 rightZ;    // the right row's depth part: (sqrt(1 - z^2), 0, z)
        f32 w;         // the projection's w
        bool depth;    // a depth source bound
        f64 share;
    };
    for (const Case& k :
         {Case{0.3f, 1.0f, false, 0.05f, 0.0f, 0.0f, 1.0f, true, 7.0 / 13},   // right of the middle
          Case{0.3f, 1.0f, false, 0.12f, 0.0f, 0.0f, 1.0f, true, 9.0 / 13},   // further right
          Case{1.0f, 0.3f, false, 0.05f, 0.0f, 0.0f, 1.0f, true, 6.0 / 13},   // the other side
          Case{0.3f, 1.0f, true, 0.05f, -0.05f, 0.0f, 1.0f, true, 9.0 / 13},  // below the middle
          Case{1.0f, 1.0f, false, 0.05f, 0.0f, 0.0f, 1.0f, true, 1.0},        // nothing in front
          Case{0.7f, 1.0f, false, 0.05f, 0.0f, 0.0f, 1.0f, true, 1.0},        // the scene behind it
          Case{0.3f, 0.3f, false, 0.05f, 0.0f, 0.0f, 1.0f, true, 0.0},        // a wall before it
          Case{0.55f, 0.55f, false, 0.05f, 0.0f, 0.6f, 1.0f, true, 7.0 / 13}, // tilted: its near half
          Case{1.0f, 1.0f, false, 0.05f, 0.0f, 0.0f, -1.0f, true, 0.0},       // behind the eye
          Case{0.3f, 0.3f, false, 0.05f, 0.0f, 0.0f, 1.0f, false, 1.0}}) {    // no depth: in sight
        SCOPED_TRACE(::testing::Message()
                     << k.near << " | " << k.far << (k.rows ? " rows" : "") << ", centre " << k.cx << ","
                     << k.cy << ", right z " << k.rightZ << ", w " << k.w << (k.depth ? "" : ", no depth"));
        useTarget(1, 1);
        std::vector<f32> depths(16);
        for (u32 i = 0; i < 16; ++i)
            depths[i] = (k.rows ? i / 4 : i % 4) < 2 ? k.near : k.far;
        useDepth(0, 4, 4, depths);
        if (!k.depth) {
            ASSERT_EQ(mDevice->setTexture(0, nullptr), kOk);
        }
        usePixel("raysvisibility",
                 {glowFloats("gOcclusionSphere", 0), glowFloats("gViewProjection", 1, 4),
                  glowFloats("gInverseView", 5, 2), glowFloats("gViewportTransform", 7),
                  glowSampler("FilterPointSampler__OcclusionDepthTexture", 0)},
                 {0, 0});
        constants(0, {k.cx, k.cy, 0.5f, 0.4f});
        constants(1, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, k.w});
        constants(5, {std::sqrt(1.0f - k.rightZ * k.rightZ), 0, k.rightZ, 0, 0, 1, 0, 0});
        constants(7, {1.0f, -1.0f, 0.5f, -0.5f});
        const f64 want = k.share;
        expectPicture(drawAndRead(), [&](u32, u32) { return Rgba{want, want, want, want}; });
    }
}

TEST_F(BloomRaysRoutineTest, TheLightsVisibilityWidensTheRadialStepsAndDimsTheComposite) {
    constexpr u32 kSide = 16;
    const GlowPicture picture = glowNoise(kSide, kSide, 23u);
    const GlowPicture factor{1, 1, {glowPack({0.5, 0.5, 0.5, 0.5})}};
    const f32 world[3] = {0, 0, 0}, white[3] = {1, 1, 1};
    std::vector<f32> light = raysLight(0.3f, 0.6f, 0.5f, 0.0f, world, 1.0f, 0.0f, 8.0f, 1.0f, white);
    light[17] = 2.0f;  // width scale
    light[18] = 0.25f; // width offset
    const f64 seen = glowUnpack(factor.texels[0])[0];
    // With the visibility read the step is 0.25 + 2 f; without it the light counts as in sight.
    for (const bool read : {true, false}) {
        SCOPED_TRACE(read);
        const f64 widen = 0.25 + 2.0 * (read ? seen : 1.0);
        std::vector<f32> table(32, 0.0f);
        for (u32 j = 0; j < 8; ++j) {
            table[2 * j] = static_cast<f32>(j);
            table[2 * j + 1] = 0.125f;
        }
        useTarget(kSide, kSide);
        useSource(0, picture, true);
        useSource(1, factor);
        std::vector<u32> words = {0, 0, 0, kRaysWordMark | 3u << 8 | 8u, kRaysWordMark | 8u << 8 | 1u};
        if (read)
            words.push_back(kRaysWordMark | 6u << 8 | 1u);
        usePixel("raysradial",
                 {glowFloats("gGodRaysLight", 0, 5), glowFloats("gGodRaysSamples", 5, 8),
                  glowSampler("s__FilterTexture0", 0),
                  glowSampler("FilterPointSampler__OcclusionFactorTexture", 1)},
                 words);
        constants(0, light);
        constants(5, table);
        expectPicture(drawAndRead(), [&](u32 x, u32 y) {
            const f64 u = (x + 0.5) / kSide, v = (y + 0.5) / kSide;
            Rgba sum{};
            for (u32 j = 0; j < 8; ++j) {
                const f64 s = j * widen / 8.0;
                const Rgba t = picture.linear(u + (0.3 - u) * s, v + (0.6 - v) * s);
                for (u32 i = 0; i < 4; ++i)
                    sum[i] += 0.125 * t[i];
            }
            return sum;
        });
    }
    // The composite's shafts scale by the light's visibility under the occlusion-alpha option.
    useTarget(kSide, kSide);
    useSource(0, picture, true);
    useSource(1, factor);
    usePixel("rayscomposite",
             {glowFloats("gGodRaysLight", 0, 5), glowSampler("s__FilterTexture0", 0),
              glowSampler("FilterPointSampler__OcclusionFactorTexture", 1)},
             {0, 0, 0, kRaysWordMark | 6u << 8 | 1u, kRaysWordMark | 7u << 8 | 1u});
    constants(0, light);
    expectPicture(drawAndRead(), [&](u32 x, u32 y) {
        const Rgba p = picture.at(x, y);
        return Rgba{seen * p[0], seen * p[1], seen * p[2], 0.0};
    });
}

TEST_F(BloomRaysRoutineTest, TheCompositeTintsTheShaftsPlainOrThroughTheGamma) {
    const GlowPicture shafts = glowNoise(6, 6, 17u);
    const f32 colour[3] = {0.9f, 0.7f, 0.4f};
    for (const f64 gamma : {1.0, 2.2, 0.5}) {
        SCOPED_TRACE(gamma);
        const bool curved = gamma != 1.0;
        useTarget(6, 6);
        useSource(0, shafts, true);
        std::vector<u32> words = {0, 0};
        if (curved)
            words.push_back(kRaysWordMark | 4u << 8 | 1u);
        usePixel("rayscomposite", {glowFloats("gGodRaysLight", 0, 5), glowSampler("s__FilterTexture0", 0)},
                 words);
        const f32 world[3] = {0, 0, 0};
        constants(
            0, raysLight(0.5f, 0.5f, 0.5f, 0.0f, world, 1.0f, 0.0f, 8.0f, static_cast<f32>(gamma), colour));
        expectPicture(drawAndRead(), [&](u32 x, u32 y) {
            const Rgba s = shafts.at(x, y);
            Rgba out{0, 0, 0, 0};
            for (u32 i = 0; i < 3; ++i)
                out[i] = colour[i] * std::pow(s[i], gamma);
            return out;
        });
    }
    // Without the light block the rays are white and the gamma program raises by 1.
    useTarget(6, 6);
    useSource(0, shafts, true);
    usePixel("rayscomposite", {glowSampler("s__FilterTexture0", 0)}, {0, 0, kRaysWordMark | 4u << 8 | 1u});
    expectPicture(drawAndRead(), [&](u32 x, u32 y) {
        const Rgba s = shafts.at(x, y);
        return Rgba{s[0], s[1], s[2], 0.0};
    });
}

// ---- The run forms.
//
// Each routine drawn through a fast device, which runs rows of pixels through its run form, and
// through the plain rasteriser, which runs its per-pixel entry: the same bytes over seeded maps of
// the formats the filters bind (8-bit, sRGB-read 8-bit, 10-bit and half-float), into both target
// kinds the filters draw into.

using testing::PlainFastCase;

const std::vector<Format> kGlowTargets = {Format::A8R8G8B8, Format::A16B16G16R16F};
const testing::PlainFastMap kGlowPoint{Format::A8R8G8B8, 16, 16, kGlowPointFilter};
const testing::PlainFastMap kGlowLinear{Format::A8R8G8B8, 16, 16, kGlowLinearFilter};
const testing::PlainFastMap kGlowHalves{Format::A16B16G16R16F, 16, 16, kGlowPointFilter};
const testing::PlainFastMap kGlowHalvesLinear{Format::A16B16G16R16F, 12, 20, kGlowLinearFilter};
const testing::PlainFastMap kGlowTenBits{Format::A2B10G10R10, 16, 16, kGlowLinearFilter};
const testing::PlainFastMap kGlowPointX{Format::X8R8G8B8, 16, 16, kGlowPointFilter};
const testing::PlainFastMap kGlowPoint1555{Format::A1R5G5B5, 16, 16, kGlowPointFilter};
const testing::PlainFastMap kGlowPoint565{Format::R5G6B5, 16, 16, kGlowPointFilter};
const testing::PlainFastMap kGlowPointBgr{Format::A8B8G8R8, 16, 16, kGlowPointFilter};
const testing::PlainFastMap kGlowPointBorder{
    Format::A8R8G8B8, 16, 16, kGlowPointFilter, nullptr, true, false, 0, 4};
const testing::PlainFastMap kGlowUnbound{Format::A8R8G8B8, 16, 16, kGlowPointFilter, nullptr, false};

TEST(BloomRunForms, EveryRoutineDrawsAsThePlainPathBitForBit) {
    using testing::plainFastFloats;
    const std::vector<ShaderConstant> constants = {plainFastFloats("gFilterColor", 0),
                                                   plainFastFloats("gFilterSampleTable", 1, 9),
                                                   plainFastFloats("gFishEye", 10)};
    std::vector<std::array<f32, 4>> registers(11, {0.0f, 0.0f, 0.0f, 0.0f});
    registers[0] = {1.2f, 0.9f, 0.7f, 0.3f};
    // Offsets off the texel grid along both axes, Gaussian-like weights.
    for (u32 k = 0; k < 7; ++k)
        registers[1 + k] = {0.021f * static_cast<f32>(k + 1), -0.007f * static_cast<f32>(k + 1), 0.0f, 0.0f};
    registers[8] = {0.2f, 0.17f, 0.12f, 0.08f};
    registers[9] = {0.05f, 0.03f, 0.015f, 0.01f};
    registers[10] = {0.35f, 0.0f, 0.0f, 0.0f};
    const std::vector<PlainFastCase> cases = {
        {"bloomextract", {0, 0}, {kGlowPoint}, kGlowTargets},
        {"bloomextract", {5, kDecodeSrgbRead}, {kGlowPoint}, {Format::A8R8G8B8}},
        {"bloomextract", {0, 0}, {kGlowHalves}, kGlowTargets},
        {"bloomextractchannels", {0, 0}, {kGlowLinear}, kGlowTargets},
        {"bloomextractchannels", {5, kDecodeSrgbRead}, {kGlowPoint}, {Format::A8R8G8B8}},
        {"bloomextractchannels", {0, 0}, {kGlowHalvesLinear}, kGlowTargets},
        {"bloomcone", {0, 0}, {kGlowLinear}, kGlowTargets},
        {"bloomcone", {5, kDecodeSrgbRead}, {kGlowLinear}, {Format::A8R8G8B8}},
        {"bloomcone", {0, 0}, {kGlowTenBits}, kGlowTargets},
        {"bloomcone", {0, 0}, {kGlowPoint}, kGlowTargets},
        {"bloomcone", {5, kDecodeSrgbRead}, {kGlowPoint}, {Format::A8R8G8B8}},
        {"bloomcone", {0, 0}, {kGlowHalves}, kGlowTargets},
        // Point taps read from the texels: bytes / 255 without alpha, two-byte texels and bytes in the
        // other order by table, the border colour past the map's edge (decoded as the texels are).
        {"bloomcone", {0, 0}, {kGlowPointX}, kGlowTargets},
        {"bloomcone", {0, 0}, {kGlowPoint1555}, {Format::A16B16G16R16F}},
        {"bloomcone", {5, kDecodeSrgbRead}, {kGlowPoint1555}, {Format::A8R8G8B8}},
        {"bloomcone", {0, 0}, {kGlowPointBorder}, {Format::A16B16G16R16F}},
        {"bloomcone", {0, 0}, {kGlowPoint565}, {Format::A16B16G16R16F}},
        {"bloomcone", {5, kDecodeSrgbRead}, {kGlowPointBgr}, {Format::A8R8G8B8}},
        {"bloomcone", {0, kDecodeSrgbRead}, {kGlowPointBorder}, {Format::A16B16G16R16F}},
        {"bloomcomposite", {0, 0, 0}, {kGlowLinear, kGlowPoint}, kGlowTargets},
        {"bloomcomposite",
         {5, kDecodeSrgbRead, kDecodeSrgbRead},
         {kGlowLinear, kGlowPoint},
         {Format::A8R8G8B8}},
        {"bloomcomposite", {0, 0, 0}, {kGlowLinear, kGlowUnbound}, kGlowTargets},
        {"bloomcomposite", {0, 0, 0}, {kGlowUnbound, kGlowHalves}, kGlowTargets},
        {"bloomcomposite", {0, 0, 0}, {kGlowHalvesLinear, kGlowHalves}, kGlowTargets},
        // Both maps read bilinearly four pixels at once: 8-bit with and without the sRGB read (alone,
        // as the scenes draw it, and over a picture), ten-bit over half floats.
        {"bloomcomposite", {5, kDecodeSrgbRead, 0}, {kGlowLinear, kGlowUnbound}, {Format::A8R8G8B8}},
        {"bloomcomposite", {0, kDecodeSrgbRead, 0}, {kGlowLinear, kGlowUnbound}, kGlowTargets},
        {"bloomcomposite",
         {5, kDecodeSrgbRead, kDecodeSrgbRead},
         {kGlowLinear, kGlowLinear},
         {Format::A8R8G8B8}},
        {"bloomcomposite", {0, 0, 0}, {kGlowTenBits, kGlowHalvesLinear}, kGlowTargets},
        {"fisheye", {0, 0}, {kGlowLinear}, kGlowTargets},
        {"fisheye", {5, kDecodeSrgbRead}, {kGlowPoint}, {Format::A8R8G8B8}},
        {"fisheye", {0, 0}, {kGlowHalves}, kGlowTargets},
    };
    testing::expectPlainFastTable(cases, constants, registers);
    // Taps many map widths off on maps that wrap and mirror, and taps held at the coordinates' reach
    // on a map so wide that its texel position there leaves the lanes.
    std::vector<std::array<f32, 4>> far = registers;
    far[2] = {3.0e5f, -2.5f, 0.0f, 0.0f};
    far[5] = {-7.25f, 1.0e9f, 0.0f, 0.0f};
    testing::PlainFastMap wrap = kGlowPoint, mirror = kGlowPoint, wide = kGlowPoint;
    wrap.address = 1;
    mirror.address = 2;
    wide.width = 128;
    wide.height = 4;
    const std::vector<PlainFastCase> farCases = {
        {"bloomcone", {0, 0}, {wrap}, {Format::A16B16G16R16F}},
        {"bloomcone", {0, 0}, {mirror}, {Format::A16B16G16R16F}},
        {"bloomcone", {0, 0}, {wide}, {Format::A16B16G16R16F}},
        {"bloomblur", {0, 0}, {wrap}, {Format::A16B16G16R16F}},
        {"bloomblur", {0, kDecodeSrgbRead}, {wide}, {Format::A8R8G8B8}},
    };
    testing::expectPlainFastTable(farCases, constants, far);
}

// The blur over a glow of one texel's bytes but for a few sparks along diagonals: runs whose taps
// read none, runs with one at the reach of their farthest tap along either axis or just past it,
// runs at the level's edges under each address mode; taps on texels and between them, maps as
// large as the target and smaller, texels of two, four and eight bytes; a black glow whose alpha
// differs; weights whose products with black are -0 and NaN.
TEST(BloomRunForms, TheBlurOfAGlowDarkButForSparksReadsAsTheSamplerDoes) {
    using testing::PlainFastDraw;
    using testing::PlainFastMap;
    const auto glow = [](Format f, u32 w, u32 h, u32 every, u32 address = 3, bool loneAlpha = false) {
        PlainFastMap m{f, w, h, kGlowPointFilter};
        m.loneTexels = every;
        m.address = address;
        m.loneAlpha = loneAlpha;
        return m;
    };
    // Colour 0 but for sparks every few rows, alpha not the same from texel to texel.
    PlainFastMap alphas{Format::A8R8G8B8, 200, 64, kGlowPointFilter};
    alphas.litRows = 16;
    const f32 inf = std::numeric_limits<f32>::infinity();
    struct Case {
        PlainFastMap map;
        f32 du, dv; // offset k is k times these
        u32 decode;
        std::array<f32, 4> weights = {0.2f, 0.17f, 0.12f, 0.08f}, more = {0.05f, 0.03f, 0.015f, 0.01f};
        u32 width = 200; // the target's
    };
    const std::vector<Case> cases = {
        {glow(Format::A8R8G8B8, 200, 64, 100), 1.0f / 200, 0.0f, 0},
        {glow(Format::A8R8G8B8, 200, 64, 100), 1.0f / 200, 0.0f, kDecodeSrgbRead},
        {glow(Format::A8R8G8B8, 200, 64, 100), 0.0f, 1.0f / 64, 0},
        {glow(Format::A16B16G16R16F, 200, 64, 100), 0.0f, 1.0f / 64, 0},
        {glow(Format::R5G6B5, 200, 64, 90, 1), 1.0f / 200, 0.0f, 0},
        {glow(Format::X8R8G8B8, 200, 64, 100, 4), 0.9f / 200, 0.6f / 64, 0},
        {glow(Format::A8R8G8B8, 200, 64, 100, 2), -0.7f / 200, 1.3f / 64, 0},
        {glow(Format::A8R8G8B8, 100, 32, 50), 1.0f / 100, 0.0f, 0},
        {alphas, 1.0f / 200, 0.0f, 0},
        {glow(Format::A16B16G16R16F, 100, 32, 40), 0.0f, 1.0f / 32, 0},
        {glow(Format::A8R8G8B8, 200, 64, 100),
         1.0f / 200,
         0.0f,
         0,
         {-0.2f, inf, 0.12f, -0.0f},
         {0.05f, -0.03f, 0.0f, -inf}},
        {glow(Format::A16B16G16R16F, 200, 64, 100),
         0.0f,
         1.0f / 64,
         0,
         {-0.0f, -0.17f, 0.12f, 0.08f},
         {-0.05f, 0.03f, -0.015f, 0.01f}},
        // Runs narrower than eight texels: every texel compared one at a time, sparks of alpha alone
        // too.
        {glow(Format::A8R8G8B8, 6, 64, 40),
         0.0f,
         1.0f / 64,
         0,
         {0.2f, 0.17f, 0.12f, 0.08f},
         {0.05f, 0.03f, 0.015f, 0.01f},
         6},
        {glow(Format::A8R8G8B8, 6, 64, 40, 3, true),
         0.0f,
         1.0f / 64,
         0,
         {0.2f, 0.17f, 0.12f, 0.08f},
         {0.05f, 0.03f, 0.015f, 0.01f},
         6},
    };
    for (size_t i = 0; i < cases.size(); ++i)
        for (const Format target : kGlowTargets) {
            const Case& c = cases[i];
            if (c.decode != 0 && target != Format::A8R8G8B8)
                continue;
            PlainFastDraw draw;
            draw.routine = "bloomblur";
            draw.words = {c.decode != 0 ? 5u : 0u, c.decode};
            draw.constants = {testing::plainFastFloats("gFilterSampleTable", 0, 9)};
            for (u32 k = 1; k <= 7; ++k)
                draw.registers.push_back(
                    {c.du * static_cast<f32>(k), c.dv * static_cast<f32>(k), 0.0f, 0.0f});
            draw.registers.push_back(c.weights);
            draw.registers.push_back(c.more);
            draw.maps = {c.map};
            draw.target = target;
            draw.width = c.width;
            draw.height = 64;
            SCOPED_TRACE(::testing::Message() << "case " << i << " into format " << static_cast<u32>(target));
            testing::expectPlainFastAlike(draw);
        }
}

// The composite's 8-bit levels read from their texels: enlarged (neighbours share corners),
// as large as the target (texel centres), reduced (corners skip texels), odd sizes, every address
// mode at the edges, v along a row or changing along it, over a picture or alone.
TEST(BloomRunForms, TheCompositeReadsItsLevelsAsTheSamplerDoes) {
    using testing::PlainFastDraw;
    using testing::PlainFastMap;
    const auto map = [](Format f, u32 w, u32 h, u32 address = 3) {
        PlainFastMap m{f, w, h, kGlowLinearFilter};
        m.address = address;
        return m;
    };
    struct Case {
        std::vector<u32> words;
        std::vector<PlainFastMap> maps;
        f32 skew;
    };
    const std::vector<Case> cases = {
        {{5, kDecodeSrgbRead, 0}, {map(Format::A8R8G8B8, 4, 3), kGlowUnbound}, 0.0f},
        {{0, 0, 0}, {map(Format::A8R8G8B8, 7, 5), kGlowUnbound}, 0.0f},
        {{0, 0, 0}, {map(Format::A8R8G8B8, 40, 24), map(Format::A8R8G8B8, 40, 24)}, 0.0f},
        {{5, kDecodeSrgbRead, kDecodeSrgbRead},
         {map(Format::A8R8G8B8, 10, 6), map(Format::A8R8G8B8, 40, 24)},
         0.0f},
        {{0, 0, 0}, {map(Format::A8R8G8B8, 64, 40), map(Format::A8R8G8B8, 13, 24)}, 0.0f},
        {{0, kDecodeSrgbRead, 0}, {map(Format::A8R8G8B8, 16, 16, 1), kGlowUnbound}, 0.0f},
        {{0, 0, 0}, {map(Format::A8R8G8B8, 16, 8, 4), map(Format::A8R8G8B8, 9, 9, 2)}, 0.0f},
        {{0, 0, 0}, {map(Format::A8R8G8B8, 5, 3), map(Format::A8R8G8B8, 40, 24)}, 0.35f},
        {{5, kDecodeSrgbRead, 0}, {map(Format::A8R8G8B8, 20, 12), kGlowUnbound}, -0.2f},
        // Formats the texel reads leave to the sampler, beside one they take.
        {{0, 0, 0}, {map(Format::X8R8G8B8, 10, 6), map(Format::A8R8G8B8, 20, 12)}, 0.0f},
        {{0, 0, 0}, {map(Format::A8R8G8B8, 10, 6), map(Format::A8B8G8R8, 20, 12)}, 0.0f},
    };
    for (size_t i = 0; i < cases.size(); ++i)
        for (const Format target : kGlowTargets) {
            PlainFastDraw draw;
            draw.routine = "bloomcomposite";
            draw.words = cases[i].words;
            draw.constants = {testing::plainFastFloats("gFilterColor", 0)};
            draw.registers = {{1.2f, 0.9f, 0.7f, 0.3f}};
            draw.maps = cases[i].maps;
            draw.target = target;
            draw.skew = cases[i].skew;
            SCOPED_TRACE(::testing::Message() << "case " << i << " into format " << static_cast<u32>(target));
            testing::expectPlainFastAlike(draw);
        }
}

// The composite's and the level sum's levels read along lines converted once a run: runs of 1-7
// pixels (targets that narrow), levels enlarged, as large as the target, reduced and reduced past
// what a run's lines hold, v on a texel's centre or between two, v changing along a row, under
// each address mode at the edges, glows mostly black.
TEST(BloomRunForms, ShortRowsAndWideLevelsReadAsTheSamplerDoes) {
    using testing::PlainFastDraw;
    using testing::PlainFastMap;
    const auto map = [](u32 w, u32 h, u32 address = 3, Format f = Format::A8R8G8B8) {
        PlainFastMap m{f, w, h, kGlowLinearFilter};
        m.address = address;
        return m;
    };
    const auto lit = [&](u32 w, u32 h, u32 every, u32 address = 3) {
        PlainFastMap m = map(w, h, address);
        m.litRows = every;
        return m;
    };
    const u32 srgb = kDecodeSrgbRead;
    struct Case {
        const char* routine;
        std::vector<u32> words;
        std::vector<PlainFastMap> maps;
        u32 width, height;
        f32 skew = 0.0f;
        std::array<f32, 4> colour = {1.2f, 0.9f, 0.7f, 0.3f}; // gFilterColor
    };
    // A tint whose products with a black glow are -0 and NaN.
    const std::array<f32, 4> oddTint = {-1.5f, std::numeric_limits<f32>::infinity(), 0.5f, 0.3f};
    const std::vector<Case> cases = {
        {"bloomcomposite", {5, srgb, 0}, {map(2, 3), kGlowUnbound}, 1, 5},
        {"bloomcomposite", {5, srgb, 0}, {map(3, 2), kGlowUnbound}, 2, 3},
        {"bloomcomposite", {0, 0, 0}, {map(2, 2), map(3, 4)}, 3, 4},
        {"bloomcomposite", {5, srgb, srgb}, {map(1, 6), map(5, 6)}, 5, 6},
        {"bloomcomposite", {0, srgb, 0}, {map(3, 4, 1), map(6, 4, 2)}, 6, 4},
        {"bloomcomposite", {0, 0, srgb}, {map(2, 2, 4), map(7, 7, 4)}, 7, 7},
        {"bloomcomposite", {5, srgb, 0}, {map(9, 3), kGlowUnbound}, 7, 3, 0.3f},
        {"bloomcomposite", {0, 0, 0}, {map(100, 12, 1), map(200, 24)}, 40, 12},
        {"bloomcomposite", {5, srgb, srgb}, {map(300, 5, 2), map(81, 5, 4)}, 40, 5},
        {"bloomcomposite", {0, 0, 0}, {map(16, 6, 3, Format::X8R8G8B8), map(70, 6)}, 64, 6},
        // A glow black but for a spark every few rows: runs whose lines hold none, runs whose only
        // spark is in the lower line or in the last column they read, alone and over a picture.
        {"bloomcomposite", {5, srgb, 0}, {lit(16, 12, 4), kGlowUnbound}, 64, 48},
        {"bloomcomposite", {0, srgb, 0}, {lit(17, 10, 3), kGlowUnbound}, 61, 20},
        {"bloomcomposite", {5, srgb, srgb}, {lit(20, 8, 5), map(40, 16)}, 40, 16},
        {"bloomcomposite", {0, 0, 0}, {lit(9, 9, 2, 1), map(36, 18)}, 36, 18},
        {"bloomcomposite", {0, srgb, 0}, {lit(16, 12, 4), kGlowUnbound}, 64, 48, 0.0f, oddTint},
        {"bloomcomposite", {0, 0, 0}, {lit(16, 12, 4), map(64, 48)}, 64, 48, 0.0f, oddTint},
        {"bloomsum", {5, srgb, 0, srgb, srgb}, {kGlowUnbound, map(3, 2), map(2, 1), map(1, 1)}, 6, 4},
        {"bloomsum", {0, 0, 0, 0, 0}, {map(7, 3), map(2, 3), map(4, 1), map(5, 2)}, 7, 3},
        {"bloomsum", {0, srgb, 0, srgb, 0}, {map(1, 2), kGlowUnbound, map(3, 5, 1), map(2, 2, 2)}, 1, 5},
        {"bloomsum", {5, srgb, 0, srgb, srgb}, {map(5, 4), map(10, 8), map(3, 2, 4), map(2, 1)}, 5, 4},
        {"bloomsum", {0, 0, 0, 0, 0}, {map(20, 6), map(40, 6), map(90, 6), map(200, 6, 1)}, 40, 6},
        {"bloomsum", {0, srgb, 0, srgb, srgb}, {map(64, 3), map(33, 3), map(16, 3), map(131, 3)}, 64, 3},
        {"bloomsum", {0, 0, 0, 0, 0}, {map(4, 3), map(8, 3), map(16, 3), map(30, 3)}, 9, 3, -0.25f},
        // Levels black but for a spark every few rows, beside levels that are not and the unbound
        // one: runs whose lines of a level hold none, runs whose only spark is in the lower line or
        // the last column they read; decoded and not.
        {"bloomsum",
         {5, srgb, 0, srgb, srgb},
         {lit(16, 12, 4), kGlowUnbound, lit(8, 6, 2), lit(4, 3, 3)},
         64,
         48},
        {"bloomsum", {0, 0, 0, 0, 0}, {lit(17, 10, 3), map(61, 20), lit(9, 5, 2, 1), map(5, 3)}, 61, 20},
        {"bloomsum",
         {0, srgb, 0, srgb, 0},
         {map(20, 8), lit(40, 16, 5), lit(10, 4, 3, 2), lit(5, 2, 1)},
         40,
         16},
        {"bloomsum",
         {0, srgb, 0, 0, srgb},
         {lit(20, 8, 5), kGlowUnbound, lit(10, 4, 2), lit(5, 2, 2)},
         40,
         16,
         0.3f},
    };
    for (size_t i = 0; i < cases.size(); ++i)
        for (const Format target : kGlowTargets) {
            PlainFastDraw draw;
            draw.routine = cases[i].routine;
            draw.words = cases[i].words;
            draw.constants = {testing::plainFastFloats("gFilterColor", 0)};
            draw.registers = {cases[i].colour};
            draw.maps = cases[i].maps;
            draw.target = target;
            draw.width = cases[i].width;
            draw.height = cases[i].height;
            draw.skew = cases[i].skew;
            SCOPED_TRACE(::testing::Message() << "case " << i << " into format " << static_cast<u32>(target));
            testing::expectPlainFastAlike(draw);
        }
}

TEST(GodRaysRunForms, EveryRoutineDrawsAsThePlainPathBitForBit) {
    using testing::plainFastFloats;
    using testing::PlainFastMap;
    const std::vector<ShaderConstant> constants = {
        plainFastFloats("gGodRaysLight", 0, 5),    plainFastFloats("gInverseViewProjection", 5, 4),
        plainFastFloats("gGodRaysSamples", 9, 8),  plainFastFloats("gOcclusionSphere", 17),
        plainFastFloats("gViewProjection", 18, 4), plainFastFloats("gInverseView", 22, 2),
        plainFastFloats("gViewportTransform", 24), plainFastFloats("__FilterTexture0__invsize", 25)};
    std::vector<std::array<f32, 4>> registers(26, {0.0f, 0.0f, 0.0f, 0.0f});
    // The light at (0.6, 0.4), depth 0.5, mask weight 0.7, world (2, -1, 0.5), radius 6; threshold
    // 0.2, 16 samples, gamma 2.2; the rays' colour; the occlusion width's scale and offset.
    registers[0] = {0.6f, 0.4f, 0.5f, 0.7f};
    registers[1] = {2.0f, -1.0f, 0.5f, 6.0f};
    registers[2] = {0.0f, 0.2f, 16.0f, 2.2f};
    registers[3] = {1.0f, 0.9f, 0.6f, 0.0f};
    registers[4] = {0.0f, 0.5f, 0.75f, 0.0f};
    registers[5] = {10.0f, 0.0f, 0.0f, 0.0f};
    registers[6] = {0.0f, 10.0f, 0.0f, 0.0f};
    registers[7] = {0.0f, 0.0f, 1.0f, 0.0f};
    registers[8] = {0.0f, 0.0f, 0.0f, 1.0f};
    // The samples' (offset, weight) pairs, two to a register, off the texel grid.
    for (u32 j = 0; j < 16; ++j) {
        f32* pair = registers[9 + j / 2].data() + 2 * (j % 2);
        pair[0] = static_cast<f32>(j) * 0.93f;
        pair[1] = std::pow(0.9f, static_cast<f32>(j)) / 16.0f;
    }
    // A sphere 5 in front of the eye, seen through a perspective: clip (x / 2, y / 2, 2 - z / 10, -z),
    // its points at depth 0.5.
    registers[17] = {0.4f, -0.3f, -5.0f, 1.5f};
    registers[18] = {0.5f, 0.0f, 0.0f, 0.0f};
    registers[19] = {0.0f, 0.5f, 0.0f, 0.0f};
    registers[20] = {0.0f, 0.0f, -0.1f, -1.0f};
    registers[21] = {0.0f, 0.0f, 2.0f, 0.0f};
    registers[22] = {1.0f, 0.0f, 0.0f, 0.0f};
    registers[23] = {0.0f, 1.0f, 0.0f, 0.0f};
    registers[24] = {1.0f, -1.0f, 0.5f, -0.5f};
    registers[25] = {1.0f / 16.0f, 1.0f / 16.0f, 0.0f, 0.0f};
    const auto word = [](u32 field, u32 value) { return kRaysWordMark | field << 8 | value; };
    PlainFastMap depth{Format::R32F, 16, 16, kGlowPointFilter, "FilterPointSampler__FilterDepthTexture"};
    depth.unitDepths = true;
    const PlainFastMap packedDepth{Format::A8R8G8B8, 16, 16, kGlowPointFilter,
                                   "FilterPointSampler__FilterDepthTexture"};
    PlainFastMap sphereDepth{Format::R32F, 16, 16, kGlowPointFilter,
                             "FilterPointSampler__OcclusionDepthTexture"};
    sphereDepth.unitDepths = true;
    const PlainFastMap factor{Format::A8R8G8B8, 1, 1, kGlowPointFilter,
                              "FilterPointSampler__OcclusionFactorTexture"};
    const u32 occlusionOn = word(6, 1), alphaBy = word(7, 1), widthBy = word(8, 1);
    PlainFastMap signedHalves = kGlowHalvesLinear;
    signedHalves.signedHalves = true;
    const std::vector<PlainFastCase> cases = {
        {"raysprefilter", {0, 0, 0}, {kGlowPoint, depth}, kGlowTargets},
        {"raysprefilter", {0, 0, 0, word(1, 1)}, {kGlowPoint, depth}, kGlowTargets},
        {"raysprefilter", {0, 0, 0, word(1, 2), word(2, 1)}, {kGlowLinear, depth}, kGlowTargets},
        {"raysprefilter", {0, 0, 0, word(1, 3)}, {kGlowHalves, depth}, kGlowTargets},
        {"raysprefilter",
         {5, kDecodeSrgbRead, kEncodeDepth24, word(1, 3)},
         {kGlowPoint, packedDepth},
         {Format::A8R8G8B8}},
        {"raysprefilter", {0, 0, 0, word(5, 1), word(1, 2)}, {kGlowLinear, depth}, kGlowTargets},
        {"raysradial", {0, 0, word(3, 16)}, {kGlowLinear}, kGlowTargets},
        {"raysradial", {0, 0, word(3, 8)}, {kGlowHalvesLinear}, kGlowTargets},
        {"raysradial",
         {5, kDecodeSrgbRead, 0, word(3, 16), occlusionOn, widthBy},
         {kGlowLinear, factor},
         {Format::A8R8G8B8}},
        {"raysradial", {0, 0, 0, word(3, 8), occlusionOn, widthBy}, {kGlowTenBits, factor}, kGlowTargets},
        {"raysradial", {0, kDecodeSrgbRead, word(3, 16)}, {kGlowLinear}, kGlowTargets},
        {"raysradial", {0, 0, word(3, 5)}, {kGlowPoint}, kGlowTargets},
        {"raysreduce", {0, 0}, {kGlowLinear}, kGlowTargets},
        {"raysreduce", {0, 0}, {kGlowHalves}, kGlowTargets},
        {"raysunwrap", {0, 0}, {kGlowLinear}, kGlowTargets},
        {"raysunwrap", {5, kDecodeSrgbRead}, {kGlowPoint}, {Format::A8R8G8B8}},
        {"rayscomposite", {0, 0}, {kGlowLinear}, kGlowTargets},
        {"rayscomposite", {0, 0, word(4, 1)}, {kGlowHalvesLinear}, kGlowTargets},
        {"rayscomposite",
         {5, kDecodeSrgbRead, 0, word(4, 1), occlusionOn, alphaBy},
         {kGlowPoint, factor},
         {Format::A8R8G8B8}},
        // The bilinear composites four pixels at once: sRGB reads under the gamma and the light's
        // visibility, ten-bit texels.
        {"rayscomposite",
         {5, kDecodeSrgbRead, 0, word(4, 1), occlusionOn, alphaBy},
         {kGlowLinear, factor},
         {Format::A8R8G8B8}},
        {"rayscomposite", {0, kDecodeSrgbRead, 0, occlusionOn, alphaBy}, {kGlowLinear, factor}, kGlowTargets},
        {"rayscomposite", {0, 0}, {kGlowTenBits}, kGlowTargets},
        {"rayscomposite", {0, 0, word(4, 1)}, {signedHalves}, kGlowTargets},
        {"rayscomposite", {0, 0}, {signedHalves}, kGlowTargets},
        {"raysvisibility", {0, 0}, {sphereDepth}, {Format::R32F, Format::A8R8G8B8}},
        {"raysvisibility",
         {0, kEncodeDepth24},
         {{Format::A8R8G8B8, 16, 16, kGlowPointFilter, "FilterPointSampler__OcclusionDepthTexture"}},
         {Format::R32F}},
        {"raysvisibility",
         {0, 0},
         {{Format::R32F, 16, 16, kGlowPointFilter, "FilterPointSampler__OcclusionDepthTexture", false}},
         {Format::R32F}},
    };
    testing::expectPlainFastTable(cases, constants, registers);
    // A radial pass of no sample count, or a negative one: every tap on the pixel itself.
    for (const f32 n : {0.0f, -3.0f}) {
        std::vector<std::array<f32, 4>> none = registers;
        none[2][2] = n;
        testing::expectPlainFastTable({{"raysradial", {0, 0, word(3, 16)}, {kGlowLinear}, kGlowTargets}},
                                      constants, none);
    }
}

// The composite's 8-bit shafts and the radial pass's taps read along lines converted once a run
// (a tap): runs of 1-7 pixels (targets that narrow), maps enlarged, as large as the target (texel
// centres), reduced and reduced past what a run's lines hold, v changing along a row, every
// address mode at the edges; plain, sRGB read and under the gamma.
TEST(GodRaysRunForms, TheShaftsAndTapsReadAsTheSamplerDoes) {
    using testing::PlainFastDraw;
    using testing::PlainFastMap;
    const auto map = [](u32 w, u32 h, u32 address = 3, Format f = Format::A8R8G8B8) {
        PlainFastMap m{f, w, h, kGlowLinearFilter};
        m.address = address;
        return m;
    };
    // Shafts black but for a spark in one channel every few rows: a run's groups and their
    // channels dark and lit side by side.
    const auto sparks = [&](u32 w, u32 h, u32 every) {
        PlainFastMap m = map(w, h);
        m.litRows = every;
        return m;
    };
    const u32 gamma = kRaysWordMark | 4u << 8 | 1u, srgb = kDecodeSrgbRead;
    struct Case {
        std::vector<u32> words;
        PlainFastMap shafts;
        u32 width, height;
        f32 skew = 0.0f;
    };
    const std::vector<Case> cases = {
        {{0, 0}, map(2, 3), 1, 5},
        {{5, srgb}, map(3, 2), 2, 3},
        {{0, 0, gamma}, map(4, 4), 3, 4},
        {{5, srgb, gamma}, map(5, 6), 5, 6},
        {{0, srgb}, map(3, 4, 1), 6, 4},
        {{0, 0}, map(7, 7, 2), 7, 7},
        {{0, 0, gamma}, map(10, 6, 4), 40, 24},
        {{5, srgb}, map(40, 24), 40, 24},
        {{0, 0}, map(100, 12, 1), 40, 12},
        {{5, srgb, gamma}, map(300, 5, 2), 40, 5},
        {{0, 0}, map(9, 3), 7, 3, 0.3f},
        {{0, srgb}, map(20, 12), 40, 12, -0.2f},
        {{5, srgb}, sparks(40, 24, 2), 40, 24},
        {{5, srgb, gamma}, sparks(20, 12, 3), 64, 24},
        // A format the line leaves to the sampler.
        {{0, 0}, map(16, 6, 3, Format::X8R8G8B8), 64, 6},
    };
    // The light at (0.6, 0.4), off the grid of every map; 16 samples, gamma 2.2; the rays' colour.
    std::vector<std::array<f32, 4>> registers(13, {0.0f, 0.0f, 0.0f, 0.0f});
    registers[0] = {0.6f, 0.4f, 0.5f, 0.7f};
    registers[2] = {0.0f, 0.2f, 16.0f, 2.2f};
    registers[3] = {1.0f, 0.9f, 0.6f, 0.0f};
    registers[4] = {0.0f, 0.5f, 0.75f, 0.0f};
    // The samples' (offset, weight) pairs, two to a register: the first on the pixel itself.
    for (u32 j = 0; j < 16; ++j) {
        f32* pair = registers[5 + j / 2].data() + 2 * (j % 2);
        pair[0] = static_cast<f32>(j) * 0.93f;
        pair[1] = std::pow(0.9f, static_cast<f32>(j)) / 16.0f;
    }
    const u32 samples = kRaysWordMark | 3u << 8 | 16u;
    for (size_t i = 0; i < cases.size(); ++i)
        for (const char* routine : {"rayscomposite", "raysradial"})
            for (const Format target : kGlowTargets) {
                PlainFastDraw draw;
                draw.routine = routine;
                draw.words = cases[i].words;
                if (std::string_view(routine) == "raysradial")
                    draw.words.push_back(samples);
                draw.constants = {testing::plainFastFloats("gGodRaysLight", 0, 5),
                                  testing::plainFastFloats("gGodRaysSamples", 5, 8)};
                draw.registers = registers;
                draw.maps = {cases[i].shafts};
                draw.target = target;
                draw.width = cases[i].width;
                draw.height = cases[i].height;
                draw.skew = cases[i].skew;
                SCOPED_TRACE(::testing::Message()
                             << routine << " case " << i << " into format " << static_cast<u32>(target));
                testing::expectPlainFastAlike(draw);
            }
}

// Taps of shafts black but for a spark in a few rows: a tap whose lines are black adds nothing to
// the colour but its alpha still counts, under weights of either sign, zeros of either sign, and
// weights that are not finite (whose products with a black sample are not zero).
TEST(GodRaysRunForms, BlackTapsAddTheirAlphaAndTheirWeightsProducts) {
    using testing::PlainFastDraw;
    using testing::PlainFastMap;
    const auto sparks = [](u32 w, u32 h, u32 every) {
        PlainFastMap m{Format::A8R8G8B8, w, h, kGlowLinearFilter};
        m.address = 3;
        m.litRows = every;
        return m;
    };
    const f32 inf = std::numeric_limits<f32>::infinity(), nan = std::numeric_limits<f32>::quiet_NaN();
    struct Case {
        std::vector<u32> words;
        PlainFastMap shafts;
        f32 weights[4];
    };
    const std::vector<Case> cases = {
        {{0, 0}, sparks(40, 24, 5), {0.2f, -0.1f, 0.05f, 0.3f}},
        {{5, kDecodeSrgbRead}, sparks(40, 24, 9), {-0.0f, 0.0f, -0.25f, 0.5f}},
        {{0, 0}, sparks(32, 12, 100), {0.1f, inf, 0.2f, 0.1f}},
        {{5, kDecodeSrgbRead}, sparks(32, 12, 100), {0.1f, 0.2f, -inf, nan}},
    };
    std::vector<std::array<f32, 4>> registers(13, {0.0f, 0.0f, 0.0f, 0.0f});
    registers[0] = {0.6f, 0.4f, 0.5f, 0.7f};
    registers[2] = {0.0f, 0.2f, 16.0f, 2.2f};
    registers[3] = {1.0f, 0.9f, 0.6f, 0.0f};
    for (size_t i = 0; i < cases.size(); ++i) {
        // Sixteen taps on the way to the light, their weights the case's four in turn.
        for (u32 j = 0; j < 16; ++j) {
            f32* pair = registers[5 + j / 2].data() + 2 * (j % 2);
            pair[0] = static_cast<f32>(j) * 0.93f;
            pair[1] = cases[i].weights[j % 4];
        }
        for (const Format target : kGlowTargets) {
            PlainFastDraw draw;
            draw.routine = "raysradial";
            draw.words = cases[i].words;
            draw.words.push_back(kRaysWordMark | 3u << 8 | 16u);
            draw.constants = {testing::plainFastFloats("gGodRaysLight", 0, 5),
                              testing::plainFastFloats("gGodRaysSamples", 5, 8)};
            draw.registers = registers;
            draw.maps = {cases[i].shafts};
            draw.target = target;
            draw.width = 64;
            draw.height = 24;
            SCOPED_TRACE(::testing::Message() << "case " << i << " into format " << static_cast<u32>(target));
            testing::expectPlainFastAlike(draw);
        }
    }
}

} // namespace
} // namespace port::gpu
