/*
 * Wraps non-blocking TCP sockets on the loopback address in objects that each own one descriptor
 * and close it when destroyed. A stream comes from connecting or from a listener's accept, and
 * both ways leave it non-blocking. Since no byte call waits, callers use the poll-based waits to
 * sleep until a socket is worth trying, then read the outcome from the send or receive result.
 */
#include "tools/lobby/lobby_socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

namespace lobby {

namespace socket_detail {

sockaddr_in loopback(u16 port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// EINTR counts too: a call cut short by a signal moved no bytes, so the caller can simply try
// again later.
bool wouldBlock(int error) {
    return error == EAGAIN || error == EWOULDBLOCK || error == EINTR;
}

} // namespace socket_detail

using namespace socket_detail;

std::unique_ptr<TcpStream> TcpStream::connectLoopback(u16 port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return nullptr;
    // Small frames go out at once rather than waiting to be joined.
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
    const sockaddr_in address = loopback(port);
    // A non-blocking connect normally ends in EINPROGRESS, so that is no failure here; a refusal
    // that comes later shows up as kSocketClosed from send or receive.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 &&
        errno != EINPROGRESS) {
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<TcpStream>(new TcpStream(fd));
}

TcpStream::~TcpStream() {
    ::close(mHandle);
}

s32 TcpStream::send(std::span<const u8> bytes) {
    if (bytes.empty())
        return 0;
    // Without MSG_NOSIGNAL, writing to a connection the other end has closed would raise SIGPIPE
    // and by default end the process.
    const ssize_t sent = ::send(mHandle, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent >= 0)
        return static_cast<s32>(sent);
    // A connection still under way reports ENOTCONN on some systems before it completes.
    if (wouldBlock(errno) || errno == ENOTCONN)
        return kSocketWouldBlock;
    return kSocketClosed;
}

// `buffer` must not be empty: a zero-length recv returns 0, which is read here as the end of the
// stream.
s32 TcpStream::receive(std::span<u8> buffer) {
    const ssize_t got = ::recv(mHandle, buffer.data(), buffer.size(), 0);
    if (got > 0)
        return static_cast<s32>(got);
    if (got == 0)
        return kSocketClosed;
    if (wouldBlock(errno) || errno == ENOTCONN)
        return kSocketWouldBlock;
    return kSocketClosed;
}

// An error or hang-up also makes poll return above 0, so true means the next call will not block,
// not that it will succeed.
bool TcpStream::wait(u32 timeoutMs, bool writable) {
    pollfd entry{mHandle, static_cast<short>(writable ? POLLOUT : POLLIN), 0};
    return ::poll(&entry, 1, static_cast<int>(timeoutMs)) > 0;
}

std::unique_ptr<TcpListener> TcpListener::listenLoopback(u16 port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return nullptr;
    // Must be set before bind; it lets a restarted listener take a port whose old connections are
    // still in TIME_WAIT.
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    sockaddr_in address = loopback(port);
    socklen_t size = sizeof(address);
    // getsockname overwrites `address` after the bind, so for port 0 it holds the port the system
    // picked.
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(fd, 64) != 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<TcpListener>(new TcpListener(fd, ntohs(address.sin_port)));
}

TcpListener::~TcpListener() {
    ::close(mHandle);
}

std::unique_ptr<TcpStream> TcpListener::accept() {
    // Linux does not pass the listener's non-blocking mode on to accepted sockets, so the flags
    // are given again.
    const int fd = ::accept4(mHandle, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0)
        return nullptr;
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
    return std::unique_ptr<TcpStream>(new TcpStream(fd));
}

// Which item is ready is not reported, so the caller tries each one. With no items it just sleeps
// out the timeout and returns false.
bool waitAny(std::span<const WaitItem> items, u32 timeoutMs) {
    std::vector<pollfd> entries;
    entries.reserve(items.size());
    for (const WaitItem& item : items)
        entries.push_back(pollfd{item.handle, static_cast<short>(POLLIN | (item.writable ? POLLOUT : 0)), 0});
    return ::poll(entries.data(), entries.size(), static_cast<int>(timeoutMs)) > 0;
}

} // namespace lobby
