#include "engine/core/vector_math.h"

#include <bit>
#include <cmath>
#include <numbers>

f32 sineTable[kSineTableSize];

void initSineTable() {
    for (u32 i = 0; i < kSineTableSize; ++i)
        sineTable[i] = static_cast<f32>(std::sin(static_cast<long double>(i) * 2.0L * std::numbers::pi_v<long double> /
                                                 static_cast<long double>(kSineTableSize)));
}

u32 sineTableIndex(f32 scaled) {
    // Adding 1.5 x 2^23 leaves the nearest integer in the low mantissa bits, negative ones too.
    const f32 shifted = scaled + 12582912.0f;
    return std::bit_cast<u32>(shifted) & (kSineTableSize - 1);
}

f32 fastSin(f32 x) {
    return sineTable[sineTableIndex(x * 651.8986f)];
}
