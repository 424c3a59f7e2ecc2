// The light-shaft kind as a whole: how its start picks the draw code and axes, a particle's birth,
// step (direction, size, the owner's hook) and post-update, what its slice draws record for the particles'
// values (cell, colour, alpha, fade, position block) and when they record nothing, and in unit mode the one
// unit a particle drives: its move line, its cookie texture's references, what it is written each frame, its
// end with the particle, and the particle that goes when no unit can be had. The slices' arithmetic is the
// slice tests'.
#include "engine/effect/kinds/light_shaft_generator.h"

#include "engine/app/unit/unit_manager.h"
#include "engine/effect/draw/kind_routines.h"
#include "engine/effect/draw/tests/particle_batch_fakes.h"
#include "engine/effect/kinds/light_shaft_slices.h"
#include "engine/effect/kinds/tests/billboard_test_support.h"
#include "engine/effect/particle/billboard_axes.h"
#include "engine/effect/particle/draw_material.h"
#include "engine/effect/particle/effect_joint_slot.h"
#include "engine/effect/unit/synchro_lights.h"
#include "engine/render/device/texture_resource.h"
#include "engine/render/effect/effect_system.h"
#include "engine/render/prim/prim_features.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace light_shaft_generator_test {

using batch_test::FixedView;
using batch_test::RecordingBatch;
using billboard_test::EflBuilder;

constexpr u32 kShaftKind = 21;
constexpr u32 kModeWord = 24;
constexpr u32 kModeOwnsUnits = 1u << 16;
constexpr u32 kHalfWord = 2;
constexpr u16 kHalfDirectional = 1;
constexpr u32 kDirectionBlockAt = 62;
constexpr u32 kMaterialAt = 0x1f0;
// Beam axis +y (code 2), Euler order 0, no facing axis (6).
constexpr u32 kAxisWord = 0x602;
constexpr u32 kSpawnedLine = 30;
constexpr u32 kEventLine = 31;
// The pattern's two cells' texture rectangles.
constexpr f32 kCellRects[2][4] = {{0.0f, 0.0f, 0.25f, 0.5f}, {0.25f, 0.0f, 0.5f, 0.5f}};

struct ShaftShape {
    u32 count = 3;
    f32 farAlpha = 1.0f;
    bool units = false;
    bool pattern = true;     // false: the bound animation shows no pattern table
    u16 half = 0;            // the particle block's flags at +2
    u32 materialFlags = ~0u; // a direction block with these flags; ~0u: none
    u32 axisWord = kAxisWord;
    u32 hook = 0; // the mode word's owner-hook bits
};

// An owner whose particle hook rewrites the colours and scalar it is handed, and counts its calls.
class HookEffect : public uEffect {
public:
    void particleHook(cParticleManager*, u32* colours, u32 count, void* scalar) override {
        counts.push_back(count);
        for (u32 i = 0; i < count; ++i)
            colours[i] = 0x11000000u + static_cast<u32>(counts.size());
        *static_cast<u32*>(scalar) = 0x321;
    }
    std::vector<u32> counts;
};

// The kind binds its animation or is not created, and an animation of no body does not load: a
// pattern table missing at the particles' birth is the bound animation's body hidden meanwhile.
class HiddenPatternTable {
public:
    explicit HiddenPatternTable(rEffectAnim* anim) : mpAnim(anim), mSize(anim->mBodySize) {
        anim->mBodySize = 0;
    }
    ~HiddenPatternTable() { mpAnim->mBodySize = mSize; }
    HiddenPatternTable(const HiddenPatternTable&) = delete;
    HiddenPatternTable& operator=(const HiddenPatternTable&) = delete;

private:
    rEffectAnim* mpAnim;
    u32 mSize;
};

class LightShaftGeneratorTest : public billboard_test::BillboardFixture {
protected:
    LightShaftGeneratorTest() : mView(identityMatrix(), batch_test::perspective(1.0f, 100.0f)) {}

    void SetUp() override {
        BillboardFixture::SetUp();
        mSavedUnits = sUnit::mpInstance;
        mUnits = std::make_unique<sUnit>(32, 64);
        mAnim.reset();
        effect_fixtures::EanImage anim =
            effect_fixtures::eanFile(1, 2, 0, 0, billboard_test::kCellWidth, billboard_test::kCellHeight);
        anim.putU16(effect_fixtures::EanImage::kBodyStart + 4, 2);
        for (u32 f = 0; f < 2; ++f)
            std::memcpy(&anim.bytes[effect_fixtures::EanImage::kBodyStart + 32 + 24 * f + 8], kCellRects[f],
                        sizeof kCellRects[f]);
        mAnim = effect_fixtures::resourceFromBytes(&rEffectAnim::sDTI, billboard_test::kAnimName, anim.bytes);
        ASSERT_TRUE(mAnim);
    }
    void TearDown() override {
        mHidden.reset();
        // The effect before the units its particles point at.
        mEffect.reset();
        mUnits.reset();
        sUnit::mpInstance = mSavedUnits;
        BillboardFixture::TearDown();
    }

    // `owner`: the effect to set up (a plain effect unit when null).
    void buildShaft(const ShaftShape& s = {}, std::unique_ptr<uEffect> owner = nullptr) {
        mHidden.reset();
        build({kShaftKind, 0, 8,
               [s](EflBuilder& b, u32 at) {
                   b.u16At(at, kHalfWord, s.half);
                   b.u32At(at, LightShaftBlock::kPacketWord, 0xABCD1234u);
                   b.u32At(at, LightShaftBlock::kAxisWord, s.axisWord | s.count << 16);
                   b.f32At(at, LightShaftBlock::kFarAlpha, s.farAlpha);
                   b.f32At(at, LightShaftBlock::kNearDistance, 1.0f);
                   b.f32At(at, LightShaftBlock::kFarDistance, 5.0f);
                   b.f32At(at, LightShaftBlock::kNearWidth, 2.0f);
                   b.f32At(at, LightShaftBlock::kFarWidth, 6.0f);
                   // Control values 1/3 and 2/3: the slices spread evenly.
                   b.f32At(at, LightShaftBlock::kSpacingCurve, 1.0f / 3.0f);
                   b.f32At(at, LightShaftBlock::kSpacingCurve + 4, 2.0f / 3.0f);
                   if (s.materialFlags != ~0u) {
                       b.u16At(at, kDirectionBlockAt, kMaterialAt);
                       b.u32At(at, kMaterialAt, s.materialFlags);
                       b.f32At(at, kMaterialAt + 16, 0.0f);    // near zero
                       b.f32At(at, kMaterialAt + 20, 10.0f);   // near full
                       b.f32At(at, kMaterialAt + 24, 1000.0f); // far full
                       b.f32At(at, kMaterialAt + 28, 2000.0f); // far zero
                       b.f32At(at, kMaterialAt + 44, 1.5f);    // the position block's value
                   }
                   b.u32At(at, kModeWord, (s.units ? kModeOwnsUnits : 0u) | s.hook);
               }},
              std::move(owner));
        ASSERT_TRUE(mEffect->generatorsBuilt());
        gen = generator<cParticleGeneratorLightShaft>();
        ASSERT_NE(gen, nullptr);
        // The world frame the generator's transform gives under an unturned, unscaled joint.
        gen->mScaledAxisX = {1.0f, 0.0f, 0.0f, 0.0f};
        gen->mScaledAxisY = {0.0f, 1.0f, 0.0f, 0.0f};
        gen->mScaledAxisZ = {0.0f, 0.0f, 1.0f, 0.0f};
        if (!s.pattern) {
            ASSERT_EQ(gen->mpElementInfo->mpEffectAnim, mAnim.as<rEffectAnim>());
            mHidden.emplace(mAnim.as<rEffectAnim>());
        }
    }
    // A new particle at `at` with fixed values in both halves: unturned, size 1, intensity 1.5,
    // showing pattern frame `frame` (the cursor not playing).
    ShaftParticle* shaftAt(const Vector4& at, u32 colour = 0xC0203040u, f32 frame = 0.0f) {
        auto* p = spawn<ShaftParticle>(*gen);
        EXPECT_NE(p, nullptr);
        if (p == nullptr)
            return nullptr;
        for (u32 h = 0; h < 2; ++h) {
            p->mPos[h] = at;
            p->mRotation[h] = {};
            p->mDirection[h] = {0.0f, 0.0f, 1.0f, 0.0f};
            p->mScalarB[h] = 1.0f;
            p->mColor[h] = colour;
            p->mScalarA8[h] = 0x180;
            p->mPatternFrame[h] = frame;
        }
        p->mPattern.mFlags = 0;
        p->mTexIndex = 9;
        return p;
    }
    void draw(u32 alpha = 256) { gen->draw(mView.draw(), alpha, nullptr); }
    std::vector<u32> sliceAlphas() const {
        std::vector<u32> out;
        for (u32 i = 0; i < mRecorder.commandCount(); ++i)
            out.push_back(mRecorder.vertexWord(i, 0, 3) >> 24);
        return out;
    }
    rTexture* texture() const { return mTexture.as<rTexture>(); }
    static uSynchroLightShaft* unitOf(const ShaftParticle& p) {
        return static_cast<uSynchroLightShaft*>(p.mpUnit);
    }

    cParticleGeneratorLightShaft* gen = nullptr;
    RecordingBatch mRecorder;
    FixedView mView;
    std::unique_ptr<sUnit> mUnits;
    sUnit* mSavedUnits = nullptr;
    std::optional<HiddenPatternTable> mHidden;
};

TEST_F(LightShaftGeneratorTest, StartPicksTheDrawCodeByModeAndTakesTheAxisWord) {
    EXPECT_EQ(cParticleGeneratorLightShaft::sDTI.parent(), &cParticleGenerator::sDTI);
    EXPECT_EQ(cParticleGeneratorLightShaft::sDTI.category(), kMemEffect);
    struct Case {
        const char* what;
        ShaftShape shape;
        u8 code;
    } cases[] = {
        {"slices", {}, 14},
        {"slices with a direction", {3, 1.0f, false, true, kHalfDirectional, 0}, 38},
        {"units", {3, 1.0f, true}, 55},
        {"units even with a direction", {3, 1.0f, true, true, kHalfDirectional, 0}, 55},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        buildShaft(c.shape);
        EXPECT_EQ(gen->mDrawCode, c.code);
        EXPECT_EQ(gen->unitMode(), c.shape.units);
    }

    // Bits 0-3 the beam axis, 4-7 the Euler order, 8-11 the facing axis; a facing axis sets the
    // particles' orientation flag.
    for (const u32 word : {0x512u, 0x602u}) {
        SCOPED_TRACE(word);
        ShaftShape shape;
        shape.axisWord = word;
        buildShaft(shape);
        EXPECT_EQ((gen->mDrawBits >> 20) & 0xFu, word & 0xFu);
        EXPECT_EQ((gen->mDrawBits >> 16) & 0xFu, (word >> 4) & 0xFu);
        EXPECT_EQ((gen->mDrawBits >> 24) & 0xFu, (word >> 8) & 0xFu);
        EXPECT_EQ((gen->mFrameFlagsTemplate & 0x4000u) != 0, (word >> 8) != 6);
    }
}

// At birth: the block's colour pick in both halves, the blend code in the sort key, the pattern
// started; a step's current half takes the base colour again and the particle lives on.
TEST_F(LightShaftGeneratorTest, AParticleIsBornWithTheBlocksColourAndKeyAndStepsItsColour) {
    struct Case {
        const char* what;
        bool units;
    } cases[] = {{"slices", false}, {"units", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        build({kShaftKind, 0, 8, [&c](EflBuilder& b, u32 at) {
                   b.u32At(at, kModeWord, c.units ? kModeOwnsUnits : 0u);
                   b.u8At(at, LightShaftKindBlock::kBlendCode, 0xA5);
                   b.u32At(at, LightShaftKindBlock::kColorA0, 0xFF112233u);
                   b.u32At(at, LightShaftKindBlock::kColorA1, 0xFF112233u);
                   b.u32At(at, LightShaftBlock::kAxisWord, kAxisWord | 3u << 16);
               }});
        ASSERT_TRUE(mEffect->generatorsBuilt());
        gen = generator<cParticleGeneratorLightShaft>();
        ASSERT_NE(gen, nullptr);
        auto* p = spawn<ShaftParticle>(*gen);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->mColor[0], 0xFF112233u);
        EXPECT_EQ(p->mColor[1], 0xFF112233u);
        EXPECT_EQ((p->mDrawKey[0] >> 5) & 0x7FFu, 0xA5u);
        EXPECT_EQ(p->mDrawKey[1], gen->mPacketFlags);
        EXPECT_NE(p->mParticleState & kParticleStatePatternBound, 0u);
        EXPECT_EQ(p->mPatternFrame[0], p->mPatternFrame[1]);

        p->mBaseColor = 0x80AABBCCu;
        ASSERT_TRUE(gen->updateParticles());
        EXPECT_EQ(gen->mpActiveHead, p);
        EXPECT_EQ(gen->getActiveCount(), 1u);
        EXPECT_EQ(p->mColor[p->currentHalf()], 0x80AABBCCu);
        EXPECT_EQ(p->mColor[p->previousHalf()], 0xFF112233u);
    }
}

// The post-update carries each particle's motion direction into its direction pair, not into the
// rotation before it.
TEST_F(LightShaftGeneratorTest, ThePostUpdateGivesTheDirectionPairTheVertexBlocksDirection) {
    buildShaft();
    ShaftParticle* p = shaftAt({0.0f, 0.0f, -10.0f, 0.0f});
    ASSERT_NE(p, nullptr);
    for (u32 h = 0; h < 2; ++h)
        p->mRotation[h] = {0.1f, 0.2f, 0.3f, 0.0f};
    u8* block = gen->vertexBlockOf(*p);
    ASSERT_NE(block, nullptr);
    const Vector4 direction{0.0f, 3.0f, 4.0f, 0.0f};
    std::memcpy(block, &direction, sizeof direction);
    gen->postUpdate();
    for (u32 h = 0; h < 2; ++h) {
        SCOPED_TRACE(h);
        EXPECT_FLOAT_EQ(p->mDirection[h].x, 0.0f);
        EXPECT_FLOAT_EQ(p->mDirection[h].y, 0.6f);
        EXPECT_FLOAT_EQ(p->mDirection[h].z, 0.8f);
        EXPECT_FLOAT_EQ(p->mRotation[h].z, 0.3f);
    }
}

// A beam along +y from (2, 0, -10): slices at 1, 3 and 5 along it, each carrying the particle's
// colour, cell, texture index and the block's word; the cell follows the pattern frame, a frame
// outside the pattern shows cell 0.
TEST_F(LightShaftGeneratorTest, EachSliceIsAQuadOfTheParticlesColourCellAndBlockWord) {
    struct Case {
        f32 frame;
        u16 u; // the cell's left texel
    } cases[] = {{0.0f, 0}, {1.0f, 16}, {7.0f, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frame);
        mRecorder.clear();
        buildShaft();
        ShaftParticle* p = shaftAt({2.0f, 0.0f, -10.0f, 0.0f}, 0xC0203040u, c.frame);
        ASSERT_NE(p, nullptr);
        // The particle's second key word (no feature bits) becomes each slice command's state.
        p->mDrawKey[1] = 0x00024000u;
        draw();
        ASSERT_EQ(mRecorder.commandCount(), 3u);
        for (u32 i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            EXPECT_NEAR(mRecorder.vertexFloat(i, 0, 0), 2.0f, 1e-5f);
            EXPECT_NEAR(mRecorder.vertexFloat(i, 0, 1), 1.0f + 2.0f * i, 1e-4f);
            EXPECT_NEAR(mRecorder.vertexFloat(i, 0, 2), -10.0f, 1e-5f);
            EXPECT_EQ(mRecorder.vertexWord(i, 0, 3), 0xC0203040u);
            // Corner 0 (uL, vT), corner 3 (uR, vB) of the 16 x 8 cell.
            EXPECT_EQ(mRecorder.vertexWord(i, 0, 4), u32{c.u});
            EXPECT_EQ(mRecorder.vertexWord(i, 3, 4), (8u << 16) | (c.u + 16u));
            // The block word, then the intensity 0x180 - 0x8000.
            EXPECT_EQ(mRecorder.vertexWord(i, 0, 5), (((0x180u - 0x8000u) & 0xFFFFu) << 16) | 0x1234u);
            EXPECT_EQ(mRecorder.vertexWord(i, 0, 7) >> 16, (9u - 128u) & 0xFFFFu);
            EXPECT_EQ(mRecorder.command(i).mState, 0x00024000u);
        }
    }
}

TEST_F(LightShaftGeneratorTest, WithoutAPatternTableTheCellIsEmpty) {
    buildShaft({3, 1.0f, false, false});
    ShaftParticle* p = shaftAt({0.0f, 0.0f, -10.0f, 0.0f}, 0xC0203040u, 1.0f);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->mParticleState & kParticleStatePatternBound, 0u);
    draw();
    ASSERT_EQ(mRecorder.commandCount(), 3u);
    EXPECT_EQ(mRecorder.vertexWord(0, 0, 4), 0u);
    EXPECT_EQ(mRecorder.vertexWord(0, 3, 4), 0u);
}

// Far alpha factor 0: full alpha at the near slice, half at the middle, none (not drawn) at the far
// one; the draw's alpha scales the particle's first.
TEST_F(LightShaftGeneratorTest, AFarAlphaOfZeroFadesTheSlicesFromTheParticlesAlphaToNothing) {
    struct Case {
        u32 alpha8;
        std::vector<u32> alphas;
    } cases[] = {{256, {192, 96}}, {128, {96, 48}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.alpha8);
        mRecorder.clear();
        buildShaft({3, 0.0f});
        ASSERT_NE(shaftAt({0.0f, 0.0f, -10.0f, 0.0f}, 0xC0203040u), nullptr);
        draw(c.alpha8);
        EXPECT_EQ(sliceAlphas(), c.alphas);
    }
}

TEST_F(LightShaftGeneratorTest, ASingleSliceSitsAtTheNearEnd) {
    buildShaft({1, 0.0f});
    ASSERT_NE(shaftAt({0.0f, 0.0f, -10.0f, 0.0f}, 0xC0203040u), nullptr);
    draw();
    ASSERT_EQ(mRecorder.commandCount(), 1u);
    EXPECT_NEAR(mRecorder.vertexFloat(0, 0, 1), 1.0f, 1e-5f);
    EXPECT_EQ(sliceAlphas(), std::vector<u32>{192});
    // The near width 2: corner offsets of 1.
    EXPECT_EQ(static_cast<s16>(mRecorder.vertexWord(0, 0, 6) >> 16), -1);
    EXPECT_EQ(static_cast<s16>(mRecorder.vertexWord(0, 3, 6) >> 16), 1);
}

TEST_F(LightShaftGeneratorTest, NothingIsDrawnWithoutSlicesAlphaOrADrawCodeOfTheSlices) {
    struct Case {
        const char* what;
        ShaftShape shape;
        u32 colour;
        u32 alpha8;
        s32 code; // forced after the start; -1 keeps it
    } cases[] = {
        {"slice count 0", {0}, 0xC0203040u, 256, -1},
        {"draw alpha 0", {}, 0xC0203040u, 0, -1},
        {"particle alpha 0", {}, 0x00203040u, 256, -1},
        {"unit mode", {3, 1.0f, true}, 0xC0203040u, 256, -1},
        {"another kind's code", {}, 0xC0203040u, 256, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mRecorder.clear();
        buildShaft(c.shape);
        ASSERT_NE(shaftAt({0.0f, 0.0f, -10.0f, 0.0f}, c.colour), nullptr);
        if (c.code >= 0)
            gen->mDrawCode = static_cast<u8>(c.code);
        const u32 begun = mRecorder.batchesBegun;
        draw(c.alpha8);
        EXPECT_EQ(mRecorder.commandCount(), 0u);
        // A beam without slices leaves the batch list alone.
        if (c.shape.count == 0) {
            EXPECT_EQ(mRecorder.batchesBegun, begun);
        }
    }
    // Animate does nothing outside unit mode.
    buildShaft();
    ASSERT_NE(shaftAt({0.0f, 0.0f, -10.0f, 0.0f}), nullptr);
    gen->animate();
    EXPECT_EQ(gen->mpActiveHead->mpUnit, nullptr);
    EXPECT_EQ(mUnits->getLine(kSpawnedLine).getUnitNum(), 0u);
}

// The directed draw: each particle faded by its own distance (0 at the eye, full from 10 on) with
// material bit 2, and every slice of a particle carries the particle's position block.
TEST_F(LightShaftGeneratorTest, TheDirectedDrawFadesEachParticleAndNamesItsPositionOnItsSlices) {
    buildShaft({3, 1.0f, false, true, kHalfDirectional,
                kDrawMaterialPerParticleFade | kDrawMaterialDistanceFade | kDrawMaterialOcclusionPoint});
    ASSERT_EQ(gen->mDrawCode, 38);
    // Distances 5 and 20 from the eye at the origin (the slices' own offsets aside).
    ASSERT_NE(shaftAt({0.0f, 0.0f, -5.0f, 0.0f}, 0xFF203040u), nullptr);
    ASSERT_NE(shaftAt({0.0f, 0.0f, -20.0f, 0.0f}, 0xFF203040u), nullptr);
    draw();
    ASSERT_EQ(mRecorder.commandCount(), 6u);
    for (u32 i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        const f32 z = mRecorder.vertexFloat(i, 0, 2);
        const bool nearOne = z > -10.0f;
        EXPECT_EQ(mRecorder.vertexWord(i, 0, 3) >> 24, nearOne ? (255u * 128u) >> 8 : 255u);
        const auto* block = static_cast<const PrimFeatureBlock*>(mRecorder.command(i).mpStateBlock);
        const f32* point = block != nullptr ? block->mpOcclusionPoint : nullptr;
        ASSERT_NE(point, nullptr);
        EXPECT_EQ(point[2], nearOne ? -5.0f : -20.0f);
        EXPECT_EQ(point[3], 1.5f);
    }
}

// Without the per-particle bit the directed draw fades every particle alike, by the generator's own
// distance from the eye (5 of the fade's 10: half).
TEST_F(LightShaftGeneratorTest, WithoutPerParticleFadeTheGeneratorsDistanceFadesEveryParticle) {
    buildShaft({3, 1.0f, false, true, kHalfDirectional, kDrawMaterialDistanceFade});
    ASSERT_EQ(gen->mDrawCode, 38);
    if (gen->mpJointSlot != nullptr)
        gen->mpJointSlot->mPrimaryMatrix.m[3][2] = -5.0f;
    else
        mEffect->mPos.z = -5.0f;
    ASSERT_EQ(gen->slotPosition().z, -5.0f);
    ASSERT_NE(shaftAt({0.0f, 0.0f, -5.0f, 0.0f}, 0xFF203040u), nullptr);
    ASSERT_NE(shaftAt({0.0f, 0.0f, -20.0f, 0.0f}, 0xFF203040u), nullptr);
    draw();
    EXPECT_EQ(sliceAlphas(), std::vector<u32>(6, (255u * 128u) >> 8));
}

// Each step the direction pair's current half is the vertex block's motion vector, normalised; one
// shorter than 2^-23 is kept as it is.
TEST_F(LightShaftGeneratorTest, AStepGivesTheDirectionTheParticlesMotionVector) {
    struct Case {
        Vector4 motion;
        Vector4 direction;
    } cases[] = {
        {{0.0f, 3.0f, 4.0f, 0.0f}, {0.0f, 0.6f, 0.8f, 0.0f}},
        {{-2.0f, 0.0f, 0.0f, 0.0f}, {-1.0f, 0.0f, 0.0f, 0.0f}},
        {{0x1p-23f, 0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f, 0.0f}}, // exactly 2^-23 long
        {{1e-9f, 2e-9f, -3e-9f, 0.0f}, {1e-9f, 2e-9f, -3e-9f, 0.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.motion.x);
        buildShaft();
        ShaftParticle* p = shaftAt({0.0f, 0.0f, -10.0f, 0.0f});
        ASSERT_NE(p, nullptr);
        u8* block = gen->vertexBlockOf(*p);
        ASSERT_NE(block, nullptr);
        std::memcpy(block, &c.motion, sizeof c.motion);
        ASSERT_TRUE(gen->updateParticles());
        ASSERT_EQ(gen->mpActiveHead, p);
        const Vector4& d = p->mDirection[p->currentHalf()];
        EXPECT_FLOAT_EQ(d.x, c.direction.x);
        EXPECT_FLOAT_EQ(d.y, c.direction.y);
        EXPECT_FLOAT_EQ(d.z, c.direction.z);
    }
}

// A beam whose integrated size falls below 0 ends with that step; reaching 0 exactly it lives.
TEST_F(LightShaftGeneratorTest, ABeamWhoseSizeFallsBelowZeroDies) {
    for (const auto& [step, lives] : {std::pair{-1.0f, true}, std::pair{-1.5f, false}}) {
        SCOPED_TRACE(step);
        buildShaft();
        ShaftParticle* p = shaftAt({0.0f, 0.0f, -10.0f, 0.0f});
        ASSERT_NE(p, nullptr);
        p->mScalarBStep = step;
        p->mParticleState |= cParticleGenerator::kStateScalarBIntegrates;
        gen->updateParticles();
        EXPECT_EQ(gen->mpActiveHead == p, lives);
        EXPECT_EQ(gen->getActiveCount(), lives ? 1u : 0u);
    }
}

// Asked onto a collision surface with a probe of no length, the base placement cannot place the
// particle: no beam is made of it.
TEST_F(LightShaftGeneratorTest, AParticleTheBasePlacementRefusesIsNotMade) {
    constexpr u32 kCollisionFlags = 122;
    constexpr u8 kOnCollision = 1u << 4;
    buildShaft();
    ASSERT_NE(spawn<ShaftParticle>(*gen), nullptr) << "placed as it is";
    std::vector<u8> common(gen->mCommonBlock.data(), gen->mCommonBlock.data() + gen->mCommonBlock.size());
    ASSERT_GT(common.size(), kCollisionFlags);
    common[kCollisionFlags] |= kOnCollision;
    gen->mCommonBlock = EffectDataView(common.data(), static_cast<u32>(common.size()));
    EXPECT_EQ(spawn<ShaftParticle>(*gen), nullptr);
    gen->mCommonBlock = EffectDataView();
}

// With hook bits in the mode word the owner rewrites a particle's colour and scalar at birth (both
// halves) and the current half every step; without them it is never asked.
TEST_F(LightShaftGeneratorTest, TheOwnersHookRewritesTheColourAtBirthAndEveryStep) {
    for (const u32 hook : {0u, 1u, 8u}) {
        SCOPED_TRACE(hook);
        auto owner = std::make_unique<HookEffect>();
        HookEffect* effect = owner.get();
        ShaftShape shape;
        shape.hook = hook;
        buildShaft(shape, std::move(owner));
        auto* p = spawn<ShaftParticle>(*gen);
        ASSERT_NE(p, nullptr);
        const u32 born = p->mColor[0];
        if (hook == 0) {
            EXPECT_TRUE(effect->counts.empty());
            EXPECT_NE(p->mScalarA8[0], 0x321u);
        } else {
            ASSERT_EQ(effect->counts, std::vector<u32>{1u});
            for (u32 h = 0; h < 2; ++h) {
                EXPECT_EQ(p->mColor[h], 0x11000001u) << h;
                EXPECT_EQ(p->mScalarA8[h], 0x321u) << h;
            }
        }
        ASSERT_TRUE(gen->updateParticles());
        if (hook == 0) {
            EXPECT_TRUE(effect->counts.empty());
            EXPECT_EQ(p->mColor[p->currentHalf()], born);
        } else {
            EXPECT_EQ(effect->counts, (std::vector<u32>{1u, 1u}));
            EXPECT_EQ(p->mColor[p->currentHalf()], 0x11000002u);
            EXPECT_EQ(p->mColor[p->previousHalf()], 0x11000001u);
        }
    }
}

// With direction records in the pool a birth writes the particle's record (the material's axis,
// here +y), so a draw before its first step reads the particle's own direction; the last record of
// the pool ends the buffer and is written too. Each step writes them again.
TEST_F(LightShaftGeneratorTest, TheDirectionRecordIsWrittenAtBirthAndEveryStep) {
    constexpr u16 kHalfExtraPoints = (1u << 2) | (1u << 7);
    ShaftShape shape;
    shape.half = kHalfDirectional | kHalfExtraPoints;
    shape.materialFlags = 2u << kDrawMaterialAxisCodeShift;
    buildShaft(shape);
    ASSERT_EQ(gen->mExtraPointSize, sizeof(ParticleDirection));
    ASSERT_GT(gen->mCapacity, 0u);
    for (u32 i = 0; i < gen->mCapacity; ++i) {
        SCOPED_TRACE(i);
        ASSERT_NE(gen->mpFreeHead, nullptr);
        auto& direction =
            *reinterpret_cast<ParticleDirection*>(static_cast<u8*>(gen->mpBuffer) + gen->mExtraPointOffset +
                                                  gen->mpFreeHead->mIndex * gen->mExtraPointSize);
        direction.mLocal = direction.mWorld[0] = direction.mWorld[1] = {9.0f, 9.0f, 9.0f, 9.0f};
        ASSERT_NE(spawn<ShaftParticle>(*gen), nullptr);
        EXPECT_FLOAT_EQ(direction.mLocal.x, 0.0f);
        EXPECT_FLOAT_EQ(direction.mLocal.y, 1.0f);
        EXPECT_FLOAT_EQ(direction.mLocal.z, 0.0f);
        for (u32 c = 0; c < 3; ++c) {
            EXPECT_NE((&direction.mWorld[0].x)[c], 9.0f) << c;
            EXPECT_EQ((&direction.mWorld[0].x)[c], (&direction.mWorld[1].x)[c]) << c;
        }
    }

    // Every step writes the records again.
    const ParticleRecord* first = gen->mpActiveHead;
    ASSERT_NE(first, nullptr);
    auto& again = *reinterpret_cast<ParticleDirection*>(
        static_cast<u8*>(gen->mpBuffer) + gen->mExtraPointOffset + first->mIndex * gen->mExtraPointSize);
    again.mWorld[0] = again.mWorld[1] = {9.0f, 9.0f, 9.0f, 9.0f};
    ASSERT_TRUE(gen->updateParticles());
    for (u32 c = 0; c < 3; ++c)
        EXPECT_NE((&again.mWorld[first->currentHalf()].x)[c], 9.0f) << c;
}

// A beam whose rotation integrates adds its velocity to the previous half each step; one that does
// not move carries the previous half over.
TEST_F(LightShaftGeneratorTest, TheRotationIntegratesItsVelocityOrHolds) {
    buildShaft();
    ShaftParticle* moving = shaftAt({0.0f, 0.0f, -10.0f, 0.0f});
    ShaftParticle* still = shaftAt({1.0f, 0.0f, -10.0f, 0.0f});
    ASSERT_NE(moving, nullptr);
    ASSERT_NE(still, nullptr);
    moving->mRotation[0] = moving->mRotation[1] = {0.1f, 0.2f, 0.3f, 0.0f};
    moving->mRotationVelocity = {0.5f, 0.0f, -0.25f, 0.0f};
    moving->mParticleState |= cParticleGenerator::kStateVectorIntegrates;
    still->mRotation[0] = {0.1f, 0.2f, 0.3f, 0.0f};
    still->mRotation[1] = {0.7f, 0.8f, 0.9f, 0.0f};
    ASSERT_TRUE(gen->updateParticles());
    ASSERT_EQ(gen->getActiveCount(), 2u);
    const Vector4& turned = moving->mRotation[moving->currentHalf()];
    EXPECT_FLOAT_EQ(turned.x, 0.6f);
    EXPECT_FLOAT_EQ(turned.y, 0.2f);
    EXPECT_FLOAT_EQ(turned.z, 0.05f);
    const Vector4& held = still->mRotation[still->currentHalf()];
    const Vector4& before = still->mRotation[still->previousHalf()];
    EXPECT_EQ(held.x, before.x);
    EXPECT_EQ(held.y, before.y);
    EXPECT_EQ(held.z, before.z);
}

// ---- unit mode ----

TEST_F(LightShaftGeneratorTest, EachLiveParticleDrivesOneUnitOnTheSpawnedLineHoldingTheTexture) {
    struct Case {
        bool eventMode;
        u32 line;
        u32 other;
    } cases[] = {{false, kSpawnedLine, kEventLine}, {true, kEventLine, kSpawnedLine}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.eventMode);
        buildShaft({3, 1.0f, true});
        mEffect->setFlag(uBaseEffect::kModeEventMode, c.eventMode);
        constexpr u64 kOwnerGroup = 1ull << 5;
        mEffect->mUnitGroup = kOwnerGroup;
        const s32 held = texture()->mRefCount;
        ShaftParticle* a = shaftAt({0.0f, 0.0f, -10.0f, 0.0f});
        ShaftParticle* b = shaftAt({1.0f, 0.0f, -10.0f, 0.0f});
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        gen->animate();
        ASSERT_NE(unitOf(*a), nullptr);
        ASSERT_NE(unitOf(*b), nullptr);
        EXPECT_NE(unitOf(*a), unitOf(*b));
        EXPECT_EQ(mUnits->getLine(c.line).getUnitNum(), 2u);
        EXPECT_EQ(mUnits->getLine(c.other).getUnitNum(), 0u);
        for (const ShaftParticle* p : {a, b}) {
            EXPECT_EQ(unitOf(*p)->getCookieTexture(), texture());
            EXPECT_EQ(unitOf(*p)->mLink.mFollowed.get(), mEffect.get());
            EXPECT_NE(unitOf(*p)->mUnitGroup & kOwnerGroup, 0u);
        }
        EXPECT_EQ(texture()->mRefCount, held + 2);

        // The next frame keeps the units and their references.
        uSynchroLightShaft* kept = unitOf(*a);
        gen->animate();
        EXPECT_EQ(unitOf(*a), kept);
        EXPECT_EQ(mUnits->getLine(c.line).getUnitNum(), 2u);
        EXPECT_EQ(texture()->mRefCount, held + 2);

        // The units go with the effect, and their references with them.
        mEffect.reset();
        mUnits->reset();
        EXPECT_EQ(mUnits->getLine(c.line).getUnitNum(), 0u);
        EXPECT_EQ(texture()->mRefCount, held);
    }
}

// The unit of a particle at (1, 2, 3) of size 2, intensity 1.5: its range is the size times the
// distance factors, its aim the range's length along +y turned by the particle matrix (which
// carries the size again: 2 x 8); the colour's RGB times the intensity.
TEST_F(LightShaftGeneratorTest, TheUnitIsWrittenFromTheParticleAndTheOwnerEveryFrame) {
    buildShaft({3, 1.0f, true});
    mEffect->setCullingGroup(2);
    (*mScope)->setCullDist(40.0f, 2);
    ShaftParticle* p = shaftAt({1.0f, 2.0f, 3.0f, 0.0f}, 0x80FF3300u, 1.0f);
    ASSERT_NE(p, nullptr);
    for (u32 h = 0; h < 2; ++h)
        p->mScalarB[h] = 2.0f;
    gen->animate();
    uSynchroLightShaft* unit = unitOf(*p);
    ASSERT_NE(unit, nullptr);
    EXPECT_FLOAT_EQ(unit->mLSNear, 2.0f);
    EXPECT_FLOAT_EQ(unit->mLSFar, 10.0f);
    EXPECT_FLOAT_EQ(unit->mLSFov, 2.0f);
    EXPECT_FLOAT_EQ(unit->mPosition.x, 1.0f);
    EXPECT_FLOAT_EQ(unit->mPosition.y, 2.0f);
    EXPECT_FLOAT_EQ(unit->mPosition.z, 3.0f);
    EXPECT_NEAR(unit->mLookAt.x, 1.0f, 1e-5f);
    EXPECT_NEAR(unit->mLookAt.y, 18.0f, 1e-5f);
    EXPECT_NEAR(unit->mLookAt.z, 3.0f, 1e-5f);
    EXPECT_FLOAT_EQ(unit->mColor.x, 0.0f);
    EXPECT_FLOAT_EQ(unit->mColor.y, 0x33 / 255.0f * 1.5f);
    EXPECT_FLOAT_EQ(unit->mColor.z, 1.5f);
    EXPECT_FLOAT_EQ(unit->mColor.w, 0x80 / 255.0f);
    const f32* rect = kCellRects[1];
    EXPECT_EQ(unit->mRegion.x, rect[0]);
    EXPECT_EQ(unit->mRegion.y, rect[1]);
    EXPECT_EQ(unit->mRegion.z, rect[2]);
    EXPECT_EQ(unit->mRegion.w, rect[3]);
    EXPECT_EQ(unit->mLink.mDrawMode, mEffect->getDrawMode());
    EXPECT_EQ(unit->mLink.mViewMask, mEffect->getDrawView());
    EXPECT_EQ(unit->mLink.mDistanceTest, 1u);
    EXPECT_FLOAT_EQ(unit->mLink.mDistanceLimitSq, 1600.0f);

    // The next frame's values reach the same unit; culling group 8 names no distance.
    for (u32 h = 0; h < 2; ++h)
        p->mPos[h] = {4.0f, 5.0f, 6.0f, 0.0f};
    mEffect->setCullingGroup(8);
    gen->animate();
    EXPECT_EQ(unitOf(*p), unit);
    EXPECT_FLOAT_EQ(unit->mPosition.x, 4.0f);
    EXPECT_EQ(unit->mLink.mDistanceTest, 0u);
}

TEST_F(LightShaftGeneratorTest, TheUnitRegionIsThePatternCellOrTheWholeTexture) {
    struct Case {
        const char* what;
        bool pattern;
        f32 frame;
        Vector4 region;
    } cases[] = {
        {"cell 1", true, 1.0f, {0.25f, 0.0f, 0.5f, 0.5f}},
        {"a frame past the pattern: cell 0", true, 9.0f, {0.0f, 0.0f, 0.25f, 0.5f}},
        {"no pattern table", false, 1.0f, {0.0f, 0.0f, 1.0f, 1.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        buildShaft({3, 1.0f, true, c.pattern});
        ShaftParticle* p = shaftAt({0.0f, 0.0f, 0.0f, 0.0f}, 0xFFFFFFFFu, c.frame);
        ASSERT_NE(p, nullptr);
        gen->animate();
        ASSERT_NE(unitOf(*p), nullptr);
        const Vector4& r = unitOf(*p)->mRegion;
        EXPECT_EQ(r.x, c.region.x);
        EXPECT_EQ(r.y, c.region.y);
        EXPECT_EQ(r.z, c.region.z);
        EXPECT_EQ(r.w, c.region.w);
    }
}

TEST_F(LightShaftGeneratorTest, AParticlesUnitIsKilledWhenItsPatternEndsAndTheParticleDies) {
    buildShaft({3, 1.0f, true});
    ShaftParticle* a = shaftAt({0.0f, 0.0f, 0.0f, 0.0f});
    ShaftParticle* b = shaftAt({1.0f, 0.0f, 0.0f, 0.0f});
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    gen->animate();
    uSynchroLightShaft* dying = unitOf(*a);
    uSynchroLightShaft* staying = unitOf(*b);
    ASSERT_NE(dying, nullptr);
    ASSERT_NE(staying, nullptr);
    // A's pattern plays once and reports its end at this step: the particle dies.
    a->mPattern.mFlags = FrameAnimCursor::kPlaying | FrameAnimCursor::kReportEnd;
    a->mPattern.mFrameCount = 2;
    a->mPattern.mLastFrame = 1;
    a->mPattern.mPosition = 1.5f;
    a->mPattern.mStep = 1.0f;
    ASSERT_TRUE(gen->updateParticles());
    EXPECT_EQ(gen->getActiveCount(), 1u);
    EXPECT_FALSE(dying->isAlive());
    EXPECT_TRUE(staying->isAlive());
    // The survivor keeps its unit; no new one is made for it.
    gen->animate();
    EXPECT_EQ(unitOf(*b), staying);
    EXPECT_EQ(gen->mpActiveHead, b);
    EXPECT_EQ(gen->mpActiveHead->mpNext, nullptr);
}

TEST_F(LightShaftGeneratorTest, AParticleWhoseUnitCannotBeHadIsFreed) {
    struct Case {
        const char* what;
        u32 lines; // 0: no unit manager
    } cases[] = {{"no unit manager", 0}, {"no spawned-unit line", 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        buildShaft({3, 1.0f, true});
        mUnits.reset();
        sUnit::mpInstance = nullptr;
        if (c.lines != 0)
            mUnits = std::make_unique<sUnit>(c.lines, 64);
        const s32 held = texture()->mRefCount;
        ASSERT_NE(shaftAt({0.0f, 0.0f, 0.0f, 0.0f}), nullptr);
        ASSERT_NE(shaftAt({1.0f, 0.0f, 0.0f, 0.0f}), nullptr);
        gen->animate();
        EXPECT_EQ(gen->mpActiveHead, nullptr);
        EXPECT_EQ(texture()->mRefCount, held);
        mEffect.reset();
        mUnits = std::make_unique<sUnit>(32, 64);
    }
}

} // namespace light_shaft_generator_test
