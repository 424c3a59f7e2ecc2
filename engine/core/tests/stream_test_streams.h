#pragma once

// Small streams for the reader and writer tests.

#include "engine/core/stream/dv_stream.h"

#include <algorithm>
#include <cstring>
#include <vector>

// Readable bytes that come out in pieces of at most `piece` bytes a read, as from a stream that
// decodes as it goes. Seekable unless made otherwise (then its seek moves nothing and gives 0, as
// an archive member's).
class PieceStream : public DvStream {
public:
    PieceStream(std::vector<u8> bytes, u32 piece, bool seekable = true)
        : mBytes(std::move(bytes)), mPiece(piece), mSeekable(seekable) {}
    bool isReadable() override { return true; }
    bool isSeekable() override { return mSeekable; }
    u32 tell() override { return mPosition; }
    u32 getSize() override { return static_cast<u32>(mBytes.size()); }
    u32 read(void* buffer, u32 size) override {
        const u32 left = static_cast<u32>(mBytes.size()) - mPosition;
        const u32 count = std::min({size, left, mPiece});
        if (count)
            std::memcpy(buffer, mBytes.data() + mPosition, count);
        mPosition += count;
        return count;
    }
    u32 seek(s32 offset, u32 whence) override {
        if (!mSeekable)
            return 0;
        s64 target = offset;
        if (whence == kSeekCurrent)
            target += mPosition;
        else if (whence == kSeekEnd)
            target = static_cast<s64>(mBytes.size()) - offset;
        mPosition = static_cast<u32>(std::clamp<s64>(target, 0, static_cast<s64>(mBytes.size())));
        return mPosition;
    }

private:
    std::vector<u8> mBytes;
    u32 mPiece;
    bool mSeekable;
    u32 mPosition = 0;
};

// Takes every byte written, in order; cannot seek.
class SinkStream : public DvStream {
public:
    bool isWritable() override { return true; }
    u32 tell() override { return static_cast<u32>(bytes.size()); }
    u32 write(const void* buffer, u32 size) override {
        const u8* p = static_cast<const u8*>(buffer);
        bytes.insert(bytes.end(), p, p + size);
        writeSizes.push_back(size);
        return size;
    }
    std::vector<u8> bytes;
    std::vector<u32> writeSizes;
};
