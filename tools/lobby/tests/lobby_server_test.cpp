/*
 * Drives a real LobbyServer through RawClient connections and checks the messages each client gets
 * back. The fixture starts a fresh server for every test, so sessions and members never carry over
 * between tests. Clients say hello, create or join a session, and then read their messages in the
 * order the server sends them. A message meant for one member often has counterparts for the
 * others, and a test reads those too before it goes on, so that the next expectation meets the
 * next event.
 */
#include "tools/lobby/lobby_server.h"

#include "tests/support/log_capture.h"
#include "tools/lobby/tests/lobby_test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

using namespace lobby;
using namespace lobby_test;

namespace lobby_server_test {

Address addressOf(u8 tag) {
    // The tag appears at two places, so clients with different tags have different addresses: tag
    // 2 gives 127 0 0 1 0x40 2 0 0 2, then zeros.
    Address a{};
    a[0] = 127;
    a[3] = 1;
    a[4] = 0x40;
    a[5] = tag;
    a[8] = tag; // nonce
    return a;
}

Create createWith(u32 gameType, std::vector<Key> keys = {}, u8 limit = 16) {
    return Create{KeyList{0x3, gameType, 0, std::move(keys)}, {0xB1, 0xB2}, limit};
}

// The sessions a search finds, by session id.
std::vector<u32> searchFor(RawClient& client, const Search& search) {
    client.send(search);
    std::vector<u32> found;
    for (;;) {
        std::optional<Message> m = client.next();
        if (!m.has_value() || std::holds_alternative<SearchEnd>(*m)) {
            // The function returns a value, so the fatal ASSERT macros cannot be used in it. A
            // missing SearchEnd is recorded as a failure and the results so far are returned,
            // which ends the loop.
            EXPECT_TRUE(m.has_value()) << "no SearchEnd";
            if (m.has_value()) {
                EXPECT_EQ(std::get<SearchEnd>(*m).count, found.size());
            }
            return found;
        }
        if (!std::holds_alternative<Result>(*m)) {
            ADD_FAILURE() << messageName(messageType(*m)) << " among the results";
            return found;
        }
        // Indices must run 0, 1, 2 without a gap, and SearchEnd must then carry the number of
        // results sent.
        EXPECT_EQ(std::get<Result>(*m).index, found.size());
        found.push_back(std::get<Result>(*m).summary.session);
    }
}

class LobbyServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Port 0 lets the system pick a free one, so tests do not collide over a fixed number. A
        // fatal failure in SetUp keeps the test body from running, so the tests can dereference
        // `server` unchecked.
        server = LobbyServer::start(0, 77);
        ASSERT_NE(server, nullptr);
        ASSERT_NE(server->port(), 0);
    }

    // Belongs to the fixture and so outlives the clients, which are locals of the test bodies and
    // hold on to it by reference.
    std::unique_ptr<LobbyServer> server;
};

} // namespace lobby_server_test

using namespace lobby_server_test;

TEST_F(LobbyServerTest, CreateSearchAndJoinHandOutIndicesKeysAndTellTheOthers) {
    LogCapture log;
    RawClient a(*server), b(*server), c(*server);
    const u64 idA = a.hello("A", addressOf(1));
    const u64 idB = b.hello("B", addressOf(2));
    const u64 idC = c.hello("C", addressOf(3));
    EXPECT_EQ((std::set<u64>{idA, idB, idC}).size(), 3u);
    EXPECT_EQ(std::set<u64>({idA, idB, idC}).count(0), 0u);

    a.send(createWith(7, {{1, 100}}, 4));
    const Created created = a.expect<Created>();
    EXPECT_EQ(created.member, 0);
    EXPECT_EQ(created.host, 0);
    // Zero would not even get here as a Created message, since the decoder refuses a session key
    // of 0.
    EXPECT_NE(created.sessionKey, 0u);
    EXPECT_NE(created.seed, 0u);
    EXPECT_EQ(created.summary.members, 1);
    EXPECT_EQ(created.summary.memberLimit, 4);
    EXPECT_EQ(created.summary.hostId, idA);
    const u32 session = created.summary.session;

    // Zero fields in a Search do not restrict it; here only the game type 7 does. Results come
    // first and SearchEnd closes the list, also when it is empty.
    b.send(Search{0, 7, 0, 0, {}, 32});
    const Result result = b.expect<Result>();
    EXPECT_EQ(b.expect<SearchEnd>().count, 1);
    EXPECT_EQ(result.summary.session, session);
    EXPECT_EQ(result.summary.hostName, "A");
    EXPECT_EQ(result.summary.hostId, idA);
    EXPECT_EQ(result.summary.hostAddress, addressOf(1));
    EXPECT_EQ(result.summary.keys, (KeyList{0x3, 7, 0, {{1, 100}}}));
    EXPECT_EQ(result.summary.binary, (std::vector<u8>{0xB1, 0xB2}));
    EXPECT_TRUE(searchFor(b, Search{0, 8, 0, 0, {}, 32}).empty());

    // The newcomer gets Joined and then one MemberJoined for each member already there, while
    // those members get one for the newcomer. Key text and seed are the same for the whole
    // session, but each member has a session key of its own. The bool in MemberJoined is true for
    // the host, here A.
    b.send(Join{session});
    const Joined joinedB = b.expect<Joined>();
    EXPECT_EQ(joinedB.member, 1);
    EXPECT_EQ(joinedB.host, 0);
    EXPECT_EQ(joinedB.keyText, created.keyText);
    EXPECT_EQ(joinedB.seed, created.seed);
    EXPECT_EQ(joinedB.summary.members, 2);
    EXPECT_EQ(b.expect<MemberJoined>(), (MemberJoined{0, idA, "A", true, addressOf(1)}));
    EXPECT_EQ(a.expect<MemberJoined>(), (MemberJoined{1, idB, "B", false, addressOf(2)}));

    c.send(Join{session});
    const Joined joinedC = c.expect<Joined>();
    EXPECT_EQ(joinedC.member, 2);
    EXPECT_EQ((std::set<u32>{created.sessionKey, joinedB.sessionKey, joinedC.sessionKey}).size(), 3u);
    EXPECT_EQ(c.expect<MemberJoined>().member, 0);
    EXPECT_EQ(c.expect<MemberJoined>().member, 1);
    EXPECT_EQ(a.expect<MemberJoined>().member, 2);
    EXPECT_EQ(b.expect<MemberJoined>().member, 2);

    // The packet key text and seed went to members only, never into the log.
    const std::string keyText(created.keyText.begin(), created.keyText.end());
    // A u32 takes at most 10 decimal digits or 8 hex digits, so 16 bytes hold either with its
    // terminator.
    char seed[2][16];
    std::snprintf(seed[0], sizeof(seed[0]), "%u", created.seed);
    std::snprintf(seed[1], sizeof(seed[1]), "%x", created.seed);
    // Without this check, a capture that recorded nothing would satisfy the three below.
    EXPECT_FALSE(log.lines().empty());
    EXPECT_FALSE(log.contains(keyText));
    EXPECT_FALSE(log.contains(seed[0]));
    EXPECT_FALSE(log.contains(seed[1]));
}

TEST_F(LobbyServerTest, LockHidesTheSessionAndClosedOrFullSessionsRefuseJoins) {
    RawClient a(*server), b(*server), c(*server);
    a.hello("A");
    b.hello("B");
    c.hello("C");
    a.send(createWith(7, {}, 2));
    const u32 session = a.expect<Created>().summary.session;
    ASSERT_EQ(searchFor(c, Search{}), std::vector<u32>{session});

    a.send(SetLock{true});
    EXPECT_EQ(a.expect<LockDone>(), LockDone{true});
    EXPECT_TRUE(searchFor(c, Search{}).empty());
    // Joining a locked session by its number answers NotFound, the same as for a number that does
    // not exist, so the reply does not give the session away.
    c.send(Join{session});
    EXPECT_EQ(c.expect<Failed>(), (Failed{MessageType::Join, static_cast<u32>(Reason::NotFound)}));
    a.send(SetLock{false});
    EXPECT_EQ(a.expect<LockDone>(), LockDone{false});
    EXPECT_EQ(searchFor(c, Search{}), std::vector<u32>{session});

    // A closed session is still found, but takes nobody; the members hear of the flag.
    b.send(Join{session});
    b.expect<Joined>();
    b.expect<MemberJoined>();
    a.expect<MemberJoined>();
    // B is not the host, yet may close the session. The sender gets OpenDone and the other member
    // gets Flags.
    b.send(SetOpen{false});
    EXPECT_EQ(b.expect<OpenDone>(), OpenDone{false});
    EXPECT_EQ(a.expect<Flags>(), (Flags{false, false}));
    // With two members and a limit of 2 the session is already full, but the answer is Closed:
    // that is tested before the free slots. Only after the reopening does the same Join answer
    // Full.
    c.send(Join{session});
    EXPECT_EQ(c.expect<Failed>(), (Failed{MessageType::Join, static_cast<u32>(Reason::Closed)}));
    a.send(SetOpen{true});
    a.expect<OpenDone>();
    EXPECT_EQ(b.expect<Flags>(), (Flags{true, false}));
    c.send(Join{session});
    EXPECT_EQ(c.expect<Failed>(), (Failed{MessageType::Join, static_cast<u32>(Reason::Full)}));
    // A full session drops out of a search asking for a free slot.
    EXPECT_TRUE(searchFor(c, Search{0, 0, 0, 1, {}, 32}).empty());
}

TEST_F(LobbyServerTest, SearchFiltersPickSessionsByKeysCountsAndAttributes) {
    RawClient a(*server), d(*server), e(*server), s(*server);
    a.hello("A");
    d.hello("D");
    e.hello("E");
    s.hello("S");
    // The two sessions differ in each thing searched for: `sa` has mode 1, bits 0x3 and 1 of 4
    // members, `sd` has mode 2, bits 0x1 and 2 of 2.
    a.send(Create{KeyList{0x3, 7, 1, {{1, 100}}}, {}, 4});
    const u32 sa = a.expect<Created>().summary.session;
    d.send(Create{KeyList{0x1, 7, 2, {{1, 200}, {2, 5}}}, {}, 2});
    const u32 sd = d.expect<Created>().summary.session;
    e.send(Join{sd});
    // Reading Joined makes sure the server has counted E before the searches on members and free
    // slots begin.
    e.expect<Joined>();

    const auto key = [](s32 type, FilterOperator op, u32 value) {
        return Filter{static_cast<s32>(FilterTarget::Key), static_cast<s32>(op), Key{type, value}};
    };
    const auto count = [](FilterTarget target, FilterOperator op, u32 value) {
        return Filter{static_cast<s32>(target), static_cast<s32>(op), Key{0, value}};
    };
    struct Case {
        const char* what;
        Search search;
        std::vector<u32> found;
    };
    // The expected order matters, as the lists are compared as vectors: `sa` was created first and
    // comes first, so a limit of one keeps it. A filter on a key the session lacks fails whatever
    // its operator, so NotEqual 0 on key 2 finds only `sd`. With both filters, `sa` passes 100 >=
    // 100 but has no key 2, and `sd` passes 200 >= 100 but fails 5 < 5, so nothing is found.
    const Case cases[] = {
        {"everything", Search{}, {sa, sd}},
        {"game type", Search{0, 7, 0, 0, {}, 32}, {sa, sd}},
        {"game mode", Search{0, 0, 2, 0, {}, 32}, {sd}},
        {"attribute bits all held", Search{0x2, 0, 0, 0, {}, 32}, {sa}},
        {"key equal", Search{0, 0, 0, 0, {key(1, FilterOperator::Equal, 100)}, 32}, {sa}},
        {"key greater", Search{0, 0, 0, 0, {key(1, FilterOperator::Greater, 100)}, 32}, {sd}},
        {"key less or equal", Search{0, 0, 0, 0, {key(1, FilterOperator::LessEqual, 200)}, 32}, {sa, sd}},
        {"key not held", Search{0, 0, 0, 0, {key(2, FilterOperator::NotEqual, 0)}, 32}, {sd}},
        {"every filter must pass",
         Search{0, 0, 0, 0, {key(1, FilterOperator::GreaterEqual, 100), key(2, FilterOperator::Less, 5)}, 32},
         {}},
        {"members", Search{0, 0, 0, 0, {count(FilterTarget::Members, FilterOperator::Equal, 2)}, 32}, {sd}},
        {"free slots",
         Search{0, 0, 0, 0, {count(FilterTarget::FreeSlots, FilterOperator::Greater, 0)}, 32},
         {sa}},
        {"free slots asked", Search{0, 0, 0, 1, {}, 32}, {sa}},
        {"at most one result", Search{0, 0, 0, 0, {}, 1}, {sa}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(searchFor(s, c.search), c.found);
    }

    struct Bad {
        const char* what;
        Filter filter;
    };
    // The last entry names key 9, which no session holds, so its operator would never be applied;
    // it must be refused all the same. Filters are judged by the server, not the decoder, and S
    // stays connected through all three.
    const Bad bad[] = {{"target", Filter{3, 0, {}}},
                       {"operator", Filter{0, 6, {1, 0}}},
                       {"operator on a key nobody holds", Filter{0, -1, {9, 0}}}};
    for (const Bad& c : bad) {
        SCOPED_TRACE(c.what);
        s.send(Search{0, 0, 0, 0, {c.filter}, 32});
        EXPECT_EQ(s.expect<Failed>(), (Failed{MessageType::Search, static_cast<u32>(Reason::BadFilter)}));
    }
}

TEST_F(LobbyServerTest, LeavesAreToldAndTheHostHandsOverToTheFirstThatMayHost) {
    RawClient a(*server), b(*server), c(*server);
    a.hello("A");
    b.hello("B", {}, false);
    c.hello("C");
    a.send(createWith(7));
    const u32 session = a.expect<Created>().summary.session;
    // Joining in this order gives B index 1 and C index 2. All the join messages are read off
    // here, or the expectations further down would meet them instead of the leaves.
    b.send(Join{session});
    b.expect<Joined>();
    b.expect<MemberJoined>();
    a.expect<MemberJoined>();
    c.send(Join{session});
    c.expect<Joined>();
    c.expect<MemberJoined>();
    c.expect<MemberJoined>();
    a.expect<MemberJoined>();
    b.expect<MemberJoined>();

    // Member 1 may not host, so member 2 takes over.
    a.send(Leave{});
    a.expect<Left>();
    // Both remaining members are told, first of the leave and then of the new host, so the old
    // host is gone before its successor is named.
    for (RawClient* other : {&b, &c}) {
        EXPECT_EQ(other->expect<MemberLeft>(), MemberLeft{0});
        EXPECT_EQ(other->expect<HostChanged>(), HostChanged{2});
    }
    b.send(Refresh{});
    const Summary now = b.expect<Info>().summary;
    EXPECT_EQ(now.members, 2);
    EXPECT_EQ(now.hostName, "C");

    // A connection that ends is a leave; with nobody left that may host, the first member hosts.
    c.close();
    EXPECT_EQ(b.expect<MemberLeft>(), MemberLeft{2});
    EXPECT_EQ(b.expect<HostChanged>(), HostChanged{1});

    // A member index freed is given again; the session goes with its last member.
    a.send(Join{session});
    // Indices 0 and 2 are both free at this point, and the lower one is given.
    EXPECT_EQ(a.expect<Joined>().member, 0);
    b.expect<MemberJoined>();
    a.expect<MemberJoined>();
    a.send(Leave{});
    a.expect<Left>();
    // B stayed host when A came back, although A may host, so A's second leave is expected without
    // a HostChanged.
    EXPECT_EQ(b.expect<MemberLeft>(), MemberLeft{0});
    b.send(Leave{});
    b.expect<Left>();
    // Polls the server until it has dropped the empty session, so the search below does not depend
    // on when that happens.
    EXPECT_TRUE(pumpUntil([this] { server->poll(1); }, [this] { return server->sessionCount() == 0; }));
    EXPECT_TRUE(searchFor(a, Search{}).empty());
}

TEST_F(LobbyServerTest, RequestsThatCannotBeServedAnswerFailed) {
    RawClient a(*server), b(*server);
    a.hello("A");
    b.hello("B");
    struct Case {
        RawClient* client;
        Message request;
        Failed failed;
    };
    a.send(createWith(1));
    const u32 session = a.expect<Created>().summary.session;
    // B is in no session and A is in its own, which decides between NotInSession and InSession.
    // Only one session exists, so `session + 1` is sure to be unknown. These requests are valid
    // messages, so each gets an answer and the connection stays usable for the next case.
    const Case cases[] = {
        {&b, Leave{}, Failed{MessageType::Leave, static_cast<u32>(Reason::NotInSession)}},
        {&b, SetLock{true}, Failed{MessageType::SetLock, static_cast<u32>(Reason::NotInSession)}},
        {&b, SetOpen{true}, Failed{MessageType::SetOpen, static_cast<u32>(Reason::NotInSession)}},
        {&b, Refresh{}, Failed{MessageType::Refresh, static_cast<u32>(Reason::NotInSession)}},
        {&b, Join{session + 1}, Failed{MessageType::Join, static_cast<u32>(Reason::NotFound)}},
        {&a, createWith(1), Failed{MessageType::Create, static_cast<u32>(Reason::InSession)}},
        {&a, Join{session}, Failed{MessageType::Join, static_cast<u32>(Reason::InSession)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(messageName(messageType(c.request)));
        c.client->send(c.request);
        EXPECT_EQ(c.client->expect<Failed>(), c.failed);
    }
}

TEST_F(LobbyServerTest, AConnectionThatBreaksTheProtocolIsClosedAndItsMemberLeaves) {
    LogCapture log;
    RawClient host(*server);
    host.hello("H");
    host.send(createWith(1));
    const u32 session = host.expect<Created>().summary.session;

    struct Case {
        const char* what;
        bool hello;
        std::vector<u8> bytes;
    };
    // These three are well-formed frames from the real encoder; it is the moment or the sender
    // that makes them wrong, so the decoder alone would let them through.
    std::vector<u8> create, hello, welcome;
    appendFrame(&create, createWith(1));
    appendFrame(&hello, Hello{kProtocolVersion, "again", {}, true});
    appendFrame(&welcome, Welcome{5});
    const Case cases[] = {
        {"a request before the hello", false, create},   {"a second hello", true, hello},
        {"a message of the lobby's own", true, welcome}, {"a frame past the maximum", true, {0xFF, 0xFF, 1}},
        {"an unknown type", true, {0, 1, 200}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RawClient bad(*server);
        if (c.hello) {
            bad.hello("bad");
            bad.send(Join{session});
            bad.expect<Joined>();
            bad.expect<MemberJoined>();
            // Each joined case gets index 1 again, because the one before it was closed and its
            // MemberLeft read before the loop went on.
            EXPECT_EQ(host.expect<MemberJoined>().member, 1);
        }
        ASSERT_TRUE(bad.sendBytes(c.bytes));
        EXPECT_TRUE(bad.waitClosed());
        if (c.hello) {
            EXPECT_EQ(host.expect<MemberLeft>(), MemberLeft{1});
        }
    }

    // A wrong version is the one case here that gets an answer before the close, so an older or
    // newer peer can learn why it was turned away.
    RawClient old(*server);
    old.send(Hello{kProtocolVersion + 1, "old", {}, true});
    EXPECT_EQ(old.expect<Failed>(), (Failed{MessageType::Hello, static_cast<u32>(Reason::BadVersion)}));
    EXPECT_TRUE(old.waitClosed());
    // The host is still served.
    host.send(Refresh{});
    EXPECT_EQ(host.expect<Info>().summary.members, 1);
    // One line for each of the five cases above; more are allowed, so the count does not depend on
    // how the version refusal is logged.
    EXPECT_GE(log.count("closing"), 5u);
}

TEST_F(LobbyServerTest, NamesLoseTheirControlCharactersBeforeOthersOrTheLogSeeThem) {
    LogCapture log;
    RawClient a(*server), b(*server);
    // The newline and 0x7F are each replaced by one question mark, so the name keeps its four
    // characters. Left in, the newline would split a log line in two.
    a.hello("a\nb\x7F");
    b.hello("B");
    a.send(createWith(1));
    a.expect<Created>();
    b.send(Search{});
    EXPECT_EQ(b.expect<Result>().summary.hostName, "a?b?");
    EXPECT_TRUE(log.contains("\"a?b?\""));
}
