// The GPU particle buffers' routines through the device, their vertices laid out as the engine's
// buffers write them, each pixel against its formula in double precision: an additive quad over a
// known background, a quad's pattern cell, the colour filter, the depth blend, a node quad's place
// and colour at its age, and the GPU ribbon pairs against the CPU ribbons' vertex routine.

#include "port/gpu/gpu_shader.h"
#include "port/gpu/gpu_shader_internal.h"
#include "port/gpu/tests/gpu_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace port::gpu::testing {
namespace {

constexpr u32 kParticleSize = 16;

// The point and quad vertex of the engine's arena buffers.
struct QuadVertex {
    f32 x, y, z;
    u32 colour; // RGBA8, red in the low byte
    s16 size, cell, scalar, angle;
    s16 corner[2];
    u32 unused;
};
static_assert(sizeof(QuadVertex) == 32);

// The node buffer's vertex.
struct NodeVertex {
    s16 position[3];
    s16 zero;
    u32 colour;
    s16 corner[2];
    u16 valueU, lifetime;
    u8 cell, angle, unused0, byteF;
    u16 phase, spin; // + 32768
    u32 unused1;
};
static_assert(sizeof(NodeVertex) == 32);

// The size word of a quad `size` world units across a 64-texel cell's span.
s16 sizeWord(f64 size) {
    return static_cast<s16>(std::lround(size * 256.0) - 32768);
}

f64 unit(u32 word, u32 shift) {
    return static_cast<f64>((word >> shift) & 0xFF) / 255.0;
}

class GpuParticleRoutineTest : public ::testing::Test {
protected:
    void SetUp() override {
        *mAdapter.out() = createAdapter();
        PresentParameters p = windowedParameters(kParticleSize, kParticleSize);
        ASSERT_EQ(mAdapter->createDevice(0, 1, 1, 0x46, &p, mDevice.out()), kOk);
        ASSERT_EQ(mDevice->getBackBuffer(0, 0, mBack.out()), kOk);
        ASSERT_EQ(mDevice->createVertexBuffer(4096, 0, 0, Pool::Managed, mBuffer.out()), kOk);
        ASSERT_EQ(mDevice->setRenderState(RenderState::CullMode, 1), kOk);
        ASSERT_EQ(mDevice->beginScene(), kOk);
    }
    void TearDown() override {
        if (mDevice) {
            mDevice->setTexture(0, nullptr);
            mDevice->endScene();
        }
    }

    // The layout's elements (type and offset, each its own register), the routines and their
    // constants: the view-projection (world units to pixels, y down) in registers 0-3, the vertex
    // routine's `vertexConstants` from 4 on, the pixel's at 0 with `pixelWords` after its encode
    // and decode words.
    void use(std::vector<std::pair<u8, u16>> layout, const char* vertexRoutine,
             std::vector<ShaderConstant> vertexConstants, std::vector<u32> vertexWords,
             const char* pixelRoutine, std::vector<ShaderConstant> pixelConstants,
             std::vector<u32> pixelWords) {
        std::vector<VertexElement> elements;
        for (u32 i = 0; i < layout.size(); ++i)
            elements.push_back({0, layout[i].second, layout[i].first, 0, 5, static_cast<u8>(i)});
        elements.push_back({kVertexElementEndStream, 0, 17, 0, 0, 0});
        ASSERT_EQ(mDevice->createVertexDeclaration(elements.data(), mDeclaration.out()), kOk);
        ASSERT_EQ(mDevice->setVertexDeclaration(mDeclaration.get()), kOk);
        ASSERT_EQ(mDevice->setStreamSource(0, mBuffer.get(), 0, 32), kOk);
        ShaderBlobDesc vertex;
        vertex.stage = kVertexStage;
        vertex.routineId = utilityRoutineId(vertexRoutine);
        vertex.constants = {floats("gViewProjection", 0, 4)};
        vertex.constants.insert(vertex.constants.end(), vertexConstants.begin(), vertexConstants.end());
        vertex.variantWords = std::move(vertexWords);
        vertex.outputs = {{0, 0}, {5, 0}, {5, 1}, {5, 2}};
        const std::vector<u32> vertexCode = writeShaderBlob(vertex);
        ASSERT_EQ(mDevice->createVertexShader(vertexCode.data(), static_cast<u32>(vertexCode.size()),
                                              mVertex.out()),
                  kOk);
        ASSERT_FALSE(mVertex->isNullRoutine());
        ASSERT_EQ(mDevice->setVertexShader(mVertex.get()), kOk);
        ShaderBlobDesc pixel;
        pixel.stage = kPixelStage;
        pixel.routineId = utilityRoutineId(pixelRoutine);
        pixel.constants = std::move(pixelConstants);
        pixel.constants.push_back(sampler("FilterTexture0", 0));
        pixel.outputs = {{kUsageColor, 0}};
        pixel.variantWords = {0, 0};
        pixel.variantWords.insert(pixel.variantWords.end(), pixelWords.begin(), pixelWords.end());
        const std::vector<u32> pixelCode = writeShaderBlob(pixel);
        ASSERT_EQ(
            mDevice->createPixelShader(pixelCode.data(), static_cast<u32>(pixelCode.size()), mPixel.out()),
            kOk);
        ASSERT_FALSE(mPixel->isNullRoutine());
        ASSERT_EQ(mDevice->setPixelShader(mPixel.get()), kOk);
        const f32 toPixels[16] = {
            2.0f / kParticleSize, 0, 0, 0, 0, -2.0f / kParticleSize, 0, 0, 0, 0, 1, 0, -1, 1, 0, 1};
        ASSERT_EQ(mDevice->setVertexShaderConstantF(0, toPixels, 4), kOk);
    }
    void useQuads(std::vector<ShaderConstant> vertexConstants,
                  std::vector<ShaderConstant> pixelConstants = {}, std::vector<u32> pixelWords = {}) {
        use({{kVertexFloat3, 0}, {kVertexUByte4N, 12}, {kVertexShort4, 16}, {kVertexShort2, 24}},
            "gpuparticlevertex", std::move(vertexConstants), {}, "gpuparticle", std::move(pixelConstants),
            std::move(pixelWords));
    }
    // A texture of `width` x `height` A8R8G8B8 texels `texelAt(x, y)` at sampler 0, point sampled.
    template <class TexelAt> void useTexture(u32 width, u32 height, TexelAt texelAt) {
        ASSERT_EQ(
            mDevice->createTexture(width, height, 1, 0, Format::A8R8G8B8, Pool::Managed, mTexture.out()),
            kOk);
        fillTexels(*mTexture.get(), width, height, texelAt);
        ASSERT_EQ(mDevice->setTexture(0, mTexture.get()), kOk);
    }
    void blendAdditive() {
        ASSERT_EQ(mDevice->setRenderState(RenderState::AlphaBlendEnable, 1), kOk);
        ASSERT_EQ(mDevice->setRenderState(RenderState::SrcBlend, 5), kOk);  // source alpha
        ASSERT_EQ(mDevice->setRenderState(RenderState::DestBlend, 2), kOk); // one
    }
    template <class V> void drawQuads(const std::vector<V>& quads) {
        std::vector<V> corners;
        for (const V& q : quads)
            for (u32 k = 0; k < 4; ++k) {
                V v = q;
                v.corner[0] = static_cast<s16>((k & 1) != 0 ? std::abs(q.corner[0]) : -std::abs(q.corner[0]));
                v.corner[1] = static_cast<s16>((k & 2) != 0 ? std::abs(q.corner[1]) : -std::abs(q.corner[1]));
                corners.push_back(v);
            }
        void* at = nullptr;
        ASSERT_EQ(mBuffer->lock(0, 0, &at, 0), kOk);
        std::memcpy(at, corners.data(), corners.size() * sizeof(V));
        ASSERT_EQ(mBuffer->unlock(), kOk);
        for (u32 first = 0; first < corners.size(); first += 4)
            ASSERT_EQ(mDevice->drawPrimitive(PrimitiveType::TriangleStrip, first, 2), kOk);
    }
    void setVertexRegisters(u32 first, const std::vector<f32>& values) {
        ASSERT_EQ(
            mDevice->setVertexShaderConstantF(first, values.data(), static_cast<u32>(values.size() / 4)),
            kOk);
    }
    void expectNear(u32 x, u32 y, const f64 rgb[3]) {
        SCOPED_TRACE(::testing::Message() << "pixel " << x << "," << y);
        const u32 p = mBack->pixel(x, y);
        const u32 shifts[3] = {16, 8, 0};
        for (u32 k = 0; k < 3; ++k)
            EXPECT_NEAR(static_cast<f64>(channel(p, shifts[k])), std::clamp(rgb[k], 0.0, 1.0) * 255.0, 3.0)
                << "channel " << k;
    }

    Held<Adapter> mAdapter;
    Held<Device> mDevice;
    Held<Surface> mBack;
    Held<VertexBuffer> mBuffer;
    Held<VertexShader> mVertex;
    Held<PixelShader> mPixel;
    Held<VertexDeclaration> mDeclaration;
    Held<Texture> mTexture;
};

QuadVertex quadAt(f32 x, f32 y, u32 colour, f64 size) {
    QuadVertex q{};
    q.x = x;
    q.y = y;
    q.z = 0.5f;
    q.colour = colour;
    q.size = sizeWord(size);
    q.cell = -32768;
    q.angle = -32768; // unturned
    q.corner[0] = q.corner[1] = 32767;
    return q;
}

// The texture size (width, height, reciprocals) at register 4, the pattern (origin, cell size,
// columns; cell count) at 5 and 6.
const std::vector<ShaderConstant> kQuadConstants = {floats("gParticleTextureSize", 4),
                                                    floats("gParticlePattern", 5, 2),
                                                    floats("gParticleDepthBlend", 7), floats("gView", 8, 4)};

TEST_F(GpuParticleRoutineTest, AnAdditiveQuadAddsItsTexturedColourTimesAlphaToTheBackground) {
    const struct Case {
        const char* what;
        u32 background; // 0xXXRRGGBB
        u32 colour;     // RGBA8, red low
        u32 texel;      // 0xAARRGGBB
    } cases[] = {
        {"opaque white texel", 0xFF203040u, 0xFF80C0FFu, 0xFFFFFFFFu},
        {"half alpha, grey texel", 0xFF102030u, 0x80FF8040u, 0xFF808080u},
        {"the texel's alpha", 0xFF404040u, 0xFF2060A0u, 0x40FFC080u},
        {"past white clamps", 0xFFC0C0C0u, 0xFFFFFFFFu, 0xFFFFFFFFu},
    };
    useQuads(kQuadConstants);
    blendAdditive();
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        useTexture(1, 1, [&](u32, u32) { return t.texel; });
        // A 64 x 64 texture of the 64-texel default cell: the whole 1 x 1 texture reads the one texel.
        setVertexRegisters(4, {64, 64, 1.0f / 64, 1.0f / 64, 0, 0, 64, 1, 1, 0, 0, 0, 0, 0, 0, 0});
        ASSERT_EQ(mDevice->clear(0, nullptr, ClearFlag::kTarget, t.background, 1.0f, 0), kOk);
        // 8 world units across: pixels 4-11.
        drawQuads(std::vector<QuadVertex>{quadAt(8, 8, t.colour, 8.0)});
        const f64 alpha = unit(t.colour, 24) * unit(t.texel, 24);
        f64 expected[3];
        for (u32 k = 0; k < 3; ++k)
            expected[k] =
                unit(t.background, 16 - 8 * k) + unit(t.colour, 8 * k) * unit(t.texel, 16 - 8 * k) * alpha;
        const u32 inside[3][2] = {{8, 8}, {5, 10}, {10, 5}};
        for (const auto& at : inside)
            expectNear(at[0], at[1], expected);
        // Outside the quad the background stays.
        const u32 outside[2][2] = {{2, 8}, {8, 13}};
        for (const auto& at : outside)
            EXPECT_EQ(mBack->pixel(at[0], at[1]), t.background) << at[0] << "," << at[1];
    }
}

TEST_F(GpuParticleRoutineTest, AQuadShowsItsPatternCell) {
    // Four 16-texel cells, each a colour of its own: in two columns on a 32 x 32 texture, or in one
    // column on a 16 x 64 one.
    const u32 colours[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFF00u};
    const struct Case {
        const char* what;
        u32 columns, width, height;
    } cases[] = {{"two columns", 2, 32, 32}, {"one column", 1, 16, 64}};
    useQuads(kQuadConstants);
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        useTexture(t.width, t.height, [&](u32 x, u32 y) { return colours[(y / 16) * t.columns + x / 16]; });
        const f32 w = static_cast<f32>(t.width), h = static_cast<f32>(t.height);
        setVertexRegisters(
            4, {w, h, 1.0f / w, 1.0f / h, 0, 0, 16, static_cast<f32>(t.columns), 4, 0, 0, 0, 0, 0, 0, 0});
        for (u32 cell = 0; cell < 4; ++cell) {
            SCOPED_TRACE(cell);
            ASSERT_EQ(mDevice->clear(0, nullptr, ClearFlag::kTarget, 0xFF000000u, 1.0f, 0), kOk);
            // A 16-texel cell spans size x 16 / 64: size 32 is 8 world units.
            QuadVertex q = quadAt(8, 8, 0xFFFFFFFFu, 32.0);
            q.cell = static_cast<s16>(cell - 32768);
            drawQuads(std::vector<QuadVertex>{q});
            const u32 c = colours[cell];
            const f64 rgb[3] = {unit(c, 16), unit(c, 8), unit(c, 0)};
            expectNear(8, 8, rgb);
            expectNear(5, 6, rgb);
            EXPECT_EQ(mBack->pixel(2, 8), 0xFF000000u);
        }
    }
}

TEST_F(GpuParticleRoutineTest, TheColourFilterTheOptionSelectsActsOnTheTexturedColour) {
    const f64 weights[3] = {0.2126, 0.7152, 0.0722};
    const u32 colour = 0xFF3080E0u; // r 0xE0, g 0x80, b 0x30
    const f64 c[3] = {unit(colour, 0), unit(colour, 8), unit(colour, 16)};
    const f64 l = weights[0] * c[0] + weights[1] * c[1] + weights[2] * c[2];
    const struct Case {
        const char* what;
        std::vector<u32> words;
        f64 a, b;
        f64 expected[3];
    } cases[] = {
        {"no option: no filter", {}, 1.0, 1.0, {c[0], c[1], c[2]}},
        {"toward grey, all the way", {0x47F00001}, 1.0, 1.0, {l, l, l}},
        {"toward grey, a quarter",
         {0x47F00001},
         0.25,
         1.0,
         {c[0] + 0.25 * (l - c[0]), c[1] + 0.25 * (l - c[1]), c[2] + 0.25 * (l - c[2])}},
        {"negative", {0x47F00002}, 1.0, 1.0, {1 - c[0], 1 - c[1], 1 - c[2]}},
        {"positive: grey by B", {0x47F00003}, 1.0, 0.5, {l * 0.5, l * 0.5, l * 0.5}},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        useQuads(kQuadConstants, {floats("gParticleFilterWeights", 0), floats("gParticleFilterValues", 1)},
                 t.words);
        const f32 filter[8] = {static_cast<f32>(weights[0]),
                               static_cast<f32>(weights[1]),
                               static_cast<f32>(weights[2]),
                               0,
                               static_cast<f32>(t.a),
                               static_cast<f32>(t.b),
                               0,
                               0};
        ASSERT_EQ(mDevice->setPixelShaderConstantF(0, filter, 2), kOk);
        // No texture: the colour alone.
        setVertexRegisters(4, std::vector<f32>(16, 0.0f));
        ASSERT_EQ(mDevice->clear(0, nullptr, ClearFlag::kTarget, 0xFF000000u, 1.0f, 0), kOk);
        drawQuads(std::vector<QuadVertex>{quadAt(8, 8, colour, 8.0)});
        expectNear(8, 8, t.expected);
    }
}

TEST_F(GpuParticleRoutineTest, TheDepthBlendFadesAlphaByViewDepth) {
    useQuads(kQuadConstants);
    ASSERT_EQ(mDevice->setRenderState(RenderState::AlphaBlendEnable, 1), kOk);
    ASSERT_EQ(mDevice->setRenderState(RenderState::SrcBlend, 5), kOk);
    ASSERT_EQ(mDevice->setRenderState(RenderState::DestBlend, 6), kOk); // inverse source alpha
    const struct Case {
        const char* what;
        f32 blend[4]; // near start, near end, far start, far end
        f32 eyeZ;     // the view's translation: the quad at depth -(0.5 + eyeZ)
        f64 share;
    } cases[] = {
        {"no blend set", {0, 0, 0, 0}, -10.0f, 1.0},
        {"half way in from near", {2, 6, 100, 200}, -4.5f, 0.5},
        {"nearer than near start", {2, 6, 100, 200}, -1.5f, 0.0},
        {"a quarter out toward far", {0, 0, 10, 30}, -15.5f, 0.75},
        {"past far end", {0, 0, 10, 30}, -40.0f, 0.0},
    };
    const u32 colour = 0xFFFFFFFFu;
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        std::vector<f32> registers = {0, 0, 0, 0, 0,          0,          0,          0,
                                      0, 0, 0, 0, t.blend[0], t.blend[1], t.blend[2], t.blend[3]};
        // gView: the identity moved along z.
        const f32 view[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, t.eyeZ, 1};
        registers.insert(registers.end(), view, view + 16);
        setVertexRegisters(4, registers);
        ASSERT_EQ(mDevice->clear(0, nullptr, ClearFlag::kTarget, 0xFF000000u, 1.0f, 0), kOk);
        drawQuads(std::vector<QuadVertex>{quadAt(8, 8, colour, 8.0)});
        const f64 rgb[3] = {t.share, t.share, t.share};
        expectNear(8, 8, rgb);
    }
}

// A node quad: placed by its age along the node's points and extents through the node matrix,
// coloured by the keys at that age.
TEST_F(GpuParticleRoutineTest, ANodeQuadStandsAndShinesWhereItsAgeTakesItAlongTheKeys) {
    use({{kVertexShort4, 0},
         {kVertexUByte4N, 8},
         {kVertexShort4, 12},
         {kVertexUByte4, 20},
         {kVertexShort2, 24}},
        "gpunodevertex",
        {floats("gNodeMatrix", 4, 4), floats("gNodePoints", 8, 4), floats("gNodeValues", 12),
         floats("gNodeExtents", 13, 4), floats("gNodeColours", 17, 4)},
        {}, "gpunode", {}, {});
    // Over black by its alpha: the pixel is the colour times the keys' alpha.
    ASSERT_EQ(mDevice->setRenderState(RenderState::AlphaBlendEnable, 1), kOk);
    ASSERT_EQ(mDevice->setRenderState(RenderState::SrcBlend, 5), kOk);
    ASSERT_EQ(mDevice->setRenderState(RenderState::DestBlend, 6), kOk);
    const f32 points[16] = {0, 0, 0, 0, 2, 0, 0, 0, 4, 2, 0, 0, 4, 6, 0, 0};
    const f32 extents[16] = {0, 0, 0, 0, 2, 2, 0, 0, 2, 2, 0, 0, 0, 0, 0, 0};
    const f32 colours[16] = {1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 0.5f, 1, 1, 1, 1};
    const struct Case {
        const char* what;
        f32 clock;     // Q
        s16 phase;     // W
        u16 lifetime;  // V
        s16 offset[2]; // the position in the node's space, 32767ths of the extent
        f64 t;         // the age the test expects
    } cases[] = {
        {"at birth", 0.0f, 0, 90, {0, 0}, 0.0},
        {"half way", 40.0f, 5, 90, {0, 0}, 0.5},
        {"half way, off along its extent", 45.0f, 0, 90, {16384, -32767}, 0.5},
        {"the clock wrapped past the lifetime", 195.0f, 0, 90, {0, 0}, 1.0 / 6.0},
        {"a phase taking it back", 10.0f, -40, 90, {0, 0}, 60.0 / 90.0},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        std::vector<f32> registers = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 3, 4, 0.5f, 1}; // moved by (3, 4)
        registers.insert(registers.end(), points, points + 16);
        const f32 values[4] = {360, t.clock, 1, 0};
        registers.insert(registers.end(), values, values + 4);
        registers.insert(registers.end(), extents, extents + 16);
        registers.insert(registers.end(), colours, colours + 16);
        setVertexRegisters(4, registers);
        ASSERT_EQ(mDevice->clear(0, nullptr, ClearFlag::kTarget, 0xFF000000u, 1.0f, 0), kOk);
        NodeVertex v{};
        v.position[0] = t.offset[0];
        v.position[1] = t.offset[1];
        v.colour = 0x00FFFFFFu;         // the vertex's alpha is not read: the keys' is
        v.corner[0] = v.corner[1] = 64; // without a texture 64 units are one world unit: 2 across
        v.lifetime = t.lifetime;
        v.angle = 128;
        v.phase = static_cast<u16>(t.phase + 32768);
        v.spin = 32768;
        drawQuads(std::vector<NodeVertex>{v});
        // Along the keys a third of the life apart.
        const f64 at = t.t * 3.0;
        const u32 k = std::min(static_cast<u32>(at), 2u);
        const f64 f = at - k;
        const auto key = [&](const f32* keys, u32 i) {
            return keys[4 * k + i] + (keys[4 * k + 4 + i] - keys[4 * k + i]) * f;
        };
        const f64 place[2] = {3 + key(points, 0) + t.offset[0] / 32767.5 * key(extents, 0),
                              4 + key(points, 1) + t.offset[1] / 32767.5 * key(extents, 1)};
        // The quad's centre pixel (the view keeps world y as the pixels' y).
        const u32 x = static_cast<u32>(std::lround(place[0])), y = static_cast<u32>(std::lround(place[1]));
        ASSERT_LT(x, kParticleSize);
        ASSERT_LT(y, kParticleSize);
        const f64 alpha = key(colours, 3);
        const f64 rgb[3] = {key(colours, 0) * alpha, key(colours, 1) * alpha, key(colours, 2) * alpha};
        expectNear(x, y, rgb);
        // Two world units beyond its place, nothing.
        EXPECT_EQ(mBack->pixel(std::min(x + 3, kParticleSize - 1), y), 0xFF000000u);
    }
}

// A node without colour keys takes white ones; a textured node shows its cell of the texture's
// grid, its corners in texels of a cell.
TEST_F(GpuParticleRoutineTest, ANodeQuadWithoutKeysIsWhiteAndATexturedOneShowsItsCell) {
    const u32 colours[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFF00u};
    useTexture(32, 32, [&](u32 x, u32 y) { return colours[(y / 16) * 2 + x / 16]; });
    const struct Case {
        const char* what;
        bool textured;
        u8 cell;
        f32 clock;    // Q: the age is clock / 90
        f32 grid[2];  // rows, columns
        u32 probe[2]; // a pixel inside the quad
        s32 texel;    // the cell's colour there, -1 for no texture
        f32 left;     // the rectangle's left edge (it reaches the right one)
    } cases[] = {
        {"no keys, no texture, at birth", false, 0, 0, {2, 2}, {7, 9}, -1, 0},
        {"no keys, half way", false, 0, 45, {2, 2}, {7, 9}, -1, 0},
        {"no keys, near its end", false, 0, 85, {2, 2}, {7, 9}, -1, 0},
        {"cell 1", true, 1, 0, {2, 2}, {7, 9}, 1, 0},
        {"cell 3", true, 3, 0, {2, 2}, {7, 9}, 3, 0},
        // No grid: the whole rectangle is the one cell; its far corner from the first vertex.
        {"no grid", true, 0, 0, {0, 0}, {6, 6}, 2, 0},
        // The texture's right half in one column of two cells: the second is its lower quarter.
        {"the right half, one column", true, 1, 0, {2, 1}, {7, 9}, 3, 0.5f},
    };
    // Over black by its alpha: a keyless node's is 1.
    ASSERT_EQ(mDevice->setRenderState(RenderState::AlphaBlendEnable, 1), kOk);
    ASSERT_EQ(mDevice->setRenderState(RenderState::SrcBlend, 5), kOk);
    ASSERT_EQ(mDevice->setRenderState(RenderState::DestBlend, 6), kOk);
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        std::vector<ShaderConstant> constants = {floats("gNodeMatrix", 4, 4), floats("gNodePoints", 8, 4),
                                                 floats("gNodeValues", 12)};
        if (t.textured)
            constants.insert(constants.end(), {floats("gNodeTextureSize", 13), floats("gNodeTextureRect", 14),
                                               floats("gNodeTextureValues", 15)});
        use({{kVertexShort4, 0},
             {kVertexUByte4N, 8},
             {kVertexShort4, 12},
             {kVertexUByte4, 20},
             {kVertexShort2, 24}},
            "gpunodevertex", constants, t.textured ? std::vector<u32>{0x47F10001} : std::vector<u32>{},
            "gpunode", {}, {});
        // The node matrix placing it at (8, 8), its points all at the node, the clock, then the
        // texture's size, its rectangle and the grid.
        std::vector<f32> registers = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 8, 8, 0.5f, 1};
        registers.resize(registers.size() + 16, 0.0f);
        const f32 rest[16] = {360,    t.clock, 1, 0, 32,        32,        1.0f / 32, 1.0f / 32,
                              t.left, 0,       1, 1, t.grid[0], t.grid[1], 4,         0};
        registers.insert(registers.end(), rest, rest + 16);
        setVertexRegisters(4, registers);
        ASSERT_EQ(mDevice->clear(0, nullptr, ClearFlag::kTarget, 0xFF000000u, 1.0f, 0), kOk);
        NodeVertex v{};
        v.colour = 0x00C04080u; // r 0x80, g 0x40, b 0xC0
        // Three world units across: 96 units over the 64 of no texture, 24 over a 16-texel cell; six
        // over the whole 32-texel texture.
        v.corner[0] = v.corner[1] = !t.textured ? 96 : t.grid[0] != 0 ? 24 : 96;
        v.lifetime = 90;
        v.cell = t.cell;
        v.angle = 128;
        v.phase = v.spin = 32768;
        drawQuads(std::vector<NodeVertex>{v});
        // A texel times the vertex colour.
        const u32 shifts[3] = {16, 8, 0};
        f64 rgb[3];
        for (u32 k = 0; k < 3; ++k)
            rgb[k] = unit(v.colour, 8 * k) * (t.texel >= 0 ? unit(colours[t.texel], shifts[k]) : 1.0);
        expectNear(t.probe[0], t.probe[1], rgb);
        EXPECT_EQ(mBack->pixel(8, 12), 0xFF000000u);
    }
}

// The GPU ribbon pair of a point and the CPU ribbon pair of the same point, width and tangent land
// on the same place, so the two paths draw the same ribbon.
TEST(GpuRibbonVertexRoutine, PlacesAPairWhereTheCpuRibbonVertexDoes) {
    ShaderBlobDesc table;
    table.stage = kVertexStage;
    table.constants = {floats("gViewProjection", 0, 4), floats("gInverseView", 4, 4)};
    // A perspective-free view-projection that scales and moves, the camera at (1, 2, 10).
    const f32 registers[8][4] = {{0.5f, 0, 0, 0}, {0, 0.25f, 0, 0}, {0, 0, 0.5f, 0}, {0.1f, -0.2f, 0.3f, 1},
                                 {1, 0, 0, 0},    {0, 1, 0, 0},     {0, 0, 1, 0},    {1, 2, 10, 1}};
    const struct Case {
        const char* what;
        f32 p[3];
        u8 tangent[3];
        f32 width; // whole sixteenths, as both paths carry them
        f32 side;  // -16 the first of the pair, +16 the second
    } cases[] = {
        {"along x, first", {1, -3, 0}, {255, 127, 127}, 0.125f, -16},
        {"along x, second", {1, -3, 0}, {255, 127, 127}, 0.125f, 16},
        {"slanting, wide", {0.5f, 0.5f, -6}, {217, 217, 127}, 2.5f, 16},
        {"towards the camera", {1, 2, -5}, {127, 127, 255}, 0.0625f, -16},
        {"no tangent", {3, 3, 3}, {127, 127, 127}, 1.0f, 16},
    };
    const ShaderRoutineBinding cpu = findShaderRoutine(utilityRoutineId("ribbonvertex"), kVertexStage);
    const ShaderRoutineBinding gpu = findShaderRoutine(utilityRoutineId("gpuparticlevertex"), kVertexStage);
    ASSERT_FALSE(cpu.isNull);
    ASSERT_FALSE(gpu.isNull);
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        const f32 sixteenths = std::trunc(t.width * 16.0f);
        const f32 colour[4] = {0.25f, 0.5f, 1, 0.75f};
        // The CPU registers: point, colour, (u, v, word, scalar), (signed width x 16), tangent bytes.
        const f32 cpuInputs[5][4] = {{t.p[0], t.p[1], t.p[2], 1},
                                     {colour[0], colour[1], colour[2], colour[3]},
                                     {0, 0, 0, 0},
                                     {t.side < 0 ? -sixteenths : sixteenths, 0, 0, 1},
                                     {static_cast<f32>(t.tangent[0]), static_cast<f32>(t.tangent[1]),
                                      static_cast<f32>(t.tangent[2]), 0}};
        // The GPU registers: point, colour, (scalar, width x 16 - 32768, u, v), tangent bytes / 255,
        // side.
        const f32 gpuInputs[5][4] = {{t.p[0], t.p[1], t.p[2], 1},
                                     {colour[0], colour[1], colour[2], colour[3]},
                                     {0, sixteenths - 32768.0f, 0, 0},
                                     {t.tangent[0] / 255.0f, t.tangent[1] / 255.0f, t.tangent[2] / 255.0f, 0},
                                     {t.side, 0, 0, 1}};
        const u8 gpuTypes[5] = {kVertexFloat3, kVertexUByte4N, kVertexShort4, kVertexUByte4N, kVertexFloat1};
        f32 cpuOut[4][4] = {}, gpuOut[4][4] = {};
        for (u32 path = 0; path < 2; ++path) {
            ShaderRoutineContext c;
            c.table = &table;
            c.floatRegisters = registers;
            c.floatRegisterCount = 8;
            c.inputs = path == 0 ? cpuInputs : gpuInputs;
            c.inputCount = 5;
            c.inputTypes = path == 0 ? nullptr : gpuTypes;
            c.outputs = path == 0 ? cpuOut : gpuOut;
            c.outputCount = 4;
            ASSERT_TRUE((path == 0 ? cpu : gpu).entry(c));
        }
        for (u32 k = 0; k < 4; ++k)
            EXPECT_EQ(gpuOut[0][k], cpuOut[0][k]) << k;
        for (u32 k = 0; k < 4; ++k)
            EXPECT_EQ(gpuOut[2][k], colour[k]) << k;
        // The width is there: the pair's vertex lies off its point.
        if (t.width > 0.0f) {
            f32 centre[4];
            const f32 p4[4] = {t.p[0], t.p[1], t.p[2], 1};
            for (u32 k = 0; k < 4; ++k)
                centre[k] = p4[0] * registers[0][k] + p4[1] * registers[1][k] + p4[2] * registers[2][k] +
                            registers[3][k];
            EXPECT_NE(std::vector<f32>(gpuOut[0], gpuOut[0] + 4), std::vector<f32>(centre, centre + 4));
        }
    }
}

// The package's blend state of a primitive blend code (states 471-502: modes 0-11 at 471-482, 16
// at 483, 17-28 at 484-495, 12 and 14 at 496, 13, 15, 29 and 31, 30, 32, 33 at 497-502), its
// description words read from the table and given to the device as the engine converts them.
void applyPrimBlendCode(Device& device, u32 code) {
    static const u32 kState[34] = {471, 472, 473, 474, 475, 476, 477, 478, 479, 480, 481, 482,
                                   496, 497, 496, 498, 483, 484, 485, 486, 487, 488, 489, 490,
                                   491, 492, 493, 494, 495, 499, 500, 499, 501, 502};
    std::ifstream in(PRIM_BLEND_TABLE);
    ASSERT_TRUE(in) << PRIM_BLEND_TABLE;
    const std::string prefix = std::to_string(kState[code]) + " blend ";
    std::string line;
    u32 w0 = 0, w1 = 0;
    bool found = false;
    while (std::getline(in, line))
        if (line.rfind(prefix, 0) == 0) {
            const size_t at = line.find("desc=");
            ASSERT_NE(at, std::string::npos) << line;
            ASSERT_EQ(std::sscanf(line.c_str() + at, "desc=%x,%x", &w0, &w1), 2) << line;
            found = true;
        }
    ASSERT_TRUE(found) << prefix;
    // Factor and operation codes count from 0 (zero, add); the device's from 1.
    ASSERT_EQ(device.setRenderState(RenderState::AlphaBlendEnable, (w0 >> 1) & 1), kOk);
    ASSERT_EQ(device.setRenderState(RenderState::SrcBlend, ((w0 >> 9) & 0xFF) + 1), kOk);
    ASSERT_EQ(device.setRenderState(RenderState::DestBlend, ((w0 >> 17) & 0xFF) + 1), kOk);
    ASSERT_EQ(device.setRenderState(RenderState::BlendOp, ((w0 >> 25) & 0x7F) + 1), kOk);
    ASSERT_EQ(device.setRenderState(RenderState::SrcBlendAlpha, (w1 & 0xFF) + 1), kOk);
    ASSERT_EQ(device.setRenderState(RenderState::DestBlendAlpha, ((w1 >> 8) & 0xFF) + 1), kOk);
}

TEST_F(GpuParticleRoutineTest, EachBlendCodeCombinesTheQuadWithTheBackgroundByItsMode) {
    enum Mode { Alpha, Add, Subtract, Multiply };
    const struct Case {
        u32 code;
        Mode mode;
    } cases[] = {{0, Alpha},     {1, Add},       {2, Subtract}, {3, Multiply}, {5, Alpha},
                 {10, Add},      {11, Add},      {16, Add},     {17, Alpha},   {18, Add},
                 {19, Subtract}, {20, Multiply}, {27, Add},     {33, Add}};
    const u32 background = 0xFF8060A0u;
    const u32 colour = 0x80FF4020u; // half alpha
    useQuads(kQuadConstants);
    useTexture(1, 1, [](u32, u32) { return 0xFFFFFFFFu; });
    setVertexRegisters(4, {64, 64, 1.0f / 64, 1.0f / 64, 0, 0, 64, 1, 1, 0, 0, 0, 0, 0, 0, 0});
    for (const Case& t : cases) {
        SCOPED_TRACE(::testing::Message() << "blend code " << t.code);
        applyPrimBlendCode(*mDevice.get(), t.code);
        ASSERT_EQ(mDevice->clear(0, nullptr, ClearFlag::kTarget, background, 1.0f, 0), kOk);
        drawQuads(std::vector<QuadVertex>{quadAt(8, 8, colour, 8.0)});
        const f64 a = unit(colour, 24);
        f64 expected[3];
        for (u32 k = 0; k < 3; ++k) {
            const f64 s = unit(colour, 8 * k), d = unit(background, 16 - 8 * k);
            expected[k] = t.mode == Alpha      ? s * a + d * (1 - a)
                          : t.mode == Add      ? d + s * a
                          : t.mode == Subtract ? d - s * a
                                               : d * s;
        }
        expectNear(8, 8, expected);
    }
}

} // namespace
} // namespace port::gpu::testing
