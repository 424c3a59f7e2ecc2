/*
 * Checks how players move and turn, partly through whole battle frames driven by raw input and
 * partly by calling single routines on fields set by hand. Positions, speeds and accelerations are
 * 16.16 fixed point, so 0x00010000 is one pixel, and kX and kY read the whole pixels. Routines
 * called directly answer in D0, in flags or in record fields, and some take arguments in registers
 * that the test loads first.
 */
#include "game/program/base/work_ram_globals.h"
#include "game/program/players/player_core.h"
#include "game/program/players/testing/fight_tools.h"
#include "game/program/services/sound_requests.h"

namespace {

using namespace board;
using namespace fight;
using F = PlayerField;

using MovementTest = PlayersTest;

// The write index points just past the newest request, so that request starts one request size
// before it. The result has a meaning once a sound has been requested.
u16 lastSoundCode() {
    const u16 write = read16(workRamGlobal(WorkRamGlobals::kWriteIndex));
    const u16 last =
        static_cast<u16>((write - SoundRequest::kSize) % kSoundRequestRingBytes); // a byte offset
    return read16(workRamGlobal(WorkRamGlobals::kRing) + last + SoundRequest::kCode);
}

TEST_F(MovementTest, TheNeutralWalksForwardAtThreeAndBackAtTwoAndAHalf) {
    struct Case {
        u16 input; // relative: 2 front, 1 back (facing 1 swaps the raw bits)
        s32 perFrame;
    } const cases[] = {{0x0001, 3 << 16}, {0x0002, -(5 << 15)}};
    // 3 << 16 is 3 pixels forward and -(5 << 15) is -163840, or 2.5 pixels back. The first battle
    // frame just leaves idle, so steps are measured from the next one on.
    for (const Case& c : cases) {
        makePair();
        setRec16(0, F::kRawInput, c.input);
        battleFrame(); // idle sees the direction and starts the walk
        ASSERT_EQ(rec8(0, F::kAction), 4) << c.input;
        for (u32 i = 0; i < 3; ++i) {
            const u32 before = rec32(0, F::kPosX);
            EXPECT_EQ(battleFrame(), "");
            EXPECT_EQ(static_cast<s32>(rec32(0, F::kPosX) - before), c.perFrame) << c.input;
        }
    }
}

TEST_F(MovementTest, AStraightJumpLandsOnTheFortySeventhAirborneFrameWithTheLandingSound) {
    makePair();
    setRec16(0, F::kRawInput, 0x0008);
    battleFrame();
    ASSERT_EQ(rec32(0, F::kRoutine), 0x00060002u);
    setRec16(0, F::kRawInput, 0);
    u32 guard = 0;
    while (rec8(0, F::kSubState) == 0 && guard++ < 100)
        battleFrame();
    ASSERT_EQ(rec8(0, F::kSubState), 2);
    ASSERT_EQ(rec8(0, F::kAirborne), 1);
    EXPECT_EQ(rec32(0, F::kVelY), 0x00072000u);
    EXPECT_EQ(rec32(0, F::kAccelY), 0xFFFFB000u);
    // The jump starts at 7.125 pixels a frame and loses 0.3125 each frame. Moving first and
    // slowing down after, the height is 7.125 * 46 - 0.3125 * 1035, about 4.3 pixels, after 46
    // frames and about -2.9 after 47, so frame 47 lands.
    u32 airborneFrames = 0;
    while (rec8(0, F::kAirborne) != 0 && airborneFrames < 100) {
        EXPECT_EQ(battleFrame(), "");
        ++airborneFrames;
    }
    EXPECT_EQ(airborneFrames, 47u);
    EXPECT_EQ(rec16(0, F::kY), 40);
    EXPECT_EQ(rec8(0, F::kSubState), 4);
    EXPECT_EQ(lastSoundCode(), 0x230);
}

TEST_F(MovementTest, TheFloorTestNeedsTheFeetBelowTheFloor) {
    makePair();
    setRec16(0, F::kY, 40);
    setRec32(0, F::kVelY, 0);
    // At y 40 without speed the compare with the floor comes out equal: zero result, no carry. One
    // pixel lower, at 39, it borrows, and that carry reports the landing.
    runOn(0, &moveAirborneAndTestFloor);
    EXPECT_EQ(gCpu.flagResult, 0);
    EXPECT_EQ(gCpu.flagCarry, 0);
    setRec32(0, F::kVelY, 0xFFFF0000u);
    runOn(0, &moveAirborneAndTestFloor);
    EXPECT_NE(gCpu.flagCarry, 0);
}

TEST_F(MovementTest, StunLimitCapAndTheKnockbackSlide) {
    makePair();
    // The sums would be 210 and 230; both are held at 200. The amount to add goes in through D8.
    for (const auto& [limit, add] : {std::pair<u8, u8>{190, 20}, {130, 100}}) {
        setRec8(0, F::kStunLimit, limit);
        gCpu.D8 = add;
        runOn(0, &raiseStunLimit);
        EXPECT_EQ(rec8(0, F::kStunLimit), 200) << int(limit);
    }
    setRec8(0, F::kFacing, 1);
    setRec8(0, F::kSlideCounter, 31);
    const s16 start = static_cast<s16>(rec16(0, F::kX));
    u32 frames = 0;
    while (rec8(0, F::kSlideCounter) != 0) {
        runOn(0, &applyKnockbackSlide);
        ++frames;
    }
    EXPECT_EQ(frames, 31u);
    EXPECT_EQ(start - static_cast<s16>(rec16(0, F::kX)), 240); // backward for facing 1
}

TEST_F(MovementTest, AProjectileOfTheOtherSideStartsTheGuardOnlyOnTheLowSide) {
    // The projectile stands at 464 in one case and 624 in the other, with back held in both.
    // kByte2C6 ends at 1 either way, so D0 is what tells them apart.
    for (const auto& [dx, guards] : {std::pair<s16, bool>{-80, true}, {80, false}}) {
        makePair();
        setRec16(0, F::kInputWord, 0x0001); // back held
        setRec8(1, F::kCounterHittable, 0);
        const BoardAddress slot = workRamGlobal(WorkRamGlobals::kProjectileSlotsSide1);
        write8(slot, 1);
        write8(slot + F::kPlayerSide, 1);
        write16(slot + F::kX, static_cast<u16>(544 + dx));
        runOn(0, &testProximityGuard);
        EXPECT_EQ(gCpu.D0, guards ? 1u : 0u) << dx;
        EXPECT_EQ(rec8(0, F::kByte2C6), 1);
        write8(slot, 0);
    }
}

TEST_F(MovementTest, AProjectileWalkStopsAtItsLastFrame) {
    makePair();
    setRec16(0, F::kInputWord, 0x0001);
    setRec16(1, F::kX, 1000); // the opponent far away and not attacking
    // A type-23 projectile of side 1 whose animation's last frame has no attack; the data after
    // it is a frame that would reach the player.
    const BoardAddress frames = FrameBuilder().last(4).frame({.duration = 4, .attack = 1}).build();
    // A box set made by hand: the word at offset 2 says the entries begin at 0x10, and with 32
    // bytes to an entry the reach of entry 1 lies at 0x10 + 32 + 4 = 0x34.
    const u32 header = TestDataArea::take(0x60);
    writeConvertedWord(header + 2, 0x10);
    writeConvertedWord(header + 0x10 + 32 + 4, 100); // entry 1: reach 100
    const BoardAddress slot = workRamGlobal(WorkRamGlobals::kProjectileSlotsSide1);
    write8(slot + 2, 23);
    write8(slot + F::kPlayerSide, 1);
    write16(slot + F::kX, 700);
    write32(slot + F::kFramePointer, frames);
    write32(slot + F::kBoxSetHeader, convertedDataAddress(header));
    gCpu.A6 = record(0);
    gCpu.A4 = slot;
    testProjectileThreat();
    EXPECT_EQ(gCpu.D0, 0u);
    // The same frame first: it reaches.
    write32(slot + F::kFramePointer, frames + 0x14);
    gCpu.A4 = slot;
    testProjectileThreat();
    EXPECT_EQ(gCpu.D0, 1u);
}

TEST_F(MovementTest, ForwardMoversAndTheScreenLimits) {
    makePair();
    setRec32(0, F::kPosX, 0x02200000);
    setRec32(0, F::kVelX, 0x1000);
    setRec32(0, F::kAccelX, 0xFFFFE000u);
    setRec32(0, F::kPosY, 0x00280000);
    setRec32(0, F::kVelY, 0x00010000);
    setRec32(0, F::kAccelY, 0xFFFF8000u);
    // The move uses the old speeds, then adds the accelerations. Forward speed would become 0x1000
    // - 0x2000, below zero, so it and its acceleration are cleared; the vertical speed just halves
    // to 0x8000.
    runOn(0, &moveForwardXY);
    EXPECT_EQ(rec32(0, F::kPosX), 0x02201000u);
    EXPECT_EQ(rec32(0, F::kVelX), 0u);
    EXPECT_EQ(rec32(0, F::kAccelX), 0u);
    EXPECT_EQ(rec32(0, F::kPosY), 0x00290000u);
    EXPECT_EQ(rec32(0, F::kVelY), 0x00008000u);

    // The low edge of the body exactly on the screen edge is held (e = 0).
    setRec16(0, F::kX, static_cast<u16>(448 + 24));
    runOn(0, &keepOnScreen);
    EXPECT_EQ(rec8(0, F::kEdgeContact), 1);
    // The body reaches 24 pixels to either side and the view spans 448 to 832. From 458 the player
    // is put back to 472, and from 837 to 808.
    setRec16(0, F::kX, static_cast<u16>(448 + 10));
    runOn(0, &keepOnScreen);
    EXPECT_EQ(rec16(0, F::kX), 448 + 24);
    setRec16(0, F::kX, static_cast<u16>(448 + 384 + 5));
    runOn(0, &keepOnScreen);
    EXPECT_EQ(rec16(0, F::kX), 448 + 384 - 24);
    EXPECT_EQ(rec8(0, F::kEdgeContact), 2);
}

TEST_F(MovementTest, OpponentsAndFacing) {
    makePair();
    PlayerRecordBuilder(2).x(700).build();
    PlayerRecordBuilder(3).x(600).build();
    gCpu.A0 = record(0);
    gCpu.A1 = record(2);
    gCpu.A2 = record(3);
    // Record 3 at 600 stands nearer to record 0 than record 2 at 700, so it is chosen and the
    // reselect timer starts at 30.
    selectNearestOpponent();
    EXPECT_EQ(rec16(0, F::kOpponent), wordFromAddress(record(3)));
    EXPECT_EQ(rec8(0, board::PlayerField::kOpponentReselectTimer), 30);
    // Kept for 30 frames while both live; at once when one is down.
    setRec16(3, F::kX, 900);
    selectNearestOpponent();
    EXPECT_EQ(rec16(0, F::kOpponent), wordFromAddress(record(3)));
    setRec16(3, F::kVitality, 0xFFFF);
    selectNearestOpponent();
    EXPECT_EQ(rec16(0, F::kOpponent), wordFromAddress(record(2)));
    // No turn within 24 pixels.
    setRec16(0, F::kOpponent, wordFromAddress(record(1)));
    setRec8(0, F::kSavedFacing, 0);
    setRec16(1, F::kX, static_cast<u16>(rec16(0, F::kX) + 24));
    gCpu.A0 = record(0);
    updateSavedFacing();
    EXPECT_EQ(rec8(0, F::kSavedFacing), 0);
    setRec16(1, F::kX, static_cast<u16>(rec16(0, F::kX) + 25));
    updateSavedFacing();
    EXPECT_EQ(rec8(0, F::kSavedFacing), 1);
}

} // namespace
