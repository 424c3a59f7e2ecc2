/*
 * Steps the floor wave, the bouncing throw, the bomb, the straight type-33 throw and the rush
 * frame by frame and checks motion, phase changes and release against worked values. Record 0 owns
 * the objects; record 1, where needed, is the opponent. Tests push an object into a phase by
 * writing its position or state bytes, then call frame() and read the slot back. A new routine
 * value takes effect one frame later, because the object enters its routine table once per frame;
 * hence the pairs of frame() calls.
 */
#include "game/program/players/projectiles/projectile_type_fields.h"
#include "game/program/players/projectiles/tests/projectile_test_fixture.h"
#include "tests/support/effect_census.h"

namespace {

using namespace board;
using namespace fight;

using PT = ProjectileTypeField;

class ThrownTest : public ProjectilesTest {
protected:
    static void ownerState(u32 state) { setRec32(0, F::kRoutine, state); }
    // Positions and speeds are 16.16 fixed point, the form px() gives, so fractions such as 14.5
    // compare exactly.
    static s32 posY(BoardAddress o) { return static_cast<s32>(read32(o + P::kPosY)); }
    static s32 velY(BoardAddress o) { return static_cast<s32>(read32(o + P::kVelY)); }
    // Record 1 standing far off as record 0's opponent, its frame without an attack.
    static void opponentAway() {
        thrower(1, 700, 0, 0);
        setRec16(0, F::kOpponent, wordFromAddress(record(1)));
    }
};

TEST_F(ThrownTest, AFloorWaveRunsOnItsOwnersFloorAndEndsTheFrameAfterTheOwnersMove) {
    setRec16(0, F::kFloorY, 52);
    setRec16(0, F::kY, 90);
    ownerState(0x00100002);
    // Strength 2 gives 2 / 2 + 2 = 3 hits.
    setRec8(0, F::kStrength, 2);
    gCpu.A6 = record(0);
    spawnFloorWave();
    const BoardAddress wave = gCpu.A4;
    EXPECT_EQ(read16(wave + P::kHitsLeft), 3);
    EXPECT_EQ(rec8(0, F::kProjectileCount), 1);
    frame();
    EXPECT_EQ(y(wave), 52);
    EXPECT_EQ(effectsOfType(57).size(), 2u) << "two followers";
    const s32 start = posX(wave);
    frames(3);
    EXPECT_EQ(posX(wave) - start, 3 * px(9.0));
    EXPECT_EQ(y(wave), 52) << "y never changes";
    // The wave compares the owner's low three state bytes with 0x100002. With 2 there, this frame
    // sets routine 4; the link is cleared when the vanish starts one frame later.
    ownerState(0x00000002);
    frame();
    EXPECT_EQ(read8(wave + P::kRoutine), 4) << "ends with the owner's move";
    frame();
    EXPECT_EQ(active(wave), 2) << "runs on harmless";
    EXPECT_EQ(rec16(0, F::kProjectileLink), 0);
    u32 ran = 0;
    while (active(wave) != 0 && ran < 200) {
        frame();
        ++ran;
    }
    ASSERT_EQ(active(wave), 0) << "the far test releases it";
    EXPECT_EQ(rec8(0, F::kProjectileCount), 0);
}

TEST_F(ThrownTest, AFloorWaveNeedsAFreeSlot) {
    for (u32 n = 0; n < kProjectileSlotsPerSide; ++n)
        spawn(1);
    const u8 count = rec8(0, F::kProjectileCount);
    gCpu.A6 = record(0);
    spawnFloorWave();
    EXPECT_EQ(rec8(0, F::kProjectileCount), count);
}

// A type-14 throw that comes down (or meets an attack) bounces twice, harmless, and is released.
TEST_F(ThrownTest, AType14ThrowThatEndsBouncesTenThenTwoAndIsReleased) {
    opponentAway();
    const BoardAddress o = spawn(14, 0, 0, 0, 0);
    frame();
    // 39 is one below the ground of 40, so the next flight frame ends the throw; the bounce starts
    // on the frame after that.
    write16(o + P::kY, 39);
    frame();
    ASSERT_EQ(read8(o + P::kRoutine), 4);
    frame();
    EXPECT_EQ(velY(o), px(10.0));
    frame();
    EXPECT_EQ(velY(o), px(9.0)) << "then gravity 1.0";
    EXPECT_EQ(rec16(0, F::kProjectileLink), 0);
    u32 steps = 0;
    while (read8(o + P::kSubState) == 2 && steps < 100) {
        frame();
        ++steps;
    }
    ASSERT_EQ(read8(o + P::kSubState), 4);
    EXPECT_EQ(y(o), 40);
    EXPECT_EQ(velY(o), px(2.0));
    while (active(o) != 0 && steps < 200) {
        frame();
        ++steps;
    }
    EXPECT_EQ(active(o), 0);
    EXPECT_EQ(rec8(0, F::kProjectileCount), 0);
}

TEST_F(ThrownTest, AType14ThrowThatMeetsTheOtherPlayersAttackVanishesHarmless) {
    opponentAway();
    const BoardAddress o = spawn(14, 0, 0, 0, 0);
    frame();
    // The hit pass's last pair, as a battle frame leaves it.
    setGlobal16(WorkRamGlobals::kCurrentAttacker, static_cast<u16>(wordFromAddress(record(0))));
    setGlobal16(WorkRamGlobals::kCurrentDefender, static_cast<u16>(wordFromAddress(record(1))));
    // Record 1 swings its attack (stored at -40, 56 for facing 0) where the throw flies.
    const u32 swing = TestDataArea::take(0x14);
    writeConvertedByte(swing + PT::kPlayerFrameAttack, 1);
    setRec32(1, F::kFramePointer, convertedDataAddress(swing));
    setRec16(1, F::kX, 300);
    // The attack point is x 300 - 40 = 260, y 40 + 56 = 96; the throw is put at 270, 96, ten
    // pixels from it.
    write32(o + P::kPosX, static_cast<u32>(300 - 40 + 10) << 16);
    write32(o + P::kPosY, static_cast<u32>(40 + 56) << 16);
    frame();
    EXPECT_EQ(read8(o + P::kRoutine), 4) << "met the attack in the air";
    frame();
    EXPECT_EQ(active(o), 2) << "harmless while it bounces";
    EXPECT_EQ(velY(o), px(10.0));
    u32 steps = 0;
    while (active(o) != 0 && steps < 100) {
        EXPECT_NE(active(o), 1);
        frame();
        ++steps;
    }
    EXPECT_EQ(active(o), 0);
}

TEST_F(ThrownTest, ABombRisesSixteenLandsOnItsTwentyThirdStepRollsAndExplodesWithThreeEffects) {
    setRec16(0, F::kY, 40);
    const BoardAddress bomb = spawn(24);
    setRec8(0, F::kProjectileCount, 0);
    frame();
    EXPECT_EQ(posY(bomb), (41 << 16) + px(16.0)) << "from 41, 16 up";
    frame();
    EXPECT_EQ(posY(bomb), (41 << 16) + px(16.0) + px(14.5));
    frame();
    EXPECT_EQ(posY(bomb), (41 << 16) + px(16.0) + px(14.5) + px(13.0));
    // Height after n steps is 41 + 16n - 0.75n(n - 1): step 22 gives 46.5, still above 40, and
    // step 23 gives 29.5, which lands.
    frames(19);
    EXPECT_EQ(read8(bomb + P::kStep), 0) << "22 steps: still in the air";
    frame();
    EXPECT_EQ(read8(bomb + P::kStep), 2) << "landed on the 23rd";
    EXPECT_EQ(posY(bomb), 40 << 16);
    EXPECT_TRUE(effectsOfType(59).empty());
    u32 steps = 0;
    while (read8(bomb + P::kStep) == 2 && steps < 50) {
        frame();
        ++steps;
    }
    EXPECT_EQ(read8(bomb + P::kStep), 4);
    EXPECT_EQ(effectsOfType(59).size(), 3u);
    while (active(bomb) != 0 && steps < 100) {
        frame();
        ++steps;
    }
    EXPECT_EQ(active(bomb), 0) << "released after its explosion";
}

TEST_F(ThrownTest, AnyHitOrCollisionEndsABomb) {
    const BoardAddress bomb = spawn(24);
    frame();
    // The low byte is the routine, 2, and the next one the sub-state, 6: a bomb in one of its
    // struck modes.
    write32(bomb + P::kRoutine, 0x602);
    frame();
    EXPECT_EQ(read8(bomb + P::kRoutine), 4);
    EXPECT_EQ(active(bomb), 2);
    // One frame for endBomb, which sets routine 6, and one for the release.
    frames(2);
    EXPECT_EQ(active(bomb), 0);
}

TEST_F(ThrownTest, AStraightType33ThrowLeavesItsLandingPointInItsOwnerWhateverEndedIt) {
    for (bool hit : {false, true}) {
        SCOPED_TRACE(hit);
        setupProjectilePools();
        opponentAway();
        setRec16(0, F::kFloorY, 40);
        const BoardAddress o = spawn(33, 6);
        frame();
        EXPECT_EQ(read8(o + P::kPower), 21);
        // Either the routine is set to 4 directly, or y is put on the floor: the straight rows
        // have no vertical speed, so it stays at 40 and meets the <= 40 test.
        if (hit)
            write32(o + P::kRoutine, 4);
        else
            write16(o + P::kY, 40);
        u32 steps = 0;
        s16 lastX = 0, lastY = 0;
        while (active(o) != 0 && steps < 10) {
            // Read before the frame, since the slot is free after the last one. The ending steps
            // don't move the object, so these are the values that the release writes.
            lastX = x(o);
            lastY = y(o);
            frame();
            ++steps;
        }
        ASSERT_EQ(active(o), 0);
        EXPECT_EQ(static_cast<s16>(rec16(0, F::kLandingX)), lastX);
        EXPECT_EQ(static_cast<s16>(rec16(0, F::kLandingY)), lastY);
    }
}

TEST_F(ThrownTest, ARushEntersBehindTheScreenEdgeAndIsHitTestedOffScreen) {
    const BoardAddress o = spawn(35);
    frame();
    // It starts 64 pixels left of the shown x and has already moved 32, which gives -32 with the
    // shown x at 0.
    EXPECT_LT(x(o), 0) << "from behind the left edge";
    EXPECT_EQ(y(o), 0x100);
    EXPECT_EQ(queued(0), 1);
    u32 steps = 0;
    while (active(o) != 0 && steps < 100) {
        frame();
        ++steps;
    }
    EXPECT_EQ(active(o), 0) << "released by its wide far test";
    EXPECT_GT(steps, 20u);
}

} // namespace
