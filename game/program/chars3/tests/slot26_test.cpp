/*
 * Checks slot 26 at two depths: some tests play input words through the battle frame until a move
 * starts, others call one routine directly with runOn, and the last reads the loaded data tables.
 * Results are read back from the player records in work RAM, from gCpu after a direct call, and
 * from the address-space fault counter. All of that state is shared, so each case calls place()
 * first and sets its own fields afterwards. Where a test expects a field to be cleared or
 * replaced, it first writes a different value there.
 */
#include "game/program/base/address_space.h"
#include "game/program/base/cpu_registers.h"
#include "game/program/base/object_records.h"
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_access.h"
#include "game/program/chars1/chars1_data.h"
#include "game/program/chars1/testing/slot_fight.h"
#include "game/program/chars2/chars2_data.h"
#include "game/program/chars3/chars3_data.h"
#include "game/program/chars3/slot26_character.h"
#include "game/program/effects/effect_type_fields.h"
#include "game/program/players/player_record.h"
#include "game/program/players/players_data.h"
#include "game/program/services/object_pools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

namespace slot26_test {
namespace {

using namespace board;
using namespace fight;
using S26 = Slot26Field;

// Raw directions of a record facing 0, and the buttons.
constexpr u16 kBack = 1, kFwd = 2, kDown = 4, kUp = 8, kDownFwd = 6, kDownBack = 5;
// The directions use the low bits, so a button can be ORed into the same word: kDownFwd with both
// buttons gives 0x1106.
constexpr u16 kLightA = 0x0100, kHeavyA = 0x1000, kButton15 = 0x8000;

// Slot 26 against slot 0 with its command input in its row: the moves themselves are not in its
// column yet, so a test stops on the frame a move starts.
class Slot26Test : public chars1::SlotFightTest {
protected:
    // Order matters: the data is registered before it is loaded, and the command routine is
    // written after the load, because loading puts the row back to its built contents. Faults are
    // cleared last but for place(), so a test does not count those of the set-up.
    void SetUp() override {
        SlotFightTest::SetUp();
        ASSERT_TRUE(registerChars2Data());
        ASSERT_TRUE(registerChars3Data());
        loadConvertedGameData();
        ASSERT_TRUE(writeCharacterRoutine(CharacterRow::commandInputRow, 26, &slot26CommandInput));
        clearAddressSpaceFaults();
        place();
    }
    void TearDown() override {
        loadConvertedGameData(); // the row as the builders leave it
        SlotFightTest::TearDown();
    }
    // Overwrites level and gauge, so a test must set its own values after this call. The level is
    // signed but stored in a byte: -1 goes in as 0xFF.
    static void place(s8 level = 0, u16 gauge = 144) {
        pair(26, 0, 736, 544);
        setRec8(0, S26::kGaugeLevel, static_cast<u8>(level));
        setRec16(0, S26::kGauge, gauge);
    }
    // Copies the whole record, so comparing two snapshots with == reveals a change in any byte of
    // it.
    static std::vector<u8> recordBytes(u32 r) {
        std::vector<u8> bytes(kPlayerRecordSize);
        for (u32 i = 0; i < kPlayerRecordSize; ++i)
            bytes[i] = read8(record(r) + i);
        return bytes;
    }
    // The move number counts only while the mode is 0 and the action is 0x0E or 0x10; outside that
    // the field may hold a number although no move runs. The result is an int so that -1 cannot
    // collide with a move number, 0 included.
    static int commandMove() {
        const u8 action = rec8(0, S26::kAction);
        return rec8(0, S26::kMode) == 0 && (action == 0x0E || action == 0x10)
                   ? rec8(0, S26::kSpecialMoveNumber)
                   : -1;
    }
    // Plays `words` up to the frame a command move starts: that move, or -1.
    static int playUntilMove(const std::vector<u16>& words) {
        // One word per play call, so the loop stops on the very frame the move starts and the
        // remaining words are not played. EXPECT is used because a gtest ASSERT cannot return from
        // a function that has a result.
        for (const u16 w : words) {
            EXPECT_EQ(play({w}), "");
            if (commandMove() >= 0)
                return commandMove();
        }
        return -1;
    }
};

// --- command input ---

TEST_F(Slot26Test, EachCommandStartsItsMoveAtTheLevelsThatAllowIt) {
    const struct Row {
        const char* name;
        std::vector<u16> words;
        u8 move;
        u32 state;
        std::vector<s8> levels;
        u8 strength; // of the last word's button, at level 0 where the move starts there
    } rows[] = {
        {"move 2", {kDown, kDownBack, kBack | kLightA, 0}, kS26Move02, 0x000E0002, {-1, 0, 1}, 0},
        {"move 0x18", {kDown, kDownBack, kBack | kHeavyA, 0}, kS26Move18, 0x000E0002, {-1, 0, 1}, 0},
        {"move 8", {kDown, kDownFwd, kFwd, kDown, kDownFwd | kHeavyA, 0}, kS26Stance, 0x00100002, {-1, 0}, 0},
        {"move 0x1C",
         {kDown, kDownFwd, kFwd, kDown, kDownFwd | kLightA, 0},
         kS26GaugeStrike,
         0x00100002,
         {0},
         0},
        {"move 0x1A",
         {kFwd, kDownFwd, kDown, kDownBack, kBack, kUp | kLightA, 0},
         kS26Move1A,
         0x000E0002,
         {-1, 0, 1},
         0},
        {"move 0x20",
         {kFwd, kDownFwd, kDown, kDownBack, kBack, kUp | kHeavyA, 0},
         kS26Move20,
         0x000E0002,
         {-1, 0, 1},
         0},
    };
    // Every motion runs at all three levels, including those its row leaves out. The closing 0
    // word adds a frame with nothing held, so a start one frame after the press is still seen.
    for (const Row& r : rows) {
        for (const s8 level : {s8{-1}, s8{0}, s8{1}}) {
            SCOPED_TRACE(std::string(r.name) + " at level " + std::to_string(level));
            place(level);
            setRec8(0, S26::kFacing, 1); // turned from the saved facing 0
            setRec8(0, S26::kHold, 1);
            const int move = playUntilMove(r.words);
            // At a level outside the list only this row's move is ruled out; the same input may
            // start a different move or none.
            if (std::find(r.levels.begin(), r.levels.end(), level) == r.levels.end()) {
                EXPECT_NE(move, r.move);
                continue;
            }
            ASSERT_EQ(move, r.move);
            // The mask drops the top byte and the high half of the lowest byte: 0x000E0012 would
            // still compare as 0x000E0002.
            EXPECT_EQ(rec32(0, S26::kRoutine) & 0x00FFFF0Fu, r.state);
            EXPECT_EQ(rec8(0, S26::kFacing), 0);
            EXPECT_EQ(rec8(0, S26::kHold), 0);
        }
    }
}

// Two buttons of one strength at level 1: the pair move even with every other command met; with the
// lock-out set nothing (the other moves' commands are refused at level 1 or need other buttons).
TEST_F(Slot26Test, ThePairMoveWinsOverEveryCommandUnlessLockedOut) {
    // The motion is the one shared by the stance and the gauge strike, and the last press holds a
    // button of each kind.
    const std::vector<u16> everything = {kDown, kDownFwd, kFwd, kDown, kDownFwd | kLightA | kHeavyA, 0};
    for (const u8 lockOut : {u8{0}, u8{1}}) {
        SCOPED_TRACE(lockOut);
        place(1);
        int move = -1;
        for (const u16 w : everything) {
            // Written again before each frame, so the value under test is in place whatever the
            // previous frame did to the field. This is why the loop does not use playUntilMove.
            setRec8(0, S26::kLockOut, lockOut);
            ASSERT_EQ(play({w}), "");
            if ((move = commandMove()) >= 0)
                break;
        }
        if (lockOut != 0) {
            EXPECT_EQ(move, -1);
            continue;
        }
        ASSERT_EQ(move, kS26PairMove);
        EXPECT_EQ(rec32(0, S26::kRoutine) & 0x00FFFF0Fu, 0x00100002u);
    }
}

// The air grab's command from a jump: 32 pixels or more above the floor at the frame it is read.
TEST_F(Slot26Test, TheAirGrabStartsOnly32PixelsOrMoreAboveTheFloor) {
    for (const auto& [height, starts] : {std::pair<u16, bool>{31, false}, {32, true}}) {
        SCOPED_TRACE(height);
        place();
        // Twelve frames of up let the game itself bring the player into the air before the height
        // is forced.
        for (int i = 0; i < 12; ++i)
            ASSERT_EQ(play({kUp}), "");
        ASSERT_NE(rec8(0, S26::kAirborne), 0);
        int move = -1;
        for (const u16 w : {kFwd, kDownFwd, kDown, kDownBack, static_cast<u16>(kBack | kHeavyA)}) {
            // The height is pinned anew before every word. With speed and acceleration at zero,
            // the frame's own movement does not carry the player off it, so the boundary is tested
            // at exactly 31 and 32.
            setRec32(0, S26::kPosY, 0);
            setRec16(0, S26::kY, static_cast<u16>(rec16(0, S26::kFloorY) + height));
            setRec32(0, S26::kVelY, 0);
            setRec32(0, S26::kAccelY, 0);
            ASSERT_EQ(play({w}), "");
            if ((move = commandMove()) >= 0)
                break;
        }
        EXPECT_EQ(move == kS26AirGrab, starts) << move;
    }
}

// Button 15 needs the gauge mode or the round's stock, and keeps the strength.
TEST_F(Slot26Test, Button15StartsMove4KeepingTheStrength) {
    // Either condition alone is enough; only the row with both at 0 must not start the move.
    for (const auto& [mode, stock, starts] :
         {std::tuple<u8, u8, bool>{1, 0, true}, {0, 1, true}, {0, 0, false}}) {
        SCOPED_TRACE(std::to_string(mode) + " " + std::to_string(stock));
        place();
        setRec8(0, S26::kGaugeModeActive, mode);
        setRec8(0, S26::kSetupPermission, stock);
        // A nonzero strength is planted so that a start which reset it to 0 would show.
        setRec8(0, S26::kStrength, 4);
        const int move = playUntilMove({kButton15, 0});
        ASSERT_EQ(move == kS26Button15, starts);
        if (!starts)
            continue;
        EXPECT_EQ(rec32(0, S26::kRoutine) & 0x00FFFF0Fu, 0x000E0002u);
        EXPECT_EQ(rec8(0, S26::kStrength), 4);
    }
}

// --- the reversal rows ---

TEST_F(Slot26Test, TheReversalStandsAtLevel0AndDashesElsewhere) {
    // The group is expected in the player's own kDash and the freeze in the opponent's record. In
    // each row the safe value is 4 more than the freeze, for example 0x1C and 0x20.
    const struct {
        const char* name;
        Routine entry;
        s8 level;
        u8 group, freeze, safe;
    } rows[] = {
        {"air row, level 0", &slot26StartMove6, 0, 0, 0x1C, 0x20},
        {"air row, level 1", &slot26StartMove6, 1, 2, 0x18, 0x1C},
        {"air row, level -1", &slot26StartMove6, -1, 2, 0x18, 0x1C},
        {"ground row, level 0", &slot26StartMove6Dash, 0, 2, 0x18, 0x1C},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        place(r.level);
        setRec8(0, S26::kFacing, 1);
        setRec8(0, S26::kHold, 1);
        setRec8(0, S26::kReversalFreeze, 9);
        setRec8(0, S26::kCounterHittable, 0);
        // No frame is played here, so the whole state word can be compared without a mask.
        runOn(0, r.entry);
        EXPECT_EQ(rec32(0, S26::kRoutine), 0x000E0002u);
        EXPECT_EQ(rec8(0, S26::kSpecialMoveNumber), kS26Reversal);
        EXPECT_EQ(rec8(0, S26::kDash), r.group);
        EXPECT_EQ(rec8(0, S26::kCounterHittable), 1);
        EXPECT_EQ(rec8(0, S26::kReversalFreeze), 0);
        EXPECT_EQ(rec8(1, S26::kReversalFreeze), r.freeze);
        EXPECT_EQ(rec8(0, S26::kReversalSafe), r.safe);
        EXPECT_EQ(rec8(0, S26::kHold), 0);
        EXPECT_EQ(rec8(0, S26::kFacing), 0);
        // The animation is the same for all four rows; standing or dashing does not change which
        // one starts.
        EXPECT_EQ(rec32(0, S26::kFramePointer), animationStart(0, S26::kAnimationTable1, 0x1E));
    }
}

// --- the computer's move tests ---

TEST_F(Slot26Test, TheComputerMayUseTheGaugeMovesOnlyWithGaugeAndTheirLevel) {
    // 48 is the least gauge that passes and 47 already refuses all three moves. The stance is
    // refused for gauge alone: this check lets it through at level 1, where the command input test
    // expects it not to start.
    const struct {
        s8 level;
        u16 gauge;
        std::vector<u8> refused;
    } rows[] = {
        {0, 48, {}},
        {0, 47, {kS26Stance, kS26GaugeStrike, kS26GaugeGrab}},
        {1, 144, {kS26GaugeStrike, kS26GaugeGrab}},
        {-1, 144, {kS26GaugeStrike, kS26GaugeGrab}},
    };
    for (const auto& r : rows) {
        // Move numbers are even, hence the step of 2.
        for (u8 move = 0; move <= kS26Move20; move += 2) {
            SCOPED_TRACE(std::to_string(r.level) + " " + std::to_string(r.gauge) + " move " +
                         std::to_string(move));
            place(r.level, r.gauge);
            setRec8(0, S26::kSpecialMoveNumber, move);
            runOn(0, &slot26CpuMoveCheck);
            const bool refused = std::find(r.refused.begin(), r.refused.end(), move) != r.refused.end();
            // The answer comes back in gCpu.flagResult, 1 for allowed and 0 for refused, and the
            // move number must survive the check.
            EXPECT_EQ(gCpu.flagResult, refused ? 0u : 1u);
            EXPECT_EQ(rec8(0, S26::kSpecialMoveNumber), move);
        }
    }
}

// 0x22 is the next even number after the last move. With assertions off the bad jump adds one
// fault and leaves the state word alone; with them on it ends the process with a message naming
// the slot. EXPECT_DEATH runs that call in a child process, so the test itself goes on.
TEST_F(Slot26Test, AMovePastTheComputerTableIsCountedAndAnswersNothing) {
    place();
    setRec8(0, S26::kSpecialMoveNumber, 0x22);
    const u32 state = rec32(0, S26::kRoutine), before = addressSpaceFaults().calls;
    {
        BadJumpAssertionsOff off;
        runOn(0, &slot26CpuMoveCheck);
    }
    EXPECT_EQ(addressSpaceFaults().calls, before + 1);
    EXPECT_EQ(rec32(0, S26::kRoutine), state);
    clearAddressSpaceFaults();
    {
        const board::BadJumpAssertionsOn asserting;
        EXPECT_DEATH(runOn(0, &slot26CpuMoveCheck), "slot 26");
    }
}

// --- set-up and movement ---

TEST_F(Slot26Test, TheSetUpTakesOneCompanionItKeepsNoLinkTo) {
    place();
    setupEffectPool();
    // The copied fields get distinct values, so a field left out or copied from the wrong place
    // shows up below.
    setRec16(0, S26::kPaletteMode, 0x0305);
    setRec8(0, S26::kCoordinateFrame, 4);
    setRec8(0, S26::kStageYFlag, 1);
    setRec32(0, S26::kSpriteAttributeOr, 0x12345678);
    setRec16(0, S26::kRowIndex, 0x0009);
    const u32 linkBefore = rec32(0, S26::kCompanion0);
    runOn(0, &slot26SetupHook);
    // The hook leaves the companion's address in A4. The test has to take it from there, as the
    // player's record gets no link.
    const BoardAddress e = gCpu.A4;
    using C = CompanionField;
    EXPECT_EQ(read8(e + C::kActive), 1);
    EXPECT_EQ(read8(e + C::kObjectType), 22);
    EXPECT_EQ(read8(e + C::kObjectSubtype), 26);
    EXPECT_EQ(read8(e + C::kVariant), 0);
    EXPECT_EQ(read16(e + C::kOwner), wordFromAddress(record(0)));
    EXPECT_EQ(read16(e + C::kPaletteMode), 0x0305);
    EXPECT_EQ(read8(e + C::kCoordinateFrame), 4);
    EXPECT_EQ(read8(e + C::kStageYFlag), 1);
    EXPECT_EQ(read32(e + C::kSpriteAttributeOr), 0x12345678u);
    EXPECT_EQ(read16(e + C::kRowIndex), 0x0009);
    EXPECT_EQ(read8(e + C::kFamilyFlag), 1);
    EXPECT_EQ(rec32(0, S26::kCompanion0), linkBefore);

    // With the pool empty nothing is written.
    while (true) {
        // Takes objects until the pool reports none left, which is flagResult 0.
        takeEffectObject();
        if (gCpu.flagResult == 0)
            break;
    }
    // Drops the address left by the earlier calls, so the hook does not start with a pointer to a
    // real object.
    gCpu.A4 = 0;
    const std::vector<u8> before = recordBytes(0);
    runOn(0, &slot26SetupHook);
    EXPECT_EQ(recordBytes(0), before);
}

TEST_F(Slot26Test, ItsWalkAndJumpTablesHoldTheSlotsValuesAtEveryLevel) {
    const u32 walk[3][2] = {{0xFFFD0000, 0x00020000}, {0xFFFCE000, 0x00022000}, {0xFFFCF000, 0x00021000}};
    // Converts to 16.16 fixed point: 7.125 becomes 0x00072000 and -0.3125 becomes 0xFFFFB000. The
    // step through s32 is needed because converting a negative double straight to unsigned is
    // undefined.
    const auto f = [](double v) { return static_cast<u32>(static_cast<s32>(v * 65536.0)); };
    const u32 sets[4][4] = {{0, f(7.125), 0, f(-0.3125)},
                            {0, f(7.125), 0, f(-0.3125)},
                            {f(-3.5), f(7), f(0.01953125), f(-0.3125)},
                            {f(4), f(7.25), f(-0.01953125), f(-0.3125)}};
    const auto table = [](u32 offset) {
        return read32(convertedDataAddress(kPlayersDataSectionOffset + offset));
    };
    // A walk table is 256 bytes with 8 per slot, so slot 26 begins at byte 208. The first pair
    // reads as -3.0 and 2.0.
    for (u32 t = 0; t < 3; ++t) {
        SCOPED_TRACE(t);
        EXPECT_EQ(table(PlayersData::kWalkSpeedTables + 256 * t + 8 * 26), walk[t][0]);
        EXPECT_EQ(table(PlayersData::kWalkSpeedTables + 256 * t + 8 * 26 + 4), walk[t][1]);
        // A jump table is 2048 bytes with 64 per slot, split into four sets of four longs. Table
        // 1, set 2, value 1 lies at 2048 + 1664 + 32 + 4 = 3748. All three tables must hold the
        // same sets, unlike the walk speeds.
        for (u32 set = 0; set < 4; ++set)
            for (u32 i = 0; i < 4; ++i)
                EXPECT_EQ(table(PlayersData::kJumpTables + 2048 * t + 64 * 26 + 16 * set + 4 * i),
                          sets[set][i])
                    << set << " " << i;
    }
}

} // namespace
} // namespace slot26_test
