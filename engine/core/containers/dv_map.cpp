/*
 * Stores each entry twice: as a node in one of 256 chains, for lookup by hash, and as a hash in
 * the flat list mKeys, for access by index. String keys and 32-bit keys differ only in how they
 * are hashed and then share the same chains. insertHash and removeHash change both structures
 * together, which keeps the two counts equal. The map frees its nodes but not the values they
 * point to.
 */
#include "engine/core/containers/dv_map.h"

#include "engine/core/containers/dv_array.h"
#include "engine/core/memory/allocator.h"

#include <cstring>

DV_DEFINE_CLASS(DvMap)

DvMap::~DvMap() {
    clear();
}

u32 DvMap::hashString(const DvString& key) {
    const u32 length = key.length();
    return crc32UpdateBytes(key.text(), length, length);
}

u32 DvMap::hashKey32(u32 key) {
    // Splitting the key by shifts makes the hash independent of the machine's byte order:
    // 0x01020304 is fed as 04, 03, 02, 01.
    const u8 bytes[4] = {static_cast<u8>(key), static_cast<u8>(key >> 8), static_cast<u8>(key >> 16),
                         static_cast<u8>(key >> 24)};
    return crc32UpdateBytes(bytes, sizeof(bytes), 0xFFFFFFFFu);
}

DvMap::Node* DvMap::findNode(u32 hash) const {
    // The low 8 bits pick the chain, so hash 0x12345678 is searched in bucket 0x78.
    for (Node* node = mpBuckets[hash & 0xFFu]; node; node = node->next) {
        if (node->hash == hash)
            return node;
    }
    return nullptr;
}

void* DvMap::find(DvString key) const {
    const Node* node = findNode(hashString(key));
    // A stored null value gives the same answer as a missing key.
    return node ? node->value : nullptr;
}

void* DvMap::findKey32(u32 key) const {
    const Node* node = findNode(hashKey32(key));
    return node ? node->value : nullptr;
}

bool DvMap::insert(DvString key, void* value) {
    return insertHash(hashString(key), value);
}

bool DvMap::insertKey32(u32 key, void* value) {
    return insertHash(hashKey32(key), value);
}

bool DvMap::insertHash(u32 hash, void* value) {
    // `link` ends at the null pointer that closes the chain, so storing the node there works alike
    // for an empty and a filled bucket.
    Node** link = &mpBuckets[hash & 0xFFu];
    for (; *link; link = &(*link)->next) {
        if ((*link)->hash == hash)
            return false;
    }
    // The key list bounds the map: an entry it cannot list is refused.
    if (mKeyCount >= kKeyCapacity)
        return false;
    void* memory = DvArray::bufferAllocator()->allocate(sizeof(Node), 16);
    if (!memory)
        return false;
    *link = new (memory) Node{hash, value, nullptr};
    ++mNodeCount;
    mKeys[mKeyCount++] = hash;
    if (mSorted)
        sortKeys();
    return true;
}

void DvMap::sortKeys() {
    // Bubble sort: the list is sorted but for the one hash just appended.
    for (u32 end = mKeyCount; end > 1; --end) {
        // A small new hash moves one place forward per pass: 2, 3, 4, 1 becomes 2, 3, 1, 4, then
        // 2, 1, 3, 4, then 1, 2, 3, 4. A hash larger than the rest needs a single pass.
        bool swapped = false;
        for (u32 i = 1; i < end; ++i) {
            if (mKeys[i - 1] > mKeys[i]) {
                const u32 t = mKeys[i - 1];
                mKeys[i - 1] = mKeys[i];
                mKeys[i] = t;
                swapped = true;
            }
        }
        if (!swapped)
            break;
    }
}

void DvMap::remove(DvString key) {
    removeHash(hashString(key));
}

void DvMap::removeKey32(u32 key) {
    removeHash(hashKey32(key));
}

void DvMap::removeHash(u32 hash) {
    Node** link = &mpBuckets[hash & 0xFFu];
    while (*link && (*link)->hash != hash)
        link = &(*link)->next;
    Node* node = *link;
    if (!node)
        return;
    *link = node->next;
    freeToOwner(DvArray::bufferAllocator(), node);
    --mNodeCount;
    for (u32 i = 0; i < mKeyCount; ++i) {
        if (mKeys[i] == hash) {
            // The ranges overlap, hence memmove. Later hashes move down one index, so a loop that
            // removes while walking by index must not advance after a removal.
            std::memmove(&mKeys[i], &mKeys[i + 1], (mKeyCount - i - 1) * sizeof(u32));
            --mKeyCount;
            mKeys[mKeyCount] = 0;
            break;
        }
    }
}

void* DvMap::getAt(u32 index) const {
    if (index >= mKeyCount)
        return nullptr;
    const Node* node = findNode(mKeys[index]);
    return node ? node->value : nullptr;
}

u32 DvMap::getKeyAt(u32 index) const {
    // 0 can also be a listed hash; compare the index with getKeyCount to tell the cases apart.
    return index < mKeyCount ? mKeys[index] : 0;
}

void DvMap::clear() {
    DvAllocator* allocator = DvArray::bufferAllocator();
    for (Node*& head : mpBuckets) {
        for (Node* node = head; node;) {
            // Read before the node is freed, as the link lives inside it.
            Node* next = node->next;
            freeToOwner(allocator, node);
            node = next;
        }
        head = nullptr;
    }
    std::memset(mKeys, 0, sizeof(mKeys));
    mKeyCount = 0;
    mNodeCount = 0;
}
