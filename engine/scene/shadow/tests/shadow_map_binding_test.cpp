// The shadow system's pooled maps as the managed shadows hold them: the references a holder takes
// on its map's targets and its lent cached map, what it gives back when it loses them, the shadows
// it leaves alone, and a camera flight past a row of managed spot shadows with half as many maps.
#include "engine/scene/shadow/shadow_system.h"

#include "engine/app/unit/unit_manager.h"
#include "engine/render/device/gpu_texture.h"
#include "engine/scene/lighting/local_lights.h"
#include "engine/scene/shadow/shadow_render.h"
#include "engine/scene/shadow/spot_shadow.h"
#include "engine/scene/shadow/tests/shadow_kind_test_support.h"
#include "engine/scene/shadow/tests/shadow_system_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr Vector4 kShadowMapBindingInView{0.0f, 0.0f, -1000.0f, 100.0f};
constexpr Vector4 kShadowMapBindingBehind{0.0f, 0.0f, 1000.0f, 100.0f};

// The index of the pooled map `node` holds in viewport `view` this frame; -1 without one.
s32 shadowMapBindingIndexOf(const sShadow& system, const ShadowNode* node, u32 view = 0) {
    for (const ShadowSlot& slot : system.mSlotTable[system.mSlotBuffer][view])
        if (slot.mpNode == node && slot.mIndex >= 0 && static_cast<u32>(slot.mIndex) < system.mResourceNum)
            return slot.mIndex;
    return -1;
}

// The five targets a shadow renders into and samples, in the order of uShadow's fields.
std::array<nDraw::Texture*, 5> shadowMapBindingTargets(const uShadow& shadow) {
    return {shadow.mpDepthMap, shadow.mpTempMap, shadow.mpDepthStencil, shadow.mpCacheMap,
            shadow.mpCacheDepthStencil};
}

// One reference of the test's own on each target, so that a count can be read after the pool let
// go of it; given back on destruction.
class ShadowMapBindingHold {
public:
    explicit ShadowMapBindingHold(std::initializer_list<nDraw::Texture*> textures) {
        for (nDraw::Texture* texture : textures)
            if (texture != nullptr && texture->tryAddRef())
                mHeld.push_back(texture);
    }
    ~ShadowMapBindingHold() {
        for (nDraw::Texture* texture : mHeld)
            texture->release();
    }
    ShadowMapBindingHold(const ShadowMapBindingHold&) = delete;
    ShadowMapBindingHold& operator=(const ShadowMapBindingHold&) = delete;

    const std::vector<nDraw::Texture*>& textures() const { return mHeld; }

private:
    std::vector<nDraw::Texture*> mHeld;
};

class ShadowMapBindingTest : public ShadowSystemCameraFixture {
protected:
    void SetUp() override {
        ShadowSystemCameraFixture::SetUp();
        mSystem.mQueryEnable = false;
        mSystem.mManagementEnable = true;
    }

    // A node for a new shadow; the test owns the shadow.
    ShadowSystemTestShadow* addShadow(Vector4 sphere, u32 kind = uShadow::kKindSpot,
                                      u32 managedType = uShadow::kNoOwnMaps) {
        mShadows.push_back(std::make_unique<ShadowSystemTestShadow>(kind, sphere));
        mShadows.back()->mManagedType = managedType;
        auto* node = new sShadow::Node;
        node->setShadow(mShadows.back().get());
        mSystem.addNode(node);
        return mShadows.back().get();
    }
    // The pooled map of group `group` that node `node` holds in viewport 0, or null.
    const sShadow::Resource* heldMap(u32 node, u32 group = 0) const {
        const s32 index = shadowMapBindingIndexOf(mSystem, mSystem.getNode(node));
        return index >= 0 ? mSystem.mResourceGroup[group].mpResource[index] : nullptr;
    }
    void expectUnbound(const uShadow& shadow) const {
        for (const nDraw::Texture* target : shadowMapBindingTargets(shadow))
            EXPECT_EQ(target, nullptr);
        EXPECT_FALSE(shadow.mManagedDrawEnable);
        EXPECT_FALSE(shadow.isMapDrawEnabled());
    }

    std::vector<std::unique_ptr<ShadowSystemTestShadow>> mShadows;
    sShadow mSystem; // after the shadows: its nodes unbind them first
};

TEST_F(ShadowMapBindingTest, AHolderTakesAReferenceOnEachTargetOfItsKindsMapAndItsSizeAndType) {
    const struct {
        const char* name;
        u32 kind, group, poolType, poolSize;
    } cases[] = {
        // A spot pool gives a blur scratch target only to variance maps.
        {"spot, variance maps", uShadow::kKindSpot, 0, uShadow::kVarianceMap, 256},
        {"point, depth maps", uShadow::kKindPoint, 1, uShadow::kDepthMap, 160},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        mSystem.resizeNodes(0);
        mShadows.clear();
        if (c.group == 0) {
            mSystem.setSpotShadowMapType(c.poolType);
            mSystem.setSpotShadowMapSize(c.poolSize);
        } else {
            mSystem.setPointShadowMapType(c.poolType);
            mSystem.setPointShadowMapSize(c.poolSize);
        }
        mSystem.setResourceNum(2);
        ShadowSystemTestShadow* shadow = addShadow(kShadowMapBindingInView, c.kind);
        shadow->mShadowMapType = 1 - c.poolType;
        ASSERT_NE(shadow->mMapSize, c.poolSize);

        mSystem.move();
        const sShadow::Resource* map = heldMap(0, c.group);
        ASSERT_NE(map, nullptr);
        ASSERT_NE(map->mDepthMap, nullptr);
        ASSERT_NE(map->mTempMap, nullptr);
        ASSERT_NE(map->mDepthStencilMap, nullptr);
        EXPECT_EQ(mSystem.getAssignedResource(mSystem.getNode(0), mSystem.mSlotBuffer), map);
        EXPECT_EQ(shadow->mpDepthMap, map->mDepthMap);
        EXPECT_EQ(shadow->mpTempMap, map->mTempMap);
        EXPECT_EQ(shadow->mpDepthStencil, map->mDepthStencilMap);
        EXPECT_EQ(shadow->mpCacheMap, nullptr) << "no cache without the system's cache";
        EXPECT_TRUE(shadow->mManagedDrawEnable);
        EXPECT_TRUE(shadow->isMapDrawEnabled());
        EXPECT_EQ(shadow->mMapSize, c.poolSize);
        EXPECT_EQ(shadow->mShadowMapType, c.poolType);

        // The pool's reference and the holder's, however many frames it keeps the map.
        for (u32 frame = 0; frame < 3; ++frame) {
            SCOPED_TRACE(frame);
            EXPECT_EQ(map->mDepthMap->refCount(), 2);
            EXPECT_EQ(map->mTempMap->refCount(), 2);
            EXPECT_EQ(map->mDepthStencilMap->refCount(), 2);
            mSystem.move();
            ASSERT_EQ(heldMap(0, c.group), map);
        }
    }
}

TEST_F(ShadowMapBindingTest, LosingTheSlotGivesTheReferencesBackAndStopsTheDrawing) {
    enum class Loss { OutOfView, ViewportHidden, HandedOver };
    const struct {
        const char* name;
        Loss loss;
    } cases[] = {
        {"the shadow leaves the view", Loss::OutOfView},
        {"the viewport is hidden", Loss::ViewportHidden},
        {"a better shadow takes the map after the holder faded", Loss::HandedOver},
    };
    mSystem.setSpotShadowMapType(uShadow::kVarianceMap);
    mSystem.setResourceNum(1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        mSystem.resizeNodes(0);
        mShadows.clear();
        showViewport(0);
        ShadowSystemTestShadow* holder = addShadow(kShadowMapBindingInView);
        mSystem.move();
        const sShadow::Resource* map = heldMap(0);
        ASSERT_NE(map, nullptr);
        ASSERT_EQ(holder->mpDepthMap, map->mDepthMap);
        const std::array<nDraw::Texture*, 3> targets = {map->mDepthMap, map->mTempMap, map->mDepthStencilMap};

        ShadowSystemTestShadow* newcomer = nullptr;
        switch (c.loss) {
        case Loss::OutOfView:
            holder->mSphere = kShadowMapBindingBehind;
            break;
        case Loss::ViewportHidden:
            mCameras.records[0].visible = false;
            break;
        case Loss::HandedOver:
            newcomer = addShadow(kShadowMapBindingInView);
            newcomer->mPriorityBias = 1.0f;
            mSystem.getNode(0)->mpState[0]->mAttenuationFade = 0.0f;
            break;
        }
        mSystem.move();
        expectUnbound(*holder);
        // The map stays the pool's, and the newcomer's when it took it.
        for (const nDraw::Texture* target : targets)
            EXPECT_EQ(target->refCount(), newcomer != nullptr ? 2 : 1);
        if (newcomer != nullptr) {
            ASSERT_EQ(heldMap(1), map);
            EXPECT_EQ(newcomer->mpDepthMap, targets[0]);
            EXPECT_EQ(newcomer->mpTempMap, targets[1]);
            EXPECT_EQ(newcomer->mpDepthStencil, targets[2]);
            EXPECT_TRUE(newcomer->mManagedDrawEnable);
        }
    }
}

TEST_F(ShadowMapBindingTest, ShadowsWithMapsOfTheirOwnOrNoSlotOfTheirOwnAreLeftAlone) {
    mSystem.setShadowMapCacheEnable(true);
    for (const u32 managedType : {uShadow::kOwnMaps, 1u}) {
        SCOPED_TRACE(managedType);
        mSystem.resizeNodes(0);
        mShadows.clear();
        mSystem.setResourceNum(2); // built again after the release below
        ShadowSystemTestShadow* holder = addShadow(kShadowMapBindingInView);
        ShadowSystemTestShadow* other = addShadow(kShadowMapBindingInView, uShadow::kKindSpot, managedType);
        // Maps of its own, and settings no pooled map has.
        createSpotMaps(uShadow::kVarianceMap, 64, &other->mpDepthMap, &other->mpTempMap,
                       &other->mpDepthStencil, true, nullptr);
        createSpotMaps(uShadow::kVarianceMap, 64, &other->mpCacheMap, nullptr, &other->mpCacheDepthStencil,
                       true, nullptr);
        other->mMapSize = 64;
        other->mShadowMapType = uShadow::kVarianceMap;
        other->mManagedDrawEnable = true;
        const auto own = shadowMapBindingTargets(*other);
        for (const nDraw::Texture* target : own)
            ASSERT_NE(target, nullptr);

        auto expectUntouched = [&](const char* after) {
            SCOPED_TRACE(after);
            EXPECT_EQ(shadowMapBindingTargets(*other), own);
            for (const nDraw::Texture* target : own)
                EXPECT_EQ(target->refCount(), 1);
            EXPECT_EQ(other->mMapSize, 64u);
            EXPECT_EQ(other->mShadowMapType, uShadow::kVarianceMap);
            EXPECT_TRUE(other->mManagedDrawEnable);
        };
        mSystem.move();
        ASSERT_NE(holder->mpDepthMap, nullptr) << "the pool's maps are handed out";
        EXPECT_EQ(shadowMapBindingIndexOf(mSystem, mSystem.getNode(1)), -1);
        expectUntouched("a frame");
        mSystem.releaseAllResources();
        expectUntouched("the pools released");
        mSystem.resizeNodes(1);
        expectUntouched("its node deleted");
    }
}

TEST_F(ShadowMapBindingTest, DeletingTheNodeOrReleasingThePoolsUnbindsTheHolder) {
    const struct {
        const char* name;
        void (*act)(sShadow&);
        bool poolsKept;
    } cases[] = {
        {"the nodes resized away", [](sShadow& s) { s.resizeNodes(0); }, true},
        {"the system reset", [](sShadow& s) { s.reset(); }, true},
        {"every resource released", [](sShadow& s) { s.releaseAllResources(); }, false},
    };
    mSystem.setSpotShadowMapType(uShadow::kVarianceMap);
    mSystem.setShadowMapCacheEnable(true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        mSystem.resizeNodes(0);
        mShadows.clear();
        mSystem.setResourceNum(1);
        ShadowSystemTestShadow* holder = addShadow(kShadowMapBindingInView);
        mSystem.move();
        ASSERT_NE(heldMap(0), nullptr);
        const auto bound = shadowMapBindingTargets(*holder);
        for (const nDraw::Texture* target : bound)
            ASSERT_NE(target, nullptr) << "the pooled map's three targets and the lent cached map's two";
        const ShadowMapBindingHold hold{bound[0], bound[1], bound[2], bound[3], bound[4]};
        ASSERT_EQ(hold.textures().size(), bound.size());

        c.act(mSystem);
        expectUnbound(*holder);
        // Ours, and the pool's while it keeps its maps.
        for (const nDraw::Texture* target : hold.textures())
            EXPECT_EQ(target->refCount(), c.poolsKept ? 2 : 1);
        if (!c.poolsKept) {
            mSystem.move();
            expectUnbound(*holder);
            // Pools built anew: the holder is bound to the new maps.
            mSystem.setResourceNum(1);
            mSystem.move();
            ASSERT_NE(heldMap(0), nullptr);
            EXPECT_EQ(holder->mpDepthMap, heldMap(0)->mDepthMap);
            EXPECT_NE(holder->mpDepthMap, bound[0]);
        }
    }
}

TEST_F(ShadowMapBindingTest, AHolderOfALentCachedMapGetsItAsItsCacheMapAndGivesItBack) {
    mSystem.setShadowMapCacheEnable(true);
    mSystem.setResourceNum(1);
    ShadowSystemTestShadow* holder = addShadow(kShadowMapBindingInView);
    ShadowSystemTestShadow* waiting = addShadow({0.0f, 0.0f, -3000.0f, 100.0f});
    mSystem.move();
    const ShadowViewConsistentResource* lent = mSystem.getNode(0)->mpVCResource;
    ASSERT_NE(lent, nullptr);
    ASSERT_NE(lent->mDepthMapCache, nullptr);
    ASSERT_NE(lent->mDepthStencilMapCache, nullptr);
    EXPECT_EQ(holder->mpCacheMap, lent->mDepthMapCache);
    EXPECT_EQ(holder->mpCacheDepthStencil, lent->mDepthStencilMapCache);
    EXPECT_EQ(lent->mDepthMapCache->refCount(), 2);
    EXPECT_EQ(lent->mDepthStencilMapCache->refCount(), 2);
    EXPECT_NE(holder->mpCacheMap, holder->mpDepthMap);
    expectUnbound(*waiting);

    // Out of view, the holder gives the map and the cached map back; the other shadow takes both.
    holder->mSphere = kShadowMapBindingBehind;
    mSystem.move();
    expectUnbound(*holder);
    const ShadowViewConsistentResource* next = mSystem.getNode(1)->mpVCResource;
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(waiting->mpCacheMap, next->mDepthMapCache);
    EXPECT_EQ(waiting->mpCacheDepthStencil, next->mDepthStencilMapCache);
    EXPECT_EQ(next->mDepthMapCache->refCount(), 2);
}

// Two viewports looking opposite ways, one map: each viewport's list gives index 0 to the shadow
// in front of it, but only the first viewport's holder renders into the map.
TEST_F(ShadowMapBindingTest, ViewportsThatDisagreeNeverBindOneMapToTwoShadows) {
    showViewport(1);
    Matrix44 turned = identityMatrix();
    turned.m[0][0] = turned.m[2][2] = -1.0f; // half a turn about y
    mCameras.records[1].view = turned;
    mSystem.setResourceNum(1);
    ShadowSystemTestShadow* ahead = addShadow(kShadowMapBindingInView);
    ShadowSystemTestShadow* behind = addShadow(kShadowMapBindingBehind);
    for (u32 frame = 0; frame < 3; ++frame) {
        SCOPED_TRACE(frame);
        mSystem.move();
        ASSERT_EQ(shadowMapBindingIndexOf(mSystem, mSystem.getNode(0), 0), 0);
        ASSERT_EQ(shadowMapBindingIndexOf(mSystem, mSystem.getNode(1), 1), 0) << "each viewport's own holder";
        const sShadow::Resource* map = mSystem.mResourceGroup[0].mpResource[0];
        EXPECT_EQ(ahead->mpDepthMap, map->mDepthMap);
        EXPECT_TRUE(ahead->mManagedDrawEnable);
        expectUnbound(*behind);
        EXPECT_EQ(mSystem.getAssignedResource(mSystem.getNode(1), mSystem.mSlotBuffer), nullptr);
    }
    // Once the first viewport is hidden the other's holder takes the map.
    mCameras.records[0].visible = false;
    mSystem.move();
    expectUnbound(*ahead);
    EXPECT_EQ(behind->mpDepthMap, mSystem.mResourceGroup[0].mpResource[0]->mDepthMap);
}

TEST_F(ShadowMapBindingTest, ANewPoolSizeReachesTheHolderAtTheNextFrame) {
    mSystem.setResourceNum(1);
    ShadowSystemTestShadow* holder = addShadow(kShadowMapBindingInView);
    mSystem.move();
    ASSERT_EQ(holder->mMapSize, 128u);
    const ShadowMapBindingHold old{holder->mpDepthMap, holder->mpDepthStencil};
    ASSERT_EQ(old.textures().size(), 2u);

    mSystem.setSpotShadowMapSize(64);
    mSystem.move();
    ASSERT_NE(heldMap(0), nullptr);
    EXPECT_EQ(holder->mpDepthMap, heldMap(0)->mDepthMap);
    EXPECT_EQ(holder->mpDepthMap->getWidth(), 64u);
    EXPECT_EQ(holder->mMapSize, 64u);
    // Nobody but the test holds the old targets.
    for (const nDraw::Texture* target : old.textures())
        EXPECT_EQ(target->refCount(), 1);
}

// ---- what the holder renders ----

// A managed spot shadow under the camera's view, rendered through the recording hooks.
class ShadowMapBindingRender : public ShadowKindTest {
protected:
    void SetUp() override {
        mSavedHooks = cameraHooks();
        showShadowTestViewport(mCameras, 0, &mCamera);
        setCameraHooks(&mCameras);
        mSystem.mQueryEnable = false;
        mSystem.mManagementEnable = true;
        mSystem.setSpotShadowMapSize(256);

        mShadow.setManagedType(uShadow::kNoOwnMaps);
        mShadow.setBeFlag(cUnit::kBeAlive);
        mShadow.setDraw(true);
        mShadow.setDrawEnable(true);
        mShadow.setDrawView(0xFF);
        mShadow.mLightPos = {0.0f, 300.0f, -1000.0f, 0.0f};
        mShadow.mLightDir = {0.0f, -1.0f, 0.0f, 0.0f};
        mShadow.mLightCone = 60.0f;
        mShadow.mShadowViewDistance = 600.0f;
        mShadow.lateMove();
        auto* node = new sShadow::Node;
        node->setShadow(&mShadow);
        mSystem.addNode(node);
    }
    void TearDown() override { setCameraHooks(mSavedHooks); }

    ShadowSystemTestCameras mCameras;
    FixedCamera mCamera;
    CameraHooks* mSavedHooks = nullptr;
    uSpotShadow mShadow;
    sShadow mSystem;
};

TEST_F(ShadowMapBindingRender, TheHolderRendersIntoItsPooledMapAtThePoolsSize) {
    for (const bool cache : {false, true}) {
        SCOPED_TRACE(cache ? "with a lent cached map" : "without the cache");
        mSystem.setShadowMapCacheEnable(cache);
        mShadow.mShadowMapCacheEnable = cache;
        mSystem.setResourceNum(1);
        mSystem.move();
        const sShadow::Resource* map = mSystem.getAssignedResource(mSystem.getNode(0), mSystem.mSlotBuffer);
        ASSERT_NE(map, nullptr);
        ASSERT_EQ(mShadow.mMapSize, 256u);
        mViews.clear();
        mEvents.clear();
        mShadow.renderShadowMap(&d());

        const ShadowKindRecordedView* last = mViews.empty() ? nullptr : &mViews.back();
        ASSERT_NE(last, nullptr);
        EXPECT_EQ(last->view.mpColorTarget, map->mDepthMap);
        EXPECT_EQ(last->view.mpDepthTarget, map->mDepthStencilMap);
        EXPECT_EQ(last->view.mViewport[2], 256);
        EXPECT_EQ(last->view.mViewport[3], 256);
        if (cache) {
            // The static casters go into the lent map first, then it is copied under the rest.
            const ShadowViewConsistentResource* lent = mSystem.getNode(0)->mpVCResource;
            ASSERT_NE(lent, nullptr);
            ASSERT_EQ(mViews.size(), 2u);
            EXPECT_EQ(mViews[0].view.mpColorTarget, lent->mDepthMapCache);
            EXPECT_EQ(mViews[0].view.mpDepthTarget, lent->mDepthStencilMapCache);
            EXPECT_EQ(mViews[0].view.mCasterMode, ShadowRenderView::kStaticCasters);
            EXPECT_EQ(mEvents, (std::vector<std::string>{"copy", "receivers"}));
        } else {
            ASSERT_EQ(mViews.size(), 1u);
            EXPECT_EQ(last->view.mCasterMode, ShadowRenderView::kAllCasters);
            EXPECT_EQ(mEvents, (std::vector<std::string>{"receivers"}));
        }

        // Out of view it loses the map and renders nothing.
        mShadow.mLightPos.z = 1000.0f;
        mShadow.lateMove();
        mSystem.move();
        mViews.clear();
        mShadow.renderShadowMap(&d());
        EXPECT_TRUE(mViews.empty());
        mShadow.mLightPos.z = -1000.0f;
        mShadow.lateMove();
        mSystem.releaseAllResources();
    }
}

// ---- a flight past a row of shadows ----

constexpr u32 kShadowFlightShadows = 8;
constexpr u32 kShadowFlightMaps = 4;
constexpr u32 kShadowFlightFrames = 600;
constexpr f32 kShadowFlightSpacing = 500.0f;
constexpr f32 kShadowFlightLightHeight = 500.0f;
// The eye flies along the row from -kShadowFlightReach to kShadowFlightReach, up and back from
// it, looking at the row a little ahead.
constexpr f32 kShadowFlightReach = 2200.0f;
constexpr f32 kShadowFlightEyeHeight = 700.0f;
constexpr f32 kShadowFlightEyeBack = 900.0f;
constexpr f32 kShadowFlightLookAhead = 300.0f;

// What an application runs: the unit manager with spot lights and the managed spot shadows that
// follow them, the camera system's viewport 0, and the shadow system with fewer maps than shadows.
class ShadowFlightTest : public ::testing::Test {
protected:
    void SetUp() override {
        mSavedHooks = cameraHooks();
        showShadowTestViewport(mCameras, 0, &mCamera);
        mCameras.records[0].projection =
            makePerspectiveFovRH(10.0f, 100000.0f, 70.0f * 3.14159265f / 180.0f, 640.0f / 480.0f);
        setCameraHooks(&mCameras);

        mSystem.setResourceNum(kShadowFlightMaps);
        mSystem.mManagementEnable = true;
        // Nothing runs the states' occlusion queries: visibility comes from the view alone.
        mSystem.mQueryEnable = false;
        for (u32 i = 0; i < kShadowFlightShadows; ++i) {
            const f32 x = (static_cast<f32>(i) - (kShadowFlightShadows - 1) / 2.0f) * kShadowFlightSpacing;
            auto* light = new uSpotLight();
            light->mPos = {x, kShadowFlightLightHeight, 0.0f, 0.0f};
            light->mDir = {0.0f, -1.0f, 0.0f, 0.0f};
            light->mCone = 60.0f;
            light->mEnd = 800.0f;
            light->setDraw(false);
            auto* shadow = new uSpotShadow();
            shadow->setManagedType(uShadow::kNoOwnMaps);
            shadow->mTargetLightEnable = true;
            shadow->mpTargetLight = light;
            shadow->setNearClipDistance(100.0f);
            shadow->setDrawView(1);
            // The light first: the shadow follows where its late move put it.
            ASSERT_TRUE(mUnits.add(0, light));
            ASSERT_TRUE(mUnits.add(0, shadow));
            mShadows[i] = shadow;
            auto* node = new sShadow::Node;
            node->setShadow(shadow);
            mSystem.addNode(node);
        }
    }
    void TearDown() override { setCameraHooks(mSavedHooks); }

    void frame(u32 n) {
        const f32 t = static_cast<f32>(n) / static_cast<f32>(kShadowFlightFrames - 1);
        const f32 x = -kShadowFlightReach + 2.0f * kShadowFlightReach * t;
        mCameras.records[0].view =
            makeLookAtRH({x, kShadowFlightEyeHeight, kShadowFlightEyeBack, 0.0f},
                         {x + kShadowFlightLookAhead, 0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f});
        mUnits.move();
        mUnits.lateMove();
        mSystem.move();
    }

    ShadowSystemTestCameras mCameras;
    FixedCamera mCamera;
    CameraHooks* mSavedHooks = nullptr;
    sUnit mUnits{1, 64}; // owns the lights and shadows
    sShadow mSystem;     // after the units: its nodes unbind the shadows before they go
    uSpotShadow* mShadows[kShadowFlightShadows] = {};
};

TEST_F(ShadowFlightTest, MapsPassAlongTheRowOnlyFromHoldersThatFadedOut) {
    // Per pooled map: its holder last frame, and whether that holder faded out while holding it.
    struct Tenure {
        const ShadowNode* holder = nullptr;
        bool fadedOut = false;
        f32 fade = 0.0f;
    };
    std::array<Tenure, kShadowFlightMaps> tenure{};
    const sShadow::ResourceGroup& group = mSystem.mResourceGroup[0];
    u32 handedOver = 0, mostHolding = 0, mostInView = 0;
    for (u32 n = 0; n < kShadowFlightFrames; ++n) {
        SCOPED_TRACE(testing::Message() << "frame " << n);
        frame(n);

        u32 holding = 0, inView = 0;
        for (u32 i = 0; i < kShadowFlightShadows; ++i) {
            const uSpotShadow& shadow = *mShadows[i];
            const ShadowNode* node = mSystem.getNode(i);
            const s32 index = shadowMapBindingIndexOf(mSystem, node);
            const cShadowPriorityState* state = node->mpState[0];
            inView += state != nullptr && (state->mVisibleHistory & 1u) != 0 ? 1 : 0;
            // The binding follows the assignment.
            ASSERT_EQ(shadow.mpDepthMap, index >= 0 ? group.mpResource[index]->mDepthMap : nullptr)
                << "shadow " << i;
            ASSERT_EQ(shadow.mManagedDrawEnable, index >= 0) << "shadow " << i;
            if (shadow.mpDepthMap == nullptr)
                continue;
            ++holding;
            for (u32 k = 0; k < i; ++k)
                ASSERT_NE(mShadows[k]->mpDepthMap, shadow.mpDepthMap) << "shadows " << k << " and " << i;
        }
        ASSERT_LE(holding, kShadowFlightMaps);
        mostHolding = std::max(mostHolding, holding);
        mostInView = std::max(mostInView, inView);

        for (u32 m = 0; m < kShadowFlightMaps; ++m) {
            const ShadowNode* now = nullptr;
            for (const ShadowSlot& slot : mSystem.mSlotTable[mSystem.mSlotBuffer][0])
                if (slot.mpNode != nullptr && slot.mIndex == static_cast<s32>(m))
                    now = slot.mpNode;
            Tenure& t = tenure[m];
            // A holder still in view gives its map up only once it has faded out, whether another
            // shadow takes the map in the same frame or later.
            if (t.holder != nullptr && now != t.holder) {
                const cShadowPriorityState* old = t.holder->mpState[0];
                if (old != nullptr && (old->mVisibleHistory & 1u) != 0) {
                    EXPECT_TRUE(t.fadedOut) << "map " << m << " was cut from a holder in view";
                    EXPECT_EQ(t.fade, 0.0f) << "map " << m << " passed on mid-fade";
                    handedOver += now != nullptr ? 1 : 0;
                }
            }
            if (now != t.holder)
                t = Tenure{now};
            if (now != nullptr) {
                const cShadowPriorityState* state = now->mpState[0];
                t.fadedOut = t.fadedOut || state->mState == cShadowPriorityState::kFadingOut;
                t.fade = state->mAttenuationFade;
            }
        }
    }
    // The flight has to make the shadows compete, or the checks above prove nothing.
    EXPECT_GT(mostInView, kShadowFlightMaps);
    EXPECT_EQ(mostHolding, kShadowFlightMaps);
    EXPECT_GE(handedOver, 1u);
}

} // namespace
