/*
 * Follows dropped items (types 0 and 1) from flight through bounce to lying on the floor and being
 * picked up, and the sinking item (type 2) down to its owner. The sub-state byte marks the stage:
 * 0 is the first movement, 2 the bounce, 4 lying. The tests run the pool until that byte changes
 * and count frames on the way. The owner's routine decides the end: the fixture starts it busy,
 * and standStill() is the switch that lets an item go. The routine called on a heavy pick-up is
 * replaced by a recorder.
 */
#include "game/program/base/work_ram_globals.h"
#include "game/program/effects/effects_local.h"
#include "game/program/effects/tests/effects_fixture.h"
#include "game/program/services/object_pools.h"

#include <vector>

namespace {

using namespace board;
using ItemT = DroppedItemField;

// The player record the carry routine was last called for, or 0 if it has not been called since
// the last reset.
BoardAddress gCarried = 0;
// Stands in for the carry routine and notes the record it receives in A6.
void recordCarry() {
    gCarried = gCpu.A6;
}

// Player 0 is character slot 28 standing at x 200 on floor 40; its sound table names no sounds.
class DroppedItemsTest : public EffectsTest {
protected:
    void SetUp() override {
        EffectsTest::SetUp();
        // The carry routine is global, so the current one is saved before it is replaced and put
        // back in TearDown; otherwise the recorder would stay in place for later tests.
        mSaved = itemCarryRoutine();
        setItemCarryRoutine(&recordCarry);
        gCarried = 0;
        // Indicators come from the attached pool, not the effect pool, so both need setting up.
        setupAttachedPool();
        write8(player(0) + PlayerField::kCharacterSlot, 28);
        write32(player(0) + PlayerField::kRoutine, 0x00000204u); // busy: no pick-up
        write32(player(0) + PlayerField::kFrameSoundTable, player(3));
    }
    void TearDown() override {
        setItemCarryRoutine(mSaved);
        EffectsTest::TearDown();
    }
    static BoardAddress item(u8 type, s16 x, s16 y) {
        const BoardAddress e = take();
        // The header's 28 matches the owner's character slot; an item whose owner has another slot
        // is released.
        effects::writeEffectHeader(e, type, 28);
        write16(e + E::kOwner, wordFromAddress(player(0)));
        write8(e + E::kCoordinateFrame, 8);
        write16(e + E::kX, static_cast<u16>(x));
        write16(e + E::kY, static_cast<u16>(y));
        return e;
    }
    static s16 y(BoardAddress e) { return static_cast<s16>(read16(e + E::kY)); }
    static void standStill() { write32(player(0) + PlayerField::kRoutine, 0x00000002u); }

    Routine mSaved = nullptr;
};

TEST_F(DroppedItemsTest, TheItemBouncesOnceAtHalfSpeedWithGravityDoubledAndTheSecondLandingEndsTheFlight) {
    struct Case {
        u8 type;
        u32 velY, accelY, velX;
    };
    // Speeds are 16.16 fixed point. Type 0 starts upward at 4.0, is pulled by 0.125 a frame and
    // drifts at 1.0; type 1 has half of each. Y grows upward, so the pull is negative.
    for (const Case c : {Case{0, 0x40000, 0xFFFFE000, 0x10000}, Case{1, 0x20000, 0xFFFFF000, 0x8000}}) {
        SCOPED_TRACE(int(c.type));
        setupEffectPool();
        setupAttachedPool();
        const BoardAddress e = item(c.type, 150, 60);
        runEffectObjects();
        EXPECT_EQ(read32(e + E::kVelX), c.velX) << "left of the centre it flies right";
        EXPECT_EQ(read8(e + E::kFacing), 0);
        // Counts the frame already run above, which the landing speed below depends on.
        u32 frames = 1;
        while (read8(e + E::kSubState) == 0 && frames < 400) {
            runEffectObjects();
            ++frames;
        }
        ASSERT_EQ(read8(e + E::kSubState), 2);
        EXPECT_EQ(y(e), 40);
        // The speed it landed with: the first frame's plus (frames - 1) pulls.
        const s32 landing = static_cast<s32>(c.velY) + static_cast<s32>(frames) * static_cast<s32>(c.accelY);
        // The bounce is half the landing speed, turned upward. If type 0 flew 64 frames, it would
        // land at 4.0 - 64 * 0.125 = -4.0 and leave the floor at 2.0. The doubled pull then keeps
        // the hop to an eighth of the height that the full speed reaches under the single pull.
        EXPECT_EQ(static_cast<s32>(read32(e + E::kVelY)), -(landing >> 1));
        EXPECT_EQ(read32(e + E::kAccelY), 2 * c.accelY);
        const s16 x = static_cast<s16>(read16(e + E::kX));
        while (read8(e + E::kSubState) == 2 && frames < 800) {
            runEffectObjects();
            ++frames;
        }
        EXPECT_EQ(read8(e + E::kSubState), 4);
        EXPECT_EQ(y(e), 40);
        EXPECT_EQ(static_cast<s16>(read16(e + E::kX)), x) << "the bounce is straight up";
        const BoardAddress indicator = addressFromWord(read16(e + ItemT::kIndicator));
        // An ASSERT, because the checks after it read through this address and mean nothing if the
        // word is 0.
        ASSERT_NE(read16(e + ItemT::kIndicator), 0);
        EXPECT_EQ(read8(indicator + AttachedField::kObjectType), 18);
        EXPECT_EQ(read16(indicator + AttachedField::kOwner), wordFromAddress(e));
        EXPECT_EQ(read16(indicator + AttachedField::kIndicatorItemOwner), wordFromAddress(player(0)));
        // The indicator points at the owner's byte for this item type, the same byte that a
        // pick-up sets to 1.
        EXPECT_EQ(read32(indicator + AttachedField::kIndicatorFlag),
                  player(0) + (c.type == 0 ? PlayerField::kCharacterByte6A : PlayerField::kCharacterByte6B));
        for (u32 n = 0; n < 50; ++n)
            runEffectObjects();
        EXPECT_EQ(read8(e + E::kActive), 1) << "lies while its owner is busy";
    }
}

TEST_F(DroppedItemsTest, RightOfTheCentreItFliesLeftAndAComputersItemGetsNoIndicator) {
    write8(player(0) + PlayerField::kCpuControlled, 1);
    const BoardAddress e = item(0, 350, 41);
    runEffectObjects();
    // Minus 1.0, the mirror of type 0's drift in the test above.
    EXPECT_EQ(read32(e + E::kVelX), 0u - 0x10000u);
    for (u32 n = 0; n < 100 && read8(e + E::kSubState) != 4; ++n)
        runEffectObjects();
    EXPECT_EQ(read8(e + E::kSubState), 4);
    EXPECT_EQ(read16(e + ItemT::kIndicator), 0);
    // The attached pool still counts 16 free, so no indicator was taken and then dropped.
    EXPECT_EQ(read8(workRamGlobal(kObjectPools[kAttachedPool].countByte)), 16);
}

TEST_F(DroppedItemsTest, AStandingOwnerWithinReachPicksTheItemUp) {
    struct Case {
        const char* name;
        u8 type;
        s16 ownerX;
        u8 crouch, action;
        bool picked;
    };
    // The item lies at 200. To the right, 24 away is in reach and 25 is not; to the left, 25 is
    // out as well. Actions 0 and 4 allow the pick-up, action 2 does not.
    const Case cases[] = {
        {"in reach", 0, 200, 0, 0, true},
        {"light, in reach", 1, 200, 0, 4, true},
        {"far left", 0, 200 - 0x19, 0, 0, false},
        {"right edge", 0, 200 + 0x18, 0, 0, true},
        {"too far right", 0, 200 + 0x19, 0, 0, false},
        {"crouching", 0, 200, 1, 0, false},
        {"other action", 0, 200, 0, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setupEffectPool();
        gCarried = 0;
        // An earlier case may have left either byte at 1, which would hide a missed pick-up or
        // fake one.
        write8(player(0) + PlayerField::kCharacterByte6A, 0);
        write8(player(0) + PlayerField::kCharacterByte6B, 0);
        const BoardAddress e = item(c.type, 200, 40);
        // Routine 2 with sub-state 4 puts the item straight into its lying stage, skipping flight
        // and bounce.
        write8(e + E::kRoutine, 2);
        write8(e + E::kSubState, 4);
        // The item's X offset also reaches the player's X, since both records share the same head.
        write16(player(0) + E::kX, static_cast<u16>(c.ownerX));
        write8(player(0) + PlayerField::kCrouchPosture, c.crouch);
        standStill();
        write8(player(0) + PlayerField::kAction, c.action);
        runEffectObjects();
        EXPECT_EQ(read8(e + E::kActive), c.picked ? 0 : 1);
        const u32 flag = c.type == 0 ? PlayerField::kCharacterByte6A : PlayerField::kCharacterByte6B;
        EXPECT_EQ(read8(player(0) + flag), c.picked ? 1 : 0);
        EXPECT_EQ(gCarried, c.picked && c.type == 0 ? player(0) : 0u) << "the heavy item changes the owner";
    }
}

TEST_F(DroppedItemsTest, TheItemGoesWhenItsOwnerChangesCharacterOrTheEffectsStop) {
    const BoardAddress a = item(0, 150, 60);
    runEffectObjects();
    // A changed slot releases the item in that very frame, whereas the stop flag below takes two:
    // the first moves it to routine 4, the second frees it.
    write8(player(0) + PlayerField::kCharacterSlot, 27);
    runEffectObjects();
    EXPECT_EQ(read8(a + E::kActive), 0);

    write8(player(0) + PlayerField::kCharacterSlot, 28);
    const BoardAddress b = item(1, 150, 60);
    runEffectObjects();
    write8(workRamGlobal(WorkRamGlobals::kEffectStopFlag), 1);
    runEffectObjects();
    EXPECT_EQ(read8(b + E::kRoutine), 4);
    runEffectObjects();
    EXPECT_EQ(read8(b + E::kActive), 0);
}

TEST_F(DroppedItemsTest, TheSinkingItemComesDownOverItsOwnerAndStaysUntilTheOwnerStands) {
    write8(player(0) + E::kFacing, 1);
    // Placed at 0, 0 on purpose: the position checked next can come only from the owner.
    const BoardAddress e = item(2, 0, 0);
    write8(e + E::kObjectSubtype, 28);
    runEffectObjects();
    EXPECT_EQ(read16(e + E::kX), 200 - 8);
    EXPECT_EQ(y(e), 40 + 0x90 - 1) << "placed, then its first step";
    EXPECT_EQ(read8(e + E::kFacing), 1);
    u32 frames = 1;
    while (read8(e + E::kSubState) == 0 && frames < 100) {
        runEffectObjects();
        ++frames;
    }
    EXPECT_EQ(y(e), 40 + 0x80);
    // From 40 + 0x90 down to 40 + 0x80 at 1 a frame takes 16 frames, and the frame that places the
    // item already makes the first step.
    EXPECT_EQ(frames, 0x10u);
    for (u32 n = 0; n < 30; ++n)
        runEffectObjects();
    EXPECT_EQ(read8(e + E::kActive), 1);
    standStill();
    runEffectObjects();
    EXPECT_EQ(read8(e + E::kActive), 0);
}

} // namespace
