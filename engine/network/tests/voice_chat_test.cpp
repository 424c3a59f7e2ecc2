/*
 * Exercises the voice chat against a fake two-member session mesh, mostly by planting talker keys
 * and member flags and watching what one update or one member call does to them. An update binds
 * the member delegate into the followed session, runs pending talker commands and drops talkers
 * whose key no longer matches their member; a member call makes the same key check for its sender
 * alone. Tests that need no session install a lookup that returns null.
 */
#include "engine/network/voice_chat.h"

#include "engine/core/reflection/property_list.h"
#include "engine/network/net_clock.h"
#include "engine/network/session.h"
#include "engine/network/session_database.h"
#include "engine/network/tests/network_system_test_support.h"
#include "tests/fixtures/network/session_mesh.h"
#include "tests/support/property_listing.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace voice_chat_test {

using net_test::SessionMesh;
using nNetwork::Member;
using nNetwork::Session;
using nNetwork::SessionDatabase;
using nNetwork::VoiceChat;
using Talker = VoiceChat::Talker;

constexpr u8 kVoiceBytes[3] = {1, 2, 3};

// Two members on the fake hub, node 0 the host; the voice chat follows node `followed`'s session
// among the mesh's (indices past the mesh have none). The voice chat goes first, leaving the sessions.
struct VoiceRig {
    explicit VoiceRig(u32 seed) : mesh(2, seed) {
        voice.setSessionLookup(
            [this](u32 index) -> Session* { return index < mesh.size() ? &mesh.session(index) : nullptr; });
        // Switched on directly, since update() does nothing while mInit is false.
        voice.mInit = true;
    }
    bool meet() {
        return mesh.enterAll() && mesh.runUntil([&] { return mesh.complete(); }, 2000);
    }
    SessionDatabase& db(u32 node = 0) { return *mesh.session(node).database(); }
    // Looked up in node 0's database, so tests see and change only that node's view of the member.
    Member& member(u32 index) { return *db().member(static_cast<s32>(index)); }
    const nNetwork::Callback::Entry& entry(u32 node) {
        return mesh.session(node).callback()->entry(VoiceChat::kMemberKind);
    }
    // Sets by hand the two flags dropTalker() is expected to clear.
    void talking(u32 index) {
        member(index).setFlag(Member::kVoice, true);
        member(index).setTalking(true);
    }
    bool flagged(u32 index) {
        return member(index).hasFlag(Member::kVoice) && member(index).hasFlag(Member::kTalking);
    }

    SessionMesh mesh;
    VoiceChat voice;
};

TEST(VoiceChat, PropertiesAndTheFreshState) {
    using PT = PropertyType;
    const auto e = listedProperty;
    VoiceChat voice;
    DvPropertyList list;
    voice.registerProperties(&list);
    EXPECT_EQ(listedPropertiesFrom(list, "mInit"),
              (std::vector<ListedProperty>{e("mInit", PT::Bool, 0x10000), e("mAutoAdd", PT::Bool),
                                           e("mTalker", PT::Class, 0x200000),
                                           e("SessionIndex", PT::U32, 0x800000)}));
    EXPECT_EQ(list.findByName("mTalker")->getObject(), &voice.mTalker);
    DvPropertyList talkerList;
    voice.mTalker.registerProperties(&talkerList);
    EXPECT_EQ(listedPropertiesFrom(talkerList, "Talker"),
              (std::vector<ListedProperty>{e("Talker", PT::Group, 0x60000), e("Init", PT::Event, 0xa0000),
                                           e("Final", PT::Event, 0xa0000), e("Loopback", PT::Event, 0xa0000),
                                           e("mTask", PT::U32, 0x10000), e("mInit", PT::Bool, 0x10000),
                                           e("mLoopback", PT::Bool, 0x10000), e("mDst", PT::S32),
                                           e("mUpdateTime", PT::U64), e("", PT::GroupEnd)}));

    EXPECT_FALSE(voice.mInit);
    EXPECT_TRUE(voice.mAutoAdd);
    EXPECT_FALSE(voice.isRouteMode());
    EXPECT_TRUE(voice.isSkipFlagged());
    EXPECT_EQ(voice.getSessionIndex(), 0u);
    // The voice chat gives its talker this value; a talker made by the factory below starts at 0.
    EXPECT_EQ(voice.mTalker.mDst, 192);
    EXPECT_EQ(voice.mTalker.mUpdateTime, 0u);

    // The registered classes' factories; a talker of its own is all zero.
    DvDTI* record = DvDTI::findByName("nNetwork::VoiceChat::Talker", &DvObject::sDTI);
    ASSERT_EQ(record, &Talker::sDTI);
    DvObject* made = record->newInstance();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(static_cast<Talker*>(made)->mDst, 0);
    delete made;
    ASSERT_EQ(DvDTI::findByName("nNetwork::VoiceChat", &DvObject::sDTI), &VoiceChat::sDTI);
}

TEST(VoiceChat, TalkerCommandsHoldTheirStateForOneUpdateUnlessTheBackendRunsThem) {
    // Expected states are read after each of three updates. The first shows the command itself,
    // the later two whether the state lasts.
    struct Case {
        const char* name;
        const char* command;
        u32 backendBits; // raised by the backend after the command's update
        bool initAfter[3], loopbackAfter[3];
    };
    const Case cases[] = {
        {"Init alone", "Init", 0, {true, false, false}, {false, false, false}},
        {"Init run by the backend", "Init", Talker::kTaskInit, {true, true, true}, {false, false, false}},
        {"Loopback alone", "Loopback", 0, {false, false, false}, {true, false, false}},
        {"Loopback run by the backend",
         "Loopback",
         Talker::kTaskLoopback,
         {false, false, false},
         {true, true, true}},
        {"Final", "Final", 0, {false, false, false}, {false, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VoiceChat voice;
        voice.setSessionLookup([](u32) -> Session* { return nullptr; });
        DvPropertyList list;
        voice.mTalker.registerProperties(&list);
        list.findByName(c.command)->fireEvent();
        EXPECT_EQ(voice.mTalker.mTask, Talker::kTaskCommand);
        // Inert while off: the command stays pending.
        voice.update();
        EXPECT_EQ(voice.mTalker.mTask, Talker::kTaskCommand);
        voice.mInit = true;
        // The first update consumes the command and sets its state for that update. From the
        // second on the state follows the backend's bits in mTask: Init alone gives true, false,
        // false, and with kTaskInit raised true, true, true.
        for (int step = 0; step < 3; ++step) {
            voice.update();
            if (step == 0) {
                EXPECT_EQ(voice.mTalker.mTask, 0u);
                // Raised after the update took the command, and only once, so the bits have to
                // survive the remaining updates for the state to last.
                voice.mTalker.mTask |= c.backendBits;
            }
            EXPECT_EQ(voice.mTalker.mInit, c.initAfter[step]) << "update " << step + 1;
            EXPECT_EQ(voice.mTalker.mLoopback, c.loopbackAfter[step]) << "update " << step + 1;
        }
    }
}

TEST(VoiceChat, TheTalkerTimeStepsBy100AndCatchesUpWhenFarBehind) {
    net_system_test::FakeNetClock clock;
    VoiceChat voice;
    voice.setSessionLookup([](u32) -> Session* { return nullptr; });
    voice.mInit = true;
    // Well past the talker's first time, whatever the tick was.
    clock.advance(1000);
    netTickUpdate();
    const u64 start = netTickMs();
    // The first step relies on time 0 being more than one 100 ms step behind.
    ASSERT_GT(start, 100u);
    struct Step {
        u32 advanceMs;
        u64 expected; // after start
    };
    // From 0, the first update is far behind: now + 100.
    const Step steps[] = {{0, 100}, {50, 100}, {60, 200}, {500, 710}, {95, 710}, {10, 810}};
    u64 now = start;
    for (const Step& s : steps) {
        clock.advance(s.advanceMs);
        now += s.advanceMs;
        netTickUpdate();
        voice.update();
        EXPECT_EQ(voice.mTalker.mUpdateTime - start, s.expected) << "at +" << now - start;
    }
}

TEST(VoiceChat, TalkersAreDroppedWhenTheirMemberLeavesChangesKeyOrTheSessionEnds) {
    VoiceRig rig(0x701CE);
    ASSERT_TRUE(rig.meet());
    rig.voice.update();
    // Bound into the followed session only, unbuffered, by member index.
    EXPECT_EQ(rig.entry(0).mpTarget, &rig.voice.memberDelegate());
    EXPECT_FALSE(rig.entry(0).mBuffering);
    EXPECT_FALSE(rig.entry(0).mRoute);
    EXPECT_EQ(rig.voice.memberDelegate().referenceCount(), 1u);
    EXPECT_EQ(rig.entry(1).mpTarget, nullptr);
    // A second update must not bind again, which would raise the count.
    rig.voice.update();
    EXPECT_EQ(rig.voice.memberDelegate().referenceCount(), 1u);

    // A talker whose member is still the one its key names stays.
    const u32 key1 = SessionMesh::keyOf(1);
    rig.voice.setTalkerKey(1, key1);
    rig.talking(1);
    rig.voice.update();
    EXPECT_EQ(rig.voice.talkerKey(1), key1);
    EXPECT_TRUE(rig.voice.checkTalker(1));
    EXPECT_TRUE(rig.flagged(1));

    // Another key in the slot: the talker goes, the new member's flags are not the old one's.
    rig.member(1).mId = 0x7777;
    rig.voice.update();
    EXPECT_EQ(rig.voice.talkerKey(1), 0u);
    EXPECT_TRUE(rig.flagged(1));
    rig.member(1).mId = key1;

    // Dropped while the member is the one: its flags go with it.
    rig.voice.setTalkerKey(1, key1);
    // Called directly, without update(): here the key matches, so the flags are this talker's own
    // to clear.
    rig.voice.dropTalker(1);
    EXPECT_EQ(rig.voice.talkerKey(1), 0u);
    EXPECT_FALSE(rig.member(1).hasFlag(Member::kVoice));
    EXPECT_FALSE(rig.member(1).hasFlag(Member::kTalking));

    // The lobby says member 1 left.
    rig.voice.setTalkerKey(1, key1);
    // Member 0 gets a talker too, to show that one departure leaves the others in place.
    rig.voice.setTalkerKey(0, SessionMesh::keyOf(0));
    ASSERT_NE(rig.mesh.driver(0), nullptr);
    const NetMemberRecord record = SessionMesh::memberRecord(1);
    rig.mesh.driver(0)->events()->onMemberLeft(1, &record);
    ASSERT_FALSE(rig.member(1).isValid());
    rig.voice.update();
    EXPECT_EQ(rig.voice.talkerKey(1), 0u);
    EXPECT_EQ(rig.voice.talkerKey(0), SessionMesh::keyOf(0));

    // Out of the session: every talker goes, its member's flags cleared.
    rig.talking(0);
    // Clearing the state bit stands for leaving, without running the mesh through it. Member 0
    // still matches its key, so its flags are cleared with the talker.
    rig.db().mState &= ~SessionDatabase::kInSession;
    rig.voice.update();
    EXPECT_EQ(rig.voice.talkerKey(0), 0u);
    EXPECT_FALSE(rig.member(0).hasFlag(Member::kVoice));
    EXPECT_FALSE(rig.voice.checkTalker(0));
}

TEST(VoiceChat, AMemberCallChecksTheSendersTalkerUnlessTheMemberIsPassedOver) {
    struct Case {
        const char* name;
        std::function<void(VoiceRig&)> setup;
        bool dropped;
    };
    const Case cases[] = {
        {"plain", [](VoiceRig&) {}, true},
        {"muted", [](VoiceRig& r) { r.member(1).setFlag(Member::kMute, true); }, false},
        {"restricted, skipped", [](VoiceRig& r) { r.member(1).setFlag(Member::kRestrict, true); }, false},
        {"restricted, not skipped",
         [](VoiceRig& r) {
             r.member(1).setFlag(Member::kRestrict, true);
             // With skipping off the restricted flag no longer shields the member, so the stale
             // key is dropped as in the plain case.
             r.voice.setSkipFlagged(false);
         },
         true},
        {"no auto add", [](VoiceRig& r) { r.voice.mAutoAdd = false; }, false},
        {"voice chat off", [](VoiceRig& r) { r.voice.mInit = false; }, false},
        {"out of the session", [](VoiceRig& r) { r.db().mState &= ~SessionDatabase::kInSession; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VoiceRig rig(0x5EED0 + static_cast<u32>(&c - cases));
        ASSERT_TRUE(rig.meet());
        rig.voice.update();
        rig.voice.setTalkerKey(1, 0x1111); // stale
        // Applied after the first update, so the binding is made in each case, also when the voice
        // chat is then switched off or the session left.
        c.setup(rig);
        // Called directly with no update in between, since update() would drop the stale key by
        // itself and hide what the call does.
        rig.voice.onMember(1, kVoiceBytes, sizeof(kVoiceBytes));
        EXPECT_EQ(rig.voice.talkerKey(1), c.dropped ? 0u : 0x1111u);
        // A matching key is left alone.
        rig.voice.setTalkerKey(1, SessionMesh::keyOf(1));
        rig.voice.onMember(1, kVoiceBytes, sizeof(kVoiceBytes));
        EXPECT_EQ(rig.voice.talkerKey(1), SessionMesh::keyOf(1));
    }
}

TEST(VoiceChat, RouteModeMapsTheRouteToItsMemberAndIgnoresOwnCallsAndKeysPastTheRange) {
    for (bool routeMode : {false, true}) {
        SCOPED_TRACE(routeMode ? "route mode" : "member mode");
        VoiceRig rig(routeMode ? 0xA0u : 0xA1u);
        // Set before the first update, which passes the mode on to the callback entry when it
        // binds.
        rig.voice.setRouteMode(routeMode);
        ASSERT_TRUE(rig.meet());
        rig.voice.update();
        EXPECT_EQ(rig.entry(0).mRoute, routeMode);
        const s32 route = rig.mesh.routeTo(0, 1);
        ASSERT_GE(route, 0);

        // Stale keys on this machine's own member and on the peer's.
        rig.voice.setTalkerKey(0, 0x2222);
        rig.voice.setTalkerKey(1, 0x1111);
        ASSERT_TRUE(rig.mesh.session(1).send(kVoiceBytes, sizeof(kVoiceBytes), 0, 0, VoiceChat::kMemberKind));
        // The mesh doesn't update the voice chat while waiting, so only the delivered call can
        // clear the key.
        ASSERT_TRUE(rig.mesh.runUntil([&] { return rig.voice.talkerKey(1) == 0; }, 200));
        EXPECT_EQ(rig.voice.talkerKey(0), 0x2222u) << "route " << route << " taken for a member index";

        // This machine's own call: its member in member mode; no route (-1) in route mode.
        ASSERT_TRUE(rig.mesh.session(0).send(kVoiceBytes, sizeof(kVoiceBytes), Session::kToSelf, 0,
                                             VoiceChat::kMemberKind));
        // A call to self is delivered within send(), so no mesh frame is needed before this check.
        // In member mode 0x2222 doesn't match member 0 and is dropped.
        EXPECT_EQ(rig.voice.talkerKey(0), routeMode ? 0x2222u : 0u);

        // Keys naming nothing.
        rig.voice.setTalkerKey(1, 0x1111);
        // Two below the range and two above it: 16 is the first past members 0 to 15.
        for (s32 key : {-1, -7, 16, 99})
            rig.voice.onMember(key, kVoiceBytes, sizeof(kVoiceBytes));
        EXPECT_EQ(rig.voice.talkerKey(1), 0x1111u);
    }
}

TEST(VoiceChat, ChangingTheSessionFinishesTheTalkerAndMovesTheBinding) {
    VoiceRig rig(0x5E55);
    ASSERT_TRUE(rig.meet());
    rig.voice.update();
    // init() only queues the command; the update runs it and empties mTask.
    rig.voice.mTalker.init();
    rig.voice.update();
    ASSERT_TRUE(rig.voice.mTalker.mInit);
    ASSERT_EQ(rig.voice.mTalker.mTask, 0u);

    DvPropertyList list;
    rig.voice.registerProperties(&list);
    // Written through the property, so the setter's side effects are tested and not just the
    // stored number.
    DvProperty* index = list.findByName("SessionIndex");
    ASSERT_NE(index, nullptr);
    // 4 and above: nothing changes. The current value: only stored.
    for (u32 value : {4u, 9u, 0u}) {
        index->setU32(value);
        EXPECT_EQ(index->getU32(), 0u);
        EXPECT_EQ(rig.entry(0).mpTarget, &rig.voice.memberDelegate());
        EXPECT_TRUE(rig.voice.mTalker.mInit);
        EXPECT_EQ(rig.voice.mTalker.mTask, 0u);
    }

    // The old session is left at once, inside the setter, and the talker is finished with a
    // command pending. The new binding waits for the next update, so in between the delegate is
    // bound nowhere.
    index->setU32(1);
    EXPECT_EQ(rig.voice.getSessionIndex(), 1u);
    EXPECT_FALSE(rig.voice.mTalker.mInit);
    EXPECT_FALSE(rig.voice.mTalker.mLoopback);
    EXPECT_EQ(rig.voice.mTalker.mTask, Talker::kTaskCommand);
    EXPECT_EQ(rig.entry(0).mpTarget, nullptr);
    EXPECT_EQ(rig.voice.memberDelegate().referenceCount(), 0u);
    rig.voice.update();
    EXPECT_EQ(rig.entry(1).mpTarget, &rig.voice.memberDelegate());
    EXPECT_EQ(rig.entry(0).mpTarget, nullptr);
}

TEST(VoiceChat, DestroyedItLeavesTheSessionEvenWhenSwitchedOffFirst) {
    SessionMesh mesh(2, 0xDE57);
    ASSERT_TRUE(mesh.enterAll() && mesh.runUntil([&] { return mesh.complete(); }, 2000));
    // Both rounds use the same mesh, so the second also shows that the first left the entry free
    // to be bound again.
    for (bool switchedOff : {false, true}) {
        SCOPED_TRACE(switchedOff ? "switched off" : "on");
        auto* voice = new VoiceChat();
        voice->setSessionLookup(
            [&mesh](u32 index) -> Session* { return index < mesh.size() ? &mesh.session(index) : nullptr; });
        voice->mInit = true;
        voice->update();
        ASSERT_NE(mesh.session(0).callback()->entry(VoiceChat::kMemberKind).mpTarget, nullptr);
        // Switched off with no update after it, so the binding is still in place and the
        // destructor has to remove it.
        if (switchedOff)
            voice->mInit = false;
        delete voice;
        EXPECT_EQ(mesh.session(0).callback()->entry(VoiceChat::kMemberKind).mpTarget, nullptr);
        // A member call after it went reaches no one.
        ASSERT_TRUE(mesh.session(1).send(kVoiceBytes, sizeof(kVoiceBytes), 0, 0, VoiceChat::kMemberKind));
        // Ten frames give the call time to arrive at node 0, where a target left behind would
        // point to the deleted object.
        for (int i = 0; i < 10; ++i)
            mesh.frame();
    }
}

} // namespace voice_chat_test
