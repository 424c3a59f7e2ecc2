/*
 * Drives the slot 1 fighter's move routines one call at a time and checks the fields they leave
 * behind. A test writes fields of record 0 (the player under test) and record 1 (the opponent),
 * hands a routine to runOn, then reads the records or gCpu. The fixture supplies the pair and an
 * animation table whose first-frame lengths reveal which animation was started. Moves run as
 * phases picked by the sub state, so a test can enter one midway by setting the sub state with the
 * cue, frame word or animation-ended byte that the phase reads. Records and gCpu persist between
 * calls, so loops call SetUp again or rewrite their inputs.
 */
#include "game/program/base/work_ram_access.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/chars1/character_shared.h"
#include "game/program/chars1/generic_character.h"
#include "game/program/chars1/slot01_character.h"
#include "game/program/chars1/testing/chars1_fixture.h"

#include "game/program/players/player_core.h"

#include <gtest/gtest.h>

namespace {

using namespace board;
using F = PlayerField;

// The top byte of the kRoutine long is the sub state: kMove with sub state 2 reads back as
// 0x020E0002. Tests that care about the move but not its phase therefore mask with 0x00FFFFFF.
constexpr u32 kMove = 0x000E0002, kCrouch = 0x04000002;
constexpr s16 kFloor = 40;

class Slot1SharedTest : public chars1::Chars1Test {
protected:
    // Tests also call this by hand inside their loops, so that a case starts with the routine,
    // floor and animation tables set here and not with what the previous case left.
    void SetUp() override {
        Chars1Test::SetUp();
        makePair();
        // Animation n of either set starts with a first frame of n + 1 ticks.
        fight::AnimationTableBuilder table;
        // The 64 entries cover the highest animation number checked below, 52. A test that needs
        // number 64 or above has to raise this bound first.
        for (u8 n = 0; n < 64; ++n)
            table.animation(fight::FrameBuilder().plain(static_cast<u8>(n + 1)).last(2));
        // Both sets point at the same table, so a frame length identifies the animation number but
        // cannot tell which set it was taken from.
        const BoardAddress animations = table.build();
        setRec32(0, F::kAnimationTable0, animations);
        setRec32(0, F::kAnimationTable1, animations);
        setRec32(0, F::kRoutine, kMove);
        setRec16(0, F::kFloorY, kFloor);
    }
    // The word at kPosY is zeroed along with y so that the expected positions below can be worked
    // out from whole pixels. The speeds are raw 16.16 values, so callers pass fixed() results.
    static void placeAt(s16 y, u32 vy, u32 ay) {
        setRec16(0, F::kY, static_cast<u16>(y));
        setRec16(0, F::kPosY, 0);
        setRec32(0, F::kVelY, vy);
        setRec32(0, F::kAccelY, ay);
    }
    // Animation n of either set is shown (its first frame, not yet stepped).
    static bool showsAnimation(u32 n) { return rec8(0, F::kFrameTimer) == n + 1; }
    // Runs the routine once and reports whether the animation moved. Both values are compared
    // because a tick inside a frame changes the timer alone, while a new frame may happen to start
    // with the same timer value. Starting a different animation counts as a step too.
    static bool steps(Routine routine) {
        const u32 frame = rec32(0, F::kFramePointer);
        const u8 timer = rec8(0, F::kFrameTimer);
        runOn(0, routine);
        return rec32(0, F::kFramePointer) != frame || rec8(0, F::kFrameTimer) != timer;
    }
};

// Converts whole pixels to 16.16, so fixed(-2) is 0xFFFE0000. The result is unsigned, so a
// negative fraction must be divided first and negated afterwards: 0u - fixed(1) / 4 is 0xFFFFC000,
// but fixed(-1) / 4 would be 0x3FFFC000, a large positive speed.
constexpr u32 fixed(s32 whole) {
    return static_cast<u32>(whole) << 16;
}

TEST_F(Slot1SharedTest, FallAndLandLandsAtTheFloorAndHoldsACuedFrameInTheAir) {
    struct Case {
        const char* name;
        s16 y;
        s32 vy;
        u8 cue;
        bool lands;
        bool steps;
    };
    // The floor is 40. From 60 at -2 the player reaches 58 and stays in the air; from 42 at -4 he
    // would reach 38 and is put back on 40; from 44 at -4 he meets 40 exactly, which already
    // counts as landing. A cue stops the animation in the air but does not delay the landing.
    const Case cases[] = {
        {"above, no cue", kFloor + 20, -2, 0, false, true},
        {"above, cue held", kFloor + 20, -2, 3, false, false},
        {"reaches the floor with a cue", kFloor + 2, -4, 3, true, true},
        {"lands exactly on it", kFloor + 4, -4, 0, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        setRec8(0, F::kSubState, 8);
        setRec8(0, F::kAirborne, 1);
        setRec8(0, F::kCounterHittable, 1);
        setRec8(0, F::kFrameCue, c.cue);
        placeAt(c.y, fixed(c.vy), 0u - fixed(1) / 4);
        EXPECT_EQ(steps(&fallAndLand), c.steps);
        EXPECT_EQ(rec32(0, F::kVelY), fixed(c.vy) - fixed(1) / 4) << "vy += ay every frame";
        EXPECT_EQ(rec8(0, F::kSubState), c.lands ? 10 : 8);
        EXPECT_EQ(rec8(0, F::kAirborne), c.lands ? 0 : 1);
        EXPECT_EQ(rec8(0, F::kCounterHittable), c.lands ? 0 : 1);
        // The airborne result also fixes the order of the sums: 60 - 2 gives 58 because y moves by
        // the old speed. Adding the acceleration first would give 57.75 and a whole part of 57.
        EXPECT_EQ(static_cast<s16>(rec16(0, F::kY)), c.lands ? kFloor : c.y + c.vy);
        EXPECT_EQ(rec32(0, F::kRoutine) & 0x00FFFFFF, kMove) << "the move goes on to its ending phase";
    }
}

TEST_F(Slot1SharedTest, TheRollSlidesOnlyOnUncuedFramesAndEndsCrouching) {
    setRec8(0, F::kSubState, 2);
    setRec32(0, F::kVelX, fixed(4));
    // Starts at 0 so that the value 5 at the end can be pinned to the roll's last call; the check
    // after the slide shows that the earlier calls leave it alone.
    setRec8(1, F::kHitTestDelay, 0);
    const s16 x = static_cast<s16>(rec16(0, F::kX));
    setRec8(0, F::kFrameCue, 1);
    EXPECT_TRUE(steps(&rollStep));
    EXPECT_EQ(static_cast<s16>(rec16(0, F::kX)), x) << "a cued frame holds the roll";
    setRec8(0, F::kFrameCue, 0);
    runOn(0, &rollStep);
    EXPECT_EQ(static_cast<s16>(rec16(0, F::kX)), x + 4);
    EXPECT_EQ(rec32(0, F::kRoutine) & 0x00FFFFFF, kMove);
    EXPECT_EQ(rec8(1, F::kHitTestDelay), 0);

    // The ended byte takes precedence over the slide: the cue was set to 0 before the previous
    // call, yet this call changes the routine and leaves x where it was.
    setRec8(0, F::kAnimationEnded, 0xFF);
    runOn(0, &rollStep);
    EXPECT_EQ(rec32(0, F::kRoutine), kCrouch);
    EXPECT_EQ(rec8(1, F::kHitTestDelay), 5) << "the opponent is marked thrown";
    EXPECT_EQ(static_cast<s16>(rec16(0, F::kX)), x + 4) << "no slide on the last frame";
}

TEST_F(Slot1SharedTest, TheAirLandingVoicesOnlyAnAirbornePlayerAndStandsOnTheFloor) {
    for (const u8 airborne : {u8{0}, u8{1}}) {
        SCOPED_TRACE(int{airborne});
        SetUp();
        setRec8(0, F::kSubState, 4);
        setRec8(0, F::kAirborne, airborne);
        setRec8(0, F::kCounterHittable, 1);
        // Three pixels below the floor and still moving down, with half a pixel added in the next
        // line. Landing must therefore set y to the floor and clear the fraction, since merely
        // stopping the motion would leave 37.5.
        placeAt(kFloor - 3, fixed(-2), 0);
        setRec16(0, F::kPosY, 0x8000);
        runOn(0, &c1LandFromAir);
        EXPECT_EQ(rec8(0, F::kSubState), 6);
        EXPECT_EQ(rec8(0, F::kAirborne), 0);
        EXPECT_EQ(static_cast<s16>(rec16(0, F::kY)), kFloor);
        EXPECT_EQ(rec16(0, F::kPosY), 0);
        EXPECT_EQ(rec8(0, F::kCounterHittable), 0);
        EXPECT_EQ(rec8(0, F::kFrameTimer), 18) << "animation 17 of set 0";
    }
    // The last pass left the player on the floor, which serves as the reference height for the
    // fall step.
    const u16 y = rec16(0, F::kY);
    EXPECT_TRUE(steps(&airMoveFallStep));
    EXPECT_EQ(rec16(0, F::kY), y) << "the fall step only animates";
}

TEST_F(Slot1SharedTest, TheComputersTestsOfSlotOneAnswerByLevelWindowStockAndShot) {
    struct Case {
        u8 level;
        u8 gaugeMode;
        u8 window;
        u8 stock;
        bool cancelFree;
    };
    // In these rows level 0xFF refuses even with gauge mode active and no window open. At the
    // other levels a nonzero window refuses unless gauge mode is active: {0, 0, 3} is refused, {0,
    // 1, 3} is admitted.
    const Case cases[] = {
        {0, 0, 0, 1, true},     {0, 0, 3, 1, false}, {0, 1, 3, 1, true},
        {0xFF, 1, 0, 1, false}, {2, 0, 0, 0, true},  {1, 1, 5, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << int{c.level} << ' ' << int{c.gaugeMode} << ' ' << int{c.window}
                                          << ' ' << int{c.stock});
        setRec8(0, F::kGaugeLevel, c.level);
        setRec8(0, F::kGaugeModeActive, c.gaugeMode);
        setRec8(0, F::kCancelKeepB, c.window);
        setRec8(0, F::kSetupPermission, c.stock);
        // The answer is delivered twice, in flagResult and in D0, and the two must agree.
        runOn(0, &cpuTestCancelFree);
        EXPECT_EQ(gCpu.flagResult, c.cancelFree ? 1 : 0);
        EXPECT_EQ(gCpu.D0, c.cancelFree ? 1u : 0u);
        runOn(0, &cpuTestStockCancelFree);
        // The second test adds a nonzero stock to the first one's conditions. The row {2, 0, 0, 0}
        // is cancel free but has no stock, so it passes the first test and fails this one.
        EXPECT_EQ(gCpu.flagResult, c.cancelFree && c.stock != 0 ? 1 : 0);
        EXPECT_EQ(gCpu.flagCarry, 0);
    }
    // The shot test answers yes when the link word is zero, that is, when no shot object is
    // attached to the player.
    for (const u16 link : {u16{0}, u16{0x1234}}) {
        setRec16(0, F::kProjectileLink, link);
        runOn(0, &cpuTestNoShotObject);
        EXPECT_EQ(gCpu.flagResult, link == 0 ? 1 : 0) << link;
    }
}

} // namespace

namespace {

TEST_F(Slot1SharedTest, TheComputersMoveTableAdmitsEachMoveByItsOwnTest) {
    struct State {
        const char* name;
        u8 level;
        u16 gauge;
        u8 airborne;
        u16 shot;
        u8 stock;
        // Entry i belongs to move number 2 * i, so the eighth entry is move 0x0E.
        bool answers[12]; // moves 0, 2 ... 0x16
    };
    // Read the rows by column to see a move's condition. Move 6 is admitted in the airborne state
    // alone. Move 0x0E is refused without stock in the first row and at level 0xFF in the second,
    // and admitted in the last two, the same pattern as cpuTestStockCancelFree gives.
    const State states[] = {
        {"level 0, gauge 48, standing", 0, 48, 0, 0, 0, {1, 1, 1, 0, 1, 1, 1, 0, 1, 1, 1, 0}},
        {"level 0xFF, full, airborne, a shot out",
         0xFF,
         144,
         1,
         0x40,
         1,
         {1, 0, 1, 1, 0, 1, 0, 0, 1, 1, 0, 0}},
        {"level 0, full, stock", 0, 144, 0, 0, 1, {1, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1}},
        {"level 2, empty", 2, 0, 0, 0, 1, {1, 1, 1, 0, 0, 0, 1, 1, 1, 1, 1, 0}},
    };
    for (const State& s : states) {
        SCOPED_TRACE(s.name);
        setRec8(0, F::kGaugeLevel, s.level);
        setRec16(0, F::kGauge, s.gauge);
        setRec8(0, F::kAirborne, s.airborne);
        setRec16(0, F::kProjectileLink, s.shot);
        setRec8(0, F::kSetupPermission, s.stock);
        // With gauge mode off and the window closed, the cancel conditions depend on the level and
        // the stock of the row. No SetUp is needed here because the loop rewrites these inputs for
        // each state.
        setRec8(0, F::kGaugeModeActive, 0);
        setRec8(0, F::kCancelKeepB, 0);
        for (u32 i = 0; i < 12; ++i) {
            setRec8(0, F::kSpecialMoveNumber, static_cast<u8>(2 * i));
            runOn(0, &c1CpuMoveTest);
            EXPECT_EQ(gCpu.flagResult, s.answers[i] ? 1 : 0) << "move " << 2 * i;
        }
    }
}

} // namespace

namespace {

using Slot1CounterTest = Slot1SharedTest;

TEST_F(Slot1CounterTest, TheCounterAtLevelZeroRisesAndAtOtherLevelsFollowsUp) {
    struct Case {
        u8 level;
        u32 state;
        u8 move;
        u8 opponentFreeze;
        u8 ownFreeze;
        u32 animation;
    };
    // The choice is made on level zero against nonzero, not on the sign, so 1 and 0xFF share a
    // result. At level 0 the state 0x0A0E0002 enters the move at sub state 0x0A, the waiting phase
    // that c1RisingAttack later leaves for its rise.
    const Case cases[] = {
        {0, 0x0A0E0002, kC1RisingAttack, 21, 25, 3},
        {1, 0x000E0002, kC1CounterFollowUp, 25, 29, 40},
        {0xFF, 0x000E0002, kC1CounterFollowUp, 25, 29, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int{c.level});
        SetUp();
        setRec8(0, F::kGaugeLevel, c.level);
        // Facing and saved facing differ on purpose: the counter must turn the player to the saved
        // one. The hit stop and crouch values that follow are nonzero so that their clearing can
        // be seen.
        setRec8(0, F::kFacing, 0);
        setRec8(0, F::kSavedFacing, 1);
        setRec8(0, F::kHitStopTimer, 7);
        setRec8(0, F::kCrouchPosture, 1);
        setRec8(0, F::kStrength, 2);
        runOn(0, &c1CounterStart);
        EXPECT_EQ(rec32(0, F::kRoutine), c.state);
        EXPECT_EQ(rec8(0, F::kSpecialMoveNumber), c.move);
        EXPECT_EQ(rec8(0, F::kFacing), 1);
        EXPECT_EQ(rec8(0, F::kCounterHittable), 1);
        EXPECT_EQ(rec8(0, F::kHitStopTimer), 0);
        EXPECT_EQ(rec8(0, F::kCrouchPosture), 0);
        // The player's own timer runs 4 longer than the opponent's hit stop in both branches: 25
        // against 21, and 29 against 25.
        EXPECT_EQ(rec8(1, F::kHitStopTimer), c.opponentFreeze);
        EXPECT_EQ(rec8(0, F::kInvulnerableTimer), c.ownFreeze);
        // Level 0 raises the strength to 4 whatever the button gave, here 2; the follow-up keeps
        // the strength it was given.
        EXPECT_EQ(rec8(0, F::kStrength), c.level == 0 ? 4 : 2);
        EXPECT_TRUE(showsAnimation(c.animation));
    }
}

TEST_F(Slot1CounterTest, TheFollowUpSteps24PixelsForwardAtItsEnd) {
    for (const u8 facing : {u8{0}, u8{1}}) {
        SCOPED_TRACE(int{facing});
        SetUp();
        setRec8(0, F::kFacing, facing);
        setRec8(0, F::kSubState, 0);
        const s16 x = static_cast<s16>(rec16(0, F::kX));
        // First call, with the animation still running: the cue is consumed, but the phase and x
        // must not change. The 24 pixels are added in the later call that finds the animation
        // ended.
        setRec8(0, F::kAnimationEnded, 0);
        setRec8(0, F::kFrameCue, 1);
        runOn(0, &c1CounterFollowUp);
        EXPECT_EQ(rec8(0, F::kFrameCue), 0) << "the cue is taken";
        EXPECT_EQ(rec8(0, F::kSubState), 0);
        EXPECT_EQ(static_cast<s16>(rec16(0, F::kX)), x);
        setRec8(0, F::kAnimationEnded, 0xFF);
        runOn(0, &c1CounterFollowUp);
        EXPECT_EQ(rec8(0, F::kSubState), 2);
        // A nonzero facing means towards larger x; the same rule gives the sign of the slides and
        // steps in the other tests.
        EXPECT_EQ(static_cast<s16>(rec16(0, F::kX)), facing != 0 ? x + 24 : x - 24);
        EXPECT_TRUE(showsAnimation(8));
    }
}

} // namespace

namespace {

// Sets the conditions for the paired pose that do not depend on position, so a test has to add the
// distance and opposite facings, or spoil one condition.
class Slot1PoseTest : public Slot1SharedTest {
protected:
    void SetUp() override {
        Slot1SharedTest::SetUp();
        setRec8(1, F::kCharacterSlot, 0);
        setGlobal8(WorkRamGlobals::kTimeOver, 0);
        setGlobal8(WorkRamGlobals::kFinalRound, 1);
    }
};

TEST_F(Slot1PoseTest, ThePairedPoseNeedsASlotZeroPartnerBetween113And256PixelsAway) {
    struct Case {
        s16 gap; // partner x - own x
        bool paired;
    };
    // Both ends of the range are inclusive and the distance is taken without its sign: 113 and 256
    // are accepted on either side, 112 and 257 are refused.
    const Case cases[] = {{112, false},  {113, true},  {256, true},  {257, false},
                          {-112, false}, {-113, true}, {-256, true}, {-257, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gap);
        SetUp();
        setRec16(0, F::kX, 544);
        setRec16(1, F::kX, static_cast<u16>(544 + c.gap));
        setRec8(0, F::kFacing, 1);
        setRec8(1, F::kFacing, 0);
        setRec8(0, GenericField::kPoseNumber, 0);
        // The answer is carried out through D0 because the lambda passed to runOn captures nothing
        // and so cannot write to a local variable.
        runOn(0, [] { gCpu.D0 = c1TryPairedPose() ? 1 : 0; });
        const bool paired = gCpu.D0 != 0;
        EXPECT_EQ(paired, c.paired);
        EXPECT_EQ(rec8(0, GenericField::kPoseNumber), c.paired ? 14 : 0);
        if (c.paired) {
            // The speed is 3 pixels a frame towards the partner. For a partner on the left the
            // facing is turned as well, from the 1 set above to 0.
            EXPECT_EQ(rec32(0, F::kVelX), c.gap > 0 ? 0x30000u : 0u - 0x30000u);
            EXPECT_EQ(rec8(0, F::kFacing), c.gap > 0 ? 1 : 0);
            EXPECT_TRUE(showsAnimation(2)) << "animation 2";
        }
    }
    // Each other condition alone refuses it.
    const struct {
        const char* name;
        void (*spoil)();
    } spoils[] = {
        {"time over", [] { setGlobal8(WorkRamGlobals::kTimeOver, 0xFF); }},
        {"partner not slot 0", [] { setRec8(1, F::kCharacterSlot, 1); }},
        {"final-round byte clear", [] { setGlobal8(WorkRamGlobals::kFinalRound, 0); }},
        {"same facing", [] { setRec8(1, F::kFacing, 1); }},
    };
    for (const auto& s : spoils) {
        SCOPED_TRACE(s.name);
        SetUp();
        setRec16(0, F::kX, 544);
        // A gap of 200 lies well inside the accepted range, so a refusal can come from nothing but
        // the spoiled condition.
        setRec16(1, F::kX, 544 + 200);
        setRec8(0, F::kFacing, 1);
        setRec8(1, F::kFacing, 0);
        // Has to run after the lines above, because SetUp and the facing writes would undo what it
        // changes.
        s.spoil();
        runOn(0, [] { gCpu.D0 = c1TryPairedPose() ? 1 : 0; });
        EXPECT_EQ(gCpu.D0, 0u);
    }
}

TEST_F(Slot1PoseTest, TheChoiceKeepsAStoredPoseAndOtherwiseDrawsOneOfThree) {
    struct Case {
        u8 pose;
        u8 partnerCpu;
        bool drawn; // a random pose 2, 4 or 6
        u8 animation;
    };
    // A nonzero pose number counts as already chosen and is kept, including 12 and 16, which the
    // draw does not produce. Zero means none chosen yet. The animation column is not read for
    // drawn rows.
    const Case cases[] = {
        {4, 0, false, 0x24}, {12, 1, false, 0x25}, {16, 1, false, 0x30}, {0, 0, true, 0}, {0, 1, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << int{c.pose} << ' ' << int{c.partnerCpu});
        SetUp();
        setRec8(1, F::kCharacterSlot, 5); // no partner for the paired pose
        setRec8(1, F::kCpuControlled, c.partnerCpu);
        setRec8(0, GenericField::kPoseNumber, c.pose);
        setRec8(0, F::kAction, 4);
        runOn(0, &c1Pose08);
        EXPECT_EQ(rec8(0, F::kAction), 6);
        EXPECT_EQ(rec8(0, F::kScriptTimer), 60);
        const u8 pose = rec8(0, GenericField::kPoseNumber);
        if (c.drawn) {
            EXPECT_TRUE(pose == 2 || pose == 4 || pose == 6) << int{pose};
            const u8 animations[] = {0x23, 0x24, 0x25};
            // Maps the drawn pose to its animation: pose 2 gives index 0 and 0x23, pose 4 gives
            // 0x24, pose 6 gives 0x25.
            EXPECT_TRUE(showsAnimation(animations[pose / 2 - 1]));
        } else {
            EXPECT_EQ(pose, c.pose);
            EXPECT_TRUE(showsAnimation(c.animation));
        }
    }
}

} // namespace

namespace {

TEST_F(Slot1SharedTest, TheSecondStepStateClearLeavesTheLongsAt1B0And1B4) {
    constexpr u32 kFirst = F::kCommandStates, kSecond = F::kCommandStatesB;
    // Nonzero patterns make a cleared long visible, and a different pattern per block shows which
    // one a leftover came from. Both loops reach past the cleared part, so a clear that runs too
    // far is caught as well.
    for (u32 off = 0; off < 0x60; off += 4)
        setRec32(0, kFirst + off, 0xA5A5A5A5);
    for (u32 off = 0; off < 0x14; off += 4)
        setRec32(0, kSecond + off, 0x5A5A5A5A);
    runOn(0, &clearCommandStepStatesB);
    for (u32 off = 0; off < 0x60; off += 4) {
        // Of the 24 longs, the first 12 and the two at 0x38 and 0x3C become zero. Those at 0x30
        // and 0x34 survive between them, and so does everything from 0x40 on.
        const bool cleared = off < 0x30 || off == 0x38 || off == 0x3C;
        EXPECT_EQ(rec32(0, kFirst + off), cleared ? 0u : 0xA5A5A5A5u) << std::hex << kFirst + off;
    }
    for (u32 off = 0; off < 0x14; off += 4)
        EXPECT_EQ(rec32(0, kSecond + off), off < 0x10 ? 0u : 0x5A5A5A5Au) << std::hex << kSecond + off;
}

} // namespace

namespace {

TEST_F(Slot1SharedTest, TheRiseTakesItsSpeedsByTheLevelsSignAndTheStrength) {
    struct Case {
        u8 level;
        u8 strength;
        double vx, vy;
    };
    // Compare rows of equal strength: level 0xFF adds 1 to vx at each strength (12 against 11, 9
    // against 8, 5 against 4), while vy differs at strength 0 alone, 6 against 5.5625. That value
    // is 89/16, or 0x59000 in 16.16, so the conversion from double loses nothing.
    const Case cases[] = {
        {0xFF, 4, 12.0, 10.0}, {0, 4, 11.0, 10.0}, {0xFF, 0, 5.0, 6.0},
        {2, 0, 4.0, 5.5625},   {1, 2, 8.0, 8.0},   {0xFF, 2, 9.0, 8.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << int{c.level} << ' ' << int{c.strength});
        SetUp();
        setRec8(0, F::kGaugeLevel, c.level);
        setRec8(0, F::kStrength, c.strength);
        setRec8(0, F::kSubState, 0);
        setRec16(0, F::kGauge, 10);
        runOn(0, &c1RisingAttack);
        EXPECT_EQ(rec8(0, F::kSubState), 2);
        EXPECT_EQ(rec32(0, F::kVelX), static_cast<u32>(c.vx * 65536));
        EXPECT_EQ(rec32(0, F::kVelY), static_cast<u32>(c.vy * 65536));
        if (c.level == 0xFF) {
            EXPECT_EQ(rec16(0, F::kGauge), 19) << "9 gauge at every strength, unscaled at this level";
        }
        // Strengths 0, 2 and 4 select animations 5, 6 and 7.
        EXPECT_TRUE(showsAnimation(c.strength / 2u + 5));
    }
}

TEST_F(Slot1SharedTest, TheRiseFlipsToItsFallWhenVxTurnsAndLandsOnTheFloor) {
    setRec8(0, F::kStrength, 0);
    setRec8(0, F::kFacing, 1);
    setRec8(0, F::kSubState, 4);
    placeAt(kFloor + 30, fixed(2), 0u - fixed(1));
    // With vx at 0.5 and an acceleration of -0.5, the first call moves half a pixel and brings vx
    // to 0; the second moves nothing and brings it to -0.5. The flip needs a negative vx, so it
    // comes on the second call.
    setRec32(0, F::kVelX, fixed(1) / 2);
    setRec32(0, F::kAccelX, 0u - fixed(1) / 2);
    const s16 x = static_cast<s16>(rec16(0, F::kX));
    runOn(0, &c1RisingAttack);
    EXPECT_EQ(rec8(0, F::kSubState), 4) << "vx is 0, not yet negative";
    runOn(0, &c1RisingAttack);
    EXPECT_EQ(rec8(0, F::kSubState), 6);
    EXPECT_EQ(static_cast<s16>(rec16(0, F::kX)), x) << "half a pixel forward, then none";
    u32 frames = 0;
    // The test entered the move midway, so the airborne flag is set by hand; otherwise its
    // clearing on landing would prove nothing.
    setRec8(0, F::kAirborne, 1);
    // The frame limit turns a fall that never lands into a failed check instead of an endless
    // loop.
    while (rec8(0, F::kSubState) == 6 && frames++ < 100)
        runOn(0, &c1RisingAttack);
    EXPECT_EQ(rec8(0, F::kSubState), 8);
    EXPECT_EQ(static_cast<s16>(rec16(0, F::kY)), kFloor);
    EXPECT_EQ(rec8(0, F::kAirborne), 0);
    EXPECT_EQ(rec8(0, F::kCounterHittable), 0);
}

TEST_F(Slot1SharedTest, TheCounterPhaseRisesWithItsOwnSpeedsAtItsAnimationsEnd) {
    // Sub state 0x0A is where c1CounterStart places the player at level 0. It waits for the
    // animation to end, then joins the normal rise at sub state 2 with speeds of its own.
    setRec8(0, F::kSubState, 0x0A);
    setRec8(0, F::kAnimationEnded, 0);
    runOn(0, &c1RisingAttack);
    EXPECT_EQ(rec8(0, F::kSubState), 0x0A);
    setRec8(0, F::kAnimationEnded, 0xFF);
    runOn(0, &c1RisingAttack);
    EXPECT_EQ(rec8(0, F::kSubState), 2);
    EXPECT_EQ(rec32(0, F::kVelX), fixed(11));
    EXPECT_EQ(rec32(0, F::kVelY), fixed(10));
    EXPECT_EQ(rec32(0, F::kAccelX), 0u - fixed(1) / 2);
    EXPECT_EQ(rec32(0, F::kAccelY), 0u - fixed(3) / 8);
    EXPECT_TRUE(showsAnimation(24));
}

} // namespace

namespace {

TEST_F(Slot1SharedTest, AHumanPressingDuringTheRisingGaugeMoveGivesEachFrameOneTick) {
    struct Case {
        u16 pressed;
        bool hurried;
    };
    // Not every button bit counts: 0x0001 and 0x4000 hurry the move, 0x0800 and 0x0080 do not.
    const Case cases[] = {{0, false}, {0x0001, true}, {0x4000, true}, {0x0800, false}, {0x0080, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pressed);
        SetUp();
        setRec8(0, F::kCpuControlled, 0);
        setRec8(0, F::kStrength, 0);
        // startPlayerAnimationSet1 takes the animation number from D0, so it is written
        // immediately before the call.
        gCpu.D0 = 34;
        runOn(0, &startPlayerAnimationSet1); // first frame: 35 ticks
        setRec8(0, F::kSubState, 6);
        placeAt(kFloor + 40, fixed(3), 0);
        setRec16(0, F::kPressedButtons, c.pressed);
        const u32 frame = rec32(0, F::kFramePointer);
        runOn(0, &c1RisingGaugeMove);
        // A first frame of 35 ticks cannot run out in one call, so a changed frame pointer shows
        // that the press cut it short. The climb itself is the same either way: y rises by 3.
        EXPECT_EQ(rec32(0, F::kFramePointer) != frame, c.hurried);
        EXPECT_EQ(rec8(0, F::kSubState), 6);
        EXPECT_EQ(static_cast<s16>(rec16(0, F::kY)), kFloor + 43);
    }
    // The climb ends as vy turns negative, with the fall's animation.
    placeAt(kFloor + 40, fixed(1) / 4, 0u - fixed(1) / 2);
    // Continues from the last case, still in sub state 6. One call takes vy from 0.25 to -0.25,
    // and the sign change ends the climb.
    runOn(0, &c1RisingGaugeMove);
    EXPECT_EQ(rec8(0, F::kSubState), 8);
    EXPECT_TRUE(showsAnimation(52));
}

TEST_F(Slot1SharedTest, TheRisingFramesSetTheHeightFromTheCueAndFreezeOnTheirEvent) {
    setRec8(0, F::kStrength, 4);
    setRec8(0, F::kForceStrong, 0);
    // Animation 33 has a first frame of 34 ticks, so the single call below does not run past it
    // and the cue and frame word set by hand stay in force.
    gCpu.D0 = 33;
    runOn(0, &startPlayerAnimationSet1);
    setRec8(0, F::kSubState, 4);
    setRec8(0, F::kExclusiveRun, 0xFF);
    setRec8(0, F::kInvulnerableTimer, 0);
    setRec8(0, F::kFrameCue, 4);
    setRec8(0, F::kFrameWord, 2);
    runOn(0, &c1RisingGaugeMove);
    // The height is measured from the floor and selected by the cue: cue 4 puts y 46 below the
    // floor value, while cue 2 in the later test of this move gives 21.
    EXPECT_EQ(static_cast<s16>(rec16(0, F::kY)), kFloor - 46);
    EXPECT_EQ(rec8(0, F::kExclusiveRun), 0);
    EXPECT_EQ(rec8(0, F::kInvulnerableTimer), 16) << "c1FreezeC, heavy";
    EXPECT_EQ(rec8(0, F::kSubState), 4);
}

} // namespace

namespace {

TEST_F(Slot1SharedTest, TheRollStartsAirborneWithItsDamageRuleAndSlidesByTheFacing) {
    for (const u8 facing : {u8{0}, u8{1}}) {
        SCOPED_TRACE(int{facing});
        SetUp();
        setRec8(0, F::kFacing, facing);
        setRec8(0, F::kStrength, 2);
        setRec8(0, F::kSubState, 0);
        setRec8(0, F::kCounterHittable, 1);
        runOn(0, &c1Roll);
        EXPECT_EQ(rec8(0, F::kSubState), 2);
        EXPECT_EQ(rec8(0, F::kDamageMultiplier), 2);
        EXPECT_EQ(rec8(0, F::kHitTestDelay), 2);
        EXPECT_EQ(rec8(0, F::kCounterHittable), 0);
        EXPECT_EQ(rec8(0, F::kAirborne), 1);
        // The speed already carries the direction when the roll starts, 4 pixels a frame with the
        // sign of the facing.
        EXPECT_EQ(rec32(0, F::kVelX), facing != 0 ? fixed(4) : 0u - fixed(4));
        EXPECT_TRUE(showsAnimation(29));
    }
}

TEST_F(Slot1SharedTest, TheHopGoesForwardOnItsCueThenHopsBackAndLands) {
    setRec8(0, F::kFacing, 1);
    setRec8(0, F::kSubState, 0);
    setRec16(0, F::kY, kFloor);
    const s16 x = static_cast<s16>(rec16(0, F::kX));
    runOn(0, &c1Hop);
    EXPECT_EQ(rec8(0, F::kSubState), 2);
    EXPECT_EQ(rec8(0, F::kAirborne), 1);
    EXPECT_TRUE(showsAnimation(45));

    setRec8(0, F::kFrameCue, 1);
    runOn(0, &c1Hop);
    EXPECT_EQ(rec8(0, F::kSubState), 2);
    EXPECT_EQ(static_cast<s16>(rec16(0, F::kX)), x + 4) << "vx every frame";
    // The two waits use the cue in opposite ways: sub state 2 holds while it is nonzero and leaves
    // at zero, sub state 4 holds at zero and leaves when it is set.
    setRec8(0, F::kFrameCue, 0);
    runOn(0, &c1Hop);
    EXPECT_EQ(rec8(0, F::kSubState), 4);
    // The leaving call adds a jump of 20 to the usual 4 of vx, so x is now 28 ahead of the start.
    EXPECT_EQ(static_cast<s16>(rec16(0, F::kX)), x + 4 + 20 + 4);

    setRec8(0, F::kFrameCue, 0);
    runOn(0, &c1Hop);
    EXPECT_EQ(rec8(0, F::kSubState), 4) << "the back hop waits for its cue";
    setRec8(0, F::kFrameCue, 1);
    runOn(0, &c1Hop);
    EXPECT_EQ(rec8(0, F::kSubState), 6);
    EXPECT_EQ(rec32(0, F::kVelX), 0u - (fixed(7) / 2)) << "away from facing 1";

    u32 frames = 0;
    while (rec8(0, F::kSubState) == 6 && frames++ < 100)
        runOn(0, &c1Hop);
    EXPECT_EQ(rec8(0, F::kSubState), 8);
    EXPECT_EQ(static_cast<s16>(rec16(0, F::kY)), kFloor);
    EXPECT_EQ(rec8(0, F::kAirborne), 0);
    EXPECT_LT(static_cast<s16>(rec16(0, F::kX)), x + 28) << "the back hop went back";
    EXPECT_EQ(rec8(0, F::kFrameTimer), 18) << "animation 17 of set 0";
}

} // namespace

namespace {

TEST_F(Slot1SharedTest, ThePoseAndTheFollowUpEndInNeutralOnlyAtTheirAnimationsEnd) {
    const struct {
        const char* name;
        Routine move;
        bool clearsCue;
    } moves[] = {{"move 0x0E", &c1PoseMove, true}, {"move 0x10", &c1CounterFollowUpMove, false}};
    for (const auto& m : moves) {
        SCOPED_TRACE(m.name);
        for (const bool atEnd : {false, true}) {
            SetUp();
            setRec8(0, F::kSubState, 2);
            setRec8(0, F::kFrameCue, 3);
            setRec8(0, F::kAnimationEnded, atEnd ? 0xFF : 0);
            runOn(0, m.move);
            // Ending replaces the whole long, so the sub state returns to 0 with it. Before that,
            // the move must still read 0x020E0002.
            EXPECT_EQ(rec32(0, F::kRoutine), atEnd ? 0x00000002u : (0x02000000u | kMove)) << atEnd;
            if (!atEnd) {
                EXPECT_EQ(rec8(0, F::kFrameCue), m.clearsCue ? 0 : 3);
            }
        }
    }
}

} // namespace

namespace {

TEST_F(Slot1SharedTest, TheActivationsFlashFreezesTheOthersAndKeepsCommand29sStepState) {
    setRec8(0, F::kSubState, 2);
    // Marks three longs to show which survive the flash: 0x00 and 0x38 are cleared and 0x30 is
    // kept, matching what clearCommandStepStatesB does to this block.
    setRec32(0, F::kCommandStates + 0x00, 0x11111111);
    setRec32(0, F::kCommandStates + 0x30, 0x22222222);
    setRec32(0, F::kCommandStates + 0x38, 0x33333333);
    setRec8(0, F::kFrameWord, 0);
    runOn(0, &c1GaugeModeActivation);
    EXPECT_EQ(rec8(0, F::kSubState), 2) << "waits for the flash's event";
    // Clearing must not happen while the phase is still waiting, or command input in progress
    // would be lost early.
    EXPECT_EQ(rec32(0, F::kCommandStates), 0x11111111u);
    setRec8(0, F::kFrameWord, 1);
    runOn(0, &c1GaugeModeActivation);
    EXPECT_EQ(rec8(0, F::kSubState), 4);
    EXPECT_EQ(rec8(0, F::kExclusiveRun), 0xFF);
    EXPECT_EQ(rec8(0, F::kScriptTimer), 30);
    EXPECT_EQ(rec32(0, F::kCommandStates + 0x00), 0u);
    EXPECT_EQ(rec32(0, F::kCommandStates + 0x30), 0x22222222u);
    EXPECT_EQ(rec32(0, F::kCommandStates + 0x38), 0u);
}

} // namespace

namespace {

TEST_F(Slot1SharedTest, TheRisingGaugeMoveFreezesTheOthersOnItsCueAndTakesToTheAirAtTheEnd) {
    for (const u8 forced : {u8{0}, u8{1}}) {
        SCOPED_TRACE(int{forced});
        SetUp();
        setRec8(0, F::kStrength, 2);
        setRec8(0, F::kForceStrong, forced);
        gCpu.D0 = 32;
        runOn(0, &startPlayerAnimationSet1);
        setRec8(0, F::kSubState, 2);
        setRec8(0, F::kFrameCue, 0);
        runOn(0, &c1RisingGaugeMove);
        EXPECT_EQ(rec8(0, F::kSubState), 2);
        setRec8(0, F::kFrameCue, 2);
        setRec8(0, F::kFrameWord, 1); // the sparks' event: no freeze yet
        setRec8(0, F::kInvulnerableTimer, 0);
        runOn(0, &c1RisingGaugeMove);
        EXPECT_EQ(rec8(0, F::kSubState), 4);
        // kForceStrong changes the value stored here from 0xFF to 1. Either is nonzero, and the
        // freeze in the next phase is what sets it back to 0.
        EXPECT_EQ(rec8(0, F::kExclusiveRun), forced != 0 ? 1 : 0xFF);
        // Frame word 1 is consumed without starting the freeze, so the own timer stays 0; it takes
        // frame word 2 to do that.
        EXPECT_EQ(rec8(0, F::kFrameWord), 0);
        EXPECT_EQ(rec8(0, F::kInvulnerableTimer), 0);
        EXPECT_EQ(static_cast<s16>(rec16(0, F::kY)), kFloor - 21);
        setRec8(0, F::kAnimationEnded, 0xFF);
        runOn(0, &c1RisingGaugeMove);
        EXPECT_EQ(rec8(0, F::kSubState), 6);
        EXPECT_EQ(rec8(0, F::kAirborne), 1);
        EXPECT_TRUE(showsAnimation(35));
    }
}

} // namespace

namespace {

TEST_F(Slot1SharedTest, TheSteppingKickMovesByEachFramesCueAndEndsInNeutral) {
    for (const u8 facing : {u8{0}, u8{1}}) {
        SCOPED_TRACE(int{facing});
        SetUp();
        setRec8(0, F::kFacing, facing);
        gCpu.D0 = 20;
        runOn(0, &startPlayerAnimationSet1);
        setRec8(0, F::kSubState, 6);
        const s16 x = static_cast<s16>(rec16(0, F::kX));
        // The cue is used here as a distance in pixels, not as a flag. It is cleared once applied;
        // if it stayed set, a frame lasting several ticks would repeat the step on each of them.
        setRec8(0, F::kFrameCue, 6);
        runOn(0, &c1StepKick);
        EXPECT_EQ(static_cast<s16>(rec16(0, F::kX)), facing != 0 ? x + 6 : x - 6);
        EXPECT_EQ(rec8(0, F::kFrameCue), 0);
        runOn(0, &c1StepKick);
        EXPECT_EQ(static_cast<s16>(rec16(0, F::kX)), facing != 0 ? x + 6 : x - 6) << "no cue, no step";
        EXPECT_EQ(rec32(0, F::kRoutine) & 0x00FFFFFF, kMove);
        setRec8(0, F::kAnimationEnded, 0xFF);
        runOn(0, &c1StepKick);
        EXPECT_EQ(rec32(0, F::kRoutine), 0x00000002u);
    }
}

} // namespace

namespace {

TEST_F(Slot1SharedTest, TheRunFreezesOnItsFirstUncuedFrameAndLeapsByStrengthOnANegativeCue) {
    setRec8(0, F::kStrength, 2);
    setRec8(0, F::kFacing, 1);
    gCpu.D0 = 17;
    runOn(0, &startPlayerAnimationSet1);
    setRec8(0, F::kSubState, 4);
    setRec8(0, F::kExclusiveRun, 0xFF);
    setRec8(0, F::kForceStrong, 0);
    setRec32(0, F::kVelX, fixed(8));
    setRec32(0, F::kAccelX, 0u - fixed(1) / 2);
    const s16 x = static_cast<s16>(rec16(0, F::kX));
    setRec8(0, F::kFrameCue, 1);
    runOn(0, &c1RunningGaugeMove);
    EXPECT_EQ(static_cast<s16>(rec16(0, F::kX)), x) << "a cued frame holds";
    EXPECT_EQ(rec8(0, F::kExclusiveRun), 0xFF);
    setRec8(0, F::kFrameCue, 0);
    runOn(0, &c1RunningGaugeMove);
    EXPECT_EQ(rec8(0, F::kExclusiveRun), 0);
    EXPECT_EQ(rec8(0, F::kInvulnerableTimer), 12) << "c1FreezeD, medium";
    EXPECT_EQ(static_cast<s16>(rec16(0, F::kX)), x + 8);
    EXPECT_EQ(rec8(0, F::kHitTestDelay), 2);
    // The cue byte has three meanings in this phase: 0 runs, a positive value holds, and a value
    // with the top bit set starts the leap. On that call x does not advance, although vx is
    // already set to 12.
    setRec8(0, F::kFrameCue, 0x80);
    runOn(0, &c1RunningGaugeMove);
    EXPECT_EQ(rec8(0, F::kSubState), 6);
    EXPECT_EQ(rec32(0, F::kVelX), fixed(12));
    EXPECT_EQ(rec32(0, F::kVelY), fixed(10));
    EXPECT_EQ(static_cast<s16>(rec16(0, F::kX)), x + 8) << "no run on the leap's frame";
}

} // namespace

namespace {

TEST_F(Slot1SharedTest, TheFullGaugeMoveWalksByItsFramesThenLeapsArcsAndLands) {
    gCpu.D0 = 48;
    runOn(0, &startPlayerAnimationSet1); // a long first frame: the frame bytes stay as set
    setRec8(0, F::kFacing, 1);
    setRec8(0, F::kForceStrong, 0);
    setRec8(0, F::kSubState, 4);
    setRec8(0, F::kExclusiveRun, 0xFF);
    setRec8(0, F::kFrameCue, 0);
    runOn(0, &c1FullGaugeMove);
    EXPECT_EQ(rec8(0, F::kSubState), 6);
    EXPECT_EQ(rec8(0, F::kExclusiveRun), 0);
    EXPECT_EQ(rec8(0, F::kInvulnerableTimer), 12);

    const s16 x = static_cast<s16>(rec16(0, F::kX));
    // The walk takes its distance from the frame word, 5 pixels per call. Unlike the running move,
    // it still steps on the call whose negative cue ends the phase, which gives the total of 10.
    setRec8(0, F::kFrameWord, 5);
    setRec8(0, F::kFrameCue, 1);
    runOn(0, &c1FullGaugeMove);
    EXPECT_EQ(static_cast<s16>(rec16(0, F::kX)), x + 5);
    EXPECT_EQ(rec8(0, F::kSubState), 6);
    setRec8(0, F::kFrameCue, 0x80);
    runOn(0, &c1FullGaugeMove);
    EXPECT_EQ(static_cast<s16>(rec16(0, F::kX)), x + 10);
    EXPECT_EQ(rec8(0, F::kSubState), 8) << "a negative cue ends the walk";

    setRec16(0, F::kY, kFloor);
    runOn(0, &c1FullGaugeMove);
    EXPECT_EQ(rec8(0, F::kSubState), 0x0A);
    EXPECT_EQ(rec8(0, F::kAirborne), 1);
    EXPECT_EQ(rec32(0, F::kVelY), fixed(8));
    // The leap stays in sub state 0x0A until its animation ends; the next phase then starts with a
    // countdown of 4.
    setRec8(0, F::kFrameWord, 0);
    setRec8(0, F::kAnimationEnded, 0xFF);
    runOn(0, &c1FullGaugeMove);
    EXPECT_EQ(rec8(0, F::kSubState), 0x0C);
    EXPECT_EQ(rec8(0, Slot1Field::kAnimationCountdown), 4);
    u32 frames = 0;
    // Runs through the arc until the landing phase 0x10. The phases in between are not checked one
    // by one, just the floor height, the cleared airborne flag and the forward travel at the end.
    while (rec8(0, F::kSubState) != 0x10 && frames++ < 200)
        runOn(0, &c1FullGaugeMove);
    EXPECT_EQ(rec8(0, F::kSubState), 0x10);
    EXPECT_EQ(static_cast<s16>(rec16(0, F::kY)), kFloor);
    EXPECT_EQ(rec8(0, F::kAirborne), 0);
    EXPECT_GT(static_cast<s16>(rec16(0, F::kX)), x + 10) << "the leap carried forward";
    EXPECT_TRUE(showsAnimation(19));
}

} // namespace
