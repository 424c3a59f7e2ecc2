/*
 * Runs the 16 task slots cooperatively, with a host thread behind each created task and control
 * passed by wake and wait calls. dispatchTasks scans the slots in index order, resumes or starts
 * each runnable one and blocks until that task yields, sleeps or exits. The state byte in the slot
 * decides what the next scan does, so a task writes it before handing over. All tasks share gCpu,
 * which is why yieldTask and sleepTask save the registers in the slot's own area and restore them
 * on return.
 */
#include "game/program/flow/tasks/task_system.h"
#include "game/program/base/work_ram_globals.h"

#include "game/program/base/address_space.h"
#include "game/program/base/cpu_registers.h"
#include "game/program/base/flag_helpers.h"
#include "game/program/flow/tasks/flow_routines.h"
#include "port/sys/log.h"

namespace board {

TaskHostCallbacks gTaskHostCallbacks = {};
BoardState gBoardState = {};

namespace {

constexpr u16 kSleepStateWord = 0x0100;   // state 1 in the high (first) byte
constexpr u16 kSuspendStateWord = 0x0200; // state 2
// Slot 8 times 32 bytes.
constexpr u16 kFadeTaskSlotOffset = 0x100;

// The first word of a slot holds the state in its first byte: word stores swap the bytes.
void writeStateWord(BoardAddress slot, u16 word) {
    // For example 0x0103 stores state 1 (sleeping) and counter 3.
    write8(slot + TaskSlot::kState, static_cast<u8>(word >> 8));
    write8(slot + TaskSlot::kCounter, static_cast<u8>(word));
}

BoardAddress runningSlot() {
    return read32(workRamGlobal(WorkRamGlobals::kRunningTaskSlot));
}

s32 slotIndex(BoardAddress slot) {
    return static_cast<s16>(read16(slot + TaskSlot::kIndex));
}

BoardAddress slotFromOffset(u32 d0) {
    // The offset is in bytes and taken as a signed word: 0x60 names slot 3.
    return workRamGlobal(WorkRamGlobals::kTaskTable) + static_cast<u32>(signExtendWord(d0));
}

void clearTaskData(BoardAddress slot) {
    // Clears +0x10 to +0x1F, the parameters and local data. Index, save area and stack address
    // stay, because the next task in this slot needs them.
    for (u32 offset = TaskSlot::kParameter2; offset < TaskSlot::kSize; offset += 4)
        write32(slot + offset, 0);
}

void hostWake(s32 index) {
    if (gTaskHostCallbacks.wake)
        gTaskHostCallbacks.wake(index);
}

void hostWait(s32 index) {
    if (gTaskHostCallbacks.wait)
        gTaskHostCallbacks.wait(index);
}

// The running task gives control to the dispatcher; returns when the dispatcher resumes it.
void handToDispatcher(BoardAddress slot) {
    // The dispatcher has to be woken before this thread blocks; the other way round both would
    // wait. The caller has already stored the new state, since the dispatcher may look at it at
    // once.
    hostWake(-1);
    hostWait(slotIndex(slot));
}

// The dispatcher gives control to the task in `slot` and waits until it hands control back.
void runSlot(BoardAddress slot, bool start) {
    const s32 index = slotIndex(slot);
    if (start) {
        if (gTaskHostCallbacks.start)
            gTaskHostCallbacks.start(index);
    } else {
        hostWake(index);
    }
    hostWait(-1);
}

} // namespace

void saveTaskRegisters() {
    saveRegisterFile(read32(gCpu.A8 + TaskSlot::kSaveArea));
}

void restoreTaskRegisters() {
    restoreRegisterFile(read32(gCpu.A8 + TaskSlot::kSaveArea));
}

// Stays runnable: the ready state lets a later dispatcher pass resume the task with no count-down.
// A8 is set again before the restore because other tasks have used gCpu in the meantime.
void yieldTask() {
    const BoardAddress slot = runningSlot();
    gCpu.A8 = slot;
    saveTaskRegisters();
    write8(slot + TaskSlot::kState, kTaskReady);
    handToDispatcher(slot);
    gCpu.A8 = slot;
    restoreTaskRegisters();
}

void suspendTask() {
    const BoardAddress slot = runningSlot();
    gCpu.A8 = slot;
    const u16 stateWord = lowByte(gCpu.D0) != 0 ? kSleepStateWord : kSuspendStateWord;
    setLowWord(gCpu.D1, stateWord);
    // The count stays in the low byte and the state joins it above: D0 = 3 gives 0x0103, D0 = 0
    // gives 0x0200. Bits 8-15 of D0 must be 0 on entry, or they mix into the state.
    setLowWord(gCpu.D0, lowWord(gCpu.D0) | stateWord);
    gCpu.flagResult = signExtendByte(gCpu.D0);
    writeStateWord(slot, lowWord(gCpu.D0));
    handToDispatcher(slot);
}

void sleepTask() {
    const BoardAddress slot = runningSlot();
    gCpu.A8 = slot;
    // Saved before suspendTask changes D0 and D1, so the caller gets its own values back.
    // suspendTask called directly does not preserve them.
    saveTaskRegisters();
    suspendTask();
    gCpu.A8 = slot;
    restoreTaskRegisters();
}

void killTask() {
    const BoardAddress slot = slotFromOffset(gCpu.D0);
    const u8 oldState = read8(slot + TaskSlot::kState);
    gCpu.D1 = 0;
    testByteFlags(oldState);
    // A slot that is already free has nothing to cancel; D1 and the flags are set even so.
    if (oldState == kTaskFree)
        return;
    clearTaskData(slot);
    write8(slot + TaskSlot::kState, kTaskFree);
    if (gTaskHostCallbacks.cancel)
        gTaskHostCallbacks.cancel(slotIndex(slot));
}

void killTask2() {
    killTask();
}

void exitTask() {
    const BoardAddress slot = runningSlot();
    clearTaskData(slot);
    write8(slot + TaskSlot::kState, kTaskFree);
    // Must come before the host's exit, which does not return on a task thread; the dispatcher
    // would otherwise wait forever. The slot is already free by then, so the scan will not resume
    // it.
    hostWake(-1);
    if (gTaskHostCallbacks.exit)
        gTaskHostCallbacks.exit(slotIndex(slot));
}

void createTask() {
    const BoardAddress slot = slotFromOffset(gCpu.D0);
    gCpu.A1 = workRamGlobal(WorkRamGlobals::kTaskTable);
    const u8 oldState = read8(slot + TaskSlot::kState);
    testByteFlags(oldState);
    // An occupied slot is left untouched, so creating a task twice keeps the first one.
    if (oldState != kTaskFree)
        return;
    writeStateWord(slot, static_cast<u16>(kTaskCreated << 8));
    write32(slot + TaskSlot::kEntry, gCpu.A0);
    write16(slot + TaskSlot::kParameter1, lowWord(gCpu.D1));
    write16(slot + TaskSlot::kParameter2, lowWord(gCpu.D2));
    const s32 index = slotIndex(slot);
    // This only prepares the thread; dispatchTasks starts it when the scan reaches the slot. A
    // task made by slot 0 in slot 3 can therefore start in the same pass, one in a lower slot than
    // its creator only in a later pass.
    if (gTaskHostCallbacks.create) {
        const TaskCreateRequest request{gCpu.A0, kTaskStackBytes, static_cast<u32>(index)};
        if (!gTaskHostCallbacks.create(request)) {
            // No thread stands behind the slot: leave it free, so the dispatcher never waits on it.
            PORT_LOG_WARNING("board", "task slot %d not created: the host has no thread for it", index);
            writeStateWord(slot, 0);
            gCpu.flagResult = -1;
        }
    }
}

void createTask2() {
    createTask();
}

void dispatchTasks() {
    const BoardAddress stopFlag = workRamGlobal(WorkRamGlobals::kDispatcherStop);
    write8(stopFlag, 0);
    for (u32 n = 0; n < kTaskTableSlots; ++n) {
        // The vertical blank sets this flag, which ends the pass between two tasks; the next pass
        // begins again at slot 0.
        if (read8(stopFlag) != 0)
            return;
        const BoardAddress slot = taskSlotAddress(n);
        const u8 state = read8(slot + TaskSlot::kState);
        cmpByteFlags(kTaskReady, state);
        // States below kTaskReady (free, sleeping, suspended) have nothing to run.
        if (gCpu.flagCarry < 0)
            continue;
        // Set before control changes hands, because the task finds its own slot through this
        // global when it yields, sleeps or exits.
        write32(workRamGlobal(WorkRamGlobals::kRunningTaskSlot), slot);
        switch (state) {
        case kTaskReady:
            write8(slot + TaskSlot::kState, kTaskRunning);
            runSlot(slot, false);
            break;
        case kTaskRunning:
            runSlot(slot, false);
            break;
        case kTaskCreated:
            write8(slot + TaskSlot::kState, kTaskRunning);
            // A new task has no saved registers to restore, so the dispatcher loads A5 and A7 for
            // it. Resumed tasks restore their own.
            gCpu.A5 = kA5Address;
            gCpu.A7 = read32(slot + TaskSlot::kStack);
            runSlot(slot, true);
            break;
        default:
            break;
        }
    }
}

void countDownSleepingTasks(s32 skipSlot) {
    for (u32 n = 0; n < kTaskTableSlots; ++n) {
        if (static_cast<s32>(n) == skipSlot)
            continue;
        const BoardAddress slot = taskSlotAddress(n);
        if (read8(slot + TaskSlot::kState) != kTaskSleeping)
            continue;
        const u8 oldCounter = read8(slot + TaskSlot::kCounter);
        const u8 counter = static_cast<u8>(oldCounter - 1);
        write8(slot + TaskSlot::kCounter, counter);
        gCpu.flagCarry = oldCounter ^ counter;
        gCpu.flagResult = signExtendByte(counter);
        // A count of 3 goes 2, 1, 0 and the task is ready on the third call. suspendTask stores
        // the sleeping state only with a nonzero count.
        if (counter == 0)
            write8(slot + TaskSlot::kState, kTaskReady);
    }
}

void timerTask() {
    for (;;) {
        // In fast run each turn of this task takes one more off the sleepers' counters, on top of
        // the vertical blank's own count-down. It yields instead of sleeping so that it is ready
        // again for the next pass.
        if (read8(workRamGlobal(WorkRamGlobals::kFastRun)) != 0) {
            gBoardState.extraDispatchRequest = 1;
            countDownSleepingTasks(kAttractTaskSlot);
        }
        yieldTask();
    }
}

void startFadeTask() {
    if (read8(workRamGlobal(WorkRamGlobals::kFadeRunning)) == 0) {
        write8(workRamGlobal(WorkRamGlobals::kFadeRequested), 0xFF);
        setLowWord(gCpu.D0, kFadeTaskSlotOffset);
        gCpu.A0 = kFlowServiceRoutines.handle(kFadeTaskRow);
        setLowWord(gCpu.D1, 0x2201); // step routine 0x22, one frame a step
        setLowWord(gCpu.D2, 0x1E);
        createTask();
    }
    // D0 and the flags are the same whether or not a fade was started, so callers cannot tell the
    // cases apart.
    gCpu.D0 = 0;
    gCpu.flagResult = 0;
    gCpu.flagCarry = 0;
}

} // namespace board
