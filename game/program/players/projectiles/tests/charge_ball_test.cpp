/*
 * Spawns charge balls in board memory and follows them frame by frame through the hold beside the
 * thrower, the flight, the return after a send-back and the charge effects. A test prepares record
 * 0 as the thrower, passes an address in gCpu.A6, calls a spawner and takes the new object from
 * gCpu.A4. After that frame() does the work and the test compares the ball's fields with those of
 * the thrower's record. Loops over several cases rebuild the projectile pool each time, so a ball
 * of one case cannot be counted in the next.
 */
#include "game/program/effects/effects.h"
#include "game/program/players/projectiles/projectile_type_fields.h"
#include "game/program/players/projectiles/tests/projectile_test_fixture.h"
#include "tests/support/effect_census.h"

namespace {

using namespace board;
using namespace fight;

using PT = ProjectileTypeField;

class ChargeBallTest : public ProjectilesTest {
protected:
    // A ball of the pair spawner (not enhanced) from record 0 at x 100 facing `facing`.
    static BoardAddress pairBall(u8 strength, u8 facing = 1) {
        // The spawner finds its thrower through A6 and reports the ball in A4, so the record must
        // be ready before the call. When a partner ball is made too, A4 names that second ball.
        thrower(0, 100, facing, strength);
        gCpu.A6 = record(0);
        spawnProjectile9Pair();
        return gCpu.A4;
    }
};

TEST_F(ChargeBallTest, ABallSlidesOutByItsChargeOffsetsBeforeItFlies) {
    // The hold lasts 10 + 2 x strength frames: 10, 14 and 18 for strengths 0, 2 and 4. The last
    // case repeats strength 0 facing the other way.
    struct Case {
        u8 strength, facing;
        u32 held;
    } const cases[] = {{0, 1, 10}, {2, 1, 14}, {4, 1, 18}, {0, 0, 10}};
    // Distance from the thrower's x after each held frame. The 18 entries just cover the hold of
    // strength 4, so a longer hold needs more entries or the lookup runs past the end.
    static constexpr s16 kSlideX[] = {0,  10,  21,  30,  39,  50,  60,  70,  81,
                                      91, 101, 112, 122, 132, 143, 153, 163, 174};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "strength " << int(c.strength) << " facing " << int(c.facing));
        setupProjectilePools();
        setupEffectPool();
        const BoardAddress ball = pairBall(c.strength, c.facing);
        frame(); // set-up
        for (u32 step = 0; step < c.held; ++step) {
            // The step is read before the frame runs, so the last pass still sees 0 although its
            // frame is the one that moves the ball on to step 2.
            EXPECT_EQ(read8(ball + P::kStep), 0) << "held, step " << step;
            frame();
            // Facing 0 mirrors the slide: at step 1 the ball is at 110 with facing 1 and at 90
            // with facing 0.
            EXPECT_EQ(x(ball), 100 + (c.facing != 0 ? kSlideX[step] : -kSlideX[step])) << step;
            EXPECT_EQ(y(ball), 40 + 0x42);
        }
        EXPECT_EQ(read8(ball + P::kStep), 2) << "flying";
        const s16 before = x(ball);
        frame();
        EXPECT_NE(x(ball), before);
    }
}

TEST_F(ChargeBallTest, ABallHeldWhenItsThrowerIsInterruptedIsReleasedAtOnce) {
    const BoardAddress ball = pairBall(4);
    frames(3);
    // The flag goes on the thrower's record, not on the ball. Only three frames have run, far
    // fewer than strength 4 holds, so the release cannot come from the hold ending.
    setRec8(0, F::kProjectileCancel, 1);
    frame();
    frame();
    EXPECT_EQ(active(ball), 0);
    EXPECT_EQ(rec8(0, F::kProjectileCount), 0);
}

TEST_F(ChargeBallTest, EverySecondStraightSendBackMakesANormalBallHalfAgainAsFastAndOneLevelStronger) {
    const BoardAddress ball = pairBall(0);
    // One set-up frame, ten held and one in flight, so the flying speed is already loaded.
    frames(12);
    ASSERT_EQ(read8(ball + P::kStep), 2);
    const s32 speed = velX(ball);
    ASSERT_EQ(speed, px(3.5));
    const u8 level = read8(ball + PT::kPowerLevel);
    for (u32 back = 1; back <= 2; ++back) {
        // The long spans routine and step: the low byte stays 2, the next byte becomes 6 for the
        // send-back, and the step falls back to 0.
        write32(ball + P::kRoutine, 0x602);
        frames(3);
        ASSERT_EQ(read32(ball + P::kRoutine), 0x20002u) << "flying on";
        write32(ball + P::kPosX, 300u << 16);
        if (back == 1) {
            EXPECT_EQ(velX(ball), -speed);
            EXPECT_EQ(read8(ball + PT::kPowerLevel), level);
        }
    }
    // Two reversals cancel, so the sign is positive again: 3.5 + 1.75 = 5.25 pixels a frame.
    EXPECT_EQ(velX(ball), speed + speed / 2);
    EXPECT_EQ(read8(ball + PT::kPowerLevel), level + 1);
    EXPECT_EQ(read8(ball + PT::kSendBacks), 2);
}

TEST_F(ChargeBallTest, TheEnhancedSpawnerTakesItsOwnLimitsAndSpeedsAndTheChargeEffectsComeOutInTurn) {
    thrower(0, 100, 1, 2);
    gCpu.A6 = record(0);
    spawnProjectile9();
    const BoardAddress ball = gCpu.A4;
    EXPECT_EQ(read8(ball + P::kCollisionClass), 6);
    EXPECT_EQ(read16(ball + P::kHitsLeft), 2);
    // One set-up frame and 17 held ones; the next frame is the 18th held and ends the hold.
    frames(18);
    EXPECT_EQ(read8(ball + P::kStep), 0) << "code 2 enhanced: 18 frames held";
    frame();
    EXPECT_EQ(read8(ball + P::kStep), 2);
    EXPECT_EQ(velX(ball), px(4.5));
    // The first charge effect on the 12th frame held, then one every second frame.
    const std::vector<EffectCensusEntry> effects = effectsOfType(41);
    EXPECT_EQ(effects.size(), 3u) << "frames 12, 14 and 16";
    EXPECT_EQ(rec8(0, F::kEmitterIndex), 6);
}

TEST_F(ChargeBallTest, AChargeEffectStepsItsThrowersEmitterOffsetsMirroredByFacing) {
    // The index rises by 2 and wraps from 0x0E to 0. Facing 1 negates only the x offset: index 0
    // gives 200 + 15 = 215 with facing 0 and 185 with facing 1, both at y 86.
    struct Case {
        u8 index, facing;
        s16 dx, dy;
        u8 next;
    } const cases[] = {{0, 0, 0x0F, -0x04, 2},
                       {0, 1, -0x0F, -0x04, 2},
                       {0x0C, 0, 0x1F, 0x04, 0x0E},
                       {0x0E, 1, -0x11, -0x0E, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "index " << int(c.index) << " facing " << int(c.facing));
        setupEffectPool();
        setupProjectilePools();
        const BoardAddress ball = spawn(9);
        write16(ball + P::kX, 200);
        write16(ball + P::kY, 90);
        write8(ball + P::kFacing, c.facing);
        setRec8(0, F::kEmitterIndex, c.index);
        // A6 is the ball here, not the thrower: position and facing come from the ball, the index
        // from record 0.
        gCpu.A6 = ball;
        spawnEffect41Sub8();
        EXPECT_EQ(rec8(0, F::kEmitterIndex), c.next);
        const std::vector<EffectCensusEntry> made = effectsOfType(41);
        ASSERT_EQ(made.size(), 1u);
        EXPECT_EQ(made[0].subtype, 8);
        EXPECT_EQ(static_cast<s16>(read16(made[0].object + P::kX)), 200 + c.dx);
        EXPECT_EQ(static_cast<s16>(read16(made[0].object + P::kY)), 90 + c.dy);
    }
}

TEST_F(ChargeBallTest, ThePairSpawnerAddsASecondBallOnThePartnerDuringTheEnhancedMode) {
    // A second ball needs the mode byte set and a delay no greater than the length: with length
    // 10, a delay of 10 still gives two balls and 11 gives one.
    struct Case {
        u8 mode;
        u16 delay, length;
        u32 balls;
    } const cases[] = {{0, 3, 10, 1}, {1, 3, 10, 2}, {1, 11, 10, 1}, {1, 10, 10, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "mode " << int(c.mode) << " delay " << c.delay);
        setupProjectilePools();
        setRec8(0, F::kProjectileCount, 0);
        setRec8(0, F::kGaugeModeActive, c.mode);
        setRec16(0, F::kCompanionLength, c.delay);
        setRec16(0, F::kModeLength, c.length);
        setRec8(0, F::kByte1E0, 3);
        gCpu.A6 = record(0);
        spawnProjectile9Pair();
        EXPECT_EQ(rec8(0, F::kProjectileCount), c.balls);
        if (c.balls == 2) {
            EXPECT_EQ(read8(gCpu.A4 + PT::kSecondBall), 1);
            EXPECT_EQ(read8(gCpu.A4 + P::kLaunchDelay), c.delay);
            EXPECT_EQ(read8(gCpu.A4 + PT::kPowerLevel), 3);
            EXPECT_EQ(read8(gCpu.A4 + P::kPower), 12);
        }
    }
}

} // namespace
