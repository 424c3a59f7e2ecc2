#pragma once

#include "engine/core/memory/allocator.h"
#include "port/sys/sync.h"

#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

// One thread's queue of one kind of deferred request: count, capacity and storage. A full queue grows
// by exactly one element (new storage, copy, old storage released). Elements come from the allocator
// the COLLISION category; a failed growth drops the request and says so.
template <class Element> class ReserveQueueArray {
public:
    ReserveQueueArray() = default;
    virtual ~ReserveQueueArray() { empty(); }
    ReserveQueueArray(const ReserveQueueArray&) = delete;
    ReserveQueueArray& operator=(const ReserveQueueArray&) = delete;

    // Releases the storage; count and capacity 0.
    virtual void empty() {
        destroyElements();
        release(mpData);
        mpData = nullptr;
        mNum = 0;
        mCapacity = 0;
    }

    // Storage for exactly `capacity` elements (the held ones copied over), when it is larger than
    // now. False when the memory cannot be had; the queue then stays as it was.
    bool reserve(u32 capacity) {
        if (capacity <= mCapacity)
            return true;
        auto* next =
            static_cast<Element*>(allocator()->allocate(capacity * static_cast<u32>(sizeof(Element)), 16));
        if (next == nullptr)
            return false;
        for (u32 i = 0; i < mNum; ++i) {
            new (&next[i]) Element(std::move(mpData[i]));
            mpData[i].~Element();
        }
        release(mpData);
        mpData = next;
        mCapacity = capacity;
        return true;
    }

    // False, nothing queued, when the queue cannot grow.
    bool push(const Element& element) {
        if (mNum == mCapacity && !reserve(mCapacity + 1))
            return false;
        new (&mpData[mNum]) Element(element);
        ++mNum;
        return true;
    }

    // Hands the whole content to `other` (emptied first) and leaves this queue without storage.
    void moveTo(ReserveQueueArray& other) {
        other.empty();
        std::swap(mpData, other.mpData);
        std::swap(mNum, other.mNum);
        std::swap(mCapacity, other.mCapacity);
    }

    u32 size() const { return mNum; }
    u32 capacity() const { return mCapacity; }
    Element& operator[](u32 i) { return mpData[i]; }
    const Element& operator[](u32 i) const { return mpData[i]; }

private:
    static DvAllocator* allocator() { return allocatorTableEntry(kMemCollision); }
    void destroyElements() {
        if constexpr (!std::is_trivially_destructible_v<Element>)
            for (u32 i = 0; i < mNum; ++i)
                mpData[i].~Element();
    }
    void release(Element* data) {
        if (data != nullptr)
            allocator()->free(data);
    }

    u32 mNum = 0;
    u32 mCapacity = 0;
    Element* mpData = nullptr;
};
