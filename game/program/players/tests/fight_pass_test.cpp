#include "game/program/base/work_ram_globals.h"
#include "game/program/effects/round_flow.h"
#include "game/program/effects/round_flow_fields.h"
#include "game/program/players/testing/fight_tools.h"
#include "game/program/services/object_pools.h"

namespace {

using namespace board;
using namespace fight;
using H = HitCounterField;

using FightPassTest = PlayersTest;

// The fight pass runs the round-flow objects: the hit counters the fight start makes follow the
// players' series from the first battle frame on.
TEST_F(FightPassTest, TheHitCountersRunInTheBattleFrame) {
    makePair();
    setupRoundFlowPool();
    spawnHitCounterDisplays();
    const BoardAddress first = workRamGlobal(kObjectPools[kRoundFlowPool].firstRecord) + 7 * 0x80;
    ASSERT_EQ(read8(first + H::kObjectType), 2);
    ASSERT_EQ(read16(first + H::kOwner), wordFromAddress(record(0)));
    ASSERT_EQ(battleFrame(), "");
    EXPECT_EQ(read8(first + H::kRoutine), 2) << "its init ran";
    setRec8(0, PlayerField::kComboDisplay, 5);
    ASSERT_EQ(battleFrame(), "");
    EXPECT_EQ(read8(first + H::kMode), 0x1A);
    EXPECT_EQ(read16(first + H::kFirstDigit), 0x0355);
}

} // namespace
