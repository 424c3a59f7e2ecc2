#pragma once

// What the filter tests record with: a frame source with the shader parameters the filters name
// (constant blocks of the package's sizes with recognisable default data, real state objects, the
// filter-shader and image-colour handles), a context on it, a bound scene whose pass results and
// main target are test textures, and readers of the recorded commands and vertices.

#include "engine/core/math/vector_math.h"
#include "engine/render/device/gpu_texture.h"
#include "engine/render/device/render_state.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/draw/draw_scene.h"
#include "engine/render/execution/render_system.h"
#include "engine/render/shader/shader_system.h"
#include "engine/render/tests/draw_test_source.h"
#include "engine/scene/filter/filter.h"
#include "port/gpu/gpu_device.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

// The tags the image plane's colour operations 7-16 are selected with.
inline constexpr u32 kImageColorOpTags[10] = {0x417657ee, 0x0fe307ef, 0x0200f7f0, 0x854d77f1, 0xb55d37f2,
                                              0xc90e87f3, 0x95b2c7f4, 0x602737f5, 0x5c4567f6, 0x1a32c7f7};

class FilterTestSource final : public DrawFrameSource {
public:
    static constexpr u32 kParamCount = 4096;
    // The parameters every recorded shader record lists, in this order.
    static constexpr u16 kListed[] = {345, 354, 1033, 1195, 2029, 507, 790, 791, 793, 811, 909, 508, 671, 672,
                                      673, 678, 349, 1160, 1193, 1993, 792, 795, 812, 845, 902, 506, 657, 667,
                                      675, 676, 689, 690, 693, 346, 1903, 1971, 1973, 1975, 1977, 1979, 1981,
                                      2112, 2114, 2116, 2118, 2132, 2134, 682, 687, 911, 2090, 2097, 2102,
                                      683, 684, 589, 590, 1606, 1611, 1616, 1617, 1618, 1619, 1623, 1630, 901,
                                      912, 913, 914, 915, 916, 685, 648, 1881, 2075, 996, 796,
                                      // motion blur, chromatic aberration, edge anti-aliasing
                                      585, 347, 348, 1598, 695, 846, 2138, 2107, 688, 356,
                                      // TV noise, haze, fish-eye
                                      669, 907, 908, 670, 679,
                                      // volume noise
                                      763};

    FilterTestSource() {
        mDescs.assign(kParamCount, DrawParamDesc{});
        mHashes.assign(kParamCount, 0);
        mDefaults.assign(kParamCount, ShaderParamSlot{0, 0});
        for (u32 i = 1; i < kParamCount; ++i) {
            mHashes[i] = 0x80000u | i;
            mDefaults[i] = ShaderParamSlot{0x100000u + i, 0};
        }
        for (u32 i = 0; i < FilterParam::kFilterShaderCount; ++i)
            mHashes[FilterParam::kFilterShader + i] = kFilterShaderHandles[i] >> 12;
        for (u32 i = 0; i < 10; ++i)
            mHashes[2030 + i] = mHashes[FilterParam::kImageColorOp] ^ (kImageColorOpTags[i] >> 12);
        // Block sizes in floats; every default block holds 100 + its index in each word.
        const u32 blocks[][2] = {{345, 108}, {346, 16}, {347, 48}, {348, 24},  {349, 12},  {353, 8},
                                 {354, 8},   {506, 84}, {508, 32}, {671, 16},  {672, 4},   {673, 4},
                                 {678, 20},  {657, 4},  {667, 12}, {675, 4},   {676, 36},  {689, 32},
                                 {690, 20},  {693, 36}, {682, 52}, {687, 108}, {683, 164}, {684, 4},
                                 {589, 44},  {590, 8},  {685, 4},  {648, 4},   {585, 20},  {695, 12},
                                 {688, 4},   {669, 20}, {670, 4},  {679, 12},  {763, 16}};
        for (const auto& block : blocks) {
            mBlockDefaults.emplace_back(block[1], 100.0f + static_cast<f32>(block[0]));
            mDescs[block[0]] = DrawParamDesc{block[1], mBlockDefaults.back().data()};
            mDefaults[block[0]].value = makeBlockValue(mBlockDefaults.back().data(), 0);
        }
        for (u32 i = 367; i <= 417; ++i)
            addState(i, std::make_unique<nDraw::BlendState>());
        for (u32 i = 454; i <= 467; ++i)
            addState(i, std::make_unique<nDraw::BlendState>());
        for (u32 i : {587u, 588u, 630u, 631u, 632u, 633u, 692u})
            addState(i, std::make_unique<nDraw::BlendState>());
        for (u32 i : {418u, 422u, 426u, 505u})
            addState(i, std::make_unique<nDraw::DepthStencilState>());
        addState(427, std::make_unique<nDraw::RasterizerState>());
        // The vertex layouts at their package indices: the colour quad, the curve line, the quad.
        mHashes[6] = FilterParam::kColorQuadLayout >> 12;
        mHashes[9] = FilterParam::kQuadLayout >> 12;
        for (u32 i : {6u, 8u, 9u})
            addState(i, std::make_unique<nDraw::InputLayout>());
        mProgram.mpObjects = kListed;
        mProgram.mObjectCount = static_cast<u32>(std::size(kListed));
        setDrawFrameSource(this);
    }
    ~FilterTestSource() override { setDrawFrameSource(nullptr); }

    void* allocCommandMemory(u32 bytes) override { return mMemory.allocCommandMemory(bytes); }
    void* allocVertexMemory(u32 bytes) override { return mMemory.allocVertexMemory(bytes); }
    u16* allocIndexMemory(u32 count) override { return mMemory.allocIndexMemory(count); }
    const u8* commandBase() const override { return mMemory.commandBase(); }
    const u8* vertexBase() const override { return mMemory.vertexBase(); }
    const u16* indexBase() const override { return mMemory.indexBase(); }
    nDraw::VertexBuffer* dynamicVertexBuffer() const override { return nullptr; }
    nDraw::IndexBuffer* dynamicIndexBuffer() const override { return nullptr; }
    u32 renderFrame() const override { return 7; }
    DrawShaderTables shaderTables() override {
        return DrawShaderTables{kParamCount, mDescs.data(), mHashes.data(), mDefaults.data()};
    }
    ShaderParamHandle findParameter(ShaderParamHandle handle) const override {
        for (u32 i = 1; i < kParamCount; ++i)
            if (mHashes[i] == handle >> 12)
                return (mHashes[i] << 12) | i;
        return 0;
    }
    u32 passStateWord(ShaderParamHandle, u32) const override { return 0; }
    const ShaderProgram* resolveShader(ShaderParamHandle, u32, const ShaderParamSlot*, const u32*, u32,
                                       u32) override {
        return &mProgram;
    }

    uintptr_t defaultOf(u32 index) const { return mDefaults[index].value; }
    u32 handleOf(u32 index) const { return (mHashes[index] << 12) | index; }
    const f32* defaultBlock(u32 index) const { return static_cast<const f32*>(mDescs[index].defaults); }
    // Shrinks a constant block's size as the tables report it, so that a filter finds it too small.
    void setBlockWords(u32 index, u32 words) { mDescs[index].words = words; }
    // Gives an object the name hash of a fixed package key, so that the key finds it.
    void setHandle(u32 index, u32 handle) { mHashes[index] = handle >> 12; }

private:
    void addState(u32 index, std::unique_ptr<nDraw::Resource> state) {
        mDefaults[index].value = reinterpret_cast<uintptr_t>(state.get());
        mStates.push_back(std::move(state));
    }

    TestDrawSource mMemory; // the arenas only
    std::vector<DrawParamDesc> mDescs;
    std::vector<u32> mHashes;
    std::vector<ShaderParamSlot> mDefaults;
    std::vector<std::vector<f32>> mBlockDefaults;
    std::vector<std::unique_ptr<nDraw::Resource>> mStates;
    ShaderProgram mProgram;
};

// A recorder on a FilterTestSource, a 640 x 480 target bound, and a scene whose pass results and
// main target are test textures. The scene is bound by bindScene().
class FilterRecordingTest : public testing::Test {
protected:
    static constexpr s32 kWidth = 640;
    static constexpr s32 kHeight = 480;

    FilterRecordingTest() {
        mTargetTexture.mWidth = kWidth;
        mTargetTexture.mHeight = kHeight;
        mTarget.mpTexture = &mTargetTexture;
        mTarget.mWidth = kWidth;
        mTarget.mHeight = kHeight;
        for (nDraw::Texture& copy : mPassCopy) {
            copy.mWidth = kWidth;
            copy.mHeight = kHeight;
        }
        for (u32 pass = 0; pass < nDraw::Scene::kPassTableCount; ++pass)
            mScene.mpPassResult[pass] = &mPassCopy[pass % 2];
        mMainTarget.mWidth = 1280;
        mMainTarget.mHeight = 720;
        mScene.mpRTMainTarget = &mMainTarget;
        d().setRenderTarget(&mTarget, nullptr, 0);
        d().setViewport(0, 0, kWidth, kHeight);
    }
    ~FilterRecordingTest() override {
        // The scene's fields name the test's own textures.
        std::memset(mScene.mpPassResult, 0, sizeof mScene.mpPassResult);
        mScene.mpRTMainTarget = nullptr;
    }

    cDraw& d() { return *mContext.draw; }
    // A view in which world x and y are viewport pixels: clip x = 2 x / W - 1, clip y = 1 - 2 y / H.
    void usePixelProjection() {
        Matrix44 viewProjection = identityMatrix();
        viewProjection.m[0][0] = 2.0f / kWidth;
        viewProjection.m[3][0] = -1.0f;
        viewProjection.m[1][1] = -2.0f / kHeight;
        viewProjection.m[3][1] = 1.0f;
        const Matrix44 view = identityMatrix();
        const s32 viewport[4] = {0, 0, kWidth, kHeight};
        d().setViewProjection(&view, &viewProjection, viewport, 1000.0f);
    }
    // Binds the scene without its per-frame target preparation (which an overlay view leaves out),
    // so the keys are the filter's alone.
    void bindScene() {
        const u8 mode = d().mDrawMode;
        d().mDrawMode = 8;
        d().beginScene(&mScene, 1, "Scene");
        d().mDrawMode = mode;
        d().setRenderTarget(&mTarget, nullptr, 0);
        d().setViewport(0, 0, kWidth, kHeight);
    }

    u32 keyCount() { return d().mTagNum; }
    DrawCommandType typeOf(u32 key) { return TestDrawSource::typeOf(d(), key); }
    template <typename Record> const Record& command(u32 key) {
        return TestDrawSource::commandOf<Record>(d(), key);
    }
    u32 passOf(u32 key) { return drawKeyPass(d().mpKeys[key].key); }
    // The keys of ordinary draws, in recording order.
    std::vector<u32> drawKeys() {
        std::vector<u32> keys;
        for (u32 k = 0; k < keyCount(); ++k)
            if (typeOf(k) == DrawCommandType::Draw)
                keys.push_back(k);
        return keys;
    }
    // The value a draw's shader record gave parameter `index` (one of FilterTestSource::kListed).
    uintptr_t valueAt(u32 key, u32 index) {
        const DrawShaderRecord* shader = command<DrawPrimitiveRecord>(key).records.shader;
        for (u32 i = 0; i < std::size(FilterTestSource::kListed); ++i)
            if (FilterTestSource::kListed[i] == index)
                return shader->values()[i];
        ADD_FAILURE() << "parameter " << index << " is not listed";
        return 0;
    }
    const f32* blockAt(u32 key, u32 index) { return blockAddress(valueAt(key, index)); }
    // The vertices of a draw, as floats.
    const f32* verticesOf(u32 key) {
        const auto& draw = command<DrawPrimitiveRecord>(key);
        const DrawStreamRecord* stream = draw.records.stream;
        return reinterpret_cast<const f32*>(mSource.vertexBase() + stream->offsets[0] +
                                            draw.firstVertex * stream->strides[0]);
    }
    uintptr_t stateOf(u32 index) { return mSource.defaultOf(index); }

    FilterTestSource mSource; // installed before the context reads it
    TestDrawContext mContext;
    nDraw::Texture mTargetTexture;
    nDraw::RenderTargetView mTarget;
    nDraw::Texture mPassCopy[2];
    nDraw::Texture mMainTarget;
    nDraw::Scene mScene;
};

// A render system over a software device, so that filter targets are real (views, the shared-target
// registry). Puts back the render frame it found.
struct FilterRenderDevice {
    explicit FilterRenderDevice(Int2 screen = {640, 480}) : savedFrame(gRenderFrame.load()) {
        adapter = port::gpu::createAdapter();
        port::gpu::PresentParameters parameters;
        parameters.backBufferWidth = 64;
        parameters.backBufferHeight = 48;
        if (adapter != nullptr)
            adapter->createDevice(0, 1, 1, port::gpu::Behavior::kHardwareVertexProcessing, &parameters,
                                  &device);
        render = std::make_unique<sRender>();
        savedDevice = render->mpDevice;
        render->mpDevice = device;
        render->mScreenSize = screen;
    }
    ~FilterRenderDevice() {
        render->mpDevice = savedDevice;
        render.reset();
        if (device != nullptr)
            device->release();
        if (adapter != nullptr)
            adapter->release();
        gRenderFrame.store(savedFrame);
    }
    FilterRenderDevice(const FilterRenderDevice&) = delete;
    FilterRenderDevice& operator=(const FilterRenderDevice&) = delete;

    port::gpu::Adapter* adapter = nullptr;
    port::gpu::Device* device = nullptr;
    std::unique_ptr<sRender> render;
    port::gpu::Device* savedDevice = nullptr;
    u32 savedFrame;
};
