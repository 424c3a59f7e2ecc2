#pragma once

// Modem lines for a device that has none. A pseudo-terminal carries bytes only, so the clear-to-send
// and request-to-send lines of a port on it live in a small shared file beside it: the peer that
// owns the terminal (a bus simulator) creates the file and drives clear-to-send; the port drives
// request-to-send. Both ends may read either line at any time.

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

    struct Block; // the file's layout, opaque here

private:
    explicit SerialLineSideband(Block* block) : mBlock(block) {}
    Block* mBlock;
};

} // namespace port
