/*
 * Checks how a chain resource is read from a CHN file into one memory block, when it is refused,
 * and how it lets go of what it held. Files are made byte by byte or through the ChnFile writer,
 * and the first test compares the two so that later tests can lean on the writer. A load goes
 * through loadBytes or a PieceStream, after which the tests look at the chain count, the pointers
 * into the block and mGen. A recording allocator behind the class's memory shows what was
 * requested and what is still held, so a refused file must also leave nothing live.
 */
#include "engine/model/chain/chain_resource.h"

#include "engine/core/tests/recording_allocator.h"
#include "engine/core/tests/stream_test_streams.h"
#include "engine/model/constraint/tests/constraint_test_files.h"
#include "tests/fixtures/model/chain_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using constraint_test::loadBytes;
using constraint_test::prefix;
using namespace model_fixtures;

// One chain of one node, every field put at its byte offset of the layout by hand: a pose-spring
// chain, its node fixed with the joint-frame bit, on joint 0x103, linked to joints 7 and 9.
std::vector<u8> handMadeChnFile() {
    // Head, one chain record and one node: 16 + 32 + 92 = 140 bytes. The zero fill gives the bytes
    // not set below a known value, which the byte-for-byte comparison with the writer depends on.
    std::vector<u8> f(16 + 32 + 92, 0);
    auto word = [&](size_t at, u32 v) { std::memcpy(f.data() + at, &v, 4); };
    auto real = [&](size_t at, f32 v) { std::memcpy(f.data() + at, &v, 4); };
    word(0, 0x004E4843); // "CHN"
    word(4, 1);
    word(8, 1);
    // The block size leaves out the 16-byte head: 32 + 92 = 124.
    word(12, 32 + 92);
    // The chain record at 16: one node, type 2, nodes 32 bytes on; scales 0.5, 2, 0.25.
    f[16] = 1;
    f[17] = 2;
    // The offset counts from the chain's own record, not from the file or the block: 16 + 32 puts
    // the node at file byte 48.
    word(20, 32);
    real(32, 0.5f);
    real(36, 2.0f);
    real(40, 0.25f);
    // The node at 48.
    f[48] = 0x5;
    // Low byte first: 0x03 + 0x01 * 256 = 0x103. The number is above 255, so a reader that took
    // one byte would get joint 3.
    f[52] = 0x03;
    f[53] = 0x01;
    f[54] = 2;
    real(64, -0.5f);
    real(68, 0.0f);
    real(72, 0.5f);
    real(76, 3.0f); // spring
    real(80, 1.0f);
    real(84, 1.5f);
    real(88, 2.0f);
    real(92, 0.125f); // link damping
    real(96, 2.0f);   // mass
    f[100] = 1;       // angle limit
    f[101] = 2;       // capsules
    real(104, 0.75f); // radius
    real(108, 0.0625f);
    f[112] = 7;
    f[113] = 9;
    real(116, 0.5f);  // friction
    real(120, 0.25f); // pose free
    real(124, 4.0f);  // bend stiffness
    return f;
}

// The hand-made file's chain, described to the writer.
ChnChain handMadeChnChain() {
    ChainNode n = chnNode(0x103, {7, 9}, 0x5);
    n.mAngleMin[0] = -0.5f;
    // mAngleMin[1] is not set here; it has to come out of chnNode as zero to match the 0.0f at
    // byte 68 of the hand-made file.
    n.mAngleMin[2] = 0.5f;
    n.mSpring = 3.0f;
    n.mAngleMax[0] = 1.0f;
    n.mAngleMax[1] = 1.5f;
    n.mAngleMax[2] = 2.0f;
    n.mLinkDamping = 0.125f;
    n.mMass = 2.0f;
    n.mAngleLimit = 1;
    n.mColKind = ChainNode::kColCapsules;
    n.mRadius = 0.75f;
    n.mDamping = 0.0625f;
    n.mFriction = 0.5f;
    n.mPoseFree = 0.25f;
    n.mBendStiffness = 4.0f;
    ChnChain c = chnChain(ChainInfo::kTypePoseSpring, {n});
    c.gravityScale = 0.5f;
    c.timeRate = 2.0f;
    c.dampingScale = 0.25f;
    return c;
}

// `nodes` nodes on joints base, base + 1, ..., each linked to the one before.
ChnChain chnStrand(u8 type, u16 base, u32 nodes) {
    // The first node is fixed and has no link. A link's joint number is stored in one byte, so
    // base + i - 1 is cut to its low eight bits: with base 254, node 3 links to 256, stored as 0,
    // while its own 16-bit joint number stays 257.
    std::vector<ChainNode> list;
    for (u32 i = 0; i < nodes; ++i)
        list.push_back(i == 0 ? chnNode(base, {}, ChainNode::kFlagFixed)
                              : chnNode(static_cast<u16>(base + i), {static_cast<u8>(base + i - 1)}));
    return chnChain(type, std::move(list));
}

// Two chains of two and three nodes.
ChnFile chnTwoStrands() {
    // The block comes to 2 * 32 + (2 + 3) * 92 = 524 bytes and the file to 540; the cases that
    // bend a count, a size or an offset start from these numbers.
    ChnFile f;
    f.chains = {chnStrand(ChainInfo::kTypeLinkSprings, 1, 2), chnStrand(ChainInfo::kTypePoseSpring, 10, 3)};
    return f;
}

// The state wanted after an unload, an empty file or any refused load: the count, the pointer and
// the byte size must all be reset together, and chain 0 must be out of range.
bool chnHoldsNoChains(const rCnsChain& chains) {
    return chains.getChainNum() == 0 && chains.getChains() == nullptr && chains.mBlockBytes == 0 &&
           chains.getChain(0) == nullptr;
}

// The block comes from the class's memory; a recording allocator stands behind it for each test.
class ChainResourceLoadTest : public ::testing::Test {
protected:
    RecordingAllocator& memory() { return mClassMemory.memory; }

private:
    // Built anew with the fixture for each test, so the counts of calls and frees start from
    // nothing and can be compared with exact numbers.
    ScopedRecordedClassMemory mClassMemory{rCnsChain::sDTI, kAllocatorTableSize - 1};
};

TEST_F(ChainResourceLoadTest, TheHandMadeFileLoadsFieldByFieldIntoOneAlignedClassBlock) {
    const std::vector<u8> file = handMadeChnFile();
    // Compares writer and hand-made layout over whole files, so a field the writer misplaces shows
    // up here and not as a puzzling load failure later.
    EXPECT_EQ(chnFile({handMadeChnChain()}), file);

    rCnsChain chains;
    EXPECT_STREQ(chains.getExt(), "chn");
    // Read before the load because the tests ask only that mGen differs afterwards, not by how
    // much.
    const u32 genBefore = chains.mGen;
    ASSERT_TRUE(loadBytes(chains, file));
    EXPECT_NE(chains.mGen, genBefore);
    ASSERT_EQ(chains.getChainNum(), 1u);
    EXPECT_EQ(chains.mBlockBytes, 124u);
    ASSERT_EQ(memory().calls.size(), 1u);
    // Exactly the file's block size: the class asks for no extra room for a header of its own.
    EXPECT_EQ(memory().calls[0].size, 124u);
    EXPECT_EQ(memory().calls[0].alignment, 16u);
    EXPECT_EQ(static_cast<const void*>(chains.getChains()), memory().calls[0].result);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(chains.getChains()) % 16, 0u);
    EXPECT_EQ(chains.getChain(1), nullptr);

    const ChainInfo* info = chains.getChain(0);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->mNodeNum, 1);
    EXPECT_EQ(info->mType, ChainInfo::kTypePoseSpring);
    EXPECT_EQ(info->mNodeOffset, 32);
    EXPECT_EQ(info->mGravityScale, 0.5f);
    EXPECT_EQ(info->mTimeRate, 2.0f);
    EXPECT_EQ(info->mDampingScale, 0.25f);
    const ChainNode& n = *chainNodesOf(info);
    EXPECT_EQ(reinterpret_cast<const u8*>(&n), chains.mpBlock + 32);
    EXPECT_TRUE(n.isFixed());
    EXPECT_EQ(n.mFlags & ChainNode::kFlagJointFrame, ChainNode::kFlagJointFrame);
    EXPECT_EQ(n.mJointNo, 0x103);
    EXPECT_EQ(n.mLinkNum, 2);
    EXPECT_EQ(n.mAngleMin[0], -0.5f);
    EXPECT_EQ(n.mAngleMin[2], 0.5f);
    EXPECT_EQ(n.mSpring, 3.0f);
    EXPECT_EQ(n.mAngleMax[1], 1.5f);
    EXPECT_EQ(n.mLinkDamping, 0.125f);
    EXPECT_EQ(n.mMass, 2.0f);
    EXPECT_EQ(n.mAngleLimit, 1);
    EXPECT_EQ(n.mColKind, ChainNode::kColCapsules);
    EXPECT_EQ(n.mRadius, 0.75f);
    EXPECT_EQ(n.mDamping, 0.0625f);
    EXPECT_EQ(n.mLinkJointNo[0], 7);
    EXPECT_EQ(n.mLinkJointNo[1], 9);
    EXPECT_EQ(n.mFriction, 0.5f);
    EXPECT_EQ(n.mPoseFree, 0.25f);
    EXPECT_EQ(n.mBendStiffness, 4.0f);

    // A second load gives back the first block before it takes its own.
    u32 gen = chains.mGen;
    ASSERT_TRUE(loadBytes(chains, chnTwoStrands().build()));
    EXPECT_NE(chains.mGen, gen);
    ASSERT_EQ(chains.getChainNum(), 2u);
    ASSERT_EQ(memory().live.size(), 1u);
    EXPECT_EQ(memory().live[0], static_cast<const void*>(chains.getChains()));
    const ChainInfo* second = chains.getChain(1);
    EXPECT_EQ(second->mNodeNum, 3);
    // The second chain's nodes lie at block byte 64 + 184 = 248 and its record at 32, so the
    // stored offset is 216.
    EXPECT_EQ(second->mNodeOffset, 2 * 32 + 2 * 92 - 32) << "counted from its own record";
    EXPECT_EQ(chainNodesOf(second)[2].mJointNo, 12);
    EXPECT_EQ(chainNodesOf(second)[2].mLinkJointNo[0], 11);

    gen = chains.mGen;
    chains.unload();
    EXPECT_NE(chains.mGen, gen);
    EXPECT_TRUE(chnHoldsNoChains(chains));
    EXPECT_TRUE(memory().live.empty());
    // One block was given back by the second load, the other by unload.
    EXPECT_EQ(memory().frees.size(), 2u);
}

TEST_F(ChainResourceLoadTest, NoChainsLoadHoldingNothingWithoutMemory) {
    ChnFile padded;
    // With no records or nodes the gap is the whole block, so this file claims 8 bytes yet has no
    // chains; the other file's block is empty.
    padded.gap = 8;
    for (const std::vector<u8>& file : {chnFile({}), padded.build()}) {
        SCOPED_TRACE(file.size());
        rCnsChain chains;
        // Loading real chains first makes the empty file replace something, so a stale count or a
        // block kept by mistake would show.
        ASSERT_TRUE(loadBytes(chains, chnTwoStrands().build()));
        const u32 gen = chains.mGen;
        ASSERT_TRUE(loadBytes(chains, file));
        EXPECT_NE(chains.mGen, gen);
        EXPECT_TRUE(chnHoldsNoChains(chains));
        EXPECT_TRUE(memory().live.empty());
    }
    EXPECT_EQ(memory().calls.size(), 2u) << "only the two-strand files took memory";
}

// Heads that are not ours, and counts and sizes the file does not back: refused before any block
// is sized by them, over a loaded resource as over a new one.
TEST_F(ChainResourceLoadTest, HeadsAndSizesTheFileDoesNotBackAreRefusedBeforeAnyAllocation) {
    struct Case {
        const char* what;
        ChnFile file;
    };
    std::vector<Case> cases;
    auto add = [&](const char* what, ChnFile file) { cases.push_back({what, std::move(file)}); };
    ChnFile f = chnTwoStrands();
    f.magic = 0x004D4343; // "CCM"
    // f is passed by value, so each case keeps its own copy while f goes on being changed;
    // settings carry over until f is assigned anew.
    add("the chain collision's magic", f);
    f.magic = 0x006E6863; // "chn"
    add("magic in lower case", f);
    f = chnTwoStrands();
    f.version = 0;
    add("version 0", f);
    f.version = 2;
    add("version 2", f);
    f = ChnFile();
    // The <= writes one record more than the limit. The records are really present, so the count
    // limit is tested and not a shortage of bytes.
    for (u32 i = 0; i <= rCnsChain::kMaxChainNum; ++i)
        f.chains.push_back(chnChain(0, {}));
    add("one chain more than the most, all written", f);
    f = chnTwoStrands();
    // At 32 bytes a record, this count's total would wrap in 32 bits to 0xFFFFFFE0.
    f.chainNum = 0xFFFFFFFF;
    add("the largest chain count", f);
    f = chnTwoStrands();
    // build runs before blockBytes is overridden, so it measures the true 524-byte block; the
    // claimed size becomes 525.
    f.blockBytes = static_cast<u32>(f.build().size() - kChnHeadBytes + 1);
    add("a block one byte longer than the file", f);
    f.blockBytes = 0xFFFFFFFF;
    add("the largest block", f);
    f = chnTwoStrands();
    // The gap alone fills the limit, and the records and nodes push the block past it, with every
    // byte present in the file.
    f.gap = rCnsChain::kMaxBlockBytes;
    add("a block past the most, all written", f);
    f = chnTwoStrands();
    f.chainNum = 17; // 544 bytes of records, 524 in the block
    add("seventeen chain records counted in a block of two and their nodes", f);
    f = chnTwoStrands();
    f.blockBytes = 32;
    add("a block that holds one of two chain records", f);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<u8> bytes = c.file.build();
        // Clears the log left by the previous case's good load; otherwise the empty check below
        // would fail on an allocation that was expected.
        memory().calls.clear();
        {
            rCnsChain fresh;
            EXPECT_FALSE(loadBytes(fresh, bytes));
            EXPECT_TRUE(chnHoldsNoChains(fresh));
        }
        EXPECT_TRUE(memory().calls.empty());

        rCnsChain loaded;
        ASSERT_TRUE(loadBytes(loaded, handMadeChnFile()));
        const u32 gen = loaded.mGen;
        EXPECT_FALSE(loadBytes(loaded, bytes));
        // A refused load is still a change: the old chains are gone, so anything comparing mGen
        // must see a new value.
        EXPECT_NE(loaded.mGen, gen);
        EXPECT_TRUE(chnHoldsNoChains(loaded));
        EXPECT_TRUE(memory().live.empty());
    }
}

// Node offsets and link counts are read from the block itself: a block that puts a chain's nodes
// anywhere but after the chain records and inside the block, or a node with more links than a work
// node holds, is refused and its block given back.
TEST_F(ChainResourceLoadTest, NodesOutsideTheNodeAreaOrWithTooManyLinksRefuseTheBlock) {
    struct Case {
        const char* what;
        ChnFile file;
        bool loads;
    };
    std::vector<Case> cases;
    auto add = [&](const char* what, ChnFile file, bool loads) {
        cases.push_back({what, std::move(file), loads});
    };
    const ChnFile base = chnTwoStrands();
    // 248 - 32 = 216, the correct offset that the next cases move away from.
    const s32 secondOffset = static_cast<s32>(base.nodesAt(1)) - 32;
    ChnFile f = base;
    f.chains[1].nodeOffset = secondOffset + 2;
    add("an offset two bytes off the word", f, false);
    // Aligned again, so the bounds decide: 32 + 220 + 3 * 92 = 528, four bytes past the 524-byte
    // block.
    f.chains[1].nodeOffset = secondOffset + 4;
    add("nodes a word past the block's end", f, false);
    f = base;
    f.chains[1].nodeNum = 4;
    add("one node more counted than the block holds", f, false);
    f = base;
    f.chains[1].nodeNum = 255;
    add("the largest node count", f, false);
    f = base;
    f.chains[0].nodeOffset = -4;
    add("nodes before the block", f, false);
    f.chains[0].nodeOffset = 0;
    add("nodes on the chain's own record", f, false);
    f.chains[0].nodeOffset = 32;
    add("nodes on the next chain's record", f, false);
    // Spelled as a subtraction because 0x80000000 is not an int literal. The value is a multiple
    // of four, so alignment alone does not refuse it.
    f.chains[0].nodeOffset = -0x7FFFFFFF - 1;
    add("the most negative offset", f, false);
    // Adding the two nodes' 184 bytes to this offset would overflow a signed 32-bit sum.
    f.chains[0].nodeOffset = 0x7FFFFFFC;
    add("the largest aligned offset", f, false);
    f = base;
    f.chains[1].nodes[2].mLinkNum = 5;
    add("a node of five links", f, false);
    f.chains[1].nodes[2].mLinkNum = 0xFF;
    add("a node of 255 links", f, false);

    f = base;
    f.chains[1].nodes[2].mLinkNum = 4;
    add("a node of four links", f, true);
    f = base;
    // The first chain's nodes start at block byte 64, so from the second record at 32 the offset
    // is 32. Chains may share nodes.
    f.chains[1].nodeOffset = static_cast<s32>(base.nodesAt(0)) - 32;
    f.chains[1].nodeNum = 2;
    add("the second chain on the first one's nodes, counted back from its record", f, true);
    f = base;
    f.gap = 12;
    add("a gap between the records and the nodes", f, true);
    // The block is 64 + 92 = 156 bytes, and a start equal to its end is accepted because no node
    // is read there.
    f = ChnFile();
    f.chains = {chnStrand(ChainInfo::kTypeLinkSprings, 3, 1), chnChain(0, {})};
    add("a chain without nodes, pointing at the block's end", f, true);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rCnsChain chains;
        ASSERT_TRUE(loadBytes(chains, handMadeChnFile()));
        EXPECT_EQ(loadBytes(chains, c.file.build()), c.loads);
        if (c.loads) {
            EXPECT_EQ(chains.getChainNum(), 2u);
            ASSERT_EQ(memory().live.size(), 1u);
        } else {
            EXPECT_TRUE(chnHoldsNoChains(chains));
            EXPECT_TRUE(memory().live.empty());
        }
    }
}

TEST_F(ChainResourceLoadTest, TheMostChainsAndTheLargestBlockLoadWhole) {
    ChnFile most;
    for (u32 i = 0; i < rCnsChain::kMaxChainNum; ++i)
        most.chains.push_back(chnStrand(ChainInfo::kTypeLinkSprings, static_cast<u16>(i), i == 254 ? 4 : 1));
    rCnsChain chains;
    ASSERT_TRUE(loadBytes(chains, most.build()));
    ASSERT_EQ(chains.getChainNum(), rCnsChain::kMaxChainNum);
    const ChainInfo* last = chains.getChain(254);
    ASSERT_EQ(last->mNodeNum, 4);
    EXPECT_EQ(chainNodesOf(last)[3].mJointNo, 254 + 3);
    // The last node ends exactly on the block's end, so the bounds check must accept equality.
    EXPECT_EQ(reinterpret_cast<const u8*>(chainNodesOf(last) + 4), chains.mpBlock + chains.mBlockBytes);

    ChnFile largest;
    largest.chains = {chnStrand(ChainInfo::kTypeLinkSprings, 0, 1)};
    largest.gap = rCnsChain::kMaxBlockBytes - 32 - 92;
    ASSERT_TRUE(loadBytes(chains, largest.build()));
    EXPECT_EQ(chains.mBlockBytes, rCnsChain::kMaxBlockBytes);
    EXPECT_EQ(chainNodesOf(chains.getChain(0))->mJointNo, 0);
    // One word more keeps the nodes aligned, leaving the size limit as the reason for the refusal.
    largest.gap += 4;
    EXPECT_FALSE(loadBytes(chains, largest.build()));
}

TEST_F(ChainResourceLoadTest, EveryCutOfAFileIsRefusedWithoutAReadPastIt) {
    const std::vector<u8> file = chnTwoStrands().build();
    // Covers cuts inside the 16-byte head, between records and inside nodes, up to one byte short
    // of the full 540.
    for (size_t size = 0; size < file.size(); ++size) {
        SCOPED_TRACE(size);
        rCnsChain chains;
        EXPECT_FALSE(loadBytes(chains, prefix(file, size)));
        EXPECT_TRUE(chnHoldsNoChains(chains));
        EXPECT_TRUE(memory().live.empty());
    }
    // Bytes past the block are not the chains' concern.
    std::vector<u8> longer = file;
    longer.resize(file.size() + 5, 0xEE);
    rCnsChain chains;
    EXPECT_TRUE(loadBytes(chains, longer));
    EXPECT_EQ(chains.getChainNum(), 2u);
    EXPECT_EQ(chains.mBlockBytes, file.size() - kChnHeadBytes);
    // A null stream counts as a failed load and drops the chains held from the load before.
    EXPECT_FALSE(chains.load(nullptr));
    EXPECT_TRUE(chnHoldsNoChains(chains));
}

// An archive member's stream cannot seek or tell its size ahead: the block is read as it comes,
// and a file that ends inside it gives its block back.
TEST_F(ChainResourceLoadTest, AStreamThatCannotSeekLoadsInPiecesAndACutOneGivesItsBlockBack) {
    const std::vector<u8> file = chnTwoStrands().build();
    // One and seven bytes split words and records across reads, 92 is a node's size, and 5000 is
    // more than the whole file.
    for (u32 piece : {1u, 7u, 92u, 5000u}) {
        SCOPED_TRACE(piece);
        rCnsChain chains;
        PieceStream whole(file, piece, false);
        ASSERT_TRUE(chains.load(&whole));
        ASSERT_EQ(chains.getChainNum(), 2u);
        EXPECT_EQ(std::memcmp(chains.mpBlock, file.data() + kChnHeadBytes, file.size() - kChnHeadBytes), 0);

        const size_t allocations = memory().calls.size();
        PieceStream cut(prefix(file, file.size() - 1), piece, false);
        EXPECT_FALSE(chains.load(&cut));
        EXPECT_TRUE(chnHoldsNoChains(chains));
        // Without a size known ahead, the block is taken before the missing last byte is noticed,
        // so one more allocation is expected and must be returned.
        EXPECT_EQ(memory().calls.size(), allocations + 1);
        EXPECT_TRUE(memory().live.empty());

        // No chains keep no block, but the file must still hold the one it claims.
        ChnFile padded;
        padded.gap = 12;
        PieceStream held(padded.build(), piece, false);
        EXPECT_TRUE(chains.load(&held));
        // The head claims 12 bytes of padding and 11 follow. The refusal must come from reading
        // them through, as no block is taken for them.
        PieceStream cutPadding(prefix(padded.build(), kChnHeadBytes + 11), piece, false);
        EXPECT_FALSE(chains.load(&cutPadding));
        EXPECT_TRUE(chnHoldsNoChains(chains));
        EXPECT_EQ(memory().calls.size(), allocations + 1);
    }
}

TEST_F(ChainResourceLoadTest, NoMemoryRefusesTheFileAndTheNextLoadSucceeds) {
    rCnsChain chains;
    ASSERT_TRUE(loadBytes(chains, handMadeChnFile()));
    memory().failAll = true;
    const u32 gen = chains.mGen;
    EXPECT_FALSE(loadBytes(chains, chnTwoStrands().build()));
    EXPECT_NE(chains.mGen, gen);
    EXPECT_TRUE(chnHoldsNoChains(chains));
    // The old block is given back even though the request for the new one fails; the resource does
    // not fall back to its former chains.
    EXPECT_TRUE(memory().live.empty());
    memory().failAll = false;
    ASSERT_TRUE(loadBytes(chains, chnTwoStrands().build()));
    EXPECT_EQ(chains.getChainNum(), 2u);
}

} // namespace
