/*
 * Checks the collision system: its start values, the scratch shapes, how a hit is sorted by its
 * normal and attribute, the angle limits, the origin shift and the queued requests. The fixture
 * builds one system for a test, which also sets the global instance pointer; the parameter tests
 * do without the fixture and build a system only where they need one. Requests are queued on the
 * calling thread's slot and counted by kind, move drains them, and reset drops them together with
 * the queues' storage.
 */
#include "engine/collision/collision_system.h"
#include "engine/core/reflection/property_list.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <thread>

namespace {

// One live system for a test, gone (and the instance pointer cleared) at its end.
struct SystemFixture : ::testing::Test {
    std::unique_ptr<sCollision> system{new sCollision()};
};

using CollisionSystemTest = SystemFixture;

TEST_F(CollisionSystemTest, ConstructionSetsTheInstanceAndTheStartValues) {
    EXPECT_EQ(sCollision::spInstance, system.get());
    EXPECT_TRUE(system->isThreadSafe());
    EXPECT_FALSE(system->isMultiThreadUpdate());
    EXPECT_EQ(system->mDefaultAttribute, 0x3FFFFFFFu);
    EXPECT_FLOAT_EQ(system->mFloorAngle, 60.0f);
    EXPECT_FLOAT_EQ(system->mSlopeAngle, 80.0f);
    EXPECT_FLOAT_EQ(system->mCeilingAngle, -10.0f);
    // The limits are the angles turned into values of a normal's y. Floor and slope use the
    // cosine, 0.5 for 60 degrees and about 0.174 for 80, and the ceiling uses the sine, about
    // -0.174 for -10.
    EXPECT_NEAR(system->mFloorLimit, 0.5f, 1e-6f);
    EXPECT_NEAR(system->mSlopeLimit, std::cos(80.0 * M_PI / 180.0), 1e-6);
    EXPECT_NEAR(system->mCeilingLimit, std::sin(-10.0 * M_PI / 180.0), 1e-6);
    EXPECT_EQ(system->mForcedFloorMask, 0u);
    EXPECT_EQ(system->mForcedSlopeMask, 0x80000000u);
    EXPECT_EQ(system->mForcedWallMask, 0u);
    EXPECT_FLOAT_EQ(system->mPushTolerance[0], 0.0625f);
    EXPECT_FLOAT_EQ(system->mPushTolerance[1], 0.001f);
    for (u32 slot = 0; slot < sCollision::kSlotCount; ++slot) {
        EXPECT_EQ(system->mHitCount[slot], 0u);
        EXPECT_EQ(system->mFirstSelector[slot], 2u);
        EXPECT_EQ(system->mSecondSelector[slot], 0u);
    }
    EXPECT_FLOAT_EQ(system->mHorizontalReach, 15.0f);
    EXPECT_FLOAT_EQ(system->mReachLimit, 5.0f);
    EXPECT_FLOAT_EQ(system->mFineEpsilon, 0.001f);
    EXPECT_FLOAT_EQ(system->mVeryFineEpsilon, 0.00001f);
    EXPECT_EQ(system->mSbcLimit, 256u);
    EXPECT_EQ(system->mFlgColliderPass, 1);
    EXPECT_FLOAT_EQ(system->mSegmentLengthLimit, 9000000.0f);
    EXPECT_EQ(system->blockPool().blockNum(), 157u);
    // This destroys the system through the unique_ptr. system->reset() in other tests is the
    // system's own method and leaves it alive.
    system.reset();
    EXPECT_EQ(sCollision::spInstance, nullptr);
}

TEST_F(CollisionSystemTest, ScratchShapesHaveTheirKindAndMarginPerCopyAndSlot) {
    // Copy k of slot s is element k * 41 + s: distinct objects for every pair.
    EXPECT_EQ(&system->scratchSphere(1, 0), &system->scratchSphere(0, 40) + 1);
    // Elements 1 and 41: swapping copy and slot must lead to another object.
    EXPECT_NE(&system->scratchOBB(0, 1), &system->scratchOBB(1, 0));
    for (u32 copy : {0u, 5u})
        for (u32 slot : {0u, 40u}) {
            EXPECT_EQ(system->scratchOBB(copy, slot).mType, GeomType::OBB);
            EXPECT_EQ(system->scratchSphere(copy, slot).mType, GeomType::Sphere);
            EXPECT_EQ(system->scratchCapsule(copy, slot).mType, GeomType::Capsule);
            EXPECT_EQ(system->scratchTriangle(copy, slot).mType, GeomType::Triangle);
            EXPECT_EQ(system->scratchSegment(copy, slot).mType, GeomType::LineSegment);
            EXPECT_EQ(system->scratchAABB(copy, slot).mType, GeomType::AABB);
            EXPECT_FLOAT_EQ(system->scratchSphere(copy, slot).mMargin, 0.04f);
            EXPECT_EQ(system->scratchSphere(copy, slot).mSphere.r, 0.0f);
        }
}

TEST_F(CollisionSystemTest, ClassifyByNormalYFollowsTheModeTable) {
    const f32 nan = std::numeric_limits<f32>::quiet_NaN();
    // In mode 0 a y equal to the floor limit of 0.5 is already kind 2. 0.3 lies above the slope
    // limit of about 0.174 and is 2 as well, 0 and -0.1 lie between that and the ceiling limit of
    // about -0.174 and are 4, and -0.5 is 8. A NaN fails each comparison and ends in 8. Mode 4
    // gives 16 for 1 and NaN alike.
    const struct {
        u16 mode;
        f32 y;
        u32 kind;
    } cases[] = {
        {0, 1.0f, 1},  {0, system->mFloorLimit, 2},
        {0, 0.3f, 2},  {0, 0.0f, 4},
        {0, -0.1f, 4}, {0, -0.5f, 8},
        {0, nan, 8},   {1, 0.3f, 1},
        {1, 0.0f, 4},  {1, -0.5f, 8},
        {2, 0.9f, 2},  {2, -0.5f, 8},
        {3, 1.0f, 4},  {3, -0.5f, 8},
        {4, 1.0f, 16}, {4, nan, 16},
        {5, 1.0f, 1},  {5, 0.3f, 4},
        {5, -0.5f, 8}, {6, 1.0f, 2},
        {6, -1.0f, 2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(system->classifyByNormalY(c.mode, c.y), c.kind) << "mode " << c.mode << " y " << c.y;
}

TEST_F(CollisionSystemTest, ClassifyHitTriesTheForcedMasksBeforeTheNormal) {
    const Vector3 ceiling{0.0f, -1.0f, 0.0f, 0.0f};
    const Vector3 floor{0.0f, 1.0f, 0.0f, 0.0f};
    // The low bits hold the kind, and a higher bit tells which mask forced it: 0x102 is kind 2
    // with 0x100, 0x81 is kind 1 with 0x80, and 0x204 is kind 4 with 0x200. In the next check no
    // mask matches attribute 1, so the downward normal gives a plain 8.
    EXPECT_EQ(system->classifyHit(0, &floor, 0x80000000u), 0x102u);
    EXPECT_EQ(system->classifyHit(0, &ceiling, 1), 8u);
    system->mForcedFloorMask = 0x4;
    system->mForcedWallMask = 0x8;
    EXPECT_EQ(system->classifyHit(0, &ceiling, 0x4), 0x81u);
    // This attribute matches both the floor mask and the slope mask. The floor mask is tried
    // first, so the result is 0x81 and not 0x102.
    EXPECT_EQ(system->classifyHit(0, &floor, 0x80000004u), 0x81u);
    EXPECT_EQ(system->classifyHit(0, &floor, 0x8), 0x204u);
}

TEST_F(CollisionSystemTest, MatchAttributeInvertsOnOneSidedBit30) {
    // Mask and attribute match when they share a bit, and bit 30 on just one side turns the answer
    // round: 0x40000001 and 2 share nothing and match, while 1 and 0x40000001 share bit 0 and do
    // not. With bit 30 on both sides the plain rule holds. Bit 31 alone does not match even
    // itself.
    const struct {
        u32 mask;
        u32 attribute;
        bool match;
    } cases[] = {{1, 1, true},
                 {1, 2, false},
                 {0x40000001u, 2, true},
                 {0x40000001u, 0x40000001u, true},
                 {1, 0x40000001u, false},
                 {0, 0, false},
                 {0x80000000u, 0x80000000u, false}};
    for (const auto& c : cases)
        EXPECT_EQ(system->matchAttribute(c.mask, &c.attribute), c.match)
            << std::hex << c.mask << " " << c.attribute;
}

TEST_F(CollisionSystemTest, AngleSettersKeepTheFloorBelowTheSlope) {
    // 85 lies above the slope's 80, so the slope angle is pulled up to it and its limit is worked
    // out again.
    system->setFloorAngle(85.0f);
    EXPECT_FLOAT_EQ(system->mSlopeAngle, 85.0f);
    EXPECT_NEAR(system->mSlopeLimit, std::cos(85.0 * M_PI / 180.0), 1e-6);
    // The other way round: a slope of 50 is below the floor's 85 and pulls the floor down with it.
    system->setSlopeAngle(50.0f);
    EXPECT_FLOAT_EQ(system->mFloorAngle, 50.0f);
    EXPECT_NEAR(system->mFloorLimit, std::cos(50.0 * M_PI / 180.0), 1e-6);
    system->setCeilingAngle(-30.0f);
    EXPECT_NEAR(system->mCeilingLimit, -0.5f, 1e-6f);
}

TEST_F(CollisionSystemTest, ShiftOriginAddsOffsetsOrTakesTheAbsoluteOrigin) {
    Vector3 offset{1.0f, 2.0f, 3.0f, 0.0f};
    Vector3 zero{};
    // A zero second vector stands for no absolute origin, so the offset is added, and two calls
    // make 2, 4, 6 out of 1, 2, 3.
    system->shiftOrigin(offset, zero);
    system->shiftOrigin(offset, zero);
    EXPECT_EQ(system->mOriginShift.x, 2.0f);
    EXPECT_EQ(system->mOriginShift.y, 4.0f);
    EXPECT_EQ(system->mOriginShift.z, 6.0f);
    Vector3 absolute{5.0f, 0.0f, 0.0f, 0.0f};
    // A second vector that is not zero replaces the shift and the offset is ignored: x becomes 5,
    // not 2 + 1.
    system->shiftOrigin(offset, absolute);
    EXPECT_EQ(system->mOriginShift.x, 5.0f);
    EXPECT_EQ(system->mOriginShift.y, 0.0f);
    EXPECT_EQ(system->mOriginShift.z, 0.0f);
    EXPECT_EQ(system->mOriginShift.w, 0.0f);
    system->reset();
    EXPECT_EQ(system->mOriginShift.x, 0.0f);
}

TEST_F(CollisionSystemTest, ShowModelPropertiesReadFalseAndIgnoreWrites) {
    DvPropertyList list;
    system->registerProperties(&list);
    for (const char* name : {"Show Model", "Show Model Triangle"}) {
        DvProperty* entry = list.findByName(name);
        ASSERT_NE(entry, nullptr) << name;
        EXPECT_EQ(entry->type(), static_cast<u32>(PropertyType::Bool));
        // The write goes through without an error and has no effect, so the value still reads 0.
        entry->setU8(1);
        EXPECT_EQ(entry->getU8(), 0) << name;
    }
}

TEST(CollisionSystemParamTest, DefaultsAndTheRowAccessors) {
    const sCollision::cSystemInitializeParam param;
    EXPECT_EQ(param.mSystemValue, 256u);
    for (u32 group = 0; group < sCollision::kTreeGroups; ++group) {
        EXPECT_EQ(param.getTreeNodeReserve(group), 3u);
        EXPECT_EQ(param.getTreeNodeReserve1(group), 0u);
        EXPECT_EQ(param.getTreeNodeReserve2(group), 0u);
        EXPECT_EQ(param.getTreeNodeReserve3(group), 0u);
        EXPECT_EQ(param.getTreeNodeReserve4(group), 0u);
    }
    // An index outside the table answers 0. The loop above shows 3 for each valid group, so 32 is
    // not one of them.
    EXPECT_EQ(param.getTreeNodeReserve(32), 0u);
    EXPECT_EQ(param.getTreeReserve(0, 200), 0u);
    EXPECT_EQ(param.mMoveReserveNum + param.mMoveResetReserveNum + param.mRegistReserveNum +
                  param.mReleaseReserveNum + param.mMoveReserveAllNum + param.mMoveResetReserveAllNum,
              0u);
    EXPECT_EQ(param.mColliderGroupNum, 8u);
}

TEST(CollisionSystemParamTest, QueueCapacitiesComeFromTheParameterBlock) {
    sCollision::cSystemInitializeParam param;
    param.mMoveReserveNum = 3;
    param.mReleaseReserveNum = 5;
    param.mSystemValue = 7;
    sCollision system(&param);
    EXPECT_EQ(system.mSbcLimit, 7u);
    // Every kind has a queue in each slot. The first slot, one in between and the shared slot 40
    // all get the full number from the block, not a share of it.
    for (u32 slot : {0u, 23u, 40u}) {
        EXPECT_EQ(system.queueCapacity(sCollision::kReserveMovePart, slot), 3u);
        EXPECT_EQ(system.queueCapacity(sCollision::kReserveRelease, slot), 5u);
        EXPECT_EQ(system.queueCapacity(sCollision::kReserveRegist, slot), 0u);
    }
    // Reset leaves the queues without storage.
    system.reset();
    EXPECT_EQ(system.queueCapacity(sCollision::kReserveMovePart, 0), 0u);
}

TEST_F(CollisionSystemTest, MoveDrainsEveryThreadsQueuesAndTheirCounts) {
    ASSERT_TRUE(system->queueRelease(4));
    ASSERT_TRUE(system->queueMoveAll({}));
    // Another thread queues on its own slot (40, the shared one).
    std::thread other([&] {
        EXPECT_TRUE(system->queueRelease(9));
        EXPECT_TRUE(system->queueResetPart({}));
    });
    // Joined before the counts are read, so the requests of both threads are in. pendingCount
    // takes no slot and covers them all: two releases, one from each thread.
    other.join();
    EXPECT_EQ(system->pendingCount(sCollision::kReserveRelease), 2);
    EXPECT_EQ(system->pendingCount(sCollision::kReserveResetPart), 1);
    EXPECT_EQ(system->pendingCount(sCollision::kReserveMoveAll), 1);
    system->move();
    for (u32 kind = 0; kind < sCollision::kReserveKindCount; ++kind)
        EXPECT_EQ(system->pendingCount(static_cast<sCollision::ReserveKind>(kind)), 0) << kind;
    // The drained queue gave its storage away with its content.
    EXPECT_EQ(system->queueCapacity(sCollision::kReserveRelease, 40), 0u);
}

TEST_F(CollisionSystemTest, ResetEmptiesQueuedRequests) {
    ASSERT_TRUE(system->queueRelease(1));
    ASSERT_TRUE(system->queueMovePart({}));
    // The requests are dropped without move having run.
    system->reset();
    EXPECT_EQ(system->pendingCount(sCollision::kReserveRelease), 0);
    EXPECT_EQ(system->pendingCount(sCollision::kReserveMovePart), 0);
    EXPECT_EQ(system->queueCapacity(sCollision::kReserveRelease, 0), 0u);
    EXPECT_FLOAT_EQ(system->mSegmentLengthLimit, 9000000.0f);
}

} // namespace
