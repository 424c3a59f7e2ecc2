// The screen filters' routines drawn through the device over a full-target quad whose vertices hand
// the pixel routine a texture coordinate and a second register, each chosen pixel compared with the
// filter's formula computed here in double precision: the TV noise's pixel is the picture moved by
// the shock, recoloured by the noise and darkened by the scanline mask; the band lays its colour over
// the picture by its alpha; the chromatic aberration reads each channel where its displacement and
// level put it; the edge anti-aliasing mixes an edge pixel toward its neighbours by the edge's weight
// and leaves a flat one; the haze moves the pixel by its noise times its weight.

#include "port/gpu/gpu_device.h"
#include "port/gpu/gpu_routine_support.h"
#include "port/gpu/gpu_shader.h"
#include "port/gpu/tests/gpu_plain_fast.h"
#include "port/gpu/tests/gpu_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

namespace port::gpu::screen_filter_test {
namespace {

using testing::channel;
using testing::floats;
using testing::Held;
using testing::sampler;
using testing::windowedParameters;

using D4 = std::array<f64, 4>;

constexpr u32 kSfTestVertexId = 0x7E57A0D1;
constexpr u32 kDeclFloat2 = 1, kDeclFloat4 = 3, kDeclColour = 4, kDeclUnused = 17;
constexpr u32 kSize = 8;
// Pixel (x, y)'s coordinate: a quarter texel on from its corner, so that a point sample of pixel
// (x, y) reads texel (x, y) well inside it.
constexpr f64 kQuarter = 0.25 / kSize;
constexpr u32 kAddressClamp = 3, kAddressWrap = 1, kFilterPoint = 1;
constexpr u32 kBlendOne = 2, kBlendSrcAlpha = 5, kBlendInvSrcAlpha = 6;

bool sfTestVertex(ShaderRoutineContext& c) {
    for (u32 i = 0; i < 3 && i < c.inputCount && i < c.outputCount; ++i)
        std::memcpy(c.outputs[i], c.inputs[i], sizeof c.outputs[i]);
    return true;
}

f64 coordOf(u32 i) {
    return static_cast<f64>(i) / kSize + kQuarter;
}
// The texel a point sample at `u` reads on an axis of `n` texels, clamped.
s64 texelAt(f64 u, u32 n) {
    return std::clamp<s64>(static_cast<s64>(std::floor(u * n)), 0, n - 1);
}

// Every texel its own colour.
D4 patternTexel(s64 x, s64 y) {
    return {(static_cast<f64>(x) + 0.5) / kSize, (static_cast<f64>(y) + 0.5) / kSize, 0.25, 1.0};
}

class ScreenFilterRoutineTest : public ::testing::Test {
protected:
    void SetUp() override {
        registerShaderRoutine(kSfTestVertexId, "test screen-filter vertex", kVertexStage, sfTestVertex);
        *mAdapter.out() = createAdapter();
        PresentParameters p = windowedParameters(kSize, kSize);
        ASSERT_EQ(mAdapter->createDevice(0, 1, 1, 0x46, &p, mDevice.out()), kOk);
        ASSERT_EQ(mDevice->getBackBuffer(0, 0, mBack.out()), kOk);
        ASSERT_EQ(mDevice->createVertexBuffer(1024, 0, 0, Pool::Managed, mBuffer.out()), kOk);
        ASSERT_EQ(mDevice->setRenderState(RenderState::CullMode, 1), kOk);
        const VertexElement elements[] = {{0, 0, kDeclFloat4, 0, 0, 0},
                                          {0, 16, kDeclFloat4, 0, 5, 0},
                                          {0, 32, kDeclFloat4, 0, 5, 1},
                                          {kVertexElementEndStream, 0, kDeclUnused, 0, 0, 0}};
        ASSERT_EQ(mDevice->createVertexDeclaration(elements, mDeclaration.out()), kOk);
        ASSERT_EQ(mDevice->setVertexDeclaration(mDeclaration.get()), kOk);
        ASSERT_EQ(mDevice->setStreamSource(0, mBuffer.get(), 0, 48), kOk);
        ShaderBlobDesc vertex;
        vertex.stage = kVertexStage;
        vertex.routineId = kSfTestVertexId;
        vertex.outputs = {{0, 0}, {5, 0}, {5, 1}};
        const std::vector<u32> code = writeShaderBlob(vertex);
        ASSERT_EQ(mDevice->createVertexShader(code.data(), static_cast<u32>(code.size()), mVertex.out()),
                  kOk);
        ASSERT_EQ(mDevice->setVertexShader(mVertex.get()), kOk);
        ASSERT_EQ(mDevice->beginScene(), kOk);
        clearTo(0xFF000000u);
    }
    void TearDown() override {
        if (mDevice)
            mDevice->endScene();
        mVertex.reset();
        mPixel.reset();
        for (Held<Texture>& t : mSources)
            t.reset();
        mBack.reset();
        mBuffer.reset();
        mDeclaration.reset();
        mBandDeclaration.reset();
        mDevice.reset();
        unregisterShaderRoutine(kSfTestVertexId);
    }
    void clearTo(u32 colour) {
        ASSERT_EQ(mDevice->clear(0, nullptr, ClearFlag::kTarget, colour, 1.0f, 0), kOk);
    }

    // The pixel routine `routine` with its table's constants; variant words: the output stored as
    // computed, one decode word a sampler (`decodes`, plain where not given), then `words`.
    void usePixel(const char* routine, const std::vector<ShaderConstant>& constants, u32 samplers,
                  const std::vector<u32>& words = {}, const std::vector<u32>& decodes = {}) {
        ShaderBlobDesc pixel;
        pixel.stage = kPixelStage;
        pixel.routineId = utilityRoutineId(routine);
        ASSERT_NE(pixel.routineId, 0u) << routine;
        pixel.constants = constants;
        pixel.outputs = {{kUsageColor, 0}};
        pixel.variantWords.assign(1 + samplers, 0);
        for (u32 s = 0; s < decodes.size() && s < samplers; ++s)
            pixel.variantWords[1 + s] = decodes[s];
        pixel.variantWords.insert(pixel.variantWords.end(), words.begin(), words.end());
        const std::vector<u32> code = writeShaderBlob(pixel);
        ASSERT_EQ(mDevice->createPixelShader(code.data(), static_cast<u32>(code.size()), mPixel.out()), kOk);
        ASSERT_EQ(mDevice->setPixelShader(mPixel.get()), kOk);
    }
    void constants(const std::vector<f32>& values) {
        ASSERT_EQ(mDevice->setPixelShaderConstantF(0, values.data(), static_cast<u32>(values.size() / 4)),
                  kOk);
    }
    // A float source of `width` x `height` texels a level (each level's texels by `texel(level, x,
    // y)`), point sampled with a point mip filter and the address mode given.
    void useSource(u32 slot, u32 width, u32 height, u32 levels, const std::function<D4(u32, u32, u32)>& texel,
                   u32 address = kAddressClamp) {
        Held<Texture>& held = mSources[slot];
        ASSERT_EQ(mDevice->createTexture(width, height, levels, 0, Format::A32B32G32R32F, Pool::Managed,
                                         held.out()),
                  kOk);
        for (u32 l = 0; l < levels; ++l) {
            const u32 w = std::max(width >> l, 1u), h = std::max(height >> l, 1u);
            LockedRect locked;
            ASSERT_EQ(held->lockRect(l, &locked, nullptr, 0), kOk);
            for (u32 y = 0; y < h; ++y)
                for (u32 x = 0; x < w; ++x) {
                    const D4 t = texel(l, x, y);
                    const f32 v[4] = {static_cast<f32>(t[0]), static_cast<f32>(t[1]), static_cast<f32>(t[2]),
                                      static_cast<f32>(t[3])};
                    std::memcpy(static_cast<u8*>(locked.bits) + y * locked.pitch + x * sizeof v, v, sizeof v);
                }
            ASSERT_EQ(held->unlockRect(l), kOk);
        }
        ASSERT_EQ(mDevice->setTexture(slot, held.get()), kOk);
        for (SamplerState st : {SamplerState::AddressU, SamplerState::AddressV, SamplerState::AddressW})
            ASSERT_EQ(mDevice->setSamplerState(slot, st, address), kOk);
        for (SamplerState st : {SamplerState::MagFilter, SamplerState::MinFilter, SamplerState::MipFilter})
            ASSERT_EQ(mDevice->setSamplerState(slot, st, kFilterPoint), kOk);
    }
    void noSource(u32 slot) {
        mSources[slot].reset();
        ASSERT_EQ(mDevice->setTexture(slot, nullptr), kOk);
    }
    // The quad over the whole target: the first register the texture coordinate (u, v) and (s, t) =
    // `scale` x (u, v) (a quarter texel on from the pixel's corner), the second `second`.
    void drawQuad(f32 scale = 1.0f, const std::array<f32, 4>& second = {0, 0, 0, 0}) {
        const f32 corners[4][2] = {{-1, 1}, {-1, -1}, {1, 1}, {1, -1}};
        f32 quad[4][12] = {};
        for (u32 v = 0; v < 4; ++v) {
            const f32 x = corners[v][0], y = corners[v][1];
            const f32 u = (x + 1.0f) * 0.5f + static_cast<f32>(kQuarter),
                      t = (1.0f - y) * 0.5f + static_cast<f32>(kQuarter);
            const f32 row[12] = {x,         y,         0.5f,      1.0f,      u,         t,
                                 u * scale, t * scale, second[0], second[1], second[2], second[3]};
            std::memcpy(quad[v], row, sizeof row);
        }
        void* at = nullptr;
        ASSERT_EQ(mBuffer->lock(0, 0, &at, 0), kOk);
        std::memcpy(at, quad, sizeof quad);
        ASSERT_EQ(mBuffer->unlock(), kOk);
        ASSERT_EQ(mDevice->drawPrimitive(PrimitiveType::TriangleStrip, 0, 2), kOk);
    }
    void expectPixel(u32 x, u32 y, const D4& expected) {
        SCOPED_TRACE(::testing::Message() << "pixel " << x << "," << y);
        const u32 p = mBack->pixel(x, y);
        const u32 shifts[3] = {16, 8, 0};
        for (u32 c = 0; c < 3; ++c)
            EXPECT_NEAR(static_cast<f64>(channel(p, shifts[c])),
                        std::round(std::clamp(expected[c], 0.0, 1.0) * 255.0), 3.0)
                << "channel " << c;
    }

    Held<Adapter> mAdapter;
    Held<Device> mDevice;
    Held<Surface> mBack;
    Held<VertexBuffer> mBuffer;
    Held<VertexShader> mVertex;
    Held<PixelShader> mPixel;
    Held<VertexDeclaration> mDeclaration;
    Held<VertexDeclaration> mBandDeclaration;
    Held<Texture> mSources[4];
};

// ---- TV noise

constexpr f64 kYcc[3][3] = {
    {0.29891, -0.16874, 0.5}, {0.58661, -0.33126, -0.41869}, {0.11448, 0.5, -0.08131}};
constexpr f64 kRgb[3][3] = {{1.0, 1.0, 1.0}, {0.0, -0.34414, 1.772}, {1.402, -0.71414, 0.0}};

struct TVCase {
    const char* name;
    f64 lumaNoise, chromaNoise, lumaScale, chromaScale;
    D4 noise;           // the noise texture's one texel
    f64 strength;       // the scanline's
    bool mask;          // a mask of rows white, black (s, t running once a pixel)
    f64 shockX, shockY; // the shock's offsets
    f64 blankX, blankY; // the sync blank widths
    D4 blank;           // the blank colour
};

std::vector<ShaderConstant> tvConstants() {
    return {floats("gFilterSourceRect", 0), floats("gTVNoise", 1, 5), sampler("s__FilterTexture0", 0),
            sampler("s__FilterNoiseTexture", 1), sampler("s__FilterMaskTexture", 2)};
}

// The TV noise's pixel (x, y) by its formula.
D4 tvExpected(const TVCase& t, u32 x, u32 y) {
    const f64 wh = 1.0 + t.blankX, wv = 1.0 + t.blankY;
    const auto wrap = [](f64 a, f64 period) { return a - period * std::floor(a / period); };
    const f64 u = wrap(coordOf(x) + t.shockX, wh), v = wrap(coordOf(y) + t.shockY, wv);
    if (u > 1.0 || v > 1.0)
        return {t.blank[0] * t.blank[3], t.blank[1] * t.blank[3], t.blank[2] * t.blank[3], 1.0};
    // The source rectangle is the whole picture's texel centres.
    const D4 c = patternTexel(texelAt(std::clamp(u, 0.5 / kSize, 1.0 - 0.5 / kSize), kSize),
                              texelAt(std::clamp(v, 0.5 / kSize, 1.0 - 0.5 / kSize), kSize));
    f64 ycc[3];
    for (u32 j = 0; j < 3; ++j)
        ycc[j] = c[0] * kYcc[0][j] + c[1] * kYcc[1][j] + c[2] * kYcc[2][j];
    ycc[0] = ycc[0] * t.lumaScale + 2.0 * t.lumaNoise * (t.noise[0] - 0.5);
    ycc[1] = ycc[1] * t.chromaScale + 2.0 * t.chromaNoise * (t.noise[1] - 0.5);
    ycc[2] = ycc[2] * t.chromaScale + 2.0 * t.chromaNoise * (t.noise[2] - 0.5);
    const f64 m = t.mask ? (y % 2 == 0 ? 1.0 : 0.0) : 1.0;
    const f64 scan = 1.0 - t.strength * (1.0 - m);
    D4 out{0, 0, 0, 1};
    for (u32 k = 0; k < 3; ++k)
        out[k] = (ycc[0] * kRgb[0][k] + ycc[1] * kRgb[1][k] + ycc[2] * kRgb[2][k]) * scan;
    return out;
}

TEST_F(ScreenFilterRoutineTest, TheTVNoiseRecoloursShiftsAndScanlinesThePicture) {
    const D4 grey{0.5, 0.5, 0.5, 1.0}, noisy{0.8, 0.3, 0.6, 1.0};
    const TVCase cases[] = {
        {"neutral settings keep the picture", 0, 0, 1, 1, grey, 0, false, 0, 0, 0, 0, {0, 0, 0, 0}},
        {"the luma noise brightens by its power", 0.2, 0, 1, 1, noisy, 0, false, 0, 0, 0, 0, {0, 0, 0, 0}},
        {"the chroma noise and scale turn the colours",
         0.1,
         0.3,
         1,
         0.25,
         noisy,
         0,
         false,
         0,
         0,
         0,
         0,
         {0, 0, 0, 0}},
        {"the mask's black rows lose the strength's share",
         0,
         0,
         1,
         1,
         grey,
         0.5,
         true,
         0,
         0,
         0,
         0,
         {0, 0, 0, 0}},
        {"a horizontal shock rolls the picture, the blank between",
         0,
         0,
         1,
         1,
         grey,
         0,
         false,
         0.5,
         0,
         0.25,
         0,
         {0.2, 0.6, 1.0, 0.5}},
        {"a vertical shock the same upward",
         0,
         0,
         1,
         1,
         grey,
         0,
         false,
         0,
         0.375,
         0,
         0.25,
         {1.0, 0.0, 0.0, 1.0}},
    };
    useSource(0, kSize, kSize, 1, [](u32, u32 x, u32 y) { return patternTexel(x, y); });
    const f32 rect[4] = {0.5f / kSize, 0.5f / kSize, 1.0f - 0.5f / kSize, 1.0f - 0.5f / kSize};
    for (const TVCase& t : cases) {
        SCOPED_TRACE(t.name);
        clearTo(0xFF000000u);
        usePixel("tvnoise", tvConstants(), 3);
        useSource(
            1, 1, 1, 1, [&](u32, u32, u32) { return t.noise; }, kAddressWrap);
        if (t.mask)
            useSource(
                2, 1, 2, 1,
                [](u32, u32, u32 y) {
                    return y == 0 ? D4{1, 1, 1, 1} : D4{0, 0, 0, 1};
                },
                kAddressWrap);
        else
            noSource(2);
        constants({rect[0], rect[1], rect[2], rect[3],
                   // gTVNoise: powers, scales; noise offset, scanline size and strength; shock; blanks, 0, 0;
                   // blank colour
                   static_cast<f32>(t.lumaNoise), static_cast<f32>(t.chromaNoise),
                   static_cast<f32>(t.lumaScale), static_cast<f32>(t.chromaScale), 0, 0, 1,
                   static_cast<f32>(t.strength), static_cast<f32>(t.shockX), static_cast<f32>(t.shockY), 0, 0,
                   static_cast<f32>(1.0 + t.blankX), static_cast<f32>(1.0 + t.blankY), 0, 0,
                   static_cast<f32>(t.blank[0]), static_cast<f32>(t.blank[1]), static_cast<f32>(t.blank[2]),
                   static_cast<f32>(t.blank[3])});
        // (s, t) runs half a mask texel a pixel: the 1 x 2 mask's rows alternate by pixel row.
        drawQuad(static_cast<f32>(kSize) / 2.0f);
        for (const auto& at : {std::array<u32, 2>{0, 0}, {1, 1}, {3, 2}, {5, 3}, {6, 6}, {7, 7}})
            expectPixel(at[0], at[1], tvExpected(t, at[0], at[1]));
    }
}

// The band's vertex hands its colour on; its pixel writes it, and the band's alpha blend lays it
// over the picture: black at alpha a keeps 1 - a of what is there, outside the band all of it.
TEST_F(ScreenFilterRoutineTest, TheTVBandDarkensItsRowsByItsAlpha) {
    const VertexElement elements[] = {{0, 0, kDeclFloat2, 0, 0, 0},
                                      {0, 8, kDeclColour, 0, 10, 0},
                                      {kVertexElementEndStream, 0, kDeclUnused, 0, 0, 0}};
    ASSERT_EQ(mDevice->createVertexDeclaration(elements, mBandDeclaration.out()), kOk);
    ASSERT_EQ(mDevice->setVertexDeclaration(mBandDeclaration.get()), kOk);
    ASSERT_EQ(mDevice->setStreamSource(0, mBuffer.get(), 0, 12), kOk);
    ShaderBlobDesc vertex;
    vertex.stage = kVertexStage;
    vertex.routineId = kTVBandVertexRoutineId;
    vertex.constants = {floats("gTargetSize", 0)};
    vertex.outputs = {{0, 0}, {5, 0}, {5, 1}};
    const std::vector<u32> code = writeShaderBlob(vertex);
    ASSERT_EQ(mDevice->createVertexShader(code.data(), static_cast<u32>(code.size()), mVertex.out()), kOk);
    ASSERT_EQ(mDevice->setVertexShader(mVertex.get()), kOk);
    const f32 target[4] = {kSize, kSize, 1.0f / kSize, 1.0f / kSize};
    ASSERT_EQ(mDevice->setVertexShaderConstantF(0, target, 1), kOk);
    usePixel("tvband", {}, 0);
    ASSERT_EQ(mDevice->setRenderState(RenderState::AlphaBlendEnable, 1), kOk);
    ASSERT_EQ(mDevice->setRenderState(RenderState::SrcBlend, kBlendSrcAlpha), kOk);
    ASSERT_EQ(mDevice->setRenderState(RenderState::DestBlend, kBlendInvSrcAlpha), kOk);
    for (const u32 alpha : {0x20u, 0xC0u}) {
        SCOPED_TRACE(alpha);
        clearTo(0xFFFFFFFFu);
        // Rows 2 to 4 of the eight: y from 1 - 2 x 2 / 8 down to 1 - 2 x 5 / 8 in clip space.
        struct BandVertex {
            f32 x, y;
            u32 colour;
        };
        const f32 top = 1.0f - 2.0f * 2.0f / kSize, bottom = 1.0f - 2.0f * 5.0f / kSize;
        const BandVertex band[4] = {{-1, top, alpha << 24},
                                    {-1, bottom, alpha << 24},
                                    {1, top, alpha << 24},
                                    {1, bottom, alpha << 24}};
        void* at = nullptr;
        ASSERT_EQ(mBuffer->lock(0, 0, &at, 0), kOk);
        std::memcpy(at, band, sizeof band);
        ASSERT_EQ(mBuffer->unlock(), kOk);
        ASSERT_EQ(mDevice->drawPrimitive(PrimitiveType::TriangleStrip, 0, 2), kOk);
        const f64 kept = 1.0 - alpha / 255.0;
        for (u32 y = 0; y < kSize; ++y) {
            const f64 v = y >= 2 && y < 5 ? kept : 1.0;
            expectPixel(3, y, {v, v, v, 1.0});
        }
    }
}

// ---- chromatic aberration

struct AberrationCase {
    const char* name;
    f64 scale;
    D4 displacement, levels;
    u32 program, samples;
};

// Level l's texel (x, y) of the aberration's source: each level its own colours.
D4 aberrationTexel(u32 level, s64 x, s64 y) {
    const f64 n = static_cast<f64>(kSize >> level);
    return {(static_cast<f64>(x) + 0.5) / n, (static_cast<f64>(y) + 0.5) / n, 0.3 * level + 0.1, 1.0};
}

// `weight`, when given, is the distortion map's red at the pixel, in place of the radial falloff.
D4 aberrationExpected(const AberrationCase& t, u32 x, u32 y, const std::function<f64(u32, f64)>& curve,
                      const std::function<f64(u32, u32)>& weight = {}) {
    const f64 c[2] = {0.5, 0.5};
    const f64 q[2] = {c[0] + (coordOf(x) - c[0]) * t.scale, c[1] + (coordOf(y) - c[1]) * t.scale};
    const f64 dq[2] = {q[0] - c[0], q[1] - c[1]};
    const f64 rho2 = weight ? weight(x, y) : 2.0 * (dq[0] * dq[0] + dq[1] * dq[1]);
    D4 out{0, 0, 0, 1};
    for (u32 k = 0; k < 3; ++k) {
        const f64 reach = 0.02 * t.displacement[k] * rho2;
        // The point mip filter takes the nearest level.
        const u32 level = static_cast<u32>(std::lround(std::clamp(t.levels[k] * rho2, 0.0, 2.0)));
        const u32 n = kSize >> level;
        f64 sum = 0.0;
        const u32 samples = std::max(t.samples, 1u);
        for (u32 j = 0; j < samples; ++j) {
            const f64 share = samples > 1 ? static_cast<f64>(j) / (samples - 1) : 1.0;
            const f64 u = c[0] + dq[0] * (1.0 + reach * share), v = c[1] + dq[1] * (1.0 + reach * share);
            sum += aberrationTexel(level, texelAt(u, n), texelAt(v, n))[k];
        }
        out[k] = sum / samples;
        if (t.program == 1)
            out[k] = curve(k, out[k]);
    }
    return out;
}

TEST_F(ScreenFilterRoutineTest, TheChromaticAberrationReadsEachChannelWhereItsSplitAndLevelPutIt) {
    const AberrationCase cases[] = {
        {"no split, no softness: the picture", 1.0, {0, 0, 0, 0}, {0, 0, 0, 0}, 0, 1},
        {"the channels split outward and inward toward the corners",
         1.0,
         {-24, 0, 24, 0},
         {0, 0, 0, 0},
         0,
         1},
        {"the scale about the centre", 0.5, {0, 0, 0, 0}, {0, 0, 0, 0}, 0, 1},
        {"the softness reads the reduced levels at the corners", 1.0, {0, 0, 0, 0}, {6, 2, 0, 0}, 0, 1},
        {"the tone-curved program maps each channel", 1.0, {-24, 0, 24, 0}, {0, 0, 0, 0}, 1, 1},
        {"and takes its samples along the split", 1.0, {-40, 10, 40, 0}, {0, 0, 0, 0}, 1, 3},
    };
    useSource(0, kSize, kSize, 3, [](u32 l, u32 x, u32 y) { return aberrationTexel(l, x, y); });
    // The tone map: four texels, channel k of texel i the value 0.9 - 0.2 i - 0.05 k.
    constexpr u32 kCurveTexels = 4;
    useSource(1, kCurveTexels, 1, 1, [](u32, u32 x, u32) {
        return D4{0.9 - 0.2 * x, 0.85 - 0.2 * x, 0.8 - 0.2 * x, 1.0};
    });
    const auto curve = [](u32 k, f64 value) {
        const s64 i = texelAt(std::clamp(value, 0.0, 1.0), kCurveTexels);
        return 0.9 - 0.2 * static_cast<f64>(i) - 0.05 * k;
    };
    for (const AberrationCase& t : cases) {
        SCOPED_TRACE(t.name);
        clearTo(0xFF000000u);
        usePixel(
            "aberration",
            {floats("gAberration", 0, 3), sampler("s__FilterTexture0", 0), sampler("s__ToneMapTexture", 1)},
            2, {t.program, t.samples});
        const f32 s = static_cast<f32>(t.scale);
        constants({s, s, 0.5f * s, 0.5f * s, static_cast<f32>(t.displacement[0]),
                   static_cast<f32>(t.displacement[1]), static_cast<f32>(t.displacement[2]), 0,
                   static_cast<f32>(t.levels[0]), static_cast<f32>(t.levels[1]),
                   static_cast<f32>(t.levels[2]), 0});
        drawQuad();
        for (const auto& at : {std::array<u32, 2>{0, 0}, {7, 0}, {3, 4}, {4, 3}, {1, 6}, {7, 7}, {6, 2}})
            expectPixel(at[0], at[1], aberrationExpected(t, at[0], at[1], curve));
    }
    // The tone map decoded by its own sampler's word, the picture by its own: a tone map read as
    // sRGB under a plain picture.
    const AberrationCase& curved = cases[4];
    clearTo(0xFF000000u);
    usePixel("aberration",
             {floats("gAberration", 0, 3), sampler("s__FilterTexture0", 0), sampler("s__ToneMapTexture", 1)},
             2, {curved.program, curved.samples}, {0, kDecodeSrgbRead});
    constants({1.0f, 1.0f, 0.5f, 0.5f, static_cast<f32>(curved.displacement[0]),
               static_cast<f32>(curved.displacement[1]), static_cast<f32>(curved.displacement[2]), 0, 0, 0, 0,
               0});
    drawQuad();
    const auto decoded = [&](u32 k, f64 value) {
        const f64 v = curve(k, value);
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    for (const auto& at : {std::array<u32, 2>{0, 0}, {7, 0}, {3, 4}, {6, 2}})
        expectPixel(at[0], at[1], aberrationExpected(curved, at[0], at[1], decoded));
}

// The distortion map's red stands in for the radial falloff: the channels split and soften where
// the map says, even at the centre, and not at all where it is black.
TEST_F(ScreenFilterRoutineTest, TheDistortionMapWeighsTheSplitAndSofteningInPlaceOfTheFalloff) {
    const AberrationCase cases[] = {
        {"the plain program", 1.0, {-150, 0, 150, 0}, {2, 1, 0, 0}, 0, 1},
        {"the tone-curved program, sampled along the split", 1.0, {-150, 60, 150, 0}, {0, 2, 1, 0}, 1, 3},
        // The first filter shader carries no count: the map's word stands next, and one sample is taken.
        {"the tone-curved program without a count word", 1.0, {-150, 60, 150, 0}, {0, 2, 1, 0}, 1, 0},
    };
    // Red 0, 1/3, 2/3, 1 by diagonals: the corners and the centre both get every weight.
    const auto weight = [](u32 x, u32 y) { return static_cast<f64>((x + y) % 4) / 3.0; };
    const auto curve = [](u32 k, f64 value) {
        return static_cast<f64>(texelAt(std::clamp(value, 0.0, 1.0), 256)) / 255.0 * 0.5 + 0.1 * k;
    };
    useSource(0, kSize, kSize, 3, [](u32 l, u32 x, u32 y) { return aberrationTexel(l, x, y); });
    for (const AberrationCase& t : cases) {
        SCOPED_TRACE(t.name);
        clearTo(0xFF000000u);
        const bool curved = t.program == 1;
        const u32 map = curved ? 2 : 1;
        if (curved) {
            // A tone map of 256 texels: channel k of texel i is i / 255 / 2 + 0.1 k.
            useSource(1, 256, 1, 1, [](u32, u32 x, u32) {
                const f64 v = static_cast<f64>(x) / 255.0 * 0.5;
                return D4{v, v + 0.1, v + 0.2, 1.0};
            });
        }
        useSource(map, kSize, kSize, 1, [&](u32, u32 x, u32 y) { return D4{weight(x, y), 0.0, 0.0, 1.0}; });
        std::vector<ShaderConstant> table = {floats("gAberration", 0, 3), sampler("s__FilterTexture0", 0)};
        if (curved)
            table.push_back(sampler("s__ToneMapTexture", 1));
        table.push_back(sampler("s__FilterDistortionTexture", map));
        std::vector<u32> words = {t.program};
        if (curved && t.samples != 0)
            words.push_back(t.samples);
        words.push_back(kAberrationMapWord);
        usePixel("aberration", table, map + 1, words);
        constants({1, 1, 0.5f, 0.5f, static_cast<f32>(t.displacement[0]), static_cast<f32>(t.displacement[1]),
                   static_cast<f32>(t.displacement[2]), 0, static_cast<f32>(t.levels[0]),
                   static_cast<f32>(t.levels[1]), static_cast<f32>(t.levels[2]), 0});
        drawQuad();
        for (const auto& at :
             {std::array<u32, 2>{0, 0}, {7, 0}, {3, 4}, {4, 4}, {1, 6}, {7, 7}, {6, 2}, {2, 5}})
            expectPixel(at[0], at[1], aberrationExpected(t, at[0], at[1], curve, weight));
        // The map selected but no texture bound: the radial falloff as without it.
        SCOPED_TRACE("no map bound");
        clearTo(0xFF000000u);
        noSource(map);
        drawQuad();
        for (const auto& at : {std::array<u32, 2>{0, 0}, {7, 0}, {3, 4}, {1, 6}, {7, 7}})
            expectPixel(at[0], at[1], aberrationExpected(t, at[0], at[1], curve));
    }
}

// ---- volume noise

struct VolumeNoiseCase {
    const char* name;
    D4 colour;
    f64 offset[3], scale, bias, centre;
    f64 curve[3];     // c1, c2, c3
    bool perspective; // an inverse view-projection and an eye: the fade over the share of the far distance
};

// The perspective case's inverse view-projection (w = 1 - 0.9 z) and eye.
constexpr f64 kNoiseWPerZ = -0.9;
constexpr f64 kNoiseEye[3] = {0.0, 0.0, -0.5};

constexpr u32 kNoiseSide = 4, kNoiseSlices = 2;
// The noise volume's red code at texel (x, y, z): every texel its own.
u32 noiseCode(u32 x, u32 y, u32 z) {
    return (37 * x + 91 * y + 53 * z + 11) % 256;
}
// The scene depth at pixel (x, y): 1 (nothing drawn) on the far diagonal.
f64 noiseSceneDepth(u32 x, u32 y) {
    return std::min(1.0, static_cast<f64>(x + y) / 10.0);
}

// The volume noise's colour, premultiplied by its alpha, added to `picture` at pixel (x, y).
D4 volumeNoiseExpected(const VolumeNoiseCase& t, const D4& picture, u32 x, u32 y) {
    const f64 u = coordOf(x), v = coordOf(y), m = t.centre;
    const auto distance = [&](f64 depth) {
        const f64 w = 1.0 + kNoiseWPerZ * depth;
        const f64 p[3] = {(u * 2.0 - 1.0) / w, (1.0 - v * 2.0) / w, depth / w};
        return std::hypot(p[0] - kNoiseEye[0], p[1] - kNoiseEye[1], p[2] - kNoiseEye[2]);
    };
    const f64 z = t.perspective ? distance(noiseSceneDepth(x, y)) / distance(1.0) : noiseSceneDepth(x, y);
    const f64 place = std::clamp(z < m ? 0.5 * z / m : 0.5 + 0.5 * (z - m) / (1.0 - m), 0.0, 1.0);
    const f64 fade = std::clamp(((t.curve[2] * place + t.curve[1]) * place + t.curve[0]) * place, 0.0, 1.0);
    // A wrapped point sample of the volume.
    const auto texel = [](f64 s, u32 n) {
        const f64 w = s - std::floor(s);
        return std::min<u32>(static_cast<u32>(std::floor(w * n)), n - 1);
    };
    const u32 code =
        noiseCode(texel(coordOf(x) * t.scale + t.offset[0], kNoiseSide),
                  texel(coordOf(y) * t.scale + t.offset[1], kNoiseSide), texel(t.offset[2], kNoiseSlices));
    const f64 a = std::clamp((code / 255.0 + t.bias) * t.colour[3] * fade, 0.0, 1.0);
    D4 out{0, 0, 0, 1};
    for (u32 k = 0; k < 3; ++k)
        out[k] = picture[k] + t.colour[k] * a;
    return out;
}

// The noise's colour is added to the picture by the additive blend, times an alpha that is the noise
// (at the pixel scaled and offset into the volume, biased) times the colour's alpha and the fade the
// curve gives the scene depth: none at the eye, the curve's middle at the depth centre.
TEST_F(ScreenFilterRoutineTest, TheVolumeNoiseAddsItsColourByTheNoiseFadedOverTheDepth) {
    const VolumeNoiseCase cases[] = {
        {"an eased fade, the second slice",
         {0.9, 0.3, 0.1, 0.8},
         {0.3, -0.45, 0.75},
         0.5,
         -0.1,
         0.6,
         {0.9, 0.6, -0.5},
         false},
        {"a cubic fade over a near centre, the first slice",
         {0.2, 0.8, 1.0, 1.0},
         {-0.7, 0.2, 0.25},
         1.5,
         0.3,
         0.25,
         {0.0, 0.0, 1.0},
         false},
        {"the fade over the share of the far distance",
         {0.7, 0.5, 0.2, 1.0},
         {0.1, 0.1, 0.6},
         1.0,
         0.0,
         0.3,
         {1.0, 0.0, 0.0},
         true},
        {"no bias, no colour alpha: the picture",
         {1.0, 1.0, 1.0, 0.0},
         {0.0, 0.0, 0.0},
         1.0,
         0.0,
         0.5,
         {1.0, 0.0, 0.0},
         false},
    };
    useSource(1, kSize, kSize, 1, [](u32, u32 x, u32 y) { return D4{noiseSceneDepth(x, y), 0.0, 0.0, 1.0}; });
    Held<VolumeTexture> noise;
    ASSERT_EQ(mDevice->createVolumeTexture(kNoiseSide, kNoiseSide, kNoiseSlices, 1, 0, Format::A8R8G8B8,
                                           Pool::Managed, noise.out()),
              kOk);
    LockedBox box;
    ASSERT_EQ(noise->lockBox(0, &box, nullptr, 0), kOk);
    for (u32 z = 0; z < kNoiseSlices; ++z)
        for (u32 y = 0; y < kNoiseSide; ++y)
            for (u32 x = 0; x < kNoiseSide; ++x) {
                const u32 texel = 0xFF000000u | noiseCode(x, y, z) << 16;
                std::memcpy(static_cast<u8*>(box.bits) + z * box.slicePitch + y * box.rowPitch + 4 * x,
                            &texel, 4);
            }
    ASSERT_EQ(noise->unlockBox(0), kOk);
    ASSERT_EQ(mDevice->setTexture(2, noise.get()), kOk);
    for (SamplerState st : {SamplerState::AddressU, SamplerState::AddressV, SamplerState::AddressW})
        ASSERT_EQ(mDevice->setSamplerState(2, st, kAddressWrap), kOk);
    for (SamplerState st : {SamplerState::MagFilter, SamplerState::MinFilter, SamplerState::MipFilter})
        ASSERT_EQ(mDevice->setSamplerState(2, st, kFilterPoint), kOk);
    ASSERT_EQ(mDevice->setRenderState(RenderState::AlphaBlendEnable, 1), kOk);
    ASSERT_EQ(mDevice->setRenderState(RenderState::SrcBlend, kBlendOne), kOk);
    ASSERT_EQ(mDevice->setRenderState(RenderState::DestBlend, kBlendOne), kOk);
    const D4 picture{0x40 / 255.0, 0x60 / 255.0, 0x80 / 255.0, 1.0};
    for (const VolumeNoiseCase& t : cases) {
        SCOPED_TRACE(t.name);
        clearTo(0xFF406080u);
        std::vector<ShaderConstant> table = {floats("gVolumeNoise", 0, 4), sampler("s__FilterTexture0", 0),
                                             sampler("s__FilterDepthTexture", 1),
                                             sampler("s__FilterVolumeNoiseTexture", 2)};
        if (t.perspective) {
            table.push_back(floats("gEyePosition", 4));
            table.push_back(floats("gInverseViewProjection", 5, 4));
        }
        usePixel("volumenoise", table, 3);
        const auto f = [](f64 v) { return static_cast<f32>(v); };
        constants({f(t.colour[0]), f(t.colour[1]), f(t.colour[2]), f(t.colour[3]), f(t.offset[0]),
                   f(t.offset[1]), f(t.offset[2]), f(t.scale), f(t.bias), f(t.centre), 0, 0, f(t.curve[0]),
                   f(t.curve[1]), f(t.curve[2]), 0, f(kNoiseEye[0]), f(kNoiseEye[1]), f(kNoiseEye[2]), 0,
                   // the inverse view-projection's rows
                   1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, f(kNoiseWPerZ), 0, 0, 0, 1});
        drawQuad();
        for (u32 y = 0; y < kSize; y += 3)
            for (u32 x = 0; x < kSize; ++x)
                expectPixel(x, y, volumeNoiseExpected(t, picture, x, y));
    }
    noise.reset();
}

// ---- edge anti-aliasing

struct EdgeCase {
    const char* name;
    u32 program, detection;
    f64 factor, minimum, sampling;
    f64 depthLeft, depthRight;
    D4 left{0, 0, 0, 1}, right{1, 1, 1, 1}; // the picture left of column 4 and from it
};

D4 edgeExpected(const EdgeCase& t, u32 x, u32 y) {
    const s64 cx = x, cy = y;
    const auto colourAt = [&](s64 i) { return std::clamp<s64>(cx + i, 0, kSize - 1) < 4 ? t.left : t.right; };
    const auto luma = [](const D4& c) { return 0.299 * c[0] + 0.587 * c[1] + 0.114 * c[2]; };
    const auto at = [&](s64 i, s64 j) {
        (void)j;
        return luma(colourAt(i));
    };
    const auto depth = [&](s64 i) {
        return std::clamp<s64>(cx + i, 0, kSize - 1) < 4 ? t.depthLeft : t.depthRight;
    };
    (void)cy;
    f64 e = 0.0;
    const s64 cross[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
    if (t.detection == 1) {
        f64 dz = 0.0;
        for (const auto& o : cross)
            dz = std::max(dz, std::fabs(depth(o[0]) - depth(0)));
        e = dz > t.minimum ? std::clamp(t.factor * dz / (1.0 - depth(0) + t.minimum), 0.0, 1.0) : 0.0;
    } else {
        f64 low = at(0, 0), high = low;
        for (const auto& o : cross) {
            low = std::min(low, at(o[0], o[1]));
            high = std::max(high, at(o[0], o[1]));
        }
        e = std::clamp(t.factor * (high - low), 0.0, 1.0);
    }
    if (t.program == 2)
        return {e, e, e, 1.0};
    D4 mean{0, 0, 0, 0};
    u32 count = 0;
    for (s64 j = -1; j <= 1; ++j)
        for (s64 i = -1; i <= 1; ++i) {
            const bool crossTap = (i == 0) != (j == 0);
            const bool diagonal = i != 0 && j != 0;
            if (crossTap || (t.program == 1 && diagonal)) {
                for (u32 k = 0; k < 4; ++k)
                    mean[k] += colourAt(i)[k];
                ++count;
            }
        }
    const D4 c = colourAt(0);
    D4 out{0, 0, 0, 1};
    for (u32 k = 0; k < 3; ++k)
        out[k] = c[k] + (mean[k] / count - c[k]) * std::clamp(e * t.sampling, 0.0, 1.0);
    return out;
}

TEST_F(ScreenFilterRoutineTest, TheEdgeAntiAliasingMixesEdgesTowardTheirNeighboursByTheEdgeWeight) {
    const EdgeCase cases[] = {
        {"luma edges, four neighbours", 0, 0, 4.0, 0.00001, 0.5, 0.5, 0.5},
        {"luma edges, eight neighbours", 1, 0, 4.0, 0.00001, 0.5, 0.5, 0.5},
        {"a weak factor mixes less", 0, 0, 0.3, 0.00001, 1.0, 0.5, 0.5},
        {"the weight view", 2, 0, 0.6, 0.00001, 0.5, 0.5, 0.5},
        {"a depth step is an edge", 0, 1, 4.0, 0.00001, 0.8, 0.5, 0.9},
        {"a depth step below the minimum is none", 0, 1, 4.0, 0.05, 0.8, 0.5, 0.52},
        {"the depth weight by the step's share of the distance", 2, 1, 0.5, 0.00001, 1.0, 0.6, 0.8},
        {"coloured sides: the luma weighs each channel",
         0,
         0,
         4.0,
         0.00001,
         1.0,
         0.5,
         0.5,
         {0.2, 0.6, 0.1, 1},
         {0.9, 0.3, 0.7, 1}},
        {"and the weight view of them",
         2,
         0,
         4.0,
         0.00001,
         1.0,
         0.5,
         0.5,
         {0.2, 0.6, 0.1, 1},
         {0.9, 0.3, 0.7, 1}},
    };
    const f32 inverse[4] = {1.0f / kSize, 1.0f / kSize, 0, 0};
    for (const EdgeCase& t : cases) {
        SCOPED_TRACE(t.name);
        clearTo(0xFF000000u);
        useSource(0, kSize, kSize, 1, [&](u32, u32 x, u32) { return x < 4 ? t.left : t.right; });
        useSource(1, kSize, kSize, 1, [&](u32, u32 x, u32) {
            const f64 z = x < 4 ? t.depthLeft : t.depthRight;
            return D4{z, z, z, 1.0};
        });
        usePixel("edgesmooth",
                 {floats("gEdgeAntiAliasing", 0), floats("__FilterTexture0__invsize", 1),
                  sampler("s__FilterTexture0", 0), sampler("s__FilterDepthTexture", 1)},
                 2, {t.program, t.detection});
        constants({static_cast<f32>(t.factor), static_cast<f32>(t.minimum), static_cast<f32>(t.sampling), 0,
                   inverse[0], inverse[1], inverse[2], inverse[3]});
        drawQuad();
        for (const u32 x : {0u, 2u, 3u, 4u, 5u, 7u})
            expectPixel(x, 3, edgeExpected(t, x, 3));
    }
}

// ---- haze

struct HazeCase {
    const char* name;
    u32 source; // 0 the map, 1 inverted, 2 the depth
    bool map;   // a source map bound
    f64 mapRed; // its one texel's red
    D4 noise;   // the noise's one texel
    f64 strength;
    f64 depth; // the depth texel
    f64 nearStart, nearInverse, heightStart, heightInverse;
};

TEST_F(ScreenFilterRoutineTest, TheHazeMovesEachPixelByItsNoiseTimesItsWeight) {
    // The inverse view-projection is the identity: the pixel's world point is its clip (x, y) at the
    // depth texel's z, seen from an eye at the origin.
    const HazeCase cases[] = {
        {"a flat noise moves nothing", 0, false, 0, {0.5, 0.5, 0, 1}, 0.25, 0.5, 0, 0, 0, 0},
        {"without a map the whole strength", 0, false, 0, {1.0, 0.5, 0, 1}, 0.125, 0.5, 0, 0, 0, 0},
        {"the map's red weighs it", 0, true, 0.5, {1.0, 0.0, 0, 1}, 0.25, 0.5, 0, 0, 0, 0},
        {"the inverted map the other share", 1, true, 0.75, {0.0, 1.0, 0, 1}, 0.5, 0.5, 0, 0, 0, 0},
        {"by depth: the distance ramp", 2, false, 0, {1.0, 1.0, 0, 1}, 0.25, 0.5, 0.2, 2.0, -10.0, 0.01},
        {"by depth: the height band cuts it", 2, false, 0, {1.0, 1.0, 0, 1}, 0.25, 0.5, 0.0, 10.0, 0.0, 10.0},
        {"by depth: nothing drawn, the whole strength",
         2,
         false,
         0,
         {0.0, 1.0, 0, 1},
         0.125,
         1.0,
         5.0,
         1.0,
         5.0,
         1.0},
    };
    useSource(0, kSize, kSize, 1, [](u32, u32 x, u32 y) { return patternTexel(x, y); });
    for (const HazeCase& t : cases) {
        SCOPED_TRACE(t.name);
        clearTo(0xFF000000u);
        if (t.source == 2)
            useSource(1, 1, 1, 1, [&](u32, u32, u32) { return D4{t.depth, 0, 0, 1}; });
        else if (t.map)
            useSource(1, 1, 1, 1, [&](u32, u32, u32) { return D4{t.mapRed, 0, 0, 1}; });
        else
            noSource(1);
        useSource(
            2, 1, 1, 1, [&](u32, u32, u32) { return t.noise; }, kAddressWrap);
        usePixel("haze",
                 {floats("gHaze", 0, 3), floats("gEyePosition", 3), floats("gInverseViewProjection", 4, 4),
                  sampler("s__FilterTexture0", 0), sampler("s__Source", 1),
                  sampler("s__FilterVolumeNoiseTexture", 2)},
                 3, {t.source});
        constants({static_cast<f32>(t.nearStart), static_cast<f32>(t.nearInverse),
                   static_cast<f32>(t.heightStart), static_cast<f32>(t.heightInverse), 0, 0, 0, 1,
                   static_cast<f32>(t.strength), 0, 0, 0,
                   // the eye, the identity
                   0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
        drawQuad();
        for (const auto& at : {std::array<u32, 2>{1, 1}, {4, 2}, {6, 5}, {2, 6}}) {
            const f64 u = coordOf(at[0]), v = coordOf(at[1]);
            f64 w = 1.0;
            if (t.source == 2) {
                if (t.depth < 1.0) {
                    const f64 p[3] = {u * 2.0 - 1.0, 1.0 - v * 2.0, t.depth};
                    const f64 distance = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
                    w = std::clamp((distance - t.nearStart) * t.nearInverse, 0.0, 1.0) *
                        std::clamp((p[1] - t.heightStart) * t.heightInverse, 0.0, 1.0);
                }
            } else if (t.map) {
                w = t.source == 1 ? 1.0 - t.mapRed : t.mapRed;
            }
            const f64 su = std::clamp(u + (2.0 * t.noise[0] - 1.0) * t.strength * w, 0.0, 1.0);
            const f64 sv = std::clamp(v + (2.0 * t.noise[1] - 1.0) * t.strength * w, 0.0, 1.0);
            expectPixel(at[0], at[1], patternTexel(texelAt(su, kSize), texelAt(sv, kSize)));
        }
    }
}

// ---- outline

// The outline's scene: ids (the stencil's red, in 255ths) 3 left of column 4 and 7 from it; the depth
// steps from 0.5 to 0.8 at row 4. The inverse view-projection is the identity, the eye at the origin,
// so a pixel's distance is that of its clip (x, y) at the depth.
f64 outlineId(s64 x) {
    return (x < 4 ? 3.0 : 7.0) / 255.0;
}
f64 outlineDepth(s64 y) {
    return y < 4 ? 0.5 : 0.8;
}
f64 outlineDistance(u32 x, u32 y) {
    const f64 px = coordOf(x) * 2.0 - 1.0, py = 1.0 - coordOf(y) * 2.0, z = outlineDepth(y);
    return std::sqrt(px * px + py * py + z * z);
}

struct DetectorCase {
    f64 idStart, idEnd, depthStart, depthEnd, bias;
    bool on;
};

// Detector i's edge at pixel (x, y) by the formula.
f64 detectorEdge(const DetectorCase& t, u32 x, u32 y) {
    if (!t.on)
        return 0.0;
    const auto inside = [&](s64 i, s64 j) {
        const f64 id = outlineId(i),
                  depth = (outlineDistance(i, j) - t.depthStart) / (t.depthEnd - t.depthStart);
        return id >= t.idStart / 255.0 - 0.5 / 255.0 && id <= t.idEnd / 255.0 + 0.5 / 255.0 && depth >= 0.0 &&
               depth <= 1.0;
    };
    if (!inside(x, y))
        return 0.0;
    const s64 cross[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
    for (const auto& o : cross) {
        const s64 i = x + o[0], j = y + o[1];
        if (i < 0 || j < 0 || i >= kSize || j >= kSize)
            continue;
        if (t.bias == 0.0 && outlineId(i) != outlineId(x))
            return 1.0;
        if (t.bias > 0.0 &&
            std::fabs(outlineDistance(i, j) - outlineDistance(x, y)) > t.bias * outlineDistance(x, y))
            return 1.0;
    }
    return 0.0;
}

std::vector<f32> outlineConstants(const DetectorCase (&detectors)[4], const D4 (&colours)[4], f64 fadeStart,
                                  f64 fadeEnd, f64 fadeLimit) {
    std::vector<f32> c;
    // gEyePosition, gInverseViewProjection (the identity)
    c.insert(c.end(), {0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    for (const DetectorCase& d : detectors)
        c.insert(c.end(),
                 {static_cast<f32>(d.idStart / 255.0), static_cast<f32>(d.idEnd / 255.0),
                  static_cast<f32>(d.depthStart), static_cast<f32>(1.0 / (d.depthEnd - d.depthStart))});
    for (const DetectorCase& d : detectors)
        c.push_back(static_cast<f32>(d.bias));
    for (const D4& colour : colours)
        for (f64 v : colour)
            c.push_back(static_cast<f32>(v));
    c.insert(c.end(), {static_cast<f32>(fadeStart), static_cast<f32>(1.0 / (fadeEnd - fadeStart)),
                       static_cast<f32>(fadeLimit), 0, 0, 0, 0, 0});
    for (const DetectorCase& d : detectors)
        c.push_back(d.on ? 1.0f : 0.0f);
    c.insert(c.end(), {0, 0, 0, 0, static_cast<f32>(1.0 / kSize), static_cast<f32>(1.0 / kSize), 0, 0});
    return c;
}

std::vector<ShaderConstant> outlineTable() {
    return {floats("gEyePosition", 0),
            floats("gInverseViewProjection", 1, 4),
            floats("gOutline", 5, 11),
            floats("gOutlineDetectors", 16, 2),
            floats("__FilterTexture0__invsize", 18),
            sampler("s__FilterTexture0", 0),
            sampler("s__FilterDepthTexture", 1),
            sampler("s__FilterTexture3", 2)};
}

TEST_F(ScreenFilterRoutineTest, TheOutlineDetectorsMarkTheirEdgesInTheirOwnChannels) {
    // Detector 0: every id and distance, id edges; 1: the left id alone, depth edges by a bias; 2:
    // off; 3: depth edges within a distance range that ends before the far part.
    const DetectorCase detectors[4] = {{0, 255, 0, 300, 0, true},
                                       {3, 3, 0, 300, 0.1, true},
                                       {0, 255, 0, 300, 0.1, false},
                                       {0, 255, 0, 1.0, 0.1, true}};
    const D4 colours[4] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {1, 1, 1, 1}};
    useSource(0, kSize, kSize, 1, [](u32, u32 x, u32) {
        const f64 id = outlineId(x);
        return D4{id, id, id, 1.0};
    });
    useSource(1, kSize, kSize, 1, [](u32, u32, u32 y) {
        const f64 z = outlineDepth(y);
        return D4{z, z, z, 1.0};
    });
    usePixel("outlinedetect", outlineTable(), 2);
    constants(outlineConstants(detectors, colours, 0, 100, 0));
    drawQuad();
    for (u32 y = 0; y < kSize; ++y)
        for (u32 x = 0; x < kSize; ++x)
            expectPixel(x, y,
                        {detectorEdge(detectors[0], x, y), detectorEdge(detectors[1], x, y),
                         detectorEdge(detectors[2], x, y), 1.0});
    // The fourth detector's channel is the target's alpha, which the back buffer does not keep: the
    // composite reads it below.
}

TEST_F(ScreenFilterRoutineTest, TheOutlineCompositeLaysTheFirstEdgesColourOverThePictureFaded) {
    const DetectorCase detectors[4] = {};
    const D4 colours[4] = {{1, 0, 0, 0.75}, {0, 1, 0, 1}, {0, 0, 1, 1}, {1, 1, 1, 0.5}};
    // The work target: detector 1's edges on column 2, detector 3's on column 5, both on row 6 (the
    // first detector's colour wins).
    const auto edgesAt = [](u32 x, u32 y) {
        return D4{0.0, x == 2 || y == 6 ? 1.0 : 0.0, 0.0, x == 5 || y == 6 ? 1.0 : 0.0};
    };
    useSource(0, kSize, kSize, 1, [&](u32, u32 x, u32 y) { return edgesAt(x, y); });
    useSource(1, kSize, kSize, 1, [](u32, u32, u32 y) {
        const f64 z = outlineDepth(y);
        return D4{z, z, z, 1.0};
    });
    useSource(2, kSize, kSize, 1, [](u32, u32 x, u32 y) { return patternTexel(x, y); });
    struct FadeCase {
        const char* name;
        bool fade;
        f64 start, end, limit;
    } fades[] = {{"no fade", false, 0, 1, 0},
                 {"faded by distance", true, 0.6, 1.2, 0.0},
                 {"to its limit", true, 0.0, 0.5, 0.4}};
    for (const FadeCase& t : fades) {
        SCOPED_TRACE(t.name);
        clearTo(0xFF000000u);
        std::vector<ShaderConstant> table = outlineTable();
        // The composite reads the work target (0), the picture (1) and the depth (2).
        table[5] = sampler("s__FilterTexture0", 0);
        table[6] = sampler("s__FilterTexture3", 1);
        table[7] = sampler("s__FilterDepthTexture", 2);
        usePixel("outlinecomposite", table, 3, {0, t.fade ? 1u : 0u});
        useSource(1, kSize, kSize, 1, [](u32, u32 x, u32 y) { return patternTexel(x, y); });
        useSource(2, kSize, kSize, 1, [](u32, u32, u32 y) {
            const f64 z = outlineDepth(y);
            return D4{z, z, z, 1.0};
        });
        constants(outlineConstants(detectors, colours, t.start, t.end, t.limit));
        drawQuad();
        for (u32 y = 0; y < kSize; ++y)
            for (u32 x = 0; x < kSize; ++x) {
                const D4 e = edgesAt(x, y), picture = patternTexel(x, y);
                const D4* colour = e[1] > 0.5 ? &colours[1] : e[3] > 0.5 ? &colours[3] : nullptr;
                D4 want = picture;
                if (colour != nullptr) {
                    f64 share = (*colour)[3];
                    if (t.fade)
                        share *= std::max(
                            t.limit, 1.0 - std::clamp((outlineDistance(x, y) - t.start) / (t.end - t.start),
                                                      0.0, 1.0));
                    for (u32 k = 0; k < 3; ++k)
                        want[k] = picture[k] + ((*colour)[k] - picture[k]) * share;
                }
                expectPixel(x, y, want);
            }
    }
}

// The stencil's ids for the stencil outline: an object of id 7 over columns 2-5 and rows 2-5, one of
// id 3 on column 7, nothing drawn (0) elsewhere.
f64 stencilOutlineId(s64 x, s64 y) {
    if (x >= 2 && x <= 5 && y >= 2 && y <= 5)
        return 7.0 / 255.0;
    return x == 7 ? 3.0 / 255.0 : 0.0;
}

TEST_F(ScreenFilterRoutineTest,
       TheStencilOutlineColoursIdEdgesByTheFirstDetectorCoveringThemAndLeavesTheRest) {
    const D4 colours[4] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {1, 1, 0, 1}};
    struct StencilCase {
        const char* name;
        DetectorCase detectors[4];
    } cases[] = {
        {"every id, the first detector", {{0, 255, 0, 300, 0, true}, {0, 255, 0, 300, 0, true}, {}, {}}},
        {"the objects' ids and the empty id apart",
         {{5, 9, 0, 300, 0, true}, {0, 0, 0, 300, 0, true}, {3, 3, 0, 300, 0, true}, {}}},
        {"a detector switched off passes to the next",
         {{0, 255, 0, 300, 0, false},
          {0, 255, 0, 300, 0, false},
          {7, 7, 0, 300, 0, true},
          {3, 3, 0, 300, 0, true}}},
    };
    useSource(0, kSize, kSize, 1, [](u32, u32 x, u32 y) {
        const f64 id = stencilOutlineId(x, y);
        return D4{id, id, id, 1.0};
    });
    const D4 untouched = {0x20 / 255.0, 0x40 / 255.0, 0x60 / 255.0, 1.0};
    for (const StencilCase& t : cases) {
        SCOPED_TRACE(t.name);
        clearTo(0xFF204060u);
        usePixel("outlinestencil", outlineTable(), 1);
        constants(outlineConstants(t.detectors, colours, 0, 100, 0));
        drawQuad();
        for (u32 y = 0; y < kSize; ++y)
            for (u32 x = 0; x < kSize; ++x) {
                const f64 id = stencilOutlineId(x, y);
                bool edge = false;
                const s64 cross[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
                for (const auto& o : cross) {
                    const s64 i = static_cast<s64>(x) + o[0], j = static_cast<s64>(y) + o[1];
                    if (i >= 0 && j >= 0 && i < kSize && j < kSize && stencilOutlineId(i, j) != id)
                        edge = true;
                }
                D4 want = untouched;
                for (u32 k = 0; k < 4 && edge; ++k) {
                    const DetectorCase& d = t.detectors[k];
                    if (d.on && id * 255.0 >= d.idStart - 0.5 && id * 255.0 <= d.idEnd + 0.5) {
                        want = colours[k];
                        break;
                    }
                }
                expectPixel(x, y, want);
            }
    }
}

// A detector image for the outline's filters: a line on column 3 in red, a dot at (5, 5) in green, a
// ramp along the rows in blue.
D4 outlineImageTexel(s64 x, s64 y) {
    return {x == 3 ? 1.0 : 0.0, x == 5 && y == 5 ? 1.0 : 0.0, static_cast<f64>(y) / (kSize - 1), 1.0};
}

TEST_F(ScreenFilterRoutineTest, TheOutlineImageFiltersSoftenOrThickenByTheirSquareRowOrColumn) {
    struct FilterCase {
        const char* name;
        u32 word;
        s64 rx, ry;
        bool largest;
    } cases[] = {
        {"the pre-pass copies", 0x00, 0, 0, false},      {"softened by a square", 0x01, 1, 1, false},
        {"softened along the row", 0x12, 2, 0, false},   {"softened down the column", 0x24, 0, 4, false},
        {"thickened by a square", 0x101, 1, 1, true},    {"thickened along the row", 0x112, 2, 0, true},
        {"thickened down the column", 0x122, 0, 2, true}};
    useSource(0, kSize, kSize, 1, [](u32, u32 x, u32 y) { return outlineImageTexel(x, y); });
    for (const FilterCase& t : cases) {
        SCOPED_TRACE(t.name);
        clearTo(0xFF000000u);
        usePixel("outlinefilter", {floats("__FilterTexture0__invsize", 0), sampler("s__FilterTexture0", 0)},
                 1, {t.word});
        constants({static_cast<f32>(1.0 / kSize), static_cast<f32>(1.0 / kSize), 0, 0});
        drawQuad();
        for (u32 y = 0; y < kSize; ++y)
            for (u32 x = 0; x < kSize; ++x) {
                D4 want = {0, 0, 0, 0};
                f64 count = 0;
                for (s64 j = -t.ry; j <= t.ry; ++j)
                    for (s64 i = -t.rx; i <= t.rx; ++i) {
                        const s64 tx = static_cast<s64>(x) + i, ty = static_cast<s64>(y) + j;
                        if (tx < 0 || ty < 0 || tx >= kSize || ty >= kSize)
                            continue;
                        const D4 texel = outlineImageTexel(tx, ty);
                        for (u32 k = 0; k < 4; ++k)
                            want[k] = t.largest ? std::max(want[k], texel[k]) : want[k] + texel[k];
                        count += 1;
                    }
                if (!t.largest)
                    for (f64& w : want)
                        w /= count;
                expectPixel(x, y, want);
            }
    }
}

TEST_F(ScreenFilterRoutineTest, TheOutlineImageFilterStepsByTheTexelsOfANonSquareImage) {
    // Half as many rows as columns: a column step is two pixels of the target.
    constexpr u32 kRows = kSize / 2;
    useSource(0, kSize, kRows, 1, [](u32, u32 x, u32 y) { return outlineImageTexel(x, y * 2); });
    clearTo(0xFF000000u);
    usePixel("outlinefilter", {floats("__FilterTexture0__invsize", 0), sampler("s__FilterTexture0", 0)}, 1,
             {0x121});
    constants({static_cast<f32>(1.0 / kSize), static_cast<f32>(1.0 / kRows), 0, 0});
    drawQuad();
    for (u32 y = 0; y < kSize; ++y)
        for (u32 x = 0; x < kSize; ++x) {
            D4 want = {0, 0, 0, 0};
            for (s64 j = -1; j <= 1; ++j) {
                const f64 v = coordOf(y) + static_cast<f64>(j) / kRows;
                if (v < 0.0 || v > 1.0)
                    continue;
                const D4 texel = outlineImageTexel(x, texelAt(v, kRows) * 2);
                for (u32 k = 0; k < 4; ++k)
                    want[k] = std::max(want[k], texel[k]);
            }
            expectPixel(x, y, want);
        }
}

TEST_F(ScreenFilterRoutineTest,
       TheOutlineCompositeOverAFilteredImageTakesTheStrongestDetectorByItsShareAndTheHaloKeepsTheSharpLine) {
    const DetectorCase detectors[4] = {};
    const D4 colours[4] = {{1, 0, 0, 1}, {0, 1, 0, 0.5}, {0, 0, 1, 1}, {1, 1, 1, 1}};
    // Shares: detector 0 falls along the row, detector 1 along the column, detector 2 a constant
    // quarter.
    const auto sharesAt = [](u32 x, u32 y) { return D4{1.0 - x / 7.0, 1.0 - y / 7.0, 0.25, 0.0}; };
    useSource(0, kSize, kSize, 1, [&](u32, u32 x, u32 y) { return sharesAt(x, y); });
    useSource(1, kSize, kSize, 1, [](u32, u32 x, u32 y) { return patternTexel(x, y); });
    useSource(2, kSize, kSize, 1, [](u32, u32, u32) { return D4{1, 1, 1, 1}; });
    // The sharp image of the halo form: detector 2's line on column 6.
    const auto sharpAt = [](u32 x) { return D4{0.0, 0.0, x == 6 ? 1.0 : 0.0, 0.0}; };
    useSource(3, kSize, kSize, 1, [&](u32, u32 x, u32) { return sharpAt(x); });
    for (const bool halo : {false, true}) {
        SCOPED_TRACE(halo ? "the sharp image inside its halo" : "the filtered image alone");
        clearTo(0xFF000000u);
        std::vector<ShaderConstant> table = outlineTable();
        table[5] = sampler("s__FilterTexture0", 0);
        table[6] = sampler("s__FilterTexture3", 1);
        table[7] = sampler("s__FilterDepthTexture", 2);
        table.push_back(sampler("s__FilterTexture2", 3));
        usePixel("outlinecomposite", table, 4, {halo ? 2u : 1u, 0});
        constants(outlineConstants(detectors, colours, 0, 100, 0));
        drawQuad();
        for (u32 y = 0; y < kSize; ++y)
            for (u32 x = 0; x < kSize; ++x) {
                D4 e = sharesAt(x, y);
                const D4 picture = patternTexel(x, y);
                if (halo)
                    for (u32 i = 0; i < 4; ++i)
                        e[i] = std::max(sharpAt(x)[i], 0.5 * e[i]);
                u32 best = 4;
                f64 strongest = 0.0;
                for (u32 i = 0; i < 4; ++i)
                    if (e[i] > strongest + 1e-9) {
                        strongest = e[i];
                        best = i;
                    }
                D4 want = picture;
                if (best < 4) {
                    const f64 share = colours[best][3] * strongest;
                    for (u32 k = 0; k < 3; ++k)
                        want[k] = picture[k] + (colours[best][k] - picture[k]) * share;
                }
                expectPixel(x, y, want);
            }
    }
}

// ---- The run forms.
//
// Every routine of the file drawn through a fast device, which runs rows of pixels through its run
// form, and through the plain rasteriser, which runs its per-pixel entry: the same bytes over seeded
// maps (8-bit, sRGB-read, half-float; depths as floats or packed in 8-bit texels), the quad giving
// the second texture coordinate the TV noise reads, into the targets the filters write.

using testing::PlainFastCase;

// The registers every draw below binds, one block after another (constants below).
std::vector<std::array<f32, 4>> screenFilterRegisters() {
    std::vector<std::array<f32, 4>> r(35, {0.0f, 0.0f, 0.0f, 0.0f});
    r[0] = {0.05f, 0.1f, 0.9f, 0.95f};
    // The TV noise: luma and chroma noise and scales; the noise offset, the scanline strength; the
    // shock; the blank widths; the blank colour.
    r[1] = {0.2f, 0.15f, 0.9f, 1.1f};
    r[2] = {0.13f, 0.27f, 0.0f, 0.4f};
    r[3] = {0.05f, 0.3f, 0.0f, 0.0f};
    r[4] = {1.1f, 1.25f, 0.0f, 0.0f};
    r[5] = {0.2f, 0.3f, 0.4f, 0.6f};
    // The aberration: a scale of 0.95 about the centre, the channels' displacements and levels.
    r[6] = {0.95f, 0.95f, 0.475f, 0.475f};
    r[7] = {-1.5f, 0.5f, 2.0f, 0.0f};
    r[8] = {0.5f, 1.0f, 1.5f, 0.0f};
    r[9] = {4.0f, 0.01f, 0.9f, 0.0f};
    r[10] = {1.0f / 16.0f, 1.0f / 16.0f, 16.0f, 16.0f};
    // The haze: depth and height starts and inverse ranges, the noise offset and scale, the strength.
    r[11] = {2.0f, 0.1f, -3.0f, 0.2f};
    r[12] = {0.1f, 0.2f, 0.3f, 1.7f};
    r[13] = {0.3f, 0.0f, 0.0f, 0.0f};
    r[14] = {0.0f, 0.0f, -10.0f, 1.0f};
    // The world from clip: x and y by 10, z = 20 depth - 5.
    r[15] = {10.0f, 0.0f, 0.0f, 0.0f};
    r[16] = {0.0f, 10.0f, 0.0f, 0.0f};
    r[17] = {0.0f, 0.0f, 20.0f, 0.0f};
    r[18] = {0.0f, 0.0f, -5.0f, 1.0f};
    // The outline: four detectors' id and distance ranges, their biases, colours and the fade.
    r[19] = {0.0f, 0.5f, 5.0f, 0.05f};
    r[20] = {0.3f, 1.0f, 0.0f, 0.02f};
    r[21] = {0.2f, 0.8f, 10.0f, 0.1f};
    r[22] = {0.0f, 1.0f, 0.0f, 0.03f};
    r[23] = {0.0f, 0.05f, 0.0f, 0.1f};
    r[24] = {1.0f, 0.2f, 0.1f, 0.9f};
    r[25] = {0.1f, 1.0f, 0.3f, 0.7f};
    r[26] = {0.2f, 0.3f, 1.0f, 1.0f};
    r[27] = {0.9f, 0.9f, 0.1f, 0.5f};
    r[28] = {5.0f, 0.05f, 0.3f, 0.0f};
    r[30] = {1.0f, 1.0f, 0.0f, 1.0f};
    // The volume noise: colour; offset and scale; bias and depth centre; the fade curve.
    r[31] = {0.8f, 0.6f, 1.1f, 0.9f};
    r[32] = {0.3f, -0.2f, 0.4f, 1.7f};
    r[33] = {-0.1f, 0.35f, 0.0f, 0.0f};
    r[34] = {0.5f, 1.5f, -0.8f, 0.0f};
    return r;
}

TEST(ScreenFilterRunForms, EveryRoutineDrawsAsThePlainPathBitForBit) {
    using testing::plainFastFloats;
    using testing::PlainFastMap;
    const std::vector<ShaderConstant> constants = {plainFastFloats("gFilterSourceRect", 0),
                                                   plainFastFloats("gTVNoise", 1, 5),
                                                   plainFastFloats("gAberration", 6, 3),
                                                   plainFastFloats("gEdgeAntiAliasing", 9),
                                                   plainFastFloats("__FilterTexture0__invsize", 10),
                                                   plainFastFloats("gHaze", 11, 3),
                                                   plainFastFloats("gEyePosition", 14),
                                                   plainFastFloats("gInverseViewProjection", 15, 4),
                                                   plainFastFloats("gOutline", 19, 11),
                                                   plainFastFloats("gOutlineDetectors", 30),
                                                   plainFastFloats("gVolumeNoise", 31, 4)};
    constexpr u32 kPoint = 1, kLinear = 2;
    const PlainFastMap point{Format::A8R8G8B8, 16, 16, kPoint, "s__FilterTexture0"};
    const PlainFastMap linear{Format::A8R8G8B8, 16, 16, kLinear, "s__FilterTexture0"};
    const PlainFastMap halves{Format::A16B16G16R16F, 16, 16, kLinear, "s__FilterTexture0"};
    const PlainFastMap halvesPoint{Format::A16B16G16R16F, 16, 16, kPoint, "s__FilterTexture0"};
    const PlainFastMap noise{Format::A8R8G8B8, 8, 8, kLinear, "s__FilterNoiseTexture"};
    const PlainFastMap mask{Format::A8R8G8B8, 4, 32, kPoint, "s__FilterMaskTexture"};
    const PlainFastMap maskLinear{Format::A8R8G8B8, 4, 32, kLinear, "s__FilterMaskTexture"};
    const PlainFastMap noisePoint{Format::A8R8G8B8, 8, 8, kPoint, "s__FilterNoiseTexture"};
    const PlainFastMap noNoise{Format::A8R8G8B8, 8, 8, kLinear, "s__FilterNoiseTexture", false};
    const PlainFastMap noMask{Format::A8R8G8B8, 4, 32, kPoint, "s__FilterMaskTexture", false};
    // The aberration's picture with a mip chain, as the filters read theirs: each channel at its own
    // level, blended between two under the linear mip filter, the nearest under the point one.
    PlainFastMap chain = linear;
    chain.levels = 5;
    PlainFastMap chainPoint = point;
    chainPoint.levels = 5;
    // Biased past the levels the channels ask for, the border past the picture's edges.
    PlainFastMap chainBorder = chain;
    chainBorder.lodBias = 0.7f;
    chainBorder.address = 4;
    PlainFastMap chainHalves = halves;
    chainHalves.levels = 3;
    chainHalves.maxLevel = 1;
    // No mip filter: an explicit level still takes the nearest.
    PlainFastMap chainNoMip = chain;
    chainNoMip.noMip = true;
    // The nearest level under bilinear levels.
    PlainFastMap chainNearest = chain;
    chainNearest.mipFilter = kPoint;
    // Wrapped: over a power-of-two size by the index's low bits, over another by the address mode;
    // mirrored. The taps past the edges reach round.
    PlainFastMap chainWrap = chain;
    chainWrap.address = 1;
    PlainFastMap chainWrapWide = chainWrap;
    chainWrapWide.width = 24;
    chainWrapWide.levels = 4;
    PlainFastMap chainMirror = chain;
    chainMirror.address = 2;
    chainMirror.height = 12;
    chainMirror.levels = 4;
    // Other texel layouts: blue first, no alpha byte, two-byte texels; texels linearised as read
    // (their channels by table, not byte / 255).
    PlainFastMap chainBgr = chain;
    chainBgr.format = Format::A8B8G8R8;
    PlainFastMap chainOpaque = chain;
    chainOpaque.format = Format::X8R8G8B8;
    PlainFastMap chainShort = chain;
    chainShort.format = Format::R5G6B5;
    PlainFastMap chainLinearised = chain;
    chainLinearised.srgbTexture = true;
    // The edge anti-aliasing's pictures: half floats past 1, infinite or not numbers; two-byte
    // texels; no alpha byte.
    PlainFastMap halvesOdd = halvesPoint;
    halvesOdd.oddHalves = true;
    halvesOdd.signedHalves = true;
    const PlainFastMap shortPoint{Format::A1R5G5B5, 16, 16, kPoint, "s__FilterTexture0"};
    const PlainFastMap opaquePoint{Format::X8R8G8B8, 16, 16, kPoint, "s__FilterTexture0"};
    const PlainFastMap tone{Format::A8R8G8B8, 32, 1, kLinear, "s__ToneMapTexture"};
    const PlainFastMap noTone{Format::A8R8G8B8, 32, 1, kLinear, "s__ToneMapTexture", false};
    const PlainFastMap distortion{Format::A8R8G8B8, 8, 8, kLinear, "s__FilterDistortionTexture"};
    PlainFastMap depth{Format::R32F, 16, 16, kPoint, "s__FilterDepthTexture"};
    depth.unitDepths = true;
    const PlainFastMap packedDepth{Format::A8R8G8B8, 16, 16, kPoint, "s__FilterDepthTexture"};
    // Packed depths with the far plane here and there, and one filtered: its depths are no codes.
    PlainFastMap packedFar = packedDepth;
    packedFar.farTexels = true;
    PlainFastMap packedLinear = packedDepth;
    packedLinear.filter = kLinear;
    // The cross's taps past the picture's edge read the border.
    PlainFastMap idsBorder{Format::A8R8G8B8, 16, 16, kPoint, "s__FilterTexture0"};
    idsBorder.address = 4;
    PlainFastMap packedBorder = packedFar;
    packedBorder.address = 4;
    const PlainFastMap source{Format::A8R8G8B8, 16, 16, kLinear, "s__Source"};
    const PlainFastMap noSource{Format::A8R8G8B8, 16, 16, kLinear, "s__Source", false};
    // The haze's run form reads point maps eight pixels a group: its weight map by point, of bytes
    // and of halves.
    const PlainFastMap sourcePoint{Format::A8R8G8B8, 16, 16, kPoint, "s__Source"};
    const PlainFastMap sourceHalves{Format::A16B16G16R16F, 16, 16, kPoint, "s__Source"};
    PlainFastMap volume{Format::A8R8G8B8, 8, 8, kLinear, "s__FilterVolumeNoiseTexture"};
    volume.slices = 4;
    PlainFastMap noVolume = volume;
    noVolume.bound = false;
    // The noise wrapped on every axis, as the filters drift through it: over powers of two and
    // over other sizes, with and without an alpha byte.
    PlainFastMap volumeWrap = volume;
    volumeWrap.address = 1;
    PlainFastMap volumeWrapOdd = volumeWrap;
    volumeWrapOdd.width = 6;
    volumeWrapOdd.height = 5;
    volumeWrapOdd.slices = 3;
    PlainFastMap volumeOpaque = volumeWrapOdd;
    volumeOpaque.format = Format::X8R8G8B8;
    const PlainFastMap ids{Format::A8R8G8B8, 16, 16, kPoint, "s__FilterTexture0"};
    // Ids whose red lies in another byte, in two-byte texels, or read bilinear.
    const PlainFastMap idsBgr{Format::A8B8G8R8, 16, 16, kPoint, "s__FilterTexture0"};
    const PlainFastMap idsShort{Format::A1R5G5B5, 16, 16, kPoint, "s__FilterTexture0"};
    const PlainFastMap idsLinear{Format::A8R8G8B8, 16, 16, kLinear, "s__FilterTexture0"};
    const PlainFastMap edges{Format::A8R8G8B8, 16, 16, kPoint, "s__FilterTexture0"};
    const PlainFastMap picture{Format::A8R8G8B8, 16, 16, kLinear, "s__FilterTexture3"};
    const PlainFastMap picturePoint{Format::A8R8G8B8, 16, 16, kPoint, "s__FilterTexture3"};
    PlainFastMap edgesBorder = edges;
    edgesBorder.address = 4;
    const PlainFastMap sharp{Format::A8R8G8B8, 16, 16, kPoint, "s__FilterTexture2"};
    const std::vector<Format> colour = {Format::A8R8G8B8, Format::A16B16G16R16F};
    const u32 srgb = kDecodeSrgbRead, depth24 = kEncodeDepth24, map = kAberrationMapWord;
    const std::vector<PlainFastCase> cases = {
        {"tvnoise", {0, 0, 0, 0}, {linear, noise, mask}, colour},
        {"tvnoise", {5, srgb, 0, 0}, {point, noise, mask}, {Format::A8R8G8B8}},
        {"tvnoise", {0, 0, 0, 0}, {halves, noNoise, noMask}, colour},
        {"tvnoise", {0, srgb, 0, 0}, {linear, noisePoint, maskLinear}, colour},
        {"tvnoise", {5, srgb, 0, 0}, {halves, noise, mask}, {Format::A8R8G8B8}},
        {"tvband", {0}, {}, colour},
        {"aberration", {0, 0, 0}, {linear}, colour},
        {"aberration", {0, 0, 0, 0, map}, {halves, distortion}, colour},
        {"aberration", {0, 0, 0, 1, 7}, {linear, tone}, colour},
        {"aberration", {5, srgb, srgb, 1, 4}, {point, tone}, {Format::A8R8G8B8}},
        {"aberration", {0, 0, 0, 0, 1, 5, map}, {linear, noTone, distortion}, colour},
        {"aberration", {0, 0, 0, 0, 1, map}, {linear, tone, distortion}, colour},
        {"aberration", {0, 0, 0}, {chain}, colour},
        {"aberration", {5, srgb, 0}, {chain}, {Format::A8R8G8B8}},
        {"aberration", {0, srgb, 0}, {chainPoint}, colour},
        {"aberration", {0, 0, 0}, {chainBorder}, colour},
        {"aberration", {0, 0, 0}, {chainHalves}, colour},
        {"aberration", {0, 0, 0}, {chainNoMip}, colour},
        {"aberration", {0, srgb, 0}, {chainNearest}, colour},
        {"aberration", {0, 0, 0}, {chainWrap}, colour},
        {"aberration", {0, srgb, 0}, {chainWrapWide}, colour},
        {"aberration", {0, 0, 0}, {chainMirror}, colour},
        {"aberration", {0, 0, 0}, {chainBgr}, colour},
        {"aberration", {0, 0, 0}, {chainOpaque}, colour},
        {"aberration", {0, 0, 0}, {chainShort}, colour},
        {"aberration", {0, 0, 0}, {chainLinearised}, colour},
        {"aberration", {0, 0, 0, 1, 7}, {chainWrapWide, tone}, colour},
        {"aberration", {0, 0, 0, 0, map}, {chain, distortion}, colour},
        {"aberration", {0, srgb, srgb, 1, 7}, {chain, tone}, colour},
        {"aberration", {0, 0, 0, 0, 1, map}, {chainBorder, tone, distortion}, colour},
        {"edgesmooth", {0, 0, 0, 0, 0}, {point, depth}, colour},
        {"edgesmooth", {0, 0, 0, 1, 0}, {linear, depth}, colour},
        {"edgesmooth", {0, 0, 0, 2, 0}, {halvesPoint, depth}, colour},
        {"edgesmooth", {5, srgb, 0, 0, 1}, {point, depth}, {Format::A8R8G8B8}},
        {"edgesmooth", {0, 0, depth24, 1, 1}, {linear, packedDepth}, colour},
        {"edgesmooth", {0, 0, 0, 2, 1}, {point, depth}, colour},
        {"edgesmooth", {0, 0, 0, 0, 0}, {halvesOdd, depth}, colour},
        {"edgesmooth", {0, srgb, 0, 1, 0}, {halvesOdd, depth}, colour},
        {"edgesmooth", {0, srgb, 0, 1, 0}, {point, depth}, colour},
        {"edgesmooth", {0, 0, 0, 1, 0}, {shortPoint, depth}, colour},
        {"edgesmooth", {0, srgb, 0, 0, 0}, {opaquePoint, depth}, colour},
        {"haze", {0, 0, 0, 0, 0}, {linear, source, volume}, colour},
        {"haze", {5, srgb, srgb, 0, 1}, {point, source, volume}, {Format::A8R8G8B8}},
        {"haze", {0, 0, 0, 0, 0}, {halves, noSource, volume}, colour},
        {"haze", {0, 0, 0, 0, 2}, {linear, depth, volume}, colour},
        {"haze", {0, 0, depth24, 0, 2}, {linear, packedDepth, volume}, colour},
        {"haze", {0, 0, 0, 0, 0}, {point, sourcePoint, volume}, colour},
        {"haze", {0, srgb, 0, 0, 1}, {point, sourcePoint, volume}, colour},
        {"haze", {5, srgb, srgb, 0, 0}, {point, sourceHalves, volume}, {Format::A8R8G8B8}},
        {"haze", {0, 0, srgb, 0, 1}, {halvesPoint, sourcePoint, noVolume}, colour},
        {"haze", {0, srgb, 0, 0, 0}, {halvesPoint, noSource, volume}, colour},
        {"haze", {0, 0, 0, 0, 0}, {point, noSource, noVolume}, colour},
        {"haze", {0, 0, 0, 0, 2}, {point, depth, volume}, colour},
        // Its weight from packed depths in lanes, the far plane among them; the wrapped noise in
        // lanes (powers of two) and a pixel at a time (other sizes).
        {"haze", {0, 0, depth24, 0, 2}, {point, packedDepth, volumeWrap}, colour},
        {"haze", {5, srgb, depth24, 0, 2}, {point, packedFar, volumeWrap}, {Format::A8R8G8B8}},
        {"haze", {0, srgb, depth24, 0, 2}, {halvesPoint, packedFar, volumeWrapOdd}, colour},
        {"haze", {0, 0, depth24, 0, 2}, {point, packedDepth, noVolume}, colour},
        {"haze", {0, 0, depth24, 0, 2}, {point, packedBorder, volumeOpaque}, colour},
        {"haze", {0, srgb, 0, 0, 0}, {point, sourcePoint, volumeWrap}, colour},
        {"haze", {0, 0, srgb, 0, 1}, {halvesPoint, sourcePoint, volumeWrap}, colour},
        {"volumenoise", {0, 0, 0, 0}, {linear, depth, volume}, colour},
        {"volumenoise", {0, 0, depth24, 0}, {linear, packedDepth, volume}, colour},
        {"volumenoise", {5, 0, depth24, srgb}, {linear, packedDepth, volume}, {Format::A8R8G8B8}},
        {"volumenoise", {0, 0, 0, 0}, {linear, depth, volumeWrap}, colour},
        {"volumenoise", {0, 0, depth24, srgb}, {linear, packedDepth, volumeWrapOdd}, colour},
        {"volumenoise", {0, 0, depth24, 0}, {linear, packedFar, volumeOpaque}, colour},
        {"outlinedetect", {0, 0, 0}, {ids, depth}, {Format::A8R8G8B8}},
        {"outlinedetect", {0, 0, depth24}, {ids, packedDepth}, colour},
        {"outlinedetect", {0, 0, depth24}, {ids, packedFar}, colour},
        {"outlinedetect", {0, 0, depth24}, {idsBorder, packedBorder}, {Format::A8R8G8B8}},
        {"outlinedetect", {0, 0, depth24}, {ids, packedLinear}, {Format::A8R8G8B8}},
        {"outlinedetect", {0, 0, 0}, {idsBorder, depth}, {Format::A8R8G8B8}},
        {"outlinedetect", {0, 0, depth24}, {idsBgr, packedFar}, {Format::A8R8G8B8}},
        {"outlinedetect", {0, 0, depth24}, {idsShort, packedFar}, {Format::A8R8G8B8}},
        {"outlinedetect", {0, 0, 0}, {idsLinear, depth}, {Format::A8R8G8B8}},
        {"outlinecomposite", {0, 0, 0, 0, 0, 0}, {edges, picture, depth}, colour},
        {"outlinecomposite", {0, 0, 0, 0, 0, 1}, {edges, picture, depth}, colour},
        {"outlinecomposite", {5, 0, srgb, depth24, 1, 1}, {edges, picture, packedDepth}, {Format::A8R8G8B8}},
        {"outlinecomposite", {0, 0, 0, 0, 0, 2, 1}, {edges, picture, depth, sharp}, colour},
        {"outlinecomposite", {0, 0, srgb, 0, 0, 0}, {edges, picturePoint, depth}, colour},
        {"outlinecomposite", {0, 0, 0, 0, 0, 1}, {edgesBorder, picturePoint, depth}, colour},
    };
    testing::expectPlainFastTable(cases, constants, screenFilterRegisters(), 3.0f);
    // The aberration's and the outline's run forms shade four pixels a group, the haze's eight: rows
    // that leave some over.
    const std::vector<PlainFastCase> groups = {
        {"aberration", {0, srgb, 0}, {chain}, {}},
        {"aberration", {0, srgb, 0}, {linear}, {}},
        {"aberration", {0, srgb, 0}, {point}, {}},
        {"outlinedetect", {0, 0, depth24}, {ids, packedFar}, {}},
        {"outlinedetect", {0, 0, 0}, {ids, depth}, {}},
        {"edgesmooth", {0, srgb, 0, 1, 0}, {point, depth}, {}},
        {"tvnoise", {0, srgb, 0, 0}, {linear, noise, mask}, {}},
        {"outlinecomposite", {5, 0, srgb, depth24, 1, 1}, {edges, picture, packedDepth}, {}},
        {"outlinecomposite", {0, 0, srgb, 0, 0, 0}, {edges, picturePoint, depth}, {}},
        {"volumenoise", {0, 0, depth24, 0}, {linear, packedFar, volumeWrapOdd}, {}},
        {"haze", {0, srgb, srgb, 0, 1}, {point, sourcePoint, volume}, {}},
        {"haze", {0, 0, 0, 0, 0}, {halvesPoint, sourceHalves, noVolume}, {}},
        {"haze", {0, srgb, depth24, 0, 2}, {point, packedFar, volumeWrap}, {}},
        {"haze", {0, 0, srgb, 0, 1}, {point, sourcePoint, volumeWrapOdd}, {}},
    };
    for (const u32 width : {37u, 38u, 39u})
        for (const PlainFastCase& group : groups) {
            testing::PlainFastDraw draw;
            draw.routine = group.routine;
            draw.words = group.words;
            draw.constants = constants;
            draw.registers = screenFilterRegisters();
            draw.maps = group.maps;
            draw.width = width;
            draw.height = 5;
            draw.second = 3.0f;
            SCOPED_TRACE(::testing::Message() << "width " << width << ", " << group.routine << ", filter "
                                              << group.maps[0].filter << ", levels " << group.maps[0].levels);
            testing::expectPlainFastAlike(draw);
        }
}

} // namespace
} // namespace port::gpu::screen_filter_test
