#pragma once

#include "engine/core/classes/object.h"

class DvStream;

namespace nNetwork {

class BlockPool;

// A byte ring of any length built from pool blocks, through a slot table its owner supplies. The
// byte at position p lies in slot (p / 1024) mod mBlockMax. The slots from the head to the tail
// hold blocks, all others are null. No lock: an owner that shares a buffer between threads locks
// around it.
class BlockBuffer : public DvObject {
    DV_DECLARE_CLASS(BlockBuffer)
public:
    // The pool's block size, BlockPool::kBlockSize.
    static constexpr u32 kBlockBytes = 1024;

    BlockBuffer() = default;
    // Gives every block back to the pool.
    ~BlockBuffer() override;
    BlockBuffer(const BlockBuffer&) = delete;
    BlockBuffer& operator=(const BlockBuffer&) = delete;

    void registerProperties(DvPropertyList* list) override;

    // Takes the pool and the owner's table of `slotCount` slots (all set to null); the positions
    // stay. Owners call it the first time they store something.
    void init(BlockPool* pool, u32 slotCount, u8** slots);

    u32 length() const;
    bool isEmpty() const { return mReadPosition == mWritePosition; }

    // Makes room for `extra` more bytes at the write position, first from its own consumed blocks,
    // then from the pool; gives back the blocks it cannot reuse, and every block once it is empty
    // and asked for no room. False when never initialised, at its limit (the buffer never holds
    // (mBlockMax - 2) x 1024 bytes or more) or when the pool runs dry (blocks already taken stay).
    bool reserve(u32 extra);
    // Room for `count` messages of `bytes` payload in all, each with its 4-byte length word.
    bool reserveMessages(u32 bytes, u32 count);

    // Copies between memory and the ring at `position`, in pieces that end at block ends. Neither
    // moves a position nor takes blocks: the caller has reserved them.
    void writeAt(const void* source, u32 size, u32 position);
    void readAt(void* destination, u32 size, u32 position) const;
    void streamAt(DvStream* stream, u32 size, u32 position) const;

    // Takes `size` bytes from the read position (into `destination` when given). False, and nothing
    // taken, when fewer are stored. Consumed blocks go back at the next reserve.
    bool consume(void* destination, u32 size);

    u32 blockMax() const { return mBlockMax; }
    u32 headSlot() const { return mHeadSlot; }
    u32 tailSlot() const { return mTailSlot; }
    u32 readPosition() const { return mReadPosition; }
    u32 writePosition() const { return mWritePosition; }
    // Slots that hold a block.
    u32 heldBlocks() const;

protected:
    static u32 wrapBelow(u32 value, u32 limit) {
        if (value < limit)
            return value;
        value -= limit;
        return value < limit ? value : value % limit;
    }
    // Bytes the ring spans: mBlockMax x 1024.
    u32 span() const { return mBlockMax * kBlockBytes; }
    // position mod span() and slot mod mBlockMax. The ring's steps land at most one lap past the
    // end, so those wrap by a subtraction; the division runs only for anything further.
    u32 wrapPosition(u32 position) const { return wrapBelow(position, span()); }
    u32 wrapSlot(u32 slot) const { return wrapBelow(slot, mBlockMax); }
    void advanceWrite(u32 size);
    // Whether `extra` more bytes fit the blocks held as they stand; reserve's whole work otherwise.
    bool fitsHeldBlocks(u32 extra) const;
    bool reserveBlocks(u32 extra);
    // Appends the buffer's two entries.
    void registerBufferProperties(DvPropertyList* list);

    BlockPool* mpPool = nullptr;
    u8** mpSlots = nullptr;
    u32 mBlockMax = 0;
    u32 mHeadSlot = 0;
    u32 mTailSlot = 0;
    u32 mReadPosition = 0;
    u32 mWritePosition = 0;
};

// A buffer of messages, each a u32 length (little-endian) and its bytes, with no padding. A cursor
// stands on one message for peek, streamCurrent and overwrite; moving it forwards never rescans.
// mCount alone is stored atomically, so another thread may read whether messages wait; its writers
// are serialised like every other change (one thread, or the owner's lock), so a plain
// read-and-store needs no interlocked step.
class BlockQueue : public BlockBuffer {
    DV_DECLARE_CLASS(BlockQueue)
public:
    BlockQueue() = default;
    ~BlockQueue() override = default;

    void registerProperties(DvPropertyList* list) override;

    // Appends one message; false, and the queue unchanged, when there is no room. A null `data`
    // is refused unless `size` is 0: a length word without its bytes would break the queue.
    bool push(const void* data, u32 size);
    // Appends two messages that belong together as one reserve and one count step: both or
    // neither. Null data is refused as in push, before anything is reserved.
    bool pushPair(const void* first, u32 firstSize, const void* second, u32 secondSize);
    // Puts the cursor on message `index` and returns its payload length; -1 (and no cursor) for an
    // index outside the queue.
    s32 seek(s32 index);
    // The cursor message's first min(*length, payload) bytes; *length becomes that count.
    bool peek(void* destination, u32* length);
    // The whole cursor payload into the stream.
    bool streamCurrent(DvStream* stream);
    // Replaces the cursor message's first *length bytes; false, and nothing written, when it is
    // shorter than that.
    bool overwrite(const void* source, const u32* length);
    // Removes the first message, giving up to *length of its bytes (*length becomes the count; a
    // longer payload loses its tail).
    bool pop(void* destination, u32* length);
    // Removes the first message.
    bool drop();
    // Removes the first `messages` messages, which its owner knows to take `bytes` bytes with
    // their length words: one step, nothing read.
    void dropFront(s32 messages, u32 bytes);
    // Removes every message and gives the blocks back.
    void clear();

    s32 count() const { return __atomic_load_n(&mCount, __ATOMIC_ACQUIRE); }
    s32 cursorIndex() const { return mCursorIndex; }

    // Where the cursor stands, to come back to without walking from the first message. Valid
    // until a message is removed.
    struct Cursor {
        s32 index = -1;
        u32 position = 0;
        u32 length = 0;
    };
    Cursor cursor() const { return Cursor{mCursorIndex, mCursorPosition, mCursorLength}; }
    void restoreCursor(const Cursor& cursor) {
        mCursorIndex = cursor.index;
        mCursorPosition = cursor.position;
        mCursorLength = cursor.length;
    }

private:
    u32 readWord(u32 position) const;
    // Writes one message's length word and bytes at the write position; the room is reserved.
    void writeMessage(const void* data, u32 size);
    void dropCursor() { mCursorIndex = -1; }
    void addCount(s32 change) { __atomic_store_n(&mCount, mCount + change, __ATOMIC_RELEASE); }

    s32 mCount = 0;
    s32 mCursorIndex = -1;
    u32 mCursorPosition = 0;
    u32 mCursorLength = 0;
};

} // namespace nNetwork
