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

constexpr u32 sectionOffset(u32 offset) {
    return kChars2DataSectionOffset + offset;
}

void writeTables() {
    static_assert(D21::kTablesEnd <= D21::kStandIn);
    // The ground dashes by strength: pixels, stop distance, speed and brake; by move: hold and
    // animation base.
    writeConvertedWords(sectionOffset(D21::kDashBudgets), {64, 128, 192});
    writeConvertedWords(sectionOffset(D21::kDashStops), {64, 64, 64});
    writeChars2Longs(D21::kDashSpeed, {0x00080000u, 0x00080000u, 0x00080000u});
    writeChars2Longs(D21::kDashBrake, {0xFFFF6000u, 0xFFFF6000u, 0xFFFF6000u});
    writeConvertedBytes(sectionOffset(D21::kDashHold), {0, 0, 1, 1});
    writeConvertedBytes(sectionOffset(D21::kDashAnimation), {22, 28, 34, 40});
    // Move 8's leap (vx, vy, ax, ay).
    writeChars2Longs(D21::kLeap, {0x00068000u, 0x000C0000u, 0xFFFFA800u, 0xFFFEE000u, 0x00080000u,
                                  0x000C0000u, 0, 0xFFFEA800u, 0x000A8000u, 0x000C0000u, 0, 0xFFFEE000u});
    // Move 0x0A: the power by strength (the last forced) and the rush (vx, ax).
    writeConvertedBytes(sectionOffset(D21::kRushPower), {15, 18, 21, 27});
    writeChars2Longs(D21::kRush0A,
                     {0x00070000u, 0xFFFFA000u, 0x00080000u, 0xFFFFA000u, 0x00090000u, 0xFFFFA000u});
    // Move 0x0C's next level by the current one.
    writeConvertedBytes(sectionOffset(D21::kChargeLevels), {1, 2, 3, 4, 4, 4});
    // Moves 0x12 and 0x16: safe frames and the rush; move 0x14: safe frames and the slide.
    writeConvertedBytes(sectionOffset(D21::kSafe12), {4, 6, 8, 0});
    writeChars2Longs(D21::kRush12,
                     {0x00080000u, 0xFFFF6000u, 0x00080000u, 0xFFFF6000u, 0x00080000u, 0xFFFF6000u});
    writeConvertedBytes(sectionOffset(D21::kSafe14), {0, 0, 9, 0});
    writeChars2Longs(D21::kSuper14,
                     {0x000D0000u, 0xFFFFA000u, 0x000E0000u, 0xFFFFA000u, 0x000F0000u, 0xFFFFA000u});
    // The drawn pose: 2 and 4 by turns; the win animations by the pose byte / 2.
    writeConvertedBytes(sectionOffset(D21::kRandomPose), {2, 4, 2, 4, 2, 4, 2, 4, 2, 4, 2, 4, 2, 4, 2, 4});
    writeConvertedWords(sectionOffset(D21::kPoseAnimation), {36, 36, 36, 36, 36, 36, 35});
}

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
constexpr u32 kAnimationsPerTable = 65; // the entrance is animation 64 of table 0

Layout writeStandIn(Writer& w) {
    // The throws test records 41 and 43: boxes that reach.
    Layout l = writeBoxesAndTables(w, kAttackRecords, {1, 41, 43}, kAttackFrames, kFirstCancelWindow,
                                   kAnimationsPerTable);
    const u32 neutral = w.animation({{.event = 1, .cue = 1}, {.cue = 0x80}, {.cue = 0}});
    const u32 attack = w.animation({{.duration = 4, .event = 1, .cue = 1},
                                    {.duration = 3, .cue = 0x80, .attack = kHitAttack},
                                    {.duration = 6, .cue = kRecoveryCue}});
    // The air throw hits on a negative cue and lands its impact on the positive one after it.
    const u32 airThrow = w.animation({{.event = 1, .cue = 1}, {.cue = 0x80}, {.cue = 1}, {.duration = 4}});
    writeAnimationTable(w, 0, l.table0, neutral, {}, kAnimationsPerTable);
    writeAnimationTable(w, 1, l.table1, neutral, {{2, airThrow}}, kAnimationsPerTable);
    writeAnimationTable(w, 2, l.table2, neutral, {}, kAnimationsPerTable);
    writeAnimationTable(w, 3, l.attackFrames, attack, {}, kAttackFrames);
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
    writeTables();
    Writer writer(fromChars1Section(D21::kStandIn), fromChars1Section(D21::kEnd));
    const Layout layout = writeStandIn(writer);
    const u32 scripts = writeCpuScripts(kSlot, kScriptMoves);
    const RoutineRow routines[] = {
        {CharacterRow::normalAttackRow, &slot21NormalAttack},
        {CharacterRow::airAttackRow, &slot21AirAttackStart},
        {CharacterRow::throwRoutineRowHuman, &slot21Throw},
        {CharacterRow::throwRoutineRowCpu, &slot21ThrowCpu},
        {CharacterRow::victoryRoutineRow, &slot21WinPose},
        {CharacterRow::roundEndPoseRow, &runStandardRoundEndPose},
        {CharacterRow::introRoutineRow, &slot21RoundIntro},
        {CharacterRow::commandInputRow, &slot21CommandInput},
        {CharacterRow::commandMoveRow, &slot21MoveDispatch},
        {CharacterRow::cpuCommandMoveRow, &slot21MoveDispatch},
        {CharacterRow::counterMoveRowAir, &slot21StartMove08Or0E},
        {CharacterRow::counterMoveRowGround, &slot21StartMove0E},
        {CharacterRow::roundStartHookRow, &slot21SetupHook},
        {CharacterRow::cpuMoveChecks, &slot21CpuMoveCheck},
    };
    writeColumn(kSlot, routines, layout, scripts);
}

void writeSlot21RoutineCells(Routine throwStart, Routine flagSideOnTimer) {
    using namespace slot21;
    writeConvertedLong(slot21::data::sectionOffset(D21::kThrowStartCell), routineHandle(throwStart));
    writeConvertedLong(slot21::data::sectionOffset(D21::kPoseTimerCell), routineHandle(flagSideOnTimer));
}

} // namespace board
