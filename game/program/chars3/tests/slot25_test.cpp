/*
 * Plays slot 25's inputs frame by frame, or runs one of its routines directly, and compares the
 * fields left in the record with expected values. Input tests pass a list of words to play and
 * stop on the frame a move shows up in the record. The reversal, computer and set-up tests fill in
 * the fields a routine needs, call it through runOn and look at the record or gCpu. Many fields
 * are first given a value other than the expected one, so a write that does not happen is noticed.
 * The last tests cover table data and a move number outside the tables.
 */
#include "game/program/base/address_space.h"
#include "game/program/base/cpu_registers.h"
#include "game/program/base/object_records.h"
#include "game/program/base/routine_table.h"
#include "game/program/chars1/testing/slot_fight.h"
#include "game/program/chars2/chars2_data.h"
#include "game/program/chars3/chars3_data.h"
#include "game/program/chars3/slot25_character.h"
#include "game/program/players/player_record.h"
#include "game/program/players/players_data.h"
#include "game/program/services/object_pools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace slot25_test {
namespace {

using namespace board;
using namespace fight;
using S25 = Slot25Field;

// Raw directions of a record facing 0, and the buttons.
constexpr u16 kBack = 1, kFwd = 2, kDown = 4, kUp = 8, kDownBack = 5, kDownFwd = 6;
// Buttons use the bits above the directions, so a frame's word is simply a direction ORed with
// buttons. kHeavies covers 0x1000, 0x2000 and 0x4000 together.
constexpr u16 kLightA = 0x0100, kLightB = 0x0200, kLightC = 0x0400, kHeavyA = 0x1000, kHeavies = 0x7000;
constexpr u16 kButton15 = 0x8000;

// Slot 25 against slot 0 with its command input in its row: its moves are not in its column yet,
// so a test stops on the frame a move starts.
class Slot25Test : public chars1::SlotFightTest {
protected:
    // The command input is written after the game data is loaded, so the load cannot replace it.
    // Faults are cleared after the loading, so the counts a test compares start from zero. A
    // failed ASSERT here keeps the test body from running.
    void SetUp() override {
        SlotFightTest::SetUp();
        ASSERT_TRUE(registerChars2Data());
        ASSERT_TRUE(registerChars3Data());
        loadConvertedGameData();
        ASSERT_TRUE(writeCharacterRoutine(CharacterRow::commandInputRow, 25, &slot25CommandInput));
        clearAddressSpaceFaults();
        place();
    }
    void TearDown() override {
        loadConvertedGameData();
        SlotFightTest::TearDown();
    }
    // The level is a signed value kept in a byte: -1 is stored as 0xFF. A test that calls this
    // again in a loop starts each row from the same positions, level and gauge.
    static void place(s8 level = 0, u16 gauge = 144) {
        pair(25, 0, 736, 544);
        setRec8(0, S25::kGaugeLevel, static_cast<u8>(level));
        setRec16(0, S25::kGauge, gauge);
    }
    // The move number is only meaningful while the mode is 0 and the action is 0x0E or 0x10, so
    // outside those states the result is -1. A real number comes from an unsigned byte and cannot
    // be confused with it.
    static int commandMove() {
        const u8 action = rec8(0, S25::kAction);
        return rec8(0, S25::kMode) == 0 && (action == 0x0E || action == 0x10)
                   ? rec8(0, S25::kSpecialMoveNumber)
                   : -1;
    }
    // Adds two neutral frames to its own copy of the words, so a move that starts just after the
    // last input is still caught. It returns at the first started move and plays nothing further;
    // -1 means the words ran out. EXPECT is used because ASSERT cannot return from a function with
    // a result.
    static int playUntilMove(std::vector<u16> words) {
        words.insert(words.end(), {0, 0});
        for (const u16 w : words) {
            EXPECT_EQ(play({w}), "");
            if (commandMove() >= 0)
                return commandMove();
        }
        return -1;
    }
    // Holds one direction for 64 frames to build the charge, then appends the rest of the command:
    // with a single final word the list is 65 frames long.
    static std::vector<u16> charged(u16 held, std::vector<u16> then) {
        std::vector<u16> words(64, held);
        words.insert(words.end(), then.begin(), then.end());
        return words;
    }
};

// Plays each command at levels -1, 0 and 1, including the levels at which its move must not start.
TEST_F(Slot25Test, EachCommandStartsItsMoveAtTheLevelsThatAllowIt) {
    const struct Row {
        const char* name;
        std::vector<u16> words;
        u8 move;
        u32 state;
        std::vector<s8> levels;
    } rows[] = {
        {"command 14", charged(kBack, {kFwd, kBack, kFwd | kLightA}), kS25Move0A, 0x00100002, {-1, 0}},
        {"command 11", charged(kDownBack, {kDownFwd, kDownBack, kUp | kHeavyA}), kS25Move10, 0x00100002, {0}},
        {"command 21", charged(kBack, {kFwd | kLightA}), kS25Move08, 0x000E0002, {-1, 0, 1}},
        {"command 20", charged(kBack, {kFwd | kHeavyA}), kS25Move0C, 0x000E0002, {-1, 0, 1}},
        {"command 18", charged(kDown, {kUp | kHeavyA}), kS25Move0E, 0x000E0002, {-1, 0, 1}},
    };
    for (const Row& r : rows) {
        for (const s8 level : {s8{-1}, s8{0}, s8{1}}) {
            SCOPED_TRACE(std::string(r.name) + " at level " + std::to_string(level));
            place(level);
            setRec8(0, S25::kFacing, 1); // turned from the saved facing 0
            // Cleared so that the 1 expected below can only come from the start of the move.
            setRec8(0, S25::kCounterHittable, 0);
            const int move = playUntilMove(r.words);
            // At a level that forbids the move, the test only asks that this move is not the one
            // started. Another may start instead: command 14's input also contains a charged back,
            // a forward and a light button, much like command 21's.
            if (std::find(r.levels.begin(), r.levels.end(), level) == r.levels.end()) {
                EXPECT_NE(move, r.move);
                continue;
            }
            ASSERT_EQ(move, r.move);
            // The mask drops the top byte and the high half of the low byte, so only the action,
            // the byte below it and the low four bits are compared.
            EXPECT_EQ(rec32(0, S25::kRoutine) & 0x00FFFF0Fu, r.state);
            EXPECT_EQ(rec8(0, S25::kFacing), 0);
            EXPECT_EQ(rec8(0, S25::kCounterHittable), 1);
        }
    }
}

// Command 14's weight is the strongest light button's: 4, 2 or 1.
TEST_F(Slot25Test, CommandFourteenWeighsTheStrongestLightButton) {
    // The highest button bit decides, not the sum: 0x0100 with 0x0400 gives 4 rather than 5, and
    // 0x0100 with 0x0200 gives 2.
    for (const auto& [buttons, weight] : {std::pair<u16, u8>{kLightA, 1},
                                          {kLightB, 2},
                                          {kLightC, 4},
                                          {kLightA | kLightC, 4},
                                          {kLightA | kLightB, 2}}) {
        SCOPED_TRACE(buttons);
        place(0);
        setRec8(0, S25::kButtonWeight, 0);
        ASSERT_EQ(playUntilMove(charged(kBack, {kFwd, kBack, static_cast<u16>(kFwd | buttons)})), kS25Move0A);
        EXPECT_EQ(rec8(0, S25::kButtonWeight), weight);
    }
}

// All three heavy buttons: move 2 with the stick's bit 0 when the gauge mode runs or +0x23E is 0,
// move 0 without it; a refused move 2 passes on to button 15.
TEST_F(Slot25Test, TheThreeHeavyButtonsStartMove0OrWithTheStickMove2) {
    const struct {
        const char* name;
        u16 stick, extra;
        u8 gaugeMode, cancelKeep, stock;
        int move;
    } rows[] = {{"no stick", 0, 0, 0, 1, 0, kS25Move00},
                {"stick, +0x23E clear", kBack, 0, 0, 0, 0, kS25Move02},
                {"stick, gauge mode", kBack, 0, 1, 1, 0, kS25Move02},
                {"stick, refused", kBack, 0, 0, 1, 0, -1},
                {"stick, refused, button 15 with a stock", kBack, kButton15, 0, 1, 1, kS25Move12}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        place(0);
        setRec8(0, S25::kGaugeModeActive, r.gaugeMode);
        setRec8(0, S25::kCancelKeepB, r.cancelKeep);
        setRec8(0, S25::kSetupPermission, r.stock);
        // Values to be left alone. Unlike the charged commands above, which set the
        // counter-hittable byte to 1, moves 0 and 2 must keep this 0 and the strength of 9.
        setRec8(0, S25::kCounterHittable, 0);
        setRec8(0, S25::kStrength, 9);
        // The stick goes in one frame before the buttons, so the heavies are newly pressed on the
        // second word. No neutral frames follow, so the move has to start on one of these two
        // frames.
        std::vector<u16> words = {r.stick, static_cast<u16>(r.stick | kHeavies | r.extra)};
        int move = -1;
        for (const u16 w : words) {
            // The gauge mode and the cancel byte as the row sets them, whatever the frame did.
            setRec8(0, S25::kGaugeModeActive, r.gaugeMode);
            setRec8(0, S25::kCancelKeepB, r.cancelKeep);
            ASSERT_EQ(play({w}), "");
            if ((move = commandMove()) >= 0)
                break;
        }
        EXPECT_EQ(move, r.move);
        if (r.move == kS25Move00 || r.move == kS25Move02) {
            EXPECT_EQ(rec8(0, S25::kCounterHittable), 0) << "not written";
            EXPECT_EQ(rec8(0, S25::kStrength), 9) << "not written";
        }
    }
}

// The computer's reversal: at level 0 move 0x16 at strength 4, the opponent frozen 21 and the
// player safe 25 frames; at other levels move 0x14 with the strength kept, 22 and 26.
TEST_F(Slot25Test, TheReversalByLevelStartsMove16OrMove14) {
    // The last row calls the other entry at level 0 and still gets move 0x14, so the choice by
    // level belongs to slot25EnterMove16 alone. In each row the player's invulnerable time is four
    // frames longer than the opponent's freeze: 25 against 21, 26 against 22.
    const struct {
        s8 level;
        Routine row;
        u8 move, strength, safe, freeze;
    } rows[] = {{0, &slot25EnterMove16, kS25Move16, 4, 25, 21},
                {1, &slot25EnterMove16, kS25Move14, 2, 26, 22},
                {-1, &slot25EnterMove16, kS25Move14, 2, 26, 22},
                {0, &slot25EnterMove14, kS25Move14, 2, 26, 22}};
    for (const auto& r : rows) {
        SCOPED_TRACE(+r.level);
        place(r.level);
        setRec8(0, S25::kStrength, 2);
        // The hit stop, posture and facing start nonzero, so the zeros expected after the call
        // prove that the entry clears them.
        setRec8(0, S25::kHitStopTimer, 9);
        setRec8(0, S25::kCrouchPosture, 1);
        setRec8(0, S25::kFacing, 1);
        runOn(0, r.row);
        EXPECT_EQ(rec32(0, S25::kRoutine), 0x000E0002u);
        EXPECT_EQ(rec8(0, S25::kSpecialMoveNumber), r.move);
        EXPECT_EQ(rec8(0, S25::kStrength), r.strength);
        EXPECT_EQ(rec8(0, S25::kInvulnerableTimer), r.safe);
        EXPECT_EQ(rec8(1, S25::kHitStopTimer), r.freeze);
        EXPECT_EQ(rec8(0, S25::kHitStopTimer), 0);
        EXPECT_EQ(rec8(0, S25::kCrouchPosture), 0);
        EXPECT_EQ(rec8(0, S25::kCounterHittable), 1);
        EXPECT_EQ(rec8(0, S25::kFacing), 0);
        EXPECT_EQ(rec32(0, S25::kFramePointer), animationStart(0, S25::kAnimationTable1, 49));
    }
}

// Rows sit on both sides of a condition: move 0x0A passes with a gauge of 48 and fails with 47,
// move 0x10 passes at level 0 and fails at level 1 with the same 48, and move 0x12 depends on the
// stock.
TEST_F(Slot25Test, TheComputersMoveTestsFollowTheSlotsConditions) {
    const struct {
        u8 move;
        s8 level;
        u16 gauge;
        u8 gaugeMode, cancelKeep, stock;
        bool yes;
    } rows[] = {
        {kS25Move00, 0, 0, 0, 0, 0, true},  {kS25Move02, 0, 0, 0, 1, 0, false},
        {kS25Move02, 0, 0, 1, 1, 0, true},  {kS25Move04, 1, 0, 0, 1, 0, true},
        {kS25Move0A, 1, 48, 0, 0, 0, true}, {kS25Move0A, 0, 47, 0, 0, 0, false},
        {kS25Move10, 0, 48, 0, 0, 0, true}, {kS25Move10, 1, 48, 0, 0, 0, false},
        {kS25Move12, 0, 0, 0, 0, 0, false}, {kS25Move12, 0, 0, 0, 0, 1, true},
        {kS25Move16, -1, 0, 0, 1, 0, true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::to_string(r.move) + " level " + std::to_string(r.level));
        place(r.level, r.gauge);
        setRec8(0, S25::kGaugeModeActive, r.gaugeMode);
        setRec8(0, S25::kCancelKeepB, r.cancelKeep);
        setRec8(0, S25::kSetupPermission, r.stock);
        // The routine takes the move to judge from the record's own move number and gives its
        // answer in gCpu.flagResult, where nonzero means yes.
        setRec8(0, S25::kSpecialMoveNumber, r.move);
        runOn(0, &slot25CpuMoveTest);
        EXPECT_EQ(gCpu.flagResult != 0, r.yes);
    }
}

// The pool is prepared once, before both records, so the second set-up has to take a different
// object from the first. Clearing each link beforehand keeps an old value from passing as a new
// one.
TEST_F(Slot25Test, TheSetUpLinksAnAttachedTypeTwentyFiveObject) {
    place();
    setupAttachedPool();
    for (const u32 r : {0u, 1u}) {
        setRec16(r, S25::kAttachedLink, 0);
        runOn(r, &slot25RoundSetup);
        ASSERT_NE(rec16(r, S25::kAttachedLink), 0);
        const BoardAddress a = addressFromWord(rec16(r, S25::kAttachedLink));
        EXPECT_EQ(read8(a + AttachedField::kActive), 1);
        EXPECT_EQ(read8(a + AttachedField::kObjectType), 25);
        EXPECT_EQ(read16(a + AttachedField::kOwner), wordFromAddress(record(r)));
    }
    EXPECT_NE(rec16(0, S25::kAttachedLink), rec16(1, S25::kAttachedLink));
}

TEST_F(Slot25Test, ItsWalkAndJumpTablesHoldTheSlotsValuesAtEveryLevel) {
    // Builds 16.16 fixed point: -2.25 becomes -147456, stored as 0xFFFDC000. The step through a
    // signed type matters, because converting a negative double straight to unsigned is undefined.
    const auto f = [](double v) { return static_cast<u32>(static_cast<s32>(v * 65536.0)); };
    const u32 walk[3][2] = {{f(-2.25), f(1.875)}, {f(-2.375), f(2)}, {f(-2.3125), f(1.9375)}};
    const u32 sets[4][4] = {{0, f(11.125), 0, f(-0.5625)},
                            {0, f(11.125), 0, f(-0.5625)},
                            {f(-3.5), f(11), f(0.01953125), f(-0.5625)},
                            {f(3.59375), f(11.25), f(-0.01953125), f(-0.5625)}};
    const auto table = [](u32 offset) {
        return read32(convertedDataAddress(kPlayersDataSectionOffset + offset));
    };
    // A walk table takes 256 bytes with 8 per slot, so slot 25 begins at byte 200. A jump table
    // takes 2048 bytes with 64 per slot, so it begins at byte 1600 and holds four sets of four
    // longs. Walk values differ between the three tables, jump values do not.
    for (u32 t = 0; t < 3; ++t) {
        SCOPED_TRACE(t);
        EXPECT_EQ(table(PlayersData::kWalkSpeedTables + 256 * t + 8 * 25), walk[t][0]);
        EXPECT_EQ(table(PlayersData::kWalkSpeedTables + 256 * t + 8 * 25 + 4), walk[t][1]);
        for (u32 set = 0; set < 4; ++set)
            for (u32 i = 0; i < 4; ++i)
                EXPECT_EQ(table(PlayersData::kJumpTables + 2048 * t + 64 * 25 + 16 * set + 4 * i),
                          sets[set][i])
                    << set << " " << i;
    }
}

TEST_F(Slot25Test, AMovePastItsTablesIsCountedAndRunsNothing) {
    for (const Routine routine : {&slot25CpuMoveTest, &slot25SpecialMove}) {
        place();
        // Two past 0x16, the highest move number used in these tests.
        setRec8(0, S25::kSpecialMoveNumber, 0x18);
        const std::vector<u8> before = boardMemory();
        // Read afresh for each routine, so a fault left counted by the previous pass does not
        // disturb the comparison.
        const u32 calls = addressSpaceFaults().calls;
        {
            BadJumpAssertionsOff off;
            runOn(0, routine);
        }
        EXPECT_EQ(addressSpaceFaults().calls, calls + 1);
        if (routine == &slot25SpecialMove) {
            EXPECT_EQ(boardMemory(), before); // nothing ran
            clearAddressSpaceFaults();
        }
        {
            const board::BadJumpAssertionsOn asserting;
            // The death test runs the call in a child process, so the abort and any memory it
            // changed do not reach this one.
            EXPECT_DEATH(runOn(0, routine), "slot 25");
        }
    }
}

} // namespace
} // namespace slot25_test
