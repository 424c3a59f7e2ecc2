// Model draws into a map that is also bound on the shadow map's sampler. Casters through the caster
// vertex in a receive pass never sample it and go into the batch; a receive pass through another
// vertex reads it and sees every write drawn before it. Each picture is the plain path's.

#include "port/gpu/gpu_routine_support.h"
#include "port/gpu/gpu_shader_internal.h"
#include "port/gpu/gpu_shadow_sampling.h"
#include "port/gpu/tests/gpu_draw_support.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace port::gpu {
namespace {

using testing::channel;
using testing::floats;
using testing::Held;
using testing::windowedParameters;

constexpr u32 kOwnMapSide = 32;
constexpr u32 kOwnMapReceiver = 4; // gShadowReceiver's first register
constexpr u32 kOwnMapWorldRows = 27;

ShaderBlobDesc ownMapColourTable(const char* routine) {
    ShaderBlobDesc pixel;
    pixel.stage = kPixelStage;
    pixel.routineId = utilityRoutineId(routine);
    pixel.constants = {floats("gBaseColor", 0, 2), floats("gTexCoordScaleOffset", 2, 2),
                       floats("gShadowReceiver", kOwnMapReceiver, shadow::kReceiverRegisters)};
    pixel.outputs = {{kUsageColor, 0}};
    pixel.variantWords = {0};
    return pixel;
}

// A receiver block mapping world (x, y, z) to the map at (x, y + 3) texels, depth z, one tap,
// attenuation 0.75; `bound` false leaves it without the receiver scale.
void fillOwnMapReceiver(f32 (*block)[4], bool bound) {
    std::memset(block, 0, sizeof(f32) * 4 * shadow::kReceiverRegisters);
    block[3][0] = block[4][1] = 1.0f / kOwnMapSide;
    block[6][1] = 3.0f / kOwnMapSide; // the point as a row vector: the last row adds
    block[5][2] = block[6][3] = 1.0f;
    block[21][1] = bound ? 1024.0f : 0.0f;
    block[22][2] = 0.75f;
}

// A device drawing model routines into a 32 x 32 map, the map bound on sampler 0 throughout.
struct OwnMapDevice {
    Held<Adapter> adapter;
    Held<Device> device;
    Held<Texture> map, other;
    Held<Surface> mapSurface;
    Held<VertexBuffer> buffer;
    Held<VertexDeclaration> declaration;
    Held<VertexShader> caster, plainVertex;
    Held<PixelShader> colour;
    f32 block[shadow::kReceiverRegisters][4];

    explicit OwnMapDevice(bool plain, const char* pixelRoutine = "modelcolor") {
        AdapterConfig config;
        config.plainRasteriser = plain;
        config.rasterThreads = plain ? 0 : 3;
        *adapter.out() = createAdapter(config);
        PresentParameters p = windowedParameters(kOwnMapSide, kOwnMapSide);
        EXPECT_EQ(adapter->createDevice(0, 1, 1, 0x46, &p, device.out()), kOk);
        Device& d = *device.get();
        for (Held<Texture>* texture : {&map, &other})
            EXPECT_EQ(d.createTexture(kOwnMapSide, kOwnMapSide, 1, Usage::kRenderTarget, Format::A8R8G8B8,
                                      Pool::Default, texture->out()),
                      kOk);
        EXPECT_EQ(map->getSurfaceLevel(0, mapSurface.out()), kOk);
        EXPECT_EQ(d.createVertexBuffer(1 << 16, 0, 0, Pool::Managed, buffer.out()), kOk);
        const VertexElement elements[] = {{0, 0, 2, 0, 0, 0}, {kVertexElementEndStream, 0, 17, 0, 0, 0}};
        EXPECT_EQ(d.createVertexDeclaration(elements, declaration.out()), kOk);
        for (auto [name, out] :
             {std::pair{"modelcastervertex", &caster}, std::pair{"modelvertex", &plainVertex}}) {
            ShaderBlobDesc vertex;
            vertex.stage = kVertexStage;
            vertex.routineId = utilityRoutineId(name);
            vertex.constants = {floats("gViewProjection", 0, 4), floats("gWorldRows", kOwnMapWorldRows, 3)};
            const std::vector<u32> code = writeShaderBlob(vertex);
            EXPECT_EQ(d.createVertexShader(code.data(), static_cast<u32>(code.size()), out->out()), kOk);
        }
        const std::vector<u32> code = writeShaderBlob(ownMapColourTable(pixelRoutine));
        EXPECT_EQ(d.createPixelShader(code.data(), static_cast<u32>(code.size()), colour.out()), kOk);

        EXPECT_EQ(d.beginScene(), kOk);
        EXPECT_EQ(d.setRenderTarget(0, mapSurface.get()), kOk);
        EXPECT_EQ(d.clear(0, nullptr, ClearFlag::kTarget, 0xFFFFFFFFu, 1.0f, 0), kOk);
        EXPECT_EQ(d.setRenderState(RenderState::CullMode, 1), kOk);
        EXPECT_EQ(d.setVertexDeclaration(declaration.get()), kOk);
        EXPECT_EQ(d.setStreamSource(0, buffer.get(), 0, 12), kOk);
        EXPECT_EQ(d.setPixelShader(colour.get()), kOk);
        EXPECT_EQ(d.setTexture(0, map.get()), kOk);
        const f32 base[4] = {0.0f, 1.0f, 0.0f, 1.0f};
        EXPECT_EQ(d.setPixelShaderConstantF(0, base, 1), kOk);
        setReceiver(false);
    }
    void setReceiver(bool bound) {
        fillOwnMapReceiver(block, bound);
        EXPECT_EQ(device->setPixelShaderConstantF(kOwnMapReceiver, block[0], shadow::kReceiverRegisters),
                  kOk);
    }
    // The point as a row vector through `rows` (four of four).
    void setViewProjection(const f32 (&rows)[16]) {
        EXPECT_EQ(device->setVertexShaderConstantF(0, rows, 4), kOk);
    }
    void setWorld(const f32 (&rows)[12]) {
        EXPECT_EQ(device->setVertexShaderConstantF(kOwnMapWorldRows, rows, 3), kOk);
    }
    void fill(const std::vector<f32>& vertices) {
        void* at = nullptr;
        EXPECT_EQ(buffer->lock(0, 0, &at, 0), kOk);
        std::memcpy(at, vertices.data(), vertices.size() * sizeof(f32));
        EXPECT_EQ(buffer->unlock(), kOk);
    }
    std::vector<u32> finish() {
        EXPECT_EQ(device->endScene(), kOk);
        std::vector<u32> picture;
        for (u32 y = 0; y < kOwnMapSide; ++y)
            for (u32 x = 0; x < kOwnMapSide; ++x)
                picture.push_back(mapSurface->pixel(x, y));
        return picture;
    }
};

// Window pixels to clip space over the map, w 1.
constexpr f32 kOwnMapToClip[16] = {
    2.0f / kOwnMapSide, 0, 0, 0, 0, -2.0f / kOwnMapSide, 0, 0, 0, 0, 1, 0, -1, 1, 0, 1};

struct OwnMapSteps {
    bool castersReceive = true; // the casters keep the receiver block bound, as a scene's do
    bool castersMasked = false; // and the light mask on sampler 1 (then no receive pass)
    bool receiverCasts = false; // the receive pass drawn through the caster vertex too
};

// The map after casters at depth 0.2 (x 4-11, y 8-15), a receive pass of a square at depth 0.5
// (x 4-11, y 2-9) reading the map three rows below each pixel, then casters at depth 0.3 (x 10-13,
// y 12-15) over it, each cast as four draws of a quarter of its square, all into the map bound on
// sampler 0.
std::vector<u32> drawOwnMap(bool plain, const OwnMapSteps& steps, const char* pixelRoutine = "modelcolor") {
    OwnMapDevice m(plain, pixelRoutine);
    Device& d = *m.device.get();
    m.setViewProjection(kOwnMapToClip);
    m.fill({0, 0, 0, 0, 1, 0, 1, 0, 0, 1, 1, 0});
    const auto drawSquare = [&](f32 x, f32 y, f32 size, f32 z) {
        m.setWorld({size, 0, 0, x, 0, size, 0, y, 0, 0, 1, z});
        EXPECT_EQ(d.drawPrimitive(PrimitiveType::TriangleStrip, 0, 2), kOk);
    };
    // Each cast in quarters, so that the batch holds several draws of the map.
    const auto cast = [&](f32 x, f32 y, f32 size, f32 z) {
        EXPECT_EQ(d.setVertexShader(m.caster.get()), kOk);
        m.setReceiver(steps.castersReceive);
        EXPECT_EQ(d.setTexture(1, steps.castersMasked ? m.other.get() : nullptr), kOk);
        const f32 half = size / 2;
        for (u32 q = 0; q < 4; ++q)
            drawSquare(x + half * static_cast<f32>(q % 2), y + half * static_cast<f32>(q / 2), half, z);
    };
    cast(4, 8, 8, 0.2f);
    EXPECT_EQ(d.setVertexShader(steps.receiverCasts ? m.caster.get() : m.plainVertex.get()), kOk);
    m.setReceiver(true);
    EXPECT_EQ(d.setTexture(1, nullptr), kOk);
    drawSquare(4, 2, 8, 0.5f);
    cast(10, 12, 4, 0.3f);
    return m.finish();
}

// What the steps draw, worked out: the last casters' depth, the receiver's attenuation where the
// map three rows below holds the first casters (0.2 < 0.5), the first casters, white elsewhere. A
// receive pass through the caster vertex writes its own depth (0.5) instead.
void expectOwnMap(const std::vector<u32>& picture, bool receiverCasts) {
    ASSERT_EQ(picture.size(), size_t{kOwnMapSide} * kOwnMapSide);
    const auto depthByte = [](f64 depth) { return static_cast<u32>(depth * 255.0 + 0.5); };
    for (u32 y = 0; y < kOwnMapSide; ++y)
        for (u32 x = 0; x < kOwnMapSide; ++x) {
            SCOPED_TRACE(::testing::Message() << x << "," << y);
            const u32 pixel = picture[y * kOwnMapSide + x];
            const bool last = x >= 10 && x <= 13 && y >= 12 && y <= 15;
            const bool square = x >= 4 && x <= 11 && y >= 2 && y <= 9;
            const bool received = square && y >= 5;
            const bool first = x >= 4 && x <= 11 && y >= 8 && y <= 15;
            if (last) {
                EXPECT_EQ(channel(pixel, 16), depthByte(0.3));
                EXPECT_EQ(channel(pixel, 8), depthByte(0.3 * 0.3));
                EXPECT_EQ(channel(pixel, 0), 0u);
            } else if (receiverCasts && square) {
                EXPECT_EQ(channel(pixel, 16), depthByte(0.5));
                EXPECT_EQ(channel(pixel, 8), depthByte(0.25));
            } else if (received) {
                EXPECT_EQ(pixel, 0xBFBFBFBFu);
            } else if (first) {
                EXPECT_EQ(channel(pixel, 16), depthByte(0.2));
                EXPECT_EQ(channel(pixel, 0), 0u);
            } else {
                EXPECT_EQ(pixel, 0xFFFFFFFFu);
            }
        }
}

TEST(OwnTargetDraws, CastersAndAReceiverIntoTheBoundMapDrawThePlainPathsPicture) {
    struct Case {
        const char* name;
        const char* routine;
        OwnMapSteps steps;
    };
    const Case cases[] = {
        {"casters in a receive pass", "modelcolor", {}},
        {"casters without the receiver block", "modelcolor", {false, false, false}},
        {"casters under the light mask", "modelcolor", {true, true, false}},
        {"receiver routine's casters", "modelreceiver", {}},
        {"receive pass through the caster vertex", "modelcolor", {true, false, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<u32> plain = drawOwnMap(true, c.steps, c.routine);
        const std::vector<u32> fast = drawOwnMap(false, c.steps, c.routine);
        EXPECT_TRUE(plain == fast) << "the batched draws change the map";
        expectOwnMap(fast, c.steps.receiverCasts);
        expectOwnMap(plain, c.steps.receiverCasts);
    }
}

// Casters in a receive pass seen in steep perspective: w from 1 / 64 to 4096 across a triangle,
// triangles cut by the near plane and by the guard band, and one edge-on. Wherever a caster's
// pixel would fail its mark it would also fail the receive pass's test of w, so the batched draw,
// which no longer binds the map, draws what the plain path draws with it bound.
TEST(OwnTargetDraws, PerspectiveCastersInAReceivePassDrawThePlainPathsPicture) {
    // clip (x, y, z - 1 / 128, z): the near plane at z = 1 / 128.
    const f32 perspective[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 0, -1.0f / 128, 0};
    const f32 identity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    const std::vector<f32> triangles = {
        // through the near plane: one corner behind the eye
        -0.5f,
        -0.5f,
        1,
        0.6f,
        -0.6f,
        1,
        0.1f,
        0.3f,
        -1,
        // past the guard band beside the eye
        -300.0f,
        0.1f,
        1.0f / 512,
        0.5f,
        0.5f,
        1,
        -0.5f,
        -0.2f,
        3,
        // edge-on: its corners nearly in one line on the window
        -0.9f,
        0.0f,
        1,
        0.9f * 1000,
        0.001f * 1000,
        1000,
        0.0f,
        0.0005f * 8,
        8,
        // near and far, last over the others: ndc (-0.9, 0.9) at w 1 / 64, (0.9, 0.8) at 4096,
        // (0.2, -0.9) at 2
        -0.9f / 64,
        0.9f / 64,
        1.0f / 64,
        0.9f * 4096,
        0.8f * 4096,
        4096,
        0.2f * 2,
        -0.9f * 2,
        2,
    };
    const auto draw = [&](bool plain) {
        OwnMapDevice m(plain);
        Device& d = *m.device.get();
        m.setViewProjection(perspective);
        m.setWorld(identity);
        m.fill(triangles);
        EXPECT_EQ(d.setVertexShader(m.caster.get()), kOk);
        m.setReceiver(true);
        EXPECT_EQ(d.drawPrimitive(PrimitiveType::TriangleList, 0, static_cast<u32>(triangles.size() / 9)),
                  kOk);
        return m.finish();
    };
    const std::vector<u32> plain = draw(true), fast = draw(false);
    EXPECT_TRUE(plain == fast) << "the batched casters change the map";
    // The near triangle's depth at a pixel it covers: 1 - (1 / 128) / w, 1 / w affine on the window.
    const auto depthAt = [&](f64 px, f64 py) {
        const f64 corner[3][3] = {{-0.9, 0.9, 1.0 / 64}, {0.9, 0.8, 4096}, {0.2, -0.9, 2}};
        f64 sx[3], sy[3], q[3];
        for (u32 k = 0; k < 3; ++k) {
            sx[k] = (corner[k][0] + 1) * 0.5 * kOwnMapSide;
            sy[k] = (1 - corner[k][1]) * 0.5 * kOwnMapSide;
            q[k] = 1 / corner[k][2];
        }
        const f64 area = (sx[1] - sx[0]) * (sy[2] - sy[0]) - (sx[2] - sx[0]) * (sy[1] - sy[0]);
        const f64 b1 = ((px - sx[0]) * (sy[2] - sy[0]) - (sx[2] - sx[0]) * (py - sy[0])) / area;
        const f64 b2 = ((sx[1] - sx[0]) * (py - sy[0]) - (px - sx[0]) * (sy[1] - sy[0])) / area;
        const f64 invW = q[0] + b1 * (q[1] - q[0]) + b2 * (q[2] - q[0]);
        return 1 - (1.0 / 128) * invW;
    };
    u32 drawn = 0;
    for (u32 pixel : fast)
        drawn += pixel != 0xFFFFFFFFu ? 1 : 0;
    EXPECT_GT(drawn, kOwnMapSide * kOwnMapSide / 4) << "the casters cover much of the map";
    for (const auto& [x, y] : {std::pair{16u, 16u}, std::pair{20u, 12u}, std::pair{15u, 20u}}) {
        SCOPED_TRACE(::testing::Message() << x << "," << y);
        // The device takes a pixel at its whole coordinates.
        const f64 depth = depthAt(x, y);
        const u32 red = channel(fast[y * kOwnMapSide + x], 16);
        EXPECT_NEAR(static_cast<f64>(red), depth * 255.0, 1.0);
    }
}

// Which samplers the model routines say a draw reads: none only through the caster vertex in a
// receive pass (a bound receiver block, no light mask); every one otherwise.
TEST(OwnTargetDraws, OnlyCastersInAReceivePassReadNoSampler) {
    struct Case {
        const char* pixel;
        const char* vertex;
        bool bound, lightMask;
        bool readsNone;
    };
    const Case cases[] = {
        {"modelcolor", "modelcastervertex", true, false, true},
        {"modelreceiver", "modelcastervertex", true, false, true},
        {"modelcolor", "modelcastervertex", false, false, false},
        {"modelcolor", "modelcastervertex", true, true, false},
        {"modelreceiver", "modelcastervertex", false, false, false},
        {"modelcolor", "modelvertex", true, false, false},
        {"modelcolor", "litmodelvertex", true, false, false},
        {"modelreceiver", "modelvertex", true, false, false},
        {"modelvertex", "modelcastervertex", true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.pixel << " through " << c.vertex << " bound " << c.bound
                                          << " mask " << c.lightMask);
        const ShaderBlobDesc table = ownMapColourTable(c.pixel);
        f32 registers[kOwnMapReceiver + shadow::kReceiverRegisters][4] = {};
        fillOwnMapReceiver(registers + kOwnMapReceiver, c.bound);
        ShaderRoutineContext context;
        context.table = &table;
        context.floatRegisters = registers;
        context.floatRegisterCount = kOwnMapReceiver + shadow::kReceiverRegisters;
        context.boundSamplers = c.lightMask ? 0xFu : 0xDu;
        const u32 read = modelSamplersRead(utilityRoutineId(c.pixel), utilityRoutineId(c.vertex), context);
        EXPECT_EQ(read, c.readsNone ? 0u : ~0u);
    }
    // A receiver block past the registers given is none the draw binds.
    const ShaderBlobDesc table = ownMapColourTable("modelcolor");
    f32 registers[kOwnMapReceiver + shadow::kReceiverRegisters][4] = {};
    fillOwnMapReceiver(registers + kOwnMapReceiver, true);
    ShaderRoutineContext cut;
    cut.table = &table;
    cut.floatRegisters = registers;
    cut.floatRegisterCount = kOwnMapReceiver + shadow::kReceiverRegisters - 1;
    cut.boundSamplers = 0xDu;
    EXPECT_EQ(modelSamplersRead(utilityRoutineId("modelcolor"), utilityRoutineId("modelcastervertex"), cut),
              ~0u);
}

} // namespace
} // namespace port::gpu
