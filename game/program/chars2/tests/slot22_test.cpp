/*
 * Tests the character in slot 22 by writing values straight into the two player records, running
 * code on them and reading the records back. A test either plays whole battle frames through input
 * words, or calls one slot22 routine directly with runOn, which lets it check a single step with
 * hand-set positions, speeds and contacts. A move is followed by its sub-state, called a phase
 * here, which goes up in even numbers, and untilPhase and untilNeutral carry a test from one phase
 * to the next. Both ways share the records, the gCpu registers and the fault counters, so rows of
 * a table begin by placing the pair again.
 */
#include "game/program/base/address_space.h"
#include "game/program/base/object_records.h"
#include "game/program/base/routine_table.h"
#include "game/program/base/setting_switches.h"
#include "game/program/base/work_ram_access.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/chars1/testing/slot_fight.h"
#include "game/program/chars2/chars2_data.h"
#include "game/program/chars2/chars2_shared.h"
#include "game/program/chars2/slot22_character.h"
#include "game/program/chars2/testing/command_run.h"
#include "game/program/chars2/testing/shown_effects.h"
#include "game/program/chars3/chars3_data.h"
#include "game/program/players/player_record.h"
#include "game/program/players/players_data.h"
#include "game/program/services/object_frame_blocks.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace slot22_test {
namespace {

using namespace board;
using namespace fight;
using S22 = Slot22Field;

// Raw directions of a record facing 0, and the buttons.
constexpr u16 kBack = 1, kFwd = 2, kDown = 4, kUp = 8, kDownBack = 5, kDownFwd = 6, kUpFwd = 0x0A;
// A button is one bit in the upper byte of the input word and is ORed onto a direction in the low
// bits: down-forward with heavy A is 6 | 0x1000 = 0x1006. The A, B and C buttons of a group give
// strengths 0, 2 and 4 in moves that go by strength; the tables below write the light button of
// strength 4 as 0x0400 and the heavy one of strength 2 as 0x2000.
constexpr u16 kLightA = 0x0100, kLightB = 0x0200, kHeavyA = 0x1000, kHeavyC = 0x4000, kButton15 = 0x8000;

// The fixture holds no data of its own: its helpers are static and act on the shared records and
// on gCpu. What one row of a test leaves in a record is therefore still there when the next row
// starts, which is why rows call place or pair first and put back what they changed elsewhere.
class Slot22Test : public chars2::CommandRunTest {
protected:
    // The data of both character groups is registered before it is loaded, and the fault counters
    // are cleared after the load so that a test counts just its own faults. A failed ASSERT here
    // ends the set-up, and gtest then skips the test's body, so no test runs on half-loaded data.
    void SetUp() override {
        CommandRunTest::SetUp();
        ASSERT_TRUE(registerChars2Data());
        ASSERT_TRUE(registerChars3Data());
        loadConvertedGameData();
        clearAddressSpaceFaults();
        place();
    }
    // Puts slot 22 in record 0 at x 736 and slot 0 in record 1 at x 544, so the opponent stands
    // 192 pixels toward smaller x, which is forward for facing 0. The level is signed and stored
    // as a byte: -1 goes in as 0xFF. The default gauge of 144 is the full one that command 11 asks
    // for.
    static void place(s8 level = 0, u16 gauge = 144) {
        pair(22, 0, 736, 544);
        setRec8(0, S22::kGaugeLevel, static_cast<u8>(level));
        setRec16(0, S22::kGauge, gauge);
    }
    // The move number stays in the record after a move is over, so it counts only while the mode
    // is 0 and the action is 0x0E or 0x10, the two actions command moves run under. The -1 for any
    // other state cannot clash with a move number, because those are bytes, and move 0 is a real
    // move.
    static int commandMove() {
        const u8 action = rec8(0, S22::kAction);
        return rec8(0, S22::kMode) == 0 && (action == 0x0E || action == 0x10)
                   ? rec8(0, S22::kSpecialMoveNumber)
                   : -1;
    }
    // Plays `words` (then two empty frames) up to the frame a command move starts: that move, or -1.
    static int playUntilMove(std::vector<u16> words) {
        // Two frames without input follow the command, so a move that starts a little after its
        // last word is still seen. The vector is taken by value, so the caller's row is not
        // lengthened.
        words.insert(words.end(), {0, 0});
        for (const u16 w : words) {
            // EXPECT is used because gtest's ASSERT macros return nothing and cannot stand in a
            // function that returns a value. Playing stops at the first frame that shows a move,
            // so the caller sees the record as the start left it, before later phases change the
            // strength, the facing or the counter byte.
            EXPECT_EQ(play({w}), "");
            if (commandMove() >= 0)
                return commandMove();
        }
        return -1;
    }
    // Builds a charge command: 64 frames of the held direction, then the closing words. With three
    // closing words the whole input is 67 frames long, before any empty frames playUntilMove adds.
    static std::vector<u16> charged(u16 held, std::vector<u16> then) {
        std::vector<u16> words(64, held);
        words.insert(words.end(), then.begin(), then.end());
        return words;
    }
    // Gives the start address of animation `n` in table 1 for record 0's character. It is compared
    // with the frame pointer, so a match means that the animation has just been set and still
    // stands on its first frame.
    static BoardAddress set1(u32 n) { return animationStart(0, S22::kAnimationTable1, n); }
    // Plays record 0's move until `phase` first shows (true), or the move ends (false).
    static bool untilPhase(u8 move, u8 phase) {
        // A frame is played before anything is looked at, so a phase that already shows at the
        // call is not reported until after one more frame. The limit of 600 frames turns a move
        // that hangs into a false result, and so does a play error or a change to another move.
        for (u32 f = 0; f < 600; ++f) {
            if (play({0}) != "" || commandMove() != move)
                return false;
            if (rec8(0, S22::kSubState) == phase)
                return true;
        }
        return false;
    }
    // Puts record 0 in the flight at `direction`, 60 pixels up, the opponent's aim point `dx`, `dy`
    // away.
    static void flying(s16 dx, s16 dy, u8 direction) {
        // The aim point lies 22 pixels above the opponent's own position, hence the - 22 on its y.
        // With dy = 100 the opponent is placed 78 pixels higher than record 0 and the aim point
        // comes out exactly 100 higher. The steering countdown is set to 1 and the steering
        // switched on so that the very next step may turn, and the speeds are cleared so that
        // later values come from that step.
        const u16 x = rec16(0, S22::kX), y = static_cast<u16>(rec16(0, S22::kFloorY) + 60);
        setRec16(0, S22::kY, y);
        setRec8(0, S22::kAirborne, 1);
        setRec8(0, S22::kFlightDirection, direction);
        setRec8(0, S22::kSteeringOff, 0);
        setRec8(0, S22::kSteerCountdown, 1);
        setRec8(0, S22::kAttackContact, 0);
        setRec32(0, S22::kVelX, 0);
        setRec32(0, S22::kVelY, 0);
        setRec16(1, S22::kX, static_cast<u16>(x + dx));
        setRec16(1, S22::kY, static_cast<u16>(y + dy - 22));
    }
    // Turns pixels per frame into the records' 16.16 fixed point, passing through a signed value
    // so that negative speeds wrap properly: fx(0.5) is 0x00008000 and fx(-0.75) is 0xFFFF4000.
    // The speeds used in this suite are multiples of small powers of two, so the conversion is
    // exact and can be compared for equality.
    static constexpr u32 fx(double v) { return static_cast<u32>(static_cast<s32>(v * 65536.0)); }
    // Runs record 0's throw from its first phase by runOn until it leaves the throw state: the phases
    // it showed, and whether the opponent was thrown into its hit reaction.
    struct ThrowRun {
        // A set, so a phase that lasts many frames is kept once and the order of the phases is not
        // recorded.
        std::set<u8> phases;
        bool reacted = false;
        u8 facing = 0xFF; // at the first held phase
    };
    static ThrowRun runThrow(u8 stance) {
        ThrowRun out;
        // Writing the whole state long also sets the sub-state in its top byte to 0, so each run
        // begins at the throw's first phase whatever the record held before.
        setRec32(0, S22::kRoutine, 0x00000402);
        setRec8(0, S22::kStance, stance);
        for (int f = 0; f < 600 && (rec32(0, S22::kRoutine) & 0xFFFF) == 0x0402; ++f) {
            // Only record 0's throw code runs here, not a battle frame, so the opponent's own code
            // cannot move it on from its hit reaction before the check below sees it.
            runOn(0, &slot22Throw);
            // Once the throw has left its state, the sub-state belongs to the new state. Leaving
            // the loop first keeps that value out of the set of phases.
            if ((rec32(0, S22::kRoutine) & 0xFFFF) != 0x0402)
                break;
            const u8 phase = rec8(0, S22::kSubState);
            // Phases below 6 come before the hold or the leap, when the facing may still change.
            // The facing is taken once, on the frame the first phase of 6 or more appears; 0xFF
            // means that none has been seen yet, as in a throw that misses.
            if (out.phases.insert(phase).second && out.facing == 0xFF && phase >= 6)
                out.facing = rec8(0, S22::kFacing);
            out.reacted = out.reacted || (rec32(1, S22::kRoutine) & 0xFFFF) == 0x0202;
        }
        return out;
    }
};

// --- command input ---

TEST_F(Slot22Test, EachCommandStartsItsMoveAtTheLevelsThatAllowIt) {
    // The words are the frames of one command, given for facing 0, with the button on the last of
    // them. `levels` lists the gauge levels at which the move must start, and the loop below also
    // tries the levels left out. `state` leaves the sub-state byte at 0 because that byte is
    // masked off in the comparison.
    const struct Row {
        const char* name;
        std::vector<u16> words;
        u8 move;
        u32 state;
        std::vector<s8> levels;
        int strength; // of the button pressed (a light or heavy A: 0); -1: by the level
    } rows[] = {
        {"homing flight",
         charged(kDownBack, {kDownFwd, kDownBack, kUp | kHeavyA}),
         kS22HomingFlight,
         0x00100002,
         {0},
         4},
        {"move 0x10", {kDown, kDownBack, kBack, kDown, kDownBack | kHeavyA}, kS22Move10, 0x00100002, {0}, -1},
        {"move 0x0C",
         {kDown, kDownFwd, kFwd, kDown, kDownFwd | kHeavyA},
         kS22Move0C,
         0x00100002,
         {-1, 0},
         -1},
        {"counter stance", {kDown, kDownBack, kBack | kLightB}, kS22CounterStance, 0x000E0002, {1}, 2},
        {"rising strike", {kFwd, kDown, kDownFwd | kHeavyC}, kS22RisingStrike, 0x000E0002, {-1, 0, 1}, 4},
        {"move 6", {kDown, kDownFwd, kFwd | kHeavyA}, kS22Move06, 0x000E0002, {-1, 0, 1}, 0},
        {"move 0x0A", {kDownBack, kDown, kDownFwd, kUpFwd | kLightB}, kS22Move0A, 0x000E0002, {-1, 0, 1}, 2},
        {"move 8", {kFwd, kDownFwd, kDown, kDownBack, kBack | kLightA}, kS22Move08, 0x000E0002, {-1, 0}, 0},
    };
    for (const Row& r : rows) {
        // All three levels are tried for each command, so a row checks refusals as well as starts.
        // The gauge is full in each case, which leaves the level as the one thing that varies.
        for (const s8 level : {s8{-1}, s8{0}, s8{1}}) {
            SCOPED_TRACE(std::string(r.name) + " at level " + std::to_string(level));
            place(level);
            setRec8(0, S22::kFacing, 1); // turned from the saved facing 0
            setRec8(0, S22::kCounterHittable, 1);
            const int move = playUntilMove(r.words);
            // At a level that refuses the command, the test asks only that this move does not
            // start, since another may. The command for move 0x0C ends in forward, down,
            // down-forward with a heavy button, which is the rising strike's whole command, and
            // the strike is allowed at level 1 where move 0x0C is not.
            if (std::find(r.levels.begin(), r.levels.end(), level) == r.levels.end()) {
                EXPECT_NE(move, r.move);
                continue;
            }
            ASSERT_EQ(move, r.move);
            // The mask drops the top byte, which is the sub-state and may already have moved on,
            // and the high half of the lowest byte. What is left tells action 0x0E from action
            // 0x10 with the mode at 0.
            EXPECT_EQ(rec32(0, S22::kRoutine) & 0x00FFFF0Fu, r.state);
            EXPECT_EQ(rec8(0, S22::kFacing), 0);
            // A row with -1 leaves the strength unchecked. In the others it follows the button, 0
            // for A, 2 for B and 4 for C, except in the homing flight, which takes 4 even from
            // heavy A.
            if (r.strength >= 0) {
                EXPECT_EQ(rec8(0, S22::kStrength), r.strength);
            }
            // The counter stance and the leaping catch start off counter-hit.
            EXPECT_EQ(rec8(0, S22::kCounterHittable),
                      r.move == kS22CounterStance || r.move == kS22Move0A ? 0 : 1);
        }
    }
}

// Command 57 starts the counter stance at level 1 only; its start clears the player's own +0xA9 and
// writes no other record.
TEST_F(Slot22Test, TheCounterStanceClearsOnlyItsOwnCounterByte) {
    // The same input is given at the three levels. Where the level refuses it, the expected move
    // is -1 and the player's byte must keep the 1 written before, so the byte is shown to be
    // cleared by the start of the stance and not by the input alone.
    for (const auto& [level, move] : {std::pair<s8, int>{1, kS22CounterStance}, {0, -1}, {-1, -1}}) {
        SCOPED_TRACE(+level);
        place(level);
        setRec8(0, S22::kCounterHittable, 1);
        int started = -1;
        // The frames are played one by one here instead of through playUntilMove, because the
        // opponent's byte has to be written before each of them. The casts and u16{0} give the
        // braced list a single element type, which the range loop needs.
        for (const u16 w : {kDown, kDownBack, static_cast<u16>(kBack | kLightA), u16{0}, u16{0}}) {
            // The mark is written again before each frame, so if it is changed after the loop, the
            // change was made by the last frame played, which is the one that started the stance.
            setRec8(1, S22::kCounterHittable, 0x5A);
            ASSERT_EQ(play({w}), "");
            if ((started = commandMove()) >= 0)
                break;
        }
        ASSERT_EQ(started, move);
        EXPECT_EQ(rec8(0, S22::kCounterHittable), move >= 0 ? 0 : 1);
        EXPECT_EQ(rec8(1, S22::kCounterHittable), 0x5A) << "the opponent's record is not written";
    }
}

// Command 11's move ignores the button's strength; short of a full gauge nothing else takes it.
TEST_F(Slot22Test, CommandElevenNeedsLevel0AndAFullGauge) {
    // 144 is the smallest gauge that passes and 143 the largest that fails, both at level 0. The
    // third row has the full gauge at level 1 and must still be refused. In the refused rows the
    // expected value is -1, so no other move may take the command either.
    for (const auto& [level, gauge, move] :
         {std::tuple<s8, u16, int>{0, 144, kS22HomingFlight}, {0, 143, -1}, {1, 144, -1}}) {
        SCOPED_TRACE(std::to_string(level) + " " + std::to_string(gauge));
        place(level, gauge);
        // The paid strength is cleared first so that the 4 found below must come from this start
        // and not from an earlier row. The button is heavy A, which gives strength 0 elsewhere, so
        // both values show that the button is ignored.
        setRec8(0, S22::kPaidStrength, 0);
        EXPECT_EQ(playUntilMove(charged(kDownBack, {kDownFwd, kDownBack, kUp | kHeavyA})), move);
        if (move >= 0) {
            EXPECT_EQ(rec8(0, S22::kStrength), 4);
            EXPECT_EQ(rec8(0, S22::kPaidStrength), 4);
        }
    }
}

// The air move: level 1, a forward jump, more than 64 pixels up while rising (88 while falling).
TEST_F(Slot22Test, TheAirMoveNeedsMoreThanItsHeightAboveTheFloor) {
    // Each pair of rows stands on either side of a limit: 64 fails and 65 passes while rising, 88
    // fails and 89 passes while falling. The sign of the vertical speed picks the limit.
    const struct {
        u16 above;
        s16 vy;
        bool yes;
    } rows[] = {{64, 2, false}, {65, 2, true}, {88, -1, false}, {89, -1, true}};
    for (const auto& r : rows) {
        SCOPED_TRACE(std::to_string(r.above) + " " + std::to_string(r.vy));
        place(1);
        setRec8(0, S22::kAirborne, 1);
        setRec8(0, S22::kMoveDirection, 1);
        setRec16(0, S22::kY, static_cast<u16>(rec16(0, S22::kFloorY) + r.above));
        setRec16(0, S22::kVertSpeed, static_cast<u16>(r.vy));
        runOn(0, &slot22TestAirHeight);
        // The answer comes back in two places, the result flag and D0, and both are checked
        // because callers of the routine may branch on either one.
        EXPECT_EQ(gCpu.flagResult != 0, r.yes);
        EXPECT_EQ(gCpu.D0, r.yes ? 1u : 0u);
    }
}

// D0 and both flags are set to non-zero values before the call, so the zeros found after it must
// have been written by the routine. The move number is checked too, since a call that recognises
// nothing must not disturb the move that is stored there.
TEST_F(Slot22Test, NothingRecognisedAnswersZeroAndKeepsTheMove) {
    place();
    setRec8(0, S22::kSpecialMoveNumber, kS22Move0A);
    gCpu.D0 = 7;
    gCpu.flagResult = 1;
    gCpu.flagCarry = 1;
    runOn(0, &slot22CommandInput);
    EXPECT_EQ(gCpu.D0, 0u);
    EXPECT_EQ(gCpu.flagResult, 0u);
    EXPECT_EQ(gCpu.flagCarry, 0u);
    EXPECT_EQ(rec8(0, S22::kSpecialMoveNumber), kS22Move0A);
}

// --- the gauge entries and the hit code's entry ---

TEST_F(Slot22Test, TheGaugeEntryStartsMove0EAtLevel0AndTheRisingStrikeAtPhase0COtherwise) {
    // The freeze goes to the opponent and the invulnerable time to the player, and the second is 4
    // longer in each row: 20 and 24, 21 and 25. The last row calls the strike's entry directly at
    // level 0, which shows that the choice by level is made in slot22EnterMove0E and not in
    // slot22EnterMove04At0C.
    const struct {
        s8 level;
        Routine row;
        u32 state;
        u8 move;
        u8 freeze;
        u8 safe;
    } rows[] = {
        {0, &slot22EnterMove0E, 0x000E0002, kS22GaugeEntry, 20, 24},
        {1, &slot22EnterMove0E, 0x0C0E0002, kS22RisingStrike, 21, 25},
        {-1, &slot22EnterMove0E, 0x0C0E0002, kS22RisingStrike, 21, 25},
        {0, &slot22EnterMove04At0C, 0x0C0E0002, kS22RisingStrike, 21, 25},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(+r.level);
        place(r.level);
        // The 9s, the crouch byte and the turned facing are leftovers that the entry has to
        // overwrite. The strength becomes 4, the player's own hit stop 0, the posture standing,
        // and the facing goes back to the saved 0.
        setRec8(0, S22::kStrength, 9);
        setRec8(0, S22::kHitStopTimer, 9);
        setRec8(0, S22::kCrouchPosture, 1);
        setRec8(0, S22::kFacing, 1);
        runOn(0, r.row);
        EXPECT_EQ(rec32(0, S22::kRoutine), r.state);
        EXPECT_EQ(rec8(0, S22::kSpecialMoveNumber), r.move);
        EXPECT_EQ(rec8(0, S22::kStrength), 4);
        EXPECT_EQ(rec8(0, S22::kInvulnerableTimer), r.safe);
        EXPECT_EQ(rec8(1, S22::kHitStopTimer), r.freeze);
        EXPECT_EQ(rec8(0, S22::kHitStopTimer), 0);
        EXPECT_EQ(rec8(0, S22::kCrouchPosture), 0);
        EXPECT_EQ(rec8(0, S22::kCounterHittable), 1);
        EXPECT_EQ(rec8(0, S22::kFacing), 0);
        // Both entries open with the same animation 40, although one goes on as move 0x0E from
        // phase 0 and the other as the rising strike from phase 0x0C.
        EXPECT_EQ(rec32(0, S22::kFramePointer), set1(40));
    }
}

// The routine runs on record 0 but acts on two records: the one in A1 is put into the stance at
// phase 6, and the one it runs on gets its counter byte set to 1. Record 0 stands for the attacker
// here, so passing the records the other way round would put the wrong player into the counter.
TEST_F(Slot22Test, TheHitCodesEntryPutsA1IntoTheCounterStanceAtPhase6) {
    place(1);
    setRec8(0, S22::kCounterHittable, 0);
    gCpu.A1 = record(1);
    runOn(0, &slot22EnterMove18At06);
    EXPECT_EQ(rec32(1, S22::kRoutine), 0x060E0002u);
    EXPECT_EQ(rec8(1, S22::kSpecialMoveNumber), kS22CounterStance);
    EXPECT_EQ(rec8(0, S22::kCounterHittable), 1);
}

// --- moves 0, 2 and 4 ---

TEST_F(Slot22Test, Move0UsesUpAStockUnlessPaidWithGauge) {
    // The stock starts at 2 in both cases. Unpaid, the move takes one and leaves 1; with the gauge
    // attack byte set, the stock stays at 2. The count is read after the first frame because the
    // cost is taken as the move starts.
    for (const auto& [paid, left] : {std::pair<u8, u8>{0, 1}, {1, 2}}) {
        SCOPED_TRACE(+paid);
        place();
        setRec8(0, S22::kSetupPermission, 2);
        setRec8(0, S22::kGaugeAttack, paid);
        startMove(kS22Move00, 0);
        ASSERT_EQ(play({0}), "");
        EXPECT_EQ(rec8(0, S22::kSetupPermission), left);
        EXPECT_TRUE(untilNeutral(600));
    }
}

// The rising strike takes off, climbs by its strength and drifts down at 0.5 whatever the strength.
// The gauge rush's and the gauge leap's flashes mark the strike by +0x3F, as the same steps of
// slot 30 do: 1 with it set, else 0xFF; the mark is taken off as the strike goes out.
TEST_F(Slot22Test, TheGaugeFlashesMarkTheStrikeByTheForcedStrength) {
    for (const u8 move : {kS22Move0C, kS22Move10}) {
        for (const u8 forced : {0, 1}) {
            SCOPED_TRACE("move " + std::to_string(move) + " forced " + std::to_string(forced));
            place();
            startMove(move, 4, 0x00100002);
            ASSERT_TRUE(untilPhase(move, 2));
            // The forced strength is written at phase 2, after the start and before phase 4, where
            // the mark is first checked. That shows the flash reads the byte as it stands then.
            setRec8(0, S22::kForceStrong, forced);
            ASSERT_TRUE(untilPhase(move, 4));
            EXPECT_EQ(rec8(0, S22::kExclusiveRun), forced != 0 ? 1 : 0xFF);
            ASSERT_TRUE(untilPhase(move, 6));
            // The mark is back at 0 by phase 6, so it lasts only while the flash holds the strike
            // back. Without that, the 1 or 0xFF would stay on the record after the strike has gone
            // out.
            EXPECT_EQ(rec8(0, S22::kExclusiveRun), 0);
        }
    }
}

TEST_F(Slot22Test, TheRisingStrikeClimbsByItsStrengthAndDriftsDownAtHalfAPixel) {
    // The climb speed is 6.0 plus the strength: 6, 8 and 10 for strengths 0, 2 and 4. The descent
    // drift has no column because it is the same 0.5 for the three rows.
    for (const auto& [s, climb] : {std::pair<u8, double>{0, 6.0}, {2, 8.0}, {4, 10.0}}) {
        SCOPED_TRACE(+s);
        place();
        startMove(kS22RisingStrike, s);
        u8 last = 0;
        bool climbed = false, descended = false;
        for (u32 f = 0; f < 600 && commandMove() == kS22RisingStrike; ++f) {
            ASSERT_EQ(play({0}), "");
            const u8 phase = rec8(0, S22::kSubState);
            // The speeds are compared on the first frame of a phase, found by the last phase being
            // a different one. Later frames have been changed by the acceleration and would no
            // longer match.
            if (phase == 6 && last != 6) {
                EXPECT_EQ(rec32(0, S22::kVelY), fx(climb));
                EXPECT_EQ(rec8(0, S22::kAirborne), 1);
                climbed = true;
            }
            if (phase == 8 && last != 8) {
                EXPECT_EQ(rec32(0, S22::kVelX), fx(0.5));
                EXPECT_EQ(rec32(0, S22::kAccelX), 0u);
                descended = true;
            }
            last = phase;
        }
        // The two flags make sure that both phases were really seen. A strike that skipped one of
        // them would otherwise pass, because the checks inside the loop would not have run.
        EXPECT_TRUE(climbed);
        EXPECT_TRUE(descended);
        EXPECT_NE(commandMove(), kS22RisingStrike) << "the move ends";
        EXPECT_EQ(rec8(0, S22::kAirborne), 0);
    }
}

// A contact while gliding or climbing sends the strike into its rebound; falling it does not.
TEST_F(Slot22Test, AContactReboundsTheRisingStrikeOnlyBeforeItsDescent) {
    // Phase 4 is the glide, 6 the climb and 8 the descent. The strike is put straight into each of
    // them in the air with a contact already set, and a single step is run.
    for (const auto& [phase, rebounds] : {std::pair<u8, bool>{4, true}, {6, true}, {8, false}}) {
        SCOPED_TRACE(+phase);
        place();
        startMove(kS22RisingStrike, 4);
        setRec8(0, S22::kSubState, phase);
        setRec8(0, S22::kAirborne, 1);
        setRec16(0, S22::kY, static_cast<u16>(rec16(0, S22::kFloorY) + 100));
        // The starting speeds of 3.0 and 2.0 differ from the rebound's -0.75 and 10.0. The
        // comparisons below can therefore tell a rebound from a step that merely kept or slowed
        // the old speed.
        setRec32(0, S22::kVelX, fx(3.0));
        setRec32(0, S22::kVelY, fx(2.0));
        setRec8(0, S22::kMoveTimer, 5);
        setRec8(0, S22::kAttackContact, 1);
        runOn(0, &slot22SpecialMove);
        EXPECT_EQ(rec32(0, S22::kVelX) == fx(-0.75), rebounds);
        EXPECT_EQ(rec32(0, S22::kVelY) == fx(10.0), rebounds);
        if (rebounds) {
            EXPECT_EQ(rec8(0, S22::kSubState), 8);
            EXPECT_EQ(rec32(0, S22::kFramePointer), set1(11));
        }
    }
}

// The ground gauge entry plays animation 40, then the whole strike from its take-off at strength 4.
TEST_F(Slot22Test, TheGroundGaugeEntryOpensWithAnimation40ThenTakesOff) {
    place(1);
    runOn(0, &slot22EnterMove04At0C);
    u32 frames = 0;
    // The frame count is shared by both loops, so the limits of 200 and 400 are totals for the
    // entry and the take-off together. The count stops a strike that hangs; the ASSERT after the
    // loop then shows the phase it stuck at.
    while (rec8(0, S22::kSubState) == kS22RisingStrikeEntryPhase && frames < 200) {
        ASSERT_EQ(play({0}), "");
        ++frames;
    }
    // After its own animation the entry joins the ordinary strike at phase 2 with animation 2, so
    // the phases from there on are shared with the strike started by command.
    ASSERT_EQ(rec8(0, S22::kSubState), 2);
    EXPECT_EQ(rec32(0, S22::kFramePointer), set1(2));
    EXPECT_EQ(rec8(0, S22::kStrength), 4);
    while (commandMove() == kS22RisingStrike && rec8(0, S22::kSubState) < 4 && frames < 400) {
        ASSERT_EQ(play({0}), "");
        ++frames;
    }
    EXPECT_EQ(rec8(0, S22::kAirborne), 1);
    // The glide's speed is positive although record 0 faces smaller x: in this move x speeds are
    // relative to the facing. Moves 6 and 0x12 turn theirs into world axes, and their tests expect
    // the opposite sign.
    EXPECT_EQ(rec32(0, S22::kVelX), fx(7.0));
    EXPECT_TRUE(untilNeutral(600));
}

// The speed is already just below 0, at -0.25, so the step finds the rise over at once. One step
// of gravity takes it to -0.25 - 0.5 = -0.75, which shows that the speed is still stepped on the
// frame that changes the phase.
TEST_F(Slot22Test, TheRiseToApexSetsTheApexDriftOnTheFrameItTurns) {
    place();
    startMove(kS22RisingStrike, 2, 0x0E0E0002);
    setRec8(0, S22::kAirborne, 1);
    setRec16(0, S22::kY, static_cast<u16>(rec16(0, S22::kFloorY) + 100));
    const u32 x = rec32(0, S22::kPosX);
    setRec32(0, S22::kVelX, fx(3.0));
    setRec32(0, S22::kVelY, fx(-0.25));
    setRec32(0, S22::kAccelY, fx(-0.5));
    runOn(0, &slot22RiseToApex);
    EXPECT_EQ(rec8(0, S22::kSubState), 0x10);
    EXPECT_EQ(rec32(0, S22::kFramePointer), set1(7));
    // The order matters here: the old x speed was 3.0, so moving before setting the drift would
    // have put the record 3 pixels away instead of half a pixel.
    EXPECT_EQ(rec32(0, S22::kVelY), fx(-0.75));
    // Moved with the apex drift already set (facing 0: negated).
    EXPECT_EQ(rec32(0, S22::kPosX), x - fx(0.5));
}

// --- moves 6 and 8 ---

TEST_F(Slot22Test, TheDashSlidesByItsStrengthOnTheGroundAndDropsWhenItsAirTimeRunsOut) {
    // The dash goes to a slide on the ground, phase 6, or to a drop in the air, phase 0x0C. The
    // slide's deceleration depends on the strength, -0.25 for 0 and -0.1875 for 4, while the drop
    // keeps its 2.0 without slowing.
    const struct {
        u8 strength;
        bool air;
        u8 phase; // the first after the dash
        double vx, ax;
    } rows[] = {{0, false, 6, 3.0, -0.25}, {4, false, 6, 3.0, -0.1875}, {2, true, 0x0C, 2.0, 0}};
    for (const auto& r : rows) {
        SCOPED_TRACE(std::to_string(r.strength) + (r.air ? " air" : " ground"));
        place();
        if (r.air) {
            setRec8(0, S22::kAirborne, 1);
            setRec16(0, S22::kY, static_cast<u16>(rec16(0, S22::kFloorY) + 200));
        }
        startMove(kS22Move06, r.strength);
        ASSERT_TRUE(untilPhase(kS22Move06, 4));
        // The division is between integers, so strengths 0, 2 and 4 give 6.5, 7.5 and 8.5. The
        // value is subtracted from 0 because at this phase the speed is already in world axes and
        // facing 0 runs toward smaller x.
        EXPECT_EQ(rec32(0, S22::kVelX), 0u - fx(6.5 + r.strength / 2)) << "world axes, facing 0";
        ASSERT_TRUE(untilPhase(kS22Move06, r.phase));
        EXPECT_EQ(rec32(0, S22::kVelX), fx(r.vx));
        EXPECT_EQ(rec32(0, S22::kAccelX), fx(r.ax));
        if (r.air) {
            // The drop ends in the same slide phase as the ground dash, with the record taken off
            // the air. The acceleration of -0.25 is the ground value for strength 0, though this
            // row has strength 2.
            ASSERT_TRUE(untilPhase(kS22Move06, 6));
            EXPECT_EQ(rec32(0, S22::kAccelX), fx(-0.25));
            EXPECT_EQ(rec8(0, S22::kAirborne), 0);
        }
        EXPECT_TRUE(untilNeutral(600)) << "the dash ends";
    }
}

TEST_F(Slot22Test, ABlockedAirDashHopsBackAndEndsItsSlideAtOnce) {
    place();
    setRec8(0, S22::kAirborne, 1);
    setRec16(0, S22::kY, static_cast<u16>(rec16(0, S22::kFloorY) + 200));
    startMove(kS22Move06, 0);
    ASSERT_TRUE(untilPhase(kS22Move06, 4));
    // 0xFF is the contact value of a blocked hit; the other tests use 1 for a hit that connected.
    // It is set once the dash is under way so that the next step finds it.
    setRec8(0, S22::kAttackContact, 0xFF);
    ASSERT_TRUE(untilPhase(kS22Move06, 0x0A));
    EXPECT_EQ(rec32(0, S22::kVelX), fx(-0.5));
    // The comparison is between unsigned values, so it bounds the speed on both sides: a negative
    // speed would read as a huge number and fail. It therefore holds that the hop still rises, at
    // 8.0 or less.
    EXPECT_EQ(rec32(0, S22::kVelY) <= fx(8.0), true);
    ASSERT_TRUE(untilPhase(kS22Move06, 6));
    // After a block the landing uses animation 44, and the slide is left one frame later. An
    // unblocked dash slides on until its own deceleration ends it.
    EXPECT_EQ(rec32(0, S22::kFramePointer), set1(44));
    ASSERT_EQ(play({0}), "");
    EXPECT_EQ(rec8(0, S22::kSubState), 8) << "the slide ends on its first frame";
}

TEST_F(Slot22Test, TheLeapLandsWithOneStepForwardOfTwentyFourPixels) {
    // The forward speed of the leap is 4.0 at strength 0 and 6.0 at strength 4, read at phase 4,
    // the flight.
    for (const auto& [s, vx, vy] : {std::tuple<u8, double, double>{0, 4.0, 4.0}, {4, 6.0, 5.75}}) {
        SCOPED_TRACE(+s);
        place();
        startMove(kS22Move08, s);
        ASSERT_TRUE(untilPhase(kS22Move08, 4));
        EXPECT_EQ(rec32(0, S22::kVelX), fx(vx));
        EXPECT_EQ(rec8(0, S22::kAirborne), 1);
        s32 x = 0;
        while (rec8(0, S22::kSubState) == 4) {
            // The place and the whole part of the speed are taken before the frame is played,
            // because the landing frame both moves by that speed and adds the step. From x 600
            // with a speed of 4 the landing is expected at 600 - 24 - 4 = 572, and one pixel
            // either way is allowed for the fractions.
            x = static_cast<s16>(rec16(0, S22::kX));
            const s32 dx = static_cast<s32>(rec32(0, S22::kVelX)) >> 16;
            ASSERT_EQ(play({0}), "");
            if (rec8(0, S22::kSubState) == 6) {
                // Facing 0: the flight's last step and the landing step both go to smaller x.
                EXPECT_LE(static_cast<s16>(rec16(0, S22::kX)), x - 24 - dx + 1);
                EXPECT_GE(static_cast<s16>(rec16(0, S22::kX)), x - 24 - dx - 1);
            }
        }
        EXPECT_EQ(rec8(0, S22::kAirborne), 0);
        EXPECT_EQ(rec32(0, S22::kVelX), 0u);
        // The place right after the landing is compared with the place when the player is free
        // again. A step repeated on later frames would show up here as a further 24 pixels.
        const s16 landed = static_cast<s16>(rec16(0, S22::kX));
        EXPECT_TRUE(untilNeutral(600));
        EXPECT_EQ(static_cast<s16>(rec16(0, S22::kX)), landed) << "the step is taken once";
    }
}

// --- move 0x0C, the gauge rush ---

TEST_F(Slot22Test, TheGaugeRushIsSafeByItsStrengthUnlessForcedAndDashesFlatByStrength) {
    // The protected time is 5, 10 or 33 frames by strength, and the forced byte takes it away
    // altogether, as the last two rows show with the same strength 4. The flat dash speed of 8.0
    // is not affected by it.
    const struct {
        u8 strength, forced, safe;
        double flat;
    } rows[] = {{0, 0, 5, 5.0}, {2, 0, 10, 6.5}, {4, 0, 33, 8.0}, {4, 1, 0, 8.0}};
    for (const auto& r : rows) {
        SCOPED_TRACE(std::to_string(r.strength) + " " + std::to_string(r.forced));
        place();
        setRec8(0, S22::kForceStrong, r.forced);
        startMove(kS22Move0C, r.strength, 0x00100002);
        // The byte is read at phase 6, where the rush goes out; the dash follows at phase 0x0C and
        // the upward part at 0x0E. The speed of 8.0 up is the same for the three strengths, so it
        // has no column in the table.
        ASSERT_TRUE(untilPhase(kS22Move0C, 6));
        EXPECT_EQ(rec8(0, S22::kInvulnerableTimer), r.safe);
        EXPECT_EQ(rec8(0, S22::kAirborne), 1);
        ASSERT_TRUE(untilPhase(kS22Move0C, 0x0C));
        EXPECT_EQ(rec32(0, S22::kVelX), fx(r.flat));
        ASSERT_TRUE(untilPhase(kS22Move0C, 0x0E));
        EXPECT_EQ(rec32(0, S22::kVelY), fx(8.0));
        EXPECT_TRUE(untilNeutral(600)) << "the rush ends";
        EXPECT_EQ(rec8(0, S22::kAirborne), 0);
        setRec8(0, S22::kForceStrong, 0);
    }
}

// In the flat dash a contact counts on a cue frame only; on other frames it is cleared.
TEST_F(Slot22Test, TheFlatDashReboundsOnAContactOnlyOnACueFrame) {
    // Both cases have the same contact and differ only in the cue byte. With the cue the rush goes
    // to phase 0x10 and is thrown back at -0.75; without it the phase stays 0x0C.
    for (const auto& [cueByte, rebounds] : {std::pair<u8, bool>{1, true}, {0, false}}) {
        SCOPED_TRACE(+cueByte);
        place();
        startMove(kS22Move0C, 2, 0x0C100002);
        setRec8(0, S22::kAirborne, 1);
        setRec8(0, S22::kMoveTimer, 5);
        setRec32(0, S22::kVelX, fx(6.5));
        setRec8(0, S22::kFrameCue, cueByte);
        setRec8(0, S22::kAttackContact, 1);
        runOn(0, &slot22SpecialMove);
        EXPECT_EQ(rec8(0, S22::kSubState), rebounds ? 0x10 : 0x0C);
        EXPECT_EQ(rec32(0, S22::kVelX) == fx(-0.75), rebounds);
        if (!rebounds) {
            // The contact must be taken off on a frame without a cue. If it stayed, the next cue
            // frame would find it and rebound from a touch that had happened earlier.
            EXPECT_EQ(rec8(0, S22::kAttackContact), 0);
        }
    }
}

// --- moves 0x0E, 0x10 and 0x12 ---

TEST_F(Slot22Test, TheGaugeLeapRisesByStrengthAndFloatsFromTheFrameItsSpeedsWholePartIsZero) {
    // The rise is 7.0 or 9.0 by strength and the protected time 4 or 12. As in the gauge rush, the
    // forced byte sets that time to 0 and leaves the speed alone.
    for (const auto& [s, forced, rise, safe] :
         {std::tuple<u8, u8, double, u8>{0, 0, 7.0, 4}, {4, 0, 9.0, 12}, {4, 1, 9.0, 0}}) {
        SCOPED_TRACE(std::to_string(s) + " " + std::to_string(forced));
        place();
        setRec8(0, S22::kForceStrong, forced);
        startMove(kS22Move10, s, 0x00100002);
        ASSERT_TRUE(untilPhase(kS22Move10, 6));
        EXPECT_EQ(rec8(0, S22::kInvulnerableTimer), safe);
        ASSERT_TRUE(untilPhase(kS22Move10, 8));
        EXPECT_EQ(rec32(0, S22::kVelY), fx(rise));
        u32 before = rec32(0, S22::kVelY);
        // `before` ends up as the speed at the start of the frame that left phase 8. From 7.0 and
        // with 0.34375 lost on each frame, the speed is 1.15625 after 17 steps and 0.8125 after
        // 18, so the float begins on the 18th.
        while (rec8(0, S22::kSubState) == 8) {
            before = rec32(0, S22::kVelY);
            ASSERT_EQ(play({0}), "");
        }
        ASSERT_EQ(rec8(0, S22::kSubState), 0x0A);
        // The frame that floats is the one whose step left a speed below 1.0 and not negative.
        const u32 after = before + fx(-0.34375);
        EXPECT_LT(static_cast<s32>(after), static_cast<s32>(fx(1.0)));
        EXPECT_GE(static_cast<s32>(after), 0);
        // The float is made by cutting the gravity to a small part of the -0.34375 used in the
        // rise, and not by holding the speed at 0. The leap therefore still comes down by itself.
        EXPECT_EQ(rec32(0, S22::kAccelY), fx(-0.03125));
        EXPECT_TRUE(untilNeutral(600));
        EXPECT_EQ(rec8(0, S22::kAirborne), 0);
        // Read as 16 bits, kPosX is the fraction below the whole pixel in kX. Clearing it on
        // landing lets the next movement start from a whole pixel.
        EXPECT_EQ(rec16(0, S22::kPosX), 0) << "the x fraction cleared on landing";
        setRec8(0, S22::kForceStrong, 0);
    }
}

// The two speeds are set on the first frame, where x is still relative to the facing and reads
// 6.0. By phase 4 it has been turned into world axes and reads -6.0. Code that changes the x speed
// has to know on which side of that change it runs.
TEST_F(Slot22Test, TheAirDiveFallsAtFourFromTheStartAndReboundsAtEightWhenBlocked) {
    for (const bool blocked : {false, true}) {
        SCOPED_TRACE(blocked);
        place(1);
        setRec8(0, S22::kAirborne, 1);
        setRec16(0, S22::kY, static_cast<u16>(rec16(0, S22::kFloorY) + 150));
        startMove(kS22AirMove, 2);
        ASSERT_EQ(play({0}), "");
        EXPECT_EQ(rec32(0, S22::kVelY), fx(-4.0));
        EXPECT_EQ(rec32(0, S22::kVelX), fx(6.0));
        ASSERT_TRUE(untilPhase(kS22AirMove, 4));
        EXPECT_EQ(rec32(0, S22::kVelX), 0u - fx(6.0)) << "world axes, facing 0";
        if (blocked) {
            setRec8(0, S22::kAttackContact, 0xFF);
            ASSERT_TRUE(untilPhase(kS22AirMove, 6));
            EXPECT_EQ(rec32(0, S22::kVelY), fx(8.0));
        }
        ASSERT_TRUE(untilPhase(kS22AirMove, 8));
        EXPECT_EQ(rec8(0, S22::kAirborne), 0);
        // Blocked or not, the dive ends at phase 8 on the floor with animation 44. The blocked one
        // just takes the way round through the rebound of phase 6.
        EXPECT_EQ(rec32(0, S22::kFramePointer), set1(44));
        EXPECT_TRUE(untilNeutral(600));
    }
}

// A dive blocked at or below the floor rebounds from the floor itself; above it, from where it is.
TEST_F(Slot22Test, TheAirDivesReboundStartsFromTheFloorWhenItIsAtOrBelowIt) {
    // The fraction of the height is set to 0x8000, half a pixel, in each row. At a height of 0 the
    // dive is thus really half a pixel above the floor, but the whole pixels decide, so it is put
    // on the floor and its fraction cleared. At a height of 20 both parts are kept.
    const struct {
        const char* name;
        s16 height;
        s16 startHeight;
    } rows[] = {{"below", -3, 0}, {"on", 0, 0}, {"above", 20, 20}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        place(1);
        setRec8(0, S22::kAirborne, 1);
        startMove(kS22AirMove, 2);
        setRec8(0, S22::kSubState, 4);
        setRec16(0, S22::kY, static_cast<u16>(rec16(0, S22::kFloorY) + r.height));
        setRec16(0, S22::kPosY, 0x8000);
        setRec8(0, S22::kAttackContact, 0xFF);
        // An acceleration is put in so that the 0 expected below proves the rebound clears it.
        // Left in place it would soon turn the backward drift of -0.5 into a forward one.
        setRec32(0, S22::kAccelX, fx(1.0));
        runOn(0, &slot22SpecialMove);
        EXPECT_EQ(rec8(0, S22::kSubState), 6);
        EXPECT_EQ(rec32(0, S22::kVelX), fx(-0.5));
        EXPECT_EQ(rec32(0, S22::kAccelX), 0);
        EXPECT_EQ(rec32(0, S22::kVelY), fx(8.0));
        EXPECT_EQ(rec32(0, S22::kAccelY), fx(-0.5));
        // The rebound frame sets its speeds without moving the record. With 8.0 up already in
        // force, a move on the same frame would have given 28 instead of 20.
        EXPECT_EQ(static_cast<s16>(rec16(0, S22::kY) - rec16(0, S22::kFloorY)), r.startHeight);
        EXPECT_EQ(rec16(0, S22::kPosY), r.height <= 0 ? 0 : 0x8000);
    }
}

// Unblocked, the dive falls on until it lands on the floor.
TEST_F(Slot22Test, TheUnblockedAirDiveFallsOnToTheFloor) {
    place(1);
    setRec8(0, S22::kAirborne, 1);
    startMove(kS22AirMove, 2);
    setRec8(0, S22::kSubState, 4);
    setRec16(0, S22::kY, static_cast<u16>(rec16(0, S22::kFloorY) + 40));
    setRec8(0, S22::kAttackContact, 0);
    setRec8(0, S22::kActiveLock, 1); // as the dive's start leaves it
    setRec32(0, S22::kVelY, fx(-4.0));
    // The first step is checked by itself at 40 pixels up, far enough from the floor for a fall of
    // 4 a frame, so staying at phase 4 there can only mean that no contact was found.
    runOn(0, &slot22SpecialMove);
    EXPECT_EQ(rec8(0, S22::kSubState), 4) << "no contact: no rebound";
    for (int f = 0; f < 200 && rec8(0, S22::kSubState) == 4; ++f)
        runOn(0, &slot22SpecialMove);
    EXPECT_EQ(rec8(0, S22::kSubState), 8);
    EXPECT_EQ(rec16(0, S22::kY), rec16(0, S22::kFloorY));
}

// The entry is made at level 0, where it starts move 0x0E itself. At another level it would start
// the rising strike and the wait for this move's phase 2 would fail at once.
TEST_F(Slot22Test, TheGaugeReversalPlaysItsFlashThenItsFollowUpAndEnds) {
    place(0);
    runOn(0, &slot22EnterMove0E);
    ASSERT_TRUE(untilPhase(kS22GaugeEntry, 2));
    EXPECT_EQ(rec32(0, S22::kFramePointer), set1(1));
    EXPECT_TRUE(untilNeutral(600));
}

// --- moves 0x14 and 0x16, the homing flight ---

TEST_F(Slot22Test, TheDirectionToATargetIsExactOnTheAxesAndTheDiagonals) {
    // A full turn is 256 steps, with 0 straight up, 0x40 right, 0x80 down and 0xC0 left. A target
    // on the spot itself gives 0x40. In the row (100, 50) the smaller distance is half the larger,
    // and the answer 0x30 lies halfway between the diagonal 0x20 and the axis 0x40; (-50, -100)
    // gives 0x90 in the same way.
    const struct {
        s16 dx, dy;
        u8 direction;
    } rows[] = {{50, 0, 0x40},    {0, 0, 0x40},    {-50, 0, 0xC0},   {0, 30, 0x00},
                {0, -30, 0x80},   {20, 20, 0x20},  {20, -20, 0x60},  {-20, 20, 0xE0},
                {-20, -20, 0xA0}, {100, 50, 0x30}, {-50, -100, 0x90}};
    for (const auto& r : rows) {
        SCOPED_TRACE(std::to_string(r.dx) + " " + std::to_string(r.dy));
        place();
        // The routine takes the target point in D0 and D1 as 16-bit places and answers in D6, of
        // which just the low byte is the direction.
        gCpu.D0 = static_cast<u16>(rec16(0, S22::kX) + r.dx);
        gCpu.D1 = static_cast<u16>(rec16(0, S22::kY) + r.dy);
        runOn(0, &slot22DirectionTo);
        EXPECT_EQ(gCpu.D6 & 0xFF, r.direction);
    }
}

// Flight directions count 64 to a full turn, so 0 is up, 16 right, 32 down and 48 left. The turn
// compares plain numbers: from 63 toward an aim of 0 it goes down to 62, although one step up
// would have wrapped to 0.
TEST_F(Slot22Test, TheFlightTurnsOneStepAFrameWithoutCrossingZeroAndReaimsOffItsReverse) {
    place();
    startMove(kS22HomingFlight, 4, 0x0E100002);
    flying(0, 100, 63); // the opponent straight above: aim 0
    runOn(0, &slot22HomingFlight);
    EXPECT_EQ(rec8(0, S22::kFlightDirection), 62) << "the long way round";
    // Entry 62 is entry 14 (4014, 798) turned three quarters.
    EXPECT_EQ(rec32(0, S22::kVelX), static_cast<u32>(-798 * 256));
    // The speed table holds 8 fraction bits, so its entries are multiplied by 256 to get 16.16.
    // 4014 is about 15.7 pixels up and 798 about 3.1 to the left, which together make a speed of
    // about 16.
    EXPECT_EQ(rec32(0, S22::kVelY), static_cast<u32>(4014 * 256));

    // Flying left (48), the opponent level to the right: the aim 16 is the exact reverse.
    flying(100, 0, 48);
    runOn(0, &slot22ReaimAfterBounce);
    // The aim of 16 is 32 steps from 48, half a turn, and is moved by 2 to 18, so the flight does
    // not go straight back along its own path. The facing follows the new heading and becomes 1,
    // to the right.
    EXPECT_EQ(rec8(0, S22::kFlightDirection), 18);
    EXPECT_EQ(rec8(0, S22::kFacing), 1);
    // Otherwise the aim itself.
    flying(0, 100, 40);
    runOn(0, &slot22ReaimAfterBounce);
    EXPECT_EQ(rec8(0, S22::kFlightDirection), 0);
}

TEST_F(Slot22Test, TheFlightCatchesOnTheConnectionThatTakesItsCountBelowZero) {
    // The number of connections is 2 plus half the strength. The last one is the one that passes
    // below zero, so a count of 1 takes two connections: 1 to 0, then 0 to -1.
    for (const auto& [s, connections] : {std::pair<u8, int>{0, 2}, {2, 3}, {4, 4}}) {
        SCOPED_TRACE(+s);
        place();
        startMove(kS22HomingFlight, s, 0x00100002);
        runOn(0, &slot22SpecialMove); // the start sets the count
        // The first start runs phase 0 just to have the count set from the strength. The second
        // puts the record into the flight at phase 0x0E and must leave that count as it is, or the
        // number of connections would no longer depend on the strength.
        startMove(kS22HomingFlight, s, 0x0E100002);
        int left = -1;
        for (int c = 1; c <= 5; ++c) {
            // A connection switches the steering off and uses up the contact, so both are set
            // again for each pass. The opponent is kept in the air, because against one on the
            // floor the flight ends in another way.
            flying(0, 100, 0);
            setRec8(1, S22::kAirborne, 1);
            setRec8(0, S22::kAttackContact, 1);
            runOn(0, &slot22HomingFlight);
            if (rec8(0, S22::kSubState) != 0x0E) {
                left = c;
                break;
            }
            // A connection that does not catch gives the flight 2 bounces and leaves the steering
            // off, so it flies on to a boundary before it aims again.
            EXPECT_EQ(rec8(0, S22::kBouncesLeft), 2);
            EXPECT_NE(rec8(0, S22::kSteeringOff), 0);
        }
        EXPECT_EQ(left, connections);
        setRec8(1, S22::kAirborne, 0);
    }
}

TEST_F(Slot22Test, OnceTheOpponentHasLandedTheNextBoundaryEndsTheFlight) {
    for (const bool airborneFoe : {true, false}) {
        SCOPED_TRACE(airborneFoe);
        place();
        startMove(kS22HomingFlight, 4, 0x0E100002);
        flying(0, 100, 32);
        setRec8(0, S22::kSteeringOff, 0xFF);
        setRec8(0, S22::kBouncesLeft, 2);
        // From 4 pixels above the floor at 16 pixels down a frame, one step passes the floor, so
        // the boundary is met in the single call below. Steering is off and the direction is 32,
        // straight down, so no turn gets in the way.
        setRec16(0, S22::kY, static_cast<u16>(rec16(0, S22::kFloorY) + 4));
        setRec32(0, S22::kVelY, static_cast<u32>(-4096 * 256)); // down at 16
        setRec8(1, S22::kAirborne, airborneFoe ? 1 : 0);
        runOn(0, &slot22HomingFlight);
        // With the opponent in the air the flight bounces, phase 0x10, and may go on. With the
        // opponent on the floor it leaves for phase 0x16 with a hop of 8.0, even though 2 bounces
        // are left.
        EXPECT_EQ(rec8(0, S22::kSubState), airborneFoe ? 0x10 : 0x16);
        if (!airborneFoe) {
            EXPECT_EQ(rec32(0, S22::kVelY), fx(8.0));
        }
        // The airborne byte of the opponent is put back because it belongs to record 1, which the
        // flight's own code does not reset.
        setRec8(1, S22::kAirborne, 0);
    }
}

// Against a grounded opponent the flight leaps, hangs, flies and ends at its first boundary.
TEST_F(Slot22Test, TheHomingFlightAgainstAGroundedOpponentEndsFreeWithinItsLimit) {
    // The flight exists under two move numbers, one of them for the computer. Both go through the
    // same checks, so they are held to the same phases and the same limit.
    for (const u8 move : {kS22HomingFlight, kS22HomingFlightCpu}) {
        SCOPED_TRACE(+move);
        place();
        startMove(move, 4, 0x00100002);
        ASSERT_TRUE(untilPhase(move, 0x0E));
        EXPECT_EQ(rec8(0, S22::kAirborne), 1);
        EXPECT_TRUE(untilNeutral(600));
        EXPECT_EQ(rec8(0, S22::kAirborne), 0);
    }
}

// From input (command 11 at level 0) the flight steers on the battle frame: as it closes in from
// above, the aim at the opponent drops and each turn is one step toward it; the flight connects and
// the player is free again.
TEST_F(Slot22Test, TheHomingFlightFromInputTurnsTowardTheOpponentAndConnects) {
    place();
    setRec16(1, S22::kX, 440); // far enough for a re-aim before the flight meets it
    u32 turns = 0, towards = 0;
    // 0xFF stands for no flight on the frame before; real directions end at 63. It keeps the first
    // frame of the flight, which has nothing to be compared with, from being counted as a turn.
    u8 before = 0xFF;
    const CommandRun run =
        runCommand(charged(kDownBack, {kDownFwd, kDownBack, static_cast<u16>(kUp | kHeavyA)}), {}, [&] {
            const bool flying = commandMove() == kS22HomingFlight && rec8(0, S22::kSubState) == 0x0E;
            const u8 now = rec8(0, S22::kFlightDirection);
            if (flying && before != 0xFF && now != before) {
                ++turns;
                // The aim is worked out anew from the places after the frame. A turn is counted as
                // right if it is a single step and has the same sign as the way from the old
                // direction to the aim: from 50 to 49 with the aim at 47 counts, from 50 to 51
                // does not.
                runOn(0, &slot22AimAtOpponent);
                const u8 aim = static_cast<u8>(gCpu.D6);
                const int step = now - before;
                towards += (step == 1 || step == -1) && (aim > before) == (step > 0);
            }
            before = flying ? now : 0xFF;
        });
    ASSERT_EQ(run.move, kS22HomingFlight);
    // At least one turn must have been seen, or the equality on the next line would hold as 0 = 0
    // for a flight that never steered.
    EXPECT_GT(turns, 0u);
    EXPECT_EQ(towards, turns);
    EXPECT_TRUE(run.shown.opponentHit) << run.shown.describe();
    EXPECT_TRUE(run.ended) << run.shown.describe();
    EXPECT_EQ(addressSpaceFaults().calls, 0u);
}

// Both sides in the flight at once, steering at each other: each ends free, nothing faults.
TEST_F(Slot22Test, TwoFlightsAtEachOtherEndFreeWithoutFaults) {
    pair(22, 22, 600, 700);
    for (u32 round = 0; round < 3; ++round) {
        for (u32 r = 0; r < 2; ++r) {
            // The state, the move and the strength are written by hand into both records, because
            // startMove serves record 0. Sub-state 0 in the top byte makes each flight begin with
            // its own start.
            setRec32(r, S22::kRoutine, 0x00100002);
            setRec8(r, S22::kSpecialMoveNumber, kS22HomingFlight);
            setRec8(r, S22::kStrength, 4);
        }
        u32 frames = 0;
        // commandMove looks at record 0 alone, so the action of record 1 is read separately. The
        // loop lasts until both are out of their flight or 900 frames have passed.
        while ((commandMove() >= 0 || rec8(1, S22::kAction) == 0x10) && frames < 900) {
            ASSERT_EQ(play({0}), "");
            ++frames;
        }
        EXPECT_LT(frames, 900u);
    }
    EXPECT_EQ(addressSpaceFaults().calls, 0u);
    EXPECT_EQ(addressSpaceFaults().reads + addressSpaceFaults().writes, 0u);
}

// --- move 0x18, the counter stance ---

TEST_F(Slot22Test, AnUncounteredStanceLastsItsTwoTimesAndTagsTheOpponent) {
    for (const auto& [s, first, second] : {std::tuple<u8, u32, u32>{0, 32, 48}, {2, 40, 52}, {4, 48, 56}}) {
        SCOPED_TRACE(+s);
        place(1);
        startMove(kS22CounterStance, s);
        // The start, each countdown to below 0, the switch frame between them: the last frame is
        // run alone so that the opponent's own countdown does not follow it.
        const u32 frames = first + second + 3;
        // For strength 0 the stance takes 32 + 48 + 3 = 83 frames, of which 82 are played here and
        // the last is run below. The move is checked after each of them, so a stance that ends
        // early reports the frame number.
        for (u32 f = 1; f < frames; ++f) {
            ASSERT_EQ(play({0}), "");
            ASSERT_EQ(commandMove(), kS22CounterStance) << f;
            if (f == 1) {
                // The animation is 92 plus the strength, so 92, 94 and 96. It is looked at on the
                // first frame only, while the pointer still stands at the start.
                EXPECT_EQ(rec32(0, S22::kFramePointer), set1(92u + s));
            }
        }
        setRec8(1, S22::kHitTestDelay, 0);
        runOn(0, &slot22SpecialMove);
        EXPECT_NE(commandMove(), kS22CounterStance);
        // The tag is the opponent's hit test delay, written as 5 on the frame the stance ends. It
        // was cleared just before, so the 5 belongs to that frame.
        EXPECT_EQ(rec8(1, S22::kHitTestDelay), 5);
    }
}

// On the battle frame a standing punch that meets the stance is taken over by the counter through
// the hit code's entry: the move goes on at its counter phase by strength, the punch does no damage,
// and the player is free again.
TEST_F(Slot22Test, AStandingPunchOnTheStanceIsTakenOverByTheCounter) {
    // The strength comes from the button and picks the counter: 0 goes to phase 0x0A and the
    // others to phase 8. The tests of the counter's speeds below show these as a jump and a dash.
    const struct {
        const char* name;
        u16 button;
        u8 strength, counterPhase;
    } rows[] = {{"light", kLightA, 0, 0x0A}, {"medium", kLightB, 2, 8}, {"strong", 0x0400, 4, 8}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        place(1);
        ASSERT_EQ(playUntilMove({kDown, kDownBack, static_cast<u16>(kBack | r.button)}), kS22CounterStance);
        ASSERT_EQ(commandMove(), kS22CounterStance);
        EXPECT_EQ(rec8(0, S22::kStrength), r.strength);
        // In the stance, the opponent steps in and punches.
        setRec16(1, S22::kX, static_cast<u16>(rec16(0, S22::kX) - 50));
        InputTimeline punch;
        punch.hold(1, 2, 1, kLightA);
        std::set<u8> phases;
        ASSERT_EQ(run(punch, 40,
                      [&] {
                          // The phases are collected only while the stance is the current move,
                          // because the same sub-state numbers also occur in other states.
                          if (commandMove() == kS22CounterStance)
                              phases.insert(rec8(0, S22::kSubState));
                      }),
                  "");
        EXPECT_TRUE(phases.count(r.counterPhase) != 0) << "never countered";
        // The vitality is still the full 144, so the punch that set off the counter has taken
        // nothing away.
        EXPECT_EQ(static_cast<s16>(rec16(0, S22::kVitality)), 144);
        EXPECT_TRUE(untilNeutral(600));
        EXPECT_EQ(addressSpaceFaults().calls, 0u);
    }
}

// The computer at level 1 against a human who stands idle until the computer takes up its stance,
// then walks in and punches: the punch that meets the stance is taken over by the counter, and
// every move ends.
TEST_F(Slot22Test, TheComputersStanceCountersAPunchingHuman) {
    pair(22, 0, 700, 480);
    setRec8(0, S22::kGaugeLevel, 1);
    setRec8(0, S22::kCpuControlled, 1);
    // The random state is set to a fixed value, so the computer makes the same choices in each run
    // and a failure can be repeated.
    write16(workRamGlobal(WorkRamGlobals::kRandomState), 0x2218);
    InputTimeline human;
    u32 frame = 0, counters = 0;
    u8 last = 0;
    EXPECT_EQ(runWithMoveLimit(human, 14400, 600,
                               [&] {
                                   // A record that falls below 60 is filled up to 144 again. This
                                   // keeps a knock-out from ending the fight before the computer
                                   // has had time to take up its stance.
                                   for (u32 n = 0; n < 2; ++n)
                                       if (static_cast<s16>(rec16(n, S22::kVitality)) < 60)
                                           setRec16(n, S22::kVitality, 144);
                                   // Outside the stance the phase is taken as 0. A move from 2 or
                                   // 4 to 6 is then counted only if both frames belong to the
                                   // stance.
                                   const u8 phase =
                                       commandMove() == kS22CounterStance ? rec8(0, S22::kSubState) : 0;
                                   // The stance goes on at phase 6 only through the counter's entry.
                                   counters += (last == 2 || last == 4) && phase == 6;
                                   last = phase;
                                   // Record 1 faces 1: raw 1 is its forward.
                                   u16 word = 0;
                                   if (phase == 2 || phase == 4) {
                                       const s16 dx = static_cast<s16>(rec16(0, S22::kX) - rec16(1, S22::kX));
                                       // The human walks in until 45 pixels or less remain, then
                                       // holds the light button for two frames out of four. The
                                       // pauses make each hold a new press, since a button that is
                                       // kept down is pressed only once.
                                       word = dx > 45 ? 1 : frame % 4 < 2 ? kLightA : 0;
                                   }
                                   // The word is written for a frame still to come, because the
                                   // current one has already been played when this is called.
                                   human.at(++frame + 1, 1, word);
                               }),
              "");
    EXPECT_GT(counters, 0u);
    EXPECT_EQ(addressSpaceFaults().calls, 0u);
}

TEST_F(Slot22Test, TheCounterByStrengthJumpsOrDashesAndFreezesAnAirborneOpponentLonger) {
    // Strength 0 jumps at 5.0 and 6.0 through phase 0x0A; 2 and 4 dash flat at 24.0 and 38.0
    // through phase 8. The opponent's freeze is 21 frames in the air and 14 on the floor, whatever
    // the strength.
    const struct {
        u8 strength;
        u8 opponentAirborne;
        u8 phase;
        double vx, vy;
        u8 freeze;
    } rows[] = {{0, 0, 0x0A, 5.0, 6.0, 14},
                {0, 1, 0x0A, 5.0, 6.0, 21},
                {2, 0, 8, 24.0, 0, 14},
                {4, 1, 8, 38.0, 0, 21}};
    for (const auto& r : rows) {
        SCOPED_TRACE(std::to_string(r.strength) + " " + std::to_string(r.opponentAirborne));
        place(1);
        startMove(kS22CounterStance, r.strength);
        ASSERT_EQ(play({0}), "");
        // A1 names the player who holds the stance, here record 0, so the entry moves it on to
        // phase 6 just as the hit code would. The step after it then picks the counter.
        gCpu.A1 = record(0);
        runOn(0, &slot22EnterMove18At06);
        setRec8(1, S22::kAirborne, r.opponentAirborne);
        runOn(0, &slot22SpecialMove);
        EXPECT_EQ(rec8(0, S22::kSubState), r.phase);
        EXPECT_EQ(rec32(0, S22::kVelX), fx(r.vx));
        EXPECT_EQ(rec32(0, S22::kVelY), fx(r.vy));
        // The player's own freeze is 14 in each row. Against an airborne opponent the player is
        // therefore free 7 frames earlier, 21 - 14.
        EXPECT_EQ(rec8(0, S22::kHitStopTimer), 14);
        EXPECT_EQ(rec8(1, S22::kHitStopTimer), r.freeze);
        // The counter's animation is 93 plus the strength, one after the stance's own: for
        // strength 2 the stance has 94 and the counter 95.
        EXPECT_EQ(rec32(0, S22::kFramePointer), set1(93u + r.strength));
        setRec8(1, S22::kAirborne, 0);
        EXPECT_TRUE(untilNeutral(600)) << "the counter ends";
    }
}

// --- move 0x0A, the leaping catch ---

// The start writes the whole scratch long as 0 and takes the air-catch height by the opponent's slot
// from the table the setting picks.
TEST_F(Slot22Test, TheLeapingCatchClearsItsScratchLongAndTakesTheCatchHeightByTheOpponent) {
    const BoardAddress settings = settingSwitchByteAddress(2);
    const u8 saved = read8(settings);
    // The limit depends on the opponent's slot and on bit 4 of the switch byte. Slot 11 gives 79
    // with the bit clear and 65 with it set; slot 31 gives 54 and 0. The same slot under both
    // settings shows that two tables are in use.
    const struct {
        u8 opponent;
        bool bit4;
        u16 height;
    } rows[] = {{0, false, 54}, {11, false, 79}, {11, true, 65},
                {25, true, 65}, {31, true, 0},   {31, false, 54}};
    for (const auto& r : rows) {
        SCOPED_TRACE(std::to_string(r.opponent) + (r.bit4 ? " set" : " clear"));
        // Only bit 4 is changed and the other switches keep their values. The byte lies outside
        // the player records, so place does not restore it and the saved value is written back
        // after the loop.
        write8(settings, r.bit4 ? saved | 0x10 : saved & ~0x10);
        place();
        setRec8(1, S22::kCharacterSlot, r.opponent);
        // The four bytes get a pattern without a zero byte in it, so clearing just a part of the
        // long would leave something to be seen.
        setRec32(0, S22::kMoveLong84, 0xA5A5A5A5u);
        setRec8(0, S22::kCounterHittable, 1);
        startMove(kS22Move0A, 2);
        runOn(0, &slot22SpecialMove);
        EXPECT_EQ(rec32(0, S22::kMoveLong84), 0u);
        EXPECT_EQ(rec16(0, S22::kCatchHeightLimit), r.height);
        EXPECT_EQ(rec8(0, S22::kCounterHittable), 0);
        EXPECT_EQ(rec8(0, S22::kSubState), 2);
        EXPECT_EQ(rec32(0, S22::kFramePointer), set1(23));
    }
    write8(settings, saved);
}

// The leap by strength; a human falling past the opponent with a heavy button and no direction
// dives, without one lands and slides with its strength's deceleration; both end free.
TEST_F(Slot22Test, TheLeapingCatchLeapsByStrengthThenDivesOrLands) {
    // The three rows without a button end in the landing, phase 0x0C; the last has strength 4
    // again but with heavy A, and ends in the dive, phase 0x0E. The slide value is not looked at
    // for the dive.
    const struct {
        u8 strength;
        u16 held;
        double vx, vy, ax, ay, slide;
        u8 ending;
    } rows[] = {{0, 0, 2.0, 7.0, 0, -0.34375, -0.21875, 0x0C},
                {2, 0, 5.0, 7.0, -0.0625, -0.4375, -0.28125, 0x0C},
                {4, 0, 5.5, 5.5, 0, -0.34375, -0.34375, 0x0C},
                {4, kHeavyA, 5.5, 5.5, 0, -0.34375, 0, 0x0E}};
    for (const auto& r : rows) {
        SCOPED_TRACE(std::to_string(r.strength) + " " + std::to_string(r.held));
        pair(22, 0, 300, 900); // the opponent far out of reach
        startMove(kS22Move0A, r.strength);
        ASSERT_TRUE(untilPhase(kS22Move0A, 4));
        EXPECT_EQ(rec8(0, S22::kAirborne), 1);
        EXPECT_EQ(rec32(0, S22::kVelX), fx(r.vx));
        EXPECT_EQ(rec32(0, S22::kVelY), fx(r.vy));
        EXPECT_EQ(rec32(0, S22::kAccelX), fx(r.ax));
        EXPECT_EQ(rec32(0, S22::kAccelY), fx(r.ay));
        ASSERT_TRUE(untilPhase(kS22Move0A, 6));
        u8 phase = 6;
        for (u32 f = 0; f < 200 && phase == 6; ++f) {
            // The button is let go on every second frame, so it is pressed anew again and again
            // while the leap falls, and the dive does not depend on one exact frame.
            ASSERT_EQ(play({f % 2 == 0 ? r.held : u16{0}}), ""); // a press on every other frame
            phase = rec8(0, S22::kSubState);
        }
        ASSERT_EQ(phase, r.ending);
        if (r.ending == 0x0C) {
            EXPECT_EQ(rec8(0, S22::kAirborne), 0);
            EXPECT_EQ(rec16(0, S22::kY), rec16(0, S22::kFloorY));
            EXPECT_EQ(rec32(0, S22::kFramePointer), set1(26));
            ASSERT_EQ(play({0}), "");
            // The deceleration is set one frame after the landing, hence the extra frame before it
            // is read. It differs by strength: -0.21875, -0.28125 and -0.34375.
            EXPECT_EQ(rec32(0, S22::kAccelX), fx(r.slide));
            EXPECT_EQ(rec8(0, S22::kCrouchPosture), 1);
        } else {
            EXPECT_EQ(rec32(0, S22::kFramePointer), set1(27));
            EXPECT_GT(rec16(0, S22::kY), rec16(0, S22::kFloorY) + 16) << "the dive starts in the air";
        }
        // The opponent's delay is cleared here, so the 4 or 5 found at the end was written by this
        // move's end and not left over from an earlier row.
        setRec8(1, S22::kHitTestDelay, 0);
        EXPECT_TRUE(untilNeutral(600));
        EXPECT_EQ(rec8(0, S22::kAirborne), 0);
        // Tagged with 5; the opponent's own part of that frame may count it down once.
        EXPECT_GE(rec8(1, S22::kHitTestDelay), 4) << "the opponent is tagged at the end";
        EXPECT_LE(rec8(1, S22::kHitTestDelay), 5);
    }
}

// The catch: an opponent in the air, or standing within the height limit, is caught in the air; a
// held one, or one farther below, on the ground. Each catch throws its opponent and ends free.
TEST_F(Slot22Test, TheLeapingCatchPicksItsCatchByTheOpponentAndThrowsIt) {
    // With a limit of 54, a standing opponent is caught in the air from 40 pixels above and on the
    // ground from 60. The second row is 60 above with the crouch byte set as well and still gives
    // the air catch, so being in the air comes before both other conditions.
    const struct {
        const char* name;
        u8 airborne, held;
        u16 above;
        u8 phase;
        u32 animation;
    } rows[] = {{"standing, near", 0, 0, 40, 0x0A, 25},
                {"in the air", 1, 1, 60, 0x0A, 25},
                {"held", 0, 1, 40, 8, 24},
                {"standing, far below", 0, 0, 60, 8, 24}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        pair(22, 0, 600, 600); // within the stand-in's reach
        setRec8(0, S22::kCpuControlled, 1);
        startMove(kS22Move0A, 2);
        runOn(0, &slot22SpecialMove);
        const u16 floor = rec16(0, S22::kFloorY);
        // The first step has run the move's start; the record is then put into phase 6, falling
        // slowly, right above the opponent. The height limit is written after the start, since the
        // start fills it in from the table.
        setRec8(0, S22::kSubState, 6);
        setRec8(0, S22::kAirborne, 1);
        setRec16(0, S22::kY, static_cast<u16>(floor + r.above));
        setRec32(0, S22::kVelX, 0);
        setRec32(0, S22::kVelY, fx(-1.0));
        setRec8(1, S22::kAirborne, r.airborne);
        setRec8(1, S22::kCrouchPosture, r.held);
        setRec16(0, S22::kCatchHeightLimit, 54);
        runOn(0, &slot22SpecialMove);
        setRec8(0, S22::kCpuControlled, 0); // the stand-in's script would take the record back
        ASSERT_EQ(rec8(0, S22::kSubState), r.phase);
        EXPECT_EQ(rec8(0, S22::kCatchStep), 0);
        EXPECT_EQ(rec32(0, S22::kFramePointer), set1(r.animation));
        // The opponent is put on the floor once the catch has been chosen, so the rest of the move
        // runs from the same state in each row.
        setRec8(1, S22::kAirborne, 0);
        bool thrown = false, reacted = false;
        // Both signs are kept once seen, because the catch step and the hit reaction last just
        // part of the time until neutral.
        EXPECT_TRUE(untilNeutral(600, [&] {
            thrown = thrown || rec8(0, S22::kCatchStep) >= 8;
            reacted = reacted || (rec32(1, S22::kRoutine) & 0xFFFF) == 0x0202;
        }));
        EXPECT_TRUE(thrown) << "the catch reaches its throw";
        EXPECT_TRUE(reacted) << "the opponent is thrown into its hit reaction";
        EXPECT_EQ(rec32(0, S22::kRoutine), 0x04000002u) << "the catch ends crouched";
        EXPECT_EQ(rec8(0, S22::kAirborne), 0);
    }
}

// --- the normal attacks, the round intro and the win poses ---

// The near attack by distance (the limit counts as near) for the computer and at other levels, by
// the stick's bit 0 for a human at level 1; a crouching attack by its own frames.
TEST_F(Slot22Test, TheNormalAttackPicksItsNearOrFarFrameByDistanceOrByTheStick) {
    // In the two human rows at level 1 the distance speaks against the stick: at 0 the far frame
    // is expected and at 500 the near one, so only bit 0 can have decided. In the standing rows
    // the near frame is the strength plus 3 times the group, and the far one comes after it: 4 + 3
    // * 2 = 10, then 11.
    const struct {
        const char* name;
        u8 cpu;
        s8 level;
        u16 distance;
        u8 strength, group, direction, stance;
        u32 frame;
    } rows[] = {{"computer at its limit", 1, 1, 44, 2, 0, 0, 0, 2},
                {"computer past its limit", 1, 1, 45, 2, 0, 1, 0, 3},
                {"human, level 1, bit 0 clear", 0, 1, 0, 2, 0, 0, 0, 3},
                {"human, level 1, bit 0 set", 0, 1, 500, 2, 0, 1, 0, 2},
                {"human, level 0, heavy, at its limit", 0, 0, 56, 4, 2, 0, 0, 10},
                {"human, level 0, heavy, past it", 0, 0, 57, 4, 2, 1, 0, 11},
                {"light, strength 0, near", 0, -1, 48, 0, 0, 0, 0, 0},
                {"crouching, heavy", 0, 0, 0, 4, 2, 0, 2, 17}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        place(r.level);
        setRec8(0, S22::kCpuControlled, r.cpu);
        setRec16(0, S22::kOpponentBoxDistance, r.distance);
        setRec8(0, S22::kStrength, r.strength);
        setRec8(0, S22::kButtonGroup, r.group);
        setRec8(0, S22::kStartDirection, r.direction);
        setRec8(0, S22::kStance, r.stance);
        setRec8(0, S22::kFacing, 1);
        setRec8(0, S22::kSubState, 0);
        setRec8(0, S22::kCounterHittable, 0);
        // The first call picks the frame and moves on to phase 2; the stance's hold byte is
        // written by the second call, so it is checked after that one.
        runOn(0, &slot22Action0A);
        EXPECT_EQ(rec32(0, S22::kFramePointer), animationStart(0, S22::kFrameBlockTable, r.frame));
        EXPECT_EQ(rec8(0, S22::kSubState), 2);
        EXPECT_EQ(rec8(0, S22::kCounterHittable), 1);
        EXPECT_EQ(rec8(0, S22::kFacing), 0) << "facing the saved way";
        runOn(0, &slot22Action0A);
        EXPECT_EQ(rec8(0, S22::kCrouchPosture), r.stance != 0 ? 1 : 0) << "the stance's hold byte";
    }
}

// Against slot 10 the intro is variant 6 unless the opponent is marked; against others one random
// bit picks 2 (with its type-57 effect) or 4. Every variant ends in neutral.
TEST_F(Slot22Test, TheIntroVariantFollowsTheOpponentAndEveryVariantEndsInNeutral) {
    // A mark field of 0 means that no mark is set. Each of the two marks alone is enough to turn
    // variant 6 into variant 2 against slot 10.
    const struct {
        const char* name;
        u8 opponent;
        u32 markField;
        std::set<u8> variants;
    } rows[] = {{"slot 10, unmarked", 10, 0, {6}},
                {"slot 10, +0x15D", 10, S22::kByte15D, {2}},
                {"slot 10, +0x122", 10, S22::kLargeKnockOut, {2}},
                {"slot 0", 0, 0, {2, 4}}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        std::set<u8> seen;
        // Twelve different random states are tried in each row. The set of variants seen must
        // match exactly, so against slot 0 both 2 and 4 have to turn up, and against slot 10 the
        // random bit must make no difference.
        for (u16 seed = 1; seed <= 12; ++seed) {
            place();
            setRec8(1, S22::kCharacterSlot, r.opponent);
            if (r.markField != 0)
                setRec8(1, r.markField, 1);
            write16(workRamGlobal(WorkRamGlobals::kRandomState), static_cast<u16>(seed * 0x1357));
            setRec32(0, S22::kRoutine, 0);
            chars2::ShownEffects shown;
            shown.start();
            runOn(0, &slot22RoundIntro);
            shown.observe();
            const u8 variant = rec8(0, S22::kAction);
            seen.insert(variant);
            EXPECT_EQ(rec8(0, S22::kSubState), 2);
            // Each variant opens with its own animation: 34 of table 0 for variant 2, the first of
            // table 1 for variant 4 and 50 of table 0 for variant 6.
            const BoardAddress first = variant == 2   ? animationStart(0, S22::kAnimationTable0, 34)
                                       : variant == 4 ? set1(0)
                                                      : animationStart(0, S22::kAnimationTable0, 50);
            EXPECT_EQ(rec32(0, S22::kFramePointer), first);
            EXPECT_EQ(shown.effects.count(57) != 0, variant == 2) << shown.describe();
            for (u32 f = 0; f < 600 && rec32(0, S22::kRoutine) != 0x00000002u; ++f)
                runOn(0, &slot22RoundIntro);
            EXPECT_EQ(rec32(0, S22::kRoutine), 0x00000002u);
        }
        EXPECT_EQ(seen, r.variants);
    }
}

// The pose's row by the fight state and the vitality; the choice itself ends the frame.
TEST_F(Slot22Test, TheWinPoseIsDrawnFromItsRowByFightStateAndVitality) {
    // The fight state is a global outside the player records, so it is saved here and written back
    // at the end; otherwise the 6 would stay for the tests that follow.
    const BoardAddress fightState = workRamGlobal(WorkRamGlobals::kFightState);
    const u16 saved = read16(fightState);
    // At fight state 0 the vitality decides: 128 still draws from the first row, 127 from the
    // second. At fight state 6 a row of its own is used even with the full 144.
    const struct {
        u16 fight;
        s16 vitality;
        std::set<u8> poses;
    } rows[] = {{0, 128, {2, 6, 8}}, {0, 127, {2, 4, 10}}, {6, 144, {2, 8, 10}}};
    for (const auto& r : rows) {
        SCOPED_TRACE(std::to_string(r.fight) + " " + std::to_string(r.vitality));
        place();
        write16(fightState, r.fight);
        setRec16(0, S22::kVitality, static_cast<u16>(r.vitality));
        // Pose 12, a human's sixth button, has no row here: it is drawn like no pose.
        for (const u8 held : {u8{0}, u8{12}}) {
            std::set<u8> seen;
            // The pose is drawn 64 times and the results are gathered in a set, which must equal
            // the row exactly. A pose from another row fails the test, and so does one that is
            // never drawn.
            for (int i = 0; i < 64; ++i) {
                setRec8(0, S22::kPose, held);
                setRec8(0, S22::kSubState, 0);
                runOn(0, &slot22WinPose);
                seen.insert(rec8(0, S22::kPose));
                // The sub-state is still 0 after the call: the pose is stored on this frame and
                // begins on the next one, where the stored value is found.
                EXPECT_EQ(rec8(0, S22::kSubState), 0);
            }
            EXPECT_EQ(seen, r.poses) << +held;
        }
    }
    EXPECT_EQ(addressSpaceFaults().calls, 0u);
    write16(fightState, saved);
}

// Pose 4 with every record fighting becomes 8; the pose waits for the slow motion, marks the done
// bit after its 60 frames and on its cue shows its type-57 effect, except against slot 10.
TEST_F(Slot22Test, TheWinPoseWaitsThenMarksItsDoneBitAndShowsItsEffect) {
    const BoardAddress fightState = workRamGlobal(WorkRamGlobals::kFightState);
    const BoardAddress slowMotion = workRamGlobal(WorkRamGlobals::kSlowMotionSteps);
    const BoardAddress done = workRamGlobal(WorkRamGlobals::kPlayersDoneMask);
    const u16 saved = read16(fightState);
    for (const u8 opponent : {u8{0}, u8{10}}) {
        SCOPED_TRACE(+opponent);
        place();
        setRec8(1, S22::kCharacterSlot, opponent);
        write16(fightState, 6);
        write8(slowMotion, 3);
        write8(done, 0);
        // Pose 4 is given by hand, so nothing is drawn. With the fight state at 6 the first call
        // replaces it by 8.
        setRec8(0, S22::kPose, 4);
        setRec8(0, S22::kSubState, 0);
        setRec8(0, S22::kPaletteEffect, 0);
        chars2::ShownEffects shown;
        shown.start();
        runOn(0, &slot22WinPose);
        EXPECT_EQ(rec8(0, S22::kPose), 8);
        // Five more frames with the slow motion at 3 must not get past phase 2. As soon as it is
        // 0, the next call starts the animation.
        for (int f = 0; f < 5; ++f)
            runOn(0, &slot22WinPose);
        EXPECT_EQ(rec8(0, S22::kSubState), 2) << "waiting for the slow motion";
        write8(slowMotion, 0);
        runOn(0, &slot22WinPose);
        EXPECT_EQ(rec32(0, S22::kFramePointer), animationStart(0, S22::kAnimationTable0, 0x26));
        u32 frames = 0;
        while (rec8(0, S22::kSubState) == 4 && frames < 100) {
            runOn(0, &slot22WinPose);
            ++frames;
        }
        // A timer of 60 that ends below 0 takes 61 steps: it reads 0 after the 60th and passes
        // below on the 61st.
        EXPECT_EQ(frames, 61u);
        // The done mask has one bit for each side, so side 0 gives 1 and side 1 gives 2. The mask
        // was cleared before, so no other bit may be set by the pose.
        EXPECT_EQ(read8(done), 1u << (rec8(0, S22::kSideIndex) & 7));
        for (int f = 0; f < 10; ++f) {
            runOn(0, &slot22WinPose);
            shown.observe();
        }
        EXPECT_EQ(rec8(0, S22::kSubState), 6);
        EXPECT_EQ(rec8(0, S22::kPaletteEffect), opponent == 10 ? 0 : 0x44);
        EXPECT_EQ(shown.effects.count(57), opponent == 10 ? 0u : 1u) << shown.describe();
    }
    write16(fightState, saved);
}

// --- the throws ---

// The ground throw by its group: the hold and its two hits, or the leap, its landing and the throw's
// jump; the human's stick bit 0 turns it, the computer faces by its place in the view. Each throws
// the opponent and leaves the throw state; a refused throw plays its whiff and recovers.
TEST_F(Slot22Test, TheGroundThrowsHoldOrLeapByGroupAndFaceByStickOrPlace) {
    // The light throw holds and ends crouched, 0x04000002; the heavy one leaps and ends standing,
    // 0x00000002. With the stick at 0 the light throw faces 0 and the heavy one 1. A facing of
    // 0xFE means that the row does not check it.
    const struct {
        const char* name;
        u8 group, cpu;
        u16 stick;
        s16 x;
        u8 facing;
        std::set<u8> phases;
        u32 end;
    } rows[] = {
        {"light", 0, 0, 0, 600, 0, {2, 6, 8, 0x0A, 0x0C}, 0x04000002},
        {"light, turned", 0, 0, 1, 600, 1, {2, 6, 8, 0x0A, 0x0C}, 0x04000002},
        {"heavy", 2, 0, 0, 600, 1, {2, 0x0E, 0x10, 0x12, 0x14, 0x16, 0x18}, 0x00000002},
        {"computer, right of the view's middle", 0, 1, 0, 0, 0xFE, {2, 6, 8, 0x0A, 0x0C}, 0x04000002},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        pair(22, 0, 600, 600);
        setRec8(0, S22::kButtonGroup, r.group);
        setRec8(0, S22::kCpuControlled, r.cpu);
        setRec16(0, S22::kDirectionInput, r.stick);
        setRec8(0, S22::kFacing, 0);
        setRec8(0, S22::kSubState, 0);
        const ThrowRun run = runThrow(0);
        std::set<u8> expected = r.phases;
        expected.insert(0);
        // The phases are checked in both directions: none may show that is not in the row, and
        // each one in the row must show. Phase 0 is allowed in addition, as it is the start.
        for (const u8 p : run.phases)
            EXPECT_TRUE(expected.count(p) != 0 || p == 0) << "phase " << +p;
        for (const u8 p : r.phases)
            EXPECT_TRUE(run.phases.count(p) != 0) << "phase " << +p;
        if (r.facing != 0xFE) {
            EXPECT_EQ(run.facing, r.facing);
        }
        EXPECT_TRUE(run.reacted);
        EXPECT_EQ(rec32(0, S22::kRoutine), r.end);
    }
    // The computer faces 0 beyond 192 pixels into its view, 1 short of it.
    for (const auto& [offset, facing] : {std::pair<s16, u8>{193, 0}, {192, 1}}) {
        SCOPED_TRACE(offset);
        pair(22, 0, 600, 600);
        setRec8(0, S22::kCpuControlled, 1);
        gCpu.A6 = record(0);
        // getObjectFrameBlock works on the record in A6 and leaves the address of its frame block
        // in A3. The view's left edge is read from there, so the two offsets are measured in the
        // view and not in the world.
        getObjectFrameBlock();
        const s16 x = static_cast<s16>(read16(gCpu.A3 + ScrollLayerField::kShownX) + offset);
        setRec16(0, S22::kX, static_cast<u16>(x));
        // Both records are moved to the same x, which keeps the opponent in reach at either
        // offset. Otherwise the throw could be refused and would have no held phase to read the
        // facing from.
        setRec16(1, S22::kX, static_cast<u16>(x));
        setRec8(0, S22::kButtonGroup, 0);
        setRec8(0, S22::kSubState, 0);
        EXPECT_EQ(runThrow(0).facing, facing);
    }
    // Refused: the opponent out of reach.
    pair(22, 0, 300, 900);
    setRec8(0, S22::kSubState, 0);
    const ThrowRun missed = runThrow(0);
    EXPECT_EQ(missed.phases, (std::set<u8>{2, 4}));
    EXPECT_FALSE(missed.reacted);
    EXPECT_EQ(rec32(0, S22::kRoutine), 0x00000002u);
}

// The air throws: the light one holds 12 frames and throws down; the heavy one holds, dives, hits
// and bounces only on the floor with its cue, then throws; out of reach it falls back to neutral.
TEST_F(Slot22Test, TheAirThrowsHoldThenThrowOrDiveAndMissOutOfReach) {
    // Stance 4 stands for the air throw. A successful light throw goes through phases 4, 6 and 8,
    // a heavy one through 0x0E to 0x16, and a miss shows phase 2.
    const struct {
        const char* name;
        u8 group;
        s16 x1;
        std::set<u8> phases;
        bool reacted;
    } rows[] = {{"light", 0, 600, {4, 6, 8}, true},
                {"heavy", 2, 600, {0x0E, 0x10, 0x12, 0x14, 0x16}, true},
                {"out of reach", 0, 900, {2}, false}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        pair(22, 0, 600, r.x1);
        setRec8(0, S22::kButtonGroup, r.group);
        setRec8(0, S22::kSubState, 0);
        setRec8(0, S22::kAirborne, 1);
        // The thrower is 40 pixels up and still rising at 2.0, with gravity set, so even the
        // missed throw has to fall by itself and land before it can leave the state.
        setRec16(0, S22::kY, static_cast<u16>(rec16(0, S22::kFloorY) + 40));
        setRec32(0, S22::kVelY, fx(2.0));
        setRec32(0, S22::kAccelY, fx(-0.5));
        setRec8(1, S22::kAirborne, 1);
        const ThrowRun run = runThrow(4);
        for (const u8 p : r.phases)
            EXPECT_TRUE(run.phases.count(p) != 0) << "phase " << +p;
        EXPECT_EQ(run.reacted, r.reacted);
        EXPECT_EQ(rec8(0, S22::kAirborne), 0);
        EXPECT_EQ(rec16(0, S22::kY), rec16(0, S22::kFloorY));
    }
}

// The heavy air throw's dive lands on a floor frame without its cue and keeps diving; the hit and
// the bounce come only with the cue.
TEST_F(Slot22Test, TheAirThrowsDiveHitsOnlyOnAFloorFrameWithItsCue) {
    for (const u8 cueValue : {u8{0}, u8{1}}) {
        SCOPED_TRACE(+cueValue);
        pair(22, 0, 600, 600);
        setRec32(0, S22::kRoutine, 0x00000402);
        setRec8(0, S22::kStance, 4);
        setRec8(0, S22::kSubState, 0x10);
        setRec8(0, S22::kAirborne, 1);
        // One pixel above the floor and falling at 2.0, the record reaches the floor in this one
        // step in both cases. Only the cue byte is different.
        setRec16(0, S22::kY, static_cast<u16>(rec16(0, S22::kFloorY) + 1));
        setRec32(0, S22::kVelY, fx(-2.0));
        setRec32(0, S22::kAccelY, 0);
        setRec32(0, S22::kVelX, 0);
        setRec8(0, S22::kFrameCue, cueValue);
        runOn(0, &slot22Throw);
        EXPECT_EQ(rec8(0, S22::kSubState), cueValue != 0 ? 0x12 : 0x10);
        // Without the cue the speed stays at -2.0 and the phase at 0x10, so the dive is tried
        // again on the next frame. With it the record bounces at 8.0. In both cases it is held on
        // the floor and marked as grounded.
        EXPECT_EQ(rec32(0, S22::kVelY), cueValue != 0 ? fx(8.0) : fx(-2.0));
        EXPECT_EQ(rec16(0, S22::kY), rec16(0, S22::kFloorY));
        EXPECT_EQ(rec8(0, S22::kAirborne), 0);
    }
}

// The light air throw's fall after its impact drops straight down whatever drift the jump left,
// and lands in neutral on the floor.
TEST_F(Slot22Test, TheLightAirThrowFallsStraightDownWhateverTheJumpsDrift) {
    for (const s32 drift : {0, 3, -3}) {
        SCOPED_TRACE(drift);
        pair(22, 0, 600, 600);
        setRec32(0, S22::kRoutine, 0x00000402);
        setRec8(0, S22::kStance, 4);
        setRec8(0, S22::kButtonGroup, 0);
        setRec8(0, S22::kSubState, 0);
        setRec8(0, S22::kAirborne, 1);
        setRec16(0, S22::kY, static_cast<u16>(rec16(0, S22::kFloorY) + 40));
        setRec32(0, S22::kVelX, fx(drift));
        setRec32(0, S22::kAccelY, fx(-0.5));
        setRec8(1, S22::kAirborne, 1);
        int fallFrames = 0;
        u16 fallX = 0;
        for (int f = 0; f < 600 && (rec32(0, S22::kRoutine) & 0xFFFF) == 0x0402; ++f) {
            const u8 phase = rec8(0, S22::kSubState);
            // The x is taken before the first step of phase 8, so a drift used even once in the
            // fall would already show in the comparison after the loop.
            if (phase >= 8 && fallFrames++ == 0)
                fallX = rec16(0, S22::kX);
            runOn(0, &slot22Throw);
        }
        // More than one frame of the fall must have been seen, since with a single frame the equal
        // x would say little about a drift that adds up.
        ASSERT_GT(fallFrames, 1) << "the throw reached its fall";
        EXPECT_EQ(rec16(0, S22::kX), fallX);
        EXPECT_EQ(rec32(0, S22::kRoutine), 0x00000002u);
        EXPECT_EQ(rec8(0, S22::kAirborne), 0);
        EXPECT_EQ(rec16(0, S22::kY), rec16(0, S22::kFloorY));
        // The fraction of the height is cleared on landing as well, so the record stands exactly
        // on the floor and not part of a pixel above it.
        EXPECT_EQ(rec16(0, S22::kPosY), 0);
    }
}

// --- move 0x18's later steps, the move slots 30 and 31 run ---

// Puts record 0 at move 0x18's sub-state `phase` with strength `s` and runs one step.
#define RUN_TAIL_STEP(phase, s)                                                                              \
    do {                                                                                                     \
        startMove(kS22CounterStance, s);                                                                     \
        setRec8(0, S22::kSubState, phase);                                                                   \
        runOn(0, &slot22SpecialMove);                                                                        \
    } while (0)

TEST_F(Slot22Test, TheCounterTablesLaterStartTakesItsHoldFromTheEntryAndItsAnimationByStrength) {
    // The animation is 60 plus twice the strength, which gives 60, 64 and 68.
    for (const auto& [s, animation] : {std::pair<u8, u32>{0, 60}, {2, 64}, {4, 68}}) {
        SCOPED_TRACE(+s);
        place();
        RUN_TAIL_STEP(0x12, s);
        EXPECT_EQ(rec8(0, S22::kSubState), 0x14);
        // The crouch byte takes the number of the step itself, 0x12, and not a plain 1, so code
        // that reads it should treat it as zero or not zero.
        EXPECT_EQ(rec8(0, S22::kCrouchPosture), 0x12);
        EXPECT_EQ(rec32(0, S22::kFramePointer), set1(animation));
    }
}

// The take-off on a zero cue: a 32nd of the gap to the opponent whichever side it stands, 11.0 up;
// the dive on a cue by strength.
TEST_F(Slot22Test, TheLaterTakeOffAndDiveTakeTheirValuesByStrength) {
    // With the opponent 320 pixels away the take-off speed is 320 / 32 = 10.0, with 160 it is 5.0
    // and with 64 it is 2.0. The second row has the opponent on the other side, at larger x, and
    // the speed is still positive because the gap is taken without its sign.
    const struct {
        u8 strength;
        s16 x1;
        double takeOffAx, diveVx, diveAx, diveVy;
    } rows[] = {{0, 736 - 320, -0.0625, 8.0, -0.0625, -6.5},
                {2, 736 + 160, -0.09375, 9.0, -0.09375, -7.0},
                {4, 736 - 64, -0.125, 10.0, -0.125, -7.5}};
    for (const auto& r : rows) {
        SCOPED_TRACE(+r.strength);
        place();
        setRec16(1, S22::kX, static_cast<u16>(r.x1));
        setRec8(0, S22::kFrameCue, 0);
        startMove(kS22CounterStance, r.strength);
        setRec8(0, S22::kSubState, 0x14);
        for (int f = 0; f < 10 && rec8(0, S22::kSubState) == 0x14; ++f)
            runOn(0, &slot22SpecialMove);
        ASSERT_EQ(rec8(0, S22::kSubState), 0x16);
        const s32 gap = std::abs(static_cast<s32>(rec32(1, S22::kPosX) - rec32(0, S22::kPosX)));
        // The gap is in 16.16, so a shift by 5 divides by 32 and keeps the fraction of the speed.
        EXPECT_EQ(rec32(0, S22::kVelX), static_cast<u32>(gap) >> 5);
        EXPECT_EQ(rec32(0, S22::kAccelX), fx(r.takeOffAx));
        EXPECT_EQ(rec32(0, S22::kVelY), fx(11.0));
        EXPECT_EQ(rec32(0, S22::kAccelY), fx(-0.34375));
        EXPECT_EQ(rec8(0, S22::kAirborne), 1);
        // The phases between the take-off and the dive are skipped by writing 0x1E directly. The
        // dive's values depend on the strength: each step of 2 adds 1.0 forward and 0.5 downward.
        setRec8(0, S22::kSubState, 0x1E);
        for (int f = 0; f < 10 && rec8(0, S22::kSubState) == 0x1E; ++f) {
            setRec32(0, S22::kFramePointer, set1(0)); // the neutral animation's first frame has its cue
            runOn(0, &slot22SpecialMove);
        }
        ASSERT_EQ(rec8(0, S22::kSubState), 0x20);
        EXPECT_EQ(rec32(0, S22::kVelX), fx(r.diveVx));
        EXPECT_EQ(rec32(0, S22::kAccelX), fx(r.diveAx));
        EXPECT_EQ(rec32(0, S22::kVelY), fx(r.diveVy));
        EXPECT_EQ(rec32(0, S22::kAccelY), fx(-0.5));
    }
}

// The dash takes world-axis x values by strength and marks a hit that connected; held at the wall it
// faces it stops at once into its slide.
TEST_F(Slot22Test, TheLaterDashRunsInWorldAxesAndStopsAtTheWallItFaces) {
    // The two rows differ in facing and contact together. A contact of 1, a hit that connected,
    // marks the opponent's fall with 0xFF; a blocked one, 0xFF, leaves the mark at 0.
    for (const auto& [facing, contact, mark] : {std::tuple<u8, u8, u8>{0, 1, 0xFF}, {1, 0xFF, 0}}) {
        SCOPED_TRACE(+facing);
        place();
        startMove(kS22CounterStance, 2);
        setRec8(0, S22::kSubState, 0x22);
        setRec8(0, S22::kFacing, facing);
        setRec8(0, S22::kSavedFacing, facing); // a frame byte turns the dash to the saved facing
        setRec8(0, S22::kAttackContact, contact);
        setRec8(0, S22::kDownHitMode, 0);
        for (int f = 0; f < 10 && rec8(0, S22::kSubState) == 0x22; ++f)
            runOn(0, &slot22SpecialMove);
        ASSERT_EQ(rec8(0, S22::kSubState), 0x24);
        EXPECT_EQ(rec32(0, S22::kVelX), facing == 0 ? fx(-12.0) : fx(12.0));
        EXPECT_EQ(rec8(0, S22::kDownHitMode), mark);
        // The contact is used up when the dash starts, so the hit before it is not taken for one
        // made by the dash itself.
        EXPECT_EQ(rec8(0, S22::kAttackContact), 0);
        EXPECT_EQ(rec8(0, S22::kScriptTimer), 6);
        setRec8(0, S22::kAirborne, 1);
        setRec16(0, S22::kY, static_cast<u16>(rec16(0, S22::kFloorY) + 30));
        // The wall byte has one bit for each facing: bit 0 for facing 0 and bit 1 for facing 1.
        // The bit set here is the one for the wall the dash runs toward.
        setRec8(0, S22::kEdgeContact, static_cast<u8>(1u << facing));
        runOn(0, &slot22SpecialMove);
        EXPECT_EQ(rec8(0, S22::kSubState), 0x26);
        // The record was put 30 pixels up before this step and must stand on the floor after it,
        // so stopping at the wall also brings it down. The slide then starts at 4.0.
        EXPECT_EQ(rec16(0, S22::kY), rec16(0, S22::kFloorY));
        EXPECT_EQ(rec32(0, S22::kVelX), fx(4.0));
        EXPECT_EQ(rec32(0, S22::kFramePointer), set1(67));
    }
}

// The hop ends when its timer passes below 0; the landing then ends in state 04 with the opponent
// tagged.
TEST_F(Slot22Test, TheLaterHopCountsItsTimerAndTheLandingEndsInState04) {
    place();
    startMove(kS22CounterStance, 4);
    setRec8(0, S22::kSubState, 0x2C);
    // A timer of 2 lasts three frames, because it goes to 1, then 0, then below 0. The speeds are
    // 0, so the hop cannot end by reaching the floor.
    setRec8(0, S22::kScriptTimer, 2);
    setRec8(0, S22::kAirborne, 1);
    setRec16(0, S22::kY, static_cast<u16>(rec16(0, S22::kFloorY) + 60));
    setRec32(0, S22::kVelY, 0);
    setRec32(0, S22::kAccelY, 0);
    int frames = 0;
    while (rec8(0, S22::kSubState) == 0x2C && frames < 10) {
        runOn(0, &slot22SpecialMove);
        ++frames;
    }
    EXPECT_EQ(frames, 3);
    // From the landing phase 0x32 the record falls at 8.0 from where the hop left it, about 60
    // pixels up, and the limit of 200 frames leaves ample time for that.
    setRec8(0, S22::kSubState, 0x32);
    setRec32(0, S22::kVelY, fx(-8.0));
    setRec8(1, S22::kHitTestDelay, 0);
    for (int f = 0; f < 200 && commandMove() == kS22CounterStance; ++f)
        runOn(0, &slot22SpecialMove);
    EXPECT_EQ(rec32(0, S22::kRoutine), 0x04000002u);
    EXPECT_EQ(rec8(0, S22::kAirborne), 0);
    EXPECT_EQ(rec8(1, S22::kHitTestDelay), 5);
}
#undef RUN_TAIL_STEP

// --- from input on the battle frame ---

// Every command at each strength of its buttons starts its move with its state and strength, shows
// its effect and ends free within 600 frames, against the neutral character.
TEST_F(Slot22Test, EveryCommandFromInputStartsShowsItsEffectAndEndsFree) {
    // Each pair holds a button and the strength it stands for, so a command can be tried with its
    // three buttons. The homing flight below has a list of its own with heavy A at strength 4,
    // since it does not go by the button.
    const std::vector<std::pair<u16, u8>> light = {{kLightA, 0}, {kLightB, 2}, {0x0400, 4}};
    const std::vector<std::pair<u16, u8>> heavy = {{kHeavyA, 0}, {0x2000, 2}, {kHeavyC, 4}};
    // The words are built by a function because the button has to be ORed onto the last frame of
    // the command. A row's level is one that allows its move.
    const struct Row {
        const char* name;
        s8 level;
        std::function<std::vector<u16>(u16)> words;
        std::vector<std::pair<u16, u8>> presses;
        u8 move;
        u32 state;
        std::set<u8> effects;
        bool rises; // leaves the floor (move 6 dashes along it)
    } rows[] = {
        {"rising strike",
         0,
         [](u16 b) {
             return std::vector<u16>{kFwd, kDown, static_cast<u16>(kDownFwd | b)};
         },
         heavy,
         kS22RisingStrike,
         0x000E0002,
         {},
         true},
        {"move 6",
         1,
         [](u16 b) {
             return std::vector<u16>{kDown, kDownFwd, static_cast<u16>(kFwd | b)};
         },
         heavy,
         kS22Move06,
         0x000E0002,
         {},
         false},
        {"leaping catch",
         0,
         [](u16 b) {
             return std::vector<u16>{kDownBack, kDown, kDownFwd, static_cast<u16>(kUpFwd | b)};
         },
         light,
         kS22Move0A,
         0x000E0002,
         {},
         true},
        {"move 8",
         -1,
         [](u16 b) {
             return std::vector<u16>{kFwd, kDownFwd, kDown, kDownBack, static_cast<u16>(kBack | b)};
         },
         light,
         kS22Move08,
         0x000E0002,
         {},
         true},
        {"counter stance",
         1,
         [](u16 b) {
             return std::vector<u16>{kDown, kDownBack, static_cast<u16>(kBack | b)};
         },
         light,
         kS22CounterStance,
         0x000E0002,
         {},
         false},
        {"gauge rush",
         0,
         [](u16 b) {
             return std::vector<u16>{kDown, kDownFwd, kFwd, kDown, static_cast<u16>(kDownFwd | b)};
         },
         heavy,
         kS22Move0C,
         0x00100002,
         {7},
         true},
        {"gauge leap",
         0,
         [](u16 b) {
             return std::vector<u16>{kDown, kDownBack, kBack, kDown, static_cast<u16>(kDownBack | b)};
         },
         heavy,
         kS22Move10,
         0x00100002,
         {7},
         true},
        {"homing flight",
         0,
         [](u16 b) {
             return charged(kDownBack, {kDownFwd, kDownBack, static_cast<u16>(kUp | b)});
         },
         {{kHeavyA, 4}},
         kS22HomingFlight,
         0x00100002,
         {7},
         true},
    };
    for (const Row& r : rows) {
        for (const auto& [button, strength] : r.presses) {
            SCOPED_TRACE(std::string(r.name) + " with " + std::to_string(button));
            place(r.level);
            // The opponent is placed 160 pixels in front, toward smaller x, so moves are tried at
            // the same distance whatever their speed.
            setRec16(1, S22::kX, static_cast<u16>(rec16(0, S22::kX) - 160));
            s16 highest = 0;
            const CommandRun run = runCommand(r.words(button), {}, [&] {
                // The greatest height above the floor is kept over the whole run, since the record
                // is back on the floor when the move has ended. It starts at 0, so a move that
                // stays on the ground gives exactly 0.
                highest =
                    std::max<s16>(highest, static_cast<s16>(rec16(0, S22::kY) - rec16(0, S22::kFloorY)));
            });
            ASSERT_EQ(run.move, r.move);
            EXPECT_EQ(run.state, r.state);
            EXPECT_EQ(run.strength, strength);
            EXPECT_TRUE(run.ended) << run.shown.describe();
            for (const u8 e : r.effects)
                EXPECT_TRUE(run.shown.effects.count(e) != 0) << +e << ": " << run.shown.describe();
            // The comparison works both ways: a move marked as rising must leave the floor, and
            // move 6 and the counter stance must not.
            EXPECT_EQ(highest > 0, r.rises) << "highest " << highest;
            EXPECT_EQ(addressSpaceFaults().calls, 0u);
        }
    }
}

// --- the computer ---

TEST_F(Slot22Test, TheComputersMoveTestsFollowTheSlotsConditions) {
    // The rows stand in pairs around a condition. Move 0 needs a stock, move 0x0C fails with a
    // gauge of 47 and passes with 48, and move 0x10 with 48 passes at level 0 but not at level 1.
    // Move 6 is refused only while airborne and falling: a speed of -1 on the ground does not
    // matter, nor does 0 in the air.
    const struct {
        u8 move;
        s8 level;
        u16 gauge;
        u8 stock;
        u8 airborne;
        s16 vy;
        bool yes;
    } rows[] = {
        {kS22Move00, 0, 0, 0, 0, 0, false},          {kS22Move00, 0, 0, 1, 0, 0, true},
        {kS22ButtonPair, -1, 0, 0, 0, 0, true},      {kS22Move06, 0, 0, 0, 1, -1, false},
        {kS22Move06, 0, 0, 0, 1, 0, true},           {kS22Move06, 0, 0, 0, 0, -1, true},
        {kS22Move0C, 1, 48, 0, 0, 0, true},          {kS22Move0C, 0, 47, 0, 0, 0, false},
        {kS22GaugeEntry, 1, 0, 0, 0, 0, true},       {kS22Move10, 0, 48, 0, 0, 0, true},
        {kS22Move10, 1, 48, 0, 0, 0, false},         {kS22HomingFlight, 0, 47, 0, 0, 0, false},
        {kS22HomingFlightCpu, 0, 48, 0, 0, 0, true}, {kS22AirMove, 1, 0, 0, 0, 0, false},
        {kS22CounterStance, 1, 0, 0, 0, 0, true},    {kS22CounterStance, 0, 0, 0, 0, 0, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::to_string(r.move) + " level " + std::to_string(r.level));
        place(r.level, r.gauge);
        setRec8(0, S22::kSetupPermission, r.stock);
        setRec8(0, S22::kAirborne, r.airborne);
        setRec16(0, S22::kVertSpeed, static_cast<u16>(r.vy));
        // The move to be tested is passed in the record's move number, and the answer comes back
        // in the result flag.
        setRec8(0, S22::kSpecialMoveNumber, r.move);
        runOn(0, &slot22CpuMoveTest);
        EXPECT_EQ(gCpu.flagResult != 0, r.yes);
    }
}

// --- movement and bad data ---

TEST_F(Slot22Test, ItsWalkAndJumpTablesHoldTheSlotsValuesAtEveryLevel) {
    // The same conversion to 16.16 as fx in the fixture. Each table has 32 slots: 8 bytes a slot
    // for walking, backward then forward, and 64 a slot for jumping, made of 4 sets of 4 longs.
    const auto f = [](double v) { return static_cast<u32>(static_cast<s32>(v * 65536.0)); };
    const u32 walk[3][2] = {{f(-3.875), f(2.875)}, {f(-4), f(3)}, {f(-3.9375), f(2.9375)}};
    // A set is x speed, y speed, x acceleration and y acceleration. In the two sets with an x
    // speed the acceleration has the opposite sign, so the drift slows during the jump. The jump
    // values are the same in the three tables, while the walk speeds differ.
    const u32 sets[4][4] = {{0, f(7.5), 0, f(-0.3125)},
                            {0, f(7.5), 0, f(-0.3125)},
                            {f(-3.5), f(7.3125), f(0.01953125), f(-0.3125)},
                            {f(4), f(7.5625), f(-0.01953125), f(-0.3125)}};
    const auto table = [](u32 offset) {
        return read32(convertedDataAddress(kPlayersDataSectionOffset + offset));
    };
    for (u32 t = 0; t < 3; ++t) {
        SCOPED_TRACE(t);
        // For slot 22 the walk entry lies 8 * 22 = 176 bytes into its 256-byte table, and the jump
        // sets lie 64 * 22 = 1408 bytes into their 2048-byte table.
        EXPECT_EQ(table(PlayersData::kWalkSpeedTables + 256 * t + 8 * 22), walk[t][0]);
        EXPECT_EQ(table(PlayersData::kWalkSpeedTables + 256 * t + 8 * 22 + 4), walk[t][1]);
        for (u32 set = 0; set < 4; ++set)
            for (u32 i = 0; i < 4; ++i)
                EXPECT_EQ(table(PlayersData::kJumpTables + 2048 * t + 64 * 22 + 16 * set + 4 * i),
                          sets[set][i])
                    << set << " " << i;
    }
}

TEST_F(Slot22Test, AMovePastItsTableIsCountedAndDoesNothing) {
    place();
    // Move numbers go up in twos and the counter stance is 0x18, so 0x1A is the first number after
    // it.
    startMove(0x1A, 0);
    const u32 state = rec32(0, S22::kRoutine), before = addressSpaceFaults().calls;
    {
        // With the assertions off, the bad number is counted as one fault and the state long stays
        // as it was. The braces end this setting before the second part turns the assertions on.
        BadJumpAssertionsOff off;
        runOn(0, &slot22SpecialMove);
    }
    EXPECT_EQ(addressSpaceFaults().calls, before + 1);
    EXPECT_EQ(rec32(0, S22::kRoutine), state);
    clearAddressSpaceFaults();
    {
        const board::BadJumpAssertionsOn asserting;
        // With the assertions on, the same call must end the process with a message that contains
        // "slot 22". gtest runs it in a child process, so the records of this test are not
        // affected.
        EXPECT_DEATH(runOn(0, &slot22SpecialMove), "slot 22");
    }
}

// Both sides are played by the computer, so moves begin from its own choices and not from prepared
// states. The longest move is reported through `longest` and has to stay below the same 600 frames
// that the other tests use as a limit.
TEST_F(Slot22Test, ComputersPlayItAgainstTheNeutralCharacterAndEndEveryMove) {
    u32 longest = 0;
    EXPECT_EQ(computersFight(22, 0, longest), "");
    EXPECT_LT(longest, 600u);
}

} // namespace
} // namespace slot22_test
