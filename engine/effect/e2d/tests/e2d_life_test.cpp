/*
 * Plays effects of a single element and checks how the life block shapes a particle's fade and
 * when it ends the particle. A test picks the life kind with the third constructor argument,
 * writes raw words at E2DLife offsets, plays the effect and then steps the rig. Many expectations
 * are step counts from e2dLifeDeathStep, so they rest on the exact number of steps spent fading
 * in, holding and fading out. Colours and positions are read by slot: the write slot has the last
 * step, the read slot the one before.
 */
#include "engine/effect/e2d/tests/e2d_element_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using e2d_element_test::E2DBlock;
using e2d_element_test::E2DOneElement;
using e2d_element_test::E2DPlayRig;
using e2d_element_test::e2dTrackFlags;

constexpr u32 kE2DLifeColor = 0x80402010u;

// Steps until the element's only particle is gone; the step it went in (0: still alive after `limit`).
u32 e2dLifeDeathStep(E2DPlayRig& rig, u32 limit) {
    // Counting starts at 1 to leave 0 free for a survivor. The rig stays where the loop left it,
    // so a second call counts from there: 4 after forty earlier steps means the forty-fourth.
    for (u32 i = 1; i <= limit; ++i) {
        rig.step();
        if (rig.element()->liveCount() == 0)
            return i;
    }
    return 0;
}

TEST(E2DLife, ElementWithoutALifeBlockNeverFades) {
    // The kind byte asks for a ramp, but the reference names no block.
    E2DOneElement e(0, 0, 2, 0);
    e.life = E2DBlock::none(2);
    e.particle.u32At(E2DParticle::kColorPair1, kE2DLifeColor);
    e.particle.u32At(E2DParticle::kColorPair1 + 4, kE2DLifeColor);
    E2DPlayRig rig;
    rig.play(e);
    for (u32 i = 0; i < 50; ++i) {
        rig.step();
        const auto ps = rig.particles();
        ASSERT_EQ(ps.size(), 1u) << "step " << i;
        EXPECT_EQ(ps[0]->mFade, 1.0f);
        EXPECT_EQ(ps[0]->mFadedA[ps[0]->writeSlot()], kE2DLifeColor);
    }
}

TEST(E2DLife, MotionKindZeroKeepsTheSpawnOffset) {
    E2DOneElement e(0, 0, 0, 0);
    e.emitter.u8At(E2DEmitter::kShape, 1);
    e.emitter.u32At(E2DEmitter::kDivisions, 1);
    e.emitter.f32At(E2DEmitter::kShapeSizeX, 3.0f);
    E2DPlayRig rig;
    rig.play(e);
    rig.steps(10);
    // Moved only after ten steps, so a single step sees the new base: its write slot gets 50 - 3 =
    // 47 while the read slot still has 0 - 3 = -3.
    rig.unit().mScreenPos = {50.0f, 0.0f};
    rig.step(); // follow moves the base, the offset stays
    const auto ps = rig.particles();
    ASSERT_EQ(ps.size(), 1u);
    EXPECT_FLOAT_EQ(ps[0]->mPosition[ps[0]->writeSlot()].x, 47.0f);
    EXPECT_FLOAT_EQ(ps[0]->mPosition[ps[0]->readSlot()].x, -3.0f);
}

TEST(E2DLife, RampFadesInHoldsAndFadesOutOnTheAlphaOrTheColour) {
    struct Case {
        u8 kind;
        u32 faded; // the colour at half fade
    };
    // Kind 1 halves the alpha byte alone, 0x80 to 0x40. Kind 2 leaves alpha and halves the other
    // three, 0x40, 0x20, 0x10 to 0x20, 0x10, 0x08.
    const Case cases[] = {{1, 0x40402010u}, {2, 0x80201008u}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        E2DOneElement e(0, 0, c.kind, 0);
        // The lengths add up to the life: 1 step in, 2 held and 2 out make 5, the step in which
        // the particle must be gone. The second numbers stay 0, so no random draw changes them.
        e.life.u16Pair(E2DLife::kFadeIn, 1, 0);
        e.life.u16Pair(E2DLife::kHold, 2, 0);
        e.life.u16Pair(E2DLife::kFadeOut, 2, 0);
        e.particle.u32At(E2DParticle::kColorPair1, kE2DLifeColor);
        e.particle.u32At(E2DParticle::kColorPair1 + 4, kE2DLifeColor);
        E2DPlayRig rig;
        rig.play(e);
        // Birth at 1/2; step 1 ends the fade-in; two hold steps; the fade-out's half; then gone.
        const f32 fades[] = {1.0f, 1.0f, 1.0f, 0.5f};
        for (u32 i = 0; i < 4; ++i) {
            rig.step();
            const auto ps = rig.particles();
            ASSERT_EQ(ps.size(), 1u) << "step " << i;
            EXPECT_FLOAT_EQ(ps[0]->mFade, fades[i]) << "step " << i;
        }
        EXPECT_EQ(rig.particles()[0]->mFadedA[rig.particles()[0]->writeSlot()], c.faded);
        rig.step();
        EXPECT_EQ(rig.element()->liveCount(), 0u);
    }
}

TEST(E2DLife, FadeInWithoutAHoldGoesToTheFadeOutOrEndsOrHoldsWhenKept) {
    struct Case {
        const char* name;
        u16 fadeOut;
        u16 holdWord;
        u32 deathStep; // 0: alive after 40 steps
    };
    // A fade-in of 1 ends in the first step.
    const Case cases[] = {
        {"into a fade-out of 2", 2, 0, 3},
        {"no fade-out: done, then gone", 0, 0, 2},
        {"kept: a hold of one step that the keep holds", 2, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        E2DOneElement e(0, 0, 1, 0);
        e.life.u16Pair(E2DLife::kFadeIn, 1, 0);
        e.life.u16Pair(E2DLife::kFadeOut, c.fadeOut, 0);
        // Bit 0 of this word is the keep-hold bit. No hold length is written, yet the bit alone
        // stops the particle between fade-in and fade-out, so the fade-out of 2 never starts
        // within the 40 steps.
        e.life.u16At(E2DLife::kHoldWord, c.holdWord);
        E2DPlayRig rig;
        rig.play(e);
        EXPECT_EQ(e2dLifeDeathStep(rig, 40), c.deathStep);
    }
}

TEST(E2DLife, HoldWithoutAFadeOutEndsAStepAfterTheHold) {
    E2DOneElement e(0, 0, 1, 0);
    e.life.u16Pair(E2DLife::kHold, 2, 0);
    E2DPlayRig rig;
    rig.play(e);
    EXPECT_EQ(e2dLifeDeathStep(rig, 40), 3u);
}

TEST(E2DLife, TrackLifeEndsOnlyAtZeroPastTheLastKeyOfANonLoopingTrack) {
    struct Case {
        const char* name;
        bool loop;
        std::vector<effect_fixtures::E2DFloatKey> keys;
        u32 deathStep; // 0: alive after 20 steps
    };
    // Keys are frame, value and random range. In the second case the fade is already 0 at frames 2
    // and 3, yet the particle must last until frame 4, the last key; in the first the last key's
    // 0.5 keeps it alive.
    const Case cases[] = {
        {"past the last key above zero", false, {{0, 0.5f, 0.0f}, {2, 0.5f, 0.0f}}, 0},
        {"zero on and between keys, then past the last",
         false,
         {{0, 1.0f, 0.0f}, {2, 0.0f, 0.0f}, {4, 0.0f, 0.0f}},
         4},
        {"a looping track at zero", true, {{0, 0.0f, 0.0f}, {2, 0.0f, 0.0f}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        E2DOneElement e(0, 0, 3, 0);
        const u32 flags = e2dTrackFlags(0) | (c.loop ? kKeyTrackLoop : 0u);
        e.life.u32At(E2DLife::kFadeTrack, e.life.floatTrack(flags, c.keys));
        E2DPlayRig rig;
        rig.play(e);
        EXPECT_EQ(e2dLifeDeathStep(rig, 20), c.deathStep);
    }
}

TEST(E2DLife, ParticleKeepsTheKeepHoldBitItWasBornWith) {
    // Born after KeepHoldOff, the first particle does not hold when a restart keeps holds again;
    // the one the restart emits does.
    E2DOneElement e(0, 0, 1, 0);
    e.life.u16Pair(E2DLife::kHold, 2, 0);
    e.life.u16Pair(E2DLife::kFadeOut, 2, 0);
    e.life.u16At(E2DLife::kHoldWord, 1);
    E2DPlayRig rig;
    rig.play(e);
    rig.unit().keepHoldOff();
    rig.step();
    ASSERT_EQ(rig.element()->liveCount(), 1u);
    rig.element()->restart();
    ASSERT_NE(rig.element()->flags() & Effect2DElement::kFlagsKeepHold, 0u);
    rig.steps(10);
    const auto ps = rig.particles();
    ASSERT_EQ(ps.size(), 1u);
    // Age tells the two particles apart. The first, one step older, would be 11 by now, but its 2
    // hold steps and 2 fade-out steps ended it at age 4.
    EXPECT_EQ(ps[0]->mAge, 10u);
}

TEST(E2DLife, KeepHoldOffReleasesAHeldParticle) {
    E2DOneElement e(0, 0, 1, 0);
    e.life.u16Pair(E2DLife::kHold, 2, 0);
    e.life.u16Pair(E2DLife::kFadeOut, 2, 0);
    e.life.u16At(E2DLife::kHoldWord, 1); // keep-hold
    E2DPlayRig rig;
    rig.play(e);
    // Shows that the hold really lasts, and puts the particle deep into it: these forty steps do
    // not count against the two hold steps that still follow the release.
    EXPECT_EQ(e2dLifeDeathStep(rig, 40), 0u);
    rig.unit().keepHoldOff();
    // Two hold steps, then a fade-out of two.
    EXPECT_EQ(e2dLifeDeathStep(rig, 40), 4u);
}

TEST(E2DLife, HoldWordKeepsTheHoldOfRampLivesOnlyAndTheOthersAlwaysKeepIt) {
    struct Case {
        u8 kind;
        u16 holdWord;
        bool kept; // the element keeps holds, and the particle is alive after 40 steps
    };
    const Case cases[] = {
        {1, 0, false}, {1, 1, true}, {2, 0, false}, {2, 1, true}, {5, 0, false}, {5, 1, true},
        {6, 0, false}, {6, 1, true}, {3, 0, true},  {4, 0, true}, {0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << int{c.kind} << ", hold word " << c.holdWord);
        E2DOneElement e(0, 0, c.kind, 0);
        e.life.u16Pair(E2DLife::kHold, 2, 0);
        e.life.u16Pair(E2DLife::kFadeOut, 2, 0);
        e.life.u16At(E2DLife::kHoldWord, c.holdWord);
        // These kinds need a track to live on. Without one the particle would die in its first
        // step, and the check for a kept hold would fail for another reason.
        if (c.kind == 3 || c.kind == 4)
            e.life.u32At(E2DLife::kFadeTrack, e.life.floatTrack(e2dTrackFlags(0), {{0, 0.5f, 0.0f}}));
        E2DPlayRig rig;
        rig.play(e);
        EXPECT_EQ((rig.element()->flags() & Effect2DElement::kFlagsKeepHold) != 0, c.kept);
        EXPECT_EQ(e2dLifeDeathStep(rig, 40) == 0, c.kept);
    }
}

TEST(E2DLife, HoldTrackGivesTheHoldAtItsBaseAndZeroSkipsIt) {
    struct Case {
        u16 base;
        u16 range;
        u32 deathStep;
    };
    // The track is read with random 0, so a range adds nothing; a fade-out of 2 follows the hold.
    const Case cases[] = {{2, 4, 4}, {0, 0, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.base);
        E2DOneElement e(0, 0, 1, 0);
        e.life.u16Pair(E2DLife::kFadeOut, 2, 0);
        const u32 track = e.life.intTrack(e2dTrackFlags(0), {{0, c.base, c.range}});
        // With bit 0 clear the word is taken as the place of a hold track, so what intTrack
        // returns has to be even and fit in 16 bits; an odd value would read as keep-hold instead.
        e.life.u16At(E2DLife::kHoldWord, track); // keep-hold bit clear
        E2DPlayRig rig;
        rig.play(e);
        EXPECT_EQ(e2dLifeDeathStep(rig, 40), c.deathStep);
    }
}

TEST(E2DLife, HoldRepeatCountEndsAKeptHold) {
    E2DOneElement e(0, 0, 1, 0);
    e.life.u16Pair(E2DLife::kHold, 2, 0);
    e.life.u16Pair(E2DLife::kFadeOut, 2, 0);
    e.life.u16At(E2DLife::kHoldWord, 1);
    e.life.u16At(E2DLife::kHoldRepeat, 3);
    E2DPlayRig rig;
    rig.play(e);
    // Three held steps, then the fade-out's two.
    EXPECT_EQ(e2dLifeDeathStep(rig, 40), 5u);
}

TEST(E2DLife, FinishReleasesTrackLifeIntoItsFadeOut) {
    E2DOneElement e(0, 0, 3, 0);
    e.life.u16Pair(E2DLife::kTrackFadeOut, 4, 0);
    const u32 track = e.life.floatTrack(e2dTrackFlags(0), {{0, 0.5f, 0.0f}});
    e.life.u32At(E2DLife::kFadeTrack, track);
    E2DPlayRig rig;
    rig.play(e);
    rig.steps(20);
    ASSERT_EQ(rig.element()->liveCount(), 1u);
    EXPECT_FLOAT_EQ(rig.particles()[0]->mFade, 0.5f);
    rig.unit().finish();
    rig.step();
    // The fade-out scales the track's 0.5 instead of starting from 1: after one of its 4 steps 3/4
    // is left, 0.375. The three remaining steps take the factor to 2/4, 1/4 and 0.
    EXPECT_FLOAT_EQ(rig.particles()[0]->mFade, 0.5f * 3.0f / 4.0f);
    EXPECT_EQ(e2dLifeDeathStep(rig, 10), 3u);
}

TEST(E2DLife, TrackLifeWithoutATrackDiesAtItsFirstStep) {
    E2DOneElement e(0, 0, 4, 0);
    E2DPlayRig rig;
    rig.play(e);
    EXPECT_EQ(e2dLifeDeathStep(rig, 3), 1u);
}

TEST(E2DLife, CurveLifeReadsItsCurveOneStepOfThePeriodFurtherEachStep) {
    E2DOneElement e(0, 0, 7, 0);
    const f32 times[3] = {0.25f, 0.5f, 0.75f};
    const f32 values[4] = {0.2f, 0.4f, 0.6f, 0.8f};
    for (u32 i = 0; i < 3; ++i)
        e.life.f32At(E2DLife::kCurve + 4 * i, times[i]);
    for (u32 i = 0; i < 4; ++i)
        e.life.f32At(16 + 4 * i, values[i]);
    e.life.u16Pair(E2DLife::kPeriod, 4, 0);
    E2DPlayRig rig;
    rig.play(e);
    for (u32 k = 1; k <= 5; ++k) {
        rig.step();
        const auto ps = rig.particles();
        ASSERT_EQ(ps.size(), 1u) << "step " << k;
        // The curve's running state lies in the particle's own memory, lifeOffset() bytes from its
        // start, so it is reached by a byte offset.
        const auto* life = reinterpret_cast<const Effect2DCurveLife*>(reinterpret_cast<const u8*>(ps[0]) +
                                                                      rig.element()->lifeOffset());
        EXPECT_EQ(life->mPeriodCounter, k);
        // The expected fade comes from evalFadeCurve on the particle's own curve, so the loop
        // checks the position k / 4 and not the curve's shape. At k = 5 the position is 1.25, past
        // the end.
        EXPECT_FLOAT_EQ(ps[0]->mFade, evalFadeCurve(life->mCurve, static_cast<f32>(k) / 4.0f))
            << "step " << k;
    }
    EXPECT_FLOAT_EQ(rig.particles()[0]->mFade, 0.8f); // past the period: the last value
}

TEST(E2DLife, CurveOfPeriodAndFadeOutZeroRunsOneStepPeriods) {
    // Values 1 at every key: the curve stays 1; period and fade-out 0 are taken as 1.
    struct Case {
        const char* name;
        u8 kind;
        u32 repeat;
        f32 lastValue;
        u32 deathStep; // 0: alive
    };
    const Case cases[] = {
        {"repeating", 7, 1, 1.0f, 0},
        {"one-shot ending at 1", 7, 0, 1.0f, 0},
        {"one-shot ending at 0", 7, 0, 0.0f, 1},
        {"kind 8 repeating", 8, 1, 1.0f, 0},
        {"kind 8 one-shot ending at 0", 8, 0, 0.0f, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        E2DOneElement e(0, 0, c.kind, 0);
        const f32 times[3] = {0.25f, 0.5f, 0.75f};
        for (u32 i = 0; i < 3; ++i)
            e.life.f32At(E2DLife::kCurve + 4 * i, times[i]);
        e.life.u32At(E2DLife::kCurveRepeat, c.repeat);
        // Only the last value varies. A period of one step puts the first step at the curve's end,
        // so a one-shot ending at 0 dies in step 1, while one ending at 1 lives on.
        for (u32 i = 0; i < 4; ++i)
            e.life.f32At(16 + 4 * i, i == 3 ? c.lastValue : 1.0f);
        E2DPlayRig rig;
        rig.play(e);
        const u32 died = e2dLifeDeathStep(rig, 20);
        EXPECT_EQ(died, c.deathStep);
        // A dead particle has no fade to read: particles()[0] would reach into an empty list.
        if (died != 0)
            continue;
        const f32 fade = rig.particles()[0]->mFade;
        EXPECT_TRUE(std::isfinite(fade));
        EXPECT_GE(fade, 0.0f);
        EXPECT_LE(fade, 1.0f);
        // A fade-out of 0 still fades over one step.
        rig.unit().keepHoldOff();
        EXPECT_EQ(e2dLifeDeathStep(rig, 5), 1u);
    }
}

} // namespace
