// One fight frame of the four fight bars: the large-object walk that rewrites their sprite lists
// and palettes, then the display-list build that turns them into the board's object list.

#include "game/program/base/address_space.h"
#include "game/program/base/board_memory.h"
#include "game/program/base/converted_game_data.h"
#include "game/program/base/cpu_registers.h"
#include "game/program/base/player_fields.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/flow/bars/fight_bar_data.h"
#include "game/program/flow/bars/fight_bars.h"
#include "game/program/flow/displays/display_data.h"
#include "game/program/flow/displays/large_objects.h"
#include "game/program/flow/displays/object_display_list.h"
#include "game/program/flow/play/game_flow_data.h"
#include "game/program/flow/play/object_resets.h"
#include "game/program/flow/tasks/task_data.h"
#include "game/program/services/match_counters.h"
#include "game/program/services/services_data.h"

#include <benchmark/benchmark.h>

namespace {

using namespace board;

BoardAddress recordAddress(u32 n) {
    return workRamGlobal(WorkRamGlobals::kPlayerRecordBase + static_cast<s32>(n) * 0x400);
}

// A round in progress: both players mid-fight, a trail sinking, gauges filling, the timer running.
void setUpFight() {
    clearBoardMemory();
    removeInstalledConvertedData();
    registerFlowData();
    registerServicesData();
    registerDisplayData();
    registerGameFlowData();
    registerFightBarData();
    loadConvertedGameData();
    gCpu = {};
    gCpu.A5 = kA5Address;
    completeObjectReset();
    write16(workRamGlobal(WorkRamGlobals::kPairRecordA), wordFromAddress(recordAddress(0)));
    write16(workRamGlobal(WorkRamGlobals::kPairRecordB), wordFromAddress(recordAddress(1)));
    for (u32 n = 0; n < 2; ++n) {
        const BoardAddress r = recordAddress(n);
        write16(r + PlayerField::kVitality, n == 0 ? 90 : 131);
        write16(r + PlayerField::kTrailStart, 144);
        write16(r + PlayerField::kGauge, n == 0 ? 100 : 144);
        write8(r + PlayerField::kGaugeLevel, static_cast<u8>(n));
        write8(r + PlayerField::kGuardLimit, 96);
        write8(r + PlayerField::kGuardDamage, n == 0 ? 20 : 85);
        write32(r + PlayerField::kScore, 0x00123450);
    }
    write8(workRamGlobal(WorkRamGlobals::kRoundNumber), 1); // a later round: the bars run in place
    write8(workRamGlobal(WorkRamGlobals::kRoundTimer), 60);
    write8(workRamGlobal(WorkRamGlobals::kRoundOver), 0xFF);
    write8(workRamGlobal(WorkRamGlobals::kRoundsToWin), 2);
    createFightBars();
}

void BM_FightBarsFrame(benchmark::State& state) {
    setUpFight();
    if (read8(workRamGlobal(WorkRamGlobals::kObjectPoolHeadsEnd)) != kLargeObjectCount - 4) {
        state.SkipWithError("the four bars were not created");
        return;
    }
    u8 counter = 0;
    for (auto _ : state) {
        write8(workRamGlobal(WorkRamGlobals::kFrameCounter), counter);
        write8(workRamGlobal(WorkRamGlobals::kBattleFrameCounter), counter);
        ++counter;
        runLargeObjects();
        buildObjectDisplayList();
    }
    // The entries the last build reserved in the object list: the bars must reach it.
    state.counters["list entries"] =
        static_cast<f64>(read16(workRamGlobal(WorkRamGlobals::kEntriesReserved)));
    state.SetLabel("target: under 1 ms a frame (release)");
}
BENCHMARK(BM_FightBarsFrame)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
