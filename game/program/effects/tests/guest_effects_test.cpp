/*
 * Plays the guests of effect type 66 from their spawning to their end against animation tables
 * built by hand in work RAM. Each made-up frame carries its animation's number, so a test can tell
 * from the frame pointer which animation is playing. The guests take their start from the owner's
 * place and facing or from the edges of the view, and some wait for the round state to go from 2
 * to 4. The character tables are shared by the whole program, so the fixture saves them and puts
 * them back.
 */
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/effects/effects_local.h"
#include "game/program/effects/tests/effects_fixture.h"
#include "game/program/services/object_pools.h"

#include <vector>

namespace {

using namespace board;
using GuestT = GuestEffectField;

constexpr u32 kAnimations = 0x24;

// The guests' characters in records 2 and 3 of the fixture: a row of 32 animation blocks that all
// name one set of 0x24 animations of two 20-byte frames, frame word = the animation's number.
class GuestEffectsTest : public EffectsTest {
protected:
    void SetUp() override {
        EffectsTest::SetUp();
        mSaved = guestCharacterTables();
        // The row's 32 addresses fill 0x80 bytes, so the block follows it directly; the block's
        // four addresses fill 0x10 bytes, and the set comes next. With the attributes the data
        // takes 1720 bytes, which fits in the two records of 0x400 bytes.
        const BoardAddress row = scratch(), block = animationBlock(), set = block + 0x10;
        for (u32 s = 0; s < 32; ++s)
            write32(row + 4 * s, block);
        for (u32 n = 0; n < 4; ++n)
            write32(block + 4 * n, set);
        const u32 first = 2 * kAnimations;
        for (u32 a = 0; a < kAnimations; ++a) {
            // Offsets count from the start of the set and skip the offset table of 72 bytes:
            // animation 2 begins at 72 + 2 * 40 = 152.
            write16(set + 2 * a, static_cast<u16>(first + 40 * a));
            for (u32 f = 0; f < 2; ++f) {
                const BoardAddress frame = set + first + 40 * a + 20 * f;
                write8(frame, 2);
                write8(frame + 1, f == 1 ? 0x40 : 0);
                write16(frame + 2, static_cast<u16>(a));
                write32(frame + 4, effectsData(EffectsData::kBlankSprite));
            }
        }
        const BoardAddress attributes = set + first + 40 * kAnimations;
        for (u32 s = 0; s < 32; ++s)
            write16(attributes + 2 * s, static_cast<u16>(0x100 + s));
        setGuestCharacterTables({row, attributes});
        setupAttachedPool();
        write16(player(0) + PlayerField::kFloorY, 40);
        write16(workRamGlobal(WorkRamGlobals::kRoundState), 2);
    }
    void TearDown() override {
        setGuestCharacterTables(mSaved);
        EffectsTest::TearDown();
    }
    static BoardAddress scratch() { return player(2); }
    // The animation block every slot's row entry names: the address is the point.
    static BoardAddress animationBlock() { return scratch() + 0x80; }
    // Spawns a guest for player 0, with the owner in A6 and the index in D0, and runs it once, so
    // callers get it after its set-up. Its address is taken from A4 before the run can change the
    // registers.
    static BoardAddress guest(u32 index) {
        gCpu.A6 = player(0);
        gCpu.D0 = index;
        spawnEffect66ByIndex();
        const BoardAddress e = gCpu.A4;
        write8(e + E::kOnScreen, 0);
        runEffectObjects();
        return e;
    }
    static void frame(BoardAddress e) {
        write8(e + E::kOnScreen, 0);
        runEffectObjects();
    }
    static u16 animationOf(BoardAddress e) { return read16(read32(e + E::kFramePointer) + 2); }
    static s16 x(BoardAddress e) { return static_cast<s16>(read16(e + E::kX)); }
    static void advanceFlow() { write16(workRamGlobal(WorkRamGlobals::kRoundState), 4); }

    GuestCharacterTables mSaved;
};

TEST_F(GuestEffectsTest, AGuestTakesItsCharactersLookAndAnAttachedObjectOfItsOwn) {
    write8(player(0) + E::kPaletteMode, 3);
    write8(player(0) + E::kPaletteNumber, 7);
    write8(player(0) + E::kFacing, 1);
    const BoardAddress e = guest(3);
    EXPECT_EQ(read16(e + E::kSpriteAttributeOr2), 0x100 + 13) << "slot 13's attribute word";
    EXPECT_EQ(read16(e + E::kSpriteAttributeOr), 0xE000);
    EXPECT_EQ(read8(e + E::kPaletteMode), 3);
    EXPECT_EQ(read8(e + E::kPaletteNumber), 8);
    EXPECT_EQ(read8(e + E::kCoordinateFrame), 8);
    EXPECT_EQ(read8(e + E::kDisplayPriority), 4);
    EXPECT_EQ(read32(e + GuestT::kAnimationSet0), read32(animationBlock()));
    // The link is a 16 bit address word, 0 when there is no attached object, and the attached
    // object's owner word points back at the guest.
    const BoardAddress attached = addressFromWord(read16(e + GuestT::kAttachedObject));
    ASSERT_NE(read16(e + GuestT::kAttachedObject), 0);
    EXPECT_EQ(read8(attached + AttachedField::kActive), 1);
    EXPECT_EQ(read8(attached + AttachedField::kObjectType), 34);
    EXPECT_EQ(read8(attached + AttachedField::kObjectSubtype), 6);
    EXPECT_EQ(read8(attached + AttachedField::kGuestSlot), 13);
    EXPECT_EQ(read16(attached + AttachedField::kOwner), wordFromAddress(e));
    // At the screen edge it faces: the view starts at 100.
    EXPECT_EQ(x(e), 100 + 0x30);
    EXPECT_EQ(read8(e + E::kOnScreen), 1);
}

TEST_F(GuestEffectsTest, TheHoverSinksThirtyTwoFramesThenRisesAndTurnsEverySixtyFour) {
    // Uses up the attached pool, so the guest has to manage without an attached object.
    while (true) {
        takeAttachedObject();
        if (gCpu.flagResult == 0)
            break;
    }
    write8(player(0) + E::kFacing, 0);
    const BoardAddress e = guest(1);
    EXPECT_EQ(read16(e + GuestT::kAttachedObject), 0) << "no attached object free";
    EXPECT_EQ(read8(e + E::kOnScreen), 1) << "still shown";
    // Facing 0 puts it at the right edge: the view ends at 484, less 0x30 gives 436.
    EXPECT_EQ(x(e), 100 + 384 - 0x30);
    EXPECT_EQ(read16(e + E::kY), 40 + 0x20);
    EXPECT_EQ(animationOf(e), 0x22);
    std::vector<s32> speeds;
    s32 lowest = 0x7FFFFFFF;
    u32 lowestFrame = 0;
    for (u32 f = 1; f <= 64; ++f) {
        frame(e);
        const s32 y = static_cast<s32>(read32(e + E::kPosY));
        // The full 16.16 height is compared, so movement of less than a pixel counts, and a tie
        // keeps the earlier frame.
        if (y < lowest)
            lowest = y, lowestFrame = f;
        EXPECT_EQ(read8(e + E::kOnScreen), 1);
    }
    // A sinking speed of 0x8000, the one the next test reads at the start of its hover, is used up
    // at 0x400 a frame after 32 frames.
    EXPECT_EQ(lowestFrame, 32u) << "sinks until its speed is spent, then rises";
    EXPECT_EQ(read32(e + E::kAccelY), 0u - 0x400u) << "turned after 64 frames";
    EXPECT_EQ(read8(e + GuestT::kHoverCountdown), 64);
    EXPECT_EQ(x(e), 100 + 384 - 0x30) << "no sideways motion";

    // The flow moves on: a shake that grows, then it is gone.
    advanceFlow();
    // This frame takes up the new round state; the centre it leaves behind is the point the shake
    // is measured from.
    frame(e);
    const s16 centre = static_cast<s16>(read16(e + GuestT::kShakeCentreX));
    std::vector<s16> offsets;
    u32 shown = 0;
    while (read8(e + E::kRoutine) == 2 && offsets.size() < 40) {
        frame(e);
        offsets.push_back(static_cast<s16>(x(e) - centre));
        shown += read8(e + E::kOnScreen);
    }
    // Offset n is 2n with the sign changing each frame: n = 1 gives 2, n = 2 gives -4 and n = 14
    // gives -28. The last one belongs to the frame that leaves routine 2.
    EXPECT_EQ(offsets, (std::vector<s16>{0, 2, -4, 6, -8, 10, -12, 14, -16, 18, -20, 22, -24, 26, -28}));
    EXPECT_EQ(shown, 14u) << "not shown on the frame it ends";
    frame(e);
    EXPECT_EQ(read8(e + E::kActive), 0);
}

TEST_F(GuestEffectsTest, TheShakeThenHoverGuestDiesDownBesideTheOwnerAndHoversForGood) {
    for (const u8 facing : {0, 1}) {
        setupEffectPool();
        write8(player(0) + E::kFacing, facing);
        const BoardAddress e = guest(4);
        const s16 centre = static_cast<s16>(facing != 0 ? 200 - 0x30 : 200 + 0x30);
        EXPECT_EQ(x(e), centre);
        std::vector<s16> offsets;
        while (read8(e + E::kSubState) == 0 && offsets.size() < 40) {
            frame(e);
            offsets.push_back(static_cast<s16>(x(e) - centre));
        }
        // The shake runs the other way here, from 30 down to 2 in fifteen frames, and the hover
        // begins on the frame of the last offset.
        EXPECT_EQ(offsets, (std::vector<s16>{30, -28, 26, -24, 22, -20, 18, -16, 14, -12, 10, -8, 6, -4, 2}));
        EXPECT_EQ(read32(e + E::kVelY), 0xFFFF8000u);
        // 300 frames take the hover through more than four of its turns of 64 frames, with the
        // round state left at 2.
        for (u32 f = 0; f < 300; ++f)
            frame(e);
        EXPECT_EQ(read8(e + E::kRoutine), 2) << "no end of its own";
        EXPECT_EQ(read8(e + E::kOnScreen), 1);
    }
}

TEST_F(GuestEffectsTest, TheHeldGuestShowsTheDefaultFrameTurnedAwayUntilTheOwnerThrowsIt) {
    for (const u8 facing : {0, 1}) {
        setupEffectPool();
        write8(player(0) + E::kFacing, facing);
        // The pass before leaves this byte at 1, which would have the new guest thrown at once.
        write8(player(0) + E::kFrameByte35, 0);
        const BoardAddress e = guest(0);
        const BoardAddress first = read32(e + GuestT::kFirstFrame);
        EXPECT_EQ(read16(first + 2), 0) << "animation 0 of set 1";
        // 0x140 bytes are 16 frames of 20 bytes. In the fixture's set, with 40 bytes to an
        // animation, that is the first frame of animation 8.
        EXPECT_EQ(read32(e + E::kFramePointer), first + 0x140);
        EXPECT_EQ(read8(e + E::kDisplayPriority), 2);
        write16(player(0) + E::kX, 230);
        frame(e);
        EXPECT_EQ(x(e), 230);
        EXPECT_EQ(read16(e + E::kY), 40);
        EXPECT_EQ(read8(e + E::kFacing), facing ^ 1);
        EXPECT_EQ(read32(e + E::kFramePointer), first + 0x140) << "set, not stepped";
        EXPECT_EQ(read8(e + E::kOnScreen), 1);
        write8(player(0) + E::kFrameByte35, 1);
        frame(e);
        EXPECT_EQ(read8(e + E::kSubState), 2);
        EXPECT_EQ(animationOf(e), 0x1D);
        // 12 pixels a frame in 16.16. The frame of the throw sets the speed and the next one moves
        // the guest, from 230 to 242 or to 218.
        EXPECT_EQ(read32(e + E::kVelX), facing == 0 ? 0x000C0000u : 0xFFF40000u);
        frame(e);
        EXPECT_EQ(x(e), facing == 0 ? 242 : 218);
        EXPECT_EQ(read32(e + E::kVelY), 0x00038000u - 0x5800u);
        u32 frames = 0;
        while (read8(e + E::kActive) != 0 && frames < 200) {
            frame(e);
            ++frames;
        }
        EXPECT_LT(frames, 200u) << "gone once it leaves the screen";
    }
}

TEST_F(GuestEffectsTest, TheEdgeGuestsCueOnTheFlowLeaveAtTheirAnimationsEndAndGoOffScreen) {
    struct Case {
        u32 index;
        u16 distance;
        u16 cue, leave;
        bool turns;
    };
    for (const Case c : {Case{2, 0x28, 0x10, 0x14, false}, Case{3, 0x30, 0x0A, 2, true}}) {
        SCOPED_TRACE(c.index);
        setupEffectPool();
        setupAttachedPool();
        // The pass before moved the round state on to 4, so it is set back for the wait to be
        // tested again.
        write16(workRamGlobal(WorkRamGlobals::kRoundState), 2);
        write8(player(0) + E::kFacing, 1);
        const BoardAddress e = guest(c.index);
        EXPECT_EQ(x(e), 100 + c.distance);
        EXPECT_EQ(animationOf(e), 0);
        for (u32 f = 0; f < 10; ++f)
            frame(e);
        EXPECT_EQ(read8(e + E::kSubState), 0) << "waits for the flow";
        advanceFlow();
        frame(e);
        // Guest 2 goes from animation 0x10 to 0x14, guest 3 from 0x0A to 2, and guest 3 also turns
        // round as it takes its cue.
        EXPECT_EQ(animationOf(e), c.cue);
        EXPECT_EQ(read8(e + E::kFacing), c.turns ? 0 : 1);
        u32 frames = 0;
        while (read8(e + E::kSubState) == 2 && frames < 20) {
            frame(e);
            ++frames;
        }
        EXPECT_EQ(animationOf(e), c.leave);
        frames = 0;
        while (read8(e + E::kActive) != 0 && frames < 400) {
            frame(e);
            ++frames;
        }
        EXPECT_LT(frames, 400u);
    }
}

TEST_F(GuestEffectsTest, AGuestOfAnUnknownSubtypeIsABadJump) {
    const BadJumpAssertionsOff countedOnly;
    for (const u8 subtype : {1, 10}) {
        // A fresh pool drops the bad object of the pass before, which could otherwise add its own
        // bad call to the count.
        setupEffectPool();
        const BoardAddress e = take();
        effects::writeEffectHeader(e, 66, subtype);
        write16(e + E::kOwner, wordFromAddress(player(0)));
        clearAddressSpaceFaults();
        runEffectObjects();
        EXPECT_EQ(addressSpaceFaults().calls, 1u) << int(subtype);
    }
    clearAddressSpaceFaults();
}

} // namespace
