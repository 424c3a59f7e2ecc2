// The screen-space view's on-screen quad drawn through the device over its own layout (corner in
// pixels with a depth, colour bytes, u and v in 4096ths) with the batch pixel routine: each pixel
// compared with the view's picture sampled where the formula puts it, times the quad's colour,
// worked out here in double precision.

#include "port/gpu/gpu_device.h"
#include "port/gpu/gpu_shader.h"
#include "port/gpu/tests/gpu_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace port::gpu::screen_space_quad_test {
namespace {

using testing::channel;
using testing::floats;
using testing::Held;
using testing::sampler;
using testing::windowedParameters;

// Wider than high, so that a swapped axis lands elsewhere.
constexpr u32 kWidth = 48, kHeight = 32;
constexpr u32 kPicture = 8; // the view's picture, texels a side
constexpr u32 kClear = 0xFF000000u;
constexpr u32 kLinearFilter = 2, kClampAddress = 3;

// The corner as the view writes it: x, y, z, colour (red in the low byte), u, v in 4096ths, the
// two words; 32 bytes a vertex.
struct Corner {
    f32 x, y, z;
    u32 colour;
    s16 u, v, word0, word1;
    u32 unused[2];
};
static_assert(sizeof(Corner) == 32);

// Every texel its own colour (0xAARRGGBB), opaque.
u32 pictureTexel(u32 x, u32 y) {
    return 0xFF000000u | (20u + 28u * x) << 16 | (230u - 25u * y) << 8 | (40u + 9u * (x + y));
}
// Channel c (0 red, 1 green, 2 blue) of the texel, clamped at the edges, as 0-1.
f64 texelChannel(s64 x, s64 y, u32 c) {
    x = std::clamp<s64>(x, 0, kPicture - 1);
    y = std::clamp<s64>(y, 0, kPicture - 1);
    return static_cast<f64>(channel(pictureTexel(static_cast<u32>(x), static_cast<u32>(y)), 16 - 8 * c)) /
           255.0;
}
// The picture filtered bilinearly at (s, t), clamped.
f64 bilinear(f64 s, f64 t, u32 c) {
    const f64 x = s * kPicture - 0.5, y = t * kPicture - 0.5;
    const f64 x0 = std::floor(x), y0 = std::floor(y);
    const f64 fx = x - x0, fy = y - y0;
    const s64 i = static_cast<s64>(x0), j = static_cast<s64>(y0);
    return (1 - fy) * ((1 - fx) * texelChannel(i, j, c) + fx * texelChannel(i + 1, j, c)) +
           fy * ((1 - fx) * texelChannel(i, j + 1, c) + fx * texelChannel(i + 1, j + 1, c));
}

class ScreenSpaceQuadRoutineTest : public ::testing::Test {
protected:
    void SetUp() override {
        *mAdapter.out() = createAdapter();
        PresentParameters p = windowedParameters(kWidth, kHeight);
        p.enableAutoDepthStencil = true;
        ASSERT_EQ(mAdapter->createDevice(0, 1, 1, 0x46, &p, mDevice.out()), kOk);
        ASSERT_EQ(mDevice->getBackBuffer(0, 0, mBack.out()), kOk);
        ASSERT_EQ(mDevice->createVertexBuffer(4 * sizeof(Corner), 0, 0, Pool::Managed, mBuffer.out()), kOk);
        ASSERT_EQ(mDevice->setRenderState(RenderState::CullMode, 1), kOk);
        // The layout: position and depth, colour bytes, u and v as signed 16-bit values.
        const VertexElement elements[] = {{0, 0, kVertexFloat3, 0, 0, 0},
                                          {0, 12, kVertexUByte4N, 0, kUsageColor, 0},
                                          {0, 16, kVertexShort2, 0, 5, 0},
                                          {kVertexElementEndStream, 0, kVertexUnused, 0, 0, 0}};
        ASSERT_EQ(mDevice->createVertexDeclaration(elements, mDeclaration.out()), kOk);
        ASSERT_EQ(mDevice->setVertexDeclaration(mDeclaration.get()), kOk);
        ASSERT_EQ(mDevice->setStreamSource(0, mBuffer.get(), 0, sizeof(Corner)), kOk);

        ShaderBlobDesc vertex;
        vertex.stage = kVertexStage;
        vertex.routineId = utilityRoutineId("screenspacequadvertex");
        ASSERT_NE(vertex.routineId, 0u);
        vertex.constants = {floats("gPrimScreen", 0)};
        vertex.outputs = {{0, 0}, {5, 0}, {5, 1}};
        std::vector<u32> code = writeShaderBlob(vertex);
        ASSERT_EQ(mDevice->createVertexShader(code.data(), static_cast<u32>(code.size()), mVertex.out()),
                  kOk);
        ASSERT_EQ(mDevice->setVertexShader(mVertex.get()), kOk);
        // The primitive lists' screen block: 1 / width, -1 / height of the viewport.
        const f32 screen[4] = {1.0f / kWidth, -1.0f / kHeight, -1.0f / kWidth, 1.0f / kHeight};
        ASSERT_EQ(mDevice->setVertexShaderConstantF(0, screen, 1), kOk);

        ShaderBlobDesc pixel;
        pixel.stage = kPixelStage;
        pixel.routineId = utilityRoutineId("batch");
        ASSERT_NE(pixel.routineId, 0u);
        pixel.constants = {sampler("s__FilterTexture0", 0)};
        pixel.outputs = {{kUsageColor, 0}};
        pixel.variantWords = {0, 0}; // stored as computed; a plain texture
        code = writeShaderBlob(pixel);
        ASSERT_EQ(mDevice->createPixelShader(code.data(), static_cast<u32>(code.size()), mPixel.out()), kOk);
        ASSERT_EQ(mDevice->setPixelShader(mPixel.get()), kOk);

        ASSERT_EQ(mDevice->createTexture(kPicture, kPicture, 1, 0, Format::A8R8G8B8, Pool::Managed,
                                         mPictureTexture.out()),
                  kOk);
        testing::fillTexels(*mPictureTexture.get(), kPicture, kPicture, pictureTexel);
        ASSERT_EQ(mDevice->setTexture(0, mPictureTexture.get()), kOk);
        for (SamplerState st : {SamplerState::AddressU, SamplerState::AddressV})
            ASSERT_EQ(mDevice->setSamplerState(0, st, kClampAddress), kOk);
        // Filtered, as the batches sample: a quad off by half a pixel would show blended texels.
        for (SamplerState st : {SamplerState::MagFilter, SamplerState::MinFilter})
            ASSERT_EQ(mDevice->setSamplerState(0, st, kLinearFilter), kOk);
        ASSERT_EQ(mDevice->beginScene(), kOk);
    }
    void TearDown() override {
        if (mDevice)
            mDevice->endScene();
        mVertex.reset();
        mPixel.reset();
        mPictureTexture.reset();
        mBack.reset();
        mBuffer.reset();
        mDeclaration.reset();
        mDevice.reset();
    }

    void clear(f32 depth) {
        ASSERT_EQ(mDevice->clear(0, nullptr, ClearFlag::kTarget | ClearFlag::kZBuffer, kClear, depth, 0),
                  kOk);
    }
    // The quad the view records: corners top left, bottom left, top right, bottom right as a strip.
    void drawQuad(f32 left, f32 top, f32 right, f32 bottom, f32 z, u32 colour, f32 u0, f32 v0, f32 u1,
                  f32 v1) {
        const auto texel = [](f32 t) { return static_cast<s16>(static_cast<s32>(t * 4096.0f)); };
        const Corner corners[4] = {
            {left, top, z, colour, texel(u0), texel(v0), 0, static_cast<s16>(0x8100), {}},
            {left, bottom, z, colour, texel(u0), texel(v1), 0, static_cast<s16>(0x8100), {}},
            {right, top, z, colour, texel(u1), texel(v0), 0, static_cast<s16>(0x8100), {}},
            {right, bottom, z, colour, texel(u1), texel(v1), 0, static_cast<s16>(0x8100), {}},
        };
        void* at = nullptr;
        ASSERT_EQ(mBuffer->lock(0, 0, &at, 0), kOk);
        std::memcpy(at, corners, sizeof corners);
        ASSERT_EQ(mBuffer->unlock(), kOk);
        ASSERT_EQ(mDevice->drawPrimitive(PrimitiveType::TriangleStrip, 0, 2), kOk);
    }

    Held<Adapter> mAdapter;
    Held<Device> mDevice;
    Held<Surface> mBack;
    Held<VertexBuffer> mBuffer;
    Held<VertexShader> mVertex;
    Held<PixelShader> mPixel;
    Held<VertexDeclaration> mDeclaration;
    Held<Texture> mPictureTexture;
};

// Pixel (x, y) of a quad from (left, top) to (right, bottom) pixels over (u0, v0)-(u1, v1): its
// centre's share of the quad picks the texture coordinate, the picture filtered there times the
// colour's bytes.
TEST_F(ScreenSpaceQuadRoutineTest, EachPixelOfTheQuadIsThePictureWhereItFallsTimesTheColour) {
    struct Case {
        const char* what;
        f32 left, top, right, bottom;
        f32 u0, v0, u1, v1;
        u32 colour; // red in the low byte
    };
    const Case cases[] = {
        // As large as the picture: every pixel one texel.
        {"one pixel a texel", 5, 3, 5 + kPicture, 3 + kPicture, 0, 0, 1, 1, 0xFFFFFFFFu},
        {"one pixel a texel, coloured", 30, 20, 30 + kPicture, 20 + kPicture, 0, 0, 1, 1, 0xFF4080C0u},
        // Twice as large, and wider than high: the texels filtered between.
        {"stretched", 2, 4, 2 + 4 * kPicture, 4 + 2 * kPicture, 0, 0, 1, 1, 0xFFC0FFFFu},
        // The middle of the picture by its 4096ths.
        {"part of the picture", 10, 6, 18, 14, 0.25f, 0.25f, 0.75f, 0.75f, 0xFFFFFFFFu},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clear(1.0f);
        drawQuad(c.left, c.top, c.right, c.bottom, 0.0f, c.colour, c.u0, c.v0, c.u1, c.v1);
        const u32 x0 = static_cast<u32>(c.left), y0 = static_cast<u32>(c.top);
        const u32 x1 = static_cast<u32>(c.right), y1 = static_cast<u32>(c.bottom);
        for (u32 y = 0; y < kHeight; ++y)
            for (u32 x = 0; x < kWidth; ++x) {
                const u32 got = mBack->pixel(x, y);
                const bool inside = x >= x0 && x < x1 && y >= y0 && y < y1;
                if (!inside) {
                    ASSERT_EQ(got, kClear) << "outside the quad at " << x << ", " << y;
                    continue;
                }
                const f64 s = c.u0 + (c.u1 - c.u0) * (x - c.left + 0.5) / (c.right - c.left);
                const f64 t = c.v0 + (c.v1 - c.v0) * (y - c.top + 0.5) / (c.bottom - c.top);
                for (u32 k = 0; k < 3; ++k) {
                    const f64 colour = static_cast<f64>((c.colour >> (8 * k)) & 0xFFu) / 255.0;
                    const f64 want = std::round(bilinear(s, t, k) * colour * 255.0);
                    ASSERT_NEAR(static_cast<f64>(channel(got, 16 - 8 * k)), want, 1.0)
                        << "pixel " << x << ", " << y << " channel " << k;
                }
            }
    }
}

// The corner's depth goes through as the clip depth: the quad stands where the depth test puts z.
TEST_F(ScreenSpaceQuadRoutineTest, TheQuadsDepthIsItsZ) {
    for (const f32 z : {0.25f, 0.75f}) {
        SCOPED_TRACE(z);
        clear(0.5f);
        drawQuad(5, 3, 5 + kPicture, 3 + kPicture, z, 0xFFFFFFFFu, 0, 0, 1, 1);
        const u32 want = z < 0.5f ? pictureTexel(2, 3) | 0xFF000000u : kClear;
        EXPECT_EQ(mBack->pixel(5 + 2, 3 + 3) | 0xFF000000u, want);
    }
}

} // namespace
} // namespace port::gpu::screen_space_quad_test
