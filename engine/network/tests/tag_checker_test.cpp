/*
 * Checks how TagChecker settles the tags of members who left a session, using a fake session that
 * records the messages sent and the keys reported as departed. When a member leaves, the checker
 * stores its index, id and tag in a ring of 42 entries, sends requests to the addressed members
 * and answers questions held back about the leaver. Requests and answers come in through dispatch,
 * and an id that cannot be matched is reported as departed on the host's word, not on another
 * member's. The history lives in a block from the session's pool, so the session must outlive the
 * checker.
 */
#include "engine/network/tag_checker.h"

#include "engine/core/memory/allocator.h"
#include "engine/network/block_pool.h"
#include "engine/network/system_messages.h"

#include <gtest/gtest.h>

#include <vector>

using nNetwork::BlockPool;
using nNetwork::TagChecker;
using nNetwork::TagHistoryEntry;

namespace tag_checker_test {

// One message as the fake session saw it, copied out so that a test can compare whole lists, order
// included.
struct Sent {
    s32 destination;
    bool isAnswer;
    u32 member;
    u32 id;
    u32 tag;
    friend bool operator==(const Sent&, const Sent&) = default;
};

std::ostream& operator<<(std::ostream& out, const Sent& s) {
    return out << (s.isAnswer ? "answer" : "request") << " to " << s.destination << " (" << s.member << ", "
               << s.id << ", " << s.tag << ")";
}

// A session of members 0-15 with ids 0x100 + index and tags 10 x index; this machine is member 0.
class FakeTagSession final : public nNetwork::TagCheckerSession {
public:
    struct Member {
        bool valid = false;
        u32 id = 0;
        u32 tag = 0;
        u8 group = 0;
    };

    explicit FakeTagSession(u32 memberCount = 4) {
        pool.create(staticDefaultAllocator(), 16384);
        for (u32 i = 0; i < memberCount; ++i)
            members[i] = Member{true, 0x100 + i, 10 * i, 0};
    }

    s32 selfMemberIndex() override { return self; }
    s32 hostMemberIndex() override { return host; }
    bool memberIdentity(s32 member, u32* id, u32* tag) override {
        if (member < 0 || member > 15 || !members[member].valid)
            return false;
        *id = members[member].id;
        *tag = members[member].tag;
        return true;
    }
    // The session's rule for member indices, 128, 192 and group selectors.
    bool isAddressed(s32 member, u32 selector) override {
        if (member < 0 || member > 15 || !members[member].valid)
            return false;
        // The order of the tests matters. 64 also has the 0x40 bit, which otherwise excludes this
        // machine, so it is handled first. 192 is 0x80 plus 0x40: everyone but this machine, while
        // 128 includes it. Values below 64 are an index.
        if (selector == 64)
            return member == self;
        if ((selector & 0x40) != 0 && member == self)
            return false;
        if (selector < 64)
            return member == static_cast<s32>(selector);
        if ((selector & 0x80) != 0)
            return true;
        // The group bits sit in bits 8 to 15 of the selector, and one shared bit is enough.
        return (members[member].group & (selector >> 8) & 0xFF) != 0;
    }
    bool sendSystem(s32 destination, cRemoteCall* message) override {
        const DvDTI* record = message->getDTI();
        EXPECT_TRUE(record == &TagChecker::RpcSyncReq::sDTI || record == &TagChecker::RpcSyncAns::sDTI);
        // Both message kinds are read through RpcSyncReq, which is valid only while RpcSyncAns
        // derives from it.
        const auto* sync = static_cast<const TagChecker::RpcSyncReq*>(message);
        sent.push_back(Sent{destination, record == &TagChecker::RpcSyncAns::sDTI, sync->mMember,
                            sync->mMemberId, sync->mMemberTag});
        return true;
    }
    void addDepartedKey(u32 key) override { departed.push_back(key); }
    BlockPool* blockPool() override { return &pool; }

    // The driver's order: the checker hears of it, then the database drops the member.
    void leave(TagChecker& checker, s32 member) {
        // The checker needs the leaver's id and tag during onMemberLeft, and memberIdentity
        // refuses a member that is no longer valid.
        checker.onMemberLeft(member);
        members[member].valid = false;
    }

    BlockPool pool; // first: the checker gives its history back into it
    Member members[16];
    s32 self = 0;
    s32 host = 0;
    std::vector<Sent> sent;
    std::vector<u32> departed;
};

TagChecker::RpcSyncReq request(u32 member, u32 id, u32 tag = 0) {
    TagChecker::RpcSyncReq message;
    message.mMember = member;
    message.mMemberId = id;
    message.mMemberTag = tag;
    return message;
}

TagChecker::RpcSyncAns answer(u32 member, u32 id, u32 tag) {
    TagChecker::RpcSyncAns message;
    message.mMember = member;
    message.mMemberId = id;
    message.mMemberTag = tag;
    return message;
}

// A plain struct, so a table loop can build a fresh session and checker for a row. withHistory
// false leaves the checker without its block.
struct CheckerFixture {
    explicit CheckerFixture(bool withHistory = true, u32 memberCount = 4) : session(memberCount) {
        checker.setSession(&session);
        if (withHistory) {
            EXPECT_TRUE(checker.setupHistory());
        }
    }
    FakeTagSession session;
    TagChecker checker; // after the session: gives its block back first
};

} // namespace tag_checker_test

using namespace tag_checker_test;

TEST(TagCheckerHistory, TakesOnePoolBlockOf42EntriesAndGivesItBack) {
    FakeTagSession session;
    const u32 blocks = session.pool.blockCount();
    {
        TagChecker checker;
        checker.setSession(&session);
        EXPECT_FALSE(checker.hasHistory());
        ASSERT_TRUE(checker.setupHistory());
        EXPECT_EQ(checker.historyCount(), 42u);
        EXPECT_EQ(session.pool.freeCount(), blocks - 1);
        EXPECT_TRUE(checker.setupHistory());
        EXPECT_EQ(session.pool.freeCount(), blocks - 1);
        for (u32 slot = 0; slot < 42; ++slot)
            EXPECT_EQ(checker.historyEntry(slot)->mMember, -1);
        checker.releaseHistory();
        EXPECT_FALSE(checker.hasHistory());
        EXPECT_EQ(session.pool.freeCount(), blocks);
        ASSERT_TRUE(checker.setupHistory());
    }
    // The destructor gave the second one back.
    EXPECT_EQ(session.pool.freeCount(), blocks);

    // Empties the pool, so the setup below must fail and leave no half-made history.
    std::vector<u8*> taken;
    while (u8* block = session.pool.take())
        taken.push_back(block);
    TagChecker starved;
    starved.setSession(&session);
    EXPECT_FALSE(starved.setupHistory());
    EXPECT_FALSE(starved.hasHistory());
    for (u8* block : taken)
        session.pool.give(block);
}

TEST(TagCheckerDeparture, RecordsTheMemberAndAsksTheAddressedOthers) {
    CheckerFixture f(true, 5);
    f.session.leave(f.checker, 3);
    EXPECT_EQ(
        f.session.sent,
        (std::vector<Sent>{{1, false, 3, 0x103, 30}, {2, false, 3, 0x103, 30}, {4, false, 3, 0x103, 30}}));
    const TagHistoryEntry* entry = f.checker.findHistory(0x103);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->mMember, 3);
    EXPECT_EQ(entry->mTag, 30u);
    // Bits 1, 2 and 4: the members asked. This machine, index 0, and the leaver, index 3, are left
    // out.
    EXPECT_EQ(entry->mRequestMask, 0b10110u);
    EXPECT_EQ(entry->mAnswerMask, 0u);
    EXPECT_EQ(f.checker.historyWrite(), 1u);

    // A group selector: only members whose group shares a bit.
    f.session.sent.clear();
    f.session.members[1].group = 0x04;
    f.session.members[4].group = 0x01;
    // 0x0500 shifted right by 8 is 0x05; it shares 0x04 with member 1 and 0x01 with member 4, so
    // the mask becomes 0b10010.
    f.checker.mSyncDestination = 0x0500;
    f.session.leave(f.checker, 2);
    EXPECT_EQ(f.session.sent, (std::vector<Sent>{{1, false, 2, 0x102, 20}, {4, false, 2, 0x102, 20}}));
    EXPECT_EQ(f.checker.findHistory(0x102)->mRequestMask, 0b10010u);
}

TEST(TagCheckerDeparture, AQuestionAboutAPresentMemberIsAnsweredWhenItLeaves) {
    CheckerFixture f(true, 5);
    auto asked1 = request(3, 0x103, 28);
    auto asked2 = request(3, 0x103, 29);
    // Member 3 is still present, so nothing is sent yet and the askers are kept as bits 1 and 4 of
    // pending(3).
    f.checker.dispatch(1, &asked1);
    f.checker.dispatch(4, &asked2);
    EXPECT_TRUE(f.session.sent.empty());
    EXPECT_EQ(f.checker.pending(3), 0b10010u);

    f.session.leave(f.checker, 3);
    std::vector<Sent> answers;
    // The departure also sends the checker's own requests, which are filtered out here. The
    // answers carry the tag at departure, 30, and not the 28 or 29 that the askers named.
    for (const Sent& s : f.session.sent) {
        if (s.isAnswer)
            answers.push_back(s);
    }
    EXPECT_EQ(answers, (std::vector<Sent>{{1, true, 3, 0x103, 30}, {4, true, 3, 0x103, 30}}));
    EXPECT_EQ(f.checker.pending(3), 0u);

    // A later member at index 3 leaving answers nobody.
    f.session.sent.clear();
    // Index 3 is taken by someone with another id. Askers left over from the first member would
    // now get an answer about the wrong one.
    f.session.members[3] = FakeTagSession::Member{true, 0x203, 5, 0};
    f.session.leave(f.checker, 3);
    for (const Sent& s : f.session.sent)
        EXPECT_FALSE(s.isAnswer) << s;
}

TEST(TagCheckerRequest, AnswersFromHistoryOrAsUnknownAndBelievesOnlyTheHost) {
    struct Case {
        const char* label;
        s32 sender;
        u32 member;
        u32 id;
        u32 tag;
        bool departed;
    };
    // A history hit needs index and id to agree: id 0x103 was stored for index 3, so asking under
    // index 1 gives kUnknownTag.
    const Case cases[] = {
        {"departed member, from history", 2, 3, 0x103, 30, false},
        {"its id under another index", 2, 1, 0x103, TagChecker::kUnknownTag, false},
        {"unknown id, from a member", 2, 3, 0x999, TagChecker::kUnknownTag, false},
        {"unknown id, from the host", 1, 3, 0x999, TagChecker::kUnknownTag, true},
        {"present index, other id", 2, 2, 0x777, TagChecker::kUnknownTag, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CheckerFixture f;
        f.session.host = 1;
        f.session.leave(f.checker, 3);
        f.session.sent.clear();
        // The asker's tag 99 is not echoed: the answer carries the stored 30 or kUnknownTag.
        auto message = request(c.member, c.id, 99);
        f.checker.dispatch(c.sender, &message);
        EXPECT_EQ(f.session.sent, (std::vector<Sent>{{c.sender, true, c.member, c.id, c.tag}}));
        EXPECT_EQ(f.session.departed, c.departed ? std::vector<u32>{c.id} : std::vector<u32>{});
    }
}

TEST(TagCheckerAnswer, MarksTheAnswerAndKeepsTheHighestTagUnsigned) {
    CheckerFixture f;
    f.session.host = 1;
    f.session.leave(f.checker, 3);
    f.session.sent.clear();
    struct Step {
        s32 sender;
        u32 tag;
        u32 mask;
        u32 highest;
    };
    // The sender sets its bit in the mask: 1 gives 0b010, 2 adds 0b100. The tag 20 does not lower
    // 35, and 0x80000000 beats 35 only in an unsigned comparison, as it would be negative when
    // signed.
    const Step steps[] = {{1, 35, 0b010, 35}, {2, 20, 0b110, 35}, {2, 0x80000000u, 0b110, 0x80000000u}};
    for (const Step& step : steps) {
        auto message = answer(3, 0x103, step.tag);
        f.checker.dispatch(step.sender, &message);
        const TagHistoryEntry* entry = f.checker.findHistory(0x103);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->mAnswerMask, step.mask);
        EXPECT_EQ(entry->mHighestTag, step.highest);
    }
    EXPECT_TRUE(f.session.sent.empty());
    EXPECT_TRUE(f.session.departed.empty());

    // An answer about something not in the history: only the host's goes into the ring.
    auto fromMember = answer(3, 0x555, 1);
    f.checker.dispatch(2, &fromMember);
    EXPECT_TRUE(f.session.departed.empty());
    // Id 0x103 is in the history, but for index 3; under index 2 it counts as not found, and
    // coming from the host it is reported as departed.
    auto wrongIndex = answer(2, 0x103, 1);
    f.checker.dispatch(1, &wrongIndex);
    auto fromHost = answer(3, 0x555, 1);
    f.checker.dispatch(1, &fromHost);
    EXPECT_EQ(f.session.departed, (std::vector<u32>{0x103, 0x555}));
}

TEST(TagCheckerDeparture, ADepartureClearsTheLeaversBits) {
    CheckerFixture f(true, 5);
    f.session.leave(f.checker, 3); // requests to 1, 2, 4
    auto fromOne = answer(3, 0x103, 30);
    f.checker.dispatch(1, &fromOne);
    auto askAboutTwo = request(2, 0x102);
    f.checker.dispatch(1, &askAboutTwo);
    f.checker.dispatch(4, &askAboutTwo);
    ASSERT_EQ(f.checker.pending(2), 0b10010u);

    // Member 1 leaves, so its bit 0b10 goes from the request and answer masks of the entry for 3
    // and from the askers about member 2. A later member at index 1 would otherwise inherit them.
    f.session.leave(f.checker, 1);
    const TagHistoryEntry* three = f.checker.findHistory(0x103);
    ASSERT_NE(three, nullptr);
    EXPECT_EQ(three->mRequestMask, 0b10100u);
    EXPECT_EQ(three->mAnswerMask, 0u);
    EXPECT_EQ(f.checker.pending(2), 0b10000u);

    f.session.sent.clear();
    f.session.leave(f.checker, 2);
    EXPECT_EQ(f.session.sent, (std::vector<Sent>{{4, false, 2, 0x102, 20}, {4, true, 2, 0x102, 20}}));
}

TEST(TagCheckerDeparture, WithoutHistoryOnlyTheMasksChange) {
    CheckerFixture f(false);
    f.session.host = 2;
    auto ask = request(3, 0x103);
    f.checker.dispatch(1, &ask);
    ASSERT_EQ(f.checker.pending(3), 0b10u);
    // Without history the waiting asker gets no answer at the departure, but its bit is still
    // cleared so that it cannot pass to a later member at index 3.
    f.session.leave(f.checker, 3);
    EXPECT_TRUE(f.session.sent.empty());
    EXPECT_EQ(f.checker.pending(3), 0u);
    EXPECT_EQ(f.checker.findHistory(0x103), nullptr);

    auto fromMember = request(3, 0x103);
    f.checker.dispatch(1, &fromMember);
    auto fromHost = request(3, 0x103);
    f.checker.dispatch(2, &fromHost);
    EXPECT_EQ(f.session.sent, (std::vector<Sent>{{1, true, 3, 0x103, TagChecker::kUnknownTag},
                                                 {2, true, 3, 0x103, TagChecker::kUnknownTag}}));
    EXPECT_EQ(f.session.departed, (std::vector<u32>{0x103}));
}

TEST(TagCheckerDispatch, DropsMemberIndicesAndSendersOutside0To15) {
    struct Case {
        const char* label;
        s32 sender;
        u32 member;
    };
    // 0xFFFFFFFF and 0x80000000 are negative when read as s32, so an upper bound alone, tested on
    // a signed value, would let them through.
    const Case cases[] = {
        {"member 16", 1, 16},
        {"member 0xFFFFFFFF", 1, 0xFFFFFFFFu},
        {"member 0x80000000", 1, 0x80000000u},
        {"sender 16", 16, 3},
        {"sender -1", -1, 3},
        {"sender 255", 255, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CheckerFixture f;
        // The sender is made host, because a host's message that slipped through the range check
        // would also show up in departed.
        f.session.host = c.sender;
        f.session.leave(f.checker, 3);
        f.session.sent.clear();
        // The same questions about a present and a departed member would be kept or answered.
        auto present = request(c.member, 0x102);
        auto departed = request(c.member, 0x103);
        auto answered = answer(c.member, 0x103, 77);
        f.checker.dispatch(c.sender, &present);
        f.checker.dispatch(c.sender, &departed);
        f.checker.dispatch(c.sender, &answered);
        EXPECT_TRUE(f.session.sent.empty());
        EXPECT_TRUE(f.session.departed.empty());
        for (u32 m = 0; m < 16; ++m)
            EXPECT_EQ(f.checker.pending(m), 0u) << m;
        EXPECT_EQ(f.checker.findHistory(0x103)->mAnswerMask, 0u);
    }
}

TEST(TagCheckerDispatch, IgnoresOtherMessagesAndItsOwnDeparture) {
    CheckerFixture f;
    nNetwork::RpcNetSystem_Leave leave;
    nNetwork::RpcNetSystem_Core core;
    f.checker.dispatch(1, &leave);
    f.checker.dispatch(1, &core);
    // Index 0 is self in this session; 16 and -1 lie just outside the valid range. None of them
    // may use up a history entry.
    f.checker.onMemberLeft(0); // this machine
    f.checker.onMemberLeft(16);
    f.checker.onMemberLeft(-1);
    EXPECT_TRUE(f.session.sent.empty());
    EXPECT_EQ(f.checker.historyWrite(), 0u);
    EXPECT_EQ(f.checker.findHistory(0x100), nullptr);
}

TEST(TagCheckerHistory, TheRingOverwritesItsOldestEntry) {
    CheckerFixture f;
    f.checker.mSyncDestination = 0; // nobody: only the history matters here
    // 43 departures go into 42 entries: number 42 lands in slot 0, overwrites number 0 and leaves
    // the write position at 1.
    for (u32 n = 0; n < 43; ++n) {
        f.session.members[3] = FakeTagSession::Member{true, 0x1000 + n, n, 0};
        f.session.leave(f.checker, 3);
    }
    EXPECT_EQ(f.checker.historyWrite(), 1u);
    EXPECT_EQ(f.checker.findHistory(0x1000), nullptr);
    for (u32 n : {1u, 2u, 41u, 42u}) {
        const TagHistoryEntry* entry = f.checker.findHistory(0x1000 + n);
        ASSERT_NE(entry, nullptr) << n;
        EXPECT_EQ(entry->mTag, n);
    }
    EXPECT_EQ(f.checker.historyEntry(0)->mId, 0x1000u + 42);

    // reset empties the entries and rewinds the write position but keeps the pool block.
    f.checker.reset();
    EXPECT_TRUE(f.checker.hasHistory());
    EXPECT_EQ(f.checker.historyWrite(), 0u);
    EXPECT_EQ(f.checker.findHistory(0x1000 + 42), nullptr);
}
