// The shadow system: its settings, the slot assignment with its hysteresis, the cached maps, the
// caster signatures and the screen coverage of the view snapshot.
#include "engine/scene/shadow/shadow_system.h"

#include "engine/app/unit/unit_manager.h"
#include "engine/core/reflection/property_list.h"
#include "engine/render/device/gpu_texture.h"
#include "engine/scene/shadow/tests/shadow_system_test_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Fixture around one system under test. A test adds shadows, runs move() and reads the outcome
// back through slot() and state(), which look into the system's own tables. Nodes are numbered in
// the order of addShadow() calls, so the tests name them by index.
class ShadowSystemTest : public ShadowSystemCameraFixture {
protected:
    // A node for a new shadow at `sphere`; the test owns the shadow.
    ShadowSystemTestShadow* addShadow(Vector4 sphere, u32 kind = uShadow::kKindSpot) {
        // The node keeps a plain pointer to the shadow held in mShadows, so clearing mShadows
        // stands for deleting the units while their nodes remain.
        mShadows.push_back(std::make_unique<ShadowSystemTestShadow>(kind, sphere));
        auto* node = new sShadow::Node;
        node->setShadow(mShadows.back().get());
        mSystem.addNode(node);
        return mShadows.back().get();
    }
    // Reads the half of the slot table that mSlotBuffer selects at the time of the call. A
    // reference taken before a move() may therefore show the other half afterwards; call slot()
    // again after each move().
    const ShadowSlot& slot(u32 view, u32 k) const { return mSystem.mSlotTable[mSystem.mSlotBuffer][view][k]; }
    // The result is null until a move() with management on has scored the node, and stays null for
    // kinds that are not scored, so check it before dereferencing.
    cShadowPriorityState* state(u32 node, u32 view = 0) { return mSystem.getNode(node)->mpState[view]; }
    // The queries never answer here; without them the histories need no warm-up frames.
    void SetUp() override {
        ShadowSystemCameraFixture::SetUp();
        mSystem.mQueryEnable = false;
        mSystem.mManagementEnable = true;
    }

    std::vector<std::unique_ptr<ShadowSystemTestShadow>> mShadows;
    // Declared after mShadows so that it is destroyed first, while the shadows its nodes point at
    // still exist.
    sShadow mSystem;
};

TEST_F(ShadowSystemTest, ConstructionMakesTheInstanceAndDestructionClearsIt) {
    EXPECT_EQ(sShadow::getInstance(), &mSystem);
    {
        sShadow second;
        EXPECT_EQ(sShadow::getInstance(), &second);
    }
    // The destructor clears the instance pointer and does not hand it back to the earlier system:
    // mSystem is still alive here, yet getInstance() returns null.
    EXPECT_EQ(sShadow::getInstance(), nullptr);
    EXPECT_EQ(mSystem.mResourceGroup[0].mpOwner, &mSystem);
    EXPECT_EQ(mSystem.mResourceGroup[1].mResourceType, 1u);
    EXPECT_EQ(mSystem.mNodeArray.getCapacity(), 128u);
    EXPECT_FALSE(mSystem.mNodeArray.isAutoDelete());
}

// Map sizes go up to the next multiple of 32: 100 becomes 128, 129 becomes 160, and 160 is already
// a multiple and stays. The property reads back the rounded value, not the one written.
TEST_F(ShadowSystemTest, PropertySettersRoundAndKeepTheDistancesApart) {
    DvPropertyList list;
    mSystem.registerProperties(&list);
    const struct {
        const char* name;
        u32 value, expected;
    } sizes[] = {{"SpotShadowMapSize", 100, 128},
                 {"SpotShadowMapSize", 129, 160},
                 {"SpotShadowMapSize", 160, 160},
                 {"PointShadowMapSize", 1, 32}};
    for (const auto& c : sizes) {
        SCOPED_TRACE(c.name);
        DvProperty* entry = list.findByName(c.name);
        ASSERT_NE(entry, nullptr);
        entry->setU32(c.value);
        EXPECT_EQ(entry->getU32(), c.expected);
    }
    // The table's last row for each name decides these values. They also show which group is
    // which: spot shadows use group 0, point shadows group 1.
    EXPECT_EQ(mSystem.mResourceGroup[0].mMapSize, 160u);
    EXPECT_EQ(mSystem.mResourceGroup[1].mMapSize, 32u);

    list.findByName("mFadeDistance")->setF32(5000.0f);
    EXPECT_EQ(mSystem.mFadeDistance, 3999.0f);
    // Written straight to the field, past the setter, so that only the visible distance's own
    // limit is at work below: 2000 would fall short of the fade distance 3000 and is raised to
    // 3000 + 1.
    mSystem.mFadeDistance = 3000.0f;
    list.findByName("mVisibleDistance")->setF32(2000.0f);
    EXPECT_EQ(mSystem.mVisibleDistance, 3001.0f);
    // Counts are clamped and then copied into the resource groups: 20 becomes 16 in both places.
    // The cached view count has limits at both ends, so 0 becomes 1 and 9 becomes 2.
    list.findByName("mResourceNum")->setU32(20);
    EXPECT_EQ(mSystem.mResourceNum, 16u);
    EXPECT_EQ(mSystem.mResourceGroup[1].mResourceNum, 16u);
    list.findByName("mCacheEnabledViewNum")->setU32(0);
    EXPECT_EQ(mSystem.mCacheEnabledViewNum, 1u);
    list.findByName("mCacheEnabledViewNum")->setU32(9);
    EXPECT_EQ(mSystem.mCacheEnabledViewNum, 2u);
    EXPECT_EQ(mSystem.mResourceGroup[0].mVCPerResource, 2u);
}

// Scoring does not depend on having maps to give. The shadow gets a state and a positive priority,
// but with no resource count set every slot stays empty and the shadow stays hidden.
TEST_F(ShadowSystemTest, WithoutResourcesNoShadowGetsASlot) {
    addShadow({0.0f, 0.0f, -500.0f, 100.0f});
    mSystem.move();
    EXPECT_NE(state(0), nullptr);
    EXPECT_GT(state(0)->mPriority, 0.0f);
    for (u32 k = 0; k < sShadow::kMaxResources; ++k)
        EXPECT_EQ(slot(0, k).mpNode, nullptr);
    EXPECT_EQ(state(0)->mState, cShadowPriorityState::kHidden);
}

TEST_F(ShadowSystemTest, SlotsGoToTheBestShadowsAndEqualPrioritiesToTheEarlierNode) {
    mSystem.setResourceNum(2);
    addShadow({0.0f, 0.0f, -2000.0f, 100.0f});
    addShadow({0.0f, 0.0f, -500.0f, 100.0f});
    addShadow({0.0f, 0.0f, -500.0f, 100.0f}); // ties with node 1 for the last slot
    // Nearest of all, so it would surely appear in a slot if its kind were scored at all.
    ShadowSystemTestShadow* otherKind = addShadow({0.0f, 0.0f, -100.0f, 50.0f}, uShadow::kKindUniform);
    (void)otherKind;
    mSystem.move();
    // Nodes 1 and 2 have equal spheres and so equal priorities; the earlier node comes first in
    // the list. Node 0 has the same radius but is four times as far away, and is left without a
    // slot.
    EXPECT_EQ(slot(0, 0).mpNode, mSystem.getNode(1));
    EXPECT_EQ(slot(0, 1).mpNode, mSystem.getNode(2));
    EXPECT_EQ(slot(0, 0).mIndex, 0);
    EXPECT_EQ(slot(0, 1).mIndex, 1);
    EXPECT_EQ(state(3), nullptr) << "only spot and point shadows are scored";
    EXPECT_EQ(state(1)->mState, cShadowPriorityState::kShown); // just revealed
    EXPECT_EQ(state(0)->mState, cShadowPriorityState::kHidden);

    // A hidden viewport keeps its list empty.
    mCameras.records[0].visible = false;
    mSystem.move();
    EXPECT_EQ(slot(0, 0).mpNode, nullptr);
}

// Newcomer and holder share one sphere, so the bias is their whole difference in priority. The
// margin lies between 0.05 and 0.15. Beating it is not enough while the holder is still visible:
// at fade 0.5 the holder keeps the map and starts fading out, and the newcomer waits hidden. At
// fade 0 the map changes hands in the same move().
TEST_F(ShadowSystemTest, AHolderKeepsItsMapUntilANewcomerBeatsItByTheMargin) {
    const struct {
        const char* name;
        f32 bias;       // the newcomer's priority over the holder's
        f32 holderFade; // the holder's fade when the newcomer comes
        bool newcomerTakes;
        u32 holderState;
    } cases[] = {
        {"ahead by less than the margin", 0.05f, 1.0f, false, cShadowPriorityState::kShown},
        {"ahead by the margin, holder at fade 0", 0.15f, 0.0f, true, cShadowPriorityState::kHidden},
        {"ahead by the margin, holder shown", 0.15f, 0.5f, false, cShadowPriorityState::kFadingOut},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row starts with no nodes, so the holder is node 0 and the newcomer node 1 every
        // time.
        mSystem.resizeNodes(0);
        mShadows.clear();
        mSystem.setResourceNum(1);
        ShadowSystemTestShadow* holder = addShadow({0.0f, 0.0f, -1000.0f, 100.0f});
        mSystem.move();
        ASSERT_EQ(slot(0, 0).mpNode, mSystem.getNode(0));
        ASSERT_EQ(state(0)->mState, cShadowPriorityState::kShown) << "just revealed: shown at once";
        // Set after the first move(), because that one reveals the holder and the second is the
        // one that must find this fade.
        state(0)->mAttenuationFade = c.holderFade;
        ShadowSystemTestShadow* newcomer = addShadow(holder->mSphere);
        newcomer->mPriorityBias = c.bias;
        mSystem.move();
        // There is just one map, so its index is 0 whoever holds it.
        EXPECT_EQ(slot(0, 0).mIndex, 0);
        EXPECT_EQ(slot(0, 0).mpNode, mSystem.getNode(c.newcomerTakes ? 1 : 0));
        EXPECT_EQ(state(0)->mState, c.holderState);
        EXPECT_EQ(state(1)->mState,
                  c.newcomerTakes ? cShadowPriorityState::kShown : cShadowPriorityState::kHidden);
    }
}

TEST_F(ShadowSystemTest, ADeletedShadowLosesItsSlotAndADeletedNodeLeavesNoTrace) {
    mSystem.setResourceNum(1);
    addShadow({0.0f, 0.0f, -1000.0f, 100.0f});
    mSystem.move();
    ASSERT_EQ(slot(0, 0).mpNode, mSystem.getNode(0));
    mShadows.clear(); // the unit is deleted; the node stays
    mSystem.move();
    EXPECT_EQ(slot(0, 0).mpNode, nullptr);
    EXPECT_EQ(state(0)->mPriority, 0.0f);

    // The node without a shadow still occupies index 0, so this shadow's node is number 1.
    addShadow({0.0f, 0.0f, -1000.0f, 100.0f});
    mSystem.move();
    ASSERT_EQ(slot(0, 0).mpNode, mSystem.getNode(1));
    // The previous half must not keep the deleted node for the next assignment.
    mSystem.resizeNodes(1);
    EXPECT_EQ(mSystem.getNodeCount(), 1u);
    mSystem.move();
    addShadow({0.0f, 0.0f, -1000.0f, 100.0f});
    mSystem.move();
    EXPECT_EQ(slot(0, 0).mpNode, mSystem.getNode(1));
    mSystem.reset();
    EXPECT_EQ(mSystem.getNodeCount(), 0u);
    EXPECT_EQ(mSystem.getNode(0), nullptr);
    // Has no expectation of its own: it checks that move() copes with an empty node array after
    // reset().
    mSystem.move();
}

TEST_F(ShadowSystemTest, ManagementOffOnlyChecksLostMapsAndSignatures) {
    mSystem.setResourceNum(1);
    addShadow({0.0f, 0.0f, -1000.0f, 100.0f});
    mSystem.mManagementEnable = false;
    mSystem.mContinuousShadowMapCacheValidation = true;
    // An unchanged half, together with the null state below, shows that neither slot assignment
    // nor scoring ran.
    const u32 half = mSystem.mSlotBuffer;
    mSystem.move();
    EXPECT_EQ(mSystem.mSlotBuffer, half);
    EXPECT_EQ(state(0), nullptr);
    EXPECT_EQ(mSystem.getCasterSignature(0, 0), -1); // no unit manager: nothing fed the register

    // A lost map: every shadow redraws its cache.
    mShadows[0]->mCacheValid = true;
    // A pending restore on a shared map marks its contents as lost. The next move() must
    // invalidate the shadow's cache and reset the mark; if the mark stayed, the cache would be
    // thrown away again on each move().
    nDraw::Texture* lost = new nDraw::Texture();
    lost->mRestorePending = 1;
    mSystem.mResourceGroup[0].mpSharedMap[0] = lost;
    mSystem.move();
    EXPECT_FALSE(mShadows[0]->mCacheValid);
    EXPECT_EQ(lost->mRestorePending, 0);
    mShadows[0]->mCacheValid = true;
    mSystem.move();
    EXPECT_TRUE(mShadows[0]->mCacheValid) << "the flag was cleared";
}

TEST_F(ShadowSystemTest, SlotHoldersOfCacheViewportsBorrowCachedMaps) {
    mSystem.setShadowMapCacheEnable(true);
    mSystem.setResourceNum(1);
    // One slot for two shadows of equal radius: the spot shadow at 1000 beats the point shadow at
    // 3000 and takes it.
    ShadowSystemTestShadow* spot = addShadow({0.0f, 0.0f, -1000.0f, 100.0f});
    ShadowSystemTestShadow* point = addShadow({0.0f, 0.0f, -3000.0f, 100.0f}, uShadow::kKindPoint);
    // Set to true beforehand so that the check below can see the lending clear it.
    spot->mCacheValid = true;
    mSystem.move();
    ShadowViewConsistentResource* lent = mSystem.getNode(0)->mpVCResource;
    ASSERT_NE(lent, nullptr);
    EXPECT_EQ(lent->mResourceType, 0u);
    EXPECT_TRUE(lent->mInUse);
    EXPECT_EQ(mSystem.mResourceGroup[0].mFreeVCNum, 0u);
    EXPECT_FALSE(spot->mCacheValid) << "a borrowed map is drawn anew";
    EXPECT_EQ(mSystem.getNode(1)->mpVCResource, nullptr) << "no slot, no cache";
    EXPECT_FALSE(mSystem.getNode(0)->mNeedsCache);

    // The point shadow comes nearer and takes the slot: the spot shadow gives the map back.
    point->mSphere.z = -200.0f;
    point->mPriorityBias = 1.0f;
    mSystem.mAttenuationDelta = 0.0f;
    // At fade 0 the holder gives way in the next move(); at a higher fade it would keep its slot,
    // and with it the cached map, while fading out.
    state(0)->mAttenuationFade = 0.0f;
    mSystem.move();
    EXPECT_EQ(mSystem.getNode(0)->mpVCResource, nullptr);
    EXPECT_FALSE(lent->mInUse);
    EXPECT_EQ(mSystem.mResourceGroup[0].mFreeVCNum, 1u);
    // The slot is shared between kinds but the cached maps are not: the spot map returns to group
    // 0, and the point shadow borrows one of type 1.
    ASSERT_NE(mSystem.getNode(1)->mpVCResource, nullptr);
    EXPECT_EQ(mSystem.getNode(1)->mpVCResource->mResourceType, 1u);

    // Dropping the pools detaches every borrowed map first.
    mSystem.releaseAllResources();
    EXPECT_EQ(mSystem.getNode(1)->mpVCResource, nullptr);
}

// ---- caster signatures ----

// The reflected CRC-32 register, bit by bit, as an independent reference.
u32 shadowSystemReferenceCrc(const std::vector<u32>& serials) {
    u32 crc = 0xFFFFFFFFu;
    for (const u32 serial : serials) {
        for (int shift = 24; shift >= 0; shift -= 8) {
            crc ^= (serial >> shift) & 0xFFu;
            for (int bit = 0; bit < 8; ++bit)
                crc = (crc & 1u) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
        }
    }
    return crc;
}

class ShadowSystemCaster : public cUnit {
public:
    // Sets everything a unit needs to count as a caster in viewport 0, leaving the mode to choose
    // the signature sets. Each test unit then spoils one condition at most.
    explicit ShadowSystemCaster(u32 mode) {
        setBeFlag(kBeAlive);
        setDraw(true);
        setDrawEnable(true);
        setDrawView(1);
        setDrawMode(mode);
    }
};

TEST_F(ShadowSystemTest, CasterSignaturesAreACrcOverTheCastingUnitsSerials) {
    // Views run from 0 to 7 and sets from 0 to 1; an index past either end gives -1.
    EXPECT_EQ(mSystem.getCasterSignature(8, 0), -1);
    EXPECT_EQ(mSystem.getCasterSignature(0, 2), -1);
    mSystem.mContinuousShadowMapCacheValidation = true;
    {
        sUnit units(2, 64);
        mSystem.move();
        EXPECT_EQ(static_cast<u32>(mSystem.getCasterSignature(0, 0)), 0xFFFFFFFFu) << "no caster";
        EXPECT_EQ(static_cast<u32>(mSystem.getCasterSignature(0, 1)), 0xFFFFFFFFu);

        // The modes and the expected lists together show the rule: bit 0x2000 is needed for any
        // signature, 0x0008 adds the unit to set 0 and 0x0200 to set 1. So 0x2008 counts only in
        // set 0, 0x2200 only in set 1, and 0x0208 in neither.
        auto* both = new ShadowSystemCaster(0x2208);
        auto* set0 = new ShadowSystemCaster(0x2008);
        auto* hidden = new ShadowSystemCaster(0x2208);
        hidden->setDrawView(2); // not in viewport 0
        auto* dying = new ShadowSystemCaster(0x2208);
        dying->setBeFlag(3);
        auto* set1 = new ShadowSystemCaster(0x2200);
        auto* neither = new ShadowSystemCaster(0x0208);
        ASSERT_TRUE(units.add(0, both));
        ASSERT_TRUE(units.add(0, set0));
        ASSERT_TRUE(units.add(0, hidden));
        ASSERT_TRUE(units.add(0, dying));
        ASSERT_TRUE(units.add(1, set1));
        ASSERT_TRUE(units.add(1, neither));
        mSystem.move();
        EXPECT_EQ(static_cast<u32>(mSystem.getCasterSignature(0, 0)),
                  shadowSystemReferenceCrc({both->getSerial(), set0->getSerial()}));
        EXPECT_EQ(static_cast<u32>(mSystem.getCasterSignature(0, 1)),
                  shadowSystemReferenceCrc({both->getSerial(), set1->getSerial()}));
        for (u32 view = 1; view < 8; ++view)
            EXPECT_EQ(mSystem.getCasterSignature(view, 0), -1) << view;

        // A line that is not drawn contributes nothing.
        units.getLine(1).setDraw(false);
        mSystem.move();
        EXPECT_EQ(static_cast<u32>(mSystem.getCasterSignature(0, 1)),
                  shadowSystemReferenceCrc({both->getSerial()}));
    }
    mSystem.mContinuousShadowMapCacheValidation = false;
    mSystem.move();
    EXPECT_EQ(mSystem.getCasterSignature(0, 0), -1);
    EXPECT_EQ(mSystem.getCasterSignature(0, 1), -1);
}

// ---- the view snapshot ----

TEST(ShadowSystemView, CoverageIsTheShareOfTheViewportTheBoxCoversOnScreen) {
    ShadowViewInfo info;
    info.set(0, {0, 0, 640, 480}, identityMatrix(), shadowSystemTestProjection());
    // Depths are view-space z, negative in front of the eye, so the near plane 10 units ahead is
    // at -10.
    EXPECT_NEAR(info.mNearDepth, -10.0f, 1e-3f);
    const struct {
        const char* name;
        Vector3 min, max;
        f32 expected;
    } cases[] = {
        {"behind the near plane", {-10.0f, -10.0f, 5.0f, 0.0f}, {10.0f, 10.0f, 50.0f, 0.0f}, 0.0f},
        {"covering the viewport",
         {-5000.0f, -5000.0f, -200.0f, 0.0f},
         {5000.0f, 5000.0f, -100.0f, 0.0f},
         1.0f},
        // x from 0 to the right edge, y from 0 to the top edge at depth 1000: a quarter.
        {"a quarter", {0.0f, 0.0f, -1000.0f, 0.0f}, {1333.3334f, 1000.0f, -1000.0f, 0.0f}, 0.25f},
        {"crossing the near plane",
         {-5000.0f, -5000.0f, -200.0f, 0.0f},
         {5000.0f, 5000.0f, 100.0f, 0.0f},
         1.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(info.getScreenCoverage(c.min, c.max), c.expected, 1e-3f);
    }

    // The same quarter in a viewport on the screen's right half.
    info.set(1, {640, 0, 1280, 480}, identityMatrix(), shadowSystemTestProjection());
    EXPECT_NEAR(info.getScreenCoverage(cases[2].min, cases[2].max), 0.25f, 1e-3f);
}

TEST(ShadowSystemView, TheSnapshotTakesTheEyeFromTheViewAndIsInvalidWithoutAViewport) {
    const Matrix44 view =
        makeLookAtRH({100.0f, 200.0f, 300.0f, 0.0f}, {100.0f, 200.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f});
    ShadowViewInfo info;
    info.set(0, {0, 0, 640, 480}, view, shadowSystemTestProjection());
    EXPECT_NEAR(info.mEye.x, 100.0f, 1e-3f);
    EXPECT_NEAR(info.mEye.y, 200.0f, 1e-3f);
    EXPECT_NEAR(info.mEye.z, 300.0f, 1e-3f);
    // Near box half extents: 10 deep at the near plane, the frustum's half width and height there.
    EXPECT_NEAR(info.mNearBox.extent.x, 10.0f * 640.0f / 480.0f, 1e-2f);
    EXPECT_NEAR(info.mNearBox.extent.y, 10.0f, 1e-2f);
    // The eye is at z 300 looking towards lower z, so the first sphere is 800 units ahead and the
    // second 200 units behind.
    EXPECT_TRUE(info.mFrustum.containsSphere({100.0f, 200.0f, -500.0f, 1.0f}));
    EXPECT_FALSE(info.mFrustum.containsSphere({100.0f, 200.0f, 500.0f, 1.0f}));

    // The hooks are global, so they are put back before the test goes on; left null, they would
    // affect whatever runs later.
    const CameraHooks* saved = cameraHooks();
    setCameraHooks(nullptr);
    info.update(0);
    EXPECT_FALSE(info.mValid);
    setCameraHooks(const_cast<CameraHooks*>(saved));
    info.update(8);
    EXPECT_FALSE(info.mValid);
}

} // namespace
