#include "game/program/base/converted_game_data.h"
#include "game/program/chars1/chars1_data.h"
#include "game/program/chars1/generic_character.h"
#include "game/program/chars1/stand_in_data.h"
#include "game/program/chars2/slot17_local.h"
#include "game/program/players/character_services.h"
#include "game/program/players/players_data.h"

#include <initializer_list>
#include <iterator>
#include <vector>

// The file's own steps.
namespace board::slot17::data {

namespace {

using namespace standin;

// The stand-in writers count from the first characters' section; ours lies below it.
constexpr u32 fromChars1Section(u32 offset) {
    return kChars2DataSectionOffset - kChars1DataSectionOffset + offset;
}

// Walking by table A (level 0), B (any other level), C (level -1): forward, back. The second form
// walks faster and jumps higher; at level -1 both jump alike.
constexpr u32 kWalk17[3][2] = {
    {0xFFFD4000u, 0x00024000u}, {0xFFFD2000u, 0x00026000u}, {0xFFFD3000u, 0x00025000u}};
constexpr u32 kWalk19[3][2] = {
    {0xFFFC8000u, 0x0002C000u}, {0xFFFC6000u, 0x0002E000u}, {0xFFFC7000u, 0x0002D000u}};

// The jump sets (vx, vy, ax, ay) by table.
constexpr u32 kJumpsLevelMinus1[4][4] = {{0, 0x00080000u, 0, 0xFFFFA100u},
                                         {0, 0x00080000u, 0, 0xFFFFA100u},
                                         {0xFFFC9000u, 0x00080000u, 0x00000280u, 0xFFFFA100u},
                                         {0x00034000u, 0x00080000u, 0, 0xFFFFA100u}};
constexpr u32 kJumps17[4][4] = {{0, 0x00078000u, 0, 0xFFFFA800u},
                                {0, 0x00078000u, 0, 0xFFFFA800u},
                                {0xFFFCE000u, 0x00078000u, 0x00000500u, 0xFFFFA800u},
                                {0x00028000u, 0x00078000u, 0, 0xFFFFA800u}};
constexpr u32 kJumps19[4][4] = {{0, 0x00088000u, 0, 0xFFFF9A00u},
                                {0, 0x00088000u, 0, 0xFFFF9A00u},
                                {0xFFFC4000u, 0x00088000u, 0, 0xFFFF9A00u},
                                {0x00040000u, 0x00088000u, 0, 0xFFFF9A00u}};

void writeFormMovement(u32 slot, const u32 (&walk)[3][2], const u32 (&jumps)[4][4]) {
    u32 byTable[3][4][4];
    for (u32 set = 0; set < 4; ++set)
        for (u32 i = 0; i < 4; ++i) {
            byTable[0][set][i] = jumps[set][i];
            byTable[1][set][i] = jumps[set][i];
            byTable[2][set][i] = kJumpsLevelMinus1[set][i];
        }
    writeChars2SlotMovement(slot, walk, byTable);
}

constexpr u32 sectionOffset(u32 offset) {
    return kChars2DataSectionOffset + offset;
}

// 32 chance masks for testRandomBit: entry n has its chances[n] low bits set.
void writeChanceMasks(u32 offset, std::initializer_list<u8> chances) {
    for (const u8 n : chances) {
        writeChars2Longs(offset, {n >= 32 ? 0xFFFFFFFFu : (1u << n) - 1});
        offset += 4;
    }
}

void writeTables() {
    // A standing attack is near up to these distances, by near attack / 2; form 17's medium light
    // one reaches farther.
    writeConvertedWords(sectionOffset(D17::kNear17), {48, 88, 48, 48, 48, 48});
    writeConvertedWords(sectionOffset(D17::kNearLevelMinus1), {48, 48, 48, 48, 48, 48});
    writeConvertedWords(sectionOffset(D17::kNear19), {48, 48, 48, 48, 48, 48});
    writeConvertedBytes(sectionOffset(D17::kAirGauge17), {0, 1, 2});
    writeConvertedBytes(sectionOffset(D17::kAirGauge19), {0, 1, 2});
    // The flurry takes a re-press of a button while more of its window is left than this; the
    // computer's hits by button group.
    writeConvertedBytes(sectionOffset(D17::kRepressWindow), {0, 3, 6});
    writeConvertedBytes(sectionOffset(D17::kCpuFlurryHits), {0, 1, 2, 3});
    writeConvertedBytes(sectionOffset(D17::kWinPoses), {0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1});
    writeChars2Longs(D17::kDashSpeed, {0x00058000u, 0x00058000u, 0x00058000u});
    // The rise: its launches, bounces and first animations by strength; the computer's chance of
    // bouncing again.
    writeChars2Longs(D17::kRiseLaunch,
                     {0x00040000u, 0xFFFF8000u, 0x00030000u, 0xFFFFC000u, 0x00040000u, 0xFFFF8000u,
                      0x00038000u, 0xFFFFC000u, 0x00040000u, 0xFFFF8000u, 0x00040000u, 0xFFFFC000u});
    writeConvertedBytes(sectionOffset(D17::kRiseMaxHits), {5, 6, 7});
    writeConvertedBytes(sectionOffset(D17::kRiseFirstAnimation), {22, 28, 35});
    writeChanceMasks(D17::kRiseRehit, {10, 10, 10, 10, 10, 11, 11, 11, 11, 12, 12, 12, 12, 13, 13, 13,
                                       14, 14, 14, 15, 15, 16, 16, 17, 17, 18, 19, 20, 22, 24, 27, 30});
    // The edge leap: frames to the edge, the two jumps off the wall, the computer's chance of staying.
    writeConvertedBytes(sectionOffset(D17::kLeapTime), {24, 20, 16});
    writeChars2Longs(D17::kLeapHigh, {0x00050000u, 0, 0x00010000u, 0xFFFFB000u, 0x00054000u, 0, 0x00010000u,
                                      0xFFFFB000u, 0x00058000u, 0, 0x00010000u, 0xFFFFB000u});
    writeChars2Longs(D17::kLeapFlat, {0x00078000u, 0, 0, 0xFFFFC000u, 0x0007C000u, 0, 0, 0xFFFFC000u,
                                      0x00080000u, 0, 0, 0xFFFFC000u});
    writeChanceMasks(D17::kLeapStay, {0,  4,  8,  12, 15, 18, 20, 22, 23, 24, 25, 25, 26, 26, 27, 27,
                                      27, 28, 28, 28, 29, 29, 29, 29, 30, 30, 30, 30, 31, 31, 31, 31});
    // The gauge moves' protection after their active frames, by strength and with a forced strength.
    writeConvertedBytes(sectionOffset(D17::kSafe08), {4, 8, 12, 0});
    writeConvertedBytes(sectionOffset(D17::kSafe0A), {4, 6, 8, 0});
    writeConvertedBytes(sectionOffset(D17::kLingerValue), {10, 11, 12});
    writeConvertedWords(sectionOffset(D17::kLingerDamage), {3, 5, 7});
    writeChars2Longs(D17::kGrabDashSpeed, {0x00100000u, 0x00140000u, 0x00150000u});
    writeConvertedWords(sectionOffset(D17::kGrabDashDistance), {80, 192, 288});
    // Move 0x16's launch by form: form 19 jumps half as high and keeps its speed.
    writeChars2Longs(D17::kAirGaugeLaunch, {0x00040000u, 0xFFFF8000u, 0x00060000u, 0xFFFFC000u, 0x00040000u,
                                            0, 0x00030000u, 0xFFFFC000u});
    // The pair move's effect offsets (x, y): form 17, in the air, form 19, in the air.
    writeConvertedWords(sectionOffset(D17::kPairEffect), {static_cast<u16>(-3), 79, static_cast<u16>(-13), 68,
                                                          8, 71, static_cast<u16>(-14), 71});
    // The air grab: its launches and its protection (none).
    writeChars2Longs(D17::kAirGrabLaunch,
                     {0x00080000u, 0xFFFF8000u, 0x00080000u, 0xFFFFA000u, 0x000C0000u, 0xFFFF8000u,
                      0x00088000u, 0xFFFFA000u, 0x000E0000u, 0xFFFF8000u, 0x00090000u, 0xFFFFA000u});
    writeConvertedBytes(sectionOffset(D17::kAirGrabSafe), {0, 0, 0, 0});
    // The dives: protection, hops allowed, then the dive's motion; by strength, the last forced.
    const struct {
        u8 safe, hops;
        u32 vx, vy;
    } dives[] = {{4, 1, 0x000A0000u, 0xFFFB0000u},
                 {6, 2, 0x000B0000u, 0xFFFA0000u},
                 {8, 3, 0x000C0000u, 0xFFF90000u},
                 {0, 1, 0x000A0000u, 0xFFFB0000u}};
    for (u32 i = 0; i < 4; ++i) {
        const u32 entry = D17::kDiveEntries + D17::kDiveEntrySize * i;
        writeConvertedBytes(sectionOffset(entry), {dives[i].safe, dives[i].hops, 0, 0});
        writeChars2Longs(entry + 4, {dives[i].vx, 0, dives[i].vy, 0xFFFFA000u});
    }
    writeConvertedBytes(sectionOffset(D17::kHopChoice), {0x10, 0x10, 0x10, 0x10, 0x20, 0x20, 0x20, 0x20, 0x40,
                                                         0x40, 0x40, 0x40, 0x10, 0x20, 0x20, 0x40});
    // Facing 1 sees the wall's two sides swapped.
    writeConvertedBytes(sectionOffset(D17::kWallFacingMap), {0, 0x40, 0x20, 0x60, 0x10, 0x50, 0x30, 0x70});
    writeChars2Longs(D17::kWallLaunch, {0x00048000u, 0, 0xFFFDC000u, 0xFFFFC000u, 0x000A0000u, 0, 0xFFFE0000u,
                                        0xFFFFB000u, 0x000C8000u, 0, 0xFFFE8000u, 0xFFFFDE00u});
    writeConvertedBytes(sectionOffset(D17::kWallBase),
                        {100, 92, 92, 92, 105, 110, 92, 92, 115, 120, 125, 92});
    writeChars2Longs(D17::kDescent,
                     {0x00028000u, 0, 0xFFFF8000u, 0xFFFFA000u, 0, 0, 0xFFFF8000u, 0xFFFFA000u});
    writeConvertedBytes(sectionOffset(D17::kDescentBase),
                        {103, 92, 92, 92, 108, 113, 92, 92, 118, 123, 128, 92});
    writeChanceMasks(D17::kHopStay, {32, 30, 28, 26, 25, 23, 22, 21, 20, 20, 19, 19, 18, 18, 17, 17,
                                     17, 17, 16, 16, 16, 15, 15, 15, 14, 14, 13, 13, 12, 11, 10, 9});
    // The entrance's shake, (x, y) by its counter.
    writeConvertedWords(sectionOffset(D17::kEntranceShake),
                        {0, 0, 2, 2, 0, 0, static_cast<u16>(-2), static_cast<u16>(-2), 0, 0, 2,
                         static_cast<u16>(-2), 0, 0, static_cast<u16>(-2), 2});
    // The computer's chance in 32 of stopping the flurry on a hit, by power level.
    writeChanceMasks(D17::kFlurryStop, {22, 22, 23, 23, 23, 24, 24, 24, 25, 25, 25, 26, 26, 26, 27, 27,
                                        27, 28, 28, 28, 29, 29, 29, 30, 30, 30, 31, 31, 31, 32, 32, 32});
}

// --- stand-in data, until the character's own arrives: every animation is the neutral one (its
// cues 1, 0x80, 0; +0x34 up on its first frame); attack records to attack 221, the throws' reaching
// the opponent close by ---

constexpr u32 kAttackRecords = 222;
constexpr u32 kAttackFrames = 32; // to the air follow-ups 0x1E and 0x1F
constexpr u32 kAnimations = 132;  // the hops' last animation is 130

Layout writeStandIn(Writer& w) {
    Layout l = writeBoxesAndTables(w, kAttackRecords, {1, 0xC0, 0xC3, 0xDB, 210, 211, 212}, kAttackFrames,
                                   kFirstCancelWindow, kAnimations, kFrameSoundEntries, kAttackFrames);
    const u32 neutral = w.animation({{.event = 1, .cue = 1}, {.cue = 0x80}, {.cue = 0}});
    const u32 attack = w.animation({{.duration = 4, .event = 1, .cue = 1},
                                    {.duration = 3, .cue = 0x80, .attack = kHitAttack},
                                    {.duration = 6, .cue = kRecoveryCue}});
    const auto copyOf = [&](u32 a) { return w.animation(w.framesOf(a)); };
    // The two win animations and the round-over one each their own.
    writeAnimationTable(w, 0, l.table0, neutral,
                        {{0x23, copyOf(neutral)}, {0x24, copyOf(neutral)}, {0x28, copyOf(neutral)}},
                        kAnimations);
    // The flurry's animations: each frame's cue its own byte offset in the animation, so that a
    // re-press of another strength finds the frame at the same place; every frame hits.
    const auto flurry = [&] {
        return w.animation({{.event = 1, .cue = 0x00},
                            {.event = 1, .cue = 0x14},
                            {.event = 1, .cue = 0x28},
                            {.event = 1, .cue = 0x3C},
                            {.event = 1, .cue = 0x50},
                            {.event = 1, .cue = 0x64}});
    };
    // The dash: its start, four running frames, then the slowing ones.
    const auto dash = [&] {
        return w.animation({{.cue = 1},
                            {.cue = 0x80},
                            {.cue = 0x80},
                            {.cue = 0x80},
                            {.cue = 0x80},
                            {.cue = 0},
                            {.cue = 0},
                            {.cue = 0},
                            {.cue = 0},
                            {.cue = 0}});
    };
    // Move 8: its active frames (bit 0) and the effect (bit 1) under the flash, which stops every
    // hit, then the hit-counting recovery that strikes.
    const auto lingering = [&] {
        return w.animation({{.cue = 0},
                            {.cue = 0x01},
                            {.cue = 0x03},
                            {.cue = 0x80, .attack = kHitAttack},
                            {.duration = 8, .cue = 0x80, .attack = kHitAttack},
                            {.cue = 0}});
    };
    // Move 0x0A: active (bit 0), the effect (bit 1), a shift by the frame byte (bit 2), the dash
    // (bit 3) over hitting frames; the hold's two hits and its final one (bit 7).
    const auto grabDash = [&] {
        return w.animation({{.cue = 0},
                            {.cue = 0x01},
                            {.cue = 0x03},
                            {.event = 6, .cue = 0x05},
                            {.cue = 0x08},
                            {.duration = 40, .cue = 0, .attack = kHitAttack}});
    };
    const auto grabHold = [&] {
        return w.animation({{.duration = 4, .cue = 0x01},
                            {.duration = 4, .cue = 0x02},
                            {.duration = 4, .cue = 0x80},
                            {.duration = 6, .cue = 0}});
    };
    const u32 lingeringAt = lingering(), grabDashAt = grabDash(), grabHoldAt = grabHold();
    writeAnimationTable(w, 1, l.table1, neutral,
                        {{16, flurry()},
                         {18, flurry()},
                         {20, flurry()},
                         {48, dash()},
                         {49, dash()},
                         {50, dash()},
                         {0x49, lingeringAt},
                         {0x4A, lingeringAt},
                         {0x4B, lingeringAt},
                         {76, grabDashAt},
                         {78, grabDashAt},
                         {80, grabDashAt},
                         {77, grabHoldAt},
                         {79, grabHoldAt},
                         {81, grabHoldAt}},
                        kAnimations);
    writeAnimationTable(w, 2, l.table2, neutral, {}, kAnimations);
    // The attacks the tests tell apart each their own.
    writeAnimationTable(w, 3, l.attackFrames, attack,
                        {{0, copyOf(attack)},
                         {1, copyOf(attack)},
                         {2, copyOf(attack)},
                         {3, copyOf(attack)},
                         {6, copyOf(attack)},
                         {10, copyOf(attack)},
                         {11, copyOf(attack)},
                         {14, copyOf(attack)},
                         {15, copyOf(attack)},
                         {17, copyOf(attack)},
                         {18, copyOf(attack)},
                         {22, copyOf(attack)},
                         {23, copyOf(attack)},
                         {26, copyOf(attack)},
                         {29, copyOf(attack)},
                         {30, copyOf(attack)}},
                        kAttackFrames);
    writeAnimationBlock(w, l);
    return l;
}

// One script for both forms that walks in and asks for every move of the block in turn (strengths 0,
// 2, 4 by turns); the reversals are the core's to start. A request's bit 12, which the strength
// leaves alone, lands on bit 4 of the form flags +0x20B: the computer asks form 19 for that form's
// moves and form 17 for the others.
constexpr u8 kScriptMoves[] = {kS17Flurry, kS17Move04,   kS17BouncingRise, kS17EdgeLeap, kS17LingeringHit,
                               kS17Move0C, kS17DashGrab, kS17DiveAndHops,  kS17Button15, kS17PairGaugeMove};
constexpr u16 kWantsForm19 = 0x1000;

std::vector<u16> scriptRequests() {
    std::vector<u16> requests;
    for (u32 i = 0; i < std::size(kScriptMoves); ++i) {
        const u8 move = kScriptMoves[i];
        const bool form19 =
            move == kS17Move04 || move == kS17EdgeLeap || move == kS17Move0C || move == kS17DiveAndHops;
        requests.push_back(
            static_cast<u16>(moveRequest(move, static_cast<u8>(2 * (i % 3))) | (form19 ? kWantsForm19 : 0)));
    }
    return requests;
}

// Both columns hold the block's routines, but for the normal and air attacks of each form.
constexpr RoutineRow kRoutines[] = {
    {CharacterRow::commandInputRow, &slot17CommandInput},
    {CharacterRow::commandMoveRow, &slot17SpecialMoveDispatch},
    {CharacterRow::cpuCommandMoveRow, &slot17SpecialMoveDispatch},
    {CharacterRow::counterMoveRowAir, &slot17CpuReversalAir},
    {CharacterRow::counterMoveRowGround, &slot17CpuReversalGround},
    {CharacterRow::roundStartHookRow, &slot17RoundSetup},
    {CharacterRow::cpuMoveChecks, &slot17CpuMoveCheck},
    {CharacterRow::victoryRoutineRow, &slot17WinPose},
    {CharacterRow::roundEndPoseRow, &slot17RoundOverPose},
    {CharacterRow::throwRoutineRowHuman, &slot17Throw},
    {CharacterRow::throwRoutineRowCpu, &slot17CpuThrow},
    {CharacterRow::introRoutineRow, &slot17RoundIntro},
};

void writeForm(u32 slot, u32 start, u32 end, Routine normalAttack, Routine airAttack) {
    Writer writer(fromChars1Section(start), fromChars1Section(end));
    const Layout layout = writeStandIn(writer);
    const std::vector<u16> requests = scriptRequests();
    const u32 scripts =
        writeCpuRequestScripts(slot, requests, {.antiAir = {kS17BouncingRise}, .close = {kS17DashGrab}});
    std::vector<RoutineRow> routines(std::begin(kRoutines), std::end(kRoutines));
    routines.push_back({CharacterRow::normalAttackRow, normalAttack});
    routines.push_back({CharacterRow::airAttackRow, airAttack});
    writeColumn(slot, routines, layout, scripts);
}

} // namespace

} // namespace board::slot17::data

namespace board {

void writeSlot17Character() {
    using namespace slot17;
    using namespace slot17::data;
    writeFormMovement(kSlot17, kWalk17, kJumps17);
    writeFormMovement(kSlot19, kWalk19, kJumps19);
    writeTables();
    writeForm(kSlot17, D17::kStandIn, D17::kEnd, &slot17NormalAttack, &slot17AirAttackStart);
    writeForm(kSlot19, D17::kForm19StandIn, D17::kForm19End, &slot19NormalAttack, &slot19AirAttackStart);
}

} // namespace board
