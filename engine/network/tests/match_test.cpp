/*
 * Runs one Match against a four-member session held entirely in memory. As host, a test calls a
 * request method and then update; the message reaches sendSystem, is recorded, and if meant for
 * every member goes straight back into Match::dispatch, which changes the database and calls the
 * listeners. For the non-host side a test builds the message itself and passes it to dispatch with
 * the sender's index. Both paths meet in the database: the state bits say whether a match runs or
 * has ended, and the flags of each member say who takes part.
 */
#include "engine/network/match.h"
#include "engine/network/session_database.h"
#include "engine/network/system_messages.h"
#include "engine/network/tests/protocol_test_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace match_test {
namespace {

using nNetwork::Match;
using nNetwork::Member;
using nNetwork::SessionDatabase;

// A session of members 0-3 with this machine as member `self`; what the match sends is kept, and
// sends to 128 are applied locally as the session would.
class FakeMatchSession final : public nNetwork::MatchSession {
public:
    // One recorded send. The flag is the on/off value of whichever message was sent, and the mask
    // stays 0 for an entry, which carries none.
    struct Sent {
        s32 destination;
        const DvDTI* kind;
        bool flag;
        u64 members;
    };

    FakeMatchSession(s32 self, s32 host) {
        db.mSelfKey = 0x900;
        NetMemberRecord record;
        record.mIsValid = 1;
        db.addSelf(self, record);
        for (s32 m = 0; m < 4; ++m) {
            if (m == self)
                continue;
            DvNetUniqueId id;
            const u8 bytes[2] = {0x33, static_cast<u8>(m)};
            id.set(2, bytes, sizeof(bytes));
            // The route and the member record get the same id, so member 2 is known by the bytes
            // 0x33, 0x02 in both places. The own index is skipped above and has no opened route.
            db.route(m)->open(0x70u + static_cast<u32>(m), id, nullptr);
            db.route(m)->mPeerKey = 0x800u + static_cast<u32>(m);
            record.mId = id;
            db.addMember(m, record);
        }
        db.setHost(host);
        db.mState = SessionDatabase::kInSession;
        // The base pointer can be handed out here because db and match are already constructed
        // when the constructor body runs.
        match.setOwner(this);
    }

    SessionDatabase* database() override { return &db; }
    bool sendSystem(s32 destination, cRemoteCall* message) override {
        Sent entry{destination, message->getDTI(), false, 0};
        // A cast to a class the message does not have gives null, so the entry keeps its defaults
        // unless its kind is recognised.
        if (auto* e = dynamic_cast<nNetwork::RpcNetSystem_Entry*>(message))
            entry.flag = e->mIsEntry;
        if (auto* m = dynamic_cast<nNetwork::RpcNetSystem_Match*>(message)) {
            entry.flag = m->mIsMatch;
            entry.members = m->mMembers;
        }
        if (auto* t = dynamic_cast<nNetwork::RpcNetSystem_Terminate*>(message)) {
            entry.flag = t->mIsTerminate;
            entry.members = t->mMembers;
        }
        sent.push_back(entry);
        // The loop back happens before sendSystem returns, so flags, state and counters have
        // already changed when the test's call to update ends. A send to every other member is
        // recorded but not applied here.
        if (destination == kEveryMember)
            match.dispatch(db.selfIndex(), message);
        return true;
    }
    void onMemberEntry(s32 member, bool entry) override { entries.push_back({member, entry}); }
    void onMatchStart() override { ++starts; }
    void onMatchTerminate() override { ++terminates; }

    // Dereferences without a check, so the index must be that of an occupied slot, 0 to 3.
    Member& member(s32 m) { return *db.member(m); }

    // Declared ahead of the database and the match, so it is constructed before them and destroyed
    // after them.
    protocol_test::NetworkTime time;
    SessionDatabase db;
    Match match;
    std::vector<Sent> sent;
    std::vector<std::pair<s32, bool>> entries;
    u32 starts = 0;
    u32 terminates = 0;
};

// Builds a Match or Terminate message. The branch is chosen at compile time, since each class has
// its own name for the on/off field.
template <class Message> std::unique_ptr<Message> matchLike(bool on, u64 members) {
    auto message = std::make_unique<Message>();
    if constexpr (std::is_same_v<Message, nNetwork::RpcNetSystem_Match>)
        message->mIsMatch = on;
    else
        message->mIsTerminate = on;
    message->mMembers = members;
    return message;
}

TEST(MatchRequest, RefusedOffTheHostOrWhileOneRunsAndSendsNothing) {
    struct Case {
        const char* name;
        s32 host;
        u32 state;
        bool pending;
    };
    const Case cases[] = {
        {"off the host", 2, SessionDatabase::kInSession, false},
        {"while a match runs", 0, SessionDatabase::kInSession | SessionDatabase::kMatching, false},
        {"while one is pending", 0, SessionDatabase::kInSession, true},
        {"outside a session", 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeMatchSession session(0, c.host);
        session.db.mState = c.state;
        // Brings about a request that is accepted but not yet processed. The running bit is
        // cleared after the first match, so the refusal below can only come from the waiting
        // request and not from a running match.
        if (c.pending) {
            ASSERT_TRUE(session.match.requestMatch());
            session.match.update();
            session.db.mState &= ~SessionDatabase::kMatching;
            ASSERT_TRUE(session.match.requestMatch());
        }
        const std::size_t before = session.sent.size();
        EXPECT_FALSE(session.match.requestMatch());
        // Left out for the pending case, where update still has the earlier accepted request to
        // work on and may rightly send.
        if (!c.pending) {
            session.match.update();
            EXPECT_EQ(session.sent.size(), before);
        }
    }
}

TEST(MatchRequest, HostStartsAndEndsTheMatchForTheEnteredMembers) {
    FakeMatchSession session(0, 0);
    // Member 2 is entered by setting its flag directly, while the own entry goes through enterOn;
    // a second enterOn has nothing to change and returns false.
    session.member(2).setFlag(Member::kEntry, true);
    ASSERT_TRUE(session.match.enterOn());
    EXPECT_FALSE(session.match.enterOn());
    ASSERT_TRUE(session.match.requestMatch());
    session.match.update();
    // The own entry goes to the others, then the match to everyone.
    ASSERT_EQ(session.sent.size(), 2u);
    EXPECT_EQ(session.sent[0].destination, nNetwork::MatchSession::kEveryOther);
    EXPECT_EQ(session.sent[0].kind, &nNetwork::RpcNetSystem_Entry::sDTI);
    EXPECT_TRUE(session.sent[0].flag);
    EXPECT_EQ(session.sent[1].destination, nNetwork::MatchSession::kEveryMember);
    // Bit m stands for member m, so 0b101 is members 0 and 2, the two that entered. Members 1 and
    // 3 are left out.
    EXPECT_EQ(session.sent[1].members, 0b101u);
    EXPECT_EQ(session.starts, 1u);
    EXPECT_NE(session.db.mState & SessionDatabase::kMatching, 0u);
    EXPECT_TRUE(session.member(2).hasFlag(Member::kMatch));
    EXPECT_FALSE(session.member(1).hasFlag(Member::kMatch));

    EXPECT_FALSE(session.match.requestMatch());
    ASSERT_TRUE(session.match.requestTerminate());
    session.match.update();
    EXPECT_EQ(session.terminates, 1u);
    // Masking both bits checks in one comparison that the running bit went off and the terminated
    // bit came on.
    EXPECT_EQ(session.db.mState & (SessionDatabase::kMatching | SessionDatabase::kTerminated),
              SessionDatabase::kTerminated);
    EXPECT_TRUE(session.member(0).hasFlag(Member::kTerminate));
    EXPECT_TRUE(session.member(2).hasFlag(Member::kTerminate));
}

TEST(MatchDispatch, MatchAndTerminateOnlyFromTheHost) {
    FakeMatchSession session(0, 1);
    // The mask 0b1110 names members 1, 2 and 3 but not this machine. The start is still reported
    // locally, and only the named members get the flag.
    auto start = matchLike<nNetwork::RpcNetSystem_Match>(true, 0b1110);
    session.match.dispatch(2, start.get());
    EXPECT_EQ(session.starts, 0u);
    EXPECT_EQ(session.db.mState & SessionDatabase::kMatching, 0u);
    EXPECT_FALSE(session.member(2).hasFlag(Member::kMatch));

    session.match.dispatch(1, start.get());
    EXPECT_EQ(session.starts, 1u);
    EXPECT_TRUE(session.member(3).hasFlag(Member::kMatch));
    EXPECT_FALSE(session.member(0).hasFlag(Member::kMatch));
    // Repeated while running: nothing more.
    session.match.dispatch(1, start.get());
    EXPECT_EQ(session.starts, 1u);

    auto end = matchLike<nNetwork::RpcNetSystem_Terminate>(true, 0b1110);
    // Member 3 takes part in the match but is not the host, so its terminate changes nothing; the
    // same message object then works when it comes from member 1.
    session.match.dispatch(3, end.get());
    EXPECT_EQ(session.terminates, 0u);
    session.match.dispatch(1, end.get());
    EXPECT_EQ(session.terminates, 1u);
    EXPECT_EQ(session.db.mState & SessionDatabase::kMatching, 0u);
}

TEST(MatchDispatch, HostContradictingTheStateIsRaisedOnItsRoute) {
    FakeMatchSession session(0, 1);
    auto start = matchLike<nNetwork::RpcNetSystem_Match>(true, 0b10);
    session.match.dispatch(1, start.get());
    auto denial = matchLike<nNetwork::RpcNetSystem_Match>(false, 0);
    // A non-host's denial is ignored like its start.
    session.match.dispatch(2, denial.get());
    EXPECT_EQ(session.db.route(2)->mError.mNo, 0);
    // The host says no match runs while the local state says one does. The match keeps running and
    // the disagreement is recorded as an error on the host's own route.
    session.match.dispatch(1, denial.get());
    EXPECT_EQ(session.db.route(1)->mError.mNo, Match::kErrorContradiction);
    EXPECT_NE(session.db.mState & SessionDatabase::kMatching, 0u);
}

TEST(MatchDispatch, EntryFromAnyMemberTellsTheListenersOnChange) {
    FakeMatchSession session(0, 1);
    nNetwork::RpcNetSystem_Entry entry;
    entry.mIsEntry = true;
    session.match.dispatch(3, &entry);
    session.match.dispatch(3, &entry);
    entry.mIsEntry = false;
    session.match.dispatch(3, &entry);
    // Three messages give two notifications, because the repeated entry leaves the flag as it was.
    EXPECT_EQ(session.entries, (std::vector<std::pair<s32, bool>>{{3, true}, {3, false}}));
    // A member slot that is empty is no sender.
    session.match.dispatch(9, &entry);
    EXPECT_EQ(session.entries.size(), 2u);
}

TEST(MatchJoin, JoiningMemberGetsTheEntryAndFromTheHostBothStates) {
    struct Case {
        const char* name;
        s32 host;
        std::vector<const DvDTI*> expected;
    };
    const Case cases[] = {
        {"on the host",
         0,
         {&nNetwork::RpcNetSystem_Entry::sDTI, &nNetwork::RpcNetSystem_Match::sDTI,
          &nNetwork::RpcNetSystem_Terminate::sDTI}},
        {"on another member", 1, {&nNetwork::RpcNetSystem_Entry::sDTI}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeMatchSession session(0, c.host);
        // Set directly so that no send is recorded before the join.
        session.member(0).setFlag(Member::kEntry, true);
        session.match.onMemberJoined(2);
        session.match.onMemberJoined(0); // the own index: nothing
        std::vector<const DvDTI*> kinds;
        for (const auto& sent : session.sent) {
            // Checking every destination also shows that the join of the own index sent nothing.
            EXPECT_EQ(sent.destination, 2);
            kinds.push_back(sent.kind);
        }
        // The order counts too: entry, match, terminate. The host sends the last two even though
        // no match is running, so the newcomer learns that state as well.
        EXPECT_EQ(kinds, c.expected);
    }
}

TEST(MatchJoin, HostChangeToSelfRebroadcastsTheState) {
    FakeMatchSession session(0, 0);
    session.db.mState |= SessionDatabase::kMatching;
    session.member(0).setFlag(Member::kMatch, true);
    session.member(3).setFlag(Member::kMatch, true);
    // The database still names member 0 as host here, so it is the index passed in that decides
    // whether anything is sent.
    session.match.onHostChanged(1);
    EXPECT_TRUE(session.sent.empty());
    session.match.onHostChanged(0);
    ASSERT_EQ(session.sent.size(), 2u);
    EXPECT_EQ(session.sent[0].kind, &nNetwork::RpcNetSystem_Match::sDTI);
    EXPECT_TRUE(session.sent[0].flag);
    // 0b1001 is members 0 and 3, collected from their match flags.
    EXPECT_EQ(session.sent[0].members, 0b1001u);
    EXPECT_EQ(session.sent[1].kind, &nNetwork::RpcNetSystem_Terminate::sDTI);
    EXPECT_FALSE(session.sent[1].flag);
    EXPECT_EQ(session.sent[1].members, 0b1001u); // the Match flags while not terminated
    for (const auto& sent : session.sent)
        EXPECT_EQ(sent.destination, nNetwork::MatchSession::kEveryMember);
}

} // namespace
} // namespace match_test
