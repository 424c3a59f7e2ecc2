/*
 * Checks the byte form of the session layer's remote calls in both directions. A message is
 * written as a class id of four bytes, high byte first, followed by the payload of its class; the
 * reader looks the id up, makes the object and fills it, or returns null. wireOf() and readWire()
 * wrap the two directions for the tests, and make() and as() build messages and check their class.
 * Some tests compare with bytes written out by hand, others send a message round and compare
 * fields. The refusal tests use the probe classes' shared count to see that nothing was made.
 */
#include "engine/network/remote_call.h"
#include "engine/network/system_messages.h"
#include "engine/network/tag_checker.h"

#include "engine/core/stream/dv_memory_stream.h"
#include "engine/network/block_pool.h"
#include "engine/network/tests/net_test_bytes.h"
#include "engine/network/tests/remote_call_probe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

using namespace nNetwork;

namespace remote_call_test {

using Bytes = std::vector<u8>;
using Message = std::unique_ptr<cRemoteCall>;

// The class ids peers expect: the usual reflected CRC-32 of the name before its final inversion, low
// 31 bits.
struct WireName {
    const char* name;
    u32 id;
    const char* parent;
};
// The ids are written out rather than computed, so a changed name or hash shows as a failure.
// RpcSyncAns has RpcSyncReq as its parent, not the common base.
constexpr WireName kWireNames[] = {
    {"nNetwork::TagChecker::RpcSyncReq", 0x5c34dfc5, "cRemoteCall"},
    {"nNetwork::TagChecker::RpcSyncAns", 0x4fae7a0b, "nNetwork::TagChecker::RpcSyncReq"},
    {"nNetwork::RpcNetSystem_TryConnect", 0x3e926e9b, "cRemoteCall"},
    {"nNetwork::RpcNetSystem_ReqDetour", 0x665443af, "cRemoteCall"},
    {"nNetwork::RpcNetSystem_AnsDetour", 0x39ec3064, "cRemoteCall"},
    {"nNetwork::RpcNetSystem_RouteKey", 0x75b10def, "cRemoteCall"},
    {"nNetwork::RpcNetSystem_RouteKeyAck", 0x4e9e0dfc, "cRemoteCall"},
    {"nNetwork::RpcNetSystem_LinkState", 0x0ca2406d, "cRemoteCall"},
    {"nNetwork::RpcNetSystem_Core", 0x3ddc4535, "cRemoteCall"},
    {"nNetwork::RpcNetSystem_HealthCheck", 0x1266dc19, "cRemoteCall"},
    {"nNetwork::RpcNetSystem_Leave", 0x7934a6bf, "cRemoteCall"},
    {"nNetwork::RpcNetSystem_Entry", 0x49a5bb1f, "cRemoteCall"},
    {"nNetwork::RpcNetSystem_Match", 0x18dfe36a, "cRemoteCall"},
    {"nNetwork::RpcNetSystem_Terminate", 0x6e07b730, "cRemoteCall"},
    {"nNetwork::RpcNetSystem_Config", 0x5be7381e, "cRemoteCall"},
};

// High byte first: 0x3e926e9b becomes 3E 92 6E 9B, whatever the byte order of the machine.
Bytes idBytes(u32 id) {
    return {static_cast<u8>(id >> 24), static_cast<u8>(id >> 16), static_cast<u8>(id >> 8),
            static_cast<u8>(id)};
}

// The first argument is taken by value and extended, so the caller's own bytes stay as they were.
Bytes concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The message as a sender's 1024-byte buffer holds it.
Bytes wireOf(cRemoteCall& message) {
    // A core message with a full payload does not fit here: 4 bytes of id, 4 of size and 1024 of
    // payload make 1032.
    u8 buffer[1024];
    DvMemoryStream stream(buffer, sizeof(buffer), DvMemoryStream::kModeWritable);
    // A failed write marks the test as failed but does not stop it; the bytes written so far are
    // still returned.
    EXPECT_TRUE(writeRemoteCall(&stream, &message));
    return Bytes(buffer, buffer + stream.tell());
}

Message readWire(const Bytes& bytes) {
    u8 dummy = 0;
    // An empty vector may have a null data pointer, so a dummy byte gives the stream a valid
    // address with size 0. The const_cast is needed for the stream's parameter; the stream is
    // opened for reading.
    DvMemoryStream stream(bytes.empty() ? &dummy : const_cast<u8*>(bytes.data()),
                          static_cast<u32>(bytes.size()), DvMemoryStream::kModeReadable);
    // The caller owns the result, and null means that the bytes were refused.
    return Message(readRemoteCall(&stream));
}

template <class T> T* as(const Message& message) {
    // Asks for the exact class, not a derived one: an RpcSyncAns is not accepted as an RpcSyncReq.
    // The pointer returned belongs to the message and must not outlive it.
    if (!message || message->getDTI() != &T::sDTI)
        return nullptr;
    return static_cast<T*>(message.get());
}

// T can't be deduced from the function and has to be named by the caller. Without a function the
// message keeps the values of its constructor.
template <class T> Message make(std::function<void(T&)> fill = nullptr) {
    auto* message = new T();
    if (fill)
        fill(*message);
    return Message(message);
}

// Counts what the probes make during a scope.
struct MadeCounter {
    // Taken when the counter is created, so what earlier tests made does not count. It must
    // therefore stand before the read it watches.
    int start = remote_call_probe::gMadeCount;
    int made() const { return remote_call_probe::gMadeCount - start; }
};

} // namespace remote_call_test

using namespace remote_call_test;

TEST(RemoteCallClasses, RegistersEveryMessageUnderItsWireName) {
    for (const WireName& expected : kWireNames) {
        SCOPED_TRACE(expected.name);
        // Found by the number a peer would send, not by name, so this proves that the class can be
        // reached from the wire.
        DvDTI* record = DvDTI::findById(expected.id);
        ASSERT_NE(record, nullptr);
        EXPECT_STREQ(record->name(), expected.name);
        ASSERT_NE(record->parent(), nullptr);
        EXPECT_STREQ(record->parent()->name(), expected.parent);
        EXPECT_TRUE(isSystemMessageRecord(record));
        // newInstance() hands over ownership, and the unique_ptr deletes the object through its
        // base class.
        std::unique_ptr<DvObject> instance(record->newInstance());
        ASSERT_NE(instance, nullptr);
        // Has to hold before the static_cast in the next line, which does not check the class
        // itself.
        ASSERT_TRUE(instance->isKindOf(&cRemoteCall::sDTI));
        EXPECT_EQ(static_cast<cRemoteCall*>(instance.get())->mAttribute, 0u);
    }
    // Deriving from cRemoteCall is not enough. The base itself and a registered remote call from
    // elsewhere are both turned down, and null is an allowed argument.
    EXPECT_FALSE(isSystemMessageRecord(&cRemoteCall::sDTI));
    EXPECT_FALSE(isSystemMessageRecord(&remote_call_probe::ProbeCall::sDTI));
    EXPECT_FALSE(isSystemMessageRecord(nullptr));
}

TEST(RemoteCallClasses, FactoriesClearTheFlagsAndMemberSets) {
    // Made through the class records instead of with new, so that the values left by the factories
    // are what is tested.
    std::unique_ptr<DvObject> entry(RpcNetSystem_Entry::sDTI.newInstance());
    std::unique_ptr<DvObject> match(RpcNetSystem_Match::sDTI.newInstance());
    std::unique_ptr<DvObject> terminate(RpcNetSystem_Terminate::sDTI.newInstance());
    ASSERT_TRUE(entry && match && terminate);
    EXPECT_FALSE(static_cast<RpcNetSystem_Entry*>(entry.get())->mIsEntry);
    EXPECT_FALSE(static_cast<RpcNetSystem_Match*>(match.get())->mIsMatch);
    EXPECT_EQ(static_cast<RpcNetSystem_Match*>(match.get())->mMembers, 0u);
    EXPECT_FALSE(static_cast<RpcNetSystem_Terminate*>(terminate.get())->mIsTerminate);
    EXPECT_EQ(static_cast<RpcNetSystem_Terminate*>(terminate.get())->mMembers, 0u);
}

TEST(RemoteCallWire, WritesTheClassIdThenEachPayloadEncoding) {
    const Bytes target = net_test::pattern(64, 3);
    const Bytes block = net_test::pattern(64, 9);
    Bytes linkState;
    // Each of the 16 links takes a cost, a round-trip time and a hop count. Link 2 has cost 312,
    // which needs two bytes of seven bits each: 312 = 2 * 128 + 56, so B8 (56 with the continue
    // bit) and then 02.
    for (u32 i = 0; i < 16; ++i) {
        if (i == 2)
            linkState.insert(linkState.end(), {0xB8, 0x02, 0x06, 0x03}); // 5000 / 16 = 312, 100 / 16 = 6
        else
            linkState.insert(linkState.end(), {0x00, 0x00, 0x00});
    }
    // The relay part: a count of 1, the key AABBCCDD with its high byte first, and the cost 32 /
    // 16 = 2.
    linkState.insert(linkState.end(), {0x01, 0xAA, 0xBB, 0xCC, 0xDD, 0x02});

    struct Case {
        const char* label;
        Message message;
        u32 id;
        Bytes payload;
    };
    Case cases[] = {
        {"try connect", make<RpcNetSystem_TryConnect>(), 0x3e926e9b, {}},
        {"route key ack", make<RpcNetSystem_RouteKeyAck>(), 0x4e9e0dfc, {}},
        {"leave", make<RpcNetSystem_Leave>(), 0x7934a6bf, {}},
        {"entry set", make<RpcNetSystem_Entry>([](auto& m) { m.mIsEntry = true; }), 0x49a5bb1f, {0x01}},
        {"entry clear", make<RpcNetSystem_Entry>(), 0x49a5bb1f, {0x00}},
        {"match: flag, then 16 member bits",
         make<RpcNetSystem_Match>([](auto& m) {
             m.mIsMatch = true;
             // Bits fill a byte from the lowest up, with the flag first. The flag and members 0
             // and 2 give 1 + 2 + 8 = 0B; member 15 becomes bit 16 and so the third byte's 01. The
             // bits above 15 are not sent. In the terminate case the flag is clear, and 0xFFFF
             // moved up by one gives FE FF 01.
             m.mMembers = 0xF0008005u;
         }),
         0x18dfe36a,
         {0x0B, 0x00, 0x01}},
        {"terminate",
         make<RpcNetSystem_Terminate>([](auto& m) { m.mMembers = 0xFFFF; }),
         0x6e07b730,
         {0xFE, 0xFF, 0x01}},
        {"config, nothing present", make<RpcNetSystem_Config>(), 0x5be7381e, {0x00}},
        {"config, entries 1 and 7", make<RpcNetSystem_Config>([&](auto& m) {
             // Set in reverse to show that the wire follows the entry number and not the order of
             // calls. The mask is 0x82, bits 1 and 7, and setEntry() takes the whole block and
             // picks the entry's eight bytes: 8 to 15 for entry 1, 56 to 63 for entry 7.
             m.setEntry(7, block.data());
             m.setEntry(1, block.data());
         }),
         0x5be7381e,
         concat(concat({0x82}, Bytes(block.begin() + 8, block.begin() + 16)),
                Bytes(block.begin() + 56, block.end()))},
        {"health 1.0",
         make<RpcNetSystem_HealthCheck>([](auto& m) { m.mLossRate = 1.0f; }),
         0x1266dc19,
         {0xFF}},
        {"health 0.5",
         make<RpcNetSystem_HealthCheck>([](auto& m) { m.mLossRate = 0.5f; }),
         0x1266dc19,
         {0x7F}},
        {"health above 1",
         make<RpcNetSystem_HealthCheck>([](auto& m) { m.mLossRate = 3.0f; }),
         0x1266dc19,
         {0xFF}},
        {"health below 0",
         make<RpcNetSystem_HealthCheck>([](auto& m) { m.mLossRate = -0.25f; }),
         0x1266dc19,
         {0x00}},
        {"health NaN",
         make<RpcNetSystem_HealthCheck>([](auto& m) { m.mLossRate = std::numeric_limits<f32>::quiet_NaN(); }),
         0x1266dc19,
         {0x00}},
        {"route key", make<RpcNetSystem_RouteKey>([&](auto& m) {
             // The key goes out high byte first; the 64 bytes of the block follow unchanged.
             m.mSessionKey = 0x01020304;
             std::memcpy(m.mConfigBlock, block.data(), 64);
         }),
         0x75b10def, concat({0x01, 0x02, 0x03, 0x04}, block)},
        {"req detour",
         make<RpcNetSystem_ReqDetour>([&](auto& m) { std::memcpy(m.mTarget, target.data(), 64); }),
         0x665443af, target},
        {"ans detour: target, count, cost / 16, low hop bytes", make<RpcNetSystem_AnsDetour>([&](auto& m) {
             std::memcpy(m.mTarget, target.data(), 64);
             m.mHopNum = 2;
             m.mHops[0] = 3;
             // A hop travels as its low byte, so -1 becomes FF.
             m.mHops[1] = -1;
             m.mHops[2] = 9; // past the count: not sent
             m.mPathCost = 100;
         }),
         0x39ec3064, concat(target, {0x02, 0x06, 0x03, 0xFF})},
        {"link state", make<RpcNetSystem_LinkState>([](auto& m) {
             m.mLinkCost[2] = 5000;
             m.mLinkRtt[2] = 100;
             m.mLinkHops[2] = 3;
             m.mRelayNum = 1;
             m.mRelayKey[0] = 0xAABBCCDD;
             m.mRelayCost[0] = 32;
         }),
         0x0ca2406d, linkState},
        {"core",
         make<RpcNetSystem_Core>([](auto& m) {
             m.mPayloadSize = 3;
             m.mPayload[0] = 9;
             m.mPayload[1] = 8;
             m.mPayload[2] = 7;
             // Lies past the payload size and must not appear: the size of 3 goes out as four
             // bytes, followed by 9, 8 and 7.
             m.mPayload[3] = 6;
         }),
         0x3ddc4535,
         {0x00, 0x00, 0x00, 0x03, 0x09, 0x08, 0x07}},
        {"sync request",
         make<TagChecker::RpcSyncReq>([](auto& m) {
             // Three numbers of four bytes each, in the order member, member id, tag. The answer
             // below has the same layout.
             m.mMember = 1;
             m.mMemberId = 0xDEADBEEF;
             m.mMemberTag = 7;
         }),
         0x5c34dfc5,
         {0, 0, 0, 1, 0xDE, 0xAD, 0xBE, 0xEF, 0, 0, 0, 7}},
        {"sync answer",
         make<TagChecker::RpcSyncAns>([](auto& m) { m.mMemberTag = TagChecker::kUnknownTag; }),
         0x4fae7a0b,
         {0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}},
    };
    // Taken by reference, since a Case holds a unique_ptr and can't be copied.
    for (Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(wireOf(*c.message), concat(idBytes(c.id), c.payload));
    }
}

TEST(RemoteCallWire, ScaledCostsAndTimesArriveRoundedUpToTheNextSixteen) {
    struct Case {
        u32 sent;
        u32 received;
    };
    // The sender divides by 16 and drops the rest; the receiver adds one and multiplies by 16. So
    // 100 goes as 6 and arrives as 112, and 16 itself goes up to 32. For 0xFFFFFFFF the result
    // would pass 32 bits and is held at the highest value, while 0xFFFFFFEF is the largest that
    // still fits the sum.
    const Case cases[] = {
        {0, 16},
        {15, 16},
        {16, 32},
        {96, 112},
        {100, 112},
        {0xFFFFFFEFu, 0xFFFFFFF0u},
        {0xFFFFFFFFu, 0xFFFFFFFFu},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sent);
        RpcNetSystem_LinkState state;
        state.mLinkCost[5] = c.sent;
        state.mLinkRtt[11] = c.sent;
        // Two relays, so that the one at index 1 is within the count and gets sent.
        state.mRelayNum = 2;
        state.mRelayCost[1] = c.sent;
        Message link = readWire(wireOf(state));
        auto* got = as<RpcNetSystem_LinkState>(link);
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(got->mLinkCost[5], c.received);
        EXPECT_EQ(got->mLinkRtt[11], c.received);
        EXPECT_EQ(got->mRelayCost[1], c.received);
        // A link that was never set has cost 0 and arrives as 16, so a receiver does not see a
        // cost of 0.
        EXPECT_EQ(got->mLinkCost[0], 16u);

        RpcNetSystem_AnsDetour answer;
        answer.mPathCost = c.sent;
        Message detour = readWire(wireOf(answer));
        ASSERT_NE(as<RpcNetSystem_AnsDetour>(detour), nullptr);
        EXPECT_EQ(as<RpcNetSystem_AnsDetour>(detour)->mPathCost, c.received);
    }
}

TEST(RemoteCallWire, HealthCheckLossArrivesAsItsByteOver255) {
    struct Case {
        f32 sent;
        f32 received;
    };
    // The rate is held to 0..1, multiplied by 255 and cut to a whole byte: 0.5 gives 127.5 and is
    // sent as 127. A value of 7.5 arrives as 1 and -1 as 0.
    const Case cases[] = {{1.0f, 1.0f}, {0.5f, 127.0f / 255.0f}, {0.0f, 0.0f}, {7.5f, 1.0f}, {-1.0f, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sent);
        RpcNetSystem_HealthCheck health;
        health.mLossRate = c.sent;
        Message message = readWire(wireOf(health));
        ASSERT_NE(as<RpcNetSystem_HealthCheck>(message), nullptr);
        EXPECT_FLOAT_EQ(as<RpcNetSystem_HealthCheck>(message)->mLossRate, c.received);
    }
    // Every byte a peer can send stays in 0..1.
    for (u32 byte = 0; byte < 256; ++byte) {
        // Built by hand from the id and one byte, so that values are tried without going through
        // the writer's limits.
        Message message = readWire(concat(idBytes(0x1266dc19), {static_cast<u8>(byte)}));
        ASSERT_NE(as<RpcNetSystem_HealthCheck>(message), nullptr);
        const f32 loss = as<RpcNetSystem_HealthCheck>(message)->mLossRate;
        EXPECT_GE(loss, 0.0f);
        EXPECT_LE(loss, 1.0f);
    }
}

TEST(RemoteCallWire, ReadsBackFlagsMembersHopsAndBlocks) {
    RpcNetSystem_Match match;
    match.mIsMatch = true;
    // Wider than the 16 bits on the wire: the upper half 0x1234 is lost and 0xABCD arrives.
    match.mMembers = 0x1234ABCDull;
    Message gotMatch = readWire(wireOf(match));
    ASSERT_NE(as<RpcNetSystem_Match>(gotMatch), nullptr);
    EXPECT_TRUE(as<RpcNetSystem_Match>(gotMatch)->mIsMatch);
    EXPECT_EQ(as<RpcNetSystem_Match>(gotMatch)->mMembers, 0xABCDu);

    RpcNetSystem_Terminate terminate;
    terminate.mIsTerminate = true;
    // The first and last of the 16 members, to catch bits lost or moved at either end.
    terminate.mMembers = 0x8001;
    Message gotTerminate = readWire(wireOf(terminate));
    ASSERT_NE(as<RpcNetSystem_Terminate>(gotTerminate), nullptr);
    EXPECT_TRUE(as<RpcNetSystem_Terminate>(gotTerminate)->mIsTerminate);
    EXPECT_EQ(as<RpcNetSystem_Terminate>(gotTerminate)->mMembers, 0x8001u);

    RpcNetSystem_Entry entry;
    entry.mIsEntry = true;
    Message gotEntry = readWire(wireOf(entry));
    ASSERT_NE(as<RpcNetSystem_Entry>(gotEntry), nullptr);
    EXPECT_TRUE(as<RpcNetSystem_Entry>(gotEntry)->mIsEntry);

    RpcNetSystem_AnsDetour detour;
    // The highest count allowed, with -1 at the even places and the index at the odd ones. Each -1
    // is sent as FF and has to come back as -1, not as 255.
    detour.mHopNum = 16;
    for (u32 i = 0; i < 16; ++i)
        detour.mHops[i] = i % 2 == 0 ? -1 : static_cast<s32>(i);
    const Bytes target = net_test::pattern(64, 41);
    std::memcpy(detour.mTarget, target.data(), 64);
    Message gotDetour = readWire(wireOf(detour));
    auto* hops = as<RpcNetSystem_AnsDetour>(gotDetour);
    ASSERT_NE(hops, nullptr);
    EXPECT_EQ(hops->mHopNum, 16u);
    for (u32 i = 0; i < 16; ++i)
        EXPECT_EQ(hops->mHops[i], detour.mHops[i]) << i;
    EXPECT_EQ(Bytes(hops->mTarget, hops->mTarget + 64), target);

    RpcNetSystem_LinkState state;
    // The values 200 to 215 fit in a byte but lie above 127. Unlike the hops of a detour they must
    // come back as positive numbers.
    for (u32 i = 0; i < 16; ++i)
        state.mLinkHops[i] = 200 + i;
    state.mRelayNum = 16;
    // The keys have their top bit set, so a sign or a shift gone wrong in the four bytes would
    // show.
    for (u32 j = 0; j < 16; ++j)
        state.mRelayKey[j] = 0x80000000u + j;
    Message gotState = readWire(wireOf(state));
    auto* links = as<RpcNetSystem_LinkState>(gotState);
    ASSERT_NE(links, nullptr);
    EXPECT_EQ(links->mRelayNum, 16u);
    for (u32 i = 0; i < 16; ++i) {
        EXPECT_EQ(links->mLinkHops[i], 200 + i);
        EXPECT_EQ(links->mRelayKey[i], 0x80000000u + i);
    }

    RpcNetSystem_Core core;
    core.mPayloadSize = RpcNetSystem_Core::kPayloadMax;
    const Bytes opaque = net_test::pattern(1024, 5);
    std::memcpy(core.mPayload, opaque.data(), 1024);
    // Larger than the buffer in wireOf(), because the full payload with its id and size takes 1032
    // bytes.
    u8 big[1100];
    DvMemoryStream out(big, sizeof(big), DvMemoryStream::kModeWritable);
    ASSERT_TRUE(writeRemoteCall(&out, &core));
    Message gotCore = readWire(Bytes(big, big + out.tell()));
    ASSERT_NE(as<RpcNetSystem_Core>(gotCore), nullptr);
    EXPECT_EQ(as<RpcNetSystem_Core>(gotCore)->mPayloadSize, 1024u);
    EXPECT_EQ(
        Bytes(as<RpcNetSystem_Core>(gotCore)->mPayload, as<RpcNetSystem_Core>(gotCore)->mPayload + 1024),
        opaque);
}

TEST(RemoteCallWire, ConfigUpdatesOnlyThePresentEntries) {
    const Bytes sent = net_test::pattern(64, 17);
    // A pattern other than the one sent, so that an entry overwritten by mistake can be told from
    // one left alone.
    const Bytes before = net_test::pattern(64, 80);
    struct Case {
        const char* label;
        std::vector<u32> present;
    };
    const Case cases[] = {
        {"mask 0", {}}, {"entries 0 and 6", {0, 6}}, {"every entry", {0, 1, 2, 3, 4, 5, 6, 7}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        RpcNetSystem_Config config;
        for (u32 k : c.present)
            config.setEntry(k, sent.data());
        Message message = readWire(wireOf(config));
        auto* got = as<RpcNetSystem_Config>(message);
        ASSERT_NE(got, nullptr);
        // applyTo() works on a block that already has contents. Entries missing from the mask keep
        // them, and with mask 0 the whole block stays as it was.
        Bytes block = before;
        got->applyTo(block.data());
        Bytes expected = before;
        // Entry k covers the eight bytes from 8 * k, so entry 6 is bytes 48 to 55.
        for (u32 k : c.present)
            std::memcpy(expected.data() + 8 * k, sent.data() + 8 * k, 8);
        EXPECT_EQ(block, expected);
    }
}

TEST(RemoteCallRefusal, OnlyTheSessionLayersOwnMessagesAreMade) {
    struct Case {
        const char* label;
        u32 id;
    };
    const Case cases[] = {
        {"unknown id", 0x12345678},
        {"a registered engine class", nNetwork::BlockPool::sDTI.id()},
        {"the remote-call base", cRemoteCall::sDTI.id()},
        {"another remote call", remote_call_probe::ProbeCall::sDTI.id()},
        {"a raw-delta remote call", remote_call_probe::ProbeDeltaCall::sDTI.id()},
        {"a plain object", remote_call_probe::ProbeObject::sDTI.id()},
        {"the tag checker", TagChecker::sDTI.id()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Makes sure that the case tests a real id, not a class whose record has none.
        ASSERT_NE(c.id, 0u);
        MadeCounter counter;
        // Enough bytes after the id for any payload reader.
        EXPECT_EQ(readWire(concat(idBytes(c.id), Bytes(200, 0x00))), nullptr);
        // A null result alone would also fit an object made and then deleted. The count shows that
        // the class is refused before its constructor runs.
        EXPECT_EQ(counter.made(), 0);
    }
    // The first three of the four id bytes of RpcNetSystem_Entry: an id cut short is refused, just
    // like no bytes at all.
    EXPECT_EQ(readWire({0x49, 0xa5, 0xbb}), nullptr);
    EXPECT_EQ(readWire({}), nullptr);
}

TEST(RemoteCallRefusal, CountsPastTheArraysAreRefusedAndTheLimitsAccepted) {
    const Bytes target(64, 0x11);
    struct Case {
        const char* label;
        Bytes wire;
        bool accepted;
    };
    // The links are the same for both messages: cost 0, time 0 and one hop, 16 times. The copy is
    // taken before the relay count is added.
    Bytes relays17 = idBytes(0x0ca2406d);
    for (u32 i = 0; i < 16; ++i)
        relays17.insert(relays17.end(), {0, 0, 1});
    Bytes relays16 = relays17;
    relays17.push_back(17);
    relays16.push_back(16);
    // A relay is a key of four bytes and a cost of one. All 17 are really there, so the refusal
    // comes from the count and not from missing bytes.
    for (u32 j = 0; j < 17; ++j) {
        relays17.insert(relays17.end(), {0, 0, 0, 1, 0});
        if (j < 16)
            relays16.insert(relays16.end(), {0, 0, 0, 1, 0});
    }
    Bytes hugeCost = idBytes(0x0ca2406d);
    hugeCost.insert(hugeCost.end(), {0x80, 0x80, 0x80, 0x80, 0x01}); // 0x10000000: no u32 / 16 gives it
    // After the first cost, 47 link values and the relay count are still to come, 48 bytes in all.
    // The 49 zeros cover them, which leaves the cost as the reason for the refusal.
    for (u32 i = 0; i < 16 * 3 + 1; ++i)
        hugeCost.push_back(0);
    // The refused cases stand one past a limit and their partners exactly on it. The payload size
    // has four bytes: 00 00 04 01 is 1025 and 00 00 04 00 is 1024.
    const Case cases[] = {
        {"payload 1025", concat(concat(idBytes(0x3ddc4535), {0, 0, 0x04, 0x01}), Bytes(1025, 7)), false},
        {"payload 1024", concat(concat(idBytes(0x3ddc4535), {0, 0, 0x04, 0x00}), Bytes(1024, 7)), true},
        {"17 hops", concat(concat(concat(idBytes(0x39ec3064), target), {17, 0}), Bytes(17, 1)), false},
        {"16 hops", concat(concat(concat(idBytes(0x39ec3064), target), {16, 0}), Bytes(16, 1)), true},
        {"17 relays", relays17, false},
        {"16 relays", relays16, true},
        {"a cost beyond 32 bits", hugeCost, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(readWire(c.wire) != nullptr, c.accepted);
    }
}

TEST(RemoteCallRefusal, AShortPayloadIsRefused) {
    RpcNetSystem_AnsDetour detour;
    // The counts here and below are not 0, so that the messages carry list entries or payload
    // bytes that can be cut.
    detour.mHopNum = 3;
    RpcNetSystem_LinkState state;
    state.mRelayNum = 2;
    RpcNetSystem_Core core;
    core.mPayloadSize = 10;
    RpcNetSystem_Config config;
    // Bits 0 and 4, so two entries of eight bytes follow the mask. Setting the mask directly
    // leaves their contents as constructed.
    config.mConfigMask = 0x11;
    RpcNetSystem_RouteKey routeKey;
    RpcNetSystem_ReqDetour reqDetour;
    RpcNetSystem_Entry entry;
    RpcNetSystem_Match match;
    RpcNetSystem_Terminate terminate;
    RpcNetSystem_HealthCheck health;
    TagChecker::RpcSyncReq request;
    TagChecker::RpcSyncAns answer;
    // The messages without a payload are left out: cutting a byte from them would shorten the id
    // instead.
    cRemoteCall* messages[] = {&detour, &state, &core,      &config, &routeKey, &reqDetour,
                               &entry,  &match, &terminate, &health, &request,  &answer};
    for (cRemoteCall* message : messages) {
        SCOPED_TRACE(message->getDTI()->name());
        Bytes wire = wireOf(*message);
        ASSERT_GT(wire.size(), 4u);
        // The whole message has to be readable first. After that, the one byte taken off is the
        // only difference.
        EXPECT_NE(readWire(wire), nullptr);
        wire.pop_back();
        EXPECT_EQ(readWire(wire), nullptr);
    }
}

TEST(RemoteCallWriter, ReportsAStreamWithoutRoomAndUnsendableCounts) {
    RpcNetSystem_Match match;
    // The id and three payload bytes: seven.
    for (u32 room : {1u, 3u, 4u, 6u}) {
        SCOPED_TRACE(room);
        u8 buffer[8] = {};
        // The stream is limited by room, not by the size of the array behind it.
        DvMemoryStream stream(buffer, room, DvMemoryStream::kModeWritable);
        EXPECT_FALSE(writeRemoteCall(&stream, &match));
    }
    // Exactly the size of the message, so a writer that asks for a spare byte fails here.
    u8 exact[7] = {};
    DvMemoryStream fits(exact, sizeof(exact), DvMemoryStream::kModeWritable);
    EXPECT_TRUE(writeRemoteCall(&fits, &match));
    RpcNetSystem_AnsDetour detour;
    // One more than the array holds. Writing it would read past the end of mHops, so the writer
    // has to refuse.
    detour.mHopNum = 17;
    RpcNetSystem_LinkState state;
    state.mRelayNum = 17;
    RpcNetSystem_Core core;
    core.mPayloadSize = 1025;
    for (cRemoteCall* message : std::initializer_list<cRemoteCall*>{&detour, &state, &core}) {
        SCOPED_TRACE(message->getDTI()->name());
        // Roomy enough even for 1025 payload bytes with id and size, 1033 in all, so a failure
        // can't come from the stream being full.
        u8 buffer[1100];
        DvMemoryStream stream(buffer, sizeof(buffer), DvMemoryStream::kModeWritable);
        EXPECT_FALSE(writeRemoteCall(&stream, message));
    }
}

TEST(RemoteCallWriter, WritesTheRawDeltaAndObjectForms) {
    remote_call_probe::ProbeDeltaCall delta;
    // XOR with 0x00FF0000 changes the third byte of the default value and leaves the others alone.
    delta.mValue ^= 0x00FF0000u;
    delta.mBytes[5] = 0x40;
    const u32 size = remote_call_probe::ProbeDeltaCall::sDTI.instanceSize();
    ASSERT_EQ(size, sizeof(remote_call_probe::ProbeDeltaCall));
    // The raw-delta form is as long as the object and holds the XOR with a newly made one.
    // Whatever was not changed, the base class part included, is 0.
    Bytes expected(size, 0);
    // Gives a field's place in the object from its address, so the test does not depend on how the
    // compiler lays the class out.
    const auto offset = [&](const void* field) {
        return static_cast<size_t>(static_cast<const u8*>(field) - reinterpret_cast<const u8*>(&delta));
    };
    const u32 valueDelta = 0x00FF0000u;
    // Copied in the machine's own byte order, since this form takes the object's memory as it is.
    // The id in front still has its high byte first.
    std::memcpy(expected.data() + offset(&delta.mValue), &valueDelta, 4);
    // mBytes[5] starts as 6, so the byte sent is 6 ^ 0x40 = 0x46.
    expected[offset(&delta.mBytes[5])] = 6 ^ 0x40;
    EXPECT_EQ(wireOf(delta), concat(idBytes(remote_call_probe::ProbeDeltaCall::sDTI.id()), expected));

    remote_call_probe::ProbeCall object;
    // The attribute picks the form that writeRemoteCall() uses, so it has to be set before
    // wireOf().
    object.mAttribute = cRemoteCall::kAttributeObjectFormat;
    const Bytes wire = wireOf(object);
    ASSERT_GT(wire.size(), 8u);
    EXPECT_EQ(Bytes(wire.begin(), wire.begin() + 4), idBytes(remote_call_probe::ProbeCall::sDTI.id()));
    // The object form puts these four bytes straight after the class id. The size check above
    // keeps both ranges inside the vector.
    EXPECT_EQ(Bytes(wire.begin() + 4, wire.begin() + 8), (Bytes{'V', 'R', 'S', 0}));
}
