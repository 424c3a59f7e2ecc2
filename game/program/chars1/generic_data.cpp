#include "game/program/base/converted_game_data.h"
#include "game/program/base/routine_table.h"
#include "game/program/chars1/character_shared.h"
#include "game/program/chars1/chars1_data.h"
#include "game/program/chars1/generic_local.h"
#include "game/program/chars1/stand_in_data.h"
#include "game/program/players/character_services.h"

#include <cassert>
#include <initializer_list>
#include <vector>

namespace board {

namespace generic {

u8 tableByte(u32 table, u32 count, u32 index, const char* name) {
    return read8(chars1Data(table + checkedTableIndex(index, count, name)));
}

u16 tableWord(u32 table, u32 count, u32 index, const char* name) {
    return read16(chars1Data(table + 2 * checkedTableIndex(index, count, name)));
}

u32 tableLong(u32 table, u32 count, u32 index, const char* name) {
    return read32(chars1Data(table + 4 * checkedTableIndex(index, count, name)));
}

} // namespace generic

namespace {

using generic::fixed;

constexpr u32 at(u32 offset) {
    return kChars1DataSectionOffset + offset;
}

// --- the fixed tables of the moves and poses ---

void writeTables() {
    writeConvertedWords(at(GenericData::kReachA), {24, 56, 58});
    writeConvertedWords(at(GenericData::kReachB), {48, 48, 48});
    writeConvertedBytes(at(GenericData::kPoseChoice), {0, 4, 3, 2, 1, 0, 4, 3, 2, 1, 0, 4, 3, 2, 1, 0});
    writeConvertedBytes(at(GenericData::kPoseAnimations),
                        {0x23, 0x23, 0x24, 0x25, 0x23, 0x24, 0x25, 0x23, 0x30});
    const double rise[] = {4.0, 5.0, 6.0, 7.0, 8.0, 9.0};
    for (u32 i = 0; i < 6; ++i)
        writeConvertedLong(at(GenericData::kGenericRiseSpeeds + 4 * i), fixed(rise[i]));
    const double jump[] = {2.5, 3.125, 3.75};
    for (u32 i = 0; i < 3; ++i)
        writeConvertedLong(at(GenericData::kGenericJumpSpeeds + 4 * i), fixed(jump[i]));
    const double air[] = {1.0, -0.3125, 1.5, -0.25, 2.0, -0.1875};
    for (u32 i = 0; i < 6; ++i)
        writeConvertedLong(at(GenericData::kGenericAirSpeeds + 4 * i), fixed(air[i]));
    writeConvertedBytes(at(GenericData::kGenericFreezeA), {2, 4, 6, 0});
    writeConvertedWords(at(GenericData::kGenericShotKinds), {12, 14, 16});
    writeConvertedBytes(at(GenericData::kGenericFreezeB), {11, 15, 19, 0});
    writeConvertedBytes(at(GenericData::kGenericRushStages), {6, 8, 0x0C, 0x10, 0x14, 0x18, 0x20, 0x30});
    static_assert(GenericData::kGenericRushStages + kGenericRushStageCount <= GenericData::kTablesEnd);
    static_assert(GenericData::kTablesEnd <= GenericData::kStandIn);
}

// --- stand-in data: the moves' animations, boxes and attacks until the character's own arrive ---
//
// Every animation the moves start has frames whose event bytes (+0x34, +0x35) take the values its
// phases wait for, in order, then a last frame. They draw nothing.

using standin::Entry;
using standin::Frame;
using standin::kHitAttack;
using standin::kRecoveryCue;
using standin::Layout;
using standin::writeAnimationTable;

constexpr u32 kAttackFrames = 34; // attack numbers 0 to 33

// The throw records 0x4D, 0x4E (ground, groups A and B) and 0x50 (air): boxes that reach an
// opponent standing up to 80 pixels in front.
constexpr u32 kAttackRecordCount = 0x51;

Layout writeStandIn(standin::Writer& w) {
    Layout l = standin::writeBoxesAndTables(w, kAttackRecordCount, {0x4D, 0x4E, 0x50}, kAttackFrames,
                                            kFirstCancelWindow);
    const u32 plain = w.animation({{}, {.cue = 0}, {}});
    const u32 pose = w.animation({{.duration = 8}, {.duration = 8}});
    // The intro's carry keeps the partner on the carrier's own x: without a push box, or the body
    // push would part the two every frame and walk them off the screen.
    const u32 carry = w.animation({{.duration = 8, .boxes = 0}, {.duration = 8, .boxes = 0}});
    // Waits for +0x35, then for it to clear (the throws, the projectile and the counter).
    const u32 onCue = w.animation({{.duration = 4}, {.cue = 1}, {.duration = 4}, {.duration = 4}});
    // The air throw and the intro's hold, whose last frame the carrier keeps while the partner is
    // tossed over it: no push box, so the toss lands on the far side.
    const u32 holdOnCue = w.animation({{.duration = 4, .boxes = 0},
                                       {.cue = 1, .boxes = 0},
                                       {.duration = 4, .boxes = 0},
                                       {.duration = 4, .boxes = 0}});
    // Rising starts: the cue is up until the take-off.
    const u32 rise =
        w.animation({{.duration = 4, .cue = 1}, {.duration = 4, .attack = kHitAttack}, {.duration = 30}});
    // +0x34 up, then down, then +0x35 (move 8); +0x34 up and down (the gauge-mode activation).
    const u32 gaugeShot = w.animation({{}, {.duration = 4, .event = 1}, {}, {.cue = 1}, {}, {.duration = 4}});
    const u32 activation = w.animation({{}, {.duration = 4, .event = 1}, {}, {.duration = 40}});
    // Move 0x0A: +0x35 up, then down for the rise.
    const u32 gaugeRise = w.animation({{}, {.duration = 4, .cue = 1}, {.duration = 40}});
    // The rush: the flash cue, the run's attack frames (more than its eight stages), then a
    // negative cue: the miss.
    const u32 rush = w.animation({{},
                                  {.duration = 4, .cue = 1},
                                  {},
                                  {.duration = 1, .attack = kHitAttack},
                                  {.duration = 1, .attack = kHitAttack},
                                  {.duration = 1, .attack = kHitAttack},
                                  {.duration = 1, .attack = kHitAttack},
                                  {.duration = 1, .attack = kHitAttack},
                                  {.duration = 1, .attack = kHitAttack},
                                  {.duration = 1, .attack = kHitAttack},
                                  {.duration = 1, .attack = kHitAttack},
                                  {.duration = 1, .attack = kHitAttack},
                                  {.duration = 1, .attack = kHitAttack},
                                  {.cue = 0x80},
                                  {.duration = 6}});
    // After the rush's hit: forward while the cue is up, then the flight.
    const u32 rushHit = w.animation({{.duration = 4, .cue = 1}, {}, {.duration = 6}, {.duration = 10}});
    // The finisher: a longer push forward than the plain hit's, so the two tell apart.
    const u32 rushFinisher = w.animation({{.duration = 6, .cue = 1}, {}, {.duration = 10}});
    writeAnimationTable(w, 0, l.table0, plain,
                        {{2, pose},
                         {35, pose},
                         {36, pose},
                         {37, pose},
                         {38, pose},
                         {43, activation},
                         {47, activation},
                         {48, carry},
                         {49, pose},
                         {50, pose}});
    writeAnimationTable(w, 1, l.table1, plain,
                        {{0, holdOnCue},
                         {1, onCue},
                         {4, rise},
                         {5, rise},
                         {6, rise},
                         {0x10, onCue},
                         {0x11, onCue},
                         {0x12, onCue},
                         {0x13, onCue},
                         {0x16, onCue},
                         {23, rise},
                         {28, gaugeRise},
                         {39, gaugeShot},
                         {40, gaugeShot},
                         {41, gaugeShot},
                         {42, rush},
                         {43, rushHit},
                         {44, rushFinisher}});
    writeAnimationTable(w, 2, l.table2, plain, {});

    // The normal-attack frames: start-up, an active frame, recovery; attacks 30 and 33 move
    // forward while their cue is up, attack 31 hops once its cue is down.
    const u32 attack = w.animation(
        {{.duration = 4}, {.duration = 3, .attack = kHitAttack}, {.duration = 6, .cue = kRecoveryCue}});
    const u32 advancing = w.animation({{.duration = 4},
                                       {.duration = 3, .cue = 1, .attack = kHitAttack},
                                       {.duration = 3, .cue = 1},
                                       {.duration = 6}});
    const u32 hop = w.animation(
        {{.duration = 3, .cue = 1}, {.duration = 4, .attack = kHitAttack}, {.duration = 60, .cue = 0}});
    writeAnimationTable(w, 3, l.attackFrames, attack, {{30, advancing}, {31, hop}, {33, advancing}});

    standin::writeAnimationBlock(w, l);
    return l;
}

// --- the computer's scripts ---

// Written once, in slot 0's area, for all four slots.
u32 writeCpuScript() {
    const u8 moves[] = {kGenericRisingAttack,    kGenericProjectile,  kGenericJumpingAttack,
                        kGenericStance,          kGenericProjectileB, kGenericGaugeProjectile,
                        kGenericRisingGaugeMove, kGenericRush,        kGenericButton15Pose};
    constexpr u32 kSharing[] = {18, 20, 23};
    return standin::writeCpuScripts(
        0, moves,
        {.projectiles = {kGenericProjectile, kGenericProjectileB, kGenericGaugeProjectile},
         .antiAir = {kGenericRisingAttack, kGenericRisingGaugeMove}},
        kSharing);
}

void writeColumn(u32 slot, const Layout& l, u32 cpuScripts) {
    const standin::RoutineRow routines[] = {
        {CharacterRow::commandInputRow, &genericCommandInput},
        {CharacterRow::normalAttackRow, &genericNormalAttack},
        {CharacterRow::commandMoveRow, &genericMoveDispatcher},
        {CharacterRow::cpuCommandMoveRow, &genericMoveDispatcher},
        {CharacterRow::airAttackRow, &genericAirAttackStart},
        {CharacterRow::counterMoveRowAir, &genericCounterStart},
        {CharacterRow::counterMoveRowGround, &genericCounterStartB},
        {CharacterRow::roundStartHookRow, slot == 0 ? &attachFollowerObject : &doNothing},
        {CharacterRow::throwRoutineRowHuman, &genericThrow},
        {CharacterRow::throwRoutineRowCpu, &genericThrow},
        {CharacterRow::victoryRoutineRow, &genericPose08},
        {CharacterRow::roundEndPoseRow, &runStandardRoundEndPose},
        {CharacterRow::introRoutineRow, &genericPose0E},
        {CharacterRow::cpuMoveChecks, &genericCpuMoveTest},
    };
    standin::writeColumn(slot, routines, l, cpuScripts);
}

} // namespace

void writeGenericCharacter() {
    writeTables();
    standin::Writer writer(GenericData::kStandIn, GenericData::kEnd);
    const Layout layout = writeStandIn(writer);
    const u32 scripts = writeCpuScript();
    for (u32 slot : {0u, 18u, 20u, 23u})
        writeColumn(slot, layout, scripts);
}

} // namespace board
