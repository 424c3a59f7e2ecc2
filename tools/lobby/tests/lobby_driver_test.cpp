#include "tools/lobby/lobby_driver.h"

#include "engine/network/connect.h"
#include "engine/network/net_clock.h"
#include "engine/network/route.h"
#include "engine/network/session_database.h"
#include "engine/network/session_driver.h"
#include "tests/support/log_capture.h"
#include "tools/lobby/tests/lobby_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace lobby;
using namespace lobby_test;
using namespace nNetwork;

namespace lobby_driver_test {

std::string errorText(const DvNetObject::Fatal* error) {
    return error != nullptr
               ? ":e" + std::to_string(static_cast<u32>(error->mNo)) + ":" + std::to_string(error->mCause)
               : "";
}

std::string failureText(s32 code, Reason reason) {
    return ":e" + std::to_string(static_cast<u32>(code)) + ":" + std::to_string(static_cast<u32>(reason));
}

// A session around a real session driver, database and callback. Its routes are opened in the
// database and established by the fixture once both ends have opened one to each other, as the
// connection does; everything else it is asked is written to its log.
class PeerSession final : public SessionDriverHost {
public:
    PeerSession(const std::string& name, u16 port) : mName(name) {
        driver.init(this);
        LobbyDriverSettings settings;
        settings.lobbyPort = port;
        settings.name = mName;
        settings.address[0] = 127;
        settings.address[3] = 1;
        settings.address[5] = static_cast<u8>(mName[0]);
        auto object = std::make_unique<LobbyDriver>(settings);
        lobby = object.get();
        driver.setDriver(std::move(object));
    }

    bool has(const std::string& entry) const { return std::find(log.begin(), log.end(), entry) != log.end(); }
    s32 state() const { return driver.state(); }

    SessionDatabase& database() override { return db; }
    Callback& callback() override { return cb; }
    void onFailure(const DvNetObject::Fatal& error) override { log.push_back("failure" + errorText(&error)); }
    void refreshSelfId() override {}
    bool sendSystem(cRemoteCall&, u32 destination) override {
        log.push_back("system:" + std::to_string(destination));
        return true;
    }
    bool send(const u8*, u32, u32, u32, u32) override { return true; }
    // What the session's leave does with the driver and the database.
    void leave() override {
        log.push_back("session-leave");
        driver.reset();
        lobby = nullptr;
        for (s32 i = 0; i < static_cast<s32>(SessionDatabase::kRouteCount); ++i)
            db.route(i)->reset();
        db.reset();
    }
    bool openRoute(u32 cookie, const DvNetUniqueId* id, const u8* address, s32* route) override {
        log.push_back("open:" + std::to_string(cookie));
        s32 free = -1;
        for (s32 i = static_cast<s32>(SessionDatabase::kRouteCount) - 1; i >= 0; --i) {
            const Route& r = *db.route(i);
            if (r.mCookie != 0 && r.mPeerUniqueId.sameId(id)) {
                free = -2;
                break;
            }
            if (r.mCookie == 0)
                free = i;
        }
        if (free < 0) {
            if (route != nullptr)
                *route = -1;
            if (lobby != nullptr)
                lobby->onRouteFailed(cookie);
            return false;
        }
        db.route(free)->open(cookie, *id, address);
        if (route != nullptr)
            *route = free;
        return true;
    }
    void dropRoute(s32 index) override {
        Route* r = db.route(index);
        if (r == nullptr || r->mCookie == 0)
            return;
        log.push_back("drop:" + std::to_string(index));
        const bool established = r->mEstablished;
        const u32 cookie = r->mCookie;
        r->reset();
        if (!established && lobby != nullptr)
            lobby->onRouteFailed(cookie);
    }
    void dropAllRoutes() override {
        for (s32 i = 0; i < static_cast<s32>(SessionDatabase::kRouteCount); ++i)
            dropRoute(i);
    }
    bool isConnectionIdle() override { return true; }
    void onTagMemberLeft(s32) override {}
    void onMatchMemberJoined(s32, const NetMemberRecord*) override {}
    void onMatchHostChanged(s32, u32) override {}
    void notifyMemberJoin(s32 member, const NetMemberRecord*) override {
        log.push_back("on-join:" + std::to_string(member));
    }
    void notifyMemberLeave(s32 member, const NetMemberRecord*) override {
        log.push_back("on-leave:" + std::to_string(member));
    }
    void notifyHostChange(s32 member, u32) override { log.push_back("on-host:" + std::to_string(member)); }
    void notifySearchResult(const NetMemberTable* table) override {
        log.push_back("on-results:" + std::to_string(table != nullptr ? table->mCount : 0));
    }
    void notifyCreateResult(bool ok, const DvNetObject::Fatal* error) override {
        log.push_back(std::string("on-create:") + (ok ? "1" : "0") + errorText(error));
    }
    void notifySearchEnd(bool ok, const DvNetObject::Fatal* error) override {
        log.push_back(std::string("on-search:") + (ok ? "1" : "0") + errorText(error));
    }
    void notifyJoinResult(bool ok, const DvNetObject::Fatal* error) override {
        log.push_back(std::string("on-joined:") + (ok ? "1" : "0") + errorText(error));
    }
    void notifyFlagResult(bool ok, bool open, const DvNetObject::Fatal* error) override {
        log.push_back(std::string("on-flag:") + (ok ? "1" : "0") + (open ? ":open" : ":closed") +
                      errorText(error));
    }
    void notifyRequestEnd() override { log.push_back("on-request"); }
    void notifyFlagSet() override { log.push_back("on-lock"); }
    void notifyFlagClear() override { log.push_back("on-unlock"); }

    SessionDatabase db;
    Callback cb;
    SessionDriver driver;
    LobbyDriver* lobby = nullptr; // owned by the driver
    std::vector<std::string> log;

private:
    std::string mName;
};

class LobbyDriverTest : public ::testing::Test {
protected:
    void SetUp() override {
        server = LobbyServer::start(0, 5);
        ASSERT_NE(server, nullptr);
    }

    PeerSession& add(const std::string& name) {
        peers.push_back(std::make_unique<PeerSession>(name, server->port()));
        PeerSession& peer = *peers.back();
        EXPECT_TRUE(waitFor([&] { return peer.lobby->isWelcomed(); }));
        return peer;
    }

    // One frame of every session, the lobby served in between.
    void step() {
        if (server != nullptr)
            server->poll(1);
        netTickUpdate();
        for (auto& peer : peers)
            peer->driver.update();
        establishRoutes();
    }
    bool waitFor(const std::function<bool()>& done) {
        return pumpUntil([this] { step(); }, done);
    }

    // A route is established when the peer it names has opened one back, while the links are up.
    void establishRoutes() {
        if (!linksUp)
            return;
        for (auto& x : peers) {
            for (s32 i = 0; i < static_cast<s32>(SessionDatabase::kRouteCount); ++i) {
                Route& rx = *x->db.route(i);
                if (rx.mCookie == 0 || rx.mEstablished)
                    continue;
                for (auto& y : peers) {
                    if (y == x || y->lobby == nullptr || x->lobby == nullptr ||
                        !rx.mPeerUniqueId.sameId(&y->lobby->uniqueId()))
                        continue;
                    for (s32 k = 0; k < static_cast<s32>(SessionDatabase::kRouteCount); ++k) {
                        Route& ry = *y->db.route(k);
                        if (ry.mCookie == 0 || !ry.mPeerUniqueId.sameId(&x->lobby->uniqueId()))
                            continue;
                        rx.setEstablished();
                        x->lobby->onRouteEstablished(rx.mCookie, i);
                        if (!ry.mEstablished) {
                            ry.setEstablished();
                            y->lobby->onRouteEstablished(ry.mCookie, k);
                        }
                    }
                }
            }
        }
    }

    static s32 validMembers(const PeerSession& peer) {
        s32 valid = 0;
        for (s32 i = 0; i < static_cast<s32>(SessionDatabase::kMemberCount); ++i)
            valid += peer.db.isMemberValid(i) ? 1 : 0;
        return valid;
    }

    // The first creates a session of game type 7; the others find it and join it in order, each
    // once every member so far sees every other.
    void gather(std::initializer_list<PeerSession*> members) {
        PeerSession& host = **members.begin();
        SearchKeyList& keys = host.driver.createOption().mKeys;
        keys.mGameType = 7;
        keys.mNum = 1;
        keys.mKeys[0] = SearchKey{1, 100};
        ASSERT_TRUE(host.driver.requestCreate());
        ASSERT_TRUE(waitFor([&] { return host.state() == kDriverInSession; }));
        std::vector<PeerSession*> in{&host};
        for (PeerSession* joiner : members) {
            if (joiner == &host)
                continue;
            joiner->driver.searchOption().mGameType = 7;
            ASSERT_TRUE(joiner->driver.requestSearch());
            ASSERT_TRUE(waitFor([&] { return joiner->state() != kDriverSearching; }));
            ASSERT_EQ(joiner->db.searchResults().mCount, 1u);
            ASSERT_TRUE(joiner->driver.requestJoin(joiner->db.searchResults().mEntries[0].mInfo));
            in.push_back(joiner);
            ASSERT_TRUE(waitFor([&] {
                return std::all_of(in.begin(), in.end(), [&](const PeerSession* m) {
                    return m->state() == kDriverInSession && validMembers(*m) == static_cast<s32>(in.size());
                });
            })) << "joining member "
                << in.size() - 1;
        }
    }

    std::unique_ptr<LobbyServer> server;
    std::vector<std::unique_ptr<PeerSession>> peers;
    bool linksUp = true;
};

} // namespace lobby_driver_test

using namespace lobby_driver_test;

TEST_F(LobbyDriverTest, ASessionDriverCreatesSearchesJoinsAndSeesTheOthersThroughTheLobby) {
    PeerSession& a = add("A");
    PeerSession& b = add("B");

    SearchKeyList& keys = a.driver.createOption().mKeys;
    keys.mGameType = 7;
    keys.mNum = 1;
    keys.mKeys[0] = SearchKey{1, 100};
    std::memcpy(a.driver.createOption().mBinary.mBuffer, "xyz", 3);
    a.driver.createOption().mBinary.mDataLength = 3;
    ASSERT_TRUE(a.driver.requestCreate());
    EXPECT_EQ(a.state(), kDriverCreating);
    ASSERT_TRUE(waitFor([&] { return a.state() == kDriverInSession; }));
    EXPECT_TRUE(a.has("on-create:1"));
    EXPECT_TRUE(a.has("on-join:0"));
    EXPECT_EQ(a.db.selfIndex(), 0);
    EXPECT_EQ(a.db.hostIndex(), 0);
    EXPECT_STREQ(a.db.member(0)->mRecord.mName, "A");
    EXPECT_TRUE(a.db.member(0)->mRecord.mId.sameId(&a.lobby->uniqueId()));
    EXPECT_NE(a.lobby->selfKey(), 0u);
    ASSERT_NE(a.lobby->packetConfig(), nullptr);
    EXPECT_EQ(b.lobby->packetConfig(), nullptr);

    // Another game type finds nothing; the right one finds A's session with its keys and binary.
    b.driver.searchOption().mGameType = 8;
    ASSERT_TRUE(b.driver.requestSearch());
    ASSERT_TRUE(waitFor([&] { return b.state() != kDriverSearching; }));
    EXPECT_EQ(b.state(), kDriverIdle);
    EXPECT_TRUE(b.has("on-results:0"));
    b.driver.searchOption().mGameType = 7;
    ASSERT_TRUE(b.driver.requestSearch());
    ASSERT_TRUE(waitFor([&] { return b.state() != kDriverSearching; }));
    EXPECT_TRUE(b.has("on-results:1"));
    EXPECT_TRUE(b.has("on-search:1"));
    const NetMemberTable& results = b.db.searchResults();
    ASSERT_EQ(results.mCount, 1u);
    const NetSessionInfo& found = results.mEntries[0].mInfo;
    EXPECT_EQ(found.mNonce, a.lobby->sessionId());
    EXPECT_EQ(found.mKeys.mGameType, 7u);
    EXPECT_EQ(found.mKeys.mNum, 1);
    EXPECT_EQ(found.mKeys.mKeys[0].mValue, 100u);
    EXPECT_EQ(found.mBinary.mDataLength, 3);
    EXPECT_EQ(std::memcmp(found.mBinary.mBuffer, "xyz", 3), 0);
    EXPECT_EQ(found.mIp[0], 127);
    EXPECT_EQ(found.mPort, 'A');
    EXPECT_STREQ(results.mEntries[0].mName, "A");
    EXPECT_TRUE(results.mEntries[0].mId.sameId(&a.lobby->uniqueId()));

    // The joiner is member 1 and both ends see the other once the route between them stands.
    ASSERT_TRUE(b.driver.requestJoin(found));
    EXPECT_EQ(b.state(), kDriverJoining);
    ASSERT_TRUE(waitFor([&] { return b.db.isMemberValid(0) && a.db.isMemberValid(1); }));
    EXPECT_EQ(b.state(), kDriverInSession);
    EXPECT_TRUE(b.has("on-joined:1"));
    EXPECT_EQ(b.db.selfIndex(), 1);
    EXPECT_EQ(b.db.hostIndex(), 0);
    EXPECT_TRUE(b.db.member(0)->mRecord.mIsHost != 0);
    EXPECT_STREQ(b.db.member(0)->mRecord.mName, "A");
    EXPECT_STREQ(a.db.member(1)->mRecord.mName, "B");
    EXPECT_EQ(a.db.member(1)->mRouteIndex, 0);
    EXPECT_TRUE(a.has("on-join:1"));
    EXPECT_TRUE(b.has("on-join:0"));
    // Both speak the session's packet framing; their keys differ.
    ASSERT_NE(b.lobby->packetConfig(), nullptr);
    EXPECT_EQ(std::memcmp(a.lobby->packetConfig()->mKeyText, b.lobby->packetConfig()->mKeyText,
                          NetPacketConfig::kKeyTextLength),
              0);
    EXPECT_EQ(a.lobby->packetConfig()->mScrambleSeed, b.lobby->packetConfig()->mScrambleSeed);
    EXPECT_NE(a.lobby->selfKey(), b.lobby->selfKey());
    NetSessionInfo info;
    b.lobby->fillSessionInfo(&info);
    EXPECT_EQ(info.mMembers, 2);
    EXPECT_EQ(info.mNonce, a.lobby->sessionId());

    // B leaves: the leave message goes to the others, the stop task to the lobby, and A hears it.
    ASSERT_TRUE(b.driver.leave());
    EXPECT_TRUE(b.has("system:192"));
    ASSERT_TRUE(waitFor([&] { return b.has("session-leave"); }));
    EXPECT_EQ(b.state(), kDriverNoSession);
    ASSERT_TRUE(waitFor([&] { return !a.db.isMemberValid(1); }));
    EXPECT_TRUE(a.has("on-leave:1"));
    EXPECT_TRUE(a.has("drop:0"));
    EXPECT_EQ(a.state(), kDriverInSession);
}

TEST_F(LobbyDriverTest, TheHostLeavingHandsTheSessionToTheFirstMemberThatMayHost) {
    PeerSession& a = add("A");
    PeerSession& b = add("B");
    PeerSession& c = add("C");
    // The session driver passes its value on at its next update and again when the join succeeds.
    b.driver.mCanHost = false;
    gather({&a, &b, &c});
    ASSERT_TRUE(c.db.isMemberValid(0) && c.db.isMemberValid(1));

    ASSERT_TRUE(a.driver.leave());
    ASSERT_TRUE(waitFor([&] { return a.has("session-leave") && b.has("on-host:2") && c.has("on-host:2"); }));
    for (PeerSession* other : {&b, &c}) {
        EXPECT_TRUE(other->has("on-leave:0"));
        EXPECT_FALSE(other->db.isMemberValid(0));
        EXPECT_EQ(other->db.hostIndex(), 2);
    }
    EXPECT_TRUE(c.db.member(2)->mRecord.mIsHost != 0);
    NetSessionInfo info;
    b.lobby->fillSessionInfo(&info);
    EXPECT_EQ(info.mPort, 'C');

    // Once B may host it is the one left to take over.
    b.driver.mCanHost = true;
    ASSERT_TRUE(c.driver.leave());
    ASSERT_TRUE(waitFor([&] { return b.has("on-host:1"); }));
    EXPECT_EQ(b.db.hostIndex(), 1);
    EXPECT_TRUE(b.db.member(1)->mRecord.mIsHost != 0);
}

TEST_F(LobbyDriverTest, FlagsAndTheRefreshRequestEndTheirStatesAndReachTheOtherMembers) {
    PeerSession& a = add("A");
    PeerSession& b = add("B");
    PeerSession& c = add("C");
    gather({&a, &b});

    ASSERT_TRUE(a.driver.requestLock(true));
    EXPECT_EQ(a.state(), kDriverLocking);
    ASSERT_TRUE(waitFor([&] { return a.state() == kDriverInSession && b.has("on-lock"); }));
    EXPECT_NE(a.db.mState & SessionDatabase::kLocked, 0u);
    EXPECT_NE(b.db.mState & SessionDatabase::kLocked, 0u);
    // Locked, it is hidden from a search and refuses a join that knows it.
    c.driver.searchOption().mGameType = 7;
    ASSERT_TRUE(c.driver.requestSearch());
    ASSERT_TRUE(waitFor([&] { return c.state() != kDriverSearching; }));
    EXPECT_EQ(c.db.searchResults().mCount, 0u);
    NetSessionInfo known = b.db.searchResults().mEntries[0].mInfo;
    ASSERT_TRUE(c.driver.requestJoin(known));
    ASSERT_TRUE(waitFor([&] { return c.state() != kDriverJoining; }));
    EXPECT_EQ(c.state(), kDriverIdle);
    EXPECT_TRUE(c.has("on-joined:0" + failureText(kLobbyFailed, Reason::NotFound)));

    ASSERT_TRUE(b.driver.requestLock(false));
    EXPECT_EQ(b.state(), kDriverUnlocking);
    ASSERT_TRUE(waitFor([&] { return b.state() == kDriverInSession && a.has("on-unlock"); }));
    EXPECT_EQ(a.db.mState & SessionDatabase::kLocked, 0u);

    // A new session is open; closing it reaches the other member as the platform's notice.
    EXPECT_NE(a.db.mState & SessionDatabase::kOpen, 0u);
    EXPECT_NE(b.db.mState & SessionDatabase::kOpen, 0u);
    ASSERT_TRUE(a.driver.requestOpen(false));
    EXPECT_EQ(a.state(), kDriverClosing);
    ASSERT_TRUE(waitFor(
        [&] { return a.state() == kDriverInSession && (b.db.mState & SessionDatabase::kOpen) == 0; }));
    EXPECT_TRUE(a.has("on-flag:1:closed"));
    EXPECT_EQ(a.db.mState & SessionDatabase::kOpen, 0u);
    ASSERT_TRUE(c.driver.requestJoin(known));
    ASSERT_TRUE(waitFor([&] { return c.state() != kDriverJoining; }));
    EXPECT_TRUE(c.has("on-joined:0" + failureText(kLobbyFailed, Reason::Closed)));

    ASSERT_TRUE(b.driver.requestOther(kRequestRefresh));
    EXPECT_EQ(b.state(), kDriverRequesting);
    ASSERT_TRUE(waitFor([&] { return b.state() == kDriverInSession; }));
    EXPECT_TRUE(b.has("on-request"));
    // A request the driver does not know is refused at once: no state to wait in.
    EXPECT_FALSE(b.driver.requestOther(kRequestRefresh + 1));
    EXPECT_EQ(b.state(), kDriverInSession);
}

TEST_F(LobbyDriverTest, RequestsTheDriverCannotServeAreRefusedOrFailWithTheirEvent) {
    PeerSession& a = add("A");
    // No session to be in: the flag requests and the refresh are not taken.
    EXPECT_FALSE(a.lobby->setLocked(true));
    EXPECT_FALSE(a.lobby->setOpen(true));
    EXPECT_FALSE(a.lobby->request(kRequestRefresh));
    // A session description the lobby gave no id is no session to join.
    EXPECT_FALSE(a.driver.requestJoin(NetSessionInfo{}));
    EXPECT_EQ(a.state(), kDriverNoSession);
    // One request at a time.
    ASSERT_TRUE(a.lobby->search(SearchOption{}));
    EXPECT_FALSE(a.lobby->create(CreateOption{}));

    // A search filter the lobby does not know fails the search.
    PeerSession& b = add("B");
    SearchOption& option = b.driver.searchOption();
    option.mNum = 1;
    option.mFilters[0] = SearchFilter{9, 0, SearchKey{}};
    ASSERT_TRUE(b.driver.requestSearch());
    ASSERT_TRUE(waitFor([&] { return b.state() != kDriverSearching; }));
    EXPECT_EQ(b.state(), kDriverIdle);
    EXPECT_TRUE(b.has("on-search:0" + failureText(kLobbyFailed, Reason::BadFilter)));
}

TEST_F(LobbyDriverTest, LosingTheLobbyKeepsTheSessionAndFailsWhatWasAsked) {
    LogCapture log;
    PeerSession& a = add("A");
    PeerSession& b = add("B");
    gather({&a, &b});
    const std::string keyText(a.lobby->packetConfig()->mKeyText, NetPacketConfig::kKeyTextLength);

    ASSERT_TRUE(a.driver.requestOther(kRequestRefresh));
    server.reset();
    // The pending request ends; the session and its members stay, since their routes need no lobby.
    ASSERT_TRUE(
        waitFor([&] { return a.has("on-request") && !a.lobby->isConnected() && !b.lobby->isConnected(); }));
    for (PeerSession* peer : {&a, &b}) {
        EXPECT_FALSE(peer->has("failure:e" + std::to_string(static_cast<u32>(kLobbyLost)) + ":0"));
        EXPECT_FALSE(peer->has("session-leave"));
        EXPECT_EQ(peer->state(), kDriverInSession);
    }
    EXPECT_TRUE(a.db.isMemberValid(0) && a.db.isMemberValid(1));
    EXPECT_TRUE(b.db.isMemberValid(0) && b.db.isMemberValid(1));
    EXPECT_TRUE(log.contains("goes on without the lobby"));
    // What needs the lobby is refused.
    EXPECT_FALSE(a.driver.requestOther(kRequestRefresh));
    // A leave ends at once: no lobby is there to answer it.
    ASSERT_TRUE(b.driver.leave());
    ASSERT_TRUE(waitFor([&] { return b.has("session-leave"); }));
    EXPECT_EQ(b.state(), kDriverNoSession);

    // The key text went nowhere near the log.
    EXPECT_FALSE(log.contains(keyText));
}

TEST_F(LobbyDriverTest, ARequestFailsWithItsEventWhenTheLobbyHangsUp) {
    std::unique_ptr<TcpListener> fake = TcpListener::listenLoopback(0);
    ASSERT_NE(fake, nullptr);
    peers.push_back(std::make_unique<PeerSession>("A", fake->port()));
    PeerSession& a = *peers.back();
    // The connection waits in the backlog: the request is taken and waits for its answer.
    ASSERT_TRUE(a.driver.requestCreate());
    std::unique_ptr<TcpStream> accepted;
    ASSERT_TRUE(waitFor([&] { return (accepted = fake->accept()) != nullptr; }));
    accepted.reset();
    ASSERT_TRUE(waitFor([&] { return a.state() != kDriverCreating; }));
    EXPECT_EQ(a.state(), kDriverIdle);
    EXPECT_TRUE(a.has("on-create:0:e" + std::to_string(static_cast<u32>(kLobbyLost)) + ":0"));
    EXPECT_FALSE(a.lobby->isConnected());
    // Without a lobby nothing more is taken.
    EXPECT_FALSE(a.driver.requestCreate());
    EXPECT_FALSE(a.driver.requestSearch());
    EXPECT_EQ(a.state(), kDriverIdle);
}

TEST_F(LobbyDriverTest, TheOthersBecomeMembersOnlyOnceTheirRouteStandsAndStopWhenItIsLost) {
    PeerSession& a = add("A");
    PeerSession& b = add("B");
    linksUp = false;
    a.driver.createOption().mKeys.mGameType = 7;
    ASSERT_TRUE(a.driver.requestCreate());
    ASSERT_TRUE(waitFor([&] { return a.state() == kDriverInSession; }));
    NetSessionInfo session;
    session.mNonce = a.lobby->sessionId();
    ASSERT_TRUE(b.driver.requestJoin(session));
    // Both ends ask for a route to the other at once; neither is a member before it stands.
    ASSERT_TRUE(waitFor([&] { return b.state() == kDriverInSession && a.has("open:1") && b.has("open:1"); }));
    EXPECT_FALSE(a.db.isMemberValid(1));
    EXPECT_FALSE(b.db.isMemberValid(0));
    EXPECT_FALSE(a.has("on-join:1"));
    linksUp = true;
    ASSERT_TRUE(waitFor([&] { return a.db.isMemberValid(1) && b.db.isMemberValid(0); }));
    EXPECT_EQ(a.db.member(1)->mRouteIndex, 0);

    // A route the connection loses takes its member out; the lobby's later word of the leave
    // changes nothing more.
    a.lobby->onRouteLost(0, DvNetObject::Fatal{Connect::kErrorSilent, 0, kNetNoNativeError});
    EXPECT_FALSE(a.db.isMemberValid(1));
    EXPECT_TRUE(a.has("on-leave:1"));
    ASSERT_TRUE(b.driver.leave());
    ASSERT_TRUE(waitFor([&] { return b.has("session-leave"); }));
    // The lobby answers in order: once the refresh is back, its word of B's leave has been read.
    ASSERT_TRUE(a.driver.requestOther(kRequestRefresh));
    ASSERT_TRUE(waitFor([&] { return a.has("on-request"); }));
    EXPECT_EQ(std::count(a.log.begin(), a.log.end(), "on-leave:1"), 1);
    EXPECT_EQ(a.state(), kDriverInSession);
}
