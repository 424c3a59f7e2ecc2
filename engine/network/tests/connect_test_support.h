/*
 * Runs real Connect, Transport and SessionDatabase objects against each other in memory. A node's
 * transport hands datagrams to its connection, which sends them through a hub endpoint; the hub
 * queues them and passes them to the receiving listeners on the next deliver(). Node is the
 * session those layers call back into, and it records what comes out of them. Mesh steps several
 * nodes frame by frame on one shared clock. Endpoints hold a reference to the hub, so the hub must
 * outlive them.
 */
#pragma once

#include "engine/core/math/random.h"
#include "engine/network/block_pool.h"
#include "engine/network/connect.h"
#include "engine/network/net_buffer.h"
#include "engine/network/net_callback.h"
#include "engine/network/protocol.h"
#include "engine/network/route.h"
#include "engine/network/session_database.h"
#include "engine/network/session_driver_object.h"
#include "engine/network/tests/protocol_test_support.h"
#include "engine/network/transport.h"

#include <deque>
#include <memory>
#include <set>
#include <utility>
#include <vector>

namespace connect_test {

using protocol_test::NetworkTime;

// Endpoints of one process joined in memory: endpoint n is peer n of every other, and an address
// record names its peer in byte 0. Connect tasks are answered at the next poll; a blocked pair
// neither connects nor carries datagrams.
class FakeP2pHub {
public:
    struct Datagram {
        s32 from;
        s32 to; // -1: every peer
        std::vector<u8> bytes;
    };

    class Endpoint final : public nNetwork::P2pEndpoint {
    public:
        Endpoint(FakeP2pHub& hub, s32 self) : mHub(hub), mSelf(self) {}
        // Empties the hub's slot, so deliver() and later connect tasks treat the node as gone.
        // This writes to the hub, which must still exist.
        ~Endpoint() override { mHub.mEndpoints[static_cast<u32>(mSelf)] = nullptr; }

        void poll() override {
            // Swapped out first, so a listener that calls connect() from its callback queues a
            // task for the next poll and does not change the vector being walked.
            std::vector<std::pair<u32, s32>> due;
            due.swap(mTasks);
            for (const auto& [sequence, peer] : due) {
                // Tested when the task is answered, not in connect(): a block or cancel made in
                // between still turns it into a failure.
                if (cancelled.count(sequence) != 0 || mHub.isBlocked(mSelf, peer) ||
                    mHub.endpoint(peer) == nullptr) {
                    ++failures;
                    if (listener() != nullptr)
                        listener()->onConnectFailed(sequence, DvNetObject::Fatal{-1, 0, 0});
                } else if (listener() != nullptr) {
                    listener()->onConnectDone(sequence, peer);
                }
            }
        }
        void send(s32 peer, const u8* data, u32 size) override {
            mHub.mInFlight.push_back(Datagram{mSelf, peer, std::vector<u8>(data, data + size)});
        }
        void close(s32 peer) override { closed.push_back(peer); }
        u32 connect(const u8* address) override {
            const u32 sequence = ++mHub.mNextSequence;
            mTasks.push_back({sequence, static_cast<s32>(address[0])});
            connects.push_back(static_cast<s32>(address[0]));
            return sequence;
        }
        // Only marks the task; the failure is reported by the next poll(). Marks are never
        // removed, which works because sequences only go up.
        void cancel(u32 sequence) override { cancelled.insert(sequence); }

        std::vector<s32> connects; // the peer of every connect task
        std::vector<s32> closed;
        std::set<u32> cancelled;
        u32 failures = 0;

    private:
        FakeP2pHub& mHub;
        s32 mSelf;
        std::vector<std::pair<u32, s32>> mTasks;
    };

    explicit FakeP2pHub(u32 count) : mEndpoints(count, nullptr) {}

    // The caller hands it to a connection, which owns it.
    Endpoint* make(s32 self) {
        Endpoint* endpoint = new Endpoint(*this, self);
        mEndpoints[static_cast<u32>(self)] = endpoint;
        return endpoint;
    }
    Endpoint* endpoint(s32 node) const {
        return node >= 0 && static_cast<u32>(node) < mEndpoints.size() ? mEndpoints[static_cast<u32>(node)]
                                                                       : nullptr;
    }
    void block(s32 a, s32 b) {
        mBlocked.insert({a, b});
        mBlocked.insert({b, a});
    }
    bool isBlocked(s32 a, s32 b) const { return mBlocked.count({a, b}) != 0; }

    // Every datagram in flight reaches its receivers; ones sent meanwhile wait for the next call.
    void deliver() {
        std::vector<Datagram> now;
        now.swap(mInFlight);
        for (const Datagram& d : now) {
            for (u32 i = 0; i < mEndpoints.size(); ++i) {
                const s32 to = static_cast<s32>(i);
                Endpoint* endpoint = mEndpoints[i];
                // The sender never hears itself, even on a send to -1. Blocking is tested here, so
                // it also stops a datagram already in flight when block() was called, and that one
                // is not counted in `dropped`.
                if (endpoint == nullptr || to == d.from || (d.to != -1 && d.to != to) ||
                    isBlocked(d.from, to))
                    continue;
                // Each receiver has its own draw, so one broadcast can reach some peers and miss
                // others. With lossPerMille at 50, remainders 0 to 49 are dropped, about 5
                // percent; at 0 nothing is drawn.
                if (lossPerMille != 0 && random.next() % 1000 < lossPerMille) {
                    ++dropped;
                    continue;
                }
                ++delivered;
                if (endpoint->listener() != nullptr)
                    endpoint->listener()->onDatagram(d.from, d.bytes.data(),
                                                     static_cast<u32>(d.bytes.size()));
            }
        }
    }

    u32 lossPerMille = 0;
    XorShiftRandom random{0x51Eu};
    // Counts receivers, not sends: one broadcast that reaches three peers adds 3.
    u32 delivered = 0;
    u32 dropped = 0;

private:
    std::vector<Endpoint*> mEndpoints;
    std::set<std::pair<s32, s32>> mBlocked;
    std::vector<Datagram> mInFlight;
    u32 mNextSequence = 0;
};

// A driver object that records what the connection tells it.
class RouteDriver final : public nNetwork::SessionDriverObject {
public:
    struct Lost {
        s32 route;
        DvNetObject::Fatal error;
    };

    void update() override {}
    void fillSessionInfo(nNetwork::NetSessionInfo*) override {}
    void setCanHost(bool) override {}
    void onRouteEstablished(u32 cookie, s32 route) override { established.push_back({cookie, route}); }
    void onRouteFailed(u32 cookie) override { failed.push_back(cookie); }
    void onRouteLost(s32 route, const DvNetObject::Fatal& error) override { lost.push_back({route, error}); }
    void onNotice(u32 value) override { notices.push_back(value); }
    void receive(s32, const u8*, u32) override {}
    bool create(const nNetwork::CreateOption&) override { return false; }
    bool search(const nNetwork::SearchOption&) override { return false; }
    bool join(const nNetwork::NetSessionInfo&) override { return false; }
    bool setLocked(bool) override { return false; }
    bool setOpen(bool) override { return false; }
    bool request(u32) override { return false; }

    std::vector<std::pair<u32, s32>> established;
    std::vector<u32> failed;
    std::vector<Lost> lost;
    std::vector<u32> notices;
};

inline DvNetUniqueId idOf(s32 node) {
    DvNetUniqueId id;
    // The node sits in byte 1, so idOf(3) is C0 03 7E 02. Only its low 8 bits are kept: nodes 256
    // apart would share an id.
    const u8 bytes[4] = {0xC0, static_cast<u8>(node), 0x7E, 0x02};
    id.set(2, bytes, sizeof(bytes));
    return id;
}

// One member's session layer below the session: database, pool, callback, a transport with the
// reliable system protocol on channel 3, and the connection over a hub endpoint (when given).
class Node final : public nNetwork::TransportSession,
                   public nNetwork::ConnectSession,
                   public nNetwork::CallbackOwner {
public:
    static u32 keyOf(s32 node) { return 0x2000u + static_cast<u32>(node); }

    Node(s32 self, FakeP2pHub* hub)
        : self(self), random(0x77u + static_cast<u32>(self)), uniqueId(idOf(self)) {
        pool.create(staticDefaultAllocator(), 1u << 20);
        db.mSelfKey = keyOf(self);
        db.ownConfig()[0] = static_cast<u8>(0x40 + self);
        // The node starts out in a session with itself as the sole member; admit() adds the
        // others.
        db.mState = nNetwork::SessionDatabase::kInSession;
        NetMemberRecord record;
        record.mIsValid = 1;
        record.mId = uniqueId;
        db.addSelf(self, record);
        callbacks.setOwner(this);
        transportLayer.setProtocol(3, system = new nNetwork::ProtocolStandard(true));
        transportLayer.setSession(this);
        connect.init(this);
        // Without a hub `endpoint` stays null. With one, the connection owns the endpoint and this
        // is only a borrowed pointer.
        if (hub != nullptr)
            connect.setEndpoint(endpoint = hub->make(self));
    }
    // Done in the body, while the database, transport, driver and pool are all alive; the members
    // are destroyed only after it.
    ~Node() override { connect.dropAllRoutes(); }

    // Opens a route to `peer` as the driver would.
    s32 open(s32 peer, u32 cookie) {
        const u8 address[nNetwork::Route::kAddressSize] = {static_cast<u8>(peer)};
        // A value other than -1, so a call that leaves the index unwritten can be told from one
        // that stores -1.
        s32 index = -2;
        connect.openRoute(cookie, idOf(peer), address, &index);
        return index;
    }
    // `peer` becomes a member over its route.
    void admit(s32 peer) {
        // Changes this node's database only; for mutual membership the peer needs its own admit().
        NetMemberRecord record;
        record.mIsValid = 1;
        record.mId = idOf(peer);
        db.addMember(peer, record);
    }
    nNetwork::Route* routeTo(s32 peer) {
        const DvNetUniqueId id = idOf(peer);
        const s32 index = db.findRouteByUniqueId(id);
        return index >= 0 ? db.route(index) : nullptr;
    }

    // ProtocolSession.
    bool deliverLocal(u32 kind, s32 route, const u8* data, u32 size) override {
        // Callback traffic goes on to the callback layer below; anything else is kept in
        // `delivered` for the test to read and reported as accepted.
        if (kind != nNetwork::ConnectSession::kCallbackKind) {
            delivered.push_back(protocol_test::Delivered{kind, route, std::vector<u8>(data, data + size)});
            return true;
        }
        const nNetwork::Route* record = db.route(route);
        return callbacks.deliver(kind, route, record != nullptr ? static_cast<s32>(record->mPeerKey) : -1,
                                 data, size);
    }
    nNetwork::Route* route(s32 index) override { return db.route(index); }
    nNetwork::BlockPool* blockPool() override { return &pool; }
    void setMemberTag(s32, u32) override {}
    // TransportSession.
    nNetwork::SessionDatabase* database() override { return &db; }
    u32 nextRandom() override { return random.next(); }
    const DvNetUniqueId& selfUniqueId() override { return uniqueId; }
    const NetPacketConfig* packetConfig() override { return nullptr; }
    u32 driverState() override { return nNetwork::kDriverInSession; }
    void sendDatagram(s32 peer, const u8* data, u32 size) override { connect.sendDatagram(peer, data, size); }
    void setForwardList(s32 route, s32 via, u32 cost, const s32* path, u32 count) override {
        connect.setForwardList(route, via, cost, path, count);
    }
    // ConnectSession.
    nNetwork::Transport* transport() override { return &transportLayer; }
    nNetwork::SessionDriverObject* driver() override { return &routeDriver; }
    nNetwork::Callback* callback() override { return &callbacks; }
    bool send(s32 destination, const u8* data, u32 size, u32 options, u32 kind) override {
        // Recorded before the range check, so refused sends show up in `sent` too. Destinations 0
        // to 15 pass, and true means handed to the transport, not delivered.
        sent.push_back({destination, std::vector<u8>(data, data + size)});
        if (destination < 0 || destination >= 16)
            return false;
        transportLayer.send(data, size, destination, options, kind, 0);
        return true;
    }
    u32 unresponsiveLimit() override { return limit; }
    void reportServiceError(const DvNetObject::Fatal& error) override { serviceErrors.push_back(error); }

    struct Sent {
        s32 destination;
        std::vector<u8> bytes;
    };

    s32 self;
    XorShiftRandom random;
    DvNetUniqueId uniqueId;
    nNetwork::BlockPool pool; // first in, last out: the others give blocks back to it
    nNetwork::SessionDatabase db;
    nNetwork::Callback callbacks;
    nNetwork::Transport transportLayer;
    nNetwork::ProtocolStandard* system = nullptr;
    RouteDriver routeDriver;
    nNetwork::Connect connect;
    FakeP2pHub::Endpoint* endpoint = nullptr;
    u32 limit = 10000;
    std::vector<Sent> sent;
    std::vector<DvNetObject::Fatal> serviceErrors;
    std::vector<protocol_test::Delivered> delivered;
};

// Nodes on one hub and one virtual clock.
struct Mesh {
    explicit Mesh(u32 count) : hub(count) {
        // Held by pointer because the layers keep the node's address; a Node moved by a growing
        // vector would leave them pointing at the old place.
        for (u32 i = 0; i < count; ++i)
            nodes.push_back(std::make_unique<Node>(static_cast<s32>(i), &hub));
    }
    Node& operator[](u32 i) { return *nodes[i]; }

    // One 16 ms frame: every connection's keep-alive pass and transport update, then the traffic.
    void frame() {
        // The clock moves once, before any node runs, so all nodes see the same time within a
        // frame.
        time.advance(16);
        for (auto& node : nodes) {
            node->callbacks.update();
            node->connect.update();
            node->transportLayer.update();
        }
        // Waits until every node has updated, so node 1 does not see node 0's traffic a frame
        // early. Replies sent during delivery stay queued until the next frame.
        hub.deliver();
    }
    // Frames until `done` holds or `limit` frames passed; whether it held.
    template <class Done> bool runUntil(Done done, u32 limit) {
        // The condition is tested before each frame and once after the last, so a limit of 0 still
        // tests it. A limit of 100 covers up to 1600 ms of virtual time.
        for (u32 i = 0; i < limit; ++i) {
            if (done())
                return true;
            frame();
        }
        return done();
    }

    // Members are destroyed from the last up: the nodes go first, while the hub their endpoints
    // write to still exists. Declaring `nodes` above `hub` would break that.
    NetworkTime time;
    FakeP2pHub hub;
    std::vector<std::unique_ptr<Node>> nodes;
};

} // namespace connect_test
