#pragma once

// What the effect resources share for their files: the whole-file scratch buffer from TEMPORARY and
// the body blocks of the class's own memory category. Every read of a file image or a kept body
// goes through EffectDataView's checks.

#include "engine/core/classes/object.h"
#include "engine/core/memory/allocator.h"
#include "engine/effect/effect_data_view.h"

#include <cstring>

class DvStream;

// A block of the TEMPORARY allocator for one load or save, given back on every path.
class EffectScratch {
public:
    explicit EffectScratch(u32 size);
    ~EffectScratch();
    EffectScratch(const EffectScratch&) = delete;
    EffectScratch& operator=(const EffectScratch&) = delete;

    u8* bytes() const { return mpBytes; }

private:
    DvAllocator* mpAllocator;
    u8* mpBytes;
};

// The whole file of a stream in a TEMPORARY block, released with the object.
class EffectFileImage {
public:
    // Sized by the stream; loaded() is false for an empty stream, a failed allocation and a short
    // read.
    explicit EffectFileImage(DvStream* stream);

    bool loaded() const { return mLoaded; }
    EffectDataView bytes() const { return EffectDataView(mScratch.bytes(), mLoaded ? mSize : 0); }

private:
    u32 mSize;
    EffectScratch mScratch;
    bool mLoaded = false;
};

// A zeroed block of `size` bytes from the class's memory category, 16-byte aligned; null for a size
// of 0 or when there is no memory.
u8* allocateEffectBlock(const DvDTI* dti, u32 size);
// Gives a block of allocateEffectBlock back (null is ignored).
void freeEffectBlock(const DvDTI* dti, void* block);

// Writes the bytes with one write; true when every byte was taken.
bool writeAll(DvStream* stream, const u8* bytes, u32 size);

// The files of a header followed by a body whose size the header gives (mMagic, mVersion and
// mBodySize its fields): the header read and checked against `magic` and `version`, then the body
// copied into a block of the class's category, taken only when the file holds that many bytes and
// it is not empty. Null, with nothing allocated, on any failure.
template <class Header>
u8* loadEffectBody(DvStream* stream, const DvDTI* dti, u32 magic, u32 version, Header& header) {
    const EffectFileImage file(stream);
    if (!file.loaded() || !file.bytes().read(0, &header) || header.mMagic != magic ||
        header.mVersion != version)
        return nullptr;
    const u8* source = file.bytes().span(sizeof header, header.mBodySize);
    if (!source || header.mBodySize == 0)
        return nullptr;
    u8* body = allocateEffectBlock(dti, header.mBodySize);
    if (body)
        std::memcpy(body, source, header.mBodySize);
    return body;
}

// Writes `header` and the body with one write from a TEMPORARY block; false without a body, when
// the block cannot be had or on a short write.
template <class Header>
bool saveEffectFile(DvStream* stream, const Header& header, const u8* body, u32 size) {
    if (!body || size > 0xFFFFFFFFu - sizeof(Header))
        return false;
    const u32 total = sizeof(Header) + size;
    EffectScratch file(total);
    if (!file.bytes())
        return false;
    std::memcpy(file.bytes(), &header, sizeof header);
    std::memcpy(file.bytes() + sizeof header, body, size);
    return writeAll(stream, file.bytes(), total);
}
