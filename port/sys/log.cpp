/*
 * Formats each message on the calling thread and passes it to the current sink. The level is an
 * atomic tested before any formatting, so a message below it takes no lock. The sink is swapped
 * and called under one mutex, which keeps messages from different threads apart.
 */
#include "port/sys/log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace port {
namespace {

const char* levelName(LogLevel level) {
    switch (level) {
    case LogLevel::Debug:
        return "debug";
    case LogLevel::Info:
        return "info";
    case LogLevel::Warning:
        return "warning";
    case LogLevel::Error:
        return "error";
    }
    return "?";
}

void stderrSink(LogLevel level, const char* category, const char* text, void*) {
    std::fprintf(stderr, "[%s] %s: %s\n", levelName(level), category, text);
}

// Guards the sink pair so a test swapping sinks never sees a torn pair.
std::mutex gSinkLock;
LogSink gSink = stderrSink;
void* gSinkUser = nullptr;
std::atomic<int> gLevel{static_cast<int>(LogLevel::Info)};

} // namespace

void logMessage(LogLevel level, const char* category, const char* format, ...) {
    if (static_cast<int>(level) < gLevel.load(std::memory_order_relaxed))
        return;
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // The lock is held while the sink runs, so a sink must not log at an enabled level or call
    // setLogSink itself: the mutex is not recursive.
    std::lock_guard<std::mutex> guard(gSinkLock);
    gSink(level, category ? category : "", text, gSinkUser);
}

void setLogSink(LogSink sink, void* user) {
    std::lock_guard<std::mutex> guard(gSinkLock);
    gSink = sink ? sink : stderrSink;
    gSinkUser = sink ? user : nullptr;
}

void setLogLevel(LogLevel level) {
    gLevel.store(static_cast<int>(level), std::memory_order_relaxed);
}

LogLevel logLevel() {
    return static_cast<LogLevel>(gLevel.load(std::memory_order_relaxed));
}

} // namespace port
