/*
 * Follows a type 34 effect from its spawn through hovering, its burst and its flight out of the
 * view, along with the sparks it sheds and the two pieces that move with it. The first run after
 * summon does the set-up, so positions and piece words are read only after that run. Sparks are
 * told apart by subtype 6, and frameNewSparks finds new ones by comparing the pool before and
 * after one frame. The last two tests call the ring spawner and the type 34 routine directly, to
 * check the order of the sparks and a summon that finds no slots for its pieces.
 */
#include "game/program/effects/effect_type_fields.h"
#include "game/program/effects/effects_local.h"
#include "game/program/effects/tests/effects_fixture.h"

#include <algorithm>
#include <set>
#include <vector>

namespace {

using namespace board;
using PF = PlayerField;
using Summon = SummonField;

constexpr u8 kSpark = 6;

// Player 0 is character slot 29 at x 200 on floor 40, on side 0 of the view over x 100..484.
class SummonedEffectsTest : public EffectsTest {
protected:
    void SetUp() override {
        EffectsTest::SetUp();
        write8(player(0) + PF::kCharacterSlot, 29);
    }
    // The spawner takes the owner in A6 and answers in flagResult. A4 is used as the new object's
    // address only when flagResult is nonzero; a failed spawn becomes address 0, which callers can
    // test for.
    static BoardAddress summon() {
        gCpu.A6 = player(0);
        spawnEffect34();
        return gCpu.flagResult != 0 ? gCpu.A4 : 0;
    }
    static std::vector<BoardAddress> ofSubtype(u8 subtype) {
        std::vector<BoardAddress> found;
        for (const auto& e : effectsOfType(34))
            if (e.subtype == subtype)
                found.push_back(e.object);
        return found;
    }
    // One frame; the sparks that were not there before it.
    std::vector<BoardAddress> frameNewSparks() {
        // Sparks are compared by address, so one that takes over a slot freed by another spark
        // within the same frame is not reported as new.
        const std::vector<BoardAddress> before = ofSubtype(kSpark);
        runEffectObjects();
        std::vector<BoardAddress> made;
        for (const BoardAddress spark : ofSubtype(kSpark))
            if (std::find(before.begin(), before.end(), spark) == before.end())
                made.push_back(spark);
        return made;
    }
};

TEST_F(SummonedEffectsTest, ItHoversWithItsPiecesAndShedsASparkEveryFiveFrames) {
    const BoardAddress summoned = summon();
    ASSERT_NE(summoned, 0u);
    EXPECT_EQ(static_cast<u16>(gCpu.flagResult), wordFromAddress(player(0)));
    runEffectObjects(); // set-up
    // The x comes from the view's left edge, 100 + 0x30 = 148, and not from the player's 200.
    EXPECT_EQ(read16(summoned + Summon::kX), 100 + 0x30);
    EXPECT_EQ(read16(summoned + Summon::kY), 48);
    // The object holds its pieces as 16-bit address words, which must be widened before they can
    // be read through.
    const BoardAddress pieceA = addressFromWord(read16(summoned + Summon::kPieceA));
    const BoardAddress pieceB = addressFromWord(read16(summoned + Summon::kPieceB));
    EXPECT_EQ(read8(pieceA + Summon::kObjectSubtype), 2);
    EXPECT_EQ(read8(pieceB + Summon::kObjectSubtype), 4);
    EXPECT_EQ(read16(pieceA + Summon::kY), 40) << "on the floor";
    std::vector<u32> sparkFrames;
    // n counts from the frame after set-up, so the first spark comes on the sixth run in all.
    for (u32 n = 1; n <= 20; ++n)
        if (!frameNewSparks().empty())
            sparkFrames.push_back(n);
    EXPECT_EQ(sparkFrames, (std::vector<u32>{5, 10, 15, 20}));
    EXPECT_EQ(read8(summoned + Summon::kSubState), 0) << "still hovering";
    // The whole 32-bit positions are compared, so the fractions have to agree too, not just the
    // pixels.
    EXPECT_EQ(read32(pieceA + Summon::kPosX), read32(summoned + Summon::kPosX));
    EXPECT_EQ(read32(pieceB + Summon::kPosY), read32(summoned + Summon::kPosY));
    EXPECT_EQ(read16(pieceA + Summon::kY), 40) << "the first piece keeps its own y";
}

TEST_F(SummonedEffectsTest, ItsBurstFansEightSparksFrom0x70DownTo0x00AndItFliesOff) {
    const BoardAddress summoned = summon();
    // Its animation's cue calls the owner in.
    u32 hover = 0;
    while (read8(summoned + Summon::kSubState) == 0 && hover < 200) {
        runEffectObjects();
        ++hover;
    }
    ASSERT_EQ(read8(summoned + Summon::kSubState), 2) << "no cue in " << hover << " frames";
    EXPECT_EQ(read8(player(0) + PF::kEffectCue), 1);
    // Its animation ends: the burst.
    std::vector<BoardAddress> ring;
    for (u32 n = 0; n < 200 && ring.size() < 8; ++n) {
        ASSERT_EQ(read8(summoned + Summon::kSubState), 2) << "it waits for its animation's end";
        // ring is replaced on each pass and holds the sparks of one frame only. Single sparks shed
        // while waiting therefore never add up to eight; the loop stops on the frame that makes
        // all eight at once.
        ring = frameNewSparks();
    }
    ASSERT_EQ(ring.size(), 8u);
    // A multiset keeps duplicates, so two sparks sharing a direction would fail the comparison.
    std::multiset<u8> directions;
    for (const BoardAddress spark : ring)
        directions.insert(read8(spark + Summon::kDirection));
    EXPECT_EQ(directions, (std::multiset<u8>{0x00, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70}));
    EXPECT_EQ(read8(player(0) + PF::kEffectCue), 0xFF);
    EXPECT_EQ(read32(summoned + Summon::kVelX), 0xFFFE0000u) << "2.0 toward its facing (0)";
    u32 frames = 0;
    while (read8(summoned + Summon::kActive) != 0 && frames < 300) {
        runEffectObjects();
        ++frames;
    }
    EXPECT_LT(frames, 300u) << "it leaves the view and ends";
    // The pieces are given two more runs to end after the summoned object has become inactive.
    for (u32 n = 0; n < 2; ++n)
        runEffectObjects();
    EXPECT_TRUE(ofSubtype(2).empty() && ofSubtype(4).empty()) << "its pieces end with it";
}

TEST_F(SummonedEffectsTest, TheRingSpawnsInDirectionOrderAndEachSparkTakesItsRow) {
    const BoardAddress summoned = summon();
    runEffectObjects();
    write8(summoned + Summon::kFacing, 0);
    // The ring takes the summoned object in A6, where the spawn took the player.
    gCpu.A6 = summoned;
    const u8 before = freeSlots();
    spawnSummonSparkRing();
    EXPECT_EQ(freeSlots(), before - 8);
    // The pool hands out its slots from the top down: falling addresses are the order of the takes.
    std::vector<u8> inOrder;
    // The census lists rising addresses, so inserting each spark at the front puts the slot taken
    // first at the head.
    for (const BoardAddress spark : ofSubtype(kSpark))
        inOrder.insert(inOrder.begin(), read8(spark + Summon::kDirection));
    EXPECT_EQ(inOrder, (std::vector<u8>{0x70, 0x60, 0x50, 0x40, 0x30, 0x20, 0x10, 0x00}));
    // Direction 0x30 is row 3: 6.0, -0x2000, -0.25, 0x2000 at (96, -20), mirrored for facing 0.
    const auto sparks = ofSubtype(kSpark);
    const auto it = std::find_if(sparks.begin(), sparks.end(),
                                 [](BoardAddress s) { return read8(s + Summon::kDirection) == 0x30; });
    ASSERT_NE(it, sparks.end());
    runEffectObjects();
    // Mirroring flips the x values only: 6.0 becomes -6.0 and the x acceleration -0x2000 becomes
    // 0x2000, while the y speed stays -0.25, which is 0xFFFFC000.
    EXPECT_EQ(read32(*it + Summon::kVelX), 0xFFFA0000u);
    EXPECT_EQ(read32(*it + Summon::kAccelX), 0x2000u);
    EXPECT_EQ(read32(*it + Summon::kVelY), 0xFFFFC000u);
    EXPECT_EQ(read32(*it + Summon::kAccelY), 0x2000u);
    // The mirrored offset goes left: 96 - 0x18 = 72 pixels from the summoned object's x.
    EXPECT_EQ(read16(*it + Summon::kX), read16(summoned + Summon::kX) - (96 - 0x18));
    EXPECT_EQ(read16(*it + Summon::kY), 40 - 20);
    EXPECT_EQ(read16(*it + Summon::kSpriteAttributeOr2), 0x6000);
    EXPECT_EQ(read8(*it + Summon::kDisplayPriority), 2) << "below the floor";
}

TEST_F(SummonedEffectsTest, WithoutSlotsForItsPiecesItRunsOnAndMovesNoOtherObject) {
    // The slot it takes last held an object whose words +0x50, +0x52 name a live effect.
    const BoardAddress stale = take();
    const BoardAddress bystander = take();
    write8(bystander + E::kActive, 1);
    write8(bystander + E::kObjectType, 25); // any standing effect
    write32(bystander + E::kPosX, 0x01230000);
    write16(stale + Summon::kPieceA, wordFromAddress(bystander));
    write16(stale + Summon::kPieceB, wordFromAddress(bystander));
    // The pool is emptied and then only the stale slot is given back, so the summon must land in
    // it and finds nothing left for its pieces.
    while (freeSlots() > 0)
        ASSERT_NE(take(), 0u);
    gCpu.A6 = stale;
    releaseEffectObject();
    const BoardAddress summoned = summon();
    ASSERT_EQ(summoned, stale);
    write32(bystander + E::kPosX, 0x01230000);
    // The type 34 routine is called directly instead of through runEffectObjects, so the
    // bystander's own routine does not run. Any change of its x could then come only from the
    // stale piece words.
    for (u32 n = 0; n < 4; ++n) {
        gCpu.A6 = summoned;
        runEffectType34();
    }
    EXPECT_EQ(read16(summoned + Summon::kPieceA), 0);
    EXPECT_EQ(read16(summoned + Summon::kPieceB), 0);
    EXPECT_EQ(read32(bystander + E::kPosX), 0x01230000u);
    EXPECT_EQ(read8(summoned + Summon::kRoutine), 2) << "it runs on";
}

} // namespace
