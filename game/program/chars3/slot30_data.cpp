#include "game/program/base/converted_game_data.h"
#include "game/program/base/routine.h"
#include "game/program/chars1/character_shared.h"
#include "game/program/chars1/chars1_data.h"
#include "game/program/chars1/generic_character.h"
#include "game/program/chars1/stand_in_data.h"
#include "game/program/chars2/chars2_data.h"
#include "game/program/chars2/slot22_character.h"
#include "game/program/chars3/slot30_character.h"
#include "game/program/players/character_services.h"
#include "game/program/players/players_data.h"

#include <initializer_list>

namespace board {

// The file's own steps, apart from the other slot files' in a unity batch.
namespace data30 {
namespace {

using D30 = Slot30Data;
using namespace standin;

constexpr u32 kSlot = 30;
constexpr u32 kSlot22 = 22; // whose attack records and boxes the pair shares

constexpr u32 fx(double v) {
    return static_cast<u32>(static_cast<s32>(v * 65536.0));
}
void writeLongs(u32 offset, std::initializer_list<double> values) {
    for (const double v : values) {
        writeConvertedLong(kChars3DataSectionOffset + offset, fx(v));
        offset += 4;
    }
}
void writeBytes(u32 offset, std::initializer_list<u8> values) {
    writeConvertedBytes(kChars3DataSectionOffset + offset, values);
}

void writeMovement() {
    // Walking by table A (level 0), B (any other level), C (level -1): forward, back.
    constexpr u32 kWalk[3][2] = {{fx(-3.4375), fx(2.4375)}, {fx(-3.5625), fx(2.5625)}, {fx(-3.5), fx(2.5)}};
    // The same four jumps at every level: vx, vy, ax, ay.
    constexpr u32 kJumps[4][4] = {{0, fx(7.5), 0, fx(-0.3125)},
                                  {0, fx(7.5), 0, fx(-0.3125)},
                                  {fx(-3.5), fx(7.3125), fx(0.01953125), fx(-0.3125)},
                                  {fx(4.0), fx(7.5625), fx(-0.01953125), fx(-0.3125)}};
    writeChars2SlotMovement(kSlot, kWalk, kJumps);
}

void writeTables() {
    writeConvertedWords(kChars3DataSectionOffset + D30::kPunchLimit, {48, 56, 40});
    writeConvertedWords(kChars3DataSectionOffset + D30::kKickLimit, {48, 64, 56});
    writeLongs(D30::kDashVx, {5, 6, 7});
    writeLongs(D30::kRiseVy, {6, 8, 10});
    writeLongs(D30::kArcLeap, {4, 4, -0.0703125, -0.4375,      //
                               5.5, 4.25, -0.109375, -0.46875, //
                               6, 5.75, -0.125, -0.5625});
    writeLongs(D30::kLeapRise, {4.5, -0.125, 2, -0.1875, 5.5, -0.125, 2, -0.1875, 6.5, -0.125, 2, -0.1875});
    writeLongs(D30::kLeapTakeOffVx, {5, 6.5, 8});
    writeLongs(D30::kLeapCruise, {5, -0.1875, 8, -0.375, 5.75, -0.1875, 8, -0.375, 6.5, -0.1875, 8, -0.375});
    writeLongs(D30::kForwardLeap, {5, 0.0625, 4, -0.375, 6, 0.0625, 4, -0.375, 7, 0.0625, 4, -0.375});
    writeLongs(D30::kHoverVy, {7, 8, 9});
    writeLongs(D30::kStrikeLaunch, {5, 0, 3, -0.375, 6, 0, 4.5, -0.375, 7, 0, 6.625, -0.375});
    writeConvertedWords(kChars3DataSectionOffset + D30::kSlideLeg, {12, 23, 39});
    writeBytes(D30::kLeapProtection, {4, 0x0A, 0x21, 0});
    writeBytes(D30::kHoverProtection, {4, 8, 0x0C, 0});
    writeBytes(D30::kRushProtection, {0x12, 0x12, 0x12, 0});
    writeBytes(D30::kStrikeProtection, {4, 8, 0x0C, 0});
    writeBytes(D30::kStrikeHits, {3, 6, 0x0A, 3});
    // Poses 0 to 3 alone, 4 to 6 with a partner.
    for (u32 i = 0; i < kS30PoseRows; ++i)
        writeConvertedByte(kChars3DataSectionOffset + D30::kPoseTable + i,
                           static_cast<u8>(i < 16 ? i % 4 : 4 + (i - 16) % 3));
    // Entry n: its n / 2 + 1 low bits.
    for (u32 n = 0; n < kS30HurryRows; ++n)
        writeConvertedLong(kChars3DataSectionOffset + D30::kHurryMask + 4 * n, (1u << (n / 2 + 1)) - 1);
    for (u32 i = 0; i < 16; ++i)
        writeConvertedByte(kChars3DataSectionOffset + D30::kTauntBlock + i, 0);
    static_assert(D30::kTablesEnd <= D30::kStandIn);
}

// --- stand-in data, until the character's own arrives: the neutral animation (cues 1, 0x80, 0)
// on frames the partner may join on (frame byte 19 set); the frames that strike carry the hit
// attack and may not be joined on; the phases that wait for a cue or for x steps on +0x34 get
// animations that give them ---

// The stand-in writers count from the first characters' section; ours lies below it.
constexpr u32 fromChars1Section(u32 offset) {
    return kChars3DataSectionOffset - kChars1DataSectionOffset + offset;
}

constexpr u32 kAttackRecords = 2;  // the pair's attack records are slot 22's
constexpr u32 kAttackFrames = 31;  // the lunging kick is frame 30
constexpr u32 kFrameSounds = 0x1D; // the gauge charge's end asks for entry 0x1C
constexpr u32 kAnimations = 0x78;  // the hover's landing is animation 0x77
constexpr u8 kJoin = 1;

Layout writeStandIn(Writer& w) {
    Layout l = writeBoxesAndTables(w, kAttackRecords, {1}, kAttackFrames, kFirstCancelWindow, kAnimations,
                                   kFrameSounds);
    const u32 neutral = w.animation({{.event = 1, .cue = 1, .secondPart = kJoin},
                                     {.cue = 0x80, .secondPart = kJoin},
                                     {.cue = 0, .secondPart = kJoin}});
    const u32 strike = w.animation({{.event = 1, .cue = 1}, {.cue = 0x80, .attack = kHitAttack}, {.cue = 0}});
    const u32 attack = w.animation({{.duration = 4, .event = 1, .cue = 1},
                                    {.duration = 3, .cue = 0x80, .attack = kHitAttack},
                                    {.duration = 6, .cue = kRecoveryCue}});
    // Waits for a negative cue, then one not negative, then a nonzero one.
    const u32 cueThenRise = w.animation(
        {{.event = 1, .cue = 1}, {.cue = 0x80}, {.cue = 0}, {.cue = 1, .attack = kHitAttack}, {.cue = 0}});
    // The heavy throw's leap: its cue, the fall, the second impact's negative cue.
    const u32 throwLeap = w.animation(
        {{.event = 1, .cue = 0}, {.cue = 1}, {.duration = 40, .cue = 0}, {.cue = 0x80}, {.cue = 0}});
    // The joint rush's dash moves on its cued frames and strikes on them.
    const u32 rushDash = w.animation({{.duration = 12, .event = 1, .cue = 1, .attack = kHitAttack},
                                      {.duration = 12, .cue = 1, .attack = kHitAttack},
                                      {.cue = 0}});
    // The leaps whose flight moves while +0x34 is set; a cue on the way for the flight's effects.
    const u32 leapFlight = w.animation({{.duration = 20, .event = 1},
                                        {.duration = 1, .event = 0, .cue = 1},
                                        {.duration = 99, .event = 1},
                                        {.event = 1}});
    // The joint strike's opening: the flash's negative cue, then a negative +0x34 that starts the
    // hop and a set one through it.
    const u32 strikeOpening = w.animation({{.event = 0, .cue = 1},
                                           {.cue = 0x80},
                                           {.event = 0},
                                           {.event = 0x80},
                                           {.duration = 80, .event = 1},
                                           {.event = 1}});
    // The joint strike's flight strikes; its cues (0 or 1) pick the partner's animation.
    const u32 strikeFlight = w.animation({{.duration = 30, .event = 1, .cue = 0, .attack = kHitAttack},
                                          {.duration = 30, .cue = 1, .attack = kHitAttack},
                                          {.cue = 0, .attack = kHitAttack}});
    // The heal's loop: quiet frames for as long as it lasts; its +0x34 (the palette effect the
    // loop shows) 0, none.
    const u32 healLoop = w.animation({{.duration = 200, .event = 0}, {.cue = 0}});
    const auto s = [&] { return w.animation(w.framesOf(strike)); };
    const auto c = [&] { return w.animation(w.framesOf(cueThenRise)); };
    writeAnimationTable(w, 0, l.table0, neutral, {}, kAnimations);
    writeAnimationTable(w, 1, l.table1, neutral,
                        {{3, strike},
                         {4, s()},
                         {5, s()},
                         {0x1D, throwLeap},
                         {0x21, cueThenRise},
                         {0x22, c()},
                         {0x23, c()},
                         {0x36, cueThenRise},
                         {0x38, c()},
                         {0x3A, c()},
                         {0x51, healLoop},
                         {0x62, rushDash},
                         {0x64, leapFlight},
                         {0x67, strikeOpening},
                         {0x68, strikeFlight},
                         {0x69, w.animation(w.framesOf(strikeFlight))},
                         {0x6A, w.animation(w.framesOf(strikeFlight))}},
                        kAnimations);
    writeAnimationTable(w, 2, l.table2, neutral, {}, kAnimations);
    writeAnimationTable(w, 3, l.attackFrames, attack, {}, kAttackFrames);
    writeAnimationBlock(w, l);
    return l;
}

// A script that walks in and asks for each move in turn (the counter comes from the core).
constexpr u8 kScriptMoves[] = {kS30GaugeCharge,     kS30PairActivation, kS30RisingDashPunch, kS30ArcLeap,
                               kS30GaugeLeapStrike, kS30Heal,           kS30ForwardLeap,     kS30JointRush,
                               kS30HoverDive,       kS30JointStrike,    kS30Button15Move};

void writeColumn30() {
    Writer writer(fromChars1Section(D30::kStandIn), fromChars1Section(D30::kEnd));
    const Layout layout = writeStandIn(writer);
    const u32 scripts = writeCpuScripts(
        kSlot, kScriptMoves,
        {.antiAir = {kS30RisingDashPunch}, .partner = {kS30Heal, kS30JointRush, kS30JointStrike}});
    const RoutineRow routines[] = {
        {CharacterRow::commandInputRow, &commandInput30},
        {CharacterRow::normalAttackRow, &groundAttackDispatch30},
        {CharacterRow::commandMoveRow, &specialMoveDispatch30},
        {CharacterRow::cpuCommandMoveRow, &specialMoveDispatch30},
        {CharacterRow::airAttackRow, &airAttackStartB},
        {CharacterRow::counterMoveRowAir, &counterStart30},
        {CharacterRow::counterMoveRowGround, &slot22EnterMove04At0C},
        {CharacterRow::roundStartHookRow, &setupHook30},
        {CharacterRow::throwRoutineRowHuman, &throwDispatch30},
        {CharacterRow::throwRoutineRowCpu, &throwDispatchCpu30},
        {CharacterRow::victoryRoutineRow, &winPoseDispatch30},
        {CharacterRow::roundEndPoseRow, &runStandardRoundEndPose},
        {CharacterRow::introRoutineRow, &entranceDispatch30},
        {CharacterRow::cpuMoveChecks, &cpuHook30},
    };
    writeColumn(kSlot, routines, layout, scripts);
    // The pair's attack records, body and attack boxes and held-opponent placements are slot 22's.
    for (const CharacterRow row : {CharacterRow::boxSetRow, CharacterRow::frameBoxIndexRow,
                                   CharacterRow::frameAttributeRow, CharacterRow::ThrowHoldTable})
        writeCharacterLong(row, kSlot, characterTableEntry(characterRow(row), kSlot22));
}

} // namespace
} // namespace data30

void writeSlot30Tables() {
    data30::writeMovement();
    data30::writeTables();
    data30::writeColumn30();
}

} // namespace board
