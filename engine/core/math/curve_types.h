#pragma once

#include "port/sys/types.h"

// The values of the "easecurve" and "hermitecurve" properties. Plain records, copied as bytes; the
// evaluations are defined with the curve code (value_curves.cpp).

// A cubic Bezier from 0 to 1 with the inner control values p1 and p2 (the layout of a Float2).
struct EaseCurve {
    f32 p1 = 0.0f;
    f32 p2 = 0.0f;

    // The curve at t; 0 at t = 0 and 1 at t = 1 whatever p1 and p2 are.
    f32 evaluate(f32 t) const;
    // The curve as c3 t^3 + c2 t^2 + c1 t: out = (c1, c2, c3).
    void coefficients(f32 out[3]) const;
};

// Eight key positions (ascending, in 0-1, the last used key at 1) followed by the eight key values.
struct HermiteCurve {
    f32 pos[8] = {};
    f32 val[8] = {};

    // The curve at t, in 0-1. Reads only the eight keys: a neighbour that is missing (or at the same
    // position) gives a tangent of the segment's own rise, and a segment of no length its start value.
    f32 evaluate(f32 t) const;
};

static_assert(sizeof(EaseCurve) == 8);
static_assert(sizeof(HermiteCurve) == 64);
