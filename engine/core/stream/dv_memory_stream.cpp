/*
 * Reads and writes by copying at mPosition in one contiguous buffer, with mSize as the limit for
 * both. The mode bits decide what is allowed, and the owns bit lets write and reserve replace the
 * buffer through regrow. A pointer taken from getBuffer is therefore stale after either of them
 * grows the stream, and after close.
 */
#include "engine/core/stream/dv_memory_stream.h"

#include "engine/core/memory/allocator.h"

#include <algorithm>
#include <cstring>

DV_DEFINE_CLASS(DvMemoryStream)

namespace {

constexpr u32 kMemoryBufferAlignment = 16;
constexpr u32 kFlagOverflow = 0x1;
// The stream allocated the buffer itself: it frees it whatever the mode says about growing.
constexpr u32 kFlagAllocated = 0x2;

} // namespace

DvMemoryStream::DvMemoryStream()
    : DvMemoryStream(kDefaultCapacity, kModeWritable | kModeOwnsBuffer, nullptr) {}

DvMemoryStream::DvMemoryStream(u32 capacity, u32 mode, DvAllocator* allocator)
    : mMode(mode), mpAllocator(allocator ? allocator : allocatorTableEntry(kMemTemporary)) {
    mpBuffer = static_cast<u8*>(mpAllocator->allocate(capacity, kMemoryBufferAlignment));
    // After a refused allocation the buffer is null, so the stream is neither readable nor
    // writable.
    mSize = mpBuffer ? capacity : 0;
    mFlags |= kFlagAllocated;
}

DvMemoryStream::DvMemoryStream(void* buffer, u32 size, u32 mode)
    : mpBuffer(static_cast<u8*>(buffer)), mSize(size), mMode(size != 0 ? mode & ~kModeOwnsBuffer : mode),
      mpAllocator(allocatorTableEntry(kMemTemporary)) {}

DvMemoryStream::~DvMemoryStream() {
    close();
}

bool DvMemoryStream::isReadable() {
    return (mMode & kModeReadable) != 0 && mpBuffer != nullptr && mSize != 0;
}

bool DvMemoryStream::isWritable() {
    // The owns bit alone is enough to allow writing.
    return (mMode & (kModeWritable | kModeOwnsBuffer)) != 0 && mpBuffer != nullptr;
}

bool DvMemoryStream::isSeekable() {
    return true;
}

bool DvMemoryStream::isAsync() {
    return false;
}

u32 DvMemoryStream::tell() {
    return mPosition;
}

void DvMemoryStream::close() {
    if (((mMode & kModeOwnsBuffer) != 0 || (mFlags & kFlagAllocated) != 0) && mpBuffer)
        freeToOwner(mpAllocator, mpBuffer);
    // Cleared so that the destructor's close, coming after an explicit one, frees nothing twice.
    mpBuffer = nullptr;
    mPosition = 0;
    mSize = 0;
}

u32 DvMemoryStream::read(void* buffer, u32 size) {
    if (!isReadable() || mPosition >= mSize || size == 0)
        return 0;
    const u32 count = std::min(size, mSize - mPosition);
    std::memcpy(buffer, mpBuffer + mPosition, count);
    mPosition += count;
    return count;
}

u32 DvMemoryStream::readAsync(void* buffer, u32 size) {
    return read(buffer, size);
}

bool DvMemoryStream::regrow(u32 capacity) {
    u8* grown = static_cast<u8*>(mpAllocator->allocate(capacity, kMemoryBufferAlignment));
    if (!grown)
        return false;
    if (mpBuffer) {
        // A write that grows replaces everything from the position to beyond the old size, so only
        // the bytes before the position are needed. A reserve that grows keeps no more than those
        // either.
        std::memcpy(grown, mpBuffer, std::min(mPosition, mSize));
        freeToOwner(mpAllocator, mpBuffer);
    }
    mpBuffer = grown;
    mSize = capacity;
    mFlags |= kFlagAllocated;
    return true;
}

u32 DvMemoryStream::write(const void* buffer, u32 size) {
    if (!isWritable() || size == 0)
        return 0;
    // In 64 bits, so a position near the 32-bit limit cannot wrap to a small end and pass the
    // check.
    const u64 end = static_cast<u64>(mPosition) + size;
    if (end > mSize) {
        bool grown = false;
        if ((mMode & kModeOwnsBuffer) != 0 && end <= 0xFFFFFFFFu) {
            u64 capacity = mSize != 0 ? mSize : kDefaultCapacity;
            while (capacity < end)
                capacity *= 2;
            // With capacity 4096, position 4000 and 10000 bytes to write, end is 14000 and the
            // doubling goes 8192, 16384. Doubling 0x80000000 leaves the 32-bit range, so the
            // result is capped, which still covers end.
            grown = regrow(static_cast<u32>(std::min<u64>(capacity, 0xFFFFFFFFu)));
        }
        if (!grown) {
            // Nothing in the class clears this bit, not even close.
            mFlags |= kFlagOverflow;
            return 0;
        }
    }
    std::memcpy(mpBuffer + mPosition, buffer, size);
    mPosition += size;
    return size;
}

void DvMemoryStream::reserve(u32 size) {
    if ((mMode & kModeOwnsBuffer) != 0 && mSize < size)
        regrow(size);
}

u32 DvMemoryStream::getSize() {
    return mSize;
}

u32 DvMemoryStream::seek(s32 offset, u32 whence) {
    s64 target = 0;
    switch (whence) {
    case kSeekBegin:
        target = offset;
        break;
    case kSeekCurrent:
        target = static_cast<s64>(mPosition) + offset;
        break;
    case kSeekEnd:
        // A negative offset would count past the end.
        target = offset > static_cast<s64>(mSize) ? 0 : static_cast<s64>(mSize) - std::max<s32>(offset, 0);
        break;
    default:
        return 0;
    }
    // Out-of-range targets stop at the edge: position 90 plus 20 in a size of 100 gives 100, where
    // an owning stream's next write grows the buffer.
    mPosition = static_cast<u32>(std::clamp<s64>(target, 0, mSize));
    return mPosition;
}

u8* DvMemoryStream::getBuffer() {
    return mpBuffer;
}

bool DvMemoryStream::hasOverflowed() {
    return (mFlags & kFlagOverflow) != 0;
}
