/*
 * Fills slot 7's data area: first the constant tables that its routines read by offset, then
 * boxes, attack records, animations and computer scripts, and last the column that ties them to
 * its routines. Every number used here is half of a contract with the phase routines: a phase that
 * waits for a cue, an event or an attack byte goes on only if the animation it started raises one.
 * The tables sit at fixed offsets from the start of the area, while the Writer hands out room from
 * kStandIn up to kEnd. c7WriteStandIn returns a Layout, which writeSlot7Character needs, together
 * with the scripts' address, before it can write the column.
 */
#include "game/program/base/converted_game_data.h"
#include "game/program/chars1/character_shared.h"
#include "game/program/chars1/chars1_data.h"
#include "game/program/chars1/generic_character.h"
#include "game/program/chars1/slot07_character.h"
#include "game/program/chars1/stand_in_data.h"
#include "game/program/players/character_services.h"

namespace board {

namespace {

using namespace standin;
using D7 = Slot7Data;

// Turns an offset within the characters' section into the one the writeConverted helpers take. The
// fixed-long writer and the Writer are given the plain Slot7Data offsets instead, so don't wrap
// those.
constexpr u32 c7At(u32 offset) {
    return kChars1DataSectionOffset + offset;
}

void c7WriteTables() {
    // Box distances by strength / 2. c7Far takes the far frame only above the entry, so group A at
    // strength 2 is still near at 24 (0x18) and far at 25.
    writeConvertedWords(c7At(D7::kGroupAReach), {0x30, 0x18, 0x40});
    writeConvertedWords(c7At(D7::kGroupBReach), {0x30, 0x20, 0x40});
    // Indexed by the low four bits of a random number, so 2 and 4 come up equally often. Entries
    // must be even and not 0: the value is also the jump offset into the pose table, where 0 means
    // choose again.
    writeConvertedBytes(c7At(D7::kPoseChoice), {2, 4, 2, 4, 2, 4, 2, 4, 2, 4, 2, 4, 2, 4, 2, 4});
    // Looked up with the pose choice / 2, so choice 2 plays 0x23 (entry 1) and choice 4 plays 0x24
    // (entry 2).
    writeConvertedWords(c7At(D7::kPoseAnimations), {0x23, 0x23, 0x24, 0x25, 0x26, 0x27, 0x25, 0x23});
    // Each row trades height for distance. With the speeds applied once a step, row 0 rises for
    // 8.0 / 0.34375, about 23 steps, and covers some 186 pixels by the time it is back at its
    // starting height; row 2 rises for about 19 steps but covers some 265.
    standin::writeFixedLongs(D7::kMove0Velocities,
                             {4.0, 0.0, 8.0, -0.34375, 5.5, 0.0, 7.0, -0.34375, 7.0, 0.0, 6.5, -0.34375});
    // Here the forward speed is braked in flight: in row 0 it runs out after 4.0 / 0.125 = 32
    // steps, shortly before the 36 steps that the rise and fall take.
    standin::writeFixedLongs(D7::kMove6Velocities,
                             {4.0, -0.125, 4.5, -0.25, 5.0, -0.1875, 5.0, -0.25, 6.0, -0.1875, 6.0, -0.25});
    // Pairs of a speed and its brake. The first three stop after 8, 8 and 12 steps, the second
    // three after 8 each.
    standin::writeFixedLongs(D7::kMove12Velocities,
                             {4.0, -0.5, 8.0, -1.0, 12.0, -1.0, 4.0, -0.5, 8.0, -1.0, 8.0, -1.0});
    writeConvertedBytes(c7At(D7::kFreezeA), {4, 8, 15, 0});
    writeConvertedBytes(c7At(D7::kFreezeB), {4, 6, 8, 0});
    writeConvertedWords(c7At(D7::kFlashColours), {0xF000, 0xFF00, 0xFFFF, 0xFFFF, 0xFFFF, 0x0000});
    // The six colour words end at +0xD4 and the Writer's room begins at +0x100; a table grown past
    // that would be overwritten by the animation data.
    static_assert(D7::kTablesEnd <= D7::kStandIn);
}

// --- the stand-in: every animation a move starts raises its event bytes in the order its phases
// wait for them (the event word 0xFF03 of move 4's jump frame, frame byte +9 for the entrance's
// hits), then ends ---

constexpr u32 kC7AttackRecordCount = 0x6A; // records 0x5E to 0x69
// A count, not the last number: 0x23, the frame c7StepIn asks for, is the highest one the slot's
// attacks use, so a new frame needs this raised too.
constexpr u32 kC7AttackFrameCount = 0x24;  // the normals' frames 0 to 0x23
// Has only bit 7 set, for the phases that read the cue as a signed byte and wait for it to be
// below zero.
constexpr u8 kC7Negative = 0x80;

// Builds each animation once and shares it among table entries, so a change to one reaches every
// number that lists it. The boxes and tables come first because they yield the Layout whose table
// addresses the later calls fill.
Layout c7WriteStandIn(Writer& w) {
    Layout l = writeBoxesAndTables(w, kC7AttackRecordCount,
                                   {0x5E, 0x5F, 0x60, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69},
                                   kC7AttackFrameCount, kFirstCancelWindow);
    // Goes to tables 0 to 2 for the numbers they don't list. It raises no cue or event, so a phase
    // that waits for one needs its own entry.
    const u32 plain = w.animation({{}, {}, {}});
    // Needs at least three frames: the scripted entrance starts 0x24 and then moves the frame
    // pointer on by two frames.
    const u32 pose = w.animation({{.duration = 8}, {.duration = 8}, {.duration = 8}});
    const u32 activation = w.animation({{}, {.duration = 4, .event = 1}, {}, {.duration = 40}});
    const u32 shortEnd = w.animation({{.duration = 4}, {.duration = 4}});
    // For phases that act on a cue, such as the chain throw's hold (0x31) and the air throw's
    // impact (4); without the middle frame they would never advance.
    const u32 onCue = w.animation({{.duration = 4}, {.cue = 1}, {.duration = 8}});
    // Long enough that a flight normally lands before the animation runs out, with the attack
    // active throughout.
    const u32 flight = w.animation({{.duration = 120, .attack = kHitAttack}});
    // A cue held, then cleared: the take-offs.
    const u32 cueThenClear = w.animation({{.duration = 4, .cue = 1}, {.duration = 90, .attack = kHitAttack}});
    // The entrances' flights and arrival.
    const u32 entrance = w.animation({{.duration = 60}, {.duration = 60}});
    // The jump attack's start waits for a cue that is no longer negative and its fall for a cue;
    // the scripted entrance's rise waits for frame byte +9, counts three hits by it and hangs until
    // the cue.
    const u32 riseWithHits = w.animation({{.duration = 2, .cue = kC7Negative},
                                          {.duration = 4, .attack = kHitAttack},
                                          {.duration = 4, .attack = 2},
                                          {.duration = 4, .attack = 3},
                                          {.duration = 60, .cue = 1}});
    // Move 4: its speed reloads on a cue, then the jump frame (event word 0xFF03), then its end.
    const u32 rushRun = w.animation({{.duration = 4, .cue = 1, .attack = kHitAttack},
                                     {.duration = 6},
                                     {.event = 3, .cue = 0xFF},
                                     {.duration = 30}});
    // Entries 0x1C, 0x1E and 0x20, each next to the run before it; the attack and the cue come up
    // in the same frame.
    const u32 rushStrike = w.animation({{.duration = 4}, {.cue = 1, .attack = kHitAttack}, {.duration = 10}});
    // Move 0x0A: three event frames, each of which needs a hit to go on.
    const u32 risingHits = w.animation({{.duration = 4, .attack = kHitAttack},
                                        {.cue = 1},
                                        {.duration = 4, .attack = kHitAttack},
                                        {.cue = 1},
                                        {.duration = 4, .attack = kHitAttack},
                                        {.cue = 1},
                                        {.duration = 4}});
    // Move 0x14: the hold's hits on +0x34 while +0x35 is up, then the release on a negative cue.
    const u32 fullHold = w.animation({{.duration = 4},
                                      {.duration = 2, .event = kHitAttack, .cue = 1},
                                      {.duration = 6, .cue = 1},
                                      {.duration = 2, .event = kHitAttack, .cue = 1},
                                      {.duration = 6, .cue = 1},
                                      {.cue = kC7Negative},
                                      {.duration = 20}});
    // Two separate cues with cue-less frames between them, so that the second can be told from the
    // first one still being held.
    const u32 fullStart =
        w.animation({{.duration = 4}, {.cue = 1}, {}, {.duration = 4}, {.cue = 1}, {.duration = 8}});
    // The rolling throw's hits on +0x35.
    const u32 roll =
        w.animation({{.duration = 8}, {.cue = 1}, {.duration = 8}, {.cue = 1}, {.duration = 30}});

    // Set 0 holds the poses and the entrances. Entrance A lands after some 33 steps and 0x38 lasts
    // 120, so the wait after landing is for the rest of it.
    writeAnimationTable(w, 0, l.table0, plain,
                        {{0x21, flight},
                         {0x23, pose},
                         {0x24, pose},
                         {0x2B, activation},
                         {0x2F, activation},
                         {0x38, entrance},
                         {0x39, entrance},
                         {0x3A, shortEnd}});
    // Set 1 holds the moves and throws. Entry 0x13 serves the scripted entrance, whose hits count
    // only when the attack byte changes; its three attack frames therefore carry different
    // numbers. That entrance steps the animation every other frame, so the third hit comes about
    // 16 frames into a rise of about 32.
    writeAnimationTable(w, 1, l.table1, plain, {{0, onCue},           {1, roll},
                                                {2, shortEnd},        {3, shortEnd},
                                                {4, onCue},           {5, shortEnd},
                                                {6, shortEnd},        {7, cueThenClear},
                                                {8, flight},          {9, onCue},
                                                {0x0A, flight},       {0x0B, shortEnd},
                                                {0x0C, flight},       {0x0D, shortEnd},
                                                {0x0E, shortEnd},     {0x0F, cueThenClear},
                                                {0x10, shortEnd},     {0x11, riseWithHits},
                                                {0x12, riseWithHits}, {0x13, riseWithHits},
                                                {0x14, onCue},        {0x15, onCue},
                                                {0x16, onCue},        {0x17, shortEnd},
                                                {0x18, shortEnd},     {0x19, shortEnd},
                                                {0x1A, shortEnd},     {0x1B, rushRun},
                                                {0x1C, rushStrike},   {0x1D, rushRun},
                                                {0x1E, rushStrike},   {0x1F, rushRun},
                                                {0x20, rushStrike},   {0x21, onCue},
                                                {0x22, onCue},        {0x23, onCue},
                                                {0x24, onCue},        {0x25, risingHits},
                                                {0x26, risingHits},   {0x27, risingHits},
                                                {0x29, fullStart},    {0x2A, fullHold},
                                                {0x2C, shortEnd},     {0x2D, shortEnd},
                                                {0x2E, shortEnd},     {0x30, shortEnd},
                                                {0x31, onCue},        {0x32, flight},
                                                {0x33, shortEnd},     {0x34, shortEnd},
                                                {0x35, cueThenClear}, {0x36, shortEnd},
                                                {0x37, shortEnd},     {0x38, shortEnd},
                                                {0x39, shortEnd}});
    writeAnimationTable(w, 2, l.table2, plain, {});

    // The normals: start-up, an active frame, recovery (a negative cue opens the chain).
    const u32 attack = w.animation(
        {{.duration = 4}, {.duration = 3, .attack = kHitAttack}, {.duration = 6, .cue = kRecoveryCue}});
    // Both users run in phase 4 but read the cue differently: under group A, frame 0x1E moves by
    // its value, 8 pixels, while under group B, frame 0x23 takes it as a mere flag for a 28 pixel
    // move.
    const u32 stepping =
        w.animation({{.duration = 4, .cue = 8}, {.duration = 3, .attack = kHitAttack}, {.duration = 6}});
    writeAnimationTable(w, 3, l.attackFrames, attack, {{0x1E, stepping}, {0x23, stepping}});
    writeAnimationBlock(w, l);
    return l;
}

// The full-gauge grab before the activation: the gauge mode drains the gauge it asks for.
constexpr u8 kC7ScriptMoves[] = {kC7JumpingGrab,   kC7Dash,           kC7ChargedRush,        kC7JumpAttack,
                                 kC7GroundCounter, kC7RisingMultiHit, kC7AirCounter,         kC7ButtonMove,
                                 kC7FullGaugeGrab, kC7TurningSlide,   kC7GaugeModeActivation};

} // namespace

// The order matters only towards the end: the column takes both the layout and the scripts'
// address, so it has to be written last.
void writeSlot7Character() {
    c7WriteTables();
    Writer writer(D7::kStandIn, D7::kEnd);
    const Layout layout = c7WriteStandIn(writer);
    // The anti-air and close lists must name moves that kC7ScriptMoves holds as well; at present
    // these are 0x0A, and 0x00 with 0x14.
    const u32 scripts = writeCpuScripts(
        7, kC7ScriptMoves, {.antiAir = {kC7RisingMultiHit}, .close = {kC7JumpingGrab, kC7FullGaugeGrab}});
    // The command-move and throw rows come in a human and a computer version and get the same
    // routine, so those routines have to tell the two apart themselves where it matters.
    const RoutineRow routines[] = {
        {CharacterRow::commandInputRow, &c7CommandInput},
        {CharacterRow::normalAttackRow, &c7NormalAttack},
        {CharacterRow::commandMoveRow, &c7MoveDispatcher},
        {CharacterRow::cpuCommandMoveRow, &c7MoveDispatcher},
        {CharacterRow::airAttackRow, &c7AirAttackStart},
        {CharacterRow::counterMoveRowAir, &c7CounterStartAir},
        {CharacterRow::counterMoveRowGround, &c7CounterStartGround},
        {CharacterRow::roundStartHookRow, &c7SetupHook},
        {CharacterRow::throwRoutineRowHuman, &c7Throw},
        {CharacterRow::throwRoutineRowCpu, &c7Throw},
        {CharacterRow::victoryRoutineRow, &c7Pose08},
        {CharacterRow::roundEndPoseRow, &runStandardRoundEndPose},
        {CharacterRow::introRoutineRow, &c7Pose0E},
        {CharacterRow::cpuMoveChecks, &c7CpuMoveTest},
    };
    writeColumn(7, routines, layout, scripts);
}

} // namespace board
