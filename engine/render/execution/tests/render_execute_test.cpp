// The command executor on hand-built frames: records written into the render system's command
// memory, keys naming them, the walk run on a software device whose call log the tests read.

#include "engine/core/math/vector_math.h"
#include "engine/render/device/gpu_buffer.h"
#include "engine/render/device/gpu_query.h"
#include "engine/render/device/gpu_texture.h"
#include "engine/render/device/render_state.h"
#include "engine/render/execution/render_execute.h"
#include "engine/render/execution/render_system.h"
#include "engine/render/shader/shader_system.h"
#include "engine/render/tests/render_frame_support.h"
#include "port/gpu/gpu_shader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <vector>

namespace {

using port::gpu::CallRecord;

// Deleter for textures that are given up by dropping a reference instead of by delete, to match
// objects placed by hand in memory from the texture class's own operator new. The null test
// matters only for a direct call, since unique_ptr does not run its deleter on null.
struct ReleaseExecuteResource {
    void operator()(nDraw::Resource* resource) const {
        if (resource != nullptr)
            resource->release();
    }
};
using ExecuteTexturePtr = std::unique_ptr<nDraw::Texture, ReleaseExecuteResource>;

// Usage 2 is a colour target, 5 a depth target (format 15, 24-bit depth with stencil).
ExecuteTexturePtr makeExecuteTexture(u32 width, u32 height, u32 levels, u32 usage, u32 format = 39,
                                     u32 miscFlags = 0) {
    // The memory comes from the class's operator new with an alignment of 16 and the object is
    // constructed in place, so an ordinary delete expression would not pair with it. From here the
    // returned pointer owns the one reference the test holds.
    void* memory = nDraw::Texture::operator new(sizeof(nDraw::Texture), 16);
    return ExecuteTexturePtr(
        new (memory) nDraw::Texture(width, height, levels, 1, format, usage, miscFlags, nullptr, nullptr));
}

// Builds the raw bytes a blend state is made from: bit 1 of the first word enables blending, the
// source code starts at bit 9 and the destination code at bit 17. Codes 4 and 5 give 0x2 | 0x800 |
// 0xA0000 = 0xA0802. Bytes 8 to 11 are the write masks of targets 0 to 3; only target 1's is a
// parameter, so a test can make that single mask differ.
std::vector<u8> blendDescription(u32 srcCode, u32 destCode, u32 writeMask1) {
    std::vector<u8> d(nDraw::BlendState::kDescriptionSize, 0);
    const u32 word0 = 1u << 1 | srcCode << 9 | destCode << 17; // blending on, operation add
    std::memcpy(d.data(), &word0, 4);
    d[4] = 1; // source alpha: one
    d[8] = 0xF;
    d[9] = static_cast<u8>(writeMask1);
    d[10] = d[11] = 0xF;
    return d;
}

// Keeps the shader record's program and value words together.
struct ShaderFixture {
    ShaderProgram program;
    // The program's binding pointer refers to this vector's storage, so the vector must not grow
    // or move to other storage once the pointer has been taken.
    std::vector<u32> bindings;
};

// Lays records one after another into the open frame's command memory, names them by sort keys and
// has the render system walk them. SetUp leaves one default record of each kind (target, state,
// shader, stream); a test replaces the one it studies and keeps the rest, so that a difference in
// the call log comes from that one record.
class CommandExecution : public RenderFrameFixture {
protected:
    void SetUp() override {
        sRender& render = makeRender(false);
        mRender = &render;
        render.mParallelThisFrame = false; // the open frame's parity executes
        // Command memory and key list are both indexed by this parity. Records written under one
        // parity with keys stored under the other would make the offsets in the keys point at
        // unrelated memory.
        mParity = render.mFrameParity;
        mBuffer = render.mpDrawBuffer[mParity];
        ASSERT_NE(mBuffer, nullptr);
        port::gpu::Device* device = render.getDevice();

        mVertexShaders[0] = makeShader<port::gpu::VertexShader>(device, port::gpu::kVertexStage, 0);
        mVertexShaders[1] = makeShader<port::gpu::VertexShader>(device, port::gpu::kVertexStage, 1);
        mPixelShaders[0] = makeShader<port::gpu::PixelShader>(device, port::gpu::kPixelStage, 0);
        mPixelShaders[1] = makeShader<port::gpu::PixelShader>(device, port::gpu::kPixelStage, 1);
        // One four-float element at offset 0 of stream 0, closed by the terminating entry of
        // stream 0xFF. It fits the stride of 16 that the default stream record uses.
        const port::gpu::VertexElement elements[] = {{0, 0, nDraw::DeviceState::kDeclFloat4, 0, 0, 0},
                                                     {0xFF, 0, nDraw::DeviceState::kDeclUnused, 0, 0, 0}};
        ASSERT_EQ(device->createVertexDeclaration(elements, &mDeclaration), port::gpu::kOk);

        // The device objects come before the records, because stateRecord and streamRecord store
        // the addresses of the depth-stencil state, the rasterizer state and the index buffer as
        // they stand when they are called.
        mBlend = std::make_unique<nDraw::BlendState>(blendDescription(4, 5, 0xF).data());
        mDepthStencil = std::make_unique<nDraw::DepthStencilState>();
        mRasterizer = std::make_unique<nDraw::RasterizerState>();
        mVertices = std::make_unique<nDraw::VertexBuffer>(1024, 0, nullptr); // 64 vertices of 16 bytes
        mIndices = std::make_unique<nDraw::IndexBuffer>(512, 0, nullptr);

        mTarget = targetRecord(1);
        mState = stateRecord(mBlend.get(), 0);
        mStream = streamRecord({{mVertices.get(), 0, 16}});
        // The default program keeps no bindings, so its shader record is made with an empty value
        // list and a draw with it sends neither constants nor textures.
        mProgram.mpVertexShader = mVertexShaders[0];
        mProgram.mpPixelShader = mPixelShaders[0];
        mProgram.mpDeclaration = mDeclaration;
        mShader = shaderRecord(&mProgram, {});
    }

    void TearDown() override {
        // The root list points into a vector belonging to the test, which may be a local that is
        // already destroyed. Clearing pointer and count keeps a later walk of this parity from
        // following it.
        mRender->mpFrameKeys[mParity] = nullptr;
        mRender->mFrameKeyCount[mParity] = 0;
        // The shaders and the declaration are raw pointers that each hold one reference. The null
        // tests are needed because an ASSERT in SetUp returns early and leaves the later ones
        // unset.
        for (port::gpu::Shader* shader : {static_cast<port::gpu::Shader*>(mVertexShaders[0]),
                                          static_cast<port::gpu::Shader*>(mVertexShaders[1]),
                                          static_cast<port::gpu::Shader*>(mPixelShaders[0]),
                                          static_cast<port::gpu::Shader*>(mPixelShaders[1])})
            if (shader != nullptr)
                shader->release();
        if (mDeclaration != nullptr)
            mDeclaration->release();
    }

    // The template argument and `stage` must agree: the type chooses the creation call, the stage
    // goes into the blob. A pixel shader also declares colour output 0. The check on the result is
    // an EXPECT because an ASSERT can only be used in a function returning void.
    template <typename Shader> static Shader* makeShader(port::gpu::Device* device, u32 stage, u32 variant) {
        port::gpu::ShaderBlobDesc desc;
        desc.stage = stage;
        desc.variantWords = {variant}; // two shaders of a stage differ by it
        if (stage == port::gpu::kPixelStage)
            desc.outputs = {{port::gpu::kUsageColor, 0}};
        const std::vector<u32> code = port::gpu::writeShaderBlob(desc);
        Shader* shader = nullptr;
        if constexpr (std::is_same_v<Shader, port::gpu::VertexShader>)
            device->createVertexShader(code.data(), static_cast<u32>(code.size()), &shader);
        else
            device->createPixelShader(code.data(), static_cast<u32>(code.size()), &shader);
        EXPECT_NE(shader, nullptr);
        return shader;
    }

    // A zeroed record of `bytes` in the frame's command memory.
    template <typename Record> Record* add(u32 bytes = sizeof(Record)) {
        // Sizes are rounded up to whole slots, so every record starts at a slot boundary of the
        // buffer. The test with a key at offset 4 shows that a command off such a boundary is not
        // executed.
        const u32 slot = drawSlotSize(bytes);
        EXPECT_LE(mUsed + slot, mRender->mDrawBufferSize);
        u8* at = mBuffer + mUsed;
        // Space is only ever taken, never given back, so each record of a test keeps its own
        // address until the test ends. Tests that compare records by address rely on that.
        mUsed += slot;
        // The whole slot is zeroed first because constructing the Record covers only
        // sizeof(Record). The value list behind a shader record lies past that and would otherwise
        // hold whatever the memory held before.
        std::memset(at, 0, slot);
        return new (at) Record{};
    }

    // A target record over display 0's back buffer, with viewport and scissor on the whole of it.
    // `binding` goes into the flags unchanged and is how a test asks for the half rectangles.
    DrawTargetRecord* targetRecord(u32 colourCount, u32 binding = 0) {
        auto* record = add<DrawTargetRecord>();
        const s32 width = mRender->mBackBufferSize.x;
        const s32 height = mRender->mBackBufferSize.y;
        record->colour[0] = mRender->mDisplay[0].mpBackBuffer;
        // The count says how many colour targets the record claims to bind, while only slot 0 is
        // given a view. With a count of 2 the second target is therefore bound in number only,
        // which is enough for the clear test.
        record->flags = makeTargetFlags(colourCount, binding);
        const s32 whole[4] = {0, 0, width, height};
        std::copy(whole, whole + 4, record->viewport);
        std::copy(whole, whole + 4, record->scissor);
        record->size = makeTargetSize(static_cast<u32>(width), static_cast<u32>(height));
        return record;
    }

    // The stencil word and the clip plane stay zero from add(): reference 0, not mirrored, no cull
    // override and no clip plane. Tests of those features set them on the returned record.
    DrawStateRecord* stateRecord(nDraw::BlendState* blend, u32 blendFactor) {
        auto* record = add<DrawStateRecord>();
        record->blendFactor = blendFactor;
        record->blend = blend;
        record->depthStencil = mDepthStencil.get();
        record->rasterizer = mRasterizer.get();
        return record;
    }

    struct Stream {
        nDraw::VertexBuffer* buffer;
        u32 offset;
        u32 stride;
    };
    // Fills the slots from 0 upwards in list order and leaves the others empty. The index buffer
    // is set every time, so the same record serves indexed and plain draws.
    DrawStreamRecord* streamRecord(std::initializer_list<Stream> streams) {
        auto* record = add<DrawStreamRecord>();
        u32 n = 0;
        for (const Stream& s : streams) {
            record->vertexBuffers[n] = s.buffer;
            record->offsets[n] = s.offset;
            // The record keeps strides in a byte, so a stride above 255 would be cut: 256 would
            // become 0, a stream that supplies no vertices.
            record->strides[n] = static_cast<u8>(s.stride);
            ++n;
        }
        record->indexBuffer = mIndices.get();
        return record;
    }

    // The values are the parameters that the program's binding entries refer to by index. The
    // default topology is a triangle strip, so n vertices or indices make n - 2 triangles in the
    // expected calls.
    DrawShaderRecord* shaderRecord(const ShaderProgram* program, std::initializer_list<uintptr_t> values,
                                   u32 flags = withTopology(0, DrawTopology::TriangleStrip)) {
        auto* record = add<DrawShaderRecord>(DrawShaderRecord::bytesFor(static_cast<u32>(values.size())));
        record->flags = flags;
        record->shader = program;
        // The values are written directly behind the fixed part of the record, which is why the
        // size asked for above depends on their number. The count itself is not stored in the
        // record here; the program carries its own.
        std::copy(values.begin(), values.end(), record->values());
        return record;
    }

    // Takes the members as they are at the time of the call. Assigning mStream or another default
    // changes the draws built afterwards and leaves earlier ones alone.
    DrawRecordSet records() const { return {mTarget, mState, mShader, mStream}; }

    // The record is only placed in memory; it runs when a key names it. Four vertices log as 2
    // triangles and three as 1, and tests use that difference to tell one draw from another.
    DrawPrimitiveRecord* draw(const DrawRecordSet& set, u32 vertexCount = 4) {
        auto* record = add<DrawPrimitiveRecord>();
        record->header = makeDrawHeader(0, DrawCommandType::Draw, 0);
        record->records = set;
        record->vertexCount = vertexCount;
        return record;
    }

    DrawIndexedRecord* indexed(u32 firstIndex, u32 indexCount, u32 baseVertex) {
        auto* record = add<DrawIndexedRecord>();
        record->header = makeDrawHeader(0, DrawCommandType::IndexedDraw, 0);
        record->records = records();
        record->indexCount = indexCount;
        record->firstIndex = firstIndex;
        record->baseVertex = baseVertex;
        return record;
    }

    // The key holds the command's offset from the start of the buffer, so `command` must have come
    // from add(). The sort part is 0 throughout; the commands run in the order in which the keys
    // stand in the list.
    DrawSortKey keyOf(const void* command) const { return makeDrawSortKey(0, mBuffer, command); }
    void key(const void* command) { mKeys.push_back(keyOf(command)); }

    // Runs the walk over `keys` (the root list) and returns the calls it made.
    std::vector<CallRecord> execute(const std::vector<DrawSortKey>& keys) {
        // An empty list is passed as a null pointer with a count of 0. The keys are not copied
        // here, so the vector must live until executeCommands returns.
        mRender->mpFrameKeys[mParity] = keys.empty() ? nullptr : reinterpret_cast<const u64*>(keys.data());
        mRender->mFrameKeyCount[mParity] = static_cast<u32>(keys.size());
        // Cleared right before the walk, so the calls made while creating buffers, shaders and
        // textures do not show up in the result.
        mInstrumentation.clearLog();
        mRender->executeCommands();
        std::vector<CallRecord> calls;
        // The log is kept per frame; joining the pieces in order gives one sequence for the walk.
        for (const auto& frame : mInstrumentation.frames())
            calls.insert(calls.end(), frame.begin(), frame.end());
        return calls;
    }
    std::vector<CallRecord> execute() { return execute(mKeys); }

    // Runs the walk over `keys`; per draw, the render states among `fields` sent before it (the fixed
    // states before the scene left out), as "State, value" or only the state's name. The last list
    // holds those after the last draw.
    std::vector<std::vector<std::string>> renderStatesPerDraw(const std::vector<DrawSortKey>& keys,
                                                              const std::set<std::string>& fields,
                                                              bool withValues) {
        // BeginScene opens the first list and each DrawPrimitive closes one and opens the next, so
        // three draws give four lists. The keys must hold plain draws only: an indexed draw would
        // open no list, and a copy that reopens the scene would open one too many.
        std::vector<std::vector<std::string>> sent;
        for (const CallRecord& call : execute(keys)) {
            if (call.call == "BeginScene" || call.call == "DrawPrimitive") {
                sent.emplace_back();
                continue;
            }
            // The logged arguments start with the state's name, followed by a comma and the value,
            // so the text before the first comma is the name to look up.
            const std::string state = call.arguments.substr(0, call.arguments.find(','));
            // While no list is open the scene has not begun, and what is sent then is dropped.
            // Without that test StencilEnable, one of the fixed states, would be written to a list
            // that does not exist.
            if (!sent.empty() && call.call == "SetRenderState" && fields.count(state) != 0)
                sent.back().push_back(withValues ? call.arguments : state);
        }
        return sent;
    }

    // The calls of the given names, as "Name(arguments)", in order.
    static std::vector<std::string> callsNamed(const std::vector<CallRecord>& calls,
                                               const std::set<std::string>& names) {
        // One list for several call names, so that the order between different kinds of call can
        // be checked, such as a frequency set before the draw it applies to.
        std::vector<std::string> found;
        for (const CallRecord& call : calls)
            if (names.count(call.call) != 0)
                found.push_back(call.call + "(" + call.arguments + ")");
        return found;
    }

    static std::vector<std::string> argumentsOf(const std::vector<CallRecord>& calls,
                                                const std::string& name) {
        std::vector<std::string> found;
        for (const CallRecord& call : calls)
            if (call.call == name)
                found.push_back(call.arguments);
        return found;
    }

    sRender* mRender = nullptr;
    u32 mParity = 0;
    // Belongs to the render system. The offsets in the sort keys count from here.
    u8* mBuffer = nullptr;
    u32 mUsed = 0;
    std::vector<DrawSortKey> mKeys;

    // Two shaders per stage, so a test can change one stage's shader while the other stays bound.
    port::gpu::VertexShader* mVertexShaders[2] = {};
    port::gpu::PixelShader* mPixelShaders[2] = {};
    port::gpu::VertexDeclaration* mDeclaration = nullptr;
    std::unique_ptr<nDraw::BlendState> mBlend;
    std::unique_ptr<nDraw::DepthStencilState> mDepthStencil;
    std::unique_ptr<nDraw::RasterizerState> mRasterizer;
    std::unique_ptr<nDraw::VertexBuffer> mVertices;
    std::unique_ptr<nDraw::IndexBuffer> mIndices;
    // Shader records hold this object's address, so it has to outlive the walks of the test.
    ShaderProgram mProgram;

    // These four lie in the command memory and are not freed one by one.
    DrawTargetRecord* mTarget = nullptr;
    DrawStateRecord* mState = nullptr;
    DrawStreamRecord* mStream = nullptr;
    DrawShaderRecord* mShader = nullptr;
};

// Sets down the frame that every walk is wrapped in: five fixed render states, the scene opened
// and closed, then everything unbound, 39 calls in all. A call added to or removed from the
// frame's start or end shows here first.
TEST_F(CommandExecution, AnEmptyKeyListOnlyOpensAndClosesTheSceneAroundTheFixedStatesAndUnbinds) {
    std::vector<std::string> expected = {"SetRenderState",  "SetRenderState",         "SetRenderState",
                                         "SetRenderState",  "SetRenderState",         "BeginScene",
                                         "EndScene",        "SetRenderTarget",        "SetRenderTarget",
                                         "SetRenderTarget", "SetDepthStencilSurface", "SetIndices"};
    expected.insert(expected.end(), 4, "SetStreamSource");
    expected.insert(expected.end(), {"SetVertexShader", "SetPixelShader"});
    expected.insert(expected.end(), 16 + 5, "SetTexture");

    // No list at all, and a list of no keys.
    const std::vector<CallRecord> calls = execute({});
    EXPECT_EQ(callNames(calls), expected) << joined(callNames(calls));
    EXPECT_EQ(argumentsOf(calls, "SetRenderState"),
              (std::vector<std::string>{"AlphaFunc, 1", "AlphaRef, 0", "AlphaTestEnable, 0",
                                        "SeparateAlphaBlendEnable, 1", "StencilEnable, 0"}));
    // execute() turns an empty vector into a null pointer, so the other case, a valid pointer with
    // a count of 0, is set up by hand. Both must give the same calls.
    const DrawSortKey none{};
    mRender->mpFrameKeys[mParity] = reinterpret_cast<const u64*>(&none);
    mRender->mFrameKeyCount[mParity] = 0;
    mInstrumentation.clearLog();
    mRender->executeCommands();
    EXPECT_EQ(allCallNames(mInstrumentation), expected);
}

// Two strips join when the next one starts where the degenerate indices between them end: a gap of
// 2 after an even count, 3 after an odd one. That puts the second strip at an even distance from
// the first, which keeps the winding of its triangles. The merged call runs over the gap as well:
// 5 + 3 + 6 = 14 indices make 12 triangles.
TEST_F(CommandExecution, IndexedDrawsWhoseIndicesContinueAcrossDegenerateIndicesMergeIntoOneCall) {
    struct Draw {
        u32 first, count, base;
    };
    struct Case {
        const char* name;
        bool connect;
        std::vector<Draw> draws;
        std::vector<std::string> expected; // DrawIndexedPrimitive arguments; 64 vertices in the stream
    };
    // The expected text reads topology, base vertex, lowest vertex, vertex bound, first index and
    // triangle count. For the run of three, the indices 2 to 17 are 16 in number and make 14
    // triangles. With a base vertex of 10 the bound falls from 64 to 54.
    const Case cases[] = {
        // 4 + 2 + 6 indices of a strip: 10 triangles.
        {"even count, gap 2", true, {{0, 4, 0}, {6, 6, 0}}, {"TriangleStrip, 0, 0, 64, 0, 10"}},
        {"odd count, gap 3", true, {{0, 5, 0}, {8, 6, 0}}, {"TriangleStrip, 0, 0, 64, 0, 12"}},
        {"odd count, gap 2",
         true,
         {{0, 5, 0}, {7, 6, 0}},
         {"TriangleStrip, 0, 0, 64, 0, 3", "TriangleStrip, 0, 0, 64, 7, 4"}},
        {"even count, gap 3",
         true,
         {{0, 4, 0}, {7, 6, 0}},
         {"TriangleStrip, 0, 0, 64, 0, 2", "TriangleStrip, 0, 0, 64, 7, 4"}},
        {"three in a run", true, {{2, 4, 0}, {8, 4, 0}, {14, 4, 0}}, {"TriangleStrip, 0, 0, 64, 2, 14"}},
        {"another base vertex",
         true,
         {{0, 4, 0}, {6, 6, 10}},
         {"TriangleStrip, 0, 0, 64, 0, 2", "TriangleStrip, 10, 0, 54, 6, 4"}},
        {"merging off",
         false,
         {{0, 4, 0}, {6, 6, 0}},
         {"TriangleStrip, 0, 0, 64, 0, 2", "TriangleStrip, 0, 0, 64, 6, 4"}},
        {"a lone last draw", true, {{3, 5, 0}}, {"TriangleStrip, 0, 0, 64, 3, 3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set for each case, since the setting belongs to the render system and would otherwise
        // carry over from the case before. All draws of a case share the default records, so only
        // index ranges, base vertex and this switch decide.
        mRender->mConnectDrawCall = c.connect;
        std::vector<DrawSortKey> keys;
        for (const Draw& d : c.draws)
            keys.push_back(keyOf(indexed(d.first, d.count, d.base)));
        EXPECT_EQ(argumentsOf(execute(keys), "DrawIndexedPrimitive"), c.expected);
    }
}

// The two index ranges are the ones that merge in the first case of the test above. With a plain
// draw between them they have to stay apart, because joining them would move the second range
// ahead of that draw.
TEST_F(CommandExecution, AnotherCommandBetweenTwoContinuingIndexedDrawsBreaksTheRun) {
    key(indexed(0, 4, 0));
    key(draw(records()));
    key(indexed(6, 6, 0));
    EXPECT_EQ(callsNamed(execute(), {"DrawPrimitive", "DrawIndexedPrimitive"}),
              (std::vector<std::string>{"DrawIndexedPrimitive(TriangleStrip, 0, 0, 64, 0, 2)",
                                        "DrawPrimitive(TriangleStrip, 0, 2)",
                                        "DrawIndexedPrimitive(TriangleStrip, 0, 0, 64, 6, 4)"}));
}

// Sharing is judged by the address of the records and not by what they contain. Code that records
// draws has to reuse its record, and not write an equal one, for the draws to merge.
TEST_F(CommandExecution, ContinuingIndexedDrawsMergeOnlyWhenTheyShareEveryRecord) {
    mRender->mConnectDrawCall = true;
    // Each case gives the second draw its own copy of one record: equal contents, another address.
    const std::function<void(DrawRecordSet&)> cases[] = {
        [&](DrawRecordSet& r) { r.shader = shaderRecord(&mProgram, {}); },
        [&](DrawRecordSet& r) {
            r.stream = streamRecord({{mVertices.get(), 0, 16}});
        },
        [&](DrawRecordSet& r) { r.state = stateRecord(mBlend.get(), 0); },
        [&](DrawRecordSet& r) { r.target = targetRecord(1); },
    };
    const char* names[] = {"shader", "stream", "state", "target"};
    // The index pairs each change with its name in the second array, so the two arrays must keep
    // the same order.
    for (u32 i = 0; i < 4; ++i) {
        SCOPED_TRACE(names[i]);
        DrawIndexedRecord* first = indexed(0, 4, 0);
        DrawIndexedRecord* second = indexed(6, 6, 0);
        // Changes the second draw's own set of record pointers after it was built; the first draw
        // still names the default records.
        cases[i](second->records);
        EXPECT_EQ(
            argumentsOf(execute({keyOf(first), keyOf(second)}), "DrawIndexedPrimitive"),
            (std::vector<std::string>{"TriangleStrip, 0, 0, 64, 0, 2", "TriangleStrip, 0, 0, 64, 6, 4"}));
    }
}

// Each stream supplies (size - offset) / stride vertices. The largest supply counts, less the base
// vertex and never below 0. From offset 256, (1024 - 256) / 16 = 48; with base vertex 10, 64 - 10
// = 54; with base vertex 70 the bound stays at 0 and does not wrap round. The draw is issued even
// with a bound of 0.
TEST_F(CommandExecution, TheVertexBoundIsTheLargestSupplyOfTheBoundStreams) {
    auto wide = std::make_unique<nDraw::VertexBuffer>(4096, 0, nullptr);
    struct Case {
        const char* name;
        std::vector<Stream> streams;
        u32 baseVertex;
        const char* expected;
    };
    const Case cases[] = {
        {"one stream", {{mVertices.get(), 0, 16}}, 0, "TriangleStrip, 0, 0, 64, 0, 2"},
        {"from an offset", {{mVertices.get(), 256, 16}}, 0, "TriangleStrip, 0, 0, 48, 0, 2"},
        {"the larger stream",
         {{mVertices.get(), 0, 16}, {wide.get(), 0, 32}},
         0,
         "TriangleStrip, 0, 0, 128, 0, 2"},
        {"less the base vertex", {{mVertices.get(), 0, 16}}, 10, "TriangleStrip, 10, 0, 54, 0, 2"},
        // A stream of stride 0 supplies nothing (and divides by nothing).
        {"stride 0", {{mVertices.get(), 0, 0}}, 0, "TriangleStrip, 0, 0, 0, 0, 2"},
        {"stride 0 beside a stream",
         {{mVertices.get(), 0, 0}, {wide.get(), 0, 64}},
         0,
         "TriangleStrip, 0, 0, 64, 0, 2"},
        {"an offset past the end", {{mVertices.get(), 2048, 16}}, 0, "TriangleStrip, 0, 0, 0, 0, 2"},
        {"a base vertex past the bound", {{mVertices.get(), 0, 16}}, 70, "TriangleStrip, 70, 0, 0, 0, 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Filled by hand because streamRecord takes an initializer list, and the streams of a case
        // are in a vector.
        auto* stream = add<DrawStreamRecord>();
        for (size_t n = 0; n < c.streams.size(); ++n) {
            stream->vertexBuffers[n] = c.streams[n].buffer;
            stream->offsets[n] = c.streams[n].offset;
            stream->strides[n] = static_cast<u8>(c.streams[n].stride);
        }
        stream->indexBuffer = mIndices.get();
        // indexed() builds its set from the members, so the stream record has to be put in place
        // before the draw is made.
        mStream = stream;
        EXPECT_EQ(argumentsOf(execute({keyOf(indexed(0, 4, c.baseVertex))}), "DrawIndexedPrimitive"),
                  std::vector<std::string>{c.expected});
    }
}

// A clear command carries a quad that paints the same result. The device clear stands in for it
// only if the colour has an exact byte form and the flags name every bound target; otherwise the
// quad is drawn. With no target named the colour does not matter, so an inexact grey still takes
// the device clear.
TEST_F(CommandExecution, AClearUsesTheDeviceClearOnlyWhenItSaysExactlyWhatTheQuadPaints) {
    struct Case {
        const char* name;
        f32 colour[4];
        u32 flags;
        u32 boundTargets;
        const char* clear; // the device clear's arguments, or null when the quad is drawn
    };
    // The third argument is made of 1 for colour, 2 for depth and 4 for stencil; the fourth is the
    // colour as alpha, red, green and blue bytes. Opaque red gives 0xffff0000. In the depth and
    // stencil case 0.5 x 255 = 127.5 is cut to 0x7f, which does no harm since no colour is
    // written. Depth 0.25 is logged as 250000e-6.
    const Case cases[] = {
        // 0.5 x 255 = 127.5 is no byte.
        {"grey", {0.5f, 0.5f, 0.5f, 1.0f}, 0x1 | kClearDepth, 1, nullptr},
        {"red on the bound target",
         {1.0f, 0.0f, 0.0f, 1.0f},
         0x1 | kClearDepth,
         1,
         "0, null, 0x3, 0xffff0000, 250000e-6, 7"},
        {"blue, transparent", {0.0f, 0.0f, 1.0f, 0.0f}, 0x1, 1, "0, null, 0x1, 0xff, 250000e-6, 7"},
        {"one of two bound targets", {1.0f, 0.0f, 0.0f, 1.0f}, 0x1, 2, nullptr},
        {"both bound targets", {1.0f, 0.0f, 0.0f, 1.0f}, 0x3, 2, "0, null, 0x1, 0xffff0000, 250000e-6, 7"},
        // A clear of targets 0-3 with one bound (the display copy's) names every bound one.
        {"all four named, one bound",
         {0.0f, 0.0f, 0.0f, 1.0f},
         0xF,
         1,
         "0, null, 0x1, 0xff000000, 250000e-6, 7"},
        {"above 1", {2.0f, 0.0f, 0.0f, 1.0f}, 0x1, 1, nullptr},
        {"depth and stencil only",
         {0.5f, 0.5f, 0.5f, 1.0f},
         kClearDepth | kClearStencil,
         1,
         "0, null, 0x6, 0xff7f7f7f, 250000e-6, 7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The number of bound targets is read from the quad's target record, so the quad needs its
        // own one. The quad gets no key: it is reached only through the clear.
        DrawRecordSet quadRecords = records();
        quadRecords.target = targetRecord(c.boundTargets);
        DrawPrimitiveRecord* quad = add<DrawPrimitiveRecord>();
        quad->header = makeDrawHeader(0, DrawCommandType::Draw, 0);
        quad->records = quadRecords;
        quad->vertexCount = 4;
        auto* clear = add<DrawClearRecord>();
        clear->header = makeDrawHeader(0, DrawCommandType::Clear, 0);
        clear->flags = c.flags;
        clear->depth = 0.25f;
        clear->stencil = 7;
        std::copy(c.colour, c.colour + 4, clear->colour);
        clear->quad = quad;

        const std::vector<CallRecord> calls = execute({keyOf(clear)});
        // Both directions are checked, so a clear that is done by the device and then painted
        // again by the quad fails as well.
        if (c.clear != nullptr) {
            EXPECT_EQ(argumentsOf(calls, "Clear"), std::vector<std::string>{c.clear});
            EXPECT_TRUE(argumentsOf(calls, "DrawPrimitive").empty());
        } else {
            EXPECT_TRUE(argumentsOf(calls, "Clear").empty());
            EXPECT_EQ(argumentsOf(calls, "DrawPrimitive"), std::vector<std::string>{"TriangleStrip, 0, 2"});
        }
    }
}

// Two equal copies in a row need only one call. A copy that differs in level or position writes
// other pixels and has to be made as well.
TEST_F(CommandExecution, ARepeatedCopyIsDoneOnceButACopyToAnotherLevelIsNot) {
    ExecuteTexturePtr destination = makeExecuteTexture(32, 32, 2, 2);
    ASSERT_EQ(destination->mViewCount, 2u);
    DrawPrimitiveRecord* source = draw(records());
    // Source 0 copies from the first colour target of the attached draw. The attached draw has no
    // key of its own and serves to name the targets.
    const auto copyOf = [&](u32 level, s32 x) {
        auto* copy = add<DrawCopyRecord>();
        copy->header = makeDrawHeader(0, DrawCommandType::CopyToTexture, 0);
        copy->destination = destination.get();
        copy->level = level;
        copy->source = 0;
        const s32 rect[4] = {0, 0, 8, 8};
        std::copy(rect, rect + 4, copy->sourceRect);
        copy->destinationX = x;
        copy->targets = source;
        return copy;
    };
    struct Case {
        const char* name;
        u32 secondLevel;
        s32 secondX;
        std::vector<std::string> expected;
    };
    // The log shows each surface as the word object, so level 0 and level 1 look the same in the
    // text. In the second case the sign that the level counted is that there are two calls.
    const Case cases[] = {
        {"the same copy", 0, 2, {"object, (0, 0, 8, 8), object, (2, 0, 10, 8), None"}},
        {"another level",
         1,
         2,
         {"object, (0, 0, 8, 8), object, (2, 0, 10, 8), None",
          "object, (0, 0, 8, 8), object, (2, 0, 10, 8), None"}},
        {"another position",
         0,
         4,
         {"object, (0, 0, 8, 8), object, (2, 0, 10, 8), None",
          "object, (0, 0, 8, 8), object, (4, 0, 12, 8), None"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<CallRecord> calls =
            execute({keyOf(copyOf(0, 2)), keyOf(copyOf(c.secondLevel, c.secondX))});
        EXPECT_EQ(argumentsOf(calls, "StretchRect"), c.expected);
        EXPECT_TRUE(argumentsOf(calls, "DrawPrimitive").empty()); // the attached draw only names targets
    }
}

// The destination rectangle is the position plus the source's size: (1, 2, 9, 6) is 8 wide and 4
// high and lands at (3, 5) as (3, 5, 11, 9). One rectangle is wide and the other tall, so swapping
// width and height or x and y would show.
TEST_F(CommandExecution, ACopyPlacesTheSourceRectanglesWidthAndHeightAtTheDestinationPosition) {
    ExecuteTexturePtr destination = makeExecuteTexture(32, 32, 1, 2);
    struct Case {
        s32 rect[4];
        s32 x, y;
        const char* expected;
    };
    const Case cases[] = {
        {{1, 2, 9, 6}, 3, 5, "object, (1, 2, 9, 6), object, (3, 5, 11, 9), None"},     // wide
        {{4, 0, 6, 12}, 0, 10, "object, (4, 0, 6, 12), object, (0, 10, 2, 22), None"}, // tall
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        auto* copy = add<DrawCopyRecord>();
        copy->header = makeDrawHeader(0, DrawCommandType::CopyToTexture, 0);
        copy->destination = destination.get();
        copy->source = 0;
        std::copy(c.rect, c.rect + 4, copy->sourceRect);
        copy->destinationX = c.x;
        copy->destinationY = c.y;
        copy->targets = draw(records());
        EXPECT_EQ(argumentsOf(execute({keyOf(copy)}), "StretchRect"), std::vector<std::string>{c.expected});
    }
}

// The first object of a kind sends all its words, because nothing is known of the device yet.
// After that only differing words go out, in the same fixed order. An object with an equal
// checksum is taken as the same even when it is another object.
TEST_F(CommandExecution, StateObjectsSendAllWordsFirstThenTheirDifferencesInOrderAndNothingForAnEqualCRC) {
    const auto raster = [](u32 cull, s32 bias) {
        std::vector<u8> d(nDraw::RasterizerState::kDescriptionSize, 0);
        // Bit 0 selects solid fill and the cull code starts at bit 3. The depth bias follows as an
        // integer at byte 4.
        const u32 word0 = 1u | cull << 3; // solid
        std::memcpy(d.data(), &word0, 4);
        std::memcpy(d.data() + 4, &bias, 4);
        return d;
    };
    // Takes the two words as they are. In the second description 0x2 turns on depth writes and 2
    // << 16 gives the back faces another pass operation. The faces then differ, so the two-sided
    // mode has to be switched on along with the back pass operation itself.
    const auto depth = [](u32 word0, u32 word1) {
        std::vector<u8> d(nDraw::DepthStencilState::kDescriptionSize, 0);
        std::memcpy(d.data(), &word0, 4);
        std::memcpy(d.data() + 4, &word1, 4);
        return d;
    };
    enum class Kind { Blend, DepthStencil, Rasterizer };
    struct Case {
        const char* name;
        Kind kind;
        std::vector<u8> first, second; // the third object repeats the second description
        std::vector<std::string> all, differences;
    };
    const std::vector<Case> cases = {
        {"blend",
         Kind::Blend,
         blendDescription(4, 5, 0xF),
         blendDescription(2, 5, 0x3),
         {"AlphaBlendEnable", "BlendOp", "BlendOpAlpha", "SrcBlend", "DestBlend", "SrcBlendAlpha",
          "DestBlendAlpha", "ColorWriteEnable", "ColorWriteEnable1", "ColorWriteEnable2",
          "ColorWriteEnable3"},
         {"SrcBlend", "ColorWriteEnable1"}},
        {"depth-stencil",
         Kind::DepthStencil,
         depth(0, 0),
         depth(0x2, 2u << 16), // depth write; the back pass operation differs from the front one
         {"ZEnable", "ZWriteEnable", "ZFunc", "StencilEnable", "StencilMask", "StencilWriteMask",
          "StencilFail", "StencilZFail", "StencilPass", "StencilFunc", "TwoSidedStencilMode",
          "CcwStencilFail", "CcwStencilZFail", "CcwStencilPass", "CcwStencilFunc"},
         {"ZWriteEnable", "TwoSidedStencilMode", "CcwStencilPass"}},
        {"rasterizer",
         Kind::Rasterizer,
         raster(1, 0),
         raster(2, 1),
         {"CullMode", "FillMode", "ScissorTestEnable", "MultisampleAntialias", "Clipping",
          "AntialiasedLineEnable", "SlopeScaleDepthBias", "DepthBias"},
         {"CullMode", "DepthBias"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Owns the three objects while the walk runs; the state records hold only their addresses.
        std::vector<std::unique_ptr<nDraw::Resource>> objects;
        std::vector<DrawStateRecord*> states;
        for (const std::vector<u8>* description : {&c.first, &c.second, &c.second}) {
            // Every record starts from the default objects and has one of the three kinds
            // replaced. The other two kinds stay the same from draw to draw and send nothing after
            // the first.
            DrawStateRecord* state = stateRecord(mBlend.get(), 0);
            const void* bytes = description->data();
            if (c.kind == Kind::Blend) {
                auto* blend = new nDraw::BlendState(bytes);
                state->blend = blend;
                objects.emplace_back(blend);
            } else if (c.kind == Kind::DepthStencil) {
                auto* depthStencil = new nDraw::DepthStencilState(bytes);
                state->depthStencil = depthStencil;
                objects.emplace_back(depthStencil);
            } else {
                auto* rasterizer = new nDraw::RasterizerState(bytes);
                state->rasterizer = rasterizer;
                objects.emplace_back(rasterizer);
            }
            states.push_back(state);
        }
        // Makes sure that the second and third object have the same checksum although they are two
        // objects. If it failed, the check that the third draw sends nothing would test something
        // else.
        ASSERT_EQ(objects[1]->mCRC, objects[2]->mCRC);
        std::vector<DrawSortKey> keys;
        for (DrawStateRecord* state : states)
            keys.push_back(keyOf(draw({mTarget, state, mShader, mStream})));

        // Limits the comparison to the words of the kind under test, since the first draw also
        // sends the words of the other two kinds.
        const std::set<std::string> fields(c.all.begin(), c.all.end());
        const std::vector<std::vector<std::string>> sent = renderStatesPerDraw(keys, fields, false);
        // Three draws give four lists. The last holds what follows the last draw and is not
        // compared here.
        ASSERT_EQ(sent.size(), 4u);
        EXPECT_EQ(sent[0], c.all);
        EXPECT_EQ(sent[1], c.differences);
        EXPECT_TRUE(sent[2].empty()) << joined(sent[2]);
    }
}

// The record keeps red in the lowest byte while the device wants it in the third, so bytes 0 and 2
// change places: 0x11223344 is sent as 0x11443322. The factor is compared by itself: the blend
// object is the same in all three records, the second sends its new factor and the third, with an
// equal one, sends none.
TEST_F(CommandExecution, TheBlendFactorFollowsEveryStateRecordInTheDeviceByteOrder) {
    // The second record keeps the blend object but changes the factor.
    key(draw({mTarget, stateRecord(mBlend.get(), 0x11223344u), mShader, mStream}));
    key(draw({mTarget, stateRecord(mBlend.get(), 0x55667788u), mShader, mStream}));
    key(draw({mTarget, stateRecord(mBlend.get(), 0x55667788u), mShader, mStream}));
    std::vector<std::string> factors;
    for (const std::string& arguments : argumentsOf(execute(), "SetRenderState"))
        if (arguments.rfind("BlendFactor", 0) == 0)
            factors.push_back(arguments);
    EXPECT_EQ(factors, (std::vector<std::string>{"BlendFactor, 0x11443322", "BlendFactor, 0x55887766"}));
}

// Every level holds a branch one deeper and then a draw. A branch that finds the stack full is
// passed over, and the draw after it in the same list still runs, so each level that fits gives
// exactly one draw.
TEST_F(CommandExecution, BranchesNestToTheStackDepthAndDeeperOnesArePassedOver) {
    // Level i's list: a branch into level i + 1, then a draw. 300 levels are asked for; 256 exist.
    constexpr u32 kAsked = 300;
    std::vector<std::vector<DrawSortKey>> lists(kAsked);
    std::vector<DrawBranchRecord*> branches(kAsked);
    // All branch records are made before any list, because list i names the branch of level i + 1.
    for (u32 i = 0; i < kAsked; ++i) {
        branches[i] = add<DrawBranchRecord>();
        branches[i]->header = makeDrawHeader(0, DrawCommandType::Branch, 0);
        branches[i]->tagName = "Level";
    }
    for (u32 i = 0; i < kAsked; ++i) {
        if (i + 1 < kAsked)
            lists[i].push_back(keyOf(branches[i + 1]));
        lists[i].push_back(keyOf(draw(records())));
    }
    // The addresses are taken only when each list is complete. Another push_back could move a
    // list's storage and leave the branch pointing at the old place.
    for (u32 i = 0; i < kAsked; ++i) {
        branches[i]->keys = lists[i].data();
        branches[i]->keyCount = static_cast<u32>(lists[i].size());
    }
    // The root holds the first branch and a draw of its own after it.
    const std::vector<CallRecord> calls = execute({keyOf(branches[0]), keyOf(draw(records(), 3))});
    const std::vector<std::string> draws = argumentsOf(calls, "DrawPrimitive");
    // The stack holds the root and 255 branch levels; the root's own draw follows them.
    ASSERT_EQ(draws.size(), 255u + 1u);
    EXPECT_EQ(draws.back(), "TriangleStrip, 0, 1");
    EXPECT_EQ(callNames(calls).back(), "SetTexture"); // the walk ended normally
}

// A branch without a list opens no level: the walk goes on with the keys after it rather than
// ending the frame there.
TEST_F(CommandExecution, ABranchWithoutAListIsPassedOver) {
    auto* branch = add<DrawBranchRecord>();
    branch->header = makeDrawHeader(0, DrawCommandType::Branch, 0);
    branch->tagName = "Empty";
    branch->keys = nullptr;
    // The count is not 0 on purpose: the missing pointer alone must decide that there is no list,
    // or the walk would read three keys from null.
    branch->keyCount = 3;
    const std::vector<CallRecord> calls = execute({keyOf(branch), keyOf(draw(records(), 3))});
    EXPECT_EQ(argumentsOf(calls, "DrawPrimitive"), std::vector<std::string>{"TriangleStrip, 0, 1"});
    EXPECT_EQ(callNames(calls).back(), "SetTexture"); // the walk ended normally
}

// Five keys that must do nothing stand before one proper draw. The draw in the log shows that each
// of them was skipped and that none ended the walk.
TEST_F(CommandExecution, PlaceholdersUnknownTypesAndCommandsOutsideTheBufferExecuteNothing) {
    auto* placeholder = add<DrawPlaceholderRecord>();
    placeholder->header = makeDrawHeader(0, DrawCommandType::Placeholder, 0);
    auto* unknown = add<DrawPlaceholderRecord>();
    unknown->header = makeDrawHeader(0, static_cast<DrawCommandType>(12), 0);
    // A draw's header in the buffer's last 16 bytes: its record would run past the end.
    const u32 last = mRender->mDrawBufferSize - 16;
    const u32 header = makeDrawHeader(0, DrawCommandType::Draw, 0);
    // Written straight into the buffer, far behind the records that add() has handed out, so it
    // overlaps none of them.
    std::memcpy(mBuffer + last, &header, 4);
    const DrawSortKey cutOff{0, last};
    // An offset this close to the top of 32 bits wraps round when 16 or more is added: 0xFFFFFFF0
    // + 0x10 is 0. A limit check written as offset plus size in 32 bits would let it through.
    const DrawSortKey outside{0, 0xFFFFFFF0u};
    // Offset 4 lies inside the buffer, but not on a slot boundary, so it cannot be the start of a
    // record.
    const DrawSortKey misaligned{0, 4};
    const std::vector<CallRecord> calls =
        execute({keyOf(placeholder), keyOf(unknown), cutOff, outside, misaligned, keyOf(draw(records()))});
    EXPECT_EQ(argumentsOf(calls, "DrawPrimitive"), std::vector<std::string>{"TriangleStrip, 0, 2"});
}

// Records keep rectangles as left, top, right and bottom, and the device takes the viewport as
// position and size: (10, 20, 110, 70) is sent as 10, 20, 100, 50. The viewport is cut to the
// target first and the scissor then to the cut viewport, so the order of the two steps matters.
TEST_F(CommandExecution, TargetsClampTheViewportToTheTargetAndTheScissorToTheViewport) {
    struct Case {
        const char* name;
        u32 binding;
        s32 viewport[4], half[4], scissor[4], halfScissor[4];
        u32 width, height;
        const char* expectedViewport;
        const char* expectedScissor;
    };
    // In the clamped case -5 to 300 becomes 0 to 200. In the half case the second pair of
    // rectangles is used, and (0, 0, 20, 20) cut to (5, 5, 50, 40) leaves (5, 5, 20, 20). With
    // left 150 past right 100 the width becomes 0, never negative, and the scissor collapses to
    // all zeros.
    const Case cases[] = {
        {"inside",
         0,
         {10, 20, 110, 70},
         {},
         {0, 0, 60, 50},
         {},
         200,
         100,
         "10, 20, 100, 50, 0, 1",
         "(10, 20, 60, 50)"},
        {"clamped",
         0,
         {-5, 0, 300, 120},
         {},
         {0, 0, 500, 500},
         {},
         200,
         100,
         "0, 0, 200, 100, 0, 1",
         "(0, 0, 200, 100)"},
        {"half",
         DrawTargetFlag::kHalfRect >> kTargetBindingShift,
         {0, 0, 200, 100},
         {5, 5, 50, 40},
         {0, 0, 200, 100},
         {0, 0, 20, 20},
         200,
         100,
         "5, 5, 45, 35, 0, 1",
         "(5, 5, 20, 20)"},
        {"inverted",
         0,
         {150, 80, 100, 90},
         {},
         {120, 0, 130, 10},
         {},
         200,
         100,
         "0, 80, 0, 10, 0, 1",
         "(0, 0, 0, 0)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case gives the half flag shifted down by kTargetBindingShift, since targetRecord
        // passes it on as a binding and not as finished flag bits.
        DrawTargetRecord* target = targetRecord(1, c.binding);
        std::copy(c.viewport, c.viewport + 4, target->viewport);
        std::copy(c.half, c.half + 4, target->halfViewport);
        std::copy(c.scissor, c.scissor + 4, target->scissor);
        std::copy(c.halfScissor, c.halfScissor + 4, target->halfScissor);
        target->size = makeTargetSize(c.width, c.height);
        const std::vector<CallRecord> calls = execute({keyOf(draw({target, mState, mShader, mStream}))});
        EXPECT_EQ(argumentsOf(calls, "SetViewport"), std::vector<std::string>{c.expectedViewport});
        EXPECT_EQ(argumentsOf(calls, "SetScissorRect"), std::vector<std::string>{c.expectedScissor});
    }
}

// An instanced draw changes the frequency of each stream and moves the start of the instance
// stream. Both must be undone right after it, or the next plain draw with the same stream record,
// which sends no streams, would run with them.
TEST_F(CommandExecution, InstancedDrawsSetStreamFrequenciesAroundTheDrawAndPutTheStreamsBackAfterIt) {
    mRender->mConnectDrawCall = true; // an instanced indexed draw is drawn at once all the same
    auto instances = std::make_unique<nDraw::VertexBuffer>(512, 0, nullptr);
    // Stream 0 supplies the 64 vertices and stream 1 the data per instance: 512 bytes from offset
    // 32 with a stride of 32, room for 15.
    DrawStreamRecord* stream = streamRecord({{mVertices.get(), 0, 16}, {instances.get(), 32, 32}});
    stream->instanceFlags[1] = 1;
    stream->instanceFlags[3] = 1; // without a buffer: left alone
    const DrawRecordSet set{mTarget, mState, mShader, stream};

    auto* plain = add<DrawInstancedRecord>();
    plain->header = makeDrawHeader(0, DrawCommandType::InstancedDraw, 0);
    plain->records = set;
    plain->vertexCount = 4;
    plain->instanceCount = 5;
    plain->firstInstance = 3;
    auto* indexedDraw = add<DrawInstancedIndexedRecord>();
    indexedDraw->header = makeDrawHeader(0, DrawCommandType::InstancedIndexedDraw, 0);
    indexedDraw->records = set;
    indexedDraw->indexCount = 6;
    indexedDraw->firstIndex = 2;
    indexedDraw->baseVertex = 4;
    indexedDraw->instanceCount = 7;
    indexedDraw->firstInstance = 1;

    const std::vector<CallRecord> calls = execute({keyOf(plain), keyOf(indexedDraw), keyOf(draw(set))});
    // The log also holds states, shaders and scene calls; only the stream and draw calls are kept,
    // in their order.
    std::vector<std::string> sent = callsNamed(
        calls, {"SetStreamSource", "SetStreamSourceFreq", "DrawPrimitive", "DrawIndexedPrimitive"});
    ASSERT_GE(sent.size(), 4u);
    sent.resize(sent.size() - 4); // the unbinding of the four streams at the end
    // What has to follow each instanced draw: both frequencies back to 1 and the instance stream
    // back to the offset 32 of its record. Stream 0 was never moved, so it is not set again.
    const std::vector<std::string> restore = {"SetStreamSourceFreq(0, 0x1)", "SetStreamSourceFreq(1, 0x1)",
                                              "SetStreamSource(1, object, 32, 32)"};
    // In a frequency word 0x40000000 marks the stream that is repeated, with the number of
    // instances in the low bits, and 0x80000000 a stream that advances once per instance. The
    // first instance is applied by moving the stream's offset: 32 + 3 x 32 = 128 for the first
    // draw and 32 + 1 x 32 = 64 for the second.
    std::vector<std::string> expected = {
        "SetStreamSource(0, object, 0, 16)", "SetStreamSource(1, object, 32, 32)",
        // Five instances from instance 3: the instance stream starts at 32 + 3 x 32.
        "SetStreamSourceFreq(0, 0x40000005)", "SetStreamSourceFreq(1, 0x80000001)",
        "SetStreamSource(1, object, 128, 32)", "DrawPrimitive(TriangleStrip, 0, 2)"};
    expected.insert(expected.end(), restore.begin(), restore.end());
    // Seven from instance 1; the vertex bound is stream 0's 64 vertices (stream 1 holds 15) less 4.
    expected.insert(expected.end(),
                    {"SetStreamSourceFreq(0, 0x40000007)", "SetStreamSourceFreq(1, 0x80000001)",
                     "SetStreamSource(1, object, 64, 32)",
                     "DrawIndexedPrimitive(TriangleStrip, 4, 0, 60, 2, 4)"});
    expected.insert(expected.end(), restore.begin(), restore.end());
    // The streams are as the cache has them: a plain draw of the same record sends none.
    expected.push_back("DrawPrimitive(TriangleStrip, 0, 2)");
    EXPECT_EQ(sent, expected) << joined(sent);
}

// ---- cull override ----

// A solid rasterizer description with cull code `cull` (0 none, 1 clockwise, 2 counter-clockwise).
std::vector<u8> cullingRasterizer(u32 cull) {
    // Everything but fill and cull stays zero. The usual cull code 1 gives the word 1 | 8 = 9.
    std::vector<u8> d(nDraw::RasterizerState::kDescriptionSize, 0);
    const u32 word0 = 1u | cull << 3;
    std::memcpy(d.data(), &word0, 4);
    return d;
}

// The engine's usual back-face cull: faces turned away from the camera reach the device clockwise.
constexpr u32 kUsualCullCode = 1;

// An override replaces the cull of the rasterizer and of its mirrored variant alike. The
// rasterizer is still remembered underneath, so taking the override away brings its own cull back
// even when the record names no rasterizer.
TEST_F(CommandExecution, TheCullOverrideSendsItsCullWhateverTheRasterizerAndTheMirroredBitSay) {
    nDraw::RasterizerState usual(cullingRasterizer(kUsualCullCode).data());
    // Code 1 of the description is clockwise culling, logged as 2, and its mirrored variant is
    // counter-clockwise, logged as 3. The value 1 in the log means no culling. The steps below
    // depend on these two results.
    ASSERT_EQ(usual.mState.cullMode(), nDraw::DeviceState::kCullCW);
    ASSERT_EQ(usual.mMirroredState.cullMode(), nDraw::DeviceState::kCullCCW);
    struct Step {
        bool rasterizer; // false: the record names none (the last one stays)
        bool mirrored;
        u32 override;
        std::vector<std::string> sent;
    };
    // The steps run as one frame and each starts from the device state the one before left, so
    // their order matters. An empty list means that the device has the right cull already:
    // front-face culling sends 3, and the mirrored rasterizer's own cull in the sixth step is 3
    // too.
    const Step steps[] = {
        {true, false, DrawCullOverride::kNone, {"CullMode, 2"}},
        {true, false, DrawCullOverride::kNoFaces, {"CullMode, 1"}},
        {true, true, DrawCullOverride::kNoFaces, {}},
        {true, true, DrawCullOverride::kFrontFaces, {"CullMode, 3"}},
        {true, false, DrawCullOverride::kFrontFaces, {}},
        // Back to none: the rasterizer's own cull, mirrored or not.
        {true, true, DrawCullOverride::kNone, {}},
        {true, false, DrawCullOverride::kNone, {"CullMode, 2"}},
        {false, false, DrawCullOverride::kNoFaces, {"CullMode, 1"}},
        {false, false, DrawCullOverride::kNone, {"CullMode, 2"}},
        // Both bits: no mode of its own, so the rasterizer decides.
        {true, false, 3, {}},
        {true, true, 3, {"CullMode, 3"}},
    };
    std::vector<DrawSortKey> keys;
    for (const Step& step : steps) {
        DrawStateRecord* state = stateRecord(mBlend.get(), 0);
        state->rasterizer = step.rasterizer ? &usual : nullptr;
        // The stencil word holds more than the stencil reference: the mirrored bit and the two
        // override bits from kStencilCullShift up are packed into it.
        state->stencil = (step.mirrored ? kStencilMirrored : 0u) | step.override << kStencilCullShift;
        keys.push_back(keyOf(draw({mTarget, state, mShader, mStream})));
    }
    const std::vector<std::vector<std::string>> sent = renderStatesPerDraw(keys, {"CullMode"}, true);
    ASSERT_EQ(sent.size(), std::size(steps) + 1);
    for (size_t i = 0; i < std::size(steps); ++i)
        EXPECT_EQ(sent[i], steps[i].sent) << "draw " << i << ": " << joined(sent[i]);
}

// The four plane values and the enable switch are tracked apart. Changing the plane while it is on
// sends the values alone, and turning it off sends the switch alone.
TEST_F(CommandExecution, TheClipPlaneIsSentWhereItChangesAndTurnedOffAfterTheFrame) {
    const auto bits = [](f32 value) {
        char text[16];
        // The log gives these float states as the hexadecimal form of their bits, without leading
        // zeros, so 0.5 is 0x3f000000 and 0 is 0x0.
        std::snprintf(text, sizeof text, "0x%x", std::bit_cast<u32>(value));
        return std::string(text);
    };
    // The planes differ only in the third component, yet all four are expected again: a plane is
    // resent whole.
    const f32 first[4] = {0.5f, -1.0f, 0.0f, 2.0f}, second[4] = {0.5f, -1.0f, 0.25f, 2.0f};
    const auto values = [&](const f32* plane) {
        return std::vector<std::string>{"ClipPlane0A, " + bits(plane[0]), "ClipPlane0B, " + bits(plane[1]),
                                        "ClipPlane0C, " + bits(plane[2]), "ClipPlane0D, " + bits(plane[3])};
    };
    const auto with = [](std::vector<std::string> sent, const char* last) {
        sent.push_back(last);
        return sent;
    };
    struct Step {
        const f32* plane; // null: none
        std::vector<std::string> sent;
    };
    // One frame, so each step builds on the last. The final step sends the values of the second
    // plane again although they were the last ones sent, because the plane had been turned off in
    // between. The values go out before the switch.
    const Step steps[] = {
        {nullptr, {}},
        {first, with(values(first), "ClipPlaneEnable, 0x1")},
        {first, {}},
        {second, values(second)},
        {nullptr, {"ClipPlaneEnable, 0x0"}},
        {second, with(values(second), "ClipPlaneEnable, 0x1")},
    };
    std::vector<DrawSortKey> keys;
    for (const Step& step : steps) {
        DrawStateRecord* state = stateRecord(mBlend.get(), 0);
        state->stencil = step.plane != nullptr ? kStencilClipPlane : 0u;
        // The plane is filled in only when its bit is set; in the other steps it stays zero and
        // must not be sent.
        if (step.plane != nullptr)
            std::copy(step.plane, step.plane + 4, state->clipPlane);
        keys.push_back(keyOf(draw({mTarget, state, mShader, mStream})));
    }
    const std::set<std::string> fields{"ClipPlaneEnable", "ClipPlane0A", "ClipPlane0B", "ClipPlane0C",
                                       "ClipPlane0D"};
    const std::vector<std::vector<std::string>> sent = renderStatesPerDraw(keys, fields, true);
    ASSERT_EQ(sent.size(), std::size(steps) + 1);
    for (size_t i = 0; i < std::size(steps); ++i)
        EXPECT_EQ(sent[i], steps[i].sent) << "draw " << i << ": " << joined(sent[i]);
    // The next frame's draws start with no plane.
    EXPECT_EQ(sent.back(), std::vector<std::string>{"ClipPlaneEnable, 0x0"});
}

// With no rasterizer named so far there is no cull of an object to go back to. The second draw
// then restores the device's own default, and it is sent even though the override had put the same
// value there.
TEST_F(CommandExecution, AnOverrideBeforeAnyRasterizerIsSentOverTheDevicesOwnCull) {
    DrawStateRecord* first = stateRecord(mBlend.get(), 0);
    first->rasterizer = nullptr;
    first->stencil = DrawCullOverride::kFrontFaces << kStencilCullShift;
    DrawStateRecord* second = stateRecord(mBlend.get(), 0);
    second->rasterizer = nullptr;
    const std::vector<std::vector<std::string>> sent = renderStatesPerDraw(
        {keyOf(draw({mTarget, first, mShader, mStream})), keyOf(draw({mTarget, second, mShader, mStream}))},
        {"CullMode"}, true);
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0], std::vector<std::string>{"CullMode, 3"});
    EXPECT_EQ(sent[1], std::vector<std::string>{"CullMode, 3"}); // the device's default, counter-clockwise
}

// The numbers under which the two routines are registered. Registration, the shader blob and the
// unregistering must all use the same ones.
constexpr u32 kClipPositionVertexId = 0x7E57C001;
constexpr u32 kWhitePixelId = 0x7E57C002;

// The position as it comes: the test hands in clip-space positions.
bool clipPositionVertex(port::gpu::ShaderRoutineContext& c) {
    // Input 0 is the four-float position of the vertex stream. It is passed on with its w, so
    // clipping and the division by w are left to the device.
    std::copy(c.inputs[0], c.inputs[0] + 4, c.outputs[0]);
    return true;
}
bool whitePixel(port::gpu::ShaderRoutineContext& c) {
    // The colour is never looked at. The tests read only how often the stencil was raised.
    std::fill(c.outputs[0], c.outputs[0] + 4, 1.0f);
    return true;
}

// The closed cube of side 2 round the origin, wound counter-clockwise seen from outside.
constexpr f32 kCubeCorners[8][3] = {{-1, 1, -1}, {1, 1, -1}, {1, -1, -1}, {-1, -1, -1},
                                    {-1, 1, 1},  {1, 1, 1},  {1, -1, 1},  {-1, -1, 1}};
// Two triangles for each of the six faces, as indices into the corners. The body is closed and
// convex, so a line of sight from outside crosses one face turned to the eye and one turned away.
// From inside it meets only faces turned away.
constexpr u32 kCubeTriangles[12][3] = {{0, 1, 2}, {0, 2, 3}, {1, 5, 6}, {1, 6, 2}, {5, 4, 7}, {5, 7, 6},
                                       {4, 0, 3}, {4, 3, 7}, {4, 5, 1}, {4, 1, 0}, {3, 2, 6}, {3, 6, 7}};

// The cube drawn through the executor with a stencil increment on every drawn sample, into a
// 64 x 48 target whose stencil is read back.
class CullOverridePicture : public CommandExecution {
protected:
    static constexpr u32 kWidth = 64;
    static constexpr u32 kHeight = 48;

    void SetUp() override {
        // The base comes first: it makes the render system, the device and the vertex declaration
        // that are used below.
        CommandExecution::SetUp();
        ASSERT_TRUE(port::gpu::registerShaderRoutine(kClipPositionVertexId, "test clip position",
                                                     port::gpu::kVertexStage, clipPositionVertex));
        ASSERT_TRUE(port::gpu::registerShaderRoutine(kWhitePixelId, "test white", port::gpu::kPixelStage,
                                                     whitePixel));
        port::gpu::Device* device = mRender->getDevice();
        mCubeVertexShader =
            routineShader<port::gpu::VertexShader>(device, port::gpu::kVertexStage, kClipPositionVertexId);
        mCubePixelShader =
            routineShader<port::gpu::PixelShader>(device, port::gpu::kPixelStage, kWhitePixelId);
        mCubeProgram.mpVertexShader = mCubeVertexShader;
        mCubeProgram.mpPixelShader = mCubePixelShader;
        mCubeProgram.mpDeclaration = mDeclaration;

        mColour = makeExecuteTexture(kWidth, kHeight, 1, 2);
        // Stencil on, always passing, incremented on every sample; depth off.
        const u32 word0 = 0x40u | 0xFFu << 7 | 0xFFu << 15;
        // The front faces' pass operation and comparison lie in the lower half of the word and the
        // back faces' in the upper, which makes 0x730073. Both halves are alike, so a sample
        // counts the same whichever way its face is turned.
        const u32 kIncrementCode = 3, kAlwaysCode = 7;
        const u32 word1 = kIncrementCode | kAlwaysCode << 4 | kIncrementCode << 16 | kAlwaysCode << 20;
        u8 description[nDraw::DepthStencilState::kDescriptionSize];
        std::memcpy(description, &word0, 4);
        std::memcpy(description + 4, &word1, 4);
        mStencilCount = std::make_unique<nDraw::DepthStencilState>(description);
        mUsualCull = std::make_unique<nDraw::RasterizerState>(cullingRasterizer(kUsualCullCode).data());
    }
    void TearDown() override {
        // The shaders are released before the routines they name are unregistered, and both before
        // the base gives up its own objects.
        for (port::gpu::Shader* shader : {static_cast<port::gpu::Shader*>(mCubeVertexShader),
                                          static_cast<port::gpu::Shader*>(mCubePixelShader)})
            if (shader != nullptr)
                shader->release();
        port::gpu::unregisterShaderRoutine(kClipPositionVertexId);
        port::gpu::unregisterShaderRoutine(kWhitePixelId);
        CommandExecution::TearDown();
    }

    // Like makeShader, but the blob names a registered routine that really computes its outputs,
    // which a test reading pixels needs.
    template <typename Shader>
    static Shader* routineShader(port::gpu::Device* device, u32 stage, u32 routine) {
        port::gpu::ShaderBlobDesc desc;
        desc.stage = stage;
        desc.routineId = routine;
        if (stage == port::gpu::kPixelStage)
            desc.outputs = {{port::gpu::kUsageColor, 0}};
        const std::vector<u32> code = port::gpu::writeShaderBlob(desc);
        Shader* shader = nullptr;
        if constexpr (std::is_same_v<Shader, port::gpu::VertexShader>)
            device->createVertexShader(code.data(), static_cast<u32>(code.size()), &shader);
        else
            device->createPixelShader(code.data(), static_cast<u32>(code.size()), &shader);
        EXPECT_NE(shader, nullptr);
        return shader;
    }

    // The stencil of every pixel after the cube is drawn from `eye` towards `target` (a right-handed
    // view, 60 degrees high) with `override`; a fresh depth-stencil target each time.
    std::vector<u32> stencilOfCube(const Vector3& eye, const Vector3& target, u32 override, bool mirrored) {
        // Points are row vectors, so the view comes first and the projection second. The product
        // is also kept in a member so that a test can project the same corners itself. The near
        // distance of 0.05 is small enough to keep the walls when the eye is inside the cube.
        const Matrix44 viewProjection = mLastViewProjection =
            multiply(makeLookAtRH(eye, target, Vector3{0.0f, 1.0f, 0.0f, 0.0f}),
                     makePerspectiveFovRH(0.05f, 100.0f, std::acos(-1.0f) / 3.0f,
                                          static_cast<f32>(kWidth) / static_cast<f32>(kHeight)));
        // Corners are written out per triangle, without indices: 12 x 3 = 36 vertices of 16 bytes.
        std::vector<f32> clip;
        for (const auto& triangle : kCubeTriangles)
            for (u32 corner : triangle) {
                const f32* p = kCubeCorners[corner];
                const Vector4 q = rowTimesMatrix(Vector4{p[0], p[1], p[2], 1.0f}, viewProjection);
                clip.insert(clip.end(), {q.x, q.y, q.z, q.w});
            }
        auto vertices =
            std::make_unique<nDraw::VertexBuffer>(static_cast<u32>(clip.size() * 4), 0, clip.data());
        ExecuteTexturePtr depth = makeExecuteTexture(kWidth, kHeight, 1, 5, 15);
        // This function returns a value and cannot use an ASSERT. It records the failure and
        // returns an empty picture, which then fails the size or count check of the caller as
        // well.
        if (depth->mpDepthStencilViews == nullptr) {
            ADD_FAILURE() << "no depth view";
            return {};
        }

        // Built by hand because targetRecord always uses the display's back buffer, and here both
        // targets are textures of 64 x 48.
        DrawTargetRecord* targets = add<DrawTargetRecord>();
        targets->colour[0] = mColour->mpRenderTargetViews[0];
        targets->depth = depth->mpDepthStencilViews[0];
        targets->flags = makeTargetFlags(1, 0);
        const s32 whole[4] = {0, 0, static_cast<s32>(kWidth), static_cast<s32>(kHeight)};
        std::copy(whole, whole + 4, targets->viewport);
        std::copy(whole, whole + 4, targets->scissor);
        targets->size = makeTargetSize(kWidth, kHeight);
        DrawStateRecord* state = stateRecord(mBlend.get(), 0);
        state->depthStencil = mStencilCount.get();
        state->rasterizer = mUsualCull.get();
        state->stencil = (mirrored ? kStencilMirrored : 0u) | override << kStencilCullShift;
        // The corners form separate triangles, so the default strip topology would join them
        // wrongly.
        DrawShaderRecord* shader =
            shaderRecord(&mCubeProgram, {}, withTopology(0, DrawTopology::TriangleList));
        DrawStreamRecord* stream = streamRecord({{vertices.get(), 0, 16}});
        execute({keyOf(draw({targets, state, shader, stream}, static_cast<u32>(clip.size() / 4)))});

        // The frame contains no clear, so the counts start from what the newly made surface holds.
        // Reading happens before `depth` goes out of scope and releases that surface.
        std::vector<u32> stencil(kWidth * kHeight);
        const port::gpu::Surface* surface = depth->mpDepthStencilViews[0]->mpHandle;
        // The stencil is the top byte of the pixel's word, which the shift by 24 leaves alone; the
        // lower 24 bits are dropped.
        for (u32 y = 0; y < kHeight; ++y)
            for (u32 x = 0; x < kWidth; ++x)
                stencil[y * kWidth + x] = surface->pixel(x, y) >> 24;
        return stencil;
    }

    static u32 countOf(const std::vector<u32>& stencil, u32 value) {
        return static_cast<u32>(std::count(stencil.begin(), stencil.end(), value));
    }

    port::gpu::VertexShader* mCubeVertexShader = nullptr;
    port::gpu::PixelShader* mCubePixelShader = nullptr;
    ShaderProgram mCubeProgram;
    ExecuteTexturePtr mColour;
    std::unique_ptr<nDraw::DepthStencilState> mStencilCount;
    std::unique_ptr<nDraw::RasterizerState> mUsualCull;
    // Set by each stencilOfCube call, so it belongs to the last picture drawn.
    Matrix44 mLastViewProjection{};
};

// From outside, each covered pixel has a near and a far face. Without culling it counts 2, and
// with the front faces culled only the far one is left and it counts 1. The covered area is
// checked against an outline worked out without the rasterizer.
TEST_F(CullOverridePicture, OutsideTheCubeNoCullCountsBothSidesAndTheFrontCullOnlyTheFarSide) {
    const Vector3 eye{2.0f, 1.6f, 2.6f, 0.0f}, centre{0.0f, 0.0f, 0.0f, 0.0f};
    const std::vector<u32> both = stencilOfCube(eye, centre, DrawCullOverride::kNoFaces, false);
    const std::vector<u32> far = stencilOfCube(eye, centre, DrawCullOverride::kFrontFaces, false);
    ASSERT_EQ(both.size(), size_t{kWidth} * kHeight);
    ASSERT_EQ(far.size(), both.size());

    // The silhouette, independently: the convex hull of the projected corners, in pixels.
    std::vector<std::array<f64, 2>> corners;
    // Both pictures use the same eye and centre, so the matrix of the second call serves for both.
    // After the division by w, x from -1 to 1 becomes 0 to 64, and y is turned over because rows
    // count downwards.
    for (const auto& p : kCubeCorners) {
        const Vector4 q = rowTimesMatrix(Vector4{p[0], p[1], p[2], 1.0f}, mLastViewProjection);
        corners.push_back({(q.x / q.w + 1.0) * 0.5 * kWidth, (1.0 - q.y / q.w) * 0.5 * kHeight});
    }
    std::vector<std::array<f64, 2>> hull; // gift wrapping, from the leftmost corner
    // Arrays compare by x first and then y, so this finds the leftmost corner, which is sure to
    // lie on the hull.
    size_t at = static_cast<size_t>(std::min_element(corners.begin(), corners.end()) - corners.begin());
    do {
        hull.push_back(corners[at]);
        // Starts with any corner other than the current one, so that the edge tested in the loop
        // has a length.
        size_t next = (at + 1) % corners.size();
        for (size_t k = 0; k < corners.size(); ++k) {
            // A negative turn puts corner k on the wrong side of the edge being tried, so k takes
            // over as its end. When the loop is through no corner is on that side, which gives the
            // hull the direction in which inside points have positive distances.
            const f64 turn = (corners[next][0] - corners[at][0]) * (corners[k][1] - corners[at][1]) -
                             (corners[next][1] - corners[at][1]) * (corners[k][0] - corners[at][0]);
            if (turn < 0)
                next = k;
        }
        // The walk ends on reaching the first corner again. The limit on the size stops it should
        // rounding ever keep it from closing.
        at = next;
    } while (corners[at] != hull.front() && hull.size() <= corners.size());
    // Signed distance of a point inside the hull from its nearest edge (negative outside).
    auto inside = [&](f64 x, f64 y) {
        f64 nearest = 1e9;
        for (size_t k = 0; k < hull.size(); ++k) {
            const auto& a = hull[k];
            const auto& b = hull[(k + 1) % hull.size()];
            const f64 length = std::hypot(b[0] - a[0], b[1] - a[1]);
            // The cross product divided by the edge's length is the distance from the edge's line:
            // for the edge (0, 0) to (10, 0) and the point (5, 3) it is 30 / 10 = 3. The smallest
            // value over the edges is the distance to the nearest one, and a single negative value
            // puts the point outside.
            nearest = std::min(nearest, ((b[0] - a[0]) * (y - a[1]) - (b[1] - a[1]) * (x - a[0])) / length);
        }
        return nearest;
    };

    u32 covered = 0;
    for (u32 y = 0; y < kHeight; ++y) {
        for (u32 x = 0; x < kWidth; ++x) {
            const size_t i = size_t{y} * kWidth + x;
            // Holds on the outline too, because near and far faces meet there in the same edges
            // and cover the same samples.
            EXPECT_EQ(both[i], 2 * far[i]) << x << ", " << y;
            // Samples are taken at pixel centres, hence the half. Within one pixel of the outline
            // the count may be 0 or 1, since rounding decides there; farther in it must be 1 and
            // farther out 0.
            const f64 distance = inside(x + 0.5, y + 0.5);
            if (distance > 1.0)
                EXPECT_EQ(far[i], 1u) << x << ", " << y;
            else if (distance < -1.0)
                EXPECT_EQ(far[i], 0u) << x << ", " << y;
            else
                EXPECT_LE(far[i], 1u) << x << ", " << y;
            covered += distance > 1.0;
        }
    }
    // Guards against a picture that shows next to nothing, in which the checks above would prove
    // little. At least 768 of the 3072 pixels must lie well inside the outline.
    EXPECT_GT(covered, kWidth * kHeight / 4) << "the cube fills a good part of the picture";
}

// With the eye inside there is no near face, and each pixel sees exactly one face from behind.
// Culling the front faces must leave it at 1, while the usual cull removes it and leaves 0
// everywhere.
TEST_F(CullOverridePicture, InsideTheCubeTheFrontCullStillCoversTheScreen) {
    // Looking into a corner brings several walls into view at once, so a face with the wrong
    // winding would leave a hole.
    const Vector3 eye{0.2f, 0.1f, 0.3f, 0.0f}, corner{-1.0f, -1.0f, -1.0f, 0.0f};
    struct Case {
        const char* name;
        u32 override;
        bool mirrored;
        u32 expected; // on every pixel
    };
    // Without any culling the count is 1 as well and not 2. The mirrored case shows that the
    // override ignores the mirrored bit.
    const Case cases[] = {
        {"front faces culled", DrawCullOverride::kFrontFaces, false, 1},
        {"front faces culled, mirrored", DrawCullOverride::kFrontFaces, true, 1},
        {"nothing culled", DrawCullOverride::kNoFaces, false, 1},
        // The usual cull takes the inside away.
        {"the rasterizer's cull", DrawCullOverride::kNone, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<u32> stencil = stencilOfCube(eye, corner, c.override, c.mirrored);
        EXPECT_EQ(countOf(stencil, c.expected), kWidth * kHeight);
    }
}

// Every begin and end stands beside one without a query object, which must be passed over. The two
// draws differ in vertex count, so the log shows which one lies between begin and end.
TEST_F(CommandExecution, QueryCommandsBeginAndEndTheirQueryInKeyOrderAndWithoutAnObjectDoNothing) {
    nDraw::OcclusionQuery query;
    ASSERT_NE(query.mpQuery[0], nullptr);
    const auto queryCommand = [&](u32 end, nDraw::OcclusionQuery* object) {
        auto* record = add<DrawQueryRecord>();
        record->header = makeDrawHeader(0, DrawCommandType::Query, 0);
        record->end = end;
        record->query = object;
        return record;
    };
    // A known frame number to look for in the result: the query has to report the frame it was
    // issued in.
    gRenderFrame.store(40);
    const std::vector<CallRecord> calls =
        execute({keyOf(queryCommand(kQueryBegin, nullptr)), keyOf(queryCommand(kQueryBegin, &query)),
                 keyOf(draw(records())), keyOf(queryCommand(kQueryEnd, nullptr)),
                 keyOf(queryCommand(kQueryEnd, &query)), keyOf(draw(records(), 3))});
    // An issue value of 2 begins the query and 1 ends it.
    EXPECT_EQ(callsNamed(calls, {"Query::Issue", "DrawPrimitive"}),
              (std::vector<std::string>{"Query::Issue(0x2)", "DrawPrimitive(TriangleStrip, 0, 2)",
                                        "Query::Issue(0x1)", "DrawPrimitive(TriangleStrip, 0, 1)"}));
    EXPECT_FALSE(query.begun());
    // Ending the query moves it on to its next slot, so the result is read from the finished one
    // and not from the slot to be written next.
    EXPECT_EQ(query.writeIndex(), 1u);
    s32 frame = -1;
    EXPECT_NE(query.getResult(&frame), nDraw::Query::kNoResult);
    EXPECT_EQ(frame, 40);
}

// Adds a depth target of 16 x 16 and a destination of 32 x 32 with two levels, so that level 1,
// and not level 0, has the size of the source.
class DepthCopy : public CommandExecution {
protected:
    void SetUp() override {
        CommandExecution::SetUp();
        // The bound depth target matches level 1 of the destination: the device copies depth only
        // between surfaces of one size, and only outside a scene. A copy into another level's view or
        // inside the scene is refused, and the refusal ends the program.
        mDepth = makeExecuteTexture(16, 16, 1, 5, kDepthFormat);
        mDestination = makeExecuteTexture(32, 32, 2, 5, kDepthFormat);
        ASSERT_NE(mDepth->mpDepthStencilViews, nullptr);
        ASSERT_EQ(mDestination->mViewCount, 2u);
    }

    DrawCopyRecord* depthCopy(nDraw::Texture* destination, u32 level, u32 source, bool bindDepth) {
        DrawTargetRecord* target = targetRecord(1);
        // Without a depth view the copy has no source to take depth from, which is one of the
        // cases that must be passed over.
        target->depth = bindDepth ? mDepth->mpDepthStencilViews[0] : nullptr;
        auto* copy = add<DrawCopyRecord>();
        copy->header = makeDrawHeader(0, DrawCommandType::CopyToTexture, 0);
        copy->destination = destination;
        copy->level = level;
        copy->source = source;
        const s32 rect[4] = {0, 0, 8, 8}; // a depth copy takes the whole surface
        std::copy(rect, rect + 4, copy->sourceRect);
        // The attached draw only carries the target record. It gets no key and is never drawn.
        copy->targets = draw({target, mState, mShader, mStream});
        return copy;
    }

    static constexpr u32 kDepthFormat = 15;
    ExecuteTexturePtr mDepth;
    ExecuteTexturePtr mDestination;
};

TEST_F(DepthCopy, LeavesTheSceneToCopyTheWholeDepthSurfaceIntoTheLevelsDepthView) {
    ExecuteTexturePtr colour = makeExecuteTexture(16, 16, 1, 2);
    // The scene is closed for the copy and opened again for the draw that follows. A depth copy
    // takes whole surfaces, so both rectangles are null although the command has one.
    const std::vector<std::string> copied = {"BeginScene()",
                                             "EndScene()",
                                             "StretchRect(object, null, object, null, None)",
                                             "BeginScene()",
                                             "DrawPrimitive(TriangleStrip, 0, 2)",
                                             "EndScene()"};
    const std::vector<std::string> nothing = {"BeginScene()", "DrawPrimitive(TriangleStrip, 0, 2)",
                                              "EndScene()"};
    struct Case {
        const char* name;
        nDraw::Texture* destination;
        u32 level;
        u32 source;
        bool bindDepth;
        const std::vector<std::string>& expected;
    };
    // Sources 4 and 7 both stand for the depth target. The destination has two views, 0 and 1, so
    // level 2 is the first one past them. Copies that cannot be made leave the scene open and send
    // no call at all.
    const Case cases[] = {
        {"source 4", mDestination.get(), 1, 4, true, copied},
        {"source 7", mDestination.get(), 1, 7, true, copied},
        {"no depth target bound", mDestination.get(), 1, 4, false, nothing},
        {"a destination without depth views", colour.get(), 0, 4, true, nothing},
        {"a level past the views", mDestination.get(), 2, 4, true, nothing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The draw after the copy shows that the walk went on, inside an open scene, whether or
        // not the copy was made.
        const std::vector<CallRecord> calls = execute(
            {keyOf(depthCopy(c.destination, c.level, c.source, c.bindDepth)), keyOf(draw(records()))});
        EXPECT_EQ(callsNamed(calls, {"BeginScene", "EndScene", "StretchRect", "DrawPrimitive"}), c.expected);
    }
}

// A new depth-stencil surface resets the device's viewport as a new colour target does: the same
// viewport is sent again.
TEST_F(DepthCopy, AChangeOfTheDepthTargetAloneSendsTheViewportAgain) {
    // The first two records have equal contents at different addresses, so the first viewport
    // covers both. The third differs only in its depth view and causes the second.
    DrawTargetRecord* plain = targetRecord(1);
    DrawTargetRecord* samePlain = targetRecord(1);
    DrawTargetRecord* withDepth = targetRecord(1);
    withDepth->depth = mDepth->mpDepthStencilViews[0];
    const std::vector<CallRecord> calls = execute({keyOf(draw({plain, mState, mShader, mStream})),
                                                   keyOf(draw({samePlain, mState, mShader, mStream})),
                                                   keyOf(draw({withDepth, mState, mShader, mStream}))});
    const std::vector<std::string> viewports = argumentsOf(calls, "SetViewport");
    ASSERT_EQ(viewports.size(), 2u) << joined(viewports);
    EXPECT_EQ(viewports[0], viewports[1]);
    // That the first call already binds an object shows that the two draws without a depth target
    // sent nothing for it.
    EXPECT_EQ(argumentsOf(calls, "SetDepthStencilSurface").front(), "object");
}

using DepthCopyDeathTest = DepthCopy;

// The walk runs in a child process, so ending the program there leaves this one and its render
// system alone. The suffix DeathTest makes the test framework run such suites before the others.
TEST_F(DepthCopyDeathTest, AFailedCopyEndsTheProgramWithTheCallText) {
    const DrawSortKey copy = keyOf(depthCopy(mDestination.get(), 1, 4, true));
    // Makes one StretchRect call fail. The message is matched as a regular expression, which is
    // why its brackets are escaped.
    mInstrumentation.injectFault("StretchRect", port::gpu::kFail, 1);
    EXPECT_EXIT(execute({copy}), ::testing::ExitedWithCode(1),
                "E_FAIL : pd->StretchRect\\(psrc->getHandle\\(\\),NULL,pdest->getHandle\\(\\),NULL,"
                "D3DTEXF_NONE\\)");
}

TEST_F(CommandExecution,
       StencilBit8AppliesTheMirroredRasterizerVariantAndAChangeOfTheBitSendsTheDifferences) {
    // Bit 7 turns on the first switch and the slope lies at byte 12. Values other than 0 there
    // show that the mirrored variant takes over the rest of the description and changes only the
    // cull.
    const auto raster = [](u32 cull) {
        u8 d[nDraw::RasterizerState::kDescriptionSize] = {};
        const u32 word0 = 1u | cull << 3 | 1u << 7; // solid, the first switch (clipping) on
        const f32 slope = 1.0f;
        std::memcpy(d, &word0, 4);
        std::memcpy(d + 12, &slope, 4);
        return std::make_unique<nDraw::RasterizerState>(d);
    };
    // Clockwise culling mirrors to counter-clockwise (CW 2, CCW 3); no culling (1) mirrors to itself.
    const auto clockwise = raster(1), clockwiseAgain = raster(1), none = raster(0);
    ASSERT_EQ(clockwise->mCRC, clockwiseAgain->mCRC);
    // The first draw has nothing to compare with and sends the whole mirrored variant. 0x3f800000
    // is the slope 1.0 as bits.
    const std::vector<std::string> allMirrored = {"CullMode, 3",
                                                  "FillMode, 3",
                                                  "ScissorTestEnable, 0",
                                                  "MultisampleAntialias, 0",
                                                  "Clipping, 1",
                                                  "AntialiasedLineEnable, 0",
                                                  "SlopeScaleDepthBias, 0x3f800000",
                                                  "DepthBias, 0x0"};
    struct Step {
        const char* name;
        nDraw::RasterizerState* rasterizer;
        u32 stencil;
        std::vector<std::string> expected;
    };
    // Bit 8 is the mirrored bit and the low byte the stencil reference, so going from 0x000 to
    // 0x005 must not touch the rasterizer. What counts is the pair of checksum and bit: in the
    // last step the checksum is the same as before, but the cleared bit still has to send the
    // cull.
    const Step steps[] = {
        {"the first draw, mirrored: every word of the second variant", clockwise.get(), 0x100, allMirrored},
        {"the bit cleared", clockwise.get(), 0x000, {"CullMode, 2"}},
        {"the bit kept under another reference", clockwise.get(), 0x005, {}},
        {"the bit set again", clockwise.get(), 0x105, {"CullMode, 3"}},
        {"another object, both variants alike", none.get(), 0x105, {"CullMode, 1"}},
        {"its bit cleared: no word differs", none.get(), 0x005, {}},
        {"back to clockwise, mirrored", clockwise.get(), 0x105, {"CullMode, 3"}},
        {"an object of equal CRC, the bit cleared", clockwiseAgain.get(), 0x005, {"CullMode, 2"}},
    };
    std::vector<DrawSortKey> keys;
    for (const Step& step : steps) {
        DrawStateRecord* state = stateRecord(mBlend.get(), 0);
        state->rasterizer = step.rasterizer;
        state->stencil = step.stencil;
        keys.push_back(keyOf(draw({mTarget, state, mShader, mStream})));
    }
    const std::set<std::string> fields = {"CullMode",
                                          "FillMode",
                                          "ScissorTestEnable",
                                          "MultisampleAntialias",
                                          "Clipping",
                                          "AntialiasedLineEnable",
                                          "SlopeScaleDepthBias",
                                          "DepthBias"};
    const std::vector<std::vector<std::string>> sent = renderStatesPerDraw(keys, fields, true);
    ASSERT_EQ(sent.size(), std::size(steps) + 1);
    for (size_t i = 0; i < std::size(steps); ++i)
        EXPECT_EQ(sent[i], steps[i].expected) << steps[i].name << ": " << joined(sent[i]);
}

// ---- shader records, with a device that keeps the constants it is sent ----

struct SentConstants {
    char stage; // 'V' or 'P'
    char kind;  // 'F', 'I', 'B'
    u32 start;
    std::vector<f32> floats;
    std::vector<s32> integers;
    bool operator==(const SentConstants&) const = default;
};

// Lets the test framework print the uploads in readable form when a comparison fails.
std::ostream& operator<<(std::ostream& out, const SentConstants& c) {
    out << c.stage << c.kind << c.start << "{";
    for (f32 f : c.floats)
        out << f << " ";
    for (s32 i : c.integers)
        out << i << " ";
    return out << "}";
}

// Answers every call with success and notes the shader constants.
class ConstantCapture final : public port::gpu::Device {
public:
    using Result = port::gpu::Result;
    ConstantCapture() = default;
    ~ConstantCapture() override = default;

    // Uploads in the order in which they arrived; apply() empties it before each record.
    std::vector<SentConstants> sent;

    Result setVertexShaderConstantF(u32 start, const f32* data, u32 count) override {
        return floats('V', start, data, count);
    }
    Result setPixelShaderConstantF(u32 start, const f32* data, u32 count) override {
        return floats('P', start, data, count);
    }
    Result setVertexShaderConstantI(u32 start, const s32* data, u32 count) override {
        // An integer register holds four values, so the count in registers becomes four times as
        // many values.
        return ints('V', 'I', start, data, 4 * count);
    }
    Result setPixelShaderConstantI(u32 start, const s32* data, u32 count) override {
        return ints('P', 'I', start, data, 4 * count);
    }
    Result setVertexShaderConstantB(u32 start, const s32* data, u32 count) override {
        // A boolean register is one value, so here the count is taken as it is.
        return ints('V', 'B', start, data, count);
    }
    Result setPixelShaderConstantB(u32 start, const s32* data, u32 count) override {
        return ints('P', 'B', start, data, count);
    }

    // From here on nothing is recorded. Calls that only bind or set answer kOk, while those that
    // would hand out an object answer kInvalidCall and leave the caller's pointer untouched, so
    // this device serves only code that creates nothing through it.
    Result testCooperativeLevel() override { return port::gpu::kOk; }
    Result reset(port::gpu::PresentParameters*) override { return port::gpu::kOk; }
    Result present(const port::gpu::Rect*, const port::gpu::Rect*, u32) override { return port::gpu::kOk; }
    Result createAdditionalSwapChain(port::gpu::PresentParameters*, port::gpu::SwapChain**) override {
        return port::gpu::kInvalidCall;
    }
    Result getBackBuffer(u32, u32, port::gpu::Surface**) override { return port::gpu::kInvalidCall; }
    void setGammaRamp(u32, u32, const port::gpu::GammaRamp*) override {}
    void getGammaRamp(u32, port::gpu::GammaRamp*) const override {}
    Result createVertexBuffer(u32, u32, u32, port::gpu::Pool, port::gpu::VertexBuffer**) override {
        return port::gpu::kInvalidCall;
    }
    Result createIndexBuffer(u32, u32, port::gpu::Format, port::gpu::Pool,
                             port::gpu::IndexBuffer**) override {
        return port::gpu::kInvalidCall;
    }
    Result createQuery(port::gpu::QueryType, port::gpu::Query**) override { return port::gpu::kInvalidCall; }
    Result createRenderTarget(u32, u32, port::gpu::Format, u32, u32, bool, port::gpu::Surface**) override {
        return port::gpu::kInvalidCall;
    }
    Result createDepthStencilSurface(u32, u32, port::gpu::Format, u32, u32, bool,
                                     port::gpu::Surface**) override {
        return port::gpu::kInvalidCall;
    }
    Result createTexture(u32, u32, u32, u32, port::gpu::Format, port::gpu::Pool,
                         port::gpu::Texture**) override {
        return port::gpu::kInvalidCall;
    }
    Result createCubeTexture(u32, u32, u32, port::gpu::Format, port::gpu::Pool,
                             port::gpu::CubeTexture**) override {
        return port::gpu::kInvalidCall;
    }
    Result createVolumeTexture(u32, u32, u32, u32, u32, port::gpu::Format, port::gpu::Pool,
                               port::gpu::VolumeTexture**) override {
        return port::gpu::kInvalidCall;
    }
    Result getRenderTargetData(port::gpu::Surface*, port::gpu::Surface*) override {
        return port::gpu::kInvalidCall;
    }
    Result createVertexDeclaration(const port::gpu::VertexElement*, port::gpu::VertexDeclaration**) override {
        return port::gpu::kInvalidCall;
    }
    Result createVertexShader(const u32*, u32, port::gpu::VertexShader**) override {
        return port::gpu::kInvalidCall;
    }
    Result createPixelShader(const u32*, u32, port::gpu::PixelShader**) override {
        return port::gpu::kInvalidCall;
    }
    Result setRenderTarget(u32, port::gpu::Surface*) override { return port::gpu::kOk; }
    Result getRenderTarget(u32, port::gpu::Surface**) override { return port::gpu::kInvalidCall; }
    Result setDepthStencilSurface(port::gpu::Surface*) override { return port::gpu::kOk; }
    Result beginScene() override { return port::gpu::kOk; }
    Result endScene() override { return port::gpu::kOk; }
    Result clear(u32, const port::gpu::Rect*, u32, u32, f32, u32) override { return port::gpu::kOk; }
    void setPresentSink(port::gpu::PresentSink*) override {}
    Result setRenderState(port::gpu::RenderState, u32) override { return port::gpu::kOk; }
    u32 getRenderState(port::gpu::RenderState) const override { return 0; }
    Result setSamplerState(u32, port::gpu::SamplerState, u32) override { return port::gpu::kOk; }
    u32 getSamplerState(u32, port::gpu::SamplerState) const override { return 0; }
    Result setTexture(u32, port::gpu::BaseTexture*) override { return port::gpu::kOk; }
    Result setStreamSource(u32, port::gpu::VertexBuffer*, u32, u32) override { return port::gpu::kOk; }
    Result setStreamSourceFreq(u32, u32) override { return port::gpu::kOk; }
    Result setIndices(port::gpu::IndexBuffer*) override { return port::gpu::kOk; }
    Result setVertexDeclaration(port::gpu::VertexDeclaration*) override { return port::gpu::kOk; }
    Result setVertexShader(port::gpu::VertexShader*) override { return port::gpu::kOk; }
    Result setPixelShader(port::gpu::PixelShader*) override { return port::gpu::kOk; }
    Result setViewport(const port::gpu::Viewport&) override { return port::gpu::kOk; }
    port::gpu::Viewport getViewport() const override { return {}; }
    Result setScissorRect(const port::gpu::Rect&) override { return port::gpu::kOk; }
    Result drawPrimitive(port::gpu::PrimitiveType, u32, u32) override { return port::gpu::kOk; }
    Result drawIndexedPrimitive(port::gpu::PrimitiveType, s32, u32, u32, u32, u32) override {
        return port::gpu::kOk;
    }
    Result stretchRect(port::gpu::Surface*, const port::gpu::Rect*, port::gpu::Surface*,
                       const port::gpu::Rect*, port::gpu::TextureFilterType) override {
        return port::gpu::kOk;
    }

private:
    Result floats(char stage, u32 start, const f32* data, u32 count) {
        // The values are copied at once, because the caller's block may change or go away after
        // the call. The count is in registers of four floats.
        sent.push_back({stage, 'F', start, std::vector<f32>(data, data + 4 * count), {}});
        return port::gpu::kOk;
    }
    Result ints(char stage, char kind, u32 start, const s32* data, u32 values) {
        // Here the number is already one of single values; the callers above have multiplied where
        // it was needed.
        sent.push_back({stage, kind, start, {}, std::vector<s32>(data, data + values)});
        return port::gpu::kOk;
    }
};

// Binding words (the layouts the shader system writes).
constexpr u32 valueEntry(u32 parameter, u32 offsetWords, u32 first, u32 count, bool integers = false) {
    // Nothing is masked, so each field must fit its bits: the parameter below 32, the offset below
    // 1024, register and count below 256. valueEntry(0, 4, 2, 2) is 0x02020100: start at word 4 of
    // the block and fill registers 2 and 3.
    return (integers ? 1u : 0u) | parameter << 1 | offsetWords << 6 | first << 16 | count << 24;
}
constexpr u32 derivedEntry(u32 parameter, u32 kind, u32 first) {
    // The kind takes the place of the offset, at bit 8, and the count is fixed at one register.
    // Kind 7 for register 9 gives 0x01090700.
    return parameter << 1 | kind << 8 | first << 16 | 1u << 24;
}
constexpr u32 samplerEntry(u32 sampler, u32 stateParameter, u32 textureParameter) {
    // The sampler number is in the low 12 bits, followed by the parameters that hold the sampler
    // state and the texture. Sampler 1 with state 0 and texture 1 gives 0x00400001.
    return sampler | stateParameter << 12 | textureParameter << 22;
}
constexpr u32 countWord(u32 samplers, u32 floats, u32 ints, u32 bools, u32 derived) {
    using namespace ShaderBindingCount;
    // The total is worked out from the parts, so the word cannot contradict itself. It must still
    // match the number of entries the stage really has in the binding array.
    return (samplers + floats + ints + bools + derived) << kWordShift | samplers << kSamplerShift |
           floats << kFloatShift | ints << kIntShift | bools << kBoolShift | derived << kTexSizeShift;
}

// Hands single shader records to applyShader without a walk. The execute state lives in the
// fixture, so what one record has bound is still known for the next, as within a frame.
class ShaderApplication : public CommandExecution {
protected:
    void SetUp() override {
        CommandExecution::SetUp();
        // Constants go to the capturing device by default. Tests that look at render states,
        // samplers or textures put the software device back in, since this one logs none of those.
        mExecute.device = &mCapture;
    }

    // A program of the fixture's shaders over `vertex` and `pixel` bindings.
    ShaderProgram& program(std::vector<u32> vertex, u32 vertexCounts, std::vector<u32> pixel, u32 pixelCounts,
                           u32 objects, u32 vertexShader = 0, u32 pixelShader = 0) {
        // Held by pointer, so the reference returned here stays valid when further programs make
        // the vector grow.
        mPrograms.push_back(std::make_unique<ShaderFixture>());
        ShaderFixture& f = *mPrograms.back();
        f.bindings = std::move(vertex);
        // Both stages share one array, the vertex entries first. Where the pixel entries begin
        // follows from the count word of the vertex stage, so the order must not be changed. The
        // binding pointer is taken only after this insertion, which may move the storage.
        f.bindings.insert(f.bindings.end(), pixel.begin(), pixel.end());
        f.program.mpBindings = f.bindings.data();
        f.program.mVertexCounts = vertexCounts;
        f.program.mPixelCounts = pixelCounts;
        // The number of values a shader record for this program carries. An entry whose parameter
        // lies at or past it sends nothing.
        f.program.mObjectCount = objects;
        f.program.mpVertexShader = mVertexShaders[vertexShader];
        f.program.mpPixelShader = mPixelShaders[pixelShader];
        f.program.mpDeclaration = mDeclaration;
        return f.program;
    }

    std::vector<SentConstants> apply(const DrawShaderRecord* record) {
        // Only the log is emptied. The execute state stays, so the result shows what this record
        // sends beyond what the earlier ones have sent.
        mCapture.sent.clear();
        mRender->applyShader(mExecute, record);
        return mCapture.sent;
    }

    ConstantCapture mCapture;
    ExecuteState mExecute;
    std::vector<std::unique_ptr<ShaderFixture>> mPrograms;
};

TEST_F(ShaderApplication, ConstantEntriesSendTheirBlocksAndTheDerivedTextureSizes) {
    // Each float equals its index, so an expected range can be read directly as the words it was
    // taken from.
    alignas(16) f32 floats[128];
    for (u32 i = 0; i < 128; ++i)
        floats[i] = static_cast<f32>(i);
    alignas(16) const s32 integers[8] = {1, -2, 3, 4, 5, 6, 7, 8};
    ExecuteTexturePtr texture = makeExecuteTexture(32, 16, 1, 0);
    const uintptr_t floatBlock = makeBlockValue(floats, 0);
    // A count word of 0 ints and 1 float with the integer bit set reads this block as integers but
    // fills float registers, which is the conversion case below.
    const uintptr_t intBlock = makeBlockValue(integers, 0);
    const auto range = [&](u32 first, u32 count) {
        return std::vector<f32>(floats + first, floats + first + count);
    };

    struct Case {
        const char* name;
        bool pixel;
        u32 entry;
        u32 counts;
        uintptr_t value;
        std::vector<SentConstants> expected;
    };
    // Offsets count words and registers hold four: offset 4 with two registers sends floats 4 to
    // 11. In the second case 40 registers are asked for, but a block of one group holds 16, so 64
    // floats go out; 160 would run past the array. Converted integers go out one register per
    // call. Derived kinds 7 and 3 give the texture's size and its inverse, and kind 5 sends
    // nothing.
    const Case cases[] = {
        {"floats from an offset",
         false,
         valueEntry(0, 4, 2, 2),
         countWord(0, 1, 0, 0, 0),
         floatBlock,
         {{'V', 'F', 2, range(4, 8), {}}}},
        {"floats limited by the block's groups",
         false,
         valueEntry(0, 0, 0, 40),
         countWord(0, 1, 0, 0, 0),
         makeBlockValue(floats, 1),
         {{'V', 'F', 0, range(0, 64), {}}}},
        {"integers converted register by register",
         true,
         valueEntry(0, 0, 5, 2, true),
         countWord(0, 1, 0, 0, 0),
         intBlock,
         {{'P', 'F', 5, {1, -2, 3, 4}, {}}, {'P', 'F', 6, {5, 6, 7, 8}, {}}}},
        {"integer constants",
         false,
         valueEntry(0, 4, 1, 1),
         countWord(0, 0, 1, 0, 0),
         intBlock,
         {{'V', 'I', 1, {}, {5, 6, 7, 8}}}},
        {"boolean constants",
         true,
         valueEntry(0, 1, 3, 2),
         countWord(0, 0, 0, 1, 0),
         intBlock,
         {{'P', 'B', 3, {}, {-2, 3}}}},
        {"texture size",
         false,
         derivedEntry(0, 7, 9),
         countWord(0, 0, 0, 0, 1),
         reinterpret_cast<uintptr_t>(texture.get()),
         {{'V', 'F', 9, {32, 16, 1, 0}, {}}}},
        {"inverse texture size",
         true,
         derivedEntry(0, 3, 4),
         countWord(0, 0, 0, 0, 1),
         reinterpret_cast<uintptr_t>(texture.get()),
         {{'P', 'F', 4, {1.0f / 32, 1.0f / 16, 1, 0}, {}}}},
        {"another derived kind",
         true,
         derivedEntry(0, 5, 4),
         countWord(0, 0, 0, 0, 1),
         reinterpret_cast<uintptr_t>(texture.get()),
         {}},
        {"a parameter past the value list",
         false,
         valueEntry(3, 0, 0, 1),
         countWord(0, 1, 0, 0, 0),
         floatBlock,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with nothing bound. Otherwise a value equal to that of the case before
        // could count as already sent and the case would see no upload.
        mExecute = ExecuteState{};
        mExecute.device = &mCapture;
        const ShaderProgram& p =
            c.pixel ? program({}, 0, {c.entry}, c.counts, 1) : program({c.entry}, c.counts, {}, 0, 1);
        EXPECT_EQ(apply(shaderRecord(&p, {c.value})), c.expected);
    }
}

// Values are compared per parameter and not per record: every application below uses a newly
// written record. The steps depend on each other, since each compares with the one before it.
TEST_F(ShaderApplication, AShaderKeptFromTheLastRecordResendsOnlyTheConstantsWhoseValueChanged) {
    alignas(16) f32 a[4] = {1, 2, 3, 4};
    alignas(16) f32 b[4] = {5, 6, 7, 8};
    alignas(16) f32 c[4] = {9, 10, 11, 12};
    const std::vector<u32> vertex = {valueEntry(0, 0, 0, 1), valueEntry(1, 0, 4, 1)};
    const std::vector<u32> pixel = {valueEntry(0, 0, 0, 1)};
    const u32 vCounts = countWord(0, 2, 0, 0, 0), pCounts = countWord(0, 1, 0, 0, 0);
    // The three programs have equal bindings and differ only in shaders: (0, 0), (1, 0) and (1,
    // 1). Each step therefore changes exactly one stage.
    const ShaderProgram& first = program(vertex, vCounts, pixel, pCounts, 2, 0, 0);
    const ShaderProgram& otherVertex = program(vertex, vCounts, pixel, pCounts, 2, 1, 0);
    const ShaderProgram& otherPixel = program(vertex, vCounts, pixel, pCounts, 2, 1, 1);
    const uintptr_t va = makeBlockValue(a, 0), vb = makeBlockValue(b, 0), vc = makeBlockValue(c, 0);
    // The expected uploads, named by stage and value. Parameter 0 feeds register 0 of both stages,
    // parameter 1 only register 4 of the vertex stage.
    const SentConstants vA{'V', 'F', 0, {1, 2, 3, 4}, {}}, vB{'V', 'F', 4, {5, 6, 7, 8}, {}},
        vC{'V', 'F', 4, {9, 10, 11, 12}, {}}, pA{'P', 'F', 0, {1, 2, 3, 4}, {}};

    // At first everything is sent. Then parameter 1 alone changes from b to c, and only the vertex
    // register fed by it goes out again.
    EXPECT_EQ(apply(shaderRecord(&first, {va, vb})), (std::vector<SentConstants>{vA, vB, pA}));
    EXPECT_EQ(apply(shaderRecord(&first, {va, vc})), (std::vector<SentConstants>{vC}));
    EXPECT_EQ(apply(shaderRecord(&first, {va, vc})), (std::vector<SentConstants>{}));
    // A new vertex shader: everything again; a new pixel shader alone: its stage again.
    EXPECT_EQ(apply(shaderRecord(&otherVertex, {va, vc})), (std::vector<SentConstants>{vA, vC, pA}));
    EXPECT_EQ(apply(shaderRecord(&otherPixel, {va, vc})), (std::vector<SentConstants>{pA}));
}

// With one of the two flags missing the test counts as off, and comparison and reference are not
// sent even if they changed. Once it is on, each of the three states goes out only when its own
// value differs.
TEST_F(ShaderApplication, TheAlphaTestIsSentOnlyWhenBothFlagsAreSetAndOnlyWhereItChanges) {
    mExecute.device = mRender->getDevice();
    const u32 on = DrawShaderFlag::kFixedAlphaUsable | DrawShaderFlag::kAlphaTest;
    const auto flags = [](u32 bits, u32 compare, u32 reference) {
        // Comparison code and reference share the flag word with the two switches. The device's
        // comparison values start at 1, so code 4 is sent as 5 and code 6 as 7.
        return bits | compare << DrawShaderFlag::kCompareShift | reference << DrawShaderFlag::kReferenceShift;
    };
    struct Step {
        u32 flags;
        std::vector<std::string> expected;
    };
    // The steps form a sequence. The last turns the test off and sends only the switch; its
    // comparison and reference are no longer of interest.
    const Step steps[] = {
        {flags(DrawShaderFlag::kAlphaTest, 4, 128), {}}, // not usable: stays off
        {flags(on, 4, 128), {"AlphaTestEnable, 1", "AlphaFunc, 5", "AlphaRef, 128"}},
        {flags(on, 4, 64), {"AlphaRef, 64"}},
        {flags(on, 6, 64), {"AlphaFunc, 7"}},
        {flags(0, 6, 64), {"AlphaTestEnable, 0"}},
    };
    // Stands in for the fixed states at the start of a walk, which set comparison 1, reference 0
    // and the test off. applyShader is called directly here, so the remembered state has to be
    // brought in line by hand.
    mExecute.alphaTest = u32{nDraw::DeviceState::kCmpNever} << ExecuteState::kAlphaFuncShift;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.flags);
        mInstrumentation.clearLog();
        mRender->applyShader(mExecute, shaderRecord(&mProgram, {}, step.flags));
        std::vector<CallRecord> calls;
        for (const auto& frame : mInstrumentation.frames())
            calls.insert(calls.end(), frame.begin(), frame.end());
        std::vector<std::string> alpha;
        for (const std::string& arguments : argumentsOf(calls, "SetRenderState"))
            if (arguments.rfind("Alpha", 0) == 0)
                alpha.push_back(arguments);
        EXPECT_EQ(alpha, step.expected);
    }
}

// Vertex sampler n becomes device sampler 257 + n, so sampler 1 is 258, and pixel samplers keep
// their number. States and textures are remembered from one record to the next, while the sRGB
// read is not and goes out each time as long as the setting is on.
TEST_F(ShaderApplication, SamplersBindVertexSamplersFrom257AndReadSRGBWhileGammaCorrectReadIsOn) {
    mExecute.device = mRender->getDevice();
    ExecuteTexturePtr texture = makeExecuteTexture(8, 8, 1, 0);
    ASSERT_NE(texture->mpD3DTexture, nullptr);
    alignas(4) u8 linear[nDraw::SamplerState::kDescriptionSize] = {};
    linear[0] = 7; // linear filtering throughout
    nDraw::SamplerState first(linear);
    // Equal description, other object: it shows that the checksum decides whether the state words
    // are sent again, not the address.
    nDraw::SamplerState same(linear);
    const uintptr_t s = reinterpret_cast<uintptr_t>(&first), t = reinterpret_cast<uintptr_t>(texture.get());
    const std::vector<u32> vertexSampler = {samplerEntry(1, 0, 1)};
    const std::vector<u32> pixelSampler = {samplerEntry(2, 0, 1)};
    // Both programs read the same two values, the sampler state at index 0 and the texture at
    // index 1. The second has no vertex entries, so going over to it leaves the vertex sampler
    // unused.
    const ShaderProgram& both =
        program(vertexSampler, countWord(1, 0, 0, 0, 0), pixelSampler, countWord(1, 0, 0, 0, 0), 2);
    const ShaderProgram& pixelOnly = program({}, 0, pixelSampler, countWord(1, 0, 0, 0, 0), 2);

    const auto run = [&](const DrawShaderRecord* record) {
        mInstrumentation.clearLog();
        mRender->applyShader(mExecute, record);
        std::vector<std::string> out;
        for (const auto& frame : mInstrumentation.frames())
            for (const CallRecord& call : frame)
                if (call.call == "SetTexture" || call.call == "SetSamplerState")
                    out.push_back(call.call + "(" + call.arguments + ")");
        return out;
    };
    mRender->mGammaCorrectRead = true;
    // The first application sends every sampler word. Only the calls that matter are looked for,
    // in their order, and the rest may stand between them.
    const std::vector<std::string> firstCalls = run(shaderRecord(&both, {s, t}));
    EXPECT_TRUE(containsInOrder(firstCalls, {"SetSamplerState(258, AddressU, 1)", "SetTexture(258, object)",
                                             "SetSamplerState(2, AddressU, 1)", "SetTexture(2, object)",
                                             "SetSamplerState(2, SrgbTexture, 0)"}))
        << joined(firstCalls);
    EXPECT_EQ(mExecute.srgbMask, 0u);
    // An equal sampler state (same CRC) sends no words; the sRGB read is sent at every application;
    // the vertex sampler left unused loses its texture.
    const std::vector<std::string> second =
        run(shaderRecord(&pixelOnly, {reinterpret_cast<uintptr_t>(&same), t}));
    EXPECT_EQ(second,
              (std::vector<std::string>{"SetTexture(258, null)", "SetSamplerState(2, SrgbTexture, 0)"}));

    // An sRGB texture reads as sRGB unless it asks for its raw values.
    texture->mSRGB = 1;
    // The state and the texture are bound already, so the sRGB switch is the only call left. The
    // mask keeps one bit per pixel sampler; sampler 2 is bit 2.
    EXPECT_EQ(run(shaderRecord(&pixelOnly, {s, t})),
              (std::vector<std::string>{"SetSamplerState(2, SrgbTexture, 1)"}));
    EXPECT_EQ(mExecute.srgbMask, 1u << 2);
    // With this flag set the texture is read without conversion even though it is still marked as
    // sRGB, and the bit in the mask goes away again.
    texture->mMiscFlags |= nDraw::Texture::kFlagSRGBRead;
    EXPECT_EQ(run(shaderRecord(&pixelOnly, {s, t})),
              (std::vector<std::string>{"SetSamplerState(2, SrgbTexture, 0)"}));
    EXPECT_EQ(mExecute.srgbMask, 0u);
    // With the setting off the switch is not sent at all. State and texture are unchanged, so the
    // application makes no sampler or texture call.
    mRender->mGammaCorrectRead = false;
    EXPECT_TRUE(run(shaderRecord(&pixelOnly, {s, t})).empty());
}

} // namespace

// A copy is left out if the same copy comes again later and nothing in between reads, draws into
// or otherwise changes the destination. Each case puts one command between two equal copies: when
// the first copy is dropped, the log lacks its leading StretchRect.
TEST_F(ShaderApplication, ACopyTheSameCopyReplacesBeforeAnythingUsesItsDestinationIsNotMade) {
    ExecuteTexturePtr destination = makeExecuteTexture(32, 32, 1, 2);
    // A second texture object over the first one's device texture. Use has to be judged by the
    // memory and not by the object, or a draw reading through this one would miss the copy.
    void* memory = nDraw::Texture::operator new(sizeof(nDraw::Texture), 16);
    ExecuteTexturePtr sharing(new (memory)
                                  nDraw::Texture(32, 32, 1, 1, 39, 2, 0, destination.get(), nullptr));
    ASSERT_EQ(sharing->mpD3DTexture, destination->mpD3DTexture);
    ExecuteTexturePtr other = makeExecuteTexture(32, 32, 1, 2);
    // Pixel sampler 0 takes its state from value 0 and its texture from value 1. The draws below
    // give 0 as the state and the texture to be read as the second value.
    const ShaderProgram& sampling = program({}, 0, {samplerEntry(0, 0, 1)}, countWord(1, 0, 0, 0, 0), 2);

    const auto copyFrom = [&](DrawPrimitiveRecord* source, nDraw::Texture* into, s32 x) {
        auto* copy = add<DrawCopyRecord>();
        copy->header = makeDrawHeader(0, DrawCommandType::CopyToTexture, 0);
        copy->destination = into;
        const s32 rect[4] = {0, 0, 8, 8};
        std::copy(rect, rect + 4, copy->sourceRect);
        copy->destinationX = x;
        copy->targets = source;
        return copy;
    };
    // Every copy from the screen names this one draw, so two of them differ only in what the
    // caller passes.
    DrawPrimitiveRecord* fromScreen = draw(records());
    const auto copy = [&] { return copyFrom(fromScreen, destination.get(), 2); };
    const auto reading = [&](nDraw::Texture* texture) {
        DrawRecordSet set = records();
        set.shader = shaderRecord(&sampling, {0, reinterpret_cast<uintptr_t>(texture)});
        return draw(set);
    };
    // Needs a target record of its own, as changing the shared default would redirect every other
    // draw of the test.
    const auto into = [&](nDraw::Texture* texture) {
        DrawRecordSet set = records();
        set.target = targetRecord(1);
        set.target->colour[0] = texture->mpRenderTargetViews[0];
        return draw(set);
    };
    const std::string s = "StretchRect", d = "DrawPrimitive";
    struct Case {
        const char* name;
        // A function and not a list, so the records are written to command memory only when the
        // case runs.
        std::function<std::vector<const void*>()> between;
        std::vector<std::string> expected;
    };
    // With a draw that does not touch the destination the first copy goes and only draw and copy
    // remain. A copy to another position in the same texture leaves part of the first one visible,
    // so all three are made. In the last case the two calls are the copy into the other texture
    // and the final one.
    const Case cases[] = {
        {"a draw of something else", [&] { return std::vector<const void*>{reading(other.get())}; }, {d, s}},
        {"a draw reading it",
         [&] { return std::vector<const void*>{reading(destination.get())}; },
         {s, d, s}},
        {"a draw reading its memory",
         [&] { return std::vector<const void*>{reading(sharing.get())}; },
         {s, d, s}},
        {"a draw into it", [&] { return std::vector<const void*>{into(destination.get())}; }, {s, d, s}},
        {"a copy elsewhere into it",
         [&] { return std::vector<const void*>{copyFrom(fromScreen, destination.get(), 4)}; },
         {s, s, s}},
        {"a copy from it",
         [&] {
             DrawRecordSet set = records();
             set.target = targetRecord(1);
             set.target->colour[0] = destination->mpRenderTargetViews[0];
             return std::vector<const void*>{copyFrom(draw(set), other.get(), 0)};
         },
         {s, s, s}},
        {"the same copy into another texture",
         [&] { return std::vector<const void*>{copyFrom(fromScreen, other.get(), 2)}; },
         {s, s}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<DrawSortKey> keys = {keyOf(copy())};
        for (const void* command : c.between())
            keys.push_back(keyOf(command));
        keys.push_back(keyOf(copy()));
        std::vector<std::string> made;
        for (const CallRecord& call : execute(keys))
            if (call.call == s || call.call == d)
                made.push_back(call.call);
        EXPECT_EQ(made, c.expected);
    }
    // The last copy of a frame is always made: the next frame may read it.
    EXPECT_EQ(argumentsOf(execute({keyOf(copy())}), s).size(), 1u);
}

// A depth reference is drawn only for what comes after it in the frame: a draw into its depth
// surface, or a read of that surface's memory. Left out, it still binds its targets.
TEST_F(ShaderApplication, ADepthReferenceNothingLaterDrawsIntoOrReadsIsLeftOut) {
    // Depths a routine can read as well.
    ExecuteTexturePtr depth = makeExecuteTexture(32, 32, 1, 5, 15, nDraw::Texture::kFlagDepthColor);
    // A second depth surface of the same kind. Drawing into it must not count as a use of the
    // first.
    ExecuteTexturePtr otherDepth = makeExecuteTexture(32, 32, 1, 5, 15, nDraw::Texture::kFlagDepthColor);
    ASSERT_NE(depth->mpD3DTexture, nullptr);
    ASSERT_NE(depth->mpDepthStencilViews, nullptr);
    ASSERT_NE(otherDepth->mpDepthStencilViews, nullptr);
    // The reference is drawn with this sampling program too, but with an empty texture value, so
    // it reads nothing itself.
    const ShaderProgram& sampling = program({}, 0, {samplerEntry(0, 0, 1)}, countWord(1, 0, 0, 0, 0), 2);
    // The reference draws one triangle, everything after it two.
    const auto withDepth = [&](nDraw::Texture* surface, u32 flags, u32 vertices) {
        // Copies the default set and gives it its own target record, so that the depth view is
        // bound for this draw only.
        DrawRecordSet set = records();
        set.target = targetRecord(1);
        set.target->depth = surface->mpDepthStencilViews[0];
        // The mark that makes a draw a depth reference is a flag of its shader record. With flags
        // 0 the same draw counts as an ordinary one and is always made.
        set.shader = shaderRecord(&sampling, {0, 0}, withTopology(flags, DrawTopology::TriangleStrip));
        return draw(set, vertices);
    };
    const auto reference = [&] { return withDepth(depth.get(), DrawShaderFlag::kDepthReference, 3); };
    const auto reading = [&](nDraw::Texture* texture) {
        DrawRecordSet set = records();
        set.shader = shaderRecord(&sampling, {0, reinterpret_cast<uintptr_t>(texture)});
        return draw(set, 4);
    };
    struct Case {
        const char* name;
        std::function<std::vector<const void*>()> after;
        u32 drawn;  // the reference's triangles drawn
        u32 others; // the draws after it, always drawn
    };
    // In the last case both references would log one triangle, and one such draw is expected: the
    // first is kept because the second draws into its depth, and the second is dropped because
    // nothing follows it.
    const Case cases[] = {
        {"nothing", [] { return std::vector<const void*>{}; }, 0, 0},
        {"a draw into another depth",
         [&] { return std::vector<const void*>{withDepth(otherDepth.get(), 0, 4)}; }, 0, 1},
        {"a draw into its depth", [&] { return std::vector<const void*>{withDepth(depth.get(), 0, 4)}; }, 1,
         1},
        {"a draw reading its depth", [&] { return std::vector<const void*>{reading(depth.get())}; }, 1, 1},
        // The second tests against the first; nothing reads the second.
        {"a second reference into its depth", [&] { return std::vector<const void*>{reference()}; }, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<DrawSortKey> keys = {keyOf(reference())};
        for (const void* command : c.after())
            keys.push_back(keyOf(command));
        // Tells the draws apart by their triangle count and adds up the comparisons as 0 or 1.
        u32 drawn = 0, others = 0, bound = 0;
        for (const CallRecord& call : execute(keys)) {
            drawn += call.call == "DrawPrimitive" && call.arguments == "TriangleStrip, 0, 1";
            others += call.call == "DrawPrimitive" && call.arguments == "TriangleStrip, 0, 2";
            bound += call.call == "SetDepthStencilSurface" && call.arguments == "object";
        }
        EXPECT_EQ(drawn, c.drawn);
        EXPECT_EQ(others, c.others);
        // Holds even where the reference is not drawn and nothing follows it: the binding of its
        // depth surface still has to reach the device.
        EXPECT_GE(bound, 1u);
    }
}
