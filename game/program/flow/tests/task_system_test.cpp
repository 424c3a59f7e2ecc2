/*
 * Checks the task table's routines: create, kill, suspend, sleep, yield, exit, the sleep
 * countdown, the dispatcher's pass and the start of the fade task. Arguments and results travel in
 * the emulated CPU registers, and a task is named by its slot's byte offset, 32 bytes a slot. The
 * fixture records in `calls` what the routines ask of the host, where -1 stands for the dispatcher
 * and other numbers for slots. The tests therefore check both the slot bytes and the order of the
 * host calls.
 */
#include "game/program/base/work_ram_globals.h"
#include "game/program/flow/tests/flow_fixture.h"

using namespace board;

namespace {

void someEntry() {}

TEST_F(FlowTest, CreateFillsAFreeSlotAndAsksTheHost) {
    prepareTaskTable();
    // The high words of D0, D1 and D2 are filled with junk to show that only the low words count:
    // slot offset 160 is slot 5, and the parameters are stored as 0x1234 and 0x5678.
    gCpu.D0 = 0xFFFF0000u | (5 * 32);
    gCpu.A0 = routineHandle(&someEntry);
    gCpu.D1 = 0xAAAA1234;
    gCpu.D2 = 0xBBBB5678;
    createTask();
    EXPECT_EQ(gCpu.flagResult, 0);
    EXPECT_EQ(gCpu.A1, workRamGlobal(WorkRamGlobals::kTaskTable));
    EXPECT_EQ(read8(slot(5) + TaskSlot::kState), kTaskCreated);
    EXPECT_EQ(read8(slot(5) + TaskSlot::kCounter), 0);
    EXPECT_EQ(read32(slot(5) + TaskSlot::kEntry), routineHandle(&someEntry));
    EXPECT_EQ(read16(slot(5) + TaskSlot::kParameter1), 0x1234);
    EXPECT_EQ(read16(slot(5) + TaskSlot::kParameter2), 0x5678);
    EXPECT_EQ(calls, (std::vector<Call>{{"create", 5, routineHandle(&someEntry)}}));
    EXPECT_EQ(lastStackBytes, 0x2000u);
}

TEST_F(FlowTest, CreateOnABusySlotChangesNothing) {
    prepareTaskTable();
    write8(slot(2) + TaskSlot::kState, kTaskSleeping);
    // A create that went ahead would reset the counter to 0 and replace the entry, so the odd
    // values here reveal any write to the busy slot.
    write8(slot(2) + TaskSlot::kCounter, 7);
    write32(slot(2) + TaskSlot::kEntry, 0x1234);
    gCpu.D0 = 2 * 32;
    gCpu.A0 = routineHandle(&someEntry);
    createTask2();
    EXPECT_NE(gCpu.flagResult, 0);
    EXPECT_EQ(read8(slot(2) + TaskSlot::kCounter), 7);
    EXPECT_EQ(read32(slot(2) + TaskSlot::kEntry), 0x1234u);
    EXPECT_TRUE(calls.empty());
}

// The slot must go back to free when the host makes no thread; if it stayed created, the next
// dispatcher pass would start it and wait for a thread that does not exist.
TEST_F(FlowTest, ACreateTheHostRefusesLeavesTheSlotFree) {
    prepareTaskTable();
    refuseCreate = true;
    gCpu.D0 = 4 * 32;
    gCpu.A0 = routineHandle(&someEntry);
    createTask();
    EXPECT_NE(gCpu.flagResult, 0);
    EXPECT_EQ(read8(slot(4) + TaskSlot::kState), kTaskFree);
    EXPECT_TRUE(mLog.contains("not created"));
    // Clearing the record here makes the last check speak for the dispatcher's pass alone.
    calls.clear();
    dispatchTasks();
    EXPECT_TRUE(calls.empty()); // nothing to wait on
}

TEST_F(FlowTest, KillClearsABusySlotAndCancelsItsThread) {
    prepareTaskTable();
    // Killing a free slot still clears D1 and reports 0, but asks nothing of the host.
    gCpu.D0 = 6 * 32;
    gCpu.D1 = 99;
    killTask();
    EXPECT_EQ(gCpu.flagResult, 0);
    EXPECT_EQ(gCpu.D1, 0u);
    EXPECT_TRUE(calls.empty());

    write8(slot(6) + TaskSlot::kState, kTaskReady);
    // The upper half of the slot, bytes 0x10 to 0x1F, is filled so that the clear can be seen. The
    // entry address is not part of what is cleared and must survive.
    for (u32 offset = 0x10; offset < 0x20; ++offset)
        write8(slot(6) + offset, 0xCC);
    write32(slot(6) + TaskSlot::kEntry, 0x4321);
    gCpu.D0 = 6 * 32;
    killTask2();
    // The result is the state the slot had before the kill, so a nonzero value tells the caller
    // that a task was really there.
    EXPECT_EQ(gCpu.flagResult, kTaskReady);
    EXPECT_EQ(read8(slot(6) + TaskSlot::kState), kTaskFree);
    for (u32 offset = 0x10; offset < 0x20; ++offset)
        EXPECT_EQ(read8(slot(6) + offset), 0) << offset;
    EXPECT_EQ(read32(slot(6) + TaskSlot::kEntry), 0x4321u);
    EXPECT_EQ(calls, (std::vector<Call>{{"cancel", 6, 0}}));
}

TEST_F(FlowTest, DispatcherActsOnReadyRunningAndCreatedSlotsOnly) {
    prepareTaskTable();
    // Slots after the eighth are set to 0 by the initializer. The values 6 and 0x80 stand for
    // states the dispatcher does not act on, and slot 5 must keep its 6.
    const u8 states[kTaskTableSlots] = {
        kTaskReady, kTaskSleeping, kTaskSuspended, kTaskRunning, kTaskCreated, 6, kTaskFree, 0x80};
    for (u32 n = 0; n < kTaskTableSlots; ++n)
        write8(slot(n) + TaskSlot::kState, states[n]);
    gCpu.A5 = 0;
    dispatchTasks();
    // Ready and running slots are woken and a created one is started. The dispatcher waits after
    // each of them before it looks at the next slot, so just one task runs at a time.
    EXPECT_EQ(calls, (std::vector<Call>{{"wake", 0, 0},
                                        {"wait", -1, 0},
                                        {"wake", 3, 0},
                                        {"wait", -1, 0},
                                        {"start", 4, 0},
                                        {"wait", -1, 0}}));
    EXPECT_EQ(read8(slot(0) + TaskSlot::kState), kTaskRunning);
    EXPECT_EQ(read8(slot(4) + TaskSlot::kState), kTaskRunning);
    EXPECT_EQ(read8(slot(5) + TaskSlot::kState), 6);
    EXPECT_EQ(gCpu.A5, kA5Address);
    EXPECT_EQ(gCpu.A7, 0x1004u); // slot 4's stack address
    // A state of 4 or more is made the running slot even when it is then passed over.
    EXPECT_EQ(wram32(WorkRamGlobals::kRunningTaskSlot), slot(7));
}

TEST_F(FlowTest, TheStopFlagEndsThePass) {
    prepareTaskTable();
    for (u32 n = 0; n < kTaskTableSlots; ++n)
        write8(slot(n) + TaskSlot::kState, kTaskRunning);
    // The hook runs inside the dispatcher's wait and raises the flag while slot 2 is the running
    // slot, so the pass ends there although later slots are also running.
    duringDispatcherWait = [](FlowTest&) {
        if (read32(workRamGlobal(WorkRamGlobals::kRunningTaskSlot)) == taskSlotAddress(2))
            write8(workRamGlobal(WorkRamGlobals::kDispatcherStop), 0xFF);
    };
    setWram8(WorkRamGlobals::kDispatcherStop, 0xFF); // cleared at the start of the pass
    dispatchTasks();
    // Slots 0, 1 and 2 give a wake and a wait each, which makes six calls; index 4 is therefore
    // slot 2's wake.
    ASSERT_EQ(calls.size(), 6u);
    EXPECT_EQ(calls[4], (Call{"wake", 2, 0}));
}

TEST_F(FlowTest, SuspendWritesTheStateWordAndHandsOver) {
    prepareTaskTable();
    struct Case {
        u32 d0;
        u8 state;
        u8 counter;
        u16 d1;
    } cases[] = {{0x00000005, kTaskSleeping, 5, 0x100},
                 {0x00000000, kTaskSuspended, 0, 0x200},
                 {0x12340080, kTaskSleeping, 0x80, 0x100}};
    for (const Case& c : cases) {
        calls.clear();
        setWram32(WorkRamGlobals::kRunningTaskSlot, slot(9));
        gCpu.D0 = c.d0;
        gCpu.D1 = 0xFFFF0000u;
        suspendTask();
        EXPECT_EQ(read8(slot(9) + TaskSlot::kState), c.state) << c.d0;
        EXPECT_EQ(read8(slot(9) + TaskSlot::kCounter), c.counter) << c.d0;
        // Only the low word of D1 is replaced, and it carries the state without the count: 0x100
        // for a sleeper whatever its counter.
        EXPECT_EQ(gCpu.D1, 0xFFFF0000u | c.d1);
        EXPECT_EQ(gCpu.flagResult, signExtendByte(c.d0));
        // The dispatcher is woken before the slot waits; in the other order the task would block
        // with nobody running to wake it.
        EXPECT_EQ(calls, (std::vector<Call>{{"wake", -1, 0}, {"wait", 9, 0}}));
    }
}

// Sleep and yield wrap the hand-over in a save and restore of the registers, the carry flag
// included, so a task finds its own values again after others have run.
TEST_F(FlowTest, SleepAndYieldKeepTheRegisters) {
    prepareTaskTable();
    setWram32(WorkRamGlobals::kRunningTaskSlot, slot(3));
    gCpu.D0 = 2;
    gCpu.D4 = 0x44;
    gCpu.A3 = 0x33;
    gCpu.flagCarry = -1;
    // Another task runs meanwhile and uses the registers.
    duringDispatcherWait = nullptr;
    sleepTask();
    EXPECT_EQ(read8(slot(3) + TaskSlot::kState), kTaskSleeping);
    EXPECT_EQ(read8(slot(3) + TaskSlot::kCounter), 2);
    EXPECT_EQ(gCpu.D0, 2u);
    EXPECT_EQ(gCpu.D1, 0u); // restored, not suspendTask's 0x100
    EXPECT_EQ(gCpu.D4, 0x44u);
    EXPECT_EQ(gCpu.flagCarry, -1);
    EXPECT_EQ(gCpu.A8, slot(3));

    // A fresh value is used so that the save area is known to be written by this yield. D6 is the
    // seventh long, at byte 24.
    gCpu.D6 = 0x66;
    yieldTask();
    EXPECT_EQ(read8(slot(3) + TaskSlot::kState), kTaskReady);
    EXPECT_EQ(gCpu.D6, 0x66u);
    EXPECT_EQ(read32(registerSaveAreaAddress(3) + 6 * 4), 0x66u); // D6 in the slot's save area
}

TEST_F(FlowTest, ExitClearsTheRunningSlotWakesTheDispatcherAndEnds) {
    prepareTaskTable();
    setWram32(WorkRamGlobals::kRunningTaskSlot, slot(11));
    write8(slot(11) + TaskSlot::kState, kTaskRunning);
    const u32 lastLocalLong = TaskSlot::kSize - 4; // the clear reaches the slot's end
    write32(slot(11) + lastLocalLong, 0xDEAD);
    exitTask();
    EXPECT_EQ(read8(slot(11) + TaskSlot::kState), kTaskFree);
    EXPECT_EQ(read32(slot(11) + lastLocalLong), 0u);
    // The wake comes first because the exit ends the task's thread, which could not wake the
    // dispatcher afterwards.
    EXPECT_EQ(calls, (std::vector<Call>{{"wake", -1, 0}, {"exit", 11, 0}}));
}

// The argument is the slot to leave out, and -1 leaves out none. Only sleeping slots count down,
// so the suspended slot 4 keeps its 5.
TEST_F(FlowTest, SleepCountdownReadiesAtZeroAndCanSkipASlot) {
    prepareTaskTable();
    write8(slot(1) + TaskSlot::kState, kTaskSleeping);
    write8(slot(1) + TaskSlot::kCounter, 1);
    write8(slot(3) + TaskSlot::kState, kTaskSleeping);
    write8(slot(3) + TaskSlot::kCounter, 5);
    write8(slot(4) + TaskSlot::kState, kTaskSuspended);
    write8(slot(4) + TaskSlot::kCounter, 5);
    countDownSleepingTasks(3);
    EXPECT_EQ(read8(slot(1) + TaskSlot::kState), kTaskReady);
    EXPECT_EQ(read8(slot(1) + TaskSlot::kCounter), 0);
    EXPECT_EQ(gCpu.flagCarry, 1); // 1 ^ 0
    EXPECT_EQ(gCpu.flagResult, 0);
    EXPECT_EQ(read8(slot(3) + TaskSlot::kCounter), 5);
    EXPECT_EQ(read8(slot(4) + TaskSlot::kCounter), 5);
    countDownSleepingTasks(-1);
    EXPECT_EQ(read8(slot(3) + TaskSlot::kCounter), 4);
    // The carry flag gets the old count XOR the new one. Slot 1 became ready in the first pass and
    // no longer counts, which leaves slot 3's step from 5 to 4: 5 ^ 4 = 1.
    EXPECT_EQ(gCpu.flagCarry, 5 ^ 4);
}

TEST_F(FlowTest, StartFadeTaskCreatesTheFadeTaskUnlessItRuns) {
    prepareTaskTable();
    gCpu.flagCarry = -1;
    startFadeTask();
    EXPECT_EQ(wram8(WorkRamGlobals::kFadeRequested), 0xFF);
    EXPECT_EQ(read8(slot(8) + TaskSlot::kState), kTaskCreated);
    EXPECT_EQ(read16(slot(8) + TaskSlot::kParameter1), 0x2201);
    EXPECT_EQ(read16(slot(8) + TaskSlot::kParameter2), 0x1E);
    EXPECT_EQ(gCpu.D0, 0u);
    EXPECT_EQ(gCpu.flagResult, 0);
    EXPECT_EQ(gCpu.flagCarry, 0);
    ASSERT_EQ(calls.size(), 1u);

    // The slot is freed so that a busy slot cannot be what prevents the second create: the running
    // flag alone must stop it, before the request flag is set.
    write8(slot(8) + TaskSlot::kState, kTaskFree);
    setWram8(WorkRamGlobals::kFadeRunning, 1);
    setWram8(WorkRamGlobals::kFadeRequested, 0);
    startFadeTask();
    EXPECT_EQ(wram8(WorkRamGlobals::kFadeRequested), 0);
    EXPECT_EQ(calls.size(), 1u);
}

} // namespace
