#include "game/program/base/converted_game_data.h"
#include "game/program/chars1/chars1_data.h"
#include "game/program/chars1/generic_character.h"
#include "game/program/chars1/stand_in_data.h"
#include "game/program/chars2/slot14_local.h"
#include "game/program/players/character_services.h"
#include "game/program/players/players_data.h"

#include <vector>

// The file's own steps.
namespace board::slot14::data {

namespace {

using namespace standin;

constexpr u32 s14At(u32 offset) {
    return kChars2DataSectionOffset + offset;
}
// The stand-in writers count from the first characters' section; ours lies below it.
constexpr u32 fromChars1Section(u32 offset) {
    return kChars2DataSectionOffset - kChars1DataSectionOffset + offset;
}

constexpr u32 kSlot = 14;

void writeMovement() {
    // Walking by table A (level 0), B (any other level), C (level -1): forward, back.
    constexpr u32 kWalk[3][2] = {
        {0xFFFC8000u, 0x00028000u}, {0xFFFC6000u, 0x0002A000u}, {0xFFFC7000u, 0x00029000u}};
    // The jump sets (vx, vy, ax, ay) by table: level 0 and any other level alike, level -1 its own.
    constexpr u32 kJumps[4][4] = {{0, 0x00072000u, 0, 0xFFFFB000u},
                                  {0, 0x00072000u, 0, 0xFFFFB000u},
                                  {0xFFFC8000u, 0x00070000u, 0x00000500u, 0xFFFFB000u},
                                  {0x00040000u, 0x00074000u, 0xFFFFFB00u, 0xFFFFB000u}};
    constexpr u32 kJumpsLevelMinus1[4][4] = {{0, 0x00072000u, 0, 0xFFFFA600u},
                                             {0, 0x00072000u, 0, 0xFFFFA600u},
                                             {0xFFF88000u, 0x00070000u, 0x00000500u, 0xFFFFA600u},
                                             {0x00078000u, 0x00074000u, 0xFFFFFB00u, 0xFFFFA600u}};
    u32 jumps[3][4][4];
    for (u32 set = 0; set < 4; ++set)
        for (u32 i = 0; i < 4; ++i) {
            jumps[0][set][i] = kJumps[set][i];
            jumps[1][set][i] = kJumps[set][i];
            jumps[2][set][i] = kJumpsLevelMinus1[set][i];
        }
    writeChars2SlotMovement(kSlot, kWalk, jumps);
}

void writeTables() {
    writeConvertedBytes(s14At(D14::kHopAnimation), {3, 4});
    writeConvertedBytes(s14At(D14::kLongJumpAnimation), {0x0A, 0x0B});
    writeConvertedBytes(s14At(D14::kAttackPhase8), {1, 2, 3});
    writeConvertedBytes(s14At(D14::kAttackPhase0A), {1, 2, 3});
    writeConvertedBytes(s14At(D14::kBurstCount), {2, 5, 8});
    writeChars2Longs(D14::kHop, {0xFFFC8000, 0x00000500, 0x00040000, 0xFFFFFB00});
    writeChars2Longs(D14::kLongJump,
                     {0xFFF88000, 0x00070000, 0x00000500, 0x00078000, 0x00074000, 0xFFFFFB00});
    // Move 8's nine projectiles: type word, x speed, y speed.
    writeConvertedWords(s14At(D14::kBurstList),
                        {0x060E, 0,  0,  0x080E, -16, 16, 0x0A0E, 8,   32,  0x060E, -20, 48, 0x080E, 32, 64,
                         0x0A0E, 12, 80, 0x060E, 48,  96, 0x080E, -56, 112, 0x0A0E, 0,   128});
    writeChars2Longs(D14::kReachSpeed, {0x00040000, 0x00080000, 0x00100000});
    writeConvertedBytes(s14At(D14::kAttackPhase0C), {1, 2, 3});
    writeConvertedWords(s14At(D14::kNearLimits), {48, 56, 48, 48, 64, 40});
    writeConvertedBytes(s14At(D14::kRandomPose), {1, 5, 4, 3, 2, 6, 1, 5, 4, 3, 2, 6, 1, 2, 2, 2});
    writeConvertedBytes(s14At(D14::kPoseAnimations), {0x23, 0x24, 0x25, 0x26, 0x27, 0x30});
    constexpr struct {
        u16 x;
        u8 subtype, part;
    } kPlacement[D14::kPlacementEntries] = {{40, 3, 0x59},  {116, 3, 0x58}, {192, 3, 0x59}, {268, 3, 0x58},
                                            {344, 3, 0x59}, {268, 4, 0x5C}, {268, 4, 0x5D}, {40, 4, 0x5F},
                                            {116, 4, 0x5E}, {192, 4, 0x5F}, {268, 4, 0x5E}, {344, 4, 0x5F}};
    for (u32 n = 0; n < D14::kPlacementEntries; ++n) {
        writeConvertedWords(s14At(D14::kPlacement + 4 * n), {kPlacement[n].x});
        writeConvertedBytes(s14At(D14::kPlacement + 4 * n + 2), {kPlacement[n].subtype, kPlacement[n].part});
    }
    writeConvertedWords(s14At(D14::kFollowUpDelay),
                        {30, 26, 24, 22, 20, 18, 16, 15, 14, 13, 12, 11, 10, 10, 9, 9,
                         8,  7,  6,  5,  4,  4,  3,  3,  2,  2,  2,  2,  1,  1,  1, 1});
    writeConvertedWords(s14At(D14::kPlannedPresses),
                        {0x0000, 0x0002, 0x0004, 0x0200, 0x0202, 0x0204, 0x0000, 0x0002, 0x0004, 0x0200,
                         0x0202, 0x0204, 0x0000, 0x0200, 0x0002, 0x0202});
    writeChars2Longs(D14::kRiseSpeed, {0x00088000, 0x00098000, 0x000A8000});
    writeChars2Longs(D14::kRiseGravity, {0xFFFF9800, 0xFFFF8800, 0xFFFF7800});
    writeChars2Longs(D14::kGlide, {0x00040000, 0xFFFFF800, 0x00050000, 0xFFFFF600, 0x00060000, 0xFFFFF400});
    writeChars2Longs(D14::kSlideJump,
                     {0xFFFD0000, 0xFFFFF000, 0x00098000, 0xFFFF6000, 0xFFFB8000, 0xFFFFF000, 0x00098000,
                      0xFFFF6000, 0xFFFA0000, 0xFFFFF000, 0x00098000, 0xFFFF6000});
    writeConvertedBytes(s14At(D14::kDashFrames), {16, 20, 24});
    writeChars2Longs(D14::kDashMotion, {0xFFFD0000, 0xFFFF8000});
    static_assert(D14::kTablesEnd <= D14::kStandIn);
}

// --- stand-in data, until the character's own arrives: every animation is the neutral one (its
// cues 1, 0x80, 0; +0x34 up on its first frame), or a copy with the values a step waits for;
// attack records to attack 114 ---

constexpr u32 kAttackRecords = 115;
constexpr u32 kAttackFrames = 31;
constexpr u32 kS14AnimationsPerTable = 0x41; // the air throw's catch, 0x40

Layout writeStandIn(Writer& w) {
    // The reaching grab tests attacks 0x3E-0x40 at its reach point: boxes that reach.
    Layout l = writeBoxesAndTables(w, kAttackRecords, {1, 0x26, 0x27, 0x29, 0x3E, 0x3F, 0x40}, kAttackFrames,
                                   kFirstCancelWindow, kS14AnimationsPerTable);
    const u32 neutral = w.animation({{.event = 1, .cue = 1}, {.cue = 0x80}, {.cue = 0}});
    const u32 attack = w.animation({{.duration = 4, .event = 1, .cue = 1},
                                    {.duration = 3, .cue = 0x80, .attack = kHitAttack},
                                    {.duration = 6, .cue = kRecoveryCue}});
    // The effect poses place their effects on event 1 by the frame's low nibble and flash on 2; the
    // sequence of win pose 1 and the round-over pose waits for events 1, 2 and 3.
    const u32 effectPose = w.animation({{.event = 0, .cue = 1},
                                        {.event = 6, .cue = 1},
                                        {.event = 11, .cue = 1},
                                        {.cue = 2},
                                        {.duration = 120}});
    const u32 sequence = w.animation({{.event = 1, .cue = 1}, {.cue = 2}, {.cue = 3}, {.duration = 150}});
    const auto copy = [&](u32 a) { return w.animation(w.framesOf(a)); };
    writeAnimationTable(w, 0, l.table0, neutral,
                        {{0x23, effectPose},
                         {0x24, sequence},
                         {0x25, copy(effectPose)},
                         {0x26, copy(effectPose)},
                         {0x27, copy(effectPose)},
                         {0x28, copy(sequence)},
                         {0x29, copy(sequence)}},
                        kS14AnimationsPerTable);
    // Move 0x0A's glide fires at each frame whose cue is 1: enough of them for four projectiles.
    const u32 glide = w.animation({{.duration = 4, .event = 1, .cue = 1},
                                   {.duration = 4, .cue = 1},
                                   {.duration = 4, .cue = 1},
                                   {.duration = 4, .cue = 1},
                                   {.duration = 4, .cue = 1},
                                   {.duration = 4, .cue = 0}});
    // The carrying throws hold the opponent while the event lasts, lift on the next, fly until the
    // third and slam on the fourth.
    const u32 carry = w.animation({{.event = 1, .cue = 1},
                                   {.cue = 0},
                                   {.cue = 1},
                                   {.duration = 6},
                                   {.cue = 1},
                                   {.duration = 4},
                                   {.cue = 1},
                                   {.duration = 40}});
    // Move 0x0E's stages stride forward on their first frame, then glide; frames with +0x34 bit 0
    // open the next stage twice in each. Move 0x12 strides on each frame.
    const u32 glideStage = w.animation({{.cue = 4},
                                        {.duration = 10, .cue = 0x80},
                                        {.duration = 4, .event = 1, .cue = 0x80},
                                        {.duration = 10, .cue = 0x80},
                                        {.duration = 4, .event = 1, .cue = 0x80},
                                        {.duration = 40, .cue = 0x80}});
    const u32 stride = w.animation({{.cue = 6}, {.cue = 6}, {.cue = 6}, {.cue = 0}});
    // The reach lasts until it finds the opponent or leaves the screen.
    const u32 reach = w.animation({{.duration = 250, .event = 1, .cue = 1}});
    writeAnimationTable(w, 1, l.table1, neutral,
                        {{0x13, glideStage},
                         {0x14, w.animation(w.framesOf(glideStage))},
                         {0x15, w.animation(w.framesOf(glideStage))},
                         {0x2C, stride},
                         {0x30, glide},
                         {0x35, reach},
                         {0x36, w.animation(w.framesOf(reach))},
                         {0x37, w.animation(w.framesOf(reach))},
                         {1, carry},
                         {0x40, w.animation(w.framesOf(carry))}},
                        kS14AnimationsPerTable);
    writeAnimationTable(w, 2, l.table2, neutral, {}, kS14AnimationsPerTable);
    writeAnimationTable(w, 3, l.attackFrames, attack, {}, kAttackFrames);
    writeAnimationBlock(w, l);
    // The reaching grab's 45 frames, one each 8 pixels of distance: neutral frames (the grab sets
    // the frame pointer to one of them and steps on from there).
    const std::vector<Frame> reachFrames(D14::kReachFrameCount, Frame{.event = 1});
    writeConvertedLong(s14At(D14::kReachFramesCell), chars1Data(w.animation(reachFrames)));
    return l;
}

// A script that walks in and asks for each move the computer may use in turn, first with the
// follow-up plan that presses at once, then the follow-up moves again under each other plan (the
// low nibble of the request, +0x83); moves 4, 8 and 0x1C are never its own, the reversals the
// core's to start.
constexpr u8 kScriptMoves[] = {kS14RisingJump,   kS14WallHop, kS14LongJump, kS14SecondBurst,
                               kS14ReachingGrab, kS14Glide,   kS14Button15, kS14TimedModeActivation,
                               kS14Slide,        kS14Dash};
constexpr u8 kFollowUpMoves[] = {kS14RisingJump, kS14Glide, kS14Dash, kS14WallHop, kS14Slide};
constexpr u8 kLaterPlans[] = {1, 3, 4, 5, 0, 9};

std::vector<u16> scriptRequests() {
    std::vector<u16> requests;
    u8 strength = 0;
    const auto next = [&] { return strength = static_cast<u8>((strength + 2) % 6); };
    for (const u8 move : kScriptMoves)
        requests.push_back(static_cast<u16>(moveRequest(move, next()) | 2));
    for (const u8 plan : kLaterPlans)
        for (const u8 move : kFollowUpMoves)
            requests.push_back(static_cast<u16>(moveRequest(move, next()) | plan));
    return requests;
}

} // namespace

} // namespace board::slot14::data

namespace board {

void writeSlot14Character() {
    using namespace standin;
    using namespace slot14;
    using namespace slot14::data;
    writeMovement();
    writeTables();
    Writer writer(fromChars1Section(D14::kStandIn), fromChars1Section(D14::kEnd));
    const Layout layout = writeStandIn(writer);
    const std::vector<u16> requests = scriptRequests();
    const u32 scripts =
        writeCpuRequestScripts(kSlot, requests, {.antiAir = {kS14RisingJump}, .close = {kS14ReachingGrab}});
    const RoutineRow routines[] = {
        {CharacterRow::commandInputRow, &slot14CommandInput},
        {CharacterRow::commandMoveRow, &slot14MoveDispatch},
        {CharacterRow::cpuCommandMoveRow, &slot14MoveDispatch},
        {CharacterRow::counterMoveRowAir, &slot14StartMove18Or20},
        {CharacterRow::counterMoveRowGround, &slot14StartMove20},
        {CharacterRow::roundStartHookRow, &slot14SetupHook},
        {CharacterRow::cpuMoveChecks, &slot14CpuMoveCheck},
        {CharacterRow::landingMoveRow, &slot14LandingMove},
        {CharacterRow::normalAttackRow, &slot14BasicAttack},
        {CharacterRow::airAttackRow, &slot14AirAttackStart},
        {CharacterRow::throwRoutineRowHuman, &slot14Throw},
        {CharacterRow::throwRoutineRowCpu, &slot14ThrowCpu},
        {CharacterRow::victoryRoutineRow, &slot14WinPose},
        {CharacterRow::roundEndPoseRow, &slot14RoundOverPose},
        {CharacterRow::introRoutineRow, &slot14RoundIntro},
    };
    writeColumn(kSlot, routines, layout, scripts);
}

} // namespace board
