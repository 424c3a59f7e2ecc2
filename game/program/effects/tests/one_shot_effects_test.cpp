/*
 * Checks three effects that play once and then release their own slot: a puff placed ahead of the
 * player, an effect that takes its look from its owner, and a moving trace in two stages. Each
 * test fills owner fields in emulated memory, gets an effect from a spawner or from make(), and
 * steps it with runEffectObjects(), one call being one frame. Progress is read from the effect's
 * record: the routine byte goes up in twos, and the active byte falls to 0 one run after the last
 * animation ends. Spawners take the owner in gCpu.A6 and answer in A4, D0 and flagResult.
 */
#include "game/program/base/work_ram_globals.h"
#include "game/program/effects/effects_local.h"
#include "game/program/effects/tests/effects_fixture.h"

#include <set>

namespace {

using namespace board;

class OneShotEffectsTest : public EffectsTest {
protected:
    // Builds an effect without its spawner, so a test can pick any type and owner. The start at X
    // 250, Y 60 is what the trace test's later sums count from.
    static BoardAddress make(u8 type, BoardAddress owner) {
        const BoardAddress e = take();
        effects::writeEffectHeader(e, type, 0);
        write16(e + E::kOwner, wordFromAddress(owner));
        write8(e + E::kCoordinateFrame, 8);
        write16(e + E::kX, 250);
        write16(e + E::kY, 60);
        return e;
    }
    // The table begins with 16-bit offsets counted from its own start, one per animation. Any of
    // the first three frames is accepted: with 8-byte frames the pointer must lie from first up to
    // first + 23.
    static bool playsAnimation(BoardAddress e, u32 table, u32 number, u32 frameSize) {
        const BoardAddress first = effectsData(table) + read16(effectsData(table + 2 * number));
        const BoardAddress frame = read32(e + E::kFramePointer);
        return frame >= first && frame < first + 3 * frameSize;
    }
    // Runs until `e` leaves routine `routine`; the passes it took.
    static u32 passesIn(BoardAddress e, u8 routine, u32 most = 80) {
        // The cap of 80 ends the loop for an effect that never leaves its routine, so the caller's
        // count check fails instead of the test hanging.
        u32 passes = 0;
        while (read8(e + E::kActive) != 0 && read8(e + E::kRoutine) == routine && passes < most) {
            runEffectObjects();
            ++passes;
        }
        return passes;
    }
};

TEST_F(OneShotEffectsTest, SpawnEffect29PlacesThePuffAheadOfThePlayerAndAboveIt) {
    for (const u8 facing : {0, 1}) {
        std::set<s32> ahead, up;
        write8(player(0) + E::kFacing, facing);
        write8(player(0) + E::kDisplayPriority, 6);
        for (u32 n = 0; n < 64; ++n) {
            // A fresh pool on each round keeps 64 spawns from running out of slots.
            setupEffectPool();
            gCpu.A6 = player(0);
            spawnEffect29();
            ASSERT_EQ(gCpu.flagResult, 1);
            EXPECT_EQ(gCpu.D0, 1u);
            EXPECT_EQ(gCpu.A6, player(0));
            const BoardAddress e = gCpu.A4;
            EXPECT_EQ(read8(e + E::kObjectType), 29);
            EXPECT_EQ(read8(e + E::kObjectSubtype), 0);
            EXPECT_EQ(read8(e + E::kFacing), facing);
            EXPECT_EQ(read8(e + E::kDisplayPriority), 6);
            EXPECT_EQ(read8(e + E::kCoordinateFrame), 8);
            const s32 dx = static_cast<s16>(read16(e + E::kX) - 200);
            // Facing 0 looks toward lower X, so the sign is turned to make both facings give a
            // positive distance. With the player at X 200, an effect at X 100 has dx -100 and
            // counts as 100 ahead, inside the allowed 92 to 107.
            ahead.insert(facing == 0 ? -dx : dx);
            up.insert(static_cast<s16>(read16(e + E::kY) - 40));
        }
        EXPECT_GE(*ahead.begin(), 0x5C);
        EXPECT_LE(*ahead.rbegin(), 0x6B);
        EXPECT_GE(*up.begin(), 0);
        EXPECT_LE(*up.rbegin(), 15);
        // More than four distinct values in 64 spawns shows that the offsets vary; a constant
        // offset would pass the range checks alone.
        EXPECT_GT(ahead.size(), 4u);
        EXPECT_GT(up.size(), 4u);
    }
    // No slot free: nothing changes.
    while (take() != 0) {
    }
    // Marker values that a successful spawn would overwrite, so finding them unchanged proves the
    // failed call left both registers alone.
    gCpu.A4 = 0x1234;
    gCpu.D0 = 7;
    gCpu.A6 = player(0);
    spawnEffect29();
    EXPECT_EQ(gCpu.flagResult, 0);
    EXPECT_EQ(gCpu.A4, 0x1234u);
    EXPECT_EQ(gCpu.D0, 7u);
}

TEST_F(OneShotEffectsTest, TheRisingPuffClimbsFourAFrameAndEndsAFrameAfterItsLastFrame) {
    gCpu.A6 = player(0);
    spawnEffect29();
    const BoardAddress e = gCpu.A4;
    runEffectObjects();
    EXPECT_EQ(read8(e + E::kShowDuringOverride), 1);
    EXPECT_TRUE(playsAnimation(e, EffectsData::kEffectAnimationTable, 0x23, 8));
    // Height is sampled after the set-up run, so the next run alone accounts for the 4. A larger Y
    // is higher here.
    const u16 y = read16(e + E::kY);
    runEffectObjects();
    EXPECT_EQ(read16(e + E::kY), y + 4);
    // Three frames of two: the end flag is seen on the fifth run (still shown), released on the next.
    EXPECT_EQ(passesIn(e, 2) + 1, 5u);
    EXPECT_EQ(read8(e + E::kRoutine), 4);
    runEffectObjects();
    EXPECT_EQ(read8(e + E::kActive), 0);
}

TEST_F(OneShotEffectsTest, TheLargeObjectEffectTakesItsOwnersLookAndShowsUntilItsAnimationEnds) {
    const BoardAddress owner = player(1);
    write8(owner + E::kPaletteMode, 0x22);
    write8(owner + E::kPaletteNumber, 0x33);
    write8(owner + E::kStageYFlag, 1);
    write32(owner + E::kSpriteAttributeOr, 0x11223344);
    write16(owner + E::kWord26, 0x0005);
    const BoardAddress e = make(31, owner);
    // The effect's 0 differs from its owner's 4, so the 4 read back below must have been taken
    // from the owner during set-up.
    write8(e + E::kCoordinateFrame, 0);
    write8(owner + E::kCoordinateFrame, 4);
    runEffectObjects();
    EXPECT_EQ(read8(e + E::kPaletteMode), 0x22);
    // The owner's palette number 0x33 is not taken over, unlike its palette mode.
    EXPECT_EQ(read8(e + E::kPaletteNumber), 1);
    EXPECT_EQ(read8(e + E::kDisplayPriority), 0);
    EXPECT_EQ(read8(e + E::kCoordinateFrame), 4);
    EXPECT_EQ(read8(e + E::kStageYFlag), 1);
    EXPECT_EQ(read16(e + E::kSpriteAttributeOr), 0x3344);
    EXPECT_EQ(read16(e + E::kWord26), 0x0005);
    EXPECT_EQ(read16(e + E::kSpriteAttributeOr2), 0x6000);
    EXPECT_TRUE(playsAnimation(e, EffectsData::kLargeObjectEffectAnimations, 0, 8));
    EXPECT_EQ(read8(e + E::kOnScreen), 1) << "shown from its first frame";
    EXPECT_EQ(passesIn(e, 2), 5u);
    EXPECT_EQ(read8(e + E::kOnScreen), 1) << "its last frame is still shown";
    runEffectObjects();
    EXPECT_EQ(read8(e + E::kActive), 0);
}

TEST_F(OneShotEffectsTest, TheProjectileTraceStandsStillInItsOwnersHitStopAndWhileTheActionIsFrozen) {
    const BoardAddress e = make(37, player(0));
    // Speeds are 16.16 fixed point: 0x10000 is one whole pixel a frame, which takes X from 250 to
    // 251 in the set-up run.
    write32(e + E::kVelX, 0x10000);
    write32(e + E::kVelY, 0x8000);
    runEffectObjects();
    EXPECT_EQ(read8(e + ProjectileTraceField::kFirstStageLeft), 31)
        << "the first stage runs in the set-up frame";
    EXPECT_EQ(read16(e + E::kX), 251);
    EXPECT_TRUE(playsAnimation(e, EffectsData::kProjectileEffectAnimations, 0x0C, 20));
    // Hit stop and the action freeze are tried one at a time, so each must hold the trace by
    // itself.
    for (const auto& [hitStop, freeze] : {std::pair<u8, u8>{3, 0}, {0, 1}}) {
        write8(player(0) + PlayerField::kHitStopTimer, hitStop);
        write8(workRamGlobal(WorkRamGlobals::kActionFreeze), freeze);
        // The position is kept as a long, so a move in the fraction alone would be noticed too.
        const u32 x = read32(e + E::kPosX), frame = read32(e + E::kFramePointer);
        const u8 timer = read8(e + E::kFrameTimer);
        for (u32 n = 0; n < 3; ++n) {
            // Cleared before each run, so a 1 afterwards can only come from that run.
            write8(e + E::kOnScreen, 0);
            runEffectObjects();
        }
        EXPECT_EQ(read8(e + ProjectileTraceField::kFirstStageLeft), 31);
        EXPECT_EQ(read32(e + E::kPosX), x);
        EXPECT_EQ(read32(e + E::kFramePointer), frame);
        EXPECT_EQ(read8(e + E::kFrameTimer), timer);
        EXPECT_EQ(read8(e + E::kOnScreen), 1) << "still drawn";
    }
    write8(player(0) + PlayerField::kHitStopTimer, 0);
    write8(workRamGlobal(WorkRamGlobals::kActionFreeze), 0);
    // The count stood at 31 after set-up and the held frames did not use it up. One move in set-up
    // and 31 here give X = 250 + 32 = 282.
    EXPECT_EQ(passesIn(e, 2), 31u);
    EXPECT_EQ(read16(e + E::kX), 250 + 32);
    EXPECT_TRUE(playsAnimation(e, EffectsData::kProjectileEffectAnimations, 0x11, 20));
    // The second stage moves on until its animation ends.
    write8(player(0) + PlayerField::kHitStopTimer, 2);
    runEffectObjects();
    EXPECT_EQ(read16(e + E::kX), 250 + 32);
    write8(player(0) + PlayerField::kHitStopTimer, 0);
    const u32 second = passesIn(e, 4);
    EXPECT_GT(second, 0u);
    EXPECT_LT(second, 10u);
    // One pixel for each pass, the pass that leaves routine 4 included.
    EXPECT_EQ(read16(e + E::kX), 250 + 32 + second);
    runEffectObjects();
    EXPECT_EQ(read8(e + E::kActive), 0);
}

} // namespace
