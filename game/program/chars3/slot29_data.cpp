#include "game/program/base/converted_game_data.h"
#include "game/program/base/routine.h"
#include "game/program/chars1/character_shared.h"
#include "game/program/chars1/chars1_data.h"
#include "game/program/chars1/generic_character.h"
#include "game/program/chars1/stand_in_data.h"
#include "game/program/chars2/chars2_data.h"
#include "game/program/chars3/chars3_shared.h"
#include "game/program/chars3/slot29_character.h"
#include "game/program/players/character_services.h"
#include "game/program/players/players_data.h"

#include <initializer_list>
#include <utility>

namespace board {

// The file's own steps, apart from the other slot files' in a unity batch.
namespace data29 {
namespace {

using D29 = Slot29Data;
using namespace standin;

constexpr u32 kSlot = 29;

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
    constexpr u32 kWalk[3][2] = {{fx(-4.0), fx(3.0)}, {fx(-4.125), fx(3.125)}, {fx(-4.0625), fx(3.0625)}};
    // The same four jumps at every level: vx, vy, ax, ay.
    constexpr u32 kJumps[4][4] = {{0, fx(7.125), 0, fx(-0.3125)},
                                  {0, fx(7.125), 0, fx(-0.3125)},
                                  {fx(-3.46875), fx(7.921875), fx(0.01953125), fx(-0.375)},
                                  {fx(4.0), fx(7.25), fx(-0.01953125), fx(-0.3125)}};
    writeChars2SlotMovement(kSlot, kWalk, kJumps);
}

void writeTables() {
    writeLongs(D29::kDash, {3.0, -0.0625, 4.0, -0.09375, 5.0, -0.125});
    writeLongs(D29::kLeap, {5.0, -0.0625, 5.0, -0.34375,  //
                            6.0, -0.09375, 6.0, -0.40625, //
                            8.0, -0.125, 7.0, -0.46875});
    writeLongs(D29::kRise, {3.0, -0.03125, 7.0, -0.28125, //
                            4.0, -0.0625, 7.0, -0.28125,  //
                            5.0, -0.125, 7.0, -0.28125});
    writeConvertedBytes(kChars3DataSectionOffset + D29::kDashProtection, {5, 16, 28, 0});
    writeConvertedBytes(kChars3DataSectionOffset + D29::kRiseProtection, {4, 8, 12, 0});
    writeConvertedBytes(kChars3DataSectionOffset + D29::kFollowUpChoice,
                        {2, 2, 2, 2,  2,  2,  2, 2,  4,  4,  4,  6,  6,  6,  2, 16, //
                         8, 8, 8, 10, 10, 10, 2, 16, 12, 12, 12, 14, 14, 14, 2, 16});
    // Entries 2i and 2i + 1: 2^(9 + i) - 1.
    for (u32 i = 0; i < kS29ChanceRows / 2; ++i)
        for (u32 j = 0; j < 2; ++j)
            writeConvertedLong(kChars3DataSectionOffset + D29::kChance + 4 * (2 * i + j),
                               (1u << (9 + i)) - 1);
    writeConvertedBytes(kChars3DataSectionOffset + D29::kRandomStrength, {0, 2, 4, 4});
    writeConvertedBytes(kChars3DataSectionOffset + D29::kWinPoseChoice,
                        {0, 0, 0, 4, 1, 1, 1, 4, 2, 2, 2, 4, 3, 3, 3, 4});
    writeConvertedBytes(kChars3DataSectionOffset + D29::kWinPoseAnimation, {35, 36, 37, 37, 37, 37});
    writeConvertedWords(kChars3DataSectionOffset + D29::kStandLimit, {32, 32, 88});
    writeConvertedWords(kChars3DataSectionOffset + D29::kKickLimit, {32, 64, 88});
    static_assert(D29::kTablesEnd <= D29::kStandIn);
}

// --- stand-in data, until the character's own arrives: every animation is the neutral one (its
// cues 1, 0x80, 0; +0x34 up on its first frame), or one whose cues come when a phase waits for
// them; the moves that strike carry the hit attack; the stances carry the counter codes ---

// The stand-in writers count from the first characters' section; ours lies below it.
constexpr u32 fromChars1Section(u32 offset) {
    return kChars3DataSectionOffset - kChars1DataSectionOffset + offset;
}

constexpr u32 kAttackRecords = 110; // the throws name records up to 108
constexpr u32 kAttackFrames = 31;   // frames 0 to 30
constexpr u32 kFrameSounds = 21;    // the counter asks for entries up to 20
constexpr u32 kAnimations = 80;     // the moves name animations up to 74
constexpr u8 kCounterCode = 7, kCrouchCounterCode = 8;

Layout writeStandIn(Writer& w) {
    Layout l = writeBoxesAndTables(w, kAttackRecords, {1, 27, 29, 31, 101, 102, 103, 105, 107, 108},
                                   kAttackFrames, kFirstCancelWindow, kAnimations, kFrameSounds);
    // The ground throw's impacts carry stun bonuses that tell them apart.
    for (const auto& [record, bonus] : {std::pair<u32, u8>{1, 1}, {27, 2}, {107, 3}, {108, 4}})
        writeConvertedByte(kChars1DataSectionOffset + l.boxSet + 0x40 + AttackRecord::kSize * record +
                               AttackRecord::kStunBonus,
                           bonus);
    const u32 neutral = w.animation({{.event = 1, .cue = 1}, {.cue = 0x80}, {.cue = 0}});
    const u32 strike = w.animation({{.event = 1, .cue = 1}, {.cue = 0x80, .attack = kHitAttack}, {.cue = 0}});
    const u32 attack = w.animation({{.duration = 4, .event = 1, .cue = 1},
                                    {.duration = 3, .cue = 0x80, .attack = kHitAttack},
                                    {.duration = 6, .cue = kRecoveryCue}});
    // The dashes: quiet frames for a follow-up press, then the cue that starts it.
    const u32 dash = w.animation({{.duration = 8, .cue = 0},
                                  {.duration = 2, .event = 1, .cue = 1},
                                  {.duration = 8, .cue = 0, .attack = kHitAttack},
                                  {.cue = 1},
                                  {.cue = 0}});
    // Button 15's opening counts nine cues.
    const u32 nineCues = w.animation({{.duration = 1, .event = 1, .cue = 1},
                                      {.duration = 1, .cue = 1},
                                      {.duration = 1, .cue = 1},
                                      {.duration = 1, .cue = 1},
                                      {.duration = 1, .cue = 1},
                                      {.duration = 1, .cue = 1},
                                      {.duration = 1, .cue = 1},
                                      {.duration = 1, .cue = 1},
                                      {.duration = 1, .cue = 1},
                                      {.duration = 1, .cue = 1},
                                      {.cue = 0}});
    // The stances counter on their frames' codes.
    const u32 punchStance = w.animation({{.duration = 20, .event = 1, .guardCode = kCounterCode},
                                         {.duration = 20, .guardCode = kCounterCode},
                                         {.cue = 0}});
    const u32 kickStance = w.animation({{.duration = 20, .event = 1, .guardCode = kCrouchCounterCode},
                                        {.duration = 20, .guardCode = kCrouchCounterCode},
                                        {.cue = 0}});
    // The gauge dash strike: its effect on a cue, the active part until the cue clears, then the
    // lunge on the next cue.
    const u32 lunge = w.animation({{.event = 1, .cue = 1},
                                   {.cue = 0x80, .attack = kHitAttack},
                                   {.cue = 0},
                                   {.cue = 1, .attack = kHitAttack},
                                   {.cue = 0}});
    // The command grab: two positive cues, then a negative one.
    const u32 grabHold = w.animation({{.cue = 1}, {.cue = 1}, {.cue = 0x80}, {.cue = 0}});
    const auto n = [&] { return w.animation(w.framesOf(neutral)); };
    const auto s = [&] { return w.animation(w.framesOf(strike)); };
    const auto d = [&] { return w.animation(w.framesOf(dash)); };
    writeAnimationTable(w, 0, l.table0, neutral,
                        {{19, n()}, {34, w.animation(w.framesOf(nineCues))}, {64, n()}, {65, n()}, {66, n()}},
                        kAnimations);
    // Copies only where a number must be told from another; the rest share.
    writeAnimationTable(
        w, 1, l.table1, neutral,
        {{1, n()},          {7, strike},      {10, strike}, {11, nineCues}, {13, strike}, {14, strike},
         {15, punchStance}, {16, kickStance}, {17, n()},    {18, dash},     {19, dash},   {20, dash},
         {21, d()},         {22, d()},        {23, d()},    {24, strike},   {25, strike}, {26, strike},
         {27, s()},         {28, s()},        {29, s()},    {33, strike},   {34, strike}, {35, strike},
         {39, grabHold},    {40, n()},        {41, n()},    {42, dash},     {43, dash},   {44, dash},
         {45, d()},         {46, d()},        {47, d()},    {48, lunge},    {49, lunge},  {50, lunge},
         {54, strike},      {55, strike},     {56, strike}, {60, strike},   {61, strike}, {62, strike},
         {63, s()},         {64, s()},        {71, n()},    {72, strike},   {73, strike}, {74, strike}},
        kAnimations);
    writeAnimationTable(w, 2, l.table2, neutral, {}, kAnimations);
    writeAnimationTable(w, 3, l.attackFrames, attack, {}, kAttackFrames);
    writeAnimationBlock(w, l);
    return l;
}

// A script that walks in and asks for each move in turn (the counter strike comes from the core).
constexpr u8 kScriptMoves[] = {
    kS29PairActivation,    kS29Dash,          kS29LeapingStrike, kS29ForwardDownStrike,
    kS29SlidingKick,       kS29CounterStance, kS29Button15Move,  kS29GaugeDashStrike,
    kS29GaugeRisingStrike, kS29RapidDash,     kS29CrouchDash,    kS29CommandGrab};

void writeColumn29() {
    Writer writer(fromChars1Section(D29::kStandIn), fromChars1Section(D29::kEnd));
    const Layout layout = writeStandIn(writer);
    const u32 scripts = writeCpuScripts(kSlot, kScriptMoves,
                                        {.antiAir = {kS29GaugeRisingStrike}, .close = {kS29CommandGrab}});
    const RoutineRow routines[] = {
        {CharacterRow::commandInputRow, &commandInput29},
        {CharacterRow::normalAttackRow, &groundAttackDispatch29},
        {CharacterRow::commandMoveRow, &specialMoveDispatch29},
        {CharacterRow::cpuCommandMoveRow, &specialMoveDispatch29},
        {CharacterRow::airAttackRow, &chars3::startAirAttack},
        {CharacterRow::counterMoveRowAir, &counterStart29},
        {CharacterRow::counterMoveRowGround, &counterStartB29},
        {CharacterRow::roundStartHookRow, &doNothing},
        {CharacterRow::throwRoutineRowHuman, &throwDispatch29},
        {CharacterRow::throwRoutineRowCpu, &throwDispatch29},
        {CharacterRow::victoryRoutineRow, &winPoseDispatch29},
        {CharacterRow::roundEndPoseRow, &runStandardRoundEndPose},
        {CharacterRow::introRoutineRow, &entranceDispatch29},
        {CharacterRow::cpuMoveChecks, &cpuHook29},
        {CharacterRow::defenceFrame8Row, &enterCounterPhase29},
    };
    writeColumn(kSlot, routines, layout, scripts);
}

} // namespace
} // namespace data29

void writeSlot29Tables() {
    data29::writeMovement();
    data29::writeTables();
    data29::writeColumn29();
}

} // namespace board
