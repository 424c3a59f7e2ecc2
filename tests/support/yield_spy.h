#pragma once

#include <sys/types.h>

#include <cstdint>

namespace test_support {

// Every test program counts its calls of sched_yield (std::this_thread::yield goes through it),
// thread by thread, and passes each on to the system: a wait that yields its time slice in a loop
// shows here however loaded the machine is.

// The calls made so far by thread `tid` of this process (0 for one that never yielded).
uint64_t yieldsOfThread(pid_t tid);

} // namespace test_support
