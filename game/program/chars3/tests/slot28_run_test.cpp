#include "game/program/base/address_space.h"
#include "game/program/base/work_ram_access.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/chars2/chars2_data.h"
#include "game/program/chars2/testing/command_run.h"
#include "game/program/chars2/testing/shown_effects.h"
#include "game/program/chars3/chars3_data.h"
#include "game/program/chars3/slot28_character.h"
#include "game/program/players/player_record.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

// Slot 28 on the battle frame against slot 0: its commands from input, the computer's play and
// random input.
namespace slot28_run_test {
namespace {

using namespace board;
using namespace fight;
using S28 = Slot28Field;

// Raw directions of a record facing 0, and the buttons.
constexpr u16 kBack = 1, kFwd = 2, kDown = 4, kUp = 8, kDownBack = 5, kDownFwd = 6;
constexpr u16 kLightAll = 0x0700, kHeavyAll = 0x7000, kButton15 = 0x8000;

class Slot28RunTest : public chars2::CommandRunTest {
protected:
    void SetUp() override {
        CommandRunTest::SetUp();
        ASSERT_TRUE(registerChars2Data());
        ASSERT_TRUE(registerChars3Data());
        loadConvertedGameData();
        clearAddressSpaceFaults();
        place();
    }
    static void place(s8 level = 0, u16 stage = 0) {
        pair(28, 0, 736, 544);
        runOn(0, &setupHook28); // its flags, as the round's set-up raises them
        setRec8(0, S28::kGaugeLevel, static_cast<u8>(level));
        setRec16(0, S28::kGauge, 144);
        write16(workRamGlobal(WorkRamGlobals::kStageNumber), stage);
    }
    // The commands are charges: the first direction held 64 frames, then the others, the last
    // with the button.
    static std::vector<u16> motion(std::vector<u16> directions, u16 button) {
        std::vector<u16> words(64, directions.front());
        words.insert(words.end(), directions.begin() + 1, directions.end());
        if (directions.size() == 1)
            words.push_back(0);
        words.back() = static_cast<u16>(words.back() | button);
        words.insert(words.end(), {0, 0});
        return words;
    }
};

struct Row {
    const char* name;
    s8 level;
    u16 stage;
    std::vector<u16> directions;             // the last one with the button
    std::vector<std::pair<u16, u8>> presses; // a button and the strength it gives
    u8 move;
    u32 state;
    u8 shows; // a phase the move reaches: the cling, the dive's rebound, the glide's landing ...
};

const std::vector<std::pair<u16, u8>> kLight = {{0x0100, 0}, {0x0200, 2}, {0x0400, 4}},
                                      kHeavy = {{0x1000, 0}, {0x2000, 2}, {0x4000, 4}};

// Every command row at each strength of its buttons starts its move with its state and strength,
// and the move gives the player back within 600 frames without a fault.
TEST_F(Slot28RunTest, EveryCommandFromInputStartsItsMoveAndEndsFree) {
    const std::vector<u16> superLeap = {kDownBack, kDownFwd, kDownBack, kUp};
    const std::vector<u16> leapKick = {kBack, kFwd, kBack, kFwd};
    const Row rows[] = {
        {"super leap at level 0", 0, 0, superLeap, kHeavy, kS28WallLeapSuper, 0x00100002, 0x14},
        {"super leap at level -1", -1, 0, superLeap, {{0x1000, 4}}, kS28WallLeapSuper, 0x00100002, 0x14},
        {"leap kick", 0, 0, leapKick, kHeavy, kS28GaugeLeapKick, 0x00100002, 0x0A},
        {"strike grab", 0, 0, leapKick, {{0x0100, 4}, {0x0400, 4}}, kS28GaugeStrikeGrab, 0x00100002, 6},
        {"wall leap dive", 0, 0, {kDown, kUp}, kHeavy, kS28WallLeapDive, 0x000E0002, 0x10},
        {"rising leap", 1, 0, {kDownBack, kFwd}, kHeavy, kS28RisingLeap, 0x000E0002, 6},
        {"hopping advance", 0, 0, {kBack, kFwd}, kLight, kS28HoppingAdvance, 0x000E0002, 6},
        {"wall leap glide", 0, 0, {kDown, kUp}, kLight, kS28WallLeapGlide, 0x000E0002, 0x0C},
        {"back flip", 0, 0, {0}, {{kLightAll, 0}}, kS28BackFlipHop, 0x000E0002, 0x0C},
        {"back hop", 0, 0, {0}, {{kHeavyAll, 0}}, kS28BackHop, 0x000E0002, 6},
        {"hover, plain",
         0,
         kS28HoverStage,
         {kDown, kUp},
         {{kHeavyAll, 4}},
         kS28HoverAmbush,
         0x000E0002,
         0x10},
        {"hover, gauge", 0, kS28HoverStage, superLeap, {{kHeavyAll, 4}}, kS28HoverAmbush, 0x00100002, 0x14},
        {"super leap off the hover stage",
         0,
         0x36,
         superLeap,
         {{kHeavyAll, 4}},
         kS28WallLeapSuper,
         0x00100002,
         0x14},
    };
    for (const Row& r : rows) {
        for (const auto& [button, strength] : r.presses) {
            SCOPED_TRACE(std::string(r.name) + " with " + std::to_string(button));
            place(r.level, r.stage);
            setRec16(1, S28::kX, static_cast<u16>(rec16(0, S28::kX) - 160));
            std::set<u8> phases;
            const CommandRun run = runCommand(motion(r.directions, button), {}, [&] {
                if (commandMove() >= 0)
                    phases.insert(rec8(0, S28::kSubState));
            });
            EXPECT_TRUE(phases.count(r.shows) != 0) << "never reached phase " << +r.shows;
            ASSERT_EQ(run.move, r.move);
            EXPECT_EQ(run.state, r.state);
            EXPECT_EQ(run.strength, strength);
            EXPECT_TRUE(run.ended) << run.shown.describe();
            EXPECT_EQ(addressSpaceFaults().calls, 0u);
        }
    }
}

TEST_F(Slot28RunTest, TheStageVariantSetsItsFlagByRow) {
    // Row 2 marks the gauge variant, row 5 the plain one with strength 4 whatever was pressed.
    for (const bool gauge : {true, false}) {
        SCOPED_TRACE(gauge);
        place(0, kS28HoverStage);
        const std::vector<u16> words = gauge ? motion({kDownBack, kDownFwd, kDownBack, kUp}, kHeavyAll)
                                             : motion({kDown, kUp}, kHeavyAll);
        ASSERT_EQ(playUntilMove(words), kS28HoverAmbush);
        EXPECT_EQ(rec8(0, S28::kHoverVariant), gauge ? 0xFF : 0);
        EXPECT_EQ(rec8(0, S28::kStrength), 4);
    }
}

TEST_F(Slot28RunTest, Button15NeedsTheGaugeModeOrAStock) {
    place();
    setRec8(0, S28::kGaugeModeActive, 0);
    setRec8(0, S28::kSetupPermission, 0);
    EXPECT_EQ(playUntilMove({kButton15, 0, 0}), -1);
    place();
    setRec8(0, S28::kSetupPermission, 1);
    const CommandRun run = runCommand({kButton15, 0, 0});
    ASSERT_EQ(run.move, kS28Button15Move);
    EXPECT_TRUE(run.ended);
    EXPECT_EQ(rec8(0, S28::kSetupPermission), 0) << "the stock is spent";
}

TEST_F(Slot28RunTest, ComputersPlayItAgainstTheNeutralCharacterAndEndEveryMove) {
    u32 longest = 0;
    EXPECT_EQ(computersFight(28, 0, longest), "");
    EXPECT_LT(longest, 600u);
}

TEST_F(Slot28RunTest, TheComputerPlays14400FramesAgainstANeutralHumanWithEveryMoveEnding) {
    for (const u16 stage : {u16{0}, kS28HoverStage}) {
        SCOPED_TRACE(stage);
        std::set<int> ran;
        EXPECT_EQ(computerAgainstIdleHuman(28, 0x2817, ran, kS28PairActivation,
                                           [&] {
                                               runOn(0, &setupHook28);
                                               write16(workRamGlobal(WorkRamGlobals::kStageNumber), stage);
                                           }),
                  "");
        // The grabs start from their dives; the super's needs a button, which the computer never
        // presses; the rising leap is level 1's.
        for (const u8 move : {kS28BackFlipHop, kS28BackHop, kS28HoppingAdvance, kS28WallLeapDive,
                              kS28WallDiveGrab, kS28WallLeapGlide, kS28PairActivation, kS28WallLeapSuper,
                              kS28Button15Move, kS28GaugeLeapKick, kS28GaugeStrikeGrab, kS28HoverAmbush})
            EXPECT_TRUE(ran.count(move) != 0) << "move " << +move << " never ran";
        EXPECT_EQ(addressSpaceFaults().calls, 0u);
    }
}

TEST_F(Slot28RunTest, TwoComputerRunsAgreeBitForBit) {
    expectTwoComputerRunsAgree(28);
}

TEST_F(Slot28RunTest, ThePairFromInputAndTheCounterRowWhileGuarding) {
    place(1);
    const CommandRun pairRun = runCommand({0x0100 | 0x1000, 0, 0});
    ASSERT_EQ(pairRun.move, kS28PairActivation);
    EXPECT_EQ(pairRun.state, 0x00100002u);
    EXPECT_TRUE(pairRun.ended);
    // While guarding, the same press buys the counter by level, which then plays out.
    for (const s8 level : {0, 1}) {
        SCOPED_TRACE(+level);
        place(level);
        setRec32(0, S28::kRoutine, 0x00000202);
        setRec8(0, S28::kReactionKind, 0xFF);
        setRec16(0, S28::kRawInput, 0x1102);
        setRec16(0, S28::kInputWord, 0x1102); // forward, a punch and a kick of one strength
        setRec16(0, S28::kPressedButtons, 0x1100);
        runOn(0, &commandInput28);
        ASSERT_EQ(commandMove(), level == 0 ? kS28CounterStrike : kS28CounterDash);
        EXPECT_EQ(rec32(0, S28::kRoutine), 0x000E0002u);
        EXPECT_LT(rec16(0, S28::kGauge), 144) << "the counter's gauge is spent";
        EXPECT_TRUE(untilNeutral(600));
    }
    EXPECT_EQ(addressSpaceFaults().calls, 0u);
}

// The throws from their first phase: the held opponent is hit and let go, the thrower free again.
TEST_F(Slot28RunTest, TheGroundThrowReachesItsImpact) {
    place();
    setRec16(1, S28::kX, static_cast<u16>(rec16(0, S28::kX) - 40));
    setRec32(0, S28::kRoutine, 0x00000402);
    setRec8(0, S28::kStance, 0);
    chars2::ShownEffects shown;
    shown.start();
    bool held = false;
    for (int i = 0; i < 600 && (rec32(0, S28::kRoutine) & 0xFFFF) == 0x0402; ++i) {
        runOn(0, &throwDispatch28);
        held = held || rec8(0, S28::kSubState) == 6;
        shown.observe();
    }
    EXPECT_TRUE(held);
    EXPECT_TRUE(shown.opponentHit) << shown.describe();
    EXPECT_EQ(rec32(0, S28::kRoutine), 0x00000002u) << "back in neutral";
    EXPECT_EQ(addressSpaceFaults().calls, 0u);
}

} // namespace
} // namespace slot28_run_test
