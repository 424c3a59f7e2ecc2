#include "game/program/base/address_space.h"
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/chars2/testing/chars2_fixture.h"
#include "game/program/chars3/chars3_data.h"
#include "game/program/chars3/slot26_character.h"
#include "game/program/flow/services/object_pools.h"
#include "game/program/players/gauge.h"
#include "game/program/players/players_data.h"

#include <gtest/gtest.h>

namespace {

using namespace board;
using D26 = Slot26Data;
using S26 = Slot26Field;

// Slot 26's moves run phase by phase on record 0 of a pair; a test sets the cue and the frame
// timer a phase waits for (a long frame timer keeps the animation on its frame).
class Slot26MovesTest : public chars2::Chars2Test {
protected:
    static u32 long26(u32 offset) { return read32(chars3Data(offset)); }
    static void place(u8 strength = 0) {
        makePair();
        setRec8(0, S26::kCharacterSlot, 26);
        setRec8(0, S26::kStrength, strength);
        setRec16(0, S26::kGauge, 0);
    }
    static void inMove(u8 move, u8 phase) {
        setRec32(0, S26::kRoutine, 0x000E0002u | static_cast<u32>(phase) << 24);
        setRec8(0, S26::kWakeUpMove, move);
    }
    static void holdFrame() {
        setRec8(0, S26::kFrameCue, 0);
        setRec8(0, S26::kFrameTimer, 50);
        setRec8(0, S26::kAnimationEnded, 0);
    }
    static BoardAddress set1(u32 n) {
        const BoardAddress table = rec32(0, S26::kAnimationTable1);
        return table + static_cast<u32>(static_cast<s16>(read16(table + 2 * n)));
    }
    static s16 y() { return static_cast<s16>(rec16(0, S26::kY)); }
};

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
    for (u32 s = 0; s < 3; ++s) {
        EXPECT_EQ(read8(chars3Data(D26::kMove1AImpact + s)), 0x51 + s);
        EXPECT_EQ(read16(chars3Data(D26::kMove20Hold + 2 * s)), 110 + 34 * s);
        EXPECT_EQ(read8(chars3Data(D26::kMove20LeapTime + s)), 14 + 2 * s);
    }
}

// The hops open locked with the strength's row (x by the facing), its gauge and animation.
TEST_F(Slot26MovesTest, TheHoppingStrikesOpenWithTheirStrengthsRow) {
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
        setRec8(0, S26::kAirborne, 1);
        setRec16(0, S26::kY, kFloor + 1);
        setRec32(0, S26::kVelY, fx(-4.0));
        holdFrame();
        runOn(0, &slot26Move18);
        ASSERT_EQ(rec8(0, S26::kSubState), 4);
        EXPECT_EQ(y(), kFloor);
        EXPECT_EQ(rec32(0, S26::kFramePointer), set1(0x33 + s / 2));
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
    setRec32(0, S26::kVelX, fx(3.0));
    const u32 x0 = rec32(0, S26::kPosX);
    runOn(0, &slot26Move1A);
    EXPECT_EQ(rec32(0, S26::kPosX), x0 + fx(3.0)) << "cue 0 slides";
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

TEST_F(Slot26MovesTest, AnOddSubStateIsCountedAndDoesNothing) {
    place();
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
    EXPECT_DEATH(runOn(0, &slot26Move20), "slot 26 move 0x20");
}

} // namespace
