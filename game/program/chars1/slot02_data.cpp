/*
 * Fills slot 2's area of the converted data section and enters the character in column 2 of the
 * shared tables. writeSlot2Character is the way in: it writes the small tuning tables first, then
 * lays out blank animations behind them with a Writer, and last hands the layout, the computer's
 * scripts and the routine rows to writeColumn. The move code reads the tuning tables back through
 * the same Slot2Data offsets, so offset, entry width and entry count must agree on both sides.
 * c2Move12Spark is one such reader.
 */
#include "game/program/base/converted_game_data.h"
#include "game/program/chars1/character_shared.h"
#include "game/program/chars1/chars1_data.h"
#include "game/program/chars1/generic_local.h"
#include "game/program/chars1/slot02_character.h"
#include "game/program/chars1/stand_in_data.h"
#include "game/program/players/character_services.h"

#include <initializer_list>

namespace board {

namespace {

// The writeConverted calls below take this sum, while standin::writeFixedLongs is given the bare
// D:: offset. Keep to that pairing when a table is added.
constexpr u32 slot2At(u32 offset) {
    return kChars1DataSectionOffset + offset;
}

void writeSlot2Tables() {
    using D = Slot2Data;
    static_assert(D::kTables == 0x10000 && D::kEnd <= 0x14000, "slot 2's area of the section");
    // One distance for each strength, indexed by strength / 2. With strength 2 the punch entry is
    // 0x38: a distance of 0x39 picks the far attack, 0x38 still the near one.
    writeConvertedWords(slot2At(D::kPunchReach), {0x20, 0x38, 0x3A});
    writeConvertedWords(slot2At(D::kKickReach), {0x30, 0x34, 0x30});
    // Sixteen entries because the index is a random number masked with 15. Pose 5 stands here four
    // times and poses 1 to 4 three times each, so pose 5 comes up slightly more often.
    writeConvertedBytes(slot2At(D::kPoseChoice), {5, 4, 3, 2, 1, 5, 4, 3, 2, 1, 5, 4, 3, 2, 1, 5});
    // Indexed by pose minus one; poses 1 and 5 share animation 0x23.
    writeConvertedBytes(slot2At(D::kPoseAnimations), {0x23, 0x25, 0x24, 0x26, 0x23});
    // Eight x, y pairs of words, 32 bytes in all, which is why the entrance can wrap its byte
    // offset with 0x1F. Each second pair moves the figure out by two pixels and the pair before it
    // is zero, so it keeps springing back to its place.
    writeConvertedWords(slot2At(D::kC2EntranceShake), {0, 0, 2, 2, 0, 0, -2, -2, 0, 0, 2, -2, 0, 0, -2, 2});
    standin::writeFixedLongs(D::kMove0Launch,
                             {4.0, 5.0, -0.5, -0.375, 6.0, 7.0, -0.5, -0.375, 8.0, 9.0, -0.5, -0.375});
    standin::writeFixedLongs(D::kMove4Speed, {2.5, 3.125, 3.75});
    writeConvertedBytes(slot2At(D::kMove4Animations), {0x0A, 0x0B, 0x0C});
    standin::writeFixedLongs(D::kMove6Push, {1.0, -0.3125, 1.5, -0.25, 2.0, -0.1875});
    writeConvertedBytes(slot2At(D::kMove10Freeze), {2, 4, 6, 0});
    writeConvertedWords(slot2At(D::kMove10ShotPower), {10, 12, 13});
    standin::writeFixedLongs(D::kMove14Leap, {8.0, 8.0, 10.0, 9.0, 12.0, 10.0});
    writeConvertedBytes(slot2At(D::kMove14Freeze), {5, 8, 0x1D, 0});
    writeConvertedBytes(slot2At(D::kMove12Freeze), {2, 4, 6, 0});
    // The sparks by trigger value 1 to 4; values 3 and 4 hold the pairs the trigger names for them.
    writeConvertedBytes(slot2At(D::kMove12Sparks),
                        {static_cast<u8>(-52), 44, static_cast<u8>(-64), 46, 9, 10, 12, 0});
    writeConvertedWords(slot2At(D::kMove12ShotPower), {9, 10, 12});
    writeConvertedWords(slot2At(D::kMove14ShotPower), {11, 6, 4});
    standin::writeFixedLongs(D::kMove1CLeap,
                             {2.0, 0, 7.0, -0.34375, 3.5, 0, 7.0, -0.34375, 5.0, 0, 7.0, -0.34375});
    standin::writeFixedLongs(D::kMove1CSkid, {-0.21875, -0.28125, -0.34375});
    standin::writeFixedLongs(D::kMove1CSlide, {-0.15625, -0.21875, -0.28125});
    writeConvertedWords(slot2At(D::kMove1CThrowPower), {0x13, 0x14, 0x15});
    writeConvertedBytes(slot2At(D::kMove1CShake), {0x14, 0x16, 0x18, 0x14, 0x16, 0x18});
    writeConvertedWords(slot2At(D::kMove1CDust), {-8, -64, -80, -33, 24});
    // The Writer starts at kStandIn, after these tables are written; an overlap would overwrite
    // their last entries.
    static_assert(D::kTablesEnd <= D::kStandIn);
}

// --- stand-in data, named so: blank frames whose cues come in the order the moves wait for ---

using standin::Frame;
using standin::kHitAttack;
using standin::kRecoveryCue;

constexpr u32 kC2AttackFrames = 35;    // attack numbers 0 to 0x22
constexpr u8 kC2FirstCancelWindow = 4; // attack n's first cancel window: 4 + n frames
constexpr u32 kC2AttackRecordCount = 0x6B;
// The same count sizes the attack frame table and the two other sets. An animation numbered 0x50
// or more needs it raised.
constexpr u32 kC2Animations = 0x50; // set 1 numbers up to 0x48

// Each animation is written before the table that lists it, since the table stores the offset that
// w.animation returned. The layout that comes back is what writeColumn needs to find the tables.
standin::Layout writeSlot2StandIn(standin::Writer& w) {
    standin::Layout l = standin::writeBoxesAndTables(w, kC2AttackRecordCount, {0x5B, 0x5C, 0x5D, 0x5E, 0x5F},
                                                     kC2AttackFrames, kC2FirstCancelWindow, kC2Animations);
    // The fallback for numbers that sets 0 to 2 don't list, so each of those still has three
    // frames to play.
    const u32 plain = w.animation({{}, {}, {}});
    const u32 pose = w.animation({{.duration = 8}, {.duration = 8}});
    const u32 intro = w.animation({{.duration = 120}, {.duration = 120}});
    const u32 onCue = w.animation({{.duration = 4}, {.cue = 1}, {.duration = 4}, {.duration = 4}});
    // The cue comes on the first frame and the hit on the second, so a routine that waits for the
    // cue has acted before the attack is out.
    const u32 rise =
        w.animation({{.duration = 4, .cue = 1}, {.duration = 4, .attack = kHitAttack}, {.duration = 30}});
    const u32 loopAttack = w.animation({{.duration = 3}, {.duration = 3, .attack = kHitAttack}});
    // Move 8: its shot on a cue of 1 after six frames.
    const u32 airShot = w.animation({{.duration = 6}, {.cue = 1}, {.duration = 20}});
    // Move 0x0A: a shot on each cued frame.
    const u32 volley = w.animation({{.cue = 1}, {}, {.cue = 1}, {}, {.cue = 1}, {.duration = 4}});
    // Move 0x0E: the flash, the run, a speed cue (2), the run again, the leap (a negative cue).
    const u32 charge = w.animation({{},
                                    {.cue = 1},
                                    {.duration = 6, .attack = kHitAttack},
                                    {.cue = 2},
                                    {.duration = 4},
                                    {.cue = 0x80},
                                    {.duration = 30}});
    // Move 0x10: two frames stepping 2 pixels in, then the dash.
    const u32 dashIn = w.animation({{.cue = 2}, {.cue = 2}, {}});
    // Move 0x12: sparks on cues 1 and 2, the flash's end on a negative cue, the shot on 1.
    const u32 airGauge =
        w.animation({{.cue = 1}, {.cue = 2}, {.cue = 0x80}, {.duration = 4}, {.cue = 1}, {.duration = 20}});
    // Move 0x16: the flash; the hold lasts past the hits.
    const u32 rushFlash = w.animation({{.duration = 4}, {.cue = 1}, {.duration = 60}});
    const u32 rushHold = w.animation({{.duration = 60}, {.duration = 60}});
    // Move 0x1C: the take-off cue, then the cue that ends the rise.
    const u32 leap =
        w.animation({{.duration = 4}, {.cue = 1}, {.duration = 6}, {.cue = 1}, {.duration = 60}});
    const u32 grabTurn = w.animation({{.duration = 4}, {.cue = 1}, {.duration = 30}});
    const u32 activation = w.animation({{}, {.duration = 4, .event = 1}, {}, {.duration = 40}});
    // The throws: the impact on a cue; the air throw's slide waits for a cue on its last frame.
    const u32 throwImpact = w.animation({{.duration = 4}, {.cue = 1}, {.duration = 4}});
    const u32 airThrow = w.animation({{.duration = 4}, {.duration = 4, .cue = 1}});
    // 0x23 to 0x26 are the poses kPoseAnimations names, and 0x15 and 0x0A are the last two
    // animations of the special entrance. The intro's 34 is decimal, that is 0x22.
    standin::writeAnimationTable(w, 0, l.table0, plain,
                                 {{0x0A, pose},
                                  {0x15, pose},
                                  {0x23, pose},
                                  {0x24, pose},
                                  {0x25, pose},
                                  {0x26, pose},
                                  {0x28, pose},
                                  {0x29, pose},
                                  {0x2B, activation},
                                  {0x2F, activation},
                                  {34, intro}},
                                 kC2Animations);
    // Entries 4 and 5 must hold a cue: c2GroundThrowImpact leaves its phase only on one, so the
    // plain animation there would keep the throw from ever ending.
    standin::writeAnimationTable(
        w, 1, l.table1, plain,
        {{2, onCue},         {3, plain},          {4, throwImpact}, {5, throwImpact},   {6, airThrow},
         {7, rise},          {8, rise},           {9, rise},        {0x0E, loopAttack}, {0x0F, loopAttack},
         {0x10, loopAttack}, {0x14, dashIn},      {0x15, onCue},    {0x16, onCue},      {0x17, onCue},
         {0x19, onCue},      {0x1A, onCue},       {0x1B, onCue},    {0x1C, airShot},    {0x1F, onCue},
         {0x21, airGauge},   {0x22, airGauge},    {0x23, airGauge}, {0x26, charge},     {0x27, charge},
         {0x28, charge},     {0x29, rushFlash},   {0x2A, rushHold}, {0x2E, leap},       {0x30, throwImpact},
         {0x3C, grabTurn},   {0x3E, throwImpact}, {0x43, onCue},    {0x44, onCue},      {0x45, rise},
         {0x46, volley},     {0x47, volley},      {0x48, volley}},
        kC2Animations);
    // Set 1's 0x29 and 0x2A are the entrance's run-in and wait too: they only need to last.
    standin::writeAnimationTable(w, 2, l.table2, plain, {}, kC2Animations);
    // The fallback for attack numbers: four frames before the hit, three with it, then six that
    // carry the recovery cue.
    const u32 attack = w.animation(
        {{.duration = 4}, {.duration = 3, .attack = kHitAttack}, {.duration = 6, .cue = kRecoveryCue}});
    const u32 advancing = w.animation({{.duration = 4},
                                       {.duration = 3, .cue = 1, .attack = kHitAttack},
                                       {.duration = 3, .cue = 1},
                                       {.duration = 6}});
    // c2KickHop stays on the ground while the cue is nonzero, so the first three frames delay the
    // lift-off and the zero cues after them let it rise. From 4.0 up at -0.375 a step the arc
    // takes about 23 steps, well within the 64 frames left.
    const u32 hop = w.animation(
        {{.duration = 3, .cue = 1}, {.duration = 4, .attack = kHitAttack}, {.duration = 60, .cue = 0}});
    // 0x1E and 0x1F are the down variants of the middle punch and kick, whose phases read cues
    // that the common attack lacks.
    standin::writeAnimationTable(w, 3, l.attackFrames, attack, {{0x1E, advancing}, {0x1F, hop}},
                                 kC2Animations);
    standin::writeAnimationBlock(w, l);
    return l;
}

} // namespace

// Gives the two signed bytes for a trigger value, counted from 1: trigger 1 reads entry 0 and
// returns -52 and 44, trigger 3 reads entry 2 and returns 9 and 10. A trigger of 0 wraps to
// 0xFFFFFFFF in the subtraction, so the index check meets it as too large rather than as a
// negative index.
std::pair<s8, s8> c2Move12Spark(u8 trigger) {
    const u32 entry = checkedTableIndex(trigger - 1u, kC2SparkCount, "c2Move12Sparks");
    const BoardAddress pair = chars1Data(Slot2Data::kMove12Sparks + 2 * entry);
    return {static_cast<s8>(read8(pair)), static_cast<s8>(read8(pair + 1))};
}

// The column is written last because it refers to the layout and the scripts, which exist only
// once the steps before it have run.
void writeSlot2Character() {
    writeSlot2Tables();
    standin::Writer writer(Slot2Data::kStandIn, Slot2Data::kEnd);
    const standin::Layout layout = writeSlot2StandIn(writer);
    const u8 moves[] = {kC2RisingStrike, kC2GroundShot,  kC2Hop,      kC2GaugeVolley,
                        kC2ChargeLeap,   kC2Dash,        kC2Shot,     kC2RushGrab,
                        kC2Button15Move, kC2LeapingKick, kC2LeapGrab, kC2GaugeModeActivation};
    const u32 scripts = standin::writeCpuScripts(
        2, moves,
        {.projectiles = {kC2GroundShot, kC2Shot}, .antiAir = {kC2RisingStrike}, .close = {kC2RushGrab}});
    // One routine for each row of the character's column. Both throw rows name c2Throw, which
    // tells human from computer by itself, while the two counter rows differ: the air row may
    // still pass on to the ground version by gauge level.
    const standin::RoutineRow routines[] = {
        {CharacterRow::commandInputRow, &c2CommandInput},
        {CharacterRow::normalAttackRow, &c2NormalAttack},
        {CharacterRow::commandMoveRow, &c2MoveDispatcher},
        {CharacterRow::cpuCommandMoveRow, &c2CpuMoveDispatcher},
        {CharacterRow::airAttackRow, &c2AirAttackStart},
        {CharacterRow::counterMoveRowAir, &c2CounterStart},
        {CharacterRow::counterMoveRowGround, &c2CounterStartB},
        {CharacterRow::roundStartHookRow, &c2SetupHook},
        {CharacterRow::throwRoutineRowHuman, &c2Throw},
        {CharacterRow::throwRoutineRowCpu, &c2Throw},
        {CharacterRow::victoryRoutineRow, &c2Pose08},
        {CharacterRow::roundEndPoseRow, &c2Pose0A},
        {CharacterRow::introRoutineRow, &c2Pose0E},
        {CharacterRow::cpuMoveChecks, &c2CpuMoveTest},
    };
    standin::writeColumn(2, routines, layout, scripts);
}

} // namespace board
