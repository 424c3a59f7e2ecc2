#pragma once

#include "port/sys/types.h"

// The 16-bit value stored after a record's data. It only detects damage. An empty record gives
// 0xFFFF.
u16 saveChecksum(const u8* data, u32 size);
