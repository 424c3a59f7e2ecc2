/*
 * Runs the palette fades from start to finish and checks the colours they leave, the number of
 * steps they take and the flags and palette base they set. A fade is a task in slot 8: a starter
 * stores a step routine and a parameter in the slot, and the task then repeats that step with a
 * sleep between. Some tests fill the slot themselves and call the task directly; others call the
 * starters and inspect the slot without running the task. The flags for a requested and a running
 * fade link both sides, so a test that calls several starters must free the slot and clear the
 * request between them.
 */
#include "game/program/base/work_ram_globals.h"
#include "game/program/flow/palettes/palette_fade.h"
#include "game/program/flow/tests/display_fixture.h"

#include <algorithm>

using namespace board;

namespace {

// The fade task runs to its end in one call: the fake host returns from every sleep at once, and
// each sleep is one recorded wait of slot 8.
class PaletteFadeTest : public DisplayTest {
protected:
    static constexpr u32 kFadeSlot = 8;

    void SetUp() override {
        DisplayTest::SetUp();
        prepareTaskTable();
        // The task is called directly and not by a scheduler, so it has to be told which slot is
        // its own. Its parameters are then read from slot 8 and its sleeps are recorded against
        // it.
        write32(workRamGlobal(WorkRamGlobals::kRunningTaskSlot), slot(kFadeSlot));
    }

    // Groups count from 1, palettes and colours from 0. A group is 32 palettes of 16 colours, so
    // colour(4, 31, 15) is the very last one.
    static BoardAddress colour(u32 group, u32 palette, u32 index) {
        return boardAddress(kPaletteRamOffset + (group - 1) * kPaletteGroupBytes + 32 * palette + 2 * index);
    }
    // The colour index runs on past 15 into the following palettes, which covers the whole group
    // from palette 0.
    static void fillGroup(u32 group, u16 value) {
        for (u32 i = 0; i < 512; ++i)
            write16(colour(group, 0, i), value);
    }

    // Runs the task with step routine `entry` and `parameter`; the number of steps it took.
    u32 runFade(u32 entry, u16 parameter) {
        write16(slot(kFadeSlot) + TaskSlot::kParameter2, parameter);
        // One frame per step makes one wait equal one step, which is what lets the waits be
        // counted as steps.
        write8(slot(kFadeSlot) + PaletteFadeTask::kFramesPerStep, 1);
        // The slot holds the entry number doubled, so entry 16 is stored as 32.
        write8(slot(kFadeSlot) + PaletteFadeTask::kStepIndex, static_cast<u8>(2 * entry));
        setWram8(WorkRamGlobals::kFadeRequested, 0xFF);
        // Waits from an earlier fade in the same test would otherwise be counted again.
        calls.clear();
        fadeTask();
        return static_cast<u32>(
            std::count(calls.begin(), calls.end(), Call{"wait", static_cast<s32>(kFadeSlot), 0}));
    }
};

// Each counted step adds 1 to the three colour nibbles and leaves brightness alone, so three steps
// turn 0x0000 into 0x0333. One more step finds the count used up and ends the fade, hence count +
// 1. A count of 0 takes that one step and changes nothing.
TEST_F(PaletteFadeTest, CountedFadesMakeCountColourStepsAndEndInTheNext) {
    struct Case {
        u16 count;
        u16 expected;
    };
    for (const Case& c : {Case{15, 0x0FFF}, Case{3, 0x0333}, Case{0, 0x0000}}) {
        for (u32 g = 1; g <= 4; ++g)
            fillGroup(g, 0x0000);
        EXPECT_EQ(runFade(15, c.count), c.count + 1u) << c.count;
        EXPECT_EQ(read16(colour(1, 0, 0)), c.expected) << c.count;
        EXPECT_EQ(read16(colour(4, 31, 15)), c.expected) << c.count;
        EXPECT_EQ(wram8(WorkRamGlobals::kFadeRunning), 0);
        EXPECT_EQ(wram8(WorkRamGlobals::kFadeRequested), 0);
        // The task must leave by ending itself, after the flags are cleared and with no sleep
        // following.
        EXPECT_EQ(calls.back(), (Call{"exit", static_cast<s32>(kFadeSlot), 0}));
    }
}

// Going from brightness 15 to 0 takes 15 changing steps, and a sixteenth finds every group at its
// target and ends the fade. The three colour nibbles stay as they were.
TEST_F(PaletteFadeTest, BrightnessFadesEndOneStepAfterEveryGroupReachedItsTarget) {
    for (u32 g = 1; g <= 4; ++g)
        fillGroup(g, 0xF123);
    EXPECT_EQ(runFade(0, 0), 16u);
    EXPECT_EQ(read16(colour(1, 5, 3)), 0x0123);
    EXPECT_EQ(read16(colour(4, 31, 15)), 0x0123);
    // One bit per group, so 0xF means that all four have arrived.
    EXPECT_EQ(wram8(WorkRamGlobals::kFadeGroupsReached), 0xF);

    // Already dark: one step, nothing changes.
    EXPECT_EQ(runFade(0, 0), 1u);
    EXPECT_EQ(read16(colour(2, 0, 0)), 0x0123);

    // Back up to 15 (parameter 0xFFFF).
    EXPECT_EQ(runFade(6, 0xFFFF), 16u);
    EXPECT_EQ(read16(colour(3, 7, 7)), 0xF123);
}

// The first colour needs two steps from brightness 2 to 0, and the third step ends the fade. The
// rest of the group took the same two steps and stops at 0xD, well short of the target, so a group
// should share one brightness before it is faded.
TEST_F(PaletteFadeTest, AGroupIsJudgedByItsFirstColourAlone) {
    fillGroup(1, 0xF000);
    write16(colour(1, 0, 0), 0x2000);
    for (u32 g = 2; g <= 4; ++g)
        fillGroup(g, 0x0000);
    // Entry 1: group 1 only, toward brightness 0.
    EXPECT_EQ(runFade(1, 0), 3u);
    EXPECT_EQ(read16(colour(1, 0, 0)), 0x0000);
    EXPECT_EQ(read16(colour(1, 0, 1)), 0xD000);
    EXPECT_EQ(read16(colour(2, 0, 0)), 0x0000);
}

// Brightness 3 needs three steps plus the closing one. In group 1, palettes 29 and 31 are left out
// while palette 30 between them fades, so the exception is two separate palettes and not a range.
TEST_F(PaletteFadeTest, FadeToBlackLeavesTwoPalettesAndSwitchesToTheBlackBlock) {
    for (u32 g = 1; g <= 4; ++g)
        fillGroup(g, 0x3456);
    EXPECT_EQ(runFade(12, 0), 4u);
    EXPECT_EQ(read16(colour(1, 0, 0)), 0x0456);
    EXPECT_EQ(read16(colour(1, 29, 4)), 0x3456);
    EXPECT_EQ(read16(colour(1, 31, 15)), 0x3456);
    EXPECT_EQ(read16(colour(1, 30, 0)), 0x0456);
    EXPECT_EQ(read16(colour(4, 31, 15)), 0x0456);
    // The base and its latched copy must both move to the black block; a fade that changed just
    // one would leave them disagreeing.
    EXPECT_EQ(wram32(WorkRamGlobals::kPaletteBase), boardAddress(kBlackPaletteBlockOffset));
    EXPECT_EQ(wram32(WorkRamGlobals::kLatchedPaletteBase), boardAddress(kBlackPaletteBlockOffset));
}

// The colour nibbles rise from 0 to 15 while brightness stays at 8. In group 1, palette 28 is
// still faded to its last colour and palette 29 is not.
TEST_F(PaletteFadeTest, FadeToWhiteSparesTheLastPalettesOfGroupOne) {
    for (u32 g = 1; g <= 4; ++g)
        fillGroup(g, 0x8000);
    runFade(13, 15);
    EXPECT_EQ(read16(colour(1, 28, 15)), 0x8FFF);
    EXPECT_EQ(read16(colour(1, 29, 0)), 0x8000);
    EXPECT_EQ(read16(colour(2, 0, 0)), 0x8FFF);
    EXPECT_EQ(wram32(WorkRamGlobals::kPaletteBase), boardAddress(kWhitePaletteBlockOffset));
}

// From 0x7FF0 to 0x0A5C, red falls by 5, green by 10 and blue rises by 12, so 15 steps are enough
// for all three. A channel that has arrived must hold still, and none may carry into the nibble
// beside it.
TEST_F(PaletteFadeTest, FadeToTargetsReachesEveryChannelWithoutDisturbingItsNeighbours) {
    // Target sets in scratch RAM; group 1 starts below its target in blue.
    for (u32 g = 1; g <= 4; ++g) {
        const BoardAddress target = kScratch + 0x400 * (g - 1);
        // The fade finds its targets through one address per group, so the four sets need not lie
        // together.
        setWram32(WorkRamGlobals::kFadeTargetSets + 4 * static_cast<s32>(g - 1), target);
        for (u32 i = 0; i < 512; ++i)
            write16(target + 2 * i, 0x0A5C);
        fillGroup(g, 0x7FF0);
    }
    runFade(16, 15);
    EXPECT_EQ(read16(colour(1, 0, 0)), 0x7A5C);
    EXPECT_EQ(read16(colour(4, 31, 15)), 0x7A5C);
    // Entry 18 then brings the brightness from 7 to 15 and leaves the colours just reached in
    // place.
    runFade(18, 15);
    EXPECT_EQ(read16(colour(2, 3, 3)), 0xFA5C);
}

// This step also raises the brightness nibble. Of three steps, groups 1 and 2 get two and groups 3
// and 4 get one, giving 0x2222 and 0x1111. Palette 30 of group 1 is spared.
TEST_F(PaletteFadeTest, AllNibbleFadeAlternatesBetweenGroupPairs) {
    for (u32 g = 1; g <= 4; ++g)
        fillGroup(g, 0x0000);
    runFade(17, 3); // counts 2, 1, 0 left: pairs 1-2, 3-4, 1-2
    EXPECT_EQ(read16(colour(1, 0, 0)), 0x2222);
    EXPECT_EQ(read16(colour(1, 30, 0)), 0x0000);
    EXPECT_EQ(read16(colour(2, 31, 15)), 0x2222);
    EXPECT_EQ(read16(colour(3, 0, 0)), 0x1111);
}

TEST_F(PaletteFadeTest, StartersCreateTheTaskWithTheirStepAndParameter) {
    struct Case {
        const char* name;
        void (*starter)();
        u8 entry;
        u16 parameter;
    };
    const Case cases[] = {
        {"fade out", &startBrightnessFadeOut, 0, 0},       {"fade in", &startBrightnessFadeIn, 6, 0xFFFF},
        {"to black block", &startFadeToBlackBlock, 12, 0}, {"to white block", &startFadeToWhiteBlock, 13, 15},
        {"to targets", &startFadeToTargets, 16, 15},
    };
    for (const Case& c : cases) {
        // Both are put back because a starter needs a free slot, and the last row left this one
        // created and the request set.
        write8(slot(kFadeSlot) + TaskSlot::kState, kTaskFree);
        setWram8(WorkRamGlobals::kFadeRequested, 0);
        c.starter();
        // A result of 0 reports that the task was created; the refusal further down reports
        // nonzero.
        EXPECT_EQ(gCpu.flagResult, 0) << c.name;
        EXPECT_EQ(read8(slot(kFadeSlot) + TaskSlot::kState), kTaskCreated) << c.name;
        EXPECT_EQ(read8(slot(kFadeSlot) + PaletteFadeTask::kStepIndex), 2 * c.entry) << c.name;
        EXPECT_EQ(read8(slot(kFadeSlot) + PaletteFadeTask::kFramesPerStep), 1) << c.name;
        EXPECT_EQ(read16(slot(kFadeSlot) + TaskSlot::kParameter2), c.parameter) << c.name;
        EXPECT_EQ(wram8(WorkRamGlobals::kFadeRequested), 0xFF) << c.name;
    }
    // A second starter in the same frame finds the slot busy.
    startBrightnessFadeOut();
    // The slot still holds entry 16 from the last row of the table, so the refused starter wrote
    // nothing over it.
    EXPECT_EQ(read8(slot(kFadeSlot) + PaletteFadeTask::kStepIndex), 2 * 16);
    // While a fade runs a starter does nothing and says so.
    write8(slot(kFadeSlot) + TaskSlot::kState, kTaskFree);
    // The slot is free at this point, so it is the running flag alone that makes the starter
    // refuse.
    setWram8(WorkRamGlobals::kFadeRunning, 0xFF);
    startBrightnessFadeIn();
    EXPECT_NE(gCpu.flagResult, 0);
    EXPECT_EQ(read8(slot(kFadeSlot) + TaskSlot::kState), kTaskFree);
}

// These starters also sleep and set the palette base. The fade task itself never runs here, so the
// test sees the slot as the starter filled it and the base as it stood when the starter returned.
TEST_F(PaletteFadeTest, WaitingStartersSetThePaletteBaseAroundTheirFade) {
    struct Case {
        const char* name;
        void (*starter)();
        u8 entry;
        u32 base;
    };
    const Case cases[] = {{"fade in palette RAM", &fadeInPaletteRam, 6, kPaletteRamOffset},
                          {"fade out and switch", &fadeOutAndSwitchPalette, 0, kSwitchedPaletteBlockOffset}};
    for (const Case& c : cases) {
        write8(slot(kFadeSlot) + TaskSlot::kState, kTaskFree);
        setWram8(WorkRamGlobals::kFadeRequested, 0);
        calls.clear();
        c.starter();
        EXPECT_EQ(read8(slot(kFadeSlot) + PaletteFadeTask::kStepIndex), 2 * c.entry) << c.name;
        EXPECT_EQ(wram8(WorkRamGlobals::kFadeRequested), 0xFF) << c.name;
        EXPECT_EQ(wram32(WorkRamGlobals::kPaletteBase), boardAddress(c.base)) << c.name;
        EXPECT_EQ(wram32(WorkRamGlobals::kLatchedPaletteBase), boardAddress(c.base)) << c.name;
        // It slept at least once after creating the task, so the task could start first.
        EXPECT_NE(std::find(calls.begin(), calls.end(), Call{"wake", -1, 0}), calls.end()) << c.name;
    }
}

// Started through its row in the task table, the task gets entry 17 as its step, so the row must
// name both the routine and a usable step.
TEST_F(PaletteFadeTest, TheFadeTaskRowRunsTheFadeTask) {
    prepareTaskTable();
    startFadeTask();
    EXPECT_EQ(read32(slot(kFadeSlot) + TaskSlot::kEntry), routineHandle(&fadeTask));
    EXPECT_EQ(read8(slot(kFadeSlot) + PaletteFadeTask::kStepIndex), 2 * 17);
}

} // namespace
