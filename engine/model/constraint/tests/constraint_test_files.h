#pragma once

// Loading a test's file image through a buffer of exactly its size, so that the address sanitizer
// catches a read past the file.

#include "engine/app/resource/resource.h"
#include "engine/core/stream/dv_memory_stream.h"
#include "port/sys/types.h"

#include <cstring>
#include <memory>
#include <vector>

namespace constraint_test {

inline bool loadBytes(cResource& resource, const std::vector<u8>& bytes) {
    const size_t size = bytes.size();
    std::unique_ptr<u8[]> exact(new u8[size ? size : 1]);
    if (size)
        std::memcpy(exact.get(), bytes.data(), size);
    DvMemoryStream in(exact.get(), static_cast<u32>(size), DvMemoryStream::kModeReadable);
    return resource.load(&in);
}

inline std::vector<u8> prefix(const std::vector<u8>& bytes, size_t size) {
    return std::vector<u8>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size));
}

} // namespace constraint_test
