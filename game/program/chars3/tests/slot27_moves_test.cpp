/*
 * Drives slot 27's move routines directly, one call standing for one frame, and checks what they
 * leave in player record 0, the effect and projectile pools and a few work RAM globals. A test
 * makes a fresh pair, writes the state long and inputs for the wanted phase, steps the routine and
 * reads the fields back. The helpers share board memory and gCpu, so order matters: the pair comes
 * first, then pools and state, then the frame hold, and the cue last. Phases that span many frames
 * run in loops with a limit, so one that does not end fails a check instead of hanging the run.
 */
#include "game/program/base/address_space.h"
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/chars2/testing/chars2_fixture.h"
#include "game/program/chars3/chars3_data.h"
#include "game/program/chars3/slot27_character.h"
#include "game/program/effects/effect_object.h"
#include "game/program/effects/effect_type_fields.h"
#include "game/program/players/player_core.h"
#include "game/program/players/player_record.h"
#include "game/program/services/object_pools.h"
#include "tests/support/effect_census.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace slot27_moves_test {
namespace {

using namespace board;
using D27 = Slot27Data;
using S27 = Slot27Field;

// Routines take no arguments and return nothing; their yes or no answer is left in
// gCpu.flagResult. It must be read straight after the call, before another routine can overwrite
// it. The pool tests use this as a loop condition to take objects until none is left.
bool ask(Routine routine) {
    routine();
    return gCpu.flagResult != 0;
}

// Slot 27's short moves phase by phase on record 0 of a pair; a long frame timer keeps the
// animation on its frame.
class Slot27MovesTest : public chars2::Chars2Test {
protected:
    // Call this before the other setters of a case, since they write into the pair made here.
    // Strength takes the values 0, 2 and 4, which is why the tests index their tables and
    // animation numbers with strength / 2.
    static void place(u8 strength = 0) {
        makePair();
        setRec8(0, S27::kCharacterSlot, 27);
        setRec8(0, S27::kStrength, strength);
    }
    static void inMove(u8 move, u8 phase) {
        // The top byte of the state long is the sub-state and the next one the action, so phase 4
        // gives 0x040E0002: sub-state 4 of action 0x0E. The phase is widened to u32 before the
        // shift so that a value of 0x80 or more would not shift into the sign bit of an int.
        setRec32(0, S27::kRoutine, 0x000E0002u | static_cast<u32>(phase) << 24);
        setRec8(0, S27::kSpecialMoveNumber, move);
    }
    // Needed again before each step whose cue matters, because it also wipes the cue, the frame
    // step and the ended flag. A test that wants one of these set must write it after this call,
    // or the value is lost before the routine sees it.
    static void holdFrame() {
        setRec8(0, S27::kFrameCue, 0);
        setRec8(0, S27::kFrameStep, 0);
        setRec8(0, S27::kFrameTimer, 50);
        setRec8(0, S27::kAnimationEnded, 0);
    }
    // Gives the address that kFramePointer should hold when animation n has just started. The
    // table holds signed 16-bit offsets from its own start, two bytes each: entry 3 is read at
    // table + 6, and an offset of 0xFFF0 means 16 bytes before the table. The sign extension is
    // what makes such a backward offset work. The table address comes from record 0, so the pair
    // must exist first.
    static BoardAddress set1(u32 n) {
        const BoardAddress table = rec32(0, S27::kAnimationTable1);
        return table + static_cast<u32>(static_cast<s16>(read16(table + 2 * n)));
    }
};

// The dash is fastest at strength 2; it moves only on frames with a cue, and a cue of 0x80 unlocks
// cancelling without moving, its bit cleared.
TEST_F(Slot27MovesTest, TheDashBySpeedAndCue) {
    // Indexed by strength / 2, in pixels per frame. Facing 1 moves towards positive X and facing 0
    // towards negative X, so strength 2 gives 5.0 or -5.0.
    const double speeds[3] = {4.0, 5.0, 4.0};
    for (u8 s = 0; s <= 4; s += 2) {
        for (const u8 facing : {u8{0}, u8{1}}) {
            SCOPED_TRACE(std::to_string(s) + " facing " + std::to_string(facing));
            place(s);
            inMove(kS27DashAttack, 0);
            setRec8(0, S27::kFacing, facing);
            // Cleared beforehand so that a 1 afterwards must come from this call; strength 0 is
            // the one case that sets it.
            setRec8(0, S27::kDashDust, 0);
            runOn(0, &slot27Move0C);
            EXPECT_EQ(rec8(0, S27::kSubState), 2);
            EXPECT_EQ(rec8(0, S27::kCancelLock), 1);
            EXPECT_EQ(rec8(0, S27::kDashDust), s == 0 ? 1 : 0);
            EXPECT_EQ(rec32(0, S27::kVelX), facing != 0 ? fx(speeds[s / 2]) : fx(-speeds[s / 2]));
            EXPECT_EQ(rec32(0, S27::kFramePointer), set1(18 + s / 2));
            for (const u8 c : {u8{0}, u8{0x80}, u8{1}}) {
                holdFrame();
                setRec8(0, S27::kFrameCue, c);
                // The lock is put back to 1 for each cue value, because the 0x80 pass clears it
                // and the next pass would otherwise start unlocked and prove nothing.
                setRec8(0, S27::kCancelLock, 1);
                const u32 x = rec32(0, S27::kPosX);
                runOn(0, &slot27Move0C);
                // Positions and velocities are unsigned 32-bit fixed point numbers, so adding a
                // negative velocity relies on wrap-around and still gives the right sum. The plus
                // sign before c makes the message print a number instead of a character.
                EXPECT_EQ(rec32(0, S27::kPosX), c == 1 ? x + rec32(0, S27::kVelX) : x) << +c;
                EXPECT_EQ(rec8(0, S27::kCancelLock), c == 0x80 ? 0 : 1) << +c;
                if (c == 0x80) {
                    EXPECT_EQ(rec8(0, S27::kFrameCue), 0) << "the bit cleared";
                }
            }
        }
    }
}

// A human's dive always has strength 2: animation 15 once it has landed.
TEST_F(Slot27MovesTest, TheDiveLandsThenStrikesByItsStrength) {
    for (u8 s = 0; s <= 4; s += 2) {
        SCOPED_TRACE(+s);
        place(s);
        inMove(kS27Dive, 0);
        setRec8(0, S27::kAirborne, 1);
        // One pixel above the floor with a fall of 4.0 a frame, so a single call crosses the
        // floor. The expected Y is exactly kFloor, which shows that the overshoot is cut off and
        // not kept.
        setRec16(0, S27::kY, kFloor + 1);
        setRec32(0, S27::kVelY, fx(-4.0));
        // The shake counter is a global outside the pair, so the 10 left by the previous strength
        // would satisfy the check below if it were not cleared here.
        setGlobal8(WorkRamGlobals::kShakeCounter, 0);
        holdFrame();
        runOn(0, &slot27Move0A);
        ASSERT_EQ(rec8(0, S27::kSubState), 2);
        EXPECT_EQ(rec8(0, S27::kAirborne), 0);
        EXPECT_EQ(rec16(0, S27::kY), kFloor);
        EXPECT_EQ(global8(WorkRamGlobals::kShakeCounter), 10);
        // Landing and striking take two calls: the first puts the player on the floor and stops at
        // sub-state 2, the second starts the strike animation, number 14, 15 or 16 for strength 0,
        // 2 or 4.
        runOn(0, &slot27Move0A);
        EXPECT_EQ(rec8(0, S27::kSubState), 4);
        EXPECT_EQ(rec8(0, S27::kCancelLock), 1);
        EXPECT_EQ(rec32(0, S27::kFramePointer), set1(14 + s / 2));
    }
}

// The permission starts at 1 and drops to 0 when kGaugeAttack is 0; with kGaugeAttack set it is
// left alone. Animation 0x1A starts in both cases, so the cost does not depend on what is shown.
TEST_F(Slot27MovesTest, Button15SpendsARoundsUseUnlessTheAttackConnected) {
    for (const u8 connected : {u8{0}, u8{1}}) {
        place();
        inMove(kS27Button15, 0);
        setRec8(0, S27::kSetupPermission, 1);
        setRec8(0, S27::kGaugeAttack, connected);
        runOn(0, &slot27Move10);
        EXPECT_EQ(rec8(0, S27::kSetupPermission), connected != 0 ? 1 : 0);
        EXPECT_EQ(rec32(0, S27::kFramePointer), set1(0x1A));
    }
}

// A cue is used up by the call that sees it, which is why kFrameCue reads 0 afterwards, yet it
// does not advance the sub-state. Three cues in a row therefore leave the move where it was, and
// the end of the animation is what takes it to neutral.
TEST_F(Slot27MovesTest, TheGroundReversalStaysInItsFirstSubState) {
    place();
    setupEffectPool();
    inMove(kS27GroundReversal, 0);
    for (u32 f = 0; f < 3; ++f) {
        holdFrame();
        setRec8(0, S27::kFrameCue, 1);
        runOn(0, &slot27Move16);
        EXPECT_EQ(rec8(0, S27::kSubState), 0);
        EXPECT_EQ(rec8(0, S27::kFrameCue), 0);
    }
    setRec8(0, S27::kAnimationEnded, 0xFF);
    runOn(0, &slot27Move16);
    EXPECT_EQ(rec8(0, S27::kAction), 0) << "neutral";
}

// A human holding button bit 7 repeats the loop until four cues; released, the next cue ends it;
// the computer goes on at the first cue.
TEST_F(Slot27MovesTest, TheCommand29LoopRepeatsWhileTheButtonIsHeld) {
    // The last column is the number of cue frames spent in sub-state 2. Holding 0x80 gives a human
    // four, while the same button gives the computer one, so the button is ignored for a computer
    // player.
    const struct {
        u8 cpu, buttons;
        u32 cues;
    } rows[] = {{0, 0x80, 4}, {0, 0x00, 1}, {1, 0x80, 1}};
    for (const auto& r : rows) {
        SCOPED_TRACE(std::to_string(r.cpu) + " " + std::to_string(r.buttons));
        place();
        setRec8(0, S27::kCpuControlled, r.cpu);
        inMove(kS27Command29, 0);
        // Zero selects the loop. A negative value would skip sub-state 2 and go straight to
        // sub-state 4, as the flash test below shows.
        setRec8(0, S27::kCatchState, 0);
        runOn(0, &slot27Move1C);
        ASSERT_EQ(rec8(0, S27::kSubState), 2);
        EXPECT_EQ(rec32(0, S27::kFramePointer), set1(0x15));
        u32 cues = 0;
        // The cue is rewritten on each pass because the frame hold clears it. The limit of 10 lies
        // well above the longest expected run of 4, so an endless loop shows up as a wrong count.
        while (rec8(0, S27::kSubState) == 2 && cues < 10) {
            holdFrame();
            setRec8(0, S27::kFrameCue, 1);
            setRec8(0, S27::kRawButtons, r.buttons);
            runOn(0, &slot27Move1C);
            ++cues;
        }
        EXPECT_EQ(cues, r.cues);
        EXPECT_EQ(rec8(0, S27::kSubState), 4);
        EXPECT_EQ(rec32(0, S27::kFramePointer), set1(0x30));
    }
}

// With the catch state negative the move throws its flash: a type-28 subtype-8 effect at
// (0x11 by the facing, 0x55) that waits 8 frames.
TEST_F(Slot27MovesTest, ACaughtCommand29ShowsItsWaitingFlash) {
    for (const u8 facing : {u8{0}, u8{1}}) {
        SCOPED_TRACE(+facing);
        place();
        // The pool is set up again for each facing, so the flash of the first pass does not count
        // towards the second and exactly one must be found.
        setupEffectPool();
        inMove(kS27Command29, 0);
        setRec8(0, S27::kFacing, facing);
        setRec8(0, S27::kCatchState, 0xFF);
        runOn(0, &slot27Move1C);
        EXPECT_EQ(rec8(0, S27::kSubState), 4);
        EXPECT_EQ(rec32(0, S27::kFramePointer), set1(0x31));
        const std::vector<EffectCensusEntry> flashes = effectsOfType(28);
        ASSERT_EQ(flashes.size(), 1u);
        const BoardAddress e = flashes[0].object;
        EXPECT_EQ(flashes[0].subtype, 8);
        // Links between objects are stored as 16-bit words, not full addresses, so the record's
        // address is converted before the comparison.
        EXPECT_EQ(read16(e + EffectField::kOwner), wordFromAddress(record(0)));
        // The offset has the opposite sign to forward movement: facing 1 moves towards positive X
        // but gets -0x11. The cast to s16 is needed because the raw word reads back as 0xFFEF.
        EXPECT_EQ(static_cast<s16>(read16(e + SharedFlashField::kOffsetX8)), facing != 0 ? -0x11 : 0x11);
        EXPECT_EQ(read16(e + SharedFlashField::kOffsetY8), 0x55);
        EXPECT_EQ(read8(e + SharedFlashField::kDelay), 8);
    }
}

TEST_F(Slot27MovesTest, ThePosesHoldTheirPostureAndPickFromTheirLists) {
    // The repeats in the lists are weights: standing poses 6 and 7 appear three times each and 8
    // twice, while crouching poses 9 and 10 appear four times each. Changing an entry changes how
    // often a pose can come up, even when the set of poses stays the same.
    const u8 standing[8] = {6, 7, 8, 7, 6, 7, 6, 8}, crouching[8] = {9, 10, 9, 10, 9, 10, 9, 10};
    for (u32 i = 0; i < 8; ++i) {
        EXPECT_EQ(read8(chars3Data(D27::kStandingPoses + i)), standing[i]);
        EXPECT_EQ(read8(chars3Data(D27::kCrouchingPoses + i)), crouching[i]);
    }
    const struct {
        Routine move;
        u8 number, hold;
    } rows[] = {{&slot27Move00, kS27StandingPose, 0},
                {&slot27Move02, kS27CrouchingPose, 1},
                {&slot27Move04, kS27StandingRandomPose, 0},
                {&slot27Move06, kS27CrouchingRandomPose, 1}};
    for (const auto& r : rows) {
        SCOPED_TRACE(+r.number);
        place();
        inMove(r.number, 0);
        // Starts from the opposite value, so the check passes only if the move writes the posture
        // itself: a row expecting 1 begins at 0 and a row expecting 0 begins at 1.
        setRec8(0, S27::kHold, r.hold ^ 1);
        runOn(0, r.move);
        EXPECT_EQ(rec8(0, S27::kHold), r.hold);
        EXPECT_EQ(rec8(0, S27::kSubState), 2);
        setRec8(0, S27::kAnimationEnded, 0xFF);
        runOn(0, r.move);
        // Neutral is state long 2, crouching 0x04000002.
        EXPECT_EQ(rec8(0, S27::kAction), 0);
        // Both exits have action 0, so the sub-state is what tells them apart: the top byte of
        // 0x04000002 is 4 for crouching, that of state long 2 is 0 for neutral.
        EXPECT_EQ(rec8(0, S27::kSubState), r.hold != 0 ? 4 : 0) << "neutral, or crouching";
    }
}

// --- the projectiles ---

BoardAddress linked() {
    // The record holds the projectile as a 16-bit word, and 0 means that there is none. Use this
    // only after a release is known to have worked, because the word is converted without a check.
    return addressFromWord(read16(playerRecord(0) + S27::kProjectileLink));
}

// Follows one projectile from the wind-up to the end of the held pose. Strength sets the animation
// (11 to 13), the hits (2 to 4) and the power, which rises from 2 to 3 at strength 2 and stays
// there at strength 4.
TEST_F(Slot27MovesTest, TheThrownProjectileByStrengthAndItsHeldPose) {
    const u8 power[3] = {2, 3, 3};
    for (u8 s = 0; s <= 4; s += 2) {
        SCOPED_TRACE(+s);
        place(s);
        setupProjectilePools();
        inMove(kS27ThrownProjectile, 0);
        // The count and the link start at zero, so the values read after the release must have
        // been written by it.
        setRec8(0, S27::kProjectileCount, 0);
        setRec16(0, S27::kProjectileLink, 0);
        runOn(0, &slot27Move08);
        EXPECT_EQ(rec32(0, S27::kFramePointer), set1(11 + s / 2));
        holdFrame();
        setRec8(0, S27::kFrameCue, 1);
        runOn(0, &slot27Move08);
        ASSERT_EQ(rec8(0, S27::kSubState), 4);
        // These two checks are assertions because the rest reads through the link; without a
        // projectile the following reads and writes would go to a meaningless address.
        ASSERT_NE(rec16(0, S27::kProjectileLink), 0);
        EXPECT_EQ(rec8(0, S27::kProjectileCount), 1);
        const BoardAddress p = linked();
        EXPECT_EQ(read16(p + ProjectileField::kObjectType), 0x0024);
        EXPECT_EQ(read8(p + ProjectileField::kStrengthCode), s);
        EXPECT_EQ(read16(p + ProjectileField::kHitsLeft), s / 2 + 2);
        EXPECT_EQ(read8(p + ProjectileField::kCollisionClass), 12);
        EXPECT_EQ(read8(p + ProjectileField::kPower), power[s / 2]);
        EXPECT_EQ(read16(p + ProjectileField::kOwner), wordFromAddress(record(0)));
        // Cancellable three frames after the release; the pose ends when the projectile does.
        for (u32 f = 0; f < 3; ++f) {
            // The lock is checked before each step, so it must still be 1 after zero, one and two
            // frames and become 0 with the third.
            EXPECT_EQ(rec8(0, S27::kCancelLock), 1) << f;
            holdFrame();
            runOn(0, &slot27Move08);
        }
        EXPECT_EQ(rec8(0, S27::kCancelLock), 0);
        EXPECT_EQ(rec8(0, S27::kSubState), 4);
        // The test advances the projectile's own state by hand, as its routine is not run here.
        // State 4 still keeps the player in the pose, and state 6 is what lets the pose go on to
        // sub-state 6.
        write32(p + ProjectileField::kRoutine, 4);
        holdFrame();
        runOn(0, &slot27Move08);
        EXPECT_EQ(rec8(0, S27::kSubState), 4);
        write32(p + ProjectileField::kRoutine, 6);
        holdFrame();
        runOn(0, &slot27Move08);
        EXPECT_EQ(rec8(0, S27::kSubState), 6);
        EXPECT_EQ(rec32(0, S27::kFramePointer), set1(0x1B));
    }
}

// The charge count starts at 4 and drops once a cue while the strength's button is held: the
// projectile carries what is left.
TEST_F(Slot27MovesTest, TheChargedProjectileCarriesTheChargeLeft) {
    // The charge column is 4 minus the cues spent holding: row two holds button 0x01 for 2 cues
    // and keeps 2, row three holds 0x02 for 4 cues and keeps 0. With heldCues at 0 the button is
    // not pressed at all and the full 4 remain.
    const struct {
        u8 strength, buttons;
        u32 heldCues;
        u8 charge;
    } rows[] = {{0, 0x00, 0, 4}, {0, 0x01, 2, 2}, {2, 0x02, 4, 0}, {4, 0x03, 0, 4}};
    for (const auto& r : rows) {
        SCOPED_TRACE(std::to_string(r.strength) + " " + std::to_string(r.buttons));
        place(r.strength);
        setupProjectilePools();
        setupEffectPool();
        inMove(kS27ChargedProjectile, 0);
        setRec8(0, S27::kCatchState, 0);
        setRec8(0, S27::kProjectileCount, 0);
        runOn(0, &slot27Move0E);
        ASSERT_EQ(rec8(0, S27::kSubState), 2);
        EXPECT_EQ(rec32(0, S27::kFramePointer), set1(0x15 + r.strength / 2));
        u32 cues = 0;
        while (rec8(0, S27::kSubState) == 2 && cues < 10) {
            holdFrame();
            setRec8(0, S27::kFrameCue, 1);
            // The button is down for the first heldCues passes and up afterwards. With heldCues 2,
            // passes 0 and 1 see the button and pass 2 sees it released.
            setRec8(0, S27::kRawButtons, cues < r.heldCues ? r.buttons : 0);
            runOn(0, &slot27Move0E);
            ++cues;
        }
        ASSERT_EQ(rec8(0, S27::kSubState), 4);
        // Charging and throwing have separate animation runs: strength 0, 2 and 4 charge with 0x15
        // to 0x17 and throw with 0x2D to 0x2F.
        EXPECT_EQ(rec32(0, S27::kFramePointer), set1(0x2D + r.strength / 2));
        holdFrame();
        setRec8(0, S27::kFrameCue, 1);
        runOn(0, &slot27Move0E);
        EXPECT_EQ(rec8(0, S27::kSubState), 6);
        const BoardAddress p = linked();
        EXPECT_EQ(read16(p + ProjectileField::kObjectType), 0x0021);
        // The charge is read through an EffectField offset although the object is a projectile,
        // because this value has its place in the fields that the two kinds of object share.
        EXPECT_EQ(read8(p + EffectField::kSpawnVariant), r.charge);
        EXPECT_EQ(read16(p + ProjectileField::kFloorY), kFloor);
        EXPECT_EQ(read8(p + ProjectileField::kPower), 13);
        const std::vector<EffectCensusEntry> flashes = effectsOfType(28);
        // One release makes two flashes, and both are linked to the projectile, not to the player.
        ASSERT_EQ(flashes.size(), 2u);
        for (const auto& f : flashes)
            EXPECT_EQ(read16(f.object + SharedFlashField::kLinked), wordFromAddress(p));
    }
}

// Caught, the move throws the object: catch state 1 only when its projectile could be taken; with
// none free the state stays negative.
TEST_F(Slot27MovesTest, TheCaughtObjectIsThrownOnlyWithAFreeProjectile) {
    for (const bool free : {true, false}) {
        SCOPED_TRACE(free);
        place();
        setupProjectilePools();
        setupEffectPool();
        // Takes objects until the routine reports that none was left, so the throw below finds an
        // empty pool whatever its size.
        if (!free)
            while (ask(&takeProjectileObject)) {
            }
        inMove(kS27ChargedProjectile, 0);
        // A negative catch state makes the first call go to sub-state 8 instead of the charging
        // sub-state 2, so no charge is spent and the projectile carries the full 4.
        setRec8(0, S27::kCatchState, 0xFF);
        setRec8(0, S27::kProjectileCount, 0);
        runOn(0, &slot27Move0E);
        ASSERT_EQ(rec8(0, S27::kSubState), 8);
        EXPECT_EQ(rec32(0, S27::kFramePointer), set1(0x1C));
        holdFrame();
        setRec8(0, S27::kFrameCue, 1);
        runOn(0, &slot27Move0E);
        EXPECT_EQ(rec8(0, S27::kSubState), 6);
        // The move reaches sub-state 6 with or without a projectile. The catch state and the count
        // are what show a failed throw: they stay at 0xFF and 0, and there is then no projectile
        // to look at.
        EXPECT_EQ(rec8(0, S27::kCatchState), free ? 1 : 0xFF);
        EXPECT_EQ(rec8(0, S27::kProjectileCount), free ? 1 : 0);
        if (free) {
            EXPECT_EQ(read16(linked() + ProjectileField::kObjectType), 0x0621);
            EXPECT_EQ(read8(linked() + EffectField::kSpawnVariant), 4);
        }
    }
}

// In the timed mode, with +0xE4 not below +0x2A6, a second projectile comes with the first.
TEST_F(Slot27MovesTest, TheTimedModeFiresASecondProjectile) {
    // The rows sit on the edge of the comparison: with a companion length of 5, a mode length of 5
    // still gives two projectiles and 4 gives one. The first row has enough length but the mode is
    // off, so it gives one as well.
    const struct {
        u8 mode;
        u16 length, companion;
        u8 count;
    } rows[] = {{0, 10, 5, 1}, {1, 10, 5, 2}, {1, 5, 5, 2}, {1, 4, 5, 1}};
    for (const auto& r : rows) {
        SCOPED_TRACE(std::to_string(r.mode) + " " + std::to_string(r.length));
        place();
        setupProjectilePools();
        setupEffectPool();
        // Starting in phase 4 skips the charging loop, so the single cue below releases at once.
        inMove(kS27ChargedProjectile, 4);
        setRec8(0, S27::kGaugeModeActive, r.mode);
        setRec16(0, S27::kModeLength, r.length);
        setRec16(0, S27::kCompanionLength, r.companion);
        setRec8(0, S27::kProjectileCount, 0);
        setRec16(0, S27::kProjectileLink, 0);
        holdFrame();
        setRec8(0, S27::kFrameCue, 1);
        runOn(0, &slot27Move0E);
        EXPECT_EQ(rec8(0, S27::kProjectileCount), r.count);
    }
}

// --- the rush and the rising attack ---

// The rush moves on cues with bit 0 and slows on cues with bit 1; its follow-up needs a hit flag of
// exactly 1 on a grounded, living opponent, and runs strength / 2 + 2 cues.
TEST_F(Slot27MovesTest, TheRushMovesAndSlowsByCueBitsAndFollowsUpAHitOnTheGround) {
    place(2);
    inMove(kS27RushingGauge, 4);
    setRec8(0, S27::kFacing, 1);
    holdFrame();
    runOn(0, &slot27Move18);
    ASSERT_EQ(rec8(0, S27::kSubState), 6);
    EXPECT_EQ(rec32(0, S27::kVelX), fx(6.0));
    // The acceleration points against the velocity, so applying it slows the rush. Strength 2 gets
    // 12 safe frames here; the forced strength test below expects 13 for strength 4.
    EXPECT_EQ(rec32(0, S27::kAccelX), fx(-0.5));
    EXPECT_EQ(rec8(0, S27::kSafeFrames), 12);
    for (const u8 c : {u8{0}, u8{1}, u8{2}, u8{3}}) {
        SCOPED_TRACE(+c);
        holdFrame();
        setRec8(0, S27::kFrameCue, c);
        // Both values are read before the step because a cue of 3 moves and slows in one call, and
        // the move uses the old speed. The velocity is 6.0 until cue 2 makes it 5.5; cue 3 then
        // moves 5.5 pixels and leaves 5.0.
        const u32 x = rec32(0, S27::kPosX), v = rec32(0, S27::kVelX);
        runOn(0, &slot27Move18);
        EXPECT_EQ(rec32(0, S27::kPosX), (c & 1) != 0 ? x + v : x);
        EXPECT_EQ(rec32(0, S27::kVelX), (c & 2) != 0 ? v + fx(-0.5) : v);
    }
    // The first row meets all the conditions and each of the others breaks one of them. A block
    // leaves 0xFF in the contact flag, so a test for nonzero would wrongly let it through, and the
    // vitality of -1 depends on the field being read as signed.
    const struct {
        const char* name;
        u8 contact, opponentAirborne;
        s16 vitality;
        bool follows;
    } rows[] = {{"hit", 1, 0, 100, true},
                {"blocked", 0xFF, 0, 100, false},
                {"airborne", 1, 1, 100, false},
                {"knocked out", 1, 0, -1, false}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        place(4);
        inMove(kS27RushingGauge, 6);
        setRec32(0, S27::kVelX, 0);
        setRec8(0, S27::kAttackContact, r.contact);
        setRec8(1, S27::kAirborne, r.opponentAirborne);
        setRec16(1, S27::kVitality, static_cast<u16>(r.vitality));
        // No cue is set, so the follow-up is decided by the contact flag alone and does not wait
        // for a marked frame.
        holdFrame();
        runOn(0, &slot27Move18);
        EXPECT_EQ(rec8(0, S27::kSubState), r.follows ? 8 : 6);
        if (!r.follows)
            continue;
        EXPECT_EQ(rec32(0, S27::kFramePointer), set1(36));
        u32 cues = 0;
        while (rec8(0, S27::kSubState) == 8 && cues < 10) {
            holdFrame();
            setRec8(0, S27::kFrameCue, 1);
            runOn(0, &slot27Move18);
            ++cues;
        }
        // Strength 4 gives 4 / 2 + 2 = 4 cues in sub-state 8, after which animation 39 replaces
        // the 36 that opened the follow-up.
        EXPECT_EQ(cues, 4u);
        EXPECT_EQ(rec32(0, S27::kFramePointer), set1(39));
    }
}

// Both moves grant their safe frames on the step from sub-state 4 to 6. At strength 4 that is 13
// for the rush and 27 for the rising attack, and kForceStrong brings both to 0 without changing
// the step itself.
TEST_F(Slot27MovesTest, AForcedStrengthLeavesBothMovesWithoutSafeFrames) {
    for (const auto& [move, routine] : {std::pair<u8, Routine>{kS27RushingGauge, &slot27Move18},
                                        std::pair<u8, Routine>{kS27RisingGauge, &slot27Move1A}}) {
        for (const u8 forced : {u8{0}, u8{1}}) {
            SCOPED_TRACE(std::to_string(move) + " " + std::to_string(forced));
            place(4);
            setRec8(0, S27::kForceStrong, forced);
            inMove(move, 4);
            holdFrame();
            runOn(0, routine);
            EXPECT_EQ(rec8(0, S27::kSubState), 6);
            EXPECT_EQ(rec8(0, S27::kSafeFrames), forced != 0 ? 0 : (move == kS27RushingGauge ? 13 : 27));
        }
    }
}

// Strength 4's high jump lands once after its first hop and only then takes off at 9.0; three
// positive cues in the air switch to animation 0x2B, and landing plays 0x2C with every velocity
// cleared.
TEST_F(Slot27MovesTest, TheHighJumpHopsLandsThenLeaps) {
    place(4);
    inMove(kS27RisingGauge, 6);
    setRec8(0, S27::kJumpStep, 0);
    holdFrame();
    runOn(0, &slot27Move1A);
    EXPECT_EQ(rec8(0, S27::kJumpStep), 2);
    // This is 2.375 in 16.16 fixed point: 2 in the upper half and 0x6000 / 0x10000 = 0.375 in the
    // lower. It is far below the 9.0 of the real leap, which tells the two take-offs apart.
    EXPECT_EQ(rec32(0, S27::kVelY), 0x00026000u);
    u32 frames = 0;
    // No cue is given during the hop, so reaching the floor is what ends step 2. The limit of 60
    // frames turns a hop that never lands into a failed assertion.
    while (rec8(0, S27::kJumpStep) == 2 && frames < 60) {
        holdFrame();
        runOn(0, &slot27Move1A);
        ++frames;
    }
    ASSERT_EQ(rec8(0, S27::kJumpStep), 4) << "landed after the hop";
    EXPECT_EQ(rec16(0, S27::kY), kFloor);
    EXPECT_EQ(rec32(0, S27::kVelX), 0u);
    holdFrame();
    // After the landing the move waits in step 4, and this cue is what starts the leap.
    setRec8(0, S27::kFrameCue, 1);
    runOn(0, &slot27Move1A);
    ASSERT_EQ(rec8(0, S27::kJumpStep), 6);
    EXPECT_EQ(rec32(0, S27::kVelY), fx(9.0)) << "the high take-off";
    // These cues are counted in step 6. The third one moves on to step 8, where the player falls
    // without further cues until the floor brings step 10.
    for (u32 c = 0; c < 3; ++c) {
        holdFrame();
        setRec8(0, S27::kFrameCue, 1);
        runOn(0, &slot27Move1A);
    }
    EXPECT_EQ(rec8(0, S27::kJumpStep), 8);
    EXPECT_EQ(rec32(0, S27::kFramePointer), set1(0x2B));
    frames = 0;
    while (rec8(0, S27::kJumpStep) == 8 && frames < 120) {
        holdFrame();
        runOn(0, &slot27Move1A);
        ++frames;
    }
    EXPECT_EQ(rec8(0, S27::kJumpStep), 10);
    EXPECT_EQ(rec32(0, S27::kFramePointer), set1(0x2C));
    EXPECT_EQ(rec16(0, S27::kY), kFloor);
    EXPECT_EQ(rec8(0, S27::kAirborne), 0);
    setRec8(0, S27::kAnimationEnded, 0xFF);
    runOn(0, &slot27Move1A);
    EXPECT_EQ(rec8(0, S27::kAction), 0) << "neutral";
}

TEST_F(Slot27MovesTest, TheFrameStepsVelocityAndTheMotionThatStopsAtTurning) {
    // The speed is the frame step times 2.0, signed by the facing: step 2 gives -4.0 for facing 0
    // and 4.0 for facing 1. Step 2 also brings an acceleration of 0.5 against the movement, while
    // step 0x80 stops the player instead of giving a huge speed.
    const struct {
        u8 frameStep, facing;
        double vx, ax;
    } rows[] = {{1, 0, -2.0, 0}, {2, 0, -4.0, 0.5}, {2, 1, 4.0, -0.5}, {0x80, 0, 0, 0}};
    for (const auto& r : rows) {
        SCOPED_TRACE(std::to_string(r.frameStep) + " " + std::to_string(r.facing));
        place();
        setRec8(0, S27::kFacing, r.facing);
        setRec8(0, S27::kFrameStep, r.frameStep);
        // A speed that no row expects, so the row with 0 shows that the routine really writes the
        // field.
        setRec32(0, S27::kVelX, fx(9.0));
        runOn(0, &slot27VelocityFromFrameStep);
        EXPECT_EQ(rec32(0, S27::kVelX), fx(r.vx));
        EXPECT_EQ(rec32(0, S27::kAccelX), fx(r.ax));
    }
    place();
    // Traces the stop rule over three calls. Velocity -0.5 plus 0.5 gives 0, which has no
    // direction yet and so does not stop; the next call gives 0.5; the third finds velocity and
    // acceleration with the same sign, takes this as having turned round, and clears both.
    setRec32(0, S27::kVelX, fx(-0.5));
    setRec32(0, S27::kAccelX, fx(0.5));
    runOn(0, &slot27ApplyXMotion);
    EXPECT_EQ(rec32(0, S27::kVelX), 0u);
    runOn(0, &slot27ApplyXMotion);
    EXPECT_EQ(rec32(0, S27::kVelX), fx(0.5)) << "from 0 it goes on";
    runOn(0, &slot27ApplyXMotion);
    EXPECT_EQ(rec32(0, S27::kVelX), 0u) << "the same way: both cleared";
    EXPECT_EQ(rec32(0, S27::kAccelX), 0u);
}

// --- the timed stance mode ---

void inMode(u8 subMode, u8 step) {
    // Sub-state 0 of action 0x10 is the running mode, past its opening. The 500 frames on the
    // timer are more than these tests use, so the mode cannot run out in the middle of one.
    write32(playerRecord(0) + S27::kRoutine, 0x00100002);
    write8(playerRecord(0) + S27::kSpecialMoveNumber, kS27StanceMode);
    write8(playerRecord(0) + S27::kSubMode, subMode);
    write8(playerRecord(0) + S27::kModeStep, step);
    write16(playerRecord(0) + S27::kModeTimer, 500);
    write8(playerRecord(0) + S27::kModeOver, 0);
}

// Entered at strength 4 the mode lasts 600 frames, counted only once the opening is over.
TEST_F(Slot27MovesTest, TheModeLasts600FramesAndTheOpeningUsesNone) {
    place(4);
    // Sub-state 4 is the opening of the mode. The 32-bit write to kSubMode below clears that byte
    // and the three after it in one go.
    setRec32(0, S27::kRoutine, 0x04100002);
    setRec8(0, S27::kSpecialMoveNumber, kS27StanceMode);
    setRec32(0, S27::kSubMode, 0);
    // Set to over on purpose, so the first call has to clear it; a flag left at 0xFF would end the
    // mode as soon as it began.
    setRec8(0, S27::kModeOver, 0xFF);
    runOn(0, &slot27MoveStanceMode);
    EXPECT_EQ(rec16(0, S27::kModeTimer), 600);
    EXPECT_EQ(rec8(0, S27::kModeOver), 0);
    // The opening must reach sub-state 0 within 20 calls. It is given a frame step once, on the
    // third pass, and none on the others.
    for (u32 f = 0; f < 20 && rec8(0, S27::kSubState) != 0; ++f) {
        holdFrame();
        setRec8(0, S27::kFrameStep, f == 2 ? 1 : 0);
        runOn(0, &slot27MoveStanceMode);
    }
    ASSERT_EQ(rec8(0, S27::kSubState), 0) << "the loop";
    EXPECT_EQ(rec16(0, S27::kModeTimer), 600) << "the opening counts nothing";
    EXPECT_EQ(rec8(0, S27::kSafeFrames), 16);
    u32 frames = 0;
    while (rec8(0, S27::kModeOver) == 0 && frames < 700) {
        holdFrame();
        // With no direction and no button the player stays idle, so nothing but the timer can end
        // the loop.
        setRec16(0, S27::kDirectionInput, 0);
        setRec8(0, S27::kPressedHigh, 0);
        runOn(0, &slot27MoveStanceMode);
        ++frames;
    }
    // The flag goes up on the 600th call, but the action is still the mode then. Leaving takes one
    // more call, which is why the routine is run again below.
    EXPECT_EQ(frames, 600u);
    runOn(0, &slot27MoveStanceMode);
    EXPECT_EQ(rec8(0, S27::kAction), 0) << "the idle's end test leaves the mode";
}

// A button in the air starts the jump attack with group 2 and strength 0; a press on the landing
// frame starts an attack at once.
TEST_F(Slot27MovesTest, TheJumpAttackAndAPressOnLanding) {
    place();
    inMode(6, 2);
    setRec8(0, S27::kAirborne, 1);
    // High enough and still rising, so this call cannot land and the press is judged purely as an
    // air press.
    setRec16(0, S27::kY, kFloor + 60);
    setRec32(0, S27::kVelY, fx(2.0));
    setRec32(0, S27::kAccelY, fx(-0.5));
    // Starts at 4 so that the expected 0 shows the attack sets its own strength and does not keep
    // the one the mode was entered with.
    setRec8(0, S27::kStrength, 4);
    holdFrame();
    setRec8(0, S27::kPressedHigh, 0x40);
    runOn(0, &slot27MoveStanceMode);
    EXPECT_EQ(rec8(0, S27::kModeStep), 6);
    EXPECT_EQ(rec8(0, S27::kButtonGroup), 2);
    EXPECT_EQ(rec8(0, S27::kStrength), 0);
    EXPECT_EQ(rec8(0, S27::kStance), 4);
    EXPECT_EQ(rec32(0, S27::kFramePointer), set1(0x3A));
    place();
    inMode(6, 2);
    setRec8(0, S27::kAirborne, 1);
    // One pixel up with a fall of 3.0, so the floor is reached in the same call that sees the
    // button. The landing is still carried out in full, with Y on the floor and the airborne flag
    // cleared, even though the sub-mode goes to the attack.
    setRec16(0, S27::kY, kFloor + 1);
    setRec32(0, S27::kVelY, fx(-3.0));
    setRec32(0, S27::kAccelY, 0);
    holdFrame();
    setRec8(0, S27::kPressedHigh, 0x01);
    runOn(0, &slot27MoveStanceMode);
    EXPECT_EQ(rec8(0, S27::kSubMode), 10) << "an attack, not the landing";
    EXPECT_EQ(rec16(0, S27::kY), kFloor);
    EXPECT_EQ(rec8(0, S27::kAirborne), 0);
}

// The time-over flag is checked while walking too, not just in the idle: the first call after it
// is set drops the mode although the direction is still held and the timer has time left.
TEST_F(Slot27MovesTest, TheRoundEndingDuringAWalkLeavesTheModeNextFrame) {
    place();
    inMode(4, 0);
    setRec16(0, S27::kRawInput, 1);
    holdFrame();
    runOn(0, &slot27MoveStanceMode);
    EXPECT_EQ(rec8(0, S27::kSubMode), 4) << "walking";
    setGlobal8(WorkRamGlobals::kTimeOver, 0xFF);
    runOn(0, &slot27MoveStanceMode);
    // The flag is a global outside the records, so it is put back at once and cannot end the round
    // for a later test.
    setGlobal8(WorkRamGlobals::kTimeOver, 0);
    EXPECT_EQ(rec8(0, S27::kAction), 0) << "neutral";
    EXPECT_EQ(rec8(0, S27::kSubState), 0);
}

// Four standing attacks that all hit play 0x32 to 0x35, a fifth 0x32; after a miss 0x32 again.
TEST_F(Slot27MovesTest, StandingAttacksChainOnHitsAndResetAfterAMiss) {
    place();
    inMode(0, 2);
    setRec8(0, S27::kAttackContact, 0);
    setRec8(0, S27::kChainCounter, 0);
    // Four animations in a ring: after 0x35 the chain returns to 0x32 even though the attack
    // before it hit.
    const u32 expected[] = {0x32, 0x33, 0x34, 0x35, 0x32};
    for (u32 i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        holdFrame();
        setRec8(0, S27::kPressedHigh, 0x01);
        setRec16(0, S27::kDirectionInput, 0);
        if (i == 0) {
            runOn(0, &slot27MoveStanceMode);
        } else {
            setRec8(0, S27::kAttackContact, 1); // the attack before hit
            setRec8(0, S27::kFrameCue, 0x80);   // a chain point
            runOn(0, &slot27MoveStanceMode);
            // A chained attack takes two calls. The one with the chain point only accepts the
            // press and sets the step back to 0; the next one picks and starts the animation. The
            // first attack comes from the idle and needs a single call.
            EXPECT_EQ(rec8(0, S27::kModeStep), 0) << "accepted";
            holdFrame();
            runOn(0, &slot27MoveStanceMode);
        }
        EXPECT_EQ(rec32(0, S27::kFramePointer), set1(expected[i]));
    }
    // A miss: the next starts from 0x32 with the counter reset.
    setRec8(0, S27::kAttackContact, 0);
    holdFrame();
    setRec8(0, S27::kFrameCue, 0x80);
    setRec8(0, S27::kPressedHigh, 0x01);
    runOn(0, &slot27MoveStanceMode);
    holdFrame();
    runOn(0, &slot27MoveStanceMode);
    // The attack before was already 0x32, so a chain that went on would play 0x33 here. Getting
    // 0x32 again, with the counter at 0, shows that the miss restarted it.
    EXPECT_EQ(rec32(0, S27::kFramePointer), set1(0x32));
    EXPECT_EQ(rec8(0, S27::kChainCounter), 0);
}

// The grab's impact uses record 0x61 on its first cue; the second cue turns the player round.
TEST_F(Slot27MovesTest, TheGrabImpactsOnItsFirstCueAndTurnsOnTheSecond) {
    place();
    // Sub-state 2 of the mode is the grab. It has its own sub-modes, which start at 0 and go to 4
    // on the first cue and 6 on the second.
    write32(record(0) + S27::kRoutine, 0x02100002);
    setRec8(0, S27::kSpecialMoveNumber, kS27StanceMode);
    setRec32(0, S27::kSubMode, 0);
    setRec16(0, S27::kModeTimer, 100);
    setRec8(0, S27::kModeOver, 0);
    runOn(0, &slot27MoveStanceMode);
    EXPECT_EQ(rec32(0, S27::kFramePointer), set1(29));
    EXPECT_EQ(rec16(0, S27::kModeTimer), 99) << "the mode time runs during the grab";
    holdFrame();
    setRec8(0, S27::kFrameCue, 1);
    runOn(0, &slot27MoveStanceMode);
    EXPECT_EQ(rec8(0, S27::kSubMode), 4);
    EXPECT_EQ(rec8(1, S27::kMode), 2) << "the impact";
    // Read after the impact and before the second cue, so the comparison covers just the turn. The
    // exclusive or with 1 swaps facing 0 and 1.
    const u8 facing = rec8(0, S27::kFacing);
    holdFrame();
    setRec8(0, S27::kFrameCue, 1);
    runOn(0, &slot27MoveStanceMode);
    EXPECT_EQ(rec8(0, S27::kSubMode), 6);
    EXPECT_EQ(rec8(0, S27::kFacing), facing ^ 1);
    setRec8(0, S27::kAnimationEnded, 0xFF);
    runOn(0, &slot27MoveStanceMode);
    EXPECT_EQ(rec8(0, S27::kSubState), 0) << "back in the mode";
    EXPECT_EQ(rec8(0, S27::kSubMode), 0);
}

// Bad data: a sub-mode past the six, or a move past the table, stops a debug build; otherwise
// nothing happens and it is counted.
TEST_F(Slot27MovesTest, ABadSubModeOrMoveIsCaught) {
    // Sub-modes go up in twos, so six of them end at 0x0A and 0x0C is the first value past the
    // table. The last column is the text that the failing assertion must print.
    const struct {
        const char* name;
        Routine routine;
        u8 move, subMode;
        const char* table;
    } rows[] = {{"sub-mode 0x0C", &slot27MoveStanceMode, kS27StanceMode, 0x0C, "slot 27 mode sub-modes"},
                {"move 0x20", &slot27MoveDispatch, 0x20, 0, "slot 27 moves"}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        place();
        inMode(r.subMode, 0);
        // Must come after inMode, which writes the stance mode's own number and would hide the bad
        // move 0x20.
        setRec8(0, S27::kSpecialMoveNumber, r.move);
        const u32 before = addressSpaceFaults().calls;
        {
            // The inner braces limit how long the assertions are off, so they cover this one call
            // and not the death test below.
            BadJumpAssertionsOff off;
            runOn(0, r.routine);
        }
        // The counter adds up over calls, so the test compares it with the value taken before. It
        // is then cleared, so the deliberate fault is not left behind.
        EXPECT_EQ(addressSpaceFaults().calls, before + 1);
        clearAddressSpaceFaults();
        {
            const board::BadJumpAssertionsOn asserting;
            // A death test runs its statement in a child process, so the abort does not end the
            // test run and the records here stay as they were. The text is matched against what
            // the child prints to its error output.
            EXPECT_DEATH(runOn(0, r.routine), r.table);
        }
    }
}

// The computer's table plays move 0x1E as the rush, +0xAA still 0x1E.
TEST_F(Slot27MovesTest, TheComputersStanceModeIsTheRush) {
    // Uses the computer's dispatcher where the other mode tests call the stance routine. From the
    // same state long and move number it reaches sub-state 2 with animation 32.
    place(2);
    setRec32(0, S27::kRoutine, 0x00100002);
    setRec8(0, S27::kSpecialMoveNumber, kS27StanceMode);
    runOn(0, &slot27CpuMoveDispatch);
    EXPECT_EQ(rec8(0, S27::kSpecialMoveNumber), kS27StanceMode);
    EXPECT_EQ(rec8(0, S27::kSubState), 2);
    EXPECT_EQ(rec32(0, S27::kFramePointer), set1(32)) << "the rush's opening";
}

// --- the throws ---

TEST_F(Slot27MovesTest, ARefusedThrowPlaysItsWhiffAndAnAirThrowThatLandsEnds) {
    // Out of reach on the ground: animation 1, then the end step.
    place();
    // Far enough away for the throw to be refused. The ended flag below says the reach animation
    // is already over, so one call decides the outcome.
    setRec16(1, S27::kX, 1400);
    setRec32(0, S27::kRoutine, 0x02040402);
    setRec8(0, S27::kStance, 0);
    setRec8(0, S27::kAnimationEnded, 0xFF);
    runOn(0, &slot27Throw);
    EXPECT_EQ(rec8(0, S27::kSubState), 4);
    EXPECT_EQ(rec32(0, S27::kFramePointer), set1(1));
    // From the air: animation 3, falling until the floor.
    place();
    setRec16(1, S27::kX, 1400);
    setRec32(0, S27::kRoutine, 0x02040402);
    setRec8(0, S27::kStance, 4);
    setRec8(0, S27::kAirborne, 1);
    // At 80 pixels up with no speed and no acceleration the player cannot land in this call, so
    // the air whiff is what gets tested.
    setRec16(0, S27::kY, kFloor + 80);
    setRec32(0, S27::kVelY, 0);
    setRec32(0, S27::kAccelY, 0);
    setRec8(0, S27::kAnimationEnded, 0xFF);
    runOn(0, &slot27Throw);
    EXPECT_EQ(rec8(0, S27::kSubState), 4);
    EXPECT_EQ(rec32(0, S27::kFramePointer), set1(3));
    // Landing before the reach animation ends: neutral at once.
    place();
    setRec32(0, S27::kRoutine, 0x02040402);
    setRec8(0, S27::kStance, 4);
    setRec8(0, S27::kAirborne, 1);
    setRec16(0, S27::kY, kFloor + 1);
    setRec32(0, S27::kVelY, fx(-4.0));
    // Keeps the reach animation running, so the landing alone must end the throw. The player goes
    // directly to neutral, without the whiff animation or the end step at sub-state 4.
    holdFrame();
    runOn(0, &slot27Throw);
    EXPECT_EQ(rec8(0, S27::kAction), 0);
    EXPECT_EQ(rec8(0, S27::kSubState), 0);
}

// After the slam the player hops backwards and lands in the end step.
TEST_F(Slot27MovesTest, TheSlamsReleaseHopsBackwards) {
    for (const u8 facing : {u8{0}, u8{1}}) {
        SCOPED_TRACE(+facing);
        place();
        // Sub-state 14 is the release of the slam, and the cue below sets it off.
        setRec32(0, S27::kRoutine, 0x0E040402);
        setRec8(0, S27::kStance, 0);
        setRec8(0, S27::kFacing, facing);
        holdFrame();
        setRec8(0, S27::kFrameCue, 1);
        runOn(0, &slot27Throw);
        EXPECT_EQ(rec8(0, S27::kSubState), 16);
        // Pushing is off for the length of the hop and must come back on landing; the last checks
        // confirm that it is 0 again.
        EXPECT_EQ(rec8(0, S27::kNoPush), 1);
        // Facing 1 counts positive X as forward, so the hop backwards is -2.0 for facing 1 and 2.0
        // for facing 0.
        EXPECT_EQ(rec32(0, S27::kVelX), facing != 0 ? fx(-2.0) : fx(2.0));
        EXPECT_EQ(rec32(0, S27::kVelY), fx(4.0));
        u32 frames = 0;
        while (rec8(0, S27::kSubState) == 16 && frames < 60) {
            holdFrame();
            runOn(0, &slot27Throw);
            ++frames;
        }
        EXPECT_EQ(rec8(0, S27::kSubState), 4);
        EXPECT_EQ(rec8(0, S27::kNoPush), 0);
        EXPECT_EQ(rec16(0, S27::kY), kFloor);
    }
}

// --- the normal attacks ---

BoardAddress frameOf(u32 number) {
    // Finds the expected address by loading the frame with the game's own loader, which takes the
    // record in A6 and the frame number in D0. Record 0 is left on the loaded frame and both
    // registers are overwritten, so this is a step that changes state and not a plain lookup.
    gCpu.A6 = playerRecord(0);
    gCpu.D0 = number;
    loadPlayerFrameForCharacter();
    return read32(playerRecord(0) + S27::kFramePointer);
}

// Near or far by 48, 56 and 40 pixels; every fifth weakest standing attack is 0x20 (0x21 far);
// strength 2 with forward is 0x1E whatever the distance; the heavy strength 4 with forward leaps.
TEST_F(Slot27MovesTest, TheStandingAttacksFrameByDistanceCountAndForward) {
    // The distances sit on the limits: 48 is near and 49 far for the weak attack, 57 is just past
    // 56, and 40 and 41 lie on either side of the strong limit. A weak count of 4 means four came
    // before, so this one is the fifth. The two forward rows use 100 and 10 pixels to show that
    // distance no longer matters.
    const struct {
        const char* name;
        u8 group, strength, direction;
        u16 distance;
        u8 weakCount;
        u32 frame;
        u8 phase;
    } rows[] = {
        {"weak near", 0, 0, 0, 48, 0, 0, 2},           {"weak far", 0, 0, 0, 49, 0, 1, 2},
        {"fifth weak, far", 0, 0, 0, 60, 4, 0x21, 2},  {"medium far at 57", 0, 2, 0, 57, 0, 3, 2},
        {"medium, forward", 0, 2, 2, 100, 0, 0x1E, 2}, {"strong near at 40", 0, 4, 0, 40, 0, 4, 2},
        {"heavy strong far", 2, 4, 0, 41, 0, 11, 2},   {"heavy strong, forward", 2, 4, 2, 10, 0, 0x1F, 4},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        place(r.strength);
        setRec32(0, S27::kRoutine, 0x000A0002);
        setRec8(0, S27::kStance, 0);
        setRec8(0, S27::kButtonGroup, r.group);
        setRec8(0, S27::kStartDirection, r.direction);
        setRec16(0, S27::kOpponentBoxDistance, r.distance);
        setRec8(0, S27::kWeakCount, r.weakCount);
        setRec8(0, S27::kCatchState, 0);
        runOn(0, &slot27NormalAttack);
        EXPECT_EQ(rec8(0, S27::kSubState), r.phase);
        EXPECT_EQ(rec32(0, S27::kFramePointer), frameOf(r.frame));
        // The forward heavy attack is the one row that enters phase 4 and gets a speed at once;
        // the others go to phase 2.
        if (r.phase == 4) {
            EXPECT_EQ(rec32(0, S27::kVelX), 0x00036000u) << "3.375 forward, facing 1";
        }
    }
}

// The crouching heavy attack at strength 2 slides 13 frames from 7.0, slowing by 0.4375.
TEST_F(Slot27MovesTest, TheCrouchingSlideLasts13Frames) {
    place(2);
    setupEffectPool();
    setRec32(0, S27::kRoutine, 0x000A0002);
    setRec8(0, S27::kStance, 2);
    setRec8(0, S27::kButtonGroup, 2);
    runOn(0, &slot27NormalAttack);
    ASSERT_EQ(rec8(0, S27::kSubState), 6);
    EXPECT_EQ(rec32(0, S27::kFramePointer), frameOf(16));
    // The first call only starts frame 16 in sub-state 6. This second call enters sub-state 8 and
    // sets the speed, so it is not counted among the 13 frames.
    holdFrame();
    runOn(0, &slot27NormalAttack);
    ASSERT_EQ(rec8(0, S27::kSubState), 8);
    EXPECT_EQ(rec32(0, S27::kVelX), fx(7.0));
    u32 frames = 0;
    while (rec8(0, S27::kSubState) == 8 && frames < 30) {
        holdFrame();
        runOn(0, &slot27NormalAttack);
        ++frames;
    }
    EXPECT_EQ(frames, 13u);
    // 13 times 0.4375 is 5.6875, so the slide ends with 1.3125 left and does not run down to zero.
    // Both numbers are whole sixteenths, so the fixed point comparison is exact.
    EXPECT_EQ(rec32(0, S27::kVelX), fx(7.0 - 13 * 0.4375));
}

// The frame depends on the jump direction, the catch state and the button together. While caught,
// buttons 0x0100 and 0x0200 also create a flash, but 0x1000 does not, so the caught form belongs
// to some buttons and not to the whole state.
TEST_F(Slot27MovesTest, TheAirAttacksFrameAndItsCaughtForm) {
    const struct {
        u8 jump, caught;
        u16 button;
        u32 frame;
    } rows[] = {{0, 0, 0x0100, 0x12},
                {1, 0, 0x4000, 0x1D},
                {0, 1, 0x0200, 0x2A},
                {1, 1, 0x0100, 0x2C},
                {1, 1, 0x1000, 0x1B}};
    for (const auto& r : rows) {
        SCOPED_TRACE(std::to_string(r.frame));
        place();
        setupEffectPool();
        setRec32(0, S27::kRoutine, 0x00060002);
        setRec8(0, S27::kMoveDirection, r.jump);
        setRec8(0, S27::kCatchState, r.caught != 0 ? 0xFF : 0);
        setRec16(0, S27::kPressedButtons, r.button);
        runOn(0, &slot27StartAirAttack);
        EXPECT_EQ(rec8(0, S27::kSubState), 6);
        EXPECT_EQ(rec8(0, S27::kStance), 4);
        EXPECT_EQ(rec32(0, S27::kFramePointer), frameOf(r.frame));
        EXPECT_EQ(effectsOfType(28).size(), r.caught != 0 && r.button < 0x1000 ? 1u : 0u);
    }
}

// --- the intro and the win poses ---

// The walk-in only against slot 7 with exactly one computer; otherwise the short animation.
TEST_F(Slot27MovesTest, TheWalkInOnlyAgainstSlot7WithOneComputer) {
    // With slot 7 as the opponent the two computer flags must differ: 0 and 1 in either order give
    // the walk-in, two humans or two computers do not. The last row has one computer but the wrong
    // opponent.
    const struct {
        u8 opponentSlot, cpu0, cpu1;
        bool walkIn;
    } rows[] = {{7, 0, 1, true}, {7, 1, 0, true}, {7, 0, 0, false}, {7, 1, 1, false}, {6, 0, 1, false}};
    for (const auto& r : rows) {
        SCOPED_TRACE(std::to_string(r.opponentSlot) + " " + std::to_string(r.cpu0) + std::to_string(r.cpu1));
        place();
        setupEffectPool();
        setRec8(1, S27::kCharacterSlot, r.opponentSlot);
        setRec8(0, S27::kCpuControlled, r.cpu0);
        setRec8(1, S27::kCpuControlled, r.cpu1);
        setRec32(0, S27::kRoutine, 0x00000802);
        // Read before the call because the intro stores the starting position in kSavedX, and the
        // check needs that original value.
        const u32 x = rec32(0, S27::kPosX);
        holdFrame();
        runOn(0, &slot27RoundIntro);
        EXPECT_EQ(rec8(0, S27::kSubState), r.walkIn ? 6 : 2);
        if (!r.walkIn)
            continue;
        EXPECT_EQ(rec32(0, S27::kSavedX), x);
        EXPECT_EQ(rec32(0, S27::kVelX), fx(2.0));
        EXPECT_EQ(effectsOfType(21).size(), 5u);
    }
}

TEST_F(Slot27MovesTest, TheIntroEffectsNeedFiveFree) {
    place();
    setupEffectPool();
    // Takes effects until four are left, one fewer than the intro needs. The assertion inside the
    // loop stops the test if taking fails, since the count would then never fall.
    while (global8(WorkRamGlobals::kEffectPoolCount) > 4)
        ASSERT_TRUE(ask(&takeEffectObject));
    runOn(0, &slot27SpawnIntroEffects);
    // The count is still 4, so the spawn is all or nothing: it does not use up the free objects
    // for part of the set.
    EXPECT_EQ(global8(WorkRamGlobals::kEffectPoolCount), 4);
    setupEffectPool();
    runOn(0, &slot27SpawnIntroEffects);
    const std::vector<EffectCensusEntry> parts = effectsOfType(21); // in address order
    ASSERT_EQ(parts.size(), 5u);
    // The first three taken by address: the lowest 15, the middle 14, the highest 18.
    std::vector<u8> firstThree, all;
    // The full list is kept for the count of subtypes, while 14, 15 and 18 are picked out
    // separately because their address order is checked. Where 16 and 17 end up is left open.
    for (const auto& p : parts) {
        all.push_back(p.subtype);
        if (p.subtype == 14 || p.subtype == 15 || p.subtype == 18)
            firstThree.push_back(p.subtype);
    }
    EXPECT_EQ(firstThree, (std::vector<u8>{15, 14, 18}));
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all, (std::vector<u8>{14, 15, 16, 17, 18}));
}

// Without the full set every pose is the plain one; with it pose 0 draws 2, 10 or 12 from the list
// (9, 6 and 1 in 16).
TEST_F(Slot27MovesTest, TheWinPoseDrawAndThePlainPose) {
    // Thirteen counters cover values 0 to 12, the highest pose expected in the list. The four
    // counts checked below add up to all 16 entries, so no other value can be present.
    u32 counts[13] = {};
    for (u32 i = 0; i < 16; ++i)
        ++counts[read8(chars3Data(D27::kPoseChoice + i))];
    EXPECT_EQ(counts[2], 8u);
    EXPECT_EQ(counts[4], 1u);
    EXPECT_EQ(counts[10], 6u);
    EXPECT_EQ(counts[12], 1u);
    place();
    setGlobal8(WorkRamGlobals::kMatchDecided, 0);
    // Pose 10 is asked for while the match is undecided, and the plain pose with its 60 frame
    // timer comes out instead.
    setRec8(0, S27::kPose, 10);
    setRec32(0, S27::kRoutine, 0x00000A02);
    runOn(0, &slot27WinPose);
    EXPECT_EQ(rec8(0, S27::kSubState), 2) << "the plain pose";
    EXPECT_EQ(rec8(0, S27::kMoveTimer), 60);
    place();
    setGlobal8(WorkRamGlobals::kMatchDecided, 0xFF);
    setRec8(0, S27::kPose, 0);
    // The state long is kept to show that the drawing call changes the pose and nothing in the
    // state.
    const u32 state = rec32(0, S27::kRoutine);
    runOn(0, &slot27WinPose);
    EXPECT_NE(rec8(0, S27::kPose), 0);
    EXPECT_EQ(rec32(0, S27::kRoutine), state) << "the drawn pose runs from the next frame";
    // Set by hand because the draw can give different poses, and the checks below need a known
    // one.
    setRec8(0, S27::kPose, 10);
    runOn(0, &slot27WinPose);
    EXPECT_EQ(rec8(0, S27::kSubState), 2);
    EXPECT_EQ(rec8(0, S27::kStageHoldByte), 0xFF);
    // This global outlives the pair, so it is cleared again for the tests that follow.
    setGlobal8(WorkRamGlobals::kMatchDecided, 0);
}

// The sub-states of a move go up in twos, so 3 falls between two valid entries. It is handled like
// a value past the end of a table: counted once with the assertions off, and fatal with them on,
// with the move's own name in the message.
TEST_F(Slot27MovesTest, AnOddSubStateIsCountedAndDoesNothing) {
    place();
    inMove(kS27DashAttack, 3);
    const u32 before = addressSpaceFaults().calls;
    {
        BadJumpAssertionsOff off;
        runOn(0, &slot27Move0C);
    }
    EXPECT_EQ(addressSpaceFaults().calls, before + 1);
    clearAddressSpaceFaults();
    {
        const board::BadJumpAssertionsOn asserting;
        EXPECT_DEATH(runOn(0, &slot27Move0C), "slot 27 move 0x0C");
    }
}

} // namespace
} // namespace slot27_moves_test
