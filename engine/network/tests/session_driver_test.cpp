/*
 * Exercises the session driver between two doubles, with DriverHostDouble as the session above it
 * and RecordingDriver as the driver object below it. Requests go down to the object, which takes
 * or refuses them; answers come back as events that change the driver's state, update the database
 * and end in calls on the host. The host writes those calls into one log, so a test compares their
 * order as well as their content. Rig binds the three together and holds the network time. A leave
 * spans several updates: the stop task is posted, the object reports that it is done, and the
 * session is left once the connection is idle.
 */
#include "engine/network/session_driver.h"

#include "engine/core/reflection/property_list.h"
#include "engine/network/net_service_error.h"
#include "engine/network/session_database.h"
#include "engine/network/system_messages.h"
#include "engine/network/tests/protocol_test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace nNetwork;

namespace session_driver_test {

using Log = std::vector<std::string>;

// Null gives an empty text, so success and failure differ in the log: on-create:1 against
// on-create:0:e7.
std::string errorText(const DvNetObject::Fatal* error) {
    return error != nullptr ? ":e" + std::to_string(error->mNo) : "";
}

// A session that keeps a real database and callback and writes every call it gets into one log.
class DriverHostDouble final : public SessionDriverHost {
public:
    SessionDatabase& database() override { return db; }
    Callback& callback() override { return cb; }

    void onFailure(const DvNetObject::Fatal& error) override {
        log.push_back("failure:e" + std::to_string(error.mNo));
    }
    void refreshSelfId() override { log.push_back("self-id"); }
    bool sendSystem(cRemoteCall& message, u32 destination) override {
        // Logging the class name shows which message was sent without a look into its bytes, as in
        // system:nNetwork::RpcNetSystem_Leave:192.
        log.push_back(std::string("system:") + message.getDTI()->name() + ":" + std::to_string(destination));
        return true;
    }
    // The log line holds size, destination, option in hex and kind, as in send:4:3:0x30030:1; the
    // bytes go to sent. sendResult is handed back as the answer, so a test can make a send fail.
    bool send(const u8* data, u32 size, u32 destination, u32 option, u32 kind) override {
        char text[64];
        std::snprintf(text, sizeof(text), "send:%u:%u:%#x:%u", size, destination, option, kind);
        log.push_back(text);
        // Copied, because data belongs to the caller and need not outlive the call.
        sent.assign(data, data + size);
        return sendResult;
    }
    void leave() override {
        log.push_back("session-leave");
        ++leaves;
    }
    // The line ends in :out when the driver wants the route index back and in :none when it passed
    // null. The index given back is fixed at 6, which the cookie case looks for.
    bool openRoute(u32 cookie, const DvNetUniqueId* id, const u8* address, s32* route) override {
        log.push_back("open:" + std::to_string(cookie) + (route != nullptr ? ":out" : ":none"));
        // Keeps the pointers and not what they point to: the test compares addresses, which shows
        // that the driver hands the arguments through as they came.
        lastId = id;
        lastAddress = address;
        if (route != nullptr)
            *route = 6;
        return true;
    }
    void dropRoute(s32 route) override { log.push_back("drop:" + std::to_string(route)); }
    void dropAllRoutes() override { log.push_back("drop-all"); }
    // Leaves no log line, so logs that are compared whole do not depend on how often the driver
    // asks.
    bool isConnectionIdle() override { return idle; }
    void onTagMemberLeft(s32 member) override { log.push_back("tag-left:" + std::to_string(member)); }
    void onMatchMemberJoined(s32 member, const NetMemberRecord*) override {
        log.push_back("match-join:" + std::to_string(member));
    }
    void onMatchHostChanged(s32 member, u32 value) override {
        log.push_back("match-host:" + std::to_string(member) + ":" + std::to_string(value));
    }
    void notifyMemberJoin(s32 member, const NetMemberRecord*) override {
        log.push_back("on-join:" + std::to_string(member));
    }
    void notifyMemberLeave(s32 member, const NetMemberRecord*) override {
        log.push_back("on-leave:" + std::to_string(member));
    }
    void notifyHostChange(s32 member, u32 value) override {
        log.push_back("on-host:" + std::to_string(member) + ":" + std::to_string(value));
    }
    // A null table and an empty one give the same line, on-results:0.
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
    // ok tells whether the request worked and open which setting is reported, so a failure still
    // names a setting: on-flag:0:closed:e7.
    void notifyFlagResult(bool ok, bool open, const DvNetObject::Fatal* error) override {
        log.push_back(std::string("on-flag:") + (ok ? "1" : "0") + (open ? ":open" : ":closed") +
                      errorText(error));
    }
    void notifyRequestEnd() override { log.push_back("on-request"); }
    void notifyFlagSet() override { log.push_back("on-lock"); }
    void notifyFlagClear() override { log.push_back("on-unlock"); }

    SessionDatabase db;
    Callback cb;
    Log log;
    std::vector<u8> sent;
    bool sendResult = true;
    // Idle from the start, so a leave can finish unless a test turns this off.
    bool idle = true;
    u32 leaves = 0;
    const DvNetUniqueId* lastId = nullptr;
    const u8* lastAddress = nullptr;
};

// A driver object that records what it is asked and takes or refuses requests as the test says.
class RecordingDriver final : public SessionDriverObject {
public:
    // The destructor sets the flag through this pointer, which is how a test sees that the object
    // was destroyed and not just let go. Null means that nobody wants to know.
    explicit RecordingDriver(bool* destroyed = nullptr) : mpDestroyed(destroyed) {}
    ~RecordingDriver() override {
        if (mpDestroyed != nullptr)
            *mpDestroyed = true;
    }

    void update() override { ++updates; }
    // Counting the fills lets a test tell that an event such as a member change fetched the
    // session info again.
    void fillSessionInfo(NetSessionInfo* info) override {
        ++fills;
        *info = reported;
    }
    void setCanHost(bool canHost) override { canHostGiven.push_back(canHost); }
    void onRouteEstablished(u32, s32) override {}
    void onRouteFailed(u32) override {}
    void onRouteLost(s32, const DvNetObject::Fatal&) override {}
    void onNotice(u32) override {}
    void receive(s32 route, const u8* data, u32 size) override {
        received.push_back(route);
        receivedBytes.assign(data, data + size);
    }
    // With answerCreate set, the result event comes before create returns. The driver must have
    // entered its creating state before it calls this, because onCreated moves it into the session
    // only from there.
    bool create(const CreateOption& option) override {
        // Logged before the answer is decided, so asked shows that the object was reached even
        // when accepts is false.
        asked.push_back("create");
        created = option;
        if (answerCreate)
            events()->onCreated(0, 2, &answerRecord, 0);
        return accepts;
    }
    bool search(const SearchOption& option) override {
        asked.push_back("search");
        searched = option;
        return accepts;
    }
    bool join(const NetSessionInfo& session) override {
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
    // The number is part of the entry, so requestOther(9) shows as other:9.
    bool request(u32 what) override {
        asked.push_back("other:" + std::to_string(what));
        return accepts;
    }

    bool accepts = true;
    bool answerCreate = false;
    NetMemberRecord answerRecord;
    NetSessionInfo reported;
    u32 updates = 0;
    u32 fills = 0;
    std::vector<bool> canHostGiven;
    std::vector<s32> received;
    std::vector<u8> receivedBytes;
    Log asked;
    CreateOption created;
    SearchOption searched;
    NetSessionInfo joined;

private:
    bool* mpDestroyed;
};

// The seed is the fourth byte of the id. Equal seeds give equal ids, which is what lets addMember
// find the route that readyRoute prepared.
DvNetUniqueId peerId(u8 seed) {
    const u8 data[6] = {127, 0, 0, seed, 0, 1};
    DvNetUniqueId id;
    id.set(1, data, sizeof(data));
    return id;
}

// The name and the id come from the same seed: 33 gives "member33" and the id that a route made
// ready with 33 carries.
NetMemberRecord peerRecord(u8 seed, bool isHost = false) {
    NetMemberRecord record;
    record.mIsValid = 1;
    record.mId = peerId(seed);
    std::snprintf(record.mName, sizeof(record.mName), "member%u", seed);
    record.mIsHost = isHost ? 1 : 0;
    return record;
}

// Route `route` carries the peer of `seed`, ready for its member to join.
void readyRoute(SessionDatabase& db, s32 route, u8 seed) {
    // The member is matched by this id, so seed and record must agree. The key is 0x1000 plus the
    // seed, for example 0x1003 for 3, which keeps it apart from zero and from the keys of other
    // seeds.
    db.route(route)->mPeerUniqueId = peerId(seed);
    db.route(route)->mPeerKey = 0x1000u + seed;
}

// Puts the driver into a state by writing its mState property, without the request that would lead
// there. The database has an mState of its own, which this does not touch, so a test that depends
// on the session bits sets them itself.
void setDriverState(SessionDriver& driver, s32 state) {
    DvPropertyList list;
    driver.registerProperties(&list);
    list.findByName("mState")->setU32(static_cast<u32>(state));
    // A failed ASSERT leaves only this helper. The calling test is marked as failed but goes on.
    ASSERT_EQ(driver.state(), state);
}

// A session driver bound to a fake session with a recording driver object.
struct Rig {
    // The driver is bound to its session first and gets its object afterwards. The raw pointer is
    // taken before the move, because owned is empty after it. The driver owns the object from then
    // on, so object must not be used once the driver has been reset.
    Rig() {
        driver.init(&session);
        auto owned = std::make_unique<RecordingDriver>(&destroyed);
        object = owned.get();
        driver.setDriver(std::move(owned));
    }

    // This machine (member 0) and `peers` members 1.. over routes 1.. .
    void fillMembers(s32 peers) {
        // This machine is the host and uses seed 100, apart from the peers' seeds, which count up
        // from 1. Peer i sits in slot i on route i, so fillMembers(2) gives members 0, 1 and 2.
        // Each route is made ready before its member is added, because addMember refuses a peer
        // that has no route.
        session.db.addSelf(0, peerRecord(100, true));
        for (s32 i = 1; i <= peers; ++i) {
            readyRoute(session.db, i, static_cast<u8>(i));
            session.db.addMember(i, peerRecord(static_cast<u8>(i)));
            ASSERT_TRUE(session.db.isMemberValid(i));
        }
    }

    // Updates until the stop task is posted; the number of the update that posted it, 0 if none.
    u32 updatesUntilStopTask(u32 stepMs, u32 maxUpdates) {
        // Time moves before each update, so update n runs n * stepMs after the start: with steps
        // of 10 ms, update 20 is the first to see 200 ms.
        for (u32 n = 1; n <= maxUpdates; ++n) {
            time.advance(stepMs);
            driver.update();
            // RecordingDriver's update runs no tasks, so a posted one is still in the queue to be
            // seen here.
            if (object->taskQueue().task(0) != nullptr)
                return n;
        }
        return 0;
    }

    // Members are built in this order and destroyed in reverse. The time and the session therefore
    // exist before the driver and outlast it, which matters because the driver is bound to the
    // session by address.
    protocol_test::NetworkTime time;
    DriverHostDouble session;
    SessionDriver driver;
    RecordingDriver* object = nullptr;
    bool destroyed = false;
};

} // namespace session_driver_test

using namespace session_driver_test;

// Looks at a driver that has been given neither a session nor an object. The views are compared by
// address: they must refer to the driver's own records, since those are what a request hands over,
// and a view on a copy would make edits without effect.
TEST(SessionDriver, StartsWithoutSessionAndItsViewsBoundToItsOwnRecords) {
    SessionDriver driver;
    EXPECT_EQ(driver.state(), kDriverNoSession);
    EXPECT_TRUE(driver.mCanHost);
    EXPECT_FALSE(driver.isLost());
    EXPECT_FALSE(driver.isLeaving());
    EXPECT_EQ(driver.driver(), nullptr);
    EXPECT_EQ(driver.createKeysView().record(), &driver.createOption().mKeys);
    EXPECT_EQ(driver.createBinaryView().binary(), &driver.createOption().mBinary);
    EXPECT_EQ(driver.searchFiltersView().record(), &driver.searchOption());
    EXPECT_EQ(driver.joinInfoView().info(), &driver.joinInfo());
    EXPECT_EQ(driver.driverValues()[0], 8u);
    EXPECT_EQ(driver.driverValues()[1], 4u);
    EXPECT_EQ(driver.driverValues()[2], 8u);
    EXPECT_EQ(driver.driverValues()[3], 0u);
}

// The entries are compared by position, so the order of registration counts as well. Each option
// group is closed by its GroupEnd with nothing in between.
TEST(SessionDriver, RegistersStateCanHostDriverAndTwoEmptyOptionGroups) {
    using namespace PropertyAttribute;
    SessionDriver driver;
    DvPropertyList list;
    driver.registerProperties(&list);
    const struct {
        const char* name;
        PropertyType type;
        u32 attributes;
    } expected[] = {
        {"mState", PropertyType::S32, Bookkeeping},
        {"mCanHost", PropertyType::Bool, 0},
        {"mpDriver", PropertyType::ClassRef, Tool0004 | Transient | Accessor},
        {"CREATE OPTION", PropertyType::Group, Tool0004 | Transient},
        {"", PropertyType::GroupEnd, Transient},
        {"SEARCH OPTION", PropertyType::Group, Tool0004 | Transient},
        {"", PropertyType::GroupEnd, Transient},
    };
    ASSERT_EQ(list.count(), std::size(expected));
    for (u32 i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        const DvProperty* entry = list.getAt(i);
        if (expected[i].name[0] != '\0') {
            EXPECT_STREQ(entry->mName, expected[i].name);
        }
        EXPECT_EQ(entry->propertyType(), expected[i].type);
        // Bookkeeping is left out here and compared on its own below, and Array is ignored in the
        // registered entry. The remaining bits must match exactly, so an extra attribute fails
        // just like a missing one.
        EXPECT_EQ(entry->attributes() & ~Bookkeeping & ~Array, expected[i].attributes & ~Bookkeeping);
        EXPECT_EQ(entry->hasAttribute(Bookkeeping), (expected[i].attributes & Bookkeeping) != 0);
    }
    // The driver object here is no reflected object: the reference reads null.
    EXPECT_EQ(list.findByName("mpDriver")->getObject(), nullptr);
}

// Follows incoming data from the callback to the object. The entry does not buffer, so receive has
// run by the time deliver returns. Being keyed by route, it passes on route index 4 and not the
// sender key 0x55.
TEST(SessionDriver, InitBindsKindOneWithRouteKeysToTheDriverObjectsReceive) {
    Rig rig;
    const Callback::Entry& entry = rig.session.cb.entry(SessionDriver::kCallbackKind);
    EXPECT_FALSE(entry.mBuffering);
    EXPECT_TRUE(entry.mRoute);
    EXPECT_EQ(entry.parent(), &rig.driver);
    // The object sends its events to the driver, a link that exists once setDriver has run.
    EXPECT_EQ(rig.object->events(), &rig.driver);

    const u8 data[] = {1, 2, 3};
    EXPECT_TRUE(rig.session.cb.deliver(SessionDriver::kCallbackKind, 4, 0x55, data, sizeof(data)));
    ASSERT_EQ(rig.object->received.size(), 1u);
    EXPECT_EQ(rig.object->received[0], 4); // the route index, not the sender key
    EXPECT_EQ(rig.object->receivedBytes, std::vector<u8>(data, data + 3));
}

// Each row sets a state, lets the object take or refuse, and starts one request. From a wrong
// state the request returns false and the object is not asked. If the object refuses, it was
// asked, and the driver is back in the state it came from. A search is taken inside a session as
// well, while a create is not.
TEST(SessionDriver, RequestsEnterTheirStateAndHandTheRecordsOver) {
    struct Case {
        const char* what;
        s32 from;
        bool accepts;
        bool (*start)(SessionDriver&);
        const char* asked; // null: the driver object is not asked
        s32 expected;
        bool result;
    };
    const NetSessionInfo target = [] {
        NetSessionInfo info;
        info.mNonce = 0x77;
        return info;
    }();
    // The table holds plain function pointers, and only lambdas without captures convert to those.
    // A static can be used inside them without a capture; it is set anew on each run because
    // target is a local.
    static const NetSessionInfo* sTarget = nullptr;
    sTarget = &target;
    const Case cases[] = {
        {"create from none", kDriverNoSession, true, [](SessionDriver& d) { return d.requestCreate(); },
         "create", kDriverCreating, true},
        {"create from idle", kDriverIdle, true, [](SessionDriver& d) { return d.requestCreate(); }, "create",
         kDriverCreating, true},
        {"create in a session", kDriverInSession, true, [](SessionDriver& d) { return d.requestCreate(); },
         nullptr, kDriverInSession, false},
        {"create refused", kDriverNoSession, false, [](SessionDriver& d) { return d.requestCreate(); },
         "create", kDriverNoSession, false},
        {"search in a session", kDriverInSession, true, [](SessionDriver& d) { return d.requestSearch(); },
         "search", kDriverSearching, true},
        {"search while creating", kDriverCreating, true, [](SessionDriver& d) { return d.requestSearch(); },
         nullptr, kDriverCreating, false},
        {"join from idle", kDriverIdle, true, [](SessionDriver& d) { return d.requestJoin(*sTarget); },
         "join", kDriverJoining, true},
        {"join while leaving", kDriverLeaving, true, [](SessionDriver& d) { return d.requestJoin(*sTarget); },
         nullptr, kDriverLeaving, false},
        {"lock", kDriverInSession, true, [](SessionDriver& d) { return d.requestLock(true); }, "lock",
         kDriverLocking, true},
        {"unlock", kDriverInSession, true, [](SessionDriver& d) { return d.requestLock(false); }, "unlock",
         kDriverUnlocking, true},
        {"lock outside a session", kDriverIdle, true, [](SessionDriver& d) { return d.requestLock(true); },
         nullptr, kDriverIdle, false},
        {"open", kDriverInSession, true, [](SessionDriver& d) { return d.requestOpen(true); }, "open",
         kDriverOpening, true},
        {"close", kDriverInSession, true, [](SessionDriver& d) { return d.requestOpen(false); }, "close",
         kDriverClosing, true},
        {"close refused", kDriverInSession, false, [](SessionDriver& d) { return d.requestOpen(false); },
         "close", kDriverInSession, false},
        {"other", kDriverInSession, true, [](SessionDriver& d) { return d.requestOther(9); }, "other:9",
         kDriverRequesting, true},
        {"other while locking", kDriverLocking, true, [](SessionDriver& d) { return d.requestOther(9); },
         nullptr, kDriverLocking, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        rig.object->accepts = c.accepts;
        // Marks the option records with 41, 3 and 42, so that the checks below can tell which
        // record reached the object.
        rig.driver.createOption().mKeys.mGameMode = 41;
        rig.driver.createOption().mBinary.mDataLength = 3;
        rig.driver.searchOption().mFilters[7].mTarget = 42;
        // Only the driver's state is set, while the database still has no session bits. The
        // driver's state alone thus decides whether a request may start.
        setDriverState(rig.driver, c.from);
        EXPECT_EQ(c.start(rig.driver), c.result);
        EXPECT_EQ(rig.driver.state(), c.expected);
        if (c.asked == nullptr) {
            EXPECT_TRUE(rig.object->asked.empty());
            continue;
        }
        ASSERT_EQ(rig.object->asked, Log{c.asked});
        // A record that was not part of the request keeps its zero. A create that also passed the
        // search option would show 42 two lines down.
        EXPECT_EQ(rig.object->created.mKeys.mGameMode, std::string(c.asked) == "create" ? 41u : 0u);
        EXPECT_EQ(rig.object->created.mBinary.mDataLength, std::string(c.asked) == "create" ? 3 : 0);
        EXPECT_EQ(rig.object->searched.mFilters[7].mTarget, std::string(c.asked) == "search" ? 42 : 0);
        EXPECT_EQ(rig.object->joined.mNonce, std::string(c.asked) == "join" ? 0x77u : 0u);
    }

    // With nobody to ask, a request returns false and the state stays as it was.
    SessionDriver alone; // no driver object
    EXPECT_FALSE(alone.requestCreate());
    EXPECT_FALSE(alone.requestSearch());
    EXPECT_EQ(alone.state(), kDriverNoSession);
}

// onCreated arrives while requestCreate is still waiting for create to return. When the object
// then accepts, the driver must not go back to the creating state, or it would wait for an answer
// that has already come.
TEST(SessionDriver, ADriverObjectAnsweringInsideTheRequestEndsInTheSession) {
    Rig rig;
    rig.object->answerCreate = true;
    rig.object->answerRecord = peerRecord(50, true);
    EXPECT_TRUE(rig.driver.requestCreate());
    EXPECT_EQ(rig.driver.state(), kDriverInSession);
    EXPECT_EQ(rig.session.db.selfIndex(), 2);
    // The result of the create is told first and the join of this machine second, so listeners
    // know of the session before its first member.
    EXPECT_EQ(rig.session.log, (Log{"on-create:1", "on-join:2"}));
}

// An event changes the driver's state only if the driver is waiting for that answer; the database
// bits and the host calls follow in either case. A create reported while searching leaves the
// state at searching, yet sets kInSession and gives both notices. After a search, done or failed,
// kInSession decides between going back to the session and going idle.
TEST(SessionDriver, ResultEventsLeaveTheirRequestStateOnlyFromIt) {
    const DvNetObject::Fatal error{7, 1, 2};
    struct Case {
        const char* what;
        s32 from;
        u32 bitsBefore;
        void (*fire)(SessionDriver&, const DvNetObject::Fatal&);
        s32 expected;
        u32 bitsAfter;
        Log log;
    };
    const NetMemberRecord self = peerRecord(9, true);
    // A static again, so that the lambdas in the table need no capture.
    static const NetMemberRecord* sSelf = nullptr;
    sSelf = &self;
    using D = SessionDriver&;
    using F = const DvNetObject::Fatal&;
    constexpr u32 kIn = SessionDatabase::kInSession;
    constexpr u32 kOpen = SessionDatabase::kOpen;
    constexpr u32 kLock = SessionDatabase::kLocked;
    // A failed join is the one row that drops the routes, and it does so before the listeners hear
    // of it. The two setFlag1 rows change just the kOpen bit: no state, no notice. The failures of
    // opening and closing leave the bits as they were.
    const Case cases[] = {
        {"created",
         kDriverCreating,
         0,
         [](D d, F) { d.onCreated(0, 3, sSelf, 0); },
         kDriverInSession,
         kIn,
         {"on-create:1", "on-join:3"}},
        {"created while searching",
         kDriverSearching,
         0,
         [](D d, F) { d.onCreated(0, 3, sSelf, 0); },
         kDriverSearching,
         kIn,
         {"on-create:1", "on-join:3"}},
        {"create failed",
         kDriverCreating,
         0,
         [](D d, F e) { d.onCreateFailed(0, e); },
         kDriverIdle,
         0,
         {"on-create:0:e7"}},
        {"create failed while joining",
         kDriverJoining,
         0,
         [](D d, F e) { d.onCreateFailed(0, e); },
         kDriverJoining,
         0,
         {"on-create:0:e7"}},
        {"search done in a session",
         kDriverSearching,
         kIn,
         [](D d, F) { d.onSearchDone(0); },
         kDriverInSession,
         kIn,
         {"on-search:1"}},
        {"search done outside",
         kDriverSearching,
         0,
         [](D d, F) { d.onSearchDone(0); },
         kDriverIdle,
         0,
         {"on-search:1"}},
        {"search failed in a session",
         kDriverSearching,
         kIn,
         [](D d, F e) { d.onSearchFailed(0, e); },
         kDriverInSession,
         kIn,
         {"on-search:0:e7"}},
        {"search failed outside",
         kDriverSearching,
         0,
         [](D d, F e) { d.onSearchFailed(0, e); },
         kDriverIdle,
         0,
         {"on-search:0:e7"}},
        {"joined",
         kDriverJoining,
         0,
         [](D d, F) { d.onJoined(0, 3, sSelf, 0); },
         kDriverInSession,
         kIn,
         {"on-joined:1", "on-join:3"}},
        {"join failed",
         kDriverJoining,
         0,
         [](D d, F e) { d.onJoinFailed(0, e); },
         kDriverIdle,
         0,
         {"drop-all", "on-joined:0:e7"}},
        {"opened",
         kDriverOpening,
         kIn,
         [](D d, F) { d.onFlag1Done(0, true); },
         kDriverInSession,
         kIn | kOpen,
         {"on-flag:1:open"}},
        {"closed",
         kDriverClosing,
         kIn | kOpen,
         [](D d, F) { d.onFlag1Done(0, false); },
         kDriverInSession,
         kIn,
         {"on-flag:1:closed"}},
        {"open failed",
         kDriverOpening,
         kIn | kOpen,
         [](D d, F e) { d.onFlag1Failed(0, e); },
         kDriverInSession,
         kIn | kOpen,
         {"on-flag:0:open:e7"}},
        {"close failed",
         kDriverClosing,
         kIn,
         [](D d, F e) { d.onFlag1Failed(0, e); },
         kDriverInSession,
         kIn,
         {"on-flag:0:closed:e7"}},
        {"open flag done while locking",
         kDriverLocking,
         kIn,
         [](D d, F) { d.onFlag1Done(0, true); },
         kDriverLocking,
         kIn | kOpen,
         {"on-flag:1:open"}},
        {"request done",
         kDriverRequesting,
         kIn,
         [](D d, F) { d.onRequestDone(0); },
         kDriverInSession,
         kIn,
         {"on-request"}},
        {"request done while opening",
         kDriverOpening,
         kIn,
         [](D d, F) { d.onRequestDone(0); },
         kDriverOpening,
         kIn,
         {"on-request"}},
        {"locked",
         kDriverLocking,
         kIn,
         [](D d, F) { d.onFlag2Set(0); },
         kDriverInSession,
         kIn | kLock,
         {"on-lock"}},
        {"locked while unlocking",
         kDriverUnlocking,
         kIn,
         [](D d, F) { d.onFlag2Set(0); },
         kDriverUnlocking,
         kIn | kLock,
         {"on-lock"}},
        {"unlocked",
         kDriverUnlocking,
         kIn | kLock,
         [](D d, F) { d.onFlag2Cleared(0); },
         kDriverInSession,
         kIn,
         {"on-unlock"}},
        {"platform opens",
         kDriverInSession,
         kIn,
         [](D d, F) { d.setFlag1(true); },
         kDriverInSession,
         kIn | kOpen,
         {}},
        {"platform closes", kDriverLeaving, kOpen, [](D d, F) { d.setFlag1(false); }, kDriverLeaving, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        setDriverState(rig.driver, c.from);
        // Set before the event, because a search result reads kInSession to choose the next state.
        rig.session.db.mState = c.bitsBefore;
        c.fire(rig.driver, error);
        EXPECT_EQ(rig.driver.state(), c.expected);
        EXPECT_EQ(rig.session.db.mState, c.bitsAfter);
        // Compares the whole log, so an extra call or a different order fails too.
        EXPECT_EQ(rig.session.log, c.log);
    }
}

// Follows a join to its end: this machine is added in the slot the event names, and the driver's
// binary is taken into the session info, here length 5 with first byte 0xEE. The current mCanHost
// goes out with it.
TEST(SessionDriver, CreatedAndJoinedAddThisMachineAndTakeTheDriversBinary) {
    Rig rig;
    rig.object->reported.mBinary.mDataLength = 5;
    rig.object->reported.mBinary.mBuffer[0] = 0xEE;
    const NetMemberRecord self = peerRecord(9);
    // The real request is used instead of setDriverState, so the driver is waiting for onJoined
    // when it comes.
    ASSERT_TRUE(rig.driver.requestJoin(NetSessionInfo{}));
    rig.driver.mCanHost = true; // unchanged since construction: a join still passes it on
    rig.driver.onJoined(0, 4, &self, 0);
    EXPECT_EQ(rig.object->canHostGiven, std::vector<bool>{true});
    EXPECT_EQ(rig.session.db.selfIndex(), 4);
    EXPECT_TRUE(rig.session.db.isMemberValid(4));
    EXPECT_GE(rig.object->fills, 1u);
    EXPECT_EQ(rig.session.db.sessionInfo().mBinary.mDataLength, 5);
    EXPECT_EQ(rig.session.db.sessionInfo().mBinary.mBuffer[0], 0xEE);
    // Already sent with the join: the next update passes nothing again.
    rig.driver.update();
    EXPECT_EQ(rig.object->canHostGiven.size(), 1u);
}

// The driver remembers which value it passed on last and compares at each update. The initial true
// counts as known, so the first update passes nothing. After the change to false, two updates pass
// it once. The object's own update runs each time regardless, which makes 3.
TEST(SessionDriver, CanHostReachesTheDriverAtTheNextUpdateOnlyWhenChanged) {
    Rig rig;
    rig.driver.update();
    EXPECT_TRUE(rig.object->canHostGiven.empty());
    EXPECT_EQ(rig.object->updates, 1u);

    rig.driver.mCanHost = false;
    EXPECT_TRUE(rig.object->canHostGiven.empty()); // not before the update
    rig.driver.update();
    rig.driver.update();
    EXPECT_EQ(rig.object->canHostGiven, std::vector<bool>{false});
    EXPECT_EQ(rig.object->updates, 3u);

    // A join passes the current value again, changed or not.
    ASSERT_TRUE(rig.driver.requestJoin(NetSessionInfo{}));
    const NetMemberRecord self = peerRecord(9);
    rig.driver.onJoined(0, 1, &self, 0);
    EXPECT_EQ(rig.object->canHostGiven, (std::vector<bool>{false, false}));
}

// The log fixes the order of the two notices, matching before listeners; the slot, its route and
// the one further fill are read afterwards.
TEST(SessionDriver, MemberJoinedEntersTheDatabaseThenMatchThenListeners) {
    Rig rig;
    rig.fillMembers(0);
    // The slot is 5, the route 7 and the seed 33. With three different numbers, mixing up two of
    // them cannot pass unnoticed.
    readyRoute(rig.session.db, 7, 33);
    const u32 fillsBefore = rig.object->fills;
    const NetMemberRecord peer = peerRecord(33);
    rig.driver.onMemberJoined(5, &peer);
    EXPECT_TRUE(rig.session.db.isMemberValid(5));
    EXPECT_EQ(rig.session.db.member(5)->mRouteIndex, 7);
    EXPECT_EQ(rig.object->fills, fillsBefore + 1);
    EXPECT_EQ(rig.session.log, (Log{"match-join:5", "on-join:5"}));
}

// The route index must be read while the member is still in its slot, because removeMember sets it
// back to -1. The log shows drop:5 after both notices, so the listeners hear of the departure
// before the route is dropped.
TEST(SessionDriver, MemberLeftDropsTheRouteThisSessionGivesTheMember) {
    // Two sessions where member 3 sits on different routes: each drops its own.
    Rig first;
    Rig second;
    first.fillMembers(0);
    second.fillMembers(0);
    // The same member sits on route 9 here and on route 5 in the other session. Neither equals the
    // member number 3, so a drop by member number would fail, as would an index shared between the
    // sessions.
    readyRoute(first.session.db, 9, 3);
    readyRoute(second.session.db, 5, 3);
    const NetMemberRecord peer = peerRecord(3);
    first.session.db.addMember(3, peer);
    second.session.db.addMember(3, peer);
    ASSERT_EQ(first.session.db.member(3)->mRouteIndex, 9);
    ASSERT_EQ(second.session.db.member(3)->mRouteIndex, 5);
    const s32 membersBefore = second.session.db.sessionInfo().mMembers;
    const u32 fillsBefore = second.object->fills;

    second.driver.onMemberLeft(3, &peer);
    EXPECT_EQ(second.session.log, (Log{"tag-left:3", "on-leave:3", "drop:5"}));
    EXPECT_FALSE(second.session.db.isMemberValid(3));
    EXPECT_EQ(second.session.db.sessionInfo().mMembers, membersBefore - 1);
    EXPECT_EQ(second.object->fills, fillsBefore + 1);
    EXPECT_TRUE(first.session.log.empty());
    EXPECT_TRUE(first.session.db.isMemberValid(3));
}

// A report that names the own slot is ignored as a whole: no log line, slot 0 still valid, the
// count unchanged. This machine goes through leave() instead, which ends the whole session.
TEST(SessionDriver, MemberLeftForTheOwnIndexChangesNothing) {
    Rig rig;
    rig.fillMembers(1);
    const s32 membersBefore = rig.session.db.sessionInfo().mMembers;
    const NetMemberRecord self = peerRecord(100, true);
    rig.driver.onMemberLeft(0, &self);
    EXPECT_TRUE(rig.session.log.empty());
    EXPECT_TRUE(rig.session.db.isMemberValid(0));
    EXPECT_EQ(rig.session.db.sessionInfo().mMembers, membersBefore);
}

// fillMembers makes slot 0 the host, so the index moves from 0 to 2. The own id is refreshed after
// matching has been told and before the listeners are. The log holds the value in decimal, 0xAB
// being 171.
TEST(SessionDriver, HostChangedMovesTheHostThenTellsMatchSelfIdAndListeners) {
    Rig rig;
    rig.fillMembers(2);
    rig.driver.onHostChanged(2, 0xAB);
    EXPECT_EQ(rig.session.db.hostIndex(), 2);
    EXPECT_EQ(rig.session.log, (Log{"match-host:2:171", "self-id", "on-host:2:171"}));
}

// Table, binary and round trip come as separate events and meet in the same entry, here index 1.
// The table has to come first, because storing a new one clears the round trips.
TEST(SessionDriver, SearchResultsGoToTheDatabase) {
    Rig rig;
    auto table = std::make_unique<NetMemberTable>();
    table->mCount = 2;
    table->mEntries[1].mInfo.mNonce = 0x99;
    rig.driver.onSearchResults(table.get());
    EXPECT_EQ(rig.session.db.searchResults().mCount, 2u);
    EXPECT_EQ(rig.session.db.searchResults().mEntries[1].mInfo.mNonce, 0x99u);
    EXPECT_EQ(rig.session.log, Log{"on-results:2"});

    SessionBinary binary;
    binary.mDataLength = 2;
    binary.mBuffer[1] = 0x42;
    rig.driver.onResultBinary(1, &binary);
    EXPECT_EQ(rig.session.db.searchResults().mEntries[1].mInfo.mBinary.mBuffer[1], 0x42);
    const u64 rtt = 35;
    rig.driver.onResultRtt(1, &rtt);
    EXPECT_EQ(rig.session.db.resultList().view(1).mRtt, 35u);
    rig.driver.onResultRtt(1, nullptr);
    EXPECT_EQ(rig.session.db.resultList().view(1).mRtt, 0u);
}

// Both kinds of request draw from one counter, which is raised before use: the first cookie is 1,
// and 0 is not given out here. They differ in the route, which only connectPeerTo hands back.
TEST(SessionDriver, EveryRouteRequestGetsANewCookieFromOne) {
    Rig rig;
    const DvNetUniqueId id = peerId(4);
    const u8 address[20] = {127, 0, 0, 1};
    // Each call overwrites the cookie, so it identifies the latest request only. The route changes
    // from -1 to 6, the host's fixed answer.
    u32 cookie = 0;
    s32 route = -1;
    rig.object->events()->connectPeerTo(&cookie, &id, address, &route);
    EXPECT_EQ(cookie, 1u);
    EXPECT_EQ(route, 6);
    EXPECT_EQ(rig.session.lastId, &id);
    EXPECT_EQ(rig.session.lastAddress, address);
    rig.object->events()->connectPeer(&cookie, &id, address);
    EXPECT_EQ(cookie, 2u);
    rig.object->events()->connectPeerTo(&cookie, &id, address, &route);
    EXPECT_EQ(cookie, 3u);
    EXPECT_EQ(rig.driver.cookieCounter(), 3u);
    // The own id is refreshed before each route is opened, not just before the first.
    EXPECT_EQ(rig.session.log,
              (Log{"self-id", "open:1:out", "self-id", "open:2:none", "self-id", "open:3:out"}));
}

// The object's data goes to the host with the route index as destination and the driver's callback
// kind, 1. The host's answer comes back unchanged: the second send is logged like the first but
// returns false.
TEST(SessionDriver, DriverTrafficGoesOutAsKindOneToTheRoute) {
    Rig rig;
    const u8 data[] = {9, 8, 7, 6};
    EXPECT_TRUE(rig.object->events()->sendToRoute(3, data, sizeof(data)));
    EXPECT_EQ(rig.session.sent, std::vector<u8>(data, data + 4));
    rig.session.sendResult = false;
    EXPECT_FALSE(rig.object->events()->sendToRoute(3, data, sizeof(data)));
    rig.object->events()->dropRoute(11);
    EXPECT_EQ(rig.session.log, (Log{"send:4:3:0x30030:1", "send:4:3:0x30030:1", "drop:11"}));
}

// With no other member there is nobody to tell, so no leave message is sent and no wait follows;
// the first update posts the stop task. The session is then left after the object has reported
// onLeaveDone, and not while the task is still running.
TEST(SessionDriver, LeavingAloneSendsNothingAndStopsAtTheNextUpdate) {
    Rig rig;
    rig.fillMembers(0);
    setDriverState(rig.driver, kDriverInSession);
    rig.session.db.mState = SessionDatabase::kInSession | SessionDatabase::kOpen;
    ASSERT_TRUE(rig.driver.leave());
    EXPECT_EQ(rig.driver.state(), kDriverLeaving);
    // Leaving clears kInSession at once and keeps the other bits, here kOpen.
    EXPECT_EQ(rig.session.db.mState, SessionDatabase::kOpen);
    EXPECT_TRUE(rig.session.log.empty());
    EXPECT_FALSE(rig.driver.leave()); // once
    EXPECT_EQ(rig.object->taskQueue().task(0), nullptr);

    rig.driver.update();
    const DvNetTask* task = rig.object->taskQueue().task(0);
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(task->mId, SessionDriverObject::kStopCommand);
    // leaveTask() keeps the sequence number under which the stop task was posted, so the two must
    // agree.
    EXPECT_EQ(task->mSequence, rig.driver.leaveTask());
    EXPECT_EQ(task->mArgumentNum, 0);
    EXPECT_TRUE(task->needsAnswer()); // flags 3
    EXPECT_TRUE(rig.driver.isLeaving());
    EXPECT_EQ(rig.session.leaves, 0u);

    // The session ends once the driver object has finished, and the driver then starts over.
    rig.driver.update();
    EXPECT_EQ(rig.session.leaves, 0u);
    rig.driver.onLeaveDone(0);
    rig.driver.update();
    EXPECT_EQ(rig.session.leaves, 1u);
    EXPECT_EQ(rig.object->taskQueue().task(1), nullptr); // posted only once
    // Destroys the object that the driver owns. The look at its queue above has to come before
    // this, and rig.object is not used afterwards.
    rig.driver.reset();
    EXPECT_TRUE(rig.destroyed);
    EXPECT_EQ(rig.driver.driver(), nullptr);
    EXPECT_EQ(rig.driver.state(), kDriverNoSession);
}

// With others in the session, two conditions must both hold before the stop task is posted: eleven
// updates and 200 ms. Steps of 20 ms reach the time at update 10 but the count at 11, and steps of
// 100 ms also end at 11. Steps of 1 ms pass the count early and wait for update 200; steps of 10
// ms end at 20.
TEST(SessionDriver, LeavingOthersWaitsElevenUpdatesAnd200Ms) {
    struct Case {
        u32 stepMs;
        u32 postedAt; // the update that posts the stop task
    };
    const Case cases[] = {{20, 11}, {100, 11}, {1, 200}, {10, 20}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stepMs);
        Rig rig;
        rig.fillMembers(2);
        setDriverState(rig.driver, kDriverInSession);
        ASSERT_TRUE(rig.driver.leave());
        // One message covers both peers, so the log has one line and not one for each member.
        EXPECT_EQ(rig.session.log, Log{"system:nNetwork::RpcNetSystem_Leave:192"});
        // 400 is above the longest wait in the table, 200, so a task that is not posted gives 0
        // and a failed check, not an endless loop.
        EXPECT_EQ(rig.updatesUntilStopTask(c.stepMs, 400), c.postedAt);
        EXPECT_TRUE(rig.driver.isLeaving());
    }
}

// A finished stop task is not enough: the connection must be idle too. Three updates after
// onLeaveDone leave the count at 0, and the first update after idle turns true ends the session.
// The driver asks again at each update, so nobody has to tell it of the change.
TEST(SessionDriver, LeaveWaitsForTheConnectionToGoIdle) {
    Rig rig;
    rig.fillMembers(0);
    rig.session.idle = false;
    ASSERT_TRUE(rig.driver.leave());
    rig.driver.update();
    rig.driver.onLeaveDone(0);
    for (int i = 0; i < 3; ++i)
        rig.driver.update();
    EXPECT_EQ(rig.session.leaves, 0u);
    rig.session.idle = true;
    rig.driver.update();
    EXPECT_EQ(rig.session.leaves, 1u);
}

// There is no object to post a stop task to, so leave returns false and the state does not change.
TEST(SessionDriver, LeaveWithoutADriverObjectIsRefused) {
    protocol_test::NetworkTime time;
    DriverHostDouble session;
    SessionDriver driver;
    driver.init(&session);
    EXPECT_FALSE(driver.leave());
    EXPECT_EQ(driver.state(), kDriverNoSession);
}

// Once the stop task is posted, the object is no longer a source of errors, and a report from it
// takes no slot. Otherwise an error raised while it shuts down would still be recorded.
TEST(SessionDriver, StopTaskTakesTheDriverOutOfTheErrorSources) {
    Rig rig;
    DvNetServiceError errors;
    errors.addSource(rig.object);
    const DvNetObject::Fatal record{3, 0, 0};
    rig.fillMembers(0);
    ASSERT_TRUE(rig.driver.leave());
    rig.driver.update();
    ASSERT_NE(rig.object->taskQueue().task(0), nullptr);
    errors.report(1, &record, rig.object);
    EXPECT_EQ(errors.slot(0).mKind, 0); // no longer a source
}

// A loss ends the session differently from a leave. The driver goes to the leaving state, clears
// the session bits and reports the failure, but no stop task follows. The session is kept until
// onLostCleared, and the next update leaves it.
TEST(SessionDriver, LostSessionEndsOnlyAfterTheLossIsCleared) {
    Rig rig;
    rig.fillMembers(2);
    setDriverState(rig.driver, kDriverInSession);
    rig.session.db.mState = SessionDatabase::kInSession;
    ASSERT_TRUE(rig.driver.leave()); // a leave in progress is overtaken by the loss
    // Takes out the leave message sent to the two peers, so the log compared below holds only what
    // the loss wrote.
    rig.session.log.clear();

    rig.driver.onLost(DvNetObject::Fatal{12, 0, 0});
    EXPECT_EQ(rig.driver.state(), kDriverLeaving);
    EXPECT_TRUE(rig.driver.isLost());
    EXPECT_EQ(rig.session.db.mState, 0u);
    EXPECT_EQ(rig.session.log, Log{"failure:e12"});
    // Fifteen updates of 50 ms make 750 ms, past both the eleven updates and the 200 ms of an
    // ordinary leave. A stop task still waiting from leave() would have been posted by now.
    for (int i = 0; i < 15; ++i) {
        rig.time.advance(50);
        rig.driver.update();
    }
    EXPECT_EQ(rig.object->taskQueue().task(0), nullptr); // the waiting stop task was dropped
    EXPECT_EQ(rig.session.leaves, 0u);
    EXPECT_FALSE(rig.driver.leave()); // already leaving

    rig.driver.onLostCleared();
    EXPECT_FALSE(rig.driver.isLost());
    rig.driver.update();
    EXPECT_EQ(rig.session.leaves, 1u);
}
