#pragma once

#include "engine/core/classes/object.h"

// The blend-state objects the primitive lists pick by a record's blend index: 0-16 the first
// family, 17-33 the same modes of the second. Each word names a blend state of the shader package:
// the 20-bit hash of its name over the 12-bit number of the object.
class cBlendState : public DvObject {
    DV_DECLARE_CLASS(cBlendState)
public:
    static constexpr u32 kCount = 34;

    struct Id {
        u32 mNameHash = 0; // 20 bits
        u16 mIndex = 0;    // 12-bit number of the state object in the shader package
    };

    cBlendState() = default;

    // The whole word of blend index `mode`; entry 1 for an index past the table (34 and up).
    u32 word(u32 mode) const;
    Id entry(u32 mode) const;
};
