#pragma once

// What both ends of netprobe share: one route of a ProtocolStandard carried by datagrams over a UDP
// socket, the seeded messages and the digest of a message stream.

#include "engine/core/math/random.h"
#include "engine/network/block_pool.h"
#include "engine/network/net_packet.h"
#include "engine/network/protocol.h"
#include "engine/network/route.h"
#include "port/net/net_stack.h"
#include "tools/netprobe/latency_log.h"

#include <functional>
#include <vector>

namespace netprobe {

// Message kinds: the data, and the end marker that follows the last of it.
inline constexpr u32 kDataKind = 1;
inline constexpr u32 kEndKind = 15;

// Each chunk goes four times before it waits for its resend delay. The receiver takes chunks only
// in order, so a missing one stalls the stream behind it for the delay, and the chunks after it
// are resent one copy each; at a tenth lost, four copies keep such stalls rare.
inline constexpr u32 kProbeRedundancy = 3;

// Messages are drawn 1 to this many bytes long.
inline constexpr u32 kMessageSizeMax = nNetwork::ProtocolStandard::kMessageMax;

// The CRC-32 (reflected 0xEDB88320, started at and finished with all ones) over every message taken
// as its length (4 bytes, big-endian) followed by its bytes, so the order and the cuts between
// messages count as much as their bytes.
class StreamDigest {
public:
    void add(const u8* data, u32 size);
    u32 messages() const { return mMessages; }
    u64 bytes() const { return mBytes; }
    u32 crc() const { return ~mCrc; }

private:
    u32 mMessages = 0;
    u64 mBytes = 0;
    u32 mCrc = 0xFFFFFFFFu;
};

// The sender's messages: each 1 to 16384 bytes, sizes and contents drawn from the seed.
class MessageSource {
public:
    explicit MessageSource(u32 seed) : mRandom(seed) {}
    std::vector<u8> next();

private:
    XorShiftRandom mRandom;
};

// The end marker's 16 bytes: the sender's message count, byte count and stream CRC, big-endian.
struct EndMarker {
    static constexpr u32 kSize = 16;

    u32 messages = 0;
    u64 bytes = 0;
    u32 crc = 0;

    static EndMarker of(const StreamDigest& digest) {
        return {digest.messages(), digest.bytes(), digest.crc()};
    }
    std::vector<u8> encode() const;
    // False for anything but 16 bytes.
    static bool decode(const u8* data, u32 size, EndMarker* out);
    friend bool operator==(const EndMarker&, const EndMarker&) = default;
};

// Datagram counts of one link.
struct LinkCounts {
    u64 written = 0;  // datagrams the protocol filled
    u64 dropped = 0;  // of those, thrown away on purpose
    u64 unsent = 0;   // of those, refused by the socket (full or failed): lost like a dropped one
    u64 received = 0; // verified datagrams from the peer
    u64 refused = 0;  // datagrams that failed the tag check or were cut short
    u64 foreign = 0;  // verified datagrams from another end point
    u64 resends = 0;  // chunk sends past a chunk's first send and its redundant copies
};

// One route (route 0, channel 0) of a ProtocolStandard over `socket`. The socket stays the caller's.
// One thread.
class ProbeLink final : public nNetwork::ProtocolSession {
public:
    static constexpr u32 kChannel = 0;

    // Every message the protocol completes goes to `delivery`.
    using Delivery = std::function<void(u32 kind, const u8* data, u32 size)>;

    ProbeLink(port::UdpSocket& socket, Delivery delivery);
    ~ProbeLink() override;
    ProbeLink(const ProbeLink&) = delete;
    ProbeLink& operator=(const ProbeLink&) = delete;

    // Throws away `fraction` (0-1) of the datagrams written, drawn from `seed`.
    void setDrop(f64 fraction, u32 seed);
    // The one end point datagrams go to and are taken from; until it is set, the first verified
    // datagram sets it.
    void setPeer(const port::Ipv4Endpoint& peer);
    bool hasPeer() const { return mHasPeer; }

    // Queues one reliable message of 1 to 16384 bytes; false when the protocol refused it.
    bool send(const void* data, u32 size, u32 kind);
    // Bytes waiting in the route's queue, sent or not, until they are acknowledged.
    u32 queuedBytes() { return mProtocol.queue(0).length(); }
    // Everything queued has been acknowledged.
    bool isAcknowledged() { return mProtocol.queue(0).count() == 0; }
    // The route's reliable sequences: the oldest chunk not yet acknowledged, and the next to queue.
    u16 headSequence() { return mProtocol.queue(0).mHeadSequence; }
    u16 tailSequence() { return mProtocol.queue(0).mTailSequence; }

    // The pass's clock step: the network clock, the route's statistics and the protocol's update.
    void tick();
    // Writes up to `max` datagrams to the peer while the protocol has something to send; the count.
    u32 flush(u32 max);
    // Reads every waiting datagram and hands the peer's to the protocol; the count from the peer.
    u32 drain();

    const LinkCounts& counts() const { return mCounts; }

    // ProtocolSession.
    bool deliverLocal(u32 kind, s32 route, const u8* data, u32 size) override;
    nNetwork::Route* route(s32 index) override { return index == 0 ? &mRoute : nullptr; }
    nNetwork::BlockPool* blockPool() override { return &mPool; }
    void setMemberTag(s32, u32) override {}

private:
    // The chunks of one written block: counts each reliable chunk's sends by its position.
    void noteChunks(const u8* data, u32 size);
    // One finished datagram into `out`; false when the protocol had nothing to write.
    bool writeDatagram(std::vector<u8>& out);
    void receiveDatagram(u8* data, u32 size);

    port::UdpSocket& mSocket;
    Delivery mDelivery;
    // First: the protocol's queues give their blocks back into it when they go.
    nNetwork::BlockPool mPool;
    nNetwork::Route mRoute;
    nNetwork::ProtocolStandard mProtocol;
    NetPacketKey mKey;
    port::Ipv4Endpoint mPeer;
    bool mHasPeer = false;
    f64 mDrop = 0.0;
    XorShiftRandom mDropRandom;
    XorShiftRandom mPadRandom;
    u64 mLastTick = 0;
    // Sends of each reliable position so far, by position unwrapped from its 16 bits.
    std::vector<u8> mChunkSends;
    u64 mLastPosition = 0;
    LinkCounts mCounts;
};

// The sender's stream: `messages` seeded messages, then the end marker.
class MessageStream {
public:
    MessageStream(u32 seed, u32 messages) : mSource(seed), mMessages(messages) {}

    // Queues the next messages (then the marker) while fewer than `room` bytes wait unacknowledged.
    // False when the protocol refused one: the stream then has a hole no resend fills.
    // Each queued message goes into `latencies`, when given, at `nowMs`.
    bool fill(ProbeLink& link, u32 room, LatencyLog* latencies = nullptr, u64 nowMs = 0);
    bool isAllQueued() const { return mEndQueued; }
    const StreamDigest& digest() const { return mDigest; }

private:
    MessageSource mSource;
    u32 mMessages;
    StreamDigest mDigest;
    bool mEndQueued = false;
};

// The listener's check of what arrives: data until the end marker, then the marker's verdict.
class StreamCheck {
public:
    // The link's delivery.
    void deliver(u32 kind, const u8* data, u32 size);

    bool hasEnded() const { return mEnded; }
    // Ended with a marker that matches the data, and nothing but data before it or after it.
    bool isWhole() const { return mEnded && mMatched && mStray == 0; }
    const StreamDigest& digest() const { return mDigest; }
    // The marker as it came (zeros when it was malformed or has not come).
    const EndMarker& marker() const { return mMarker; }
    // Messages of another kind, or any after the marker.
    u32 strayMessages() const { return mStray; }

private:
    StreamDigest mDigest;
    EndMarker mMarker;
    bool mEnded = false;
    bool mMatched = false;
    u32 mStray = 0;
};

} // namespace netprobe
