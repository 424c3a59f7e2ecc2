#pragma once

#include "port/sys/types.h"

#include <memory>
#include <utility>
#include <vector>

namespace port {

// The socket layer version the engine asks for and expects back (major 2, minor 2).
inline constexpr u16 kNetStackVersion = 0x0202;

// Results of the datagram calls below besides a byte count.
inline constexpr s32 kNetWouldBlock = -1; // nothing waiting, or no room to send now
inline constexpr s32 kNetFailed = -2;     // the socket failed; lastError() tells why
inline constexpr s32 kNetTruncated = -3;  // a datagram larger than the buffer came and was dropped

// An IPv4 end point in host byte order (127.0.0.1 is 0x7F000001).
struct Ipv4Endpoint {
    u32 address = 0;
    u16 port = 0;
    friend bool operator==(const Ipv4Endpoint&, const Ipv4Endpoint&) = default;
};

inline constexpr u32 kIpv4Loopback = 0x7F000001u;
inline constexpr u32 kIpv4Any = 0;

// The start-up answer: `result` 0 when the layer can be used, and the version it grants.
struct NetStartupAnswer {
    s32 result = 0;
    u16 version = 0;
};

// A non-blocking IPv4 datagram socket. One thread at a time. The destructor closes it.
class UdpSocket {
public:
    virtual ~UdpSocket() = default;

    // Binds to the end point (port 0 picks a free port). False on failure.
    virtual bool bind(const Ipv4Endpoint& local) = 0;
    // The bound address and port (after bind with port 0, the port chosen). False when unbound.
    virtual bool localEndpoint(Ipv4Endpoint* out) const = 0;
    // Sends one datagram of `size` bytes: `size`, kNetWouldBlock or kNetFailed.
    virtual s32 sendTo(const void* data, u32 size, const Ipv4Endpoint& to) = 0;
    // Takes the oldest waiting datagram into `buffer`: its size (0 is a valid empty datagram),
    // kNetWouldBlock when none waits, kNetTruncated when it did not fit (it is dropped), kNetFailed.
    // `from` may be null.
    virtual s32 receiveFrom(void* buffer, u32 capacity, Ipv4Endpoint* from) = 0;
    // Waits up to `timeoutMs` for a datagram to be waiting; true when one is.
    virtual bool waitReadable(u32 timeoutMs) = 0;
    // The failure behind the last kNetFailed or false (the system's error number; 0 for none).
    virtual s32 lastError() const = 0;
};

// One network interface as the system lists it.
struct NetAdapter {
    static constexpr u32 kMacMax = 8;
    u32 ifIndex = 0;
    u8 mac[kMacMax] = {};
    u32 macLength = 0;     // bytes of mac in use, at most kMacMax
    std::vector<u32> ipv4; // the IPv4 addresses it carries, host byte order
};

// The socket layer: start-up, clean-up and the sockets it opens, and what the machine's interfaces
// are. Any thread, one call at a time.
class NetStack {
public:
    virtual ~NetStack() = default;

    // Asks for `version`; the answer says whether the layer can be used and which version it grants.
    virtual NetStartupAnswer startup(u16 version) = 0;
    // Undoes a start-up (also called after a failed one).
    virtual void cleanup() = 0;
    // A new unbound socket; null when the system gives none.
    virtual std::unique_ptr<UdpSocket> openUdp() = 0;

    // The machine's own IPv4 address (host byte order) into `out`; false when it has none. A stack
    // that does not know the machine answers false to this and the two below.
    virtual bool hostAddress(u32* out) {
        (void)out;
        return false;
    }
    // The interfaces, in the system's order, into `out`; false when the list cannot be read.
    virtual bool adapters(std::vector<NetAdapter>* out) {
        (void)out;
        return false;
    }
    // Whether interface `ifIndex` is up and running, into `up`; false when the system cannot tell.
    virtual bool linkState(u32 ifIndex, bool* up) {
        (void)ifIndex, (void)up;
        return false;
    }
};

// The system's sockets. Start-up always succeeds with kNetStackVersion: there is nothing to load
// and nothing to clean up.
std::unique_ptr<NetStack> createPosixNetStack();
// One shared instance of the system's stack, for callers that are given none.
NetStack& systemNetStack();

// An in-memory stack for tests: sockets of one fake stack exchange datagrams through queues, with
// no system call. Its start-up gives the answer set on it; its machine has the address, interfaces
// and link states set on it (none at first).
class FakeNetStack : public NetStack {
public:
    FakeNetStack();
    ~FakeNetStack() override;

    NetStartupAnswer startup(u16 version) override;
    void cleanup() override;
    std::unique_ptr<UdpSocket> openUdp() override;
    bool hostAddress(u32* out) override;
    bool adapters(std::vector<NetAdapter>* out) override;
    bool linkState(u32 ifIndex, bool* up) override;

    // 0 makes hostAddress fail.
    void setHostAddress(u32 address) { mHostAddress = address; }
    // Null makes adapters fail.
    void setAdapters(const std::vector<NetAdapter>* adapters);
    // An interface whose state is not set is one the system cannot tell about.
    void setLinkState(u32 ifIndex, bool up);
    void forgetLinkState(u32 ifIndex);
    u32 linkQueries() const { return mLinkQueries; }

    void setStartupAnswer(NetStartupAnswer answer) { mAnswer = answer; }
    u32 startupCalls() const { return mStartupCalls; }
    u32 cleanupCalls() const { return mCleanupCalls; }
    // The version the last start-up asked for.
    u16 requestedVersion() const { return mRequested; }

    struct Network;

private:
    NetStartupAnswer mAnswer{0, kNetStackVersion};
    u32 mStartupCalls = 0;
    u32 mCleanupCalls = 0;
    u16 mRequested = 0;
    u32 mHostAddress = 0;
    bool mHasAdapters = true;
    std::vector<NetAdapter> mAdapters;
    std::vector<std::pair<u32, bool>> mLinks;
    u32 mLinkQueries = 0;
    std::shared_ptr<Network> mpNetwork;
};

} // namespace port
