/*
 * Implements the shared string handle: text is built once into a counted block, and handles then
 * pass that block around by pointer. Every change follows one order: build or share the new block,
 * store it in the handle, then release the old one. That order lets the source text lie inside the
 * handle's own block. Empty text never gets a block, so a null pointer is the only form of the
 * empty string. Blocks come from the current string allocator, which falls back to the static
 * default when none is set.
 */
#include "engine/core/text/dv_string.h"

#include "engine/core/memory/allocator.h"
#include "engine/core/system/fatal.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

// An 8-byte header directly followed by the characters. "hello" asks for 5 + 12 = 17 bytes and
// uses 8 + 5 + 1 = 14 of them.
struct DvString::Block {
    std::atomic<s32> count;
    u32 length;
    char* chars() { return reinterpret_cast<char*>(this + 1); }
};

namespace {

static_assert(sizeof(DvString) == sizeof(void*), "a handle is one pointer");
static_assert(sizeof(std::atomic<s32>) == 4 && std::atomic<s32>::is_always_lock_free);

// Header (count and length), characters, NUL, rounded as the engine sizes its blocks.
constexpr u32 kBlockOverhead = 12;
constexpr u32 kBlockAlignment = 16;
constexpr u32 kFormatBufferSize = 1024;

// One array for all null handles, so set() recognises a null handle's own text by address.
constexpr char kEmptyText[1] = "";

std::atomic<DvAllocator*> gStringAllocator{nullptr};

// Folds ASCII letters only: 'a' (0x61) becomes 0x41, while bytes from 0x80 up pass through
// unchanged.
char foldCase(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    return (u >= 'a' && u <= 'z') ? static_cast<char>(u - 'a' + 'A') : c;
}

} // namespace

DvAllocator* stringAllocator() {
    DvAllocator* allocator = gStringAllocator.load(std::memory_order_relaxed);
    return allocator ? allocator : staticDefaultAllocator();
}

void setStringAllocator(DvAllocator* allocator) {
    gStringAllocator.store(allocator, std::memory_order_relaxed);
}

// The exchange happens only if `allocator` is still the current one, so destroying some other
// allocator leaves the setting alone.
void forgetStringAllocator(const DvAllocator* allocator) {
    DvAllocator* expected = const_cast<DvAllocator*>(allocator);
    gStringAllocator.compare_exchange_strong(expected, nullptr, std::memory_order_relaxed);
}

DvString::Block* DvString::buildBlock(const char* first, u32 firstLength, const char* second,
                                      u32 secondLength) {
    // Added in 64 bits so that two long parts cannot wrap. The limit is 4294967295 - 12 =
    // 4294967283 characters, the longest for which `size` still fits in a u32.
    u64 length = static_cast<u64>(firstLength) + secondLength;
    if (length > std::numeric_limits<u32>::max() - kBlockOverhead)
        fatalError("String of %llu characters is too long.\n", static_cast<unsigned long long>(length));
    u32 size = static_cast<u32>(length) + kBlockOverhead;
    void* memory = stringAllocator()->allocate(size, kBlockAlignment);
    if (!memory)
        fatalError("Out of memory for a string of %u characters.\n", static_cast<u32>(length));
    // The count starts at 1, and that share belongs to the handle that stores the returned
    // pointer.
    Block* block = new (memory) Block{{1}, static_cast<u32>(length)};
    char* chars = block->chars();
    std::memcpy(chars, first, firstLength);
    std::memcpy(chars + firstLength, second, secondLength);
    chars[length] = '\0';
    return block;
}

void DvString::releaseBlock(Block* block) {
    // fetch_sub returns the count before the drop, so 1 means this was the last share.
    // Acquire-release ordering makes the other threads' use of the block finish before it is
    // destroyed.
    if (block->count.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        block->~Block();
        freeToOwner(stringAllocator(), block);
    }
}

DvString::DvString(const DvString& other) : mpBlock(other.mpBlock) {
    if (mpBlock)
        mpBlock->count.fetch_add(1, std::memory_order_relaxed);
}

DvString& DvString::operator=(DvString&& other) noexcept {
    // Without this test a self-move would null the handle and release its text.
    if (this != &other) {
        Block* old = mpBlock;
        mpBlock = other.mpBlock;
        other.mpBlock = nullptr;
        if (old)
            releaseBlock(old);
    }
    return *this;
}

void DvString::assign(const char* text) {
    Block* block = nullptr;
    if (text && *text) {
        size_t length = std::strlen(text);
        if (length > std::numeric_limits<u32>::max())
            fatalError("String of %zu characters is too long.\n", length);
        block = buildBlock(text, static_cast<u32>(length), "", 0);
    }
    Block* old = mpBlock;
    mpBlock = block;
    if (old)
        releaseBlock(old);
}

void DvString::set(const char* text) {
    if (text == this->text())
        return;
    assign(text);
}

void DvString::copy(const DvString& other) {
    if (mpBlock == other.mpBlock)
        return;
    // The new share is taken before the old block is released; taking a share needs no ordering,
    // as `other` already keeps the block alive.
    if (other.mpBlock)
        other.mpBlock->count.fetch_add(1, std::memory_order_relaxed);
    Block* old = mpBlock;
    mpBlock = other.mpBlock;
    if (old)
        releaseBlock(old);
}

void DvString::release() {
    if (!mpBlock)
        return;
    Block* block = mpBlock;
    mpBlock = nullptr;
    releaseBlock(block);
}

int DvString::compare(const char* text) const {
    const unsigned char* a = reinterpret_cast<const unsigned char*>(text ? text : kEmptyText);
    const unsigned char* b = reinterpret_cast<const unsigned char*>(this->text());
    while (*a && *a == *b) {
        ++a;
        ++b;
    }
    if (*a == *b)
        return 0;
    // The sign describes `text`, not the handle: "abd" against a handle holding "abc" gives 1, and
    // the shorter "ab" gives -1 because its NUL is below 'c'.
    return *a < *b ? -1 : 1;
}

DvString DvString::concat(const DvString& a, const DvString& b) {
    DvString result;
    // Two empty operands must stay null, since empty() tests only the pointer.
    if (!a.empty() || !b.empty())
        result.mpBlock = buildBlock(a.text(), a.length(), b.text(), b.length());
    return result;
}

void DvString::append(const char* text) {
    if (!text || !*text)
        return;
    size_t length = std::strlen(text);
    if (length > std::numeric_limits<u32>::max())
        fatalError("String of %zu characters is too long.\n", length);
    Block* block = buildBlock(this->text(), this->length(), text, static_cast<u32>(length));
    Block* old = mpBlock;
    mpBlock = block;
    if (old)
        releaseBlock(old);
}

const char* DvString::text() const {
    return mpBlock ? mpBlock->chars() : kEmptyText;
}

u32 DvString::length() const {
    return mpBlock ? mpBlock->length : 0;
}

s32 DvString::referenceCount() const {
    return mpBlock ? mpBlock->count.load(std::memory_order_relaxed) : 0;
}

void formatStringV(DvString& string, const char* format, va_list args) {
    DvAllocator* temporary = allocatorTableEntry(kMemTemporary);
    char* buffer = static_cast<char*>(temporary->allocate(kFormatBufferSize, kBlockAlignment));
    if (!buffer)
        fatalError("Out of memory for a %u-byte format buffer.\n", kFormatBufferSize);
    // Given one byte less than the buffer holds, as the engine always has: 1022 characters at most.
    std::vsnprintf(buffer, kFormatBufferSize - 1, format, args);
    // The handle's old block lives until this point, so arguments that point into it were still
    // valid while formatting.
    string.assign(buffer);
    freeToOwner(temporary, buffer);
}

void formatString(DvString& string, const char* format, ...) {
    va_list args;
    va_start(args, format);
    formatStringV(string, format, args);
    va_end(args);
}

const char* findTextNoCase(const char* text, const char* pattern) {
    if (!text || !pattern || !*pattern)
        return nullptr;
    for (const char* start = text; *start; ++start) {
        const char* t = start;
        const char* p = pattern;
        // Stops at the first mismatch or at either end; reaching the pattern's end is tested
        // first, so a match that ends exactly with the text counts.
        while (*p && *t && foldCase(*t) == foldCase(*p)) {
            ++t;
            ++p;
        }
        if (!*p)
            return start;
        if (!*t)
            return nullptr; // the rest of the text is shorter than the pattern
    }
    return nullptr;
}
