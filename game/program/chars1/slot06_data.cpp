/*
 * Fills slot 6's part of the characters' data section: its move constants, animation and attack
 * data, computer script and routine column. writeSlot6Character runs the steps in order: the
 * constant tables first, then the animation data through a Writer bounded by kStandIn and kEnd,
 * then the scripts, and last the column that ties routines, layout and scripts to slot 6. The
 * animations and the move phases depend on each other, because a phase goes on when it sees a cue
 * or the end of its animation. A changed cue order here therefore changes when a move hits, turns
 * or ends.
 */
#include "game/program/base/converted_game_data.h"
#include "game/program/chars1/character_shared.h"
#include "game/program/chars1/chars1_data.h"
#include "game/program/chars1/generic_character.h"
#include "game/program/chars1/slot06_character.h"
#include "game/program/chars1/stand_in_data.h"
#include "game/program/players/character_services.h"

namespace board {

namespace {

using namespace standin;
using D6 = Slot6Data;

// The word and byte writers need the section's own offset added to a table offset. writeFixedLongs
// and the Writer are handed the bare table offset instead, so wrapping those in c6At would add the
// section offset to them as well.
constexpr u32 c6At(u32 offset) {
    return kChars1DataSectionOffset + offset;
}

// Tables kept by strength are read at strength / 2, so strengths 0, 2 and 4 take the first, second
// and third entry. The offsets leave no slack between some tables: twelve longs of 4 bytes fill
// 0x30 right up to the shake bytes at 0x60.
void c6WriteTables() {
    writeConvertedWords(c6At(D6::kPunchReach), {48, 40, 80});
    writeConvertedWords(c6At(D6::kKickReach), {48, 56, 40});
    // c6PoseChoose indexes this with 0 to 15. Poses 0, 1 and 2 have four entries each, pose 3 has
    // three and pose 4 just one, at index 4, which makes pose 4 the rare one.
    writeConvertedBytes(c6At(D6::kPoseChoice), {0, 1, 2, 3, 4, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2});
    // The list above stops at pose 4, but a sixth byte is needed: at negative levels c6PoseChoose
    // turns poses 3 and 4 into pose 5. That pose shares animation 0x26 with pose 3.
    writeConvertedBytes(c6At(D6::kPoseAnimations), {0x23, 0x24, 0x25, 0x26, 0x27, 0x26});
    writeConvertedWords(c6At(D6::kGrabAttacks), {0x41, 0x42, 0x43});
    // Each row is vx, vy, ax, ay, and just vy grows with the row. At -0.375 a step, a rise of 6.0
    // is used up after 16 steps, and one of 10.0 during the 27th.
    standin::writeFixedLongs(D6::kSlamLaunch,
                             {1.0, 6.0, 0.0, -0.375, 1.0, 8.0, 0.0, -0.375, 1.0, 10.0, 0.0, -0.375});
    writeConvertedBytes(c6At(D6::kSlamShake), {16, 21, 26});
    standin::writeFixedLongs(D6::kRushSpeed, {6.0, 7.0, 8.0});
    writeConvertedBytes(c6At(D6::kRushFreeze), {4, 8, 19, 0});
    // A speed followed by its slowing, per strength: 12.0 losing 1.0 a step is used up after 12
    // steps, 16.0 after 16.
    standin::writeFixedLongs(D6::kSlideSpeed, {12.0, -1.0, 14.0, -1.0, 16.0, -1.0});
    standin::writeFixedLongs(D6::kDashSpeed, {6.0, -0.25, 8.0, -0.25, 10.0, -0.25});
    writeConvertedBytes(c6At(D6::kComboHits), {4, 5, 6});
    // Both times of one strength lie three bytes apart, so strength 2 pairs 7 with 26.
    writeConvertedBytes(c6At(D6::kStanceTimes), {6, 7, 8, 24, 26, 28});
    writeConvertedBytes(c6At(D6::kComboAnimations), {0x15, 0x16, 0x15, 0x16, 0x15, 0x16});
    // Stops the build if a grown table would run into the animation data that begins at +0x100.
    static_assert(D6::kTablesEnd <= D6::kStandIn);
}

// --- the stand-in: every animation a move starts raises its event bytes in the order its phases
// wait for them (+0x35 = 2 for the combination's turns), then ends ---

constexpr u32 kC6AttackRecordCount = 0x59; // records 0x3F to 0x58 (the catch's strengths)
// One more than the highest frame number used: standing punches take 0 to 5, standing kicks 6 to
// 0x0A, crouching punches 0x0C to 0x0E, crouching kicks 0x0F and 0x10, and the slide kick 0x11.
constexpr u32 kC6AttackFrameCount = 0x12;  // the normals' frames 0 to 0x11

// Boxes and attack records come first because their layout holds the places of the four animation
// tables filled further down. Each animation is built once and then shared by the numbers that
// need the same cue order.
Layout c6WriteStandIn(Writer& w) {
    Layout l =
        writeBoxesAndTables(w, kC6AttackRecordCount,
                            {0x3F, 0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B,
                             0x4C, 0x4D, 0x4E, 0x4F, 0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58},
                            kC6AttackFrameCount, kFirstCancelWindow);
    // The filler for table numbers that have no entry of their own, such as 0x11 and 0x14 in set
    // 0, which the air throw's last phases play.
    const u32 plain = w.animation({{}, {}, {}});
    // The poses: a prop on +0x35, then the end; pose 4's countdown ends it.
    const u32 pose = w.animation({{.duration = 8}, {.duration = 8}});
    // The cue has to come before the end, since poses 1, 2, 3 and 5 bring out their effect on the
    // cue and report themselves done at the end.
    const u32 propPose = w.animation({{.duration = 8}, {.cue = 1}, {.duration = 30}});
    // Pose 4 is done when its 60-step timer runs out, so the last part, at 120, outlasts it and
    // the animation does not end first.
    const u32 longPropPose = w.animation({{.duration = 8}, {.cue = 1}, {.duration = 120}});
    // The gauge-mode activation's flash on +0x34.
    const u32 activation = w.animation({{}, {.duration = 4, .event = 1}, {}, {.duration = 40}});

    // A wait on +0x35, then the rest.
    const u32 onCue = w.animation({{.duration = 4}, {.cue = 1}, {.duration = 8}});
    const u32 cueThenLong = w.animation({{.duration = 4}, {.cue = 1}, {.duration = 90}});
    // For phases that wait for nothing but the end. The ground throw's start, 0x2F, is one: its
    // throw test is made after both parts have played.
    const u32 shortEnd = w.animation({{.duration = 4}, {.duration = 4}});
    const u32 attackEnd = w.animation({{.duration = 4, .attack = kHitAttack}, {.duration = 6}});
    // Long enough that something other than its end finishes the phase. The air throw's dive,
    // 0x34, is replaced by 0x35 when the player reaches the floor.
    const u32 flight = w.animation({{.duration = 120}});
    // The slide: its start on +0x35, its stop on +0x35 again.
    const u32 slide = w.animation(
        {{.duration = 4}, {.cue = 1}, {.duration = 10, .attack = kHitAttack}, {.cue = 1}, {.duration = 6}});
    // The dash hits while it runs; the combination turns on +0x35 = 2 and strikes on 1.
    const u32 dash = w.animation({{.duration = 4}, {.duration = 40, .attack = kHitAttack}});
    const u32 combination = w.animation(
        {{.duration = 2}, {.duration = 2, .cue = 2}, {.duration = 30, .cue = 1, .attack = kHitAttack}});
    // The counters: the flash on +0x35, then the end; the air counter's rush brakes on 2.
    const u32 counterStart = w.animation({{.duration = 4}, {.cue = 1}, {.duration = 8}});
    const u32 airCounterRush = w.animation(
        {{.duration = 2}, {.duration = 12, .cue = 1, .attack = kHitAttack}, {.cue = 2}, {.duration = 20}});
    const u32 groundCounterSlide =
        w.animation({{.duration = 2}, {.duration = 20, .cue = 1, .attack = kHitAttack}});
    // The stance's timer change on +0x35; its frames catch an attack from above (defence code 4).
    const u32 stance = w.animation(
        {{.duration = 4, .guardCode = 4}, {.cue = 1, .guardCode = 4}, {.duration = 8, .guardCode = 4}});
    // The armed rush: a hit before each +0x35, one more than the strongest rush counts.
    const u32 armedRush = w.animation({{.duration = 6, .attack = kHitAttack},
                                       {.cue = 1},
                                       {.duration = 6, .attack = kHitAttack},
                                       {.cue = 1},
                                       {.duration = 6, .attack = kHitAttack},
                                       {.cue = 1},
                                       {.duration = 6, .attack = kHitAttack},
                                       {.cue = 1},
                                       {.duration = 60}});
    // The frozen rush reloads its speed on +0x35.
    const u32 rush = w.animation(
        {{.duration = 8}, {.cue = 1, .attack = kHitAttack}, {.duration = 20, .attack = kHitAttack}});
    // The air throw's hold: +0x35 up, then the dive.
    const u32 airHold = w.animation({{.duration = 6, .cue = 1}, {.duration = 120}});

    // Set 0, played through animationSet0. Numbers 0x23 to 0x27 are those named in
    // kPoseAnimations.
    writeAnimationTable(w, 0, l.table0, plain,
                        {{0x23, pose},
                         {0x24, propPose},
                         {0x25, propPose},
                         {0x26, propPose},
                         {0x27, longPropPose},
                         {0x28, longPropPose},
                         {0x29, longPropPose},
                         {0x2B, activation},
                         {0x2F, activation}});
    // Set 1, played through animationSet1. A number must keep an animation whose cues match the
    // phase that plays it: the ground throw's impact plays 0 and deals its hit on the cue, so an
    // animation without one would end with no hit.
    writeAnimationTable(w, 1, l.table1, plain,
                        {{0, onCue},
                         {1, onCue},
                         {2, slide},
                         {3, slide},
                         {4, slide},
                         {5, cueThenLong},
                         {6, onCue},
                         {7, flight},
                         {8, shortEnd},
                         {9, cueThenLong},
                         {0x0A, onCue},
                         {0x0B, flight},
                         {0x0C, shortEnd},
                         {0x0D, flight},
                         {0x0E, shortEnd},
                         {0x0F, flight},
                         {0x10, flight},
                         {0x11, cueThenLong},
                         {0x12, dash},
                         {0x13, combination},
                         {0x14, shortEnd},
                         {0x15, combination},
                         {0x16, combination},
                         {0x17, shortEnd},
                         {0x18, shortEnd},
                         {0x19, shortEnd},
                         {0x1A, counterStart},
                         {0x1B, airCounterRush},
                         {0x1C, groundCounterSlide},
                         {0x1D, stance},
                         {0x1E, attackEnd},
                         {0x1F, attackEnd},
                         {0x20, attackEnd},
                         {0x21, attackEnd},
                         {0x22, shortEnd},
                         {0x23, flight},
                         {0x24, shortEnd},
                         {0x25, shortEnd},
                         {0x26, armedRush},
                         {0x27, armedRush},
                         {0x28, armedRush},
                         {0x29, rush},
                         {0x2A, rush},
                         {0x2B, rush},
                         {0x2C, flight},
                         {0x2D, shortEnd},
                         {0x2E, attackEnd},
                         {0x2F, shortEnd},
                         {0x30, shortEnd},
                         {0x31, shortEnd},
                         {0x32, shortEnd},
                         {0x33, airHold},
                         {0x34, flight},
                         {0x35, shortEnd},
                         {0x36, attackEnd}});
    // No move here needs its own cues in set 2, so the empty list leaves it to the filler.
    writeAnimationTable(w, 2, l.table2, plain, {});

    // The normals: start-up, an active frame, recovery; the heavy kick steps in on +0x35.
    const u32 attack = w.animation(
        {{.duration = 4}, {.duration = 3, .attack = kHitAttack}, {.duration = 6, .cue = kRecoveryCue}});
    // The cue comes before the hitting part, so c6HeavyKickStep has moved the player 16 pixels
    // forward by the time the kick can connect.
    const u32 steppingKick = w.animation({{.duration = 4},
                                          {.cue = 1},
                                          {.duration = 3, .attack = kHitAttack},
                                          {.duration = 6, .cue = kRecoveryCue}});
    // The normals' table, played through attackFrame. Frame 0x0A differs because the heavy
    // standing kick's second phase waits for the step-in cue.
    writeAnimationTable(w, 3, l.attackFrames, attack, {{0x0A, steppingKick}});
    // Comes after the four tables, once all animations have been built.
    writeAnimationBlock(w, l);
    return l;
}

// The even move numbers 0x00 to 0x1A in ascending order. Each has its row in kC6CpuTestTable, so a
// move added here needs a computer test there too.
constexpr u8 kC6ScriptMoves[] = {
    kC6FlyingGrab,      kC6FrozenRush, kC6Slide,      kC6GaugeFlyingGrab, kC6AirCounter,
    kC6DashCombination, kC6DiveRush,   kC6ButtonMove, kC6GroundCounter,   kC6GaugeModeActivation,
    kC6Stance,          kC6Catch,      kC6ArmedRush,  kC6ShortMove};

} // namespace

// The layout must exist before the column is written, as the column takes it along with the
// scripts and the routines.
void writeSlot6Character() {
    c6WriteTables();
    // The two bounds keep the animation data behind the constant tables and inside slot 6's own
    // area.
    Writer writer(D6::kStandIn, D6::kEnd);
    const Layout layout = c6WriteStandIn(writer);
    const u32 scripts = writeCpuScripts(6, kC6ScriptMoves, {.close = {kC6Catch}});
    // Human and computer rows share one routine for the command moves and one for the throws, so a
    // change to either affects both kinds of player. The defence frame 4 row belongs to the
    // stance, whose frames carry guard code 4.
    const RoutineRow routines[] = {
        {CharacterRow::commandInputRow, &c6CommandInput},
        {CharacterRow::normalAttackRow, &c6NormalAttack},
        {CharacterRow::commandMoveRow, &c6MoveDispatcher},
        {CharacterRow::cpuCommandMoveRow, &c6MoveDispatcher},
        {CharacterRow::airAttackRow, &airAttackStartB},
        {CharacterRow::counterMoveRowAir, &c6CounterStartAir},
        {CharacterRow::counterMoveRowGround, &c6CounterStartGround},
        {CharacterRow::roundStartHookRow, &c6SetupHook},
        {CharacterRow::throwRoutineRowHuman, &c6Throw},
        {CharacterRow::throwRoutineRowCpu, &c6Throw},
        {CharacterRow::victoryRoutineRow, &c6Pose08},
        {CharacterRow::roundEndPoseRow, &c6Pose0A},
        {CharacterRow::introRoutineRow, &c6Pose0E},
        {CharacterRow::cpuMoveChecks, &c6CpuMoveTest},
        {CharacterRow::defenceFrame4Row, &testCatchBySlot6},
    };
    writeColumn(6, routines, layout, scripts);
}

} // namespace board
