#pragma once

#include "port/sys/types.h"

#include <memory>

namespace port {

// The exit code a thread reports while it still runs.
inline constexpr u32 kStillActive = 259;

// Priority hints (best effort; never fails for lack of privilege).
enum class ThreadPriority {
    Idle = -15,
    Lowest = -2,
    BelowNormal = -1,
    Normal = 0,
    AboveNormal = 1,
    Highest = 2
};

// An operating-system thread created suspended: `entry(param)` runs only after resume().
class Thread {
public:
    using Entry = u32 (*)(void* param);

    virtual ~Thread() = default;

    // Starts a suspended thread; later calls do nothing.
    virtual void resume() = 0;
    // The entry's result once it has returned, kStillActive before.
    virtual u32 exitCode() const = 0;
    // Blocks until the entry has returned. A thread never resumed is released without running.
    virtual void join() = 0;
    // Hints only; returns true when the hint was recorded.
    virtual bool setPriority(ThreadPriority priority) = 0;
    virtual bool setIdealProcessor(u32 processor) = 0;
    virtual const char* name() const = 0;
    // The id of the thread, as currentThreadId() reports it on that thread (0 before it starts).
    virtual u32 id() const = 0;
};

// Creates a suspended thread. `stackBytes` is a minimum: small stacks are raised so host call
// chains fit (and more under the sanitizers). Null when the system refuses.
// Destroying the object of a running thread detaches it; of a never-resumed one, releases it unrun.
std::unique_ptr<Thread> createSuspendedThread(Thread::Entry entry, void* param, size_t stackBytes,
                                              const char* name);

// A small number unique among live threads of this process, never 0.
u32 currentThreadId();

// Names the calling thread for debuggers (cut to the system's limit).
void setCurrentThreadName(const char* name);

// Logical processors available to the process (at least 1).
u32 logicalProcessorCount();

// One pause of a spin-wait loop: tells the processor the loop waits. Never a system call: a spin
// bounds its pauses and then sleeps on a real wait.
inline void cpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__) || defined(__arm__)
    asm volatile("yield" ::: "memory");
#else
    asm volatile("" ::: "memory");
#endif
}

} // namespace port
