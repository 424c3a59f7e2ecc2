#pragma once

#include "engine/core/math/random.h"
#include "engine/network/net_buffer.h"
#include "engine/network/session_database.h"
#include "engine/network/tests/protocol_test_support.h"
#include "engine/network/transport.h"

#include <deque>
#include <memory>
#include <set>
#include <utility>
#include <vector>

namespace transport_test {

using protocol_test::NetworkTime;

// A channel protocol that writes what the test queued, one message a block when it fits the room,
// and records every block it is handed.
class ScriptProtocol final : public nNetwork::Protocol {
public:
    ScriptProtocol(bool isSystem, bool isBroadcast) : Protocol(isSystem, isBroadcast) {}

    bool send(const void* data, u32 size, s32 route, u32, u32, u32) override {
        ++sends;
        if (refuses)
            return false;
        const u8* bytes = static_cast<const u8*>(data);
        pending[route & 15].push_back(std::vector<u8>(bytes, bytes + size));
        return true;
    }
    bool write(s32 route, NetPacketWriter* writer, u32 room, nNetwork::Route*) override {
        std::deque<std::vector<u8>>& queue = pending[route & 15];
        rooms.push_back(room);
        if (queue.empty() || queue.front().size() > room)
            return false;
        writer->headerStream()->write(queue.front().data(), static_cast<u32>(queue.front().size()));
        queue.pop_front();
        wrote.push_back(route);
        return true;
    }
    bool receive(s32 route, NetPacketReader* reader) override {
        const s32 left = reader->remaining();
        const u8* start = reader->data() + reader->blockStream()->tell();
        received.push_back({route, std::vector<u8>(start, start + (left > 0 ? left : 0))});
        return true;
    }
    void openRoute(s32 route) override { opened.push_back(route); }
    void closeRoute(s32 route) override { closed.push_back(route); }
    void update() override { ++updates; }

    // What a broadcast protocol writes: one queue for all.
    void queueFor(s32 route, std::vector<u8> bytes) { pending[route & 15].push_back(std::move(bytes)); }

    std::deque<std::vector<u8>> pending[16];
    std::vector<std::pair<s32, std::vector<u8>>> received;
    std::vector<u32> rooms;
    std::vector<s32> wrote; // the route of every block written, in order
    std::vector<s32> opened;
    std::vector<s32> closed;
    u32 sends = 0;
    u32 updates = 0;
    bool refuses = false;
};

struct Datagram {
    s32 from;
    s32 to; // -1: every peer
    std::vector<u8> bytes;
};

// The session a transport runs under: its own database, pool and generator; datagrams go to an
// outbox the test or a hub empties.
class FakeTransportSession final : public nNetwork::TransportSession {
public:
    explicit FakeTransportSession(s32 self) : selfId(self), random(0x1234u + static_cast<u32>(self)) {
        pool.create(staticDefaultAllocator(), 1u << 20);
        const u8 idBytes[4] = {0xA0, static_cast<u8>(self), 0x5C, 0x01};
        uniqueId.set(2, idBytes, sizeof(idBytes));
        db.mSelfKey = keyOf(self);
        NetMemberRecord record;
        db.addSelf(self, record);
    }

    static u32 keyOf(s32 node) { return 0x1000u + static_cast<u32>(node); }

    bool deliverLocal(u32 kind, s32 route, const u8* data, u32 size) override {
        delivered.push_back(protocol_test::Delivered{kind, route, std::vector<u8>(data, data + size)});
        return true;
    }
    nNetwork::Route* route(s32 index) override { return db.route(index); }
    nNetwork::BlockPool* blockPool() override { return &pool; }
    void setMemberTag(s32, u32) override {}
    nNetwork::SessionDatabase* database() override { return &db; }
    u32 nextRandom() override { return random.next(); }
    const DvNetUniqueId& selfUniqueId() override { return uniqueId; }
    const NetPacketConfig* packetConfig() override { return nullptr; }
    u32 driverState() override { return state; }
    void sendDatagram(s32 peer, const u8* data, u32 size) override {
        outbox.push_back(Datagram{selfId, peer, std::vector<u8>(data, data + size)});
    }
    void setForwardList(s32 route, s32 via, u32, const s32* path, u32 count) override {
        forwardLists.push_back({route, via, std::vector<s32>(path, path + count)});
    }

    struct ForwardList {
        s32 route;
        s32 via;
        std::vector<s32> path;
    };

    s32 selfId;
    nNetwork::BlockPool pool; // before the database: nothing of the database holds blocks
    nNetwork::SessionDatabase db;
    XorShiftRandom random;
    DvNetUniqueId uniqueId;
    u32 state = 0;
    std::vector<Datagram> outbox;
    std::vector<ForwardList> forwardLists;
    std::vector<protocol_test::Delivered> delivered;
};

// One member's session with its transport, a plain protocol on channel 0 and a broadcast one on 3.
struct Node {
    explicit Node(s32 self) : session(self) {
        transport.setProtocol(0, plain = new ScriptProtocol(false, false));
        transport.setProtocol(3, broadcast = new ScriptProtocol(false, true));
        transport.setSession(&session);
    }

    // Route `index` to `peer` straight over the endpoint, connected and established.
    nNetwork::Route& connect(s32 index, s32 peer) {
        nNetwork::Route& route = *session.db.route(index);
        route.mCookie = 0x100u + static_cast<u32>(index);
        route.mConnecting = true;
        route.mEstablished = true;
        route.mPeerId = peer;
        route.mPeerKey = FakeTransportSession::keyOf(peer);
        route.mDirectIndex = index;
        route.mMemberIndex = peer;
        route.mForwardNum = 0;
        session.db.member(peer)->mRouteIndex = index;
        transport.openRoute(index);
        return route;
    }

    FakeTransportSession session;
    nNetwork::Transport transport;
    ScriptProtocol* plain = nullptr;
    ScriptProtocol* broadcast = nullptr;
};

// Nodes joined on a virtual clock: node n is peer n of every other; a blocked pair drops both ways.
class Hub {
public:
    explicit Hub(u32 count) {
        for (u32 i = 0; i < count; ++i)
            nodes.push_back(std::make_unique<Node>(static_cast<s32>(i)));
    }

    Node& operator[](u32 i) { return *nodes[i]; }
    void block(s32 a, s32 b) {
        blocked.insert({a, b});
        blocked.insert({b, a});
    }

    // Every datagram waiting goes to its receivers; ones sent while delivering wait a pump.
    void pump() {
        std::vector<Datagram> all;
        for (auto& node : nodes) {
            for (Datagram& d : node->session.outbox)
                all.push_back(std::move(d));
            node->session.outbox.clear();
        }
        for (Datagram& d : all) {
            for (u32 i = 0; i < nodes.size(); ++i) {
                const s32 to = static_cast<s32>(i);
                if (to == d.from || (d.to != -1 && d.to != to) || blocked.count({d.from, to}) != 0)
                    continue;
                if (lossPerMille != 0 && lossRandom.next() % 1000 < lossPerMille) {
                    ++dropped;
                    continue;
                }
                sent.push_back(d);
                nodes[i]->transport.onDatagram(d.from, d.bytes.data(), static_cast<u32>(d.bytes.size()));
            }
        }
    }

    // One frame: the clock moves, every transport updates, the traffic is delivered.
    void frame(NetworkTime& time, u32 ms = 16) {
        time.advance(ms);
        for (auto& node : nodes)
            node->transport.update();
        pump();
    }

    std::vector<std::unique_ptr<Node>> nodes;
    std::set<std::pair<s32, s32>> blocked;
    u32 lossPerMille = 0; // of every delivery, drawn from a seeded generator
    XorShiftRandom lossRandom{0xD20Fu};
    u32 dropped = 0;
    std::vector<Datagram> sent; // every delivery made
};

inline std::vector<u8> bytesOf(std::initializer_list<u8> list) {
    return std::vector<u8>(list);
}

} // namespace transport_test
