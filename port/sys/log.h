#pragma once

namespace port {

enum class LogLevel { Debug = 0, Info = 1, Warning = 2, Error = 3 };

// Receives every message at or above the current level. `text` has no trailing newline.
using LogSink = void (*)(LogLevel level, const char* category, const char* text, void* user);

// Any thread. Messages longer than 1023 bytes are cut.
void logMessage(LogLevel level, const char* category, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Null restores the default sink (standard error). Tests install their own to capture output.
void setLogSink(LogSink sink, void* user);
void setLogLevel(LogLevel level);
LogLevel logLevel();

} // namespace port

#define PORT_LOG_DEBUG(category, ...) ::port::logMessage(::port::LogLevel::Debug, category, __VA_ARGS__)
#define PORT_LOG_INFO(category, ...) ::port::logMessage(::port::LogLevel::Info, category, __VA_ARGS__)
#define PORT_LOG_WARNING(category, ...) ::port::logMessage(::port::LogLevel::Warning, category, __VA_ARGS__)
#define PORT_LOG_ERROR(category, ...) ::port::logMessage(::port::LogLevel::Error, category, __VA_ARGS__)
