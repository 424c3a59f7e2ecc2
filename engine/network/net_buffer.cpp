/*
 * Implements a byte buffer over borrowed memory, an id record that is such a buffer over its own
 * array, and a fixed-capacity list of ids. Failed calls report -1, false or 0xFFFF, or simply
 * change nothing. Capacity and valid length are separate: copying and comparing go by the valid
 * length, while clearing, scrambling and the CRC are bounded by the capacity. The list takes its
 * object lock around access to its entries; the buffers take none.
 */
#include "engine/network/net_buffer.h"

#include "engine/core/reflection/property_list.h"

#include <array>
#include <cstring>

DV_DEFINE_CLASS(DvNetUniqueId)

namespace {

// Entry i is the CRC remainder of the single byte i, worked out bit by bit from the top. For i = 1
// the value starts as 0x0100, seven shifts make it 0x8000, and the eighth pushes the bit out and
// leaves 0x1021.
constexpr std::array<u16, 256> makeCrc16Table() {
    std::array<u16, 256> table{};
    for (u32 i = 0; i < 256; ++i) {
        u16 value = static_cast<u16>(i << 8);
        for (int bit = 0; bit < 8; ++bit)
            value = static_cast<u16>((value & 0x8000) ? (value << 1) ^ 0x1021 : value << 1);
        table[i] = value;
    }
    return table;
}

constexpr std::array<u16, 256> kCrc16Table = makeCrc16Table();

} // namespace

void DvNetBuffer::attach(u8* memory, u32 size) {
    mBuffer = memory;
    mBufferSize = size;
    mDataLength = 0;
    if (memory != nullptr && size > 0)
        std::memset(memory, 0, size);
}

void DvNetBuffer::clear() {
    if (mBuffer != nullptr && mBufferSize > 0)
        std::memset(mBuffer, 0, mBufferSize);
}

void DvNetBuffer::attachFilled(u8* memory, u32 size) {
    mBuffer = memory;
    mBufferSize = size;
    mDataLength = size;
}

s32 DvNetBuffer::read(u8* destination, u32 capacity) const {
    if (mBuffer == nullptr || destination == nullptr || capacity < mDataLength)
        return -1;
    if (mDataLength == 0)
        return 0;
    // An empty buffer has returned above, but only after the capacity and pointer tests, so a null
    // destination gives -1 even with nothing to copy.
    std::memcpy(destination, mBuffer, mDataLength);
    return static_cast<s32>(mDataLength);
}

s32 DvNetBuffer::write(const u8* source, u32 length) {
    if (mBuffer == nullptr || source == nullptr || length > mBufferSize)
        return -1;
    if (length == 0)
        return 0;
    mDataLength = length;
    // memmove because the source may overlap this buffer. Bytes beyond `length` keep their old
    // content; only mDataLength marks them as not valid.
    std::memmove(mBuffer, source, length);
    return static_cast<s32>(length);
}

s32 DvNetBuffer::copyFrom(const DvNetBuffer* other) {
    if (mBuffer == nullptr || other == nullptr || other->mBuffer == nullptr ||
        other->mDataLength > mBufferSize)
        return -1;
    if (other->mDataLength == 0)
        return 0;
    std::memmove(mBuffer, other->mBuffer, other->mDataLength);
    mDataLength = other->mDataLength;
    return static_cast<s32>(mDataLength);
}

bool DvNetBuffer::equals(const DvNetBuffer* other) const {
    if (other == nullptr || mBuffer == nullptr || other->mBuffer == nullptr)
        return false;
    if (mDataLength != other->mDataLength)
        return false;
    return mDataLength == 0 || std::memcmp(mBuffer, other->mBuffer, mDataLength) == 0;
}

void DvNetBuffer::scramble(u8 seed, u32 offset, u32 length) {
    // No range may reach past the memory the buffer was given.
    if (mBuffer == nullptr || offset > mBufferSize || length > mBufferSize - offset)
        return;
    // The chain runs on the scrambled bytes. With seed 0x5A, the bytes 01 02 become 5B (01 ^ 5A)
    // and 59 (02 ^ 5B).
    u8 chain = seed;
    for (u32 i = offset; i < offset + length; ++i) {
        mBuffer[i] ^= chain;
        chain = mBuffer[i];
    }
}

void DvNetBuffer::unscramble(u8 seed, u32 offset, u32 length) {
    // Testing against mBufferSize - offset, after offset itself is known to fit, avoids a sum that
    // could wrap; it also keeps offset + length in the loop from wrapping.
    if (mBuffer == nullptr || offset > mBufferSize || length > mBufferSize - offset)
        return;
    u8 chain = seed;
    for (u32 i = offset; i < offset + length; ++i) {
        // The scrambled byte is needed for the next step, so it is saved before being overwritten:
        // 5B 59 with seed 0x5A gives 01, then 59 ^ 5B = 02.
        const u8 old = mBuffer[i];
        mBuffer[i] ^= chain;
        chain = old;
    }
}

u16 DvNetBuffer::crc16(u32 length) const {
    if (mBuffer == nullptr || length == 0 || length > mBufferSize)
        return 0xFFFF;
    u16 crc = 0xFFFF;
    // The top byte of the CRC and the next data byte pick the table entry. A single zero byte
    // picks entry 0xFF, 0x1EF0, and 0xFF00 ^ 0x1EF0 gives 0xE1F0.
    for (u32 i = 0; i < length; ++i)
        crc = static_cast<u16>((crc << 8) ^ kCrc16Table[((crc >> 8) ^ mBuffer[i]) & 0xFF]);
    return crc;
}

void DvNetBuffer::registerProperties(DvPropertyList* list) {
    registerNetBufferProperties(list);
}

// Kept apart from the virtual registerProperties() so that a derived class can add this group and
// then its own fields.
void DvNetBuffer::registerNetBufferProperties(DvPropertyList* list) {
    using namespace PropertyAttribute;
    registerNetObjectProperties(list);
    list->append(
        DvProperty::makeStructural(this, PropertyType::Group, "NetBuffer-Common-Instance", Transient));
    list->append(DvProperty(this, "mBufferSize", PropertyType::U32, Bookkeeping, &mBufferSize));
    list->append(DvProperty(this, "mDataLength", PropertyType::U32, Bookkeeping, &mDataLength));
    list->append(DvProperty::makeStructural(this, PropertyType::GroupEnd, "", Transient));
}

DvNetUniqueId::DvNetUniqueId() {
    // The buffer points into the object itself. Copying therefore has to be written out: a
    // memberwise copy would leave mBuffer pointing at the other object's record.
    mBuffer = mData;
    mBufferSize = kRecordSize;
    mDataLength = 0;
}

DvNetUniqueId::DvNetUniqueId(const DvNetUniqueId& other) : DvNetUniqueId() {
    *this = other;
}

DvNetUniqueId& DvNetUniqueId::operator=(const DvNetUniqueId& other) {
    if (this != &other) {
        // The whole record is copied whatever the valid length, unlike copyFrom(), which copies
        // valid bytes only.
        std::memcpy(mData, other.mData, kRecordSize);
        mDataLength = other.mDataLength;
    }
    return *this;
}

void DvNetUniqueId::registerProperties(DvPropertyList* list) {
    registerNetBufferProperties(list);
    list->append(
        DvProperty(this, "mData", PropertyType::U8, PropertyAttribute::Array, &mData[0], kRecordSize));
}

void DvNetUniqueId::set(u8 kind, const u8* data, u32 length) {
    if (data == nullptr || length == 0 || length > kMaxData)
        return;
    // The unused tail must be zero because sameId() compares all 64 bytes. Three data bytes land
    // at offsets 4 to 6, and offsets 7 to 63 stay zero.
    std::memset(mData, 0, sizeof(mData));
    mData[0] = kind;
    std::memcpy(mData + 4, data, length);
    mDataLength = mBufferSize;
}

DvNetUniqueId* DvNetUniqueId::assign(const DvNetUniqueId* other) {
    if (other != nullptr && other != this && other->isValid())
        copyFrom(other);
    return this;
}

bool DvNetUniqueId::sameId(const DvNetUniqueId* other) const {
    if (other == nullptr || !isValid() || !other->isValid() || kind() != other->kind())
        return false;
    switch (kind()) {
    case 1:
    case 2:
    case 8:
        return std::memcmp(mData, other->mData, kRecordSize) == 0;
    default:
        return false;
    }
}

DvNetUniqueIdList::DvNetUniqueIdList() {
    clear();
}

void DvNetUniqueIdList::clear() {
    NetObjectLock guard(*this);
    mReserved = 0;
    mCount = 0;
    for (DvNetUniqueId& id : mIds)
        id.clear();
}

bool DvNetUniqueIdList::add(const DvNetUniqueId* id) {
    NetObjectLock guard(*this);
    if (id == nullptr || !id->isValid() || mCount >= kCapacity)
        return false;
    mIds[mCount].copyFrom(id);
    ++mCount;
    return true;
}

s32 DvNetUniqueIdList::copyTo(DvNetUniqueId* out, s32 max) {
    if (out == nullptr || max < 1)
        return 0;
    NetObjectLock guard(*this);
    s32 visited = 0;
    // `visited` advances together with i, so a skipped entry leaves its out[i] untouched and the
    // others keep their positions.
    for (s32 i = 0; i < mCount && visited < max; ++i, ++visited) {
        if (mIds[i].isValid())
            out[i].copyFrom(&mIds[i]);
    }
    return visited;
}
