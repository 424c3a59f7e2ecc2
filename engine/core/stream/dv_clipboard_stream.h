#pragma once

#include "engine/core/stream/dv_stream.h"

// A stream over clipboard text: read from the clipboard (state 1) or collected and handed to the
// clipboard on close (state 2). This platform has no clipboard: both opens answer false and the
// stream stays closed, reading and writing nothing.
class DvClipboardStream : public DvStream {
    DV_DECLARE_CLASS(DvClipboardStream)
public:
    static constexpr u32 kStateClosed = 0;
    static constexpr u32 kStateReading = 1;
    static constexpr u32 kStateWriting = 2;

    DvClipboardStream() = default;
    // Closes.
    ~DvClipboardStream() override;

    // Takes the clipboard's text in `format` for reading. False: no clipboard on this platform.
    bool openForReading(u32 format);
    // Starts collecting text for the clipboard in `format`, with room for `capacity` bytes.
    // False: no clipboard on this platform.
    bool openForWriting(u32 format, u32 capacity);

    bool isReadable() override;
    bool isWritable() override;
    bool isSeekable() override;
    bool isAsync() override;
    u32 tell() override;
    // Writing: hands the text (and its terminator) to the clipboard and frees the buffer. Reading:
    // lets the clipboard go. The stream is closed afterwards.
    void close() override;
    u32 read(void* buffer, u32 size) override;
    // Grows the buffer by doubling; one byte is always left for the terminator.
    u32 write(const void* buffer, u32 size) override;
    // While writing, a capacity below `size` becomes exactly `size`.
    void reserve(u32 size) override;
    u32 getSize() override;
    // From the start min(offset, size); from the current position not clamped (but never before
    // the start); from the end size - offset, 0 past the start, size for a negative offset.
    u32 seek(s32 offset, u32 whence) override;

    u32 state() const { return mState; }

protected:
    // A buffer of `capacity` bytes holding the first `mPosition` bytes of the old one and zeros
    // after them; false (nothing changed) when the allocator refuses.
    bool regrow(u32 capacity);

    // Text buffer from TEMPORARY (the clipboard's text while reading, the text being collected
    // while writing).
    u8* mpBuffer = nullptr;
    u32 mPosition = 0;
    u32 mFormat = 0;
    u32 mSize = 0; // readable size, or capacity while writing
    u32 mState = kStateClosed;
};
