#include "game/program/base/converted_game_data.h"
#include "game/program/chars1/chars1_data.h"
#include "game/program/chars1/generic_character.h"
#include "game/program/chars1/stand_in_data.h"
#include "game/program/chars2/slot22_local.h"
#include "game/program/players/character_services.h"
#include "game/program/players/players_data.h"

// The file's own steps.
namespace board::slot22::data {

namespace {

using namespace standin;
using generic::fixed;

// The stand-in writers count from the first characters' section; ours lies below it.
constexpr u32 fromChars1Section(u32 offset) {
    // The difference of the bases is below zero and wraps as an unsigned value; adding the first
    // section's base later wraps it back. With bases 0x1000 and 0x3000, offset 0x600 becomes
    // 0xFFFFE600, and adding 0x3000 gives 0x1600, which is 0x1000 + 0x600.
    return kChars2DataSectionOffset - kChars1DataSectionOffset + offset;
}

constexpr u32 kSlot = 22;

// The longs carry 16 fraction bits, and forward is negative: 0xFFFC2000 is -3.875 and 0x0002E000
// is 2.875. In the jumps ax opposes vx, so the drift slows in either direction. The upright jump's
// 0x00078000 loses 0x5000 a frame and reaches its apex after 24 frames.
void writeMovement() {
    // Walking by table A (level 0), B (any other level), C (level -1): forward, back.
    constexpr u32 kWalk[3][2] = {
        {0xFFFC2000u, 0x0002E000u}, {0xFFFC0000u, 0x00030000u}, {0xFFFC1000u, 0x0002F000u}};
    // The jump sets (vx, vy, ax, ay), the same at every level.
    constexpr u32 kJumps[4][4] = {{0, 0x00078000u, 0, 0xFFFFB000u},
                                  {0, 0x00078000u, 0, 0xFFFFB000u},
                                  {0xFFFC8000u, 0x00075000u, 0x00000500u, 0xFFFFB000u},
                                  {0x00040000u, 0x00079000u, 0xFFFFFB00u, 0xFFFFB000u}};
    writeChars2SlotMovement(kSlot, kWalk, kJumps);
}

// Takes an offset within this section and adds the base, as the word and long writers called
// directly also need. writeChars2Longs is handed the bare table offset instead.
void writeBytes(u32 offset, std::initializer_list<u8> values) {
    writeConvertedBytes(kChars2DataSectionOffset + offset, values);
}

// Lists of three are ordered by strength / 2, so the middle value belongs to strength 2. Three
// longs fill 12 bytes, exactly the gap to the next table in Slot22Data; a fourth value would
// overwrite its neighbour. The float chances are built by a loop instead: entry 0 is 1, entry 6 is
// 0x0F and entry 31 is 0xFFFF, so the shift never exceeds 16.
void writeMoveTables() {
    writeChars2Longs(D22::kRiseTakeOffVx, {fixed(5.0), fixed(6.0), fixed(7.0)});
    writeChars2Longs(D22::kRiseTakeOffAx, {fixed(-0.1875), fixed(-0.1875), fixed(-0.1875)});
    writeChars2Longs(D22::kRiseClimbVy, {fixed(6.0), fixed(8.0), fixed(10.0)});
    writeChars2Longs(D22::kRiseClimbAy, {fixed(-0.375), fixed(-0.375), fixed(-0.375)});
    writeChars2Longs(D22::kRiseDescentVx, {fixed(0.5), fixed(0.5), fixed(0.5)});
    writeChars2Longs(D22::kRiseDescentAx, {0, 0, 0});
    writeBytes(D22::kRiseLandingBonus, {1, 3, 5});
    writeBytes(D22::kRiseDescentAnimation, {6, 7, 8});
    writeBytes(D22::kStanceAnimation, {92, 94, 96});
    writeBytes(D22::kStanceFirstTime, {32, 40, 48});
    writeBytes(D22::kStanceSecondTime, {48, 52, 56});
    // These are sub-states, not counts. Strength 0 enters the rising branch at 0x0A and needs the
    // full arc below: vy 6.0 falling by 0.375 reaches its apex after 16 frames. Strengths 2 and 4
    // enter the dash at 8, where vx is the distance covered on one cue frame, hence the large 24.0
    // and 38.0 and the zeros elsewhere.
    writeBytes(D22::kCounterPhase, {0x0A, 8, 8});
    writeChars2Longs(D22::kCounterVx, {fixed(5.0), fixed(24.0), fixed(38.0)});
    writeChars2Longs(D22::kCounterAx, {fixed(-0.1875), 0, 0});
    writeChars2Longs(D22::kCounterVy, {fixed(6.0), 0, 0});
    writeChars2Longs(D22::kCounterAy, {fixed(-0.375), 0, 0});
    writeBytes(D22::kCounterAnimation, {93, 95, 97});
    writeChars2Longs(D22::kDashVx, {fixed(6.5), fixed(7.5), fixed(8.5)});
    writeChars2Longs(D22::kDashAx, {fixed(-0.0625), fixed(-0.0625), fixed(-0.0625)});
    writeChars2Longs(D22::kDashAy, {fixed(-0.09375), fixed(-0.09375), fixed(-0.09375)});
    writeChars2Longs(D22::kSlideVx, {fixed(3.0), fixed(3.0), fixed(3.0)});
    writeChars2Longs(D22::kSlideAx, {fixed(-0.25), fixed(-0.21875), fixed(-0.1875)});
    writeBytes(D22::kAirDashTime, {12, 16, 20});
    writeBytes(D22::kDashGroundAnimation, {13, 14, 15});
    writeBytes(D22::kDashAirAnimation, {49, 50, 51});
    writeChars2Longs(D22::kLeapVx, {fixed(4.0), fixed(5.5), fixed(6.0)});
    writeChars2Longs(D22::kLeapVy, {fixed(4.0), fixed(4.25), fixed(5.75)});
    writeChars2Longs(D22::kLeapAx, {fixed(-0.0703125), fixed(-0.109375), fixed(-0.125)});
    writeChars2Longs(D22::kLeapAy, {fixed(-0.4375), fixed(-0.46875), fixed(-0.5625)});
    // A row is 16 bytes, vx, ax, vy, ay, so strength 4 starts 32 bytes in. The vertical pair comes
    // last here, unlike the separate tables above.
    writeChars2Longs(D22::kRushLowDash, {fixed(4.5), fixed(-0.125), fixed(2.0), fixed(-0.1875), //
                                         fixed(5.5), fixed(-0.125), fixed(2.0), fixed(-0.1875), //
                                         fixed(6.5), fixed(-0.125), fixed(2.0), fixed(-0.1875)});
    // slot22DashStop leaves once vx is negative: 3.0 less seven times 0.46875 is -0.28125, so the
    // seventh decrement ends the stop.
    writeChars2Longs(D22::kRushStop, {fixed(3.0), fixed(-0.46875), 0, 0});
    writeChars2Longs(D22::kRushFlatDash, {fixed(5.0), 0, 0, 0, fixed(6.5), 0, 0, 0, fixed(8.0), 0, 0, 0});
    writeChars2Longs(D22::kRushLeap, {fixed(5.0), fixed(-0.1875), fixed(8.0), fixed(-0.375),  //
                                      fixed(5.75), fixed(-0.1875), fixed(8.0), fixed(-0.375), //
                                      fixed(6.5), fixed(-0.1875), fixed(8.0), fixed(-0.375)});
    writeBytes(D22::kRushSafe, {5, 10, 33});
    writeBytes(D22::kLeapSafe, {4, 8, 12});
    writeChars2Longs(D22::kLeapRiseVy, {fixed(7.0), fixed(8.0), fixed(9.0)});
    writeChars2Longs(D22::kLeapRiseAy, {fixed(-0.34375), fixed(-0.34375), fixed(-0.34375)});
    // Entry i has its low i / 2 + 1 bits set.
    for (u32 i = 0; i < 32; ++i)
        writeChars2Longs(D22::kFloatChances + 4 * i, {(1u << (i / 2 + 1)) - 1});
    writeChars2Longs(D22::kDiveVx, {fixed(4.0), fixed(6.0), fixed(8.0)});
    writeChars2Longs(D22::kDiveAx, {fixed(-0.0625), fixed(-0.09375), fixed(-0.125)});
    writeChars2Longs(D22::kDiveVy, {fixed(-4.0), fixed(-4.0), fixed(-4.0)});
    writeChars2Longs(D22::kDiveAy, {fixed(-0.5), fixed(-0.5), fixed(-0.5)});
    writeBytes(D22::kDiveAnimation, {41, 42, 43});
    writeChars2Longs(D22::kTailTakeOffAx, {fixed(-0.0625), fixed(-0.09375), fixed(-0.125)});
    writeChars2Longs(D22::kTailDiveVx, {fixed(8.0), fixed(9.0), fixed(10.0)});
    writeChars2Longs(D22::kTailDiveAx, {fixed(-0.0625), fixed(-0.09375), fixed(-0.125)});
    writeChars2Longs(D22::kTailDiveVy, {fixed(-6.5), fixed(-7.0), fixed(-7.5)});
    writeChars2Longs(D22::kTailDashVx, {fixed(10.0), fixed(12.0), fixed(14.0)});
    writeChars2Longs(D22::kCatchLeapVx, {fixed(2.0), fixed(5.0), fixed(5.5)});
    writeChars2Longs(D22::kCatchLeapVy, {fixed(7.0), fixed(7.0), fixed(5.5)});
    writeChars2Longs(D22::kCatchLeapAx, {0, fixed(-0.0625), 0});
    writeChars2Longs(D22::kCatchLeapAy, {fixed(-0.34375), fixed(-0.4375), fixed(-0.34375)});
    writeChars2Longs(D22::kCatchSlideAx, {fixed(-0.21875), fixed(-0.28125), fixed(-0.34375)});
    // Two groups of three in one run of words. Strength 2 in group 0x7000 is entry 3 + 1, the
    // limit 64.
    writeConvertedWords(kChars2DataSectionOffset + D22::kNearLimit, {48, 44, 40, 48, 64, 56});
    // Each row spreads three poses over 16 random choices. As i % 3 is 0 for six values of i and 1
    // or 2 for five each, the first pose of a row comes up 6 times in 16 and the others 5 times.
    for (u32 i = 0; i < 16; ++i) {
        constexpr u8 kRows[3][3] = {{2, 6, 8}, {2, 4, 10}, {2, 8, 10}};
        for (u32 row = 0; row < 3; ++row)
            writeBytes(D22::kPoseChoice + 16 * row + i, {kRows[row][i % 3]});
    }
    // Indexed by pose / 2, which is why the choices above are even: pose 8 is entry 4, animation
    // 0x26. Entry 0 belongs to pose 0, the value before a pose is drawn, and repeats the first
    // pose's animation.
    writeConvertedWords(kChars2DataSectionOffset + D22::kPoseAnimation, {0x23, 0x23, 0x24, 0x25, 0x26, 0x27});
    // One word for each of the 32 opponent slots. Against slot 22 the height is 54 from this table
    // and 60 from the next, so both need all 32 entries even where the last are fillers in use by
    // number alone.
    writeConvertedWords(kChars2DataSectionOffset + D22::kCatchHeight,
                        {54, 54, 58, 60, 43, 60, 68, 57, 76, 59, 51, 79, 57, 49, 57, 58,
                         67, 49, 43, 49, 68, 61, 54, 54, 48, 52, 49, 64, 66, 46, 54, 54});
    writeConvertedWords(kChars2DataSectionOffset + D22::kCatchHeightSet,
                        {53, 53, 53, 62, 51, 62, 64, 59, 62, 60, 54, 65, 53, 55, 59, 60,
                         62, 50, 51, 60, 53, 62, 60, 53, 54, 65, 53, 53, 51, 55, 54, 0});
    // The circle's first quarter; each later entry is the one 16 before turned a quarter clockwise.
    constexpr s16 kQuarter[17][2] = {{0, 4096},    {401, 4075},  {798, 4014},  {1187, 3915}, {1564, 3780},
                                     {1929, 3608}, {2273, 3403}, {2596, 3166}, {2895, 2895}, {3166, 2596},
                                     {3403, 2273}, {3608, 1929}, {3780, 1564}, {3915, 1187}, {4014, 798},
                                     {4075, 401},  {4096, 0}};
    // Filled in rising order, since an entry past 16 is made from the one 16 places before it.
    // Turning (x, y) a quarter clockwise gives (y, -x): entry 16 is (4096, 0), right; entry 32 is
    // (0, -4096), down; entry 48 is (-4096, 0), left.
    s16 circle[64][2];
    for (u32 i = 0; i < 64; ++i) {
        if (i <= 16) {
            circle[i][0] = kQuarter[i][0];
            circle[i][1] = kQuarter[i][1];
        } else {
            circle[i][0] = circle[i - 16][1];
            circle[i][1] = static_cast<s16>(-circle[i - 16][0]);
        }
        writeConvertedWords(kChars2DataSectionOffset + D22::kFlightCircle + 4 * i,
                            {circle[i][0], circle[i][1]});
    }
    // Left and right share animations, so the offsets climb from 0 at up to 8 at down and come
    // back. Directions 16 and 48 both give 4, and directions 30 to 34 all give 8.
    writeBytes(D22::kFlightAnimationOffset, {0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5,
                                             6, 6, 6, 6, 7, 7, 7, 7, 8, 8, 8, 8, 8, 7, 7, 7, 7, 6, 6, 6, 6, 5,
                                             5, 5, 5, 4, 4, 4, 4, 3, 3, 3, 3, 2, 2, 2, 2, 1, 1, 1, 1, 0});
    // Pairs of vx and ax, 8 bytes for each strength, so the zeros are the accelerations.
    writeChars2Longs(D22::kApex, {fixed(0.5), 0, fixed(0.5), 0, fixed(0.5), 0});
}

// --- stand-in data, until the character's own arrives: every animation is the neutral one (its
// cues 1, 0x80, 0; +0x34 up on its first frame); attack records to attack 221, those the grabs of
// slots 30 and 31 test by reach (they share this box set) reaching in front ---

constexpr u32 kAttackRecords = 222;
// This sizes table 3 alone; the two general animation tables and table 2 use kAnimations.
constexpr u32 kAttackFrames = 31;
constexpr u32 kAnimations = 100; // the counter stance's reach to animation 98
constexpr u8 kCounterCode = 7;   // a special defence frame that a standing hitter meets

// The boxes and the empty tables are laid out first, because the table writers below fill places
// recorded in the layout. The animation block is written last, from the completed layout, and the
// caller needs the returned layout for the column.
Layout writeStandIn(Writer& w) {
    Layout l =
        writeBoxesAndTables(w, kAttackRecords, {1, 0x55, 0x56, 0x59, 0x71, 0x72, 0x9F, 0xBB, 0xBD, 0xBF},
                            kAttackFrames, kFirstCancelWindow, kAnimations);
    // One frame each with a positive, a negative and a zero cue, so steps that wait on any of
    // these signs can move on even when they run on the neutral animation.
    const u32 neutral = w.animation({{.event = 1, .cue = 1}, {.cue = 0x80}, {.cue = 0}});
    // The hit is live only in the middle frame: 4 ticks of start, 3 of attack, 6 of recovery, 13
    // in all.
    const u32 attack = w.animation({{.duration = 4, .event = 1, .cue = 1},
                                    {.duration = 3, .cue = 0x80, .attack = kHitAttack},
                                    {.duration = 6, .cue = kRecoveryCue}});
    writeAnimationTable(w, 0, l.table0, neutral, {}, kAnimations);
    // The gauge leap's strike waits for a negative cue, then a cue not negative, then a nonzero one;
    // the homing flight's leap and the catch's leap for a zero cue, then a nonzero one.
    const u32 leapStrike = w.animation({{.event = 1, .cue = 1}, {.cue = 0x80}, {.cue = 0}, {.cue = 1}});
    // The heavy throw's leap: its cue, the fall, the second impact's negative cue.
    const u32 throwLeap = w.animation(
        {{.event = 1, .cue = 0}, {.cue = 1}, {.duration = 40, .cue = 0}, {.cue = 0x80}, {.cue = 0}});
    // The counter stance's frames are special defence frames: an opponent's standing attack that
    // meets them is taken over by the counter.
    const u32 stance = w.animation({{.duration = 8, .event = 1, .guardCode = kCounterCode},
                                    {.duration = 8, .guardCode = kCounterCode},
                                    {.duration = 8, .guardCode = kCounterCode}});
    // Writes another animation with the same frames at each call, so entries 94, 96 and 98 get
    // copies of their own while 92 uses the first.
    const auto st = [&] { return w.animation(w.framesOf(stance)); };
    // The homing flight strikes as it flies, in every direction's animation; its first frame's cue
    // sends a re-aimed flight on.
    const u32 flight =
        w.animation({{.cue = 1, .attack = kHitAttack}, {.duration = 30, .attack = kHitAttack}});
    const auto fl = [&] { return w.animation(w.framesOf(flight)); };
    // The numbers have to match what the moves ask for. 92, 94 and 96 are the bytes of
    // kStanceAnimation and 98 is the stance's second half; 60, 64 and 68 are (strength + 30) * 2
    // from slot22MoveTailStart. The flight's 82 to 90 are nine entries, one for each direction
    // offset 0 to 8. A number not listed falls back to the neutral animation.
    writeAnimationTable(w, 1, l.table1, neutral,
                        {{82, flight},     {83, fl()},       {84, fl()},       {85, fl()},
                         {86, fl()},       {87, fl()},       {88, fl()},       {89, fl()},
                         {90, fl()},       {92, stance},     {94, st()},       {96, st()},
                         {98, st()},       {23, leapStrike}, {29, throwLeap},  {54, leapStrike},
                         {56, leapStrike}, {58, leapStrike}, {60, leapStrike}, {64, leapStrike},
                         {68, leapStrike}},
                        kAnimations);
    writeAnimationTable(w, 2, l.table2, neutral, {}, kAnimations);
    writeAnimationTable(w, 3, l.attackFrames, attack, {}, kAttackFrames);
    writeAnimationBlock(w, l);
    return l;
}

// A script that walks in and asks for each move in turn; the gauge entries are the core's to start.
constexpr u8 kScriptMoves[] = {kS22Move00,  kS22ButtonPair,   kS22RisingStrike,    kS22Move06,
                               kS22Move08,  kS22Move0A,       kS22Move0C,          kS22Move10,
                               kS22AirMove, kS22HomingFlight, kS22HomingFlightCpu, kS22CounterStance};

} // namespace

} // namespace board::slot22::data

namespace board {

void writeSlot22Character() {
    using namespace standin;
    using namespace slot22;
    using namespace slot22::data;
    writeMovement();
    writeMoveTables();
    Writer writer(fromChars1Section(D22::kStandIn), fromChars1Section(D22::kEnd));
    const Layout layout = writeStandIn(writer);
    const u32 scripts =
        writeCpuScripts(kSlot, kScriptMoves, {.antiAir = {kS22RisingStrike}, .gauge = {kS22ButtonPair}});
    const RoutineRow routines[] = {
        {CharacterRow::normalAttackRow, &slot22Action0A},
        {CharacterRow::throwRoutineRowHuman, &slot22Throw},
        {CharacterRow::throwRoutineRowCpu, &slot22ThrowCpu},
        {CharacterRow::victoryRoutineRow, &slot22WinPose},
        {CharacterRow::roundEndPoseRow, &runStandardRoundEndPose},
        {CharacterRow::introRoutineRow, &slot22RoundIntro},
        {CharacterRow::commandInputRow, &slot22CommandInput},
        {CharacterRow::commandMoveRow, &slot22SpecialMove},
        {CharacterRow::cpuCommandMoveRow, &slot22SpecialMoveCpu},
        {CharacterRow::airAttackRow, &airAttackStartB},
        {CharacterRow::counterMoveRowAir, &slot22EnterMove0E},
        {CharacterRow::counterMoveRowGround, &slot22EnterMove04At0C},
        {CharacterRow::roundStartHookRow, &doNothing},
        {CharacterRow::cpuMoveChecks, &slot22CpuMoveTest},
        {CharacterRow::defenceFrame8Row, &slot22CounterTakeOver},
    };
    // Has to come last: it ties the routines to the layout and script offset produced above.
    writeColumn(kSlot, routines, layout, scripts);
}

// Needs to run before a move goes through one of these cells. It may come before or after
// writeSlot22Character, since the two write separate ranges.
void writeSlot22RoutineCells(const Slot22SharedSteps& steps) {
    using D22 = Slot22Data;
    static_assert(D22::kCellsEnd <= D22::kStandIn);
    const auto cell = [](u32 offset, Routine routine) {
        // The cell holds a 32-bit handle and not a native pointer, which need not fit in a long of
        // the section.
        writeConvertedLong(kChars2DataSectionOffset + offset, routineHandle(routine));
    };
    cell(D22::kDashLoopEndCell, steps.dashLoopEnd);
    cell(D22::kRisingDashPunchStartCell, steps.risingDashPunchStart);
    cell(D22::kRisingDashPunchLandCell, steps.risingDashPunchLand);
    cell(D22::kArcLeapStartCell, steps.arcLeapStart);
    cell(D22::kArcLeapRecoverCell, steps.arcLeapRecover);
    cell(D22::kGaugeLeapStrikeStartCell, steps.gaugeLeapStrikeStart);
    cell(D22::kGaugeLeapStrikeFlashCell, steps.gaugeLeapStrikeFlash);
    cell(D22::kHoverDiveStartCell, steps.hoverDiveStart);
    cell(D22::kEffect7OnFrameEndF2Cell, steps.effect7OnFrameEndF2);
    cell(D22::kHoverDiveHoverCell, steps.hoverDiveHover);
}

} // namespace board
