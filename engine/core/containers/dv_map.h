#pragma once

#include "engine/core/classes/object.h"
#include "engine/core/text/dv_string.h"

// A hash map from a string or a 32-bit key to a pointer, with the keys' hashes listed in insertion
// order (or sorted, with mSorted). Only hashes are stored and compared: two keys with the same hash
// are one entry. Nodes come from the allocator of DvArray's memory category. Not locked: a map
// belongs to its owner's thread.
class DvMap : public DvObject {
    DV_DECLARE_CLASS(DvMap)
public:
    static constexpr u32 kBucketCount = 256;
    // The most entries a map holds: inserts past it fail.
    static constexpr u32 kKeyCapacity = 4096;

    DvMap() = default;
    ~DvMap() override;
    DvMap(const DvMap&) = delete;
    DvMap& operator=(const DvMap&) = delete;

    // crc32Update over the characters with the length as the start value (0 for the empty string).
    static u32 hashString(const DvString& key);
    // The CRC-32 register over the key's four bytes, least significant first, from 0xFFFFFFFF,
    // without final inversion.
    static u32 hashKey32(u32 key);

    // The value of the entry with the key's hash, or null.
    void* find(DvString key) const;
    void* findKey32(u32 key) const;
    // Adds an entry at the end of the key list (then sorted when mSorted is set). False, and the map
    // unchanged, when the hash is already present, the key list is full or no memory is given.
    bool insert(DvString key, void* value);
    bool insertKey32(u32 key, void* value);
    // Removes the entry with the key's hash and its place in the key list; nothing when absent.
    void remove(DvString key);
    void removeKey32(u32 key);
    // The value of the index-th hash of the key list; null when `index` is not below the key count.
    void* getAt(u32 index) const;
    // The index-th hash of the key list; 0 when `index` is not below the key count.
    u32 getKeyAt(u32 index) const;
    u32 getKeyCount() const { return mKeyCount; }
    u32 getNodeCount() const { return mNodeCount; }
    // Frees every node; the key list and both counts become 0.
    void clear();

private:
    struct Node {
        u32 hash;
        void* value;
        Node* next;
    };

    Node* findNode(u32 hash) const;
    bool insertHash(u32 hash, void* value);
    void removeHash(u32 hash);
    void sortKeys();

    Node* mpBuckets[kBucketCount] = {}; // chains by the hash's low 8 bits
    u32 mKeys[kKeyCapacity] = {};       // hashes in insertion order (ascending with mSorted)
    u32 mKeyCount = 0;
    u32 mNodeCount = 0;

public:
    // Keeps the key list in ascending hash order after every insert. The map never sets it; an owner
    // that wants an ordered key list (a hash ring) sets it before inserting.
    bool mSorted = false;
};
