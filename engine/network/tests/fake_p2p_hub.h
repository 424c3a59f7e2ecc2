#pragma once

#include "engine/core/math/random.h"
#include "engine/network/p2p_endpoint.h"

#include <array>
#include <map>
#include <memory>
#include <queue>
#include <vector>

namespace net_test {

// How one direction of a link treats what crosses it. Chances are 0-1, drawn from the link's own
// seeded generator, so a link behaves the same whatever the other links carry.
struct LinkSettings {
    f32 loss = 0.0f;
    u32 delayMs = 0;    // one way, every datagram
    u32 jitterMs = 0;   // plus 0-jitterMs drawn per datagram; without reordering the order still holds
    f32 reorder = 0.0f; // chance a datagram is held back reorderMs more and overtaken by later ones
    u32 reorderMs = 50;
    f32 duplicate = 0.0f; // chance a datagram arrives a second time, right after the first
    bool blocked = false;
};

// Datagrams (not connection handshakes) on one direction of a link.
struct LinkCounts {
    u32 sent = 0;
    u32 blocked = 0;
    u32 lost = 0;
    u32 duplicated = 0;
    u32 reordered = 0;
};

// Peer-to-peer endpoints of one process joined in memory, on a virtual clock the test moves with
// advance(). An endpoint is reached by its 20-byte address record; a connect task sends a hello
// every 250 ms until one is answered (onConnectDone) or 5 s pass (onConnectFailed); both sides
// then hold a handle for each other. A linked peer nothing was heard from past the peer timeout is
// lost. Nothing moves before advance(), and listeners hear only inside poll(). One thread.
class FakeP2pHub {
public:
    // The address record: IPv4 address and port (network order), a nonce, flags.
    static constexpr u32 kAddressOffset = 0;
    static constexpr u32 kPortOffset = 4;
    static constexpr u32 kNonceOffset = 8;
    static constexpr u32 kFlagsOffset = 16;
    static constexpr u32 kAddressSize = 20;
    static_assert(kFlagsOffset + 4 == kAddressSize && kAddressSize == nNetwork::P2pEndpoint::kAddressSize);
    using Address = std::array<u8, kAddressSize>;

    static constexpr u32 kHostAddress = 0x7F000001u;
    static constexpr u16 kFirstPort = 49152;
    static constexpr u32 kDatagramMax = 512;
    static constexpr u64 kHelloIntervalMs = 250;
    static constexpr u64 kConnectTimeoutMs = 5000;
    // Handles count from here, so one mistaken for a node or member index shows.
    static constexpr s32 kFirstHandle = 256;
    // The fake's own error numbers in the events' records.
    static constexpr s32 kErrorNoAnswer = static_cast<s32>(0x80040001u);
    static constexpr s32 kErrorCancelled = static_cast<s32>(0x80040002u);
    static constexpr s32 kErrorSilent = static_cast<s32>(0x80040003u);

    class Endpoint;

    FakeP2pHub(u32 nodeCount, u32 seed);
    // Endpoints still alive are detached: they send nothing and connect nowhere from then on.
    ~FakeP2pHub();
    FakeP2pHub(const FakeP2pHub&) = delete;
    FakeP2pHub& operator=(const FakeP2pHub&) = delete;

    // A new endpoint for `node` with a fresh nonce; one endpoint a node at a time. The caller owns
    // it (a connection takes it with setEndpoint(ptr.release())).
    std::unique_ptr<Endpoint> makeEndpoint(s32 node);
    // The live endpoint of `node`, null when none.
    Endpoint* endpoint(s32 node) const;
    // The address record of `node`'s live endpoint; zeros when none.
    Address address(s32 node) const;

    // One direction; the other keeps its settings.
    void setLink(s32 from, s32 to, const LinkSettings& settings);
    void setLinkBoth(s32 a, s32 b, const LinkSettings& settings);
    void setAllLinks(const LinkSettings& settings);
    void block(s32 a, s32 b);
    void unblock(s32 a, s32 b);
    const LinkSettings& link(s32 from, s32 to) const;
    const LinkCounts& counts(s32 from, s32 to) const;

    // ms of silence after which a linked peer is lost; 10000 by default.
    void setPeerTimeout(u32 ms) { mPeerTimeoutMs = ms; }
    u32 peerTimeout() const { return mPeerTimeoutMs; }

    u64 now() const { return mNow; }
    // Moves the clock, carrying out in time order whatever falls due up to the new time.
    void advance(u32 ms);

private:
    friend class Endpoint;

    enum class Kind { Datagram, Hello, Ack, HelloTimer };
    struct Event {
        u64 time;
        u64 order; // ties go in the order the events were made
        Kind kind;
        s32 from;
        s32 to;
        u32 serial;   // the endpoint the event is for: Ack and HelloTimer go to the connecting side
        u32 sequence; // the connect task
        u64 nonce;    // Hello: the nonce of the record the task was given
        std::vector<u8> bytes;
    };
    struct Later {
        bool operator()(const Event& a, const Event& b) const {
            return a.time != b.time ? a.time > b.time : a.order > b.order;
        }
    };
    struct Link {
        LinkSettings settings;
        LinkCounts counts;
        XorShiftRandom random;
        u64 lastArrival = 0;
    };

    Link& linkAt(s32 from, s32 to);
    const Link& linkAt(s32 from, s32 to) const;
    bool isNode(s32 node) const { return node >= 0 && static_cast<u32>(node) < mEndpoints.size(); }
    void schedule(Event event);
    // Puts a datagram (or handshake packet) on the link `from`-`to`: blocked, lost, or scheduled
    // with its delay, perhaps twice. Only datagrams are counted.
    void transmit(Event event);
    void carryOut(const Event& event);
    void forget(Endpoint* endpoint);

    std::vector<Endpoint*> mEndpoints;
    std::vector<Link> mLinks; // from * count + to
    std::priority_queue<Event, std::vector<Event>, Later> mEvents;
    XorShiftRandom mRandom;
    u64 mNow = 0;
    u64 mOrder = 0;
    u32 mNextSerial = 1;
    u32 mPeerTimeoutMs = 10000;
};

class FakeP2pHub::Endpoint final : public nNetwork::P2pEndpoint {
public:
    ~Endpoint() override;

    void poll() override;
    // Datagrams above 512 bytes are refused; a handle not linked takes nothing.
    void send(s32 peer, const u8* data, u32 size) override;
    void close(s32 peer) override;
    u32 connect(const u8* address) override;
    void cancel(u32 sequence) override;

    s32 node() const { return mNode; }
    Address address() const;
    // This endpoint's handle for `node`, -1 when not linked.
    s32 handleOf(s32 node) const;
    bool pendingTask(u32 sequence) const { return mTasks.count(sequence) != 0; }

    u32 refused = 0;    // sends above the datagram limit or without data
    u32 unroutable = 0; // sends to a handle not linked
    u32 unexpected = 0; // datagrams from a node not linked, dropped on arrival
    u32 received = 0;   // datagrams handed to the listener

private:
    friend class FakeP2pHub;

    struct Peer {
        s32 node;
        u64 lastHeard;
    };
    struct Task {
        s32 target; // -1: the record named no endpoint
        u64 nonce;
        u64 start;
    };
    // What poll hands the listener, in the order it happened.
    enum class NoticeKind { Datagram, ConnectDone, ConnectFailed };
    struct Notice {
        NoticeKind kind;
        s32 peer;
        u32 sequence;
        s32 error;
        std::vector<u8> bytes;
    };

    Endpoint(FakeP2pHub* hub, s32 node, u32 serial, u64 nonce);
    // The handle of `node`, made when there is none.
    s32 link(s32 node);
    void hear(s32 node);
    void sendHello(u32 sequence, const Task& task);

    FakeP2pHub* mpHub;
    s32 mNode;
    u32 mSerial;
    u64 mNonce;
    s32 mNextHandle = kFirstHandle;
    u32 mNextSequence = 1;
    std::map<s32, Peer> mPeers; // by handle
    std::map<u32, Task> mTasks; // by sequence, while running
    std::vector<Notice> mNotices;
};

} // namespace net_test
