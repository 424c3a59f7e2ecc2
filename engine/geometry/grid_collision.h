#pragma once

#include "engine/core/classes/object.h"
#include "engine/geometry/collision_work_slot.h"
#include "engine/geometry/geometry_shapes.h"

// A uniform grid over the horizontal extent of a box: columns along x, rows along z, each cell
// listing primitive numbers; y is never divided. Queries by segment, ray, box or vertical ray visit
// the cells the shape may cross and hand every listed primitive to a callback, with a stamp fresh
// for each query of a work slot, so a callback can skip a primitive met in another cell of the
// same query. The contents are either packed (one shared index array, one range per cell, used
// straight from a loaded block) or lists (one growable list per cell).
//
// Queries only read the grid, apart from their slot's stamp and depth: different work slots may
// query at once, and top-level queries on the shared slot 40 take turns on its lock. Two levels
// of nesting on one slot; a third query returns 0. Creating, filling and releasing must not
// overlap a query.

// What a query hands its callbacks: its stamp, work slot and nesting level.
struct GridQueryStamp {
    u32 stamp = 0;
    u32 slot = 0;
    u32 level = 0;
};

// The tag the collision system keeps in each primitive record; the fourth word starts at -1.
struct GridQueryTag {
    GridQueryTag();
    u32 mWord[3];
    s32 mFourth;
};

// Called for every listed primitive of a visited cell with (context, column, row, primitive or -1
// for a grid without lists, user argument, stamp).
using GridCellCallback = s32 (*)(void* context, u32 column, u32 row, s32 primitive, void* argument,
                                 const GridQueryStamp* stamp);
// The collision system's form: (context, user argument, primitive, stamp).
using GridQueryCallback = s32 (*)(void* context, void* argument, s32 primitive, const GridQueryStamp* stamp);

class cGridCollision : public DvObject {
    DV_DECLARE_CLASS(cGridCollision)
public:
    static constexpr u32 kMagic = 0x6F637267u; // "grco"
    static constexpr u32 kVersion = 2009111700u;
    static constexpr u32 kNestingLevels = 2;
    // Entries are u32, u16, or there are none and a cell stands for itself.
    static constexpr u8 kIndexU32 = 0;
    static constexpr u8 kIndexU16 = 1;
    static constexpr u8 kIndexNone = 2;

    // A packed cell: `count` entries of the index array from `first`.
    struct CellRange {
        u16 count;
        u16 unused;
        u32 first;
    };
    // A list-form cell: its entries (u32 or u16 by the index width).
    struct CellList {
        void* mpEntries;
        u16 mCount;
        u16 mCapacity;
    };

    cGridCollision();
    ~cGridCollision() override;
    cGridCollision(const cGridCollision&) = delete;
    cGridCollision& operator=(const cGridCollision&) = delete;

    // Releases, then covers `bounds` with cellsX x cellsZ cells; stamps and depths cleared. A list
    // grid of width 0 or 1 gets empty lists (false, grid empty, when they cannot be had). Zero
    // counts, or a bounds without x or z extent, are refused: false, grid empty.
    bool create(const AabbRecord& bounds, u16 cellsX, u16 cellsZ, u8 width, bool packed = false);
    // Gives back the lists, and the packed arrays unless they lie in a caller's block.
    void release();

    // Appends to a list cell; the list grows 2 entries at a time. False, the value dropped, when
    // the cell or the growth cannot be had.
    bool appendCellEntry(u32 column, u32 row, u32 value);
    // A packed grid's arrays (u32 or u16 entries by width); `external` when the caller keeps them,
    // otherwise they came from this class's allocator and go back to it on release.
    void setPackedArrays(CellRange* ranges, u32 indexCount, void* indices, bool external);

    // Entry i of a packed range (a u16 entry widened); 0 for width 2.
    u32 getCellIndex(const CellRange& range, u32 i) const;
    // The cells a box covers, clamped to the grid; false when it misses the bounds (closed).
    bool getCellRange(const AabbRecord& box, u16* x0, u16* z0, u16* x1, u16* z1) const;

    // Segments, rays, boxes and vertical rays; other shapes visit nothing. All-hits ORs the
    // results; first-hit stops at the first non-zero one (within a cell for the segment walk). A
    // slot outside 0-40 is the calling thread's.
    s32 queryGeometry(DvGeometry* shape, void* context, GridCellCallback callback, void* argument, s32 slot,
                      bool firstHit);
    s32 queryAll(DvGeometry* shape, void* context, GridQueryCallback callback, void* argument, s32 slot);
    s32 queryFirst(DvGeometry* shape, void* context, GridQueryCallback callback, void* argument, s32 slot);
    s32 queryGeometryAll(DvGeometry* shape, void* context, GridCellCallback callback, void* argument,
                         s32 slot);

    u16 cellsX() const { return mCellsX; }
    u16 cellsZ() const { return mCellsZ; }
    const AabbRecord& bounds() const { return mBounds; }
    const Vector3& cellSize() const { return mCellSize; }
    bool isPacked() const { return mPacked != 0; }
    u8 indexWidth() const { return mIndexWidth; }
    // The last stamp given at (slot, level).
    u32 stampOf(u32 slot, u32 level) const { return mQueryStamp[slot][level]; }
    const CellList* cellList(u32 column, u32 row) const;

    u32 mMagic = 0;
    u32 mVersion = 0;
    u8 mExternalMemory = 0;

private:
    struct Walk;

    AabbRecord mBounds;
    Vector3 mCellSize{1.0f, 1.0f, 1.0f, 0.0f};
    Vector3 mInvCellSize{1.0f, 1.0f, 1.0f, 0.0f};
    Vector3 mOrigin{1.0f, 1.0f, 1.0f, 0.0f};
    CellList* mpCellLists = nullptr;
    u16 mCellsX = 0;
    u16 mCellsZ = 0;
    u32 mQueryStamp[kCollisionWorkSlotCount][kNestingLevels] = {};
    u8 mNestingDepth[kCollisionWorkSlotCount] = {};
    u8 mIndexWidth = 0;
    u8 mPacked = 0;
    CellRange* mpCellRanges = nullptr;
    u32 mIndexCount = 0;
    void* mpIndices = nullptr;

    s32 visitCell(const Walk& walk, s32 column, s32 row) const;
    s32 visitRectangle(const Walk& walk, s32 x0, s32 z0, s32 x1, s32 z1) const;
    s32 walkSegment(const Walk& walk, const Vector3& s, const Vector3& e) const;
    s32 cellX(f32 x) const;
    s32 cellZ(f32 z) const;
};
