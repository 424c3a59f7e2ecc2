/*
 * Checks the type 36 effects that go with a move of character slot 21: a picture that waits for a
 * cue, pieces thrown to both sides, overlays and a trailing picture. A helper takes a record owned
 * by player 0, and another runs one effect pass and tells whether that record was drawn. The tests
 * change the owner's action, cue or position and watch the record's routine, which is 2 while it
 * runs and 4 when it ends.
 */
#include "game/program/base/routine_table.h"
#include "game/program/effects/effect_type_fields.h"
#include "game/program/effects/effects_local.h"
#include "game/program/effects/move_effects_data.h"
#include "game/program/effects/tests/effects_fixture.h"

#include <vector>

namespace {

using namespace board;
using PF = PlayerField;
using T = SlotTwentyOneField;

// Player 0 is character slot 21 at x 200 on floor 40, facing 0, in the view over x 100..484,
// holding move 0x10 (state word 2, action 0x10).
class CharacterMoveEffectsTest : public EffectsTest {
protected:
    void SetUp() override {
        EffectsTest::SetUp();
        write8(player(0) + PF::kCharacterSlot, 21);
        write16(player(0) + PF::kRoutine, 2);
        write8(player(0) + PF::kAction, 0x10);
    }
    // The owner goes in through A6 and the new record comes back in A4, which is read only if one
    // was taken; otherwise the result is 0.
    static BoardAddress make(u8 subtype) {
        gCpu.A6 = player(0);
        return effects::takeOwnedEffect(36, subtype) ? gCpu.A4 : 0;
    }
    static bool frame(BoardAddress e) {
        // Cleared first, so that the result speaks of this pass alone. All effects run, not just
        // e.
        write8(e + E::kOnScreen, 0);
        runEffectObjects();
        return read8(e + E::kOnScreen) != 0;
    }
};

TEST_F(CharacterMoveEffectsTest, TheSubtype6PictureWaitsForItsCuePlaysThenBlinksItsLast32Frames) {
    const BoardAddress e = make(6);
    frame(e); // set-up
    // 0xC0 from the view's left edge at 100, less 0x40: 228.
    EXPECT_EQ(read16(e + E::kX), 100 + 0xC0 - 0x40);
    EXPECT_TRUE(frame(e)) << "shown while it waits";
    EXPECT_EQ(read8(e + E::kSubState), 0);
    write8(player(0) + PF::kFrameCue, 0x80);
    frame(e);
    ASSERT_EQ(read8(e + E::kSubState), 2);
    u32 n = 0;
    while (read8(e + E::kSubState) == 2 && n++ < 20)
        EXPECT_TRUE(frame(e)) << "shown while it plays";
    ASSERT_EQ(read8(e + E::kSubState), 4) << "its animation ended";
    std::vector<bool> shown;
    while (read8(e + E::kRoutine) == 2 && shown.size() < 40)
        shown.push_back(frame(e));
    ASSERT_EQ(shown.size(), 32u) << "it ends on the 32nd frame";
    // Entries 0 to 30 alternate. The last one, 31, is the ending pass and is checked by itself
    // below.
    for (u32 k = 0; k + 1 < 31; ++k)
        EXPECT_NE(shown[k], shown[k + 1]) << "alternate frames, " << k;
    EXPECT_FALSE(shown.back());
    frame(e);
    EXPECT_EQ(read8(e + E::kActive), 0);
}

TEST_F(CharacterMoveEffectsTest, TheSubtype6PictureWaitsWhileTheOwnerIsFarOrItsCueIsNotNegative) {
    struct Case {
        // The range is half open: 116 and 339 start it, 115 and 340 do not. The cue counts as a
        // signed byte, so 0x80 and 0xFF are negative and 0x7F is not.
        u16 ownerX;
        u8 cue;
        bool starts;
    };
    // The picture is at 228: the owner must be within 0x70 of it.
    for (const Case c :
         {Case{200, 0x80, true}, Case{228 - 0x70, 0x80, true}, Case{228 - 0x71, 0x80, false},
          Case{228 + 0x6F, 0xFF, true}, Case{228 + 0x70, 0xFF, false}, Case{200, 0x7F, false}}) {
        setupEffectPool();
        write16(player(0) + PF::kX, c.ownerX);
        write8(player(0) + PF::kFrameCue, c.cue);
        const BoardAddress e = make(6);
        frame(e);
        frame(e);
        EXPECT_EQ(read8(e + E::kSubState) == 2, c.starts) << c.ownerX << " " << int(c.cue);
    }
}

TEST_F(CharacterMoveEffectsTest, ThrownPiecesLandOnTheOwnersFloorAndStay) {
    const BoardAddress left = make(0), right = make(2);
    frame(left);
    EXPECT_EQ(read16(left + E::kX), 200 - 0x46);
    EXPECT_EQ(read16(right + E::kX), 200 + 0x46);
    EXPECT_EQ(read16(left + E::kY), 40 + 0x57);
    // Each pass moves the right piece too, as all effects run together.
    for (u32 n = 0; n < 300; ++n)
        frame(left);
    for (const BoardAddress e : {left, right}) {
        EXPECT_EQ(read8(e + E::kActive), 1) << "never released by itself";
        EXPECT_EQ(read8(e + E::kSubState), 2) << "landed";
        EXPECT_EQ(read16(e + E::kY), 40);
    }
}

TEST_F(CharacterMoveEffectsTest, OverlaysAndTheTrailingPictureEndWhenTheOwnerLeavesItsMove) {
    for (const u8 subtype : {u8{10}, u8{12}, u8{14}}) {
        setupEffectPool();
        // The round before left the action at 0x0E, which would end the new effect.
        write8(player(0) + PF::kAction, 0x10);
        write8(player(0) + PF::kFrameWord, 1); // the overlays' start
        const BoardAddress e = make(subtype);
        frame(e);
        frame(e);
        frame(e);
        ASSERT_EQ(read8(e + E::kRoutine), 2) << int(subtype);
        if (subtype != 14) {
            EXPECT_EQ(read16(e + E::kX), 200 - 112) << "moveOverlayOffsets[0] from the owner";
        }
        write8(player(0) + PF::kAction, 0x0E);
        frame(e);
        EXPECT_EQ(read8(e + E::kRoutine), 4) << int(subtype);
    }
}

TEST_F(CharacterMoveEffectsTest, ABadSubtypeIsReleasedAndCountedOnce) {
    const BadJumpAssertionsOff countedOnly;
    // 16 lies past the table and 3 is odd, while the valid subtypes used here are even.
    for (const u8 subtype : {u8{16}, u8{3}}) {
        clearAddressSpaceFaults();
        make(subtype);
        runEffectObjects();
        EXPECT_TRUE(effectsOfType(36).empty());
        EXPECT_EQ(addressSpaceFaults().calls, 1u) << int(subtype);
    }
    clearAddressSpaceFaults();
}

} // namespace
