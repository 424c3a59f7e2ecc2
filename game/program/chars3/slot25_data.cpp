#include "game/program/base/board_memory.h"
#include "game/program/base/converted_game_data.h"
#include "game/program/chars1/character_shared.h"
#include "game/program/chars1/chars1_data.h"
#include "game/program/chars1/generic_character.h"
#include "game/program/chars1/stand_in_data.h"
#include "game/program/chars2/chars2_data.h"
#include "game/program/chars3/slot25_character.h"
#include "game/program/players/character_services.h"
#include "game/program/players/players_data.h"

#include <initializer_list>

// The file's own steps.
namespace board::slot25::data {

namespace {

constexpr u32 kSlot = 25;

constexpr u32 fx(double v) {
    return static_cast<u32>(static_cast<s32>(v * 65536.0));
}

void writeMovement() {
    // Walking by table A (level 0), B (any other level), C (level -1): forward, back.
    constexpr u32 kWalk[3][2] = {{fx(-2.25), fx(1.875)}, {fx(-2.375), fx(2.0)}, {fx(-2.3125), fx(1.9375)}};
    // The jump sets (vx, vy, ax, ay), the same at every level.
    constexpr u32 kJumps[4][4] = {{0, fx(11.125), 0, fx(-0.5625)},
                                  {0, fx(11.125), 0, fx(-0.5625)},
                                  {fx(-3.5), fx(11.0), fx(0.01953125), fx(-0.5625)},
                                  {fx(3.59375), fx(11.25), fx(-0.01953125), fx(-0.5625)}};
    writeChars2SlotMovement(kSlot, kWalk, kJumps);
}

using D25 = Slot25Data;

constexpr u32 at(u32 offset) {
    return kChars3DataSectionOffset + offset;
}

void writeTables() {
    // The near versions' distances by strength: punches, then kicks.
    writeConvertedWords(at(D25::kNearLimit), {80, 80, 80, 64, 48, 64});
    writeConvertedWords(at(D25::kEntranceStart), {448, -64});
    writeConvertedWords(at(D25::kEntranceSide), {96, 288});
    writeConvertedWords(at(D25::kLandingOffsets),
                        {-72, -56, -40, -24, -8, 8, 24, 40, 56, 72, -72, -40, -8, 24, 56, 72});
    writeConvertedBytes(at(D25::kPoseChoice), {2, 10, 6, 2, 4, 12, 8, 4, 6, 2, 10, 6, 8, 4, 12, 8});
    // Poses 2 to 14; pose 12 runs its own table and draws 0x26.
    writeConvertedBytes(at(D25::kPoseAnimation), {0x24, 0x25, 0x27, 0x23, 0x23, 0x26, 0x24});
    writeConvertedBytes(at(D25::kLastPoseVariant), {0, 1, 2, 3, 4, 5, 0, 1, 0, 1, 2, 3, 4, 5, 3, 4});
    // The rival entrance's palette base: the display's own until the slot's colours land.
    writeConvertedLong(at(D25::kEntranceRecord), boardAddress(0x48000));
    constexpr double kLaunch[2][3][4] = {
        {{9.0, -0.4375, 8.5, -0.375}, {10.0, -0.4375, 9.5, -0.375}, {22.0, -1.875, 14.0, -0.375}},
        {{4.0, -0.25, 8.5, -0.5}, {10.0, -0.4375, 9.5, -0.59375}, {20.0, -1.0, 14.0, -0.90625}}};
    u32 a = at(D25::kDiveLaunch);
    for (const auto& level : kLaunch)
        for (const auto& row : level)
            for (const double v : row) {
                writeConvertedLong(a, fx(v));
                a += 4;
            }
    a = at(D25::kReversalLaunch);
    for (const double v : {10.0, -0.4375, 14.0, -0.75}) {
        writeConvertedLong(a, fx(v));
        a += 4;
    }
    writeConvertedBytes(at(D25::kVolleyCount), {2, 4, 6, 0});
    writeConvertedBytes(at(D25::kFirstCredit), {2, 0, 0, 0});
    writeConvertedBytes(at(D25::kCredit), {127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 5,   2,
                                           127, 127, 127, 127, 127, 127, 8,   5,   2,   0,   127, 127});
    writeConvertedWords(at(D25::kDiveAllowance), {2, 3, 4});
    writeConvertedBytes(at(D25::kRushCount), {0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
    writeConvertedWords(at(D25::kRushMinimum), {0, 3, 6});
    for (u32 i = 0; i < 3; ++i)
        writeConvertedLong(at(D25::kDashSpeed + 4 * i), fx(6.0 + 2.0 * i));
    writeConvertedWords(at(D25::kDashTime), {25, 25, 60});
    const auto longs = [](u32 offset, std::initializer_list<double> values) {
        for (const double v : values) {
            writeConvertedLong(at(offset), fx(v));
            offset += 4;
        }
    };
    longs(D25::kChargeHop, {0, 0, 6.0, -0.65625, 0.5, 0, 8.0, -0.65625, 1.0, 0, 10.0, -0.65625});
    writeConvertedBytes(at(D25::kChargeSafe), {4, 16, 35, 0});
    longs(D25::kLaunchSpeed, {7.0, 9.0, 12.0, 8.0, 10.0, 13.0, 9.0, 11.0, 14.0});
    writeConvertedBytes(at(D25::kFlightHits), {1, 2, 3});
    longs(D25::kBackHop, {-5.0, 0.1875, 3.0, -0.4375});
    longs(D25::kLeap,
          {5.5, -0.109375, 6.0, -0.40625, 8.0, -0.171875, 9.0, -0.5625, 9.0, -0.1875, 10.0, -0.578125});
    longs(D25::kRebound, {-2.0, 0.015625, 4.5, -0.3125});
    writeConvertedWords(at(D25::kLandingWait), {1, 2, 3});
    // Entry i has its low 22 + (i + 1) / 3 bits set.
    for (u32 i = 0; i < 32; ++i) {
        const u32 bits = 22 + (i + 1) / 3;
        writeConvertedLong(at(D25::kEndChance + 4 * i), bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1);
    }
    static_assert(D25::kTablesEnd <= D25::kStandIn);
}

// --- stand-in data, until the character's own arrives: every animation is the neutral one (its
// cues 1, 0x80, 0; +0x34 up on its first frame), or one whose cues come when a step waits for
// them; the moves that strike carry the hit attack ---

using namespace standin;

// The stand-in writers count from the first characters' section; ours lies below it.
constexpr u32 fromChars1Section(u32 offset) {
    return kChars3DataSectionOffset - kChars1DataSectionOffset + offset;
}

constexpr u32 kAttackRecords = 143; // records 0 to 142
constexpr u32 kAttackFrames = 32;   // frames 0 to 31
constexpr u32 kAnimations = 67;     // the entrances and the last win pose draw up to 66 of table 0

Layout writeStandIn(Writer& w) {
    Layout l = writeBoxesAndTables(w, kAttackRecords, {1, 39, 59, 70}, kAttackFrames, kFirstCancelWindow,
                                   kAnimations);
    const u32 neutral = w.animation({{.event = 1, .cue = 1}, {.cue = 0x80}, {.cue = 0}});
    const u32 attack = w.animation({{.duration = 4, .event = 1, .cue = 1},
                                    {.duration = 3, .cue = 0x80, .attack = kHitAttack},
                                    {.duration = 6, .cue = kRecoveryCue}});
    // Button 15's move ends on its third cue.
    const u32 threeCues =
        w.animation({{.event = 1, .cue = 1}, {.cue = 1, .attack = kHitAttack}, {.cue = 1}, {}});
    // The back hop takes off on a cue, flies on quiet frames and leaps on a cue after it lands,
    // whichever frame the landing finds.
    const u32 hop =
        w.animation({{.cue = 1}, {.duration = 8}, {.cue = 1}, {.cue = 1, .attack = kHitAttack}, {}});
    const auto h = [&] { return w.animation(w.framesOf(hop)); };
    // The dive's fall moves only on frames with a cue: its last frame holds one until it lands.
    const u32 fall = w.animation({{.cue = 1, .attack = kHitAttack}, {.cue = 1, .attack = kHitAttack}});
    const auto f = [&] { return w.animation(w.framesOf(fall)); };
    // The hover lifts off on its second frame and holds a quiet frame through its rise and hover;
    // then it loops, and each pass through its linked frame fires one volley: a pass gives a human
    // time for the most presses a volley's credit asks.
    const u32 hover =
        w.animation({{.cue = 1}, {.duration = 200}, {.duration = 19}, {.duration = 1, .loopTo = 2}});
    // The flight strikes on every frame of its launch.
    const u32 launch =
        w.animation({{.cue = 1, .attack = kHitAttack}, {.duration = 40, .attack = kHitAttack}});
    const auto l2 = [&] { return w.animation(w.framesOf(launch)); };
    writeAnimationTable(w, 0, l.table0, neutral, {}, kAnimations);
    writeAnimationTable(w, 1, l.table1, neutral,
                        {{21, hop},
                         {23, h()},
                         {25, h()},
                         {28, fall},
                         {30, f()},
                         {32, f()},
                         {36, hover},
                         {50, threeCues},
                         {52, launch},
                         {54, l2()},
                         {56, l2()}},
                        kAnimations);
    writeAnimationTable(w, 2, l.table2, neutral, {}, kAnimations);
    writeAnimationTable(w, 3, l.attackFrames, attack, {}, kAttackFrames);
    writeAnimationBlock(w, l);
    return l;
}

// A script that walks in and asks for each move in turn; the reversals come from the core.
constexpr u8 kScriptMoves[] = {kS25Move06, kS25Move08, kS25Move0A, kS25Move0C, kS25Move0E,
                               kS25Move10, kS25Move12, kS25Move00, kS25Move02, kS25Move04};

void writeColumn25() {
    Writer writer(fromChars1Section(D25::kStandIn), fromChars1Section(D25::kEnd));
    const Layout layout = writeStandIn(writer);
    const u32 scripts = writeCpuScripts(kSlot, kScriptMoves);
    const RoutineRow routines[] = {
        {CharacterRow::commandInputRow, &slot25CommandInput},
        {CharacterRow::normalAttackRow, &slot25Action0A},
        {CharacterRow::commandMoveRow, &slot25SpecialMove},
        {CharacterRow::cpuCommandMoveRow, &slot25SpecialMove},
        {CharacterRow::airAttackRow, &slot25AirAttackStart},
        {CharacterRow::counterMoveRowAir, &slot25EnterMove16},
        {CharacterRow::counterMoveRowGround, &slot25EnterMove14},
        {CharacterRow::roundStartHookRow, &slot25RoundSetup},
        {CharacterRow::throwRoutineRowHuman, &slot25Throw},
        {CharacterRow::throwRoutineRowCpu, &slot25Throw},
        {CharacterRow::victoryRoutineRow, &slot25WinPose},
        {CharacterRow::roundEndPoseRow, &runStandardRoundEndPose},
        {CharacterRow::introRoutineRow, &slot25RoundIntro},
        {CharacterRow::cpuMoveChecks, &slot25CpuMoveTest},
    };
    writeColumn(kSlot, routines, layout, scripts);
}

} // namespace

} // namespace board::slot25::data

namespace board {

void writeSlot25Character() {
    slot25::data::writeMovement();
    slot25::data::writeTables();
    slot25::data::writeColumn25();
}

} // namespace board
