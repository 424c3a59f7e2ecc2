/*
 * Checks the height field resource from its bytes up to the collision system. A fixture writer
 * turns a small spec into a file in memory, which the tests load as it stands or after patching
 * single words at computed offsets. On loaded fields they check lattice points, triangle splits,
 * quad flags and the stamps by which a query meets a quad once even if several cells list it. The
 * rest covers the grid walk, segment casts through sCollision and the handles under which it keeps
 * its fields.
 */
#include "engine/collision/collision_system.h"
#include "engine/collision/height_field.h"
#include "engine/collision/scene_query.h"
#include "engine/core/stream/dv_memory_stream.h"
#include "engine/geometry/coordinate_bound.h"
#include "tests/fixtures/collision/sbch_writer.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace {

using collision_fixtures::HeightFieldSpec;
using collision_fixtures::writeHeightField;

// Callers often pass a temporary vector and go on using the field, so the field must not keep
// pointers into these bytes. The const_cast is there for the stream's constructor; the stream
// itself is opened as readable.
bool loadBytes(rCollisionHeightField& field, const std::vector<u8>& bytes) {
    DvMemoryStream in(const_cast<u8*>(bytes.data()), static_cast<u32>(bytes.size()),
                      DvMemoryStream::kModeReadable);
    return field.load(&in);
}

// An empty result means that saving failed, as a successful save writes at least a header.
std::vector<u8> saveBytes(rCollisionHeightField& field) {
    DvMemoryStream out;
    if (!field.save(&out))
        return {};
    const u8* data = static_cast<const u8*>(out.getBuffer());
    return std::vector<u8>(data, data + out.tell());
}

// Magic and version are left out on purpose of the check, since an unload keeps them.
void expectEmpty(const rCollisionHeightField& field) {
    EXPECT_EQ(field.mpGrid, nullptr);
    EXPECT_EQ(field.mpQuads, nullptr);
    EXPECT_EQ(field.mQuadNum + field.mAttributeNum + field.mHeightNum, 0u);
}

// Byte offsets inside a file from the writer, for crafting faults.
constexpr size_t kGridAt = 20;
// Size of the grid block for a spec with one quad per cell; a cellQuads list of another length
// does not fit this sum. After 46 fixed bytes, the packed form has 8 bytes per cell, a 4-byte
// index count and the indices, while the list form has a 4-byte length and an index per cell. For
// the default 2 x 2 cells with 4-byte indices that is 46 + 32 + 4 + 16 = 98 packed and 46 + 4 * 8
// = 78 as lists.
size_t gridBytes(const HeightFieldSpec& s) {
    const size_t cells = static_cast<size_t>(s.cellsX) * s.cellsZ;
    const size_t width = s.indexWidth == 0 ? 4 : s.indexWidth == 1 ? 2 : 0;
    if (s.packed)
        return 46 + cells * 8 + 4 + cells * width;
    return 46 + (width ? cells * (4 + width) : 0);
}

// Copied bytewise because the offsets need not be aligned: the first cell's data starts at 20 + 46
// = 66. The whole word must lie inside the vector.
void put32(std::vector<u8>& bytes, size_t at, u32 v) {
    std::memcpy(&bytes[at], &v, 4);
}
void put16(std::vector<u8>& bytes, size_t at, u16 v) {
    std::memcpy(&bytes[at], &v, 2);
}

TEST(HeightFieldTest, LatticeRowsAreWPlusOneWide) {
    HeightFieldSpec spec;
    spec.cellsX = 3;
    spec.cellsZ = 2;
    spec.maxX = 6.0f;
    spec.maxZ = 2.0f;
    rCollisionHeightField field;
    ASSERT_TRUE(loadBytes(field, writeHeightField(spec)));
    EXPECT_EQ(field.mAttr, 18u);
    EXPECT_STREQ(field.getExt(), "sbch");
    // Both bounds are inclusive, as 3 x 2 cells have 4 x 3 lattice points. With rows taken as 3
    // wide, point (0, 1) would read the fourth height, 3, instead of 10.
    for (s32 z = 0; z <= 2; ++z)
        for (s32 x = 0; x <= 3; ++x) {
            const Vector3 p = field.latticePoint(x, z);
            EXPECT_EQ(p.y, static_cast<f32>(x + 10 * z)) << x << "," << z;
            EXPECT_EQ(p.x, 2.0f * x);
            EXPECT_EQ(p.z, 1.0f * z);
            EXPECT_EQ(p.w, 0.0f);
        }
}

TEST(HeightFieldTest, DiagonalChoosesTheSplit) {
    HeightFieldSpec spec; // quad 1 (x 1, z 0) has its diagonal set, quad 0 clear
    rCollisionHeightField field;
    ASSERT_TRUE(loadBytes(field, writeHeightField(spec)));
    // Corners are given as lattice (x, z) and compared in order, so a triangle with the right
    // corners in another order fails. Exact equality is fine because both sides come from the same
    // stored values.
    auto expectTriangle = [&](u32 quad, u32 triangle, std::initializer_list<std::pair<s32, s32>> corners) {
        Vector3 out[3];
        field.getTriangle(out, quad, triangle);
        size_t i = 0;
        for (auto [x, z] : corners) {
            const Vector3 p = field.latticePoint(x, z);
            EXPECT_EQ(out[i].x, p.x) << quad << "/" << triangle << " vertex " << i;
            EXPECT_EQ(out[i].y, p.y) << quad << "/" << triangle << " vertex " << i;
            EXPECT_EQ(out[i].z, p.z) << quad << "/" << triangle << " vertex " << i;
            EXPECT_EQ(out[i].w, 0.0f);
            ++i;
        }
    };
    // Set: (P01, P10, P00), (P01, P11, P10) over corners x 1-2, z 0-1.
    expectTriangle(1, 0, {{1, 1}, {2, 0}, {1, 0}});
    // The two triangles share the diagonal P01-P10 here and P00-P11 when the flag is clear. All
    // four are wound alike: on flat ground (b - a) x (c - a) points to +y.
    expectTriangle(1, 1, {{1, 1}, {2, 1}, {2, 0}});
    // Triangle number 2 yields the same corners as 1, so a number past the second triangle still
    // gives a valid one.
    expectTriangle(1, 2, {{1, 1}, {2, 1}, {2, 0}});
    // Clear: (P00, P11, P10), (P00, P01, P11).
    expectTriangle(0, 0, {{0, 0}, {1, 1}, {1, 0}});
    expectTriangle(0, 1, {{0, 0}, {0, 1}, {1, 1}});
}

TEST(HeightFieldTest, OnlyTheExactVersionsLoad) {
    const std::vector<u8> good = writeHeightField({});
    // Each case replaces one word in the head of the file or of its grid block; a single wrong
    // word is enough for a refusal.
    const struct {
        size_t at;
        u32 value;
    } cases[] = {
        {4, 2010092901u}, {4, 2010092899u}, {0, 0x48434254u}, {kGridAt + 4, 2009111701u}, {kGridAt, 0}};
    for (const auto& c : cases) {
        std::vector<u8> bytes = good;
        put32(bytes, c.at, c.value);
        rCollisionHeightField field;
        EXPECT_FALSE(loadBytes(field, bytes)) << c.at << " " << c.value;
        expectEmpty(field);
    }
}

TEST(HeightFieldTest, EveryGridFormNamesTheSameQuads) {
    // Width 0 stands for 4-byte and width 1 for 2-byte indices, as in gridBytes.
    const struct {
        bool packed;
        u8 width;
    } forms[] = {{true, 0}, {true, 1}, {false, 0}, {false, 1}};
    for (const auto& form : forms) {
        HeightFieldSpec spec;
        spec.cellsX = 3;
        spec.maxX = 3.0f;
        spec.packed = form.packed;
        spec.indexWidth = form.width;
        rCollisionHeightField field;
        ASSERT_TRUE(loadBytes(field, writeHeightField(spec))) << form.packed << int(form.width);
        for (s32 z = 0; z < 2; ++z)
            for (s32 x = 0; x < 3; ++x) {
                EXPECT_EQ(field.getCellIndex(x, z), static_cast<u32>(x + 3 * z))
                    << form.packed << int(form.width);
                const u8* record = field.getAttributeRecord(x, z, 1);
                ASSERT_NE(record, nullptr);
                u32 word;
                std::memcpy(&word, record, 4);
                // Each quad has two attribute records, and record k begins with the word k + 1.
                // Cell (2, 1) holds quad 5, whose second record is number 11, so the word is 12.
                EXPECT_EQ(word, 1u + 2u * (x + 3 * z) + 1u);
            }
        // What was read is written back byte for byte.
        EXPECT_EQ(saveBytes(field), writeHeightField(spec)) << form.packed << int(form.width);
    }
}

TEST(HeightFieldTest, UnloadKeepsTheHeaderAndSaveNeedsContent) {
    rCollisionHeightField field;
    ASSERT_TRUE(loadBytes(field, writeHeightField({})));
    field.unload();
    expectEmpty(field);
    EXPECT_EQ(field.mMagic, rCollisionHeightField::kMagic);
    EXPECT_EQ(field.mVersion, rCollisionHeightField::kVersion);
    // The header survives the unload, so save has to look at the content to refuse.
    EXPECT_TRUE(saveBytes(field).empty());
}

TEST(HeightFieldTest, FlatAndPlanarFlagsFromTheCorners) {
    HeightFieldSpec spec;
    // Cell 0 flat, cell 1 a tilted plane, cells 2 and 3 (z 1-2) twisted.
    spec.height = [](u32 x, u32 z) {
        return z == 2 ? (x == 1 ? 5.0f : 0.0f) : (x == 0 ? 0.0f : x == 1 ? 0.0f : 1.0f);
    };
    rCollisionHeightField field;
    ASSERT_TRUE(loadBytes(field, writeHeightField(spec)));
    EXPECT_EQ(field.getQuadRecord(0)->mFlat, 1);
    EXPECT_EQ(field.getQuadRecord(0)->mPlanar, 1);
    EXPECT_EQ(field.getQuadRecord(1)->mFlat, 0);
    EXPECT_EQ(field.getQuadRecord(1)->mPlanar, 1);
    EXPECT_EQ(field.getQuadRecord(2)->mPlanar, 0);
    // Four quads, so 4 is the first number without a record.
    EXPECT_EQ(field.getQuadRecord(4), nullptr);
}

// Collects what a query hands its callback; may run a nested query from inside.
struct Recorder {
    rCollisionHeightField* field = nullptr;
    DvGeometry* nestedShape = nullptr;
    std::vector<std::pair<s32, u32>> calls; // (cell x, quad)
    std::vector<GridQueryStamp> stamps;
    std::vector<u32> nestedQuads;

    static s32 record(void* user, s32 x, s32, u32 quad, void*, const GridQueryStamp* stamp) {
        auto* self = static_cast<Recorder*>(user);
        self->calls.push_back({x, quad});
        self->stamps.push_back(*stamp);
        // The size test starts the nested query on the first call alone, and `inner` has no
        // nestedShape, so the nesting ends after one level.
        if (self->nestedShape != nullptr && self->calls.size() == 1) {
            Recorder inner;
            // Passing on the slot of the running query makes this one nest inside it, which gives
            // it the next level.
            self->field->query(self->nestedShape, &inner, &record, nullptr, static_cast<s32>(stamp->slot));
            for (auto [cx, q] : inner.calls)
                self->nestedQuads.push_back(q);
            // Goes in right behind the outer query's first stamp, so index 0 is the outer query
            // and index 1 the nested one.
            self->stamps.push_back(inner.stamps.at(0));
        }
        return 1;
    }
};

// The y range of -50 to 50 covers the writer's default heights, so the x and z extent alone
// decides what is met.
DvGeomAABB box(f32 x0, f32 z0, f32 x1, f32 z1) {
    DvGeomAABB b;
    b.mAABB = {{x0, -50.0f, z0, 0.0f}, {x1, 50.0f, z1, 0.0f}};
    return b;
}

TEST(HeightFieldQueryTest, AQuadInTwoCellsReachesTheCallbackOncePerQuery) {
    HeightFieldSpec spec;
    spec.cellQuads = {{0}, {0, 1}, {2}, {3}}; // quad 0 in cells (0, 0) and (1, 0)
    rCollisionHeightField field;
    ASSERT_TRUE(loadBytes(field, writeHeightField(spec)));
    DvGeomAABB shape = box(0.1f, 0.1f, 1.9f, 0.9f);
    Recorder first;
    // The cells under the shape list quad 0, then quads 0 and 1. The second mention of 0 is
    // skipped, which leaves two calls from three entries. The result is 1 although two quads were
    // met, so it is no count.
    EXPECT_EQ(field.query(&shape, &first, &Recorder::record, nullptr, -1), 1);
    ASSERT_EQ(first.calls.size(), 2u);
    EXPECT_EQ(first.calls[0], (std::pair<s32, u32>{0, 0}));
    EXPECT_EQ(first.calls[1], (std::pair<s32, u32>{1, 1}));
    Recorder second;
    field.query(&shape, &second, &Recorder::record, nullptr, -1);
    EXPECT_EQ(second.calls.size(), 2u);
    // A new stamp for each query makes the marks of the former one stale without clearing them;
    // with the same stamp the second query would find its quads already visited.
    EXPECT_NE(second.stamps[0].stamp, first.stamps[0].stamp);
    // Outside the field nothing is met.
    DvGeomAABB away = box(10.0f, 10.0f, 11.0f, 11.0f);
    Recorder none;
    EXPECT_EQ(field.query(&away, &none, &Recorder::record, nullptr, -1), 0);
    EXPECT_TRUE(none.calls.empty());
}

TEST(HeightFieldQueryTest, ANestedQueryKeepsItsOwnStamps) {
    HeightFieldSpec spec;
    rCollisionHeightField field;
    ASSERT_TRUE(loadBytes(field, writeHeightField(spec)));
    DvGeomAABB all = box(0.1f, 0.1f, 1.9f, 1.9f);
    Recorder outer;
    outer.field = &field;
    outer.nestedShape = &all;
    // Were both queries to mark the same level, the nested one would use up all four quads on the
    // outer one's first call, and the outer one would end with a single call.
    field.query(&all, &outer, &Recorder::record, nullptr, 0);
    // The inner query met every quad (level 1), and the outer one still met every quad once.
    EXPECT_EQ(outer.nestedQuads.size(), 4u);
    EXPECT_EQ(outer.calls.size(), 4u);
    EXPECT_EQ(outer.stamps[0].level, 0u);
    EXPECT_EQ(outer.stamps[1].level, 1u);
    // The mark belongs to one stamp value: the next number finds the cell unvisited, the outer
    // query's own stamp finds it visited.
    EXPECT_TRUE(field.isCellUnvisited(0, 0, {outer.stamps[0].stamp + 1, 0, 0}));
    EXPECT_FALSE(field.isCellUnvisited(0, 0, outer.stamps[0]));
}

TEST(GridWalkTest, WalksTheRectangleAndStopsWhenAsked) {
    cGridCollision grid;
    ASSERT_TRUE(grid.create({{0, 0, 0, 0}, {4, 1, 4, 0}}, 4, 4, cGridCollision::kIndexNone));
    struct Walk {
        std::vector<std::pair<s32, s32>> cells;
        static s32 visit(const cGridCollision&, s32 x, s32 z, void* user) {
            auto* self = static_cast<Walk*>(user);
            self->cells.push_back({x, z});
            // The 4 is an arbitrary non-zero answer from one cell, so it can be recognised when
            // the walk returns it.
            return x == 1 && z == 2 ? 4 : 0;
        }
    };
    Walk all;
    // The arguments are x0, z0, x1, z1, both ends included, and z runs fastest. Without the stop
    // flag the walk covers the whole rectangle and still returns the non-zero answer.
    EXPECT_EQ(walkGridCells(grid, 0, 1, 1, 2, &Walk::visit, &all, false), 4);
    EXPECT_EQ(all.cells, (std::vector<std::pair<s32, s32>>{{0, 1}, {0, 2}, {1, 1}, {1, 2}}));
    Walk stopped;
    EXPECT_EQ(walkGridCells(grid, 1, 0, 3, 3, &Walk::visit, &stopped, true), 4);
    EXPECT_EQ(stopped.cells.back(), (std::pair<s32, s32>{1, 2}));
    // Column x = 1 is walked from z = 0, so the walk ends after (1, 0), (1, 1) and (1, 2), well
    // before the rectangle's twelve cells.
    EXPECT_EQ(stopped.cells.size(), 3u);
    Walk empty;
    // The x range runs from 2 down to 1, which makes an empty rectangle and not a swapped one.
    EXPECT_EQ(walkGridCells(grid, 2, 0, 1, 3, &Walk::visit, &empty, false), 0);
    EXPECT_TRUE(empty.cells.empty());
}

// Files whose counts or references do not hold are refused and leave the resource empty.
TEST(HeightFieldTest, CraftedFilesAreRefused) {
    HeightFieldSpec packed;
    HeightFieldSpec lists;
    lists.packed = false;
    const size_t quadsAt = kGridAt + gridBytes(packed);
    // The two grid forms differ in size, so the quads start at 20 + 98 = 118 in the packed file
    // and at 20 + 78 = 98 in the other.
    const size_t listQuadsAt = kGridAt + gridBytes(lists);
    struct Case {
        const char* what;
        const HeightFieldSpec* spec;
        // A plain function pointer takes lambdas without captures, so the quad offset comes in as
        // an argument.
        void (*craft)(std::vector<u8>&, size_t quadsAt);
    };
    // Most values sit right at a limit. The default file has 4 quads, 8 attributes and lattice
    // indices 0 to 2, so quad 4, attribute 8 and corner 3 are the first invalid ones. For the
    // packed range, the last cell's start becomes 4, and its one entry would end at 5 of 4
    // indices.
    const Case cases[] = {
        {"quad count past the bytes", &packed, [](std::vector<u8>& b, size_t) { put32(b, 8, 0x10000000u); }},
        {"attribute count past the bytes", &packed, [](std::vector<u8>& b, size_t) { put32(b, 12, 1000); }},
        {"height count below the lattice", &packed,
         [](std::vector<u8>& b, size_t) {
             // The lattice needs 9 heights. Dropping the last 4 bytes along with the count keeps
             // the file size consistent, so the lattice rule is what has to catch it.
             put32(b, 16, 8);
             b.resize(b.size() - 4);
         }},
        {"attribute index past M", &packed, [](std::vector<u8>& b, size_t at) { put16(b, at + 12, 8); }},
        {"second attribute index at M", &packed, [](std::vector<u8>& b, size_t at) { put16(b, at + 14, 8); }},
        {"corner past the lattice", &packed, [](std::vector<u8>& b, size_t at) { put16(b, at + 64, 3); }},
        {"negative corner", &packed, [](std::vector<u8>& b, size_t at) { put16(b, at + 62, 0xFFFF); }},
        {"listed quad past N", &packed, [](std::vector<u8>& b, size_t at) { put32(b, at - 4, 4); }},
        {"packed range past the indices", &packed,
         [](std::vector<u8>& b, size_t) { put32(b, kGridAt + 46 + 3 * 8 + 4, 4); }},
        {"packed count above 65535", &packed,
         [](std::vector<u8>& b, size_t) { put32(b, kGridAt + 46, 0x10000); }},
        {"index count past the bytes", &packed,
         [](std::vector<u8>& b, size_t) { put32(b, kGridAt + 46 + 4 * 8, 0x40000000u); }},
        {"list length above 65535", &lists,
         [](std::vector<u8>& b, size_t) { put32(b, kGridAt + 46, 0x10000); }},
        {"list quad past N", &lists, [](std::vector<u8>& b, size_t) { put32(b, kGridAt + 46 + 4, 9); }},
        {"cut short", &lists, [](std::vector<u8>& b, size_t) { b.resize(b.size() - 1); }},
        {"list cells past the bytes", &lists,
         [](std::vector<u8>& b, size_t) {
             // 65535 x 65535 is 4294836225 cells, which still fits 32 bits, but the bytes they
             // need do not. A size worked out in 32 bits would wrap to something smaller.
             put16(b, kGridAt + 40, 0xFFFF);
             put16(b, kGridAt + 42, 0xFFFF);
         }},
        {"packed cells past the bytes", &packed,
         [](std::vector<u8>& b, size_t) {
             put16(b, kGridAt + 40, 0xFFFF);
             put16(b, kGridAt + 42, 0xFFFF);
         }},
        {"no cells", &packed, [](std::vector<u8>& b, size_t) { put16(b, kGridAt + 40, 0); }},
    };
    for (const Case& c : cases) {
        std::vector<u8> bytes = writeHeightField(*c.spec);
        c.craft(bytes, c.spec == &packed ? quadsAt : listQuadsAt);
        rCollisionHeightField field;
        // A field that held content before is left empty too.
        ASSERT_TRUE(loadBytes(field, writeHeightField({})));
        EXPECT_FALSE(loadBytes(field, bytes)) << c.what;
        expectEmpty(field);
    }
}

void putF(std::vector<u8>& bytes, size_t at, f32 v) {
    std::memcpy(&bytes[at], &v, 4);
}

// 3 x 2 cells over (0, 0)-(3, 2), each a plain planar quad of the slope y = 0.2 x.
HeightFieldSpec slope() {
    HeightFieldSpec spec;
    spec.cellsX = 3;
    spec.cellsZ = 2;
    spec.maxX = 3.0f;
    spec.maxZ = 2.0f;
    spec.height = [](u32 x, u32) { return 0.2f * static_cast<f32>(x); };
    return spec;
}

// The slope's file with every quad's two normals stored (the writer leaves them zero).
std::vector<u8> slopeWithNormals() {
    const HeightFieldSpec spec = slope();
    std::vector<u8> bytes = writeHeightField(spec);
    const size_t quadsAt = kGridAt + gridBytes(spec);
    const f32 len = std::sqrt(0.04f + 1.0f);
    // The plane y = 0.2 x has the normal (-0.2, 1, 0), here divided by its length of about 1.02.
    const f32 n[3] = {-0.2f / len, 1.0f / len, 0.0f};
    for (size_t q = 0; q < 6; ++q)
        for (size_t k = 0; k < 3; ++k) {
            // The two normals start at bytes 0 and 16 of a quad and are written as three floats
            // each. A fourth float at byte 12 would overwrite the two 16-bit attribute indices
            // stored there.
            putF(bytes, quadsAt + q * kHeightFieldQuadBytes + 4 * k, n[k]);
            putF(bytes, quadsAt + q * kHeightFieldQuadBytes + 16 + 4 * k, n[k]);
        }
    return bytes;
}

TEST(HeightFieldTest, NonFiniteNormalsAndHeightsAreRefused) {
    const HeightFieldSpec spec = slope();
    const std::vector<u8> good = slopeWithNormals();
    {
        // The unpatched file must load, or the refusals below would prove nothing about the
        // patched value.
        rCollisionHeightField field;
        ASSERT_TRUE(loadBytes(field, good));
    }
    const size_t quadsAt = kGridAt + gridBytes(spec);
    const size_t quads = 6, attributes = 12;
    const size_t heightsAt = quadsAt + quads * kHeightFieldQuadBytes + attributes * 32;
    // Guards the offsets above: behind the quads come 12 attributes of 32 bytes and then 4 x 3
    // heights of 4 bytes, ending exactly at the file's end.
    ASSERT_EQ(good.size(), heightsAt + 4 * 3 * 4);
    struct Case {
        const char* what;
        size_t at;
        const char* named; // in the refusal's line
    };
    // The grid's box is two vectors of four floats from byte 8 of the block, so max z is 16 + 8 =
    // 24 bytes into it.
    const Case cases[] = {
        {"quad 4 first normal y", quadsAt + 4 * kHeightFieldQuadBytes + 4,
         "the normals of quad 4 are not finite"},
        {"quad 0 first normal x", quadsAt, "the normals of quad 0 are not finite"},
        {"quad 5 second normal z", quadsAt + 5 * kHeightFieldQuadBytes + 16 + 8,
         "the normals of quad 5 are not finite"},
        {"height 7", heightsAt + 7 * 4, "height 7 is not finite"},
        // One side of the grid's box: one axis of the cell size.
        {"grid box min x", kGridAt + 8, "its grid block"},
        {"grid box max z", kGridAt + 8 + 24, "its grid block"},
    };
    // NaN compares false with everything, so a check that asks just whether a value is too large
    // would let it through; the infinities cover both signs.
    for (f32 bad : {std::numeric_limits<f32>::quiet_NaN(), std::numeric_limits<f32>::infinity(),
                    -std::numeric_limits<f32>::infinity()})
        for (const Case& c : cases) {
            std::vector<u8> bytes = good;
            putF(bytes, c.at, bad);
            rCollisionHeightField field;
            // Made anew for each load, so the count of 1 below concerns this refusal alone.
            LogCapture log;
            EXPECT_FALSE(loadBytes(field, bytes)) << c.what << " " << bad;
            EXPECT_EQ(log.count(c.named), 1u) << c.what << " " << bad;
            expectEmpty(field);
        }
    // Finite but past the coordinate bound: refused, the bound itself loads.
    const struct {
        const char* what;
        size_t at;
        f32 value;
        const char* named; // in the refusal's line, nullptr when it loads
    } huge[] = {
        {"quad 4 first normal y", quadsAt + 4 * kHeightFieldQuadBytes + 4, 3e38f,
         "the normals of quad 4 are not finite or are past 1e8"},
        {"height 7", heightsAt + 7 * 4, -1.0001e8f, "height 7 is not finite or is past 1e8"},
        {"height 7 at the bound", heightsAt + 7 * 4, kCoordinateBound, nullptr},
        {"grid box min x", kGridAt + 8, -3e38f, "its box is past 1e8"},
        {"grid box max z", kGridAt + 8 + 24, 1.0001e8f, "its box is past 1e8"},
    };
    for (const auto& c : huge) {
        std::vector<u8> bytes = good;
        putF(bytes, c.at, c.value);
        rCollisionHeightField field;
        LogCapture log;
        EXPECT_EQ(loadBytes(field, bytes), c.named == nullptr) << c.what;
        // For the row that loads there is no message to look for, so the log is searched for
        // "refused" and must not contain it.
        EXPECT_EQ(log.count(c.named != nullptr ? c.named : "refused"), c.named != nullptr ? 1u : 0u)
            << c.what;
    }
    // The extra floats of a quad are kept, never read: anything there still loads.
    std::vector<u8> bytes = good;
    putF(bytes, quadsAt + 32, std::numeric_limits<f32>::quiet_NaN());
    rCollisionHeightField field;
    EXPECT_TRUE(loadBytes(field, bytes));
}

TEST(HeightFieldCastTest, ASegmentOverTheSlopeHitsItAndANaNNormalInMemoryDoesNot) {
    const std::vector<u8> bytes = slopeWithNormals();
    // At its start the segment is above the slope (0.3 against 0.1) and by x = 3 it is below the
    // slope's height there (0.3 against 0.6), so it crosses once.
    const Vector3 seg[2] = {{0.5f, 0.3f, 0.5f, 0}, {3, 0.3f, 3, 0}};
    {
        sCollision system;
        rCollisionHeightField field;
        ASSERT_TRUE(loadBytes(field, bytes));
        const s32 handle = system.registerHeightField(&field, 1, 0);
        sCollision::Param p;
        sCollision::TriangleInfo out;
        ASSERT_NE(system.castSegment(seg, false, &out, &p), 0u);
        EXPECT_EQ(out.mHeightFieldHandle, handle);
        EXPECT_EQ(out.mCellX, 1);
        EXPECT_EQ(out.mCellZ, 1);
        // y = 0.2 x meets y = 0.3 at x = 1.5: 1 of the segment's 2.5 along x.
        EXPECT_NEAR(out.mCastDistance, 0.4f, 1e-4f);
        EXPECT_NEAR(out.mHitPos.x, 1.5f, 1e-4f);
        EXPECT_NEAR(out.mHitPos.y, 0.3f, 1e-4f);
        EXPECT_NEAR(out.mHitPos.z, 1.5f, 1e-4f);
    }
    {
        sCollision system;
        rCollisionHeightField field;
        ASSERT_TRUE(loadBytes(field, bytes));
        // Written into the loaded records because load refuses such a file. Both normals of every
        // quad are changed, so neither triangle can give a hit.
        for (u32 q = 0; q < field.mQuadNum; ++q)
            field.mpQuads[q].mRecord.mNormal0[1] = field.mpQuads[q].mRecord.mNormal1[1] =
                std::numeric_limits<f32>::quiet_NaN();
        system.registerHeightField(&field, 1, 0);
        sCollision::Param p;
        sCollision::TriangleInfo out;
        EXPECT_EQ(system.castSegment(seg, false, &out, &p), 0u);
    }
}

// The two resources stay unloaded: registration here is about slots and filters and needs no
// content.
struct HeightFieldTableTest : ::testing::Test {
    std::unique_ptr<sCollision> system{new sCollision()};
    rCollisionHeightField a, b;
};

TEST_F(HeightFieldTableTest, HandlesTakeTheFirstFreeSlot) {
    EXPECT_EQ(system->registerHeightField(&a, 6, 3), 0);
    EXPECT_EQ(system->registerHeightField(&b, 1, 40), 1);
    EXPECT_EQ(system->getHeightFieldCount(), 2u);
    const auto* entry = system->getHeightFieldEntry(0);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->mpResource, &a);
    EXPECT_EQ(entry->mFlgActive, 1);
    EXPECT_EQ(entry->mFilter.mScrType, 6u);
    // Group 3 becomes the mask 1 << 3 = 8.
    EXPECT_EQ(entry->mFilter.mScrGroupMask, 8u);
    // Group 40 has no bit in a 32-bit mask and falls back to bit 0. Wrapping it to 40 - 32 = 8
    // would give 256 instead.
    EXPECT_EQ(system->getHeightFieldEntry(1)->mFilter.mScrGroupMask, 1u);
    system->unregisterHeightField(0);
    EXPECT_EQ(system->getHeightFieldEntry(0), nullptr);
    // Slot 0 is free again and is taken before slot 2. The same resource now sits in slots 0 and
    // 1, so one field may be registered twice.
    EXPECT_EQ(system->registerHeightField(&b, 1, 0), 0);
    EXPECT_EQ(system->getHeightFieldEntry(2), nullptr);
    EXPECT_EQ(system->getHeightFieldEntry(0xFFFFFFFFu), nullptr);
    // A null resource takes no slot and yields -1, which is no valid handle.
    EXPECT_EQ(system->registerHeightField(nullptr, 1, 0), -1);
    system->reset();
    EXPECT_EQ(system->getHeightFieldCount(), 0u);
}

} // namespace
