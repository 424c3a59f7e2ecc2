#pragma once

#include "port/sys/types.h"

// The network clock: 64-bit milliseconds that only move when netTickUpdate runs (DvNetCore::update
// calls it once a frame), so every reader between two updates sees the same time. It keeps
// counting across the 32-bit system timer's wrap as long as updates come more often than once
// a wrap (49.7 days).

// Adds the system timer's advance since the last update. Any thread; serialised by the clock's lock.
void netTickUpdate();
// The total in milliseconds since the program started. Any thread, without the lock.
u64 netTickMs();
