#pragma once

#include "port/sys/types.h"

#include <zlib.h>

#include <cstring>

// Class ids from zlib's CRC-32: the register without final inversion is its complement.
inline u32 referenceClassId(const char* name) {
    const uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(name), static_cast<uInt>(std::strlen(name)));
    return static_cast<u32>(~crc) & 0x7FFFFFFFu;
}
