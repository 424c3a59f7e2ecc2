/*
 * Drops type 32 items and checks how they land, lie, blink out, get kicked or are released near
 * their owner. lyingItem brings a subtype-2 item to step 4 on the floor, where it is harmless;
 * swingAt then gives a record an attack box, and the next frame() decides whether it reaches the
 * item. A kick moves the item to step 6, hands it to the kicker's side and launches it. A
 * subtype-0 item is not kicked here: it lands, pops up once and frees its slot.
 */
#include "game/program/players/projectiles/projectile_type_fields.h"
#include "game/program/players/projectiles/tests/projectile_test_fixture.h"
#include "tests/support/effect_census.h"

namespace {

using namespace board;
using namespace fight;

using PT = ProjectileTypeField;

class KickableItemTest : public ProjectilesTest {
protected:
    // A subtype-2 item of record 0 run until it lies on the floor at x 300; the frames it took.
    BoardAddress lyingItem() {
        // Record 1 waits at 700, far from the item, until swingAt moves it within reach.
        thrower(1, 700, 0, 0);
        const BoardAddress item = spawn(32, 2);
        frame();
        EXPECT_EQ(y(item), 40 + 16 + 0xC0) << "high above its floor";
        EXPECT_EQ(effectsOfType(39).size(), 1u) << "its indicator";
        // Written after the set-up frame, which places the item itself; the kick distances in the
        // tests count from this 300.
        write16(item + P::kX, 300);
        // The item falls from 248 to 56. The cap of 200 frames ends the loop if it never lands,
        // and the step check below then fails.
        for (u32 n = 0; n < 200 && read8(item + P::kStep) != 4; ++n)
            frame();
        EXPECT_EQ(read8(item + P::kStep), 4);
        EXPECT_EQ(y(item), 56);
        EXPECT_EQ(active(item), 2) << "harmless while it lies";
        return item;
    }
    // Record n swings an attack with a 40 by 40 box on its body at x.
    static void swingAt(u32 n, s16 x) {
        // The frame's attack byte is 1, which picks the second record of the attack table. The
        // table therefore has room for two, and the box goes one record size in, as half sizes of
        // 20 each way.
        const u32 frameData = TestDataArea::take(0x14);
        writeConvertedByte(frameData + PT::kPlayerFrameAttack, 1);
        const u32 table = TestDataArea::take(2 * AttackRecord::kSize);
        writeConvertedWord(table + AttackRecord::kSize + 4, 20);
        writeConvertedWord(table + AttackRecord::kSize + 6, 20);
        setRec32(n, F::kFramePointer, convertedDataAddress(frameData));
        setRec32(n, F::kAttackTable, convertedDataAddress(table));
        setRec16(n, F::kX, static_cast<u16>(x));
        setRec16(n, F::kY, 56);
    }
};

TEST_F(KickableItemTest, AnItemNobodyKicksLiesTwoHundredFiftyFiveFramesAndBlinksOutOverThirtyTwo) {
    const BoardAddress item = lyingItem();
    u32 lying = 0;
    while (read8(item + P::kRoutine) == 2 && lying < 300) {
        frame();
        ++lying;
    }
    EXPECT_EQ(lying, 255u);
    EXPECT_EQ(read8(item + P::kSubState), 4) << "the blink";
    u32 blinking = 0, shown = 0;
    while (active(item) != 0 && blinking < 60) {
        // Whether the item shows on a given frame depends on this counter, so the test steps it by
        // hand along with the frames.
        setGlobal8(WorkRamGlobals::kBattleFrameCounter, static_cast<u8>(blinking));
        frame();
        shown += queued(0);
        ++blinking;
    }
    EXPECT_GE(blinking, 32u);
    EXPECT_LE(blinking, 35u);
    // Showing on every other frame of about 32 gives some 16, well inside both limits; always or
    // never shown would fail one of them.
    EXPECT_GT(shown, 10u);
    EXPECT_LT(shown, blinking - 10) << "on alternate frames";
}

TEST_F(KickableItemTest, AKickedItemBelongsToTheKickersSideFromThatFrame) {
    const BoardAddress item = lyingItem();
    // The kicker at 290 is left of the item at 300, so the item must leave towards +x with facing
    // 1.
    swingAt(1, 290);
    frame();
    EXPECT_EQ(read8(item + P::kStep), 6);
    EXPECT_EQ(read16(item + P::kOwner), wordFromAddress(record(1)));
    EXPECT_EQ(read8(item + P::kPlayerSide), 1);
    EXPECT_EQ(active(item), 1) << "it can hit";
    EXPECT_EQ(read8(item + P::kFacing), 1) << "away from the kicker";
    EXPECT_EQ(velX(item), px(2.5)) << "a weak kick from the floor";
    EXPECT_EQ(static_cast<s32>(read32(item + P::kVelY)), px(9.5));
    const s16 before = x(item);
    frame();
    EXPECT_GT(x(item), before) << "kicked forward";
}

// The kick's launch row: by the kicker's strength, then + 4 in the air and + 4 more when falling.
TEST_F(KickableItemTest, AKickLaunchesByTheKickersStrengthAndWhetherItIsInTheAirOrFalling) {
    // The sign of the vertical speed tells rising from falling. A rising kicker gives the floor
    // kick's velocities with a stronger pull, as with -0.28125 against -0.40625 at strength 0; a
    // falling one changes the velocities as well.
    struct Case {
        u8 strength, airborne;
        s16 vertSpeed;
        s32 velX, velY, accelY;
    } const cases[] = {
        {0, 0, 0, px(2.5), px(9.5), px(-0.28125)},   {2, 0, 0, px(4.0), px(6.5), px(-0.28125)},
        {4, 0, 0, px(8.0), px(2.0), px(-0.125)},     {0, 1, 3, px(2.5), px(9.5), px(-0.40625)},
        {4, 1, 3, px(8.0), px(2.0), px(-0.25)},      {0, 1, -1, px(6.0), 0, px(-0.34375)},
        {2, 1, -1, px(7.0), px(-2.0), px(-0.40625)}, {4, 1, -2, px(8.0), px(-4.0), px(-0.5)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "strength " << int(c.strength) << " air " << int(c.airborne)
                                          << " vertical " << c.vertSpeed);
        setupProjectilePools();
        setupEffectPool();
        const BoardAddress item = lyingItem();
        swingAt(1, 290);
        // Must follow lyingItem, which sets record 1 up anew with strength 0.
        setRec8(1, F::kStrength, c.strength);
        setRec8(1, F::kAirborne, c.airborne);
        setRec16(1, F::kVertSpeed, static_cast<u16>(c.vertSpeed));
        frame();
        ASSERT_EQ(read8(item + P::kStep), 6);
        EXPECT_EQ(velX(item), c.velX);
        EXPECT_EQ(static_cast<s32>(read32(item + P::kVelY)), c.velY);
        EXPECT_EQ(static_cast<s32>(read32(item + P::kAccelY)), c.accelY);
    }
}

TEST_F(KickableItemTest, AnAttackOutOfReachKicksNothing) {
    const BoardAddress item = lyingItem();
    // The reach is 16 for the item plus 20 for the box, so 336 touches and 337 misses. The miss is
    // tried first because a kick would end the lying state.
    swingAt(1, 300 + 16 + 20 + 1);
    frame();
    EXPECT_EQ(read8(item + P::kStep), 4);
    swingAt(1, 300 + 16 + 20);
    frame();
    EXPECT_EQ(read8(item + P::kStep), 6) << "touching at the edge";
}

TEST_F(KickableItemTest, AnItemDroppedNearItsOwnerPopsUpOnceAndIsReleased) {
    const BoardAddress item = spawn(32, 0);
    frame();
    EXPECT_EQ(x(item), 100 + 0x20);
    EXPECT_EQ(y(item), 40 + 0xC8);
    u32 n = 0;
    while (read8(item + P::kRoutine) == 2 && n < 200) {
        frame();
        ++n;
    }
    EXPECT_EQ(y(item), 40);
    EXPECT_EQ(read8(item + PT::kLanded), 2);
    // The count runs on from the first loop, so 300 caps the fall and the release together.
    while (active(item) != 0 && n < 300) {
        frame();
        ++n;
    }
    EXPECT_EQ(active(item), 0);
}

} // namespace
