#pragma once

#include "port/sys/sync.h"
#include "port/sys/types.h"

#include <memory>
#include <string>

namespace port {

// An event that every process opening the same name shares. The first opener fixes its kind
// (manual or auto reset) and its first state; later openers get the event as it is.
class NamedEvent {
public:
    // Null when the runtime folder or the event's file cannot be made.
    static std::unique_ptr<NamedEvent> createOrOpen(const std::string& name, bool manualReset,
                                                    bool initiallySignalled);
    ~NamedEvent();
    NamedEvent(const NamedEvent&) = delete;
    NamedEvent& operator=(const NamedEvent&) = delete;

    // Any thread of any process.
    void set();
    void reset();
    // True when signalled within `timeoutMs` (0 only tests; kWaitInfinite waits for ever). An
    // auto-reset event is reset by the waiter it releases.
    bool wait(u32 timeoutMs = kWaitInfinite);

private:
    NamedEvent() = default;
    struct State;
    std::unique_ptr<State> mState;
};

} // namespace port
