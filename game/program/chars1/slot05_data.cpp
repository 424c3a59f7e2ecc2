#include "game/program/base/converted_game_data.h"
#include "game/program/chars1/character_shared.h"
#include "game/program/chars1/chars1_data.h"
#include "game/program/chars1/generic_character.h"
#include "game/program/chars1/slot05_character.h"
#include "game/program/chars1/stand_in_data.h"
#include "game/program/players/character_services.h"

namespace board {

namespace {

using namespace standin;
using D5 = Slot5Data;

constexpr u32 c5At(u32 offset) {
    return kChars1DataSectionOffset + offset;
}

void c5WriteTables() {
    writeConvertedWords(c5At(D5::kKickReach), {40, 40, 44});
    standin::writeFixedLongs(D5::kAirKick, {0.5, -0.0234375, 4.5, -0.3125, 1.0, -0.0234375, 4.5, -0.3125, 1.5,
                                            -0.0234375, 4.5, -0.3125});
    writeConvertedBytes(c5At(D5::kPoseChoice), {2, 4, 6, 8, 0x0A, 0x0C, 2, 4, 6, 8, 0x0A, 0x0C, 2, 4, 6, 8});
    writeConvertedBytes(c5At(D5::kPoseAnimations), {0x23, 0x24, 0x25, 0x26, 0x27, 0x32});
    writeConvertedWords(c5At(D5::kEntranceShake), {0, 2, 0, 0xFFFE});
    standin::writeFixedLongs(D5::kJumpLaunch,
                             {8.0, 0.0, 6.0, -0.5625, 6.0, 0.0, 8.0, -0.5625, 2.5, 0.0, 10.0, -0.5625});
    standin::writeFixedLongs(D5::kLeapLaunch,
                             {8.0, -0.5, 6.0, -0.375, 9.0, -0.5, 7.0, -0.375, 10.0, -0.5, 8.0, -0.375});
    standin::writeFixedLongs(D5::kWallDive, {10.0, -10.0, 12.0, -8.0, 14.0, -6.0});
    standin::writeFixedLongs(D5::kDashSpeed, {4.0, -1.0, 5.0, -0.5, 6.0, 0.0});
    writeConvertedBytes(c5At(D5::kDashFreeze), {4, 15, 20, 0});
    writeConvertedBytes(c5At(D5::kBounceFreeze), {14, 21, 28, 0});
    static_assert(D5::kTablesEnd <= D5::kStandIn);
}

// --- the stand-in: every animation a move starts raises its event bytes in the order its phases
// wait for them (+0x35 = 1 to 4 and negative, +0x34 negative for the dash's follow-up), then ends ---

constexpr u32 kC5AttackRecordCount = 0x60; // the throws name records 0x5B to 0x5F
constexpr u32 kC5AttackFrameCount = 0x1F;  // the normals' frames 0 to 0x1E
constexpr u8 kC5Negative = 0x80;

Layout c5WriteStandIn(Writer& w) {
    Layout l = writeBoxesAndTables(
        w, kC5AttackRecordCount,
        {kC5AirThrowPunch, kC5AirThrowKick, kC5GroundThrowPunch, kC5GroundThrowHit, kC5GroundThrowKick},
        kC5AttackFrameCount, kFirstCancelWindow);
    const u32 plain = w.animation({{}, {}, {}});
    const u32 pose = w.animation({{.duration = 8}, {.duration = 8}});
    // Pose 4 jumps once +0x35 clears; pose 8 steps on +0x35, then its flash on +0x34.
    const u32 jumpPose = w.animation({{.duration = 8, .cue = 1}, {.duration = 90}});
    const u32 stepPose =
        w.animation({{.duration = 8}, {.cue = 1}, {.duration = 8, .event = 1}, {.duration = 8}});
    // The long entrance: three hits on +0x35 (the spark of the frame's attack), each followed by
    // its shake and slide; then the turn, its flash on +0x35, and the end.
    const u32 entrance = w.animation({{.duration = 4},
                                      {.cue = 1, .attack = kHitAttack},
                                      {.duration = 12},
                                      {.cue = 1, .attack = kHitAttack},
                                      {.duration = 12},
                                      {.cue = 1},
                                      {.duration = 12}});
    const u32 entranceTurn = w.animation({{.duration = 4}, {.cue = 1}, {.duration = 8}});
    // The gauge-mode activation's flash on +0x34.
    const u32 activation = w.animation({{}, {.duration = 4, .event = 1}, {}, {.duration = 40}});

    // Counters: the ground counter's effect on +0x35; the air counter's leap on a negative one.
    const u32 onCue = w.animation({{.duration = 4}, {.cue = 1}, {.duration = 4}, {.duration = 4}});
    const u32 airCounter = w.animation({{.duration = 4},
                                        {.cue = kC5Negative},
                                        {.cue = 0},
                                        {.duration = 40, .attack = kHitAttack},
                                        {.duration = 4}});
    // Move 0 takes off on +0x35; moves 2 and 4 once it clears.
    const u32 jump = w.animation({{.duration = 4}, {.cue = 1}, {.duration = 60, .attack = kHitAttack}, {}});
    const u32 leap = w.animation({{.duration = 4, .cue = 1}, {.duration = 40, .attack = kHitAttack}, {}});
    const u32 wallJump = w.animation({{.duration = 4, .cue = 1}, {.duration = 90}});
    const u32 cling = w.animation({{.duration = 10, .cue = 1}, {.duration = 90, .attack = kHitAttack}});
    const u32 crouchLanding = w.animation({{.duration = 6}, {.duration = 6}});
    // Move 8: the flash on +0x35, its end, then a lift on each +0x35 = 1, held on 2 in the air.
    const u32 bounce = w.animation({{},
                                    {.cue = 1},
                                    {.duration = 4},
                                    {.cue = 1},
                                    {.cue = 2, .attack = kHitAttack},
                                    {},
                                    {.cue = 1},
                                    {.cue = 2, .attack = kHitAttack},
                                    {},
                                    {.cue = 1},
                                    {.cue = 2, .attack = kHitAttack},
                                    {.duration = 4}});
    // Move 0x0A: the flash, its end, a glide (speed reloaded on 3), the follow-up window on a
    // negative +0x34, a last glide; then the leap, held on +0x35 = 2 in the air.
    const u32 dash = w.animation({{},
                                  {.cue = 1},
                                  {},
                                  {.cue = 3},
                                  {.duration = 12, .cue = 1, .attack = kHitAttack},
                                  {.duration = 10, .event = kC5Negative},
                                  {.duration = 6, .cue = 1}});
    const u32 dashLeap = w.animation({{}, {.duration = 4, .cue = 2, .attack = kHitAttack}});
    const u32 finisher = w.animation({{.duration = 4}, {.cue = 1, .attack = kHitAttack}, {.duration = 60}});
    const u32 finisherEnd = w.animation({{.duration = 4, .attack = kHitAttack}, {.duration = 8}});
    // The throws: the punch throw's slam on +0x35, its impact on a negative one; the kick throws'
    // toss on +0x35, their landing held on 2; the air kick throw's leap on 2, fall on 3, impact on 4.
    const u32 slam =
        w.animation({{.duration = 4}, {.cue = 1}, {.duration = 4}, {.cue = kC5Negative}, {.duration = 6}});
    const u32 toss = w.animation({{.duration = 4}, {.cue = 1}, {.duration = 4, .cue = 2}, {.duration = 6}});
    const u32 airKickThrow =
        w.animation({{}, {.cue = 1}, {.cue = 2}, {.cue = 3}, {}, {.cue = 4}, {.duration = 6}});
    const u32 airThrowReach = w.animation({{.duration = 4}, {.duration = 4}});
    const u32 airKick = w.animation({{.duration = 4}, {.duration = 60, .attack = kHitAttack}});
    const u32 flight = w.animation({{.duration = 90}});

    writeAnimationTable(w, 0, l.table0, plain,
                        {{0x22, pose},
                         {0x23, pose},
                         {0x24, jumpPose},
                         {0x25, pose},
                         {0x26, stepPose},
                         {0x27, pose},
                         {0x32, pose},
                         {0x38, entrance},
                         {0x39, entranceTurn},
                         {43, activation},
                         {47, activation}});
    writeAnimationTable(w, 1, l.table1, plain,
                        {{0, onCue},
                         {1, airCounter},
                         {2, jump},
                         {3, jump},
                         {4, jump},
                         {5, wallJump},
                         {6, cling},
                         {7, wallJump},
                         {8, cling},
                         {9, wallJump},
                         {0x0A, cling},
                         {0x0B, crouchLanding},
                         {0x0C, leap},
                         {0x0D, leap},
                         {0x0E, leap},
                         {0x0F, bounce},
                         {0x10, bounce},
                         {0x11, bounce},
                         {0x12, dash},
                         {0x13, dashLeap},
                         {0x14, dash},
                         {0x15, dashLeap},
                         {0x16, dash},
                         {0x17, dashLeap},
                         {0x18, finisher},
                         {0x19, finisherEnd},
                         {0x1A, leap},
                         {0x1B, pose},
                         {0x1C, toss},
                         {0x1D, airKickThrow},
                         {0x1E, airThrowReach},
                         {0x1F, pose},
                         {0x21, flight},
                         {0x22, slam},
                         {0x23, toss},
                         {0x24, airKick},
                         {0x25, airKick},
                         {0x26, airKick}});
    writeAnimationTable(w, 2, l.table2, plain, {});

    // The normals: start-up, an active frame, recovery (the forward punch glides until the
    // recovery's cue).
    const u32 attack = w.animation(
        {{.duration = 4}, {.duration = 3, .attack = kHitAttack}, {.duration = 6, .cue = kRecoveryCue}});
    writeAnimationTable(w, 3, l.attackFrames, attack, {});
    writeAnimationBlock(w, l);
    return l;
}

constexpr u8 kC5ScriptMoves[] = {kC5JumpAttack,         kC5LeapingAttack,       kC5WallDiveMove,
                                 kC5LeapingAttackCpu,   kC5BounceAttack,        kC5DashCombination,
                                 kC5DashCombinationCpu, kC5GaugeModeActivation, kC5ButtonMove};

} // namespace

void writeSlot5Character() {
    c5WriteTables();
    Writer writer(D5::kStandIn, D5::kEnd);
    const Layout layout = c5WriteStandIn(writer);
    const u32 scripts = writeCpuScripts(5, kC5ScriptMoves);
    const RoutineRow routines[] = {
        {CharacterRow::commandInputRow, &c5CommandInput},
        {CharacterRow::normalAttackRow, &c5NormalAttack},
        {CharacterRow::commandMoveRow, &c5MoveDispatcher},
        {CharacterRow::cpuCommandMoveRow, &c5MoveDispatcher},
        {CharacterRow::airAttackRow, &c5AirAttackStart},
        {CharacterRow::counterMoveRowAir, &c5CounterStartAir},
        {CharacterRow::counterMoveRowGround, &c5CounterStartGround},
        {CharacterRow::roundStartHookRow, &c5SetupHook},
        {CharacterRow::throwRoutineRowHuman, &c5Throw},
        {CharacterRow::throwRoutineRowCpu, &c5Throw},
        {CharacterRow::victoryRoutineRow, &c5Pose08},
        {CharacterRow::roundEndPoseRow, &runStandardRoundEndPose},
        {CharacterRow::introRoutineRow, &c5Pose0E},
        {CharacterRow::cpuMoveChecks, &c5CpuMoveTest},
    };
    writeColumn(5, routines, layout, scripts);
}

} // namespace board
