/*
 * Builds collision mesh files in memory with the fixture writer, loads them and checks what the
 * loader accepts, what it keeps and what the queries report. A query runs in two steps: the first
 * finds parts through the root tree or grid, and its callback starts the second, which finds
 * primitives within that part. The all forms visit everything the shape meets, while the any forms
 * end on the first non-zero answer of a callback. A plain scan of the primitive boxes serves as
 * the reference for both. The last tests cast segments and boxes against a registered floor, with
 * sound and with non-finite data.
 */
#include "engine/collision/collision_system.h"
#include "engine/collision/scene_query.h"
#include "engine/collision/static_bodies.h"
#include "engine/collision/static_mesh.h"
#include "engine/core/stream/dv_memory_stream.h"
#include "engine/geometry/coordinate_bound.h"
#include "engine/geometry/dynamic_bvh.h"
#include "engine/geometry/geometry_overlaps.h"
#include "tests/fixtures/collision/sbc_writer.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <set>
#include <utility>
#include <vector>

namespace static_mesh_test {

using collision_fixtures::clusteredMesh;
using collision_fixtures::SbcFile;
using collision_fixtures::SbcMeshSpec;
using collision_fixtures::SoupTriangle;
using collision_fixtures::writeSbc;

// The traversal stacks exist for the test only and go again after it.
struct StacksFixture : ::testing::Test {
    void SetUp() override { initStaticTreeStacks(); }
    void TearDown() override { freeStaticTreeStacks(); }
};
using StaticMeshTest = StacksFixture;
using StaticMeshQueryTest = StacksFixture;

// Many callers pass the bytes of a temporary that is gone after the calling statement, so the mesh
// must not point into them once the load returns. The cast only satisfies the stream's parameter
// type; the stream is opened for reading.
bool loadBytes(rCollision& mesh, const std::vector<u8>& bytes) {
    DvMemoryStream in(const_cast<u8*>(bytes.data()), static_cast<u32>(bytes.size()),
                      DvMemoryStream::kModeReadable);
    return mesh.load(&in);
}

void expectEmpty(const rCollision& mesh) {
    // Adding the unsigned counts lets one comparison cover all five.
    EXPECT_EQ(mesh.partCount() + mesh.attributeCount() + mesh.primitiveCount() + mesh.faceCount() +
                  mesh.vertexCount(),
              0u);
    EXPECT_EQ(mesh.mpParts, nullptr);
    EXPECT_EQ(mesh.mpRootTree, nullptr);
    EXPECT_EQ(mesh.mpRootGrid, nullptr);
    EXPECT_EQ(mesh.mpFaces, nullptr);
    EXPECT_EQ(mesh.mpPrimitives, nullptr);
}

// Flat on y, with the box x to x + 1 and z to z + 1. Neighbours two apart on x therefore leave a
// gap of one unit, and a narrow shape can meet exactly one of them.
SoupTriangle triangleAt(f32 x, f32 y, f32 z) {
    return {{{x, y, z, 0}, {x + 1, y, z, 0}, {x, y, z + 1, 0}}};
}

// Two parts of three faces each, far apart on x.
SbcMeshSpec twoParts() {
    SbcMeshSpec spec;
    // No vertices are shared, so each part has 9 and the mesh 18. The mesh box runs from 0 to 105
    // on x.
    spec.parts = {{triangleAt(0, 0, 0), triangleAt(2, 0, 0), triangleAt(4, 0, 0)},
                  {triangleAt(100, 0, 0), triangleAt(102, 0, 0), triangleAt(104, 0, 0)}};
    return spec;
}

// Copies bytes instead of writing through a float pointer, since an offset into the file need not
// be aligned. The two helpers below do the same for integers, in the byte order of the machine.
void putF(std::vector<u8>& b, size_t at, f32 v) {
    std::memcpy(&b[at], &v, 4);
}

void put16(std::vector<u8>& b, size_t at, u16 v) {
    std::memcpy(&b[at], &v, 2);
}
void put32(std::vector<u8>& b, size_t at, u32 v) {
    std::memcpy(&b[at], &v, 4);
}

// Keeps the items in the order they were reported. The test sets the answer beforehand: zero lets
// an any query go on, and another value ends it and becomes its result.
struct Report {
    std::vector<s32> items;
    std::vector<const GridQueryStamp*> stamps;
    s32 answer = 0;
};

s32 record(void*, void* user, s32 item, const GridQueryStamp* stamp) {
    auto* r = static_cast<Report*>(user);
    r->items.push_back(item);
    r->stamps.push_back(stamp);
    return r->answer;
}

DvGeomAABB boxShape(f32 x0, f32 y0, f32 z0, f32 x1, f32 y1, f32 z1) {
    DvGeomAABB box;
    box.mAABB = {{x0, y0, z0, 0}, {x1, y1, z1, 0}};
    return box;
}

// ---- loading ----

TEST_F(StaticMeshTest, VersionsAndMagic) {
    // Accepted versions form a run of one hundred. The cases try its first and last, one inside,
    // and the nearest number on either side.
    const struct {
        u32 version;
        u8 extra;
        const char* magic;
        bool loads;
    } cases[] = {
        {2011120600u, 0, "SBC", true},  {2011120699u, 0xFF, "SBC", true}, {2011120650u, 'X', "SBC", true},
        {2011120599u, 0, "SBC", false}, {2011120700u, 0, "SBC", false},   {2011120600u, 0, "SBD", false},
    };
    for (const auto& c : cases) {
        SbcMeshSpec spec = twoParts();
        spec.version = c.version;
        spec.magicExtra = c.extra;
        SbcFile file = writeSbc(spec);
        // Overwrites three bytes only, so the fourth stays as the writer made it; that byte takes
        // no part in the check.
        std::memcpy(file.bytes.data(), c.magic, 3);
        rCollision mesh;
        EXPECT_EQ(loadBytes(mesh, file.bytes), c.loads) << c.version << " " << c.magic;
        if (c.loads) {
            EXPECT_EQ(mesh.partCount(), 2u);
            EXPECT_EQ(mesh.faceCount(), 6u);
            EXPECT_EQ(mesh.primitiveCount(), 6u);
        } else {
            expectEmpty(mesh);
        }
    }
}

TEST_F(StaticMeshTest, HeaderCopyKeepsTheCountsAndTheWordAndDropsPaddingAndFourthFloats) {
    SbcFile file = writeSbc(twoParts());
    const f32 w = 7.0f;
    // The least corner starts at byte 48, so 60 is its fourth float, which the loader must replace
    // with zero.
    std::memcpy(&file.bytes[60], &w, 4);
    // These twelve bytes lie between the word at 32 and the box at 48. Filling them shows that the
    // loader clears its copy and does not take them over.
    std::memset(&file.bytes[36], 0xAB, 12);
    rCollision mesh;
    ASSERT_TRUE(loadBytes(mesh, file.bytes));
    EXPECT_EQ(mesh.mAttr, 22u);
    EXPECT_EQ(mesh.mHeader.mWord32, 0x5EED0032u);
    EXPECT_EQ(mesh.mHeader.mMin[3], 0.0f);
    EXPECT_EQ(mesh.mHeader.mMax[3], 0.0f);
    for (u8 byte : mesh.mHeader.mPad)
        EXPECT_EQ(byte, 0);
    EXPECT_EQ(mesh.meshBox().minpos.x, 0.0f);
    // The last triangle starts at x = 104 and is one unit wide.
    EXPECT_EQ(mesh.meshBox().maxpos.x, 105.0f);
    EXPECT_EQ(mesh.meshBox().minpos.z, 0.0f);
    EXPECT_EQ(mesh.meshBox().maxpos.z, 1.0f);
    EXPECT_EQ(mesh.mHeader.mMax[2], 1.0f);
    EXPECT_EQ(mesh.attributeCount(), 4u);
    EXPECT_EQ(mesh.part(1)->mPartKey, 101u);
    // An index equal to the part count gives null, not the memory after the last part.
    EXPECT_EQ(mesh.part(2), nullptr);
}

TEST_F(StaticMeshTest, EveryStructureKindLoadsAndLaysRecordsOnSixteenBytes) {
    // Kinds 0 and 1 are trees and 2 is a grid. A kind above that, such as 3 or 7, is no error: the
    // file loads and simply has no structure at that level.
    for (u32 partKind : {0u, 1u, 2u, 3u})
        for (u32 rootKind : {0u, 1u, 2u, 7u}) {
            // Root kinds stay below 8, so the third argument is different for each pair of kinds.
            SbcMeshSpec spec = clusteredMesh(200, 5, partKind * 8 + rootKind, 50.0f);
            spec.partKind = partKind;
            spec.rootKind = rootKind;
            // Loads both primitive forms for each part kind: paired faces with root kinds 0 and 2,
            // single faces with 1 and 7.
            spec.pairFaces = rootKind % 2 == 0;
            rCollision mesh;
            ASSERT_TRUE(loadBytes(mesh, writeSbc(spec).bytes)) << partKind << " " << rootKind;
            EXPECT_EQ(mesh.partCount(), 5u);
            EXPECT_EQ(mesh.mpRootTree != nullptr, rootKind <= 1);
            EXPECT_EQ(mesh.mpRootGrid != nullptr, rootKind == 2);
            for (u32 p = 0; p < 5; ++p) {
                EXPECT_EQ(mesh.partStructure(p)->mpTree != nullptr, partKind <= 1);
                EXPECT_EQ(mesh.partStructure(p)->mpGrid != nullptr, partKind == 2);
            }
            // Parts take 80 bytes, faces 32 and vertices 16, all multiples of 16. An aligned first
            // record therefore means that the whole array is aligned.
            for (const void* p :
                 {static_cast<const void*>(mesh.mpParts), static_cast<const void*>(mesh.mpFaces),
                  static_cast<const void*>(mesh.mpVertices)})
                EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
        }
}

TEST_F(StaticMeshTest, StoredPointerSlotsAreIgnoredAndTheNativeTableHoldsTheStructures) {
    rCollision mesh;
    ASSERT_TRUE(loadBytes(mesh, writeSbc(twoParts()).bytes));
    // The 32-bit slot keeps the file's value as plain data. It could not hold a 64-bit address, so
    // the structures are reached through the separate table that partStructure reads.
    EXPECT_EQ(mesh.part(0)->mStoredPointer[0], 0xDEAD0001u);
    EXPECT_NE(mesh.partStructure(0)->mpTree, nullptr);
    EXPECT_EQ(mesh.partStructure(0)->mpTree->header().mNodeKind, 1u);
}

TEST_F(StaticMeshTest, PrimitivesOfOneAndTwoFacesAndTheEdgeFlags) {
    SbcMeshSpec spec;
    spec.parts = {{triangleAt(0, 0, 0), triangleAt(2, 0, 0), triangleAt(4, 0, 0)}};
    spec.pairFaces = true;
    // An edge value of 0 or 2 reads back as a set flag and 1 as a clear one, as the three checks
    // on face 0 show.
    spec.edge[0] = 0;
    spec.edge[1] = 2;
    spec.edge[2] = 1;
    rCollision mesh;
    ASSERT_TRUE(loadBytes(mesh, writeSbc(spec).bytes));
    // Three faces taken in pairs give one primitive of faces 0 and 1 and one of face 2 alone,
    // whose second word is 0xFFFF.
    ASSERT_EQ(mesh.primitiveCount(), 2u);
    EXPECT_EQ(mesh.mpPrimitives[0].mFace[1], 1u);
    EXPECT_EQ(mesh.mpPrimitives[0].faceCount(), 2u);
    EXPECT_EQ(mesh.mpPrimitives[1].mFace[1], 0xFFFFu);
    EXPECT_EQ(mesh.mpPrimitives[1].faceCount(), 1u);
    const SbcFace& face = mesh.mpFaces[0];
    EXPECT_TRUE(face.isEdgeFlagSet(0));
    EXPECT_TRUE(face.isEdgeFlagSet(1));
    EXPECT_FALSE(face.isEdgeFlagSet(2));
    // A second face word other than 0xFFFF names a face, whatever the first.
    SbcPrimitive two{{3, 0}, {0, 0, 0}, 0, 0};
    EXPECT_EQ(two.faceCount(), 2u);
}

TEST_F(StaticMeshTest, ReloadUnloadAndASecondUnload) {
    rCollision mesh;
    ASSERT_TRUE(loadBytes(mesh, writeSbc(twoParts()).bytes));
    SbcMeshSpec one;
    one.parts = {{triangleAt(0, 0, 0)}};
    // Loading into a full resource replaces its content; nothing of the two earlier parts may
    // remain in the counts.
    ASSERT_TRUE(loadBytes(mesh, writeSbc(one).bytes));
    EXPECT_EQ(mesh.partCount(), 1u);
    EXPECT_EQ(mesh.faceCount(), 1u);
    mesh.unload();
    expectEmpty(mesh);
    mesh.unload();
    expectEmpty(mesh);
}

// Each fault crafted into a sound file must refuse the whole file and leave the resource empty.
TEST_F(StaticMeshTest, CraftedFilesAreRefusedAndLeaveTheResourceEmpty) {
    SbcMeshSpec spec = twoParts();
    // Pairing gives each part two primitives, the second with a single face, so both the first and
    // the second face word can be spoiled.
    spec.pairFaces = true;
    const SbcFile good = writeSbc(spec);
    {
        // The untouched file must load, or a refusal below would prove nothing about the fault put
        // in.
        rCollision mesh;
        ASSERT_TRUE(loadBytes(mesh, good.bytes));
    }
    // The records have fixed strides, which the offsets below rely on: 80 bytes for a part, 32 for
    // a face and 10 for a primitive.
    const size_t part0 = good.partsAt, part1 = good.partsAt + 80;
    const size_t face0 = good.facesAt, prim0 = good.primitivesAt;
    // Several values stand exactly at a limit: a part has three faces, so face word 3 is the first
    // past them, and with four attributes number 4 is the first past those. 0x10000000 vertices of
    // 16 bytes come to 2 to the power 32, which is zero in 32 bits. 0xFFFE is one short of the
    // mark for no second face, so it still counts as a face index and must be in range.
    const struct {
        const char* fault;
        std::function<void(std::vector<u8>&)> craft;
    } cases[] = {
        {"extra byte count short", [&](std::vector<u8>& b) { put32(b, good.extraAt, 0); }},
        {"face count past the file", [](std::vector<u8>& b) { put32(b, 24, 0xFFFFFFFFu); }},
        {"vertex count wraps 32 bits", [](std::vector<u8>& b) { put32(b, 28, 0x10000000u); }},
        {"part primitives past the array", [&](std::vector<u8>& b) { put32(b, part1 + 44, 3); }},
        {"part first face past the array", [&](std::vector<u8>& b) { put32(b, part1 + 52, 7); }},
        {"part first vertex past the array", [&](std::vector<u8>& b) { put32(b, part0 + 60, 19); }},
        {"face vertex outside the part's span",
         [&](std::vector<u8>& b) { put16(b, face0 + 32 * 5 + 14, 10); }},
        {"face attribute at the count", [&](std::vector<u8>& b) { put16(b, face0 + 18, 4); }},
        {"primitive attribute at the count", [&](std::vector<u8>& b) { put16(b, prim0 + 8, 4); }},
        {"first face word past the span", [&](std::vector<u8>& b) { put16(b, prim0 + 10 * 3, 3); }},
        {"second face word past the span", [&](std::vector<u8>& b) { put16(b, prim0 + 2, 0xFFFE); }},
        {"corner selector 6", [&](std::vector<u8>& b) { b[prim0 + 6] = 6; }},
        {"part tree naming more primitives", [&](std::vector<u8>& b) { put16(b, part0 + 48, 1); }},
        {"truncated", [](std::vector<u8>& b) { b.pop_back(); }},
    };
    for (const auto& c : cases) {
        // Starts from a fresh copy each time, so that a file carries one fault only.
        std::vector<u8> bytes = good.bytes;
        c.craft(bytes);
        rCollision mesh;
        EXPECT_FALSE(loadBytes(mesh, bytes)) << c.fault;
        expectEmpty(mesh);
    }
}

TEST_F(StaticMeshTest, GridsMustListTheirItemsWithSixteenOrThirtyTwoBitIndices) {
    SbcMeshSpec spec = twoParts();
    spec.partKind = 2;
    spec.rootKind = 2;
    const SbcFile good = writeSbc(spec);
    // The grids follow the primitives, the root's last; the index width byte follows the box and
    // the cell counts.
    std::vector<size_t> grids;
    // Steps a single byte at a time, because the grids come after 10-byte primitives and need not
    // start at an aligned offset. The bound keeps the four-byte comparison inside the file.
    for (size_t at = good.primitivesAt; at + 4 <= good.bytes.size(); ++at)
        if (std::memcmp(&good.bytes[at], "grco", 4) == 0)
            grids.push_back(at);
    // One grid for each of the two parts and one for the root. A chance match of the four letters
    // elsewhere would change the count and stop the test here.
    ASSERT_EQ(grids.size(), 3u);
    // Grids 0 and 1 belong to the parts and 2 to the root. A bad width in a single one of them
    // must refuse the whole file.
    const struct {
        size_t grid;
        u8 width;
        bool loads;
    } cases[] = {{2, 0, true}, {2, 2, false}, {2, 65, false}, {1, 65, false}, {0, 2, false}};
    for (const auto& c : cases) {
        std::vector<u8> bytes = good.bytes;
        bytes[grids[c.grid] + 44] = c.width;
        rCollision mesh;
        EXPECT_EQ(loadBytes(mesh, bytes), c.loads) << c.grid << " " << int(c.width);
        if (!c.loads)
            expectEmpty(mesh);
    }
}

TEST_F(StaticMeshTest, BlockSizeIsReckonedInSixtyFourBitsAndCappedAtOneGibibyte) {
    // Faces take 32 bytes each. In the third case 32000 bytes plus 0xFFFFFFF0 would wrap to 31984
    // in 32 bits, a small size that would pass the cap, so the sum has to be made in 64 bits.
    const struct {
        u32 faces;
        u32 extra;
        bool allocates;
    } cases[] = {
        {0x08000000u, 0, false}, // 4 GiB of faces: zero in 32 bits
        {0x02000001u, 0, false}, // just past 1 GiB
        {1000u, 0xFFFFFFF0u, false},
        {1000u, 4096u, true},
    };
    for (const auto& c : cases) {
        SbcFileHeader header{};
        // Kind 9 stands for no structure, at the root and in the parts alike, so the block is
        // sized by the faces and the extra bytes.
        header.mRootKind = header.mPartKind = 9;
        header.mFaceNum = c.faces;
        rCollision mesh;
        SbcBlockCursor cursor;
        EXPECT_EQ(mesh.allocateBlock(header, c.extra, cursor), c.allocates) << c.faces;
        // A refused request leaves the cursor without a block, and then there is nothing to hand
        // over.
        if (cursor.base != nullptr) {
            EXPECT_GE(cursor.size, 1000u * 32 + 4096u);
            // The block is the part table's handle; the resource frees it.
            mesh.mpParts = reinterpret_cast<SbcMeshPart*>(cursor.base);
        }
    }
}

TEST_F(StaticMeshTest, CursorRefusesACarvePastTheBlock) {
    alignas(16) u8 block[64];
    SbcBlockCursor cursor{block, 0, sizeof(block)};
    EXPECT_EQ(cursor.take(48), block);
    // 48 + 32 is 80, past the 64 bytes of the block. The refusal must leave the offset at 48, or
    // the carve of 16 that follows would not fit.
    EXPECT_EQ(cursor.take(32), nullptr);
    EXPECT_EQ(cursor.offset, 48u);
    // Ends exactly at the end of the block, which is allowed; after it even a single byte is
    // refused.
    EXPECT_EQ(cursor.take(16), block + 48);
    EXPECT_EQ(cursor.take(1), nullptr);
    // The helper passes the cursor's refusal on as null and must not initialise items in that
    // case.
    EXPECT_EQ(rCollision::takeGridItems(cursor, 1), nullptr);
}

TEST_F(StaticMeshTest, GridItemsStartUnreadAndStampOncePerQuery) {
    alignas(16) u8 block[2 * sizeof(SbcGridItem)];
    // Fills the block with a pattern first, so that a member left uninitialised would not happen
    // to read as zero.
    std::memset(block, 0x5A, sizeof(block));
    SbcBlockCursor cursor{block, 0, sizeof(block)};
    SbcGridItem* items = rCollision::takeGridItems(cursor, 2);
    ASSERT_NE(items, nullptr);
    EXPECT_EQ(items[1].mIndex, 0xFFFFFFFFu);
    EXPECT_EQ(items[1].mStamp[40][1], 0u);
    const GridQueryStamp stamp{7, 3, 1};
    // The first visit notes the stamp in the item and returns true; the same stamp then gives
    // false. This is how a callback tells an item it has met before in the same query.
    EXPECT_TRUE(items[0].visit(stamp));
    EXPECT_FALSE(items[0].visit(stamp));
    // A stamp that differs only in its last member, or as in the next check in its first, is a new
    // query to the item.
    EXPECT_TRUE(items[0].visit({7, 3, 0}));
    EXPECT_TRUE(items[0].visit({8, 3, 1}));
}

// ---- the two query steps ----

TEST_F(StaticMeshQueryTest, OnePartIsReachedByItsBoxAloneWithoutARoot) {
    SbcMeshSpec spec;
    spec.parts = {{triangleAt(0, 0, 0), triangleAt(2, 0, 0)}};
    // Kind 1 stores a root tree and 5 none. With a single part the answers must be the same,
    // because the part's own box decides.
    for (u32 rootKind : {1u, 5u}) {
        spec.rootKind = rootKind;
        SbcFile file = writeSbc(spec);
        if (rootKind == 1) {
            // Move the root tree's box far away: were it walked, nothing would be found.
            const size_t rootAt = file.bytes.size() - 32 * 2 - 16 * 6 - 32 * 4 - 10 * 2 - (64 + 112);
            // The offset counts back from the end of the file over 308 bytes of records and the
            // 176 bytes of the tree itself. This check stops the test if the writer's layout no
            // longer matches that sum.
            ASSERT_EQ(std::memcmp(&file.bytes[rootAt], "BVHC", 4), 0);
            const f32 far = 1e6f;
            for (size_t k = 0; k < 3; ++k) {
                std::memcpy(&file.bytes[rootAt + 16 + 4 * k], &far, 4);
                std::memcpy(&file.bytes[rootAt + 32 + 4 * k], &far, 4);
            }
        }
        rCollision mesh;
        ASSERT_TRUE(loadBytes(mesh, file.bytes));
        // The part's box ends at x = 3, just where this one starts. Boxes that only share a face
        // count as touching.
        DvGeomAABB touching = boxShape(3, 0, 0, 4, 1, 1);
        Report r;
        r.answer = 0;
        EXPECT_EQ(mesh.queryPartsAll(&touching, nullptr, record, &r, 0), 0);
        ASSERT_EQ(r.items, std::vector<s32>{0});
        // A stamp comes only from a grid. No grid is walked here, so the callback must be ready
        // for null.
        EXPECT_EQ(r.stamps[0], nullptr);
        Report first;
        first.answer = 9;
        EXPECT_EQ(mesh.queryPartsAny(&touching, nullptr, record, &first, 0), 9);
        EXPECT_EQ(first.items, std::vector<s32>{0});
        // Above the part, which is flat at y = 0, and also beyond its end at x = 3.
        DvGeomAABB away = boxShape(3.5f, 2, 0, 4, 3, 1);
        Report none;
        EXPECT_EQ(mesh.queryPartsAny(&away, nullptr, record, &none, 0), 0);
        EXPECT_TRUE(none.items.empty());
    }
}

TEST_F(StaticMeshQueryTest, PartsWithoutStructuresReportNothing) {
    // The first case has no root structure, the second no part structures, and the third has part
    // trees with layout 0, which no shape is answered from. The two steps fail independently: a
    // missing root leaves the part step working, and the reverse.
    const struct {
        u32 partKind;
        u32 rootKind;
        u32 partLayout;
    } cases[] = {{1, 3, 1}, {3, 1, 1}, {1, 1, 0}};
    for (const auto& c : cases) {
        SbcMeshSpec spec = twoParts();
        spec.partKind = c.partKind;
        spec.rootKind = c.rootKind;
        spec.partLayout = c.partLayout;
        rCollision mesh;
        ASSERT_TRUE(loadBytes(mesh, writeSbc(spec).bytes));
        DvGeomAABB all = boxShape(-10, -10, -10, 200, 10, 10);
        Report roots, prims;
        mesh.queryPartsAll(&all, nullptr, record, &roots, 0);
        mesh.queryPartAll(0, &all, nullptr, record, &prims, 0);
        mesh.queryPartAll(1, &all, nullptr, record, &prims, 0);
        if (c.rootKind == 3)
            EXPECT_TRUE(roots.items.empty());
        else
            EXPECT_EQ(roots.items.size(), 2u);
        if (c.partKind == 3 || c.partLayout == 0)
            EXPECT_TRUE(prims.items.empty()) << c.partKind << " " << c.partLayout;
        else
            EXPECT_EQ(prims.items.size(), 6u);
    }
}

TEST_F(StaticMeshQueryTest, PartStepRefusesAPartAtTheCountAndANullShape) {
    rCollision mesh;
    ASSERT_TRUE(loadBytes(mesh, writeSbc(twoParts()).bytes));
    DvGeomAABB all = boxShape(-10, -10, -10, 200, 10, 10);
    Report r;
    // A callback that ran would make the any form return 1, so each zero below shows that it was
    // not called.
    r.answer = 1;
    EXPECT_EQ(mesh.queryPartAll(2, &all, nullptr, record, &r, 0), 0);
    EXPECT_EQ(mesh.queryPartAny(0xFFFFFFFFu, &all, nullptr, record, &r, 0), 0);
    EXPECT_EQ(mesh.queryPartAny(2, &all, nullptr, record, &r, 0), 0);
    EXPECT_EQ(mesh.queryPartAny(0, nullptr, nullptr, record, &r, 0), 0);
    EXPECT_TRUE(r.items.empty());
    // The same call with a valid part does report, so the zeros above come from the arguments and
    // not from the box.
    EXPECT_EQ(mesh.queryPartAny(1, &all, nullptr, record, &r, 0), 1);
}

TEST_F(StaticMeshQueryTest, RaysOnlyWhereTheLayoutTakesThem) {
    // Layout 1 answers rays, vertical rays and segments, layout 2 only segments, and layout 0
    // nothing. A sphere is not answered even by layout 1. A shape that is not taken gives no
    // items, not an error.
    const struct {
        u32 layout;
        u32 shape;
        bool reports;
    } cases[] = {
        {1, GeomType::Ray, true},  {1, GeomType::RayY, true},    {1, GeomType::LineSegment, true},
        {2, GeomType::Ray, false}, {2, GeomType::RayY, false},   {2, GeomType::LineSegment, true},
        {0, GeomType::Ray, false}, {1, GeomType::Sphere, false},
    };
    for (const auto& c : cases) {
        SbcMeshSpec spec = twoParts();
        spec.partLayout = c.layout;
        rCollision mesh;
        ASSERT_TRUE(loadBytes(mesh, writeSbc(spec).bytes));
        DvGeomRay ray;
        // Goes down through (2.2, 0.2) in x and z. Only the second triangle, from x = 2 to 3, lies
        // under it, hence item 1 alone.
        ray.mRay = {{2.2f, 5, 0.2f, 0}, {0, -1, 0, 0}};
        DvGeomRayY rayY;
        // The last number gives the direction, not a length: the ray starts at y = 5 and with -1
        // still meets the triangle at y = 0.
        rayY.mRayY = {{2.2f, 5, 0.2f, 0}, -1.0f};
        DvGeomLineSegment segment;
        segment.mLineSegment = {{2.2f, 5, 0.2f, 0}, {2.2f, -5, 0.2f, 0}};
        DvGeomSphere sphere;
        sphere.mSphere = {{2.2f, 0, 0.2f}, 1.0f};
        // Each branch is cast to the base class, since the conditional operator needs one common
        // pointer type.
        DvGeometry* shape = c.shape == GeomType::Ray      ? static_cast<DvGeometry*>(&ray)
                            : c.shape == GeomType::RayY   ? static_cast<DvGeometry*>(&rayY)
                            : c.shape == GeomType::Sphere ? static_cast<DvGeometry*>(&sphere)
                                                          : static_cast<DvGeometry*>(&segment);
        Report r;
        mesh.queryPartAll(0, shape, nullptr, record, &r, 0);
        if (c.reports)
            EXPECT_EQ(r.items, std::vector<s32>{1}) << c.layout << " " << c.shape;
        else
            EXPECT_TRUE(r.items.empty()) << c.layout << " " << c.shape;
    }
}

// The callbacks are plain functions that get a single user pointer, so the mesh and the shape for
// the inner query travel here along with the counters.
struct NestedSearch {
    rCollision* mesh;
    DvGeometry* shape;
    u32 partCalls = 0;
    u32 primitiveCalls = 0;
    s32 hitPart = -1;
};

s32 primitiveHit(void*, void* user, s32 item, const GridQueryStamp*) {
    auto* s = static_cast<NestedSearch*>(user);
    ++s->primitiveCalls;
    // Only primitive 1 counts as a hit. Its value is neither 0 nor 1, so it can be recognised when
    // it comes back out of the outer query.
    return item == 1 ? 0x40 : 0;
}

s32 partStep(void*, void* user, s32 item, const GridQueryStamp*) {
    auto* s = static_cast<NestedSearch*>(user);
    ++s->partCalls;
    s->hitPart = item;
    // Returns the inner result unchanged: a non-zero value thus ends the walk over the parts as
    // well, and zero goes on to the next part.
    return s->mesh->queryPartAny(static_cast<u32>(item), s->shape, nullptr, primitiveHit, s, 0);
}

TEST_F(StaticMeshQueryTest, AnyFormsReturnTheFirstHitThroughEveryLevel) {
    for (u32 rootKind : {1u, 2u}) {
        SbcMeshSpec spec = twoParts();
        spec.rootKind = rootKind;
        rCollision mesh;
        ASSERT_TRUE(loadBytes(mesh, writeSbc(spec).bytes));
        DvGeomAABB all = boxShape(-10, -10, -10, 200, 10, 10);
        NestedSearch search{&mesh, &all};
        EXPECT_EQ(mesh.queryPartsAny(&all, nullptr, partStep, &search, 0), 0x40) << rootKind;
        EXPECT_EQ(search.partCalls, 1u);
        // The search ends in the first part, which has three primitives; how many are tried before
        // number 1 depends on the order of the walk.
        EXPECT_LE(search.primitiveCalls, 3u);
        // The same search in the all forms visits every part.
        NestedSearch every{&mesh, &all};
        // A root grid lists a part in every cell it covers: its stamp lets the part be met once.
        auto partAll = [](void*, void* user, s32 item, const GridQueryStamp* stamp) -> s32 {
            auto* s = static_cast<NestedSearch*>(user);
            // The null test comes first because a root tree passes no stamp and the mesh then has
            // no root grid items to mark.
            if (stamp != nullptr && !s->mesh->mpRootGridItems[item].visit(*stamp))
                return 0;
            ++s->partCalls;
            return s->mesh->queryPartAll(static_cast<u32>(item), s->shape, nullptr, primitiveHit, s, 0);
        };
        EXPECT_EQ(mesh.queryPartsAll(&all, nullptr, partAll, &every, 0), 0x40);
        EXPECT_EQ(every.partCalls, 2u);
        // Two parts of three primitives each: the hit in the first part must not cut the all form
        // short.
        EXPECT_EQ(every.primitiveCalls, 6u);
    }
}

// ---- the property: every form reports exactly what a scan of all primitive boxes finds ----

using Hit = std::pair<u32, u32>; // part, primitive

struct Search {
    Search(rCollision* m, DvGeometry* s, bool a) : mesh(m), shape(s), any(a) {}
    rCollision* mesh;
    DvGeometry* shape;
    bool any;
    std::set<Hit> hits;
    // The inner callback is told only the primitive's number, so the part being searched is kept
    // here for it.
    u32 part = 0;
};

// Gives the exact answer for one box and serves both the reference scan and the grid callbacks. A
// shape that is neither a box nor a segment is taken as a vertical ray, so a new kind of shape
// needs a case of its own.
bool shapeTouches(DvGeometry* shape, const AabbRecord& box) {
    switch (shape->mType) {
    case GeomType::AABB:
        return isHitAABBAABB(box, static_cast<DvGeomAABB*>(shape)->mAABB);
    case GeomType::LineSegment:
        return isHitAABBSegment(box, static_cast<DvGeomLineSegment*>(shape)->mLineSegment, nullptr);
    default:
        return isHitRayYAABB(static_cast<DvGeomRayY*>(shape)->mRayY, box);
    }
}

// A grid tests no boxes: the callback skips items met before in this query and tests the item box.
bool gridItemPasses(const SbcGridItem* items, s32 item, const GridQueryStamp* stamp, DvGeometry* shape) {
    // No items means that a tree was walked, and a tree has already tested the item's box.
    if (items == nullptr)
        return true;
    // Visiting writes the stamp into the item, so the const of the parameter has to be cast away.
    SbcGridItem& it = const_cast<SbcGridItem&>(items[item]);
    // The visit comes before the box test, so an item that fails the test is marked too and
    // skipped in the other cells that list it.
    return stamp != nullptr && it.visit(*stamp) && shapeTouches(shape, it.box());
}

s32 primitiveFound(void*, void* user, s32 item, const GridQueryStamp* stamp) {
    auto* s = static_cast<Search*>(user);
    // The stamps of the part's own grid are used here, not those of the root grid, which partFound
    // has already checked.
    if (!gridItemPasses(s->mesh->partStructure(s->part)->mpGridItems, item, stamp, s->shape))
        return 0;
    // The insertion fails for a pair already in the set, which turns a double report into a test
    // failure.
    EXPECT_TRUE(s->hits.insert({s->part, static_cast<u32>(item)}).second) << "reported twice";
    return 1;
}

s32 partFound(void*, void* user, s32 item, const GridQueryStamp* stamp) {
    auto* s = static_cast<Search*>(user);
    if (!gridItemPasses(s->mesh->mpRootGridItems, item, stamp, s->shape))
        return 0;
    // Must be set before the inner query starts, because primitiveFound reads it to pick the grid
    // and to label the hit.
    s->part = static_cast<u32>(item);
    return s->any ? s->mesh->queryPartAny(s->part, s->shape, nullptr, primitiveFound, s, 0)
                  : s->mesh->queryPartAll(s->part, s->shape, nullptr, primitiveFound, s, 0);
}

// Works from the description of the mesh alone and uses no loaded data, tree or grid, so an error
// in the loader or in a walk cannot hide in the expected result.
std::set<Hit> bruteForce(const SbcMeshSpec& spec, DvGeometry* shape) {
    std::set<Hit> out;
    for (u32 p = 0; p < spec.parts.size(); ++p)
        for (u32 k = 0;
             k < collision_fixtures::sbcPrimitiveCount(spec, static_cast<u32>(spec.parts[p].size())); ++k)
            if (shapeTouches(shape, collision_fixtures::sbcPrimitiveBox(spec, p, k)))
                out.insert({p, k});
    return out;
}

TEST_F(StaticMeshQueryTest, EveryFormFindsExactlyWhatAScanOfThePrimitiveBoxesFinds) {
    const struct {
        u32 partKind, partLayout, rootKind, rootLayout;
        bool pairFaces;
    } meshes[] = {
        {1, 1, 1, 1, false}, {1, 2, 1, 2, false}, {0, 1, 1, 2, true},
        {1, 2, 2, 1, true},  {2, 1, 1, 1, false}, {2, 1, 2, 1, true},
    };
    // A fixed seed gives the same queries in every run, so the query number in a failure message
    // can be reproduced.
    std::mt19937 rng(84);
    std::uniform_real_distribution<f32> at(-5.0f, 105.0f), size(0.5f, 12.0f);
    for (const auto& m : meshes) {
        SbcMeshSpec spec = clusteredMesh(2000, 8, 9, 100.0f);
        spec.partKind = m.partKind;
        spec.partLayout = m.partLayout;
        spec.rootKind = m.rootKind;
        spec.rootLayout = m.rootLayout;
        spec.pairFaces = m.pairFaces;
        rCollision mesh;
        ASSERT_TRUE(loadBytes(mesh, writeSbc(spec).bytes));
        // Four-wide parts and grids answer vertical rays too.
        const bool rayY = m.partLayout == 1 && m.rootLayout == 1 && m.rootKind != 2;
        for (u32 q = 0; q < 60; ++q) {
            DvGeomAABB box;
            const f32 x = at(rng), y = at(rng), z = at(rng), s = size(rng);
            // The fourth floats hold odd values on purpose: the result must not depend on them.
            box.mAABB = {{x, y, z, 123.0f}, {x + s, y + s * 0.5f, z + s, -9.0f}};
            DvGeomLineSegment segment;
            segment.mLineSegment = {{x, y, z, 0}, {at(rng), at(rng), at(rng), 0}};
            DvGeomRayY down;
            // Alternates rays down and up. The 3 shows again that the size of this number does not
            // matter, only its sign.
            down.mRayY = {{x, y, z, 0}, q % 2 == 0 ? -1.0f : 3.0f};
            std::vector<DvGeometry*> shapes = {&box, &segment};
            // Vertical rays are left out where a grid is walked or where a level is two-wide,
            // since those give no answer to compare with the scan.
            if (rayY && m.partKind != 2)
                shapes.push_back(&down);
            for (DvGeometry* shape : shapes) {
                const std::set<Hit> expected = bruteForce(spec, shape);
                Search all{&mesh, shape, false};
                mesh.queryPartsAll(shape, nullptr, partFound, &all, 0);
                EXPECT_EQ(all.hits, expected) << "query " << q << " shape " << shape->mType;
                Search any{&mesh, shape, true};
                // The callback answers 1 for a hit, so the result is 1 exactly when the scan found
                // something.
                EXPECT_EQ(mesh.queryPartsAny(shape, nullptr, partFound, &any, 0), expected.empty() ? 0 : 1);
                // A grid may finish the cell it found the hit in.
                EXPECT_EQ(any.hits.empty(), expected.empty());
                // With trees at both levels the walk stops at the very first hit.
                if (m.partKind != 2 && m.rootKind != 2) {
                    EXPECT_LE(any.hits.size(), 1u);
                }
                // Which hit an any form finds first is left open; it only has to be one that the
                // scan found as well.
                for (const Hit& h : any.hits)
                    EXPECT_TRUE(expected.count(h));
            }
        }
    }
}

TEST_F(StaticMeshQueryTest, FourWideAndTwoWideLayoutsOfOneSoupAgree) {
    SbcMeshSpec spec = clusteredMesh(2000, 6, 17, 80.0f);
    spec.partLayout = spec.rootLayout = 1;
    rCollision quad;
    ASSERT_TRUE(loadBytes(quad, writeSbc(spec).bytes));
    // Only the layouts change, so both meshes hold the same triangles under the same part and
    // primitive numbers and the hit sets can be compared directly.
    spec.partLayout = spec.rootLayout = 2;
    rCollision pair;
    ASSERT_TRUE(loadBytes(pair, writeSbc(spec).bytes));
    std::mt19937 rng(3);
    std::uniform_real_distribution<f32> at(-5.0f, 85.0f);
    u32 nonEmpty = 0;
    for (u32 q = 0; q < 100; ++q) {
        DvGeomLineSegment segment;
        segment.mLineSegment = {{at(rng), at(rng), at(rng), 0}, {at(rng), at(rng), at(rng), 0}};
        Search a{&quad, &segment, false}, b{&pair, &segment, false};
        quad.queryPartsAll(&segment, nullptr, partFound, &a, 0);
        pair.queryPartsAll(&segment, nullptr, partFound, &b, 0);
        EXPECT_EQ(a.hits, b.hits) << q;
        nonEmpty += a.hits.empty() ? 0 : 1;
    }
    // Two empty sets agree as well, so enough queries have to find something for the comparison to
    // mean anything.
    EXPECT_GT(nonEmpty, 10u);
}

// ---- non-finite data ----

constexpr f32 kNaN = std::numeric_limits<f32>::quiet_NaN();
constexpr f32 kInf = std::numeric_limits<f32>::infinity();

TEST_F(StaticMeshTest, NonFiniteNormalsVerticesAndBoxesAreRefused) {
    const SbcFile good = writeSbc(twoParts());
    {
        rCollision mesh;
        ASSERT_TRUE(loadBytes(mesh, good.bytes));
    }
    // A face starts with its normal and a part with its box, so adding 4 reaches the y of either.
    const size_t face5 = good.facesAt + 32 * 5, part1 = good.partsAt + 80;
    const size_t vertex4 = good.verticesAt + 16 * 4;
    struct Case {
        const char* what;
        size_t at; // the float replaced
        f32 value;
        const char* named; // in the refusal's line
    };
    std::vector<Case> cases;
    // Each of the three values needs its own try: a comparison with NaN is false, so a plain range
    // check written the wrong way round would let it through.
    for (f32 bad : {kNaN, kInf, -kInf}) {
        cases.push_back({"face 5 normal y", face5 + 4, bad, "the normal of face 5 is not finite"});
        cases.push_back({"face 0 normal x", good.facesAt, bad, "the normal of face 0 is not finite"});
        cases.push_back({"face 5 normal z", face5 + 8, bad, "the normal of face 5 is not finite"});
        cases.push_back({"vertex 4 x", vertex4, bad, "vertex 4 is not finite"});
        cases.push_back({"vertex 4 z", vertex4 + 8, bad, "vertex 4 is not finite"});
        cases.push_back({"part 1 box min y", part1 + 4, bad, "the box of part 1 is not finite"});
        cases.push_back({"mesh box min z", 48 + 8, bad, "its box is not finite"});
        cases.push_back({"mesh box max z", 64 + 8, bad, "its box is not finite"});
    }
    for (const Case& c : cases) {
        std::vector<u8> bytes = good.bytes;
        putF(bytes, c.at, c.value);
        rCollision mesh;
        // Stands before the load and is new for each case, so it holds the messages of this load
        // only.
        LogCapture log;
        EXPECT_FALSE(loadBytes(mesh, bytes)) << c.what << " " << c.value;
        // Exactly one line names the fault: the refusal says which record is bad, and says it
        // once.
        EXPECT_EQ(log.count(c.named), 1u) << c.what << " " << c.value;
        expectEmpty(mesh);
    }
    // Finite but past the coordinate bound, a normal or a point overflows inside the casts; a box
    // needs only be finite (an empty mesh's lies at the float maximum), and the bound itself loads.
    const struct {
        // The values just past the bound are refused on either side, while plus and minus the
        // bound itself load. The boxes go up to 3.4e38 and still load, because they are not held
        // to the bound.
        const char* what;
        size_t at;
        f32 value;
        bool loads;
    } huge[] = {
        {"face 5 normal y", face5 + 4, 3e38f, false},
        {"face 0 normal x", good.facesAt, -1.0001e8f, false},
        {"vertex 4 x", vertex4, 3.4e38f, false},
        {"vertex 4 z", vertex4 + 8, -1.0001e8f, false},
        {"vertex 4 x at the bound", vertex4, kCoordinateBound, true},
        {"vertex 4 z at minus the bound", vertex4 + 8, -kCoordinateBound, true},
        {"part 1 box min y", part1 + 4, -3e38f, true},
        {"mesh box max z", 64 + 8, 3.4e38f, true},
    };
    for (const auto& c : huge) {
        std::vector<u8> bytes = good.bytes;
        putF(bytes, c.at, c.value);
        rCollision mesh;
        LogCapture log;
        EXPECT_EQ(loadBytes(mesh, bytes), c.loads) << c.what;
        // The message must appear for a refusal and stay away for a file that loads, so this also
        // shows that the load failed for the expected reason.
        EXPECT_EQ(log.count("is not finite or is past 1e8"), c.loads ? 0u : 1u) << c.what;
    }
    // The reported case: face 5's normal (-0.82, NaN, 0.38).
    std::vector<u8> bytes = good.bytes;
    putF(bytes, face5, -0.82f);
    putF(bytes, face5 + 4, kNaN);
    putF(bytes, face5 + 8, 0.38f);
    rCollision mesh;
    EXPECT_FALSE(loadBytes(mesh, bytes));
    expectEmpty(mesh);
    // The fourth word of a vertex is padding, never read: anything there still loads.
    bytes = good.bytes;
    putF(bytes, vertex4 + 12, kNaN);
    EXPECT_TRUE(loadBytes(mesh, bytes));
}

// One floor square of two faces at y = 0 over (0, 0)-(4, 4), registered in a system of its own.
struct FloorBody {
    FloorBody() {
        SbcMeshSpec spec;
        // The two triangles share the diagonal from (0, 4) to (4, 0) in x and z. The casts at (1,
        // 1) come down on the first of them, as 1 + 1 is less than 4.
        spec.parts = {
            {{{{0, 0, 0, 0}, {0, 0, 4, 0}, {4, 0, 0, 0}}}, {{{0, 0, 4, 0}, {4, 0, 4, 0}, {4, 0, 0, 0}}}}};
        spec.rootKind = 3;
        // Kept after the load so that a test can change single bytes of the same file and look up
        // its offsets.
        file = writeSbc(spec);
        loaded = loadBytes(mesh, file.bytes);
        // Runs whether or not the load succeeded, so a test has to check the loaded flag before it
        // casts.
        system.mpSbcArray->registerSbc(&mesh, 1, 0, true, 0);
    }
    SbcFile file;
    sCollision system;
    rCollision mesh;
    sCollision::Param param;
    bool loaded = false;
};

TEST(StaticMeshCastTest, FiniteFloorHitsWhereItLies) {
    FloorBody w;
    ASSERT_TRUE(w.loaded);
    // Runs from y = 1 to y = -1 and crosses the floor halfway. The distance of a segment cast is
    // this fraction, 0.5, and not the length of 1 travelled.
    const Vector3 down[2] = {{1, 1, 1, 0}, {1, -1, 1, 0}};
    sCollision::TriangleInfo out;
    ASSERT_NE(w.system.castSegment(down, false, &out, &w.param), 0u);
    EXPECT_NEAR(out.mCastDistance, 0.5f, 1e-5f);
    EXPECT_NEAR(out.mHitPos.y, 0.0f, 1e-5f);

    Vector3 target{1, -3, 1, 0};
    const AabbRecord box{{-0.5f, -0.5f, -0.5f, 0}, {0.5f, 0.5f, 0.5f, 0}};
    // The box is half a unit high, so its centre stops at 0.5 + 0.08 = 0.58 above the floor;
    // coming from y = 3 it has travelled 2.42. Here the distance is a length, unlike that of the
    // segment cast.
    ASSERT_NE(w.system.castBoxQuery(&target, {1, 3, 1, 0}, box, &out, &w.param), 0u);
    // The sweep stops 0.08 short (its widening), the target a further 0.1 back.
    EXPECT_NEAR(out.mCastDistance, 2.42f, 1e-3f);
    EXPECT_NEAR(out.mHitPos.y, 0.08f, 1e-3f);
    // The cast writes the resting place back into target: 3 - 2.42 + 0.1 = 0.68.
    EXPECT_NEAR(target.y, 3.0f - out.mCastDistance + 0.1f, 1e-4f);
}

// Data that turns non-finite after the load (nothing a load lets through) still makes no hit at NaN:
// the casts' range checks fail a NaN time.
TEST(StaticMeshCastTest, NonFiniteDataInMemoryGivesNoHitAtNaN) {
    for (f32 bad : {kNaN, kInf, -kInf}) {
        SCOPED_TRACE(bad);
        {
            FloorBody w;
            ASSERT_TRUE(w.loaded);
            // Changes the loaded mesh directly, since a file with such a normal would not load.
            // All faces are changed, so neither of them can give a sound hit.
            for (u32 f = 0; f < w.mesh.faceCount(); ++f)
                w.mesh.mpFaces[f].mNormal[1] = bad;
            const Vector3 down[2] = {{1, 1, 1, 0}, {1, -1, 1, 0}};
            sCollision::TriangleInfo out;
            // Both values of the flag are tried, as each must turn down the NaN time.
            EXPECT_EQ(w.system.castSegment(down, false, &out, &w.param), 0u);
            EXPECT_EQ(w.system.castSegment(down, true, &out, &w.param), 0u);
        }
        {
            FloorBody w;
            ASSERT_TRUE(w.loaded);
            // Vertex 0 belongs to the first face only, so the second keeps sound data.
            w.mesh.mpVertices[0].y = bad;
            Vector3 target{1, -3, 1, 0};
            const AabbRecord box{{-0.5f, -0.5f, -0.5f, 0}, {0.5f, 0.5f, 0.5f, 0}};
            sCollision::TriangleInfo out;
            // The other face may still stop the box, but only at finite numbers.
            const u32 kind = w.system.castBoxQuery(&target, {1, 3, 1, 0}, box, &out, &w.param);
            if (kind != 0u) {
                EXPECT_TRUE(std::isfinite(out.mCastDistance));
                EXPECT_TRUE(std::isfinite(out.mHitPos.x) && std::isfinite(out.mHitPos.y) &&
                            std::isfinite(out.mHitPos.z));
            }
            // Checked with or without a hit, because the cast may write to target in either case.
            EXPECT_TRUE(std::isfinite(target.x) && std::isfinite(target.y) && std::isfinite(target.z));
        }
    }
}

TEST(StaticMeshCastTest, OneNonFiniteVertexIsRefusedAtLoad) {
    FloorBody finite;
    ASSERT_TRUE(finite.loaded);
    for (f32 bad : {kNaN, kInf, -kInf}) {
        std::vector<u8> bytes = finite.file.bytes;
        // The y of vertex 2: one bad float among six vertices is enough to refuse the file.
        putF(bytes, finite.file.verticesAt + 16 * 2 + 4, bad);
        rCollision mesh;
        EXPECT_FALSE(loadBytes(mesh, bytes)) << bad;
        expectEmpty(mesh);
    }
}

} // namespace static_mesh_test
