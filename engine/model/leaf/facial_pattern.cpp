/*
 * Keeps a facial pattern file as one heap block and answers questions about its entries straight
 * from those bytes. load pulls the whole stream into a temporary buffer and passes it to
 * loadImage, which lets checkImage judge the image before the data block is copied and the entry
 * count is set. The accessors go through getEntry and valueAt, which read the fields from the
 * block again on each call, so there is no parsed table to keep in step with it. unload is the
 * common way back to the empty state, on refusal as well as on destruction.
 */
#include "engine/model/leaf/facial_pattern.h"

#include "engine/core/memory/allocator.h"
#include "engine/core/stream/dv_stream.h"
#include "port/sys/log.h"

#include <cstring>

DV_DEFINE_CLASS(rFacialPattern)

namespace FPL = FacialPatternLayout;

namespace {

// Every read of a file image or block is checked against its size.
class FacialPatternBytes {
public:
    // Borrows the bytes; the caller keeps them alive for as long as the reader is used.
    FacialPatternBytes(const u8* bytes, u64 size) : mBytes(bytes), mSize(size) {}
    // Tests `at` first so that the subtraction cannot wrap, and never forms at + count, which
    // could. With 40 bytes, 16 at offset 24 are held and 17 are not.
    bool holds(u64 at, u64 count) const { return at <= mSize && count <= mSize - at; }
    // Copies rather than casts, since an offset from a file need not be aligned for T. A read past
    // the end gives zero.
    template <class T> T read(u64 at) const {
        T value{};
        if (holds(at, sizeof(T)))
            std::memcpy(&value, mBytes + at, sizeof(T));
        return value;
    }

private:
    const u8* mBytes;
    u64 mSize;
};

DvAllocator* facialPatternAllocator() {
    return getClassAllocator(&rFacialPattern::sDTI);
}

// Zero marks a channel whose values are neither checked at load nor handed out by the accessors.
u32 facialValueBytes(u8 channel) {
    switch (channel) {
    case FacialChannel::Rotation:
        return FPL::kRotationBytes;
    case FacialChannel::Translation:
    case FacialChannel::Scale:
        return FPL::kVectorBytes;
    default:
        return 0;
    }
}

} // namespace

bool rFacialPattern::Entry::hasExpressions() const {
    return channel == FacialChannel::Rotation ? form == FPL::kRotationExpressions
                                              : form == FPL::kVectorExpressions;
}

rFacialPattern::rFacialPattern() {
    mAttr = ResourceAttr::Native;
}

rFacialPattern::~rFacialPattern() {
    unload();
}

// The order matters: each test relies on the ones before it, so that a field is read only once the
// bytes it lies in are known to be there.
const char* rFacialPattern::checkImage(const u8* file, u64 size) {
    const FacialPatternBytes image(file, size);
    if (!image.holds(0, FPL::kHeaderBytes))
        return "shorter than its header";
    if (image.read<u32>(FPL::kMagicAt) != FPL::kMagic)
        return "not a facial pattern file";
    if (image.read<u32>(FPL::kVersionAt) != FPL::kVersion)
        return "not of version 1";
    const u64 blockSize = size - FPL::kHeaderBytes;
    // loadImage narrows the block size to the 32 bits of mDataSize; this keeps that cast exact.
    if (blockSize > 0xFFFFFFFFu)
        return "a data block past 4 GiB";
    const FacialPatternBytes block(file + FPL::kHeaderBytes, blockSize);
    const u64 count = image.read<u32>(FPL::kCountAt);
    if (!block.holds(0, FPL::kEntriesAt))
        return "a data block shorter than its head";
    // The block's count is 16 bits wide, so equality also limits the header's 32-bit count to
    // 65535.
    if (block.read<u16>(FPL::kBlockCountAt) != count)
        return "entry counts of header and data block that differ";
    // Three entries, for example, need 24 + 3 * 16 = 72 bytes of block.
    if (!block.holds(FPL::kEntriesAt, count * FPL::kEntryBytes))
        return "an entry table past the end of the file";
    for (u64 i = 0; i < count; ++i) {
        const u64 at = FPL::kEntriesAt + i * FPL::kEntryBytes;
        const u32 valueBytes = facialValueBytes(block.read<u8>(at + FPL::kChannelAt));
        if (valueBytes == 0)
            continue;
        const u64 values = block.read<u32>(at + FPL::kValueNumAt);
        if (values == 0)
            return "an entry without its neutral value";
        // The product is taken in 64 bits, so a huge value count cannot wrap to a small one. Five
        // rotations at offset 56 need 56 + 5 * 16 = 136 bytes.
        if (!block.holds(block.read<u32>(at + FPL::kValuesAt), values * valueBytes))
            return "an entry whose values lie past the end of the file";
    }
    return nullptr;
}

bool rFacialPattern::loadImage(const u8* file, u64 size) {
    // The old block goes before the new image is looked at, so `file` must not point into it.
    unload();
    const char* why = checkImage(file, size);
    if (why == nullptr) {
        const u32 blockSize = static_cast<u32>(size - FPL::kHeaderBytes);
        // Never a request for zero bytes: checkImage has already insisted on the 24 bytes before
        // the entry table.
        mpData = static_cast<u8*>(facialPatternAllocator()->allocate(blockSize, 16));
        if (mpData == nullptr)
            why = "no memory for its data block";
        else
            std::memcpy(mpData, file + FPL::kHeaderBytes, blockSize);
        mDataSize = mpData ? blockSize : 0;
    }
    if (why != nullptr) {
        PORT_LOG_WARNING("model", "facial pattern %s refused: %s", mPath, why);
        unload();
        return false;
    }
    // Set last, so the count stays 0 until the block it describes is in place.
    mEntryNum = FacialPatternBytes(mpData, mDataSize).read<u16>(FPL::kBlockCountAt);
    return true;
}

bool rFacialPattern::load(DvStream* stream) {
    const u32 size = stream->getSize();
    // At least one byte is asked for, so that a null result means no memory even when the stream
    // is empty.
    auto* file = static_cast<u8*>(allocatorTableEntry(kMemTemporary)->allocate(size > 0 ? size : 1, 16));
    if (file == nullptr) {
        PORT_LOG_WARNING("model", "facial pattern %s refused: no memory for the file", mPath);
        unload();
        return false;
    }
    const bool whole = stream->read(file, size) == size;
    const bool loaded = whole && loadImage(file, size);
    if (!whole) {
        PORT_LOG_WARNING("model", "facial pattern %s refused: shorter than the stream said", mPath);
        // loadImage did not run on the partial file, so what was held before has to be dropped
        // here.
        unload();
    }
    allocatorTableEntry(kMemTemporary)->free(file);
    return loaded;
}

bool rFacialPattern::save(DvStream* stream) {
    if (mpData == nullptr)
        return false;
    // The header is not kept at load; it is rebuilt from the constants and the entry count.
    const u32 header[3] = {FPL::kMagic, FPL::kVersion, mEntryNum};
    return stream->write(header, sizeof(header)) == sizeof(header) &&
           stream->write(mpData, mDataSize) == mDataSize;
}

void rFacialPattern::unload() {
    if (mpData != nullptr)
        facialPatternAllocator()->free(mpData);
    mpData = nullptr;
    mDataSize = 0;
    mEntryNum = 0;
}

rFacialPattern::Entry rFacialPattern::getEntry(u32 i) const {
    Entry entry;
    // The blank entry has channel 0, which is also the rotation channel, so callers must test the
    // index themselves rather than judge by the channel.
    if (i >= mEntryNum)
        return entry;
    const FacialPatternBytes block(mpData, mDataSize);
    const u64 at = FPL::kEntriesAt + u64{i} * FPL::kEntryBytes;
    entry.form = block.read<u8>(at + FPL::kFormAt);
    entry.channel = block.read<u8>(at + FPL::kChannelAt);
    entry.jointNo = block.read<u8>(at + FPL::kJointAt);
    entry.valueNum = block.read<u32>(at + FPL::kValueNumAt);
    return entry;
}

const u8* rFacialPattern::valueAt(u32 i, u32 v, u32 bytes) const {
    const Entry entry = getEntry(i);
    // `bytes` doubles as the type check: asking for 16 bytes from a translation entry, whose
    // values take 12, gives null.
    if (i >= mEntryNum || facialValueBytes(entry.channel) != bytes || v >= entry.valueNum)
        return nullptr;
    const FacialPatternBytes block(mpData, mDataSize);
    const u64 at =
        u64{block.read<u32>(FPL::kEntriesAt + u64{i} * FPL::kEntryBytes + FPL::kValuesAt)} + u64{v} * bytes;
    // Checked at load; kept here so that a block changed by hand cannot be read past.
    return block.holds(at, bytes) ? mpData + at : nullptr;
}

bool rFacialPattern::getRotation(u32 i, u32 v, Vector4* out) const {
    const u8* value = valueAt(i, v, FPL::kRotationBytes);
    if (value == nullptr)
        return false;
    f32 q[4];
    std::memcpy(q, value, sizeof(q));
    *out = {q[0], q[1], q[2], q[3]};
    return true;
}

const u8* rFacialPattern::getValues(u32 i) const {
    const Entry entry = getEntry(i);
    const u32 bytes = facialValueBytes(entry.channel);
    // A count of zero has to leave here, or valueNum - 1 below would wrap.
    if (i >= mEntryNum || bytes == 0 || entry.valueNum == 0)
        return nullptr;
    // The values are consecutive: the first and the last in the block hold all between.
    const u8* first = valueAt(i, 0, bytes);
    return first != nullptr && valueAt(i, entry.valueNum - 1, bytes) != nullptr ? first : nullptr;
}

bool rFacialPattern::getVector(u32 i, u32 v, Vector3* out) const {
    const u8* value = valueAt(i, v, FPL::kVectorBytes);
    if (value == nullptr)
        return false;
    f32 p[3];
    std::memcpy(p, value, sizeof(p));
    *out = {p[0], p[1], p[2], 0.0f};
    return true;
}
