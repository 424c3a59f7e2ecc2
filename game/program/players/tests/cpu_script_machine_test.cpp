/*
 * Runs small scripts through the computer opponent's script interpreter and checks where a think
 * leaves the record. A test assembles text into a script set, installs it for the computer's
 * character, calls think and reads back slot, program counter, timer and action. A wait takes its
 * first step in the think that starts it, so WAIT n reads as n - 1 afterwards. Tests that install
 * several scripts clear the loaded-script field between cases, so that the next think fetches
 * afresh. The neutral character's tests run whole battle frames instead.
 */
#include "game/program/players/tests/cpu_fixture.h"
#include "game/program/services/object_pools.h"

#include <algorithm>
#include <string>

namespace cputest {
namespace {

using CpuScriptMachineTest = CpuTest;

// Joins the copies with no separator, so `line` has to bring its own newline; n = 0 gives an empty
// string.
std::string repeat(const std::string& line, u32 n) {
    std::string out;
    for (u32 i = 0; i < n; ++i)
        out += line;
    return out;
}

// The cut comes before the countdown step: 0x0123 becomes 0xFF and then 0xFE, where counting first
// would leave 0x0122. 0x0100 is the smallest value that is cut, 0x00FF already fits, and 0x0080
// shows the plain step to 0x7F.
TEST_F(CpuScriptMachineTest, ALongTimerIsCutTo0xFFBeforeTheActivityStep) {
    const struct Case {
        u16 found, after;
    } cases[] = {{0x0123, 0xFE}, {0x0100, 0xFE}, {0x00FF, 0xFE}, {0x0080, 0x7F}};
    for (const Case& c : cases) {
        script("WAIT 1\nRESTART");
        // A countdown without the defence check is running.
        setRec32(0, F::kAiScriptLoaded, 0x10000202);
        setRec16(0, F::kAiTimer, c.found);
        think();
        EXPECT_EQ(timer(), c.after) << std::hex << c.found;
    }
}

// Conditions do not yield, so 10 IFs, 10 ENDIFs and the walk, 21 instructions, run in one think.
// The distance is unsigned, which makes `distance>= 0` hold at whatever value the fixture set.
TEST_F(CpuScriptMachineTest, TenConditionsThenAWalkStartWalkingInTheSameFrame) {
    script(repeat("IF distance>= 0\nENDIF\n", 10) + "WALK_TOWARD 80\nRESTART");
    think();
    EXPECT_EQ(rec8(0, F::kAction), 4);
    EXPECT_EQ(rec8(0, F::kAiMoveVariant), 0);
    EXPECT_EQ(rec8(0, F::kMoveDirection), 0);
    EXPECT_EQ(activity(), 0x0002); // activity 0 of the walks
    EXPECT_TRUE(running());
}

// Main's words are top state 2, the call, WAIT, 15 and RESTART. The call is word 1, so the saved
// address is word 2, and once the wait has started the counter stands on word 4, the RESTART.
TEST_F(CpuScriptMachineTest, ACalledSituationScriptReturnsAfterTheCall) {
    CpuScriptSet set;
    set.main("CALL_SITUATION\nWAIT 15\nRESTART", 2).situation("WAIT 3\nRESTART");
    scripts(set);
    think();
    EXPECT_EQ(rec8(0, F::kAiSlot), 2);
    EXPECT_EQ(rec16(0, F::kAiTopState), 0);
    EXPECT_EQ(rec16(0, F::kAiSavedTopState), 2);
    EXPECT_EQ(rec32(0, F::kAiSlotPc), set.mainScript().wordAddress(2)); // after the call
    // The called script's WAIT 3 only shows values below 3, so a timer of 14 can only come from
    // main's WAIT 15 after the return.
    ASSERT_TRUE(thinkUntilTimer(14));
    EXPECT_EQ(rec8(0, F::kAiSlot), 0);
    EXPECT_EQ(rec16(0, F::kAiTopState), 2);
    EXPECT_EQ(rec32(0, F::kAiPc), set.mainScript().wordAddress(4));
}

TEST_F(CpuScriptMachineTest, TopState4AtLevel0ActsAs0On4Of32Draws) {
    CpuScriptSet set;
    set.main("WAIT 5\nWAIT 6\nRESTART").situation("WAIT 7\nRESTART", 4);
    scripts(set);
    setLevel(0);
    u32 fetches = 0, returns = 0;
    // Both bytes of the seed take the same value s, which gives 256 different starting points for
    // the draw.
    for (u16 s = 0; s < 256; ++s) {
        // A situation script of top state 4 is running; main waits at its saved address.
        setRec8(0, F::kAiSlot, 2);
        setRec16(0, F::kAiTopState, 4);
        setRec16(0, F::kAiSavedTopState, 0);
        // Starts non-zero, so that finding it cleared below proves the passing branch asked for a
        // new fetch.
        setRec8(0, F::kAiActivityRunning, 2);
        setRec32(0, F::kAiSlotPc, set.mainScript().wordAddress(3));
        setSeed(static_cast<u16>(s * 0x0101));
        // drawFrom puts the seed back, so runCpuTopState draws this same number and its branch can
        // be predicted. A draw of 0x23 has low bits 3 and passes; 0x24 has 4 and returns to main.
        const bool passes = (drawFrom(seed()).value & 31) < 4;
        runOn(0, &runCpuTopState);
        if (passes) {
            ++fetches;
            EXPECT_EQ(rec8(0, F::kAiSlot), 2);
            EXPECT_FALSE(running());
        } else {
            ++returns;
            EXPECT_EQ(rec8(0, F::kAiSlot), 0);
            EXPECT_EQ(rec32(0, F::kAiPc), set.mainScript().wordAddress(3));
        }
    }
    // Guards against seeds that reach only one branch, which would leave the other one unchecked.
    // With 4 passing values in 32, returns must outnumber fetches.
    EXPECT_GT(fetches, 0u);
    EXPECT_GT(returns, fetches);
}

// The first think starts the walk in slot 0, and the second sees the opponent become hittable and
// moves to slot 4. The timer tells which defence row ran: 20 comes from WAIT 21 in the first row,
// 30 from WAIT 31 in the second, which byte values 1 and 3 share.
TEST_F(CpuScriptMachineTest, ADefenceSwitchDuringAWalkRunsTheDefenceScriptInTheSameFrame) {
    const struct Case {
        u8 opponentC7;
        u16 timerAfter;
    } cases[] = {{0, 20}, {1, 30}, {3, 30}};
    for (const Case& c : cases) {
        CpuScriptSet set;
        set.main("WALK_TOWARD_FOR 50\nRESTART")
            .defenceRows({{{"WAIT 21\nRESTART"}, {}, 0}, {{"WAIT 31\nRESTART"}, {}, 0}});
        scripts(set);
        setLevel(31); // slot 0's defence chance passes always
        think();
        ASSERT_EQ(rec8(0, F::kAction), 4);
        setRec8(1, F::kCounterHittable, 1);
        setRec8(1, F::kCounterGroupByte, c.opponentC7);
        think();
        EXPECT_EQ(rec8(0, F::kAiSlot), 4);
        EXPECT_EQ(rec8(0, F::kAction), 0); // the walk is gone: the defence script stands and waits
        EXPECT_EQ(timer(), c.timerAfter) << int(c.opponentC7);
        EXPECT_EQ(activity(), 0x0000);
        // The trigger has to be off before the next case, or its first think would switch to the
        // defence at once and the walk would not be seen.
        setRec8(1, F::kCounterHittable, 0);
        setRec8(0, F::kAiSlot, 0);
        setRec32(0, F::kAiScriptLoaded, 0);
    }
}

// The trigger still holds after the switch. Were it tested again within the same think, the
// defence script would keep starting over and not reach its WAIT 8; timer 7 and no fault show one
// switch followed by normal running.
TEST_F(CpuScriptMachineTest, ATriggerThatAlwaysPassesSwitchesOnceAThink) {
    ASSERT_EQ(CpuScriptSet()
                  .main("WAIT 40\nRESTART")
                  .defence("GUARD\nWAIT 8\nRESTART")
                  .install(FixtureCharacter(0)),
              "");
    setLevel(31);
    setDistance(400); // too far for a threat: the defence script's guard continues to its wait
    setRec8(1, F::kCounterHittable, 1);
    think();
    EXPECT_EQ(rec8(0, F::kAiSlot), 4);
    EXPECT_EQ(timer(), 7);
    EXPECT_EQ(faultCount(), 0u);
}

// A script word has its group in the high byte and its mode in the low byte. 0x1800 fails at the
// group table, while 0x0026 and 0xFF06 name groups that exist, those of WAIT and RESTART, with a
// mode that does not.
TEST_F(CpuScriptMachineTest, BadGroupsAndModesEndTheThinkAndAreCounted) {
    const char* const scriptsWithBadWords[] = {
        "WORD 0x1800\nWAIT 11\nRESTART", "WORD 0x0026\nWAIT 11\nRESTART", "WORD 0xFF06\nWAIT 11\nRESTART",
        "WORD 0x0301\nWAIT 11\nRESTART"};
    for (const char* text : scriptsWithBadWords) {
        script(text);
        // Within this scope a bad jump is only counted; with the assertion on, the think would end
        // the test process.
        const BadJumpAssertionsOff off;
        think();
        EXPECT_EQ(addressSpaceFaults().calls, 1u) << text;
        // 10 is what WAIT 11 leaves after its first step.
        EXPECT_NE(timer(), 10) << text; // the wait after the bad word did not run
        clearAddressSpaceFaults();
        setRec32(0, F::kAiScriptLoaded, 0);
    }
}

// IF, ENDIF and RESTART go round without an instruction that yields, so only the budget ends the
// think. The second think faults once more, which shows that the budget starts anew with the think
// and that the record stays usable after a cut.
TEST_F(CpuScriptMachineTest, AThinkWithoutAYieldEndsAfter1000Instructions) {
    script("IF distance>= 0\nENDIF\nRESTART");
    const BadJumpAssertionsOff off;
    think();
    EXPECT_EQ(addressSpaceFaults().calls, 1u);
    EXPECT_FALSE(running()); // the slot fetches again next frame
    clearAddressSpaceFaults();
    think();
    EXPECT_EQ(addressSpaceFaults().calls, 1u);
    clearAddressSpaceFaults();
}

// ENDIF counts as an instruction too: 499 pairs make 998, the last IF is number 999 and the wait
// number 1000. The wait yields, so the ENDIF and RESTART behind it are not charged to this think.
TEST_F(CpuScriptMachineTest, AThinkOf1000InstructionsIsNotCutOff) {
    // 999 conditions and the wait: exactly the budget.
    script(repeat("IF distance>= 0\nENDIF\n", 499) + "IF distance>= 0\nWAIT 11\nENDIF\nRESTART");
    think();
    EXPECT_EQ(timer(), 10);
    EXPECT_EQ(faultCount(), 0u);
}

TEST_F(CpuScriptMachineTest, TheBudgetFailsTheAssertionWhenItIsOn) {
#ifdef NDEBUG
    GTEST_SKIP() << "release builds only count";
#else
    // A death test runs its statement in a child process, and this style starts that child by
    // running the test binary again, which does not depend on the threads of the parent.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    script("IF distance>= 0\nENDIF\nRESTART");
    EXPECT_DEATH(think(), "instruction budget");
    EXPECT_DEATH(
        [] {
            // Installed in the child, so the parent's record keeps the looping script.
            script("WORD 0x1800");
            think();
        }(),
        "bad computed jump: cpuGroupTable");
#endif
}

// Bit k of the mask enables reaction kind k, so 0x8 allows kind 3 alone. The trigger conditions
// are left in place after the start; the second check answers 0 because slot 6 is already in use.
TEST_F(CpuScriptMachineTest, AReactionRunsItsKindsScriptAndNoSecondOne) {
    CpuScriptSet set;
    set.main("WAIT 40\nRESTART").reactionFor(3, "WAIT 6\nRESTART");
    scripts(set);
    think();
    setRec16(0, F::kAiReactionMask, 0x8);
    setRec16(1, F::kRoutine, 0x0202);
    setRec8(1, F::kDamageClass, 12);
    runOn(0, &checkCpuReactionTriggers);
    ASSERT_EQ(gCpu.D0, 1u);
    EXPECT_EQ(rec8(0, F::kAiReactionIndex), 3);
    runOn(0, &startCpuReaction);
    EXPECT_EQ(rec8(0, F::kAiSlot), 6);
    EXPECT_EQ(timer(), 5);
    runOn(0, &checkCpuReactionTriggers);
    EXPECT_EQ(gCpu.D0, 0u);
}

} // namespace
} // namespace cputest

namespace cputest {
namespace {

// The neutral character's own scripts in the fight pass: 300 pixels apart, the computer walks in
// to 80, attacks, and guards an attack of the human's within reach.
TEST_F(CpuScriptMachineTest, TheNeutralComputerWalksInAndAttacks) {
    // makePair builds the records anew, so the computer flag and the level are set after it.
    makePair(400, 700);
    setRec8(0, F::kCpuControlled, 1);
    setLevel(31);
    u16 nearest = 0xFFFF;
    bool walked = false, attacked = false;
    // Stops at the first attack, so the distance checked after the loop is the one at which the
    // attack began.
    for (u32 frame = 0; frame < 600 && !attacked; ++frame) {
        ASSERT_EQ(battleFrame(), "") << "frame " << frame;
        walked |= rec8(0, F::kAction) == 4;
        attacked |= rec8(0, F::kAction) == 0x0A;
        if (rec8(0, F::kAction) == 4)
            nearest = std::min(nearest, rec16(0, F::kOpponentBoxDistance));
    }
    EXPECT_TRUE(walked);
    EXPECT_TRUE(attacked);
    EXPECT_LE(rec16(0, F::kOpponentBoxDistance), 80);
    EXPECT_GT(nearest, 60); // it stopped walking at about 80, not in the opponent's face
}

} // namespace
} // namespace cputest

namespace cputest {
namespace {

TEST_F(CpuScriptMachineTest, TheNeutralComputerGuardsAnAttackItSeesComing) {
    // Trials: the computer walks in while the human attacks from 120 pixels; a trial counts when
    // the computer guards within the attack's frames.
    auto guardedTrials = [this](u8 level) {
        u32 guarded = 0;
        for (u32 trial = 0; trial < 24; ++trial) {
            // A fresh fixture per trial keeps a guard or an attack of the previous trial from
            // running on into this one.
            SetUp();
            makePair(540, 660);
            setRec8(0, F::kCpuControlled, 1);
            setLevel(level);
            setSeed(static_cast<u16>(0x2345 + 977 * trial));
            InputTimeline human;
            const u32 attackAt = 1 + trial % 3;
            human.hold(attackAt, attackAt + 1, 1, 0x0100);
            bool guards = false;
            for (u32 frame = 1; frame <= attackAt + 20; ++frame) {
                human.apply(frame);
                // EXPECT rather than ASSERT: a failed ASSERT returns without a value, which this
                // lambda, returning a count, cannot do.
                EXPECT_EQ(battleFrame(), "") << "frame " << frame;
                // Guards before the attack's first frame are not counted, since they would not
                // answer it.
                guards |= frame >= attackAt && rec8(0, F::kAction) == 0x0C;
            }
            guarded += guards;
        }
        return guarded;
    };
    EXPECT_EQ(guardedTrials(31), 24u);
    EXPECT_GT(guardedTrials(0), 0u);
}

} // namespace
} // namespace cputest

namespace cputest {
namespace {

TEST_F(CpuScriptMachineTest, TheNeutralComputerThrowsAFireballFromAfarOnlyWhileNoneOfItsOwnFlies) {
    setupProjectilePools();
    setupEffectPool();
    makePair(480, 780);
    setRec8(1, F::kPlayerSide, 1);
    ASSERT_EQ(battleFrame(), ""); // one frame of two humans measures the distance
    setRec8(0, F::kCpuControlled, 1);
    u32 specials = 0, mostInFlight = 0;
    bool wasSpecial = false;
    for (u32 frame = 0; frame < 240; ++frame) {
        ASSERT_EQ(battleFrame(), "") << "frame " << frame;
        const bool special = rec8(0, F::kAction) == 0x0E;

        // Counts starts, not frames: a special that lasts 30 frames adds 1, on the frame where the
        // action changes to 0x0E.
        specials += special && !wasSpecial;
        wasSpecial = special;
        // Counts both sides' lists, 12 slots of 0x100 bytes in each, where a non-zero first byte
        // marks a slot in use.
        u32 inFlight = 0;
        for (u32 n = 0; n < 12; ++n) {
            inFlight += read8(workRamGlobal(WorkRamGlobals::kProjectileSlotsSide0) + 0x100 * n) != 0;
            inFlight += read8(workRamGlobal(WorkRamGlobals::kProjectileSlotsSide1) + 0x100 * n) != 0;
        }
        mostInFlight = std::max(mostInFlight, inFlight);
    }
    EXPECT_GE(specials, 1u);
    // Exactly 1 says two things: a projectile did appear, and no frame had two at once.
    EXPECT_EQ(mostInFlight, 1u);
}

} // namespace
} // namespace cputest
