#pragma once

#include "port/sys/types.h"

#include <cstddef>

class DvStream;

// Buffered little-endian reading from a DvStream (not owned). Typed values are taken from the
// buffer in place; the stream is called only to refill it, and large reads go past the buffer.
//
// The reader never reads past the data the stream has: a value, string or skip that the end of
// the data cuts short gives 0 (a zero vector, a short count, a string that ends there) and sets
// hasReadPastEnd, which stays set. A value cut in two by the end of the data is consumed as far
// as the data goes and reads as 0.
//
// One thread at a time. The destructor leaves the stream at the reader's logical position.
class StreamReader {
public:
    // The buffer (at least kMinimumBufferSize bytes, alignment 128) comes from the TEMPORARY
    // category's allocator. `stream` must outlive the reader.
    StreamReader(DvStream* stream, u32 bufferSize);
    // Frees the buffer and seeks the stream back by the bytes read ahead.
    virtual ~StreamReader();
    StreamReader(const StreamReader&) = delete;
    StreamReader& operator=(const StreamReader&) = delete;

    virtual u16 readU16();
    virtual u32 readU32();
    virtual u64 readU64();
    virtual s16 readS16();
    virtual s32 readS32();
    virtual s64 readS64();
    virtual f32 readF32();
    virtual f64 readF64();
    // Three floats into out[0..2].
    virtual void readVector3(f32* out);
    // Four floats into out[0..3].
    virtual void readVector4(f32* out);

    u8 readU8();
    // Bytes delivered into `buffer`, fewer than `size` only at the end of the data.
    u32 read(void* buffer, u32 size);
    // Reads up to and including a NUL. Keeps at most capacity - 1 characters (the rest of the
    // string is consumed), ends `buffer` with a NUL when capacity is not 0 and returns the count
    // kept.
    u32 readString(char* buffer, u32 capacity);
    void skip(u32 count);
    // Skips to the next multiple of `n` (nothing for 0).
    void align(u32 n);
    // The logical position: the stream's position less the bytes read ahead.
    u32 tell();
    // As the stream's seek; from the current position counts from the logical position. Empties
    // the buffer and returns the stream's result. On a stream that cannot seek, a seek forward
    // skips the bytes between and returns the new logical position.
    u32 seek(s32 offset, u32 whence);
    void flushUnderlyingStream();

    // Set once a read asked for more than the data had.
    bool hasReadPastEnd() const { return mReadPastEnd; }
    DvStream* stream() const { return mpStream; }
    // Bytes the stream holds past the logical position, or the largest count when it cannot seek
    // (a short read then tells).
    u64 bytesLeft();

    // The smallest buffer: room for a four-float vector.
    static constexpr u32 kMinimumBufferSize = 16;

    // Readers made with new come from the GLOBAL category's allocator (null when it has no memory).
    static void* operator new(std::size_t size) noexcept;
    static void operator delete(void* p);

protected:
    // Moves the unread bytes to the front and fills the rest of the buffer from the stream. True
    // when the buffer then holds any byte.
    bool refill();

private:
    // True when at least `width` unread bytes are there (refilling as needed); otherwise the rest
    // of the data is consumed and the end is noted.
    bool ensure(u32 width);
    // The next `width` bytes; only after ensure(width).
    const u8* take(u32 width);

    DvStream* mpStream;
    u8* mpBuffer = nullptr;
    u32 mOffset = 0;
    u32 mEnd = 0;
    u32 mBufferSize = 0;
    bool mReadPastEnd = false;
};
