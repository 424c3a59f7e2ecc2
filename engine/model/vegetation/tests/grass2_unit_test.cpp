/*
 * Exercises the grass unit from its fade constants and resource binding through block collection
 * to the draw commands each pass records. The fixtures build a synthetic field of clusters, look
 * straight down on it with an orthographic camera and read the results back from the recorded
 * context, so no pixels are involved. Collection turns visible, ready blocks into items with a
 * density, a level and a sort value; the passes turn those items into indexed draws split by blade
 * count. Units, fields and settings share resources by reference count, and a test that builds
 * several fields has to drop the unit and release the field before the next one. Words a pass does
 * not write keep a marker value, which lets the tests tell an untouched constant from a written
 * one.
 */
#include "engine/model/vegetation/grass2_setting_resource.h"
#include "engine/model/vegetation/grass2_unit.h"
#include "engine/model/vegetation/grass_receiver.h"
#include "engine/model/vegetation/tests/grass_package_source.h"
#include "engine/model/vegetation/tests/grass_test_support.h"

#include "engine/app/resource/resource_manager.h"
#include "engine/core/reflection/property_list.h"
#include "engine/render/device/gpu_buffer.h"
#include "engine/render/device/texture_resource.h"
#include "engine/render/draw/draw_records.h"
#include "engine/render/tests/gpu_object_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace grass2_unit_test {
namespace {

using namespace grass_test;

// Clusters are 1000 units wide, so a block is 200. Block 12 of cluster 0 spans 400 to 600 in x and
// z, which is why many cameras stand over (500, 500).
constexpr f32 kClusterSize = 1000.0f;
constexpr f32 kBlockSize = kClusterSize / 5.0f;
// The low twelve bits of a handle index the context's blocks and parameters; the whole handle
// would not be a valid index.
constexpr u32 kColourSlot = G::kTypeColourBlock & 0xFFFu;
constexpr u32 kUnitSlot = G::kUnitBlock & 0xFFFu;
constexpr u32 kShapeSlot = G::kTypeShapeBlock & 0xFFFu;
constexpr u32 kBoxSlot = G::kBlockBoxBlock & 0xFFFu;

struct IndexedDraw {
    u32 indices;
    u32 base;
};

// The indexed draws a context holds, in key order.
std::vector<IndexedDraw> indexedDraws(const cDraw& ctx) {
    // Other command types are skipped, so the position in the result counts indexed draws, not
    // tags.
    std::vector<IndexedDraw> draws;
    for (u32 k = 0; k < ctx.mTagNum; ++k)
        if (TestDrawSource::typeOf(ctx, k) == DrawCommandType::IndexedDraw) {
            const auto& draw = TestDrawSource::commandOf<DrawIndexedRecord>(ctx, k);
            draws.push_back({draw.indexCount, draw.baseVertex});
        }
    return draws;
}

// The grass system, a resource manager, and a recorder whose grass blocks have the package's sizes,
// plus an 8-by-8 field of 1000-unit clusters on the ground (x, z from 0), each of 5 x 5 blocks.
class Grass2UnitTest : public GpuObjectTest {
protected:
    Grass2UnitTest() {
        // The package's blocks are filled with the marker value, so the blocks made from its
        // defaults start out holding it.
        setUpGrassPackage(recorder.source, kGrassUntouched);
        recorder.fresh();
    }
    ~Grass2UnitTest() override {
        // Drops the fixture's own reference while the grass system, the recorder and the resource
        // manager still exist, since members are destroyed after this body. A test that has
        // released the field itself must leave the pointer null.
        if (field != nullptr)
            cResource::release(field);
    }

    // `side` x `side` baked clusters whose blocks hold `perBlock` channel-0 instances each, complete,
    // with a vertex buffer; one grass type drawn whole on channel 0.
    rGrass2* makeField(u32 side = 8, u32 perBlock = 100) {
        // The pointer is overwritten without a release, so a test calling this again must first
        // release the earlier field and clear the pointer.
        field = new rGrass2;
        EXPECT_TRUE(field->allocateClusters(side * side));
        for (u32 i = 0; i < side * side; ++i) {
            rGrass2::cCluster& c = field->mpClusterArray[i];
            // Clusters run along x first, then z: with a side of 8, cluster 9 starts at (1000,
            // 1000).
            const f32 x0 = static_cast<f32>(i % side) * kClusterSize;
            const f32 z0 = static_cast<f32>(i / side) * kClusterSize;
            c.mMin = Vector4{x0, 0, z0, 0};
            c.mMax = Vector4{x0 + kClusterSize, 100, z0 + kClusterSize, 0};
            auto* instances = new rGrass2::cClusterInstances();
            for (u32 b = 0; b < rGrass2::kBlockNum; ++b) {
                rGrass2::cClusterBlock& block = c.mBlock[b];
                // Blocks follow the same order inside the cluster: block 12 is column 2, row 2,
                // and starts 400 units in on both axes.
                const f32 bx = x0 + static_cast<f32>(b % 5) * kBlockSize;
                const f32 bz = z0 + static_cast<f32>(b / 5) * kBlockSize;
                block.mMin = Vector4{bx, 0, bz, 0};
                block.mMax = Vector4{bx + kBlockSize, 100, bz + kBlockSize, 0};
                // The blocks' instances lie one after another: at 100 a block, block 12 takes 100
                // instances from 1200 on. Channel 1 gets no range here.
                block.mRange[0] = {b * perBlock, perBlock};
                instances->mBlock[b] = block;
            }
            instances->mInstanceNum = perBlock * rGrass2::kBlockNum;
            // Collection skips a cluster whose set is not complete, so a baked field has to say
            // so.
            instances->mComplete = true;
            instances->mpVertexBuffer = new nDraw::VertexBuffer(64, 0, nullptr);
            c.mpInstances = instances;
        }
        field->mAABB[0] = Vector4{0, 0, 0, 0};
        field->mAABB[1] = Vector4{side * kClusterSize, 100, side * kClusterSize, 0};
        auto* setting = new rGrass2Setting;
        // Only type 0 gets a ratio and a full share. The other types keep ratio 0 and take no part
        // in the draws, which makes the blade counts below exact.
        setting->mSettingList[0].mRatio = 1.0f;
        setting->mSettingList[0].mWidth = 1.0f;
        field->setSetting(0, setting);
        // The field holds its own reference by now, so dropping the local one leaves the setting
        // alive; the tests go on reaching it through getSetting.
        cResource::release(setting);
        return field;
    }

    // A context looking straight down from `height` over (x, z), seeing a square of `width`.
    cDraw& camera(f32 x, f32 z, f32 height, f32 width, u16 passes = 1, u8 view = 0) {
        // Each call starts a fresh context and rewinds the command memory, so whatever a test
        // needs from an earlier context must be read or copied before the next call.
        cDraw& ctx = recorder.fresh(view, passes);
        const Matrix44 look =
            makeLookAtRH(Vector3{x, height, z, 0}, Vector3{x, 0, z, 0}, Vector3{0, 0, 1, 0});
        // The up vector in the look-at is z because the view runs along y; a y up would be
        // parallel to it and give no basis. The far plane at twice the height leaves the ground,
        // at one height, well inside the range.
        const Matrix44 projection = makeOrthoRH(width, width, 1.0f, 2.0f * height);
        const s32 viewport[4] = {0, 0, 64, 64};
        ctx.setViewProjection(&look, &projection, viewport, 2.0f * height);
        return ctx;
    }
    // Over the whole field.
    cDraw& overField(u16 passes = 1, u8 view = 0) { return camera(4000, 4000, 10000, 8000, passes, view); }

    // Members are built in this order and destroyed in reverse, so the resource manager is there
    // before the grass system and outlives it.
    std::unique_ptr<sResource> resources = std::make_unique<sResource>();
    GrassSystemScope grass;
    GrassDrawRecorder recorder;
    // Carries one reference, taken by creating the field and given back by the destructor.
    rGrass2* field = nullptr;
};

// ---- the unit ----

TEST_F(Grass2UnitTest, AsConstructedItsFadeConstantsFollowItsOwnDistancesUnlessTheSystemForcesThem) {
    uGrass2 unit;
    EXPECT_EQ(unit.getDrawMode(), 1u);
    EXPECT_EQ(unit.mRenderMode, 9u);
    EXPECT_FALSE(unit.mPointMapHeld);
    EXPECT_EQ(unit.getGrass(), nullptr);
    // Scale is end / (end - begin) + 0.5 and slope is -1 / (end - begin). Scale plus slope times
    // distance therefore gives 1.5 at the begin distance and 0.5 at the end distance: for 1000 and
    // 40000, 1.5256 - 0.0256 = 1.5.
    EXPECT_NEAR(unit.mFadeScale, 40000.0f / 39000.0f + 0.5f, 1e-6f);
    EXPECT_NEAR(unit.mFadeScale, 1.5256410f, 1e-6f);
    EXPECT_FLOAT_EQ(unit.mFadeSlope, -1.0f / 39000.0f);
    EXPECT_EQ(unit.mFadeBegin, 1000.0f);
    EXPECT_EQ(unit.mFadeEnd, 40000.0f);

    // Without this flag move does nothing, and the forced distances would not reach the constants.
    unit.setBeFlag(cUnit::kBeAlive);
    grass->mForcedFade = true;
    grass->mFadeBeginDistance = 2000.0f;
    grass->mFadeEndDistance = 6000.0f;
    unit.move();
    EXPECT_EQ(unit.mFadeBegin, 2000.0f);
    EXPECT_EQ(unit.mFadeEnd, 6000.0f);
    EXPECT_FLOAT_EQ(unit.mFadeScale, 6000.0f / 4000.0f + 0.5f);
    EXPECT_FLOAT_EQ(unit.mFadeSlope, -1.0f / 4000.0f);
    // The unit's own flag takes precedence over the system's, so the next move goes back to the
    // unit's 1000 and 40000.
    unit.mForcedFade = true;
    unit.move();
    EXPECT_EQ(unit.mFadeEnd, 40000.0f) << "the unit keeps its own";

    // A unit not yet created or already dying does not move.
    unit.mForcedFade = false;
    // With its own flag cleared, a move that still ran would take the system's 6000; the end
    // staying at 40000 proves that it returned early.
    unit.setBeFlag(cUnit::kBeDying);
    unit.move();
    EXPECT_EQ(unit.mFadeEnd, 40000.0f);
}

TEST_F(Grass2UnitTest, ItsPropertiesFollowTheUnitsInGroupsWithTheirDefaults) {
    uGrass2 unit;
    DvPropertyList own, base;
    unit.registerProperties(&own);
    // The qualified call registers the base class's properties alone. Their count tells where the
    // unit's own entries begin in the full list, so additions to the base do not break this test.
    unit.cUnit::registerProperties(&base);
    std::vector<std::string> names;
    for (u32 i = base.count(); i < own.count(); ++i)
        names.push_back(own.getAt(i)->mName);
    // Order matters as well as content. Each group is opened by a titled entry and closed by an
    // empty name; the last three properties stand outside any group.
    const std::vector<std::string> expected = {"mpGrass",
                                               "Fade",
                                               "mFadeBeginDistance",
                                               "mFadeEndDistance",
                                               "mNearClipDistance",
                                               "mFadeCurve",
                                               "mForcedFade",
                                               "",
                                               "RenderOption",
                                               "mVisiblePercent",
                                               "mPopping",
                                               "mRenderMode",
                                               "mTextureQuality",
                                               "mPCFType",
                                               "",
                                               "Mode",
                                               "mBillboardMode",
                                               "",
                                               "Static Lighting",
                                               "AmbientOcclusionScale",
                                               "AmbientOcclusionOffset",
                                               "LightMapScale",
                                               "LightMapOffset",
                                               "mColorTweak",
                                               "",
                                               "Dynamic Lighting",
                                               "mLightGroup",
                                               "mMaxLightNum",
                                               "mSH",
                                               "",
                                               "Dynamic Wind",
                                               "mWindGroup",
                                               "",
                                               "mOneFrameTrial",
                                               "mCacheBeginDistance",
                                               "mDebug"};
    EXPECT_EQ(names, expected);
    EXPECT_EQ(unit.mPCFType, 4u);
    EXPECT_EQ(unit.mCacheBeginDistance, 400000.0f);
    EXPECT_EQ(unit.mOneFrameTrial, 100u);
    EXPECT_EQ(unit.LightMapOffset, 0.25f);

    // The resource goes through the setter.
    makeField(1);
    DvProperty* resource = own.findByName("mpGrass");
    ASSERT_NE(resource, nullptr);
    // Storing the pointer directly would bypass setGrass, and with it the reference counting and
    // the building of the colour blocks.
    EXPECT_TRUE(resource->isAccessor());
}

TEST_F(Grass2UnitTest, TheRegistryMakesItOnlyBesideAGrassSystem) {
    DvDTI* record = DvDTI::findByName("uGrass2", &DvDTI::rootRecord);
    ASSERT_EQ(record, &uGrass2::sDTI);
    EXPECT_EQ(record->parent(), &cUnit::sDTI);
    DvObject* made = record->newInstance();
    ASSERT_NE(made, nullptr);
    auto* unit = static_cast<uGrass2*>(made);
    unit->init();
    // Calling init enters the unit in the system's list, and the destructor takes it out again, so
    // the system is not left with a pointer to a deleted unit.
    EXPECT_EQ(grass->getGrassNum(), 1u);
    delete unit;
    EXPECT_EQ(grass->getGrassNum(), 0u) << "it leaves the system when destroyed";
}

TEST_F(Grass2UnitTest, BindingTheResourceGivesTheChannelsWithSettingsColourBlocksThatMoveFills) {
    makeField(1);
    rGrass::cSetting& type = field->getSetting(0)->mSettingList[0];
    type.mTranslucent = 0.5f;
    type.mSpecularPower = 9.0f;
    type.mColorOneF = Vector4{0.2f, 0.4f, 0.6f, 1.0f};
    type.mColorDiffF = Vector4{0.1f, 0.1f, 0.2f, 0.0f};
    uGrass2 unit;
    unit.setBeFlag(cUnit::kBeAlive);
    unit.setGrass(field);
    // One reference is the fixture's and one the unit's.
    EXPECT_EQ(field->mRefCount, 2);
    for (u32 t = 0; t < uGrass2::kTypeNum; ++t) {
        ASSERT_NE(unit.getTypeConstants(0, t), nullptr);
        // Binding only creates the blocks. The type's colours arrive with the next move, so a word
        // read before that still holds the package's value.
        EXPECT_EQ(unit.getTypeConstants(0, t)[5], kGrassUntouched) << "filled with the defaults";
        EXPECT_EQ(unit.getTypeConstants(1, t), nullptr) << "no setting on channel 1";
    }
    // The tweak's fourth component is a weight w: the first colour becomes colour * w + tweak * (1
    // - w) in all four components, the second colour * w. At w = 0.5 with a black tweak, 0.2
    // becomes 0.1, the first colour's fourth component becomes 1 * 0.5 + 0.5 * 0.5 = 0.75, and the
    // second's 0.1 becomes 0.05. Words 1 and 2 are not written.
    struct Case {
        const char* name;
        Vector4 tweak;
        f32 expected[12];
    } const cases[] = {
        {"neutral tweak",
         {1, 1, 1, 1},
         {0.5f, kGrassUntouched, kGrassUntouched, 9, 0.2f, 0.4f, 0.6f, 1, 0.1f, 0.1f, 0.2f, 0}},
        {"weight 0: the tweak itself",
         {0.3f, 0.3f, 0.3f, 0},
         {0.5f, kGrassUntouched, kGrassUntouched, 9, 0.3f, 0.3f, 0.3f, 0, 0, 0, 0, 0}},
        {"half way",
         {0, 0, 0, 0.5f},
         {0.5f, kGrassUntouched, kGrassUntouched, 9, 0.1f, 0.2f, 0.3f, 0.75f, 0.05f, 0.05f, 0.1f, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        unit.mColorTweak = c.tweak;
        // The block is refilled by move, so a changed tweak shows only after it.
        unit.move();
        const f32* block = unit.getTypeConstants(0, 0);
        for (u32 w = 0; w < 12; ++w)
            EXPECT_NEAR(block[w], c.expected[w], 1e-6f) << w;
        EXPECT_EQ(unit.getTypeConstants(0, 1)[0], kGrassUntouched) << "a type of ratio 0 is left alone";
    }

    // Rebinding the same resource while the unit holds its only reference keeps it alive.
    unit.setGrass(nullptr);
    EXPECT_EQ(field->mRefCount, 1);
    EXPECT_NE(unit.getTypeConstants(0, 0), nullptr) << "the blocks stay until a new resource replaces them";
    unit.setGrass(field);
    cResource::release(field); // the unit's reference is the only one now
    rGrass2* only = field;
    // Cleared so that the fixture's destructor does not release a reference it no longer has.
    field = nullptr;
    // The setter must take the new reference before it gives up the old one, or hold on to an
    // equal pointer. Releasing first would bring the count from 1 to 0 and destroy the resource
    // being bound.
    unit.setGrass(only);
    EXPECT_EQ(only->mRefCount, 1);
    EXPECT_TRUE(only->isAlive());
    EXPECT_EQ(unit.getGrass(), only);
}

TEST_F(Grass2UnitTest, ItHoldsThePointMapWhileAShadowDrawModeMeetsARenderModeWithoutBitTwo) {
    uGrass2 unit;
    // Draw modes 0x100 and 0x4 each ask for the point map, while 0x1 alone does not. The decision
    // is taken anew in every prepareDraw, so changing a mode has no effect on the hold until then.
    unit.setDrawMode(0x100);
    unit.prepareDraw();
    EXPECT_TRUE(unit.mPointMapHeld);
    nDraw::Texture* target = grass->getPointMapTarget();
    ASSERT_NE(target, nullptr);
    unit.prepareDraw();
    EXPECT_EQ(target->refCount(), 1) << "one reference however often it prepares";
    // With the light-mask bit set the unit no longer needs the point map. It was the only holder,
    // so the system's target goes away with its reference.
    unit.mRenderMode = 9 | uGrass2::kRenderLightMask;
    unit.prepareDraw();
    EXPECT_FALSE(unit.mPointMapHeld);
    EXPECT_EQ(grass->getPointMapTarget(), nullptr);
    unit.mRenderMode = 9;
    unit.prepareDraw();
    EXPECT_TRUE(unit.mPointMapHeld);
    unit.setDrawMode(0x1);
    unit.prepareDraw();
    EXPECT_FALSE(unit.mPointMapHeld);
    EXPECT_EQ(grass->getPointMapTarget(), nullptr);
    unit.setDrawMode(0x4);
    unit.prepareDraw();
    EXPECT_TRUE(unit.mPointMapHeld);
    // Its destruction gives the reference back.
}

TEST_F(Grass2UnitTest, WhileTheSystemSuspendsItNothingIsDrawnAndTheCacheEmptiesEveryMove) {
    ASSERT_TRUE(grass->mSuspendGrass2) << "as constructed";
    makeField(2);
    // In online mode collection looks for a cluster's instances in the unit's cache, which is what
    // fills the entries checked below.
    field->mOnlineMode = true;
    uGrass2 unit;
    unit.setBeFlag(cUnit::kBeAlive);
    // All the draw modes and the light-mask bit are on, so neither can be the reason why a context
    // stays empty; only the suspension remains.
    unit.setDrawMode(0x1 | 0x2 | 0x4 | 0x10 | 0x100);
    unit.mRenderMode = 9 | uGrass2::kRenderLightMask;
    unit.setGrass(field);
    for (u16 passes : {u16{0x1}, u16{0x2}, u16{0x4}, u16{0x100}, u16{0xFFFF}}) {
        cDraw& ctx = overField(passes);
        unit.draw(&ctx);
        EXPECT_EQ(ctx.mTagNum, 0u) << passes;
    }
    for (int frame = 0; frame < 3; ++frame) {
        GrassDrawItem items[uGrass2::kMaxItems];
        unit.collectBlocks(&overField(), items); // keys the four clusters' entries
        u32 keyed = 0;
        for (u32 i = 0; i < uGrass2::kCacheEntries; ++i)
            keyed += unit.getCache().entry(i)->mpKey != nullptr;
        EXPECT_EQ(keyed, 4u);
        // A suspended unit clears its cache here. Three rounds show that this happens on every
        // move and not just on the first, since collecting keys the entries again each time.
        unit.move();
        for (u32 i = 0; i < uGrass2::kCacheEntries; ++i) {
            EXPECT_EQ(unit.getCache().entry(i)->mpKey, nullptr) << i;
            EXPECT_EQ(unit.getCache().entry(i)->mLastUsed, 0u) << i;
        }
    }
}

TEST_F(Grass2UnitTest, AShiftedOriginReplacesThePreviousOffset) {
    uGrass2 unit;
    Vector3 origin{};
    Vector3 first{10, 20, 30, 0};
    Vector3 second{1, 2, 3, 0};
    // Adding the offsets up would give 11, 22 and 33 after the second call; the expected 1, 2 and
    // 3 show that the last shift replaces the one before.
    unit.shiftOrigin(first, origin);
    unit.shiftOrigin(second, origin);
    EXPECT_EQ(unit.getOriginOffset().x, 1.0f);
    EXPECT_EQ(unit.getOriginOffset().y, 2.0f);
    EXPECT_EQ(unit.getOriginOffset().z, 3.0f);
    EXPECT_EQ(unit.getOriginOffset().w, 0.0f);
}

// ---- the instance cache ----

TEST(Grass2InstanceCacheTest, MissesRecycleLeastRecentlyUsedFirstAndStopWhenNoneIsLeft) {
    uGrass2::InstanceCache cache;
    // The clusters serve only as keys, by address, so this vector must not grow while the cache
    // refers to them.
    std::vector<rGrass2::cCluster> clusters(30);
    // Before any frame began the cursor is already set: the point-map pass may collect then.
    EXPECT_EQ(cache.cursor(), 23);
    EXPECT_EQ(cache.frame(), 1u);
    for (u32 i = 0; i < 24; ++i) {
        uGrass2::InstanceCache::Entry* entry = cache.acquire(&clusters[i]);
        ASSERT_NE(entry, nullptr) << i;
        // A miss takes the entry at the cursor and steps the cursor down: cluster 0 gets entry 23,
        // cluster 3 entry 20 and cluster 23 entry 0. After that the cursor is -1 and misses get
        // null.
        EXPECT_EQ(entry, cache.entry(23 - i)) << "from the end of the order";
        EXPECT_EQ(entry->mLastUsed, 1u);
    }
    EXPECT_EQ(cache.cursor(), -1);
    EXPECT_EQ(cache.acquire(&clusters[24]), nullptr) << "no entry left this frame";
    EXPECT_EQ(cache.cursor(), -1) << "never below -1";
    EXPECT_EQ(cache.acquire(&clusters[3]), cache.entry(20)) << "a hit still serves";

    // Clusters 5 and 7 used in frame 2; the next misses take the others, the oldest first.
    cache.beginFrame();
    EXPECT_EQ(cache.cursor(), 23);
    EXPECT_EQ(cache.frame(), 2u);
    // A hit stamps its entry with the current frame, 2, while the other 22 still carry 1.
    cache.acquire(&clusters[5]);
    cache.acquire(&clusters[7]);
    // Starting a frame reorders the entries with the most recently used first and puts the cursor
    // back at the end. The two entries stamped 2 move to the front, in either order, where misses
    // reach them last.
    cache.beginFrame();
    EXPECT_EQ(cache.ordered(0)->mpKey == &clusters[5] || cache.ordered(0)->mpKey == &clusters[7], true);
    EXPECT_EQ(cache.ordered(1)->mpKey == &clusters[5] || cache.ordered(1)->mpKey == &clusters[7], true);
    uGrass2::InstanceCache::Entry* recycled = cache.acquire(&clusters[25]);
    ASSERT_NE(recycled, nullptr);
    EXPECT_EQ(recycled, cache.ordered(23));
    EXPECT_NE(recycled->mpKey, &clusters[5]);
    EXPECT_EQ(recycled->mpKey, &clusters[25]);
    // A recycled entry must not offer its former cluster's instances under the new key, so its
    // count is back at zero.
    EXPECT_EQ(recycled->mInstances.mInstanceNum, 0u);

    cache.clear();
    for (u32 i = 0; i < 24; ++i) {
        EXPECT_EQ(cache.entry(i)->mpKey, nullptr);
        EXPECT_EQ(cache.entry(i)->mLastUsed, 0u);
    }
    EXPECT_EQ(cache.frame(), 3u) << "the frame stays";
}

// ---- collection ----

TEST_F(Grass2UnitTest, CollectionStopsAtTheItemArrayAndKeepsClusterThenBlockOrder) {
    makeField();
    uGrass2 unit;
    unit.setGrass(field);
    // Values 0 to 2 give every block that level; 3, used further down, lets the distance choose.
    grass->mLOD = 0;
    // Eight items more than collection may write, so that an overrun shows up in an item that
    // should still be empty instead of corrupting memory.
    std::vector<GrassDrawItem> items(uGrass2::kMaxItems + 8);
    // 1600 blocks in view: the list ends full, the items past it untouched.
    const u32 count = unit.collectBlocks(&overField(), items.data());
    EXPECT_EQ(count, uGrass2::kMaxItems);
    EXPECT_EQ(items[uGrass2::kMaxItems].mpBlock, nullptr);
    for (u32 i = 0; i < count; ++i) {
        // Each cluster contributes 25 blocks before the next one starts: item 60 is block 10 of
        // cluster 2.
        const u32 cluster = i / 25;
        EXPECT_EQ(items[i].mpBlock, &field->mpClusterArray[cluster].mBlock[i % 25]) << i;
        EXPECT_EQ(items[i].mpVertexBuffer, field->mpClusterArray[cluster].mpInstances->mpVertexBuffer);
    }

    // A narrow view over cluster 0 only: its 25 blocks.
    EXPECT_EQ(unit.collectBlocks(&camera(500, 500, 10000, 900), items.data()), 25u);
    // The eye too far for the cache distance: nothing.
    unit.mCacheBeginDistance = 5000.0f;
    // The eye stands at 10000 and the boxes end at 100, so the nearest is 9900 away, beyond the
    // 5000 just set.
    EXPECT_EQ(unit.collectBlocks(&overField(), items.data()), 0u);
}

TEST_F(Grass2UnitTest, ABlockFadesOutAtTheFadeEndAndGetsItsDensityLevelAndSortValue) {
    makeField(1);
    uGrass2 unit;
    unit.setGrass(field);
    unit.mFadeBeginDistance = 0.0f;
    unit.mFadeEndDistance = 10000.0f;
    unit.setBeFlag(cUnit::kBeAlive);
    // The distances set above take effect only through move, which recomputes the fade constants
    // and needs the alive flag.
    unit.move();
    grass->mLOD = 3;
    grass->mLODBeginDistance = 1000.0f;
    grass->mLODEndDistance = 8000.0f;
    GrassDrawItem items[uGrass2::kMaxItems];

    // Distances are measured to the top of the box at 100. From 10100 the distance is 10000, the
    // fade end, and the block is dropped. From 5100 it is 5000, half of the fade range, so the
    // density is 0.5.
    struct Case {
        const char* name;
        f32 height; // of the eye over the centre of block 12 (top at 100)
        u32 count;
        f32 density;
        u32 lod;
    } const cases[] = {
        {"at the fade end", 10100.0f, 0, 0, 0},
        {"half way", 5100.0f, 1, 0.5f, 1},
        {"inside the box", 50.0f, 1, 1.0f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only block 12 in view.
        const u32 count = unit.collectBlocks(&camera(500, 500, c.height, 150), items);
        ASSERT_EQ(count, c.count);
        // Nothing was written for this case, so the array must not be examined.
        if (count == 0)
            continue;
        EXPECT_EQ(items[0].mpBlock, &field->mpClusterArray[0].mBlock[12]);
        EXPECT_NEAR(items[0].mDensity, c.density, 1e-4f);
        EXPECT_EQ(items[0].mLOD, c.lod);
        const f32 db = c.height - 100.0f;
        // The distance is scaled to 4096 steps over the cache distance, then 16 is added. For 5000
        // of the default 400000 that is 51.2, cut to 51, plus 16 = 67. Clamping at 0 matters for
        // an eye inside the box: a negative float converted to unsigned would be undefined.
        const u32 sort = static_cast<u32>(std::max(db, 0.0f) / unit.mCacheBeginDistance * 4096.0f) + 16;
        EXPECT_EQ(items[0].mSortValue, sort);
    }
    EXPECT_EQ(unit.collectBlocks(&camera(500, 500, 50.0f, 150), items), 1u);
    EXPECT_EQ(items[0].mSortValue, 16u) << "eye inside: negative distance";

    // Without popping, the unit's own percentage even when the system forces one.
    unit.mPopping = false;
    unit.mVisiblePercent = 0.3f;
    grass->mForcedVisiblePercent = true;
    grass->mVisiblePercent = 0.9f;
    ASSERT_EQ(unit.collectBlocks(&camera(500, 500, 5100.0f, 150), items), 1u);
    EXPECT_FLOAT_EQ(items[0].mDensity, 0.3f);
    unit.mPopping = true;
    ASSERT_EQ(unit.collectBlocks(&camera(500, 500, 5100.0f, 150), items), 1u);
    // At half way the curve gives 0.5, times the system's 0.9 is 0.45. The unit's own 0.3 would
    // have given 0.15.
    EXPECT_NEAR(items[0].mDensity, 0.45f, 1e-4f) << "the system's scale on the curve";
}

TEST_F(Grass2UnitTest, AnOnlineFieldTakesNoMoreCacheEntriesThanCanBeRecycled) {
    makeField();
    field->mOnlineMode = true;
    uGrass2 unit;
    unit.setGrass(field);
    GrassDrawItem items[uGrass2::kMaxItems];
    // 64 clusters in view before any frame began: 24 are keyed, none is drawn yet (not generated).
    EXPECT_EQ(unit.collectBlocks(&overField(), items), 0u);
    // The first 24 clusters used up every entry; the other 40 found none and were passed over
    // without pushing the cursor below -1.
    EXPECT_EQ(unit.getCache().cursor(), -1);
    u32 keyed = 0;
    for (u32 i = 0; i < uGrass2::kCacheEntries; ++i) {
        const rGrass2::cCluster* key = unit.getCache().entry(i)->mpKey;
        keyed += key != nullptr;
        EXPECT_EQ(key, &field->mpClusterArray[23 - i]) << "clusters in order, entries from the end";
    }
    EXPECT_EQ(keyed, 24u);
    // A second collection in the same frame finds its 24 and takes nothing else.
    EXPECT_EQ(unit.collectBlocks(&overField(), items), 0u);
    // The same clusters keep their entries. If the second pass recycled, later clusters would push
    // out earlier ones and no set would stay long enough to be generated.
    EXPECT_EQ(unit.getCache().entry(0)->mpKey, &field->mpClusterArray[23]);
    EXPECT_EQ(unit.getCache().cursor(), -1);
}

TEST_F(Grass2UnitTest, ACompletedSetWithCountdownThreeIsDrawnFromTheFourthCollection) {
    makeField(1);
    uGrass2 unit;
    unit.setGrass(field);
    rGrass2::cClusterInstances* instances = field->mpClusterArray[0].mpInstances;
    // Each collection that meets the set lowers this count by one and skips the cluster: 3, 2 and
    // 1 yield nothing, and the fourth pass finds 0 and draws.
    instances->mState = 3;
    GrassDrawItem items[uGrass2::kMaxItems];
    for (u32 pass = 0; pass < 3; ++pass)
        EXPECT_EQ(unit.collectBlocks(&overField(), items), 0u) << pass;
    EXPECT_EQ(instances->mState, 0u);
    EXPECT_EQ(unit.collectBlocks(&overField(), items), 25u);

    // Not ready in each other way: skipped.
    instances->mComplete = false;
    EXPECT_EQ(unit.collectBlocks(&overField(), items), 0u);
    instances->mComplete = true;
    // The count is read from the cluster's own block, not from the copy in its instance set, and
    // an empty block drops out alone while the other 24 stay.
    field->mpClusterArray[0].mBlock[3].mRange[0].mNum = 0;
    EXPECT_EQ(unit.collectBlocks(&overField(), items), 24u) << "an empty block";
}

// ---- passes ----

class Grass2PassTest : public Grass2UnitTest {
protected:
    // One cluster whose block 12 holds `blades` channel-0 instances, seen alone; the system's
    // suspension cleared.
    uGrass2& fieldWith(u32 blades) {
        makeField();
        for (auto& block : field->mpClusterArray[0].mBlock)
            block.mRange[0].mNum = 0;
        // Starting at instance 10 rather than 0 makes the base vertex show up in the draws: ten
        // blades of eight vertices give 80.
        field->mpClusterArray[0].mBlock[12].mRange[0] = {10, blades};
        // The system starts out suspended, and draw would record nothing.
        grass->mSuspendGrass2 = false;
        unit = std::make_unique<uGrass2>();
        unit->setGrass(field);
        // Without popping the density is the unit's visible percentage, whatever the camera's
        // distance, so the blade counts can be worked out by hand.
        unit->mPopping = false;
        return *unit;
    }
    // The view covers 425 to 575 on both axes, inside block 12, so no other block or cluster gets
    // into the draws.
    cDraw& overBlock(u16 passes = 1) { return camera(500, 500, 2000, 150, passes); }

    std::unique_ptr<uGrass2> unit;
};

TEST_F(Grass2PassTest, TheColourPassSplitsATypesShareByTheLevelsDraws) {
    // A blade takes 18, 12 or 6 indices at levels 0, 1 and 2, and eight vertices at each. One draw
    // holds at most 3640, 5460 or 8192 blades. For 3641 blades at level 0, the first draw has 3640
    // * 18 = 65520 indices and the second 18, its base moved on by 3640 * 8 = 29120. For 10921 at
    // level 2, 2729 blades remain after 8192, which makes 16374 indices.
    struct Case {
        const char* name;
        u32 blades;
        u32 lod;
        bool billboard;
        std::vector<IndexedDraw> draws;
    } const cases[] = {
        {"3640 level-0 blades", 3640, 0, false, {{65520, 80}}},
        {"3641 level-0 blades", 3641, 0, false, {{65520, 80}, {18, 80 + 29120}}},
        {"10921 level-2 blades", 10921, 2, false, {{49152, 80}, {16374, 80 + 65536}}},
        {"billboards use level 2", 3, 0, true, {{18, 80}}},
        {"level 1", 5461, 1, false, {{65520, 80}, {12, 80 + 43680}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uGrass2& u = fieldWith(c.blades);
        u.mBillboardMode = c.billboard;
        grass->mLOD = c.lod;
        cDraw& ctx = overBlock();
        u.draw(&ctx);
        const std::vector<IndexedDraw> draws = indexedDraws(ctx);
        ASSERT_EQ(draws.size(), c.draws.size());
        for (size_t i = 0; i < draws.size(); ++i) {
            EXPECT_EQ(draws[i].indices, c.draws[i].indices) << i;
            EXPECT_EQ(draws[i].base, c.draws[i].base) << i;
        }
        EXPECT_EQ(ctx.mStateDepth, 0u) << "the state is popped";
        // The unit goes first so that its reference to the field is gone; the release after it
        // then drops the last one before the next case builds its own field.
        unit.reset();
        cResource::release(field);
        field = nullptr;
    }
}

// The passes bind the level-0 buffer with their state: a draw of another level recorded with the
// buffer bound before it would read that level's indices with another level's count.
TEST_F(Grass2PassTest, EachLevelIsRecordedWithItsOwnIndexBuffer) {
    uGrass2& u = fieldWith(100);
    u.setDrawMode(0x1 | 0x4);
    // The light-mask bit is needed for the 0x4 context, in which a unit without it records
    // nothing.
    u.mRenderMode = 9 | uGrass2::kRenderLightMask;
    const struct {
        u32 lod;
        GrassIndexBuffer buffer;
    } levels[] = {
        {2, GrassIndexBuffer::Blade2}, {1, GrassIndexBuffer::Blade1}, {0, GrassIndexBuffer::Blade0}};
    for (const u16 passes : {u16{0x1}, u16{0x4}})
        for (const auto& level : levels) {
            SCOPED_TRACE(testing::Message() << "passes " << passes << " level " << level.lod);
            grass->mLOD = level.lod;
            cDraw& ctx = overBlock(passes);
            u.draw(&ctx);
            // The buffer is taken from the stream stored with each draw, not from the context,
            // because only the stored one shows what was bound when the draw was recorded.
            std::vector<const nDraw::IndexBuffer*> buffers;
            for (u32 k = 0; k < ctx.mTagNum; ++k)
                if (TestDrawSource::typeOf(ctx, k) == DrawCommandType::IndexedDraw)
                    buffers.push_back(
                        TestDrawSource::commandOf<DrawIndexedRecord>(ctx, k).records.stream->indexBuffer);
            ASSERT_EQ(buffers.size(), 1u);
            EXPECT_EQ(buffers[0], grass->getIndexBuffer(level.buffer));
        }
}

TEST_F(Grass2PassTest, AShareOfAQuarterDrawsAQuarterOfTheBladesScaledByDensity) {
    for (const f32 density : {1.0f, 0.5f}) {
        uGrass2& u = fieldWith(100);
        field->getSetting(0)->mSettingList[0].mWidth = 0.25f;
        u.mVisiblePercent = density;
        grass->mLOD = 0;
        cDraw& ctx = overBlock();
        u.draw(&ctx);
        const std::vector<IndexedDraw> draws = indexedDraws(ctx);
        ASSERT_EQ(draws.size(), 1u);
        // A quarter share of 100 blades is 25. At half density 12.5 is cut to 12, so the draw has
        // 216 indices instead of 450.
        EXPECT_EQ(draws[0].indices, (density == 1.0f ? 25u : 12u) * 18u);
        unit.reset();
        cResource::release(field);
        field = nullptr;
    }
}

TEST_F(Grass2PassTest, AContextOfMaskTwoDrawsWithoutShadowsEvenWithThePointMapHeld) {
    uGrass2& u = fieldWith(10);
    u.setDrawMode(0x1 | 0x2 | 0x4);
    // Draw mode 0x4 without the light-mask bit makes the unit take the point map, so its absence
    // in the second context is due to the context's mask and not to a missing map.
    u.prepareDraw();
    ASSERT_TRUE(u.mPointMapHeld);
    for (const u16 passes : {u16{0x1}, u16{0x2}}) {
        SCOPED_TRACE(passes);
        cDraw& ctx = overBlock(passes);
        u.draw(&ctx);
        ASSERT_EQ(indexedDraws(ctx).size(), 1u);
        // The pushed state is popped: read what the pass selected from its draw's own context.
        cDraw& again = overBlock(passes);
        // Calling drawColor directly skips the state push that draw does around it, so the test
        // pushes and pops itself and can read the parameters in between.
        again.pushState(false);
        u.drawColor(&again);
        if (passes == 0x2) {
            EXPECT_EQ(recorder.optionOf(G::kShadowSwitch), G::kShadowSwitch);
            EXPECT_EQ(again.param(G::kShadowTexture).value, 0u);
        } else {
            EXPECT_EQ(recorder.optionOf(G::kShadowSwitch), G::kShadowPointMap & 0xFFFu);
            EXPECT_NE(again.param(G::kShadowTexture).value, 0u);
        }
        again.popState(false);
    }
}

TEST_F(Grass2PassTest, TheColourPassSelectsItsSwitchesByRenderModeAndMaskMap) {
    // Modes 9 and 8 differ in bit 0, 10 and 8 in bit 1. With bit 0 set the mask stays off even
    // when the type has a mask map; with it clear the map decides. Bit 1 selects technique pass 1
    // and the other setting of the last two switches.
    struct Case {
        const char* name;
        u32 renderMode;
        bool maskMap;
        u32 pass;
        u32 modeA, modeB, mask, s972, s52e;
    } const cases[] = {
        {"mode 9 with a mask map", 9, true, 0, G::kModeSwitchA, G::kModeSwitchB, G::kMaskOff, G::kOption973,
         G::kOption52F},
        {"mode 8 with a mask map", 8, true, 0, G::kModeOptionA, G::kModeOptionB, G::kMaskOn, G::kOption973,
         G::kOption52F},
        {"mode 8 without one", 8, false, 0, G::kModeOptionA, G::kModeOptionB, G::kMaskOff, G::kOption973,
         G::kOption52F},
        {"mode 10: the alternative pass", 10, true, 1, G::kModeOptionA, G::kModeOptionB, G::kMaskOn,
         G::kSwitch972, G::kSwitch52E},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uGrass2& u = fieldWith(10);
        rGrass::cSetting& type = field->getSetting(0)->mSettingList[0];
        auto* texture = new rTexture;
        type.setMaskMap(c.maskMap ? texture : nullptr);
        cResource::release(texture);
        u.mRenderMode = c.renderMode;
        cDraw& ctx = overBlock();
        ctx.pushState(false);
        u.drawColor(&ctx);
        EXPECT_EQ(indexedDraws(ctx).size(), 1u);
        EXPECT_EQ(ctx.mTechniquePass, c.pass);
        EXPECT_EQ(recorder.optionOf(G::kModeSwitchA), c.modeA & 0xFFFu);
        EXPECT_EQ(recorder.optionOf(G::kModeSwitchB), c.modeB & 0xFFFu);
        EXPECT_EQ(recorder.optionOf(G::kMaskSwitch), c.mask & 0xFFFu);
        EXPECT_EQ(recorder.optionOf(G::kSwitch972), c.s972 & 0xFFFu);
        EXPECT_EQ(recorder.optionOf(G::kSwitch52E), c.s52e & 0xFFFu);
        EXPECT_EQ(recorder.optionOf(G::kCommonSwitch), G::kCommonOption & 0xFFFu);
        // The unit's colour block and the block box of the drawn block are bound.
        EXPECT_EQ(ctx.block(kColourSlot), u.getTypeConstants(0, 0));
        const f32* box = ctx.block(kBoxSlot);
        ASSERT_NE(box, nullptr);
        // The box is stored as its size followed by its minimum corner: block 12 runs from (400,
        // 0, 400) to (600, 100, 600), giving 200, 100, 200 and 400, 0, 400. The fourth word of
        // each is compared with 0.
        const f32 expected[8] = {200, 100, 200, kGrassUntouched, 400, 0, 400, kGrassUntouched};
        for (u32 w = 0; w < 8; ++w)
            EXPECT_EQ(box[w], w == 3 || w == 7 ? 0.0f : expected[w]) << w;
        const f32* constants = ctx.block(kUnitSlot);
        ASSERT_NE(constants, nullptr);
        EXPECT_EQ(constants[4], u.mFadeScale);
        EXPECT_EQ(constants[8], u.mNearClipDistance);
        EXPECT_EQ(constants[28], grass->mLightMaskBlendFactor);
        // A word the unit does not write, so it has to keep the marker.
        EXPECT_EQ(constants[9], kGrassUntouched);
        ctx.popState(false);
        unit.reset();
        cResource::release(field);
        field = nullptr;
    }
}

// A type without a colour block of its own (its channel's setting came after the resource), and a
// billboard type whose corners found no block to go in, draw on the package's blocks under their
// own tags: a block's tag enters the program key, and a key the package has no program for draws
// nothing.
TEST_F(Grass2PassTest, TypesWithoutBlocksOfTheirOwnDrawOnThePackagesBlocks) {
    // Makes the tags of these two slots part of the program key, so a draw with the wrong tag
    // finds no program and is missing from the count.
    recorder.source.mKeyedSlots = {kColourSlot, kShapeSlot};
    {
        SCOPED_TRACE("no colour block for the second channel's type");
        uGrass2& u = fieldWith(10);
        auto* later = new rGrass2Setting;
        later->mSettingList[0].mRatio = 1.0f;
        later->mSettingList[0].mWidth = 1.0f;
        field->setSetting(1, later);
        cResource::release(later);
        // Gives the drawn block instances on channel 1 too; without them the late setting would
        // have nothing to draw.
        field->mpClusterArray[0].mBlock[12].mRange[1] = {20, 10};
        ASSERT_NE(u.getTypeConstants(0, 0), nullptr);
        ASSERT_EQ(u.getTypeConstants(1, 0), nullptr);
        cDraw& ctx = overBlock();
        ctx.pushState(false);
        u.drawColor(&ctx);
        EXPECT_EQ(indexedDraws(ctx).size(), 2u) << "one draw a channel";
        // Read after both draws, so this is what the second channel bound. A leftover from the
        // first would be the unit's own block.
        EXPECT_EQ(ctx.param(kColourSlot).value, recorder.source.mDefaults[kColourSlot].value);
        EXPECT_EQ(ctx.param(kColourSlot).tag, recorder.source.mDefaults[kColourSlot].tag);
        ctx.popState(false);
        unit.reset();
        cResource::release(field);
        field = nullptr;
    }
    {
        SCOPED_TRACE("no block for the billboard corners");
        // Takes the shape block out of the package, so the pass finds nowhere to write the
        // corners.
        recorder.source.setBlock(kShapeSlot, 0);
        uGrass2& u = fieldWith(10);
        u.mBillboardMode = true;
        cDraw& ctx = overBlock();
        ctx.pushState(false);
        // The blade rows an earlier draw left bound.
        const rGrass::cSetting& type = field->getSetting(0)->mSettingList[0];
        // Puts a stale binding in the slot on purpose. Without it the defaults might be there
        // simply because nothing had touched them, and the test could not tell whether the pass
        // restores them.
        ctx.setParameter(kShapeSlot, reinterpret_cast<uintptr_t>(type.mBladePosition), 0);
        u.drawColor(&ctx);
        EXPECT_EQ(indexedDraws(ctx).size(), 1u);
        EXPECT_EQ(ctx.param(kShapeSlot).value, recorder.source.mDefaults[kShapeSlot].value);
        EXPECT_EQ(ctx.param(kShapeSlot).tag, recorder.source.mDefaults[kShapeSlot].tag);
        ctx.popState(false);
    }
}

TEST_F(Grass2PassTest, BillboardCornersOfACameraLookingDownStopShortOfTheVerticalAndSwapWhenMirrored) {
    uGrass2& u = fieldWith(10);
    rGrass::cSetting& type = field->getSetting(0)->mSettingList[0];
    type.mScale = 10.0f;
    type.mAspect = 2.0f;
    u.mBillboardMode = true;
    std::vector<f32> corners[2]; // copies: each context rewinds the command memory
    for (u32 mirrored = 0; mirrored < 2; ++mirrored) {
        cDraw& ctx = overBlock();
        // The context's mirrored-culling flag, as a mirrored view sets it.
        ctx.mStates.stencil =
            mirrored != 0 ? ctx.mStates.stencil | kStencilMirrored : ctx.mStates.stencil & ~kStencilMirrored;
        ctx.pushState(false);
        u.drawColor(&ctx);
        ASSERT_EQ(indexedDraws(ctx).size(), 1u);
        EXPECT_EQ(indexedDraws(ctx)[0].indices, 60u) << "six indices a blade";
        const f32* block = ctx.block(kShapeSlot);
        ASSERT_NE(block, nullptr);
        ASSERT_NE(block, reinterpret_cast<const f32*>(type.mBladePosition));
        // Sixty-four words are sixteen rows of four.
        corners[mirrored].assign(block, block + 64);
        // Rows 8-15 repeat rows 0-7; rows 2-5 carry nothing.
        for (u32 w = 0; w < 32; ++w) {
            if (w < 8 || w >= 24) {
                EXPECT_EQ(block[w], block[32 + w]) << w;
            }
        }
        EXPECT_EQ(block[8], kGrassUntouched);
        // The fourth word of a corner row is its weight, taken from the curve at 0 for the lower
        // corners and at 1 for the upper ones.
        EXPECT_EQ(block[3], type.mWeightCurve.evaluate(0.0f));
        EXPECT_EQ(block[31], type.mWeightCurve.evaluate(1.0f));
        // The lower corners lie 2 x 10 apart; the up offset is 2 x 10 x 2 long, 0.37 rad from the vertical.
        const f32 dx = block[0] - block[4], dy = block[1] - block[5], dz = block[2] - block[6];
        EXPECT_NEAR(std::sqrt(dx * dx + dy * dy + dz * dz), 20.0f, 1e-3f);
        const f32 ux = block[24] - block[0], uy = block[25] - block[1], uz = block[26] - block[2];
        const f32 up = std::sqrt(ux * ux + uy * uy + uz * uz);
        EXPECT_NEAR(up, 40.0f, 1e-3f);
        // The up edge is held at 1.2 rad above the ground although the camera looks straight down:
        // 1.5708 - 1.2 = 0.3708 rad from the vertical, so of its length of 40 about 37.3 is
        // height.
        EXPECT_NEAR(std::acos(uy / up), 1.5707963f - 1.2f, 1e-3f);
        ctx.popState(false);
        if (mirrored != 0)
            for (u32 i = 0; i < 3; ++i) {
                // A mirrored view reverses the winding of every triangle. Exchanging left and
                // right reverses it once more, so the billboards keep facing the same way for
                // culling.
                EXPECT_NEAR(corners[1][i], corners[0][4 + i], 1e-4f) << "the two lower corners exchanged";
                EXPECT_NEAR(corners[1][4 + i], corners[0][i], 1e-4f);
            }
    }
}

TEST_F(Grass2PassTest, TheLightMaskPassDrawsBladesByLevelEvenInBillboardMode) {
    uGrass2& u = fieldWith(3641);
    u.setDrawMode(0x4 | 0x100);
    u.mRenderMode = 9 | uGrass2::kRenderLightMask;
    u.mBillboardMode = true;
    grass->mLOD = 0;
    for (const u16 passes : {u16{0x4}, u16{0x100}}) {
        SCOPED_TRACE(passes);
        cDraw& ctx = overBlock(passes);
        ctx.pushState(false);
        u.drawLightMask(&ctx);
        const std::vector<IndexedDraw> draws = indexedDraws(ctx);
        // Level 0 splits 3641 blades into 3640 and 1. The billboards' level would fit them all
        // into one draw of 21846 indices, so two draws already show which level was used.
        ASSERT_EQ(draws.size(), 2u);
        EXPECT_EQ(draws[1].indices, 18u) << "level 0, not the billboards' level 2";
        EXPECT_EQ(ctx.mTechniquePass, passes == 0x4 ? 3u : 4u);
        ctx.popState(false);
    }
    // Through draw: a shadow context runs it, a colour context runs the colour pass instead.
    cDraw& ctx = overBlock(0x4);
    u.draw(&ctx);
    EXPECT_EQ(indexedDraws(ctx).size(), 2u);
    // Clearing the light-mask bit switches the unit to shadows through the point map, which a
    // shadow context does not draw.
    u.mRenderMode = 9;
    cDraw& pointMapMode = overBlock(0x4);
    u.draw(&pointMapMode);
    EXPECT_EQ(pointMapMode.mTagNum, 0u) << "without bit 2 the shadow passes draw nothing";
}

TEST_F(Grass2PassTest, WithDrawModesFourAndHundredItDrawsTwiceIntoThePointMap) {
    uGrass2& u = fieldWith(3641);
    grass->mSuspendGrass2 = true; // the point-map pass does not look at it
    for (const u32 drawMode : {0x4u, 0x104u, 0x1u}) {
        SCOPED_TRACE(drawMode);
        u.setDrawMode(drawMode);
        cDraw& ctx = overBlock();
        u.drawPointMap(&ctx);
        const std::vector<IndexedDraw> draws = indexedDraws(ctx);
        // One set of draws for each of the bits 0x4 and 0x100 that is present, and none for 0x1
        // alone.
        const u32 kinds = drawMode == 0x104u ? 2 : drawMode == 0x4u ? 1 : 0;
        ASSERT_EQ(draws.size(), 2u * kinds);
        for (u32 k = 0; k < kinds; ++k) {
            // Here a blade costs a single index instead of 18, but the split still comes at 3640
            // blades, and the second base still moves on by eight vertices a blade.
            EXPECT_EQ(draws[2 * k].indices, 3640u);
            EXPECT_EQ(draws[2 * k].base, 80u);
            EXPECT_EQ(draws[2 * k + 1].indices, 1u);
            EXPECT_EQ(draws[2 * k + 1].base, 80u + 29120u);
        }
        if (kinds == 2) {
            EXPECT_EQ(ctx.mTechniquePass, 7u);
        }
    }
}

TEST_F(Grass2PassTest, TheReceiverHasItDrawIntoThePointMapButNotForViewsPastTheEighth) {
    uGrass2& u = fieldWith(10);
    u.setDrawMode(0x4);
    u.setBeFlag(cUnit::kBeAlive);
    u.setDrawEnable(true);
    // Enters the unit in the grass system, which is how the receiver comes to it: the test never
    // hands the unit over.
    u.init();
    uGrassReceiver receiver;
    receiver.prepareDraw();
    ASSERT_TRUE(receiver.mActive);
    // View 0 is served; 8 and 9 lie on the far side of the limit, 8 being the first index refused.
    // Ten blades fit into one draw, hence the single tag.
    for (const u8 view : {u8{0}, u8{8}, u8{9}}) {
        SCOPED_TRACE(view);
        cDraw& ctx = camera(500, 500, 2000, 150, 1, view);
        receiver.draw(&ctx);
        EXPECT_EQ(ctx.mTagNum, view < 8 ? 1u : 0u);
    }
}

} // namespace
} // namespace grass2_unit_test
