/*
 * Implements the socket layer on POSIX datagram sockets. PosixNetStack opens non-blocking
 * descriptors and hands each to a PosixUdpSocket, which owns it and closes it; questions about the
 * machine go on to posix_machine. End points are in host byte order on the caller's side and are
 * converted just before and after the system calls. A failed bind, send or receive stores errno
 * for lastError(), while "would block" is a plain result and leaves the stored error alone.
 */
#include "port/net/net_stack.h"
#include "port/net/posix_machine.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace port {
namespace {

// The conversion and its inverse below are the only places where byte order changes: port 0x1234
// is stored as the bytes 12 34 whatever the processor's order.
sockaddr_in toSockaddr(const Ipv4Endpoint& endpoint) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(endpoint.address);
    address.sin_port = htons(endpoint.port);
    return address;
}

Ipv4Endpoint fromSockaddr(const sockaddr_in& address) {
    return Ipv4Endpoint{ntohl(address.sin_addr.s_addr), ntohs(address.sin_port)};
}

class PosixUdpSocket final : public UdpSocket {
public:
    // Takes over `fd`, which must be a valid open descriptor; nothing else may close it.
    explicit PosixUdpSocket(int fd) : mFd(fd) {}
    ~PosixUdpSocket() override { ::close(mFd); }

    bool bind(const Ipv4Endpoint& local) override {
        const sockaddr_in address = toSockaddr(local);
        if (::bind(mFd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0)
            return fail();
        mBound = true;
        mError = 0;
        return true;
    }

    bool localEndpoint(Ipv4Endpoint* out) const override {
        sockaddr_in address{};
        socklen_t length = sizeof(address);
        if (!mBound || out == nullptr ||
            ::getsockname(mFd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return false;
        *out = fromSockaddr(address);
        return true;
    }

    s32 sendTo(const void* data, u32 size, const Ipv4Endpoint& to) override {
        const sockaddr_in address = toSockaddr(to);
        // MSG_NOSIGNAL keeps a send failure an error code and not a SIGPIPE that could end the
        // process.
        const ssize_t sent = ::sendto(mFd, data, size, MSG_NOSIGNAL,
                                      reinterpret_cast<const sockaddr*>(&address), sizeof(address));
        // errno is read by wouldBlock() before any other call can change it; fail() then stores
        // it, and the comma gives the result code in place of its false.
        if (sent < 0)
            return wouldBlock() ? kNetWouldBlock : (fail(), kNetFailed);
        mError = 0;
        return static_cast<s32>(sent);
    }

    s32 receiveFrom(void* buffer, u32 capacity, Ipv4Endpoint* from) override {
        sockaddr_in address{};
        socklen_t length = sizeof(address);
        // MSG_TRUNC answers the datagram's real size, so one that did not fit is seen, not cut.
        const ssize_t received =
            ::recvfrom(mFd, buffer, capacity, MSG_TRUNC, reinterpret_cast<sockaddr*>(&address), &length);
        if (received < 0)
            return wouldBlock() ? kNetWouldBlock : (fail(), kNetFailed);
        mError = 0;
        // A 100-byte datagram read with capacity 16 gives 100 here and is reported as truncated.
        // The system has already taken it off the queue, so the next call sees the datagram after
        // it, and `from` is not written.
        if (static_cast<size_t>(received) > capacity)
            return kNetTruncated;
        if (from != nullptr)
            *from = fromSockaddr(address);
        return static_cast<s32>(received);
    }

    bool waitReadable(u32 timeoutMs) override {
        pollfd entry{mFd, POLLIN, 0};
        // poll takes a signed int; a timeout above 0x7FFFFFFF becomes -1, which waits without
        // limit.
        const int timeout = timeoutMs > 0x7FFFFFFFu ? -1 : static_cast<int>(timeoutMs);
        int ready;
        do
            ready = ::poll(&entry, 1, timeout);
        while (ready < 0 && errno == EINTR);
        // An error condition alone also wakes poll, so POLLIN is checked before a datagram is
        // promised.
        return ready > 0 && (entry.revents & POLLIN) != 0;
    }

    s32 lastError() const override { return mError; }

private:
    static bool wouldBlock() { return errno == EAGAIN || errno == EWOULDBLOCK; }
    // Must run right after the failed call, while errno is still that call's. The constant false
    // lets bind return it directly.
    bool fail() {
        mError = errno;
        return false;
    }

    int mFd;
    bool mBound = false;
    s32 mError = 0;
};

class PosixNetStack final : public NetStack {
public:
    // Sockets need no loading on this system: start-up grants the version the engine is built for.
    NetStartupAnswer startup(u16) override { return NetStartupAnswer{0, kNetStackVersion}; }
    void cleanup() override {}

    std::unique_ptr<UdpSocket> openUdp() override {
        // Non-blocking from the start, so sends and receives can answer kNetWouldBlock;
        // close-on-exec keeps the descriptor out of programs the process starts.
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_UDP);
        if (fd < 0)
            return nullptr;
        return std::make_unique<PosixUdpSocket>(fd);
    }

    bool hostAddress(u32* out) override { return posix_machine::hostAddress(out); }
    bool adapters(std::vector<NetAdapter>* out) override { return posix_machine::adapters(out); }
    bool linkState(u32 ifIndex, bool* up) override { return posix_machine::linkState(ifIndex, up); }
};

} // namespace

std::unique_ptr<NetStack> createPosixNetStack() {
    return std::make_unique<PosixNetStack>();
}

NetStack& systemNetStack() {
    // Built on the first call, which C++ makes safe to race, and shared by every later caller.
    static PosixNetStack stack;
    return stack;
}

} // namespace port
