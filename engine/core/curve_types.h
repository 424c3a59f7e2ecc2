#pragma once

#include "port/sys/types.h"

// The value of a "hermitecurve" property: eight key positions (ascending, in 0-1) followed by the
// eight key values. A plain record, copied as bytes; the curve evaluation lives with the curve code.
struct HermiteCurve {
    f32 pos[8] = {};
    f32 val[8] = {};
};

static_assert(sizeof(HermiteCurve) == 64);
