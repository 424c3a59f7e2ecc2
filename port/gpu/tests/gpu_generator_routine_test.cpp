// The particle generators' screen vertices drawn on the software device: a light-shaft slice (its
// corners spread about the centre in the camera plane, its colour times the intensity) and a
// lens-flare element (its quad at its place on the flare line), each through the batch pixel over
// a known background, blended as the primitive lists blend them; the pixels compared with the same
// formulas worked here in double precision.

#include "port/gpu/gpu_shader_internal.h"
#include "port/gpu/tests/gpu_draw_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace port::gpu {
namespace {

using testing::floats;
using testing::Held;
using testing::sampler;
using testing::windowedParameters;

constexpr u32 kGenEncodePlain = 0, kGenDecodePlain = 0;
constexpr u32 kGenOne = 2, kGenSrcAlpha = 5, kGenInvSrcAlpha = 6;

u32 genArgb(u32 r, u32 g, u32 b, u32 a = 255) {
    return a << 24 | r << 16 | g << 8 | b;
}
u32 genChannel(u32 pixel, u32 c) { // 0 red, 1 green, 2 blue
    return (pixel >> (16 - 8 * c)) & 0xFFu;
}

// A slice vertex as the light-shaft draw writes it (32 bytes).
struct GenSliceVertex {
    f32 x, y, z;
    u32 colour; // RGBA8, red in the low byte
    u16 u, v;   // texels
    u16 blockWord;
    u16 intensity; // 8.8 - 32768
    u16 zero;
    s16 s, t; // corner offsets, world units
    u16 textureIndex;
};
static_assert(sizeof(GenSliceVertex) == 32);

// A lens-flare vertex as the flare draw writes it (32 bytes).
struct GenFlareVertex {
    f32 x, y, z;
    u32 colour;
    u16 u, v;
    u16 zero;
    s16 scalar;
    s16 size;  // quad size x 256 - 32768
    s16 angle; // 4096ths of a turn - 32768
    u8 cornerX, cornerY, constant, tag;
};
static_assert(sizeof(GenFlareVertex) == 32);

u32 sliceRoutine() {
    return utilityRoutineId("shaftslicevertex");
}

// The four vertices of a slice of half-width h about `centre`, over the cell (0, 0, w, h) in texels.
std::vector<GenSliceVertex> genSlice(const f32 centre[3], u32 colour, s16 h, u16 cellW, u16 cellH,
                                     s32 intensity88) {
    const s16 s[4] = {static_cast<s16>(-h), h, static_cast<s16>(-h), h};
    const s16 t[4] = {h, h, static_cast<s16>(-h), static_cast<s16>(-h)};
    const u16 u[4] = {0, cellW, 0, cellW}, v[4] = {0, 0, cellH, cellH};
    std::vector<GenSliceVertex> out;
    for (u32 k = 0; k < 4; ++k)
        out.push_back({centre[0], centre[1], centre[2], colour, u[k], v[k], 0x5A11,
                       static_cast<u16>(intensity88 - 32768), 0, s[k], t[k], static_cast<u16>(0 - 128)});
    return out;
}

TEST(ShaftSliceVertexRoutine, SpreadsTheCornerInTheCameraPlaneAndScalesTheColourByTheIntensity) {
    // A camera turned a quarter about y (right world -z, up world +y) and a view-projection with a w
    // column, rows as row vectors.
    const double right[3] = {0, 0, -1}, up[3] = {0, 1, 0};
    const double m[4][4] = {{0.5, 0.1, 0, 0.2}, {0, 0.8, 0.3, 0}, {0.25, 0, 0.5, -0.5}, {1, -2, 0.1, 4}};
    f32 registers[9][4] = {};
    for (u32 r = 0; r < 4; ++r)
        for (u32 k = 0; k < 4; ++k)
            registers[r][k] = static_cast<f32>(m[r][k]);
    const f32 camera[4][4] = {{0, 0, -1, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}, {7, 8, 9, 1}};
    std::memcpy(registers[4], camera, sizeof camera);
    registers[8][0] = 1.0f / 64.0f;
    registers[8][1] = 1.0f / 32.0f;
    ShaderBlobDesc table;
    table.stage = kVertexStage;
    table.routineId = sliceRoutine();
    table.constants = {floats("gViewProjection", 0, 4), floats("gInverseView", 4, 4),
                       floats("gPrimTexelScale", 8)};
    const ShaderRoutineBinding binding = findShaderRoutine(sliceRoutine(), kVertexStage);
    ASSERT_FALSE(binding.isNull);

    const struct Case {
        const char* name;
        s16 s, t;
        u16 u, v;
        s32 intensity88;
    } cases[] = {
        {"top left, whole intensity", -2, 2, 0, 0, 256},
        {"bottom right, half again as bright", 3, -3, 32, 32, 384},
        {"the centre, dimmed to a quarter", 0, 0, 16, 8, 64},
    };
    const f64 centre[3] = {1.5, -2.0, 0.25};
    const f64 colour[4] = {0.2, 0.4, 0.6, 0.8};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const f32 inputs[4][4] = {
            {static_cast<f32>(centre[0]), static_cast<f32>(centre[1]), static_cast<f32>(centre[2]), 1},
            {static_cast<f32>(colour[0]), static_cast<f32>(colour[1]), static_cast<f32>(colour[2]),
             static_cast<f32>(colour[3])},
            {static_cast<f32>(c.u), static_cast<f32>(c.v), static_cast<f32>(static_cast<s16>(0x5A11)),
             static_cast<f32>(static_cast<s16>(static_cast<u16>(c.intensity88 - 32768)))},
            {0, static_cast<f32>(c.s), static_cast<f32>(c.t), -128}};
        f32 outputs[3][4] = {};
        ShaderRoutineContext ctx;
        ctx.table = &table;
        ctx.floatRegisters = registers;
        ctx.floatRegisterCount = 9;
        ctx.inputs = inputs;
        ctx.inputCount = 4;
        ctx.outputs = outputs;
        ctx.outputCount = 3;
        ASSERT_TRUE(binding.entry(ctx));
        double world[4] = {centre[0], centre[1], centre[2], 1.0};
        for (u32 k = 0; k < 3; ++k)
            world[k] += c.s * right[k] + c.t * up[k];
        for (u32 k = 0; k < 4; ++k) {
            double clip = 0;
            for (u32 r = 0; r < 4; ++r)
                clip += world[r] * m[r][k];
            EXPECT_NEAR(outputs[0][k], clip, 1e-4) << k;
        }
        EXPECT_NEAR(outputs[1][0], c.u / 64.0, 1e-6);
        EXPECT_NEAR(outputs[1][1], c.v / 32.0, 1e-6);
        const f64 i = c.intensity88 / 256.0;
        for (u32 k = 0; k < 3; ++k)
            EXPECT_NEAR(outputs[2][k], colour[k] * i, 1e-5) << k;
        EXPECT_NEAR(outputs[2][3], colour[3], 1e-6);
    }
}

TEST(ShaftSliceVertexRoutine, WithoutACameraOrAViewProjectionTheCornerLiesInClipSpaceAlongXAndY) {
    ShaderBlobDesc table;
    table.stage = kVertexStage;
    table.routineId = sliceRoutine();
    table.constants = {floats("gPrimTexelScale", 0)};
    const f32 registers[1][4] = {{0.5f, 0.25f, 0, 0}};
    const ShaderRoutineBinding binding = findShaderRoutine(sliceRoutine(), kVertexStage);
    ASSERT_FALSE(binding.isNull);
    const f32 inputs[4][4] = {{0.25f, -0.5f, 0.75f, 1}, {1, 1, 1, 1}, {2, 4, 0, -32512}, {0, -1, 2, -128}};
    f32 outputs[3][4] = {};
    ShaderRoutineContext ctx;
    ctx.table = &table;
    ctx.floatRegisters = registers;
    ctx.floatRegisterCount = 1;
    ctx.inputs = inputs;
    ctx.inputCount = 4;
    ctx.outputs = outputs;
    ctx.outputCount = 3;
    ASSERT_TRUE(binding.entry(ctx));
    const f32 want[4] = {0.25f - 1.0f, -0.5f + 2.0f, 0.75f, 1.0f};
    for (u32 k = 0; k < 4; ++k)
        EXPECT_FLOAT_EQ(outputs[0][k], want[k]) << k;
    EXPECT_FLOAT_EQ(outputs[1][0], 1.0f);
    EXPECT_FLOAT_EQ(outputs[1][1], 1.0f);
    // A vertex of fewer registers than the layout's is not a slice's: the routine refuses it.
    ctx.inputCount = 3;
    EXPECT_FALSE(binding.entry(ctx));
}

// A 32 x 32 target, vertex data in one buffer, the batch pixel sampling texture 0 point-clamped.
class GeneratorRoutineTest : public ::testing::Test {
protected:
    static constexpr u32 kSide = 32;

    void SetUp() override {
        *mAdapter.out() = createAdapter();
        PresentParameters p = windowedParameters(4, 4);
        ASSERT_EQ(mAdapter->createDevice(0, 1, 1, 0x46, &p, mDevice.out()), kOk);
        ASSERT_EQ(mDevice->createVertexBuffer(4096, 0, 0, Pool::Managed, mBuffer.out()), kOk);
        ASSERT_EQ(mDevice->setRenderState(RenderState::CullMode, 1), kOk);
        ASSERT_EQ(mDevice->beginScene(), kOk);
        Texture* t = makeTexture(kSide, kSide, {}, Usage::kRenderTarget);
        ASSERT_NE(t, nullptr);
        ASSERT_EQ(t->getSurfaceLevel(0, mTarget.out()), kOk);
        ASSERT_EQ(mDevice->setRenderTarget(0, mTarget.get()), kOk);
        for (SamplerState st : {SamplerState::AddressU, SamplerState::AddressV, SamplerState::AddressW})
            ASSERT_EQ(mDevice->setSamplerState(0, st, 3), kOk);
        ASSERT_EQ(mDevice->setSamplerState(0, SamplerState::MagFilter, 1), kOk);
        ASSERT_EQ(mDevice->setSamplerState(0, SamplerState::MinFilter, 1), kOk);
        usePixel();
    }
    void TearDown() override {
        if (mDevice)
            mDevice->endScene();
        mTarget.reset();
        for (Texture* t : mTextures)
            t->release();
    }

    Texture* makeTexture(u32 w, u32 h, const std::vector<u32>& texels, u32 usage = 0) {
        Texture* t = nullptr;
        EXPECT_EQ(mDevice->createTexture(w, h, 1, usage, Format::A8R8G8B8,
                                         usage == Usage::kRenderTarget ? Pool::Default : Pool::Managed, &t),
                  kOk);
        if (t != nullptr && !texels.empty()) {
            LockedRect locked;
            EXPECT_EQ(t->lockRect(0, &locked, nullptr, 0), kOk);
            for (u32 y = 0; y < h; ++y)
                std::memcpy(static_cast<u8*>(locked.bits) + y * locked.pitch, &texels[y * w], 4 * w);
            EXPECT_EQ(t->unlockRect(0), kOk);
        }
        if (t != nullptr)
            mTextures.push_back(t);
        return t;
    }
    void useVertex(u32 routine, std::vector<ShaderConstant> constants) {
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
    void usePixel() {
        ShaderBlobDesc d;
        d.stage = kPixelStage;
        d.routineId = kBatchRoutineId;
        d.constants = {sampler("s__t", 0)};
        d.outputs = {{kUsageColor, 0}};
        d.variantWords = {kGenEncodePlain, kGenDecodePlain};
        const std::vector<u32> code = writeShaderBlob(d);
        ASSERT_EQ(mDevice->createPixelShader(code.data(), static_cast<u32>(code.size()), mPixel.out()), kOk);
        ASSERT_EQ(mDevice->setPixelShader(mPixel.get()), kOk);
    }
    void declare(const std::vector<VertexElement>& e, u32 stride) {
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
    // Alpha (source alpha over the rest) or additive (one and one).
    void blend(bool additive) {
        ASSERT_EQ(mDevice->setRenderState(RenderState::AlphaBlendEnable, 1), kOk);
        ASSERT_EQ(mDevice->setRenderState(RenderState::SrcBlend, additive ? kGenOne : kGenSrcAlpha), kOk);
        ASSERT_EQ(mDevice->setRenderState(RenderState::DestBlend, additive ? kGenOne : kGenInvSrcAlpha), kOk);
    }

    Held<Adapter> mAdapter;
    Held<Device> mDevice;
    Held<VertexBuffer> mBuffer;
    Held<VertexShader> mVertex;
    Held<PixelShader> mPixel;
    Held<VertexDeclaration> mDeclaration;
    Held<Surface> mTarget;
    std::vector<Texture*> mTextures;
};

// What a texel t (0..1 channels) times the vertex colour c (scaled by `gain` in its colour channels)
// lays over the background b: alpha blended or added; in codes.
f64 genBlended(f64 t, f64 c, f64 gain, f64 alpha, f64 b, bool additive) {
    const f64 src = std::min(1.0, t * c * gain);
    const f64 out = additive ? src + b : src * alpha + b * (1.0 - alpha);
    return 255.0 * std::min(1.0, out);
}

TEST_F(GeneratorRoutineTest, ASliceDrawsItsCellsTexelsTimesItsColourAndIntensityAboutItsCentre) {
    // The camera as the slices see it: right x, up y; a view-projection that scales the world by
    // 1/8, so a slice of half-width 2 at the centre spans clip -0.25 .. 0.25: pixels 12-19.
    f32 vs[9][4] = {{0.125f, 0, 0, 0}, {0, 0.125f, 0, 0}, {0, 0, 1, 0},
                    {0, 0, 0, 1},      {1, 0, 0, 0},      {0, 1, 0, 0},
                    {0, 0, 1, 0},      {0, 0, 0, 1},      {1.0f / 2, 1.0f / 2, 0, 0}};
    useVertex(sliceRoutine(),
              {floats("gViewProjection", 0, 4), floats("gInverseView", 4, 4), floats("gPrimTexelScale", 8)});
    ASSERT_EQ(mDevice->setVertexShaderConstantF(0, vs[0], 9), kOk);
    // The shaft-slice layout: centre, colour bytes, texel and words, zero, offsets and texture index.
    declare({{0, 0, kVertexFloat3, 0, 0, 0},
             {0, 12, kVertexUByte4N, 0, 10, 0},
             {0, 16, kVertexShort4, 0, 5, 0},
             {0, 24, kVertexShort4, 0, 5, 1},
             {kVertexElementEndStream, 0, kVertexUnused, 0, 0, 0}},
            sizeof(GenSliceVertex));
    // A 2 x 2 texture, one texel a quarter of the slice.
    const u32 texels[4] = {genArgb(255, 128, 64, 255), genArgb(64, 255, 128, 192), genArgb(32, 64, 255, 128),
                           genArgb(200, 200, 200, 255)};
    ASSERT_EQ(mDevice->setTexture(0, makeTexture(2, 2, {texels, texels + 4})), kOk);
    const u32 background = genArgb(40, 80, 120);
    const f32 centre[3] = {0, 0, 0.5f};
    const struct Case {
        const char* name;
        u32 colour; // RGBA8
        s32 intensity88;
        bool additive;
    } cases[] = {
        {"alpha blended at whole intensity", 0xC0A0C080u, 256, false},
        {"alpha blended, half again as bright", 0x80806040u, 384, false},
        {"added, dimmed to a half", 0xFFFFFFFFu, 128, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        blend(c.additive);
        const std::vector<GenSliceVertex> quad = genSlice(centre, c.colour, 2, 2, 2, c.intensity88);
        write(quad.data(), quad.size() * sizeof quad[0]);
        ASSERT_EQ(mDevice->clear(0, nullptr, ClearFlag::kTarget, background, 1.0f, 0), kOk);
        ASSERT_EQ(mDevice->drawPrimitive(PrimitiveType::TriangleStrip, 0, 2), kOk);
        const f64 gain = c.intensity88 / 256.0;
        // Texel (i, j) covers the slice's quarter: columns 12-15 or 16-19, rows 12-15 or 16-19 (v
        // grows down the picture as t falls).
        for (u32 j = 0; j < 2; ++j)
            for (u32 i = 0; i < 2; ++i) {
                SCOPED_TRACE("texel " + std::to_string(i) + "," + std::to_string(j));
                const u32 texel = texels[j * 2 + i];
                const u32 got = mTarget->pixel(13 + 4 * i, 13 + 4 * j);
                const f64 alpha = ((texel >> 24) / 255.0) * ((c.colour >> 24) / 255.0);
                for (u32 k = 0; k < 3; ++k)
                    EXPECT_NEAR(genChannel(got, k),
                                genBlended(genChannel(texel, k) / 255.0,
                                           ((c.colour >> (8 * k)) & 0xFFu) / 255.0, gain, alpha,
                                           genChannel(background, k) / 255.0, c.additive),
                                3.0)
                        << "channel " << k;
            }
        // Beyond the half-width the picture is the background.
        for (const u32 at :
             {mTarget->pixel(10, 16), mTarget->pixel(21, 16), mTarget->pixel(16, 10), mTarget->pixel(16, 21)})
            EXPECT_EQ(at & 0xFFFFFFu, background & 0xFFFFFFu);
    }
}

TEST_F(GeneratorRoutineTest, AFlareElementLiesOnTheLineThroughItsSourceAndTheCentreInItsColour) {
    // The lens-flare layout: position, colour bytes, texel and words, size and angle, corner bytes.
    useVertex(kLensFlareVertexRoutineId, {floats("gPrimScreen", 0), floats("gPrimTexelScale", 1)});
    const f32 screen[2][4] = {{1.0f / kSide, -1.0f / kSide, 0, 0}, {1.0f / 16, 1.0f / 16, 0, 0}};
    ASSERT_EQ(mDevice->setVertexShaderConstantF(0, screen[0], 2), kOk);
    declare({{0, 0, kVertexFloat2, 0, 0, 0},
             {0, 12, kVertexUByte4N, 0, 10, 0},
             {0, 16, kVertexShort4, 0, 5, 0},
             {0, 24, kVertexShort2, 0, 5, 1},
             {0, 28, kVertexUByte4, 0, 5, 2},
             {kVertexElementEndStream, 0, kVertexUnused, 0, 0, 0}},
            sizeof(GenFlareVertex));
    const u32 texel = genArgb(240, 200, 160, 200);
    ASSERT_EQ(mDevice->setTexture(0, makeTexture(1, 1, {texel})), kOk);
    const u32 background = genArgb(20, 60, 100);
    // A 16-texel cell about its pivot (8, 8) at quad size 32: 8 pixels a side, 4 each way.
    constexpr u32 kPivot = 8, kCell = 16;
    constexpr f64 kHalf = 4.0;
    const struct Case {
        const char* name;
        f64 source[2]; // the source's screen point
        f64 line;      // the element's line position
        u32 colour;
        bool additive;
    } cases[] = {
        {"at the source", {8, 10}, 0.0, 0xFF4080FFu, false},
        {"three quarters along, alpha", {6, 10}, 0.75, 0x80FFC080u, false},
        {"at the mirrored point, added", {9, 7}, 1.0, 0xFF406080u, true},
        {"at the centre", {5, 27}, 0.5, 0xC0C0C0C0u, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        blend(c.additive);
        // The element's place: (1 - t) source + t (the source mirrored through the centre).
        const f64 x = (1.0 - c.line) * c.source[0] + c.line * (kSide - c.source[0]);
        const f64 y = (1.0 - c.line) * c.source[1] + c.line * (kSide - c.source[1]);
        GenFlareVertex quad[4];
        for (u32 k = 0; k < 4; ++k) {
            const s32 ox = (k & 1) ? static_cast<s32>(kCell - kPivot) : -static_cast<s32>(kPivot);
            const s32 oy = (k & 2) ? static_cast<s32>(kCell - kPivot) : -static_cast<s32>(kPivot);
            quad[k] = {static_cast<f32>(x),
                       static_cast<f32>(y),
                       0.0f,
                       c.colour,
                       static_cast<u16>((k & 1) ? kCell : 0),
                       static_cast<u16>((k & 2) ? kCell : 0),
                       0,
                       static_cast<s16>(256 - 32768),
                       static_cast<s16>(32 * 256 - 32768),
                       static_cast<s16>(0 - 32768),
                       static_cast<u8>((ox >> 2) + 128),
                       static_cast<u8>((oy >> 2) + 128),
                       0x90,
                       0};
        }
        write(quad, sizeof quad);
        ASSERT_EQ(mDevice->clear(0, nullptr, ClearFlag::kTarget, background, 1.0f, 0), kOk);
        ASSERT_EQ(mDevice->drawPrimitive(PrimitiveType::TriangleStrip, 0, 2), kOk);
        const u32 px = static_cast<u32>(std::floor(x)), py = static_cast<u32>(std::floor(y));
        const u32 got = mTarget->pixel(px, py);
        const f64 alpha = ((texel >> 24) / 255.0) * ((c.colour >> 24) / 255.0);
        for (u32 k = 0; k < 3; ++k)
            EXPECT_NEAR(genChannel(got, k),
                        genBlended(genChannel(texel, k) / 255.0, ((c.colour >> (8 * k)) & 0xFFu) / 255.0, 1.0,
                                   alpha, genChannel(background, k) / 255.0, c.additive),
                        3.0)
                << "channel " << k;
        // A pixel past the quad's edge, on each side, keeps the background.
        const f64 beyond = kHalf + 1.5;
        const f64 around[4][2] = {{x - beyond, y}, {x + beyond, y}, {x, y - beyond}, {x, y + beyond}};
        for (const auto& a : around) {
            if (a[0] < 0 || a[1] < 0 || a[0] >= kSide || a[1] >= kSide)
                continue;
            EXPECT_EQ(mTarget->pixel(static_cast<u32>(a[0]), static_cast<u32>(a[1])) & 0xFFFFFFu,
                      background & 0xFFFFFFu)
                << a[0] << "," << a[1];
        }
    }
}

} // namespace
} // namespace port::gpu
