/*
 * Simulates UDP and the host's network queries in memory, so network code can run without a real
 * network. Sockets from openUdp share one Network: a send appends to the queue of the destination
 * port, and a receive takes from the front of the socket's own queue. The stack's other answers
 * come from values set beforehand, and some calls are counted for inspection.
 */
#include "port/net/net_stack.h"

#include <cerrno>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

namespace port {

// The fake's wire: the queue of every bound port, shared by the stack and its sockets so a socket
// may outlive the stack.
struct FakeNetStack::Network {
    struct Datagram {
        Ipv4Endpoint from;
        std::vector<u8> bytes;
    };
    std::mutex lock; // guards everything below
    // An entry's presence means the port is taken, even with an empty queue.
    std::map<u16, std::deque<Datagram>> queues;
    u16 nextPort = 49152;
};

namespace {

class FakeUdpSocket final : public UdpSocket {
public:
    explicit FakeUdpSocket(std::shared_ptr<FakeNetStack::Network> network) : mpNetwork(std::move(network)) {}
    // Erasing the queue frees the port for another bind and drops whatever was not yet received.
    ~FakeUdpSocket() override {
        if (mBound) {
            std::lock_guard guard(mpNetwork->lock);
            mpNetwork->queues.erase(mLocal.port);
        }
    }

    bool bind(const Ipv4Endpoint& local) override {
        std::lock_guard guard(mpNetwork->lock);
        if (mBound)
            return fail(EINVAL);
        u16 port = local.port;
        // Port 0 asks for a free one. With 49152 already held, the loop moves on to 49153, and the
        // counter is left at 49154.
        if (port == 0) {
            while (mpNetwork->queues.count(mpNetwork->nextPort) != 0)
                ++mpNetwork->nextPort;
            port = mpNetwork->nextPort++;
        } else if (mpNetwork->queues.count(port) != 0) {
            return fail(EADDRINUSE);
        }
        // Looking the port up creates its empty queue, and that is what claims it.
        mpNetwork->queues[port];
        // The wildcard is stored as loopback, so receivers see a sender address they can reply to.
        mLocal = Ipv4Endpoint{local.address == kIpv4Any ? kIpv4Loopback : local.address, port};
        mBound = true;
        mError = 0;
        return true;
    }

    bool localEndpoint(Ipv4Endpoint* out) const override {
        if (!mBound || out == nullptr)
            return false;
        *out = mLocal;
        return true;
    }

    s32 sendTo(const void* data, u32 size, const Ipv4Endpoint& to) override {
        std::lock_guard guard(mpNetwork->lock);
        if (!mBound) {
            // As the system does, an unbound sender gets a port of its own.
            while (mpNetwork->queues.count(mpNetwork->nextPort) != 0)
                ++mpNetwork->nextPort;
            mLocal = Ipv4Endpoint{kIpv4Loopback, mpNetwork->nextPort++};
            mpNetwork->queues[mLocal.port];
            mBound = true;
        }
        mError = 0;
        // A datagram to a port nobody holds is lost, as on the wire.
        auto queue = mpNetwork->queues.find(to.port);
        // Delivery goes by port alone; the address in `to` plays no part.
        if (queue != mpNetwork->queues.end()) {
            const u8* bytes = static_cast<const u8*>(data);
            queue->second.push_back({mLocal, std::vector<u8>(bytes, bytes + size)});
        }
        // The full size is reported even when the datagram was lost, so a sender cannot tell the
        // difference.
        return static_cast<s32>(size);
    }

    s32 receiveFrom(void* buffer, u32 capacity, Ipv4Endpoint* from) override {
        std::lock_guard guard(mpNetwork->lock);
        if (!mBound)
            return kNetWouldBlock;
        auto& queue = mpNetwork->queues[mLocal.port];
        if (queue.empty())
            return kNetWouldBlock;
        // Taken off the queue before its size is checked, so one that is too large is gone: 100
        // bytes read into a 64-byte buffer give kNetTruncated, and the next call gets the
        // following datagram.
        FakeNetStack::Network::Datagram datagram = std::move(queue.front());
        queue.pop_front();
        if (datagram.bytes.size() > capacity)
            return kNetTruncated;
        // An empty datagram is valid and returns 0; its vector may have a null data pointer, which
        // memcpy must not be given.
        if (!datagram.bytes.empty())
            std::memcpy(buffer, datagram.bytes.data(), datagram.bytes.size());
        if (from != nullptr)
            *from = datagram.from;
        return static_cast<s32>(datagram.bytes.size());
    }

    // Nothing arrives while the caller waits on one thread of the fake: the answer is immediate.
    bool waitReadable(u32) override {
        std::lock_guard guard(mpNetwork->lock);
        if (!mBound)
            return false;
        return !mpNetwork->queues[mLocal.port].empty();
    }

    // Holds the error of a refused bind until a bind succeeds or something is sent; receiving does
    // not change it.
    s32 lastError() const override { return mError; }

private:
    bool fail(s32 error) {
        mError = error;
        return false;
    }

    // Shared ownership keeps the queues and their lock alive for the destructor even when the
    // stack went first.
    std::shared_ptr<FakeNetStack::Network> mpNetwork;
    Ipv4Endpoint mLocal;
    bool mBound = false;
    s32 mError = 0;
};

} // namespace

FakeNetStack::FakeNetStack() : mpNetwork(std::make_shared<Network>()) {}
FakeNetStack::~FakeNetStack() = default;

NetStartupAnswer FakeNetStack::startup(u16 version) {
    ++mStartupCalls;
    // Only the latest requested version is kept, while the counter covers every call.
    mRequested = version;
    return mAnswer;
}

void FakeNetStack::cleanup() {
    ++mCleanupCalls;
}

std::unique_ptr<UdpSocket> FakeNetStack::openUdp() {
    return std::make_unique<FakeUdpSocket>(mpNetwork);
}

bool FakeNetStack::hostAddress(u32* out) {
    // An address of 0 stands for a host whose address cannot be found.
    if (mHostAddress == 0 || out == nullptr)
        return false;
    *out = mHostAddress;
    return true;
}

bool FakeNetStack::adapters(std::vector<NetAdapter>* out) {
    // The flag separates a failed query from a successful one that lists no adapters.
    if (!mHasAdapters || out == nullptr)
        return false;
    *out = mAdapters;
    return true;
}

bool FakeNetStack::linkState(u32 ifIndex, bool* up) {
    // Counted before the search, so queries for unknown interfaces are included.
    ++mLinkQueries;
    for (const auto& [index, state] : mLinks) {
        if (index == ifIndex) {
            if (up != nullptr)
                *up = state;
            return true;
        }
    }
    return false;
}

void FakeNetStack::setAdapters(const std::vector<NetAdapter>* adapters) {
    // Null makes adapters() fail; a pointer to an empty vector makes it succeed with an empty
    // list.
    mHasAdapters = adapters != nullptr;
    mAdapters = adapters != nullptr ? *adapters : std::vector<NetAdapter>{};
}

void FakeNetStack::setLinkState(u32 ifIndex, bool up) {
    // Dropping the old entry first keeps one state per interface; otherwise linkState would find
    // the older one and miss the change.
    forgetLinkState(ifIndex);
    mLinks.emplace_back(ifIndex, up);
}

void FakeNetStack::forgetLinkState(u32 ifIndex) {
    std::erase_if(mLinks, [ifIndex](const auto& link) { return link.first == ifIndex; });
}

} // namespace port
