/*
 * Checks how a session member slot keeps its timed states, its flag bits and its reflected
 * properties. Talking and newcomer status depend on the network clock, so those tests hold a
 * NetworkTime and advance it by hand between setting a state and reading it. Property tests
 * register a member into a list, look entries up by name and compare what goes through the
 * property with the member's own fields. The last test dirties a slot and expects reset to empty
 * it.
 */
#include "engine/network/session_member.h"

#include "engine/core/reflection/property_list.h"
#include "engine/core/text/dv_string.h"
#include "engine/network/net_clock.h"
#include "engine/network/tests/protocol_test_support.h"
#include "engine/network/tests/session_test_support.h"

#include <gtest/gtest.h>

#include <cstring>

using nNetwork::Member;

namespace session_member_test {

// Marks the slot occupied and names it without going through a join. The copy stops one byte short
// of the buffer, so a name that fills it relies on the last byte already being zero.
void makeValid(Member& member, const char* name) {
    member.mRecord.mIsValid = 1;
    std::strncpy(member.mRecord.mName, name, sizeof(member.mRecord.mName) - 1);
}

} // namespace session_member_test

using namespace session_member_test;

TEST(SessionMember, TalkingLasts250MillisecondsFromWhenItWasSet) {
    struct Case {
        u32 after; // ms after the set
        bool talking;
    };
    // The window is half open: 249 ms after the set still counts as talking, 250 ms does not.
    const Case cases[] = {{0, true}, {1, true}, {249, true}, {250, false}, {251, false}, {5000, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.after);
        // A fresh clock and member per case keep the elapsed time from adding up across cases.
        protocol_test::NetworkTime time;
        Member member;
        member.setTalking(true);
        EXPECT_TRUE(member.hasFlag(Member::kTalking));
        time.advance(c.after);
        EXPECT_EQ(member.isTalking(), c.talking);
    }
}

TEST(SessionMember, TalkingThroughItsPropertyRestartsAndClears) {
    protocol_test::NetworkTime time;
    Member member;
    DvPropertyList list;
    member.registerProperties(&list);
    DvProperty* talking = list.findByName("Talking");
    ASSERT_NE(talking, nullptr);

    talking->setU8(1);
    time.advance(200);
    talking->setU8(1); // a new report starts the 250 ms again
    time.advance(200);
    // This read comes 400 ms after the first report but only 200 ms after the second, so it passes
    // only if the second restarted the window.
    EXPECT_EQ(talking->getU8(), 1);
    talking->setU8(0);
    EXPECT_EQ(talking->getU8(), 0);
    // Writing 0 drops the flag bit itself, not just the timed answer.
    EXPECT_FALSE(member.hasFlag(Member::kTalking));
}

TEST(SessionMember, NewbieOnlyDuringTheUpdateItEntered) {
    protocol_test::NetworkTime time;
    Member member;
    // The entry time is taken even while the slot is invalid; once the slot becomes valid within
    // the same tick, the member counts as new.
    member.setNewbie(true);
    EXPECT_FALSE(member.isNewbie()); // an empty slot is nobody's newcomer
    makeValid(member, "alice");
    EXPECT_TRUE(member.isNewbie());
    time.advance(0);
    EXPECT_TRUE(member.isNewbie()); // the tick did not move
    time.advance(1);
    EXPECT_FALSE(member.isNewbie());

    member.setNewbie(true);
    EXPECT_TRUE(member.isNewbie());
    member.setNewbie(false);
    // All ones is the "no entry" value; clearing stores it so that the current tick does not
    // match.
    EXPECT_EQ(member.mEntryTime, ~u64{0});
    EXPECT_FALSE(member.isNewbie());
}

TEST(SessionMember, PropertiesInOrder) {
    using PT = PropertyType;
    const session_test::PropertyShape expected[] = {
        {"Name", PT::CString}, {"RouteIndex", PT::S32}, {"Id", PT::U32},         {"Tag", PT::U32},
        {"Valid", PT::Bool},   {"Private", PT::Bool},   {"Host", PT::Bool},      {"Self", PT::Bool},
        {"Entry", PT::Bool},   {"Match", PT::Bool},     {"Terminate", PT::Bool}, {"Mute", PT::Bool},
        {"Voice", PT::Bool},   {"Talking", PT::Bool},   {"Restrict", PT::Bool},  {"Newbie", PT::Bool},
        {"GROUP", PT::U32},
    };
    Member member;
    session_test::expectPropertyShape(member, expected);
}

TEST(SessionMember, FlagPropertiesSetTheirOwnBitAlone) {
    struct Case {
        const char* name;
        u16 bit;
    };
    // Bits 0-7: Self, Entry, Match, Terminate, Mute, Voice, Talking, Restrict.
    const Case cases[] = {{"Self", 0x01}, {"Entry", 0x02}, {"Match", 0x04},   {"Terminate", 0x08},
                          {"Mute", 0x10}, {"Voice", 0x20}, {"Talking", 0x40}, {"Restrict", 0x80}};
    // Reading Talking back depends on the clock as well as the bit, and here no time passes
    // between write and read.
    protocol_test::NetworkTime time;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Member member;
        DvPropertyList list;
        member.registerProperties(&list);
        DvProperty* flag = list.findByName(c.name);
        ASSERT_NE(flag, nullptr);
        flag->setU8(1);
        // Comparing the whole word, not just the bit, catches a setter that touches a neighbour.
        EXPECT_EQ(member.mFlags, c.bit);
        EXPECT_EQ(flag->getU8(), 1);
        // Starting from all ones shows that clearing spares the other fifteen bits, the upper
        // eight included: Mute leaves 0xFFEF.
        member.mFlags = 0xFFFF;
        flag->setU8(0);
        EXPECT_EQ(member.mFlags, static_cast<u16>(0xFFFF & ~c.bit));
    }
}

TEST(SessionMember, GroupKeepsSixteenBitsAndNameIsReadOnly) {
    Member member;
    makeValid(member, "bob");
    DvPropertyList list;
    member.registerProperties(&list);
    DvProperty* group = list.findByName("GROUP");
    // The property is 32 bits wide but the field keeps the low 16, so 0x12345 is stored and read
    // back as 0x2345.
    group->setU32(0x12345);
    EXPECT_EQ(member.mGroup, 0x2345);
    EXPECT_EQ(group->getU32(), 0x2345u);

    DvProperty* name = list.findByName("Name");
    EXPECT_STREQ(name->getString(), "bob");
    // The write is accepted without effect, so the record keeps its name.
    name->setCString(DvString("mallory"));
    EXPECT_STREQ(member.mRecord.mName, "bob");
}

TEST(SessionMember, ResetEmptiesTheSlot) {
    Member member;
    makeValid(member, "carol");
    member.mId = 7;
    member.mTag = 9;
    member.mRouteIndex = 3;
    member.mFlags = 0xFF;
    member.mGroup = 0x0F;
    member.mConfig[63] = 1;
    member.mRecord.mIsHost = 1;
    member.reset();
    EXPECT_FALSE(member.isValid());
    EXPECT_EQ(member.mRecord.mName[0], '\0');
    EXPECT_EQ(member.mRecord.mIsHost, 0);
    EXPECT_EQ(member.mId, 0u);
    EXPECT_EQ(member.mTag, 0u);
    // An empty slot has route index -1, not 0, so zeroing the whole member would not be an
    // equivalent reset.
    EXPECT_EQ(member.mRouteIndex, -1);
    EXPECT_EQ(member.mFlags, 0);
    EXPECT_EQ(member.mGroup, 0);
    EXPECT_EQ(member.mConfig[63], 0);
}
