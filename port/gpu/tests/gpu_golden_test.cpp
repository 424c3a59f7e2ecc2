// Small frames drawn by the device, each equal to a picture the test paints from the drawing
// conventions (pixel centres on integers, top-left fill, half-open lines, blending rounded to
// nearest). The PNGs under golden/ hold the same pictures and catch drift in either.
// GPU_GOLDEN_WRITE=1 writes them anew.

#include "port/gpu/tests/gpu_draw_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

namespace port::gpu {
namespace {

using testing::channel;
using testing::DrawFixture;
using testing::Held;

constexpr u32 kW = 32, kH = 24;

// The picture the test expects, painted with the conventions.
struct Picture {
    std::vector<u32> pixels = std::vector<u32>(kW * kH, 0);
    u32& at(u32 x, u32 y) { return pixels[y * kW + x]; }
    // Pixels whose centres lie in [x0, x1) x [y0, y1).
    template <class F> void rect(s32 x0, s32 y0, s32 x1, s32 y1, F paint) {
        for (s32 y = std::max(y0, 0); y < std::min<s32>(y1, kH); ++y)
            for (s32 x = std::max(x0, 0); x < std::min<s32>(x1, kW); ++x)
                at(x, y) = paint(at(x, y));
    }
    void fill(s32 x0, s32 y0, s32 x1, s32 y1, u32 colour) {
        rect(x0, y0, x1, y1, [&](u32) { return colour; });
    }
};

// src over dst with SrcAlpha / InvSrcAlpha, each channel rounded to 8 bits.
u32 over(u32 src, u32 dst) {
    const f64 a = channel(src, 24) / 255.0;
    u32 out = 0;
    for (u32 shift : {0u, 8u, 16u, 24u}) {
        const f64 v = channel(src, shift) / 255.0 * a + channel(dst, shift) / 255.0 * (1.0 - a);
        out |= static_cast<u32>(std::min(1.0, v) * 255.0 + 0.5) << shift;
    }
    return out;
}

class GoldenTest : public DrawFixture {
protected:
    void SetUp() override {
        DrawFixture::SetUp();
        ASSERT_EQ(mDevice->createRenderTarget(kW, kH, Format::A8R8G8B8, mTarget.out()), kOk);
        ASSERT_EQ(mDevice->createDepthStencilSurface(kW, kH, Format::D24S8, mDepth.out()), kOk);
        ASSERT_EQ(mDevice->setRenderTarget(0, mTarget.get()), kOk);
        ASSERT_EQ(mDevice->setDepthStencilSurface(mDepth.get()), kOk);
        ASSERT_EQ(mDevice->clear(0, nullptr, ClearFlag::kZBuffer | ClearFlag::kStencil, 0, 1.0f, 0), kOk);
        mViewWidth = kW;
        mViewHeight = kH;
    }
    void TearDown() override {
        mTarget.reset();
        mDepth.reset();
        DrawFixture::TearDown();
    }
    static const f32* colour(u32 argb) {
        static thread_local f32 c[4];
        c[0] = channel(argb, 16) / 255.0f;
        c[1] = channel(argb, 8) / 255.0f;
        c[2] = channel(argb, 0) / 255.0f;
        c[3] = channel(argb, 24) / 255.0f;
        return c;
    }

    // A clear of the whole target, painted alike.
    void clearBoth(u32 colour, Picture& expected) {
        ASSERT_EQ(mDevice->clear(0, nullptr, ClearFlag::kTarget, colour, 1.0f, 0), kOk);
        expected.fill(0, 0, kW, kH, colour);
    }

    void expectFrame(const std::string& name, Picture& expected) {
        u32 differing = 0;
        for (u32 y = 0; y < kH; ++y)
            for (u32 x = 0; x < kW; ++x)
                if (mTarget->pixel(x, y) != expected.at(x, y) && differing++ < 5)
                    ADD_FAILURE() << name << " at " << x << "," << y << ": drawn " << std::hex
                                  << mTarget->pixel(x, y) << ", painted " << expected.at(x, y);
        EXPECT_EQ(differing, 0u) << name;
        const std::string path = std::string(GPU_GOLDEN_DIR) + "/" + name + ".png";
        std::string error;
        if (std::getenv("GPU_GOLDEN_WRITE") != nullptr) {
            ASSERT_TRUE(writeSurfacePng(path, *mTarget.get(), error)) << error;
            return;
        }
        u32 width = 0, height = 0;
        std::vector<u32> golden;
        ASSERT_TRUE(readPng(path, width, height, golden, error)) << error;
        ASSERT_EQ(width, kW);
        ASSERT_EQ(height, kH);
        EXPECT_EQ(golden, expected.pixels) << name;
    }

    Held<Surface> mTarget, mDepth;
};

TEST_F(GoldenTest, ClearsWithinViewportAndScissor) {
    Picture expected;
    clearBoth(0xFF203040, expected);
    ASSERT_EQ(mDevice->setViewport({4, 4, 16, 12, 0.0f, 1.0f}), kOk);
    ASSERT_EQ(mDevice->clear(0, nullptr, ClearFlag::kTarget, 0xFFE0C020, 1.0f, 0), kOk);
    expected.fill(4, 4, 20, 16, 0xFFE0C020);
    const Rect pieces[2] = {{0, 0, 6, 6}, {18, 14, 40, 40}};
    ASSERT_EQ(mDevice->clear(2, pieces, ClearFlag::kTarget, 0xFF10A010, 1.0f, 0), kOk);
    expected.fill(4, 4, 6, 6, 0xFF10A010);
    expected.fill(18, 14, 20, 16, 0xFF10A010);
    ASSERT_EQ(mDevice->setViewport({0, 0, kW, kH, 0.0f, 1.0f}), kOk);
    ASSERT_EQ(mDevice->setRenderState(RenderState::ScissorTestEnable, 1), kOk);
    ASSERT_EQ(mDevice->setScissorRect({24, 2, 30, 22}), kOk);
    ASSERT_EQ(mDevice->clear(0, nullptr, ClearFlag::kTarget, 0x80FF00FF, 1.0f, 0), kOk);
    expected.fill(24, 2, 30, 22, 0x80FF00FF);
    expectFrame("clears", expected);
}

TEST_F(GoldenTest, BlendedQuads) {
    Picture expected;
    clearBoth(0xFF000040, expected);
    ASSERT_EQ(mDevice->setRenderState(RenderState::AlphaBlendEnable, 1), kOk);
    ASSERT_EQ(mDevice->setRenderState(RenderState::SrcBlend, 5), kOk);
    ASSERT_EQ(mDevice->setRenderState(RenderState::DestBlend, 6), kOk);
    const struct {
        f32 x0, y0, x1, y1;
        u32 colour;
    } quads[] = {
        {2, 2, 20, 14, 0x80FF0000}, {10.5f, 8.5f, 30.5f, 22.5f, 0x8000FF00}, {-4, 18, 12, 40, 0xC0FFFFFF}};
    for (const auto& q : quads) {
        ASSERT_EQ(rect(q.x0, q.y0, q.x1, q.y1, colour(q.colour)), kOk);
        // Centres in [x0, x1): from ceil(x0) to ceil(x1) - 1.
        expected.rect(static_cast<s32>(std::ceil(q.x0)), static_cast<s32>(std::ceil(q.y0)),
                      static_cast<s32>(std::ceil(q.x1)), static_cast<s32>(std::ceil(q.y1)),
                      [&](u32 dst) { return over(q.colour, dst); });
    }
    expectFrame("blended_quads", expected);
}

TEST_F(GoldenTest, StencilMaskAndLines) {
    Picture expected;
    clearBoth(0xFF101010, expected);
    // The mask: stencil 1 over a triangle, no colour written.
    ASSERT_EQ(mDevice->setRenderState(RenderState::StencilEnable, 1), kOk);
    ASSERT_EQ(mDevice->setRenderState(RenderState::StencilRef, 1), kOk);
    ASSERT_EQ(mDevice->setRenderState(RenderState::StencilPass, 3), kOk);
    ASSERT_EQ(mDevice->setRenderState(RenderState::ColorWriteEnable, 0), kOk);
    ASSERT_EQ(draw(PrimitiveType::TriangleList, {{4, 2, 0.5f, {}}, {20, 2, 0.5f, {}}, {4, 18, 0.5f, {}}}, 1),
              kOk);
    // Through the mask: white where the stencil is 1.
    ASSERT_EQ(mDevice->setRenderState(RenderState::ColorWriteEnable, 0xF), kOk);
    ASSERT_EQ(mDevice->setRenderState(RenderState::StencilPass, 1), kOk);
    ASSERT_EQ(mDevice->setRenderState(RenderState::StencilFunc, 3), kOk);
    ASSERT_EQ(rect(0, 0, kW, kH, colour(0xFFFFFFFF)), kOk);
    // Triangle (4, 2), (20, 2), (4, 18): centres with x >= 4, y >= 2 and (x - 4) + (y - 2) < 16.
    for (s32 y = 2; y < 18; ++y)
        for (s32 x = 4; x < 20; ++x)
            if ((x - 4) + (y - 2) < 16)
                expected.at(x, y) = 0xFFFFFFFF;
    ASSERT_EQ(mDevice->setRenderState(RenderState::StencilEnable, 0), kOk);
    // Lines: drawn from their first pixel up to, not including, their last.
    ASSERT_EQ(draw(PrimitiveType::LineStrip,
                   {{1, 21, 0.5f, {1, 0, 0, 1}}, {31, 21, 0.5f, {1, 0, 0, 1}}, {31, 1, 0.5f, {1, 0, 0, 1}}},
                   2),
              kOk);
    expected.fill(1, 21, 31, 22, 0xFFFF0000);
    expected.fill(31, 2, 32, 22, 0xFFFF0000);
    // A diagonal: one pixel a column.
    ASSERT_EQ(draw(PrimitiveType::LineList, {{22, 4, 0.5f, {0, 1, 0, 1}}, {28, 10, 0.5f, {0, 1, 0, 1}}}, 1),
              kOk);
    for (s32 i = 0; i < 6; ++i)
        expected.at(22 + i, 4 + i) = 0xFF00FF00;
    expectFrame("stencil_lines", expected);
}

} // namespace
} // namespace port::gpu
