/*
 * Runs effect type 22 through the effect pool and checks its fields after a counted number of
 * frames, for variants that follow their owner, cross the view, walk, or have no entry in the
 * variant table. make() takes a slot and fills in header, owner and position; frame() runs the
 * whole pool once. An object's first frame is its set-up, so movement is measured from the second.
 * Objects hold their owner as a 16-bit address word, so a test steers an object by writing to the
 * owner's record between two frames.
 */
#include "game/program/base/routine_table.h"
#include "game/program/effects/effect_type_fields.h"
#include "game/program/effects/effects_local.h"
#include "game/program/effects/move_effects_data.h"
#include "game/program/effects/tests/effects_fixture.h"
#include "game/program/services/animation_steps.h"

namespace {

using namespace board;
using PF = PlayerField;
using C = CompanionField;
using M = MoveEffectsData;

constexpr u8 kSlot26 = 26;

// Player 0 is character slot 26 at x 200 on floor 40, its frame a 20-byte frame of the test's in
// record 3's place.
class CompanionEffectsTest : public EffectsTest {
protected:
    void SetUp() override {
        EffectsTest::SetUp();
        write8(player(0) + PF::kCharacterSlot, kSlot26);
        write32(player(0) + PF::kFramePointer, ownerFrame());
    }
    // Record 3's memory serves as a writable frame, so a test can change the owner's pose by
    // writing one byte of it and leave the loaded animation data alone.
    static BoardAddress ownerFrame() { return player(3); }
    // A companion of `variant` as slot 26's move code makes it.
    static BoardAddress make(u8 variant) {
        const BoardAddress e = take();
        // The slot number in the header is what ties the object to its owner's character: once the
        // owner's own slot byte differs from it, the object ends.
        effects::writeEffectHeader(e, 22, kSlot26);
        write8(e + C::kVariant, variant);
        write16(e + C::kOwner, wordFromAddress(player(0)));
        write8(e + C::kCoordinateFrame, 8);
        write16(e + C::kY, read16(player(0) + PF::kFloorY));
        return e;
    }
    static void frame() { runEffectObjects(); }
    // The table opens with 16-bit offsets counted from the table's own start. Number 5 reads the
    // word at table + 10 and adds it to the table's address.
    static BoardAddress animationStart(u32 number) {
        const BoardAddress table = moveEffectsData(M::kCompanionAnimations);
        return table + read16(table + 2 * number);
    }
};

TEST_F(CompanionEffectsTest, AnyVariantIsGoneTheFrameItsOwnerChangesSlot) {
    for (const u8 variant : {u8{0}, u8{2}, u8{4}, u8{10}, u8{12}}) {
        setupEffectPool();
        const BoardAddress e = make(variant);
        write16(e + C::kParent, wordFromAddress(player(2)));
        // The first frame sets the object up and the second runs it, so the check below shows it
        // survives both while the slots agree.
        frame();
        frame();
        ASSERT_EQ(read8(e + C::kActive), 1) << "variant " << int(variant);
        write8(player(0) + PF::kCharacterSlot, 5);
        frame();
        EXPECT_EQ(read8(e + C::kActive), 0) << "variant " << int(variant);
        EXPECT_EQ(effectsOfType(22).size(), 0u);
        // Puts the slot back for the next variant; left at 5, the next companion would already
        // disagree with its owner and fail the ASSERT above.
        write8(player(0) + PF::kCharacterSlot, kSlot26);
    }
}

TEST_F(CompanionEffectsTest, TheAttachedPictureStepsWhileTheOwnersPoseHoldsAndRestartsWhenItChanges) {
    write8(ownerFrame() + PlayerFrame::kSecondPart, 5);
    write16(player(0) + PF::kX, 230);
    write8(player(0) + C::kFacing, 1);
    const BoardAddress e = make(0);
    frame(); // set-up
    // 0xFF stands for no animation shown yet. It differs from the pose's 5, so the next frame
    // starts animation 5.
    EXPECT_EQ(read8(e + C::kShownAnimation), 0xFF);
    frame();
    EXPECT_EQ(read32(e + C::kFramePointer), animationStart(5));
    EXPECT_EQ(read16(e + C::kX), 230);
    EXPECT_EQ(read8(e + C::kFacing), 1);
    EXPECT_EQ(read8(e + C::kOnScreen), 1) << "queued";
    // The same pose: stepped on, never back to its start.
    u32 frames = 0;
    // The limit of 8 keeps a picture that never steps from looping forever; the check after the
    // loop then fails instead.
    while (read32(e + C::kFramePointer) == animationStart(5) && frames < 8) {
        frame();
        ++frames;
    }
    EXPECT_EQ(read32(e + C::kFramePointer), animationStart(5) + AnimationFrame::kSize) << "its second frame";
    // One more frame separates stepping on from restarting: an object that restarted on an
    // unchanged pose would be back at the start here.
    frame();
    EXPECT_NE(read32(e + C::kFramePointer), animationStart(5));
    // Another pose starts that animation.
    write8(ownerFrame() + PlayerFrame::kSecondPart, 6);
    frame();
    EXPECT_EQ(read32(e + C::kFramePointer), animationStart(6));
    EXPECT_EQ(read8(e + C::kShownAnimation), 6);
}

TEST_F(CompanionEffectsTest, TheRunnerCrossesTheViewAndEndsEarlyWhenItsOwnerIsInterrupted) {
    // The opponent far to the right of the view's left edge (100): it comes in from the right.
    const BoardAddress runner = make(2);
    frame();
    EXPECT_EQ(read8(runner + C::kFacing), 0);
    // The start is 480 to the right of the view's left edge: 100 + 480 = 580, then 572 after one
    // step of 8.
    EXPECT_EQ(read16(runner + C::kX), 100 + 0x1E0);
    EXPECT_EQ(read16(runner + C::kY), 40 - 16);
    frame();
    EXPECT_EQ(read16(runner + C::kX), 100 + 0x1E0 - 8) << "8.0 a frame toward its facing";
    // Starts at 1 for the moving frame already run above; the set-up frame is not counted. The
    // total expected is 11 + 120 + 16 + 1 = 148.
    u32 frames = 1;
    while (read8(runner + C::kActive) != 0 && frames < 400) {
        frame();
        ++frames;
    }
    EXPECT_EQ(frames, 11u + 120 + 16 + 1) << "its delay, its run, its leaving, released a frame later";

    // An opponent within 0xC0 of the left edge: from the left; the owner's cancel ends it.
    write16(player(1) + PF::kX, 100 + 0xBF);
    // The opponent now stands at 291, which is 191 from the edge and so just inside 0xC0 (192).
    // The runner starts at 100 - 96 = 4, outside the view on the left.
    const BoardAddress other = make(2);
    frame();
    EXPECT_EQ(read8(other + C::kFacing), 1);
    EXPECT_EQ(read16(other + C::kX), 100 - 0x60);
    frame();
    write8(player(0) + PF::kProjectileCancel, 1);
    frame();
    frame();
    EXPECT_EQ(read8(other + C::kActive), 0);
}

// The pair's behaviour byte is the behaviour's number as slot 26's poses write it (a pair 0 or 1,
// the trio's middle 2): 1 walks at 5.0 to within 0xA0 of its owner, 2 to within 0x40, each then
// starting its animation; 0 walks away for 120 frames and ends.
TEST_F(CompanionEffectsTest, ThePairTakesTheBehaviourByItsNumber) {
    struct Case {
        u8 behaviour;
        u16 near;
        u32 animation;
    };
    // Both start 384 from the owner and close in by 5 a frame. Reach 160 is met at 384 - 45 * 5 =
    // 159, reach 64 at exactly 384 - 64 * 5 = 64, so each lies within the five-wide window checked
    // below.
    for (const Case c : {Case{1, 0xA0, 0x31}, Case{2, 0x40, 0x3D}}) {
        setupEffectPool();
        // Cleared on each pass so that the fault count at the end belongs to this behaviour alone.
        clearAddressSpaceFaults();
        const BoardAddress e = make(6);
        write8(e + C::kBehaviour, c.behaviour);
        write16(e + C::kX, 200 + 0x180);
        frame();
        u32 frames = 0;
        while (read8(e + C::kSubState) == 0 && frames < 200) {
            frame();
            ++frames;
        }
        const s32 dx = static_cast<s16>(read16(e + C::kX)) - 200;
        EXPECT_EQ(read8(e + C::kSubState), 2) << int(c.behaviour);
        EXPECT_LE(dx, c.near) << int(c.behaviour);
        EXPECT_GT(dx, c.near - 5) << "stops on the frame it comes within reach";
        EXPECT_EQ(read8(e + C::kFacing), 0) << "faces its owner, to its left";
        EXPECT_EQ(read32(e + C::kFramePointer), animationStart(c.animation)) << int(c.behaviour);
        EXPECT_EQ(read8(e + C::kActive), 1);
        EXPECT_EQ(addressSpaceFaults().calls, 0u) << int(c.behaviour);
    }

    setupEffectPool();
    clearAddressSpaceFaults();
    const BoardAddress away = make(6);
    write8(away + C::kBehaviour, 0);
    write8(away + C::kFacing, 1);
    frame();
    const u16 start = read16(away + C::kX);
    frame();
    EXPECT_EQ(read16(away + C::kX), start + 5) << "5.0 a frame toward its facing";
    // The step just checked is frame 1 of the walk.
    u32 frames = 1;
    while (read8(away + C::kActive) != 0 && frames < 400) {
        frame();
        ++frames;
    }
    EXPECT_EQ(frames, 120u + 1) << "its walk, released a frame later";
    EXPECT_EQ(addressSpaceFaults().calls, 0u);
}

// A free function, so that the death test can run it as one statement and the counting test can
// share it. It builds its own pool and takes the object straight from the pool routine, which
// hands the slot back in A4.
void runVariant14() {
    setupEffectPool();
    takeEffectObject();
    const BoardAddress e = gCpu.A4;
    effects::writeEffectHeader(e, 22, kSlot26);
    write8(e + C::kVariant, 14);
    write16(e + C::kOwner, wordFromAddress(workRamGlobal(WorkRamGlobals::kPlayerRecordBase)));
    runEffectObjects();
}

TEST_F(CompanionEffectsTest, AVariantPastTheTableFailsTheAssertion) {
#ifdef NDEBUG
    GTEST_SKIP() << "release builds only count bad jumps";
#else
    // In this style the child process starts the test program afresh and runs this test up to the
    // statement, instead of carrying on from a fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(runVariant14(), "bad computed jump: effect type 22 variants");
#endif
}

TEST_F(CompanionEffectsTest, WithTheAssertionOffABadVariantIsReleasedAndCountedOnce) {
    // Has to be a named object: it works for as long as it is in scope, and a temporary would be
    // gone before the bad jump happens.
    const BadJumpAssertionsOff countedOnly;
    clearAddressSpaceFaults();
    runVariant14();
    EXPECT_EQ(addressSpaceFaults().calls, 1u);
    EXPECT_EQ(effectsOfType(22).size(), 0u);
    // A full pool shows the slot went back; the object did not merely go quiet.
    EXPECT_EQ(freeSlots(), kEffectSlotCount);
    clearAddressSpaceFaults();
}

} // namespace
