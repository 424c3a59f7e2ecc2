#pragma once

#include "engine/geometry/collision_work_slot.h"
#include "engine/geometry/geometry_shapes.h"
#include "engine/geometry/grid_collision.h"

#include <cstddef>

class StreamReader;

// The bounding-volume tree of one static or deforming collision body over its primitives
// (triangles or parts), read unchanged from a "BVHC" block or built at run time from primitive
// boxes. The block's nodes use 16-bit child indices, so a tree addresses at most 65,536 nodes and
// primitives. Loading, building and releasing must not overlap a traversal of the same tree.

inline constexpr u32 kBVHCMagic = 0x43485642u; // "BVHC"
inline constexpr u32 kBVHCVersion = 2008120100u;
inline constexpr u32 kBVHCNodeKind4 = 1; // four-wide nodes of 112 bytes
inline constexpr u32 kBVHCNodeKind2 = 2; // two-wide nodes of 80 bytes
// Child references are 16 bits wide.
inline constexpr u32 kBVHCMaxNodes = 65536;
inline constexpr u32 kBVHCMaxPrimitives = 65536;

// The block's 64-byte header, little-endian; two of its bytes are run-time flags.
struct alignas(16) BVHCHeader {
    u32 mMagic;
    u32 mVersion;
    u32 mNodeKind;
    u32 mReserved0;
    Vector3 mBoundsMin;
    Vector3 mBoundsMax;
    u32 mNodeCount;
    u32 mPrimitiveCount;
    u8 mOnline;         // 1 once the run-time builder has its node array
    u8 mExternalMemory; // 1 when the node memory came from the caller's block
    u8 mReserved1[6];
};
static_assert(sizeof(BVHCHeader) == 64);
static_assert(offsetof(BVHCHeader, mBoundsMin) == 0x10 && offsetof(BVHCHeader, mBoundsMax) == 0x20);
static_assert(offsetof(BVHCHeader, mNodeCount) == 0x30 && offsetof(BVHCHeader, mPrimitiveCount) == 0x34);
static_assert(offsetof(BVHCHeader, mOnline) == 0x38 && offsetof(BVHCHeader, mExternalMemory) == 0x39);

// A four-wide node: child i is a node when bit i of mChildFlags is set, a primitive when bit
// i + 4 is (byte i of the word), empty otherwise. Boxes component by component, lane i child i.
struct alignas(16) QuadBvhNode {
    u32 mChildFlags;
    u16 mChild[4];
    u32 mReserved;
    f32 mMinX[4];
    f32 mMinY[4];
    f32 mMinZ[4];
    f32 mMaxX[4];
    f32 mMaxY[4];
    f32 mMaxZ[4];

    static constexpr u32 nodeBit(u32 child) { return 1u << (9 * child); }
    static constexpr u32 primitiveBit(u32 child) { return 1u << (9 * child + 4); }
};
static_assert(sizeof(QuadBvhNode) == 112);
static_assert(offsetof(QuadBvhNode, mChild) == 0x04 && offsetof(QuadBvhNode, mMinX) == 0x10);
static_assert(offsetof(QuadBvhNode, mMaxZ) == 0x60);

// A two-wide node. Flag bits: 0 child 0 is a node, 1 child 1 is a node, 2 child 0 is a primitive,
// 3 child 1 is a primitive.
struct alignas(16) PairBvhNode {
    AabbRecord mBox[2];
    u16 mChild[2];
    u8 mFlags;
    u8 mReserved[11];
};
static_assert(sizeof(PairBvhNode) == 80);
static_assert(offsetof(PairBvhNode, mChild) == 0x40 && offsetof(PairBvhNode, mFlags) == 0x44);

// The caller's block that node memory may be carved from: taking n bytes gives base + offset and
// adds n to the offset; never beyond `size`.
struct SbcBlockCursor {
    u8* base = nullptr;
    u32 offset = 0;
    u32 size = 0;

    // The next `bytes` of the block, or null (offset unchanged) when they are not all inside it.
    void* take(u64 bytes) {
        if (offset > size || bytes > size - offset)
            return nullptr;
        void* at = base + offset;
        offset += static_cast<u32>(bytes);
        return at;
    }
};

// The node layout a tree's stored header names.
enum BvhNodeLayout : u32 { kBvhLayoutLinked = 0, kBvhLayoutQuad = 1, kBvhLayoutPair = 2 };

// Called for every leaf a tree walk reaches with (context, user record, item index, stamp); the
// walks pass a null stamp. Non-zero means a hit.
using TraversalCallback = GridQueryCallback;

// The nesting levels and entries of the per-slot traversal stacks; an entry is 32 bytes, its
// layout the traversal's.
inline constexpr u32 kStaticTreeStackLevels = 2;
inline constexpr u32 kStaticTreeStackEntries = 255;
struct alignas(16) TraversalStackEntry {
    u8 bytes[32];
};

class cBVHCollision : public DvObject {
    DV_DECLARE_CLASS(cBVHCollision)
public:
    // A node of a tree built at run time. Flag bits: 0 child 0 is a node, 1 child 1 is a node,
    // 2 primitive 0 present, 3 primitive 1 present.
    struct alignas(16) OnlineNode {
        // The empty box, no primitives, flags, bytes or children.
        OnlineNode();
        // Minimum and maximum x, y, z, fourth components 0.
        void setBox(const AabbRecord& box);
        // Whether child c is to be walked: always unless it is an inner node, then when `test`
        // passes that node's own box.
        template <class Test> bool testChildBox(u32 c, const Test& test) const {
            if (((mFlags >> c) & 1u) == 0)
                return true;
            return mpChild[c] != nullptr && test(mpChild[c]->mBox);
        }

        AabbRecord mBox;
        u16 mPrimitive[2];
        u8 mFlags;
        u8 mReserved;
        u8 mChildNotOwned[2]; // 1: the child is not deleted with this node
        OnlineNode* mpChild[2];
    };
    static_assert(offsetof(OnlineNode, mPrimitive) == 0x20 && offsetof(OnlineNode, mFlags) == 0x24);
    static_assert(offsetof(OnlineNode, mChildNotOwned) == 0x26 && offsetof(OnlineNode, mpChild) == 0x28);

    // The run-time builder's state between builds.
    class cWorkBuildOnlineFast : public DvObject {
        DV_DECLARE_CLASS(cWorkBuildOnlineFast)
    public:
        static constexpr u32 kLevelTableSize = 25;

        cWorkBuildOnlineFast();
        // Gives back the box array when it owns it and the auxiliary buffer.
        ~cWorkBuildOnlineFast() override;
        cWorkBuildOnlineFast(const cWorkBuildOnlineFast&) = delete;
        cWorkBuildOnlineFast& operator=(const cWorkBuildOnlineFast&) = delete;

        u8 mOwnsBoxes = 0;
        const AabbRecord* mpBoxes = nullptr; // 32 bytes a primitive; the fourth floats are not read
        u32 mReserved = 0;
        u32 mNodeCount = 0; // elements of the online node array
        u8 mBuilt = 0;
        void* mpAuxiliary = nullptr;
        u32 mSlotValues[kCollisionWorkSlotCount] = {};
        u32 mLevelTable[kLevelTableSize] = {}; // each level's first element (from element 1), then the end
        u32 mLevelCount = 0;
        // The primitive count of the last full build; a refit of a different count builds anew.
        u32 mBuiltPrimitiveCount = 0;
    };

    cBVHCollision() = default;
    ~cBVHCollision() override;
    cBVHCollision(const cBVHCollision&) = delete;
    cBVHCollision& operator=(const cBVHCollision&) = delete;

    // Reads a block, its nodes into memory of its own or carved from `cursor`. False, with a zero
    // header and nothing kept, for a wrong magic or version, a short read, nodes the cursor has no
    // room for, more than 65,536 nodes, or a child index past the node or primitive count. A kind
    // other than 1 or 2 loads its header only.
    bool load(StreamReader& stream, SbcBlockCursor* cursor);
    bool loadFromStream(StreamReader& stream, SbcBlockCursor* cursor) { return load(stream, cursor); }
    // Back to empty: node memory (but a caller's block), the order table and the work object.
    void release();
    // Sizes the identity order table 0 .. count - 1 and, with `withWork`, renews the work object
    // (kept when `keep` is clear; see the implementation). False for more than 65,536 primitives.
    bool setPrimitiveCount(u32 count, bool withWork, bool keep);
    // Raw node memory from the class allocator, 16-byte aligned; null when none.
    static void* allocNodeMemory(u32 size);

    // Records the primitive boxes (not owned) and the bounds, sizes the node array for the current
    // primitive count and builds (first time, `full`, or a changed count) or refits. False, and
    // nothing built, without a work object or for more than 65,536 primitives.
    bool build(const AabbRecord& bounds, const AabbRecord* boxes, bool full);
    void buildOnlineFast(bool full);
    // An online node array for the current primitive count, unless the one there is large enough.
    void allocateOnlineNodes();
    void releaseOnlineNodes();

    // Elements of the online array for `primitives` primitives: element 0 plus every level.
    static u32 onlineNodeCount(u32 primitives);

    // Box-only walks: every leaf whose box the shape touches goes to the callback with its item
    // index. *All* forms OR the results; *any* forms return the first non-zero one at once. Each
    // needs the shape of its name (box: DvGeomAABB, four-box: DvGeomAABB4, segment:
    // DvGeomLineSegment, ray: DvGeomRay, vertical ray: DvGeomRayY). Walks use the stacks of `slot`
    // (0-40; slot 40 takes turns on the shared lock); a callback may start one nested walk on the
    // same slot, a third level gets 0. A four-wide walk on slot 41 or more recurses instead; a linked
    // or pair walk there uses the calling thread's slot. A walk makes at most node-count pushes, so a
    // cyclic tree ends, and never holds more than 255 pending nodes.
    s32 walkLinkedBoxAll(DvGeometry* shape, void* context, TraversalCallback callback, void* user, u32 slot);
    s32 walkLinkedBoxAny(DvGeometry* shape, void* context, TraversalCallback callback, void* user, u32 slot);
    s32 walkLinkedSegmentAll(DvGeometry* shape, void* context, TraversalCallback callback, void* user,
                             u32 slot);
    s32 walkLinkedSegmentAny(DvGeometry* shape, void* context, TraversalCallback callback, void* user,
                             u32 slot);
    s32 walkLinkedRayYAll(DvGeometry* shape, void* context, TraversalCallback callback, void* user, u32 slot);
    s32 walkLinkedRayYAny(DvGeometry* shape, void* context, TraversalCallback callback, void* user, u32 slot);
    s32 walkQuadBoxAll(DvGeometry* shape, void* context, TraversalCallback callback, void* user, u32 slot);
    s32 walkQuadBoxAny(DvGeometry* shape, void* context, TraversalCallback callback, void* user, u32 slot);
    s32 walkQuadSegmentAll(DvGeometry* shape, void* context, TraversalCallback callback, void* user,
                           u32 slot);
    s32 walkQuadSegmentAny(DvGeometry* shape, void* context, TraversalCallback callback, void* user,
                           u32 slot);
    s32 walkQuadRayAll(DvGeometry* shape, void* context, TraversalCallback callback, void* user, u32 slot);
    s32 walkQuadRayAny(DvGeometry* shape, void* context, TraversalCallback callback, void* user, u32 slot);
    s32 walkQuadRayYAll(DvGeometry* shape, void* context, TraversalCallback callback, void* user, u32 slot);
    s32 walkQuadRayYAny(DvGeometry* shape, void* context, TraversalCallback callback, void* user, u32 slot);
    s32 walkPairBoxAll(DvGeometry* shape, void* context, TraversalCallback callback, void* user, u32 slot);
    s32 walkPairBoxAny(DvGeometry* shape, void* context, TraversalCallback callback, void* user, u32 slot);
    s32 walkPairSegmentAll(DvGeometry* shape, void* context, TraversalCallback callback, void* user,
                           u32 slot);
    s32 walkPairSegmentAny(DvGeometry* shape, void* context, TraversalCallback callback, void* user,
                           u32 slot);

    // The four-wide walks on the call stack from `node`, children in order, each inner child's
    // subtree before the next child; bounded by the node count and 128 levels.
    s32 recurseQuadBoxAll(u32 node, DvGeometry* shape, void* context, TraversalCallback callback, void* user);
    s32 recurseQuadBoxAny(u32 node, DvGeometry* shape, void* context, TraversalCallback callback, void* user);
    s32 recurseQuadSegmentAll(u32 node, DvGeometry* shape, void* context, TraversalCallback callback,
                              void* user);
    s32 recurseQuadSegmentAny(u32 node, DvGeometry* shape, void* context, TraversalCallback callback,
                              void* user);
    s32 recurseQuadRayAll(u32 node, DvGeometry* shape, void* context, TraversalCallback callback, void* user);
    s32 recurseQuadRayAny(u32 node, DvGeometry* shape, void* context, TraversalCallback callback, void* user);
    s32 recurseQuadRayYAll(u32 node, DvGeometry* shape, void* context, TraversalCallback callback,
                           void* user);
    s32 recurseQuadRayYAny(u32 node, DvGeometry* shape, void* context, TraversalCallback callback,
                           void* user);

    // Tests the shape against the tree box, then picks the walk for the node layout and shape kind
    // (segment, ray, AABB, vertical ray); any other pair gives 0.
    s32 queryAny(DvGeometry* shape, void* context, TraversalCallback callback, void* user, u32 slot);
    s32 queryAll(DvGeometry* shape, void* context, TraversalCallback callback, void* user, u32 slot);
    // The tree's bounding box, fourth components 0.
    AabbRecord bounds() const;

    const BVHCHeader& header() const { return mHeader; }
    const QuadBvhNode* nodes4() const { return mpNodes4; }
    const PairBvhNode* nodes2() const { return mpNodes2; }
    const OnlineNode* onlineNodes() const { return mpOnlineNodes; }
    const u16* primitiveOrder() const { return mpPrimitiveOrder; }
    cWorkBuildOnlineFast* work() const { return mpWork; }

private:
    bool refuse();
    bool nodesAreSound() const;
    void deleteLinkedNode(OnlineNode* node);

    BVHCHeader mHeader{};
    OnlineNode* mpOnlineNodes = nullptr;
    PairBvhNode* mpNodes2 = nullptr;
    QuadBvhNode* mpNodes4 = nullptr;
    u16* mpPrimitiveOrder = nullptr;
    cWorkBuildOnlineFast* mpWork = nullptr;
};

// The traversal stacks of every work slot, two nesting levels of 255 entries each, in one SYSTEM
// block; the collision system creates them at its start and frees them at its end. Start-up and
// shut-down only.
void initStaticTreeStacks();
void freeStaticTreeStacks();
// The stack of (level, slot); null before initStaticTreeStacks or out of range.
TraversalStackEntry* traversalStacks(u32 level, u32 slot);
// The slot's nesting depth counter.
s32& traversalDepth(u32 slot);
