#pragma once

#include "port/sys/types.h"

#include <memory>
#include <string>

namespace port {

// A block of memory that every process opening the same name maps. Created cleared to 0 bytes.
class SharedMemory {
public:
    // Maps `bytes` bytes read-write (a smaller existing block is grown). Null when the runtime
    // folder or the block's file cannot be made.
    static std::unique_ptr<SharedMemory> createOrOpen(const std::string& name, size_t bytes);
    ~SharedMemory();
    SharedMemory(const SharedMemory&) = delete;
    SharedMemory& operator=(const SharedMemory&) = delete;

    // Valid while the object lives. Other processes write it too: guard it with a named mutex.
    u8* data() const;
    size_t size() const;

private:
    SharedMemory() = default;
    struct State;
    std::unique_ptr<State> mState;
};

} // namespace port
