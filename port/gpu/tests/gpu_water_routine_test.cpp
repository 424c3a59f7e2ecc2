// The water's routines drawn through the device over a full-target quad whose vertices hand the
// pixel routine a chosen first register (a world point or a texture coordinate) and their clip
// position, each chosen pixel compared with the formula computed here in double precision: the
// surface's Fresnel mix of known reflection and refraction texels at a known angle, the ripple
// map's normal by central differences of a known height field, one step of the wave equation over
// a known float surface.

#include "port/gpu/gpu_device.h"
#include "port/gpu/gpu_routine_support.h"
#include "port/gpu/gpu_shader.h"
#include "port/gpu/gpu_shader_internal.h"
#include "port/gpu/tests/gpu_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace port::gpu::water_test {
namespace {

using testing::channel;
using testing::floats;
using testing::Held;
using testing::sampler;
using testing::windowedParameters;

using D3 = std::array<f64, 3>;

constexpr u32 kHandOnVertexId = 0x7E57A001;
constexpr u32 kDeclFloat4 = 3, kDeclUnused = 17;

// The position from input 0; inputs 1 and 2 handed on as the pixel's first two registers.
bool handOnVertex(ShaderRoutineContext& c) {
    for (u32 i = 0; i < 3 && i < c.inputCount && i < c.outputCount; ++i)
        std::memcpy(c.outputs[i], c.inputs[i], sizeof c.outputs[i]);
    return true;
}

f64 clamp01(f64 x) {
    return std::clamp(x, 0.0, 1.0);
}

class WaterRoutineTest : public ::testing::Test {
protected:
    static constexpr u32 kSize = 8;

    void SetUp() override {
        registerShaderRoutine(kHandOnVertexId, "test hand-on vertex", kVertexStage, handOnVertex);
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
        vertex.routineId = kHandOnVertexId;
        vertex.outputs = {{0, 0}, {5, 0}, {5, 1}};
        const std::vector<u32> code = writeShaderBlob(vertex);
        ASSERT_EQ(mDevice->createVertexShader(code.data(), static_cast<u32>(code.size()), mVertex.out()),
                  kOk);
        ASSERT_EQ(mDevice->setVertexShader(mVertex.get()), kOk);
        ASSERT_EQ(mDevice->beginScene(), kOk);
        ASSERT_EQ(mDevice->clear(0, nullptr, ClearFlag::kTarget, 0xFF000000u, 1.0f, 0), kOk);
    }
    void TearDown() override {
        if (mDevice)
            mDevice->endScene();
        mVertex.reset();
        mPixel.reset();
        for (Held<Texture>& t : mSources)
            t.reset();
        mTarget.reset();
        mTargetSurface.reset();
        mBack.reset();
        mBuffer.reset();
        mDeclaration.reset();
        mDevice.reset();
        unregisterShaderRoutine(kHandOnVertexId);
    }

    // The pixel routine `routine` with its table's constants; variant words: the output's encode
    // mode, then one plain decode word a sampler, then the options' words.
    void usePixel(const char* routine, const std::vector<ShaderConstant>& constants, u32 samplers,
                  const std::vector<u32>& options = {}, u32 encode = 0) {
        ShaderBlobDesc pixel;
        pixel.stage = kPixelStage;
        pixel.routineId = utilityRoutineId(routine);
        ASSERT_NE(pixel.routineId, 0u) << routine;
        pixel.constants = constants;
        pixel.outputs = {{kUsageColor, 0}};
        pixel.variantWords.assign(1 + samplers, 0);
        pixel.variantWords[0] = encode;
        pixel.variantWords.insert(pixel.variantWords.end(), options.begin(), options.end());
        const std::vector<u32> code = writeShaderBlob(pixel);
        ASSERT_EQ(mDevice->createPixelShader(code.data(), static_cast<u32>(code.size()), mPixel.out()), kOk);
        ASSERT_EQ(mDevice->setPixelShader(mPixel.get()), kOk);
    }
    void constants(const std::vector<f32>& values) {
        ASSERT_EQ(mDevice->setPixelShaderConstantF(0, values.data(), static_cast<u32>(values.size() / 4)),
                  kOk);
    }
    // A float source of `width` x `height` texels of four channels each, point sampled and clamped.
    void useSource(u32 slot, u32 width, u32 height, const std::vector<f32>& rgba) {
        Held<Texture>& held = mSources[slot];
        ASSERT_EQ(
            mDevice->createTexture(width, height, 1, 0, Format::A32B32G32R32F, Pool::Managed, held.out()),
            kOk);
        LockedRect locked;
        ASSERT_EQ(held->lockRect(0, &locked, nullptr, 0), kOk);
        for (u32 y = 0; y < height; ++y)
            std::memcpy(static_cast<u8*>(locked.bits) + y * locked.pitch, &rgba[size_t{y} * width * 4],
                        width * 4 * sizeof(f32));
        ASSERT_EQ(held->unlockRect(0), kOk);
        ASSERT_EQ(mDevice->setTexture(slot, held.get()), kOk);
        for (SamplerState st : {SamplerState::AddressU, SamplerState::AddressV})
            ASSERT_EQ(mDevice->setSamplerState(slot, st, 3), kOk);
    }
    // The quad over the whole target: at each corner the first register `first(corner clip x, y)`,
    // the second the clip position, its z `clipZ(x, y)` (0.5 without one).
    template <class First> void drawQuad(First first) {
        drawQuad(first, [](f32, f32) { return 0.5f; });
    }
    template <class First, class ClipZ> void drawQuad(First first, ClipZ clipZ) {
        const f32 corners[4][2] = {{-1, 1}, {-1, -1}, {1, 1}, {1, -1}};
        f32 quad[4][12] = {};
        for (u32 v = 0; v < 4; ++v) {
            const f32 x = corners[v][0], y = corners[v][1];
            const std::array<f32, 4> a = first(x, y);
            const f32 row[12] = {x, y, 0.5f, 1.0f, a[0], a[1], a[2], a[3], x, y, clipZ(x, y), 1.0f};
            std::memcpy(quad[v], row, sizeof row);
        }
        void* at = nullptr;
        ASSERT_EQ(mBuffer->lock(0, 0, &at, 0), kOk);
        std::memcpy(at, quad, sizeof quad);
        ASSERT_EQ(mBuffer->unlock(), kOk);
        ASSERT_EQ(mDevice->drawPrimitive(PrimitiveType::TriangleStrip, 0, 2), kOk);
    }
    void expectPixel(u32 x, u32 y, const D3& expected) {
        SCOPED_TRACE(::testing::Message() << "pixel " << x << "," << y);
        const u32 p = mBack->pixel(x, y);
        const u32 shifts[3] = {16, 8, 0};
        for (u32 c = 0; c < 3; ++c)
            EXPECT_NEAR(static_cast<f64>(channel(p, shifts[c])), std::round(clamp01(expected[c]) * 255.0),
                        3.0)
                << "channel " << c;
    }
    // A float target of the fixture's size in place of the back buffer.
    void useFloatTarget() {
        ASSERT_EQ(mDevice->createTexture(kSize, kSize, 1, Usage::kRenderTarget, Format::A32B32G32R32F,
                                         Pool::Default, mTarget.out()),
                  kOk);
        ASSERT_EQ(mTarget->getSurfaceLevel(0, mTargetSurface.out()), kOk);
        ASSERT_EQ(mDevice->setRenderTarget(0, mTargetSurface.get()), kOk);
        ASSERT_EQ(mDevice->clear(0, nullptr, ClearFlag::kTarget, 0, 1.0f, 0), kOk);
    }
    std::vector<f32> readFloatTarget() {
        Held<Texture> copy;
        Held<Surface> level;
        EXPECT_EQ(
            mDevice->createTexture(kSize, kSize, 1, 0, Format::A32B32G32R32F, Pool::SystemMem, copy.out()),
            kOk);
        EXPECT_EQ(copy->getSurfaceLevel(0, level.out()), kOk);
        EXPECT_EQ(mDevice->getRenderTargetData(mTargetSurface.get(), level.get()), kOk);
        LockedRect locked;
        EXPECT_EQ(copy->lockRect(0, &locked, nullptr, Lock::kReadOnly), kOk);
        std::vector<f32> out(size_t{kSize} * kSize * 4);
        for (u32 y = 0; y < kSize; ++y)
            std::memcpy(&out[size_t{y} * kSize * 4], static_cast<const u8*>(locked.bits) + y * locked.pitch,
                        kSize * 4 * sizeof(f32));
        copy->unlockRect(0);
        return out;
    }

    Held<Adapter> mAdapter;
    Held<Device> mDevice;
    Held<Surface> mBack;
    Held<VertexBuffer> mBuffer;
    Held<VertexShader> mVertex;
    Held<PixelShader> mPixel;
    Held<VertexDeclaration> mDeclaration;
    Held<Texture> mSources[8];
    Held<Texture> mTarget;
    Held<Surface> mTargetSurface;
};

// ---- the surface's Fresnel mix

constexpr u32 kEye = 0, kSurface = 1, kSurfaceRegisters = 4,
              kSurfaceFloats = 4 * (kSurface + kSurfaceRegisters);

struct FresnelCase {
    const char* name;
    f64 angle; // degrees between the eye and the surface's normal
    f64 exponent, factor, bias;
    D3 tint;
    bool below; // the eye under the surface
};

TEST_F(WaterRoutineTest, TheSurfaceMixesReflectionAndRefractionBySchlicksTermAtTheEyesAngle) {
    const D3 reflection = {0.9, 0.6, 0.2}, refraction = {0.1, 0.3, 0.5};
    const FresnelCase cases[] = {
        {"looking straight down sees the refraction", 0.0, 1.0, 1.0, 0.0, {1, 1, 1}, false},
        {"at 60 degrees", 60.0, 1.0, 1.0, 0.0, {1, 1, 1}, false},
        {"at a grazing 85 degrees the reflection", 85.0, 1.0, 1.0, 0.0, {1, 1, 1}, false},
        {"the unit's exponent 0.87", 60.0, 0.87, 1.0, 0.0, {1, 1, 1}, false},
        {"a bias and a factor", 45.0, 1.0, 0.7, 0.2, {1, 1, 1}, false},
        {"a tinted reflection", 70.0, 0.87, 1.0, 0.0, {1.0, 0.5, 0.25}, false},
        {"from below the same angle", 60.0, 1.0, 1.0, 0.0, {1, 1, 1}, true},
    };
    useSource(0, 1, 1, {0.1f, 0.3f, 0.5f, 1.0f});
    useSource(1, 1, 1, {0.9f, 0.6f, 0.2f, 1.0f});
    usePixel("watersurface",
             {floats("gEyePosition", kEye), floats("gWaterSurface", kSurface, kSurfaceRegisters),
              sampler("s__Refraction", 0), sampler("s__Reflection", 1)},
             2);
    for (const FresnelCase& t : cases) {
        SCOPED_TRACE(t.name);
        // So far along its direction that every pixel sees the eye at the same angle.
        const f64 a = t.angle * 3.14159265358979323846 / 180.0;
        const f64 far = 1.0e6;
        std::vector<f32> r(kSurfaceFloats, 0.0f);
        r[4 * kEye + 0] = static_cast<f32>(far * std::sin(a));
        r[4 * kEye + 1] = static_cast<f32>((t.below ? -far : far) * std::cos(a));
        const f32 block[16] = {0,
                               0,
                               0,
                               0,
                               0,
                               0,
                               1,
                               1,
                               static_cast<f32>(t.tint[0]),
                               static_cast<f32>(t.tint[1]),
                               static_cast<f32>(t.tint[2]),
                               static_cast<f32>(t.exponent),
                               static_cast<f32>(t.factor),
                               static_cast<f32>(t.bias),
                               0,
                               0};
        std::copy(block, block + 16, r.begin() + 4 * kSurface);
        constants(r);
        // The surface at y = 0: the first register is the world point.
        drawQuad([](f32 x, f32 y) { return std::array<f32, 4>{x * 10.0f, 0.0f, y * 10.0f, 1.0f}; });
        const f64 f =
            clamp01(t.bias + (1.0 - t.bias) * t.factor * std::pow(1.0 - std::cos(a), 5.0 * t.exponent));
        D3 want;
        for (u32 k = 0; k < 3; ++k)
            want[k] = refraction[k] + (reflection[k] * t.tint[k] - refraction[k]) * f;
        for (const u32 p : {1u, 4u, 6u})
            expectPixel(p, 7 - p, want);
    }
}

TEST_F(WaterRoutineTest, TheWavesTiltTheNormalThatMovesTheRefractionsRead) {
    // One wave running along z (h sin(k z)), the others flat; the eye straight above and no Fresnel
    // term, so the pixel is the refraction read at (u, v) - n.xz x the refraction's scale. The map
    // is a ramp (red u, green v) read bilinearly: the colour is where it was read.
    constexpr u32 kWaves = kSurface + kSurfaceRegisters, kRamp = 64;
    constexpr f64 kHeight = 0.6, kNumber = 0.5, kScale = 0.5;
    std::vector<f32> ramp;
    for (u32 j = 0; j < kRamp; ++j)
        for (u32 i = 0; i < kRamp; ++i)
            ramp.insert(ramp.end(), {(i + 0.5f) / kRamp, (j + 0.5f) / kRamp, 0.0f, 1.0f});
    useSource(0, kRamp, kRamp, ramp);
    for (SamplerState st : {SamplerState::MagFilter, SamplerState::MinFilter})
        ASSERT_EQ(mDevice->setSamplerState(0, st, 2), kOk);
    usePixel("watersurface",
             {floats("gEyePosition", kEye), floats("gWaterSurface", kSurface, kSurfaceRegisters),
              floats("gWaterWaves", kWaves, 7), sampler("s__Refraction", 0)},
             1);
    std::vector<f32> r(4 * (kWaves + 7), 0.0f);
    r[4 * kEye + 1] = 1.0e6f;
    // The refraction's scale beside the reflection's and a third of none; the whole viewport, no
    // tint, exponent 1; factor and bias 0.
    const f32 block[16] = {0.0f, static_cast<f32>(kScale), 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0};
    std::copy(block, block + 16, r.begin() + 4 * kSurface);
    // The wave in each of the four slots in turn.
    for (u32 slot = 0; slot < 4; ++slot) {
        SCOPED_TRACE(::testing::Message() << "wave " << slot);
        for (u32 k : {kWaves + 1, kWaves + 4, kWaves + 6})
            std::fill_n(r.begin() + 4 * k, 4, 0.0f);
        r[4 * (kWaves + 1) + slot] = 1.0f; // its direction: (0, 1) in x and z
        r[4 * (kWaves + 4) + slot] = static_cast<f32>(kHeight);
        r[4 * (kWaves + 6) + slot] = static_cast<f32>(kNumber);
        constants(r);
        drawQuad([](f32 x, f32 y) { return std::array<f32, 4>{x * 10.0f, 0.0f, y * 10.0f, 1.0f}; });
        for (const auto& [px, py] : {std::pair<u32, u32>{1, 1}, {2, 3}, {5, 4}, {6, 6}}) {
            // Pixel (x, y) takes the quad at (x, y) / size.
            const f64 u = static_cast<f64>(px) / kSize, v = static_cast<f64>(py) / kSize,
                      z = 10.0 * (1.0 - 2.0 * v);
            const f64 slope = kHeight * kNumber * std::cos(kNumber * z);
            const f64 n2 = -slope / std::sqrt(1.0 + slope * slope);
            expectPixel(px, py, {u, v - n2 * kScale, 0.0});
        }
    }
}

TEST_F(WaterRoutineTest, TheMapsAreReadWhereThePixelFallsInTheViewportAndAnUnboundReflectionIsBlack) {
    // At a grazing angle the surface is its reflection alone, straight down its refraction alone.
    // The viewport covers a quarter of the map, an eighth of a texel on across and one and an eighth
    // down, so pixel (x, y) of the 8 x 8 target reads texel (x / 2, y / 2 + 1) of the 8 x 8
    // refraction whichever half of its pixel the device samples at. The mirrored camera's map
    // stands upside down, so the reflection is read at the mirrored row: with the viewport one and
    // three eighths down, texel (x / 2, (10 - y) / 2).
    std::vector<f32> map;
    for (u32 y = 0; y < kSize; ++y)
        for (u32 x = 0; x < kSize; ++x)
            map.insert(map.end(), {static_cast<f32>(x) / 8.0f, static_cast<f32>(y) / 8.0f, 0.5f, 1.0f});
    usePixel("watersurface",
             {floats("gEyePosition", kEye), floats("gWaterSurface", kSurface, kSurfaceRegisters),
              sampler("s__Refraction", 0), sampler("s__Reflection", 1)},
             2);
    const f32 across = 1.0f / 64.0f;
    const auto world = [](f32 x, f32 y) { return std::array<f32, 4>{x * 10.0f, 0.0f, y * 10.0f, 1.0f}; };
    const auto eyeAt = [&](f32 x, f32 y, f32 down) {
        const f32 block[16] = {0, 0, 0, 0, across, down, across + 0.5f, down + 0.5f, 1, 1, 1, 1, 1, 0, 0, 0};
        std::vector<f32> r(kSurfaceFloats, 0.0f);
        r[4 * kEye + 0] = x;
        r[4 * kEye + 1] = y;
        std::copy(block, block + 16, r.begin() + 4 * kSurface);
        constants(r);
    };
    const std::pair<u32, u32> pixels[] = {{0, 0}, {3, 1}, {5, 4}, {7, 5}};

    useSource(0, 1, 1, {0.1f, 0.3f, 0.5f, 1.0f});
    useSource(1, kSize, kSize, map);
    eyeAt(1.0e6f, 0.0f, 11.0f / 64.0f);
    drawQuad(world);
    for (const auto& [x, y] : pixels)
        expectPixel(x, y, {(x / 2) / 8.0, ((10 - y) / 2) / 8.0, 0.5});

    useSource(0, kSize, kSize, map);
    useSource(1, 1, 1, {0.9f, 0.6f, 0.2f, 1.0f});
    eyeAt(0.0f, 1.0e6f, 9.0f / 64.0f);
    drawQuad(world);
    for (const auto& [x, y] : pixels)
        expectPixel(x, y, {(x / 2) / 8.0, (y / 2 + 1) / 8.0, 0.5});

    useSource(0, 1, 1, {0.1f, 0.3f, 0.5f, 1.0f});
    ASSERT_EQ(mDevice->setTexture(1, nullptr), kOk);
    eyeAt(1.0e6f, 0.0f, 9.0f / 64.0f);
    drawQuad(world);
    expectPixel(4, 4, {0, 0, 0});
}

TEST_F(WaterRoutineTest, TheWaterBehindDeepensTheRefractionTowardTheFogAndTheMaskShadesTowardItsColour) {
    // Looked at straight down (no reflection): the refraction moved toward the place fog by the
    // view depth between the surface (z / w 0.5) and the scene behind it, from the fog's start at
    // its rate, then toward the shadow fog colour by the mask's red.
    const D3 refraction = {0.1, 0.3, 0.5}, fog = {0.05, 0.2, 0.35}, shadow = {0.3, 0.5, 0.5};
    const f64 fogStart = 2.0, fogRate = 0.1;
    // A right-handed perspective, near 1 and far 100: view depth p32 / (z - p22 / p23).
    const f64 p22 = 100.0 / (1.0 - 100.0), p23 = -1.0, p32 = 100.0 / (1.0 - 100.0);
    const auto viewDepth = [&](f64 z) { return p32 / (z - p22 / p23); };
    struct Case {
        const char* name;
        f64 behind; // the scene's depth z / w at the pixel
        f64 mask;
    };
    const Case cases[] = {
        {"shallow water keeps the refraction", 0.5, 0.0},
        {"deeper water takes some fog", 0.9, 0.0},
        {"deep water the fog", 0.99, 0.0},
        {"a shadow over deep water", 0.9, 0.6},
        {"full shadow over shallow water", 0.5, 1.0},
    };
    usePixel("watersurface",
             {floats("gEyePosition", 0), floats("gWaterSurface", 1, 4), floats("gWaterPlaceFog", 5, 2),
              floats("gWaterCascade", 7), floats("gProjection", 8, 4), sampler("s__Refraction", 0),
              sampler("s__Reflection", 1), sampler("s__Ripples", 2), sampler("s__Depth", 3),
              sampler("s__Shadow", 4)},
             5);
    useSource(0, 1, 1, {0.1f, 0.3f, 0.5f, 1.0f});
    useSource(1, 1, 1, {0.9f, 0.6f, 0.2f, 1.0f});
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        useSource(3, 1, 1, {static_cast<f32>(t.behind), 0.0f, 0.0f, 1.0f});
        useSource(4, 1, 1, {static_cast<f32>(t.mask), 0.0f, 0.0f, 1.0f});
        std::vector<f32> r(4 * 12, 0.0f);
        r[1] = 1.0e6f;
        const f32 block[16] = {0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0};
        std::copy(block, block + 16, r.begin() + 4);
        const f32 place[8] = {static_cast<f32>(fog[0]),
                              static_cast<f32>(fog[1]),
                              static_cast<f32>(fog[2]),
                              1.0f,
                              static_cast<f32>(fogStart),
                              static_cast<f32>(fogRate),
                              0.0f,
                              0.0f};
        std::copy(place, place + 8, r.begin() + 4 * 5);
        for (u32 k = 0; k < 3; ++k)
            r[4 * 7 + k] = static_cast<f32>(shadow[k]);
        r[4 * 8 + 0] = 1.0f;
        r[4 * 9 + 1] = 1.0f;
        r[4 * 10 + 2] = static_cast<f32>(p22);
        r[4 * 10 + 3] = static_cast<f32>(p23);
        r[4 * 11 + 2] = static_cast<f32>(p32);
        constants(r);
        drawQuad([](f32 x, f32 y) { return std::array<f32, 4>{x * 10.0f, 0.0f, y * 10.0f, 1.0f}; });
        const f64 share = clamp01((viewDepth(t.behind) - viewDepth(0.5) - fogStart) * fogRate);
        D3 want;
        for (u32 k = 0; k < 3; ++k) {
            const f64 deep = refraction[k] + (fog[k] - refraction[k]) * share;
            want[k] = deep + (shadow[k] - deep) * t.mask;
        }
        for (const u32 p : {2u, 5u})
            expectPixel(p, p, want);
    }
}

TEST_F(WaterRoutineTest, TheSunsGlintLeavesTheWaterWhereTheShadowMaskFalls) {
    // Looked at straight down, the sun 20 degrees off the vertical: the refraction plus the sun's
    // Blinn-Phong glint, cos(10 degrees)^shininess of its colour, where the mask leaves the sun;
    // under the mask the colour moves toward the shadow colour and the glint goes with the sun.
    const D3 refraction = {0.1, 0.3, 0.5}, shadow = {0.05, 0.1, 0.2}, sun = {0.4, 0.3, 0.2};
    const f64 shininess = 100.0, a = 20.0 * 3.14159265358979323846 / 180.0;
    usePixel("watersurface",
             {floats("gEyePosition", 0), floats("gWaterSurface", 1, 4), floats("gWaterCascade", 5),
              floats("gLight0", 6, 12), sampler("s__Refraction", 0), sampler("s__Reflection", 1),
              sampler("s__Ripples", 2), sampler("s__Depth", 3), sampler("s__Shadow", 4)},
             5);
    useSource(0, 1, 1, {0.1f, 0.3f, 0.5f, 1.0f});
    useSource(1, 1, 1, {0.9f, 0.6f, 0.2f, 1.0f});
    for (const f64 mask : {0.0, 0.5, 1.0}) {
        SCOPED_TRACE(::testing::Message() << "mask " << mask);
        useSource(4, 1, 1, {static_cast<f32>(mask), 0.0f, 0.0f, 1.0f});
        std::vector<f32> r(4 * 18, 0.0f);
        r[1] = 1.0e6f;
        const f32 block[16] = {0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 0, 0, static_cast<f32>(shininess)};
        std::copy(block, block + 16, r.begin() + 4);
        for (u32 k = 0; k < 3; ++k) {
            r[4 * 5 + k] = static_cast<f32>(shadow[k]);
            r[4 * 8 + k] = static_cast<f32>(sun[k]);
        }
        r[4 * 7 + 0] = static_cast<f32>(std::sin(a));
        r[4 * 7 + 1] = static_cast<f32>(std::cos(a));
        constants(r);
        drawQuad([](f32 x, f32 y) { return std::array<f32, 4>{x * 10.0f, 0.0f, y * 10.0f, 1.0f}; });
        const f64 glint = std::pow(std::cos(a / 2.0), shininess);
        D3 want;
        for (u32 k = 0; k < 3; ++k)
            want[k] = refraction[k] + (shadow[k] - refraction[k]) * mask + sun[k] * glint * (1.0 - mask);
        for (const u32 p : {2u, 5u})
            expectPixel(p, p, want);
    }
}

// ---- the bubbles

// The world point (x, z) the quad hands on at a pixel of the 8 x 8 target: the device samples at
// the pixel's integer position.
std::array<f64, 2> worldAtPixel(u32 x, u32 y) {
    return {10.0 * (x / 4.0 - 1.0), 10.0 * (1.0 - y / 4.0)};
}
// The texel of a two-texel row, point sampled and clamped, at u.
template <class T> const T& ofRow(const T (&row)[2], f64 u) {
    return row[u < 0.5 ? 0 : 1];
}

TEST_F(WaterRoutineTest, TheBubblesLieOnTheWaterByTheirScalesOffsetsAndMaskAndFadeWithTheDepthBehind) {
    // Looked at straight down (the refraction alone), each texture a row of two texels so that where
    // a pixel reads them shows where the bubbles lie on the water.
    using C4 = std::array<f64, 4>;
    const D3 refraction = {0.1, 0.3, 0.5};
    const C4 first[2] = {{0.9, 0.9, 0.9, 0.8}, {0.6, 0.7, 0.8, 0.3}};
    const C4 second[2] = {{0.5, 0.5, 0.5, 1.0}, {1.0, 0.8, 0.6, 0.5}};
    const f64 maskRed[2] = {0.5, 0.9};
    const f64 scale[2] = {20.0, 10.0}, phase[2] = {5.0, 8.0}, offset[2] = {0.45, 0.25};
    const f64 maskScale = 40.0, maskOffset = 0.3, maskShift[2] = {0.1, 0.2}, gain = 2.0, bias = -0.5;
    // The fade from 2 to 12 units of water behind; the projection of the fog's test.
    const f64 fadeStart = 2.0, fadeEnd = 12.0;
    const f64 p22 = 100.0 / (1.0 - 100.0), p23 = -1.0, p32 = 100.0 / (1.0 - 100.0);
    const auto viewDepth = [&](f64 z) { return p32 / (z - p22 / p23); };
    const u32 mode = port::gpu::kWaterBubbleWordMark | port::gpu::kWaterBubbleFieldMode << 8;
    const u32 along = port::gpu::kWaterBubbleWordMark | port::gpu::kWaterBubbleFieldCoordinate << 8 | 1;
    struct Case {
        const char* name;
        std::vector<u32> options;
        u32 kind;   // 0 none, else the mode
        D3 drift;   // along it when the options say so
        f64 behind; // the scene's depth z / w; 0: none bound
        bool fade;
    };
    const Case cases[] = {
        {"flat: the first texture alone", {mode | port::gpu::kWaterBubbleFlat}, 1, {1, 0, 0}, 0.0, false},
        {"layered: the two layers' mean", {mode | port::gpu::kWaterBubbleLayered}, 2, {1, 0, 0}, 0.0, false},
        {"any other mode: their product", {mode | port::gpu::kWaterBubbleOther}, 3, {1, 0, 0}, 0.0, false},
        {"along the drift, which is normalised",
         {mode | port::gpu::kWaterBubbleLayered, along},
         2,
         {0, 0, 2},
         0.0,
         false},
        {"faded by the water behind", {mode | port::gpu::kWaterBubbleFlat}, 1, {1, 0, 0}, 0.9, true},
        {"shallow water keeps them all", {mode | port::gpu::kWaterBubbleFlat}, 1, {1, 0, 0}, 0.5, true},
        {"no bubble mode: none drawn though the block is set", {}, 0, {1, 0, 0}, 0.0, false},
    };
    useSource(0, 1, 1, {0.1f, 0.3f, 0.5f, 1.0f});
    useSource(1, 1, 1, {0.9f, 0.6f, 0.2f, 1.0f});
    const auto row = [](const C4(&t)[2]) {
        std::vector<f32> out;
        for (const C4& c : t)
            for (const f64 v : c)
                out.push_back(static_cast<f32>(v));
        return out;
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        usePixel("watersurface",
                 {floats("gEyePosition", 0), floats("gWaterSurface", 1, 4), floats("gWaterBubble", 5, 6),
                  floats("gProjection", 11, 4), sampler("s__Refraction", 0), sampler("s__Reflection", 1),
                  sampler("s__Ripples", 2), sampler("s__Depth", 3), sampler("s__Shadow", 4),
                  sampler("s__Bubble", 5), sampler("s__Bubble2", 6), sampler("s__BubbleMask", 7)},
                 8, t.options);
        useSource(5, 2, 1, row(first));
        useSource(6, 2, 1, row(second));
        useSource(
            7, 2, 1,
            {static_cast<f32>(maskRed[0]), 0.0f, 0.0f, 1.0f, static_cast<f32>(maskRed[1]), 0.0f, 0.0f, 1.0f});
        if (t.behind > 0.0)
            useSource(3, 1, 1, {static_cast<f32>(t.behind), 0.0f, 0.0f, 1.0f});
        else
            ASSERT_EQ(mDevice->setTexture(3, nullptr), kOk);
        std::vector<f32> r(4 * 15, 0.0f);
        r[1] = 1.0e6f;
        const f32 block[16] = {0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0};
        std::copy(block, block + 16, r.begin() + 4);
        const f64 fadeA = t.fade ? 1.0 / (fadeEnd - fadeStart) : 0.0,
                  fadeB = t.fade ? -fadeStart * fadeA : 0.0;
        const f64 bubble[24] = {1.0 / scale[0],
                                1.0 / scale[1],
                                1.0 / phase[0],
                                1.0 / phase[1],
                                fadeA,
                                fadeB,
                                1.0 / maskScale,
                                maskOffset,
                                bias,
                                gain,
                                0,
                                0,
                                offset[0],
                                offset[1],
                                maskShift[0],
                                maskShift[1],
                                t.drift[0],
                                t.drift[1],
                                t.drift[2],
                                0.985,
                                0,
                                0,
                                0,
                                0};
        for (u32 k = 0; k < 24; ++k)
            r[4 * 5 + k] = static_cast<f32>(bubble[k]);
        r[4 * 11 + 0] = 1.0f;
        r[4 * 12 + 1] = 1.0f;
        r[4 * 13 + 2] = static_cast<f32>(p22);
        r[4 * 13 + 3] = static_cast<f32>(p23);
        r[4 * 14 + 2] = static_cast<f32>(p32);
        constants(r);
        drawQuad([](f32 x, f32 y) { return std::array<f32, 4>{x * 10.0f, 0.0f, y * 10.0f, 1.0f}; });

        const f64 length = std::hypot(t.drift[0], t.drift[2]);
        const bool runsAlong = t.options.size() > 1;
        const f64 dx = runsAlong ? t.drift[0] / length : 1.0, dz = runsAlong ? t.drift[2] / length : 0.0;
        const f64 kept =
            t.behind > 0.0 ? 1.0 - clamp01((viewDepth(t.behind) - viewDepth(0.5)) * fadeA + fadeB) : 1.0;
        for (const auto& [px, py] : {std::pair<u32, u32>{0, 7}, {2, 2}, {3, 5}, {4, 0}, {6, 3}, {7, 6}}) {
            const auto [x, z] = worldAtPixel(px, py);
            const f64 p = x * dx + z * dz;
            const C4& a = ofRow(first, p / scale[0] + offset[0]);
            const C4& b = ofRow(second, p / scale[1] + offset[0] + 1.0 / phase[0]);
            C4 c = a;
            for (u32 k = 0; k < 4; ++k)
                c[k] = t.kind == 2 ? (a[k] + b[k]) * 0.5 : t.kind == 3 ? a[k] * b[k] : a[k];
            const f64 mask = clamp01(ofRow(maskRed, p / maskScale + maskShift[0] + maskOffset) * gain + bias);
            const f64 share = t.kind == 0 ? 0.0 : clamp01(c[3]) * mask * kept;
            D3 want;
            for (u32 k = 0; k < 3; ++k)
                want[k] = refraction[k] + (c[k] - refraction[k]) * share;
            expectPixel(px, py, want);
        }
    }
}

TEST_F(WaterRoutineTest, InTheScenesDepthCopyTheSurfaceWritesItsDepthAs24Bits) {
    usePixel("watersurface",
             {floats("gEyePosition", 0), floats("gWaterSurface", 1, 4), sampler("s__Refraction", 0),
              sampler("s__Reflection", 1)},
             2, {}, 10);
    useSource(0, 1, 1, {0.1f, 0.3f, 0.5f, 1.0f});
    useSource(1, 1, 1, {0.9f, 0.6f, 0.2f, 1.0f});
    std::vector<f32> r(4 * 5, 0.0f);
    r[1] = 1.0e6f;
    constants(r);
    // 24 bits of z / w, red the high byte: over a flat quad, then one whose depth runs across the
    // target from below 0 to past 1 (each end clamped).
    const struct {
        f64 at, alongX, alongY; // z / w = at + alongX x + alongY y in clip x and y
    } planes[] = {{0.5, 0.0, 0.0}, {0.5, 0.3, -0.2}, {0.5, 0.8, -0.45}};
    for (const auto& plane : planes) {
        SCOPED_TRACE(::testing::Message()
                     << "z / w " << plane.at << " + " << plane.alongX << " x + " << plane.alongY << " y");
        const auto depthAt = [&](f64 x, f64 y) { return plane.at + plane.alongX * x + plane.alongY * y; };
        drawQuad(
            [](f32 x, f32 y) {
                return std::array<f32, 4>{x * 10.0f, 0.0f, y * 10.0f, 1.0f};
            },
            [&](f32 x, f32 y) { return static_cast<f32>(depthAt(x, y)); });
        for (u32 py = 0; py < kSize; ++py)
            for (u32 px = 0; px < kSize; ++px) {
                // The device samples at the pixel's integer position.
                const f64 x = px * 2.0 / kSize - 1.0, y = 1.0 - py * 2.0 / kSize;
                const f64 want = std::round(clamp01(depthAt(x, y)) * 16777215.0);
                // The interpolated depth is a float: a few codes of the 2^24.
                EXPECT_NEAR(static_cast<f64>(mBack->pixel(px, py) & 0xFFFFFFu), want, 4.0) << px << "," << py;
            }
    }
}

// The depth copy's run form against the one-pixel routine: clip points inside the depth's range,
// at and past its ends, on and beside the codes' half steps, infinite or not a number, without a
// w; each point in every lane of a group and in a run's last, short group.
TEST(WaterSurfaceDepthCopyRunTest, EachPixelIsTheOnePixelRoutinesCodeToTheBit) {
    std::vector<UtilityRoutine> routines;
    addWaterRoutines(routines);
    const auto found = std::find_if(routines.begin(), routines.end(), [](const UtilityRoutine& r) {
        return std::strcmp(r.tableName, "watersurface") == 0;
    });
    ASSERT_NE(found, routines.end());
    ASSERT_NE(found->row, nullptr);
    const f32 nan = std::numeric_limits<f32>::quiet_NaN(), inf = std::numeric_limits<f32>::infinity();
    std::vector<std::array<f32, 2>> points = {
        // z, w
        {0.5f, 1.0f}, {0.25f, -2.0f}, {-0.25f, 1.0f}, {1.5f, 1.0f},     {-0.0f, 1.0f},  {0.0f, -1.0f},
        {1.0f, 1.0f}, {nan, 1.0f},    {1.0f, 0.0f},   {0.0f, -0.0f},    {1.0f, nan},    {inf, 1.0f},
        {-inf, 1.0f}, {inf, inf},     {0.7f, 3.0f},   {1.0e-40f, 1.0f}, {-3.0f, -1.0f}, {0.999999f, 1.0f}};
    // Codes' half steps in doubles, and the floats either side of them.
    for (const u32 code : {0u, 1u, 255u, 65535u, 8388607u, 16777214u}) {
        const f32 half = static_cast<f32>((code + 0.5) / 16777215.0);
        for (const f32 z : {std::nextafter(half, 0.0f), half, std::nextafter(half, 1.0f)})
            points.push_back({z, 1.0f});
    }
    RoutineDrawData data{};
    data.words[kDataEncode0] = kEncodeDepth24;
    ShaderRoutineContext context;
    context.drawData = &data;
    static f32 inputs[kRowPixels][kRowInputs][4];
    f32 colours[kRowPixels][4];
    RowResult results[kRowPixels];
    for (u32 shift = 0; shift < 4; ++shift)
        for (const u32 count : {static_cast<u32>(points.size()), 7u, 3u}) {
            SCOPED_TRACE(::testing::Message() << "points from " << shift << ", " << count << " pixels");
            RowShading row;
            row.context = &context;
            row.inputCount = 2;
            row.count = count;
            row.inputs = inputs;
            row.colours = colours;
            row.results = results;
            for (u32 i = 0; i < count; ++i) {
                const std::array<f32, 2>& p = points[(i + shift) % points.size()];
                const f32 clip[4] = {0.1f, -0.2f, p[0], p[1]};
                std::memcpy(inputs[i][1], clip, sizeof clip);
                std::fill(std::begin(colours[i]), std::end(colours[i]), nan);
            }
            found->row(row);
            for (u32 i = 0; i < count; ++i) {
                f32 want[4] = {nan, nan, nan, nan};
                context.inputs = inputs[i];
                context.inputCount = 2;
                context.outputs = reinterpret_cast<f32(*)[4]>(want);
                context.outputCount = 1;
                const bool drawn = found->entry(context);
                ASSERT_EQ(results[i], drawn ? kRowAsIs : kRowNothing) << "pixel " << i;
                if (!drawn)
                    continue;
                for (u32 k = 0; k < 4; ++k)
                    EXPECT_EQ(std::bit_cast<u32>(colours[i][k]), std::bit_cast<u32>(want[k]))
                        << "pixel " << i << " (z " << inputs[i][1][2] << ", w " << inputs[i][1][3]
                        << ") channel " << k;
            }
        }
}

// ---- the ripple map's normals

TEST_F(WaterRoutineTest, TheRippleNormalIsTheHeightFieldsCentralDifferencesScaledByTheRippleBlock) {
    // h(x, y) = 0.01 x^2 + 0.02 x y - 0.015 y^2 + 0.3 over the texel centres: central differences
    // of a quadratic are its derivatives at the centre, inside the map (the border taps clamp).
    const auto height = [](f64 x, f64 y) { return 0.01 * x * x + 0.02 * x * y - 0.015 * y * y + 0.3; };
    std::vector<f32> texels;
    for (u32 y = 0; y < kSize; ++y)
        for (u32 x = 0; x < kSize; ++x) {
            const f32 h = static_cast<f32>(height(x, y));
            texels.insert(texels.end(), {h, h, h, 1.0f});
        }
    useSource(0, kSize, kSize, texels);
    struct Case {
        const char* name;
        bool block;
        f64 rippleHeight, detailScale, m00;
    };
    const Case cases[] = {
        {"without the block the heights are in texels", false, 0, 0, 0},
        // m00 2 / 40: 40 units over the map's 8 texels, a texel 5 units wide.
        {"the ripple height over a texel's width on the water", true, 64.0, 0.5, 2.0 / 40.0},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        std::vector<ShaderConstant> table = {floats("__FilterTexture0__invsize", 0),
                                             sampler("s__FilterTexture0", 0)};
        if (t.block)
            table.push_back(floats("gWaterRipple", 1, 5));
        usePixel("waterripplenormal", table, 1);
        std::vector<f32> r(24, 0.0f);
        r[0] = r[1] = 1.0f / kSize;
        r[4] = static_cast<f32>(t.rippleHeight);
        r[5] = static_cast<f32>(t.detailScale);
        r[8] = static_cast<f32>(t.m00);
        constants(r);
        // Texture coordinates half a texel on from the clip corners: each pixel reads its texel's
        // centre, as the filters' quads do.
        const f32 half = 0.5f / kSize;
        drawQuad([&](f32 x, f32 y) {
            return std::array<f32, 4>{(x + 1.0f) * 0.5f + half, (1.0f - y) * 0.5f + half, 0.0f, 0.0f};
        });
        const f64 k = t.block ? t.rippleHeight * t.detailScale / (2.0 / (t.m00 * kSize)) : 1.0;
        for (const auto& [x, y] : {std::pair<u32, u32>{2, 3}, {4, 4}, {5, 1}, {6, 6}}) {
            const f64 du = (height(x + 1, y) - height(x - 1.0, y)) / 2.0;
            const f64 dv = (height(x, y + 1) - height(x, y - 1.0)) / 2.0;
            D3 n = {-k * du, -k * dv, 1.0};
            const f64 length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            expectPixel(x, y,
                        {n[0] / length * 0.5 + 0.5, n[1] / length * 0.5 + 0.5, n[2] / length * 0.5 + 0.5});
        }
    }
}

// ---- the wave surfaces' step

TEST_F(WaterRoutineTest, TheWaveStepIntegratesTheWaveEquationOverTheFloatSurface) {
    // A bump at (3, 4) on a surface at rest before, and a damped step over a moving field.
    struct Case {
        const char* name;
        bool damped;
        f64 damping;
    };
    const Case cases[] = {{"undamped without the bubble block", false, 1.0},
                          {"damped by the block", true, 0.985}};
    const auto now = [](u32 x, u32 y) { return x == 3 && y == 4 ? 1.0 : 0.1 * x - 0.05 * y; };
    const auto before = [](u32 x, u32 y) { return x == 3 && y == 4 ? 0.0 : 0.02 * x * y; };
    std::vector<f32> texels;
    for (u32 y = 0; y < kSize; ++y)
        for (u32 x = 0; x < kSize; ++x)
            texels.insert(texels.end(),
                          {static_cast<f32>(now(x, y)), static_cast<f32>(before(x, y)), 0.0f, 1.0f});
    useFloatTarget();
    useSource(0, kSize, kSize, texels);
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        std::vector<ShaderConstant> table = {floats("__Surface__invsize", 0), sampler("s__Surface", 0)};
        if (t.damped)
            table.push_back(floats("gWaterBubble", 1, 6));
        usePixel("waterwavestep", table, 1);
        std::vector<f32> r(28, 0.0f);
        r[0] = r[1] = 1.0f / kSize;
        r[4 * 5 + 3] = static_cast<f32>(t.damping);
        constants(r);
        drawQuad([](f32, f32) { return std::array<f32, 4>{}; });
        const std::vector<f32> got = readFloatTarget();
        const auto at = [&](s32 x, s32 y) {
            return now(static_cast<u32>(std::clamp(x, 0, 7)), static_cast<u32>(std::clamp(y, 0, 7)));
        };
        for (s32 y = 0; y < static_cast<s32>(kSize); ++y)
            for (s32 x = 0; x < static_cast<s32>(kSize); ++x) {
                const f64 h = at(x, y);
                const f64 laplacian = at(x - 1, y) + at(x + 1, y) + at(x, y - 1) + at(x, y + 1) - 4.0 * h;
                const f64 want =
                    (2.0 * h - before(static_cast<u32>(x), static_cast<u32>(y)) + 0.25 * laplacian) *
                    t.damping;
                const size_t i = (static_cast<size_t>(y) * kSize + static_cast<size_t>(x)) * 4;
                EXPECT_NEAR(got[i], want, 1e-5) << x << "," << y;
                EXPECT_NEAR(got[i + 1], h, 1e-6) << x << "," << y;
            }
    }
}

// ---- the water's shadow

// The receiver block's words: the matrices from word 12, the bound mark at 85.
constexpr u32 kReceiverWords = 92, kReceiverMark = 85;

// A matrix of the receiver block (world to map u, v, depth, w): u = su x + 0.5, v = sv z + ov,
// depth 0.5, w 1.
struct MapMatrix {
    f64 su, sv, ov;
    void put(std::vector<f32>& r, u32 cascade) const {
        f32* m = r.data() + 12 + 16 * cascade;
        m[0] = static_cast<f32>(su);
        m[12] = 0.5f;
        m[9] = static_cast<f32>(sv);
        m[13] = static_cast<f32>(ov);
        m[14] = 0.5f;
        m[15] = 1.0f;
    }
    f64 u(f64 x) const { return su * x + 0.5; }
    f64 v(f64 z) const { return sv * z + ov; }
};

// The world point under pixel (x, y) of the quad drawn below: ten times its clip position, on y =
// 0, between the pixel's corner and its centre (where the device may sample it); the pixels the
// tests look at read the same texels anywhere there.
f64 worldX(u32 x) {
    return ((x + 0.25) / 4.0 - 1.0) * 10.0;
}
f64 worldZ(u32 y) {
    return (1.0 - (y + 0.25) / 4.0) * 10.0;
}

TEST_F(WaterRoutineTest, TheLightSpaceShadowIsTheShadowMapsTestOfTheSurfaceInItsCascadesBand) {
    // A 2 x 4 map, cascade 0 in rows 0-1, cascade 1 in rows 2-3; the surface's depth 0.5 against
    // the stored one with the receivers' bias: shadowed where 0.5 > stored + 0.002.
    const f64 stored[4][2] = {{0.3, 0.7}, {0.499, 0.2}, {0.9, 0.1}, {0.45, 0.8}};
    struct Case {
        const char* name;
        f64 cascades; // the info block's count
        f64 index;    // the cascade drawn
        MapMatrix matrix;
        bool bound;
    };
    const Case cases[] = {
        {"one map, cascade 0's band", 1, 0, {0.05, 0.025, 0.25}, true},
        {"cascade 1 of two, in its band", 2, 1, {0.05, 0.025, 0.75}, true},
        {"cascade 1 of two where the point falls outside its band", 2, 1, {0.05, 0.05, 0.5}, true},
        {"no receiver block: nothing shadowed", 1, 0, {0.05, 0.025, 0.25}, false},
    };
    std::vector<f32> map;
    for (const auto& row : stored)
        for (const f64 d : row)
            map.insert(map.end(), {static_cast<f32>(d), static_cast<f32>(d * d), 0.0f, 1.0f});
    useSource(0, 2, 4, map);
    usePixel("waterlightshadow",
             {floats("gShadowReceiver", 0, 23), floats("gWaterCascade", 23, 2), floats("gShadowInfo", 25),
              sampler("s__ShadowMap", 0)},
             1);
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        std::vector<f32> r(4 * 26, 0.0f);
        t.matrix.put(r, static_cast<u32>(t.index));
        r[kReceiverMark] = t.bound ? 1024.0f : 0.0f;
        r[4 * 23 + 3] = static_cast<f32>(t.index / t.cascades);
        r[4 * 24 + 0] = static_cast<f32>(1.0 / t.cascades);
        r[4 * 25 + 1] = static_cast<f32>(t.cascades);
        constants(r);
        drawQuad([](f32 x, f32 y) { return std::array<f32, 4>{x * 10.0f, 0.0f, y * 10.0f, 1.0f}; });
        for (const auto& [x, y] : {std::pair<u32, u32>{1, 1}, {7, 3}, {3, 5}, {5, 7}, {5, 1}, {1, 7}}) {
            const f64 u = t.matrix.u(worldX(x)), v = t.matrix.v(worldZ(y));
            const f64 bandTop = t.index / t.cascades, bandBottom = (t.index + 1.0) / t.cascades;
            f64 share = 0.0;
            if (t.bound && v >= bandTop && v <= bandBottom)
                share =
                    0.5 > stored[static_cast<u32>(v * 4.0)][static_cast<u32>(u * 2.0)] + 0.002 ? 1.0 : 0.0;
            expectPixel(x, y, {share, share, share});
        }
    }
}

TEST_F(WaterRoutineTest, TheShadowMaskReadsTheBlurredShareThroughTheFirstCascadeWhoseBandHoldsThePoint) {
    // The blurred light-space shares of a 2 x 4 map, each texel its own. With one cascade its
    // matrix reads the whole map, and a point off the map is lit; with two, the points whose cascade
    // 0 coordinate lies in band 0 (rows 0-1) read there, the others cascade 1 in band 1.
    const auto share = [](u32 row, u32 column) { return (1.0 + column + 2.0 * row) / 8.0; };
    std::vector<f32> map;
    for (u32 row = 0; row < 4; ++row)
        for (u32 column = 0; column < 2; ++column)
            map.insert(map.end(), {static_cast<f32>(share(row, column)), 0.0f, 0.0f, 1.0f});
    useSource(0, 2, 4, map);
    usePixel("watershadowmask",
             {floats("gShadowReceiver", 0, 23), floats("gShadowInfo", 23), sampler("s__ShadowMap", 0)}, 1);
    struct Case {
        const char* name;
        f64 cascades;
        MapMatrix first, second;
    };
    const Case cases[] = {
        {"one map", 1, {0.05, 0.05, 0.5}, {}},
        {"one map, points off it lit", 1, {0.1, 0.05, 0.5}, {}},
        {"two cascades", 2, {0.05, 0.05, 0.5}, {0.05, 0.025, 0.75}},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        std::vector<f32> r(4 * 24, 0.0f);
        t.first.put(r, 0);
        if (t.cascades > 1)
            t.second.put(r, 1);
        r[kReceiverMark] = 1024.0f;
        r[4 * 23 + 1] = static_cast<f32>(t.cascades);
        constants(r);
        drawQuad([](f32 x, f32 y) { return std::array<f32, 4>{x * 10.0f, 0.0f, y * 10.0f, 1.0f}; });
        for (const auto& [x, y] : {std::pair<u32, u32>{1, 1}, {3, 3}, {5, 1}, {1, 5}, {7, 7}, {7, 3}}) {
            f64 u = t.first.u(worldX(x)), v = t.first.v(worldZ(y));
            if (t.cascades > 1 && v > 0.5) {
                u = t.second.u(worldX(x));
                v = t.second.v(worldZ(y));
            }
            const bool on = u >= 0.0 && u <= 1.0 && v >= 0.0 && v <= 1.0;
            const f64 want = on ? share(static_cast<u32>(v * 4.0), static_cast<u32>(u * 2.0)) : 0.0;
            expectPixel(x, y, {want, want, want});
        }
    }
}

} // namespace
} // namespace port::gpu::water_test
