#include "engine/effect/e2d/tests/e2d_element_test_support.h"
#include "engine/effect/particle/effect_random_table.h"
#include "engine/model/base/model_resource.h"

#include <gtest/gtest.h>

namespace {

using e2d_element_test::E2DOneElement;
using e2d_element_test::E2DPlayRig;
using e2d_element_test::e2dTrackFlags;

// A model of four primitives whose material numbers run backwards: material m is primitive 3 - m.
struct E2DModelOfFour {
    rModel model;
    rModel::Primitive primitives[4];
    E2DModelOfFour() {
        for (u16 i = 0; i < 4; ++i)
            primitives[i].mMaterialNo = static_cast<u16>(3 - i);
        model.mpPrimitive = primitives;
        model.mPrimitiveNum = 4;
    }
    ~E2DModelOfFour() {
        model.mpPrimitive = nullptr;
        model.mPrimitiveNum = 0;
    }
};

constexpr u16 kE2DModelRun = 1u << 0, kE2DModelLoop = 1u << 1, kE2DModelReverse = 1u << 2,
              kE2DModelKill = 1u << 3;

TEST(E2DModel, MaterialAnimationLoopsStopsOrKillsAtItsEnds) {
    struct Case {
        const char* name;
        u16 flags;
        u16 start;
        f32 rate;
        u32 steps;
        f32 material; // below 0: the particle is dead
    };
    // The first step after birth only arms the animation.
    const Case cases[] = {
        {"forward loop continues at material - n", kE2DModelRun | kE2DModelLoop, 2, 1.5f, 3, 1.0f},
        {"forward without loop stops at n - 1", kE2DModelRun, 2, 1.5f, 5, 3.0f},
        {"forward with the kill bit dies", kE2DModelRun | kE2DModelKill, 2, 1.5f, 3, -1.0f},
        {"reverse without loop stops at 0", kE2DModelRun | kE2DModelReverse, 1, 1.0f, 5, 0.0f},
        {"reverse loop past n - 1 wraps to 0", kE2DModelRun | kE2DModelReverse | kE2DModelLoop, 1, 1.5f, 2,
         0.0f},
        {"reverse loop rounds a fraction up", kE2DModelRun | kE2DModelReverse | kE2DModelLoop, 3, 0.5f, 2,
         3.0f},
        {"not running keeps its start", 0, 2, 1.0f, 5, 2.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        E2DOneElement e(0, 4, 0, 0);
        e.particle.u16At(E2DParticle::kMaterialFlags, c.flags);
        e.particle.u16Pair(E2DParticle::kMaterialStart, c.start, 0);
        e.particle.f32At(E2DParticle::kMaterialRate, c.rate);
        E2DModelOfFour four;
        E2DPlayRig rig;
        rig.load(e);
        rig.info(0).mpEffectAnim = &four.model;
        rig.play();
        ASSERT_NE(rig.element(), nullptr);
        rig.steps(c.steps);
        const auto ps = rig.particles<Effect2DModelParticle>();
        if (c.material < 0.0f) {
            EXPECT_TRUE(ps.empty());
        } else {
            ASSERT_EQ(ps.size(), 1u);
            EXPECT_FLOAT_EQ(ps[0]->mMaterial, c.material);
            EXPECT_EQ(ps[0]->mDrawWord & 0xFFu, 3u - static_cast<u32>(c.material));
            EXPECT_EQ(ps[0]->mDrawWord >> 16, c.flags);
        }
        rig.info(0).mpEffectAnim = nullptr;
    }
}

TEST(E2DModel, RandomReverseBitAddsReverseByTheFirstRandom) {
    // Bit 4 of the material flags: the birth's first integer (table entry seed + 1), bit 0, adds 4.
    bool seen[2] = {};
    for (s32 seed = 0; seed < 8; ++seed) {
        SCOPED_TRACE(seed);
        const bool reversed = (EffectRandomTable::sIntegers[seed + 1] & 1u) != 0;
        seen[reversed ? 1 : 0] = true;
        E2DOneElement e(0, 4, 0, 0);
        e.emitter.s32At(E2DEmitter::kSeed, seed);
        e.particle.u16At(E2DParticle::kMaterialFlags, 0x10u);
        E2DModelOfFour four;
        E2DPlayRig rig;
        rig.load(e);
        rig.info(0).mpEffectAnim = &four.model;
        rig.play();
        rig.step();
        const auto* p = rig.particles<Effect2DModelParticle>()[0];
        EXPECT_EQ(p->mDrawWord >> 16, reversed ? 0x14u : 0x10u);
        rig.info(0).mpEffectAnim = nullptr;
    }
    EXPECT_TRUE(seen[0] && seen[1]);
}

TEST(E2DModel, MaterialTrackInRateModeRunsFromTheStartMaterial) {
    // Option bit 0: the track (1 a step) is the rate from start material 0; the first step arms.
    E2DOneElement e(0, 4, 0, 0);
    e.particle.u8At(E2DParticle::kOptionByte, 1);
    e.particle.u16At(E2DParticle::kMaterialFlags, kE2DModelRun | kE2DModelLoop);
    e.particle.u16At(E2DParticle::kPatternTrack, e.particle.floatTrack(e2dTrackFlags(0), {{0, 1.0f, 0.0f}}));
    e.particle.f32At(E2DParticle::kMaterialMax, 3.0f);
    E2DModelOfFour four;
    E2DPlayRig rig;
    rig.load(e);
    rig.info(0).mpEffectAnim = &four.model;
    rig.play();
    rig.steps(3);
    const auto* p = rig.particles<Effect2DModelParticle>()[0];
    EXPECT_FLOAT_EQ(p->mMaterial, 2.0f);
    EXPECT_NE(p->mTrackFlags & E2DTrack::kPatternAnimated, 0u);
    rig.info(0).mpEffectAnim = nullptr;
}

TEST(E2DModel, VectorsMoveBySpeedAndSpinWithDamping) {
    E2DOneElement e(0, 4, 0, 0);
    e.particle.f32Pair(E2DParticle::kScale, 2.0f, 0.0f);
    e.particle.f32Pair(E2DParticle::kVectorA, 1.0f, 0.0f);
    e.particle.f32Pair(E2DParticle::kVectorASpeed + 8, 0.5f, 0.0f); // y speed
    e.particle.f32Pair(E2DParticle::kVectorB + 16, 0.25f, 0.0f);    // z
    e.particle.f32Pair(E2DParticle::kVectorBSpin + 16, 1.0f, 0.0f);
    e.particle.u32At(E2DParticle::kModelFlags, 0x20u | 0x3u); // spin, draw order 3
    e.particle.f32At(E2DParticle::kSpinDamping, 0.5f);
    E2DModelOfFour four;
    E2DPlayRig rig;
    rig.load(e);
    rig.info(0).mpEffectAnim = &four.model;
    rig.play();
    rig.steps(2);
    const auto* p = rig.particles<Effect2DModelParticle>()[0];
    const u32 w = p->writeSlot();
    EXPECT_FLOAT_EQ(p->mVectorA[w].x, 1.0f);
    EXPECT_FLOAT_EQ(p->mVectorA[w].y, 1.0f);
    EXPECT_FLOAT_EQ(p->mVectorA[w].w, 2.0f);
    EXPECT_FLOAT_EQ(p->mVectorB[w].z, 0.25f + 1.0f + 0.5f);
    EXPECT_EQ((p->mDrawWord >> 8) & 0xFu, 3u);
    rig.info(0).mpEffectAnim = nullptr;
}

TEST(E2DModel, ScrollWrapsBothSlotsPastTwo) {
    E2DOneElement e(0, 4, 0, 0);
    const u32 record = e.particle.append(std::vector<u8>(64, 0));
    e.particle.u32At(E2DParticle::kScrollRecord, record);
    e.particle.f32Pair(record + E2DScroll::kU, 1.5f, 0.0f);
    e.particle.f32Pair(record + E2DScroll::kUSpeed, 0.75f, 0.0f);
    e.particle.f32At(record + E2DScroll::kDamping, 1.0f);
    E2DModelOfFour four;
    E2DPlayRig rig;
    rig.load(e);
    rig.info(0).mpEffectAnim = &four.model;
    rig.play();
    ASSERT_NE(rig.element()->extraOffset(), 0u);
    // 1.5, 2.25 (the other slot still 1.5), then 3.0 with 2.25: both past 2, both lowered.
    rig.steps(2);
    const auto* p = rig.particles<Effect2DModelParticle>()[0];
    const auto* scroll = reinterpret_cast<const Effect2DScrollState*>(rig.element()->extraOf(p));
    EXPECT_FLOAT_EQ(scroll->mUV[p->writeSlot()].x, 1.0f);
    EXPECT_FLOAT_EQ(scroll->mUV[p->readSlot()].x, 0.25f);
    EXPECT_NE(p->mTrackFlags & E2DTrack::kScrollUSpeed, 0u);
    rig.info(0).mpEffectAnim = nullptr;
}

TEST(E2DModel, ScrollTrackGivesTheValueOrWhatIsAdded) {
    struct Case {
        const char* name;
        u32 additive;
        f32 u; // after four steps
    };
    // Absolute: the track is the age (4, kept past 2). Additive: 0.75 a step from 0: 2.25 and then
    // 3, where both slots are past 2 and both are lowered.
    const Case cases[] = {{"absolute", 0, 4.0f}, {"additive", 1, 1.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        E2DOneElement e(0, 4, 0, 0);
        const u32 record = e.particle.append(std::vector<u8>(64, 0));
        e.particle.u32At(E2DParticle::kScrollRecord, record);
        const u32 track = c.additive != 0
                              ? e.particle.floatTrack(e2dTrackFlags(0), {{0, 0.75f, 0.0f}})
                              : e.particle.floatTrack(e2dTrackFlags(0), {{0, 0.0f, 0.0f}, {10, 10.0f, 0.0f}});
        e.particle.u32At(record + E2DScroll::kUTrack, track)
            .u32At(record + E2DScroll::kUAdditive, c.additive);
        E2DModelOfFour four;
        E2DPlayRig rig;
        rig.load(e);
        rig.info(0).mpEffectAnim = &four.model;
        rig.play();
        rig.steps(4);
        const auto* p = rig.particles<Effect2DModelParticle>()[0];
        const auto* scroll = reinterpret_cast<const Effect2DScrollState*>(rig.element()->extraOf(p));
        EXPECT_FLOAT_EQ(scroll->mUV[p->writeSlot()].x, c.u);
        EXPECT_NE(p->mTrackFlags & E2DTrack::kScrollUAnimated, 0u);
        rig.info(0).mpEffectAnim = nullptr;
    }
}

TEST(E2DModel, StartRefusesAModelWhoseMaterialTheEffectSystemDoesNotTake) {
    // A material slot with nothing bound is no standard material.
    E2DOneElement e(0, 4, 0, 0);
    E2DModelOfFour four;
    four.model.mMaterialNum = 1;
    E2DPlayRig rig;
    rig.load(e);
    rig.info(0).mpEffectAnim = &four.model;
    rig.play();
    alignas(16) u8 pool[4 * 512] = {};
    Effect2DElement element;
    element.init(&rig.unit(), 4, 512, pool);
    EXPECT_FALSE(element.start(0, 0));
    four.model.mMaterialNum = 0;
    EXPECT_TRUE(element.start(0, 0));
    rig.info(0).mpEffectAnim = nullptr;
}

} // namespace
