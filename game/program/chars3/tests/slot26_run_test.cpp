#include "game/program/base/address_space.h"
#include "game/program/base/work_ram_access.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/chars2/chars2_data.h"
#include "game/program/chars2/testing/command_run.h"
#include "game/program/chars2/testing/shown_effects.h"
#include "game/program/chars3/chars3_data.h"
#include "game/program/chars3/slot26_character.h"
#include "game/program/players/player_record.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

// Slot 26 on the battle frame against slot 0: its commands from input, the stance's strikes and
// follow-ups, the computer's play.
namespace slot26_run_test {
namespace {

using namespace board;
using namespace fight;
using S26 = Slot26Field;

// Raw directions of a record facing 0, and the buttons.
constexpr u16 kBack = 1, kFwd = 2, kDown = 4, kUp = 8, kDownBack = 5, kDownFwd = 6;

class Slot26RunTest : public chars2::CommandRunTest {
protected:
    void SetUp() override {
        CommandRunTest::SetUp();
        ASSERT_TRUE(registerChars2Data());
        ASSERT_TRUE(registerChars3Data());
        loadConvertedGameData();
        clearAddressSpaceFaults();
        place();
    }
    static void place(s8 level = 0) {
        pair(26, 0, 736, 544);
        setRec8(0, S26::kGaugeLevel, static_cast<u8>(level));
        setRec16(0, S26::kGauge, 144);
    }
    static std::vector<u16> motion(std::vector<u16> directions, u16 button) {
        directions.back() = static_cast<u16>(directions.back() | button);
        directions.insert(directions.end(), {0, 0});
        return directions;
    }
};

const std::vector<std::pair<u16, u8>> kLight = {{0x0100, 0}, {0x0200, 2}, {0x0400, 4}},
                                      kHeavy = {{0x1000, 0}, {0x2000, 2}, {0x4000, 4}};

// Every command at each strength of its buttons starts its move with its state and strength, reaches
// a phase that shows it working, and gives the player back within 600 frames without a fault.
TEST_F(Slot26RunTest, EveryCommandFromInputStartsItsMoveAndEndsFree) {
    const std::vector<u16> down2Back = {kDown, kDownBack, kBack};
    const std::vector<u16> stance = {kDown, kDownFwd, kFwd, kDown, kDownFwd};
    const std::vector<u16> rotation = {kFwd, kDownFwd, kDown, kDownBack, kBack, kUp};
    const std::vector<u16> twoRotations = {kFwd, kDown, kBack, kUp, kFwd, kDown, kBack, kUp};
    const struct Row {
        const char* name;
        s8 level;
        std::vector<u16> directions;
        std::vector<std::pair<u16, u8>> presses;
        u8 move;
        u32 state;
        u8 shows;
    } rows[] = {
        {"move 2", 0, down2Back, kLight, kS26Move02, 0x000E0002, 4},
        {"move 0x18", 0, down2Back, kHeavy, kS26Move18, 0x000E0002, 4},
        {"move 0x1A", 0, rotation, kLight, kS26Move1A, 0x000E0002, 0x0C},
        {"move 0x20", 0, rotation, kHeavy, kS26Move20, 0x000E0002, 0x0E},
        {"stance", 0, stance, kHeavy, kS26Stance, 0x00100002, 6},
        {"stance at level -1", -1, stance, {{0x1000, 4}}, kS26Stance, 0x00100002, 6},
        {"gauge strike", 0, stance, kLight, kS26GaugeStrike, 0x00100002, 0x0A},
        {"gauge grab", 0, twoRotations, kLight, kS26GaugeGrab, 0x00100002, 8},
        {"pair move", 1, {0}, {{0x1100, 0}}, kS26PairMove, 0x00100002, 4},
    };
    for (const Row& r : rows) {
        for (const auto& [button, strength] : r.presses) {
            SCOPED_TRACE(std::string(r.name) + " with " + std::to_string(button));
            place(r.level);
            setRec16(1, S26::kX, static_cast<u16>(rec16(0, S26::kX) - 60));
            std::set<u8> phases;
            const CommandRun run = runCommand(motion(r.directions, button), {}, [&] {
                if (commandMove() == r.move)
                    phases.insert(rec8(0, S26::kSubState));
            });
            ASSERT_EQ(run.move, r.move);
            EXPECT_EQ(run.state, r.state);
            EXPECT_EQ(run.strength, strength);
            EXPECT_TRUE(phases.count(r.shows) != 0) << "never reached phase " << +r.shows;
            EXPECT_TRUE(run.ended) << run.shown.describe();
            EXPECT_EQ(addressSpaceFaults().calls, 0u);
        }
    }
}

// The stance from input: its strikes by the light buttons, its jump by a heavy one, each back in the
// stance or on to its follow-ups; the player is free again when the stance runs out.
TEST_F(Slot26RunTest, TheStanceStrikesAndJumpsFromInputAndEnds) {
    const struct {
        const char* name;
        u16 press;
        u8 move;
    } rows[] = {
        {"strike 0x0A", 0x0100, kS26StanceStrike0A},
        {"strike 0x0C", 0x0200, kS26StanceStrike0C},
        {"strike 0x0E", 0x0400, kS26StanceStrike0E},
        {"jump", 0x1000, kS26StanceJump},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        place();
        setRec16(1, S26::kX, static_cast<u16>(rec16(0, S26::kX) - 200));
        std::set<int> moves;
        std::vector<u16> during(20, 0);
        during.push_back(r.press);
        during.push_back(0);
        const CommandRun run = runCommand(motion({kDown, kDownFwd, kFwd, kDown, kDownFwd}, 0x4000), during,
                                          [&] { moves.insert(commandMove()); });
        ASSERT_EQ(run.move, kS26Stance);
        EXPECT_TRUE(moves.count(r.move) != 0) << "the stance never ran move " << +r.move;
        EXPECT_TRUE(run.ended) << run.shown.describe();
        EXPECT_EQ(addressSpaceFaults().calls, 0u);
    }
}

// The crouching light attacks of strength 2 and 4 hop or leap: they leave the floor, land and give
// the player back; the strong crouching heavy slides and ends too.
TEST_F(Slot26RunTest, TheCrouchingHopLeapAndSlideFromInputEnd) {
    for (const u16 button : {u16{0x0200}, u16{0x0400}, u16{0x4000}}) {
        SCOPED_TRACE(button);
        place();
        setRec16(1, S26::kX, static_cast<u16>(rec16(0, S26::kX) - 200));
        ASSERT_EQ(play({kDown, kDown, kDown, static_cast<u16>(kDown | button), kDown}), "");
        bool attacking = false, flew = false;
        for (int i = 0; i < 30 && !attacking; ++i) {
            attacking = (rec32(0, S26::kRoutine) & 0x00FFFF0Fu) == 0x000A0002u;
            if (!attacking) {
                ASSERT_EQ(play({kDown}), "");
            }
        }
        ASSERT_TRUE(attacking);
        EXPECT_TRUE(untilNeutral(600, [&] { flew = flew || rec8(0, S26::kAirborne) != 0; }));
        EXPECT_EQ(flew, button != 0x4000);
        EXPECT_EQ(rec8(0, S26::kAirborne), 0);
        EXPECT_EQ(addressSpaceFaults().calls, 0u);
    }
}

// A strike whose hit leaves the opponent in reaction 13 tags it: the tag's effect, the leap and the
// ride, then the dive; the player is free again.
TEST_F(Slot26RunTest, AStrikeThatTagsLeapsRidesTheTagAndDives) {
    place();
    setRec16(1, S26::kX, static_cast<u16>(rec16(0, S26::kX) - 200));
    std::set<int> moves;
    std::set<u8> tagPhases;
    // Strike after strike as the stance closes in.
    std::vector<u16> during;
    for (u32 i = 0; i < 60; ++i)
        during.insert(during.end(), {0x0100, 0});
    const CommandRun run = runCommand(motion({kDown, kDownFwd, kFwd, kDown, kDownFwd}, 0x4000), during, [&] {
        moves.insert(commandMove());
        if (commandMove() == kS26TagLeap)
            tagPhases.insert(rec8(0, S26::kSubState));
    });
    ASSERT_EQ(run.move, kS26Stance);
    EXPECT_TRUE(run.shown.effects.count(22) != 0) << run.shown.describe();
    EXPECT_TRUE(moves.count(kS26TagLeap) != 0);
    EXPECT_TRUE(tagPhases.count(2) != 0) << "never rode the tag";
    EXPECT_TRUE(run.ended) << run.shown.describe();
    EXPECT_EQ(addressSpaceFaults().calls, 0u);
}

TEST_F(Slot26RunTest, ComputersPlayItAgainstTheNeutralCharacterAndEndEveryMove) {
    u32 longest = 0;
    EXPECT_EQ(computersFight(26, 0, longest), "");
    EXPECT_LT(longest, 600u);
}

TEST_F(Slot26RunTest, TheComputerPlays14400FramesAgainstANeutralHumanWithEveryMoveEnding) {
    std::set<int> ran;
    EXPECT_EQ(computerAgainstIdleHuman(26, 0x2617, ran), "");
    for (const u8 move : {kS26PairMove, kS26Move02, kS26Button15, kS26Stance, kS26Move18, kS26Move1A,
                          kS26GaugeStrike, kS26GaugeGrab, kS26Move20})
        EXPECT_TRUE(ran.count(move) != 0) << "move " << +move << " never ran";
    EXPECT_EQ(addressSpaceFaults().calls, 0u);
}

TEST_F(Slot26RunTest, TwoComputerRunsAgreeBitForBit) {
    expectTwoComputerRunsAgree(26);
}

} // namespace
} // namespace slot26_run_test
