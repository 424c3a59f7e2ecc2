/*
 * Fills slot 8's area of the characters' section and hands over its column of routines. The fixed
 * tables go in first, then the boxes, animations and attack frames through a Writer bounded by
 * D8::kStandIn and D8::kEnd, then the computer's request scripts. The column comes last because it
 * takes the layout and the script address those steps return. The cues, events and lengths of the
 * animations are tied to the phase routines that wait for them, so change an animation and its
 * routine together.
 */
#include "game/program/base/converted_game_data.h"
#include "game/program/chars1/character_shared.h"
#include "game/program/chars1/chars1_data.h"
#include "game/program/chars1/generic_character.h"
#include "game/program/chars1/slot08_character.h"
#include "game/program/chars1/stand_in_data.h"
#include "game/program/players/character_services.h"

namespace board {

namespace {

using D8 = Slot8Data;

// The writeConverted calls take offsets with the section's base added. writeFixedLongs and the
// Writer are given bare D8 offsets, so do not wrap those in this.
constexpr u32 c8At(u32 offset) {
    return kChars1DataSectionOffset + offset;
}

// Ends a list of (animation, turn) pairs in kMove6Scripts; it is the negative animation a reader
// of the list stops at.
constexpr s32 kC8ScriptEnd = -1;

using namespace standin;

// --- the stand-in: every animation a move starts raises its cue +0x35 (or its event +0x34) where
// its phase waits for it, then ends ---

constexpr u32 kC8AttackRecordCount = kC8LastAttack + 1; // records 0x41 to 0x5E
// The entries file shares these out as: standing group A 0 to 5, standing group B 6 to 0x0B,
// crouching 0x0C to 0x11, air attacks 0x12 to 0x1D, and single frames 0x1E, 0x1F and 0x20.
constexpr u32 kC8AttackFrameCount = 0x21;               // the normals' frames 0 to 0x20
constexpr u32 kC8AnimationsPerTable = 0x49;             // set 1 runs to the air throw's 0x48

// The box and table call must come first, since its layout holds the addresses the table writes
// below fill. An animation must also be written before a table can name it, because the table
// takes the value w.animation returns.
Layout c8WriteStandIn(Writer& w) {
    Layout l = writeBoxesAndTables(w, kC8AttackRecordCount,
                                   {0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A,
                                    0x4B, 0x4C, 0x4D, 0x4E, 0x4F, 0x50, 0x51, 0x52, 0x53, 0x54,
                                    0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x5B, 0x5C, 0x5D, 0x5E},
                                   kC8AttackFrameCount, kFirstCancelWindow, kC8AnimationsPerTable);
    const u32 plain = w.animation({{}, {}, {}});
    const u32 pose = w.animation({{.duration = 8}, {.duration = 8}, {.duration = 8}});
    const u32 activation = w.animation({{}, {.duration = 4, .event = 1}, {}, {.duration = 40}});
    const u32 shortEnd = w.animation({{.duration = 4}, {.duration = 4}});
    // The cue sits on a middle frame, so a routine that polls the cue sees it before the animation
    // ends. c8ThrowBRelease depends on this, as it leaves its phase on the cue alone.
    const u32 onCue = w.animation({{.duration = 4}, {.cue = 1}, {.duration = 8}});
    // A fall or a run that lasts until the move's own test ends it.
    const u32 flight = w.animation({{.duration = 120, .attack = kHitAttack}});
    // A cue, then a long run: the rushes' and the charges' take-off.
    const u32 cueThenRun =
        w.animation({{.duration = 4}, {.cue = 1}, {.duration = 120, .attack = kHitAttack}});
    // The slowing end of a rush: long enough for the brake.
    const u32 recover = w.animation({{.duration = 30}});
    // A hold with three cues for its hits.
    const u32 hold = w.animation({{.duration = 8},
                                  {.cue = 1},
                                  {.duration = 8},
                                  {.cue = 1},
                                  {.duration = 8},
                                  {.cue = 1},
                                  {.duration = 30}});
    // The air throw's dive: no cue until it lands.
    const u32 dive = w.animation({{.duration = 120}});

    writeAnimationTable(w, 0, l.table0, plain,
                        {{0x11, shortEnd},
                         {0x14, flight},
                         {0x22, pose},
                         {0x23, pose},
                         {0x24, pose},
                         {0x25, pose},
                         {0x26, pose},
                         {0x27, pose},
                         {0x2B, activation},
                         {0x2F, activation},
                         {0x30, flight},
                         {0x31, pose},
                         {0x32, pose}});
    // The ground throw uses 0x43 to start, 0x44 for a miss, 1 for group A's hold, 2 for its end
    // and 0 for group B. The air throw uses 0x45, 0x46 for a miss, 0x47 for the dive and 0x48 for
    // the slam. The dive must stay without a cue, because c8AirThrowDive does not fall while one
    // is set.
    writeAnimationTable(
        w, 1, l.table1, plain,
        {{0, onCue},         {1, hold},          {2, shortEnd},      {3, shortEnd},      {4, shortEnd},
         {5, cueThenRun},    {6, cueThenRun},    {7, cueThenRun},    {8, recover},       {9, recover},
         {0x0A, recover},    {0x0B, cueThenRun}, {0x0C, cueThenRun}, {0x0D, cueThenRun}, {0x0E, cueThenRun},
         {0x0F, cueThenRun}, {0x11, recover},    {0x12, recover},    {0x13, recover},    {0x14, recover},
         {0x15, recover},    {0x17, shortEnd},   {0x18, shortEnd},   {0x19, shortEnd},   {0x1A, onCue},
         {0x1B, shortEnd},   {0x1C, onCue},      {0x1D, onCue},      {0x1E, onCue},      {0x1F, onCue},
         {0x20, onCue},      {0x21, onCue},      {0x22, onCue},      {0x23, onCue},      {0x25, onCue},
         {0x26, onCue},      {0x28, onCue},      {0x29, onCue},      {0x2A, onCue},      {0x2B, onCue},
         {0x2C, onCue},      {0x2D, onCue},      {0x2E, cueThenRun}, {0x2F, cueThenRun}, {0x30, cueThenRun},
         {0x31, shortEnd},   {0x32, shortEnd},   {0x33, shortEnd},   {0x34, shortEnd},   {0x35, shortEnd},
         {0x36, shortEnd},   {0x37, shortEnd},   {0x38, shortEnd},   {0x39, shortEnd},   {0x3A, shortEnd},
         {0x3B, shortEnd},   {0x3C, shortEnd},   {0x3D, shortEnd},   {0x3E, shortEnd},   {0x3F, shortEnd},
         {0x40, cueThenRun}, {0x41, cueThenRun}, {0x42, cueThenRun}, {0x43, shortEnd},   {0x44, shortEnd},
         {0x45, shortEnd},   {0x46, shortEnd},   {0x47, dive},       {0x48, onCue}},
        kC8AnimationsPerTable);
    writeAnimationTable(w, 2, l.table2, plain, {});

    // The normals: start-up, an active frame, recovery (a negative cue opens the chain); the
    // group-B heavies step in on a cue, the heavy near punch hits twice.
    const u32 attack = w.animation(
        {{.duration = 4}, {.duration = 3, .attack = kHitAttack}, {.duration = 6, .cue = kRecoveryCue}});
    // Used for frames 0x0A and 0x0B, the two that c8GroupBStepIn plays; it clears the cue after
    // one 16-pixel step.
    const u32 stepping =
        w.animation({{.duration = 4, .cue = 8}, {.duration = 3, .attack = kHitAttack}, {.duration = 6}});
    // Used for frame 4, the near heavy punch. The two attack frames are parted by a pause so that
    // c8GroupAHits can count two separate contacts.
    const u32 twoHits = w.animation({{.duration = 4},
                                     {.duration = 3, .attack = kHitAttack},
                                     {.duration = 8},
                                     {.duration = 3, .attack = kHitAttack},
                                     {.duration = 8}});
    // c8GroupALeap ends on landing and not on the animation's end, so this has to outlast the
    // jump.
    const u32 leap = w.animation({{.duration = 120, .attack = kHitAttack}});
    writeAnimationTable(w, 3, l.attackFrames, attack,
                        {{4, twoHits}, {0x0A, stepping}, {0x0B, stepping}, {0x20, leap}},
                        kC8AttackFrameCount);
    writeAnimationBlock(w, l);
    return l;
}

// Each move in turn; the combination rush once by every even code, which a computer gives it in
// its direction nibble.
std::vector<u16> c8ScriptRequests() {
    // The combination rush is left out here because the second loop adds it with its codes.
    const u8 moves[] = {kC8Rush,          kC8Grab,       kC8LeapGrab,
                        kC8Charges,       kC8AirCounter, kC8ButtonMove,
                        kC8GroundCounter, kC8HitGrab,    kC8GaugeModeActivation};
    std::vector<u16> requests;
    // The second argument cycles through 0, 2 and 4: the rush gets 0, the grab 2, the leap grab 4,
    // the charges 0 again.
    for (u32 i = 0; i < std::size(moves); ++i)
        requests.push_back(moveRequest(moves[i], static_cast<u8>(2 * (i % 3))));
    // The code goes into the request's low bits, from where cpuTestComboFromDirection copies it.
    // The remainder keeps the other argument within 0, 2 and 4, so code 6 is sent with 0.
    for (const u8 code : {u8{0}, u8{2}, u8{4}, u8{6}})
        requests.push_back(static_cast<u16>(moveRequest(kC8ComboRush, code % 6) | code));
    return requests;
}

} // namespace

void writeSlot8Tables() {
    // c8Far compares with "greater than", so at strength 0 a distance of 0x30 is still near and
    // 0x31 is far.
    writeConvertedWords(c8At(D8::kGroupAReach), {0x30, 0x38, 0x48});
    writeConvertedWords(c8At(D8::kGroupBReach), {0x30, 0x38, 0x40});
    // Indexed by a random number from 0 to 15. Poses 0 and 4 have 3 chances in 16, pose 1 has 2,
    // poses 2 and 3 have 4. Poses 5 to 7 need an explicit choice in the record.
    writeConvertedBytes(c8At(D8::kPoseChoice), {0, 0, 0, 4, 4, 4, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3});
    writeConvertedBytes(c8At(D8::kPoseAnimations), {0x23, 0x32, 0x24, 0x25, 0x26, 0x27, 0x31, 0x32});
    writeConvertedWords(c8At(D8::kMove0Distances), {24, 128, 272});
    standin::writeFixedLongs(D8::kMove0Speeds, {8.0, 8.5, 9.0});
    // Four entries, one more than a strength table, because the index is the combination code / 2:
    // code 6 gives 272.
    writeConvertedWords(c8At(D8::kMove2Distances), {24, 96, 144, 272});
    writeConvertedWords(c8At(D8::kMove4Attacks), {0x44, 0x45, 0x46});
    writeConvertedWords(c8At(D8::kMove6Scripts), {0x25, 0, kC8ScriptEnd, 0});
    writeConvertedWords(c8At(D8::kMove6Scripts + kC8Move6ScriptSize), {0x25, 0, 0x29, 0, kC8ScriptEnd, 0});
    // Three pairs and the end pair make 8 words, which fills the 16 bytes of a script exactly. A
    // further pair would run into kMove6Attacks.
    writeConvertedWords(c8At(D8::kMove6Scripts + 2 * kC8Move6ScriptSize),
                        {0x25, 0, 0x26, 0, 0x29, 0, kC8ScriptEnd, 0});
    // Rows of four words for strengths 0, 2 and 4, holding two, three and four records; zeros pad
    // the shorter rows.
    writeConvertedWords(c8At(D8::kMove6Attacks),
                        {0x4B, 0x4C, 0, 0, 0x4D, 0x4E, 0x4F, 0, 0x50, 0x51, 0x52, 0x53});
    writeConvertedBytes(c8At(D8::kMove6Freeze), {0x16, 0x16, 0x16, 0});
    writeConvertedBytes(c8At(D8::kMove8Freeze), {4, 10, 16, 0});
    writeConvertedBytes(c8At(D8::kMove12Counts), {1, 2, 3});
    // The final impact row repeats the throw test row, so a strength uses the same record for
    // both.
    writeConvertedWords(c8At(D8::kMove12Attacks), {0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x54, 0x55, 0x56});
}

} // namespace board

namespace board {

void writeSlot8Character() {
    writeSlot8Tables();
    Writer writer(D8::kStandIn, D8::kEnd);
    const Layout layout = c8WriteStandIn(writer);
    const std::vector<u16> requests = c8ScriptRequests();
    const u32 scripts = writeCpuRequestScripts(8, requests, {.close = {kC8Grab, kC8HitGrab}});
    // Both command-move rows share one dispatcher and both throw rows share one routine, so a
    // human and a computer run the same code there. The round-end pose is the common one.
    const RoutineRow routines[] = {
        {CharacterRow::commandInputRow, &c8CommandInput},
        {CharacterRow::normalAttackRow, &c8NormalAttack},
        {CharacterRow::commandMoveRow, &c8MoveDispatcher},
        {CharacterRow::cpuCommandMoveRow, &c8MoveDispatcher},
        {CharacterRow::airAttackRow, &c8AirAttackStart},
        {CharacterRow::counterMoveRowAir, &c8CounterStartAir},
        {CharacterRow::counterMoveRowGround, &c8CounterStartGround},
        {CharacterRow::roundStartHookRow, &c8SetupHook},
        {CharacterRow::throwRoutineRowHuman, &c8Throw},
        {CharacterRow::throwRoutineRowCpu, &c8Throw},
        {CharacterRow::victoryRoutineRow, &c8Pose08},
        {CharacterRow::roundEndPoseRow, &runStandardRoundEndPose},
        {CharacterRow::introRoutineRow, &c8Pose0E},
        {CharacterRow::cpuMoveChecks, &c8CpuMoveTest},
    };
    writeColumn(8, routines, layout, scripts);
}

} // namespace board
