/*
 * Sorts primitives into a flat grid of cells over the X and Z extent of a box and calls back for
 * those in the cells a query shape touches. After create, the cells are filled either one entry at
 * a time through appendCellEntry or at once through setPackedArrays, and visitCell reads whichever
 * form mPacked selects. queryGeometry turns the shape into a segment, a rectangle of cells or a
 * single cell, and the walk for that kind ends in visitCell. Callback answers are merged with a
 * bitwise or. Stamps and nesting depths are kept per collision slot, so a callback may query the
 * same grid again.
 */
#include "engine/geometry/grid_collision.h"

#include "engine/core/math/vector_ops.h"
#include "engine/core/memory/allocator.h"
#include "engine/geometry/geometry_sweeps.h"
#include "engine/geometry/geometry_tolerances.h"
#include "port/sys/log.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>

DV_DEFINE_CLASS(cGridCollision)

namespace {

// A walk with this many bands or more visits nothing.
constexpr s32 kBandLimit = 32768;

// Arrays the grid owns are freed through this allocator, so those handed over to it must have come
// from here too.
DvAllocator* gridAllocator() {
    return getClassAllocator(&cGridCollision::sDTI);
}

// A cell coordinate from a position in cell units: clamped in float first, so far or non-finite
// positions convert safely and still fall outside every grid (counts are 16-bit).
s32 toCell(f32 cells, bool floorIt) {
    // Written as a negated comparison so that NaN takes this branch as well.
    if (!(cells >= -65536.0f))
        return -65536;
    if (cells > 65536.0f)
        return 65536;
    // The two roundings differ below zero: -0.3 floors to cell -1, outside the grid, but truncates
    // to cell 0.
    return static_cast<s32>(floorIt ? std::floor(cells) : cells);
}

// The count must be at least 1, or the upper bound would fall below the lower one. Callers make
// sure by leaving early when mCellsX is 0, which create and release keep in step with mCellsZ.
s32 clampCell(s32 c, u16 count) {
    return std::clamp(c, 0, static_cast<s32>(count) - 1);
}

struct Planar {
    f32 x;
    f32 z;
};

// Clips the segment p -> q to the rectangle [0, ext.x] x [0, ext.z] from p's end: p itself when
// inside, else where it enters; false when it never does within its length.
bool clipFrom(const Planar& p, const Planar& q, const Planar& ext, Planar& out) {
    if (p.x >= 0.0f && p.x <= ext.x && p.z >= 0.0f && p.z <= ext.z) {
        out = p;
        return true;
    }
    const f32 dx = q.x - p.x, dz = q.z - p.z, len2 = dx * dx + dz * dz, len = std::sqrt(len2);
    if (len < geom_tol::kEpsilon)
        return false;
    const f32 d[2] = {dx / len, dz / len}, o[2] = {p.x, p.z}, e[2] = {ext.x, ext.z};
    f32 entry = -FLT_MAX, exit = FLT_MAX;
    for (u32 k = 0; k < 2; ++k) {
        if (std::fabs(d[k]) < geom_tol::kEpsilon) {
            if (o[k] < 0.0f || o[k] > e[k])
                return false;
            continue;
        }
        // The direction has unit length, so t0 and t1 are distances from p to the two sides on
        // this axis. From (-2, 1) to (6, 1) with a 4 by 4 rectangle, X gives 2 and 6, Z is skipped
        // as parallel, and the entry at 2 puts out at (0, 1).
        const f32 t0 = -o[k] / d[k], t1 = (e[k] - o[k]) / d[k];
        entry = std::max(entry, std::min(t0, t1));
        exit = std::min(exit, std::max(t0, t1));
    }
    // p is known to be outside, so a negative entry means the rectangle lies behind it; an entry
    // longer than the segment means q stops short.
    if (entry > exit || entry < 0.0f || entry * entry > len2)
        return false;
    out = {p.x + d[0] * entry, p.z + d[1] * entry};
    return true;
}

// queryAll and queryFirst hand the collision system's callback its own arguments.
struct QueryAdapter {
    GridQueryCallback callback;
    void* context;
    void* argument;
};

// Drops the column and row, which GridQueryCallback does not take, and restores the caller's
// context and argument from the adapter. The adapter sits on the stack of queryAll or queryFirst
// and lives only as long as that call.
s32 adaptCell(void* context, u32, u32, s32 primitive, void*, const GridQueryStamp* stamp) {
    const auto* a = static_cast<const QueryAdapter*>(context);
    return a->callback(a->context, a->argument, primitive, stamp);
}

} // namespace

// The fixed part of one query, passed down to visitCell. Callbacks get the address of this stamp,
// so the pointer is good only until the query returns.
struct cGridCollision::Walk {
    GridCellCallback callback;
    void* context;
    void* argument;
    GridQueryStamp stamp;
    bool firstHit;
};

GridQueryTag::GridQueryTag() : mWord{0, 0, 0}, mFourth(-1) {}

cGridCollision::cGridCollision() = default;

cGridCollision::~cGridCollision() {
    release();
}

// Releases the old contents first, so a refused call leaves an empty grid that answers queries
// with 0, not the previous one. It must not run from inside a query callback, because the walk
// still uses the lists and the nesting depth that are reset here.
bool cGridCollision::create(const AabbRecord& bounds, u16 cellsX, u16 cellsZ, u8 width, bool packed) {
    release();
    const f32 extX = bounds.maxpos.x - bounds.minpos.x, extZ = bounds.maxpos.z - bounds.minpos.z;
    const f32 sizeX = extX / static_cast<f32>(cellsX), sizeZ = extZ / static_cast<f32>(cellsZ);
    // A cell without size would have an infinite inverse.
    if (cellsX == 0 || cellsZ == 0 || !(extX > 0.0f) || !(extZ > 0.0f) || !std::isfinite(1.0f / sizeX) ||
        !std::isfinite(1.0f / sizeZ) || !std::isfinite(sizeX) || !std::isfinite(sizeZ))
        return false;
    // A packed grid gets no lists; its arrays arrive later through setPackedArrays. Widths above
    // kIndexU16 get none either.
    if (!packed && width <= kIndexU16) {
        const u32 count = static_cast<u32>(cellsX) * cellsZ;
        // The allocator takes a 32-bit size: a grid whose lists need more is refused, not truncated.
        if (count > UINT32_MAX / sizeof(CellList))
            return false;
        mpCellLists =
            static_cast<CellList*>(gridAllocator()->allocate(static_cast<u32>(count * sizeof(CellList)), 16));
        if (mpCellLists == nullptr)
            return false;
        // Zeroed lists have no entries and no capacity, which appendCellEntry takes as the signal
        // for a first allocation and release needs before it frees each entry pointer.
        std::memset(static_cast<void*>(mpCellLists), 0, count * sizeof(CellList));
    }
    mMagic = kMagic;
    mVersion = kVersion;
    mBounds = {{bounds.minpos.x, bounds.minpos.y, bounds.minpos.z, 0.0f},
               {bounds.maxpos.x, bounds.maxpos.y, bounds.maxpos.z, 0.0f}};
    // Y stays zero because cells are not divided by height. Bounds 100 wide with 50 columns give a
    // size of 2 and an inverse of 0.5, so an offset of 7 falls in column 3.
    mCellSize = {sizeX, 0.0f, sizeZ, 0.0f};
    mInvCellSize = {1.0f / sizeX, 0.0f, 1.0f / sizeZ, 0.0f};
    mOrigin = mBounds.minpos;
    mCellsX = cellsX;
    mCellsZ = cellsZ;
    std::memset(mQueryStamp, 0, sizeof(mQueryStamp));
    std::memset(mNestingDepth, 0, sizeof(mNestingDepth));
    mIndexWidth = width;
    mPacked = packed ? 1 : 0;
    return true;
}

// The cell counts give the number of lists to free, so they are cleared last. The pointers and
// counts are all reset, which makes a second call harmless to the grid's state.
void cGridCollision::release() {
    DvAllocator* allocator = gridAllocator();
    if (mpCellLists != nullptr) {
        for (u32 i = 0, n = static_cast<u32>(mCellsX) * mCellsZ; i < n; ++i)
            allocator->free(mpCellLists[i].mpEntries);
        allocator->free(mpCellLists);
        mpCellLists = nullptr;
    }
    // External arrays still belong to whoever supplied them and are only forgotten here.
    if (mExternalMemory == 0) {
        allocator->free(mpCellRanges);
        allocator->free(mpIndices);
    }
    mpCellRanges = nullptr;
    mpIndices = nullptr;
    mIndexCount = 0;
    mExternalMemory = 0;
    mCellsX = mCellsZ = 0;
}

// Adds a primitive to an unpacked cell. False leaves the list as it was. Duplicates are not looked
// for: a value added twice to a cell is reported twice by visitCell.
bool cGridCollision::appendCellEntry(u32 column, u32 row, u32 value) {
    if (mpCellLists == nullptr || column >= mCellsX || row >= mCellsZ)
        return false;
    CellList& list = mpCellLists[column + row * mCellsX];
    const u32 size = mIndexWidth == kIndexU16 ? 2u : 4u;
    if (list.mCount == list.mCapacity) {
        // Capacity grows by two and is held in 16 bits. It runs 0, 2, 4 and so on up to 65534,
        // where the next step would no longer fit, so that is the most one cell can hold.
        if (list.mCapacity > 0xFFFFu - 2u)
            return false;
        const u16 capacity = static_cast<u16>(list.mCapacity + 2u);
        void* grown = gridAllocator()->allocate(capacity * size, 16);
        if (grown == nullptr)
            return false;
        if (list.mpEntries != nullptr)
            std::memcpy(grown, list.mpEntries, list.mCount * size);
        // The old array goes only after its entries are copied. A full list of four 4-byte entries
        // moves 16 bytes into a new block of 24.
        gridAllocator()->free(list.mpEntries);
        list.mpEntries = grown;
        list.mCapacity = capacity;
    }
    // Two-byte entries keep just the low 16 bits, so with that width a primitive number has to be
    // below 65536.
    if (size == 2)
        static_cast<u16*>(list.mpEntries)[list.mCount] = static_cast<u16>(value);
    else
        static_cast<u32*>(list.mpEntries)[list.mCount] = value;
    ++list.mCount;
    return true;
}

// Switches the grid to packed form. ranges needs one element per cell, ordered column + row *
// mCellsX, since visitCell indexes it without knowing its length. Unless external is set, the grid
// takes ownership of both arrays.
void cGridCollision::setPackedArrays(CellRange* ranges, u32 indexCount, void* indices, bool external) {
    // Tests the flag of the arrays being replaced, so it has to come before mExternalMemory is
    // overwritten. The new arrays must not be the ones the grid already owns, as those are freed
    // here.
    if (mExternalMemory == 0) {
        gridAllocator()->free(mpCellRanges);
        gridAllocator()->free(mpIndices);
    }
    mPacked = 1;
    mpCellRanges = ranges;
    mIndexCount = indexCount;
    mpIndices = indices;
    mExternalMemory = external ? 1 : 0;
}

const cGridCollision::CellList* cGridCollision::cellList(u32 column, u32 row) const {
    if (mpCellLists == nullptr || column >= mCellsX || row >= mCellsZ)
        return nullptr;
    return &mpCellLists[column + row * mCellsX];
}

// The caller keeps i below range.count, which is not tested here; a larger i reads entries of
// other cells. The 0 returned past the array cannot be told from a stored primitive 0.
u32 cGridCollision::getCellIndex(const CellRange& range, u32 i) const {
    const u32 k = range.first + i;
    if (mpIndices == nullptr || k >= mIndexCount)
        return 0;
    if (mIndexWidth == kIndexU32)
        return static_cast<const u32*>(mpIndices)[k];
    if (mIndexWidth == kIndexU16)
        return static_cast<const u16*>(mpIndices)[k];
    return 0;
}

// Truncates and does not clamp, so an offset of up to one cell left of the grid still gives column
// 0 and callers check the bounds themselves.
s32 cGridCollision::cellX(f32 x) const {
    return toCell((x - mOrigin.x) * mInvCellSize.x, false);
}

s32 cGridCollision::cellZ(f32 z) const {
    return toCell((z - mOrigin.z) * mInvCellSize.z, false);
}

// Gives the inclusive cell rectangle a box covers. Boxes that merely touch the bounds count as
// overlapping, and height is tested although cells ignore it. On false the outputs are not
// written. With a zero origin, cells of size 2 and 50 columns, x from 3 to 8 gives columns 1 to 4,
// while a maximum of 100 computes 50 and is clamped to 49.
bool cGridCollision::getCellRange(const AabbRecord& box, u16* x0, u16* z0, u16* x1, u16* z1) const {
    if (mCellsX == 0 || box.maxpos.x < mBounds.minpos.x || box.minpos.x > mBounds.maxpos.x ||
        box.maxpos.y < mBounds.minpos.y || box.minpos.y > mBounds.maxpos.y ||
        box.maxpos.z < mBounds.minpos.z || box.minpos.z > mBounds.maxpos.z)
        return false;
    const f32 lx = std::max(box.minpos.x - mOrigin.x, 0.0f), lz = std::max(box.minpos.z - mOrigin.z, 0.0f);
    *x0 = static_cast<u16>(clampCell(toCell(lx * mInvCellSize.x, false), mCellsX));
    *z0 = static_cast<u16>(clampCell(toCell(lz * mInvCellSize.z, false), mCellsZ));
    *x1 = static_cast<u16>(clampCell(cellX(box.maxpos.x), mCellsX));
    *z1 = static_cast<u16>(clampCell(cellZ(box.maxpos.z), mCellsZ));
    return true;
}

// Reports one cell's primitives to the callback. Coordinates off the grid are accepted and answer
// 0.
s32 cGridCollision::visitCell(const Walk& walk, s32 column, s32 row) const {
    if (column < 0 || row < 0 || column >= mCellsX || row >= mCellsZ)
        return 0;
    const u32 col = static_cast<u32>(column), r = static_cast<u32>(row), cell = col + r * mCellsX;
    auto call = [&](s32 primitive) {
        return walk.callback(walk.context, col, r, primitive, walk.argument, &walk.stamp);
    };
    // A grid without indices reports the cell itself, once, with -1 in place of a primitive.
    if (mIndexWidth == kIndexNone)
        return call(-1);
    if (mIndexWidth > kIndexNone)
        return 0;
    u32 count = 0;
    const void* entries = nullptr;
    u32 first = 0;
    if (mPacked != 0) {
        if (mpCellRanges == nullptr || mpIndices == nullptr)
            return 0;
        const CellRange& range = mpCellRanges[cell];
        // A range reaching past the index array is cut at its end.
        first = range.first;
        count = first >= mIndexCount ? 0 : std::min<u32>(range.count, mIndexCount - first);
        entries = mpIndices;
    } else {
        if (mpCellLists == nullptr)
            return 0;
        // The count and the array are read once before the loop, so a callback must not append to
        // this grid: growth would free the array being walked.
        count = mpCellLists[cell].mCount;
        entries = mpCellLists[cell].mpEntries;
    }
    s32 result = 0;
    for (u32 i = 0; i < count; ++i) {
        const u32 k = first + i;
        const u32 primitive = mIndexWidth == kIndexU16 ? static_cast<const u16*>(entries)[k]
                                                       : static_cast<const u32*>(entries)[k];
        const s32 r1 = call(static_cast<s32>(primitive));
        if (walk.firstHit && r1 != 0)
            return r1;
        // Answers merge as bits: callbacks returning 1 and 4 make the result 5.
        result |= r1;
    }
    return result;
}

// Both corners are inclusive, and cells are visited column by column in ascending order.
s32 cGridCollision::visitRectangle(const Walk& walk, s32 x0, s32 z0, s32 x1, s32 z1) const {
    s32 result = 0;
    for (s32 x = x0; x <= x1; ++x)
        for (s32 z = z0; z <= z1; ++z) {
            result |= visitCell(walk, x, z);
            if (walk.firstHit && result != 0)
                return result;
        }
    return result;
}

// Visits the cells the segment passes over in X and Z; height plays no part. Segments within one
// column or row become a strip, and others are clipped to the grid and stepped through in bands.
s32 cGridCollision::walkSegment(const Walk& walk, const Vector3& S, const Vector3& E) const {
    const Planar s{S.x - mOrigin.x, S.z - mOrigin.z}, e{E.x - mOrigin.x, E.z - mOrigin.z};
    const f32 inv[2] = {mInvCellSize.x, mInvCellSize.z};
    const u16 counts[2] = {mCellsX, mCellsZ};
    // Floored, so a point left of or below the grid never lands in its first column or row.
    const s32 sx = toCell(s.x * inv[0], true), sz = toCell(s.z * inv[1], true);
    const s32 ex = toCell(e.x * inv[0], true), ez = toCell(e.z * inv[1], true);
    // No clipping is needed for a strip, as trimming the cell range does the same job. With both
    // ends in column -1, x0 becomes 0 and x1 stays -1, so nothing is visited. The strip is walked
    // in ascending order, whatever direction the segment has.
    if (sx == ex || sz == ez) {
        const s32 x0 = std::max(std::min(sx, ex), 0), x1 = std::min(std::max(sx, ex), mCellsX - 1);
        const s32 z0 = std::max(std::min(sz, ez), 0), z1 = std::min(std::max(sz, ez), mCellsZ - 1);
        return x0 > x1 || z0 > z1 ? 0 : visitRectangle(walk, x0, z0, x1, z1);
    }
    const Planar ext{mBounds.maxpos.x - mBounds.minpos.x, mBounds.maxpos.z - mBounds.minpos.z};
    Planar a, b;
    if (!clipFrom(s, e, ext, a))
        return 0;
    // The first clip already found the rectangle, so this one can miss only through rounding. The
    // end point is then used as it is and its cell is clamped into the grid below.
    if (!clipFrom(e, s, ext, b))
        b = e;
    const f32 from[2] = {a.x, a.z}, delta[2] = {b.x - a.x, b.z - a.z};
    s32 start[2], end[2], step[2];
    for (u32 k = 0; k < 2; ++k) {
        // A point exactly on the far side computes a cell equal to the count, which the clamp
        // brings back to the last one.
        start[k] = clampCell(toCell(from[k] * inv[k], false), counts[k]);
        end[k] = clampCell(toCell((k == 0 ? b.x : b.z) * inv[k], false), counts[k]);
        step[k] = end[k] >= start[k] ? 1 : -1;
    }
    auto visit = [&](const s32 cell[2]) { return visitCell(walk, cell[0], cell[1]); };
    s32 result = 0;
    const s32 colSteps = std::abs(end[0] - start[0]), rowSteps = std::abs(end[1] - start[1]);
    if (colSteps == 0 || rowSteps == 0) {
        // The axis that still changes. When neither does, the loop visits the single cell and
        // returns.
        const u32 k = colSteps == 0 ? 1u : 0u;
        s32 cell[2] = {start[0], start[1]};
        for (;; cell[k] += step[k]) {
            result |= visit(cell);
            if (cell[k] == end[k])
                return result;
        }
    }
    // Bands across the axis with fewer steps, each walked along the other.
    const u32 band = rowSteps < colSteps ? 1u : 0u, run = 1u - band;
    // With 5 column steps and 2 row steps the bands are three rows, each walked along X. Equal
    // counts make the columns the bands.
    const s32 bandSteps = band == 1 ? rowSteps : colSteps;
    if (bandSteps >= kBandLimit)
        return 0;
    const f32 size[2] = {mCellSize.x, mCellSize.z};
    f32 cur[2] = {from[0], from[1]};
    s32 cell[2] = {start[0], start[1]};
    for (s32 i = 0; i <= bandSteps; ++i) {
        s32 exitRun = end[run];
        if (i < bandSteps) {
            // The side through which the path leaves this band: with size 2 and cell 3 it is 8
            // going up and 6 going down. The division is sound because a band step remains only
            // when the two ends differ on this axis.
            const f32 line = static_cast<f32>(step[band] > 0 ? cell[band] + 1 : cell[band]) * size[band];
            const f32 t = std::fabs(line - cur[band]) / std::fabs(delta[band]);
            // t is a share of the whole delta measured from the current point, so moving both
            // coordinates by it lands on the crossing.
            cur[0] += delta[0] * t;
            cur[1] += delta[1] * t;
            exitRun = clampCell(toCell(cur[run] * inv[run], false), counts[run]);
            // Rounding never turns the run back nor carries it past the end.
            if ((exitRun - cell[run]) * step[run] < 0)
                exitRun = cell[run];
            if ((exitRun - end[run]) * step[run] > 0)
                exitRun = end[run];
        }
        for (;; cell[run] += step[run]) {
            result |= visit(cell);
            if (cell[0] == end[0] && cell[1] == end[1])
                return result;
            if (cell[run] == exitRun)
                break;
        }
        // Only the band index moves. The next band starts in the run cell where this one ended, so
        // the two cells on either side of the crossing are both visited.
        cell[band] += step[band];
    }
    return result;
}

// Common path of the public queries. Shapes other than the four handled below answer 0, the same
// as a query that finds nothing.
s32 cGridCollision::queryGeometry(DvGeometry* shape, void* context, GridCellCallback callback, void* argument,
                                  s32 slot, bool firstHit) {
    if (shape == nullptr || mCellsX == 0)
        return 0;
    enum class Kind { Segment, Rectangle, Cell } kind;
    Vector3 s, e;
    u16 x0 = 0, z0 = 0, x1 = 0, z1 = 0;
    switch (shape->mType) {
    case GeomType::LineSegment: {
        const auto* seg = static_cast<const SegmentRecord*>(shape->shapeData());
        s = seg->p0;
        e = seg->p1;
        kind = Kind::Segment;
        break;
    }
    case GeomType::Ray: {
        const auto* ray = static_cast<const RayRecord*>(shape->shapeData());
        GeomContact hit;
        clearContact(hit);
        if (!sweepRayAABB(*ray, mBounds, nullptr, &hit, nullptr))
            return 0;
        // The sweep's hit is used in two ways: as the far end when the ray starts inside the
        // bounds, and as the near end when it starts outside, which then needs a second sweep for
        // the far end.
        const Vector3& o = ray->from;
        const bool inside = o.x >= mBounds.minpos.x && o.x <= mBounds.maxpos.x && o.y >= mBounds.minpos.y &&
                            o.y <= mBounds.maxpos.y && o.z >= mBounds.minpos.z && o.z <= mBounds.maxpos.z;
        if (inside) {
            s = o;
            e = hit.pos;
        } else {
            // From the entry; past bounds thinner than one direction length, entry + direction.
            s = hit.pos;
            e = add(hit.pos, ray->dir);
            GeomContact exit;
            clearContact(exit);
            if (sweepRayAABB({e, ray->dir}, mBounds, nullptr, &exit, nullptr))
                e = exit.pos;
        }
        kind = Kind::Segment;
        break;
    }
    case GeomType::AABB:
        if (!getCellRange(*static_cast<const AabbRecord*>(shape->shapeData()), &x0, &z0, &x1, &z1))
            return 0;
        kind = Kind::Rectangle;
        break;
    // A vertical ray stays in one cell, so its X and Z alone decide and its height is not compared
    // with the bounds.
    case GeomType::RayY: {
        const auto* ray = static_cast<const RayYRecord*>(shape->shapeData());
        const Vector3& o = ray->from;
        if (o.x < mBounds.minpos.x || o.x > mBounds.maxpos.x || o.z < mBounds.minpos.z ||
            o.z > mBounds.maxpos.z)
            return 0;
        s = o;
        kind = Kind::Cell;
        break;
    }
    default:
        return 0;
    }
    // A slot outside the valid range, such as -1, selects the calling thread's own index.
    const u32 k = slot >= 0 && slot < static_cast<s32>(kCollisionWorkSlotCount) ? static_cast<u32>(slot)
                                                                                : getCollisionThreadIndex();
    // Constructed before the depth is read and alive until the return, so its scope covers the
    // stamp, the walk and the depth being put back.
    SharedCollisionSlotGuard guard(k == kSharedCollisionWorkSlot);
    // A query made from a callback on the same slot finds the depth raised by one and uses the
    // next level's stamp counter, leaving the outer query's stamp unchanged.
    const u32 level = mNestingDepth[k];
    if (level >= kNestingLevels) {
        PORT_LOG_ERROR("collision", "grid query nested %u deep on slot %u; query skipped", level + 1, k);
        return 0;
    }
    // Incremented before use, so the first query on a slot and level after create carries stamp 1,
    // not 0.
    const Walk walk{callback, context, argument, {++mQueryStamp[k][level], k, level}, firstHit};
    // Paired with the decrement after the walk. A return added between them would leave the slot
    // one level deeper for good and in the end have its queries refused.
    ++mNestingDepth[k];
    s32 result = 0;
    if (kind == Kind::Segment)
        result = walkSegment(walk, s, e);
    else if (kind == Kind::Rectangle)
        result = visitRectangle(walk, x0, z0, x1, z1);
    else
        result = visitCell(walk, cellX(s.x), cellZ(s.z));
    --mNestingDepth[k];
    return result;
}

// The walk's own argument is null because the caller's travels inside the adapter.
s32 cGridCollision::queryAll(DvGeometry* shape, void* context, GridQueryCallback callback, void* argument,
                             s32 slot) {
    QueryAdapter adapter{callback, context, argument};
    return queryGeometry(shape, &adapter, adaptCell, nullptr, slot, false);
}

s32 cGridCollision::queryFirst(DvGeometry* shape, void* context, GridQueryCallback callback, void* argument,
                               s32 slot) {
    QueryAdapter adapter{callback, context, argument};
    return queryGeometry(shape, &adapter, adaptCell, nullptr, slot, true);
}

// Goes without the adapter, so this callback also receives the column and row of each cell.
s32 cGridCollision::queryGeometryAll(DvGeometry* shape, void* context, GridCellCallback callback,
                                     void* argument, s32 slot) {
    return queryGeometry(shape, context, callback, argument, slot, false);
}
