#pragma once

// The ramp profiles that fade a value along a count (a strip's points, a particle's frames): where
// position `c` lies between the start, a turning point `a` and the end `b`.

#include "engine/core/math/math_types.h"

// The factor in [0, 1] of position `c` under `mode`; 0 at c = 0 and for mode 0.
//   1: c / b up to b, then 1.
//   2: 0 at b; else c / a below a, 1 at a, then back down: (b - c) / (b - a) up to b, 0 past it.
//   3: 0 up to a, then (c - a) / (b - a); 1 from b on.
//   4: c / a up to a, then 1.
//   5 and above: 1.
f32 calcFadeFactor(u32 mode, u32 a, u32 b, u32 c);
