#pragma once

#include "port/sys/types.h"

#include <cstdarg>

class DvAllocator;

// A shared, reference-counted, immutable string handle: one pointer, null for the empty string.
// The block it points at holds an s32 count (changed only by interlocked operations), the u32 length
// and the characters with their NUL; it is length + 12 bytes from the string allocator, alignment 16.
// Every change builds a new block; copying a handle shares the block, so handles that share a block
// may be copied and released on different threads. One handle is not itself safe to change from
// two threads at once.
//
// As a C++ value a handle copies by sharing and releases its block when destroyed. A failed block
// allocation is fatal (fatalError).
class DvString {
public:
    constexpr DvString() = default;
    explicit DvString(const char* text) { assign(text); }
    DvString(const DvString& other);
    DvString(DvString&& other) noexcept : mpBlock(other.mpBlock) { other.mpBlock = nullptr; }
    DvString& operator=(const DvString& other) {
        copy(other);
        return *this;
    }
    DvString& operator=(DvString&& other) noexcept;
    ~DvString() { release(); }

    // A new block from the text; null or empty text gives the null handle. The handle's previous
    // block is released (after the text is read, so the text may be the handle's own).
    void assign(const char* text);
    // Nothing when `text` is this handle's own text (the same address, the null handle's shared
    // empty text included); otherwise as assign.
    void set(const char* text);
    // Shares the other handle's block (nothing when both already share one).
    void copy(const DvString& other);
    // Drops this handle's share; the last share frees the block. The handle becomes null.
    void release();

    // -1, 0 or 1 as `text` sorts before, equal to or after this handle's text, bytes compared as
    // unsigned values. A null handle and a null `text` both count as the empty string.
    int compare(const char* text) const;

    // A new handle (count 1) holding a's characters followed by b's; empty operands are allowed.
    static DvString concat(const DvString& a, const DvString& b);
    // Nothing for a null or empty text; otherwise this handle's text followed by `text`, in a new block.
    void append(const char* text);

    // Never null: a null handle reads as a shared empty string. Valid while the block is shared.
    const char* text() const;
    u32 length() const;
    bool empty() const { return mpBlock == nullptr; }
    // Number of handles sharing the block; 0 for the null handle.
    s32 referenceCount() const;

private:
    struct Block;
    static Block* buildBlock(const char* first, u32 firstLength, const char* second, u32 secondLength);
    static void releaseBlock(Block* block);

    Block* mpBlock = nullptr;
};

// Formats into a 1024-byte buffer from the TEMPORARY category's allocator (at most 1022 characters
// are kept), then replaces the handle's text with the result. The arguments may be the handle's own
// text.
void formatString(DvString& string, const char* format, ...) __attribute__((format(printf, 2, 3)));
void formatStringV(DvString& string, const char* format, va_list args) __attribute__((format(printf, 2, 0)));

// The first position in `text` at which `pattern` occurs, bytes below 0x80 compared without regard
// to case and bytes of 0x80 and above exactly. Null when absent, for an empty pattern and for null
// arguments.
const char* findTextNoCase(const char* text, const char* pattern);

// The allocator string blocks come from: the static default allocator until start-up switches it
// (null switches back to that default). Switch only while no string block is alive; a block is freed
// to the allocator that owns it.
DvAllocator* stringAllocator();
void setStringAllocator(DvAllocator* allocator);
// Points the string allocator back at the static default when it is `allocator`. Every
// allocator's destructor calls it, so strings never go to an allocator that is gone.
void forgetStringAllocator(const DvAllocator* allocator);
