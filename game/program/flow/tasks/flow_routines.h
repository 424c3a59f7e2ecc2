#pragma once

#include "game/program/base/cpu_registers.h"
#include "game/program/base/routine_table.h"
#include "game/program/flow/tasks/task_system.h"

namespace board {

// Routines of other parts of the game program that the task system, the boot, the vertical blank
// and the main game task call. Call them as kFlowServiceRoutines.jump(2 * row), or take a row's
// handle where a routine is passed as a value (a task entry).
enum FlowServiceRow : s32 {
    kClearSoundRequestRingRow = 0,
    kUploadStartupPalettesRow = 1,
    kEnqueueSoundRequestRow = 2, // D1 code, D2 param1, D3 param2
    kInitRankingTableRow = 3,
    kSendSoundRequestRow = 4,
    kClearVideoMemoryRow = 5, // sleeps: tasks only
    kSetUpAttractPalettesRow = 6,
    kAttractTaskRow = 7, // entry of task slot 3
    kFadeTaskRow = 8,    // entry of task slot 8
    kFlowServiceRowCount
};

extern const RoutineTable kFlowServiceRoutines;

inline void callFlowService(FlowServiceRow row) {
    kFlowServiceRoutines.jump(2 * row);
}

// Starts the attract task in its slot and ends the calling task.
inline void startAttractTaskAndExit() {
    gCpu.D0 = kAttractTaskSlot * TaskSlot::kSize;
    gCpu.D1 = 0;
    gCpu.D2 = 0;
    gCpu.A0 = kFlowServiceRoutines.handle(kAttractTaskRow);
    createTask();
    exitTask();
}

} // namespace board
