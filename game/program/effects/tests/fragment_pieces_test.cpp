/*
 * Follows effect type 21 through its life: fragment pairs in flight, pieces that drop to a floor
 * and shake the stage, and pieces that break into two fragments. One object draws two fragments by
 * taking turns, so the tests set a frame counter before each run to choose whose turn it is. A
 * dropping piece goes from sub-state 2 to 4 when it lands, and breaks once the owner's cue byte
 * reaches its break count. Breaking reuses the same object under subtype 11, which starts again at
 * its set-up.
 */
#include "game/program/base/routine_table.h"
#include "game/program/effects/effect_type_fields.h"
#include "game/program/effects/effects_local.h"
#include "game/program/effects/move_effects_data.h"
#include "game/program/effects/tests/effects_fixture.h"

#include <map>
#include <vector>

namespace {

using namespace board;
using PF = PlayerField;
using P = FragmentField;
using M = MoveEffectsData;

// Player 0 is character slot 7 at x 200 on floor 40, side 0, in the view over x 100..484.
class FragmentPiecesTest : public EffectsTest {
protected:
    void SetUp() override {
        EffectsTest::SetUp();
        write8(player(0) + PF::kCharacterSlot, 7);
        write8(player(0) + PF::kEffectCue, 0);
    }
    // Landings raise the shake counter, to 56 after seven pieces, so it goes back to 0 before the
    // base class tears down.
    void TearDown() override {
        setByteAt(WorkRamGlobals::kShakeCounter, 0);
        EffectsTest::TearDown();
    }
    // A piece as slot 7's move code makes it: number and break count.
    static BoardAddress make(u8 subtype, u8 number = 0, u8 breakAt = 0x40) {
        // The owner goes in through A6 and the new object comes back in A4. The default break
        // count 0x40 differs from the cue 0 written in SetUp, so a piece drops and lies unbroken
        // until a test changes the cue.
        gCpu.A6 = player(0);
        if (!effects::takeOwnedEffect(21, subtype))
            return 0;
        write8(gCpu.A4 + P::kPieceNumber, number);
        write8(gCpu.A4 + P::kBreakCount, breakAt);
        return gCpu.A4;
    }
    static u32 slotIndex(BoardAddress e) {
        return (e - workRamGlobal(WorkRamGlobals::kEffectSlotsBase)) / 0x80;
    }
    // One frame with `counter` chosen so that e's parity, counter + objectLoopCounter, is `parity`.
    static bool frameWithParity(BoardAddress e, s32 counter, u32 parity) {
        // Adding 32 leaves the parity as it is and keeps the subtraction above zero. For parity 1,
        // slot 3 gives 30 & 1 = 0 and slot 4 gives 29 & 1 = 1, so neighbouring slots need opposite
        // counters for the same turn.
        setByteAt(counter, static_cast<u8>((parity + 32 - slotIndex(e)) & 1));
        // Cleared first, so that a set byte afterwards was written by this run.
        write8(e + E::kOnScreen, 0);
        runEffectObjects();
        return read8(e + E::kOnScreen) != 0;
    }
    // The table opens with 16 bit offsets counted from its own start: animation 5 has its offset
    // at byte 10.
    static BoardAddress fragmentFrame(u32 animation) {
        const BoardAddress table = moveEffectsData(M::kFragmentAnimations);
        return table + read16(table + 2 * animation);
    }
    static std::vector<BoardAddress> ofSubtype(u8 subtype) {
        std::vector<BoardAddress> found;
        for (const auto& e : effectsOfType(21))
            if (e.subtype == subtype)
                found.push_back(e.object);
        return found;
    }
};

TEST_F(FragmentPiecesTest, AFragmentPairShowsFragmentAAtParityOneAndBTheNextFrame) {
    const BoardAddress pair = make(0);
    runEffectObjects(); // set-up
    // Positions are 16.16 fixed point with the high word first, so +2 would be the fraction in a
    // plain word read; these fields are compared at the word the test names.
    EXPECT_EQ(read16(pair + P::kPairAX + 2), read16(pair + P::kPairBX + 2)) << "both start at one place";
    EXPECT_EQ(read32(pair + P::kPairAFrame), fragmentFrame(5));
    EXPECT_EQ(read32(pair + P::kPairBFrame), fragmentFrame(6));
    // Fragment A's velocity words are x 1568..1792 (row by random), B's 1808..2032.
    const s16 avx = static_cast<s16>(read16(pair + P::kVelocities));
    EXPECT_GE(avx, 1568);
    EXPECT_LE(avx, 1792);
    // Both ends of the ranges lie 240 apart, 1808 - 1568 and 2032 - 1792, so the check does not
    // depend on the random row.
    EXPECT_EQ(static_cast<s16>(read16(pair + P::kVelocities + 8)) - avx, 240);
    for (u32 round = 0; round < 2; ++round) {
        frameWithParity(pair, WorkRamGlobals::kFrameCounter, 1);
        EXPECT_EQ(read32(pair + E::kPosX), read32(pair + P::kPairAX));
        EXPECT_EQ(read32(pair + E::kPosY), read32(pair + P::kPairAY));
        EXPECT_EQ(read32(pair + E::kFramePointer), fragmentFrame(5)) << "fragment A";
        frameWithParity(pair, WorkRamGlobals::kFrameCounter, 0);
        EXPECT_EQ(read32(pair + E::kPosX), read32(pair + P::kPairBX));
        EXPECT_EQ(read32(pair + E::kFramePointer), fragmentFrame(6)) << "then fragment B";
    }
    EXPECT_NE(read32(pair + P::kPairAX), read32(pair + P::kPairBX)) << "they fly apart";
    EXPECT_EQ(read8(pair + P::kLanded), 0) << "both still in the air";
    // A lands at y 4, B at 0x28; both down: it ends.
    u32 n = 0;
    // n is raised in the condition, so the turns run 1, 0, 1 and so on, and both fragments get to
    // move. The limit of 400 stops the loop if the pair never ends.
    while (read8(pair + E::kActive) != 0 && n++ < 400)
        frameWithParity(pair, WorkRamGlobals::kFrameCounter, n & 1);
    EXPECT_EQ(read8(pair + E::kActive), 0);
    EXPECT_EQ(read16(pair + P::kPairAY + 2), 4);
    EXPECT_EQ(read16(pair + P::kPairBY + 2), 0x28);
}

TEST_F(FragmentPiecesTest, SevenDroppingPiecesLandInSubtypeOrderEachShakingTheStageBy8) {
    std::map<u8, BoardAddress> pieces;
    for (u8 subtype = 4; subtype <= 10; ++subtype)
        pieces[subtype] = make(subtype);
    runEffectObjects(); // set-up
    EXPECT_EQ(read16(pieces[4] + E::kX), 200 - 17);
    EXPECT_EQ(read16(pieces[5] + E::kY), 256);
    EXPECT_EQ(read16(pieces[8] + P::kFloorY), 40 + 60);
    std::vector<u8> order;
    for (u32 frame = 0; frame < 200 && order.size() < 7; ++frame) {
        const u8 shake = byteAt(WorkRamGlobals::kShakeCounter);
        std::vector<u8> landed;
        // The pieces still falling are noted before the run, so that a change from 2 to 4 can be
        // put down to this very frame.
        for (const auto& [subtype, e] : pieces)
            if (read8(e + E::kSubState) == 2)
                landed.push_back(subtype);
        runEffectObjects();
        u32 now = 0;
        for (const u8 subtype : landed)
            if (read8(pieces[subtype] + E::kSubState) == 4) {
                order.push_back(subtype);
                ++now;
                EXPECT_EQ(read16(pieces[subtype] + E::kY), read16(pieces[subtype] + P::kFloorY));
            }
        // The counter must grow by 8 for each landing of this frame and stay put otherwise: two
        // landings at once would add 16.
        EXPECT_EQ(byteAt(WorkRamGlobals::kShakeCounter), shake + 8 * now) << "frame " << frame;
    }
    EXPECT_EQ(order, (std::vector<u8>{4, 5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(byteAt(WorkRamGlobals::kShakeCounter), 56);
}

TEST_F(FragmentPiecesTest, APieceOfSubtype5BreaksWithAFlashAndTheOthersOnlyBreak) {
    for (const u8 subtype : {u8{5}, u8{6}, u8{4}}) {
        setupEffectPool();
        write8(player(0) + PF::kEffectCue, 0);
        // Piece number 3 is a marker: breaking must replace it with subtype - 4, which is 1, 2 and
        // 0 for the three cases. The break count 9 matches the cue written after the landing.
        const BoardAddress piece = make(subtype, 3, 9);
        for (u32 n = 0; n < 200 && read8(piece + E::kSubState) != 4; ++n)
            runEffectObjects();
        ASSERT_EQ(read8(piece + E::kSubState), 4) << "landed";
        write8(player(0) + PF::kEffectCue, 9);
        runEffectObjects();
        EXPECT_EQ(read8(piece + E::kObjectSubtype), 11) << "broken, subtype " << int(subtype);
        EXPECT_EQ(read8(piece + P::kPieceNumber), subtype - 4);
        EXPECT_EQ(ofSubtype(12).size(), subtype == 5 ? 1u : 0u) << "subtype " << int(subtype);
        // Its two fragments fly from where it lay until both are down; then it ends.
        u32 n = 0;
        while (read8(piece + E::kActive) != 0 && n++ < 400)
            runEffectObjects();
        EXPECT_EQ(read8(piece + E::kActive), 0) << "subtype " << int(subtype);
    }
}

TEST_F(FragmentPiecesTest, ABrokenPiecesFragmentsAlternateOnTheFightPassParity) {
    const BoardAddress piece = make(5, 0, 0);
    // Routine 2 is set by hand so that the return to 0 shows; breakPiece takes the piece in A6.
    write8(piece + E::kRoutine, 2);
    write32(piece + E::kPosX, 250u << 16);
    write32(piece + E::kPosY, 90u << 16);
    gCpu.A6 = piece;
    breakPiece();
    EXPECT_EQ(read32(piece + E::kRoutine), 0u) << "restarts at its set-up";
    runEffectObjects();
    EXPECT_EQ(read16(piece + P::kBrokenAX + 2), 250);
    // The row is fixed here, unlike the pair's random one, so exact speeds can be expected.
    // Fragment B's vx is the next word, at +2, where the pair keeps it at +8.
    EXPECT_EQ(static_cast<s16>(read16(piece + P::kVelocities)), 1472) << "row 1: fragment A vx";
    EXPECT_EQ(static_cast<s16>(read16(piece + P::kVelocities + 2)), 1776) << "fragment B vx";
    // A broken piece takes its turns from kBattleFrameCounter, while the pair above goes by
    // kFrameCounter.
    EXPECT_TRUE(frameWithParity(piece, WorkRamGlobals::kBattleFrameCounter, 1));
    EXPECT_EQ(read32(piece + E::kFramePointer), fragmentFrame(5));
    EXPECT_EQ(read32(piece + E::kPosX), read32(piece + P::kBrokenAX));
    EXPECT_TRUE(frameWithParity(piece, WorkRamGlobals::kBattleFrameCounter, 0));
    EXPECT_EQ(read32(piece + E::kFramePointer), fragmentFrame(6));
    EXPECT_EQ(read32(piece + E::kPosX), read32(piece + P::kBrokenBX));
}

TEST_F(FragmentPiecesTest, ABadSubtypeIsReleasedAndCountedOnce) {
    const BadJumpAssertionsOff countedOnly;
    clearAddressSpaceFaults();
    // Subtype 19 has no routine. The run must count one bad call and also free the object, so the
    // census of type 21 comes back empty.
    make(19);
    runEffectObjects();
    EXPECT_TRUE(effectsOfType(21).empty());
    EXPECT_EQ(addressSpaceFaults().calls, 1u);
    clearAddressSpaceFaults();
}

} // namespace
