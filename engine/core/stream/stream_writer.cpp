/*
 * Collects encoded values in a buffer and hands them to the stream when the next value does not
 * fit, on a seek, on flush and at destruction. The position seen by callers is the stream's
 * position plus mFill, and labels, scope bases and alignment all rest on it. Forward references
 * are written as zero placeholders and remembered in one label table that the scopes share like a
 * stack; defining the label sends each placeholder through patch, which corrects it in the buffer
 * or in the stream. Byte order is decided in the virtual unsigned writes and putU32At, so signed,
 * float, label and record writes follow the derived class. Errors gather in mFailed while writing
 * goes on.
 */
#include "engine/core/stream/stream_writer.h"

#include "engine/core/memory/allocator.h"
#include "engine/core/stream/dv_stream.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstring>

namespace {

constexpr u32 kWriteBufferAlignment = 16;

void storeU16(u8* p, u16 v) {
    p[0] = static_cast<u8>(v);
    p[1] = static_cast<u8>(v >> 8);
}

void storeU32(u8* p, u32 v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<u8>(v >> (8 * i));
}

void storeU64(u8* p, u64 v) {
    for (int i = 0; i < 8; ++i)
        p[i] = static_cast<u8>(v >> (8 * i));
}

// Copying with memcpy allows a field at any address, whereas a cast pointer would need an aligned
// one.
template <class T> T loadField(const u8* p) {
    T value;
    std::memcpy(&value, p, sizeof(T));
    return value;
}

// Repacks a bit-field word for the big-endian writer: the fields, in the order of the decimal
// widths in [widths, end), are taken from the word from bit 0 up and placed from the highest bit
// down. Widths beyond the word's 32 bits are cut.
u32 repackBitFields(u32 word, const char* widths, const char* end) {
    // For the word 0x12345678 and widths "8,24", the low 8 bits 0x78 go to the top and the next 24
    // bits 0x123456 go below them, giving 0x78123456. Any character that is not a digit separates
    // widths.
    u32 out = 0;
    u32 taken = 0;
    const char* p = widths;
    while (p < end && taken < 32) {
        if (*p < '0' || *p > '9') {
            ++p;
            continue;
        }
        u32 width = 0;
        while (p < end && *p >= '0' && *p <= '9') {
            // Capping at 32 on every digit keeps a long run of digits from overflowing.
            width = std::min<u32>(width * 10 + static_cast<u32>(*p - '0'), 32);
            ++p;
        }
        width = std::min(width, 32 - taken);
        if (width == 0)
            continue;
        // A width of 32 is handled apart because shifting a 32-bit value by 32 is undefined in
        // C++.
        const u32 field = width == 32 ? word : (word >> taken) & ((1u << width) - 1);
        taken += width;
        out |= field << (32 - taken);
    }
    return out;
}

u16 swapBytes(u16 v) {
    return __builtin_bswap16(v);
}
u32 swapBytes(u32 v) {
    return __builtin_bswap32(v);
}
// Both halves swap places and each is byte-swapped.
u64 swapBytes(u64 v) {
    return __builtin_bswap64(v);
}

} // namespace

StreamWriter::StreamWriter(DvStream* stream, u32 bufferSize, u32 labelCapacity) : mpStream(stream) {
    assert(stream != nullptr);
    const u32 size = std::max(bufferSize, kMinimumBufferSize);
    mpBuffer = static_cast<u8*>(allocatorTableEntry(kMemTemporary)->allocate(size, kWriteBufferAlignment));
    mBufferSize = mpBuffer ? size : 0;
    if (labelCapacity != 0) {
        // Multiplied in 64 bits so that a huge capacity cannot wrap to a small allocation:
        // 0x10000000 labels of 16 bytes would come to 0 in 32 bits.
        const u64 bytes = static_cast<u64>(labelCapacity) * sizeof(Label);
        if (bytes <= 0xFFFFFFFFu)
            mpLabels = static_cast<Label*>(
                allocatorTableEntry(kMemTemporary)->allocate(static_cast<u32>(bytes), 16));
    }
    // A table that could not be had holds nothing: every label is refused and reported.
    mLabelCapacity = mpLabels ? labelCapacity : 0;
}

// The flush has to come before the buffer is freed, and the stream must still be alive here.
StreamWriter::~StreamWriter() {
    flush();
    if (mpBuffer)
        freeToOwner(allocatorTableEntry(kMemTemporary), mpBuffer);
    if (mpLabels)
        freeToOwner(allocatorTableEntry(kMemTemporary), mpLabels);
}

void* StreamWriter::operator new(std::size_t size) noexcept {
    return allocatorTableEntry(kMemGlobal)->allocate(static_cast<u32>(size), 16);
}

void StreamWriter::operator delete(void* p) {
    freeToOwner(allocatorTableEntry(kMemGlobal), p);
}

// A value is never split between stream and buffer, since the flush happens before any of its
// bytes are stored. patch relies on this for its placeholders.
u32 StreamWriter::place(const void* bytes, u32 width) {
    if (mFill + width > mBufferSize)
        flush();
    // After a flush the buffer is empty and holds at least 16 bytes, more than any typed value
    // needs, so this is reached when there is no buffer.
    if (mFill + width > mBufferSize) {
        mFailed = true;
        return 0;
    }
    std::memcpy(mpBuffer + mFill, bytes, width);
    mFill += width;
    return width;
}

void StreamWriter::storeAt(u32 bufferOffset, const void* bytes, u32 width) {
    // Comparing the remaining bytes by subtraction avoids the overflow that bufferOffset + width
    // could have.
    if (bufferOffset > mFill || mFill - bufferOffset < width) {
        mFailed = true;
        return;
    }
    std::memcpy(mpBuffer + bufferOffset, bytes, width);
}

u32 StreamWriter::writeU16(u16 value) {
    u8 bytes[2];
    storeU16(bytes, value);
    return place(bytes, 2);
}

u32 StreamWriter::writeU32(u32 value) {
    u8 bytes[4];
    storeU32(bytes, value);
    return place(bytes, 4);
}

u32 StreamWriter::writeU64(u64 value) {
    u8 bytes[8];
    storeU64(bytes, value);
    return place(bytes, 8);
}

u32 StreamWriter::writeS16(s16 value) {
    return writeU16(static_cast<u16>(value));
}

u32 StreamWriter::writeS32(s32 value) {
    return writeU32(static_cast<u32>(value));
}

u32 StreamWriter::writeS64(s64 value) {
    return writeU64(static_cast<u64>(value));
}

u32 StreamWriter::writeF32(f32 value) {
    return writeU32(std::bit_cast<u32>(value));
}

u32 StreamWriter::writeF64(f64 value) {
    return writeU64(std::bit_cast<u64>(value));
}

void StreamWriter::writeU8(u8 value) {
    place(&value, 1);
}

u32 StreamWriter::write(const void* bytes, u32 size) {
    if (size == 0)
        return 0;
    // The buffer is emptied first so that bytes given to the stream directly still land after the
    // earlier ones. The sum is taken in 64 bits so that a large size cannot wrap.
    if (mFill + static_cast<u64>(size) >= mBufferSize)
        flush();
    // A block as large as the buffer or larger goes straight to the stream. So does every block
    // when there is no buffer, as mBufferSize is then 0.
    if (size < mBufferSize) {
        std::memcpy(mpBuffer + mFill, bytes, size);
        mFill += size;
        return size;
    }
    const u32 written = mpStream->write(bytes, size);
    if (written != size)
        mFailed = true;
    return written;
}

u32 StreamWriter::writeString(const char* text) {
    if (!text)
        text = "";
    return write(text, static_cast<u32>(std::strlen(text)) + 1);
}

void StreamWriter::writeVector3(const f32* xyz) {
    for (int i = 0; i < 3; ++i)
        writeF32(xyz[i]);
}

void StreamWriter::writeVector4(const f32* xyzw) {
    for (int i = 0; i < 4; ++i)
        writeF32(xyzw[i]);
}

void StreamWriter::flush() {
    if (mFill == 0)
        return;
    if (mpStream->write(mpBuffer, mFill) != mFill)
        mFailed = true;
    // Cleared even after a short write: the bytes are not tried again, and mFailed is what remains
    // of the error.
    mFill = 0;
}

u32 StreamWriter::tell() {
    return mpStream->tell() + mFill;
}

u32 StreamWriter::seek(s32 offset, u32 whence) {
    // The buffered bytes belong at the old position, so they have to leave before the stream
    // moves.
    flush();
    return mpStream->seek(offset, whence);
}

u32 StreamWriter::getStreamSize() {
    return mpStream->getSize();
}

void StreamWriter::putU32At(u32 bufferOffset, u32 value) {
    u8 bytes[4];
    storeU32(bytes, value);
    storeAt(bufferOffset, bytes, 4);
}

void StreamWriter::align(u32 n) {
    if (n == 0)
        return;
    // At position 10 with n = 4 the rest is 2, so two zero bytes follow.
    const u32 rest = tell() % n;
    if (rest == 0)
        return;
    for (u32 i = 0; i < n - rest; ++i)
        writeU8(0);
}

void StreamWriter::writeStruct(const void* records, const char* layout, u32 count) {
    writeRecords(records, layout, count, false);
}

// `source` runs on from record to record, so the layout must account for every byte of a record,
// padding included. Fields are loaded in the host's byte order and written through the virtual
// writes.
void StreamWriter::writeRecords(const void* records, const char* layout, u32 count, bool repack) {
    const u8* source = static_cast<const u8*>(records);
    for (u32 record = 0; record < count; ++record) {
        for (const char* c = layout; *c; ++c) {
            switch (*c) {
            case 'B':
            case 'b':
                writeU8(*source);
                source += 1;
                break;
            case 'W':
            case 'w':
                writeU16(loadField<u16>(source));
                source += 2;
                break;
            case 'D':
            case 'd':
                writeU32(loadField<u32>(source));
                source += 4;
                break;
            case 'Q':
            case 'q':
                writeU64(loadField<u64>(source));
                source += 8;
                break;
            case 'L':
            case 'l':
                // The pointer's value serves as the key and is not followed. It takes its native
                // size in the source but 4 bytes in the output.
                writeLabelOffset(loadField<const void*>(source));
                source += sizeof(const void*);
                break;
            case '{': {
                const char* close = std::strchr(c + 1, '}');
                // Without a closing brace the widths run to the end of the layout, and stepping
                // back by one below lets the loop's increment land on the NUL.
                const char* end = close ? close : c + 1 + std::strlen(c + 1);
                const u32 word = loadField<u32>(source);
                writeU32(repack ? repackBitFields(word, c + 1, end) : word);
                source += 4;
                // The loop steps past the closing brace (or stops at the layout's end).
                c = close ? close : end - 1;
                break;
            }
            default:
                break;
            }
        }
    }
}

u32 StreamWriter::beginLabelScope() {
    const u32 base = tell();
    // Once one scope was refused, those nested in it are refused too. That keeps the ends paired
    // with the right begins, as the innermost ends come first.
    if (mRefusedScopes != 0 || mDepth + 1 >= kScopeCapacity) {
        ++mRefusedScopes;
        mFailed = true;
        return base;
    }
    LabelScope& next = mScopes[mDepth + 1];
    // The new scope starts empty right behind its parent's labels. The parent's `end` does not
    // move while the child is open, which is what gives the entries back on the pop.
    next.first = mpScope->end;
    next.end = mpScope->end;
    next.base = base;
    ++mDepth;
    mpScope = &next;
    return base;
}

bool StreamWriter::endLabelScope() {
    if (mRefusedScopes != 0) {
        --mRefusedScopes;
        return false;
    }
    if (mDepth == 0) {
        mFailed = true;
        return false;
    }
    bool resolved = true;
    // Entries still pending are references whose placeholders hold zero in the output.
    for (u32 i = mpScope->first; i < mpScope->end; ++i) {
        if ((mpLabels[i].word & kPending) != 0)
            resolved = false;
    }
    if (!resolved)
        mFailed = true;
    --mDepth;
    mpScope = &mScopes[mDepth];
    return resolved;
}

bool StreamWriter::writeLabelOffset(const void* key) {
    const std::uintptr_t k = reinterpret_cast<std::uintptr_t>(key);
    // Pending entries with the same key are passed over: each placeholder needs an entry of its
    // own, as each has to be patched.
    for (u32 i = mpScope->first; i < mpScope->end; ++i) {
        if (mpLabels[i].key == k && (mpLabels[i].word & kPending) == 0)
            return writeU32(mpLabels[i].word & kValueMask) == 4;
    }
    // Taken before the placeholder is written, so it is the placeholder's own position. It must
    // stay below bit 31, which marks a pending entry.
    const u32 position = tell();
    if (!key || mpScope->end >= mLabelCapacity || position > kValueMask) {
        mFailed = true;
        writeU32(0);
        return false;
    }
    mpLabels[mpScope->end++] = Label{k, position | kPending};
    return writeU32(0) == 4;
}

// With a base of 100, a reference written at 108 and the key defined at 140, the placeholder at
// 108 receives 40 and the entry changes from pending 108 to the definition 40.
bool StreamWriter::defineLabel(const void* key) {
    if (!key)
        return false;
    const std::uintptr_t k = reinterpret_cast<std::uintptr_t>(key);
    // Read once before patching. patch returns to this position after a detour into the stream, so
    // it stays right for all references.
    const u32 here = tell();
    const u32 value = here - mpScope->base;
    bool patched = false;
    bool defined = false;
    for (u32 i = mpScope->first; i < mpScope->end; ++i) {
        Label& label = mpLabels[i];
        if (label.key != k)
            continue;
        if ((label.word & kPending) == 0) {
            defined = true;
            continue;
        }
        if (value > kValueMask)
            mFailed = true;
        patch(label.word & kValueMask, value);
        label.word = value & kValueMask;
        patched = true;
    }
    // Patched entries count as new definitions, so this is tested before the check for an existing
    // one.
    if (patched)
        return true;
    if (defined)
        return false;
    if (mpScope->end >= mLabelCapacity || here > kValueMask) {
        mFailed = true;
        return false;
    }
    mpLabels[mpScope->end++] = Label{k, here};
    return true;
}

// `position` is absolute in the stream. If the stream stands at 100 with 20 bytes buffered,
// position 108 is offset 8 in the buffer and needs no seek.
void StreamWriter::patch(u32 position, u32 value) {
    const u32 bufferStart = mpStream->tell();
    if (position >= bufferStart && position - bufferStart + 4 <= mFill) {
        putU32At(position - bufferStart, value);
        return;
    }
    // Already in the stream: write it there and come back.
    if (!mpStream->isSeekable()) {
        mFailed = true;
        return;
    }
    // Must be read before the seek, which flushes and moves the stream; it is the end of what was
    // written so far.
    const u32 here = tell();
    if (seek(static_cast<s32>(position), DvStream::kSeekBegin) != position) {
        mFailed = true;
        seek(static_cast<s32>(here), DvStream::kSeekBegin);
        return;
    }
    writeU32(value);
    // Seeking back also flushes the patched value, which until then is only in the buffer.
    if (seek(static_cast<s32>(here), DvStream::kSeekBegin) != here)
        mFailed = true;
}

// Reaches the stream alone: bytes still in mpBuffer stay there until flush() hands them over.
void StreamWriter::flushUnderlyingStream() {
    mpStream->flush();
}

u32 StreamWriterBE::writeU16(u16 value) {
    // Swapping first and then storing low byte first gives big-endian bytes: 0x1234 becomes 0x3412
    // and is stored as 12 34. The qualified call keeps the function from calling itself.
    return StreamWriter::writeU16(swapBytes(value));
}

u32 StreamWriterBE::writeU32(u32 value) {
    return StreamWriter::writeU32(swapBytes(value));
}

u32 StreamWriterBE::writeU64(u64 value) {
    return StreamWriter::writeU64(swapBytes(value));
}

void StreamWriterBE::writeStruct(const void* records, const char* layout, u32 count) {
    writeRecords(records, layout, count, true);
}

void StreamWriterBE::putU32At(u32 bufferOffset, u32 value) {
    // patch comes through here for buffered placeholders, so the swap must match that of writeU32,
    // which it uses for those already in the stream.
    StreamWriter::putU32At(bufferOffset, swapBytes(value));
}
