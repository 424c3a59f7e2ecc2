/*
 * Calls the shared move steps one at a time on record 0, with record 1 as the opponent, and checks
 * the fields they leave behind. A test sets what the step watches, such as the animation's end,
 * the frame cue, the speed, the height or a timer, calls it through runOn and then reads phase,
 * motion and current frame. Expected frames are looked up in the tables the record itself points
 * to, so no frame address is fixed here. Records keep their state between calls: tests with
 * several cases mostly rebuild them, while others rely on consecutive calls acting as consecutive
 * frames.
 */
#include "game/program/base/work_ram_access.h"
#include "game/program/chars2/testing/chars2_fixture.h"
#include "game/program/chars3/chars3_shared.h"
#include "game/program/players/gauge.h"
#include "game/program/players/player_record.h"

#include <gtest/gtest.h>

namespace {

using namespace board;
using F = PlayerField;

// The top byte of this long is the phase: the round-flow test stores 0x02080002 and reads phase 2
// while the step waits. So kMove begins at phase 0, and kCrouch has 4 there.
constexpr u32 kNeutral = 0x00000002, kCrouch = 0x04000002, kMove = 0x000E0002;

class Chars3SharedMovesTest : public chars2::Chars2Test {
protected:
    void SetUp() override {
        Chars2Test::SetUp();
        makePair();
        // A later makePair inside a test builds the records anew, so a test that expects kMove
        // afterwards has to store it again.
        setRec32(0, F::kRoutine, kMove);
    }
    // A table holds signed 16-bit offsets from its own start. For n = 3 the word at table + 6 is
    // read; a word of 0xFFF0 there would give table - 16, which is why it is widened through s16.
    static BoardAddress animationStart(u32 tableField, u32 n) {
        const BoardAddress table = rec32(0, tableField);
        return table + static_cast<u32>(static_cast<s16>(read16(table + 2 * n)));
    }
    static BoardAddress set1(u32 n) { return animationStart(F::kAnimationTable1, n); }
    static void running() { setRec8(0, F::kAnimationEnded, 0); }
    static void ended() { setRec8(0, F::kAnimationEnded, 0xFF); }
    // Speeds and accelerations are given in pixels per frame and stored as 16.16 fixed point, so
    // -0.5 becomes 0xFFFF8000.
    static void motion(double vx, double ax, double vy, double ay) {
        setRec32(0, F::kVelX, fx(vx));
        setRec32(0, F::kAccelX, fx(ax));
        setRec32(0, F::kVelY, fx(vy));
        setRec32(0, F::kAccelY, fx(ay));
    }
    static void at(s16 y) {
        setRec16(0, F::kY, static_cast<u16>(y));
        // A fraction other than zero shows whether a step snaps the player to the floor, which
        // clears it, or leaves the height alone.
        setRec16(0, F::kPosY, 0x8000);
    }
    static u8 phase() { return rec8(0, F::kSubState); }
    static u8 doneMask() { return global8(WorkRamGlobals::kPlayersDoneMask); }
};

TEST_F(Chars3SharedMovesTest, RecoveriesLeaveOnlyAtTheEndAndTagTheOpponent) {
    struct Case {
        const char* name;
        Routine routine;
        u32 after;
    };
    const Case cases[] = {
        {"recoverUntilEndAndNeutral", &recoverUntilEndAndNeutral, kNeutral},
        {"recoverUntilEndState04", &recoverUntilEndState04, kCrouch},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool atEnd : {false, true}) {
            makePair();
            setRec32(0, F::kRoutine, kMove);
            // Starts at 0 so that the 5 written to the opponent at the animation's end stands out,
            // and so that a write before the end would be noticed.
            setRec8(1, F::kHitTestDelay, 0);
            atEnd ? ended() : running();
            runOn(0, c.routine);
            EXPECT_EQ(rec32(0, F::kRoutine), atEnd ? c.after : kMove) << atEnd;
            EXPECT_EQ(rec8(1, F::kHitTestDelay), atEnd ? 5 : 0) << atEnd;
        }
    }
}

// The flip comes just before the neutral reset, which turns the player to its saved facing again:
// what stays is the end of the move at the animation's end, for either group.
TEST_F(Chars3SharedMovesTest, TheFlippingFinishEndsTheMoveOnlyAtTheEndForEitherGroup) {
    for (const u8 group : {u8(0), u8(2)}) {
        for (const bool atEnd : {false, true}) {
            SCOPED_TRACE(testing::Message() << "group " << int(group) << " end " << atEnd);
            makePair();
            setRec32(0, F::kRoutine, kMove);
            // The group makes no difference to what is expected; only the animation's end decides
            // whether the move is left.
            setRec8(0, F::kButtonGroup, group);
            atEnd ? ended() : running();
            runOn(0, &finishMoveFlipIfGroup);
            EXPECT_EQ(rec32(0, F::kRoutine), atEnd ? kNeutral : kMove);
            EXPECT_EQ(rec8(0, F::kFacing), 1);
        }
    }
}

TEST_F(Chars3SharedMovesTest, TheAirAttackFrameFollowsTheJumpTheGroupAndTheStrength) {
    struct Case {
        u8 direction, group, strength;
        u32 frame;
    };
    // The rows fit 18, plus 6 for a direction other than 0, plus 3 for group 2, plus half the
    // strength. The last row gives 18 + 6 + 3 + 2 = 29, and its 0xFF shows that a backward
    // direction counts like a forward one.
    const Case cases[] = {{0, 0, 0, 18}, {0, 0, 4, 20}, {1, 0, 2, 25}, {0, 2, 0, 21}, {0xFF, 2, 4, 29}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "direction " << int(c.direction) << " group " << int(c.group)
                                        << " strength " << int(c.strength));
        fight::PlayerRecordBuilder(0).cpu().x(544).facing(1).state(0x000A0002).build();
        setRec8(0, F::kMoveDirection, c.direction);
        setRec8(0, F::kButtonGroup, c.group);
        setRec8(0, F::kStrength, c.strength);
        setRec8(0, F::kCounterHittable, 0);
        setRec16(0, F::kGauge, 0);
        runOn(0, &chars3::startAirAttack);
        EXPECT_EQ(phase(), 6);
        EXPECT_EQ(rec8(0, F::kCounterHittable), 1);
        // This looks in the frame block table, not in animation table 1 that set1 uses, though the
        // offsets are read the same way.
        EXPECT_EQ(rec32(0, F::kFramePointer), animationStart(F::kFrameBlockTable, c.frame));
        // Only whether gauge was gained is checked, not how much: strength 0 must leave it at 0.
        EXPECT_EQ(rec16(0, F::kGauge) > 0, c.strength > 0) << "the strength index as gauge";
    }
}

TEST_F(Chars3SharedMovesTest, TheThrowsFirstStepsAdvanceGainFaceAndStartAnimationZero) {
    struct Case {
        const char* name;
        Routine routine;
        u16 gauge;
    };
    const Case cases[] = {
        {"throwStartGauge1", &throwStartGauge1, 1},
        {"slot26AdvanceAddGauge3StartAnimation0", &slot26AdvanceAddGauge3StartAnimation0, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makePair();
        // The gain as the core's addGauge scales it: with this style 1 and 3 stay 1 and 3.
        setRec8(0, F::kGaugeStyle, 1);
        setRec16(0, F::kGauge, 10);
        // addGauge itself supplies the expected total, and the assertion then pins it to 11 or 13.
        // The gauge must go back to 10 before the routine under test runs, or the gain would be
        // counted twice.
        gCpu.D0 = c.gauge;
        runOn(0, &addGauge);
        const u16 expected = rec16(0, F::kGauge);
        ASSERT_EQ(expected, 10 + c.gauge);
        setRec32(0, F::kRoutine, 0x02040002);
        setRec16(0, F::kGauge, 10);
        runOn(0, c.routine);
        EXPECT_EQ(phase(), 4);
        EXPECT_EQ(rec16(0, F::kGauge), expected);
        EXPECT_EQ(rec32(0, F::kFramePointer), set1(0));
    }
    // Only the slot-28 start turns the player to its saved facing.
    makePair();
    // The saved facing is made to differ from the facing makePair gives, so the turn becomes
    // visible.
    setRec8(0, F::kSavedFacing, 0);
    runOn(0, &throwStartGauge1);
    EXPECT_EQ(rec8(0, F::kFacing), 0);
}

TEST_F(Chars3SharedMovesTest, TheSideTimerFlagsTheSideOnceItGoesNegative) {
    setRec8(0, F::kSideIndex, 1);
    setRec8(0, F::kScriptTimer, 2);
    // Another side's bit is already set, so the final 0x06 shows that side 1's bit, 0x02, is added
    // to the mask and does not replace it.
    setGlobal8(WorkRamGlobals::kPlayersDoneMask, 0x04);
    runOn(0, &flagSideOnTimer);
    runOn(0, &flagSideOnTimer);
    EXPECT_EQ(rec8(0, F::kScriptTimer), 0);
    EXPECT_EQ(doneMask(), 0x04) << "a timer at 0 is not yet negative";
    const BoardAddress frame = rec32(0, F::kFramePointer);
    // With one frame left on the timer, a single animation step has to move on to the next frame.
    setRec8(0, F::kFrameTimer, 1);
    // The third tick takes the timer from 0 to 0xFF, which is -1 as a signed byte, and this time
    // through the step that also runs the animation.
    runOn(0, &stepWithSideTimer);
    EXPECT_EQ(rec8(0, F::kScriptTimer), 0xFF);
    EXPECT_EQ(doneMask(), 0x06);
    EXPECT_NE(rec32(0, F::kFramePointer), frame) << "the step ran";
}

TEST_F(Chars3SharedMovesTest, BouncesSendThePlayerUpAndBackFromTheFloorOrFromTheAir) {
    for (const u32 strength : {0u, 2u, 4u}) {
        SCOPED_TRACE(strength);
        makePair();
        setRec8(0, F::kStrength, static_cast<u8>(strength));
        // Three pixels under the floor, so the bounce must first lift the player to floor height.
        at(kFloor - 3);
        runOn(0, &startBounceFromFloor);
        EXPECT_EQ(phase(), 6);
        EXPECT_EQ(rec16(0, F::kY), kFloor);
        EXPECT_EQ(rec16(0, F::kPosY), 0);
        EXPECT_EQ(rec32(0, F::kVelX), fx(-0.5));
        EXPECT_EQ(rec32(0, F::kAccelX), 0u);
        EXPECT_EQ(rec32(0, F::kVelY), fx(8.0));
        EXPECT_EQ(rec32(0, F::kAccelY), fx(-0.5));
        // Strengths 0, 2 and 4 give animations 9, 10 and 11.
        EXPECT_EQ(rec32(0, F::kFramePointer), set1((0x12 + strength) / 2));

        // The same record goes on without a rebuild. This bounce has to keep the height it finds,
        // where the one before corrected it.
        at(kFloor + 30);
        runOn(0, &startBounceBack);
        EXPECT_EQ(phase(), 0x0A);
        EXPECT_EQ(rec16(0, F::kY), kFloor + 30) << "from where it is";
        EXPECT_EQ(rec32(0, F::kVelY), fx(8.0));
    }
    // Exactly on the floor the fraction is cleared too; above it the bounce starts where the
    // player is.
    at(kFloor);
    runOn(0, &startBounceFromFloor);
    EXPECT_EQ(rec16(0, F::kPosY), 0);
    at(kFloor + 12);
    runOn(0, &startBounceFromFloor);
    EXPECT_EQ(rec16(0, F::kY), kFloor + 12);
    EXPECT_EQ(rec16(0, F::kPosY), 0x8000);
}

TEST_F(Chars3SharedMovesTest, LandingsComeOnlyFallingAtTheFloor) {
    struct Case {
        const char* name;
        Routine routine;
        u8 phaseAfter; // the landing's phase; the move's own was 4
        u32 animation;
    };
    const Case cases[] = {
        {"fallOrBounceThenLand", &fallOrBounceThenLand, 8, 0x2C},
        {"landThenSlide", &landThenSlide, 6, 0x35},
        {"fallUntilFloorPose57", &fallUntilFloorPose57, 6, 0x57},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool falling : {false, true}) {
            makePair();
            setRec32(0, F::kRoutine, kMove);
            setRec8(0, F::kSubState, 4);
            setRec8(0, F::kAirborne, 1);
            // These flags start set so that their clearing on landing can be seen.
            setRec8(0, F::kByte0CE, 1);
            setRec8(0, F::kNoPush, 1);
            // Without contact fallOrBounceThenLand takes its falling branch; the next test covers
            // the other one.
            setRec8(0, F::kAttackContact, 0);
            // One pixel above the floor, a fall of 2 pixels passes it within one call, so the
            // height must be pulled back to the floor. The same speed upwards must leave phase and
            // airborne flag as they were.
            at(kFloor + 1);
            motion(1.0, 0, falling ? -2.0 : 2.0, -0.5);
            runOn(0, c.routine);
            if (!falling) {
                EXPECT_EQ(phase(), 4);
                EXPECT_EQ(rec8(0, F::kAirborne), 1);
                continue;
            }
            EXPECT_EQ(phase(), c.phaseAfter);
            EXPECT_EQ(rec16(0, F::kY), kFloor);
            EXPECT_EQ(rec16(0, F::kPosY), 0);
            EXPECT_EQ(rec8(0, F::kAirborne), 0);
            EXPECT_EQ(rec32(0, F::kFramePointer), set1(c.animation));
            if (c.routine == &landThenSlide) {
                // The slide gets a braking acceleration against its speed of 1.0, which lets a
                // later step bring it to rest.
                EXPECT_EQ(rec32(0, F::kAccelX), fx(-0.25));
            } else {
                EXPECT_EQ(rec8(0, F::kByte0CE), 0);
            }
            if (c.routine == &fallUntilFloorPose57) {
                EXPECT_EQ(rec8(0, F::kNoPush), 0);
            }
        }
    }
}

TEST_F(Chars3SharedMovesTest, ABlockedHitBouncesInsteadOfFalling) {
    setRec8(0, F::kSubState, 4);
    // The contact byte alone selects the bounce: with 0 the same routine falls and lands in phase
    // 8, with 0xFF it goes to phase 6.
    setRec8(0, F::kAttackContact, 0xFF);
    at(kFloor + 50);
    motion(1.0, 0, -2.0, -0.5);
    runOn(0, &fallOrBounceThenLand);
    EXPECT_EQ(phase(), 6);
    EXPECT_EQ(rec16(0, F::kY), kFloor + 50) << "no fall this frame";
    EXPECT_EQ(rec32(0, F::kVelY), fx(8.0));
}

TEST_F(Chars3SharedMovesTest, TheFallingTestNeedsAFallMoreThan16PixelsAboveTheFloor) {
    struct Case {
        s16 above;
        double vy;
        bool yes;
    };
    // The margin is strict, so 17 pixels pass and 16 do not, and even a fall of a sixteenth of a
    // pixel per frame counts as falling.
    const Case cases[] = {{17, -1.0, true}, {16, -1.0, false}, {17, 0.5, false}, {60, -0.0625, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.above << " above, vy " << c.vy);
        at(static_cast<s16>(kFloor + c.above));
        setRec32(0, F::kVelY, fx(c.vy));
        runOn(0, &isFallingAboveFloorMargin);
        EXPECT_EQ(gCpu.D0, c.yes ? 1u : 0u);
        // The answer is checked in the result flag as well as in D0, so both have to agree.
        EXPECT_EQ(gCpu.flagResult != 0, c.yes);
    }
}

TEST_F(Chars3SharedMovesTest, TheSignalStepsTurnTheVelocityOrRaiseThePlayer) {
    for (const u8 facing : {u8(0), u8(1)}) {
        SCOPED_TRACE(int(facing));
        makePair();
        setRec8(0, F::kFacing, facing);
        setRec8(0, F::kSubState, 2);
        motion(3.0, -0.25, 0, 0);
        setRec8(0, F::kFrameCue, 1);
        // Five frames remain on the timer, so an animation step during these calls would not use
        // up the frame whose cue is being set by hand.
        setRec8(0, F::kFrameTimer, 5);
        runOn(0, &turnVelocityOnSignal);
        EXPECT_EQ(phase(), 2) << "waits while the cue is up";
        setRec8(0, F::kFrameCue, 0);
        runOn(0, &turnVelocityOnSignal);
        EXPECT_EQ(phase(), 4);
        // Speed and acceleration change sign together when facing is 0: 3.0 with -0.25 becomes
        // -3.0 with 0.25, so the acceleration still brakes.
        EXPECT_EQ(rec32(0, F::kVelX), facing ? fx(3.0) : fx(-3.0));
        EXPECT_EQ(rec32(0, F::kAccelX), facing ? fx(-0.25) : fx(0.25));
    }
    makePair();
    setRec8(0, F::kSubState, 2);
    setRec8(0, F::kFrameTimer, 5);
    at(kFloor);
    // The cue works the other way round here: this step waits while it is 0 and goes on when it is
    // not, whereas the turn waits for it to drop to 0.
    setRec8(0, F::kFrameCue, 0);
    runOn(0, &riseOnSignal);
    EXPECT_EQ(rec16(0, F::kY), kFloor);
    setRec8(0, F::kFrameCue, 3);
    runOn(0, &riseOnSignal);
    EXPECT_EQ(phase(), 4);
    EXPECT_EQ(rec16(0, F::kY), kFloor + 40);
}

TEST_F(Chars3SharedMovesTest, TheSlideStopsInTheFrameVxTurnsNegative) {
    setRec8(0, F::kSubState, 2);
    setRec8(0, F::kByte0CE, 1);
    setRec16(0, F::kX, 500);
    setRec16(0, F::kPosX, 0);
    // 1.0, then 0.125, then -0.75: a fraction whose top bit is clear in a negative speed.
    motion(1.0, -0.875, 0, 0);
    // The position moves before the speed changes: x goes from 500 to 501 and vx falls to 0.125.
    runOn(0, &slideUntilStopped);
    EXPECT_EQ(phase(), 2);
    EXPECT_EQ(rec16(0, F::kX), 501);
    runOn(0, &slideUntilStopped);
    EXPECT_EQ(phase(), 4);
    // The second call still adds the 0.125, giving 501.125, and only then does vx reach -0.75 and
    // stop the slide. Testing the sign before moving would lose that fraction.
    EXPECT_EQ(rec32(0, F::kPosX), (501u << 16) + fx(0.125));
    EXPECT_EQ(rec32(0, F::kVelX), 0u);
    EXPECT_EQ(rec32(0, F::kAccelX), 0u);
    EXPECT_EQ(rec8(0, F::kByte0CE), 0);
}

TEST_F(Chars3SharedMovesTest, TheDiveStrikesOnceMoreThan184PixelsAboveTheFloor) {
    for (const u32 strength : {0u, 4u}) {
        SCOPED_TRACE(strength);
        makePair();
        setRec8(0, F::kStrength, static_cast<u8>(strength));
        setRec8(0, F::kSubState, 2);
        setRec8(0, F::kHitTestDelay, 0);
        // The first call rises 4 pixels to 184, which is not enough. The second reaches 188,
        // strikes and drops the player by 56, to 132.
        at(kFloor + 180);
        motion(0, 0, 4.0, 0);
        runOn(0, &diveStrikeAtHeight);
        EXPECT_EQ(phase(), 2) << "184 above is not yet above";
        EXPECT_EQ(rec16(0, F::kY), kFloor + 184);
        runOn(0, &diveStrikeAtHeight);
        EXPECT_EQ(phase(), 4);
        EXPECT_EQ(rec16(0, F::kY), kFloor + 132);
        EXPECT_EQ(rec8(0, F::kHitTestDelay), 2);
        // Strength 0 gives animation 0x3D and strength 4 gives 0x45.
        EXPECT_EQ(rec32(0, F::kFramePointer), set1(0x3D + 2 * strength));
    }
}

TEST_F(Chars3SharedMovesTest, TheStrikeStartStandsMarksAndStartsAnimation0x30) {
    setRec8(0, F::kSubState, 0);
    // Starts crouching so that the change to standing can be seen.
    setRec8(0, F::kCrouchPosture, 1);
    runOn(0, &strikeStart30);
    EXPECT_EQ(phase(), 2);
    EXPECT_EQ(rec8(0, F::kCrouchPosture), 0);
    EXPECT_EQ(rec8(0, F::kHitTestDelay), 2);
    EXPECT_EQ(rec8(0, F::kPaletteEffect), 0x44);
    EXPECT_EQ(rec32(0, F::kFramePointer), set1(0x30));
}

TEST_F(Chars3SharedMovesTest, TheCountdownEndsTheMoveWhenItReachesZero) {
    // The timer runs 3, 2, 1, 0, so the first two calls keep the move and the third ends it.
    setRec8(0, F::kDizzyTimer, 3);
    runOn(0, &countdownThenNeutral);
    runOn(0, &countdownThenNeutral);
    EXPECT_EQ(rec32(0, F::kRoutine), kMove);
    runOn(0, &countdownThenNeutral);
    EXPECT_EQ(rec32(0, F::kRoutine), kNeutral);
}

TEST_F(Chars3SharedMovesTest, TheHeldStepRunsOnlyTheHeldRecordsAnimation) {
    setRec8(1, F::kFrameTimer, 3);
    setRec8(0, F::kFrameTimer, 3);
    // The step takes the held record from A4, so the register has to be set before the call.
    gCpu.A4 = record(1);
    runOn(0, &stepHeldAnimationOnly);
    EXPECT_EQ(rec8(1, F::kFrameTimer), 2);
    // The holder's own timer must stay at 3, otherwise its animation would be advanced here as
    // well.
    EXPECT_EQ(rec8(0, F::kFrameTimer), 3);
}

TEST_F(Chars3SharedMovesTest, TheRoundFlowPoseWaitsForTheKnockOutTimerAndTheOverride) {
    struct Case {
        u8 override, timer;
        bool advances;
    };
    // Either value alone is enough to hold the pose back; it starts only when both are zero.
    const Case cases[] = {{0, 0, true}, {1, 0, false}, {0, 5, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.override) << " " << int(c.timer));
        makePair();
        setRec32(0, F::kRoutine, 0x02080002);
        setGlobal8(WorkRamGlobals::kLayerOverride, c.override);
        setGlobal8(WorkRamGlobals::kSlowMotionSteps, c.timer);
        runOn(0, &slot27AwaitRoundFlowThenPose);
        EXPECT_EQ(phase(), c.advances ? 4 : 2);
        if (c.advances) {
            EXPECT_EQ(rec32(0, F::kFramePointer), animationStart(F::kAnimationTable0, 0x26));
        }
    }
    // The last row leaves a timer of 5 behind, so both globals are put back to zero before the
    // test ends.
    setGlobal8(WorkRamGlobals::kLayerOverride, 0);
    setGlobal8(WorkRamGlobals::kSlowMotionSteps, 0);
}

} // namespace
