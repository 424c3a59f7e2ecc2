/*
 * Builds one line of text per traffic event in a fixed buffer and appends it to the file named by
 * the environment. The file is opened on first use and the result, good or bad, is kept for the
 * life of the process. The clock and run-delay helpers work whether or not tracing is on, so
 * callers ask serialTraceOn() first to spare their cost.
 */
#include "port/serial/serial_trace.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace port {
namespace {

constexpr s32 kTracedBytes = 40;

// The static initialiser runs once even when several threads arrive together. A failed open is
// remembered as -1 and not tried again.
int traceFile() {
    static const int fd = [] {
        const char* path = std::getenv("SERIAL_TRACE");
        if (!path || !*path)
            return -1;
        return ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    }();
    return fd;
}

} // namespace

bool serialTraceOn() {
    return traceFile() >= 0;
}

u64 serialTraceMicros() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<u64>(now.tv_sec) * 1000000u + static_cast<u64>(now.tv_nsec) / 1000u;
}

// Opens and parses a file at each call, so it is too dear for an untraced path. 1500000 ns of
// waiting gives 1500.
u64 serialTraceRunDelayMicros() {
    // The second field is the time spent waiting on a run queue, in ns.
    FILE* stats = std::fopen("/proc/thread-self/schedstat", "r");
    if (!stats)
        return 0;
    unsigned long long running = 0, waiting = 0;
    int fields = std::fscanf(stats, "%llu %llu", &running, &waiting);
    std::fclose(stats);
    return fields == 2 ? waiting / 1000u : 0;
}

void serialTrace(const char* who, const char* what, const u8* bytes, s32 length, const char* note, ...) {
    const int fd = traceFile();
    if (fd < 0)
        return;
    char line[512];
    int at = std::snprintf(line, sizeof line, "%llu %ld %s %s",
                           static_cast<unsigned long long>(serialTraceMicros()),
                           static_cast<long>(syscall(SYS_gettid)), who, what);
    // snprintf returns the length it wanted, so `at` can pass the end of the buffer; room() then
    // gives 0 instead of wrapping around.
    auto room = [&] {
        return at < static_cast<int>(sizeof line) ? sizeof line - static_cast<size_t>(at) : 0;
    };
    if (bytes && length > 0) {
        at += std::snprintf(line + at, room(), " n=%d", length);
        // A byte needs three characters and the terminator, so a line never ends in half a byte.
        for (s32 i = 0; i < length && i < kTracedBytes && room() > 4; ++i)
            at += std::snprintf(line + at, room(), " %02X", bytes[i]);
        if (length > kTracedBytes && room() > 4)
            at += std::snprintf(line + at, room(), " ..");
    }
    if (note && *note && room() > 2) {
        line[at++] = ' ';
        va_list args;
        va_start(args, note);
        at += std::vsnprintf(line + at, room(), note, args);
        va_end(args);
    }
    // Cuts an overlong line to 511 characters, leaving the last place for the newline.
    if (at >= static_cast<int>(sizeof line))
        at = sizeof line - 1;
    line[at++] = '\n';
    // One write a line: O_APPEND keeps lines of two processes whole.
    ssize_t put = ::write(fd, line, static_cast<size_t>(at));
    (void)put;
}

} // namespace port
