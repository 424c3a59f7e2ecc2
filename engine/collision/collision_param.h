#pragma once

// The query settings of the collision system, which its users (the effect system among them) keep
// a copy of. The collision system itself comes with the collision library.

#include "engine/core/math/math_types.h"

class sCollision {
public:
    struct Param {
        static constexpr u32 kWords = 10;

        Param(u32 firstMask, u32 second, u32 third, u32 fourth, u32 limit, u32 sixth, u32 seventh, u32 eighth,
              u32 ninth, u32 flags)
            : mWord{firstMask, second, third, fourth, limit, sixth, seventh, eighth, ninth, flags} {}
        Param(const Param&) = default;
        Param& operator=(const Param&) = default;

        u32 mWord[kWords];
    };
};
