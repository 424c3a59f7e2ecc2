#pragma once

#include "engine/core/math/math_types.h"

// The parts of `a` not covered by `b` (right and bottom edges exclusive) as up to four disjoint
// rectangles in `out`; returns how many. Rectangles that do not overlap give `a` itself. A piece may
// be empty (zero height) where the two share their top or bottom edge.
u32 subtractRect(const Int4& a, const Int4& b, Int4 out[4]);
