/*
 * Loads a collision tree's stored nodes, checks their child indices, and manages the tree's memory
 * and the traversal stacks shared by all trees. A load first empties the object, then reads the
 * header, whose node kind and count decide the size and type of the node memory. Failures after
 * that go through one path that returns the tree to empty. Two header flags, mOnline and
 * mExternalMemory, tell the release code how memory is held, so they must stay true to the
 * pointers. The stacks must be initialised before use and are indexed by nesting level and work
 * slot.
 */
#include "engine/geometry/static_bvh.h"

#include "engine/core/memory/allocator.h"
#include "engine/core/stream/stream_reader.h"

#include <cfloat>
#include <cstring>
#include <new>

DV_DEFINE_CLASS(cBVHCollision)
DV_DEFINE_CLASS(cBVHCollision::cWorkBuildOnlineFast)

namespace {

// Online nodes go back to this allocator, whereas stored nodes and the order table go back to the
// class allocator; the two must not be mixed.
DvAllocator* resourceAllocator() {
    return allocatorTableEntry(kMemResource);
}

} // namespace

// ---- nodes and work object ----

cBVHCollision::OnlineNode::OnlineNode()
    : mBox{{FLT_MAX, FLT_MAX, FLT_MAX, 0.0f}, {-FLT_MAX, -FLT_MAX, -FLT_MAX, 0.0f}}, mPrimitive{0, 0},
      mFlags(0), mReserved(0), mChildNotOwned{0, 0}, mpChild{nullptr, nullptr} {}

// The source's fourth floats are dropped, so a node box holds 0 there whatever the caller's array
// contains.
void cBVHCollision::OnlineNode::setBox(const AabbRecord& box) {
    mBox.minpos = {box.minpos.x, box.minpos.y, box.minpos.z, 0.0f};
    mBox.maxpos = {box.maxpos.x, box.maxpos.y, box.maxpos.z, 0.0f};
}

cBVHCollision::cWorkBuildOnlineFast::cWorkBuildOnlineFast() = default;

cBVHCollision::cWorkBuildOnlineFast::~cWorkBuildOnlineFast() {
    DvAllocator* allocator = getClassAllocator(&sDTI);
    // The flag starts at 0, so a borrowed box array outlives this object unless ownership was set
    // explicitly.
    if (mOwnsBoxes != 0 && mpBoxes != nullptr)
        allocator->free(const_cast<AabbRecord*>(mpBoxes));
    if (mpAuxiliary != nullptr)
        allocator->free(mpAuxiliary);
}

// ---- the tree ----

cBVHCollision::~cBVHCollision() {
    release();
}

void* cBVHCollision::allocNodeMemory(u32 size) {
    return getClassAllocator(&sDTI)->allocate(size, 16);
}

// Frees a linked subtree children first, because the links are read from the node itself. A child
// marked not owned is skipped with everything below it. Recursion goes as deep as the owned links.
void cBVHCollision::deleteLinkedNode(OnlineNode* node) {
    if (node == nullptr)
        return;
    if (node->mChildNotOwned[0] == 0)
        deleteLinkedNode(node->mpChild[0]);
    if (node->mChildNotOwned[1] == 0)
        deleteLinkedNode(node->mpChild[1]);
    // The allocator only takes back raw memory, so the destructor is run by hand.
    node->~OnlineNode();
    resourceAllocator()->free(node);
}

void cBVHCollision::releaseOnlineNodes() {
    if (mpOnlineNodes == nullptr) {
        mHeader.mOnline = 0;
        return;
    }
    // mOnline selects the form of ownership: one contiguous array freed with a single call, or
    // separately allocated nodes reached from the root.
    if (mHeader.mOnline != 0) {
        // The array's nodes point into the array: nothing is deleted through the links.
        const u32 count = mpWork != nullptr ? mpWork->mNodeCount : 0;
        for (u32 i = 0; i < count; ++i) {
            mpOnlineNodes[i].mpChild[0] = mpOnlineNodes[i].mpChild[1] = nullptr;
            mpOnlineNodes[i].~OnlineNode();
        }
        resourceAllocator()->free(mpOnlineNodes);
        if (mpWork != nullptr)
            mpWork->mNodeCount = 0;
    } else {
        deleteLinkedNode(mpOnlineNodes);
    }
    mpOnlineNodes = nullptr;
    mHeader.mOnline = 0;
}

// Order matters: releasing the online nodes reads mNodeCount from the work object and mOnline from
// the header, so both are discarded afterwards. Pointers are nulled as they go, so a second call
// does nothing harmful.
void cBVHCollision::release() {
    releaseOnlineNodes();
    // Nodes carved from the caller's block are merely forgotten; freeing them would hand the
    // allocator a pointer into the middle of someone else's memory.
    if (mHeader.mExternalMemory == 0) {
        if (mpNodes2 != nullptr)
            getClassAllocator(&sDTI)->free(mpNodes2);
        if (mpNodes4 != nullptr)
            getClassAllocator(&sDTI)->free(mpNodes4);
    }
    mpNodes2 = nullptr;
    mpNodes4 = nullptr;
    if (mpPrimitiveOrder != nullptr)
        getClassAllocator(&sDTI)->free(mpPrimitiveOrder);
    mpPrimitiveOrder = nullptr;
    delete mpWork;
    mpWork = nullptr;
    mHeader = BVHCHeader{};
}

bool cBVHCollision::refuse() {
    release();
    return false;
}

// Tests each flagged child against the count it indexes; unflagged children are ignored. For child
// 2 of a four-wide node the node flag is bit 18 and the primitive flag bit 22. A null node array
// passes, which lets an empty tree load.
bool cBVHCollision::nodesAreSound() const {
    const u32 nodes = mHeader.mNodeCount;
    const u32 primitives = mHeader.mPrimitiveCount;
    for (u32 n = 0; n < nodes && mpNodes4 != nullptr; ++n) {
        const QuadBvhNode& node = mpNodes4[n];
        for (u32 i = 0; i < 4; ++i) {
            if ((node.mChildFlags & QuadBvhNode::nodeBit(i)) != 0 && node.mChild[i] >= nodes)
                return false;
            if ((node.mChildFlags & QuadBvhNode::primitiveBit(i)) != 0 && node.mChild[i] >= primitives)
                return false;
        }
    }
    for (u32 n = 0; n < nodes && mpNodes2 != nullptr; ++n) {
        const PairBvhNode& node = mpNodes2[n];
        for (u32 i = 0; i < 2; ++i) {
            if ((node.mFlags & (1u << i)) != 0 && node.mChild[i] >= nodes)
                return false;
            // 4u << i gives bits 2 and 3, the primitive flags of children 0 and 1.
            if ((node.mFlags & (4u << i)) != 0 && node.mChild[i] >= primitives)
                return false;
        }
    }
    return true;
}

bool cBVHCollision::load(StreamReader& stream, SbcBlockCursor* cursor) {
    // Must precede the header read, which overwrites the flags that say how the old memory is to
    // be freed.
    release();
    if (stream.read(&mHeader, sizeof(mHeader)) != sizeof(mHeader))
        return refuse();
    if (mHeader.mMagic != kBVHCMagic || mHeader.mVersion != kBVHCVersion)
        return refuse();
    // A run-time flag: no builder array exists yet, whatever the data says.
    mHeader.mOnline = 0;
    u32 nodeSize = 0;
    if (mHeader.mNodeKind == kBVHCNodeKind4)
        nodeSize = sizeof(QuadBvhNode);
    else if (mHeader.mNodeKind == kBVHCNodeKind2)
        nodeSize = sizeof(PairBvhNode);
    else
        return true;
    // The cap also keeps the product below within 32 bits: 65,536 nodes of 112 bytes make
    // 7,340,032.
    if (mHeader.mNodeCount > kBVHCMaxNodes)
        return refuse();
    const u32 size = mHeader.mNodeCount * nodeSize;
    void* memory = nullptr;
    if (cursor != nullptr) {
        // Testing the offset first keeps the unsigned subtraction from wrapping. With size 1000
        // and offset 900, at most 100 bytes fit.
        if (cursor->offset > cursor->size || size > cursor->size - cursor->offset)
            return refuse();
        memory = size != 0 ? cursor->base + cursor->offset : nullptr;
        // Set before the node pointer is stored, so a failed read or check leaves the caller's
        // block unfreed. It also replaces whatever value the stream held.
        mHeader.mExternalMemory = 1;
    } else {
        mHeader.mExternalMemory = 0;
        if (size != 0) {
            memory = allocNodeMemory(size);
            if (memory == nullptr)
                return refuse();
        }
    }
    if (mHeader.mNodeKind == kBVHCNodeKind4)
        mpNodes4 = static_cast<QuadBvhNode*>(memory);
    else
        mpNodes2 = static_cast<PairBvhNode*>(memory);
    if (size != 0 && stream.read(memory, size) != size)
        return refuse();
    if (!nodesAreSound())
        return refuse();
    // The cursor moves only once the nodes are taken.
    if (cursor != nullptr)
        cursor->offset += size;
    return true;
}

bool cBVHCollision::setPrimitiveCount(u32 count, bool withWork, bool keep) {
    if (count > kBVHCMaxPrimitives)
        return false;
    // Handled before the equal-count return, so an unchanged count can still gain a missing work
    // object.
    if (withWork && (count < mHeader.mPrimitiveCount || mpWork == nullptr)) {
        delete mpWork;
        mpWork = keep ? new cWorkBuildOnlineFast : nullptr;
    }
    if (count == mHeader.mPrimitiveCount)
        return true;
    // Shrinking keeps the larger table: going from 100 to 60, entries 0 to 59 are already the
    // identity order.
    if (keep && count < mHeader.mPrimitiveCount) {
        mHeader.mPrimitiveCount = count;
        return true;
    }
    DvAllocator* allocator = getClassAllocator(&sDTI);
    if (mpPrimitiveOrder != nullptr)
        allocator->free(mpPrimitiveOrder);
    mpPrimitiveOrder = nullptr;
    // Cleared before allocating, so a failed allocation leaves a null table with a matching count
    // of 0.
    mHeader.mPrimitiveCount = 0;
    if (count == 0)
        return true;
    mpPrimitiveOrder = static_cast<u16*>(allocator->allocate(count * static_cast<u32>(sizeof(u16)), 16));
    if (mpPrimitiveOrder == nullptr)
        return false;
    // The largest index is 65,535, so the cast to u16 loses nothing.
    for (u32 i = 0; i < count; ++i)
        mpPrimitiveOrder[i] = static_cast<u16>(i);
    mHeader.mPrimitiveCount = count;
    return true;
}

// ---- traversal stacks ----

namespace {

constexpr u32 kStaticTreeStackCount = kStaticTreeStackLevels * kCollisionWorkSlotCount;

TraversalStackEntry* gTraversalBlock = nullptr;
TraversalStackEntry* gTraversalStacks[kStaticTreeStackCount] = {};
s32 gTraversalDepth[kCollisionWorkSlotCount] = {};

} // namespace

void initStaticTreeStacks() {
    // A repeated call reuses the block but still resets the depths, so no walk may be running.
    // After a failed allocation the stack pointers are null and a later call tries again.
    if (gTraversalBlock == nullptr) {
        const u32 bytes = kStaticTreeStackCount * kStaticTreeStackEntries * sizeof(TraversalStackEntry);
        gTraversalBlock =
            static_cast<TraversalStackEntry*>(allocatorTableEntry(kMemSystem)->allocate(bytes, 16));
    }
    // Each stack starts 255 entries after the previous one, which is 8,160 bytes.
    for (u32 i = 0; i < kStaticTreeStackCount; ++i)
        gTraversalStacks[i] =
            gTraversalBlock != nullptr ? gTraversalBlock + i * kStaticTreeStackEntries : nullptr;
    for (s32& depth : gTraversalDepth)
        depth = 0;
}

// Clearing the pointers makes later lookups return null and allows a fresh initialisation.
void freeStaticTreeStacks() {
    if (gTraversalBlock != nullptr)
        allocatorTableEntry(kMemSystem)->free(gTraversalBlock);
    gTraversalBlock = nullptr;
    for (TraversalStackEntry*& stack : gTraversalStacks)
        stack = nullptr;
}

TraversalStackEntry* traversalStacks(u32 level, u32 slot) {
    if (level >= kStaticTreeStackLevels || slot >= kCollisionWorkSlotCount)
        return nullptr;
    // Stacks of one level lie together: level 1, slot 3 is element kCollisionWorkSlotCount + 3.
    return gTraversalStacks[level * kCollisionWorkSlotCount + slot];
}

// An out-of-range slot gets the shared slot's counter, so the reference is valid for any argument.
s32& traversalDepth(u32 slot) {
    return gTraversalDepth[slot < kCollisionWorkSlotCount ? slot : kSharedCollisionWorkSlot];
}
