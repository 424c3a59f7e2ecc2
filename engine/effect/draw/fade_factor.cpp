#include "engine/effect/draw/fade_factor.h"

namespace {

f32 fadeFactorProfileRatio(u32 numerator, u32 denominator) {
    return static_cast<f32>(numerator) / static_cast<f32>(denominator);
}

} // namespace

f32 calcFadeFactor(u32 mode, u32 a, u32 b, u32 c) {
    if (c == 0 || mode == 0)
        return 0.0f;
    switch (mode) {
    case 1:
        return c < b ? fadeFactorProfileRatio(c, b) : 1.0f;
    case 2:
        if (c == b)
            return 0.0f;
        if (c < a)
            return fadeFactorProfileRatio(c, a);
        if (c == a)
            return 1.0f;
        // Past the end (and past a) the ramp stays down rather than wrapping the difference.
        return c < b ? fadeFactorProfileRatio(b - c, b - a) : 0.0f;
    case 3:
        if (c <= a)
            return 0.0f;
        // From the end on (also when the end is not past a) the ramp is full.
        return c < b ? fadeFactorProfileRatio(c - a, b - a) : 1.0f;
    case 4:
        return c < a ? fadeFactorProfileRatio(c, a) : 1.0f;
    default:
        return 1.0f;
    }
}
