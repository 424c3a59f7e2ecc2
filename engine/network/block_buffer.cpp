/*
 * Keeps bytes, and messages framed by a length word, in a ring of blocks borrowed from a pool. Two
 * wrapped byte positions bound the stored data and two slot indices bound the held blocks; a
 * reserve must come before a write, because the write functions take no blocks themselves. Reading
 * and dropping move the read position, and the next reserve reuses or returns the blocks left
 * behind it. The queue adds a count, stored after the data it covers, and a cursor that walks
 * forward by length words and is dropped whenever a message leaves.
 */
#include "engine/network/block_buffer.h"

#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"
#include "engine/core/stream/dv_stream.h"
#include "engine/network/block_pool.h"
#include "engine/network/short_copy.h"

#include <algorithm>
#include <cassert>
#include <cstring>

namespace nNetwork {

DV_DEFINE_CLASS(BlockBuffer)
DV_DEFINE_CLASS(BlockQueue)

namespace {

constexpr u32 kBlock = BlockPool::kBlockSize;

} // namespace

// span() uses the header's constant while the slot arithmetic here uses the pool's; if they
// differed, positions would wrap at a place the slot table does not match.
static_assert(BlockBuffer::kBlockBytes == BlockPool::kBlockSize);

BlockBuffer::~BlockBuffer() {
    // Makes the buffer empty, which lets reserve(0) return all blocks, the one being read
    // included. The pool and the slot table must still be alive here.
    mReadPosition = mWritePosition;
    reserve(0);
}

// The table needs slotCount entries and must outlive the buffer's use of it. Call this while no
// block is held: setting the slots to null returns nothing to a pool.
void BlockBuffer::init(BlockPool* pool, u32 slotCount, u8** slots) {
    mpPool = pool;
    mBlockMax = slotCount;
    mpSlots = slots;
    for (u32 i = 0; i < slotCount; ++i)
        mpSlots[i] = nullptr;
}

u32 BlockBuffer::length() const {
    if (mBlockMax == 0)
        return 0;
    // Adding the span first handles a write position that has lapped: with 8 slots, read 8000 and
    // write 100 give 100 - 8000 + 8192 = 292. Equal positions give the span, which wraps to 0.
    return wrapPosition(mWritePosition - mReadPosition + span());
}

u32 BlockBuffer::heldBlocks() const {
    u32 held = 0;
    for (u32 i = 0; i < mBlockMax; ++i)
        held += mpSlots[i] != nullptr ? 1 : 0;
    return held;
}

bool BlockBuffer::fitsHeldBlocks(u32 extra) const {
    // Exactly when reserveBlocks would take, move and give back nothing: the room ends in a held
    // block below the limit, and no read block waits at the head to go back.
    if (extra == 0 || mBlockMax == 0 || mHeadSlot != wrapSlot(mReadPosition / kBlock))
        return false;
    // With 8 slots the largest length that passes is 6143, as 6143 / 1024 + 2 is 7. Such data can
    // touch 7 slots at most, wherever it starts, so one slot stays null and a full ring cannot
    // look like an empty one.
    if ((static_cast<u64>(length()) + extra) / kBlock + 2 >= mBlockMax)
        return false;
    // The end position itself must lie in a held block, even if no byte goes there yet: 24 bytes
    // at position 1000 end at 1024 and need slot 1.
    return mpSlots[wrapSlot((mWritePosition + extra) / kBlock)] != nullptr;
}

bool BlockBuffer::reserve(u32 extra) {
    // Most pushes land in the block the last one used.
    return fitsHeldBlocks(extra) || reserveBlocks(extra);
}

// Checks the limit, grows the tail, returns read blocks still at the head and, for an empty buffer
// asked for no room, releases the rest. Growing comes before returning so that read blocks are
// reused first.
bool BlockBuffer::reserveBlocks(u32 extra) {
    if (mBlockMax == 0)
        return false;
    const u32 readSlot = wrapSlot(mReadPosition / kBlock);
    u32 target = mTailSlot;
    if (extra > 0) {
        // 64-bit sum: a huge request must fail the limit, not wrap below it.
        if ((static_cast<u64>(length()) + extra) / kBlock + 2 >= mBlockMax)
            return false;
        const u32 end = (mWritePosition + extra) / kBlock;
        if (mpSlots[wrapSlot(end)] == nullptr)
            target = wrapSlot(end + 1);
    }
    while (mTailSlot != target) {
        // Example: read position 2100, write position 3000, head 0, tail 3, extra 200. The end
        // falls in slot 3, which is null, so the target is 4. The block of slot 0 moves to slot 3,
        // and the next loop returns the one in slot 1, leaving the head at 2.
        if (mHeadSlot == readSlot) {
            u8* block = mpPool != nullptr ? mpPool->take() : nullptr;
            // Blocks added so far already lie between head and tail, so the table stays consistent
            // and a later reserve can go on from here.
            if (block == nullptr)
                return false;
            mpSlots[mTailSlot] = block;
        } else {
            // A fully read block at the head serves again at the tail.
            mpSlots[mTailSlot] = mpSlots[mHeadSlot];
            mpSlots[mHeadSlot] = nullptr;
            mHeadSlot = wrapSlot(mHeadSlot + 1);
        }
        mTailSlot = wrapSlot(mTailSlot + 1);
    }
    while (mHeadSlot != readSlot) {
        mpPool->give(mpSlots[mHeadSlot]);
        mpSlots[mHeadSlot] = nullptr;
        mHeadSlot = wrapSlot(mHeadSlot + 1);
    }
    if (extra == 0 && isEmpty()) {
        // Stops at the tail, whose slot is null. With no block held and no byte stored, both
        // positions can restart at 0.
        while (mpSlots[mHeadSlot] != nullptr) {
            mpPool->give(mpSlots[mHeadSlot]);
            mpSlots[mHeadSlot] = nullptr;
            mHeadSlot = wrapSlot(mHeadSlot + 1);
        }
        mReadPosition = 0;
        mWritePosition = 0;
        mHeadSlot = 0;
        mTailSlot = 0;
    }
    return true;
}

bool BlockBuffer::reserveMessages(u32 bytes, u32 count) {
    // Summed in 64 bits: 0xFFFFFFFF payload bytes and 2 messages would wrap to 7 in 32 bits and
    // pass as a tiny request.
    const u64 total = static_cast<u64>(bytes) + 4ull * count;
    return total <= 0xFFFFFFFFull && reserve(static_cast<u32>(total));
}

// Splits the copy where a block ends: 100 bytes at position 1000 become 24 in one block and 76 in
// the next. The position wraps after each piece, so data may run from the last slot into slot 0.
void BlockBuffer::writeAt(const void* source, u32 size, u32 position) {
    if (source == nullptr || size == 0 || mBlockMax == 0)
        return;
    const u8* from = static_cast<const u8*>(source);
    position = wrapPosition(position);
    // Records and chunk data are short: most lie inside one block.
    if (position % kBlock + size <= kBlock) {
        u8* block = mpSlots[position / kBlock];
        assert(block != nullptr && "write into unreserved room");
        copyShort(block + position % kBlock, from, size);
        return;
    }
    while (size > 0) {
        const u32 piece = std::min(size, kBlock - position % kBlock);
        u8* block = mpSlots[position / kBlock];
        assert(block != nullptr && "write into unreserved room");
        std::memcpy(block + position % kBlock, from, piece);
        from += piece;
        size -= piece;
        position = wrapPosition(position + piece);
    }
}

// Mirrors writeAt. A null destination is a no-op, which consume relies on to skip bytes without
// copying them.
void BlockBuffer::readAt(void* destination, u32 size, u32 position) const {
    if (destination == nullptr || size == 0 || mBlockMax == 0)
        return;
    u8* to = static_cast<u8*>(destination);
    position = wrapPosition(position);
    if (position % kBlock + size <= kBlock) {
        const u8* block = mpSlots[position / kBlock];
        assert(block != nullptr && "read outside the stored bytes");
        copyShort(to, block + position % kBlock, size);
        return;
    }
    while (size > 0) {
        const u32 piece = std::min(size, kBlock - position % kBlock);
        const u8* block = mpSlots[position / kBlock];
        assert(block != nullptr && "read outside the stored bytes");
        std::memcpy(to, block + position % kBlock, piece);
        to += piece;
        size -= piece;
        position = wrapPosition(position + piece);
    }
}

void BlockBuffer::streamAt(DvStream* stream, u32 size, u32 position) const {
    if (stream == nullptr || size == 0 || mBlockMax == 0)
        return;
    position = wrapPosition(position);
    while (size > 0) {
        const u32 piece = std::min(size, kBlock - position % kBlock);
        const u8* block = mpSlots[position / kBlock];
        assert(block != nullptr && "stream outside the stored bytes");
        stream->write(block + position % kBlock, piece);
        size -= piece;
        position = wrapPosition(position + piece);
    }
}

bool BlockBuffer::consume(void* destination, u32 size) {
    if (length() < size)
        return false;
    if (size == 0)
        return true;
    readAt(destination, size, mReadPosition);
    mReadPosition = wrapPosition(mReadPosition + size);
    return true;
}

// The caller has reserved and filled these bytes; nothing here checks that blocks exist.
void BlockBuffer::advanceWrite(u32 size) {
    mWritePosition = wrapPosition(mWritePosition + size);
}

void BlockBuffer::registerProperties(DvPropertyList* list) {
    registerBufferProperties(list);
}

void BlockBuffer::registerBufferProperties(DvPropertyList* list) {
    using namespace PropertyAttribute;
    list->append(DvProperty(this, "mBlockMax", PropertyType::U32, Bookkeeping, &mBlockMax));
    list->append(DvProperty(this, PropertyType::U32, "Length",
                            propertyGetter<PropertyType::U32, &BlockBuffer::length>(), nullptr,
                            Transient | Bookkeeping));
}

void BlockQueue::registerProperties(DvPropertyList* list) {
    registerBufferProperties(list);
    list->append(DvProperty(this, "mCount", PropertyType::S32, PropertyAttribute::Bookkeeping, &mCount));
}

u32 BlockQueue::readWord(u32 position) const {
    u32 word = 0;
    if (mBlockMax == 0)
        return word;
    // Every step of the cursor reads one: a word inside one block is loaded in place.
    position = wrapPosition(position);
    const u32 offset = position % kBlock;
    // A word at offset 1020 ends exactly at the block's end; from 1021 on it straddles two blocks
    // and readAt joins the parts.
    if (offset <= kBlock - sizeof(word) && mpSlots[position / kBlock] != nullptr)
        std::memcpy(&word, mpSlots[position / kBlock] + offset, sizeof(word));
    else
        readAt(&word, sizeof(word), position);
    return word;
}

void BlockQueue::writeMessage(const void* data, u32 size) {
    // Most messages are short and lie inside one block with their length word: two copies.
    const u32 offset = mWritePosition % kBlock;
    // The first test protects the subtraction in the second: at offset 1022 the remaining room
    // would wrap to a huge unsigned value. At offset 1000, payloads of up to 20 bytes take this
    // path.
    if (offset <= kBlock - sizeof(size) && size <= kBlock - sizeof(size) - offset) {
        u8* block = mpSlots[mWritePosition / kBlock];
        assert(block != nullptr && "write into unreserved room");
        std::memcpy(block + offset, &size, sizeof(size));
        if (size > 0)
            copyShort(block + offset + sizeof(size), data, size);
        advanceWrite(sizeof(size) + size);
        return;
    }
    writeAt(&size, sizeof(size), mWritePosition);
    advanceWrite(sizeof(size));
    if (size > 0) {
        writeAt(data, size, mWritePosition);
        advanceWrite(size);
    }
}

bool BlockQueue::push(const void* data, u32 size) {
    if (data == nullptr && size != 0)
        return false;
    // Sizes from 0xFFFFFFFC up would wrap once the length word is added: 0xFFFFFFFC + 4 is 0, and
    // reserve(0) asks for no room.
    if (size > 0xFFFFFFFFu - 4 || !reserve(size + 4))
        return false;
    // One reserve covers the length word and the payload, so nothing below can fail halfway.
    writeMessage(data, size);
    // Raised last, so a thread that sees the new count through count() also sees the bytes stored
    // before it.
    addCount(1);
    return true;
}

bool BlockQueue::pushPair(const void* first, u32 firstSize, const void* second, u32 secondSize) {
    if ((first == nullptr && firstSize != 0) || (second == nullptr && secondSize != 0))
        return false;
    const u64 bytes = static_cast<u64>(firstSize) + secondSize;
    if (bytes > 0xFFFFFFFFu || !reserveMessages(static_cast<u32>(bytes), 2))
        return false;
    // A chunk record and its data: short, and most often both inside one block.
    const u32 offset = mWritePosition % kBlock;
    // The sum is 64-bit and cannot wrap. At offset 900, sizes 16 and 100 give 900 + 8 + 116 = 1024
    // and just fit, with length words at 900 and 920.
    if (offset + 8 + bytes <= kBlock) {
        u8* block = mpSlots[mWritePosition / kBlock];
        assert(block != nullptr && "write into unreserved room");
        u8* at = block + offset;
        std::memcpy(at, &firstSize, sizeof(firstSize));
        if (firstSize > 0)
            copyShort(at + 4, first, firstSize);
        at += 4 + firstSize;
        std::memcpy(at, &secondSize, sizeof(secondSize));
        if (secondSize > 0)
            copyShort(at + 4, second, secondSize);
        advanceWrite(static_cast<u32>(8 + bytes));
    } else {
        writeMessage(first, firstSize);
        writeMessage(second, secondSize);
    }
    addCount(2);
    return true;
}

// Messages have no link back, so a smaller index restarts from the first message, while an equal
// or larger one goes on from the cursor. With payloads of 10, 0 and 7 bytes from position 0,
// seek(2) walks 0, 14, 18 and returns 7.
s32 BlockQueue::seek(s32 index) {
    if (index < 0 || index >= count()) {
        dropCursor();
        return -1;
    }
    if (index < mCursorIndex)
        dropCursor();
    if (mCursorIndex < 0) {
        mCursorIndex = 0;
        mCursorPosition = mReadPosition;
        mCursorLength = readWord(mCursorPosition);
    }
    while (mCursorIndex != index) {
        mCursorPosition = wrapPosition(mCursorPosition + mCursorLength + 4);
        mCursorLength = readWord(mCursorPosition);
        ++mCursorIndex;
    }
    return static_cast<s32>(mCursorLength);
}

bool BlockQueue::peek(void* destination, u32* length) {
    if (mCursorIndex < 0 || length == nullptr)
        return false;
    *length = std::min(*length, mCursorLength);
    readAt(destination, *length, mCursorPosition + 4);
    return true;
}

bool BlockQueue::streamCurrent(DvStream* stream) {
    if (mCursorIndex < 0)
        return false;
    streamAt(stream, mCursorLength, mCursorPosition + 4);
    return true;
}

bool BlockQueue::overwrite(const void* source, const u32* length) {
    if (mCursorIndex < 0 || length == nullptr)
        return false;
    // Checked against the length word in the ring. That word is left alone, so a shorter overwrite
    // keeps the message's size and its remaining bytes.
    if (readWord(mCursorPosition) < *length)
        return false;
    if (*length > 0)
        writeAt(source, *length, mCursorPosition + 4);
    return true;
}

// The copy comes before the read position moves, and the whole payload is passed even if less was
// copied: a 50-byte message read into room for 20 moves the position by 54.
bool BlockQueue::pop(void* destination, u32* length) {
    if (count() == 0 || seek(0) < 0)
        return false;
    const u32 payload = mCursorLength;
    u32 copied = length != nullptr ? std::min(*length, payload) : 0;
    readAt(destination, copied, mCursorPosition + 4);
    if (length != nullptr)
        *length = copied;
    consume(nullptr, payload + 4);
    addCount(-1);
    dropCursor();
    return true;
}

bool BlockQueue::drop() {
    if (count() == 0)
        return false;
    // The length word and, when all of it is stored, the payload, passed in one step: the head
    // of a queue is dropped once for every message it ever held.
    const u32 stored = length();
    if (stored >= 4) {
        const u32 payload = readWord(mReadPosition);
        // Comparing stored - 4 with the payload avoids a sum that could wrap. With 10 bytes stored
        // and a length word of 3, the position moves by 7.
        mReadPosition = wrapPosition(mReadPosition + (stored - 4 >= payload ? 4 + payload : 4));
    }
    addCount(-1);
    dropCursor();
    return true;
}

// The owner's figures must be exact: messages of 10 and 6 bytes take 24. A wrong total would leave
// the read position inside a message.
void BlockQueue::dropFront(s32 messages, u32 bytes) {
    assert(messages <= count() && bytes <= length() && "dropping more than is stored");
    mReadPosition = wrapPosition(mReadPosition + bytes);
    addCount(-messages);
    dropCursor();
}

void BlockQueue::clear() {
    // Zeroed before the blocks go back, so a thread polling count() stops seeing messages first.
    __atomic_store_n(&mCount, 0, __ATOMIC_RELEASE);
    dropCursor();
    mCursorPosition = 0;
    mReadPosition = mWritePosition;
    reserve(0);
}

} // namespace nNetwork
