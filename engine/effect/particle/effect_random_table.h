#pragma once

#include "port/sys/types.h"

// The two fixed tables every random value of the effect code is drawn from, so that restarting an
// element replays the same particles. Both are read at (counter & 0xFFF); a draw advances one of the
// drawing manager's counters first.
struct EffectRandomTable {
    static constexpr u32 kSize = 4096;
    static constexpr u32 kMask = kSize - 1;

    static const u32 sIntegers[kSize]; // uniform over the whole u32 range
    static const f32 sFloats[kSize];   // uniform in (0, 1), six decimals

    static u32 integerAt(u32 counter) { return sIntegers[counter & kMask]; }
    static f32 floatAt(u32 counter) { return sFloats[counter & kMask]; }
    // Advances the counter, then reads.
    static u32 nextInteger(u32& counter) { return sIntegers[++counter & kMask]; }
    static f32 nextFloat(u32& counter) { return sFloats[++counter & kMask]; }
};
