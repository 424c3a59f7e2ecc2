/*
 * Checks the parts that scroll collision is built from, without starting a collision system: the
 * type and group filter, the current, middle and previous matrices with their inverses, the owner
 * link and the class records. The filter's setters derive group mask and bit index from each
 * other, and its properties write through them. A move matrix answers setMatrix with a state
 * change judged against the calls before it, so the order of calls inside those tests is part of
 * what they check.
 */
#include "engine/collision/collision_system.h"
#include "engine/collision/scroll_filters.h"
#include "engine/core/math/vector_math.h"
#include "engine/core/reflection/property_list.h"
#include "engine/geometry/dynamic_bvh.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using nCollision::cScrCollisionMoveMatrix;
using nCollision::cScrCommonFilter;

TEST(ScrCommonFilterTest, SettersKeepMaskAndIndexInStep) {
    // An index below 32 selects its bit: 5 gives 0x20. For 32 and 200 the mask falls back to 1,
    // yet the index stays as given.
    const struct {
        u8 index;
        u32 mask;
    } indices[] = {{5, 0x20}, {0, 1}, {31, 0x80000000u}, {32, 1}, {200, 1}};
    for (const auto& c : indices) {
        cScrCommonFilter f;
        f.setGroupIndex(c.index);
        EXPECT_EQ(f.mScrGroupMask, c.mask) << int(c.index);
        EXPECT_EQ(f.mScrGroupIndex, c.index);
    }
    // A mask is cut down to its lowest set bit, so 0x30 keeps 0x10 and gives index 4. Zero has no
    // bit to keep and becomes group 0 with mask 1.
    const struct {
        u32 mask;
        u8 index;
        u32 kept;
    } masks[] = {{0x30, 4, 0x10}, {0, 0, 1}, {0x80000000u, 31, 0x80000000u}, {0xFFFFFFFFu, 0, 1}};
    for (const auto& c : masks) {
        cScrCommonFilter f;
        f.setGroupMask(c.mask);
        EXPECT_EQ(f.mScrGroupIndex, c.index) << std::hex << c.mask;
        EXPECT_EQ(f.mScrGroupMask, c.kept) << std::hex << c.mask;
    }
}

TEST(ScrCommonFilterTest, NewFilterAssignAndMatch) {
    cScrCommonFilter f;
    EXPECT_EQ(f.mScrType, 0xFFFFFFFFu);
    EXPECT_EQ(f.mScrGroupMask, 1u);
    EXPECT_EQ(f.mScrGroupIndex, 0);
    cScrCommonFilter g;
    g.mScrType = 6;
    g.setGroupIndex(7);
    f.assign(g);
    EXPECT_EQ(f.mScrType, 6u);
    EXPECT_EQ(f.mScrGroupMask, 0x80u);
    EXPECT_EQ(f.mScrGroupIndex, 7);
    // Type and group must both share a bit: 6 holds bits 1 and 2, so type 2 matches and type 1
    // does not, and 0x40 misses the group 0x80.
    EXPECT_TRUE(f.isMatch(2, 0x80));
    EXPECT_FALSE(f.isMatch(1, 0x80));
    EXPECT_FALSE(f.isMatch(2, 0x40));
}

TEST(ScrCommonFilterTest, PropertiesWriteThroughTheSetters) {
    cScrCommonFilter f;
    DvPropertyList list;
    f.registerProperties(&list);
    ASSERT_NE(list.findByName("mScrType"), nullptr);
    DvProperty* mask = list.findByName("ScrGroup");
    DvProperty* index = list.findByName("ScrGroup(Index)");
    ASSERT_NE(mask, nullptr);
    ASSERT_NE(index, nullptr);
    mask->setU32(0x30);
    EXPECT_EQ(index->getU32(), 4u);
    index->setU32(9);
    EXPECT_EQ(mask->getU32(), 0x200u);

    DvPropertyList named;
    DvProperty* last = f.addPropertiesNamed(&named, &f, "ScrollType", "ScrollGroup", "ScrollGroupIndex");
    // The entry returned is the last one added, the index; writing 3 to it sets the mask to 8.
    ASSERT_NE(last, nullptr);
    EXPECT_STREQ(last->mName, "ScrollGroupIndex");
    EXPECT_EQ(last->type(), static_cast<u32>(PropertyType::U8));
    last->setU8(3);
    EXPECT_EQ(f.mScrGroupMask, 8u);
    EXPECT_NE(named.findByName("ScrollType"), nullptr);
    EXPECT_TRUE(named.findByName("ScrollGroup")->hasAttribute(PropertyAttribute::Bookkeeping));
}

Matrix44 translation(f32 x, f32 y, f32 z) {
    Matrix44 m = identityMatrix();
    m.m[3][0] = x;
    m.m[3][1] = y;
    m.m[3][2] = z;
    return m;
}

bool sameMatrix(const Matrix44& a, const Matrix44& b, f32 tolerance) {
    for (u32 r = 0; r < 4; ++r)
        for (u32 c = 0; c < 4; ++c)
            if (std::fabs(a.m[r][c] - b.m[r][c]) > tolerance)
                return false;
    return true;
}

TEST(MoveMatrixTest, TransitionsThroughStationaryAndMoving) {
    cScrCollisionMoveMatrix mm;
    const Matrix44 a = translation(1, 2, 3), b = translation(4, 5, 6), c = translation(7, 8, 9);
    // The third argument makes the first matrix count as still although stationary is passed as
    // false; the clearing test below passes false for both and gets kMoveMatrixFirstMoving.
    EXPECT_EQ(mm.setMatrix(&a, false, true), nCollision::kMoveMatrixFirstStationary);
    EXPECT_EQ(mm.mFlgStationaryOnce, 0);
    EXPECT_EQ(mm.mpMatrix[1], mm.mpMatrix[0]);
    EXPECT_EQ(mm.setMatrix(&a, false, true), nCollision::kMoveMatrixUnchanged);
    EXPECT_EQ(mm.setMatrix(&b, false, true), nCollision::kMoveMatrixStartedMoving);
    EXPECT_NE(mm.mpMatrix[0], mm.mpMatrix[1]);
    EXPECT_NE(mm.mpMatrix[1], mm.mpMatrix[2]);
    EXPECT_NE(mm.mpMatrix[0], mm.mpMatrix[2]);
    EXPECT_TRUE(sameMatrix(*mm.mpMatrix[2], a, 0.0f));
    EXPECT_TRUE(sameMatrix(*mm.mpMatrix[0], b, 0.0f));
    // The middle matrix lies halfway between a and b: (1 + 4) / 2 = 2.5 in x.
    EXPECT_TRUE(sameMatrix(*mm.mpMatrix[1], translation(2.5f, 3.5f, 4.5f), 1e-6f));
    // Unchanged refers to the state here, not the matrix: it was moving and still is. Passing c a
    // second time ends the motion, and the three slots then point at one matrix.
    EXPECT_EQ(mm.setMatrix(&c, false, true), nCollision::kMoveMatrixUnchanged);
    EXPECT_TRUE(sameMatrix(*mm.mpMatrix[2], b, 0.0f));
    EXPECT_EQ(mm.setMatrix(&c, false, true), nCollision::kMoveMatrixStopped);
    EXPECT_EQ(mm.mpMatrix[1], mm.mpMatrix[0]);
    EXPECT_EQ(mm.mpMatrix[2], mm.mpMatrix[0]);
    EXPECT_EQ(mm.mpInvMatrix[2], mm.mpInvMatrix[0]);
    EXPECT_FALSE(mm.ownsSlot(1) || mm.ownsSlot(2));
}

TEST(MoveMatrixTest, ClearingReportsThePreviousState) {
    const Matrix44 a = translation(1, 0, 0), b = translation(2, 0, 0);
    cScrCollisionMoveMatrix fresh;
    EXPECT_EQ(fresh.setMatrix(nullptr, false, false), nCollision::kMoveMatrixUnchanged);
    EXPECT_EQ(fresh.mFlgHasMatrix, 0);

    cScrCollisionMoveMatrix still;
    still.setMatrix(&a, true, false);
    // The answer names the state being left, and slot 0 goes back to the shared identity, which
    // the object does not own.
    EXPECT_EQ(still.setMatrix(nullptr, false, false), nCollision::kMoveMatrixClearedStationary);
    EXPECT_EQ(still.mpMatrix[0], &nCollision::sharedIdentityMatrix());

    cScrCollisionMoveMatrix moving;
    EXPECT_EQ(moving.setMatrix(&a, false, false), nCollision::kMoveMatrixFirstMoving);
    moving.setMatrix(&b, false, false);
    EXPECT_EQ(moving.setMatrix(nullptr, false, false), nCollision::kMoveMatrixClearedMoving);
    EXPECT_EQ(moving.mFlgStationary, 1);
    for (u32 s = 0; s < 3; ++s)
        EXPECT_FALSE(moving.ownsSlot(s));
}

TEST(MoveMatrixTest, InverseOfRigidAndScaledMatrices) {
    const Matrix44 t = translation(3, -4, 5);
    const Matrix44 inv = nCollision::moveMatrixInverse(t);
    EXPECT_TRUE(sameMatrix(inv, translation(-3, 4, -5), 0.0f));

    // A quarter turn about y: the inverse turns back.
    Matrix44 turn = identityMatrix();
    turn.m[0][0] = 0, turn.m[0][2] = -1, turn.m[2][0] = 1, turn.m[2][2] = 0;
    EXPECT_TRUE(sameMatrix(nCollision::moveMatrixInverse(turn), transpose(turn), 0.0f));

    // Scaled: the general inverse, so M times its inverse is the identity.
    Matrix44 scaled = multiply(turn, translation(1, 2, 3));
    // Scaling rows 0 and 1 makes the transpose wrong as an inverse. The translation in row 3 is
    // left as it was.
    for (u32 c = 0; c < 3; ++c) {
        scaled.m[0][c] *= 2.0f;
        scaled.m[1][c] *= 0.5f;
    }
    cScrCollisionMoveMatrix mm;
    mm.setMatrix(&scaled, true, false);
    EXPECT_TRUE(sameMatrix(multiply(*mm.mpMatrix[0], *mm.mpInvMatrix[0]), identityMatrix(), 1e-5f));
}

TEST(OwnerSystemTest, ValidityFollowsTheRegisteredOwner) {
    struct Owner : DvObject {
        bool alive = true;
        bool isAlive() override { return alive; }
    };
    nCollisionUtil::cOwnerSystem link;
    EXPECT_TRUE(link.isOwnerValid());
    Owner owner;
    link.registOwner(&owner);
    EXPECT_TRUE(link.isOwnerValid());
    link.registOwner(nullptr);
    EXPECT_EQ(link.mpOwner, &owner);
    owner.alive = false;
    EXPECT_FALSE(link.isOwnerValid());
    owner.alive = true;
    link.clearOwner();
    // clearOwner leaves the registered mark set, so the link reads as one that lost its owner and
    // is invalid, while a link that never had one is valid.
    EXPECT_TRUE(link.mRegistOwner);
    EXPECT_FALSE(link.isOwnerValid());
}

TEST(CollisionClassesTest, RecordsHangUnderTheirParents) {
    EXPECT_EQ(sCollision::sDTI.parent(), &cSystem::sDTI);
    EXPECT_EQ(sCollision::cSbcMoveMatrix::sDTI.parent(), &nCollision::cScrCollisionMoveMatrix::sDTI);
    EXPECT_FALSE(nCollision::cAllocaterIntermediate::sDTI.isCreatable());
    EXPECT_STREQ(nCollisionUtil::cOwnerSystem::sDTI.name(), "nCollisionUtil::cOwnerSystem");
    DvObject* made = sCollision::cSystemInitializeParam::sDTI.newInstance();
    ASSERT_NE(made, nullptr);
    // The cast holds because the record of this very class made the object; the caller has to
    // delete it.
    EXPECT_EQ(static_cast<sCollision::cSystemInitializeParam*>(made)->mColliderGroupNum, 8u);
    delete made;
}

} // namespace
