#include "engine/core/system/fatal.h"

#include "port/sys/clock.h"
#include "port/sys/log.h"
#include "port/sys/sync.h"
#include "port/sys/thread.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void ignoreFatal(const char*, void*) {}

struct HandlerPair {
    FatalHandler handler;
    void* user;
};

// Guards the pair, so a fatal error on another thread never sees a handler with a stale value.
constinit port::CriticalSection gHandlerLock;
constinit HandlerPair gHandler{ignoreFatal, nullptr};
// The thread whose fatal error is being shown (0 while none is).
std::atomic<u32> gFatalThread{0};

} // namespace

void setFatalHandler(FatalHandler handler, void* user) {
    port::ScopedLock guard(gHandlerLock);
    gHandler = handler ? HandlerPair{handler, user} : HandlerPair{ignoreFatal, nullptr};
}

void fatalError(const char* format, ...) {
    char message[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, 1023, format, args);
    va_end(args);
    message[1023] = '\0';

    int length = static_cast<int>(std::strlen(message));
    while (length > 0 && message[length - 1] == '\n')
        --length;
    port::logMessage(port::LogLevel::Error, "core", "fatal error: %.*s", length, message);

    // Only the first fatal error is shown. One raised by the handler itself ends the process at
    // once; one raised on another thread meanwhile waits for the first to end the process.
    u32 self = port::currentThreadId();
    u32 running = 0;
    if (gFatalThread.compare_exchange_strong(running, self)) {
        HandlerPair pair;
        {
            port::ScopedLock guard(gHandlerLock);
            pair = gHandler;
        }
        pair.handler(message, pair.user);
    } else if (running != self) {
        for (;;)
            port::sleepMs(1000);
    }
    std::fflush(nullptr);
    // No static destructors: other threads may still be running.
    std::_Exit(1);
}
