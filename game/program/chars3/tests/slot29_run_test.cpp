#include "game/program/base/address_space.h"
#include "game/program/base/work_ram_access.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/chars2/chars2_data.h"
#include "game/program/chars2/testing/command_run.h"
#include "game/program/chars2/testing/shown_effects.h"
#include "game/program/chars3/chars3_data.h"
#include "game/program/chars3/slot29_character.h"
#include "game/program/players/player_record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

// Slot 29 on the battle frame against slot 0: its commands from input, the computer's play and
// random input.
namespace slot29_run_test {
namespace {

using namespace board;
using namespace fight;
using S29 = Slot29Field;

// Raw directions of a record facing 0, and the buttons.
constexpr u16 kBack = 1, kFwd = 2, kDown = 4, kUp = 8, kDownBack = 5, kDownFwd = 6;
constexpr u16 kLightAll = 0x0700, kHeavyAll = 0x7000, kButton15 = 0x8000;

class Slot29RunTest : public chars2::CommandRunTest {
protected:
    void SetUp() override {
        CommandRunTest::SetUp();
        ASSERT_TRUE(registerChars2Data());
        ASSERT_TRUE(registerChars3Data());
        loadConvertedGameData();
        clearAddressSpaceFaults();
        place();
    }
    static void place(s8 level = 0, u16 stage = 0x36) {
        pair(29, 0, 736, 544);
        setRec8(0, S29::kGaugeLevel, static_cast<u8>(level));
        setRec16(0, S29::kGauge, 144);
        write16(workRamGlobal(WorkRamGlobals::kStageNumber), stage);
    }
    // The directions one a frame, the last with the button.
    static std::vector<u16> motion(std::vector<u16> directions, u16 button) {
        directions.back() = static_cast<u16>(directions.back() | button);
        directions.insert(directions.end(), {0, 0});
        return directions;
    }
};

struct Row {
    const char* name;
    s8 level;
    std::vector<u16> directions;             // the last one with the button
    std::vector<std::pair<u16, u8>> presses; // a button and the strength it gives
    u8 move;
    u32 state;
};

const std::vector<std::pair<u16, u8>> kLight = {{0x0100, 0}, {0x0200, 2}, {0x0400, 4}},
                                      kHeavy = {{0x1000, 0}, {0x2000, 2}, {0x4000, 4}};

// Every command row at each strength of its buttons starts its move with its state and strength,
// and the move gives the player back within 600 frames without a fault.
TEST_F(Slot29RunTest, EveryCommandFromInputStartsItsMoveAndEndsFree) {
    const Row rows[] = {
        {"gauge dash strike",
         0,
         {kDown, kDownFwd, kFwd, kDown, kDownFwd, kFwd},
         {{0x0100, 0}, {0x0400, 4}},
         kS29GaugeDashStrike,
         0x00100002},
        {"gauge rising strike",
         0,
         {kDown, kDownFwd, kFwd, kDown, kDownFwd},
         {{0x1000, 0}, {0x4000, 4}},
         kS29GaugeRisingStrike,
         0x00100002},
        {"forward strike", 0, {kFwd, kDown, kDownFwd}, kLight, kS29ForwardDownStrike, 0x000E0002},
        {"leaping strike", 0, {kDown, kDownFwd, kFwd, kUp | kFwd}, kHeavy, kS29LeapingStrike, 0x000E0002},
        {"dash", 0, {kDown, kDownFwd, kFwd}, kLight, kS29Dash, 0x000E0002},
        {"sliding kick", 0, {kFwd, kDown, kDownFwd}, kHeavy, kS29SlidingKick, 0x000E0002},
        {"rapid dash", 0, {kBack, kDown, kDownBack}, kLight, kS29RapidDash, 0x000E0002},
        {"punch stance", 0, {kDown, kDownBack, kBack}, kLight, kS29CounterStance, 0x000E0002},
        {"kick stance", 0, {kDown, kDownBack, kBack}, kHeavy, kS29CounterStance, 0x000E0002},
    };
    for (const Row& r : rows) {
        for (const auto& [button, strength] : r.presses) {
            SCOPED_TRACE(std::string(r.name) + " with " + std::to_string(button));
            place(r.level);
            setRec16(1, S29::kX, static_cast<u16>(rec16(0, S29::kX) - 160));
            const CommandRun run = runCommand(motion(r.directions, button));
            ASSERT_EQ(run.move, r.move);
            EXPECT_EQ(run.state, r.state);
            EXPECT_EQ(run.strength, strength);
            EXPECT_TRUE(run.ended) << run.shown.describe();
            EXPECT_EQ(addressSpaceFaults().calls, 0u);
        }
    }
}

// The two stance rows give the same move: the punch one enters at phase 0, the kick one at phase 2,
// each with its stance.
TEST_F(Slot29RunTest, ThePunchAndKickStancesStartTheirOwnStance) {
    for (const bool kick : {false, true}) {
        SCOPED_TRACE(kick);
        place();
        ASSERT_EQ(playUntilMove(motion({kDown, kDownBack, kBack}, kick ? 0x1000 : 0x0100)),
                  kS29CounterStance);
        EXPECT_EQ(rec8(0, S29::kButtonGroup), kick ? 2 : 0);
        EXPECT_EQ(rec8(0, S29::kSubState), 4);
        EXPECT_EQ(rec32(0, S29::kFramePointer), animationStart(0, S29::kAnimationTable1, kick ? 16 : 15));
    }
}

// The dash's follow-ups pressed during it: the chained move runs, spends one gauge unit and ends.
TEST_F(Slot29RunTest, TheDashsFollowUpsChainTheirMoves) {
    const struct {
        const char* name;
        u16 press;
        u8 move;
    } rows[] = {
        {"stance", static_cast<u16>(0x0100 | kBack), kS29CounterStance},
        {"sliding kick", 0x1000, kS29SlidingKick},
        {"leaping strike", static_cast<u16>(0x1000 | kUp), kS29LeapingStrike},
        {"crouching dash", static_cast<u16>(0x1000 | kDown), kS29CrouchDash},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        place();
        setRec16(1, S29::kX, static_cast<u16>(rec16(0, S29::kX) - 300));
        std::set<int> moves;
        const CommandRun run =
            runCommand(motion({kDown, kDownFwd, kFwd}, 0x0100), {0, 0, r.press, 0, 0}, [&] {
                if (commandMove() >= 0)
                    moves.insert(commandMove());
            });
        ASSERT_EQ(run.move, kS29Dash);
        EXPECT_TRUE(moves.count(r.move) != 0);
        EXPECT_TRUE(run.ended);
        EXPECT_EQ(addressSpaceFaults().calls, 0u);
    }
}

TEST_F(Slot29RunTest, ComputersPlayItAgainstTheNeutralCharacterAndEndEveryMove) {
    u32 longest = 0;
    EXPECT_EQ(computersFight(29, 0, longest), "");
    EXPECT_LT(longest, 600u);
}

TEST_F(Slot29RunTest, TheComputerPlays14400FramesAgainstANeutralHumanWithEveryMoveEnding) {
    std::set<int> ran;
    EXPECT_EQ(computerAgainstIdleHuman(29, 0x2917, ran, kS29PairActivation,
                                       [] { setRec8(0, S29::kGaugeLevel, 1); }),
              "");
    // At level 1 the rising strike is refused.
    for (const u8 move : {kS29PairActivation, kS29Dash, kS29LeapingStrike, kS29ForwardDownStrike,
                          kS29SlidingKick, kS29CounterStance, kS29Button15Move, kS29GaugeDashStrike,
                          kS29RapidDash, kS29CrouchDash, kS29CommandGrab})
        EXPECT_TRUE(ran.count(move) != 0) << "move " << +move << " never ran";
    EXPECT_EQ(addressSpaceFaults().calls, 0u);
}

TEST_F(Slot29RunTest, TwoComputerRunsAgreeBitForBit) {
    expectTwoComputerRunsAgree(29);
}

// The stance counters the opponent's punch that reaches it from in front: the counter phase, the
// opponent held in its hit pause; from behind there is no counter.
TEST_F(Slot29RunTest, TheStanceCountersAnAttackFromTheFrontOnly) {
    for (const bool behind : {false, true}) {
        SCOPED_TRACE(behind);
        place();
        setRec16(1, S29::kX, static_cast<u16>(rec16(0, S29::kX) + (behind ? 56 : -56)));
        if (behind) {
            setRec8(1, S29::kFacing, 0);
            setRec8(1, S29::kSavedFacing, 0);
        }
        // Behind it the stick's directions turn over: the stance starts as it is, facing away.
        if (behind)
            startMove(kS29CounterStance, 0);
        else
            ASSERT_EQ(playUntilMove(motion({kDown, kDownBack, kBack}, 0x0100)), kS29CounterStance);
        InputTimeline timeline;
        timeline.hold(1, 2, 1, 0x0100);
        bool countered = false, hit = false;
        u8 freeze = 0;
        const s16 vitality = static_cast<s16>(rec16(0, S29::kVitality));
        EXPECT_EQ(run(timeline, 60,
                      [&] {
                          countered |= commandMove() == kS29CounterStance && rec8(0, S29::kSubState) == 8;
                          freeze = std::max(freeze, rec8(1, S29::kHitStopTimer));
                          hit |= static_cast<s16>(rec16(0, S29::kVitality)) < vitality;
                      }),
                  "");
        EXPECT_EQ(countered, !behind);
        if (behind)
            EXPECT_TRUE(hit) << "the punch from behind lands";
        else
            EXPECT_GE(freeze, 20);
        EXPECT_EQ(addressSpaceFaults().calls, 0u);
    }
}

// The throws from their first phase: the held opponent is hit and let go, the thrower free again.
TEST_F(Slot29RunTest, TheGroundAndHoldingThrowsReachTheirImpact) {
    for (const u8 group : {0, 2}) {
        SCOPED_TRACE(+group);
        place();
        setRec16(1, S29::kX, static_cast<u16>(rec16(0, S29::kX) - 40));
        setRec32(0, S29::kRoutine, 0x00000402);
        setRec8(0, S29::kStance, 0);
        setRec8(0, S29::kButtonGroup, group);
        chars2::ShownEffects shown;
        shown.start();
        bool held = false;
        for (int i = 0; i < 600 && (rec32(0, S29::kRoutine) & 0xFFFF) == 0x0402; ++i) {
            runOn(0, &throwDispatch29);
            held = held || rec8(0, S29::kSubState) == 6;
            shown.observe();
        }
        EXPECT_TRUE(held);
        EXPECT_TRUE(shown.opponentHit) << shown.describe();
        EXPECT_EQ(rec32(0, S29::kRoutine), 0x00000002u) << "back in neutral";
        EXPECT_EQ(addressSpaceFaults().calls, 0u);
    }
}

TEST_F(Slot29RunTest, ThePairAndButton15FromInput) {
    place(1);
    const CommandRun pairRun = runCommand({0x0100 | 0x1000, 0, 0});
    ASSERT_EQ(pairRun.move, kS29PairActivation);
    EXPECT_EQ(pairRun.state, 0x00100002u);
    EXPECT_TRUE(pairRun.ended);
    place();
    setRec8(0, S29::kSetupPermission, 1);
    const CommandRun button15 = runCommand({0x8000, 0, 0});
    ASSERT_EQ(button15.move, kS29Button15Move);
    EXPECT_TRUE(button15.ended);
    EXPECT_EQ(rec8(0, S29::kSetupPermission), 0);
    EXPECT_EQ(addressSpaceFaults().calls, 0u);
}

// The ground throw's impact by the direction, and 107 or 108 when the held opponent is not down.
TEST_F(Slot29RunTest, TheGroundThrowsImpactByDirectionAndTheHeldOpponentsFlag) {
    const struct {
        u8 direction, down;
        u8 stunBonus; // 24 and the attack record's: 1, 27, 107, 108 carry 1 to 4
    } rows[] = {{0, 1, 25}, {2, 1, 26}, {0, 0, 27}, {2, 0, 28}};
    for (const auto& r : rows) {
        SCOPED_TRACE(std::to_string(r.direction) + " down " + std::to_string(r.down));
        place();
        setRec16(1, S29::kX, static_cast<u16>(rec16(0, S29::kX) - 40));
        setRec32(0, S29::kRoutine, 0x0A000402);
        setRec8(0, S29::kStance, 0);
        setRec8(0, S29::kButtonGroup, 0);
        setRec8(0, S29::kThrowDirection, r.direction);
        setRec8(1, S29::kKnockedOut, r.down);
        setRec8(0, S29::kFrameCue, 1);
        runOn(0, &throwDispatch29);
        EXPECT_EQ(rec8(0, S29::kSubState), 0x0C);
        EXPECT_EQ(rec8(1, S29::kStunBonus), r.stunBonus);
    }
}

// The command grab from its roll of the stick and a kick: close by it holds and hits the opponent,
// out of reach it whiffs; either way the player is free again.
TEST_F(Slot29RunTest, TheCommandGrabFromInputHoldsAndHitsInReach) {
    for (const bool close : {true, false}) {
        for (const auto& [button, strength] : kHeavy) {
            SCOPED_TRACE(std::to_string(close) + " " + std::to_string(button));
            place();
            setRec16(1, S29::kX, static_cast<u16>(rec16(0, S29::kX) - (close ? 40 : 200)));
            bool held = false;
            const CommandRun run = runCommand(motion({kUp, kFwd, kDown, kBack}, button), {}, [&] {
                held |= commandMove() == kS29CommandGrab && rec8(0, S29::kSubState) == 6;
            });
            ASSERT_EQ(run.move, kS29CommandGrab);
            EXPECT_EQ(run.strength, strength);
            EXPECT_EQ(held, close);
            EXPECT_EQ(run.shown.opponentHit, close) << run.shown.describe();
            EXPECT_TRUE(run.ended);
            EXPECT_EQ(addressSpaceFaults().calls, 0u);
        }
    }
}

} // namespace
} // namespace slot29_run_test
