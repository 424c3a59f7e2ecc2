/*
 * Runs effect objects of type 24 against a staged owner, player 0, and checks their position,
 * picture, speed and release in work RAM. make() takes a slot, writes the header and links the
 * owner; the first pass afterwards sets the object up, and later passes let it follow the owner.
 * The tests steer an object through the owner's frame cue, or through the attack index in the
 * owner's frame, and then run a pass to see the reaction. Some objects show themselves on
 * alternate frames, so passes go through frameWithParity(), which chooses the battle counter to
 * suit the object's slot.
 */
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/effects/effects_local.h"
#include "game/program/effects/tests/effects_fixture.h"
#include "game/program/services/animation_steps.h"

#include <vector>

namespace {

using namespace board;
using PF = PlayerField;
using D = CharacterEffectsData;

// Subtype 2's fragments: their x and y words and their stopped flags.
constexpr u32 kFragmentAX = 0x52, kFragmentBX = 0x56, kFragmentAY = 0x5A, kFragmentBY = 0x5E;
// Bytes that the tests read as 0 while a fragment is still falling and as 0xFF once it has
// stopped.
constexpr u32 kFragmentAStopped = 0x06, kFragmentBStopped = 0x07;
constexpr u32 kOnlyFrame = 0x80; // the owner's animation 0x31, past the table's offsets

// Player 0 is character slot 11 at x 200 on floor 40, facing increasing x, its frame a 20-byte
// frame of the test's in record 3's place.
class HeldItemsTest : public EffectsTest {
protected:
    void SetUp() override {
        EffectsTest::SetUp();
        // The players' sprite attribute words, as the players' data names them: row 12 is 0x4321.
        mSaved = guestCharacterTables();
        write16(attributes() + 2 * 12, 0x4321);
        setGuestCharacterTables({0, attributes()});
        // The owner's animation table 0: animation 0x31 is one 20-byte frame.
        const BoardAddress table = player(2) + 0x100;
        // The 0x32 offset words fill 0x64 bytes and all lead to the one frame at 0x80, so an
        // animation number from 0 to 0x31 finds the same frame.
        for (u32 n = 0; n < 0x32; ++n)
            write16(table + 2 * n, 0x80);
        write8(table + kOnlyFrame + AnimationFrame::kDuration, 2);
        write8(table + kOnlyFrame + AnimationFrame::kControl, 0x40);
        write32(player(0) + PF::kAnimationTable0, table);
        write8(player(0) + PF::kCharacterSlot, 11);
        write8(player(0) + E::kFacing, 1);
        write16(player(0) + PF::kY, 60);
        write8(player(0) + PF::kFrameCue, 0);
        // The owner's current frame lies in player 3's area, so a test can change what that frame
        // says by writing through ownerFrame() between passes.
        write32(player(0) + E::kFramePointer, ownerFrame());
    }
    void TearDown() override {
        // The table addresses are global and outlast the fixture; without this, later tests would
        // read sprite words from player 2's area.
        setGuestCharacterTables(mSaved);
        EffectsTest::TearDown();
    }
    // Players 2 and 3 lend their areas as scratch memory. The word of row 12 sits at offset 24 of
    // player 2's, well below the animation table at +0x100.
    static BoardAddress attributes() { return player(2); }
    static BoardAddress ownerFrame() { return player(3); }
    GuestCharacterTables mSaved;
    static BoardAddress make(u8 subtype) {
        const BoardAddress e = take();
        effects::writeEffectHeader(e, 24, subtype);
        write16(e + E::kOwner, wordFromAddress(player(0)));
        return e;
    }
    static u32 slotIndex(BoardAddress e) {
        return (e - workRamGlobal(WorkRamGlobals::kEffectSlotsBase)) / 0x80;
    }
    // One frame with the battle counter chosen so that `e`'s parity is `parity`.
    static bool frameWithParity(BoardAddress e, u32 parity) {
        // The object's parity is the counter plus 32 minus its slot number, modulo 2. For slot 31
        // the added part is 1, so parity 0 needs the counter at 1; for slot 30 it is 2, and the
        // counter must be 0.
        const u32 counterAtSlot = 32 - slotIndex(e);
        write8(workRamGlobal(WorkRamGlobals::kBattleFrameCounter),
               static_cast<u8>((parity + counterAtSlot) & 1));
        // Cleared before the pass, so a nonzero value afterwards was set by this pass and is not
        // left from an earlier one.
        write8(e + E::kOnScreen, 0);
        runEffectObjects();
        return read8(e + E::kOnScreen) != 0;
    }
    static bool frame(BoardAddress e) { return frameWithParity(e, 0); }
    static BoardAddress heldFrame(u32 offset) { return effectsData(D::kHeldItemFrames + offset); }
};

TEST_F(HeldItemsTest, TheBreakingPartSplitsInTwoFragmentsShownOnAlternateFramesUntilBothLand) {
    write8(player(0) + PF::kFrameCue, 1);
    const BoardAddress part = make(2);
    frame(part);
    EXPECT_TRUE(frame(part)) << "held";
    // Held 14 to the side of the owner's x 200 and 14 above its y 60.
    EXPECT_EQ(read16(part + E::kX), 214);
    EXPECT_EQ(read16(part + E::kY), 74);
    EXPECT_EQ(read8(part + E::kSubState), 0);
    // The owner's cue clears: it splits, 4 and 17 to the side.
    write8(player(0) + PF::kFrameCue, 0);
    // The pass that splits the part shows neither fragment and only places them; they start moving
    // on the next one.
    EXPECT_FALSE(frame(part));
    EXPECT_EQ(read8(part + E::kSubState), 2);
    EXPECT_EQ(read16(part + kFragmentAX), 214 + 4);
    EXPECT_EQ(read16(part + kFragmentBX), 214 + 17);
    EXPECT_EQ(read16(part + kFragmentAY), 74 + 52);
    EXPECT_EQ(read16(part + kFragmentBY), 74 + 77);
    // Parity 0 shows fragment A, parity 1 fragment B; each moves 0x340/256 and 0x2C0/256 a frame.
    EXPECT_TRUE(frameWithParity(part, 0));
    // The steps are 3.25 and 2.75, and these words hold whole pixels: after one pass 218 reads 221
    // and 231 reads 233.
    EXPECT_EQ(read16(part + kFragmentAX), 214 + 4 + 3);
    EXPECT_EQ(read16(part + kFragmentBX), 214 + 17 + 2);
    // The object has one position of its own, which takes over that of the fragment whose turn it
    // is.
    EXPECT_EQ(read16(part + E::kX), read16(part + kFragmentAX));
    EXPECT_TRUE(frameWithParity(part, 1));
    EXPECT_EQ(read16(part + E::kX), read16(part + kFragmentBX));
    // They fall to the owner's floor; a stopped one is no longer shown.
    u32 frames = 0;
    // The limit of 200 passes turns a fragment that never lands into a failed assertion instead of
    // an endless loop.
    while (read8(part + kFragmentAStopped) == 0 && frames < 200) {
        frameWithParity(part, frames & 1);
        ++frames;
    }
    ASSERT_EQ(read8(part + kFragmentAStopped), 0xFF) << "fragment A stopped";
    EXPECT_EQ(read16(part + kFragmentAY), 40) << "on the floor";
    // B starts 25 above A and may still be in the air when A lands, but it need not be, so this
    // part is conditional.
    if (read8(part + kFragmentBStopped) == 0) {
        EXPECT_FALSE(frameWithParity(part, 0)) << "A's frames show nothing";
        EXPECT_TRUE(frameWithParity(part, 1));
    }
    for (u32 n = 0; n < 200 && read8(part + E::kRoutine) == 2; ++n)
        frameWithParity(part, n & 1);
    EXPECT_EQ(read8(part + E::kRoutine), 4);
    EXPECT_EQ(read16(part + kFragmentBY), 40);
}

TEST_F(HeldItemsTest, TheThrownItemIsRaisedWithItsBreakingPartThenThrownToTheFloor) {
    write8(player(0) + E::kPaletteNumber, 3);
    const BoardAddress item = make(1);
    frame(item);
    EXPECT_EQ(read8(item + E::kPaletteNumber), 4);
    EXPECT_EQ(read16(item + E::kSpriteAttributeOr2), 0x4321) << "the players' sprite word of row 12";
    frame(item);
    EXPECT_EQ(read32(item + E::kFramePointer), heldFrame(0x244));
    EXPECT_EQ(read16(item + E::kX), 206);
    write8(player(0) + PF::kFrameCue, 1);
    // Counted right before the pass that raises the item, so the difference of one is the slot
    // taken in that pass.
    const u8 free = freeSlots();
    frame(item);
    EXPECT_EQ(read32(item + E::kFramePointer), heldFrame(0xA0));
    // The raised item moves from 6 to 25 beside the owner's x 200, and to 3 below its y 60.
    EXPECT_EQ(read16(item + E::kX), 225);
    EXPECT_EQ(read16(item + E::kY), 57);
    EXPECT_EQ(freeSlots(), free - 1) << "its breaking part";
    EXPECT_EQ(effectsOfType(24).size(), 2u);
    write8(player(0) + PF::kFrameCue, 0);
    frame(item);
    EXPECT_EQ(read32(item + E::kFramePointer), heldFrame(0xC8));
    EXPECT_EQ(read32(item + E::kVelX), 0x80000u) << "8.0 toward the owner's facing";
    std::vector<bool> shown;
    // The parity alternates from 0, so even entries of the list are passes on which the item
    // should be visible.
    for (u32 n = 0; n < 200 && read8(item + E::kRoutine) == 2; ++n)
        shown.push_back(frameWithParity(item, n & 1));
    EXPECT_EQ(read8(item + E::kRoutine), 4) << "down at the floor";
    // Compared as signed and with "at most", since a falling item can pass the floor by part of a
    // step.
    EXPECT_LE(static_cast<s16>(read16(item + E::kY)), 40);
    for (u32 n = 0; n < shown.size() && n < 6; ++n)
        EXPECT_EQ(shown[n], (n & 1) == 0) << "shown on alternate frames, " << n;
}

TEST_F(HeldItemsTest, TheMirroredItemDropsOnItsCueAndFliesOffWhenTheFrameThrowsIt) {
    const BoardAddress item = make(3);
    frame(item);
    EXPECT_EQ(read8(item + E::kFacing), 0) << "mirrored";
    EXPECT_EQ(read32(item + E::kFramePointer), heldFrame(0x2F));
    frame(item);
    EXPECT_EQ(read16(item + E::kY), 60) << "held at the neutral offsets";
    write8(player(0) + PF::kFrameCue, 0x80);
    frame(item);
    frame(item);
    frame(item);
    EXPECT_LT(static_cast<s16>(read16(item + E::kY)), 60) << "falling";
    // The owner's frame itself gives the throw; the cue stays at 0x80 from the drop.
    write8(ownerFrame() + PlayerFrame::kAttackIndex, 1);
    frame(item);
    // This is -8.0 in 16.16 fixed point, away from the owner's facing, where the thrown item above
    // flies at +8.0.
    EXPECT_EQ(read32(item + E::kVelX), 0xFFF80000u);
    u32 frames = 0;
    while (read8(item + E::kRoutine) == 2 && frames < 200) {
        frame(item);
        ++frames;
    }
    EXPECT_EQ(read8(item + E::kRoutine), 4);
    EXPECT_GE(static_cast<s16>(read16(item + E::kY)), 0x100);
}

TEST_F(HeldItemsTest, ItsOwnPictureEndsOnTheOwnersCueAndABadSubtypeIsCountedAndReleased) {
    const BoardAddress picture = make(0);
    frame(picture);
    frame(picture);
    EXPECT_EQ(read8(picture + E::kRoutine), 2);
    write8(player(0) + PF::kFrameCue, 1);
    frame(picture);
    EXPECT_EQ(read8(picture + E::kRoutine), 4);
    // While this guard lives, a jump outside the table is counted without failing the test. The
    // fault count is cleared first so that the 1 below belongs to subtype 4, and cleared again at
    // the end so that it does not reach later tests.
    const BadJumpAssertionsOff countedOnly;
    clearAddressSpaceFaults();
    const BoardAddress bad = make(4);
    frame(bad);
    EXPECT_EQ(read8(bad + E::kActive), 0);
    EXPECT_EQ(addressSpaceFaults().calls, 1u);
    clearAddressSpaceFaults();
}

} // namespace
