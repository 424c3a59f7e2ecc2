// The tone-map control: its targets and registration, the adaptation, the read-back, the tone map it
// writes, the scene system's choice of control, and the recorded measurement.

#include "engine/app/unit/unit_manager.h"
#include "engine/render/device/gpu_query.h"
#include "engine/render/execution/render_system.h"
#include "engine/render/scene_system/scene_system.h"
#include "engine/render/tests/draw_test_source.h"
#include "engine/scene/scene_classes.h"
#include "engine/scene/tests/filter_test_support.h"
#include "engine/scene/tone/tone_map_control.h"
#include "port/gpu/gpu_device.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

namespace {

// The tests expect a fresh control to use this same key: it starts at the luminance 1 / 0.18 =
// 5.5556, where the factor 1 / (0.18 * 5.5556) comes out as the neutral 1.
constexpr f32 kMidGray = 0.18f;

using DeviceHolder = FilterRenderDevice;

// A device query whose count is ready at once.
class ReadyQuery final : public port::gpu::Query {
public:
    explicit ReadyQuery(u32 count) : mCount(count) {}
    port::gpu::QueryType type() const override { return port::gpu::QueryType::Occlusion; }
    // Beginning and ending do nothing, since the count is fixed at construction.
    port::gpu::Result issue(u32) override { return port::gpu::kOk; }
    u32 dataSize() const override { return 4; }
    // Copies at most the 4 bytes of the count, so a smaller buffer is not overrun, and succeeds on
    // the first call, which is what makes a poll find the count without any GPU work.
    port::gpu::Result getData(void* data, u32 size, u32) override {
        std::memcpy(data, &mCount, std::min<u32>(size, 4));
        return port::gpu::kOk;
    }

private:
    u32 mCount;
};

// Puts one finished count into a query's ring, as a frame whose query ended leaves it.
void finishQuery(nDraw::OcclusionQuery* query, u32 count) {
    // The ring slot holds a reference to its device query, so the old one is let go before the
    // pointer is replaced. The new query then belongs to the ring.
    if (query->mpQuery[0] != nullptr)
        query->mpQuery[0]->release();
    query->mpQuery[0] = new ReadyQuery(count);
    query->mDataSize = 4;
    // One entry lies between read index 0 and write index 1, so the next poll finds exactly this
    // count. Taking it uses the entry up, which the second move() of the read-back test depends
    // on.
    query->mReadIndex.store(0);
    query->mWriteIndex.store(1);
}

// Registers the scene classes before any control is made. It creates no device: a test that needs
// targets on one declares a DeviceHolder ahead of its control, so that the device also outlives
// the control.
class ToneMapControlTest : public testing::Test {
protected:
    ToneMapControlTest() { registerSceneClasses(); }
    std::unique_ptr<uToneMapControl> make() {
        auto control = std::make_unique<uToneMapControl>();
        // Bit 0 alone: move() adapts view 0 and leaves the other views at their starting values,
        // unless a test sets another mask.
        control->setDrawView(1u);
        return control;
    }
};

// Checks what the constructor leaves behind. The log target is the one whose size follows the
// screen, an eighth of it in each direction; the others have fixed sizes.
TEST_F(ToneMapControlTest, StartsWithItsTargetsQueriesAndNeutralFactors) {
    DeviceHolder device;
    auto control = make();
    const struct {
        nDraw::Texture* texture;
        u32 width, height, format;
    } targets[] = {
        {control->mpLogScene, 80, 60, 14},       {control->mpLogScene64, 64, 64, 14},
        {control->mpLogScene16, 16, 16, 14},     {control->mpLogScene4, 4, 4, 14},
        {control->mpLogScene4C, 4, 4, 14},       {control->mpAvgLuminance[0], 16, 1, 14},
        {control->mpAvgLuminance[3], 16, 1, 14}, {control->mpDummyTarget, 256, 256, 39},
        {control->mpDummyDepth, 256, 256, 15},
    };
    // A missing target ends the test here, because the checks that follow read through the
    // pointer.
    for (const auto& t : targets) {
        ASSERT_NE(t.texture, nullptr);
        EXPECT_EQ(t.texture->getWidth(), t.width);
        EXPECT_EQ(t.texture->getHeight(), t.height);
        EXPECT_EQ(t.texture->getFormat(), t.format);
    }
    EXPECT_EQ(control->mpLogScene->getMiscFlags() & nDraw::Texture::kFlagScreenRelative,
              nDraw::Texture::kFlagScreenRelative);
    EXPECT_NE(control->mpAvgLuminance[0], control->mpAvgLuminance[1]) << "the ring's targets are private";
    for (nDraw::OcclusionQuery* query : control->mpLuminanceQuery)
        EXPECT_NE(query, nullptr);
    for (u32 v = 0; v < uToneMapControl::kViews; ++v) {
        EXPECT_FLOAT_EQ(control->mCurLuminance[v], 1.0f / kMidGray);
        EXPECT_FLOAT_EQ(control->mAvgLuminance[v], 1.0f / kMidGray);
        EXPECT_EQ(control->mToneMapFactor[v], 1.0f);
    }
    EXPECT_EQ(control->mPass, 5u);
    EXPECT_EQ(control->mPriority, 1u);
    EXPECT_EQ(control->getDrawMode(), 1u);
    // Both start at -1, a value the key does not use, so a getSortKey() that left one of them
    // unwritten would fail the test.
    s32 category = -1, priority = -1;
    control->getSortKey(&category, &priority);
    EXPECT_EQ(category, 6);
    EXPECT_EQ(priority, 0);
    // A second control shares the named targets and keeps its own ring.
    auto second = make();
    // Two controls own separate Texture objects, so the device textures beneath are compared.
    // Targets made under the same name lead to one device texture, while the unnamed ring targets
    // get one each; otherwise two controls would overwrite each other's results.
    EXPECT_EQ(second->mpLogScene->mpD3DTexture, control->mpLogScene->mpD3DTexture);
    EXPECT_NE(second->mpAvgLuminance[0]->mpD3DTexture, control->mpAvgLuminance[0]->mpD3DTexture);
}

// Each case is one step of current + (measured - current) * rate, followed by the clamp. With 10
// measured and 5 current at the rate 0.5 the result is 5 + 5 * 0.5 = 7.5. At 49 with 100 measured
// the step gives 51.55, which the maximum cuts to 50; at 0.1 with 0 measured it gives 0.095, which
// the minimum lifts back to 0.1.
TEST_F(ToneMapControlTest, AdaptationMovesAtItsTwoRatesAndClampsToTheBounds) {
    const f32 nan = std::numeric_limits<f32>::quiet_NaN();
    const f32 inf = std::numeric_limits<f32>::infinity();
    // The field brighten goes to mBtSensitivity and darken to mDkSensitivity. A rising luminance
    // uses mDkSensitivity and a falling one mBtSensitivity, so the two cases with unequal rates,
    // 0.1 and 0.5, would catch a swap.
    const struct {
        const char* name;
        f32 measured, current, minimum, maximum, brighten, darken, expected;
    } cases[] = {
        {"defaults", 1.0f / kMidGray, 1.0f / kMidGray, 0.1f, 50.0f, 0.05f, 0.05f, 1.0f / kMidGray},
        {"measured 10, current 5", 10.0f, 5.0f, 0.1f, 50.0f, 0.05f, 0.05f, 5.25f},
        {"measured 2, current 5", 2.0f, 5.0f, 0.1f, 50.0f, 0.05f, 0.05f, 4.85f},
        {"brighter uses the dark rate", 10.0f, 5.0f, 0.1f, 50.0f, 0.1f, 0.5f, 7.5f},
        {"darker uses the bright rate", 2.0f, 5.0f, 0.1f, 50.0f, 0.1f, 0.5f, 4.7f},
        {"clamped at the maximum", 100.0f, 49.0f, 0.1f, 50.0f, 0.05f, 0.05f, 50.0f},
        {"clamped at the minimum", 0.0f, 0.1f, 0.1f, 50.0f, 0.05f, 0.05f, 0.1f},
        {"equal bounds", 10.0f, 1.0f, 1.0f, 1.0f, 0.05f, 0.05f, 1.0f},
        {"a NaN counts as the key's inverse", nan, 5.0f, 0.1f, 50.0f, 0.05f, 0.05f,
         5.0f + (1.0f / kMidGray - 5.0f) * 0.05f},
        {"so does infinity", inf, 5.0f, 0.1f, 50.0f, 0.05f, 0.05f, 5.0f + (1.0f / kMidGray - 5.0f) * 0.05f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new control for each case, since move() changes the current luminance and the next
        // case must not start from it.
        auto control = make();
        // The average is planted directly. No count has been put into a query, so the read-back in
        // move() leaves this value for the adaptation to use.
        control->mAvgLuminance[0] = c.measured;
        control->mCurLuminance[0] = c.current;
        control->mMinLuminance = c.minimum;
        control->mMaxLuminance = c.maximum;
        control->mBtSensitivity = c.brighten;
        control->mDkSensitivity = c.darken;
        control->move();
        EXPECT_NEAR(control->mCurLuminance[0], c.expected, 1e-5f);
        // The identity curve leaves the adapted value as it is.
        EXPECT_NEAR(control->mToneMapFactor[0], 1.0f / (kMidGray * c.expected), 1e-4f);
    }
}

// Covers the two parts of the factor that the identity curve and the usual key hide: the shaping
// between the bounds and the floor under the divisor.
TEST_F(ToneMapControlTest, TheCurveShapesInLogSpaceAndTheDivisorHasAFloor) {
    auto control = make();
    // A flat curve at 0 maps every luminance to the lower bound.
    for (f32& value : control->mAdjustCurve.val)
        value = 0.0f;
    // Average and current are equal, so the adaptation step is zero and only the curve can change
    // the outcome. With y = 0 the shaped value is the lower bound 0.1, whatever the luminance, and
    // the factor is 1 / (0.18 * 0.1) = 55.56.
    control->mCurLuminance[0] = control->mAvgLuminance[0] = 20.0f;
    control->move();
    EXPECT_NEAR(control->mToneMapFactor[0], 1.0f / (kMidGray * 0.1f), 1e-2f);
    // A key of 0 would divide by 0: the divisor stays at 0.001.
    control->mMidGray = 0.0f;
    // The product 0 * 0.1 is below the floor, so the factor is 1 / 0.001 = 1000 instead of
    // infinity.
    control->move();
    EXPECT_FLOAT_EQ(control->mToneMapFactor[0], 1000.0f);
}

// A view outside the mask must keep both its luminance and its factor, even when an average is
// waiting for it.
TEST_F(ToneMapControlTest, OnlyTheViewsOfTheDrawMaskAdapt) {
    auto control = make();
    // View 9 is the last one the arrays hold, so the upper end of the loop is covered as well.
    control->setDrawView((1u << 2) | (1u << 9));
    // Each view gets an average of 10, away from the starting 5.5556. With an equal average an
    // adapted view would not move and could not be told from a skipped one.
    for (u32 v = 0; v < uToneMapControl::kViews; ++v)
        control->mAvgLuminance[v] = 10.0f;
    control->move();
    for (u32 v = 0; v < uToneMapControl::kViews; ++v) {
        const bool adapted = v == 2 || v == 9;
        EXPECT_EQ(control->mCurLuminance[v] != 1.0f / kMidGray, adapted) << "view " << v;
        EXPECT_EQ(control->mToneMapFactor[v] != 1.0f, adapted) << "view " << v;
    }
}

// Follows one count through move(): 32768 of the 256 x 256 = 65536 pixels is one half, and one
// half times the scale 2.0 is the average 1.0.
TEST_F(ToneMapControlTest, TheQueryCountOverTheGridTimesItsScaleIsTheAverage) {
    DeviceHolder device;
    auto control = make();
    // The order before move() is kept, since the rotation rewrites the control's own array.
    nDraw::Texture* const ring[4] = {control->mpAvgLuminance[0], control->mpAvgLuminance[1],
                                     control->mpAvgLuminance[2], control->mpAvgLuminance[3]};
    // The previous frame's draw scaled view 3 by 2.0 and view 5 by 8.0; only view 3's count is in.
    control->mLuminanceScale[0][3] = 2.0f;
    control->mLuminanceScale[0][5] = 8.0f;
    // The next slot's scale differs on purpose: if move() took the scale after rotating the ring,
    // the average would be 3.5 and not 1.0.
    control->mLuminanceScale[1][3] = 7.0f;
    finishQuery(control->mpLuminanceQuery[3], 32768);
    control->mAvgLuminance[5] = 3.0f;
    control->move();
    EXPECT_FLOAT_EQ(control->mAvgLuminance[3], 1.0f);
    EXPECT_EQ(control->mAvgLuminance[5], 3.0f) << "no count yet: the old value stays";
    // Both rings moved on by one: the written target and its scales went to the back.
    for (u32 i = 0; i < 4; ++i)
        EXPECT_EQ(control->mpAvgLuminance[i], ring[(i + 1) % 4]) << i;
    // The scales must travel with their targets: the used 2.0 is now in the last slot and the 7.0
    // has moved up to the first.
    EXPECT_EQ(control->mLuminanceScale[3][3], 2.0f);
    EXPECT_EQ(control->mLuminanceScale[0][3], 7.0f);
    // The count was taken: the next frame finds nothing new.
    control->mAvgLuminance[3] = 4.0f;
    control->move();
    EXPECT_EQ(control->mAvgLuminance[3], 4.0f);
}

// The order of the destructor is observed through a texture that looks into the scene's unit list
// at the moment of its release. mpLogScene is the first target the destructor releases, so once it
// is found to come after the unregistering, so do the later ones.
TEST_F(ToneMapControlTest, DeletingLeavesTheSceneBeforeAnyTargetIsReleased) {
    // A target that notes whether its owner was still known to the scene when it was let go.
    struct WatchedTexture : nDraw::Texture {
        void release() override {
            // The scene is searched by address only. The owner is in the middle of its destructor
            // here, so none of its members are touched.
            const sScene* scene = sScene::spInstance;
            for (u32 i = 0; scene != nullptr && i < scene->mUnitNum; ++i)
                stillRegistered = stillRegistered || scene->mpUnitArray[i] == owner;
            nDraw::Texture::release();
        }
        const cUnit* owner = nullptr;
        bool stillRegistered = false;
    };
    // The scene exists before the control, because the constructor registers with whatever
    // sScene::spInstance holds at that time.
    sScene scene(64);
    auto control = make();
    ASSERT_EQ(scene.mUnitNum, 1u);
    EXPECT_EQ(scene.getUnit(0), control.get());
    // The control's own reference to the real target is given up first, as the pointer to it is
    // about to be overwritten.
    control->mpLogScene->release();
    auto* watched = new (size_t{16}) WatchedTexture();
    ASSERT_NE(watched, nullptr);
    watched->owner = control.get();
    watched->tryAddRef(); // the test's own, so the flag can be read after the control's release
    control->mpLogScene = watched;
    control.reset();
    EXPECT_EQ(scene.mUnitNum, 0u);
    EXPECT_FALSE(watched->stillRegistered);
    // Gives back the test's own reference, after the last read of the flag.
    watched->release();
}

// ---- the tone map it writes ----

class ToneMapWriteTest : public ToneMapControlTest {
protected:
    // The default block is eight words of 9, a value that no expected tone map contains, so a word
    // the control did not write can be recognised. The four variant names are tied to entries
    // 2048-2051 so that function() can tell which one was chosen.
    ToneMapWriteTest() {
        mSource.setBlock(FilterParam::ToneMapConstants, 8, 9.0f);
        for (u32 k = 0; k < 4; ++k)
            mSource.nameHandle(2048 + k, ToneMapParam::kFunctionVariants[k]);
        mContext.draw->beginFrame();
    }
    cDraw& d() { return *mContext.draw; }
    // The tone-map function entry 993 holds: 0 its own default, 1-4 the variants 2048-2051.
    s32 function() {
        // An entry that points at another one carries that entry's value, so the choice is
        // recognised by comparing values; -1 means that none of the five matched.
        const uintptr_t value = d().param(FilterParam::ToneMapFunction).value;
        if (value == mSource.mDefaults[FilterParam::ToneMapFunction].value)
            return 0;
        for (u32 k = 0; k < 4; ++k)
            if (value == mSource.mDefaults[2048 + k].value)
                return static_cast<s32>(k + 1);
        return -1;
    }
    void expectBlock(const f32 (&expected)[4]) {
        const f32* block = d().block(FilterParam::ToneMapConstants);
        ASSERT_NE(block, nullptr);
        for (u32 i = 0; i < 4; ++i)
            EXPECT_FLOAT_EQ(block[i], expected[i]) << i;
        for (u32 i = 4; i < 8; ++i)
            EXPECT_EQ(block[i], 9.0f) << "word " << i << " keeps its default";
    }

    TestDrawSource mSource;
    TestDrawContext mContext;
};

// With the range 2 and the factor 2 the block is 1/4, 4, 1/2, 2. Type 0 ignores the factor and
// gives 1/2, 2, 1, 1. Type 5 lies past the four variants: it still uses the factor but keeps the
// default function.
TEST_F(ToneMapWriteTest, TheViewsFactorAndTheRangeMakeTheBlockAndTheTypePicksTheFunction) {
    const struct {
        u32 type;
        f32 block[4];
        s32 function;
    } cases[] = {
        {0, {0.5f, 2.0f, 1.0f, 1.0f}, 0},  {1, {0.25f, 4.0f, 0.5f, 2.0f}, 1},
        {2, {0.25f, 4.0f, 0.5f, 2.0f}, 2}, {3, {0.25f, 4.0f, 0.5f, 2.0f}, 3},
        {4, {0.25f, 4.0f, 0.5f, 2.0f}, 4}, {5, {0.25f, 4.0f, 0.5f, 2.0f}, 0},
    };
    // One control serves all the cases, as applyToneMap() reads its state without changing it.
    auto control = make();
    d().mDrawMode = 3;
    control->mToneMapFactor[3] = 2.0f;
    control->mToneMapFactor[0] = 8.0f; // another view's factor plays no part
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        control->mToneMapType = c.type;
        control->applyToneMap(&d());
        expectBlock(c.block);
        EXPECT_EQ(function(), c.function);
    }
}

// The scene walks its tone-map bucket and lets one control write. The two controls get different
// factors and functions, so the block and function() both show which one it was.
TEST_F(ToneMapWriteTest, TheSceneChoosesTheLastControlThatPassesItsTestsElseTheNeutralMap) {
    sScene scene(64);
    sUnit units(1, 64);
    const f32 neutral[4] = {0.5f, 2.0f, 1.0f, 1.0f};
    d().mViewMask = 1;
    d().mDrawMode = 0;
    scene.sortAndBucket();
    // The bucket is empty, so the neutral map must be written and the frame never keeps constants
    // from elsewhere.
    scene.applyToneMap(&d());
    expectBlock(neutral);
    EXPECT_EQ(function(), 0);

    // Two controls: the one later in bucket order (the higher address) writes.
    auto a = make();
    auto b = make();
    for (uToneMapControl* control : {a.get(), b.get()}) {
        ASSERT_TRUE(units.add(0, control));
        control->setBeFlag(cUnit::kBeAlive);
    }
    // Which allocation has the higher address is not known beforehand, so the roles are given out
    // after comparing the pointers.
    uToneMapControl* later = a.get() < b.get() ? b.get() : a.get();
    uToneMapControl* earlier = later == a.get() ? b.get() : a.get();
    // At the range 2 the later control writes 1/4, 4, 1/2, 2 and the earlier one, with the factor
    // 4, writes 1/8, 8, 1/4, 4.
    later->mToneMapFactor[0] = 2.0f;
    earlier->mToneMapFactor[0] = 4.0f;
    earlier->mToneMapType = 2;
    scene.sortAndBucket();
    ASSERT_EQ(scene.getBucket(kSceneToneMap).mCount, 2u);
    scene.applyToneMap(&d());
    expectBlock({0.25f, 4.0f, 0.5f, 2.0f});
    EXPECT_EQ(function(), 1);

    // The later one fails a test: the earlier one writes; both fail: the neutral map.
    const struct {
        const char* name;
        void (*spoil)(uToneMapControl*);
        void (*mend)(uToneMapControl*);
    } tests[] = {
        {"view", [](uToneMapControl* c) { c->setDrawView(2u); },
         [](uToneMapControl* c) { c->setDrawView(1u); }},
        {"mode", [](uToneMapControl* c) { c->setDrawMode(2u); },
         [](uToneMapControl* c) { c->setDrawMode(1u); }},
        {"drawable", [](uToneMapControl* c) { c->setDraw(false); },
         [](uToneMapControl* c) { c->setDraw(true); }},
    };
    for (const auto& t : tests) {
        SCOPED_TRACE(t.name);
        t.spoil(later);
        // The bucket is not sorted again after a change, so the conditions have to be tested when
        // the map is applied and not when the bucket is filled.
        scene.applyToneMap(&d());
        expectBlock({0.125f, 8.0f, 0.25f, 4.0f});
        EXPECT_EQ(function(), 2);
        t.spoil(earlier);
        scene.applyToneMap(&d());
        expectBlock(neutral);
        EXPECT_EQ(function(), 0);
        // Both are mended before the next case, so that each case fails by its own condition
        // alone.
        t.mend(later);
        t.mend(earlier);
    }
    // The unit manager has to drop both pointers before the unique_ptrs delete the controls.
    units.remove(a.get());
    units.remove(b.get());
    scene.reset();
}

// ---- the measurement ----

class ToneMeasureTest : public FilterRecordingTest {
protected:
    ToneMeasureTest() {
        registerSceneClasses();
        mControl = std::make_unique<uToneMapControl>();
        // 160 x 120 is the quarter picture of the test's viewport; the control's log image is half
        // of that, 80 x 60.
        mQuarter = std::make_unique<nDraw::Texture>(160, 120, 1, 1, 2, 2, 0, nullptr, nullptr);
    }
    ~ToneMeasureTest() override {
        // The scene holds a plain pointer to the quarter picture, so it is cleared before the
        // picture is destroyed.
        mScene.mpHDRQuarterTarget = nullptr;
        mControl.reset();
    }

    // The draws in recording order, each with its target record.
    std::vector<const DrawPrimitiveRecord*> draws() {
        std::vector<const DrawPrimitiveRecord*> out;
        // The records stay in the command storage and only their addresses are collected, so the
        // result is good until that storage is reused.
        for (u32 key : drawKeys())
            out.push_back(&command<DrawPrimitiveRecord>(key));
        return out;
    }

    DeviceHolder mDevice; // before the control: its targets are made on the device
    std::unique_ptr<uToneMapControl> mControl;
    std::unique_ptr<nDraw::Texture> mQuarter;
};

// Two separate exits: first the context has no scene, then the scene is bound but has no quarter
// target.
TEST_F(ToneMeasureTest, NothingIsRecordedWithoutASceneOrItsQuarterHDRTarget) {
    mControl->draw(&d());
    EXPECT_EQ(keyCount(), 0u);
    bindScene();
    // Counted again after bindScene(), so that keys which binding might add are not blamed on the
    // control.
    const u32 before = keyCount();
    mControl->draw(&d());
    EXPECT_EQ(keyCount(), before);
}

// Traces one whole measure. The 64 and 16 targets occur twice, because the centre chain overwrites
// what the whole-picture chain left there, while the two 4 x 4 results stay apart for the
// combination. View 3 then draws into the rectangle from 3, 0 to 4, 1, its single texel of the
// result.
TEST_F(ToneMeasureTest, TheChainReducesTheViewportAndViewThreeWritesItsOwnTexelAndQuery) {
    mScene.mpHDRQuarterTarget = mQuarter.get();
    bindScene();
    d().mDrawMode = 3;
    // The scale stored for the read-back is then 4 * 2.5 = 10.
    mControl->mCurLuminance[3] = 2.5f;
    const u32 first = keyCount();
    mControl->draw(&d());
    const std::vector<const DrawPrimitiveRecord*> recorded = draws();
    // Log, 64, 16, 4, the centre's 64, 16, 4, the combination, the occlusion quad.
    ASSERT_EQ(recorded.size(), 9u);
    const struct {
        nDraw::Texture* target;
        s32 viewport[4];
    } expected[] = {
        {mControl->mpLogScene, {0, 0, 80, 60}},      {mControl->mpLogScene64, {0, 0, 64, 64}},
        {mControl->mpLogScene16, {0, 0, 16, 16}},    {mControl->mpLogScene4, {0, 0, 4, 4}},
        {mControl->mpLogScene64, {0, 0, 64, 64}},    {mControl->mpLogScene16, {0, 0, 16, 16}},
        {mControl->mpLogScene4C, {0, 0, 4, 4}},      {mControl->mpAvgLuminance[0], {3, 0, 4, 1}},
        {mControl->mpDummyTarget, {0, 0, 256, 256}},
    };
    for (u32 i = 0; i < 9; ++i) {
        SCOPED_TRACE(i);
        const DrawTargetRecord* target = recorded[i]->records.target;
        EXPECT_EQ(target->colour[0], expected[i].target->mpRenderTargetViews[0]);
        for (u32 k = 0; k < 4; ++k)
            EXPECT_EQ(target->viewport[k], expected[i].viewport[k]) << k;
        EXPECT_EQ(passOf(drawKeys()[i]), 19u);
        EXPECT_EQ(d().mpKeys[drawKeys()[i]].key & kDrawSortValueMask, 10000u) << "after the bloom chains";
    }
    EXPECT_EQ(recorded[8]->records.target->depth, mControl->mpDummyDepth->mpDepthStencilViews[0]);
    EXPECT_EQ(mControl->mLuminanceScale[0][3], 10.0f) << "4 x the current luminance";

    // The log pass reads the quarter picture's viewport, the centre's 64 pass the middle half.
    const f32* log = verticesOf(drawKeys()[0]);
    EXPECT_FLOAT_EQ(log[2], 0.0f);
    EXPECT_FLOAT_EQ(log[14], 160.0f / 160.0f);
    // Floats 2 and 3 are the first corner's texture coordinates, 14 and 15 those of the opposite
    // corner. Half of 80 x 60 leaves margins of 20 and 15, so the rectangle runs from 20, 15 to
    // 60, 45.
    const f32* centre = verticesOf(drawKeys()[4]);
    EXPECT_FLOAT_EQ(centre[2], 20.0f / 80.0f);
    EXPECT_FLOAT_EQ(centre[3], 15.0f / 60.0f);
    EXPECT_FLOAT_EQ(centre[14], 60.0f / 80.0f);
    EXPECT_FLOAT_EQ(centre[15], 45.0f / 60.0f);

    // The occlusion quad: u at texel 3's left edge, (a, b) over the grid; between query 3's begin
    // and end.
    const f32* quad = verticesOf(drawKeys()[8]);
    // A vertex takes eight floats, of which the first six are compared; the last two are unused.
    const f32 corners[4][6] = {{-1, 1, 3.0f / 16, 0, 0, 0},
                               {-1, -1, 3.0f / 16, 0, 0, 1},
                               {1, 1, 3.0f / 16, 0, 1.0f / 256, 0},
                               {1, -1, 3.0f / 16, 0, 1.0f / 256, 1}};
    for (u32 v = 0; v < 4; ++v)
        for (u32 k = 0; k < 6; ++k)
            EXPECT_FLOAT_EQ(quad[v * 8 + k], corners[v][k]) << v << "," << k;
    // Collects the query commands with their end flag. Exactly two are expected, both for the
    // query of view 3, and unequal flags show that one begins it and the other ends it.
    std::vector<std::pair<u32, nDraw::OcclusionQuery*>> queries;
    for (u32 k = first; k < keyCount(); ++k)
        if (typeOf(k) == DrawCommandType::Query)
            queries.emplace_back(command<DrawQueryRecord>(k).end, command<DrawQueryRecord>(k).query);
    ASSERT_EQ(queries.size(), 2u);
    EXPECT_EQ(queries[0].second, mControl->mpLuminanceQuery[3]);
    EXPECT_EQ(queries[1].second, mControl->mpLuminanceQuery[3]);
    EXPECT_NE(queries[0].first, queries[1].first);
}

// Eight draws remain of the nine: the chain and the combination are still recorded, since move()
// can then read the result texel itself.
TEST_F(ToneMeasureTest, WithoutTheQueryThereIsNoOcclusionPass) {
    mScene.mpHDRQuarterTarget = mQuarter.get();
    bindScene();
    mControl->mQueryEnable = false;
    mControl->draw(&d());
    EXPECT_EQ(draws().size(), 8u);
    for (u32 k = 0; k < keyCount(); ++k)
        EXPECT_NE(typeOf(k), DrawCommandType::Query);
}

} // namespace
