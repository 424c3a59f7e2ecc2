#include "game/program/base/address_space.h"
#include "game/program/base/work_ram_access.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/chars2/chars2_data.h"
#include "game/program/chars2/testing/command_run.h"
#include "game/program/chars3/chars3_data.h"
#include "game/program/chars3/slot27_character.h"
#include "game/program/players/player_record.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

// Slot 27 on the battle frame against slot 0: its commands from input and the computer's play.
namespace slot27_run_test {
namespace {

using namespace board;
using namespace fight;
using S27 = Slot27Field;

constexpr u16 kBack = 1, kFwd = 2, kDown = 4, kDownBack = 5, kDownFwd = 6, kUpFwd = 0x0A;

class Slot27RunTest : public chars2::CommandRunTest {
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
        pair(27, 0, 736, 544);
        setRec8(0, S27::kGaugeLevel, static_cast<u8>(level));
        setRec16(0, S27::kGauge, 144);
    }
};

// The projectiles, the dash and the pair move from input start with their state and strength and
// give the player back within 600 frames without a fault.
TEST_F(Slot27RunTest, CommandsFromInputStartTheirMovesAndEndFree) {
    const struct {
        const char* name;
        s8 level;
        std::vector<u16> words;
        u8 move, strength;
    } rows[] = {
        {"thrown projectile", 0, {kDown, kDownBack, kBack | 0x0100, 0, 0}, kS27ThrownProjectile, 0},
        {"charged projectile", 0, {kDown, kDownFwd, kFwd | 0x0400, 0, 0}, kS27ChargedProjectile, 4},
        {"dash attack", 0, {kDown, kDownFwd, kFwd | 0x2000, 0, 0}, kS27DashAttack, 2},
        {"pair move", 1, {0x1100, 0, 0}, kS27PairMove, 0},
        {"rushing attack",
         0,
         {kDown, kDownFwd, kFwd, kDown, kDownFwd, kFwd | 0x0400, 0, 0},
         kS27RushingGauge,
         4},
        {"rising attack", 0, {kDown, kDownFwd, kFwd, kDown, kDownFwd | 0x4000, 0, 0}, kS27RisingGauge, 4},
        {"command 29", 0, {kDown, kDownFwd, kFwd, 0x8000, 0, 0}, kS27Command29, 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        place(r.level);
        const CommandRun run = runCommand(r.words);
        ASSERT_EQ(run.move, r.move);
        EXPECT_EQ(run.strength, r.strength);
        EXPECT_TRUE(run.ended) << run.shown.describe();
        EXPECT_EQ(addressSpaceFaults().calls, 0u);
    }
}

// At level -1 with the full gauge the long motion with a punch enters the timed mode at strength
// 4; with no input its time runs out and the player is free again.
TEST_F(Slot27RunTest, TheTimedModeFromInputRunsOutAndEndsFree) {
    place(-1);
    ASSERT_EQ(playUntilMove({kDown, kDownFwd, kFwd, kDown, kDownFwd, kFwd | 0x0100}), kS27StanceMode);
    EXPECT_EQ(rec8(0, S27::kStrength), 4);
    bool ranOut = false;
    EXPECT_TRUE(untilNeutral(1200, [&] { ranOut = ranOut || rec8(0, S27::kModeOver) != 0; }));
    EXPECT_TRUE(ranOut);
    EXPECT_EQ(addressSpaceFaults().calls, 0u);
}

// The dive is commanded in the air of a knock-up (state 0x02020202), always at the middle
// strength, and lands back in neutral; a plain jump does not admit it.
TEST_F(Slot27RunTest, TheDiveFromTheAirOfAKnockUpEndsOnTheFloor) {
    place();
    for (int i = 0; i < 20 && rec8(0, S27::kAirborne) == 0; ++i) {
        ASSERT_EQ(play({kUpFwd}), "");
    }
    ASSERT_NE(rec8(0, S27::kAirborne), 0);
    EXPECT_EQ(playUntilMove({kBack, kDownBack, kDown | 0x0400, 0}), -1) << "a jump";
    EXPECT_TRUE(untilNeutral(600));
    setRec32(0, S27::kRoutine, 0x02020202);
    setRec8(0, S27::kAirborne, 1);
    setRec16(0, S27::kY, static_cast<u16>(rec16(0, S27::kFloorY) + 100));
    ASSERT_EQ(playUntilMove({kBack, kDownBack, kDown | 0x0400, 0}), kS27Dive);
    EXPECT_EQ(rec8(0, S27::kStrength), 2);
    EXPECT_TRUE(untilNeutral(600));
    EXPECT_EQ(rec8(0, S27::kAirborne), 0);
    EXPECT_EQ(addressSpaceFaults().calls, 0u);
}

// A human's ground throw faces by the side held at the grab: the two punches by it, the two kicks
// (the slam) the other way. The opponent stands to the left, so side 1 is towards it.
TEST_F(Slot27RunTest, TheGroundThrowFacesByTheHeldSide) {
    const struct {
        const char* name;
        u16 word;
        u8 facing;
        u8 phase; // past the grab: the short throw's impact, the slam's rise
    } rows[] = {
        {"punches towards", kBack | 0x0300, 0, 8},
        {"punches away", kFwd | 0x0300, 1, 8},
        {"kicks towards", kBack | 0x3000, 1, 12},
        {"kicks away", kFwd | 0x3000, 0, 12},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        place();
        setRec16(1, S27::kX, static_cast<u16>(rec16(0, S27::kX) - 40));
        ASSERT_EQ(play({0, 0, r.word}), "");
        ASSERT_EQ(rec32(0, S27::kRoutine) & 0x00FFFFFFu, 0x00000402u) << "the throw";
        const u16 side = r.word & 3;
        for (int i = 0; i < 120 && (rec32(0, S27::kRoutine) >> 24) <= 2; ++i) {
            ASSERT_EQ(play({side}), "");
        }
        EXPECT_EQ(rec32(0, S27::kRoutine) >> 24, r.phase);
        EXPECT_EQ(rec8(0, S27::kFacing), r.facing);
        EXPECT_TRUE(untilNeutral(600));
        EXPECT_EQ(addressSpaceFaults().calls, 0u);
    }
}

// The strong heavy with forward held leaps: it leaves the floor, lands and gives the player back.
TEST_F(Slot27RunTest, TheLeapingHeavyFromInputLandsAndEnds) {
    place();
    setRec16(1, S27::kX, static_cast<u16>(rec16(0, S27::kX) - 200));
    ASSERT_EQ(play({kFwd, static_cast<u16>(kFwd | 0x4000), 0}), "");
    bool attacking = false, flew = false;
    for (int i = 0; i < 30 && !attacking; ++i) {
        attacking = (rec32(0, S27::kRoutine) & 0x00FFFF0Fu) == 0x000A0002u;
        if (!attacking) {
            ASSERT_EQ(play({0}), "");
        }
    }
    ASSERT_TRUE(attacking);
    EXPECT_TRUE(untilNeutral(600, [&] { flew = flew || rec8(0, S27::kAirborne) != 0; }));
    EXPECT_TRUE(flew);
    EXPECT_EQ(rec8(0, S27::kAirborne), 0);
    EXPECT_EQ(addressSpaceFaults().calls, 0u);
}

TEST_F(Slot27RunTest, ComputersPlayItAgainstTheNeutralCharacterAndEndEveryMove) {
    u32 longest = 0;
    EXPECT_EQ(computersFight(27, 0, longest), "");
    EXPECT_LT(longest, 600u);
}

TEST_F(Slot27RunTest, TheComputerPlays14400FramesAgainstANeutralHumanWithEveryMoveEnding) {
    std::set<int> ran;
    EXPECT_EQ(computerAgainstIdleHuman(27, 0x2717, ran), "");
    for (const u8 move : {kS27ThrownProjectile, kS27DashAttack, kS27ChargedProjectile, kS27Button15,
                          kS27PairMove, kS27RushingGauge, kS27RisingGauge, kS27Command29})
        EXPECT_TRUE(ran.count(move) != 0) << "move " << +move << " never ran";
    EXPECT_EQ(addressSpaceFaults().calls, 0u);
}

TEST_F(Slot27RunTest, TwoComputerRunsAgreeBitForBit) {
    expectTwoComputerRunsAgree(27);
}

// The heavy ground throw from its first phase: the slam rises, falls, lets the opponent go and
// lands, and the thrower is free again instead of waiting after the fall for good.
TEST_F(Slot27RunTest, TheSlamThrowLetsGoAndEnds) {
    place();
    setRec16(1, S27::kX, static_cast<u16>(rec16(0, S27::kX) - 40));
    setRec32(0, S27::kRoutine, 0x00000402);
    setRec8(0, S27::kStance, 0);
    setRec8(0, S27::kButtonGroup, 1);
    std::set<u8> phases;
    for (int i = 0; i < 600 && (rec32(0, S27::kRoutine) & 0xFFFF) == 0x0402; ++i) {
        runOn(0, &slot27Throw);
        phases.insert(rec8(0, S27::kSubState));
    }
    EXPECT_TRUE(phases.count(0x0E) != 0 && phases.count(0x10) != 0) << "released and landed";
    EXPECT_NE(rec32(0, S27::kRoutine) & 0xFFFF, 0x0402u) << "free again";
    EXPECT_EQ(addressSpaceFaults().calls, 0u);
}

} // namespace
} // namespace slot27_run_test
