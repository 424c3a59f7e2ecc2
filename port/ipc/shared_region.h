#pragma once

// Local to port/ipc: a file of the runtime folder mapped shared into every process that opens it.

#include "port/sys/types.h"

#include <ctime>
#include <functional>
#include <string>

namespace port::detail {

class SharedRegion {
public:
    SharedRegion() = default;
    ~SharedRegion();
    SharedRegion(const SharedRegion&) = delete;
    SharedRegion& operator=(const SharedRegion&) = delete;

    // Maps the first `bytes` bytes of the file at `path`, creating it when missing. Under the
    // file's lock, a region that `isReady` does not accept (new, or left half made) is cleared
    // and handed to `prepare`; so exactly one opener prepares it and no opener sees it half
    // made. False (and nothing mapped) on failure.
    bool open(const std::string& path, size_t bytes, const std::function<bool(const void*)>& isReady,
              const std::function<void(void*)>& prepare);
    void close();

    void* data() const { return mData; }
    size_t size() const { return mSize; }

private:
    void* mData = nullptr;
    size_t mSize = 0;
};

// Process-shared, robust primitives for the named objects. A lock whose owner died is taken over
// (the state it guards is a few flags that stay valid).
void initSharedMutex(void* mutex);
void initSharedCondition(void* condition);
// True when taken within `timeoutMs` (kWaitInfinite waits for ever).
bool lockSharedMutex(void* mutex, u32 timeoutMs);
void unlockSharedMutex(void* mutex);

// CLOCK_MONOTONIC now plus `ms`.
timespec monotonicDeadline(u32 ms);

} // namespace port::detail
