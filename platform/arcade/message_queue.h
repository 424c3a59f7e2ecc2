#pragma once

#include "port/sys/sync.h"
#include "port/sys/types.h"

#include <memory>

// A ring of owned messages with its own lock; holds capacity - 1 of them. Messages are pushed
// at the front and the oldest sits at the back. Any thread; each call is atomic.
class MessageQueue {
public:
    explicit MessageQueue(u32 capacity);
    MessageQueue(const MessageQueue&) = delete;
    MessageQueue& operator=(const MessageQueue&) = delete;

    // Copies `size` bytes into a buffer of size + 1 whose last byte is 0. False (nothing
    // stored) when full, or for an empty message.
    bool pushFront(const void* bytes, u32 size);
    // Stores the message as the oldest one.
    bool pushBack(const void* bytes, u32 size);
    // The oldest (back) or newest (front) message and its size; null when empty. The bytes
    // stay valid until that message is taken.
    const u8* peekBack(u32* size);
    const u8* peekFront(u32* size);
    // Release the oldest or newest message; false when empty.
    bool takeBack();
    bool takeFront();
    u32 count();
    u32 capacity() const { return mCapacity; }

private:
    struct Entry {
        u32 size = 0;
        std::unique_ptr<u8[]> bytes;
    };
    static std::unique_ptr<u8[]> copyOf(const void* bytes, u32 size);
    u32 countLocked() const { return (mBack + mCapacity - mFront) % mCapacity; }

    std::unique_ptr<Entry[]> mEntries;
    u32 mCapacity;
    u32 mFront = 0; // a push moves it back by one and stores there
    u32 mBack = 0;  // one past the oldest message
    // Guards the entries and both indices.
    port::CriticalSection mLock;
};
