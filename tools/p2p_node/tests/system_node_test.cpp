/*
 * Tests the parts of the system node directly, without a lobby or a second process. It checks the
 * record's 64 bytes and their checksum, the bytes of the requests, and how a record is read from
 * and written to a stream. The last test joins these parts: encoded requests are fed to the shared
 * memory object that holds the record, and the record's owner and contents show whether they were
 * understood.
 */
#include "tools/p2p_node/system_node.h"

#include "engine/core/stream/dv_memory_stream.h"
#include "engine/network/network_system.h"
#include "port/net/net_stack.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace system_node_test {

using namespace p2p_node;
using nNetwork::nSharedMemory2::Object;

// Byte i of the contents is byte i modulo the pattern's length. For "ab", 63 is odd, so the last
// byte is 'b': the pattern starts anew without regard to where the 64 bytes end.
TEST(SystemNodeContents, RepeatsThePatternOverTheSixtyFourBytes) {
    const std::string full(64, 'z');
    struct Case {
        std::string pattern;
        u8 at0, at1, at2, at63;
    };
    // A pattern of 64 bytes fills the record exactly once. The empty one has no length to repeat
    // by and must give zeros.
    const Case cases[] = {
        {"ab", 'a', 'b', 'a', 'b'},
        {"xyz", 'x', 'y', 'z', 'x'}, // 63 = 3 * 21
        {full, 'z', 'z', 'z', 'z'},
        {"", 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        const std::array<u8, kRecordBytes> contents = recordContents(c.pattern);
        EXPECT_EQ(contents[0], c.at0);
        EXPECT_EQ(contents[1], c.at1);
        EXPECT_EQ(contents[2], c.at2);
        EXPECT_EQ(contents[63], c.at63);
    }
}

TEST(SystemNodeContents, TheCrcIsTheStandardCrc32) {
    // The check values of the CRC-32 every checksum tool computes.
    struct Case {
        const char* text;
        u32 crc;
    };
    const Case cases[] = {{"", 0x00000000u}, {"123456789", 0xCBF43926u}, {"a", 0xE8B7BE43u}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The length leaves out the closing zero byte, so the empty text is a checksum over 0
        // bytes.
        EXPECT_EQ(contentsCrc(reinterpret_cast<const u8*>(c.text), static_cast<u32>(std::strlen(c.text))),
                  c.crc);
    }
}

// A request is the value in four bytes, highest first, then a type byte, the name's length and the
// name without a closing zero. 0x01020304 thus becomes 1, 2, 3, 4. Acquire and write add a force
// byte, and write then adds the contents.
TEST(SystemNodeRequests, EncodeValueTypeNameForceAndContentsInTheirOrder) {
    const u8 contents[3] = {0xA1, 0xA2, 0xA3};
    struct Case {
        const char* what;
        std::vector<u8> bytes;
        std::vector<u8> expected;
    };
    // The types seen here are 0 for acquire, 1 for release and 3 for write. A release ends with
    // the name. When a name of 20 bytes is cut to 15, the length byte says 15 too; otherwise the
    // receiver would take what follows for part of the name.
    const Case cases[] = {
        {"acquire", encodeAcquire(0x01020304u, "r0", 0), {1, 2, 3, 4, 0, 2, 'r', '0', 0}},
        {"acquire by force", encodeAcquire(7, "r0", 2), {0, 0, 0, 7, 0, 2, 'r', '0', 2}},
        {"release", encodeRelease(0, "r0"), {0, 0, 0, 0, 1, 2, 'r', '0'}},
        {"write", encodeWrite(2, "r0", 0, contents, 3), {0, 0, 0, 2, 3, 2, 'r', '0', 0, 0xA1, 0xA2, 0xA3}},
        // The holder reads at most 15 bytes of a name.
        {"long name",
         encodeRelease(0, std::string(20, 'n')),
         {0, 0, 0, 0, 1, 15, 'n', 'n', 'n', 'n', 'n', 'n', 'n', 'n', 'n', 'n', 'n', 'n', 'n', 'n', 'n'}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.bytes, c.expected);
    }
}

TEST(SystemNodeRecord, TakesOnlyWholeContents) {
    NodeRecord record;
    EXPECT_STREQ(record.mName.text(), "r0");
    // One byte longer than a record, and filled with i + 1 so that byte 0 is 1 and differs from
    // the zero a new record holds.
    u8 bytes[kRecordBytes + 1];
    for (u32 i = 0; i < sizeof bytes; ++i)
        bytes[i] = static_cast<u8>(i + 1);

    // One byte short: nothing may be taken, not even the 63 bytes that are there, and the read is
    // not counted.
    DvMemoryStream shortStream(bytes, kRecordBytes - 1, DvMemoryStream::kModeReadable);
    record.read(shortStream);
    EXPECT_EQ(record.mReads, 0u);
    EXPECT_EQ(record.mContents[0], 0);

    // Holds 65 bytes, of which the record takes the first 64; the last of them is 63 + 1 = 64.
    DvMemoryStream whole(bytes, sizeof bytes, DvMemoryStream::kModeReadable);
    record.read(whole);
    EXPECT_EQ(record.mReads, 1u);
    EXPECT_EQ(record.mContents[0], 1);
    EXPECT_EQ(record.mContents[63], 64);

    u8 written[kRecordBytes] = {};
    DvMemoryStream out(written, sizeof written, DvMemoryStream::kModeWritable);
    record.write(out);
    // The position shows that exactly one record was written, with nothing before or after it.
    EXPECT_EQ(out.tell(), kRecordBytes);
    EXPECT_EQ(written[63], 64);
}

// The holder's side of the records, in a network system of its own with session 0 (no session
// entered, so its answers go nowhere): the requests the node encodes are the ones it acts on.
class SystemNodeHolderTest : public ::testing::Test {
protected:
    // The global instance is saved before the test's own network system is built. The session
    // comes before its shared memory, and that before the lookup, which must succeed before the
    // record can be added.
    void SetUp() override {
        mSaved = sNetwork::spInstance;
        mNetwork = std::make_unique<sNetwork>(nullptr, &mStack);
        mNetwork->createSession();
        mNetwork->createSharedMemory(0);
        mObjects = mNetwork->sharedMemory(0);
        ASSERT_NE(mObjects, nullptr);
        ASSERT_TRUE(mObjects->addRecord(&mRecord));
    }
    // The network system goes first, while the record added to it still exists; then the former
    // global instance is put back for later tests.
    void TearDown() override {
        mNetwork.reset();
        sNetwork::spInstance = mSaved;
    }
    // Delivers the bytes as if member `sender` had sent them, straight to the object and past any
    // network.
    void receive(s32 sender, const std::vector<u8>& bytes) {
        mObjects->receive(sender, bytes.data(), static_cast<u32>(bytes.size()));
    }

    port::FakeNetStack mStack;
    sNetwork* mSaved = nullptr;
    NodeRecord mRecord; // outlives the network system, whose records hold it
    std::unique_ptr<sNetwork> mNetwork;
    Object* mObjects = nullptr;
};

TEST_F(SystemNodeHolderTest, AcquireWriteReleaseAsTheHolderReadsThem) {
    const std::array<u8, kRecordBytes> written = recordContents("record-0");
    // The owner is taken from the sender, not from the request: member 2 sends the same bytes
    // further down and becomes owner 2.
    receive(1, encodeAcquire(1, kRecordName, 0));
    EXPECT_EQ(mRecord.mOwner, 1);
    // A member that does not own it writes nothing.
    const std::array<u8, kRecordBytes> other = recordContents("other");
    receive(2, encodeWrite(2, kRecordName, 0, other.data(), kRecordBytes));
    EXPECT_EQ(mRecord.mReads, 0u);
    receive(1, encodeWrite(2, kRecordName, 0, written.data(), kRecordBytes));
    // Exactly 1, so the refused write before it did not reach the record at all.
    EXPECT_EQ(mRecord.mReads, 1u);
    EXPECT_EQ(mRecord.mContents, written);
    // A second member's acquire waits for the release, then gets the record.
    receive(2, encodeAcquire(1, kRecordName, 0));
    EXPECT_EQ(mRecord.mOwner, 1);
    EXPECT_EQ(mObjects->pendingCount(), 1u);
    // The waiting acquire is granted within this same call, so the queue is empty right after it.
    receive(1, encodeRelease(0, kRecordName));
    EXPECT_EQ(mRecord.mOwner, 2);
    EXPECT_EQ(mObjects->pendingCount(), 0u);
}

} // namespace system_node_test
