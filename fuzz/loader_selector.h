#pragma once

// A fuzz target over several loaders: the input's first byte picks the loader, the rest is the
// file. The file gets a buffer of exactly its own size so a read past it is caught.

#include "port/sys/types.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>

namespace fuzzing {

using Loader = void (*)(const u8*, u32);

template <size_t N>
int runSelectedLoader(const Loader (&loaders)[N], const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > (1u << 20))
        return 0;
    const Loader loader = loaders[data[0] % N];
    const u32 fileSize = static_cast<u32>(size - 1);
    std::unique_ptr<u8[]> file(new u8[fileSize ? fileSize : 1]);
    std::memcpy(file.get(), data + 1, fileSize);
    loader(file.get(), fileSize);
    return 0;
}

} // namespace fuzzing
