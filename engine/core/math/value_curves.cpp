/*
 * Evaluates two curves over a parameter t: a cubic ease running from 0 to 1, and a spline through
 * eight key slots whose result is clamped to 0..1.
 */
#include "engine/core/math/curve_types.h"

#include <algorithm>

namespace {

constexpr u32 kHermiteKeys = 8;

} // namespace

// Power form of a cubic Bezier with end values 0 and 1 and inner values p1 and p2. The three sum
// to 1, so evaluate(1) gives 1.
void EaseCurve::coefficients(f32 out[3]) const {
    out[0] = 3.0f * p1;
    out[1] = 3.0f * p2 - 6.0f * p1;
    out[2] = 3.0f * p1 - 3.0f * p2 + 1.0f;
}

f32 EaseCurve::evaluate(f32 t) const {
    f32 c[3];
    coefficients(c);
    return ((c[2] * t + c[1]) * t + c[0]) * t;
}

f32 HermiteCurve::evaluate(f32 t) const {
    if (t <= pos[0])
        return val[0];
    if (t >= 1.0f) {
        for (u32 i = 0; i < kHermiteKeys; ++i) {
            if (pos[i] == 1.0f)
                return val[i];
        }
    }
    // The first key at or past t ends the segment, so positions must ascend: keys 0, 0.4, 1 and t
    // = 0.5 give j = 1.
    u32 j = 0;
    for (u32 i = 1; i < kHermiteKeys; ++i) {
        if (t <= pos[i]) {
            j = i - 1;
            break;
        }
    }

    const f32 a = val[j];
    const f32 b = pos[j];
    const f32 c = val[j + 1];
    const f32 d = pos[j + 1];
    const f32 span = d - b;
    if (span == 0.0f)
        return a;

    // The end tangent leans towards the next segment when there is one before the key at 1.
    f32 e = c - a;
    if (d != 1.0f && j + 2 < kHermiteKeys && pos[j + 2] != d)
        e = (span / (pos[j + 2] - d) * (val[j + 2] - c) + c - a) * 0.5f;
    // The start tangent leans towards the previous segment.
    f32 f = c - a;
    if (j > 0 && b != pos[j - 1]) {
        // g is the previous segment's line read one span before b: a span of 0.2 after one of 0.4
        // gives its midpoint.
        const f32 g = (1.0f - span / (b - pos[j - 1])) * (a - val[j - 1]) + val[j - 1];
        f = (c - g) * 0.5f;
    }

    const f32 x = (t - b) / span;
    const f32 result =
        a + f * x + (3.0f * c - 3.0f * a - 2.0f * f - e) * x * x + (2.0f * a - 2.0f * c + f + e) * x * x * x;
    return std::clamp(result, 0.0f, 1.0f);
}
