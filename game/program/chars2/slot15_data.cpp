#include "game/program/base/converted_game_data.h"
#include "game/program/base/player_fields.h"
#include "game/program/chars1/chars1_data.h"
#include "game/program/chars1/generic_character.h"
#include "game/program/chars1/stand_in_data.h"
#include "game/program/chars2/slot15_local.h"
#include "game/program/players/character_services.h"
#include "game/program/players/players_data.h"

#include <initializer_list>
#include <utility>

namespace board::slot15::data {

namespace {

using namespace standin;
using slot15::D15;

constexpr u32 s15At(u32 offset) {
    return kChars2DataSectionOffset + offset;
}
// The stand-in writers count from the first characters' section; ours lies below it.
constexpr u32 fromChars1Section(u32 offset) {
    return kChars2DataSectionOffset - kChars1DataSectionOffset + offset;
}

constexpr u32 kSlot = 15;

void writeMovement() {
    // Walking by table A (level 0), B (any other level), C (level -1): forward, back.
    constexpr u32 kWalk[3][2] = {
        {0xFFFE0000u, 0x00016000u}, {0xFFFDE000u, 0x00018000u}, {0xFFFDF000u, 0x00017000u}};
    constexpr u32 kJumps[4][4] = {{0, 0x00060000u, 0, 0xFFFFD000u},
                                  {0, 0x00060000u, 0, 0xFFFFD000u},
                                  {0xFFFDC000u, 0x00060000u, 0x00000500u, 0xFFFFD000u},
                                  {0x00026000u, 0x00062000u, 0xFFFFFB00u, 0xFFFFD000u}};
    writeChars2SlotMovement(kSlot, kWalk, kJumps);
}

void writeTables() {
    writeConvertedWords(s15At(D15::kTeleportOffsets),
                        {static_cast<u16>(-112), static_cast<u16>(-240), 112, 224});
    writeConvertedBytes(s15At(D15::kCountdown0E), {4, 8, 12, 0});
    writeConvertedBytes(s15At(D15::kCountdown10), {6, 6, 6, 0});
    writeConvertedBytes(s15At(D15::kCountdown18), {10, 10, 10, 0});
    writeConvertedBytes(s15At(D15::kCountdown1A), {3, 5, 7, 0});
    writeConvertedBytes(s15At(D15::kHoldHits), {0, 6, 8, 9});
    writeConvertedWords(s15At(D15::kFinalHits), {5, 7, 10});
    // Reach by row (standing light, standing heavy, crouching light, crouching heavy, air light,
    // air heavy) and strength 0, 2, 4.
    writeConvertedWords(s15At(D15::kReach),
                        {77, 66, 71, 105, 103, 81, 86, 86, 86, 86, 86, 86, 32, 72, 64, 76, 80, 60});
    writeChars2Longs(D15::kDiveVelocity,
                     {0x00054000, 0xFFFE1000, 0x00034000, 0xFFFD2000, 0x00014000, 0xFFFC3000});
    writeChars2Longs(D15::kSlideSpeed, {0x00080000, 0x000A0000, 0x000C0000});
    writeConvertedWords(s15At(D15::kChainMasks), {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    writeConvertedBytes(s15At(D15::kPoseAnimation), {35, 36, 37, 38, 39, 39});
    writeConvertedBytes(s15At(D15::kPoseNextStep), {6, 12, 6, 6, 12, 12});
    writeConvertedBytes(s15At(D15::kRandomPose), {1, 5, 4, 3, 2, 1, 5, 4, 3, 2, 1, 5, 5, 3, 2, 1});
    static_assert(D15::kTablesEnd <= D15::kStandIn);
}

// --- stand-in data, until the character's own arrives: every animation is the neutral one (its
// cues 1, 0x80, 0; +0x34 up on its first frame), or a copy with the value a step waits for; the
// moves that strike carry the hit attack, so that they show their hit on an opponent in reach ---

constexpr u32 kAttackRecords = 95; // the throws name records 1, 4 and 94
constexpr u32 kAttackFrames = 57;  // frames 0 to 56

Layout writeStandIn(Writer& w) {
    Layout l = writeBoxesAndTables(w, kAttackRecords, {1, 4, 5, 94}, kAttackFrames, kFirstCancelWindow);
    // The grab's hold hits with attacks 6, then 9 and 8: damage classes that tell them apart.
    for (const auto& [record, damageClass] : {std::pair<u32, u8>{6, 10}, {8, 20}, {9, 50}}) {
        const u32 offset = l.boxSet + 0x40 + AttackRecord::kSize * record;
        writeAttackRecord(offset, -40, 48, 40, 40);
        writeConvertedByte(kChars1DataSectionOffset + offset + AttackRecord::kDamageClass, damageClass);
    }
    const u32 neutral = w.animation({{.event = 1, .cue = 1}, {.cue = 0x80}, {.cue = 0}});
    // Moves 0x18 and 0x1A wait for cue 2 after their 50-frame countdown, move 0x10 for a cue.
    const u32 awaitTwo = w.animation({{.event = 1, .cue = 1}, {.duration = 60, .cue = 0x80}, {.cue = 2}, {}});
    const u32 leap = w.animation({{.event = 1, .cue = 1}, {.duration = 60}, {.cue = 1}, {.cue = 0x80}, {}});
    // The grab's hold counts a hit at each cue: up to three.
    const u32 holdHits = w.animation({{.cue = 1}, {.cue = 1}, {.cue = 1}, {.cue = 1}, {}});
    // The moves that strike (the reversal's two animations, button 15 on the ground and in the air):
    // the neutral frames with the hit attack on the second.
    const u32 strike = w.animation({{.event = 1, .cue = 1}, {.cue = 0x80, .attack = kHitAttack}, {.cue = 0}});
    // Move 0x0E's release: its held projectile lives while the frames carry the flag +0x12.
    const u32 release = w.animation({{.event = 1, .cue = 1, .firstPart = 1},
                                     {.duration = 20, .cue = 0x80, .firstPart = 1},
                                     {.cue = 0, .firstPart = 1}});
    const u32 attack = w.animation({{.duration = 4, .event = 1, .cue = 1},
                                    {.duration = 3, .cue = 0x80, .attack = kHitAttack},
                                    {.duration = 6, .cue = kRecoveryCue}});
    // Copies where a test tells one number from another: the throw's whiff 1, the reversals' 22 and
    // 24, the charge's 24, 55 and 56, the slide's ends 52-54 and the dives 48-51.
    const auto copyOf = [&](u32 a) { return w.animation(w.framesOf(a)); };
    writeAnimationTable(w, 0, l.table0, neutral, {});
    writeAnimationTable(w, 1, l.table1, neutral,
                        {{1, copyOf(neutral)},
                         {9, strike},
                         {10, copyOf(strike)},
                         {22, copyOf(strike)},
                         {23, copyOf(strike)},
                         {24, copyOf(neutral)},
                         {26, release},
                         {27, copyOf(release)},
                         {28, copyOf(release)},
                         {30, leap},
                         {33, holdHits},
                         {35, awaitTwo},
                         {37, copyOf(awaitTwo)}});
    writeAnimationTable(w, 2, l.table2, neutral, {});
    writeAnimationTable(w, 3, l.attackFrames, attack,
                        {{24, copyOf(attack)},
                         {48, copyOf(attack)},
                         {49, copyOf(attack)},
                         {50, copyOf(attack)},
                         {51, copyOf(attack)},
                         {52, copyOf(attack)},
                         {53, copyOf(attack)},
                         {54, copyOf(attack)},
                         {55, copyOf(attack)},
                         {56, copyOf(attack)}},
                        kAttackFrames);
    writeAnimationBlock(w, l);
    return l;
}

// A script that walks in and asks for each move in turn. The reversals 0x0A and 0x12 are the
// core's to start (through the reversal rows, which start their animation) when a guard of the
// defence script blocks with the gauge full. The vanishing jump's request is always refused: the
// script runs in the normal mode only and the check wants the hit reaction 0x02020202; the core's
// quick rise after a knock-down starts it.
constexpr u8 kScriptMoves[] = {kS15Teleport,        kS15Projectile,          kS15RisingProjectile,
                               kS15HeavyProjectile, kS15GaugeModeActivation, kS15VanishingJump,
                               kS15GaugeProjectile, kS15LeapingGrab,         kS15GroundButton15,
                               kS15Hover,           kS15GaugeShot,           kS15GaugeShotB};

} // namespace

} // namespace board::slot15::data

namespace board {

void writeSlot15Character() {
    using namespace standin;
    using namespace slot15;
    using namespace slot15::data;
    writeMovement();
    writeTables();
    Writer writer(fromChars1Section(D15::kStandIn), fromChars1Section(D15::kEnd));
    const Layout layout = writeStandIn(writer);
    const u32 scripts =
        writeCpuScripts(kSlot, kScriptMoves,
                        {.projectiles = {kS15Projectile, kS15RisingProjectile, kS15HeavyProjectile,
                                         kS15GaugeProjectile, kS15GaugeShot, kS15GaugeShotB},
                         .antiAir = {kS15RisingProjectile},
                         .close = {kS15LeapingGrab}});
    const RoutineRow routines[] = {
        {CharacterRow::commandInputRow, &slot15CommandInput},
        {CharacterRow::normalAttackRow, &slot15NormalAttack},
        {CharacterRow::commandMoveRow, &slot15MoveDispatch},
        {CharacterRow::cpuCommandMoveRow, &slot15MoveDispatch},
        {CharacterRow::airAttackRow, &slot15AirAttackStart},
        {CharacterRow::counterMoveRowAir, &slot15StartMove0AOr12},
        {CharacterRow::counterMoveRowGround, &slot15StartMove12},
        {CharacterRow::roundStartHookRow, &slot15SetupHook},
        {CharacterRow::throwRoutineRowHuman, &slot15Throw},
        {CharacterRow::throwRoutineRowCpu, &slot15ThrowCpu},
        {CharacterRow::victoryRoutineRow, &slot15WinPose},
        {CharacterRow::roundEndPoseRow, &runStandardRoundEndPose},
        {CharacterRow::introRoutineRow, &slot15RoundIntro},
        {CharacterRow::cpuMoveChecks, &slot15CpuMoveCheck},
    };
    writeColumn(kSlot, routines, layout, scripts);
}

} // namespace board
