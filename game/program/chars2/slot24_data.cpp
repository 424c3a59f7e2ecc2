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
    static_assert(D24::kTablesEnd <= D24::kStandIn);
    // Move 0x02: the dash speed, the safe frames (the last forced) and the second dash's frames.
    writeChars2Longs(D24::kDash02, {0x00080000u, 0x000A0000u, 0x000A0000u});
    writeConvertedBytes(sectionOffset(D24::kSafe02), {4, 8, 12, 0});
    writeConvertedBytes(sectionOffset(D24::kSecondDash02), {20, 30, 40});
    // Move 0x04: the launch (vx, ax, vy, ay) and the safe frames.
    writeChars2Longs(D24::kLaunch04, {0x00030000u, 0, 0x00060000u, 0xFFFF4000u, 0x00040000u, 0, 0x00060000u,
                                      0xFFFF4000u, 0x00050000u, 0, 0x00060000u, 0xFFFF4000u});
    writeConvertedBytes(sectionOffset(D24::kSafe04), {5, 10, 17, 0});
    // Move 0x08: the dash speed and its frames.
    writeChars2Longs(D24::kDash08, {0x00060000u, 0x00080000u, 0x000A0000u});
    writeConvertedBytes(sectionOffset(D24::kDashCounter08), {9, 12, 40});
    // Move 0x0A: the launch (vx, ax, vy, ay).
    writeChars2Longs(D24::kLaunch0A,
                     {0x00080000u, 0xFFFF8000u, 0x00040000u, 0x00001000u, 0x000B8000u, 0xFFFF4800u,
                      0x00050000u, 0x00001000u, 0x000EC000u, 0xFFFF1400u, 0x0005C000u, 0x00001000u});
    // Move 0x0C: the slide (vx, ax) and the computer's press window by its button group byte.
    writeChars2Longs(D24::kSlide0C, {0, 0, 0x00084000u, 0xFFFF8000u, 0x000B0000u, 0xFFFF5000u});
    writeConvertedBytes(sectionOffset(D24::kCpuPressWindow),
                        {0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30});
    // Move 0x12: the rise (vy, ay) and its safe frames, none.
    writeChars2Longs(D24::kRise12,
                     {0x00060000u, 0xFFFF8000u, 0x00070000u, 0xFFFF8000u, 0x00080000u, 0xFFFF8000u});
    writeConvertedBytes(sectionOffset(D24::kSafe12), {0, 0, 0, 0});
}

// --- stand-in data, until the character's own arrives: every animation is the neutral one (its
// cues 1, 0x80, 0; +0x34 up on its first frame); attack records to attack 221 ---

constexpr u32 kAttackRecords = 222;
constexpr u32 kAttackFrames = 33; // the air attacks to 32

Layout writeStandIn(Writer& w) {
    // The throws test records 70, 76, 77, 85-87 and 96: boxes that reach.
    Layout l = writeBoxesAndTables(w, kAttackRecords, {1, 70, 76, 77, 85, 86, 87, 96}, kAttackFrames,
                                   kFirstCancelWindow);
    const u32 neutral = w.animation({{.event = 1, .cue = 1}, {.cue = 0x80}, {.cue = 0}});
    const u32 attack = w.animation({{.duration = 4, .event = 1, .cue = 1},
                                    {.duration = 3, .cue = 0x80, .attack = kHitAttack},
                                    {.duration = 6, .cue = kRecoveryCue}});
    const auto copyOf = [&](u32 a) { return w.animation(w.framesOf(a)); };
    // The win poses and the air attacks each their own, so that each shows which one runs.
    writeAnimationTable(w, 0, l.table0, neutral,
                        {{35, copyOf(neutral)},
                         {36, copyOf(neutral)},
                         {37, copyOf(neutral)},
                         {38, copyOf(neutral)},
                         {39, copyOf(neutral)}});
    // The moves wait for their frames' cues: the dash of move 0x02 fires on the fourth frame's,
    // turns on cue 2 and dashes again on the next animation's first.
    const u32 dash02 =
        w.animation({{.event = 1}, {.cue = 1}, {}, {.cue = 1}, {.duration = 6}, {.cue = 2}, {}});
    const u32 dash02Again = w.animation({{.event = 1, .cue = 1}, {.duration = 4}, {.cue = 2}, {}});
    // The dash attack dashes from its second frame on and ends a recoil on cue 2.
    const u32 dash08 = w.animation({{.event = 1}, {.cue = 1}, {.duration = 4}, {.cue = 2}, {.duration = 4}});
    // The leaping throw hits on its first frame and leaps on its third.
    const u32 leap10 = w.animation({{.event = 1, .cue = 0x80}, {}, {.cue = 1}, {.duration = 30}});
    // The gauge throw hits on the lift's first frame, lifts on its third, drifts 4 pixels in the air
    // and leaps once it has landed.
    const u32 lift12 = w.animation({{.duration = 1, .event = 0x80},
                                    {.duration = 1},
                                    {.duration = 1, .event = 1},
                                    {.cue = 4},
                                    {.duration = 40},
                                    {.cue = 0x80},
                                    {.cue = 1},
                                    {.duration = 60}});
    // A series lasts long enough for five presses.
    const u32 series = w.animation({{.event = 1, .cue = 1}, {.duration = 12}});
    // The ground throw's impact, then the turn on cue 2 before its end.
    const u32 groundThrow = w.animation({{.event = 1, .cue = 1}, {.cue = 2}, {.cue = 0}});
    // The strengths share their animations.
    writeAnimationTable(w, 1, l.table1, neutral,
                        {{0, groundThrow},
                         {7, leap10},
                         {16, series},
                         {17, series},
                         {18, series},
                         {19, series},
                         {20, series},
                         {21, series},
                         {8, dash08},
                         {9, dash08},
                         {10, dash08},
                         {30, lift12},
                         {33, dash02},
                         {34, dash02},
                         {35, dash02},
                         {36, dash02Again},
                         {37, dash02Again},
                         {38, dash02Again}});
    writeAnimationTable(w, 2, l.table2, neutral, {});
    writeAnimationTable(w, 3, l.attackFrames, attack,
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
    const u32 scripts = writeCpuScripts(kSlot, kScriptMoves);
    const RoutineRow routines[] = {
        {CharacterRow::normalAttackRow, &slot24BasicAttack},
        {CharacterRow::throwRoutineRowHuman, &slot24Throw},
        {CharacterRow::throwRoutineRowCpu, &slot24ThrowCpu},
        {CharacterRow::introRoutineRow, &slot24RoundIntro},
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
}

} // namespace board
