#pragma once

#include "port/sys/types.h"

#include <cstring>

namespace nNetwork {

// memcpy for the short pieces the queues and the reader move (records, 8-byte messages): up to
// 16 bytes as two overlapping loads and stores, not a call into the library's copy for a length
// only known at run time. The ranges must not overlap.
inline void copyShort(void* to, const void* from, u32 size) {
    u8* out = static_cast<u8*>(to);
    const u8* in = static_cast<const u8*>(from);
    if (size >= 8 && size <= 16) {
        u64 head;
        u64 tail;
        std::memcpy(&head, in, 8);
        std::memcpy(&tail, in + size - 8, 8);
        std::memcpy(out, &head, 8);
        std::memcpy(out + size - 8, &tail, 8);
    } else if (size >= 4 && size < 8) {
        u32 head;
        u32 tail;
        std::memcpy(&head, in, 4);
        std::memcpy(&tail, in + size - 4, 4);
        std::memcpy(out, &head, 4);
        std::memcpy(out + size - 4, &tail, 4);
    } else if (size < 4) {
        // Spelled out: a loop here may be turned back into the library call.
        if (size > 0)
            out[0] = in[0];
        if (size > 1)
            out[1] = in[1];
        if (size > 2)
            out[2] = in[2];
    } else {
        std::memcpy(out, in, size);
    }
}

} // namespace nNetwork
