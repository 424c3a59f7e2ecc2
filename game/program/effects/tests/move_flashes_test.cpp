/*
 * Tests a runner (type 27) and the flashes of type 28 that player 0 owns, from their making to the
 * release of their slots. Records 2 and 3 are not fighters here: their memory holds the sound
 * table, the owner's frame and the carrier that pieces are linked to. Each test writes the inputs
 * an effect reads, such as a link, a cue byte or the stop flag, and then steps frames to see the
 * effect change state.
 */
#include "game/program/base/routine_table.h"
#include "game/program/effects/effect_type_fields.h"
#include "game/program/effects/effects_local.h"
#include "game/program/effects/move_effects_data.h"
#include "game/program/effects/tests/effects_fixture.h"

namespace {

using namespace board;
using PF = PlayerField;
using Flash = SharedFlashField;

// Offset of a word in the owner's record that must read zero once its runners have ended.
constexpr u32 kOwnerRunnerWord = 0x4C;

// Player 0 is character slot 27 at x 200 on floor 40; its frame is a 20-byte frame of the test's
// in record 3's place. Player 1 is at x 300.
class MoveFlashesTest : public EffectsTest {
protected:
    void SetUp() override {
        EffectsTest::SetUp();
        write8(player(0) + PF::kCharacterSlot, 27);
        write32(player(0) + PF::kFramePointer, ownerFrame());
        // Its move sounds 0x24 and 0x25 are codes 0x150 and 0x151.
        write32(player(0) + PF::kFrameSoundTable, soundTable());
        // Entries are 8 bytes long with the sound code in the first word, so sound 0x24 is at
        // offset 0x120 and 0x25 at 0x128.
        write16(soundTable() + 8 * 0x24, 0x150);
        write16(soundTable() + 8 * 0x25, 0x151);
    }
    // Placed 0x100 into record 2, clear of the object fields near its start that the tests write
    // when that record is the carrier.
    static BoardAddress soundTable() { return player(2) + 0x100; }
    void TearDown() override {
        // TearDown runs even when an ASSERT has ended the test early, so the flag is put back in
        // that case as well.
        setByteAt(WorkRamGlobals::kEffectStopFlag, 0);
        EffectsTest::TearDown();
    }
    static BoardAddress ownerFrame() { return player(3); }
    // The spawn reports success in the result flag. A4 is used only then, and 0 stands for no
    // runner.
    static BoardAddress runner(u8 subtype) {
        gCpu.A6 = player(0);
        gCpu.D1 = subtype;
        spawnEffect27();
        return gCpu.flagResult != 0 ? gCpu.A4 : 0;
    }
    // Takes the slot directly, leaving the link and delay to the caller, who must write them
    // before the first frame.
    static BoardAddress flash(u8 subtype) {
        gCpu.A6 = player(0);
        if (!effects::takeOwnedEffect(28, subtype))
            return 0;
        return gCpu.A4;
    }
    static void frames(u32 n) {
        for (u32 k = 0; k < n; ++k)
            runEffectObjects();
    }
};

TEST_F(MoveFlashesTest, TheStopFlagEndsEveryRunnerAndFlashOnItsNextFrame) {
    // What the stuck pieces and subtype 10 sit on: any record.
    const BoardAddress carrier = player(2);
    write8(ownerFrame() + PlayerFrame::kSecondPart, 0); // nothing for the catcher to pick up
    // Any nonzero mark would do; the last check needs something that can be seen to be cleared.
    write16(player(0) + kOwnerRunnerWord, 0x1234);
    std::vector<BoardAddress> effects = {runner(0), runner(1)};
    for (const u8 subtype : {u8{0}, u8{2}, u8{4}, u8{6}, u8{8}, u8{10}, u8{12}, u8{18}}) {
        const BoardAddress e = flash(subtype);
        ASSERT_NE(e, 0u);
        write16(e + Flash::kLinked, wordFromAddress(carrier));
        write8(e + Flash::kDelay, 10);
        effects.push_back(e);
    }
    frames(2);
    // An effect that had already finished would pass the check after the flag without having been
    // stopped by it, so all must be in routine 2 first.
    for (const BoardAddress e : effects)
        ASSERT_EQ(read8(e + E::kRoutine), 2) << "running: type " << int(read8(e + E::kObjectType))
                                             << " subtype " << int(read8(e + E::kObjectSubtype));
    setByteAt(WorkRamGlobals::kEffectStopFlag, 1);
    frames(1);
    // Either outcome counts as ended: some may release their slot at once, others pass through
    // routine 4 and are gone after the two frames below.
    for (const BoardAddress e : effects)
        EXPECT_TRUE(read8(e + E::kActive) == 0 || read8(e + E::kRoutine) == 4)
            << "type " << int(read8(e + E::kObjectType)) << " subtype " << int(read8(e + E::kObjectSubtype));
    frames(2);
    EXPECT_TRUE(effectsOfType(27).empty());
    EXPECT_TRUE(effectsOfType(28).empty());
    EXPECT_EQ(read16(player(0) + kOwnerRunnerWord), 0) << "a runner's end clears its owner's word";
}

// Traces the runner's sub-states 0, 2 and 4: coming in, waiting for a cue, leaving. The loops are
// capped so that a runner stuck in one state fails the test.
TEST_F(MoveFlashesTest, TheRunnerComesInStopsForItsCueThenLeavesTheView) {
    write8(player(0) + E::kFacing, 0);
    const BoardAddress e = runner(0);
    frames(1);
    EXPECT_EQ(read16(e + E::kX), 200 + 0x180);
    EXPECT_EQ(read16(e + E::kY), 40);
    EXPECT_EQ(effectsOfType(65).size(), 1u) << "its follower";
    u32 n = 0;
    while (read8(e + E::kSubState) == 0 && n++ < 200)
        frames(1);
    ASSERT_EQ(read8(e + E::kSubState), 2) << "stopped in the view";
    // One unsigned compare checks both ends. It holds for x from 36 to 292, since a smaller x
    // wraps to a large number.
    EXPECT_LE(static_cast<u16>(read16(e + E::kX) - 100 + 0x40), 0x100);
    EXPECT_EQ(read32(e + E::kAccelX), 0x4000u);
    EXPECT_EQ(queuedSoundCodes(), (std::vector<u32>{0x150}));
    frames(4);
    EXPECT_EQ(read8(e + E::kSubState), 2) << "waits for its frame's cue";
    // The cue is written into the runner's own field by hand, so the test chooses the frame on
    // which the wait ends.
    write8(e + E::kFrameByte35, 1);
    frames(1);
    EXPECT_EQ(read8(e + E::kSubState), 4);
    EXPECT_EQ(read8(e + E::kFrameByte35), 0) << "the cue taken";
    EXPECT_EQ(queuedSoundCodes(), (std::vector<u32>{0x150, 0x151}));
    n = 0;
    while (read8(e + E::kActive) != 0 && n++ < 400)
        frames(1);
    EXPECT_EQ(read8(e + E::kActive), 0) << "gone once out of the view";
}

TEST_F(MoveFlashesTest, AStuckPieceFliesOffWhenItsCarrierEndsAndBouncesOnce) {
    const BoardAddress carrier = player(2);
    write32(carrier + E::kPosX, 250u << 16);
    write32(carrier + E::kPosY, 90u << 16);
    write8(player(0) + E::kFacing, 1);
    const BoardAddress piece = flash(2);
    write16(piece + Flash::kLinked, wordFromAddress(carrier));
    frames(2);
    // The piece sits 10 across and 3 above its carrier at (250, 90), and already holds an x speed
    // of -4 in 16.16 fixed point.
    EXPECT_EQ(read16(piece + E::kX), 250 - 10);
    EXPECT_EQ(read16(piece + E::kY), 93);
    EXPECT_EQ(read32(piece + E::kVelX), 0xFFFC0000u);
    // Routine 4 marks the carrier as ending, which is what lets the piece go.
    write8(carrier + E::kRoutine, 4);
    u32 landings = 0, n = 0;
    s32 lastVy = 0;
    while (read8(piece + E::kActive) != 0 && n++ < 300) {
        frames(1);
        const s32 vy = static_cast<s32>(read32(piece + E::kVelY));
        // A bounce shows as the y speed turning from negative to positive between two frames.
        // Starting lastVy at 0 keeps an upward launch from being counted, and the second landing
        // releases the piece instead of turning it.
        if (vy > 0 && lastVy < 0)
            ++landings;
        lastVy = vy;
    }
    EXPECT_EQ(read8(piece + E::kActive), 0) << "released at its second landing";
    EXPECT_EQ(landings, 1u) << "one bounce";
}

TEST_F(MoveFlashesTest, ABadFlashSubtypeIsReleasedAndCountedOnce) {
    const BadJumpAssertionsOff countedOnly;
    clearAddressSpaceFaults();
    flash(20);
    frames(1);
    EXPECT_TRUE(effectsOfType(28).empty());
    // The release on the first run is what keeps the count at one.
    EXPECT_EQ(addressSpaceFaults().calls, 1u);
    clearAddressSpaceFaults();
}

} // namespace
