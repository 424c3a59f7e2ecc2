/*
 * Runs a uEffect by hand, with no unit manager: a test sets fields or calls setters, steps the
 * clock through the fixture's frame(), and reads back the step count, flags, cull state or unit
 * state. The fixture holds the effect system, whose rate, volume level and kill range feed into
 * the results, so a test sets these before the call that reads them. Tests that need a list build
 * one in memory with makeList and must keep the returned pointer alive as long as the effect bound
 * to it. Viewport results come from TestViewports, whose masks a test fills in before asking for
 * the cull state.
 */
#include "engine/effect/unit/effect_unit.h"

#include "engine/app/unit/camera_hooks.h"
#include "engine/app/unit/camera_unit.h"
#include "engine/core/math/vector_math.h"
#include "engine/effect/particle/tests/particle_test_support.h"
#include "engine/effect/tests/test_viewports.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using effect_fixtures::EflBuilder;
using particle_test::EffectSystemScope;
using particle_test::loadList;

// The options block's settings word and bounds record as the fixture lays them out.
constexpr u32 kRecordAt = 24;
// Sits above the other parts of the settings word: drawn views in the low bits, boundary type from
// bit 16. Views 0x5, type 3 and the sphere test make 0x130005.
constexpr u32 kTestSphere = 1u << 20;

class EffectUnitTest : public ::testing::Test {
protected:
    // Fixes the system's rate at 60, so that the step counts below depend only on an effect's base
    // rate: 30 is half a step a frame, 120 is two. The member mEffect is already constructed when
    // this body writes through it.
    EffectUnitTest() {
        mEffect->mEffectFpsEnable = true;
        mEffect->mEffectFps = 60.0f;
    }

    // A list at 60 frames a second; with `options`, an options block whose bounds record is a
    // sphere of radius 1 and whose settings word is `settings`.
    std::unique_ptr<rEffectList> makeList(bool options, u32 flags = 0, u32 settings = 0) {
        EflBuilder builder(0);
        builder.baseFps(60.0f);
        builder.addBlock(16); // a list needs a body
        if (options) {
            const u32 block = builder.addOptionsBlock(nullptr);
            // Flags are at byte 0 of the block and settings at byte 4. The 16-bit offset at byte 8
            // leads to the bounds record, whose radius is then at 24 + 32 = byte 56.
            builder.options(block).u32At(block, 0, flags).u32At(block, 4, settings);
            builder.u16At(block, 8, kRecordAt).f32At(block, kRecordAt + 32, 1.0f);
        }
        return loadList(builder.build());
    }

    // Runs the clock of one frame as the late move does.
    void frame(uEffect& effect) {
        // The rate comes first so that a speed changed between two frames already counts in the
        // next one; the zero speed test relies on this.
        effect.updateDeltaTimeRate();
        effect.stepTimer();
    }

    EffectSystemScope mEffect;
};

TEST_F(EffectUnitTest, ConstructionSetsTheBaseDefaults) {
    uEffect effect;
    // Compared as a whole word, so a further flag set by the constructor fails here too.
    EXPECT_EQ(effect.mEffectFlags, uBaseEffect::kModeFirstFrame | uBaseEffect::kModeFollowStart);
    EXPECT_EQ(effect.mDeltaTimeCoef, 1.0f);
    EXPECT_EQ(effect.mTimeInterpolationRate, 1.0f);
    // The fraction counts 256ths of a step, so 256 is one whole step.
    EXPECT_EQ(effect.mFrameFraction, 256);
    EXPECT_EQ(effect.mLoopFrame, 1u);
    EXPECT_EQ(effect.getAxisType(), 6u);
    EXPECT_EQ(effect.getRelationType(), 0u);
    EXPECT_EQ(effect.getEndType(), 0u);
    EXPECT_EQ(effect.getCullingGroup(), 8u);
    EXPECT_EQ(effect.getParticleVolume(), 2u);
    EXPECT_EQ(effect.getFilterVolume(), 2u);
    EXPECT_EQ(effect.getLifeFrameVolume(), 2u);
    EXPECT_EQ(effect.getBoundaryType(), 0u);
    EXPECT_EQ(effect.getViewResult(), 4u);
    EXPECT_EQ(effect.getSystemGroup(), 16u);
    for (f32 t : effect.mTransparency)
        EXPECT_EQ(t, 1.0f);

    // The particle volume starts capped at the effect system's level.
    mEffect->setEffectVolume(sEffect::kVolumeLow);
    // Constructed after the level is lowered, because the volume is capped when the effect is
    // made: the default of 2 becomes 0 here.
    uEffect low;
    EXPECT_EQ(low.getParticleVolume(), 0u);
}

// A frame adds baseFps / 60 x 256 to the fraction, and whole 256s become steps. At 30 that is 128:
// the second frame runs no step and keeps 128, the third reaches 256, runs one step and leaves 0.
// At 120 it is 512, two steps and no remainder. The first frame after a restart ignores the rate
// and runs mLoopFrame steps, which is why its count is 1 at half and double rate alike.
TEST_F(EffectUnitTest, StepTimerRunsLoopFrameStepsFirstThenTheRate) {
    struct Case {
        const char* name;
        u32 loopFrame;
        f32 baseFps; // against the system's 60
        std::vector<u16> steps;
        std::vector<s32> fractions;
    } cases[] = {
        {"one step a frame", 1, 60.0f, {1, 1, 1, 1}, {0, 0, 0, 0}},
        {"pre-roll of 30", 30, 60.0f, {30, 1, 1}, {0, 0, 0}},
        {"half rate", 1, 30.0f, {1, 0, 1, 0}, {0, 128, 0, 128}},
        {"double rate", 1, 120.0f, {1, 2, 2}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        uEffect effect;
        effect.mBaseFps = c.baseFps;
        effect.setLoopFrame(c.loopFrame);
        // Makes the time reset pending; the next frame consumes it and runs the loop frame steps.
        effect.restart();
        for (size_t i = 0; i < c.steps.size(); ++i) {
            frame(effect);
            EXPECT_EQ(effect.mStepCount, c.steps[i]) << c.name << " frame " << i;
            EXPECT_EQ(effect.mFrameFraction, c.fractions[i]) << c.name << " frame " << i;
        }
    }
}

TEST_F(EffectUnitTest, ZeroSpeedRunsNoStepAndKeepsTheFraction) {
    uEffect effect;
    effect.mBaseFps = 30.0f;
    frame(effect);
    frame(effect); // half a step pending
    ASSERT_EQ(effect.mFrameFraction, 128);
    // A zero speed adds nothing to the fraction, so the half step already gathered is still there
    // when the speed returns.
    effect.setDeltaTimeCoef(0.0f);
    for (int i = 0; i < 3; ++i) {
        frame(effect);
        EXPECT_EQ(effect.mStepCount, 0u);
        EXPECT_EQ(effect.mFrameFraction, 128);
    }
}

TEST_F(EffectUnitTest, ResetPlayStateWakesAndClearsErrorsButKeepsTheLoopFrame) {
    uEffect effect;
    effect.setLoopFrame(12);
    effect.setSleepMode(true);
    effect.setRestartFlag(true);
    // Event mode is set next to the end request and the error bits as a control: restart has to
    // clear the latter two and leave the mode alone.
    effect.mEffectFlags |=
        uBaseEffect::kModeEndRequest | uBaseEffect::kErrorBits | uBaseEffect::kModeEventMode;
    effect.mTimer = 40;
    effect.mPackedParams |= uBaseEffect::kParentLost;
    effect.restart();
    EXPECT_FALSE(effect.getSleepMode());
    EXPECT_FALSE(effect.getRestartFlag());
    EXPECT_EQ(effect.mEffectFlags & (uBaseEffect::kModeEndRequest | uBaseEffect::kErrorBits), 0u);
    EXPECT_TRUE(effect.isEventMode()) << "modes are the caller's";
    EXPECT_TRUE(effect.isTimeResetPending());
    EXPECT_FALSE(effect.isParentLost());
    EXPECT_EQ(effect.mTimer, 0u);
    // With the count kept, the first frame after this restart would run the 12 steps again.
    EXPECT_EQ(effect.mLoopFrame, 12u);
}

// The sleep and restart setters read the low byte of their word only.
TEST_F(EffectUnitTest, SleepAndRestartSettersTakeTheLowByte) {
    uEffect effect;
    const struct {
        u32 word;
        bool on;
    } cases[] = {{1, true}, {0x101, true}, {0xFF, true}, {256, false}, {0, false}, {0xFFFFFF00u, false}};
    // The words that tell a byte test from a whole-word test are 256 and 0xFFFFFF00: both are
    // non-zero, but their low byte is 0, so they mean off.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        // Puts the opposite state in first, so a setter that did nothing would fail.
        effect.setSleepMode(!c.on);
        effect.setSleepMode(c.word);
        EXPECT_EQ(effect.getSleepMode(), c.on);
        effect.setRestartFlag(!c.on);
        effect.setRestartFlag(c.word);
        EXPECT_EQ(effect.getRestartFlag(), c.on);
    }
}

TEST_F(EffectUnitTest, PropertySettersKeepTheirRules) {
    uEffect effect;
    // Just outside the accepted range of 1 to 600. They are ignored, not clamped: a clamp would
    // leave 600 after the 601.
    for (u32 rejected : {0u, 601u})
        effect.setLoopFrame(rejected);
    EXPECT_EQ(effect.mLoopFrame, 1u);
    effect.setLoopFrame(600);
    EXPECT_EQ(effect.mLoopFrame, 600u);

    effect.setTimer(9);
    EXPECT_EQ(effect.mTimer, 0u) << "ignored outside timer control";
    effect.setFlag(uBaseEffect::kModeTimerControl, true);
    effect.setTimer(9);
    EXPECT_EQ(effect.mTimer, 9u);

    effect.setTransparency(0.5f);
    for (f32 t : effect.mTransparency)
        EXPECT_EQ(t, 0.5f);
    EXPECT_EQ(effect.getTransparency(), 0.5f);

    // At the medium level a request for 2 is cut to 1, while 3 is kept as it is and not treated as
    // a higher volume.
    mEffect->setEffectVolume(sEffect::kVolumeMedium);
    effect.setParticleVolume(3);
    EXPECT_EQ(effect.getParticleVolume(), 3u);
    effect.setParticleVolume(2);
    EXPECT_EQ(effect.getParticleVolume(), 1u);

    // Only the low bits reach the field: 0x13 is stored as 3, and the axis type still has its
    // default of 6.
    effect.setRelationType(0x13);
    EXPECT_EQ(effect.getRelationType(), 3u);
    EXPECT_EQ(effect.getAxisType(), 6u);

    effect.setLifeFrame(10);
    EXPECT_EQ(effect.mLifeCount, 10u);
    // Stands for a life partly run down. Setting an equal life again leaves the counter at 4, so a
    // caller may repeat the call without prolonging the effect; only a new value reloads it.
    effect.mLifeCount = 4;
    effect.setLifeFrame(10);
    EXPECT_EQ(effect.mLifeCount, 4u) << "the same value does not reload";
}

TEST_F(EffectUnitTest, BindingAListTakesItsRateAndNoListIsASetUpError) {
    auto list = makeList(false);
    std::strcpy(list->mPath, "effect\\stage\\fire_a");
    // Differs from the 60 the list was built with and from the system's 60, so the rate read back
    // can only be this field's.
    list->mBaseFps = 30.0f;
    uEffect effect;
    // Taken before the binding, since a bound list's file name, the path after its last backslash,
    // replaces it until the list is gone.
    const char* className = effect.getName();
    // The base's binding alone: the effect unit's own also builds, which a list of no elements fails.
    effect.uBaseEffect::setEffectList(list.get());
    EXPECT_EQ(effect.mBaseFps, 30.0f);
    EXPECT_STREQ(effect.getName(), "fire_a");
    EXPECT_EQ(effect.mEffectFlags & uBaseEffect::kErrorSetup, 0u);

    effect.uBaseEffect::setEffectList(nullptr);
    EXPECT_NE(effect.mEffectFlags & uBaseEffect::kErrorSetup, 0u);
    EXPECT_EQ(effect.mBaseFps, 60.0f) << "the main system's rate";
    EXPECT_STREQ(effect.getName(), className);
}

TEST_F(EffectUnitTest, OptionsBlockSetsDrawViewsBoundaryTypeAndBounds) {
    // Flags bits 0 and 1: views 0x5, boundary type 3, a sphere test.
    auto list = makeList(true, 0x3, 0x5u | (3u << 16) | kTestSphere);
    uEffect effect;
    effect.setEffectList(list.get());
    EXPECT_EQ(effect.getDrawView(), 0x5u);
    EXPECT_EQ(effect.getBoundaryType(), 3u);
    EXPECT_TRUE(effect.cullsByListBounds());

    // The settings word still carries views 0x5 and type 3, but with flags 0 neither is taken over
    // and the unit keeps its defaults.
    auto plain = makeList(true, 0, 0x5u | (3u << 16));
    uEffect other;
    other.setEffectList(plain.get());
    EXPECT_EQ(other.getDrawView(), 0xFu) << "the unit's own views";
    EXPECT_EQ(other.getBoundaryType(), 0u);
    EXPECT_FALSE(other.cullsByListBounds());
}

using effect_test::TestViewports;

TEST_F(EffectUnitTest, BoundsOutsideEveryViewportActByBoundaryType) {
    TestViewports viewports;
    // Two viewports are in use. A case's `inside` mask names those that see the sphere and `views`
    // those the effect draws in.
    viewports.used = 0x3;
    // The boundary type acts only when no viewport is in both masks. With inside 0x2 and views 0x1
    // the overlap is 0, so type 3 ends the effect; with views 0xF the overlap is 0x2 and the
    // result stays unclassified. Type 0 does nothing even when the sphere is seen nowhere.
    struct Case {
        u32 boundary;
        u32 inside;
        u32 views;
        u32 state;
    } cases[] = {
        {2, 0, 0xF, uBaseEffect::kCullFinish},
        {3, 0, 0xF, uBaseEffect::kCullEnd},
        {1, 0, 0xF, uBaseEffect::kCullHidden},
        {5, 0, 0xF, uBaseEffect::kCullNoTest},
        {3, 0x2, 0xF, uBaseEffect::kViewResultUnclassified},
        {3, 0x2, 0x1, uBaseEffect::kCullEnd}, // seen only where it is not drawn
        {3, 0x3, 0x0, uBaseEffect::kCullEnd}, // no drawn viewport: hidden everywhere
        {0, 0, 0xF, uBaseEffect::kViewResultUnclassified},
    };
    for (const Case& c : cases) {
        viewports.inside = c.inside;
        // Declared before the effect, so it is destroyed after the effect that points to it.
        auto list = makeList(true, 0x3, c.views | (c.boundary << 16) | kTestSphere);
        uEffect effect;
        effect.setEffectList(list.get());
        EXPECT_EQ(effect.updateCullState(), c.state) << c.boundary << " " << c.inside << " " << c.views;
        EXPECT_EQ(effect.getViewResult(), c.state);
    }

    // The sphere scales with the placement's largest axis.
    auto list = makeList(true, 0x3, 0xFu | (3u << 16) | kTestSphere);
    uEffect scaled;
    scaled.setEffectList(list.get());
    // Only the y axis is lengthened, so the list's radius of 1 has to reach the viewport test as 1
    // x 3.
    scaled.mBaseMatrix.m[1][1] = 3.0f;
    scaled.updateCullState();
    EXPECT_FLOAT_EQ(viewports.radius, 3.0f);
}

// A derived effect that counts its commands.
class CountingEffect : public uEffect {
public:
    // Does not call the base, so the request only counts and the effect carries on as if it had
    // not been asked.
    void finish() override { ++finishes; }
    void keepHoldOff() override { ++holds; }
    int finishes = 0;
    int holds = 0;
};

TEST_F(EffectUnitTest, LifeEndActsByEndType) {
    {
        CountingEffect effect;
        effect.setEndType(uBaseEffect::kEndKill);
        effect.setLifeFrame(10);
        effect.restart();
        effect.setBeFlag(cUnit::kBeAlive);
        // One step a frame takes one from the life of 10, so nine frames pass and the tenth
        // reaches the end.
        for (int f = 1; f <= 9; ++f) {
            frame(effect);
            ASSERT_FALSE(effect.advanceLife()) << "frame " << f;
        }
        frame(effect);
        EXPECT_TRUE(effect.advanceLife()) << "the 10th frame";
        EXPECT_EQ(effect.getBeFlag(), cUnit::kBeKill);
    }
    {
        CountingEffect effect;
        effect.setEndType(uBaseEffect::kEndFinish);
        effect.setLifeFrame(2);
        effect.restart();
        for (int f = 0; f < 4; ++f) {
            frame(effect);
            EXPECT_FALSE(effect.advanceLife());
        }
        // A life of 2 is over at the second of the four frames, so frames two, three and four each
        // ask once. This end type returns false, as the effect goes on living until it has
        // finished.
        EXPECT_EQ(effect.finishes, 3) << "asked again every frame once the life is over";
    }
    {
        CountingEffect effect;
        effect.setEndType(uBaseEffect::kEndKill);
        // The scheduler mode outranks the kill end type: the unit stays alive and asleep, and a
        // restart can wake it.
        effect.setFlag(uBaseEffect::kModeScheduler, true);
        effect.setLifeFrame(1);
        effect.restart();
        effect.setBeFlag(cUnit::kBeAlive);
        frame(effect);
        EXPECT_FALSE(effect.advanceLife()) << "a scheduled effect sleeps";
        EXPECT_TRUE(effect.getSleepMode());
        EXPECT_EQ(effect.getBeFlag(), cUnit::kBeAlive);
    }
}

TEST_F(EffectUnitTest, KillRangeEndsTheEffectAtItsMove) {
    mEffect->setKillNoMin(3);
    mEffect->setKillNoMax(7);
    // Both ends of the range count as inside: 3 and 7 are killed, while their neighbours 2 and 8
    // live. Kill number 0 lies outside this range.
    struct Case {
        u32 killNo;
        u32 state;
    } cases[] = {{5, cUnit::kBeKill},  {3, cUnit::kBeKill},  {7, cUnit::kBeKill},
                 {8, cUnit::kBeAlive}, {2, cUnit::kBeAlive}, {0, cUnit::kBeAlive}};
    for (const Case& c : cases) {
        uEffect effect;
        effect.setBeFlag(cUnit::kBeAlive);
        // As if built: an effect without its managers waits for a list first.
        effect.mPackedParams |= uBaseEffect::kGeneratorsBuilt;
        effect.setKillNo(c.killNo);
        effect.move();
        EXPECT_EQ(effect.getBeFlag(), c.state) << c.killNo;
    }
    uEffect waiting;
    waiting.setBeFlag(cUnit::kBeAlive);
    waiting.setKillNo(5);
    waiting.move();
    EXPECT_EQ(waiting.getBeFlag(), cUnit::kBeAlive) << "no list: nothing to end yet";
}

TEST_F(EffectUnitTest, ShiftOriginMovesThePlacementAlsoWithAParent) {
    uEffect parent;
    uEffect effect;
    effect.setParent(&parent, 2);
    EXPECT_EQ(effect.mParentNo, 2);
    effect.mPos = {1.0f, 2.0f, 3.0f, 0.0f};
    // The offset is added to the position, 1 + 10 = 11 and 3 - 1 = 2. It is also added to the
    // translation rows of both matrices as they stand: they read 10 and -1, without the position,
    // so they are not rebuilt from mPos.
    Vector3 offset{10.0f, 0.0f, -1.0f, 0.0f};
    Vector3 origin{};
    effect.shiftOrigin(offset, origin);
    EXPECT_EQ(effect.mPos.x, 11.0f);
    EXPECT_EQ(effect.mPos.z, 2.0f);
    EXPECT_EQ(effect.mBaseMatrix.m[3][0], 10.0f);
    EXPECT_EQ(effect.mWmat.m[3][2], -1.0f);
}

} // namespace
