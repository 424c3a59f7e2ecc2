#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace test_support {

// The scheduler's letter for thread `tid` of this process: 'R' running or runnable, 'S' asleep,
// '?' when it is gone.
inline char threadState(pid_t tid) {
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')'); // the name may hold blanks and brackets
    return close != std::string::npos && close + 2 < text.size() ? text[close + 2] : '?';
}

// True once thread `tid` sleeps; false when it has not within `limit`. A thread that waits by
// spinning or yielding stays runnable and never passes.
inline bool waitUntilAsleep(pid_t tid, std::chrono::seconds limit = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (threadState(tid) == 'S')
            return true;
        std::this_thread::yield();
    }
    return false;
}

} // namespace test_support
