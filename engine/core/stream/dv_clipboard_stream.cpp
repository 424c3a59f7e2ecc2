/*
 * Holds text in one growing buffer and moves a position through it, with a state that gates the
 * calls: read needs the reading state, write and reserve the writing state. The size is the
 * readable length in the first and the capacity in the second, so write compares against it to
 * decide when regrow must replace the buffer. Both opens refuse, so nothing here leaves the closed
 * state.
 */
#include "engine/core/stream/dv_clipboard_stream.h"

#include "engine/core/memory/allocator.h"

#include <algorithm>
#include <cstring>

DV_DEFINE_CLASS(DvClipboardStream)

namespace {

constexpr u32 kClipboardAlignment = 16;
// Where an empty buffer starts doubling from.
constexpr u32 kFirstCapacity = 256;

} // namespace

DvClipboardStream::~DvClipboardStream() {
    close();
}

bool DvClipboardStream::openForReading(u32) {
    return false;
}

bool DvClipboardStream::openForWriting(u32, u32) {
    return false;
}

bool DvClipboardStream::isReadable() {
    return mState == kStateReading && mpBuffer != nullptr;
}

bool DvClipboardStream::isWritable() {
    return mState == kStateWriting && mpBuffer != nullptr;
}

bool DvClipboardStream::isSeekable() {
    return true;
}

bool DvClipboardStream::isAsync() {
    return false;
}

u32 DvClipboardStream::tell() {
    return mPosition;
}

u32 DvClipboardStream::getSize() {
    return mSize;
}

void DvClipboardStream::close() {
    // With no clipboard to take it, collected text goes with the buffer.
    if (mpBuffer)
        freeToOwner(allocatorTableEntry(kMemTemporary), mpBuffer);
    mpBuffer = nullptr;
    mPosition = 0;
    mFormat = 0;
    mSize = 0;
    mState = kStateClosed;
}

u32 DvClipboardStream::read(void* buffer, u32 size) {
    // A relative seek can leave the position past the end, so this test must come before the
    // subtraction below, which would wrap.
    if (!isReadable() || mPosition >= mSize || size == 0)
        return 0;
    const u32 count = std::min(size, mSize - mPosition);
    std::memcpy(buffer, mpBuffer + mPosition, count);
    mPosition += count;
    return count;
}

bool DvClipboardStream::regrow(u32 capacity) {
    u8* grown = static_cast<u8*>(allocatorTableEntry(kMemTemporary)->allocate(capacity, kClipboardAlignment));
    if (!grown)
        return false;
    // A position moved past the old capacity leaves a gap: it reads as zeros.
    const u32 kept = std::min({mPosition, mSize, capacity});
    // Bytes at or past the position are not carried over. In write that loses nothing: it grows
    // only when the new bytes reach the old end, so they cover that range.
    if (mpBuffer) {
        std::memcpy(grown, mpBuffer, kept);
        freeToOwner(allocatorTableEntry(kMemTemporary), mpBuffer);
    }
    std::memset(grown + kept, 0, capacity - kept);
    mpBuffer = grown;
    mSize = capacity;
    return true;
}

u32 DvClipboardStream::write(const void* buffer, u32 size) {
    if (!isWritable() || size == 0)
        return 0;
    const u64 end = static_cast<u64>(mPosition) + size;
    // With capacity 256 and position 200, writing 56 bytes ends at 256 and leaves no spare byte,
    // so the capacity doubles to 512; 55 bytes would still fit.
    if (end >= mSize) {
        // The terminator needs one byte beyond the text.
        if (end >= 0xFFFFFFFFu)
            return 0;
        u64 capacity = mSize != 0 ? mSize : kFirstCapacity;
        while (end >= capacity)
            capacity *= 2;
        // Doubling 0x80000000 no longer fits 32 bits and is cut to 0xFFFFFFFF, which still exceeds
        // the end accepted above.
        if (!regrow(static_cast<u32>(std::min<u64>(capacity, 0xFFFFFFFFu))))
            return 0;
    }
    std::memcpy(mpBuffer + mPosition, buffer, size);
    mPosition += size;
    return size;
}

void DvClipboardStream::reserve(u32 size) {
    if (mState == kStateWriting && mSize < size)
        regrow(size);
}

u32 DvClipboardStream::seek(s32 offset, u32 whence) {
    switch (whence) {
    case kSeekBegin:
        mPosition = offset < 0 ? 0 : std::min(static_cast<u32>(offset), mSize);
        break;
    case kSeekCurrent:
        mPosition = static_cast<u32>(std::clamp<s64>(static_cast<s64>(mPosition) + offset, 0, 0xFFFFFFFFu));
        break;
    case kSeekEnd:
        // The offset counts back from the end: 10 in a size of 100 gives 90.
        if (offset < 0)
            mPosition = mSize;
        else
            mPosition = static_cast<u32>(offset) <= mSize ? mSize - static_cast<u32>(offset) : 0;
        break;
    default:
        return 0;
    }
    return mPosition;
}
