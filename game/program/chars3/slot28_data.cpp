#include "game/program/base/converted_game_data.h"
#include "game/program/chars1/character_shared.h"
#include "game/program/chars1/chars1_data.h"
#include "game/program/chars1/generic_character.h"
#include "game/program/chars1/stand_in_data.h"
#include "game/program/chars2/chars2_data.h"
#include "game/program/chars3/chars3_shared.h"
#include "game/program/chars3/slot28_character.h"
#include "game/program/players/players_data.h"

#include <initializer_list>

namespace board {

namespace {

using D28 = Slot28Data;

constexpr u32 kSlot = 28;

constexpr u32 fx(double v) {
    return static_cast<u32>(static_cast<s32>(v * 65536.0));
}

void writeLongs(u32 offset, std::initializer_list<double> values) {
    for (const double v : values) {
        writeConvertedLong(kChars3DataSectionOffset + offset, fx(v));
        offset += 4;
    }
}

void writeMovement() {
    // Walking by table A (level 0), B (any other level), C (level -1): forward, back.
    constexpr u32 kWalk[3][2] = {{fx(-4.125), fx(3.25)}, {fx(-4.25), fx(3.375)}, {fx(-4.1875), fx(3.3125)}};
    // The same four jumps at every level: vx, vy, ax, ay.
    constexpr u32 kJumps[4][4] = {{0, fx(12.125), 0, fx(-0.65625)},
                                  {0, fx(12.125), 0, fx(-0.65625)},
                                  {fx(-5.5), fx(12.25), fx(0.0625), fx(-0.65625)},
                                  {fx(5.0), fx(12.0), fx(-0.0625), fx(-0.65625)}};
    writeChars2SlotMovement(kSlot, kWalk, kJumps);
}

// --- stand-in data, until the character's own arrives: every animation is the neutral one (its
// cues 1, 0x80, 0; +0x34 up on its first frame), or one whose cues come when a phase waits for
// them; the moves that strike carry the hit attack ---

using namespace standin;

// The stand-in writers count from the first characters' section; ours lies below it.
constexpr u32 fromChars1Section(u32 offset) {
    return kChars3DataSectionOffset - kChars1DataSectionOffset + offset;
}

constexpr u32 kAttackRecords = 100; // the throws and slams name records up to 97
constexpr u32 kAttackFrames = 31;   // frames 0 to 30
constexpr u32 kFrameSounds = 21;    // the moves ask for entries up to 20

Layout writeStandIn(Writer& w) {
    Layout l = writeBoxesAndTables(w, kAttackRecords, {1, 45, 46, 47, 63, 64, 97}, kAttackFrames,
                                   kFirstCancelWindow, kAnimationsPerTable, kFrameSounds);
    const u32 neutral = w.animation({{.event = 1, .cue = 1}, {.cue = 0x80}, {.cue = 0}});
    const u32 strike = w.animation({{.event = 1, .cue = 1}, {.cue = 0x80, .attack = kHitAttack}, {.cue = 0}});
    const u32 attack = w.animation({{.duration = 4, .event = 1, .cue = 1},
                                    {.duration = 3, .cue = 0x80, .attack = kHitAttack},
                                    {.duration = 6, .cue = kRecoveryCue}});
    // The back flip lands in its long quiet frame, then hops again on cue 2.
    const u32 backFlip = w.animation(
        {{.event = 1, .cue = 1}, {.cue = 0x80}, {.duration = 40, .cue = 0}, {.cue = 2}, {.cue = 0}});
    // The dive grab from low hangs once it falls: its cue comes after the hop's rise.
    const u32 diveGrab = w.animation({{.duration = 24, .event = 1, .cue = 0}, {.cue = 1}, {.cue = 0}});
    // The super grab's bounces and its last rise take their cue once falling.
    const u32 bounce =
        w.animation({{.duration = 14, .event = 1, .cue = 0}, {.duration = 40, .cue = 1}, {.cue = 0}});
    const u32 lastRise =
        w.animation({{.duration = 40, .event = 1, .cue = 0}, {.duration = 60, .cue = 1}, {.cue = 0}});
    // The leap kick's first arc ends on a cue after its take-off.
    const u32 leapKick = w.animation({{.event = 1, .cue = 1},
                                      {.duration = 4, .cue = 0},
                                      {.duration = 30, .cue = 1, .attack = kHitAttack},
                                      {}});
    // The strike grab's strike hits after its active frames have begun.
    const u32 strikeGrab = w.animation(
        {{.event = 1, .cue = 1}, {.cue = 0}, {.duration = 6, .cue = 0, .attack = kHitAttack}, {.cue = 0}});
    const auto n = [&] { return w.animation(w.framesOf(neutral)); };
    const auto s = [&] { return w.animation(w.framesOf(strike)); };
    const auto k = [&] { return w.animation(w.framesOf(leapKick)); };
    writeAnimationTable(w, 0, l.table0, neutral, {});
    writeAnimationTable(
        w, 1, l.table1, neutral,
        {{1, n()},  {3, n()},       {4, n()},  {5, n()},  {6, n()},     {7, n()},         {8, s()},
         {10, s()}, {11, backFlip}, {12, n()}, {13, n()}, {14, s()},    {15, s()},        {16, s()},
         {17, n()}, {18, n()},      {19, n()}, {20, n()}, {21, s()},    {22, s()},        {23, s()},
         {24, n()}, {25, diveGrab}, {26, s()}, {27, s()}, {28, s()},    {29, n()},        {30, n()},
         {31, n()}, {32, n()},      {33, s()}, {34, n()}, {35, bounce}, {36, lastRise},   {37, s()},
         {38, s()}, {39, s()},      {41, s()}, {42, s()}, {43, s()},    {44, s()},        {45, s()},
         {46, n()}, {49, leapKick}, {50, k()}, {51, k()}, {52, n()},    {55, strikeGrab}, {56, n()},
         {57, n()}});
    writeAnimationTable(w, 2, l.table2, neutral, {});
    writeAnimationTable(w, 3, l.attackFrames, attack, {}, kAttackFrames);
    writeAnimationBlock(w, l);
    return l;
}

// A script that walks in and asks for each move in turn (the grabs start from their dives, the
// counters from the core).
constexpr u8 kScriptMoves[] = {kS28BackFlipHop,   kS28BackHop,        kS28HoppingAdvance,  kS28WallLeapDive,
                               kS28WallLeapGlide, kS28PairActivation, kS28WallLeapSuper,   kS28Button15Move,
                               kS28RisingLeap,    kS28GaugeLeapKick,  kS28GaugeStrikeGrab, kS28HoverAmbush};

void writeColumn28() {
    Writer writer(fromChars1Section(D28::kStandIn), fromChars1Section(D28::kEnd));
    const Layout layout = writeStandIn(writer);
    const u32 scripts =
        writeCpuScripts(kSlot, kScriptMoves, {.antiAir = {kS28RisingLeap}, .close = {kS28GaugeStrikeGrab}});
    const RoutineRow routines[] = {
        {CharacterRow::commandInputRow, &commandInput28},
        {CharacterRow::normalAttackRow, &groundAttackDispatch28},
        {CharacterRow::commandMoveRow, &specialMoveDispatch28},
        {CharacterRow::cpuCommandMoveRow, &specialMoveDispatch28},
        {CharacterRow::airAttackRow, &chars3::startAirAttack},
        {CharacterRow::counterMoveRowAir, &counterStart28},
        {CharacterRow::counterMoveRowGround, &counterStartB28},
        {CharacterRow::roundStartHookRow, &setupHook28},
        {CharacterRow::throwRoutineRowHuman, &throwDispatch28},
        {CharacterRow::throwRoutineRowCpu, &throwDispatch28},
        {CharacterRow::victoryRoutineRow, &winPoseDispatch28},
        {CharacterRow::roundEndPoseRow, &roundEndPoseDispatch28},
        {CharacterRow::introRoutineRow, &animateThenPlainNeutral},
        {CharacterRow::cpuMoveChecks, &cpuHook28},
    };
    writeColumn(kSlot, routines, layout, scripts);
}

} // namespace

void writeSlot28Tables() {
    writeMovement();
    writeLongs(D28::kBackFlipStart, {-3.0, 10.0, 0, -0.625});
    writeLongs(D28::kBackHopStart, {-1.75, 8.75, 0, -0.625});
    writeLongs(D28::kAdvanceHop, {5.0, 8.0, 0, -1.0});
    writeLongs(D28::kGlide, {16.0, -2.0, -0.34375, 0.0625,   //
                             16.0, -4.0, -0.34375, 0.109375, //
                             16.0, -6.0, -0.34375, 0.1953125});
    writeConvertedWords(kChars3DataSectionOffset + D28::kGlideHeights, {96, 64, 48});
    writeLongs(D28::kRisingTakeOff, {2.0, -0.03125, 6.0, -0.375,   //
                                     3.0, -0.046875, 7.0, -0.4375, //
                                     4.0, -0.078125, 8.0, -0.5});
    // The fourth row is the pair strength 4's vy, ay come from.
    writeLongs(D28::kFirstArc, {2.0, -0.03125, 3.0, -0.046875,  //
                                3.0, -0.046875, 4.0, -0.078125, //
                                4.0, -0.078125, 2.0, -0.03125,  //
                                0, 0, 2.0, -0.03125});
    writeLongs(D28::kSecondArc, {2.0, -0.03125, 6.0, -0.375,   //
                                 3.0, -0.046875, 7.0, -0.4375, //
                                 4.0, -0.078125, 8.0, -0.5});
    writeConvertedBytes(kChars3DataSectionOffset + D28::kKickProtection, {4, 13, 27, 0});
    writeConvertedBytes(kChars3DataSectionOffset + D28::kSlamAttacks, {58, 57, 60, 59, 62, 61});
    writeConvertedWords(kChars3DataSectionOffset + D28::kHoverTargets,
                        {-80, 112, -80, 88, -80, 64, -80, 40, 80, 112, 80, 88, 80, 64, 80, 40, //
                         0,   112, 0,   88, 0,   64, 0,   40});
    writeConvertedBytes(kChars3DataSectionOffset + D28::kHoverChoice,
                        {0, 1, 2, 3, 4, 5, 6,  7,  8, 9, 10, 11, 0, 1, 2, 3, //
                         4, 5, 6, 7, 8, 9, 10, 11, 0, 1, 2,  3,  4, 5, 6, 7});
    writeConvertedBytes(kChars3DataSectionOffset + D28::kWinPoseChoice,
                        {0, 4, 3, 2, 1, 0, 4, 3, 2, 1, 0, 4, 3, 2, 1, 0});
    writeConvertedBytes(kChars3DataSectionOffset + D28::kWinPoseAnimation,
                        {0x23, 0x24, 0x24, 0x26, 0x27, 0x23, 0x23, 0x25, 0x25, 0x26, 0x27, 0x23});
    writeConvertedWords(kChars3DataSectionOffset + D28::kStandLimit, {32, 48, 64});
    static_assert(D28::kTablesEnd <= D28::kStandIn);
    writeColumn28();
}

} // namespace board
