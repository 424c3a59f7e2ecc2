// The skinned lit vertex and the models' colour over it: a floor of skinned lit vertices drawn
// through the device, its pixels compared with the light computed here in double precision with
// the normal turned by the blended joint matrices; and the swaying vertex's lit outputs.

#include "port/gpu/gpu_shader_internal.h"
#include "port/gpu/tests/gpu_draw_support.h"

#include <gtest/gtest.h>

#include <algorithm>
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

using D3 = std::array<f64, 3>;

ShaderRoutine entryOf(const char* tableName) {
    for (const UtilityRoutine& r : utilityRoutines())
        if (std::string(r.tableName) == tableName)
            return r.entry;
    return nullptr;
}

// The skinned lit vertex as the model files hold it (56 bytes).
struct SkinnedLitVertex {
    f32 position[3];
    u8 joints[4];
    u8 weights[4];
    f32 normal[3];
    f32 uv[2];
    f32 tangent[4];
};
static_assert(sizeof(SkinnedLitVertex) == 56);

// Joint 1 turned by `degrees` about x, as its three palette registers (row i gives world
// component i); joint 0 the identity.
std::array<std::array<f32, 4>, 6> palette(f64 degrees) {
    const f64 a = degrees * 3.14159265358979323846 / 180.0;
    const f32 c = static_cast<f32>(std::cos(a)), s = static_cast<f32>(std::sin(a));
    return {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {1, 0, 0, 0}, {0, c, -s, 0}, {0, s, c, 0}}};
}

// Vertex registers: the view-projection, the world rows, the palette.
constexpr u32 kSkinnedViewProjection = 0, kWorldRows = 27, kPalette = 30, kVertexRegisters = 36;

TEST(SkinnedLitVertex, TurnsItsNormalAndTangentByTheBlendedJointsAndHandsOnItsTextureCoordinate) {
    const ShaderRoutine vertex = entryOf("litskinnedvertex");
    ASSERT_NE(vertex, nullptr);
    EXPECT_FALSE(findShaderRoutine(utilityRoutineId("litskinnedvertex"), kVertexStage).isNull);
    const auto joints = palette(90.0); // joint 1: y -> z, z -> -y
    const f32 worldRows[3][4] = {{1, 0, 0, 500}, {0, 1, 0, 500}, {0, 0, 1, 500}};
    const struct {
        const char* name;
        bool packed;  // the layout as the engine declares it, or one input an element
        bool palette; // the palette constant in the table
        f32 weights[2];
        f32 world[3], normal[3], tangent[3];
    } cases[] = {
        {"joint 1 alone, packed", true, true, {0, 1}, {1, -3, 2}, {0.48f, -0.64f, 0.6f}, {0, 0, 1}},
        {"half and half, packed",
         true,
         true,
         {0.5f, 0.5f},
         {1, -0.5f, 2.5f},
         {0.48f, -0.02f, 0.62f},
         {0, 0.5f, 0.5f}},
        {"half and half, one input an element",
         false,
         true,
         {0.5f, 0.5f},
         {1, -0.5f, 2.5f},
         {0.48f, -0.02f, 0.62f},
         {0, 0.5f, 0.5f}},
        {"no weight keeps the vertex", true, true, {0, 0}, {1, 2, 3}, {0.48f, 0.6f, 0.64f}, {0, 1, 0}},
        {"without a palette the world rows",
         true,
         false,
         {0, 1},
         {501, 502, 503},
         {0.48f, 0.6f, 0.64f},
         {0, 1, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ShaderBlobDesc desc;
        desc.stage = kVertexStage;
        desc.routineId = utilityRoutineId("litskinnedvertex");
        desc.constants = {floats("gViewProjection", kSkinnedViewProjection, 4),
                          floats("gWorldRows", kWorldRows, 3)};
        if (c.palette)
            desc.constants.push_back(floats("gSkinPalette", kPalette, 6));
        f32 registers[kVertexRegisters][4] = {};
        for (u32 r = 0; r < 3; ++r)
            std::copy(worldRows[r], worldRows[r] + 4, registers[kWorldRows + r]);
        for (u32 r = 0; r < 6; ++r)
            std::copy(joints[r].begin(), joints[r].end(), registers[kPalette + r]);
        // Position (1, 2, 3), normal (0.48, 0.6, 0.64), texture coordinate (0.25, 0.75), tangent +y
        // with w -1.
        f32 inputs[6][4] = {{1, 2, 3, 1}, {0, 1, 0, 0}, {c.weights[0], c.weights[1], 0, 0}};
        u8 types[6] = {kVertexFloat3, kVertexUByte4, kVertexUByte4N,
                       kVertexFloat4, kVertexFloat4, kVertexFloat1};
        if (c.packed) {
            const f32 rest[3][4] = {{0.48f, 0.6f, 0.64f, 0.25f}, {0.75f, 0, 1, 0}, {-1, 0, 0, 0}};
            std::memcpy(inputs[3], rest, sizeof rest);
        } else {
            const f32 rest[3][4] = {{0.48f, 0.6f, 0.64f, 0}, {0.25f, 0.75f, 0, 0}, {0, 1, 0, -1}};
            std::memcpy(inputs[3], rest, sizeof rest);
            types[3] = kVertexFloat3;
            types[4] = kVertexFloat2;
            types[5] = kVertexFloat4;
        }
        ShaderRoutineContext context;
        context.table = &desc;
        context.floatRegisters = registers;
        context.floatRegisterCount = kVertexRegisters;
        context.inputs = inputs;
        context.inputTypes = types;
        context.inputCount = 6;
        f32 outputs[kLitModelVertexOutputs][4] = {};
        outputs[3][0] = 9.0f; // a caster's mark left over must be cleared
        context.outputs = outputs;
        context.outputCount = kLitModelVertexOutputs;
        ASSERT_TRUE(vertex(context));
        for (u32 k = 0; k < 3; ++k) {
            EXPECT_FLOAT_EQ(outputs[1][k], c.world[k]) << "world " << k;
            EXPECT_NEAR(outputs[4][k], c.normal[k], 1e-6) << "normal " << k;
            EXPECT_NEAR(outputs[6][k], c.tangent[k], 1e-6) << "tangent " << k;
        }
        EXPECT_EQ(outputs[3][0], 0.0f) << "no caster's mark";
        EXPECT_FLOAT_EQ(outputs[5][0], 0.25f);
        EXPECT_FLOAT_EQ(outputs[5][1], 0.75f);
        EXPECT_EQ(outputs[6][3], -1.0f) << "the bitangent's sign";
        context.inputCount = 2;
        EXPECT_FALSE(vertex(context)) << "without its joints and weights";
        // Skinned without the lit attributes it still draws, with no normal to light by; and with
        // room for its position alone it places it.
        context.inputCount = 3;
        ASSERT_TRUE(vertex(context));
        EXPECT_EQ(outputs[4][0] * outputs[4][0] + outputs[4][1] * outputs[4][1] +
                      outputs[4][2] * outputs[4][2],
                  0.0f);
        context.outputCount = 1;
        EXPECT_TRUE(vertex(context));
    }
}

// The swaying vertex lights by the model's up and lays the base map from above: its normal and
// tangent are +y and +x through the world rows, its texture coordinate the model's x and z.
TEST(SwingVertex, HandsOnTheUpAsItsNormalAndItsXAndZAsItsTextureCoordinate) {
    const ShaderRoutine vertex = entryOf("swingvertex");
    ASSERT_NE(vertex, nullptr);
    ShaderBlobDesc desc;
    desc.stage = kVertexStage;
    desc.routineId = utilityRoutineId("swingvertex");
    desc.constants = {floats("gWorldRows", 0, 3)};
    // A quarter turn about z: x -> y, y -> -x.
    const f32 registers[3][4] = {{0, -1, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}};
    const f32 inputs[2][4] = {{3, 4, 5, 1}, {0, 0, 0, 0}};
    ShaderRoutineContext context;
    context.table = &desc;
    context.floatRegisters = registers;
    context.floatRegisterCount = 3;
    context.inputs = inputs;
    context.inputCount = 2;
    f32 outputs[kLitModelVertexOutputs][4] = {};
    context.outputs = outputs;
    context.outputCount = kLitModelVertexOutputs;
    ASSERT_TRUE(vertex(context));
    const f32 normal[3] = {-1, 0, 0}, tangent[3] = {0, 1, 0}, world[3] = {-4, 3, 5};
    for (u32 k = 0; k < 3; ++k) {
        EXPECT_FLOAT_EQ(outputs[1][k], world[k]) << k;
        EXPECT_FLOAT_EQ(outputs[4][k], normal[k]) << k;
        EXPECT_FLOAT_EQ(outputs[6][k], tangent[k]) << k;
    }
    EXPECT_FLOAT_EQ(outputs[5][0], 3.0f);
    EXPECT_FLOAT_EQ(outputs[5][1], 5.0f);
    EXPECT_EQ(outputs[3][0], 0.0f);
}

// A 16 x 16 target holding a floor (z 0, x and y 0-16, a world unit a pixel, the view along z) of
// skinned lit vertices declared as the engine declares the layout, drawn with the models' colour
// under one infinite light with a base map of one texel at its sampler.
class SkinnedLitDraw : public ::testing::Test {
protected:
    static constexpr u32 kSize = 16;
    // Pixel registers: base colour, texture transform, light slot 0.
    static constexpr u32 kBase = 0, kTransform = 2, kLight0 = 4, kPixelRegisters = 16;
    static constexpr u32 kBaseMapSampler = 2;

    void SetUp() override {
        *mAdapter.out() = createAdapter();
        PresentParameters p = windowedParameters(kSize, kSize);
        ASSERT_EQ(mAdapter->createDevice(0, 1, 1, 0x46, &p, mDevice.out()), kOk);
        ASSERT_EQ(mDevice->getBackBuffer(0, 0, mBack.out()), kOk);
        ASSERT_EQ(mDevice->createVertexBuffer(4096, 0, 0, Pool::Managed, mBuffer.out()), kOk);
        ASSERT_EQ(mDevice->setRenderState(RenderState::CullMode, 1), kOk);
        // Position, joints, weights, then the nine floats as float4, float4, float1.
        const VertexElement elements[] = {
            {0, 0, kVertexFloat3, 0, 0, 0},           {0, 12, kVertexUByte4, 0, 5, 0},
            {0, 16, kVertexUByte4N, 0, 5, 1},         {0, 20, kVertexFloat4, 0, 5, 2},
            {0, 36, kVertexFloat4, 0, 5, 3},          {0, 52, kVertexFloat1, 0, 5, 4},
            {kVertexElementEndStream, 0, 17, 0, 0, 0}};
        ASSERT_EQ(mDevice->createVertexDeclaration(elements, mDeclaration.out()), kOk);
        ASSERT_EQ(mDevice->setVertexDeclaration(mDeclaration.get()), kOk);
        ASSERT_EQ(mDevice->setStreamSource(0, mBuffer.get(), 0, sizeof(SkinnedLitVertex)), kOk);
        ShaderBlobDesc vertex;
        vertex.stage = kVertexStage;
        vertex.routineId = utilityRoutineId("litskinnedvertex");
        vertex.constants = {floats("gViewProjection", kSkinnedViewProjection, 4),
                            floats("gWorldRows", kWorldRows, 3), floats("gSkinPalette", kPalette, 6)};
        vertex.outputs.push_back({0, 0});
        for (u32 i = 1; i < kLitModelVertexOutputs; ++i)
            vertex.outputs.push_back({5, i - 1});
        const std::vector<u32> code = writeShaderBlob(vertex);
        ASSERT_EQ(mDevice->createVertexShader(code.data(), static_cast<u32>(code.size()), mVertex.out()),
                  kOk);
        ASSERT_EQ(mDevice->setVertexShader(mVertex.get()), kOk);
        ShaderBlobDesc pixel;
        pixel.stage = kPixelStage;
        pixel.routineId = utilityRoutineId("modelcolor");
        pixel.constants = {floats("gBaseColor", kBase, 2), floats("gTexCoordScaleOffset", kTransform, 2),
                           floats("gLight0", kLight0, 12)};
        pixel.outputs = {{kUsageColor, 0}};
        pixel.variantWords = {0};
        const std::vector<u32> pixelCode = writeShaderBlob(pixel);
        ASSERT_EQ(
            mDevice->createPixelShader(pixelCode.data(), static_cast<u32>(pixelCode.size()), mPixel.out()),
            kOk);
        ASSERT_EQ(mDevice->setPixelShader(mPixel.get()), kOk);
        ASSERT_EQ(mDevice->beginScene(), kOk);
    }
    void TearDown() override {
        if (mDevice)
            mDevice->endScene();
    }

    // The floor, its every vertex weighing joints 0 and 1 by `weights` (bytes over 255), drawn with
    // joint 1 turned by `degrees`, under a light towards `toLight` of colour `colour`.
    void drawFloor(const u8 weights[2], f64 degrees, const D3& toLight, const D3& colour, bool textured,
                   const f32 transform[4] = nullptr, f32 u = 0.0f, f32 v = 0.0f) {
        ASSERT_EQ(mDevice->clear(0, nullptr, ClearFlag::kTarget, 0xFF000000u, 1.0f, 0), kOk);
        if (textured) {
            // 2 x 2 texels: the formula's at u and v 0-0.5, grey in the other three.
            ASSERT_EQ(mDevice->createTexture(2, 2, 1, 0, Format::A8R8G8B8, Pool::Managed, mTexture.out()),
                      kOk);
            LockedRect locked;
            ASSERT_EQ(mTexture->lockRect(0, &locked, nullptr, 0), kOk);
            const u32 texels[2][2] = {{0xFFCC9966u, 0xFF333333u}, {0xFF333333u, 0xFF333333u}};
            for (u32 y = 0; y < 2; ++y)
                std::memcpy(static_cast<u8*>(locked.bits) + y * locked.pitch, texels[y], sizeof texels[y]);
            ASSERT_EQ(mTexture->unlockRect(0), kOk);
        }
        ASSERT_EQ(mDevice->setTexture(kBaseMapSampler, textured ? mTexture.get() : nullptr), kOk);
        f32 vertexRegisters[kVertexRegisters][4] = {};
        // World units to pixels; every point at depth 0.5.
        const f32 toClip[4][4] = {
            {2.0f / kSize, 0, 0, 0}, {0, -2.0f / kSize, 0, 0}, {0, 0, 0, 0}, {-1, 1, 0.5f, 1}};
        std::memcpy(vertexRegisters[kSkinnedViewProjection], toClip, sizeof toClip);
        const auto joints = palette(degrees);
        for (u32 r = 0; r < 6; ++r)
            std::copy(joints[r].begin(), joints[r].end(), vertexRegisters[kPalette + r]);
        ASSERT_EQ(mDevice->setVertexShaderConstantF(0, vertexRegisters[0], kVertexRegisters), kOk);
        f32 pixelRegisters[kPixelRegisters][4] = {{0.9f, 0.7f, 0.5f, 1.0f}};
        if (transform != nullptr)
            std::copy(transform, transform + 4, pixelRegisters[kTransform]);
        for (u32 k = 0; k < 3; ++k) {
            pixelRegisters[kLight0 + 1][k] = static_cast<f32>(toLight[k]);
            pixelRegisters[kLight0 + 2][k] = static_cast<f32>(colour[k]);
        }
        pixelRegisters[kLight0][3] = mShadowGroups[0];
        pixelRegisters[kLight0 + 1][3] = mShadowGroups[1];
        ASSERT_EQ(mDevice->setPixelShaderConstantF(0, pixelRegisters[0], kPixelRegisters), kOk);
        const f32 s = kSize;
        const f32 corners[4][2] = {{0, 0}, {0, s}, {s, 0}, {s, s}};
        SkinnedLitVertex quad[4] = {};
        for (u32 i = 0; i < 4; ++i) {
            quad[i] = {{corners[i][0], corners[i][1], 0},
                       {0, 1, 0, 0},
                       {weights[0], weights[1], 0, 0},
                       {0, 0, 1},
                       {u, v},
                       {1, 0, 0, 1}};
        }
        void* at = nullptr;
        ASSERT_EQ(mBuffer->lock(0, 0, &at, 0), kOk);
        std::memcpy(at, quad, sizeof quad);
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
    Held<Texture> mTexture;
    // The light's shares in shadow groups 0 and 1 (its block's floats 3 and 7).
    f32 mShadowGroups[2] = {0.0f, 0.0f};
};

// Albedo (base colour x the base map's texel, white without one) x colour x max(0, N . L), N the
// floor's normal +z turned by the weights' blend of joint 0 (the identity) and joint 1 (turned about
// x), normalised; at pixels the turned floor still covers (it shortens along y by the turn).
TEST_F(SkinnedLitDraw, APixelIsLitByTheNormalTheBlendedJointsTurn) {
    const D3 toLight = {0.0, -0.6, 0.8}, colour = {1.0, 0.9, 0.8};
    const D3 base = {0.9, 0.7, 0.5}, texel = {0.8, 0.6, 0.4};
    const struct {
        u8 weights[2];
        f64 degrees;
        bool textured;
    } cases[] = {
        {{255, 0}, 40.0, true},    {{0, 255}, 40.0, true},   {{127, 128}, 40.0, true},
        {{127, 128}, -40.0, true}, {{64, 191}, 25.0, false}, {{0, 255}, -60.0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "weights " << u32{c.weights[0]} << "," << u32{c.weights[1]}
                                          << " turn " << c.degrees << (c.textured ? " textured" : ""));
        drawFloor(c.weights, c.degrees, toLight, colour, c.textured);
        const f64 a = c.degrees * 3.14159265358979323846 / 180.0;
        const f64 w0 = c.weights[0] / 255.0, w1 = c.weights[1] / 255.0;
        D3 n = {0.0, w1 * -std::sin(a), w0 + w1 * std::cos(a)};
        const f64 length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        const f64 l = std::sqrt(toLight[0] * toLight[0] + toLight[1] * toLight[1] + toLight[2] * toLight[2]);
        const f64 lambert = std::max(0.0, (n[1] * toLight[1] + n[2] * toLight[2]) / (length * l));
        for (const auto& at : {std::array<u32, 2>{2, 1}, {8, 2}, {13, 3}}) {
            const u32 p = mBack->pixel(at[0], at[1]);
            const u32 shifts[3] = {16, 8, 0};
            for (u32 k = 0; k < 3; ++k) {
                const f64 expected = base[k] * (c.textured ? texel[k] : 1.0) * colour[k] * lambert;
                EXPECT_NEAR(static_cast<f64>(channel(p, shifts[k])),
                            std::round(std::min(1.0, expected) * 255.0), 3.0)
                    << "pixel " << at[0] << "," << at[1] << " channel " << k;
            }
        }
    }
}

// The base map is read at the texture coordinate ((0.75, 0.25) at every vertex) through the material's
// transform (u scale, v scale, u offset, v offset); all zero leaves the coordinate as it is.
TEST_F(SkinnedLitDraw, TheBaseMapIsReadThroughTheMaterialsTextureTransform) {
    const u8 weights[2] = {255, 0};
    const f64 left = 0.7 * 0.6 * 255, right = 0.7 * 0.2 * 255; // base green x the texel's
    const struct {
        f32 transform[4];
        f64 green;
    } cases[] = {{{0, 0, 0, 0}, right},        {{0, 0, 0.25f, 0.25f}, left}, {{1, 1, -0.5f, 0}, left},
                 {{0.5f, 0, 0, 0}, left},      {{1, 1, 0, 0}, right},        {{1, 3, -0.5f, 0}, right},
                 {{1, 1, -0.5f, 0.5f}, right}, {{1, 0, 0, 0}, right},        {{0, 0, 0, 0.25f}, left}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.transform[0] << " " << c.transform[1] << " " << c.transform[2]
                                          << " " << c.transform[3]);
        drawFloor(weights, 0.0, {0, 0, 1}, {1, 1, 1}, true, c.transform, 0.75f, 0.25f);
        EXPECT_NEAR(static_cast<f64>(channel(mBack->pixel(8, 8), 8)), std::round(c.green), 3.0);
    }
}

// Turning the joint towards the light brightens the floor, away from it darkens it.
TEST_F(SkinnedLitDraw, AJointsTurnMovesTheLitSide) {
    const D3 toLight = {0.0, -0.6, 0.8}, colour = {1.0, 1.0, 1.0};
    const u8 weights[2] = {0, 255};
    u32 green[3];
    const f64 turns[3] = {-30.0, 0.0, 30.0};
    for (u32 i = 0; i < 3; ++i) {
        drawFloor(weights, turns[i], toLight, colour, false);
        green[i] = channel(mBack->pixel(8, 2), 8);
    }
    EXPECT_LT(green[0] + 20, green[1]) << "turned away from the light";
    EXPECT_LT(green[1] + 20, green[2]) << "turned towards it";
}

// The light mask at the pixel's own window texel (sampler 1) takes from each light what the shadows
// take: the light's diffuse is scaled by (1 - w0 max(r, b)) (1 - w1 max(g, a)), w0 and w1 its shares
// in shadow groups 0 and 1, each clamped to 0..1. The mask's left half holds one texel, its right
// half another; the light shines straight at the floor.
TEST_F(SkinnedLitDraw, EachLightIsScaledByWhatTheLightMaskLeavesOfItsShadowGroups) {
    constexpr u32 kMaskSampler = 1;
    const f64 left[4] = {0.8, 0.0, 0.4, 0.2}, right[4] = {0.0, 0.6, 0.2, 1.0}; // r, g, b, a
    Held<Texture> mask;
    ASSERT_EQ(mDevice->createTexture(kSize, kSize, 1, 0, Format::A8R8G8B8, Pool::Managed, mask.out()), kOk);
    LockedRect locked;
    ASSERT_EQ(mask->lockRect(0, &locked, nullptr, 0), kOk);
    const auto word = [](const f64 t[4]) {
        const auto byte = [](f64 v) { return static_cast<u32>(std::lround(v * 255.0)); };
        return byte(t[3]) << 24 | byte(t[0]) << 16 | byte(t[1]) << 8 | byte(t[2]);
    };
    for (u32 y = 0; y < kSize; ++y)
        for (u32 x = 0; x < kSize; ++x) {
            const u32 texel = word(x < kSize / 2 ? left : right);
            std::memcpy(static_cast<u8*>(locked.bits) + y * locked.pitch + x * 4, &texel, 4);
        }
    ASSERT_EQ(mask->unlockRect(0), kOk);
    ASSERT_EQ(mDevice->setTexture(kMaskSampler, mask.get()), kOk);
    const D3 toLight = {0.0, 0.0, 1.0}, colour = {1.0, 0.9, 0.8}, base = {0.9, 0.7, 0.5};
    const struct {
        const char* name;
        f32 groups[2];
    } cases[] = {
        {"group 0 only", {1.0f, 0.0f}},
        {"both groups", {1.0f, 1.0f}},
        {"half a share in group 0, group 1 whole", {0.5f, 1.0f}},
        {"shares past 0..1 are clamped", {2.0f, -1.0f}},
        {"in no group: unshadowed", {0.0f, 0.0f}},
    };
    const u8 weights[2] = {255, 0};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        mShadowGroups[0] = c.groups[0];
        mShadowGroups[1] = c.groups[1];
        drawFloor(weights, 0.0, toLight, colour, false);
        const f64 w0 = std::clamp<f64>(c.groups[0], 0.0, 1.0), w1 = std::clamp<f64>(c.groups[1], 0.0, 1.0);
        for (const auto& at : {std::array<u32, 2>{3, 5}, {12, 9}}) {
            // The texel as it was stored (8 bits a channel).
            const f64* m = at[0] < kSize / 2 ? left : right;
            f64 t[4];
            for (u32 k = 0; k < 4; ++k)
                t[k] = std::lround(m[k] * 255.0) / 255.0;
            const f64 k = (1.0 - w0 * std::max(t[0], t[2])) * (1.0 - w1 * std::max(t[1], t[3]));
            const u32 p = mBack->pixel(at[0], at[1]);
            const u32 shifts[3] = {16, 8, 0};
            for (u32 i = 0; i < 3; ++i)
                EXPECT_NEAR(static_cast<f64>(channel(p, shifts[i])),
                            std::round(base[i] * colour[i] * k * 255.0), 3.0)
                    << "pixel " << at[0] << "," << at[1] << " channel " << i;
        }
    }
    ASSERT_EQ(mDevice->setTexture(kMaskSampler, nullptr), kOk);
}

} // namespace
} // namespace port::gpu
