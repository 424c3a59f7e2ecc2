#pragma once

// Non-blocking TCP on 127.0.0.1 for the lobby and its driver. One thread at a time per socket.

#include "port/sys/types.h"

#include <memory>
#include <span>

namespace lobby {

// Results of the byte calls besides a count.
inline constexpr s32 kSocketWouldBlock = -1;
inline constexpr s32 kSocketClosed = -2; // the other end closed, or the connection failed

class TcpStream {
public:
    // Starts connecting to 127.0.0.1:port; null when no socket could be made. The connection may
    // still be under way: sends queue nothing until it is (they answer kSocketWouldBlock).
    static std::unique_ptr<TcpStream> connectLoopback(u16 port);

    ~TcpStream();
    TcpStream(const TcpStream&) = delete;
    TcpStream& operator=(const TcpStream&) = delete;

    // Bytes written (possibly fewer than given), kSocketWouldBlock or kSocketClosed.
    s32 send(std::span<const u8> bytes);
    // Bytes read into `buffer`, kSocketWouldBlock, or kSocketClosed at the end of the stream.
    s32 receive(std::span<u8> buffer);
    // Waits up to `timeoutMs` for bytes to read (or the end), or with `writable` for room to write.
    bool wait(u32 timeoutMs, bool writable = false);
    // The system's handle, for LobbyServer's poll set.
    int handle() const { return mHandle; }

private:
    friend class TcpListener;
    explicit TcpStream(int handle) : mHandle(handle) {}

    int mHandle;
};

class TcpListener {
public:
    // Listens on 127.0.0.1:port (0: a free port); null when it cannot.
    static std::unique_ptr<TcpListener> listenLoopback(u16 port);

    ~TcpListener();
    TcpListener(const TcpListener&) = delete;
    TcpListener& operator=(const TcpListener&) = delete;

    u16 port() const { return mPort; }
    // A waiting connection, null when none waits.
    std::unique_ptr<TcpStream> accept();
    int handle() const { return mHandle; }

private:
    TcpListener(int handle, u16 port) : mHandle(handle), mPort(port) {}

    int mHandle;
    u16 mPort;
};

// One handle to wait on: for bytes to read (or the end), and with `writable` for room to write too.
struct WaitItem {
    int handle = -1;
    bool writable = false;
};
// Waits up to `timeoutMs` until one of `items` is ready; true when one is.
bool waitAny(std::span<const WaitItem> items, u32 timeoutMs);

} // namespace lobby
