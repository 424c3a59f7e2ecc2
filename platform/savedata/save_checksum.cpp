#include "platform/savedata/save_checksum.h"

namespace {
constexpr u32 kModulus = 37945; // 0x9439, also the mask of the bit walk
}

u16 saveChecksum(const u8* data, u32 size) {
    // 32-bit unsigned arithmetic throughout, with each byte taken as a signed value.
    u32 r = 0;
    for (u32 i = 0; i < size; ++i)
        r = (r * 256u + static_cast<u32>(static_cast<s32>(static_cast<s8>(data[i])))) % kModulus;
    const u32 t = (r * 65536u) % kModulus;
    if (t == 0)
        return 0xFFFF;
    u32 bits = 0;
    for (u32 mask = 1; mask <= 0x8000; mask <<= 1) {
        if (mask & ((bits + t) ^ kModulus))
            bits |= mask;
    }
    return static_cast<u16>(~bits & 0xFFFF);
}
