#pragma once

// What the billboard tests build on: a one-element effect list of a billboard kind whose particle
// block the test fills, set up in an effect unit as the game sets one up, and particles taken from
// the generator's pool one at a time.

#include "engine/app/tests/resource_test_support.h"
#include "engine/effect/gpu/gpu_particle_system.h"
#include "engine/effect/gpu/tests/gpu_particle_test_support.h"
#include "engine/effect/kinds/billboard_generators.h"
#include "engine/effect/particle/tests/particle_test_support.h"
#include "engine/effect/resource/effect_anim.h"
#include "engine/effect/resource/effect_list.h"
#include "engine/effect/unit/effect_unit.h"
#include "tests/fixtures/effect/effect_file_builders.h"
#include "tests/fixtures/effect/memory_resources.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace billboard_test {

using effect_fixtures::EflBuilder;

// Room for every kind field the family reads (the strip motion sub-block included).
inline constexpr u32 kParticleBlockBytes = 0x240;
inline constexpr u32 kBillboardKind = 0;
inline constexpr u32 kStripKind = 19;
inline constexpr u32 kSizeKind = 20;
inline constexpr u32 kLiteDrawTag = 16;
// The texture every element binds: 64 x 32 texels.
inline constexpr const char* kTextureName = "fx\\billboard_test";
inline constexpr u32 kTextureWidth = 64;
inline constexpr u32 kTextureHeight = 32;
// Its pattern animation: one pattern of two 16 x 8 cells side by side.
inline constexpr const char* kAnimName = "fx\\billboard_test_anim";
inline constexpr u16 kCellWidth = 16;
inline constexpr u16 kCellHeight = 8;

struct ElementShape {
    u32 kind = kBillboardKind;
    u32 drawTag = 0;
    u16 capacity = 8;
    // Writes the particle block's fields; `at` is the block's body offset.
    std::function<void(EflBuilder&, u32 at)> particle;
};

inline effect_fixtures::EflImage billboardList(const ElementShape& shape) {
    EflBuilder b(1, 1);
    b.baseFps(60.0f);
    const u32 common = b.addCommonBlock();
    b.u32At(common, 0, 1).u32At(common, 4, 1);
    b.u8At(common, 15, 1).u32At(common, 16, 7);
    b.u16At(common, 12, shape.capacity);
    const u32 particle = b.addBlock(kParticleBlockBytes);
    b.name(particle, effect_fixtures::EflLayout::kParticleTexture0, kTextureName);
    b.name(particle, effect_fixtures::EflLayout::kParticleAnim, kAnimName);
    if (shape.particle)
        shape.particle(b, particle);
    const u32 third = b.addBlock(64);
    const u32 draw = b.addDrawBlock();
    b.element(0, {{common, 0}, {particle, shape.kind}, {third, 0}, {draw, shape.drawTag}});
    return b.build();
}

// The GPU particle system set up for a test, with an arena of its own and a frame begun; torn
// down (with every buffer still registered) when it goes. Without it no buffer can be had.
class GpuParticleScope {
public:
    static constexpr u32 kVertexBytes = 64u << 10;
    static constexpr u32 kIndexBytes = 16u << 10;

    GpuParticleScope() { enable(); }
    ~GpuParticleScope() { sGpuParticle::tearDown(); }
    GpuParticleScope(const GpuParticleScope&) = delete;
    GpuParticleScope& operator=(const GpuParticleScope&) = delete;

    void enable() {
        mpSystem = sGpuParticle::setUp(kVertexBytes, kIndexBytes, kVertexBytes, kIndexBytes);
        if (mpSystem != nullptr)
            mpSystem->beginFrame();
    }
    void disable() {
        sGpuParticle::tearDown();
        mpSystem = nullptr;
    }
    sGpuParticle* system() const { return mpSystem; }
    // The registered buffers, head first.
    std::vector<GpuParticleBuffer*> buffers() const {
        std::vector<GpuParticleBuffer*> out;
        for (GpuParticleBuffer* b = mpSystem != nullptr ? mpSystem->registryHead() : nullptr; b != nullptr;
             b = b->mpRegistryNext)
            out.push_back(b);
        return out;
    }
    // The locked frame vertex buffer's bytes from `offset` (null outside a frame).
    const u8* frameVertices(u32 offset) const {
        const GpuParticleBufferSet* set = mpSystem != nullptr ? mpSystem->bufferSet() : nullptr;
        if (set == nullptr || set->mpVertexBase == nullptr)
            return nullptr;
        return set->mpVertexBase - set->mVertexOffset + offset;
    }

private:
    sGpuParticle* mpSystem = nullptr;
};

// An effect of one billboard element, set up; the element's generator and particles taken from it.
class BillboardFixture : public ResourceFolderTest {
protected:
    void SetUp() override {
        ResourceFolderTest::SetUp();
        mScope.emplace();
        mTexture = effect_fixtures::memoryTexture(kTextureName, kTextureWidth, kTextureHeight);
        ASSERT_TRUE(mTexture);
        // The pattern's frame count (u16 at entry +4) written in, so that both cells can be shown.
        effect_fixtures::EanImage anim = effect_fixtures::eanFile(1, 2, 0, 0, kCellWidth, kCellHeight);
        anim.putU16(effect_fixtures::EanImage::kBodyStart + 4, 2);
        mAnim = effect_fixtures::resourceFromBytes(&rEffectAnim::sDTI, kAnimName, anim.bytes);
        ASSERT_TRUE(mAnim);
    }
    void TearDown() override {
        // The effect first: it holds references on the list, and the list on the texture.
        mEffect.reset();
        mList.reset();
        mAnim.reset();
        mTexture.reset();
        mScope.reset();
        ResourceFolderTest::TearDown();
    }
    // `effect`: the owner to set up (a plain effect unit when null).
    void build(const ElementShape& shape, std::unique_ptr<uEffect> effect = nullptr) {
        mEffect.reset();
        mList.reset();
        // A name of its own each time: the manager shares the entry of a name.
        const std::string name = "fx\\billboard_list" + std::to_string(mBuilt++);
        mList =
            effect_fixtures::resourceFromBytes(&rEffectList::sDTI, name.c_str(), billboardList(shape).bytes);
        ASSERT_TRUE(mList);
        mEffect = effect != nullptr ? std::move(effect) : std::make_unique<uEffect>();
        mEffect->setup(mList.as<rEffectList>(), ~0u, ~0u);
    }
    template <class T = cParticleGeneratorBillboard> T* generator() const {
        return mEffect != nullptr ? dynamic_cast<T*>(mEffect->mpManagerTop) : nullptr;
    }
    // A new particle of the generator, initialised as the emission initialises it; null when its
    // initialiser refuses it (then freed).
    template <class P = BillboardParticle> P* spawn(cParticleGenerator& gen) {
        ParticleRecord* p = gen.allocParticle(0);
        if (p == nullptr)
            return nullptr;
        ParticleSpawnParams params{};
        params.mWeight = 1.0f;
        if (!gen.initParticle(*p, params)) {
            gen.freeParticle(p);
            return nullptr;
        }
        return static_cast<P*>(p);
    }

    std::optional<particle_test::EffectSystemScope> mScope;
    gpu_particle_test::SoftwareGpuScope mDevice; // outlives the GPU particle system's buffers
    GpuParticleScope mGpu;                       // outlives the effect, which gives its buffer back
    effect_fixtures::HeldResource mTexture;
    effect_fixtures::HeldResource mAnim;
    effect_fixtures::HeldResource mList;
    std::unique_ptr<uEffect> mEffect;
    u32 mBuilt = 0;
};

} // namespace billboard_test
