/*
 * Runs effects of types 25 and 33 owned by player 0: an item held and let go, one that travels, a
 * picture that drifts and blinks, and a subtype with no routine. make builds the object by hand in
 * a pool slot, and the first frame after it does the set-up. The tests then steer the effect by
 * writing the player's frame cue, position or character slot between frames. frame steps the whole
 * pool once and tells whether the object was shown.
 */
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/effects/effects_local.h"
#include "game/program/effects/tests/effects_fixture.h"

#include <vector>

namespace {

using namespace board;
using PF = PlayerField;

// Player 0 is character slot 4 (or 15) at x 200 on floor 40, facing increasing x.
class ThrownItemsTest : public EffectsTest {
protected:
    void SetUp() override {
        EffectsTest::SetUp();
        write8(player(0) + PF::kCharacterSlot, 4);
        write8(player(0) + E::kFacing, 1);
        write8(player(0) + PF::kFrameCue, 0);
    }
    static BoardAddress make(u8 type, u8 subtype) {
        const BoardAddress e = take();
        effects::writeEffectHeader(e, type, subtype);
        write16(e + E::kOwner, wordFromAddress(player(0)));
        write8(e + E::kCoordinateFrame, 8);
        // Positions are 16.16 fixed point, so the whole pixels go in the upper word.
        write32(e + E::kPosX, 200u << 16);
        write32(e + E::kPosY, 40u << 16);
        return e;
    }
    static bool frame(BoardAddress e) {
        // The byte is cleared first because a value left from an earlier frame would read as
        // shown.
        write8(e + E::kOnScreen, 0);
        runEffectObjects();
        return read8(e + E::kOnScreen) != 0;
    }
};

TEST_F(ThrownItemsTest, AHeldItemFollowsItsHoldThenBouncesOnceAndEndsOnItsSecondLanding) {
    write8(player(0) + E::kPaletteNumber, 7);
    const BoardAddress item = make(25, 2);
    write8(player(0) + PF::kFrameCue, 3);
    frame(item); // set-up
    EXPECT_EQ(read8(item + E::kPaletteNumber), 5) << "two colour rows down";
    std::vector<bool> shown;
    for (u32 n = 0; n < 4; ++n)
        shown.push_back(frame(item));
    EXPECT_EQ(shown, (std::vector<bool>{false, true, false, true})) << "shown on even counts";
    EXPECT_EQ(read16(item + E::kX), 200) << "held where the neutral offsets put it";
    // Let go at y 40 + 50: it falls, lands, bounces at half the speed, lands again and ends.
    write16(player(0) + PF::kY, 90);
    // The cue is still 3 for this frame, so the item takes up the raised position before the cue
    // is cleared and it is let go.
    frame(item);
    write8(player(0) + PF::kFrameCue, 0);
    std::vector<s32> landings;
    s32 landingSpeed = 0, bounceSpeed = 0;
    u32 frames = 0;
    // Routine 2 is the running state and 4 the ended one; the limit keeps an item that never lands
    // from hanging the test.
    while (read8(item + E::kRoutine) == 2 && frames < 400) {
        const s32 before = static_cast<s32>(read32(item + E::kVelY));
        frame(item);
        ++frames;
        // A landing shows as y on the floor with a speed that is no longer negative. The test on
        // landingSpeed keeps only the first one.
        if (read16(item + E::kY) == 40 && static_cast<s32>(read32(item + E::kVelY)) >= 0 &&
            landingSpeed == 0) {
            // The speed read before the step lacks that step's gravity, 0xFFFFA000 or -0.375, so
            // it is added to get the speed at impact. An impact at -0x48000 must then bounce at
            // 0x24000.
            landingSpeed = before + static_cast<s32>(0xFFFFA000u);
            bounceSpeed = static_cast<s32>(read32(item + E::kVelY));
        }
    }
    EXPECT_EQ(read8(item + E::kRoutine), 4) << "ended on the second landing";
    EXPECT_EQ(read16(item + E::kY), 40);
    ASSERT_NE(landingSpeed, 0);
    EXPECT_EQ(bounceSpeed, -(landingSpeed >> 1)) << "half the landing speed, upward";
    EXPECT_GT(read16(item + E::kX), 200) << "thrown toward its owner's facing";
    EXPECT_EQ(read8(player(0) + PF::kPaletteEffect), 0);
    // Another character in the slot ends it at once.
    setupEffectPool();
    const BoardAddress other = make(25, 2);
    frame(other);
    write8(player(0) + PF::kCharacterSlot, 5);
    frame(other);
    EXPECT_EQ(read8(other + E::kRoutine), 4);
}

TEST_F(ThrownItemsTest, ATravellingItemGoesThirtyTwoPixelsTowardItsFacingAndEnds) {
    for (const u8 facing : {0, 1}) {
        setupEffectPool();
        const BoardAddress item = make(25, 0);
        write8(item + E::kFacing, facing);
        frame(item);
        EXPECT_EQ(read8(item + E::kShowDuringOverride), 1);
        u32 frames = 0;
        while (read8(item + E::kRoutine) == 2 && frames < 100) {
            frame(item);
            ++frames;
        }
        // 33 counted frames move the item 33 pixels: 200 becomes 233 for facing 1 and 167 for
        // facing 0.
        EXPECT_EQ(frames, 33u) << int(facing);
        EXPECT_EQ(static_cast<s16>(read16(item + E::kX)), facing != 0 ? 233 : 167);
        // The item is already in routine 4 here; the further frames let it be released.
        frame(item);
        frame(item);
        EXPECT_EQ(read8(item + E::kActive), 0);
    }
    // Held still while the action is frozen.
    setupEffectPool();
    const BoardAddress item = make(25, 1);
    frame(item);
    // The freeze is set after the set-up frame, so it is the movement that is held and x stays at
    // 200.
    write8(workRamGlobal(WorkRamGlobals::kActionFreeze), 1);
    frame(item);
    frame(item);
    EXPECT_EQ(read16(item + E::kX), 200);
    write8(workRamGlobal(WorkRamGlobals::kActionFreeze), 0);
}

TEST_F(ThrownItemsTest, APictureWaitsForItsCueThenDriftsAndBlinksItsLast18Frames) {
    write8(player(0) + PF::kCharacterSlot, 15);
    const BoardAddress picture = make(33, 0);
    frame(picture);
    // SetUp left the cue at 0, so the picture stays hidden but is kept.
    for (u32 n = 0; n < 5; ++n)
        EXPECT_FALSE(frame(picture)) << "waits for its cue";
    write8(player(0) + PF::kFrameCue, 1);
    frame(picture);
    u32 playing = 0;
    // Sub-state 2 is the shown animation before the drift; the frames after it leaves that state
    // are counted in shown.
    while (read8(picture + E::kSubState) == 2 && playing < 50) {
        EXPECT_TRUE(frame(picture));
        ++playing;
    }
    std::vector<bool> shown;
    while (read8(picture + E::kRoutine) == 2 && shown.size() < 50)
        shown.push_back(frame(picture));
    ASSERT_EQ(shown.size(), 26u) << "26 frames of drift";
    for (u32 n = 0; n < 26; ++n) {
        const u32 left = 25 - n; // the count after this frame's step
        // With n = 7, 18 are left and it is shown; n = 8 leaves 17, odd, so it is hidden; n = 9
        // leaves 16 and it is shown again.
        EXPECT_EQ(shown[n], left >= 18 || left % 2 == 0) << n;
    }
    EXPECT_LT(static_cast<s16>(read16(picture + E::kY)), 40) << "falls away";
    // 26 frames at 0.5 make 13 pixels, from 200 to 213.
    EXPECT_EQ(static_cast<s16>(read16(picture + E::kX)), 213) << "0.5 a frame";
}

TEST_F(ThrownItemsTest, AnItemOfNoSubtypeIsCountedAndReleased) {
    const BadJumpAssertionsOff countedOnly;
    clearAddressSpaceFaults();
    const BoardAddress item = make(25, 3);
    frame(item);
    EXPECT_EQ(read8(item + E::kActive), 0);
    // One bad jump is expected, and the count is then cleared so that it does not carry past this
    // test.
    EXPECT_EQ(addressSpaceFaults().calls, 1u);
    clearAddressSpaceFaults();
}

} // namespace
