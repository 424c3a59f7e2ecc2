/*
 * Checks which command moves slot 3 starts, and what they do once they run. Admission tests write
 * gauge, level and counters into record 0, feed it input and read the outcome through commandMove.
 * Tests of a running move put the record straight into it with startMove, then step either whole
 * frames or one dispatcher through runOn. Cases in a loop call place first, so that they do not
 * build on the fight the case before them left.
 */
#include "game/program/base/address_space.h"
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/chars1/chars1_data.h"
#include "game/program/chars1/slot03_character.h"
#include "game/program/chars1/testing/slot_fight.h"
#include "game/program/players/player_record.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace {

using namespace board;
using namespace fight;
using S3 = Slot3Field;

// Raw directions of a record facing 0 (its own are the relative ones), and the buttons.
constexpr u16 kBack = 1, kForward = 2, kPunch = 0x0100, kKick = 0x1000, kButton15 = 0x8000;
constexpr u8 kC3Opponent = 9;

// Slot 3 as record 0 on the right, facing 0, against a neutral slot on the left.
class Slot3Test : public chars1::SlotFightTest {
protected:
    void SetUp() override {
        SlotFightTest::SetUp();
        place();
    }
    // The last two arguments are the x positions of records 0 and 1, which leaves 736 - 544 = 192
    // pixels between them.
    static void place() { pair(3, kC3Opponent, 736, 544); }
    // The move record 0 is in (its +0xAA) once in a command move, else -1.
    static int commandMove() {
        // The move number counts only in mode 0 with action 0x0E or 0x10. The action is the second
        // byte of the long at kRoutine: 0x00100002 holds action 0x10, and its top byte, the phase,
        // is 0.
        const u8 action = rec8(0, S3::kAction);
        return rec8(0, S3::kMode) == 0 && (action == 0x0E || action == 0x10) ? rec8(0, S3::kSpecialMoveNumber)
                                                                             : -1;
    }
    // Runs record 0 in its move until it leaves it (at most `limit` frames), pressing a punch every
    // other frame; the shots it fired.
    static u32 shotsOfMove(u32 limit) {
        u32 shots = 0;
        for (u32 i = 0; i < limit; ++i) {
            // A shot shows as a rise of the live count over one frame, so a frame adds one at
            // most.
            const u8 before = rec8(0, S3::kProjectileCount);
            setRec16(0, S3::kRawInput, (i & 1) != 0 ? kPunch : 0);
            EXPECT_EQ(battleFrame(), "");
            shots += rec8(0, S3::kProjectileCount) > before;
            const u8 action = rec8(0, S3::kAction);
            // The move has to be started with action 0x10, since another action ends the count
            // after the first frame.
            if (action != 0x10)
                break;
        }
        return shots;
    }
};

TEST_F(Slot3Test, APairPressWhileItsCountdownRunsFallsThroughToALaterCommandInTheSameFrame) {
    for (const u8 countdown : {u8{0}, u8{5}}) {
        SCOPED_TRACE(+countdown);
        place();
        setRec16(0, S3::kGauge, 144);
        setRec8(0, S3::kSetupPermission, 1);
        setRec8(0, S3::kGaugeLevel, 1); // the pair needs level 1
        setRec8(0, S3::kPairCountdown, countdown);
        // One word completes both commands. With the countdown at 0 the pair wins; at 5 it is
        // refused and the button 15 command gets its turn.
        ASSERT_EQ(play({static_cast<u16>(kPunch | kKick | kButton15)}), "");
        EXPECT_EQ(commandMove(), countdown == 0 ? kC3GaugeModeActivation : kC3Button15);
    }
}

TEST_F(Slot3Test, TheProjectilesAdmitOneAtATimeAndTwoInTheGaugeModeTheMultiShotNone) {
    // Move 8's motion (back charged, forward, back, forward, punch) completes move 2's command too.
    const std::vector<u16> projectile = {kForward | kPunch};
    const std::vector<u16> multiShot = {kForward, kBack, kForward | kPunch};
    // A move of -1 means that no command move starts. In the last case the second projectile is
    // still allowed but the multi-shot is not, so the same input yields the plain projectile.
    const struct Case {
        const char* name;
        bool multi;
        u8 alive;
        bool gaugeMode;
        int move;
    } cases[] = {
        {"projectile, none alive", false, 0, false, kC3Projectile},
        {"projectile, one alive", false, 1, false, -1},
        {"projectile, one alive, gauge mode", false, 1, true, kC3Projectile},
        {"projectile, two alive, gauge mode", false, 2, true, -1},
        {"multi-shot, none alive", true, 0, false, kC3MultiShot},
        {"multi-shot, one alive", true, 1, false, -1},
        {"multi-shot, one alive, gauge mode", true, 1, true, kC3Projectile},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        place();
        setRec16(0, S3::kGauge, 144);
        setRec8(0, S3::kProjectileCount, c.alive);
        setRec8(0, S3::kGaugeModeActive, c.gaugeMode ? 1 : 0);
        setRec16(0, S3::kGaugeDrainTimer, 200);
        // The values above are written before the 70 frames of holding back, yet they matter at
        // the punch after it, so they have to last through the charge.
        ASSERT_EQ(holdThen(kBack, 70, c.multi ? multiShot : projectile), "");
        EXPECT_EQ(commandMove(), c.move);
    }
}

TEST_F(Slot3Test, ThePunchKickPairStartsTheCounterByLevel) {
    for (const u8 level : {u8{0}, u8{1}}) {
        SCOPED_TRACE(+level);
        place();
        setRec8(0, S3::kGaugeLevel, level);
        setRec16(0, S3::kGauge, 144);
        setRec8(0, S3::kPairCountdown, 1); // keeps the pair's gauge-mode activation out
        // In a guard reaction (the state the gauge admission asks for), back held, punch and
        // kick of one strength pressed.
        setRec32(0, S3::kRoutine, 0x00000202);
        setRec8(0, S3::kReactionKind, 0xFF);
        setRec16(0, S3::kInputWord, 2);
        setRec16(0, S3::kPressedButtons, kPunch | kKick);
        // Runs the command input alone, so the guard state and buttons written above reach it
        // unchanged.
        runOn(0, &c3CommandInput);
        EXPECT_EQ(commandMove(), level == 0 ? kC3CounterAir : kC3CounterGround);
        EXPECT_EQ(rec8(1, S3::kHitStopTimer), level == 0 ? 0x19 : 0x18);
        // The record's own timer is 4 above the opponent's freeze at both levels: 29 against 25,
        // and 28 against 24.
        EXPECT_EQ(rec8(0, S3::kInvulnerableTimer), level == 0 ? 0x1D : 0x1C);
    }
}

TEST_F(Slot3Test, TheMultiShotFiresTwoToFourShotsByStrengthAndTheHeavyOneEndsCrouching) {
    const struct {
        u8 strength;
        // Strengths are stored as 0, 2 and 4, so the expected count is strength / 2 + 2.
        u32 shots;
    } cases[] = {{0, 2}, {2, 3}, {4, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(+c.strength);
        place();
        setRec16(0, S3::kGauge, 144);
        startMove(kC3MultiShot, c.strength, 0x00100002);
        EXPECT_EQ(shotsOfMove(600), c.shots);
        // Both results have action 0; the top byte tells crouching (4) from standing (0).
        EXPECT_EQ(rec32(0, S3::kRoutine), c.strength == 4 ? 0x04000002u : 0x00000002u)
            << "crouching or standing";
    }
}

TEST_F(Slot3Test, TheDashTakesItsLeapOnAHumansPressOnlyAndTheHeavyDashLeapsTwice) {
    for (const bool cpu : {false, true}) {
        SCOPED_TRACE(cpu);
        place();
        setRec8(0, S3::kCpuControlled, cpu ? 1 : 0);
        startMove(kC3DashFollowUp, 0, 0x000E0002);
        std::set<u8> phases;
        // The dispatchers alone, a frame each: the computer's own requests stay out of it.
        for (u32 i = 0; i < 200 && commandMove() == kC3DashFollowUp; ++i) {
            // The press exists for the fourth call only. The computer gets it as well, which shows
            // that its dispatcher ignores it.
            setRec8(0, S3::kPressedHigh, i == 3 ? 0x10 : 0);
            runOn(0, cpu ? &c3CpuMoveDispatcher : &c3MoveDispatcher);
            phases.insert(rec8(0, S3::kSubState));
        }
        // A set holds each phase once, so a sum of 2 means that phases 4 and 6 were both reached,
        // however long they lasted.
        EXPECT_EQ(phases.count(4) + phases.count(6), cpu ? 0u : 2u) << "the leap";
        EXPECT_EQ(phases.count(0x0E), cpu ? 1u : 0u) << "the run-out";
        EXPECT_EQ(commandMove(), -1);
    }
    place();
    setRec16(0, S3::kGauge, 144);
    startMove(kC3DashLeap, 4, 0x00100002);
    std::vector<BoardAddress> leaps;
    u8 phase = 0;
    for (u32 i = 0; i < 300 && commandMove() == kC3DashLeap; ++i) {
        ASSERT_EQ(play({0}), "");
        // The pointer is taken in the frame where the phase changes, while it is still at the
        // start of that leap's animation. Later it would have moved on and the comparisons below
        // would fail.
        if (rec8(0, S3::kSubState) != phase) {
            phase = rec8(0, S3::kSubState);
            if (phase == 8 || phase == 10)
                leaps.push_back(rec32(0, S3::kFramePointer));
        }
    }
    ASSERT_EQ(leaps.size(), 2u);
    EXPECT_EQ(leaps[0], animationStart(0, S3::kAnimationTable1, 0x20));
    EXPECT_EQ(leaps[1], animationStart(0, S3::kAnimationTable1, 0x21));
}

TEST_F(Slot3Test, AMoveNumberPastItsTableIsRefusedAndCounted) {
    setRec32(0, S3::kRoutine, 0x000E0002);
    setRec8(0, S3::kSpecialMoveNumber, 0x14);
    const u32 before = addressSpaceFaults().calls;
    {
        // Lives in its own block, so the assertions are off just for the two bad calls.
        BadJumpAssertionsOff off;
        runOn(0, &c3MoveDispatcher);
        runOn(0, &c3CpuMoveDispatcher);
    }
    // One refusal per dispatcher makes two. The faults are cleared at the end because they were
    // caused on purpose.
    EXPECT_EQ(addressSpaceFaults().calls, before + 2);
    EXPECT_EQ(rec32(0, S3::kRoutine), 0x000E0002u) << "nothing ran";
    clearAddressSpaceFaults();
}

TEST_F(Slot3Test, TheKickStepTableIsThreePixelsAtOffsetsZeroAndFourAndNothingElsewhere) {
    // The parameter is a byte, so 256 offsets cover its whole range. 0x00030000 is 3.0 in 16.16
    // fixed point.
    for (u32 offset = 0; offset < 256; ++offset)
        EXPECT_EQ(c3StepAt(static_cast<u8>(offset)), offset == 0 || offset == 4 ? 0x00030000u : 0u) << offset;
}

} // namespace
