// The fast paths (row spans, bands of rows on workers, memory clears and copies) against the plain
// per-pixel path, bit for bit, on seeded scenes.

#include "port/gpu/tests/gpu_draw_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <limits>
#include <memory>

#include <random>
#include <string>
#include <type_traits>

namespace port::gpu {
namespace {

using testing::Held;
using testing::kColourPixelId;
using testing::kPassVertexId;
using testing::kTexturePixelId;
using testing::windowedParameters;

constexpr u32 kSceneWidth = 96, kSceneHeight = 80;
constexpr u32 kLinesADraw = 200;
constexpr u32 kSmallTriangles = 1500;
constexpr u32 kSpreadIndices = 6000; // over all 4500 vertices of the small triangles' buffer

// One device and what a scene draws with.
struct Rig {
    Held<Adapter> adapter;
    Held<Device> device;
    Held<Surface> back, copy;
    Held<VertexDeclaration> declaration;
    Held<VertexBuffer> buffer, lines, triangles;
    Held<VertexShader> vertex;
    Held<PixelShader> colour, textured;
    Held<Texture> texture, picture1to1;
    Held<Query> query;
    Held<IndexBuffer> indices;
    // The utility technique's screen quads: quad and clear layouts, their routines.
    Held<VertexDeclaration> quadLayout, clearLayout;
    Held<VertexShader> screenQuad;
    Held<PixelShader> copyPixel;
    // The textured lines' layout (x, y, u, v, a colour) and routines.
    Held<VertexDeclaration> lineLayout;
    Held<VertexShader> lineVertex;
    Held<PixelShader> linePixel;
    // Where the back buffer is read back to.
    Held<Texture> readBack;

    // `threads`: the fast device's raster workers.
    void make(bool plain, s32 threads = 3) {
        AdapterConfig config;
        config.plainRasteriser = plain;
        config.rasterThreads = plain ? 0 : threads;
        *adapter.out() = createAdapter(config);
        PresentParameters p = windowedParameters(kSceneWidth, kSceneHeight);
        p.enableAutoDepthStencil = true;
        ASSERT_EQ(adapter->createDevice(0, 1, 1, 0x46, &p, device.out()), kOk);
        ASSERT_EQ(device->getBackBuffer(0, 0, back.out()), kOk);
        ASSERT_EQ(device->createRenderTarget(kSceneWidth, kSceneHeight, Format::A16B16G16R16F, copy.out()),
                  kOk);
        const VertexElement elements[] = {
            {0, 0, 3, 0, 0, 0}, {0, 16, 3, 0, 5, 0}, {kVertexElementEndStream, 0, 17, 0, 0, 0}};
        ASSERT_EQ(device->createVertexDeclaration(elements, declaration.out()), kOk);
        ASSERT_EQ(device->createVertexBuffer(32 * 64, 0, 0, Pool::Managed, buffer.out()), kOk);
        ASSERT_EQ(device->createVertexBuffer(40 * kLinesADraw, 0, 0, Pool::Managed, lines.out()), kOk);
        ASSERT_EQ(device->createVertexBuffer(32 * 3 * kSmallTriangles, 0, 0, Pool::Managed, triangles.out()),
                  kOk);
        shader(kVertexStage, kPassVertexId, vertex);
        shader(kPixelStage, kColourPixelId, colour);
        shader(kPixelStage, kTexturePixelId, textured);
        ASSERT_EQ(device->createTexture(16, 16, 0, 0, Format::A8R8G8B8, Pool::Managed, texture.out()), kOk);
        ASSERT_EQ(device->createQuery(QueryType::Occlusion, query.out()), kOk);
        ASSERT_EQ(
            device->createIndexBuffer(2 * kSpreadIndices, 0, Format::Index16, Pool::Managed, indices.out()),
            kOk);
        ASSERT_EQ(device->createTexture(kSceneWidth, kSceneHeight, 1, 0, Format::X8R8G8B8, Pool::Managed,
                                        picture1to1.out()),
                  kOk);
        const VertexElement quad[] = {{0, 0, 3, 0, 0, 0}, {kVertexElementEndStream, 0, 17, 0, 0, 0}};
        ASSERT_EQ(device->createVertexDeclaration(quad, quadLayout.out()), kOk);
        const VertexElement clear[] = {
            {0, 0, 3, 0, 0, 0}, {0, 16, 2, 0, 3, 0}, {kVertexElementEndStream, 0, 17, 0, 0, 0}};
        ASSERT_EQ(device->createVertexDeclaration(clear, clearLayout.out()), kOk);
        shader(kVertexStage, kScreenQuadRoutineId, screenQuad);
        shader(kPixelStage, kCopyRoutineId, copyPixel);
        // As the engine declares the line layout: x, y, u, v in one register, then the colour.
        const VertexElement line[] = {
            {0, 0, 3, 0, 0, 0}, {0, 16, 8, 0, 10, 0}, {kVertexElementEndStream, 0, 17, 0, 0, 0}};
        ASSERT_EQ(device->createVertexDeclaration(line, lineLayout.out()), kOk);
        shader(kVertexStage, kLineVertexRoutineId, lineVertex);
        shader(kPixelStage, kTexturedLineRoutineId, linePixel);
        ASSERT_EQ(device->createTexture(kSceneWidth, kSceneHeight, 1, 0, back->format(), Pool::SystemMem,
                                        readBack.out()),
                  kOk);
        device->setVertexDeclaration(declaration.get());
        device->setVertexShader(vertex.get());
        device->setStreamSource(0, buffer.get(), 0, 32);
        device->setTexture(0, texture.get());
    }
    template <class T> void shader(u32 stage, u32 id, Held<T>& out) {
        ShaderBlobDesc desc;
        desc.stage = stage;
        desc.routineId = id;
        desc.outputs = stage == kPixelStage ? std::vector<ShaderOutputSemantic>{{kUsageColor, 0}}
                       : id == kScreenQuadRoutineId || id == kLineVertexRoutineId
                           ? std::vector<ShaderOutputSemantic>{{0, 0}, {5, 0}, {5, 1}}
                           : std::vector<ShaderOutputSemantic>{{0, 0}, {5, 0}};
        const std::vector<u32> blob = writeShaderBlob(desc);
        if constexpr (std::is_same_v<T, VertexShader>)
            EXPECT_EQ(device->createVertexShader(blob.data(), static_cast<u32>(blob.size()), out.out()), kOk);
        else
            EXPECT_EQ(device->createPixelShader(blob.data(), static_cast<u32>(blob.size()), out.out()), kOk);
    }
    std::vector<u32> picture() const {
        std::vector<u32> out;
        for (u32 y = 0; y < kSceneHeight; ++y)
            for (u32 x = 0; x < kSceneWidth; ++x)
                out.push_back(back->pixel(x, y));
        for (u32 y = 0; y < kSceneHeight; ++y)
            for (u32 x = 0; x < kSceneWidth; ++x)
                out.push_back(copy->pixel(x, y));
        return out;
    }
};

// A seeded scene, played on both devices call by call.
void playScene(u32 seed, Rig& rig, std::vector<u32>& samples) {
    std::mt19937 random(seed);
    auto uniform = [&](f32 low, f32 high) { return std::uniform_real_distribution<f32>(low, high)(random); };
    auto pick = [&](u32 n) { return static_cast<u32>(random() % n); };
    Device& d = *rig.device.get();
    {
        LockedRect locked;
        for (u32 level = 0; level < rig.texture->levelCount(); ++level) {
            ASSERT_EQ(rig.texture->lockRect(level, &locked, nullptr, 0), kOk);
            const u32 size = 16 >> level;
            for (u32 y = 0; y < size; ++y)
                for (u32 x = 0; x < size; ++x) {
                    const u32 texel = static_cast<u32>(random());
                    std::memcpy(static_cast<u8*>(locked.bits) + y * locked.pitch + x * 4, &texel, 4);
                }
            ASSERT_EQ(rig.texture->unlockRect(level), kOk);
        }
        ASSERT_EQ(rig.picture1to1->lockRect(0, &locked, nullptr, 0), kOk);
        for (u32 y = 0; y < kSceneHeight; ++y)
            for (u32 x = 0; x < kSceneWidth; ++x) {
                const u32 texel = static_cast<u32>(random());
                std::memcpy(static_cast<u8*>(locked.bits) + y * locked.pitch + x * 4, &texel, 4);
            }
        ASSERT_EQ(rig.picture1to1->unlockRect(0), kOk);
    }
    ASSERT_EQ(d.beginScene(), kOk);
    d.clear(0, nullptr, ClearFlag::kTarget | ClearFlag::kZBuffer | ClearFlag::kStencil,
            static_cast<u32>(random()), uniform(0, 1), pick(256));
    const u32 draws = 3 + pick(6);
    for (u32 n = 0; n < draws; ++n) {
        d.setRenderState(RenderState::CullMode, 1 + pick(3));
        d.setRenderState(RenderState::ZEnable, pick(2));
        d.setRenderState(RenderState::ZFunc, 1 + pick(8));
        d.setRenderState(RenderState::ZWriteEnable, pick(2));
        d.setRenderState(RenderState::AlphaBlendEnable, pick(2));
        d.setRenderState(RenderState::SrcBlend, 1 + pick(15));
        d.setRenderState(RenderState::DestBlend, 1 + pick(15));
        d.setRenderState(RenderState::BlendOp, 1 + pick(5));
        d.setRenderState(RenderState::StencilEnable, pick(2));
        d.setRenderState(RenderState::StencilFunc, 1 + pick(8));
        d.setRenderState(RenderState::StencilPass, 1 + pick(8));
        d.setRenderState(RenderState::StencilRef, pick(256));
        d.setRenderState(RenderState::TwoSidedStencilMode, pick(2));
        d.setRenderState(RenderState::CcwStencilPass, 1 + pick(8));
        d.setRenderState(RenderState::ColorWriteEnable, pick(16));
        d.setRenderState(RenderState::ScissorTestEnable, pick(2));
        d.setScissorRect({static_cast<s32>(pick(kSceneWidth)), static_cast<s32>(pick(kSceneHeight)),
                          static_cast<s32>(kSceneWidth / 2 + pick(kSceneWidth)),
                          static_cast<s32>(kSceneHeight / 2 + pick(kSceneHeight))});
        d.setSamplerState(0, SamplerState::MagFilter, 1 + pick(2));
        d.setSamplerState(0, SamplerState::MinFilter, 1 + pick(2));
        d.setSamplerState(0, SamplerState::MipFilter, pick(3));
        d.setSamplerState(0, SamplerState::AddressU, 1 + pick(5));
        d.setPixelShader(pick(2) ? rig.textured.get() : rig.colour.get());
        if (pick(4) == 0)
            d.setRenderTarget(1, rig.copy.get());
        else
            d.setRenderTarget(1, nullptr);
        const u32 shape = pick(6);
        if (shape >= 4) {
            // The utility technique: a copy quad (1:1 or scaled, over a plain or random texture) or
            // a clear quad, mostly with nothing but blending around it.
            if (pick(3) != 0) {
                d.setRenderState(RenderState::ZEnable, 0);
                d.setRenderState(RenderState::StencilEnable, 0);
                d.setRenderState(RenderState::ColorWriteEnable, 0xF);
                d.setRenderTarget(1, nullptr);
            }
            d.setVertexShader(rig.screenQuad.get());
            d.setPixelShader(rig.copyPixel.get());
            d.setTexture(0, pick(2) ? rig.picture1to1.get() : rig.texture.get());
            d.setSamplerState(0, SamplerState::MinFilter, d.getSamplerState(0, SamplerState::MagFilter));
            d.setViewport({0, 0, kSceneWidth, kSceneHeight, 0.0f, 1.0f});
            const bool oneToOne = pick(2) == 0;
            const f32 s0 = oneToOne ? 0.0f : uniform(-0.5f, 0.5f), s1 = oneToOne ? 1.0f : uniform(0.5f, 1.5f);
            const f32 x0 = oneToOne ? -1.0f : uniform(-1.2f, 0.0f),
                      x1 = oneToOne ? 1.0f : uniform(0.0f, 1.2f);
            std::vector<f32> quad;
            u32 stride = 16;
            if (shape == 4) {
                quad = {x0, 1, s0, s0, x0, -1, s0, s1, x1, 1, s1, s0, x1, -1, s1, s1};
                d.setVertexDeclaration(rig.quadLayout.get());
            } else {
                // Mostly one colour; now and then a ramp across it (its colour changes along x
                // alone), which no row may take as one colour.
                const f32 r = uniform(0, 1), g = uniform(0, 1), b = uniform(0, 1), a = uniform(0, 1);
                const bool ramp = pick(3) == 0;
                const f32 right[4] = {ramp ? uniform(0, 1) : r, ramp ? uniform(0, 1) : g,
                                      ramp ? uniform(0, 1) : b, ramp ? uniform(0, 1) : a};
                for (const f32 corner : {-1.0f, 1.0f})
                    for (const f32 y : {1.0f, -1.0f})
                        quad.insert(quad.end(), {corner, y, uniform(0, 1), corner < 0 ? r : right[0],
                                                 corner < 0 ? g : right[1], corner < 0 ? b : right[2],
                                                 corner < 0 ? a : right[3]});
                d.setVertexDeclaration(rig.clearLayout.get());
                stride = 28;
            }
            void* data = nullptr;
            ASSERT_EQ(rig.buffer->lock(0, 0, &data, 0), kOk);
            std::memcpy(data, quad.data(), quad.size() * 4);
            ASSERT_EQ(rig.buffer->unlock(), kOk);
            d.setStreamSource(0, rig.buffer.get(), 0, stride);
            rig.query->issue(kIssueBegin);
            ASSERT_EQ(d.drawPrimitive(PrimitiveType::TriangleStrip, 0, 2), kOk);
            rig.query->issue(kIssueEnd);
            u32 count = 0;
            rig.query->getData(&count, 4, 0);
            samples.push_back(count);
            d.setVertexShader(rig.vertex.get());
            d.setVertexDeclaration(rig.declaration.get());
            d.setStreamSource(0, rig.buffer.get(), 0, 32);
            d.setTexture(0, rig.texture.get());
            continue;
        }
        std::vector<f32> vertices;
        auto vertex = [&](f32 x, f32 y, f32 z, f32 w) {
            vertices.insert(vertices.end(), {x * w, y * w, z * w, w, uniform(-0.5f, 1.5f),
                                             uniform(-0.5f, 1.5f), uniform(0, 1), uniform(0, 1)});
        };
        PrimitiveType type = PrimitiveType::TriangleList;
        u32 primitives = 0;
        if (shape == 0) {
            // A screen quad: clip corners at +-1, w = 1, over a random viewport.
            const f32 z = uniform(0, 1);
            vertex(-1, 1, z, 1);
            vertex(-1, -1, z, 1);
            vertex(1, 1, z, 1);
            vertex(1, -1, z, 1);
            type = PrimitiveType::TriangleStrip;
            primitives = 2;
            const u32 x = pick(kSceneWidth / 2), y = pick(kSceneHeight / 2);
            d.setViewport({x, y, 1 + pick(kSceneWidth - x), 1 + pick(kSceneHeight - y), 0.0f, 1.0f});
        } else {
            d.setViewport({0, 0, kSceneWidth, kSceneHeight, 0.0f, 1.0f});
            const u32 count = shape == 3 ? 8 : 9;
            for (u32 i = 0; i < count; ++i)
                vertex(uniform(-1.6f, 1.6f), uniform(-1.6f, 1.6f), uniform(-0.2f, 1.2f), uniform(0.3f, 3.0f));
            type = shape == 1   ? PrimitiveType::TriangleList
                   : shape == 2 ? PrimitiveType::TriangleStrip
                                : PrimitiveType::LineStrip;
            primitives = shape == 1 ? 3 : shape == 2 ? 7 : 7;
        }
        void* data = nullptr;
        ASSERT_EQ(rig.buffer->lock(0, 0, &data, 0), kOk);
        std::memcpy(data, vertices.data(), vertices.size() * 4);
        ASSERT_EQ(rig.buffer->unlock(), kOk);
        rig.query->issue(kIssueBegin);
        ASSERT_EQ(d.drawPrimitive(type, 0, primitives), kOk);
        rig.query->issue(kIssueEnd);
        u32 count = 0;
        rig.query->getData(&count, 4, 0);
        samples.push_back(count);
    }
    d.setRenderTarget(1, nullptr);
    const Rect from{0, 0, static_cast<s32>(kSceneWidth / 2), static_cast<s32>(kSceneHeight / 2)};
    const Rect to{static_cast<s32>(kSceneWidth / 4), static_cast<s32>(kSceneHeight / 4),
                  static_cast<s32>(kSceneWidth / 4 + kSceneWidth / 2),
                  static_cast<s32>(kSceneHeight / 4 + kSceneHeight / 2)};
    d.stretchRect(rig.back.get(), &from, rig.copy.get(), &to, TextureFilterType::None);
    ASSERT_EQ(d.endScene(), kOk);
}

// A seeded scene of the utility technique's copies: textured lines, enough of them in one draw to
// go to the workers in bands of rows, in every direction, some leaving the target; and quads.
// Texture coordinates past the edges under every address mode, blended or not.
void playCopies(u32 seed, Rig& rig, std::vector<u32>& samples) {
    std::mt19937 random(seed);
    auto uniform = [&](f32 low, f32 high) { return std::uniform_real_distribution<f32>(low, high)(random); };
    auto pick = [&](u32 n) { return static_cast<u32>(random() % n); };
    Device& d = *rig.device.get();
    LockedRect locked;
    ASSERT_EQ(rig.picture1to1->lockRect(0, &locked, nullptr, 0), kOk);
    for (u32 y = 0; y < kSceneHeight; ++y)
        for (u32 x = 0; x < kSceneWidth; ++x) {
            // Opaque, clear and in-between alphas all turn up.
            const u32 alpha = pick(3) == 0 ? 0xFFu : pick(3) == 0 ? 0u : pick(256);
            const u32 texel = (static_cast<u32>(random()) & 0xFFFFFFu) | alpha << 24;
            std::memcpy(static_cast<u8*>(locked.bits) + y * locked.pitch + x * 4, &texel, 4);
        }
    ASSERT_EQ(rig.picture1to1->unlockRect(0), kOk);
    ASSERT_EQ(d.beginScene(), kOk);
    d.clear(0, nullptr, ClearFlag::kTarget, static_cast<u32>(random()), 1.0f, 0);
    d.setVertexShader(rig.screenQuad.get());
    d.setPixelShader(rig.copyPixel.get());
    d.setVertexDeclaration(rig.quadLayout.get());
    d.setRenderState(RenderState::CullMode, 1);
    d.setRenderState(RenderState::ZEnable, 0);
    d.setRenderState(RenderState::StencilEnable, 0);
    d.setRenderState(RenderState::ColorWriteEnable, 0xF);
    d.setRenderState(RenderState::ScissorTestEnable, 0);
    d.setViewport({0, 0, kSceneWidth, kSceneHeight, 0.0f, 1.0f});
    for (u32 n = 0; n < 3; ++n) {
        d.setRenderState(RenderState::AlphaBlendEnable, pick(2));
        // Mostly blending by source alpha, else any factors.
        const bool over = pick(2) == 0;
        d.setRenderState(RenderState::SrcBlend, over ? 5 : 1 + pick(15));
        d.setRenderState(RenderState::DestBlend, over ? 6 : 1 + pick(15));
        d.setRenderState(RenderState::BlendOp, over ? 1 : 1 + pick(5));
        d.setSamplerState(0, SamplerState::AddressU, 1 + pick(5));
        d.setSamplerState(0, SamplerState::AddressV, 1 + pick(5));
        d.setTexture(0, rig.picture1to1.get());
        if (pick(3) == 0) {
            // A copy quad over the same states, its coordinates past the edges on both axes.
            const f32 s0 = uniform(-0.5f, 0.5f), s1 = uniform(0.5f, 1.5f), t0 = uniform(-0.5f, 0.5f),
                      t1 = uniform(0.5f, 1.5f), x0 = uniform(-1.2f, 0.0f), x1 = uniform(0.0f, 1.2f);
            const f32 quad[16] = {x0, 1, s0, t0, x0, -1, s0, t1, x1, 1, s1, t0, x1, -1, s1, t1};
            void* data = nullptr;
            ASSERT_EQ(rig.lines->lock(0, 0, &data, 0), kOk);
            std::memcpy(data, quad, sizeof quad);
            ASSERT_EQ(rig.lines->unlock(), kOk);
            d.setVertexShader(rig.screenQuad.get());
            d.setPixelShader(rig.copyPixel.get());
            d.setVertexDeclaration(rig.quadLayout.get());
            d.setStreamSource(0, rig.lines.get(), 0, 16);
            ASSERT_EQ(d.drawPrimitive(PrimitiveType::TriangleStrip, 0, 2), kOk);
            continue;
        }
        // Lines of the copy routine over the quad layout, or of the textured-line routines, which
        // multiply by a colour of their own at each end and come out opaque.
        const bool textured = pick(2) == 0, whiteLines = pick(2) == 0;
        std::vector<f32> segments;
        for (u32 i = 0; i < 2 * kLinesADraw; ++i) {
            segments.insert(segments.end(), {uniform(-1.3f, 1.3f), uniform(-1.3f, 1.3f), uniform(-0.5f, 1.5f),
                                             uniform(-0.5f, 1.5f)});
            if (textured) {
                // White lines (the board's) half of the time.
                const u32 colour = whiteLines ? 0xFFFFFFFFu : static_cast<u32>(random());
                segments.push_back(std::bit_cast<f32>(colour));
            }
        }
        void* data = nullptr;
        ASSERT_EQ(rig.lines->lock(0, 0, &data, 0), kOk);
        std::memcpy(data, segments.data(), segments.size() * 4);
        ASSERT_EQ(rig.lines->unlock(), kOk);
        d.setVertexShader(textured ? rig.lineVertex.get() : rig.screenQuad.get());
        d.setPixelShader(textured ? rig.linePixel.get() : rig.copyPixel.get());
        d.setVertexDeclaration(textured ? rig.lineLayout.get() : rig.quadLayout.get());
        d.setStreamSource(0, rig.lines.get(), 0, textured ? 20 : 16);
        rig.query->issue(kIssueBegin);
        ASSERT_EQ(d.drawPrimitive(PrimitiveType::LineList, 0, kLinesADraw), kOk);
        rig.query->issue(kIssueEnd);
        u32 count = 0;
        rig.query->getData(&count, 4, 0);
        samples.push_back(count);
    }
    ASSERT_EQ(d.endScene(), kOk);
    d.setVertexShader(rig.vertex.get());
    d.setVertexDeclaration(rig.declaration.get());
    d.setStreamSource(0, rig.buffer.get(), 0, 32);
    d.setTexture(0, rig.texture.get());
}

// Chains of whole-picture passes as a frame's end makes them: a target cleared (by the device or by
// a colour quad), copied, gamma-copied and reduced into others and at last into the back buffer and
// the copy target, sometimes over a picture that is not one colour, a part of the target, a blend,
// coordinates past the edges or a border.
void playUniformChains(u32 seed, Rig& rig, std::vector<u32>& samples) {
    std::mt19937 random(seed);
    auto uniform = [&](f32 low, f32 high) { return std::uniform_real_distribution<f32>(low, high)(random); };
    auto pick = [&](u32 n) { return static_cast<u32>(random() % n); };
    Device& d = *rig.device.get();
    // Two full-size pictures (half floats, 8 bits) and a half-size one.
    Held<Texture> pictures[3];
    Held<Surface> surfaces[3];
    const Format formats[3] = {Format::A16B16G16R16F, Format::A8R8G8B8, Format::A16B16G16R16F};
    for (u32 i = 0; i < 3; ++i) {
        const u32 w = i == 2 ? kSceneWidth / 2 : kSceneWidth, h = i == 2 ? kSceneHeight / 2 : kSceneHeight;
        ASSERT_EQ(
            d.createTexture(w, h, 1, Usage::kRenderTarget, formats[i], Pool::Default, pictures[i].out()),
            kOk);
        ASSERT_EQ(pictures[i]->getSurfaceLevel(0, surfaces[i].out()), kOk);
    }
    Held<PixelShader> gamma, box;
    {
        ShaderBlobDesc desc;
        desc.stage = kPixelStage;
        desc.outputs = {{kUsageColor, 0}};
        desc.routineId = kCopyGammaRoutineId;
        desc.constants = {{"gInverseGamma", ShaderRegisterSet::Float4, 1, 1, ShaderDataType::Float}};
        std::vector<u32> blob = writeShaderBlob(desc);
        ASSERT_EQ(d.createPixelShader(blob.data(), static_cast<u32>(blob.size()), gamma.out()), kOk);
        desc.routineId = kBoxRoutineId;
        desc.constants = {{"__Source__invsize", ShaderRegisterSet::Float4, 2, 1, ShaderDataType::Float},
                          {"Source", ShaderRegisterSet::Sampler, 0, 1, ShaderDataType::Sampler2D}};
        blob = writeShaderBlob(desc);
        ASSERT_EQ(d.createPixelShader(blob.data(), static_cast<u32>(blob.size()), box.out()), kOk);
    }
    const f32 power[4] = {uniform(0.3f, 1.0f), 0, 0, 0};
    d.setPixelShaderConstantF(1, power, 1);
    ASSERT_EQ(d.beginScene(), kOk);
    d.setVertexShader(rig.screenQuad.get());
    d.setRenderState(RenderState::CullMode, 1);
    d.setRenderState(RenderState::ZEnable, 0);
    d.setRenderState(RenderState::StencilEnable, 0);
    d.setRenderState(RenderState::ColorWriteEnable, 0xF);
    d.setRenderState(RenderState::ScissorTestEnable, 0);
    d.setRenderState(RenderState::SrcBlend, 5);
    d.setRenderState(RenderState::DestBlend, 6);
    // A full-size quad in the quad layout (coordinates sometimes past the edges) or the clear layout.
    const auto quad = [&](bool colourQuad) {
        void* data = nullptr;
        ASSERT_EQ(rig.lines->lock(0, 0, &data, 0), kOk);
        if (colourQuad) {
            const f32 c[4] = {uniform(0, 1.5f), uniform(0, 1), uniform(0, 1), uniform(0, 1)};
            std::vector<f32> v;
            for (const f32 x : {-1.0f, 1.0f})
                for (const f32 y : {1.0f, -1.0f})
                    v.insert(v.end(), {x, y, 0.5f, c[0], c[1], c[2], c[3]});
            std::memcpy(data, v.data(), v.size() * 4);
        } else {
            const bool past = pick(4) == 0;
            const f32 s0 = past ? uniform(-0.5f, 0) : 0, s1 = past ? uniform(1, 1.5f) : 1;
            const f32 q[16] = {-1, 1, s0, s0, -1, -1, s0, s1, 1, 1, s1, s0, 1, -1, s1, s1};
            std::memcpy(data, q, sizeof q);
        }
        ASSERT_EQ(rig.lines->unlock(), kOk);
        d.setVertexDeclaration(colourQuad ? rig.clearLayout.get() : rig.quadLayout.get());
        d.setStreamSource(0, rig.lines.get(), 0, colourQuad ? 28 : 16);
        rig.query->issue(kIssueBegin);
        ASSERT_EQ(d.drawPrimitive(PrimitiveType::TriangleStrip, 0, 2), kOk);
        rig.query->issue(kIssueEnd);
        u32 count = 0;
        rig.query->getData(&count, 4, 0);
        samples.push_back(count);
    };
    const auto into = [&](Surface* target) {
        d.setRenderTarget(0, target);
        const u32 w = target->width(), h = target->height();
        // Now and then a part of the target, or a blend.
        if (pick(6) == 0)
            d.setViewport({pick(w / 2), pick(h / 2), w / 2, h / 2, 0.0f, 1.0f});
        else
            d.setViewport({0, 0, w, h, 0.0f, 1.0f});
        d.setRenderState(RenderState::AlphaBlendEnable, pick(6) == 0);
    };
    const auto from = [&](u32 i) {
        d.setTexture(0, pictures[i].get());
        const u32 mode = pick(5) == 0 ? 4 : 1 + pick(3); // now and then the border
        d.setSamplerState(0, SamplerState::AddressU, mode);
        d.setSamplerState(0, SamplerState::AddressV, mode);
        d.setSamplerState(0, SamplerState::BorderColor, static_cast<u32>(random()));
        const u32 filter = 1 + pick(2);
        d.setSamplerState(0, SamplerState::MagFilter, filter);
        d.setSamplerState(0, SamplerState::MinFilter, filter);
        const f32 inverse[4] = {1.0f / static_cast<f32>(pictures[i]->width()),
                                1.0f / static_cast<f32>(pictures[i]->height()), 0, 0};
        d.setPixelShaderConstantF(2, inverse, 1);
    };
    // The first picture: cleared, then maybe a colour quad over it, maybe a textured square on it.
    d.setRenderTarget(0, surfaces[0].get());
    d.setViewport({0, 0, kSceneWidth, kSceneHeight, 0.0f, 1.0f});
    d.clear(0, nullptr, ClearFlag::kTarget, static_cast<u32>(random()), 1.0f, 0);
    if (pick(2) == 0) {
        into(surfaces[0].get());
        d.setTexture(0, nullptr);
        d.setPixelShader(rig.copyPixel.get());
        quad(true);
    }
    if (pick(4) == 0) {
        into(surfaces[0].get());
        d.setViewport({pick(kSceneWidth / 2), pick(kSceneHeight / 2), 8, 8, 0.0f, 1.0f});
        d.setTexture(0, rig.picture1to1.get());
        d.setPixelShader(rig.copyPixel.get());
        quad(false);
    }
    // Reduced, copied and gamma-copied along a chain, in an order the seed picks.
    const u32 steps = 3 + pick(4);
    for (u32 step = 0; step < steps; ++step) {
        const u32 source = pick(3);
        u32 target = pick(3);
        if (target == source)
            target = (target + 1) % 3;
        into(surfaces[target].get());
        from(source);
        const u32 kind = pick(3);
        d.setPixelShader(kind == 0 ? rig.copyPixel.get() : kind == 1 ? gamma.get() : box.get());
        quad(false);
    }
    // What is on show: the chain's pictures copied into the back buffer and the copy target.
    for (Surface* shown : {rig.back.get(), rig.copy.get()}) {
        into(shown);
        from(pick(3));
        d.setPixelShader(pick(2) == 0 ? rig.copyPixel.get() : box.get());
        quad(false);
    }
    ASSERT_EQ(d.endScene(), kOk);
    d.setRenderTarget(0, rig.back.get());
    d.setRenderState(RenderState::AlphaBlendEnable, 0);
    d.setVertexShader(rig.vertex.get());
    d.setVertexDeclaration(rig.declaration.get());
    d.setStreamSource(0, rig.buffer.get(), 0, 32);
    d.setTexture(0, rig.texture.get());
    d.setViewport({0, 0, kSceneWidth, kSceneHeight, 0.0f, 1.0f});
}

// A seeded scene of draws of many triangles of a few pixels or less: each draw's triangles of both
// windings, some past the target's edges, some in a viewport that cuts them, some far enough out
// to be clipped. Through the copy routine (whose triangles take texel columns when u follows x
// alone and v y alone, as about half of them do) or the textured routine, under a perspective
// w or none, blended or not, over every address mode.
void playSmallTriangles(u32 seed, Rig& rig, std::vector<u32>& samples) {
    std::mt19937 random(seed);
    auto uniform = [&](f32 low, f32 high) { return std::uniform_real_distribution<f32>(low, high)(random); };
    auto pick = [&](u32 n) { return static_cast<u32>(random() % n); };
    Device& d = *rig.device.get();
    LockedRect locked;
    ASSERT_EQ(rig.picture1to1->lockRect(0, &locked, nullptr, 0), kOk);
    for (u32 y = 0; y < kSceneHeight; ++y)
        for (u32 x = 0; x < kSceneWidth; ++x) {
            const u32 alpha = pick(3) == 0 ? 0xFFu : pick(3) == 0 ? 0u : pick(256);
            const u32 texel = (static_cast<u32>(random()) & 0xFFFFFFu) | alpha << 24;
            std::memcpy(static_cast<u8*>(locked.bits) + y * locked.pitch + x * 4, &texel, 4);
        }
    ASSERT_EQ(rig.picture1to1->unlockRect(0), kOk);
    ASSERT_EQ(d.beginScene(), kOk);
    d.clear(0, nullptr, ClearFlag::kTarget | ClearFlag::kZBuffer, static_cast<u32>(random()), 1.0f, 0);
    d.setRenderState(RenderState::StencilEnable, 0);
    d.setRenderState(RenderState::ColorWriteEnable, 0xF);
    d.setRenderState(RenderState::ScissorTestEnable, 0);
    d.setTexture(0, rig.picture1to1.get());
    const f32 width = static_cast<f32>(kSceneWidth), height = static_cast<f32>(kSceneHeight);
    for (u32 n = 0; n < 4; ++n) {
        const bool copy = pick(3) != 0, perspective = !copy && pick(2) == 0;
        // Copies into the half-float target take the span form, into the back buffer the copy path.
        d.setRenderTarget(0, pick(2) == 0 ? rig.copy.get() : rig.back.get());
        d.setRenderState(RenderState::CullMode, 1 + pick(3));
        d.setRenderState(RenderState::ZEnable, copy ? 0 : pick(2));
        d.setRenderState(RenderState::ZFunc, 1 + pick(8));
        d.setRenderState(RenderState::ZWriteEnable, pick(2));
        d.setRenderState(RenderState::AlphaBlendEnable, pick(2));
        const bool over = pick(2) == 0;
        d.setRenderState(RenderState::SrcBlend, over ? 5 : 1 + pick(15));
        d.setRenderState(RenderState::DestBlend, over ? 6 : 1 + pick(15));
        d.setRenderState(RenderState::BlendOp, over ? 1 : 1 + pick(5));
        d.setSamplerState(0, SamplerState::AddressU, 1 + pick(5));
        d.setSamplerState(0, SamplerState::AddressV, 1 + pick(5));
        d.setSamplerState(0, SamplerState::MagFilter, 1);
        d.setSamplerState(0, SamplerState::MinFilter, 1);
        d.setSamplerState(0, SamplerState::MipFilter, 0);
        if (pick(3) == 0) {
            const u32 x = pick(kSceneWidth / 2), y = pick(kSceneHeight / 2);
            d.setViewport({x, y, 1 + pick(kSceneWidth - x), 1 + pick(kSceneHeight - y), 0.0f, 1.0f});
        } else {
            d.setViewport({0, 0, kSceneWidth, kSceneHeight, 0.0f, 1.0f});
        }
        std::vector<f32> data;
        for (u32 t = 0; t < kSmallTriangles; ++t) {
            // A corner in pixels, mostly on the target, and two more within a few pixels of it.
            const f32 size = pick(4) == 0 ? uniform(0.2f, 1.5f) : uniform(1.0f, 5.0f);
            const bool far = pick(50) == 0; // past the clip volume's guard band
            const f32 cx = far ? uniform(-400.0f * width, 400.0f * width) : uniform(-4.0f, width + 4.0f);
            const f32 cy = far ? uniform(-400.0f * height, 400.0f * height) : uniform(-4.0f, height + 4.0f);
            // Texel columns: legs along the axes, u by x alone and v by y alone, at a scale and
            // offset of the triangle's.
            const bool columns = pick(2) == 0;
            const f32 su = uniform(-2.0f, 2.0f) / width, sv = uniform(-2.0f, 2.0f) / height;
            const f32 ou = uniform(-1.0f, 2.0f), ov = uniform(-1.0f, 2.0f);
            const f32 legX = pick(2) ? size : -size,
                      legY = pick(2) ? uniform(0.2f, 5.0f) : -uniform(0.2f, 5.0f);
            for (u32 k = 0; k < 3; ++k) {
                const f32 px = cx + (k == 0    ? 0.0f
                                     : columns ? (k == 1 ? legX : 0.0f)
                                               : uniform(-size, size)),
                          py = cy + (k == 0    ? 0.0f
                                     : columns ? (k == 2 ? legY : 0.0f)
                                               : uniform(-size, size));
                const f32 x = px / width * 2.0f - 1.0f, y = 1.0f - py / height * 2.0f;
                const f32 u = columns ? ou + px * su : uniform(-0.5f, 1.5f),
                          v = columns ? ov + py * sv : uniform(-0.5f, 1.5f);
                if (copy) {
                    data.insert(data.end(), {x, y, u, v});
                } else {
                    const f32 w = perspective ? uniform(0.5f, 2.0f) : 1.0f;
                    data.insert(data.end(), {x * w, y * w, uniform(0, 1) * w, w, u, v, 0, 0});
                }
            }
        }
        void* bits = nullptr;
        ASSERT_EQ(rig.triangles->lock(0, 0, &bits, 0), kOk);
        std::memcpy(bits, data.data(), data.size() * 4);
        ASSERT_EQ(rig.triangles->unlock(), kOk);
        d.setVertexShader(copy ? rig.screenQuad.get() : rig.vertex.get());
        d.setPixelShader(copy ? rig.copyPixel.get() : rig.textured.get());
        d.setVertexDeclaration(copy ? rig.quadLayout.get() : rig.declaration.get());
        d.setStreamSource(0, rig.triangles.get(), 0, copy ? 16 : 32);
        rig.query->issue(kIssueBegin);
        ASSERT_EQ(d.drawPrimitive(PrimitiveType::TriangleList, 0, kSmallTriangles), kOk);
        rig.query->issue(kIssueEnd);
        u32 count = 0;
        rig.query->getData(&count, 4, 0);
        samples.push_back(count);
    }
    ASSERT_EQ(d.endScene(), kOk);
    d.setRenderTarget(0, rig.back.get());
    d.setRenderState(RenderState::AlphaBlendEnable, 0);
    d.setViewport({0, 0, kSceneWidth, kSceneHeight, 0.0f, 1.0f});
    d.setVertexShader(rig.vertex.get());
    d.setVertexDeclaration(rig.declaration.get());
    d.setStreamSource(0, rig.buffer.get(), 0, 32);
    d.setTexture(0, rig.texture.get());
}

// Small colour triangles of the screen-quad routine, in runs of one colour: a triangle drawn just
// after one of the same colour, one after another colour, one whose corners differ, blended or
// not, must each take its own colour.
void playColouredSmallTriangles(u32 seed, Rig& rig, std::vector<u32>& samples) {
    std::mt19937 random(seed);
    auto uniform = [&](f32 low, f32 high) { return std::uniform_real_distribution<f32>(low, high)(random); };
    auto pick = [&](u32 n) { return static_cast<u32>(random() % n); };
    Device& d = *rig.device.get();
    ASSERT_EQ(d.beginScene(), kOk);
    d.clear(0, nullptr, ClearFlag::kTarget, static_cast<u32>(random()), 1.0f, 0);
    d.setRenderState(RenderState::StencilEnable, 0);
    d.setRenderState(RenderState::ColorWriteEnable, 0xF);
    d.setRenderState(RenderState::ScissorTestEnable, 0);
    d.setRenderState(RenderState::ZEnable, 0);
    d.setRenderState(RenderState::CullMode, 1);
    d.setViewport({0, 0, kSceneWidth, kSceneHeight, 0.0f, 1.0f});
    d.setVertexShader(rig.screenQuad.get());
    d.setPixelShader(rig.copyPixel.get());
    d.setVertexDeclaration(rig.clearLayout.get());
    // The copy routine's states: a colour quad with a texture bound, as the utility pass draws it.
    d.setTexture(0, rig.picture1to1.get());
    d.setSamplerState(0, SamplerState::MagFilter, 1);
    d.setSamplerState(0, SamplerState::MinFilter, 1);
    d.setSamplerState(0, SamplerState::MipFilter, 0);
    const f32 width = static_cast<f32>(kSceneWidth), height = static_cast<f32>(kSceneHeight);
    for (u32 n = 0; n < 4; ++n) {
        d.setRenderTarget(0, pick(3) == 0 ? rig.copy.get() : rig.back.get());
        d.setRenderState(RenderState::AlphaBlendEnable, pick(3) == 0);
        d.setRenderState(RenderState::SrcBlend, 5);
        d.setRenderState(RenderState::DestBlend, 6);
        d.setRenderState(RenderState::BlendOp, 1);
        std::vector<f32> data;
        f32 colour[4] = {};
        for (u32 t = 0; t < kSmallTriangles; ++t) {
            // A new colour now and then; the alpha sometimes out of range, where it is clamped.
            if (t == 0 || pick(4) == 0)
                for (f32& c : colour)
                    c = pick(8) == 0 ? uniform(-0.5f, 1.5f) : uniform(0, 1);
            const bool ramp = pick(10) == 0; // corners of their own colours
            const f32 cx = uniform(-2.0f, width + 2.0f), cy = uniform(-2.0f, height + 2.0f);
            for (u32 k = 0; k < 3; ++k) {
                const f32 px = cx + (k == 1 ? uniform(1.0f, 4.0f) : 0.0f),
                          py = cy + (k == 2 ? uniform(1.0f, 4.0f) : 0.0f);
                data.insert(data.end(), {px / width * 2.0f - 1.0f, 1.0f - py / height * 2.0f, 0.5f});
                for (const f32 c : colour)
                    data.push_back(ramp && k > 0 ? uniform(0, 1) : c);
            }
        }
        void* bits = nullptr;
        ASSERT_EQ(rig.triangles->lock(0, 0, &bits, 0), kOk);
        std::memcpy(bits, data.data(), data.size() * 4);
        ASSERT_EQ(rig.triangles->unlock(), kOk);
        d.setStreamSource(0, rig.triangles.get(), 0, 28);
        rig.query->issue(kIssueBegin);
        ASSERT_EQ(d.drawPrimitive(PrimitiveType::TriangleList, 0, kSmallTriangles), kOk);
        rig.query->issue(kIssueEnd);
        u32 count = 0;
        rig.query->getData(&count, 4, 0);
        samples.push_back(count);
    }
    ASSERT_EQ(d.endScene(), kOk);
    d.setRenderTarget(0, rig.back.get());
    d.setRenderState(RenderState::AlphaBlendEnable, 0);
    d.setVertexShader(rig.vertex.get());
    d.setPixelShader(rig.colour.get());
    d.setVertexDeclaration(rig.declaration.get());
    d.setStreamSource(0, rig.buffer.get(), 0, 32);
    d.setTexture(0, rig.texture.get());
}

// A seeded scene of draws of many tiny triangles in one state, enough vertices a draw for the
// workers to run them: a list, a strip and an indexed list naming vertices again, some triangles
// clipped, some past the target's edges, some dropped, either winding under every cull mode.
void playSpreadVertices(u32 seed, Rig& rig, std::vector<u32>& samples) {
    std::mt19937 random(seed);
    auto uniform = [&](f32 low, f32 high) { return std::uniform_real_distribution<f32>(low, high)(random); };
    auto pick = [&](u32 n) { return static_cast<u32>(random() % n); };
    Device& d = *rig.device.get();
    const f32 width = static_cast<f32>(kSceneWidth), height = static_cast<f32>(kSceneHeight);
    std::vector<f32> data;
    for (u32 t = 0; t < kSmallTriangles; ++t) {
        const f32 cx = uniform(-3.0f, width + 3.0f), cy = uniform(-3.0f, height + 3.0f);
        // Under 1 to about 4 pixels; one in twenty crosses the near plane or lies behind the eye.
        const f32 size = uniform(0.5f, 2.5f);
        const bool clipped = pick(20) == 0;
        for (u32 k = 0; k < 3; ++k) {
            const f32 px = cx + (k == 1   ? size
                                 : k == 2 ? uniform(-size, size)
                                          : 0.0f),
                      py = cy + (k == 2   ? (pick(2) ? size : -size)
                                 : k == 1 ? uniform(-size, size)
                                          : 0.0f);
            const f32 w = uniform(0.5f, 2.0f);
            const f32 x = px / width * 2.0f - 1.0f, y = 1.0f - py / height * 2.0f;
            const f32 z = clipped ? uniform(-1.5f, 1.0f) : uniform(0.0f, 1.0f);
            // Now and then a position that is no number: its triangles are dropped, and its
            // vertex's slot keeps what an earlier draw left there.
            const f32 wx = pick(100) == 0 ? std::numeric_limits<f32>::quiet_NaN() : x * w;
            data.insert(data.end(), {wx, y * w, z * w, w, uniform(-0.5f, 1.5f), uniform(-0.5f, 1.5f), 0, 0});
        }
    }
    void* bits = nullptr;
    ASSERT_EQ(rig.triangles->lock(0, 0, &bits, 0), kOk);
    std::memcpy(bits, data.data(), data.size() * 4);
    ASSERT_EQ(rig.triangles->unlock(), kOk);
    std::vector<u16> order(kSpreadIndices);
    for (u16& i : order)
        i = static_cast<u16>(pick(3 * kSmallTriangles));
    ASSERT_EQ(rig.indices->lock(0, 0, &bits, 0), kOk);
    std::memcpy(bits, order.data(), order.size() * 2);
    ASSERT_EQ(rig.indices->unlock(), kOk);
    ASSERT_EQ(d.beginScene(), kOk);
    d.clear(0, nullptr, ClearFlag::kTarget | ClearFlag::kZBuffer, static_cast<u32>(random()), 1.0f, 0);
    d.setRenderTarget(0, pick(2) == 0 ? rig.copy.get() : rig.back.get());
    d.setRenderState(RenderState::StencilEnable, 0);
    d.setRenderState(RenderState::ColorWriteEnable, 0xF);
    d.setRenderState(RenderState::ScissorTestEnable, 0);
    d.setRenderState(RenderState::CullMode, 1 + pick(3));
    d.setRenderState(RenderState::ZEnable, pick(2));
    d.setRenderState(RenderState::ZFunc, 4);
    d.setRenderState(RenderState::ZWriteEnable, 1);
    d.setRenderState(RenderState::AlphaBlendEnable, pick(2));
    d.setRenderState(RenderState::SrcBlend, 5);
    d.setRenderState(RenderState::DestBlend, 6);
    d.setRenderState(RenderState::BlendOp, 1);
    d.setViewport({0, 0, kSceneWidth, kSceneHeight, 0.0f, 1.0f});
    d.setTexture(0, rig.texture.get());
    d.setVertexShader(rig.vertex.get());
    d.setPixelShader(rig.textured.get());
    d.setVertexDeclaration(rig.declaration.get());
    d.setStreamSource(0, rig.triangles.get(), 0, 32);
    d.setIndices(rig.indices.get());
    const u32 stripFrom = pick(2);
    for (u32 n = 0; n < 3; ++n) {
        rig.query->issue(kIssueBegin);
        if (n == 0)
            ASSERT_EQ(d.drawPrimitive(PrimitiveType::TriangleList, 0, kSmallTriangles), kOk);
        else if (n == 1)
            ASSERT_EQ(d.drawPrimitive(PrimitiveType::TriangleStrip, stripFrom, 3 * kSmallTriangles - 3), kOk);
        else
            ASSERT_EQ(d.drawIndexedPrimitive(PrimitiveType::TriangleList, 0, 0, 3 * kSmallTriangles, 0,
                                             kSpreadIndices / 3),
                      kOk);
        rig.query->issue(kIssueEnd);
        u32 count = 0;
        rig.query->getData(&count, 4, 0);
        samples.push_back(count);
    }
    // Three draws of the state again, kept back together.
    for (u32 n = 0; n < 3; ++n)
        ASSERT_EQ(d.drawPrimitive(PrimitiveType::TriangleList, 0, kSmallTriangles), kOk);
    ASSERT_EQ(d.endScene(), kOk);
    d.setRenderTarget(0, rig.back.get());
    d.setRenderState(RenderState::AlphaBlendEnable, 0);
    d.setStreamSource(0, rig.buffer.get(), 0, 32);
}

// A draw large enough to be assembled in parts on the workers, of `type` (a strip from vertex
// `first`; `indexed`: a list naming vertices again) over long slivers of blended colours across
// the middle rows, some with their corners on pixel centres and rows (the edge rules decide), so
// that each pixel sees many triangles in turn: a part drawn out of order, a triangle of a strip
// wound the wrong way at a cut, or one lost or doubled at a cut all change the picture.
void playDrawInParts(u32 seed, PrimitiveType type, u32 first, bool indexed, Rig& rig,
                     std::vector<u32>& samples) {
    std::mt19937 random(seed);
    auto uniform = [&](f32 low, f32 high) { return std::uniform_real_distribution<f32>(low, high)(random); };
    auto pick = [&](u32 n) { return static_cast<u32>(random() % n); };
    Device& d = *rig.device.get();
    const f32 width = static_cast<f32>(kSceneWidth), height = static_cast<f32>(kSceneHeight);
    std::vector<f32> data;
    for (u32 v = 0; v < 3 * kSmallTriangles; ++v) {
        const bool onPixels = pick(3) == 0;
        f32 px = uniform(-4.0f, width + 4.0f), py = uniform(height * 0.2f, height * 0.8f);
        if (onPixels) {
            px = std::floor(px);
            py = std::floor(py);
        }
        const f32 x = px / width * 2.0f - 1.0f, y = 1.0f - py / height * 2.0f;
        data.insert(data.end(), {x, y, uniform(0.0f, 1.0f), 1.0f, uniform(0.0f, 1.0f), uniform(0.0f, 1.0f),
                                 uniform(0.0f, 1.0f), uniform(0.1f, 0.9f)});
    }
    void* bits = nullptr;
    ASSERT_EQ(rig.triangles->lock(0, 0, &bits, 0), kOk);
    std::memcpy(bits, data.data(), data.size() * 4);
    ASSERT_EQ(rig.triangles->unlock(), kOk);
    std::vector<u16> order(kSpreadIndices);
    for (u16& i : order)
        i = static_cast<u16>(pick(3 * kSmallTriangles));
    ASSERT_EQ(rig.indices->lock(0, 0, &bits, 0), kOk);
    std::memcpy(bits, order.data(), order.size() * 2);
    ASSERT_EQ(rig.indices->unlock(), kOk);
    ASSERT_EQ(d.beginScene(), kOk);
    d.clear(0, nullptr, ClearFlag::kTarget | ClearFlag::kZBuffer, 0xFF204060u, 1.0f, 0);
    d.setRenderTarget(0, rig.back.get());
    d.setRenderState(RenderState::StencilEnable, 0);
    d.setRenderState(RenderState::ColorWriteEnable, 0xF);
    d.setRenderState(RenderState::ScissorTestEnable, 0);
    // One winding culled: a strip triangle wound the wrong way is drawn where it should not be.
    d.setRenderState(RenderState::CullMode, 2 + pick(2));
    d.setRenderState(RenderState::ZEnable, 0);
    d.setRenderState(RenderState::AlphaBlendEnable, 1);
    d.setRenderState(RenderState::SrcBlend, 5);
    d.setRenderState(RenderState::DestBlend, 6);
    d.setRenderState(RenderState::BlendOp, 1);
    d.setViewport({0, 0, kSceneWidth, kSceneHeight, 0.0f, 1.0f});
    d.setVertexShader(rig.vertex.get());
    d.setPixelShader(rig.colour.get());
    d.setVertexDeclaration(rig.declaration.get());
    d.setStreamSource(0, rig.triangles.get(), 0, 32);
    d.setIndices(rig.indices.get());
    rig.query->issue(kIssueBegin);
    if (indexed)
        ASSERT_EQ(d.drawIndexedPrimitive(type, 0, 0, 3 * kSmallTriangles, 0,
                                         type == PrimitiveType::TriangleList ? kSpreadIndices / 3
                                                                             : kSpreadIndices - 2),
                  kOk);
    else if (type == PrimitiveType::TriangleStrip)
        ASSERT_EQ(d.drawPrimitive(type, first, 3 * kSmallTriangles - 2 - first), kOk);
    else
        ASSERT_EQ(d.drawPrimitive(type, first, kSmallTriangles - 1), kOk);
    rig.query->issue(kIssueEnd);
    u32 count = 0;
    rig.query->getData(&count, 4, 0);
    samples.push_back(count);
    ASSERT_EQ(d.endScene(), kOk);
    d.setStreamSource(0, rig.buffer.get(), 0, 32);
}

// States one after another, each of a few draws of its own kinds and sizes (lists, strips, indexed
// lists naming vertices again, from any first vertex or index), the small ones between large ones
// and over several flushes, so that a state takes the blocks a larger or smaller one drawn before
// it left: a draw that takes another draw's vertices of its state, a block's leftovers drawn
// again, or a vertex that is no number kept as if it were one all change the picture.
void playStatesOfManyDraws(u32 seed, Rig& rig, std::vector<u32>& samples) {
    std::mt19937 random(seed);
    auto uniform = [&](f32 low, f32 high) { return std::uniform_real_distribution<f32>(low, high)(random); };
    auto pick = [&](u32 n) { return static_cast<u32>(random() % n); };
    Device& d = *rig.device.get();
    const f32 width = static_cast<f32>(kSceneWidth), height = static_cast<f32>(kSceneHeight);
    std::vector<f32> data;
    for (u32 v = 0; v < 3 * kSmallTriangles; ++v) {
        const f32 px = uniform(-3.0f, width + 3.0f), py = uniform(-3.0f, height + 3.0f);
        const f32 x = px / width * 2.0f - 1.0f, y = 1.0f - py / height * 2.0f;
        // Now and then a position that is no number: its triangles are dropped.
        const f32 wx = pick(40) == 0 ? std::numeric_limits<f32>::quiet_NaN() : x;
        data.insert(data.end(), {wx, y, uniform(0.0f, 1.0f), 1.0f, uniform(0.0f, 1.0f), uniform(0.0f, 1.0f),
                                 uniform(0.0f, 1.0f), uniform(0.1f, 0.9f)});
    }
    void* bits = nullptr;
    ASSERT_EQ(rig.triangles->lock(0, 0, &bits, 0), kOk);
    std::memcpy(bits, data.data(), data.size() * 4);
    ASSERT_EQ(rig.triangles->unlock(), kOk);
    std::vector<u16> order(kSpreadIndices);
    for (u16& i : order)
        i = static_cast<u16>(pick(3 * kSmallTriangles));
    ASSERT_EQ(rig.indices->lock(0, 0, &bits, 0), kOk);
    std::memcpy(bits, order.data(), order.size() * 2);
    ASSERT_EQ(rig.indices->unlock(), kOk);
    d.setRenderTarget(0, rig.back.get());
    d.setRenderState(RenderState::StencilEnable, 0);
    d.setRenderState(RenderState::ColorWriteEnable, 0xF);
    d.setRenderState(RenderState::ScissorTestEnable, 0);
    d.setRenderState(RenderState::CullMode, 1);
    d.setRenderState(RenderState::ZEnable, 1);
    d.setRenderState(RenderState::ZFunc, 4);
    d.setRenderState(RenderState::ZWriteEnable, 1);
    d.setRenderState(RenderState::AlphaBlendEnable, 1);
    d.setRenderState(RenderState::SrcBlend, 5);
    d.setRenderState(RenderState::DestBlend, 6);
    d.setRenderState(RenderState::BlendOp, 1);
    d.setViewport({0, 0, kSceneWidth, kSceneHeight, 0.0f, 1.0f});
    d.setVertexShader(rig.vertex.get());
    d.setPixelShader(rig.colour.get());
    d.setVertexDeclaration(rig.declaration.get());
    d.setStreamSource(0, rig.triangles.get(), 0, 32);
    d.setIndices(rig.indices.get());
    for (u32 frame = 0; frame < 3; ++frame) {
        ASSERT_EQ(d.beginScene(), kOk);
        d.clear(0, nullptr, ClearFlag::kTarget | ClearFlag::kZBuffer, static_cast<u32>(random()), 1.0f, 0);
        rig.query->issue(kIssueBegin);
        const u32 states = 4 + pick(12);
        for (u32 state = 0; state < states; ++state) {
            // A constant of its own closes the state before: the draws wait on as a state of theirs.
            const f32 mark[4] = {static_cast<f32>(frame), static_cast<f32>(state), 0.0f, 0.0f};
            d.setPixelShaderConstantF(0, mark, 1);
            const bool large = pick(3) == 0;
            for (u32 draw = 0, draws = 1 + pick(4); draw < draws; ++draw) {
                const u32 triangles = large ? 200 + pick(kSmallTriangles - 200) : 1 + pick(12);
                switch (pick(3)) {
                case 0:
                    ASSERT_EQ(d.drawPrimitive(PrimitiveType::TriangleList,
                                              3 * pick(kSmallTriangles - triangles + 1), triangles),
                              kOk);
                    break;
                case 1:
                    ASSERT_EQ(d.drawPrimitive(PrimitiveType::TriangleStrip,
                                              pick(3 * kSmallTriangles - triangles - 1), triangles),
                              kOk);
                    break;
                default:
                    ASSERT_EQ(d.drawIndexedPrimitive(PrimitiveType::TriangleList, 0, 0, 3 * kSmallTriangles,
                                                     3 * pick(kSpreadIndices / 3 - triangles + 1), triangles),
                              kOk);
                    break;
                }
            }
        }
        rig.query->issue(kIssueEnd);
        u32 count = 0;
        rig.query->getData(&count, 4, 0);
        samples.push_back(count);
        ASSERT_EQ(d.endScene(), kOk);
    }
    const f32 none[4] = {};
    d.setPixelShaderConstantF(0, none, 1);
    d.setRenderState(RenderState::AlphaBlendEnable, 0);
    d.setStreamSource(0, rig.buffer.get(), 0, 32);
}

// Random line ends (x, y, u, v in clip space and texture units) and colours for `count` vertices
// of the line layout, from `first` on.
void writeLineVertices(std::mt19937& random, Rig& rig, u32 first, u32 count) {
    auto uniform = [&](f32 low, f32 high) { return std::uniform_real_distribution<f32>(low, high)(random); };
    std::vector<f32> data;
    for (u32 i = 0; i < count; ++i) {
        data.insert(data.end(),
                    {uniform(-1.3f, 1.3f), uniform(-1.3f, 1.3f), uniform(-0.5f, 1.5f), uniform(-0.5f, 1.5f)});
        data.push_back(std::bit_cast<f32>(random() % 2 ? 0xFFFFFFFFu : static_cast<u32>(random())));
    }
    void* bits = nullptr;
    ASSERT_EQ(rig.lines->lock(first * 20, count * 20, &bits, 0), kOk);
    std::memcpy(bits, data.data(), data.size() * 4);
    ASSERT_EQ(rig.lines->unlock(), kOk);
}

// A seeded scene of runs of small draws with identical state, the way the board's picture is
// drawn (one line a call), broken by everything else a device does: state changes and sets that
// change nothing, queries around and inside runs, locks of the buffer and texture the draws read,
// clears, copies, read-backs, reads of single pixels, presents. What a query counts, the pixels
// read and the pictures all go to the comparison.
void playRuns(u32 seed, Rig& rig, std::vector<u32>& samples) {
    std::mt19937 random(seed);
    auto uniform = [&](f32 low, f32 high) { return std::uniform_real_distribution<f32>(low, high)(random); };
    auto pick = [&](u32 n) { return static_cast<u32>(random() % n); };
    Device& d = *rig.device.get();
    LockedRect locked;
    ASSERT_EQ(rig.picture1to1->lockRect(0, &locked, nullptr, 0), kOk);
    for (u32 y = 0; y < kSceneHeight; ++y)
        for (u32 x = 0; x < kSceneWidth; ++x) {
            const u32 texel = static_cast<u32>(random());
            std::memcpy(static_cast<u8*>(locked.bits) + y * locked.pitch + x * 4, &texel, 4);
        }
    ASSERT_EQ(rig.picture1to1->unlockRect(0), kOk);
    writeLineVertices(random, rig, 0, 2 * kLinesADraw);
    ASSERT_EQ(d.beginScene(), kOk);
    d.clear(0, nullptr, ClearFlag::kTarget, static_cast<u32>(random()), 1.0f, 0);
    d.setRenderState(RenderState::CullMode, 1);
    d.setRenderState(RenderState::ZEnable, 0);
    d.setRenderState(RenderState::StencilEnable, 0);
    d.setRenderState(RenderState::ColorWriteEnable, 0xF);
    d.setRenderState(RenderState::ScissorTestEnable, 0);
    d.setViewport({0, 0, kSceneWidth, kSceneHeight, 0.0f, 1.0f});
    d.setTexture(0, rig.picture1to1.get());
    // The textured-line routines or the copy routine, both over the line buffer.
    bool textured = true;
    auto bindRoutines = [&] {
        d.setVertexShader(textured ? rig.lineVertex.get() : rig.screenQuad.get());
        d.setPixelShader(textured ? rig.linePixel.get() : rig.copyPixel.get());
        d.setVertexDeclaration(textured ? rig.lineLayout.get() : rig.quadLayout.get());
        d.setStreamSource(0, rig.lines.get(), 0, 20);
    };
    bindRoutines();
    // Small draws of the current state: mostly one line, now and then a short strip or a triangle.
    auto run = [&](u32 draws) {
        for (u32 i = 0; i < draws; ++i) {
            const u32 kind = pick(8);
            const u32 first = pick(2 * kLinesADraw - 3);
            if (kind == 0)
                ASSERT_EQ(d.drawPrimitive(PrimitiveType::LineStrip, first, 2), kOk);
            else if (kind == 1)
                ASSERT_EQ(d.drawPrimitive(PrimitiveType::TriangleList, first, 1), kOk);
            else
                ASSERT_EQ(d.drawPrimitive(PrimitiveType::LineList, first, 1), kOk);
        }
    };
    for (u32 step = 0; step < 24; ++step) {
        switch (pick(12)) {
        case 0: // sets that change nothing
            d.setRenderState(RenderState::AlphaBlendEnable, d.getRenderState(RenderState::AlphaBlendEnable));
            d.setSamplerState(0, SamplerState::AddressU, d.getSamplerState(0, SamplerState::AddressU));
            d.setTexture(0, rig.picture1to1.get());
            d.setViewport(d.getViewport());
            bindRoutines();
            break;
        case 1: { // a change of state
            d.setRenderState(RenderState::AlphaBlendEnable, pick(2));
            const bool over = pick(2) == 0;
            d.setRenderState(RenderState::SrcBlend, over ? 5 : 1 + pick(15));
            d.setRenderState(RenderState::DestBlend, over ? 6 : 1 + pick(15));
            d.setSamplerState(0, SamplerState::AddressU, 1 + pick(5));
            d.setSamplerState(0, SamplerState::AddressV, 1 + pick(5));
            if (pick(3) == 0) {
                textured = !textured;
                bindRoutines();
            }
            if (pick(3) == 0) {
                const u32 x = pick(kSceneWidth / 2), y = pick(kSceneHeight / 2);
                d.setViewport({x, y, 1 + pick(kSceneWidth - x), 1 + pick(kSceneHeight - y), 0.0f, 1.0f});
            }
            break;
        }
        case 2: { // a query around a run, or begun inside one
            run(pick(20));
            rig.query->issue(kIssueBegin);
            run(1 + pick(150));
            rig.query->issue(kIssueEnd);
            run(pick(20));
            u32 count = 0;
            rig.query->getData(&count, 4, 0);
            samples.push_back(count);
            break;
        }
        case 3: // the draws' vertices rewritten between two runs
            writeLineVertices(random, rig, pick(kLinesADraw), kLinesADraw);
            break;
        case 4: { // the texture the draws read written between two runs
            ASSERT_EQ(rig.picture1to1->lockRect(0, &locked, nullptr, 0), kOk);
            for (u32 i = 0; i < 64; ++i) {
                const u32 texel = static_cast<u32>(random());
                std::memcpy(static_cast<u8*>(locked.bits) + pick(kSceneHeight) * locked.pitch +
                                pick(kSceneWidth) * 4,
                            &texel, 4);
            }
            ASSERT_EQ(rig.picture1to1->unlockRect(0), kOk);
            break;
        }
        case 5: {
            const s32 x = static_cast<s32>(pick(kSceneWidth)), y = static_cast<s32>(pick(kSceneHeight));
            const Rect rect{x, y, x + 1 + static_cast<s32>(pick(20)), y + 1 + static_cast<s32>(pick(20))};
            d.clear(1, &rect, ClearFlag::kTarget, static_cast<u32>(random()), 1.0f, 0);
            break;
        }
        case 6:
            d.stretchRect(rig.back.get(), nullptr, rig.copy.get(), nullptr, TextureFilterType::None);
            break;
        case 7: { // read back: the copy sees every draw before it
            Held<Surface> level;
            ASSERT_EQ(rig.readBack->getSurfaceLevel(0, level.out()), kOk);
            ASSERT_EQ(d.getRenderTargetData(rig.back.get(), level.get()), kOk);
            ASSERT_EQ(rig.readBack->lockRect(0, &locked, nullptr, Lock::kReadOnly), kOk);
            u32 sum = 0;
            for (u32 y = 0; y < kSceneHeight; ++y)
                for (u32 x = 0; x < kSceneWidth; ++x) {
                    u32 texel;
                    std::memcpy(&texel, static_cast<const u8*>(locked.bits) + y * locked.pitch + x * 4, 4);
                    sum = sum * 31 + texel;
                }
            ASSERT_EQ(rig.readBack->unlockRect(0), kOk);
            samples.push_back(sum);
            break;
        }
        case 8:
            samples.push_back(rig.back->pixel(pick(kSceneWidth), pick(kSceneHeight)));
            break;
        case 9:
            ASSERT_EQ(d.endScene(), kOk);
            ASSERT_EQ(d.present(nullptr, nullptr, 0), kOk);
            ASSERT_EQ(d.beginScene(), kOk);
            break;
        default:
            run(1 + pick(uniform(0, 1) < 0.5f ? 40 : 300));
            break;
        }
    }
    run(1 + pick(100));
    ASSERT_EQ(d.endScene(), kOk);
    d.setVertexShader(rig.vertex.get());
    d.setVertexDeclaration(rig.declaration.get());
    d.setStreamSource(0, rig.buffer.get(), 0, 32);
    d.setTexture(0, rig.texture.get());
}

// Routines that read their constants: the vertex moves each position by vertex constant 0 (in
// clip units, times w), the pixel scales the colour by pixel constant 0.
constexpr u32 kMovedVertexId = 0x7E57D0B1, kScaledPixelId = 0x7E57D0B2;
bool movedVertex(ShaderRoutineContext& c) {
    testing::passVertex(c);
    const f32* move = c.floatRegisters[0];
    for (u32 k = 0; k < 3; ++k)
        c.outputs[0][k] += move[k] * c.inputs[0][3];
    return true;
}
bool scaledPixel(ShaderRoutineContext& c) {
    const f32* scale = c.floatRegisters[0];
    for (u32 k = 0; k < 4; ++k)
        c.outputs[0][k] = c.inputs[0][k] * scale[k];
    return true;
}

// A seeded scene of objects that differ only in their constants and streams (each one quad, moved
// and tinted by its own), overlapping under a depth test and blending, with now and then a change
// of state or a read between them.
void playObjects(u32 seed, Rig& rig, std::vector<u32>& samples) {
    std::mt19937 random(seed);
    auto uniform = [&](f32 low, f32 high) { return std::uniform_real_distribution<f32>(low, high)(random); };
    auto pick = [&](u32 n) { return static_cast<u32>(random() % n); };
    Device& d = *rig.device.get();
    Held<VertexShader> moved;
    Held<PixelShader> scaled;
    rig.shader(kVertexStage, kMovedVertexId, moved);
    rig.shader(kPixelStage, kScaledPixelId, scaled);
    ASSERT_EQ(d.beginScene(), kOk);
    d.clear(0, nullptr, ClearFlag::kTarget | ClearFlag::kZBuffer, static_cast<u32>(random()), 1.0f, 0);
    d.setVertexDeclaration(rig.declaration.get());
    d.setStreamSource(0, rig.buffer.get(), 0, 32);
    d.setVertexShader(moved.get());
    d.setPixelShader(scaled.get());
    d.setViewport({0, 0, kSceneWidth, kSceneHeight, 0.0f, 1.0f});
    d.setRenderState(RenderState::CullMode, 1);
    d.setRenderState(RenderState::ScissorTestEnable, 0);
    d.setRenderState(RenderState::StencilEnable, 0);
    d.setRenderState(RenderState::ColorWriteEnable, 0xF);
    d.setRenderState(RenderState::ZEnable, 1);
    d.setRenderState(RenderState::ZFunc, pick(2) == 0 ? 2 : 4); // less, or less or equal
    d.setRenderState(RenderState::ZWriteEnable, 1);
    d.setRenderState(RenderState::SrcBlend, 5);
    d.setRenderState(RenderState::DestBlend, 6);
    // Quads of a few sizes, each at its own depth and colours.
    std::vector<f32> quads;
    for (u32 q = 0; q < 8; ++q) {
        const f32 half = uniform(0.1f, 0.9f), z = uniform(0.0f, 1.0f);
        for (const f32 x : {-half, half})
            for (const f32 y : {half, -half})
                quads.insert(quads.end(),
                             {x, y, z, 1.0f, uniform(0, 1), uniform(0, 1), uniform(0, 1), uniform(0, 1)});
    }
    void* data = nullptr;
    ASSERT_EQ(rig.buffer->lock(0, 0, &data, 0), kOk);
    std::memcpy(data, quads.data(), quads.size() * 4);
    ASSERT_EQ(rig.buffer->unlock(), kOk);
    rig.query->issue(kIssueBegin);
    for (u32 object = 0; object < 60; ++object) {
        // Half the objects keep their quad's depth: a quad drawn again lands on depths equal to
        // its last, where less and less-or-equal part.
        const f32 depthMove = pick(2) == 0 ? 0.0f : uniform(-0.3f, 0.3f);
        const f32 move[4] = {uniform(-1, 1), uniform(-1, 1), depthMove, 0.0f};
        const f32 tint[4] = {uniform(0, 1.2f), uniform(0, 1.2f), uniform(0, 1.2f), uniform(0, 1)};
        d.setVertexShaderConstantF(0, move, 1);
        d.setPixelShaderConstantF(0, tint, 1);
        switch (pick(16)) {
        case 0:
            d.setRenderState(RenderState::AlphaBlendEnable, pick(2));
            break;
        case 1:
            d.setRenderState(RenderState::ZFunc, 1 + pick(8));
            break;
        case 2:
            samples.push_back(rig.back->pixel(pick(kSceneWidth), pick(kSceneHeight)));
            break;
        case 3:
        case 4: // the stream moved by a quad or back: the draws waiting keep the vertices they took
            d.setStreamSource(0, rig.buffer.get(), 4 * 32 * pick(2), 32);
            break;
        default:
            break;
        }
        ASSERT_EQ(d.drawPrimitive(PrimitiveType::TriangleStrip, 4 * pick(8), 2), kOk);
    }
    rig.query->issue(kIssueEnd);
    u32 count = 0;
    rig.query->getData(&count, 4, 0);
    samples.push_back(count);
    ASSERT_EQ(d.endScene(), kOk);
    d.setRenderState(RenderState::AlphaBlendEnable, 0);
    d.setVertexShader(rig.vertex.get());
}

class FastPathTest : public ::testing::Test {
protected:
    void SetUp() override {
        registerShaderRoutine(kMovedVertexId, "test moved vertex", kVertexStage, movedVertex);
        registerShaderRoutine(kScaledPixelId, "test scaled pixel", kPixelStage, scaledPixel);
        registerShaderRoutine(kPassVertexId, "test pass vertex", kVertexStage, testing::passVertex);
        registerShaderRoutine(kColourPixelId, "test colour pixel", kPixelStage, testing::colourPixel);
        registerShaderRoutine(kTexturePixelId, "test texture pixel", kPixelStage, testing::texturePixel);
    }
    void TearDown() override {
        unregisterShaderRoutine(kMovedVertexId);
        unregisterShaderRoutine(kScaledPixelId);
        unregisterShaderRoutine(kPassVertexId);
        unregisterShaderRoutine(kColourPixelId);
        unregisterShaderRoutine(kTexturePixelId);
    }
};

// Plays the seeds 1 to `seeds` on a plain and a fast device: same samples, same pictures.
void compareSeeds(u32 seeds, void (*play)(u32, Rig&, std::vector<u32>&)) {
    Rig plain, fast;
    plain.make(true);
    fast.make(false);
    for (u32 seed = 1; seed <= seeds; ++seed) {
        std::vector<u32> plainSamples, fastSamples;
        play(seed, plain, plainSamples);
        play(seed, fast, fastSamples);
        ASSERT_EQ(plainSamples, fastSamples) << "seed " << seed;
        ASSERT_TRUE(plain.picture() == fast.picture()) << "seed " << seed;
    }
}

TEST_F(FastPathTest, SeededScenesMatchThePlainPathBitForBit) {
    compareSeeds(200, playScene);
}

TEST_F(FastPathTest, SeededCopyScenesMatchThePlainPathBitForBit) {
    compareSeeds(100, playCopies);
}

// A pass whose every pixel takes one texel is noted as a fill of its target.
TEST_F(FastPathTest, SeededChainsOfWholePicturePassesMatchThePlainPathBitForBit) {
    compareSeeds(60, playUniformChains);
}

TEST_F(FastPathTest, SeededDrawsOfSmallTrianglesMatchThePlainPathBitForBit) {
    compareSeeds(40, playSmallTriangles);
}

TEST_F(FastPathTest, SeededSmallColourTrianglesMatchThePlainPathBitForBit) {
    compareSeeds(20, playColouredSmallTriangles);
}

// The vertices of a large draw run on the workers, for every count of them.
TEST_F(FastPathTest, SeededDrawsOfManyVerticesMatchThePlainPathWithAnyWorkers) {
    for (s32 threads = 0; threads <= 3; ++threads) {
        Rig plain, fast;
        plain.make(true);
        fast.make(false, threads);
        for (u32 seed = 1; seed <= 6; ++seed) {
            std::vector<u32> plainSamples, fastSamples;
            playSpreadVertices(seed, plain, plainSamples);
            playSpreadVertices(seed, fast, fastSamples);
            ASSERT_EQ(plainSamples, fastSamples) << "seed " << seed << ", workers " << threads;
            ASSERT_TRUE(plain.picture() == fast.picture()) << "seed " << seed << ", workers " << threads;
        }
    }
}

// A large draw is assembled in parts side by side; drawn in order they are the one draw.
TEST_F(FastPathTest, DrawsAssembledInPartsMatchThePlainPathWithAnyWorkers) {
    struct Case {
        const char* name;
        PrimitiveType type;
        u32 first;
        bool indexed;
    };
    const Case cases[] = {
        {"list", PrimitiveType::TriangleList, 0, false},
        {"list from a later vertex", PrimitiveType::TriangleList, 3, false},
        {"strip", PrimitiveType::TriangleStrip, 0, false},
        {"strip from an odd vertex", PrimitiveType::TriangleStrip, 1, false},
        {"indexed list", PrimitiveType::TriangleList, 0, true},
        {"indexed strip", PrimitiveType::TriangleStrip, 0, true},
    };
    Rig plain;
    plain.make(true);
    for (s32 threads = 1; threads <= 3; ++threads) {
        Rig fast;
        fast.make(false, threads);
        for (const Case& c : cases)
            for (u32 seed = 1; seed <= 3; ++seed) {
                std::vector<u32> plainSamples, fastSamples;
                playDrawInParts(seed, c.type, c.first, c.indexed, plain, plainSamples);
                playDrawInParts(seed, c.type, c.first, c.indexed, fast, fastSamples);
                ASSERT_EQ(plainSamples, fastSamples)
                    << c.name << ", seed " << seed << ", workers " << threads;
                ASSERT_TRUE(plain.picture() == fast.picture())
                    << c.name << ", seed " << seed << ", workers " << threads;
            }
    }
}

// A state's draws and the states after it, one flush and the next, with any workers (one: a
// drawing thread and a worker, as on two processors).
TEST_F(FastPathTest, StatesOfSeveralDrawsOneAfterAnotherMatchThePlainPathWithAnyWorkers) {
    Rig plain;
    plain.make(true);
    for (const s32 threads : {0, 1, 3}) {
        Rig fast;
        fast.make(false, threads);
        for (u32 seed = 1; seed <= 8; ++seed) {
            std::vector<u32> plainSamples, fastSamples;
            playStatesOfManyDraws(seed, plain, plainSamples);
            playStatesOfManyDraws(seed, fast, fastSamples);
            ASSERT_EQ(plainSamples, fastSamples) << "seed " << seed << ", workers " << threads;
            ASSERT_TRUE(plain.picture() == fast.picture()) << "seed " << seed << ", workers " << threads;
        }
    }
}

TEST_F(FastPathTest, SeededRunsOfSmallDrawsMatchThePlainPathBitForBit) {
    compareSeeds(40, playRuns);
}

// Objects that differ only in their constants and streams are drawn in the same bands, each with
// its own.
TEST_F(FastPathTest, SeededObjectsOfTheirOwnConstantsAndStreamsMatchThePlainPathBitForBit) {
    compareSeeds(30, playObjects);
}

// Draws kept back still land when the device goes before anything else looks at them, and a
// draw's vertices are the ones its buffer held at the call.
TEST_F(FastPathTest, KeptBackDrawsLandAtReleaseWithTheVerticesOfTheirCall) {
    std::vector<u32> pictures[2];
    for (u32 run = 0; run < 2; ++run) {
        auto owned = std::make_unique<Rig>();
        Rig& rig = *owned;
        rig.make(run == 0);
        Device& d = *rig.device.get();
        std::mt19937 random(7);
        writeLineVertices(random, rig, 0, 2 * kLinesADraw);
        LockedRect locked;
        ASSERT_EQ(rig.picture1to1->lockRect(0, &locked, nullptr, 0), kOk);
        for (u32 y = 0; y < kSceneHeight; ++y)
            for (u32 x = 0; x < kSceneWidth; ++x) {
                const u32 texel = 0xFF000000u | (x * 0x020100u + y * 3u);
                std::memcpy(static_cast<u8*>(locked.bits) + y * locked.pitch + x * 4, &texel, 4);
            }
        ASSERT_EQ(rig.picture1to1->unlockRect(0), kOk);
        ASSERT_EQ(d.beginScene(), kOk);
        d.clear(0, nullptr, ClearFlag::kTarget, 0xFF000000u, 1.0f, 0);
        d.setRenderState(RenderState::ZEnable, 0);
        d.setTexture(0, rig.picture1to1.get());
        d.setVertexShader(rig.lineVertex.get());
        d.setPixelShader(rig.linePixel.get());
        d.setVertexDeclaration(rig.lineLayout.get());
        d.setStreamSource(0, rig.lines.get(), 0, 20);
        // The buffer stays locked over the draws and is rewritten after each: a draw must not
        // read it later than its call.
        void* bits = nullptr;
        ASSERT_EQ(rig.lines->lock(0, 0, &bits, Lock::kNoOverwrite), kOk);
        for (u32 i = 0; i < kLinesADraw; ++i) {
            ASSERT_EQ(d.drawPrimitive(PrimitiveType::LineList, 0, 1), kOk);
            const f32 y = -1.0f + 2.0f * static_cast<f32>(i) / kLinesADraw;
            const f32 ends[10] = {-1.0f, y, 0.0f, 0.5f, std::bit_cast<f32>(0xFFFFFFFFu),
                                  1.0f,  y, 1.0f, 0.5f, std::bit_cast<f32>(0xFFFFFFFFu)};
            std::memcpy(bits, ends, sizeof ends);
        }
        ASSERT_EQ(rig.lines->unlock(), kOk);
        ASSERT_EQ(d.drawPrimitive(PrimitiveType::LineList, 0, 1), kOk);
        // The back buffer outlives the device, which goes with nothing flushed before it.
        Held<Surface> back(rig.back.get());
        back->addRef();
        owned.reset();
        for (u32 y = 0; y < kSceneHeight; ++y)
            for (u32 x = 0; x < kSceneWidth; ++x)
                pictures[run].push_back(back->pixel(x, y));
    }
    EXPECT_TRUE(pictures[0] == pictures[1]);
    EXPECT_NE(std::count(pictures[1].begin(), pictures[1].end(), 0xFF000000u), kSceneWidth * kSceneHeight)
        << "the lines were drawn";
}

// Draws that sample the target they draw into see every draw before them, as on the plain path:
// such draws are not kept back to run in bands.
TEST_F(FastPathTest, DrawsReadingTheirOwnTargetSeeTheDrawsBeforeThem) {
    std::vector<u32> pictures[2];
    for (u32 run = 0; run < 2; ++run) {
        Rig rig;
        rig.make(run == 0);
        Device& d = *rig.device.get();
        Held<Texture> canvas;
        ASSERT_EQ(d.createTexture(kSceneWidth, kSceneHeight, 1, Usage::kRenderTarget, Format::A8R8G8B8,
                                  Pool::Default, canvas.out()),
                  kOk);
        Held<Surface> level;
        ASSERT_EQ(canvas->getSurfaceLevel(0, level.out()), kOk);
        std::mt19937 random(11);
        writeLineVertices(random, rig, 0, 2 * kLinesADraw);
        ASSERT_EQ(d.setRenderTarget(0, level.get()), kOk);
        ASSERT_EQ(d.beginScene(), kOk);
        d.clear(0, nullptr, ClearFlag::kTarget, 0xFF204080u, 1.0f, 0);
        const Rect stripe{0, 0, static_cast<s32>(kSceneWidth), 4};
        d.clear(1, &stripe, ClearFlag::kTarget, 0xFFFFFFFFu, 1.0f, 0);
        d.setRenderState(RenderState::ZEnable, 0);
        d.setTexture(0, canvas.get());
        d.setVertexShader(rig.lineVertex.get());
        d.setPixelShader(rig.linePixel.get());
        d.setVertexDeclaration(rig.lineLayout.get());
        d.setStreamSource(0, rig.lines.get(), 0, 20);
        for (u32 i = 0; i < 2 * kLinesADraw - 1; ++i)
            ASSERT_EQ(d.drawPrimitive(PrimitiveType::LineList, i, 1), kOk);
        // One draw large enough for bands: its lines read rows it also writes.
        ASSERT_EQ(d.drawPrimitive(PrimitiveType::LineList, 0, kLinesADraw), kOk);
        ASSERT_EQ(d.endScene(), kOk);
        for (u32 y = 0; y < kSceneHeight; ++y)
            for (u32 x = 0; x < kSceneWidth; ++x)
                pictures[run].push_back(level->pixel(x, y));
        d.setTexture(0, nullptr);
    }
    EXPECT_TRUE(pictures[0] == pictures[1]);
}

// A draw that samples the depth surface it writes stays on one thread: its pixels read depths other
// rows write, and the picture is the plain path's.
TEST_F(FastPathTest, ADrawSamplingItsOwnDepthSurfaceMatchesThePlainPath) {
    constexpr u32 kTriangles = 20;
    std::vector<u32> pictures[2];
    for (u32 run = 0; run < 2; ++run) {
        Rig rig;
        rig.make(run == 0);
        Device& d = *rig.device.get();
        Held<Texture> depth;
        ASSERT_EQ(d.createTexture(kSceneWidth, kSceneHeight, 1, Usage::kDepthStencil, Format::D24S8,
                                  Pool::Default, depth.out()),
                  kOk);
        Held<Surface> depthLevel;
        ASSERT_EQ(depth->getSurfaceLevel(0, depthLevel.out()), kOk);
        ASSERT_EQ(d.setDepthStencilSurface(depthLevel.get()), kOk);
        std::mt19937 random(23);
        auto uniform = [&](f32 low, f32 high) {
            return std::uniform_real_distribution<f32>(low, high)(random);
        };
        std::vector<f32> vertices;
        for (u32 i = 0; i < 3 * kTriangles; ++i)
            for (const f32 v : {uniform(-1.5f, 1.5f), uniform(-1.5f, 1.5f), uniform(0.0f, 1.0f), 1.0f,
                                uniform(0.0f, 1.0f), uniform(0.0f, 1.0f), 0.0f, 1.0f})
                vertices.push_back(v);
        void* data = nullptr;
        ASSERT_EQ(rig.buffer->lock(0, 0, &data, 0), kOk);
        std::memcpy(data, vertices.data(), vertices.size() * sizeof(f32));
        ASSERT_EQ(rig.buffer->unlock(), kOk);
        ASSERT_EQ(d.beginScene(), kOk);
        d.clear(0, nullptr, ClearFlag::kTarget | ClearFlag::kZBuffer, 0xFF000000u, 0.5f, 0);
        d.setRenderState(RenderState::ZEnable, 1);
        d.setRenderState(RenderState::ZWriteEnable, 1);
        d.setRenderState(RenderState::ZFunc, 8);
        d.setRenderState(RenderState::CullMode, 1);
        d.setPixelShader(rig.textured.get());
        d.setTexture(0, depth.get());
        ASSERT_EQ(d.drawPrimitive(PrimitiveType::TriangleList, 0, kTriangles), kOk);
        ASSERT_EQ(d.endScene(), kOk);
        d.setTexture(0, nullptr);
        pictures[run] = rig.picture();
    }
    EXPECT_TRUE(pictures[0] == pictures[1]);
    EXPECT_GT(std::count_if(pictures[1].begin(), pictures[1].begin() + kSceneWidth * kSceneHeight,
                            [](u32 p) { return p != 0xFF000000u; }),
              static_cast<std::ptrdiff_t>(kSceneWidth * kSceneHeight / 2))
        << "the depths were drawn";
}

// The bloom's level sum reads the level it writes. On its texels' centres each pixel reads its own
// row alone, and bands may draw it; half a texel or a row off, a pixel reads the row below, which
// only one thread may draw in order. Either way the picture is the plain path's.
TEST_F(FastPathTest, ALevelSumReadingItsOwnTargetMatchesThePlainPathOnAndOffItsCentres) {
    const f32 offsets[] = {0.0f, 0.5f, 1.0f}; // texels down
    for (const f32 offset : offsets) {
        SCOPED_TRACE(offset);
        std::vector<u32> pictures[2];
        for (u32 run = 0; run < 2; ++run) {
            Rig rig;
            rig.make(run == 0);
            Device& d = *rig.device.get();
            Held<Texture> canvas, glow;
            ASSERT_EQ(d.createTexture(kSceneWidth, kSceneHeight, 1, Usage::kRenderTarget, Format::A8R8G8B8,
                                      Pool::Default, canvas.out()),
                      kOk);
            ASSERT_EQ(
                d.createTexture(kSceneWidth, kSceneHeight, 1, 0, Format::A8R8G8B8, Pool::Managed, glow.out()),
                kOk);
            std::mt19937 random(5);
            std::vector<u32> glowTexels, rowColours;
            LockedRect locked;
            ASSERT_EQ(glow->lockRect(0, &locked, nullptr, 0), kOk);
            for (u32 y = 0; y < kSceneHeight; ++y)
                for (u32 x = 0; x < kSceneWidth; ++x) {
                    const u32 texel = static_cast<u32>(random()) & 0xFF3F3F3Fu;
                    glowTexels.push_back(texel);
                    std::memcpy(static_cast<u8*>(locked.bits) + y * locked.pitch + x * 4, &texel, 4);
                }
            ASSERT_EQ(glow->unlockRect(0), kOk);
            Held<Surface> level;
            ASSERT_EQ(canvas->getSurfaceLevel(0, level.out()), kOk);
            ASSERT_EQ(d.setRenderTarget(0, level.get()), kOk);
            ASSERT_EQ(d.beginScene(), kOk);
            // A colour a row, so a pixel that reads the row below shows it.
            for (u32 y = 0; y < kSceneHeight; ++y) {
                const Rect row{0, static_cast<s32>(y), static_cast<s32>(kSceneWidth),
                               static_cast<s32>(y) + 1};
                rowColours.push_back(static_cast<u32>(random()) & 0xFF7F7F7Fu);
                d.clear(1, &row, ClearFlag::kTarget, rowColours.back(), 1.0f, 0);
            }
            ShaderBlobDesc sum;
            sum.stage = kPixelStage;
            sum.routineId = utilityRoutineId("bloomsum");
            ASSERT_NE(sum.routineId, 0u);
            sum.outputs = {{kUsageColor, 0}};
            sum.variantWords = {0, 0, 0, 0, 0};
            for (u32 k = 0; k < 4; ++k)
                sum.constants.push_back({"s__FilterTexture" + std::to_string(k), ShaderRegisterSet::Sampler,
                                         k, 1, ShaderDataType::Sampler2D});
            const std::vector<u32> blob = writeShaderBlob(sum);
            Held<PixelShader> sumPixel;
            ASSERT_EQ(d.createPixelShader(blob.data(), static_cast<u32>(blob.size()), sumPixel.out()), kOk);
            // The screen quad moved half a pixel, as the engine's filters draw it: pixels on texel centres.
            ShaderBlobDesc quadVertex;
            quadVertex.stage = kVertexStage;
            quadVertex.routineId = kScreenQuadRoutineId;
            quadVertex.constants = {{"gTargetSize", ShaderRegisterSet::Float4, 0, 1, ShaderDataType::Float}};
            quadVertex.outputs = {{0, 0}, {5, 0}, {5, 1}};
            const std::vector<u32> quadBlob = writeShaderBlob(quadVertex);
            Held<VertexShader> quadShader;
            ASSERT_EQ(
                d.createVertexShader(quadBlob.data(), static_cast<u32>(quadBlob.size()), quadShader.out()),
                kOk);
            const f32 size[4] = {kSceneWidth, kSceneHeight, 1.0f / kSceneWidth, 1.0f / kSceneHeight};
            ASSERT_EQ(d.setVertexShaderConstantF(0, size, 1), kOk);
            d.setVertexShader(quadShader.get());
            d.setPixelShader(sumPixel.get());
            d.setVertexDeclaration(rig.quadLayout.get());
            d.setRenderState(RenderState::CullMode, 1);
            d.setRenderState(RenderState::ZEnable, 0);
            d.setViewport({0, 0, kSceneWidth, kSceneHeight, 0.0f, 1.0f});
            // Level 1 from another texture, level 0 from the target itself, bilinear.
            d.setTexture(0, glow.get());
            d.setTexture(1, canvas.get());
            d.setTexture(2, nullptr);
            d.setTexture(3, nullptr);
            for (u32 sampler = 0; sampler < 2; ++sampler)
                for (SamplerState st : {SamplerState::MinFilter, SamplerState::MagFilter})
                    d.setSamplerState(sampler, st, 2);
            const f32 t0 = offset / kSceneHeight, t1 = 1.0f + t0;
            const f32 quad[16] = {-1, 1, 0, t0, -1, -1, 0, t1, 1, 1, 1, t0, 1, -1, 1, t1};
            void* data = nullptr;
            ASSERT_EQ(rig.buffer->lock(0, 0, &data, 0), kOk);
            std::memcpy(data, quad, sizeof quad);
            ASSERT_EQ(rig.buffer->unlock(), kOk);
            d.setStreamSource(0, rig.buffer.get(), 0, 16);
            ASSERT_EQ(d.drawPrimitive(PrimitiveType::TriangleStrip, 0, 2), kOk);
            ASSERT_EQ(d.endScene(), kOk);
            for (u32 y = 0; y < kSceneHeight; ++y)
                for (u32 x = 0; x < kSceneWidth; ++x)
                    pictures[run].push_back(level->pixel(x, y));
            d.setTexture(1, nullptr);
            if (offset != 0.0f)
                continue;
            // On the centres: each pixel's own colour and its glow texel added, alpha 1.
            u32 wrong = 0;
            for (u32 y = 0; y < kSceneHeight; ++y)
                for (u32 x = 0; x < kSceneWidth; ++x) {
                    const u32 own = rowColours[y], glow = glowTexels[y * kSceneWidth + x];
                    u32 expected = 0xFF000000u;
                    for (u32 shift = 0; shift < 24; shift += 8)
                        expected |= (((own >> shift) & 0xFF) + ((glow >> shift) & 0xFF)) << shift;
                    if (pictures[run][y * kSceneWidth + x] != expected && wrong++ < 3)
                        ADD_FAILURE() << "run " << run << " at " << x << ", " << y << ": " << std::hex
                                      << pictures[run][y * kSceneWidth + x] << " for " << expected;
                }
        }
        EXPECT_TRUE(pictures[0] == pictures[1]);
    }
}

// Clears and copies large enough to be spread over the workers in bands of rows.
TEST(FastPathSpreadTest, LargeClearsAndCopiesMatchThePlainPath) {
    constexpr u32 kWidth = 400, kHeight = 300;
    std::vector<u32> pictures[2];
    for (u32 run = 0; run < 2; ++run) {
        AdapterConfig config;
        config.plainRasteriser = run == 0;
        config.rasterThreads = run == 0 ? 0 : 3;
        Held<Adapter> adapter;
        *adapter.out() = createAdapter(config);
        Held<Device> device;
        PresentParameters p = windowedParameters(kWidth, kHeight);
        ASSERT_EQ(adapter->createDevice(0, 1, 1, 0x46, &p, device.out()), kOk);
        Held<Surface> back, same, wide;
        ASSERT_EQ(device->getBackBuffer(0, 0, back.out()), kOk);
        ASSERT_EQ(device->createRenderTarget(kWidth, kHeight, Format::A8R8G8B8, same.out()), kOk);
        ASSERT_EQ(device->createRenderTarget(kWidth, kHeight, Format::A16B16G16R16F, wide.out()), kOk);
        Device& d = *device.get();
        ASSERT_EQ(d.beginScene(), kOk);
        ASSERT_EQ(d.clear(0, nullptr, ClearFlag::kTarget, 0x80402010u, 1.0f, 0), kOk);
        // An uneven rectangle over most of the target, and a small one on top.
        const Rect rects[2] = {{3, 5, 391, 287}, {100, 100, 120, 130}};
        ASSERT_EQ(d.clear(1, &rects[0], ClearFlag::kTarget, 0xFF336699u, 1.0f, 0), kOk);
        ASSERT_EQ(d.clear(1, &rects[1], ClearFlag::kTarget, 0x01020304u, 1.0f, 0), kOk);
        // Same sizes, the same format and another, whole and part.
        ASSERT_EQ(d.stretchRect(back.get(), nullptr, same.get(), nullptr, TextureFilterType::None), kOk);
        const Rect from{0, 10, 390, 290}, to{7, 3, 397, 283};
        ASSERT_EQ(d.stretchRect(back.get(), &from, wide.get(), &to, TextureFilterType::Linear), kOk);
        ASSERT_EQ(d.endScene(), kOk);
        for (Surface* surface : {back.get(), same.get(), wide.get()})
            for (u32 y = 0; y < kHeight; ++y)
                for (u32 x = 0; x < kWidth; ++x)
                    pictures[run].push_back(surface->pixel(x, y));
    }
    ASSERT_EQ(pictures[0].size(), pictures[1].size());
    EXPECT_TRUE(pictures[0] == pictures[1]);
    // The bands leave nothing out: the large rectangle's colour inside it, the first around it.
    const auto at = [&](u32 x, u32 y) { return pictures[1][y * kWidth + x]; };
    EXPECT_EQ(at(3, 5), 0xFF336699u);
    EXPECT_EQ(at(390, 286), 0xFF336699u);
    EXPECT_EQ(at(2, 5), 0x80402010u);
    EXPECT_EQ(at(390, 287), 0x80402010u);
    EXPECT_EQ(at(110, 110), 0x01020304u);
    // The same-format copy is the back buffer itself.
    EXPECT_EQ(pictures[1][kWidth * kHeight + 200 * kWidth + 300], at(300, 200));
}

} // namespace
} // namespace port::gpu
