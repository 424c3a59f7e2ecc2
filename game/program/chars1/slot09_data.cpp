#include "game/program/base/converted_game_data.h"
#include "game/program/chars1/character_shared.h"
#include "game/program/chars1/chars1_data.h"
#include "game/program/chars1/generic_character.h"
#include "game/program/chars1/slot09_character.h"
#include "game/program/chars1/stand_in_data.h"
#include "game/program/players/character_services.h"

#include <vector>

namespace board {

namespace {

using namespace standin;
using D9 = Slot9Data;

constexpr u32 c9At(u32 offset) {
    return kChars1DataSectionOffset + offset;
}

void c9WriteTables() {
    writeConvertedWords(c9At(D9::kNormalReach), {48, 56, 40});
    writeConvertedBytes(c9At(D9::kPoseAnimations), {0x23, 0x24, 0x25, 0x26, 0x27, 0x33, 0x36});
    writeConvertedBytes(c9At(D9::kShotRecovery), {13, 17, 21});
    writeFixedLongs(D9::kLeapVelocities,
                    {8.0, 8.0, -0.5, -0.375, 12.0, 8.5, -0.5, -0.375, 14.0, 9.0, -0.5, -0.375});
    writeFixedLongs(D9::kCarryVelocities, {2.0, 4.0, 0.0, -0.25});
    writeConvertedBytes(c9At(D9::kDashTime), {30, 40, 50});
    writeFixedLongs(D9::kDashVelocity, {-2.0, 0.125, -3.0, 0.1875, -5.0, 0.3125});
}

// The normals' cancel windows by attack number: levels -1 and 0 share a block, level 1 (and the
// levels above) has its own.
constexpr u32 kC9AttackFrameCount = 0x20;
u32 c9WriteCancelWindows(Writer& w) {
    const u32 table = w.take(8 + 2 * 2 * kC9AttackFrameCount);
    const u16 low = 8, high = static_cast<u16>(8 + 2 * kC9AttackFrameCount);
    writeConvertedWords(c9At(table), {low, low, high, high});
    for (u32 n = 0; n < kC9AttackFrameCount; ++n) {
        const bool chained = n <= 4 || n == 6 || n == 7 || n == 12 || n == 13 || n == 15;
        const bool late = n == 14 || n == 16;
        const u8 a = chained ? 8 : late ? 7 : 2, b = chained ? 10 : late ? 9 : 2;
        const u8 a1 = chained || late ? 9 : 2, b1 = chained || late ? 11 : 2;
        writeConvertedBytes(c9At(table + low + 2 * n), {a, b});
        writeConvertedBytes(c9At(table + high + 2 * n), {a1, b1});
    }
    return table;
}

// --- the stand-in: every animation a move starts raises its cue +0x35 where its phase waits for
// it (2 and 3 for the poses' effects, nonzero then 0 for the bursts), then ends ---

constexpr u32 kC9AttackRecordCount = kC9LastAttack + 1; // records 0x34 to 0x44
constexpr u8 kC9Negative = 0x80;

Layout c9WriteStandIn(Writer& w) {
    Layout l = writeBoxesAndTables(w, kC9AttackRecordCount,
                                   {0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F,
                                    0x40, 0x41, 0x42, 0x43, 0x44},
                                   kC9AttackFrameCount, kFirstCancelWindow);
    l.cancelWindows = c9WriteCancelWindows(w);
    const u32 plain = w.animation({{}, {}, {}});
    const u32 activation = w.animation({{}, {.duration = 4, .event = 1}, {}, {.duration = 40}});
    const u32 shortEnd = w.animation({{.duration = 4}, {.duration = 4}});
    const u32 onCue = w.animation({{.duration = 4}, {.cue = 1}, {.duration = 8}});
    const u32 flight = w.animation({{.duration = 120, .attack = kHitAttack}});
    // The poses: their effects on cue 2, the second step on cue 3.
    const u32 pose = w.animation({{.duration = 8}, {.cue = 2}, {.duration = 8}, {.cue = 3}, {.duration = 8}});
    // A burst (a nonzero cue the move marks 2), then a clear cue: the gauge moves' wind-ups.
    const u32 burst = w.animation({{.duration = 6, .cue = 1}, {.duration = 12}});
    // The heavy combination: the burst, the ground dash, its strike on a cue, then its end.
    const u32 burstDash =
        w.animation({{.duration = 6, .cue = 1}, {.duration = 6}, {.cue = 1}, {.duration = 20}});
    // The medium barrage: the burst, then two cues for its run and its shot.
    const u32 burstTwoCues = w.animation({{.duration = 6, .cue = 1},
                                          {.duration = 4},
                                          {.cue = 1},
                                          {.duration = 4},
                                          {.cue = 1},
                                          {.duration = 12}});
    // The heavy barrage: the burst, its launch on a negative cue, then two cues.
    const u32 burstLaunch = w.animation({{.duration = 6, .cue = 1},
                                         {.cue = kC9Negative},
                                         {.duration = 4},
                                         {.cue = 1},
                                         {.duration = 4},
                                         {.cue = 1},
                                         {.duration = 12}});
    // The dash: a negative cue with a 4-pixel step starts it, then it runs.
    const u32 dash =
        w.animation({{.duration = 4}, {.cue = kC9Negative | 4}, {.duration = 120, .attack = kHitAttack}});
    // The rival entrance's strike.
    const u32 strike = w.animation({{.duration = 8}, {.cue = 1}, {.duration = 8}});
    // The thrown shot: a negative cue throws the capturer and keeps its window open, the cue 1
    // after it closes the window and opens the cancel.
    const u32 thrown =
        w.animation({{.duration = 4}, {.duration = 12, .cue = kC9Negative}, {.cue = 1}, {.duration = 8}});
    // The dash's end: a cue opens the cancel.
    const u32 dashEnd = w.animation({{.duration = 4}, {.duration = 6, .cue = 1}});
    // The entrance's landing: its cue closes the glows.
    const u32 landing = w.animation({{.duration = 4}, {.duration = 4, .cue = 1}});

    // Pose 3's cue 3 goes on with 0x32, which gives no cues: with them it would start itself again.
    writeAnimationTable(w, 0, l.table0, plain,
                        {{0x22, landing},
                         {0x23, pose},
                         {0x24, pose},
                         {0x25, pose},
                         {0x26, pose},
                         {0x27, pose},
                         {0x2B, activation},
                         {0x2F, activation},
                         {0x32, shortEnd},
                         {0x33, pose},
                         {0x34, flight},
                         {0x35, strike},
                         {0x36, pose}});
    writeAnimationTable(
        w, 1, l.table1, plain,
        {{0, shortEnd},        {1, flight},         {2, flight},      {3, shortEnd},    {4, thrown},
         {5, thrown},          {6, thrown},         {7, shortEnd},    {8, flight},      {9, shortEnd},
         {0x0A, onCue},        {0x0B, flight},      {0x0C, shortEnd}, {0x0D, onCue},    {0x0E, onCue},
         {0x0F, onCue},        {0x10, dash},        {0x11, dash},     {0x12, dash},     {0x13, dashEnd},
         {0x14, dashEnd},      {0x15, dashEnd},     {0x16, shortEnd}, {0x17, onCue},    {0x18, onCue},
         {0x19, shortEnd},     {0x1A, shortEnd},    {0x1B, shortEnd}, {0x1C, shortEnd}, {0x1D, burst},
         {0x1E, burstTwoCues}, {0x1F, burstLaunch}, {0x20, burst},    {0x21, burst},    {0x22, burstDash},
         {0x23, flight},       {0x24, burst},       {0x25, shortEnd}, {0x26, shortEnd}, {0x27, shortEnd},
         {0x28, shortEnd},     {0x29, flight},      {0x2A, shortEnd}});
    writeAnimationTable(w, 2, l.table2, plain, {});

    // The normals: start-up, an active frame, recovery (a negative cue opens the chain); the step
    // kick steps on a cue of 8 pixels, the slide starts on a cue.
    const u32 attack = w.animation(
        {{.duration = 4}, {.duration = 3, .attack = kHitAttack}, {.duration = 6, .cue = kRecoveryCue}});
    const u32 stepping =
        w.animation({{.duration = 4, .cue = 8}, {.duration = 3, .attack = kHitAttack}, {.duration = 6}});
    const u32 slide = w.animation({{.duration = 4}, {.cue = 1}, {.duration = 30, .attack = kHitAttack}});
    writeAnimationTable(w, 3, l.attackFrames, attack, {{0x1E, slide}, {0x1F, stepping}}, kC9AttackFrameCount);
    writeAnimationBlock(w, l);
    return l;
}

constexpr u8 kC9ScriptMoves[] = {
    kC9Shot,    kC9ThrownShot, kC9LeapingGrab, kC9ChargingCounter, kC9GaugeCombination,   kC9GaugeBarrage,
    kC9Shadows, kC9Taunt,      kC9CounterPose, kC9DashAttack,      kC9GaugeModeActivation};

} // namespace

void writeSlot9Character() {
    c9WriteTables();
    Writer writer(D9::kStandIn, D9::kEnd);
    const Layout layout = c9WriteStandIn(writer);
    const u32 scripts = writeCpuScripts(9, kC9ScriptMoves,
                                        {.projectiles = {kC9Shot, kC9ThrownShot}, .close = {kC9LeapingGrab}});
    const RoutineRow routines[] = {
        {CharacterRow::commandInputRow, &c9CommandInput},
        {CharacterRow::normalAttackRow, &c9NormalAttack},
        {CharacterRow::commandMoveRow, &c9MoveDispatcher},
        {CharacterRow::cpuCommandMoveRow, &c9MoveDispatcher},
        {CharacterRow::airAttackRow, &c9AirAttackStart},
        {CharacterRow::counterMoveRowAir, &c9CounterStartAir},
        {CharacterRow::counterMoveRowGround, &c9CounterStartGround},
        {CharacterRow::roundStartHookRow, &c9SetupHook},
        {CharacterRow::throwRoutineRowHuman, &c9Throw},
        {CharacterRow::throwRoutineRowCpu, &c9Throw},
        {CharacterRow::victoryRoutineRow, &c9Pose08},
        {CharacterRow::roundEndPoseRow, &runStandardRoundEndPose},
        {CharacterRow::introRoutineRow, &c9Pose0E},
        {CharacterRow::cpuMoveChecks, &c9CpuMoveTest},
    };
    writeColumn(9, routines, layout, scripts);
}

} // namespace board
