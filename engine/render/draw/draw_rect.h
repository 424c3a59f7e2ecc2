#pragma once

#include "port/sys/types.h"

// A rectangle in pixels as the draw context keeps its viewports: corners (x0, y0) and (x1, y1).
struct DrawRect {
    s32 x0 = 0, y0 = 0, x1 = 0, y1 = 0;

    // True when any of the four values differs.
    bool differs(const DrawRect& other) const {
        return x1 != other.x1 || y0 != other.y0 || x0 != other.x0 || y1 != other.y1;
    }
};
