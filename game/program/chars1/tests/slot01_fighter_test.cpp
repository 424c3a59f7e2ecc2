/*
 * Drives slot 1 through its command input, attacks, throws, projectile and poses, and checks what
 * they write to the player records. Some tests write a state long by hand and call one routine
 * with runOn; others feed input frame by frame through battleFrame, where an empty answer means
 * the frame ran without a fault. pair places both fighters afresh and is called before the cases
 * of a loop, because a finished case leaves gauge, state and position behind. The last tests hand
 * the play to the computer and judge long fights.
 */
#include "game/program/base/converted_game_data.h"
#include "game/program/base/object_records.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/chars1/chars1_data.h"
#include "game/program/chars1/generic_character.h"
#include "game/program/chars1/slot01_character.h"
#include "game/program/chars1/testing/slot_fighter.h"
#include "game/program/players/player_core.h"
#include "game/program/players/players_data.h"
#include "game/program/services/object_pools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace slot1_fighter {

using namespace board;
using namespace fight;
using F = PlayerField;
using S1 = Slot1Field;
using P = ProjectileField;

// Directions relative to a player facing 0, and the buttons.
constexpr u16 kB = 1, kF = 2, kD = 4, kDB = 5, kDF = 6;
// Directions take the low byte and buttons the high byte, so one word carries a frame's whole
// input: kDF | kP1 is 0x0106.
constexpr u16 kP1 = 0x0100, kP2 = 0x0200, kP3 = 0x0400, kK1 = 0x1000, kK2 = 0x2000, kK3 = 0x4000;

constexpr u32 kNeutral = 0x00000002;
// Action 0x0E and action 0x10, both in mode 0 with main state 2. The command input chooses between
// them, so the expected state tells the two sorts of move apart.
constexpr u32 kMove = 0x000E0002, kUncancellable = 0x00100002;

// Slot 1 as record 0 (a human on the right, facing 0, so its raw directions are the relative
// ones) against record 1 on the left.
class Slot1FighterTest : public chars1::SlotFighterTest {
protected:
    // The default distance is 736 - 544 = 192 pixels, which is out of throwing reach; the throw
    // tests call pair again with closer positions. The fight that is played twice calls SetUp
    // itself to start over.
    void SetUp() override {
        SlotFighterTest::SetUp();
        write8(workRamGlobal(WorkRamGlobals::kDamageSetting), 1);
        pair(736, 544);
    }
    // The level is a byte, so 0xFF stands for the negative level -1.
    static void pair(s16 x0, s16 x1, u8 level = 0, u8 opponentSlot = 0) {
        pairSlots(1, x0, x1, level, opponentSlot);
    }
};

// --- the command input ---

struct Candidate {
    const char* name;
    // One input word per frame; the last one completes the command.
    std::vector<u16> inputs;
    u8 level;
    u16 gauge;
    bool gaugeMode;
    // The projectiles the player is said to have on screen before the inputs begin.
    u8 shots;
    int move; // -1: nothing starts
    u32 state;
    u8 cancelWindow = 0; // +0x23E
    bool stock = false;  // +0xBC
};

TEST_F(Slot1FighterTest, TheCommandInputStartsEachCandidateUnderItsConditions) {
    // Many rows stand on either side of a limit: 48 of gauge starts the running gauge move and 47
    // does not, 144 starts the full-gauge move and 143 does not. One projectile on screen blocks
    // the next outside the gauge mode, two block it within. A refused command may still satisfy a
    // simpler one, and then that move is expected instead of none.
    const Candidate cases[] = {
        {"rising attack", {kF, kD, kDF | kP1}, 0, 0, false, 0, 0x00, kMove},
        {"projectile", {kD, kDF, kF | kP1}, 0, 0, false, 0, 0x02, kMove},
        {"projectile, one on screen", {kD, kDF, kF | kP1}, 0, 0, false, 1, -1, 0},
        {"projectile, one on screen, gauge mode", {kD, kDF, kF | kP1}, 0, 0, true, 1, 0x02, kMove},
        {"projectile, two on screen, gauge mode", {kD, kDF, kF | kP1}, 0, 0, true, 2, -1, 0},
        {"jumping attack", {kD, kDB, kB | kK1}, 0, 0, false, 0, 0x04, kMove},
        {"roll", {kD, kDB, kB | kP1}, 0, 0, false, 0, 0x0C, kMove},
        {"roll in a cancel window", {kD, kDB, kB | kP1}, 0, 0, false, 0, -1, 0, 1},
        {"roll in a cancel window, gauge mode", {kD, kDB, kB | kP1}, 0, 0, true, 0, 0x0C, kMove, 1},
        {"roll at level 0xFF", {kD, kDB, kB | kP1}, 0xFF, 0, false, 0, -1, 0},
        {"hop", {kD, kDF, kF | 0x8000}, 0, 0, false, 0, 0x14, kMove},
        {"hop at level 0xFF", {kD, kDF, kF | 0x8000}, 0xFF, 0, false, 0, -1, 0},
        {"rising gauge move", {kD, kDF, kF, kD, kDF | kK1}, 0, 48, false, 0, 0x08, kUncancellable},
        {"rising gauge move at level 1", {kD, kDF, kF, kD, kDF | kK1}, 1, 144, false, 0, -1, 0},
        {"running gauge move", {kD, kDF, kF, kD, kDF | kP1}, 0, 48, false, 0, 0x0A, kUncancellable},
        // Refused, the motion still completes the rising attack's command, which comes later.
        {"running gauge move at level 1", {kD, kDF, kF, kD, kDF | kP1}, 1, 144, false, 0, 0x00, kMove},
        {"running gauge move, short of gauge", {kD, kDF, kF, kD, kDF | kP1}, 0, 47, false, 0, 0x00, kMove},
        {"full-gauge move", {kD, kDB, kB, kD, kDB | kK1}, 0, 144, false, 0, 0x16, kUncancellable},
        // Refused, the motion completes the jumping attack's command.
        {"full-gauge move, short of a full gauge",
         {kD, kDB, kB, kD, kDB | kK1},
         0,
         143,
         false,
         0,
         0x04,
         kMove},
        {"button 15 with the stock flag", {0x8000}, 0, 0, false, 0, 0x0E, kMove, 0, true},
        {"button 15 without it", {0x8000}, 0, 0, false, 0, -1, 0},
        {"gauge-mode activation", {kP1 | kK1}, 1, 72, false, 0, 0x12, kUncancellable},
    };
    for (const Candidate& c : cases) {
        SCOPED_TRACE(c.name);
        pair(736, 544, c.level);
        setRec16(0, F::kGauge, c.gauge);
        setRec8(0, F::kProjectileCount, c.shots);
        setRec8(0, F::kSetupPermission, c.stock ? 1 : 0);
        // The mode is switched on together with a drain timer of 200, far longer than the few
        // frames of input.
        if (c.gaugeMode) {
            setRec8(0, F::kGaugeModeActive, 1);
            setRec16(0, F::kGaugeDrainTimer, 200);
        }
        // Answers the number of the input, counted from 1, on which a move started, or 0 if none
        // did. A move has to start on the last input, so one that starts halfway through the
        // motion fails the check too.
        const u32 started = frameAMoveStarts(c.inputs, c.cancelWindow);
        if (c.move < 0) {
            EXPECT_EQ(started, 0u) << "move 0x" << std::hex << +rec8(0, F::kSpecialMoveNumber);
            continue;
        }
        EXPECT_EQ(started, c.inputs.size());
        EXPECT_EQ(rec8(0, F::kSpecialMoveNumber), c.move);
        // The top byte is masked off because the sub-state may already have moved on in the frame
        // that starts the move.
        EXPECT_EQ(rec32(0, F::kRoutine) & 0x00FFFFFF, c.state & 0x00FFFFFF);
    }
}

TEST_F(Slot1FighterTest, TheRollAndTheHopLeaveTheCounterByteAndTheFullGaugeMoveWritesItsStrength) {
    struct Case {
        const char* name;
        std::vector<u16> inputs;
        u16 gauge;
        u8 move;
        // False for the two moves whose start must leave kCounterHittable alone.
        bool attacking;
    };
    const Case cases[] = {
        {"roll", {kD, kDB, kB | kP1}, 0, 0x0C, false},
        {"hop", {kD, kDF, kF | 0x8000}, 0, 0x14, false},
        {"projectile", {kD, kDF, kF | kP1}, 0, 0x02, true},
        {"full gauge", {kD, kDB, kB, kD, kDB | kK1}, 144, 0x16, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pair(736, 544);
        setRec16(0, F::kGauge, c.gauge);
        // Plays all inputs but the last, which is the one that starts the move.
        for (u32 i = 0; i + 1 < c.inputs.size(); ++i) {
            setRec16(0, F::kRawInput, c.inputs[i]);
            ASSERT_EQ(battleFrame(), "");
        }
        // The candidate's writes alone, from the command input itself.
        setRec8(0, F::kCounterHittable, 0);
        setRec16(0, F::kRawInput, c.inputs.back());
        ASSERT_EQ(battleFrame(), "");
        ASSERT_EQ(rec8(0, F::kSpecialMoveNumber), c.move);
        // The move writes strength 4 itself, into both strength fields, although the command was
        // completed with kK1.
        if (c.move == 0x16) {
            EXPECT_EQ(rec8(0, F::kStrength), 4);
            EXPECT_EQ(rec8(0, F::kPaidStrength), 4);
        }
        if (!c.attacking) {
            EXPECT_EQ(rec8(0, F::kCounterHittable), 0) << "+0xA9 untouched";
        }
    }
}

// --- normal attacks ---

TEST_F(Slot1FighterTest, TheNormalAttacksPickTheirAttackByGroupStrengthDirectionAndReach) {
    struct Normal {
        const char* name;
        // Strength goes in steps of 2: 0 light, 2 medium, 4 heavy.
        u8 group, strength, direction, level;
        bool cpu;
        u16 distance;
        // The attack number, and the sub-state that the first call leaves.
        u8 attack, phase;
        s16 step; // pixels moved forward at the start
    };
    // In group A the attack is the strength plus 1 when far: light 0 or 1, heavy 4 or 5. Group B
    // adds 6, so medium gives 8 or 9 and heavy 10 or 11, except that light stays at 6 and down
    // with medium or heavy gives 30 or 31. The limit itself still counts as near: 48 picks attack
    // 0 and 49 picks attack 1. At level 1 a human chooses by direction bit 0 whatever the
    // distance, while the computer still goes by reach.
    const Normal cases[] = {
        {"A light, near", 0, 0, 0, 0, false, 48, 0, 2, 0},
        {"A light, far", 0, 0, 0, 0, false, 49, 1, 2, 0},
        {"A medium, near", 0, 2, 0, 0, false, 32, 2, 2, 0},
        {"A heavy, far", 0, 4, 0, 0, false, 57, 5, 2, 0},
        {"A at level 1, direction bit 0", 0, 4, 1, 1, false, 200, 4, 2, 0},
        {"A at level 1, no direction bit", 0, 0, 0, 1, false, 0, 1, 2, 0},
        {"A at level 1, the computer by reach", 0, 0, 0, 1, true, 0, 0, 2, 0},
        {"B light: always attack 6", 1, 0, 2, 0, false, 200, 6, 2, 0},
        {"B medium down: the advancing attack", 1, 2, 2, 0, false, 0, 30, 4, 0},
        {"B heavy down: the stepping kick", 1, 4, 2, 0, false, 0, 31, 6, 16},
        {"B medium, near", 1, 2, 0, 0, false, 32, 8, 2, 0},
        {"B medium, far", 1, 2, 0, 0, false, 33, 9, 2, 0},
        {"B heavy, near", 1, 4, 0, 0, false, 24, 10, 2, 0},
        {"B heavy, far steps in", 1, 4, 0, 0, false, 25, 11, 2, 16},
    };
    for (const Normal& c : cases) {
        SCOPED_TRACE(c.name);
        pair(736, 544, c.level);
        setRec8(0, F::kCpuControlled, c.cpu ? 1 : 0);
        // Action 0x0A with sub-state 0, so the call below is the attack's first and makes the
        // choice.
        setRec32(0, F::kRoutine, 0x000A0002);
        setRec8(0, F::kButtonGroup, c.group);
        setRec8(0, F::kStrength, c.strength);
        setRec8(0, F::kStartDirection, c.direction);
        setRec16(0, F::kOpponentBoxDistance, c.distance);
        const u16 x = rec16(0, F::kX);
        runOn(0, &c1NormalAttack);
        EXPECT_EQ(rec8(0, F::kSubState), c.phase);
        EXPECT_EQ(rec8(0, F::kCounterHittable), 1);
        EXPECT_EQ(static_cast<s16>(x - rec16(0, F::kX)), c.step) << "forward is left, facing 0";
        // In the data used here this byte is 4 plus the attack's number, so it tells which
        // attack's windows were loaded: 34 for attack 30.
        EXPECT_EQ(rec8(0, F::kCancelKeepB), 4 + c.attack) << "the attack's windows";
    }
}

TEST_F(Slot1FighterTest, TheSteppingKickStepsByItsCuesAndEndsInNeutral) {
    setRec32(0, F::kRoutine, 0x000A0002);
    setRec8(0, F::kButtonGroup, 1);
    setRec8(0, F::kStrength, 4);
    // Direction 2 with heavy strength in group B selects the stepping kick, attack 31 in the table
    // above.
    setRec8(0, F::kStartDirection, 2);
    const u16 x = rec16(0, F::kX);
    // Only the action byte is compared, because the sub-state changes while the kick runs. The
    // limit of 60 calls ends the loop if the kick does not finish.
    for (u32 i = 0; i < 60 && (rec32(0, F::kRoutine) & 0xFF0000) == 0x0A0000; ++i)
        runOn(0, &c1NormalAttack);
    EXPECT_EQ(rec32(0, F::kRoutine) & 0x00FFFFFF, kNeutral);
    // 16 at the start, then 4 pixels on each of the two cued frames of the stand-in.
    EXPECT_EQ(static_cast<s16>(x - rec16(0, F::kX)), 24);
}

// --- the air attack start ---

TEST_F(Slot1FighterTest, TheAirAttackStartMarksTheAirStanceOrStartsMoveSixForTheComputer) {
    // A human gets the airborne normal attack, with stance 4 and phase 6. A computer player whose
    // request bits hold 8 gets special move kC1AirAttack instead, and its first step runs within
    // the same call.
    for (bool cpuRequest : {false, true}) {
        SCOPED_TRACE(cpuRequest);
        pair(736, 544);
        setRec32(0, F::kRoutine, 0x02060002);
        setRec8(0, F::kAirborne, 1);
        setRec16(0, F::kY, 140);
        setRec8(0, F::kCpuControlled, cpuRequest ? 1 : 0);
        setRec8(0, GenericField::kCpuRequestBits, cpuRequest ? 8 : 0);
        setRec16(0, F::kPressedButtons, 0x0400);
        runOn(0, &c1AirAttackStart);
        if (cpuRequest) {
            EXPECT_EQ(rec32(0, F::kRoutine) & 0x00FFFFFF, kMove);
            EXPECT_EQ(rec8(0, F::kSpecialMoveNumber), kC1AirAttack);
            EXPECT_EQ(rec8(0, F::kSubState), 2) << "the move ran at once";
        } else {
            EXPECT_EQ(rec8(0, F::kStance), 4);
            EXPECT_EQ(rec8(0, F::kSubState), 6);
            EXPECT_EQ(rec8(0, F::kCounterHittable), 1);
        }
    }
}

// --- throws ---

TEST_F(Slot1FighterTest, BothGroundThrowsAndTheHoldLandTheirImpact) {
    struct Case {
        const char* name;
        u16 buttons;
    };
    // A throw is asked for with two buttons of one group at once: 0x0300 is kP1 | kP2 and 0x3000
    // is kK1 | kK2.
    for (const Case& c : {Case{"group A", 0x0300}, Case{"group B, the hold", 0x3000}}) {
        SCOPED_TRACE(c.name);
        // 60 pixels apart, in reach, unlike the 192 of the default placing.
        pair(736, 676);
        InputTimeline timeline;
        // The added 2 is kF, forward for a player facing 0. Buttons and direction are released on
        // the next frame.
        timeline.at(1, 0, static_cast<u16>(c.buttons | 2)).at(2, 0, 0);
        // Both facts are remembered as they occur, because by frame 200 the throw is over and the
        // fields no longer show them.
        bool held = false, threw = false;
        for (u32 frame = 1; frame <= 200; ++frame) {
            timeline.apply(frame);
            ASSERT_EQ(battleFrame(), "") << "frame " << frame;
            held = held || rec8(1, F::kHoldingOpponent) == 0xFF;
            threw = threw || rec8(0, F::kMode) == 4;
        }
        EXPECT_TRUE(threw) << "the throw started";
        EXPECT_TRUE(held) << "the opponent was held";
        // 144 is the vitality the opponent starts with; a refused throw leaves exactly that.
        EXPECT_LT(static_cast<s16>(rec16(1, F::kVitality)), 144) << "the throw did damage";
        EXPECT_EQ(rec32(0, F::kRoutine) & 0x00FFFFFF, kNeutral) << "the thrower is back in neutral";
    }
}

TEST_F(Slot1FighterTest, ARefusedThrowPlaysItsMissAndEnds) {
    // The opponent is out of reach, so the throw's test refuses it.
    for (u8 group : {0, 1}) {
        SCOPED_TRACE(+group);
        pair(736, 544);
        // Mode 4 with action 0 enters the throw routine directly, without the input that would
        // normally start it. Reach is then tested by the routine itself.
        setRec32(0, F::kRoutine, 0x00000402);
        setRec8(0, F::kButtonGroup, group);
        ASSERT_TRUE(untilNeutral(120));
        EXPECT_EQ(rec16(1, F::kVitality), 144);
        EXPECT_EQ(rec8(1, F::kHoldingOpponent), 0);
    }
}

TEST_F(Slot1FighterTest, TheAirThrowCatchesInReachTurnsByItsSpeedAndLandsItsImpact) {
    // Both in the air, the opponent just in front.
    pair(736, 700);
    setRec32(0, F::kRoutine, 0x00000402);
    setRec8(0, F::kStance, 4);
    setRec8(0, F::kAirborne, 1);
    setRec16(0, F::kY, 100);
    // Subtracting from an unsigned zero gives the two's complement pattern of a negative 16.16
    // value: 0xFFFE0000 is -2.0. The acceleration below is -0.25.
    setRec32(0, F::kVelX, 0u - (2u << 16));
    setRec32(0, F::kAccelY, 0u - (1u << 14));
    setRec16(1, F::kY, 100);
    setRec8(1, F::kAirborne, 1);
    runOn(0, &c1Throw);
    ASSERT_EQ(rec8(0, F::kSubState), 4) << "caught";
    EXPECT_EQ(rec8(0, F::kScriptTimer), 12);
    runOn(0, &c1Throw);
    EXPECT_EQ(rec8(0, F::kSubState), 6);
    EXPECT_EQ(rec8(0, F::kScriptTimer), 10);
    EXPECT_EQ(rec8(0, F::kFacing), 1) << "a negative vx faces 1";
    bool impact = false;
    // Masks down to main state and mode, so the loop runs for as long as the throw lasts, whatever
    // its action and sub-state, and stops when the thrower leaves mode 4.
    for (u32 i = 0; i < 200 && (rec32(0, F::kRoutine) & 0xFFFF) == 0x0402; ++i) {
        runOn(0, &c1Throw);
        // Tested on the first call that reaches phase 10, because the shake counter and the slide
        // speed need not keep these values in later calls.
        if (rec8(0, F::kSubState) == 10 && !impact) {
            impact = true;
            EXPECT_EQ(rec16(0, F::kY), rec16(0, F::kFloorY)) << "on the floor";
            EXPECT_EQ(read8(workRamGlobal(WorkRamGlobals::kShakeCounter)), 24);
            EXPECT_EQ(rec32(0, F::kVelX), 0u - (6u << 16)) << "facing 1 slides at -6.0";
        }
    }
    EXPECT_TRUE(impact);
    EXPECT_LT(static_cast<s16>(rec16(1, F::kVitality)), 144);

    // Out of reach: the miss falls to neutral.
    pair(736, 400);
    // At 336 pixels the catch fails, and the first call leads to phase 2 instead of the phase 4 of
    // a catch.
    setRec32(0, F::kRoutine, 0x00000402);
    setRec8(0, F::kStance, 4);
    runOn(0, &c1Throw);
    EXPECT_EQ(rec8(0, F::kSubState), 2);
}

TEST_F(Slot1FighterTest, TheIntroWaitsHeldByASlotZeroPartnerAndPosesAloneOtherwise) {
    // Against a partner of slot 0 the intro goes to action 4 and waits there, with kMoveDirection
    // at 0xFF as the hold. Against slot 2 it goes straight to action 2.
    for (u8 partner : {0, 2}) {
        SCOPED_TRACE(+partner);
        pair(736, 544, 0, partner);
        setRec8(0, F::kSideIndex, 1);
        setRec32(0, F::kRoutine, 0x00000E02);
        runOn(0, &c1Pose0E);
        if (partner != 0) {
            EXPECT_EQ(rec8(0, F::kAction), 2);
            continue;
        }
        EXPECT_EQ(rec8(0, F::kAction), 4);
        EXPECT_EQ(rec8(0, F::kMoveDirection), 0xFF);
        EXPECT_EQ(rec8(0, F::kFacing), 1);
        // During the wait the high word of the vx long stores the player's x; it is not a speed
        // then.
        EXPECT_EQ(rec16(0, F::kVelX + 2), 736) << "the own x kept";
        runOn(0, &c1Pose0E);
        EXPECT_EQ(rec8(0, F::kAction), 4) << "held while +0x3C is set";
        // Clearing the byte by hand is what ends the wait: the next call goes from action 4 to
        // action 2.
        setRec8(0, F::kMoveDirection, 0);
        runOn(0, &c1Pose0E);
        EXPECT_EQ(rec8(0, F::kAction), 2) << "let go";
    }
}

TEST_F(Slot1FighterTest, TheSetUpHookAttachesAnObjectOfTypeOneWhenOneIsFree) {
    runOn(0, &attachFollowerObjectB);
    ASSERT_NE(rec16(0, GenericField::kFollower), 0);
    // The record keeps its follower as a 16-bit word, which has to be turned back into a full
    // address before it can be read through.
    const BoardAddress follower = addressFromWord(rec16(0, GenericField::kFollower));
    EXPECT_EQ(read8(follower + AttachedField::kActive), 1);
    EXPECT_EQ(read8(follower + AttachedField::kObjectType), 1);
    EXPECT_EQ(read16(follower + AttachedField::kOwner), wordFromAddress(record(0)));
    // Takes attached objects until flagResult reports that none is left, so that the second
    // player's hook finds the pool empty.
    while (true) {
        takeAttachedObject();
        if (gCpu.flagResult == 0)
            break;
    }
    // Zeroed first, so that a non-zero word after the call could only have come from the hook.
    setRec16(1, GenericField::kFollower, 0);
    runOn(1, &attachFollowerObjectB);
    EXPECT_EQ(rec16(1, GenericField::kFollower), 0);
}

// --- moves 2, 4 and 6 ---

TEST_F(Slot1FighterTest, TheProjectileIsOfTypeOneWithKindElevenAndASecondComesInTheGaugeMode) {
    struct Case {
        bool gaugeMode;
        u16 counter;
        u8 shots;
    };
    // The second projectile needs the gauge mode and enough of its count left: 300 without the
    // mode gives one, 5 within the mode gives one, 300 within the mode gives two.
    for (const Case& c : {Case{false, 300, 1}, Case{true, 5, 1}, Case{true, 300, 2}}) {
        SCOPED_TRACE(c.counter);
        pair(736, 544);
        startMove(kC1Projectile, 2);
        setRec8(0, F::kGaugeModeActive, c.gaugeMode ? 1 : 0);
        setRec16(0, F::kGaugeDrainTimer, 200);
        setRec16(0, F::kModeLength, c.counter);
        setRec16(0, F::kCompanionLength, 15);
        // The loop stops after the call that raises the count, so a second projectile has to be
        // created in the same call as the first.
        for (u32 i = 0; i < 30 && rec8(0, F::kProjectileCount) == 0; ++i)
            runOn(0, &c1MoveDispatcher);
        EXPECT_EQ(rec8(0, F::kProjectileCount), c.shots);
        const BoardAddress shot = firstProjectile();
        ASSERT_NE(shot, 0u);
        EXPECT_EQ(read8(shot + P::kObjectType), 1);
        EXPECT_EQ(read8(shot + P::kPower), 11);
        EXPECT_EQ(rec8(0, F::kScriptTimer), 3);
    }
}

TEST_F(Slot1FighterTest, TheJumpingAttackLoopsItsFallingAnimationByStrengthAndLands) {
    for (u8 s : {0, 2, 4}) {
        SCOPED_TRACE(+s);
        pair(736, 544);
        startMove(kC1JumpingAttack, s);
        bool rose = false;
        // 0xEE means not yet seen. The countdown is taken on the first frame of phase 4, before it
        // has counted down, and is expected to be 1, 2 or 3 for strengths 0, 2 and 4.
        u8 countdown = 0xEE;
        ASSERT_TRUE(untilNeutral(200, [&] {
            // The floor is at y 40 and height grows upwards, so a larger y means the player left
            // the ground.
            rose = rose || static_cast<s16>(rec16(0, F::kY)) > 40;
            if (rec8(0, F::kSubState) == 4 && countdown == 0xEE)
                countdown = rec8(0, S1::kAnimationCountdown);
        }));
        EXPECT_TRUE(rose);
        EXPECT_EQ(countdown, s / 2 + 1);
        EXPECT_EQ(rec16(0, F::kY), 40);
        EXPECT_EQ(rec8(0, F::kAirborne), 0);
    }
}

TEST_F(Slot1FighterTest, TheAirAttackLandsFromAnyPhaseAndForgetsItsHeightNearTheFloor) {
    struct Case {
        const char* name;
        s16 y;
        s32 vy;
        bool high;
    };
    // The height is remembered only when falling and high up: 120 with vy -1 sets the flag, 120
    // while rising does not, nor does 70 while falling.
    const Case cases[] = {
        {"rising", 120, 2, false}, {"falling high", 120, -1, true}, {"falling low", 70, -1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pair(736, 544);
        startMove(kC1AirAttack, 2);
        setRec8(0, F::kAirborne, 1);
        setRec16(0, F::kY, static_cast<u16>(c.y));
        // The cast comes before the shift, so that a negative speed is shifted as an unsigned
        // value: -1 becomes 0xFFFF0000, which is -1.0.
        setRec32(0, F::kVelY, static_cast<u32>(c.vy) << 16);
        runOn(0, &c1MoveDispatcher);
        EXPECT_EQ(rec8(0, S1::kHighAirAttack), c.high ? 1 : 0);
        // The air attack begins with 3 at strength 2, where the jumping attack has 2.
        EXPECT_EQ(rec8(0, S1::kAnimationCountdown), 3);
        for (u32 i = 0; i < 300 && rec8(0, F::kAirborne) != 0; ++i)
            runOn(0, &c1MoveDispatcher);
        EXPECT_EQ(rec8(0, F::kAirborne), 0) << "landed";
        EXPECT_EQ(rec16(0, F::kY), 40);
        EXPECT_EQ(rec8(0, S1::kHighAirAttack), 0) << "forgotten near the floor";
        EXPECT_TRUE(untilNeutral(120));
    }
}

// --- the column and the computer ---

TEST_F(Slot1FighterTest, TheColumnHoldsSlotOnesEntries) {
    // A row left out of step with the code would send slot 1 to another routine. The dispatcher
    // and the throw each fill two rows, one of them for the computer, so a change to either
    // affects both kinds of player.
    const std::pair<CharacterRow, Routine> rows[] = {
        {CharacterRow::commandInputRow, &c1CommandInput},
        {CharacterRow::normalAttackRow, &c1NormalAttack},
        {CharacterRow::commandMoveRow, &c1MoveDispatcher},
        {CharacterRow::cpuCommandMoveRow, &c1MoveDispatcher},
        {CharacterRow::airAttackRow, &c1AirAttackStart},
        {CharacterRow::counterMoveRowAir, &c1CounterStart},
        {CharacterRow::counterMoveRowGround, &c1CounterStartB},
        {CharacterRow::roundStartHookRow, &attachFollowerObjectB},
        {CharacterRow::throwRoutineRowHuman, &c1Throw},
        {CharacterRow::throwRoutineRowCpu, &c1Throw},
        {CharacterRow::victoryRoutineRow, &c1Pose08},
        {CharacterRow::introRoutineRow, &c1Pose0E},
        {CharacterRow::cpuMoveChecks, &c1CpuMoveTest},
    };
    for (const auto& [row, routine] : rows) {
        SCOPED_TRACE(static_cast<u32>(row));
        // The table holds handles and not C++ function pointers, so the expected routine is
        // converted before comparing.
        EXPECT_EQ(characterTableEntry(characterRow(row), 1), routineHandle(routine));
    }
}

using Slot1FightTest = Slot1FighterTest;

TEST_F(Slot1FightTest, TheComputerPlaysEveryMoveOfItsScriptThatItsTestsAdmit) {
    setRec8(0, F::kCpuControlled, 1);
    setRec8(0, F::kSetupPermission, 1);
    std::set<u8> moves;
    InputTimeline idle;
    // The 14400 frames are four minutes at 60 frames a second, giving the computer's script time
    // to reach each move in the list below.
    ASSERT_EQ(run(idle, 14400,
                  [&] {
                      const u8 action = rec8(0, F::kAction);
                      // The move number is collected only while a special move runs, in action
                      // 0x0E or 0x10 of mode 0, since the field may hold an old number at other
                      // times.
                      if (rec8(0, F::kMode) == 0 && (action == 0x0E || action == 0x10))
                          moves.insert(rec8(0, F::kSpecialMoveNumber));
                      // Gauge and the opponent's vitality are refilled on each frame, so that the
                      // gauge moves stay affordable and damage does not end the round early.
                      setRec16(0, F::kGauge, 144);
                      setRec16(1, F::kVitality, 144);
                  }),
              "");
    for (u8 move : {kC1RisingAttack, kC1Projectile, kC1JumpingAttack, kC1RisingGauge, kC1RunningGaugeMove,
                    kC1RollMove, kC1HopMove, kC1FullGaugeMoveNumber})
        EXPECT_EQ(moves.count(move), 1u) << "move 0x" << std::hex << +move;
}

TEST_F(Slot1FightTest, TwoComputersSurviveAMinuteWithNoMoveOverTenSecondsAndAgreeBitForBit) {
    // Passed to both fights, so the limit checked after the first covers that fight's longest
    // move. 600 frames are ten seconds.
    u32 longest = 0;
    auto fightOnce = [&] { return computersFight(1, 1, longest); };
    ASSERT_EQ(fightOnce(), "");
    EXPECT_LE(longest, 600u) << "a move ran over 600 frames";
    const std::vector<u8> first = boardMemory();
    // Puts the board back to the starting state. Anything the first fight left behind could change
    // the second and break the comparison.
    SetUp();
    ASSERT_EQ(fightOnce(), "");
    // The images are compared inside EXPECT_TRUE, so a mismatch does not make gtest print the
    // contents of both.
    EXPECT_TRUE(boardMemory() == first);
}

} // namespace slot1_fighter
