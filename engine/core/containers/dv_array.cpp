/*
 * Keeps object pointers in one contiguous buffer and deletes the objects only where mAutoDelete
 * calls for it. push and resize get room through reserve, while assign and resizeForLoad obtain a
 * new buffer before they touch the old contents, so a failed allocation changes nothing. Removal
 * first brings the array into its new state and then runs the element's destructor, which may
 * therefore look at the array.
 */
#include "engine/core/containers/dv_array.h"

#include "engine/core/memory/allocator.h"
#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"

#include <cstring>
#include <utility>

DV_DEFINE_CLASS(DvArray)
DV_DEFINE_CLASS(DvHeapArray)

namespace {

constexpr u32 kSlotSize = static_cast<u32>(sizeof(DvObject*));
// Largest slot count whose size in bytes still fits in a u32. With 8-byte pointers it is 536870911
// slots, or 4294967288 bytes.
constexpr u32 kMaxSlots = 0xFFFFFFFFu / kSlotSize;

// Linear scan; assign runs it once per old element it may delete, so that step costs the product
// of the two lengths.
bool holds(DvObject* const* buffer, u32 length, const DvObject* item) {
    for (u32 i = 0; i < length; ++i) {
        if (buffer[i] == item)
            return true;
    }
    return false;
}

} // namespace

DvAllocator* DvArray::bufferAllocator() {
    return getClassAllocator(&DvArray::sDTI);
}

DvObject** DvArray::allocateBuffer(u32 capacity) {
    if (capacity == 0 || capacity > kMaxSlots)
        return nullptr;
    void* memory = bufferAllocator()->allocate(capacity * kSlotSize, 16);
    if (!memory)
        return nullptr;
    std::memset(memory, 0, static_cast<std::size_t>(capacity) * kSlotSize);
    return static_cast<DvObject**>(memory);
}

void DvArray::releaseBuffer(DvObject** buffer) {
    if (buffer)
        freeToOwner(bufferAllocator(), buffer);
}

DvArray::~DvArray() {
    // clear deletes elements without looking at the flag, so the flag is tested here. Otherwise a
    // view would delete objects it merely refers to.
    if (mAutoDelete)
        clear(true);
    releaseBuffer(mpArray);
    mpArray = nullptr;
    mLength = 0;
    mCapacity = 0;
}

void DvArray::registerProperties(DvPropertyList* list) {
    DvObject::registerProperties(list);
    list->append(DvProperty(this, "mAutoDelete", PropertyType::Bool, 0, &mAutoDelete));
    list->append(DvProperty(this, "mLength", PropertyType::U32,
                            PropertyAttribute::Bookkeeping | PropertyAttribute::Transient, &mLength));
    // Elements are reached through getAt and setAt, so an index past the length reads null and
    // writes nothing.
    list->append(DvProperty(
        this, PropertyType::ClassRef, "mpArray", propertyGetter<PropertyType::ClassRef, &DvArray::getAt>(),
        propertySetter<PropertyType::ClassRef, &DvArray::setAt>(), PropertyAttribute::Array,
        propertyCountGetter<&DvArray::getLength>(), propertyResizer<&DvArray::resizeForLoad>()));
}

u32 DvArray::push(DvObject* item) {
    if (mLength >= mCapacity) {
        // Comparing against kMaxSlots - kGrowth keeps the addition from being tried near the
        // limit, where it could exceed the largest buffer.
        if (mCapacity > kMaxSlots - kGrowth || !reserve(mCapacity + kGrowth))
            return kNoIndex;
    }
    mpArray[mLength] = item;
    return mLength++;
}

bool DvArray::reserve(u32 capacity) {
    if (capacity < mLength)
        return false;
    DvObject** buffer = nullptr;
    if (capacity > 0) {
        buffer = allocateBuffer(capacity);
        if (!buffer)
            return false;
        // An empty array may have a null mpArray, which must not be passed to memcpy even for zero
        // bytes.
        if (mLength > 0)
            std::memcpy(buffer, mpArray, static_cast<std::size_t>(mLength) * kSlotSize);
    }
    releaseBuffer(mpArray);
    mpArray = buffer;
    mCapacity = capacity;
    return true;
}

bool DvArray::resize(u32 count) {
    if (count > mCapacity && !reserve(count))
        return false;
    while (mLength > count) {
        // Shorten first: a deleted element sees the array without itself.
        --mLength;
        DvObject* element = mpArray[mLength];
        mpArray[mLength] = nullptr;
        if (mAutoDelete && element)
            delete element;
    }
    // The nulls are written even within the old capacity, because clearItems on a non-owning array
    // leaves its old pointers in the slots.
    for (; mLength < count; ++mLength)
        mpArray[mLength] = nullptr;
    return true;
}

void DvArray::remove(DvObject* item) {
    for (u32 i = 0; i < mLength; ++i) {
        if (mpArray[i] == item) {
            removeAt(i);
            // Stop here: removeAt has shifted the slots and may have deleted `item`.
            return;
        }
    }
}

void DvArray::removeAt(u32 index) {
    if (index >= mLength)
        return;
    DvObject* element = mpArray[index];
    // Removing index 1 from a, b, c, d gives a, c, d, d; the duplicate at the end is then nulled
    // and lies past the new length.
    for (u32 i = index + 1; i < mLength; ++i)
        mpArray[i - 1] = mpArray[i];
    --mLength;
    mpArray[mLength] = nullptr;
    if (mAutoDelete && element)
        delete element;
}

// Leaves mLength as it is, so callers must set it themselves. Each slot is nulled before its
// element dies, so a destructor reading the array finds null there.
void DvArray::deleteElements() {
    for (u32 i = 0; i < mLength; ++i) {
        DvObject* element = mpArray[i];
        mpArray[i] = nullptr;
        if (element)
            delete element;
    }
}

void DvArray::clear(bool freeBuffer) {
    deleteElements();
    mLength = 0;
    if (freeBuffer) {
        releaseBuffer(mpArray);
        mpArray = nullptr;
        mCapacity = 0;
    }
}

void DvArray::clearItems() {
    if (mAutoDelete)
        deleteElements();
    mLength = 0;
}

bool DvArray::assign(const DvArray& other) {
    if (&other == this)
        return true;
    const u32 length = other.mLength;
    DvObject** buffer = nullptr;
    if (length > 0) {
        buffer = allocateBuffer(length);
        if (!buffer)
            return false;
        std::memcpy(buffer, other.mpArray, static_cast<std::size_t>(length) * kSlotSize);
    }
    // The new contents go in before any old element is deleted, and the old buffer stays allocated
    // until the loop below has read it.
    DvObject** oldBuffer = std::exchange(mpArray, buffer);
    const u32 oldLength = std::exchange(mLength, length);
    const bool ownedOld = std::exchange(mAutoDelete, false);
    mCapacity = length;
    if (ownedOld) {
        // An element the new contents still hold stays alive: deleting it would leave this array
        // (and `other`) pointing at freed memory.
        for (u32 i = 0; i < oldLength; ++i) {
            DvObject* element = oldBuffer[i];
            // With old elements 1, 2, 3 and new contents 4, 2, this deletes 1 and 3 and leaves 2
            // alive, now without an owner in this array.
            if (element && !holds(buffer, length, element))
                delete element;
        }
    }
    releaseBuffer(oldBuffer);
    return true;
}

DvObject* DvArray::getAt(u32 index) const {
    return index < mLength ? mpArray[index] : nullptr;
}

void DvArray::setAt(DvObject* item, u32 index) {
    if (index < mLength)
        mpArray[index] = item;
}

void DvArray::sort(Compare compare, void* user) {
    // Seven elements are sorted with gaps 3 and 1. Length 0 or 1 starts at gap 0, so compare is
    // not called.
    for (u32 gap = mLength / 2; gap > 0; gap /= 2) {
        for (u32 i = gap; i < mLength; ++i) {
            // The test j >= gap comes first because the indices are unsigned: j - gap would wrap
            // around below zero.
            for (u32 j = i; j >= gap && !compare(mpArray[j], mpArray[j - gap], user); j -= gap)
                std::swap(mpArray[j], mpArray[j - gap]);
        }
    }
}

void DvArray::resizeForLoad(u32 count) {
    if (!mAutoDelete) {
        resize(count);
        return;
    }
    if (count == 0) {
        clear(true);
        return;
    }
    // The new buffer is taken first, so an owning array without memory keeps its elements.
    DvObject** buffer = allocateBuffer(count);
    if (!buffer)
        return;
    // Must precede the assignment to mpArray, since clear frees whatever buffer mpArray holds at
    // that moment.
    clear(true);
    mpArray = buffer;
    mCapacity = count;
    mLength = count;
}
