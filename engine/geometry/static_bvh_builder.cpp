/*
 * Builds a binary box tree bottom up over an array of primitive boxes, two primitives to a leaf
 * and two nodes to a parent. A build first secures a large enough node array, stores the caller's
 * bounds and box pointer, then either links the whole tree or, if links for this count exist, only
 * recomputes the boxes. Slots from 1 hold the levels, leaves first, and slot 0 gets a copy of the
 * root, where the linked walks start.
 */
#include "engine/geometry/dynamic_bvh.h"
#include "engine/geometry/static_bvh.h"

#include "engine/core/memory/allocator.h"

#include <new>

namespace {

using OnlineNode = cBVHCollision::OnlineNode;

// Bit c marks child c as a node and bit c + 2 marks it as a primitive; the linked walk shifts them
// out in that layout.
constexpr u8 kChild0Node = 0x1;
constexpr u8 kChild1Node = 0x2;
constexpr u8 kPrimitive0 = 0x4;
constexpr u8 kPrimitive1 = 0x8;

AabbRecord primitiveBox(const AabbRecord* boxes, u32 i) {
    AabbRecord box = boxes[i];
    box.minpos.w = box.maxpos.w = 0.0f;
    return box;
}

} // namespace

// One slot for the root copy plus the sum of the levels, each half of the one below, rounded up.
// Five primitives give 3 + 2 + 1 nodes and the copy, so 7; zero gives 1.
u32 cBVHCollision::onlineNodeCount(u32 primitives) {
    u32 level = (primitives + 1) / 2;
    u32 count = 1 + level;
    while (level > 1) {
        level = (level + 1) / 2;
        count += level;
    }
    return count;
}

void cBVHCollision::allocateOnlineNodes() {
    if (mpWork == nullptr)
        return;
    const u32 count = onlineNodeCount(mHeader.mPrimitiveCount);
    // A larger primitive count needs a larger array; a smaller one fits the array there.
    if (mHeader.mOnline != 0 && mpOnlineNodes != nullptr && mpWork->mNodeCount >= count)
        return;
    releaseOnlineNodes();
    // The four-wide nodes are freed only when their memory is not external; the pointer is dropped
    // either way.
    if (mHeader.mExternalMemory == 0 && mpNodes4 != nullptr)
        getClassAllocator(&sDTI)->free(mpNodes4);
    mpNodes4 = nullptr;
    auto* nodes = static_cast<OnlineNode*>(
        allocatorTableEntry(kMemResource)->allocate(count * static_cast<u32>(sizeof(OnlineNode)), 16));
    if (nodes == nullptr)
        return;
    for (u32 i = 0; i < count; ++i) {
        new (&nodes[i]) OnlineNode;
        // Children will point into this same array, so no node may count them as its own.
        nodes[i].mChildNotOwned[0] = nodes[i].mChildNotOwned[1] = 1;
    }
    mpOnlineNodes = nodes;
    mHeader.mOnline = 1;
    // This is the capacity of the array. The nodes in use are counted in mHeader.mNodeCount, which
    // can be smaller after a reuse.
    mpWork->mNodeCount = count;
    // A new array holds no topology yet.
    mpWork->mBuilt = 0;
}

bool cBVHCollision::build(const AabbRecord& bounds, const AabbRecord* boxes, bool full) {
    if (mpWork == nullptr || mHeader.mPrimitiveCount > kBVHCMaxPrimitives)
        return false;
    allocateOnlineNodes();
    if (mpOnlineNodes == nullptr)
        return false;
    // Only the pointer is kept, and linked walks read item boxes through it, so the array must
    // outlive the queries.
    mpWork->mpBoxes = boxes;
    mpWork->mReserved = 0;
    mHeader.mBoundsMin = {bounds.minpos.x, bounds.minpos.y, bounds.minpos.z, 0.0f};
    mHeader.mBoundsMax = {bounds.maxpos.x, bounds.maxpos.y, bounds.maxpos.z, 0.0f};
    buildOnlineFast(full);
    return true;
}

void cBVHCollision::buildOnlineFast(bool full) {
    cWorkBuildOnlineFast* work = mpWork;
    if (work == nullptr || work->mpBoxes == nullptr || mpOnlineNodes == nullptr)
        return;
    const AabbRecord* boxes = work->mpBoxes;
    const u32 primitives = mHeader.mPrimitiveCount;
    OnlineNode* const e = mpOnlineNodes;
    // The array must hold the levels of this count; a refit needs the topology of this count.
    if (onlineNodeCount(primitives) > work->mNodeCount)
        return;
    if (work->mBuilt == 0 || full || work->mBuiltPrimitiveCount != primitives) {
        u32 i = 0;
        for (; 2 * i + 1 < primitives; ++i) {
            OnlineNode& node = e[1 + i];
            node.mPrimitive[0] = static_cast<u16>(2 * i);
            node.mPrimitive[1] = static_cast<u16>(2 * i + 1);
            node.mFlags = kPrimitive0 | kPrimitive1;
            node.mpChild[0] = node.mpChild[1] = nullptr;
            aabbUnion(&node.mBox, boxes[2 * i], boxes[2 * i + 1]);
        }
        if (primitives % 2 != 0) {
            OnlineNode& node = e[1 + i];
            node.mPrimitive[0] = static_cast<u16>(primitives - 1);
            node.mPrimitive[1] = 0;
            node.mFlags = kPrimitive0;
            node.mpChild[0] = node.mpChild[1] = nullptr;
            node.setBox(primitiveBox(boxes, primitives - 1));
        }
        work->mLevelTable[0] = 0;
        work->mLevelCount = 1;
        u32 start = 0;
        u32 n = (primitives + 1) / 2;
        u32 next = n;
        while (n > 1) {
            // With 5 primitives the table becomes 0, 3, 5, 6: leaves in e[1..3], parents in
            // e[4..5], the root in e[6]. Entries do not count the root copy, hence the 1 + in the
            // indices.
            work->mLevelTable[work->mLevelCount] = next;
            u32 j = 0;
            for (; 2 * j + 1 < n; ++j) {
                OnlineNode& node = e[1 + next + j];
                node.mpChild[0] = &e[1 + start + 2 * j];
                node.mpChild[1] = &e[1 + start + 2 * j + 1];
                node.mFlags = kChild0Node | kChild1Node;
                node.mPrimitive[0] = node.mPrimitive[1] = 0;
                aabbUnion(&node.mBox, node.mpChild[0]->mBox, node.mpChild[1]->mBox);
            }
            // The odd node out gets a parent with one child, which keeps all leaves at the same
            // depth.
            if (n % 2 != 0) {
                OnlineNode& node = e[1 + next + j];
                node.mpChild[0] = &e[1 + start + n - 1];
                node.mpChild[1] = nullptr;
                node.mFlags = kChild0Node;
                node.mPrimitive[0] = node.mPrimitive[1] = 0;
                node.setBox(node.mpChild[0]->mBox);
            }
            ++work->mLevelCount;
            start = next;
            n = (n + 1) / 2;
            next += n;
        }
        // The end of the last level closes the table, so level k spans entries k to k + 1.
        work->mLevelTable[work->mLevelCount] = next;
        mHeader.mNodeCount = next + 1;
        ++work->mLevelCount;
        work->mBuilt = 1;
        work->mBuiltPrimitiveCount = primitives;
    } else if (work->mLevelCount != 0) {
        for (u32 k = work->mLevelTable[0]; k < work->mLevelTable[1]; ++k) {
            OnlineNode& node = e[1 + k];
            if ((node.mFlags & kPrimitive0) == 0)
                continue;
            if ((node.mFlags & kPrimitive1) != 0)
                aabbUnion(&node.mBox, boxes[node.mPrimitive[0]], boxes[node.mPrimitive[1]]);
            else
                node.setBox(primitiveBox(boxes, node.mPrimitive[0]));
        }
        // Levels go upward because each parent box is made from child boxes that must already be
        // fresh.
        for (u32 level = 1; level + 1 < work->mLevelCount; ++level) {
            for (u32 k = work->mLevelTable[level]; k < work->mLevelTable[level + 1]; ++k) {
                OnlineNode& node = e[1 + k];
                if ((node.mFlags & kChild0Node) == 0)
                    continue;
                if ((node.mFlags & kChild1Node) != 0)
                    aabbUnion(&node.mBox, node.mpChild[0]->mBox, node.mpChild[1]->mBox);
                else
                    node.setBox(node.mpChild[0]->mBox);
            }
        }
    }
    // A refit changes the root's box too, so both paths renew the copy.
    e[0] = e[mHeader.mNodeCount - 1];
}
