#pragma once

#include "port/net/net_stack.h"

#include <functional>
#include <memory>
#include <vector>

namespace port {

// The 20-byte record a peer is reached by, big-endian: IPv4 address at 0, port at 4, two zero
// bytes, the endpoint's nonce at 8 and the flags at 16.
inline constexpr u32 kUdpAddressSize = 20;
inline constexpr u32 kUdpAddressHostOffset = 0;
inline constexpr u32 kUdpAddressPortOffset = 4;
inline constexpr u32 kUdpAddressNonceOffset = 8;
inline constexpr u32 kUdpAddressFlagsOffset = 16;
// Flag: the record holds an IPv4 end point, the only kind there is. Other bits are refused.
inline constexpr u32 kUdpAddressIpv4 = 1;

// The largest datagram an endpoint carries for its user, in bytes.
inline constexpr u32 kUdpMaxPayload = 512;
// A connect task says HELLO every kUdpHelloIntervalMs until answered or kUdpConnectTimeoutMs passed.
inline constexpr u64 kUdpHelloIntervalMs = 250;
inline constexpr u64 kUdpConnectTimeoutMs = 5000;

struct UdpAddress {
    Ipv4Endpoint endpoint;
    u64 nonce = 0; // 0 in a record to reach: whichever endpoint holds the port
    u32 flags = kUdpAddressIpv4;
    friend bool operator==(const UdpAddress&, const UdpAddress&) = default;
};

void writeUdpAddress(const UdpAddress& address, u8* record);
// False when the record is not a plain IPv4 one (unknown flags, non-zero padding, address or port 0).
bool readUdpAddress(const u8* record, UdpAddress* out);

enum class UdpError : s32 {
    None = 0,
    ConnectTimedOut,  // no HELLO-ACK within kUdpConnectTimeoutMs
    ConnectCancelled, // cancel() before an answer
    AddressRefused,   // the record given to connect() is not a valid one
    PeerSilent,       // nothing heard from a peer for longer than the silence limit
    PeerRestarted,    // the peer's port now answers with another nonce
};

enum class UdpSendResult {
    Sent,
    Blocked,     // dropped by the blocking test setting
    TooLarge,    // above kUdpMaxPayload; nothing sent
    UnknownPeer, // no such handle
    Failed,      // the socket refused it
};

// How an endpoint reports. Called only from inside UdpEndpoint::poll, on the polling thread; the
// listener may call back into the endpoint (send, close, connect, cancel) but not destroy it.
class UdpEndpointListener {
public:
    virtual ~UdpEndpointListener() = default;
    virtual void onConnectDone(u32 sequence, s32 peer) = 0;
    virtual void onConnectFailed(u32 sequence, UdpError error) = 0;
    // Only for handles the listener has seen (a finished connect or a datagram).
    virtual void onPeerLost(s32 peer, UdpError error) = 0;
    // `data` is valid only during the call.
    virtual void onDatagram(s32 peer, const u8* data, u32 size) = 0;
};

struct UdpEndpointConfig {
    Ipv4Endpoint local{kIpv4Loopback, 0}; // port 0: a free one
    u64 nonce = 0;                        // 0: a random non-zero one
    u32 silenceLimitMs = 60000;
    std::function<u64()> clock; // milliseconds; empty: the steady clock
};

// A peer-to-peer datagram endpoint over one IPv4 datagram socket. A peer is known by a handle
// (1 and up, never reused) from the moment its HELLO or HELLO-ACK arrives; both sides of a link
// get one, whichever side connected. Everything runs on the thread that polls it.
class UdpEndpoint {
public:
    struct Counters {
        u64 sent = 0;     // datagrams handed to the socket
        u64 received = 0; // datagrams read from the socket
        u64 blocked = 0;  // datagrams dropped by the blocking setting, either way
        u64 refused = 0;  // received datagrams that were malformed, stale or from no known peer
    };

    // Binds a socket of `stack` to `config.local`; null when no socket could be opened or bound.
    static std::unique_ptr<UdpEndpoint> open(NetStack& stack, UdpEndpointConfig config);
    ~UdpEndpoint();
    UdpEndpoint(const UdpEndpoint&) = delete;
    UdpEndpoint& operator=(const UdpEndpoint&) = delete;

    void setListener(UdpEndpointListener* listener) { mpListener = listener; }
    // The record others reach this endpoint by: its bound end point and nonce.
    const UdpAddress& address() const { return mAddress; }
    void addressRecord(u8* record) const { writeUdpAddress(mAddress, record); }

    // Reads every waiting datagram, says HELLO where due, ends connect tasks and loses silent peers.
    void poll();
    // Waits up to `timeoutMs` for a datagram to be waiting (a poll would then have work).
    bool waitReadable(u32 timeoutMs);

    // Peer -1: every peer (blocked ones skipped, still Sent). TooLarge sends nothing to anyone.
    UdpSendResult send(s32 peer, const u8* data, u32 size);
    // Forgets the peer; its later datagrams are refused until it says HELLO again.
    void close(s32 peer);
    // Starts saying HELLO to the peer of the record (kUdpAddressSize bytes, copied). The task's
    // sequence number, never 0; it ends at a later poll with onConnectDone or onConnectFailed.
    u32 connect(const u8* record);
    void cancel(u32 sequence);

    void setSilenceLimit(u32 ms) { mSilenceLimitMs = ms; }
    u32 silenceLimit() const { return mSilenceLimitMs; }

    // The test setting: drops every datagram to or from `peer`, as a broken link would.
    void setBlocked(const Ipv4Endpoint& peer, bool blocked);
    bool isBlocked(const Ipv4Endpoint& peer) const;

    // The end point behind a handle; false for no such peer.
    bool peerEndpoint(s32 peer, Ipv4Endpoint* out) const;
    u32 peerCount() const { return static_cast<u32>(mPeers.size()); }
    u32 pendingConnects() const { return static_cast<u32>(mTasks.size()); }
    const Counters& counters() const { return mCounters; }

private:
    struct Peer {
        s32 handle = 0;
        Ipv4Endpoint endpoint;
        u64 nonce = 0;
        u64 lastHeard = 0;
        bool announced = false; // the listener has seen the handle
    };
    struct Task {
        u32 sequence = 0;
        UdpAddress target;
        bool valid = false;
        bool cancelled = false;
        u64 start = 0;
        u64 nextHello = 0;
    };

    UdpEndpoint(std::unique_ptr<UdpSocket> socket, UdpEndpointConfig config, const Ipv4Endpoint& bound);

    u64 now() const;
    void receive(const u8* data, u32 size, const Ipv4Endpoint& from);
    void onHello(const Ipv4Endpoint& from, u64 nonce, u64 target);
    void onHelloAck(const Ipv4Endpoint& from, u64 nonce, u64 target);
    void onData(const Ipv4Endpoint& from, u64 nonce, const u8* data, u32 size);
    // The handle of the peer at `from` with `nonce`, made when new; one with an old nonce there is
    // lost first. Refreshes the peer's silence clock.
    s32 admit(const Ipv4Endpoint& from, u64 nonce);
    Peer* findPeer(s32 handle);
    Peer* findPeer(const Ipv4Endpoint& endpoint);
    void sendControl(u8 kind, const Ipv4Endpoint& to, u64 target);
    bool sendWire(const u8* data, u32 size, const Ipv4Endpoint& to);
    void updateTasks(u64 time);
    void loseSilentPeers(u64 time);

    std::unique_ptr<UdpSocket> mpSocket;
    std::function<u64()> mClock;
    UdpAddress mAddress;
    u32 mSilenceLimitMs;
    UdpEndpointListener* mpListener = nullptr;
    std::vector<Peer> mPeers;
    std::vector<Task> mTasks;
    std::vector<Ipv4Endpoint> mBlocked;
    std::vector<u8> mPacket; // the datagram being read
    s32 mNextHandle = 1;
    u32 mNextSequence = 1;
    Counters mCounters;
};

} // namespace port
