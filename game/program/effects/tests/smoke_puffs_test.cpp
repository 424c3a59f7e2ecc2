/*
 * Checks the smoke puff made by spawnEffect15: its sideways swing around a stored base x, its
 * accelerating rise and its release. A puff is spawned from player 0, its first run sets it up
 * without drawing it, and later runs move it until its animation ends. Positions are compared as
 * 16.16 fixed point, since the swing and the rise are smaller than a pixel at first.
 */
#include "game/program/base/work_ram_globals.h"
#include "game/program/effects/tests/effects_fixture.h"

#include <set>

namespace {

using namespace board;
using PuffT = SmokePuffField;

class SmokePuffsTest : public EffectsTest {
protected:
    // A puff from player 0, placed by its spawner.
    static BoardAddress spawnPuff() {
        // The spawner takes its source from A6 and its parameters from D0 to D2, and leaves the
        // new object in A4.
        gCpu.A6 = player(0);
        gCpu.D0 = 0;
        gCpu.D1 = 2;
        gCpu.D2 = 0x16;
        spawnEffect15();
        return gCpu.A4;
    }
    // The same, set up by its first run.
    static BoardAddress puff() {
        const BoardAddress e = spawnPuff();
        runEffectObjects();
        return e;
    }
    // Subtracts as unsigned and then converts, so a puff left of its base gives a negative offset
    // with its fraction intact.
    static s32 offBase(BoardAddress e) {
        return static_cast<s32>(read32(e + E::kPosX) - read32(e + PuffT::kBaseX));
    }
};

TEST_F(SmokePuffsTest, OnFrameNThePuffIsNTimesThreeQuartersOfAPixelOffItsBaseSidesAlternating) {
    const BoardAddress e = puff();
    EXPECT_EQ(read16(e + PuffT::kBaseXWhole), read16(e + E::kX)) << "the base is the spawn x";
    EXPECT_EQ(read8(e + E::kOnScreen), 0) << "not drawn on its first frame";
    EXPECT_EQ(read8(e + E::kShowDuringOverride), 1);
    s32 previousSign = 0;
    for (s32 n = 1; n <= 4; ++n) {
        runEffectObjects();
        const s32 d = offBase(e);
        // 0xC000 is 0.75 pixel, so the offsets run 0.75, 1.5, 2.25 and 3 pixels. The sign check is
        // skipped for n = 1, which has no earlier side to compare with.
        EXPECT_EQ(d < 0 ? -d : d, n * 0xC000) << n;
        const s32 sign = d < 0 ? -1 : 1;
        if (previousSign != 0) {
            EXPECT_EQ(sign, -previousSign) << n;
        }
        previousSign = sign;
        EXPECT_EQ(read8(e + E::kOnScreen), 1) << n;
    }
}

TEST_F(SmokePuffsTest, PuffsInNeighbouringSlotsSwingApart) {
    // Uses spawnPuff, not puff(), whose built-in run would put the first puff a frame ahead. Of
    // the three runs one is set-up, so both end 2 * 0xC000 = 1.5 pixels off base, on opposite
    // sides.
    const BoardAddress a = spawnPuff();
    const BoardAddress b = spawnPuff();
    ASSERT_EQ(b > a ? b - a : a - b, kEffectObjectSize);
    for (u32 n = 0; n < 3; ++n)
        runEffectObjects();
    EXPECT_NE(offBase(a), 0);
    EXPECT_EQ(offBase(a), -offBase(b));
}

TEST_F(SmokePuffsTest, ThePuffRisesByItsRandomAccelerationAndIsReleasedAfterItsAnimation) {
    std::set<u32> accelerations;
    for (u32 draw = 0; draw < 40; ++draw) {
        // Empties the pool for each draw, so that 40 puffs never exhaust the slots.
        setupEffectPool();
        accelerations.insert(read32(puff() + PuffT::kRiseAccel));
    }
    EXPECT_EQ(accelerations, (std::set<u32>{0, 0x1000, 0x2000, 0x3000}));

    for (const u32 accel : {0u, 0x3000u}) {
        setupEffectPool();
        const BoardAddress e = spawnPuff();
        const u16 spawnY = read16(e + E::kY);
        runEffectObjects();
        EXPECT_EQ(read16(e + E::kY), spawnY + 8) << "8 above its spawn point";
        // Must follow the first run, which draws a random acceleration and would overwrite this
        // one.
        write32(e + PuffT::kRiseAccel, accel);
        u32 y = read32(e + E::kPosY), lastStep = 0;
        for (u32 n = 0; n < 4; ++n) {
            runEffectObjects();
            const u32 step = read32(e + E::kPosY) - y;
            y = read32(e + E::kPosY);
            // With zero acceleration the height must not change at all; otherwise each step must
            // exceed the one before, which can be tested from the second step on.
            if (accel == 0) {
                EXPECT_EQ(step, 0u);
            } else if (n > 0) {
                EXPECT_GT(step, lastStep);
            }
            lastStep = step;
        }
        u32 passes = 0;
        while (read8(e + E::kRoutine) == 2 && passes < 20) {
            // Cleared before each pass, so the value read after the loop belongs to the pass that
            // ended the animation.
            write8(e + E::kOnScreen, 0);
            runEffectObjects();
            ++passes;
        }
        EXPECT_EQ(read8(e + E::kRoutine), 4);
        EXPECT_EQ(read8(e + E::kOnScreen), 0) << "not drawn once its animation has ended";
        runEffectObjects();
        EXPECT_EQ(read8(e + E::kActive), 0);
    }
}

} // namespace
