// The utility technique's routines, drawn as the render system draws its screen quads.

#include "port/gpu/gpu_routine_support.h"
#include "port/gpu/tests/gpu_draw_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace port::gpu {
namespace {

using testing::Held;
using testing::windowedParameters;

// Draws the utility routines (copy, gamma copy, mip level, clear quad and depth reduction) over
// small targets and checks the pixels read straight from the surfaces. SetUp leaves a 4 x 4 back
// buffer, a two-level test texture on sampler 0 and an open scene. A test then picks a routine
// with usePixel, sets the vertex layout with quadLayout or its own declaration, and draws with
// fullQuad or write. Routine, layout and constants stay bound on the shared device from one draw
// to the next, so a test that changes state has to put it back before drawing something else.
class UtilityRoutineTest : public ::testing::Test {
protected:
    void SetUp() override {
        *mAdapter.out() = createAdapter();
        PresentParameters p = windowedParameters(4, 4);
        ASSERT_EQ(mAdapter->createDevice(0, 1, 1, 0x46, &p, mDevice.out()), kOk);
        ASSERT_EQ(mDevice->getBackBuffer(0, 0, mBack.out()), kOk);
        ShaderBlobDesc vertex;
        vertex.stage = kVertexStage;
        vertex.routineId = kScreenQuadRoutineId;
        // This blob declares no gTargetSize constant. The depth test, which needs the move by half
        // a pixel, builds its own vertex shader with that constant.
        vertex.outputs = {{0, 0}, {5, 0}, {5, 1}};
        const std::vector<u32> code = writeShaderBlob(vertex);
        ASSERT_EQ(mDevice->createVertexShader(code.data(), static_cast<u32>(code.size()), mVertex.out()),
                  kOk);
        // An id without a routine would still leave a shader object to bind, so the check is made
        // here before the pixels are blamed.
        ASSERT_FALSE(mVertex->isNullRoutine());
        ASSERT_EQ(mDevice->setVertexShader(mVertex.get()), kOk);
        ASSERT_EQ(mDevice->setRenderState(RenderState::CullMode, 1), kOk);
        ASSERT_EQ(mDevice->createVertexBuffer(1024, 0, 0, Pool::Managed, mBuffer.out()), kOk);
        // Two levels, so that the mip level routine has something other than the base to read.
        ASSERT_EQ(mDevice->createTexture(4, 4, 2, 0, Format::A8R8G8B8, Pool::Managed, mTexture.out()), kOk);
        for (u32 level = 0; level < 2; ++level) {
            LockedRect locked;
            ASSERT_EQ(mTexture->lockRect(level, &locked, nullptr, 0), kOk);
            for (u32 y = 0; y < (4u >> level); ++y)
                for (u32 x = 0; x < (4u >> level); ++x) {
                    // Level 0 encodes the position, red x * 64 and green y * 64, so texel (1, 2)
                    // is 0xFF408000 and the 16 texels all differ. The largest value, 3 * 64 = 192,
                    // still fits a byte. Level 1 is plain blue, a colour that level 0 does not
                    // contain.
                    const u32 texel = level == 0 ? 0xFF000000u | (x * 64) << 16 | (y * 64) << 8 : 0xFF0000FFu;
                    std::memcpy(static_cast<u8*>(locked.bits) + y * locked.pitch + x * 4, &texel, 4);
                }
            ASSERT_EQ(mTexture->unlockRect(level), kOk);
        }
        ASSERT_EQ(mDevice->setTexture(0, mTexture.get()), kOk);
        ASSERT_EQ(mDevice->beginScene(), kOk);
    }
    void TearDown() override {
        // TearDown also runs after a SetUp that failed, when there may be no device to end the
        // scene on.
        if (mDevice)
            mDevice->endScene();
    }

    // Takes the id directly. The routine reads its constants from the registers listed here, so a
    // later setPixelShaderConstantF has to name the same register.
    void usePixel(u32 routine, std::vector<ShaderConstant> constants = {}) {
        ShaderBlobDesc pixel;
        pixel.stage = kPixelStage;
        pixel.routineId = routine;
        pixel.constants = std::move(constants);
        pixel.outputs = {{kUsageColor, 0}};
        const std::vector<u32> code = writeShaderBlob(pixel);
        ASSERT_EQ(mDevice->createPixelShader(code.data(), static_cast<u32>(code.size()), mPixel.out()), kOk);
        // Stops the test if the id leads to the null routine, since its pixels would say nothing
        // about the routine meant.
        ASSERT_FALSE(mPixel->isNullRoutine());
        ASSERT_EQ(mDevice->setPixelShader(mPixel.get()), kOk);
    }
    // The quad layout: x, y, u, v, one four-float element.
    void quadLayout() {
        // Type 3 is four floats and 17 marks the end of the list. Position and texture coordinate
        // share the one element, 16 bytes a vertex.
        const VertexElement elements[] = {{0, 0, 3, 0, 0, 0}, {kVertexElementEndStream, 0, 17, 0, 0, 0}};
        ASSERT_EQ(mDevice->createVertexDeclaration(elements, mDeclaration.out()), kOk);
        ASSERT_EQ(mDevice->setVertexDeclaration(mDeclaration.get()), kOk);
        ASSERT_EQ(mDevice->setStreamSource(0, mBuffer.get(), 0, 16), kOk);
    }
    void write(const std::vector<f32>& floats) {
        void* data = nullptr;
        // The whole buffer is locked and overwritten from its start; the copy must stay within the
        // 1024 bytes made in SetUp.
        ASSERT_EQ(mBuffer->lock(0, 0, &data, 0), kOk);
        std::memcpy(data, floats.data(), floats.size() * 4);
        ASSERT_EQ(mBuffer->unlock(), kOk);
    }
    // The render system's full quad, in its vertex order.
    void fullQuad() {
        // Corners run top left, bottom left, top right, bottom right, with v growing downwards
        // while y grows upwards. The layout must already be set, since the draw uses whatever
        // declaration and stride are bound.
        write({-1, 1, 0, 0, -1, -1, 0, 1, 1, 1, 1, 0, 1, -1, 1, 1});
        ASSERT_EQ(mDevice->drawPrimitive(PrimitiveType::TriangleStrip, 0, 2), kOk);
    }

    Held<Adapter> mAdapter;
    Held<Device> mDevice;
    Held<Surface> mBack;
    Held<VertexShader> mVertex;
    Held<PixelShader> mPixel;
    Held<VertexDeclaration> mDeclaration;
    Held<VertexBuffer> mBuffer;
    Held<Texture> mTexture;
};

// Target and texture are both 4 x 4 and the quad runs from 0 to 1, so a shift of one texel either
// way shows up as a wrong red or green.
TEST_F(UtilityRoutineTest, CopyDrawsTheTextureTexelForTexel) {
    usePixel(kCopyRoutineId);
    quadLayout();
    fullQuad();
    for (u32 y = 0; y < 4; ++y)
        for (u32 x = 0; x < 4; ++x)
            EXPECT_EQ(mBack->pixel(x, y), mTexture->pixel(0, x, y)) << x << "," << y;
}

TEST_F(UtilityRoutineTest, TexturedLinesOverTheQuadLayout) {
    usePixel(kCopyRoutineId);
    quadLayout();
    // A colour that the texture does not hold, so a pixel the line missed cannot pass for a copied
    // one.
    ASSERT_EQ(mDevice->clear(0, nullptr, ClearFlag::kTarget, 0xFF123456, 1.0f, 0), kOk);
    // Row 2 (y = 0 in clip space at 4 pixels: -0.0 is the top of row 2), u along x, v = 0.5.
    write({-1, 0, 0, 0.5f, 1, 0, 1, 0.5f});
    // One line takes two vertices; the strip's four from earlier draws play no part.
    ASSERT_EQ(mDevice->drawPrimitive(PrimitiveType::LineList, 0, 1), kOk);
    for (u32 x = 0; x < 4; ++x) {
        EXPECT_EQ(mBack->pixel(x, 2), mTexture->pixel(0, x, 2)) << x;
        // The line is one pixel thick: row 1, just above it, has to keep the clear colour.
        EXPECT_EQ(mBack->pixel(x, 1), 0xFF123456u);
    }
}

// The two routines run in one test over the same quad layout; the second usePixel replaces the
// first shader and its constant table.
TEST_F(UtilityRoutineTest, GammaCopyAndMipLevelReadTheirConstants) {
    usePixel(kCopyGammaRoutineId,
             {{"gInverseGamma", ShaderRegisterSet::Float4, 3, 1, ShaderDataType::Float}});
    quadLayout();
    const f32 half[4] = {0.5f, 0, 0, 0};
    // Register 3 rather than 0, so the routine has to look its constant up in the blob's table and
    // cannot assume the first register.
    ASSERT_EQ(mDevice->setPixelShaderConstantF(3, half, 1), kOk);
    fullQuad();
    // Texel (1, 2): r 64 / 255, g 128 / 255; their square roots.
    const u32 r = static_cast<u32>(std::sqrt(64 / 255.0) * 255 + 0.5),
              g = static_cast<u32>(std::sqrt(128 / 255.0) * 255 + 0.5);
    // 64 becomes 127.75, rounded to 128, and 128 becomes 180.67, rounded to 181, so the pixel is
    // 0xFF80B500. Blue stays 0 and alpha is not put through the curve.
    EXPECT_EQ(mBack->pixel(1, 2), 0xFF000000u | r << 16 | g << 8);

    usePixel(kMipLevelRoutineId, {{"gSourceLevel", ShaderRegisterSet::Float4, 0, 1, ShaderDataType::Float}});
    const f32 one[4] = {1, 0, 0, 0};
    ASSERT_EQ(mDevice->setPixelShaderConstantF(0, one, 1), kOk);
    fullQuad();
    // Blue comes from level 1; the base level would give 0xFFC0C000 at this corner.
    EXPECT_EQ(mBack->pixel(3, 3), 0xFF0000FFu);
}

TEST_F(UtilityRoutineTest, ClearQuadsWriteTheirColourToEveryTarget) {
    usePixel(kCopyRoutineId);
    // The clear layout of 28 bytes as its declaration comes out: x, y, z, r in one four-float
    // element, g, b, a in a three-float one.
    const VertexElement elements[] = {
        {0, 0, 3, 0, 0, 0}, {0, 16, 2, 0, 3, 0}, {kVertexElementEndStream, 0, 17, 0, 0, 0}};
    ASSERT_EQ(mDevice->createVertexDeclaration(elements, mDeclaration.out()), kOk);
    ASSERT_EQ(mDevice->setVertexDeclaration(mDeclaration.get()), kOk);
    // Seven floats a vertex, 28 bytes, with the second element starting at byte 16. A stride of 16
    // or 32 would slide the colour into the next corner's position.
    ASSERT_EQ(mDevice->setStreamSource(0, mBuffer.get(), 0, 28), kOk);
    Held<Surface> second;
    // The second target has another format but the same size, so one draw is checked through two
    // conversions.
    ASSERT_EQ(mDevice->createRenderTarget(4, 4, Format::A16B16G16R16F, second.out()), kOk);
    ASSERT_EQ(mDevice->setRenderTarget(1, second.get()), kOk);
    std::vector<f32> vertices;
    const f32 corners[4][2] = {{-1, 1}, {-1, -1}, {1, 1}, {1, -1}};
    // After x and y come z 0.5 and the colour 1, 0, 0.2, 1: red falls into the fourth float of the
    // first element and the rest into the second.
    for (const auto& corner : corners)
        vertices.insert(vertices.end(), {corner[0], corner[1], 0.5f, 1.0f, 0.0f, 0.2f, 1.0f});
    write(vertices);
    ASSERT_EQ(mDevice->drawPrimitive(PrimitiveType::TriangleStrip, 0, 2), kOk);
    // 0.2 * 255 = 51 = 0x33, so the word is 0xFFFF0033. The float target reads back as the same
    // eight-bit word.
    EXPECT_EQ(mBack->pixel(0, 0), 0xFFFF0033u);
    EXPECT_EQ(second->pixel(3, 3), 0xFFFF0033u);
}

// The depth quad into a half-size pass: each pixel's depth becomes the mean of the 2 x 2 source depths
// it covers, read as they are (a float depth) or from their 24 bits (a depth kept in a colour
// target, decode mode 10), and the colour target keeps its clear under a blend that writes no
// colour.
TEST_F(UtilityRoutineTest, TheDepthQuadFillsAHalfSizeDepthWithTheMeanOfTheDepthsItCovers) {
    // 8 x 4 texels into 4 x 2 pixels: the texel steps across and down differ.
    constexpr u32 kW = 8, kH = 4;
    // The block means are 0.25, 0.5, 0.5, 0.5 in the upper row and 0.8, 0.5, 0.2, 0.495 in the
    // lower. Some lie nearer than a half and one farther, which the depth tests below rely on, and
    // uneven blocks such as 0.25, 0.75, 1, 0 show a missing tap.
    const f32 depths[kH][kW] = {{0.10f, 0.30f, 0.50f, 0.50f, 0.00f, 0.00f, 0.60f, 0.20f},
                                {0.20f, 0.40f, 0.50f, 0.50f, 1.00f, 1.00f, 0.40f, 0.80f},
                                {0.90f, 0.90f, 0.25f, 0.75f, 0.05f, 0.15f, 0.33f, 0.33f},
                                {0.70f, 0.70f, 1.00f, 0.00f, 0.25f, 0.35f, 0.66f, 0.66f}};
    // Filter 2 is bilinear and 1 is point. The packed, point sampled run comes last and also
    // carries the address mode checks.
    for (const auto& [packed, filter] : {std::pair{false, 2u}, std::pair{true, 2u}, std::pair{true, 1u}}) {
        SCOPED_TRACE(packed ? "24 bits in a colour texture" : "a float depth");
        SCOPED_TRACE(filter == 1 ? "point sampled" : "bilinear");
        Held<Texture> source;
        ASSERT_EQ(mDevice->createTexture(kW, kH, 1, 0, packed ? Format::A8R8G8B8 : Format::R32F,
                                         Pool::Managed, source.out()),
                  kOk);
        LockedRect locked;
        ASSERT_EQ(source->lockRect(0, &locked, nullptr, 0), kOk);
        for (u32 y = 0; y < kH; ++y)
            for (u32 x = 0; x < kW; ++x) {
                // Both formats take four bytes a texel, so the same offset serves either one.
                u8* at = static_cast<u8*>(locked.bits) + y * locked.pitch + x * 4;
                // Scaled in f64 to the largest 24-bit value, 2^24 - 1. A depth of 0.5 gives
                // 8388607.5, rounded to 0x800000, so the packed texel is 0xFF800000: the high byte
                // is in red, the low one in blue.
                const u32 code = static_cast<u32>(std::lround(f64{depths[y][x]} * 16777215.0));
                const u32 texel = 0xFF000000u | code;
                if (packed)
                    std::memcpy(at, &texel, 4);
                else
                    std::memcpy(at, &depths[y][x], 4);
            }
        ASSERT_EQ(source->unlockRect(0), kOk);
        ASSERT_EQ(mDevice->setTexture(0, source.get()), kOk);
        // Bilinear as the package's filter sampler reads: only taps on the texels' centres read them
        // whole.
        for (SamplerState st : {SamplerState::MagFilter, SamplerState::MinFilter})
            ASSERT_EQ(mDevice->setSamplerState(0, st, filter), kOk);

        ShaderBlobDesc pixel;
        pixel.stage = kPixelStage;
        pixel.routineId = utilityRoutineId("boxdepth");
        ASSERT_NE(pixel.routineId, 0u);
        pixel.constants = {
            {"__FilterDepthTexture__invsize", ShaderRegisterSet::Float4, 0, 1, ShaderDataType::Float},
            {"FilterDepthTexture", ShaderRegisterSet::Sampler, 0, 1, ShaderDataType::Sampler2D}};
        // The routine writes depth as well as colour, and the depth output must be declared here
        // for its value to reach the depth test.
        pixel.outputs = {{kUsageColor, 0}, {kUsageDepth, 0}};
        // The second variant word says how the source is decoded: 0 for a float depth,
        // kEncodeDepth24 for the 24 bits in a colour texel.
        pixel.variantWords = {0, packed ? kEncodeDepth24 : 0u};
        const std::vector<u32> code = writeShaderBlob(pixel);
        ASSERT_EQ(mDevice->createPixelShader(code.data(), static_cast<u32>(code.size()), mPixel.out()), kOk);
        ASSERT_EQ(mDevice->setPixelShader(mPixel.get()), kOk);
        // One source texel, 1 / 8 across and 1 / 4 down. The taps lie half of this to either side,
        // so from the corner at texel 1.0 they reach the centres 0.5 and 1.5.
        const f32 inverse[4] = {1.0f / kW, 1.0f / kH, 0, 0};
        ASSERT_EQ(mDevice->setPixelShaderConstantF(0, inverse, 1), kOk);

        // The render system's half-pixel move for the half-size target: pixel centres on texel corners.
        ShaderBlobDesc vertex;
        vertex.stage = kVertexStage;
        vertex.routineId = kScreenQuadRoutineId;
        vertex.constants = {{"gTargetSize", ShaderRegisterSet::Float4, 0, 1, ShaderDataType::Float}};
        vertex.outputs = {{0, 0}, {5, 0}, {5, 1}};
        const std::vector<u32> vertexCode = writeShaderBlob(vertex);
        Held<VertexShader> moved;
        ASSERT_EQ(
            mDevice->createVertexShader(vertexCode.data(), static_cast<u32>(vertexCode.size()), moved.out()),
            kOk);
        ASSERT_EQ(mDevice->setVertexShader(moved.get()), kOk);
        // Size and reciprocals of the target, not the source: 4, 2, 0.25, 0.5. With the move,
        // pixel 0 samples u = 0.5 / 4 = 0.125, which is the corner between source texels 0 and 1.
        const f32 targetSize[4] = {kW / 2, kH / 2, 2.0f / kW, 2.0f / kH};
        ASSERT_EQ(mDevice->setVertexShaderConstantF(0, targetSize, 1), kOk);

        Held<Surface> colour, depth;
        ASSERT_EQ(mDevice->createRenderTarget(kW / 2, kH / 2, Format::A8R8G8B8, colour.out()), kOk);
        ASSERT_EQ(mDevice->createDepthStencilSurface(kW / 2, kH / 2, Format::D24S8, depth.out()), kOk);
        // The colour surface and the depth surface have the same 4 x 2 size and are both bound
        // before the clear, which then reaches the two of them.
        ASSERT_EQ(mDevice->setRenderTarget(0, colour.get()), kOk);
        ASSERT_EQ(mDevice->setDepthStencilSurface(depth.get()), kOk);
        ASSERT_EQ(mDevice->clear(0, nullptr, ClearFlag::kTarget | ClearFlag::kZBuffer, 0xFF000000u, 1.0f, 0),
                  kOk);
        ASSERT_EQ(mDevice->setRenderState(RenderState::ZEnable, 1), kOk);
        ASSERT_EQ(mDevice->setRenderState(RenderState::ZWriteEnable, 1), kOk);
        // With colour writes off, the clear colour must survive the draws below, while the depth
        // is still written.
        ASSERT_EQ(mDevice->setRenderState(RenderState::ColorWriteEnable, 0), kOk);
        quadLayout();
        // The cast of the first term makes the whole sum f64. For (0, 0) it is (0.10 + 0.30 + 0.20
        // + 0.40) / 4 = 0.25.
        const auto meanAt = [&](u32 x, u32 y) {
            return (f64{depths[2 * y][2 * x]} + depths[2 * y][2 * x + 1] + depths[2 * y + 1][2 * x] +
                    depths[2 * y + 1][2 * x + 1]) /
                   4.0;
        };
        // The surface reads back the stencil above the 24-bit depth.
        const auto depthAt = [&](u32 x, u32 y) { return static_cast<f64>(depth->pixel(x, y) & 0xFFFFFFu); };
        fullQuad();
        for (u32 y = 0; y < kH / 2; ++y)
            for (u32 x = 0; x < kW / 2; ++x) {
                SCOPED_TRACE(::testing::Message() << x << "," << y);
                // Two steps of the 24-bit depth are allowed for rounding on the way through the
                // routine and the surface.
                EXPECT_NEAR(depthAt(x, y), meanAt(x, y) * 16777215.0, 2.0);
                EXPECT_EQ(colour->pixel(x, y), 0xFF000000u);
            }
        // The depth test holds: over a depth of a half, only the nearer means are written.
        ASSERT_EQ(mDevice->clear(0, nullptr, ClearFlag::kZBuffer, 0, 0.5f, 0), kOk);
        ASSERT_EQ(mDevice->setRenderState(RenderState::ZFunc, 2), kOk); // less
        fullQuad();
        for (u32 y = 0; y < kH / 2; ++y)
            for (u32 x = 0; x < kW / 2; ++x) {
                SCOPED_TRACE(::testing::Message() << x << "," << y << " over a half");
                const f64 mean = meanAt(x, y);
                // Pixel (0, 0) drops to 0.25, while (0, 1) with its mean of 0.8 is rejected and
                // keeps the cleared 0.5.
                EXPECT_NEAR(depthAt(x, y), (mean < 0.5 ? mean : 0.5) * 16777215.0, 2.0);
            }
        // The routine's depth is the one tested, not the quad's own (0): over a half, a greater
        // test writes the farther means.
        ASSERT_EQ(mDevice->clear(0, nullptr, ClearFlag::kZBuffer, 0, 0.5f, 0), kOk);
        ASSERT_EQ(mDevice->setRenderState(RenderState::ZFunc, 5), kOk); // greater
        fullQuad();
        for (u32 y = 0; y < kH / 2; ++y)
            for (u32 x = 0; x < kW / 2; ++x) {
                SCOPED_TRACE(::testing::Message() << x << "," << y << " beyond a half");
                const f64 mean = meanAt(x, y);
                // Now the outcome is reversed: (0, 1) is raised to 0.8 and (0, 0) keeps 0.5.
                EXPECT_NEAR(depthAt(x, y), (mean > 0.5 ? mean : 0.5) * 16777215.0, 2.0);
            }
        // Back to less-or-equal, the Direct3D 9 default. The draws that follow clear to 1 and
        // expect nearer depths to be written, which the greater test would refuse.
        ASSERT_EQ(mDevice->setRenderState(RenderState::ZFunc, 4), kOk);
        // Taps this wide land on texel corners, where a bilinear read would blend four texels; a
        // point read gives a single one that can be predicted.
        if (packed && filter == 1) {
            // Taps a whole texel either side: the last column's and row's far taps fall past the edge,
            // where the address mode gives the edge texel or the border (black: depth 0).
            const f32 wide[4] = {2.0f / kW, 2.0f / kH, 0, 0};
            ASSERT_EQ(mDevice->setPixelShaderConstantF(0, wide, 1), kOk);
            ASSERT_EQ(mDevice->setSamplerState(0, SamplerState::BorderColor, 0), kOk);
            for (const u32 mode : {3u, 4u}) { // clamp, border
                SCOPED_TRACE(mode == 3 ? "clamped" : "border");
                for (SamplerState st : {SamplerState::AddressU, SamplerState::AddressV})
                    ASSERT_EQ(mDevice->setSamplerState(0, st, mode), kOk);
                // Needed for each mode: under less-or-equal, the nearer depths of the clamped draw
                // or of the earlier passes would otherwise block the new ones.
                ASSERT_EQ(mDevice->clear(0, nullptr, ClearFlag::kZBuffer, 0, 1.0f, 0), kOk);
                fullQuad();
                // The source value a tap should see. At pixel (3, 1) the taps are x 6 and 8, y 2
                // and 4: clamped they average 0.33, 0.33, 0.66 and 0.66 to 0.495, while with the
                // border three of them are 0 and the mean is 0.0825.
                const auto tap = [&](u32 x, u32 y) -> f64 {
                    if (x < kW && y < kH)
                        return depths[y][x];
                    return mode == 3 ? depths[std::min(y, kH - 1)][std::min(x, kW - 1)] : 0.0;
                };
                for (u32 y = 0; y < kH / 2; ++y)
                    for (u32 x = 0; x < kW / 2; ++x) {
                        SCOPED_TRACE(::testing::Message() << x << "," << y);
                        const f64 mean = (tap(2 * x, 2 * y) + tap(2 * x + 2, 2 * y) + tap(2 * x, 2 * y + 2) +
                                          tap(2 * x + 2, 2 * y + 2)) /
                                         4.0;
                        EXPECT_NEAR(depthAt(x, y), mean * 16777215.0, 2.0);
                    }
            }
            for (SamplerState st : {SamplerState::AddressU, SamplerState::AddressV})
                ASSERT_EQ(mDevice->setSamplerState(0, st, 1), kOk);
            // The texel step and the wrap mode go back to what the earlier passes used, so the
            // last draw differs from them only in its missing source.
            ASSERT_EQ(mDevice->setPixelShaderConstantF(0, inverse, 1), kOk);
        }
        ASSERT_EQ(mDevice->setRenderState(RenderState::ColorWriteEnable, 0xF), kOk);
        // With no source bound the depth keeps its clear, the far plane, and hides nothing.
        ASSERT_EQ(mDevice->setTexture(0, nullptr), kOk);
        ASSERT_EQ(mDevice->clear(0, nullptr, ClearFlag::kZBuffer, 0, 1.0f, 0), kOk);
        fullQuad();
        // 0xFFFFFF is the depth 1.0 in 24 bits. Here the comparison is exact, as no averaging
        // takes place.
        for (u32 y = 0; y < kH / 2; ++y)
            for (u32 x = 0; x < kW / 2; ++x)
                EXPECT_EQ(depth->pixel(x, y) & 0xFFFFFFu, 0xFFFFFFu) << x << "," << y;
        // colour and moved are handles local to this pass of the loop, so the device returns to
        // the fixture's own target and vertex shader before they go out of scope.
        ASSERT_EQ(mDevice->setRenderTarget(0, mBack.get()), kOk);
        ASSERT_EQ(mDevice->setVertexShader(mVertex.get()), kOk);
    }
}

// Needs no device, so it is a plain TEST. It ties the names used in blobs to the constants that
// other tests pass as ids.
TEST(UtilityRoutineNames, TableNamesGiveTheIds) {
    EXPECT_EQ(utilityRoutineId("screenquad"), kScreenQuadRoutineId);
    EXPECT_EQ(utilityRoutineId("copy"), kCopyRoutineId);
    EXPECT_EQ(utilityRoutineId("copygamma"), kCopyGammaRoutineId);
    EXPECT_EQ(utilityRoutineId("miplevel"), kMipLevelRoutineId);
    // Both names yield 0, the value that callers test for before they build a shader from a name.
    EXPECT_EQ(utilityRoutineId("null"), 0u);
    EXPECT_EQ(utilityRoutineId("test"), 0u);
}

} // namespace
} // namespace port::gpu
