/*
 * Keeps a binary tree of bounding boxes whose leaves carry a caller's pointer, and updates it as
 * leaves come, move and go. Inserting walks down to a nearby leaf, joins both under a new internal
 * node and refits the boxes above; removing does the reverse and lifts the sibling into the
 * parent's place. Nodes come from a reserved block first, then from a pool of released nodes, then
 * from the allocator, and releaseNode sorts them back into the block's stack or the pool. Reserved
 * nodes must never be deleted singly, so teardown checks where each one came from while some of
 * them are in use.
 */
#include "engine/geometry/dynamic_bvh.h"

#include "engine/core/memory/allocator.h"
#include "engine/core/reflection/property.h"
#include "engine/core/reflection/property_list.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <new>

DV_DEFINE_ABSTRACT_CLASS(nCollision::cAllocaterIntermediate)
DV_DEFINE_CLASS(cDynamicBVHCollision::Node)
DV_DEFINE_CLASS(cDynamicBVHCollision)

namespace {

// Clears the unused w parts, because sameBox compares them too and stray values would make equal
// boxes look different.
BVHBox storedBox(const BVHBox& box) {
    BVHBox out = box;
    out.minpos.w = 0.0f;
    out.maxpos.w = 0.0f;
    return out;
}

// The comparison is exact. A NaN coordinate never equals itself, so such a box always counts as
// changed.
bool sameBox(const BVHBox& a, const BVHBox& b) {
    return a.minpos.x == b.minpos.x && a.minpos.y == b.minpos.y && a.minpos.z == b.minpos.z &&
           a.minpos.w == b.minpos.w && a.maxpos.x == b.maxpos.x && a.maxpos.y == b.maxpos.y &&
           a.maxpos.z == b.maxpos.z && a.maxpos.w == b.maxpos.w;
}

bool contains(const BVHBox& outer, const BVHBox& inner) {
    return outer.minpos.x <= inner.minpos.x && outer.minpos.y <= inner.minpos.y &&
           outer.minpos.z <= inner.minpos.z && outer.maxpos.x >= inner.maxpos.x &&
           outer.maxpos.y >= inner.maxpos.y && outer.maxpos.z >= inner.maxpos.z;
}

// L1 distance of the doubled centres.
f32 centreDistance(const BVHBox& a, const BVHBox& b) {
    // Leaving out the halving is harmless because the results are only compared with each other.
    // Boxes spanning x 0 to 2 and 4 to 6 give |2 - 10| = 8, twice the real centre distance of 4.
    return std::fabs((a.minpos.x + a.maxpos.x) - (b.minpos.x + b.maxpos.x)) +
           std::fabs((a.minpos.y + a.maxpos.y) - (b.minpos.y + b.maxpos.y)) +
           std::fabs((a.minpos.z + a.maxpos.z) - (b.minpos.z + b.maxpos.z));
}

} // namespace

bool isHitAABBAABB(const AabbRecord& a, const AabbRecord& b) {
    // Boxes that merely touch count as a hit. Since separation is what gets tested, a NaN
    // coordinate cannot separate the boxes on its axis.
    return !(a.maxpos.x < b.minpos.x || b.maxpos.x < a.minpos.x || a.maxpos.y < b.minpos.y ||
             b.maxpos.y < a.minpos.y || a.maxpos.z < b.minpos.z || b.maxpos.z < a.minpos.z);
}

// ---- nodes ----

cDynamicBVHCollision::Node::Node() {
    // Starts inside out, so the box is empty until setLeaf or setInternal gives it a real one.
    mAABB.minpos = {FLT_MAX, FLT_MAX, FLT_MAX, 0.0f};
    mAABB.maxpos = {-FLT_MAX, -FLT_MAX, -FLT_MAX, 0.0f};
}

cDynamicBVHCollision::Node::~Node() {
    // Deleting an internal node deletes everything below it. A leaf must be left out because its
    // mpChild[0] is the caller's pointer, not a node.
    if (!isLeaf()) {
        delete mpChild[0];
        delete mpChild[1];
    }
}

void cDynamicBVHCollision::Node::registerProperties(DvPropertyList* list) {
    DvObject::registerProperties(list);
    list->append(DvProperty(this, "mpParent", PropertyType::ClassRef, 0, &mpParent));
    list->append(
        DvProperty(this, "mpChild", PropertyType::ClassRef, PropertyAttribute::Array, &mpChild[0], 2));
    list->append(DvProperty(this, "mAABB", PropertyType::Aabb, 0, &mAABB));
}

void cDynamicBVHCollision::Node::setLeaf(const BVHBox& box, void* user) {
    mAABB = storedBox(box);
    mpParent = nullptr;
    // The caller's pointer is stored in a child slot, so code must check isLeaf before following
    // mpChild[0].
    mpChild[0] = static_cast<Node*>(user);
    mpChild[1] = nullptr;
}

// Sets this node's links only; the caller has to point the children back to it. Their boxes must
// be up to date, as the union is taken from them.
void cDynamicBVHCollision::Node::setInternal(Node* parent, Node* child0, Node* child1) {
    mpParent = parent;
    mpChild[0] = child0;
    mpChild[1] = child1;
    aabbUnion(&mAABB, child0->mAABB, child1->mAABB);
}

// ---- the tree ----

cDynamicBVHCollision::cDynamicBVHCollision() = default;

cDynamicBVHCollision::~cDynamicBVHCollision() {
    // The order matters: tree nodes may lie in the reserved block and go back on its stack while
    // the tree is torn down, so the block is freed last.
    deleteTree();
    releaseNodePool();
    destroyReserve();
}

void cDynamicBVHCollision::registerProperties(DvPropertyList* list) {
    using namespace PropertyAttribute;
    DvObject::registerProperties(list);
    list->append(DvProperty(this, "mpRoot", PropertyType::ClassRef, Transient, &mpRoot));
    list->append(DvProperty(this, "mLeafNum", PropertyType::U32, Bookkeeping, &mLeafNum));
    list->append(DvProperty(this, "mUpdateBackNum", PropertyType::S32, 0, &mUpdateBackNum));
    list->append(DvProperty(this, "mNoUseNodeArray", PropertyType::Class, Transient, &mNoUseNodeArray));
    list->append(DvProperty(this, "mReservedNodeNoUseNum", PropertyType::U32, Bookkeeping | Transient,
                            &mReservedNodeNoUseNum));
    list->append(DvProperty(this, "mReservedNodeNoUseMax", PropertyType::U32, Bookkeeping | Transient,
                            &mReservedNodeNoUseMax));
}

bool cDynamicBVHCollision::isReservedNode(const Node* node) const {
    // A plain address range test against the one block; the end is exclusive.
    return mReservedNodeNoUseMax > 0 && node >= mpReserveBlock &&
           node < mpReserveBlock + mReservedNodeNoUseMax;
}

u32 cDynamicBVHCollision::childSlot(const Node* parent, const Node* child) {
    // Only slot 1 is checked, so the caller must pass a real child: any other node would be
    // reported as slot 0.
    return parent->mpChild[1] == child ? 1 : 0;
}

cDynamicBVHCollision::Node* cDynamicBVHCollision::acquireNode() {
    // A reused node still has its old box, and both sources return it unlinked. The caller fills
    // it through setLeaf or setInternal.
    if (mReservedNodeNoUseNum > 0)
        return mpReserveStack[--mReservedNodeNoUseNum];
    const u32 pooled = mNoUseNodeArray.getLength();
    if (pooled > 0) {
        Node* node = static_cast<Node*>(mNoUseNodeArray.getAt(pooled - 1));
        mNoUseNodeArray.removeAt(pooled - 1);
        return node;
    }
    return new Node;
}

void cDynamicBVHCollision::releaseNode(Node* node) {
    if (node == nullptr)
        return;
    // The links go first, because the pool is later emptied by deleting its nodes, and a
    // destructor that still saw children would delete them as well.
    node->mpParent = nullptr;
    node->mpChild[0] = nullptr;
    node->mpChild[1] = nullptr;
    if (isReservedNode(node)) {
        // The stack has one slot per reserved node, so it cannot overflow as long as each node is
        // released once.
        mpReserveStack[mReservedNodeNoUseNum++] = node;
        return;
    }
    // A pool that cannot grow loses the node to the allocator rather than to nowhere.
    if (mNoUseNodeArray.push(node) == DvArray::kNoIndex)
        delete node;
}

cDynamicBVHCollision::Node* cDynamicBVHCollision::insertLeaf(const BVHBox& box, void* user) {
    Node* leaf = acquireNode();
    if (leaf == nullptr)
        return nullptr;
    leaf->setLeaf(box, user);
    // On failure the tree is as it was and the leaf count is restored, so only the leaf itself has
    // to be given back.
    if (!insertNode(mpRoot, leaf)) {
        releaseNode(leaf);
        return nullptr;
    }
    return leaf;
}

bool cDynamicBVHCollision::insertNode(Node* start, Node* leaf) {
    ++mLeafNum;
    if (mpRoot == nullptr) {
        mpRoot = leaf;
        leaf->mpParent = nullptr;
        return true;
    }
    // The walk may begin at any node in the tree, which lets a moved leaf look for a place near
    // its old one.
    Node* sibling = start != nullptr ? start : mpRoot;
    while (!sibling->isLeaf()) {
        // Goes down greedily to the child with the nearer centre, without looking back or
        // balancing, so the depth depends on the order of insertion.
        const f32 d0 = centreDistance(leaf->mAABB, sibling->mpChild[0]->mAABB);
        const f32 d1 = centreDistance(leaf->mAABB, sibling->mpChild[1]->mAABB);
        // Unordered distances go to child 1, equal ones to child 0.
        sibling = !(d1 >= d0) ? sibling->mpChild[1] : sibling->mpChild[0];
    }
    Node* parent = sibling->mpParent;
    Node* node = acquireNode();
    if (node == nullptr) {
        // No node for the join: the leaf stays out of the tree, unlinked.
        --mLeafNum;
        leaf->mpParent = nullptr;
        return false;
    }
    const u32 slot = parent != nullptr ? childSlot(parent, sibling) : 0;
    // The join takes over the sibling's place in the tree, with the old leaf as child 0 and the
    // new one as child 1.
    node->setInternal(parent, sibling, leaf);
    sibling->mpParent = node;
    leaf->mpParent = node;
    if (parent == nullptr) {
        mpRoot = node;
        return true;
    }
    parent->mpChild[slot] = node;
    // The join's box was already computed by setInternal, so refitting begins one level higher.
    refitUpwards(parent);
    return true;
}

void cDynamicBVHCollision::refitUpwards(Node* node) {
    for (; node != nullptr; node = node->mpParent) {
        BVHBox merged;
        aabbUnion(&merged, node->mpChild[0]->mAABB, node->mpChild[1]->mAABB);
        // An unchanged box cannot change the ones above it, so the climb ends early. Boxes are
        // rebuilt from the children rather than only grown, so they also shrink after a removal.
        if (sameBox(merged, node->mAABB))
            return;
        node->mAABB = merged;
    }
}

void cDynamicBVHCollision::detachLeaf(Node* leaf, bool release) {
    if (leaf == nullptr || mpRoot == nullptr)
        return;
    --mLeafNum;
    if (leaf == mpRoot) {
        mpRoot = nullptr;
        if (release)
            releaseNode(leaf);
        return;
    }
    Node* parent = leaf->mpParent;
    // A leaf a failed reinsertion left outside the tree.
    if (parent == nullptr)
        return;
    Node* grand = parent->mpParent;
    // The exclusive or flips slot 0 to 1 and 1 to 0, giving the other child.
    Node* sibling = parent->mpChild[childSlot(parent, leaf) ^ 1];
    // The parent was the root, so the sibling becomes the new root and no box above needs
    // refitting.
    if (grand == nullptr) {
        mpRoot = sibling;
        sibling->mpParent = nullptr;
    } else {
        grand->mpChild[childSlot(grand, parent)] = sibling;
        sibling->mpParent = grand;
        refitUpwards(grand);
    }
    // The parent goes only now, since releasing clears the links read above. It always goes, while
    // the leaf is kept when the caller means to insert it again.
    releaseNode(parent);
    if (release)
        releaseNode(leaf);
}

void cDynamicBVHCollision::removeLeaf(Node* leaf) {
    detachLeaf(leaf, true);
}

void cDynamicBVHCollision::updateLeaf(const BVHBox& box, Node* leaf, s32 mode) {
    if (leaf == nullptr)
        return;
    const BVHBox next = storedBox(box);
    // An unmoved leaf costs nothing more, whatever the mode.
    if (sameBox(next, leaf->mAABB))
        return;
    leaf->mAABB = next;
    // Mode 0 keeps the tree's shape and refits upwards, mode 1 moves the leaf only once it has
    // left its parent's box, and mode 2 always inserts it again from the root. Any other value
    // just stores the new box.
    switch (mode) {
    case 0:
        refitUpwards(leaf->mpParent);
        return;
    case 1: {
        Node* parent = leaf->mpParent;
        if (parent == nullptr)
            return;
        Node* ancestor = parent;
        for (; ancestor != nullptr; ancestor = ancestor->mpParent) {
            BVHBox children;
            aabbUnion(&children, ancestor->mpChild[0]->mAABB, ancestor->mpChild[1]->mAABB);
            if (contains(ancestor->mAABB, children))
                break;
        }
        // The parent's box still covers the moved leaf, so the tree stays valid as it is, though
        // that box may now be larger than its children need.
        if (ancestor == parent)
            return;
        // The ancestor that still holds the leaf's subtree stays in the tree: the detach only
        // takes out the leaf's parent, which lies below it.
        detachLeaf(leaf, false);
        insertNode(ancestor != nullptr ? ancestor : mpRoot, leaf);
        return;
    }
    case 2:
        detachLeaf(leaf, false);
        insertNode(mpRoot, leaf);
        return;
    default:
        return;
    }
}

bool cDynamicBVHCollision::reserveNodes(u32 count) {
    // Replacing the block while one of its nodes is in use would free that node under the tree, so
    // the call is refused.
    if (mReservedNodeNoUseNum != mReservedNodeNoUseMax)
        return false;
    // Every reserved node is free: the old block goes with its stack.
    destroyReserve();
    // True means the old reserve was replaced, not that a new one exists: it is also returned for
    // a count of zero, one too large, or failed memory. acquireNode then uses the pool or the
    // allocator.
    if (count == 0)
        return true;
    // The allocator takes a 32-bit size, and a larger product would wrap round to a block that is
    // too small.
    if (count > UINT32_MAX / sizeof(Node))
        return true;
    DvAllocator* nodes = getClassAllocator(&Node::sDTI);
    void* block = nodes->allocateObject(static_cast<u32>(sizeof(Node) * count), 16, Node::sDTI.id());
    DvAllocator* own = getClassAllocator(&sDTI);
    void* stack = block != nullptr ? own->allocate(static_cast<u32>(sizeof(Node*)) * count, 16) : nullptr;
    // Block and stack are useful only together, so if the stack fails the block is given back and
    // no reserve is set up.
    if (block == nullptr || stack == nullptr) {
        if (block != nullptr)
            nodes->free(block);
        return true;
    }
    mpReserveBlock = static_cast<Node*>(block);
    mpReserveStack = static_cast<Node**>(stack);
    // Raw memory needs each node constructed in place. The stack is popped from its end, so the
    // last node of the block is handed out first.
    for (u32 i = 0; i < count; ++i)
        mpReserveStack[i] = new (&mpReserveBlock[i]) Node;
    mReservedNodeNoUseNum = mReservedNodeNoUseMax = count;
    return true;
}

void cDynamicBVHCollision::destroyReserve() {
    if (mpReserveBlock != nullptr) {
        for (u32 i = 0; i < mReservedNodeNoUseMax; ++i) {
            // Reserved nodes are unlinked before they come here; their destructor must not follow links.
            mpReserveBlock[i].mpChild[0] = mpReserveBlock[i].mpChild[1] = nullptr;
            mpReserveBlock[i].~Node();
        }
        // The nodes were built in place, so their destructors were run by hand and the memory
        // returns as one block to the allocator it came from.
        getClassAllocator(&Node::sDTI)->free(mpReserveBlock);
    }
    if (mpReserveStack != nullptr)
        getClassAllocator(&sDTI)->free(mpReserveStack);
    mpReserveBlock = nullptr;
    mpReserveStack = nullptr;
    mReservedNodeNoUseNum = mReservedNodeNoUseMax = 0;
}

void cDynamicBVHCollision::deleteTree() {
    if (mpRoot == nullptr)
        return;
    // With the whole reserve free, no tree node lies in the block, and the recursive destructor
    // can delete everything. Otherwise the nodes are sorted one by one.
    if (mReservedNodeNoUseNum == mReservedNodeNoUseMax)
        delete mpRoot;
    else
        deleteSubtree(mpRoot);
    mpRoot = nullptr;
}

void cDynamicBVHCollision::deleteSubtree(Node* node) {
    if (node == nullptr)
        return;
    // The children are copied out before the links are cleared. The cleared links keep the
    // destructor from deleting them too, and a leaf's caller pointer is never followed.
    Node* children[2] = {nullptr, nullptr};
    if (!node->isLeaf()) {
        children[0] = node->mpChild[0];
        children[1] = node->mpChild[1];
    }
    node->mpParent = node->mpChild[0] = node->mpChild[1] = nullptr;
    // Reserved nodes go back on the reserve stack, so a later reserveNodes still sees them free.
    if (isReservedNode(node))
        mpReserveStack[mReservedNodeNoUseNum++] = node;
    else
        delete node;
    deleteSubtree(children[0]);
    deleteSubtree(children[1]);
}

// Empties the tree and the pool but keeps the reserved block for further use.
void cDynamicBVHCollision::clear() {
    deleteTree();
    releaseNodePool();
    mLeafNum = 0;
}

void cDynamicBVHCollision::releaseNodePool() {
    // clear deletes the elements whether or not the array owns them.
    mNoUseNodeArray.clear(true);
}

void cDynamicBVHCollision::releaseSubtree(Node* node) {
    if (node == nullptr)
        return;
    if (!node->isLeaf()) {
        // Children go before their parent, because releaseNode clears the links that lead to them.
        releaseSubtree(node->mpChild[0]);
        releaseSubtree(node->mpChild[1]);
    }
    releaseNode(node);
}

void cDynamicBVHCollision::releaseAllNodes() {
    // The nodes return to the reserve or the pool, ready for reuse, where clear would give pooled
    // ones back to the allocator.
    releaseSubtree(mpRoot);
    mpRoot = nullptr;
}

void cDynamicBVHCollision::shiftOrigin(f32 x, f32 y, f32 z) {
    const f32 offset[3] = {x, y, z};
    translateSubtree(offset, mpRoot);
}

void cDynamicBVHCollision::translateSubtree(const f32 offset[3], Node* node) {
    if (node == nullptr)
        return;
    // Internal boxes move by the same offset as the leaves, so no refit is done. The w parts stay
    // at zero.
    node->mAABB.minpos.x += offset[0];
    node->mAABB.minpos.y += offset[1];
    node->mAABB.minpos.z += offset[2];
    node->mAABB.maxpos.x += offset[0];
    node->mAABB.maxpos.y += offset[1];
    node->mAABB.maxpos.z += offset[2];
    if (!node->isLeaf()) {
        translateSubtree(offset, node->mpChild[0]);
        translateSubtree(offset, node->mpChild[1]);
    }
}
