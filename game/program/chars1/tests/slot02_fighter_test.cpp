/*
 * Sets up two players in board memory, writes the fields of their records directly, runs slot 2's
 * routines and checks the fields they leave behind. The routines are reached in two ways: runOn
 * makes single calls to one routine, which suits checks on phases, while battleFrame,
 * frameAMoveStarts and run feed inputs through frames. Board memory is the one state the steps of
 * a test share, so a case calls pair, or pairSlots, before it writes its own gauge, position or
 * routine. Waiting loops carry an upper bound, so a script that never reaches its phase ends in a
 * failed expectation and not in a hang.
 */
#include "game/program/base/address_space.h"
#include "game/program/base/converted_game_data.h"
#include "game/program/base/object_records.h"
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/chars1/chars1_data.h"
#include "game/program/chars1/slot01_character.h"
#include "game/program/chars1/slot02_character.h"
#include "game/program/chars1/testing/slot_fighter.h"
#include "game/program/players/players_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace slot2_fighter {

using namespace board;
using namespace fight;
using S2 = Slot2Field;
using P = ProjectileField;

// Directions are bits that combine: down 4 with back 1 gives 5 for kDB, and down 4 with forward 2
// gives 6 for kDF. The button words start at 0x0100, so a direction and a button fit in one input
// word, as in kB | kP1 = 0x0101.
constexpr u16 kB = 1, kF = 2, kD = 4, kDB = 5, kDF = 6;
constexpr u16 kP1 = 0x0100, kK1 = 0x1000;
// Routine words of a started move. The second byte, 0x0E or 0x10, is the pair of action values
// that the longer tests look for in kAction to tell that a move is still running.
constexpr u32 kCommand = 0x000E0002, kUncancellable = 0x00100002;

class Slot2FighterTest : public chars1::SlotFighterTest {
protected:
    // The two-computers test also calls this by hand between its fights, so whatever a fight
    // depends on has to be put back by this method; state left over from the first fight would
    // make the second one differ.
    void SetUp() override {
        SlotFighterTest::SetUp();
        write8(workRamGlobal(WorkRamGlobals::kDamageSetting), 1);
        pair(736, 544);
    }
    // Record 0 gets slot 2 and record 1 the opponent. The tests pass x0 greater than x1, so slot 2
    // stands on the right and moving toward the opponent makes its x smaller.
    static void pair(s16 x0, s16 x1, u8 level = 0, u8 opponentSlot = 0) {
        pairSlots(2, x0, x1, level, opponentSlot);
    }
};

// --- the command input ---

struct Candidate {
    const char* name;
    // One word for each step of the input, with the button in the last. The move has to start on
    // exactly that last word.
    std::vector<u16> inputs;
    u8 level;
    u16 gauge;
    bool gaugeMode;
    // Written straight into the projectile count, without any projectile being made: the count
    // alone has to decide whether a candidate is refused.
    u8 shots;
    int move; // -1: nothing starts
    u32 state;
    u8 cancelWindow = 0; // +0x23E
    bool stock = false;  // +0xBC
};

// Feeds each motion and checks which move starts. Motions overlap, so a refused candidate does not
// always mean that nothing starts: a later candidate may be satisfied by the same words, and the
// expected move then names that one.
TEST_F(Slot2FighterTest, TheCommandInputStartsEachCandidateUnderItsConditions) {
    // Up is bit 8, so up with forward is 8 + 2 = 0x0A.
    constexpr u16 kUF = 0x0A;
    const std::vector<u16> volley = {kF, kDF, kD, kDB, kB, kDF, kD, kDB, static_cast<u16>(kB | kP1)};
    // The last three words, forward, down, down-forward with the button, are the whole command of
    // the rising strike. That is why the level 1 row still starts a move, only a different one.
    const std::vector<u16> charge = {kD, kDF, kF, kD, static_cast<u16>(kDF | kP1)};
    // Its last three words are the leaping kick's command. With one projectile counted and no
    // gauge mode the shot is refused and the same five words give the kick.
    const std::vector<u16> shot14 = {kF, kDF, kD, kDB, static_cast<u16>(kB | kP1)};
    // Rows that share an input differ in their conditions, so a changed result can be laid to the
    // condition. The charge at level 1 also gets 144 gauge instead of 48, so it is not refused for
    // having less gauge than the row that succeeds.
    const Candidate cases[] = {
        {"gauge volley", volley, 0, 48, false, 0, kC2GaugeVolley, kUncancellable},
        // Refused, the motion completes the rising strike's command, which comes later.
        {"gauge volley with a shot on screen", volley, 0, 48, false, 1, kC2RisingStrike, kCommand},
        {"charge", charge, 0, 48, false, 0, kC2ChargeLeap, kUncancellable},
        {"charge at level 1: the rising strike", charge, 1, 144, false, 0, kC2RisingStrike, kCommand},
        {"rising strike", {kF, kD, static_cast<u16>(kDF | kP1)}, 0, 0, false, 0, kC2RisingStrike, kCommand},
        {"leap grab", {kD, kDF, kF, static_cast<u16>(kUF | kP1)}, 0, 0, false, 0, kC2LeapGrab, kCommand},
        // Refused, the motion completes the ground projectile's command, which comes later.
        {"leap grab at level 0xFF",
         {kD, kDF, kF, static_cast<u16>(kUF | kP1)},
         0xFF,
         0,
         false,
         0,
         kC2GroundShot,
         kCommand},
        {"projectile", shot14, 0, 0, false, 0, kC2Shot, kCommand},
        {"projectile, one on screen: the kick", shot14, 0, 0, false, 1, kC2LeapingKick, kCommand},
        {"projectile, one on screen, gauge mode", shot14, 0, 0, true, 1, kC2Shot, kCommand},
        {"ground projectile", {kD, kDF, static_cast<u16>(kF | kP1)}, 0, 0, false, 0, kC2GroundShot, kCommand},
        {"ground projectile, one on screen", {kD, kDF, static_cast<u16>(kF | kP1)}, 0, 0, false, 1, -1, 0},
        {"hop", {kD, kDB, static_cast<u16>(kB | kK1)}, 0, 0, false, 0, kC2Hop, kCommand},
        {"leaping kick", {kD, kDB, static_cast<u16>(kB | kP1)}, 0, 0, false, 0, kC2LeapingKick, kCommand},
        {"leaping kick in a cancel window", {kD, kDB, static_cast<u16>(kB | kP1)}, 0, 0, false, 0, -1, 0, 1},
        {"leaping kick in a cancel window, gauge mode",
         {kD, kDB, static_cast<u16>(kB | kP1)},
         0,
         0,
         true,
         0,
         kC2LeapingKick,
         kCommand,
         1},
        {"button 15 with the stock flag", {0x8000}, 0, 0, false, 0, kC2Button15Move, kCommand, 0, true},
        {"button 15 without it", {0x8000}, 0, 0, false, 0, -1, 0},
        {"gauge-mode activation",
         {static_cast<u16>(kP1 | kK1)},
         1,
         72,
         false,
         0,
         kC2GaugeModeActivation,
         kUncancellable},
    };
    for (const Candidate& c : cases) {
        SCOPED_TRACE(c.name);
        pair(736, 544, c.level);
        setRec16(0, S2::kGauge, c.gauge);
        setRec8(0, S2::kProjectileCount, c.shots);
        setRec8(0, S2::kSetupPermission, c.stock ? 1 : 0);
        // The flag goes together with a timer of 200, far above the five words of the longest
        // input among the gauge-mode rows.
        if (c.gaugeMode) {
            setRec8(0, S2::kGaugeModeActive, 1);
            setRec16(0, S2::kGaugeDrainTimer, 200);
        }
        // The result is the number of the input word, counted from 1, on which a move started, or
        // 0 if none did. For the five words of the charge a correct start gives 5; a smaller
        // number would mean that a shorter command took the motion first.
        const u32 started = frameAMoveStarts(c.inputs, c.cancelWindow);
        if (c.move < 0) {
            // The unary plus widens the byte to int; streamed as a u8 it would print as a
            // character.
            EXPECT_EQ(started, 0u) << "move 0x" << std::hex << +rec8(0, S2::kSpecialMoveNumber);
            continue;
        }
        EXPECT_EQ(started, c.inputs.size());
        EXPECT_EQ(rec8(0, S2::kSpecialMoveNumber), c.move);
        // Only the low three bytes are compared. The top byte holds the phase, which may already
        // have moved on by the time the start is seen.
        EXPECT_EQ(rec32(0, S2::kRoutine) & 0x00FFFFFF, c.state & 0x00FFFFFF);
    }
}

// Level 0 and level 1 take different branches: move 0 entered in the middle, at phase 0x0A, or
// move 0x0C from its phase 0. In both, the player's own timer is four more than the opponent's: 25
// against 21, and 30 against 26.
TEST_F(Slot2FighterTest, TheCounterStartsMoveZeroAtItsCounterPhaseAtLevelZeroElseTheGroundCounter) {
    struct Case {
        u8 level;
        u8 move, phase, animation, ownFreeze, opponentFreeze;
    };
    for (const Case& c : {Case{0, 0x00, 0x0A, 0x44, 0x19, 0x15}, Case{1, 0x0C, 0x00, 0x43, 0x1E, 0x1A}}) {
        SCOPED_TRACE(+c.level);
        pair(736, 544, c.level);
        // One call only, so the move, the phase, both timers and the animation must all be in
        // place when the start routine returns.
        runOn(0, &c2CounterStart);
        EXPECT_EQ(rec8(0, S2::kSpecialMoveNumber), c.move);
        EXPECT_EQ(rec8(0, S2::kSubState), c.phase);
        EXPECT_EQ(rec8(0, S2::kInvulnerableTimer), c.ownFreeze);
        EXPECT_EQ(rec8(1, S2::kHitStopTimer), c.opponentFreeze);
        // The animation table holds signed 16-bit offsets from its own start. Animation 0x44 is
        // read at table + 0x88 and its offset is added back to the table. The sign is extended
        // before the cast to u32, so a negative offset wraps round to an address below the table.
        const BoardAddress table = rec32(0, S2::kAnimationTable1);
        EXPECT_EQ(rec32(0, S2::kFramePointer),
                  table + static_cast<u32>(static_cast<s16>(read16(table + 2 * c.animation))))
            << "animation 0x" << std::hex << +c.animation;
    }
}

// The bound is strict, so the cases sit on both sides of it: with the floor at y 40, a height of
// 0x30 is y 88 and is refused, while 0x31 is y 89 and throws.
TEST_F(Slot2FighterTest, TheAirProjectileNeedsMoreThan0x30AboveTheFloorElseTheChainGoesOn) {
    struct Case {
        s16 height;
        int move; // -1: not the air projectile
    };
    for (const Case& c : {Case{0x30, -1}, Case{0x31, kC2AirShot}, Case{0x60, kC2AirShot}}) {
        SCOPED_TRACE(c.height);
        pair(736, 544);
        int started = -1;
        // The jump is written again before each input word, because battleFrame runs the player's
        // routine and could change its height or state between two words of the motion.
        for (u16 word : {kD, kDF, static_cast<u16>(kF | kP1)}) {
            // Held in the air at the height: a jump that neither rises nor falls.
            setRec32(0, S2::kRoutine, 0x02060002);
            setRec8(0, S2::kAirborne, 1);
            setRec16(0, S2::kY, static_cast<u16>(40 + c.height));
            setRec32(0, S2::kVelY, 0);
            setRec32(0, S2::kAccelY, 0);
            setRec16(0, S2::kRawInput, word);
            ASSERT_EQ(battleFrame(), "");
            // The next turn writes the jump back over the routine, so a start has to be noted
            // right after the frame in which it appears.
            if (rec8(0, S2::kAction) == 0x0E)
                started = rec8(0, S2::kSpecialMoveNumber);
        }
        // At the refused height another command may start or none at all; only the air projectile
        // is ruled out.
        if (c.move < 0) {
            EXPECT_NE(started, kC2AirShot);
        } else {
            EXPECT_EQ(started, c.move);
        }
    }
}

// The zero words between the presses let go of the buttons, which makes the second 0x0100 a new
// press and not a held one. The test passes no strength anywhere, so the 4 in both strength fields
// has to come from the start of the move.
TEST_F(Slot2FighterTest, TheFullGaugeRushWritesItsStrengthFourItself) {
    pair(736, 544);
    setRec16(0, S2::kGauge, 144);
    setRec8(0, S2::kCounterHittable, 0);
    // Command 30: light punch twice, forward, light kick, heavy punch.
    ASSERT_NE(frameAMoveStarts({0x0100, 0, 0x0100, 0, kF, 0, 0x1000, 0, 0x0400}), 0u);
    ASSERT_EQ(rec8(0, S2::kSpecialMoveNumber), kC2RushGrab);
    EXPECT_EQ(rec8(0, S2::kStrength), 4);
    EXPECT_EQ(rec8(0, S2::kPaidStrength), 4);
}

// --- poses ---

TEST_F(Slot2FighterTest, TheWinPoseTableDrawsPoseFiveFourTimesInSixteenAndTheOthersThreeEach) {
    // Counts how often each pose stands in the sixteen entries. Four poses with three entries and
    // one with four make 4 * 3 + 4 = 16. Because the whole map is compared, an entry outside 1 to
    // 5 would fail as well.
    std::map<u8, u32> drawn;
    for (u32 i = 0; i < 16; ++i)
        drawn[read8(chars1Data(Slot2Data::kPoseChoice + i))] += 1;
    EXPECT_EQ(drawn, (std::map<u8, u32>{{1, 3}, {2, 3}, {3, 3}, {4, 3}, {5, 4}}));
    // The chooser plays pose 5 with animation 0x23 and a chosen pose keeps its own.
    for (const auto& [pose, animation] : {std::pair<u8, u32>{10, 0x23}, {4, 0x25}, {8, 0x26}}) {
        pair(736, 544);
        setRec32(0, S2::kRoutine, 0x00040802);
        setRec8(0, S2::kPoseNumber, pose);
        runOn(0, &c2Pose08);
        EXPECT_EQ(rec8(0, S2::kScriptTimer), 60);
        // The frame pointer is worked out from the table as in the counter test, so the check
        // follows the data and holds no fixed address.
        const BoardAddress table = rec32(0, S2::kAnimationTable0);
        EXPECT_EQ(rec32(0, S2::kFramePointer),
                  table + static_cast<u32>(static_cast<s16>(read16(table + 2 * animation))));
    }
}

// Both partner slots appear in a case that succeeds and in one that fails, and the single computer
// is once the opponent and once slot 2 itself. Neither the partner alone nor one computer alone
// may be enough.
TEST_F(Slot2FighterTest, TheSpecialEntranceNeedsSlot17Or19AndExactlyOneComputer) {
    struct Case {
        const char* name;
        u8 partner;
        bool cpu0, cpu1;
        bool special;
    };
    const Case cases[] = {
        {"slot 17, one computer", 17, false, true, true}, {"slot 19, one computer", 19, true, false, true},
        {"slot 17, two humans", 17, false, false, false}, {"slot 19, two computers", 19, true, true, false},
        {"slot 3, one computer", 3, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pair(736, 544, 0, c.partner);
        setRec8(0, S2::kCpuControlled, c.cpu0 ? 1 : 0);
        setRec8(1, S2::kCpuControlled, c.cpu1 ? 1 : 0);
        setRec8(0, S2::kSideIndex, 1);
        setRec32(0, S2::kRoutine, 0x00000E02);
        // The first call makes the choice: phase 2 right after it means the special entrance,
        // anything else the plain pose.
        runOn(0, &c2Pose0E);
        if (!c.special) {
            EXPECT_NE(rec8(0, S2::kSubState), 2) << "the plain pose";
            continue;
        }
        ASSERT_EQ(rec8(0, S2::kSubState), 2);
        // Velocities are 16.16 fixed point, with whole units in the high half: 7.0 is 0x00070000.
        // It is positive, so x grows and the run comes from the left.
        EXPECT_EQ(rec32(0, S2::kVelX), 7u << 16) << "from the left at 7.0";
        // Runs in, stops on its own x, flashes, stands, shakes and turns.
        u32 frames = 0;
        // Stops at phase 0x0C or after 1000 calls. A script that hangs is then caught by the phase
        // check below.
        while (rec8(0, S2::kSubState) < 0x0C && frames < 1000) {
            runOn(0, &c2Pose0E);
            ++frames;
        }
        EXPECT_EQ(rec8(0, S2::kSubState), 0x0C);
        EXPECT_EQ(rec16(0, S2::kX), 736) << "back on its own x";
        EXPECT_EQ(rec8(0, S2::kFacing), 0) << "turned";
    }
}

// Samples the entrance at two phases: during the flash the layer override is set and the on-screen
// flags of records 0, 2 and 3 are cleared; in the stand after it all of that must have been put
// back.
TEST_F(Slot2FighterTest, TheSpecialEntranceFlashesWithEveryRecordButTheOpponentHidden) {
    pair(736, 544, 0, 17);
    setRec8(1, S2::kCpuControlled, 1);
    setRec8(0, S2::kSideIndex, 1);
    setRec32(0, S2::kRoutine, 0x00000E02);
    const BoardAddress override = workRamGlobal(WorkRamGlobals::kLayerOverride);
    const auto shown = [](u32 record) { return read8(playerRecord(record) + S2::kOnScreen); };
    // Calls the entrance until the phase is at least the one asked for and returns the phase
    // reached. Comparing that with the wanted phase catches both a stuck script and one that skips
    // the phase. It only goes forward, so phase 6 has to be asked for before phase 8.
    const auto runUntilPhase = [](u8 phase) {
        for (u32 i = 0; i < 1000 && rec8(0, S2::kSubState) < phase; ++i)
            runOn(0, &c2Pose0E);
        return rec8(0, S2::kSubState);
    };

    ASSERT_EQ(runUntilPhase(6), 6) << "the flash";
    EXPECT_EQ(read8(override), 0xFF);
    EXPECT_EQ(shown(0), 0);
    EXPECT_EQ(shown(1), 1) << "the opponent stays in view";
    EXPECT_EQ(shown(2), 0);
    EXPECT_EQ(shown(3), 0);

    ASSERT_EQ(runUntilPhase(8), 8) << "the stand after it";
    EXPECT_EQ(read8(override), 0);
    // All four records are checked, the opponent's too, so the restoring step must neither miss a
    // hidden record nor clear the one that stayed visible.
    for (u32 record = 0; record < 4; ++record)
        EXPECT_EQ(shown(record), 1) << "record " << record;
    EXPECT_EQ(faultCount(), 0u);
}

// The pairs cancel out: (2, 2) against (-2, -2) and (2, -2) against (-2, 2), so both columns add
// up to zero. Each value is a signed 16-bit word, hence the step of 2 bytes.
TEST_F(Slot2FighterTest, TheEntranceShakeHoldsItsEightPairs) {
    const s16 pairs[] = {0, 0, 2, 2, 0, 0, -2, -2, 0, 0, 2, -2, 0, 0, -2, 2};
    for (u32 i = 0; i < 16; ++i)
        EXPECT_EQ(static_cast<s16>(read16(chars1Data(Slot2Data::kC2EntranceShake + 2 * i))), pairs[i]) << i;
}

// --- the moves ---

TEST_F(Slot2FighterTest, TheHopLoopsItsAttackOnceTwiceOrFourTimesByStrength) {
    // Strengths 0, 2 and 4 give 1, 2 and 4 loops. The set keeps distinct values of the loop count,
    // so the many calls spent in one loop add a single entry and the set's size is the number of
    // loops.
    for (const auto& [s, loops] : {std::pair<u8, u32>{0, 1}, {2, 2}, {4, 4}}) {
        SCOPED_TRACE(+s);
        pair(736, 544);
        startMove(kC2Hop, s);
        // Each loop shows its own count while it runs; the last one's end goes on to the fall.
        std::set<u8> counts;
        for (u32 i = 0; i < 400 && rec8(0, S2::kSubState) <= 4; ++i) {
            runOn(0, &c2MoveDispatcher);
            if (rec8(0, S2::kSubState) == 4)
                counts.insert(rec8(0, S2::kLoopCount));
        }
        EXPECT_EQ(rec8(0, S2::kSubState), 6) << "on to the fall";
        EXPECT_EQ(counts.size(), loops);
        EXPECT_EQ(rec8(0, S2::kLoopCount), 0);
        EXPECT_TRUE(untilNeutral(300));
        EXPECT_EQ(rec16(0, S2::kY), 40);
    }
}

// Two falls of the same move. The first starts 2 above the floor and lands before the throw; the
// second starts high enough to reach it.
TEST_F(Slot2FighterTest, TheAirProjectileLandingBeforeItsCueCrouchesWithoutAShot) {
    pair(736, 544);
    startMove(kC2AirShot, 0);
    setRec8(0, S2::kAirborne, 1);
    setRec16(0, S2::kY, 42);
    // Subtracting from an unsigned zero gives the two's complement pattern: 0 - 0x20000 is
    // 0xFFFE0000, or -2.0 in 16.16. From y 42 a single step of that size reaches the floor at 40.
    setRec32(0, S2::kVelY, 0u - (2u << 16));
    for (u32 i = 0; i < 3; ++i)
        runOn(0, &c2MoveDispatcher);
    EXPECT_EQ(rec32(0, S2::kRoutine), 0x04060002u);
    EXPECT_EQ(activeProjectiles(), 0u);
    EXPECT_EQ(rec8(0, S2::kProjectileCount), 0);

    // High enough, the cue throws one and the player lands.
    pair(736, 544);
    startMove(kC2AirShot, 0);
    setRec8(0, S2::kAirborne, 1);
    setRec16(0, S2::kY, 200);
    setRec32(0, S2::kVelY, 0);
    // This is -0.25 a frame. Falling from rest, the 160 units from y 200 to the floor take about
    // 36 frames, well inside the 200 allowed.
    setRec32(0, S2::kAccelY, 0u - (1u << 14));
    u32 most = 0;
    for (u32 i = 0; i < 200 && rec8(0, S2::kAirborne) != 0; ++i) {
        runOn(0, &c2MoveDispatcher);
        // Keeps the highest number seen in any frame, since the projectile may be gone again by
        // the time the player lands.
        most = std::max(most, activeProjectiles());
    }
    EXPECT_EQ(most, 1u);
    EXPECT_EQ(rec8(0, S2::kSubState), 8) << "landed";
    EXPECT_EQ(rec16(0, S2::kY), 40);
}

// Measures how long phase 8, the rush, lasts. The opponent is 536 units away, so the grab cannot
// end it early and only the time limit or the wall is left.
TEST_F(Slot2FighterTest, TheRushEndsAtTheWallOrAfter48Frames) {
    struct Case {
        const char* name;
        u8 edge;
        u32 frames; // rush frames until it ends
    };
    for (const Case& c : {Case{"open floor", 0, 48}, Case{"at the wall", 0xFF, 1}}) {
        SCOPED_TRACE(c.name);
        pair(736, 200); // out of the grab's reach
        startMove(kC2RushGrab, 4, kUncancellable);
        setRec16(0, S2::kGauge, 144);
        for (u32 i = 0; i < 200 && rec8(0, S2::kSubState) != 8; ++i)
            runOn(0, &c2MoveDispatcher);
        ASSERT_EQ(rec8(0, S2::kSubState), 8);
        // Set only once the rush has begun, so the phases before it run alike in both cases and
        // the wall is first met by the rush itself.
        setRec8(0, S2::kEdgeContact, c.edge);
        u32 frames = 0;
        while (rec8(0, S2::kSubState) == 8 && frames < 100) {
            runOn(0, &c2MoveDispatcher);
            // The call that leaves phase 8 is counted too, so stopping at the wall on the first
            // rush call gives 1 and not 0.
            ++frames;
        }
        EXPECT_EQ(rec8(0, S2::kSubState), 0x10);
        EXPECT_EQ(frames, c.frames);
    }
}

// At 46 units the rush catches the opponent. The test then makes exactly sixty calls in the hold
// and notes the ones after which the opponent has lost vitality.
TEST_F(Slot2FighterTest, TheRushGrabHitsEveryFourthFrameOfItsSixtyThenTheLastHit) {
    pair(736, 690);
    startMove(kC2RushGrab, 4, kUncancellable);
    setRec16(0, S2::kGauge, 144);
    for (u32 i = 0; i < 300 && rec8(0, S2::kSubState) != 12; ++i)
        runOn(0, &c2MoveDispatcher);
    ASSERT_EQ(rec8(0, S2::kSubState), 12) << "caught";
    std::vector<u32> hitFrames;
    for (u32 frame = 1; frame <= 60; ++frame) {
        // Read as signed, so that a vitality that drops below zero still counts as lower and not
        // as a large unsigned number.
        const s16 before = static_cast<s16>(rec16(1, S2::kVitality));
        runOn(0, &c2MoveDispatcher);
        if (static_cast<s16>(rec16(1, S2::kVitality)) < before)
            hitFrames.push_back(frame);
    }
    EXPECT_EQ(rec8(0, S2::kSubState), 14) << "the last hit ends the hold";
    ASSERT_FALSE(hitFrames.empty());
    // Leaves out the gap before the last hit, which is checked on its own as frame 60. Writing i +
    // 2 < size and not i < size - 2 matters: the size is unsigned, and with a single hit the
    // subtraction would wrap to a huge bound.
    for (u32 i = 0; i + 2 < hitFrames.size(); ++i)
        EXPECT_EQ(hitFrames[i + 1] - hitFrames[i], 4u) << "hit " << i;
    EXPECT_EQ(hitFrames.back(), 60u) << "the last hit on the 60th frame";
}

TEST_F(Slot2FighterTest, TheDashStartedAtTheWallStopsAtOnce) {
    for (u8 edge : {0, 0xFF}) {
        SCOPED_TRACE(+edge);
        pair(736, 544);
        startMove(kC2Dash, 0);
        setRec8(0, S2::kButtonGroup, 2);
        setRec8(0, S2::kMoveDirection, 0);
        setRec8(0, S2::kEdgeContact, edge);
        // Cleared after the move is set up, so a value of 0xFF at the end can only have been
        // written by the dash.
        setRec8(0, S2::kPushOrderSwap, 0);
        for (u32 i = 0; i < 100 && rec8(0, S2::kSubState) < 4; ++i)
            runOn(0, &c2MoveDispatcher);
        // The step-in's end runs the dash in the same frame: at the wall it has stopped already.
        EXPECT_EQ(rec8(0, S2::kSubState), edge != 0 ? 6 : 4);
        EXPECT_EQ(rec8(0, S2::kPushOrderSwap), edge != 0 ? 0xFF : 0);
    }
}

// Triggers count from 1, so trigger v reads pairs[v - 1]. Trigger 5 lies past the four entries: it
// must give the first pair and count one fault, not read beyond the table.
TEST_F(Slot2FighterTest, TheAirGaugeMovesSparksHoldTheirPairsAndALargerTriggerIsBadData) {
    const std::pair<s8, s8> pairs[] = {{-52, 44}, {-64, 46}, {9, 10}, {12, 0}};
    for (u8 v = 1; v <= 4; ++v)
        EXPECT_EQ(c2Move12Spark(v), pairs[v - 1]) << +v;
    EXPECT_EQ(addressSpaceFaults().calls, 0u);
    {
        // The inner braces limit this object's life to the one bad call, so its effect does not
        // reach the checks after it.
        BadJumpAssertionsOff off;
        EXPECT_EQ(c2Move12Spark(5), pairs[0]) << "entry 1's pair";
    }
    EXPECT_EQ(addressSpaceFaults().calls, 1u) << "counted";
    // The fault was provoked on purpose; cleared, it does not stay in the count after the test.
    clearAddressSpaceFaults();
}

// --- the column and the computer ---

TEST_F(Slot2FighterTest, TheColumnHoldsBothDispatchersAndSlotTwosEntries) {
    // Pairs a row of the character table with the routine expected in column 2. The table stores
    // handles, so each function is turned into its handle before comparing. The throw is shared by
    // the human and the computer row, while command moves have a dispatcher for each.
    const std::pair<CharacterRow, Routine> rows[] = {
        {CharacterRow::commandInputRow, &c2CommandInput},
        {CharacterRow::normalAttackRow, &c2NormalAttack},
        {CharacterRow::commandMoveRow, &c2MoveDispatcher},
        {CharacterRow::cpuCommandMoveRow, &c2CpuMoveDispatcher},
        {CharacterRow::airAttackRow, &c2AirAttackStart},
        {CharacterRow::counterMoveRowAir, &c2CounterStart},
        {CharacterRow::counterMoveRowGround, &c2CounterStartB},
        {CharacterRow::roundStartHookRow, &c2SetupHook},
        {CharacterRow::throwRoutineRowHuman, &c2Throw},
        {CharacterRow::throwRoutineRowCpu, &c2Throw},
        {CharacterRow::victoryRoutineRow, &c2Pose08},
        {CharacterRow::roundEndPoseRow, &c2Pose0A},
        {CharacterRow::introRoutineRow, &c2Pose0E},
        {CharacterRow::cpuMoveChecks, &c2CpuMoveTest},
    };
    for (const auto& [row, routine] : rows)
        EXPECT_EQ(characterTableEntry(characterRow(row), 2), routineHandle(routine)) << static_cast<u32>(row);
}

// Runs the same fight twice and compares the whole board memory afterwards, so any dependence on
// state outside what SetUp prepares shows up as a difference. The bound of 600 frames is ten
// seconds at sixty a second.
TEST_F(Slot2FighterTest, TwoComputersSurviveAMinuteWithNoMoveOverTenSecondsAndAgreeBitForBit) {
    u32 longest = 0;
    ASSERT_EQ(computersFight(2, 2, longest), "");
    EXPECT_LE(longest, 600u);
    // A copy has to be taken before SetUp, which prepares the memory anew for the second fight.
    const std::vector<u8> first = boardMemory();
    SetUp();
    ASSERT_EQ(computersFight(2, 2, longest), "");
    EXPECT_TRUE(boardMemory() == first);
}

// The computer's choices vary, so the test collects every move it makes over 14400 frames, four
// minutes at sixty a second, and asks only that the six listed ones are among them. Other moves
// may occur as well.
TEST_F(Slot2FighterTest, TheComputerPlaysTheMovesOfItsScript) {
    setRec8(0, S2::kCpuControlled, 1);
    setRec8(0, S2::kSetupPermission, 1);
    std::set<u8> moves;
    InputTimeline idle;
    ASSERT_EQ(run(idle, 14400,
                  [&] {
                      const u8 action = rec8(0, S2::kAction);
                      if (rec8(0, S2::kMode) == 0 && (action == 0x0E || action == 0x10))
                          moves.insert(rec8(0, S2::kSpecialMoveNumber));
                      // Both values are filled up again during the run: the gauge so that its cost
                      // never rules a move out, the opponent's vitality so that the damage does
                      // not add up and end the round.
                      setRec16(0, S2::kGauge, 144);
                      setRec16(1, S2::kVitality, 144);
                  }),
              "");
    for (u8 move : {kC2RisingStrike, kC2GroundShot, kC2Hop, kC2Dash, kC2Shot, kC2LeapGrab})
        EXPECT_EQ(moves.count(move), 1u) << "move 0x" << std::hex << +move;
}

} // namespace slot2_fighter

namespace slot2_fighter {

// Slot 1's and slot 2's activations flash through effect 43 and clear their step states.
TEST_F(Slot2FighterTest, TheActivationsOfSlotsOneAndTwoFlashFreezeTheOthersAndClearTheCommands) {
    struct Case {
        u8 slot, move;
        Routine dispatcher;
        u8 flashPhase;
    };
    // Both dispatchers are held to the same results, on the floor and in the air, so a change to
    // one activation that leaves the other behind shows up.
    const Case cases[] = {{1, 0x12, &c1MoveDispatcher, 4}, {2, kC2GaugeModeActivation, &c2MoveDispatcher, 4}};
    for (const Case& c : cases) {
        for (bool inAir : {false, true}) {
            SCOPED_TRACE(testing::Message() << "slot " << +c.slot << (inAir ? ", in the air" : ""));
            pairSlots(c.slot, 736, 544, 1);
            setRec16(0, S2::kGauge, 144);
            // Filled with a non-zero pattern first; otherwise the zero expected later would prove
            // nothing about the activation clearing it.
            setRec32(0, S2::kCommandStates, 0xA5A5A5A5);
            startMove(c.move, 0, kUncancellable);
            if (inAir) {
                setRec8(0, S2::kAirborne, 1);
                setRec16(0, S2::kY, 140);
            }
            // The pool count falls as effects are taken, so a lower value afterwards means that
            // one was spawned.
            const u8 freeEffects = read8(workRamGlobal(WorkRamGlobals::kEffectPoolCount));
            for (u32 i = 0; i < 60 && rec8(0, S2::kSubState) != c.flashPhase; ++i)
                runOn(0, c.dispatcher);
            ASSERT_EQ(rec8(0, S2::kSubState), c.flashPhase);
            EXPECT_EQ(rec8(0, S2::kExclusiveRun), 0xFF);
            EXPECT_EQ(rec8(0, S2::kScriptTimer), 30);
            EXPECT_EQ(rec32(0, S2::kCommandStates), 0u);
            EXPECT_LT(read8(workRamGlobal(WorkRamGlobals::kEffectPoolCount)), freeEffects) << "the flash";
        }
    }
}

// The trail is seen only through the effect pool. The lowest count over forty calls is kept,
// because an effect that ends may give its place back before the loop is over.
TEST_F(Slot2FighterTest, SlotOnesHeavyRiseLeavesItsTrailAndTheOthersNone) {
    for (u8 s : {2, 4}) {
        SCOPED_TRACE(+s);
        pairSlots(1, 736, 544);
        startMove(0, s);
        const u8 freeEffects = read8(workRamGlobal(WorkRamGlobals::kEffectPoolCount));
        u8 fewest = freeEffects;
        for (u32 i = 0; i < 40; ++i) {
            runOn(0, &c1MoveDispatcher);
            fewest = std::min(fewest, read8(workRamGlobal(WorkRamGlobals::kEffectPoolCount)));
        }
        if (s == 4) {
            EXPECT_LT(fewest, freeEffects);
        } else {
            EXPECT_EQ(fewest, freeEffects);
        }
    }
}

// --- the air dive ---

// The medium kick of a forward jump more than 0x50 above the floor, with down held, dives: 4.75
// down and 4 forward a frame to the floor, then neutral. Any other air attack does not.
TEST_F(Slot2FighterTest, OnlyAHighForwardJumpsMediumKickWithDownDivesToTheFloor) {
    constexpr u16 kMediumKick = 0x2000, kLightKick = 0x1000, kMediumPunch = 0x0200;
    const struct Case {
        const char* name;
        s16 height;
        u8 direction;
        u16 button, held;
        // The first row meets every condition and each later one breaks exactly one, so a failing
        // row names the condition that was lost. A height of exactly 0x50 is refused: the bound is
        // strict.
        bool dives;
    } cases[] = {
        {"all", 0x60, 1, kMediumKick, kD, true},
        {"0x50 above the floor", 0x50, 1, kMediumKick, kD, false},
        {"a jump straight up", 0x60, 0, kMediumKick, kD, false},
        {"a jump back", 0x60, 0xFF, kMediumKick, kD, false},
        {"the light kick", 0x60, 1, kLightKick, kD, false},
        {"the medium punch", 0x60, 1, kMediumPunch, kD, false},
        {"down not held", 0x60, 1, kMediumKick, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pair(736, 544);
        setRec32(0, S2::kRoutine, 0x02060002);
        setRec8(0, S2::kAirborne, 1);
        setRec16(0, S2::kY, static_cast<u16>(rec16(0, S2::kFloorY) + c.height));
        setRec8(0, S2::kMoveDirection, c.direction);
        setRec16(0, S2::kPressedButtons, c.button);
        setRec16(0, S2::kDirectionInput, c.held);
        runOn(0, &c2AirAttackStart);
        EXPECT_EQ(rec32(0, S2::kRoutine) == 0x000A0002, c.dives);
        if (!c.dives)
            continue;
        // Vertical speed and acceleration are zeroed after the dive has begun, so the descent
        // measured below cannot be left over from the jump.
        setRec32(0, S2::kVelY, 0);
        setRec32(0, S2::kAccelY, 0);
        u32 frames = 0;
        for (; frames < 60 && (rec32(0, S2::kRoutine) & 0x00FFFFFF) != 0x000002; ++frames) {
            const s32 x = static_cast<s16>(rec16(0, S2::kX)), y = static_cast<s16>(rec16(0, S2::kY));
            setRec16(0, S2::kRawInput, 0);
            ASSERT_EQ(battleFrame(), "");
            // Leaves before the movement checks and before the counter goes up: the landing frame
            // is cut short by the floor, so it need not cover a full step. Thus frames counts full
            // steps only.
            if ((rec32(0, S2::kRoutine) & 0x00FFFFFF) == 0x000002)
                break;
            EXPECT_EQ(static_cast<s16>(rec16(0, S2::kX)) - x, -4) << "toward the opponent, frame " << frames;
            EXPECT_LT(static_cast<s16>(rec16(0, S2::kY)), y) << frames;
        }
        // 4.75 is 19 / 4, so the full steps are height * 4 / 19, rounded down. For 0x60 = 96 that
        // is 384 / 19 = 20: twenty steps cover 95 units, and the next frame covers the last one
        // and lands.
        EXPECT_EQ(frames, static_cast<u32>(c.height * 4 / 19)) << "0x60 at 4.75 a frame";
        EXPECT_EQ(rec16(0, S2::kY), rec16(0, S2::kFloorY));
        EXPECT_EQ(rec8(0, S2::kAirborne), 0);
    }
}

// --- moves 0x0E to 0x1C at each strength ---

// Each to its end on the battle frame at each strength, with what it does on the way: the leaps
// leave the floor and land, the roll goes toward the opponent, the projectile flies.
TEST_F(Slot2FighterTest, TheLeapsTheShotAndTheGrabRunToTheirEndsWithTheirEffects) {
    // Names the one extra effect a move must show besides ending on the floor within 600 frames;
    // ends asks for nothing more.
    enum class Shows { leaves, advances, projectile, ends };
    const struct Case {
        u8 move;
        u32 state;
        bool airborne;
        s16 opponentX;
        Shows shows;
    } cases[] = {
        {kC2ChargeLeap, 0x00100002, false, 544, Shows::leaves},
        {kC2AirGaugeMove, 0x00100002, true, 544, Shows::ends},
        {kC2Shot, 0x000E0002, false, 544, Shows::projectile},
        {kC2Button15Move, 0x000E0002, false, 544, Shows::ends},
        {kC2LeapingKick, 0x000E0002, false, 544, Shows::advances},
        {kC2LeapGrab, 0x000E0002, false, 544, Shows::leaves},
    };
    for (const Case& c : cases) {
        for (const u8 strength : {u8{0}, u8{2}, u8{4}}) {
            SCOPED_TRACE("move " + std::to_string(c.move) + " strength " + std::to_string(strength));
            pair(736, c.opponentX);
            setRec16(0, S2::kGauge, 144);
            setRec8(0, S2::kSetupPermission, 1);
            startMove(c.move, strength, c.state);
            setRec8(0, S2::kPaidStrength, strength);
            if (c.airborne) {
                setRec8(0, S2::kAirborne, 1);
                setRec16(0, S2::kY, 160);
                setRec32(0, S2::kVelY, 0);
                // As 16.16 fixed point this is -0.375 a frame, which brings the player down from y
                // 160 to the floor.
                setRec32(0, S2::kAccelY, 0xFFFFA000u);
            }
            const u16 floor = rec16(0, S2::kFloorY);
            const s16 x = static_cast<s16>(rec16(0, S2::kX));
            bool left = false, flew = false;
            u32 frames = 0;
            for (; frames < 600; ++frames) {
                setRec16(0, S2::kRawInput, 0);
                ASSERT_EQ(battleFrame(), "");
                // Both flags stay set once raised. By the end of the move the player is back on
                // the floor and the projectile may be gone, so looking only at the last frame
                // would miss them.
                left |= rec16(0, S2::kY) > floor;
                flew |= activeProjectiles() != 0;
                const u8 action = rec8(0, S2::kAction);
                // The move counts as running while the mode is 0 and the action is 0x0E or 0x10.
                // Breaking out leaves frames below 600, while a move that never ends leaves it at
                // exactly 600 and fails.
                if (!(rec8(0, S2::kMode) == 0 && (action == 0x0E || action == 0x10)))
                    break;
            }
            EXPECT_LT(frames, 600u) << "the move ended";
            EXPECT_EQ(rec16(0, S2::kY), floor) << "on the floor at its end";
            switch (c.shows) {
            case Shows::leaves:
                EXPECT_TRUE(left);
                break;
            case Shows::projectile:
                EXPECT_TRUE(flew);
                break;
            case Shows::advances:
                // Toward the opponent means a smaller x, and the player must have come more than
                // 16 units nearer, so a small shift is not enough.
                EXPECT_LT(static_cast<s16>(rec16(0, S2::kX)), x - 16);
                break;
            case Shows::ends:
                break;
            }
        }
    }
}

// Move 0x1C falling: a pressed punch grabs (grab A) and a pressed kick grabs (grab B) an opponent
// in reach when a direction was held at the start and the opponent is at no edge; otherwise the
// group's air attack; no press, the fall goes on. A grab holds the opponent and hurts it.
TEST_F(Slot2FighterTest, TheLeapsFallGrabsInReachWithADirectionElseAttacksInTheAir) {
    // Phases in which the single call can leave the move: two grabs, two air attacks, or the fall
    // going on.
    constexpr u8 kGrabA = 0x0C, kAirB = 0x12, kGrabB = 0x18, kAirA = 0x22, kFalling = 6;
    const struct Case {
        const char* name;
        u8 pressed, direction, edge;
        bool inReach;
        u8 phase;
    } cases[] = {
        {"punch in reach", 0x01, 2, 0, true, kGrabA},
        {"kick in reach", 0x10, 2, 0, true, kGrabB},
        {"punch without a direction", 0x01, 0, 0, true, kAirA},
        {"kick, the opponent at an edge", 0x10, 2, 1, true, kAirB},
        {"punch out of reach", 0x01, 2, 0, false, kAirA},
        {"no press", 0, 2, 0, true, kFalling},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Puts the opponent 30 units away for in reach and 192 for out of reach. Both players are
        // then raised to the same height, so only the horizontal distance differs.
        pair(736, c.inReach ? 706 : 544);
        const u16 y = static_cast<u16>(rec16(0, S2::kFloorY) + 60);
        // The top byte is the phase, so 0x06 enters the move directly in its fall and skips the
        // leap.
        startMove(kC2LeapGrab, 0, 0x060E0002);
        for (u32 r = 0; r < 2; ++r) {
            setRec8(r, S2::kAirborne, 1);
            setRec16(r, S2::kY, y);
        }
        setRec32(0, S2::kVelY, 0xFFFF0000u);
        setRec32(0, S2::kAccelY, 0);
        setRec8(0, S2::kStartDirection, c.direction);
        setRec8(0, S2::kPressedHigh, c.pressed);
        setRec8(1, S2::kEdgeContact, c.edge);
        runOn(0, &c2LeapGrab);
        EXPECT_EQ(rec8(0, S2::kSubState), c.phase);
        if (c.phase != kGrabA && c.phase != kGrabB)
            continue;
        bool held = false;
        for (u32 i = 0;
             i < 300 && (rec32(0, S2::kRoutine) & 0xFFFF) == 0x0002 && rec8(0, S2::kAction) == 0x0E; ++i) {
            setRec16(0, S2::kRawInput, 0);
            ASSERT_EQ(battleFrame(), "");
            // A held opponent shows 0x0602 in the low word of its routine. The flag is sticky
            // because the hold is over before the loop ends.
            held |= (rec32(1, S2::kRoutine) & 0xFFFF) == 0x0602;
        }
        EXPECT_TRUE(held);
        EXPECT_LT(static_cast<s16>(rec16(1, S2::kVitality)), 144);
    }
}

// --- the normals ---

// Each standing and crouching normal at each strength starts its attack, hits an opponent just in
// front and ends back in neutral.
TEST_F(Slot2FighterTest, EachNormalHitsAnOpponentInFrontAndEndsInNeutral) {
    // Twelve normals, six buttons standing and crouching, each against an opponent 56 units away.
    for (const u16 held : {u16{0}, kD}) {
        for (const u16 button :
             {u16{0x0100}, u16{0x0200}, u16{0x0400}, u16{0x1000}, u16{0x2000}, u16{0x4000}}) {
            SCOPED_TRACE((held != 0 ? "crouching " : "standing ") + std::to_string(button));
            pair(736, 680);
            InputTimeline timeline;
            // The direction is held from frame 1, two frames before the button, so the crouch
            // comes first, and the button is let go on frame 5. Letting go of everything on frame
            // 40 is needed for the last check: with down still held the player would stay crouched
            // and not return to the same neutral as the standing cases.
            timeline.at(1, 0, held).at(3, 0, static_cast<u16>(held | button)).at(5, 0, held).at(40, 0, 0);
            bool attacked = false;
            for (u32 frame = 1; frame <= 160; ++frame) {
                timeline.apply(frame);
                ASSERT_EQ(battleFrame(), "") << frame;
                // Noted in every frame, since the attack is over long before frame 160 and the
                // final state no longer shows it.
                attacked |= rec8(0, S2::kAction) == 0x0A;
            }
            EXPECT_TRUE(attacked);
            EXPECT_LT(static_cast<s16>(rec16(1, S2::kVitality)), 144) << "hit";
            EXPECT_EQ(rec32(0, S2::kRoutine) & 0x00FFFFFF, 0x000002u) << "back in neutral";
        }
    }
}

} // namespace slot2_fighter
