/*
 * Serves typed little-endian reads out of one buffer that is topped up from the stream. The unread
 * bytes run from mOffset up to mEnd, and the stream itself stands at the byte matching mEnd, so it
 * is ahead of the caller by mEnd - mOffset. Fixed-width reads call ensure, which refills as
 * needed, and then take; the byte-wise readers refill once the buffer is drained. Whatever moves
 * the stream directly has to empty the buffer as well, because tell and the destructor work from
 * that distance.
 */
#include "engine/core/stream/stream_reader.h"

#include "engine/core/memory/allocator.h"
#include "engine/core/stream/dv_stream.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <limits>

namespace {

constexpr u32 kReadBufferAlignment = 128;

// Putting the value together byte by byte makes the result independent of the host's byte order
// and of the alignment of `p`.
u16 loadU16(const u8* p) {
    return static_cast<u16>(p[0] | (p[1] << 8));
}

u32 loadU32(const u8* p) {
    return static_cast<u32>(p[0]) | (static_cast<u32>(p[1]) << 8) | (static_cast<u32>(p[2]) << 16) |
           (static_cast<u32>(p[3]) << 24);
}

u64 loadU64(const u8* p) {
    return static_cast<u64>(loadU32(p)) | (static_cast<u64>(loadU32(p + 4)) << 32);
}

} // namespace

StreamReader::StreamReader(DvStream* stream, u32 bufferSize) : mpStream(stream) {
    assert(stream != nullptr);
    const u32 size = std::max(bufferSize, kMinimumBufferSize);
    mpBuffer = static_cast<u8*>(allocatorTableEntry(kMemTemporary)->allocate(size, kReadBufferAlignment));
    // Without a buffer the reader still reads straight from the stream, and typed reads give 0.
    mBufferSize = mpBuffer ? size : 0;
}

StreamReader::~StreamReader() {
    const u32 unread = mEnd - mOffset;
    if (mpBuffer)
        freeToOwner(allocatorTableEntry(kMemTemporary), mpBuffer);
    if (unread != 0)
        mpStream->seek(-static_cast<s32>(unread), DvStream::kSeekCurrent);
}

// Because this is noexcept, a new expression checks the result for null and skips the constructor
// when there is no memory.
void* StreamReader::operator new(std::size_t size) noexcept {
    return allocatorTableEntry(kMemGlobal)->allocate(static_cast<u32>(size), 16);
}

void StreamReader::operator delete(void* p) {
    freeToOwner(allocatorTableEntry(kMemGlobal), p);
}

// A true result does not mean that new bytes came: leftovers alone also give true. Callers
// therefore either call this with nothing unread or compare the counts themselves, as ensure does.
// With 3 bytes left of a 16-byte buffer, those 3 move to the front and 13 are asked for.
bool StreamReader::refill() {
    const u32 unread = mEnd - mOffset;
    if (unread != 0 && mOffset != 0)
        std::memmove(mpBuffer, mpBuffer + mOffset, unread);
    mOffset = 0;
    mEnd = unread;
    // Always the whole free part of the buffer: a stream that gave a short piece once may give
    // more later, and a short fill must not shrink every fill after it.
    const u32 room = mBufferSize - unread;
    if (room != 0)
        mEnd += std::min(mpStream->read(mpBuffer + unread, room), room);
    return mEnd != 0;
}

// `width` must fit the smallest buffer, or a full buffer could never satisfy it; the widest caller
// asks for 16.
bool StreamReader::ensure(u32 width) {
    while (mEnd - mOffset < width) {
        const u32 before = mEnd - mOffset;
        refill();
        // The stream may deliver in small pieces, so refilling goes on while the unread count
        // grows. No growth means the end of the data, or no buffer, and without this test the loop
        // would not finish.
        if (mEnd - mOffset == before)
            break;
    }
    if (mEnd - mOffset >= width)
        return true;
    mOffset = mEnd;
    mReadPastEnd = true;
    return false;
}

// The pointer leads into the buffer and holds only until the next refill, so callers decode the
// bytes at once.
const u8* StreamReader::take(u32 width) {
    const u8* p = mpBuffer + mOffset;
    mOffset += width;
    return p;
}

u16 StreamReader::readU16() {
    return ensure(2) ? loadU16(take(2)) : 0;
}

u32 StreamReader::readU32() {
    return ensure(4) ? loadU32(take(4)) : 0;
}

u64 StreamReader::readU64() {
    return ensure(8) ? loadU64(take(8)) : 0;
}

s16 StreamReader::readS16() {
    return static_cast<s16>(readU16());
}

s32 StreamReader::readS32() {
    return static_cast<s32>(readU32());
}

s64 StreamReader::readS64() {
    return static_cast<s64>(readU64());
}

f32 StreamReader::readF32() {
    return std::bit_cast<f32>(readU32());
}

f64 StreamReader::readF64() {
    return std::bit_cast<f64>(readU64());
}

void StreamReader::readVector3(f32* out) {
    // All twelve bytes are secured first, so a vector cut short comes out as zeros and not half
    // filled.
    if (!ensure(12)) {
        out[0] = out[1] = out[2] = 0.0f;
        return;
    }
    const u8* p = take(12);
    for (int i = 0; i < 3; ++i)
        out[i] = std::bit_cast<f32>(loadU32(p + 4 * i));
}

void StreamReader::readVector4(f32* out) {
    if (!ensure(16)) {
        out[0] = out[1] = out[2] = out[3] = 0.0f;
        return;
    }
    const u8* p = take(16);
    for (int i = 0; i < 4; ++i)
        out[i] = std::bit_cast<f32>(loadU32(p + 4 * i));
}

u8 StreamReader::readU8() {
    if (mOffset == mEnd && !refill()) {
        mReadPastEnd = true;
        return 0;
    }
    return mpBuffer[mOffset++];
}

// A request smaller than the unread part is a plain copy. Otherwise the buffer is drained and the
// rest goes straight into the caller's memory: with 10 bytes unread and a size of 100, 10 are
// copied and 90 come from the stream.
u32 StreamReader::read(void* buffer, u32 size) {
    u8* out = static_cast<u8*>(buffer);
    const u32 unread = mEnd - mOffset;
    if (unread > size) {
        std::memcpy(out, mpBuffer + mOffset, size);
        mOffset += size;
        return size;
    }
    if (unread != 0)
        std::memcpy(out, mpBuffer + mOffset, unread);
    // Emptied before the direct reads, so that the refill below starts at the front and keeps no
    // bytes already delivered.
    mOffset = 0;
    mEnd = 0;
    u32 done = unread;
    while (done < size) {
        const u32 got = std::min(mpStream->read(out + done, size - done), size - done);
        if (got == 0)
            break;
        done += got;
    }
    refill();
    if (done < size)
        mReadPastEnd = true;
    return done;
}

u32 StreamReader::readString(char* buffer, u32 capacity) {
    u32 kept = 0;
    for (;;) {
        if (mOffset == mEnd && !refill()) {
            mReadPastEnd = true;
            break;
        }
        const u8 c = mpBuffer[mOffset++];
        if (c == 0)
            break;
        // The test leaves room for the NUL: with capacity 4, "hello" is stored as "hel", 3 is
        // returned and all six bytes are consumed. With capacity 0 nothing is stored.
        if (kept + 1 < capacity)
            buffer[kept++] = static_cast<char>(c);
    }
    if (capacity != 0)
        buffer[kept] = '\0';
    return kept;
}

// Works by consuming buffered bytes and never seeks, which is why seek can use it on streams that
// cannot.
void StreamReader::skip(u32 count) {
    while (count != 0) {
        if (mOffset == mEnd && !refill()) {
            mReadPastEnd = true;
            return;
        }
        const u32 step = std::min(count, mEnd - mOffset);
        mOffset += step;
        count -= step;
    }
}

// At position 13 with n = 8 the rest is 5, so 3 bytes are skipped.
void StreamReader::align(u32 n) {
    if (n == 0)
        return;
    const u32 rest = tell() % n;
    if (rest != 0)
        skip(n - rest);
}

u32 StreamReader::tell() {
    return mpStream->tell() + mOffset - mEnd;
}

u32 StreamReader::seek(s32 offset, u32 whence) {
    if (!mpStream->isSeekable() && whence != DvStream::kSeekEnd) {
        // A stream read front to back (an archive member being inflated): a seek ahead is a skip
        // over the bytes between, which the stream's own seek would lose with the buffer.
        const s64 here = tell();
        const s64 target = whence == DvStream::kSeekCurrent ? here + offset : static_cast<s64>(offset);
        // A target behind the logical position cannot be reached by skipping and falls through to
        // the stream's own seek.
        if (target >= here) {
            skip(static_cast<u32>(std::min<s64>(target - here, UINT32_MAX)));
            return tell();
        }
    }
    u32 result = 0;
    // The stream is ahead by the unread bytes, so a relative seek is turned into an absolute one.
    // With the stream at 64 and 40 bytes unread the logical position is 24, and an offset of 10
    // must lead to 34, not 74. tell() needs the old offsets, so they are cleared only afterwards.
    if (whence == DvStream::kSeekCurrent) {
        const s64 target = static_cast<s64>(tell()) + offset;
        result = mpStream->seek(static_cast<s32>(std::clamp<s64>(target, INT32_MIN, INT32_MAX)),
                                DvStream::kSeekBegin);
    } else {
        result = mpStream->seek(offset, whence);
    }
    mOffset = 0;
    mEnd = 0;
    return result;
}

void StreamReader::flushUnderlyingStream() {
    mpStream->flush();
}

u64 StreamReader::bytesLeft() {
    if (!mpStream->isSeekable())
        return std::numeric_limits<u64>::max();
    const u32 size = mpStream->getSize();
    const u32 at = tell();
    return size > at ? size - at : 0;
}
