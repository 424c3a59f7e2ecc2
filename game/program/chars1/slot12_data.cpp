/*
 * Fills in the data of character 12: tuning tables at fixed offsets, a set of short animations,
 * the computer's scripts and the column of routines that the shared code calls.
 * writeSlot12Character runs these steps in order, because the column written last needs both the
 * layout returned by the animation step and the value returned by the script step. The animations
 * are lists of steps with durations, events and cues, and the character's phase routines wait on
 * those signals or on the animation's end. Changing a cue or an index here therefore changes when,
 * or whether, a phase moves on.
 */
#include "game/program/base/converted_game_data.h"
#include "game/program/chars1/character_shared.h"
#include "game/program/chars1/chars1_data.h"
#include "game/program/chars1/generic_character.h"
#include "game/program/chars1/slot12_character.h"
#include "game/program/chars1/stand_in_data.h"
#include "game/program/players/character_services.h"

#include <vector>

namespace board {

namespace {

using namespace standin;
using D12 = Slot12Data;

// Turns an offset inside the data section into a board address. The byte and word writers below
// are given addresses made here, while writeFixedLongs is handed the bare offset, so don't wrap
// its argument as well.
constexpr u32 c12At(u32 offset) {
    return kChars1DataSectionOffset + offset;
}

// A 16-byte draw table written twice over.
void c12WriteTwice(u32 offset, std::initializer_list<u8> sixteen) {
    writeConvertedBytes(c12At(offset), sixteen);
    writeConvertedBytes(c12At(offset + 16), sixteen);
}

void c12WriteTables() {
    // One word for each side, added to the scroll position by the entrance. The cast stores -176
    // as 0xFF50, and the 16-bit sum wraps back: a scroll of 200 gives 24 for side 0 and 760 for
    // side 1.
    writeConvertedWords(c12At(D12::kEntranceX), {static_cast<u16>(-176), 560});
    // The next three pairs serve one entrance in turn: where the character waits, where it starts
    // its drop and where it is put on landing. For side 0 that is -64, then 0, then 96 from the
    // scroll position.
    writeConvertedWords(c12At(D12::kEntranceBStartX), {static_cast<u16>(-64), 448});
    writeConvertedWords(c12At(D12::kEntranceBJumpX), {0, 384});
    writeConvertedWords(c12At(D12::kEntranceBLandX), {96, 288});
    // Indexed by (choice - 2) / 2 and added to animation 35. Choice 10 gives index 4, value 4 and
    // animation 39; choice 12 gives index 5 and is back at animation 35.
    writeConvertedBytes(c12At(D12::kPoseByChoice), {0, 1, 2, 3, 4, 0, 1, 2});
    // Entries are offsets from animation 35. Six of the sixteen are 1, so 12 draws in 32 play
    // animation 36 and the other 20 play 35.
    c12WriteTwice(D12::kPoseLowVitality, {0, 1, 0, 1, 0, 1, 0, 0, 0, 0, 0, 1, 0, 1, 0, 1});
    // Here nine of sixteen entries pick animation 36, six pick 35, and the single 3 picks 38.
    c12WriteTwice(D12::kPoseHighVitality, {0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 3, 1, 1, 1, 1, 1});
    // Half of the entries pick animation 35, six pick 36 and two pick 38.
    c12WriteTwice(D12::kPoseVersusRival, {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 3, 1, 1, 3, 1, 1});
    writeConvertedBytes(c12At(D12::kModeFreeze), {0x10, 0x10, 0x10, 0});
    writeFixedLongs(D12::kMove0Leap,
                    {3.0, 5.0, -0.5, -0.375, 5.0, 7.0, -0.5, -0.375, 7.0, 9.0, -0.5, -0.375});
    writeConvertedBytes(c12At(D12::kMove24Pause), {0x30, 0x30, 0x30, 0x30, 0x60});
    writeFixedLongs(D12::kMove6Leap, {4.5, -0.0234375, 7.5, -0.53125, 5.0, -0.0234375, 5.0, -0.3125, 5.5,
                                      -0.0234375, 3.25, -0.125});
    writeFixedLongs(D12::kMove26Boost, {1.0, -0.0234375, 3.5, -0.53125, 2.0, -0.0234375, 3.5, -0.3125, 3.0,
                                        -0.0234375, 3.5, -0.125});
    writeConvertedBytes(c12At(D12::kMove8Freeze), {2, 4, 6, 0});
    writeConvertedWords(c12At(D12::kMove8ShotSpeed), {11, 13, 15});
    writeFixedLongs(D12::kMove12Dash, {0, 6.0, 9.0});
    writeConvertedBytes(c12At(D12::kMove12Freeze), {5, 7, 9, 0});
    writeConvertedBytes(c12At(D12::kMove22Freeze), {4, 6, 8, 0});
    writeFixedLongs(D12::kMove22Leap, {3.0, 6.0, 9.0});
    writeConvertedBytes(c12At(D12::kMove24Sound), {0x11, 0x0F, 0x14, 0x12, 0x0B});
    writeFixedLongs(D12::kModeJump,
                    {0, 7.125, 0, -0.3125, -3.5, 7.0, 0.01953125, -0.3125, 4.0, 7.25, -0.01953125, -0.3125});
    writeConvertedBytes(c12At(D12::kModeAttackSound),
                        {9, 9, 0x0C, 0x0C, 0x0D, 0x0D, 0x0E, 0x0E, 0x0F, 0x0F, 0x10, 0x10});
    writeConvertedBytes(c12At(D12::kModeLungeSound),
                        {0x10, 0x10, 0x11, 0x11, 0x12, 0x12, 0x14, 0x14, 0x17, 0x17, 0x19, 0x19});
}

// --- the stand-in: every animation a phase waits on raises the cues it waits for, then ends ---

constexpr u32 kC12AttackRecordCount = kC12LastAttack + 1;
// Must stay above the highest frame the attack routines ask for. With strength 4 the second button
// group in a directional jump reaches 0x18 + 2 + 3 = 29, well under 48.
constexpr u32 kC12AttackFrameCount = 0x30;

// Lays out boxes and tables first, since writeAnimationTable needs the table positions held in the
// layout. The same layout is then passed to the animation block and returned for the routine
// column.
Layout c12WriteStandIn(Writer& w) {
    Layout l = writeBoxesAndTables(w, kC12AttackRecordCount, {kC12GroundThrow, kC12AirThrow},
                                   kC12AttackFrameCount, kFirstCancelWindow);
    // The default handed to the tables of sets 0 to 2, used for indices that have no entry of
    // their own in the lists.
    const u32 plain = w.animation({{}, {}, {}});
    // Eight frames without a signal, for phases that wait just for the end, such as the ground
    // throw's reach (24) and its miss (25) in set 1.
    const u32 shortEnd = w.animation({{.duration = 4}, {.duration = 4}});
    // The event sits on the middle step. Set 1 plays this at 0 and 38, the two throw holds, whose
    // impact phases wait for a nonzero frame word before they apply the throw.
    const u32 onEvent = w.animation({{.duration = 4}, {.duration = 2, .event = 1}, {.duration = 8}});
    const u32 pose = w.animation({{.duration = 8}, {.duration = 60}});
    const u32 walk = w.animation({{.duration = 8}, {.duration = 8}, {.duration = 8}, {.duration = 8}});
    // The round-over pose raises the cue of its prop.
    const u32 roundOver = w.animation({{.duration = 8}, {.cue = 1}, {.duration = 120}});
    // Started as animation 26 of set 2 when the entrance is interrupted. The phase that plays it
    // runs on a timer of 120, not on the animation's end.
    const u32 reaction = w.animation({{.duration = 60}});
    // Indices 35 to 39 are the poses reached as 35 plus a table value of 0 to 4. Index 34 is the
    // entrance walk, and 54 replaces 35 at the end of that walk against one rival.
    writeAnimationTable(w, 0, l.table0, plain,
                        {{34, walk},
                         {35, pose},
                         {36, pose},
                         {37, pose},
                         {38, pose},
                         {39, pose},
                         {43, onEvent},
                         {47, onEvent},
                         {0x28, roundOver},
                         {0x29, roundOver},
                         {54, pose}});
    // The powered mode: its start flashes on an event, its end shows its flash on a cue, its
    // attacks open their chain window on a cue.
    const u32 modeAttack = w.animation(
        {{.duration = 4}, {.duration = 3, .attack = kHitAttack}, {.duration = 8, .cue = 1}, {.duration = 4}});
    const u32 modeEnd = w.animation({{.duration = 4}, {.cue = 1}, {.duration = 60}});
    // Move 0's wind-up, its rise on the cue's fall; move 0x18's hop with its step cue, pause and leap.
    const u32 onCue = w.animation({{.duration = 4}, {.duration = 2, .cue = 1}, {.duration = 8}});
    const u32 windUp = w.animation({{.duration = 4, .cue = 1}, {.duration = 120, .attack = kHitAttack}});
    const u32 hop = w.animation({{.duration = 1}, {.duration = 2, .cue = 1}, {.duration = 1}});
    const u32 hold = w.animation({{.duration = 120}});
    const u32 leap = w.animation({{.duration = 4}, {.cue = 1}, {.duration = 120, .attack = kHitAttack}});
    // The other moves: the shots on a cue, the gauge shot after its event, the dash's rise on a
    // negative cue, the rising attack's launch once its cue of 2 has fallen, the flights long.
    const u32 gaugeShot = w.animation(
        {{.duration = 4, .event = 1}, {.duration = 4}, {.duration = 4, .cue = 1}, {.duration = 8}});
    // The cue goes to 1, back to none, then to 0x80, which is -128 when read as a signed byte. The
    // gaps between the cues let a phase see one fall before the next arrives.
    const u32 dash = w.animation({{.duration = 4, .cue = 1},
                                  {.duration = 4},
                                  {.duration = 30, .attack = kHitAttack},
                                  {.duration = 4, .cue = 0x80},
                                  {.duration = 60}});
    // Cues 1 and 2 are each followed by a step without a cue, so a phase can wait for the rise and
    // then for the fall. The attack comes with the long last step.
    const u32 rise = w.animation({{.duration = 4, .cue = 1},
                                  {.duration = 4},
                                  {.duration = 4, .cue = 2},
                                  {.duration = 4},
                                  {.duration = 120, .attack = kHitAttack}});
    const u32 flight = w.animation({{.duration = 120, .attack = kHitAttack}});
    // Indices are the animation numbers passed to animationSet1: 1 and 2 belong to the two
    // counters, 3 to the entrance landing, and 34 and 38 to the air throw's miss and hold.
    writeAnimationTable(
        w, 1, l.table1, plain,
        {{0, onEvent},     {1, onCue},       {2, onCue},       {3, onCue},       {4, windUp},
         {5, windUp},      {6, windUp},      {7, onCue},       {8, onCue},       {9, onCue},
         {10, windUp},     {11, windUp},     {12, windUp},     {13, dash},       {14, dash},
         {15, dash},       {16, shortEnd},   {17, gaugeShot},  {18, hop},        {19, hop},
         {21, rise},       {22, rise},       {23, rise},       {24, shortEnd},   {25, shortEnd},
         {26, onEvent},    {29, shortEnd},   {30, hold},       {31, leap},       {32, modeEnd},
         {33, hop},        {34, shortEnd},   {38, onEvent},    {39, flight},     {40, flight},
         {41, flight},     {42, modeAttack}, {43, modeAttack}, {44, modeAttack}, {45, modeAttack},
         {46, modeAttack}, {47, modeAttack}, {48, modeAttack}});
    writeAnimationTable(w, 2, l.table2, plain, {{26, reaction}});
    // The normals; the heavy standing kick steps on its cue.
    const u32 attack = w.animation(
        {{.duration = 4}, {.duration = 3, .attack = kHitAttack}, {.duration = 6, .cue = kRecoveryCue}});
    // The cue is on the first step, so the kick's 8-pixel advance comes before the attack step.
    // Without a cue the kick would play on the spot.
    const u32 stepKick =
        w.animation({{.duration = 4, .cue = 1}, {.duration = 3, .attack = kHitAttack}, {.duration = 6}});
    // Frame 10 is the heavy standing kick: base 6 plus strength 4. The other frames share the
    // common attack animation.
    writeAnimationTable(w, 3, l.attackFrames, attack, {{10, stepKick}}, kC12AttackFrameCount);
    writeAnimationBlock(w, l);
    return l;
}

// Move 0x1C has no computer use; the counters come from the defence script's guard, which starts
// them with their animations (asked for directly they would wait on an animation they never got).
constexpr u8 kC12ScriptMoves[] = {kC12LeapingAttack, kC12Projectile, kC12GroundMove,          kC12GaugeShot,
                                  kC12GaugeMove0C,   kC12Pose,       kC12GaugeModeActivation, kC12HopSeries,
                                  kC12GaugeMove16,   kC12GaugeMove18};

} // namespace

// The writer is bounded by kStandIn and kEnd, so longer animations use up that range. The fixed
// tables go to their own offsets and need no writer.
void writeSlot12Character() {
    c12WriteTables();
    Writer writer(D12::kStandIn, D12::kEnd);
    const Layout layout = c12WriteStandIn(writer);
    const u32 scripts =
        writeCpuScripts(12, kC12ScriptMoves, {.projectiles = {kC12Projectile, kC12GaugeShot}});
    // Binds each shared call point to this character's routine. The command move row and its
    // computer twin share one dispatcher, so a change to a move affects both kinds of player.
    const RoutineRow routines[] = {
        {CharacterRow::commandInputRow, &c12CommandInput},
        {CharacterRow::normalAttackRow, &c12NormalAttack},
        {CharacterRow::commandMoveRow, &c12MoveDispatcher},
        {CharacterRow::cpuCommandMoveRow, &c12MoveDispatcher},
        {CharacterRow::airAttackRow, &c12AirAttackStart},
        {CharacterRow::counterMoveRowAir, &c12CounterStartAir},
        {CharacterRow::counterMoveRowGround, &c12CounterStartGround},
        {CharacterRow::roundStartHookRow, &c12SetupHook},
        {CharacterRow::throwRoutineRowHuman, &c12Throw},
        {CharacterRow::throwRoutineRowCpu, &c12CpuThrow},
        {CharacterRow::victoryRoutineRow, &c12Pose08},
        {CharacterRow::roundEndPoseRow, &c12Pose0A},
        {CharacterRow::introRoutineRow, &c12Pose0E},
        {CharacterRow::cpuMoveChecks, &c12CpuMoveTest},
    };
    writeColumn(12, routines, layout, scripts);
}

} // namespace board
