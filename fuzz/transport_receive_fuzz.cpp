// Feeds arbitrary datagrams to a session's transport from one of three peers: the block headers,
// the path and hop checks, the relay queues and every channel protocol's receive, then a frame's
// sending, which drains the relay queues. Nothing may read outside the datagram, no member index
// outside 0-15 may be used, and no datagram sent may pass 512 bytes.
//
// The first input byte picks the sender (its low two bits; 3 is no peer of ours).
#include "engine/core/math/random.h"
#include "engine/core/memory/allocator.h"
#include "engine/network/block_pool.h"
#include "engine/network/net_buffer.h"
#include "engine/network/net_packet.h"
#include "engine/network/protocol.h"
#include "engine/network/route.h"
#include "engine/network/session_database.h"
#include "engine/network/transport.h"
#include "fuzz/seed_writer.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace transport_fuzz {

// Keys start at 0x2000 for member 0, so none of them is 0, the destination that the broadcast seed
// carries.
constexpr u32 keyOf(s32 member) {
    return 0x2000u + static_cast<u32>(member);
}

class FuzzSession final : public nNetwork::TransportSession {
public:
    // The index given to addSelf and the one behind mSelfKey must agree: this machine is member 1
    // with key 0x2001, and the seeds address it by that key.
    FuzzSession() {
        pool.create(staticDefaultAllocator(), 1u << 20);
        const u8 id[3] = {0x51, 0x02, 0x03};
        uniqueId.set(2, id, sizeof(id));
        db.mSelfKey = keyOf(1);
        NetMemberRecord record;
        db.addSelf(1, record);
    }

    // Checks what a protocol hands up: kind and route within 0-15, size within one standard
    // message, null data only with size 0. A breach aborts, which the fuzzer reports as a crash.
    bool deliverLocal(u32 kind, s32 route, const u8* data, u32 size) override {
        if (kind > 15 || route < 0 || route > 15 || size > nNetwork::ProtocolStandard::kMessageMax ||
            (size > 0 && data == nullptr))
            std::abort();
        // Reads the whole message, so a size that runs past the memory behind data shows under a
        // memory checker.
        u32 sum = 0;
        for (u32 i = 0; i < size; ++i)
            sum += data[i];
        mSum += sum;
        return true;
    }
    nNetwork::Route* route(s32 index) override { return db.route(index); }
    nNetwork::BlockPool* blockPool() override { return &pool; }
    void setMemberTag(s32 member, u32) override {
        if (member < 0 || member > 15)
            std::abort();
    }
    nNetwork::SessionDatabase* database() override { return &db; }
    u32 nextRandom() override { return random.next(); }
    const DvNetUniqueId& selfUniqueId() override { return uniqueId; }
    const NetPacketConfig* packetConfig() override { return nullptr; }
    u32 driverState() override { return 0; }
    void sendDatagram(s32, const u8* data, u32 size) override {
        if (size > NetPacketWriter::kDatagramMax || data == nullptr)
            std::abort();
    }
    // The count is tested before the loop, so a wild one aborts here instead of walking past the
    // end of path.
    void setForwardList(s32 route, s32 via, u32, const s32* path, u32 count) override {
        if (route < 0 || route > 15 || via < 0 || via > 15 || count > 15)
            std::abort();
        for (u32 i = 0; i < count; ++i)
            if (path[i] < 0 || path[i] > 15)
                std::abort();
    }

    nNetwork::BlockPool pool;
    nNetwork::SessionDatabase db;
    XorShiftRandom random;
    DvNetUniqueId uniqueId;
    u32 mSum = 0;
};

// This machine is member 1: member 0 and member 2 are direct peers, member 3 is reached through 2.
struct Setup {
    // The slots are the channel numbers that header() puts in mFlags. The standard protocol fills
    // slots 0 and 3, once with each value of its flag.
    Setup() {
        transport.setProtocol(0, new nNetwork::ProtocolStandard(false));
        transport.setProtocol(1, new nNetwork::ProtocolMinimum());
        transport.setProtocol(2, new nNetwork::ProtocolBroadcast());
        transport.setProtocol(3, new nNetwork::ProtocolStandard(true));
        transport.setSession(&session);
    }

    void resetRoutes() {
        struct Peer {
            s32 member;
            s32 peerId;
            s32 direct;
        };
        // A peerId of -1 marks a member without a link of its own, and direct is a route index,
        // not a member: member 3 sits on route 2 and goes out by route 1, which is member 2's.
        const Peer peers[] = {{0, 0, 0}, {2, 2, 1}, {3, -1, 1}};
        for (s32 index = 0; index < 3; ++index) {
            // Closing comes before the fields are overwritten and opening after they are all set,
            // so the transport never opens a half-filled route.
            transport.closeRoute(index);
            nNetwork::Route& route = *session.db.route(index);
            route.reset();
            route.mCookie = 0x40u + static_cast<u32>(index);
            route.mConnecting = peers[index].peerId >= 0;
            route.mEstablished = index != 1; // route 1 still speaks in unique ids
            route.mPeerId = peers[index].peerId;
            route.mPeerKey = keyOf(peers[index].member);
            const u8 id[3] = {0x51, static_cast<u8>(peers[index].member), 0x03};
            route.mPeerUniqueId.set(2, id, sizeof(id));
            route.mMemberIndex = peers[index].member;
            route.mDirectIndex = peers[index].direct;
            // Only route 2 has a forward path, one entry long. mForward holds member indices, so
            // its 2 is member 2, the same neighbour that mDirectIndex gives as route 1.
            route.mForwardNum = index == 2 ? 1 : 0;
            route.mForward[0] = 2;
            session.db.member(peers[index].member)->mRouteIndex = index;
            transport.openRoute(index);
        }
    }

    FuzzSession session;
    nNetwork::Transport transport;
};

Setup& setup() {
    // Made on the first call and never deleted, so one transport serves the whole run; resetRoutes
    // has to run before each input.
    static Setup* instance = new Setup();
    return *instance;
}

// Takes the blocks by value, because each header has its data length filled in on the way.
std::vector<u8> datagram(std::vector<std::pair<NetChannelBlock, std::vector<u8>>> blocks) {
    NetPacketWriter writer;
    for (auto& [header, data] : blocks) {
        // Room for the header is set aside first and the header itself written last, when its data
        // length is known.
        header.reserve(writer.headerStream());
        writer.beginBlock();
        writer.headerStream()->write(data.data(), static_cast<u32>(data.size()));
        header.setDataLength(static_cast<u32>(data.size()));
        header.write(writer.headerStream());
    }
    writer.setPadValue(0x0A0B0C0Du);
    const u32 length = finishPacket(writer, NetPacketKey());
    return std::vector<u8>(writer.data(), writer.data() + length);
}

// In the seeds, hops is the number of route entries still to pass: {1, 2} goes with 2 at the first
// relay, {2} with 0 on arrival. Callers must keep the entries within mRouteEntries, as the loop
// does not test the bound.
NetChannelBlock header(u32 channel, u32 sequence, u32 source, u32 destination, std::vector<u32> entries,
                       u32 hops) {
    NetChannelBlock block;
    block.mFlags = channel;
    block.mSequence = sequence;
    block.mSourceKey = source;
    block.mDestinationKey = destination;
    for (u32 entry : entries)
        block.mRouteEntries[block.mRouteCount++] = entry;
    block.mHops = hops;
    return block;
}

void writeSeeds(fuzzing::SeedWriter& seeds) {
    const std::vector<u8> data = {0x01, 0x02, 0x03, 0x04, 0x05};
    seeds.write("direct", datagram({{header(1, 1, keyOf(0), keyOf(1), {}, 0), data}}), 0);
    seeds.write("broadcast", datagram({{header(2, 1, keyOf(0), 0, {}, 0), {0x04, 0x02, 0xAA, 0xBB}}}), 0);
    // Goes from member 0 to member 2 with this machine, entry 1, as the relay.
    seeds.write("relay_through", datagram({{header(1, 2, keyOf(0), keyOf(2), {1}, 1), data}}), 0);
    seeds.write("relay_two_hops", datagram({{header(1, 3, keyOf(0), keyOf(3), {1, 2}, 2), data}}), 0);
    // Member 3 has no direct link, so its block comes in from sender 2, the relay named in its
    // route.
    seeds.write("relayed_arrival", datagram({{header(1, 4, keyOf(3), keyOf(1), {2}, 0), data}}), 2);
}

} // namespace transport_fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzing::writeSeedsWhenAsked(&transport_fuzz::writeSeeds);
    // A mutated datagram hardly ever carries a matching tag; with the check on, nearly all input
    // would stop there and the block parsing would go untested.
    setPacketTagCheckBypassed(true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 4096)
        return 0;
    transport_fuzz::Setup& s = transport_fuzz::setup();
    s.resetRoutes();
    const s32 sender = data[0] & 3;
    // A copy of exactly the datagram's size, so a read past it is caught.
    const size_t length = size - 1;
    // At least one byte is allocated, so an empty datagram (input size 1) still gets a pointer to
    // real storage, passed on with length 0.
    std::unique_ptr<u8[]> bytes(new u8[length > 0 ? length : 1]);
    if (length > 0)
        std::memcpy(bytes.get(), data + 1, length);
    s.transport.receivePacket(bytes.get(), static_cast<u32>(length), sender);
    s.transport.update();
    return 0;
}
