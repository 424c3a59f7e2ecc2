/*
 * Calls four player state routines one at a time through runOn and checks the fields they leave
 * behind. SetUp builds the pair of records once per test, so a loop carries the records of one
 * case into the next, and each case first writes the fields its outcome hangs on. States are
 * compared as one long: in 0x040C0002 the low word 0x0002 is the state word, 0x0C the action and
 * 0x04 the sub-state.
 */
#include "game/program/base/work_ram_globals.h"
#include "game/program/players/neutral_character.h"
#include "game/program/players/player_core.h"
#include "game/program/players/round_end_modes.h"
#include "game/program/players/testing/fight_tools.h"

namespace {

using namespace board;
using namespace fight;
using F = PlayerField;

class MoveStatesTest : public PlayersTest {
protected:
    void SetUp() override {
        PlayersTest::SetUp();
        makePair();
    }
};

TEST_F(MoveStatesTest, TheResetSettlesTheOpponentsRoundEndBytes) {
    // With kByte32D at 0, a kByte270 of 3 drops to 0 and the opponent leaves collision, while 1
    // moves on to 2 and collision stays as it was. A nonzero kByte32D keeps the 3 but still sets
    // kOutOfCollision.
    struct Case {
        u8 b270, b32D;
        u8 after270, afterD6;
    } const cases[] = {{3, 0, 0, 1}, {1, 0, 2, 0}, {3, 1, 3, 1}};
    for (const Case& c : cases) {
        setRec8(1, F::kByte270, c.b270);
        setRec8(1, F::kByte32D, c.b32D);
        setRec8(1, F::kOutOfCollision, 0);
        setRec16(0, F::kY, 90); // in the air
        runOn(0, &resetPlayerMoveState);
        EXPECT_EQ(rec8(1, F::kByte270), c.after270) << int(c.b270) << " " << int(c.b32D);
        EXPECT_EQ(rec8(1, F::kOutOfCollision), c.afterD6) << int(c.b270) << " " << int(c.b32D);
        EXPECT_EQ(rec16(0, F::kY), rec16(0, F::kFloorY)); // put on the floor
        // The reset also leaves registers behind: A4 points at the opponent's record and D0 is 0,
        // although it ran on record 0.
        EXPECT_EQ(gCpu.A4, record(1));
        EXPECT_EQ(gCpu.D0, 0u);
    }
}

TEST_F(MoveStatesTest, APendingToggleChangesOnlySlotsSeventeenAndNineteen) {
    for (const auto& [slot, after] : {std::pair<u8, u8>{19, 17}, {17, 19}, {5, 5}}) {
        setRec8(0, F::kCharacterSlot, slot);
        setRec8(0, F::kPendingSlotToggle, 1);
        // The tables are reloaded only on a change: a changing slot finds 0 there, a kept one a
        // table that must stay.
        const u32 kept = playersData(NeutralCharacter::kAnimationTable0);
        setRec32(0, F::kAnimationTable0, slot != after ? 0 : kept);
        runOn(0, &returnToNeutral);
        EXPECT_EQ(rec8(0, F::kCharacterSlot), after) << int(slot);
        EXPECT_EQ(rec8(0, F::kPendingSlotToggle), 0) << int(slot);
        EXPECT_EQ(rec32(0, F::kRoutine), 0x00000002u);
        if (slot != after)
            EXPECT_NE(rec32(0, F::kAnimationTable0), 0u) << int(slot);
        else
            EXPECT_EQ(rec32(0, F::kAnimationTable0), kept) << int(slot);
    }
}

// Inputs 0x0001 and 0x0005 differ in bit 0x0004, down; it turns sub-state 0 into 4 and sets the
// crouch posture.
TEST_F(MoveStatesTest, TheGuardEntryFollowsTheDownBit) {
    for (const auto& [input, state, posture] :
         {std::tuple<u16, u32, u8>{0x0001, 0x000C0002, 0}, {0x0005, 0x040C0002, 1}}) {
        setRec16(0, F::kDirectionInput, input);
        setRec8(0, F::kFacing, 0);
        runOn(0, &enterGuard);
        EXPECT_EQ(rec32(0, F::kRoutine), state);
        EXPECT_EQ(rec8(0, F::kCrouchPosture), posture);
        EXPECT_EQ(rec8(0, F::kFacing), rec8(0, F::kSavedFacing));
        // Its picture is the blocking copy of its height (frame code 1 standing, 2 crouching).
        EXPECT_EQ(read8(rec32(0, F::kFramePointer) + board::PlayerFrame::kGuardCode), posture == 0 ? 1 : 2);
    }
}

// Entered at phase 0, or at phase 2 as the round end enters a crouching winner (state 0x02080002).
TEST_F(MoveStatesTest, TheNeutralPoseReportsItselfDoneAfterSixtyFrames) {
    for (const u8 entry : {0, 2}) {
        setGlobal8(WorkRamGlobals::kPlayersDoneMask, 0);
        setRec8(1, F::kSubState, entry);
        setRec8(1, F::kScriptTimer, 0);
        for (u32 frame = 1; frame <= 60; ++frame) {
            runOn(1, &neutralPose);
            EXPECT_EQ(global8(WorkRamGlobals::kPlayersDoneMask), 0) << +entry << " " << frame;
        }
        // Call 61 is the first to report: after 60 silent calls record 1 sets bit 1 of the mask,
        // value 0x02.
        runOn(1, &neutralPose);
        EXPECT_EQ(global8(WorkRamGlobals::kPlayersDoneMask), 0x02) << +entry;
    }
}

} // namespace
