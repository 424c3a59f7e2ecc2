#pragma once

#include "engine/core/stream/dv_memory_stream.h"
#include "engine/network/remote_call.h"
#include "engine/network/session.h"
#include "engine/network/session_database.h"
#include "engine/network/session_listener.h"
#include "engine/network/tests/connect_test_support.h"
#include "engine/network/tests/protocol_test_support.h"
#include "tests/fixtures/network/fake_p2p_hub.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

// Sessions as their users meet them: a network system of the test's, a driver object the test
// speaks for, a listener that writes every event into a log, and the in-memory endpoints of
// net_test::FakeP2pHub.
namespace session_rig {

using net_test::FakeP2pHub;
using protocol_test::NetworkTime;

inline std::string errorText(const DvNetObject::Fatal& error) {
    char text[16];
    std::snprintf(text, sizeof(text), "%08x", static_cast<u32>(error.mNo));
    return text;
}

// Every event as one line: "join:3", "create:0:80050001", ...
class EventLog final : public nNetwork::SessionListener {
public:
    void onLeave() override { lines.push_back("leave"); }
    void onFailure(const DvNetObject::Fatal& error) override {
        lines.push_back("failure:" + errorText(error));
    }
    void onMemberJoin(s32 member, const NetMemberRecord*) override { add("join", member); }
    void onMemberLeave(s32 member, const NetMemberRecord*) override { add("left", member); }
    void onMemberEntry(s32 member, bool entry) override { add(entry ? "entry-on" : "entry-off", member); }
    void onHostChange(s32 member, u32) override { add("host", member); }
    void onSearchResult(const nNetwork::NetMemberTable*) override { lines.push_back("results"); }
    void onCreateResult(bool ok, const DvNetObject::Fatal& error) override { result("create", ok, error); }
    void onSearchEnd(bool ok, const DvNetObject::Fatal& error) override { result("search", ok, error); }
    void onJoinResult(bool ok, const DvNetObject::Fatal& error) override { result("joined", ok, error); }
    void onFlagResult(bool ok, bool open, const DvNetObject::Fatal& error) override {
        result(open ? "flag-open" : "flag-closed", ok, error);
    }
    void onMatchStart() override { lines.push_back("match"); }
    void onMatchTerminate() override { lines.push_back("terminate"); }
    void onFlagSet() override { lines.push_back("locked"); }
    void onFlagClear() override { lines.push_back("unlocked"); }
    void onRequestEnd() override { lines.push_back("request"); }

    bool saw(const std::string& line) const {
        for (const std::string& l : lines)
            if (l == line)
                return true;
        return false;
    }

    std::vector<std::string> lines;

private:
    void add(const char* what, s32 member) {
        lines.push_back(std::string(what) + ":" + std::to_string(member));
    }
    void result(const char* what, bool ok, const DvNetObject::Fatal& error) {
        lines.push_back(std::string(what) + (ok ? ":1:" : ":0:") + errorText(error));
    }
};

// A driver object that takes requests as the test says and keeps what it was handed; the test
// raises its events through events().
class ScriptDriver final : public nNetwork::SessionDriverObject {
public:
    explicit ScriptDriver(bool* destroyed = nullptr) : mpDestroyed(destroyed) {}
    ~ScriptDriver() override {
        if (mpDestroyed != nullptr)
            *mpDestroyed = true;
    }

    void update() override {}
    void fillSessionInfo(nNetwork::NetSessionInfo*) override {}
    void setCanHost(bool) override {}
    void onRouteEstablished(u32 cookie, s32 route) override { established.push_back({cookie, route}); }
    void onRouteFailed(u32 cookie) override { failed.push_back(cookie); }
    void onRouteLost(s32 route, const DvNetObject::Fatal& error) override { lost.push_back({route, error}); }
    void onNotice(u32) override {}
    void receive(s32, const u8*, u32) override {}
    bool create(const nNetwork::CreateOption& option) override {
        asked.push_back("create");
        created = option;
        return accepts;
    }
    bool search(const nNetwork::SearchOption& option) override {
        asked.push_back("search");
        searched = option;
        return accepts;
    }
    bool join(const nNetwork::NetSessionInfo& session) override {
        asked.push_back("join");
        joined = session;
        return accepts;
    }
    bool setLocked(bool locked) override {
        asked.push_back(locked ? "lock" : "unlock");
        return accepts;
    }
    bool setOpen(bool open) override {
        asked.push_back(open ? "open" : "close");
        return accepts;
    }
    bool request(u32 what) override {
        asked.push_back("other:" + std::to_string(what));
        return accepts;
    }
    u32 selfKey() override { return key; }
    void fillSelfConfig(u8* block) override {
        for (u32 i = 0; i < 64; ++i)
            block[i] = configByte == 0 ? 0 : static_cast<u8>(configByte + i);
    }

    bool isEstablished(u32 cookie) const {
        for (const auto& [c, route] : established)
            if (c == cookie)
                return true;
        return false;
    }

    bool accepts = true;
    u32 key = 0;
    u8 configByte = 0; // block byte i is configByte + i; 0: a zero block
    std::vector<std::string> asked;
    nNetwork::CreateOption created;
    nNetwork::SearchOption searched;
    nNetwork::NetSessionInfo joined;
    std::vector<std::pair<u32, s32>> established;
    std::vector<u32> failed;
    std::vector<std::pair<s32, DvNetObject::Fatal>> lost;

private:
    bool* mpDestroyed;
};

// The network system of node `node`: its own pool, the node's unique id, a driver object the
// test prepared, and an endpoint on the hub when there is one.
class TestNetwork final : public nNetwork::SessionNetwork {
public:
    TestNetwork(s32 node, FakeP2pHub* hub) : mNode(node), mpHub(hub), id(connect_test::idOf(node)) {
        pool.create(staticDefaultAllocator(), 1u << 20);
    }

    nNetwork::BlockPool* blockPool() override { return &pool; }
    bool localUniqueId(u32 userIndex, u32 service, DvNetUniqueId* out) override {
        idQueries.push_back({userIndex, service});
        if (!signedIn)
            return false;
        *out = id;
        return true;
    }
    void reportServiceError(const DvNetObject::Fatal& error) override { reported.push_back(error); }
    std::unique_ptr<nNetwork::SessionDriverObject> createDriverObject() override {
        return std::move(nextDriver);
    }
    std::unique_ptr<nNetwork::P2pEndpoint> createEndpoint() override {
        return mpHub != nullptr ? std::unique_ptr<nNetwork::P2pEndpoint>(mpHub->makeEndpoint(mNode))
                                : nullptr;
    }

private:
    s32 mNode;
    FakeP2pHub* mpHub;

public:
    nNetwork::BlockPool pool; // first in, last out: the session gives its blocks back to it
    DvNetUniqueId id;
    bool signedIn = true;
    std::unique_ptr<nNetwork::SessionDriverObject> nextDriver;
    std::vector<std::pair<u32, u32>> idQueries;
    std::vector<DvNetObject::Fatal> reported;
};

// The calls a callback kind delivered.
class CallLog final : public nNetwork::NetDelegate {
public:
    struct Call {
        s32 key;
        std::vector<u8> bytes;
    };
    CallLog() : NetDelegate(nullptr) {}
    void invoke(s32 key, const u8* data, u32 size) override {
        calls.push_back({key, std::vector<u8>(data, data + size)});
    }
    std::vector<Call> calls;
};

// Stands in for a channel's protocol: keeps what the transport hands it.
class SendLog final : public nNetwork::Protocol {
public:
    struct Sent {
        s32 route;
        u32 options;
        u32 kind;
        u32 tag;
        std::vector<u8> bytes;
    };
    SendLog() : Protocol(false, false) {}
    bool send(const void* data, u32 size, s32 route, u32 options, u32 kind, u32 tag) override {
        if (refuses)
            return false;
        const u8* bytes = static_cast<const u8*>(data);
        sent.push_back({route, options, kind, tag, std::vector<u8>(bytes, bytes + size)});
        return true;
    }
    bool write(s32, NetPacketWriter*, u32, nNetwork::Route*) override { return false; }
    bool receive(s32, NetPacketReader*) override { return true; }

    std::vector<s32> routes() const {
        std::vector<s32> list;
        for (const Sent& s : sent)
            list.push_back(s.route);
        return list;
    }
    std::vector<Sent> sent;
    bool refuses = false; // as a full queue does
};

inline std::vector<u8> messageBytes(cRemoteCall& message) {
    u8 buffer[cRemoteCall::kMessageMax];
    DvMemoryStream stream(buffer, sizeof(buffer), DvMemoryStream::kModeWritable);
    EXPECT_TRUE(writeRemoteCall(&stream, &message));
    return std::vector<u8>(buffer, buffer + stream.tell());
}

// The class of the message in `bytes`, null when they hold none.
inline const DvDTI* messageClass(const std::vector<u8>& bytes) {
    std::vector<u8> copy = bytes;
    DvMemoryStream stream(copy.data(), static_cast<u32>(copy.size()), DvMemoryStream::kModeReadable);
    std::unique_ptr<cRemoteCall> message(readRemoteCall(&stream));
    return message != nullptr ? message->getDTI() : nullptr;
}

inline NetMemberRecord memberRecord(s32 node, bool isHost = false) {
    NetMemberRecord record;
    record.mIsValid = 1;
    record.mId = connect_test::idOf(node);
    std::snprintf(record.mName, sizeof(record.mName), "node%d", node);
    record.mIsHost = isHost ? 1 : 0;
    return record;
}

// One session of node `node`, set up, with its listener registered and a driver object ready.
struct SessionHost {
    explicit SessionHost(s32 node, FakeP2pHub* hub = nullptr) : node(node), hub(hub), network(node, hub) {
        session.setNetwork(&network);
        session.setup();
        session.addListener(&events);
        rearm();
    }

    // A new driver object for the next request; the previous one (if the session let it go) is
    // forgotten.
    ScriptDriver& rearm() {
        auto made = std::make_unique<ScriptDriver>(&driverDeleted);
        driver = made.get();
        driverDeleted = false;
        network.nextDriver = std::move(made);
        return *driver;
    }
    // The session takes the prepared driver object without a request.
    void holdDriver() { session.sessionDriver().setDriver(std::move(network.nextDriver)); }
    // Valid once the session holds the driver object.
    nNetwork::SessionDriverEvents& driverEvents() {
        EXPECT_NE(driver->events(), nullptr);
        return *driver->events();
    }
    nNetwork::SessionDatabase& db() { return *session.database(); }

    // Channel 0 keeps its sends instead of sending them.
    SendLog& logChannel0() {
        auto* log = new SendLog();
        session.transport()->setProtocol(0, log);
        return *log;
    }

    // Creates the session as member `self`, the host when `host`.
    void enter(s32 self, bool host = true) {
        ASSERT_TRUE(session.create());
        const NetMemberRecord record = memberRecord(node, host);
        driverEvents().onCreated(0, self, &record, 0);
    }
    // The driver asks for a route to node `peer` (at its address record on the hub, when there is
    // one); its index.
    s32 connectTo(s32 peer, u32* cookie = nullptr) {
        FakeP2pHub::Address address = {static_cast<u8>(peer)};
        if (hub != nullptr)
            address = hub->address(peer);
        const DvNetUniqueId peerId = connect_test::idOf(peer);
        u32 given = 0;
        s32 route = -2;
        driverEvents().connectPeerTo(&given, &peerId, address.data(), &route);
        if (cookie != nullptr)
            *cookie = given;
        return route;
    }
    // Node `peer` joins as member `member` over a new route; the route's index.
    s32 admit(s32 peer, s32 member, bool host = false) {
        const s32 route = connectTo(peer);
        const NetMemberRecord record = memberRecord(peer, host);
        driverEvents().onMemberJoined(member, &record);
        return route;
    }

    s32 node;
    FakeP2pHub* hub;
    EventLog events; // before the session: it hears the session's last onLeave
    CallLog calls;   // likewise bound into the session's callback
    bool driverDeleted = false;
    TestNetwork network;
    nNetwork::Session session;
    ScriptDriver* driver = nullptr;
};

} // namespace session_rig
