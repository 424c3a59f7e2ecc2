/*
 * Reads a whole stream into a temporary block and provides zeroed body blocks from a class's own
 * allocator. The scratch buffer is sized from the stream before it is filled, and a failure at
 * either step leaves loaded() false.
 */
#include "engine/effect/resource/effect_file.h"

#include "engine/core/stream/dv_stream.h"

EffectScratch::EffectScratch(u32 size)
    : mpAllocator(allocatorTableEntry(kMemTemporary)),
      mpBytes(size ? static_cast<u8*>(mpAllocator->allocate(size, 16)) : nullptr) {}

EffectScratch::~EffectScratch() {
    if (mpBytes)
        freeToOwner(mpAllocator, mpBytes);
}

namespace {
u32 streamSize(DvStream* stream) {
    return stream ? stream->getSize() : 0;
}
} // namespace

EffectFileImage::EffectFileImage(DvStream* stream) : mSize(streamSize(stream)), mScratch(mSize) {
    if (mSize == 0 || !mScratch.bytes())
        return;
    // A stream may hand the bytes over in pieces; one that stops early is a short read.
    u32 got = 0;
    while (got < mSize) {
        const u32 n = stream->read(mScratch.bytes() + got, mSize - got);
        // A count above the request would push `got` past the buffer, so it ends the read as 0
        // does.
        if (n == 0 || n > mSize - got)
            break;
        got += n;
    }
    mLoaded = got == mSize;
}

u8* allocateEffectBlock(const DvDTI* dti, u32 size) {
    if (size == 0)
        return nullptr;
    auto* block = static_cast<u8*>(getClassAllocator(dti)->allocate(size, 16));
    if (block)
        std::memset(block, 0, size);
    return block;
}

void freeEffectBlock(const DvDTI* dti, void* block) {
    // The allocator is looked up again from `dti`, so it must be the one the block was allocated
    // with.
    if (block)
        freeToOwner(getClassAllocator(dti), block);
}

bool writeAll(DvStream* stream, const u8* bytes, u32 size) {
    return stream && stream->write(bytes, size) == size;
}
