#include "game/program/base/converted_game_data.h"
#include "game/program/chars1/character_shared.h"
#include "game/program/chars1/chars1_data.h"
#include "game/program/chars1/generic_local.h"
#include "game/program/chars1/slot04_character.h"
#include "game/program/chars1/stand_in_data.h"
#include "game/program/players/character_services.h"

#include <initializer_list>

namespace board {

namespace {

using namespace standin;
using D4 = Slot4Data;

constexpr u32 c4At(u32 offset) {
    return kChars1DataSectionOffset + offset;
}

// The computer's chance of ending the kick series after a hit: a random bit within 2^k - 1, the
// mask widening with the power level by this list of k.
constexpr u8 kC4EndChanceBits[kC4EndChanceCount] = {12, 14, 16, 17, 18, 19, 19, 20, 20, 21, 21,
                                                    21, 22, 22, 22, 22, 23, 23, 23, 23, 23, 24,
                                                    24, 24, 24, 25, 25, 25, 26, 26, 27, 28};

void c4WriteTables() {
    writeConvertedWords(c4At(D4::kStandingReach), {0x30, 0x30, 0x28, 0x30, 0x30, 0x38});
    writeConvertedBytes(c4At(D4::kPoseChoice), {1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 3, 1});
    for (u32 i = 0; i < kC4EndChanceCount; ++i)
        writeConvertedLong(c4At(D4::kMove0EndChance + 4 * i), (1u << kC4EndChanceBits[i]) - 1);
    writeConvertedBytes(c4At(D4::kMove0CpuHits), {0, 2, 3, 4});
    writeConvertedWords(c4At(D4::kMove0PressLimit), {0, 3, 6});
    standin::writeFixedLongs(D4::kMove2Motion,
                             {0.0, 0.0, 4.0, -0.125, 6.0, -0.25, 4.5, -0.125, 6.0, -0.25, 8.0, 0.0});
    writeConvertedWords(c4At(D4::kMove4Spin),
                        {0x0400, 0x00A0, 4, 0, 0x0480, 0x0070, 8, 0, 0x0500, 0x006C, 0x20, 0});
    writeConvertedBytes(c4At(D4::kMove4AirSpins), {1, 1, 2});
    writeConvertedBytes(c4At(D4::kMove4HitDelay), {0x0A, 0x0E, 0x0C});
    standin::writeFixedLongs(D4::kMove6Speed, {1.0, 2.0, 3.0});
    standin::writeFixedLongs(D4::kMove10Motion,
                             {6.0, -0.25, 4.0, -0.125, 6.0, -0.25, 4.5, -0.125, 6.0, -0.25, 5.0, -0.1640625});
    standin::writeFixedLongs(D4::kMove12Motion,
                             {5.0, 0.3125, 10.0, 0.375, 5.0, 0.3125, 10.0, 0.375, 5.0, 0.3125, 10.0, 0.375});
    writeConvertedBytes(c4At(D4::kMove12Freeze), {9, 13, 22, 0});
    writeConvertedBytes(c4At(D4::kMove14Freeze), {5, 9, 14, 0});
    standin::writeFixedLongs(D4::kMove14Motion,
                             {6.0, -0.25, 5.0, -0.125, 6.0, -0.25, 5.5, -0.125, 6.0, -0.25, 6.0, -0.125});
    writeConvertedBytes(c4At(D4::kMove16Freeze), {8, 12, 16, 0});
    static_assert(D4::kTablesEnd <= D4::kStandIn);
}

// --- the stand-in: every animation a move starts raises its event bytes in the order its phases
// wait for them, then ends. Where two moves start one number, its frames serve both ---

constexpr u32 kC4AttackRecordCount = 0x94; // the throws name records 0x91 to 0x93
constexpr u32 kC4AttackFrameCount = 0x23;  // the normals' frames 0 to 0x22

Layout c4WriteStandIn(Writer& w) {
    Layout l = writeBoxesAndTables(w, kC4AttackRecordCount, {0x91, 0x92, 0x93}, kC4AttackFrameCount,
                                   kFirstCancelWindow);
    const u32 plain = w.animation({{}, {}, {}});
    u32 pose[4]; // the win poses, one apiece
    for (u32& p : pose)
        p = w.animation({{.duration = 8}, {.duration = 8}});
    const u32 onCue = w.animation({{.duration = 4}, {.cue = 1}, {.duration = 4}, {.duration = 4}});
    // Move 0: its first cue, then hit frames whose +0x35 is each frame's own byte offset, so a
    // strength switch lands on the same frame of the new animation.
    const u32 series = w.animation({{.duration = 4},
                                    {.duration = 3, .event = 1, .cue = 0x14, .attack = kHitAttack},
                                    {.duration = 3, .event = 1, .cue = 0x28, .attack = kHitAttack},
                                    {.duration = 3, .event = 1, .cue = 0x3C, .attack = kHitAttack},
                                    {.duration = 3, .event = 1, .cue = 0x50, .attack = kHitAttack},
                                    {.duration = 3, .event = 1, .cue = 0x64, .attack = kHitAttack},
                                    {.duration = 3, .event = 1, .cue = 0x78, .attack = kHitAttack},
                                    {.duration = 3, .event = 1, .cue = 0x8C, .attack = kHitAttack},
                                    {.duration = 6, .cue = 0xA0}});
    // Move 2 and the freeze hook's restarts: the landing cue, the relaunch, the second landing.
    // Move 2 and the freeze hook's restarts: the landing cue, the relaunch, the second landing.
    // Each number its own copy, so that a restart shows which one began.
    u32 dash[7];
    for (u32& d : dash)
        d = w.animation({{.duration = 6, .attack = kHitAttack},
                         {.cue = 1},
                         {.duration = 6, .attack = kHitAttack},
                         {.cue = 1},
                         {.duration = 4}});
    // Move 4's spin: eight frames shown one by one (the gauge rising strike's flash on the second).
    const u32 spin = w.animation({{.duration = 4, .attack = kHitAttack},
                                  {.duration = 4, .event = 1, .cue = 1, .attack = kHitAttack},
                                  {.duration = 4, .attack = kHitAttack},
                                  {.duration = 4, .cue = 1, .attack = kHitAttack},
                                  {.duration = 4, .attack = kHitAttack},
                                  {.duration = 4, .cue = 1, .attack = kHitAttack},
                                  {.duration = 4, .attack = kHitAttack},
                                  {.duration = 4, .attack = kHitAttack}});
    // Move 0x10's spark phase: its first frame names the part the freeze object plays (the phase
    // waits until that ends), then the spin's frames with the sparks' cues.
    const u32 sparks = w.animation({{.duration = 4, .attack = kHitAttack, .secondPart = 1},
                                    {.duration = 4, .cue = 1, .attack = kHitAttack},
                                    {.duration = 4, .attack = kHitAttack},
                                    {.duration = 4, .cue = 1, .attack = kHitAttack},
                                    {.duration = 4}});
    // A landing on its cue (move 4), which also serves the gauge rising strike's flash on +0x34.
    const u32 landing = w.animation({{.duration = 3}, {.event = 1}, {}, {.cue = 1}, {.duration = 20}});
    const u32 flight = w.animation({{.duration = 4, .cue = 1}, {.duration = 90, .attack = kHitAttack}});
    const u32 longFrame = w.animation({{.duration = 90, .attack = kHitAttack}});
    const u32 delayed = w.animation({{.duration = 8}, {.cue = 1, .attack = kHitAttack}, {.duration = 8}});
    const u32 activation = w.animation({{}, {.duration = 4, .event = 1}, {}, {.duration = 40}});

    writeAnimationTable(w, 0, l.table0, plain,
                        {{0x23, pose[0]},
                         {0x24, pose[1]},
                         {0x25, pose[2]},
                         {0x26, pose[3]},
                         {0x31, pose[0]},
                         {43, activation},
                         {47, activation}});
    writeAnimationTable(w, 1, l.table1, plain,
                        {{3, onCue},      {4, onCue},      {9, series},     {0x0B, series},  {0x0D, series},
                         {0x10, onCue},   {0x11, onCue},   {0x12, onCue},   {0x13, flight},  {0x15, flight},
                         {0x17, flight},  {0x19, delayed}, {0x1A, delayed}, {0x1B, delayed}, {0x1C, landing},
                         {0x1D, spin},    {0x1E, landing}, {0x20, spin},    {0x21, landing}, {0x22, onCue},
                         {0x23, sparks},  {0x24, landing}, {0x25, sparks},  {0x27, sparks},  {0x29, dash[0]},
                         {0x2A, dash[1]}, {0x2B, dash[2]}, {0x2C, dash[3]}, {0x2D, dash[4]}, {0x2E, dash[5]},
                         {0x2F, dash[6]}, {0x30, onCue},   {0x31, onCue},   {0x32, onCue},   {2, longFrame}});
    writeAnimationTable(w, 2, l.table2, plain, {});

    const u32 attack = w.animation(
        {{.duration = 4}, {.duration = 3, .attack = kHitAttack}, {.duration = 6, .cue = kRecoveryCue}});
    // The medium crouching kick: grounded while its cue is negative, then the hop once it is 0.
    const u32 hopKick = w.animation({{.duration = 3, .cue = 0x80},
                                     {.duration = 3, .cue = 1, .attack = kHitAttack},
                                     {.duration = 90, .attack = kHitAttack}});
    writeAnimationTable(w, 3, l.attackFrames, attack,
                        {{0x1E, hopKick}, {0x1F, longFrame}, {0x20, longFrame}, {0x21, longFrame}});
    writeAnimationBlock(w, l);
    return l;
}

constexpr u8 kC4ScriptMoves[] = {kC4KickSeries,     kC4TwoStageDash,      kC4Projectile,      kC4RisingStrike,
                                 kC4DelayedDash,    kC4GaugeRisingStrike, kC4GaugeProjectile, kC4SpinningLeap,
                                 kC4SteppingStrike, kC4Button15};

} // namespace

void writeSlot4Character() {
    c4WriteTables();
    Writer writer(D4::kStandIn, D4::kEnd);
    const Layout layout = c4WriteStandIn(writer);
    const u32 scripts = writeCpuScripts(4, kC4ScriptMoves,
                                        {.projectiles = {kC4Projectile, kC4GaugeProjectile},
                                         .antiAir = {kC4RisingStrike, kC4GaugeRisingStrike}});
    const RoutineRow routines[] = {
        {CharacterRow::commandInputRow, &c4CommandInput},
        {CharacterRow::normalAttackRow, &c4NormalAttack},
        {CharacterRow::commandMoveRow, &c4MoveDispatcher},
        {CharacterRow::cpuCommandMoveRow, &c4MoveDispatcher},
        {CharacterRow::airAttackRow, &c4AirAttackStart},
        {CharacterRow::counterMoveRowAir, &c4CounterStartAir},
        {CharacterRow::counterMoveRowGround, &c4CounterStartGround},
        {CharacterRow::roundStartHookRow, &c4SetupHook},
        {CharacterRow::throwRoutineRowHuman, &c4Throw},
        {CharacterRow::throwRoutineRowCpu, &c4Throw},
        {CharacterRow::victoryRoutineRow, &c4Pose08},
        {CharacterRow::roundEndPoseRow, &runStandardRoundEndPose},
        {CharacterRow::introRoutineRow, &c4Pose0E},
        {CharacterRow::cpuMoveChecks, &c4CpuMoveTest},
        {CharacterRow::slotExtraRoutineRow, &c4FreezeHook},
    };
    writeColumn(4, routines, layout, scripts);
}

} // namespace board
