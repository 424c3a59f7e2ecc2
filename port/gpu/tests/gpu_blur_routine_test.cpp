// The blur filter's Gaussian passes and the bloom's blur and level sum, drawn through the device
// into float targets and read back as floats.

#include "port/gpu/tests/gpu_draw_support.h"
#include "port/gpu/tests/gpu_plain_fast.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace port::gpu {
namespace {

using testing::Held;
using testing::windowedParameters;

constexpr u32 kBlurDeclFloat4 = 3, kBlurDeclUnused = 17;

ShaderConstant blurFloats(const char* name, u32 at, u32 count = 1) {
    return {name, ShaderRegisterSet::Float4, at, count, ShaderDataType::Float};
}
ShaderConstant blurSampler(const char* name, u32 at) {
    return {name, ShaderRegisterSet::Sampler, at, 1, ShaderDataType::Sampler2D};
}

// A screen-quad vertex routine over an R32F target, sources of one float a texel, point sampled
// and clamped.
class BlurRoutineTest : public ::testing::Test {
protected:
    void SetUp() override {
        *mAdapter.out() = createAdapter();
        PresentParameters p = windowedParameters(4, 4);
        ASSERT_EQ(mAdapter->createDevice(0, 1, 1, 0x46, &p, mDevice.out()), kOk);
        ShaderBlobDesc vertex;
        vertex.stage = kVertexStage;
        vertex.routineId = kScreenQuadRoutineId;
        vertex.constants = {blurFloats("gTargetSize", 0)};
        vertex.outputs = {{0, 0}, {5, 0}, {5, 1}};
        const std::vector<u32> code = writeShaderBlob(vertex);
        ASSERT_EQ(mDevice->createVertexShader(code.data(), static_cast<u32>(code.size()), mVertex.out()),
                  kOk);
        ASSERT_EQ(mDevice->setVertexShader(mVertex.get()), kOk);
        ASSERT_EQ(mDevice->setRenderState(RenderState::CullMode, 1), kOk);
        ASSERT_EQ(mDevice->createVertexBuffer(1024, 0, 0, Pool::Managed, mBuffer.out()), kOk);
        const VertexElement elements[] = {{0, 0, kBlurDeclFloat4, 0, 0, 0},
                                          {kVertexElementEndStream, 0, kBlurDeclUnused, 0, 0, 0}};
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

    void useTarget(u32 width, u32 height) {
        mWidth = width;
        mHeight = height;
        ASSERT_EQ(mDevice->createTexture(width, height, 1, Usage::kRenderTarget, Format::R32F, Pool::Default,
                                         mTarget.out()),
                  kOk);
        ASSERT_EQ(mTarget->getSurfaceLevel(0, mTargetSurface.out()), kOk);
        ASSERT_EQ(mDevice->setRenderTarget(0, mTargetSurface.get()), kOk);
        ASSERT_EQ(mDevice->clear(0, nullptr, ClearFlag::kTarget, 0, 1.0f, 0), kOk);
        const f32 size[4] = {static_cast<f32>(width), static_cast<f32>(height),
                             1.0f / static_cast<f32>(width), 1.0f / static_cast<f32>(height)};
        ASSERT_EQ(mDevice->setVertexShaderConstantF(0, size, 1), kOk);
    }
    void useSource(u32 sampler, u32 width, u32 height, const std::vector<f32>& texels) {
        Held<Texture>& held = mSources[sampler];
        ASSERT_EQ(mDevice->createTexture(width, height, 1, 0, Format::R32F, Pool::Managed, held.out()), kOk);
        LockedRect locked;
        ASSERT_EQ(held->lockRect(0, &locked, nullptr, 0), kOk);
        for (u32 y = 0; y < height; ++y)
            std::memcpy(static_cast<u8*>(locked.bits) + y * locked.pitch, &texels[size_t{y} * width],
                        width * sizeof(f32));
        ASSERT_EQ(held->unlockRect(0), kOk);
        ASSERT_EQ(mDevice->setTexture(sampler, held.get()), kOk);
        for (SamplerState st : {SamplerState::AddressU, SamplerState::AddressV})
            ASSERT_EQ(mDevice->setSamplerState(sampler, st, 3), kOk);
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
        ASSERT_EQ(mDevice->createPixelShader(code.data(), static_cast<u32>(code.size()), mPixel.out()), kOk);
        ASSERT_EQ(mDevice->setPixelShader(mPixel.get()), kOk);
    }
    void constants(u32 at, const std::vector<f32>& values) {
        ASSERT_EQ(mDevice->setPixelShaderConstantF(at, values.data(), static_cast<u32>(values.size() / 4)),
                  kOk);
    }
    std::vector<f32> drawAndRead() {
        EXPECT_EQ(mDevice->drawPrimitive(PrimitiveType::TriangleStrip, 0, 2), kOk);
        std::vector<f32> out;
        Held<Texture> copy;
        Held<Surface> level;
        EXPECT_EQ(mDevice->createTexture(mWidth, mHeight, 1, 0, Format::R32F, Pool::SystemMem, copy.out()),
                  kOk);
        EXPECT_EQ(copy->getSurfaceLevel(0, level.out()), kOk);
        EXPECT_EQ(mDevice->getRenderTargetData(mTargetSurface.get(), level.get()), kOk);
        LockedRect locked;
        EXPECT_EQ(copy->lockRect(0, &locked, nullptr, Lock::kReadOnly), kOk);
        for (u32 y = 0; y < mHeight; ++y)
            for (u32 x = 0; x < mWidth; ++x)
                out.push_back(
                    reinterpret_cast<const f32*>(static_cast<const u8*>(locked.bits) + y * locked.pitch)[x]);
        copy->unlockRect(0);
        return out;
    }

    Held<Adapter> mAdapter;
    Held<Device> mDevice;
    Held<VertexShader> mVertex;
    Held<PixelShader> mPixel;
    Held<VertexDeclaration> mDeclaration;
    Held<VertexBuffer> mBuffer;
    Held<Texture> mTarget;
    Held<Surface> mTargetSurface;
    Held<Texture> mSources[4];
    u32 mWidth = 0, mHeight = 0;
};

TEST_F(BlurRoutineTest, TheGaussianPassWeighsFiveTapsAlongItsAxisInsideTheSourceRectangle) {
    // 8 x 8 texels x + 10 y; taps -2..2 texels with weights 1, 2, 4, 8, 16 (/ 31); the rectangle
    // spans the centres of texels 2 to 5 on both axes, so taps beyond them read the edge texel.
    std::vector<f32> texels(64);
    for (u32 y = 0; y < 8; ++y)
        for (u32 x = 0; x < 8; ++x)
            texels[y * 8 + x] = static_cast<f32>(x + 10 * y);
    const f32 weights[5] = {1 / 31.0f, 2 / 31.0f, 4 / 31.0f, 8 / 31.0f, 16 / 31.0f};
    const auto clamped = [](s32 i) { return static_cast<f32>(std::clamp(i, 2, 5)); };
    for (const u32 axis : {0u, 1u}) {
        SCOPED_TRACE(axis);
        useTarget(8, 8);
        useSource(0, 8, 8, texels);
        usePixel("gaussian",
                 {blurFloats("gFilterSourceRect", 0), blurFloats("gFilterOffsets", 1, 5),
                  blurFloats("gFilterPad", 6, 6), blurFloats("gFilterWeights", 12, 5),
                  blurSampler("s__FilterTexture0", 0)},
                 {0, 0, axis});
        std::vector<f32> block(17 * 4, 0.0f);
        const f32 rect[4] = {2.5f / 8, 2.5f / 8, 5.5f / 8, 5.5f / 8};
        std::copy(rect, rect + 4, block.begin());
        for (u32 k = 0; k < 5; ++k) {
            block[4 * (1 + k)] = (static_cast<f32>(k) - 2.0f) / 8.0f;
            block[4 * (12 + k)] = weights[k];
        }
        constants(0, block);
        const std::vector<f32> got = drawAndRead();
        ASSERT_EQ(got.size(), 64u);
        for (s32 y = 0; y < 8; ++y)
            for (s32 x = 0; x < 8; ++x) {
                f32 want = 0.0f;
                for (s32 k = 0; k < 5; ++k) {
                    const s32 along = (axis == 0 ? x : y) + k - 2;
                    const f32 across = static_cast<f32>(axis == 0 ? y : x);
                    want += weights[k] *
                            (axis == 0 ? clamped(along) + 10 * across : across + 10 * clamped(along));
                }
                EXPECT_NEAR(got[static_cast<size_t>(y * 8 + x)], want, 1e-4f) << x << "," << y;
            }
    }
}

// A Gaussian pass whose program lists no block copies its source: one tap of weight 1.
TEST_F(BlurRoutineTest, AGaussianPassWithoutItsBlockCopiesTheSource) {
    std::vector<f32> texels(16);
    for (u32 i = 0; i < 16; ++i)
        texels[i] = static_cast<f32>(i) / 16.0f;
    useTarget(4, 4);
    useSource(0, 4, 4, texels);
    usePixel("gaussian", {blurSampler("s__FilterTexture0", 0)}, {0, 0, 0});
    const std::vector<f32> got = drawAndRead();
    ASSERT_EQ(got.size(), texels.size());
    for (u32 i = 0; i < 16; ++i)
        EXPECT_NEAR(got[i], texels[i], 1e-6f) << i;
}

// A shadow's variance blur reads its own block: eleven offsets and weights, taps past the kernel
// weighing 0. Both moments are blurred alike: a texel's d and d^2 come out as the weighted sums the
// block gives, for the Gaussian of seven taps and for the box kernel whose outer taps fall between
// two texels (read bilinear).
TEST_F(BlurRoutineTest, TheVarianceBlurWeighsTheTapsOfTheShadowsOwnBlock) {
    constexpr u32 kSize = 16;
    std::vector<f32> texels(kSize * kSize);
    for (u32 y = 0; y < kSize; ++y)
        for (u32 x = 0; x < kSize; ++x)
            texels[y * kSize + x] = x < 7 ? 0.25f : 1.0f; // a caster's edge across the map
    const struct {
        const char* name;
        std::vector<f32> offsets, weights; // in texels
        bool linear;
    } kernels[] = {
        {"gaussian, 7 taps",
         {-3, -2, -1, 0, 1, 2, 3},
         {0.0044f, 0.054f, 0.242f, 0.3992f, 0.242f, 0.054f, 0.0044f},
         false},
        {"box, 5 taps",
         {-2.5f, -1.5f, 0, 1.5f, 2.5f},
         {2 / 9.0f, 2 / 9.0f, 1 / 9.0f, 2 / 9.0f, 2 / 9.0f},
         true},
    };
    for (const auto& k : kernels)
        for (const u32 axis : {0u, 1u}) {
            SCOPED_TRACE(::testing::Message() << k.name << " axis " << axis);
            useTarget(kSize, kSize);
            useSource(
                0, kSize, kSize, axis == 0 ? texels : [&] {
                    std::vector<f32> t(texels.size()); // the edge across the other axis
                    for (u32 y = 0; y < kSize; ++y)
                        for (u32 x = 0; x < kSize; ++x)
                            t[y * kSize + x] = texels[x * kSize + y];
                    return t;
                }());
            for (SamplerState st : {SamplerState::MagFilter, SamplerState::MinFilter})
                ASSERT_EQ(mDevice->setSamplerState(0, st, k.linear ? 2 : 1), kOk);
            usePixel("gaussian",
                     {blurFloats("gShadowBlurRect", 0), blurFloats("gShadowBlurOffsets", 1, 11),
                      blurFloats("gShadowBlurWeights", 12, 11), blurSampler("s__FilterTexture0", 0)},
                     {0, 0, axis});
            std::vector<f32> block(23 * 4, 0.0f);
            const f32 rect[4] = {0.0f, 0.0f, 1.0f, 1.0f};
            std::copy(rect, rect + 4, block.begin());
            for (size_t t = 0; t < k.offsets.size(); ++t) {
                block[4 * (1 + t)] = k.offsets[t] / kSize;
                block[4 * (12 + t)] = k.weights[t];
            }
            // A stale weight past the kernel, at offset 0, would add the centre again.
            constants(0, block);
            const std::vector<f32> got = drawAndRead();
            ASSERT_EQ(got.size(), size_t{kSize} * kSize);
            // The texel at `i` along the axis, read bilinear between texel centres.
            const auto at = [&](f32 i) {
                const f32 c = std::clamp(i, 0.0f, static_cast<f32>(kSize - 1));
                const s32 lo = static_cast<s32>(std::floor(c));
                const f32 f = c - static_cast<f32>(lo);
                const auto v = [](s32 j) { return j < 7 ? 0.25 : 1.0; };
                return v(lo) * (1.0 - f) + v(std::min(lo + 1, static_cast<s32>(kSize - 1))) * f;
            };
            for (u32 y = 0; y < kSize; ++y)
                for (u32 x = 0; x < kSize; ++x) {
                    const u32 along = axis == 0 ? x : y;
                    f64 want = 0.0;
                    for (size_t t = 0; t < k.offsets.size(); ++t)
                        want += k.weights[t] * at(static_cast<f32>(along) + k.offsets[t]);
                    EXPECT_NEAR(got[y * kSize + x], want, 1e-4) << x << "," << y;
                }
        }
}

// A variance map's mip level holds the mean of the 2 x 2 texels of the level it reads (the level
// drawn minus one), so both moments stay the means of the texels it covers.
TEST_F(BlurRoutineTest, AVarianceMipLevelIsTheMeanOfTheTwoByTwoTexelsOfTheLevelAbove) {
    constexpr u32 kSize = 8, kLevels = 3;
    Held<Texture> source;
    ASSERT_EQ(mDevice->createTexture(kSize, kSize, kLevels, 0, Format::R32F, Pool::Managed, source.out()),
              kOk);
    // Level l: texel (x, y) holds x + 10 y + 100 l, so a level read by mistake shows.
    const auto texel = [](u32 level, u32 x, u32 y) { return static_cast<f32>(x + 10 * y + 100 * level); };
    for (u32 level = 0; level < kLevels; ++level) {
        const u32 size = kSize >> level;
        LockedRect locked;
        ASSERT_EQ(source->lockRect(level, &locked, nullptr, 0), kOk);
        for (u32 y = 0; y < size; ++y)
            for (u32 x = 0; x < size; ++x)
                reinterpret_cast<f32*>(static_cast<u8*>(locked.bits) + y * locked.pitch)[x] =
                    texel(level, x, y);
        ASSERT_EQ(source->unlockRect(level), kOk);
    }
    ASSERT_EQ(mDevice->setTexture(0, source.get()), kOk);
    for (const u32 read : {0u, 1u}) {
        SCOPED_TRACE(::testing::Message() << "reading level " << read);
        const u32 size = kSize >> (read + 1);
        useTarget(size, size);
        usePixel("variancemip",
                 {blurFloats("gShadowMipLevel", 0), blurFloats("__FilterTexture0__invsize", 1),
                  blurSampler("s__FilterTexture0", 0)},
                 {0, 0});
        constants(0, {static_cast<f32>(read), 0, 0, 0, 1.0f / kSize, 1.0f / kSize, 0, 0});
        const std::vector<f32> got = drawAndRead();
        ASSERT_EQ(got.size(), size_t{size} * size);
        for (u32 y = 0; y < size; ++y)
            for (u32 x = 0; x < size; ++x) {
                const f32 want = (texel(read, 2 * x, 2 * y) + texel(read, 2 * x + 1, 2 * y) +
                                  texel(read, 2 * x, 2 * y + 1) + texel(read, 2 * x + 1, 2 * y + 1)) /
                                 4.0f;
                EXPECT_NEAR(got[y * size + x], want, 1e-4f) << x << "," << y;
            }
    }
}

TEST_F(BlurRoutineTest, TheBloomBlurMirrorsItsSevenOffsetsAroundTheCentreTap) {
    // One bright texel at 8 of 17: each pixel within seven texels of it reads the weight of its
    // distance, on either side; the pixels further away read nothing.
    const f32 weights[8] = {0.3f, 0.2f, 0.1f, 0.05f, 0.04f, 0.03f, 0.02f, 0.01f};
    std::vector<f32> impulse(17, 0.0f);
    impulse[8] = 1.0f;
    for (const bool horizontal : {true, false}) {
        SCOPED_TRACE(horizontal);
        const u32 w = horizontal ? 17 : 1, h = horizontal ? 1 : 17;
        useTarget(w, h);
        useSource(0, w, h, impulse);
        usePixel("bloomblur", {blurFloats("gFilterSampleTable", 0, 9), blurSampler("s__FilterTexture0", 0)},
                 {0, 0});
        std::vector<f32> table(36, 0.0f);
        for (u32 k = 1; k <= 7; ++k)
            table[4 * (k - 1) + (horizontal ? 0 : 1)] = static_cast<f32>(k) / 17.0f;
        std::copy(weights, weights + 8, table.begin() + 28);
        constants(0, table);
        const std::vector<f32> got = drawAndRead();
        ASSERT_EQ(got.size(), 17u);
        for (s32 i = 0; i < 17; ++i) {
            const s32 d = std::abs(i - 8);
            EXPECT_NEAR(got[static_cast<size_t>(i)], d <= 7 ? weights[d] : 0.0f, 1e-6f) << i;
        }
    }
}

TEST_F(BlurRoutineTest, TheBloomLevelSumAddsTheFourLevelsAndAnUnboundLevelZeroAddsNothing) {
    useTarget(2, 2);
    usePixel("bloomsum",
             {blurSampler("s__FilterTexture0", 0), blurSampler("s__FilterTexture1", 1),
              blurSampler("s__FilterTexture2", 2), blurSampler("s__FilterTexture3", 3)},
             {0, 0, 0, 0, 0});
    // Level 0 at the target's size; levels 1-3 smaller, each one value.
    useSource(0, 1, 1, {1.0f});
    useSource(2, 1, 1, {10.0f});
    useSource(3, 1, 1, {100.0f});
    useSource(1, 2, 2, {1000.0f, 2000.0f, 3000.0f, 4000.0f});
    const std::vector<f32> withLevel0 = drawAndRead();
    ASSERT_EQ(withLevel0.size(), 4u);
    for (u32 i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(withLevel0[i], 1000.0f * static_cast<f32>(i + 1) + 111.0f) << i;
    ASSERT_EQ(mDevice->setTexture(1, nullptr), kOk);
    for (const f32 v : drawAndRead())
        EXPECT_FLOAT_EQ(v, 111.0f);
    // Level 0 cannot key the program, so it decodes as level 1 does: all four read as sRGB here,
    // though its own word says nothing.
    usePixel("bloomsum",
             {blurSampler("s__FilterTexture0", 0), blurSampler("s__FilterTexture1", 1),
              blurSampler("s__FilterTexture2", 2), blurSampler("s__FilterTexture3", 3)},
             {0, kDecodeSrgbRead, 0, kDecodeSrgbRead, kDecodeSrgbRead});
    for (u32 level = 0; level < 4; ++level)
        useSource(level, 1, 1, {0.5f});
    const f64 decoded = std::pow((0.5 + 0.055) / 1.055, 2.4);
    for (const f32 v : drawAndRead())
        EXPECT_NEAR(v, 4.0 * decoded, 2e-3);
}

// ---- The run forms.
//
// Every routine of the file drawn through a fast device, which runs rows of pixels through its run
// form, and through the plain rasteriser, which runs its per-pixel entry: the same bytes over seeded
// maps (8-bit, sRGB-read, 10-bit and half-float pictures, float depths for the shadow's moments).

using testing::PlainFastCase;

TEST(BlurRunForms, EveryRoutineDrawsAsThePlainPathBitForBit) {
    using testing::plainFastFloats;
    using testing::PlainFastMap;
    // The filter's block, the bloom's table and the mip level; or the shadow's blur block.
    const std::vector<ShaderConstant> filter = {
        plainFastFloats("gFilterSourceRect", 0),  plainFastFloats("gFilterOffsets", 1, 5),
        plainFastFloats("gFilterWeights", 12, 5), plainFastFloats("gFilterSampleTable", 23, 9),
        plainFastFloats("gShadowMipLevel", 32),   plainFastFloats("__FilterTexture0__invsize", 33)};
    const std::vector<ShaderConstant> shadow = {plainFastFloats("gShadowBlurRect", 0),
                                                plainFastFloats("gShadowBlurOffsets", 1, 11),
                                                plainFastFloats("gShadowBlurWeights", 12, 11)};
    std::vector<std::array<f32, 4>> registers(34, {0.0f, 0.0f, 0.0f, 0.0f});
    registers[0] = {0.1f, 0.15f, 0.85f, 0.8f};
    for (u32 k = 0; k < 11; ++k) {
        registers[1 + k] = {(static_cast<f32>(k) - 5.0f) * 0.027f, 0.0f, 0.0f, 0.0f};
        registers[12 + k] = {0.03f + 0.011f * static_cast<f32>(k % 6), 0.0f, 0.0f, 0.0f};
    }
    for (u32 k = 0; k < 7; ++k)
        registers[23 + k] = {0.019f * static_cast<f32>(k + 1), 0.011f * static_cast<f32>(k + 1), 0.0f, 0.0f};
    registers[30] = {0.2f, 0.17f, 0.12f, 0.08f};
    registers[31] = {0.05f, 0.03f, 0.015f, 0.01f};
    registers[32] = {1.0f, 0.0f, 0.0f, 0.0f};
    registers[33] = {1.0f / 16.0f, 1.0f / 16.0f, 16.0f, 16.0f};
    constexpr u32 kPoint = 1, kLinear = 2;
    const PlainFastMap point{Format::A8R8G8B8, 16, 16, kPoint};
    const PlainFastMap linear{Format::A8R8G8B8, 16, 16, kLinear};
    const PlainFastMap halves{Format::A16B16G16R16F, 16, 16, kLinear};
    const PlainFastMap tenBits{Format::A2B10G10R10, 16, 16, kLinear};
    PlainFastMap moments{Format::R32F, 16, 16, kLinear};
    moments.unitDepths = true;
    const PlainFastMap unbound{Format::A8R8G8B8, 16, 16, kLinear, nullptr, false};
    const auto level = [](u32 width, u32 height, Format f = Format::A8R8G8B8) {
        return PlainFastMap{f, width, height, kLinear};
    };
    PlainFastMap pointBorder = point, pointHalves = halves;
    pointBorder.address = 4;
    PlainFastMap pointBorderX = pointBorder;
    pointBorderX.format = Format::X8R8G8B8;
    pointHalves.filter = kPoint;
    const PlainFastMap pointX{Format::X8R8G8B8, 16, 16, kPoint};
    const PlainFastMap linearX{Format::X8R8G8B8, 16, 16, kLinear};
    PlainFastMap linearBorder = linear;
    linearBorder.address = 4;
    const PlainFastMap point1555{Format::A1R5G5B5, 16, 16, kPoint};
    const PlainFastMap pointWide{Format::A4R4G4B4, 37, 5, kPoint};
    const PlainFastMap point565{Format::R5G6B5, 16, 16, kPoint};
    const PlainFastMap pointBgr{Format::A8B8G8R8, 16, 16, kPoint};
    const std::vector<Format> colour = {Format::A8R8G8B8, Format::A16B16G16R16F};
    const u32 srgb = kDecodeSrgbRead;
    const std::vector<PlainFastCase> cases = {
        {"gaussian", {0, 0, 0}, {linear}, colour},
        // 8-bit bilinear taps eight pixels at once: each axis, sRGB read, no alpha, odd sizes.
        {"gaussian", {5, srgb, 1}, {linear}, {Format::A8R8G8B8}},
        {"gaussian", {0, srgb, 0}, {linearX}, colour},
        {"gaussian", {0, 0, 1}, {level(13, 9)}, colour},
        {"gaussian", {0, srgb, 0}, {level(37, 5)}, {Format::A16B16G16R16F}},
        {"gaussian", {0, 0, 1}, {halves}, colour},
        {"gaussian", {5, srgb, 1}, {point}, {Format::A8R8G8B8}},
        // Point taps by their texels' channels: 8-bit and half, read as sRGB or not, past the map's
        // edge in the border colour; a float target keeps every bit of red and green.
        {"gaussian", {0, 0, 0}, {point}, {Format::A8R8G8B8, Format::G32R32F}},
        {"gaussian", {0, 0, 1}, {pointHalves}, {Format::A16B16G16R16F, Format::G32R32F}},
        {"gaussian", {0, srgb, 0}, {pointHalves}, {Format::A8R8G8B8}},
        // Point taps read from the texels: bytes / 255 with and without alpha, and by table (two-byte
        // texels, green wider than red, bytes in the other order, a wide map), along each axis.
        {"gaussian", {0, 0, 1}, {point}, {Format::A8R8G8B8, Format::G32R32F}},
        {"gaussian", {0, 0, 0}, {pointX}, {Format::A16B16G16R16F}},
        {"gaussian", {0, 0, 1}, {pointX}, {Format::A8R8G8B8}},
        {"gaussian", {0, 0, 0}, {point1555}, {Format::G32R32F}},
        {"gaussian", {0, srgb, 1}, {point1555}, {Format::A8R8G8B8}},
        {"gaussian", {0, 0, 1}, {pointWide}, {Format::G32R32F}},
        {"gaussian", {0, 0, 0}, {point565}, {Format::A16B16G16R16F}},
        {"gaussian", {0, srgb, 1}, {pointBgr}, {Format::A16B16G16R16F}},
        {"variancemip", {0, 0}, {halves}, {Format::A16B16G16R16F}},
        {"variancemip", {0, 0}, {moments}, {Format::R32F}},
        {"bloomblur", {0, 0}, {linear}, colour},
        {"bloomblur", {5, srgb}, {linear}, {Format::A8R8G8B8}},
        {"bloomblur", {0, 0}, {tenBits}, colour},
        // Point taps by their texels' channels, as the Gaussian's.
        {"bloomblur", {0, 0}, {point}, {Format::A8R8G8B8, Format::G32R32F}},
        {"bloomblur", {5, srgb}, {point}, {Format::A8R8G8B8}},
        {"bloomblur", {0, 0}, {pointHalves}, {Format::A16B16G16R16F, Format::G32R32F}},
        {"bloomblur", {0, srgb}, {pointHalves}, {Format::A8R8G8B8}},
        {"bloomsum", {0, 0, 0, 0, 0}, {linear, point, linear, linear}, colour},
        {"bloomsum", {0, 0, 0, 0, 0}, {halves, unbound, halves, halves}, colour},
        {"bloomsum", {5, srgb, 0, srgb, srgb}, {linear, unbound, tenBits, point}, {Format::A8R8G8B8}},
        // Every level bilinear or unbound, four pixels at once: as the scenes draw it (level 0
        // unbound, sRGB reads), and over mixed formats with every level bound.
        {"bloomsum", {5, srgb, 0, srgb, srgb}, {unbound, linear, linear, linear}, {Format::A8R8G8B8}},
        {"bloomsum", {0, srgb, 0, 0, srgb}, {linear, unbound, linear, linear}, colour},
        {"bloomsum", {0, 0, 0, 0, 0}, {linear, tenBits, halves, linear}, colour},
        {"bloomsum", {0, 0, 0, 0, 0}, {point, linear, linear, linear}, colour},
        // Point-sampled levels alone, with one unbound: the body's way.
        {"bloomsum", {0, 0, 0, 0, 0}, {point, unbound, point, point}, colour},
        // 8-bit levels read from their texels: a chain of halving levels under the target, as large
        // as the target, odd sizes, and a layout the texel reads leave to the sampler.
        {"bloomsum",
         {5, srgb, 0, srgb, srgb},
         {unbound, level(20, 12), level(10, 6), level(5, 3)},
         {Format::A8R8G8B8}},
        {"bloomsum", {0, 0, 0, 0, 0}, {level(40, 24), level(7, 5), level(3, 2), level(1, 1)}, colour},
        {"bloomsum",
         {0, srgb, 0, 0, srgb},
         {level(13, 9), unbound, level(10, 6, Format::X8R8G8B8), level(64, 40)},
         colour},
    };
    testing::expectPlainFastTable(cases, filter, registers);
    // Without a rectangle the taps pass the map's edge: point taps there take the border colour,
    // decoded as the texels are.
    std::vector<std::array<f32, 4>> unbounded = registers;
    unbounded[0] = {0.0f, 0.0f, 0.0f, 0.0f};
    const std::vector<PlainFastCase> borderCases = {
        {"gaussian", {0, srgb, 1}, {pointBorder}, {Format::A8R8G8B8, Format::G32R32F}},
        {"gaussian", {0, 0, 0}, {pointBorder}, {Format::A16B16G16R16F}},
        {"gaussian", {0, 0, 0}, {pointBorder}, {Format::G32R32F}},
        {"gaussian", {0, 0, 1}, {pointBorderX}, {Format::A8R8G8B8}},
        {"gaussian", {0, srgb, 1}, {linearBorder}, {Format::A8R8G8B8, Format::G32R32F}},
        {"gaussian", {0, 0, 0}, {linear}, colour},
        {"bloomblur", {0, srgb}, {pointBorder}, {Format::A8R8G8B8, Format::G32R32F}},
    };
    testing::expectPlainFastTable(borderCases, filter, unbounded);
    // Taps many map widths off, on a map that wraps, mirrors and clamps, and one held at the
    // coordinates' reach on a map so wide that its texel position there leaves the lanes.
    std::vector<std::array<f32, 4>> far = unbounded;
    far[2][0] = 3.0e5f;
    far[4][0] = -7.5f;
    PlainFastMap pointWrap = point, pointMirror = point, pointLong = point;
    pointWrap.address = 1;
    pointLong.width = 128;
    pointLong.height = 4;
    pointMirror.address = 2;
    PlainFastMap linearWrap = linear, linearMirror = linear, linearLong = pointLong;
    linearWrap.address = 1;
    linearMirror.address = 2;
    linearLong.filter = kLinear;
    const std::vector<PlainFastCase> farCases = {
        {"gaussian", {0, 0, 0}, {pointWrap}, {Format::G32R32F}},
        {"gaussian", {0, 0, 1}, {pointMirror}, {Format::G32R32F}},
        {"gaussian", {0, srgb, 0}, {point}, {Format::A8R8G8B8}},
        {"gaussian", {0, 0, 0}, {pointLong}, {Format::G32R32F}},
        {"gaussian", {0, 0, 0}, {linearWrap}, {Format::G32R32F}},
        {"gaussian", {0, srgb, 1}, {linearMirror}, {Format::A16B16G16R16F}},
        {"gaussian", {0, 0, 0}, {linearLong}, {Format::G32R32F}},
    };
    testing::expectPlainFastTable(farCases, filter, far);
    // The shadow's variance blur, over its moments.
    const std::vector<PlainFastCase> shadowCases = {
        {"gaussian", {0, 0, 0}, {moments}, {Format::R32F, Format::A16B16G16R16F}},
        {"gaussian", {0, 0, 1}, {halves}, {Format::A16B16G16R16F}},
        // Eleven point taps: three groups of four, the last one short.
        {"gaussian", {0, 0, 0}, {point}, {Format::G32R32F}},
        {"gaussian", {0, 0, 1}, {point}, {Format::G32R32F}},
        {"gaussian", {0, 0, 1}, {pointX}, {Format::A8R8G8B8}},
        {"gaussian", {0, srgb, 1}, {point1555}, {Format::A8R8G8B8}},
        {"gaussian", {5, srgb, 0}, {linear}, {Format::A8R8G8B8}},
    };
    testing::expectPlainFastTable(shadowCases, shadow, registers);
}

// The filter's Gaussian over a point-sampled map with taps k texels apart: along a row the pixels
// on one line share their taps' texels; they do not where v changes along the row, where a tap
// passes the map's edge (under each address mode, the rectangle unbounding it), nor where a run's
// taps reach too far apart to hold together; short targets give runs of a few pixels.
TEST(BlurRunForms, TheGaussianAlongEachAxisDrawsAsThePlainPathBitForBit) {
    using testing::PlainFastMap;
    constexpr u32 kPoint = 1;
    const u32 srgb = kDecodeSrgbRead;
    struct Case {
        bool horizontal;
        PlainFastMap map;
        u32 decode;
        u32 width, height; // the target's
        f32 skew;
        f32 spread;                                                  // the taps' step, in texels
        bool bounded = true;                                         // by a rectangle inside the map
        std::array<f32, 5> steps = {-2.0f, -1.0f, 0.0f, 1.0f, 2.0f}; // the taps' places, in spreads
    };
    const auto map = [](Format f, u32 width, u32 height, u32 address = 3) {
        PlainFastMap m{f, width, height, kPoint};
        m.address = address;
        return m;
    };
    const std::vector<Case> cases = {
        // The map as large as the target, then smaller, larger, and v changing along a row.
        {true, map(Format::A8R8G8B8, 40, 24), 0, 40, 24, 0.0f, 1.0f},
        {false, map(Format::A8R8G8B8, 40, 24), 0, 40, 24, 0.0f, 1.0f},
        {true, map(Format::A8R8G8B8, 40, 24), srgb, 40, 24, 0.0f, 1.0f},
        {true, map(Format::X8R8G8B8, 40, 24), 0, 40, 24, 0.0f, 2.0f},
        {true, map(Format::A1R5G5B5, 40, 24), srgb, 40, 24, 0.0f, 1.0f},
        {true, map(Format::A8R8G8B8, 17, 11), 0, 40, 24, 0.0f, 1.0f},
        {true, map(Format::A8R8G8B8, 160, 96), 0, 40, 24, 0.0f, 1.0f},
        {true, map(Format::A8R8G8B8, 40, 24), 0, 40, 24, 0.37f, 1.0f},
        {false, map(Format::A8R8G8B8, 40, 24), 0, 40, 24, 0.37f, 1.0f},
        // Down columns, eight neighbours at once: without alpha, over a map smaller and larger than
        // the target (its columns repeat or skip), a run of eight and one more, eleven-tap blocks
        // aside.
        {false, map(Format::X8R8G8B8, 40, 24), 0, 40, 24, 0.0f, 2.0f},
        {false, map(Format::A8R8G8B8, 17, 11), 0, 40, 24, 0.0f, 1.0f},
        {false, map(Format::A8R8G8B8, 160, 96), 0, 40, 24, 0.0f, 1.0f},
        {false, map(Format::A8R8G8B8, 9, 6), 0, 9, 6, 0.0f, 1.0f},
        // Past the edges: clamped, the border colour, wrapped, mirrored.
        {false, map(Format::A8R8G8B8, 40, 24), 0, 40, 24, 0.0f, 1.0f, false},
        {false, map(Format::X8R8G8B8, 40, 24, 4), 0, 40, 24, 0.0f, 2.0f, false},
        {false, map(Format::A8R8G8B8, 40, 24, 1), 0, 40, 24, 0.0f, 3.0f, false},
        {true, map(Format::A8R8G8B8, 40, 24), 0, 40, 24, 0.0f, 1.0f, false},
        {true, map(Format::A8R8G8B8, 40, 24, 4), srgb, 40, 24, 0.0f, 1.0f, false},
        {true, map(Format::A8R8G8B8, 40, 24, 1), 0, 40, 24, 0.0f, 3.0f, false},
        {false, map(Format::A8R8G8B8, 40, 24, 2), 0, 40, 24, 0.0f, 3.0f, false},
        // A run's taps further apart than its window holds.
        {true, map(Format::A8R8G8B8, 2048, 2), 0, 64, 2, 0.0f, 300.0f, false},
        // The nearest and the furthest tap in the middle of the list: the window is bounded by
        // every tap, not the first and last.
        {true, map(Format::A8R8G8B8, 40, 24), 0, 40, 24, 0.0f, 1.0f, true, {1.0f, 2.0f, 0.0f, -2.0f, -1.0f}},
        {true, map(Format::A8R8G8B8, 40, 24), 0, 40, 24, 0.0f, 1.0f, true, {-1.0f, -2.0f, 0.0f, 2.0f, 1.0f}},
        // Runs of one to seven pixels.
        {true, map(Format::A8R8G8B8, 1, 9), 0, 1, 9, 0.0f, 1.0f},
        {true, map(Format::A8R8G8B8, 3, 20), 0, 3, 20, 0.0f, 1.0f},
        {false, map(Format::A8R8G8B8, 5, 6), 0, 5, 6, 0.0f, 1.0f},
        {true, map(Format::A8R8G8B8, 7, 6), srgb, 7, 6, 0.0f, 1.0f},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(::testing::Message() << "case " << i);
        testing::PlainFastDraw draw;
        draw.routine = "gaussian";
        draw.words = {0, c.decode, c.horizontal ? 0u : 1u};
        draw.maps = {c.map};
        draw.width = c.width;
        draw.height = c.height;
        draw.skew = c.skew;
        draw.constants = {testing::plainFastFloats("gFilterSourceRect", 0),
                          testing::plainFastFloats("gFilterOffsets", 1, 5),
                          testing::plainFastFloats("gFilterWeights", 6, 5)};
        draw.registers.push_back(c.bounded ? std::array<f32, 4>{0.1f, 0.15f, 0.85f, 0.8f}
                                           : std::array<f32, 4>{0.0f, 0.0f, 0.0f, 0.0f});
        const f32 size = static_cast<f32>(c.horizontal ? c.map.width : c.map.height);
        for (u32 k = 0; k < 5; ++k)
            draw.registers.push_back({c.steps[k] * c.spread / size, 0.0f, 0.0f, 0.0f});
        for (u32 k = 0; k < 5; ++k)
            draw.registers.push_back({0.1f + 0.05f * static_cast<f32>(k % 3), 0.0f, 0.0f, 0.0f});
        for (const Format target : {Format::A8R8G8B8, Format::G32R32F}) {
            draw.target = target;
            testing::expectPlainFastAlike(draw);
        }
    }
}

// The bloom blur as the bloom draws it: seven offsets of k texels along one axis. A row's pixels
// share their taps when the level is the target's size; they do not on a smaller or larger level,
// nor where v changes along a row; taps pass the level's edges under each address mode; short
// targets give runs of a few pixels.
TEST(BlurRunForms, TheBloomBlurAlongEachAxisDrawsAsThePlainPathBitForBit) {
    using testing::PlainFastMap;
    constexpr u32 kPoint = 1;
    const u32 srgb = kDecodeSrgbRead;
    struct Case {
        bool horizontal;
        PlainFastMap map;
        std::vector<u32> words;
        u32 width, height; // the target's
        f32 skew;
        bool reversed = false; // the offsets from the furthest in
    };
    const auto map = [](Format f, u32 width, u32 height, u32 address = 3) {
        PlainFastMap m{f, width, height, kPoint};
        m.address = address;
        return m;
    };
    const std::vector<Case> cases = {
        // The level as large as the target: each texel under its pixel.
        {true, map(Format::A8R8G8B8, 40, 24), {0, 0}, 40, 24, 0.0f},
        {false, map(Format::A8R8G8B8, 40, 24), {0, 0}, 40, 24, 0.0f},
        {true, map(Format::A8R8G8B8, 40, 24), {5, srgb}, 40, 24, 0.0f},
        {false, map(Format::A8R8G8B8, 40, 24), {5, srgb}, 40, 24, 0.0f},
        {true, map(Format::X8R8G8B8, 40, 24), {0, 0}, 40, 24, 0.0f},
        {false, map(Format::A1R5G5B5, 40, 24), {0, srgb}, 40, 24, 0.0f},
        // Coordinates not a texel apart: a smaller level, a larger one (its window along a column
        // too large for a run), v changing along a row.
        {true, map(Format::A8R8G8B8, 17, 11), {0, 0}, 40, 24, 0.0f},
        {false, map(Format::A8R8G8B8, 17, 11), {0, 0}, 40, 24, 0.0f},
        {true, map(Format::A8R8G8B8, 160, 96), {0, 0}, 40, 24, 0.0f},
        {false, map(Format::A8R8G8B8, 160, 96), {0, 0}, 40, 24, 0.0f},
        {true, map(Format::A8R8G8B8, 40, 24), {0, 0}, 40, 24, 0.37f},
        {false, map(Format::A8R8G8B8, 40, 24), {0, 0}, 40, 24, 0.37f},
        // Past the edges: the border colour, wrapped, mirrored, and a level narrower than the taps.
        {true, map(Format::A8R8G8B8, 40, 24, 4), {0, srgb}, 40, 24, 0.0f},
        {false, map(Format::A8R8G8B8, 40, 24, 4), {0, 0}, 40, 24, 0.0f},
        {true, map(Format::A8R8G8B8, 40, 24, 1), {0, 0}, 40, 24, 0.0f},
        {false, map(Format::A8R8G8B8, 40, 24, 2), {0, 0}, 40, 24, 0.0f},
        {true, map(Format::A8R8G8B8, 5, 3), {0, 0}, 5, 3, 0.0f},
        {false, map(Format::A8R8G8B8, 5, 3), {0, 0}, 5, 3, 0.0f},
        // The widest taps first: the run's window is bounded by every lane, not the last ones.
        {true, map(Format::A8R8G8B8, 40, 24), {0, 0}, 40, 24, 0.0f, true},
        {false, map(Format::A8R8G8B8, 40, 24), {0, 0}, 40, 24, 0.0f, true},
        // Runs of one to seven pixels.
        {true, map(Format::A8R8G8B8, 1, 9), {0, 0}, 1, 9, 0.0f},
        {false, map(Format::A8R8G8B8, 3, 20), {0, 0}, 3, 20, 0.0f},
        {true, map(Format::A8R8G8B8, 7, 6), {0, srgb}, 7, 6, 0.0f},
        {false, map(Format::A8R8G8B8, 6, 30), {0, 0}, 6, 30, 0.0f},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(::testing::Message() << "case " << i);
        testing::PlainFastDraw draw;
        draw.routine = "bloomblur";
        draw.words = c.words;
        draw.maps = {c.map};
        draw.width = c.width;
        draw.height = c.height;
        draw.skew = c.skew;
        draw.constants = {testing::plainFastFloats("gFilterSampleTable", 0, 9)};
        const f32 size = static_cast<f32>(c.horizontal ? c.map.width : c.map.height);
        for (u32 k = 1; k <= 7; ++k) {
            const f32 offset = static_cast<f32>(c.reversed ? 8 - k : k) / size;
            draw.registers.push_back(
                {c.horizontal ? offset : 0.0f, c.horizontal ? 0.0f : offset, 0.0f, 0.0f});
        }
        draw.registers.push_back({0.2f, 0.17f, 0.12f, 0.08f});
        draw.registers.push_back({0.05f, 0.03f, 0.015f, 0.01f});
        for (const Format target : {Format::A8R8G8B8, Format::G32R32F}) {
            draw.target = target;
            testing::expectPlainFastAlike(draw);
        }
    }
}

} // namespace
} // namespace port::gpu
