#pragma once

#include "game/program/base/board_memory.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/flow/tasks/task_host_callbacks.h"

namespace board {

// A TaskSlot of the task table (offsets inside the 32-byte slot). The first word keeps the
// board's byte order: state at +0, wait counter at +1.
struct TaskSlot {
    static constexpr u32 kState = 0x00;      // byte, TaskState
    static constexpr u32 kCounter = 0x01;    // byte, frames left while sleeping
    static constexpr u32 kIndex = 0x02;      // word, 0-15, the index the host callbacks get
    static constexpr u32 kEntry = 0x04;      // long, routine handle of the task's first routine
    static constexpr u32 kSaveArea = 0x08;   // long, address of the slot's register-save area
    static constexpr u32 kStack = 0x0C;      // long, the task's stack address
    static constexpr u32 kParameter2 = 0x10; // word, D2.w at creation
    static constexpr u32 kParameter1 = 0x12; // word, D1.w at creation
    static constexpr u32 kLocalData = 0x14;  // task-local data up to +0x1F
    static constexpr u32 kSize = kTaskTableSlotSize;
};

enum TaskState : u8 {
    kTaskFree = 0,
    kTaskSleeping = 1,  // counter in +1
    kTaskSuspended = 2, // until another routine makes it ready
    kTaskReady = 4,
    kTaskRunning = 8,
    kTaskCreated = 12,
};

inline constexpr u32 kTaskStackBytes = 0x2000; // what the game program asks of the host
inline constexpr u32 kTimerTaskSlot = 15;
inline constexpr u32 kAttractTaskSlot = 3; // counted down by the vertical blank only

constexpr BoardAddress taskSlotAddress(u32 slot) {
    return workRamGlobal(WorkRamGlobals::kTaskTable) + slot * TaskSlot::kSize;
}

// The board driver's host record: the timer task asks here for seven more dispatcher passes.
struct BoardState {
    u8 extraDispatchRequest;
};
extern BoardState gBoardState;

// Routines of the task system (inputs and outputs in gCpu, see each).
void saveTaskRegisters();    // A8 = the slot
void restoreTaskRegisters(); // A8 = the slot
void yieldTask();
void suspendTask(); // D0.b = frames, 0 = until made ready
void sleepTask();   // D0.b = frames, registers kept
void killTask();    // D0.w = slot offset
void killTask2();
void exitTask();
void createTask(); // D0.w = slot offset, A0 = entry, D1.w, D2.w = parameters
void createTask2();
void dispatchTasks();
void timerTask();
void startFadeTask();

// Counts down every sleeping slot once (the vertical blank's step); `skipSlot` is passed over
// (the timer task skips slot 3), -1 for none.
void countDownSleepingTasks(s32 skipSlot);

} // namespace board
