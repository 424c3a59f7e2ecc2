#pragma once

#include "port/sys/sync.h"
#include "port/sys/types.h"

#include <memory>
#include <string>

namespace port {

// Message mode keeps each write one message, read whole; byte mode is a plain byte stream.
enum class PipeMode { Message, Byte };

enum class PipeStatus {
    Ok,          // done; for a message read, the message (or its last part) is in the buffer
    MoreData,    // message mode: the buffer is full and the message goes on; read again for the rest
    TimedOut,    // nothing happened within the time allowed
    Interrupted, // interrupt() was called on this end
    Broken,      // the other end has gone
    Failed,      // any other error; `error` holds the system's error number
};

struct PipeResult {
    PipeStatus status = PipeStatus::Failed;
    u32 bytes = 0;
    int error = 0;
};

// One connected end of a named pipe. One reader and one writer thread may use it at once.
class PipeEnd {
public:
    virtual ~PipeEnd() = default;

    // Reads at most `capacity` bytes, waiting up to `timeoutMs` (kWaitInfinite: for ever).
    // Message mode: a message longer than `capacity` comes in parts; every part but the last
    // gives MoreData.
    virtual PipeResult read(void* buffer, u32 capacity, u32 timeoutMs) = 0;
    // Writes all `size` bytes (message mode: as one message), waiting up to `timeoutMs` for
    // room. A message too large for the system's pipe buffer fails with EMSGSIZE.
    virtual PipeResult write(const void* data, u32 size, u32 timeoutMs) = 0;
    // Message mode: the largest message write() is sure to take, in bytes (the socket's send
    // buffer less the system's share, at most 1 MiB); a larger one may fail. Byte mode: ~0u.
    virtual u32 maxMessageBytes() const = 0;
    // Any thread: wakes every read and write of this end, now and later, with Interrupted.
    virtual void interrupt() = 0;
    virtual PipeMode mode() const = 0;
};

// The listening side of a named pipe; each accept gives one end connected to one client.
class PipeServer {
public:
    virtual ~PipeServer() = default;

    // Waits up to `timeoutMs` for the next client. Null on time-out, interrupt or failure;
    // `status` (when given) says which.
    virtual std::unique_ptr<PipeEnd> accept(u32 timeoutMs, PipeStatus* status = nullptr) = 0;
    // Any thread: wakes every accept, now and later, with Interrupted.
    virtual void interrupt() = 0;
};

// Creates the pipe `name` in the runtime folder; `backlog` clients may wait to be accepted.
// A pipe left behind by a process that has gone is replaced. Null when a live server already
// has the name or the socket cannot be made.
std::unique_ptr<PipeServer> createPipeServer(const std::string& name, PipeMode mode, u32 backlog);

// Connects to the pipe `name`. Null at once when no server has it; waits up to `timeoutMs`
// while the server's backlog is full.
std::unique_ptr<PipeEnd> connectPipe(const std::string& name, PipeMode mode, u32 timeoutMs);

} // namespace port
