// Feeds arbitrary bytes to the static tree's block loader, reading into memory of its own (selector
// 0) or carving the nodes from a caller's block (selector 1, the block's room from the input's
// second and third bytes). Whatever loads must hold only child indices inside its node and
// primitive counts, and the cursor must have moved by exactly the nodes taken.
#include "engine/core/stream/dv_memory_stream.h"
#include "engine/core/stream/stream_reader.h"
#include "engine/geometry/static_bvh.h"
#include "fuzz/loader_selector.h"
#include "fuzz/seed_writer.h"
#include "tests/fixtures/collision/bvhc_writer.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

u32 nodeBytes(const BVHCHeader& h) {
    if (h.mNodeKind == kBVHCNodeKind4)
        return h.mNodeCount * static_cast<u32>(sizeof(QuadBvhNode));
    if (h.mNodeKind == kBVHCNodeKind2)
        return h.mNodeCount * static_cast<u32>(sizeof(PairBvhNode));
    return 0;
}

// Walks every node of a loaded tree the way a traversal would, reading each reference.
void checkTree(const cBVHCollision& tree) {
    const BVHCHeader& h = tree.header();
    // Another kind loads its header only: its counts name no nodes.
    if (h.mNodeKind != kBVHCNodeKind4 && h.mNodeKind != kBVHCNodeKind2)
        return;
    if (h.mNodeCount > kBVHCMaxNodes)
        __builtin_trap();
    for (u32 n = 0; n < h.mNodeCount; ++n) {
        if (h.mNodeKind == kBVHCNodeKind4) {
            const QuadBvhNode& node = tree.nodes4()[n];
            for (u32 c = 0; c < 4; ++c) {
                if ((node.mChildFlags & QuadBvhNode::nodeBit(c)) != 0 && node.mChild[c] >= h.mNodeCount)
                    __builtin_trap();
                if ((node.mChildFlags & QuadBvhNode::primitiveBit(c)) != 0 &&
                    node.mChild[c] >= h.mPrimitiveCount)
                    __builtin_trap();
            }
        } else if (h.mNodeKind == kBVHCNodeKind2) {
            const PairBvhNode& node = tree.nodes2()[n];
            for (u32 c = 0; c < 2; ++c) {
                if ((node.mFlags & (1u << c)) != 0 && node.mChild[c] >= h.mNodeCount)
                    __builtin_trap();
                if ((node.mFlags & (4u << c)) != 0 && node.mChild[c] >= h.mPrimitiveCount)
                    __builtin_trap();
            }
        }
    }
}

void loadOwn(const u8* data, u32 size) {
    DvMemoryStream stream(const_cast<u8*>(data), size, DvMemoryStream::kModeReadable);
    StreamReader reader(&stream, 256);
    cBVHCollision tree;
    if (tree.load(reader, nullptr))
        checkTree(tree);
}

void loadThroughCursor(const u8* data, u32 size) {
    if (size < 2)
        return;
    const u32 room = (static_cast<u32>(data[0]) | static_cast<u32>(data[1]) << 8) * 16u;
    std::unique_ptr<u8[]> block(new u8[room ? room : 1]);
    SbcBlockCursor cursor{block.get(), 0, room};
    DvMemoryStream stream(const_cast<u8*>(data + 2), size - 2, DvMemoryStream::kModeReadable);
    StreamReader reader(&stream, 256);
    cBVHCollision tree;
    if (!tree.load(reader, &cursor)) {
        if (cursor.offset != 0)
            __builtin_trap();
        return;
    }
    if (cursor.offset != nodeBytes(tree.header()) || cursor.offset > room)
        __builtin_trap();
    checkTree(tree);
}

const fuzzing::Loader kLoaders[] = {loadOwn, loadThroughCursor};

void writeSeeds(fuzzing::SeedWriter& seeds) {
    using namespace collision_fixtures;
    const struct {
        const char* name;
        u32 triangles;
        u32 kind;
    } blocks[] = {{"kind1_empty", 0, kBVHCNodeKind4},
                  {"kind1_one", 1, kBVHCNodeKind4},
                  {"kind1_soup", 23, kBVHCNodeKind4},
                  {"kind2_one", 1, kBVHCNodeKind2},
                  {"kind2_soup", 23, kBVHCNodeKind2}};
    for (const auto& b : blocks) {
        const std::vector<u8> block = writeBVHCBlock(randomSoup(b.triangles, b.triangles + 1, 40.0f), b.kind);
        seeds.write(b.name, block, 0);
        // The cursor's room in 16-byte units ahead of the block: enough for its nodes.
        std::vector<u8> withRoom = {0x00, 0x02};
        withRoom.insert(withRoom.end(), block.begin(), block.end());
        seeds.write((std::string(b.name) + "_cursor").c_str(), withRoom, 1);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzing::writeSeedsWhenAsked(&writeSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return fuzzing::runSelectedLoader(kLoaders, data, size);
}
