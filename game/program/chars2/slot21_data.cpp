#include "game/program/base/converted_game_data.h"
#include "game/program/chars1/chars1_data.h"
#include "game/program/chars1/generic_character.h"
#include "game/program/chars1/stand_in_data.h"
#include "game/program/chars2/slot21_local.h"
#include "game/program/players/character_services.h"
#include "game/program/players/players_data.h"

// The file's own steps.
namespace board::slot21::data {

namespace {

using namespace standin;

// The stand-in writers count from the first characters' section; ours lies below it.
constexpr u32 fromChars1Section(u32 offset) {
    return kChars2DataSectionOffset - kChars1DataSectionOffset + offset;
}

constexpr u32 kSlot = 21;

void writeMovement() {
    // Walking by table A (level 0), B (any other level), C (level -1): forward, back.
    constexpr u32 kWalk[3][2] = {
        {0xFFFD0000u, 0x00028000u}, {0xFFFCE000u, 0x0002A000u}, {0xFFFCF000u, 0x00029000u}};
    // The jump sets (vx, vy, ax, ay), the same at every level.
    constexpr u32 kJumps[4][4] = {{0, 0x00074000u, 0, 0xFFFFA000u},
                                  {0, 0x00074000u, 0, 0xFFFFA000u},
                                  {0xFFFC8000u, 0x00070000u, 0x00000500u, 0xFFFFA000u},
                                  {0x00040000u, 0x00078000u, 0xFFFFFB00u, 0xFFFFA000u}};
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

// A script that walks in and asks for each move in turn; the reversals are the core's to start.
constexpr u8 kScriptMoves[] = {kS21Move00,      kS21Move02,         kS21Move04,     kS21Move06,
                               kS21Move08,      kS21ButtonTriple,   kS21Button15,   kS21PairGaugeMove,
                               kS21GaugeMove12, kS21FullGaugeSuper, kS21GaugeMove16};

} // namespace

} // namespace board::slot21::data

namespace board {

void writeSlot21Character() {
    using namespace standin;
    using namespace slot21;
    using namespace slot21::data;
    writeMovement();
    Writer writer(fromChars1Section(D21::kStandIn), fromChars1Section(D21::kEnd));
    const Layout layout = writeStandIn(writer);
    const u32 scripts = writeCpuScript(writer, kScriptMoves);
    // The basic attacks, throws, air attack, intro and poses keep the neutral character's rows
    // until the slot's own arrive.
    const RoutineRow routines[] = {
        {CharacterRow::commandInputRow, &slot21CommandInput},
        {CharacterRow::commandMoveRow, &slot21MoveDispatch},
        {CharacterRow::cpuCommandMoveRow, &slot21MoveDispatch},
        {CharacterRow::counterMoveRowAir, &slot21StartMove08Or0E},
        {CharacterRow::counterMoveRowGround, &slot21StartMove0E},
        {CharacterRow::roundStartHookRow, &slot21SetupHook},
        {CharacterRow::cpuMoveChecks, &slot21CpuMoveCheck},
    };
    writeColumn(kSlot, routines, layout, scripts);
    writeCpuDefenceScript(writer, kSlot);
}

} // namespace board
