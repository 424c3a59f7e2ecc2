#pragma once

#include "engine/core/classes/object.h"

class DvAllocator;

// An array of object pointers, the common member type for lists of objects. With mAutoDelete set
// the array owns its elements: removing, clearing and destroying it delete them through their
// virtual destructors. The buffer comes from the allocator of DvArray's own memory category,
// whatever the class of the array object. Not locked: an array belongs to its owner's thread.
//
// Operations that allocate report a failure (the allocator gave no memory, or the size does not fit
// in 32 bits) and then leave the array as it was.
class DvArray : public DvObject {
    DV_DECLARE_CLASS(DvArray)
public:
    // push's answer when the buffer cannot grow.
    static constexpr u32 kNoIndex = 0xFFFFFFFFu;
    // Slots a full buffer grows by on push.
    static constexpr u32 kGrowth = 16;

    // True when `element` may stay after `earlier` (ascending order: element >= earlier).
    using Compare = bool (*)(DvObject* element, DvObject* earlier, void* user);

    DvArray() = default;
    // An owning array deletes its elements; the buffer is freed.
    ~DvArray() override;
    // A copy would share the buffer; assign copies the pointers into a buffer of its own.
    DvArray(const DvArray&) = delete;
    DvArray& operator=(const DvArray&) = delete;

    // "mAutoDelete", "mLength" (transient) and "mpArray", whose resize empties an owning array
    // first, so loading replaces the old elements.
    void registerProperties(DvPropertyList* list) override;

    // Appends `item`, growing a full buffer by kGrowth slots. The index stored at, or kNoIndex.
    u32 push(DvObject* item);
    // A buffer of exactly `capacity` slots (zero-filled past the length). False, and nothing
    // changed, when `capacity` is below the length or no memory is given. Capacity 0 frees the buffer.
    bool reserve(u32 capacity);
    // Growing fills the new slots with null (reserving `count` slots when the buffer is too small);
    // shrinking removes elements from the end one at a time, deleting each owned one. False, and
    // nothing changed, when the buffer cannot grow.
    bool resize(u32 count);
    // Removes the first occurrence of `item` (deleted when owned and not null); the later elements
    // move down. Nothing when absent.
    void remove(DvObject* item);
    // The same for the element at `index`; nothing past the length.
    void removeAt(u32 index);
    // Deletes every non-null element whatever mAutoDelete says (callers test it first), sets the
    // length to 0 and, with `freeBuffer`, frees the buffer (capacity 0).
    void clear(bool freeBuffer);
    // An owning array deletes every element and nulls its slot; any array gets length 0. The
    // buffer stays.
    void clearItems();
    // Makes this array a second view of `other`'s elements: its pointers, in order, in a buffer of
    // exactly their number. The view never owns them (mAutoDelete false), so the elements keep one
    // owner. This array's old elements are deleted when it owned them, except those `other` holds
    // too. Nothing for self-assignment. False, and nothing changed, when no memory is given.
    bool assign(const DvArray& other);
    // Null past the length.
    DvObject* getAt(u32 index) const;
    // Stores `item` when `index` is below the length; the element it replaces is not deleted.
    void setAt(DvObject* item, u32 index);
    // Shell sort with gaps length/2, length/4, ... 1: within a gap an element moves back past the one
    // a gap before it while compare(element, that one, user) is false. Not stable.
    void sort(Compare compare, void* user);

    u32 getLength() const { return mLength; }
    u32 getCapacity() const { return mCapacity; }
    bool isAutoDelete() const { return mAutoDelete; }
    void setAutoDelete(bool autoDelete) { mAutoDelete = autoDelete; }
    // The buffer (null when there is none); valid until the next change of the array.
    DvObject* const* getBuffer() const { return mpArray; }

    // The allocator every array buffer comes from: DvArray's memory category's.
    static DvAllocator* bufferAllocator();

private:
    // The property list's resize: an owning array is emptied before it takes `count` null slots.
    void resizeForLoad(u32 count);
    // A zero-filled buffer of `capacity` slots from bufferAllocator; null for no memory or a size
    // past 32 bits.
    static DvObject** allocateBuffer(u32 capacity);
    static void releaseBuffer(DvObject** buffer);
    void deleteElements();

    u32 mLength = 0;
    u32 mCapacity = 0;
    bool mAutoDelete = false;
    DvObject** mpArray = nullptr;
};

// A DvArray registered as a class of its own: the object comes from its own class's memory
// category, its buffer (like every array's) from DvArray's.
class DvHeapArray : public DvArray {
    DV_DECLARE_CLASS(DvHeapArray)
public:
    DvHeapArray() = default;
};
