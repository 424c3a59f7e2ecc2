/*
 * Plays slot 30 through frame-by-frame input words and through the computer's own choices, then
 * checks which move started, that it ended and that the address space counted no faults. The
 * fixture loads the game data once per test and puts the two fighters in place; tests with several
 * cases place them again before each one, so no case starts from the last one's position, gauge or
 * level. Motions are built as word lists and go through the base fixture's runners, which report
 * the move number reached.
 */
#include "game/program/base/address_space.h"
#include "game/program/base/setting_switches.h"
#include "game/program/base/work_ram_access.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/chars2/chars2_data.h"
#include "game/program/chars2/testing/command_run.h"
#include "game/program/chars2/testing/shown_effects.h"
#include "game/program/chars3/chars3_data.h"
#include "game/program/chars3/slot30_character.h"
#include "game/program/players/player_record.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

// Slot 30 alone (fight state 0) on the battle frame against slot 0: its commands from input, the
// computer's play.
namespace slot30_run_test {
namespace {

using namespace board;
using namespace fight;
using S30 = Slot30Field;

// Raw directions of a record facing 0, and the buttons.
constexpr u16 kBack = 1, kFwd = 2, kDown = 4, kDownBack = 5, kDownFwd = 6;

class Slot30RunTest : public chars2::CommandRunTest {
protected:
    // The fault count is cleared after the data load, so the tests' checks for zero faults cover
    // just what they ran themselves.
    void SetUp() override {
        CommandRunTest::SetUp();
        ASSERT_TRUE(registerChars2Data());
        ASSERT_TRUE(registerChars3Data());
        loadConvertedGameData();
        clearAddressSpaceFaults();
        place();
    }
    // The level is signed here but stored as a byte, so -1 arrives as 0xFF. Calling it without an
    // argument also takes back a level set by an earlier case.
    static void place(s8 level = 0) {
        pair(30, 0, 736, 544);
        setRec8(0, S30::kGaugeLevel, static_cast<u8>(level));
        setRec16(0, S30::kGauge, 144);
        // The operator's switches as the game starts with them (the pair's rows ask setting 2's bit 3).
        write8(settingSwitchByteAddress(2), kSettingSwitchDefaults[2]);
        write16(workRamGlobal(WorkRamGlobals::kStageNumber), 0x36);
    }
    // The button goes into the last direction's own frame, and two neutral words follow to release
    // everything: {2, 4, 6} with 0x1000 becomes {2, 4, 0x1006, 0, 0}. The list must not be empty,
    // since back() needs an element.
    static std::vector<u16> motion(std::vector<u16> directions, u16 button) {
        directions.back() = static_cast<u16>(directions.back() | button);
        directions.insert(directions.end(), {0, 0});
        return directions;
    }
};

// Pairs of a button bit and the strength it must give; strengths go up in steps of 2, so the third
// button gives 4.
const std::vector<std::pair<u16, u8>> kLight = {{0x0100, 0}, {0x0200, 2}, {0x0400, 4}},
                                      kHeavy = {{0x1000, 0}, {0x2000, 2}, {0x4000, 4}};

TEST_F(Slot30RunTest, EveryCommandFromInputStartsItsMoveAndEndsFree) {
    const struct {
        const char* name;
        s8 level;
        std::vector<u16> directions;
        std::vector<std::pair<u16, u8>> presses;
        u8 move;
        u32 state;
        s16 gap; // the opponent's distance in front
    } rows[] = {
        {"rising dash punch", 0, {kFwd, kDown, kDownFwd}, kHeavy, kS30RisingDashPunch, 0x000E0002, 160},
        {"arc leap", 0, {kFwd, kDownFwd, kDown, kDownBack, kBack}, kLight, kS30ArcLeap, 0x000E0002, 160},
        {"forward leap", 0, {kDown, kDownFwd, kFwd}, kHeavy, kS30ForwardLeap, 0x000E0002, 200},
        {"gauge leap strike",
         0,
         {kDown, kDownFwd, kFwd, kDown, kDownFwd},
         {{0x1000, 0}, {0x4000, 4}},
         kS30GaugeLeapStrike,
         0x00100002,
         160},
        {"hover dive",
         0,
         {kDown, kDownBack, kBack, kDown, kDownBack},
         {{0x1000, 0}, {0x4000, 4}},
         kS30HoverDive,
         0x00100002,
         160},
        {"hover dive at level 0xFF",
         -1,
         {kDown, kDownBack, kBack, kDown, kDownBack},
         {{0x2000, 2}},
         kS30HoverDive,
         0x00100002,
         160},
    };
    for (const auto& r : rows) {
        for (const auto& [button, strength] : r.presses) {
            SCOPED_TRACE(std::string(r.name) + " with " + std::to_string(button));
            place(r.level);
            // Record 0 faces 0, towards lower X, so the distance is subtracted: 736 - 160 puts the
            // opponent at 576.
            setRec16(1, S30::kX, static_cast<u16>(rec16(0, S30::kX) - r.gap));
            const CommandRun run = runCommand(motion(r.directions, button));
            ASSERT_EQ(run.move, r.move);
            EXPECT_EQ(run.state, r.state);
            // Strength is compared only for moves in state 0x000E0002; for the 0x00100002 rows the
            // second value of a press plays no part in the result.
            if (r.state == 0x000E0002) {
                EXPECT_EQ(run.strength, strength);
            }
            EXPECT_TRUE(run.ended) << run.shown.describe();
            EXPECT_EQ(addressSpaceFaults().calls, 0u);
        }
    }
}

// Level 1 never starts the hover dive; the pair moves need a partner: alone their commands start
// nothing of theirs.
TEST_F(Slot30RunTest, LevelAndPartnerRefuseTheirCommands) {
    place(1);
    // Not equal is enough here: the same input may still start another move. The check for -1
    // below is stricter and allows no move.
    EXPECT_NE(playUntilMove(motion({kDown, kDownBack, kBack, kDown, kDownBack}, 0x1000)), kS30HoverDive);
    place();
    EXPECT_EQ(playUntilMove({0x0100, 0, 0x0100, 0, kFwd, 0, 0x1000, 0, 0x0400, 0, 0}), -1);
    place();
    EXPECT_NE(playUntilMove(motion({kDown, kDownFwd, kFwd, kDown, kDownFwd}, 0x0100)), kS30JointStrike);
    place();
    EXPECT_NE(playUntilMove({0x7000, 0, 0}), kS30Heal);
    place();
    EXPECT_NE(playUntilMove({0x0700, 0, 0}), kS30GaugeCharge);
    EXPECT_EQ(addressSpaceFaults().calls, 0u);
}

TEST_F(Slot30RunTest, ThePairActivationAndButton15FromInput) {
    place(1);
    const CommandRun pairRun = runCommand({0x0100 | 0x1000, 0, 0});
    ASSERT_EQ(pairRun.move, kS30PairActivation);
    EXPECT_EQ(pairRun.state, 0x00100002u);
    EXPECT_TRUE(pairRun.ended);
    place();
    // The move needs this permission, and the read after the run shows that it was used up.
    setRec8(0, S30::kSetupPermission, 1);
    const CommandRun button15 = runCommand({0x8000, 0, 0});
    ASSERT_EQ(button15.move, kS30Button15Move);
    EXPECT_TRUE(button15.ended);
    EXPECT_EQ(rec8(0, S30::kSetupPermission), 0);
    EXPECT_EQ(addressSpaceFaults().calls, 0u);
}

TEST_F(Slot30RunTest, ComputersPlayItAgainstTheNeutralCharacterAndEndEveryMove) {
    u32 longest = 0;
    EXPECT_EQ(computersFight(30, 0, longest), "");
    EXPECT_LT(longest, 600u);
}

TEST_F(Slot30RunTest, TheComputerPlays14400FramesAgainstANeutralHumanWithEveryMoveEnding) {
    std::set<int> ran;
    EXPECT_EQ(computerAgainstIdleHuman(30, 0x3017, ran, kS30PairActivation), "");
    // Alone, the partner moves are refused; every other move runs.
    for (const u8 move : {kS30GaugeCharge, kS30PairActivation, kS30RisingDashPunch, kS30ArcLeap,
                          kS30GaugeLeapStrike, kS30ForwardLeap, kS30HoverDive, kS30Button15Move})
        EXPECT_TRUE(ran.count(move) != 0) << "move " << +move << " never ran";
    // These three must be absent from the set even though the computer chose freely, which shows
    // that its choices respect the missing partner too.
    for (const u8 move : {kS30Heal, kS30JointRush, kS30JointStrike})
        EXPECT_EQ(ran.count(move), 0u) << "move " << +move << " ran without a partner";
    EXPECT_EQ(addressSpaceFaults().calls, 0u);
}

TEST_F(Slot30RunTest, TwoComputerRunsAgreeBitForBit) {
    expectTwoComputerRunsAgree(30);
}

} // namespace
} // namespace slot30_run_test
