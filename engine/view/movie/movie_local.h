#pragma once

// What the movie unit's source files share: the memory of its buffers and its clock.

#include "port/sys/types.h"

// Buffers of the unit and the player come from the movie class's memory; null when refused.
u8* movieAllocate(u64 bytes);
void movieFree(u8*& p);
u32 movieNow();
// 100-ns units to milliseconds.
u32 movieMs(u64 time);
