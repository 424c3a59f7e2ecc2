#pragma once

#include "engine/core/math_types.h"

// The engine's shared transform math on the records of math_types.h.

inline constexpr u32 kSineTableSize = 4096;

// Entry i is sin(i 2 pi / 4096), built once by initSineTable at the core's registration.
extern f32 sineTable[kSineTableSize];
void initSineTable();

// The table entry nearest to x (radians), found without a division or a float-to-int conversion.
f32 fastSin(f32 x);
// The table index nearest to `scaled` (an angle times 4096 / 2 pi), modulo the table size.
u32 sineTableIndex(f32 scaled);
