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

// The table offsets count from the start of the characters' section, while the word and byte
// writers are given offsets with the section's base added. writeFixedLongs is passed the bare
// offset.
constexpr u32 c11At(u32 offset) {
    return kChars1DataSectionOffset + offset;
}

void c11WriteTables() {
    writeConvertedWords(c11At(D11::kReachA), {48, 80, 80});
    writeConvertedWords(c11At(D11::kReachB), {48, 64, 56});
    // Four random bits pick an entry, so choice 1 comes up in 8 of 16 cases and choices 0 and 2 in
    // 4 each.
    writeConvertedBytes(c11At(D11::kPoseChoice), {0, 1, 2, 1, 0, 1, 2, 1, 0, 1, 2, 1, 0, 1, 2, 1});
    // c11PoseChoose stores (choice + 1) * 2 and reads entry pose / 2, so choices 0, 1 and 2 land
    // on entries 1, 2 and 3: 0x23, 0x24 and 0x25.
    writeConvertedBytes(c11At(D11::kPoseAnimations), {0x23, 0x23, 0x24, 0x25, 0x23, 0x24, 0x25, 0x24});
    // The cast keeps -2 as 0xFFFE; adding it to a 16-bit x wraps around to a step of two to the
    // left.
    writeConvertedWords(c11At(D11::kShakeOffsets), {0, 2, 0, static_cast<u16>(-2)});
    // Strength runs 0, 2, 4, so strength 4 takes the third pair here, vx 9.5 and vy 9.0.
    writeFixedLongs(D11::kRiseSpeeds, {4.0, 5.0, 7.0, 7.0, 9.5, 9.0});
    writeFixedLongs(D11::kRiseSpeedsB, {3.0, 5.0, 6.0, 7.0, 8.0, 9.0});
    writeFixedLongs(D11::kJumpSpeeds, {6.0, 10.0, 8.0, 10.0, 10.0, 10.0});
    // Each record holds four longs, 16 bytes. In the first, vx 7.0 with ax -0.5 reaches zero after
    // 14 updates.
    writeFixedLongs(D11::kLeapRecords, {7.0, 7.0, -0.5, -0.375, 12.0, 9.0, -0.5, -0.375, 5.0, 5.0, -0.5, -0.5,
                                        12.0, 9.0, -0.5, -0.375});
    writeConvertedWords(c11At(D11::kShotKinds), {9, 10, 11});
    writeConvertedWords(c11At(D11::kShotKindsB), {8, 10, 12});
    // The fourth byte is the forced case, and its 0 means no freeze there, whatever the strength.
    writeConvertedBytes(c11At(D11::kFreezeE), {4, 6, 16, 0});
    writeConvertedBytes(c11At(D11::kFreezeF), {5, 20, 30, 0});
    writeConvertedBytes(c11At(D11::kFreezeG), {2, 4, 6, 0});
}

// --- the stand-in: every animation a phase waits on raises the cues it waits for, then ends ---

constexpr u32 kC11AttackRecordCount = kC11LastAttack + 1;
constexpr u32 kC11AttackFrameCount = 0x30;
// Read as a signed byte this is -128, which is what c11EntranceDark tests for when it waits for a
// cue below zero.
constexpr u8 kC11Negative = 0x80;
constexpr u32 kC11AnimationsPerTable = 66; // the entrance plays set 0's 64 and 65

Layout c11WriteStandIn(Writer& w) {
    Layout l =
        writeBoxesAndTables(w, kC11AttackRecordCount,
                            {kC11KickThrow, kC11HoldFirstHit, kC11HoldHit, kC11PunchThrow, kC11AirThrow},
                            kC11AttackFrameCount, kFirstCancelWindow, kC11AnimationsPerTable);
    // The default for each number that the lists below leave out.
    const u32 plain = w.animation({{}, {}, {}});
    // Eight ticks without a cue, for phases that wait just for the animation's end, such as
    // c11GroundThrowTest on set 1's 27.
    const u32 shortEnd = w.animation({{.duration = 4}, {.duration = 4}});
    const u32 onCue = w.animation({{.duration = 4}, {.cue = 1}, {.duration = 8}});
    // One long frame that keeps its attack box up, so the animation does not run out before a jump
    // or fall has landed.
    const u32 flight = w.animation({{.duration = 120, .attack = kHitAttack}});
    // Lasts 68 ticks, longer than the 60 that c11PoseChoose puts in the script timer.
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

    // Set 0 serves the entrance and the win poses. For example c11EntranceJump waits for the end
    // of 48, then plays 20 for the flight, and c11EntranceFall plays 17 on landing.
    writeAnimationTable(w, 0, l.table0, plain,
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
    // The moves: their take-offs, shots and landings on the cues and frame events they wait for.
    const u32 cueThenFall = w.animation({{.duration = 4, .cue = 1}, {.duration = 120, .attack = kHitAttack}});
    // Cue 1 comes before cue 2, and the last frame has neither, so the move has a tail after its
    // second cue.
    const u32 shot = w.animation({{.duration = 4, .cue = 1}, {.duration = 4, .cue = 2}, {.duration = 8}});
    const u32 fall = w.animation({{.duration = 30, .attack = kHitAttack}});
    // The frame event comes first and cue 2 follows two frames later, so a phase waiting on the
    // event is passed before the one waiting on the cue.
    const u32 gaugeShot = w.animation(
        {{.duration = 4, .event = 1}, {.duration = 4}, {.duration = 4, .cue = 2}, {.duration = 8}});
    // Cues 3, 4 and 22 rise in that order, and the attack box is out on the cue 4 frame alone.
    const u32 dash = w.animation({{.duration = 4, .event = 1},
                                  {.duration = 4},
                                  {.duration = 4, .cue = 3},
                                  {.duration = 4, .cue = 4, .attack = kHitAttack},
                                  {.duration = 4, .cue = 22},
                                  {.duration = 8}});
    const u32 gaugeLeap = w.animation({{.duration = 4, .event = 1},
                                       {.duration = 4},
                                       {.duration = 4, .cue = 2},
                                       {.duration = 120, .attack = kHitAttack}});
    // Cue 4 stays up for the whole 120 ticks, so a phase that starts looking for it late still
    // finds it.
    const u32 leapFall = w.animation({{.duration = 120, .cue = 4, .attack = kHitAttack}});
    const u32 bounce =
        w.animation({{.duration = 4}, {.duration = 4, .cue = 6}, {.duration = 120, .attack = kHitAttack}});
    // Set 1 serves the moves and throws. The throws rely on 0 for cue 2 (c11HoldStart), on 1 for
    // cue 1 (c11KickThrowRelease), and on 50 and 51 for a nonzero cue at the impact.
    writeAnimationTable(
        w, 1, l.table1, plain,
        {{0, hold},         {1, onCue},        {2, shot},         {3, shot},         {4, shot},
         {5, shot},         {6, shot},         {7, shot},         {8, onCue},        {9, onCue},
         {10, onCue},       {11, fall},        {14, cueThenFall}, {15, cueThenFall}, {16, cueThenFall},
         {17, shortEnd},    {18, shortEnd},    {19, shortEnd},    {20, gaugeShot},   {21, dash},
         {22, dash},        {23, dash},        {25, shortEnd},    {26, cueThenFall}, {27, shortEnd},
         {28, shortEnd},    {30, flight},      {31, onCue},       {32, gaugeLeap},   {33, gaugeLeap},
         {34, gaugeLeap},   {35, leapFall},    {36, leapFall},    {37, leapFall},    {38, bounce},
         {39, bounce},      {40, bounce},      {41, bounce},      {42, onCue},       {43, shortEnd},
         {44, cueThenFall}, {45, cueThenFall}, {46, cueThenFall}, {47, cueThenFall}, {48, cueThenFall},
         {49, cueThenFall}, {50, onCue},       {51, onCue},       {52, bounce},      {53, bounce},
         {54, shortEnd},    {55, shortEnd},    {56, shortEnd}},
        kC11AnimationsPerTable);
    writeAnimationTable(w, 2, l.table2, plain, {}, kC11AnimationsPerTable);
    // The normals; the medium standing kick raises the cue its chain waits on.
    const u32 attack = w.animation(
        {{.duration = 4}, {.duration = 3, .attack = kHitAttack}, {.duration = 6, .cue = kRecoveryCue}});
    // The cue is up for the first four ticks, which is the window in which c11ChainKick accepts
    // the follow-up; the attack frame after it carries no cue.
    const u32 chain = w.animation({{.duration = 4, .cue = 1},
                                   {.duration = 3, .attack = kHitAttack},
                                   {.duration = 6, .cue = kRecoveryCue}});
    // Frame 8 is the one c11MediumKickStart plays, so it alone gets the chain cue.
    writeAnimationTable(w, 3, l.attackFrames, attack, {{8, chain}}, kC11AttackFrameCount);
    writeAnimationBlock(w, l);
    return l;
}

// Moves 0x16 and 0x18 have no request of their own.
constexpr u8 kC11ScriptMoves[] = {
    kC11RisingAttack,  kC11Projectile, kC11CrouchedProjectile, kC11LeapingAttack,
    kC11GaugeDash,     kC11GaugeLeap,  kC11GaugeProjectile,    kC11Counter,
    kC11RisingCounter, kC11Pose,       kC11GaugeModeActivation};

} // namespace

// Builds all of slot 11's data in one pass.
void writeSlot11Character() {
    c11WriteTables();
    // The writer is bounded by the slot's area, and the header's static_assert keeps the constant
    // tables below its start.
    Writer writer(D11::kStandIn, D11::kEnd);
    const Layout layout = c11WriteStandIn(writer);
    // The two lists sort some of the moves by use: three shots for distance and two rising moves
    // against a jump. Move 0x18 is reached through request 0, which cpuTestRiseVariant rewrites.
    const u32 scripts =
        writeCpuScripts(11, kC11ScriptMoves,
                        {.projectiles = {kC11Projectile, kC11CrouchedProjectile, kC11GaugeProjectile},
                         .antiAir = {kC11RisingAttack, kC11RisingCounter}});
    // Human and computer share the move dispatcher but have separate throw rows. The two counter
    // rows differ because c11CounterStartB looks at the level first and c11CounterStart does not.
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
}

} // namespace board
