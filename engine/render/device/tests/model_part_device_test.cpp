// A model part drawn through the primitive list with a two-pass material, run through the render
// system's frame on the software device: the call log shows one indexed draw per pass over the
// part's indices with that pass's states, and a command cache captured from the part replays into
// the same calls in later frames.

#include "engine/render/device/gpu_buffer.h"
#include "engine/render/device/render_state.h"
#include "engine/render/execution/command_cache.h"
#include "engine/render/execution/render_system.h"
#include "engine/render/material/material.h"
#include "engine/render/prim/prim_list.h"
#include "engine/render/shader/shader_system.h"
#include "engine/render/tests/material_file_writer.h"
#include "engine/render/tests/memory_geometry_source.h"
#include "engine/render/tests/render_arena_source.h"
#include "engine/render/tests/render_frame_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using mrltest::Held;
using port::gpu::CallRecord;

// The part's slot of blend states: 400 (blend index 0). Blending off.
constexpr u32 kPartBlendSlot = 400;
// Blending on, add, source and destination factor code 1 (one, the device's 2), every channel
// written.
constexpr u32 kAdditiveBlendWord = 1u << 1 | 1u << 9 | 1u << 17;

// A vertex-shader binding word: float constants from register `first`, `count` registers of the
// value of the program's object at `position`.
constexpr u32 partConstantEntry(u32 position, u32 first, u32 count) {
    return position << 1 | first << 16 | count << 24;
}
constexpr u32 partOneFloatEntryCounts() {
    using namespace ShaderBindingCount;
    return 1u << kWordShift | 1u << kFloatShift;
}

nDraw::BlendState* makeDeviceBlend(u32 word0) {
    u8 description[nDraw::BlendState::kDescriptionSize] = {};
    std::memcpy(description, &word0, 4);
    description[8] = description[9] = description[10] = description[11] = 0xF;
    return new nDraw::BlendState(description);
}

// Draws its part twice: in the opaque pass as the part draw sets it up, and again in pass 4 with
// its own additive blend state.
class TwoPassDeviceMaterial final : public nDraw::Material {
public:
    explicit TwoPassDeviceMaterial(nDraw::BlendState* second) : mpSecond(second) {}
    s32 apply(cDraw* context, s32) override {
        context->setPass(11, false);
        bindState(context, 0);
        return 2;
    }
    bool applyRepeat(cDraw* context, s32) override {
        context->setPass(4, false);
        context->setBlendState(mpSecond, 0x00FFFFFF);
        return true;
    }
    nDraw::BlendState* mpSecond;
};

class ModelPartOnDevice : public RenderFrameFixture {
protected:
    static constexpr u32 kStartIndex = 30;
    static constexpr u32 kIndexCount = 12; // four triangles
    static constexpr u32 kBaseVertex = 7;
    static constexpr u32 kVertexCount = 64;

    ModelPartOnDevice() : mRender(makeRender(false)), mArenas(mRender) {
        TestDrawSource& tables = mArenas.tables();
        tables.setBlock(504, 32);
        tables.setBlock(662, 4);
        tables.setBlock(661, 4);
        tables.setBlend(kPartBlendSlot, 0);
        tables.setRasterizer(428, 0);
        for (u32 slot : {419u, 421u, 422u})
            tables.setDepthStencil(slot, 3); // depth test and write

        // The program sends the part's colour block (parameter 504, new in command memory each
        // draw) to the vertex shader's registers 0-7; a cache keeps copies of such blocks.
        tables.mProgramObjects[0] = 504;
        tables.mProgram.mpBindings = mBindings;
        tables.mProgram.mVertexCounts = partOneFloatEntryCounts();
        tables.mCacheKinds[504] = DrawCacheValue::Block;
        mPart.colour[0] = 255;
        mPart.colour[1] = 51;
        mPart.colour[2] = 0;

        std::vector<f32> vertices(kVertexCount * 4);
        for (u32 v = 0; v < kVertexCount; ++v) {
            vertices[v * 4 + 0] = static_cast<f32>(v % 8) / 8.0f;
            vertices[v * 4 + 1] = static_cast<f32>(v / 8) / 8.0f;
            vertices[v * 4 + 3] = 1.0f;
        }
        std::vector<u16> indices(64);
        for (u32 i = 0; i < indices.size(); ++i)
            indices[i] = static_cast<u16>(i % 16);
        mVertices = std::make_unique<nDraw::VertexBuffer>(kVertexCount * 16, 0, vertices.data());
        mIndices =
            std::make_unique<nDraw::IndexBuffer>(static_cast<u32>(indices.size() * 2), 0, indices.data());
        mGeometry.mpVertices = mVertices.get();
        mGeometry.mpIndices = mIndices.get();

        mSecondBlend.reset(makeDeviceBlend(kAdditiveBlendWord));
        mMaterial.reset(new TwoPassDeviceMaterial(mSecondBlend.get()));
        mGeometry.mMaterials[3] = mMaterial.get();
        mGeometry.addPart({.material = 3,
                           .sortByte = 5,
                           .startIndex = kStartIndex,
                           .indexCount = kIndexCount,
                           .baseVertex = kBaseVertex});
        for (u32 i = 0; i < 4; ++i)
            mPart.world.m[i][i] = 1.0f;
        mPart.world.m[3][2] = -10.0f;
    }
    ~ModelPartOnDevice() override {
        // Both parities' lists point into this context's keys.
        for (u32 parity = 0; parity < 2; ++parity) {
            mRender.mpFrameKeys[parity] = nullptr;
            mRender.mFrameKeyCount[parity] = 0;
        }
    }

    cDraw& d() { return *mContext.draw; }

    // Opens a frame and sets the context up over the back buffer with an identity camera.
    void beginContextFrame() {
        mRender.beginFrame();
        d().setup(mContext.keys.data(), static_cast<u32>(mContext.keys.size()));
        const s32 w = mRender.mBackBufferSize.x, h = mRender.mBackBufferSize.y;
        d().setRenderTarget(mRender.mDisplay[0].mpBackBuffer, nullptr, 0);
        Matrix44 identity;
        for (u32 i = 0; i < 4; ++i)
            identity.m[i][i] = 1.0f;
        const s32 viewport[4] = {0, 0, w, h};
        d().setViewProjection(&identity, &identity, viewport, 100.0f);
    }

    void drawPart() {
        mPrim.begin(&d());
        const u32 instance[3] = {};
        const f32 sphere[4] = {0, 0, -10, 1};
        mPrim.beginModel(&d(), &mGeometry, sphere, 0, 0, instance);
        mPrim.drawModelPart(&d(), mPart);
    }

    // Hands the context's sorted keys to the render system as the frame and presents it; the
    // calls the frame made on the device, up to its present.
    std::vector<CallRecord> executeFrame() {
        const u32 count = d().sortKeys();
        mRender.mpFrameKeys[mRender.mFrameParity] = reinterpret_cast<const u64*>(d().mpKeys);
        mRender.mFrameKeyCount[mRender.mFrameParity] = count;
        mInstrumentation.clearLog();
        mRender.present();
        std::vector<CallRecord> calls;
        for (const auto& frame : mInstrumentation.frames())
            calls.insert(calls.end(), frame.begin(), frame.end());
        return calls;
    }

    // Where each recorded indexed draw's colour block (parameter 504) lies, "frame" (this frame's
    // command memory), "cache" (the block of `cache`) or "elsewhere", with its floats 0-2.
    struct ColourBlock {
        std::string where;
        std::vector<f32> rgb;
        bool operator==(const ColourBlock&) const = default;
    };
    std::vector<ColourBlock> colourBlocks(const nDraw::CommandCache* cache = nullptr) {
        std::vector<ColourBlock> blocks;
        u8* base = const_cast<u8*>(drawFrameSource()->commandBase());
        for (u32 k = 0; k < d().mTagNum; ++k) {
            const u8* command = drawKeyCommand(base, d().mpKeys[k]);
            if (drawHeaderType(*reinterpret_cast<const u32*>(command)) != DrawCommandType::IndexedDraw)
                continue;
            const auto& draw = *reinterpret_cast<const DrawIndexedRecord*>(command);
            const f32* block = blockAddress(draw.records.shader->values()[0]);
            const auto* at = reinterpret_cast<const u8*>(block);
            if (block != nullptr && mRender.isCommandMemory(block))
                blocks.push_back({"frame", {block, block + 3}});
            else if (block != nullptr && cache != nullptr && at >= cache->block() &&
                     at + 16 <= cache->block() + cache->blockSize())
                blocks.push_back({"cache", {block, block + 3}});
            else
                blocks.push_back({"elsewhere", {}});
        }
        return blocks;
    }

    static std::vector<std::string> indexedDraws(const std::vector<CallRecord>& calls) {
        std::vector<std::string> draws;
        for (const CallRecord& call : calls)
            if (call.call == "DrawIndexedPrimitive")
                draws.push_back(call.arguments);
        return draws;
    }

    // The render states sent since the previous draw call, for each indexed draw, as "State, value".
    static std::vector<std::vector<std::string>> statesPerIndexedDraw(const std::vector<CallRecord>& calls) {
        std::vector<std::vector<std::string>> perDraw;
        std::vector<std::string> pending;
        for (const CallRecord& call : calls) {
            if (call.call == "SetRenderState")
                pending.push_back(call.arguments);
            else if (call.call == "DrawIndexedPrimitive") {
                perDraw.push_back(pending);
                pending.clear();
            } else if (call.call == "DrawPrimitive") {
                pending.clear();
            }
        }
        return perDraw;
    }

    static bool has(const std::vector<std::string>& states, const std::string& wanted) {
        for (const std::string& state : states)
            if (state == wanted)
                return true;
        return false;
    }

    static std::vector<std::string> described(const std::vector<CallRecord>& calls) {
        std::vector<std::string> out;
        for (const CallRecord& call : calls)
            out.push_back(call.call + "(" + call.arguments + ")");
        return out;
    }

    sRender& mRender;
    const u32 mBindings[1] = {partConstantEntry(0, 0, 8)};
    RenderArenaSource mArenas;
    TestDrawContext mContext;
    std::unique_ptr<nDraw::VertexBuffer> mVertices;
    std::unique_ptr<nDraw::IndexBuffer> mIndices;
    Held<nDraw::BlendState> mSecondBlend;
    Held<TwoPassDeviceMaterial> mMaterial;
    MemoryGeometrySource mGeometry;
    cPrim mPrim;
    PrimPartDraw mPart;
};

TEST_F(ModelPartOnDevice, ATwoPassPartReachesTheDeviceAsTwoIndexedDrawsWithEachPasssStates) {
    beginContextFrame();
    drawPart();
    const std::vector<CallRecord> calls = executeFrame();

    // Both passes draw the part's four triangles from its start index, over the vertices from its
    // base vertex on.
    const std::string part = "TriangleList, 7, 0, " + std::to_string(kVertexCount - kBaseVertex) + ", 30, 4";
    ASSERT_EQ(indexedDraws(calls), (std::vector<std::string>{part, part}))
        << ::testing::PrintToString(described(calls));

    // Pass 4 (the repetition, additive) sorts before the opaque pass 11 (the part's blend, off).
    const std::vector<std::vector<std::string>> states = statesPerIndexedDraw(calls);
    ASSERT_EQ(states.size(), 2u);
    EXPECT_TRUE(has(states[0], "AlphaBlendEnable, 1")) << ::testing::PrintToString(states[0]);
    EXPECT_TRUE(has(states[0], "SrcBlend, 2")) << ::testing::PrintToString(states[0]);
    EXPECT_TRUE(has(states[0], "DestBlend, 2")) << ::testing::PrintToString(states[0]);
    EXPECT_TRUE(has(states[0], "ZEnable, 1")) << ::testing::PrintToString(states[0]);
    EXPECT_TRUE(has(states[1], "AlphaBlendEnable, 0")) << ::testing::PrintToString(states[1]);

    // The part's buffers are the streams the draws read.
    EXPECT_TRUE(containsInOrder(callNames(calls), {"SetIndices", "SetStreamSource", "DrawIndexedPrimitive",
                                                   "DrawIndexedPrimitive", "Present"}))
        << joined(callNames(calls));
}

TEST_F(ModelPartOnDevice, AReplayedCacheMakesTheCallsOfTheFrameItWasCapturedFrom) {
    beginContextFrame();
    drawPart();
    const std::vector<f32> rgb = {1.0f, 51.0f / 255.0f, 0.0f};
    EXPECT_EQ(colourBlocks(), (std::vector<ColourBlock>{{"frame", rgb}, {"frame", rgb}}));
    const std::vector<CallRecord> recorded = executeFrame();
    ASSERT_EQ(indexedDraws(recorded).size(), 2u);

    // Captured from the same part and replayed into the frame it was captured from.
    beginContextFrame();
    d().beginCommandCapture();
    drawPart();
    Held<nDraw::CommandCache> cache(d().endCommandCapture());
    ASSERT_NE(cache, nullptr);
    EXPECT_EQ(cache->drawCount(), 2u);
    ASSERT_TRUE(d().executeCommandCache(cache.get()));
    // The blocks the part wrote into the frame are the cache's own copies now: they outlive it.
    const std::vector<ColourBlock> cached = {{"cache", rgb}, {"cache", rgb}};
    EXPECT_EQ(colourBlocks(cache.get()), cached);
    EXPECT_EQ(described(executeFrame()), described(recorded));

    // Frames later, with nothing recorded but the replay: the cache's block outlives the frames
    // it was copied from.
    for (u32 frame = 0; frame < 3; ++frame) {
        SCOPED_TRACE(frame);
        beginContextFrame();
        ASSERT_TRUE(d().executeCommandCache(cache.get()));
        EXPECT_EQ(colourBlocks(cache.get()), cached);
        EXPECT_EQ(described(executeFrame()), described(recorded));
    }

    // A draw whose bit is cleared is no longer made: the first repetition (the opaque pass) is
    // dropped and only the additive pass reaches the device, with its own states.
    cache->setEnabled(0, false);
    beginContextFrame();
    ASSERT_TRUE(d().executeCommandCache(cache.get()));
    const std::vector<CallRecord> calls = executeFrame();
    ASSERT_EQ(indexedDraws(calls), std::vector<std::string>{indexedDraws(recorded)[0]});
    const std::vector<std::vector<std::string>> states = statesPerIndexedDraw(calls);
    ASSERT_EQ(states.size(), 1u);
    EXPECT_TRUE(has(states[0], "AlphaBlendEnable, 1")) << ::testing::PrintToString(states[0]);
    EXPECT_TRUE(has(states[0], "SrcBlend, 2")) << ::testing::PrintToString(states[0]);
}

} // namespace
