#include "game/program/base/converted_game_data.h"
#include "game/program/chars1/character_shared.h"
#include "game/program/chars1/chars1_data.h"
#include "game/program/chars1/generic_character.h"
#include "game/program/chars1/generic_local.h"
#include "game/program/chars1/slot01_character.h"
#include "game/program/chars1/stand_in_data.h"
#include "game/program/players/character_services.h"

#include <initializer_list>

namespace board {

namespace {

constexpr u32 slot1At(u32 offset) {
    return kChars1DataSectionOffset + offset;
}

void writeSlot1Tables() {
    using D = Slot1Data;
    writeConvertedWords(slot1At(D::kReachA), {48, 32, 56});
    writeConvertedWords(slot1At(D::kReachB), {48, 32, 24});
    writeConvertedBytes(slot1At(D::kPoseChoice), {0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0});
    writeConvertedBytes(slot1At(D::kPoseAnimations), {0x23, 0x23, 0x24, 0x25, 0x23, 0x24, 0x25, 0x23, 0x30});
    // A negative level's row first, then the row of levels 0 to 2.
    standin::writeFixedLongs(D::kRiseSpeeds,
                             {5.0, 6.0, 9.0, 8.0, 12.0, 10.0, 4.0, 5.5625, 8.0, 8.0, 11.0, 10.0});
    standin::writeFixedLongs(D::kJumpSpeeds, {2.5, 3.125, 3.75});
    standin::writeFixedLongs(D::kAirSpeeds, {1.0, -0.3125, 1.5, -0.25, 2.0, -0.1875});
    standin::writeFixedLongs(D::kRiseHeights, {7.0, 8.0, 9.0});
    writeConvertedWords(slot1At(D::kRiseOffsets),
                        {0, static_cast<u16>(-21), static_cast<u16>(-46), static_cast<u16>(-35)});
    writeConvertedBytes(slot1At(D::kFreezeC), {4, 12, 16, 0});
    standin::writeFixedLongs(D::kRunSpeeds, {8.0, 8.0, 12.0, 10.0, 12.0, 10.0});
    writeConvertedBytes(slot1At(D::kFreezeD), {5, 12, 31, 0});
    // The computer's chance masks: 2^k - 1 for k = 1 to 16, each twice, so that a higher power
    // level tests a wider mask and a random bit of it is more often set.
    for (u32 i = 0; i < kChanceMaskCount; ++i)
        writeConvertedLong(slot1At(D::kChanceMasks + 4 * i), (1u << (i / 2 + 1)) - 1);
    static_assert(D::kTablesEnd <= D::kEnd);
    static_assert(GenericData::kEnd <= D::kTables);
    static_assert(D::kTablesEnd <= D::kStandIn);
}

// --- stand-in data, named so: blank frames whose cues come in the order the moves wait for ---

using standin::Frame;
using standin::kHitAttack;
using standin::kRecoveryCue;

constexpr u32 kC1AttackFrames = 34;    // attack numbers 0 to 33
constexpr u8 kC1FirstCancelWindow = 4; // attack n's first cancel window: 4 + n frames

standin::Layout writeSlot1StandIn(standin::Writer& w) {
    standin::Layout l = standin::writeBoxesAndTables(w, kC1AttackRecordCount, {106, 107, 108, 0x6D, 0x80},
                                                     kC1AttackFrames, kC1FirstCancelWindow);
    const u32 plain = w.animation({{}, {}, {}});
    const u32 pose = w.animation({{.duration = 8}, {.duration = 8}});
    // The intro pose lasts as long as a round's presentation, 240 frames.
    const u32 intro = w.animation({{.duration = 120}, {.duration = 120}});
    // Carried in by a slot-0 partner on its own x: no push box, so the body push leaves the two
    // together.
    const u32 carried = w.animation({{.duration = 8, .boxes = 0}, {.duration = 8, .boxes = 0}});
    // Waits for +0x35, then for it to clear (the projectile, the counters, the hold's release).
    const u32 onCue = w.animation({{.duration = 4}, {.cue = 1}, {.duration = 4}, {.duration = 4}});
    // Move 0: the cue is up until the take-off.
    const u32 rise =
        w.animation({{.duration = 4, .cue = 1}, {.duration = 4, .attack = kHitAttack}, {.duration = 30}});
    // Move 8: the flash on the first cue, then the rise's offsets (+0x35 AND 0x0E = 0, 2, 4, 6) with
    // the sparks (+0x34 = 1) and the freeze (+0x34 = 2).
    const u32 risingGauge = w.animation({{},
                                         {.cue = 1},
                                         {.event = 1, .cue = 3},
                                         {.event = 2, .cue = 5},
                                         {.cue = 7, .attack = kHitAttack},
                                         {}});
    // Move 0x0A: the flash, the run, a speed cue (2), the run again, the leap (a negative cue).
    const u32 run = w.animation({{},
                                 {.cue = 1},
                                 {.duration = 6, .attack = kHitAttack},
                                 {.cue = 2},
                                 {.duration = 4},
                                 {.cue = 0x80},
                                 {.duration = 30}});
    // Move 0x14: cued until the step, then the cue of the back hop.
    const u32 hop = w.animation({{.duration = 4, .cue = 1}, {.duration = 4}, {.cue = 1}, {.duration = 30}});
    // Move 0x16: the flash, its release, two walking steps of 8 pixels and a last one of 4 that
    // ends the walk; the spin moves 2 pixels a frame.
    const u32 fullGauge = w.animation(
        {{}, {.cue = 1}, {}, {.event = 8, .cue = 1}, {.event = 8, .cue = 1}, {.event = 4, .cue = 0x80}, {}});
    const u32 spin = w.animation({{.duration = 4, .event = 2}, {.duration = 4, .event = 2}});
    const u32 activation = w.animation({{}, {.duration = 4, .event = 1}, {}, {.duration = 40}});
    // The throws: the air throw's slide waits for a cue on its last frame; the ground throw A
    // lifts off once its first cue clears and lands its impact on the next; the hold hits on
    // each cue.
    const u32 airThrow = w.animation({{.duration = 4}, {.duration = 4, .cue = 1}});
    const u32 groundThrow =
        w.animation({{.duration = 4, .cue = 1}, {.duration = 6}, {.cue = 1}, {.duration = 4}});
    const u32 hold = w.animation({{.duration = 4}, {.cue = 1}, {.duration = 4}, {.cue = 1}, {.duration = 8}});
    standin::writeAnimationTable(w, 0, l.table0, plain,
                                 {{2, pose},
                                  {34, intro},
                                  {35, pose},
                                  {36, pose},
                                  {37, pose},
                                  {43, activation},
                                  {47, activation},
                                  {48, carried},
                                  {49, pose},
                                  {50, pose}});
    standin::writeAnimationTable(w, 1, l.table1, plain,
                                 {{0, hold},   {1, groundThrow},  {2, airThrow},     {3, onCue},
                                  {5, rise},   {6, rise},         {7, rise},         {16, run},
                                  {17, run},   {18, run},         {20, onCue},       {21, onCue},
                                  {22, onCue}, {31, risingGauge}, {32, risingGauge}, {33, risingGauge},
                                  {40, onCue}, {45, hop},         {48, fullGauge},   {49, spin}});
    standin::writeAnimationTable(w, 2, l.table2, plain, {});
    // The normal-attack frames: start-up, an active frame, recovery; attack 30 moves forward while
    // its cue is up, attack 31's cues are its pixel steps.
    const u32 attack = w.animation(
        {{.duration = 4}, {.duration = 3, .attack = kHitAttack}, {.duration = 6, .cue = kRecoveryCue}});
    const u32 advancing = w.animation({{.duration = 4},
                                       {.duration = 3, .cue = 1, .attack = kHitAttack},
                                       {.duration = 3, .cue = 1},
                                       {.duration = 6}});
    const u32 stepKick = w.animation({{.duration = 4},
                                      {.duration = 3, .cue = 4, .attack = kHitAttack},
                                      {.duration = 3, .cue = 4},
                                      {.duration = 6}});
    standin::writeAnimationTable(w, 3, l.attackFrames, attack, {{30, advancing}, {31, stepKick}});
    standin::writeAnimationBlock(w, l);
    return l;
}

} // namespace

void writeSlot1Character() {
    writeSlot1Tables();
    standin::Writer writer(Slot1Data::kStandIn, Slot1Data::kEnd);
    const standin::Layout layout = writeSlot1StandIn(writer);
    const u8 moves[] = {kC1RisingAttack, kC1Projectile,          kC1JumpingAttack,
                        kC1RisingGauge,  kC1RunningGaugeMove,    kC1RollMove,
                        kC1HopMove,      kC1FullGaugeMoveNumber, kC1PoseMoveNumber};
    const u32 scripts = standin::writeCpuScripts(
        1, moves, {.projectiles = {kC1Projectile}, .antiAir = {kC1RisingAttack, kC1RisingGauge}});
    const standin::RoutineRow routines[] = {
        {CharacterRow::commandInputRow, &c1CommandInput},
        {CharacterRow::normalAttackRow, &c1NormalAttack},
        {CharacterRow::commandMoveRow, &c1MoveDispatcher},
        {CharacterRow::cpuCommandMoveRow, &c1MoveDispatcher},
        {CharacterRow::airAttackRow, &c1AirAttackStart},
        {CharacterRow::counterMoveRowAir, &c1CounterStart},
        {CharacterRow::counterMoveRowGround, &c1CounterStartB},
        {CharacterRow::roundStartHookRow, &attachFollowerObjectB},
        {CharacterRow::throwRoutineRowHuman, &c1Throw},
        {CharacterRow::throwRoutineRowCpu, &c1Throw},
        {CharacterRow::victoryRoutineRow, &c1Pose08},
        {CharacterRow::roundEndPoseRow, &runStandardRoundEndPose},
        {CharacterRow::introRoutineRow, &c1Pose0E},
        {CharacterRow::cpuMoveChecks, &c1CpuMoveTest},
    };
    standin::writeColumn(1, routines, layout, scripts);
}

s16 c1RiseOffset(u8 cue) {
    return static_cast<s16>(
        generic::tableWord(Slot1Data::kRiseOffsets, kC1RiseOffsetCount, (cue & 0x0Eu) / 2, "c1RiseOffsets"));
}

} // namespace board
