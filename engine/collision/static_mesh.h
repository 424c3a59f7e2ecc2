#pragma once

#include "engine/app/resource/resource.h"
#include "engine/geometry/grid_collision.h"
#include "engine/geometry/static_bvh.h"

#include <cstddef>

class DvGeometry;
class StreamReader;

// The records of an "sbc" static-body mesh, byte for byte as the file stores them (little-endian).

// How a part or the root selects what lies below it.
enum SbcTreeKind : u32 { kSbcTreeBvh0 = 0, kSbcTreeBvh1 = 1, kSbcTreeGrid = 2 };

struct SbcFileHeader {
    char mMagic[3]; // "SBC"
    u8 mMagicExtra; // any value
    u32 mVersion;
    u32 mRootKind;
    u32 mPartKind;
    u16 mPartNum;
    u16 mAttributeNum;
    u32 mPrimitiveNum;
    u32 mFaceNum;
    u32 mVertexNum;
    u32 mWord32; // kept, not interpreted
    u8 mPad[12];
    f32 mMin[4];
    f32 mMax[4];

    // The fields the resource keeps: everything but the padding, the fourth box floats 0.
    SbcFileHeader& operator=(const SbcFileHeader& other);
};
static_assert(sizeof(SbcFileHeader) == 80);
static_assert(offsetof(SbcFileHeader, mVersion) == 4 && offsetof(SbcFileHeader, mPartNum) == 16 &&
              offsetof(SbcFileHeader, mPrimitiveNum) == 20 && offsetof(SbcFileHeader, mWord32) == 32 &&
              offsetof(SbcFileHeader, mMin) == 48 && offsetof(SbcFileHeader, mMax) == 64);

struct SbcMeshPart {
    f32 mMin[4];
    f32 mMax[4];
    u32 mStoredPointer[3]; // the writer's run-time pointers; never read
    u32 mFirstPrimitive;
    u16 mPrimitiveNum;
    u16 mReserved50;
    u32 mFirstFace;
    u32 mReserved56;
    u32 mFirstVertex;
    u32 mReserved64;
    u32 mPartKey;
    u8 mReserved72[8];

    AabbRecord box() const { return {{mMin[0], mMin[1], mMin[2], 0.0f}, {mMax[0], mMax[1], mMax[2], 0.0f}}; }
};
static_assert(sizeof(SbcMeshPart) == 80);
static_assert(offsetof(SbcMeshPart, mStoredPointer) == 32 && offsetof(SbcMeshPart, mFirstPrimitive) == 44 &&
              offsetof(SbcMeshPart, mPrimitiveNum) == 48 && offsetof(SbcMeshPart, mFirstFace) == 52 &&
              offsetof(SbcMeshPart, mFirstVertex) == 60 && offsetof(SbcMeshPart, mPartKey) == 68);

// One face, or a quadrilateral of two faces.
struct SbcPrimitive {
    static constexpr u16 kNoSecondFace = 0xFFFF;
    static constexpr u8 kMaxCornerSelector = 5;

    u16 mFace[2]; // relative to the part's first face
    u8 mCorner[3];
    u8 mReserved7;
    u16 mAttributeIndex; // absolute

    u32 faceCount() const { return mFace[1] == kNoSecondFace ? 1u : 2u; }
};
static_assert(sizeof(SbcPrimitive) == 10);
static_assert(offsetof(SbcPrimitive, mCorner) == 4 && offsetof(SbcPrimitive, mAttributeIndex) == 8);

struct SbcFace {
    f32 mNormal[3];
    u16 mVertex[3];      // relative to the part's first vertex
    u16 mAttributeIndex; // absolute
    u32 mReserved20;
    u8 mEdge[3];
    u8 mReserved27[5];

    // A zero byte counts as set; otherwise bit 1 carries the flag.
    bool isEdgeFlagSet(u32 edge) const { return mEdge[edge] == 0 || (mEdge[edge] & 2u) != 0; }
};
static_assert(sizeof(SbcFace) == 32);
static_assert(offsetof(SbcFace, mVertex) == 12 && offsetof(SbcFace, mAttributeIndex) == 18 &&
              offsetof(SbcFace, mEdge) == 24);

struct SbcAttribute {
    u32 mBits;
    u8 mRest[28];
};
static_assert(sizeof(SbcAttribute) == 32);

// A grid item as the file stores it.
struct SbcStoredGridItem {
    f32 mMin[3];
    u32 mIndex;
    f32 mMax[3];
};
static_assert(sizeof(SbcStoredGridItem) == 28);

// A grid item in memory: the stored box and index, then a visit stamp per work slot and nesting
// level, so an item listed in several cells is tested once a query.
struct alignas(16) SbcGridItem {
    f32 mMin[3];
    u32 mIndex; // -1 until read
    f32 mMax[3];
    u32 mStamp[kCollisionWorkSlotCount][cGridCollision::kNestingLevels];

    AabbRecord box() const { return {{mMin[0], mMin[1], mMin[2], 0.0f}, {mMax[0], mMax[1], mMax[2], 0.0f}}; }
    // False when the item was already met by this query; otherwise marks it met.
    bool visit(const GridQueryStamp& stamp);
};

// What a part selects its primitives with, beside the part table.
struct SbcPartStructure {
    cBVHCollision* mpTree;
    cGridCollision* mpGrid;
    SbcGridItem* mpGridItems;
};

// The triangle mesh of a static body ("sbc"): parts, each over its primitives with a tree or a grid,
// and a root tree or grid over the parts. Everything lives in one block carved at load; afterwards
// only the grid items' stamps change, so any number of work slots query at once. Load and unload
// must not overlap a query.
class rCollision : public cResource {
    DV_DECLARE_CLASS(rCollision)
public:
    static constexpr u32 kVersionDiv100 = 20111206u;
    static constexpr u64 kBlockLimit = 1ull << 30;

    rCollision();
    ~rCollision() override;

    const char* getExt() override { return "sbc"; }
    // Refuses (false, resource empty) a wrong magic or version, counts the file cannot hold, a block
    // above 1 GiB, a carve past the block, a tree or grid its loader refuses, and any range or
    // index that leaves its array: part spans, face vertices and face words inside the part's
    // spans (0xFFFF allowed as the second word), attribute indices below the count, corner
    // selectors 0-5; and a NaN or infinite face normal, vertex or box.
    bool load(DvStream* stream) override;
    bool read(StreamReader& reader);
    // Destroys the trees and grids, frees the block; every count 0, every pointer null.
    void unload() override;

    // Memory of the class allocator, 16-byte aligned.
    static void* allocate(u64 size);
    // The block for `header` and `extraBytes`, zeroed, with the cursor at its start. False when the
    // resource is not empty, the size passes the limit or the memory cannot be had.
    bool allocateBlock(const SbcFileHeader& header, u32 extraBytes, SbcBlockCursor& cursor);
    // `count` grid items from the block, each index -1 and stamps 0; null past the block.
    static SbcGridItem* takeGridItems(SbcBlockCursor& cursor, u32 count);

    // The root step: parts the shape reaches (item = part index); a single part by its box alone.
    s32 queryPartsAny(DvGeometry* shape, void* context, TraversalCallback callback, void* user, u32 slot);
    s32 queryPartsAll(DvGeometry* shape, void* context, TraversalCallback callback, void* user, u32 slot);
    // The part step: primitives of part `part` (item = primitive index within the part); 0 for a null
    // shape or a part at or past the count.
    s32 queryPartAny(u32 part, DvGeometry* shape, void* context, TraversalCallback callback, void* user,
                     u32 slot);
    s32 queryPartAll(u32 part, DvGeometry* shape, void* context, TraversalCallback callback, void* user,
                     u32 slot);

    u32 partCount() const { return mHeader.mPartNum; }
    u32 attributeCount() const { return mHeader.mAttributeNum; }
    u32 primitiveCount() const { return mHeader.mPrimitiveNum; }
    u32 faceCount() const { return mHeader.mFaceNum; }
    u32 vertexCount() const { return mHeader.mVertexNum; }
    AabbRecord meshBox() const {
        return {{mHeader.mMin[0], mHeader.mMin[1], mHeader.mMin[2], 0.0f},
                {mHeader.mMax[0], mHeader.mMax[1], mHeader.mMax[2], 0.0f}};
    }
    // Null past the part count.
    const SbcMeshPart* part(u32 index) const { return index < partCount() ? &mpParts[index] : nullptr; }
    const SbcPartStructure* partStructure(u32 index) const {
        return index < partCount() ? &mpPartStructures[index] : nullptr;
    }

    SbcFileHeader mHeader{};
    cBVHCollision* mpRootTree = nullptr;
    cGridCollision* mpRootGrid = nullptr;
    SbcGridItem* mpRootGridItems = nullptr;
    SbcMeshPart* mpParts = nullptr; // the block's start
    SbcPartStructure* mpPartStructures = nullptr;
    SbcAttribute* mpAttributes = nullptr;
    SbcPrimitive* mpPrimitives = nullptr;
    SbcFace* mpFaces = nullptr;
    Vector3* mpVertices = nullptr;

private:
    void releasePartTrees();
    bool readStructures(StreamReader& reader, const SbcFileHeader& header, SbcBlockCursor& cursor,
                        u64 fileEnd);
    bool validate() const;
};
