#pragma once

#include "port/sys/types.h"

namespace port {

inline constexpr u32 kMd5DigestSize = 16;

// The MD5 digest of `size` bytes. Any thread.
void md5Digest(const void* data, size_t size, u8 (&digest)[kMd5DigestSize]);

} // namespace port
