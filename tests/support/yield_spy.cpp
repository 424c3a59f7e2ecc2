#include "tests/support/yield_spy.h"

#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>

namespace test_support {
namespace {

// A slot a thread, claimed at its first call; a thread past the table goes uncounted.
struct ThreadYields {
    std::atomic<pid_t> tid{0};
    std::atomic<uint64_t> calls{0};
};
constexpr int kThreads = 512;
ThreadYields gThreads[kThreads];
thread_local ThreadYields* tSlot = nullptr;

ThreadYields* slotOfThisThread() {
    if (tSlot != nullptr)
        return tSlot;
    const pid_t self = gettid();
    for (ThreadYields& slot : gThreads) {
        pid_t expected = 0;
        if (slot.tid.compare_exchange_strong(expected, self) || expected == self) {
            slot.calls.store(0, std::memory_order_relaxed); // a reused thread id starts again
            return tSlot = &slot;
        }
    }
    return nullptr;
}

} // namespace

uint64_t yieldsOfThread(pid_t tid) {
    for (const ThreadYields& slot : gThreads)
        if (slot.tid.load() == tid)
            return slot.calls.load();
    return 0;
}

} // namespace test_support

// Replaces the C library's for the whole program.
extern "C" int sched_yield() noexcept {
    if (test_support::ThreadYields* slot = test_support::slotOfThisThread())
        slot->calls.fetch_add(1, std::memory_order_relaxed);
    return static_cast<int>(syscall(SYS_sched_yield));
}
