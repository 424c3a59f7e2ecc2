/*
 * Gives the decoder one read, seek and size interface over either a block of memory or an open
 * file. The constructor decides which: a file stream, when there is one, serves the calls, and
 * otherwise the bytes and mPosition do. The memory is borrowed from the caller, while the file is
 * owned and deleted here.
 */
#include "engine/view/movie/movie_player.h"

#include "engine/core/stream/dv_file.h"
#include "engine/core/stream/dv_file_stream.h"

#include <algorithm>
#include <cstring>

MovieInputStream::MovieInputStream(const void* bytes, u32 size)
    : mpBytes(static_cast<const u8*>(bytes)), mSize(bytes ? size : 0) {}

MovieInputStream::MovieInputStream(DvFile* file)
    : mpFile(file), mpFileStream(std::make_unique<DvFileStream>(file)) {}

MovieInputStream::~MovieInputStream() {
    // The file stream was made over mpFile, so it goes before the file.
    mpFileStream.reset();
    delete mpFile;
}

u32 MovieInputStream::read(void* out, u32 bytes) {
    if (mpFileStream) {
        if (!mpFileStream->isReadable())
            return 0;
        return mpFileStream->read(out, bytes);
    }
    if (!mpBytes || mPosition >= mSize)
        return 0;
    const u32 count = std::min(bytes, mSize - mPosition);
    std::memcpy(out, mpBytes + mPosition, count);
    mPosition += count;
    return count;
}

bool MovieInputStream::seek(s64 offset, u32 origin, u64* position) {
    u64 now = 0;
    if (mpFileStream) {
        if (!mpFileStream->isReadable())
            return false;
        now = mpFileStream->seek(static_cast<s32>(offset), origin);
    } else {
        // The low 32 bits are taken as signed, so 0xFFFFFFFF moves back by one.
        const s32 move = static_cast<s32>(static_cast<u32>(offset & 0xFFFFFFFF));
        s64 to = move;
        if (origin == 1)
            to += mPosition;
        else if (origin == 2)
            to += mSize;
        else if (origin != 0)
            return false;
        // In ten bytes, -3 from the end gives 7, and 100 from the start stops at 10.
        mPosition = to < 0 ? 0 : static_cast<u32>(std::min<s64>(to, mSize));
        now = mPosition;
    }
    if (position)
        *position = now;
    return true;
}

bool MovieInputStream::size(u64* bytes) {
    if (!bytes)
        return false;
    if (mpFileStream) {
        *bytes = mpFileStream->getSize();
        return true;
    }
    if (!mpBytes)
        return false;
    *bytes = mSize;
    return true;
}
