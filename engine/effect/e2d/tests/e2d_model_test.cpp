/*
 * Checks the particles that draw a model's primitives: the material and its animation, vectors A
 * and B, UV scrolling, colour and scale. A test writes raw words into the particle and emitter
 * blocks, loads them, binds a model to info(0) and only then starts the effect, because start()
 * looks at the bound model. It then steps and reads the particle, where two-slot values have the
 * last step in the write slot and the step before in the read slot. A birth takes its randoms from
 * EffectRandomTable in a fixed order, so the random tests depend on that order and on the seed.
 */
#include "engine/effect/e2d/tests/e2d_element_test_support.h"
#include "engine/effect/particle/effect_random_table.h"
#include "engine/model/base/model_resource.h"

#include <gtest/gtest.h>

namespace {

using e2d_element_test::E2DBlock;
using e2d_element_test::E2DOneElement;
using e2d_element_test::E2DPlayRig;
using e2d_element_test::e2dTrackFlags;

// A model of four primitives whose material numbers run backwards: material m is primitive 3 - m.
struct E2DModelOfFour {
    rModel model;
    rModel::Primitive primitives[4];
    E2DModelOfFour() {
        // Index and number never agree, so a test can tell which of the two a draw word holds:
        // material 1, for example, is primitive 2.
        for (u16 i = 0; i < 4; ++i)
            primitives[i].mMaterialNo = static_cast<u16>(3 - i);
        // The model borrows this struct's own array, so a copied E2DModelOfFour would still point
        // into the first one.
        model.mpPrimitive = primitives;
        model.mPrimitiveNum = 4;
    }
    // Runs before the members are destroyed, and primitives goes before model; clearing the
    // pointer and the count leaves rModel's destructor no array that it does not own.
    ~E2DModelOfFour() {
        model.mpPrimitive = nullptr;
        model.mPrimitiveNum = 0;
    }
};

// Bits of the word at kMaterialFlags; a particle carries the same word in the upper half of its
// draw word.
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
        {"forward loop at exactly n wraps to 0", kE2DModelRun | kE2DModelLoop, 2, 1.0f, 3, 0.0f},
        {"reverse without loop stops at 0", kE2DModelRun | kE2DModelReverse, 1, 1.0f, 5, 0.0f},
        {"reverse with the kill bit lives at 0", kE2DModelRun | kE2DModelReverse | kE2DModelKill, 1, 1.0f, 2,
         0.0f},
        {"reverse with the kill bit dies below 0", kE2DModelRun | kE2DModelReverse | kE2DModelKill, 1, 1.0f,
         3, -1.0f},
        {"reverse loop past n - 1 wraps to 0", kE2DModelRun | kE2DModelReverse | kE2DModelLoop, 1, 1.5f, 2,
         0.0f},
        {"reverse loop rounds a fraction up", kE2DModelRun | kE2DModelReverse | kE2DModelLoop, 3, 0.5f, 2,
         3.0f},
        {"not running keeps its start", 0, 2, 1.0f, 5, 2.0f},
    };
    // Worked through with n = 4: the first forward loop stays at 2 in step 1, reaches 3.5 and then
    // 5, which becomes 5 - 4 = 1. The reverse loop from 1 at 1.5 a step gets to -0.5; plus 4 that
    // is 3.5, which lies past 3 and so becomes 0. From 3 at 0.5 a step it gets to 2.5 and is
    // rounded up to 3.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        E2DOneElement e(0, 4, 0, 0);
        e.particle.u16At(E2DParticle::kMaterialFlags, c.flags);
        e.particle.u16Pair(E2DParticle::kMaterialStart, c.start, 0);
        e.particle.f32At(E2DParticle::kMaterialRate, c.rate);
        E2DModelOfFour four;
        E2DPlayRig rig;
        rig.load(e);
        // Bound between load() and play(), so that the element finds the model when it starts.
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
            // The low byte of the draw word is the primitive found for the material, 3 - m in this
            // model, and bits 16 and up are the material flags. The cast drops no fraction, since
            // the expected materials are whole.
            EXPECT_EQ(ps[0]->mDrawWord & 0xFFu, 3u - static_cast<u32>(c.material));
            EXPECT_EQ(ps[0]->mDrawWord >> 16, c.flags);
        }
        // The model is a local of this loop pass, so the rig lets go of its address before either
        // is destroyed.
        rig.info(0).mpEffectAnim = nullptr;
    }
}

TEST(E2DModel, RandomReverseBitAddsReverseByTheFirstRandom) {
    // Bit 4 of the material flags: the birth's first integer (table entry seed + 1), bit 0, adds 4.
    bool seen[2] = {};
    for (s32 seed = 0; seed < 8; ++seed) {
        SCOPED_TRACE(seed);
        // Repeats the birth's choice from the same table entry: an odd integer turns 0x10 into
        // 0x14, an even one leaves it.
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
    // kPatternTrack is a 16-bit word, so the value that floatTrack returns has to fit in 16 bits.
    e.particle.u16At(E2DParticle::kPatternTrack, e.particle.floatTrack(e2dTrackFlags(0), {{0, 1.0f, 0.0f}}));
    e.particle.f32At(E2DParticle::kMaterialMax, 3.0f);
    E2DModelOfFour four;
    E2DPlayRig rig;
    rig.load(e);
    rig.info(0).mpEffectAnim = &four.model;
    rig.play();
    rig.steps(3);
    const auto* p = rig.particles<Effect2DModelParticle>()[0];
    // 0 in the step that arms, then 1 and 2. The flag checked next shows that the track is still
    // evaluated after birth.
    EXPECT_FLOAT_EQ(p->mMaterial, 2.0f);
    EXPECT_NE(p->mTrackFlags & E2DTrack::kPatternAnimated, 0u);
    rig.info(0).mpEffectAnim = nullptr;
}

TEST(E2DModel, VectorsMoveBySpeedAndSpinWithDamping) {
    E2DOneElement e(0, 4, 0, 0);
    e.particle.f32Pair(E2DParticle::kScale, 2.0f, 0.0f);
    e.particle.f32Pair(E2DParticle::kVectorA, 1.0f, 0.0f);
    // A component takes 8 bytes, base and range, so + 8 is y and + 16 is z.
    e.particle.f32Pair(E2DParticle::kVectorASpeed + 8, 0.5f, 0.0f); // y speed
    e.particle.f32Pair(E2DParticle::kVectorB + 16, 0.25f, 0.0f);    // z
    e.particle.f32Pair(E2DParticle::kVectorBSpin + 16, 1.0f, 0.0f);
    // The low bits carry the draw order, which ends up in bits 8 to 11 of the draw word; 0x20 lets
    // vector B spin, and without it the spin words would do nothing.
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
    // The spin is added first and damped after: 1.0 in step 1, then 1.0 * 0.5 = 0.5 in step 2.
    // Damping before adding would give 0.25 + 0.5 + 0.25 instead.
    EXPECT_FLOAT_EQ(p->mVectorB[w].z, 0.25f + 1.0f + 0.5f);
    EXPECT_EQ((p->mDrawWord >> 8) & 0xFu, 3u);
    rig.info(0).mpEffectAnim = nullptr;
}

TEST(E2DModel, ScrollWrapsBothSlotsPastTwo) {
    E2DOneElement e(0, 4, 0, 0);
    // The scroll record is a run of zero bytes added to the particle block and found through its
    // offset in kScrollRecord; words left at 0 give no track and no speed.
    const u32 record = e.particle.append(std::vector<u8>(64, 0));
    e.particle.u32At(E2DParticle::kScrollRecord, record);
    e.particle.f32Pair(record + E2DScroll::kU, 1.5f, 0.0f);
    e.particle.f32Pair(record + E2DScroll::kUSpeed, 0.75f, 0.0f);
    // Damping is a factor on the speed, so 1 keeps the 0.75 unchanged from step to step.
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
    // The same 2 comes off both slots: 3.0 - 2 = 1.0 and 2.25 - 2 = 0.25. The difference between
    // them stays 0.75, so going from one slot to the other shows no jump.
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
        // The absolute track rises by 1 a frame, so its value equals the age and the step count
        // can be read off the result; the additive one is constant and acts as a speed.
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

TEST(E2DModel, RandomSpinSignBitNegatesTheSpinByItsRandom) {
    // Flags bit 5 spins vector B, bit 6 draws its sign: the birth's sixteenth draw, after the
    // intensity, scale and its speed and the four triples (vector A, its speed, vector B, the spin).
    for (const bool randomSign : {false, true}) {
        bool seen[2] = {};
        for (s32 seed = 0; seed < 8; ++seed) {
            SCOPED_TRACE(testing::Message()
                         << (randomSign ? "random sign" : "fixed sign") << " seed " << seed);
            // 1 for the intensity, 2 for the scale and its speed and 4 times 3 for the triples are
            // 15 draws, so the sign takes entry seed + 16. A draw added or dropped before it would
            // move this index.
            const bool negated = randomSign && (EffectRandomTable::sIntegers[seed + 16] & 1u) != 0;
            seen[negated ? 1 : 0] = true;
            E2DOneElement e(0, 4, 0, 0);
            e.emitter.s32At(E2DEmitter::kSeed, seed);
            e.particle.f32Pair(E2DParticle::kVectorBSpin + 16, 1.0f, 0.0f); // z
            e.particle.u32At(E2DParticle::kModelFlags, 0x20u | (randomSign ? 0x40u : 0u));
            e.particle.f32At(E2DParticle::kSpinDamping, 1.0f);
            E2DModelOfFour four;
            E2DPlayRig rig;
            rig.load(e);
            rig.info(0).mpEffectAnim = &four.model;
            rig.play();
            rig.steps(2);
            const auto* p = rig.particles<Effect2DModelParticle>()[0];
            EXPECT_FLOAT_EQ(p->mSpinB.z, negated ? -1.0f : 1.0f);
            // Vector B starts at 0 and damping 1 keeps the spin, so two steps give plus or minus
            // 2.
            EXPECT_FLOAT_EQ(p->mVectorB[p->writeSlot()].z, negated ? -2.0f : 2.0f);
            rig.info(0).mpEffectAnim = nullptr;
        }
        EXPECT_TRUE(seen[0]);
        EXPECT_EQ(seen[1], randomSign);
    }
}

TEST(E2DModel, WithoutABoundModelTheMaterialPicksPrimitive0AndRunsOverOne) {
    // No model name binds nothing: the element still plays, its material finds no primitive and a
    // run counts one primitive, so a killing run from 0 at 0.5 a step ends when it reaches 1.
    E2DOneElement e(0, 4, 0, 0);
    e.particle.u16At(E2DParticle::kMaterialFlags, kE2DModelRun | kE2DModelKill);
    e.particle.f32At(E2DParticle::kMaterialRate, 0.5f);
    E2DPlayRig rig;
    rig.play(e);
    ASSERT_NE(rig.element(), nullptr);
    ASSERT_EQ(rig.element()->binding()->model(), nullptr);
    // The first step arms the run, the second reaches 0.5.
    for (const f32 material : {0.0f, 0.5f}) {
        rig.step();
        const auto ps = rig.particles<Effect2DModelParticle>();
        ASSERT_EQ(ps.size(), 1u);
        EXPECT_FLOAT_EQ(ps[0]->mMaterial, material);
        EXPECT_EQ(ps[0]->mDrawWord & 0xFFu, 0u);
    }
    // The third step brings 0.5 + 0.5 = 1, the count that a missing model stands for, and the kill
    // bit ends the particle there.
    rig.step();
    EXPECT_TRUE(rig.particles().empty());
}

TEST(E2DModel, VectorBSpinsOnlyWithFlagBit5AndOtherwiseHoldsInBothSlots) {
    struct Case {
        const char* name;
        u32 flags;
        f32 z; // vector B z in the write slot after three steps; the read slot holds the step before
        f32 zBefore;
    };
    // Vector B z 0.25, spin words 1: only bit 5 turns them into a spin.
    const Case cases[] = {{"spin", 0x20u, 3.25f, 2.25f}, {"no spin", 0u, 0.25f, 0.25f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        E2DOneElement e(0, 4, 0, 0);
        e.particle.f32Pair(E2DParticle::kVectorB + 16, 0.25f, 0.0f);
        e.particle.f32Pair(E2DParticle::kVectorBSpin + 16, 1.0f, 0.0f);
        e.particle.u32At(E2DParticle::kModelFlags, c.flags);
        e.particle.f32At(E2DParticle::kSpinDamping, 1.0f);
        E2DModelOfFour four;
        E2DPlayRig rig;
        rig.load(e);
        rig.info(0).mpEffectAnim = &four.model;
        rig.play();
        rig.steps(3);
        const auto* p = rig.particles<Effect2DModelParticle>()[0];
        // 0.25 plus three spins of 1 is 3.25, with 2.25 in the slot before. Without the spin both
        // slots must read 0.25, so a reader of either gets the held value.
        EXPECT_FLOAT_EQ(p->mVectorB[p->writeSlot()].z, c.z);
        EXPECT_FLOAT_EQ(p->mVectorB[p->readSlot()].z, c.zBefore);
        // In a model particle the bit kWidthASpeed marks vector B's spin, whatever its name says.
        EXPECT_EQ(p->mTrackFlags & E2DTrack::kWidthASpeed, c.flags != 0 ? E2DTrack::kWidthASpeed : 0u);
        rig.info(0).mpEffectAnim = nullptr;
    }
}

TEST(E2DModel, VectorTracksKeepTheirRandomsOrLeaveSpeedAndSpinToTheirWords) {
    // Constant vec3 tracks of x = 1 + 2 r. Vector A's randoms are the birth's draws 4-6 (after the
    // intensity, scale and its speed); an animated A keeps them in place of its speed, so vector B's
    // are draws 7-9. Evaluated once, A's speed triple (x 0.5) comes next and B's randoms are draws
    // 10-12, its spin triple (x 0.25) after them.
    const s32 seed = 3;
    // With the table shifted by the seed, f[k] is the birth's k-th draw, counted from 1.
    const f32* f = &EffectRandomTable::sFloats[seed];
    for (const bool atBirth : {false, true}) {
        SCOPED_TRACE(atBirth ? "evaluated at birth" : "animated");
        E2DOneElement e(0, 4, 0, 0);
        e.emitter.s32At(E2DEmitter::kSeed, seed);
        // The second argument of e2dTrackFlags asks for one evaluation at birth. The key is the
        // frame, then base and range of x, then zeros for y and z.
        e.particle.u32At(E2DParticle::kVectorATrack,
                         e.particle.vec3Track(e2dTrackFlags(0, atBirth), {{0, 1.0f, 2.0f, 0, 0, 0, 0}}));
        e.particle.u32At(E2DParticle::kVectorBTrack,
                         e.particle.vec3Track(e2dTrackFlags(0, atBirth), {{0, 1.0f, 2.0f, 0, 0, 0, 0}}));
        e.particle.f32Pair(E2DParticle::kVectorASpeed, 0.5f, 0.0f);
        e.particle.f32Pair(E2DParticle::kVectorBSpin, 0.25f, 0.0f);
        e.particle.u32At(E2DParticle::kModelFlags, 0x20u);
        e.particle.f32At(E2DParticle::kSpinDamping, 1.0f);
        E2DModelOfFour four;
        E2DPlayRig rig;
        rig.load(e);
        rig.info(0).mpEffectAnim = &four.model;
        rig.play();
        rig.steps(3);
        const auto* p = rig.particles<Effect2DModelParticle>()[0];
        const f32 a = 1.0f + 2.0f * f[4];
        const f32 b = 1.0f + 2.0f * f[atBirth ? 10 : 7];
        EXPECT_EQ(p->mTrackFlags & (E2DTrack::kWidthAAnimated | E2DTrack::kWidthBAnimated),
                  atBirth ? 0u : E2DTrack::kWidthAAnimated | E2DTrack::kWidthBAnimated);
        if (atBirth) {
            // Evaluated once, the track only gives the start and the speed words act on it: three
            // steps of 0.5 for A and of 0.25 for B.
            EXPECT_FLOAT_EQ(p->mVectorA[p->writeSlot()].x, a + 3.0f * 0.5f);
            EXPECT_FLOAT_EQ(p->mVectorB[p->writeSlot()].x, b + 3.0f * 0.25f);
            EXPECT_FLOAT_EQ(p->mSpinB.x, 0.25f);
        } else {
            EXPECT_FLOAT_EQ(p->mVectorA[p->writeSlot()].x, a);
            EXPECT_FLOAT_EQ(p->mVectorA[p->readSlot()].x, a);
            EXPECT_FLOAT_EQ(p->mVectorB[p->writeSlot()].x, b);
            EXPECT_FLOAT_EQ(p->mVectorB[p->readSlot()].x, b);
        }
    }
}

TEST(E2DModel, ScrollUAndVTakeTheirOwnWordsAndTracksEvaluatedOnce) {
    using ScrollSetup = void (*)(E2DBlock&, u32 record);
    struct Case {
        const char* name;
        ScrollSetup setup;
        Float2 now, before; // write and read slots after the steps
        u32 flags;
        u32 steps = 2;
    };
    const Case cases[] = {
        {"speeds with damping 0.5",
         [](E2DBlock& b, u32 r) {
             // u goes 0.5, 0.75, 0.875 and v goes -0.5, -0.625, -0.6875, since the speeds are
             // halved after the first step.
             b.f32Pair(r + E2DScroll::kU, 0.5f, 0.0f).f32Pair(r + E2DScroll::kUSpeed, 0.25f, 0.0f);
             b.f32Pair(r + E2DScroll::kV, -0.5f, 0.0f).f32Pair(r + E2DScroll::kVSpeed, -0.125f, 0.0f);
             b.f32At(r + E2DScroll::kDamping, 0.5f);
         },
         {0.875f, -0.6875f},
         {0.75f, -0.625f},
         E2DTrack::kScrollUSpeed | E2DTrack::kScrollVSpeed},
        // Past 2 and -2, but only an additive change wraps.
        {"no speeds hold both slots",
         [](E2DBlock& b, u32 r) {
             b.f32Pair(r + E2DScroll::kU, 2.5f, 0.0f).f32Pair(r + E2DScroll::kV, -2.5f, 0.0f);
         },
         {2.5f, -2.5f},
         {2.5f, -2.5f},
         0},
        {"one slot past 2 or -2 does not wrap",
         [](E2DBlock& b, u32 r) {
             // 0.75, 1.5, 2.25: the write slot is past 2 but the read slot is not, and lowering
             // needs both.
             b.f32Pair(r + E2DScroll::kU, 0.75f, 0.0f).f32Pair(r + E2DScroll::kUSpeed, 0.75f, 0.0f);
             b.f32Pair(r + E2DScroll::kV, -0.75f, 0.0f).f32Pair(r + E2DScroll::kVSpeed, -0.75f, 0.0f);
             b.f32At(r + E2DScroll::kDamping, 1.0f);
         },
         {2.25f, -2.25f},
         {1.5f, -1.5f},
         E2DTrack::kScrollUSpeed | E2DTrack::kScrollVSpeed},
        // The first step reaches exactly 2 and -2 from beyond: not past them, no wrap.
        {"a slot at exactly 2 or -2 does not wrap",
         [](E2DBlock& b, u32 r) {
             b.f32Pair(r + E2DScroll::kU, 2.5f, 0.0f).f32Pair(r + E2DScroll::kUSpeed, -0.5f, 0.0f);
             b.f32Pair(r + E2DScroll::kV, -2.5f, 0.0f).f32Pair(r + E2DScroll::kVSpeed, 0.5f, 0.0f);
             b.f32At(r + E2DScroll::kDamping, 1.0f);
         },
         {1.5f, -1.5f},
         {2.0f, -2.0f},
         E2DTrack::kScrollUSpeed | E2DTrack::kScrollVSpeed},
        {"the slot before at exactly 2 or -2: no wrap",
         [](E2DBlock& b, u32 r) {
             // This case takes a single step, so that the starting 2.0 is still in the read slot;
             // a limit of "at least 2" instead of "more than 2" would lower both slots.
             b.f32Pair(r + E2DScroll::kU, 2.0f, 0.0f).f32Pair(r + E2DScroll::kUSpeed, 0.5f, 0.0f);
             b.f32Pair(r + E2DScroll::kV, -2.0f, 0.0f).f32Pair(r + E2DScroll::kVSpeed, -0.5f, 0.0f);
             b.f32At(r + E2DScroll::kDamping, 1.0f);
         },
         {2.5f, -2.5f},
         {2.0f, -2.0f},
         E2DTrack::kScrollUSpeed | E2DTrack::kScrollVSpeed,
         1},
        // u's track gives u itself, v's (additive) its speed of 0.5 from v = -0.5.
        {"tracks evaluated once",
         [](E2DBlock& b, u32 r) {
             // v goes -0.5, 0, 0.5 while u holds 1.25 in both slots and gets no speed bit, as its
             // own additive word stays 0.
             b.f32Pair(r + E2DScroll::kV, -0.5f, 0.0f).f32At(r + E2DScroll::kDamping, 1.0f);
             b.u32At(r + E2DScroll::kUTrack, b.floatTrack(e2dTrackFlags(0, true), {{0, 1.25f, 0.0f}}));
             b.u32At(r + E2DScroll::kVTrack, b.floatTrack(e2dTrackFlags(0, true), {{0, 0.5f, 0.0f}}));
             b.u32At(r + E2DScroll::kVAdditive, 1);
         },
         {1.25f, 0.5f},
         {1.25f, 0.0f},
         E2DTrack::kScrollVSpeed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        E2DOneElement e(0, 4, 0, 0);
        const u32 record = e.particle.append(std::vector<u8>(64, 0));
        e.particle.u32At(E2DParticle::kScrollRecord, record);
        // The setup gets the record as an offset, not a pointer, so it stays right when a track
        // added to the block makes it grow.
        c.setup(e.particle, record);
        E2DModelOfFour four;
        E2DPlayRig rig;
        rig.load(e);
        rig.info(0).mpEffectAnim = &four.model;
        rig.play();
        rig.steps(c.steps);
        const auto* p = rig.particles<Effect2DModelParticle>()[0];
        const auto* scroll = reinterpret_cast<const Effect2DScrollState*>(rig.element()->extraOf(p));
        ASSERT_NE(scroll, nullptr);
        EXPECT_FLOAT_EQ(scroll->mUV[p->writeSlot()].x, c.now.x);
        EXPECT_FLOAT_EQ(scroll->mUV[p->writeSlot()].y, c.now.y);
        EXPECT_FLOAT_EQ(scroll->mUV[p->readSlot()].x, c.before.x);
        EXPECT_FLOAT_EQ(scroll->mUV[p->readSlot()].y, c.before.y);
        const u32 scrollFlags = E2DTrack::kScrollUSpeed | E2DTrack::kScrollVSpeed |
                                E2DTrack::kScrollUAnimated | E2DTrack::kScrollVAnimated;
        // Masking all four scroll bits also catches one that should be clear, such as an animated
        // bit after a track evaluated once.
        EXPECT_EQ(p->mTrackFlags & scrollFlags, c.flags);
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
    // Room for 4 particles of 512 bytes, the numbers given to init(). Declared before the element,
    // the pool is destroyed after it.
    alignas(16) u8 pool[4 * 512] = {};
    Effect2DElement element;
    // An element of the test's own is set up on the rig's unit, so start() can be called directly
    // and its answer read.
    element.init(&rig.unit(), 4, 512, pool);
    EXPECT_FALSE(element.start(0, 0));
    // Only the material count changes between the two calls, so the refusal can come from nothing
    // else.
    four.model.mMaterialNum = 0;
    EXPECT_TRUE(element.start(0, 0));
    // No model bound: no material to refuse.
    rig.info(0).mpEffectAnim = nullptr;
    EXPECT_TRUE(element.start(0, 0));
}

TEST(E2DModel, MaterialTrackInValueModeGivesTheStartOrTheMaterialItself) {
    struct Case {
        const char* name;
        bool atBirth;
        u16 flags;
        u32 steps;
        f32 material;
    };
    // The track is 1 + age, the highest material 3. Evaluated once it gives the start and a run goes
    // on at the rate word (the first step arms); animated without a run it is the material itself.
    const Case cases[] = {
        {"once, then the run at the rate word", true, kE2DModelRun, 3, 3.0f},
        {"animated, no run", false, 0, 1, 2.0f},
        {"animated, no run, held at the highest", false, 0, 5, 3.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        E2DOneElement e(0, 4, 0, 0);
        e.particle.u16At(E2DParticle::kMaterialFlags, c.flags);
        e.particle.f32At(E2DParticle::kMaterialRate, 1.0f).f32At(E2DParticle::kMaterialMax, 3.0f);
        e.particle.u16At(
            E2DParticle::kPatternTrack,
            e.particle.floatTrack(e2dTrackFlags(0, c.atBirth), {{0, 1.0f, 0.0f}, {10, 11.0f, 0.0f}}));
        E2DModelOfFour four;
        E2DPlayRig rig;
        rig.load(e);
        rig.info(0).mpEffectAnim = &four.model;
        rig.play();
        rig.steps(c.steps);
        const auto* p = rig.particles<Effect2DModelParticle>()[0];
        // Evaluated once, the run goes 1, 2, 3 over three steps, the first of which only arms.
        // Animated, one step gives 1 + 1 = 2; after five the track gives 6 and the highest
        // material holds it at 3.
        EXPECT_FLOAT_EQ(p->mMaterial, c.material);
        EXPECT_EQ(p->mDrawWord & 0xFFu, 3u - static_cast<u32>(c.material));
        EXPECT_EQ(p->mTrackFlags & E2DTrack::kPatternAnimated, c.atBirth ? 0u : E2DTrack::kPatternAnimated);
        rig.info(0).mpEffectAnim = nullptr;
    }
}

// Each call hands out a colour of its own, so a slot shows which call wrote it.
class E2DModelHookUnit : public uEffect2D {
public:
    void particleHook(Effect2DElement*, u32* colors, u32 count, s32*, Float2*) override {
        // Counted before the colour is made, so the first call hands out 0xA0000001.
        mCounts.push_back(count);
        // Only colors[0] is written, because a model asks for a count of 1 and a second entry need
        // not exist.
        colors[0] = 0xA0000000u + static_cast<u32>(mCounts.size());
    }
    std::vector<u32> mCounts;
};

TEST(E2DModel, ColourHookHandsOverOneColourAtBirthAndEveryStep) {
    E2DOneElement e(0, 4, 0, 0);
    e.particle.u32At(E2DParticle::kColorMode, 0x100u); // hook bits
    E2DModelOfFour four;
    E2DPlayRig rig;
    rig.load(e);
    rig.info(0).mpEffectAnim = &four.model;
    // The test plays a unit of its own instead of the rig's, so that the override is called.
    // Declared after the rig, it is destroyed before the resource it plays.
    E2DModelHookUnit unit;
    unit.setEffect2D(&rig.resource());
    ASSERT_NE(unit.element(0), nullptr);
    unit.element(0)->update();
    unit.element(0)->update();
    EXPECT_EQ(unit.mCounts, (std::vector<u32>{1, 1, 1}));
    const Effect2DParticle* p = unit.element(0)->firstParticle();
    ASSERT_NE(p, nullptr);
    // Each step's call goes into its write slot only: the read slot keeps the step before's.
    EXPECT_EQ(p->mFadedA[p->writeSlot()], 0xA0000003u);
    EXPECT_EQ(p->mFadedA[p->readSlot()], 0xA0000002u);
    EXPECT_EQ(p->mFadedB[p->writeSlot()], p->mColorB) << "one colour: B is left to the kind";
    rig.info(0).mpEffectAnim = nullptr;
}

TEST(E2DModel, ColourAIsDrawnOnceAndColourBFollowsIt) {
    // Colour mode blend: the birth draws the intensity, the colour's weight, then the scale (range
    // 1): table entries seed + 1, + 2, + 3. A model has no colour B of its own.
    const u32 c1 = 0x00000000u;
    const u32 c2 = 0xFFFFFFFFu;
    for (s32 seed = 0; seed < 4; ++seed) {
        SCOPED_TRACE(seed);
        const f32* f = &EffectRandomTable::sFloats[seed];
        // Black and white as the two ends make all four channels equal to the weight: a random of
        // 0.5 gives 128 * 255 >> 8 = 127, and the product with 0x01010101 below copies that byte
        // into 0x7F7F7F7F.
        const u32 grey = static_cast<u32>(f[2] * 256.0f) * 0xFFu >> 8;
        E2DOneElement e(0, 4, 0, 0);
        e.emitter.s32At(E2DEmitter::kSeed, seed);
        e.particle.u8At(E2DParticle::kColorMode, 0x01);
        e.particle.u32At(E2DParticle::kColorPair1, c1).u32At(E2DParticle::kColorPair1 + 4, c2);
        e.particle.f32Pair(E2DParticle::kScale, 1.0f, 1.0f);
        E2DModelOfFour four;
        E2DPlayRig rig;
        rig.load(e);
        rig.info(0).mpEffectAnim = &four.model;
        rig.play();
        rig.step();
        const auto* p = rig.particles<Effect2DModelParticle>()[0];
        EXPECT_EQ(p->mColorA, grey * 0x01010101u);
        EXPECT_EQ(p->mColorB, p->mColorA);
        // The scale gets the third draw only if the colour took exactly one; a second colour draw
        // would shift it to f[4].
        EXPECT_FLOAT_EQ(p->mScale, 1.0f + f[3]);
        rig.info(0).mpEffectAnim = nullptr;
    }
}

TEST(E2DModel, ScaleSpeedReachingZeroEndsTheParticle) {
    // 2, 1, then 0 ends it in the second step.
    E2DOneElement e(0, 4, 0, 0);
    e.particle.f32Pair(E2DParticle::kScale, 2.0f, 0.0f);
    e.particle.f32Pair(E2DParticle::kScaleSpeed, -1.0f, 0.0f).f32At(E2DParticle::kScaleDamping, 1.0f);
    E2DModelOfFour four;
    E2DPlayRig rig;
    rig.load(e);
    rig.info(0).mpEffectAnim = &four.model;
    rig.play();
    rig.step();
    ASSERT_EQ(rig.element()->liveCount(), 1u);
    const auto* p = rig.particles<Effect2DModelParticle>()[0];
    // w of vector A carries the scale, here after one step: 2 - 1 = 1.
    EXPECT_FLOAT_EQ(p->mVectorA[p->writeSlot()].w, 1.0f);
    rig.step();
    EXPECT_EQ(rig.element()->liveCount(), 0u);
    rig.info(0).mpEffectAnim = nullptr;
}

} // namespace
