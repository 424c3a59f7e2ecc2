#pragma once

#include "port/sys/types.h"

#include <cstddef>
#include <memory>

namespace port {

// A body of code with a stack of its own that runs on the thread that resumes it: resume()
// switches to the body and returns when the body suspends itself or returns. A switch is a
// user-mode register swap, no kernel wake-up, and only one side runs at a time. The thread that
// resumes a fiber may change from one resume to the next, so a body keeps no thread-local address
// across a suspend. A debugger or profiler sees the body's frames on its own stack.
class Fiber {
public:
    using Body = void (*)(void* argument);

    Fiber();
    // Frees the stack. A body suspended in the middle is dropped unfinished: its frames must hold
    // nothing that needs destroying.
    ~Fiber();
    Fiber(const Fiber&) = delete;
    Fiber& operator=(const Fiber&) = delete;

    // Makes the body run from its start at the next resume, on a stack of at least `stackBytes`
    // (kept from an earlier start when it is big enough; a guard page below it). Not while the
    // body runs. False, and the fiber unstarted, when the system gives no stack.
    bool start(Body body, void* argument, size_t stackBytes);
    // Runs the body until it suspends or returns. Only a suspended fiber (started, not running,
    // not finished); from any thread or from inside another fiber.
    void resume();
    // Inside the body only: hands control back to the resume() that ran it.
    void suspend();

    bool isSuspended() const; // started or suspended, waiting for a resume
    bool isRunning() const;   // inside its body now (perhaps in a fiber it resumed)
    bool hasFinished() const; // its body returned
    size_t stackBytes() const;

private:
    struct Impl;
    std::unique_ptr<Impl> mpImpl;
};

} // namespace port
