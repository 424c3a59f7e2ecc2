#pragma once

// Bytes of a test message that differ from message to message and along the message.

#include "port/sys/types.h"

#include <vector>

namespace net_test {

inline std::vector<u8> pattern(u32 size, u32 seed) {
    std::vector<u8> bytes(size);
    for (u32 i = 0; i < size; ++i)
        bytes[i] = static_cast<u8>((i * 131 + seed * 7 + (i >> 7)) & 0xFF);
    return bytes;
}

} // namespace net_test
