#pragma once

#include "port/sys/types.h"

#include <cstddef>
#include <cstdint>

class DvStream;

// Buffered little-endian writing to a DvStream (not owned), with labels: a 32-bit value can be
// written as the offset of something placed later, and is patched when that thing is defined.
//
// Labels live in scopes. A scope sees only its own labels; a label defined after references to it
// resolves them to its distance from the scope's base (tell() when the scope began), while a label
// defined before any reference holds its absolute position, and later references get that.
//
// Failures are reported, never hidden: hasFailed() turns true (and stays true) when the label
// table or the scope stack is full, a scope ends with references that were never defined, a
// placeholder cannot be patched, or the stream takes fewer bytes than the writer gives it. The
// bytes written so far are then not a valid file, and the caller should treat the save as failed.
//
// One thread at a time.
class StreamWriter {
public:
    // Scopes, the outermost one included.
    static constexpr u32 kScopeCapacity = 64;
    // The smallest buffer: room for the widest value.
    static constexpr u32 kMinimumBufferSize = 16;

    // The buffer (at least kMinimumBufferSize bytes, alignment 16) and the table of
    // `labelCapacity` labels come from the TEMPORARY category's allocator. `stream` must outlive
    // the writer. The outermost scope starts at index 0 with base 0.
    StreamWriter(DvStream* stream, u32 bufferSize, u32 labelCapacity);
    // Flushes, then frees the buffer and the label table.
    virtual ~StreamWriter();
    StreamWriter(const StreamWriter&) = delete;
    StreamWriter& operator=(const StreamWriter&) = delete;

    // Typed writes return the bytes placed in the buffer (0 only when there is no buffer).
    virtual u32 writeU16(u16 value);
    virtual u32 writeU32(u32 value);
    virtual u32 writeU64(u64 value);
    virtual u32 writeS16(s16 value);
    virtual u32 writeS32(s32 value);
    virtual u32 writeS64(s64 value);
    virtual u32 writeF32(f32 value);
    virtual u32 writeF64(f64 value);
    // Returns `size`, or the stream's result when the bytes go to it directly.
    virtual u32 write(const void* bytes, u32 size);
    // Writes `count` records laid out one after the other as `layout` describes them, one
    // character a field: "B"/"b" 1 byte, "W"/"w" 2, "D"/"d" 4, "Q"/"q" 8, "L"/"l" a pointer
    // (native size) written as a label offset keyed by it, "{...}" a 4-byte bit-field word (the
    // big-endian writer repacks it by the decimal widths inside). Other characters are ignored.
    // Fields are read unaligned.
    virtual void writeStruct(const void* records, const char* layout, u32 count);
    // Hands the buffered bytes to the stream.
    virtual void flush();
    // The stream's position plus the buffered bytes.
    virtual u32 tell();
    // Flushes, then the stream's seek.
    virtual u32 seek(s32 offset, u32 whence);
    // The stream's size, bytes still buffered not counted.
    virtual u32 getStreamSize();
    // Stores `value` at `bufferOffset` of the buffered bytes (ignored, and a failure, outside them).
    virtual void putU32At(u32 bufferOffset, u32 value);

    void writeU8(u8 value);
    // The characters and the NUL (null writes just the NUL).
    u32 writeString(const char* text);
    // Three floats from xyz[0..2].
    void writeVector3(const f32* xyz);
    // Four floats from xyzw[0..3].
    void writeVector4(const f32* xyzw);
    // Zero bytes until tell() is a multiple of `n` (nothing for 0).
    void align(u32 n);

    // Pushes a scope based at tell() and returns that base. Past kScopeCapacity scopes the push is
    // refused (the writer fails; labels go on in the current scope) but still counted, so the
    // matching endLabelScope pops nothing.
    u32 beginLabelScope();
    // Pops the current scope; its table entries are reused by the next scope. False (and the
    // writer fails) when the scope still had references never defined, and for an end without a
    // begin or of a refused scope.
    bool endLabelScope();
    // Writes the label's value when the current scope defines it; otherwise a zero placeholder
    // that defineLabel patches. False when the reference cannot be kept (null key, full table):
    // the placeholder is still written and the writer fails.
    bool writeLabelOffset(const void* key);
    // Patches every pending reference to `key` in the current scope with tell() - base and turns
    // them into definitions (true). With no pending reference: false when the key is already
    // defined in the scope, else records a definition holding tell() (true), or false when the
    // table is full (the writer fails). False for a null key.
    bool defineLabel(const void* key);

    void flushUnderlyingStream();

    bool hasFailed() const { return mFailed; }
    DvStream* stream() const { return mpStream; }
    u32 scopeDepth() const { return mDepth; }

    // Writers made with new come from the GLOBAL category's allocator (null when it has no memory).
    static void* operator new(std::size_t size) noexcept;
    static void operator delete(void* p);

protected:
    // Places `width` bytes as they are, flushing first when they do not fit.
    u32 place(const void* bytes, u32 width);
    // Copies `width` bytes over buffered bytes at `bufferOffset`; outside them the writer fails.
    void storeAt(u32 bufferOffset, const void* bytes, u32 width);
    // The shared body of both writers' writeStruct.
    void writeRecords(const void* records, const char* layout, u32 count, bool repackBitFields);

private:
    struct LabelScope {
        u32 first; // index of the scope's first label
        u32 end;   // index after its last label
        u32 base;  // tell() when the scope began
    };
    struct Label {
        std::uintptr_t key;
        u32 word; // bit 31: a pending reference at bits 0-30; else a definition holding bits 0-30
    };
    static constexpr u32 kPending = 0x80000000u;
    static constexpr u32 kValueMask = 0x7FFFFFFFu;

    // Puts `value` in the placeholder at stream position `position`.
    void patch(u32 position, u32 value);

    DvStream* mpStream;
    u8* mpBuffer = nullptr;
    u32 mFill = 0;
    u32 mBufferSize = 0;
    LabelScope mScopes[kScopeCapacity] = {};
    LabelScope* mpScope = mScopes;
    u32 mDepth = 0;
    Label* mpLabels = nullptr;
    u32 mLabelCapacity = 0;
    u32 mRefusedScopes = 0;
    bool mFailed = false;
};

// The same writer with every value big-endian: typed writes and putU32At byte-swap (64-bit values
// swap whole), and writeStruct repacks bit fields so the first width takes the highest bits. The
// signed and float writes are the base's, which go through the swapping unsigned ones.
class StreamWriterBE : public StreamWriter {
public:
    StreamWriterBE(DvStream* stream, u32 bufferSize, u32 labelCapacity)
        : StreamWriter(stream, bufferSize, labelCapacity) {}

    u32 writeU16(u16 value) override;
    u32 writeU32(u32 value) override;
    u32 writeU64(u64 value) override;
    void writeStruct(const void* records, const char* layout, u32 count) override;
    void putU32At(u32 bufferOffset, u32 value) override;
};
