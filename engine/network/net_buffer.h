#pragma once

#include "engine/network/net_object.h"

// A byte buffer over memory it does not own: copy, compare, a chained-XOR scramble and a CRC-16.
// mDataLength bytes of the mBufferSize capacity are valid.
class DvNetBuffer : public DvNetObject {
public:
    DvNetBuffer() = default;
    ~DvNetBuffer() override = default;

    void registerProperties(DvPropertyList* list) override;

    // Takes the memory, zero-filled, with no valid bytes.
    virtual void attach(u8* memory, u32 size);
    // Zero-fills the whole capacity; the valid length stays.
    virtual void clear();
    // Takes the memory as it is, every byte valid.
    virtual void attachFilled(u8* memory, u32 size);
    // Copies the valid bytes out: their count, 0 when there are none, -1 without a buffer or
    // destination or when the capacity is smaller than the valid length.
    virtual s32 read(u8* destination, u32 capacity) const;
    // Replaces the valid bytes: `length`, 0 for an empty write (the old bytes stay), -1 without a
    // buffer or source or when `length` passes the capacity.
    virtual s32 write(const u8* source, u32 length);
    // write() of the other buffer's valid bytes; -1 also when it has no buffer.
    virtual s32 copyFrom(const DvNetBuffer* other);
    // Same valid length and bytes; false when either buffer is missing.
    virtual bool equals(const DvNetBuffer* other) const;
    // Chained XOR over [offset, offset + length): each byte XOR the previous result, the first the
    // seed. A range past the capacity changes nothing.
    virtual void scramble(u8 seed, u32 offset, u32 length);
    virtual void unscramble(u8 seed, u32 offset, u32 length);
    // CRC-16/CCITT-FALSE of the first `length` bytes; 0xFFFF without a buffer, for 0 bytes or for
    // a length past the capacity.
    virtual u16 crc16(u32 length) const;

    const u8* data() const { return mBuffer; }
    u32 bufferSize() const { return mBufferSize; }
    u32 dataLength() const { return mDataLength; }

protected:
    void registerNetBufferProperties(DvPropertyList* list);

    u8* mBuffer = nullptr;
    u32 mBufferSize = 0;
    u32 mDataLength = 0;
};

// The identity of a user or machine: a buffer over its own 64-byte record, a kind byte (0 empty,
// 1 to 14 valid; 1 a machine: IPv4 address and process id, big-endian), three reserved zero bytes
// and up to 60 bytes of data.
class DvNetUniqueId : public DvNetBuffer {
    DV_DECLARE_CLASS(DvNetUniqueId)
public:
    static constexpr u32 kRecordSize = 64;
    static constexpr u32 kMaxData = 60;

    DvNetUniqueId();
    // A value copy: the record and its valid length; the lock and fatal record stay the object's own.
    DvNetUniqueId(const DvNetUniqueId& other);
    DvNetUniqueId& operator=(const DvNetUniqueId& other);
    ~DvNetUniqueId() override = default;

    void registerProperties(DvPropertyList* list) override;

    // Nothing for null data or a length of 0 or over 60; otherwise the record is rebuilt and every
    // byte of it counts as valid.
    void set(u8 kind, const u8* data, u32 length);
    bool isValid() const { return mData[0] >= 1 && mData[0] <= 14; }
    u8 kind() const { return mData[0]; }
    // Copies a valid id; an invalid one changes nothing.
    DvNetUniqueId* assign(const DvNetUniqueId* other);
    // Kinds 1, 2 and 8 compare by their whole record; two ids of any other kind are never the same.
    bool sameId(const DvNetUniqueId* other) const;

    const u8* record() const { return mData; }

private:
    u8 mData[kRecordSize] = {};
};

// Up to 100 ids.
class DvNetUniqueIdList : public DvNetObject {
public:
    static constexpr s32 kCapacity = 100;

    DvNetUniqueIdList();

    // Both counters 0 and every id zero-filled.
    void clear();
    // Appends a copy of a valid id; false when the list is full or the id is invalid.
    bool add(const DvNetUniqueId* id);
    // Visits min(count, max) entries and copies each valid one into out[i]; that number, 0 for a
    // null `out` or max < 1.
    s32 copyTo(DvNetUniqueId* out, s32 max);

    s32 count() const { return mCount; }

private:
    s32 mReserved = 0;
    s32 mCount = 0;
    DvNetUniqueId mIds[kCapacity];
};
