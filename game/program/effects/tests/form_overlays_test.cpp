/*
 * Runs effect type 61 frame by frame and checks when an overlay is shown, which animation it plays
 * and what ends it. The fixture gives player 0 character slot 16 and writes the same number into
 * each overlay, so a test can end overlays by changing the player's slot. Otherwise the tests
 * steer through the owner's byte +0x35: they write it between runs of the effect objects and read
 * the overlay's answer after the next run or two.
 */
#include "game/program/effects/tests/prop_effects_fixture.h"

#include <initializer_list>
#include <vector>

namespace {

using namespace board;

using F = FormOverlayField;
using CP = CharacterPropsData;

// Slot 16's overlays on player 0, which raises and drops its frame event byte +0x35.
class FormOverlaysTest : public PropEffectsTest {
protected:
    void SetUp() override {
        PropEffectsTest::SetUp();
        write8(player(0) + PlayerField::kCharacterSlot, 16);
    }
    // The offsets pass through u16, so a negative dx or dy keeps its bit pattern in the word
    // field.
    static BoardAddress overlay(u8 subtype, s16 dx = 0, s16 dy = 0) {
        const BoardAddress e = make(61, subtype);
        write8(e + F::kAttributeIndex, 16);
        write16(e + F::kOffsetX, static_cast<u16>(dx));
        write16(e + F::kOffsetY, static_cast<u16>(dy));
        return e;
    }
    static void raise(u8 value) { write8(player(0) + E::kFrameByte35, value); }
};

TEST_F(FormOverlaysTest, AnOverlayIsPlacedByItsOffsetsAndSeenOnlyWhileTheEventByteIsRaised) {
    write8(player(0) + E::kFacing, 1);
    const BoardAddress e = overlay(0, 20, 30);
    frames(3);
    EXPECT_EQ(read16(e + E::kX), 200 - 20) << "mirrored for an owner facing right";
    EXPECT_EQ(read16(e + E::kY), 40 + 30);
    EXPECT_EQ(read8(e + F::kKeptSlot5F), 16);
    EXPECT_EQ(read8(e + E::kOnScreen), 0) << "unseen until the byte is raised";
    EXPECT_EQ(read8(e + E::kSubState), 0);
    raise(1);
    runEffectObjects();
    EXPECT_EQ(read8(e + E::kOnScreen), 0) << "the frame it sees the byte it is still unseen";
    runEffectObjects();
    EXPECT_EQ(read8(e + E::kOnScreen), 1);
    raise(0);
    runEffectObjects();
    EXPECT_EQ(read8(e + E::kRoutine), 4) << "ends when the byte falls";
}

TEST_F(FormOverlaysTest, EveryOverlayOfTheOwnerEndsAtOnceWhenItsSlotChanges) {
    raise(1);
    std::vector<BoardAddress> overlays;
    for (u8 subtype : {0, 2, 4, 6, 8, 10})
        overlays.push_back(overlay(subtype));
    // One run is not enough here: the overlays must have left their set-up and stand in routine 2
    // before the slot changes.
    frames(2);
    for (BoardAddress e : overlays)
        ASSERT_EQ(read8(e + E::kRoutine), 2);
    write8(player(0) + PlayerField::kCharacterSlot, 17); // a form change
    runEffectObjects();
    for (BoardAddress e : overlays)
        EXPECT_EQ(read8(e + E::kRoutine), 4) << int(read8(e + E::kObjectSubtype));
    // Ending takes two runs: the first moves the routine to 4, the next clears the active byte.
    runEffectObjects();
    for (BoardAddress e : overlays)
        EXPECT_EQ(read8(e + E::kActive), 0);
}

TEST_F(FormOverlaysTest, TheClosingOverlaysPlayTheirNextAnimationOnceWhenTheByteFalls) {
    for (const auto& [subtype, first] : {std::pair<u8, u32>{2, 0x89}, {4, 0x8B}}) {
        // A new pool for each case, so that the overlay of the case before cannot take part.
        setupEffectPool();
        raise(1);
        const BoardAddress e = overlay(subtype);
        frames(3);
        EXPECT_TRUE(plays(e, CP::kEffect61Animations, first));
        raise(0);
        runEffectObjects();
        EXPECT_EQ(read8(e + F::kAnimation), first + 1);
        EXPECT_TRUE(plays(e, CP::kEffect61Animations, first + 1));
        EXPECT_LT(runUntil([&] { return read8(e + E::kActive) == 0; }), 20u) << int(subtype);
    }
}

TEST_F(FormOverlaysTest, TheSequenceMovesOnAtTheSecondFrameTheEndFlagIsSeenThenHoldsItsLastFrame) {
    raise(1);
    const BoardAddress e = overlay(6);
    const u8 palette = read8(player(0) + E::kPaletteNumber);
    frames(3);
    EXPECT_EQ(read8(e + E::kPaletteNumber), palette + 3);
    raise(0);
    runEffectObjects();
    EXPECT_TRUE(plays(e, CP::kEffect61Animations, 0x8D));
    EXPECT_EQ(read8(e + E::kPaletteNumber), palette);
    // Animation 0x8D is followed by 0x8E; the 0 stands for the step after that, which starts no
    // further animation.
    for (const u32 next : {0x8Eu, 0u}) {
        u32 seen = 0;
        const u8 before = read8(e + E::kSubState);
        while (read8(e + E::kSubState) == before && seen < 10) {
            // The flag is sampled before the run, so a frame counts when the overlay enters it
            // with the flag already set.
            const bool flagged = read8(e + E::kAnimationEnded) != 0;
            runEffectObjects();
            if (flagged)
                ++seen;
        }
        EXPECT_EQ(seen, 2u) << "moves on at the second flagged frame";
        if (next != 0) {
            EXPECT_TRUE(plays(e, CP::kEffect61Animations, next));
        }
    }
    EXPECT_EQ(read8(e + E::kSubState), 8);
    const BoardAddress last = read32(e + E::kFramePointer);
    frames(10);
    EXPECT_EQ(read32(e + E::kFramePointer), last) << "held until the round ends";
    EXPECT_EQ(read8(e + E::kActive), 1);
    setByteAt(WorkRamGlobals::kEffectStopFlag, 1);
    frames(2);
    EXPECT_EQ(read8(e + E::kActive), 0);
}

TEST_F(FormOverlaysTest, BadSubtypesAreReportedAndChangeNothing) {
    // The subtypes used above are the even numbers 0 to 10, so 12 lies past the end and 3 falls
    // between two rows.
    expectBadRowOfType(61, 12, "effect type 61 starts");
    expectBadRowOfType(61, 3, "effect type 61 starts");
}

} // namespace
