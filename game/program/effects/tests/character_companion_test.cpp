/*
 * Runs the effect of type 70, a character's companion, by writing player and game state, stepping
 * the effect objects and reading back its record. Its sub-state is a mode: 0 idle, 2 for the
 * opponent's reaction, 4 for the owner's, 6 for the end of a round. Within a mode, step 2 means
 * that its animation has been chosen. The companion reads the players during its own pass, so a
 * state has to be written before the run that should answer it.
 */
#include "game/program/effects/tests/prop_effects_fixture.h"

namespace {

using namespace board;

using W = WatchingCompanionField;
using CP = CharacterPropsData;

// Slot 15's companion in front of player 0 (facing right, shown), watching it and player 1.
class CharacterCompanionTest : public PropEffectsTest {
protected:
    void SetUp() override {
        PropEffectsTest::SetUp();
        write8(player(0) + PlayerField::kCharacterSlot, 15);
        write8(player(0) + E::kFacing, 1);
        write8(player(0) + E::kOnScreen, 1);
        write32(player(0) + PlayerField::kFrameSoundTable, soundTable());
        // Entries are 8 bytes apart, so entry 0x1F lies 0xF8 into the table.
        write16(soundTable() + 8 * 0x1F, 0x2B0);
        setState(player(0), 2, 0);
        setState(player(1), 2, 0);
    }
    static BoardAddress soundTable() { return player(2) + 0x100; }
    static u8 mode(BoardAddress e) { return read8(e + E::kSubState); }
};

TEST_F(CharacterCompanionTest, ItWaitsUntilItsOwnerIsShownThenStandsBeforeItWithItsFollower) {
    write8(player(0) + E::kOnScreen, 0);
    const BoardAddress e = make(70, 0);
    frames(5);
    EXPECT_EQ(read8(e + E::kRoutine), 0);
    EXPECT_EQ(read8(e + E::kOnScreen), 0);
    EXPECT_TRUE(effectsOfType(65).empty());
    write8(player(0) + E::kOnScreen, 1);
    // One pass takes it from routine 0 to 2 and on into idle. The owner stands at 200, 40 and
    // faces right, so it appears at 248, 46.
    runEffectObjects();
    EXPECT_EQ(read8(e + E::kRoutine), 2);
    EXPECT_EQ(read16(e + E::kX), 200 + 0x30);
    EXPECT_EQ(read16(e + E::kY), 40 + 6);
    EXPECT_EQ(read8(e + E::kObjectSubtype), 15) << "keeps the owner's slot";
    EXPECT_EQ(read8(e + E::kStageYFlag), 1);
    EXPECT_EQ(read8(e + W::kModeStep), 2) << "its first idle step ran in the same frame";
    EXPECT_EQ(read8(e + E::kOnScreen), 1) << "shown the frame its owner is";
    EXPECT_EQ(effectsOfType(65).size(), 1u);
    EXPECT_TRUE(plays(e, CP::kEffect70Animations, 1)) << "it looks back at its owner";
}

TEST_F(CharacterCompanionTest, WhenBothReactTheOpponentsReactionWinsAndGivesWayToTheOwners) {
    const BoardAddress e = make(70, 0);
    frames(2);
    ASSERT_EQ(mode(e), 0);
    // Here 2 and 6 both count as reactions and 0 as none.
    setState(player(0), 2, 2);
    setState(player(1), 2, 6);
    runEffectObjects();
    EXPECT_EQ(mode(e), 2);
    runUntil([&] { return read8(e + W::kModeStep) == 2; });
    EXPECT_TRUE(plays(e, CP::kEffect70Animations, 2));
    setState(player(1), 2, 0); // only the owner reacts now
    runEffectObjects();
    EXPECT_EQ(mode(e), 4);
    EXPECT_EQ(read8(e + W::kModeStep), 0);
    runUntil([&] { return read8(e + W::kModeStep) == 2; });
    EXPECT_TRUE(plays(e, CP::kEffect70Animations, 3)) << "the reaction to its owner";
    // Player 0 still holds its reacting state, so it is the end of the animation that brings back
    // mode 0.
    EXPECT_LT(runUntil([&] { return mode(e) == 0; }), 20u) << "idle again once it has played";
}

TEST_F(CharacterCompanionTest, AnOwnerThatReactsWithoutAReactionKindIsNotWatched) {
    const BoardAddress e = make(70, 0);
    frames(2);
    setState(player(0), 2, 2);
    write8(player(0) + PlayerField::kReactionKind, 0xFF);
    frames(3);
    EXPECT_EQ(mode(e), 0);
    write8(player(0) + PlayerField::kReactionKind, 1);
    runEffectObjects();
    EXPECT_EQ(mode(e), 4);
}

TEST_F(CharacterCompanionTest, WhileTheGameIsHeldItIsShownButDoesNotChange) {
    const BoardAddress e = make(70, 0);
    frames(2);
    setByteAt(WorkRamGlobals::kActionFreeze, 1);
    // The opponent starts to react during the hold. Its state is still there afterwards, so the
    // first free pass answers it with mode 2.
    setState(player(1), 2, 2);
    const BoardAddress frame = read32(e + E::kFramePointer);
    for (u32 pass = 0; pass < 6; ++pass) {
        // Cleared before the pass, so a 1 afterwards was written by this pass.
        write8(e + E::kOnScreen, 0);
        runEffectObjects();
        EXPECT_EQ(read8(e + E::kOnScreen), 1);
    }
    EXPECT_EQ(mode(e), 0);
    EXPECT_EQ(read32(e + E::kFramePointer), frame);
    setByteAt(WorkRamGlobals::kActionFreeze, 0);
    runEffectObjects();
    EXPECT_EQ(mode(e), 2);
}

TEST_F(CharacterCompanionTest, ClosingAfterTheKnockOutTimerTheNamedPlayersCompanionCallsOut) {
    for (const bool named : {true, false}) {
        // The second round needs a fresh start: a new pool, an empty sound queue and slot 15
        // again, which the first round left at 16.
        setupEffectPool();
        write8(workRamGlobal(WorkRamGlobals::kWriteIndex), 0);
        write8(workRamGlobal(WorkRamGlobals::kReadIndex), 0);
        setByteAt(WorkRamGlobals::kRoundOver, 0);
        write8(player(0) + PlayerField::kCharacterSlot, 15);
        const BoardAddress e = make(70, 0);
        frames(2);
        setByteAt(WorkRamGlobals::kRoundOver, 1);
        setByteAt(WorkRamGlobals::kSlowMotionSteps, 3);
        setWordAt(WorkRamGlobals::kWinner, wordFromAddress(player(named ? 0 : 1)));
        runEffectObjects();
        EXPECT_EQ(mode(e), 6);
        frames(3);
        EXPECT_EQ(read8(e + W::kModeStep), 0) << "waits for the knock-out timer";
        // Mode 6 is entered at once but stays at step 0 while the count is 3; at 0 the next pass
        // picks animation 4 if the owner is the player named, 5 otherwise.
        setByteAt(WorkRamGlobals::kSlowMotionSteps, 0);
        runEffectObjects();
        EXPECT_TRUE(plays(e, CP::kEffect70Animations, named ? 4 : 5));
        EXPECT_EQ(read8(e + W::kModeStep), 2);
        frames(2);
        EXPECT_TRUE(plays(e, CP::kEffect70Animations, named ? 4 : 5)) << "it plays on";
        EXPECT_EQ(queuedSoundCodes().size(), named ? 1u : 0u);
        write8(player(0) + PlayerField::kCharacterSlot, 16);
        frames(3);
        EXPECT_EQ(read8(e + E::kActive), 0) << "ends with its owner's slot";
    }
}

} // namespace
