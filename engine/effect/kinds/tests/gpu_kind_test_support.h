#pragma once

// What the tests of the kinds that draw only through GPU particle buffers build on: a one-element
// effect list of the kind with the particle block the test fills, set up in an effect unit while a
// GPU particle system stands, and a buffer that records what a draw hands it in place of the one
// the generator took.

#include "engine/app/tests/resource_test_support.h"
#include "engine/effect/gpu/gpu_particle_system.h"
#include "engine/effect/particle/tests/particle_test_support.h"
#include "engine/effect/resource/effect_anim.h"
#include "engine/effect/resource/effect_list.h"
#include "engine/effect/resource/effect_list_layout.h"
#include "engine/effect/unit/effect_unit.h"
#include "tests/fixtures/effect/effect_file_builders.h"
#include "tests/fixtures/effect/memory_resources.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace gpu_kind_test {

using effect_fixtures::EflBuilder;

inline constexpr u32 kParticleBlockBytes = 0x240;
inline constexpr u32 kPointKind = 22;
inline constexpr u32 kMassBillboardKind = 8;
inline constexpr const char* kTextureName = "fx\\gpu_kind_test";
inline constexpr const char* kAnimName = "fx\\gpu_kind_test_anim";
inline constexpr u16 kCellWidth = 16;
inline constexpr u16 kCellHeight = 8;
inline constexpr u32 kTextureWidth = 64;
inline constexpr u32 kTextureHeight = 32;
inline constexpr f32 kSetOriginUv[2] = {0.25f, 0.75f};
inline constexpr u16 kSetColumns = 4;
inline constexpr u16 kSetCellCount = 7;
// Particle block: bit 0 of the u16 at +2 attaches a direction.
inline constexpr u32 kHalfWord = 2;
inline constexpr u32 kHalfDirectional = 1u << 0;

struct ElementShape {
    u32 kind = kPointKind;
    u16 capacity = 8;
    // Writes the particle block's fields; `at` is the block's body offset.
    std::function<void(EflBuilder&, u32 at)> particle;
};

inline effect_fixtures::EflImage gpuKindList(const ElementShape& shape) {
    EflBuilder b(1, 1);
    b.baseFps(60.0f);
    const u32 common = b.addCommonBlock();
    b.u32At(common, 0, 1).u32At(common, 4, 1);
    b.u8At(common, 15, 1).u32At(common, 16, 7);
    b.u16At(common, 12, shape.capacity);
    const u32 particle = b.addBlock(kParticleBlockBytes);
    // The MassBillboard names its animation and texture in fields of its own.
    const bool own = shape.kind == kMassBillboardKind;
    b.name(particle, own ? ParticleBlock::kNodeTexture : effect_fixtures::EflLayout::kParticleTexture0,
           kTextureName);
    b.name(particle, own ? ParticleBlock::kNodeAnim : effect_fixtures::EflLayout::kParticleAnim, kAnimName);
    if (shape.particle)
        shape.particle(b, particle);
    const u32 third = b.addBlock(64);
    const u32 draw = b.addDrawBlock();
    b.element(0, {{common, 0}, {particle, shape.kind}, {third, 0}, {draw, 0}});
    return b.build();
}

// A buffer that keeps every call a draw makes of it.
class RecordingBuffer final : public GpuParticleBuffer {
public:
    struct Call {
        enum Kind { Begin, Push, Params, Draw } kind;
        u8 vertex[32] = {};
        rTexture* texture = nullptr;
        s32 origin[2] = {};
        u32 values[3] = {};
        u32 pass = 0;
        u32 count = 0;
        u32 key[2] = {};
        s32 depth = 0;
    };

    RecordingBuffer() : GpuParticleBuffer(kArena, 64) {}

    s32 setDrawParams(cDraw*, rTexture* texture, const s32 origin[2], const u32 values[3]) override {
        Call c{Call::Params};
        c.texture = texture;
        std::memcpy(c.origin, origin, sizeof c.origin);
        std::memcpy(c.values, values, sizeof c.values);
        calls.push_back(c);
        return GpuParticleStatus::kOk;
    }
    s32 begin(cDraw*) override {
        calls.push_back(Call{Call::Begin});
        return beginResult;
    }
    s32 push(cDraw*, const void* vertex) override {
        if (pushRoom == 0)
            return GpuParticleStatus::kRefused;
        --pushRoom;
        Call c{Call::Push};
        std::memcpy(c.vertex, vertex, sizeof c.vertex);
        calls.push_back(c);
        return GpuParticleStatus::kOk;
    }
    s32 draw(cDraw*, u32 pass, u32 count, const u32 sortKey[2], s32 depth) override {
        Call c{Call::Draw};
        c.pass = pass;
        c.count = count;
        c.key[0] = sortKey[0];
        c.key[1] = sortKey[1];
        c.depth = depth;
        calls.push_back(c);
        return GpuParticleStatus::kOk;
    }

    std::vector<Call::Kind> kinds() const {
        std::vector<Call::Kind> out;
        for (const Call& c : calls)
            out.push_back(c.kind);
        return out;
    }
    std::vector<Call> of(Call::Kind kind) const {
        std::vector<Call> out;
        for (const Call& c : calls)
            if (c.kind == kind)
                out.push_back(c);
        return out;
    }

    std::vector<Call> calls;
    s32 beginResult = GpuParticleStatus::kOk;
    u32 pushRoom = ~0u;
};

// An effect of one element of a GPU kind, set up with a GPU particle system standing; the
// element's generator and particles taken from it.
class GpuKindFixture : public ResourceFolderTest {
protected:
    static constexpr u32 kArenaBytes = 0x40000;

    void SetUp() override {
        ResourceFolderTest::SetUp();
        mScope.emplace();
        ASSERT_NE(sGpuParticle::setUp(kArenaBytes, kArenaBytes, kArenaBytes, kArenaBytes), nullptr);
        mTexture = effect_fixtures::memoryTexture(kTextureName, kTextureWidth, kTextureHeight);
        ASSERT_TRUE(mTexture);
        // Two cells of one pattern side by side.
        effect_fixtures::EanImage anim = effect_fixtures::eanFile(1, 2, 0, 0, kCellWidth, kCellHeight);
        anim.putU16(effect_fixtures::EanImage::kBodyStart + 4, 2);
        // The pattern set the GPU draws hand on: its origin in UV, columns and cell count.
        anim.putU32(effect_fixtures::EanImage::kBodyStart + 0x10, std::bit_cast<u32>(kSetOriginUv[0]));
        anim.putU32(effect_fixtures::EanImage::kBodyStart + 0x14, std::bit_cast<u32>(kSetOriginUv[1]));
        anim.putU16(effect_fixtures::EanImage::kBodyStart + 0x18, kSetColumns);
        anim.putU16(effect_fixtures::EanImage::kBodyStart + 0x1a, kSetCellCount);
        mAnim = effect_fixtures::resourceFromBytes(&rEffectAnim::sDTI, kAnimName, anim.bytes);
        ASSERT_TRUE(mAnim);
    }
    void TearDown() override {
        unhookRecorder();
        // The effect first: it holds references on the list, and its generators their buffers.
        mEffect.reset();
        mList.reset();
        mAnim.reset();
        mTexture.reset();
        sGpuParticle::tearDown();
        mScope.reset();
        ResourceFolderTest::TearDown();
    }
    // `effect`: the owner to set up (a plain effect unit when null).
    void build(const ElementShape& shape, std::unique_ptr<uEffect> effect = nullptr) {
        unhookRecorder();
        mEffect.reset();
        mList.reset();
        const std::string name = "fx\\gpu_kind_list" + std::to_string(mBuilt++);
        mList =
            effect_fixtures::resourceFromBytes(&rEffectList::sDTI, name.c_str(), gpuKindList(shape).bytes);
        ASSERT_TRUE(mList);
        mEffect = effect != nullptr ? std::move(effect) : std::make_unique<uEffect>();
        mEffect->setup(mList.as<rEffectList>(), ~0u, ~0u);
    }
    template <class T> T* generator() const {
        return mEffect != nullptr ? dynamic_cast<T*>(mEffect->mpManagerTop) : nullptr;
    }
    // The recorder takes the place of the generator's own buffer until unhooked.
    void hookRecorder(cParticleManager& gen) {
        unhookRecorder();
        mHooked = &gen;
        mOwnBuffer = gen.mpGpuBuffer;
        gen.mpGpuBuffer = &mRecorder;
        mRecorder.calls.clear();
    }
    void unhookRecorder() {
        if (mHooked != nullptr)
            mHooked->mpGpuBuffer = mOwnBuffer;
        mHooked = nullptr;
        mOwnBuffer = nullptr;
    }
    // A new particle of the generator, initialised as the emission initialises it; null when its
    // initialiser refuses it (then freed).
    template <class P> P* spawn(cParticleGenerator& gen) {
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
    effect_fixtures::HeldResource mTexture;
    effect_fixtures::HeldResource mAnim;
    effect_fixtures::HeldResource mList;
    std::unique_ptr<uEffect> mEffect;
    RecordingBuffer mRecorder;
    cParticleManager* mHooked = nullptr;
    GpuParticleBuffer* mOwnBuffer = nullptr;
    u32 mBuilt = 0;
};

// An owner whose hook rewrites the colours and the 8.8 value it is handed.
class HookEffect : public uEffect {
public:
    void particleHook(cParticleManager*, u32* colours, u32 count, void* scalar) override {
        counts.push_back(count);
        for (u32 i = 0; i < count; ++i)
            colours[i] = 0x11000000u + i;
        *static_cast<u32*>(scalar) = 0x321;
    }
    std::vector<u32> counts;
};

} // namespace gpu_kind_test
