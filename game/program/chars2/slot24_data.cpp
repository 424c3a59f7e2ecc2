#include "game/program/base/converted_game_data.h"
#include "game/program/chars1/chars1_data.h"
#include "game/program/chars1/generic_character.h"
#include "game/program/chars1/stand_in_data.h"
#include "game/program/chars2/slot24_local.h"
#include "game/program/players/character_services.h"
#include "game/program/players/players_data.h"

// The file's own steps.
namespace board::slot24::data {

namespace {

using namespace standin;

// The stand-in writers count from the first characters' section; ours lies below it.
constexpr u32 fromChars1Section(u32 offset) {
    return kChars2DataSectionOffset - kChars1DataSectionOffset + offset;
}

constexpr u32 kSlot = 24;

constexpr u32 sectionOffset(u32 offset) {
    return kChars2DataSectionOffset + offset;
}

void writeMovement() {
    // Walking by table A (level 0), B (any other level), C (level -1): forward, back.
    constexpr u32 kWalk[3][2] = {
        {0xFFFDA000u, 0x0001A000u}, {0xFFFD8000u, 0x0001C000u}, {0xFFFD9000u, 0x0001B000u}};
    // The jump sets (vx, vy, ax, ay), the same at every level.
    constexpr u32 kJumps[4][4] = {{0, 0x0005A000u, 0, 0xFFFFBC00u},
                                  {0, 0x0005A000u, 0, 0xFFFFBC00u},
                                  {0xFFFCC000u, 0x0005A000u, 0x00000500u, 0xFFFFBC00u},
                                  {0x00036000u, 0x0005A000u, 0xFFFFFB00u, 0xFFFFBC00u}};
    writeChars2SlotMovement(kSlot, kWalk, kJumps);
}

void writeTables() {
    // The drawn pose: index 1 four times in sixteen, the others three times each.
    writeConvertedBytes(sectionOffset(D24::kRandomPose), {1, 5, 4, 3, 2, 1, 5, 4, 3, 2, 1, 5, 4, 3, 2, 1});
    // The win animations by pose index - 1; the last pose repeats the first.
    writeConvertedBytes(sectionOffset(D24::kPoseAnimation), {35, 36, 37, 38, 39, 35});
}

// --- stand-in data, until the character's own arrives: every animation is the neutral one (its
// cues 1, 0x80, 0; +0x34 up on its first frame); attack records to attack 221 ---

constexpr u32 kAttackRecords = 222;
constexpr u32 kAttackFrames = 33; // the air attacks to 32

Layout writeStandIn(Writer& w) {
    Layout l = writeBoxesAndTables(w, kAttackRecords, {1}, kAttackFrames, kFirstCancelWindow);
    const u32 neutral = w.animation({{.event = 1, .cue = 1}, {.cue = 0x80}, {.cue = 0}});
    const u32 attack = w.animation({{.duration = 4, .event = 1, .cue = 1},
                                    {.duration = 3, .cue = 0x80, .attack = kHitAttack},
                                    {.duration = 6, .cue = kRecoveryCue}});
    const auto copyOf = [&](u32 a) { return w.animation(w.framesOf(a)); };
    // The win poses and the air attacks each their own, so that each shows which one runs.
    writeAnimationTable(w, 0, l.table0, neutral, neutral, {},
                        {{35, copyOf(neutral)},
                         {36, copyOf(neutral)},
                         {37, copyOf(neutral)},
                         {38, copyOf(neutral)},
                         {39, copyOf(neutral)}});
    writeAnimationTable(w, 1, l.table1, neutral, neutral, {}, {});
    writeAnimationTable(w, 2, l.table2, neutral, neutral, {}, {});
    writeAnimationTable(w, 3, l.attackFrames, attack, attack, {},
                        {{18, copyOf(attack)},
                         {19, copyOf(attack)},
                         {20, copyOf(attack)},
                         {21, copyOf(attack)},
                         {22, copyOf(attack)},
                         {23, copyOf(attack)},
                         {24, copyOf(attack)},
                         {25, copyOf(attack)},
                         {26, copyOf(attack)},
                         {27, copyOf(attack)},
                         {28, copyOf(attack)},
                         {29, copyOf(attack)},
                         {30, copyOf(attack)},
                         {31, copyOf(attack)},
                         {32, copyOf(attack)}},
                        kAttackFrames);
    writeAnimationBlock(w, l);
    return l;
}

// A script that walks in and asks for each move in turn; the reversals are the core's to start.
constexpr u8 kScriptMoves[] = {kS24PairGaugeMove, kS24GaugeMove02, kS24GaugeMove04,
                               kS24Move08,        kS24Move0A,      kS24RapidSeries,
                               kS24Button15,      kS24Move10,      kS24FullGaugeMove};

} // namespace

} // namespace board::slot24::data

namespace board {

void writeSlot24Character() {
    using namespace standin;
    using namespace slot24;
    using namespace slot24::data;
    writeMovement();
    writeTables();
    Writer writer(fromChars1Section(D24::kStandIn), fromChars1Section(D24::kEnd));
    const Layout layout = writeStandIn(writer);
    const u32 scripts = writeCpuScript(writer, kScriptMoves);
    // The basic attacks, throws and intro keep the neutral character's rows until the slot's own
    // arrive.
    const RoutineRow routines[] = {
        {CharacterRow::commandInputRow, &slot24CommandInput},
        {CharacterRow::commandMoveRow, &slot24MoveDispatch},
        {CharacterRow::cpuCommandMoveRow, &slot24MoveDispatch},
        {CharacterRow::airAttackRow, &slot24AirAttackStart},
        {CharacterRow::counterMoveRowAir, &slot24StartMove6},
        {CharacterRow::counterMoveRowGround, &slot24StartMove6Alt},
        {CharacterRow::roundStartHookRow, &slot24RoundSetup},
        {CharacterRow::victoryRoutineRow, &slot24WinPose},
        {CharacterRow::roundEndPoseRow, &runStandardRoundEndPose},
        {CharacterRow::cpuMoveChecks, &slot24CpuMoveCheck},
    };
    writeColumn(kSlot, routines, layout, scripts);
    writeCpuDefenceScript(writer, kSlot);
}

} // namespace board
