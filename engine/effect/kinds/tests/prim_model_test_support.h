#pragma once

// What the primitive-model tests build on: a one-element effect list of kind 6 whose particle block
// the test fills (a band of 8 segments and 4 bands by default), set up in an effect unit as the
// game sets one up, with a texture and a pattern animation of two cells whose texture rectangles
// are known; and particles taken from the generator's pool one at a time.

#include "engine/app/tests/resource_test_support.h"
#include "engine/effect/kinds/prim_model_generator.h"
#include "engine/effect/particle/tests/particle_test_support.h"
#include "engine/effect/resource/effect_anim.h"
#include "engine/effect/resource/effect_list.h"
#include "engine/effect/unit/effect_unit.h"
#include "engine/render/effect/effect_system.h"
#include "tests/fixtures/effect/effect_file_builders.h"
#include "tests/fixtures/effect/memory_resources.h"

#include <gtest/gtest.h>

#include <bit>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace prim_model_test {

using effect_fixtures::EflBuilder;

inline constexpr u32 kPrimModelKind = 6;
// Room for every field the kind reads, then the tests' tracks and sub-blocks.
inline constexpr u32 kPrimTestBlockBytes = 0x400;
inline constexpr u32 kPrimTestTrackA = 0x280;
inline constexpr u32 kPrimTestTrackB = 0x2c0;
inline constexpr u32 kPrimTestTrackC = 0x300;
inline constexpr u32 kPrimTestSubBlock = 0x340;
inline constexpr const char* kPrimTestTexture = "fx\\prim_model_test";
inline constexpr const char* kPrimTestAnim = "fx\\prim_model_test_anim";
// The rectangles (uA, vA, uB, vB) of the animation's two cells.
inline constexpr f32 kPrimTestCells[2][4] = {{0.0f, 0.0f, 0.5f, 0.5f}, {0.5f, 0.25f, 1.0f, 0.75f}};
// Particle block: bit 0 of the u16 at +2 attaches a direction; the pattern flags (u16 at +80) and
// speed (f32 at +88).
inline constexpr u32 kPrimTestHalfWord = 2;
inline constexpr u32 kPrimTestPatternFlags = 80;
inline constexpr u32 kPrimTestPatternSpeed = 88;
// The second scalar's base: the particles' scale.
inline constexpr u32 kPrimTestScaleBase = 40;
// The per-view scratch stride: room for every reservation a test makes.
inline constexpr u32 kPrimTestScratch = 1u << 16;

// Shape word: shape, revolution axis, the two model-matrix modes (6: none) and the view-angle mode.
// Its bits 16-19 are the colour fade mode (the u16 at +370), which PrimShape::fadeMode gives.
constexpr u32 primShapeWord(u32 shape, u32 modeA = 0, u32 modeB = 6, u32 viewFade = 0, u32 axis = 0) {
    return shape | axis << 4 | modeA << 8 | modeB << 12 | viewFade << 28;
}

struct PrimShape {
    u32 shapeWord = primShapeWord(0);
    u32 variant = 0;
    u16 segments = 8;
    u16 firstSegment = 0;
    u16 lastSegment = 7;
    u16 bands = 4;
    u16 firstBand = 0;
    u16 lastBand = 3;
    u16 fadeMode = 0;
    bool pattern = false; // the element binds the pattern animation
    u16 capacity = 8;
    // More fields; `at` is the particle block.
    std::function<void(EflBuilder&, u32 at)> more;
};

inline effect_fixtures::EflImage primModelList(const PrimShape& shape) {
    using namespace PrimModelBlock;
    EflBuilder b(1, 1);
    b.baseFps(60.0f);
    const u32 common = b.addCommonBlock();
    b.u32At(common, 0, 1).u32At(common, 4, 1);
    b.u8At(common, 15, 1).u32At(common, 16, 7);
    b.u16At(common, 12, shape.capacity);
    const u32 at = b.addBlock(kPrimTestBlockBytes);
    b.name(at, effect_fixtures::EflLayout::kParticleTexture0, kPrimTestTexture);
    if (shape.pattern)
        b.name(at, effect_fixtures::EflLayout::kParticleAnim, kPrimTestAnim);
    b.f32At(at, kPrimTestScaleBase, 1.0f);
    b.u32At(at, kShapeWord, shape.shapeWord | u32{shape.fadeMode} << 16)
        .u8At(at, kShapeVariant, shape.variant);
    b.u16At(at, kSegments, shape.segments)
        .u16At(at, kFirstSegment, shape.firstSegment)
        .u16At(at, kLastSegment, shape.lastSegment);
    b.u16At(at, kBands, shape.bands)
        .u16At(at, kFirstBand, shape.firstBand)
        .u16At(at, kLastBand, shape.lastBand);
    b.u32At(at, kColorA0, 0xFF102030u).u32At(at, kColorA1, 0xFF102030u);
    b.u32At(at, kColorB0, 0x80C0B0A0u).u32At(at, kColorB1, 0x80C0B0A0u);
    if (shape.more)
        shape.more(b, at);
    const u32 third = b.addBlock(64);
    const u32 draw = b.addDrawBlock();
    b.element(0, {{common, 0}, {at, kPrimModelKind}, {third, 0}, {draw, 0}});
    return b.build();
}

// The animation: one pattern of two cells with the rectangles of kPrimTestCells.
inline effect_fixtures::EanImage primModelCells() {
    effect_fixtures::EanImage anim = effect_fixtures::eanFile(1, 2, 0, 0, 16, 8);
    constexpr u32 kFramesAt = effect_fixtures::EanImage::kBodyStart + rEffectAnim::kPatternSize;
    anim.putU16(effect_fixtures::EanImage::kBodyStart + 4, 2);
    for (u32 cell = 0; cell < 2; ++cell)
        for (u32 k = 0; k < 4; ++k)
            anim.putU32(kFramesAt + cell * rEffectAnim::kFrameSize + 8 + 4 * k,
                        std::bit_cast<u32>(kPrimTestCells[cell][k]));
    return anim;
}

// An effect of one primitive-model element; its generator and particles taken from it.
class PrimModelFixture : public ResourceFolderTest {
protected:
    void SetUp() override {
        ResourceFolderTest::SetUp();
        mScope.emplace();
        (*mScope)->allocScratch(kPrimTestScratch);
        mTexture = effect_fixtures::memoryTexture(kPrimTestTexture, 64, 32);
        ASSERT_TRUE(mTexture);
        mAnim = effect_fixtures::resourceFromBytes(&rEffectAnim::sDTI, kPrimTestAnim, primModelCells().bytes);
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
    // `owner`: the effect to set up (a plain effect unit when null).
    void build(const PrimShape& shape, std::unique_ptr<uEffect> owner = nullptr) {
        gen = nullptr;
        mEffect.reset();
        mList.reset();
        // A name of its own each time: the manager shares the entry of a name.
        const std::string name = "fx\\prim_model_list" + std::to_string(mBuilt++);
        mList =
            effect_fixtures::resourceFromBytes(&rEffectList::sDTI, name.c_str(), primModelList(shape).bytes);
        ASSERT_TRUE(mList);
        ASSERT_TRUE(mList.as<rEffectList>()->getElementInfo(0)->isUsable());
        mEffect = owner != nullptr ? std::move(owner) : std::make_unique<uEffect>();
        mEffect->setup(mList.as<rEffectList>(), ~0u, ~0u);
        gen = dynamic_cast<cParticleGeneratorPrimModel*>(mEffect->mpManagerTop);
    }
    // Builds and expects the generator to stand.
    void built(const PrimShape& shape, std::unique_ptr<uEffect> owner = nullptr) {
        build(shape, std::move(owner));
        ASSERT_TRUE(mEffect->generatorsBuilt()) << std::hex << mEffect->mEffectFlags;
        ASSERT_NE(gen, nullptr);
    }
    // A new particle, initialised as the emission initialises it; null when refused (then freed).
    PrimModelParticle* spawn() {
        ParticleRecord* p = gen->allocParticle(0);
        if (p == nullptr)
            return nullptr;
        ParticleSpawnParams params{};
        params.mWeight = 1.0f;
        if (!gen->initParticle(*p, params)) {
            gen->freeParticle(p);
            return nullptr;
        }
        return static_cast<PrimModelParticle*>(p);
    }
    // One step of a particle as the frame gives it: the halves flipped, then the kind's step.
    bool step(PrimModelParticle& p) {
        p.flipBuffers(gen->mFrameFlagsTemplate);
        return gen->updateParticle(p);
    }

    std::optional<particle_test::EffectSystemScope> mScope;
    effect_fixtures::HeldResource mTexture;
    effect_fixtures::HeldResource mAnim;
    effect_fixtures::HeldResource mList;
    std::unique_ptr<uEffect> mEffect;
    cParticleGeneratorPrimModel* gen = nullptr;
    u32 mBuilt = 0;
};

} // namespace prim_model_test
