#include "game/program/base/converted_game_data.h"
#include "game/program/chars1/character_shared.h"
#include "game/program/chars1/chars1_data.h"
#include "game/program/chars1/generic_character.h"
#include "game/program/chars1/stand_in_data.h"
#include "game/program/chars2/chars2_data.h"
#include "game/program/chars3/slot27_character.h"
#include "game/program/players/character_services.h"
#include "game/program/players/players_data.h"

#include <initializer_list>

// The file's own steps.
namespace board::slot27::data {

namespace {

constexpr u32 kSlot = 27;

constexpr u32 fx(double v) {
    return static_cast<u32>(static_cast<s32>(v * 65536.0));
}

void writeMovement() {
    // Walking by table A (level 0), B (any other level), C (level -1): forward, back.
    constexpr u32 kWalk[3][2] = {{fx(-2.75), fx(2.125)}, {fx(-2.875), fx(2.25)}, {fx(-2.8125), fx(2.1875)}};
    // The jump sets (vx, vy, ax, ay), the same at every level.
    constexpr u32 kJumps[4][4] = {{0, fx(6.875), 0, fx(-0.359375)},
                                  {0, fx(7.0), 0, fx(-0.359375)},
                                  {fx(-3.5), fx(7.0), fx(0.01953125), fx(-0.359375)},
                                  {fx(4.0), fx(7.125), fx(-0.01953125), fx(-0.359375)}};
    writeChars2SlotMovement(kSlot, kWalk, kJumps);
}

using D27 = Slot27Data;

void writeTables() {
    constexpr u32 at = kChars3DataSectionOffset;
    writeConvertedBytes(at + D27::kStandingPoses, {6, 7, 8, 7, 6, 7, 6, 8});
    writeConvertedBytes(at + D27::kCrouchingPoses, {9, 10, 9, 10, 9, 10, 9, 10});
    u32 offset = D27::kDashSpeed;
    for (const double v : {4.0, 5.0, 4.0}) {
        writeConvertedLong(at + offset, fx(v));
        offset += 4;
    }
    writeConvertedBytes(at + D27::kThrownPower, {2, 3, 3});
    const auto longs = [&](u32 table, std::initializer_list<double> values) {
        for (const double v : values) {
            writeConvertedLong(at + table, fx(v));
            table += 4;
        }
    };
    longs(D27::kRushSpeed, {5.0, 6.0, 7.0});
    longs(D27::kRushSlowing, {-0.375, -0.5, -0.625});
    writeConvertedBytes(at + D27::kRushSafe, {11, 12, 13, 0});
    writeConvertedBytes(at + D27::kFollowUpCues, {1, 2, 3});
    writeConvertedBytes(at + D27::kRisingSafe, {4, 20, 27, 0});
    longs(D27::kStepVelocity, {0, 0, -2.0, 0, -4.0, 0.5});
    longs(D27::kModeJumps, {-4.5, 7.125, -0.01953125, -0.390625, 0, 6.875, 0, -0.390625, //
                            3.5, 7.0, 0.01953125, -0.390625});
    writeConvertedWords(at + D27::kModeFrames, {300, 420, 600});
    writeConvertedBytes(at + D27::kModeSafe, {10, 11, 16, 0});
    writeConvertedWords(at + D27::kFarDistance, {48, 56, 40});
    writeConvertedBytes(at + D27::kPoseChoice, {10, 2, 2, 4, 2, 2, 10, 2, 2, 10, 2, 10, 10, 2, 10, 12});
    static_assert(D27::kTablesEnd <= D27::kStandIn);
}

// --- stand-in data, until the character's own arrives: every animation is the neutral one (its
// cues 1, 0x80, 0; +0x34 up on its first frame), or one whose cues come when a step waits for
// them; the moves that strike carry the hit attack ---

using namespace standin;

// The stand-in writers count from the first characters' section; ours lies below it.
constexpr u32 fromChars1Section(u32 offset) {
    return kChars3DataSectionOffset - kChars1DataSectionOffset + offset;
}

constexpr u32 kAttackRecords = 0x62; // the grab of the stance mode is record 0x61
constexpr u32 kAttackFrames = 0x2F;  // frames 0 to 0x2E
constexpr u32 kAnimations = 0x42;    // the walk-in plays table 0 to animation 0x41

Layout writeStandIn(Writer& w) {
    Layout l = writeBoxesAndTables(w, kAttackRecords, {1, 0x21, 0x22, 0x23, 0x24, 0x61}, kAttackFrames,
                                   kFirstCancelWindow, kAnimations);
    const u32 neutral = w.animation({{.event = 1, .cue = 1}, {.cue = 0x80}, {.cue = 0}});
    const u32 strike = w.animation({{.event = 1, .cue = 1}, {.cue = 0x80, .attack = kHitAttack}, {.cue = 0}});
    const u32 attack = w.animation({{.duration = 4, .event = 1, .cue = 1},
                                    {.duration = 3, .cue = 0x80, .attack = kHitAttack},
                                    {.duration = 6, .cue = kRecoveryCue}});
    // The rising attack takes off on a cue once its flash and the high jump's hop are over.
    const u32 rising =
        w.animation({{.event = 1}, {}, {.duration = 20}, {.duration = 2, .cue = 1}, {.duration = 60}});
    // The reversal's rush, grab and impact each wait for a cue.
    const u32 reversal = w.animation({{.cue = 1}, {.cue = 1}, {.cue = 1, .attack = kHitAttack}, {}});
    // The rush's follow-up counts up to four cues.
    const u32 followUp =
        w.animation({{.cue = 1, .attack = kHitAttack}, {.cue = 1}, {.cue = 1}, {.cue = 1}, {}});
    // The wind-ups a held button keeps going spend a charge on each of four cues.
    const u32 charge = w.animation({{.cue = 1}, {.cue = 1}, {.cue = 1}, {.cue = 1}, {}});
    const auto c = [&] { return w.animation(w.framesOf(charge)); };
    const auto f = [&] { return w.animation(w.framesOf(followUp)); };
    const auto s = [&] { return w.animation(w.framesOf(strike)); };
    const auto r = [&] { return w.animation(w.framesOf(rising)); };
    writeAnimationTable(w, 0, l.table0, neutral, {}, kAnimations);
    // The slam rises on a cue, falls with the opponent on a quiet frame, then releases on a cue: a
    // neutral frame's end would leave the release waiting for good.
    const u32 slam = w.animation({{.cue = 1}, {.duration = 30}, {.cue = 1}, {.duration = 6}});
    writeAnimationTable(w, 1, l.table1, neutral,
                        {{30, slam},   {14, s()},   {15, s()},        {16, s()},   {18, s()},
                         {19, s()},    {20, s()},   {0x18, reversal}, {0x19, s()}, {31, s()},
                         {32, s()},    {33, s()},   {34, followUp},   {35, f()},   {36, f()},
                         {40, rising}, {41, r()},   {42, r()},        {0x32, s()}, {0x33, s()},
                         {0x34, s()},  {0x35, s()}, {0x36, s()},      {0x3A, s()}, {0x15, charge},
                         {0x16, c()},  {0x17, c()}});
    writeAnimationTable(w, 2, l.table2, neutral, {});
    // The strong leaping kick takes off, and the medium crouching kick slides, once the cue is
    // clear: their frames end on a quiet one.
    const u32 leap = w.animation({{.duration = 4, .event = 1, .cue = 1},
                                  {.duration = 3, .cue = 0x80, .attack = kHitAttack},
                                  {.duration = 6}});
    writeAnimationTable(w, 3, l.attackFrames, attack, {{0x1F, leap}, {0x10, w.animation(w.framesOf(leap))}},
                        kAttackFrames);
    writeAnimationBlock(w, l);
    return l;
}

// A script that walks in and asks for each move in turn; the dive needs a jump, the reversals come
// from the core, the stance mode is the rush for the computer.
constexpr u8 kScriptMoves[] = {kS27ThrownProjectile, kS27DashAttack, kS27ChargedProjectile,
                               kS27Button15,         kS27PairMove,   kS27RushingGauge,
                               kS27RisingGauge,      kS27Command29,  kS27StanceMode};

void writeColumn27() {
    Writer writer(fromChars1Section(Slot27Data::kStandIn), fromChars1Section(Slot27Data::kEnd));
    const Layout layout = writeStandIn(writer);
    const u32 scripts = writeCpuScripts(
        kSlot, kScriptMoves,
        {.projectiles = {kS27ThrownProjectile, kS27ChargedProjectile}, .antiAir = {kS27RisingGauge}});
    const RoutineRow routines[] = {
        {CharacterRow::commandInputRow, &slot27CommandInput},
        {CharacterRow::normalAttackRow, &slot27NormalAttack},
        {CharacterRow::commandMoveRow, &slot27MoveDispatch},
        {CharacterRow::cpuCommandMoveRow, &slot27CpuMoveDispatch},
        {CharacterRow::airAttackRow, &slot27StartAirAttack},
        {CharacterRow::counterMoveRowAir, &slot27StartAirReversal},
        {CharacterRow::counterMoveRowGround, &slot27StartGroundReversal},
        {CharacterRow::roundStartHookRow, &slot27RoundSetup},
        {CharacterRow::throwRoutineRowHuman, &slot27Throw},
        {CharacterRow::throwRoutineRowCpu, &slot27CpuThrow},
        {CharacterRow::victoryRoutineRow, &slot27WinPose},
        {CharacterRow::roundEndPoseRow, &runStandardRoundEndPose},
        {CharacterRow::introRoutineRow, &slot27RoundIntro},
        {CharacterRow::cpuMoveChecks, &slot27CpuMoveCheck},
    };
    writeColumn(kSlot, routines, layout, scripts);
}

} // namespace

} // namespace board::slot27::data

namespace board {

void writeSlot27Character() {
    slot27::data::writeMovement();
    slot27::data::writeTables();
    slot27::data::writeColumn27();
}

} // namespace board
