// The shadow-map pool (its rebuild discipline and the cached maps' free stack), the node's
// ownership of its states and cached map, and the priority state's histories and fade states.
#include "engine/scene/shadow/shadow_pool.h"

#include "engine/render/device/gpu_query.h"
#include "engine/scene/shadow/point_shadow.h"
#include "engine/scene/shadow/spot_shadow.h"
#include "engine/scene/shadow/tests/shadow_system_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <vector>

namespace {

// Two halves share this code. The pool tests swap in creators that count requests and make
// nothing, so what they check is bookkeeping: how many maps a rebuild asks for and how the stack
// of free cached maps moves. The priority tests preset the fields of a state, call updateFade,
// isNewlyRevealed or update, and read the same fields back. Histories are words of one bit per
// frame: an update shifts left and puts the newest frame in bit 0, so 0x1 followed by a hidden
// frame becomes 0x2.
struct ShadowPoolCalls {
    u32 pooled = 0;
    u32 cached = 0;
};
// Global because the creators are plain function pointers and cannot reach the fixture. SetUp
// zeroes it, so counts start from nothing in each pool test.
ShadowPoolCalls gShadowPoolCalls;

// Counts what the pool asks for and creates nothing, as a device without room would.
void shadowPoolCountingCreator(const ShadowMapRequest& request) {
    // One function serves both kinds, so a call says whether the map was to be cached but not
    // whether it was for a spot or a point shadow.
    if (request.cache)
        ++gShadowPoolCalls.cached;
    else
        ++gShadowPoolCalls.pooled;
}

// Installs the counting creator for both kinds and puts the previous ones back.
class ShadowPoolTest : public ::testing::Test {
protected:
    // The old creators are read before the counting one is installed; the other way round TearDown
    // would put the counting one back for good.
    void SetUp() override {
        mSpot = shadowMapCreator(0);
        mPoint = shadowMapCreator(1);
        setShadowMapCreators(&shadowPoolCountingCreator, &shadowPoolCountingCreator);
        gShadowPoolCalls = {};
    }
    // The creators outlive the fixture. Left in place, the counting one would keep later tests in
    // the same process from getting any map.
    void TearDown() override { setShadowMapCreators(mSpot, mPoint); }

    ShadowMapCreator mSpot = nullptr;
    ShadowMapCreator mPoint = nullptr;
};

TEST_F(ShadowPoolTest, ResourceNumIsClampedTo16AndTheSameCountDoesNotRebuild) {
    ShadowResourceGroup group;
    // 20 is cut to 16, and the creator is asked once per entry kept, which gives 16 calls.
    group.setResourceNum(20);
    EXPECT_EQ(group.mResourceNum, 16u);
    EXPECT_TRUE(group.mCreated);
    EXPECT_EQ(gShadowPoolCalls.pooled, 16u);
    ShadowResource* first = group.mpResource[0];
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(group.mpResource[15]->mMapSize, 128u);
    // A failed texture creation leaves the entry without maps, not without an entry.
    EXPECT_EQ(first->mDepthMap, nullptr);

    // The comparison is with the stored, clamped count: 16 matches although 20 was asked for. The
    // unchanged pointer shows that the entries were kept and not rebuilt to the same number.
    group.setResourceNum(16);
    EXPECT_EQ(gShadowPoolCalls.pooled, 16u) << "no rebuild";
    EXPECT_EQ(group.mpResource[0], first);

    // Shrinking is a full rebuild too: 2 new requests on top of the 16 make 18. Pointers taken
    // earlier, such as first, must not be used after this call.
    group.setResourceNum(2);
    EXPECT_EQ(gShadowPoolCalls.pooled, 18u);
    EXPECT_EQ(group.mpResource[2], nullptr);
    EXPECT_EQ(group.getResourceAt(2), nullptr);
}

TEST_F(ShadowPoolTest, AGroupOfAnotherKindCreatesNoMaps) {
    ShadowResourceGroup group;
    // Creators exist for the kinds 0 and 1. Caching is switched on as well, so that the missing
    // cached maps are due to the kind and not to a disabled cache.
    group.mResourceType = 2;
    group.mCacheEnable = true;
    group.setResourceNum(4);
    EXPECT_EQ(gShadowPoolCalls.pooled + gShadowPoolCalls.cached, 0u);
    // Runs over the whole array, not just the four entries asked for.
    for (const ShadowResource* resource : group.mpResource)
        EXPECT_EQ(resource, nullptr);
    EXPECT_EQ(group.mFreeVCNum, 0u);
    // Taking from an empty stack gives null, so a borrower has to expect it.
    EXPECT_EQ(group.takeCachedMap(), nullptr);
}

TEST_F(ShadowPoolTest, SixteenResourcesWithTwoCachedEachMake32CachedMapsAndLendTheHighestIdFirst) {
    ShadowResourceGroup group;
    // Both cache settings come before setResourceNum, because that call builds the cached maps: 16
    // resources with 2 each make 32.
    group.mCacheEnable = true;
    group.mVCPerResource = 2;
    group.setResourceNum(16);
    EXPECT_EQ(gShadowPoolCalls.cached, 32u);
    ASSERT_EQ(group.mFreeVCNum, 32u);
    // A map's id equals its index in mpVCResource. The free stack holds these ids, so the two have
    // to agree for a pop to find its map.
    for (u32 id = 0; id < 32; ++id) {
        ASSERT_NE(group.mpVCResource[id], nullptr);
        EXPECT_EQ(group.mpVCResource[id]->mId, static_cast<s32>(id));
        EXPECT_EQ(group.mpVCResource[id]->mResourceType, 0u);
    }

    // The ids lie on the stack in rising order, 0 at the bottom and 31 on top, so the loans come
    // out as 31, then 30.
    ShadowViewConsistentResource* first = group.takeCachedMap();
    ShadowViewConsistentResource* second = group.takeCachedMap();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->mId, 31);
    EXPECT_EQ(second->mId, 30);
    EXPECT_TRUE(first->mInUse);
    EXPECT_EQ(group.mFreeVCNum, 30u);

    // With 31 and 30 lent, slots 0 to 29 are filled. Id 31 therefore lands in slot 30: a returned
    // map goes on top, wherever it lay before.
    group.returnCachedMap(first);
    EXPECT_FALSE(first->mInUse);
    EXPECT_EQ(group.mFreeVCNum, 31u);
    EXPECT_EQ(group.mFreeVCStack[30], 31);
    // Returning it twice, or a map of another group, changes nothing.
    group.returnCachedMap(first);
    ShadowViewConsistentResource foreign;
    // The hardest stranger to refuse: id 30 is really out on loan from this group and the flag
    // says in use, so neither value gives it away. Accepting it would put id 30 on the stack while
    // its real map is still lent.
    foreign.mId = 30;
    foreign.mInUse = true;
    group.returnCachedMap(&foreign);
    EXPECT_EQ(group.mFreeVCNum, 31u);
    EXPECT_TRUE(foreign.mInUse);

    // The release does not wait for loans: second is still out here, and its pointer is dead
    // afterwards. Stack slots go back to -1, which is no valid id.
    group.releaseResources();
    EXPECT_EQ(group.mFreeVCNum, 0u);
    EXPECT_EQ(group.mpVCResource[0], nullptr);
    EXPECT_EQ(group.mFreeVCStack[0], -1);
    EXPECT_FALSE(group.mCreated);
}

TEST_F(ShadowPoolTest, ANodeGivesItsCachedMapBackAndDeletesItsStatesWhenDestroyed) {
    sShadow system;
    // Set before setResourceNum, so that the build includes the cached maps; two resources then
    // give two of them.
    system.setShadowMapCacheEnable(true);
    system.setResourceNum(2);
    ShadowResourceGroup& group = system.mResourceGroup[1];
    ASSERT_EQ(group.mFreeVCNum, 2u);
    // On the heap, so that its destructor runs in the middle of the test while the system and its
    // group are still there to take the map back.
    auto* node = new ShadowNode;
    node->mpVCResource = group.takeCachedMap();
    // The node owns the state from here on; deleting it by hand as well would free it twice. Slot
    // 3 shows that ownership is not limited to the first viewport's slot.
    node->mpState[3] = new cShadowPriorityState;
    ASSERT_NE(node->mpVCResource, nullptr);
    EXPECT_EQ(group.mFreeVCNum, 1u);
    delete node;
    EXPECT_EQ(group.mFreeVCNum, 2u);
    // Of the ids 0 and 1 the higher was lent, hence index 1.
    EXPECT_FALSE(group.mpVCResource[1]->mInUse);
}

TEST(ShadowPoolNode, TheNodeForgetsAShadowThatIsDeleted) {
    ShadowNode node;
    // The node refers to the shadow without owning it. The shadow is on the heap so that it can go
    // first, and the node must then answer null, not a dangling pointer.
    auto* shadow = new ShadowSystemTestShadow;
    node.setShadow(shadow);
    EXPECT_EQ(node.getShadow(), shadow);
    delete shadow;
    EXPECT_EQ(node.getShadow(), nullptr);
    // Only shadow units are taken from the property.
    ShadowNode other;
    // A node is an object but no shadow, so the property ignores it and the other node stays
    // empty.
    other.setShadowObject(&node);
    EXPECT_EQ(other.getShadow(), nullptr);
}

// ---- the priority state ----

class ShadowPoolPriority : public ShadowSystemCameraFixture {
protected:
    // With the identity view, world and view space coincide: a sphere at z -500 lies 500 ahead of
    // the eye. The distances in the tests below rest on this.
    void SetUp() override {
        ShadowSystemCameraFixture::SetUp();
        mInfo.set(0, {0, 0, 640, 480}, identityMatrix(), shadowSystemTestProjection());
    }
    sShadow mSystem;
    ShadowViewInfo mInfo;
};

TEST_F(ShadowPoolPriority, FadingInTakesTenAssignedFramesUnlessTheShadowIsNewlyRevealed) {
    // Without queries the visible history alone decides whether a shadow is newly revealed: 0x1 is
    // in view now but not a frame ago, 0x3 is in view in both.
    mSystem.mQueryEnable = false;
    ShadowSystemTestShadow shadow;
    const struct {
        const char* name;
        u32 visibleHistory; // before the first assigned frame
        u32 framesToShow;
    } cases[] = {
        {"seen for a while: fades in", 0x3, 10},
        {"just came into view: shown at once", 0x1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cShadowPriorityState state;
        u32 frames = 0;
        // The limit of 20 ends the loop if the state never reaches shown; the frame count then
        // misses its expected value.
        while (state.mState != cShadowPriorityState::kShown && frames < 20) {
            // The case's history counts for the first frame alone. Later frames use 0x3, so a
            // shadow shown at once must get there on its first call.
            state.mVisibleHistory = frames == 0 ? c.visibleHistory : 0x3;
            state.mOcclusionVisibleHistory = 0xFFFFFFFFu;
            // updateFade clears the flag, so it has to be set again for each frame; otherwise the
            // fade would turn round after one step.
            state.mAssigned = true;
            state.updateFade(mSystem, &shadow);
            ++frames;
            if (state.mState != cShadowPriorityState::kShown) {
                EXPECT_EQ(state.mState, cShadowPriorityState::kFadingIn);
            }
        }
        EXPECT_EQ(frames, c.framesToShow);
        // Exact equality holds only because the fade is set to 1 at the end: ten additions of a
        // rounded 0.1 need not give 1.
        EXPECT_EQ(state.mAttenuationFade, 1.0f);
        EXPECT_FALSE(state.mAssigned);
    }
}

TEST_F(ShadowPoolPriority, FadeStatesLeaveAndReturnAsTheirRulesSay) {
    ShadowSystemTestShadow shadow;
    const struct {
        const char* name;
        // A frame moves the fade by 0.1 and the ends are clamped: 0.95 goes up to 1 and becomes
        // shown, 0.05 goes down to 0 and becomes hidden. A release wins over an assignment in the
        // same frame. A shadow assigned again while fading out climbs but keeps state 3 until it
        // reaches 1.
        u32 state;
        f32 fade;
        bool visible, assigned, release;
        u32 expectState;
        f32 expectFade;
    } cases[] = {
        {"hidden, not assigned: stays", 0, 0.0f, true, false, false, 0, 0.0f},
        {"shown, out of view: hidden", 1, 1.0f, false, true, false, 0, 0.0f},
        {"shown, released: fades out", 1, 1.0f, true, true, true, 3, 0.9f},
        {"fading in, released near 0: hidden", 2, 0.05f, true, true, true, 0, 0.0f},
        {"fading out, assigned again: back up", 3, 0.5f, true, true, false, 3, 0.6f},
        {"fading out, reassigned near 1: shown", 3, 0.95f, true, true, false, 1, 1.0f},
        {"fading out, unassigned: down", 3, 0.5f, true, false, false, 3, 0.4f},
        {"fading out to 0: hidden", 3, 0.05f, true, false, false, 0, 0.0f},
        {"an unknown state stays", 7, 0.5f, true, true, true, 7, 0.5f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cShadowPriorityState state;
        state.mState = c.state;
        state.mAttenuationFade = c.fade;
        // 0x3 is in view now and a frame ago, so no row takes the shortcut for newly revealed
        // shadows. 0x2 was in view until a frame ago and has just left.
        state.mVisibleHistory = c.visible ? 0x3 : 0x2;
        state.mOcclusionVisibleHistory = 0xFFFFFFFFu;
        state.mAssigned = c.assigned;
        state.mReleaseRequest = c.release;
        state.updateFade(mSystem, &shadow);
        EXPECT_EQ(state.mState, c.expectState);
        EXPECT_NEAR(state.mAttenuationFade, c.expectFade, 1e-6f);
        // Both flags last for one frame and are cleared in the unknown state too, so a request
        // cannot leak into the next frame.
        EXPECT_FALSE(state.mAssigned);
        EXPECT_FALSE(state.mReleaseRequest);
    }
}

TEST_F(ShadowPoolPriority, NewlyRevealedWithQueriesNeedsTheOcclusionHistoryToTurnWithinTheTolerance) {
    const struct {
        const char* name;
        // How many frames back the occlusion history may have turned from hidden to seen.
        // Occlusion 0x3 is seen now and a frame ago but hidden two frames ago: tolerance 1 does
        // not reach that hidden bit, tolerance 2 does. The visible history must have been set for
        // longer, or the shadow merely came into view.
        u32 tolerance;
        u32 visible, occlusion;
        bool expected;
    } cases[] = {
        {"no tolerance: never", 0, 0xF, 0x1, false},
        {"turned visible this frame", 1, 0x3, 0x1, true},
        {"turned a frame ago, tolerance 1", 1, 0x7, 0x3, false},
        {"turned a frame ago, tolerance 2", 2, 0x7, 0x3, true},
        {"not in view long enough", 2, 0x1, 0x1, false},
        {"visible all along", 2, 0xF, 0xF, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        mSystem.mQueryFrameLatencyTolerance = c.tolerance;
        cShadowPriorityState state;
        state.mVisibleHistory = c.visible;
        state.mOcclusionVisibleHistory = c.occlusion;
        EXPECT_EQ(state.isNewlyRevealed(mSystem), c.expected);
    }
}

TEST_F(ShadowPoolPriority, UpdateScoresNearerAndLargerShadowsHigherAndResetsUnmanagedOnes) {
    // Keeps occlusion out of the score, so that two spheres of equal radius differ by distance
    // alone.
    mSystem.mQueryEnable = false;
    ShadowSystemTestShadow near(uShadow::kKindSpot, {0.0f, 0.0f, -500.0f, 100.0f});
    ShadowSystemTestShadow far(uShadow::kKindSpot, {0.0f, 0.0f, -2500.0f, 100.0f});
    cShadowPriorityState nearState, farState;
    nearState.update(mSystem, mInfo, &near, 0);
    farState.update(mSystem, mInfo, &far, 0);
    EXPECT_GT(nearState.mPriority, farState.mPriority);
    EXPECT_GT(farState.mPriority, 0.0f);
    EXPECT_EQ(nearState.mAttenuationDistance, 1.0f);
    EXPECT_EQ(nearState.mVisibleHistory, 1u);

    // The distance runs to the near side of the sphere: 3600 less the radius 100 is 3500, and
    // (4000 - 3500) / 1000 gives 0.5.
    ShadowSystemTestShadow fading(uShadow::kKindSpot, {0.0f, 0.0f, -3600.0f, 100.0f});
    cShadowPriorityState fadingState;
    fadingState.update(mSystem, mInfo, &fading, 0);
    EXPECT_NEAR(fadingState.mAttenuationDistance, 0.5f, 1e-4f); // d 3500 between 3000 and 4000

    const struct {
        const char* name;
        // Each row spoils one condition of a shadow that would otherwise score. The lambdas
        // capture nothing, which is what lets them convert to a plain function pointer.
        void (*change)(ShadowSystemTestShadow&);
    } resets[] = {
        {"own maps", [](ShadowSystemTestShadow& s) { s.mManagedType = uShadow::kOwnMaps; }},
        {"not in viewport 0", [](ShadowSystemTestShadow& s) { s.setDrawView(0x2); }},
        {"kill requested", [](ShadowSystemTestShadow& s) { s.setBeFlag(3); }},
        {"not drawn", [](ShadowSystemTestShadow& s) { s.setDrawEnable(false); }},
        {"no caster pass bit", [](ShadowSystemTestShadow& s) { s.setDrawMode(2); }},
    };
    for (const auto& c : resets) {
        SCOPED_TRACE(c.name);
        ShadowSystemTestShadow shadow(uShadow::kKindSpot, {0.0f, 0.0f, -500.0f, 100.0f});
        c.change(shadow);
        cShadowPriorityState state;
        // Filled beforehand, since on a fresh state a reset of the histories would not show.
        state.mVisibleHistory = 0xF;
        state.mIntersectNearPlaneHistory = 0xF;
        state.update(mSystem, mInfo, &shadow, 0);
        EXPECT_EQ(state.mPriority, 0.0f);
        EXPECT_EQ(state.mAttenuationDistance, 0.0f);
        EXPECT_EQ(state.mVisibleHistory, 0u);
        // The occlusion history resets to all ones, unlike the others: seen in each frame until a
        // query or a prediction says otherwise.
        EXPECT_EQ(state.mOcclusionVisibleHistory, 0xFFFFFFFFu);
        EXPECT_EQ(state.mIntersectNearPlaneHistory, 0u);
    }
    cShadowPriorityState gone;
    gone.mVisibleHistory = 0xF;
    // A null shadow is valid input and resets the state like an unmanaged one.
    gone.update(mSystem, mInfo, nullptr, 0);
    EXPECT_EQ(gone.mVisibleHistory, 0u);

    ShadowSystemTestShadow slotless(uShadow::kKindSpot, {0.0f, 0.0f, -500.0f, 100.0f});
    // Differs from the resets above: the priority is zero, but the frame is still recorded in the
    // visible history.
    slotless.mManagedType = 1;
    cShadowPriorityState slotlessState;
    slotlessState.update(mSystem, mInfo, &slotless, 0);
    EXPECT_EQ(slotlessState.mPriority, 0.0f) << "managed without a slot never competes";
    EXPECT_EQ(slotlessState.mVisibleHistory, 1u);
}

TEST_F(ShadowPoolPriority, BeyondTheVisibleDistanceAShadowScoresNothingButRecordsAHiddenFrame) {
    // 4200 less the radius 100 is 4100, past the limit of 4000. The history is shifted and not
    // wiped: 0x1 becomes 0x2.
    ShadowSystemTestShadow shadow(uShadow::kKindPoint, {0.0f, 0.0f, -4200.0f, 100.0f});
    cShadowPriorityState state;
    state.mVisibleHistory = 0x1;
    state.update(mSystem, mInfo, &shadow, 0);
    EXPECT_EQ(state.mPriority, 0.0f);
    EXPECT_EQ(state.mAttenuationDistance, 0.0f);
    EXPECT_EQ(state.mVisibleHistory, 0x2u);
    // 4100 past the radius is 4000 and in reach again.
    shadow.mSphere.z = -4100.0f;
    // The limit itself still counts as visible, so 0x2 shifts to 0x4 and gains bit 0, giving 0x5,
    // while the distance fade is (4000 - 4000) / 1000 = 0.
    state.update(mSystem, mInfo, &shadow, 0);
    EXPECT_EQ(state.mVisibleHistory, 0x5u);
    EXPECT_EQ(state.mAttenuationDistance, 0.0f); // at the visible distance exactly
}

TEST_F(ShadowPoolPriority, WithoutQueryResultsTheOcclusionHistoryFollowsThePrediction) {
    ShadowSystemTestShadow shadow(uShadow::kKindSpot, {0.0f, 0.0f, -500.0f, 100.0f});
    for (const bool withQuery : {true, false}) {
        SCOPED_TRACE(withQuery ? "a query that never answers" : "no query at all");
        cShadowPriorityState state;
        if (!withQuery) {
            // The state's reference is released before the pointer is cleared; the null then keeps
            // the state from using that query again.
            state.mpQuery->release();
            state.mpQuery = nullptr;
        }
        state.update(mSystem, mInfo, &shadow, 0);
        // Not seen before: predicted hidden.
        EXPECT_EQ(state.mOcclusionVisibleHistory, 0u);
        EXPECT_EQ(state.mFrameLastOcclusion, 1u);
        EXPECT_EQ(state.mPriority, 0.0f) << "five hidden frames score nothing";
        // Stands in for a frame in which the shadow was seen. The prediction repeats it while the
        // shadow is in view: 0x1 shifts to 0x2 and gains bit 0.
        state.mOcclusionVisibleHistory = 0x1;
        state.update(mSystem, mInfo, &shadow, 0);
        EXPECT_EQ(state.mOcclusionVisibleHistory, 0x3u) << "seen and visible: predicted visible";
        EXPECT_GT(state.mPriority, 0.0f);
    }
    // With queries off the history is filled with ones, not predicted, so even a new state scores
    // on its first update.
    mSystem.mQueryEnable = false;
    cShadowPriorityState state;
    state.update(mSystem, mInfo, &shadow, 0);
    EXPECT_EQ(state.mOcclusionVisibleHistory, 0xFFFFFFFFu);
    EXPECT_GT(state.mPriority, 0.0f);
}

// A shadow whose range box is centred where the test says.
class ShadowPoolRangedShadow : public ShadowSystemTestShadow {
public:
    using ShadowSystemTestShadow::ShadowSystemTestShadow;
    // Writes 20 floats, which the caller's buffer must hold: a 4x4 matrix with unit axes and the
    // centre at 12 to 14, then the half extents at 16 to 18. The box is independent of the sphere,
    // so a test can move one without the other.
    bool getRangeOBB(f32* box) override {
        const f32 values[20] = {1, 0, 0,         0,         0,         1, 0,         0,         0,         0,
                                1, 0, mCentre.x, mCentre.y, mCentre.z, 1, mExtent.x, mExtent.y, mExtent.z, 0};
        std::copy(std::begin(values), std::end(values), box);
        return true;
    }
    Vector4 mCentre{};
    Vector4 mExtent{5.0f, 5.0f, 5.0f, 0.0f};
};

TEST_F(ShadowPoolPriority, TheNearPlaneHistoryRecordsARangeBoxTouchingTheCamerasNearBox) {
    mSystem.mQueryEnable = false;
    const struct {
        const char* name;
        // Extents are half sizes. Centre 30 with extent 25 starts at x 5, inside the near box's
        // reach of 10; with extent 1 it starts at 29 and misses. Centre -12 with extent 5 reaches
        // back to z -7.
        Vector4 centre, extent;
        u32 expected;
    } cases[] = {
        {"around the eye", {0, 0, 0, 0}, {5, 5, 5, 0}, 1},
        {"just past the near plane", {0, 0, -12, 0}, {5, 5, 5, 0}, 1},
        {"far ahead", {0, 0, -500, 0}, {5, 5, 5, 0}, 0},
        // Aside by 30: long across reaches the near box, long upwards does not.
        {"aside, long across", {30, 0, 0, 0}, {25, 1, 1, 0}, 1},
        {"aside, long upwards", {30, 0, 0, 0}, {1, 25, 1, 0}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // This sphere covers the eye in every row, so a result of 0 has to come from the box.
        ShadowPoolRangedShadow shadow(uShadow::kKindSpot, {0.0f, 0.0f, -500.0f, 600.0f});
        shadow.mCentre = c.centre;
        shadow.mExtent = c.extent;
        cShadowPriorityState state;
        state.update(mSystem, mInfo, &shadow, 0);
        EXPECT_EQ(state.mIntersectNearPlaneHistory, c.expected);
    }
    // The sphere surrounds the eye here as well, yet the history stays empty: the sphere is no
    // substitute for a box.
    ShadowSystemTestShadow plain(uShadow::kKindSpot, {0.0f, 0.0f, 0.0f, 600.0f});
    cShadowPriorityState state;
    state.update(mSystem, mInfo, &plain, 0);
    EXPECT_EQ(state.mIntersectNearPlaneHistory, 0u) << "no box and no volume: never touching";
}

TEST_F(ShadowPoolPriority, TheNearPlaneHistoryRecordsAManagedShadowsCameraReachingTheCamerasNearBox) {
    mSystem.mQueryEnable = false;
    // The eye is at the origin looking down -z; its near box reaches 10 along each axis.
    const struct {
        const char* name;
        u32 kind;
        Vector4 position, direction;
        // Measured along the direction: from z -2000, 1200 ends at -800 and falls short, while
        // 2500 passes the eye. A point range works to all sides: from -100, 200 reaches past the
        // eye; from -300 it stops at -100.
        f32 range;
        u32 expected;
    } cases[] = {
        {"a spot cone over the eye", uShadow::kKindSpot, {0, 200, 0, 0}, {0, -1, 0, 0}, 1200, 1},
        {"the same cone pointing away", uShadow::kKindSpot, {0, 200, 0, 0}, {0, 1, 0, 0}, 1200, 0},
        {"a cone aside", uShadow::kKindSpot, {1000, 200, -500, 0}, {0, -1, 0, 0}, 1200, 0},
        {"a cone towards the eye, too short", uShadow::kKindSpot, {0, 0, -2000, 0}, {0, 0, 1, 0}, 1200, 0},
        {"a cone towards the eye, reaching it", uShadow::kKindSpot, {0, 0, -2000, 0}, {0, 0, 1, 0}, 2500, 1},
        {"a point range around the eye", uShadow::kKindPoint, {0, 0, -100, 0}, {}, 200, 1},
        {"a point range ending ahead", uShadow::kKindPoint, {0, 0, -300, 0}, {}, 200, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<uShadow> shadow;
        if (c.kind == uShadow::kKindSpot) {
            auto spot = std::make_unique<uSpotShadow>();
            spot->mLightPos = c.position;
            spot->mLightDir = c.direction;
            spot->mLightCone = 60.0f;
            shadow = std::move(spot);
        } else {
            auto point = std::make_unique<uPointShadow>();
            point->mLightPos = c.position;
            shadow = std::move(point);
        }
        shadow->mShadowViewDistance = c.range;
        shadow->mManagedType = uShadow::kNoOwnMaps;
        // These are real units, not the support class, so the flags are set by hand. A shadow that
        // is not drawn or not in viewport 0 would be reset instead of scored.
        shadow->setBeFlag(cUnit::kBeAlive);
        shadow->setDrawEnable(true);
        shadow->setDrawView(0xFF);
        // Has to follow the position, direction and range and precede update; set later, they
        // would not be in the camera that update tests.
        shadow->lateMove(); // keeps the shadow camera the system reads
        cShadowPriorityState state;
        state.update(mSystem, mInfo, shadow.get(), 0);
        // A reset also leaves the near-plane history at 0, so without this check the rows
        // expecting 0 could pass without any test of the volume.
        ASSERT_EQ(state.mVisibleHistory, 1u) << "scored in view";
        EXPECT_EQ(state.mIntersectNearPlaneHistory, c.expected);
    }
}

} // namespace
