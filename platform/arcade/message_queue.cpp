/*
 * Keeps copies of messages in a circular array and takes the lock anew in each push, peek, take
 * and count. Equal indices mean empty, so one slot stays unused to tell a full ring from an empty
 * one. A peeked pointer outlives the lock, so callers that peek and then take need a lock of their
 * own if several threads take.
 */
#include "platform/arcade/message_queue.h"

#include <cassert>
#include <cstring>

MessageQueue::MessageQueue(u32 capacity) : mEntries(new Entry[capacity]), mCapacity(capacity) {
    // With capacity 1 the full test would hold for an empty ring, and nothing could be stored.
    assert(capacity >= 2);
}

std::unique_ptr<u8[]> MessageQueue::copyOf(const void* bytes, u32 size) {
    // Widened first so that the largest size does not wrap to 0 when the extra byte is added.
    std::unique_ptr<u8[]> copy(new u8[static_cast<size_t>(size) + 1]());
    std::memcpy(copy.get(), bytes, size);
    return copy;
}

bool MessageQueue::pushFront(const void* bytes, u32 size) {
    if (size == 0 || !bytes)
        return false;
    port::ScopedLock lock(mLock);
    if (countLocked() == mCapacity - 1)
        return false;
    // Adding mCapacity keeps the unsigned step back from wrapping: with 8 slots the first push
    // goes from 0 to slot 7, and the count becomes (0 + 8 - 7) % 8 = 1.
    mFront = (mFront + mCapacity - 1) % mCapacity;
    mEntries[mFront] = Entry{size, copyOf(bytes, size)};
    return true;
}

bool MessageQueue::pushBack(const void* bytes, u32 size) {
    if (size == 0 || !bytes)
        return false;
    port::ScopedLock lock(mLock);
    if (countLocked() == mCapacity - 1)
        return false;
    mEntries[mBack] = Entry{size, copyOf(bytes, size)};
    mBack = (mBack + 1) % mCapacity;
    return true;
}

const u8* MessageQueue::peekBack(u32* size) {
    port::ScopedLock lock(mLock);
    if (countLocked() == 0)
        return nullptr;
    const Entry& entry = mEntries[(mBack + mCapacity - 1) % mCapacity];
    *size = entry.size;
    return entry.bytes.get();
}

const u8* MessageQueue::peekFront(u32* size) {
    port::ScopedLock lock(mLock);
    if (countLocked() == 0)
        return nullptr;
    const Entry& entry = mEntries[mFront];
    *size = entry.size;
    return entry.bytes.get();
}

bool MessageQueue::takeBack() {
    port::ScopedLock lock(mLock);
    if (countLocked() == 0)
        return false;
    mBack = (mBack + mCapacity - 1) % mCapacity;
    // Overwriting the entry frees its bytes, so a pointer that a peek gave for this message is
    // dead from here on.
    mEntries[mBack] = Entry{};
    return true;
}

bool MessageQueue::takeFront() {
    port::ScopedLock lock(mLock);
    if (countLocked() == 0)
        return false;
    mEntries[mFront] = Entry{};
    mFront = (mFront + 1) % mCapacity;
    return true;
}

u32 MessageQueue::count() {
    port::ScopedLock lock(mLock);
    return countLocked();
}
