/*
 * Reads a shape file into one block from the class allocator, which the resource owns until
 * unload. Each load first drops the old shapes, and the members are set only after a complete
 * read, so a failed load leaves the resource empty.
 */
#include "engine/model/constraint/chain_collision_resource.h"

#include "engine/core/memory/allocator.h"
#include "engine/core/stream/dv_stream.h"
#include "engine/core/stream/stream_reader.h"

#include <bit>
#include <cstring>
#include <limits>

DV_DEFINE_CLASS(rChainCollision)

// Records are copied from the file as they stand.
static_assert(std::endian::native == std::endian::little);
// The largest file is far inside a 32-bit read.
static_assert(u64{rChainCollision::kMaxShapeNum} * sizeof(ChainColRecord) <= std::numeric_limits<u32>::max());

namespace {

constexpr u32 kChainColReaderBytes = 4096;

} // namespace

rChainCollision::~rChainCollision() {
    unload();
}

bool rChainCollision::load(DvStream* stream) {
    unload();
    if (!stream)
        return false;
    StreamReader reader(stream, kChainColReaderBytes);
    u32 head[kHeadBytes / 4];
    if (reader.read(head, kHeadBytes) != kHeadBytes)
        return false;
    const u32 count = head[2];
    // The cap also keeps the byte size from wrapping: 4096 * 64 = 262,144.
    if (head[0] != kMagic || head[1] != kVersion || count > kMaxShapeNum)
        return false;
    if (count == 0)
        return true;

    // Checked before the block is sized, so a damaged count costs no memory.
    const u32 bytes = count * static_cast<u32>(sizeof(ChainColRecord));
    if (bytes > reader.bytesLeft())
        return false;
    DvAllocator* allocator = getClassAllocator(&sDTI);
    auto* shapes = static_cast<ChainColRecord*>(allocator->allocate(bytes, 16));
    if (!shapes)
        return false;
    if (reader.read(shapes, bytes) != bytes) {
        // mpShapes is not set yet, so unload would never find this block.
        allocator->free(shapes);
        return false;
    }
    mpShapes = shapes;
    mShapeNum = count;
    // The unload at the top already moved mGen once, so loading shapes moves it by two, and an
    // empty or failed load by one.
    ++mGen;
    return true;
}

void rChainCollision::unload() {
    if (mpShapes)
        getClassAllocator(&sDTI)->free(mpShapes);
    mShapeNum = 0;
    mpShapes = nullptr;
    ++mGen;
}
