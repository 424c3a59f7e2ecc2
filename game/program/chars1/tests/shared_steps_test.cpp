/*
 * Checks the step routines that the characters' moves share, mostly one call at a time. A test
 * writes fields of a player record, runs the routine through runOn, then reads back the record,
 * the players-done mask or the results left in gCpu. Cases in a loop rebuild the pair or rewrite
 * the fields they depend on, so that one case does not decide the next. The later tests give one
 * slot a made-up animation table in which the frame timer reveals which animation was started.
 */
#include "game/program/base/work_ram_access.h"
#include "game/program/chars1/character_shared.h"
#include "game/program/chars1/testing/chars1_fixture.h"

#include <gtest/gtest.h>

namespace {

using namespace board;
using F = PlayerField;

class SharedStepsTest : public chars1::Chars1Test {
protected:
    // The base set-up runs first and makePair then writes the two player records; a test that
    // needs a fresh pair inside a loop calls makePair again.
    void SetUp() override {
        Chars1Test::SetUp();
        makePair();
    }
    // The standing animation is running, not at its end.
    static void running() { setRec8(0, F::kAnimationEnded, 0); }
    static void ended() { setRec8(0, F::kAnimationEnded, 0xFF); }
    static u8 doneMask() { return global8(WorkRamGlobals::kPlayersDoneMask); }
};

TEST_F(SharedStepsTest, EndingsLeaveTheMoveOnlyAtTheAnimationEnd) {
    // From the low byte up a state long holds main state, mode, action and sub-state. So kCrouch
    // is action 0 with sub-state 4, and kMove is action 0x0E with sub-state 0.
    constexpr u32 kNeutral = 0x00000002, kCrouch = 0x04000002, kMove = 0x000E0002;
    struct Case {
        const char* name;
        Routine ending;
        u32 after; // the state long after the end
        // True where the ending also writes 5 to the opponent's kHitTestDelay.
        bool tagsOpponent;
        u32 clearedAtEnd; // a field the end clears, 0 none
    };
    const Case cases[] = {
        {"endAnimationToNeutral", &endAnimationToNeutral, kNeutral, false, 0},
        {"finishMoveToNeutral", &finishMoveToNeutral, kNeutral, false, 0},
        {"endTurnToNeutral", &endTurnToNeutral, kNeutral, false, 0},
        {"endMoveToCrouch", &endMoveToCrouch, kCrouch, false, 0},
        {"animateThenEnterState04", &animateThenEnterState04, kCrouch, false, 0},
        {"stepUntilEndThenState04", &stepUntilEndThenState04, kCrouch, false, 0},
        {"animateToNeutralWithCancel", &animateToNeutralWithCancel, kNeutral, false, 0},
        {"animateToNeutralTagOpponent", &animateToNeutralTagOpponent, kNeutral, true, 0},
        {"endAttackToCrouch", &endAttackToCrouch, kCrouch, true, 0},
        {"endAnimationClearActive", &endAnimationClearActive, kNeutral, false, F::kByte0CE},
        {"animateThenPlainNeutral", &animateThenPlainNeutral, kNeutral, false, 0},
        {"slot25AnimateThenStand", &slot25AnimateThenStand, kNeutral, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each ending runs once before the animation's end, where the state long must stay kMove,
        // and once at it, where the long must become the row's value.
        for (bool atEnd : {false, true}) {
            makePair();
            setRec32(0, F::kRoutine, kMove);
            setRec8(0, F::kFacing, 1);
            // The byte starts at 1 and the opponent's delay at 0, so that a clear and a tag each
            // show up as a change.
            setRec8(0, F::kByte0CE, 1);
            setRec8(1, F::kHitTestDelay, 0);
            atEnd ? ended() : running();
            runOn(0, c.ending);
            EXPECT_EQ(rec32(0, F::kRoutine), atEnd ? c.after : kMove) << atEnd;
            EXPECT_EQ(rec8(1, F::kHitTestDelay), atEnd && c.tagsOpponent ? 5 : 0) << atEnd;
            if (c.clearedAtEnd != 0) {
                EXPECT_EQ(rec8(0, c.clearedAtEnd), atEnd ? 0 : 1) << atEnd;
            }
        }
    }
}

TEST_F(SharedStepsTest, TheGaugeModeActivationEndsAfterItsCountAndInTheAirRewritesTheStateFirst) {
    for (const u8 airborne : {u8(0), u8(1)}) {
        SCOPED_TRACE(airborne ? "in the air" : "on the ground");
        makePair();
        setRec32(0, F::kRoutine, 0x000E0402);
        setRec8(0, F::kAirborne, airborne);
        setRec8(0, F::kGaugeModeActive, 0);
        setRec16(0, F::kGauge, 144);
        // A count of 2 needs two calls: the first takes it to 1 and changes neither the mode nor
        // the state long, the second uses it up and switches the mode on.
        setRec8(0, F::kScriptTimer, 2);
        runOn(0, &finishGaugeModeActivation);
        EXPECT_EQ(rec8(0, F::kGaugeModeActive), 0);
        EXPECT_EQ(rec32(0, F::kRoutine), 0x000E0402u);
        runOn(0, &finishGaugeModeActivation);
        EXPECT_EQ(rec8(0, F::kGaugeModeActive), 1);
        // The gauge mode keeps an airborne player in the state written before it; on the
        // ground it returns the player to neutral.
        EXPECT_EQ(rec32(0, F::kRoutine), airborne ? 0x02060002u : 0x00000002u);
    }
}

TEST_F(SharedStepsTest, ThePoseCountdownSetsTheSidesBitAFrameAfterTheTimerReachedZero) {
    setRec8(0, F::kSideIndex, 1);
    setRec8(0, F::kScriptTimer, 2);
    setRec8(0, F::kSubState, 2);
    // Side 0's bit is already set and has to survive: when side 1 finishes, the mask goes from
    // 0x01 to 0x03, not to 0x02.
    setGlobal8(WorkRamGlobals::kPlayersDoneMask, 0x01);
    // The timer runs 2, 1, 0 and then wraps to 0xFF. Reaching 0 is not yet the end; the call that
    // goes below it moves the phase from 2 to 4 and sets the side's bit.
    const struct {
        u8 timer;
        u8 phase;
        u8 mask;
    } frames[] = {{1, 2, 0x01}, {0, 2, 0x01}, {0xFF, 4, 0x03}};
    for (const auto& f : frames) {
        // Either the frame pointer or the frame timer may move in one animation step: the timer
        // within a frame, the pointer when the next frame begins. Both are kept so that either
        // change counts.
        const BoardAddress frameBefore = rec32(0, F::kFramePointer);
        const u8 timerBefore = rec8(0, F::kFrameTimer);
        runOn(0, &poseCountdownToDone);
        EXPECT_EQ(rec8(0, F::kScriptTimer), f.timer);
        EXPECT_EQ(rec8(0, F::kSubState), f.phase);
        EXPECT_EQ(doneMask(), f.mask);
        EXPECT_TRUE(rec32(0, F::kFramePointer) != frameBefore || rec8(0, F::kFrameTimer) != timerBefore)
            << "the pose animates every frame";
    }
}

TEST_F(SharedStepsTest, TheMoveTimerTicksAnswerTheTimerThenTheBitAsItWas) {
    struct Case {
        u8 timer;
        u8 maskBefore;
        u8 timerAfter;
        u8 maskAfter;
        // The answer left in gCpu.flagResult. While the timer still runs it is the new timer
        // value, so 5 answers 4. When the timer runs out it is the side's mask bit as it was
        // before being set, so timer 1 answers 0 with the bit clear and 4 with it already set. A
        // timer that starts at 0 stays there and sets no bit.
        s32 flag;
    };
    // Side 2: bit 2.
    const Case cases[] = {
        {0, 0x00, 0, 0x00, 0},
        {5, 0x00, 4, 0x00, 4},
        {1, 0x00, 0, 0x04, 0},
        {1, 0x04, 0, 0x04, 0x04},
    };
    for (const Case& c : cases) {
        setRec8(0, F::kSideIndex, 2);
        setRec8(0, F::kScriptTimer, c.timer);
        setGlobal8(WorkRamGlobals::kPlayersDoneMask, c.maskBefore);
        // Seeded with a value the routine does not leave, so the 0 expected below proves that the
        // routine wrote the carry itself.
        gCpu.flagCarry = -1;
        runOn(0, &tickTimer3B);
        EXPECT_EQ(rec8(0, F::kScriptTimer), c.timerAfter) << int{c.timer};
        EXPECT_EQ(doneMask(), c.maskAfter) << int{c.timer};
        EXPECT_EQ(gCpu.flagResult, c.flag) << int{c.timer};
        EXPECT_EQ(gCpu.flagCarry, 0);
    }
}

TEST_F(SharedStepsTest, OneCountdownStepsTheAnimationAndTheOtherDoesNot) {
    // Both routines count alike: from 2 the first call leaves phase 4, the second reaches 0 and
    // moves on to phase 6. They differ in the animation, so the frame timer is compared after the
    // first call, while the phase is still the old one.
    for (const bool steps : {false, true}) {
        makePair();
        setRec8(0, F::kScriptTimer, 2);
        setRec8(0, F::kSubState, 4);
        const u8 frameTimer = rec8(0, F::kFrameTimer);
        const Routine countdown = steps ? &countDown3BThenStep : &countDownToNextPhase;
        runOn(0, countdown);
        EXPECT_EQ(rec8(0, F::kSubState), 4);
        EXPECT_EQ(rec8(0, F::kFrameTimer) != frameTimer, steps);
        runOn(0, countdown);
        EXPECT_EQ(rec8(0, F::kSubState), 6);
        EXPECT_EQ(rec8(0, F::kScriptTimer), 0);
    }
}

TEST_F(SharedStepsTest, TheStepStateClearsCoverExactlyTheirLongs) {
    struct Case {
        const char* name;
        Routine clear;
        // The first block starts at +0x180 in the four variants and differs in length: 0x1A8 ends
        // it after ten longs, 0x1E0 after twenty-four. The second block, +0x300 to +0x30F, is the
        // same for them.
        u32 firstBlockEnd; // one past the last byte cleared from +0x180
        bool clearsRegisters;
    };
    const Case cases[] = {
        {"short", &clearCommandStepStatesShort, 0x1A8, true},
        {"long", &clearCommandStepStatesLong, 0x1E0, true},
        {"plain", &clearCommandStepStates, 0x1B8, true},
        {"B", &clearCommandStatesB, 0x1C8, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fill begins one long before the first block and ends one long after the second, so a
        // clear that runs over either edge, or into the gap between the blocks, destroys the
        // pattern.
        for (u32 at = 0x17C; at < 0x314; at += 4)
            setRec32(0, at, 0xA5A5A5A5);
        // Both registers start non-zero, so finding them at zero afterwards tells the variants
        // that clear them from the one that does not.
        gCpu.D0 = gCpu.D1 = 0x11111111;
        runOn(0, c.clear);
        for (u32 at = 0x17C; at < 0x314; at += 4) {
            const bool cleared = (at >= 0x180 && at < c.firstBlockEnd) || (at >= 0x300 && at < 0x310);
            EXPECT_EQ(rec32(0, at), cleared ? 0u : 0xA5A5A5A5u) << std::hex << at;
        }
        EXPECT_EQ(gCpu.D0 == 0 && gCpu.D1 == 0, c.clearsRegisters);
    }
}

TEST_F(SharedStepsTest, TheEffectOnTheFrameEventMarksAGaugeMoveAndWaitsForTheEvent) {
    // The mark left in kExclusiveRun depends on kForceStrong: 0 gives 0xFF, 1 gives 1.
    for (const auto& [forced, mark] : {std::pair<u8, u8>{0, 0xFF}, {1, 1}}) {
        makePair();
        setRec8(0, F::kForceStrong, forced);
        setRec8(0, F::kExclusiveRun, 0);
        setRec8(0, F::kSubState, 2);
        // With the cue clear the routine has to wait: phase 2 and an empty mark are unchanged. The
        // same call with the cue set writes the mark and moves on to phase 4.
        setRec8(0, F::kFrameCue, 0);
        runOn(0, &spawnEffect7OnEvent);
        EXPECT_EQ(rec8(0, F::kSubState), 2);
        EXPECT_EQ(rec8(0, F::kExclusiveRun), 0);
        setRec8(0, F::kFrameCue, 1);
        runOn(0, &spawnEffect7OnEvent);
        EXPECT_EQ(gCpu.A6, record(0));
        EXPECT_EQ(rec8(0, F::kSubState), 4);
        EXPECT_EQ(rec8(0, F::kExclusiveRun), mark);
    }
}

TEST_F(SharedStepsTest, TheButton15MoveSpendsItsStockUnlessTheGaugeOpensTheCancel) {
    // With the gauge attack closed the stock goes from 1 to 0. With it open and the start
    // direction at 2 the stock stays 1. The other writes of the start are the same in both cases.
    for (const auto& [open, down, stock] : {std::tuple<u8, u8, u8>{0, 0, 0}, {1, 2, 1}}) {
        makePair();
        setRec8(0, F::kSetupPermission, 1);
        setRec8(0, F::kGaugeAttack, open);
        setRec8(0, F::kStartDirection, down);
        setRec8(0, F::kCrouchPosture, 1);
        setRec8(0, F::kCounterHittable, 1);
        runOn(0, &startButton15Move);
        EXPECT_EQ(rec8(0, F::kSetupPermission), stock);
        EXPECT_EQ(rec8(0, F::kByte0CE), 1);
        EXPECT_EQ(rec8(0, F::kCrouchPosture), 0);
        EXPECT_EQ(rec8(0, F::kCounterHittable), 0);
        EXPECT_EQ(rec8(0, F::kSubState), 2);
    }
}

TEST_F(SharedStepsTest, TheTwoWorldMovesDifferOnlyInTheFacing) {
    struct Case {
        Routine move;
        u8 facing;
        u32 x;
    };
    // Facing 0 mirrors the step of moveForwardXYB: 0x0200 - 3 = 0x01FD, where moveXYWorldB goes to
    // 0x0203 whichever way the player faces.
    const Case cases[] = {
        {&moveXYWorldB, 0, 0x02030000},
        {&moveXYWorldB, 1, 0x02030000},
        {&moveForwardXYB, 1, 0x02030000},
        {&moveForwardXYB, 0, 0x01FD0000},
    };
    for (const Case& c : cases) {
        setRec32(0, F::kPosX, 0x02000000);
        setRec32(0, F::kPosY, 0x00280000);
        // Values are 16.16 fixed point. The position takes the old velocity and the acceleration
        // is added afterwards: x moves by the full 3.0, then vx falls by 0.5 to 2.5. Likewise y
        // moves by 2.0 and vy falls by 0.25 to 1.75. Accelerating first would move x by only 2.5.
        setRec32(0, F::kVelX, 0x00030000);
        setRec32(0, F::kAccelX, 0xFFFF8000);
        setRec32(0, F::kVelY, 0x00020000);
        setRec32(0, F::kAccelY, 0xFFFFC000);
        setRec8(0, F::kFacing, c.facing);
        runOn(0, c.move);
        EXPECT_EQ(rec32(0, F::kPosX), c.x) << int{c.facing};
        EXPECT_EQ(rec32(0, F::kVelX), 0x00028000u);
        EXPECT_EQ(rec32(0, F::kPosY), 0x002A0000u);
        EXPECT_EQ(rec32(0, F::kVelY), 0x0001C000u);
    }
}

TEST_F(SharedStepsTest, TheRiseAdvancesInTheFrameItsVelocityTurnsNegative) {
    setRec32(0, F::kPosY, 0x00280000);
    setRec32(0, F::kVelY, 0x00010000);
    setRec32(0, F::kAccelY, 0xFFFF4000); // -0.75
    setRec8(0, F::kSubState, 6);
    // First call: y rises by 1.0 to 0x29 and vy drops to 0.25. Second call: y still rises by that
    // 0.25, to 0x29.4, then vy becomes -0.5 and the phase goes from 6 to 8 in the same call.
    const struct {
        u32 y;
        u8 phase;
    } frames[] = {{0x00290000, 6}, {0x00294000, 8}};
    for (const auto& f : frames) {
        runOn(0, &riseUntilFalling);
        EXPECT_EQ(rec32(0, F::kPosY), f.y);
        EXPECT_EQ(rec8(0, F::kSubState), f.phase);
    }
}

TEST_F(SharedStepsTest, TheAirSlideRisesOnlyWhileTheEventIsClearAndEndsWhenVxTurnsNegative) {
    struct Case {
        u32 vx;
        u8 cue, facing;
        u32 x, y;
        u8 airborne, phase;
    };
    // Row one slides by 2.0, rises by 1.0 and becomes airborne. In row two the cue is set, so the
    // slide goes on without the rise. Row three mirrors the slide for facing 0. In row four vx is
    // -0.5: the position stays put and the phase goes from 4 to 6.
    const Case cases[] = {
        {0x00020000, 0, 1, 0x02020000, 0x00290000, 1, 4},
        {0x00020000, 1, 1, 0x02020000, 0x00280000, 0, 4},
        {0x00020000, 0, 0, 0x01FE0000, 0x00290000, 1, 4},
        {0xFFFF8000, 0, 1, 0x02000000, 0x00280000, 0, 6},
    };
    for (const Case& c : cases) {
        setRec32(0, F::kPosX, 0x02000000);
        setRec32(0, F::kPosY, 0x00280000);
        setRec32(0, F::kVelX, c.vx);
        // Without acceleration the sign of vx is the one the row gives, so the row alone decides
        // whether the slide ends.
        setRec32(0, F::kAccelX, 0);
        setRec32(0, F::kVelY, 0x00010000);
        setRec32(0, F::kAccelY, 0);
        setRec8(0, F::kFrameCue, c.cue);
        setRec8(0, F::kFacing, c.facing);
        setRec8(0, F::kAirborne, 0);
        setRec8(0, F::kHitTestDelay, 0);
        setRec8(0, F::kSubState, 4);
        runOn(0, &airSlideStep);
        EXPECT_EQ(rec32(0, F::kPosX), c.x) << std::hex << c.vx;
        EXPECT_EQ(rec32(0, F::kPosY), c.y) << std::hex << c.vx;
        EXPECT_EQ(rec8(0, F::kAirborne), c.airborne);
        EXPECT_EQ(rec8(0, F::kSubState), c.phase);
        // The delay is written on the ending call too, not just while the slide goes on.
        EXPECT_EQ(rec8(0, F::kHitTestDelay), 2);
    }
}

TEST_F(SharedStepsTest, TheWinPoseHoldsItsStepWhileEntryIsBlockedOrThePosesHold) {
    struct Case {
        u8 blocked, hold, action;
    };
    // Actions go in steps of 2, so 4 is the next one. Either global being set is enough to keep
    // the action at 2.
    for (const Case& c : {Case{0, 0, 4}, Case{1, 0, 2}, Case{0, 1, 2}}) {
        setRec8(0, F::kAction, 2);
        setGlobal8(WorkRamGlobals::kEntryBlocked, c.blocked);
        setGlobal8(WorkRamGlobals::kPoseHoldFC, c.hold);
        runOn(0, &advanceActionUnlessFrozen);
        EXPECT_EQ(rec8(0, F::kAction), c.action);
    }
}

} // namespace

namespace {

// A character whose animation n has one frame of n + 1 frames: the frame timer tells which
// animation started.
class PairedPoseTest : public SharedStepsTest {
protected:
    static constexpr u8 kSlot = 5;
    void SetUp() override {
        SharedStepsTest::SetUp();
        fight::AnimationTableBuilder table;
        // A single frame of n + 1 ticks per animation makes the frame timer a label: 50 means
        // animation 49. The 52 entries reach past animation 50, the highest number the tests look
        // for.
        for (u8 n = 0; n < 52; ++n)
            table.animation(fight::FrameBuilder().last(n + 1));
        const BoardAddress t = table.build();
        // The same table serves in the four places, so the label holds whichever of them a routine
        // reads.
        fight::FixtureCharacter(kSlot).animationTables(t, t, t, t);
    }
};

TEST_F(PairedPoseTest, TheStandingIdleStartsStandingOrCrouchingByThePosture) {
    struct Case {
        u8 posture, subPhase, subPhaseAfter, frameTimer;
    };
    // Animation n of this character runs n + 1 frames: 1 is animation 0, 2 animation 1.
    const Case cases[] = {{0, 0, 2, 1}, {0, 2, 4, 1}, {1, 0, 4, 2}, {1, 6, 4, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "posture " << int(c.posture) << ", sub-phase " << int(c.subPhase));
        // Rebuilt for each case, so that a frame timer left by the previous case cannot pass for
        // this one's.
        fight::PlayerRecordBuilder(0).slot(kSlot).build();
        setRec8(0, F::kStandingSubPhase, c.subPhase);
        setRec8(0, F::kCrouchPosture, c.posture);
        runOn(0, &slot27StartIdleByHold);
        EXPECT_EQ(rec8(0, F::kStandingSubPhase), c.subPhaseAfter);
        EXPECT_EQ(rec8(0, F::kFrameTimer), c.frameTimer);
    }
}

TEST_F(PairedPoseTest, TheWalkStopsExactly80PixelsFromThePartnerOnTheSideOfItsFacing) {
    struct Case {
        s16 ownX, partnerX;
        u8 facing;
        u32 vx;
        s16 endX;
    };
    // First row: the gap is 121 and shrinks by 3 a frame. After 13 frames it is 82; the 14th would
    // leave 79, so the player is put back to 521 - 80 = 441. Second row: 123 shrinks to 81 and
    // then 78, and the player ends at 577 + 80 = 657.
    const Case cases[] = {
        {400, 521, 1, 0x00030000, 441}, // walks right, ends left of the partner
        {700, 577, 0, 0xFFFD0000, 657}, // walks left, ends right of it
        {400, 470, 1, 0x00030000, 390}, // already closer: placed back out to 80 at once
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ownX);
        fight::PlayerRecordBuilder(0).slot(kSlot).x(c.ownX).facing(c.facing).build();
        fight::PlayerRecordBuilder(1).slot(kSlot).x(c.partnerX).facing(c.facing ^ 1).build();
        setRec16(0, F::kOpponent, wordFromAddress(record(1)));
        setRec32(0, F::kRoutine, 0x000E0802);
        setRec8(0, F::kSubState, 0);
        // This velocity is a world speed: -3.0 walks left with facing 0 and is not mirrored by the
        // facing, unlike in moveForwardXYB.
        setRec32(0, F::kVelX, c.vx);
        u32 frames = 0;
        // The limit of 100 frames ends the loop if the walk fails to stop; the phase check after
        // the loop then reports it.
        while (rec8(0, F::kSubState) == 0 && frames < 100) {
            runOn(0, &pairedPoseWalk);
            ++frames;
            // The subtraction is narrowed to a signed word, because a partner on the left gives a
            // negative gap: 577 - 700 is -123.
            const s16 gap = static_cast<s16>(rec16(1, F::kX) - rec16(0, F::kX));
            if (rec8(0, F::kSubState) == 0) {
                EXPECT_GT(gap < 0 ? -gap : gap, 80) << "still walking at frame " << frames;
            }
        }
        EXPECT_EQ(rec8(0, F::kSubState), 2);
        EXPECT_EQ(static_cast<s16>(rec16(0, F::kX)), c.endX);
        // The x position is a 16.16 long whose low word, the fraction, lies at the long's own
        // address; kX is the whole pixels.
        EXPECT_EQ(rec16(0, F::kPosX), 0) << "no fraction left";
        EXPECT_EQ(rec8(0, F::kFrameTimer), 50) << "own animation 49";
        EXPECT_EQ(rec8(1, F::kFrameTimer), 51) << "the partner's animation 50";
        EXPECT_EQ(static_cast<s16>(rec16(1, F::kX)), c.partnerX);

        // The countdown then steps both animations and marks the pose done as its timer runs out.
        setRec8(0, F::kSideIndex, 0);
        // With the timer at 1 this one call reaches 0 and sets the bit at once, whereas
        // poseCountdownToDone waits one call longer. The two frame timers each lose one tick, 50
        // to 49 and 51 to 50.
        setRec8(0, F::kScriptTimer, 1);
        setGlobal8(WorkRamGlobals::kPlayersDoneMask, 0);
        runOn(0, &pairedPoseCountdown);
        EXPECT_EQ(rec8(0, F::kFrameTimer), 49);
        EXPECT_EQ(rec8(1, F::kFrameTimer), 50);
        EXPECT_EQ(doneMask(), 0x01);
    }
}

} // namespace
