#pragma once

// The lit routines' drawing fixture: a 16 x 16 target holding a floor (z 0, x and y 0-16 in the
// world, pixel (x, y) at world (x, y)) drawn through the lit vertex (position, normal, texture
// coordinate, tangent) and a pixel routine chosen by its table name.

#include "port/gpu/gpu_device.h"
#include "port/gpu/gpu_shader.h"
#include "port/gpu/gpu_shader_internal.h"
#include "port/gpu/tests/gpu_light_blocks.h"
#include "port/gpu/tests/gpu_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace port::gpu::testing {

class LitFloorDraw : public ::testing::Test {
protected:
    using D3 = light_blocks::D3;
    static constexpr u32 kSize = 16;

    // The device, the lit layout and its vertex routine with `vertexConstants` (the view-projection
    // at register 0, which maps world units to pixels at `depth`), the target cleared to black.
    void openFloor(std::vector<ShaderConstant> vertexConstants, f32 depth) {
        *mAdapter.out() = createAdapter();
        PresentParameters p = windowedParameters(kSize, kSize);
        ASSERT_EQ(mAdapter->createDevice(0, 1, 1, 0x46, &p, mDevice.out()), kOk);
        ASSERT_EQ(mDevice->getBackBuffer(0, 0, mBack.out()), kOk);
        ASSERT_EQ(mDevice->createVertexBuffer(4096, 0, 0, Pool::Managed, mBuffer.out()), kOk);
        ASSERT_EQ(mDevice->setRenderState(RenderState::CullMode, 1), kOk);
        const VertexElement elements[] = {{0, 0, 2, 0, 0, 0},
                                          {0, 12, 2, 0, 3, 0},
                                          {0, 24, 1, 0, 5, 0},
                                          {0, 32, 3, 0, 6, 0},
                                          {kVertexElementEndStream, 0, 17, 0, 0, 0}};
        ASSERT_EQ(mDevice->createVertexDeclaration(elements, mDeclaration.out()), kOk);
        ASSERT_EQ(mDevice->setVertexDeclaration(mDeclaration.get()), kOk);
        ASSERT_EQ(mDevice->setStreamSource(0, mBuffer.get(), 0, 48), kOk);
        ShaderBlobDesc vertex;
        vertex.stage = kVertexStage;
        vertex.routineId = utilityRoutineId("litmodelvertex");
        ASSERT_NE(vertex.routineId, 0u);
        vertex.constants = std::move(vertexConstants);
        vertex.outputs.push_back({0, 0});
        for (u32 i = 1; i < kLitModelVertexOutputs; ++i)
            vertex.outputs.push_back({5, i - 1});
        const std::vector<u32> code = writeShaderBlob(vertex);
        ASSERT_EQ(mDevice->createVertexShader(code.data(), static_cast<u32>(code.size()), mVertex.out()),
                  kOk);
        ASSERT_FALSE(mVertex->isNullRoutine());
        ASSERT_EQ(mDevice->setVertexShader(mVertex.get()), kOk);
        const f32 toClip[16] = {2.0f / kSize, 0, 0, 0, 0, -2.0f / kSize, 0, 0, 0, 0, 0, 0, -1, 1, depth, 1};
        ASSERT_EQ(mDevice->setVertexShaderConstantF(0, toClip, 4), kOk);
        ASSERT_EQ(mDevice->beginScene(), kOk);
        ASSERT_EQ(mDevice->clear(0, nullptr, ClearFlag::kTarget, 0xFF000000u, 1.0f, 0), kOk);
    }
    void TearDown() override {
        if (mDevice)
            mDevice->endScene();
    }
    // The pixel routine `routine` with its table's `constants` and variant `words` (word 0 the
    // output's encode mode).
    void usePixelWords(const char* routine, const std::vector<ShaderConstant>& constants,
                       std::vector<u32> words) {
        ShaderBlobDesc pixel;
        pixel.stage = kPixelStage;
        pixel.routineId = utilityRoutineId(routine);
        ASSERT_NE(pixel.routineId, 0u) << routine;
        pixel.constants = constants;
        pixel.outputs = {{kUsageColor, 0}};
        pixel.variantWords = std::move(words);
        const std::vector<u32> code = writeShaderBlob(pixel);
        ASSERT_EQ(mDevice->createPixelShader(code.data(), static_cast<u32>(code.size()), mPixel.out()), kOk);
        ASSERT_EQ(mDevice->setPixelShader(mPixel.get()), kOk);
    }
    // The floor with every vertex's normal `n` and tangent +x.
    void drawFloor(const D3& n = {0, 0, 1}) {
        const f32 nx = static_cast<f32>(n[0]), ny = static_cast<f32>(n[1]), nz = static_cast<f32>(n[2]);
        const f32 s = kSize;
        const f32 quad[4][12] = {{0, 0, 0, nx, ny, nz, 0, 0, 1, 0, 0, 1},
                                 {0, s, 0, nx, ny, nz, 0, 1, 1, 0, 0, 1},
                                 {s, 0, 0, nx, ny, nz, 1, 0, 1, 0, 0, 1},
                                 {s, s, 0, nx, ny, nz, 1, 1, 1, 0, 0, 1}};
        void* at = nullptr;
        ASSERT_EQ(mBuffer->lock(0, 0, &at, 0), kOk);
        std::memcpy(at, quad, sizeof quad);
        ASSERT_EQ(mBuffer->unlock(), kOk);
        ASSERT_EQ(mDevice->drawPrimitive(PrimitiveType::TriangleStrip, 0, 2), kOk);
    }
    // The pixel at (x, y) against `expected` (linear 0-1, stored as is) within 3 codes.
    void expectPixel(u32 x, u32 y, const D3& expected) {
        SCOPED_TRACE(::testing::Message() << "pixel " << x << "," << y);
        const u32 p = mBack->pixel(x, y);
        const u32 shifts[3] = {16, 8, 0};
        for (u32 c = 0; c < 3; ++c)
            EXPECT_NEAR(static_cast<f64>(channel(p, shifts[c])),
                        std::round(light_blocks::clamp01(expected[c]) * 255.0), 3.0)
                << "channel " << c;
    }

    Held<Adapter> mAdapter;
    Held<Device> mDevice;
    Held<Surface> mBack;
    Held<VertexBuffer> mBuffer;
    Held<VertexShader> mVertex;
    Held<PixelShader> mPixel;
    Held<VertexDeclaration> mDeclaration;
};

} // namespace port::gpu::testing
