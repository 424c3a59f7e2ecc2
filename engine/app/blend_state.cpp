#include "engine/app/blend_state.h"

#include "engine/core/object.h"

#include <cstdio>

namespace {

// Where the primitive blend states start among the package's state objects.
constexpr u16 kPrimBlendFirstIndex = 0x040;

} // namespace

cBlendState::cBlendState() {
    for (u32 mode = 0; mode < kCount; ++mode) {
        char name[16];
        std::snprintf(name, sizeof(name), "PrimBlend%02u", mode);
        mIds[mode].mNameHash = crc32Update(name, 0);
        mIds[mode].mIndex = static_cast<u16>((kPrimBlendFirstIndex + mode) & 0xFFFu);
    }
}
