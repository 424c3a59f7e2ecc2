#pragma once

#include "engine/core/memory/allocator.h"
#include "engine/network/block_pool.h"
#include "engine/network/net_clock.h"
#include "engine/network/net_packet.h"
#include "engine/network/net_stream.h"
#include "engine/network/protocol.h"
#include "engine/network/route.h"
#include "engine/network/tests/net_test_bytes.h"
#include "port/sys/clock.h"
#include "port/sys/sync.h"

#include <gtest/gtest.h>

#include <vector>

namespace protocol_test {

// The network clock driven by the test: the system timer is replaced while this lives, and the
// network clock moves only through advance().
class NetworkTime {
public:
    NetworkTime() {
        mHooks.milliseconds = [](void* user) { return static_cast<NetworkTime*>(user)->mNow; };
        mHooks.user = this;
        port::installClockHooks(&mHooks);
        netTickUpdate();
        // Start well past 0 and 1, which the acknowledgement timer reserves.
        advance(10000);
    }
    ~NetworkTime() { port::installClockHooks(nullptr); }
    NetworkTime(const NetworkTime&) = delete;
    NetworkTime& operator=(const NetworkTime&) = delete;

    void advance(u32 ms) {
        mNow += ms;
        netTickUpdate();
    }

private:
    u32 mNow = 0;
    port::ClockHooks mHooks;
};

struct Delivered {
    u32 kind;
    s32 route;
    std::vector<u8> bytes;
};

// A session of 16 routes over a pool of its own that records what it is handed.
class FakeSession final : public nNetwork::ProtocolSession {
public:
    explicit FakeSession(u32 poolBytes = 1u << 20) { pool.create(staticDefaultAllocator(), poolBytes); }

    bool deliverLocal(u32 kind, s32 route, const u8* data, u32 size) override {
        if (refuses)
            return false;
        delivered.push_back(Delivered{kind, route, std::vector<u8>(data, data + size)});
        return true;
    }
    nNetwork::Route* route(s32 index) override { return index >= 0 && index < 16 ? &routes[index] : nullptr; }
    nNetwork::BlockPool* blockPool() override { return &pool; }
    void setMemberTag(s32 member, u32 tag) override { tags.push_back({member, tag}); }

    nNetwork::BlockPool pool; // first: the protocols' queues give their blocks back into it
    nNetwork::Route routes[16];
    std::vector<Delivered> delivered;
    std::vector<std::pair<s32, u32>> tags;
    bool refuses = false;
};

// Sends as the transport does: under the route's lock.
inline bool lockedSend(nNetwork::Protocol& protocol, FakeSession& session, const std::vector<u8>& data,
                       s32 route, u32 options, u32 kind = 1, u32 tag = 0) {
    port::ScopedLock guard(session.routes[route].lock());
    return protocol.send(data.data(), static_cast<u32>(data.size()), route, options, kind, tag);
}

// One finished datagram carrying the protocol's block for `route`, or empty when it wrote nothing.
inline std::vector<u8> writeDatagram(nNetwork::Protocol& protocol, s32 route, nNetwork::Route* record,
                                     u32 capacity = NetPacketWriter::kDatagramMax) {
    NetPacketWriter writer(capacity);
    NetChannelBlock block;
    block.mFlags = 0;
    block.mSequence = 1;
    if (!block.reserve(writer.headerStream()))
        return {};
    writer.beginBlock();
    const s32 room = writer.freeSpace();
    if (!protocol.write(route, &writer, room > 0 ? static_cast<u32>(room) : 0, record))
        return {};
    block.setDataLength(writer.headerWritten());
    if (!block.write(writer.headerStream()))
        return {};
    writer.setPadValue(0x5EED1234u);
    const u32 length = finishPacket(writer, NetPacketKey());
    return std::vector<u8>(writer.data(), writer.data() + length);
}

// Verifies a datagram and hands its block to the protocol; false when anything stopped it.
inline bool receiveDatagram(nNetwork::Protocol& protocol, s32 route, std::vector<u8> bytes) {
    NetPacketReader reader(bytes.data(), static_cast<u32>(bytes.size()));
    if (!verifyPacket(reader, NetPacketKey()))
        return false;
    while (reader.remaining() >= 8) {
        NetChannelBlock block;
        if (!block.read(reader.blockStream()) ||
            !nNetwork::receiveChannelBlock(protocol, route, reader, block))
            return false;
    }
    return true;
}

using net_test::pattern;

} // namespace protocol_test
