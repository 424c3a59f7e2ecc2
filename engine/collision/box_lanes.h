#pragma once

// Four floats in one register: the box tests and updates compare a vector's three axes at once.

#include "engine/core/math/math_types.h"

#include <cstring>

namespace box_lanes {

using Lanes = f32 __attribute__((vector_size(16)));
using LaneMask = s32 __attribute__((vector_size(16)));
using LaneBits = u32 __attribute__((vector_size(16)));

inline Lanes lanesOf(const Vector3& v) {
    Lanes l;
    std::memcpy(&l, &v, sizeof l);
    return l;
}

inline Lanes lanesAt(const f32* p) {
    Lanes l;
    std::memcpy(&l, p, sizeof l);
    return l;
}

inline Lanes lanesAll(f32 x) {
    return Lanes{x, x, x, x};
}

inline Vector3 vectorOf(Lanes l) {
    return {l[0], l[1], l[2], l[3]};
}

} // namespace box_lanes
