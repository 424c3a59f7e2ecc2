#pragma once

#include "port/sys/types.h"

namespace board {

// What the game program asks of the host when it creates a task.
struct TaskCreateRequest {
    u32 entry;      // routine handle of the task's first routine
    u32 stackBytes; // the game program asks for 0x2000; the host may give more
    u32 slotIndex;  // task slot 0-15
};

// The host functions behind the task operations. Index -1 names the dispatcher, 0-15 a task slot.
// Installed by the board driver at reset; while a member is null the operation does nothing.
struct TaskHostCallbacks {
    // True when a thread now stands behind the slot; false leaves nothing to start.
    bool (*create)(const TaskCreateRequest& request);
    void (*start)(s32 index);
    void (*wake)(s32 index);
    // Blocks the caller until it is handed control again.
    void (*wait)(s32 index);
    void (*cancel)(s32 index);
    // Ends the calling task's thread; does not return when called on a task thread. The
    // dispatcher's index (-1) does nothing.
    void (*exit)(s32 index);
    // The board's sound frame: `bytes` bytes of 16-bit stereo samples, valid until the next frame.
    void (*submitAudioFrame)(const s16* samples, u32 bytes);
};

extern TaskHostCallbacks gTaskHostCallbacks;

} // namespace board
