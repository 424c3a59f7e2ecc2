/*
 * Feeds a fighter of slot 31 lists of input words, one word a frame, and checks the move that
 * comes out: its number, state, strength, effect and end. The fixture registers the character
 * data, and place() then puts both records into a known state, which a case does again before a
 * new trial. The motion builders turn directions and a button into such a list for the base
 * fixture's run helpers. The throws are stepped straight through their dispatch routine instead,
 * and the last cases leave the play to the computer.
 */
#include "game/program/base/address_space.h"
#include "game/program/base/work_ram_access.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/chars2/chars2_data.h"
#include "game/program/chars2/testing/command_run.h"
#include "game/program/chars2/testing/shown_effects.h"
#include "game/program/chars3/chars3_data.h"
#include "game/program/chars3/slot31_character.h"
#include "game/program/players/player_record.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

// Slot 31 alone on the battle frame against slot 0: its commands from input, its throws, the
// computer's play and two runs from one seed.
namespace slot31_run_test {
namespace {

using namespace board;
using namespace fight;
using S31 = Slot31Field;

// Raw directions of a record facing 0, and the buttons.
constexpr u16 kBack = 1, kFwd = 2, kDown = 4, kUp = 8, kDownBack = 5, kDownFwd = 6;

// The helpers hold no state of their own: they write the shared board memory, so whatever a trial
// leaves in the records stays there until place() runs again.
class Slot31RunTest : public chars2::CommandRunTest {
protected:
    void SetUp() override {
        CommandRunTest::SetUp();
        // A failed ASSERT here makes GoogleTest skip the test body, so no case runs without its
        // data. The faults are cleared after loading, so the zero counts expected later cover the
        // case alone.
        ASSERT_TRUE(registerChars2Data());
        ASSERT_TRUE(registerChars3Data());
        loadConvertedGameData();
        clearAddressSpaceFaults();
        place();
    }
    // The level is signed and stored as a byte, so -1 is written as 0xFF.
    static void place(s8 level = 0) {
        pair(31, 0, 736, 544);
        setRec8(0, S31::kGaugeLevel, static_cast<u8>(level));
        setRec16(0, S31::kGauge, 144);
        write16(workRamGlobal(WorkRamGlobals::kStageNumber), 0x36);
    }
    // The directions one a frame, the last with the button.
    static std::vector<u16> motion(std::vector<u16> directions, u16 button) {
        // The list must not be empty, because back() is written. {2, 1, 2} with 0x0100 gives 2, 1,
        // 0x0102, 0, 0: the button shares the frame of the last direction, and the two empty
        // frames let it go.
        directions.back() = static_cast<u16>(directions.back() | button);
        directions.insert(directions.end(), {0, 0});
        return directions;
    }
    // `held` for 64 frames, then the motion.
    static std::vector<u16> charged(u16 held, std::vector<u16> then, u16 button) {
        // The motion follows the hold with no empty frame between them. A motion of three
        // directions gives 64 + 3 + 2 = 69 words.
        std::vector<u16> words(64, held);
        const std::vector<u16> rest = motion(std::move(then), button);
        words.insert(words.end(), rest.begin(), rest.end());
        return words;
    }
};

// Each pair is a button bit and the strength the move has to report. A strength of -1 switches
// that check off, for moves whose strength does not simply follow the button.
const std::vector<std::pair<u16, int>> kLight = {{0x0100, 0}, {0x0200, 2}, {0x0400, 4}},
                                       kHeavy = {{0x1000, 0}, {0x2000, 2}, {0x4000, 4}},
                                       kLightByLevel = {{0x0100, -1}, {0x0400, -1}},
                                       kHeavyByLevel = {{0x1000, -1}, {0x4000, -1}};

// Every command a fighter alone can give, at each strength of its buttons, starts its move with its
// state and strength; the move shows its effect and gives the player back within 600 frames.
TEST_F(Slot31RunTest, EveryCommandFromInputStartsItsMoveAndEndsFree) {
    const struct Row {
        const char* name;
        std::vector<u16> directions; // the last one with the button; empty: charged
        // 0 plays the directions as a plain motion; any other value is held for 64 frames ahead of
        // them.
        u16 chargeHeld;
        std::vector<std::pair<u16, int>> presses;
        u8 move;
        u32 state;
        s16 distance; // to the opponent
        // False asks nothing about the hit: the opponent may be struck or not.
        bool hits;
    } rows[] = {
        {"lifting throw",
         {kFwd, kDownFwd, kDown, kDownBack, kBack, kUp},
         0,
         kLight,
         kS31LiftingThrow,
         kSpecialClassState,
         40,
         true},
        {"jumping grab",
         {kDownBack, kDown, kDownFwd, kUp | kFwd},
         0,
         kLight,
         kS31JumpingGrab,
         kSpecialClassState,
         160,
         false},
        {"repeating slide",
         {kDown, kDownFwd, kFwd},
         0,
         kHeavy,
         kS31RepeatingSlide,
         kSpecialClassState,
         160,
         false},
        {"projectile",
         {kFwd, kBack, kFwd},
         kBack,
         kLightByLevel,
         kS31GaugeProjectile,
         kGaugeClassState,
         200,
         false},
        {"gauge leap strike",
         {kDownFwd, kDownBack, kUp},
         kDownBack,
         kHeavyByLevel,
         kS31GaugeLeapStrike,
         kGaugeClassState,
         160,
         false},
        {"rising dash punch", {kUp}, kDown, kHeavy, kS31RisingDashPunch, kSpecialClassState, 160, false},
        {"flying strike", {kFwd}, kBack, kHeavy, kS31FlyingStrike, kSpecialClassState, 200, false},
    };
    for (const Row& r : rows) {
        for (const auto& [button, strength] : r.presses) {
            SCOPED_TRACE(std::string(r.name) + " with " + std::to_string(button));
            place();
            // The opponent goes to the side of lower x, the side a record facing 0 has as its
            // forward.
            setRec16(1, S31::kX, static_cast<u16>(rec16(0, S31::kX) - r.distance));
            const std::vector<u16> words = r.chargeHeld != 0 ? charged(r.chargeHeld, r.directions, button)
                                                             : motion(r.directions, button);
            const CommandRun run = runCommand(words);
            // An ASSERT, because the state, strength and ending of a wrong move would say nothing;
            // it leaves the whole test, so later rows do not run.
            ASSERT_EQ(run.move, r.move);
            EXPECT_EQ(run.state, r.state);
            if (strength >= 0) {
                EXPECT_EQ(run.strength, strength);
            }
            if (r.hits) {
                EXPECT_TRUE(run.shown.opponentHit) << run.shown.describe();
            }
            EXPECT_TRUE(run.ended) << run.shown.describe();
            EXPECT_EQ(addressSpaceFaults().calls, 0u);
        }
    }
}

TEST_F(Slot31RunTest, ThePairAndButton15FromInput) {
    place(1);
    // Both buttons have to arrive in the same word to count as the pair: 0x0100 | 0x1000 is
    // 0x1100.
    const CommandRun pairRun = runCommand({0x0100 | 0x1000, 0, 0});
    ASSERT_EQ(pairRun.move, kS31PairActivation);
    EXPECT_EQ(pairRun.state, kGaugeClassState);
    EXPECT_TRUE(pairRun.ended);
    place();
    // The move needs this byte and spends it: it is 1 before the command and has to read 0
    // afterwards.
    setRec8(0, S31::kSetupPermission, 1);
    const CommandRun button15 = runCommand({0x8000, 0, 0});
    ASSERT_EQ(button15.move, kS31Button15Move);
    EXPECT_TRUE(button15.ended);
    EXPECT_EQ(rec8(0, S31::kSetupPermission), 0);
    EXPECT_EQ(addressSpaceFaults().calls, 0u);
}

// Level 1 refuses the projectile and level 0 alone starts the gauge leap strike; without a partner
// linked the heal's buttons start nothing.
TEST_F(Slot31RunTest, TheLevelsAndTheMissingPartnerRefuseTheirMoves) {
    place(1);
    // The same charge and motion start the projectile at level 0. EXPECT_NE rather than -1, as the
    // button may still bring out some other move.
    EXPECT_NE(playUntilMove(charged(kBack, {kFwd, kBack, kFwd}, 0x0100)), kS31GaugeProjectile);
    place(-1);
    EXPECT_NE(playUntilMove(charged(kDownBack, {kDownFwd, kDownBack, kUp}, 0x1000)), kS31GaugeLeapStrike);
    place();
    EXPECT_EQ(rec16(0, S31::kPartnerLink), 0) << "fight state 0 links nobody";
    // -1 is the answer of playUntilMove when no move started. 0x7000 is the three heavy buttons
    // 0x1000, 0x2000 and 0x4000 together.
    EXPECT_EQ(playUntilMove({0x7000, 0, 0}), -1);
    EXPECT_EQ(addressSpaceFaults().calls, 0u);
}

// From a forward jump the slide's command dives once the jump is more than 64 pixels up; lower down
// it starts nothing.
TEST_F(Slot31RunTest, TheSlideCommandDivesFromAHighJumpOnly) {
    for (const bool high : {true, false}) {
        SCOPED_TRACE(high);
        place();
        setRec16(1, S31::kX, static_cast<u16>(rec16(0, S31::kX) - 200));
        std::vector<u16> words = {static_cast<u16>(kUp | kFwd)};
        // The empty frames set the height at which the command completes: the button falls on word
        // 1 + 16 + 3 = 20 of the high jump and on word 1 + 10 + 3 = 14 of the low one.
        words.insert(words.end(), high ? 16 : 10, 0);
        words.insert(words.end(), {kDown, kDownFwd, static_cast<u16>(kFwd | 0x1000), 0, 0});
        EXPECT_EQ(playUntilMove(words), high ? kS31AirDive : -1);
        EXPECT_TRUE(untilNeutral(600));
        EXPECT_EQ(addressSpaceFaults().calls, 0u);
    }
}

// The throws from their first phase: the held opponent is hit and let go, the thrower free again.
TEST_F(Slot31RunTest, TheGroundAndAirThrowsReachTheirImpact) {
    const struct {
        const char* name;
        // Stance 4 selects the airborne setup below. heldPhase is a phase the throw has to pass
        // through on its way, which differs between the two button groups.
        u8 stance, group, heldPhase;
    } rows[] = {{"ground, group 0", 0, 0, 6}, {"ground, group 1", 0, 1, 0x0E}, {"air", 4, 0, 4}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        place();
        setRec16(1, S31::kX, static_cast<u16>(rec16(0, S31::kX) - 40));
        if (r.stance == 4) {
            // Both fighters are lifted by the same 60, so the air throw starts with them level;
            // only the thrower is given a speed, 2.0 upward.
            for (const u32 n : {0u, 1u}) {
                setRec8(n, S31::kAirborne, 1);
                setRec16(n, S31::kY, static_cast<u16>(rec16(n, S31::kFloorY) + 60));
            }
            setRec32(0, S31::kVelY, 0x00020000);
            setRec32(0, S31::kAccelY, 0xFFFFA000); // -0.375
        }
        // The throw is entered by writing its routine word with phase 0, not by input, so the
        // stance and button group must be filled in by hand.
        setRec32(0, S31::kRoutine, 0x00000402);
        setRec8(0, S31::kStance, r.stance);
        setRec8(0, S31::kButtonGroup, r.group);
        chars2::ShownEffects shown;
        shown.start();
        std::set<u8> phases;
        bool thrown = false;
        // The mask drops the high word, where the phase changes from frame to frame; the loop ends
        // when the low word leaves 0x0402 or after 600 frames.
        for (int i = 0; i < 600 && (rec32(0, S31::kRoutine) & 0xFFFF) == 0x0402; ++i) {
            runOn(0, &throwMoveDispatch);
            phases.insert(rec8(0, S31::kSubState));
            // Latched, because the opponent's state is looked at frame by frame and may have moved
            // on when the loop ends. Either this or an observed hit counts as the impact.
            thrown = thrown || (rec32(1, S31::kRoutine) & 0xFFFF) == 0x0202;
            shown.observe();
        }
        EXPECT_TRUE(phases.count(r.heldPhase) != 0);
        EXPECT_TRUE(shown.opponentHit || thrown) << shown.describe();
        EXPECT_NE(rec32(0, S31::kRoutine) & 0xFFFF, 0x0402u) << "out of the throw";
        EXPECT_EQ(addressSpaceFaults().calls, 0u);
    }
}

TEST_F(Slot31RunTest, ComputersPlayItAgainstTheNeutralCharacterAndEndEveryMove) {
    u32 longest = 0;
    // The helper answers with a text, empty when it has nothing to report, so a failure prints its
    // reason.
    EXPECT_EQ(computersFight(31, 0, longest), "");
    EXPECT_LT(longest, 600u);
}

TEST_F(Slot31RunTest, TheComputerPlays14400FramesAgainstANeutralHumanWithEveryMoveEnding) {
    std::set<int> ran;
    EXPECT_EQ(computerAgainstIdleHuman(31, 0x3117, ran, kS31PairActivation), "");
    // Alone the joint moves are refused; the rest the script asks for run.
    for (const u8 move :
         {kS31GaugeCharge, kS31PairActivation, kS31RisingDashPunch, kS31FlyingStrike, kS31JumpingGrab,
          kS31GaugeLeapStrike, kS31PartnerHeal, kS31LiftingThrow, kS31GaugeProjectile, kS31Button15Move})
        EXPECT_TRUE(ran.count(move) != 0) << "move " << +move << " never ran";
    // The joint moves need a partner, and record 0 has none linked here.
    EXPECT_EQ(ran.count(kS31JointRush), 0u);
    EXPECT_EQ(ran.count(kS31JointStrike), 0u);
    EXPECT_EQ(addressSpaceFaults().calls, 0u);
}

TEST_F(Slot31RunTest, TwoComputerRunsAgreeBitForBit) {
    expectTwoComputerRunsAgree(31);
}

} // namespace
} // namespace slot31_run_test
