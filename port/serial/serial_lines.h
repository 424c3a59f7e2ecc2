#pragma once

// Modem lines for a device that has none. A pseudo-terminal carries bytes only, so the clear-to-send
// and request-to-send lines of a port on it live in a small shared file beside it: the peer that
// owns the terminal (a bus simulator) creates the file and drives clear-to-send; the port drives
// request-to-send. Both ends may read either line at any time.
//
// The file also tells the port what has left it. A pseudo-terminal hands written bytes to its far
// end through a kernel worker that a loaded machine may hold up for a few hundred ms, and nothing on
// the port's side shows them waiting; a peer that counts the bytes it reads off the terminal here
// lets the port know what is still on its way, as a real port's output queue does.

#include "port/sys/types.h"

#include <memory>
#include <string>

namespace port {

class SerialLineSideband {
public:
    // Creates (or resets) the file with both lines dropped. Null when it cannot be made, or when
    // `path` is a symbolic link.
    static std::unique_ptr<SerialLineSideband> create(const std::string& path);
    // Maps an existing file. Null when it is missing or not a sideband file.
    static std::unique_ptr<SerialLineSideband> open(const std::string& path);

    ~SerialLineSideband();
    SerialLineSideband(const SerialLineSideband&) = delete;
    SerialLineSideband& operator=(const SerialLineSideband&) = delete;

    bool clearToSend() const;
    void setClearToSend(bool raised);
    bool requestToSend() const;
    void setRequestToSend(bool raised);

    // The peer: from now on counts what it reads off the terminal (the count starts at 0).
    void startCountingTaken();
    // The peer: `bytes` more read off the terminal.
    void addTaken(u32 bytes);
    // The port: whether the peer counts, and its count (wraps at 2^32).
    bool countsTaken() const;
    u32 taken() const;

    struct Block; // the file's layout, opaque here

private:
    explicit SerialLineSideband(Block* block) : mBlock(block) {}
    Block* mBlock;
};

} // namespace port
