/*
 * Fills slot 10's area of the characters' data section and ties it to the slot's routines. The
 * fixed tables go to their Slot10Data offsets first; a Writer then lays boxes, cancel windows and
 * animations one after another between kStandIn and kEnd. The offsets it hands out are gathered in
 * a Layout, so the boxes and tables must be taken before the animation tables that are written
 * into them. Last, writeColumn receives that Layout with the computer scripts and the list pairing
 * rows with entry functions.
 */
#include "game/program/base/converted_game_data.h"
#include "game/program/chars1/character_shared.h"
#include "game/program/chars1/chars1_data.h"
#include "game/program/chars1/generic_character.h"
#include "game/program/chars1/slot10_character.h"
#include "game/program/chars1/stand_in_data.h"
#include "game/program/players/character_services.h"

#include <vector>

namespace board {

namespace {

using namespace standin;
using D10 = Slot10Data;

// Slot10Data offsets count from the start of the section, and the writeConverted calls need its
// base added here. The Writer and writeFixedLongs are given the bare offset instead, so passing
// them a c10At result would add the base on top.
constexpr u32 c10At(u32 offset) {
    return kChars1DataSectionOffset + offset;
}

// Runs of equal words: (value, count).
std::vector<u16> c10Runs(std::initializer_list<std::pair<s16, u32>> runs) {
    // Negative steps are kept as their 16-bit pattern, so -64 is stored as 0xFFC0; c10Hover casts
    // the word back to s16 to recover the sign.
    std::vector<u16> words;
    for (const auto& [value, count] : runs)
        words.insert(words.end(), count, static_cast<u16>(value));
    return words;
}

void c10WriteWords(u32 offset, const std::vector<u16>& words) {
    for (u32 i = 0; i < words.size(); ++i)
        writeConvertedWord(c10At(offset + 2 * i), words[i]);
}

void c10WriteTables() {
    // Indexed by strength / 2 and compared with the opponent's distance: a medium punch (strength
    // 2) reads 40, so a distance of 40 still gives the near frame and 41 the far one.
    writeConvertedWords(c10At(D10::kPunchReach), {48, 40, 64});
    writeConvertedWords(c10At(D10::kKickReach), {48, 64, 48});
    // Drawn with the low four bits of a random number, so the repeats are the odds: pose 0 fills 6
    // of the 16 places, poses 1 and 2 fill 5 each.
    writeConvertedBytes(c10At(D10::kPoseChoice), {0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 0, 0, 1, 2});
    // Poses 3 to 5 show the same animations as 0 to 2. The random table yields no number above 2,
    // so they come up only through a pose choice made beforehand.
    writeConvertedBytes(c10At(D10::kPoseAnimations), {0x23, 0x24, 0x25, 0x23, 0x24, 0x25});
    // Both halves must hold exactly 64 words, because the reader adds 64 to its counter to reach
    // the second. The first half rises for 32 steps and falls for 32 by the same sum, 6656, which
    // at 256 to the pixel is 26 pixels each way.
    std::vector<u16> hover = c10Runs({{64, 4},
                                      {128, 4},
                                      {256, 4},
                                      {384, 8},
                                      {256, 4},
                                      {128, 4},
                                      {64, 4},
                                      {-64, 4},
                                      {-128, 4},
                                      {-256, 4},
                                      {-384, 8},
                                      {-256, 4},
                                      {-128, 4},
                                      {-64, 4}});
    const std::vector<u16> second = c10Runs({{32, 4},
                                             {64, 4},
                                             {128, 4},
                                             {256, 8},
                                             {128, 4},
                                             {64, 4},
                                             {32, 4},
                                             {-32, 4},
                                             {-128, 8},
                                             {-256, 8},
                                             {-128, 8},
                                             {-32, 4}});
    hover.insert(hover.end(), second.begin(), second.end());
    c10WriteWords(D10::kHoverSteps, hover);
    // From row to row only the first long, the horizontal speed, changes: 5, 7, then 9. The lift
    // and both accelerations are the same in all three.
    writeFixedLongs(D10::kHopVelocities,
                    {5.0, 2.0, -0.125, -0.1875, 7.0, 2.0, -0.125, -0.1875, 9.0, 2.0, -0.125, -0.1875});
    // A table of 32 words takes 64 bytes, so the crouching heights start 64 bytes on and the
    // standing ones 128. The third ends at 0x158 + 0xC0 = 0x218, exactly where kShotSpeeds begins,
    // so one more entry would run into the speeds.
    writeConvertedWords(c10At(D10::kAimHeights),
                        {57, 56, 48, 60, 56, 65, 73, 56, 87, 48, 74, 80, 48, 56, 64, 72,
                         92, 54, 0,  54, 0,  75, 60, 0,  71, 74, 61, 74, 73, 59, 60, 60});
    writeConvertedWords(c10At(D10::kAimHeights + 2 * kC10AimHeightCount),
                        {50, 48, 52, 52, 56, 50, 64, 56, 56, 52, 52, 64, 52, 44, 48, 62,
                         64, 40, 0,  40, 0,  52, 50, 0,  52, 44, 42, 54, 48, 44, 50, 50});
    writeConvertedWords(c10At(D10::kAimHeights + 4 * kC10AimHeightCount),
                        {76, 74, 82, 84, 72, 82, 84, 81, 88, 80, 76, 92, 84, 76, 82, 87,
                         78, 72, 0,  72, 0,  82, 76, 0,  68, 68, 72, 82, 84, 68, 76, 76});
    writeConvertedWords(c10At(D10::kShotSpeeds), {10, 11, 12});
    // The place number is even and is halved to index this: 0 gives 256, 2 gives 352, 4 gives 128
    // and 6 gives 32. The order must match the numbers that c10TeleportCommand and
    // c10CpuTestTeleport store.
    writeConvertedWords(c10At(D10::kTeleportX), {256, 352, 128, 32});
    // Pairs of hits and frames, so the first is 2 hits and 16 frames and the last 5 hits and 96
    // frames. The rush's pairs below keep 2 hits throughout and change only the frames.
    writeConvertedBytes(c10At(D10::kDashCounts), {2, 16, 3, 32, 5, 96});
    writeConvertedBytes(c10At(D10::kDashFreeze), {4, 6, 8});
    writeConvertedBytes(c10At(D10::kVariantFreeze), {6, 8, 10});
    writeConvertedBytes(c10At(D10::kBounceFreeze), {4, 8, 0x11});
    writeConvertedBytes(c10At(D10::kRushCounts), {2, 48, 2, 72, 2, 96});
    writeFixedLongs(D10::kRushSpeed, {3.0, 6.0, 9.0});
}

// The normals' cancel windows by attack number (the variant's frames 0x1E on read as their own
// numbers): levels -1 and 0 share a block, level 1 and above have their own.
constexpr u32 kC10AttackFrameCount = 0x3C;
// Takes 8 bytes for four block offsets, then two blocks of 0x3C byte pairs, 248 bytes in all. The
// offsets count from the table's own start: the low block sits at 8 and the high one at 8 + 120 =
// 128.
u32 c10WriteCancelWindows(Writer& w) {
    const u32 table = w.take(8 + 2 * 2 * kC10AttackFrameCount);
    const u16 low = 8, high = static_cast<u16>(8 + 2 * kC10AttackFrameCount);
    writeConvertedWords(c10At(table), {low, low, high, high});
    for (u32 n = 0; n < kC10AttackFrameCount; ++n) {
        // These numbers are the ones c10Frame produces: 0 to 3 are the light and medium standing
        // punches, near and far, 6 and 7 the light standing kick, 12 and 13 the crouching punches,
        // 15 and 16 the crouching kicks. Of the variant's frames only 30 and 31, its light
        // standing punch, are included.
        const bool chained =
            n <= 3 || n == 6 || n == 7 || n == 12 || n == 13 || n == 15 || n == 16 || n == 30 || n == 31;
        // Attack 10 is the near heavy kick, 6 + 4 + 0. It has its own pair in the low block and
        // shares the chained pair in the high one.
        const bool ten = n == 10;
        const u8 a = chained ? 8 : ten ? 6 : 2, b = chained ? 10 : ten ? 6 : 2;
        const u8 a1 = chained || ten ? 9 : 2, b1 = chained || ten ? 11 : 2;
        writeConvertedBytes(c10At(table + low + 2 * n), {a, b});
        writeConvertedBytes(c10At(table + high + 2 * n), {a1, b1});
    }
    return table;
}

// --- the stand-in: every animation a move starts raises the cues and frame events its phases
// wait for (the hop hangs while its cue is up), then ends ---

constexpr u32 kC10AttackRecordCount = kC10LastAttack + 1; // records 0x4B to 0x4D
// Bit 7 makes the cue negative when read as a signed byte, which sets a launch apart from the
// small positive cues 1 and 2.
constexpr u8 kC10Negative = 0x80;

// Builds the animations first, then lists them by number in the four tables, and closes with the
// block. An animation number that a routine waits on must be given one with the cue or the end it
// waits for, or its phase never moves on.
Layout c10WriteStandIn(Writer& w) {
    Layout l = writeBoxesAndTables(w, kC10AttackRecordCount, {0x4B, 0x4C, 0x4D}, kC10AttackFrameCount,
                                   kFirstCancelWindow);
    // Puts the slot's own windows into the layout; this has to happen before writeAnimationBlock
    // and writeColumn are handed it.
    l.cancelWindows = c10WriteCancelWindows(w);
    const u32 plain = w.animation({{}, {}, {}});
    const u32 activation = w.animation({{}, {.duration = 4, .event = 1}, {}, {.duration = 40}});
    // For phases that wait only for animationEnded, such as the throw attempts 0x33 and 0x35 in
    // table 1.
    const u32 shortEnd = w.animation({{.duration = 4}, {.duration = 4}});
    // Serves phases that act on a cue and then need an end: throw animation 0 applies its impact
    // on the cue, and 0x1C drops the palette effect on it and goes neutral at the end.
    const u32 onCue = w.animation({{.duration = 4}, {.cue = 1}, {.duration = 8}});
    // One long frame for phases that a height ends. The variant's entrance falls from 96 to under
    // 40 above the floor at 0.75 a frame, about 75 frames, which fits well within the 120.
    const u32 flight = w.animation({{.duration = 120, .attack = kHitAttack}});
    // The hop hangs while its cue is up, then falls.
    const u32 hop =
        w.animation({{.duration = 4}, {.duration = 8, .cue = 1}, {.duration = 120, .attack = kHitAttack}});
    // A cue first, then the fall: the follow-ups.
    const u32 cueThenFall = w.animation({{.duration = 4, .cue = 1}, {.duration = 120, .attack = kHitAttack}});
    // The reappearance: the turn on event 1, the palette back on a cue.
    const u32 reappear = w.animation({{.duration = 4, .event = 1}, {.cue = 1}, {.duration = 8}});
    // The dash wind-up: a burst (1), the freeze (2), the launch (negative).
    const u32 dashWindUp = w.animation(
        {{.duration = 4, .cue = 1}, {.duration = 4, .cue = 2}, {.cue = kC10Negative}, {.duration = 4}});
    // Raises the same cues 1 and 2 as the dash wind-up but no negative one.
    const u32 variantWindUp =
        w.animation({{.duration = 4, .cue = 1}, {.duration = 4, .cue = 2}, {.duration = 4}});
    // The hopping multi-hit: the freeze on 2, then the flight.
    const u32 hopping = w.animation({{.duration = 4, .cue = 2}, {.duration = 120, .attack = kHitAttack}});
    const u32 rushWindUp = w.animation({{.duration = 4}, {.cue = kC10Negative}, {.duration = 4}});
    // The shot: the launch on a cue, then a cue 1 that opens the cancel.
    const u32 shot = w.animation({{.duration = 4}, {.cue = 1}, {.duration = 4}, {.duration = 6, .cue = 1}});
    // The win poses: the palette on cue 1, the hover on cue 2.
    const u32 pose =
        w.animation({{.duration = 8}, {.cue = 1}, {.duration = 8}, {.cue = 2}, {.duration = 60}});

    // Table 0 is the one animationSet0 numbers refer to: 0x23 to 0x25 are the win poses, and 0x31
    // to 0x36 the entrance's steps.
    writeAnimationTable(w, 0, l.table0, plain,
                        {{0x23, pose},
                         {0x24, pose},
                         {0x25, pose},
                         {0x2B, activation},
                         {0x2F, activation},
                         {0x31, shortEnd},
                         {0x32, flight},
                         {0x33, shortEnd},
                         {0x34, flight},
                         {0x35, shortEnd},
                         {0x36, onCue}});
    // Table 1 answers animationSet1. Number 0x19 has two users, the counter starts and the rival
    // entrance, so a change to it affects both.
    writeAnimationTable(w, 1, l.table1, plain,
                        {{0, onCue},
                         {1, onCue},
                         {2, shot},
                         {3, shot},
                         {4, shot},
                         {5, hop},
                         {6, hop},
                         {7, hop},
                         {8, onCue},
                         {9, reappear},
                         {0x0A, shortEnd},
                         {0x0B, flight},
                         {0x0C, shortEnd},
                         {0x0D, flight},
                         {0x0E, flight},
                         {0x0F, flight},
                         {0x10, flight},
                         {0x11, cueThenFall},
                         {0x12, cueThenFall},
                         {0x13, cueThenFall},
                         {0x14, cueThenFall},
                         {0x15, cueThenFall},
                         {0x16, cueThenFall},
                         {0x17, shortEnd},
                         {0x18, shortEnd},
                         {0x19, shortEnd},
                         {0x1A, shortEnd},
                         {0x1B, onCue},
                         {0x1C, onCue},
                         {0x1D, hopping},
                         {0x1E, hopping},
                         {0x1F, hopping},
                         {0x20, flight},
                         {0x21, flight},
                         {0x22, flight},
                         {0x23, onCue},
                         {0x24, shortEnd},
                         {0x25, shortEnd},
                         {0x26, dashWindUp},
                         {0x27, dashWindUp},
                         {0x28, dashWindUp},
                         {0x29, flight},
                         {0x2A, flight},
                         {0x2B, flight},
                         {0x2C, flight},
                         {0x2D, shortEnd},
                         {0x2E, shortEnd},
                         {0x2F, shortEnd},
                         {0x30, shortEnd},
                         {0x31, variantWindUp},
                         {0x33, shortEnd},
                         {0x34, shortEnd},
                         {0x35, shortEnd},
                         {0x37, cueThenFall},
                         {0x38, cueThenFall},
                         {0x39, cueThenFall},
                         {0x3A, rushWindUp},
                         {0x3B, flight},
                         {0x3C, shortEnd}});
    writeAnimationTable(w, 2, l.table2, plain, {});

    // The normals, their variant's frames 0x1E on the same; the heavy crouching kick slides.
    const u32 attack = w.animation(
        {{.duration = 4}, {.duration = 3, .attack = kHitAttack}, {.duration = 6, .cue = kRecoveryCue}});
    // The cue is what c10SlideStart waits for. While c10Slide moves the player it does not step
    // the animation, so the 30 frames here do not set the slide's length.
    const u32 slide = w.animation({{.duration = 4}, {.cue = 1}, {.duration = 30, .attack = kHitAttack}});
    // 0x11 is the crouching kick base 0x0F plus 2 for heavy strength; the variant's copy is 0x1E
    // higher, at 0x2F.
    writeAnimationTable(w, 3, l.attackFrames, attack, {{0x11, slide}, {0x11 + 0x1E, slide}},
                        kC10AttackFrameCount);
    writeAnimationBlock(w, l);
    return l;
}

// kC10Rush is not listed, and the computer's move tests likewise stop at 0x14.
constexpr u8 kC10ScriptMoves[] = {kC10Hop,
                                  kC10AimedDive,
                                  kC10Shot,
                                  kC10Teleport,
                                  kC10Dash,
                                  kC10HoppingHits,
                                  kC10AimedJump,
                                  kC10CounterPose,
                                  kC10TeleportBehind,
                                  kC10Taunt,
                                  kC10GaugeModeActivation};

} // namespace

void writeSlot10Character() {
    c10WriteTables();
    // The fixed tables end 0x250 bytes into the area and this starts at 0x300, an order the
    // static_assert in the header keeps.
    Writer writer(D10::kStandIn, D10::kEnd);
    const Layout layout = c10WriteStandIn(writer);
    // Only the shot is marked as a projectile; the rush shares its command but has a move number
    // of its own.
    const u32 scripts = writeCpuScripts(10, kC10ScriptMoves, {.projectiles = {kC10Shot}});
    const RoutineRow routines[] = {
        {CharacterRow::commandInputRow, &c10CommandInput},
        {CharacterRow::normalAttackRow, &c10NormalAttack},
        {CharacterRow::commandMoveRow, &c10MoveDispatcher},
        {CharacterRow::cpuCommandMoveRow, &c10CpuMoveDispatcher},
        {CharacterRow::airAttackRow, &c10AirAttackStart},
        {CharacterRow::counterMoveRowAir, &c10CounterStartAir},
        {CharacterRow::counterMoveRowGround, &c10CounterStartGround},
        {CharacterRow::roundStartHookRow, &c10SetupHook},
        {CharacterRow::throwRoutineRowHuman, &c10Throw},
        {CharacterRow::throwRoutineRowCpu, &c10Throw},
        {CharacterRow::victoryRoutineRow, &c10Pose08},
        {CharacterRow::roundEndPoseRow, &runStandardRoundEndPose},
        {CharacterRow::introRoutineRow, &c10Pose0E},
        {CharacterRow::cpuMoveChecks, &c10CpuMoveTest},
    };
    writeColumn(10, routines, layout, scripts);
}

} // namespace board
