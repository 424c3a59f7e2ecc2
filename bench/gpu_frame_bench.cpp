// One game-shaped frame through the software graphics device: 3 device clears, a clear quad, 2
// copies, 6 full-viewport textured quads, textured lines (448 at 640 x 480, 672 at 1280 x 768, 32
// a draw, through the textured-line routines and their layout) and the display copy into the back
// buffer. By the fast paths (spans, bands of rows on
// the device's workers) and by the plain per-pixel path. Goals: 3 ms at 640 x 480, 8 ms at
// 1280 x 768 (release build).

#include "bench/gpu_bench_device.h"
#include "game/shell/class_registration.h"
#include "game/shell/video_renderer.h"
#include "port/gpu/gpu_device.h"
#include "port/gpu/gpu_shader.h"
#include "tests/picture/game_picture_rig.h"

#include <benchmark/benchmark.h>

#include <chrono>

#include <cstring>
#include <vector>

namespace {

using namespace port::gpu;

using gpu_bench::Held;

// A device of w x h, by the fast paths or the plain path.
void openDevice(u32 w, u32 h, bool plain, Held<Adapter>& adapter, Held<Device>& device) {
    AdapterConfig config;
    config.plainRasteriser = plain;
    gpu_bench::openDevice(w, h, config, adapter, device);
}

// Level 0 of an A8R8G8B8 texture of w x h, each texel texelAt(x, y).
template <class TexelAt> void fillTexture(Texture* texture, u32 w, u32 h, TexelAt texelAt) {
    LockedRect locked;
    texture->lockRect(0, &locked, nullptr, 0);
    for (u32 y = 0; y < h; ++y)
        for (u32 x = 0; x < w; ++x) {
            const u32 texel = texelAt(x, y);
            std::memcpy(static_cast<u8*>(locked.bits) + y * locked.pitch + x * 4, &texel, 4);
        }
    texture->unlockRect(0);
}

struct Frame {
    u32 width, height, lines;
    Held<Adapter> adapter;
    Held<Device> device;
    Held<Surface> back, scene, sceneCopy;
    Held<Texture> source, post;
    Held<Surface> postLevel;
    Held<VertexShader> vertex, lineVertex;
    Held<PixelShader> copy, line;
    Held<VertexDeclaration> quadLayout, clearLayout, lineLayout;
    Held<VertexBuffer> quads, clears, lineBuffer;

    Frame(u32 w, u32 h, u32 l, bool plain) : width(w), height(h), lines(l) {
        openDevice(w, h, plain, adapter, device);
        Device& d = *device.object;
        d.getBackBuffer(0, 0, &back.object);
        d.createRenderTarget(w, h, Format::A8R8G8B8, &scene.object);
        d.createRenderTarget(w, h, Format::A8R8G8B8, &sceneCopy.object);
        d.createTexture(w, h, 1, 0, Format::A8R8G8B8, Pool::Managed, &source.object);
        d.createTexture(w, h, 1, Usage::kRenderTarget, Format::A8R8G8B8, Pool::Default, &post.object);
        post.object->getSurfaceLevel(0, &postLevel.object);
        fillTexture(source.object, w, h, [](u32 x, u32 y) {
            return 0xFF000000u | (x * 7 % 256) << 16 | (y * 5 % 256) << 8 | ((x ^ y) % 256);
        });

        gpu_bench::createCopyShaders(d, vertex, copy);
        ShaderBlobDesc lvs = gpu_bench::screenQuadVertex();
        lvs.routineId = kLineVertexRoutineId;
        std::vector<u32> code = writeShaderBlob(lvs);
        d.createVertexShader(code.data(), static_cast<u32>(code.size()), &lineVertex.object);
        ShaderBlobDesc lps;
        lps.stage = kPixelStage;
        lps.outputs = {{kUsageColor, 0}};
        lps.routineId = kTexturedLineRoutineId;
        lps.constants = {{"s__t", ShaderRegisterSet::Sampler, 0, 1, ShaderDataType::Sampler2D}};
        lps.variantWords = {0, 0}; // a plain target, a plain texture
        code = writeShaderBlob(lps);
        d.createPixelShader(code.data(), static_cast<u32>(code.size()), &line.object);
        const VertexElement quad[] = {{0, 0, 3, 0, 0, 0}, {kVertexElementEndStream, 0, 17, 0, 0, 0}};
        d.createVertexDeclaration(quad, &quadLayout.object);
        const VertexElement clear[] = {
            {0, 0, 3, 0, 0, 0}, {0, 16, 2, 0, 3, 0}, {kVertexElementEndStream, 0, 17, 0, 0, 0}};
        d.createVertexDeclaration(clear, &clearLayout.object);
        // x, y, u, v in one register (as the engine declares it), a colour of four bytes.
        const VertexElement lineElements[] = {
            {0, 0, 3, 0, 0, 0}, {0, 16, 8, 0, 10, 0}, {kVertexElementEndStream, 0, 17, 0, 0, 0}};
        d.createVertexDeclaration(lineElements, &lineLayout.object);

        const f32 full[16] = {-1, 1, 0, 0, -1, -1, 0, 1, 1, 1, 1, 0, 1, -1, 1, 1};
        fillBuffer(quads, full, sizeof full);
        std::vector<f32> clearQuad;
        const f32 corners[4][2] = {{-1, 1}, {-1, -1}, {1, 1}, {1, -1}};
        for (const auto& c : corners)
            clearQuad.insert(clearQuad.end(), {c[0], c[1], 1.0f, 0.0f, 0.0f, 0.0f, 1.0f});
        fillBuffer(clears, clearQuad.data(), clearQuad.size() * 4);
        // Lines across the screen in all directions, the texture along them, white.
        struct LineVertex {
            f32 x, y, u, v;
            u32 colour;
        };
        std::vector<LineVertex> segments;
        for (u32 i = 0; i < lines; ++i) {
            const f32 a = static_cast<f32>(i) / static_cast<f32>(lines);
            segments.push_back({-0.9f + 1.8f * a, -0.9f, a, 0.0f, 0xFFFFFFFFu});
            segments.push_back({0.9f - 1.8f * a, 0.9f, 1.0f - a, 1.0f, 0xFFFFFFFFu});
        }
        fillBuffer(lineBuffer, segments.data(), segments.size() * sizeof(LineVertex));
    }

    void fillBuffer(Held<VertexBuffer>& buffer, const void* data, size_t bytes) {
        device.object->createVertexBuffer(static_cast<u32>(bytes), 0, 0, Pool::Managed, &buffer.object);
        void* at = nullptr;
        buffer.object->lock(0, 0, &at, 0);
        std::memcpy(at, data, bytes);
        buffer.object->unlock();
    }

    void quad(Texture* texture) {
        Device& d = *device.object;
        d.setTexture(0, texture);
        d.setVertexDeclaration(quadLayout.object);
        d.setStreamSource(0, quads.object, 0, 16);
        d.drawPrimitive(PrimitiveType::TriangleStrip, 0, 2);
    }

    void draw() {
        Device& d = *device.object;
        d.beginScene();
        d.setVertexShader(vertex.object);
        d.setPixelShader(copy.object);
        d.setRenderState(RenderState::CullMode, 1);
        d.setRenderState(RenderState::ZEnable, 0);
        d.setRenderTarget(0, scene.object);
        for (u32 i = 0; i < 3; ++i)
            d.clear(0, nullptr, ClearFlag::kTarget, 0xFF000000u | i, 1.0f, 0);
        d.setVertexDeclaration(clearLayout.object);
        d.setStreamSource(0, clears.object, 0, 28);
        d.drawPrimitive(PrimitiveType::TriangleStrip, 0, 2);
        d.stretchRect(scene.object, nullptr, sceneCopy.object, nullptr, TextureFilterType::None);
        d.stretchRect(scene.object, nullptr, postLevel.object, nullptr, TextureFilterType::None);
        for (u32 i = 0; i < 6; ++i) {
            // Half of the quads blend over what is there.
            d.setRenderState(RenderState::AlphaBlendEnable, i % 2);
            d.setRenderState(RenderState::SrcBlend, 5);
            d.setRenderState(RenderState::DestBlend, 6);
            quad(source.object);
        }
        d.setRenderState(RenderState::AlphaBlendEnable, 0);
        d.setTexture(0, source.object);
        d.setVertexShader(lineVertex.object);
        d.setPixelShader(line.object);
        d.setVertexDeclaration(lineLayout.object);
        d.setStreamSource(0, lineBuffer.object, 0, 20);
        for (u32 first = 0; first < lines; first += 32)
            d.drawPrimitive(PrimitiveType::LineList, first * 2, std::min(32u, lines - first));
        d.setVertexShader(vertex.object);
        d.setPixelShader(copy.object);
        d.setRenderTarget(0, back.object);
        quad(post.object);
        d.endScene();
    }
};

// Argument 0: 0 for 640 x 480 with 448 lines, 1 for 1280 x 768 with 672; argument 1: 0 the fast
// paths, 1 the plain path.
void DrawGameFrame(benchmark::State& state) {
    const bool large = state.range(0) == 1, plain = state.range(1) == 1;
    Frame frame(large ? 1280 : 640, large ? 768 : 480, large ? 672 : 448, plain);
    state.SetLabel(std::string(large ? "1280x768" : "640x480") + (plain ? " plain" : " fast"));
    for (auto _ : state) {
        frame.draw();
        benchmark::DoNotOptimize(frame.back.object->pixel(1, 1));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(DrawGameFrame)
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond);

// A translucent panel over the whole screen, as the platform overlay draws its own: the primitive
// lists' batch routines over the line layout, one colour, blended by source alpha over its inverse
// (alpha by one over the inverse), encoded for an sRGB picture; of the colour alone or a texture
// of every opacity times it, texel for texel.
struct Panel {
    u32 width, height;
    Held<Adapter> adapter;
    Held<Device> device;
    Held<Surface> target;
    Held<Texture> texture;
    Held<VertexShader> vertex;
    Held<PixelShader> pixel;
    Held<VertexDeclaration> layout;
    Held<VertexBuffer> corners;

    Panel(u32 w, u32 h, bool textured, bool plain) : width(w), height(h) {
        openDevice(w, h, plain, adapter, device);
        Device& d = *device.object;
        d.createRenderTarget(w, h, Format::A8R8G8B8, &target.object);
        d.createTexture(w, h, 1, 0, Format::A8R8G8B8, Pool::Managed, &texture.object);
        fillTexture(texture.object, w, h, [](u32 x, u32 y) {
            return ((x + y) % 256) << 24 | (x * 3 % 256) << 16 | (y % 256) << 8 | 0x40u;
        });
        ShaderBlobDesc vs;
        vs.stage = kVertexStage;
        vs.routineId = kLineVertexRoutineId;
        vs.outputs = {{0, 0}, {5, 0}, {5, 1}};
        std::vector<u32> code = writeShaderBlob(vs);
        d.createVertexShader(code.data(), static_cast<u32>(code.size()), &vertex.object);
        ShaderBlobDesc ps;
        ps.stage = kPixelStage;
        ps.routineId = textured ? kBatchRoutineId : kBatchColorRoutineId;
        ps.outputs = {{kUsageColor, 0}};
        ps.constants = {{"s__t", ShaderRegisterSet::Sampler, 0, 1, ShaderDataType::Sampler2D}};
        ps.variantWords = {5, 0}; // an sRGB picture, a plain texture
        code = writeShaderBlob(ps);
        d.createPixelShader(code.data(), static_cast<u32>(code.size()), &pixel.object);
        const VertexElement elements[] = {
            {0, 0, 3, 0, 0, 0}, {0, 16, 8, 0, 10, 0}, {kVertexElementEndStream, 0, 17, 0, 0, 0}};
        d.createVertexDeclaration(elements, &layout.object);
        struct Corner {
            f32 x, y, u, v;
            u32 colour;
        };
        // Pixel edges, half a pixel up and left, so that pixel centres take texel centres.
        const f32 left = -1.0f - 1.0f / static_cast<f32>(w), top = 1.0f + 1.0f / static_cast<f32>(h);
        const f32 right = left + 2.0f, bottom = top - 2.0f;
        // The colour alone takes no coordinates (the overlay gives it zeros).
        const f32 one = textured ? 1.0f : 0.0f;
        const Corner quad[4] = {{left, top, 0, 0, 0x80604020u},
                                {left, bottom, 0, one, 0x80604020u},
                                {right, top, one, 0, 0x80604020u},
                                {right, bottom, one, one, 0x80604020u}};
        d.createVertexBuffer(sizeof quad, 0, 0, Pool::Managed, &corners.object);
        void* at = nullptr;
        corners.object->lock(0, 0, &at, 0);
        std::memcpy(at, quad, sizeof quad);
        corners.object->unlock();
    }

    void draw() {
        Device& d = *device.object;
        d.beginScene();
        d.setRenderTarget(0, target.object);
        d.clear(0, nullptr, ClearFlag::kTarget, 0xFF305070u, 1.0f, 0);
        d.setVertexShader(vertex.object);
        d.setPixelShader(pixel.object);
        d.setVertexDeclaration(layout.object);
        d.setStreamSource(0, corners.object, 0, 20);
        d.setTexture(0, texture.object);
        d.setRenderState(RenderState::CullMode, 1);
        d.setRenderState(RenderState::ZEnable, 0);
        d.setRenderState(RenderState::AlphaBlendEnable, 1);
        d.setRenderState(RenderState::SrcBlend, 5);
        d.setRenderState(RenderState::DestBlend, 6);
        d.setRenderState(RenderState::SeparateAlphaBlendEnable, 1);
        d.setRenderState(RenderState::SrcBlendAlpha, 2);
        d.setRenderState(RenderState::DestBlendAlpha, 6);
        d.drawPrimitive(PrimitiveType::TriangleStrip, 0, 2);
        d.endScene();
    }
};

// Argument 0: 0 for 640 x 480, 1 for 1280 x 768; argument 1: 0 the colour alone, 1 the texture
// times it; argument 2: 0 the fast paths, 1 the plain path. The frame's device clear is included.
void DrawTranslucentPanel(benchmark::State& state) {
    const bool large = state.range(0) == 1, textured = state.range(1) == 1, plain = state.range(2) == 1;
    Panel panel(large ? 1280 : 640, large ? 768 : 480, textured, plain);
    state.SetLabel(std::string(large ? "1280x768" : "640x480") + (textured ? " textured" : " colour") +
                   (plain ? " plain" : " fast"));
    for (auto _ : state) {
        panel.draw();
        benchmark::DoNotOptimize(panel.target.object->pixel(1, 1));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(DrawTranslucentPanel)->ArgsProduct({{0, 1}, {0, 1}, {0, 1}})->Unit(benchmark::kMillisecond);

// The game's own frame as the game shell sets it up (the picture rig): the display unit's lines into
// the screen target, the scene's preparation, the image plane, the colour correction, the display
// copy. Argument 0 as above. "Record" times sRender::move on the game thread (goal 0.5 ms),
// "Execute" the execution and present (goals 3 ms and 8 ms).
void gameFrame(benchmark::State& state, bool record) {
    static const bool registered = [] {
        registerAllClasses();
        return true;
    }();
    benchmark::DoNotOptimize(registered);
    const bool large = state.range(0) == 1;
    // A board picture of every colour.
    for (u32 y = 0; y < board::kFrameHeight; ++y)
        for (u32 x = 0; x < board::kFrameWidth; ++x)
            board::gFrameBuffer.pixels[y][x] = static_cast<u16>(0x8000u | ((x * 7 + y * 3) & 0x7FFFu));
    picture::GamePictureRig rig(BENCH_RUNDATA, large ? 1280 : 640, large ? 768 : 480);
    std::string error;
    if (!rig.ready(error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    state.SetLabel(large ? "1280x768" : "640x480");
    rig.frame();
    rig.keepPictures(false);
    // Only the timed half is counted (manual time): pausing the timer every frame costs more
    // than the half being measured.
    for (auto _ : state) {
        rig.moveUnits();
        if (!record)
            rig.record();
        const auto start = std::chrono::steady_clock::now();
        if (record)
            rig.record();
        else
            rig.executeAndPresent();
        const auto end = std::chrono::steady_clock::now();
        if (record)
            rig.executeAndPresent();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
    state.SetItemsProcessed(state.iterations());
}

void GameFrameRecord(benchmark::State& state) {
    gameFrame(state, true);
}
void GameFrameExecute(benchmark::State& state) {
    gameFrame(state, false);
}
BENCHMARK(GameFrameRecord)->Arg(0)->Arg(1)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(GameFrameExecute)->Arg(0)->Arg(1)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
