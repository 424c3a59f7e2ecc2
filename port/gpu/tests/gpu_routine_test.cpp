// The layer's routines drawn on the software device with the blobs the shader package gives them
// (encode words, decode words, the routines' own words), their pixels read back and compared with
// values worked by hand.

#include "port/gpu/gpu_shader_internal.h"
#include "port/gpu/tests/gpu_draw_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <numbers>
#include <string>
#include <vector>

namespace port::gpu {
namespace {

using testing::channel;
using testing::floats;
using testing::Held;
using testing::sampler;
using testing::windowedParameters;

constexpr u32 kEncodePlain = 0, kEncodeSrgb = 5;
constexpr u32 kDecodePlain = 0, kDecodeSrgb = 0x80;

u32 argb(u32 r, u32 g, u32 b, u32 a = 255) {
    return a << 24 | r << 16 | g << 8 | b;
}
// The sRGB byte of a linear value, by the standard formula.
u32 srgbByte(double linear) {
    const double e = linear <= 0.0031308 ? linear * 12.92 : 1.055 * std::pow(linear, 1.0 / 2.4) - 0.055;
    return static_cast<u32>(std::lround(e * 255.0));
}

// A device whose target the test binds, the routines' blobs made as the shader package writes
// them, and vertex data in one buffer.
class RoutineTest : public ::testing::Test {
protected:
    void SetUp() override {
        *mAdapter.out() = createAdapter();
        PresentParameters p = windowedParameters(4, 4);
        ASSERT_EQ(mAdapter->createDevice(0, 1, 1, 0x46, &p, mDevice.out()), kOk);
        ASSERT_EQ(mDevice->getBackBuffer(0, 0, mBack.out()), kOk);
        ASSERT_EQ(mDevice->createVertexBuffer(4096, 0, 0, Pool::Managed, mBuffer.out()), kOk);
        ASSERT_EQ(mDevice->setRenderState(RenderState::CullMode, 1), kOk);
        ASSERT_EQ(mDevice->beginScene(), kOk);
    }
    void TearDown() override {
        if (mDevice)
            mDevice->endScene();
        for (Surface* surface : mSurfaces)
            surface->release();
        for (Texture* t : mTextures)
            t->release();
    }

    void useVertex(u32 routine, std::vector<ShaderConstant> constants = {}) {
        ShaderBlobDesc d;
        d.stage = kVertexStage;
        d.routineId = routine;
        d.constants = std::move(constants);
        d.outputs = {{0, 0}, {5, 0}, {5, 1}};
        const std::vector<u32> code = writeShaderBlob(d);
        ASSERT_EQ(mDevice->createVertexShader(code.data(), static_cast<u32>(code.size()), mVertex.out()),
                  kOk);
        ASSERT_FALSE(mVertex->isNullRoutine());
        ASSERT_EQ(mDevice->setVertexShader(mVertex.get()), kOk);
    }
    // Variant words: the encode mode of output 0, the decode word of each sampler, the routine's own.
    void usePixel(u32 routine, std::vector<ShaderConstant> constants, std::vector<u32> words) {
        ShaderBlobDesc d;
        d.stage = kPixelStage;
        d.routineId = routine;
        d.constants = std::move(constants);
        d.outputs = {{kUsageColor, 0}};
        d.variantWords = std::move(words);
        const std::vector<u32> code = writeShaderBlob(d);
        ASSERT_EQ(mDevice->createPixelShader(code.data(), static_cast<u32>(code.size()), mPixel.out()), kOk);
        ASSERT_FALSE(mPixel->isNullRoutine());
        ASSERT_EQ(mDevice->setPixelShader(mPixel.get()), kOk);
    }
    // Float elements of the given sizes, then an optional colour (four bytes).
    void layout(std::vector<u32> floatCounts, bool colour, u32 stride) {
        std::vector<VertexElement> e;
        u32 offset = 0;
        for (u32 i = 0; i < floatCounts.size(); ++i) {
            e.push_back({0, static_cast<u16>(offset), static_cast<u8>(floatCounts[i] - 1), 0,
                         static_cast<u8>(i == 0 ? 0 : 5), static_cast<u8>(i == 0 ? 0 : i - 1)});
            offset += 4 * floatCounts[i];
        }
        if (colour)
            e.push_back({0, static_cast<u16>(offset), 8, 0, 10, 0});
        e.push_back({kVertexElementEndStream, 0, 17, 0, 0, 0});
        ASSERT_EQ(mDevice->createVertexDeclaration(e.data(), mDeclaration.out()), kOk);
        ASSERT_EQ(mDevice->setVertexDeclaration(mDeclaration.get()), kOk);
        ASSERT_EQ(mDevice->setStreamSource(0, mBuffer.get(), 0, stride), kOk);
    }
    void write(const void* data, size_t bytes) {
        void* at = nullptr;
        ASSERT_EQ(mBuffer->lock(0, 0, &at, 0), kOk);
        std::memcpy(at, data, bytes);
        ASSERT_EQ(mBuffer->unlock(), kOk);
    }
    // The filters' full quad (x, y, u, v) in the render system's vertex order.
    void fullQuad() {
        const f32 v[16] = {-1, 1, 0, 0, -1, -1, 0, 1, 1, 1, 1, 0, 1, -1, 1, 1};
        write(v, sizeof v);
        ASSERT_EQ(mDevice->drawPrimitive(PrimitiveType::TriangleStrip, 0, 2), kOk);
    }
    // A screen-quad vertex routine that moves by half a pixel of a `w` x `h` target.
    void screenQuad(u32 w, u32 h) {
        useVertex(kScreenQuadRoutineId, {floats("gViewportTransform", 0), floats("gTargetSize", 1)});
        const f32 size[4] = {static_cast<f32>(w), static_cast<f32>(h), 1.0f / w, 1.0f / h};
        ASSERT_EQ(mDevice->setVertexShaderConstantF(1, size, 1), kOk);
        layout({4}, false, 16);
    }
    Texture* texture(u32 w, u32 h, const std::vector<u32>& texels, Format format = Format::A8R8G8B8,
                     u32 usage = 0) {
        Texture* t = nullptr;
        EXPECT_EQ(mDevice->createTexture(w, h, 1, usage, format,
                                         usage == Usage::kRenderTarget ? Pool::Default : Pool::Managed, &t),
                  kOk);
        if (!texels.empty()) {
            LockedRect locked;
            EXPECT_EQ(t->lockRect(0, &locked, nullptr, 0), kOk);
            const u32 bytes = format == Format::A1R5G5B5 ? 2 : 4;
            for (u32 y = 0; y < h; ++y)
                for (u32 x = 0; x < w; ++x)
                    std::memcpy(static_cast<u8*>(locked.bits) + y * locked.pitch + x * bytes,
                                &texels[y * w + x], bytes);
            EXPECT_EQ(t->unlockRect(0), kOk);
        }
        if (t != nullptr)
            mTextures.push_back(t);
        return t;
    }
    // A render-target texture bound as target 0, with its level's surface.
    Surface* target(u32 w, u32 h, Texture** as = nullptr) {
        Texture* t = texture(w, h, {}, Format::A8R8G8B8, Usage::kRenderTarget);
        Surface* s = nullptr;
        EXPECT_EQ(t->getSurfaceLevel(0, &s), kOk);
        if (s != nullptr)
            mSurfaces.push_back(s);
        EXPECT_EQ(mDevice->setRenderTarget(0, s), kOk);
        if (as != nullptr)
            *as = t;
        return s;
    }
    void pointClamp(u32 s) {
        for (SamplerState st : {SamplerState::AddressU, SamplerState::AddressV, SamplerState::AddressW})
            ASSERT_EQ(mDevice->setSamplerState(s, st, 3), kOk);
        ASSERT_EQ(mDevice->setSamplerState(s, SamplerState::MagFilter, 1), kOk);
        ASSERT_EQ(mDevice->setSamplerState(s, SamplerState::MinFilter, 1), kOk);
    }
    void linearClamp(u32 s) {
        pointClamp(s);
        ASSERT_EQ(mDevice->setSamplerState(s, SamplerState::MagFilter, 2), kOk);
        ASSERT_EQ(mDevice->setSamplerState(s, SamplerState::MinFilter, 2), kOk);
    }
    void pixelFloats(u32 reg, const std::vector<f32>& values) {
        ASSERT_EQ(mDevice->setPixelShaderConstantF(reg, values.data(), static_cast<u32>(values.size() / 4)),
                  kOk);
    }

    Held<Adapter> mAdapter;
    Held<Device> mDevice;
    Held<Surface> mBack;
    Held<VertexBuffer> mBuffer;
    Held<VertexShader> mVertex;
    Held<PixelShader> mPixel;
    Held<VertexDeclaration> mDeclaration;
    std::vector<Texture*> mTextures;
    std::vector<Surface*> mSurfaces;
};

// Four columns and rows of distinct texels.
std::vector<u32> gradient4() {
    std::vector<u32> t;
    for (u32 y = 0; y < 4; ++y)
        for (u32 x = 0; x < 4; ++x)
            t.push_back(argb(x * 80, y * 80, 40 + 10 * (x + 4 * y)));
    return t;
}

TEST_F(RoutineTest, AOneToOneScreenQuadSamplesTexelCentres) {
    // Linear filtering blends neighbours unless each pixel's centre falls on a texel's centre.
    Texture* t = texture(4, 4, gradient4());
    ASSERT_EQ(mDevice->setTexture(0, t), kOk);
    linearClamp(0);
    screenQuad(4, 4);
    usePixel(kCopyRoutineId, {sampler("s__t", 0)}, {kEncodePlain, kDecodePlain});
    fullQuad();
    for (u32 y = 0; y < 4; ++y)
        for (u32 x = 0; x < 4; ++x)
            EXPECT_EQ(mBack->pixel(x, y), t->pixel(0, x, y)) << x << "," << y;
}

TEST_F(RoutineTest, BoxReductionsTakeTheMeanOfEachTwoByTwoBlock) {
    Texture* t = texture(4, 4, gradient4());
    ASSERT_EQ(mDevice->setTexture(0, t), kOk);
    pointClamp(0);
    Surface* reduced = target(2, 2);
    screenQuad(2, 2);
    usePixel(kBoxRoutineId, {sampler("s__t", 0), floats("__t__invsize", 0), floats("gHDREmphasis", 1)},
             {kEncodePlain, kDecodePlain});
    pixelFloats(0, {0.25f, 0.25f, 0, 0});
    for (const f32 emphasis : {0.0f, 0.5f}) {
        SCOPED_TRACE(emphasis);
        pixelFloats(1, {emphasis, 0, 0, 0});
        fullQuad();
        for (u32 y = 0; y < 2; ++y)
            for (u32 x = 0; x < 2; ++x) {
                // Block (x, y): columns 2x, 2x + 1 and rows 2y, 2y + 1 of the gradient.
                const f32 r = (4 * x + 1) * 40.0f, g = (4 * y + 1) * 40.0f;
                const f32 b = 40 + 10 * (2 * x + 8 * y) + 25;
                const f32 k = 1.0f + emphasis;
                const u32 want = argb(std::min(255L, std::lround(r * k)), std::min(255L, std::lround(g * k)),
                                      std::min(255L, std::lround(b * k)));
                EXPECT_EQ(reduced->pixel(x, y), want) << x << "," << y;
            }
    }
}

TEST_F(RoutineTest, TheImagePlaneMovesItsCoordinatesByTheTransformAndTintsByTheColour) {
    Texture* t = texture(4, 4, gradient4());
    ASSERT_EQ(mDevice->setTexture(0, t), kOk);
    pointClamp(0);
    screenQuad(4, 4);
    usePixel(kImagePlaneRoutineId,
             {floats("gImageColor", 0), floats("gImageTransform", 1, 4), sampler("s__t", 0)},
             {kEncodePlain, kDecodePlain});
    // A quarter turn of a square picture: (u, v) -> (1 - v, u); green halved.
    pixelFloats(0, {1, 0.5f, 1, 1, /* M */ 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 1});
    fullQuad();
    for (u32 y = 0; y < 4; ++y)
        for (u32 x = 0; x < 4; ++x) {
            const u32 from = t->pixel(0, 3 - y, x);
            const u32 want = argb(channel(from, 16), static_cast<u32>(std::lround(channel(from, 8) * 0.5)),
                                  channel(from, 0));
            EXPECT_EQ(mBack->pixel(x, y), want) << x << "," << y;
        }
}

TEST_F(RoutineTest, TheCubeImagePlaneLooksUpTheViewTurnedByTheWorldRows) {
    Held<CubeTexture> cube;
    ASSERT_EQ(mDevice->createCubeTexture(2, 1, 0, Format::A8R8G8B8, Pool::Managed, cube.out()), kOk);
    const u32 faces[6] = {argb(255, 0, 0),   argb(0, 255, 0),   argb(0, 0, 255),
                          argb(255, 255, 0), argb(0, 255, 255), argb(255, 0, 255)};
    for (u32 f = 0; f < 6; ++f) {
        LockedRect locked;
        ASSERT_EQ(cube->lockRect(f, 0, &locked, nullptr, 0), kOk);
        for (u32 y = 0; y < 2; ++y)
            for (u32 x = 0; x < 2; ++x)
                std::memcpy(static_cast<u8*>(locked.bits) + y * locked.pitch + x * 4, &faces[f], 4);
        ASSERT_EQ(cube->unlockRect(f, 0), kOk);
    }
    ASSERT_EQ(mDevice->setTexture(0, cube.get()), kOk);
    pointClamp(0);
    screenQuad(4, 4);
    usePixel(kImagePlaneCubeRoutineId, {floats("gWorldRows", 0, 3), sampler("s__t", 0)},
             {kEncodePlain, kDecodePlain});
    // The view looks down -z: with the world rows as they are, the centre sees face 5 (-z); rows
    // that turn -z into +x show face 0, and into +y face 2.
    const struct {
        std::vector<f32> rows;
        u32 face;
    } cases[] = {
        {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}, 5},
        {{0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0}, 0},
        {{1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.face);
        pixelFloats(0, c.rows);
        fullQuad();
        EXPECT_EQ(mBack->pixel(1, 1), faces[c.face]);
        EXPECT_EQ(mBack->pixel(2, 2), faces[c.face]);
    }
}

TEST_F(RoutineTest, TheImagePlaneColourOperationsMeetTheDestinationCopy) {
    // Source 0.6 (153) over destination 0.4 (102) in every channel, results worked by hand.
    ASSERT_EQ(mDevice->setTexture(0, texture(1, 1, {argb(153, 153, 153)})), kOk);
    ASSERT_EQ(mDevice->setTexture(1, texture(1, 1, {argb(102, 102, 102, 77)})), kOk);
    pointClamp(0);
    pointClamp(1);
    screenQuad(4, 4);
    const struct {
        u32 op;
        u32 value;
    } cases[] = {
        {1, 61},  // multiply 0.24
        {2, 194}, // screen 0.76
        {3, 122}, // overlay, d < 0.5: 2 s d = 0.48
        {4, 114}, // soft light (1 - 2s) d^2 + 2 s d = 0.448
        {5, 133}, // hard light, s >= 0.5: 1 - 2 (1 - s)(1 - d) = 0.52
        {6, 255}, // dodge 0.4 / 0.4
        {7, 0},   // burn 1 - 0.6 / 0.6
        {8, 102}, // darken
        {9, 153}, // lighten
        {10, 51}, // difference 0.2
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.op);
        usePixel(kImagePlaneRoutineId, {sampler("s__t", 0), sampler("s__d", 1)},
                 {kEncodePlain, kDecodePlain, kDecodePlain, c.op});
        fullQuad();
        // The destination's alpha stays.
        EXPECT_EQ(mBack->pixel(2, 1), argb(c.value, c.value, c.value, 77));
    }
    // A half-transparent picture goes half the way: multiply 0.4 + (0.24 - 0.4) / 2 = 0.32.
    ASSERT_EQ(mDevice->setTexture(0, texture(1, 1, {argb(153, 153, 153, 128)})), kOk);
    usePixel(kImagePlaneRoutineId, {floats("gImageColor", 0), sampler("s__t", 0), sampler("s__d", 1)},
             {kEncodePlain, kDecodePlain, kDecodePlain, 1});
    pixelFloats(0, {1, 1, 1, 255.0f / 256.0f});
    fullQuad();
    EXPECT_NEAR(static_cast<f64>(channel(mBack->pixel(0, 0), 16)), 81.6, 0.6);
}

TEST_F(RoutineTest, TheColourCorrectionProgramsApplyMatrixGammaToneMapAndVolume) {
    // Source (0.2, 0.6, 1.0) as bytes 51, 153, 255.
    ASSERT_EQ(mDevice->setTexture(0, texture(1, 1, {argb(51, 153, 255)})), kOk);
    // Tone map: four texels whose channels read 10, 60, 110, 160 (red), +1 (green), +2 (blue).
    ASSERT_EQ(
        mDevice->setTexture(
            1, texture(4, 1, {argb(10, 11, 12), argb(60, 61, 62), argb(110, 111, 112), argb(160, 161, 162)})),
        kOk);
    pointClamp(0);
    pointClamp(1);
    screenQuad(4, 4);
    const std::vector<ShaderConstant> constants = {floats("gColorMatrix", 0, 4), floats("gGammaExponent", 4),
                                                   floats("gColorBlend", 5), sampler("s__t", 0),
                                                   sampler("s__m", 1)};
    const std::vector<f32> identity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // A matrix that swaps red and blue and adds 0.1 to green.
    const std::vector<f32> swap = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0.1f, 0, 1};
    const struct {
        const char* what;
        u32 program;
        std::vector<f32> matrix;
        f32 gamma, blend;
        u32 r, g, b;
    } cases[] = {
        // squares: 0.04, 0.36, 1
        {"gamma 2", 0, identity, 2, 1, 10, 92, 255},
        {"matrix", 0, swap, 1, 1, 255, 179, 51},
        // halfway between the source and the squares: 0.12, 0.48, 1
        {"blend", 0, identity, 2, 0.5f, 31, 122, 255},
        // tone map at 0.2, 0.6, 1.0: texels 0, 2, 3
        {"tone map", 1, identity, 1, 1, 10, 111, 162},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        usePixel(kColorCorrectRoutineId, constants, {kEncodePlain, kDecodePlain, kDecodePlain, c.program});
        pixelFloats(0, c.matrix);
        pixelFloats(4, {c.gamma, c.gamma, c.gamma, 1, 1, 1, 1, c.blend});
        fullQuad();
        EXPECT_EQ(mBack->pixel(1, 2), argb(c.r, c.g, c.b));
    }
}

TEST_F(RoutineTest, TheVolumeProgramsLookUpBeforeOrAfterTheGamma) {
    ASSERT_EQ(mDevice->setTexture(0, texture(1, 1, {argb(153, 153, 153)})), kOk);
    Held<VolumeTexture> volume;
    ASSERT_EQ(mDevice->createVolumeTexture(2, 2, 2, 1, 0, Format::A8R8G8B8, Pool::Managed, volume.out()),
              kOk);
    LockedBox box;
    ASSERT_EQ(volume->lockBox(0, &box, nullptr, 0), kOk);
    // Texel (x, y, z) reads red 100 x, green 100 y, blue 100 z + 20.
    for (u32 z = 0; z < 2; ++z)
        for (u32 y = 0; y < 2; ++y)
            for (u32 x = 0; x < 2; ++x) {
                const u32 texel = argb(100 * x, 100 * y, 100 * z + 20);
                std::memcpy(static_cast<u8*>(box.bits) + z * box.slicePitch + y * box.rowPitch + x * 4,
                            &texel, 4);
            }
    ASSERT_EQ(volume->unlockBox(0), kOk);
    ASSERT_EQ(mDevice->setTexture(1, volume.get()), kOk);
    pointClamp(0);
    pointClamp(1);
    screenQuad(4, 4);
    const std::vector<ShaderConstant> constants = {floats("gGammaExponent", 0), sampler("s__t", 0),
                                                   sampler("s__v", 1)};
    // 0.6 looks up texel 1 on every axis; squared (0.36) it looks up texel 0.
    for (const auto& [program, want] : {std::pair{2u, argb(100, 100, 120)}, std::pair{3u, argb(0, 0, 20)}}) {
        SCOPED_TRACE(program);
        usePixel(kColorCorrectRoutineId, constants, {kEncodePlain, kDecodePlain, kDecodePlain, program});
        pixelFloats(0, {2, 2, 2, 1});
        fullQuad();
        EXPECT_EQ(mBack->pixel(3, 0), want);
    }
}

TEST_F(RoutineTest, TheToneCurveBakeWritesTheCurveAtEachTexelIntoTheMaskedChannel) {
    Surface* toneMap = target(2, 1);
    ASSERT_EQ(mDevice->clear(0, nullptr, ClearFlag::kTarget, argb(7, 8, 9), 1.0f, 0), kOk);
    screenQuad(2, 1);
    layout({4}, true, 20);
    usePixel(kToneCurveRoutineId, {floats("gToneCurveKeys", 0, 8)}, {kEncodePlain});
    // Keys 0, 0.5, 1 with values 0, 0.25, 1 (the rest at 1): at the texel centres 0.25 and 0.75
    // the curve gives 0.09375 and 0.59375 (worked through its tangents by hand).
    std::vector<f32> keys = {0, 0, 0, 0, 0.5f, 0.25f, 0, 0};
    for (u32 i = 2; i < 8; ++i)
        keys.insert(keys.end(), {1, 1, 0, 0});
    pixelFloats(0, keys);
    ASSERT_EQ(mDevice->setRenderState(RenderState::ColorWriteEnable, 2), kOk); // green only
    struct Vertex {
        f32 x, y, u, v;
        u32 colour;
    } line[2] = {{-1, 0, 0, 0, 0x00FFFFFF}, {1, 0, 1, 0, 0x00FFFFFF}};
    write(line, sizeof line);
    ASSERT_EQ(mDevice->drawPrimitive(PrimitiveType::LineList, 0, 1), kOk);
    EXPECT_EQ(toneMap->pixel(0, 0), argb(7, 24, 9));
    EXPECT_EQ(toneMap->pixel(1, 0), argb(7, 151, 9));
}

TEST_F(RoutineTest, TexturedLinesLieOnRowCentresTimesTheirColourAndAreOpaque) {
    // Texels of alpha 0 and 128: the lines still come out opaque.
    ASSERT_EQ(mDevice->setTexture(0, texture(4, 1,
                                             {argb(200, 100, 40, 0), argb(100, 200, 40, 128),
                                              argb(40, 100, 200, 0), argb(10, 20, 30, 128)})),
              kOk);
    pointClamp(0);
    ASSERT_EQ(mDevice->clear(0, nullptr, ClearFlag::kTarget, argb(1, 2, 3, 4), 1.0f, 0), kOk);
    useVertex(kLineVertexRoutineId, {floats("gTargetSize", 0)});
    // A target size set as for the screen quads does not move the lines.
    const f32 size[4] = {4, 4, 0.25f, 0.25f};
    ASSERT_EQ(mDevice->setVertexShaderConstantF(0, size, 1), kOk);
    layout({4}, true, 20);
    usePixel(kTexturedLineRoutineId, {sampler("s__t", 0)}, {kEncodePlain, kDecodePlain});
    struct Vertex {
        f32 x, y, u, v;
        u32 colour; // red in the low byte
    } line[2] = {{-1, 0, 0, 0.5f, 0xFF80FFFFu}, {1, 0, 1, 0.5f, 0xFF80FFFFu}};
    write(line, sizeof line);
    ASSERT_EQ(mDevice->drawPrimitive(PrimitiveType::LineList, 0, 1), kOk);
    // Row 2 (y 0 is its centre at 4 rows), texel x in column x, blue halved.
    const u32 want[4] = {argb(200, 100, 20), argb(100, 200, 20), argb(40, 100, 100), argb(10, 20, 15)};
    for (u32 x = 0; x < 4; ++x) {
        EXPECT_EQ(mBack->pixel(x, 2), want[x]) << x;
        EXPECT_EQ(mBack->pixel(x, 1), argb(1, 2, 3, 4)) << x;
        EXPECT_EQ(mBack->pixel(x, 3), argb(1, 2, 3, 4)) << x;
    }
}

TEST_F(RoutineTest, BatchQuadsMultiplyTheTextureByTheirVertexColour) {
    ASSERT_EQ(mDevice->setTexture(0, texture(1, 1, {argb(200, 100, 50, 255)})), kOk);
    pointClamp(0);
    useVertex(kBatchVertexRoutineId, {floats("gViewProjection", 0, 4)});
    // The primitive lists' 32-byte vertex: x, y, z, colour, u, v, two unused words.
    std::vector<VertexElement> e = {{0, 0, 2, 0, 0, 0},
                                    {0, 12, 8, 0, 10, 0},
                                    {0, 16, 1, 0, 5, 0},
                                    {kVertexElementEndStream, 0, 17, 0, 0, 0}};
    ASSERT_EQ(mDevice->createVertexDeclaration(e.data(), mDeclaration.out()), kOk);
    ASSERT_EQ(mDevice->setVertexDeclaration(mDeclaration.get()), kOk);
    ASSERT_EQ(mDevice->setStreamSource(0, mBuffer.get(), 0, 32), kOk);
    struct Vertex {
        f32 x, y, z;
        u32 colour;
        f32 u, v, pad[2];
    };
    // The left half of the target, in pixels through a matrix that maps 0-4 to clip space.
    const f32 toClip[16] = {0.5f, 0, 0, 0, 0, -0.5f, 0, 0, 0, 0, 1, 0, -1, 1, 0, 1};
    ASSERT_EQ(mDevice->setVertexShaderConstantF(0, toClip, 4), kOk);
    const u32 colour = 0xFF0080FFu; // red 1, green 0.5, blue 0
    const Vertex quad[4] = {{0, 0, 0, colour, 0, 0, {}},
                            {0, 4, 0, colour, 0, 1, {}},
                            {2, 0, 0, colour, 1, 0, {}},
                            {2, 4, 0, colour, 1, 1, {}}};
    write(quad, sizeof quad);
    ASSERT_EQ(mDevice->clear(0, nullptr, ClearFlag::kTarget, argb(9, 9, 9), 1.0f, 0), kOk);
    for (const auto& [routine, want] :
         {std::pair{kBatchRoutineId, argb(200, 50, 0)}, std::pair{kBatchColorRoutineId, argb(255, 128, 0)}}) {
        SCOPED_TRACE(routine);
        usePixel(routine, {sampler("s__t", 0)}, {kEncodePlain, kDecodePlain});
        ASSERT_EQ(mDevice->drawPrimitive(PrimitiveType::TriangleStrip, 0, 2), kOk);
        for (u32 y = 0; y < 4; ++y) {
            EXPECT_EQ(mBack->pixel(1, y), want) << y;
            EXPECT_EQ(mBack->pixel(2, y), argb(9, 9, 9)) << y;
        }
    }
}

// The particle billboards' 32-byte vertex as the effect draws write it.
struct BillboardTestVertex {
    f32 x, y, z;
    u32 colour; // red in the low byte
    s16 u, v;
    u16 word, scalar;
    s16 size, angle;
    u8 cornerX, cornerY, shade, texture;
};
static_assert(sizeof(BillboardTestVertex) == 32);

// The four corners of a w x h texel cell centred on `centre`, `size` world units for 64 texels,
// turned by `units` 4096ths of a turn: the words the effect draws store.
std::vector<BillboardTestVertex> billboardQuad(const f32 centre[3], u32 colour, f32 size, u32 units, u32 w,
                                               u32 h) {
    std::vector<BillboardTestVertex> quad;
    const s16 sizeWord = static_cast<s16>(static_cast<s32>(size * 256.0f) - 32768);
    const s16 angleWord = static_cast<s16>(static_cast<s32>(units & 0xFFFu) - 0x8000);
    for (u32 corner = 0; corner < 4; ++corner) {
        const bool right = (corner & 1) != 0, bottom = (corner & 2) != 0;
        BillboardTestVertex v{};
        v.x = centre[0];
        v.y = centre[1];
        v.z = centre[2];
        v.colour = colour;
        v.u = static_cast<s16>(right ? w : 0);
        v.v = static_cast<s16>(bottom ? h : 0);
        v.size = sizeWord;
        v.angle = angleWord;
        v.cornerX = static_cast<u8>(right ? 128 + (w >> 3) : 128 - (w >> 3));
        v.cornerY = static_cast<u8>(bottom ? 128 - (h >> 3) : 128 + (h >> 3));
        v.shade = 0x90;
        v.texture = 3;
        quad.push_back(v);
    }
    return quad;
}

// The billboard routine run on one vertex with the registers a device fetches for the billboard
// layout (float3, colour bytes, four and two shorts, four bytes) and the constants at registers
// 0-3 (view-projection), 4-7 (camera world rows) and 8 (texel scale).
struct BillboardOut {
    bool ran = false;
    f32 clip[4] = {}, coord[4] = {}, colour[4] = {};
};
BillboardOut runBillboardVertex(const BillboardTestVertex& v, const f32 (&registers)[9][4]) {
    ShaderBlobDesc table;
    table.stage = kVertexStage;
    table.routineId = kBillboardVertexRoutineId;
    table.constants = {floats("gViewProjection", 0, 4), floats("gInverseView", 4, 4),
                       floats("gPrimTexelScale", 8)};
    u8 bytes[4];
    std::memcpy(bytes, &v.colour, 4);
    const f32 inputs[5][4] = {{v.x, v.y, v.z, 1.0f},
                              {bytes[0] / 255.0f, bytes[1] / 255.0f, bytes[2] / 255.0f, bytes[3] / 255.0f},
                              {static_cast<f32>(v.u), static_cast<f32>(v.v),
                               static_cast<f32>(static_cast<s16>(v.word)),
                               static_cast<f32>(static_cast<s16>(v.scalar))},
                              {static_cast<f32>(v.size), static_cast<f32>(v.angle), 0.0f, 1.0f},
                              {static_cast<f32>(v.cornerX), static_cast<f32>(v.cornerY),
                               static_cast<f32>(v.shade), static_cast<f32>(v.texture)}};
    f32 outputs[3][4] = {};
    ShaderRoutineContext c;
    c.table = &table;
    c.floatRegisters = registers;
    c.floatRegisterCount = 9;
    c.inputs = inputs;
    c.inputCount = 5;
    c.outputs = outputs;
    c.outputCount = 3;
    BillboardOut out;
    const ShaderRoutineBinding binding = findShaderRoutine(kBillboardVertexRoutineId, kVertexStage);
    if (binding.isNull)
        return out;
    out.ran = binding.entry(c);
    std::memcpy(out.clip, outputs[0], sizeof out.clip);
    std::memcpy(out.coord, outputs[1], sizeof out.coord);
    std::memcpy(out.colour, outputs[2], sizeof out.colour);
    return out;
}

TEST(BillboardVertexRoutine, CornersSpreadInTheCameraPlaneTurnedByTheAngleAndGoThroughTheViewProjection) {
    // A camera turned a quarter about y: its right axis is world -z, its up world +y. A view-
    // projection with a w column, rows as row vectors.
    const double right[3] = {0, 0, -1}, up[3] = {0, 1, 0};
    const double m[4][4] = {{0.5, 0.1, 0, 0.2}, {0, 0.8, 0.3, 0}, {0.25, 0, 0.5, -0.5}, {1, -2, 0.1, 4}};
    f32 registers[9][4] = {};
    for (u32 r = 0; r < 4; ++r)
        for (u32 k = 0; k < 4; ++k)
            registers[r][k] = static_cast<f32>(m[r][k]);
    const f32 camera[4][4] = {{0, 0, -1, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}, {7, 8, 9, 1}};
    std::memcpy(registers[4], camera, sizeof camera);
    registers[8][0] = 1.0f / 128.0f;
    registers[8][1] = 1.0f / 64.0f;

    const struct Case {
        const char* name;
        f32 size;
        u32 units; // 4096ths of a turn
        u32 w, h;  // the cell in texels
    } cases[] = {
        {"upright", 2.5f, 0, 64, 32},
        {"quarter turn", 2.5f, 1024, 64, 32},
        {"eighth turn, odd cell", 1.0f, 512, 48, 16},
        {"three quarters", 4.0f, 3072, 16, 64},
    };
    const f32 centre[3] = {1, 2, 3};
    const u32 colour = 0x80FF4020u;
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        const std::vector<BillboardTestVertex> quad =
            billboardQuad(centre, colour, t.size, t.units, t.w, t.h);
        const double turn = 2.0 * std::numbers::pi * t.units / 4096.0;
        for (u32 corner = 0; corner < 4; ++corner) {
            SCOPED_TRACE(corner);
            // The corner of the cell in world units (64 texels = size), x right, y up, turned.
            const double cx = ((corner & 1) ? 0.5 : -0.5) * t.w * t.size / 64.0;
            const double cy = ((corner & 2) ? -0.5 : 0.5) * t.h * t.size / 64.0;
            const double a = cx * std::cos(turn) - cy * std::sin(turn);
            const double b = cx * std::sin(turn) + cy * std::cos(turn);
            double world[4] = {1, 2, 3, 1};
            for (u32 k = 0; k < 3; ++k)
                world[k] += a * right[k] + b * up[k];
            const BillboardOut out = runBillboardVertex(quad[corner], registers);
            ASSERT_TRUE(out.ran);
            for (u32 k = 0; k < 4; ++k) {
                double clip = 0;
                for (u32 r = 0; r < 4; ++r)
                    clip += world[r] * m[r][k];
                EXPECT_NEAR(out.clip[k], clip, 1e-4) << k;
            }
            EXPECT_FLOAT_EQ(out.coord[0], ((corner & 1) ? t.w : 0) / 128.0f);
            EXPECT_FLOAT_EQ(out.coord[1], ((corner & 2) ? t.h : 0) / 64.0f);
            const f32 want[4] = {0x20 / 255.0f, 0x40 / 255.0f, 1.0f, 0x80 / 255.0f};
            for (u32 k = 0; k < 4; ++k)
                EXPECT_FLOAT_EQ(out.colour[k], want[k]) << k;
        }
    }
}

TEST(BillboardVertexRoutine, AQuarterTurnSwapsTheAxesAndAMirroredCellReachesTexelMinusOne) {
    // No camera and no view-projection: the corner lies in clip space along x and y.
    const f32 registers[9][4] = {{}, {}, {}, {}, {}, {}, {}, {}, {0.25f, 0.5f, 0, 0}};
    const f32 centre[3] = {0.5f, -0.25f, 0.75f};
    // The top-right corner of a 64 x 16 cell of size 2: half a width (1) right, half a height
    // (0.25) up; a quarter turn puts the width along y and the height along -x.
    std::vector<BillboardTestVertex> quad = billboardQuad(centre, 0xFFFFFFFFu, 2.0f, 0, 64, 16);
    BillboardOut flat = runBillboardVertex(quad[1], registers);
    ASSERT_TRUE(flat.ran);
    EXPECT_NEAR(flat.clip[0], 0.5f + 1.0f, 1e-5f);
    EXPECT_NEAR(flat.clip[1], -0.25f + 0.25f, 1e-5f);
    EXPECT_FLOAT_EQ(flat.clip[2], 0.75f);
    EXPECT_FLOAT_EQ(flat.clip[3], 1.0f);
    quad = billboardQuad(centre, 0xFFFFFFFFu, 2.0f, 1024, 64, 16);
    const BillboardOut turned = runBillboardVertex(quad[1], registers);
    ASSERT_TRUE(turned.ran);
    EXPECT_NEAR(turned.clip[0], 0.5f - 0.25f, 1e-5f);
    EXPECT_NEAR(turned.clip[1], -0.25f + 1.0f, 1e-5f);
    // A cell mirrored across at the texture's left edge: its right corner's u is -1.
    quad[1].u = -1;
    EXPECT_FLOAT_EQ(runBillboardVertex(quad[1], registers).coord[0], -0.25f);
    // A corner at the centre codes (128, 128) stays on the centre whatever the size.
    quad[1].cornerX = quad[1].cornerY = 128;
    const BillboardOut centred = runBillboardVertex(quad[1], registers);
    EXPECT_FLOAT_EQ(centred.clip[0], 0.5f);
    EXPECT_FLOAT_EQ(centred.clip[1], -0.25f);
}

TEST(BillboardVertexRoutine, APlainBatchVertexIsDrawnAsTheBatchVertexRoutineDrawsIt) {
    // A draw left with the billboard routine selected over the plain layout (x y z, colour, u v).
    ShaderBlobDesc table;
    table.stage = kVertexStage;
    table.constants = {floats("gViewProjection", 0, 4), floats("gInverseView", 4, 4)};
    const f32 registers[8][4] = {{2, 0, 0, 0}, {0, 3, 0, 0}, {0, 0, 1, 0},
                                 {1, 1, 0, 1}, {0, 0, 1, 0}, {0, 1, 0, 0}};
    const f32 inputs[3][4] = {{0.5f, 0.25f, 0.75f, 1}, {1, 0.5f, 0, 1}, {0.125f, 0.625f, 0, 1}};
    for (u32 id : {kBillboardVertexRoutineId, kBatchVertexRoutineId}) {
        SCOPED_TRACE(id);
        f32 outputs[3][4] = {};
        ShaderRoutineContext c;
        c.table = &table;
        c.floatRegisters = registers;
        c.floatRegisterCount = 8;
        c.inputs = inputs;
        c.inputCount = 3;
        c.outputs = outputs;
        c.outputCount = 3;
        ASSERT_TRUE(findShaderRoutine(id, kVertexStage).entry(c));
        const f32 want[3][4] = {{2.0f, 1.75f, 0.75f, 1}, {0.125f, 0.625f, 0, 1}, {1, 0.5f, 0, 1}};
        for (u32 r = 0; r < 3; ++r)
            for (u32 k = 0; k < 4; ++k)
                EXPECT_FLOAT_EQ(outputs[r][k], want[r][k]) << r << "," << k;
    }
}

TEST_F(RoutineTest, BillboardsDrawTheirCellAroundTheCentreAndTurnWithTheAngle) {
    // A 16 x 16 target: pixel p's centre lies at clip (p + 0.5) / 8 - 1 across, 1 - (p + 0.5) / 8
    // down.
    target(16, 16);
    ASSERT_EQ(mDevice->setTexture(0, texture(1, 1, {argb(200, 100, 50, 255)})), kOk);
    pointClamp(0);
    useVertex(kBillboardVertexRoutineId,
              {floats("gViewProjection", 0, 4), floats("gInverseView", 4, 4), floats("gPrimTexelScale", 8)});
    // The billboard layout's declaration: centre, colour bytes, texel and words, size and angle,
    // corner codes, shade and texture index.
    const std::vector<VertexElement> e = {
        {0, 0, kVertexFloat3, 0, 0, 0},  {0, 12, kVertexUByte4N, 0, 10, 0},
        {0, 16, kVertexShort4, 0, 5, 0}, {0, 24, kVertexShort2, 0, 5, 1},
        {0, 28, kVertexUByte4, 0, 5, 2}, {kVertexElementEndStream, 0, kVertexUnused, 0, 0, 0}};
    ASSERT_EQ(mDevice->createVertexDeclaration(e.data(), mDeclaration.out()), kOk);
    ASSERT_EQ(mDevice->setVertexDeclaration(mDeclaration.get()), kOk);
    ASSERT_EQ(mDevice->setStreamSource(0, mBuffer.get(), 0, sizeof(BillboardTestVertex)), kOk);
    usePixel(kBatchRoutineId, {sampler("s__t", 0)}, {kEncodePlain, kDecodePlain});
    const f32 texelScale[4] = {1.0f / 64, 1.0f / 16, 0, 0};
    ASSERT_EQ(mDevice->setVertexShaderConstantF(8, texelScale, 1), kOk);

    // A 64 x 16 cell of size 1 at the centre: 1 wide (columns 4-11) and 0.25 high (rows 7-8);
    // turned a quarter, 0.25 wide (columns 7-8) and 1 high (rows 4-11). Colour: red 1, green 0.5.
    const u32 background = argb(9, 9, 9), drawn = argb(200, 50, 0);
    const f32 centre[3] = {0, 0, 0.5f};
    const struct Case {
        u32 units;
        u32 inX, inY, outX, outY; // a pixel inside the cell and one beyond its corners
    } cases[] = {{0, 4, 7, 7, 4}, {1024, 7, 4, 4, 7}};
    for (const Case& t : cases) {
        SCOPED_TRACE(t.units);
        const std::vector<BillboardTestVertex> quad =
            billboardQuad(centre, 0xFF0080FFu, 1.0f, t.units, 64, 16);
        write(quad.data(), quad.size() * sizeof quad[0]);
        ASSERT_EQ(mDevice->clear(0, nullptr, ClearFlag::kTarget, background, 1.0f, 0), kOk);
        ASSERT_EQ(mDevice->drawPrimitive(PrimitiveType::TriangleStrip, 0, 2), kOk);
        Surface* picture = mSurfaces.back();
        EXPECT_EQ(picture->pixel(7, 7), drawn);
        EXPECT_EQ(picture->pixel(8, 8), drawn);
        EXPECT_EQ(picture->pixel(t.inX, t.inY), drawn);
        EXPECT_EQ(picture->pixel(t.outX, t.outY), background);
        EXPECT_EQ(picture->pixel(0, 0), background);
        EXPECT_EQ(picture->pixel(15, 15), background);
    }
}

// The particle polygons' 32-byte vertex as the effect draws write it: the corner, the colour, u
// and v in 4096ths, the vertex word and biased scalar, normal and flip bytes, tangent bytes and
// texture index.
struct PolygonTestVertex {
    f32 x, y, z;
    u32 colour;
    s16 u, v;
    u16 word, scalar;
    u8 normal[4];
    u8 tangent[4];
};
static_assert(sizeof(PolygonTestVertex) == 32);

TEST(PolygonVertexRoutine, TheCornerGoesThroughTheViewProjectionAndTheTextureCoordinateIsIn4096ths) {
    ShaderBlobDesc table;
    table.stage = kVertexStage;
    table.routineId = kPolygonVertexRoutineId;
    table.constants = {floats("gViewProjection", 0, 4)};
    const double m[4][4] = {{0.5, 0.1, 0, 0.2}, {0, 0.8, 0.3, 0}, {0.25, 0, 0.5, -0.5}, {1, -2, 0.1, 4}};
    f32 registers[4][4] = {};
    for (u32 r = 0; r < 4; ++r)
        for (u32 k = 0; k < 4; ++k)
            registers[r][k] = static_cast<f32>(m[r][k]);
    const struct Case {
        f32 p[3];
        s16 u, v;
    } cases[] = {{{1, 2, 3}, 0, 4096}, {{-0.5f, 0.25f, 8}, 2048, 1024}, {{0, 0, 0}, -4096, 6144}};
    for (const Case& t : cases) {
        SCOPED_TRACE(t.u);
        // The registers a device fetches for the polygon layout: float3, colour bytes, four shorts
        // and the two byte quadruples.
        const f32 inputs[5][4] = {{t.p[0], t.p[1], t.p[2], 1},
                                  {0.25f, 0.5f, 1, 0.75f},
                                  {static_cast<f32>(t.u), static_cast<f32>(t.v), 4660, -32000},
                                  {128, 128, 255, 129},
                                  {255, 128, 128, 9}};
        f32 outputs[3][4] = {};
        ShaderRoutineContext c;
        c.table = &table;
        c.floatRegisters = registers;
        c.floatRegisterCount = 4;
        c.inputs = inputs;
        c.inputCount = 5;
        c.outputs = outputs;
        c.outputCount = 3;
        const ShaderRoutineBinding binding = findShaderRoutine(kPolygonVertexRoutineId, kVertexStage);
        ASSERT_FALSE(binding.isNull);
        ASSERT_TRUE(binding.entry(c));
        const double world[4] = {t.p[0], t.p[1], t.p[2], 1};
        for (u32 k = 0; k < 4; ++k) {
            double clip = 0;
            for (u32 r = 0; r < 4; ++r)
                clip += world[r] * m[r][k];
            EXPECT_NEAR(outputs[0][k], clip, 1e-5) << k;
        }
        EXPECT_FLOAT_EQ(outputs[1][0], t.u / 4096.0f);
        EXPECT_FLOAT_EQ(outputs[1][1], t.v / 4096.0f);
        for (u32 k = 0; k < 4; ++k)
            EXPECT_EQ(outputs[2][k], inputs[1][k]) << k;
    }
    EXPECT_EQ(utilityRoutineId("polygonvertex"), kPolygonVertexRoutineId);
}

// A particle ribbon's vertex: its point moved by its signed width (x 16) across its tangent, at
// right angles to the tangent and to the line of sight, then through the view-projection.
TEST(RibbonVertexRoutine, EachVertexMovesByItsWidthAcrossTheTangentFacingTheCamera) {
    ShaderBlobDesc table;
    table.stage = kVertexStage;
    table.routineId = kRibbonVertexRoutineId;
    table.constants = {floats("gViewProjection", 0, 4), floats("gInverseView", 4, 4)};
    // A view-projection that only scales (so the moved point reads back), the camera at (1, 2, 10)
    // with its right axis along +x.
    f32 registers[8][4] = {{0.5f, 0, 0, 0}, {0, 0.5f, 0, 0}, {0, 0, 0.5f, 0}, {0, 0, 0, 1},
                           {1, 0, 0, 0},    {0, 1, 0, 0},    {0, 0, 1, 0},    {1, 2, 10, 1}};
    const f32 eye[3] = {1, 2, 10};
    const struct Case {
        const char* what;
        f32 p[3];
        u8 tangent[3];   // (c + 1) x 127.5, truncated
        s16 width;       // x 16
        bool alongRight; // tangent and line of sight parallel: the camera's right axis
    } cases[] = {
        {"along x, first of the pair", {1, -3, 0}, {255, 127, 127}, -32, false},
        {"along x, second of the pair", {1, -3, 0}, {255, 127, 127}, 32, false},
        {"along y, off to the side", {-4, 0, 2}, {127, 255, 127}, 24, false},
        {"slanting", {0.5f, 0.5f, -6}, {217, 217, 127}, -40, false},
        {"towards the camera", {1, 2, -5}, {127, 127, 255}, 16, true},
        {"no tangent", {3, 3, 3}, {127, 127, 127}, -16, true},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        // The registers a device fetches for the ribbon layout: float3, colour bytes, four shorts
        // (u, v, word, scalar), two shorts (width, unused) and the tangent bytes.
        const f32 inputs[5][4] = {{t.p[0], t.p[1], t.p[2], 1},
                                  {0.25f, 0.5f, 1, 0.75f},
                                  {-32767 + 512, -32767, 4660, -32000},
                                  {static_cast<f32>(t.width), 0, 0, 0},
                                  {static_cast<f32>(t.tangent[0]), static_cast<f32>(t.tangent[1]),
                                   static_cast<f32>(t.tangent[2]), 5}};
        f32 outputs[3][4] = {};
        ShaderRoutineContext c;
        c.table = &table;
        c.floatRegisters = registers;
        c.floatRegisterCount = 8;
        c.inputs = inputs;
        c.inputCount = 5;
        c.outputs = outputs;
        c.outputCount = 3;
        const ShaderRoutineBinding binding = findShaderRoutine(kRibbonVertexRoutineId, kVertexStage);
        ASSERT_FALSE(binding.isNull);
        ASSERT_TRUE(binding.entry(c));
        EXPECT_FLOAT_EQ(outputs[0][3], 1.0f);
        double offset[3], length = 0;
        for (u32 k = 0; k < 3; ++k) {
            offset[k] = outputs[0][k] / 0.5 - t.p[k];
            length += offset[k] * offset[k];
        }
        EXPECT_NEAR(std::sqrt(length), std::fabs(t.width) / 16.0, 1e-5);
        if (t.alongRight) {
            EXPECT_NEAR(offset[0], t.width / 16.0, 1e-5);
        } else {
            double tangent[3], sight[3], onTangent = 0, onSight = 0;
            for (u32 k = 0; k < 3; ++k) {
                tangent[k] = t.tangent[k] / 127.5 - 1.0;
                sight[k] = eye[k] - t.p[k];
                onTangent += offset[k] * tangent[k];
                onSight += offset[k] * sight[k];
            }
            EXPECT_NEAR(onTangent, 0.0, 1e-4);
            EXPECT_NEAR(onSight, 0.0, 1e-4);
            // The side is the width's sign: tangent x sight for a positive width.
            const double cross[3] = {tangent[1] * sight[2] - tangent[2] * sight[1],
                                     tangent[2] * sight[0] - tangent[0] * sight[2],
                                     tangent[0] * sight[1] - tangent[1] * sight[0]};
            const double side = offset[0] * cross[0] + offset[1] * cross[1] + offset[2] * cross[2];
            EXPECT_EQ(side > 0, t.width > 0);
        }
        // The arc-length encoding: 256ths from -32767.
        EXPECT_FLOAT_EQ(outputs[1][0], 2.0f);
        EXPECT_FLOAT_EQ(outputs[1][1], 0.0f);
        for (u32 k = 0; k < 4; ++k)
            EXPECT_EQ(outputs[2][k], inputs[1][k]) << k;
    }
    EXPECT_EQ(utilityRoutineId("ribbonvertex"), kRibbonVertexRoutineId);
}

// The 2D effects' screen vertices: pixels to clip space by the screen block (1 / width, -1 / height
// of a 640 x 480 viewport), texels by the texel scale of a 64 x 32 texture; a ribbon vertex first
// moved by its signed width (x 16) along its direction's normal (-y, x).
TEST(ScreenVertexRoutines, MapPixelsAndTexelsAndSpreadRibbonPairsAcrossTheirDirection) {
    ShaderBlobDesc table;
    table.stage = kVertexStage;
    table.constants = {floats("gPrimScreen", 0, 1), floats("gPrimTexelScale", 1, 1)};
    f32 registers[2][4] = {{1.0f / 640.0f, -1.0f / 480.0f, 0, 0}, {1.0f / 64.0f, 1.0f / 32.0f, 0, 0}};
    const struct Case {
        const char* what;
        u32 routine;
        f32 x, y;
        s16 width;
        u8 direction[2]; // (c + 1) x 127.5, truncated
        f32 clipX, clipY;
    } cases[] = {
        {"a sprite corner at the top left", kScreenQuadVertexRoutineId, 0, 0, 0, {0, 0}, -1.0f, 1.0f},
        {"a sprite corner at the centre", kScreenQuadVertexRoutineId, 320, 240, 0, {0, 0}, 0.0f, 0.0f},
        {"a sprite corner at the bottom right", kScreenQuadVertexRoutineId, 640, 480, 0, {0, 0}, 1.0f, -1.0f},
        // Along +x the normal is +y (down the screen): the first of the pair (negative) goes up.
        {"a ribbon along x, first",
         kScreenRibbonVertexRoutineId,
         320,
         240,
         -96,
         {255, 127},
         0.0f,
         6.0f / 240.0f},
        {"a ribbon along x, second",
         kScreenRibbonVertexRoutineId,
         320,
         240,
         96,
         {255, 127},
         0.0f,
         -6.0f / 240.0f},
        // Along +y the normal is -x.
        {"a ribbon along y", kScreenRibbonVertexRoutineId, 320, 240, 160, {127, 255}, -10.0f / 320.0f, 0.0f},
        {"a ribbon without a direction",
         kScreenRibbonVertexRoutineId,
         320,
         240,
         160,
         {127, 127},
         0.0f,
         -10.0f / 240.0f},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        table.routineId = t.routine;
        // The registers a device fetches for the screen layouts: float2, colour bytes, four shorts
        // (u, v, words), two shorts (width, unused) and the direction bytes.
        const f32 inputs[5][4] = {{t.x, t.y, 0, 1},
                                  {0.25f, 0.5f, 1, 0.75f},
                                  {16, 8, 0, -32512},
                                  {static_cast<f32>(t.width), 0, 0, 0},
                                  {static_cast<f32>(t.direction[0]), static_cast<f32>(t.direction[1]), 0, 0}};
        f32 outputs[3][4] = {};
        ShaderRoutineContext c;
        c.table = &table;
        c.floatRegisters = registers;
        c.floatRegisterCount = 2;
        c.inputs = inputs;
        c.inputCount = 5;
        c.outputs = outputs;
        c.outputCount = 3;
        const ShaderRoutineBinding binding = findShaderRoutine(t.routine, kVertexStage);
        ASSERT_FALSE(binding.isNull);
        ASSERT_TRUE(binding.entry(c));
        EXPECT_NEAR(outputs[0][0], t.clipX, 5e-4f);
        EXPECT_NEAR(outputs[0][1], t.clipY, 5e-4f);
        EXPECT_FLOAT_EQ(outputs[0][3], 1.0f);
        EXPECT_FLOAT_EQ(outputs[1][0], 0.25f);
        EXPECT_FLOAT_EQ(outputs[1][1], 0.25f);
        for (u32 k = 0; k < 4; ++k)
            EXPECT_EQ(outputs[2][k], inputs[1][k]) << k;
    }
    EXPECT_EQ(utilityRoutineId("screenquadvertex"), kScreenQuadVertexRoutineId);
    EXPECT_EQ(utilityRoutineId("screenribbonvertex"), kScreenRibbonVertexRoutineId);
}

// A lens-flare element's corners: each spread from the element's position by its corner codes
// ((code - 128) x size / 16 pixels, a 64-texel cell spanning the size), turned by the angle in the
// screen plane (y down), then mapped as the screen vertices are (a 640 x 480 viewport).
TEST(LensFlareVertexRoutine, SpreadsTheCornerFromThePositionBySizeAndAngleInScreenPixels) {
    ShaderBlobDesc table;
    table.stage = kVertexStage;
    table.routineId = kLensFlareVertexRoutineId;
    table.constants = {floats("gPrimScreen", 0, 1), floats("gPrimTexelScale", 1, 1)};
    f32 registers[2][4] = {{1.0f / 640.0f, -1.0f / 480.0f, 0, 0}, {1.0f / 64.0f, 1.0f / 32.0f, 0, 0}};
    const struct Case {
        const char* what;
        f32 size;
        u32 quarterTurns; // the angle
        u8 codes[2];
        f64 x, y; // the corner in pixels
    } cases[] = {
        {"the pivot itself", 32.0f, 0, {128, 128}, 320.0, 240.0},
        // A 64-texel cell about its pivot: codes 128 -+ 8, half the size each side.
        {"a corner of a 64-texel cell, right and down", 32.0f, 0, {136, 136}, 336.0, 256.0},
        {"left and up", 16.0f, 0, {124, 120}, 316.0, 232.0},
        {"a quarter turn takes right to down", 32.0f, 1, {136, 128}, 320.0, 256.0},
        {"half a turn takes down to up", 32.0f, 2, {128, 136}, 320.0, 224.0},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        const f32 sizeWord = t.size * 256.0f - 32768.0f;
        const f32 angleWord = static_cast<f32>(static_cast<s32>(t.quarterTurns * 1024u) - 32768);
        // The registers a device fetches for the lens-flare layout: float2, colour bytes, four
        // shorts (u, v, words), the size and angle shorts and the corner bytes.
        const f32 inputs[5][4] = {{320.0f, 240.0f, 0, 1},
                                  {0.25f, 0.5f, 1, 0.75f},
                                  {16, 8, 0, -32512},
                                  {sizeWord, angleWord, 0, 0},
                                  {static_cast<f32>(t.codes[0]), static_cast<f32>(t.codes[1]), 0x90, 0}};
        f32 outputs[3][4] = {};
        ShaderRoutineContext c;
        c.table = &table;
        c.floatRegisters = registers;
        c.floatRegisterCount = 2;
        c.inputs = inputs;
        c.inputCount = 5;
        c.outputs = outputs;
        c.outputCount = 3;
        const ShaderRoutineBinding binding = findShaderRoutine(kLensFlareVertexRoutineId, kVertexStage);
        ASSERT_FALSE(binding.isNull);
        ASSERT_TRUE(binding.entry(c));
        EXPECT_NEAR(outputs[0][0], 2.0 * t.x / 640.0 - 1.0, 5e-4);
        EXPECT_NEAR(outputs[0][1], 1.0 - 2.0 * t.y / 480.0, 5e-4);
        EXPECT_FLOAT_EQ(outputs[0][3], 1.0f);
        EXPECT_FLOAT_EQ(outputs[1][0], 0.25f);
        EXPECT_FLOAT_EQ(outputs[1][1], 0.25f);
        for (u32 k = 0; k < 4; ++k)
            EXPECT_EQ(outputs[2][k], inputs[1][k]) << k;
    }
    EXPECT_EQ(utilityRoutineId("lensflarevertex"), kLensFlareVertexRoutineId);
}

TEST_F(RoutineTest, PolygonQuadsSampleTheTextureAtTheirCoordinatesIn4096ths) {
    // Two texels: red on the left, blue on the right.
    ASSERT_EQ(mDevice->setTexture(0, texture(2, 1, {argb(200, 0, 0), argb(0, 0, 200)})), kOk);
    pointClamp(0);
    useVertex(kPolygonVertexRoutineId, {floats("gViewProjection", 0, 4)});
    const std::vector<VertexElement> e = {
        {0, 0, kVertexFloat3, 0, 0, 0},  {0, 12, kVertexUByte4N, 0, 10, 0},
        {0, 16, kVertexShort4, 0, 5, 0}, {0, 24, kVertexUByte4, 0, 5, 1},
        {0, 28, kVertexUByte4, 0, 5, 2}, {kVertexElementEndStream, 0, kVertexUnused, 0, 0, 0}};
    ASSERT_EQ(mDevice->createVertexDeclaration(e.data(), mDeclaration.out()), kOk);
    ASSERT_EQ(mDevice->setVertexDeclaration(mDeclaration.get()), kOk);
    ASSERT_EQ(mDevice->setStreamSource(0, mBuffer.get(), 0, sizeof(PolygonTestVertex)), kOk);
    usePixel(kBatchRoutineId, {sampler("s__t", 0)}, {kEncodePlain, kDecodePlain});
    // The left half of the 4 x 4 target, in pixels through a matrix that maps 0-4 to clip space.
    const f32 toClip[16] = {0.5f, 0, 0, 0, 0, -0.5f, 0, 0, 0, 0, 1, 0, -1, 1, 0, 1};
    ASSERT_EQ(mDevice->setVertexShaderConstantF(0, toClip, 4), kOk);
    const u32 white = 0xFFFFFFFFu;
    const struct Case {
        s16 u0, u1;
        u32 want;
    } cases[] = {{0, 2048, argb(200, 0, 0)}, {2048, 4096, argb(0, 0, 200)}};
    for (const Case& t : cases) {
        SCOPED_TRACE(t.u0);
        const PolygonTestVertex quad[4] = {{0, 0, 0, white, t.u0, 0, 0x1234, 0, {}, {}},
                                           {0, 4, 0, white, t.u0, 4096, 0x1234, 0, {}, {}},
                                           {2, 0, 0, white, t.u1, 0, 0x1234, 0, {}, {}},
                                           {2, 4, 0, white, t.u1, 4096, 0x1234, 0, {}, {}}};
        write(quad, sizeof quad);
        ASSERT_EQ(mDevice->clear(0, nullptr, ClearFlag::kTarget, argb(9, 9, 9), 1.0f, 0), kOk);
        ASSERT_EQ(mDevice->drawPrimitive(PrimitiveType::TriangleStrip, 0, 2), kOk);
        for (u32 y = 0; y < 4; ++y) {
            EXPECT_EQ(mBack->pixel(0, y), t.want) << y;
            EXPECT_EQ(mBack->pixel(1, y), t.want) << y;
            EXPECT_EQ(mBack->pixel(2, y), argb(9, 9, 9)) << y;
        }
    }
}

TEST_F(RoutineTest, RoutinesDecodeByTheirDecodeWordAndEncodeForTheirTarget) {
    // Byte 188 is sRGB for linear 0.5; linear 128 / 255 encodes to 188.
    ASSERT_EQ(mDevice->setTexture(0, texture(1, 1, {argb(188, 128, 0, 77)})), kOk);
    pointClamp(0);
    screenQuad(4, 4);
    const u32 half = static_cast<u32>(std::lround(0.5 * 255)); // 0.5 after decoding 188, as bytes
    const struct {
        u32 decode, encode, r, g;
    } cases[] = {
        {kDecodePlain, kEncodePlain, 188, 128},
        {kDecodeSrgb, kEncodePlain, half, 55}, // 128 decodes to 0.2158
        {kDecodePlain, kEncodeSrgb, srgbByte(188 / 255.0), 188},
        {kDecodeSrgb, kEncodeSrgb, 188, 128}, // decoded and encoded again: as it was
        {kDecodeSrgb, 9, 188, 128},           // the sRGB forms of modes 0-4 all encode
        {kDecodePlain, 10, 188, 128},         // depth and the others store as computed
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.decode << " " << c.encode);
        usePixel(kCopyRoutineId, {sampler("s__t", 0)}, {c.encode, c.decode});
        fullQuad();
        const u32 p = mBack->pixel(0, 0);
        EXPECT_NEAR(static_cast<f64>(channel(p, 16)), c.r, 1.0);
        EXPECT_NEAR(static_cast<f64>(channel(p, 8)), c.g, 1.0);
        EXPECT_EQ(channel(p, 24), 77u); // alpha is never encoded
    }
}

// The board's colours through the game's picture path as the executor sets it up: textured lines
// into an intermediate target, the image plane into the scene, the gamma program over a copy of
// the scene, the display copy into the back buffer of an sRGB view. A plain intermediate target
// (format 39) stores linear values and an sRGB one (format 40) stores them encoded and is read
// back through the routine: both reach the screen as srgbEncode((c / 31)^2).
TEST_F(RoutineTest, BoardColoursReachTheScreenThroughTheColourChain) {
    const u32 levels[5] = {0, 8, 16, 24, 31};
    const u32 expected[5] = {0, 73, 141, 203, 255};
    std::vector<u32> board;
    for (u32 c : levels)
        board.push_back(0x8000u | c << 10 | c << 5 | c); // A1R5G5B5
    Texture* boardTexture = texture(5, 1, board, Format::A1R5G5B5);
    for (const bool srgbIntermediate : {false, true}) {
        SCOPED_TRACE(srgbIntermediate ? "format 40" : "format 39");
        const u32 intermediateEncode = srgbIntermediate ? kEncodeSrgb : kEncodePlain;
        const u32 intermediateDecode = srgbIntermediate ? kDecodeSrgb : kDecodePlain;
        // Every texture here reads raw at the device: its sRGB read is the routine's.
        for (u32 s = 0; s < 2; ++s) {
            pointClamp(s);
            ASSERT_EQ(mDevice->setSamplerState(s, SamplerState::SrgbTexture, 0), kOk);
        }

        // 1. The board's lines on the rows' centres into the intermediate target.
        Texture* intermediate = nullptr;
        target(5, 2, &intermediate);
        ASSERT_EQ(mDevice->setTexture(0, boardTexture), kOk);
        useVertex(kLineVertexRoutineId);
        layout({4}, true, 20);
        usePixel(kTexturedLineRoutineId, {sampler("s__t", 0)}, {intermediateEncode, kDecodePlain});
        struct Vertex {
            f32 x, y, u, v;
            u32 colour;
        } line[2] = {{-1, 0, 0, 0.5f, 0xFFFFFFFFu}, {1, 0, 1, 0.5f, 0xFFFFFFFFu}};
        write(line, sizeof line);
        ASSERT_EQ(mDevice->drawPrimitive(PrimitiveType::LineList, 0, 1), kOk);

        // 2. The image plane into the scene's sRGB target.
        Texture* scene = nullptr;
        Surface* sceneSurface = target(5, 2, &scene);
        ASSERT_EQ(mDevice->setTexture(0, intermediate), kOk);
        screenQuad(5, 2);
        usePixel(kImagePlaneRoutineId, {sampler("s__t", 0)}, {kEncodeSrgb, intermediateDecode});
        fullQuad();

        // 3. The gamma program (GammaExponent 2) over the scene's copy, back into the scene.
        Texture* copy = texture(5, 2, {}, Format::A8R8G8B8, Usage::kRenderTarget);
        Held<Surface> copySurface;
        ASSERT_EQ(copy->getSurfaceLevel(0, copySurface.out()), kOk);
        ASSERT_EQ(
            mDevice->stretchRect(sceneSurface, nullptr, copySurface.get(), nullptr, TextureFilterType::None),
            kOk);
        ASSERT_EQ(mDevice->setTexture(0, copy), kOk);
        usePixel(kColorCorrectRoutineId, {floats("gGammaExponent", 0), sampler("s__t", 0)},
                 {kEncodeSrgb, kDecodeSrgb, 0});
        pixelFloats(0, {2, 2, 2, 1});
        fullQuad();

        // 4. The scene into the post texture and the display copy (997, 1 / mGamma = 1) into the
        // back buffer, whose view encodes (mode 5).
        Texture* post = texture(5, 2, {}, Format::A8R8G8B8, Usage::kRenderTarget);
        Held<Surface> postSurface;
        ASSERT_EQ(post->getSurfaceLevel(0, postSurface.out()), kOk);
        ASSERT_EQ(
            mDevice->stretchRect(sceneSurface, nullptr, postSurface.get(), nullptr, TextureFilterType::None),
            kOk);
        Held<Surface> back;
        ASSERT_EQ(mDevice->createRenderTarget(5, 2, Format::A8R8G8B8, back.out()), kOk);
        ASSERT_EQ(mDevice->setRenderTarget(0, back.get()), kOk);
        ASSERT_EQ(mDevice->setTexture(0, post), kOk);
        usePixel(kCopyGammaRoutineId, {floats("gInverseGamma", 0), sampler("s__t", 0)},
                 {kEncodeSrgb, kDecodeSrgb});
        pixelFloats(0, {1, 0, 0, 0});
        fullQuad();

        for (u32 i = 0; i < 5; ++i) {
            SCOPED_TRACE(levels[i]);
            // By the formula as well: round(255 srgbEncode((c / 31)^2)).
            const double linear = std::pow(levels[i] / 31.0, 2.0);
            ASSERT_EQ(srgbByte(linear), expected[i]);
            const u32 p = back->pixel(i, 1);
            for (u32 shift : {16u, 8u, 0u}) {
                if (i == 0 || i == 4)
                    EXPECT_EQ(channel(p, shift), expected[i]);
                else
                    EXPECT_NEAR(static_cast<f64>(channel(p, shift)), expected[i], 1.0);
            }
        }
    }
}

TEST(RoutineNames, EveryRoutineIsRegisteredUnderItsTableName) {
    const struct {
        const char* name;
        u32 id, stage;
    } routines[] = {
        {"box", kBoxRoutineId, kPixelStage},
        {"imageplane", kImagePlaneRoutineId, kPixelStage},
        {"imageplanecube", kImagePlaneCubeRoutineId, kPixelStage},
        {"colorcorrect", kColorCorrectRoutineId, kPixelStage},
        {"tonecurve", kToneCurveRoutineId, kPixelStage},
        {"linevertex", kLineVertexRoutineId, kVertexStage},
        {"texturedline", kTexturedLineRoutineId, kPixelStage},
        {"batchvertex", kBatchVertexRoutineId, kVertexStage},
        {"billboardvertex", kBillboardVertexRoutineId, kVertexStage},
        {"batch", kBatchRoutineId, kPixelStage},
        {"batchcolor", kBatchColorRoutineId, kPixelStage},
    };
    for (const auto& r : routines) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(utilityRoutineId(r.name), r.id);
        const ShaderRoutineBinding binding = findShaderRoutine(r.id, r.stage);
        EXPECT_FALSE(binding.isNull);
        EXPECT_TRUE(findShaderRoutine(r.id, 1 - r.stage).isNull);
    }
}

} // namespace
} // namespace port::gpu

namespace port::gpu {
namespace {

// Two families registering one id or one table name would leave one of them unreachable: the
// registry keeps the first.
TEST(UtilityRoutines, EveryRoutineHasItsOwnIdAndTableName) {
    std::map<u32, std::string> ids;
    std::map<std::string, u32> names;
    for (const UtilityRoutine& r : utilityRoutines()) {
        const auto [id, newId] = ids.emplace(r.id, r.tableName);
        EXPECT_TRUE(newId) << std::hex << r.id << " is both " << id->second << " and " << r.tableName;
        const auto [name, newName] = names.emplace(r.tableName, r.id);
        EXPECT_TRUE(newName) << r.tableName << " names two routines";
    }
}

} // namespace
} // namespace port::gpu
