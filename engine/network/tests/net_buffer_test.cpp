/*
 * Checks the byte buffer, the id built on it, and the list and records that carry such ids, all by
 * direct calls on local objects. A buffer works on memory the caller attaches and keeps capacity
 * and valid length apart, which is why many checks look at the length after a refused call. The id
 * stores its kind and bytes in one fixed 64-byte record, and whether it is valid decides if
 * assignments and lists accept it. Refused input is expected to leave the earlier contents in
 * place.
 */
#include "engine/network/net_buffer.h"
#include "engine/network/net_records.h"

#include "engine/core/reflection/property_list.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Passes the characters without a terminating zero. An id built with an empty string or more than
// 60 characters would stay as default-constructed, because set ignores such lengths.
DvNetUniqueId makeId(u8 kind, const std::string& data) {
    DvNetUniqueId id;
    id.set(kind, reinterpret_cast<const u8*>(data.data()), static_cast<u32>(data.size()));
    return id;
}

} // namespace

TEST(NetBuffer, WritesReadsAndCopiesWithinItsCapacity) {
    u8 memory[8];
    std::memset(memory, 0xAA, sizeof(memory));
    DvNetBuffer buffer;
    buffer.attach(memory, sizeof(memory));
    EXPECT_EQ(memory[7], 0); // attach zero-fills
    EXPECT_EQ(buffer.dataLength(), 0u);

    const u8 bytes[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    // Nine bytes do not fit in eight, so the write is refused whole and not cut short. A null
    // source is refused in the same way.
    EXPECT_EQ(buffer.write(bytes, 9), -1);
    EXPECT_EQ(buffer.write(nullptr, 3), -1);
    EXPECT_EQ(buffer.write(bytes, 5), 5);
    EXPECT_EQ(buffer.write(bytes, 0), 0);
    EXPECT_EQ(buffer.dataLength(), 5u); // an empty write keeps the old bytes

    u8 out[8] = {};
    EXPECT_EQ(buffer.read(out, 4), -1); // smaller than the data
    EXPECT_EQ(buffer.read(nullptr, 8), -1);
    EXPECT_EQ(buffer.read(out, 5), 5);
    EXPECT_EQ(out[4], 5);

    u8 otherMemory[4];
    DvNetBuffer small;
    small.attach(otherMemory, sizeof(otherMemory));
    EXPECT_EQ(small.copyFrom(&buffer), -1); // 5 bytes do not fit in 4
    EXPECT_EQ(small.copyFrom(nullptr), -1);
    DvNetBuffer unattached;
    EXPECT_EQ(unattached.copyFrom(&buffer), -1);
    EXPECT_EQ(buffer.copyFrom(&unattached), -1);
    // The source has memory but a length of 0, which counts as success with nothing copied; a
    // source without memory gives -1 instead.
    EXPECT_EQ(buffer.copyFrom(&small), 0); // nothing valid in small: nothing changes
    EXPECT_EQ(buffer.dataLength(), 5u);

    // clear zero-fills and keeps the length.
    buffer.clear();
    EXPECT_EQ(buffer.dataLength(), 5u);
    EXPECT_EQ(memory[0], 0);
    // attachFilled takes the bytes as they are.
    u8 filled[3] = {7, 8, 9};
    buffer.attachFilled(filled, 3);
    EXPECT_EQ(buffer.dataLength(), 3u);
    EXPECT_EQ(filled[0], 7);
}

TEST(NetBuffer, ComparesLengthAndBytes) {
    u8 a[16] = {}, b[16] = {};
    DvNetBuffer left, right, missing;
    left.attach(a, 16);
    right.attach(b, 16);
    EXPECT_TRUE(left.equals(&right)); // both empty
    // A buffer without memory differs from an empty one that has memory, whichever side it is on.
    EXPECT_FALSE(left.equals(&missing));
    EXPECT_FALSE(missing.equals(&left));
    EXPECT_FALSE(left.equals(nullptr));
    const u8 bytes[11] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    left.write(bytes, 11);
    right.write(bytes, 10);
    // The first ten bytes agree, so only the lengths, 11 and 10, tell the two apart.
    EXPECT_FALSE(left.equals(&right));
    right.write(bytes, 11);
    EXPECT_TRUE(left.equals(&right));
    b[10] = 99; // in the tail past the first eight bytes
    EXPECT_FALSE(left.equals(&right));
}

TEST(NetBuffer, ScramblesReversiblyAndStaysInsideItsMemory) {
    u8 memory[12] = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120};
    u8 guard = 0x5A;
    DvNetBuffer buffer;
    buffer.attachFilled(memory, 12);
    // The arguments are seed, start and length, so bytes 2 to 9 change. With seed 0x33, byte 2
    // turns from 30 (0x1E) into 0x2D, and byte 3 from 40 (0x28) into 0x28 ^ 0x2D = 0x05.
    buffer.scramble(0x33, 2, 8);
    // The chain: each byte XOR the previous result, the first the seed.
    EXPECT_EQ(memory[2], 30 ^ 0x33);
    EXPECT_EQ(memory[3], 40 ^ memory[2]);
    EXPECT_EQ(memory[0], 10);
    EXPECT_EQ(memory[10], 110);
    // Undoing the chain needs the scrambled value of the previous byte, not its restored value,
    // along with the same seed and range.
    buffer.unscramble(0x33, 2, 8);
    const u8 original[12] = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120};
    EXPECT_EQ(std::memcmp(memory, original, 12), 0);
    // Ranges past the memory change nothing.
    buffer.scramble(0x33, 10, 3);
    // A start past the end is tried even with length 0. In the next call start plus length wraps
    // to 1 in 32 bits, so a bounds check on the plain sum would wrongly accept it.
    buffer.scramble(0x33, 13, 0);
    buffer.unscramble(0x33, 0xFFFFFFFFu, 2);
    EXPECT_EQ(std::memcmp(memory, original, 12), 0);
    EXPECT_EQ(guard, 0x5A);
}

TEST(NetBuffer, GivesTheCcittFalseCrcOfItsFirstBytes) {
    u8 text[9];
    std::memcpy(text, "123456789", 9);
    DvNetBuffer buffer;
    EXPECT_EQ(buffer.crc16(9), 0xFFFF); // no buffer
    buffer.attachFilled(text, 9);
    // 0x29B1 is the published check value of this CRC for the text "123456789".
    EXPECT_EQ(buffer.crc16(9), 0x29B1);
    // With no bytes the result is the starting value 0xFFFF, the same as for a missing buffer or
    // too long a range, so a caller cannot tell these cases apart by the result.
    EXPECT_EQ(buffer.crc16(0), 0xFFFF);
    EXPECT_EQ(buffer.crc16(10), 0xFFFF); // past the memory
    EXPECT_EQ(buffer.crc16(1), 0xC782);  // "1"
}

TEST(NetUniqueId, SetsOnlyAnIdOfOneToSixtyBytes) {
    DvNetUniqueId id = makeId(2, "first");
    // A copy of the full record, so that the three refused calls below are checked against every
    // byte and not just the kind.
    const std::vector<u8> before(id.record(), id.record() + 64);
    const std::string tooLong(61, 'x');
    id.set(3, reinterpret_cast<const u8*>(tooLong.data()), 61);
    id.set(3, reinterpret_cast<const u8*>(tooLong.data()), 0);
    id.set(3, nullptr, 8);
    EXPECT_EQ(std::vector<u8>(id.record(), id.record() + 64), before);

    const u8 machine[8] = {127, 0, 0, 1, 0, 0, 0x12, 0x34};
    id.set(1, machine, 8);
    // The length is that of the whole record, 64, however short the id is: the kind in byte 0,
    // three zero bytes, then room for 60 bytes of data.
    EXPECT_EQ(id.dataLength(), 64u);
    EXPECT_EQ(id.record()[0], 1);
    EXPECT_EQ(id.record()[1] | id.record()[2] | id.record()[3], 0);
    EXPECT_EQ(std::memcmp(id.record() + 4, machine, 8), 0);
    EXPECT_EQ(id.record()[12], 0); // the old "first" is gone
    EXPECT_EQ(id.data(), id.record());
    EXPECT_EQ(id.bufferSize(), 64u);
}

TEST(NetUniqueId, IsTheSameIdOnlyForKindsOneTwoAndEight) {
    struct Case {
        u8 kindA;
        const char* dataA;
        u8 kindB;
        const char* dataB;
        bool same;
        bool equal;
    };
    // Two different questions are asked of each pair: equals compares the stored bytes, while
    // sameId also needs a kind that identifies someone. Two ids of kind 3 with the same text are
    // therefore equal but not the same id.
    const Case cases[] = {
        {1, "machine", 1, "machine", true, true}, {2, "user", 2, "user", true, true},
        {8, "guest", 8, "guest", true, true},     {3, "same", 3, "same", false, true},
        {14, "same", 14, "same", false, true},    {2, "user", 8, "user", false, false},
        {2, "user", 2, "other", false, false},    {15, "bad", 15, "bad", false, true},
    };
    for (const Case& c : cases) {
        const DvNetUniqueId a = makeId(c.kindA, c.dataA), b = makeId(c.kindB, c.dataB);
        // The kind is cast to int because a u8 would be streamed as a character.
        EXPECT_EQ(a.sameId(&b), c.same) << int(c.kindA) << c.dataA;
        EXPECT_EQ(a.equals(&b), c.equal) << int(c.kindA) << c.dataA;
    }
    const DvNetUniqueId a = makeId(1, "x");
    EXPECT_FALSE(a.sameId(nullptr));
    EXPECT_EQ(a.isValid(), true);
    EXPECT_FALSE(DvNetUniqueId().isValid());
}

TEST(NetUniqueId, AssignsOnlyAValidId) {
    DvNetUniqueId target = makeId(2, "kept");
    const DvNetUniqueId invalid = makeId(15, "invalid"), empty;
    // Returns the target even when it refuses the source, so the result does not tell whether
    // anything was assigned.
    EXPECT_EQ(target.assign(&invalid), &target);
    target.assign(&empty);
    target.assign(nullptr);
    const DvNetUniqueId kept = makeId(2, "kept");
    EXPECT_TRUE(target.sameId(&kept));
    const DvNetUniqueId valid = makeId(8, "new");
    target.assign(&valid);
    EXPECT_TRUE(target.sameId(&valid));
}

TEST(NetUniqueId, RegistersTheBufferEntriesAndItsRecord) {
    DvNetUniqueId id;
    DvPropertyList list;
    id.registerProperties(&list);
    // Seven entries come first, then a group of four at 7 to 10 (start, buffer size, data length,
    // end), then the record at 11. The indices below depend on this order.
    ASSERT_EQ(list.count(), 7u + 4u + 1u);
    EXPECT_STREQ(list.getAt(7)->mName, "NetBuffer-Common-Instance");
    EXPECT_STREQ(list.getAt(8)->mName, "mBufferSize");
    EXPECT_EQ(list.getAt(8)->getAsInteger(), 64);
    EXPECT_STREQ(list.getAt(9)->mName, "mDataLength");
    EXPECT_EQ(list.getAt(10)->propertyType(), PropertyType::GroupEnd);
    const DvProperty* data = list.getAt(11);
    EXPECT_STREQ(data->mName, "mData");
    EXPECT_TRUE(data->isArray());
    EXPECT_EQ(data->getCount(), 64u);
    EXPECT_EQ(id.getDTI(), &DvNetUniqueId::sDTI);
}

TEST(NetUniqueIdList, CopiesAtMostTheEntriesAsked) {
    DvNetUniqueIdList list;
    EXPECT_EQ(list.count(), 0);
    for (const char* name : {"a", "b", "c"}) {
        const DvNetUniqueId id = makeId(2, name);
        ASSERT_TRUE(list.add(&id));
    }
    const DvNetUniqueId invalid = makeId(15, "x");
    EXPECT_FALSE(list.add(&invalid));

    DvNetUniqueId out[3];
    // Only the first element is written; the rest of the output stays as it was, so the second id
    // is still invalid.
    EXPECT_EQ(list.copyTo(out, 1), 1);
    const DvNetUniqueId a = makeId(2, "a");
    EXPECT_TRUE(out[0].sameId(&a));
    EXPECT_FALSE(out[1].isValid());
    // Asking for 10 with room for three works only because the list holds three. The count passed
    // is a limit the caller must match to its own array.
    EXPECT_EQ(list.copyTo(out, 10), 3);
    const DvNetUniqueId c = makeId(2, "c");
    EXPECT_TRUE(out[2].sameId(&c));
    EXPECT_EQ(list.copyTo(nullptr, 3), 0);
    EXPECT_EQ(list.copyTo(out, 0), 0);

    list.clear();
    EXPECT_EQ(list.count(), 0);
    EXPECT_EQ(list.copyTo(out, 3), 0);
    // The same id is added again and again, so duplicates are accepted and each takes a place of
    // its own.
    for (s32 i = 0; i < DvNetUniqueIdList::kCapacity; ++i)
        ASSERT_TRUE(list.add(&a));
    EXPECT_FALSE(list.add(&a));
}

TEST(NetMemberRecord, ResetsAndCopiesWithABoundedName) {
    NetMemberRecord source;
    source.mIsValid = 1;
    source.mId = makeId(1, "host");
    std::memset(source.mName, 'n', sizeof(source.mName)); // 32 characters, no end
    source.mIsHost = 1;
    source.mIsPrivate = 1;

    NetMemberRecord copy;
    NetMemberRecord::copy(&copy, &source);
    EXPECT_EQ(copy.mIsValid, 1);
    EXPECT_TRUE(copy.mId.sameId(&source.mId));
    // The source fills all 32 characters without an end, so the copy keeps 31 and uses the last
    // place for the terminating zero.
    EXPECT_EQ(std::strlen(copy.mName), 31u);
    EXPECT_EQ(copy.mIsHost, 1);
    EXPECT_EQ(copy.mIsPrivate, 1);
    // Null on either side must be tolerated, as must the null reset at the end.
    NetMemberRecord::copy(nullptr, &source);
    NetMemberRecord::copy(&copy, nullptr);

    NetMemberRecord::reset(&copy);
    EXPECT_EQ(copy.mIsValid, 0);
    EXPECT_FALSE(copy.mId.isValid());
    EXPECT_EQ(copy.mName[0], 0);
    EXPECT_EQ(copy.mIsHost | copy.mIsPrivate, 0);
    NetMemberRecord::reset(nullptr);
}

TEST(NetStorageRecord, AssignsTheDataAndOnlyAValidOwner) {
    // Both owners start out invalid. The target then gets a valid one, so the first assignment
    // shows the data being taken while the owner is kept.
    NetStorageRecord source, target;
    source.mListWords[0] = 11;
    source.mData[255] = 0x77;
    source.mValues[0] = 5;
    source.mValues[1] = 6;
    target.mListWords[0] = 99;
    target.mOwner = makeId(2, "owner");
    EXPECT_EQ(&target.assign(&source), &target);
    EXPECT_EQ(target.mData[255], 0x77);
    EXPECT_EQ(target.mValues[1], 6u);
    EXPECT_EQ(target.mListWords[0], 99u); // the leading words stay
    const DvNetUniqueId owner = makeId(2, "owner");
    EXPECT_TRUE(target.mOwner.sameId(&owner)); // an invalid source owner leaves it
    source.mOwner = makeId(8, "next");
    target.assign(&source);
    EXPECT_EQ(target.mOwner.kind(), 8);
}
