// One battle frame of the players: four records in fight state 2, each running a character's
// command input of 15 motion commands, walking and jumping on a repeating input pattern.

#include "game/program/base/address_space.h"
#include "game/program/base/board_memory.h"
#include "game/program/base/converted_game_data.h"
#include "game/program/base/cpu_registers.h"
#include "game/program/flow/fight_bar_data.h"
#include "game/program/flow/services_data.h"
#include "game/program/players/commands.h"
#include "game/program/players/player_core.h"
#include "game/program/players/player_record.h"
#include "game/program/players/players_data.h"

#include <benchmark/benchmark.h>

namespace {

using namespace board;
using F = PlayerField;

// The command input of a character with 15 motions, each on its own step state (all the
// states the character code has).
void benchCommandInput() {
    const BoardAddress player = gCpu.A6;
    for (u32 i = 0; i < 15; ++i) {
        gCpu.A4 = player + 0x180 + 8 * i;
        kCommandStubs[47 + i]();
        gCpu.A6 = player;
    }
}

void setUpFourRecords() {
    clearBoardMemory();
    removeInstalledConvertedData();
    registerServicesData();
    registerFightBarData();
    registerPlayersData();
    loadConvertedGameData();
    for (u32 slot = 0; slot < kCharacterSlotCount; ++slot)
        writeConvertedRoutine(kPlayersDataSectionOffset + PlayersData::kCharacterTables +
                                  static_cast<u32>(CharacterRow::commandInputRow) * kCharacterTableRowSize +
                                  4 * slot,
                              &benchCommandInput);
    gCpu = {};
    gCpu.A5 = kA5Address;
    write16(workRamGlobal(PlayerGlobals::kFightState), 2);
    write16(workRamGlobal(0x280 + 0x12), 448);
    constexpr u32 kOpponents[4] = {2, 3, 0, 1};
    for (u32 n = 0; n < kPlayerRecordCount; ++n) {
        const BoardAddress r = playerRecord(n);
        write8(r + F::kActive, 1);
        write8(r + F::kSideIndex, static_cast<u8>(n));
        write16(r + F::kOpponent, wordFromAddress(playerRecord(kOpponents[n])));
        gCpu.A6 = r;
        initPlayerForRound();
    }
}

// Walk forward, jump forward, walk back, a quarter circle with a button: 16 frames each.
constexpr u16 kPattern[] = {0x0002, 0x000A, 0x0001, 0x0004, 0x0006, 0x0102, 0x0000, 0x0009};

void BM_BattleFrame(benchmark::State& state) {
    setUpFourRecords();
    u32 frame = 0;
    for (auto _ : state) {
        const u16 word = kPattern[(frame / 16) % std::size(kPattern)];
        const u16 other = kPattern[(frame / 16 + 3) % std::size(kPattern)];
        write16(playerRecord(0) + F::kRawInput, word);
        write16(playerRecord(1) + F::kRawInput, other);
        // Records 2 and 3 get no cabinet input: their words are given directly.
        for (u32 n = 2; n < 4; ++n) {
            write16(playerRecord(n) + F::kInputLast1, read16(playerRecord(n) + F::kDirectionInput));
            write16(playerRecord(n) + F::kDirectionInput, n == 2 ? other : word);
            write16(playerRecord(n) + F::kInputWord, n == 2 ? other : word);
        }
        updatePlayers();
        ++frame;
    }
    state.counters["faults"] = static_cast<double>(addressSpaceFaults().reads + addressSpaceFaults().writes +
                                                   addressSpaceFaults().calls);
}
BENCHMARK(BM_BattleFrame)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
