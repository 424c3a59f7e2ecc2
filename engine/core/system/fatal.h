#pragma once

#include "port/sys/types.h"

// Shows a fatal message (the application installs one that puts up "Fatal error." with the text).
// Called on the thread that failed; the process ends when it returns.
using FatalHandler = void (*)(const char* message, void* user);

// Installs the handler and its user value; a null handler restores the default, which does
// nothing (user value null). Any thread.
void setFatalHandler(FatalHandler handler, void* user);

// Formats the message (at most 1022 characters are kept), logs it, hands it to the fatal handler and
// ends the process with exit code 1. Never returns. A fatal error raised while the handler runs
// ends the process at once.
[[noreturn]] void fatalError(const char* format, ...) __attribute__((format(printf, 1, 2)));
