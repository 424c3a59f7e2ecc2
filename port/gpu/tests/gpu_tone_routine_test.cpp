// The tone measure's routines and the generic filter reduction, drawn through the device into
// float targets and read back as floats.

#include "port/gpu/tests/gpu_draw_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace port::gpu {
namespace {

using testing::Held;
using testing::windowedParameters;

// Draws screen quads with the tone, tone map and filter routines and checks the pixels against
// values worked out on the CPU. A test binds a target with useTarget, uploads source texels with
// useSource, builds a pixel shader from a routine's name with usePixel and fills its registers
// with constant. Then drawQuad, or a hand-made layout with write, draws, and readBack or readCodes
// copies the target into system memory. These steps meet only in the device's bound state, so the
// draw has to follow the setup and the readback the draw. An ASSERT that fails in a helper ends
// that helper, not the test body.
constexpr u32 kDeclFloat2 = 1, kDeclFloat4 = 3, kDeclColor = 4, kDeclUnused = 17;

// Device, vertex shader and vertex buffer are made once per test. Target, sources, pixel shader
// and declaration are replaced through their handles when a helper runs again, which lets a test
// loop over routines or inputs on one device.
class ToneRoutineTest : public ::testing::Test {
protected:
    void SetUp() override {
        *mAdapter.out() = createAdapter();
        PresentParameters p = windowedParameters(4, 4);
        ASSERT_EQ(mAdapter->createDevice(0, 1, 1, 0x46, &p, mDevice.out()), kOk);
        ShaderBlobDesc vertex;
        vertex.stage = kVertexStage;
        vertex.routineId = kScreenQuadRoutineId;
        // Vertex register 0 has to agree with useTarget, which uploads the target's size to that
        // register on each call.
        vertex.constants = {{"gTargetSize", ShaderRegisterSet::Float4, 0, 1, ShaderDataType::Float}};
        vertex.outputs = {{0, 0}, {5, 0}, {5, 1}};
        const std::vector<u32> code = writeShaderBlob(vertex);
        ASSERT_EQ(mDevice->createVertexShader(code.data(), static_cast<u32>(code.size()), mVertex.out()),
                  kOk);
        ASSERT_EQ(mDevice->setVertexShader(mVertex.get()), kOk);
        // The quads' strips start top left, bottom left, top right, which is counter-clockwise on
        // screen, so the cull state must let that winding through or nothing is drawn.
        ASSERT_EQ(mDevice->setRenderState(RenderState::CullMode, 1), kOk);
        // 1024 bytes hold 256 floats; the largest quad here, four vertices of 32 bytes, takes 128.
        // write does not check the size, so a larger vertex list needs a larger buffer.
        ASSERT_EQ(mDevice->createVertexBuffer(1024, 0, 0, Pool::Managed, mBuffer.out()), kOk);
        // The scene stays open for the whole test body, readbacks included, and is closed in
        // TearDown.
        ASSERT_EQ(mDevice->beginScene(), kOk);
    }
    void TearDown() override {
        // GoogleTest runs TearDown even when an ASSERT in SetUp failed, so the device may not
        // exist yet.
        if (mDevice)
            mDevice->endScene();
    }

    // A float target of `width` x `height` as render target 0, cleared to 0.
    void useTarget(u32 width, u32 height, Format format = Format::R32F) {
        ASSERT_EQ(mDevice->createTexture(width, height, 1, Usage::kRenderTarget, format, Pool::Default,
                                         mTarget.out()),
                  kOk);
        ASSERT_EQ(mTarget->getSurfaceLevel(0, mTargetSurface.out()), kOk);
        ASSERT_EQ(mDevice->setRenderTarget(0, mTargetSurface.get()), kOk);
        // Texels that a draw leaves out stay 0 after this, which the combination test uses to show
        // that the views beside its own are untouched.
        ASSERT_EQ(mDevice->clear(0, nullptr, ClearFlag::kTarget, 0, 1.0f, 0), kOk);
        // Width, height and their reciprocals: a 4 x 1 target gives 4, 1, 0.25, 1. The values
        // belong to the bound target, so they are uploaded again with each new one.
        const f32 size[4] = {static_cast<f32>(width), static_cast<f32>(height),
                             1.0f / static_cast<f32>(width), 1.0f / static_cast<f32>(height)};
        ASSERT_EQ(mDevice->setVertexShaderConstantF(0, size, 1), kOk);
    }
    // A managed texture of one or four floats a texel, bound to sampler `sampler`.
    void useSource(u32 sampler, u32 width, u32 height, const std::vector<f32>& texels, Format format) {
        // mSources has two entries, so `sampler` must be 0 or 1. The handle keeps the texture for
        // the draws that follow.
        Held<Texture>& held = mSources[sampler];
        ASSERT_EQ(mDevice->createTexture(width, height, 1, 0, format, Pool::Managed, held.out()), kOk);
        LockedRect locked;
        ASSERT_EQ(held->lockRect(0, &locked, nullptr, 0), kOk);
        // Anything other than R32F is taken as four floats a texel, so `format` must be R32F or a
        // format of four 32-bit floats, and `texels` must hold width * height * channels values.
        const u32 channels = format == Format::R32F ? 1 : 4;
        // Rows are copied one at a time because the locked pitch may be larger than the row's own
        // bytes. In a 4 x 2 picture of four channels, row 1 starts at float 16 and takes 64 bytes.
        for (u32 y = 0; y < height; ++y)
            std::memcpy(static_cast<u8*>(locked.bits) + y * locked.pitch,
                        &texels[size_t{y} * width * channels], width * channels * sizeof(f32));
        ASSERT_EQ(held->unlockRect(0), kOk);
        ASSERT_EQ(mDevice->setTexture(sampler, held.get()), kOk);
    }
    void usePixel(const char* routine, std::vector<ShaderConstant> constants) {
        ShaderBlobDesc pixel;
        pixel.stage = kPixelStage;
        pixel.routineId = utilityRoutineId(routine);
        // utilityRoutineId gives 0 for a name it has no routine for, so a misspelt name stops here
        // and is printed, instead of failing later as wrong pixels.
        ASSERT_NE(pixel.routineId, 0u) << routine;
        // The registers named in this table are the ones the test must fill: constant(at, ...) and
        // useSource(sampler, ...) have to use the same numbers.
        pixel.constants = std::move(constants);
        pixel.outputs = {{kUsageColor, 0}};
        const std::vector<u32> code = writeShaderBlob(pixel);
        ASSERT_EQ(mDevice->createPixelShader(code.data(), static_cast<u32>(code.size()), mPixel.out()), kOk);
        ASSERT_EQ(mDevice->setPixelShader(mPixel.get()), kOk);
    }
    void constant(u32 at, f32 x, f32 y, f32 z = 0.0f, f32 w = 0.0f) {
        const f32 v[4] = {x, y, z, w};
        ASSERT_EQ(mDevice->setPixelShaderConstantF(at, v, 1), kOk);
    }
    // The filters' quad: x, y, u, v in one register, over the viewport, covering `source` (u0, v0,
    // u1, v1).
    void drawQuad(const f32 source[4]) {
        // A single four-float element carries the position in x, y and the texture coordinate in
        // z, w, hence the stride of 16 bytes below.
        const VertexElement elements[] = {{0, 0, kDeclFloat4, 0, 0, 0},
                                          {kVertexElementEndStream, 0, kDeclUnused, 0, 0, 0}};
        ASSERT_EQ(mDevice->createVertexDeclaration(elements, mDeclaration.out()), kOk);
        ASSERT_EQ(mDevice->setVertexDeclaration(mDeclaration.get()), kOk);
        ASSERT_EQ(mDevice->setStreamSource(0, mBuffer.get(), 0, 16), kOk);
        // Corners in strip order: top left, bottom left, top right, bottom right. Clip space y
        // points up while v points down, so y = 1 goes with v0 and y = -1 with v1.
        write({-1, 1, source[0], source[1], -1, -1, source[0], source[3], 1, 1, source[2], source[1], 1, -1,
               source[2], source[3]});
        ASSERT_EQ(mDevice->drawPrimitive(PrimitiveType::TriangleStrip, 0, 2), kOk);
    }
    // Overwrites the buffer from its start, so a draw uses the vertices written last.
    void write(const std::vector<f32>& floats) {
        void* data = nullptr;
        ASSERT_EQ(mBuffer->lock(0, 0, &data, 0), kOk);
        std::memcpy(data, floats.data(), floats.size() * 4);
        ASSERT_EQ(mBuffer->unlock(), kOk);
    }
    // The target's first channel, row by row.
    std::vector<f32> readBack(u32 width, u32 height) {
        // EXPECT is used here rather than ASSERT, because GoogleTest's ASSERT macros return
        // without a value and so fit only void functions.
        std::vector<f32> out;
        Held<Texture> copy;
        Held<Surface> level;
        // Direct3D 9 copies a render target only into a system memory surface of the same size and
        // format, so this reads R32F targets; readCodes is the counterpart for A8R8G8B8.
        EXPECT_EQ(mDevice->createTexture(width, height, 1, 0, Format::R32F, Pool::SystemMem, copy.out()),
                  kOk);
        EXPECT_EQ(copy->getSurfaceLevel(0, level.out()), kOk);
        EXPECT_EQ(mDevice->getRenderTargetData(mTargetSurface.get(), level.get()), kOk);
        LockedRect locked;
        EXPECT_EQ(copy->lockRect(0, &locked, nullptr, Lock::kReadOnly), kOk);
        // The pitch counts bytes, so the row is found on a u8 pointer first and read as floats
        // after that.
        for (u32 y = 0; y < height; ++y)
            for (u32 x = 0; x < width; ++x)
                out.push_back(
                    reinterpret_cast<const f32*>(static_cast<const u8*>(locked.bits) + y * locked.pitch)[x]);
        copy->unlockRect(0);
        return out;
    }

    // The target's A8R8G8B8 words, row by row.
    std::vector<u32> readCodes(u32 width, u32 height) {
        // Works as readBack does, but the target must be A8R8G8B8. Alpha sits in bits 24 to 31 of
        // a word, red in 16 to 23, green in 8 to 15 and blue in 0 to 7.
        std::vector<u32> out;
        Held<Texture> copy;
        Held<Surface> level;
        EXPECT_EQ(mDevice->createTexture(width, height, 1, 0, Format::A8R8G8B8, Pool::SystemMem, copy.out()),
                  kOk);
        EXPECT_EQ(copy->getSurfaceLevel(0, level.out()), kOk);
        EXPECT_EQ(mDevice->getRenderTargetData(mTargetSurface.get(), level.get()), kOk);
        LockedRect locked;
        EXPECT_EQ(copy->lockRect(0, &locked, nullptr, Lock::kReadOnly), kOk);
        for (u32 y = 0; y < height; ++y)
            for (u32 x = 0; x < width; ++x)
                out.push_back(
                    reinterpret_cast<const u32*>(static_cast<const u8*>(locked.bits) + y * locked.pitch)[x]);
        copy->unlockRect(0);
        return out;
    }

    // C++ destroys members in reverse order, so sources, target and shaders let go before the
    // device and the device before the adapter. New resources belong below mDevice.
    Held<Adapter> mAdapter;
    Held<Device> mDevice;
    Held<VertexShader> mVertex;
    Held<PixelShader> mPixel;
    Held<VertexDeclaration> mDeclaration;
    Held<VertexBuffer> mBuffer;
    Held<Texture> mTarget;
    Held<Surface> mTargetSurface;
    Held<Texture> mSources[2];
};

// Describes one four-float register, number `at`, under the name the routine looks for.
ShaderConstant floatConstantAt(const char* name, u32 at) {
    return {name, ShaderRegisterSet::Float4, at, 1, ShaderDataType::Float};
}
ShaderConstant samplerAt(const char* name, u32 at) {
    return {name, ShaderRegisterSet::Sampler, at, 1, ShaderDataType::Sampler2D};
}

TEST_F(ToneRoutineTest, TheEncodingLetsRoundOf65536TimesTheValuePixelsPass) {
    // 256 x 256 gives 65536 pixels, one for each step of the encoded value, so the number of
    // pixels that pass is the value itself.
    useTarget(256, 256, Format::A8R8G8B8);
    usePixel("toneencode",
             {floatConstantAt("__FilterTexture0__invsize", 0), samplerAt("s__FilterTexture0", 0)});
    constant(0, 1.0f / 16.0f, 1.0f);
    // A vertex is 32 bytes: position and u, v in the first 16, a second coordinate pair at 16, a
    // four-byte colour at 24 and four bytes of padding that no element names.
    const VertexElement elements[] = {{0, 0, kDeclFloat4, 0, 0, 0},
                                      {0, 16, kDeclFloat2, 0, 5, 1},
                                      {0, 24, kDeclColor, 0, 10, 0},
                                      {kVertexElementEndStream, 0, kDeclUnused, 0, 0, 0}};
    ASSERT_EQ(mDevice->createVertexDeclaration(elements, mDeclaration.out()), kOk);
    ASSERT_EQ(mDevice->setVertexDeclaration(mDeclaration.get()), kOk);
    ASSERT_EQ(mDevice->setStreamSource(0, mBuffer.get(), 0, 32), kOk);
    // u is the left edge of texel 3 in the 16-wide row and is the same at all four corners. The
    // second pair runs 0 to 1 / 256 across and 0 to 1 down: a pixel to the right adds 1 / 65536
    // and a pixel down adds 1 / 256, so x + y differs for all 65536 pixels.
    const f32 u = 3.0f / 16.0f, a = 1.0f / 256.0f;
    write(
        {-1, 1, u, 0, 0, 0, 0, 0, -1, -1, u, 0, 0, 1, 0, 0, 1, 1, u, 0, a, 0, 0, 0, 1, -1, u, 0, a, 1, 0, 0});
    // An occlusion query counts the pixels that get through, so the result is read without looking
    // at the colour target.
    Held<Query> query;
    ASSERT_EQ(mDevice->createQuery(QueryType::Occlusion, query.out()), kOk);

    const struct {
        f32 value;
        u32 count;
    } cases[] = {
        {0.0f, 0},       {0.5f, 32768}, {10.4f / 65536, 10}, {10.6f / 65536, 11},
        {0.999f, 65470}, {1.0f, 65536}, {1.5f, 65536},       {-1.0f, 0},
    };
    // Worked counts: 0.999 * 65536 = 65470.46 gives 65470, and 10.6 / 65536 rounds up to 11 where
    // 10.4 / 65536 rounds down to 10. 1.5 stops at the full 65536 and -1 at 0.
    for (const auto& c : cases) {
        // The neighbouring views' texels hold 1: they must not mix into view 3's value.
        std::vector<f32> texels(16, 1.0f);
        texels[3] = c.value;
        useSource(0, 16, 1, texels, Format::R32F);
        // Begin and end enclose just this draw, so the count starts from zero for each case.
        ASSERT_EQ(query->issue(kIssueBegin), kOk);
        ASSERT_EQ(mDevice->drawPrimitive(PrimitiveType::TriangleStrip, 0, 2), kOk);
        ASSERT_EQ(query->issue(kIssueEnd), kOk);
        u32 count = 0;
        // The result is asked for once, with a flush, and has to be there on that call; there is
        // no polling loop.
        ASSERT_EQ(query->getData(&count, 4, kGetDataFlush), kOk);
        EXPECT_EQ(count, c.count) << "value " << c.value;
    }
}

TEST_F(ToneRoutineTest, TheGenericReductionAveragesEachPixelsShareOfTheRectangleAndNothingOutside) {
    // 8 x 8 texels x + 8 y inside the rectangle (2, 2)-(6, 6), 1000 outside it.
    std::vector<f32> texels(64);
    // The 1000s outside are a trap: a single one among a pixel's four texels would lift its mean
    // above 250, while the right answers lie between 22.5 and 40.5.
    for (u32 y = 0; y < 8; ++y)
        for (u32 x = 0; x < 8; ++x)
            texels[y * 8 + x] = x >= 2 && x < 6 && y >= 2 && y < 6 ? static_cast<f32>(x + 8 * y) : 1000.0f;
    useTarget(2, 2);
    useSource(0, 8, 8, texels, Format::R32F);
    // Linear reads: taps at texel centres read each texel alone.
    ASSERT_EQ(mDevice->setSamplerState(0, SamplerState::MagFilter, 2), kOk);
    ASSERT_EQ(mDevice->setSamplerState(0, SamplerState::MinFilter, 2), kOk);
    usePixel("filterreduce", {floatConstantAt("gFilterSourceRect", 0), floatConstantAt("gFilterOffsets", 1),
                              samplerAt("s__FilterTexture0", 0)});
    // The rectangle as u0, v0, u1, v1: texels 2 to 6 of 8 are 0.25 to 0.75. The quad's own
    // coordinates below cover the same range and must change with it.
    constant(0, 0.25f, 0.25f, 0.75f, 0.75f);
    // A pixel's share: half the rectangle each way; the texel 1 / 8.
    constant(1, 0.25f, 0.25f, 0.125f, 0.125f);
    const f32 source[4] = {0.25f, 0.25f, 0.75f, 0.75f};
    drawQuad(source);
    // Each pixel: the mean of its 2 x 2 block, (18 + 19 + 26 + 27) / 4 and so on.
    const std::vector<f32> expected = {22.5f, 24.5f, 38.5f, 40.5f};
    const std::vector<f32> got = readBack(2, 2);
    for (u32 i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(got[i], expected[i]) << i;
}

// The left block tells the mean of the logs from the log of the mean: the logs average to about
// -0.089, while the mean luma of about 1.47 would give 0.39.
TEST_F(ToneRoutineTest, TheLogPassTakesTheMeanLogOfTheLumaOverTwoByTwoTexels) {
    // A 4 x 2 picture in four floats a texel; the left 2 x 2 block white, grey 4, red and green.
    const std::vector<f32> texels = {1, 1, 1, 1, 4, 4, 4, 1, 2, 2, 2, 1, 2, 2, 2, 1,
                                     1, 0, 0, 1, 0, 1, 0, 1, 2, 2, 2, 1, 2, 2, 2, 1};
    useTarget(2, 1);
    useSource(0, 4, 2, texels, Format::A32B32G32R32F);
    usePixel("tonelog", {floatConstantAt("__FilterTexture0__invsize", 0), samplerAt("s__FilterTexture0", 0)});
    // One over the source's size, 4 x 2. A wrong step would pull the right block's 2s into the
    // left pixel.
    constant(0, 0.25f, 0.5f);
    const f32 source[4] = {0, 0, 1, 1};
    drawQuad(source);
    const std::vector<f32> got = readBack(2, 1);
    const f64 left = (std::log(1.0) + std::log(4.0) + std::log(0.29891) + std::log(0.58661)) / 4.0;
    EXPECT_NEAR(got[0], left, 1e-5);
    // The right block is grey 2 throughout, so this also checks that the luma weights add up to 1.
    EXPECT_NEAR(got[1], std::log(2.0), 1e-5);
}

TEST_F(ToneRoutineTest, TheCombinationMixesBothImagesByTheWeightIntoTheViewsTexel) {
    std::vector<f32> whole(16), centre(16);
    for (u32 i = 0; i < 16; ++i) {
        whole[i] = static_cast<f32>(i) * 0.1f;             // mean 0.75
        centre[i] = 2.0f - static_cast<f32>(i % 4) * 0.5f; // mean 1.25
    }
    useTarget(16, 1);
    useSource(0, 4, 4, whole, Format::R32F);
    useSource(1, 4, 4, centre, Format::R32F);
    // The second image is named __FilterTexture2__ but bound to sampler 1, and its inverse size is
    // in register 2; names, samplers and registers are numbered apart.
    usePixel("tonecombine",
             {floatConstantAt("gToneMeasure", 0), floatConstantAt("__FilterTexture0__invsize", 1),
              floatConstantAt("__FilterTexture2__invsize", 2), samplerAt("s__FilterTexture0", 0),
              samplerAt("s__FilterTexture2", 1)});
    // x is the weight of the centre image, y a factor applied after the exponential: 0.75 * 0.75 +
    // 0.25 * 1.25 = 0.875, exp(0.875) = 2.399, and half of that is 1.199.
    constant(0, 0.25f, 0.5f);
    constant(1, 0.25f, 0.25f);
    constant(2, 0.25f, 0.25f);
    // View 3: one texel of the 16-wide row.
    Viewport viewport;
    viewport.x = 3;
    viewport.width = 1;
    viewport.height = 1;
    // This has to come after useTarget, since setting render target 0 resets the viewport in
    // Direct3D 9. The quad then shrinks to one pixel whose coordinates still run over the whole of
    // both images.
    ASSERT_EQ(mDevice->setViewport(viewport), kOk);
    const f32 source[4] = {0, 0, 1, 1};
    drawQuad(source);
    const std::vector<f32> got = readBack(16, 1);
    EXPECT_NEAR(got[3], std::exp(0.75 * 0.75 + 0.25 * 1.25) * 0.5, 1e-5);
    for (u32 x : {2u, 4u})
        EXPECT_EQ(got[x], 0.0f) << "texel " << x;
}

TEST_F(ToneRoutineTest, TheFourToOneReductionTakesEachBlocksMean) {
    std::vector<f32> texels(256);
    // For i = 100 the texel is x 4, y 6, which lies in block 1 + 4 * 1 = 5. All 16 texels of a
    // block share its number, so a tap that strays into a neighbour shifts the mean.
    for (u32 i = 0; i < 256; ++i)
        texels[i] = static_cast<f32>((i % 16) / 4 + 4 * ((i / 16) / 4)); // the block's own number
    useTarget(4, 4);
    useSource(0, 16, 16, texels, Format::R32F);
    usePixel("tonereduce",
             {floatConstantAt("__FilterTexture0__invsize", 0), samplerAt("s__FilterTexture0", 0)});
    constant(0, 1.0f / 16.0f, 1.0f / 16.0f);
    const f32 source[4] = {0, 0, 1, 1};
    drawQuad(source);
    const std::vector<f32> got = readBack(4, 4);
    for (u32 i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(got[i], static_cast<f32>(i)) << i;
}

// The tone map's curves, computed here from the block's exposure f and range c.
f64 toneCurveWant(const char* routine, f64 x, f64 f, f64 c) {
    // Negative input counts as black, and the exposure is applied before the curve; c is therefore
    // compared with the exposed value, and white is reached at x = c / f.
    const f64 y = std::max(x, 0.0) * f;
    // Made a std::string so that == compares the text; on two char pointers it would compare
    // addresses.
    const std::string name = routine;
    // The linear curve is the fallthrough, so a misspelt name is also treated as linear. Reinhard
    // and the exponential give exactly 1 at y = c; above that the clamp below takes over.
    f64 out = y;
    if (name == "tonemapreinhard")
        out = y * (1.0 + y / (c * c)) / (1.0 + y);
    else if (name == "tonemapfilmic")
        out = y * (2.51 * y + 0.03) / (y * (2.43 * y + 0.59) + 0.14);
    else if (name == "tonemapexponential")
        out = (1.0 - std::exp(-y)) / (1.0 - std::exp(-c));
    return std::clamp(out, 0.0, 1.0);
}

// Each curve over a row of HDR colours, into an 8-bit target: every channel within 3 codes of the
// curve at the block's exposure and range; alpha as it was.
TEST_F(ToneRoutineTest, EachToneMapCurveMapsTheExposedColourIntoTheDisplayRange) {
    // Four texels: three channels each run from black through the highlights to a negative value.
    const f32 values[12] = {0.0f, 0.05f, 0.2f, 0.35f, 0.5f, 0.8f, 1.0f, 1.5f, 2.0f, 4.0f, 10.0f, -1.0f};
    std::vector<f32> texels;
    for (u32 t = 0; t < 4; ++t)
        texels.insert(texels.end(), {values[3 * t], values[3 * t + 1], values[3 * t + 2], 0.6f});
    // The pairs cover no exposure change, a brighter picture and a darker one, so a routine that
    // mixes up f with its reciprocal fails on the last two.
    const struct { f32 exposure, range; } blocks[] = {{1.0f, 2.0f}, {2.5f, 4.0f}, {0.5f, 1.5f}};
    for (const char* routine : {"tonemaplinear", "tonemapreinhard", "tonemapfilmic", "tonemapexponential"})
        for (const auto& b : blocks) {
            SCOPED_TRACE(std::string(routine) + " f " + std::to_string(b.exposure) + " c " +
                         std::to_string(b.range));
            useTarget(4, 1, Format::A8R8G8B8);
            useSource(0, 4, 1, texels, Format::A32B32G32R32F);
            usePixel(routine, {floatConstantAt("gToneMap", 0), samplerAt("s__FilterTexture0", 0)});
            // The block holds 1 / (c f), c f, 1 / f and f. For f 2.5 and c 4 that is 0.1, 10, 0.4
            // and 2.5, and 10 * 0.4 gives c back.
            const f32 cf = b.range * b.exposure;
            constant(0, 1.0f / cf, cf, 1.0f / b.exposure, b.exposure);
            const f32 source[4] = {0, 0, 1, 1};
            drawQuad(source);
            const std::vector<u32> got = readCodes(4, 1);
            for (u32 t = 0; t < 4; ++t) {
                for (u32 k = 0; k < 3; ++k) {
                    // Example: Reinhard at 0.5 with f 2.5 and c 4 has y = 1.25, so 1.25 * (1 +
                    // 1.25 / 16) / 2.25 = 0.599, code 152.7. The shift of 16 - 8 k picks red,
                    // green, then blue.
                    const f64 x = values[3 * t + k];
                    const f64 want = 255.0 * toneCurveWant(routine, x, b.exposure, b.range);
                    EXPECT_NEAR(static_cast<f64>((got[t] >> (16 - 8 * k)) & 0xFF), want, 3.0)
                        << "input " << x;
                }
                EXPECT_NEAR(static_cast<f64>(got[t] >> 24), 0.6 * 255.0, 1.0) << "alpha of texel " << t;
            }
        }
}

// The shapes that tell the curves apart, at f 1 and c 2: the linear clips at 1, Reinhard and the
// exponential reach white at c, the filmic lifts the mid-tones above the linear and the others.
TEST_F(ToneRoutineTest, TheCurvesDifferWhereAUserSeesThem) {
    const std::vector<f32> texels = {0.5f, 0.5f, 0.5f, 1.0f, 1.5f, 1.5f, 1.5f, 1.0f,
                                     2.0f, 2.0f, 2.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f};
    // Keeps the red codes of each routine in texel order, inputs 0.5, 1.5, 2 and 0, so the curves
    // can be compared after all the draws.
    std::map<std::string, std::vector<u32>> red;
    for (const char* routine : {"tonemaplinear", "tonemapreinhard", "tonemapfilmic", "tonemapexponential"}) {
        useTarget(4, 1, Format::A8R8G8B8);
        useSource(0, 4, 1, texels, Format::A32B32G32R32F);
        usePixel(routine, {floatConstantAt("gToneMap", 0), samplerAt("s__FilterTexture0", 0)});
        constant(0, 0.5f, 2.0f, 1.0f, 1.0f);
        const f32 source[4] = {0, 0, 1, 1};
        drawQuad(source);
        for (u32 code : readCodes(4, 1))
            red[routine].push_back((code >> 16) & 0xFF);
    }
    // 0.5 * 255 = 127.5 rounds up to 128. The parentheses keep the macro from splitting the list
    // at its commas.
    EXPECT_EQ(red["tonemaplinear"], (std::vector<u32>{128, 255, 255, 0}));
    // 0.5: 0.5 (1 + 1 / 8) / 1.5 = 0.375; 1.5: below white; 2: white.
    EXPECT_EQ(red["tonemapreinhard"][0], 96u);
    // The curve gives 1.5 * 1.375 / 2.5 = 0.825, code 210, so 250 leaves room for rounding and
    // still tells it from the clipped 255.
    EXPECT_LT(red["tonemapreinhard"][1], 250u);
    EXPECT_EQ(red["tonemapreinhard"][2], 255u);
    // The exponential gives 0.777 / 0.865 = 0.898 at 1.5, code 229.
    EXPECT_LT(red["tonemapexponential"][1], 250u);
    EXPECT_EQ(red["tonemapexponential"][2], 255u);
    // The filmic curve gives about 0.616 at 0.5, code 157, against the linear 128.
    EXPECT_GT(red["tonemapfilmic"][0], red["tonemaplinear"][0]);
    for (const auto& [name, codes] : red)
        EXPECT_EQ(codes[3], 0u) << name << " keeps black";
}

// A compress range of 0 (or a broken one) falls back to the neutral 2: the Reinhard and exponential
// curves neither divide by it nor turn the picture white.
TEST_F(ToneRoutineTest, AZeroOrBrokenRangeFallsBackToTheNeutralRange) {
    const std::vector<f32> texels = {0.5f, 0.2f, 1.0f, 1.0f};
    const f32 inf = std::numeric_limits<f32>::infinity();
    // A zero range with its infinite reciprocal, a negative range and an infinite one, with the
    // exposure left at 1. By the formulas in toneCurveWant, -2 squares to the same 4 as 2, so for
    // that block the exponential is the curve that shows the fallback.
    const struct {
        f32 block[4];
    } blocks[] = {{{inf, 0.0f, 1.0f, 1.0f}}, {{-0.5f, -2.0f, 1.0f, 1.0f}}, {{0.0f, inf, 1.0f, 1.0f}}};
    // These are the two curves of toneCurveWant that use c; the linear and the filmic would come
    // out alike for any range.
    for (const char* routine : {"tonemapreinhard", "tonemapexponential"})
        for (const auto& b : blocks) {
            SCOPED_TRACE(std::string(routine) + " range word " + std::to_string(b.block[1]));
            useTarget(1, 1, Format::A8R8G8B8);
            useSource(0, 1, 1, texels, Format::A32B32G32R32F);
            usePixel(routine, {floatConstantAt("gToneMap", 0), samplerAt("s__FilterTexture0", 0)});
            constant(0, b.block[0], b.block[1], b.block[2], b.block[3]);
            const f32 source[4] = {0, 0, 1, 1};
            drawQuad(source);
            const u32 got = readCodes(1, 1)[0];
            for (u32 k = 0; k < 3; ++k)
                EXPECT_NEAR(static_cast<f64>((got >> (16 - 8 * k)) & 0xFF),
                            255.0 * toneCurveWant(routine, texels[k], 1.0, 2.0), 3.0)
                    << "channel " << k;
        }
}

} // namespace
} // namespace port::gpu
