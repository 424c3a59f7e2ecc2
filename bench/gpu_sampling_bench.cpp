// The software device's own speed where the 3D scenes spend it: texture samples by format and
// filter (a shadow map's point taps, a one-level bilinear texture, a mipmapped trilinear one), the
// HDR reductions' box over a half-float picture, and
// runs of small draws that differ only in their constants (the objects of a scene, each with its
// own matrix), spread over the device's workers in shared bands of rows or drawn one by one.

#include "bench/gpu_bench_device.h"
#include "port/gpu/gpu_device.h"
#include "port/gpu/gpu_pipeline.h"
#include "port/gpu/gpu_raster.h"
#include "port/gpu/gpu_routine_support.h"
#include "port/gpu/gpu_row_shading.h"
#include "port/gpu/gpu_shader.h"

#include <benchmark/benchmark.h>

#include <bit>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace port::gpu;

using gpu_bench::Held;

void openDevice(u32 w, u32 h, s32 threads, Held<Adapter>& adapter, Held<Device>& device) {
    AdapterConfig config;
    config.rasterThreads = threads;
    gpu_bench::openDevice(w, h, config, adapter, device);
}

// Every level of `texture` filled with seeded bytes.
void fillLevels(Texture* texture, u32 bytesPerTexel) {
    std::mt19937 random(5);
    for (u32 level = 0; level < texture->levelCount(); ++level) {
        LockedRect locked;
        texture->lockRect(level, &locked, nullptr, 0);
        for (u32 y = 0; y < texture->height(level); ++y)
            for (u32 x = 0; x < texture->width(level) * bytesPerTexel; ++x)
                static_cast<u8*>(locked.bits)[y * locked.pitch + x] = static_cast<u8>(random());
        texture->unlockRect(level);
    }
}

// A walk over a texture `size` texels a side as a pixel row's taps go: steps of 0.7 texel along u
// and `vStep` along v, a jump to a random place every 64; `at(i, u, v)` for each of `count` points.
template <class At> void tapWalk(std::mt19937& random, u32 count, u32 size, f32 vStep, At at) {
    std::uniform_real_distribution<f32> unit(0.0f, 1.0f);
    f32 u = 0.5f, v = 0.5f;
    for (u32 i = 0; i < count; ++i) {
        if (i % 64 == 0) {
            u = unit(random);
            v = unit(random);
        }
        u += 0.7f / static_cast<f32>(size);
        v += vStep / static_cast<f32>(size);
        at(i, u, v);
    }
}

// Argument: 0 a 1024 x 1024 R32F map point sampled (shadow taps), 1 a 256 x 256 A8R8G8B8 texture
// of one level, bilinear, 2 the same with its mipmaps, trilinear at a spread of levels of detail.
void SampleTexture(benchmark::State& state) {
    const u32 kind = static_cast<u32>(state.range(0));
    Held<Adapter> adapter;
    Held<Device> device;
    openDevice(64, 64, 0, adapter, device);
    Held<Texture> texture;
    const u32 size = kind == 0 ? 1024 : 256;
    device.object->createTexture(size, size, kind == 2 ? 0 : 1, 0,
                                 kind == 0 ? Format::R32F : Format::A8R8G8B8, Pool::Managed, &texture.object);
    fillLevels(texture.object, 4);
    DrawState draw;
    draw.textures[0] = texture.object;
    auto& sampler = draw.samplerStates[0];
    const u32 filter = kind == 0 ? 1 : 2;
    sampler[static_cast<u32>(SamplerState::AddressU)] = 3;
    sampler[static_cast<u32>(SamplerState::AddressV)] = 3;
    sampler[static_cast<u32>(SamplerState::MinFilter)] = filter;
    sampler[static_cast<u32>(SamplerState::MagFilter)] = filter;
    sampler[static_cast<u32>(SamplerState::MipFilter)] = kind == 2 ? 2 : 0;
    SamplerSetup setup;
    prepareSampler(draw, 0, setup);
    constexpr u32 kCoords = 4096;
    std::vector<f32> coords(kCoords * 4), lods(kCoords);
    std::mt19937 random(11);
    tapWalk(random, kCoords, size, 0.0f, [&](u32 i, f32 u, f32 v) {
        coords[i * 4] = u;
        coords[i * 4 + 1] = v;
        lods[i] = kind == 2 ? std::uniform_real_distribution<f32>(0.0f, 1.0f)(random) * 4.0f : 0.0f;
    });
    state.SetLabel(kind == 0 ? "R32F point" : kind == 1 ? "A8R8G8B8 bilinear" : "A8R8G8B8 trilinear");
    f32 sum = 0.0f;
    for (auto _ : state) {
        for (u32 i = 0; i < kCoords; ++i) {
            f32 out[4];
            sampleTexture(setup, &coords[i * 4], lods[i], false, out);
            sum += out[0];
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kCoords);
}
BENCHMARK(SampleTexture)->Arg(0)->Arg(1)->Arg(2);

// A run's bilinear samples of an A8R8G8B8 texture, as a run form takes them, by the argument's
// case: one pixel at a time (rowLinear) or four at once (rowLinear4), from the level's bytes or its
// float copy. The coordinates walk as a pixel row's taps go, now and then between texel centres and
// on them; along a ramp's one row they stay on it. Items: samples.
struct LinearCase {
    u32 width, height, address;
    bool four, floatCopy;
    const char* label;
};
constexpr LinearCase kLinearCases[] = {
    {256, 256, 1, false, false, "one pixel at a time"},
    {256, 256, 1, true, false, "four pixels at once"},
    {64, 64, 1, true, true, "four pixels at once, float copy of a model's map"},
    {1024, 512, 3, false, false, "one pixel at a time, 1024 x 512 clamped"},
    {1024, 512, 3, true, false, "four pixels at once, 1024 x 512 clamped"},
    {128, 1, 3, true, false, "four pixels at once, a 128 x 1 ramp along its row"},
};
void RowLinearSamples(benchmark::State& state) {
    const LinearCase& c = kLinearCases[state.range(0)];
    const bool four = c.four;
    Held<Adapter> adapter;
    Held<Device> device;
    openDevice(64, 64, 0, adapter, device);
    Held<Texture> texture;
    device.object->createTexture(c.width, c.height, 1, 0, Format::A8R8G8B8, Pool::Managed, &texture.object);
    fillLevels(texture.object, 4);
    DrawState draw;
    draw.textures[0] = texture.object;
    auto& sampler = draw.samplerStates[0];
    sampler[static_cast<u32>(SamplerState::AddressU)] = c.address;
    sampler[static_cast<u32>(SamplerState::AddressV)] = c.address;
    sampler[static_cast<u32>(SamplerState::MinFilter)] = 2;
    sampler[static_cast<u32>(SamplerState::MagFilter)] = 2;
    SamplerSetup setup;
    prepareSampler(draw, 0, setup);
    RowSampler row;
    std::vector<std::shared_ptr<const f32[]>> keep;
    if (c.floatCopy) {
        // The copy is made by the second draw that reads the level.
        FloatTexelUse use;
        use.keep = &keep;
        prepareRowSampler(setup, row, use);
        prepareRowSampler(setup, row, use);
        if (row.floats == nullptr)
            state.SkipWithError("no float copy");
    } else {
        prepareRowSampler(setup, row);
    }
    constexpr u32 kCoords = 4096;
    std::vector<f32> us(kCoords), vs(kCoords);
    std::mt19937 random(13);
    tapWalk(random, kCoords, c.width, 0.1f, [&](u32 i, f32 u, f32 v) {
        us[i] = u;
        vs[i] = c.height == 1 ? 0.5f : v;
    });
    state.SetLabel(c.label);
    f32 sum = 0.0f;
    for (auto _ : state) {
        for (u32 i = 0; i < kCoords; i += 4) {
            f32 out[4][4];
            if (four) {
                rowLinear4(row, &us[i], &vs[i], 15, out);
            } else {
                for (u32 k = 0; k < 4; ++k) {
                    const f32 coord[4] = {us[i + k], vs[i + k], 0.0f, 0.0f};
                    rowLinear(row, coord, out[k]);
                }
            }
            sum += out[0][0] + out[1][1] + out[2][2] + out[3][3];
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kCoords);
}
BENCHMARK(RowLinearSamples)->DenseRange(0, std::size(kLinearCases) - 1);

// The sRGB decode of sampled colours: argument 0 one colour a call, 1 four colours a call. The
// colours spread over the curve's parts (below 0, the line near 0, the table, past 1). Items:
// colours.
void DecodeSrgbColours(benchmark::State& state) {
    const bool four = state.range(0) == 1;
    constexpr u32 kColours = 4096;
    std::vector<f32> colours(kColours * 4);
    std::mt19937 random(17);
    std::uniform_real_distribution<f32> value(-0.05f, 1.05f);
    for (f32& c : colours)
        c = value(random);
    state.SetLabel(four ? "four colours a call" : "one colour a call");
    f32 sum = 0.0f;
    for (auto _ : state) {
        for (u32 i = 0; i < kColours; i += 4) {
            f32 texel[4][4];
            std::memcpy(texel, &colours[i * 4], sizeof texel);
            if (four) {
                srgbDecodeColours(texel, 4);
            } else {
                for (u32 k = 0; k < 4; ++k)
                    srgbDecodeColour(texel[k]);
            }
            sum += texel[0][0] + texel[1][1] + texel[2][2] + texel[3][0];
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kColours);
}
BENCHMARK(DecodeSrgbColours)->Arg(0)->Arg(1);

// The HDR reductions as the engine draws them each frame: a 1280 x 768 A16B16G16R16F picture boxed
// into 640 x 384, four taps a pixel half a source texel off its centre, under clamp addressing.
// Argument 0: the sampler's filter (1 point, 2 bilinear); argument 1: the device's workers (0: the
// drawing thread alone). Items: target pixels.
void ReduceHalfFloatPicture(benchmark::State& state) {
    const u32 filter = static_cast<u32>(state.range(0));
    const s32 threads = static_cast<s32>(state.range(1));
    constexpr u32 kSourceW = 1280, kSourceH = 768, kWidth = kSourceW / 2, kHeight = kSourceH / 2;
    Held<Adapter> adapter;
    Held<Device> device;
    openDevice(kWidth, kHeight, threads, adapter, device);
    Device& d = *device.object;
    Held<Texture> source;
    d.createTexture(kSourceW, kSourceH, 1, 0, Format::A16B16G16R16F, Pool::Managed, &source.object);
    {
        // Values of 0-2, as a lit picture holds, and dark texels of 0 now and then: a half's bits
        // from a float's, rounded down (none is below the halves' smallest normal).
        std::mt19937 random(7);
        std::uniform_real_distribution<f32> value(0.0f, 2.0f);
        LockedRect locked;
        source.object->lockRect(0, &locked, nullptr, 0);
        for (u32 y = 0; y < kSourceH; ++y)
            for (u32 x = 0; x < kSourceW * 4; ++x) {
                const u32 bits = std::bit_cast<u32>(value(random));
                const u16 half = random() % 8 == 0 || bits < 0x38800000u
                                     ? 0
                                     : static_cast<u16>((bits >> 13) - ((127 - 15) << 10));
                std::memcpy(static_cast<u8*>(locked.bits) + y * locked.pitch + 2 * x, &half, 2);
            }
        source.object->unlockRect(0);
    }
    Held<Surface> target;
    d.createRenderTarget(kWidth, kHeight, Format::A16B16G16R16F, 0, 0, false, &target.object);
    std::vector<u32> code = writeShaderBlob(gpu_bench::screenQuadVertex());
    Held<VertexShader> vertex;
    d.createVertexShader(code.data(), static_cast<u32>(code.size()), &vertex.object);
    ShaderBlobDesc ps;
    ps.stage = kPixelStage;
    ps.routineId = kBoxRoutineId;
    ps.outputs = {{kUsageColor, 0}};
    ps.constants = {{"gHDREmphasis", ShaderRegisterSet::Float4, 0, 1, ShaderDataType::Float},
                    {"__picture__invsize", ShaderRegisterSet::Float4, 1, 1, ShaderDataType::Float},
                    {"gSource", ShaderRegisterSet::Sampler, 0, 1, ShaderDataType::Sampler2D}};
    code = writeShaderBlob(ps);
    Held<PixelShader> box;
    d.createPixelShader(code.data(), static_cast<u32>(code.size()), &box.object);
    Held<VertexDeclaration> layout;
    const VertexElement quad[] = {{0, 0, 3, 0, 0, 0}, {kVertexElementEndStream, 0, 17, 0, 0, 0}};
    d.createVertexDeclaration(quad, &layout.object);
    const f32 corners[] = {-1, 1, 0, 0, -1, -1, 0, 1, 1, 1, 1, 0, 1, -1, 1, 1};
    Held<VertexBuffer> buffer;
    d.createVertexBuffer(sizeof corners, 0, 0, Pool::Managed, &buffer.object);
    void* at = nullptr;
    buffer.object->lock(0, 0, &at, 0);
    std::memcpy(at, corners, sizeof corners);
    buffer.object->unlock();
    const f32 targetSize[4] = {kWidth, kHeight, 1.0f / kWidth, 1.0f / kHeight};
    const f32 constants[2][4] = {{0.25f, 0, 0, 0}, {1.0f / kSourceW, 1.0f / kSourceH, 0, 0}};
    state.SetLabel(std::string(filter == 1 ? "point" : "bilinear") + ", " + std::to_string(threads) +
                   " workers");
    for (auto _ : state) {
        d.beginScene();
        d.setRenderTarget(0, target.object);
        d.setViewport({0, 0, kWidth, kHeight, 0.0f, 1.0f});
        d.setVertexShader(vertex.object);
        d.setPixelShader(box.object);
        d.setVertexShaderConstantF(0, targetSize, 1);
        d.setPixelShaderConstantF(0, &constants[0][0], 2);
        d.setVertexDeclaration(layout.object);
        d.setStreamSource(0, buffer.object, 0, 16);
        d.setTexture(0, source.object);
        for (const SamplerState axis : {SamplerState::AddressU, SamplerState::AddressV})
            d.setSamplerState(0, axis, 3);
        d.setSamplerState(0, SamplerState::MinFilter, filter);
        d.setSamplerState(0, SamplerState::MagFilter, filter);
        d.setRenderState(RenderState::CullMode, 1);
        d.setRenderState(RenderState::ZEnable, 0);
        d.setRenderState(RenderState::AlphaBlendEnable, 0);
        d.drawPrimitive(PrimitiveType::TriangleStrip, 0, 2);
        d.endScene();
        benchmark::DoNotOptimize(target.object->pixel(1, 1));
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(ReduceHalfFloatPicture)->Args({1, 0})->Args({2, 0})->Args({1, 3})->Unit(benchmark::kMillisecond);

// Argument 0: squares of 48 x 48 pixels a draw; argument 1: the device's workers (0: the drawing
// thread alone). 256 draws a frame over a 640 x 480 target, each with its own vertex constant.
void DrawObjectsOfTheirOwnConstants(benchmark::State& state) {
    const u32 side = static_cast<u32>(state.range(0));
    const s32 threads = static_cast<s32>(state.range(1));
    constexpr u32 kWidth = 640, kHeight = 480, kObjects = 256;
    Held<Adapter> adapter;
    Held<Device> device;
    openDevice(kWidth, kHeight, threads, adapter, device);
    Device& d = *device.object;
    Held<Texture> texture;
    d.createTexture(64, 64, 1, 0, Format::A8R8G8B8, Pool::Managed, &texture.object);
    fillLevels(texture.object, 4);
    Held<VertexShader> vertex;
    Held<PixelShader> copy;
    gpu_bench::createCopyShaders(d, vertex, copy);
    Held<VertexDeclaration> layout;
    const VertexElement quad[] = {{0, 0, 3, 0, 0, 0}, {kVertexElementEndStream, 0, 17, 0, 0, 0}};
    d.createVertexDeclaration(quad, &layout.object);
    // Each object's square somewhere on the target, blended over the ones before.
    std::vector<f32> squares;
    std::mt19937 random(3);
    const f32 w = 2.0f * static_cast<f32>(side) / kWidth, h = 2.0f * static_cast<f32>(side) / kHeight;
    for (u32 i = 0; i < kObjects; ++i) {
        const f32 x = -1.0f + (2.0f - w) * static_cast<f32>(random() % 1000) / 1000.0f;
        const f32 y = -1.0f + (2.0f - h) * static_cast<f32>(random() % 1000) / 1000.0f;
        squares.insert(squares.end(), {x, y + h, 0, 0, x, y, 0, 1, x + w, y + h, 1, 0, x + w, y, 1, 1});
    }
    Held<VertexBuffer> buffer;
    d.createVertexBuffer(static_cast<u32>(squares.size() * 4), 0, 0, Pool::Managed, &buffer.object);
    void* at = nullptr;
    buffer.object->lock(0, 0, &at, 0);
    std::memcpy(at, squares.data(), squares.size() * 4);
    buffer.object->unlock();
    Held<Surface> back;
    d.getBackBuffer(0, 0, &back.object);
    state.SetLabel(std::to_string(side) + "px squares, " + std::to_string(threads) + " workers");
    for (auto _ : state) {
        d.beginScene();
        d.setRenderTarget(0, back.object);
        d.clear(0, nullptr, ClearFlag::kTarget, 0xFF000000u, 1.0f, 0);
        d.setVertexShader(vertex.object);
        d.setPixelShader(copy.object);
        d.setVertexDeclaration(layout.object);
        d.setStreamSource(0, buffer.object, 0, 16);
        d.setTexture(0, texture.object);
        d.setRenderState(RenderState::CullMode, 1);
        d.setRenderState(RenderState::ZEnable, 0);
        d.setRenderState(RenderState::AlphaBlendEnable, 1);
        d.setRenderState(RenderState::SrcBlend, 5);
        d.setRenderState(RenderState::DestBlend, 6);
        for (u32 i = 0; i < kObjects; ++i) {
            const f32 matrix[4] = {static_cast<f32>(i), 0.0f, 0.0f, 1.0f};
            d.setVertexShaderConstantF(0, matrix, 1);
            d.drawPrimitive(PrimitiveType::TriangleStrip, 4 * i, 2);
        }
        d.endScene();
        benchmark::DoNotOptimize(back.object->pixel(1, 1));
    }
    state.SetItemsProcessed(state.iterations() * kObjects);
}
BENCHMARK(DrawObjectsOfTheirOwnConstants)
    ->Args({48, 0})
    ->Args({48, 3})
    ->Args({16, 0})
    ->Args({16, 3})
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
