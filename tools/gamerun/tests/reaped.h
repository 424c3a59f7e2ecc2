#pragma once

#include <signal.h>
#include <sys/types.h>

#include <cerrno>

// True once `pid` is gone for good: a child that has ended but was not waited for (a zombie)
// still answers kill(pid, 0).
inline bool reaped(pid_t pid) {
    errno = 0;
    return kill(pid, 0) == -1 && errno == ESRCH;
}
