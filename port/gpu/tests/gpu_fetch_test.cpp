// Vertex fetch, instancing, multiple targets and texture sampling, read back from float targets.

#include "port/gpu/tests/gpu_draw_support.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <string>

namespace port::gpu {
namespace {

using testing::DrawFixture;
using testing::Held;
using testing::TestVertex;

constexpr u32 kOffsetVertexId = 0x7E570010;
constexpr u32 kLevelPixelId = 0x7E570011;

// Position from input 0 moved by input 2's x and y (an instance offset); input 1 handed on.
bool offsetVertex(ShaderRoutineContext& c) {
    for (u32 k = 0; k < 4; ++k)
        c.outputs[0][k] = c.inputs[0][k] + (k < 2 && c.inputCount > 2 ? c.inputs[2][k] : 0.0f);
    std::memcpy(c.outputs[1], c.inputs[1], sizeof c.outputs[1]);
    return true;
}
// Sampler 0 at input 0, at the level float register 0 names.
bool levelPixel(ShaderRoutineContext& c) {
    c.sampleLevel(c.sampleUser, 0, c.inputs[0], c.floatRegisters[0][0], c.outputs[0]);
    return true;
}

class FetchTest : public DrawFixture {
protected:
    void SetUp() override {
        DrawFixture::SetUp();
        registerShaderRoutine(kOffsetVertexId, "test offset vertex", kVertexStage, offsetVertex);
        registerShaderRoutine(kLevelPixelId, "test level pixel", kPixelStage, levelPixel);
        ASSERT_EQ(mDevice->createRenderTarget(4, 4, Format::A32B32G32R32F, 0, 0, true, mFloat.out()), kOk);
        ASSERT_EQ(mDevice->setRenderTarget(0, mFloat.get()), kOk);
    }
    void TearDown() override {
        mFloat.reset();
        DrawFixture::TearDown();
        unregisterShaderRoutine(kOffsetVertexId);
        unregisterShaderRoutine(kLevelPixelId);
    }
    // The float target's pixel.
    std::vector<f32> read(u32 x, u32 y) {
        void* bits = nullptr;
        u32 pitch = 0;
        EXPECT_EQ(mFloat->lockRect(&bits, &pitch, Lock::kReadOnly), kOk);
        std::vector<f32> out(4);
        if (bits != nullptr)
            std::memcpy(out.data(), static_cast<u8*>(bits) + y * pitch + x * 16, 16);
        mFloat->unlockRect();
        return out;
    }
    // Draws one point at pixel (0, 0) of the 4 x 4 float target with attribute `a`.
    void point(const f32 a[4]) {
        fill({{0, 0, 0.5f, {a[0], a[1], a[2], a[3]}}}, 4, 4);
        ASSERT_EQ(mDevice->drawPrimitive(PrimitiveType::PointList, 0, 1), kOk);
    }

    Held<Surface> mFloat;
};

TEST_F(FetchTest, DeclarationTypesReadAsFloats) {
    struct Case {
        const char* name;
        u8 type;
        std::vector<u8> bytes;
        f32 expected[4];
    };
    auto f = [](std::initializer_list<f32> v) {
        std::vector<u8> out(v.size() * 4);
        std::memcpy(out.data(), v.begin(), out.size());
        return out;
    };
    auto h = [](std::initializer_list<u16> v) {
        std::vector<u8> out(v.size() * 2);
        std::memcpy(out.data(), v.begin(), out.size());
        return out;
    };
    const Case cases[] = {
        {"float1", 0, f({1.5f}), {1.5f, 0, 0, 1}},
        {"float2", 1, f({1.5f, -2}), {1.5f, -2, 0, 1}},
        {"float3", 2, f({1.5f, -2, 3}), {1.5f, -2, 3, 1}},
        {"float4", 3, f({1.5f, -2, 3, 4}), {1.5f, -2, 3, 4}},
        // Colour bytes lie blue, green, red, alpha in memory.
        {"colour", 4, {0, 51, 102, 255}, {0.4f, 0.2f, 0, 1}},
        {"ubyte4", 5, {1, 2, 3, 255}, {1, 2, 3, 255}},
        {"short2", 6, h({0xFFFE, 300}), {-2, 300, 0, 1}},
        {"short4", 7, h({0xFFFE, 300, 7, 0x8000}), {-2, 300, 7, -32768}},
        {"ubyte4n", 8, {0, 51, 102, 255}, {0, 0.2f, 0.4f, 1}},
        {"short2n", 9, h({0x7FFF, 0x8001}), {1, -1, 0, 1}},
        {"short4n", 10, h({0x7FFF, 0x8001, 0, 0x8000}), {1, -1, 0, -1}},
        // Half floats: 1 = 0x3C00, -2 = 0xC000, 0.5 = 0x3800.
        {"float16x2", 15, h({0x3C00, 0xC000}), {1, -2, 0, 1}},
        {"float16x4", 16, h({0x3C00, 0xC000, 0x3800, 0}), {1, -2, 0.5f, 0}},
    };
    Held<VertexBuffer> attributes;
    ASSERT_EQ(mDevice->createVertexBuffer(64, 0, 0, Pool::Managed, attributes.out()), kOk);
    for (const Case& c : cases) {
        const VertexElement elements[] = {
            {0, 0, 3, 0, 0, 0}, {1, 0, c.type, 0, 5, 0}, {kVertexElementEndStream, 0, 17, 0, 0, 0}};
        Held<VertexDeclaration> declaration;
        ASSERT_EQ(mDevice->createVertexDeclaration(elements, declaration.out()), kOk);
        ASSERT_EQ(mDevice->setVertexDeclaration(declaration.get()), kOk);
        void* data = nullptr;
        ASSERT_EQ(attributes->lock(0, 0, &data, 0), kOk);
        std::memcpy(data, c.bytes.data(), c.bytes.size());
        ASSERT_EQ(attributes->unlock(), kOk);
        ASSERT_EQ(mDevice->setStreamSource(1, attributes.get(), 0, 16), kOk);
        point(std::vector<f32>{0, 0, 0, 0}.data());
        const std::vector<f32> got = read(0, 0);
        for (u32 k = 0; k < 4; ++k)
            EXPECT_NEAR(got[k], c.expected[k], 1e-6) << c.name << " " << k;
    }
}

TEST_F(FetchTest, DrawsRefuseVerticesPastTheirStreams) {
    // 32 bytes a vertex in a buffer of 4096: vertex 4095 ends beyond it.
    const f32 zero[4] = {};
    point(zero);
    EXPECT_EQ(mDevice->drawPrimitive(PrimitiveType::PointList, kBufferBytes / 32, 1), kInvalidCall);
    EXPECT_EQ(mDevice->drawPrimitive(PrimitiveType::PointList, kBufferBytes / 32 - 1, 1), kOk);
    Held<IndexBuffer> indices;
    ASSERT_EQ(mDevice->createIndexBuffer(8, 0, Format::Index16, Pool::Managed, indices.out()), kOk);
    ASSERT_EQ(mDevice->setIndices(indices.get()), kOk);
    EXPECT_EQ(mDevice->drawIndexedPrimitive(PrimitiveType::PointList, 0, 0, 1, 3, 2), kInvalidCall);
    EXPECT_EQ(mDevice->drawIndexedPrimitive(PrimitiveType::PointList, kBufferBytes / 32, 0, 1, 0, 1),
              kInvalidCall);
    EXPECT_EQ(mDevice->drawIndexedPrimitive(PrimitiveType::PointList, -1, 0, 1, 0, 1), kInvalidCall);
}

TEST_F(FetchTest, IndexedDrawsWithBaseVertexAndStreamOffset) {
    // Vertices 0-3 are points at (0..3, 0) with colours 1..4; the stream starts one vertex in.
    fill({{0, 0, 0.5f, {1, 0, 0, 0}},
          {1, 0, 0.5f, {2, 0, 0, 0}},
          {2, 0, 0.5f, {3, 0, 0, 0}},
          {3, 0, 0.5f, {4, 0, 0, 0}}},
         4, 4);
    Held<IndexBuffer> indices;
    ASSERT_EQ(mDevice->createIndexBuffer(8, 0, Format::Index16, Pool::Managed, indices.out()), kOk);
    void* data = nullptr;
    ASSERT_EQ(indices->lock(0, 0, &data, 0), kOk);
    const u16 list[4] = {9, 0, 1, 9};
    std::memcpy(data, list, 8);
    ASSERT_EQ(indices->unlock(), kOk);
    ASSERT_EQ(mDevice->setIndices(indices.get()), kOk);
    ASSERT_EQ(mDevice->setStreamSource(0, mBuffer.get(), 32, 32), kOk);
    // Indices 0 and 1 (from index 1), base vertex 1: buffer vertices 1 + 1 and 1 + 2.
    ASSERT_EQ(mDevice->drawIndexedPrimitive(PrimitiveType::PointList, 1, 0, 2, 1, 2), kOk);
    EXPECT_EQ(read(2, 0)[0], 3.0f);
    EXPECT_EQ(read(3, 0)[0], 4.0f);
    EXPECT_EQ(read(1, 0)[0], 0.0f);
}

TEST_F(FetchTest, InstancesStepTheirStreamsByTheDivider) {
    const VertexElement elements[] = {{0, 0, 3, 0, 0, 0},
                                      {0, 16, 3, 0, 5, 0},
                                      {1, 0, 1, 0, 5, 1},
                                      {kVertexElementEndStream, 0, 17, 0, 0, 0}};
    Held<VertexDeclaration> declaration;
    ASSERT_EQ(mDevice->createVertexDeclaration(elements, declaration.out()), kOk);
    ASSERT_EQ(mDevice->setVertexDeclaration(declaration.get()), kOk);
    VertexShader* shader = makeVertex(kOffsetVertexId);
    ASSERT_EQ(mDevice->setVertexShader(shader), kOk);
    shader->release();
    // Per-instance offsets in clip space: half the 4-pixel target is 1 unit, a pixel 0.5.
    Held<VertexBuffer> offsets;
    ASSERT_EQ(mDevice->createVertexBuffer(32, 0, 0, Pool::Managed, offsets.out()), kOk);
    void* data = nullptr;
    ASSERT_EQ(offsets->lock(0, 0, &data, 0), kOk);
    const f32 moves[6] = {0, 0, 0.5f, 0, 1.0f, -0.5f};
    std::memcpy(data, moves, sizeof moves);
    ASSERT_EQ(offsets->unlock(), kOk);
    ASSERT_EQ(mDevice->setStreamSource(1, offsets.get(), 0, 8), kOk);
    ASSERT_EQ(mDevice->setStreamSourceFreq(0, kStreamIndexedData | 3), kOk);
    ASSERT_EQ(mDevice->setStreamSourceFreq(1, kStreamInstanceData | 1), kOk);
    const f32 one[4] = {1, 1, 1, 1};
    point(one);
    EXPECT_EQ(read(0, 0)[0], 1.0f);
    EXPECT_EQ(read(1, 0)[0], 1.0f);
    EXPECT_EQ(read(2, 1)[0], 1.0f);
    EXPECT_EQ(read(1, 1)[0], 0.0f);
    // More instances than the offsets hold: refused.
    ASSERT_EQ(mDevice->setStreamSourceFreq(0, kStreamIndexedData | 5), kOk);
    EXPECT_EQ(mDevice->drawPrimitive(PrimitiveType::PointList, 0, 1), kInvalidCall);
}

TEST_F(FetchTest, IndicesNamingAVertexAgainDrawItForEveryInstance) {
    // Points at pixels (0..3, 0) with colours 1..4; indices that name some of them twice, out of
    // order, drawn for two instances: the second a row of two pixels lower.
    fill({{0, 0, 0.5f, {1, 0, 0, 0}},
          {1, 0, 0.5f, {2, 0, 0, 0}},
          {2, 0, 0.5f, {3, 0, 0, 0}},
          {3, 0, 0.5f, {4, 0, 0, 0}}},
         4, 4);
    const VertexElement elements[] = {{0, 0, 3, 0, 0, 0},
                                      {0, 16, 3, 0, 5, 0},
                                      {1, 0, 1, 0, 5, 1},
                                      {kVertexElementEndStream, 0, 17, 0, 0, 0}};
    Held<VertexDeclaration> declaration;
    ASSERT_EQ(mDevice->createVertexDeclaration(elements, declaration.out()), kOk);
    ASSERT_EQ(mDevice->setVertexDeclaration(declaration.get()), kOk);
    VertexShader* shader = makeVertex(kOffsetVertexId);
    ASSERT_EQ(mDevice->setVertexShader(shader), kOk);
    shader->release();
    Held<VertexBuffer> offsets;
    ASSERT_EQ(mDevice->createVertexBuffer(16, 0, 0, Pool::Managed, offsets.out()), kOk);
    void* data = nullptr;
    ASSERT_EQ(offsets->lock(0, 0, &data, 0), kOk);
    const f32 moves[4] = {0, 0, 0, -1.0f};
    std::memcpy(data, moves, sizeof moves);
    ASSERT_EQ(offsets->unlock(), kOk);
    ASSERT_EQ(mDevice->setStreamSource(1, offsets.get(), 0, 8), kOk);
    Held<IndexBuffer> indices;
    ASSERT_EQ(mDevice->createIndexBuffer(10, 0, Format::Index16, Pool::Managed, indices.out()), kOk);
    ASSERT_EQ(indices->lock(0, 0, &data, 0), kOk);
    const u16 list[5] = {3, 1, 3, 2, 1};
    std::memcpy(data, list, sizeof list);
    ASSERT_EQ(indices->unlock(), kOk);
    ASSERT_EQ(mDevice->setIndices(indices.get()), kOk);
    ASSERT_EQ(mDevice->setStreamSourceFreq(0, kStreamIndexedData | 2), kOk);
    ASSERT_EQ(mDevice->setStreamSourceFreq(1, kStreamInstanceData | 1), kOk);
    ASSERT_EQ(mDevice->drawIndexedPrimitive(PrimitiveType::PointList, 0, 0, 4, 0, 5), kOk);
    for (u32 y : {0u, 2u}) {
        EXPECT_EQ(read(0, y)[0], 0.0f) << y;
        for (u32 x = 1; x < 4; ++x)
            EXPECT_EQ(read(x, y)[0], static_cast<f32>(x + 1)) << x << "," << y;
    }
    EXPECT_EQ(read(2, 1)[0], 0.0f);
}

TEST_F(FetchTest, TrianglesSharingIndexedVerticesDrawAsTheirCornersListed) {
    // A quad of four corners, each its own value, as two triangles that share two of them (named
    // out of order): the same as the six corners listed one by one.
    const TestVertex corners[4] = {{0, 0, 0.5f, {1, 0, 0, 0}},
                                   {4, 0, 0.5f, {2, 0, 0, 0}},
                                   {0, 4, 0.5f, {4, 0, 0, 0}},
                                   {4, 4, 0.5f, {8, 0, 0, 0}}};
    const u16 list[6] = {3, 1, 2, 2, 1, 0};
    auto pixels = [&] {
        std::vector<f32> out;
        for (u32 y = 0; y < 4; ++y)
            for (u32 x = 0; x < 4; ++x)
                out.push_back(read(x, y)[0]);
        return out;
    };
    std::vector<TestVertex> listed;
    for (u16 i : list)
        listed.push_back(corners[i]);
    fill(listed, 4, 4);
    ASSERT_EQ(mDevice->drawPrimitive(PrimitiveType::TriangleList, 0, 2), kOk);
    const std::vector<f32> expected = pixels();
    ASSERT_EQ(mDevice->clear(0, nullptr, ClearFlag::kTarget | ClearFlag::kZBuffer, 0, 1.0f, 0), kOk);
    ASSERT_EQ(pixels(), std::vector<f32>(16, 0.0f));

    fill({corners[0], corners[1], corners[2], corners[3]}, 4, 4);
    Held<IndexBuffer> indices;
    ASSERT_EQ(mDevice->createIndexBuffer(12, 0, Format::Index16, Pool::Managed, indices.out()), kOk);
    void* data = nullptr;
    ASSERT_EQ(indices->lock(0, 0, &data, 0), kOk);
    std::memcpy(data, list, sizeof list);
    ASSERT_EQ(indices->unlock(), kOk);
    ASSERT_EQ(mDevice->setIndices(indices.get()), kOk);
    ASSERT_EQ(mDevice->drawIndexedPrimitive(PrimitiveType::TriangleList, 0, 0, 4, 0, 2), kOk);
    EXPECT_EQ(pixels(), expected);
}

TEST_F(FetchTest, AttributesInterpolateInPerspective) {
    // Left edge at w 1, right edge at w 3, the attribute 0 on the left and 1 on the right. At the
    // window fraction s across, the attribute is (s / 3) / ((1 - s) + s / 3): pixel 1 (s 0.25)
    // 0.1, pixel 2 (s 0.5) 0.25, pixel 3 (s 0.75) 0.5.
    const f32 clip[4][8] = {{-1, 1, 0, 1, 0, 0, 0, 1},
                            {-1, -1, 0, 1, 0, 0, 0, 1},
                            {3, 3, 0, 3, 1, 0, 0, 1},
                            {3, -3, 0, 3, 1, 0, 0, 1}};
    void* data = nullptr;
    ASSERT_EQ(mBuffer->lock(0, 0, &data, 0), kOk);
    std::memcpy(data, clip, sizeof clip);
    ASSERT_EQ(mBuffer->unlock(), kOk);
    ASSERT_EQ(mDevice->drawPrimitive(PrimitiveType::TriangleStrip, 0, 2), kOk);
    const f32 expected[4] = {0.0f, 0.1f, 0.25f, 0.5f};
    for (u32 x = 0; x < 4; ++x)
        for (u32 y : {0u, 3u})
            EXPECT_NEAR(read(x, y)[0], expected[x], 1e-6) << x << "," << y;
}

TEST_F(FetchTest, ColourOutputsReachEveryTargetInItsFormat) {
    const Format formats[3] = {Format::R32F, Format::A2B10G10R10, Format::G16R16F};
    Held<Surface> targets[3];
    for (u32 i = 0; i < 3; ++i) {
        ASSERT_EQ(mDevice->createRenderTarget(4, 4, formats[i], targets[i].out()), kOk);
        ASSERT_EQ(mDevice->setRenderTarget(i + 1, targets[i].get()), kOk);
    }
    ASSERT_EQ(mDevice->setRenderState(RenderState::ColorWriteEnable2, 0x1), kOk); // red only
    ASSERT_EQ(mDevice->clear(0, nullptr, ClearFlag::kTarget, 0xFF00FF00, 1.0f, 0), kOk);
    const f32 colour[4] = {0.25f, 0.5f, 1.5f, 0.0f};
    point(colour);
    EXPECT_EQ(read(0, 0), (std::vector<f32>{0.25f, 0.5f, 1.5f, 0.0f}));
    EXPECT_EQ(targets[0]->pixel(0, 0), 0xFF40FFFFu); // r 0.25, the rest read as 1
    EXPECT_EQ(targets[1]->pixel(0, 0), 0xFF40FF00u); // red only: green and alpha kept
    EXPECT_EQ(targets[2]->pixel(0, 0), 0xFF4080FFu); // r, g as halves
    EXPECT_EQ(targets[2]->pixel(1, 0), 0xFF00FFFFu); // untouched: the clear's r, g
}

// A 4 x 4 texture of texel (x, y) = 0xFF000000 | x << 16 | y << 8 (as bytes 0-3 of 255).
class SamplerTest : public FetchTest {
protected:
    void SetUp() override {
        FetchTest::SetUp();
        ASSERT_EQ(mDevice->setPixelShader(mTextureShader), kOk);
    }
    f32 sampleRed(f32 u, f32 v) {
        const f32 coord[4] = {u, v, 0, 0};
        point(coord);
        return read(0, 0)[0];
    }
};

TEST_F(SamplerTest, AddressModesAndFilters) {
    Held<Texture> texture;
    ASSERT_EQ(mDevice->createTexture(4, 1, 1, 0, Format::L8, Pool::Managed, texture.out()), kOk);
    LockedRect locked;
    ASSERT_EQ(texture->lockRect(0, &locked, nullptr, 0), kOk);
    const u8 texels[4] = {0, 51, 102, 255}; // 0, 0.2, 0.4, 1
    std::memcpy(locked.bits, texels, 4);
    ASSERT_EQ(texture->unlockRect(0), kOk);
    ASSERT_EQ(mDevice->setTexture(0, texture.get()), kOk);
    ASSERT_EQ(mDevice->setSamplerState(0, SamplerState::BorderColor, 0xFF7F7F7F), kOk);
    const struct {
        u32 address, filter;
        f32 u;
        f32 expected;
    } cases[] = {
        {1, 1, 0.25f, 0.2f},   // a texel's left edge takes that texel
        {1, 1, 0.2499f, 0.2f}, // within 1/256 texel of the edge: snapped onto it
        {1, 1, 0.2490f, 0.0f},
        {1, 1, 1.25f, 0.2f},         // wrap
        {1, 1, -0.25f, 1.0f},        // texel -1 wraps to 3
        {2, 1, 1.25f, 0.4f},         // mirror: texel 5 is texel 2
        {2, 1, -0.25f, 0.0f},        // texel -1 mirrors to 0
        {3, 1, 1.75f, 1.0f},         // clamp
        {4, 1, 1.25f, 127 / 255.0f}, // border
        {5, 1, -0.5f, 0.2f},         // mirror once: texel -2 is texel 1
        {5, 1, 1.5f, 1.0f},
        {3, 2, 0.375f, 0.2f},                 // linear at texel 1's centre
        {3, 2, 0.5f, 0.3f},                   // halfway between the centres of texels 1 and 2
        {3, 2, 0.4375f, 0.25f},               // a quarter of the way
        {1, 2, 0.0f, 0.5f},                   // wrap blends the last texel with the first
        {4, 2, 0.0f, (0 + 127 / 255.0f) / 2}, // border blends in
        {3, 3, 0.5f, 0.3f},                   // anisotropic samples as linear
    };
    for (const auto& c : cases) {
        mDevice->setSamplerState(0, SamplerState::AddressU, c.address);
        mDevice->setSamplerState(0, SamplerState::MagFilter, c.filter);
        mDevice->setSamplerState(0, SamplerState::MinFilter, c.filter);
        EXPECT_NEAR(sampleRed(c.u, 0.5f), c.expected, 1e-5) << c.address << " " << c.filter << " " << c.u;
    }
}

TEST_F(SamplerTest, SrgbDecodeCubeAndVolumeTextures) {
    Held<Texture> flat;
    ASSERT_EQ(mDevice->createTexture(1, 1, 1, 0, Format::A8R8G8B8, Pool::Managed, flat.out()), kOk);
    LockedRect locked;
    ASSERT_EQ(flat->lockRect(0, &locked, nullptr, 0), kOk);
    const u32 grey = 0xFF808080; // 128: (128 / 255 + 0.055) / 1.055 to the 2.4 = 0.21586
    std::memcpy(locked.bits, &grey, 4);
    ASSERT_EQ(flat->unlockRect(0), kOk);
    ASSERT_EQ(mDevice->setTexture(0, flat.get()), kOk);
    ASSERT_EQ(mDevice->setSamplerState(0, SamplerState::SrgbTexture, 1), kOk);
    EXPECT_NEAR(sampleRed(0.5f, 0.5f), 0.21586f, 1e-4);
    ASSERT_EQ(mDevice->setSamplerState(0, SamplerState::SrgbTexture, 0), kOk);
    EXPECT_NEAR(sampleRed(0.5f, 0.5f), 128 / 255.0f, 1e-6);

    // A cube of 2 x 2 faces: face f, texel (x, y) holds 40 f + 10 y + x in red.
    Held<CubeTexture> cube;
    ASSERT_EQ(mDevice->createCubeTexture(2, 1, 0, Format::L8, Pool::Managed, cube.out()), kOk);
    for (u32 face = 0; face < 6; ++face) {
        ASSERT_EQ(cube->lockRect(face, 0, &locked, nullptr, 0), kOk);
        for (u32 y = 0; y < 2; ++y)
            for (u32 x = 0; x < 2; ++x)
                static_cast<u8*>(locked.bits)[y * locked.pitch + x] = static_cast<u8>(40 * face + 10 * y + x);
        ASSERT_EQ(cube->unlockRect(face, 0), kOk);
    }
    ASSERT_EQ(mDevice->setTexture(0, cube.get()), kOk);
    const struct {
        f32 d[3];
        u32 expected;
    } directions[] = {
        {{1, 0.5f, 0.5f}, 0},     // +X: s = -z < 0 left, t = -y < 0 top
        {{-1, 0.5f, -0.5f}, 40},  // -X: s = z < 0 left, t = -y top
        {{0.5f, 1, 0.5f}, 91},    // +Y: s = x right, t = z bottom
        {{0.5f, -1, 0.5f}, 121},  // -Y: s = x right, t = -z top
        {{-0.5f, -0.5f, 1}, 170}, // +Z: s = x left, t = -y bottom
        {{-0.5f, 0.5f, -1}, 201}, // -Z: s = -x right, t = -y top
    };
    for (const auto& d : directions) {
        const f32 coord[4] = {d.d[0], d.d[1], d.d[2], 0};
        point(coord);
        EXPECT_NEAR(read(0, 0)[0], d.expected / 255.0f, 1e-6) << d.expected;
    }

    Held<VolumeTexture> volume;
    ASSERT_EQ(mDevice->createVolumeTexture(1, 1, 4, 1, 0, Format::L8, Pool::Managed, volume.out()), kOk);
    LockedBox box;
    ASSERT_EQ(volume->lockBox(0, &box, nullptr, 0), kOk);
    for (u32 z = 0; z < 4; ++z)
        static_cast<u8*>(box.bits)[z * box.slicePitch] = static_cast<u8>(50 * z);
    ASSERT_EQ(volume->unlockBox(0), kOk);
    ASSERT_EQ(mDevice->setTexture(0, volume.get()), kOk);
    const f32 slice[4] = {0.5f, 0.5f, 0.5f, 0}; // the edge between slices 1 and 2 takes slice 2
    point(slice);
    EXPECT_NEAR(read(0, 0)[0], 100 / 255.0f, 1e-6);
}

TEST_F(SamplerTest, MipLevelsByExplicitLevelAndByFootprint) {
    // 8 x 8 with 4 levels; level l is all 60 l.
    Held<Texture> texture;
    ASSERT_EQ(mDevice->createTexture(8, 8, 4, 0, Format::L8, Pool::Managed, texture.out()), kOk);
    for (u32 level = 0; level < 4; ++level) {
        LockedRect locked;
        ASSERT_EQ(texture->lockRect(level, &locked, nullptr, 0), kOk);
        const u32 size = 8 >> level;
        for (u32 y = 0; y < size; ++y)
            std::memset(static_cast<u8*>(locked.bits) + y * locked.pitch, static_cast<int>(60 * level), size);
        ASSERT_EQ(texture->unlockRect(level), kOk);
    }
    ASSERT_EQ(mDevice->setTexture(0, texture.get()), kOk);
    PixelShader* levels = makePixel(kLevelPixelId);
    ASSERT_EQ(mDevice->setPixelShader(levels), kOk);
    levels->release();
    const struct {
        u32 mipFilter, maxMipLevel;
        f32 level;
        f32 expected;
    } cases[] = {
        {0, 0, 2.0f, 120}, // an explicit level needs no mip filter
        {1, 0, 1.4f, 60},  {1, 0, 1.6f, 120},
        {2, 0, 1.25f, 75}, {2, 0, 7.0f, 180}, // past the chain: the last level
        {1, 2, 0.0f, 120},                    // MaxMipLevel is the largest level used
    };
    for (const auto& c : cases) {
        mDevice->setSamplerState(0, SamplerState::MipFilter, c.mipFilter);
        mDevice->setSamplerState(0, SamplerState::MaxMipLevel, c.maxMipLevel);
        const f32 level[4] = {c.level, 0, 0, 0};
        ASSERT_EQ(mDevice->setPixelShaderConstantF(0, level, 1), kOk);
        EXPECT_NEAR(sampleRed(0.5f, 0.5f), c.expected / 255.0f, 1e-5) << c.mipFilter << " " << c.level;
    }

    // By footprint: the whole 8 x 8 texture over 2 x 2 pixels spans 4 texels a pixel: level 2.
    ASSERT_EQ(mDevice->setPixelShader(mTextureShader), kOk);
    mDevice->setSamplerState(0, SamplerState::MipFilter, 1);
    mDevice->setSamplerState(0, SamplerState::MaxMipLevel, 0);
    fill({{0, 0, 0.5f, {0, 0, 0, 0}},
          {0, 2, 0.5f, {0, 1, 0, 0}},
          {2, 0, 0.5f, {1, 0, 0, 0}},
          {2, 2, 0.5f, {1, 1, 0, 0}}},
         4, 4);
    ASSERT_EQ(mDevice->drawPrimitive(PrimitiveType::TriangleStrip, 0, 2), kOk);
    EXPECT_NEAR(read(1, 1)[0], 120 / 255.0f, 1e-5);
}

// The level of detail of a footprint under the sampler's bias: the whole 2 x 2 quad spans (su, sv)
// of the 16 x 8 texture of levels 60 l, so log2 of the larger of 8 su and 4 sv texels a pixel, plus
// the bias, between the levels under the linear mip filter (the same with u running down the quad
// and v across it); a magnified footprint's level below 0 still takes the bias.
TEST_F(SamplerTest, LevelOfDetailOfAFootprintUnderItsBias) {
    Held<Texture> texture;
    ASSERT_EQ(mDevice->createTexture(16, 8, 4, 0, Format::L8, Pool::Managed, texture.out()), kOk);
    for (u32 level = 0; level < 4; ++level) {
        LockedRect locked;
        ASSERT_EQ(texture->lockRect(level, &locked, nullptr, 0), kOk);
        for (u32 y = 0; y < (8u >> level); ++y)
            std::memset(static_cast<u8*>(locked.bits) + y * locked.pitch, static_cast<int>(60 * level),
                        16u >> level);
        ASSERT_EQ(texture->unlockRect(level), kOk);
    }
    ASSERT_EQ(mDevice->setTexture(0, texture.get()), kOk);
    mDevice->setSamplerState(0, SamplerState::MipFilter, 2);
    const struct {
        f32 su, sv, bias, expected;
        bool turned = false;
    } cases[] = {
        {0.0625f, 0.125f, 0.0f, 0},  // half a texel a pixel: magnified, the top level
        {0.0625f, 0.125f, 0.5f, 0},  // -1 + 0.5 still magnifies
        {0.0625f, 0.125f, 1.5f, 30}, // -1 + 1.5: half way to level 1
        {0.125f, 0.25f, 0.0f, 0},    // a texel a pixel
        {0.125f, 0.25f, 1.0f, 60},
        {0.25f, 0.125f, 0.0f, 60}, // two texels a pixel across, half a texel
                                   // down: level 1
        {0.0625f, 0.5f, 0.0f, 60}, // and the other way round
        {0.25f, 0.25f, 0.5f, 90},
        {0.25f, 0.25f, -1.0f, 0},
        {0.0f, 0.0f, 17.0f, 60}, // no footprint: -16, plus the bias
        {0.25f, 0.125f, 0.0f, 60, true},
        {0.0625f, 0.5f, 0.0f, 60, true},
        {0.125f, 0.25f, 1.0f, 60, true},
    };
    for (const auto& c : cases) {
        mDevice->setSamplerState(0, SamplerState::MipMapLodBias, std::bit_cast<u32>(c.bias));
        const f32 down[2] = {c.turned ? c.su : 0.0f, c.turned ? 0.0f : c.sv};
        const f32 across[2] = {c.turned ? 0.0f : c.su, c.turned ? c.sv : 0.0f};
        fill({{0, 0, 0.5f, {0, 0, 0, 0}},
              {0, 2, 0.5f, {down[0], down[1], 0, 0}},
              {2, 0, 0.5f, {across[0], across[1], 0, 0}},
              {2, 2, 0.5f, {c.su, c.sv, 0, 0}}},
             4, 4);
        ASSERT_EQ(mDevice->drawPrimitive(PrimitiveType::TriangleStrip, 0, 2), kOk);
        EXPECT_NEAR(read(1, 1)[0], c.expected / 255.0f, 1e-5)
            << "span " << c.su << " x " << c.sv << " bias " << c.bias << (c.turned ? " turned" : "");
    }
    mDevice->setSamplerState(0, SamplerState::MipMapLodBias, 0);
}

} // namespace
} // namespace port::gpu
