#include "game/program/base/converted_game_data.h"
#include "game/program/chars1/chars1_data.h"
#include "game/program/chars1/generic_character.h"
#include "game/program/chars1/stand_in_data.h"
#include "game/program/chars2/slot13_local.h"
#include "game/program/players/character_services.h"
#include "game/program/players/players_data.h"

#include <initializer_list>

namespace board {

namespace {

using namespace standin;
using slot13::D13;

constexpr u32 s13At(u32 offset) {
    return kChars2DataSectionOffset + offset;
}
// The stand-in writers count from the first characters' section; ours lies below it.
constexpr u32 fromChars1Section(u32 offset) {
    return kChars2DataSectionOffset - kChars1DataSectionOffset + offset;
}

constexpr u32 kSlot = 13;

void writeMovement() {
    // Walking by table A (level 0), B (any other level), C (level -1): forward, back.
    constexpr u32 kWalk[3][2] = {
        {0xFFFD0000u, 0x00028000u}, {0xFFFCE000u, 0x0002A000u}, {0xFFFCF000u, 0x00029000u}};
    constexpr u32 kJumps[4][4] = {{0, 0x00072000u, 0, 0xFFFFB000u},
                                  {0, 0x00072000u, 0, 0xFFFFB000u},
                                  {0xFFFC8000u, 0x0006E000u, 0x00000500u, 0xFFFFB000u},
                                  {0x00040000u, 0x00074000u, 0xFFFFFB00u, 0xFFFFB000u}};
    writeChars2SlotMovement(kSlot, kWalk, kJumps);
}

void writeTables() {
    writeConvertedWords(s13At(D13::kRepeatButtons), {0x0100, 0x0200, 0x0400});
    writeConvertedBytes(s13At(D13::kShotPower), {10, 14, 18});
    writeConvertedBytes(s13At(D13::kGaugeShotPower), {11, 13, 15});
    writeConvertedBytes(s13At(D13::kSafe0C), {2, 4, 6, 0});
    writeConvertedBytes(s13At(D13::kSafe0E), {5, 14, 21, 0});
    writeConvertedBytes(s13At(D13::kSafe10), {4, 8, 12, 0});
    writeConvertedBytes(s13At(D13::kExtensionSounds), {0x0F, 0x0D, 0x0C});
    writeConvertedBytes(s13At(D13::kStandLightReach), {0x20, 0x20, 0x58});
    writeConvertedBytes(s13At(D13::kStandHeavyReach), {0x20, 0x40, 0x58});
    writeConvertedWords(s13At(D13::kIntroStartX), {0x0390, 0x0170});
    writeConvertedWords(s13At(D13::kIntroEndX), {0x0220, 0x02E0});
    writeConvertedBytes(s13At(D13::kWinPoses), {2, 4, 6, 8, 10, 12, 2, 4, 6, 8, 10, 12, 2, 6, 10, 12});
    writeChars2Longs(D13::kRisingLaunch,
                     {0x00018000, 0x00050000, 0x00018000, 0x00060000, 0x00018000, 0x00078000});
    writeChars2Longs(D13::kJumpLaunch, {0x00038000, 0x00028000, 0, 0xFFFFA000, 0x00038000, 0x00048000, 0,
                                        0xFFFFA000, 0x00038000, 0x0006A000, 0, 0xFFFFA000});
    writeChars2Longs(D13::kLeap, {0x00080000, 0x00080000, 0x00090000, 0x00090000, 0x000A0000, 0x000A0000});
    writeChars2Longs(D13::kExtendLaunch,
                     {0x00018000, 0x00060000, 0x00020000, 0x00070000, 0x00028000, 0x00080000});
    writeChars2Longs(D13::kAirPush, {0x0000C000, 0x00014000, 0x0001C000});
    static_assert(D13::kTablesEnd <= D13::kRecoverUntilEndAndNeutralCell);
}

// --- stand-in data, until the character's own arrives: every animation is the neutral one (its
// cues 1, 0x80, 0; +0x34 up on its first frame), or a copy of it where a test tells one number
// from another; the animations of the moves that strike carry the hit attack on their second
// frame, so that a move shows its hit on an opponent in reach ---

constexpr u32 kAttackRecords = 110; // the sparks name records 108 and 109
constexpr u32 kAttackFrames = 31;   // frames 0 to 30

Layout writeStandIn(Writer& w) {
    Layout l = writeBoxesAndTables(w, kAttackRecords, {1, 2, 3, 4, 5, 31}, kAttackFrames, kFirstCancelWindow,
                                   kAnimationsPerTable, kS13StandInFrameSounds);
    // Move 0x14's extensions ask for the sounds of entries 0x0C, 0x0D and 0x0F of the frame-sound
    // table, move 0x00's release for 23 and 24: codes that tell them apart.
    for (const u32 n : {0x0Cu, 0x0Du, 0x0Fu, 23u, 24u})
        writeConvertedWord(kChars1DataSectionOffset + l.frameSound + 8 * n,
                           static_cast<u16>(kS13StandInMoveSounds + n));
    const u32 neutral = w.animation({{.event = 1, .cue = 1}, {.cue = 0x80}, {.cue = 0}});
    // The moves that strike: the neutral frames with the hit attack on the second.
    const u32 strike = w.animation({{.event = 1, .cue = 1}, {.cue = 0x80, .attack = kHitAttack}, {.cue = 0}});
    // The run-in crosses the opponent's place: no push box, so that it reaches x 640 exactly.
    const u32 runIn =
        w.animation({{.event = 1, .cue = 1, .boxes = 0}, {.cue = 0x80, .boxes = 0}, {.cue = 0, .boxes = 0}});
    // The slide waits for a cue, then for its end, then for a second cue before it brakes.
    // It strikes from its third frame on, where the slide itself starts.
    const u32 slide = w.animation({{.event = 1, .cue = 1},
                                   {.cue = 0x80},
                                   {.cue = 0, .attack = kHitAttack},
                                   {.cue = 1, .attack = kHitAttack},
                                   {.cue = 0, .attack = kHitAttack}});
    // The dash runs on frames with cue 0, leaps on the negative cue and strikes on the last frame,
    // which it holds in the air.
    const u32 leap = w.animation(
        {{.event = 1, .cue = 1}, {.duration = 4, .cue = 0}, {.cue = 0x80}, {.cue = 0, .attack = kHitAttack}});
    const u32 attack = w.animation({{.duration = 4, .event = 1, .cue = 1},
                                    {.duration = 3, .cue = 0x80, .attack = kHitAttack},
                                    {.duration = 6, .cue = kRecoveryCue}});
    const auto n = [&] { return w.animation(w.framesOf(neutral)); };
    const auto a = [&] { return w.animation(w.framesOf(attack)); };
    const auto s = [&] { return w.animation(w.framesOf(strike)); };
    writeAnimationTable(w, 0, l.table0, neutral,
                        {{20, n()},
                         {34, runIn},
                         {35, n()},
                         {36, n()},
                         {37, n()},
                         {38, n()},
                         {39, n()},
                         {48, w.animation(w.framesOf(runIn))},
                         {49, n()},
                         {50, n()},
                         {51, n()},
                         {52, n()},
                         {53, n()},
                         {54, n()}});
    writeAnimationTable(w, 1, l.table1, neutral,
                        {{1, n()},
                         {2, n()},
                         {3, n()},
                         {6, n()},
                         {7, n()},
                         {8, n()},
                         {9, strike},
                         {10, s()},
                         {11, s()},
                         {12, s()},
                         {13, n()},
                         {14, n()},
                         {15, n()},
                         {16, n()},
                         {17, n()},
                         {18, n()},
                         {19, n()},
                         {20, n()},
                         {21, s()},
                         {22, s()},
                         {23, s()},
                         {24, n()},
                         {25, n()},
                         {26, s()},
                         {27, s()},
                         {30, leap},
                         {31, w.animation(w.framesOf(leap))},
                         {32, w.animation(w.framesOf(leap))},
                         {33, slide},
                         {34, w.animation(w.framesOf(slide))},
                         {35, w.animation(w.framesOf(slide))},
                         {36, s()},
                         {37, s()},
                         {38, s()},
                         {39, n()},
                         {40, n()},
                         {42, n()},
                         {43, s()},
                         {44, s()},
                         {45, s()},
                         {46, n()},
                         {47, s()}});
    writeAnimationTable(w, 2, l.table2, neutral, {});
    writeAnimationTable(
        w, 3, l.attackFrames, attack,
        {{0, a()}, {1, a()}, {4, a()}, {5, a()}, {6, a()}, {7, a()}, {12, a()}, {15, a()}, {30, a()}},
        kAttackFrames);
    writeAnimationBlock(w, l);
    return l;
}

// A script that walks in and asks for each move in turn.
constexpr u8 kScriptMoves[] = {
    kS13Projectile,   kS13GaugeModeActivation, kS13Reversal,        kS13GroundReversal,
    kS13RisingAttack, kS13JumpingAttack,       kS13GaugeProjectile, kS13DashLeap,
    kS13GaugeSlide,   kS13LimitedMove,         kS13ExtendingRise,   kS13AirPush};

} // namespace

void writeSlot13Character() {
    writeMovement();
    writeTables();
    Writer writer(fromChars1Section(D13::kStandIn), fromChars1Section(D13::kEnd));
    const Layout layout = writeStandIn(writer);
    const u32 scripts = writeCpuScripts(kSlot, kScriptMoves,
                                        {.projectiles = {kS13Projectile, kS13GaugeProjectile},
                                         .antiAir = {kS13RisingAttack, kS13ExtendingRise},
                                         .gauge = {kS13GaugeModeActivation}});
    // The air attack's row holds a routine of slot 28's block: chars3's builder writes it.
    const RoutineRow routines[] = {
        {CharacterRow::commandInputRow, &slot13CommandInput},
        {CharacterRow::normalAttackRow, &slot13BasicAttack},
        {CharacterRow::commandMoveRow, &slot13MoveDispatch},
        {CharacterRow::cpuCommandMoveRow, &slot13MoveDispatchCpu},
        {CharacterRow::counterMoveRowAir, &slot13StartMove4Or6},
        {CharacterRow::counterMoveRowGround, &slot13StartMove6},
        {CharacterRow::roundStartHookRow, &slot13SetupHook},
        {CharacterRow::throwRoutineRowHuman, &slot13Throw},
        {CharacterRow::throwRoutineRowCpu, &slot13Throw},
        {CharacterRow::victoryRoutineRow, &slot13WinPose},
        {CharacterRow::roundEndPoseRow, &runStandardRoundEndPose},
        {CharacterRow::introRoutineRow, &slot13RoundIntro},
        {CharacterRow::cpuMoveChecks, &slot13CpuMoveCheck},
    };
    writeColumn(kSlot, routines, layout, scripts);
}

void writeSlot13RoutineCells(Routine recovery, Routine throwStartRoutine) {
    writeConvertedLong(s13At(D13::kRecoverUntilEndAndNeutralCell), routineHandle(recovery));
    writeConvertedLong(s13At(D13::kThrowStartGauge1Cell), routineHandle(throwStartRoutine));
}

} // namespace board
