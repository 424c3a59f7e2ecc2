/*
 * Runs box, ray, vertical-ray and segment queries against small grids and compares the cells and
 * primitives handed to a recording callback with expected ones. Most grids are filled so that a
 * cell's single entry encodes its own column and row, which ties a reported primitive to the cell
 * it came from. Creation, list growth and packed arrays are checked first, then the cell order of
 * the walks, early stopping, and the stamps kept per work slot and nesting level. Two threads then
 * contend for the shared slot. The last test compares 4,000 random queries from a fixed seed with
 * independently computed cells.
 */
#include "engine/geometry/grid_collision.h"

#include "engine/core/math/vector_ops.h"
#include "engine/core/tests/recording_allocator.h"
#include "engine/geometry/collision_work_slot.h"

#include "engine/geometry/tests/geometry_test_vectors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <random>
#include <set>
#include <thread>
#include <utility>
#include <vector>

namespace {

using geom_test::v;

// What a query handed its cell callback, in order.
struct Visit {
    u32 column;
    u32 row;
    s32 primitive;
    GridQueryStamp stamp;
};

// With answerFor left at -2 the answer is returned for every primitive. The default cannot be -1,
// because that is the primitive reported by grids without entries.
struct Recorder {
    std::vector<Visit> visits;
    s32 answer = 0;     // returned for every call
    s32 answerFor = -2; // unless set: only for this primitive
    // Collapses only consecutive repeats, so several entries of one cell count once, while a walk
    // that returned to an earlier cell would still show up as a second pair.
    std::vector<std::pair<u32, u32>> cells() const {
        std::vector<std::pair<u32, u32>> out;
        for (const Visit& v : visits)
            if (out.empty() || out.back() != std::make_pair(v.column, v.row))
                out.emplace_back(v.column, v.row);
        return out;
    }
};

// Copies the stamp's value instead of keeping the pointer, so the tests can compare stamps after
// the query has ended.
s32 record(void* context, u32 column, u32 row, s32 primitive, void*, const GridQueryStamp* stamp) {
    auto* r = static_cast<Recorder*>(context);
    r->visits.push_back({column, row, primitive, *stamp});
    return r->answerFor == -2 || r->answerFor == primitive ? r->answer : 0;
}

// A list grid whose cell (x, z) lists the primitive x + z * cellsX.
struct ListGrid {
    cGridCollision grid;
    // The entry value identifies its cell: with cx = 4, cell (2, 1) lists primitive 2 + 1 * 4 = 6.
    // Width kIndexNone returns before the loops because such a grid is queried without entries.
    ListGrid(const AabbRecord& bounds, u16 cx, u16 cz, u8 width = cGridCollision::kIndexU32) {
        EXPECT_TRUE(grid.create(bounds, cx, cz, width));
        if (width == cGridCollision::kIndexNone)
            return;
        for (u32 z = 0; z < cz; ++z)
            for (u32 x = 0; x < cx; ++x)
                EXPECT_TRUE(grid.appendCellEntry(x, z, x + z * cx));
    }
};

// Split 4 by 4 this gives cells of 1 x 1 starting at the origin, so a point's column and row are
// the whole parts of its x and z.
const AabbRecord kFourByFour{v(0, -1, 0), v(4, 1, 4)};

DvGeomLineSegment segmentShape(const Vector3& a, const Vector3& b) {
    DvGeomLineSegment s;
    s.mLineSegment = {a, b};
    return s;
}

// Defaults to all hits on slot 0. The callback's unnamed pointer parameter is null here; the tests
// that care about it call the grid directly.
s32 query(cGridCollision& grid, DvGeometry& shape, Recorder& r, bool firstHit = false, s32 slot = 0) {
    return grid.queryGeometry(&shape, &r, record, nullptr, slot, firstHit);
}

TEST(GridCollision, CreateRefusesEmptyCellsAndZeroExtents) {
    cGridCollision grid;
    struct Case {
        AabbRecord bounds;
        u16 cx, cz;
    };
    const Case cases[] = {
        {kFourByFour, 0, 4},
        {kFourByFour, 4, 0},
        {{v(1, 0, 0), v(1, 1, 4)}, 4, 4},  // no x extent
        {{v(0, 0, 2), v(4, 1, 2)}, 4, 4},  // no z extent
        {{v(0, 0, 0), v(-4, 1, 4)}, 4, 4}, // inverted
        {{v(0, 0, 0), v(NAN, 1, 4)}, 4, 4},
    };
    for (const Case& c : cases) {
        // A valid grid is built before every refused create, so the checks below also show that a
        // refusal leaves the old cells unreachable rather than still in place.
        EXPECT_TRUE(grid.create(kFourByFour, 4, 4, cGridCollision::kIndexU32));
        EXPECT_FALSE(grid.create(c.bounds, c.cx, c.cz, cGridCollision::kIndexU32));
        EXPECT_EQ(grid.cellsX(), 0u);
        EXPECT_EQ(grid.cellList(0, 0), nullptr);
        Recorder r;
        // Runs from cell (0, 0) to cell (3, 3) of the earlier valid grid, so any cells left over
        // from it would be visited.
        DvGeomLineSegment s = segmentShape(v(0.5f, 0, 0.5f), v(3.5f, 0, 3.5f));
        EXPECT_EQ(query(grid, s, r), 0);
        EXPECT_TRUE(r.visits.empty());
    }
    // Cell lists beyond a 32-bit size are refused rather than cut short.
    EXPECT_FALSE(grid.create({v(0, 0, 0), v(65535, 1, 65535)}, 65535, 65535, cGridCollision::kIndexU32));
    // The cell count alone, 65535 * 65535 = 4,294,836,225, still fits in 32 bits; it is the size
    // in bytes of that many lists that does not.
    EXPECT_EQ(grid.cellsX(), 0u);
    EXPECT_EQ(grid.cellList(0, 0), nullptr);
    EXPECT_TRUE(grid.create(kFourByFour, 4, 2, cGridCollision::kIndexU16));
    EXPECT_EQ(grid.mMagic, cGridCollision::kMagic);
    EXPECT_EQ(grid.mVersion, cGridCollision::kVersion);
    // 4 / 4 columns gives 1 and 4 / 2 rows gives 2. The grid has no division in y, so that
    // component stays exactly 0.
    EXPECT_FLOAT_EQ(grid.cellSize().x, 1.0f);
    EXPECT_FLOAT_EQ(grid.cellSize().z, 2.0f);
    EXPECT_EQ(grid.cellSize().y, 0.0f);
}

TEST(GridCollision, CellListsGrowTwoAtATimeAndDropWhatCannotGrow) {
    RecordingAllocator allocator;
    // Routes the grid's category to the recorder. The grid lives in an inner block so that its
    // destructor has run, with this entry still installed, before the live allocations are
    // counted.
    ScopedAllocatorEntry entry(cGridCollision::sDTI.category(), &allocator);
    {
        cGridCollision grid;
        ASSERT_TRUE(grid.create(kFourByFour, 4, 4, cGridCollision::kIndexU16));
        // Allocations made by create are subtracted later, leaving just those caused by growing
        // the one list.
        const size_t created = allocator.calls.size();
        for (u32 i = 0; i < 5; ++i)
            EXPECT_TRUE(grid.appendCellEntry(1, 2, 100 + i));
        // Points at the cell's list record, not at its entries. Growth may move the entries, so
        // they have to be read again through mpEntries after an append.
        const cGridCollision::CellList* list = grid.cellList(1, 2);
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->mCount, 5u);
        // Appends 1, 3 and 5 find the list full and add room for two more, so five entries end
        // with a capacity of 6.
        EXPECT_EQ(list->mCapacity, 6u);
        EXPECT_EQ(allocator.calls.size() - created, 3u); // 2, 4, 6
        EXPECT_EQ(allocator.calls.back().size, 6u * 2u); // u16 entries
        const u16* entries = static_cast<const u16*>(list->mpEntries);
        for (u32 i = 0; i < 5; ++i)
            EXPECT_EQ(entries[i], 100 + i);
        // The next entry fits; the one after needs growth, which fails: dropped, the list kept.
        EXPECT_TRUE(grid.appendCellEntry(1, 2, 105));
        // All six places are taken by now, so the next append has to allocate and meets the
        // failure.
        allocator.failAll = true;
        EXPECT_FALSE(grid.appendCellEntry(1, 2, 106));
        allocator.failAll = false;
        EXPECT_EQ(list->mCount, 6u);
        EXPECT_EQ(static_cast<const u16*>(list->mpEntries)[5], 105u);
        EXPECT_FALSE(grid.appendCellEntry(4, 0, 1)); // outside the grid
        Recorder r;
        DvGeomAABB box;
        // A box of no size picks out the single cell (1, 2), which shows that the query reads the
        // list as it stood after the failed growth.
        box.mAABB = {v(1.5f, 0, 2.5f), v(1.5f, 0, 2.5f)};
        query(grid, box, r);
        ASSERT_EQ(r.visits.size(), 6u);
        EXPECT_EQ(r.visits[5].primitive, 105);
    }
    // Every list and the list array went back.
    EXPECT_TRUE(allocator.live.empty());
}

TEST(GridCollision, VerticalRaysAndBoxes) {
    ListGrid g(kFourByFour, 4, 4);
    Recorder r;
    DvGeomRayY ray;
    ray.mRayY = {v(4, 5, 2), -1.0f}; // on the bounds' maximum x: column 4, outside
    EXPECT_EQ(query(g.grid, ray, r), 0);
    EXPECT_TRUE(r.visits.empty());
    ray.mRayY = {v(2.5f, 5, 1.5f), -1.0f};
    // x = 2.5 falls in column 2 and z = 1.5 in row 1.
    query(g.grid, ray, r);
    ASSERT_EQ(r.visits.size(), 1u);
    EXPECT_EQ(r.visits[0].primitive, 2 + 1 * 4);
    // Cutting -0.1 towards zero would give column 0, so a start just left of the grid checks that
    // it is not mistaken for the first column.
    ray.mRayY = {v(-0.1f, 5, 1.5f), -1.0f};
    r.visits.clear();
    EXPECT_EQ(query(g.grid, ray, r), 0);
    EXPECT_TRUE(r.visits.empty());

    // A box missing the bounds: 0, the stamp unchanged.
    DvGeomAABB box;
    box.mAABB = {v(5, 0, 0), v(6, 1, 1)};
    // Remembered so that the two misses below can be shown to use up no stamp.
    const u32 before = g.grid.stampOf(0, 0);
    r.visits.clear();
    EXPECT_EQ(query(g.grid, box, r), 0);
    EXPECT_EQ(g.grid.stampOf(0, 0), before);
    box.mAABB = {v(1, 2, 1), v(2, 3, 2)}; // above in y
    EXPECT_EQ(query(g.grid, box, r), 0);
    EXPECT_EQ(g.grid.stampOf(0, 0), before);
    // Touching the bounds on one face: the border cells, columns outermost.
    box.mAABB = {v(-2, 0, 1.5f), v(0, 1, 2.5f)};
    query(g.grid, box, r);
    // The box's maximum x equals the bounds' minimum, and that contact counts as overlap, so
    // column 0 is visited. A vertical ray on the maximum face, by contrast, is outside.
    EXPECT_EQ(r.cells(), (std::vector<std::pair<u32, u32>>{{0, 1}, {0, 2}}));
    // Advanced by exactly one: the two missing boxes did not count, this one did.
    EXPECT_EQ(g.grid.stampOf(0, 0), before + 1);
    box.mAABB = {v(0.5f, 0, 0.5f), v(1.5f, 0, 1.5f)};
    r.visits.clear();
    query(g.grid, box, r);
    // The row changes fastest: both rows of column 0 come before column 1. The first-hit count
    // below depends on this order.
    EXPECT_EQ(r.cells(), (std::vector<std::pair<u32, u32>>{{0, 0}, {0, 1}, {1, 0}, {1, 1}}));
    // First-hit: the walk stops at the first non-zero result.
    r.visits.clear();
    r.answer = 8;
    // Selects primitive 1, the entry of cell (1, 0), which is third in walk order.
    r.answerFor = 1 + 0 * 4;
    EXPECT_EQ(query(g.grid, box, r, true), 8);
    EXPECT_EQ(r.visits.size(), 3u); // (0, 0), (0, 1), then (1, 0)
    r.visits.clear();
    // Without first-hit the cell (1, 1) is visited too and answers 0, yet the 8 found before it is
    // still the result.
    EXPECT_EQ(query(g.grid, box, r, false), 8);
    EXPECT_EQ(r.visits.size(), 4u);
}

TEST(GridCollision, SegmentWalks) {
    ListGrid g(kFourByFour, 4, 4);
    using Cells = std::vector<std::pair<u32, u32>>;
    struct Case {
        const char* what;
        Vector3 a, b;
        Cells cells;
    };
    // In the third case z = 1 is reached halfway, at x = 0.5 + 1.5 = 2. Band 0 therefore covers
    // columns 0 to 2 and band 1 columns 2 to 3, so column 2 appears in both. When clipped, the
    // fifth case enters at z = 0.8 and crosses z = 1 at x = 0.8, still in column 0. A segment
    // within one column or row is listed in ascending order whatever its direction; the others
    // follow their direction.
    const Case cases[] = {
        {"one column, downwards: the rectangle, ascending rows",
         v(2.5f, 0, 3.5f),
         v(2.2f, 0, 0.5f),
         {{2, 0}, {2, 1}, {2, 2}, {2, 3}}},
        {"one row", v(3.5f, 0, 1.5f), v(0.5f, 0, 1.2f), {{0, 1}, {1, 1}, {2, 1}, {3, 1}}},
        {"(0, 0) to (3, 1): bands along z",
         v(0.5f, 0, 0.2f),
         v(3.5f, 0, 1.8f),
         {{0, 0}, {1, 0}, {2, 0}, {2, 1}, {3, 1}}},
        {"backwards across", v(3.5f, 0, 1.8f), v(0.5f, 0, 0.2f), {{3, 1}, {2, 1}, {2, 0}, {1, 0}, {0, 0}}},
        {"clipped at both ends", v(-2, 0, 0.3f), v(6, 0, 2.3f), {{0, 0}, {0, 1}, {1, 1}, {2, 1}, {3, 1}}},
        {"beside the grid", v(-3, 0, 1), v(-1, 0, 3.5f), {}},
        {"left of the grid in one column", v(-0.9f, 0, 0.5f), v(-0.1f, 0, 3.5f), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Recorder r;
        DvGeomLineSegment s = segmentShape(c.a, c.b);
        query(g.grid, s, r);
        EXPECT_EQ(r.cells(), c.cells);
        // Checks that the entry came from the very cell named in the call: cell (2, 1) must
        // deliver 6.
        for (const Visit& visit : r.visits)
            EXPECT_EQ(visit.primitive, static_cast<s32>(visit.column + visit.row * 4));
    }
    // The walk keeps going past a first hit; only the cell's own entries stop.
    Recorder r;
    r.answer = 1;
    DvGeomLineSegment s = segmentShape(v(0.5f, 0, 0.2f), v(3.5f, 0, 1.8f));
    // Five cells are visited although the first one already answered 1. A box query with first-hit
    // ends its whole walk instead.
    EXPECT_EQ(query(g.grid, s, r, true), 1);
    EXPECT_EQ(r.cells().size(), 5u);
}

TEST(GridCollision, RaysBecomeSegmentsWithinTheBounds) {
    ListGrid g(kFourByFour, 4, 4);
    using Cells = std::vector<std::pair<u32, u32>>;
    DvGeomRay ray;
    Recorder r;
    // From outside: entry to exit.
    ray.mRay = {v(-2, 0, 2.5f), v(1, 0, 0)};
    query(g.grid, ray, r);
    // The exit point lies at x = 4, on the maximum face, where the column would be 4; the walk has
    // to end at column 3.
    EXPECT_EQ(r.cells(), (Cells{{0, 2}, {1, 2}, {2, 2}, {3, 2}}));
    // From inside: start to exit.
    r.visits.clear();
    ray.mRay = {v(2.5f, 0, 2.5f), v(0, 0, -1)};
    query(g.grid, ray, r);
    // The ray travels from row 2 down to row 0, but its segment stays in one column, so the rows
    // come back ascending.
    EXPECT_EQ(r.cells(), (Cells{{2, 0}, {2, 1}, {2, 2}}));
    // Missing the bounds.
    r.visits.clear();
    // The line through this ray crosses the grid, but only behind its start, which must not count.
    ray.mRay = {v(-2, 0, 2.5f), v(-1, 0, 0)};
    EXPECT_EQ(query(g.grid, ray, r), 0);
    EXPECT_TRUE(r.visits.empty());
    // Bounds thinner than one direction length along the ray: the segment ends at entry + direction.
    cGridCollision thin;
    // No entries are needed here: this width calls back once for a visited cell, enough to record
    // the path.
    ASSERT_TRUE(thin.create({v(0, 0, 0), v(4, 0.5f, 4)}, 4, 4, cGridCollision::kIndexNone));
    r.visits.clear();
    const Vector3 d = normalised(v(1, 1, 0.2f));
    // The direction is about (0.70, 0.70, 0.14). The ray enters at x = 0.3 and leaves through the
    // top at x = 0.8, still in column 0, while entry + direction reaches x = 1.0001 in column 1.
    // The last cell therefore tells the two possible ends apart.
    ray.mRay = {v(0.2f, -0.1f, 0.5f), d};
    query(thin, ray, r);
    ASSERT_FALSE(r.visits.empty());
    // The start is 0.1 below the bounds, so 0.1 / d.y steps along the direction reach y = 0.
    const Vector3 entry = add(ray.mRay.from, scale(d, 0.1f / d.y));
    EXPECT_EQ(r.cells().front(), std::make_pair(static_cast<u32>(entry.x), static_cast<u32>(entry.z)));
    const Vector3 end = add(entry, d);
    EXPECT_EQ(r.cells().back(), std::make_pair(static_cast<u32>(end.x), static_cast<u32>(end.z)));
}

TEST(GridCollision, WidthTwoCallsOncePerCellAndPackedRangesReadTheirEntries) {
    ListGrid g(kFourByFour, 4, 4, cGridCollision::kIndexNone);
    Recorder r;
    DvGeomAABB box;
    box.mAABB = {v(0.5f, 0, 0.5f), v(1.5f, 0, 0.5f)};
    query(g.grid, box, r);
    ASSERT_EQ(r.visits.size(), 2u);
    // With no entries to name, the primitive is -1.
    EXPECT_EQ(r.visits[0].primitive, -1);
    EXPECT_EQ(r.visits[1].primitive, -1);

    for (const u8 width : {cGridCollision::kIndexU32, cGridCollision::kIndexU16}) {
        SCOPED_TRACE(static_cast<int>(width));
        cGridCollision packed;
        ASSERT_TRUE(packed.create({v(0, 0, 0), v(2, 1, 1)}, 2, 1, width, true));
        // The first number is the entry count and the last one the position of the first entry.
        // Cell 0 reads positions 0 and 1, cell 1 reads 1 to 3, so both share position 1.
        static cGridCollision::CellRange ranges[2] = {{2, 0, 0}, {3, 0, 1}};
        // 70000 does not fit in 16 bits, and the 60000 below would turn negative if read as a
        // signed 16-bit value, so reading either array with the wrong type changes the result.
        static u32 wide[4] = {70000, 9, 8, 7};
        static u16 narrow[4] = {60000, 9, 8, 7};
        packed.setPackedArrays(ranges, 4,
                               width == cGridCollision::kIndexU32 ? static_cast<void*>(wide) : narrow, true);
        EXPECT_EQ(packed.getCellIndex(ranges[0], 0), width == cGridCollision::kIndexU32 ? 70000u : 60000u);
        // Start 1 plus offset 2 is position 3, which holds 7.
        EXPECT_EQ(packed.getCellIndex(ranges[1], 2), 7u);
        Recorder pr;
        box.mAABB = {v(0, 0, 0), v(2, 1, 1)};
        query(packed, box, pr);
        std::vector<s32> got;
        for (const Visit& visit : pr.visits)
            got.push_back(visit.primitive);
        // The shared 9 is delivered twice, once for each cell; the query itself does not remove
        // duplicates.
        EXPECT_EQ(got, (std::vector<s32>{width == cGridCollision::kIndexU32 ? 70000 : 60000, 9, 9, 8, 7}));
        // First-hit stops inside the cell.
        Recorder first;
        first.answer = 3;
        first.answerFor = 9;
        EXPECT_EQ(query(packed, box, first, true), 3);
        // Cell 0 gives its first entry, which answers 0, and then 9, which answers 3. Cell 1 lists
        // 9 as well but is not reached.
        EXPECT_EQ(first.visits.size(), 2u);
        packed.release(); // external arrays: only forgotten
        // Still readable and unchanged after release; the range array is used again in the next
        // round of the loop.
        EXPECT_EQ(wide[0], 70000u);
    }
}

TEST(GridCollision, PackedGridsWithoutArraysAndHugeWalksVisitNothing) {
    // A packed grid whose arrays were never given.
    cGridCollision packed;
    ASSERT_TRUE(packed.create(kFourByFour, 4, 4, cGridCollision::kIndexU32, true));
    Recorder r;
    DvGeomAABB box;
    box.mAABB = {v(0, 0, 0), v(4, 0, 4)};
    EXPECT_EQ(query(packed, box, r), 0);
    EXPECT_TRUE(r.visits.empty());
    // 32,768 bands or more: nothing, however many cells the walk would cross.
    cGridCollision huge;
    ASSERT_TRUE(huge.create({v(0, 0, 0), v(40000, 1, 40000)}, 40000, 40000, cGridCollision::kIndexNone));
    r.answer = 1;
    // Spans rows 0 to 39000, which is over the limit on bands.
    DvGeomLineSegment s = segmentShape(v(0.5f, 0, 0.5f), v(39999.5f, 0, 39000.5f));
    EXPECT_EQ(query(huge, s, r), 0);
    EXPECT_TRUE(r.visits.empty());
    s = segmentShape(v(0.5f, 0, 0.5f), v(39999.5f, 0, 30000.5f)); // 30,000 bands
    EXPECT_EQ(query(huge, s, r), 1);
    const auto cells = r.cells();
    // The set drops duplicates, so equal sizes mean that no cell was visited twice.
    EXPECT_EQ((std::set<std::pair<u32, u32>>(cells.begin(), cells.end()).size()), cells.size());
    // A walk that crosses one border at a time visits its first cell plus one cell for each
    // border: 39,999 between columns and 30,000 between rows.
    EXPECT_EQ(r.visits.size(), 39999u + 30000u + 1u);
}

struct Nesting {
    cGridCollision* grid;
    std::vector<GridQueryStamp> inner;
    s32 depth = 0;
};

s32 nestOnce(void* context, u32, u32, s32, void*, const GridQueryStamp* stamp);

s32 nestedInner(void* context, u32, u32, s32, void*, const GridQueryStamp* stamp) {
    auto* n = static_cast<Nesting*>(context);
    n->inner.push_back(*stamp);
    // Stops the recursion in the test itself: if a third level were let through, its callback
    // would find depth at 3 and not query again.
    if (n->depth < 3) {
        ++n->depth;
        DvGeomRayY ray;
        ray.mRayY = {v(0.5f, 0, 0.5f), -1.0f};
        // The third level on this slot is refused.
        const s32 third = n->grid->queryGeometry(&ray, n, nestedInner, nullptr, 3, false);
        EXPECT_EQ(third, 0);
    }
    // Becomes the result of the level 1 query, which nestOnce ignores, so the outermost query
    // still returns 0.
    return 1;
}

s32 nestOnce(void* context, u32, u32, s32, void*, const GridQueryStamp* stamp) {
    auto* n = static_cast<Nesting*>(context);
    n->inner.push_back(*stamp);
    // Counts the two levels already open once the query below calls back, leaving nestedInner
    // exactly one attempt at a third.
    n->depth = 2;
    DvGeomRayY ray;
    ray.mRayY = {v(0.5f, 0, 0.5f), -1.0f};
    n->grid->queryGeometry(&ray, n, nestedInner, nullptr, 3, false);
    return 0;
}

TEST(GridCollision, StampsPerSlotAndLevel) {
    ListGrid g(kFourByFour, 4, 4);
    DvGeomRayY ray;
    ray.mRayY = {v(0.5f, 0, 0.5f), -1.0f};
    Recorder r;
    query(g.grid, ray, r, false, 3);
    query(g.grid, ray, r, false, 3);
    query(g.grid, ray, r, false, 5);
    ASSERT_EQ(r.visits.size(), 3u);
    // Queries on the same slot number themselves in sequence, while slot 5 below starts from 1 on
    // its own.
    EXPECT_EQ(r.visits[1].stamp.stamp, r.visits[0].stamp.stamp + 1);
    EXPECT_EQ(r.visits[0].stamp.slot, 3u);
    EXPECT_EQ(r.visits[0].stamp.level, 0u);
    EXPECT_EQ(r.visits[2].stamp.slot, 5u);
    EXPECT_EQ(r.visits[2].stamp.stamp, 1u);

    // One query nested in a callback: level 1 with a stamp of its own; a third level gives 0.
    Nesting n{&g.grid, {}, 0};
    EXPECT_EQ(g.grid.queryGeometry(&ray, &n, nestOnce, nullptr, 3, false), 0);
    ASSERT_EQ(n.inner.size(), 2u);
    EXPECT_EQ(n.inner[0].level, 0u);
    // Slot 3 has already used stamps 1 and 2 above.
    EXPECT_EQ(n.inner[0].stamp, 3u);
    EXPECT_EQ(n.inner[1].level, 1u);
    EXPECT_EQ(n.inner[1].stamp, 1u);
    // The depths came back down: the next top-level query is level 0 again.
    r.visits.clear();
    query(g.grid, ray, r, false, 3);
    EXPECT_EQ(r.visits[0].stamp.level, 0u);
    // Follows 3 directly: the nested query counted on its own level and did not advance this one.
    EXPECT_EQ(r.visits[0].stamp.stamp, 4u);
}

struct Forwarded {
    void* argument = nullptr;
    std::vector<s32> primitives;
};

// This callback form receives no column or row. Answering 2 for slot 7 alone makes the query's
// result prove that the slot number was passed through.
s32 collect(void* context, void* argument, s32 primitive, const GridQueryStamp* stamp) {
    auto* f = static_cast<Forwarded*>(context);
    f->argument = argument;
    f->primitives.push_back(primitive);
    return stamp->slot == 7 ? 2 : 0;
}

TEST(GridCollision, QueryAllAndFirstHandOnTheArgumentAndPrimitive) {
    ListGrid g(kFourByFour, 4, 4);
    DvGeomAABB box;
    box.mAABB = {v(0.5f, 0, 0.5f), v(1.5f, 0, 1.5f)};
    Forwarded f;
    int marker = 0;
    EXPECT_EQ(g.grid.queryAll(&box, &f, collect, &marker, 7), 2);
    EXPECT_EQ(f.argument, &marker);
    // Cells in walk order (0, 0), (0, 1), (1, 0), (1, 1), with entries x + z * 4.
    EXPECT_EQ(f.primitives, (std::vector<s32>{0, 4, 1, 5}));
    f.primitives.clear();
    EXPECT_EQ(g.grid.queryFirst(&box, &f, collect, &marker, 7), 2);
    // The first call already answers 2, which ends the query.
    EXPECT_EQ(f.primitives.size(), 1u);
    // The cell callback form, unchanged, all hits.
    Recorder r;
    r.answer = 4;
    EXPECT_EQ(g.grid.queryGeometryAll(&box, &r, record, nullptr, 2), 4);
    EXPECT_EQ(r.visits.size(), 4u);
    // Shapes the grid does not take visit nothing.
    DvGeomSphere sphere;
    r.visits.clear();
    EXPECT_EQ(query(g.grid, sphere, r), 0);
    EXPECT_TRUE(r.visits.empty());
    EXPECT_EQ(GridQueryTag().mFourth, -1);
}

TEST(GridCollision, FarAndNonFiniteCoordinatesStayInTheGrid) {
    ListGrid g(kFourByFour, 4, 4);
    using Cells = std::vector<std::pair<u32, u32>>;
    Recorder r;
    DvGeomAABB box;
    // Converting a float as large as 1e30 to a 32-bit integer is undefined in C++, so limits have
    // to be applied before coordinates become cell numbers. Just the maximum z of 0.5 narrows this
    // box, to row 0.
    box.mAABB = {v(-1e30f, -1e30f, -1e30f), v(1e30f, 1e30f, 0.5f)};
    query(g.grid, box, r);
    EXPECT_EQ(r.cells(), (Cells{{0, 0}, {1, 0}, {2, 0}, {3, 0}}));
    r.visits.clear();
    DvGeomLineSegment s = segmentShape(v(-1e30f, 0, 0.5f), v(1e30f, 0, 0.6f));
    query(g.grid, s, r);
    EXPECT_EQ(r.cells(), (Cells{{0, 0}, {1, 0}, {2, 0}, {3, 0}}));
    r.visits.clear();
    s = segmentShape(v(-1e30f, 0, -3e30f), v(1e30f, 0, 3e30f));
    query(g.grid, s, r);
    // At this magnitude rounding decides which cells are crossed, so the test asks for nothing
    // more than valid cell numbers.
    for (const Visit& visit : r.visits)
        EXPECT_TRUE(visit.column < 4 && visit.row < 4);
    r.visits.clear();
    // A NaN coordinate has no correct path. Visiting nothing is accepted as well as visiting some
    // cells, as long as they exist.
    s = segmentShape(v(NAN, 0, 1), v(2, 0, 3));
    query(g.grid, s, r);
    for (const Visit& visit : r.visits)
        EXPECT_TRUE(visit.column < 4 && visit.row < 4);
}

// Top-level queries on the shared slot take turns; a query nested in the holder's callback passes.
struct SharedTurns {
    cGridCollision* grid;
    std::atomic<bool> firstInside{false};
    std::atomic<bool> secondStarting{false};
    std::atomic<bool> overlap{false};
    std::atomic<int> nestedVisits{0};
};

// Runs while the first thread holds the shared slot. It announces itself, waits until the second
// thread is about to query, and then queries the same slot again from inside the callback. That
// inner query would block forever if the holder had to wait for its own turn.
s32 holdTurn(void* context, u32, u32, s32, void*, const GridQueryStamp*) {
    auto* t = static_cast<SharedTurns*>(context);
    t->firstInside = true;
    while (!t->secondStarting)
        std::this_thread::yield();
    // secondStarting is set just before the other thread's query, not inside it. The extra yields
    // give that query time to arrive, so a missing wait would have a chance to show as overlap.
    for (int i = 0; i < 2000; ++i)
        std::this_thread::yield();
    DvGeomRayY ray;
    ray.mRayY = {v(0.5f, 0, 0.5f), -1.0f};
    t->grid->queryGeometry(
        &ray, t,
        [](void* c, u32, u32, s32, void*, const GridQueryStamp* stamp) {
            // Level 1 shows that the call was treated as nested in the holder's query rather than
            // as a new top-level one.
            EXPECT_EQ(stamp->level, 1u);
            ++static_cast<SharedTurns*>(c)->nestedVisits;
            return 0;
        },
        nullptr, kSharedCollisionWorkSlot, false);
    // Cleared before returning, while the turn is still held, so a second query that waited
    // properly finds it false.
    t->firstInside = false;
    return 0;
}

s32 checkAlone(void* context, u32, u32, s32, void*, const GridQueryStamp*) {
    auto* t = static_cast<SharedTurns*>(context);
    // True here means that this callback ran while holdTurn was still active.
    if (t->firstInside)
        t->overlap = true;
    return 0;
}

TEST(GridCollision, SharedSlotQueriesTakeTurns) {
    ListGrid g(kFourByFour, 4, 4);
    SharedTurns turns;
    turns.grid = &g.grid;
    std::thread first([&] {
        DvGeomRayY ray;
        ray.mRayY = {v(0.5f, 0, 0.5f), -1.0f};
        g.grid.queryGeometry(&ray, &turns, holdTurn, nullptr, kSharedCollisionWorkSlot, false);
    });
    // Starts the second thread only after the first is inside its callback, which fixes who holds
    // the slot.
    while (!turns.firstInside)
        std::this_thread::yield();
    std::thread second([&] {
        DvGeomRayY ray;
        ray.mRayY = {v(1.5f, 0, 0.5f), -1.0f};
        turns.secondStarting = true;
        g.grid.queryGeometry(&ray, &turns, checkAlone, nullptr, kSharedCollisionWorkSlot, false);
    });
    first.join();
    second.join();
    EXPECT_FALSE(turns.overlap);
    EXPECT_EQ(turns.nestedVisits, 1);
}

// The cells a shape's XZ box meets, as [x0, x1] x [z0, z1] (may be empty).
struct CellBox {
    s32 x0, x1, z0, z1;
    // Compares as signed numbers because a box may start left of the grid: against an unsigned
    // column, a limit of -1 would turn into a huge value.
    bool contains(u32 x, u32 z) const {
        return static_cast<s32>(x) >= x0 && static_cast<s32>(x) <= x1 && static_cast<s32>(z) >= z0 &&
               static_cast<s32>(z) <= z1;
    }
};

TEST(GridCollision, QueriesReportEveryCrossedCellAndNothingBeyondTheShapesBox) {
    const AabbRecord bounds{v(-8, -2, -6), v(8, 2, 6)};
    const u16 cx = 16, cz = 12; // cells of 1 x 1
    ListGrid g(bounds, cx, cz);
    // The fixed seed repeats the same sequence on every run. The ranges reach 3 units past the
    // bounds in x and z, so shapes also miss the grid or cross its edges.
    std::mt19937 rng(154);
    std::uniform_real_distribution<f32> x(-11, 11), z(-9, 9), y(-3, 3), unit(-1, 1);
    // False for a point outside the grid, leaving col and row unset. The range is half-open: x =
    // -8 is column 0, x = 8 would be column 16 and is refused.
    auto cellOf = [&](f32 px, f32 pz, u32& col, u32& row) {
        const f32 fx = std::floor(px - bounds.minpos.x), fz = std::floor(pz - bounds.minpos.z);
        if (fx < 0 || fz < 0 || fx >= cx || fz >= cz)
            return false;
        col = static_cast<u32>(fx);
        row = static_cast<u32>(fz);
        return true;
    };
    // Cells whose closed square meets [lo, hi] in x and z, widened by a hair for rounding.
    auto boxCells = [&](f32 lx, f32 hx, f32 lz, f32 hz) {
        const f32 e = 1e-3f;
        // A point at x = -7, on the border of columns 0 and 1, gives 0.999 and 1.001 after
        // widening, hence both columns. The limits are not cut to the grid and may be negative.
        return CellBox{static_cast<s32>(std::floor(lx - e - bounds.minpos.x)),
                       static_cast<s32>(std::floor(hx + e - bounds.minpos.x)),
                       static_cast<s32>(std::floor(lz - e - bounds.minpos.z)),
                       static_cast<s32>(std::floor(hz + e - bounds.minpos.z))};
    };
    // Tests from two sides: visited cells must lie in the shape's box, and sampled cells must have
    // been visited. Equality is not demanded, because sampling can miss a cell clipped at a
    // corner.
    auto check = [&](DvGeometry& shape, const std::set<std::pair<u32, u32>>& crossed, const CellBox& within,
                     u32 i) {
        Recorder r;
        query(g.grid, shape, r);
        std::set<std::pair<u32, u32>> visited;
        for (const Visit& visit : r.visits) {
            visited.insert({visit.column, visit.row});
            EXPECT_TRUE(within.contains(visit.column, visit.row))
                << "query " << i << " visits (" << visit.column << ", " << visit.row << ")";
        }
        for (const auto& cell : crossed)
            EXPECT_TRUE(visited.count(cell))
                << "query " << i << " misses (" << cell.first << ", " << cell.second << ")";
    };
    auto sampleLine = [&](const Vector3& a, const Vector3& b) {
        std::set<std::pair<u32, u32>> crossed;
        // The longest possible segment is about 28.4 units, so samples are at most about 0.007
        // apart in cells of size 1.
        for (u32 k = 0; k <= 4000; ++k) {
            const f32 f = static_cast<f32>(k) / 4000.0f;
            u32 col, row;
            // Samples a hair from a cell border are rounding's to decide.
            const f32 px = a.x + (b.x - a.x) * f, pz = a.z + (b.z - a.z) * f;
            const f32 dx = std::fabs(px - std::round(px)), dz = std::fabs(pz - std::round(pz));
            // Cells are 1 x 1 and the bounds are whole numbers, so a coordinate near any whole
            // number is near a cell border.
            if (dx > 1e-3f && dz > 1e-3f && cellOf(px, pz, col, row))
                crossed.insert({col, row});
        }
        return crossed;
    };
    for (u32 i = 0; i < 1000; ++i) {
        const Vector3 a = v(x(rng), 0, z(rng)), b = v(x(rng), 0, z(rng));
        DvGeomLineSegment s = segmentShape(a, b);
        check(s, sampleLine(a, b),
              boxCells(std::min(a.x, b.x), std::max(a.x, b.x), std::min(a.z, b.z), std::max(a.z, b.z)), i);
    }
    for (u32 i = 0; i < 1000; ++i) {
        const Vector3 o = v(x(rng), y(rng) * 0.5f, z(rng));
        const Vector3 d = normalised(v(unit(rng), unit(rng) * 0.05f, unit(rng)));
        DvGeomRay ray;
        ray.mRay = {o, d};
        // The part of the ray inside the bounds, by slabs in double precision.
        double enter = 0.0, leave = 1e30;
        const double oo[3] = {o.x, o.y, o.z}, dd[3] = {d.x, d.y, d.z};
        const double lo[3] = {bounds.minpos.x, bounds.minpos.y, bounds.minpos.z},
                     hi[3] = {bounds.maxpos.x, bounds.maxpos.y, bounds.maxpos.z};
        for (u32 k = 0; k < 3; ++k) {
            // Nearly parallel to this pair of faces, so dividing is avoided. An origin outside
            // them can never get in, and leave = -1 makes the interval empty.
            if (std::fabs(dd[k]) < 1e-12) {
                if (oo[k] < lo[k] || oo[k] > hi[k])
                    leave = -1.0;
                continue;
            }
            const double t0 = (lo[k] - oo[k]) / dd[k], t1 = (hi[k] - oo[k]) / dd[k];
            // The smaller value is the entry whichever way the ray points. With origin x = -10 and
            // direction 1, t0 = 2 and t1 = 18.
            enter = std::max(enter, std::min(t0, t1));
            leave = std::min(leave, std::max(t0, t1));
        }
        std::set<std::pair<u32, u32>> crossed;
        // An empty box, which no cell satisfies; it stays so for a ray that misses the bounds, and
        // any visit is then a failure.
        CellBox within{0, -1, 0, -1};
        if (enter < leave) {
            const Vector3 a = add(o, scale(d, static_cast<f32>(enter))),
                          b = add(o, scale(d, static_cast<f32>(leave)));
            // Inside bounds thinner than one step of the direction, the segment ends at entry + d.
            const Vector3 end = leave - enter < 1.0 && enter > 0.0 ? add(a, d) : b;
            crossed = sampleLine(a, b);
            within = boxCells(std::min(a.x, end.x), std::max(a.x, end.x), std::min(a.z, end.z),
                              std::max(a.z, end.z));
        }
        check(ray, crossed, within, 1000 + i);
    }
    for (u32 i = 0; i < 1000; ++i) {
        const Vector3 c = v(x(rng), y(rng), z(rng)),
                      h = v(std::fabs(unit(rng)) * 3, std::fabs(unit(rng)), std::fabs(unit(rng)) * 3);
        DvGeomAABB box;
        box.mAABB = {sub(c, h), add(c, h)};
        std::set<std::pair<u32, u32>> crossed;
        // A box wholly above or below the bounds must visit nothing, even when its x and z ranges
        // cover cells. Touching in y counts as overlap.
        const bool overlaps = c.y - h.y <= bounds.maxpos.y && c.y + h.y >= bounds.minpos.y;
        if (overlaps)
            for (f32 px = c.x - h.x; px <= c.x + h.x; px += 0.05f)
                for (f32 pz = c.z - h.z; pz <= c.z + h.z; pz += 0.05f) {
                    u32 col, row;
                    if (cellOf(px, pz, col, row))
                        crossed.insert({col, row});
                }
        const CellBox within =
            overlaps ? boxCells(c.x - h.x, c.x + h.x, c.z - h.z, c.z + h.z) : CellBox{0, -1, 0, -1};
        check(box, crossed, within, 2000 + i);
    }
    for (u32 i = 0; i < 1000; ++i) {
        DvGeomRayY ray;
        ray.mRayY = {v(x(rng), y(rng), z(rng)), -1.0f};
        std::set<std::pair<u32, u32>> crossed;
        u32 col, row;
        const Vector3& o = ray.mRayY.from;
        // The start height is left out on purpose of the expectation: a start at y = -3, below the
        // bounds, still has to report its cell.
        if (o.x < bounds.maxpos.x && o.z < bounds.maxpos.z && cellOf(o.x, o.z, col, row))
            crossed.insert({col, row});
        // The allowed box is a single point widened by rounding, so at most the neighbours across
        // a very near border are tolerated.
        check(ray, crossed, boxCells(o.x, o.x, o.z, o.z), 3000 + i);
    }
}

} // namespace
