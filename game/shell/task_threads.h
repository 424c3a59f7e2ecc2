#pragma once

#include "game/program/flow/tasks/task_host_callbacks.h"
#include "game/shell/vbd_task.h"
#include "port/sys/types.h"

#include <cstddef>

namespace board {

inline constexpr u32 kTaskThreadCount = 16;

// Host stack of a task thread: the game program asks for the board's 0x2000 bytes, but its
// routines run as host call chains that need far more, and far more again under the sanitizers.
#if defined(PROJECT_SANITIZE)
inline constexpr size_t kMinimumTaskStackBytes = 8u << 20;
#else
inline constexpr size_t kMinimumTaskStackBytes = 1u << 20;
#endif
size_t taskThreadStackBytes(u32 requestedBytes);

// Game main thread only, with no board frame running. The task system is built by
// resetTaskTable, createTaskSystem, clearTaskFlags, and torn down by destroyTaskSystem.
void resetTaskTable();
void createTaskSystem();
void clearTaskFlags();
void destroyTaskSystem();

// After each board frame: releases threads whose cancellation is pending and deletes the
// threads that have ended, freeing their table entries.
void releaseWaitingTasks();

// The callbacks (see TaskHostCallbacks). Called by the thread that runs game code.
bool hostCreateTask(const TaskCreateRequest& request);
void hostWakeTask(s32 index);
void hostWaitTask(s32 index);
void hostCancelTask(s32 index);
void hostExitTask(s32 index);
void hostSubmitAudioFrame(const s16* samples, u32 bytes);

// The seven callbacks in their fixed order, as the board driver installs them.
extern const TaskHostCallbacks kTaskHostCallbacks;

// Inspection for the harness and tests (game main thread, between board frames).
u32 liveTaskThreadCount();
bool slotHasThread(u32 slot);

// The audio frame the sound hardware handed over in this board frame (null when none).
struct PendingAudioFrame {
    const s16* samples;
    u32 bytes;
};
PendingAudioFrame pendingAudioFrame();

} // namespace board
