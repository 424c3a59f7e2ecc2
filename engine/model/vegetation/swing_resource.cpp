/*
 * Reads a swing file into a record table and a vertex buffer, accepting it whole or not at all.
 * load brings the stream into temporary memory and passes it to loadImage, which empties the
 * resource, has checkImage validate the bytes and only then allocates. Header fields are stored
 * last, once nothing can fail any more. Each failure path ends in unload, so a refused file also
 * discards what was loaded before.
 */
#include "engine/model/vegetation/swing_resource.h"

#include "engine/core/memory/allocator.h"
#include "engine/core/stream/dv_stream.h"
#include "engine/render/device/gpu_buffer.h"
#include "port/sys/log.h"

#include <cstring>

DV_DEFINE_CLASS(rSwing)

namespace SL = SwingLayout;

namespace {

// The one accessor of a swing file image: every read is checked against the image's size.
class SwingImage {
public:
    // Borrows the bytes, so the file image has to outlive this object.
    SwingImage(const u8* file, u64 size) : mFile(file), mSize(size) {}
    // Subtracts instead of adding so that a huge offset cannot wrap around: with a size of 100,
    // offset 90 and 11 bytes, 11 > 10 fails.
    bool holds(u64 at, u64 bytes) const { return at <= mSize && bytes <= mSize - at; }
    // Copies byte by byte, so the offset need not be aligned for T. A read outside the image gives
    // a zero value.
    template <class T> T read(u64 at) const {
        T value{};
        if (holds(at, sizeof(T)))
            std::memcpy(&value, mFile + at, sizeof(T));
        return value;
    }
    const u8* at(u64 offset, u64 bytes) const { return holds(offset, bytes) ? mFile + offset : nullptr; }

private:
    const u8* mFile;
    u64 mSize;
};

// Records are allocated and freed through this one function, so both sides use the same allocator.
DvAllocator* swingAllocator() {
    return getClassAllocator(&rSwing::sDTI);
}

} // namespace

rSwing::rSwing() {
    mAttr = ResourceAttr::Native;
}

rSwing::~rSwing() {
    unload();
}

// The header's extent is tested first because the reads after it would return zeros from a short
// image.
const char* rSwing::checkImage(const u8* file, u64 size) {
    const SwingImage image(file, size);
    if (!image.holds(0, SL::kHeaderBytes))
        return "shorter than its header";
    if (image.read<u32>(SL::kMagicAt) != SL::kMagic)
        return "not a swing file";
    if (image.read<u16>(SL::kVersionAt) != SL::kVersion)
        return "not of version 1";
    if (image.read<u32>(SL::kModeAt) >= SL::kModeCount)
        return "a mode past the five variants";
    // Held in 64 bits so the 32-bit counts cannot overflow when multiplied. With 3 records the
    // vertices start at 32 + 3 * 64 = 224.
    const u64 records = image.read<u32>(SL::kRecordNumAt);
    const u64 vertexBytes = image.read<u32>(SL::kVertexBytesAt);
    const u64 vertexAt = SL::kHeaderBytes + records * SL::kRecordBytes;
    if (!image.holds(SL::kHeaderBytes, records * SL::kRecordBytes) || !image.holds(vertexAt, vertexBytes))
        return "shorter than its records and vertices";
    for (u64 i = 0; i < records; ++i) {
        const u64 at = SL::kHeaderBytes + i * SL::kRecordBytes;
        // Reads fields straight from the image at the struct's own offsets, since no table exists
        // yet. In a 100-byte buffer a stride of 16 passes at offset 84 and fails at 85, where only
        // 15 bytes are left.
        const u32 flags = image.read<u32>(at + offsetof(SwingStreamRecord, mFlags));
        const u64 stride = (flags >> SwingStreamRecord::kStrideShift) & 0xFFu;
        const u64 offset = image.read<u32>(at + offsetof(SwingStreamRecord, mVertexOffset));
        // A stream must hold at least its first vertex.
        if (stride != 0 && (offset > vertexBytes || stride > vertexBytes - offset))
            return "a record whose vertices lie outside the buffer";
    }
    return nullptr;
}

// why carries the first reason for refusal, and each later step runs only while it is null. A file
// with no records or no vertices is accepted and leaves that pointer null.
bool rSwing::loadImage(const u8* file, u64 size) {
    unload();
    const char* why = checkImage(file, size);
    const SwingImage image(file, size);
    const u32 records = why == nullptr ? image.read<u32>(SL::kRecordNumAt) : 0;
    const u32 vertexBytes = why == nullptr ? image.read<u32>(SL::kVertexBytesAt) : 0;
    if (why == nullptr && records > 0) {
        mpRecords =
            static_cast<SwingStreamRecord*>(swingAllocator()->allocate(records * SL::kRecordBytes, 16));
        if (mpRecords == nullptr)
            why = "no memory for its records";
        else
            std::memcpy(static_cast<void*>(mpRecords),
                        image.at(SL::kHeaderBytes, u64{records} * SL::kRecordBytes),
                        u64{records} * SL::kRecordBytes);
    }
    if (why == nullptr && vertexBytes > 0) {
        const u8* vertices = image.at(SL::kHeaderBytes + u64{records} * SL::kRecordBytes, vertexBytes);
        mpVertexBuffer = new nDraw::VertexBuffer(vertexBytes, 0, vertices);
        if (mpVertexBuffer == nullptr)
            why = "no memory for its vertex buffer";
    }
    // unload also frees a record table that was allocated before a later step failed.
    if (why != nullptr) {
        PORT_LOG_WARNING("model", "swing file %s refused: %s", mPath, why);
        unload();
        return false;
    }
    mRecordNum = records;
    mVertexBytes = vertexBytes;
    mLayoutFlag = image.read<u8>(SL::kLayoutFlagAt);
    mSwitchA = image.read<u8>(SL::kSwitchAAt);
    mSwitchB = image.read<u8>(SL::kSwitchBAt);
    mSwitchC = image.read<u8>(SL::kSwitchCAt);
    mMode = image.read<u32>(SL::kModeAt);
    mFrequencyFactor = image.read<f32>(SL::kFrequencyAt);
    return true;
}

bool rSwing::load(DvStream* stream) {
    const u32 size = stream->getSize();
    // One byte is requested for an empty stream so that null can only mean a failed allocation.
    // The empty file is then refused as shorter than its header.
    auto* file = static_cast<u8*>(allocatorTableEntry(kMemTemporary)->allocate(size > 0 ? size : 1, 16));
    if (file == nullptr) {
        PORT_LOG_WARNING("model", "swing file %s refused: no memory for the file", mPath);
        unload();
        return false;
    }
    const bool whole = stream->read(file, size) == size;
    const bool loaded = whole && loadImage(file, size);
    // loadImage did not run in this case, so the earlier contents are still there and must be
    // cleared here.
    if (!whole) {
        PORT_LOG_WARNING("model", "swing file %s refused: shorter than the stream said", mPath);
        unload();
    }
    // Freed on success and failure alike, and only after loadImage has finished with the bytes.
    allocatorTableEntry(kMemTemporary)->free(file);
    return loaded;
}

// Restores the state of a fresh object, so it can run repeatedly: before a load, after a refusal
// and from the destructor. The pointers are cleared after their release so that a second call does
// not release them again.
void rSwing::unload() {
    swingAllocator()->free(mpRecords);
    mpRecords = nullptr;
    mRecordNum = 0;
    if (mpVertexBuffer != nullptr)
        mpVertexBuffer->release();
    mpVertexBuffer = nullptr;
    mVertexBytes = 0;
    mLayoutFlag = mSwitchA = mSwitchB = mSwitchC = 0;
    mMode = 0;
    mFrequencyFactor = 1.0f;
}
