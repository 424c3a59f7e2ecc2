// Feeds arbitrary datagrams to the session layer's receive path: verifyPacket (its tag check is
// bypassed in fuzz builds, so the descrambled bytes reach the readers), the block headers and every
// channel protocol's receive. Nothing may read outside the datagram, and every delivered message
// must have a kind of 0-15 and at most 16384 bytes.
#include "engine/core/memory/allocator.h"
#include "engine/network/block_pool.h"
#include "engine/network/net_packet.h"
#include "engine/network/net_stream.h"
#include "engine/network/protocol.h"
#include "engine/network/route.h"
#include "fuzz/seed_writer.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

class FuzzSession final : public nNetwork::ProtocolSession {
public:
    FuzzSession() { pool.create(staticDefaultAllocator(), 1u << 20); }

    bool deliverLocal(u32 kind, s32 route, const u8* data, u32 size) override {
        if (kind > 15 || route < 0 || route > 15 || size > nNetwork::ProtocolStandard::kMessageMax ||
            (size > 0 && data == nullptr))
            std::abort();
        // Touch every byte, so a delivery from outside the buffers shows.
        u32 sum = 0;
        for (u32 i = 0; i < size; ++i)
            sum += data[i];
        mSum += sum;
        return (sum & 7) != 0;
    }
    nNetwork::Route* route(s32 index) override { return index >= 0 && index < 16 ? &routes[index] : nullptr; }
    nNetwork::BlockPool* blockPool() override { return &pool; }
    void setMemberTag(s32 member, u32) override {
        if (member < 0 || member > 15)
            std::abort();
    }

    nNetwork::BlockPool pool;
    nNetwork::Route routes[16];
    u32 mSum = 0;
};

// Channels as the session lays them out, with a Minimum and a Broadcast in the two free ones.
struct Channels {
    Channels() : common(false, 1), system(true, 0) {
        for (nNetwork::Protocol* protocol : all())
            protocol->setSession(&session);
    }
    std::vector<nNetwork::Protocol*> all() { return {&common, &minimum, &broadcast, &system}; }

    FuzzSession session;
    nNetwork::ProtocolStandard common;
    nNetwork::ProtocolMinimum minimum;
    nNetwork::ProtocolBroadcast broadcast;
    nNetwork::ProtocolStandard system;
};

Channels& channels() {
    static Channels* instance = new Channels();
    return *instance;
}

// A finished datagram carrying one block of `channel`'s data written by `protocol`.
std::vector<u8> datagramFrom(nNetwork::Protocol& protocol, u32 channel, s32 route) {
    NetPacketWriter writer;
    NetChannelBlock block;
    block.mFlags = channel;
    block.mSequence = 1;
    block.reserve(writer.headerStream());
    writer.beginBlock();
    const s32 room = writer.freeSpace();
    if (protocol.write(route, &writer, static_cast<u32>(room), nullptr)) {
        block.setDataLength(writer.headerWritten());
        block.write(writer.headerStream());
    } else {
        block.write(writer.headerStream());
    }
    writer.setPadValue(0x01020304u);
    const u32 length = finishPacket(writer, NetPacketKey());
    return std::vector<u8>(writer.data(), writer.data() + length);
}

void writeSeeds(fuzzing::SeedWriter& seeds) {
    FuzzSession session;
    nNetwork::ProtocolStandard standard(false);
    nNetwork::ProtocolMinimum minimum;
    nNetwork::ProtocolBroadcast broadcast;
    for (nNetwork::Protocol* protocol : std::vector<nNetwork::Protocol*>{&standard, &minimum, &broadcast})
        protocol->setSession(&session);
    standard.openRoute(0);
    std::vector<u8> message(400);
    for (u32 i = 0; i < message.size(); ++i)
        message[i] = static_cast<u8>(i * 3 + 1);
    standard.send(message.data(), 400, 0, 0x0110, 1, 0x77);
    seeds.write("standard_reliable", datagramFrom(standard, 0, 0));
    standard.send(message.data(), 20, 0, 0x0005, 2, 0);
    seeds.write("standard_unreliable", datagramFrom(standard, 0, 0));
    minimum.send(message.data(), 30, 0, 0, 3, 0);
    seeds.write("minimum", datagramFrom(minimum, 1, 0));
    broadcast.send(message.data(), 100, 0, 0, 4, 0);
    broadcast.send(message.data(), 50, 0, 0, 5, 0);
    seeds.write("broadcast", datagramFrom(broadcast, 2, 0));
    seeds.write("keep_alive", datagramFrom(broadcast, 2, 0));
    standard.closeRoute(0);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzing::writeSeedsWhenAsked(&writeSeeds);
    setPacketTagCheckBypassed(true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096)
        return 0;
    // A copy of exactly the input's size, so a read past the datagram is caught.
    std::unique_ptr<u8[]> bytes(new u8[size > 0 ? size : 1]);
    if (size > 0)
        std::memcpy(bytes.get(), data, size);
    Channels& c = channels();
    for (s32 route = 0; route < 16; ++route) {
        c.session.routes[route].reset();
        c.session.routes[route].mMemberIndex = route;
    }
    // Route 15 stays closed: its chunks must be passed over.
    for (s32 route = 0; route < 15; ++route) {
        c.common.openRoute(route);
        c.system.openRoute(route);
    }
    const s32 route = size > 0 ? data[0] % 16 : 0;

    NetPacketReader reader(bytes.get(), static_cast<u32>(size));
    if (verifyPacket(reader, NetPacketKey())) {
        std::vector<nNetwork::Protocol*> protocols = c.all();
        while (reader.remaining() >= 8) {
            NetChannelBlock block;
            if (!block.read(reader.blockStream()))
                break;
            if (!nNetwork::receiveChannelBlock(*protocols[block.mFlags & NetChannelBlock::kChannelMask],
                                               route, reader, block))
                break;
            if (reader.remaining() < 0)
                std::abort();
        }
    }
    for (s32 r = 0; r < 16; ++r) {
        c.common.closeRoute(r);
        c.system.closeRoute(r);
    }
    if (c.session.pool.freeCount() != c.session.pool.blockCount())
        std::abort();
    return 0;
}
