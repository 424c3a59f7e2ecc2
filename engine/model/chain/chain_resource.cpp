#include "engine/model/chain/chain_resource.h"

#include "engine/core/memory/allocator.h"
#include "engine/core/stream/dv_stream.h"
#include "engine/core/stream/stream_reader.h"

#include <bit>
#include <cstring>

DV_DEFINE_CLASS(rCnsChain)

// The block is kept as the file has it.
static_assert(std::endian::native == std::endian::little);
// Every record and node of a block that passed the checks lies inside it and is aligned for its type.
static_assert(alignof(ChainInfo) <= 16 && alignof(ChainNode) <= 4);
static_assert(u64{rCnsChain::kMaxChainNum} * sizeof(ChainInfo) <= rCnsChain::kMaxBlockBytes);

namespace {

constexpr u32 kChainReaderBytes = 4096;

// The nodes of every chain lie after the chain records and inside the block, at a 4-aligned place;
// no node has more links than a work node holds.
bool chainBlockIsSound(const u8* block, u32 blockBytes, u32 chainNum) {
    const s64 recordsEnd = s64{chainNum} * static_cast<s64>(sizeof(ChainInfo));
    for (u32 i = 0; i < chainNum; ++i) {
        ChainInfo info;
        std::memcpy(&info, block + i * sizeof(ChainInfo), sizeof info);
        if ((info.mNodeOffset & 3) != 0)
            return false;
        const s64 first = s64{i} * static_cast<s64>(sizeof(ChainInfo)) + info.mNodeOffset;
        const s64 end = first + s64{info.mNodeNum} * static_cast<s64>(sizeof(ChainNode));
        if (first < recordsEnd || end > s64{blockBytes})
            return false;
        for (u32 n = 0; n < info.mNodeNum; ++n) {
            const u8 linkNum = block[first + s64{n} * static_cast<s64>(sizeof(ChainNode)) +
                                     static_cast<s64>(offsetof(ChainNode, mLinkNum))];
            if (linkNum > ChainNode::kMaxLinks)
                return false;
        }
    }
    return true;
}

} // namespace

rCnsChain::~rCnsChain() {
    unload();
}

bool rCnsChain::load(DvStream* stream) {
    unload();
    if (!stream)
        return false;
    StreamReader reader(stream, kChainReaderBytes);
    u32 head[kHeadBytes / 4];
    if (reader.read(head, kHeadBytes) != kHeadBytes)
        return false;
    const u32 chainNum = head[2];
    const u32 blockBytes = head[3];
    if (head[0] != kMagic || head[1] != kVersion || chainNum > kMaxChainNum)
        return false;
    // Checked before the block is sized, so a damaged size costs no memory.
    if (blockBytes > kMaxBlockBytes || blockBytes > reader.bytesLeft())
        return false;
    if (u64{chainNum} * sizeof(ChainInfo) > blockBytes)
        return false;
    if (chainNum == 0) {
        // Nothing to keep, but the file must still hold the block it claims (a stream that cannot
        // seek tells only by reading).
        reader.skip(blockBytes);
        return !reader.hasReadPastEnd();
    }

    DvAllocator* allocator = getClassAllocator(&sDTI);
    auto* block = static_cast<u8*>(allocator->allocate(blockBytes, 16));
    if (!block)
        return false;
    if (reader.read(block, blockBytes) != blockBytes || !chainBlockIsSound(block, blockBytes, chainNum)) {
        allocator->free(block);
        return false;
    }
    mpBlock = block;
    mBlockBytes = blockBytes;
    mChainNum = chainNum;
    ++mGen;
    return true;
}

void rCnsChain::unload() {
    if (mpBlock)
        getClassAllocator(&sDTI)->free(mpBlock);
    mpBlock = nullptr;
    mBlockBytes = 0;
    mChainNum = 0;
    ++mGen;
}
