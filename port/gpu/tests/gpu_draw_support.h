#pragma once

// Drawing fixtures of the device tests: routines that pass vertices and colours through, and a
// device with one colour target, a depth surface and the draw state set up for window-space quads.

#include "port/gpu/gpu_device.h"
#include "port/gpu/gpu_shader.h"
#include "port/gpu/tests/gpu_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace port::gpu::testing {

inline constexpr u32 kPassVertexId = 0x7E570001;
inline constexpr u32 kColourPixelId = 0x7E570002;
inline constexpr u32 kTexturePixelId = 0x7E570003;

// Position from input 0, the other inputs handed on in order.
inline bool passVertex(ShaderRoutineContext& c) {
    for (u32 i = 0; i < c.inputCount && i < c.outputCount; ++i)
        std::memcpy(c.outputs[i], c.inputs[i], sizeof c.outputs[i]);
    return true;
}
// The first interpolated register is the colour of every target.
inline bool colourPixel(ShaderRoutineContext& c) {
    for (u32 t = 0; t < c.outputCount; ++t)
        std::memcpy(c.outputs[t], c.inputs[0], sizeof c.outputs[t]);
    return true;
}
// Sampler 0 at the first interpolated register.
inline bool texturePixel(ShaderRoutineContext& c) {
    c.sample(c.sampleUser, 0, c.inputs[0], c.outputs[0]);
    return true;
}

// A vertex: window position in pixels (converted to clip space by the fixture), depth and one
// attribute (a colour or texture coordinates).
struct TestVertex {
    f32 x, y, z;
    f32 a[4];
};

class DrawFixture : public ::testing::Test {
protected:
    static constexpr u32 kWidth = 64, kHeight = 64;

    void SetUp() override {
        // The routines are process-wide: registered for the test and removed after it.
        registerShaderRoutine(kPassVertexId, "test pass vertex", kVertexStage, passVertex);
        registerShaderRoutine(kColourPixelId, "test colour pixel", kPixelStage, colourPixel);
        registerShaderRoutine(kTexturePixelId, "test texture pixel", kPixelStage, texturePixel);
        *mAdapter.out() = createAdapter();
        ASSERT_TRUE(mAdapter);
        PresentParameters p = windowedParameters(kWidth, kHeight);
        p.enableAutoDepthStencil = true;
        ASSERT_EQ(mAdapter->createDevice(0, 1, 1, 0x46, &p, mDevice.out()), kOk);
        ASSERT_EQ(mDevice->getBackBuffer(0, 0, mBack.out()), kOk);
        const VertexElement elements[] = {
            {0, 0, 3, 0, 0, 0}, {0, 16, 3, 0, 5, 0}, {kVertexElementEndStream, 0, 17, 0, 0, 0}};
        ASSERT_EQ(mDevice->createVertexDeclaration(elements, mDeclaration.out()), kOk);
        mVertexShader = makeVertex(kPassVertexId);
        mColourShader = makePixel(kColourPixelId);
        mTextureShader = makePixel(kTexturePixelId);
        ASSERT_EQ(mDevice->createVertexBuffer(kBufferBytes, Usage::kDynamic, 0, Pool::Default, mBuffer.out()),
                  kOk);
        ASSERT_EQ(mDevice->setVertexDeclaration(mDeclaration.get()), kOk);
        ASSERT_EQ(mDevice->setVertexShader(mVertexShader), kOk);
        ASSERT_EQ(mDevice->setPixelShader(mColourShader), kOk);
        ASSERT_EQ(mDevice->setStreamSource(0, mBuffer.get(), 0, 32), kOk);
        ASSERT_EQ(mDevice->setRenderState(RenderState::CullMode, 1), kOk);
        ASSERT_EQ(mDevice->beginScene(), kOk);
        ASSERT_EQ(mDevice->clear(0, nullptr, ClearFlag::kZBuffer | ClearFlag::kStencil, 0, 1.0f, 0), kOk);
    }
    void TearDown() override {
        if (mDevice)
            mDevice->endScene();
        mBuffer.reset();
        for (Shader* s : {static_cast<Shader*>(mVertexShader), static_cast<Shader*>(mColourShader),
                          static_cast<Shader*>(mTextureShader)})
            if (s != nullptr)
                s->release();
        mDeclaration.reset();
        mBack.reset();
        mDevice.reset();
        unregisterShaderRoutine(kPassVertexId);
        unregisterShaderRoutine(kColourPixelId);
        unregisterShaderRoutine(kTexturePixelId);
    }

    VertexShader* makeVertex(u32 id) {
        ShaderBlobDesc desc;
        desc.stage = kVertexStage;
        desc.routineId = id;
        desc.outputs = {{0, 0}, {5, 0}};
        const std::vector<u32> blob = writeShaderBlob(desc);
        VertexShader* shader = nullptr;
        EXPECT_EQ(mDevice->createVertexShader(blob.data(), static_cast<u32>(blob.size()), &shader), kOk);
        return shader;
    }
    PixelShader* makePixel(u32 id) {
        ShaderBlobDesc desc;
        desc.stage = kPixelStage;
        desc.routineId = id;
        desc.outputs = {{kUsageColor, 0}};
        const std::vector<u32> blob = writeShaderBlob(desc);
        PixelShader* shader = nullptr;
        EXPECT_EQ(mDevice->createPixelShader(blob.data(), static_cast<u32>(blob.size()), &shader), kOk);
        return shader;
    }

    // Writes the vertices into the buffer (window pixels to clip space over a viewport of
    // mViewWidth x mViewHeight).
    void fill(const std::vector<TestVertex>& vertices) { fill(vertices, mViewWidth, mViewHeight); }
    void fill(const std::vector<TestVertex>& vertices, u32 width, u32 height) {
        void* data = nullptr;
        ASSERT_EQ(mBuffer->lock(0, 0, &data, Lock::kDiscard), kOk);
        auto* out = static_cast<f32*>(data);
        for (const TestVertex& v : vertices) {
            const f32 clip[8] = {2.0f * v.x / width - 1.0f,
                                 1.0f - 2.0f * v.y / height,
                                 v.z,
                                 1.0f,
                                 v.a[0],
                                 v.a[1],
                                 v.a[2],
                                 v.a[3]};
            std::memcpy(out, clip, sizeof clip);
            out += 8;
        }
        ASSERT_EQ(mBuffer->unlock(), kOk);
    }
    Result draw(PrimitiveType type, const std::vector<TestVertex>& vertices, u32 primitives) {
        fill(vertices);
        return mDevice->drawPrimitive(type, 0, primitives);
    }
    // An axis-aligned rectangle of one colour as a 4-vertex strip.
    Result rect(f32 x0, f32 y0, f32 x1, f32 y1, const f32 colour[4], f32 z = 0.5f) {
        const f32* c = colour;
        return draw(PrimitiveType::TriangleStrip,
                    {{x0, y0, z, {c[0], c[1], c[2], c[3]}},
                     {x0, y1, z, {c[0], c[1], c[2], c[3]}},
                     {x1, y0, z, {c[0], c[1], c[2], c[3]}},
                     {x1, y1, z, {c[0], c[1], c[2], c[3]}}},
                    2);
    }
    u32 pixel(u32 x, u32 y) const { return mBack->pixel(x, y); }

    static constexpr u32 kBufferBytes = 32 * 4096;
    u32 mViewWidth = kWidth, mViewHeight = kHeight;
    Held<Adapter> mAdapter;
    Held<Device> mDevice;
    Held<Surface> mBack;
    Held<VertexDeclaration> mDeclaration;
    Held<VertexBuffer> mBuffer;
    VertexShader* mVertexShader = nullptr;
    PixelShader* mColourShader = nullptr;
    PixelShader* mTextureShader = nullptr;
};

} // namespace port::gpu::testing
