#pragma once

// Time-stamped lines about serial traffic, to see where bytes wait between two processes. Off
// unless the setting SERIAL_TRACE names a file. Every process appends to that file with one write a
// line, so both ends of a link may share it; the stamps are the system's monotonic clock in µs, the
// same for every process on the machine.
//
// A line: "<µs> <thread id> <who> <what> [n=<bytes> <hex of the first 40>] [<note>]".

#include "port/sys/types.h"

namespace port {

// True when SERIAL_TRACE named a file that could be opened (read once, at the first call).
bool serialTraceOn();

// The monotonic clock in µs.
u64 serialTraceMicros();

// Time the calling thread has waited, runnable, for a processor since it started (µs), from the
// scheduler's statistics; 0 where the system does not give them.
u64 serialTraceRunDelayMicros();

// Appends one line when tracing is on. `bytes` may be null. `note` is printf-style text.
void serialTrace(const char* who, const char* what, const u8* bytes, s32 length, const char* note, ...)
    __attribute__((format(printf, 5, 6)));

} // namespace port
