#pragma once

#include "port/sys/types.h"

// The blend-state objects the primitive system picks by blend mode: 0-16 the first family, 17-33
// the same modes of the second family.
class cBlendState {
public:
    static constexpr u32 kCount = 34;

    struct Id {
        u32 mNameHash = 0; // CRC of the state's name ("PrimBlend00" .. "PrimBlend33")
        u16 mIndex = 0;    // 12-bit index of the state object in the shader package
    };

    cBlendState();

    // The id of blend mode `mode`; entry 1 for a mode past the table.
    const Id& entry(u32 mode) const { return mIds[mode < kCount ? mode : 1]; }

private:
    Id mIds[kCount];
};
