/*
 * Checks the start values of the collision query parameters, where the constructor's arguments
 * land, what copying and assigning carry over, how the response flags are set and which hit
 * callback runs. The tests build their own Param objects, except the one that reads the shared
 * instances. hit2 and hit3 add different amounts to a counter of the test, so its total tells
 * which of them was called.
 */
#include "engine/collision/collision_param.h"

#include <gtest/gtest.h>

namespace collision_param_test {

using Param = sCollision::Param;

TEST(CollisionParamTest, DefaultsAsEveryCallerBuildsThem) {
    // The ten arguments spelled out here must give the same values as the default constructor, so
    // one loop checks both objects.
    const Param p(0x7fffffff, 0x3fffffff, 0, 0, 10, 0, 1, 1, 0, 1);
    const Param factory;
    for (const Param* q : {&p, &factory}) {
        EXPECT_EQ(q->mTypeMask, 0x7fffffffu);
        EXPECT_EQ(q->mGroupMask, 1u);
        EXPECT_EQ(q->mAttributeMask, 0x3fffffffu);
        EXPECT_EQ(q->mBodyFlags, 15u);
        EXPECT_EQ(q->mIterationLimit, 10);
        EXPECT_EQ(q->mRetryCount, 3);
        EXPECT_FLOAT_EQ(q->mSkinWidth, 0.1f);
        EXPECT_FLOAT_EQ(q->mSlideCosLimit, 0.1f);
        EXPECT_FLOAT_EQ(q->mSlideDistanceSq, 0.25f);
        EXPECT_EQ(q->mAdjustOption, 1);
        EXPECT_EQ(q->mRejectStartInside, 1);
        EXPECT_EQ(q->mQueryScrollUnits, 1);
        EXPECT_EQ(q->mQueryDynamicBodies, 1);
        EXPECT_EQ(q->mFinalStep, 1);
        EXPECT_EQ(q->mResponseFlags, 0u);
        EXPECT_EQ(q->mpHitCallbackOwner, nullptr);
        EXPECT_EQ(q->mProbeType, 0);
        EXPECT_FALSE(q->hasProbeSegment());
        // An unset three-argument callback must never be called.
        EXPECT_EQ(q->mpHitCallback3, nullptr);
        EXPECT_EQ(q->mIgnoreOwnerId, nullptr);
    }
    // The constructor's arguments land where they belong.
    const Param other(1, 2, 99, 99, 4, 99, 99, 8, 0x20000000u, 0);
    // The 99s fill arguments that no check follows. The checked ones differ from each other, so
    // two of them swapped would show.
    EXPECT_EQ(other.mTypeMask, 1u);
    EXPECT_EQ(other.mAttributeMask, 2u);
    EXPECT_EQ(other.mIterationLimit, 4);
    EXPECT_EQ(other.mGroupMask, 8u);
    EXPECT_EQ(other.mResponseFlags, 0x20000000u);
    EXPECT_EQ(other.mAdjustOption, 0);
}

TEST(CollisionParamTest, SharedInstancesHoldZeroWhereTheConstructorLeavesFields) {
    const Param& shared = Param::defaultInstance();
    EXPECT_EQ(&shared, &Param::defaultInstance());
    EXPECT_EQ(shared.mTypeMask, 0x7fffffffu);
    EXPECT_EQ(shared.mIgnoreOwnerId, nullptr);
    EXPECT_EQ(shared.mpHitCallback3, nullptr);
    // These fields are checked here and not on a Param built by a test, because the constructor
    // leaves them unset while the shared instances start from zero.
    EXPECT_EQ(shared.mClimbCosLimit, 0.0f);
    EXPECT_EQ(shared.mProbeSphere[3], 0.0f);
    EXPECT_EQ(Param::chainInstance().mSkinWidth, 0.1f);
    EXPECT_EQ(Param::chainInstance().mpHitCallback3, nullptr);
}

void hit2(void* owner, sCollision::SbcInfo*, u32 value) {
    *static_cast<u32*>(owner) += value;
}
// Adds a hundred times the value, and 1 more when a descriptor came along: a value of 7 gives 701,
// where hit2 gives 7.
void hit3(void* owner, void* descriptor, sCollision::SbcInfo*, u32 value) {
    *static_cast<u32*>(owner) += value * 100 + (descriptor != nullptr ? 1 : 0);
}

TEST(CollisionParamTest, AssignKeepsThreeFieldsThatACopyTakes) {
    Param source;
    int owner = 0;
    source.mIgnoreOwnerId = &owner;
    source.mpHitCallback3 = hit3;
    source.mResweep = 1;
    source.mTypeMask = 5;
    source.mProbeType = 2;
    // The 9 in w shows that a copy does not take it over: the copied move ends with w 0.
    source.mProbeSphereMove = {1, 2, 3, 9};
    Param target;
    // Set to values unlike those of the source, so an assign that wrote to these three fields
    // would be noticed.
    target.mIgnoreOwnerId = nullptr;
    target.mpHitCallback3 = nullptr;
    target.mResweep = 0;
    target.assign(source);
    EXPECT_EQ(target.mTypeMask, 5u);
    EXPECT_TRUE(target.hasProbeSphere());
    EXPECT_EQ(target.getProbeSphereMove()->y, 2.0f);
    EXPECT_EQ(target.mIgnoreOwnerId, nullptr);
    EXPECT_EQ(target.mpHitCallback3, nullptr);
    EXPECT_EQ(target.mResweep, 0);
    const Param copy(source);
    EXPECT_EQ(copy.mIgnoreOwnerId, &owner);
    EXPECT_EQ(copy.mpHitCallback3, hit3);
    EXPECT_EQ(copy.mResweep, 1);
    EXPECT_EQ(copy.mProbeSphereMove.w, 0.0f);
}

TEST(CollisionParamTest, SetAndResponseFlags) {
    Param p;
    // set turns this back on although no argument asks for it, so it is cleared first to make the
    // change visible.
    p.mQueryScrollUnits = 0;
    p.set(3, 4, 5, 77);
    EXPECT_EQ(p.mTypeMask, 3u);
    EXPECT_EQ(p.mAttributeMask, 4u);
    EXPECT_EQ(p.mGroupMask, 5u);
    EXPECT_EQ(p.mQueryScrollUnits, 1);
    // keep saves the top bit of the old word and nothing else: 0x80000000 with flags 0x12 becomes
    // 0x80000012, while an old 0x1 is lost. Without keep the new flags replace the whole word.
    const struct {
        u32 before, flags;
        bool keep;
        u32 after;
    } cases[] = {
        {0x80000000u, 0x12u, true, 0x80000012u},
        {0x80000000u, 0x12u, false, 0x12u},
        {0x00000001u, 0x12u, true, 0x12u},
        {0x80000000u, 0x80000003u, true, 0x80000003u},
    };
    for (const auto& c : cases) {
        p.mResponseFlags = c.before;
        p.setResponseFlags(c.flags, c.keep);
        EXPECT_EQ(p.mResponseFlags, c.after) << std::hex << c.before << " " << c.flags;
    }
}

TEST(CollisionParamTest, InvokePicksTheTwoArgumentCallbackFirstAndNeedsAnOwner) {
    // Without an owner nothing runs, whatever callbacks are set. With both set only hit2 runs and
    // gives 7, and hit3 by itself gives 701.
    const struct {
        bool owner;
        bool two;
        bool three;
        u32 expected;
    } cases[] = {
        {false, true, true, 0},
        {true, false, false, 0},
        {true, true, true, 7},
        {true, false, true, 701},
    };
    for (const auto& c : cases) {
        Param p;
        u32 total = 0;
        // The counter itself serves as the owner; both callbacks cast the pointer back to u32.
        p.mpHitCallbackOwner = c.owner ? &total : nullptr;
        p.mpHitCallback = c.two ? hit2 : nullptr;
        p.mpHitCallback3 = c.three ? hit3 : nullptr;
        p.mHitCallbackValue = 7;
        int descriptor = 0;
        CollisionCallback::invoke(p, &descriptor, nullptr);
        EXPECT_EQ(total, c.expected) << c.owner << c.two << c.three;
    }
}

} // namespace collision_param_test
