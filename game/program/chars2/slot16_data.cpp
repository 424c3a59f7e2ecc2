#include "game/program/base/converted_game_data.h"
#include "game/program/chars1/chars1_data.h"
#include "game/program/chars1/generic_character.h"
#include "game/program/chars1/stand_in_data.h"
#include "game/program/chars2/slot16_local.h"
#include "game/program/players/character_services.h"
#include "game/program/players/players_data.h"

// The file's own steps.
namespace board::slot16::data {

namespace {

using namespace standin;

// The stand-in writers count from the first characters' section; ours lies below it.
constexpr u32 fromChars1Section(u32 offset) {
    return kChars2DataSectionOffset - kChars1DataSectionOffset + offset;
}

constexpr u32 kSlot = 16;

void writeMovement() {
    // Walking by table A (level 0), B (any other level), C (level -1): forward, back.
    constexpr u32 kWalk[3][2] = {
        {0xFFFDC000u, 0x00012000u}, {0xFFFDA000u, 0x00014000u}, {0xFFFDB000u, 0x00013000u}};
    // The jump sets (vx, vy, ax, ay), the same at every level.
    constexpr u32 kJumps[4][4] = {{0, 0x00074000u, 0, 0xFFFFA000u},
                                  {0, 0x00074000u, 0, 0xFFFFA000u},
                                  {0xFFFD3000u, 0x00070000u, 0x00000500u, 0xFFFFA000u},
                                  {0x0002C000u, 0x00078000u, 0xFFFFFB00u, 0xFFFFA000u}};
    writeChars2SlotMovement(kSlot, kWalk, kJumps);
}

constexpr u32 s16At(u32 offset) {
    return kChars2DataSectionOffset + offset;
}

void writeTables() {
    writeConvertedWords(s16At(D16::kFarThresholds), {32, 48, 64});
    writeConvertedBytes(s16At(D16::kStepForward), {14, 16, 20, 1, 3, 7, 3, 5, 9, 22, 24, 28, 8, 16, 24});
    writeConvertedBytes(s16At(D16::kDriftDirections), {1, 1, 0, 0xFF});
    writeConvertedBytes(s16At(D16::kDriftDelays), {0, 4, 8, 16});
    writeConvertedBytes(s16At(D16::kDriftDurations), {8, 12, 16, 32});
    static_assert(D16::kTablesEnd <= D16::kStandIn);
}

// --- stand-in data, until the character's own arrives: every animation is the neutral one (its
// cues 1, 0x80, 0; +0x34 up on its first frame); attack records to attack 114, tables as long as
// the highest number started ---

constexpr u32 kAttackRecords = 115;
constexpr u32 kAttackFrames = 34;          // the attacks to 33, the hop's
constexpr u32 kS16AnimationsPerTable = 66; // the special air attacks at a negative level reach 65

Layout writeStandIn(Writer& w) {
    Layout l = writeBoxesAndTables(w, kAttackRecords, {1}, kAttackFrames, kFirstCancelWindow,
                                   kS16AnimationsPerTable);
    const u32 neutral = w.animation({{.event = 1, .cue = 1}, {.cue = 0x80}, {.cue = 0}});
    const u32 attack = w.animation({{.duration = 4, .event = 1, .cue = 1},
                                    {.duration = 3, .cue = 0x80, .attack = kHitAttack},
                                    {.duration = 6, .cue = kRecoveryCue}});
    writeAnimationTable(w, 0, l.table0, neutral, neutral, {}, {}, kS16AnimationsPerTable);
    // The drift starts on a frame event, drifts on the frames without one and ends on the next.
    const u32 drift = w.animation({{.event = 1, .cue = 1}, {.duration = 30}, {.cue = 1}, {.duration = 4}});
    // The stepping attack steps on events 0-2, fires on 3 and ends its active part on 4.
    const u32 stepping = w.animation({{.event = 1},
                                      {.cue = 1},
                                      {.cue = 2},
                                      {.cue = 3, .attack = kHitAttack},
                                      {.cue = 4},
                                      {.duration = 4}});
    // The reversal of move 4 lunges on event 3.
    const u32 lunge =
        w.animation({{.event = 1, .cue = 1}, {}, {.cue = 3, .attack = kHitAttack}, {.duration = 4}});
    writeAnimationTable(w, 1, l.table1, neutral, neutral, {},
                        {{8, lunge},
                         {47, drift},
                         {48, w.animation(w.framesOf(drift))},
                         {49, stepping},
                         {50, w.animation(w.framesOf(stepping))},
                         {51, w.animation(w.framesOf(stepping))}},
                        kS16AnimationsPerTable);
    writeAnimationTable(w, 2, l.table2, neutral, neutral, {}, {}, kS16AnimationsPerTable);
    // The hop attack leaves the ground on its first frame with cue 0 and holds it in the air.
    const u32 hop =
        w.animation({{.duration = 4, .event = 1, .cue = 1}, {.duration = 60, .attack = kHitAttack}});
    writeAnimationTable(w, 3, l.attackFrames, attack, attack, {},
                        {{32, hop}, {33, w.animation(w.framesOf(hop))}}, kAttackFrames);
    writeAnimationBlock(w, l);
    return l;
}

// A script that walks in and asks for each move in turn; the reversals are the core's to start.
constexpr u8 kScriptMoves[] = {kS16PairGaugeMove,  kS16Button15,    kS16LightTriple, kS16HeavyTriple,
                               kS16SteppingAttack, kS16LeapingGrab, kS16DashingGrab, kS16FollowGrab,
                               kS16RisingGrab,     kS16SpinningGrab};

} // namespace

} // namespace board::slot16::data

namespace board {

void writeSlot16Character() {
    using namespace standin;
    using namespace slot16;
    using namespace slot16::data;
    writeMovement();
    writeTables();
    Writer writer(fromChars1Section(D16::kStandIn), fromChars1Section(D16::kEnd));
    const Layout layout = writeStandIn(writer);
    const u32 scripts = writeCpuScript(writer, kScriptMoves);
    // The throws, intro and poses keep the neutral character's rows
    // until the slot's own arrive.
    const RoutineRow routines[] = {
        {CharacterRow::commandInputRow, &slot16CommandInput},
        {CharacterRow::commandMoveRow, &slot16SpecialMoveDispatch},
        {CharacterRow::cpuCommandMoveRow, &slot16SpecialMoveDispatch},
        {CharacterRow::counterMoveRowAir, &slot16StartReversalAir},
        {CharacterRow::counterMoveRowGround, &slot16StartReversalGround},
        {CharacterRow::roundStartHookRow, &slot16RoundSetup},
        {CharacterRow::cpuMoveChecks, &slot16CpuMoveCheck},
        {CharacterRow::normalAttackRow, &slot16NormalAttack},
        {CharacterRow::airAttackRow, &slot16AirAttackStart},
    };
    writeColumn(kSlot, routines, layout, scripts);
    writeCpuDefenceScript(writer, kSlot);
}

} // namespace board
