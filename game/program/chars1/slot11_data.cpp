#include "game/program/base/converted_game_data.h"
#include "game/program/chars1/character_shared.h"
#include "game/program/chars1/chars1_data.h"
#include "game/program/chars1/generic_character.h"
#include "game/program/chars1/slot11_character.h"
#include "game/program/chars1/stand_in_data.h"
#include "game/program/players/character_services.h"

namespace board {

namespace {

using namespace standin;
using D11 = Slot11Data;

constexpr u32 c11At(u32 offset) {
    return kChars1DataSectionOffset + offset;
}

void c11WriteTables() {
    writeConvertedWords(c11At(D11::kReachA), {48, 80, 80});
    writeConvertedWords(c11At(D11::kReachB), {48, 64, 56});
    writeConvertedBytes(c11At(D11::kPoseChoice), {0, 1, 2, 1, 0, 1, 2, 1, 0, 1, 2, 1, 0, 1, 2, 1});
    writeConvertedBytes(c11At(D11::kPoseAnimations), {0x23, 0x23, 0x24, 0x25, 0x23, 0x24, 0x25, 0x24});
    writeConvertedWords(c11At(D11::kShakeOffsets), {0, 2, 0, static_cast<u16>(-2)});
}

// --- the stand-in: every animation a phase waits on raises the cues it waits for, then ends ---

constexpr u32 kC11AttackRecordCount = kC11LastAttack + 1;
constexpr u32 kC11AttackFrameCount = 0x30;
constexpr u8 kC11Negative = 0x80;
constexpr u32 kC11AnimationsPerTable = 66; // the entrance plays set 0's 64 and 65

Layout c11WriteStandIn(Writer& w) {
    Layout l =
        writeBoxesAndTables(w, kC11AttackRecordCount,
                            {kC11KickThrow, kC11HoldFirstHit, kC11HoldHit, kC11PunchThrow, kC11AirThrow},
                            kC11AttackFrameCount, kFirstCancelWindow, kC11AnimationsPerTable);
    const u32 plain = w.animation({{}, {}, {}});
    const u32 guard = w.animation({{.guardCode = 1}, {.guardCode = 1}, {.guardCode = 1}});
    const u32 shortEnd = w.animation({{.duration = 4}, {.duration = 4}});
    const u32 onCue = w.animation({{.duration = 4}, {.cue = 1}, {.duration = 8}});
    const u32 flight = w.animation({{.duration = 120, .attack = kHitAttack}});
    const u32 pose = w.animation({{.duration = 8}, {.duration = 60}});
    const u32 activation = w.animation({{}, {.duration = 4, .event = 1}, {}, {.duration = 40}});
    // The kick hold: its start on cue 2, which is also its first hit.
    const u32 hold = w.animation({{.duration = 4, .cue = 2}, {.duration = 30}});
    // The rival entrance's three hits, each on a raised cue.
    const u32 hits = w.animation({{.duration = 4, .cue = 1},
                                  {.duration = 4, .cue = 1},
                                  {.duration = 4, .cue = 1},
                                  {.duration = 4, .cue = 1},
                                  {.duration = 4, .cue = 1},
                                  {.duration = 4, .cue = 1},
                                  {.duration = 4, .cue = 1},
                                  {.duration = 4, .cue = 1},
                                  {.duration = 4, .cue = 1},
                                  {.duration = 4, .cue = 1},
                                  {.duration = 4, .cue = 1},
                                  {.duration = 4}});
    // The blast: the flash on a cue, the dark on a negative one, the blow once it is over.
    const u32 blast =
        w.animation({{.duration = 4}, {.cue = 1}, {.duration = 4, .cue = kC11Negative}, {.duration = 8}});

    writeAnimationTable(w, 0, l.table0, plain, guard, {21, 22, 23, 24, 25, 26},
                        {{17, shortEnd},
                         {20, flight},
                         {34, shortEnd},
                         {35, shortEnd},
                         {0x23, pose},
                         {0x24, pose},
                         {0x25, pose},
                         {43, activation},
                         {47, activation},
                         {48, shortEnd},
                         {50, shortEnd},
                         {64, hits},
                         {65, blast}},
                        kC11AnimationsPerTable);
    writeAnimationTable(w, 1, l.table1, plain, plain, {},
                        {{0, hold},
                         {1, onCue},
                         {19, shortEnd},
                         {26, shortEnd},
                         {27, shortEnd},
                         {28, shortEnd},
                         {30, flight},
                         {31, onCue},
                         {50, onCue},
                         {51, onCue}},
                        kC11AnimationsPerTable);
    writeAnimationTable(w, 2, l.table2, plain, guard, {12, 15, 18, 43, 44, 45}, {}, kC11AnimationsPerTable);
    // The normals; the medium standing kick raises the cue its chain waits on.
    const u32 attack = w.animation(
        {{.duration = 4}, {.duration = 3, .attack = kHitAttack}, {.duration = 6, .cue = kRecoveryCue}});
    const u32 chain = w.animation({{.duration = 4, .cue = 1},
                                   {.duration = 3, .attack = kHitAttack},
                                   {.duration = 6, .cue = kRecoveryCue}});
    writeAnimationTable(w, 3, l.attackFrames, attack, attack, {}, {{8, chain}}, kC11AttackFrameCount);
    writeAnimationBlock(w, l);
    return l;
}

constexpr u8 kC11ScriptMoves[] = {
    kC11RisingAttack,  kC11Projectile, kC11CrouchedProjectile, kC11LeapingAttack,
    kC11GaugeDash,     kC11GaugeLeap,  kC11GaugeProjectile,    kC11Counter,
    kC11RisingCounter, kC11Pose,       kC11GaugeModeActivation};

} // namespace

void writeSlot11Character() {
    c11WriteTables();
    Writer writer(D11::kStandIn, D11::kEnd);
    const Layout layout = c11WriteStandIn(writer);
    const u32 scripts = writeCpuScript(writer, kC11ScriptMoves);
    const RoutineRow routines[] = {
        {CharacterRow::commandInputRow, &c11CommandInput},
        {CharacterRow::normalAttackRow, &c11NormalAttack},
        {CharacterRow::commandMoveRow, &c11MoveDispatcher},
        {CharacterRow::cpuCommandMoveRow, &c11MoveDispatcher},
        {CharacterRow::airAttackRow, &airAttackStartB},
        {CharacterRow::counterMoveRowAir, &c11CounterStart},
        {CharacterRow::counterMoveRowGround, &c11CounterStartB},
        {CharacterRow::roundStartHookRow, &attachFollowerObjectC},
        {CharacterRow::throwRoutineRowHuman, &c11Throw},
        {CharacterRow::throwRoutineRowCpu, &c11CpuThrow},
        {CharacterRow::victoryRoutineRow, &c11Pose08},
        {CharacterRow::roundEndPoseRow, &runStandardRoundEndPose},
        {CharacterRow::introRoutineRow, &c11Pose0E},
        {CharacterRow::cpuMoveChecks, &c11CpuMoveTest},
    };
    writeColumn(11, routines, layout, scripts);
    writeCpuDefenceScript(writer, 11);
}

} // namespace board
