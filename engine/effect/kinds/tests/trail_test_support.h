#pragma once

// What the trail tests build on: a one-element effect of the trail kind (a 64 x 32 texture and a
// two-cell pattern animation available) whose particle block the test fills, set up in an effect
// unit as the game sets one up, and particles taken from its pool and stepped by hand: each step
// flips the halves, puts the particle where the test says and runs the kind's own step.

#include "engine/app/tests/resource_test_support.h"
#include "engine/effect/gpu/tests/gpu_particle_test_support.h"
#include "engine/effect/kinds/tests/billboard_test_support.h"
#include "engine/effect/kinds/trail_generator.h"
#include "engine/effect/particle/tests/particle_test_support.h"
#include "engine/effect/resource/effect_anim.h"
#include "engine/effect/resource/effect_list.h"
#include "engine/effect/unit/effect_unit.h"
#include "tests/fixtures/effect/effect_file_builders.h"
#include "tests/fixtures/effect/memory_resources.h"

#include <gtest/gtest.h>

#include <bit>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace trail_test {

using effect_fixtures::EflBuilder;
namespace Block = TrailBlock;

inline constexpr u32 kTrailKind = 26;
inline constexpr u32 kBlockBytes = 0x400;
inline constexpr u32 kScalarBBase = 40;      // the size scale's base
inline constexpr u32 kFlagHalf = 2;          // u16: bit 0 the particles carry a direction
inline constexpr u32 kTimedFades = 1u << 24; // trail word option bit 18
inline constexpr u32 kWidthWindowHeld = 1u << 25;
inline constexpr u32 kAlphaFadesOut = 1u << 26;
inline constexpr u32 kOwnDepth = 1u << 0; // particle block +4: a depth per primitive
// Where the tests put tracks, the draw material and the UV-offset block in the particle block.
inline constexpr u32 kTrackAt = 0x300;
inline constexpr u32 kMaterialAt = 0x340;
inline constexpr u32 kUvBlockAt = 0x380;
// Common block fields of the emission: particles a frame and the period (base, range), the element's
// scale and its three axis scales (base, range).
inline constexpr u32 kEmitCountBase = 72;
inline constexpr u32 kEmitPeriodBase = 80;
inline constexpr u32 kElementScale = 64;
inline constexpr u32 kAxisScales = 136;
inline constexpr const char* kTextureName = "fx\\trail_test";
inline constexpr u32 kTextureWidth = 64;
inline constexpr u32 kTextureHeight = 32;
inline constexpr const char* kAnimName = "fx\\trail_test_anim";
// The pattern's two cells: ua, va, ub, vb.
inline constexpr f32 kCellRects[2][4] = {{0.0f, 0.0f, 0.5f, 0.25f}, {0.5f, 0.25f, 1.0f, 0.75f}};

struct TrailShape {
    u16 capacity = 4;  // pool
    u32 trailWord = 8; // N 8, no subdivision, no seams, no options
    u16 interval = 4;
    bool anim = false;
    bool emit = false; // one particle a frame for as long as any test runs
    const char* texture = kTextureName;
    // The third block's tag: emission type in the low nibble, life (sort) mode in the high one;
    // with a life mode the block holds its hold and fade-out frames.
    u32 thirdTag = 0;
    std::function<void(EflBuilder&, u32 at)> particle;
};

inline effect_fixtures::EflImage trailList(const TrailShape& s) {
    EflBuilder b(1, 1);
    b.baseFps(60.0f);
    const u32 common = b.addCommonBlock();
    b.u32At(common, 0, 1).u32At(common, 4, 1);
    b.u8At(common, 15, 1).u32At(common, 16, 7);
    b.u16At(common, 12, s.capacity);
    if (s.emit) {
        b.u16At(common, kEmitCountBase, 1).u16At(common, kEmitPeriodBase, 60000);
        b.f32At(common, kElementScale, 1.0f);
        for (u32 a = 0; a < 3; ++a)
            b.f32At(common, kAxisScales + 8 * a, 1.0f);
    }
    const u32 particle = b.addBlock(kBlockBytes);
    b.name(particle, effect_fixtures::EflLayout::kParticleTexture0, s.texture);
    if (s.anim)
        b.name(particle, effect_fixtures::EflLayout::kParticleAnim, kAnimName);
    b.f32At(particle, kScalarBBase, 1.0f);
    b.u32At(particle, Block::kTrailWord, s.trailWord);
    b.u16At(particle, Block::kInterval, s.interval);
    b.f32At(particle, Block::kTexLengthBase, 1.0f);
    b.f32At(particle, Block::kWidthBase, 1.0f);
    if (s.particle)
        s.particle(b, particle);
    const u32 third = b.addBlock(64);
    if (s.thirdTag != 0)
        b.u16At(third, 4, 100).u16At(third, 8, 100);
    const u32 draw = b.addDrawBlock();
    b.element(0, {{common, 0}, {particle, kTrailKind}, {third, s.thirdTag}, {draw, 0}});
    return b.build();
}

class TrailFixture : public ResourceFolderTest {
protected:
    void SetUp() override {
        ResourceFolderTest::SetUp();
        mScope.emplace();
        (*mScope)->mTempBuffSize = 1u << 20;
        mTexture = effect_fixtures::memoryTexture(kTextureName, kTextureWidth, kTextureHeight);
        ASSERT_TRUE(mTexture);
        effect_fixtures::EanImage anim = effect_fixtures::eanFile(1, 2, 0, 0, 16, 8);
        anim.putU16(effect_fixtures::EanImage::kBodyStart + 4, 2);
        // The two cells' rectangles (after the pattern's 32-byte entry, 24 bytes a cell).
        for (u32 c = 0; c < 2; ++c)
            for (u32 k = 0; k < 4; ++k)
                anim.putU32(effect_fixtures::EanImage::kBodyStart + 32 + 24 * c + 8 + 4 * k,
                            std::bit_cast<u32>(kCellRects[c][k]));
        mAnim = effect_fixtures::resourceFromBytes(&rEffectAnim::sDTI, kAnimName, anim.bytes);
        ASSERT_TRUE(mAnim);
    }
    void TearDown() override {
        mEffect.reset();
        mList.reset();
        mAnim.reset();
        mTexture.reset();
        mScope.reset();
        ResourceFolderTest::TearDown();
    }
    // The effect of one trail element; `effect` the owner to set up (a plain effect unit when null).
    void build(const TrailShape& shape, std::unique_ptr<uEffect> effect = nullptr) {
        mEffect.reset();
        mList.reset();
        const std::string name = "fx\\trail_list" + std::to_string(mBuilt++);
        mList = effect_fixtures::resourceFromBytes(&rEffectList::sDTI, name.c_str(), trailList(shape).bytes);
        ASSERT_TRUE(mList);
        mEffect = effect != nullptr ? std::move(effect) : std::make_unique<uEffect>();
        mEffect->setup(mList.as<rEffectList>(), ~0u, ~0u);
    }
    cParticleGeneratorTrail* generator() const {
        return mEffect != nullptr ? dynamic_cast<cParticleGeneratorTrail*>(mEffect->mpManagerTop) : nullptr;
    }
    // A new particle at `at`, initialised as the emission initialises one; null when refused.
    static TrailParticle* spawn(cParticleGenerator& gen, const Vector4& at = {}) {
        ParticleRecord* p = gen.allocParticle(0);
        if (p == nullptr)
            return nullptr;
        ParticleSpawnParams params{};
        params.mWeight = 1.0f;
        p->mPos[0] = p->mPos[1] = at;
        if (!gen.initParticle(*p, params)) {
            gen.freeParticle(p);
            return nullptr;
        }
        // The base placed it at the joint; the tests say where it is.
        p->mPos[0] = p->mPos[1] = at;
        static_cast<cParticleGeneratorTrail&>(gen).initTrailPoints(static_cast<TrailParticle&>(*p));
        return static_cast<TrailParticle*>(p);
    }
    // One step of the particle to `at`: halves flipped (the age counts it), then the kind's step.
    static bool step(cParticleGeneratorTrail& gen, TrailParticle& p, const Vector4& at) {
        p.flipBuffers(gen.mFrameFlagsTemplate);
        p.mPos[p.currentHalf()] = at;
        return gen.updateParticle(p);
    }

    std::optional<particle_test::EffectSystemScope> mScope;
    gpu_particle_test::SoftwareGpuScope mDevice;
    billboard_test::GpuParticleScope mGpu;
    effect_fixtures::HeldResource mTexture;
    effect_fixtures::HeldResource mAnim;
    effect_fixtures::HeldResource mList;
    std::unique_ptr<uEffect> mEffect;
    u32 mBuilt = 0;
};

} // namespace trail_test
