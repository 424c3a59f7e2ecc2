#pragma once

#include "engine/core/stream/dv_stream.h"

class DvAllocator;

// A stream over a memory buffer. A stream that owns its buffer grows it by doubling; one over
// caller memory that lacks room refuses the write and sets its overflow bit.
//
// The size field is the readable size of a stream over existing data and the capacity of a
// stream being written: getSize of a written stream reports its capacity, tell how far it got.
class DvMemoryStream : public DvStream {
    DV_DECLARE_CLASS(DvMemoryStream)
public:
    // Mode bits.
    static constexpr u32 kModeReadable = 0x1;
    static constexpr u32 kModeWritable = 0x2;
    static constexpr u32 kModeOwnsBuffer = 0x4; // owns the buffer and may grow it

    // The first buffer of a stream made by the class factory, and of an owning stream that grows
    // from nothing.
    static constexpr u32 kDefaultCapacity = 4096;

    // Writable and owning, with a first buffer of kDefaultCapacity bytes from TEMPORARY.
    DvMemoryStream();
    // A buffer of `capacity` bytes (alignment 16) from `allocator`, or from the TEMPORARY
    // category's allocator when null.
    DvMemoryStream(u32 capacity, u32 mode, DvAllocator* allocator);
    // Over caller memory, which stays the caller's when `size` is non-zero (the owns bit is
    // dropped). With size 0 the owns bit is kept: the stream then takes the buffer over, frees it
    // when it grows and grows from TEMPORARY.
    DvMemoryStream(void* buffer, u32 size, u32 mode);
    ~DvMemoryStream() override;

    bool isReadable() override;
    bool isWritable() override;
    bool isSeekable() override;
    bool isAsync() override;
    u32 tell() override;
    // Frees an owned buffer (and one the stream allocated itself, whatever its mode); buffer,
    // position and size become 0.
    void close() override;
    u32 read(void* buffer, u32 size) override;
    u32 readAsync(void* buffer, u32 size) override;
    // All `size` bytes, or 0 (nothing written) when they do not fit and the buffer cannot grow;
    // that case sets the overflow bit.
    u32 write(const void* buffer, u32 size) override;
    // An owning stream whose capacity is below `size` gets a buffer of exactly `size` bytes.
    void reserve(u32 size) override;
    u32 getSize() override;
    // From the start and from the current position clamped to 0 .. size; from the end
    // size - offset, 0 when offset exceeds the size. Other whence values give 0 and do not move.
    u32 seek(s32 offset, u32 whence) override;

    virtual u8* getBuffer();
    virtual bool hasOverflowed();

    u32 mode() const { return mMode; }

private:
    // A buffer of `capacity` bytes holding the first `mPosition` bytes of the old one; false
    // (nothing changed) when the allocator refuses.
    bool regrow(u32 capacity);

    u8* mpBuffer = nullptr;
    u32 mPosition = 0;
    u32 mSize = 0;
    u32 mMode = 0;
    u32 mFlags = 0; // bit 0: overflow; bit 1: the buffer was allocated here
    DvAllocator* mpAllocator = nullptr;
};
