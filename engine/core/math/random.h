#pragma once

#include "engine/core/math/math_types.h"

// The engine's random generator (xorshift128). Constant-initialisable, so the global generator is
// seeded before any static initialiser could draw from it. Not locked: a generator belongs to one
// thread, or its users accept racing draws.
class XorShiftRandom {
public:
    static constexpr u32 kDefaultSeed = 4357;

    constexpr XorShiftRandom() { seed(kDefaultSeed); }
    constexpr explicit XorShiftRandom(u32 s0) { seed(s0); }

    // Resets the state from `s0`: 100 rounds of mixing, the state being the last four words made.
    constexpr void seed(u32 s0) {
        u32 s = s0 ^ 0x00AC9365u;
        u32 words = 88675123u;
        u32 made[4] = {};
        for (u32 round = 0; round < 100; ++round) {
            s ^= 0x65AC9365u >> (s & 3u);
            s = s ^ ((s ^ (s << 1)) << 3) ^ ((s ^ (s >> 1)) >> 3);
            const u32 t = s ^ (s << 15);
            words = words ^ (words >> 21) ^ t ^ (t >> 4);
            made[round & 3u] = words;
        }
        // Round 96 (index 96 & 3 = 0) made the 97th word.
        x = made[0];
        y = made[1];
        z = made[2];
        w = made[3];
    }

    constexpr u32 next() {
        const u32 t = x ^ (x << 15);
        x = y;
        y = z;
        z = w;
        w = w ^ (w >> 21) ^ t ^ (t >> 4);
        return w;
    }

    // A point uniformly distributed on the unit sphere (fourth component 0); draws twice.
    Vector3 randomUnitVector();

    u32 x = 0;
    u32 y = 0;
    u32 z = 0;
    u32 w = 0;
};

// The engine's shared generator, seeded with 4357.
extern XorShiftRandom gRandom;

// The generator's next number as a value in [0, 1).
f32 randomFloat(XorShiftRandom& generator);
