#pragma once

#include "engine/core/classes/object.h"

// The engine's byte-stream interface: loaders and savers read and write through it without
// knowing where the bytes live. Streams never raise errors of their own: an unreadable,
// unwritable or missing target answers 0 or false. A stream belongs to one thread at a time.
//
// The base class is itself creatable: an object that reads nothing, writes nothing and cannot seek.
class DvStream : public DvObject {
    DV_DECLARE_CLASS(DvStream)
public:
    // Whence values of seek.
    static constexpr u32 kSeekBegin = 0;
    static constexpr u32 kSeekCurrent = 1;
    static constexpr u32 kSeekEnd = 2;

    DvStream() = default;
    ~DvStream() override = default;
    DvStream(const DvStream&) = delete;
    DvStream& operator=(const DvStream&) = delete;

    virtual bool isReadable();
    virtual bool isWritable();
    virtual bool isSeekable();
    virtual bool isAsync();
    // Position in bytes from the start.
    virtual u32 tell();
    virtual void close();
    virtual void flush();
    // Bytes read into `buffer`, at most `size`; 0 when nothing can be read.
    virtual u32 read(void* buffer, u32 size);
    // Starts a read that may finish in the background; `buffer` is not to be touched before
    // waitAsync. Returns the bytes that will be there.
    virtual u32 readAsync(void* buffer, u32 size);
    virtual void waitAsync();
    // Bytes written; 0 when nothing can be written.
    virtual u32 write(const void* buffer, u32 size);
    // Prepares room for `size` bytes (what that means is the kind's own).
    virtual void reserve(u32 size);
    virtual u32 getSize();
    // Returns the new position; whence is kSeekBegin, kSeekCurrent or kSeekEnd.
    virtual u32 seek(s32 offset, u32 whence);
    // Moves `count` bytes on: a seek when the stream can seek, else reads that are thrown away,
    // in pieces of at most kSkipPiece bytes. Nothing for a count of 0 or less.
    virtual void skip(s32 count);
    virtual bool isValid();

    static constexpr u32 kSkipPiece = 1024;
};
