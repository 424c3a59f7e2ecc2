/*
 * Pins down how a 2D effect element computes its colour, fade, scale, intensity, burst lengths and
 * spawn shape, by playing one-element effects and comparing particle fields with values worked out
 * by hand. A test builds an E2DOneElement, edits its emitter, particle or life block, and only
 * then hands it to an E2DPlayRig, whose steps advance play. Per-step channels are kept in two
 * slots, so the checks pick readSlot() or writeSlot() according to which step's value they want.
 * Several expectations rest on block defaults that the test leaves alone, such as a starting scale
 * of 1, so changing the support code's defaults moves the numbers here.
 */
#include "engine/effect/e2d/tests/e2d_element_test_support.h"
#include "engine/effect/particle/effect_random_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace {

using e2d_element_test::E2DOneElement;
using e2d_element_test::E2DPlayRig;
using e2d_element_test::e2dTrackFlags;

// Counts steps from 1 and returns the one after which no particle is live. An element that has not
// emitted yet also has a live count of 0, so this suits only effects whose first step leaves a
// particle alive.
u32 e2dChannelsDeathStep(E2DPlayRig& rig, u32 limit) {
    for (u32 i = 1; i <= limit; ++i) {
        rig.step();
        if (rig.element()->liveCount() == 0)
            return i;
    }
    // Step numbers start at 1, so 0 can only mean that something was still alive after `limit`
    // steps.
    return 0;
}

// Channel 0 is the lowest byte and channel 3, the alpha, the highest: channel 3 of 0x80402010 is
// 0x80.
u32 e2dChannel(u32 color, u32 c) {
    return (color >> (8 * c)) & 0xFFu;
}

TEST(E2DChannels, ColourModeBlendsPicksOrTakesTheFirstColour) {
    // 64 particles of colour pair (0, 0xFFFFFFFF) in each mode.
    struct Case {
        const char* name;
        u8 mode;
    };
    const Case cases[] = {{"first", 0x00}, {"pick", 0x20}, {"blend", 0x01}, {"blend per channel", 0x11}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        E2DOneElement e(2, 0, 0, 0);
        e.emitter.u32At(E2DEmitter::kCapacity, 64);
        e.particle.u8At(E2DParticle::kColorMode, c.mode);
        e.particle.u32At(E2DParticle::kColorPair1, 0x00000000u)
            .u32At(E2DParticle::kColorPair1 + 4, 0xFFFFFFFFu);
        E2DPlayRig rig;
        rig.play(e);
        rig.steps(64);
        std::set<u32> colors;
        // Gathered over the whole pool: a single particle with uneven channels is enough to set
        // it.
        bool channelsDiffer = false;
        for (const Effect2DParticle* p : rig.particles()) {
            colors.insert(p->mColorA);
            for (u32 ch = 1; ch < 4; ++ch)
                channelsDiffer |= e2dChannel(p->mColorA, ch) != e2dChannel(p->mColorA, 0);
        }
        switch (c.mode) {
        case 0x00:
            EXPECT_EQ(colors, std::set<u32>{0x00000000u});
            break;
        case 0x20:
            EXPECT_EQ(colors, (std::set<u32>{0x00000000u, 0xFFFFFFFFu}));
            break;
        case 0x01:
            // One weight for every channel: grey levels below the second colour.
            EXPECT_GT(colors.size(), 8u);
            // Both ends of the pair are grey, so a weight shared by the channels must leave them
            // equal; only per-channel weights can tint the result.
            EXPECT_FALSE(channelsDiffer);
            // The second colour is never reached, because a weight of at most 255 gives (255 *
            // 255) >> 8 = 254.
            EXPECT_EQ(colors.count(0xFFFFFFFFu), 0u);
            break;
        default:
            EXPECT_TRUE(channelsDiffer);
            break;
        }
    }
}

// One channel of a blend by weight w of 256, as the colour modes mix c1 toward c2.
u32 e2dChannelsMix(u32 c1, u32 c2, u32 ch, f32 f) {
    // The weight is cut to a whole number of 256ths before mixing, and expected colours must lose
    // the same fraction to match bit for bit.
    const s32 w = static_cast<s32>(f * 256.0f);
    // Signed, since a channel may fall from c1 to c2. From 240 to 16 with w = 128 the step is
    // (-224 * 128) >> 8 = -112, giving 128. The shift rounds a negative step down, not toward
    // zero.
    const s32 a = static_cast<s32>(e2dChannel(c1, ch));
    const s32 b = static_cast<s32>(e2dChannel(c2, ch));
    // The channel is returned in its own byte, so the callers can OR the four results together.
    return static_cast<u32>((a + (((b - a) * w) >> 8)) & 0xFF) << (8 * ch);
}

TEST(E2DChannels, ColourModeGivesTheExactColourOfItsRandoms) {
    // The sprite's birth draws the intensity's float, then the colour's: entry seed + 2 onwards.
    // Channels rising and falling between the pair.
    const u32 c1 = 0x10F02080u;
    const u32 c2 = 0xF0103060u;
    const u8 modes[] = {0x01, 0x11, 0x20};
    for (const u8 mode : modes) {
        for (u32 seed = 0; seed < 4; ++seed) {
            SCOPED_TRACE(testing::Message() << "mode " << u32{mode} << " seed " << seed);
            // The mixing modes read onward from this entry: one float for the shared weight, four
            // in a row for separate ones.
            const f32* f = &EffectRandomTable::sFloats[seed + 2];
            u32 expected = 0;
            if (mode == 0x01) {
                for (u32 ch = 0; ch < 4; ++ch)
                    expected |= e2dChannelsMix(c1, c2, ch, f[0]);
            } else if (mode == 0x11) {
                // Weights drawn alpha, blue, green, red.
                expected = e2dChannelsMix(c1, c2, 3, f[0]) | e2dChannelsMix(c1, c2, 2, f[1]) |
                           e2dChannelsMix(c1, c2, 1, f[2]) | e2dChannelsMix(c1, c2, 0, f[3]);
            } else {
                // Picking takes the integer table at the same index, and its lowest bit decides:
                // odd gives the first colour, even the second.
                expected = (EffectRandomTable::sIntegers[seed + 2] & 1u) != 0 ? c1 : c2;
            }
            E2DOneElement e(0, 0, 0, 0);
            e.emitter.s32At(E2DEmitter::kSeed, static_cast<s32>(seed));
            e.particle.u8At(E2DParticle::kColorMode, mode);
            e.particle.u32At(E2DParticle::kColorPair1, c1).u32At(E2DParticle::kColorPair1 + 4, c2);
            E2DPlayRig rig;
            rig.play(e);
            rig.step();
            EXPECT_EQ(rig.particles()[0]->mColorA, expected);
        }
    }
}

TEST(E2DChannels, FadeActsOnAlphaForOddLifeKindsAndOnColourForEvenOnes) {
    struct Case {
        u8 kind;
        u32 faded;
        u32 color = 0x80402010u;
    };
    // Half of 0x80 is 0x40, on the top byte for kinds 1 and 7 and on the lower three for 2 and 8;
    // kinds 0 and 9 ignore the fade. The last two rows light one channel only: 0xFF0000 * 128 >> 8
    // is 0x7F8000, so without masking, half a unit would spill into the channel below.
    const Case cases[] = {
        {0, 0x80402010u},
        {1, 0x40402010u},
        {2, 0x80201008u},
        {7, 0x40402010u},
        {8, 0x80201008u},
        {9, 0x80402010u},
        {2, 0x007F0000u, 0x00FF0000u},
        {2, 0x00007F00u, 0x0000FF00u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << u32{c.kind} << " " << std::hex << c.color);
        E2DOneElement e(0, 0, c.kind, 0);
        E2DPlayRig rig;
        rig.play(e);
        ASSERT_NE(rig.element(), nullptr);
        EXPECT_EQ(rig.element()->applyFade(c.color, 0.5f), c.faded);
        // A fade of 1 must return the colour bit for bit, whatever the life kind.
        EXPECT_EQ(rig.element()->applyFade(c.color, 1.0f), c.color);
    }
}

TEST(E2DChannels, AStepWhoseFadeDidNotChangeWritesTheColourUnfaded) {
    // A fade track evaluated once: birth fades both slots, later steps leave the fade unflagged.
    E2DOneElement e(0, 0, 3, 0);
    // The second flag argument limits the track to its evaluation at birth, so the later part of
    // the step sees no new fade.
    e.life.u32At(E2DLife::kFadeTrack, e.life.floatTrack(e2dTrackFlags(0, true), {{0, 0.5f, 0.0f}}));
    E2DPlayRig rig;
    rig.play(e);
    rig.step();
    const auto* p = rig.particles()[0];
    EXPECT_FLOAT_EQ(p->mFade, 0.5f);
    // The birth value: alpha 255 * 128 >> 8 = 127, or 0x7F, with the colour bytes untouched. The
    // write slot below has the full alpha although mFade still reads 0.5.
    EXPECT_EQ(p->mFadedA[p->readSlot()], 0x7F808080u);
    EXPECT_EQ(p->mFadedA[p->writeSlot()], 0xFF808080u);
}

TEST(E2DChannels, ScaleTrackOrAZeroScaleWithoutSpeedKeepsTheParticle) {
    struct Case {
        const char* name;
        bool track;
        f32 scale; // after three steps
    };
    // The track is the age; no speed means no death at a scale of 0.
    const Case cases[] = {{"animated track", true, 3.0f}, {"zero scale, no speed", false, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        E2DOneElement e(0, 0, 0, 0);
        if (c.track)
            e.particle.u16At(E2DParticle::kScaleTrack,
                             e.particle.floatTrack(e2dTrackFlags(0), {{0, 0.0f, 0.0f}, {10, 10.0f, 0.0f}}));
        else
            e.particle.f32Pair(E2DParticle::kScale, 0.0f, 0.0f);
        E2DPlayRig rig;
        rig.play(e);
        rig.steps(3);
        // Stops the case here if the particle died, since the next line indexes the first live
        // one.
        ASSERT_EQ(rig.element()->liveCount(), 1u);
        const auto* p = rig.particles<Effect2DSpriteParticle>()[0];
        EXPECT_FLOAT_EQ(p->mScale, c.scale);
        EXPECT_FLOAT_EQ(p->mSizeX[p->writeSlot()], c.scale);
    }
}

TEST(E2DChannels, IntensityTrackIsClampedToZeroTo127) {
    struct Case {
        f32 value;
        s32 intensity;
    };
    // Intensity is 8.8 fixed point: 1.5 becomes 384, and 200 is held at 127 * 256 = 32512.
    const Case cases[] = {{200.0f, 127 * 256}, {-3.0f, 0}, {1.5f, 384}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        E2DOneElement e(0, 0, 0, 0);
        e.particle.u16At(E2DParticle::kIntensityTrack,
                         e.particle.floatTrack(e2dTrackFlags(0), {{0, c.value, 0.0f}}));
        E2DPlayRig rig;
        rig.play(e);
        rig.step();
        const auto* p = rig.particles()[0];
        EXPECT_EQ(p->mIntensityNow, c.intensity);
        // After the birth step both slots must agree, so that neither holds a stale value.
        EXPECT_EQ(p->mIntensity[0], c.intensity);
        EXPECT_EQ(p->mIntensity[1], c.intensity);
        EXPECT_NE(p->mTrackFlags & E2DTrack::kIntensityAnimated, 0u);
    }
}

TEST(E2DChannels, IntensityStepFollowsAnAnimatedTrackOnly) {
    struct Case {
        const char* name;
        bool track;
        bool atBirth;
        s32 intensity; // in 8.8 after three steps
    };
    // The track is the age (0 at birth); without one the base of 1.5 holds.
    const Case cases[] = {
        {"animated track", true, false, 3 * 256},
        {"track evaluated at birth", true, true, 0},
        {"no track", false, false, 384},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        E2DOneElement e(0, 0, 0, 0);
        e.particle.f32Pair(E2DParticle::kIntensity, 1.5f, 0.0f);
        if (c.track)
            e.particle.u16At(
                E2DParticle::kIntensityTrack,
                e.particle.floatTrack(e2dTrackFlags(0, c.atBirth), {{0, 0.0f, 0.0f}, {10, 10.0f, 0.0f}}));
        E2DPlayRig rig;
        rig.play(e);
        rig.steps(3);
        const auto* p = rig.particles()[0];
        EXPECT_EQ(p->mIntensityNow, c.intensity);
        EXPECT_EQ(p->mIntensity[p->writeSlot()], c.intensity);
        // A track evaluated at birth replaces the base of 1.5 with its value at age 0, yet must
        // not leave the animated flag set.
        EXPECT_EQ(p->mTrackFlags & E2DTrack::kIntensityAnimated,
                  c.track && !c.atBirth ? E2DTrack::kIntensityAnimated : 0u);
    }
}

TEST(E2DChannels, ScaleSpeedWithDampingAndDeathAtZero) {
    E2DOneElement grows(0, 0, 0, 0);
    grows.particle.f32Pair(E2DParticle::kScaleSpeed, 1.0f, 0.0f).f32At(E2DParticle::kScaleDamping, 0.5f);
    E2DPlayRig rig;
    rig.play(grows);
    rig.steps(2);
    const auto* p = rig.particles<Effect2DSpriteParticle>()[0];
    // Speed is added before it is damped: 1 + 1 = 2, the speed halves to 0.5, then 2 + 0.5 = 2.5.
    // Damping first would give 1.75.
    EXPECT_FLOAT_EQ(p->mScale, 2.5f);
    EXPECT_FLOAT_EQ(p->mSizeX[p->writeSlot()], 2.5f);

    E2DOneElement shrinks(0, 0, 0, 0);
    shrinks.particle.f32Pair(E2DParticle::kScaleSpeed, -0.5f, 0.0f).f32At(E2DParticle::kScaleDamping, 1.0f);
    E2DPlayRig second;
    second.play(shrinks);
    // Damping of 1 keeps the speed: 1, 0.5, 0, and reaching 0 through a speed kills the particle
    // in step 2.
    EXPECT_EQ(e2dChannelsDeathStep(second, 5), 2u);
}

TEST(E2DChannels, DelayedRampWaitsUnseenThenRunsItsPhases) {
    struct Case {
        u16 delay;
        u16 fadeIn;
        std::vector<f32> fades; // after each step while alive
    };
    // Fade-out 2: the delay (a zero one counts as 1), then 1, 1/2, gone. A fade-in of 3 starts at
    // 1/4 in the step the delay ends.
    const Case cases[] = {{3, 0, {0.0f, 0.0f, 1.0f, 0.5f}},
                          {0, 0, {1.0f, 0.5f}},
                          {2, 3, {0.0f, 0.25f, 0.5f, 0.75f, 1.0f, 0.5f}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "delay " << c.delay << ", fade-in " << c.fadeIn);
        E2DOneElement e(0, 0, 5, 0);
        e.life.u16Pair(E2DLife::kFadeOut, 2, 0).u16Pair(E2DLife::kDelay, c.delay, 0);
        e.life.u16Pair(E2DLife::kFadeIn, c.fadeIn, 0);
        E2DPlayRig rig;
        rig.play(e);
        for (size_t i = 0; i < c.fades.size(); ++i) {
            rig.step();
            // Checked during the delay as well: a fade of 0 there hides the particle but must not
            // kill it.
            ASSERT_EQ(rig.element()->liveCount(), 1u) << "step " << i;
            EXPECT_FLOAT_EQ(rig.particles()[0]->mFade, c.fades[i]) << "step " << i;
        }
        // One step past the listed fades, the fade-out is used up and the particle goes.
        rig.step();
        EXPECT_EQ(rig.element()->liveCount(), 0u);
    }
}

TEST(E2DChannels, SteppedBurstLengthsWalkTheirRange) {
    struct Case {
        f32 step;
        u32 steps;
        u32 emitted;
    };
    // Lengths 1, 2, 3, 3 ... rising, or 3, 2, 1, 1 ... falling, each burst followed by a pause of 1.
    const Case cases[] = {{1.0f, 9, 6}, {1.0f, 13, 9}, {-1.0f, 9, 6}, {-1.0f, 11, 7}};
    // Nine rising steps are 1+1, 2+1 and 3+1, emitting 6; four more add a burst of 3 for 9.
    // Falling, 3+1, 2+1 and 1+1 also emit 6 in nine, and the next 1+1 makes 7 in eleven.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.step << " over " << c.steps);
        E2DOneElement e(1, 0, 0, 0);
        e.emitter.u16Pair(E2DEmitter::kBurstLength, 1, 2).f32At(E2DEmitter::kBurstStep, c.step);
        e.emitter.u16Pair(E2DEmitter::kPause, 1, 0);
        E2DPlayRig rig;
        rig.play(e);
        rig.steps(c.steps);
        EXPECT_EQ(rig.element()->emitted(), c.emitted);
    }
}

TEST(E2DChannels, UnsteppedBurstLengthsAreDrawnForEachBurst) {
    struct Case {
        const char* name;
        u8 kind;
        f32 step;
    };
    // Kind 1 without a step draws; the other kinds never step, whatever the step word holds.
    const Case cases[] = {{"kind 1, step 0", 1, 0.0f}, {"kind 2, step 1", 2, 1.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        E2DOneElement e(c.kind, 0, 0, 0);
        e.emitter.u16Pair(E2DEmitter::kBurstLength, 1, 2).f32At(E2DEmitter::kBurstStep, c.step);
        e.emitter.u16Pair(E2DEmitter::kPause, 1, 0);
        // Above the 120 steps played, so at one particle a step the pool's size cannot cut a burst
        // short.
        e.emitter.u32At(E2DEmitter::kCapacity, 256);
        E2DPlayRig rig;
        rig.play(e);
        // One particle a burst step, a pause of 1 between: the runs of emitting steps.
        std::vector<u32> lengths;
        u32 run = 0;
        for (u32 i = 0; i < 120; ++i) {
            const u32 before = rig.element()->emitted();
            rig.step();
            if (rig.element()->emitted() != before) {
                ++run;
            } else if (run != 0) {
                // A run is stored only once a pause ends it, so a burst still going when the loop
                // stops is dropped rather than counted too short.
                lengths.push_back(run);
                run = 0;
            }
        }
        // Even if bursts were all 3 long, 120 steps would hold about 30, so 10 is a loose floor
        // that guards the checks below against an empty list.
        ASSERT_GE(lengths.size(), 10u);
        EXPECT_EQ(std::set<u32>(lengths.begin(), lengths.end()), (std::set<u32>{1, 2, 3}));
        // A walk would only rise; drawn lengths also fall.
        EXPECT_FALSE(std::is_sorted(lengths.begin(), lengths.end()));
    }
}

TEST(E2DChannels, ShapeSizeTrackReplacesTheShapeFields) {
    E2DOneElement e(2, 0, 0, 0);
    e.emitter.u8At(E2DEmitter::kShape, 1).u32At(E2DEmitter::kDivisions, 1);
    // A decoy: were this field still used, the particles would not land at the track's 4.
    e.emitter.f32At(E2DEmitter::kShapeSizeX, 100.0f);
    e.emitter.u32At(E2DEmitter::kShapeTrack,
                    e.emitter.vec2Track(e2dTrackFlags(0), {{0, 4.0f, 0.0f, 0.0f, 0.0f}}));
    E2DPlayRig rig;
    rig.play(e);
    rig.steps(2);
    const auto ps = rig.particles();
    ASSERT_EQ(ps.size(), 2u);
    // The two particles take opposite ends of the shape, -4 then 4, in order of birth.
    EXPECT_FLOAT_EQ(ps[0]->mPosition[ps[0]->readSlot()].x, -4.0f);
    EXPECT_FLOAT_EQ(ps[1]->mPosition[ps[1]->readSlot()].x, 4.0f);
    EXPECT_NE(rig.element()->state() & Effect2DElement::kStateShapeTrack, 0u);
}

} // namespace
