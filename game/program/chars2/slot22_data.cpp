#include "game/program/base/converted_game_data.h"
#include "game/program/chars1/chars1_data.h"
#include "game/program/chars1/generic_character.h"
#include "game/program/chars1/stand_in_data.h"
#include "game/program/chars2/slot22_local.h"
#include "game/program/players/character_services.h"
#include "game/program/players/players_data.h"

// The file's own steps.
namespace board::slot22::data {

namespace {

using namespace standin;

// The stand-in writers count from the first characters' section; ours lies below it.
constexpr u32 fromChars1Section(u32 offset) {
    return kChars2DataSectionOffset - kChars1DataSectionOffset + offset;
}

constexpr u32 kSlot = 22;

void writeMovement() {
    // Walking by table A (level 0), B (any other level), C (level -1): forward, back.
    constexpr u32 kWalk[3][2] = {
        {0xFFFC2000u, 0x0002E000u}, {0xFFFC0000u, 0x00030000u}, {0xFFFC1000u, 0x0002F000u}};
    // The jump sets (vx, vy, ax, ay), the same at every level.
    constexpr u32 kJumps[4][4] = {{0, 0x00078000u, 0, 0xFFFFB000u},
                                  {0, 0x00078000u, 0, 0xFFFFB000u},
                                  {0xFFFC8000u, 0x00075000u, 0x00000500u, 0xFFFFB000u},
                                  {0x00040000u, 0x00079000u, 0xFFFFFB00u, 0xFFFFB000u}};
    writeChars2SlotMovement(kSlot, kWalk, kJumps);
}

// --- stand-in data, until the character's own arrives: every animation is the neutral one (its
// cues 1, 0x80, 0; +0x34 up on its first frame); attack records to attack 221 ---

constexpr u32 kAttackRecords = 222;
constexpr u32 kAttackFrames = 31;

Layout writeStandIn(Writer& w) {
    Layout l = writeBoxesAndTables(w, kAttackRecords, {1}, kAttackFrames, kFirstCancelWindow);
    const u32 neutral = w.animation({{.event = 1, .cue = 1}, {.cue = 0x80}, {.cue = 0}});
    const u32 attack = w.animation({{.duration = 4, .event = 1, .cue = 1},
                                    {.duration = 3, .cue = 0x80, .attack = kHitAttack},
                                    {.duration = 6, .cue = kRecoveryCue}});
    writeAnimationTable(w, 0, l.table0, neutral, neutral, {}, {});
    writeAnimationTable(w, 1, l.table1, neutral, neutral, {}, {});
    writeAnimationTable(w, 2, l.table2, neutral, neutral, {}, {});
    writeAnimationTable(w, 3, l.attackFrames, attack, attack, {}, {}, kAttackFrames);
    writeAnimationBlock(w, l);
    return l;
}

// A script that walks in and asks for each move in turn; the gauge entries are the core's to start.
constexpr u8 kScriptMoves[] = {kS22Move00,  kS22ButtonPair,   kS22RisingStrike,    kS22Move06,
                               kS22Move08,  kS22Move0A,       kS22Move0C,          kS22Move10,
                               kS22AirMove, kS22HomingFlight, kS22HomingFlightCpu, kS22CounterStance};

} // namespace

} // namespace board::slot22::data

namespace board {

void writeSlot22Character() {
    using namespace standin;
    using namespace slot22;
    using namespace slot22::data;
    writeMovement();
    Writer writer(fromChars1Section(D22::kStandIn), fromChars1Section(D22::kEnd));
    const Layout layout = writeStandIn(writer);
    const u32 scripts = writeCpuScript(writer, kScriptMoves);
    // The basic attacks, throws, intro and poses keep the neutral character's rows until the
    // slot's own arrive.
    const RoutineRow routines[] = {
        {CharacterRow::commandInputRow, &slot22CommandInput},
        {CharacterRow::commandMoveRow, &slot22SpecialMove},
        {CharacterRow::cpuCommandMoveRow, &slot22SpecialMoveCpu},
        {CharacterRow::airAttackRow, &airAttackStartB},
        {CharacterRow::counterMoveRowAir, &slot22EnterMove0E},
        {CharacterRow::counterMoveRowGround, &slot22EnterMove04At0C},
        {CharacterRow::roundStartHookRow, &doNothingRoutine},
        {CharacterRow::cpuMoveChecks, &slot22CpuMoveTest},
    };
    writeColumn(kSlot, routines, layout, scripts);
    writeCpuDefenceScript(writer, kSlot);
}

} // namespace board
