/*
 * Exercises the session database by itself: sixteen member slots, the routes that members are tied
 * to, the search results, the refresh of the session info from a driver, and the own key. Most
 * cases build a new database, prepare it with openRoute and makeRecord, run one operation and read
 * back slots, counts and indices. The seed is what links the helpers: a member finds its route
 * because the record and the route were made from the same seed. A route must therefore be opened
 * before addMember is called for its peer.
 */
#include "engine/network/session_database.h"

#include "engine/core/reflection/property_list.h"
#include "engine/network/tests/protocol_test_support.h"
#include "engine/network/tests/session_test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>

using nNetwork::Member;
using nNetwork::NetMemberTable;
using nNetwork::NetSessionInfo;
using nNetwork::SessionBinary;
using nNetwork::SessionDatabase;

namespace session_database_test {

// The seed becomes the fourth byte, so equal seeds give equal ids and different seeds different
// ones; seed 9 gives the bytes 127, 0, 0, 9, 0, 1.
DvNetUniqueId makeId(u8 seed) {
    const u8 data[6] = {127, 0, 0, seed, 0, 1};
    DvNetUniqueId id;
    id.set(1, data, sizeof(data));
    return id;
}

// The name carries the seed, so a record read back from a slot can be recognised: seed 6 gives
// "member6". Without the two flags the result is a public member that is not the host.
NetMemberRecord makeRecord(u8 seed, bool isHost = false, bool isPrivate = false) {
    NetMemberRecord record;
    record.mIsValid = 1;
    record.mId = makeId(seed);
    std::snprintf(record.mName, sizeof(record.mName), "member%u", seed);
    record.mIsHost = isHost ? 1 : 0;
    record.mIsPrivate = isPrivate ? 1 : 0;
    return record;
}

// Route `index` opened to the peer of `seed` with its key and configuration.
void openRoute(SessionDatabase& db, s32 index, u8 seed, u32 key) {
    // The pointer is used unchecked, so index must lie in 0..15; route() gives null outside that
    // range.
    nNetwork::Route* route = db.route(index);
    route->mPeerUniqueId = makeId(seed);
    route->mPeerKey = key;
    // Bytes 0 and 63 get different marks, so a configuration copied only in part or from the wrong
    // offset is noticed. Seed 9 gives 9 and 10.
    route->mPeerConfig[0] = seed;
    route->mPeerConfig[63] = static_cast<u8>(seed + 1);
}

std::unique_ptr<SessionDatabase> makeDatabase() {
    return std::make_unique<SessionDatabase>();
}

} // namespace session_database_test

using namespace session_database_test;

// Changes something in each group before the reset, so the checks show which groups it clears and
// which outlive it. Members, both indices, the state, the send rate, the session info and the own
// configuration go back to empty; the own key, routes, search results and departed keys stay.
TEST(SessionDatabase, StartsAndResetsEmptyButKeepsRoutesResultsAndKeys) {
    protocol_test::NetworkTime time;
    auto db = makeDatabase();
    // An unused slot has route index -1 and not 0, because 0 is a real route.
    for (s32 i = 0; i < 16; ++i) {
        EXPECT_FALSE(db->isMemberValid(i));
        EXPECT_EQ(db->member(i)->mRouteIndex, -1);
    }
    EXPECT_EQ(db->hostIndex(), -1);
    EXPECT_EQ(db->selfIndex(), -1);
    EXPECT_EQ(db->searchResults().mCount, 0u);
    EXPECT_EQ(db->route(3)->mDirectIndex, -1);

    db->mSelfKey = 0xABCD;
    db->ownConfig()[5] = 9;
    // Member 2 is host as well as self, so one call moves both indices off -1 and the checks after
    // the reset cannot pass on values that were never changed.
    db->addSelf(2, makeRecord(2, true));
    openRoute(*db, 4, 7, 0x77);
    NetMemberTable found;
    found.mCount = 1;
    db->setSearchResults(&found);
    db->addDepartedKey(0x55);
    db->mState = SessionDatabase::kInSession | SessionDatabase::kLocked;
    db->mSendWindow.mRate = 100;
    db->sessionInfo().mNonce = 3;

    db->reset();
    EXPECT_FALSE(db->isMemberValid(2));
    EXPECT_EQ(db->hostIndex(), -1);
    EXPECT_EQ(db->selfIndex(), -1);
    EXPECT_EQ(db->mState, 0u);
    EXPECT_EQ(db->mSendWindow.mRate, 0u);
    EXPECT_EQ(db->sessionInfo().mNonce, 0u);
    // addSelf had raised this to 1, so the counts have to be cleared together with the slots.
    EXPECT_EQ(db->sessionInfo().mMembers, 0);
    EXPECT_EQ(db->ownConfig()[5], 0);
    // What reset leaves alone.
    EXPECT_EQ(db->mSelfKey, 0xABCDu);
    EXPECT_EQ(db->route(4)->mPeerKey, 0x77u);
    EXPECT_EQ(db->searchResults().mCount, 1u);
    EXPECT_TRUE(db->isDepartedKey(0x55));
}

// Tries an index just below the table, one just past it and one far off. Since -1 is also what
// hostIndex and selfIndex give for none, their result can go straight into these lookups and
// yields false or null.
TEST(SessionDatabase, MemberIndexOutsideTheSlotsIsNeverValid) {
    auto db = makeDatabase();
    // With slot 0 in use, a lookup that clamped a bad index into the table would answer true for
    // -1 and be caught.
    db->addSelf(0, makeRecord(1));
    for (s32 index : {-1, 16, 1000}) {
        EXPECT_FALSE(db->isMemberValid(index)) << index;
        EXPECT_EQ(db->member(index), nullptr) << index;
    }
    EXPECT_TRUE(db->isMemberValid(0));
}

// Adds this machine to slot 6, once as a private member and once as a public host. The key and the
// configuration are taken from the database and not from the record, so mSelfKey and ownConfig
// must be set before addSelf.
TEST(SessionDatabase, AddSelfCountsByKindAndTakesTheOwnIdentity) {
    struct Case {
        bool isPrivate;
        bool isHost;
        s32 members, privateMembers, publicMembers;
        s32 host;
    };
    // Both rows give one member in total. The first counts it as private and leaves the host index
    // at -1; the second counts it as public and moves the host index to 6.
    const Case cases[] = {{true, false, 1, 1, 0, -1}, {false, true, 1, 0, 1, 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.isPrivate);
        protocol_test::NetworkTime time;
        auto db = makeDatabase();
        db->mSelfKey = 0x1234;
        db->ownConfig()[0] = 0xAA;
        db->ownConfig()[63] = 0xBB;
        db->addSelf(6, makeRecord(6, c.isHost, c.isPrivate));

        const Member& self = *db->member(6);
        EXPECT_TRUE(self.isValid());
        EXPECT_TRUE(self.hasFlag(Member::kSelf));
        // Two fields are called mId: this one is the numeric key, here the own key set above,
        // while mRecord.mId is the unique id from makeRecord.
        EXPECT_EQ(self.mId, 0x1234u);
        EXPECT_EQ(self.mTag, 1u);
        // No route leads to this machine itself, so a valid slot can still have route index -1.
        // Code that goes from a member to its route has to allow for that.
        EXPECT_EQ(self.mRouteIndex, -1);
        // The tick must stand still between the add and this check, which is why the case holds a
        // NetworkTime.
        EXPECT_EQ(self.mEntryTime, netTickMs());
        EXPECT_TRUE(self.isNewbie());
        EXPECT_EQ(self.mConfig[0], 0xAA);
        EXPECT_EQ(self.mConfig[63], 0xBB);
        EXPECT_STREQ(self.mRecord.mName, "member6");
        EXPECT_EQ(db->selfIndex(), 6);
        EXPECT_EQ(db->hostIndex(), c.host);
        EXPECT_EQ(db->sessionInfo().mMembers, c.members);
        EXPECT_EQ(db->sessionInfo().mPrivateMembers, c.privateMembers);
        EXPECT_EQ(db->sessionInfo().mPublicMembers, c.publicMembers);
        EXPECT_EQ(db->publicMemberCount(), c.publicMembers);
    }
}

// addMember looks for a route whose peer id equals the id in the record and then ties both ends:
// slot 5 gets route index 3 and route 3 gets member index 5. Seed 9 on both sides makes them
// match. The key and the configuration come from the route, because the record made here has
// neither.
TEST(SessionDatabase, AddMemberBindsTheFreeRouteOfItsId) {
    protocol_test::NetworkTime time;
    auto db = makeDatabase();
    openRoute(*db, 3, 9, 0x9999);
    db->addMember(5, makeRecord(9, true));

    const Member& peer = *db->member(5);
    EXPECT_TRUE(peer.isValid());
    EXPECT_FALSE(peer.hasFlag(Member::kSelf));
    EXPECT_EQ(peer.mRouteIndex, 3);
    EXPECT_EQ(peer.mId, 0x9999u);
    EXPECT_EQ(peer.mConfig[0], 9);
    EXPECT_EQ(peer.mConfig[63], 10);
    EXPECT_EQ(peer.mEntryTime, netTickMs());
    EXPECT_EQ(db->route(3)->mMemberIndex, 5);
    EXPECT_EQ(db->hostIndex(), 5);
    EXPECT_EQ(db->sessionInfo().mMembers, 1);
    EXPECT_EQ(db->sessionInfo().mPublicMembers, 1);
}

// Each row breaks one precondition and keeps the others. A refusal is judged by what stays the
// same: the route's member, the member count and all sixteen slots.
TEST(SessionDatabase, AddMemberRefusals) {
    struct Case {
        const char* what;
        s32 index;
        u8 recordSeed;
        bool routeTaken; // the matching route already has a member
        bool slotInUse;  // member `index` already valid
    };
    // Only a route for seed 9 is opened, so seed 42 matches nothing. The other rows use the right
    // seed, which leaves the taken route, the used slot or the index as the cause of the refusal.
    const Case cases[] = {
        {"no route has the id", 5, 42, false, false},
        {"the route is taken", 5, 9, true, false},
        {"the slot is in use", 5, 9, false, true},
        {"index 16", 16, 9, false, false},
        {"index -1", -1, 9, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto db = makeDatabase();
        openRoute(*db, 3, 9, 0x9999);
        if (c.routeTaken)
            db->route(3)->mMemberIndex = 11;
        // This machine takes slot 5 without a route. Its kSelf flag and route index -1 must
        // survive, which shows that the newcomer did not overwrite it.
        if (c.slotInUse)
            db->addSelf(5, makeRecord(1));
        // Read after the set-up, so the later comparison expects 11 for the taken route, and a
        // count of 1 only where slot 5 was filled.
        const s32 routeMember = db->route(3)->mMemberIndex;
        const s32 membersBefore = db->sessionInfo().mMembers;

        db->addMember(c.index, makeRecord(c.recordSeed));
        EXPECT_EQ(db->route(3)->mMemberIndex, routeMember);
        EXPECT_EQ(db->sessionInfo().mMembers, membersBefore);
        // Walking the whole table also catches a member that landed in the wrong slot, for example
        // index 16 wrapped round to 0.
        for (s32 i = 0; i < 16; ++i) {
            if (c.slotInUse && i == 5) {
                EXPECT_TRUE(db->member(i)->hasFlag(Member::kSelf));
                EXPECT_EQ(db->member(i)->mRouteIndex, -1);
            } else {
                EXPECT_FALSE(db->isMemberValid(i)) << i;
            }
        }
    }
}

// A removal counts down by the member's kind, and only while the slot is valid, so a departure
// that is reported twice takes off one member and not two. The counts of members, private and
// public go from 3, 1, 2 to 2, 0, 2, stay there over the repeat, and end at 1, 0, 1.
TEST(SessionDatabase, RemoveMemberCountsDownOnce) {
    auto db = makeDatabase();
    // Routes 0 and 1 carry seeds 1 and 2, the two peers. This machine uses seed 0 and needs no
    // route.
    openRoute(*db, 0, 1, 0x11);
    openRoute(*db, 1, 2, 0x22);
    db->addSelf(0, makeRecord(0, true));
    db->addMember(1, makeRecord(1, false, true));
    db->addMember(2, makeRecord(2));
    EXPECT_EQ(db->sessionInfo().mMembers, 3);
    EXPECT_EQ(db->sessionInfo().mPrivateMembers, 1);
    EXPECT_EQ(db->sessionInfo().mPublicMembers, 2);

    const NetMemberRecord privateOne = makeRecord(1, false, true);
    db->removeMember(1, privateOne);
    EXPECT_FALSE(db->isMemberValid(1));
    // The slot gives up its route index and key, so nothing read from it later can be taken for
    // the departed peer.
    EXPECT_EQ(db->member(1)->mRouteIndex, -1);
    EXPECT_EQ(db->member(1)->mId, 0u);
    EXPECT_EQ(db->sessionInfo().mMembers, 2);
    EXPECT_EQ(db->sessionInfo().mPrivateMembers, 0);
    EXPECT_EQ(db->sessionInfo().mPublicMembers, 2);
    // The same departure reported again, and a slot outside the table.
    db->removeMember(1, privateOne);
    // The record belongs to a member that is still present, so a removal that went by the record
    // instead of the index would lower the count.
    db->removeMember(16, makeRecord(2));
    EXPECT_EQ(db->sessionInfo().mMembers, 2);
    EXPECT_EQ(db->sessionInfo().mPrivateMembers, 0);

    db->removeMember(2, makeRecord(2));
    EXPECT_EQ(db->sessionInfo().mMembers, 1);
    EXPECT_EQ(db->sessionInfo().mPublicMembers, 1);
}

// The flag in the record and the host index are two separate marks, and a failed move treats them
// differently: after setHost(5) the index still gives 1 while member 1 no longer has the flag.
// With a valid index both move together.
TEST(SessionDatabase, SetHostMovesTheHostFlagOnlyToAValidMember) {
    auto db = makeDatabase();
    openRoute(*db, 0, 3, 0x33);
    db->addSelf(1, makeRecord(1, true));
    db->addMember(3, makeRecord(3));
    ASSERT_EQ(db->hostIndex(), 1);

    db->setHost(5); // not valid: the old host loses its flag, the index stays
    EXPECT_EQ(db->member(1)->mRecord.mIsHost, 0);
    EXPECT_EQ(db->member(5)->mRecord.mIsHost, 0);
    EXPECT_EQ(db->hostIndex(), 1);

    db->setHost(3);
    EXPECT_EQ(db->member(3)->mRecord.mIsHost, 1);
    EXPECT_EQ(db->hostIndex(), 3);
    // Moving back shows that the flag is taken from the old host and not just added to the new
    // one.
    db->setHost(1);
    EXPECT_EQ(db->member(3)->mRecord.mIsHost, 0);
    EXPECT_EQ(db->member(1)->mRecord.mIsHost, 1);
    EXPECT_EQ(db->hostIndex(), 1);
}

// The three lookups share one rule: the lowest index that matches, or -1. Routes 4 and 9 have the
// same peer but different keys, so the id finds 4 while key 0x81 still finds 9.
TEST(SessionDatabase, FindsTheFirstRouteOfAPeer) {
    auto db = makeDatabase();
    openRoute(*db, 4, 8, 0x80);
    openRoute(*db, 9, 8, 0x81); // the same peer again: the lower index is found
    db->route(6)->mPeerId = 12;
    db->route(7)->mPeerId = 12;

    EXPECT_EQ(db->findRouteByUniqueId(makeId(8)), 4);
    EXPECT_EQ(db->findRouteByUniqueId(makeId(99)), -1);
    EXPECT_EQ(db->findRouteByUniqueId(DvNetUniqueId{}), -1); // an empty id matches no empty route
    EXPECT_EQ(db->findRouteByKey(0x81), 9);
    EXPECT_EQ(db->findRouteByKey(0x82), -1);
    EXPECT_EQ(db->findRouteByPeerId(12), 6);
    EXPECT_EQ(db->findRouteByPeerId(13), -1);
}

// A reported count of 40 has to be cut to 32 in the copy, because the count is what tells readers
// of the result list how far they may index.
TEST(SessionDatabase, SearchResultsCopyAtMost32EntriesAndClearTheirRoundTrips) {
    auto db = makeDatabase();
    auto found = std::make_unique<NetMemberTable>();
    found->mCount = 40;
    for (u32 i = 0; i < NetMemberTable::kEntryCount; ++i) {
        found->mEntries[i].mInfo.mNonce = 1000 + i;
        // Fills the whole name and leaves no terminator, with letters from 'a' at i = 0 round to
        // 'f' at i = 31 (31 % 26 = 5). strlen on the copy stays inside the name only because the
        // copy forces a zero into its last byte.
        std::memset(found->mEntries[i].mName, 'a' + static_cast<char>(i % 26), NetMemberTable::kNameSize);
        found->mEntries[i].mId = makeId(static_cast<u8>(i));
    }
    const u64 rtt = 77;
    // Stands for a time measured against an earlier result in the last slot. New results must
    // clear it, or it would be shown for a session it was not measured on.
    db->setResultRtt(31, &rtt);
    db->setSearchResults(found.get());

    // The property reads the live result list, so the same pointer gives 32 here and 0 after the
    // null table below, with no second registration.
    DvPropertyList list;
    db->resultList().registerProperties(&list);
    DvProperty* results = list.findByName("SearchResultList");
    ASSERT_NE(results, nullptr);
    EXPECT_EQ(results->getCount(), 32u);
    for (u32 i : {0u, 31u}) {
        SCOPED_TRACE(i);
        const NetMemberTable::Entry& entry = db->searchResults().mEntries[i];
        EXPECT_EQ(entry.mInfo.mNonce, 1000 + i);
        EXPECT_EQ(std::strlen(entry.mName), NetMemberTable::kNameSize - 1); // forced to end
        EXPECT_TRUE(entry.mId.sameId(&found->mEntries[i].mId));
        EXPECT_EQ(db->resultList().view(i).mRtt, 0u);
    }

    // A null table empties the results, and the property then has no object to give even for index
    // 0.
    db->setSearchResults(nullptr);
    EXPECT_EQ(results->getCount(), 0u);
    results->mIndex = 0;
    EXPECT_EQ(results->getObject(), nullptr);
}

// The stored length is the given one held within 0..256, so 300 becomes 256 and -5 becomes 0.
// Bytes past the stored length must read zero.
TEST(SessionDatabase, ResultBinaryAndRoundTrip) {
    struct Case {
        s32 length;
        s32 stored;
    };
    const Case cases[] = {{0, 0}, {10, 10}, {256, 256}, {300, 256}, {-5, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        auto db = makeDatabase();
        SessionBinary old;
        // The entry starts out full of 0xEE at full length. A copy that wrote only the new bytes
        // would leave the old ones behind them: for length 10, bytes 1 to 10 must be followed by
        // zeros.
        std::memset(old.mBuffer, 0xEE, sizeof(old.mBuffer));
        old.mDataLength = 256;
        db->setResultBinary(2, &old);

        SessionBinary binary;
        // Counting from 1 keeps the first byte apart from a cleared one. At i = 255 the cast gives
        // 0, and the expected value below is cast the same way.
        for (u32 i = 0; i < SessionBinary::kSize; ++i)
            binary.mBuffer[i] = static_cast<u8>(i + 1);
        binary.mDataLength = c.length;
        db->setResultBinary(2, &binary);
        const SessionBinary& kept = db->searchResults().mEntries[2].mInfo.mBinary;
        EXPECT_EQ(kept.mDataLength, c.stored);
        for (u32 i = 0; i < SessionBinary::kSize; ++i) {
            const u8 want = static_cast<s32>(i) < c.stored ? static_cast<u8>(i + 1) : 0;
            ASSERT_EQ(kept.mBuffer[i], want) << i;
        }
    }

    auto db = makeDatabase();
    SessionBinary some;
    some.mDataLength = 4;
    some.mBuffer[0] = 1;
    db->setResultBinary(0, &some);
    // Null clears the entry, bytes as well as length, so a result without a binary does not keep
    // the previous one.
    db->setResultBinary(0, nullptr);
    EXPECT_EQ(db->searchResults().mEntries[0].mInfo.mBinary.mDataLength, 0);
    EXPECT_EQ(db->searchResults().mEntries[0].mInfo.mBinary.mBuffer[0], 0);
    db->setResultBinary(32, &some); // past the table: nothing
    db->setResultBinary(-1, &some);

    const u64 rtt = 123;
    // The time goes in by pointer so that null can mean there is none; it then reads as 0.
    db->setResultRtt(4, &rtt);
    EXPECT_EQ(db->resultList().view(4).mRtt, 123u);
    db->setResultRtt(4, nullptr);
    EXPECT_EQ(db->resultList().view(4).mRtt, 0u);
}

// refreshInfo takes over what the driver reports but keeps the counts held here unless the caller
// accepts the reported ones. The limits come over as a set, and only if the member limit and the
// private limit are at most 4: a public limit of 9 does not stop them, while a private limit of 5
// leaves all three as they were. Accepting the counts lets the limits in too, even a member limit
// of 6.
TEST(SessionDatabase, RefreshInfoKeepsTheOwnCountsAndRefusesLimitsAbove4) {
    struct Case {
        const char* what;
        s32 memberLimit, privateLimit, publicLimit;
        bool acceptCounts;
        bool limitsTaken; // the reported limits stay
        bool countsTaken; // the reported counts stay
    };
    const Case cases[] = {
        {"member limit 6", 6, 2, 2, false, false, false},
        {"private limit 5", 4, 5, 2, false, false, false},
        {"limits of 4", 4, 4, 4, false, true, false},
        {"only the public limit high", 4, 2, 9, false, true, false},
        {"counts accepted", 6, 2, 2, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto db = makeDatabase();
        NetSessionInfo& info = db->sessionInfo();
        // The own counts 2, 1 and 1 differ from the reported 9, 8 and 7, so each count check shows
        // which side won.
        info.mMembers = 2;
        info.mMemberLimit = 3;
        info.mPrivateMembers = 1;
        info.mPrivateLimit = 1;
        info.mPublicMembers = 1;
        info.mPublicLimit = 2;

        session_test::FakeDriver driver;
        NetSessionInfo& reported = driver.reported;
        reported.mMembers = 9;
        reported.mPrivateMembers = 8;
        reported.mPublicMembers = 7;
        reported.mMemberLimit = c.memberLimit;
        reported.mPrivateLimit = c.privateLimit;
        reported.mPublicLimit = c.publicLimit;
        reported.mNonce = 0x5151;
        // The two flags are independent: the first lets the driver's binary in, the second its
        // counts and limits.
        db->refreshInfo(&driver, false, c.acceptCounts);

        EXPECT_EQ(driver.fills, 1u);
        EXPECT_EQ(info.mNonce, 0x5151u); // the other fields are the platform's
        EXPECT_EQ(info.mMembers, c.countsTaken ? 9 : 2);
        EXPECT_EQ(info.mPrivateMembers, c.countsTaken ? 8 : 1);
        EXPECT_EQ(info.mPublicMembers, c.countsTaken ? 7 : 1);
        EXPECT_EQ(info.mMemberLimit, c.limitsTaken ? c.memberLimit : 3);
        EXPECT_EQ(info.mPrivateLimit, c.limitsTaken ? c.privateLimit : 1);
        EXPECT_EQ(info.mPublicLimit, c.limitsTaken ? c.publicLimit : 2);
    }
}

// With accept false, the binary already held (length 3, first byte 0x11) outlasts the refresh. The
// keys are replaced in both runs, so the flag covers the binary alone.
TEST(SessionDatabase, RefreshInfoTakesTheBinaryOnlyWhenAsked) {
    for (bool accept : {false, true}) {
        SCOPED_TRACE(accept);
        auto db = makeDatabase();
        db->sessionInfo().mBinary.mDataLength = 3;
        db->sessionInfo().mBinary.mBuffer[0] = 0x11;
        session_test::FakeDriver driver;
        driver.reported.mBinary.mDataLength = 200;
        driver.reported.mBinary.mBuffer[0] = 0x22;
        driver.reported.mKeys.mGameMode = 4;
        db->refreshInfo(&driver, accept, false);
        EXPECT_EQ(db->sessionInfo().mBinary.mDataLength, accept ? 200 : 3);
        EXPECT_EQ(db->sessionInfo().mBinary.mBuffer[0], accept ? 0x22 : 0x11);
        EXPECT_EQ(db->sessionInfo().mKeys.mGameMode, 4u);
    }
    auto db = makeDatabase();
    db->sessionInfo().mNonce = 8;
    // Without a driver there is no report to take, so the info stays as it is even with both flags
    // set.
    db->refreshInfo(nullptr, true, true);
    EXPECT_EQ(db->sessionInfo().mNonce, 8u);
}

// Goes through the sources of the own key in turn: a driver that has one, then a draw given by the
// test, then the system's draw. A driver without a configuration clears the bytes of the previous
// identity, so an old configuration is not paired with a new key.
TEST(SessionDatabase, SelfIdentityComesFromTheDriverElseAFreshKey) {
    auto db = makeDatabase();
    session_test::FakeDriver driver;
    driver.key = 0xC0FFEE;
    driver.hasConfig = true;
    driver.config[0] = 1;
    driver.config[63] = 2;
    db->takeSelfIdentity(&driver);
    EXPECT_EQ(db->mSelfKey, 0xC0FFEEu);
    EXPECT_EQ(db->ownConfig()[0], 1);
    EXPECT_EQ(db->ownConfig()[63], 2);

    // Without a key of the driver's, the draw is asked until it gives a non-zero one.
    struct Draws {
        // Zero means no key, so the two zeros force two more draws. The third value is kept and
        // next ends at 3.
        u32 values[3] = {0, 0, 0x5EED};
        u32 next = 0;
    } draws;
    auto source = [](void* user) {
        auto* d = static_cast<Draws*>(user);
        return d->values[d->next++];
    };
    driver.key = 0;
    driver.hasConfig = false;
    db->takeSelfIdentity(&driver, source, &draws);
    EXPECT_EQ(db->mSelfKey, 0x5EEDu);
    EXPECT_EQ(draws.next, 3u);
    EXPECT_EQ(db->ownConfig()[0], 0);
    EXPECT_EQ(db->ownConfig()[63], 0);

    // The system's draw: never 0, and a new key each entry.
    db->takeSelfIdentity(nullptr);
    const u32 first = db->mSelfKey;
    EXPECT_NE(first, 0u);
    // A random key may repeat by chance, so up to eight draws are tried and one that differs is
    // enough. Insisting on the first could fail now and then.
    bool changed = false;
    for (u32 i = 0; i < 8 && !changed; ++i) {
        db->takeSelfIdentity(&driver);
        EXPECT_NE(db->mSelfKey, 0u);
        changed = db->mSelfKey != first;
    }
    EXPECT_TRUE(changed);
}

// The keys are kept in 128 slots that are written in a circle. Keys 1 to 128 fill it and 500 takes
// the slot of key 1, so a departed peer is remembered until 128 further keys have been added.
TEST(SessionDatabase, DepartedKeysRingOf128) {
    auto db = makeDatabase();
    EXPECT_FALSE(db->isDepartedKey(0)); // the empty slots are no member's key
    for (u32 key = 1; key <= 128; ++key)
        db->addDepartedKey(key);
    EXPECT_TRUE(db->isDepartedKey(1));
    EXPECT_TRUE(db->isDepartedKey(128));
    db->addDepartedKey(500); // overwrites the oldest
    EXPECT_FALSE(db->isDepartedKey(1));
    EXPECT_TRUE(db->isDepartedKey(2));
    EXPECT_TRUE(db->isDepartedKey(500));
    EXPECT_FALSE(db->isDepartedKey(501));
}

// Checks the registered names, types and element counts first, and then that the properties work
// on the live database and not on a copy. The names are matched as text, so a renamed property is
// no longer found by findByName.
TEST(SessionDatabase, PropertiesShowMembersRoutesAndState) {
    using PT = PropertyType;
    const session_test::PropertyShape expected[] = {
        {"SEARCH RESULT LIST", PT::Class}, {"MEMBER LIST", PT::Class, 16}, {"ROUTE LIST", PT::Class, 16},
        {"SESSION INFO", PT::Class},       {"SESSION STATE", PT::U32},     {"BroadcastSendRate", PT::U32},
        {"BroadvastRecvRate", PT::U32},    {"mSelfKey", PT::U32},
    };
    auto db = makeDatabase();
    session_test::expectPropertyShape(*db, expected);

    db->mSelfKey = 0x42;
    db->mRecvWindow.mRate = 8000;
    db->addSelf(9, makeRecord(9));
    DvPropertyList list;
    db->registerProperties(&list);
    EXPECT_EQ(list.findByName("mSelfKey")->getU32(), 0x42u);
    EXPECT_EQ(list.findByName("BroadvastRecvRate")->getU32(), 8000u);
    // Writing through the property changes mState itself: kInSession and kOpen together make the 3
    // read back below.
    list.findByName("SESSION STATE")->setU32(SessionDatabase::kInSession | SessionDatabase::kOpen);
    EXPECT_EQ(db->mState, 3u);

    DvProperty* members = list.findByName("MEMBER LIST");
    // An array property gives out one element at a time, and mIndex picks which one getObject
    // returns. It has to be set before each read: 9 is the member added above, 15 the last route.
    members->mIndex = 9;
    EXPECT_EQ(members->getObject(), db->member(9));
    DvProperty* routes = list.findByName("ROUTE LIST");
    routes->mIndex = 15;
    EXPECT_EQ(routes->getObject(), db->route(15));
    EXPECT_EQ(list.findByName("SESSION INFO")->getObject()->getDTI(), &DvObject::sDTI);
}

// Route 2 gets route 5 as a candidate, and the number of public members then decides whether it
// may be used. With 2 the hop limit is 2 - 3 = -1 and no relay is chosen; with 3 it is 0 and route
// 5 is taken.
TEST(SessionDatabase, RoutesJudgeRelaysByTheDatabasesRoutesAndMemberCount) {
    auto db = makeDatabase();
    EXPECT_EQ(db->route(16), nullptr);
    EXPECT_EQ(db->route(-1), nullptr);
    nNetwork::Route* target = db->route(2);
    nNetwork::Route* via = db->route(5);
    via->mMemberIndex = 1;
    via->mRttHistogram.mRttQ3 = 10;
    target->addCandidate(5, 1, 1, 8, db.get());

    // A relay needs three public members or more (the hop limit is the count less 3).
    struct Case {
        s32 publicMembers;
        s32 relay;
    };
    for (const Case& c : {Case{2, -1}, Case{3, 5}}) {
        SCOPED_TRACE(c.publicMembers);
        // The count changes after the candidate was added, so chooseRelay has to read it at the
        // time of the call.
        db->sessionInfo().mPublicMembers = c.publicMembers;
        // Starts high, so that a relay allowed by the count can improve on it and the member count
        // alone makes the difference between the two rows.
        u32 cost = 1000000;
        u32 relayCost = 0;
        s32 relay = -1;
        target->chooseRelay(&cost, &relayCost, &relay);
        EXPECT_EQ(relay, c.relay);
    }
}
