/*
 * Registers small meshes in a table of static bodies and checks, after each change, which tree
 * holds the leaf of the body or of a part. A body without a matrix has its leaf in the local tree
 * of its group; a still move takes it to the still tree and continued motion to the moving tree,
 * while parts have still and moving trees of their own. The tree kinds read back as -1, 0 and 1 in
 * that order. Further tests cover world boxes, box placement, the queued registration and the
 * reset of the collision system.
 */
#include "engine/collision/static_bodies.h"
#include "engine/core/stream/dv_memory_stream.h"
#include "tests/fixtures/collision/sbc_writer.h"

#include <gtest/gtest.h>

#include <vector>

namespace static_bodies_test {

using collision_fixtures::SbcMeshSpec;
using collision_fixtures::SoupTriangle;
using Sbc = sCollision::Sbc;

// Lies flat at y = 0 with legs of length 1 along x and z, so three of them at 0, 10 and 20 give a
// mesh box of 0 to 21 on x, 0 on y and 0 to 1 on z.
SoupTriangle unitTriangle(f32 x) {
    return {{{x, 0, 0, 0}, {x + 1, 0, 0, 0}, {x, 0, 1, 0}}};
}

// Three parts at x = 0, 10 and 20 (boxes 1 x 0 x 1), or none.
struct Mesh {
    explicit Mesh(u32 parts = 3) {
        SbcMeshSpec spec;
        for (u32 p = 0; p < parts; ++p)
            spec.parts.push_back({unitTriangle(10.0f * static_cast<f32>(p))});
        // Root kind 3 stores no structure over the parts; only a mesh of several parts gets the
        // root tree of kind 1.
        spec.rootKind = parts > 1 ? 1 : 3;
        const std::vector<u8> bytes = collision_fixtures::writeSbc(spec).bytes;
        // The bytes and the stream both end with this constructor, so the mesh has to hold its own
        // copy of what it loads.
        DvMemoryStream in(const_cast<u8*>(bytes.data()), static_cast<u32>(bytes.size()),
                          DvMemoryStream::kModeReadable);
        loaded = mesh.load(&in);
    }
    rCollision mesh;
    bool loaded = false;
};

Matrix44 translation(f32 x, f32 y, f32 z) {
    Matrix44 m;
    for (u32 i = 0; i < 4; ++i)
        m.m[i][i] = 1.0f;
    // The offset goes in the last row: points are row vectors, multiplied from the left.
    m.m[3][0] = x;
    m.m[3][1] = y;
    m.m[3][2] = z;
    return m;
}

void expectBox(const AabbRecord& box, f32 x0, f32 y0, f32 z0, f32 x1, f32 y1, f32 z1) {
    EXPECT_FLOAT_EQ(box.minpos.x, x0);
    EXPECT_FLOAT_EQ(box.minpos.y, y0);
    EXPECT_FLOAT_EQ(box.minpos.z, z0);
    EXPECT_FLOAT_EQ(box.maxpos.x, x1);
    EXPECT_FLOAT_EQ(box.maxpos.y, y1);
    EXPECT_FLOAT_EQ(box.maxpos.z, z1);
}

TEST(StaticBodiesTest, DuplicatesAndSlotReuse) {
    Mesh m;
    ASSERT_TRUE(m.loaded);
    sCollision::cSbcArrayBP table;
    // With false as the fourth argument a registration may return the body that already stands for
    // the same mesh, as the next call does; with true it makes a new body even for a mesh already
    // registered.
    const u32 first = table.registerSbc(&m.mesh, 3, 0, false, 0);
    EXPECT_EQ(table.registerSbc(&m.mesh, 3, 0, false, 0), first);
    EXPECT_EQ(table.body(first)->mRegistCount, 1u);
    const u32 second = table.registerSbc(&m.mesh, 3, 0, true, 0);
    EXPECT_NE(second, first);
    EXPECT_EQ(table.getLength(), 2u);
    EXPECT_EQ(table.mLocalBodyTree[0].leafCount(), 2u);
    // Release takes the leaf out of the tree and leaves the slot free for the next registration,
    // which gets the old index back with the new type and group.
    table.body(first)->release();
    EXPECT_EQ(table.mLocalBodyTree[0].leafCount(), 1u);
    EXPECT_EQ(table.registerSbc(&m.mesh, 4, 2, true, 0), first);
    EXPECT_EQ(table.body(first)->mFilter.mScrType, 4u);
    EXPECT_EQ(table.mLocalBodyTree[2].leafCount(), 1u);
    EXPECT_EQ(table.body(first)->mIndex, first);
}

TEST(StaticBodiesTest, APartlessMeshKeepsItsBodyLeafAndPartsOwnMatrixDropsIt) {
    Mesh none(0);
    ASSERT_TRUE(none.loaded);
    Mesh three;
    sCollision::cSbcArrayBP table;
    // With no parts, the number of parts with leaves of their own equals the number of parts at
    // once, 0 and 0. The body leaf must stay all the same.
    const u32 a = table.registerSbc(&none.mesh, 1, 0, true, 1);
    EXPECT_EQ(table.body(a)->mPartNum, 0u);
    EXPECT_NE(table.body(a)->mpBodyLeaf, nullptr);
    // The last argument 1 gives each part its own leaf from the start. Three of three then have
    // one, so the body leaf would only cover them twice.
    const u32 b = table.registerSbc(&three.mesh, 1, 0, true, 1);
    const Sbc* body = table.body(b);
    EXPECT_EQ(body->mpBodyLeaf, nullptr);
    EXPECT_EQ(body->mOwnLeafPartNum, 3u);
    EXPECT_EQ(table.mStillPartTree[0].leafCount(), 3u);
    for (u32 p = 0; p < 3; ++p)
        EXPECT_EQ(body->part(p)->mPartTreeKind, 0);
    // The one leaf left here is that of the partless body.
    EXPECT_EQ(table.mLocalBodyTree[0].leafCount(), 1u);
}

TEST(StaticBodiesTest, PartMovesAndResetsTouchOnlyThatPartAndRestoreTheBodyLeaf) {
    Mesh m;
    sCollision::cSbcArrayBP table;
    Sbc* body = table.body(table.registerSbc(&m.mesh, 1, 0, true, 0));
    const Matrix44 moved = translation(0, 5, 0);
    // True places the part as still, whatever matrix it had before. Parts 0 and 2 get no leaf, so
    // the body leaf must remain to cover them.
    table.applyPartMove(body, body->part(1), true, moved);
    EXPECT_EQ(table.mStillPartTree[0].leafCount(), 1u);
    EXPECT_EQ(body->part(0)->mpPartLeaf, nullptr);
    EXPECT_EQ(body->part(1)->mPartTreeKind, 0);
    EXPECT_NE(body->mpBodyLeaf, nullptr);
    // Moving on: the move matrix lets one changed matrix pass as still, the next one moves.
    table.applyPartMove(body, body->part(1), false, translation(0, 6, 0));
    EXPECT_EQ(body->part(1)->mPartTreeKind, 0);
    table.applyPartMove(body, body->part(1), false, translation(0, 7, 0));
    EXPECT_EQ(table.mStillPartTree[0].leafCount(), 0u);
    EXPECT_EQ(table.mMovingPartTree[0].leafCount(), 1u);
    EXPECT_EQ(body->part(1)->mPartTreeKind, 1);
    table.applyPartReset(body, body->part(1));
    EXPECT_EQ(table.mMovingPartTree[0].leafCount(), 0u);
    EXPECT_EQ(body->part(1)->mPartTreeKind, -1);

    // Every part own: the body leaf goes, and one reset brings it back to the local tree.
    for (u32 p = 0; p < 3; ++p)
        table.applyPartMove(body, body->part(p), true, moved);
    EXPECT_EQ(body->mpBodyLeaf, nullptr);
    EXPECT_EQ(table.mLocalBodyTree[0].leafCount(), 0u);
    // Part 2 now has no leaf of its own, so the body leaf has to return to cover it. The body
    // itself was never moved, which is why its kind is -1.
    table.applyPartReset(body, body->part(2));
    EXPECT_NE(body->mpBodyLeaf, nullptr);
    EXPECT_EQ(body->mBodyTreeKind, -1);
    EXPECT_EQ(table.mLocalBodyTree[0].leafCount(), 1u);
    // An inactive part refuses a matrix.
    body->part(0)->mFlgActive = 0;
    EXPECT_EQ(body->part(0)->setMatrix(&moved, true), 7u);
}

TEST(StaticBodiesTest, BodyMovesResetThePartsAndPickTheTreeByMotion) {
    Mesh m;
    sCollision::cSbcArrayBP table;
    Sbc* body = table.body(table.registerSbc(&m.mesh, 1, 0, true, 0));
    // Gives a part its own matrix first, so that the body move has something to reset.
    table.applyPartMove(body, body->part(0), true, translation(0, 5, 0));
    table.applyBodyMove(body, true, translation(1, 0, 0));
    EXPECT_EQ(body->part(0)->mMoveMatrix.mFlgHasMatrix, 0);
    EXPECT_EQ(table.mStillPartTree[0].leafCount(), 0u);
    EXPECT_EQ(body->mBodyTreeKind, 0);
    EXPECT_EQ(table.mStillBodyTree[0].leafCount(), 1u);
    EXPECT_EQ(table.mLocalBodyTree[0].leafCount(), 0u);
    table.applyBodyMove(body, false, translation(2, 0, 0));
    EXPECT_EQ(body->mBodyTreeKind, 0);
    // The second changed matrix in a row counts as motion. The boxes are 2 to 23 before and 3 to
    // 24 after, so the leaf spans 2 to 24 on x.
    table.applyBodyMove(body, false, translation(3, 0, 0));
    EXPECT_EQ(body->mBodyTreeKind, 1);
    EXPECT_EQ(table.mMovingBodyTree[0].leafCount(), 1u);
    EXPECT_EQ(table.mStillBodyTree[0].leafCount(), 0u);
    // The leaf holds the world box of both transforms.
    expectBox(body->mpBodyLeaf->mAABB, 2, 0, 0, 24, 0, 1);

    // Regrouped, the leaf moves to the moving tree of the new group.
    body->setGroupMask(1u << 5);
    // The group index is the position of the bit set in the mask.
    EXPECT_EQ(body->mFilter.mScrGroupIndex, 5);
    EXPECT_EQ(table.mMovingBodyTree[0].leafCount(), 0u);
    EXPECT_EQ(table.mMovingBodyTree[5].leafCount(), 1u);
    EXPECT_EQ(body->mBodyTreeKind, 1);
    expectBox(body->mpBodyLeaf->mAABB, 0, 0, 0, 21, 0, 1);

    // The leaf goes to the local tree of the present group, 5, not to that of group 0, where the
    // body was registered.
    table.applyBodyReset(body);
    EXPECT_EQ(body->mMoveMatrix.mFlgHasMatrix, 0);
    EXPECT_EQ(body->mBodyTreeKind, -1);
    EXPECT_EQ(table.mMovingBodyTree[5].leafCount(), 0u);
    EXPECT_EQ(table.mLocalBodyTree[5].leafCount(), 1u);
    expectBox(body->mpBodyLeaf->mAABB, 0, 0, 0, 21, 0, 1);
}

TEST(StaticBodiesTest, WorldBoxesOfPartsGrowByOneAndBodiesDoNot) {
    Mesh m;
    sCollision::cSbcArrayBP table;
    Sbc* body = table.body(table.registerSbc(&m.mesh, 1, 0, true, 0));
    AabbRecord box;
    // False means that the body has no matrix, yet the box is still filled, with the untransformed
    // mesh box.
    EXPECT_FALSE(body->getWorldAABB(&box, false));
    expectBox(box, 0, 0, 0, 21, 0, 1);
    table.applyPartMove(body, body->part(1), true, translation(0, 5, 0));
    ASSERT_TRUE(body->part(1)->getWorldAABB(&box));
    // Part 1 spans 10 to 11 on x and is flat at y = 5 after the move; one unit on each side gives
    // 9 to 12, 4 to 6 and -1 to 2.
    expectBox(box, 9, 4, -1, 12, 6, 2);
    table.applyBodyMove(body, true, translation(0, 0, 3));
    ASSERT_TRUE(body->getWorldAABB(&box, false));
    expectBox(box, 0, 0, 3, 21, 0, 4);
}

TEST(StaticBodiesTest, PlacingABoxScalesHalfExtentsButNotTheCentre) {
    const AabbRecord box{{0, 0, 0, 0}, {2, 2, 2, 0}};
    const struct {
        Matrix44 m;
        f32 x0, x1, y0, y1;
    } cases[] = {
        {translation(5, 0, 0), 5, 7, 0, 2},
        {[] {
             Matrix44 s = translation(0, 0, 0);
             // The centre stays at 1 while the half extent grows from 1 to 2, hence -1 to 3.
             s.m[0][0] = 2.0f;
             return s;
         }(),
         -1, 3, 0, 2},
        {[] {
             // A quarter turn about z: x goes to y.
             Matrix44 r = translation(0, 0, 0);
             // The centre (1, 1) turns to (-1, 1) and the half extents stay 1, hence -2 to 0 on x
             // and 0 to 2 on y.
             r.m[0][0] = 0;
             r.m[0][1] = 1;
             r.m[1][0] = -1;
             r.m[1][1] = 0;
             return r;
         }(),
         -2, 0, 0, 2},
    };
    for (const auto& c : cases) {
        const AabbRecord placed = placeBox(box, c.m);
        EXPECT_FLOAT_EQ(placed.minpos.x, c.x0);
        EXPECT_FLOAT_EQ(placed.maxpos.x, c.x1);
        EXPECT_FLOAT_EQ(placed.minpos.y, c.y0);
        EXPECT_FLOAT_EQ(placed.maxpos.y, c.y1);
        EXPECT_EQ(placed.minpos.w, 0.0f);
    }
}

TEST(StaticBodiesTest, ClearTreesAndTheQueuedRegistration) {
    Mesh m;
    sCollision::cSbcArrayBP table;
    sCollision::cSbcRegistReserveInfo record;
    // Starts at a value the table cannot return here, so that the 0 read later proves the index
    // was written.
    u32 index = 99;
    record.mpResource = &m.mesh;
    record.mpResultIndex = &index;
    record.mType = 8;
    record.mGroup = 3;
    table.applyRegistration(record);
    EXPECT_EQ(index, 0u);
    // The cleared resource marks the record as used up.
    EXPECT_EQ(record.mpResource, nullptr);
    EXPECT_EQ(table.body(0)->mFilter.mScrGroupIndex, 3);
    EXPECT_EQ(table.mLocalBodyTree[3].leafCount(), 1u);
    table.body(0)->release();
    table.clearTrees();
    for (u32 g = 0; g < 32; ++g)
        EXPECT_FALSE(table.mLocalBodyTree[g].hasRoot());
}

} // namespace static_bodies_test

namespace static_bodies_test {

TEST(StaticBodiesTest, TheCollisionSystemOwnsTheTableAndItsResetReleasesEveryBody) {
    Mesh m;
    sCollision system;
    ASSERT_NE(system.mpSbcArray, nullptr);
    sCollision::cSbcArrayBP& table = *system.mpSbcArray;
    // The first body fills the still part tree of group 0 and the second the local tree of group
    // 4, so the reset has leaves of both sorts to drop.
    table.registerSbc(&m.mesh, 1, 0, true, 1);
    table.registerSbc(&m.mesh, 1, 4, true, 0);
    EXPECT_EQ(table.mStillPartTree[0].leafCount(), 3u);
    system.reset();
    // The table owns its bodies: the reset deletes them and frees its storage.
    EXPECT_EQ(table.getLength(), 0u);
    EXPECT_EQ(table.getCapacity(), 0u);
    EXPECT_EQ(system.getSbcResource(0), nullptr);
    EXPECT_FALSE(table.mStillPartTree[0].hasRoot());
    EXPECT_FALSE(table.mLocalBodyTree[4].hasRoot());
}

} // namespace static_bodies_test
