#include "game/program/base/converted_game_data.h"
#include "game/program/chars1/chars1_data.h"
#include "game/program/chars1/generic_character.h"
#include "game/program/chars1/stand_in_data.h"
#include "game/program/chars2/slot16_local.h"
#include "game/program/players/character_services.h"
#include "game/program/players/players_data.h"

// The file's own steps.
namespace board::slot16::data {

namespace {

using namespace standin;

// The stand-in writers count from the first characters' section; ours lies below it.
constexpr u32 fromChars1Section(u32 offset) {
    return kChars2DataSectionOffset - kChars1DataSectionOffset + offset;
}

constexpr u32 kSlot = 16;

void writeMovement() {
    // Walking by table A (level 0), B (any other level), C (level -1): forward, back.
    constexpr u32 kWalk[3][2] = {
        {0xFFFDC000u, 0x00012000u}, {0xFFFDA000u, 0x00014000u}, {0xFFFDB000u, 0x00013000u}};
    // The jump sets (vx, vy, ax, ay), the same at every level.
    constexpr u32 kJumps[4][4] = {{0, 0x00074000u, 0, 0xFFFFA000u},
                                  {0, 0x00074000u, 0, 0xFFFFA000u},
                                  {0xFFFD3000u, 0x00070000u, 0x00000500u, 0xFFFFA000u},
                                  {0x0002C000u, 0x00078000u, 0xFFFFFB00u, 0xFFFFA000u}};
    writeChars2SlotMovement(kSlot, kWalk, kJumps);
}

constexpr u32 s16At(u32 offset) {
    return kChars2DataSectionOffset + offset;
}

void writeTables() {
    writeConvertedWords(s16At(D16::kFarThresholds), {32, 48, 64});
    writeConvertedBytes(s16At(D16::kStepForward), {14, 16, 20, 1, 3, 7, 3, 5, 9, 22, 24, 28, 8, 16, 24});
    writeConvertedBytes(s16At(D16::kDriftDirections), {1, 1, 0, 0xFF});
    writeConvertedBytes(s16At(D16::kDriftDelays), {0, 4, 8, 16});
    writeConvertedBytes(s16At(D16::kDriftDurations), {8, 12, 16, 32});
    writeChars2Longs(D16::kLeap0E, {0x00011000, 0x00098000, 0x00002000, 0xFFFF8000, 0x00014000, 0x000AC000,
                                    0x00001000, 0xFFFFA000, 0x00014000, 0x000A8000, 0x00001000, 0xFFFFC000});
    writeChars2Longs(D16::kFall0E, {0xFFFF7000, 0xFFFF4000, 0xFFFF4000});
    writeChars2Longs(D16::kRelease0E, {0x00038000, 0x00060000, 0xFFFF8000, 0x00030000, 0x00070000, 0xFFFF7C00,
                                       0x00048000, 0x00080000, 0xFFFF7800});
    writeChars2Longs(D16::kLeap10, {0x00090000, 0xFFFF8000, 0x000A0000, 0xFFFF7C00, 0x000B0000, 0xFFFF7800});
    writeChars2Longs(D16::kFall10, {0xFFFF7000, 0xFFFE8000, 0xFFFE8000});
    writeChars2Longs(D16::kRelease10, {0x00040000, 0x00070000, 0xFFFF8000, 0x00044000, 0x00080000, 0xFFFF7C00,
                                       0x00048000, 0x00090000, 0xFFFF7800});
    writeChars2Longs(D16::kDash12, {0x00060000, 0xFFFFC000, 0x00060000, 0xFFFFC800, 0x00060000, 0xFFFFD000});
    writeConvertedBytes(s16At(D16::kDashTime12), {24, 27, 32});
    writeChars2Longs(D16::kLeap12, {0x00038000, 0x00080000, 0xFFFF9400, 0x00030000, 0x00088000, 0xFFFF9400,
                                    0x00048000, 0x00090000, 0xFFFF9000});
    writeChars2Longs(D16::kFall12, {0xFFFEE000, 0xFFFE8000, 0xFFFE8000});
    writeChars2Longs(D16::kLaunch14,
                     {0x00080000, 0x00078000, 0x000C0000, 0x00074000, 0x000E0000, 0x00078000});
    writeChars2Longs(D16::kArcs16, {0x000AC000, 0xFFFFA000, 0xFFFF4000, 0x00098000, 0xFFFF8000, 0xFFFF7000,
                                    0x000AC000, 0xFFFFA000, 0xFFFF4000});
    writeConvertedBytes(s16At(D16::kSpinHits16), {99, 0, 100, 102, 101, 103});
    writeConvertedBytes(s16At(D16::kPoseChoice), {0, 0, 0, 4, 1, 1, 1, 4, 2, 2, 2, 5, 3, 3, 3, 5});
    writeConvertedBytes(s16At(D16::kPoseAnimations), {35, 36, 37, 38, 39, 39});
    static_assert(D16::kTablesEnd <= D16::kStandIn);
}

// --- stand-in data, until the character's own arrives: every animation is the neutral one (its
// cues 1, 0x80, 0; +0x34 up on its first frame); attack records to attack 114, tables as long as
// the highest number started ---

constexpr u32 kAttackRecords = 115;
constexpr u32 kAttackFrames = 34;          // the attacks to 33, the hop's
constexpr u32 kS16AnimationsPerTable = 66; // the special air attacks at a negative level reach 65

Layout writeStandIn(Writer& w) {
    // The command grabs test records 74-81 and 88: boxes that reach.
    Layout l = writeBoxesAndTables(w, kAttackRecords,
                                   {1, 58, 68, 70, 71, 72, 74, 75, 76, 77, 78, 79, 80, 81, 88, 92, 98},
                                   kAttackFrames, kFirstCancelWindow, kS16AnimationsPerTable);
    const u32 neutral = w.animation({{.event = 1, .cue = 1}, {.cue = 0x80}, {.cue = 0}});
    const u32 attack = w.animation({{.duration = 4, .event = 1, .cue = 1},
                                    {.duration = 3, .cue = 0x80, .attack = kHitAttack},
                                    {.duration = 6, .cue = kRecoveryCue}});
    // The effect pose shows its effects on events 1 and 2.
    const u32 effectPose = w.animation({{.event = 1}, {.event = 2}, {.duration = 60}});
    writeAnimationTable(w, 0, l.table0, neutral, {{39, effectPose}}, kS16AnimationsPerTable);
    // The drift starts on a frame event, drifts on the frames without one and ends on the next.
    const u32 drift = w.animation({{.event = 1, .cue = 1}, {.duration = 30}, {.cue = 1}, {.duration = 4}});
    // The stepping attack steps on events 0-2, fires on 3 and ends its active part on 4.
    const u32 stepping = w.animation({{.event = 1},
                                      {.cue = 1},
                                      {.cue = 2},
                                      {.cue = 3, .attack = kHitAttack},
                                      {.cue = 4},
                                      {.duration = 4}});
    // The reversal of move 4 lunges on event 3.
    const u32 lunge =
        w.animation({{.event = 1, .cue = 1}, {}, {.cue = 3, .attack = kHitAttack}, {.duration = 4}});
    // The command grabs wait for events: 1 to leap (move 0x0E), 15 then 1 to slam and release; move
    // 0x10's hits 1, 2 and its leap 3, its release 1; move 0x12's leap and release any event.
    const u32 eventAt1 = w.animation({{.event = 1}, {.cue = 1}, {.duration = 60}});
    const u32 slam = w.animation({{.event = 1}, {.cue = 15}, {.cue = 1}, {.duration = 60}});
    const u32 hits = w.animation({{.event = 1}, {.cue = 1}, {.cue = 2}, {.cue = 3}, {.duration = 60}});
    const auto copy = [&](u32 a) { return w.animation(w.framesOf(a)); };
    writeAnimationTable(w, 1, l.table1, neutral,
                        {{5, eventAt1},
                         {6, slam},
                         {10, hits},
                         {12, copy(eventAt1)},
                         {14, copy(eventAt1)},
                         {15, copy(eventAt1)},
                         {8, lunge},
                         {47, drift},
                         {48, w.animation(w.framesOf(drift))},
                         {49, stepping},
                         {50, w.animation(w.framesOf(stepping))},
                         {51, w.animation(w.framesOf(stepping))},
                         // The gauge grabs: the spins hit on 1 and step on 2, the first restarting
                         // on 3; the slams wait for 15, then release on 1.
                         {18, copy(hits)},
                         // The ground throw's hold hits on 2 and releases on 1.
                         {4, w.animation({{.event = 1}, {.cue = 2}, {.cue = 1}, {.duration = 10}})},
                         {19, w.animation({{.event = 1}, {.cue = 1}, {.cue = 2}, {.duration = 60}})},
                         {22, copy(slam)},
                         // The extra hop at strength 4 lands its hit on cue 15.
                         {21, copy(slam)},
                         {29, copy(slam)}},
                        kS16AnimationsPerTable);
    writeAnimationTable(w, 2, l.table2, neutral, {}, kS16AnimationsPerTable);
    // The hop attack leaves the ground on its first frame with cue 0 and holds it in the air.
    const u32 hop =
        w.animation({{.duration = 4, .event = 1, .cue = 1}, {.duration = 60, .attack = kHitAttack}});
    writeAnimationTable(w, 3, l.attackFrames, attack, {{32, hop}, {33, w.animation(w.framesOf(hop))}},
                        kAttackFrames);
    writeAnimationBlock(w, l);
    return l;
}

// A script that walks in and asks for each move in turn; the reversals are the core's to start.
// Move 0x12 comes as the continuation of a missed move 0x10: asked for on its own it runs on the
// animation it finds, and the stand-in's, ended on a frame without an event, would hold it.
constexpr u8 kScriptMoves[] = {kS16PairGaugeMove, kS16Button15,       kS16LightTriple,
                               kS16HeavyTriple,   kS16SteppingAttack, kS16LeapingGrab,
                               kS16DashingGrab,   kS16RisingGrab,     kS16SpinningGrab};

} // namespace

} // namespace board::slot16::data

namespace board {

void writeSlot16Character() {
    using namespace standin;
    using namespace slot16;
    using namespace slot16::data;
    writeMovement();
    writeTables();
    Writer writer(fromChars1Section(D16::kStandIn), fromChars1Section(D16::kEnd));
    const Layout layout = writeStandIn(writer);
    const u32 scripts =
        writeCpuScripts(kSlot, kScriptMoves, {.antiAir = {kS16RisingGrab}, .close = {kS16SpinningGrab}});
    const RoutineRow routines[] = {
        {CharacterRow::commandInputRow, &slot16CommandInput},
        {CharacterRow::commandMoveRow, &slot16SpecialMoveDispatch},
        {CharacterRow::cpuCommandMoveRow, &slot16SpecialMoveDispatch},
        {CharacterRow::counterMoveRowAir, &slot16StartReversalAir},
        {CharacterRow::counterMoveRowGround, &slot16StartReversalGround},
        {CharacterRow::roundStartHookRow, &slot16RoundSetup},
        {CharacterRow::cpuMoveChecks, &slot16CpuMoveCheck},
        {CharacterRow::normalAttackRow, &slot16NormalAttack},
        {CharacterRow::airAttackRow, &slot16AirAttackStart},
        {CharacterRow::throwRoutineRowHuman, &slot16Throw},
        {CharacterRow::throwRoutineRowCpu, &slot16Throw},
        {CharacterRow::victoryRoutineRow, &slot16WinPose},
        {CharacterRow::introRoutineRow, &slot16RoundIntro},
    };
    writeColumn(kSlot, routines, layout, scripts);
}

} // namespace board
