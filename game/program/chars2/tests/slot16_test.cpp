#include "game/program/base/address_space.h"
#include "game/program/base/object_records.h"
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/chars1/testing/slot_fight.h"
#include "game/program/chars2/chars2_data.h"
#include "game/program/chars2/slot16_character.h"
#include "game/program/chars3/chars3_data.h"
#include "game/program/flow/services/object_pools.h"
#include "game/program/players/player_record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace slot16_test {
namespace {

using namespace board;
using namespace fight;
using S16 = Slot16Field;

// Raw directions of a record facing 0, and the buttons.
constexpr u16 kBack = 1, kFwd = 2, kDown = 4, kUp = 8, kDownBack = 5, kDownFwd = 6;
constexpr u16 kLightA = 0x0100, kLightAll = 0x0700, kHeavyA = 0x1000, kHeavyAll = 0x7000, kButton15 = 0x8000;

class Slot16Test : public chars1::SlotFightTest {
protected:
    void SetUp() override {
        SlotFightTest::SetUp();
        ASSERT_TRUE(registerChars2Data());
        ASSERT_TRUE(registerChars3Data());
        loadConvertedGameData();
        clearAddressSpaceFaults();
        place();
    }
    static void place(s8 level = 0) {
        pair(16, 0, 736, 544);
        setRec8(0, S16::kGaugeLevel, static_cast<u8>(level));
        setRec16(0, S16::kGauge, 144);
    }
    static int commandMove() {
        const u8 action = rec8(0, S16::kAction);
        return rec8(0, S16::kMode) == 0 && (action == 0x0E || action == 0x10) ? rec8(0, S16::kWakeUpMove)
                                                                              : -1;
    }
    // Plays `words` up to the frame a command move starts: that move, or -1.
    static int playUntilMove(const std::vector<u16>& words) {
        for (const u16 w : words) {
            EXPECT_EQ(play({w}), "");
            if (commandMove() >= 0)
                return commandMove();
        }
        return -1;
    }
    static BoardAddress set1(u32 n) { return animationStart(0, S16::kAnimationTable1, n); }
};

// --- command input ---

TEST_F(Slot16Test, EachCommandStartsItsMoveAtTheLevelsThatAllowIt) {
    const struct Row {
        const char* name;
        std::vector<u16> words;
        u8 move;
        u32 state;
        std::vector<s8> levels;
    } rows[] = {
        {"spinning grab",
         {kUp, kFwd, kDown, kBack, kUp, kFwd, kDown, kBack | kLightA},
         kS16SpinningGrab,
         0x00100002,
         {-1, 0}},
        {"rising grab", {kDown, kDownFwd, kFwd, kDown, kDownFwd | kHeavyA}, kS16RisingGrab, 0x00100002, {0}},
        {"leaping grab", {kUp, kFwd, kDown, kBack, kBack | kLightA}, kS16LeapingGrab, 0x000E0002, {-1, 0, 1}},
        {"dashing grab", {kUp, kFwd, kDown, kBack, kBack | kHeavyA}, kS16DashingGrab, 0x000E0002, {-1, 0, 1}},
        {"stepping attack", {kFwd, kDown, kDownFwd | kLightA}, kS16SteppingAttack, 0x000E0002, {0, 1}},
        {"stepping attack, negative level",
         {kFwd, kDownFwd, kDown | kLightA},
         kS16SteppingAttack,
         0x000E0002,
         {-1}},
        {"light triple", {kLightAll}, kS16LightTriple, 0x000E0002, {-1, 0, 1}},
        {"heavy triple", {kHeavyAll}, kS16HeavyTriple, 0x000E0002, {-1, 0, 1}},
        {"button 15", {kButton15}, kS16Button15, 0x000E0002, {-1, 0, 1}},
    };
    for (const Row& r : rows) {
        for (const s8 level : {s8{-1}, s8{0}, s8{1}}) {
            SCOPED_TRACE(std::string(r.name) + " at level " + std::to_string(level));
            place(level);
            setRec8(0, S16::kSetupPermission, 1);
            setRec8(0, S16::kFacing, 1); // turned from the saved facing 0
            std::vector<u16> words = r.words;
            words.insert(words.end(), {0, 0});
            const int move = playUntilMove(words);
            if (std::find(r.levels.begin(), r.levels.end(), level) == r.levels.end()) {
                EXPECT_NE(move, r.move);
                continue;
            }
            ASSERT_EQ(move, r.move);
            EXPECT_EQ(rec32(0, S16::kRoutine) & 0x00FFFF0Fu, r.state);
            EXPECT_EQ(rec8(0, S16::kCounterHittable), 1);
            EXPECT_EQ(rec8(0, S16::kFacing), 0);
        }
    }
}

// Button 15 needs the gauge mode or the round's use.
TEST_F(Slot16Test, Button15NeedsTheGaugeModeOrTheRoundsUse) {
    for (const auto& [mode, stock, starts] :
         {std::tuple<u8, u8, bool>{0, 0, false}, {1, 0, true}, {0, 1, true}}) {
        SCOPED_TRACE(std::to_string(mode) + " " + std::to_string(stock));
        place();
        setRec8(0, S16::kGaugeModeActive, mode);
        setRec8(0, S16::kSetupPermission, stock);
        EXPECT_EQ(playUntilMove({kButton15, 0}) == kS16Button15, starts);
    }
}

// A pair press while +0x28A counts never starts move 0; the same frame's later commands still run.
TEST_F(Slot16Test, APairPressAfterADizzinessFallsThroughToTheCommandsBelow) {
    // The core counts +0x28A down a frame at a time: 10 outlasts the command.
    for (const u8 lock : {0, 10}) {
        SCOPED_TRACE(+lock);
        place(1);
        setRec8(0, S16::kAfterDizzy, lock);
        const int move = playUntilMove({kFwd, kDown, static_cast<u16>(kDownFwd | kLightA | kHeavyA), 0});
        EXPECT_EQ(move, lock != 0 ? kS16SteppingAttack : kS16PairGaugeMove);
    }
}

// The long gauge command at level 1 completes but falls through; short of gauge, the commands below run.
TEST_F(Slot16Test, TheGaugeGrabsFallThroughWhenLevelOrGaugeRefuse) {
    for (const auto& [level, gauge, move] :
         {std::tuple<s8, u16, int>{0, 48, kS16RisingGrab}, {0, 47, -1}, {1, 144, -1}}) {
        SCOPED_TRACE(std::to_string(level) + " " + std::to_string(gauge));
        place(level);
        setRec16(0, S16::kGauge, gauge);
        EXPECT_EQ(playUntilMove({kDown, kDownFwd, kFwd, kDown, kDownFwd | kHeavyA, 0}), move);
    }
}

TEST_F(Slot16Test, TheReversalsStartMove6AtLevel0AndMove4Otherwise) {
    const struct {
        s8 level;
        Routine row;
        u8 move, safe, freeze;
        u32 animation;
    } rows[] = {
        {0, &slot16StartReversalGround, kS16LevelReversal, 26, 22, 46},
        {1, &slot16StartReversalGround, kS16Reversal, 36, 32, 8},
        {-1, &slot16StartReversalGround, kS16Reversal, 36, 32, 8},
        {1, &slot16StartReversalAir, kS16LevelReversal, 26, 22, 46},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(+r.level);
        place(r.level);
        setRec8(0, S16::kHitStopTimer, 9);
        setRec8(0, S16::kCrouchPosture, 1);
        setRec8(0, S16::kFacing, 1);
        runOn(0, r.row);
        EXPECT_EQ(rec32(0, S16::kRoutine), 0x000E0002u);
        EXPECT_EQ(rec8(0, S16::kWakeUpMove), r.move);
        EXPECT_EQ(rec8(0, S16::kStrength), 4);
        EXPECT_EQ(rec8(0, S16::kInvulnerableTimer), r.safe);
        EXPECT_EQ(rec8(1, S16::kHitStopTimer), r.freeze);
        EXPECT_EQ(rec8(0, S16::kHitStopTimer), 0);
        EXPECT_EQ(rec8(0, S16::kCancelLock), 1);
        EXPECT_EQ(rec8(0, S16::kCrouchPosture), 0);
        EXPECT_EQ(rec8(0, S16::kCounterHittable), 1);
        EXPECT_EQ(rec8(0, S16::kFacing), 0);
        EXPECT_EQ(rec32(0, S16::kFramePointer), set1(r.animation));
    }
}

// --- the computer ---

TEST_F(Slot16Test, TheComputersMoveChecksFollowTheSlotsConditions) {
    const struct {
        u8 move;
        s8 level;
        u16 gauge;
        u8 stock;
        bool yes;
    } rows[] = {
        {kS16PairGaugeMove, -1, 0, 0, true}, {kS16Button15, 0, 0, 1, true},
        {kS16Button15, 0, 144, 0, false},    {kS16Reversal, 0, 0, 0, true},
        {kS16FollowGrab, -1, 0, 0, true},    {kS16RisingGrab, 0, 48, 0, true},
        {kS16RisingGrab, 1, 144, 0, false},  {kS16RisingGrab, 0, 47, 0, false},
        {kS16SpinningGrab, 1, 48, 0, true},  {kS16SpinningGrab, 0, 47, 0, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::to_string(r.move) + " level " + std::to_string(r.level));
        place(r.level);
        setRec16(0, S16::kGauge, r.gauge);
        setRec8(0, S16::kSetupPermission, r.stock);
        setRec8(0, S16::kWakeUpMove, r.move);
        runOn(0, &slot16CpuMoveCheck);
        EXPECT_EQ(gCpu.flagResult != 0, r.yes);
        EXPECT_EQ(gCpu.D0 != 0, r.yes);
    }
}

// --- set-up, movement and bad data ---

TEST_F(Slot16Test, TheRoundSetUpAttachesItsObjectWhenOneIsFree) {
    place();
    setupAttachedPool();
    setRec16(0, S16::kAttachedLink, 0);
    runOn(0, &slot16RoundSetup);
    const u16 attached = rec16(0, S16::kAttachedLink);
    ASSERT_NE(attached, 0);
    const BoardAddress object = addressFromWord(attached);
    EXPECT_EQ(read8(object + AttachedField::kActive), 1);
    EXPECT_EQ(read8(object + AttachedField::kObjectType), 16);
    EXPECT_EQ(read16(object + AttachedField::kOwner), wordFromAddress(record(0)));
    for (;;) {
        takeAttachedObject();
        if (gCpu.flagResult == 0)
            break;
        write8(gCpu.A4 + AttachedField::kActive, 1);
    }
    setRec16(0, S16::kAttachedLink, 0x1234);
    runOn(0, &slot16RoundSetup);
    EXPECT_EQ(rec16(0, S16::kAttachedLink), 0x1234) << "none free: unchanged";
}

TEST_F(Slot16Test, ItWalksForwardAtTwoAndAQuarterAndBackAtOneAndAnEighthAtLevel0) {
    // Record 0 on the left facing 1: forward is toward larger x.
    pair(16, 0, 544, 736);
    setRec8(0, S16::kGaugeLevel, 0);
    for (const auto& [word, perFrame] : {std::pair<u16, s32>{kBack, 0x24000}, {kFwd, -0x12000}}) {
        SCOPED_TRACE(word);
        play({word, word, word});
        const u32 x = rec32(0, S16::kPosX);
        play({word});
        EXPECT_EQ(static_cast<s32>(rec32(0, S16::kPosX) - x), perFrame);
    }
}

TEST_F(Slot16Test, ItsJumpTablesHoldTheSlotsValuesAtEveryLevel) {
    const u32 sets[4][4] = {{0, 0x00074000, 0, 0xFFFFA000},
                            {0, 0x00074000, 0, 0xFFFFA000},
                            {0xFFFD3000, 0x00070000, 0x00000500, 0xFFFFA000},
                            {0x0002C000, 0x00078000, 0xFFFFFB00, 0xFFFFA000}};
    for (u32 table = 0; table < 3; ++table)
        for (u32 set = 0; set < 4; ++set)
            for (u32 i = 0; i < 4; ++i)
                EXPECT_EQ(read32(convertedDataAddress(kPlayersDataSectionOffset + PlayersData::kJumpTables +
                                                      2048 * table + 64 * 16 + 16 * set + 4 * i)),
                          sets[set][i])
                    << table << " " << set << " " << i;
}

TEST_F(Slot16Test, AMovePastItsTableIsCountedAndDoesNothing) {
    place();
    startMove(0x18, 0);
    const u32 state = rec32(0, S16::kRoutine), before = addressSpaceFaults().calls;
    {
        BadJumpAssertionsOff off;
        runOn(0, &slot16SpecialMoveDispatch);
    }
    EXPECT_EQ(addressSpaceFaults().calls, before + 1);
    EXPECT_EQ(rec32(0, S16::kRoutine), state);
    clearAddressSpaceFaults();
    EXPECT_DEATH(runOn(0, &slot16SpecialMoveDispatch), "slot 16");
}

} // namespace
} // namespace slot16_test
