/*
 * Runs the routines of the character in slot 28 one call at a time and compares the fields they
 * leave in the player record, and reads that character's data tables directly. A test builds a
 * fresh pair of records, writes a routine long, a move number or a phase together with the inputs
 * that matter, calls one routine through `runOn`, and reads the record back. Object pools, globals
 * and the fault count lie outside the records, so tests that depend on them reset them by hand.
 * Many rows preload a field with a value the routine would not write, which separates "left alone"
 * from "written". Moves are usually entered in the middle by setting the phase, so a case doesn't
 * have to play the earlier phases first.
 */
#include "game/program/base/address_space.h"
#include "game/program/base/object_records.h"
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/chars2/testing/chars2_fixture.h"
#include "game/program/chars3/chars3_shared.h"
#include "game/program/chars3/slot28_character.h"
#include "game/program/effects/effect_object.h"
#include "game/program/players/players_data.h"
#include "game/program/services/object_frame_blocks.h"
#include "game/program/services/object_pools.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <tuple>
#include <utility>

namespace {

using namespace board;
using D28 = Slot28Data;
using S28 = Slot28Field;

// Turns a routine that answers through `gCpu.flagResult` into a bool. The routine really runs, so
// asking for a pool object also takes it; that is why an empty loop around this call drains a
// pool.
bool ask(Routine routine) {
    routine();
    return gCpu.flagResult != 0;
}

// The helpers are static and work on the shared record memory, so a test calls `place()` before
// each case to drop what the previous case wrote. Fields that `place()` doesn't write are set by
// the test itself when the result depends on them.
class Slot28Test : public chars2::Chars2Test {
protected:
    // The three readers take offsets into this character's own data block. The word reader casts
    // to signed because some entries are negative, such as the hover target offset -80; the long
    // and byte readers return raw bits, and longs are compared with `fx()` values.
    static u32 long28(u32 offset) { return read32(chars3Data(offset)); }
    static s16 word28(u32 offset) { return static_cast<s16>(read16(chars3Data(offset))); }
    static u8 byte28(u32 offset) { return read8(chars3Data(offset)); }
    // Record 0 free on the floor at `level` with `gauge`, nothing pressed.
    static void place(s8 level = 0, u16 gauge = 144) {
        // The pair must be made first: the writes after it override the fields that the cases
        // depend on. The level is signed but is kept in a byte, so -1 goes in as 0xFF.
        makePair();
        setRec8(0, S28::kGaugeLevel, static_cast<u8>(level));
        setRec16(0, S28::kGauge, gauge);
        // Set by default because the strike grab is refused to the computer while this flag is 0,
        // even with the full 144 gauge. Cases about the flag overwrite it after `place()`.
        setRec8(0, S28::kFlagMove1C, 1);
        setRec16(0, S28::kPressedButtons, 0);
        setRec16(0, S28::kReleasedButtons, 0);
    }
    // Finds animation n of table 1. The table starts with 16-bit offsets relative to the table
    // itself, so n = 7 reads the word at table + 14 and adds it to the table's address. The cast
    // through `s16` extends the sign, so an offset above 0x7FFF points backwards from the table.
    static BoardAddress set1(u32 n) {
        const BoardAddress table = rec32(0, S28::kAnimationTable1);
        return table + static_cast<u32>(static_cast<s16>(read16(table + 2 * n)));
    }
    // Record 0 hanging at (x, 150), its timer about to run out; the opponent at x 600 on the floor.
    static void hangingBeforeTheFlight(s16 x, u16 seed) {
        // The routine long packs the phase in its top byte and the action in the next one:
        // 0x060E0002 is action 0x0E at phase 6. The same top byte is read back elsewhere as
        // `kSubState`.
        setRec32(0, S28::kRoutine, 0x060E0002);
        // Positions are 16.16 numbers with whole pixels in the upper half. Shifting by 16 also
        // clears the fraction, which the flight test needs because it compares the final position
        // exactly.
        setRec32(0, S28::kPosX, static_cast<u32>(static_cast<u16>(x)) << 16);
        setRec32(0, S28::kPosY, 150u << 16);
        // With 1 left on the timer, the next call ends the hang and chooses the flight's target,
        // so the random seed written below must be in place before that call.
        setRec8(0, S28::kMoveTimer, 1);
        setRec32(1, S28::kPosX, 600u << 16);
        write16(workRamGlobal(WorkRamGlobals::kRandomState), seed);
    }
    static void press(u16 buttons) { setRec16(0, S28::kPressedButtons, buttons); }
    // Puts the requested move in the record and lets the hook answer in D0. D0 starts at 7, which
    // is neither answer, so a hook that returned without writing it would fail both the 0 and the
    // 1 check.
    static void cpuAsks(u8 move) {
        setRec8(0, S28::kSpecialMoveNumber, move);
        gCpu.D0 = 7;
        runOn(0, &cpuHook28);
    }
};

TEST_F(Slot28Test, WalkingAndJumpingByLevel) {
    // Table 0 is level 0, 1 any other level, 2 level -1.
    const u32 forward[3] = {0xFFFBE000u, 0xFFFBC000u, 0xFFFBD000u};
    // Back speeds are positive while the forward ones above are negative 16.16 values: 0xFFFBE000
    // is -4.125, 0xFFFBC000 is -4.25 and 0xFFFBD000 is -4.1875.
    const u32 back[3] = {fx(3.25), fx(3.375), fx(3.3125)};
    // Four records of four longs, expected to be the same in all three level tables. The first two
    // records are equal and have no sideways part; the last two go opposite ways but are not
    // mirror images, -5.5 against 5.0.
    const u32 jumps[4][4] = {{0, fx(12.125), 0, fx(-0.65625)},
                             {0, fx(12.125), 0, fx(-0.65625)},
                             {fx(-5.5), fx(12.25), fx(0.0625), fx(-0.65625)},
                             {fx(5.0), fx(12.0), fx(-0.0625), fx(-0.65625)}};
    for (u32 table = 0; table < 3; ++table) {
        SCOPED_TRACE(table);
        // A walk table is 256 bytes with 8 for each slot, forward then back, so slot 28 starts at
        // byte 224 of its table.
        const u32 walk = PlayersData::kWalkSpeedTables + 256 * table + 8 * 28;
        EXPECT_EQ(read32(playersData(walk)), forward[table]);
        EXPECT_EQ(read32(playersData(walk + 4)), back[table]);
        // A jump table is 2048 bytes with 64 for each slot, so slot 28 starts at byte 1792. Within
        // it a record takes 16 bytes, and record 2, value 1 is found at 1792 + 32 + 4.
        const u32 jump = PlayersData::kJumpTables + 2048 * table + 64 * 28;
        for (u32 record = 0; record < 4; ++record)
            for (u32 i = 0; i < 4; ++i)
                EXPECT_EQ(read32(playersData(jump + 16 * record + 4 * i)), jumps[record][i])
                    << "record " << record << " value " << i;
    }
}

// A row holds four longs, 16 bytes. Strength is stored as 0, 2 or 4, so the row of a strength lies
// at 8 times its value: strength 4 is at +32.
TEST_F(Slot28Test, MoveTablesHoldTheirValuesByStrength) {
    struct Row {
        const char* name;
        u32 offset;
        std::array<double, 4> values;
    };
    // Two column orders occur here. The hops and the glide hold vx, vy, ax, ay, while the rising
    // leap and the leap kick's arcs hold vx, ax, vy, ay; reading one kind in the other's order
    // would swap a speed with an acceleration.
    const Row rows[] = {
        {"back flip", D28::kBackFlipStart, {-3.0, 10.0, 0, -0.625}},
        {"back hop", D28::kBackHopStart, {-1.75, 8.75, 0, -0.625}},
        {"advance hop", D28::kAdvanceHop, {5.0, 8.0, 0, -1.0}},
        {"glide 0", D28::kGlide, {16.0, -2.0, -0.34375, 0.0625}},
        {"glide 4", D28::kGlide + 32, {16.0, -6.0, -0.34375, 0.1953125}},
        {"rising 2", D28::kRisingTakeOff + 16, {3.0, -0.046875, 7.0, -0.4375}},
        {"first arc 4", D28::kFirstArc + 32, {4.0, -0.078125, 2.0, -0.03125}},
        {"second arc 0", D28::kSecondArc, {2.0, -0.03125, 6.0, -0.375}},
        {"second arc 4", D28::kSecondArc + 32, {4.0, -0.078125, 8.0, -0.5}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        for (u32 i = 0; i < 4; ++i)
            EXPECT_EQ(long28(r.offset + 4 * i), fx(r.values[i])) << i;
    }
    // These tables have one entry for each strength step, so their index is strength / 2: strength
    // 4 glides down to height 48 and has a standing distance limit of 64.
    constexpr s16 kHeights[3] = {96, 64, 48}, kLimits[3] = {32, 48, 64};
    constexpr u8 kProtection[3] = {4, 13, 27};
    for (u32 s = 0; s < 3; ++s) {
        EXPECT_EQ(word28(D28::kGlideHeights + 2 * s), kHeights[s]);
        EXPECT_EQ(byte28(D28::kKickProtection + s), kProtection[s]);
        EXPECT_EQ(word28(D28::kStandLimit + 2 * s), kLimits[s]);
        // The slam attacks are stored as byte pairs with the higher number first: 58 and 57 for
        // step 0, 60 and 59 for step 1, 62 and 61 for step 2.
        EXPECT_EQ(byte28(D28::kSlamAttacks + 2 * s), 58 + 2 * s);
        EXPECT_EQ(byte28(D28::kSlamAttacks + 2 * s + 1), 57 + 2 * s);
    }
}

// The leap kick's first arc writes vx, ax of its strength and vy, ay of the next row: strength 4
// reads a row of its own, never past the table.
TEST_F(Slot28Test, FirstArcHoldsTheRowAfterStrengthFour) {
    // Checked at compile time: the rows of the first arc, including the extra one that strength 4
    // reaches into, must end at or before the second arc's table. Raising the row count without
    // moving the second table stops the build.
    static_assert(D28::kFirstArc + 16 * kS28FirstArcRows <= D28::kSecondArc);
    // Strength 4 takes vx and ax from row 2 and vy and ay from row 3, the longs at +56 and +60 of
    // the table. The values there equal the vy and ay of row 2.
    EXPECT_EQ(long28(D28::kFirstArc + 3 * 16 + 8), fx(2.0));
    EXPECT_EQ(long28(D28::kFirstArc + 3 * 16 + 12), fx(-0.03125));
    // Each next row's vy, ay is the table's own vy, ay of that strength.
    EXPECT_EQ(long28(D28::kFirstArc + 16 + 8), fx(4.0));
    // Strength 2 reads this long as its vy, and strength 0 reads the 4.0 in the row before. The
    // leap kick test sees the same two numbers arrive in the record.
    EXPECT_EQ(long28(D28::kFirstArc + 32 + 8), fx(2.0));
}

// A random number from 0 to 31 indexes a byte table that names the target. Eight targets listed
// three times and the rest listed twice fill the 32 bytes: 8 * 3 + 4 * 2 = 32.
TEST_F(Slot28Test, HoverTargetsComeThreeOrTwoTimesInThirtyTwo) {
    std::array<int, kS28HoverTargetCount> seen{};
    for (u32 i = 0; i < 32; ++i) {
        const u8 k = byte28(D28::kHoverChoice + i);
        // Must be an assert that stops the test: the byte is used as an index on the next line,
        // and a larger one would write outside the array.
        ASSERT_LT(k, kS28HoverTargetCount);
        ++seen[k];
    }
    for (u32 k = 0; k < kS28HoverTargetCount; ++k)
        EXPECT_EQ(seen[k], k < 8 ? 3 : 2) << k;
    // A target is two signed words, an x offset from the opponent and a height. Targets 0 to 3 lie
    // 80 to the left, 4 to 7 lie 80 to the right and the rest straight above, each group running
    // through the same four heights; target 5 is (80, 88).
    const s16 heights[4] = {112, 88, 64, 40};
    for (u32 k = 0; k < kS28HoverTargetCount; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(word28(D28::kHoverTargets + 4 * k), k < 4 ? -80 : k < 8 ? 80 : 0);
        EXPECT_EQ(word28(D28::kHoverTargets + 4 * k + 2), heights[k % 4]);
    }
}

// A random pose goes through two tables: 16 choice bytes give k, then k picks an animation from
// one of two lists of six. k 0 appears four times in the choices and k 1 to 4 three times each.
TEST_F(Slot28Test, WinPoseListsByFlag) {
    const u8 choice[16] = {0, 4, 3, 2, 1, 0, 4, 3, 2, 1, 0, 4, 3, 2, 1, 0};
    for (u32 i = 0; i < 16; ++i)
        EXPECT_EQ(byte28(D28::kWinPoseChoice + i), choice[i]) << i;
    // The list for the set flag follows the clear one directly, at +6, and differs only for k 1
    // and 2, 0x25 against 0x24. The sixth entry, k 5, is absent from the random choices, but a
    // pose chosen beforehand can reach it.
    const u8 clear[6] = {0x23, 0x24, 0x24, 0x26, 0x27, 0x23}, set[6] = {0x23, 0x25, 0x25, 0x26, 0x27, 0x23};
    for (u32 k = 0; k < 6; ++k) {
        EXPECT_EQ(byte28(D28::kWinPoseAnimation + k), clear[k]) << k;
        EXPECT_EQ(byte28(D28::kWinPoseAnimation + 6 + k), set[k]) << k;
    }
}

// The two companions are attached in every row. The effect needs three things together: fight
// state 0, round 0 and a nonzero byte at +0x159; each later row breaks exactly one of them.
TEST_F(Slot28Test, SetupRaisesTheFlagsAttachesTwoCompanionsAndTheFirstRoundsEffect) {
    const struct {
        const char* name;
        u16 fightState, round;
        u8 byte159;
        bool effect;
    } rows[] = {
        {"first round", 0, 0, 1, true},
        {"no +0x159", 0, 0, 0, false},
        {"second round", 0, 1, 1, false},
        {"fighting", 2, 0, 1, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        place();
        // Both pools are refilled for every row, since each set-up takes objects from them and a
        // later row must not fail for lack of a free one.
        setupEffectPool();
        setupAttachedPool();
        setGlobal16(WorkRamGlobals::kFightState, r.fightState);
        setGlobal16(WorkRamGlobals::kRoundNumber, r.round);
        setRec8(0, S28::kByte159, r.byte159);
        // Both flags are cleared before the call because `place()` leaves the first one at 1;
        // without this the check after the hook would pass even if the hook did nothing.
        setRec8(0, S28::kFlagMove1C, 0);
        setRec8(0, S28::kPoseVariant, 0);
        // Arbitrary but recognisable values: finding 0x1234 and 0x0800 in the new objects shows
        // that they were copied from the owner's record.
        setRec16(0, S28::kPaletteMode, 0x1234);
        setRec16(0, S28::kCoordinateFrame, 0x0800);
        // Starts at 0 so that rows without an effect can show that the link was left alone and
        // rows with one that it was filled in.
        setRec16(0, S28::kEffectLink, 0);
        runOn(0, &setupHook28);
        EXPECT_EQ(rec8(0, S28::kFlagMove1C), 1);
        EXPECT_EQ(rec8(0, S28::kPoseVariant), 1);
        // Links are stored as 16-bit words, where 0 means no object. They need `addressFromWord`
        // before anything can be read through them.
        const u16 links[2] = {rec16(0, S28::kFirstCompanion), rec16(0, S28::kSecondCompanion)};
        for (u32 i = 0; i < 2; ++i) {
            ASSERT_NE(links[i], 0);
            const BoardAddress o = addressFromWord(links[i]);
            EXPECT_EQ(read8(o + AttachedField::kActive), 1);
            // The first companion has type 19 and the second type 20, so the order of the two
            // links matters.
            EXPECT_EQ(read8(o + AttachedField::kObjectType), 19 + i);
            EXPECT_EQ(read16(o + AttachedField::kOwner), wordFromAddress(record(0)));
            EXPECT_EQ(read16(o + AttachedField::kPaletteMode), 0x1234);
            EXPECT_EQ(read16(o + AttachedField::kCoordinateFrame), 0x0800);
        }
        EXPECT_NE(links[0], links[1]);
        if (!r.effect) {
            EXPECT_EQ(rec16(0, S28::kEffectLink), 0);
            continue;
        }
        ASSERT_NE(rec16(0, S28::kEffectLink), 0);
        const BoardAddress e = addressFromWord(rec16(0, S28::kEffectLink));
        // The active field of an effect is compared as a word, so both of its bytes must be 1; for
        // the attached objects above only one byte is read.
        EXPECT_EQ(read16(e + EffectField::kActive), 0x0101);
        EXPECT_EQ(read8(e + EffectField::kObjectType), 2);
        EXPECT_EQ(read8(e + EffectField::kObjectSubtype), 28);
        EXPECT_EQ(read16(e + EffectField::kOwner), wordFromAddress(record(0)));
        EXPECT_EQ(read16(e + EffectField::kPaletteMode), 0x1234);
    }
}

// Running out of objects must not stop the set-up: the flag is still raised, and each link stays 0
// because nothing could be attached.
TEST_F(Slot28Test, SetupWithNoFreeObjectStillRaisesTheFlags) {
    place();
    setupEffectPool();
    setupAttachedPool();
    // Each question takes an object, so the loop ends when the pool has none left to give.
    while (ask(&takeAttachedObject)) {
    }
    while (ask(&takeEffectObject)) {
    }
    // Fight state 0, round 0 and the byte at +0x159 are the conditions under which the effect is
    // wanted. With them met, a link of 0 can only come from the empty pool.
    setGlobal16(WorkRamGlobals::kFightState, 0);
    setGlobal16(WorkRamGlobals::kRoundNumber, 0);
    setRec8(0, S28::kByte159, 1);
    setRec8(0, S28::kFlagMove1C, 0);
    for (const u32 link : {S28::kFirstCompanion, S28::kSecondCompanion, S28::kEffectLink})
        setRec16(0, link, 0);
    runOn(0, &setupHook28);
    EXPECT_EQ(rec8(0, S28::kFlagMove1C), 1);
    for (const u32 link : {S28::kFirstCompanion, S28::kSecondCompanion, S28::kEffectLink})
        EXPECT_EQ(rec16(0, link), 0) << std::hex << link;
}

TEST_F(Slot28Test, ButtonRowsStartTheHopsAndButton15NeedsTheGaugeModeOrAStock) {
    // Button 15 starts its move when either the gauge mode or a stock is there, and does nothing
    // with neither. The move is an `int` so that -1 can stand for "no move starts".
    const struct {
        const char* name;
        u16 buttons;
        u8 gaugeMode, stock;
        int move;
    } rows[] = {
        {"group 0x0700", 0x0700, 0, 0, kS28BackFlipHop},
        {"group 0x7000", 0x7000, 0, 0, kS28BackHop},
        {"button 15, nothing set", 0x8000, 0, 0, -1},
        {"button 15, a stock", 0x8000, 0, 1, kS28Button15Move},
        {"button 15, the gauge mode", 0x8000, 1, 0, kS28Button15Move},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        place();
        setRec8(0, S28::kGaugeModeActive, r.gaugeMode);
        setRec8(0, S28::kSetupPermission, r.stock);
        // 9 is neither 0 nor 1, so the check at the end can tell a cleared flag (the two hops)
        // from an untouched one (button 15).
        setRec8(0, S28::kCounterHittable, 9);
        setRec8(0, S28::kFacing, 0);
        // The current and the saved facing differ, so a started move shows that it turned the
        // record to the saved side, and a refused one that it left the facing as it was.
        setRec8(0, S28::kSavedFacing, 1);
        const u32 before = rec32(0, S28::kRoutine);
        press(r.buttons);
        runOn(0, &commandInput28);
        // A refused press must leave no trace: neither the routine long nor the facing may change.
        if (r.move < 0) {
            EXPECT_EQ(rec32(0, S28::kRoutine), before);
            EXPECT_EQ(rec8(0, S28::kFacing), 0);
            continue;
        }
        EXPECT_EQ(rec32(0, S28::kRoutine), 0x000E0002u);
        EXPECT_EQ(rec8(0, S28::kSpecialMoveNumber), r.move);
        EXPECT_EQ(rec8(0, S28::kFacing), 1);
        // The hops are not attacks; button 15 leaves the flag as it was.
        EXPECT_EQ(rec8(0, S28::kCounterHittable), r.move == kS28Button15Move ? 9 : 0);
    }
}

TEST_F(Slot28Test, ComputerMoveAnswersByLevelGaugeAndFlag) {
    // The rows sit on both sides of each limit. The super leap and the super grab need level 0 or
    // -1 and 48 gauge, so 47 is refused; the rising leap is accepted at level 1 and refused at 0;
    // the leap kick wants level 0 with 48, and the strike grab level 0, the full 144 and the flag.
    const struct {
        u8 move;
        s8 level;
        u16 gauge;
        u8 flag;
        bool yes;
    } rows[] = {
        {kS28BackFlipHop, 1, 0, 0, true},        {kS28HoverAmbush, -1, 0, 0, true},
        {kS28WallLeapSuper, 0, 48, 0, true},     {kS28WallLeapSuper, 1, 144, 0, false},
        {kS28WallLeapSuper, -1, 47, 0, false},   {kS28WallSuperGrab, -1, 48, 0, true},
        {kS28WallSuperGrab, 1, 144, 0, false},   {kS28WallSuperGrab, 0, 47, 0, false},
        {kS28RisingLeap, 1, 0, 0, true},         {kS28RisingLeap, 0, 144, 0, false},
        {kS28GaugeLeapKick, 0, 48, 0, true},     {kS28GaugeLeapKick, -1, 144, 0, false},
        {kS28GaugeStrikeGrab, 0, 144, 1, true},  {kS28GaugeStrikeGrab, 0, 143, 1, false},
        {kS28GaugeStrikeGrab, 0, 144, 0, false}, {kS28GaugeStrikeGrab, 1, 144, 1, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::to_string(r.move) + " level " + std::to_string(r.level) + " gauge " +
                     std::to_string(r.gauge) + " flag " + std::to_string(r.flag));
        place(r.level, r.gauge);
        // Has to come after `place()`, which sets the flag to 1 and would otherwise hide the row
        // that expects a refusal with the flag at 0.
        setRec8(0, S28::kFlagMove1C, r.flag);
        cpuAsks(r.move);
        EXPECT_EQ(gCpu.D0, r.yes ? 1u : 0u);
        // Whether the answer is yes or no, the hook leaves the requested number as it was in these
        // rows; only the hover stage replaces it.
        EXPECT_EQ(rec8(0, S28::kSpecialMoveNumber), r.move);
    }
}

// On the hover stage a computer below level byte 16 turns the wall leap into the hover (plain) and
// the super grab's request into the hover (gauge variant).
TEST_F(Slot28Test, ComputerOnTheHoverStageTurnsTheLeapsIntoTheHover) {
    // The pairs of rows mark the limits: power 15 is turned into the hover and 16 is not, and
    // stages 0x36 and 0x37 leave the move alone where 0x38 changes it.
    const struct {
        u8 move;
        u16 stage;
        u8 power;
        u8 becomes;
        u8 variant;
    } rows[] = {
        {kS28WallLeapDive, 0x38, 15, kS28HoverAmbush, 0},
        {kS28WallLeapDive, 0x38, 16, kS28WallLeapDive, 0x55},
        {kS28WallLeapDive, 0x37, 0, kS28WallLeapDive, 0x55},
        {kS28WallSuperGrab, 0x38, 15, kS28HoverAmbush, 0xFF},
        {kS28WallSuperGrab, 0x36, 15, kS28WallSuperGrab, 0x55},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::to_string(r.move) + " stage " + std::to_string(r.stage) + " power " +
                     std::to_string(r.power));
        // Level 0 with 48 gauge is just enough for the super grab, so the hook answers yes in
        // every row and only the replacement differs.
        place(0, 48);
        setGlobal16(WorkRamGlobals::kStageNumber, r.stage);
        setRec8(0, S28::kPowerLevel, r.power);
        // 0x55 is neither of the two variant values, 0 and 0xFF, so finding it afterwards shows
        // that the hook didn't touch the field.
        setRec8(0, S28::kHoverVariant, 0x55);
        cpuAsks(r.move);
        EXPECT_EQ(gCpu.D0, 1u);
        EXPECT_EQ(rec8(0, S28::kSpecialMoveNumber), r.becomes);
        EXPECT_EQ(rec8(0, S28::kHoverVariant), r.variant);
    }
}

// A number the hook has no entry for adds one to the fault count and leaves the request in place.
// With the assertions on, the same call ends the process instead.
TEST_F(Slot28Test, ABadComputerMoveIsCountedAndDoesNothing) {
    place();
    setRec8(0, S28::kSpecialMoveNumber, 0x20);
    const u32 before = addressSpaceFaults().calls;
    {
        // The inner block limits how long the assertions are off to this one call.
        BadJumpAssertionsOff off;
        runOn(0, &cpuHook28);
    }
    EXPECT_EQ(addressSpaceFaults().calls, before + 1);
    EXPECT_EQ(rec8(0, S28::kSpecialMoveNumber), 0x20);
    // The expected fault is removed so that it isn't carried into later checks of the count.
    clearAddressSpaceFaults();
    {
        const board::BadJumpAssertionsOn asserting;
        // The death check runs the statement in a child process, so the abort and anything the
        // hook changed there don't reach this test. The second argument must match the message
        // printed on the way out.
        EXPECT_DEATH(runOn(0, &cpuHook28), "slot 28");
    }
}

TEST_F(Slot28Test, CounterStartsByLevel) {
    // Level 0 buys the strike and the other two levels the dash, while the second starting routine
    // gives the dash even at level 0. In every row the invulnerability is 4 longer than the
    // opponent's freeze, 30 against 26 and 25 against 21, so the starter is still protected when
    // the opponent can move again.
    const struct {
        s8 level;
        Routine row;
        u8 move, freeze, safe, strength;
    } rows[] = {
        {0, &counterStart28, kS28CounterStrike, 26, 30, 4},
        {1, &counterStart28, kS28CounterDash, 21, 25, 2},
        {-1, &counterStart28, kS28CounterDash, 21, 25, 2},
        {0, &counterStartB28, kS28CounterDash, 21, 25, 2},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::to_string(r.level) + " " + std::to_string(r.move));
        place(r.level);
        setRec8(0, S28::kStrength, 2);
        // The fields below begin with the opposite of what is expected, so each check proves a
        // write: the starter's own hit stop and crouch go to 0, the hittable flag to 1 and the
        // facing to the saved side.
        setRec8(0, S28::kHitStopTimer, 9);
        setRec8(0, S28::kCrouchPosture, 1);
        setRec8(0, S28::kCounterHittable, 0);
        setRec8(0, S28::kFacing, 0);
        setRec8(0, S28::kSavedFacing, 1);
        runOn(0, r.row);
        EXPECT_EQ(rec32(0, S28::kRoutine), 0x000E0002u);
        EXPECT_EQ(rec8(0, S28::kSpecialMoveNumber), r.move);
        EXPECT_EQ(rec8(0, S28::kStrength), r.strength);
        EXPECT_EQ(rec8(0, S28::kInvulnerableTimer), r.safe);
        // The freeze goes to the other record, index 1; the starter's own hit stop is cleared at
        // the same time so that it can act during it.
        EXPECT_EQ(rec8(1, S28::kHitStopTimer), r.freeze);
        EXPECT_EQ(rec8(0, S28::kHitStopTimer), 0);
        EXPECT_EQ(rec8(0, S28::kCrouchPosture), 0);
        EXPECT_EQ(rec8(0, S28::kCounterHittable), 1);
        EXPECT_EQ(rec8(0, S28::kFacing), 1);
        // Both counters open with animation 7. They part only when it ends, with animation 8 for
        // the strike and 10 for the dash.
        EXPECT_EQ(rec32(0, S28::kFramePointer), set1(7));
    }
}

// The screen centre of record 0's frame block.
u16 screenCentre() {
    // `getObjectFrameBlock` takes its object in A6 and leaves the block's address in A3. A3 is
    // still valid when this returns, and the edge leap test relies on that. 192 is half of the 384
    // pixels between the two edges.
    gCpu.A6 = playerRecord(0);
    getObjectFrameBlock();
    return static_cast<u16>(read16(gCpu.A3 + ScrollLayerField::kShownX) + 192);
}

// For a human, bit 1 gives facing 1 and wins when both bits are held, bit 0 gives 0, and neither
// keeps the facing. The computer ignores the stick and faces 1 only when it stands right of the
// centre, so exactly at the centre it faces 0.
TEST_F(Slot28Test, ThrowFacingByTheStickOrTheScreenCentre) {
    const struct {
        const char* name;
        bool cpu;
        u16 stick;
        s16 fromCentre;
        u8 facingBefore, facing;
    } rows[] = {
        {"human, bit 1", false, 2, 0, 0, 1},
        {"human, both bits", false, 3, 0, 0, 1},
        {"human, bit 0", false, 1, 0, 1, 0},
        {"human, neither keeps", false, 0x0C, 100, 1, 1},
        {"human, neither keeps 0", false, 0, -100, 0, 0},
        {"computer at the centre", true, 2, 0, 1, 0},
        {"computer right of it", true, 0, 1, 0, 1},
        {"computer left of it", true, 2, -1, 1, 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        place();
        setRec8(0, S28::kCpuControlled, r.cpu ? 1 : 0);
        setRec16(0, S28::kRawInput, r.stick);
        // The centre is asked for again in every row, after `place()`, because it is read through
        // record 0's frame block.
        setRec16(0, S28::kX, static_cast<u16>(screenCentre() + r.fromCentre));
        // Where a facing is decided, the record starts with the opposite one, so an unchanged
        // field fails the row.
        setRec8(0, S28::kFacing, r.facingBefore);
        runOn(0, &faceThrowDirection);
        EXPECT_EQ(rec8(0, S28::kFacing), r.facing);
    }
}

// The human rows that steer put the opponent on the other side, 900 while moving left and 100
// while moving right, so following the opponent instead of the stick would give the wrong sign.
// The computer goes left only if the opponent is strictly left of it: 599 gives -4, while 600
// gives 4.
TEST_F(Slot28Test, SteeringInTheAirFourPixelsByTheStickOrTowardsTheOpponent) {
    const struct {
        const char* name;
        bool cpu;
        u16 stick;
        s16 opponentX;
        s32 dx;
    } rows[] = {
        {"human, bit 1", false, 2, 900, -4},
        {"human, both bits", false, 3, 900, -4},
        {"human, bit 0", false, 1, 100, 4},
        {"human, neither", false, 0x0C, 100, 0},
        {"computer, opponent left", true, 2, 599, -4},
        {"computer, opponent on it", true, 1, 600, 4},
        {"computer, opponent right", true, 1, 601, 4},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        place();
        setRec8(0, S28::kCpuControlled, r.cpu ? 1 : 0);
        setRec16(0, S28::kRawInput, r.stick);
        // A fraction of 0x1234 is put under the whole pixels to show that steering changes only
        // the upper half: 600 becomes 596 or 604 and the fraction survives.
        setRec32(0, S28::kPosX, (600u << 16) | 0x1234);
        setRec16(1, S28::kX, static_cast<u16>(r.opponentX));
        runOn(0, &steerInAir);
        EXPECT_EQ(rec32(0, S28::kPosX), static_cast<u32>((600 + r.dx) << 16) | 0x1234);
    }
}

// --- the hops ---

TEST_F(Slot28Test, HopsStartLockedWithTheirSpeedsAndAnimation) {
    // The two back hops load their speeds in the first phase already. The advance leaves the
    // speeds at 0 there and writes them later, at each take-off.
    const struct {
        const char* name;
        Routine move;
        u8 strength;
        std::array<double, 4> motion; // vx, vy, ax, ay
        u32 animation;
        u8 counterHittable;
    } rows[] = {
        {"back flip", &backFlipHop, 0, {-3.0, 10.0, 0, -0.625}, 11, 0},
        {"back hop", &backHop, 0, {-1.75, 8.75, 0, -0.625}, 12, 0},
        {"advance, strength 4", &hoppingAdvance, 4, {0, 0, 0, 0}, 16, 9},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        place();
        setRec32(0, S28::kRoutine, 0x000E0002);
        setRec8(0, S28::kStrength, r.strength);
        // A 9 that survives shows that the advance leaves the flag alone, while the back flip and
        // the back hop must clear it to 0.
        setRec8(0, S28::kCounterHittable, 9);
        setRec8(0, S28::kCrouchPosture, 1);
        // Zeroed so that the zeros expected for the advance mean "not written yet" and aren't left
        // from the row before.
        for (const u32 f : {S28::kVelX, S28::kVelY, S28::kAccelX, S28::kAccelY})
            setRec32(0, f, 0);
        runOn(0, r.move);
        EXPECT_EQ(rec8(0, S28::kSubState), 2);
        EXPECT_EQ(rec8(0, S28::kCancelLock), 1);
        EXPECT_EQ(rec8(0, S28::kCrouchPosture), 0);
        EXPECT_EQ(rec8(0, S28::kCounterHittable), r.counterHittable);
        EXPECT_EQ(rec32(0, S28::kVelX), fx(r.motion[0]));
        EXPECT_EQ(rec32(0, S28::kVelY), fx(r.motion[1]));
        EXPECT_EQ(rec32(0, S28::kAccelX), fx(r.motion[2]));
        EXPECT_EQ(rec32(0, S28::kAccelY), fx(r.motion[3]));
        EXPECT_EQ(rec32(0, S28::kFramePointer), set1(r.animation));
    }
    // Reads the record as the last row of the table left it, so the advance has to stay the last
    // row.
    EXPECT_EQ(rec8(0, S28::kHopsLeft), 2); // strength 4: three hops
}

// A landing during the flip's rise goes to phase 6, which lands again on the next frame.
TEST_F(Slot28Test, TheBackFlipLandsTwiceOnTheFloor) {
    place();
    setRec32(0, S28::kRoutine, 0x040E0002);
    setRec8(0, S28::kAirborne, 1);
    // The height is 2.5 pixels above the floor, as the word at `kPosY` holds the fraction and
    // 0x8000 is one half. A fall of 3.0 ends half a pixel below the floor, which counts as landing
    // and snaps the height back to it.
    setRec16(0, S28::kY, static_cast<u16>(kFloor + 2));
    setRec16(0, S28::kPosY, 0x8000);
    setRec32(0, S28::kVelY, fx(-3.0));
    setRec32(0, S28::kAccelY, 0);
    runOn(0, &backFlipHop);
    EXPECT_EQ(rec8(0, S28::kSubState), 6);
    EXPECT_EQ(rec16(0, S28::kY), kFloor);
    EXPECT_EQ(rec8(0, S28::kAirborne), 0);
    runOn(0, &backFlipHop);
    EXPECT_EQ(rec8(0, S28::kSubState), 8);
    EXPECT_EQ(rec16(0, S28::kY), kFloor);
}

// Each hop ends on the floor, by landing or by the cue in the air; the last goes to phase 6.
TEST_F(Slot28Test, TheAdvanceHopsOnceForEachStrengthStepAndSnapsToTheFloor) {
    for (const u8 strength : {0, 2, 4}) {
        SCOPED_TRACE(+strength);
        place();
        setRec32(0, S28::kRoutine, 0x000E0002);
        setRec8(0, S28::kStrength, strength);
        // The first call only sets the move up and ends in phase 2; each pass of the loop below
        // starts with a take-off from there.
        runOn(0, &hoppingAdvance);
        u32 hops = 0;
        // The bound of 4 is one more than the most hops expected, so a move that never reached
        // phase 6 would end the loop and fail the count instead of hanging the test.
        for (u32 hop = 0; hop < 4 && rec8(0, S28::kSubState) != 6; ++hop) {
            // The cue is written by hand before each call. It is still 1 from the end of the
            // previous hop, and the take-off and the rise are meant to run with it at 0.
            setRec8(0, S28::kFrameCue, 0);
            runOn(0, &hoppingAdvance); // takes off
            ASSERT_EQ(rec8(0, S28::kSubState), 4);
            EXPECT_EQ(rec8(0, S28::kAirborne), 1);
            EXPECT_EQ(rec32(0, S28::kVelX), fx(5.0));
            EXPECT_EQ(rec32(0, S28::kVelY), fx(8.0));
            setRec8(0, S28::kFrameCue, 0);
            runOn(0, &hoppingAdvance); // rises
            EXPECT_GT(static_cast<s16>(rec16(0, S28::kY)), static_cast<s16>(kFloor));
            ASSERT_EQ(rec8(0, S28::kSubState), 4);
            setRec8(0, S28::kFrameCue, 1);
            runOn(0, &hoppingAdvance); // the cue ends the hop in the air
            EXPECT_EQ(rec16(0, S28::kY), kFloor);
            EXPECT_EQ(rec8(0, S28::kAirborne), 0);
            ++hops;
        }
        // Strengths 0, 2 and 4 give 1, 2 and 3 hops.
        EXPECT_EQ(hops, strength / 2u + 1);
        EXPECT_EQ(rec8(0, S28::kSubState), 6);
        // The lock taken in the first phase is released when the last hop is over.
        EXPECT_EQ(rec8(0, S28::kCancelLock), 0);
    }
}

// The counters' opening sparks on each cue until its end; then the strike's animation 8 or the
// dash at 14.0 slowing by 1.0, which slides until vx turns negative.
TEST_F(Slot28Test, CounterOpeningsSparkOnCuesThenStrikeOrDash) {
    for (const bool dash : {false, true}) {
        SCOPED_TRACE(dash ? "dash" : "strike");
        place();
        setupEffectPool();
        setRec32(0, S28::kRoutine, 0x000E0002);
        const Routine move = dash ? &counterDash28 : &counterStrike28;
        // A cue costs a spark: one effect more taken than on a frame without one.
        u8 taken[2];
        // Two calls that differ only in the cue. Their costs in effects are compared with each
        // other and not with fixed numbers, because a frame without a cue may take effects of its
        // own.
        for (const u8 c : {0, 1}) {
            // The pool is refilled before each measurement, so the second call doesn't start with
            // fewer free effects than the first. The phase is put back to 0 for the same reason.
            setupEffectPool();
            setRec8(0, S28::kSubState, 0);
            const u8 free = global8(WorkRamGlobals::kEffectPoolCount);
            setRec8(0, S28::kAnimationEnded, 0);
            setRec8(0, S28::kFrameCue, c);
            runOn(0, move);
            EXPECT_EQ(rec8(0, S28::kSubState), 0);
            // The global counts free effects, so the number taken is the count before the call
            // minus the count after it.
            taken[c] = static_cast<u8>(free - global8(WorkRamGlobals::kEffectPoolCount));
        }
        EXPECT_GT(taken[1], taken[0]);
        setupEffectPool();
        const u8 free = global8(WorkRamGlobals::kEffectPoolCount);
        setRec8(0, S28::kAnimationEnded, 0xFF);
        // Cue and animation end are raised together on purpose. The end wins: the move goes on to
        // phase 2 and the count of free effects stays the same.
        setRec8(0, S28::kFrameCue, 1);
        runOn(0, move);
        EXPECT_EQ(rec8(0, S28::kSubState), 2);
        EXPECT_EQ(global8(WorkRamGlobals::kEffectPoolCount), free); // no spark at the end
        EXPECT_EQ(rec32(0, S28::kFramePointer), set1(dash ? 10 : 8));
        if (!dash)
            continue;
        EXPECT_EQ(rec32(0, S28::kVelX), fx(14.0));
        EXPECT_EQ(rec32(0, S28::kAccelX), fx(-1.0));
        // The slide ends once vx turns negative.
        for (const auto& [vx, phase] : {std::pair<double, u8>{1.5, 4}, {0.5, 6}}) {
            setRec8(0, S28::kSubState, 4);
            setRec8(0, S28::kAnimationEnded, 0);
            setRec32(0, S28::kVelX, fx(vx));
            runOn(0, move);
            EXPECT_EQ(rec8(0, S28::kSubState), phase) << vx;
        }
    }
}

// --- the wall leaps' shared phases ---

// The left edge is the frame block's x, the right 384 pixels on; vx = distance * 12 / 256.
TEST_F(Slot28Test, TheLeapToTheEdgeAimsByTheStickOrAtTheNearerEdge) {
    // The stick decides only for a human. Without it, or for the computer, the side of the centre
    // does: one pixel to the right of it picks the right edge, and the exact centre counts as
    // left.
    const struct {
        const char* name;
        bool cpu;
        u16 stick;
        s16 fromCentre;
        bool toLeft;
    } rows[] = {
        {"human, bit 1", false, 2, 100, true},
        {"human, bit 0", false, 1, -100, false},
        {"human, neither, at centre", false, 0, 0, true},
        {"human, neither, right", false, 0, 1, false},
        {"computer ignores the stick", true, 2, 1, false},
        {"computer, left", true, 1, -1, true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        place();
        setRec8(0, S28::kCpuControlled, r.cpu ? 1 : 0);
        setRec16(0, S28::kRawInput, r.stick);
        // This call has to come before the next line, because it leaves the address of the frame
        // block in A3, from which the left edge is read.
        const u16 centre = screenCentre();
        const u32 left = read32(gCpu.A3 + ScrollLayerField::kScrollX);
        setRec32(0, S28::kPosX, static_cast<u32>(static_cast<u16>(centre + r.fromCentre)) << 16);
        setRec8(0, S28::kFrameCue, 0);
        // Set to the side opposite to the expected one, so the check after the call shows that the
        // leap turned the record: it ends facing 0 on its way left and 1 on its way right.
        setRec8(0, S28::kFacing, r.toLeft ? 1 : 0);
        runOn(0, &leapToScreenEdge);
        EXPECT_EQ(rec8(0, S28::kSubState), 2);
        EXPECT_EQ(rec8(0, S28::kAirborne), 1);
        // 0x0004E666 is about 4.9 in 16.16. The rise is the same in every row; only the sideways
        // speed depends on the distance.
        EXPECT_EQ(rec32(0, S28::kVelY), 0x0004E666u);
        EXPECT_EQ(rec32(0, S28::kAccelY), fx(-0.1875));
        const u32 target = r.toLeft ? left : left + (384u << 16);
        // The subtraction is done unsigned and then read as signed, so an edge to the left gives a
        // negative distance. From 292 pixels right of the left edge, the speed is -292 * 12 / 256
        // = -13.6875.
        const s64 d =
            static_cast<s32>(target - (static_cast<u32>(static_cast<u16>(centre + r.fromCentre)) << 16));
        EXPECT_EQ(rec32(0, S28::kVelX), static_cast<u32>(static_cast<s32>((d * 12) >> 8)));
        EXPECT_EQ(rec8(0, S28::kFacing), r.toLeft ? 0 : 1);
    }
    // Until the cue clears it waits.
    place();
    // The other rows clear the cue. With it at 1 the leap doesn't start, and the phase stays at 0.
    setRec8(0, S28::kFrameCue, 1);
    runOn(0, &leapToScreenEdge);
    EXPECT_EQ(rec8(0, S28::kSubState), 0);
}

TEST_F(Slot28Test, AWallLeapThatFallsShortEndsCrouchedAndOneAtTheEdgeClings) {
    // Clinging needs an edge contact and a height of at least 64: at 64 the flight goes to phase
    // 6, at 63 it stays in phase 4. Landing needs a falling record, so one that rises through the
    // floor height flies on.
    const struct {
        const char* name;
        u16 y;
        s32 vy;
        u8 edge;
        u32 state;
        u8 phase;
    } rows[] = {
        {"landing short", kFloor, -1, 1, 0x04000002, 0}, // crouched, whatever the edge
        {"rising at the floor", kFloor, 0x10000, 0, 0x000E0002, 4},
        {"at an edge 64 up", 64, 0x10000, 2, 0x000E0002, 6},
        {"at an edge below 64", 63, 0x10000, 1, 0x000E0002, 4},
        {"no edge", 100, -0x10000, 0, 0x000E0002, 4},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        place();
        setRec32(0, S28::kRoutine, 0x040E0002);
        setRec8(0, S28::kAirborne, 1);
        for (const u32 f : {S28::kVelX, S28::kAccelX, S28::kAccelY})
            setRec32(0, f, 0);
        setRec32(0, S28::kVelY, static_cast<u32>(r.vy));
        // The record starts one pixel before the tested height, so the move inside the call brings
        // the whole part exactly to `y`. For the first row a fall of 1/65536 is enough: floor + 1
        // with no fraction drops just under the next pixel and reads as the floor.
        setRec16(0, S28::kY, static_cast<u16>(r.vy < 0 ? r.y + 1 : r.y - 1));
        setRec16(0, S28::kPosY, 0);
        setRec8(0, S28::kEdgeContact, r.edge);
        runOn(0, &wallLeapFlight);
        if (r.state == 0x04000002) {
            EXPECT_EQ(rec32(0, S28::kRoutine), r.state);
            EXPECT_EQ(rec16(0, S28::kY), kFloor);
            EXPECT_EQ(rec8(0, S28::kAirborne), 0);
            continue;
        }
        // A flight that goes on keeps its action and changes only the phase byte: phase 6 turns
        // 0x000E0002 into 0x060E0002.
        EXPECT_EQ(rec32(0, S28::kRoutine), r.state | static_cast<u32>(r.phase) << 24);
        if (r.phase == 6) {
            EXPECT_EQ(rec32(0, S28::kFramePointer), set1(20));
        }
    }
}

// The opponent is 256 pixels to the side and 160 lower. Both speeds are the distance * 6 / 256:
// 6.0 or -6.0 sideways, and upwards -3.75 plus a fixed 8.75, which makes 5.0.
TEST_F(Slot28Test, OffTheWallAtTheOpponentAndTheRebound) {
    for (const bool opponentAhead : {true, false}) {
        SCOPED_TRACE(opponentAhead);
        place();
        setRec32(0, S28::kPosX, 400u << 16);
        setRec32(0, S28::kPosY, 200u << 16);
        setRec32(1, S28::kPosX, (opponentAhead ? 656u : 144u) << 16);
        setRec32(1, S28::kPosY, 40u << 16);
        runOn(0, &leapAtOpponent);
        EXPECT_EQ(rec8(0, S28::kSubState), 2);
        EXPECT_EQ(rec32(0, S28::kVelX), fx(opponentAhead ? 6.0 : -6.0));
        EXPECT_EQ(rec32(0, S28::kVelY), fx(-160.0 * 6 / 256 + 8.75));
        EXPECT_EQ(rec32(0, S28::kAccelY), fx(-0.4375));
        EXPECT_EQ(rec8(0, S28::kFacing), opponentAhead ? 1 : 0);
        // The same call also moves the record off the wall, 57 pixels towards the opponent (400 to
        // 457 or 343) and 19 up (200 to 219).
        EXPECT_EQ(rec16(0, S28::kX), opponentAhead ? 457 : 343);
        EXPECT_EQ(rec16(0, S28::kY), 219);
        EXPECT_EQ(rec32(0, S28::kFramePointer), set1(18));

        // The rebound is entered directly at its phase. It puts the record on the floor from
        // wherever it is and writes the same vx of -3.0 for both sides, unlike the leap, whose
        // sign follows the opponent's side.
        setRec8(0, S28::kSubState, 0x0C);
        runOn(0, &diveBounce);
        EXPECT_EQ(rec8(0, S28::kSubState), 0x0E);
        EXPECT_EQ(rec16(0, S28::kY), kFloor);
        EXPECT_EQ(rec8(0, S28::kFacing), opponentAhead ? 1 : 0);
        EXPECT_EQ(rec32(0, S28::kVelX), fx(-3.0));
        EXPECT_EQ(rec32(0, S28::kVelY), fx(8.0));
        EXPECT_EQ(rec32(0, S28::kAccelY), fx(-2.0));
        EXPECT_EQ(rec8(0, S28::kAirborne), 1);
        EXPECT_EQ(rec32(0, S28::kFramePointer), set1(24));
    }
}

// --- the glide ---

TEST_F(Slot28Test, TheGlideLeavesTheWallTurnedWithItsStrengthsSpeedsAndHeight) {
    // The glide turns the record around and shifts it 80 pixels the way it now faces: facing 1 at
    // x 500 becomes facing 0 at 420, facing 0 becomes facing 1 at 580.
    const struct {
        u8 strength, facingBefore;
        double vy, ay;
        s16 height, x;
    } rows[] = {
        {0, 1, -2.0, 0.0625, 96, 420}, {2, 0, -4.0, 0.109375, 64, 580}, {4, 1, -6.0, 0.1953125, 48, 420}};
    for (const auto& r : rows) {
        SCOPED_TRACE(+r.strength);
        place();
        setRec32(0, S28::kRoutine, 0x080E0002);
        setRec8(0, S28::kStrength, r.strength);
        setRec8(0, S28::kFacing, r.facingBefore);
        setRec16(0, S28::kX, 500);
        // Both are left over on purpose and must be cleared when the glide starts. A used strike
        // would deny this glide its own, and an old contact would end it at once as a hit.
        setRec8(0, S28::kGlideAttackUsed, 1);
        setRec8(0, S28::kAttackContact, 1);
        runOn(0, &wallLeapGlide);
        EXPECT_EQ(rec8(0, S28::kSubState), 0x0A);
        EXPECT_EQ(rec8(0, S28::kFacing), r.facingBefore ^ 1);
        EXPECT_EQ(static_cast<s16>(rec16(0, S28::kX)), r.x);
        EXPECT_EQ(static_cast<s16>(rec16(0, S28::kGlideHeight)), r.height);
        EXPECT_EQ(rec8(0, S28::kGlideAttackUsed), 0);
        EXPECT_EQ(rec8(0, S28::kAttackContact), 0);
        EXPECT_EQ(rec8(0, S28::kCancelLock), 1);
        EXPECT_EQ(rec32(0, S28::kVelX), fx(16.0));
        EXPECT_EQ(rec32(0, S28::kVelY), fx(r.vy));
        EXPECT_EQ(rec32(0, S28::kAccelX), fx(-0.34375));
        EXPECT_EQ(rec32(0, S28::kAccelY), fx(r.ay));
        EXPECT_EQ(rec32(0, S28::kFramePointer), set1(29));
    }
}

TEST_F(Slot28Test, TheGlideStrikesOnceLevelsOffAndEndsByHitEdgeOrSpeed) {
    // Builds a glide in its flying phase with nothing that could end it: no contact, no edge, no
    // push, and a speed of 12.0, well above the limit of 5.0. Its height is given relative to the
    // target height of 64.
    const auto gliding = [&](bool cpu, u8 buttons, s16 aboveHeight) {
        place();
        setRec32(0, S28::kRoutine, 0x0A0E0002);
        setRec8(0, S28::kCpuControlled, cpu ? 1 : 0);
        setRec8(0, S28::kStrength, 2);
        setRec8(0, S28::kFacing, 1);
        setRec8(0, S28::kEdgeContact, 0);
        setRec8(0, S28::kPushContact, 0);
        setRec8(0, S28::kAttackContact, 0);
        setRec8(0, S28::kGlideAttackUsed, 0);
        setRec8(0, S28::kPressedHigh, buttons);
        setRec8(0, S28::kReleasedHigh, 0);
        setRec16(0, S28::kGlideHeight, 64);
        setRec16(0, S28::kY, static_cast<u16>(64 + aboveHeight));
        setRec32(0, S28::kVelX, fx(12.0));
        setRec32(0, S28::kAccelX, fx(-0.34375));
        setRec32(0, S28::kVelY, fx(-4.0));
        setRec32(0, S28::kAccelY, fx(0.109375));
    };
    // The strike: a human's button of either group, the computer always, once a glide.
    for (const auto& [cpu, buttons, strikes] : {std::tuple<bool, u8, bool>{false, 0, false},
                                                {false, 0x04, true},
                                                {false, 0x10, false},
                                                {true, 0, true}}) {
        SCOPED_TRACE(std::to_string(cpu) + " " + std::to_string(buttons));
        gliding(cpu, buttons, 10);
        runOn(0, &wallLeapGlide);
        EXPECT_EQ(rec8(0, S28::kGlideAttackUsed), strikes ? 1 : 0);
        if (strikes) {
            EXPECT_EQ(rec32(0, S28::kFramePointer), set1(27));
        }
        // Ten pixels above the target height the fall goes on and only slows down: -4.0 + 0.109375
        // = -3.890625.
        EXPECT_EQ(rec32(0, S28::kVelY), fx(-4.0 + 0.109375)); // above its height: still descending
        // The same buttons are still in the record on this second frame, so it also covers a held
        // press.
        runOn(0, &wallLeapGlide);
        EXPECT_EQ(rec8(0, S28::kGlideAttackUsed), strikes ? 1 : 0) << "never a second strike";
    }
    // At its height it levels off.
    gliding(false, 0, 0);
    // Starting at the target height itself, the glide loses both its vertical speed and its
    // vertical acceleration but stays in the same phase, flying on level.
    runOn(0, &wallLeapGlide);
    EXPECT_EQ(rec32(0, S28::kVelY), 0u);
    EXPECT_EQ(rec32(0, S28::kAccelY), 0u);
    EXPECT_EQ(rec8(0, S28::kSubState), 0x0A);

    // An animation of 0 marks a row in which the glide goes on. The first row has a hit and the
    // far edge together and expects the hit's ending, 31 with a push back of -1.0, so the hit goes
    // before the edge. With facing 1, edge value 2 ends the glide and 1 doesn't.
    const struct {
        const char* name;
        u8 hit, edge, push;
        double vx;
        u32 animation;
        double newVx, newVy;
    } ends[] = {
        {"hit", 1, 2, 0, 12.0, 31, -1.0, 6.0},           {"far edge", 0, 2, 0, 12.0, 32, 0, 0},
        {"near edge only", 0, 1, 0, 12.0, 0, 0, 0},      {"pushed", 0, 0, 1, 12.0, 32, 0, 0},
        {"slowed below 5.0", 0, 0, 0, 5.25, 31, 3.0, 0}, {"at 5.0", 0, 0, 0, 5.34375, 0, 0, 0},
    };
    for (const auto& e : ends) {
        SCOPED_TRACE(e.name);
        gliding(false, 0, 10);
        setRec8(0, S28::kGlideAttackUsed, 1);
        setRec8(0, S28::kAttackContact, e.hit);
        setRec8(0, S28::kEdgeContact, e.edge);
        setRec8(0, S28::kPushContact, e.push);
        // The speed limit is checked after the frame's slowing: 5.25 - 0.34375 = 4.90625 is below
        // 5.0 and ends the glide, while 5.34375 - 0.34375 is exactly 5.0 and doesn't.
        setRec32(0, S28::kVelX, fx(e.vx));
        runOn(0, &wallLeapGlide);
        if (e.animation == 0) {
            EXPECT_EQ(rec8(0, S28::kSubState), 0x0A);
            continue;
        }
        EXPECT_EQ(rec8(0, S28::kSubState), 0x0C);
        EXPECT_EQ(rec32(0, S28::kVelX), fx(e.newVx));
        EXPECT_EQ(rec32(0, S28::kVelY), fx(e.newVy));
        // The three endings differ in animation and speed but fall with the same acceleration.
        EXPECT_EQ(rec32(0, S28::kAccelY), fx(-0.28125));
        EXPECT_EQ(rec32(0, S28::kFramePointer), set1(e.animation));
    }
}

// --- button 15 and the rising leap ---

TEST_F(Slot28Test, Button15SpendsAStockUnlessPaidAndShowsItsEffectWithoutThePoseFlag) {
    // The record starts with two stocks. One is spent unless the gauge attack flag says that the
    // move was paid for with gauge. Animation 42 needs both a clear pose flag and a free effect
    // object; with either missing, the move plays 41 and leaves the effect link at 0.
    const struct {
        const char* name;
        u8 paid, poseFlag;
        bool freeEffect;
        u8 stockAfter;
        u32 animation;
    } rows[] = {
        {"plain", 0, 1, true, 1, 41},
        {"paid with gauge", 1, 1, true, 2, 41},
        {"pose flag clear", 0, 0, true, 1, 42},
        {"pose flag clear, no free effect", 0, 0, false, 1, 41},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        place();
        setupEffectPool();
        // Emptying the pool here is what makes the last row differ from the one before it;
        // everything else in the two rows is the same.
        if (!r.freeEffect)
            while (ask(&takeEffectObject)) {
            }
        setRec32(0, S28::kRoutine, 0x000E0002);
        setRec8(0, S28::kSetupPermission, 2);
        setRec8(0, S28::kGaugeAttack, r.paid);
        setRec8(0, S28::kPoseVariant, r.poseFlag);
        setRec16(0, S28::kEffectLink, 0);
        runOn(0, &button15Move28);
        EXPECT_EQ(rec8(0, S28::kSubState), 2);
        EXPECT_EQ(rec8(0, S28::kSetupPermission), r.stockAfter);
        EXPECT_EQ(rec8(0, S28::kCounterHittable), 1);
        EXPECT_EQ(rec32(0, S28::kFramePointer), set1(r.animation));
        if (r.animation != 42) {
            EXPECT_EQ(rec16(0, S28::kEffectLink), 0);
            continue;
        }
        ASSERT_NE(rec16(0, S28::kEffectLink), 0);
        const BoardAddress e = addressFromWord(rec16(0, S28::kEffectLink));
        EXPECT_EQ(read16(e + EffectField::kActive), 0x0101);
        EXPECT_EQ(read8(e + EffectField::kObjectType), 32);
        EXPECT_EQ(read8(e + EffectField::kObjectSubtype), 28);
    }
}

TEST_F(Slot28Test, TheRisingLeapTakesOffByStrengthAndLandsCrouchingLater) {
    const struct {
        u8 strength;
        std::array<double, 4> takeOff; // vx, ax, vy, ay
    } rows[] = {{0, {2.0, -0.03125, 6.0, -0.375}},
                {2, {3.0, -0.046875, 7.0, -0.4375}},
                {4, {4.0, -0.078125, 8.0, -0.5}}};
    for (const auto& r : rows) {
        SCOPED_TRACE(+r.strength);
        place();
        setRec32(0, S28::kRoutine, 0x000E0002);
        setRec8(0, S28::kStrength, r.strength);
        runOn(0, &risingLeap);
        // The take-off animations are 43, 44 and 45 for strengths 0, 2 and 4, and the landing ones
        // further down are 46, 47 and 48.
        EXPECT_EQ(rec32(0, S28::kFramePointer), set1(43u + r.strength / 2u));
        EXPECT_EQ(rec8(0, S28::kCancelLock), 1);
        // The phase is set by hand so that the loop starts at the wait for the take-off, with the
        // animation that the first call loaded.
        setRec8(0, S28::kSubState, 2);
        // The take-off waits for a frame whose cue is 0 (the step loads it).
        u32 frames = 0;
        // The frame limits keep a leap that doesn't leave its phase from hanging the test; the
        // assert after each loop then reports it.
        while (rec8(0, S28::kSubState) == 2 && frames++ < 100)
            runOn(0, &risingLeap);
        ASSERT_EQ(rec8(0, S28::kSubState), 4);
        EXPECT_EQ(rec8(0, S28::kAirborne), 1);
        EXPECT_EQ(rec32(0, S28::kVelX), fx(r.takeOff[0]));
        EXPECT_EQ(rec32(0, S28::kAccelX), fx(r.takeOff[1]));
        EXPECT_EQ(rec32(0, S28::kVelY), fx(r.takeOff[2]));
        EXPECT_EQ(rec32(0, S28::kAccelY), fx(r.takeOff[3]));
        frames = 0;
        while (rec8(0, S28::kSubState) == 4 && frames++ < 200)
            runOn(0, &risingLeap);
        ASSERT_EQ(rec8(0, S28::kSubState), 6);
        EXPECT_EQ(rec16(0, S28::kY), kFloor);
        EXPECT_EQ(rec8(0, S28::kAirborne), 0);
        // The lock taken at the start lasts through the flight and is released on landing.
        EXPECT_EQ(rec8(0, S28::kCancelLock), 0);
        EXPECT_EQ(rec32(0, S28::kFramePointer), set1(46u + r.strength / 2u));
    }
}

// --- the hover ---

// The flight takes 128, 64 or 32 frames by the x distance and ends exactly on the target point.
TEST_F(Slot28Test, TheHoverFliesToItsPointInFramesByDistanceAndEndsOnIt) {
    // The opponent stands at 600, so the points lie at 520, 600 or 680. 552 and 616 are 128 and 64
    // short of 680, and 457 is 63 short of 520. That covers the limits: 128 pixels take 128
    // frames, 64 take 64 and 63 take 32.
    const struct {
        s16 start;
        s16 distance;
        u32 frames;
    } rows[] = {{600 - 48, 128, 128}, {600 + 16, 64, 64}, {600 - 143, 63, 32}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.distance);
        bool seen = false;
        // The target is drawn at random, so seeds are tried until one gives the wanted distance.
        // The multiplication spreads the small seeds over the 16-bit random state.
        for (u32 seed = 0; seed < 4096 && !seen; seed += 7) {
            place();
            hangingBeforeTheFlight(r.start, static_cast<u16>(seed * 0x9E37u));
            runOn(0, &hoverAmbush);
            ASSERT_EQ(rec8(0, S28::kSubState), 8);
            const s32 vx = static_cast<s32>(rec32(0, S28::kVelX));
            const u32 frames = rec8(0, S28::kMoveTimer);
            // Recovers the drawn distance from the speed and the frame count. The result is exact
            // because the frame counts are powers of two: 63 pixels in 32 frames is a speed of
            // 129024, and 129024 * 32 / 65536 is 63 again.
            const s32 d1 = static_cast<s32>(static_cast<s64>(vx) * frames >> 16);
            if (d1 != r.distance)
                continue;
            seen = true;
            EXPECT_EQ(frames, r.frames);
            u32 flown = 0;
            while (rec8(0, S28::kSubState) == 8 && flown < 300) {
                runOn(0, &hoverAmbush);
                ++flown;
            }
            // Counting the calls checks that the timer and the flight agree: the phase must change
            // on exactly the frame in which the point is reached.
            EXPECT_EQ(flown, r.frames);
            EXPECT_EQ(rec8(0, S28::kSubState), 0x0A);
            EXPECT_EQ(rec8(0, S28::kMoveTimer), 20);
            EXPECT_EQ(rec32(0, S28::kPosX), static_cast<u32>(r.start + r.distance) << 16);
            // The height is measured from the opponent's floor and must be one of the four in the
            // target table.
            const s16 y = static_cast<s16>(rec16(0, S28::kY));
            const s16 above = static_cast<s16>(y - static_cast<s16>(rec16(1, S28::kFloorY)));
            EXPECT_TRUE(above == 112 || above == 88 || above == 64 || above == 40) << above;
            EXPECT_EQ(rec16(0, S28::kPosY), 0) << "no fraction left";
        }
        // Without this check, a distance that no seed produced would skip the whole body and still
        // pass.
        EXPECT_TRUE(seen) << "no seed chose a point at that distance";
    }
}

TEST_F(Slot28Test, TheHoverFallsWhenTheFightStopsDuringItsHangFlightOrPause) {
    // Any one of the three globals is enough to make the hover fall, so each is raised alone,
    // after all three have been cleared.
    for (const s32 global :
         {WorkRamGlobals::kTimeOver, WorkRamGlobals::kFightInactive, WorkRamGlobals::kChallengerInterrupt}) {
        for (const u8 phase : {6, 8, 0x0A}) {
            SCOPED_TRACE(std::to_string(global) + " phase " + std::to_string(phase));
            place();
            setGlobal8(WorkRamGlobals::kTimeOver, 0);
            setGlobal8(WorkRamGlobals::kFightInactive, 0);
            setGlobal8(WorkRamGlobals::kChallengerInterrupt, 0);
            setGlobal8(global, 0xFF);
            setRec32(0, S28::kRoutine, 0x000E0002u | static_cast<u32>(phase) << 24);
            // The timer stands at 1 and would run out in this very call. That it still reads 1
            // afterwards shows that the stop is tested before the timer is counted down.
            setRec8(0, S28::kMoveTimer, 1);
            setRec16(0, S28::kColourWord, 7);
            setRec32(0, S28::kVelX, fx(1.0));
            runOn(0, &hoverAmbush);
            EXPECT_EQ(rec8(0, S28::kSubState), 0x0E);
            EXPECT_EQ(rec16(0, S28::kColourWord), 0);
            EXPECT_EQ(rec32(0, S28::kVelX), 0u);
            EXPECT_EQ(rec32(0, S28::kAccelY), fx(-0.6875));
            EXPECT_EQ(rec8(0, S28::kMoveTimer), 1) << "the timer stops";
        }
        // The globals outlive `place()`, so the raised one is put back to 0 before the next.
        setGlobal8(global, 0);
    }
}

TEST_F(Slot28Test, AfterItsPauseTheHoverBecomesTheDiveOrTheWallStrike) {
    for (const u8 variant : {0, 0xFF}) {
        SCOPED_TRACE(+variant);
        place();
        setupEffectPool();
        setRec32(0, S28::kRoutine, 0x0A0E0002);
        setRec8(0, S28::kSpecialMoveNumber, kS28HoverAmbush);
        setRec8(0, S28::kHoverVariant, variant);
        // 2 on the timer means that the first call uses up one frame and stays, and the second
        // brings it to 0 and moves on.
        setRec8(0, S28::kMoveTimer, 2);
        setRec16(0, S28::kColourWord, 7);
        setRec8(0, S28::kFacing, 0);
        setRec8(0, S28::kSavedFacing, 1);
        runOn(0, &hoverAmbush);
        EXPECT_EQ(rec8(0, S28::kSubState), 0x0A) << "one frame of the pause left";
        runOn(0, &hoverAmbush);
        // The plain variant becomes the wall leap dive by rewriting the move number and enters it
        // at phase 8, as if it had just finished clinging. The colour word is cleared on the way,
        // and the record turns to its saved facing.
        if (variant == 0) {
            EXPECT_EQ(rec8(0, S28::kSpecialMoveNumber), kS28WallLeapDive);
            EXPECT_EQ(rec8(0, S28::kSubState), 8);
            EXPECT_EQ(rec16(0, S28::kColourWord), 0);
            EXPECT_EQ(rec8(0, S28::kFacing), 1);
            continue;
        }
        // The gauge variant strikes from its place first, with the wall attack flag up for 50
        // frames, and only then becomes the super leap at phase 0x0C. The flag has to be down
        // again by then.
        EXPECT_EQ(rec8(0, S28::kSubState), 0x0C);
        EXPECT_EQ(rec8(0, S28::kWallAttack), 1);
        EXPECT_EQ(rec8(0, S28::kMoveTimer), 50);
        EXPECT_EQ(rec32(0, S28::kFramePointer), set1(33));
        // Shortens the 50 frames to the last one, so one call is enough to see the handover.
        setRec8(0, S28::kMoveTimer, 1);
        runOn(0, &hoverAmbush);
        EXPECT_EQ(rec8(0, S28::kSpecialMoveNumber), kS28WallLeapSuper);
        EXPECT_EQ(rec8(0, S28::kSubState), 0x0C);
        EXPECT_EQ(rec8(0, S28::kWallAttack), 0);
        EXPECT_EQ(rec16(0, S28::kColourWord), 0);
        EXPECT_EQ(rec8(0, S28::kFacing), 1);
    }
}

// --- the end pose ---

TEST_F(Slot28Test, TheEndPoseByThePoseFlagAndADrawnRound) {
    // A drawn round gives animation 41 whatever the pose flag says. Otherwise the flag decides: 40
    // when set, 49 when clear.
    const struct {
        u8 poseFlag, drawn;
        u32 animation;
    } rows[] = {{1, 0, 40}, {0, 0, 49}, {1, 1, 41}, {0, 1, 41}};
    for (const auto& r : rows) {
        SCOPED_TRACE(std::to_string(r.poseFlag) + " " + std::to_string(r.drawn));
        place();
        // In this long the action is the second byte from the top: 0x00040802 is action 4, and the
        // call is expected to move it on to 6.
        setRec32(0, S28::kRoutine, 0x00040802);
        setRec8(0, S28::kPoseVariant, r.poseFlag);
        setGlobal8(WorkRamGlobals::kRoundDrawn, r.drawn);
        runOn(0, &roundEndPoseDispatch28);
        EXPECT_EQ(rec8(0, S28::kAction), 6);
        EXPECT_EQ(rec8(0, S28::kMoveTimer), 120);
        // The end poses come from animation table 0, while the moves use table 1. The offsets are
        // signed words relative to the table in both.
        const BoardAddress table = rec32(0, S28::kAnimationTable0);
        EXPECT_EQ(rec32(0, S28::kFramePointer),
                  table + static_cast<u32>(static_cast<s16>(read16(table + 2 * r.animation))));
    }
    // The last rows leave the drawn flag at 1, and it isn't part of the records, so it is reset
    // here by hand.
    setGlobal8(WorkRamGlobals::kRoundDrawn, 0);
    // It opens facing the opponent; a bad action byte is counted and does nothing.
    place();
    setRec32(0, S28::kRoutine, 0x00000802);
    setRec8(0, S28::kFacing, 0);
    setRec8(0, S28::kSavedFacing, 1);
    runOn(0, &roundEndPoseDispatch28);
    EXPECT_EQ(rec8(0, S28::kAction), 2);
    EXPECT_EQ(rec8(0, S28::kFacing), 1);
    // Action 8 has no entry in the dispatch. The call adds one fault and the byte stays 8.
    setRec8(0, S28::kAction, 8);
    const u32 before = addressSpaceFaults().calls;
    {
        BadJumpAssertionsOff off;
        runOn(0, &roundEndPoseDispatch28);
    }
    EXPECT_EQ(addressSpaceFaults().calls, before + 1);
    EXPECT_EQ(rec8(0, S28::kAction), 8);
    clearAddressSpaceFaults();
}

// --- the win pose ---

TEST_F(Slot28Test, TheWinPoseTakesTheCoresChoiceOrARandomOneAndItsAnimationByFlag) {
    const auto set0 = [](u32 n) {
        const BoardAddress table = rec32(0, S28::kAnimationTable0);
        return table + static_cast<u32>(static_cast<s16>(read16(table + 2 * n)));
    };
    // A pose chosen beforehand is stored as its step plus 2, so 6 gives step 4. Half the step is
    // k: step 4 is k 2, animation 0x24 or 0x25 by the flag, and 12 gives step 10, which is k 5 and
    // 0x23.
    const struct {
        u8 chosen, poseFlag;
        u8 step;
        u32 animation;
    } rows[] = {{6, 0, 4, 0x24}, {6, 1, 4, 0x25}, {2, 1, 0, 0x23}, {12, 0, 10, 0x23}, {8, 1, 6, 0x26}};
    for (const auto& r : rows) {
        SCOPED_TRACE(std::to_string(r.chosen) + " " + std::to_string(r.poseFlag));
        place();
        setRec32(0, S28::kRoutine, 0x00040A02);
        setRec8(0, S28::kPoseIndex, r.chosen);
        setRec8(0, S28::kPoseVariant, r.poseFlag);
        runOn(0, &winPoseDispatch28);
        EXPECT_EQ(rec8(0, S28::kAction), 6);
        EXPECT_EQ(rec8(0, S28::kMoveTimer), 60);
        // `kPoseIndex` is both the input and an output: the call replaces the choice with the step
        // and copies it to `kPoseStep`. Running the same action again on it would subtract 2 once
        // more.
        EXPECT_EQ(rec8(0, S28::kPoseIndex), r.step);
        EXPECT_EQ(rec8(0, S28::kPoseStep), r.step);
        EXPECT_EQ(rec32(0, S28::kFramePointer), set0(r.animation));
    }
    // Below 2 the pose comes from the random list: k 0 to 4.
    for (u16 seed = 0; seed < 64; ++seed) {
        place();
        setRec32(0, S28::kRoutine, 0x00040A02);
        // Alternates between 0 and 1, the two values that mean no choice has been made. The random
        // k is stored doubled, so the result must be even and at most 8.
        setRec8(0, S28::kPoseIndex, seed & 1);
        setGlobal16(WorkRamGlobals::kRandomState, static_cast<u16>(seed * 0x3B1Fu));
        runOn(0, &winPoseDispatch28);
        EXPECT_LE(rec8(0, S28::kPoseIndex), 8);
        EXPECT_EQ(rec8(0, S28::kPoseIndex) % 2, 0);
    }
}

TEST_F(Slot28Test, WinPoseTwoShowsItsEffectOnceAndPoseSixHops) {
    place();
    setupEffectPool();
    setRec32(0, S28::kRoutine, 0x00060A02);
    setRec8(0, S28::kPoseStep, 2);
    setRec8(0, S28::kMoveTimer, 30);
    setRec16(0, S28::kEffectLink, 0);
    runOn(0, &winPoseDispatch28);
    // Showing the effect moves the step from 2 to 4, and that alone keeps the next frame from
    // taking a second one. The timer runs in the same call, 30 to 29.
    EXPECT_EQ(rec8(0, S28::kPoseStep), 4);
    ASSERT_NE(rec16(0, S28::kEffectLink), 0);
    EXPECT_EQ(read8(addressFromWord(rec16(0, S28::kEffectLink)) + EffectField::kObjectType), 32);
    EXPECT_EQ(rec8(0, S28::kMoveTimer), 29);
    const u8 free = global8(WorkRamGlobals::kEffectPoolCount);
    runOn(0, &winPoseDispatch28);
    EXPECT_EQ(global8(WorkRamGlobals::kEffectPoolCount), free);

    place();
    setRec32(0, S28::kRoutine, 0x00060A02);
    setRec8(0, S28::kPoseStep, 6);
    setRec8(0, S28::kMoveTimer, 100);
    // The cue starts the hop. The timer of 100 leaves enough frames for the whole jump before the
    // pose could run out.
    setRec8(0, S28::kFrameCue, 1);
    runOn(0, &winPoseDispatch28);
    EXPECT_EQ(rec8(0, S28::kSubState), 2);
    EXPECT_EQ(rec8(0, S28::kAirborne), 1);
    EXPECT_EQ(rec32(0, S28::kVelY), fx(6.0625));
    u32 frames = 0;
    while (rec8(0, S28::kSubState) == 2 && frames++ < 100)
        runOn(0, &winPoseDispatch28);
    EXPECT_EQ(rec8(0, S28::kSubState), 4);
    EXPECT_EQ(rec16(0, S28::kY), kFloor);
}

// --- the throws (the pair stands 192 pixels apart: out of reach) ---

TEST_F(Slot28Test, ThrowsOutOfReachWhiffAndTheReleaseTurnsOnEachCue) {
    // Ground: the grab's end with the throw refused plays animation 1 and recovers.
    place();
    // 0x02080002 is action 8 at phase 2, the grab itself. Stance 0 selects the ground throw and
    // stance 4, further down, the throw in the air.
    setRec32(0, S28::kRoutine, 0x02080002);
    setRec8(0, S28::kStance, 0);
    setRec8(0, S28::kAnimationEnded, 0xFF);
    runOn(0, &throwDispatch28);
    EXPECT_EQ(rec8(0, S28::kSubState), 4);
    EXPECT_EQ(rec32(0, S28::kFramePointer), set1(1));
    // Air: out of reach, animation 3 and the fall.
    for (const u8 group : {0, 1}) {
        place();
        setRec32(0, S28::kRoutine, 0x00080002);
        setRec8(0, S28::kStance, 4);
        setRec8(0, S28::kButtonGroup, group);
        runOn(0, &throwDispatch28);
        EXPECT_EQ(rec8(0, S28::kSubState), 2);
        EXPECT_EQ(rec32(0, S28::kFramePointer), set1(3));
    }
    // The release: each cue turns the thrower, the animation's end frees it.
    place();
    setRec32(0, S28::kRoutine, 0x08080002);
    setRec8(0, S28::kStance, 0);
    setRec8(0, S28::kAnimationEnded, 0);
    setRec8(0, S28::kFacing, 1);
    // With the cue up and the animation still running, the thrower turns from 1 to 0 and stays in
    // phase 8. Once the end flag is up, the routine long goes back to 0x00000002, free again.
    setRec8(0, S28::kFrameCue, 1);
    runOn(0, &throwDispatch28);
    EXPECT_EQ(rec8(0, S28::kFacing), 0);
    EXPECT_EQ(rec8(0, S28::kSubState), 8);
    setRec8(0, S28::kAnimationEnded, 0xFF);
    runOn(0, &throwDispatch28);
    EXPECT_EQ(rec32(0, S28::kRoutine), 0x00000002u);
}

TEST_F(Slot28Test, ClearingTheCommandStepsTouchesOnlyTheirLongs) {
    place();
    // Fills every long of the range with a mark before the call. Those below `kStep19` must be
    // cleared and those from it on must keep the mark, so both a clear that stops short and one
    // that runs over are caught.
    for (u32 at = S28::kStep21; at < S28::kStep14 + 8; at += 4)
        setRec32(0, at, 0x11111111);
    // A separate block of 16 bytes that must be cleared completely; its different mark tells the
    // two areas apart in a failure message.
    for (u32 at = S28::kStepPair; at < S28::kStepPair + 16; at += 4)
        setRec32(0, at, 0x22222222);
    runOn(0, &clearCommandSteps28);
    for (u32 at = S28::kStep21; at < S28::kStep14 + 8; at += 4)
        EXPECT_EQ(rec32(0, at), at < S28::kStep19 ? 0u : 0x11111111u) << std::hex << at;
    for (u32 at = S28::kStepPair; at < S28::kStepPair + 16; at += 4)
        EXPECT_EQ(rec32(0, at), 0u) << std::hex << at;
}

// --- the dives, the grabs and the gauge moves ---

TEST_F(Slot28Test, TheDivesLandThirtyTwoBelowTheFloorHeightThenClamp) {
    // The wall leap's rebound (0x10) and the super's (0x14) land on floor - 32, then crouch.
    for (const auto& [move, phase] : {std::pair<u8, u8>{kS28WallLeapDive, 0x10}, {kS28WallLeapSuper, 0x14}}) {
        // Both dives sink past the floor before they count as landed. At 31 below the record is
        // still falling, and at 32 it lands and is put back on the floor height.
        for (const s16 below : {31, 32}) {
            SCOPED_TRACE(std::to_string(move) + " below " + std::to_string(below));
            place();
            setRec32(0, S28::kRoutine, 0x000E0002u | static_cast<u32>(phase) << 24);
            setRec8(0, S28::kSpecialMoveNumber, move);
            setRec8(0, S28::kAirborne, 1);
            for (const u32 f : {S28::kVelX, S28::kAccelX, S28::kAccelY})
                setRec32(0, f, 0);
            setRec32(0, S28::kVelY, static_cast<u32>(-0x10000));
            // One pixel above the tested height, because the call first moves the record down by
            // the speed of 1.0: floor - 31 becomes floor - 32.
            setRec16(0, S28::kY, static_cast<u16>(kFloor - below + 1));
            setRec16(0, S28::kPosY, 0);
            runOn(0, &specialMoveDispatch28);
            if (below == 31) {
                EXPECT_EQ(rec8(0, S28::kSubState), phase) << "still in the air";
                EXPECT_EQ(static_cast<s16>(rec16(0, S28::kY)), kFloor - 31);
                continue;
            }
            // The routine long now holds action 6 at phase 4, so the landing has left the special
            // move altogether.
            EXPECT_EQ(rec32(0, S28::kRoutine), 0x04060002u);
            EXPECT_EQ(rec16(0, S28::kY), kFloor);
            EXPECT_EQ(rec8(0, S28::kAirborne), 0);
        }
    }
}

TEST_F(Slot28Test, TheDiveStrikesOnAButtonAndSteersWithout) {
    // Falling with a button of group 0x0700 and no direction (or none in reach): the strike.
    for (const u8 strength : {0, 2, 4}) {
        SCOPED_TRACE(+strength);
        // Starts with no gauge, so the small amount that the strike adds shows up as an increase
        // and can't be hidden by a full gauge.
        place(0, 0);
        setRec32(0, S28::kRoutine, 0x0A0E0002);
        setRec8(0, S28::kSpecialMoveNumber, kS28WallLeapDive);
        setRec8(0, S28::kStrength, strength);
        setRec8(0, S28::kAirborne, 1);
        setRec32(0, S28::kVelY, static_cast<u32>(-0x10000));
        setRec16(0, S28::kY, 200);
        setRec8(0, S28::kStartDirection, 0);
        setRec16(0, S28::kPressedButtons, 0x0100);
        const u16 gauge = rec16(0, S28::kGauge);
        runOn(0, &specialMoveDispatch28);
        EXPECT_EQ(rec8(0, S28::kSubState), 0x0C);
        // The strike's animation follows the strength: 21, 22 or 23.
        EXPECT_EQ(rec32(0, S28::kFramePointer), set1(21u + strength / 2u));
        EXPECT_GT(rec16(0, S28::kGauge), gauge);
    }
    // Without a button the dive steers by the stick and falls on.
    place();
    setRec32(0, S28::kRoutine, 0x0A0E0002);
    setRec8(0, S28::kSpecialMoveNumber, kS28WallLeapDive);
    setRec8(0, S28::kAirborne, 1);
    setRec32(0, S28::kPosX, 300u << 16);
    setRec32(0, S28::kVelX, 0);
    setRec32(0, S28::kAccelX, 0);
    setRec32(0, S28::kVelY, static_cast<u32>(-0x10000));
    setRec32(0, S28::kAccelY, 0);
    setRec16(0, S28::kY, 200);
    // Bit 0 of the stick moves the record 4 pixels to the right, 300 to 304. As vx is 0, the whole
    // change comes from steering, while the fall of 1.0 takes y from 200 to 199.
    setRec16(0, S28::kRawInput, 1);
    runOn(0, &specialMoveDispatch28);
    EXPECT_EQ(rec8(0, S28::kSubState), 0x0A);
    EXPECT_EQ(rec16(0, S28::kX), 304);
    EXPECT_EQ(rec16(0, S28::kY), 199);
}

TEST_F(Slot28Test, TheDiveGrabStartedLowHopsAfterItsWaitAndHighHangsUntilTheCue) {
    // The height at the start decides the route. From 63 the record is put on the floor and hops
    // after a wait in phase 2; from 150 it goes straight to phase 6 and hangs.
    for (const bool low : {true, false}) {
        SCOPED_TRACE(low);
        place();
        setRec32(0, S28::kRoutine, 0x000E0002);
        setRec8(0, S28::kSpecialMoveNumber, kS28WallDiveGrab);
        setRec16(0, S28::kY, low ? 63 : 150);
        runOn(0, &specialMoveDispatch28);
        EXPECT_EQ(rec32(0, S28::kFramePointer), set1(25));
        if (!low) {
            EXPECT_EQ(rec8(0, S28::kSubState), 6);
            setRec8(0, S28::kFrameCue, 0);
            // A long frame timer keeps the animation on its current frame, so the cue written by
            // hand isn't replaced by that of the next frame.
            setRec8(0, S28::kFrameTimer, 100); // the cue stays as it is
            runOn(0, &specialMoveDispatch28);
            EXPECT_EQ(rec8(0, S28::kSubState), 6) << "hangs";
            EXPECT_EQ(rec32(0, S28::kVelY), 0u);
            // The fall's acceleration is already loaded while the speed is still 0. The cue then
            // releases the hang and lifts the record by 72, from 150 to 222.
            EXPECT_EQ(rec32(0, S28::kAccelY), fx(-0.5));
            setRec8(0, S28::kFrameCue, 1);
            runOn(0, &specialMoveDispatch28);
            EXPECT_EQ(rec8(0, S28::kSubState), 8);
            EXPECT_EQ(rec16(0, S28::kY), 150 + 72);
            continue;
        }
        EXPECT_EQ(rec8(0, S28::kSubState), 2);
        EXPECT_EQ(rec16(0, S28::kY), kFloor);
        EXPECT_EQ(rec32(0, S28::kVelY), fx(6.0));
        // The wait takes eight calls. The first seven leave the record on the floor although its
        // speed of 6.0 is already set; the eighth makes the first move, to floor + 6.
        for (int frame = 0; frame < 7; ++frame)
            runOn(0, &specialMoveDispatch28);
        EXPECT_EQ(rec8(0, S28::kSubState), 2) << "seven frames of the wait";
        EXPECT_EQ(rec16(0, S28::kY), kFloor) << "no move while it waits";
        runOn(0, &specialMoveDispatch28);
        EXPECT_EQ(rec8(0, S28::kSubState), 4);
        EXPECT_EQ(rec16(0, S28::kY), kFloor + 6);
    }
}

TEST_F(Slot28Test, TheSuperGrabSlamsOnceForEachStrengthStepBeforeTheLastRise) {
    for (const u8 strength : {0, 2, 4}) {
        SCOPED_TRACE(+strength);
        place();
        setRec32(0, S28::kRoutine, 0x00100002);
        setRec8(0, S28::kSpecialMoveNumber, kS28WallSuperGrab);
        setRec8(0, S28::kStrength, strength);
        setRec16(0, S28::kY, 150);
        runOn(0, &specialMoveDispatch28);
        EXPECT_EQ(rec8(0, S28::kSubState), 6) << "started high: it waits for the cue";
        // The counter holds the extra slams after the first one: 0, 1 or 2 for strengths 0, 2 and
        // 4.
        EXPECT_EQ(rec8(0, S28::kSlamCounter), strength / 2);
        EXPECT_EQ(rec32(0, S28::kFramePointer), set1(35));
        // Each slam's landing, then its end: a bounce back to phase 4 or the last rise.
        u32 slams = 0;
        // Has no condition of its own: it ends when the last rise, phase 0x0C, is reached, and the
        // limit of 4 slams stops a counter that doesn't run down.
        for (;;) {
            // Going back to phase 8 by hand skips the flight after a bounce; the speed and the
            // height below make the next call a landing.
            setRec8(0, S28::kSubState, 8);
            setRec32(0, S28::kVelY, static_cast<u32>(-0x10000));
            setRec16(0, S28::kY, kFloor);
            runOn(0, &specialMoveDispatch28);
            ASSERT_EQ(rec8(0, S28::kSubState), 0x0A);
            // Every slam, not just the last, marks the opponent and starts the screen shake at 30.
            EXPECT_EQ(rec8(1, S28::kKnockedOut), 1);
            EXPECT_EQ(read8(workRamGlobal(WorkRamGlobals::kShakeCounter)), 30);
            ++slams;
            setRec8(0, S28::kAnimationEnded, 0xFF);
            runOn(0, &specialMoveDispatch28);
            if (rec8(0, S28::kSubState) == 0x0C)
                break;
            ASSERT_EQ(rec8(0, S28::kSubState), 4);
            EXPECT_EQ(rec32(0, S28::kVelY), fx(4.59375));
            ASSERT_LT(slams, 4u);
        }
        EXPECT_EQ(slams, strength / 2u + 1);
        // The last rise is twice as fast as the bounce between slams, 9.1875 against 4.59375.
        EXPECT_EQ(rec32(0, S28::kVelY), fx(9.1875));
        EXPECT_EQ(rec32(0, S28::kAccelY), fx(-0.25390625));
        EXPECT_EQ(rec32(0, S28::kFramePointer), set1(36));
    }
}

TEST_F(Slot28Test, TheLeapKicksFirstArcMovesAlongXOnlyAndStrengthFourHasItsOwnRow) {
    // vx belongs to the row of the strength, vy and ay to the row after it, which is why strengths
    // 2 and 4 share 2.0 and -0.03125. The handicap takes the protection away unless the force flag
    // is set too: strength 4 drops to 0, but the forced strength 2 keeps 13.
    const struct {
        u8 strength;
        bool forced, handicap;
        double vx, vy, ay;
        u8 protection;
    } rows[] = {
        {0, false, false, 2.0, 4.0, -0.078125, 4}, {2, false, false, 3.0, 2.0, -0.03125, 13},
        {4, false, false, 4.0, 2.0, -0.03125, 27}, {4, false, true, 4.0, 2.0, -0.03125, 0},
        {2, true, true, 3.0, 2.0, -0.03125, 13},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::to_string(r.strength) + (r.forced ? " forced" : "") +
                     (r.handicap ? " handicap" : ""));
        place();
        setRec32(0, S28::kRoutine, 0x04100002);
        setRec8(0, S28::kSpecialMoveNumber, kS28GaugeLeapKick);
        setRec8(0, S28::kStrength, r.strength);
        setRec8(0, S28::kForceStrong, r.forced ? 1 : 0);
        setRec8(0, S28::kHandicapMode, r.handicap ? 1 : 0);
        setRec8(0, S28::kFacing, 1);
        setRec8(0, S28::kFrameCue, 0);
        runOn(0, &specialMoveDispatch28);
        ASSERT_EQ(rec8(0, S28::kSubState), 6);
        EXPECT_EQ(rec32(0, S28::kVelX), fx(r.vx));
        EXPECT_EQ(rec32(0, S28::kVelY), fx(r.vy));
        EXPECT_EQ(rec32(0, S28::kAccelY), fx(r.ay));
        EXPECT_EQ(rec8(0, S28::kProtection), r.protection);
        EXPECT_EQ(rec8(0, S28::kAirborne), 1);
        // Phase 6 moves x only; its cue replaces the arc before y moves.
        const u16 x = rec16(0, S28::kX), y = rec16(0, S28::kY);
        // The cue ends the first arc in the same call that moves x. That y stays put although vy
        // is 2.0 or 4.0 shows that this phase applies only the sideways speed.
        setRec8(0, S28::kFrameCue, 1);
        setRec8(0, S28::kFrameTimer, 100);
        runOn(0, &specialMoveDispatch28);
        EXPECT_EQ(rec8(0, S28::kSubState), 8);
        EXPECT_EQ(rec16(0, S28::kY), y);
        EXPECT_EQ(rec16(0, S28::kX), x + static_cast<u16>(r.vx));
        // The second arc's speed has replaced the first one's: 6.0, 7.0 or 8.0 for strengths 0, 2
        // and 4.
        EXPECT_EQ(rec32(0, S28::kVelY), fx(6.0 + r.strength / 2));
    }
}

TEST_F(Slot28Test, TheStrikeGrabGrabsOnlyAfterItsStrikeHit) {
    // The opponent stands out of reach in both cases, so even with a contact there is no grab: the
    // move waits in phase 6 and frees the record when its animation ends.
    for (const u8 contact : {0, 0xFF}) {
        SCOPED_TRACE(+contact);
        place();
        setRec32(0, S28::kRoutine, 0x06100002);
        setRec8(0, S28::kSpecialMoveNumber, kS28GaugeStrikeGrab);
        setRec8(0, S28::kAttackContact, contact);
        setRec8(0, S28::kAnimationEnded, 0);
        runOn(0, &specialMoveDispatch28);
        EXPECT_EQ(rec8(0, S28::kSubState), 6);
        setRec8(0, S28::kAnimationEnded, 0xFF);
        runOn(0, &specialMoveDispatch28);
        EXPECT_EQ(rec32(0, S28::kRoutine), 0x00000002u) << "ends at the animation end";
    }
    // The strike's active frames end with the protection by +0x3F.
    for (const u8 forced : {0, 1}) {
        place();
        setRec32(0, S28::kRoutine, 0x04100002);
        setRec8(0, S28::kSpecialMoveNumber, kS28GaugeStrikeGrab);
        setRec8(0, S28::kForceStrong, forced);
        setRec8(0, S28::kFrameCue, 0);
        // A contact is left in place before the active frames end. It must be cleared on the way
        // into phase 6, where a contact is what allows the grab.
        setRec8(0, S28::kAttackContact, 1);
        runOn(0, &specialMoveDispatch28);
        EXPECT_EQ(rec8(0, S28::kSubState), 6);
        // The force flag works the other way round from the leap kick's: here it takes the
        // protection from 5 to 0.
        EXPECT_EQ(rec8(0, S28::kProtection), forced ? 0 : 5);
        EXPECT_EQ(rec8(0, S28::kAttackContact), 0);
    }
}

TEST_F(Slot28Test, TheSuperDiveGrabsInReachWithADirectionElseStrikes) {
    place();
    setRec32(0, S28::kRoutine, 0x0E100002);
    setRec8(0, S28::kSpecialMoveNumber, kS28WallLeapSuper);
    setRec8(0, S28::kStrength, 2);
    setRec8(0, S28::kAirborne, 1);
    setRec16(0, S28::kY, 200);
    // Without a direction the button can't ask for a grab, so the dive strikes with animation 38
    // and goes to phase 0x10, still as the super leap.
    setRec8(0, S28::kStartDirection, 0);
    setRec16(0, S28::kPressedButtons, 0x0200);
    runOn(0, &specialMoveDispatch28);
    EXPECT_EQ(rec8(0, S28::kSubState), 0x10);
    EXPECT_EQ(rec32(0, S28::kFramePointer), set1(38));
    EXPECT_EQ(rec8(0, S28::kSpecialMoveNumber), kS28WallLeapSuper);
}

TEST_F(Slot28Test, GroundAttacksByStanceGroupStrengthAndDistance) {
    // At level 0 the box distance chooses between near and far, with a limit for each strength: 32
    // is still near for strength 0 and 65 is already far for strength 4. At level 1 the distance
    // doesn't count: 200 is near with direction bit 0 held, and 0 is far without it.
    const struct {
        const char* name;
        u8 stance, group, strength, level, direction;
        u16 distance;
        u32 attack;
        u8 phase;
    } rows[] = {
        {"close by distance", 0, 0, 0, 0, 0, 32, 0, 2},
        {"far by distance", 0, 0, 4, 0, 0, 65, 5, 2},
        {"level 1 near by the back bit", 0, 0, 2, 1, 1, 200, 2, 2},
        {"level 1 far without it", 0, 0, 2, 1, 0, 0, 3, 2},
        {"kick", 0, 1, 2, 0, 2, 0, 8, 2},
        {"heavy kick", 0, 1, 4, 0, 0, 0, 10, 2},
        {"heavy kick forward: the lunge", 0, 1, 4, 0, 2, 0, 30, 8},
        {"crouching", 2, 0, 2, 0, 0, 0, 14, 2},
        {"crouching heavy kick: the slide", 2, 1, 4, 0, 0, 0, 19, 4},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        place(static_cast<s8>(r.level), 0);
        setRec32(0, S28::kRoutine, 0x000A0002);
        // The stance, the group and the strength together select the attack, and two combinations
        // leave the common phase 2: the standing heavy kick with direction 2 goes to phase 8, and
        // the crouching one to phase 4.
        setRec8(0, S28::kStance, r.stance);
        setRec8(0, S28::kButtonGroup, r.group);
        setRec8(0, S28::kStrength, r.strength);
        setRec8(0, S28::kStartDirection, r.direction);
        setRec16(0, S28::kOpponentBoxDistance, r.distance);
        setRec8(0, S28::kFacing, 0);
        setRec8(0, S28::kSavedFacing, 1);
        runOn(0, &groundAttackDispatch28);
        EXPECT_EQ(rec8(0, S28::kSubState), r.phase);
        EXPECT_EQ(rec8(0, S28::kFacing), 1);
        EXPECT_EQ(rec8(0, S28::kCounterHittable), 1);
        // Ground attacks take their frames from a table of their own, which is again indexed by
        // signed word offsets from its start.
        const BoardAddress table = rec32(0, S28::kFrameBlockTable);
        EXPECT_EQ(rec32(0, S28::kFramePointer),
                  table + static_cast<u32>(static_cast<s16>(read16(table + 2 * r.attack))));
        // Only the slide starts with a speed to check, 14.0.
        if (r.phase == 4) {
            EXPECT_EQ(rec32(0, S28::kVelX), fx(14.0));
        }
    }
}

TEST_F(Slot28Test, ABadMoveOrPhaseIsCountedAndDoesNothing) {
    // Two ways to miss the tables: a move number with no entry, and a known move at a phase it
    // doesn't have. Both add one fault and leave the whole routine long as it was.
    for (const auto& [move, phase] : {std::pair<u8, u8>{0x20, 0}, {kS28GaugeLeapKick, 0x0C}}) {
        SCOPED_TRACE(std::to_string(move) + " " + std::to_string(phase));
        place();
        setRec32(0, S28::kRoutine, 0x000E0002u | static_cast<u32>(phase) << 24);
        setRec8(0, S28::kSpecialMoveNumber, move);
        const u32 before = addressSpaceFaults().calls;
        {
            BadJumpAssertionsOff off;
            runOn(0, &specialMoveDispatch28);
        }
        EXPECT_EQ(addressSpaceFaults().calls, before + 1);
        EXPECT_EQ(rec32(0, S28::kRoutine), 0x000E0002u | static_cast<u32>(phase) << 24);
        clearAddressSpaceFaults();
    }
    place();
    setRec8(0, S28::kSpecialMoveNumber, 0x20);
    {
        const board::BadJumpAssertionsOn asserting;
        // The expected text is longer than in the computer hook's test, so the abort must come
        // from the move dispatch and not from another of this character's tables.
        EXPECT_DEATH(runOn(0, &specialMoveDispatch28), "slot 28 moves");
    }
}

} // namespace
