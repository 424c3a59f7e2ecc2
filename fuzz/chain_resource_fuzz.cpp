// Feeds arbitrary bytes to the chain loader ("chn"), once through a memory stream of exactly the
// file's size and once through a stream that cannot seek and hands out a few bytes a read, as an
// archive member does. Both agree; a refused file keeps nothing; a loaded one holds at most
// kMaxChainNum chains in one 16-byte aligned block of at most kMaxBlockBytes, exactly the bytes the
// file carries after its head, every chain's nodes after the chain records and inside the block
// with at most four links each, and an unload gives the block back.
#include "engine/app/shell/app_classes.h"
#include "engine/core/classes/core_classes.h"
#include "engine/core/stream/dv_memory_stream.h"
#include "engine/core/tests/stream_test_streams.h"
#include "engine/model/chain/chain_resource.h"
#include "engine/model/model_classes.h"
#include "engine/render/execution/render_system.h"
#include "fuzz/seed_writer.h"
#include "tests/fixtures/model/chain_file.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

void check(bool ok) {
    if (!ok)
        __builtin_trap();
}

model_fixtures::ChnChain seedStrand(u8 type, u16 base, u32 nodes) {
    using namespace model_fixtures;
    std::vector<ChainNode> list;
    for (u32 i = 0; i < nodes; ++i) {
        ChainNode n = i == 0 ? chnNode(base, {}, ChainNode::kFlagFixed)
                             : chnNode(static_cast<u16>(base + i), {static_cast<u8>(base + i - 1)});
        n.mMass = 1.0f;
        n.mSpring = 0.5f;
        n.mRadius = 0.1f;
        list.push_back(n);
    }
    return chnChain(type, std::move(list));
}

void writeChnSeeds(fuzzing::SeedWriter& seeds) {
    using namespace model_fixtures;
    seeds.write("two_strands", chnFile({seedStrand(ChainInfo::kTypeLinkSprings, 1, 3),
                                        seedStrand(ChainInfo::kTypePoseSpring, 10, 2)}));
    ChnFile shared;
    shared.chains = {seedStrand(ChainInfo::kTypeLinkSprings, 1, 4), seedStrand(0, 1, 2)};
    shared.chains[1].nodeOffset = static_cast<s32>(shared.nodesAt(0)) - 32;
    shared.gap = 8;
    seeds.write("shared_nodes_after_a_gap", shared.build());
    ChainNode fork = chnNode(5, {4, 6, 7, 8});
    seeds.write("four_links", chnFile({chnChain(ChainInfo::kTypeLinkSprings, {chnNode(4), fork})}));
    seeds.write("empty", chnFile({}));
    ChnFile padding;
    padding.gap = 8;
    padding.blockBytes = 0x800;
    seeds.write("no_chains_block_past_the_file", padding.build());
    ChnFile past;
    past.chains = {seedStrand(ChainInfo::kTypeLinkSprings, 0, 2)};
    past.chains[0].nodeNum = 3;
    seeds.write("nodes_past_the_block", past.build());
}

bool holdsNoChains(const rCnsChain& chains) {
    return chains.getChains() == nullptr && chains.getChainNum() == 0 && chains.mBlockBytes == 0;
}

// A loaded resource's invariants against the file it came from.
void checkLoaded(const rCnsChain& chains, const std::vector<u8>& file) {
    const u32 count = chains.getChainNum();
    const u32 bytes = chains.mBlockBytes;
    check(count <= rCnsChain::kMaxChainNum && bytes <= rCnsChain::kMaxBlockBytes);
    check((chains.mpBlock != nullptr) == (count != 0));
    check(reinterpret_cast<uintptr_t>(chains.mpBlock) % 16 == 0);
    check(rCnsChain::kHeadBytes + u64{bytes} <= file.size());
    u32 head[4];
    std::memcpy(head, file.data(), sizeof head);
    check(head[0] == rCnsChain::kMagic && head[1] == rCnsChain::kVersion && head[2] == count);
    if (count == 0)
        return;
    check(head[3] == bytes && u64{count} * sizeof(ChainInfo) <= bytes);
    check(std::memcmp(chains.mpBlock, file.data() + rCnsChain::kHeadBytes, bytes) == 0);
    const u8* nodeArea = chains.mpBlock + count * sizeof(ChainInfo);
    const u8* end = chains.mpBlock + bytes;
    for (u32 i = 0; i < count; ++i) {
        const ChainInfo* info = chains.getChain(i);
        const ChainNode* nodes = chainNodesOf(info);
        check(reinterpret_cast<const u8*>(nodes) >= nodeArea);
        check(reinterpret_cast<const u8*>(nodes + info->mNodeNum) <= end);
        check(reinterpret_cast<uintptr_t>(nodes) % 4 == 0);
        // Read through the records the unit reads, inside the block the sanitizer watches.
        for (u32 n = 0; n < info->mNodeNum; ++n)
            check(nodes[n].mLinkNum <= ChainNode::kMaxLinks);
    }
    check(chains.getChain(count) == nullptr);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzing::writeSeedsWhenAsked(&writeChnSeeds);
    registerCoreClasses();
    registerAppClasses();
    registerRenderClasses();
    registerModelClasses();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > rCnsChain::kMaxBlockBytes + rCnsChain::kHeadBytes + 64)
        return 0;
    // The file in exactly its own bytes, so any read past it is reported.
    const std::vector<u8> file(data, data + size);
    DvMemoryStream in(const_cast<u8*>(file.data()), static_cast<u32>(file.size()),
                      DvMemoryStream::kModeReadable);
    rCnsChain chains;
    const bool loaded = chains.load(&in);
    if (loaded)
        checkLoaded(chains, file);
    else
        check(holdsNoChains(chains));

    // The same file in pieces over a loaded resource: the same answer, the same block.
    rCnsChain pieces;
    PieceStream seed(model_fixtures::chnFile({seedStrand(ChainInfo::kTypeLinkSprings, 0, 2)}), 64, false);
    check(pieces.load(&seed));
    u32 gen = pieces.mGen;
    PieceStream piecewise(file, 7, false);
    check(pieces.load(&piecewise) == loaded);
    check(pieces.mGen != gen);
    if (loaded) {
        checkLoaded(pieces, file);
        check(pieces.getChainNum() == chains.getChainNum() && pieces.mBlockBytes == chains.mBlockBytes);
    } else {
        check(holdsNoChains(pieces));
    }

    gen = chains.mGen;
    chains.unload();
    check(holdsNoChains(chains) && chains.mGen != gen);
    return 0;
}
