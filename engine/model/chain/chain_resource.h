#pragma once

// The chain resource ("chn"): the chains a chain constraint or a chain unit simulates, one
// ChainInfo record per chain and its ChainNode records. The file is small and ours: magic "CHN" and
// a zero byte, a version, the chain count, the byte size of the record block, then the block (the
// chain records first, each chain's nodes at its record's node offset). The loader checks every
// count and offset against the block, so the unit reads only what the file holds.

#include "engine/app/resource/resource.h"
#include "engine/model/chain/chain_records.h"

class rCnsChain : public cResource {
    DV_DECLARE_CLASS(rCnsChain)
public:
    static constexpr u32 kMagic = 0x004E4843; // "CHN" and a zero byte
    static constexpr u32 kVersion = 1;
    // Magic, version, chain count, block size.
    static constexpr u32 kHeadBytes = 16;
    // The unit keeps its chain count in a byte.
    static constexpr u32 kMaxChainNum = 255;
    // More than any chain file holds; a larger block is a damaged file.
    static constexpr u32 kMaxBlockBytes = 1u << 20;

    rCnsChain() { mAttr = ResourceAttr::Native; }
    ~rCnsChain() override;

    const char* getExt() override { return "chn"; }
    // False, holding nothing, for a wrong magic or version, more than kMaxChainNum chains, a block
    // larger than kMaxBlockBytes or than the file, chain records past the block, a node offset that
    // is not 4-aligned or puts a chain's nodes outside the block, a node with more than four links,
    // and when memory runs out.
    bool load(DvStream* stream) override;
    void unload() override;

    u32 getChainNum() const { return mChainNum; }
    const ChainInfo* getChains() const { return reinterpret_cast<const ChainInfo*>(mpBlock); }
    const ChainInfo* getChain(u32 i) const { return i < mChainNum ? getChains() + i : nullptr; }

    u32 mChainNum = 0;
    u32 mBlockBytes = 0;
    u8* mpBlock = nullptr; // 16-byte aligned, from the class allocator
    // Moves on every load and unload, so that a unit sees a changed set of chains.
    u32 mGen = 0;
};

// The chain unit's name for the same resource class.
using ChainResource = rCnsChain;
