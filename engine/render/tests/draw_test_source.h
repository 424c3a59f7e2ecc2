#pragma once

// A frame source for recorder tests: plain memory arenas whose command memory can be capped, a
// small parameter table (block sizes, name hashes, default slots with real state objects) and
// one shader program, and readers of what a context recorded. Installed while it lives.
//
// Every constant block a context hands out is followed by guard words. A unit that writes past a
// block's declared word count overwrites them: checkBlockGuards() names the parameter, and a
// source destroyed or rewound over an overwritten guard stops the test program with that report.

#include "engine/render/device/render_state.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/material/material.h"
#include "engine/render/shader/shader_params.h"
#include "engine/render/shader/shader_system.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

// The engine constant that names package index `index` (SHADER_PARAM_ROWS), else "parameter <index>".
inline std::string testParameterName(u32 index) {
    struct Row {
        u32 index;
        u32 slots;
        const char* name;
    };
#define TEST_PARAMETER_ROW(constant, kind, slots, count) Row{(constant)&0xFFFu, slots, #constant},
    static const Row kRows[] = {SHADER_PARAM_ROWS(TEST_PARAMETER_ROW)};
#undef TEST_PARAMETER_ROW
    std::string name = "parameter " + std::to_string(index);
    for (const Row& row : kRows)
        if (index >= row.index && index < row.index + row.slots)
            return name + " (" + row.name +
                   (index > row.index ? " + " + std::to_string(index - row.index) : "") + ")";
    return name;
}

class TestDrawSource final : public DrawFrameSource {
public:
    static constexpr u32 kParamCount = 4096;
    static constexpr u32 kCommandBytes = 4u << 20;
    // Where the handles the recorder names itself live in the table.
    static constexpr u32 kUtilityTechniqueIndex = 100;
    static constexpr u32 kQuadLayoutIndex = 101;
    static constexpr u32 kSubstitutionBase = 1500; // 16 pairs, parameter then variant

    TestDrawSource() : mCommands(kCommandBytes / 16), mVertices(1u << 20), mIndices(1u << 18) {
        mDescs.assign(kParamCount, DrawParamDesc{});
        mHashes.assign(kParamCount, 0);
        mDefaults.assign(kParamCount, ShaderParamSlot{0, 0});
        for (u32 i = 1; i < kParamCount; ++i) {
            // Unique 20-bit hashes that no fixed handle below uses.
            mHashes[i] = 0x80000u | i;
            mFirstOfHash[mHashes[i]] = i;
            mDefaults[i] = ShaderParamSlot{0x100000u + i, 0};
        }
        const u32 blocks[][2] = {{345, 108}, {346, 16}, {347, 48}, {348, 24}, {349, 16}, {353, 8},
                                 {354, 8},   {447, 4},  {650, 16}, {651, 4},  {652, 16}, {654, 4},
                                 {655, 4},   {656, 8},  {657, 4},  {658, 8},  {659, 8},  {660, 28}};
        for (const auto& block : blocks) {
            mBlockDefaults.emplace_back(block[1], 0.0f);
            mDescs[block[0]] = DrawParamDesc{block[1], mBlockDefaults.back().data()};
            mDefaults[block[0]].value = 0;
        }
        for (u32 i : {367u, 370u, 374u, 381u, 382u, 383u, 384u, 385u, 386u})
            setBlend(i, 0);
        for (u32 i = 454; i <= 467; ++i)
            setBlend(i, 0);
        for (u32 i : {418u, 422u, 425u, 426u})
            setDepthStencil(i, 0x3); // depth test and write
        setRasterizer(427, 0);
        nameHandle(kUtilityTechniqueIndex, DrawParam::kUtilityTechnique);
        nameHandle(kQuadLayoutIndex, DrawParam::kQuadLayout);
        mStates.push_back(std::make_unique<nDraw::InputLayout>());
        mDefaults[kQuadLayoutIndex].value = reinterpret_cast<uintptr_t>(mStates.back().get());
        mProgram.mpObjects = mProgramObjects;
        mProgram.mObjectCount = 3;
        install();
    }
    ~TestDrawSource() override {
        setDrawFrameSource(nullptr);
        stopOnOverrun();
    }
    TestDrawSource(const TestDrawSource&) = delete;
    TestDrawSource& operator=(const TestDrawSource&) = delete;

    // Re-installs after another source was installed.
    void install() { setDrawFrameSource(this); }

    // Makes parameter `index` a block of `words` words, each `fill` by default.
    void setBlock(u32 index, u32 words, f32 fill = 0.0f) {
        mBlockDefaults.emplace_back(words, fill);
        mDescs[index] = DrawParamDesc{words, mBlockDefaults.back().data()};
        mDefaults[index].value = 0;
    }
    // Gives the 20-bit name hash of `handle` to parameter `index`.
    void nameHandle(u32 index, u32 handle) {
        const u32 old = mHashes[index];
        mHashes[index] = handle >> 12;
        // The lowest index of each hash answers findParameter, as a scan of the table would.
        if (const auto found = mFirstOfHash.find(old);
            found != mFirstOfHash.end() && found->second == index) {
            mFirstOfHash.erase(found);
            for (u32 i = 1; i < kParamCount; ++i)
                if (mHashes[i] == old) {
                    mFirstOfHash[old] = i;
                    break;
                }
        }
        const auto [at, added] = mFirstOfHash.emplace(mHashes[index], index);
        if (!added && index < at->second)
            at->second = index;
    }
    void setBlend(u32 index, u32 word0) {
        u8 description[nDraw::BlendState::kDescriptionSize] = {};
        std::memcpy(description, &word0, 4);
        mStates.push_back(std::make_unique<nDraw::BlendState>(description));
        mDefaults[index].value = reinterpret_cast<uintptr_t>(mStates.back().get());
        mResourceSlots.insert(index);
    }
    void setDepthStencil(u32 index, u32 word0, u32 word1 = 0) {
        u8 description[nDraw::DepthStencilState::kDescriptionSize] = {};
        std::memcpy(description, &word0, 4);
        std::memcpy(description + 4, &word1, 4);
        mStates.push_back(std::make_unique<nDraw::DepthStencilState>(description));
        mDefaults[index].value = reinterpret_cast<uintptr_t>(mStates.back().get());
        mResourceSlots.insert(index);
    }
    void setRasterizer(u32 index, u32 word0) {
        u8 description[nDraw::RasterizerState::kDescriptionSize] = {};
        std::memcpy(description, &word0, 4);
        mStates.push_back(std::make_unique<nDraw::RasterizerState>(description));
        mDefaults[index].value = reinterpret_cast<uintptr_t>(mStates.back().get());
        mResourceSlots.insert(index);
    }
    // Makes parameter `index` an input layout.
    void setInputLayout(u32 index) {
        mStates.push_back(std::make_unique<nDraw::InputLayout>());
        mDefaults[index].value = reinterpret_cast<uintptr_t>(mStates.back().get());
    }

    // Hands out the arenas from their start again (a new frame). No context may still write.
    void rewind() {
        stopOnOverrun();
        mCommandUsed = 0;
        mVertexUsed = 0;
        mIndexUsed = 0;
    }

    // Command memory past `bytes` (counted from the start of the buffer) is refused.
    void capCommandMemory(u32 bytes) { mCommandCap = bytes; }

    // Lock-free like the render system's arenas: sub-contexts take memory from job threads.
    void* allocCommandMemory(u32 bytes) override {
        const u64 at = mCommandUsed.fetch_add(bytes);
        if (at + bytes > mCommandCap.load() || at + bytes > kCommandBytes)
            return nullptr;
        return reinterpret_cast<u8*>(mCommands.data()) + at;
    }
    void* allocVertexMemory(u32 bytes) override {
        const u64 at = mVertexUsed.fetch_add(bytes);
        if (at + bytes > mVertices.size() * 16)
            return nullptr;
        return reinterpret_cast<u8*>(mVertices.data()) + at;
    }
    u16* allocIndexMemory(u32 count) override {
        const u64 at = mIndexUsed.fetch_add(count);
        if (at + count > mIndices.size())
            return nullptr;
        return mIndices.data() + at;
    }
    const u8* commandBase() const override { return reinterpret_cast<const u8*>(mCommands.data()); }
    const u8* vertexBase() const override { return reinterpret_cast<const u8*>(mVertices.data()); }
    const u16* indexBase() const override { return mIndices.data(); }
    nDraw::VertexBuffer* dynamicVertexBuffer() const override { return nullptr; }
    nDraw::IndexBuffer* dynamicIndexBuffer() const override { return nullptr; }
    u32 renderFrame() const override { return 7; }
    DrawShaderTables shaderTables() override {
        return DrawShaderTables{kParamCount, mDescs.data(), mHashes.data(), mDefaults.data(), kGuardWords};
    }
    void noteConstantBlock(u32 parameter, f32* block, u32 words) override {
        std::memcpy(block + words, kGuard, sizeof(kGuard));
        const std::lock_guard<std::mutex> lock(mGuardLock); // sub-contexts record on job threads
        mGuardedBlocks.push_back(GuardedBlock{parameter, block, words});
    }

    // One line per block handed out since the last check whose guard words were overwritten: the
    // parameter, its declared words and the first word past them that changed. Empty when none.
    // The blocks checked are forgotten.
    std::string checkBlockGuards() {
        const std::lock_guard<std::mutex> lock(mGuardLock);
        std::string report;
        for (const GuardedBlock& guarded : mGuardedBlocks)
            for (u32 i = 0; i < kGuardWords; ++i)
                if (std::memcmp(guarded.block + guarded.words + i, &kGuard[i], sizeof(u32)) != 0) {
                    report += testParameterName(guarded.parameter) + ": a block of " +
                              std::to_string(guarded.words) + " words written at word " +
                              std::to_string(guarded.words + i) + "\n";
                    break;
                }
        mGuardedBlocks.clear();
        return report;
    }
    ShaderParamHandle findParameter(ShaderParamHandle handle) const override {
        const auto found = mFirstOfHash.find(handle >> 12);
        return found != mFirstOfHash.end() ? (found->first << 12) | found->second : 0;
    }
    u32 passStateWord(ShaderParamHandle, u32) const override { return mPassStateWord; }
    const ShaderProgram* resolveShader(ShaderParamHandle technique, u32 pass, const ShaderParamSlot* values,
                                       const u32* layouts, u32 encodeModes, u32) override {
        mResolves.fetch_add(1, std::memory_order_relaxed);
        mLastTechnique.store(technique, std::memory_order_relaxed);
        mLastPass.store(pass, std::memory_order_relaxed);
        for (u32 i = 0; i < 4 && layouts != nullptr; ++i)
            mLastLayouts[i].store(layouts[i], std::memory_order_relaxed);
        mLastEncodeModes.store(encodeModes, std::memory_order_relaxed);
        if (mWatchedSlot != 0 && values != nullptr)
            mWatchedTag.store(values[mWatchedSlot].tag, std::memory_order_relaxed);
        for (u32 slot : mKeyedSlots)
            if (values != nullptr && values[slot].tag != mDefaults[slot].tag)
                return nullptr;
        return mRefuseShader ? nullptr : &mProgram;
    }

    u32 packageVersion() const override { return mPackageVersion; }
    bool materialTargetDesc(u32 index, nDraw::MaterialTargetDesc* out) const override {
        const auto found = mTargetDescs.find(index);
        if (found == mTargetDescs.end())
            return false;
        *out = found->second;
        return true;
    }
    nDraw::MaterialNull* nullMaterial() const override { return mpNullMaterial; }
    bool holdsResource(u32 index) const override { return mResourceSlots.count(index) != 0; }
    DrawCacheValue cacheValueKind(u32 index) const override {
        const auto found = mCacheKinds.find(index);
        return found != mCacheKinds.end() ? found->second : DrawCacheValue::Kept;
    }
    bool isCommandMemory(const void* address) const override {
        const auto* at = static_cast<const u8*>(address);
        const auto* begin = reinterpret_cast<const u8*>(mCommands.data());
        return at >= begin && at < begin + kCommandBytes;
    }
    bool cacheTracksSlot(u32 index) const override { return mTrackedSlots.count(index) != 0; }
    u32 functionReferences(u32 index, u16* out, u32 capacity) const override {
        const auto found = mReferences.find(index);
        if (found == mReferences.end())
            return 0;
        const u32 count = static_cast<u32>(found->second.size());
        for (u32 i = 0; i < count && i < capacity; ++i)
            out[i] = found->second[i];
        return count;
    }
    bool passFunctions(u32 technique, u32 pass, u32 out[2]) const override {
        const auto found = mPassFunctions.find((technique << 8) | pass);
        if (found == mPassFunctions.end())
            return false;
        out[0] = found->second[0];
        out[1] = found->second[1];
        return true;
    }

    // ---- reading what was recorded ----
    template <typename Record> static const Record& commandOf(const cDraw& draw, u32 key) {
        return *reinterpret_cast<const Record*>(
            drawKeyCommand(const_cast<u8*>(drawFrameSource()->commandBase()), draw.mpKeys[key]));
    }
    static DrawCommandType typeOf(const cDraw& draw, u32 key) {
        return drawHeaderType(commandOf<u32>(draw, key));
    }
    // The four vertices (x, y, u, v) of a screen-quad draw whose vertices lie at `vertexBase`.
    static std::vector<f32> quadVertices(const u8* vertexBase, const DrawPrimitiveRecord& draw) {
        const DrawStreamRecord& stream = *draw.records.stream;
        const auto* v = reinterpret_cast<const f32*>(vertexBase + stream.offsets[0] +
                                                     size_t{draw.firstVertex} * stream.strides[0]);
        return std::vector<f32>(v, v + 16);
    }
    // The entry selected for a switch parameter: v when it holds the default of `id` + v, else -1.
    s32 switchOf(const cDraw& draw, u32 id) const {
        for (u32 v = 0; v < 16 && id + v < kParamCount; ++v)
            if (draw.param(id).value == mDefaults[id + v].value)
                return static_cast<s32>(v);
        return -1;
    }

    std::vector<ShaderParamSlot> mDefaults;
    u32 mPassStateWord = 0;
    bool mRefuseShader = false;
    // Slots whose tag enters the program key, as a block's does: while one holds a tag other than
    // its default's, resolves find no program (the package has none for it).
    std::set<u32> mKeyedSlots;
    // Contexts on several threads may resolve at once.
    std::atomic<u32> mResolves{0};
    std::atomic<u32> mLastEncodeModes{0};
    std::atomic<u32> mLastTechnique{0};             // the technique last asked to resolve
    std::atomic<u32> mLastPass{0};                  // and its technique pass
    std::array<std::atomic<u32>, 4> mLastLayouts{}; // the layout slots of the last resolve
    u32 mWatchedSlot = 0;                           // a slot whose tag each resolve notes (0: none)
    std::atomic<u32> mWatchedTag{0};
    ShaderProgram mProgram;
    u16 mProgramObjects[3] = {345, DrawParam::kAlphaBlock, DrawParam::kAlphaFunction};
    u32 mPackageVersion = 0;
    std::map<u32, nDraw::MaterialTargetDesc> mTargetDescs;
    nDraw::MaterialNull* mpNullMaterial = nullptr;
    // Slots whose default is a GPU object: the state objects made here and those a test names.
    std::set<u32> mResourceSlots;
    // What command caches see of the package.
    std::map<u32, DrawCacheValue> mCacheKinds;
    std::set<u32> mTrackedSlots;
    std::map<u32, std::vector<u16>> mReferences;
    std::map<u32, std::array<u32, 2>> mPassFunctions; // by technique index << 8 | pass

private:
    static constexpr u32 kGuardWords = 4;
    // A NaN pattern no unit writes as a constant.
    static constexpr u32 kGuard[kGuardWords] = {0x7FBADB10, 0x7FBADB11, 0x7FBADB12, 0x7FBADB13};
    struct GuardedBlock {
        u32 parameter;
        const f32* block;
        u32 words;
    };

    // Memory is about to be reused or freed: an overrun found now is a fault of the code under
    // test, reported before anything else can read the damage.
    void stopOnOverrun() {
        const std::string report = checkBlockGuards();
        if (report.empty())
            return;
        std::fprintf(stderr, "TestDrawSource: a constant block was written past its end\n%s", report.c_str());
        std::abort();
    }

    struct alignas(16) Block16 {
        u8 bytes[16];
    };
    std::vector<Block16> mCommands;
    std::vector<Block16> mVertices;
    std::vector<u16> mIndices;
    std::atomic<u64> mCommandUsed{0};
    std::atomic<u64> mCommandCap{kCommandBytes};
    std::atomic<u64> mVertexUsed{0};
    std::atomic<u64> mIndexUsed{0};
    std::vector<DrawParamDesc> mDescs;
    std::vector<u32> mHashes;
    std::unordered_map<u32, u32> mFirstOfHash; // hash -> the lowest index that has it
    std::vector<std::vector<f32>> mBlockDefaults;
    std::vector<std::unique_ptr<nDraw::Resource>> mStates;
    std::mutex mGuardLock; // guards mGuardedBlocks
    std::vector<GuardedBlock> mGuardedBlocks;
};

// A recorder set up for a frame on a TestDrawSource, with its own key buffer.
struct TestDrawContext {
    explicit TestDrawContext(u32 keyEntries = 32768) : keys(keyEntries) {
        draw = std::make_unique<cDraw>();
        draw->setup(keys.data(), keyEntries);
    }
    std::vector<DrawSortKey> keys;
    std::unique_ptr<cDraw> draw;
};
