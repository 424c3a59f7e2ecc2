/*
 * Exercises records that session members share through messages: ownership is asked for, waited
 * for, released and lost, contents are written and pushed on, and names are placed on nodes by a
 * hash ring. Most tests hand raw message bytes to a RecordingObject as if a member had sent them,
 * then look at the messages it wanted to send, the record's owner and its contents. The fixture
 * first runs a session until this member is number 0 and host, since the object is opened over
 * session 0. Sent messages pile up until take() empties the list, so the places where a test calls
 * take() decide which messages its checks see.
 */
#include "engine/core/stream/dv_stream.h"
#include "engine/network/net_callback.h"
#include "engine/network/network_system.h"
#include "engine/network/session_database.h"
#include "engine/network/shared_records.h"
#include "engine/network/tests/network_system_test_support.h"
#include "tests/fixtures/network/fake_p2p_hub.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace shared_records_test {

using namespace net_system_test;
using namespace nNetwork::nSharedMemory2;
using nNetwork::Session;

// A record of eight bytes of contents.
class Bytes8 final : public CRecord {
public:
    // The node is given by hand, so a test decides which member a record is placed on without
    // going through the ring.
    Bytes8(const char* name, CNode* node) {
        mName = DvString(name);
        mpNode = node;
    }
    void write(DvStream& stream) override { stream.write(contents, sizeof contents); }
    void read(DvStream& stream) override {
        // Adds one only if all eight bytes arrived; a shorter read is not counted.
        reads += stream.read(contents, sizeof contents) == sizeof contents;
    }

    u8 contents[8] = {};
    u32 reads = 0;
};

// One message as send() took it apart: the destination and the sequenced flag are arguments of the
// call, and the rest is read from the bytes.
struct Sent {
    s32 to;
    bool sequenced;
    u32 value;
    RecordMessage type;
    std::string name;
    std::vector<u8> rest;
};

// The records of this member, with every message it sends kept instead of sent.
class RecordingObject final : public Object {
public:
    // Splits a message into four bytes of value with the high byte first, one byte of type, one
    // byte of name length, the name, and whatever follows. The bytes 0, 0, 0, 11, type, 2, 'r',
    // '0' give value 11 and name "r0" with an empty rest.
    bool send(const void* data, u32 size, s32 destination, bool sequenced) override {
        const auto* bytes = static_cast<const u8*>(data);
        Sent sent{destination, sequenced, 0, RecordMessage::Ignored, {}, {}};
        EXPECT_GE(size, 6u);
        // EXPECT_GE records a failure but does not leave the function, so this return keeps the
        // header reads below inside the message.
        if (size < 6)
            return false;
        sent.value = (u32(bytes[0]) << 24) | (u32(bytes[1]) << 16) | (u32(bytes[2]) << 8) | bytes[3];
        sent.type = static_cast<RecordMessage>(bytes[4]);
        const u32 length = bytes[5];
        EXPECT_LE(6 + length, size);
        sent.name.assign(reinterpret_cast<const char*>(bytes + 6), length);
        sent.rest.assign(bytes + 6 + length, bytes + size);
        sends.push_back(sent);
        return true;
    }
    std::vector<Sent> sends;
};

// A message as a member sends it to the holder.
std::vector<u8> message(u32 value, RecordMessage type, const std::string& name, s32 force = -1,
                        std::vector<u8> rest = {}) {
    // Builds the layout that RecordingObject::send() takes apart. message(11, Acquire, "r0", 0)
    // gives 0, 0, 0, 11, the type, 2, 'r', '0' and a final 0 for the force.
    std::vector<u8> bytes = {u8(value >> 24), u8(value >> 16), u8(value >> 8),
                             u8(value),       u8(type),        u8(name.size())};
    // Resized and copied: GCC 12 at -O2 sees a write out of bounds in the range insert.
    bytes.resize(6 + name.size());
    std::memcpy(bytes.data() + 6, name.data(), name.size());
    // A negative force leaves the byte out altogether, which is not the same as 0, which is
    // written. Releases, pushes and answers are built without it.
    if (force >= 0)
        bytes.push_back(u8(force));
    bytes.insert(bytes.end(), rest.begin(), rest.end());
    return bytes;
}

// Keeps the values of the answers in order of arrival; the value is what ties an answer to its
// request.
class Handler final : public SharedRecordHandler {
public:
    void granted(u32 value) override { grants.push_back(value); }
    void refused(u32 value) override { refusals.push_back(value); }
    std::vector<u32> grants;
    std::vector<u32> refusals;
};

// A network system whose session 0 is in a session of its own as member 0 and host, with records
// "r0" (placed on this member) and "r1" (placed on member 5).
class SharedRecordsTest : public ::testing::Test {
protected:
    // The factories are set before the session is made so that it runs on the test driver and the
    // fake hub. A fatal failure in here makes the test framework skip the test body, so the tests
    // can rely on an open object with both records.
    void SetUp() override {
        net.setDriverObjectFactory([] { return std::make_unique<HostDriver>(); });
        net.setEndpointFactory([this] { return hub.makeEndpoint(0); });
        net.createSession();
        ASSERT_NE(net.session(0), nullptr);
        ASSERT_TRUE(net.session(0)->create());
        // Creating the session takes some frames. The limit of ten turns a session that never gets
        // there into a failed check below instead of an endless loop.
        for (u32 i = 0; i < 10 && net.session(0)->database()->selfIndex() != 0; ++i)
            frame();
        ASSERT_EQ(net.session(0)->database()->selfIndex(), 0);
        ASSERT_EQ(net.session(0)->database()->hostIndex(), 0);
        objects = std::make_unique<RecordingObject>();
        ASSERT_TRUE(objects->open(0));
        objects->setHandler(&handler);
        ASSERT_TRUE(objects->addRecord(&r0));
        ASSERT_TRUE(objects->addRecord(&r1));
    }
    void TearDown() override {
        // The object is bound into the session's callback table, so it has to go before the
        // sessions do.
        objects.reset();
        net.destroySessions();
    }
    // The hub and the clock move on by the same 16, so deliveries and timeouts go by one time.
    void frame() {
        hub.advance(16);
        clock.advance(16);
        net.move();
    }
    // Goes straight to the object, past the hub and the session, so a test can pick any sender,
    // even one that never joined.
    void receive(s32 sender, const std::vector<u8>& bytes) {
        objects->receive(sender, bytes.data(), u32(bytes.size()));
    }
    // The messages sent since the last call.
    std::vector<Sent> take() { return std::exchange(objects->sends, {}); }

    FakeNetClock clock;
    port::FakeNetStack stack;
    RecordingNetwork net{&stack};
    // Declared after net and therefore destroyed before it; by then TearDown has ended the
    // sessions that use its endpoints.
    net_test::FakeP2pHub hub{1, 21};
    CNode self{0};
    CNode other{5};
    Bytes8 r0{"r0", &self};
    Bytes8 r1{"r1", &other};
    Handler handler;
    // Declared last because it holds pointers to the handler and the records above, which have to
    // outlive it.
    std::unique_ptr<RecordingObject> objects;
};

TEST_F(SharedRecordsTest, AcquiresWithoutForceWaitAndAreGrantedInArrivalOrder) {
    receive(1, message(11, RecordMessage::Acquire, "r0", 0));
    std::vector<Sent> sent = take();
    // The record goes to its new owner before the grant.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].type, RecordMessage::Push);
    EXPECT_EQ(sent[0].to, 1);
    // A push answers no request, so its value is 0, while the grant repeats the 11 of the acquire.
    EXPECT_EQ(sent[0].value, 0u);
    EXPECT_EQ(sent[0].rest.size(), sizeof r0.contents);
    EXPECT_EQ(sent[1].type, RecordMessage::Granted);
    EXPECT_EQ(sent[1].value, 11u);
    EXPECT_EQ(sent[1].name, "r0");
    EXPECT_TRUE(sent[1].sequenced);
    EXPECT_EQ(r0.mOwner, 1);

    // Member 1 owns the record by now, so these two acquires are queued without any answer, not
    // even a refusal.
    receive(2, message(22, RecordMessage::Acquire, "r0", 0));
    receive(3, message(33, RecordMessage::Acquire, "r0", 0));
    EXPECT_TRUE(take().empty());
    EXPECT_EQ(objects->pendingCount(), 2u);

    // Only the owner's release counts.
    receive(2, message(0, RecordMessage::Release, "r0"));
    EXPECT_EQ(r0.mOwner, 1);
    EXPECT_TRUE(take().empty());

    receive(1, message(0, RecordMessage::Release, "r0"));
    EXPECT_EQ(r0.mOwner, 2);
    sent = take();
    // The grant comes alone this time: unlike the first acquire, one served from the queue has no
    // push ahead of it.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].type, RecordMessage::Granted);
    EXPECT_EQ(sent[0].to, 2);
    EXPECT_EQ(sent[0].value, 22u);

    // The owner leaving frees the record for the next in line.
    objects->listener().onMemberLeave(2, nullptr);
    EXPECT_EQ(r0.mOwner, 3);
    sent = take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].to, 3);
    EXPECT_EQ(sent[0].value, 33u);
}

// The cases run one after the other on the same record, which member 1 owns from the start. The
// order matters: the host's take-over has to be last, since it moves the owner from 1 to 0 and the
// rows before it expect 1.
TEST_F(SharedRecordsTest, ForcedAcquiresAndWritesAreTheHostsAlone) {
    receive(1, message(1, RecordMessage::Acquire, "r0", 0));
    take();
    struct Case {
        const char* what;
        s32 sender;
        RecordMessage type;
        u8 force;
        RecordMessage answer;
        s32 ownerAfter;
    };
    const Case cases[] = {
        {"a take-over from a member", 2, RecordMessage::Acquire, 2, RecordMessage::Refused, 1},
        {"an acquire of a taken record with force 1", 2, RecordMessage::Acquire, 1, RecordMessage::Refused,
         1},
        {"a forced write from a member", 2, RecordMessage::Write, 1, RecordMessage::Refused, 1},
        {"a write from a member without force", 2, RecordMessage::Write, 0, RecordMessage::Refused, 1},
        {"a forced write from the host", 0, RecordMessage::Write, 1, RecordMessage::Granted, 1},
        {"a take-over by the host", 0, RecordMessage::Acquire, 2, RecordMessage::Granted, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The same eight bytes follow the force in each case, although only a write has a use for
        // them.
        receive(c.sender, message(77, c.type, "r0", c.force, {1, 2, 3, 4, 5, 6, 7, 8}));
        const std::vector<Sent> sent = take();
        bool answered = false;
        // A granted write or take-over may bring pushes along, so only the answers are compared
        // and other messages are passed over.
        for (const Sent& s : sent) {
            if (s.type == RecordMessage::Granted || s.type == RecordMessage::Refused) {
                EXPECT_EQ(s.type, c.answer);
                EXPECT_EQ(s.to, c.sender);
                EXPECT_EQ(s.value, 77u);
                answered = true;
            }
        }
        // Without this, a request that got no answer at all would pass the loop unnoticed.
        EXPECT_TRUE(answered);
        EXPECT_EQ(r0.mOwner, c.ownerAfter);
    }
    // The host's forced write is the only write that was granted, and its last byte is 8. It
    // changed the contents and left member 1 as the owner.
    EXPECT_EQ(r0.contents[7], 8);
}

TEST_F(SharedRecordsTest, AWriteFromTheOwnerChangesTheContentsAndIsPushedToEveryOtherMember) {
    receive(4, message(1, RecordMessage::Acquire, "r0", 0));
    take();
    receive(4, message(9, RecordMessage::Write, "r0", 0, {9, 8, 7, 6, 5, 4, 3, 2}));
    const std::vector<Sent> sent = take();
    // The writer gets its answer first, then a single push addressed to the others carries the new
    // contents.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].type, RecordMessage::Granted);
    EXPECT_EQ(sent[0].to, 4);
    EXPECT_EQ(sent[1].type, RecordMessage::Push);
    EXPECT_EQ(sent[1].to, Session::kToOthers);
    EXPECT_EQ(sent[1].rest, (std::vector<u8>{9, 8, 7, 6, 5, 4, 3, 2}));
    EXPECT_EQ(r0.contents[0], 9);

    // A record placed on another member is never pushed from here, though this member answers.
    receive(4, message(2, RecordMessage::Acquire, "r1", 0));
    receive(4, message(3, RecordMessage::Write, "r1", 0, {1, 1, 1, 1, 1, 1, 1, 1}));
    // This take() covers both the acquire and the write of r1, so neither of them may push.
    for (const Sent& s : take())
        EXPECT_NE(s.type, RecordMessage::Push);
    // Not being placed here does not stop the write: this member's copy changes all the same.
    EXPECT_EQ(r1.contents[0], 1);
}

TEST_F(SharedRecordsTest, WaitingIsBoundedAndOnlyForKnownRecords) {
    receive(1, message(1, RecordMessage::Acquire, "r0", 0));
    // Member 1 holds r0, so each of these would have to wait. The last three go past the limit for
    // one member and are dropped.
    for (u32 i = 0; i < kPendingPerMember + 3; ++i)
        receive(2, message(100 + i, RecordMessage::Acquire, "r0", 0));
    EXPECT_EQ(objects->pendingCount(), kPendingPerMember);
    // An unknown record: no wait without force, a refusal with it.
    receive(3, message(5, RecordMessage::Acquire, "nobody", 0));
    EXPECT_EQ(objects->pendingCount(), kPendingPerMember);
    // Throws away the grant to member 1, so the next take() holds only the answer about the
    // unknown record.
    take();
    receive(3, message(6, RecordMessage::Acquire, "nobody", 1));
    const std::vector<Sent> sent = take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].type, RecordMessage::Refused);
    // An unknown record's write changes nothing and is not answered.
    receive(3, message(7, RecordMessage::Write, "nobody", 0, {1}));
    EXPECT_TRUE(take().empty());
}

// Member 1 owns both records, member 2 waits for r0 and member 3 for r1. Once member 2 has left,
// nobody waits for r0, so when member 1 leaves r0 ends up free and r1 passes to member 3.
TEST_F(SharedRecordsTest, AMemberLeavingFreesItsRecordsAndDropsItsWaitingAcquires) {
    receive(1, message(1, RecordMessage::Acquire, "r0", 0));
    receive(1, message(2, RecordMessage::Acquire, "r1", 0));
    receive(2, message(3, RecordMessage::Acquire, "r0", 0));
    receive(3, message(4, RecordMessage::Acquire, "r1", 0));
    take();
    // Member 2 goes first: its wait for r0 goes with it.
    objects->listener().onMemberLeave(2, nullptr);
    EXPECT_EQ(objects->pendingCount(), 1u);
    objects->listener().onMemberLeave(1, nullptr);
    // An owner of -1 means that nobody holds the record.
    EXPECT_EQ(r0.mOwner, -1);
    EXPECT_EQ(r1.mOwner, 3);
    const std::vector<Sent> sent = take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].to, 3);
    EXPECT_EQ(sent[0].value, 4u);
}

TEST_F(SharedRecordsTest, MessagesThatCannotBeReadAreIgnored) {
    // Each entry spoils one thing, and the record stays free throughout, so an entry accepted by
    // mistake would be granted at once and show in the owner.
    const std::vector<std::vector<u8>> bad = {
        message(1, RecordMessage::Acquire, "sixteen-letters!", 0), // a name past 15 bytes
        {0, 0, 0, 1, 0, 2, 'r'},                                   // a name cut short
        {0, 0, 0, 1, 0, 2, 'r', '0'},                              // an acquire without its force
        {0, 0, 0},                                                 // shorter than a value
        message(1, RecordMessage::Ignored, "r0"),
        message(1, static_cast<RecordMessage>(9), "r0", 0),
    };
    for (const std::vector<u8>& bytes : bad) {
        receive(1, bytes);
        EXPECT_EQ(r0.mOwner, -1);
    }
    // The message itself is well formed and only the sender is not valid. As -1 also stands for no
    // owner, the owner check alone could not tell a grant to -1 from a message ignored; the empty
    // take() below does.
    receive(-1, message(1, RecordMessage::Acquire, "r0", 0));
    EXPECT_EQ(r0.mOwner, -1);
    EXPECT_TRUE(take().empty());
    EXPECT_EQ(objects->pendingCount(), 0u);
}

TEST_F(SharedRecordsTest, ANameOfFifteenBytesIsTheLongestRead) {
    Bytes8 longest{"fifteen-letters", &self};
    // Guards the test itself: the name has to be exactly as long as the limit, one byte below the
    // name refused in the test above.
    ASSERT_EQ(longest.mName.length(), kRecordNameMax);
    ASSERT_TRUE(objects->addRecord(&longest));
    receive(2, message(8, RecordMessage::Acquire, "fifteen-letters", 0));
    EXPECT_EQ(longest.mOwner, 2);
    const std::vector<Sent> sent = take();
    // The push to the new owner and then the grant, as for any first acquire of a record placed
    // here.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].name, "fifteen-letters");
    // The record lives on this test's stack while the object lives on until TearDown, so it has to
    // be taken out before the function returns.
    objects->removeRecord(longest.mName);
}

TEST_F(SharedRecordsTest, AnswersAndPushesReachTheRequesterSide) {
    // Answers are told apart by their value alone, so the name may be empty.
    receive(3, message(42, RecordMessage::Granted, ""));
    receive(3, message(43, RecordMessage::Refused, ""));
    EXPECT_EQ(handler.grants, std::vector<u32>{42});
    EXPECT_EQ(handler.refusals, std::vector<u32>{43});
    // A push has no force byte: its contents follow the name directly. With a force of 0 the eight
    // bytes would be shifted by one.
    receive(5, message(0, RecordMessage::Push, "r1", -1, {4, 4, 4, 4, 4, 4, 4, 4}));
    EXPECT_EQ(r1.contents[3], 4);
}

TEST_F(SharedRecordsTest, BecomingHostSendsEveryRecordToThisMember) {
    // Member 0, this one, is named as the host. The record is then sent to this member's own
    // number, not to the others.
    objects->listener().onHostChange(0, 0);
    const std::vector<Sent> sent = take();
    // Only r0 is placed here.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].name, "r0");
    EXPECT_EQ(sent[0].to, 0);
    // With member 3 as the host nothing is sent from here.
    objects->listener().onHostChange(3, 0);
    EXPECT_TRUE(take().empty());
}

TEST_F(SharedRecordsTest, OpenBindsTheKindOnceAndCloseUnbindsIt) {
    // The fixture has already opened the object, so a second open is refused and the first binding
    // stays.
    EXPECT_FALSE(objects->open(0));
    Session* session = net.session(0);
    // The type picks the callback entry: type 0 is bound at entry 5 and type 1 at entry 6.
    EXPECT_NE(session->callback()->entry(5).mpTarget, nullptr);
    objects->close();
    EXPECT_EQ(session->callback()->entry(5).mpTarget, nullptr);
    EXPECT_FALSE(objects->mInit);
    // This acquire would be granted by an open object, since r0 is free; a closed one ignores it.
    receive(1, message(1, RecordMessage::Acquire, "r0", 0));
    EXPECT_EQ(r0.mOwner, -1);
    // Closing is not final: the same object can be opened again, even as the other type.
    ASSERT_TRUE(objects->open(1));
    EXPECT_NE(session->callback()->entry(6).mpTarget, nullptr);
    EXPECT_EQ(objects->mType, 1);
}

TEST_F(SharedRecordsTest, TheSystemMakesAndOpensBothTypesOverSession0) {
    net.createSharedMemory(0);
    net.createSharedMemory(1);
    // Only types 0 and 1 exist, so this call makes nothing.
    net.createSharedMemory(2);
    ASSERT_NE(net.sharedMemory(0), nullptr);
    ASSERT_NE(net.sharedMemory(1), nullptr);
    EXPECT_EQ(net.sharedMemory(2), nullptr);
    EXPECT_TRUE(net.sharedMemory(0)->mInit);
    EXPECT_EQ(net.sharedMemory(1)->mType, 1);
    net.destroySharedMemory(0);
    EXPECT_EQ(net.sharedMemory(0), nullptr);
    // The reset takes the other before the sessions go.
    objects.reset();
    // The fixture's own object was released before this because it is bound to session 0, which
    // the reset ends.
    net.reset();
    EXPECT_EQ(net.sharedMemory(1), nullptr);
}

// No session is created here. Two failed calls leave one line in the log, so the message is not
// repeated for the second type.
TEST(SharedRecords, WithoutSession0NothingIsMadeAndItIsSaidOnce) {
    FakeNetClock clock;
    port::FakeNetStack stack;
    RecordingNetwork net{&stack};
    LogCapture log;
    net.createSharedMemory(0);
    net.createSharedMemory(1);
    EXPECT_EQ(net.sharedMemory(0), nullptr);
    EXPECT_EQ(net.sharedMemory(1), nullptr);
    EXPECT_EQ(log.count("need session 0"), 1u);
    // Built by hand, it stays closed.
    Object loose;
    EXPECT_FALSE(loose.isRegistered());
    EXPECT_FALSE(loose.open(0));
}

TEST(SharedRecordsRing, NamesLandOnTheFirstVirtualNodeAtOrAfterTheirHash) {
    // The node number and the index of the virtual node are joined by a line break. These names
    // are hashed to place a node on the ring, so a change of format would move records to other
    // nodes.
    EXPECT_STREQ(CConsistentHash::virtualNodeName(3, 0).text(), "shm_node_no_3\n0");
    EXPECT_STREQ(CConsistentHash::virtualNodeName(12, 49).text(), "shm_node_no_12\n49");
    CConsistentHash ring;
    // A ring without nodes gives null, so callers have to be ready for it.
    EXPECT_EQ(ring.findNode(DvString("x")), nullptr);
    ring.init(kVirtualNodesPerNode);
    auto* a = new CNode(1);
    auto* b = new CNode(2);
    ASSERT_TRUE(ring.addNode(a));
    ASSERT_TRUE(ring.addNode(b));
    // Every name is placed, and about evenly.
    u32 onA = 0;
    for (u32 i = 0; i < 400; ++i) {
        CNode* node = ring.findNode(DvString(("record" + std::to_string(i)).c_str()));
        ASSERT_TRUE(node == a || node == b);
        onA += node == a;
    }
    // An even split would be 200 of 400. The bounds are wide because the hashed virtual nodes
    // divide the ring only roughly.
    EXPECT_GT(onA, 100u);
    EXPECT_LT(onA, 300u);
    // A name's node is the one whose virtual node comes first at or after its hash.
    const DvString name("r0");
    const u32 hash = DvMap::hashString(name);
    // Works out the answer by brute force over both nodes' virtual nodes, so the ring's search is
    // checked against an independent result. An id of -1 means that no virtual node was found at
    // or after the hash.
    u32 best = 0xFFFFFFFFu;
    s32 bestId = -1;
    u32 lowest = 0xFFFFFFFFu;
    s32 lowestId = -1;
    for (s32 id : {1, 2}) {
        for (u32 j = 0; j < kVirtualNodesPerNode; ++j) {
            const u32 key = DvMap::hashString(CConsistentHash::virtualNodeName(id, j));
            if (key >= hash && key < best) {
                best = key;
                bestId = id;
            }
            // The lowest key of all is kept for the case where the name's hash lies beyond the
            // last virtual node.
            if (key < lowest) {
                lowest = key;
                lowestId = id;
            }
        }
    }
    // Past the end the search wraps round to the start. With keys 10, 50 and 90, a hash of 60 goes
    // to 90 and a hash of 95 goes to 10.
    EXPECT_EQ(ring.findNode(name)->mId, bestId >= 0 ? bestId : lowestId);
    // A node whose names are already there is refused whole.
    EXPECT_FALSE(ring.addNode(new CNode(1)));
    ring.clear();
    EXPECT_EQ(ring.findNode(name), nullptr);
}

} // namespace shared_records_test
