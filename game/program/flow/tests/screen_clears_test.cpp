/*
 * Checks that each screen clear fills its own memory region without touching the bytes beside it,
 * and that flipping the object list banks sleeps for the expected number of frames. The fill tests
 * mark guard bytes around a target, run the routine and read both back. The flip tests pose as a
 * running task: at each sleep a fake wait callback stands in, copies the display bank to its
 * register, may take the pending swap and wakes the task. Fixture, callback and tested code share
 * their state through work RAM and the task slot.
 */
#include "game/program/base/work_ram_globals.h"
#include "game/program/flow/screens/screen_clears.h"
#include "game/program/flow/tasks/task_host_callbacks.h"
#include "game/program/flow/tasks/task_system.h"
#include "game/program/flow/tests/services_fixture.h"

using namespace board;

namespace {

class ScreenClears : public ServicesTest {};

TEST_F(ScreenClears, EachClearFillsItsRegionOnly) {
    struct Case {
        void (*clear)();
        u32 offset;
        u32 size;
        u32 fill;
    };
    const Case cases[] = {
        {&clearLayerA, 0x20000, 0x4000, 0x00000020},
        {&clearLayerB, 0x24000, 0x4000, 0x00006C20},
        {&clearLayerC, 0x28000, 0x4000, 0x00000B00},
        {&clearAlternateLayerA, 0x30000, 0x4000, 0x00000020},
        {&clearAlternateLayerB, 0x34000, 0x4000, 0x00006C20},
        {&clearAlternateLayerC, 0x38000, 0x4000, 0x00000B00},
        {&clearRowScrollTable, 0x2E000, 0x2000, 0x00C000C0},
    };
    for (const Case& c : cases) {
        // The guards are marked anew for each case, because a neighbouring region may already hold
        // the fill of an earlier one.
        fillBytes(mem(c.offset - 16), c.size + 32, 0xEE);
        c.clear();
        for (u32 a = c.offset; a < c.offset + c.size; a += 4)
            ASSERT_EQ(read32(mem(a)), c.fill) << std::hex << a;
        EXPECT_TRUE(allBytes(mem(c.offset - 16), 16, 0xEE)) << std::hex << c.offset;
        EXPECT_TRUE(allBytes(mem(c.offset + c.size), 16, 0xEE)) << std::hex << c.offset;
        EXPECT_EQ(gCpu.A0, mem(c.offset));
        EXPECT_EQ(gCpu.D1, c.fill);
    }
    // The fill 0x00C000C0 is two words of 192, a line at rest, and 0x2000 bytes cover all four row
    // scroll buffers.
    EXPECT_EQ(read16(mem(0x2E000)), 192);
}

TEST_F(ScreenClears, FillLongsBackward) {
    const BoardAddress end = scratch(-0x1000);
    fillBytes(end - 0x90, 0xA0, 0xEE);
    // A0 starts just past the area and moves down before each write: two passes of 64 bytes leave
    // it 0x80 lower, and the bytes from the end address on stay marked.
    gCpu.A0 = end;
    gCpu.D0 = 0x01020304;
    gCpu.D4 = 0xFFFF0001; // two passes of 16 longs
    fillLongsBackward();
    EXPECT_EQ(gCpu.A0, end - 0x80);
    EXPECT_TRUE(allBytes(end - 0x90, 0x10, 0xEE));
    for (u32 i = 0; i < 32; ++i)
        EXPECT_EQ(read32(end - 0x80 + 4 * i), 0x01020304u);
    EXPECT_TRUE(allBytes(end, 0x10, 0xEE));
    EXPECT_EQ(gCpu.D2, 0x01020304u);
    EXPECT_EQ(gCpu.D4, 0xFFFFFFFFu);

    gCpu.A1 = end;
    gCpu.D0 = 0;
    gCpu.D1 = 7;
    // A count of 0 still means one pass, so 0x40 bytes are cleared and the long at end - 0x44
    // keeps the first fill.
    gCpu.D4 = 0;
    fillLongsBackwardA1();
    EXPECT_EQ(gCpu.A1, end - 0x40);
    EXPECT_EQ(gCpu.D1, 7u) << "the A1 form leaves D1-D3";
    EXPECT_EQ(read32(end - 0x40), 0u);
    EXPECT_EQ(read32(end - 0x44), 0x01020304u);
}

// flipAndWaitTwoFrames runs in a task: the fake host stands for the dispatcher and, while the
// task sleeps, for the vertical blank that shows the bank and takes the pending swap.
class FlipAndWait : public ServicesTest {
protected:
    static constexpr u32 kSlot = 5;

    // Slot 5 is dressed up as the running task, with its index, save area and state, before a test
    // can sleep. The callbacks are emptied first so that only the wait is hooked.
    void SetUp() override {
        ServicesTest::SetUp();
        sTest = this;
        const BoardAddress slot = taskSlotAddress(kSlot);
        write16(slot + TaskSlot::kIndex, kSlot);
        write32(slot + TaskSlot::kSaveArea, registerSaveAreaAddress(kSlot));
        write8(slot + TaskSlot::kState, kTaskRunning);
        setWram32(WorkRamGlobals::kRunningTaskSlot, slot);
        gTaskHostCallbacks = {};
        gTaskHostCallbacks.wait = &fakeWait;
    }

    void TearDown() override {
        // The hook is removed before sTest is cleared, so it cannot run with a null fixture
        // pointer.
        gTaskHostCallbacks = {};
        sTest = nullptr;
        ServicesTest::TearDown();
    }

    u32 sleeps = 0;
    bool vblankTakesSwap = true;

private:
    // The hook is a plain function pointer with no object of its own, so it reaches the current
    // fixture through this.
    static inline FlipAndWait* sTest = nullptr;

    static void fakeWait(s32 index) {
        if (index != static_cast<s32>(kSlot))
            return;
        FlipAndWait& t = *sTest;
        ++t.sleeps;
        EXPECT_EQ(read8(taskSlotAddress(kSlot) + TaskSlot::kState), kTaskSleeping);
        EXPECT_EQ(read8(taskSlotAddress(kSlot) + TaskSlot::kCounter), 1) << "one frame";
        // The second pass picks its list by this register, so the blank has to bring it up to date
        // with the bank chosen in work RAM.
        write8(boardAddress(kRegDisplayBank), wram8(WorkRamGlobals::kDisplayBank));
        if (t.vblankTakesSwap)
            setWram8(WorkRamGlobals::kBankSwapPending, 0);
        write8(taskSlotAddress(kSlot) + TaskSlot::kState, kTaskRunning);
    }
};

TEST_F(FlipAndWait, TwoFramesOfAnEmptyList) {
    struct Case {
        bool swapPending;
        bool vblankTakesSwap;
        u32 sleeps;
        u8 displayBank; // A5+0x94 afterwards, from 0
        bool bank1Emptied;
    };
    // A pass toggles the bank only when no swap is pending. Starting from 0, two toggles end at 0
    // and one ends at 1; if the swap is never taken, neither pass toggles.
    const Case cases[] = {
        {false, true, 2, 0, true},  // two toggles: the second pass writes bank 1
        {true, true, 2, 1, false},  // the first pass waits for the pending swap
        {true, false, 1, 0, false}, // still pending in the second pass: no second sleep
    };
    for (const Case& c : cases) {
        fillBytes(mem(kObjectListBank0Offset), 2 * kObjectListBankSize, 0x11);
        setWram8(WorkRamGlobals::kDisplayBank, 0);
        write16(boardAddress(kRegDisplayBank), 0);
        setWram8(WorkRamGlobals::kBankSwapPending, c.swapPending ? 0xFF : 0);
        sleeps = 0;
        vblankTakesSwap = c.vblankTakesSwap;
        gCpu.A5 = kA5Address;
        gCpu.D7 = 0x77;
        flipAndWaitTwoFrames();
        EXPECT_EQ(sleeps, c.sleeps);
        EXPECT_EQ(wram8(WorkRamGlobals::kDisplayBank), c.displayBank);
        EXPECT_EQ(gCpu.D7, 0x77u) << "the sleep keeps the registers";
        // The bank not shown gets the end-of-list entry: bank 0 first, while register byte 0.
        EXPECT_EQ(read32(mem(kObjectListBank0Offset)), 0x80008000u);
        EXPECT_EQ(read32(mem(kObjectListBank0Offset) + 4), 0x80008000u);
        // Just the first eight bytes are replaced, and the old list stays in memory behind the end
        // entry.
        EXPECT_EQ(read8(mem(kObjectListBank0Offset) + 8), 0x11);
        EXPECT_EQ(read32(mem(kObjectListBank1Offset)), c.bank1Emptied ? 0x80008000u : 0x11111111u);
    }
}

TEST_F(FlipAndWait, ClearVideoMemoryClearsTheLayersThenFlips) {
    // The marked 64 KB also take in the palettes at 0x2C000, between the layers and the row scroll
    // table, so a clear that ran straight through would show there.
    fillBytes(mem(0x20000), 0x10000, 0x11);
    clearVideoMemory();
    EXPECT_EQ(read32(mem(0x20000)), 0x00000020u);
    EXPECT_EQ(read32(mem(0x27FFC)), 0x00006C20u);
    EXPECT_EQ(read32(mem(0x28000)), 0x00000B00u);
    EXPECT_EQ(read32(mem(0x2FFFC)), 0x00C000C0u);
    EXPECT_TRUE(allBytes(mem(0x2C000), 0x2000, 0x11)) << "palette RAM stays";
    // Two sleeps show that the flip ran as well, which is why this test needs the task set-up.
    EXPECT_EQ(sleeps, 2u);
}

} // namespace
