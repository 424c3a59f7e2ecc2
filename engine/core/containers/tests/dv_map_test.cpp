/*
 * Exercises DvMap through its public calls and checks its hashes, entry order and node memory
 * against values worked out separately. The reference functions compute the expected CRC with
 * zlib, and the tests compare them with getKeyAt, because the key list holds hashes and not the
 * original keys. The fixture tests also read arrayMemory and liveBlocks() to see when a node is
 * allocated or freed. A successful insert takes one node, while a refused one must leave the
 * entries as they were.
 */
#include "engine/core/containers/dv_map.h"
#include "engine/core/tests/container_test_support.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The CRC-32 register after `size` bytes from `start`, without final inversion, from zlib (which
// inverts on the way in and out).
u32 referenceRegister(const void* data, size_t size, u32 start) {
    // zlib complements the register on entry and on exit, so passing ~start and complementing the
    // result cancels both. The mask matters where uLong has 64 bits: there ~start would carry ones
    // in its upper half.
    return ~static_cast<u32>(crc32(~static_cast<uLong>(start) & 0xFFFFFFFFu, static_cast<const Bytef*>(data),
                                   static_cast<uInt>(size)));
}

// Feeds the key lowest byte first whatever the machine's byte order, so 0x12345678 goes in as 78
// 56 34 12. The register starts at 0xFFFFFFFF here, whereas a string starts from its length.
u32 referenceKey32(u32 key) {
    const u8 bytes[4] = {u8(key), u8(key >> 8), u8(key >> 16), u8(key >> 24)};
    return referenceRegister(bytes, 4, 0xFFFFFFFFu);
}

// The length is the start value, so an empty string starts at 0, consumes no bytes and hashes to
// 0.
u32 referenceString(const std::string& text) {
    return referenceRegister(text.data(), text.size(), static_cast<u32>(text.size()));
}

// Only the addresses of these slots matter, as distinct non-null values to store. An index must
// stay within 0 to 7, hence the key % 8 in the larger loops.
int gValues[8];
void* value(int i) {
    return &gValues[i];
}

class Maps : public ContainerMemory {
protected:
    std::vector<u32> keyList(const DvMap& map) {
        std::vector<u32> keys;
        for (u32 i = 0; i < map.getKeyCount(); ++i)
            keys.push_back(map.getKeyAt(i));
        return keys;
    }
};

TEST(MapHashes, MatchTheReferenceCrc) {
    for (u32 key : {0u, 1u, 3u, 7u, 0x80u, 0xFFu, 0x100u, 0x12345678u, 0x80000000u, 0xFFFFFFFFu})
        EXPECT_EQ(DvMap::hashKey32(key), referenceKey32(key)) << key;
    // Checked once against an independent CRC-32 tool.
    EXPECT_EQ(DvMap::hashKey32(3), 0xCC0E8F0Du);
    EXPECT_EQ(DvMap::hashKey32(7), 0x436C185Au);

    // The third-last text, "\x82\xA0\x82\xA2", has bytes that are negative where char is signed;
    // they match zlib only if the hash reads them as unsigned.
    for (const char* text : {"a", "mName", "cStateMachineBase", "\x82\xA0\x82\xA2", "key-abcd"})
        EXPECT_EQ(DvMap::hashString(DvString(text)), referenceString(text)) << text;
    EXPECT_EQ(DvMap::hashString(DvString("key-abcd")), 0x5E5061ABu);
    EXPECT_EQ(DvMap::hashString(DvString()), 0u);
    EXPECT_EQ(DvMap::hashString(DvString("")), 0u);
}

TEST_F(Maps, StartsEmpty) {
    DvMap map;
    EXPECT_EQ(map.getKeyCount(), 0u);
    EXPECT_EQ(map.getNodeCount(), 0u);
    EXPECT_FALSE(map.mSorted);
    EXPECT_EQ(map.getAt(0), nullptr);
    EXPECT_EQ(map.findKey32(0), nullptr);
    EXPECT_EQ(map.find(DvString()), nullptr);
}

TEST_F(Maps, FindsByStringAndBy32BitKey) {
    DvMap map;
    ASSERT_TRUE(map.insert(DvString("alpha"), value(0)));
    ASSERT_TRUE(map.insert(DvString("beta"), value(1)));
    ASSERT_TRUE(map.insertKey32(42, value(2)));
    ASSERT_TRUE(map.insertKey32(0, value(3)));
    // Stored under a default DvString but looked up below with "", which has to reach the same
    // entry since both hash to 0. The 32-bit key 0 does not clash with it: four zero bytes fed to
    // a register of 0xFFFFFFFF leave a non-zero hash.
    ASSERT_TRUE(map.insert(DvString(), value(4)));

    EXPECT_EQ(map.find(DvString("alpha")), value(0));
    EXPECT_EQ(map.find(DvString("beta")), value(1));
    EXPECT_EQ(map.findKey32(42), value(2));
    EXPECT_EQ(map.findKey32(0), value(3));
    EXPECT_EQ(map.find(DvString("")), value(4));
    EXPECT_EQ(map.find(DvString("gamma")), nullptr);
    EXPECT_EQ(map.find(DvString("Alpha")), nullptr);
    EXPECT_EQ(map.findKey32(43), nullptr);
    EXPECT_EQ(map.getKeyCount(), 5u);
    EXPECT_EQ(map.getNodeCount(), 5u);
}

TEST_F(Maps, KeysWithOneHashAreOneEntry) {
    // "tag-" and four bytes chosen so that the CRC matches that of "key-abcd" (same length, so the
    // same start value).
    std::string a = "key-abcd";
    std::string b = "tag-";
    // Four bytes enter this CRC as if XORed, lowest first, into the register, so equal XOR results
    // give equal hashes. "abcd" is 0x64636261 in that order; XORing it with the register after
    // "key-" gives the state to reach, and XORing in the register after "tag-" leaves the bytes to
    // append. The 8 is the full length of both strings.
    const u32 wanted = referenceRegister("key-", 4, 8) ^ 0x64636261u ^ referenceRegister("tag-", 4, 8);
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<char>(wanted >> (8 * i)));
    // A zero byte would cut the string short when it is passed on through c_str(), and the hashes
    // would then differ.
    ASSERT_EQ(b.find('\0'), std::string::npos);
    ASSERT_NE(a, b);
    ASSERT_EQ(referenceString(a), referenceString(b));

    DvMap map;
    ASSERT_TRUE(map.insert(DvString(a.c_str()), value(0)));
    EXPECT_EQ(map.find(DvString(b.c_str())), value(0));
    // Entries are told apart by hash alone, so the second string counts as a duplicate, and
    // removing it below takes out the entry made with the first.
    EXPECT_FALSE(map.insert(DvString(b.c_str()), value(1)));
    EXPECT_EQ(map.getKeyCount(), 1u);
    map.remove(DvString(b.c_str()));
    EXPECT_EQ(map.find(DvString(a.c_str())), nullptr);
    EXPECT_EQ(map.getKeyCount(), 0u);
}

TEST_F(Maps, KeyListKeepsInsertionOrderUnlessSorted) {
    struct Case {
        bool sorted;
        std::vector<u32> keys;
        std::vector<u32> expectedKeyOrder;
    };
    const Case cases[] = {
        {false, {3, 7}, {3, 7}},
        {true, {3, 7}, {7, 3}}, // hash(7) 0x436C185A is below hash(3) 0xCC0E8F0D
        {false, {7, 3}, {7, 3}},
        {true, {7, 3}, {7, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "sorted " << c.sorted << " first key " << c.keys[0]);
        DvMap map;
        // Set before the first insert, so each key is placed by its hash as it arrives.
        map.mSorted = c.sorted;
        for (size_t i = 0; i < c.keys.size(); ++i)
            ASSERT_TRUE(map.insertKey32(c.keys[i], value(static_cast<int>(c.keys[i]))));
        for (size_t i = 0; i < c.expectedKeyOrder.size(); ++i) {
            const u32 key = c.expectedKeyOrder[i];
            EXPECT_EQ(map.getKeyAt(static_cast<u32>(i)), referenceKey32(key));
            EXPECT_EQ(map.getAt(static_cast<u32>(i)), value(static_cast<int>(key)));
        }
        // Two entries fill indices 0 and 1, so 2 is the first index past the end. A key of 0 there
        // is no proof of absence by itself, as the empty string has that hash too.
        EXPECT_EQ(map.getAt(2), nullptr);
        EXPECT_EQ(map.getKeyAt(2), 0u);
    }
}

TEST_F(Maps, SortedKeyListStaysAscendingOnEveryInsert) {
    DvMap map;
    map.mSorted = true;
    std::vector<u32> hashes;
    for (u32 key = 0; key < 300; ++key) {
        // Multiplying by an odd constant modulo 2^32 never maps two keys to one, so none of the
        // 300 inserts can be refused as a duplicate.
        ASSERT_TRUE(map.insertKey32(key * 2654435761u, nullptr));
        hashes.push_back(referenceKey32(key * 2654435761u));
        std::vector<u32> expected = hashes;
        std::sort(expected.begin(), expected.end());
        ASSERT_EQ(keyList(map), expected) << key;
    }
}

TEST_F(Maps, DuplicateKeyIsRefusedAndChangesNothing) {
    DvMap map;
    ASSERT_TRUE(map.insertKey32(7, value(0)));
    ASSERT_TRUE(map.insertKey32(3, value(1)));
    // Taken after both inserts, so the equal count at the end shows that the duplicate is found
    // before a node is allocated.
    const size_t allocations = arrayMemory.calls.size();

    EXPECT_FALSE(map.insertKey32(7, value(2)));
    EXPECT_EQ(map.findKey32(7), value(0));
    EXPECT_EQ(map.getKeyCount(), 2u);
    EXPECT_EQ(map.getNodeCount(), 2u);
    EXPECT_EQ(keyList(map), (std::vector<u32>{referenceKey32(7), referenceKey32(3)}));
    EXPECT_EQ(arrayMemory.calls.size(), allocations);
}

TEST_F(Maps, RemoveTakesTheEntryOutOfItsChainAndTheKeyList) {
    DvMap map;
    // Keys whose hashes share a bucket, so removal from the middle of a chain is covered.
    std::vector<std::string> sameBucket;
    // The low 8 bits of the hash select the bucket. "k0" itself is the first text to qualify, and
    // the loop runs on until two more share its bucket.
    const u32 bucket = referenceString("k0") & 0xFF;
    for (int i = 0; sameBucket.size() < 3; ++i) {
        std::string text = "k" + std::to_string(i);
        if ((referenceString(text) & 0xFF) == bucket)
            sameBucket.push_back(text);
    }
    ASSERT_TRUE(map.insert(DvString(sameBucket[0].c_str()), value(0)));
    ASSERT_TRUE(map.insertKey32(5, value(5)));
    ASSERT_TRUE(map.insert(DvString(sameBucket[1].c_str()), value(1)));
    ASSERT_TRUE(map.insert(DvString(sameBucket[2].c_str()), value(2)));

    // The second of three nodes sits in the middle of the chain whether new nodes join at its head
    // or its tail.
    map.remove(DvString(sameBucket[1].c_str()));
    EXPECT_EQ(map.find(DvString(sameBucket[1].c_str())), nullptr);
    EXPECT_EQ(map.find(DvString(sameBucket[0].c_str())), value(0));
    EXPECT_EQ(map.find(DvString(sameBucket[2].c_str())), value(2));
    EXPECT_EQ(map.getKeyCount(), 3u);
    EXPECT_EQ(map.getNodeCount(), 3u);
    // Later entries move down to close the gap: value(2) was at index 3 and is now at 2, while the
    // order stays as inserted.
    EXPECT_EQ(map.getAt(0), value(0));
    EXPECT_EQ(map.getAt(1), value(5));
    EXPECT_EQ(map.getAt(2), value(2));
    EXPECT_EQ(arrayMemory.frees.size(), 1u);

    map.remove(DvString("absent"));
    EXPECT_EQ(map.getKeyCount(), 3u);
    map.removeKey32(5);
    EXPECT_EQ(map.findKey32(5), nullptr);
    EXPECT_EQ(keyList(map),
              (std::vector<u32>{referenceString(sameBucket[0]), referenceString(sameBucket[2])}));
    EXPECT_EQ(map.getNodeCount(), 2u);
    EXPECT_EQ(liveBlocks(), 2u);
}

TEST_F(Maps, NodesComeFromTheArrayCategoryAndClearFreesThem) {
    {
        DvMap map;
        for (u32 key = 0; key < 600; ++key) // more than one node in every bucket
            ASSERT_TRUE(map.insertKey32(key, value(key % 8)));
        EXPECT_EQ(arrayMemory.calls.size(), 600u);
        EXPECT_EQ(arrayMemory.calls[0].alignment, 16u);
        EXPECT_EQ(liveBlocks(), 600u);

        map.clear();
        EXPECT_EQ(liveBlocks(), 0u);
        EXPECT_EQ(map.getKeyCount(), 0u);
        EXPECT_EQ(map.getNodeCount(), 0u);
        EXPECT_EQ(map.getAt(0), nullptr);
        EXPECT_EQ(map.findKey32(1), nullptr);

        // A cleared map must be usable again, with its key list starting over at index 0. The two
        // entries added here are left for the destructor.
        ASSERT_TRUE(map.insertKey32(1, value(1)));
        EXPECT_EQ(map.getAt(0), value(1));
        ASSERT_TRUE(map.insertKey32(2, value(2)));
    }
    EXPECT_EQ(liveBlocks(), 0u); // the destructor clears
}

TEST_F(Maps, InsertPastTheKeyListFails) {
    DvMap map;
    for (u32 key = 0; key < DvMap::kKeyCapacity; ++key)
        ASSERT_TRUE(map.insertKey32(key, value(key % 8))) << key;
    // The full key list has to be noticed before a node is allocated, so this count may not change
    // in the two refused inserts.
    const size_t allocations = arrayMemory.calls.size();

    EXPECT_FALSE(map.insertKey32(DvMap::kKeyCapacity, value(0)));
    EXPECT_FALSE(map.insert(DvString("one more"), value(0)));
    EXPECT_EQ(map.getKeyCount(), DvMap::kKeyCapacity);
    EXPECT_EQ(map.getNodeCount(), DvMap::kKeyCapacity);
    EXPECT_EQ(map.findKey32(DvMap::kKeyCapacity), nullptr);
    EXPECT_EQ(map.find(DvString("one more")), nullptr);
    EXPECT_EQ(map.getAt(DvMap::kKeyCapacity - 1), value((DvMap::kKeyCapacity - 1) % 8));
    EXPECT_EQ(map.getAt(DvMap::kKeyCapacity), nullptr);
    EXPECT_EQ(arrayMemory.calls.size(), allocations);

    // A removal makes room again.
    map.removeKey32(10);
    EXPECT_TRUE(map.insertKey32(DvMap::kKeyCapacity, value(1)));
    // Removing key 10 moved the later entries down by one, so the new key takes the last slot.
    EXPECT_EQ(map.getKeyAt(DvMap::kKeyCapacity - 1), referenceKey32(DvMap::kKeyCapacity));
}

TEST_F(Maps, FailedNodeAllocationChangesNothing) {
    DvMap map;
    ASSERT_TRUE(map.insertKey32(1, value(1)));
    arrayMemory.failAll = true;
    EXPECT_FALSE(map.insertKey32(2, value(2)));
    EXPECT_FALSE(map.insert(DvString("name"), value(2)));
    EXPECT_EQ(map.getKeyCount(), 1u);
    EXPECT_EQ(map.getNodeCount(), 1u);
    EXPECT_EQ(map.findKey32(2), nullptr);
    EXPECT_EQ(map.getAt(1), nullptr);
    arrayMemory.failAll = false;
    // The same key that failed now goes in, so the failed attempt left no trace that would make it
    // look like a duplicate.
    EXPECT_TRUE(map.insertKey32(2, value(2)));
}

TEST_F(Maps, FactoryMakesAnEmptyMap) {
    // The class record is static and outlives the test, so its category is put back at the end.
    // Switching it to kMemArray makes the allocation of the map itself show up in arrayMemory.
    const u32 saved = DvMap::sDTI.category();
    DvMap::sDTI.setCategory(kMemArray);
    DvObject* object = DvMap::sDTI.newInstance();
    ASSERT_NE(object, nullptr);
    ASSERT_TRUE(object->isKindOf(&DvMap::sDTI));
    auto* map = static_cast<DvMap*>(object);
    EXPECT_EQ(map->getKeyCount(), 0u);
    EXPECT_EQ(map->findKey32(0), nullptr);
    EXPECT_EQ(arrayMemory.calls[0].result, object);
    EXPECT_EQ(arrayMemory.calls[0].size, sizeof(DvMap));
    ASSERT_TRUE(map->insertKey32(9, value(0)));
    // Deleting through the base pointer must free both the map and the node of key 9.
    delete object;
    EXPECT_EQ(liveBlocks(), 0u);
    DvMap::sDTI.setCategory(saved);
}

} // namespace
