#include "game/program/base/converted_game_data.h"
#include "game/program/chars1/character_shared.h"
#include "game/program/chars1/chars1_data.h"
#include "game/program/chars1/generic_local.h"
#include "game/program/chars1/slot03_character.h"
#include "game/program/chars1/stand_in_data.h"
#include "game/program/players/character_services.h"

#include <initializer_list>

namespace board {

namespace {

using namespace standin;
using D3 = Slot3Data;

constexpr u32 c3At(u32 offset) {
    return kChars1DataSectionOffset + offset;
}

void c3WriteTables() {
    writeConvertedWords(c3At(D3::kPunchReach), {0x20, 0x34, 0x48});
    writeConvertedWords(c3At(D3::kKickReach), {0x38, 0x48, 0x48});
    writeConvertedBytes(c3At(D3::kPoseChoice), {0, 4, 3, 2, 1, 0, 4, 3, 2, 1, 0, 4, 3, 2, 1, 0});
    writeConvertedBytes(c3At(D3::kPoseAnimations), {0x23, 0x24, 0x25, 0x26, 0x27});
    standin::writeFixedLongs(D3::kMove0Lift, {7.0, 8.0, 9.0});
    writeConvertedBytes(c3At(D3::kMove4Freeze), {4, 6, 8, 0});
    standin::writeFixedLongs(D3::kMove6Dash, {6.0, -0.5, 6.0, -0.5, 6.0, -0.5});
    writeConvertedBytes(c3At(D3::kMove6Freeze), {5, 12, 16, 0});
    standin::writeFixedLongs(D3::kMove6Leap,
                             {9.0, -0.5, 8.0, -0.375, 12.0, -0.5, 9.0, -0.375, 6.0, -0.5, 0.0, 0.0});
    writeConvertedBytes(c3At(D3::kMove8Freeze), {2, 4, 6, 0});
    writeConvertedWords(c3At(D3::kMove8ShotPower), {10, 15, 20});
    standin::writeFixedLongs(D3::kMove18Leap, {6.0, 3.0, 6.5, 3.0, 7.0, 3.0});
    static_assert(D3::kTablesEnd <= D3::kStandIn);
}

// --- the stand-in: every animation a move starts raises its event bytes in the order its phases
// wait for them, then ends ---

constexpr u32 kC3AttackRecordCount = 0x5E; // the throws and holds name records 0x52 to 0x5D
constexpr u32 kC3AttackFrameCount = 0x22;  // the normals' frames 0 to 0x21

Layout c3WriteStandIn(Writer& w) {
    Layout l =
        writeBoxesAndTables(w, kC3AttackRecordCount, {0x52, 0x53, 0x54, 0x58, 0x59, 0x5A, 0x5B, 0x5C, 0x5D},
                            kC3AttackFrameCount, kFirstCancelWindow);
    const u32 plain = w.animation({{}, {}, {}});
    const u32 pose = w.animation({{.duration = 8}, {.duration = 8}});
    const u32 flight = w.animation({{.duration = 90}});
    // +0x35 up, then down.
    const u32 onCue = w.animation({{.duration = 4}, {.cue = 1}, {.duration = 4}, {.duration = 4}});
    // Move 0's take-off once +0x35 clears.
    const u32 rise = w.animation({{.duration = 4, .cue = 1}, {.duration = 90, .attack = kHitAttack}});
    // Move 2: +0x35 the throw, +0x34 = 1 the recovery's release.
    const u32 shot = w.animation({{.duration = 4}, {.cue = 1}, {.event = 1}, {.duration = 6}});
    // Move 4: the flash, its end, the set, then one cue a slide (four for the heavy one).
    const u32 rush = w.animation({{},
                                  {.duration = 4, .cue = 1},
                                  {},
                                  {.cue = 1},
                                  {.attack = kHitAttack},
                                  {.cue = 1},
                                  {.attack = kHitAttack},
                                  {.cue = 1},
                                  {.attack = kHitAttack},
                                  {.cue = 1},
                                  {.attack = kHitAttack},
                                  {.cue = 1},
                                  {.duration = 6}});
    // Move 6: the flash on +0x35, the freeze on +0x34, the slide on the frames without a cue.
    const u32 dash = w.animation({{}, {.cue = 1}, {.event = 1}, {.duration = 6, .attack = kHitAttack}, {}});
    // Move 8: the flash, the freeze on +0x34, then the first shot's cue; each further shot
    // animation raises one cue.
    const u32 multiShot = w.animation({{}, {.cue = 1}, {}, {.event = 1}, {}, {.cue = 2}, {.duration = 20}});
    const u32 nextShot = w.animation({{}, {.cue = 2}, {.duration = 20}});
    // The dash with a follow-up: time to press, then the cue that ends it without one.
    const u32 run = w.animation({{.duration = 12}, {.cue = 1}, {.duration = 8}});
    const u32 leap = w.animation({{}, {.cue = 1}, {.duration = 90, .attack = kHitAttack}});
    // The throws: the punch throw's slam on +0x35, its impact on a negative +0x35; the kick hold's
    // hits on each +0x35; the air kick throw's launch, then its fall while +0x35 stays up.
    const u32 slam = w.animation({{}, {.cue = 1}, {.cue = 0x80}, {}});
    const u32 hold = w.animation({{.cue = 1}, {.duration = 4}, {.cue = 1}, {.duration = 4}, {.cue = 1}, {}});
    const u32 launch = w.animation({{}, {.cue = 1}, {.duration = 4, .cue = 1}, {.duration = 90, .cue = 1}});
    // The gauge-mode activation's flash.
    const u32 activation = w.animation({{}, {.duration = 4, .cue = 1}, {}, {.duration = 40}});

    writeAnimationTable(w, 0, l.table0, plain,
                        {{0x23, pose},
                         {0x24, pose},
                         {0x25, pose},
                         {0x26, pose},
                         {0x27, pose},
                         {0x32, flight},
                         {43, activation},
                         {47, activation}});
    writeAnimationTable(w, 1, l.table1, plain,
                        {{0, slam},         {2, onCue},       {3, hold},         {4, onCue},
                         {5, onCue},        {8, shot},        {9, shot},         {0x0A, shot},
                         {0x0B, rise},      {0x0C, rise},     {0x0D, rise},      {0x0F, rush},
                         {0x10, rush},      {0x11, rush},     {0x12, multiShot}, {0x13, multiShot},
                         {0x14, multiShot}, {0x15, nextShot}, {0x16, nextShot},  {0x17, nextShot},
                         {0x1B, dash},      {0x1C, dash},     {0x1D, dash},      {0x1E, flight},
                         {0x1F, flight},    {0x21, flight},   {0x2B, leap},      {0x2E, flight},
                         {0x2F, run},       {0x2A, flight},   {0x30, launch},    {1, flight}});
    writeAnimationTable(w, 2, l.table2, plain, {});

    // The normals: start-up, an active frame, recovery. The heavy kick's cues step it c3At 0 and 4
    // and end its steps c3At 0x16; the medium one slides once its cue clears; the light one hops
    // 8 pixels on +0x34, then takes off on its cue.
    const u32 attack = w.animation(
        {{.duration = 4}, {.duration = 3, .attack = kHitAttack}, {.duration = 6, .cue = kRecoveryCue}});
    const u32 stepKick = w.animation({{.duration = 3, .cue = 0},
                                      {.duration = 3, .cue = 4, .attack = kHitAttack},
                                      {.duration = 3, .cue = 0x16},
                                      {.duration = 6, .cue = 0x16}});
    const u32 slideKick =
        w.animation({{.duration = 3, .cue = 1}, {.duration = 8, .attack = kHitAttack}, {.duration = 6}});
    const u32 hopKick = w.animation({{.duration = 3, .event = 8},
                                     {.duration = 3, .cue = 1},
                                     {.duration = 90, .cue = 1, .attack = kHitAttack}});
    writeAnimationTable(w, 3, l.attackFrames, attack, {{0x1F, stepKick}, {0x20, slideKick}, {0x21, hopKick}});
    writeAnimationBlock(w, l);
    return l;
}

constexpr u8 kC3ScriptMoves[] = {kC3RisingJump, kC3Projectile, kC3DashFollowUp,        kC3GaugeRush,
                                 kC3DashLeap,   kC3MultiShot,  kC3GaugeModeActivation, kC3Button15};

} // namespace

void writeSlot3Character() {
    c3WriteTables();
    Writer writer(D3::kStandIn, D3::kEnd);
    const Layout layout = c3WriteStandIn(writer);
    const u32 scripts = writeCpuScripts(
        3, kC3ScriptMoves, {.projectiles = {kC3Projectile, kC3MultiShot}, .antiAir = {kC3RisingJump}});
    const RoutineRow routines[] = {
        {CharacterRow::commandInputRow, &c3CommandInput},
        {CharacterRow::normalAttackRow, &c3NormalAttack},
        {CharacterRow::commandMoveRow, &c3MoveDispatcher},
        {CharacterRow::cpuCommandMoveRow, &c3CpuMoveDispatcher},
        {CharacterRow::airAttackRow, &c3AirAttackStart},
        {CharacterRow::counterMoveRowAir, &c3CounterStartAir},
        {CharacterRow::counterMoveRowGround, &c3CounterStartGround},
        {CharacterRow::roundStartHookRow, &c3SetupHook},
        {CharacterRow::throwRoutineRowHuman, &c3Throw},
        {CharacterRow::throwRoutineRowCpu, &c3Throw},
        {CharacterRow::victoryRoutineRow, &c3Pose08},
        {CharacterRow::roundEndPoseRow, &runStandardRoundEndPose},
        {CharacterRow::introRoutineRow, &c3Pose0E},
        {CharacterRow::cpuMoveChecks, &c3CpuMoveTest},
    };
    writeColumn(3, routines, layout, scripts);
}

} // namespace board
