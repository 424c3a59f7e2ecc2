// The ramp profiles: each mode's shape along a count, and the positions where a literal reading
// of the ramps would divide by zero or wrap an unsigned difference.
#include "engine/effect/draw/fade_factor.h"

#include <gtest/gtest.h>

namespace {

struct FadeFactorProfileCase {
    const char* what;
    u32 mode, a, b, c;
    double expected;
};

TEST(FadeFactorProfiles, EachModeRampsAsItsShapeSays) {
    const FadeFactorProfileCase cases[] = {
        // Mode 1: straight up to b.
        {"1 start", 1, 0, 4, 0, 0.0},
        {"1 quarter", 1, 0, 4, 1, 1.0 / 4},
        {"1 three quarters", 1, 9, 4, 3, 3.0 / 4},
        {"1 at b", 1, 0, 4, 4, 1.0},
        {"1 past b", 1, 0, 4, 7, 1.0},
        {"1 thirds", 1, 0, 3, 2, 2.0 / 3},
        {"1 empty range", 1, 0, 0, 1, 1.0},
        // Mode 2: up to a, back down to b.
        {"2 up", 2, 2, 4, 1, 1.0 / 2},
        {"2 at a", 2, 2, 4, 2, 1.0},
        {"2 down", 2, 2, 4, 3, 1.0 / 2},
        {"2 at b", 2, 2, 4, 4, 0.0},
        {"2 long way down", 2, 1, 7, 5, 2.0 / 6},
        {"2 a past b, before b", 2, 6, 3, 2, 2.0 / 6},
        {"2 a past b, between", 2, 6, 3, 4, 4.0 / 6},
        // Mode 3: flat to a, then up to b.
        {"3 before a", 3, 2, 4, 1, 0.0},
        {"3 at a", 3, 2, 4, 2, 0.0},
        {"3 up", 3, 2, 4, 3, 1.0 / 2},
        {"3 at b", 3, 2, 4, 4, 1.0},
        {"3 a at 0", 3, 0, 5, 2, 2.0 / 5},
        // Mode 4: up to a, then full.
        {"4 up", 4, 3, 9, 1, 1.0 / 3},
        {"4 up more", 4, 3, 9, 2, 2.0 / 3},
        {"4 at a", 4, 3, 9, 3, 1.0},
        {"4 past a", 4, 3, 9, 8, 1.0},
        {"4 a at 0", 4, 0, 9, 8, 1.0},
        // Modes above 4 are full, mode 0 and position 0 are not.
        {"5", 5, 2, 4, 1, 1.0},
        {"15", 15, 0, 0, 1, 1.0},
        {"any large mode", 0xFFFFFFFFu, 3, 9, 200, 1.0},
        {"mode 0", 0, 2, 4, 3, 0.0},
        {"position 0, mode 1", 1, 2, 4, 0, 0.0},
        {"position 0, mode 4", 4, 0, 0, 0, 0.0},
        {"position 0, mode 7", 7, 2, 4, 0, 0.0},
    };
    for (const FadeFactorProfileCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FLOAT_EQ(calcFadeFactor(c.mode, c.a, c.b, c.c), static_cast<f32>(c.expected));
    }
}

TEST(FadeFactorProfiles, PastTheEndOrWithAnEmptyRampTheFactorStaysInRange) {
    const FadeFactorProfileCase cases[] = {
        // (b - c) would wrap below zero.
        {"2 past b", 2, 2, 4, 5, 0.0},
        {"2 far past b", 2, 2, 4, 0xFFFFFFFFu, 0.0},
        // (b - a) would be zero.
        {"2 a equals b, past both", 2, 3, 3, 4, 0.0},
        {"2 a and b at 0", 2, 0, 0, 1, 0.0},
        {"3 a equals b, past both", 3, 3, 3, 4, 1.0},
        {"3 b before a", 3, 5, 2, 6, 1.0},
        // Up to a the ramp is down, even where b lies before a.
        {"3 b before a, at a", 3, 5, 2, 5, 0.0},
        // (c - a) / (b - a) would pass 1.
        {"3 past b", 3, 2, 4, 6, 1.0},
    };
    for (const FadeFactorProfileCase& c : cases) {
        SCOPED_TRACE(c.what);
        const f32 f = calcFadeFactor(c.mode, c.a, c.b, c.c);
        EXPECT_FLOAT_EQ(f, static_cast<f32>(c.expected));
        EXPECT_GE(f, 0.0f);
        EXPECT_LE(f, 1.0f);
    }
}

} // namespace
