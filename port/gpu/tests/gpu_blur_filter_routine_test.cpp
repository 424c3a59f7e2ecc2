// The depth of field's, bokeh's, radial and motion blur's routines and the blur filter's composite
// drawn through the device over a full-target quad (its first register the texture coordinate, a
// quarter texel on from the pixel's corner), each pixel compared with the pass's formula computed
// here in double precision from point-sampled, clamped float sources. The targets are the 8-bit
// back buffer or, where a pass writes values outside 0-1, a float target read back.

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
#include <random>
#include <vector>

namespace port::gpu::blur_filter_test {
namespace {

using testing::floats;
using testing::Held;
using testing::sampler;
using testing::windowedParameters;

using D4 = std::array<f64, 4>;

// SetUp registers handOn under this id and puts the same id in the vertex blob's routineId, and
// TearDown unregisters it, so the three uses have to agree.
constexpr u32 kHandOnId = 0x7E57B0F1;
// Vertex declaration element types: a register of four floats, and the type of the closing entry.
// Three such registers of 16 bytes make up the 48-byte stride given to setStreamSource.
constexpr u32 kDeclFloat4 = 3, kDeclUnused = 17;
constexpr u32 kSize = 8;
// A quarter of a texel, 0.03125 of the picture. Pixel i then reads at i + 0.25 texels, inside
// texel i and off its edges. Taps half a texel either side land at i - 0.25 and i + 0.75, so in
// texels i - 1 and i without a tie that rounding could turn.
constexpr f64 kQuarter = 0.25 / kSize;

// The vertex stage the fixture's draws use: input registers go unchanged to the output registers
// of the same index. The order of the vertex declaration must therefore match the order of the
// blob's outputs: position, first coordinate, second coordinate.
bool handOn(ShaderRoutineContext& c) {
    // Bounded by both counts as well as by three, so a shader that declares fewer registers is
    // neither read nor written past its end.
    for (u32 i = 0; i < 3 && i < c.inputCount && i < c.outputCount; ++i)
        std::memcpy(c.outputs[i], c.inputs[i], sizeof c.outputs[i]);
    return true;
}

f64 clamp01(f64 x) {
    return std::clamp(x, 0.0, 1.0);
}
// The texture coordinate of pixel column or row `i`.
f64 coordOf(u32 i) {
    // Gives what the interpolated texture coordinate is at that pixel when drawQuad's corners are
    // used. Column 3 gives 3/8 + 1/32 = 0.40625, which is 3.25 texels.
    return static_cast<f64>(i) / kSize + kQuarter;
}
// Builds a marked variant word: the field number from bit 8 up and the value in the low 8 bits. A
// value above 255 would run into the field. mark(4, 16), for instance, sets 0x410 beside the mark
// bits. Shifts bind tighter than the bitwise or, so no brackets are needed.
u32 mark(u32 field, u32 value) {
    return kBlurFamilyWordMark | field << 8 | value;
}

// A float picture of kSize x kSize texels read as a point sampler with clamped addresses reads it.
struct Picture {
    // Row after row from the top, four channels a texel, all zero until filled.
    std::vector<D4> texels = std::vector<D4>(kSize * kSize);
    // Unchecked: x and y must be below kSize, unlike the coordinates given to read.
    D4& at(u32 x, u32 y) { return texels[y * kSize + x]; }
    // Scales the coordinate to texels, takes the floor and holds the index to the picture. With 8
    // texels, u = 0.40625 gives 3.25 and column 3, u = -0.03125 gives -1 and is held to column 0,
    // and u = 1.03 gives 8 and is held to column 7.
    D4 read(f64 u, f64 v) const {
        const s64 x = std::clamp<s64>(static_cast<s64>(std::floor(u * kSize)), 0, kSize - 1);
        const s64 y = std::clamp<s64>(static_cast<s64>(std::floor(v * kSize)), 0, kSize - 1);
        return texels[static_cast<size_t>(y * kSize + x)];
    }
    // Flattens the picture to the layout of a four-channel float texture: red, green, blue and
    // alpha of a texel together, rows from the top, 8 x 8 x 4 = 256 values. useSource relies on
    // this order when it copies rows.
    std::vector<f32> floats() const {
        std::vector<f32> out;
        for (const D4& t : texels)
            for (f64 c : t)
                out.push_back(static_cast<f32>(c));
        return out;
    }
};
// Every texel its own colour and alpha.
Picture pattern() {
    // Red and green follow the texel's centre, from 0.0625 to 0.9375, so a read that lands one
    // texel off shows as an eighth, about 32 codes, far outside expectPixel's tolerance. Blue
    // stays within 0.25 to 0.4 and alpha within 0.3 to 0.86, so no channel is hidden by clamping
    // to 0-1.
    Picture p;
    for (u32 y = 0; y < kSize; ++y)
        for (u32 x = 0; x < kSize; ++x)
            p.at(x, y) = {(x + 0.5) / kSize, (y + 0.5) / kSize, 0.25 + 0.05 * ((x + y) % 4),
                          0.3 + 0.08 * ((3 * x + y) % 8)};
    return p;
}
// Colours that do not follow the texel's position: a mean along a line is not its middle texel.
Picture scrambled() {
    // Along a row the red term steps by 5 modulo 8, which visits all eight values before
    // repeating, so neighbours differ sharply. The channels use different moduli and so do not
    // rise and fall together. All values lie between 0.05 and 0.82, and alpha is 1.
    Picture p;
    for (u32 y = 0; y < kSize; ++y)
        for (u32 x = 0; x < kSize; ++x)
            p.at(x, y) = {0.05 + 0.11 * ((x * 5 + y * 3) % 8), 0.08 + 0.12 * ((x * 3 + y * 7 + 2) % 7),
                          0.1 + 0.15 * ((x * x + y) % 5), 1.0};
    return p;
}
// A depth a texel, in red.
Picture depthRamp(f64 first, f64 step) {
    // A step to the right adds one step and a row down adds two, so the last texel holds first +
    // 21 x step. depthRamp(0.05, 0.04) thus runs from 0.05 to 0.89. Callers pick the range so that
    // the ramp crosses the depths their formula branches on.
    Picture p;
    for (u32 y = 0; y < kSize; ++y)
        for (u32 x = 0; x < kSize; ++x)
            p.at(x, y) = {first + step * (x + 2.0 * y), 0.0, 0.0, 1.0};
    return p;
}

// Holds a device with an 8 x 8 back buffer, one pixel to a texel of the sources, and an open
// scene. A test binds its pictures with useSource, picks the routine with usePixel, uploads
// registers with constants and draws with drawQuad. It then checks through expectPixel, or through
// floatTexels if useFloatTarget was called. Bound textures, shader and target stay in force from
// one case of a test to the next, so whatever a later case must not see has to be unbound.
class BlurFilterRoutineTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The routine is registered ahead of the vertex shader whose blob names its id.
        registerShaderRoutine(kHandOnId, "test hand-on vertex", kVertexStage, handOn);
        *mAdapter.out() = createAdapter();
        PresentParameters p = windowedParameters(kSize, kSize);
        ASSERT_EQ(mAdapter->createDevice(0, 1, 1, 0x46, &p, mDevice.out()), kOk);
        ASSERT_EQ(mDevice->getBackBuffer(0, 0, mBack.out()), kOk);
        // A quad takes 4 vertices x 48 bytes = 192 bytes, so the buffer has room to spare; each
        // draw overwrites it from the start.
        ASSERT_EQ(mDevice->createVertexBuffer(1024, 0, 0, Pool::Managed, mBuffer.out()), kOk);
        ASSERT_EQ(mDevice->setRenderState(RenderState::CullMode, 1), kOk);
        // Stream, byte offset, type, method, usage and usage index: a position at 0 and two
        // texture coordinates at 16 and 32. The entries line up with the (usage, index) pairs in
        // the vertex blob's outputs below, because handOn copies by position in the list.
        const VertexElement elements[] = {{0, 0, kDeclFloat4, 0, 0, 0},
                                          {0, 16, kDeclFloat4, 0, 5, 0},
                                          {0, 32, kDeclFloat4, 0, 5, 1},
                                          {kVertexElementEndStream, 0, kDeclUnused, 0, 0, 0}};
        ASSERT_EQ(mDevice->createVertexDeclaration(elements, mDeclaration.out()), kOk);
        ASSERT_EQ(mDevice->setVertexDeclaration(mDeclaration.get()), kOk);
        ASSERT_EQ(mDevice->setStreamSource(0, mBuffer.get(), 0, 48), kOk);
        ShaderBlobDesc vertex;
        vertex.stage = kVertexStage;
        vertex.routineId = kHandOnId;
        vertex.outputs = {{0, 0}, {5, 0}, {5, 1}};
        const std::vector<u32> code = writeShaderBlob(vertex);
        ASSERT_EQ(mDevice->createVertexShader(code.data(), static_cast<u32>(code.size()), mVertex.out()),
                  kOk);
        ASSERT_EQ(mDevice->setVertexShader(mVertex.get()), kOk);
        ASSERT_EQ(mDevice->beginScene(), kOk);
        // Opaque black: a pixel the quad missed would read colour 0 and alpha 255, which the
        // expected pictures would mostly disagree with.
        ASSERT_EQ(mDevice->clear(0, nullptr, ClearFlag::kTarget, 0xFF000000u, 1.0f, 0), kOk);
    }
    // Closes the scene, releases what was made from the device before the device itself, and takes
    // the routine out of the registry last, when the shader that names it has been let go.
    void TearDown() override {
        // GoogleTest runs TearDown even after a fatal failure in SetUp, so the device may not have
        // been made.
        if (mDevice)
            mDevice->endScene();
        mVertex.reset();
        mPixel.reset();
        for (Held<Texture>& t : mSources)
            t.reset();
        mFloatSurface.reset();
        mFloatTarget.reset();
        mBack.reset();
        mBuffer.reset();
        mDeclaration.reset();
        mDevice.reset();
        unregisterShaderRoutine(kHandOnId);
    }

    // The pixel routine with its constants; words: the output as computed, a plain decode word a
    // sampler, then `words`.
    void usePixel(const char* routine, const std::vector<ShaderConstant>& constants, u32 samplers,
                  const std::vector<u32>& words) {
        // Builds a shader blob round the named routine, creates the shader and binds it. The
        // constants give each name the register or sampler slot it occupies, so they must fit what
        // the test uploads and binds. An ASSERT that fails in a helper such as this one ends the
        // helper, while the calling test goes on and is still reported as failed.
        ShaderBlobDesc pixel;
        pixel.stage = kPixelStage;
        // The name is looked up rather than an id written out; the check below takes 0 to mean
        // that no routine has that name.
        pixel.routineId = utilityRoutineId(routine);
        ASSERT_NE(pixel.routineId, 0u) << routine;
        pixel.constants = constants;
        pixel.outputs = {{kUsageColor, 0}};
        // One word for the output and one for each sampler, all 0, come ahead of the routine's own
        // words. With three samplers and {mark(1, 2)} the blob carries {0, 0, 0, 0, mark(1, 2)}. A
        // wrong sampler count would shift the routine's words out of place.
        pixel.variantWords.assign(1 + samplers, 0);
        pixel.variantWords.insert(pixel.variantWords.end(), words.begin(), words.end());
        const std::vector<u32> code = writeShaderBlob(pixel);
        ASSERT_EQ(mDevice->createPixelShader(code.data(), static_cast<u32>(code.size()), mPixel.out()), kOk);
        ASSERT_EQ(mDevice->setPixelShader(mPixel.get()), kOk);
    }
    // Uploads from register 0 on, four floats a register. The division drops an incomplete last
    // register, so callers pad their list to a multiple of four.
    void constants(const std::vector<f32>& values) {
        ASSERT_EQ(mDevice->setPixelShaderConstantF(0, values.data(), static_cast<u32>(values.size() / 4)),
                  kOk);
    }
    // Puts the picture into a float texture with one level and binds it with clamped addresses,
    // which is what Picture::read imitates. The fixture keeps the texture in the array entry of
    // the same number, so slot must be below 4.
    void useSource(u32 slot, const Picture& picture) {
        Held<Texture>& held = mSources[slot];
        ASSERT_EQ(
            mDevice->createTexture(kSize, kSize, 1, 0, Format::A32B32G32R32F, Pool::Managed, held.out()),
            kOk);
        const std::vector<f32> texels = picture.floats();
        LockedRect locked;
        ASSERT_EQ(held->lockRect(0, &locked, nullptr, 0), kOk);
        // Copied row by row, since the locked texture's pitch may be larger than the 8 x 16 = 128
        // bytes a row of the picture takes.
        for (u32 y = 0; y < kSize; ++y)
            std::memcpy(static_cast<u8*>(locked.bits) + y * locked.pitch, &texels[size_t{y} * kSize * 4],
                        kSize * 4 * sizeof(f32));
        ASSERT_EQ(held->unlockRect(0), kOk);
        ASSERT_EQ(mDevice->setTexture(slot, held.get()), kOk);
        for (SamplerState st : {SamplerState::AddressU, SamplerState::AddressV})
            ASSERT_EQ(mDevice->setSamplerState(slot, st, 3), kOk);
    }
    // Draws into a float target of four channels from here on.
    void useFloatTarget() {
        // A float target keeps values below 0 and finer than 1/255, such as the signed field.
        // After this call draws no longer reach the back buffer, so the test has to compare
        // through floatTexels and not expectPixel.
        ASSERT_EQ(mDevice->createTexture(kSize, kSize, 1, Usage::kRenderTarget, Format::A32B32G32R32F,
                                         Pool::Default, mFloatTarget.out()),
                  kOk);
        ASSERT_EQ(mFloatTarget->getSurfaceLevel(0, mFloatSurface.out()), kOk);
        ASSERT_EQ(mDevice->setRenderTarget(0, mFloatSurface.get()), kOk);
    }
    // Writes a strip covering the whole target and draws it with whatever shader, constants and
    // textures are bound. The argument fills the second texture coordinate, constant over the
    // quad, which the composite's tint uses.
    void drawQuad(const std::array<f32, 4>& second = {0, 0, 0, 0}) {
        // Strip order: top left, bottom left, top right, bottom right, in clip space with y up.
        const f32 corners[4][2] = {{-1, 1}, {-1, -1}, {1, 1}, {1, -1}};
        f32 quad[4][12] = {};
        for (u32 v = 0; v < 4; ++v) {
            const f32 x = corners[v][0], y = corners[v][1];
            // From clip space to texture space, with v running down, plus the quarter texel. The
            // corners come out at 0.03125 and 1.03125, so interpolation gives pixel column i
            // exactly coordOf(i).
            const f32 u = (x + 1.0f) * 0.5f + static_cast<f32>(kQuarter),
                      t = (1.0f - y) * 0.5f + static_cast<f32>(kQuarter);
            // Position with w = 1, so the interpolation is linear across the picture; the
            // coordinate twice over, in both halves of the first coordinate register; then the
            // caller's four values.
            const f32 row[12] = {x, y, 0.5f, 1.0f, u, t, u, t, second[0], second[1], second[2], second[3]};
            std::memcpy(quad[v], row, sizeof row);
        }
        void* at = nullptr;
        ASSERT_EQ(mBuffer->lock(0, 0, &at, 0), kOk);
        std::memcpy(at, quad, sizeof quad);
        ASSERT_EQ(mBuffer->unlock(), kOk);
        ASSERT_EQ(mDevice->drawPrimitive(PrimitiveType::TriangleStrip, 0, 2), kOk);
    }
    // Within 3 codes of the expected colour and alpha, on the back buffer.
    void expectPixel(u32 x, u32 y, const D4& expected) {
        SCOPED_TRACE(::testing::Message() << "pixel " << x << "," << y);
        // The pixel comes packed as alpha, red, green, blue from the top byte down, which the
        // shifts below put in the order of D4.
        const u32 p = mBack->pixel(x, y);
        const u32 shifts[4] = {16, 8, 0, 24};
        // The expected value is clamped and rounded the way an 8-bit target stores it. An expected
        // 0.4 is code 102, and 99 to 105 pass: the slack covers single-precision arithmetic in the
        // routine against doubles here, yet stays well below the steps between texels in the test
        // pictures.
        for (u32 c = 0; c < 4; ++c)
            EXPECT_NEAR(static_cast<f64>((p >> shifts[c]) & 0xFF), std::round(clamp01(expected[c]) * 255.0),
                        3.0)
                << "channel " << c;
    }
    // The float target's texels.
    std::vector<D4> floatTexels() {
        // Copies the render target into a system-memory texture of the same size and format and
        // reads that. The checks are EXPECT and not ASSERT because a fatal assertion returns
        // without a value, which a function that returns the texels cannot do.
        std::vector<D4> out;
        Held<Texture> copy;
        Held<Surface> level;
        EXPECT_EQ(
            mDevice->createTexture(kSize, kSize, 1, 0, Format::A32B32G32R32F, Pool::SystemMem, copy.out()),
            kOk);
        EXPECT_EQ(copy->getSurfaceLevel(0, level.out()), kOk);
        EXPECT_EQ(mDevice->getRenderTargetData(mFloatSurface.get(), level.get()), kOk);
        LockedRect locked;
        EXPECT_EQ(copy->lockRect(0, &locked, nullptr, Lock::kReadOnly), kOk);
        for (u32 y = 0; y < kSize; ++y)
            for (u32 x = 0; x < kSize; ++x) {
                // The pitch is in bytes, so the row is found on a byte pointer before the cast to
                // floats; a texel is then four floats on.
                const f32* t =
                    reinterpret_cast<const f32*>(static_cast<const u8*>(locked.bits) + y * locked.pitch) +
                    4 * x;
                out.push_back({t[0], t[1], t[2], t[3]});
            }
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
    // Indexed by sampler slot; keeps the bound pictures alive until TearDown.
    Held<Texture> mSources[4];
    Held<Texture> mFloatTarget;
    Held<Surface> mFloatSurface;
};

// ---- depth of field

// The focus block: focal depth, near and far depths, limits, the lens terms and inverse ranges.
struct FocusCase {
    const char* name;
    // nearDepth < focal < farDepth must hold, since both differences are divided by. The limits
    // are the largest blur on either side of the focal depth.
    f64 focal, nearDepth, farDepth, nearLimit, farLimit;
    // The lens's circle of confusion at depth d is |cocScale x d + cocBias| clamped to 0-1, times
    // lowCocScale, and then capped by the limit of the side d is on.
    f64 cocScale, cocBias, lowCocScale;
};
constexpr FocusCase kFocusCases[] = {
    {"focused in the middle", 0.45, 0.2, 0.8, 1.0, 1.0, 2.0, -0.5, 1.0},
    {"the limits cap each side", 0.3, 0.1, 0.5, 0.25, 0.5, -1.5, 0.2, 0.7},
};
// Lays the case out as the 13 registers bound to gDepthOfField. Taps fill registers 0 to 7 and
// register 8 stays zero. Register 9 holds the colour gradate and the focal depth, register 10 the
// depths and limits, register 11 the lens terms and the near inverse range, and register 12 the
// far inverse range. The routines get their numbers from here, so a moved index breaks all the
// tests that use the block.
std::vector<f32> focusBlock(const FocusCase& f) {
    std::vector<f32> b(4 * 13, 0.0f);
    const f32 poisson[8][2] = {{0.0f, 0.0f},
                               {0.527837f, -0.085868f},
                               {-0.040088f, 0.536087f},
                               {-0.670445f, -0.179949f},
                               {-0.419418f, -0.616039f},
                               {0.440453f, -0.639399f},
                               {-0.757088f, 0.349334f},
                               {0.574619f, 0.685879f}};
    // The offsets lie inside the unit circle and are scaled to two texels, 0.25 of the picture.
    // The second tap's x is 0.527837 x 0.25 = 0.132 at a circle of confusion of 1. The first tap
    // has no offset and reads the pixel itself.
    for (u32 i = 0; i < 8; ++i) {
        b[4 * i] = poisson[i][0] * 2.0f / kSize;
        b[4 * i + 1] = poisson[i][1] * 2.0f / kSize;
    }
    // The composite test writes the same three factors out again in double for its expected
    // colour, so both places must change together.
    const f32 gradate[3] = {0.8f, 1.0f, 0.6f};
    std::copy(gradate, gradate + 3, b.begin() + 36);
    b[39] = static_cast<f32>(f.focal);
    b[40] = static_cast<f32>(f.nearDepth);
    b[41] = static_cast<f32>(f.farDepth);
    b[42] = static_cast<f32>(f.nearLimit);
    b[43] = static_cast<f32>(f.farLimit);
    b[44] = static_cast<f32>(f.cocScale);
    b[45] = static_cast<f32>(f.cocBias);
    b[46] = static_cast<f32>(f.lowCocScale);
    // Inverse ranges, so a shader can multiply where the formulas here divide. In the first case
    // they are 1 / 0.25 = 4 and 1 / 0.35 = 2.857.
    b[47] = static_cast<f32>(1.0 / (f.focal - f.nearDepth));
    b[48] = static_cast<f32>(1.0 / (f.farDepth - f.focal));
    return b;
}
// The unsigned blur: 0 at the focal depth, rising linearly to the side's limit at the near or far
// depth and flat beyond. In the first case a depth of 0.3 gives 0.15 / 0.25 = 0.6. In the second a
// depth of 0.2 gives 0.5 x 0.25 = 0.125.
f64 blurFactorOf(const FocusCase& f, f64 d) {
    return d < f.focal ? clamp01((f.focal - d) / (f.focal - f.nearDepth)) * f.nearLimit
                       : clamp01((d - f.focal) / (f.farDepth - f.focal)) * f.farLimit;
}
// The same size as blurFactorOf with a sign: positive beyond the focal depth, negative nearer. At
// most one of the two terms differs from 0, as the other is clamped away. In the second case a
// depth of 0.4 gives 0.5 x 0.5 = 0.25 and a depth of 0.2 gives -0.125.
f64 signedFieldOf(const FocusCase& f, f64 d) {
    return clamp01((d - f.focal) / (f.farDepth - f.focal)) * f.farLimit -
           clamp01((f.focal - d) / (f.focal - f.nearDepth)) * f.nearLimit;
}

TEST_F(BlurFilterRoutineTest, TheDepthOfFieldDownsampleKeepsTheMeanColourAndBlurFactorOfItsFourTexels) {
    // The depths run from 0.05 to 0.89 and so pass both cases' near, focal and far depths.
    const Picture colour = pattern(), depth = depthRamp(0.05, 0.04);
    useSource(0, colour);
    useSource(1, depth);
    for (const FocusCase& f : kFocusCases) {
        SCOPED_TRACE(f.name);
        usePixel("dofdownsample",
                 {floats("gDepthOfField", 0, 13), floats("__FilterTexture0__invsize", 13),
                  sampler("FilterSamplerState__FilterTexture0", 0),
                  sampler("FilterPointSampler__FilterDepthTexture", 1)},
                 2, {});
        std::vector<f32> r = focusBlock(f);
        // Appended behind the 13 registers of the focus block, so the inverse size lands in
        // register 13, where usePixel declared it.
        r.insert(r.end(), {1.0f / kSize, 1.0f / kSize, 0.0f, 0.0f});
        constants(r);
        drawQuad();
        for (u32 y = 0; y < kSize; ++y)
            for (u32 x = 0; x < kSize; ++x) {
                D4 want = {0, 0, 0, 0};
                // Four taps half a texel off on each axis. From i + 0.25 texels they fall in
                // texels i - 1 and i; column 0 reads its own texel twice, as the address is
                // clamped.
                for (const f64 dy : {-0.5, 0.5})
                    for (const f64 dx : {-0.5, 0.5}) {
                        const f64 u = coordOf(x) + dx / kSize, v = coordOf(y) + dy / kSize;
                        const D4 t = colour.read(u, v);
                        for (u32 k = 0; k < 3; ++k)
                            want[k] += 0.25 * t[k];
                        // The factor is taken for each depth and then averaged, which is not the
                        // factor of the mean depth. Depths of 0.41 and 0.49 in the first case have
                        // factors of 0.16 and 0.114, while their mean, 0.45, is in focus and would
                        // give 0.
                        want[3] += 0.25 * blurFactorOf(f, depth.read(u, v)[0]);
                    }
                expectPixel(x, y, want);
            }
    }
}

TEST_F(BlurFilterRoutineTest, TheDepthOfFieldCompositesTintTheBlurredPictureAndCoverItByTheirFactor) {
    // Kind 1 the factor of the depth at the pixel, kind 2 the blurred factor, kind 0 the lens's
    // circle of confusion spreading the eight taps.
    const Picture blurred = pattern(), depth = depthRamp(0.02, 0.035);
    // Slot 0 gets no picture: although the routine's sampler for it is declared, the expected
    // result is made from the depth and the blurred picture alone.
    useSource(1, depth);
    useSource(2, blurred);
    const f64 gradate[3] = {0.8, 1.0, 0.6};
    for (const FocusCase& f : kFocusCases)
        for (const u32 kind : {0u, 1u, 2u}) {
            SCOPED_TRACE(::testing::Message() << f.name << ", kind " << kind);
            usePixel("dofcomposite",
                     {floats("gDepthOfField", 0, 13), sampler("FilterSamplerState__FilterTexture0", 0),
                      sampler("FilterPointSampler__FilterDepthTexture", 1),
                      sampler("FilterLinearSampler__FilterBlurredTexture", 2)},
                     3, {mark(1, kind)});
            // Kept as single-precision values and read again for the tap offsets below, so the
            // expected taps use the same rounded numbers the shader receives.
            const std::vector<f32> block = focusBlock(f);
            constants(block);
            drawQuad();
            for (u32 y = 0; y < kSize; ++y)
                for (u32 x = 0; x < kSize; ++x) {
                    const f64 u = coordOf(x), v = coordOf(y);
                    const f64 d = depth.read(u, v)[0];
                    D4 want = {0, 0, 0, 0};
                    if (kind == 0) {
                        // The cap follows the side of the focal depth. In the second case a depth
                        // of 0.4 gives |-0.6 + 0.2| x 0.7 = 0.28, under the far limit of 0.5. A
                        // depth of 0.02 gives 0.17 x 0.7 = 0.119, under the near limit of 0.25.
                        const f64 limit = d < f.focal ? f.nearLimit : f.farLimit;
                        const f64 coc =
                            std::min(clamp01(std::fabs(f.cocScale * d + f.cocBias)) * f.lowCocScale, limit);
                        // The circle of confusion scales the offsets, so at 0 the eight taps
                        // coincide on the pixel and the mean is the blurred picture as it is.
                        // Colours are averaged with equal weights, and the tapped alpha is not
                        // used for this kind.
                        for (u32 i = 0; i < 8; ++i) {
                            const D4 t = blurred.read(u + block[4 * i] * coc, v + block[4 * i + 1] * coc);
                            for (u32 k = 0; k < 3; ++k)
                                want[k] += t[k] / 8.0;
                        }
                        want[3] = coc;
                    } else {
                        const D4 t = blurred.read(u, v);
                        want = {t[0], t[1], t[2], kind == 2 ? t[3] : blurFactorOf(f, d)};
                    }
                    // The gradate tints colour only; alpha is the share with which the blur covers
                    // the picture and stays untouched.
                    for (u32 k = 0; k < 3; ++k)
                        want[k] *= gradate[k];
                    expectPixel(x, y, want);
                }
        }
}

// ---- bokeh

TEST_F(BlurFilterRoutineTest, TheBokehPrefilterKeepsThePictureWithTheSignedFieldOfItsDepth) {
    // The signed field goes below 0 in front of the focal depth, which an 8-bit target would cut
    // off.
    useFloatTarget();
    const Picture colour = pattern(), depth = depthRamp(0.0, 0.045);
    useSource(0, colour);
    useSource(1, depth);
    for (const FocusCase& f : kFocusCases) {
        SCOPED_TRACE(f.name);
        usePixel("bokehprefilter",
                 {floats("gDepthOfField", 0, 13), floats("gBokehTaps", 13, 27),
                  sampler("FilterSamplerState__FilterTexture0", 0),
                  sampler("FilterPointSampler__FilterDepthTexture", 1)},
                 2, {21});
        // Register 13 on is declared for the taps, but only the focus block is uploaded: nothing
        // expected here depends on the taps.
        constants(focusBlock(f));
        drawQuad();
        const std::vector<D4> got = floatTexels();
        // These guard the test itself. Were the ramp changed so that it stayed on one side of the
        // focal depth, the comparisons could still pass while half of the signed field went
        // untried.
        bool nearSeen = false, farSeen = false;
        for (u32 y = 0; y < kSize; ++y)
            for (u32 x = 0; x < kSize; ++x) {
                const f64 u = coordOf(x), v = coordOf(y);
                const D4 t = colour.read(u, v);
                const f64 field = signedFieldOf(f, depth.read(u, v)[0]);
                nearSeen |= field < -0.05;
                farSeen |= field > 0.05;
                const D4& g = got[y * kSize + x];
                // Tighter than expectPixel's three codes, since the float target adds no 8-bit
                // rounding.
                for (u32 k = 0; k < 3; ++k)
                    EXPECT_NEAR(g[k], t[k], 1e-5) << x << "," << y;
                EXPECT_NEAR(g[3], field, 1e-5) << x << "," << y;
            }
        EXPECT_TRUE(nearSeen && farSeen) << "the ramp crosses the focal depth";
    }
}

// The square pattern's 25 taps, row by row from the top, two texels out at its edge.
std::vector<f32> bokehTaps(f64 alphaScale) {
    // The 27 registers bound to gBokehTaps: the first holds the mip bias and mip scale, both 0
    // here, then the alpha scale; the second stays zero; the taps start at the third, hence the 2
    // + i wherever they are read.
    std::vector<f32> t(4 * 27, 0.0f);
    t[2] = static_cast<f32>(alphaScale);
    t[3] = 0.25f;
    // Column i % 5 and row i / 5, an integer division. Tap 0 is (0.25, 0.25), tap 12 the centre
    // (0, 0) and tap 24 (-0.25, -0.25). A gather over fewer taps uses the front of this list, so
    // one tap is the corner and not the centre, and five taps are a single row.
    for (u32 i = 0; i < 25; ++i) {
        t[4 * (2 + i)] = static_cast<f32>((1.0 - 0.5 * (i % 5)) * 2.0 / kSize);
        t[4 * (2 + i) + 1] = static_cast<f32>((1.0 - 0.5 * (i / 5)) * 2.0 / kSize);
    }
    return t;
}

TEST_F(BlurFilterRoutineTest, TheBokehGathersSpreadFarTexelsByTheirFieldAndTheNearFieldByTheReducedDepth) {
    // The prefiltered picture: far fields of 0 to 0.4 and a near one, so that in-focus and near
    // texels weigh little or nothing in the far gather.
    Picture prefiltered = pattern();
    // Alpha carries the signed field: -0.3 on every fifth diagonal, elsewhere steps of 0.02 up to
    // 0.4. Some far texels therefore weigh less than 1 and the near ones weigh 0.
    for (u32 y = 0; y < kSize; ++y)
        for (u32 x = 0; x < kSize; ++x)
            prefiltered.at(x, y)[3] = (x + y) % 5 == 0 ? -0.3 : 0.02 * static_cast<f64>((x * 3 + y) % 21);
    const Picture depth = depthRamp(0.0, 0.03);
    const FocusCase focus = kFocusCases[0];
    useSource(0, prefiltered);
    useSource(1, depth);
    // The alpha scale, used both for a tap's weight and for the result's alpha. A field of 0.04
    // counts 0.4, and from 0.1 on it counts 1.
    const f64 k = 10.0;
    for (const u32 field : {0u, 1u})
        for (const u32 count : {1u, 5u, 25u}) {
            SCOPED_TRACE(::testing::Message() << (field == 0 ? "far" : "near") << ", taps " << count);
            usePixel("bokehgather",
                     {floats("gDepthOfField", 0, 13), floats("gBokehTaps", 13, 27),
                      sampler("FilterSamplerState__FilterTexture0", 0),
                      sampler("FilterPointSampler__FilterDepthTexture", 1)},
                     2, {count, mark(2, field)});
            std::vector<f32> r = focusBlock(focus);
            // The taps follow the focus block directly, which puts them in registers 13 to 39 as
            // declared.
            const std::vector<f32> taps = bokehTaps(k);
            r.insert(r.end(), taps.begin(), taps.end());
            constants(r);
            drawQuad();
            for (u32 y = 0; y < kSize; ++y)
                for (u32 x = 0; x < kSize; ++x) {
                    const f64 u = coordOf(x), v = coordOf(y);
                    const D4 centre = prefiltered.read(u, v);
                    const f64 d = depth.read(u, v)[0];
                    // How far the taps spread. The far gather takes the prefiltered field at the
                    // pixel and treats a near one as 0; the near gather works it out from the
                    // depth in slot 1. With the first focus case a depth of 0.3 spreads by 0.6,
                    // and depths past 0.45 by nothing.
                    const f64 radius =
                        field == 0
                            ? std::max(centre[3], 0.0)
                            : clamp01((focus.focal - d) / (focus.focal - focus.nearDepth)) * focus.nearLimit;
                    D4 sum = {0, 0, 0, 0};
                    f64 weight = 0.0;
                    for (u32 i = 0; i < count; ++i) {
                        const D4 s = prefiltered.read(u + taps[4 * (2 + i)] * radius,
                                                      v + taps[4 * (2 + i) + 1] * radius);
                        // A far tap counts by its own field, so in-focus and near texels do not
                        // bleed into the far blur. The near gather takes a plain mean.
                        const f64 w = field == 0 ? clamp01(k * std::max(s[3], 0.0)) : 1.0;
                        for (u32 j = 0; j < 3; ++j)
                            sum[j] += w * s[j];
                        weight += w;
                    }
                    // The gathered layer covers the picture by its radius: a radius of 0.05 gives
                    // alpha 0.5, and 0.1 or more gives 1.
                    D4 want = {0, 0, 0, clamp01(k * radius)};
                    // With a near texel at the centre the far radius is 0, all taps read that
                    // texel and the weights sum to 0. The centre's colour then stands in for a
                    // division of 0 by 0.
                    for (u32 j = 0; j < 3; ++j)
                        want[j] = weight > 0.0 ? sum[j] / weight : centre[j];
                    expectPixel(x, y, want);
                }
        }
}

TEST_F(BlurFilterRoutineTest, TheNoiseCorrectedFarGatherReadsOneLevelCoarserUpToTheLast) {
    // Three levels: the pattern, then one colour a level. With no mip scale the level is the bias;
    // the corrected gather takes the next one, never past level 2.
    const D4 levelColours[2] = {{0.7, 0.2, 0.4, 0.5}, {0.1, 0.6, 0.3, 0.5}};
    // Built here and not by useSource, which makes a single level. The texture is kept in slot 0's
    // array entry so that TearDown releases it.
    Held<Texture>& held = mSources[0];
    ASSERT_EQ(mDevice->createTexture(kSize, kSize, 3, 0, Format::A32B32G32R32F, Pool::Managed, held.out()),
              kOk);
    const Picture first = pattern();
    for (u32 level = 0; level < 3; ++level) {
        // The levels are 8, 4 and 2 texels wide.
        const u32 size = kSize >> level;
        LockedRect locked;
        ASSERT_EQ(held->lockRect(level, &locked, nullptr, 0), kOk);
        for (u32 y = 0; y < size; ++y)
            for (u32 x = 0; x < size; ++x) {
                // The coarser levels are one colour each, so a tap's place does not matter and the
                // result names the level that was read. A read of level 0 would show the varying
                // pattern.
                D4 t = level == 0 ? first.texels[y * kSize + x] : levelColours[level - 1];
                if (level == 0)
                    t[3] = 0.5;
                f32* at = reinterpret_cast<f32*>(static_cast<u8*>(locked.bits) + y * locked.pitch) + 4 * x;
                for (u32 k = 0; k < 4; ++k)
                    at[k] = static_cast<f32>(t[k]);
            }
        ASSERT_EQ(held->unlockRect(level), kOk);
    }
    ASSERT_EQ(mDevice->setTexture(0, held.get()), kOk);
    for (SamplerState st : {SamplerState::AddressU, SamplerState::AddressV})
        ASSERT_EQ(mDevice->setSamplerState(0, st, 3), kOk);
    useSource(1, depthRamp(0.0, 0.03));
    // The expected level is the bias, plus one if corrected, held to 2: a bias of 1 gives level 2,
    // and a bias of 2 would give 3 and stays at 2.
    const struct {
        const char* name;
        f32 bias;
        bool corrected;
        // Must be 1 or 2, because it indexes levelColours less one; level 0 has no single colour
        // to compare with.
        s32 level; // the level every tap reads
    } cases[] = {{"plain at level 1", 1.0f, false, 1},
                 {"corrected from level 0", 0.0f, true, 1},
                 {"corrected from level 1", 1.0f, true, 2},
                 {"corrected at the last level", 2.0f, true, 2}};
    for (const auto& t : cases) {
        SCOPED_TRACE(t.name);
        usePixel("bokehgather",
                 {floats("gDepthOfField", 0, 13), floats("gBokehTaps", 13, 27),
                  sampler("FilterSamplerState__FilterTexture0", 0),
                  sampler("FilterPointSampler__FilterDepthTexture", 1)},
                 2, {5u, mark(2, 0), mark(11, t.corrected ? 1 : 0)});
        std::vector<f32> r = focusBlock(kFocusCases[0]);
        std::vector<f32> taps = bokehTaps(10.0);
        // The bias goes in the first value and the mip scale in the second, so the radius has no
        // say in the level.
        taps[0] = t.bias;
        taps[1] = 0.0f;
        r.insert(r.end(), taps.begin(), taps.end());
        constants(r);
        drawQuad();
        // Every tap weighs 1 (alpha scale 10 over fields of a half): the level's colour, alpha 1.
        const D4& c = levelColours[t.level - 1];
        // Nine pixels are enough here, as the expected picture is one colour throughout.
        for (u32 y = 0; y < kSize; y += 3)
            for (u32 x = 0; x < kSize; x += 3)
                expectPixel(x, y, {c[0], c[1], c[2], 1.0});
    }
}

TEST_F(BlurFilterRoutineTest, TheBokehNearReductionKeepsTheNearestDepthOfTheThreeByThreeTexels) {
    useFloatTarget();
    // The depths run from 0.9 down to 0.3 in a scrambled order, so the smallest of a neighbourhood
    // may sit at any of its nine places.
    Picture depth;
    for (u32 y = 0; y < kSize; ++y)
        for (u32 x = 0; x < kSize; ++x)
            depth.at(x, y) = {0.9 - 0.1 * ((x * 5 + y * 3) % 7), 0, 0, 1};
    useSource(0, depth);
    usePixel("bokehnearreduce",
             {floats("__FilterTexture0__invsize", 0), sampler("FilterSamplerState__FilterTexture0", 0)}, 1,
             {});
    constants({1.0f / kSize, 1.0f / kSize, 0.0f, 0.0f});
    drawQuad();
    const std::vector<D4> got = floatTexels();
    for (u32 y = 0; y < kSize; ++y)
        for (u32 x = 0; x < kSize; ++x) {
            // Starts above all the depths in the picture, so the first texel read replaces it.
            f64 smallest = 1.0;
            // Offsets of whole texels keep the quarter-texel position inside the neighbour. At a
            // corner the clamped reads fall on just four different texels.
            for (s32 j = -1; j <= 1; ++j)
                for (s32 i = -1; i <= 1; ++i)
                    smallest = std::min(
                        smallest, depth.read(coordOf(x) + i / f64{kSize}, coordOf(y) + j / f64{kSize})[0]);
            // Only red carries the depth; the other channels are not compared.
            EXPECT_NEAR(got[y * kSize + x][0], smallest, 1e-6) << x << "," << y;
        }
}

// ---- radial blur

struct RadialCase {
    // One draw of the radial blur. The scale of sample k along the ray runs from start to start +
    // width. A sample whose largest channel does not exceed the threshold is dropped. The last
    // four fields have defaults, so cases without occlusion can leave them out.
    const char* name;
    u32 samples;
    f64 start, width, threshold;
    bool summed, rect, mask;
    // Under the occlusion switch: the light's visible share, and whether it scales width and alpha.
    bool occlusion = false;
    f64 share = 1.0;
    bool widthByShare = false, alphaByShare = false;
};

TEST_F(BlurFilterRoutineTest, TheRadialBlurAveragesItsSamplesAlongTheRayFromTheCentre) {
    const RadialCase cases[] = {
        {"one sample at the start scale", 1, 0.8, -0.5, 0.0, false, false, false},
        {"fifteen towards the centre", 15, 1.0, -0.6, 0.0, false, false, false},
        {"outwards, held in the source rectangle", 6, 1.0, 0.9, 0.0, false, true, false},
        {"dark samples dropped by the threshold", 9, 1.0, -0.7, 0.55, false, false, false},
        {"summed: the colour comes divided", 5, 1.1, -0.4, 0.0, true, false, false},
        {"masked by the mask texture", 4, 1.0, -0.3, 0.0, false, false, true},
        {"a quarter in sight: the smear widened by it", 8, 1.0, -0.5, 0.0, false, false, false, true, 0.25,
         true, false},
        {"a quarter in sight: dimmed by it", 8, 1.0, -0.5, 0.0, false, false, false, true, 0.25, false, true},
        {"both by a share of 0.6", 8, 1.0, -0.5, 0.0, false, false, false, true, 0.6, true, true},
        {"the switches without the visibility pass", 8, 1.0, -0.5, 0.0, false, false, false, false, 0.25,
         true, true},
    };
    // The occlusion's width mapping: offset + scale x share.
    const f64 widthScale = 1.5, widthOffset = 0.2;
    const Picture source = scrambled();
    Picture mask;
    // The mask changes in red across and in alpha down, so a routine that used one of the two
    // channels alone would show. Pixel (3, 2) has 0.5 x 0.8 = 0.4.
    for (u32 y = 0; y < kSize; ++y)
        for (u32 x = 0; x < kSize; ++x)
            mask.at(x, y) = {0.2 + 0.1 * x, 0.0, 0.0, 1.0 - 0.1 * y};
    useSource(0, source);
    // The centre is off the middle on both axes, by different amounts, so swapped axes or a centre
    // taken as 0.5 would give another picture. The blue factor above 1 shows that the colour is a
    // multiplier and not held to 1.
    const f64 centre[2] = {0.24, 0.31}, colour[4] = {0.9, 0.7, 1.2, 0.8};
    const f64 rect[4] = {1.5 / kSize, 2.5 / kSize, 5.5 / kSize, 6.5 / kSize};
    for (const RadialCase& t : cases) {
        SCOPED_TRACE(t.name);
        // Cases share the device, so a mask bound by an earlier case has to be removed again or it
        // would dim this one.
        if (t.mask)
            useSource(1, mask);
        else
            ASSERT_EQ(mDevice->setTexture(1, nullptr), kOk);
        // The visible share is uniform over the picture, and it is bound in all cases. That lets
        // the last case show that the width and alpha switches have no effect without the
        // occlusion word.
        Picture visible;
        for (u32 y = 0; y < kSize; ++y)
            for (u32 x = 0; x < kSize; ++x)
                visible.at(x, y) = {t.share, t.share, t.share, 1.0};
        useSource(2, visible);
        // The plain word is the sample count; the marked ones are the summed flag and the two
        // occlusion switches.
        std::vector<u32> words = {t.samples, mark(3, t.summed ? 1 : 0), mark(8, t.widthByShare ? 1 : 0),
                                  mark(9, t.alphaByShare ? 1 : 0)};
        // Without this word the occlusion texture is left out of the result, whatever the two
        // switches say.
        if (t.occlusion)
            words.push_back(0x6A7D0601u);
        usePixel("radialblur",
                 {floats("gFilterSourceRect", 0), floats("gRadialBlur", 1, 3),
                  sampler("FilterSamplerState__FilterTexture0", 0),
                  sampler("FilterLinearSampler__FilterTexture2", 1),
                  sampler("FilterPointSampler__OcclusionFactorTexture", 2)},
                 3, words);
        const bool seen = t.occlusion;
        // A share of 0.25 maps to 0.2 + 1.5 x 0.25 = 0.575, so a width of -0.5 becomes -0.2875. A
        // share of 0.6 maps to 1.1 and lengthens it to -0.55. Alpha is scaled by the bare share,
        // from 0.8 to 0.2 or 0.48.
        const f64 width = seen && t.widthByShare ? t.width * (widthOffset + widthScale * t.share) : t.width;
        const f64 alpha = seen && t.alphaByShare ? colour[3] * t.share : colour[3];
        // In the summed form the caller divides the colour by the sample count beforehand: 0.9
        // goes up as 0.18 for five samples. The expected value below still divides the sum and
        // uses the whole colour, so both forms must give the same mean.
        const f64 share = t.summed ? 1.0 / t.samples : 1.0;
        // Four registers: the source rectangle, all 0 where no hold is wanted; centre, start and
        // width; colour and alpha; threshold, occlusion scale and offset. The width and alpha go
        // up unscaled, so the routine has to apply the visible share itself.
        std::vector<f32> r = {t.rect ? static_cast<f32>(rect[0]) : 0.0f,
                              t.rect ? static_cast<f32>(rect[1]) : 0.0f,
                              t.rect ? static_cast<f32>(rect[2]) : 0.0f,
                              t.rect ? static_cast<f32>(rect[3]) : 0.0f,
                              static_cast<f32>(centre[0]),
                              static_cast<f32>(centre[1]),
                              static_cast<f32>(t.start),
                              static_cast<f32>(t.width),
                              static_cast<f32>(colour[0] * share),
                              static_cast<f32>(colour[1] * share),
                              static_cast<f32>(colour[2] * share),
                              static_cast<f32>(colour[3]),
                              static_cast<f32>(t.threshold),
                              static_cast<f32>(widthScale),
                              static_cast<f32>(widthOffset),
                              0.0f};
        constants(r);
        drawQuad();
        for (u32 y = 0; y < kSize; ++y)
            for (u32 x = 0; x < kSize; ++x) {
                const f64 u = coordOf(x), v = coordOf(y);
                D4 sum = {0, 0, 0, 0};
                for (u32 k = 0; k < t.samples; ++k) {
                    // With 15 samples, start 1 and width -0.6 the scales are 1 for the first, 0.7
                    // for the eighth and 0.4 for the last. A single sample sits at the start
                    // scale, which also avoids dividing by samples - 1 = 0.
                    const f64 scale = t.start + (t.samples > 1 ? width * k / (t.samples - 1.0) : 0.0);
                    f64 su = centre[0] + (u - centre[0]) * scale, sv = centre[1] + (v - centre[1]) * scale;
                    // A sample past the rectangle is moved to its edge and still counts; it is not
                    // dropped.
                    if (t.rect) {
                        su = std::clamp(su, rect[0], rect[2]);
                        sv = std::clamp(sv, rect[1], rect[3]);
                    }
                    const D4 s = source.read(su, sv);
                    // Dropped samples add nothing, yet the sum is still divided by the full count,
                    // so they darken the pixel. At a threshold of 0 only black would go, and the
                    // scrambled picture has none.
                    if (std::max({s[0], s[1], s[2]}) <= t.threshold)
                        continue;
                    for (u32 j = 0; j < 3; ++j)
                        sum[j] += s[j];
                }
                D4 want = {0, 0, 0, alpha};
                for (u32 j = 0; j < 3; ++j)
                    want[j] = sum[j] / t.samples * colour[j];
                // The mask touches alpha alone and is read at the pixel's own coordinate, not
                // along the ray.
                if (t.mask) {
                    const D4 m = mask.read(u, v);
                    want[3] *= m[0] * m[3];
                }
                expectPixel(x, y, want);
            }
    }
}

// ---- motion blur

f64 encodedVelocity(f64 v) {
    // A velocity as an 8-bit channel holds it: 0 becomes 128, 0.125 becomes 255 and -0.125 becomes
    // 1, over 255. A velocity of 0.05 gives 178.8 / 255 = 0.701. Anything outside the range is
    // clamped, and the motion blur test undoes this mapping.
    return clamp01((128.0 + 127.0 * v / 0.125) / 255.0);
}

TEST_F(BlurFilterRoutineTest, TheMotionVelocityIsTheReprojectedMoveScaledAndHeldToTheLimit) {
    struct Case {
        const char* name;
        f64 tx, ty, scale, limit;
        bool behind;
    };
    const Case cases[] = {
        {"a small move", 0.05, -0.03, 1.0, 0.1, false},
        {"scaled", 0.02, 0.04, 2.0, 0.2, false},
        {"held to the limit", 0.3, 0.2, 1.0, 0.05, false},
        {"a point behind the earlier camera does not move", 0.3, 0.2, 1.0, 0.1, true},
    };
    // The reprojection below takes nothing from the depth, so the ramp must leave no trace: every
    // pixel of a case has the same velocity.
    const Picture depth = depthRamp(0.1, 0.01);
    useSource(1, depth);
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        usePixel("motionvelocity",
                 {floats("gMotionBlur", 0, 5), sampler("FilterSamplerState__FilterTexture0", 0),
                  sampler("FilterPointSampler__FilterDepthTexture", 1)},
                 2, {});
        // The earlier clip point: the current one moved by (tx, ty); w of every point is 1 (0 behind).
        std::vector<f32> r = {0.0f,
                              0.0f,
                              static_cast<f32>(t.limit),
                              static_cast<f32>(t.scale),
                              1,
                              0,
                              0,
                              0,
                              0,
                              1,
                              0,
                              0,
                              0,
                              0,
                              1,
                              0,
                              static_cast<f32>(t.tx),
                              static_cast<f32>(t.ty),
                              0,
                              t.behind ? 0.0f : 1.0f};
        // Five registers: inverse depth limit and bias ratio, both 0 and so out of play, then the
        // velocity limit and scale; then the reprojection by rows, its shift in the last row. That
        // row's w of 0 puts the point behind the earlier camera.
        constants(r);
        drawQuad();
        for (u32 y = 0; y < kSize; y += 3)
            for (u32 x = 0; x < kSize; x += 3) {
                f64 vel[2] = {0.0, 0.0};
                if (!t.behind) {
                    // Clip space is two units wide, so a move is halved to become a share of the
                    // picture. It is the current position less the earlier one, hence the minus; y
                    // keeps its sign because texture v runs the other way. A move of (0.05, -0.03)
                    // gives (-0.025, -0.015).
                    vel[0] = -t.tx / 2.0 * t.scale;
                    vel[1] = t.ty / 2.0 * t.scale;
                    const f64 length = std::hypot(vel[0], vel[1]);
                    // The length is limited, not each axis, so the direction is kept. In the third
                    // case (-0.15, 0.1) is 0.18 long and is scaled by 0.05 / 0.18 to about
                    // (-0.042, 0.028).
                    if (length > t.limit)
                        for (f64& c : vel)
                            c *= t.limit / length;
                }
                expectPixel(x, y, {encodedVelocity(vel[0]), encodedVelocity(vel[1]), 0.0, 1.0});
            }
    }
}

TEST_F(BlurFilterRoutineTest, TheMotionVelocityReprojectsFromTheDepthLimitAndFadesInOverTheBias) {
    // The projection puts a view depth z at the clip depth z / 1000; the ramp's depths span 100 to
    // 310. The earlier camera sees a point moved by its depth (a x depth across) as well as by (tx,
    // ty): beyond the limit the move is that of the limit's depth; nearer than the bias it is scaled
    // by z / bias. A limit of 0 leaves every pixel as it is.
    const struct {
        const char* name;
        f64 limit, bias;
    } cases[] = {
        {"limit 200, bias 150", 200.0, 150.0}, {"limit 260, no bias", 260.0, 0.0}, {"no limit", 0.0, 0.0}};
    const Picture depth = depthRamp(0.1, 0.01);
    useSource(1, depth);
    // The largest move here is about 0.06, so a velocity limit of 1 takes no part and the depth
    // limit is tested on its own.
    const f64 tx = 0.02, ty = -0.04, across = 0.3, scale = 1.0, held = 1.0;
    for (const auto& t : cases) {
        SCOPED_TRACE(t.name);
        usePixel("motionvelocity",
                 {floats("gMotionBlur", 0, 5), floats("gInverseProjection", 5, 4),
                  floats("gProjection", 9, 4), sampler("FilterSamplerState__FilterTexture0", 0),
                  sampler("FilterPointSampler__FilterDepthTexture", 1)},
                 2, {});
        // The limit goes up as its inverse and the bias as a share of the limit, so 200 and 150
        // become 0.005 and 0.75. With no limit both are 0, which avoids dividing by it.
        std::vector<f32> r = {t.limit > 0.0 ? static_cast<f32>(1.0 / t.limit) : 0.0f,
                              t.limit > 0.0 ? static_cast<f32>(t.bias / t.limit) : 0.0f,
                              static_cast<f32>(held), static_cast<f32>(scale)};
        // By rows: the third row adds across x depth to x, and the last row shifts x and y. The
        // move therefore depends on the depth, which is what makes the limit visible.
        const f32 reprojection[16] = {1,
                                      0,
                                      0,
                                      0,
                                      0,
                                      1,
                                      0,
                                      0,
                                      static_cast<f32>(across),
                                      0,
                                      1,
                                      0,
                                      static_cast<f32>(tx),
                                      static_cast<f32>(ty),
                                      0,
                                      1};
        // The inverse projection turns clip depth 0.2 into a view z of -200, a view down the
        // negative axis, and the projection turns it back. The two must stay inverses of each
        // other, or points would move even when they are not limited.
        const f32 inverse[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1000, 0, 0, 0, 0, 1};
        const f32 projection[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -0.001f, 0, 0, 0, 0, 1};
        r.insert(r.end(), reprojection, reprojection + 16);
        r.insert(r.end(), inverse, inverse + 16);
        r.insert(r.end(), projection, projection + 16);
        constants(r);
        drawQuad();
        for (u32 y = 0; y < kSize; ++y)
            for (u32 x = 0; x < kSize; ++x) {
                // The depth is worked out again by depthRamp's formula with the arguments given
                // above; change both together.
                const f64 d = 0.1 + 0.01 * (x + 2.0 * y), z = 1000.0 * d;
                // For limit 200 and bias 150, pixel (7, 7) is at 310 and moves as depth 0.2 does:
                // -(0.02 + 0.06) / 2 = -0.04 across. Pixel (0, 0) is at 100, so its move across,
                // -0.025, is scaled by 100 / 150 to -0.0167.
                const f64 moved = t.limit > 0.0 && z > t.limit ? t.limit / 1000.0 : d;
                const f64 share = t.bias > 0.0 ? clamp01(z / t.bias) : 1.0;
                const f64 vel[2] = {-(tx + across * moved) / 2.0 * scale * share, ty / 2.0 * scale * share};
                expectPixel(x, y, {encodedVelocity(vel[0]), encodedVelocity(vel[1]), 0.0, 1.0});
            }
    }
}

TEST_F(BlurFilterRoutineTest, TheMotionBlurAveragesOrTakesTheMedianAlongTheVelocityOverTheIterationsShare) {
    // One draw of the motion blur: sample count, mean or median, the velocity of the whole
    // picture, and the weight. Four times the weight is the share of the velocity covered, so 0.25
    // covers all of it and 0.25 / 3 a third.
    struct Case {
        const char* name;
        u32 samples;
        bool median;
        f64 vx, vy, weight;
    };
    const Case cases[] = {
        {"eight samples over the whole velocity", 8, false, 0.1, 0.0, 0.25},
        {"sixteen over most of a texel", 16, false, 0.0875, 0.0, 0.25},
        {"a third of the velocity", 8, false, 0.12, -0.12, 0.25 / 3.0},
        {"the median of eight", 8, true, 0.1, 0.05, 0.25},
        {"the median of sixteen", 16, true, 0.0, -0.11, 0.2},
        {"no velocity keeps the picture", 8, false, 0.0, 0.0, 0.25},
    };
    const Picture source = scrambled();
    useSource(0, source);
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        Picture velocity;
        // One velocity everywhere, encoded as the velocity pass writes it.
        for (D4& v : velocity.texels)
            v = {encodedVelocity(t.vx), encodedVelocity(t.vy), 0.0, 1.0};
        useSource(1, velocity);
        // Field 4 is the sample count. Field 5 picks the median and is added only for those cases,
        // so a shader without it must average.
        std::vector<u32> words = {mark(4, t.samples)};
        if (t.median)
            words.push_back(mark(5, 1));
        usePixel("motionblur",
                 {floats("gMotionBlur", 0, 5), sampler("FilterSamplerState__FilterTexture0", 0),
                  sampler("FilterPointSampler__FilterTexture2", 1)},
                 2, words);
        std::vector<f32> r(20, 0.0f);
        r[3] = static_cast<f32>(t.weight);
        constants(r);
        drawQuad();
        // Undoes encodedVelocity. The velocity map is a float texture, so no 8-bit step comes
        // between and the case's velocity is recovered, 0 included.
        const f64 decoded[2] = {(encodedVelocity(t.vx) * 255.0 - 128.0) / 127.0 * 0.125,
                                (encodedVelocity(t.vy) * 255.0 - 128.0) / 127.0 * 0.125};
        for (u32 y = 0; y < kSize; ++y)
            for (u32 x = 0; x < kSize; ++x) {
                std::vector<D4> samples;
                for (u32 k = 0; k < t.samples; ++k) {
                    // Samples run from -0.5 to 0.5, both ends included, so the smear is centred on
                    // the pixel. At a velocity of 0.1 and full weight the ends lie 0.4 texels off:
                    // from i + 0.25 they reach i - 0.15 and i + 0.65, which takes in texels i - 1
                    // and i.
                    const f64 s = k / (t.samples - 1.0) - 0.5;
                    samples.push_back(source.read(coordOf(x) + decoded[0] * 4 * t.weight * s,
                                                  coordOf(y) + decoded[1] * 4 * t.weight * s));
                }
                D4 want = {0, 0, 0, 1};
                for (u32 j = 0; j < 3; ++j) {
                    std::vector<f64> c;
                    for (const D4& s : samples)
                        c.push_back(s[j]);
                    // Needed for the median; the mean does not care about the order.
                    std::sort(c.begin(), c.end());
                    // The counts are even, so the median is the mean of the two middle values,
                    // entries 3 and 4 of eight. It is taken channel by channel, so the result may
                    // join channels from different samples.
                    if (t.median)
                        want[j] = 0.5 * (c[c.size() / 2 - 1] + c[c.size() / 2]);
                    else
                        for (f64 value : c)
                            want[j] += value / c.size();
                }
                expectPixel(x, y, want);
            }
    }
}

// ---- the blur filter's masked downsample

TEST_F(BlurFilterRoutineTest, TheMaskedDownsampleShowsTheBlurOutsideItsSpheresAndBeyondTheNearDistance) {
    // The inverse view-projection is the identity scaled by 4 (w 1): a pixel's world point is
    // 4 x (2u - 1, 1 - 2v, depth).
    struct Case {
        // One draw of the masked downsample: how many of the two spheres count, whether the
        // distance to the eye counts, and the power applied to the product.
        const char* name;
        u32 spheres;
        bool nearTerm;
        f64 attenuation;
    };
    const Case cases[] = {
        {"no sphere, no near term: the whole blur", 0, false, 1.0},
        {"one sphere", 1, false, 1.0},
        {"two spheres, sharper by the attenuation", 2, false, 2.0},
        {"the near term alone", 0, true, 1.0},
        {"both", 2, true, 0.5},
    };
    // Centre and radius. The blur is absent at a sphere's centre and full from its radius
    // outwards.
    const f64 spheres[2][4] = {{1.0, -0.5, 2.0, 2.5}, {-2.0, 1.5, 1.0, 1.5}};
    const f64 eye[3] = {0.0, 0.0, -1.0}, nearDistance = 5.0;
    const Picture colour = pattern(), depth = depthRamp(0.1, 0.03);
    useSource(0, colour);
    useSource(1, depth);
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        std::vector<u32> words = {t.spheres, mark(6, t.nearTerm ? 1 : 0)};
        usePixel("blurmaskdownsample",
                 {floats("gBlurMask", 0, 9), floats("gInverseViewProjection", 9, 4),
                  floats("gEyePosition", 13), floats("__FilterTexture0__invsize", 14),
                  sampler("FilterSamplerState__FilterTexture0", 0),
                  sampler("FilterPointSampler__FilterDepthTexture", 1)},
                 2, words);
        std::vector<f32> r(4 * 15, 0.0f);
        // Both spheres are uploaded in all cases, with inverse radii; the count among the variant
        // words decides how many are used.
        for (u32 k = 0; k < 2; ++k) {
            for (u32 j = 0; j < 3; ++j)
                r[4 * k + j] = static_cast<f32>(spheres[k][j]);
            r[4 * k + 3] = static_cast<f32>(1.0 / spheres[k][3]);
        }
        // Register 8, the last of the mask block: the inverse near distance and the attenuation.
        r[32] = static_cast<f32>(1.0 / nearDistance);
        r[33] = static_cast<f32>(t.attenuation);
        // The inverse view-projection in registers 9 to 12: 4 on the diagonal for x, y and z, and
        // 1 for w, so the divide by w changes nothing.
        for (u32 k = 0; k < 3; ++k)
            r[4 * (9 + k) + k] = 4.0f;
        r[4 * 12 + 3] = 1.0f;
        for (u32 k = 0; k < 3; ++k)
            r[4 * 13 + k] = static_cast<f32>(eye[k]);
        r[4 * 14] = r[4 * 14 + 1] = 1.0f / kSize;
        constants(r);
        drawQuad();
        for (u32 y = 0; y < kSize; ++y)
            for (u32 x = 0; x < kSize; ++x) {
                const f64 u = coordOf(x), v = coordOf(y);
                D4 want = {0, 0, 0, 1};
                for (const f64 dy : {-0.5, 0.5})
                    for (const f64 dx : {-0.5, 0.5}) {
                        const D4 c = colour.read(u + dx / kSize, v + dy / kSize);
                        for (u32 k = 0; k < 3; ++k)
                            want[k] += 0.25 * c[k];
                    }
                // The world point comes from the single depth at the pixel's own coordinate,
                // although the colour is a mean of four texels. Pixel (0, 0) lies at (-3.75, 3.75,
                // 0.4).
                const f64 p[3] = {4.0 * (2.0 * u - 1.0), 4.0 * (1.0 - 2.0 * v), 4.0 * depth.read(u, v)[0]};
                const auto from = [&](const f64* c) {
                    return std::hypot(p[0] - c[0], p[1] - c[1], p[2] - c[2]);
                };
                // Starts at 1, so without spheres and near term the whole blur shows. Each term
                // multiplies it by a distance over a radius held to 1, so a point 2 from the eye
                // keeps 2 / 5 = 0.4 of it.
                f64 shown = 1.0;
                for (u32 k = 0; k < t.spheres; ++k)
                    shown *= clamp01(from(spheres[k]) / spheres[k][3]);
                if (t.nearTerm)
                    shown *= clamp01(from(eye) / nearDistance);
                // An attenuation of 2 squares the share, so 0.5 becomes 0.25 and the sharp region
                // grows; 0.5 takes the square root, so 0.25 becomes 0.5.
                want[3] = std::pow(shown, t.attenuation);
                expectPixel(x, y, want);
            }
    }
}

// ---- the blur filter's composite

TEST_F(BlurFilterRoutineTest, TheBlurCompositeLaysTheBlurredPictureByItsAlphaAndTheMasksWhereBound) {
    const Picture blurred = pattern();
    Picture destination = pattern();
    // Alpha alternates between 0.25 in even columns and 0.75 in odd ones, so a mask read one
    // column off is plain to see.
    for (u32 y = 0; y < kSize; ++y)
        for (u32 x = 0; x < kSize; ++x)
            destination.at(x, y)[3] = (x % 2) * 0.5 + 0.25;
    useSource(0, blurred);
    // The tint is the quad's colour, which its vertex hands on; without the tint word it is ignored.
    const std::array<f32, 4> tint = {0.5f, 1.0f, 0.25f, 0.75f};
    const struct {
        const char* name;
        bool masked, tinted;
    } cases[] = {{"plain", false, false}, {"masked", true, false}, {"tinted", false, true}};
    for (const auto& t : cases) {
        SCOPED_TRACE(t.name);
        // Bound or cleared for each case, as the tinted case comes after the masked one and must
        // not inherit its mask.
        if (t.masked)
            useSource(1, destination);
        else
            ASSERT_EQ(mDevice->setTexture(1, nullptr), kOk);
        usePixel("blurcomposite",
                 {sampler("FilterSamplerState__FilterTexture0", 0),
                  sampler("FilterLinearSampler__FilterTexture2", 1)},
                 2, {mark(10, t.tinted ? 1 : 0)});
        // All three cases draw with the tint, so the untinted ones also show that the routine
        // ignores it.
        drawQuad(tint);
        for (u32 y = 0; y < kSize; ++y)
            for (u32 x = 0; x < kSize; ++x) {
                D4 want = blurred.read(coordOf(x), coordOf(y));
                // The mask multiplies alpha only, while the tint multiplies all four channels.
                if (t.masked)
                    want[3] *= destination.read(coordOf(x), coordOf(y))[3];
                if (t.tinted)
                    for (u32 k = 0; k < 4; ++k)
                        want[k] *= tint[k];
                expectPixel(x, y, want);
            }
    }
}

TEST_F(BlurFilterRoutineTest, TheTintedScreenQuadHandsItsColourToTheComposite) {
    // The filters' colour quad through its own vertex: x, y, u, v; s, t; the colour. The composite
    // multiplies the blurred picture by that colour, which differs at each corner's row.
    ShaderBlobDesc vertex;
    // Replaces the fixture's vertex shader with the library's own. The declaration stays as SetUp
    // made it, three registers of four floats; what changes is the meaning of the values in them.
    vertex.stage = kVertexStage;
    vertex.routineId = utilityRoutineId("tintquad");
    ASSERT_NE(vertex.routineId, 0u);
    vertex.outputs = {{0, 0}, {5, 0}, {5, 1}};
    const std::vector<u32> code = writeShaderBlob(vertex);
    ASSERT_EQ(mDevice->createVertexShader(code.data(), static_cast<u32>(code.size()), mVertex.out()), kOk);
    ASSERT_EQ(mDevice->setVertexShader(mVertex.get()), kOk);
    const Picture blurred = pattern();
    useSource(0, blurred);
    ASSERT_EQ(mDevice->setTexture(1, nullptr), kOk);
    usePixel(
        "blurcomposite",
        {sampler("FilterSamplerState__FilterTexture0", 0), sampler("FilterLinearSampler__FilterTexture2", 1)},
        2, {mark(10, 1)});
    // Top and bottom rows of the quad: two tints, mixed linearly down the picture.
    const f32 top[4] = {1.0f, 0.5f, 0.25f, 1.0f}, bottom[4] = {0.2f, 1.0f, 0.6f, 0.5f};
    const f32 corners[4][2] = {{-1, 1}, {-1, -1}, {1, 1}, {1, -1}};
    f32 quad[4][12] = {};
    for (u32 v = 0; v < 4; ++v) {
        const f32 x = corners[v][0], y = corners[v][1];
        const f32 u = (x + 1.0f) * 0.5f + static_cast<f32>(kQuarter),
                  t = (1.0f - y) * 0.5f + static_cast<f32>(kQuarter);
        // Picked by the sign of the clip-space y, so both corners of a row share a tint and the
        // colour changes only down the picture.
        const f32* tint = y > 0.0f ? top : bottom;
        // The coordinate sits beside x and y in the first register, and depth and w are not given,
        // so the vertex routine has to supply them. The colour must come out as the second texture
        // coordinate, where the composite reads its tint.
        const f32 row[12] = {x, y, u, t, 0.0f, 0.0f, 0.0f, 0.0f, tint[0], tint[1], tint[2], tint[3]};
        std::memcpy(quad[v], row, sizeof row);
    }
    void* at = nullptr;
    ASSERT_EQ(mBuffer->lock(0, 0, &at, 0), kOk);
    std::memcpy(at, quad, sizeof quad);
    ASSERT_EQ(mBuffer->unlock(), kOk);
    ASSERT_EQ(mDevice->drawPrimitive(PrimitiveType::TriangleStrip, 0, 2), kOk);
    for (u32 y = 0; y < kSize; ++y)
        for (u32 x = 0; x < kSize; ++x) {
            // The share of the way down where the pixel reads its texture coordinate (which carries the
            // quad's quarter-texel offset): the colour is interpolated as the coordinate is.
            const f64 down = coordOf(y) - kQuarter;
            D4 want = blurred.read(coordOf(x), coordOf(y));
            // Row 4 is half way down: red is scaled by (1 + 0.2) / 2 = 0.6 and alpha by 0.75.
            for (u32 k = 0; k < 4; ++k)
                want[k] *= top[k] + (bottom[k] - top[k]) * down;
            expectPixel(x, y, want);
        }
}

// ---- The run forms.
//
// Every routine of the family drawn through a fast device, which runs rows of pixels through its
// run form, and through the plain rasteriser, which runs its per-pixel entry: the same bytes over
// seeded maps (8-bit, sRGB-read, half-float; depths as floats or packed in 8-bit texels), into the
// targets the passes write.

using testing::PlainFastCase;

// The registers every draw below binds, one block after another (constants below).
std::vector<std::array<f32, 4>> blurFamilyRegisters() {
    // One register file for the whole family, so a single upload serves any routine. Blocks start
    // at 0 (depth of field), 13 (bokeh), 40 (inverse size), 41 (source rectangle), 42 (radial), 45
    // (motion), 50 and 54 (projections), 58 (blur mask), 67 (inverse view-projection) and 71
    // (eye). The constant tables of the tests below name the same starts, so the two change
    // together.
    std::vector<std::array<f32, 4>> r(72, {0.0f, 0.0f, 0.0f, 0.0f});
    // A fixed seed: each call rebuilds the same registers, so a failing draw can be repeated.
    std::mt19937 random(11);
    // Offsets up to 0.08, or 1.28 texels of a 16-texel picture, so taps near the edge leave it.
    std::uniform_real_distribution<f32> spread(-0.08f, 0.08f);
    // The depth of field: eight Poisson taps; the gradate, focal depth 0.5; the near and far
    // limits; the lens terms and the inverse ranges.
    for (u32 i = 0; i < 8; ++i)
        r[i] = {spread(random), spread(random), 0.0f, 0.0f};
    r[9] = {1.1f, 0.9f, 0.8f, 0.5f};
    r[10] = {0.0f, 0.0f, 0.8f, 0.9f};
    // The lens term |2d - 1| is 0 at the focal depth of 0.5. The inverse ranges, 3 here and 4 in
    // the next register, make the blur full about 0.33 nearer and 0.25 farther than the focal
    // depth.
    r[11] = {2.0f, -1.0f, 0.7f, 3.0f};
    r[12] = {4.0f, 0.0f, 0.0f, 0.0f};
    // The bokeh: mip bias and scale, alpha scale; 25 taps.
    r[13] = {0.2f, 0.5f, 1.5f, 0.0f};
    for (u32 i = 0; i < 25; ++i)
        r[15 + i] = {spread(random), spread(random), 0.0f, 0.0f};
    r[40] = {1.0f / 16.0f, 1.0f / 16.0f, 16.0f, 16.0f};
    r[41] = {0.1f, 0.15f, 0.85f, 0.9f};
    // The radial blur: centre, start, width; colour and alpha; threshold, occlusion scale, offset.
    r[42] = {0.4f, 0.55f, 1.0f, -0.6f};
    r[43] = {0.9f, 0.7f, 1.2f, 0.8f};
    r[44] = {0.25f, 1.5f, 0.2f, 0.0f};
    // The motion blur: depth limit 20 and bias 2, the move's limit and scale; a reprojection that
    // turns and shifts the view; a perspective of near 1 and far 100 and its inverse.
    r[45] = {0.05f, 0.1f, 0.06f, 1.5f};
    r[46] = {0.99f, 0.05f, 0.0f, 0.0f};
    r[47] = {-0.05f, 0.99f, 0.0f, 0.0f};
    r[48] = {0.0f, 0.0f, 1.0f, 0.0f};
    r[49] = {0.02f, -0.01f, 0.0f, 1.0f};
    r[50] = {1.0f, 0.0f, 0.0f, 0.0f};
    r[51] = {0.0f, 1.0f, 0.0f, 0.0f};
    r[52] = {0.0f, 0.0f, 0.0f, -0.99f};
    // With the register above this makes view z = -1 and w = 1 - 0.99 d for a clip depth d: depth
    // 0 lies at z = -1 and depth 1 at -1 / 0.01 = -100.
    r[53] = {0.0f, 0.0f, -1.0f, 1.0f};
    r[54] = {1.0f, 0.0f, 0.0f, 0.0f};
    r[55] = {0.0f, 1.0f, 0.0f, 0.0f};
    r[56] = {0.0f, 0.0f, -100.0f / 99.0f, -1.0f};
    r[57] = {0.0f, 0.0f, -100.0f / 99.0f, 0.0f};
    // The blur mask: four spheres (centre, 1 / radius); the near term and attenuation.
    r[58] = {3.0f, 3.0f, 5.0f, 0.17f};
    r[59] = {-3.0f, 3.0f, 5.0f, 0.2f};
    r[60] = {3.0f, -3.0f, 2.0f, 0.25f};
    r[61] = {-3.0f, -3.0f, 8.0f, 0.15f};
    // Registers 62 to 65 are left zero, so the mask block's last register is 58 + 8. It gives a
    // near distance of 1 / 0.05 = 20 and squares the shown share.
    r[66] = {0.05f, 2.0f, 0.0f, 0.0f};
    // The world from clip: x and y by 10, z = 20 depth - 5; the eye behind it.
    r[67] = {10.0f, 0.0f, 0.0f, 0.0f};
    r[68] = {0.0f, 10.0f, 0.0f, 0.0f};
    r[69] = {0.0f, 0.0f, 20.0f, 0.0f};
    r[70] = {0.0f, 0.0f, -5.0f, 1.0f};
    r[71] = {0.0f, 0.0f, -10.0f, 1.0f};
    return r;
}

TEST(BlurFilterRunForms, EveryRoutineDrawsAsThePlainPathBitForBit) {
    using testing::plainFastFloats;
    using testing::PlainFastMap;
    // The whole family's constants are offered to each routine in the table, so a case needs to
    // give only its words, maps and targets.
    const std::vector<ShaderConstant> constants = {plainFastFloats("gDepthOfField", 0, 13),
                                                   plainFastFloats("gBokehTaps", 13, 27),
                                                   plainFastFloats("__FilterTexture0__invsize", 40),
                                                   plainFastFloats("gFilterSourceRect", 41),
                                                   plainFastFloats("gRadialBlur", 42, 3),
                                                   plainFastFloats("gMotionBlur", 45, 5),
                                                   plainFastFloats("gInverseProjection", 50, 4),
                                                   plainFastFloats("gProjection", 54, 4),
                                                   plainFastFloats("gBlurMask", 58, 9),
                                                   plainFastFloats("gInverseViewProjection", 67, 4),
                                                   plainFastFloats("gEyePosition", 71)};
    constexpr u32 kPoint = 1, kLinear = 2;
    const char* picture = "FilterSamplerState__FilterTexture0";
    const char* depthName = "FilterPointSampler__FilterDepthTexture";
    const PlainFastMap linear{Format::A8R8G8B8, 16, 16, kLinear, picture};
    const PlainFastMap point{Format::A8R8G8B8, 16, 16, kPoint, picture};
    const PlainFastMap halves{Format::A16B16G16R16F, 16, 16, kLinear, picture};
    // Point-sampled pictures whose taps leave them: the border colour, as it is and decoded.
    PlainFastMap pointBorder{Format::A8R8G8B8, 16, 16, kPoint, picture};
    // The border address mode.
    pointBorder.address = 4;
    PlainFastMap halvesPointBorder{Format::A16B16G16R16F, 16, 16, kPoint, picture};
    halvesPointBorder.address = 4;
    PlainFastMap depth{Format::R32F, 16, 16, kPoint, depthName};
    depth.unitDepths = true;
    const PlainFastMap packedDepth{Format::A8R8G8B8, 16, 16, kPoint, depthName};
    const PlainFastMap blurred{Format::A8R8G8B8, 8, 8, kLinear, "FilterLinearSampler__FilterBlurredTexture"};
    const PlainFastMap second{Format::A8R8G8B8, 8, 8, kLinear, "FilterLinearSampler__FilterTexture2"};
    const PlainFastMap velocity{Format::A8R8G8B8, 16, 16, kPoint, "FilterPointSampler__FilterTexture2"};
    // The last argument leaves the map unbound, for the routines that take a mask where there is
    // one.
    const PlainFastMap unbound{Format::A8R8G8B8, 8, 8, kLinear, "FilterLinearSampler__FilterTexture2", false};
    // Halves now and then an infinity or a not-a-number: the radial blur keeps a tap whose largest
    // channel is not a number.
    PlainFastMap oddHalves = halves;
    oddHalves.oddHalves = true;
    // Velocities at rest, and the longest (every byte 0) but in every third row and fifth column.
    PlainFastMap stillVelocity = velocity;
    // Byte 128 is the encoding of no movement, so every tap falls on the pixel's own place.
    stillVelocity.allBytes = 128;
    PlainFastMap longVelocity = velocity;
    longVelocity.clearRows = true;
    const PlainFastMap factor{Format::A8R8G8B8, 1, 1, kPoint, "FilterPointSampler__OcclusionFactorTexture"};
    // Mipped pictures the gathers read between levels: blended (the mip filter as the filter),
    // the nearest level (no mip filter), biased past the last level.
    PlainFastMap mipped{Format::A8R8G8B8, 16, 16, kLinear, picture};
    mipped.levels = 3;
    PlainFastMap mippedPoint{Format::A8R8G8B8, 16, 16, kPoint, picture};
    mippedPoint.levels = 3;
    mippedPoint.noMip = true;
    PlainFastMap mippedBiased{Format::A16B16G16R16F, 16, 16, kLinear, picture};
    mippedBiased.levels = 3;
    mippedBiased.lodBias = 0.75f;
    PlainFastMap nearDepths{Format::R32F, 16, 16, kPoint, picture};
    nearDepths.unitDepths = true;
    const std::vector<Format> colour = {Format::A8R8G8B8, Format::A16B16G16R16F};
    // The same word the radial blur's own test adds to switch the visibility pass on.
    const u32 occlusionOn = 0x6A7D0601;
    const u32 srgb = kDecodeSrgbRead;
    // A case is the routine, its variant words, the maps in sampler order and the target formats.
    // The words are the output's, one for each map, then the routine's own, so their number has to
    // follow the number of maps. Packed depth maps carry kEncodeDepth24 in their word, float
    // depths 0.
    const std::vector<PlainFastCase> cases = {
        {"dofdownsample", {0, 0, 0}, {linear, depth}, colour},
        {"dofdownsample", {5, srgb, kEncodeDepth24}, {point, packedDepth}, {Format::A8R8G8B8}},
        {"dofcomposite", {0, 0, 0, 0, mark(1, 0)}, {point, depth, blurred}, colour},
        {"dofcomposite", {0, 0, 0, 0, mark(1, 1)}, {point, depth, blurred}, colour},
        {"dofcomposite", {0, 0, 0, srgb, mark(1, 0)}, {point, depth, blurred}, colour},
        {"dofcomposite",
         {5, 0, kEncodeDepth24, srgb, mark(1, 2)},
         {point, packedDepth, blurred},
         {Format::A8R8G8B8}},
        {"bokehprefilter", {0, 0, 0}, {linear, depth}, {Format::A16B16G16R16F, Format::A8R8G8B8}},
        {"bokehprefilter", {0, 0, 0}, {halves, depth}, {Format::A16B16G16R16F}},
        {"bokehgather", {0, 0, 0, 12, mark(2, 0)}, {linear, depth}, colour},
        {"bokehgather", {0, 0, 0, 25, mark(2, 1)}, {halves, depth}, colour},
        {"bokehgather", {5, srgb, 0, 9, mark(2, 0), mark(11, 1)}, {linear, depth}, {Format::A8R8G8B8}},
        {"bokehgather", {0, 0, 0, 25, mark(2, 0)}, {mipped, depth}, colour},
        {"bokehgather", {5, srgb, 0, 12, mark(2, 0), mark(11, 1)}, {mipped, depth}, {Format::A8R8G8B8}},
        {"bokehgather", {0, 0, 0, 9, mark(2, 1)}, {mipped, depth}, colour},
        {"bokehgather", {0, srgb, 0, 16, mark(2, 0)}, {mippedPoint, depth}, colour},
        {"bokehgather", {0, 0, 0, 25, mark(2, 0), mark(11, 1)}, {mippedBiased, depth}, colour},
        {"bokehnearreduce", {0, 0}, {nearDepths}, {Format::R32F, Format::A16B16G16R16F}},
        {"radialblur", {0, 0, 0, 0, 15, mark(3, 0)}, {linear, unbound, factor}, colour},
        {"radialblur", {0, 0, 0, 0, 6, mark(3, 1)}, {halves, second, factor}, colour},
        {"radialblur",
         {5, srgb, 0, 0, 8, mark(8, 1), mark(9, 1), occlusionOn},
         {point, second, factor},
         {Format::A8R8G8B8}},
        {"radialblur", {0, 0, 0, 0, 1, mark(8, 1), occlusionOn}, {linear, unbound, factor}, colour},
        {"radialblur", {5, srgb, 0, 0, 7, mark(3, 0)}, {linear, unbound, factor}, {Format::A8R8G8B8}},
        {"radialblur", {0, srgb, 0, 0, 5, mark(3, 1)}, {linear, second, factor}, colour},
        {"radialblur", {0, 0, 0, 0, 9, mark(3, 0)}, {oddHalves, unbound, factor}, {Format::A16B16G16R16F}},
        {"motionvelocity", {0, 0, 0}, {linear, depth}, {Format::A8R8G8B8, Format::A16B16G16R16F}},
        {"motionvelocity", {0, 0, kEncodeDepth24}, {linear, packedDepth}, {Format::A8R8G8B8}},
        {"motionblur", {0, 0, 0, mark(4, 8)}, {linear, velocity}, colour},
        {"motionblur", {0, 0, 0, mark(4, 16), mark(5, 1)}, {halves, velocity}, colour},
        {"motionblur", {5, srgb, 0, mark(4, 6), mark(5, 1)}, {point, velocity}, {Format::A8R8G8B8}},
        {"motionblur", {0, 0, 0, mark(4, 16)}, {pointBorder, velocity}, colour},
        {"motionblur", {5, srgb, 0, mark(4, 8)}, {pointBorder, velocity}, {Format::A8R8G8B8}},
        {"motionblur", {0, 0, 0, mark(4, 8), mark(5, 1)}, {halvesPointBorder, velocity}, colour},
        {"motionblur", {0, srgb, 0, mark(4, 1)}, {halvesPointBorder, velocity}, colour},
        {"motionblur", {0, 0, 0, mark(4, 8)}, {point, velocity}, colour},
        {"motionblur", {5, srgb, 0, mark(4, 16)}, {point, velocity}, {Format::A8R8G8B8}},
        {"motionblur", {0, 0, 0, mark(4, 1)}, {point, velocity}, colour},
        {"motionblur", {0, srgb, 0, mark(4, 8)}, {point, stillVelocity}, colour},
        {"motionblur", {0, 0, 0, mark(4, 7)}, {point, longVelocity}, colour},
        {"motionblur", {5, srgb, 0, mark(4, 16)}, {pointBorder, longVelocity}, {Format::A8R8G8B8}},
        {"blurmaskdownsample", {0, 0, 0, 4}, {linear, depth}, colour},
        {"blurmaskdownsample", {0, 0, kEncodeDepth24, 2, mark(6, 1)}, {halves, packedDepth}, colour},
        {"blurcomposite", {0, 0, 0}, {linear, second}, colour},
        {"blurcomposite", {5, srgb, srgb, mark(10, 1)}, {point, unbound}, {Format::A8R8G8B8}},
        {"blurcomposite", {0, 0, 0, mark(10, 1)}, {halves, second}, colour},
        // 8-bit bilinear pictures eight pixels at once: sRGB read under the mask and the tint, and
        // one without alpha on its own, at a size that is not the target's.
        {"blurcomposite", {5, srgb, srgb, mark(10, 1)}, {linear, second}, {Format::A8R8G8B8}},
        {"blurcomposite",
         {0, srgb, 0},
         {PlainFastMap{Format::X8R8G8B8, 13, 7, kLinear, picture}, unbound},
         colour},
    };
    // The second coordinate: where the radial blur reads its mask.
    testing::expectPlainFastTable(cases, constants, blurFamilyRegisters(), 2.0f);
}

// The gathers over point-sampled half-float pictures, which take eight pixels a group: signed
// fields (so far and near texels, and weights of 0), taps that leave the picture (clamped and the
// border colour), levels rounded to the nearest or none, infinities and no-numbers (signalling
// too) among the texels, pixels of one group on different levels, and rows that end inside a group.
TEST(BlurFilterRunForms, TheBokehGathersOverPointHalvesDrawAsThePlainPathBitForBit) {
    using testing::plainFastFloats;
    using testing::PlainFastMap;
    // The gather needs only these two blocks, though all the family's registers are uploaded.
    const std::vector<ShaderConstant> constants = {plainFastFloats("gDepthOfField", 0, 13),
                                                   plainFastFloats("gBokehTaps", 13, 27)};
    constexpr u32 kPoint = 1, kLinear = 2;
    const char* picture = "FilterSamplerState__FilterTexture0";
    PlainFastMap depth{Format::R32F, 16, 16, kPoint, "FilterPointSampler__FilterDepthTexture"};
    depth.unitDepths = true;
    PlainFastMap signedPoints{Format::A16B16G16R16F, 16, 16, kPoint, picture};
    // Signed halves put the field in alpha on both sides of 0, which gives the far gather taps
    // that weigh nothing.
    signedPoints.signedHalves = true;
    PlainFastMap border = signedPoints;
    border.address = 4;
    // Three levels, point-sampled within a level and, by default, between levels; the two copies
    // below change just the choice of level.
    PlainFastMap nearest = signedPoints;
    nearest.levels = 3;
    PlainFastMap noMip = nearest;
    noMip.noMip = true;
    PlainFastMap blended = nearest;
    // Blends two levels while the texels within each are still point-sampled.
    blended.mipFilter = kLinear;
    PlainFastMap odd{Format::A16B16G16R16F, 16, 16, kPoint, picture};
    odd.oddHalves = true;
    PlainFastMap nan = odd;
    // Taken from the map with odd values and switched to not-a-number values alone.
    nan.oddHalves = false;
    nan.nanHalves = true;
    PlainFastMap signalling = signedPoints;
    signalling.snanHalves = true;
    const std::vector<Format> colour = {Format::A16B16G16R16F, Format::A8R8G8B8};
    struct GatherCase {
        std::vector<u32> words;
        PlainFastMap map;
    };
    const std::vector<GatherCase> cases = {
        {{0, 0, 0, 25, mark(2, 0)}, signedPoints}, {{0, 0, 0, 25, mark(2, 1)}, signedPoints},
        {{0, 0, 0, 16, mark(2, 0)}, border},       {{0, 0, 0, 25, mark(2, 0), mark(11, 1)}, nearest},
        {{0, 0, 0, 12, mark(2, 1)}, nearest},      {{0, 0, 0, 25, mark(2, 0)}, noMip},
        {{0, 0, 0, 9, mark(2, 0)}, blended},       {{0, 0, 0, 25, mark(2, 0)}, odd},
        {{0, 0, 0, 25, mark(2, 1)}, nan},          {{0, kDecodeSrgbRead, 0, 25, mark(2, 0)}, signedPoints},
        {{0, 0, 0, 25, mark(2, 0)}, signalling},   {{0, 0, 0, 16, mark(2, 1)}, signalling},
    };
    // Twelve cases into two formats at two widths make 48 draws. A row of 40 pixels is five whole
    // groups of eight; a row of 37 ends five pixels into its fifth group, which tries the leftover
    // pixels.
    for (size_t i = 0; i < cases.size(); ++i)
        for (const Format target : colour)
            for (const u32 width : {40u, 37u}) {
                testing::PlainFastDraw draw;
                draw.routine = "bokehgather";
                draw.words = cases[i].words;
                draw.constants = constants;
                draw.registers = blurFamilyRegisters();
                // In sampler order: the picture at 0, the depth at 1.
                draw.maps = {cases[i].map, depth};
                draw.target = target;
                draw.width = width;
                SCOPED_TRACE(::testing::Message() << "case " << i << " into format "
                                                  << static_cast<u32>(target) << ", " << width << " wide");
                testing::expectPlainFastAlike(draw);
            }
}

// A reprojection in which the depth moves the point and its w: the far points brought in to the
// depth limit move otherwise than they would from where they lie, and the points whose w falls to 0
// or below it do not move.
TEST(BlurFilterRunForms, TheMotionVelocityWhoseReprojectionReadsTheDepthDrawsAsThePlainPath) {
    using testing::plainFastFloats;
    using testing::PlainFastMap;
    std::vector<std::array<f32, 4>> registers = blurFamilyRegisters();
    // With the next register this makes w = 0.8 d - 0.3 for a clip depth d, as the first two rows
    // give w nothing. At d = 0.5 w is 0.1 and the point moves; below d = 0.375 w is negative and
    // it stays. The same row shifts x by 0.3 d and y by -0.2 d.
    registers[48] = {0.3f, -0.2f, 1.0f, 0.8f};
    registers[49] = {0.02f, -0.01f, 0.0f, -0.3f};
    const std::vector<ShaderConstant> constants = {plainFastFloats("gMotionBlur", 45, 5),
                                                   plainFastFloats("gInverseProjection", 50, 4),
                                                   plainFastFloats("gProjection", 54, 4)};
    constexpr u32 kPoint = 1, kLinear = 2;
    const char* depthName = "FilterPointSampler__FilterDepthTexture";
    const PlainFastMap picture{Format::A8R8G8B8, 16, 16, kLinear, "FilterSamplerState__FilterTexture0"};
    PlainFastMap depth{Format::R32F, 16, 16, kPoint, depthName};
    depth.unitDepths = true;
    const PlainFastMap packedDepth{Format::A8R8G8B8, 16, 16, kPoint, depthName};
    // Float and packed depths both run, as the two are decoded on different paths before the same
    // reprojection.
    const std::vector<PlainFastCase> cases = {
        {"motionvelocity", {0, 0, 0}, {picture, depth}, {Format::A8R8G8B8, Format::A16B16G16R16F}},
        {"motionvelocity", {0, 0, kEncodeDepth24}, {picture, packedDepth}, {Format::A16B16G16R16F}},
    };
    testing::expectPlainFastTable(cases, constants, registers);
}

// The radial blur's taps spread out from the centre to two and a half times the pixel's distance
// and held in no rectangle: many leave the picture, and each address mode brings them back (or
// takes the border) its own way; sizes that are not powers of two, and a picture without alpha.
TEST(BlurFilterRunForms, TheRadialBlurWhoseTapsLeaveThePictureDrawsAsThePlainPath) {
    using testing::plainFastFloats;
    using testing::PlainFastMap;
    std::vector<std::array<f32, 4>> registers = blurFamilyRegisters();
    // An empty rectangle turns the hold off, so the taps are free to leave the picture.
    registers[41] = {0.0f, 0.0f, 0.0f, 0.0f};
    // Scales of 1 to 2.5 about (0.4, 0.55): a pixel at u = 0.9 sends its last tap to 0.4 + 0.5 x
    // 2.5 = 1.65, more than half a picture past the edge.
    registers[42] = {0.4f, 0.55f, 1.0f, 1.5f};
    const std::vector<ShaderConstant> constants = {plainFastFloats("gFilterSourceRect", 41),
                                                   plainFastFloats("gRadialBlur", 42, 3)};
    constexpr u32 kLinear = 2, kWrap = 1, kMirror = 2, kBorder = 4;
    const char* picture = "FilterSamplerState__FilterTexture0";
    // A linearly filtered picture of the given size and address mode; bilinear taps at an edge mix
    // texels from both sides of it, which is where the modes differ.
    const auto map = [&](Format format, u32 width, u32 height, u32 address) {
        PlainFastMap m{format, width, height, kLinear, picture};
        m.address = address;
        return m;
    };
    const PlainFastMap unbound{Format::A8R8G8B8, 8, 8, kLinear, "FilterLinearSampler__FilterTexture2", false};
    const PlainFastMap factor{Format::A8R8G8B8, 1, 1, 1, "FilterPointSampler__OcclusionFactorTexture"};
    const std::vector<Format> colour = {Format::A8R8G8B8, Format::A16B16G16R16F};
    const u32 srgb = kDecodeSrgbRead;
    // Clamp is written as 3 beside the named modes. Sizes such as 13 x 7 and 20 x 9 matter for
    // wrapping and mirroring, where a power of two could be handled by masking bits and other
    // sizes cannot.
    const std::vector<PlainFastCase> cases = {
        {"radialblur",
         {0, 0, 0, 0, 15, mark(3, 0)},
         {map(Format::A8R8G8B8, 16, 16, 3), unbound, factor},
         colour},
        {"radialblur",
         {5, srgb, 0, 0, 9, mark(3, 1)},
         {map(Format::A8R8G8B8, 16, 16, kBorder), unbound, factor},
         {Format::A8R8G8B8}},
        {"radialblur",
         {0, 0, 0, 0, 12, mark(3, 0)},
         {map(Format::A8R8G8B8, 16, 8, kWrap), unbound, factor},
         colour},
        {"radialblur",
         {0, srgb, 0, 0, 15, mark(3, 0)},
         {map(Format::A8R8G8B8, 13, 7, kWrap), unbound, factor},
         colour},
        {"radialblur",
         {0, 0, 0, 0, 8, mark(3, 0)},
         {map(Format::A8R8G8B8, 20, 9, kMirror), unbound, factor},
         colour},
        {"radialblur",
         {0, srgb, 0, 0, 11, mark(3, 0)},
         {map(Format::X8R8G8B8, 12, 10, 3), unbound, factor},
         colour},
    };
    testing::expectPlainFastTable(cases, constants, registers);
}

} // namespace
} // namespace port::gpu::blur_filter_test
