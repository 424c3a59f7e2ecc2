#pragma once

#include "port/sys/types.h"

// The calling thread's work slot, the index per-thread data of the collision code is kept by. The
// main system sets it on its own threads (the main thread 0, job worker i, delayed-job worker
// j + 16); every other thread has none. Each thread reads and writes only its own.

inline constexpr s32 kNoThreadWorkSlot = -1;

// kNoThreadWorkSlot clears it.
void setThreadWorkSlot(s32 slot);
// kNoThreadWorkSlot when the thread was given none.
s32 threadWorkSlot();
