#include "game/program/base/converted_game_data.h"
#include "game/program/base/routine.h"
#include "game/program/chars1/character_shared.h"
#include "game/program/chars1/chars1_data.h"
#include "game/program/chars1/generic_character.h"
#include "game/program/chars1/stand_in_data.h"
#include "game/program/chars2/chars2_data.h"
#include "game/program/chars2/slot22_character.h"
#include "game/program/chars3/chars3_shared.h"
#include "game/program/chars3/slot31_character.h"
#include "game/program/players/character_services.h"
#include "game/program/players/players_data.h"

#include <initializer_list>

namespace board {

// The file's own steps, apart from the other slot files' in a unity batch.
namespace data31 {
namespace {

using D31 = Slot31Data;
using namespace standin;

constexpr u32 kSlot = 31;
constexpr u32 kSlot22 = 22;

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
void writeWords(u32 offset, std::initializer_list<s32> values) {
    writeConvertedWords(kChars3DataSectionOffset + offset, values);
}

// The pair walks and jumps alike: slot 30's constants.
void writeMovement() {
    constexpr u32 kWalk[3][2] = {{fx(-3.4375), fx(2.4375)}, {fx(-3.5625), fx(2.5625)}, {fx(-3.5), fx(2.5)}};
    constexpr u32 kJumps[4][4] = {{0, fx(7.5), 0, fx(-0.3125)},
                                  {0, fx(7.5), 0, fx(-0.3125)},
                                  {fx(-3.5), fx(7.3125), fx(0.01953125), fx(-0.3125)},
                                  {fx(4.0), fx(7.5625), fx(-0.01953125), fx(-0.3125)}};
    writeChars2SlotMovement(kSlot, kWalk, kJumps);
}

void writeTables() {
    writeLongs(D31::kDashVx, {5.0, 6.0, 7.0});
    writeLongs(D31::kRiseVy, {6.0, 8.0, 10.0});
    writeBytes(D31::kFlightTime, {12, 16, 20});
    writeLongs(D31::kFlightVx, {6.5, 7.5, 8.5});
    writeLongs(D31::kFlightBrake, {-0.25, -0.21875, -0.1875});
    writeLongs(D31::kGrabLeap, {2.0, 7.0, 0, -0.34375,      //
                                5.0, 7.0, -0.0625, -0.4375, //
                                5.5, 5.5, 0, -0.34375});
    writeLongs(D31::kGrabRecoveryAx, {-0.21875, -0.28125, -0.34375});
    writeWords(D31::kGrabHeight, {53, 53, 53, 62, 51, 62, 64, 59, 62, 60, 54, 65, 53, 55, 59, 60, //
                                  62, 50, 51, 60, 53, 62, 60, 53, 54, 65, 53, 53, 51, 55, 54, 0,  //
                                  54, 54, 58, 60, 43, 60, 68, 57, 76, 59, 51, 79, 57, 49, 57, 58, //
                                  67, 49, 43, 49, 68, 61, 54, 54, 48, 52, 49, 64, 66, 46, 54, 54});
    writeBytes(D31::kLeapProtection, {4, 10, 33, 0});
    writeLongs(D31::kLeapRiseVx, {4.5, 5.5, 6.5});
    writeLongs(D31::kLeapTakeoffVx, {5.0, 6.5, 8.0});
    writeLongs(D31::kLeapCruiseVx, {5.0, 5.75, 6.5});
    writeWords(D31::kLegTime, {12, 23, 39});
    writeLongs(D31::kDive, {4.0, -0.0625, -4.0, -0.5,  //
                            6.0, -0.09375, -4.0, -0.5, //
                            8.0, -0.125, -4.0, -0.5});
    writeLongs(D31::kLiftLeap, {-2.0, 0, 8.0, -0.3125,    //
                                -2.25, 0, 11.0, -0.40625, //
                                -2.5, 0, 14.0, -0.5});
    writeBytes(D31::kShotProtection, {6, 8, 10, 0});
    writeWords(D31::kPunchLimit, {48, 56, 40});
    writeWords(D31::kKickLimit, {48, 64, 56});
    writeBytes(D31::kLaunchProtection, {4, 8, 12, 0});
    writeBytes(D31::kLaunchTime, {3, 6, 10, 3});
    writeLongs(D31::kLaunch, {5.0, 0, 3.0, -0.375, //
                              6.0, 0, 4.5, -0.375, //
                              7.0, 0, 6.625, -0.375});
    // Poses 0 to 3 alone (16 entries), 4 to 6 with a partner.
    writeBytes(D31::kPoseTable, {0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, //
                                 4, 5, 6, 4, 5, 6, 4, 5, 6, 4, 5, 6, 4, 5, 6, 4});
    // The taunted opponent's block: the neutral data's, until the character's own arrives.
    writeBytes(D31::kTauntBlock, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    static_assert(D31::kTablesEnd <= D31::kStandIn);
}

// --- stand-in data, until the character's own arrives: every animation is the neutral one (its
// cues 1, 0x80, 0), or one whose cues come when a phase waits for them; the standing frames carry
// the join byte a partner's joint move waits for ---

// The stand-in writers count from the first characters' section; ours lies below it.
constexpr u32 fromChars1Section(u32 offset) {
    return kChars3DataSectionOffset - kChars1DataSectionOffset + offset;
}

constexpr u32 kAttackRecords = 0xC2; // the throws name records up to 0xC0
constexpr u32 kAttackFrames = 31;    // frames 0 to 0x1E
constexpr u32 kAnimations = 0x70;    // the joint strike's steering names animations up to 0x6D
constexpr u8 kJoinReady = 1;
constexpr u8 kHealMark = 0x46;
constexpr u8 kEntranceJoinSignal = 2;
constexpr u8 kPiecesBurstCue = 1;

Layout writeStandIn(Writer& w) {
    Layout l = writeBoxesAndTables(w, kAttackRecords, {1}, kAttackFrames, kFirstCancelWindow, kAnimations);
    // Standing frames a partner may join on.
    const u32 idle = w.animation({{.event = 1, .cue = 1, .secondPart = kJoinReady},
                                  {.cue = 0x80, .secondPart = kJoinReady},
                                  {.cue = 0, .secondPart = kJoinReady}});
    const u32 neutral = w.animation({{.event = 1, .cue = 1}, {.cue = 0x80}, {.cue = 0}});
    const u32 attack = w.animation({{.duration = 4, .event = 1, .cue = 1},
                                    {.duration = 3, .cue = 0x80, .attack = kHitAttack},
                                    {.duration = 6, .cue = kRecoveryCue}});
    // Take-offs that wait for a zero cue, then a nonzero one.
    const u32 leap = w.animation({{.event = 1, .cue = 1}, {.cue = 0x80}, {.cue = 0}, {.cue = 1}});
    // The flights that strike: a quiet run that carries the hit attack.
    const u32 strike =
        w.animation({{.event = 1, .cue = 1}, {.duration = 40, .cue = 0, .attack = kHitAttack}});
    // The ground throw's leap (button group 1): its cue, the fall, the second impact's negative cue.
    const u32 throwLeap = w.animation(
        {{.event = 1, .cue = 0}, {.cue = 1}, {.duration = 40, .cue = 0}, {.cue = 0x80}, {.cue = 0}});
    // The joint rush's dash moves on its cued frames and strikes on them.
    const u32 rushDash = w.animation({{.duration = 12, .event = 1, .cue = 1, .attack = kHitAttack},
                                      {.duration = 12, .cue = 1, .attack = kHitAttack},
                                      {.cue = 0}});
    // The rush's leap, whose flight moves while +0x34 is set; a cue on the way for its props.
    const u32 leapFlight = w.animation({{.duration = 20, .event = 1},
                                        {.duration = 1, .event = 0, .cue = 1},
                                        {.duration = 99, .event = 1},
                                        {.event = 1}});
    // The joint strike's opening: the flash's negative cue, then a negative +0x34 that starts the hop
    // and a set one through it; its flight strikes, its cues (0 or 1) pick the partner's animation.
    const u32 strikeOpening = w.animation({{.event = 0, .cue = 1},
                                           {.cue = 0x80},
                                           {.event = 0},
                                           {.event = 0x80},
                                           {.duration = 80, .event = 1},
                                           {.event = 1}});
    const u32 strikeFlight = w.animation({{.duration = 30, .event = 1, .cue = 0, .attack = kHitAttack},
                                          {.duration = 30, .cue = 1, .attack = kHitAttack},
                                          {.cue = 0, .attack = kHitAttack}});
    // The heal's quiet frames; their +0x34 is the palette effect the heal shows.
    const u32 quiet =
        w.animation({{.duration = 120, .event = kHealMark, .cue = 0}, {.event = kHealMark, .cue = 0}});
    // The entrance's drop gives no cue while it falls (its frame does not step then). After the
    // landing comes the signal 2 its partner's entrance joins on, then, once the last of the eight
    // pieces (up to four frames behind the drop) is down too, the cue 1 they burst on.
    const u32 entrance = w.animation({{.event = 1, .cue = 0, .secondPart = kJoinReady},
                                      {.cue = kEntranceJoinSignal, .secondPart = kJoinReady},
                                      {.duration = 12, .cue = 0, .secondPart = kJoinReady},
                                      {.duration = 4, .cue = kPiecesBurstCue, .secondPart = kJoinReady},
                                      {.cue = 0x80, .secondPart = kJoinReady},
                                      {.cue = 0, .secondPart = kJoinReady}});
    writeAnimationTable(w, 0, l.table0, idle, {{0x33, entrance}}, kAnimations);
    writeAnimationTable(w, 1, l.table1, neutral,
                        {{0x17, leap},
                         {0x1D, throwLeap},
                         {0x0D, strike},
                         {0x0E, strike},
                         {0x0F, strike},
                         {0x31, strike},
                         {0x32, strike},
                         {0x33, strike},
                         {0x51, quiet},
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

// A script that walks in and asks for each move in turn (the counter is the core's to start).
constexpr u8 kScriptMoves[] = {
    kS31GaugeCharge,     kS31PairActivation,  kS31RisingDashPunch, kS31FlyingStrike, kS31JumpingGrab,
    kS31GaugeLeapStrike, kS31PartnerHeal,     kS31AirDive,         kS31LiftingThrow, kS31JointRush,
    kS31JointStrike,     kS31GaugeProjectile, kS31Button15Move};

void writeColumn31() {
    Writer writer(fromChars1Section(D31::kStandIn), fromChars1Section(D31::kEnd));
    const Layout layout = writeStandIn(writer);
    const u32 scripts = writeCpuScripts(kSlot, kScriptMoves,
                                        {.projectiles = {kS31GaugeProjectile},
                                         .antiAir = {kS31RisingDashPunch},
                                         .close = {kS31JumpingGrab, kS31LiftingThrow},
                                         .partner = {kS31PartnerHeal, kS31JointRush, kS31JointStrike}});
    const RoutineRow routines[] = {
        {CharacterRow::commandInputRow, &commandInput31},
        {CharacterRow::normalAttackRow, &groundAttackDispatch31},
        {CharacterRow::commandMoveRow, &specialMoveDispatch31},
        {CharacterRow::cpuCommandMoveRow, &specialMoveDispatch31},
        {CharacterRow::airAttackRow, &airAttackStartB},
        {CharacterRow::counterMoveRowAir, &counterStart30},
        {CharacterRow::counterMoveRowGround, &slot22EnterMove04At0C},
        {CharacterRow::roundStartHookRow, &setupHook31},
        {CharacterRow::throwRoutineRowHuman, &throwMoveDispatch},
        {CharacterRow::throwRoutineRowCpu, &throwMoveDispatchCpu},
        {CharacterRow::victoryRoutineRow, &winPoseDispatch31},
        {CharacterRow::roundEndPoseRow, &runStandardRoundEndPose},
        {CharacterRow::introRoutineRow, &entranceDispatch31},
        {CharacterRow::cpuMoveChecks, &cpuHook31},
    };
    writeColumn(kSlot, routines, layout, scripts);
    // The pair's attack records, body and attack boxes and held-opponent placements are slot 22's.
    for (const CharacterRow row : {CharacterRow::boxSetRow, CharacterRow::frameBoxIndexRow,
                                   CharacterRow::frameAttributeRow, CharacterRow::ThrowHoldTable})
        writeCharacterLong(row, kSlot, characterTableEntry(characterRow(row), kSlot22));
}

} // namespace
} // namespace data31

void writeSlot31Tables() {
    data31::writeMovement();
    data31::writeTables();
    data31::writeColumn31();
}

} // namespace board
