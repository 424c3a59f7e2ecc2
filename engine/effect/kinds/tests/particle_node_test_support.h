#pragma once

// What the particle node tests build on: a one-element effect list of kind 25 whose blocks the test
// fills, its texture (128 x 64) and an effect animation of two groups (a grid and a list of cells),
// the GPU particle system set up for the fixture's life, and the records a node hands its buffer
// read back byte by byte and compared with an encoder of the layouts written here.

#include "engine/app/tests/resource_test_support.h"
#include "engine/core/math/vector_math.h"
#include "engine/effect/draw/tests/particle_batch_fakes.h"
#include "engine/effect/gpu/gpu_particle_system.h"
#include "engine/effect/gpu/tests/gpu_particle_test_support.h"
#include "engine/effect/kinds/particle_node.h"
#include "engine/effect/particle/effect_joint_slot.h"
#include "engine/effect/particle/effect_random_table.h"
#include "engine/effect/particle/tests/particle_test_support.h"
#include "engine/effect/resource/effect_anim.h"
#include "engine/effect/resource/effect_list.h"
#include "engine/effect/unit/effect_unit.h"
#include "engine/render/device/texture_resource.h"
#include "tests/fixtures/effect/effect_file_builders.h"
#include "tests/fixtures/effect/memory_resources.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace node_test {

using effect_fixtures::EflBuilder;

inline constexpr u32 kNodeKind = 25;
inline constexpr u32 kEndlessDrawTag = 16;
inline constexpr u32 kSeed = 7;
inline constexpr const char* kTextureName = "fx\\node_test";
inline constexpr u32 kTextureWidth = 128;
inline constexpr u32 kTextureHeight = 64;
inline constexpr const char* kAnimName = "fx\\node_test_anim";
// Group 0 of the animation: a grid of 6 cells of 16 texels, 4 a row, from (8, 4).
inline constexpr s32 kGridOrigin[2] = {8, 4};
inline constexpr u16 kGridColumns = 4;
inline constexpr u16 kGridCells = 6;
inline constexpr u16 kGridCellSize = 16;
// Group 1: two listed cells; cell 1 is at (-3, 40), 24 texels.
inline constexpr s16 kListCell1[2] = {-3, 40};
inline constexpr u16 kListCell1Size = 24;

struct NodeBlocks {
    u32 common = 0;
    u32 particle = 0;
    u32 third = 0;
};

struct NodeShape {
    u32 drawTag = 0;
    u16 count = 8;
    u32 commonFlags = NodeCommon::kFlagFullCount;
    u32 thirdTag = 0; // sort mode in the high nibble
    bool anim = false;
    // Runs after the defaults: a constant centre at the origin, no extent, colour (255, 128, 64,
    // 255), size 1, no rotation, cell 0, endless, one cycle a unit of time rate.
    std::function<void(EflBuilder&, const NodeBlocks&)> more = {};
};

// Writes the four control points of a curve.
inline void nodeCurve(EflBuilder& b, u32 block, u32 at, const std::array<Vector4, 4>& points) {
    for (u32 k = 0; k < 4; ++k) {
        b.f32At(block, at + 16 * k, points[k].x).f32At(block, at + 16 * k + 4, points[k].y);
        b.f32At(block, at + 16 * k + 8, points[k].z).f32At(block, at + 16 * k + 12, points[k].w);
    }
}
inline std::array<Vector4, 4> constantCurve(const Vector4& v) {
    return {v, v, v, v};
}

inline effect_fixtures::EflImage nodeList(const NodeShape& shape) {
    EflBuilder b(1, 1);
    b.baseFps(60.0f);
    NodeBlocks blocks;
    blocks.common = b.addCommonBlock();
    b.u32At(blocks.common, 0, 1).u32At(blocks.common, 4, 1);
    b.u8At(blocks.common, CommonBlock::kSeedCount, 1).u32At(blocks.common, CommonBlock::kSeeds, kSeed);
    b.u32At(blocks.common, CommonBlock::kFlags, shape.commonFlags);
    b.u16At(blocks.common, NodeCommon::kInstanceCount, shape.count);
    b.f32At(blocks.common, NodeCommon::kRandomSizeBase, 1.0f);
    blocks.particle = b.addBlock(NodeBlock::kBlockBytes + 16);
    b.name(blocks.particle, ParticleBlock::kNodeTexture, kTextureName);
    if (shape.anim)
        b.name(blocks.particle, ParticleBlock::kNodeAnim, kAnimName);
    nodeCurve(b, blocks.particle, NodeBlock::kColourCurve, constantCurve({255.0f, 128.0f, 64.0f, 255.0f}));
    nodeCurve(b, blocks.particle, NodeBlock::kShapeCurve, constantCurve({1.0f, 0.0f, 0.0f, 0.0f}));
    blocks.third = b.addBlock(64);
    if (shape.more)
        shape.more(b, blocks);
    const u32 draw = b.addDrawBlock();
    b.element(0, {{blocks.common, 0},
                  {blocks.particle, kNodeKind},
                  {blocks.third, shape.thirdTag},
                  {draw, shape.drawTag}});
    return b.build();
}

// The animation: group 0 in grid form, group 1 listing two cells.
inline std::vector<u8> nodeAnimFile() {
    std::vector<u8> body(2 * NodeAnimGroup::kBytes + 2 * NodeAnimGroup::kCellBytes, 0);
    auto put = [&body](u32 at, const void* v, u32 bytes) { std::memcpy(body.data() + at, v, bytes); };
    const u32 cellsAt = 2 * NodeAnimGroup::kBytes;
    put(NodeAnimGroup::kOriginX, &kGridOrigin[0], 4);
    put(NodeAnimGroup::kOriginY, &kGridOrigin[1], 4);
    put(NodeAnimGroup::kColumns, &kGridColumns, 2);
    put(NodeAnimGroup::kCellCount, &kGridCells, 2);
    put(NodeAnimGroup::kCellSize, &kGridCellSize, 2);
    put(NodeAnimGroup::kBytes + NodeAnimGroup::kCells, &cellsAt, 4);
    const u16 cell0[3] = {0, 0, 8};
    const u16 cell1[3] = {static_cast<u16>(kListCell1[0]), static_cast<u16>(kListCell1[1]), kListCell1Size};
    put(cellsAt, cell0, sizeof cell0);
    put(cellsAt + NodeAnimGroup::kCellBytes, cell1, sizeof cell1);
    // Sized once and copied: GCC 12 at -O2 sees a write out of bounds in a range insert.
    std::vector<u8> file(sizeof(EffectAnimFileHeader) + body.size());
    const EffectAnimFileHeader header{kEffectAnimMagic, kEffectAnimVersion, static_cast<u32>(body.size()), 0};
    std::memcpy(file.data(), &header, sizeof header);
    if (!body.empty())
        std::memcpy(file.data() + sizeof header, body.data(), body.size());
    return file;
}

// The 24 record bytes as the layout places them (little-endian).
inline std::array<u8, 24> encodeInstance(f32 x, f32 y, f32 z, const std::array<u8, 4>& colour, u16 size,
                                         u16 cell, u16 spin, u16 rotation) {
    std::array<u8, 24> out{};
    auto putF = [&out](u32 at, f32 v) { std::memcpy(out.data() + at, &v, 4); };
    auto putU16 = [&out](u32 at, u16 v) {
        out[at] = static_cast<u8>(v);
        out[at + 1] = static_cast<u8>(v >> 8);
    };
    putF(0, x);
    putF(4, y);
    putF(8, z);
    for (u32 k = 0; k < 4; ++k)
        out[12 + k] = colour[k];
    putU16(16, size);
    putU16(18, cell);
    putU16(20, spin);
    putU16(22, rotation);
    return out;
}

// The seed's table floats, read as the instances read them.
inline f32 tableFloat(u32 offset) {
    return EffectRandomTable::sFloats[(kSeed + offset) & EffectRandomTable::kMask];
}

class NodeFixture : public ResourceFolderTest {
protected:
    static constexpr u32 kArenaBytes = 1u << 20;

    void SetUp() override {
        ResourceFolderTest::SetUp();
        mScope.emplace();
        mTexture = effect_fixtures::memoryTexture(kTextureName, kTextureWidth, kTextureHeight);
        ASSERT_TRUE(mTexture);
        mAnim = effect_fixtures::resourceFromBytes(&rEffectAnim::sDTI, kAnimName, nodeAnimFile());
        ASSERT_TRUE(mAnim);
        ASSERT_TRUE(mDevice.ready());
        mGpu = sGpuParticle::setUp(kArenaBytes, kArenaBytes, kArenaBytes, kArenaBytes);
        ASSERT_NE(mGpu, nullptr);
        mGpu->beginFrame();
    }
    void TearDown() override {
        // The effect first: its managers give their buffers back to the GPU particle system.
        mEffect.reset();
        mList.reset();
        mAnim.reset();
        mTexture.reset();
        if (mGpu != nullptr) {
            mGpu->endFrame();
            sGpuParticle::tearDown();
            mGpu = nullptr;
        }
        mScope.reset();
        ResourceFolderTest::TearDown();
    }
    // `volume`: the owner's particle volume; `owner`: the effect to set up (a plain one when null).
    void build(const NodeShape& shape, u32 volume = 2, std::unique_ptr<uEffect> owner = nullptr) {
        mEffect.reset();
        mList.reset();
        const std::string name = "fx\\node_list" + std::to_string(mBuilt++);
        mList = effect_fixtures::resourceFromBytes(&rEffectList::sDTI, name.c_str(), nodeList(shape).bytes);
        ASSERT_TRUE(mList);
        mEffect = owner != nullptr ? std::move(owner) : std::make_unique<uEffect>();
        mEffect->setParticleVolume(volume);
        mEffect->setup(mList.as<rEffectList>(), ~0u, ~0u);
        node = dynamic_cast<cParticleNode*>(mEffect->mpManagerTop);
        // The slot as the effect's frame builds it for an unturned, unscaled effect at the origin
        // (the tests step the node without the effect's frame).
        if (node != nullptr && node->mpJointSlot != nullptr) {
            node->mpJointSlot->mPrimaryMatrix = identityMatrix();
            node->mpJointSlot->mScale = {1.0f, 1.0f, 1.0f, 0.0f};
            node->mpJointSlot->mUniformScale = 1.0f;
        }
    }
    // `frames` steps of update then animate; false as soon as an update reports the node finished.
    bool run(u32 frames) {
        for (u32 f = 0; f < frames; ++f) {
            const bool going = node->update();
            node->animate();
            if (!going)
                return false;
        }
        return true;
    }
    // The frame ends and the next begins: every buffer context is emptied.
    void nextFrame() {
        mGpu->endFrame();
        mGpu->beginFrame();
    }
    // Draws into `view` and reads back what the quad buffer was given: bytes 0-23 of the first
    // corner of each quad.
    std::vector<std::array<u8, 24>> drawRecords(batch_test::FixedView& view, u32 alpha = 256) {
        gpu_particle_test::giveLayouts(view);
        nextFrame();
        node->draw(view.draw(), alpha, nullptr);
        std::vector<std::array<u8, 24>> out;
        if (node->mpGpuBuffer == nullptr)
            return out;
        const GpuParticleContext& c = node->mpGpuBuffer->context(view.draw());
        constexpr u32 kQuadBytes = 4 * sizeof(GpuParticleVertex);
        for (u32 i = 0; i < c.mDrawn && c.mpTempVertices != nullptr; ++i) {
            std::array<u8, 24> r{};
            std::memcpy(r.data(), c.mpTempVertices + i * kQuadBytes, r.size());
            out.push_back(r);
        }
        return out;
    }
    // The x of each record, in push order.
    static std::vector<f32> xsOf(const std::vector<std::array<u8, 24>>& records) {
        std::vector<f32> out;
        for (const auto& r : records) {
            f32 x;
            std::memcpy(&x, r.data(), 4);
            out.push_back(x);
        }
        return out;
    }

    std::optional<particle_test::EffectSystemScope> mScope;
    gpu_particle_test::SoftwareGpuScope mDevice; // outlives the GPU particle system's buffers
    sGpuParticle* mGpu = nullptr;
    effect_fixtures::HeldResource mTexture;
    effect_fixtures::HeldResource mAnim;
    effect_fixtures::HeldResource mList;
    std::unique_ptr<uEffect> mEffect;
    cParticleNode* node = nullptr;
    u32 mBuilt = 0;
};

} // namespace node_test
