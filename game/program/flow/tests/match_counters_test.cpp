/*
 * Tests the match counter, the power levels a round starts with and the creation of the fight
 * bars. The tests call the services directly on the GameFlowTest board, with the acting player's
 * record in A6 and kHumanSides deciding whether the counter may move.
 */
#include "game/program/base/work_ram_globals.h"
#include "game/program/flow/tests/game_flow_fixture.h"
#include "game/program/services/match_counters.h"
#include "game/program/services/object_pools.h"

#include <set>

using namespace board;

namespace {

class MatchCountersTest : public GameFlowTest {
protected:
    // Read as signed, so a counter that dropped below zero shows as a negative number and not as
    // one near 65535.
    static s16 counter() { return static_cast<s16>(wram16(WorkRamGlobals::kMatchCounter)); }
    static void setCounter(u16 v) { setWram16(WorkRamGlobals::kMatchCounter, v); }
};

TEST_F(MatchCountersTest, AVersusMatchLeavesTheCounterAndGivesTheLoserOfMoreRoundsABonus) {
    setWram8(WorkRamGlobals::kHumanSides, 3);
    setCounter(100);
    gCpu.A6 = record(0);
    addMatchScore();
    addMatchScoreByStrength();
    addMatchScoreForGaugeMove();
    evaluateRoundEnd();
    updateMatchCounters();
    EXPECT_EQ(counter(), 100);

    setRec8(0, board::PlayerField::kWins, 0);
    setRec8(1, board::PlayerField::kWins, 2);
    std::set<u8> bonuses;
    // Seeds start at 1 because a random state of zero stays zero. Over 199 seeds the player with
    // no wins gets level 19, 20 or 21, while the one with two wins stays at 16.
    for (u16 seed = 1; seed < 200; ++seed) {
        setWram16(WorkRamGlobals::kRandomState, seed);
        startRoundLevels();
        EXPECT_EQ(rec8(1, board::PlayerField::kPowerLevel), 16);
        bonuses.insert(static_cast<u8>(rec8(0, board::PlayerField::kPowerLevel) - 16));
    }
    EXPECT_EQ(bonuses, (std::set<u8>{3, 4, 5}));
    setRec8(1, board::PlayerField::kWins, 0); // equal wins: no bonus
    startRoundLevels();
    EXPECT_EQ(rec8(0, board::PlayerField::kPowerLevel), 16);
}

// At the top, 250 + 16 = 266 is held at 255. At the bottom, 5 - 24 = -19, and a drift of up to 8
// leaves it between -27 and -11, so the clamp gives 0 whatever the random part was. Difficulty 7
// starts the counter at 248, which goes with level 31, as 248 / 8 = 31.
TEST_F(MatchCountersTest, TheCounterStaysWithin0To255AndSetsTheLevel) {
    setWram8(WorkRamGlobals::kHumanSides, 1);
    gCpu.A6 = record(0);
    setRec8(0, board::PlayerField::kCpuControlled, 0); // human
    setCounter(250);
    setRec8(0, board::PlayerField::kStrength, 14); // + 16
    addMatchScoreByStrength();
    EXPECT_EQ(counter(), 255);
    EXPECT_EQ(rec8(0, board::PlayerField::kScoredByStrength), 1);

    setCounter(5);
    setWram8(WorkRamGlobals::kDifficulty, 0); // difficulty 0 drops 24, the drift at most 8 either way
    applyDifficultyDrift();
    clampMatchCounter();
    EXPECT_EQ(counter(), 0);

    setWram8(WorkRamGlobals::kDifficulty, 7);
    initMatchCounters();
    EXPECT_EQ(counter(), 248);
    EXPECT_EQ(wram16(WorkRamGlobals::kCpuLevel), 31);
}

TEST_F(MatchCountersTest, FightBarsNeedFourFreeLargeObjects) {
    for (u32 i = 0; i < 4; ++i)
        takeLargeObject();
    ASSERT_EQ(wram8(WorkRamGlobals::kObjectPoolHeadsEnd), 3);
    // 0x1234 is a marker: with only three objects free nothing may be created, and the kept word
    // must not be overwritten.
    setWram16(WorkRamGlobals::kVitalityBarObject, 0x1234);
    createFightBars();
    EXPECT_EQ(wram8(WorkRamGlobals::kObjectPoolHeadsEnd), 3);
    EXPECT_EQ(wram16(WorkRamGlobals::kVitalityBarObject), 0x1234);

    setupLargeObjectPool();
    createFightBars();
    EXPECT_EQ(wram8(WorkRamGlobals::kObjectPoolHeadsEnd), 3);
    static constexpr struct {
        s32 kept;
        u8 type;
    } kKept[] = {{0x152, 6}, {0x16E, 9}, {0x150, 5}};
    // Each kept word is turned back into a full address, where byte 0 must be 1 and byte 2 the
    // bar's type.
    for (const auto& k : kKept) {
        const BoardAddress bar = addressFromWord(wram16(k.kept));
        EXPECT_EQ(read8(bar), 1);
        EXPECT_EQ(read8(bar + 2), k.type);
    }
}

} // namespace
