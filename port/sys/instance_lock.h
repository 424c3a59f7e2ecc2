#pragma once

#include "port/sys/types.h"

#include <memory>

namespace port {

// A process-wide named lock that tells whether another process of this user already holds the same
// name (the single-instance rule). Lives as a locked file in the runtime folder (the setting
// PLATFORM_RUNTIME_DIR, else $XDG_RUNTIME_DIR, else /tmp). Released when the object is destroyed or
// the process ends.
class InstanceLock {
public:
    virtual ~InstanceLock() = default;
    // The process id of the holder when it was another process; 0 when this object holds the lock.
    virtual u32 otherHolder() const = 0;
    bool held() const { return otherHolder() == 0; }
    // Not the holder: asks the holder to bring its window to the front.
    virtual void requestRaise() = 0;
    // The holder: true once for each time another process asked (cheap enough to poll).
    virtual bool takeRaiseRequest() = 0;
};

// Takes the lock named `name` (letters, digits, '_', '-' and '.' are kept, other bytes become '_').
// Null only when the runtime folder cannot be used.
std::unique_ptr<InstanceLock> acquireInstanceLock(const char* name);

} // namespace port
