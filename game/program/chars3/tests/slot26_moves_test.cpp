/*
 * Drives the moves, normal attacks and win poses of character slot 26 one frame at a time and
 * checks what each call leaves in the player records, the work RAM globals and the CPU registers.
 * A test builds two players, puts record 0 into a chosen move and phase, sets the cue, timer or
 * input that the phase looks at, runs the routine once and reads the record back. State is carried
 * from call to call by the records and the effect pool, so the order of the set-up calls matters:
 * place builds the pair that later writes change, and holdFrame clears the cue, so a cue is set
 * after it. Strengths are 0, 2 and 4, and the tables are indexed by half the strength.
 */
#include "game/program/base/address_space.h"
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/chars2/testing/chars2_fixture.h"
#include "game/program/chars3/chars3_data.h"
#include "game/program/chars3/slot26_character.h"
#include "game/program/players/gauge.h"
#include "game/program/players/player_core.h"
#include "game/program/players/player_record.h"
#include "game/program/players/players_data.h"
#include "game/program/services/object_pools.h"
#include "tests/support/effect_census.h"

#include "game/program/base/object_records.h"
#include "game/program/effects/effect_type_fields.h"
#include "game/program/services/object_frame_blocks.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace slot26_moves_test {
namespace {

using namespace board;
using D26 = Slot26Data;
using S26 = Slot26Field;

// Routines answer yes or no in the CPU's result flag and not by a return value, so the flag is
// read straight after the call, before another routine can change it.
bool ask(Routine routine) {
    routine();
    return gCpu.flagResult != 0;
}

// Slot 26's moves run phase by phase on record 0 of a pair; a test sets the cue and the frame
// timer a phase waits for (a long frame timer keeps the animation on its frame).
class Slot26MovesTest : public chars2::Chars2Test {
protected:
    static u32 long26(u32 offset) { return read32(chars3Data(offset)); }
    // The gauge starts at 0 so that whatever a move adds can be read as the whole gauge
    // afterwards. Record 0 faces 1 after this, which is why forward speeds are positive in tests
    // that set no facing.
    static void place(u8 strength = 0) {
        makePair();
        setRec8(0, S26::kCharacterSlot, 26);
        setRec8(0, S26::kStrength, strength);
        setRec16(0, S26::kGauge, 0);
    }
    // The phase is the top byte of the routine long and reads back as kSubState: phase 0x0C writes
    // 0x0C0E0002. The move number is a separate byte, and a move that hands over to another
    // changes both.
    static void inMove(u8 move, u8 phase) {
        setRec32(0, S26::kRoutine, 0x000E0002u | static_cast<u32>(phase) << 24);
        setRec8(0, S26::kSpecialMoveNumber, move);
    }
    // A cue wanted by the test has to be set after this call, which zeroes it. With 50 on the
    // timer an animation step stays on the same frame, and a timer still at 50 afterwards shows
    // that the routine made no step at all.
    static void holdFrame() {
        setRec8(0, S26::kFrameCue, 0);
        setRec8(0, S26::kFrameTimer, 50);
        setRec8(0, S26::kAnimationEnded, 0);
    }
    // The table holds signed 16-bit offsets counted from its own start, so for n = 5 the word at
    // table + 10 is added to table. The table's address comes from the record, so the pair must be
    // built first.
    static BoardAddress set1(u32 n) {
        const BoardAddress table = rec32(0, S26::kAnimationTable1);
        return table + static_cast<u32>(static_cast<s16>(read16(table + 2 * n)));
    }
    // Whole pixels only. The fraction is the separate word read through kPosY, so a landing
    // exactly on the floor needs both checks.
    static s16 y() { return static_cast<s16>(rec16(0, S26::kY)); }
};

// Rows of six hold an x and a y speed for each strength, rows of three a single value. Strength 4
// starts at entry 4 of a pair table, so move 2 opens with 2.0 and 4.0. The x is stored without the
// facing's sign.
TEST_F(Slot26MovesTest, StrikeTablesHoldTheirValuesByStrength) {
    const struct {
        const char* name;
        u32 table;
        double values[6];
        u32 count;
    } rows[] = {
        {"move 2 start", D26::kMove02Start, {1.0, 3.0, 1.5, 3.5, 2.0, 4.0}, 6},
        {"move 2 bounce", D26::kMove02Bounce, {3.0, 4.0, 4.0, 5.0, 5.0, 6.0}, 6},
        {"move 0x18 start", D26::kMove18Start, {3.0, 4.0, 4.0, 5.0, 5.0, 6.0}, 6},
        {"move 0x1A hop", D26::kMove1AHop, {2.0, 3.0, 4.0}, 3},
        {"move 0x1A re-hop", D26::kMove1AReHop, {2.0, 3.0, 4.0}, 3},
        {"move 0x20 leap", D26::kMove20Leap, {3.0, 7.0, 4.0, 8.0, 5.0, 9.0}, 6},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        for (u32 i = 0; i < r.count; ++i)
            EXPECT_EQ(long26(r.table + 4 * i), fx(r.values[i])) << i;
    }
    // Here s is half the strength; byte tables advance by s and word tables by 2 * s. Most values
    // grow evenly, as 110, 144 and 178 for kMove20Hold, but 11, 19 and 31 do not and are spelled
    // out.
    for (u32 s = 0; s < 3; ++s) {
        EXPECT_EQ(read8(chars3Data(D26::kMove1AImpact + s)), 0x51 + s);
        EXPECT_EQ(read16(chars3Data(D26::kMove20Hold + 2 * s)), 110 + 34 * s);
        EXPECT_EQ(read8(chars3Data(D26::kMove20LeapTime + s)), 14 + 2 * s);
        EXPECT_EQ(read16(chars3Data(D26::kGaugeGrabHold + 2 * s)), 110 + 22 * s);
        EXPECT_EQ(read8(chars3Data(D26::kGaugeStrikeSafe + s)), s == 0 ? 11 : s == 1 ? 19 : 31);
    }
}

// The hops open locked with the strength's row (x by the facing), its gauge and animation.
TEST_F(Slot26MovesTest, TheHoppingStrikesOpenWithTheirStrengthsRow) {
    // The vx column already has the facing's sign: the table's 2.0 at strength 4 is expected as
    // -2.0 with facing 0. The animation number moves with the strength too, 0x0D at 0 and 0x0F at
    // 4.
    const struct {
        const char* name;
        Routine move;
        u8 number, strength, facing, modeHop;
        double vx, vy;
        u32 animation;
        u16 gauge;
    } rows[] = {
        {"move 2, strength 0", &slot26Move02, kS26Move02, 0, 1, 0, 1.0, 3.0, 0x0D, 5},
        {"move 2, strength 4, facing 0, gauge mode", &slot26Move02, kS26Move02, 4, 0, 1, -2.0, 4.0, 0x0F, 7},
        {"move 0x18, strength 2", &slot26Move18, kS26Move18, 2, 1, 0, 4.0, 5.0, 0x31, 6},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        place(r.strength);
        inMove(r.number, 0);
        setRec8(0, S26::kFacing, r.facing);
        setRec8(0, S26::kGaugeModeActive, r.modeHop);
        // Cleared first, so that the 1 expected in the gauge mode row can only come from the move
        // taking over kGaugeModeActive.
        setRec8(0, S26::kModeHop, 0);
        runOn(0, r.move);
        EXPECT_EQ(rec8(0, S26::kSubState), 2);
        EXPECT_EQ(rec8(0, S26::kCancelLock), 1);
        EXPECT_EQ(rec8(0, S26::kCounterHittable), 1);
        EXPECT_EQ(rec8(0, S26::kModeHop), r.modeHop);
        EXPECT_EQ(rec32(0, S26::kVelX), fx(r.vx));
        EXPECT_EQ(rec32(0, S26::kVelY), fx(r.vy));
        EXPECT_EQ(rec32(0, S26::kAccelY), fx(-0.5));
        EXPECT_EQ(rec32(0, S26::kAccelX), 0u);
        EXPECT_EQ(rec32(0, S26::kFramePointer), set1(r.animation));
        // The expected gain is made by addGauge itself from the same empty gauge, so the test pins
        // the amount the move asks for and not how addGauge works it out. The gain has to be saved
        // before the gauge is zeroed for that second run.
        const u16 gained = rec16(0, S26::kGauge);
        setRec16(0, S26::kGauge, 0);
        gCpu.D0 = r.gauge;
        runOn(0, &addGauge);
        EXPECT_EQ(gained, rec16(0, S26::kGauge)) << "addGauge " << r.gauge;
    }
}

// A set cue holds the hop still; the first landing bounces from where it is, only the second sets
// the player on the floor.
TEST_F(Slot26MovesTest, Move2BouncesOnceAndOnlyTheSecondLandingSetsTheFloor) {
    place(2);
    inMove(kS26Move02, 0);
    runOn(0, &slot26Move02);
    const u32 x0 = rec32(0, S26::kPosX);
    holdFrame();
    setRec8(0, S26::kFrameCue, 1);
    runOn(0, &slot26Move02);
    EXPECT_EQ(rec32(0, S26::kPosX), x0);
    EXPECT_EQ(y(), kFloor);
    u32 frames = 0, landings = 0;
    // Each change of sub-state counts as a landing, so exactly two changes may lie between the hop
    // and phase 6. The limit of 200 frames only stops a hop that does not come down.
    while (rec8(0, S26::kSubState) != 6 && frames++ < 200) {
        const u8 phase = rec8(0, S26::kSubState);
        holdFrame();
        runOn(0, &slot26Move02);
        if (rec8(0, S26::kSubState) == phase)
            continue;
        ++landings;
        if (phase == 2) {
            EXPECT_EQ(rec32(0, S26::kVelY), fx(5.0)) << "the bounce's row";
            EXPECT_LT(y(), kFloor + 1) << "landed";
            // Fraction and whole-pixel distance are joined by OR, so the result is 0 only when y
            // is exactly the floor. After the first landing it must not be: the bounce leaves from
            // the height the fall reached, and the second landing sets both parts.
            EXPECT_NE(rec16(0, S26::kPosY) | static_cast<u16>(y() - kFloor), 0u) << "y left where it landed";
            EXPECT_EQ(rec8(0, S26::kCancelLock), 1);
            EXPECT_EQ(rec32(0, S26::kFramePointer), set1(0x11));
        }
    }
    ASSERT_EQ(rec8(0, S26::kSubState), 6);
    EXPECT_EQ(landings, 2u);
    EXPECT_EQ(y(), kFloor);
    EXPECT_EQ(rec16(0, S26::kPosY), 0);
    EXPECT_EQ(rec8(0, S26::kAirborne), 0);
    EXPECT_EQ(rec8(0, S26::kCancelLock), 0);
    EXPECT_EQ(rec32(0, S26::kFramePointer), set1(0x14));
}

// Move 0x18's landing frame is one shorter at strength 0 and one longer at strength 4.
TEST_F(Slot26MovesTest, Move18LandingFrameTimeByStrength) {
    for (const u8 s : {u8{0}, u8{2}, u8{4}}) {
        SCOPED_TRACE(+s);
        place(s);
        inMove(kS26Move18, 2);
        // The landing phase is reached without the opening: one pixel above the floor and falling
        // at 4.0, the player lands within a single call.
        setRec8(0, S26::kAirborne, 1);
        setRec16(0, S26::kY, kFloor + 1);
        setRec32(0, S26::kVelY, fx(-4.0));
        holdFrame();
        runOn(0, &slot26Move18);
        ASSERT_EQ(rec8(0, S26::kSubState), 4);
        EXPECT_EQ(y(), kFloor);
        EXPECT_EQ(rec32(0, S26::kFramePointer), set1(0x33 + s / 2));
        // The first byte of a frame is its time. Strength 0 takes frame 0x33 with its time less 1,
        // strength 2 takes 0x34 unchanged, and strength 4 takes 0x35 with 1 more.
        const u8 plain = read8(set1(0x33 + s / 2));
        EXPECT_EQ(rec8(0, S26::kFrameTimer), static_cast<u8>(plain + s / 2 - 1));
    }
}

// The slide: a cue of 1 sparks and shakes once (the cue becomes 2); a negative cue ends it with the
// velocity turned and the strength's impact, without a step.
TEST_F(Slot26MovesTest, Move1ASlideSparksOnceOnCue1AndEndsOnANegativeCue) {
    place(2);
    setupEffectPool();
    inMove(kS26Move1A, 0x0C);
    holdFrame();
    // The slide phase is entered directly, so its speed has to be supplied here. The same 3.0 is
    // what must come back as -3.0 at the end.
    setRec32(0, S26::kVelX, fx(3.0));
    const u32 x0 = rec32(0, S26::kPosX);
    runOn(0, &slot26Move1A);
    EXPECT_EQ(rec32(0, S26::kPosX), x0 + fx(3.0)) << "cue 0 slides";
    // The pool count is the number of free objects, so a spark lowers it by 1. This baseline
    // serves both later checks: the call with cue 1 takes one object, the call with cue 2 takes
    // none.
    const u8 free = global8(WorkRamGlobals::kEffectPoolCount);
    setRec8(0, S26::kFrameCue, 1);
    setGlobal8(WorkRamGlobals::kShakeCounter, 0);
    runOn(0, &slot26Move1A);
    EXPECT_EQ(rec8(0, S26::kFrameCue), 2);
    EXPECT_EQ(global8(WorkRamGlobals::kShakeCounter), 30);
    EXPECT_EQ(global8(WorkRamGlobals::kEffectPoolCount), free - 1) << "one spark";
    EXPECT_EQ(rec32(0, S26::kPosX), x0 + fx(3.0)) << "a cue holds the slide";
    runOn(0, &slot26Move1A);
    EXPECT_EQ(global8(WorkRamGlobals::kEffectPoolCount), free - 1) << "cue 2 sparks no more";
    EXPECT_EQ(rec8(0, S26::kSubState), 0x0C);
    // As a signed byte 0x80 is negative. The quarter pixel written to the fraction shows that the
    // ending sets the height exactly, since kPosY has to read 0 again.
    setRec8(0, S26::kFrameCue, 0x80);
    setRec16(0, S26::kPosY, 0x4000);
    const u8 timer = rec8(0, S26::kFrameTimer);
    runOn(0, &slot26Move1A);
    EXPECT_EQ(rec8(0, S26::kSubState), 0x0E);
    EXPECT_EQ(rec32(0, S26::kVelX), fx(-3.0));
    EXPECT_EQ(y(), kFloor);
    EXPECT_EQ(rec16(0, S26::kPosY), 0);
    EXPECT_EQ(rec8(0, S26::kFrameTimer), timer) << "no step on the frame it ends";
}

// The grab test runs only on the ground on a positive cue; refused, a higher second hop that ends
// through the recovery to neutral.
TEST_F(Slot26MovesTest, Move1AGrabsOnlyOnTheGroundOnAPositiveCue) {
    // Strength 4 uses the last entry of the hop table, 4.0, and the same again for the re-hop. The
    // phases do not run in numeric order: 0x10 is the take-off, then 2 the hop, 4 the re-hop and 6
    // the recovery.
    place(4);
    inMove(kS26Move1A, 0);
    runOn(0, &slot26Move1A);
    EXPECT_EQ(rec8(0, S26::kSubState), 0x10);
    EXPECT_EQ(rec32(0, S26::kVelX), fx(4.0));
    EXPECT_EQ(rec32(0, S26::kVelY), fx(3.5));
    holdFrame();
    setRec8(0, S26::kFrameCue, 1);
    runOn(0, &slot26Move1A);
    EXPECT_EQ(rec8(0, S26::kSubState), 0x10) << "the cue holds the take-off";
    holdFrame();
    runOn(0, &slot26Move1A);
    ASSERT_EQ(rec8(0, S26::kSubState), 2);
    EXPECT_EQ(rec8(0, S26::kAirborne), 1);
    // In the air a positive cue grabs nothing.
    holdFrame();
    // In the air the cue stays at 1, while the refused try on the ground clears it to 0. That
    // difference tells whether the grab test ran.
    setRec8(0, S26::kFrameCue, 1);
    runOn(0, &slot26Move1A);
    EXPECT_EQ(rec8(0, S26::kSubState), 2);
    EXPECT_EQ(rec8(0, S26::kFrameCue), 1);
    // On the ground, out of reach (the opponent far away): the re-hop.
    setRec16(1, S26::kX, 1400);
    setRec8(0, S26::kAirborne, 0);
    setRec16(0, S26::kY, kFloor);
    holdFrame();
    setRec8(0, S26::kFrameCue, 1);
    runOn(0, &slot26Move1A);
    ASSERT_EQ(rec8(0, S26::kSubState), 4);
    EXPECT_EQ(rec8(0, S26::kFrameCue), 0);
    EXPECT_EQ(rec8(0, S26::kAirborne), 1);
    EXPECT_EQ(rec32(0, S26::kVelX), fx(4.0));
    EXPECT_EQ(rec32(0, S26::kVelY), fx(5.0));
    EXPECT_EQ(rec32(0, S26::kAccelY), fx(-0.375));
    for (u32 f = 0; f < 100 && rec8(0, S26::kSubState) == 4; ++f) {
        holdFrame();
        runOn(0, &slot26Move1A);
    }
    ASSERT_EQ(rec8(0, S26::kSubState), 6);
    EXPECT_EQ(y(), kFloor);
    EXPECT_EQ(rec32(0, S26::kFramePointer), set1(0x37));
    // The recovery lasts as long as its animation, so marking the animation as ended makes one
    // call enough to reach neutral, which is action 0.
    setRec8(0, S26::kAnimationEnded, 0xFF);
    runOn(0, &slot26Move1A);
    EXPECT_EQ(rec8(0, S26::kAction), 0) << "neutral";
}

// Move 0x20's hold lasts as the escape test says, however many beats; then the drag back at 4.0
// away from the facing and the leap by the strength's row, backward.
TEST_F(Slot26MovesTest, Move20HoldEndsByTheEscapeTestThenDragsAndLeapsBack) {
    for (const u8 facing : {u8{0}, u8{1}}) {
        SCOPED_TRACE(+facing);
        place(2);
        inMove(kS26Move20, 6);
        setRec8(0, S26::kFacing, facing);
        setRec8(1, S26::kCpuControlled, 1);
        setRec16(0, S26::kHoldTimer, 3);
        // The cue stays 0 in each of these frames, so no beat can be what ends the hold. With a
        // timer of 3 it must be over within four calls; the limit of 50 only guards the loop.
        u32 frames = 0;
        while (rec8(0, S26::kSubState) == 6 && frames < 50) {
            holdFrame();
            runOn(0, &slot26Move20);
            ++frames;
        }
        ASSERT_EQ(rec8(0, S26::kSubState), 8);
        EXPECT_LE(frames, 4u);
        EXPECT_EQ(rec32(0, S26::kFramePointer), set1(0x19));
        holdFrame();
        setRec8(0, S26::kFrameCue, 1);
        runOn(0, &slot26Move20);
        ASSERT_EQ(rec8(0, S26::kSubState), 0x0A);
        EXPECT_EQ(rec8(0, S26::kFrameCue), 0);
        // Facing 0 gives +4.0, which is backward. At strength 2 the leap's x is also 4.0, so the
        // switch from drag to leap shows in the airborne byte and the upward 8.0, not in the x
        // speed.
        EXPECT_EQ(rec32(0, S26::kVelX), facing == 0 ? fx(4.0) : fx(-4.0));
        holdFrame();
        setRec8(0, S26::kFrameCue, 1);
        runOn(0, &slot26Move20);
        ASSERT_EQ(rec8(0, S26::kSubState), 0x0C);
        EXPECT_EQ(rec8(0, S26::kAirborne), 1);
        EXPECT_EQ(rec32(0, S26::kVelX), facing == 0 ? fx(4.0) : fx(-4.0));
        EXPECT_EQ(rec32(0, S26::kVelY), fx(8.0));
        EXPECT_EQ(rec32(0, S26::kAccelY), fx(-0.5));
    }
}

// --- the stance ---

TEST_F(Slot26MovesTest, TheStanceOpensWithItsStrengthsFramesAndSafeFrames) {
    // Both arrays are indexed by half the strength. Forcing leaves the stance time alone, 180 at
    // strength 2 for example, but makes the safe frames 0 and puts 1 in the run gauge byte where
    // an unforced stance has 0xFF.
    const u16 frames[3] = {90, 180, 300};
    const u8 safe[3] = {8, 12, 16};
    for (const u8 forced : {u8{0}, u8{1}}) {
        for (u8 s = 0; s <= 4; s += 2) {
            SCOPED_TRACE(std::to_string(s) + (forced != 0 ? " forced" : ""));
            place(s);
            setupEffectPool();
            setRec8(0, S26::kForceStrong, forced);
            inMove(kS26Stance, 0);
            runOn(0, &slot26Move08);
            EXPECT_EQ(rec8(0, S26::kSubState), 2);
            EXPECT_EQ(rec16(0, S26::kStanceTimer), frames[s / 2]);
            EXPECT_EQ(rec32(0, S26::kVelX), fx(6.0));
            EXPECT_EQ(rec32(0, S26::kAccelX), fx(-0.5));
            EXPECT_EQ(rec8(0, S26::kNoPush), 1);
            EXPECT_EQ(rec32(0, S26::kFramePointer), set1(0x20));
            // One call is spent in each phase: the cue takes phase 2 to 4, and the next call, with
            // the cue cleared, takes 4 to 6. The run gauge byte holds its value only in between
            // and is 0 again in phase 6.
            holdFrame();
            setRec8(0, S26::kFrameCue, 1);
            runOn(0, &slot26Move08);
            EXPECT_EQ(rec8(0, S26::kSubState), 4);
            EXPECT_EQ(rec8(0, S26::kRunGauge), forced != 0 ? 1 : 0xFF);
            holdFrame();
            runOn(0, &slot26Move08);
            EXPECT_EQ(rec8(0, S26::kSubState), 6);
            EXPECT_EQ(rec8(0, S26::kRunGauge), 0);
            EXPECT_EQ(rec8(0, S26::kStanceSafe), forced != 0 ? 0 : safe[s / 2]);
        }
    }
}

// The stance ends on the frame its timer is 0 or counts to 0, or when the round pauses or ends or
// the opponent is down.
TEST_F(Slot26MovesTest, TheStanceEndsWhenItsTimeRunsOutOrTheRoundStops) {
    // A global of 0 marks a row that raises no flag. Timer 1 counts to 0 and ends the stance in
    // that same call, while timer 2 counts to 1 and the player still runs 6.0 pixels forward.
    const struct {
        const char* name;
        u16 timer;
        s32 global;
        s16 opponentVitality;
        bool ends;
    } rows[] = {
        {"timer 0", 0, 0, 100, true},
        {"timer 1", 1, 0, 100, true},
        {"timer 2", 2, 0, 100, false},
        {"time over", 50, WorkRamGlobals::kTimeOver, 100, true},
        {"fight paused", 50, WorkRamGlobals::kFightInactive, 100, true},
        {"opponent down", 50, 0, -1, true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        place();
        inMove(kS26Stance, 6);
        setRec16(0, S26::kStanceTimer, r.timer);
        setRec16(1, S26::kVitality, static_cast<u16>(r.opponentVitality));
        setRec32(0, S26::kVelX, fx(6.0));
        setGlobal8(WorkRamGlobals::kTimeOver, 0);
        setGlobal8(WorkRamGlobals::kFightInactive, 0);
        if (r.global != 0)
            setGlobal8(r.global, 0xFF);
        holdFrame();
        const u32 x0 = rec32(0, S26::kPosX);
        runOn(0, &slot26Move08);
        // The flags are work RAM shared by the rows that follow, so they are lowered before the
        // checks and before the continue below can skip ahead.
        setGlobal8(WorkRamGlobals::kTimeOver, 0);
        setGlobal8(WorkRamGlobals::kFightInactive, 0);
        if (!r.ends) {
            EXPECT_EQ(rec8(0, S26::kSubState), 6);
            EXPECT_EQ(rec16(0, S26::kStanceTimer), r.timer - 1);
            EXPECT_EQ(rec32(0, S26::kPosX), x0 + fx(6.0)) << "runs forward";
            continue;
        }
        EXPECT_EQ(rec8(0, S26::kSubState), 0x0A);
        EXPECT_EQ(rec32(0, S26::kFramePointer), set1(3));
        EXPECT_EQ(rec32(0, S26::kPosX), x0);
    }
}

// A human's strike by the lowest group-0x0700 bit pressed; the strike costs 30 frames, never
// below 0.
TEST_F(Slot26MovesTest, AHumansStrikeIsTheLowestButtonPressed) {
    // The low three bits choose in order: 0x06 has bits 1 and 2 and gives strike 0x0C, 0x07 has
    // bit 0 as well and gives 0x0A. Of the three strikes only 0x0E sets the no-push byte, which is
    // cleared below to make that visible.
    const struct {
        u8 pressed;
        u8 move;
        u8 noPush;
    } rows[] = {{0x03, kS26StanceStrike0A, 0},
                {0x06, kS26StanceStrike0C, 0},
                {0x07, kS26StanceStrike0A, 0},
                {0x04, kS26StanceStrike0E, 1},
                {0x00, kS26Stance, 0}};
    for (const auto& r : rows) {
        for (const u16 timer : {u16{100}, u16{20}}) {
            SCOPED_TRACE(std::to_string(r.pressed) + " timer " + std::to_string(timer));
            place();
            inMove(kS26Stance, 6);
            setRec16(0, S26::kStanceTimer, timer);
            setRec8(0, S26::kNoPush, 0);
            setRec8(0, S26::kPressedHigh, r.pressed);
            holdFrame();
            runOn(0, &slot26Move08);
            EXPECT_EQ(rec8(0, S26::kSpecialMoveNumber), r.move);
            EXPECT_EQ(rec8(0, S26::kNoPush), r.noPush);
            if (r.move == kS26Stance) {
                EXPECT_EQ(rec8(0, S26::kSubState), 6);
                continue;
            }
            EXPECT_EQ(rec8(0, S26::kSubState), 0);
            EXPECT_EQ(rec8(0, S26::kCounterHittable), 1);
            // The 31 is the frame the stance counts in every call plus the 30 for the strike, so
            // 100 becomes 69. From 20 the result stops at 0; as an unsigned word it would
            // otherwise wrap to a very long stance.
            EXPECT_EQ(rec16(0, S26::kStanceTimer), timer > 31 ? timer - 31 : 0);
        }
    }
}

TEST_F(Slot26MovesTest, TheComputersStrikeByDistanceParityAndTheOpponentsHold) {
    // The rows sit on the limits. With nothing held, distance 111 still gives a strike and 112
    // none; with the opponent's held byte set, 79 does and 80 does not. An airborne opponent
    // prevents the strike even at 64.
    const struct {
        u16 distance;
        u8 held, airborne;
        u8 move; // 0: none
    } rows[] = {{64, 0, 0, kS26StanceStrike0A},
                {65, 0, 0, kS26StanceStrike0E},
                {111, 0, 0, kS26StanceStrike0E},
                {112, 0, 0, 0},
                {79, 1, 0, kS26StanceStrike0C},
                {80, 1, 0, 0},
                {64, 0, 1, 0}};
    for (const auto& r : rows) {
        SCOPED_TRACE(std::to_string(r.distance) + " held " + std::to_string(r.held) + " airborne " +
                     std::to_string(r.airborne));
        place();
        setRec8(0, S26::kCpuControlled, 1);
        setRec8(0, S26::kNoPush, 0);
        setRec16(0, S26::kOpponentBoxDistance, r.distance);
        setRec8(1, S26::kCrouchPosture, r.held);
        setRec8(1, S26::kAirborne, r.airborne);
        gCpu.D2 = 0x55;
        runOn(0, &slot26ChooseStanceStrike);
        // The answer is given twice, in the result flag and in D1, and both must agree. The move
        // is in the low byte of D2 and means something only when there is a strike, so it is not
        // checked otherwise.
        EXPECT_EQ(gCpu.flagResult, r.move != 0 ? 1u : 0u);
        EXPECT_EQ(gCpu.D1, r.move != 0 ? 1u : 0u);
        if (r.move != 0) {
            EXPECT_EQ(gCpu.D2 & 0xFF, r.move);
        }
        EXPECT_EQ(rec8(0, S26::kNoPush), r.move == kS26StanceStrike0E ? 1 : 0);
    }
}

// A group-0x7000 button (or a push contact) jumps out of the stance into move 0x12; the back
// direction turns, as does an edge on the facing's side.
TEST_F(Slot26MovesTest, TheStanceJumpsOnAHeavyButtonAndTurnsOnBackOrAnEdge) {
    place();
    inMove(kS26Stance, 6);
    setRec16(0, S26::kStanceTimer, 100);
    // This byte is the upper half of the button word, so 0x20 is button 0x2000 of the group
    // 0x7000. The jump costs as much as a strike: 100 less the counted frame and 30 more leaves
    // 69.
    setRec8(0, S26::kPressedHigh, 0x20);
    holdFrame();
    runOn(0, &slot26Move08);
    EXPECT_EQ(rec8(0, S26::kSpecialMoveNumber), kS26StanceJump);
    EXPECT_EQ(rec8(0, S26::kSubState), 0);
    EXPECT_EQ(rec16(0, S26::kStanceTimer), 69);
    EXPECT_EQ(rec8(0, S26::kAirborne), 1);
    EXPECT_EQ(rec32(0, S26::kVelX), fx(1.0)) << "facing 1";
    EXPECT_EQ(rec32(0, S26::kVelY), fx(6.0));
    EXPECT_EQ(rec32(0, S26::kAccelY), fx(-0.375));
    EXPECT_EQ(rec32(0, S26::kFramePointer), set1(5));
    // Each pair gives one cause alone, first the back direction without an edge, then an edge
    // without a direction. Either must turn the player at the same cost, and the facing is checked
    // once the turn's animation has ended.
    for (const auto& [edge, back] : {std::pair<u8, u16>{0, 1}, {2, 0}}) {
        SCOPED_TRACE(std::to_string(edge) + " " + std::to_string(back));
        place();
        inMove(kS26Stance, 6);
        setRec16(0, S26::kStanceTimer, 100);
        setRec8(0, S26::kEdgeContact, edge);
        setRec16(0, S26::kDirectionInput, back);
        setRec8(0, S26::kPressedHigh, 0);
        holdFrame();
        runOn(0, &slot26Move08);
        EXPECT_EQ(rec8(0, S26::kSubState), 8);
        EXPECT_EQ(rec16(0, S26::kStanceTimer), 91) << "one frame counted, eight for the turn";
        setRec8(0, S26::kAnimationEnded, 0xFF);
        runOn(0, &slot26Move08);
        EXPECT_EQ(rec8(0, S26::kSubState), 6);
        EXPECT_EQ(rec8(0, S26::kFacing), 0);
    }
}

// A strike on an opponent in reaction 13 tags it and leaps at the tag's side of the screen; any
// other contact, or no free object, goes back to the stance.
TEST_F(Slot26MovesTest, AStrikeThatTagsLeapsAtTheTagsSideElseBackToTheStance) {
    // With reaction 13 but no free object the opponent is still marked as tagged, yet no link is
    // stored and the player goes back to the stance. So the link, not the mark, decides whether
    // the leap follows.
    const struct {
        const char* name;
        u8 reaction;
        bool freeObject;
        u8 tagFacing;
        bool tags;
    } rows[] = {
        {"tag facing 1", 13, true, 1, true},
        {"tag facing 0", 13, true, 0, true},
        {"reaction 12", 12, true, 0, false},
        {"no free object", 13, false, 0, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        place(4);
        setupEffectPool();
        // Takes objects until the pool refuses, which leaves none for the strike. The loop needs
        // no body because the call in its condition does the work.
        if (!r.freeObject)
            while (ask(&takeEffectObject)) {
            }
        inMove(kS26StanceStrike0C, 0);
        // A link left from earlier would pass for a tag, so the strike's opening has to clear it.
        // Any nonzero word shows that.
        setRec16(0, S26::kEffectLink, 0x1234);
        runOn(0, &slot26Move0C);
        EXPECT_EQ(rec16(0, S26::kEffectLink), 0);
        EXPECT_EQ(rec8(0, S26::kDamageOverride), 32);
        EXPECT_EQ(rec32(0, S26::kVelX), fx(4.0));
        setRec8(1, S26::kReactionKind, r.reaction);
        setRec8(1, S26::kTagged, 0);
        setRec8(0, S26::kAttackContact, 1);
        holdFrame();
        runOn(0, &slot26Move0C);
        EXPECT_EQ(rec8(0, S26::kAttackContact), 0);
        EXPECT_EQ(rec8(1, S26::kTagged), r.reaction == 13 ? 1 : 0);
        EXPECT_EQ(rec16(0, S26::kEffectLink) != 0, r.tags);
        if (r.tags) {
            const BoardAddress tag = addressFromWord(rec16(0, S26::kEffectLink));
            EXPECT_EQ(read8(tag + CompanionField::kObjectType), 22);
            EXPECT_EQ(read8(tag + CompanionField::kVariant), 2);
            EXPECT_EQ(read16(tag + CompanionField::kY), kFloor);
            EXPECT_EQ(read16(tag + CompanionField::kOwner), wordFromAddress(record(0)));
            // Replaces the facing the tag was given, so that both sides can be tried from one
            // set-up; the leap below takes its side from this byte.
            write8(tag + CompanionField::kFacing, r.tagFacing);
        }
        // Saved before the call that ends the strike, because the leap's speed is worked out from
        // the position the player has at that moment.
        const u32 x = rec32(0, S26::kPosX);
        setRec8(0, S26::kAnimationEnded, 0xFF);
        runOn(0, &slot26Move0C);
        if (!r.tags) {
            EXPECT_EQ(rec8(0, S26::kSpecialMoveNumber), kS26Stance);
            EXPECT_EQ(rec8(0, S26::kSubState), 6);
            EXPECT_EQ(rec32(0, S26::kVelX), fx(6.0));
            EXPECT_EQ(rec32(0, S26::kFramePointer), set1(2));
            continue;
        }
        EXPECT_EQ(rec8(0, S26::kSpecialMoveNumber), kS26TagLeap);
        EXPECT_EQ(rec8(0, S26::kSubState), 0);
        // getObjectFrameBlock takes the record in A6 and leaves the block's address in A3. The
        // leap covers its distance in 32 frames, hence the shift by 5: a target 128 pixels to the
        // left gives -4.0 a frame. A tag facing 1 sends the player to 44 pixels from the left
        // edge, one facing 0 to 340, and the player ends up facing the opposite way to the tag.
        gCpu.A6 = record(0);
        getObjectFrameBlock();
        const s16 left = static_cast<s16>(read16(gCpu.A3 + ScrollLayerField::kShownX));
        const s32 target = (left + (r.tagFacing != 0 ? 44 : 340)) * 65536;
        EXPECT_EQ(static_cast<s32>(rec32(0, S26::kVelX)), (target - static_cast<s32>(x)) >> 5);
        EXPECT_EQ(rec16(0, S26::kStanceTimer), 32);
        EXPECT_EQ(rec8(0, S26::kFacing), r.tagFacing ^ 1);
        EXPECT_EQ(rec8(0, S26::kAirborne), 1);
        EXPECT_EQ(rec32(0, S26::kVelY), fx(4.0));
    }
}

// The opening phase already loads the damage, so one call from phase 0 is enough and no contact is
// needed. At strength 2 the first two strikes give 26 and the third 28.
TEST_F(Slot26MovesTest, StrikeDamageByStrength) {
    const struct {
        Routine move;
        u8 number;
        u8 damage[3];
    } rows[] = {{&slot26Move0A, kS26StanceStrike0A, {20, 26, 32}},
                {&slot26Move0C, kS26StanceStrike0C, {20, 26, 32}},
                {&slot26Move0E, kS26StanceStrike0E, {20, 28, 36}}};
    for (const auto& r : rows) {
        for (u8 s = 0; s <= 4; s += 2) {
            SCOPED_TRACE(std::to_string(r.number) + " strength " + std::to_string(s));
            place(s);
            inMove(r.number, 0);
            runOn(0, r.move);
            EXPECT_EQ(rec8(0, S26::kDamageOverride), r.damage[s / 2]);
        }
    }
}

// --- the stance's follow-ups ---

TEST_F(Slot26MovesTest, FollowUpTablesHoldTheirValues) {
    // Three rows of dx and dy, one for each of the cues 0, 1 and 2. The dx is meant for facing 1
    // and changes sign for facing 0.
    const s16 riding[6] = {-46, 94, -46, 94, -79, 128};
    for (u32 i = 0; i < 6; ++i)
        EXPECT_EQ(static_cast<s16>(read16(chars3Data(D26::kRidingOffsets + 2 * i))), riding[i]) << i;
    // Six rows of three strengths. The middle entries of the first two rows, 28 and 24, are the
    // damages the dive and the crossing drop show at strength 2.
    const u8 damage[18] = {12, 28, 44, 8, 24, 40, 24, 40, 56, 20, 36, 52, 18, 34, 50, 20, 36, 52};
    for (u32 i = 0; i < 18; ++i)
        EXPECT_EQ(read8(chars3Data(D26::kFollowUpDamage + i)), damage[i]) << i;
    const struct {
        u32 table, slot;
        s16 dx, dy;
    } spots[] = {{0, 0, -3, 87}, {0, 11, -3, 110}, {0, 16, -31, 97}, {0, 31, 7, 81},
                 {1, 0, -2, 58}, {1, 11, -6, 72},  {1, 25, -27, 55}, {1, 31, -13, 48}};
    for (const auto& p : spots) {
        // Each table has 32 places of four bytes, a signed dx word and a signed dy word. Place 11
        // of table 1 therefore lies 4 * (32 + 11) = 172 bytes in. The first and last place of both
        // tables are among those checked.
        const u32 row = D26::kPlaceAtOpponent + 4 * (32 * p.table + p.slot);
        EXPECT_EQ(static_cast<s16>(read16(chars3Data(row))), p.dx) << p.table << " " << p.slot;
        EXPECT_EQ(static_cast<s16>(read16(chars3Data(row + 2))), p.dy) << p.table << " " << p.slot;
    }
}

// Riding the tag: every frame at the tag plus the offset of the frame's cue (dx by the facing).
TEST_F(Slot26MovesTest, TheRideFollowsTheTagByTheCuesOffset) {
    // The facing affects dx alone. With the tag at 600, 70 and cue 2 the player is put at x 521
    // for facing 1 and 679 for facing 0, and at y 198 for both.
    const struct {
        u8 cue, facing;
        s16 dx, dy;
    } rows[] = {{0, 1, -46, 94}, {1, 1, -46, 94}, {2, 1, -79, 128}, {2, 0, 79, 128}};
    for (const auto& r : rows) {
        SCOPED_TRACE(std::to_string(r.cue) + " facing " + std::to_string(r.facing));
        place();
        setupEffectPool();
        ASSERT_TRUE(ask(&takeEffectObject));
        // The object just taken is in A4, which is copied at once because the next routine may use
        // the register. The record stores the link as a 16-bit word, so the address goes through
        // wordFromAddress.
        const BoardAddress tag = gCpu.A4;
        write16(tag + CompanionField::kX, 600);
        write16(tag + CompanionField::kY, 70);
        setRec16(0, S26::kEffectLink, wordFromAddress(tag));
        inMove(kS26TagLeap, 2);
        setRec8(0, S26::kFacing, r.facing);
        holdFrame();
        setRec8(0, S26::kFrameCue, r.cue);
        runOn(0, &slot26Move10);
        EXPECT_EQ(rec8(0, S26::kSubState), 2);
        EXPECT_EQ(static_cast<s16>(rec16(0, S26::kX)), 600 + r.dx);
        EXPECT_EQ(y(), 70 + r.dy);
    }
}

// A cue past the three rows (the neutral cue 0x80 among them) is bad data: it stops a debug
// build; otherwise row 0 is read and the read counted.
TEST_F(Slot26MovesTest, ARideCuePastTheTableIsCaughtAndReadsRowZero) {
    for (const u8 cue : {u8{3}, u8{0x80}}) {
        SCOPED_TRACE(+cue);
        place();
        setupEffectPool();
        ASSERT_TRUE(ask(&takeEffectObject));
        const BoardAddress tag = gCpu.A4;
        write16(tag + CompanionField::kX, 600);
        write16(tag + CompanionField::kY, 70);
        setRec16(0, S26::kEffectLink, wordFromAddress(tag));
        inMove(kS26TagLeap, 2);
        holdFrame();
        setRec8(0, S26::kFrameCue, cue);
        const u32 before = addressSpaceFaults().calls;
        {
            // With the assertions off the call returns instead of stopping: the fault counter goes
            // up by exactly 1 and the player is placed by row 0, at 600 - 46 and 70 + 94. The
            // object's scope limits this to the one call.
            BadJumpAssertionsOff off;
            runOn(0, &slot26Move10);
        }
        EXPECT_EQ(addressSpaceFaults().calls, before + 1);
        EXPECT_EQ(static_cast<s16>(rec16(0, S26::kX)), 600 - 46);
        EXPECT_EQ(y(), 70 + 94);
        clearAddressSpaceFaults();
        holdFrame();
        setRec8(0, S26::kFrameCue, cue);
        {
            const board::BadJumpAssertionsOn asserting;
            // A death test runs its statement in a child process, so neither the fault nor the
            // changes to the records reach the rest of this loop. The message names the table,
            // which tells this stop from one caused elsewhere.
            EXPECT_DEATH(runOn(0, &slot26Move10), "slot 26 riding offsets");
        }
    }
}

// The leap's last frame puts the player on the tag; the event of the ride starts the dive at the
// opponent, or with a heavy button and no direction the crossing drop 80 pixels past it. The
// distance is taken on words and wraps.
TEST_F(Slot26MovesTest, TheDiveAimsAtTheOpponentOnWordsOrCrossesPastIt) {
    // The distance is spread over 32 frames: 200 pixels give 6.25 a frame, and 80 more for the
    // crossing drop give 8.75. In the wrapping row the difference is 60000, which as a signed word
    // is -5536, so the player moves 173 pixels a frame to the left although the opponent's x is
    // larger.
    const struct {
        const char* name;
        u8 group;
        u16 direction;
        s16 playerX, opponentX;
        u8 phase;
        s32 distance; // what 32 frames cover
        u8 damage;    // strength 2
    } rows[] = {
        {"dive", 0, 0, 500, 700, 4, 200, 28},
        {"dive with a direction", 2, 2, 500, 700, 4, 200, 28},
        {"crossing drop", 2, 0, 500, 700, 0x0C, 280, 24},
        {"dive wrapping", 0, 0, -30000, 30000, 4, static_cast<s16>(60000), 28},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        place(2);
        setupEffectPool();
        ASSERT_TRUE(ask(&takeEffectObject));
        const BoardAddress tag = gCpu.A4;
        setRec16(0, S26::kEffectLink, wordFromAddress(tag));
        inMove(kS26TagLeap, 0);
        // One frame is left of the leap, so this call finishes it and puts the player on the tag
        // by row 0 of the riding offsets, wherever the player was before.
        setRec16(0, S26::kStanceTimer, 1);
        write16(tag + CompanionField::kX, 400);
        write16(tag + CompanionField::kY, 60);
        holdFrame();
        runOn(0, &slot26Move10);
        ASSERT_EQ(rec8(0, S26::kSubState), 2);
        EXPECT_EQ(static_cast<s16>(rec16(0, S26::kX)), 400 - 46);
        EXPECT_EQ(y(), 60 + 94);
        EXPECT_EQ(rec32(0, S26::kFramePointer), set1(0x29));
        // Both positions are written after the ride has placed the player. The event frame aims
        // from this x and does not move the player back onto the tag first.
        setRec16(0, S26::kX, static_cast<u16>(r.playerX));
        setRec16(1, S26::kX, static_cast<u16>(r.opponentX));
        setRec8(0, S26::kButtonGroup, r.group);
        setRec16(0, S26::kDirectionInput, r.direction);
        holdFrame();
        setRec8(0, S26::kFrameEvent, 1);
        runOn(0, &slot26Move10);
        EXPECT_EQ(rec8(0, S26::kSubState), r.phase);
        EXPECT_EQ(read8(tag + CompanionField::kCountdown), 20);
        EXPECT_EQ(static_cast<s32>(rec32(0, S26::kVelX)), (r.distance * 65536) >> 5);
        EXPECT_EQ(rec32(0, S26::kVelY), fx(6.0));
        EXPECT_EQ(rec8(0, S26::kDamageOverride), r.damage);
    }
}

// Move 0x12's ready state: a human without input returns to neutral after 30 frames; the computer
// tries throw 0x2F at once, and out of reach recovers.
TEST_F(Slot26MovesTest, TheReadyStateEndsAfter30FramesAndTheComputerAlwaysTriesThrow2F) {
    place();
    inMove(kS26StanceJump, 0x0E);
    setRec8(0, S26::kAnimationEnded, 0xFF);
    runOn(0, &slot26Move12);
    ASSERT_EQ(rec8(0, S26::kSubState), 0x10);
    EXPECT_EQ(rec8(0, S26::kFacing), 0);
    u32 frames = 0;
    // Pressed buttons are cleared before each call so that the human gives no input. The count
    // includes the call that returns to neutral, and until then the sub-state must not leave 0x10.
    while (rec8(0, S26::kAction) != 0 && frames < 40) {
        setRec8(0, S26::kPressedHigh, 0);
        holdFrame();
        runOn(0, &slot26Move12);
        ++frames;
        if (rec8(0, S26::kAction) != 0) {
            ASSERT_EQ(rec8(0, S26::kSubState), 0x10);
        }
    }
    EXPECT_EQ(frames, 30u);
    // An opponentX of 0 is a mark for standing on the player's own x, within reach. The move timer
    // is set to 30 because phase 0x10 is entered directly; the computer's try must come in the
    // first call, without waiting for that timer.
    for (const s16 opponentX : {s16{1400}, s16{0}}) {
        SCOPED_TRACE(opponentX);
        place();
        setRec8(0, S26::kCpuControlled, 1);
        inMove(kS26StanceJump, 0x10);
        setRec8(0, S26::kMoveTimer, 30);
        if (opponentX != 0)
            setRec16(1, S26::kX, static_cast<u16>(opponentX));
        else
            setRec16(1, S26::kX, rec16(0, S26::kX));
        holdFrame();
        runOn(0, &slot26Move12);
        if (opponentX != 0) {
            EXPECT_EQ(rec8(0, S26::kSubState), 0x16) << "refused: the recovery";
            EXPECT_EQ(rec32(0, S26::kFramePointer), set1(1));
        } else {
            EXPECT_EQ(rec8(0, S26::kSubState), 0x18) << "allowed: the throw";
            EXPECT_EQ(rec8(0, S26::kFacing), 0);
        }
    }
}

// The rising grab is tried only while rising: falling, the cue sends it into the fall back, whose
// landing leaves the airborne byte set; the stance then runs again.
TEST_F(Slot26MovesTest, TheRisingGrabOnlyWhileRisingAndTheFallBackToTheStance) {
    place();
    inMove(kS26StanceJump, 0);
    setRec8(0, S26::kAirborne, 1);
    setRec16(0, S26::kY, kFloor + 50);
    // Falling at 1.0 with no acceleration, the player is on the way down when the cue comes, so
    // the fall back is chosen without a grab.
    setRec32(0, S26::kVelY, fx(-1.0));
    setRec32(0, S26::kAccelY, 0);
    holdFrame();
    setRec8(0, S26::kFrameCue, 1);
    runOn(0, &slot26Move12);
    ASSERT_EQ(rec8(0, S26::kSubState), 4);
    EXPECT_EQ(rec32(0, S26::kFramePointer), set1(0x28));
    // Set just above the floor again so that one call lands. From then until the animation ends
    // the airborne byte is 1 although y is on the floor, so in this phase that byte does not tell
    // whether the player is off the ground.
    setRec16(0, S26::kY, kFloor + 1);
    setRec32(0, S26::kVelY, fx(-4.0));
    holdFrame();
    runOn(0, &slot26Move12);
    ASSERT_EQ(rec8(0, S26::kSubState), 8);
    EXPECT_EQ(y(), kFloor);
    EXPECT_EQ(rec8(0, S26::kAirborne), 1) << "kept until the move ends";
    setRec8(0, S26::kAnimationEnded, 0xFF);
    runOn(0, &slot26Move12);
    EXPECT_EQ(rec8(0, S26::kSpecialMoveNumber), kS26Stance);
    EXPECT_EQ(rec8(0, S26::kSubState), 6);
    EXPECT_EQ(rec32(0, S26::kVelX), fx(6.0));
}

TEST_F(Slot26MovesTest, TheStrikeGroupByTheHeavyButtonsOfAHuman) {
    // The group changes only when a human presses something: 0x20 gives 2, 0x01 gives 0, and with
    // no button the earlier group stays. The dive reads this same byte when it chooses between the
    // dive and the crossing drop.
    const struct {
        u8 cpu, pressed, before, after;
    } rows[] = {{0, 0x20, 0, 2}, {0, 0x01, 2, 0}, {0, 0x00, 2, 2}, {1, 0x20, 0, 0}};
    for (const auto& r : rows) {
        place();
        setRec8(0, S26::kCpuControlled, r.cpu);
        setRec8(0, S26::kPressedHigh, r.pressed);
        setRec8(0, S26::kButtonGroup, r.before);
        runOn(0, &slot26ReadStrikeGroup);
        EXPECT_EQ(rec8(0, S26::kButtonGroup), r.after) << +r.cpu << " " << +r.pressed;
    }
}

// --- the gauge grab ---

// The hold ends by the escape test; more than strength / 2 + 3 hits give the release throw, fewer
// the plain finisher.
TEST_F(Slot26MovesTest, TheGaugeGrabsHitCountChoosesTheReleaseThrow) {
    const struct {
        u8 strength;
        u16 hits;
        u8 phase;
        u32 animation;
    } rows[] = {
        {0, 3, 0x0A, 0x42}, {0, 4, 0x0C, 0x43}, {2, 4, 0x0A, 0x42}, {2, 5, 0x0C, 0x43}, {4, 6, 0x0C, 0x43}};
    for (const auto& r : rows) {
        SCOPED_TRACE(std::to_string(r.strength) + " " + std::to_string(r.hits));
        place(r.strength);
        inMove(kS26GaugeGrab, 8);
        setRec8(1, S26::kCpuControlled, 1);
        // A timer of 1 ends the hold in this very call, and the beat on the cue is added before
        // the finisher is chosen, so the count starts one lower. At strength 2 the limit is 2 / 2
        // + 3 = 4: four hits lead to phase 0x0A, five to 0x0C.
        setRec16(0, S26::kHoldTimer, 1);
        setRec16(0, S26::kHitCount, static_cast<u16>(r.hits - 1));
        holdFrame();
        setRec8(0, S26::kFrameCue, 1);
        runOn(0, &slot26Move1E);
        EXPECT_EQ(rec16(0, S26::kHitCount), r.hits) << "a beat on the cue";
        EXPECT_EQ(rec8(0, S26::kSubState), r.phase);
        EXPECT_EQ(rec32(0, S26::kFramePointer), set1(r.animation));
    }
}

// Out of reach the grab ends through the recovery, with no hold.
TEST_F(Slot26MovesTest, ARefusedGaugeGrabEndsThroughTheRecovery) {
    place();
    inMove(kS26GaugeGrab, 4);
    setRec16(1, S26::kX, 1400);
    // Zeroed so that a 0 read back afterwards shows that the refused grab loaded no hold time.
    setRec16(0, S26::kHoldTimer, 0);
    holdFrame();
    runOn(0, &slot26Move1E);
    EXPECT_EQ(rec8(0, S26::kSubState), 6) << "refused: the recovery";
    EXPECT_EQ(rec16(0, S26::kHoldTimer), 0);
}

// The stun needs three free effect objects; with two it sets nothing on the opponent and the
// release still goes on to its strength's finisher.
TEST_F(Slot26MovesTest, TheStunNeedsThreeFreeObjectsAndTheReleaseRunsOnWithout) {
    for (const u32 free : {3u, 2u}) {
        SCOPED_TRACE(free);
        place(2);
        setupEffectPool();
        while (global8(WorkRamGlobals::kEffectPoolCount) > free)
            ASSERT_TRUE(ask(&takeEffectObject));
        inMove(kS26GaugeGrab, 0x0E);
        setRec8(1, S26::kStunned, 0);
        setRec8(1, S26::kRingFlag, 0);
        holdFrame();
        setRec8(0, S26::kFrameCue, 1);
        runOn(0, &slot26Move1E);
        // The pool is empty in both cases: with only two objects free both are still taken,
        // although the opponent gets neither flag.
        EXPECT_EQ(global8(WorkRamGlobals::kEffectPoolCount), 0);
        EXPECT_EQ(rec8(1, S26::kStunned), free == 3 ? 1 : 0);
        EXPECT_EQ(rec8(1, S26::kRingFlag), free == 3 ? 1 : 0);
        // When the animation ends the stun flag must be 0 whether or not it was set. The next
        // phase follows the strength and not the stun, so both runs go to 0x18.
        setRec8(0, S26::kAnimationEnded, 0xFF);
        runOn(0, &slot26Move1E);
        EXPECT_EQ(rec8(1, S26::kStunned), 0);
        EXPECT_EQ(rec8(0, S26::kSubState), 0x18) << "strength 2's finisher";
        EXPECT_EQ(rec32(0, S26::kFramePointer), set1(0x44));
    }
}

TEST_F(Slot26MovesTest, StrengthFourCarriesTheOpponentOff96PixelsBehindTheScreenEdge) {
    for (const u8 facing : {u8{0}, u8{1}}) {
        SCOPED_TRACE(+facing);
        place(4);
        inMove(kS26GaugeGrab, 0x0E);
        setRec8(0, S26::kFacing, facing);
        // At strength 4 the end of the release starts a move number of its own at phase 0, with
        // both players marked as carried and the stage held. The lines after these checks skip
        // ahead to the phase that aims the flight.
        setRec8(0, S26::kAnimationEnded, 0xFF);
        runOn(0, &slot26Move1E);
        ASSERT_EQ(rec8(0, S26::kSpecialMoveNumber), kS26GaugeGrabFinisher);
        EXPECT_EQ(rec8(0, S26::kSubState), 0);
        EXPECT_EQ(rec8(0, S26::kCarried), 1);
        EXPECT_EQ(rec8(1, S26::kCarried), 1);
        EXPECT_EQ(rec8(0, S26::kStageHold), 1);
        inMove(kS26GaugeGrabFinisher, 4);
        setRec8(0, S26::kSpecialMoveNumber, kS26GaugeGrabFinisher);
        holdFrame();
        setRec8(0, S26::kFrameCue, 1);
        setRec32(0, S26::kVelX, fx(-4.0));
        // The frame still moves by its old speed before it aims, so the expected distance starts
        // 4.0 pixels further left. Without that the speed would be off by 4 / 32 = 0.125 pixels a
        // frame.
        const u32 x = rec32(0, S26::kPosX) + fx(-4.0);
        runOn(0, &slot26Move16);
        ASSERT_EQ(rec8(0, S26::kSubState), 6);
        gCpu.A6 = record(0);
        getObjectFrameBlock();
        const s16 left = static_cast<s16>(read16(gCpu.A3 + ScrollLayerField::kShownX));
        // Facing 0 carries the pair off to the right, to 480 from the left edge, and facing 1 to
        // -96. Both lie 96 pixels outside, as the screen is 384 wide.
        const s32 target = (left + (facing == 0 ? 480 : -96)) * 65536;
        EXPECT_EQ(static_cast<s32>(rec32(0, S26::kVelX)), (target - static_cast<s32>(x)) >> 5);
        EXPECT_EQ(rec16(0, S26::kStanceTimer), 32);
    }
}

// Mashing off the screen: each press of a human opponent shortens the 60 frames by one, each press
// of a human player lengthens the wait after by one; a computer on either side does neither.
TEST_F(Slot26MovesTest, MashingShortensForTheOpponentAndLengthensTheWaitForThePlayer) {
    // The timer of 60 loses 1 a frame by itself, so an opponent who presses in every frame makes
    // it lose 2 and the phase takes 30 calls. A player who presses through all 60 calls adds 59 to
    // the wait, one fewer than the calls made.
    const struct {
        const char* name;
        u8 playerCpu, opponentCpu;
        bool playerPresses, opponentPresses;
        u32 mashFrames, waitFrames;
    } rows[] = {
        {"nobody presses", 0, 0, false, false, 60, 0},
        {"the player presses", 0, 0, true, false, 60, 59},
        {"the opponent presses", 0, 0, false, true, 30, 0},
        {"computers press", 1, 1, true, true, 60, 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        place(4);
        setupEffectPool();
        setRec8(0, S26::kCpuControlled, r.playerCpu);
        setRec8(1, S26::kCpuControlled, r.opponentCpu);
        inMove(kS26GaugeGrabFinisher, 6);
        setRec16(0, S26::kStanceTimer, 1);
        runOn(0, &slot26Move16);
        ASSERT_EQ(rec8(0, S26::kSubState), 8);
        EXPECT_EQ(rec8(0, S26::kMoveTimer), 60);
        ASSERT_NE(rec16(0, S26::kEffectLink), 0) << "the mode-10 effect";
        EXPECT_EQ(read8(addressFromWord(rec16(0, S26::kEffectLink)) + CompanionField::kVariant), 10);
        u32 mash = 0;
        while (rec8(0, S26::kSubState) == 8 && mash < 100) {
            setRec16(0, S26::kPressedButtons, r.playerPresses ? 1 : 0);
            setRec16(1, S26::kPressedButtons, r.opponentPresses ? 1 : 0);
            runOn(0, &slot26Move16);
            ++mash;
        }
        EXPECT_EQ(mash, r.mashFrames);
        u32 wait = 0;
        while (rec8(0, S26::kSubState) == 0x0A && wait < 100) {
            runOn(0, &slot26Move16);
            ++wait;
        }
        // The extra 1 is the call that finds the wait used up: with nothing to wait for, the phase
        // still takes one frame.
        EXPECT_EQ(wait, r.waitFrames + 1);
        EXPECT_EQ(rec8(0, S26::kSubState), 0x0C);
    }
}

// --- moves 4, 6, 0x14, 0x1C ---

TEST_F(Slot26MovesTest, Button15SpendsARoundsUseUnlessPaid) {
    // With kGaugeAttack at 0 the opening clears the permission; with 1 the permission stays for
    // later. The lock, the cleared hold and the animation are the same for both.
    for (const u8 paid : {u8{0}, u8{1}}) {
        place();
        inMove(kS26Button15, 0);
        setRec8(0, S26::kSetupPermission, 1);
        setRec8(0, S26::kGaugeAttack, paid);
        setRec8(0, S26::kHold, 1);
        runOn(0, &slot26Move04);
        EXPECT_EQ(rec8(0, S26::kSetupPermission), paid != 0 ? 1 : 0);
        EXPECT_EQ(rec8(0, S26::kHold), 0);
        EXPECT_EQ(rec8(0, S26::kCancelLock), 1);
        EXPECT_EQ(rec32(0, S26::kFramePointer), set1(0x1F));
    }
}

// The dash at 9.0 slows by 0.5: its 19th moving frame adds 0 and turns the speed negative, and
// the move goes to sub-state 6 without a step; a set cue holds it still.
TEST_F(Slot26MovesTest, TheReversalsDashSlidesNineteenFramesAndStopsWithoutAStep) {
    place();
    inMove(kS26Reversal, 0);
    // The dash byte is read when the first animation ends: 2 goes to the sliding phase 4, while 0,
    // tried at the end of this test, goes to phase 2 with another animation.
    setRec8(0, S26::kDash, 2);
    setRec8(0, S26::kAnimationEnded, 0xFF);
    runOn(0, &slot26Move06);
    ASSERT_EQ(rec8(0, S26::kSubState), 4);
    EXPECT_EQ(rec32(0, S26::kVelX), fx(9.0));
    EXPECT_EQ(rec32(0, S26::kFramePointer), set1(0x4A));
    holdFrame();
    setRec8(0, S26::kFrameCue, 1);
    u32 x = rec32(0, S26::kPosX);
    runOn(0, &slot26Move06);
    EXPECT_EQ(rec32(0, S26::kPosX), x) << "a cue holds the dash";
    u32 frames = 0;
    // A frame adds the speed first and lowers it after: the first adds 9.0, the 18th adds 0.5, and
    // the 19th adds 9.0 - 18 * 0.5 = 0 and leaves -0.5. Because x is saved before each call, it
    // holds the position before that last frame when the loop ends.
    while (rec8(0, S26::kSubState) == 4 && frames < 40) {
        holdFrame();
        x = rec32(0, S26::kPosX);
        runOn(0, &slot26Move06);
        ++frames;
    }
    EXPECT_EQ(frames, 19u);
    EXPECT_EQ(rec8(0, S26::kSubState), 6);
    EXPECT_EQ(rec32(0, S26::kPosX), x) << "the last frame adds 0";
    EXPECT_EQ(rec32(0, S26::kVelX), fx(-0.5));
    EXPECT_EQ(rec8(0, S26::kFrameTimer), 50) << "no step";
    place();
    inMove(kS26Reversal, 0);
    setRec8(0, S26::kDash, 0);
    setRec8(0, S26::kAnimationEnded, 0xFF);
    runOn(0, &slot26Move06);
    EXPECT_EQ(rec8(0, S26::kSubState), 2);
    EXPECT_EQ(rec32(0, S26::kFramePointer), set1(0x49));
}

// The air grab's slam hits on a negative cue and lands its impact on a positive one, which frame
// does not place the opponent.
TEST_F(Slot26MovesTest, TheAirGrabSlamHitsOnANegativeCueAndImpactsOnAPositiveOne) {
    // The two cues must not be mixed up: 0x80 shakes the screen and leaves the opponent's mode at
    // 0, while 1 sets mode 2 and does not shake. Either way the cue is cleared.
    for (const u8 cue : {u8{0x80}, u8{1}}) {
        SCOPED_TRACE(+cue);
        place();
        setupEffectPool();
        inMove(kS26AirGrab, 8);
        setGlobal8(WorkRamGlobals::kShakeCounter, 0);
        holdFrame();
        setRec8(0, S26::kFrameCue, cue);
        runOn(0, &slot26Move14);
        EXPECT_EQ(rec8(0, S26::kFrameCue), 0);
        // The impact puts the held opponent in mode 2.
        EXPECT_EQ(global8(WorkRamGlobals::kShakeCounter), cue == 0x80 ? 30 : 0);
        EXPECT_EQ(rec8(1, S26::kMode), cue == 0x80 ? 0 : 2);
    }
}

// The steps move only on the event values 3, 5 and 7; the other values clear the event.
TEST_F(Slot26MovesTest, TheGaugeStrikeStepsOnEventValues357) {
    // Indexed by the event value: 3 moves 20 pixels, 5 moves 10 and 7 moves 4, in the direction of
    // the facing. The event is written with 0x10 added, so 0x13 has to act like 3 and the upper
    // bit must not matter.
    const s16 pixels[8] = {0, 0, 0, 20, 0, 10, 0, 4};
    for (u8 event = 1; event < 8; ++event) {
        for (const u8 facing : {u8{0}, u8{1}}) {
            SCOPED_TRACE(std::to_string(event) + " facing " + std::to_string(facing));
            place();
            inMove(kS26GaugeStrike, 6);
            setRec8(0, S26::kFacing, facing);
            holdFrame();
            setRec8(0, S26::kFrameEvent, static_cast<u8>(event | 0x10));
            const s16 x = static_cast<s16>(rec16(0, S26::kX));
            runOn(0, &slot26Move1C);
            EXPECT_EQ(rec8(0, S26::kFrameEvent), 0);
            EXPECT_EQ(static_cast<s16>(rec16(0, S26::kX)),
                      x + (facing != 0 ? pixels[event] : -pixels[event]));
        }
    }
    // The launch grows with the strength: 4.0, 5.0 and 6.0 across, 3.5, 4.0 and 4.5 up. The first
    // division is an integer one and the second is not, which is how strength 2 adds 1 to one
    // speed and 0.5 to the other.
    for (u8 s = 0; s <= 4; s += 2) {
        SCOPED_TRACE(+s);
        place(s);
        inMove(kS26GaugeStrike, 8);
        setRec8(0, S26::kFacing, 0);
        holdFrame();
        setRec8(0, S26::kFrameCue, 0x80);
        runOn(0, &slot26Move1C);
        EXPECT_EQ(rec8(0, S26::kSubState), 0x0A);
        EXPECT_EQ(rec32(0, S26::kVelX), fx(-(4.0 + s / 2)));
        EXPECT_EQ(rec32(0, S26::kVelY), fx(3.5 + s / 4.0));
        EXPECT_EQ(rec8(0, S26::kFrameTimer), 50) << "no step";
    }
}

// The move table by +0xAA; a number past it is bad data.
TEST_F(Slot26MovesTest, TheMoveTableRunsEachMoveAndCatchesANumberPastIt) {
    place(2);
    inMove(kS26Move18, 0);
    runOn(0, &slot26MoveDispatch);
    EXPECT_EQ(rec8(0, S26::kSubState), 2);
    EXPECT_EQ(rec32(0, S26::kFramePointer), set1(0x31));
    // Move numbers go up in twos, and 0x22 comes straight after move 0x20. With the assertions off
    // the fault is counted once and no move runs, so the phase stays 0.
    inMove(0x22, 0);
    const u32 before = addressSpaceFaults().calls;
    {
        BadJumpAssertionsOff off;
        runOn(0, &slot26MoveDispatch);
    }
    EXPECT_EQ(addressSpaceFaults().calls, before + 1);
    EXPECT_EQ(rec8(0, S26::kSubState), 0);
    clearAddressSpaceFaults();
    {
        const board::BadJumpAssertionsOn asserting;
        EXPECT_DEATH(runOn(0, &slot26MoveDispatch), "slot 26 moves");
    }
}

// --- normal attacks, poses and their effects ---

// The frame a number loads, as the attack would load it.
BoardAddress frameOf(u32 number) {
    // The loader takes the record in A6 and the frame number in D0 and writes the frame pointer
    // into that record. Calling this therefore replaces the frame player 0 was showing.
    gCpu.A6 = playerRecord(0);
    gCpu.D0 = number;
    loadPlayerFrameForCharacter();
    return read32(playerRecord(0) + S26::kFramePointer);
}

// A human at level 1 strikes far unless holding back, whatever the distance; anyone else strikes
// far beyond 32 pixels.
TEST_F(Slot26MovesTest, TheFarVersionByLevelBackAndDistance) {
    // For a human at level 1 the direction decides, so distance 10 is far and distance 100 with
    // back held is near. In the other rows the limit lies between 32 and 33, and holding back
    // makes no difference at level 0.
    const struct {
        const char* name;
        u8 cpu;
        s8 level;
        u8 direction;
        u16 distance;
        bool far;
    } rows[] = {
        {"human, level 1, near", 0, 1, 0, 10, true},     {"human, level 1, back", 0, 1, 1, 100, false},
        {"computer, level 1, near", 1, 1, 0, 32, false}, {"computer, level 1, far", 1, 1, 0, 33, true},
        {"human, level 0, near", 0, 0, 0, 32, false},    {"human, level 0, far", 0, 0, 1, 33, true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        place(2);
        setRec8(0, S26::kCpuControlled, r.cpu);
        setRec8(0, S26::kGaugeLevel, static_cast<u8>(r.level));
        setRec8(0, S26::kStartDirection, r.direction);
        setRec16(0, S26::kOpponentBoxDistance, r.distance);
        setRec8(0, S26::kButtonGroup, 0);
        setRec8(0, S26::kStance, 0);
        setRec32(0, S26::kRoutine, 0x000A0002);
        runOn(0, &slot26NormalAttack);
        // Kept before frameOf is called, because frameOf loads another frame into the same record.
        const BoardAddress shown = rec32(0, S26::kFramePointer);
        EXPECT_EQ(rec8(0, S26::kSubState), 2);
        EXPECT_EQ(shown, frameOf(r.far ? 3 : 2));
    }
}

// In the air only the two down-held cases of a jump aside replace the frame.
TEST_F(Slot26MovesTest, TheAirAttacksFrameByJumpGroupAndStrength) {
    // The plain rows fit a first frame of 0x12 for jump 0 and 0x18 for jump 1, plus the button's
    // place among the six: 0x0200 is the second, so 0x19, and 0x2000 the fifth, so 0x1C. With
    // direction 4 in jump 1, 0x0400 and 0x1000 give 0x20 and 0x21 instead; in jump 0 the same
    // direction changes nothing.
    const struct {
        u8 jump, group, direction;
        u16 button;
        u32 frame;
    } rows[] = {{0, 0, 0, 0x0100, 0x12}, {0, 2, 0, 0x4000, 0x17}, {1, 0, 0, 0x0200, 0x19},
                {1, 2, 4, 0x1000, 0x21}, {1, 0, 4, 0x0400, 0x20}, {0, 0, 4, 0x0400, 0x14},
                {1, 2, 4, 0x2000, 0x1C}};
    for (const auto& r : rows) {
        SCOPED_TRACE(std::to_string(r.frame));
        place();
        setRec32(0, S26::kRoutine, 0x00060002);
        setRec8(0, S26::kMoveDirection, r.jump);
        setRec8(0, S26::kStartDirection, r.direction);
        setRec16(0, S26::kPressedButtons, r.button);
        runOn(0, &slot26AirAttackStart);
        EXPECT_EQ(rec8(0, S26::kSubState), 6);
        EXPECT_EQ(rec8(0, S26::kButtonGroup), r.group);
        EXPECT_EQ(rec32(0, S26::kFramePointer), frameOf(r.frame));
    }
}

// Pose 0 picks 2, 4, 6 or 8 alike and runs nothing in its own frame.
TEST_F(Slot26MovesTest, PoseZeroPicksOneOfTheFourAlike) {
    for (u32 i = 0; i < 16; ++i)
        EXPECT_EQ(read8(chars3Data(D26::kPoseChoice + i)), 2 + 2 * (i % 4)) << i;
    std::set<u8> picked;
    // Writing the random state before each run makes the choice repeatable, and the factor 977
    // spreads the forty seeds over the 16-bit range. The set then has to hold all four poses and
    // nothing else.
    for (u16 seed = 0; seed < 40; ++seed) {
        place();
        write16(workRamGlobal(WorkRamGlobals::kRandomState), static_cast<u16>(seed * 977));
        setRec8(0, S26::kPose, 0);
        const u32 state = rec32(0, S26::kRoutine);
        runOn(0, &slot26WinPose);
        picked.insert(rec8(0, S26::kPose));
        EXPECT_EQ(rec32(0, S26::kRoutine), state);
    }
    EXPECT_EQ(picked, (std::set<u8>{2, 4, 6, 8}));
}

// The pair and the trio link their effects by address order, and need all of them free: pose 8
// with two free spawns nothing, a pair pose with one free nothing.
TEST_F(Slot26MovesTest, ThePoseEffectsNeedAllFreeAndLinkByAddress) {
    const struct {
        const char* name;
        u8 pose;
        u32 free;
        std::vector<u8> modes; // by address, lowest first
    } rows[] = {
        {"pose 8, three free", 8, 3, {8, 6, 12}},
        {"pose 8, two free", 8, 2, {}},
        {"pose 4, two free", 4, 2, {8, 6}},
        {"pose 6, one free", 6, 1, {}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        place();
        setupEffectPool();
        while (global8(WorkRamGlobals::kEffectPoolCount) > r.free)
            ASSERT_TRUE(ask(&takeEffectObject));
        setRec8(0, S26::kPose, r.pose);
        // Puts the pose into sub-state 2, where it waits. The first call, with the layer override
        // set, must stay there; the second, with both flags lowered, goes to 4 and is the one that
        // may take effects.
        setRec32(0, S26::kRoutine, 0x02000002);
        setGlobal8(WorkRamGlobals::kLayerOverride, 1);
        runOn(0, &slot26WinPose);
        EXPECT_EQ(rec8(0, S26::kSubState), 2) << "waits while a round-end flag is set";
        setGlobal8(WorkRamGlobals::kLayerOverride, 0);
        setGlobal8(WorkRamGlobals::kSlowMotionSteps, 0);
        runOn(0, &slot26WinPose);
        EXPECT_EQ(rec8(0, S26::kSubState), 4);
        // It is all or nothing: either the pool is empty afterwards or the count is unchanged.
        // Pose 8 with two free must leave those two alone.
        EXPECT_EQ(global8(WorkRamGlobals::kEffectPoolCount), r.modes.empty() ? r.free : 0u);
        const std::vector<EffectCensusEntry> spawned = effectsOfType(22); // in address order
        // An ASSERT and not an EXPECT, since the loop below uses one index for both lists and must
        // not run with different sizes.
        ASSERT_EQ(spawned.size(), r.modes.size());
        for (size_t i = 0; i < spawned.size(); ++i) {
            const BoardAddress e = spawned[i].object;
            EXPECT_EQ(read8(e + CompanionField::kVariant), r.modes[i]) << i;
            EXPECT_EQ(read16(e + CompanionField::kY), kFloor) << i;
            // Each links the middle one, which links the lowest.
            const BoardAddress partner = addressFromWord(read16(e + S26::kPartnerLink));
            // In a trio the lowest and the highest object point at the middle one, and the middle
            // one at the lowest. In a pair the same rule makes the two point at each other.
            EXPECT_EQ(partner, i == 1 ? spawned[0].object : spawned[1].object) << i;
        }
        if (spawned.size() > 1) {
            EXPECT_EQ(read8(spawned[1].object + S26::kPartnerParameter), r.pose == 8 ? 2 : 0);
        }
    }
}

// Every pose marks its side done 60 frames after its wait, pose 8 too, so the round can end.
TEST_F(Slot26MovesTest, EveryPoseMarksItsSideDoneAfterItsTime) {
    const BoardAddress done = workRamGlobal(WorkRamGlobals::kPlayersDoneMask);
    for (const u8 pose : {u8{2}, u8{4}, u8{6}, u8{8}}) {
        SCOPED_TRACE(+pose);
        place();
        setupEffectPool();
        setRec8(0, S26::kPose, pose);
        setRec8(0, S26::kSubState, 0);
        write8(done, 0);
        u32 frames = 0;
        // Each side has its own bit in the mask, numbered by kSideIndex; the & 7 keeps the shift
        // within the byte. The limit of 200 ends the loop if the bit is not set.
        while ((read8(done) & (1u << (rec8(0, S26::kSideIndex) & 7))) == 0 && frames < 200) {
            runOn(0, &slot26WinPose);
            ++frames;
        }
        // Made up of the 60 frames of the pose's time and two calls before them. It has to be the
        // same for all four poses, whether or not they use effects.
        EXPECT_EQ(frames, 62u);
    }
}

TEST_F(Slot26MovesTest, AnOddSubStateIsCountedAndDoesNothing) {
    place();
    // Phases go up in steps of two, so 3 names none of them. The call must leave both the position
    // and the sub-state as they were and add exactly one fault.
    inMove(kS26Move20, 3);
    const u32 x = rec32(0, S26::kPosX);
    const u32 before = addressSpaceFaults().calls;
    {
        BadJumpAssertionsOff off;
        runOn(0, &slot26Move20);
    }
    EXPECT_EQ(addressSpaceFaults().calls, before + 1);
    EXPECT_EQ(rec32(0, S26::kPosX), x);
    EXPECT_EQ(rec8(0, S26::kSubState), 3);
    clearAddressSpaceFaults();
    {
        const board::BadJumpAssertionsOn asserting;
        EXPECT_DEATH(runOn(0, &slot26Move20), "slot 26 move 0x20");
    }
}

} // namespace
} // namespace slot26_moves_test
