/*
 * Checks what a sprite particle carries from birth through its steps: size, rotation, pattern
 * frame, colour, and the pass and draw words. Most tests set fields of a one-element effect, play
 * it on a rig and compare the particle's read slot (the step before) and write slot (the latest
 * step) with worked numbers. Birth and the first step happen in the same update, so one step
 * already moves a new particle. Where a random matters, the test fixes the emitter's seed and
 * looks up the same entry of the random table that the birth draws. The hook tests and the pass
 * record test also play the rig's resource on a unit of their own.
 */
#include "engine/effect/e2d/tests/e2d_element_test_support.h"
#include "engine/effect/particle/effect_random_table.h"
#include "engine/effect/resource/effect_anim.h"

#include <gtest/gtest.h>

namespace {

using e2d_element_test::E2DOneElement;
using e2d_element_test::E2DPlayRig;
using e2d_element_test::e2dTrackFlags;

// A pattern resource over bytes of the test's own; its body pointer is taken back before it goes.
struct E2DSpritePatterns {
    // The anim points into this array, so the object must stay where it was built: a copy's anim
    // would still point at the first object's bytes.
    alignas(16) u8 bytes[64] = {};
    rEffectAnim anim;
    explicit E2DSpritePatterns(u16 frames) {
        // The frame count is a u16 at byte 4 of the body; the rest stays zero.
        std::memcpy(bytes + 4, &frames, sizeof frames);
        anim.mpBody = bytes;
        anim.mBodySize = sizeof bytes;
    }
    // This body runs before the anim member is destroyed, so the anim no longer refers to bytes it
    // does not own by the time its own destructor runs.
    ~E2DSpritePatterns() {
        anim.mpBody = nullptr;
        anim.mBodySize = 0;
    }
};

// Steps the rig until the element has no live particle and returns that step, counted from 1, or 0
// if one is still alive after `limit` steps. An element with no birth in the first step would also
// give 1, so callers need one that emits at once.
u32 e2dSpriteDeathStep(E2DPlayRig& rig, u32 limit) {
    for (u32 i = 1; i <= limit; ++i) {
        rig.step();
        if (rig.element()->liveCount() == 0)
            return i;
    }
    return 0;
}

// Size 2 at speed -1 is 1 after the first step and 0 after the second, so death comes at step 2.
// At -3 the first step already gives -1, and the particle goes in the step that bore it. One size
// reaching zero is enough, as the other keeps its 2.
TEST(E2DSprite, SizeSpeedDrivingASizeToZeroKillsInThatStep) {
    struct Case {
        const char* name;
        u32 speedField;
        f32 speed;
        u32 deathStep;
    };
    const Case cases[] = {
        {"x shrinks", E2DParticle::kSizeXSpeed, -1.0f, 2},
        {"y shrinks", E2DParticle::kSizeYSpeed, -1.0f, 2},
        {"y shrinks past 0", E2DParticle::kSizeYSpeed, -3.0f, 1},
        {"x grows", E2DParticle::kSizeXSpeed, 1.0f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        E2DOneElement e(0, 0, 0, 0);
        e.particle.f32Pair(E2DParticle::kSizeX, 2.0f, 0.0f);
        e.particle.f32Pair(E2DParticle::kSizeY, 2.0f, 0.0f);
        e.particle.f32Pair(c.speedField, c.speed, 0.0f);
        E2DPlayRig rig;
        rig.play(e);
        EXPECT_EQ(e2dSpriteDeathStep(rig, 10), c.deathStep);
    }
}

// The scale multiplies the summed size and does not build up: x is 3 * 2 = 6 at birth, then 4 * 2
// = 8 and 5 * 2 = 10. Damping acts on the rotation speed between steps, so the second step adds
// 0.125 and not 0.25: 0.5, 0.75, 0.875.
TEST(E2DSprite, SizesAndRotationFollowTheirSpeedsTimesTheScale) {
    E2DOneElement e(0, 0, 0, 0);
    e.particle.f32Pair(E2DParticle::kScale, 2.0f, 0.0f);
    e.particle.f32Pair(E2DParticle::kSizeX, 3.0f, 0.0f);
    e.particle.f32Pair(E2DParticle::kSizeXSpeed, 1.0f, 0.0f);
    e.particle.f32Pair(E2DParticle::kRotation, 0.5f, 0.0f);
    e.particle.f32Pair(E2DParticle::kRotationSpeed, 0.25f, 0.0f);
    e.particle.f32At(E2DParticle::kRotationDamping, 0.5f);
    E2DPlayRig rig;
    rig.play(e);
    rig.step();
    const auto* p = rig.particles<Effect2DSpriteParticle>()[0];
    // The slot the first step leaves is birth's.
    EXPECT_FLOAT_EQ(p->mSizeX[p->readSlot()], 3.0f * 2.0f);
    EXPECT_FLOAT_EQ(p->mSizeY[p->readSlot()], 2.0f);
    EXPECT_FLOAT_EQ(p->mRotation[p->readSlot()], 0.5f);
    rig.step();
    const u32 w = p->writeSlot();
    EXPECT_FLOAT_EQ(p->mSizeX[w], (3.0f + 2.0f) * 2.0f);
    EXPECT_FLOAT_EQ(p->mSizeX[p->readSlot()], (3.0f + 1.0f) * 2.0f);
    EXPECT_FLOAT_EQ(p->mSizeY[w], 2.0f);
    EXPECT_FLOAT_EQ(p->mRotation[w], 0.5f + 0.25f + 0.125f);
}

// Three frames at one frame a step run out at step 3. The particle dies there if its cursor
// reports the end and does not loop; a loop starts over, and a cursor without the report flag
// holds, so both of those outlive the 10 steps.
TEST(E2DSprite, PatternThatEndsWithoutLoopingKillsItsParticle) {
    struct Case {
        const char* name;
        u16 flags;
        u32 deathStep;
    };
    const Case cases[] = {
        {"reports its end", FrameAnimCursor::kPlaying | FrameAnimCursor::kReportEnd, 3},
        {"loops", FrameAnimCursor::kPlaying | FrameAnimCursor::kLoop | FrameAnimCursor::kReportEnd, 0},
        {"holds its end", FrameAnimCursor::kPlaying, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        E2DOneElement e(0, 0, 0, 0);
        e.particle.u16At(E2DParticle::kPatternFlags, c.flags);
        e.particle.f32At(E2DParticle::kPatternStep, 1.0f);
        // Declared before the rig so that it is destroyed after it; the resource only borrows the
        // pointer.
        E2DSpritePatterns patterns(3);
        E2DPlayRig rig;
        rig.load(e);
        // Loading and playing are split so that the pattern is in place before the first particle
        // is born.
        rig.info(0).mpEffectAnim = &patterns.anim;
        rig.play();
        EXPECT_EQ(e2dSpriteDeathStep(rig, 10), c.deathStep);
        rig.info(0).mpEffectAnim = nullptr;
    }
}

TEST(E2DSprite, PatternTrackGivesTheFrameOrTheFrameRate) {
    struct Case {
        const char* name;
        bool rate;
        u32 steps;
        f32 frame;
        // Frames added a step; read in rate mode only.
        f32 rateValue = 2.0f;
        u16 frames = 8;
    };
    // Frame mode: the track's frame (the age), held at the highest start frame 5. Rate mode: a step
    // of 2 over 8 looping frames; a step of 1.5 over one frame keeps only its 0.5.
    const Case cases[] = {
        {"frame", false, 3, 3.0f},
        {"frame held at its highest", false, 7, 5.0f},
        {"rate", true, 3, 6.0f},
        {"rate wraps", true, 5, 2.0f},
        {"rate over one frame drops whole turns", true, 2, 0.0f, 1.5f, 1},
        {"rate over one frame, odd step", true, 3, 0.5f, 1.5f, 1},
    };
    // Rate 2 over 8 frames gives 6 after three steps, and after five 10 - 8 = 2. With 1.5 over one
    // frame the steps leave 0.5, then 0.5 + 1.5 = 2 and so 0, then 0.5 again.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        E2DOneElement e(0, 0, 0, 0);
        e.particle.u16At(E2DParticle::kPatternFlags, FrameAnimCursor::kLoop);
        e.particle.f32At(E2DParticle::kPatternMaxFrame, 5.0f);
        // This byte chooses what the track means: 1 makes its value a rate, 0 makes it the frame
        // itself.
        e.particle.u8At(E2DParticle::kOptionByte, c.rate ? 1 : 0);
        const u32 track = c.rate
                              ? e.particle.floatTrack(e2dTrackFlags(0), {{0, c.rateValue, 0.0f}})
                              : e.particle.floatTrack(e2dTrackFlags(0), {{0, 0.0f, 0.0f}, {10, 10.0f, 0.0f}});
        e.particle.u16At(E2DParticle::kPatternTrack, track);
        E2DSpritePatterns patterns(c.frames);
        E2DPlayRig rig;
        rig.load(e);
        rig.info(0).mpEffectAnim = &patterns.anim;
        rig.play();
        rig.steps(c.steps);
        const auto* p = rig.particles<Effect2DSpriteParticle>()[0];
        EXPECT_FLOAT_EQ(p->mFrame[p->writeSlot()], c.frame);
        EXPECT_NE(p->mTrackFlags & E2DTrack::kPatternAnimated, 0u);
        // Comparing with the whole mask requires both bits; a test against 0 would pass with one
        // of them.
        EXPECT_EQ(p->mCursor.mFlags & 0x8001u, 0x8001u);
        rig.info(0).mpEffectAnim = nullptr;
    }
}

// The colour random is the low byte of a table entry, which alone could not reach 256. When that
// byte is 0, bit 8 decides between 256 and 0: an entry ending in 0x300 gives 256, one ending in
// 0x200 gives 0.
TEST(E2DSprite, ColorTrackRandomWithALowByteOfZeroUsesBit8) {
    // The sprite's birth draws the intensity's float, then the colour track's integer: entry seed + 2.
    struct Case {
        bool bit8;
        u32 random;
        u32 color;
    };
    const Case cases[] = {{true, 256, 0xFFFFFFFFu}, {false, 0, 0x00000000u}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bit8);
        s32 seed = -1;
        // Starts at 2 because the draw reads entry seed + 2, and a smaller index would need a
        // negative seed. The first match is enough.
        for (u32 i = 2; i < EffectRandomTable::kSize; ++i) {
            const u32 entry = EffectRandomTable::sIntegers[i];
            if ((entry & 0xFFu) == 0 && ((entry & 0x100u) != 0) == c.bit8) {
                seed = static_cast<s32>(i - 2);
                break;
            }
        }
        ASSERT_GE(seed, 0) << "the table has no such entry";
        E2DOneElement e(0, 0, 0, 0);
        e.emitter.s32At(E2DEmitter::kSeed, seed);
        // One key blending colour 0 to colour 1 by the random, 256 giving colour 1 exactly.
        e.particle.u16At(E2DParticle::kColorTrack,
                         e.particle.colorTrack(e2dTrackFlags(0, true), {{0, 0x00000000u, 0xFFFFFFFFu}}));
        E2DPlayRig rig;
        rig.play(e);
        rig.step();
        const auto* p = rig.particles<Effect2DSpriteParticle>()[0];
        EXPECT_EQ(p->mColorRandomA, c.random);
        EXPECT_EQ(p->mColorA, c.color);
        // The track is evaluated at birth, so the colour must not be marked as animated
        // afterwards.
        EXPECT_EQ(p->mTrackFlags & E2DTrack::kColorAAnimated, 0u);
    }
}

// The flags are the union of what the settings bits give, plus 0x40 because bit 0 is clear. The
// draw word keeps the low 11 bits of the material, so 0xFFF becomes 0x7FF, at bit 5, and puts the
// orientation at bit 26, here 2 for flip x.
TEST(E2DSprite, PassWordsCarryTheTargetMaterialAndFlags) {
    E2DOneElement e(0, 0, 0, 0);
    // Settings word: bit 1 -> 0x1, bit 4 -> 0x200001, bit 5 without a pass record -> 0x40000000.
    e.particle.u32At(E2DParticle::kTargetSettings, 0x32u);
    e.particle.u32At(E2DParticle::kTargetSettings + 4, 0x7FFu + 0x800u);
    e.particle.u16At(E2DParticle::kPatternFlags, 0x200u);
    E2DPlayRig rig;
    rig.play(e);
    rig.step();
    const u32 expectedFlags = 0x40u | 0x1u | 0x200001u | 0x40000000u;
    EXPECT_EQ(rig.element()->passFlags(0), expectedFlags);
    const auto* p = rig.particles()[0];
    EXPECT_EQ(p->mPass[0].mPassFlags, expectedFlags);
    EXPECT_EQ(p->mPass[0].mDrawWord, (0x7FFu << 5) | (2u << 26));
}

TEST(E2DSprite, PassWordsAreWrittenForEveryTargetTheUnitDraws) {
    // Settings bit 0 clear -> 0x40, bit 1 -> 0x1, bit 2 -> 0x2, bit 6 -> 0x4; each target its own
    // material (low 11 bits). Pattern flags flip y and rotate: orientation 5 in every draw word.
    const u32 settings[3] = {0x02u, 0x04u, 0x41u};
    const u32 materials[3] = {0x123u, 0x456u | 0x800u, 0x7FFu};
    const u32 passFlags[3] = {0x41u, 0x42u, 0x4u};
    const struct {
        const char* name;
        bool renderTargets;
        u32 targets;
    } cases[] = {{"screen mode: one target", false, 1}, {"render-target mode: three targets", true, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        E2DOneElement e(0, 0, 0, 0);
        // A target takes 8 bytes of the particle data: its settings word, then its material word.
        for (u32 i = 0; i < 3; ++i)
            e.particle.u32At(E2DParticle::kTargetSettings + 8 * i, settings[i])
                .u32At(E2DParticle::kTargetSettings + 8 * i + 4, materials[i]);
        e.particle.u16At(E2DParticle::kPatternFlags, 0x100u | 0x1000u);
        E2DPlayRig rig;
        rig.load(e);
        // A counted map with none bound: render-target mode without a map to make.
        if (c.renderTargets)
            rig.resource().mRenderTargetNum = 1;
        rig.play();
        // The expectations below depend on the mode and the target count, so a wrong set-up has to
        // stop the test here.
        ASSERT_EQ(rig.unit().renderTargetMode(), c.renderTargets);
        ASSERT_EQ(rig.unit().targetCount(), c.targets);
        rig.step();
        const auto* p = rig.particles()[0];
        for (u32 i = 0; i < 3; ++i) {
            // In screen mode targets 1 and 2 have settings too, yet their words must stay 0. For
            // target 0 the draw word is (0x123 << 5) | (5 << 26) = 0x14002460.
            const bool drawn = i < c.targets;
            EXPECT_EQ(rig.element()->passFlags(i), drawn ? passFlags[i] : 0u) << "target " << i;
            EXPECT_EQ(p->mPass[i].mPassFlags, drawn ? passFlags[i] : 0u) << "target " << i;
            EXPECT_EQ(p->mPass[i].mDrawWord, drawn ? ((materials[i] & 0x7FFu) << 5) | (5u << 26) : 0u)
                << "target " << i;
        }
        // The count stands for no real map, so it is put back before the rig and its resource are
        // destroyed.
        rig.resource().mRenderTargetNum = 0;
    }
}

TEST(E2DSprite, PatternFlagsGiveTheOrientationAndRandomBitsAddFlipsOrReverse) {
    // The pattern's random bit is the first integer the birth draws: table entry seed + 1.
    struct Case {
        const char* name;
        u16 flags;
        u32 randomBit;   // 0: no random, always applies
        u32 orientation; // bits 26-28 of the draw word when applied
        u16 cursorFlag;  // the cursor flag added when applied
    };
    const Case cases[] = {
        {"flip x", 0x200u, 0, 2, 0},           {"flip y", 0x100u, 0, 1, 0},
        {"rotate", 0x1000u, 0, 4, 0},          {"random reverse", 0x10u, 0x1u, 0, FrameAnimCursor::kReverse},
        {"random flip x", 0x800u, 0x1u, 2, 0}, {"random flip y", 0x400u, 0x10u, 1, 0},
    };
    for (const Case& c : cases) {
        // These two record that the eight seeds meet both results of the random bit. Without them
        // a table whose entries all agreed would leave one branch untested.
        bool seenOn = false;
        bool seenOff = false;
        for (s32 seed = 0; seed < 8; ++seed) {
            SCOPED_TRACE(testing::Message() << c.name << " seed " << seed);
            // Works out the expected result from the table entry the birth draws; flags without a
            // random apply whatever the seed.
            const bool on = c.randomBit == 0 || (EffectRandomTable::sIntegers[seed + 1] & c.randomBit) != 0;
            (on ? seenOn : seenOff) = true;
            E2DOneElement e(0, 0, 0, 0);
            e.emitter.s32At(E2DEmitter::kSeed, seed);
            e.particle.u16At(E2DParticle::kPatternFlags, c.flags);
            E2DPlayRig rig;
            rig.play(e);
            rig.step();
            const auto* p = rig.particles<Effect2DSpriteParticle>()[0];
            // The shift leaves bits 26 to 31, so this also requires the bits above the orientation
            // to be 0.
            EXPECT_EQ(p->mPass[0].mDrawWord >> 26, on ? c.orientation : 0u);
            EXPECT_EQ(p->mCursor.mFlags & FrameAnimCursor::kReverse, on ? c.cursorFlag : 0u);
        }
        EXPECT_TRUE(seenOn) << c.name;
        if (c.randomBit != 0) {
            EXPECT_TRUE(seenOff) << c.name;
        }
    }
}

// First checks over many births that the sign word lets some speeds turn negative while others
// stay positive, then checks which table bit decides it.
TEST(E2DSprite, RandomSpinSignWordNegatesSomeSpeeds) {
    struct Case {
        u32 signWord;
        bool negatives;
    };
    const Case cases[] = {{0, false}, {1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.signWord);
        E2DOneElement e(2, 0, 0, 0);
        // One birth a step for 64 steps needs room for 64, so that the counts below cover the
        // whole run.
        e.emitter.u32At(E2DEmitter::kCapacity, 64);
        e.particle.f32Pair(E2DParticle::kRotationSpeed, 0.25f, 0.0f);
        e.particle.u32At(E2DParticle::kRandomSpinSign, c.signWord);
        // A damping of 1 leaves the speed unchanged from step to step, so its sign and size are
        // still those of birth.
        e.particle.f32At(E2DParticle::kRotationDamping, 1.0f);
        E2DPlayRig rig;
        rig.play(e);
        rig.steps(64);
        u32 negative = 0;
        u32 positive = 0;
        for (const auto* p : rig.particles<Effect2DSpriteParticle>())
            ++(p->mRotationSpeed < 0.0f ? negative : positive);
        EXPECT_GT(positive, 0u);
        EXPECT_EQ(negative > 0, c.negatives);
    }
    // The sign is the birth's tenth draw (intensity, scale and its speed, two sizes, two size
    // speeds, rotation and its speed come first): bit 0 set negates.
    for (s32 seed = 0; seed < 8; ++seed) {
        SCOPED_TRACE(seed);
        E2DOneElement e(0, 0, 0, 0);
        e.emitter.s32At(E2DEmitter::kSeed, seed);
        e.particle.f32Pair(E2DParticle::kRotationSpeed, 0.25f, 0.0f);
        e.particle.u32At(E2DParticle::kRandomSpinSign, 1);
        e.particle.f32At(E2DParticle::kRotationDamping, 1.0f);
        E2DPlayRig rig;
        rig.play(e);
        rig.step();
        // The nth draw reads entry seed + n, so the tenth is seed + 10. The index holds for this
        // set-up; a change to which values draw a random, or to their order, moves it.
        const bool negated = (EffectRandomTable::sIntegers[seed + 10] & 1u) != 0;
        EXPECT_FLOAT_EQ(rig.particles<Effect2DSpriteParticle>()[0]->mRotationSpeed, negated ? -0.25f : 0.25f);
    }
}

// Two units play the same resource 30 steps apart. The animated pass values must live in the
// element, since values written into the shared record would make the units overwrite each other
// and change the body.
TEST(E2DPassRecord, TwoUnitsKeepTheirOwnValuesAndTheBodyStaysUnchanged) {
    E2DOneElement e(0, 0, 0, 0);
    const u32 record = e.particle.append(std::vector<u8>(32, 0));
    e.particle.u16At(E2DParticle::kPassRecord, record);
    // Fixed values that differ from what the track gives, so a result that ignored the track would
    // show.
    e.particle.f32At(record + E2DPassRecord::kValue0, 0.25f).f32At(record + E2DPassRecord::kValue1, 0.75f);
    // A key holds a time, a value and a range; pass value 0 follows the value and pass value 1 the
    // value plus the range. That is 0 and 0 + 0.5 at time 0, and 1 and 1 + 0 at time 200.
    const u32 track = e.particle.floatTrack(e2dTrackFlags(0), {{0, 0.0f, 0.5f}, {200, 1.0f, 0.0f}});
    e.particle.u32At(record + E2DPassRecord::kTrack, track);

    E2DPlayRig rig;
    rig.play(e);
    rig.steps(30);
    // Declared after the rig, so it is destroyed first, while the resource it plays still exists.
    uEffect2D second;
    second.setEffect2D(&rig.resource());
    ASSERT_NE(second.element(0), nullptr);
    // The rig ends at 100 steps and the second unit at 70, which the test steps by hand. Read one
    // step back, value 0 is 99 / 200 = 0.495 and 69 / 200 = 0.345.
    for (u32 i = 0; i < 70; ++i) {
        rig.step();
        second.element(0)->follow();
        second.element(0)->update();
    }
    // Element time less one step: 99 and 69 of a ramp from (0, 0.5) to (1, 1) over 200.
    EXPECT_NEAR(rig.element()->passValue(0), 99.0f / 200.0f, 1e-6f);
    EXPECT_NEAR(rig.element()->passValue(1), 0.5f + 0.5f * 99.0f / 200.0f, 1e-6f);
    EXPECT_NEAR(second.element(0)->passValue(0), 69.0f / 200.0f, 1e-6f);
    EXPECT_NEAR(second.element(0)->passValue(1), 0.5f + 0.5f * 69.0f / 200.0f, 1e-6f);
    EXPECT_EQ(rig.body(), e.body());
}

// Counts the hook calls, notes how many colours came with them and writes one fixed colour and
// intensity, so a slot that the hook reached is easy to tell.
class E2DHookUnit : public uEffect2D {
public:
    void particleHook(Effect2DElement*, u32* colors, u32 count, s32* intensity, Float2*) override {
        ++mCalls;
        mCounts.push_back(count);
        colors[0] = 0x11223344u;
        *intensity = 77;
    }
    u32 mCalls = 0;
    std::vector<u32> mCounts;
};

TEST(E2DSprite, ColourHookIsNotCalledWithoutTheHookBits) {
    E2DOneElement e(0, 0, 0, 0);
    E2DPlayRig rig;
    rig.load(e);
    E2DHookUnit unit;
    unit.setEffect2D(&rig.resource());
    ASSERT_NE(unit.element(0), nullptr);
    unit.element(0)->update();
    // A live particle shows that a birth took place, so the zero calls below are not due to an
    // element that emitted nothing.
    ASSERT_NE(unit.element(0)->firstParticle(), nullptr);
    EXPECT_EQ(unit.mCalls, 0u);
}

// Both slots must hold the hook's values after a single update. The birth call has to fill both,
// as the step that follows writes one slot and leaves the other as birth made it.
TEST(E2DSprite, ColourHookRewritesBothSlotsAtBirthAndTheWriteSlotAfterASteps) {
    E2DOneElement e(0, 0, 0, 0);
    e.particle.u32At(E2DParticle::kColorMode, 0x100u); // hook bits
    E2DPlayRig rig;
    rig.load(e);
    E2DHookUnit unit;
    unit.setEffect2D(&rig.resource());
    ASSERT_NE(unit.element(0), nullptr);
    // Bits 8-11 of the word go to the flags word's bits 24-27.
    EXPECT_EQ((unit.element(0)->flags() >> Effect2DElement::kFlagsColorHookShift) & 0xFu, 1u);
    unit.element(0)->update();
    EXPECT_EQ(unit.mCalls, 2u);                        // birth and the first step
    EXPECT_EQ(unit.mCounts, (std::vector<u32>{1, 1})); // a sprite hands over one colour
    const Effect2DParticle* p = unit.element(0)->firstParticle();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->mFadedA[0], 0x11223344u);
    EXPECT_EQ(p->mFadedA[1], 0x11223344u);
    EXPECT_EQ(p->mIntensity[0], 77);
    EXPECT_EQ(p->mIntensity[1], 77);
}

// The track is 0.5 + age, so three steps give 3.5 when it is animated. Evaluated at birth it gives
// 0.5 once, and neither the animated nor the speed flag may be set, or later steps would move it.
TEST(E2DSprite, RotationTrackAnimatesOrHoldsItsBirthValue) {
    struct Case {
        const char* name;
        bool atBirth;
        f32 rotation; // after three steps, of a track 0.5 + age
    };
    const Case cases[] = {{"animated", false, 3.5f}, {"evaluated at birth", true, 0.5f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        E2DOneElement e(0, 0, 0, 0);
        e.particle.u32At(
            E2DParticle::kRotationTrack,
            e.particle.floatTrack(e2dTrackFlags(0, c.atBirth), {{0, 0.5f, 0.0f}, {10, 10.5f, 0.0f}}));
        E2DPlayRig rig;
        rig.play(e);
        rig.steps(3);
        const auto* p = rig.particles<Effect2DSpriteParticle>()[0];
        EXPECT_FLOAT_EQ(p->mRotation[p->writeSlot()], c.rotation);
        EXPECT_EQ(p->mTrackFlags & (E2DTrack::kRotationAnimated | E2DTrack::kRotationSpeed),
                  c.atBirth ? 0u : E2DTrack::kRotationAnimated);
    }
}

// Each call hands out a colour and an intensity of its own, so a slot shows which call wrote it.
class E2DSpriteCountingHookUnit : public uEffect2D {
public:
    void particleHook(Effect2DElement*, u32* colors, u32, s32* intensity, Float2*) override {
        // Counted before use, so the numbers start at 1: the third call writes colour 0xA0000003
        // and intensity 3.
        ++mCalls;
        colors[0] = 0xA0000000u + mCalls;
        *intensity = static_cast<s32>(mCalls);
    }
    u32 mCalls = 0;
};

// Birth fills both slots with call 1 and the first step overwrites one with call 2. The next step
// must write call 3 to the other slot, so that the read slot still shows call 2.
TEST(E2DSprite, ColourHookOfAStepLeavesTheSlotOfTheStepBefore) {
    E2DOneElement e(0, 0, 0, 0);
    e.particle.u32At(E2DParticle::kColorMode, 0x100u); // hook bits
    E2DPlayRig rig;
    rig.load(e);
    E2DSpriteCountingHookUnit unit;
    unit.setEffect2D(&rig.resource());
    ASSERT_NE(unit.element(0), nullptr);
    // Birth (call 1) and its first step (call 2), then one more step (call 3).
    unit.element(0)->update();
    unit.element(0)->update();
    const Effect2DParticle* p = unit.element(0)->firstParticle();
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(unit.mCalls, 3u);
    EXPECT_EQ(p->mFadedA[p->writeSlot()], 0xA0000003u);
    EXPECT_EQ(p->mIntensity[p->writeSlot()], 3);
    EXPECT_EQ(p->mFadedA[p->readSlot()], 0xA0000002u);
    EXPECT_EQ(p->mIntensity[p->readSlot()], 2);
}

} // namespace
