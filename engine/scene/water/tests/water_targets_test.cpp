/*
 * Checks which render targets a water unit makes, at what size and format, and when two units end
 * up drawing into one device texture. The tests work a unit through its setters and then read its
 * target pointers, so no frame has to be drawn. Sharing shows in mpShareSource and in the device
 * texture, release in a pointer going null or in a later unit finding nothing to share. The
 * expected sizes are fractions of the screen, so the screen size has to be in place before a
 * setter makes a target.
 */
#include "engine/render/device/gpu_texture.h"
#include "engine/render/tests/gpu_object_fixture.h"
#include "engine/scene/water/tests/water_test_support.h"
#include "engine/scene/water/water.h"

#include <gtest/gtest.h>

#include <memory>

namespace water_targets_test {

// Two water units on a device whose screen is 1280 x 720.
class WaterTargetTest : public GpuObjectTest {
protected:
    // The old size is read in the initialiser list, before the body overwrites it. The two units
    // are built before the body as well, which works because they make no targets until a setter
    // asks for one.
    WaterTargetTest() : mSavedScreen(mRender->mScreenSize) { mRender->mScreenSize = Int2{1280, 720}; }
    // This body runs before the members are destroyed, so the units give up their targets with the
    // old screen size already back.
    ~WaterTargetTest() override { mRender->mScreenSize = mSavedScreen; }

    // The device texture a target draws into (its own, or the one of the target it shares).
    static const void* deviceTexture(const nDraw::Texture* t) {
        // A null target gives null, so two missing targets compare equal; a test that compares two
        // results needs a non-null check of its own.
        return t != nullptr ? t->mpD3DTexture : nullptr;
    }
    static void expectSize(const nDraw::Texture* t, u32 w, u32 h, const char* what) {
        // A fatal assertion leaves only this helper, not the calling test: the missing target is
        // reported by name and the test goes on.
        ASSERT_NE(t, nullptr) << what;
        EXPECT_EQ(t->getWidth(), w) << what;
        EXPECT_EQ(t->getHeight(), h) << what;
    }

    Int2 mSavedScreen;
    // Members are destroyed in reverse order, so in the sharing test mSecond, which borrows, goes
    // before mFirst, which it borrows from.
    uWater mFirst;
    uWater mSecond;
};

TEST_F(WaterTargetTest, UnitsOfOneResolutionShareTheScreenTargetsButNotTheirMaps) {
    mFirst.setDynamicReflection(true);
    mSecond.setDynamicReflection(true);
    // The second unit's targets take the first's from the registry; the colour ones draw into its
    // device texture (a depth-stencil target has none of its own, only its view's surface).
    for (auto field : {&uWater::mpDepthStencil, &uWater::mpWaterDepth, &uWater::mpFilterTempMap}) {
        const nDraw::Texture* a = mFirst.*field;
        const nDraw::Texture* b = mSecond.*field;
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->mpShareSource, a);
        EXPECT_EQ(a->mpShareSource, nullptr);
        EXPECT_EQ(deviceTexture(a), deviceTexture(b));
    }
    // The loop's equality also holds for two nulls, as with the depth-stencil pair, so the colour
    // targets are checked for a real texture here.
    EXPECT_NE(deviceTexture(mFirst.mpWaterDepth), nullptr);
    EXPECT_NE(deviceTexture(mFirst.mpFilterTempMap), nullptr);
    ASSERT_NE(mFirst.mpReflectionMap, nullptr);
    EXPECT_NE(deviceTexture(mFirst.mpReflectionMap), deviceTexture(mSecond.mpReflectionMap));
    // Another size shares nothing.
    uWater quarter;
    // Resolution 0 gives 320 x 180 against the 640 x 360 of the other two units. It is set before
    // the map is switched on, so the targets are first made at that size.
    quarter.setResolution(0);
    quarter.setDynamicRefraction(true);
    for (const nDraw::Texture* t : {quarter.mpDepthStencil, quarter.mpWaterDepth, quarter.mpFilterTempMap}) {
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->mpShareSource, nullptr);
    }
    EXPECT_NE(deviceTexture(quarter.mpWaterDepth), deviceTexture(mFirst.mpWaterDepth));
}

TEST_F(WaterTargetTest, TheSharedTargetsStayWhileEitherMapNeedsThem) {
    mFirst.setDynamicReflection(true);
    mFirst.setDynamicRefraction(true);
    // Kept to show that switching reflection off leaves this very target in place while refraction
    // still needs it.
    nDraw::Texture* depth = mFirst.mpDepthStencil;
    mFirst.setDynamicReflection(false);
    EXPECT_EQ(mFirst.mpReflectionMap, nullptr);
    EXPECT_NE(mFirst.mpRefractionMap, nullptr);
    EXPECT_EQ(mFirst.mpDepthStencil, depth);
    EXPECT_NE(mFirst.mpWaterDepth, nullptr);
    EXPECT_NE(mFirst.mpFilterTempMap, nullptr);
    mFirst.setDynamicRefraction(false);
    EXPECT_EQ(mFirst.mpRefractionMap, nullptr);
    EXPECT_EQ(mFirst.mpDepthStencil, nullptr);
    EXPECT_EQ(mFirst.mpWaterDepth, nullptr);
    EXPECT_EQ(mFirst.mpFilterTempMap, nullptr);
    // Gone from the registry: the next unit's targets have nothing to share.
    mSecond.setDynamicReflection(true);
    // mSecond asks for the same sizes that mFirst used, so an entry left behind in the registry
    // would show as a non-null share source.
    EXPECT_EQ(mSecond.mpDepthStencil->mpShareSource, nullptr);
    EXPECT_EQ(mSecond.mpWaterDepth->mpShareSource, nullptr);
    EXPECT_EQ(mSecond.mpFilterTempMap->mpShareSource, nullptr);
}

TEST_F(WaterTargetTest, ASharedTargetOutlivesTheUnitThatMadeItWhileAnotherHoldsIt) {
    auto first = std::make_unique<uWater>();
    first->setDynamicReflection(true);
    mSecond.setDynamicReflection(true);
    const void* shared = deviceTexture(mSecond.mpWaterDepth);
    first.reset();
    EXPECT_EQ(deviceTexture(mSecond.mpWaterDepth), shared);
    // A unit that joins after the maker is gone still finds the texture, and does so through
    // refraction although reflection first asked for it.
    mFirst.setDynamicRefraction(true);
    EXPECT_EQ(deviceTexture(mFirst.mpWaterDepth), shared);
}

TEST_F(WaterTargetTest, MapsAndScreenTargetsFollowTheResolution) {
    struct Case {
        Int2 screen;
        u32 resolution;
        u32 w, h;
    };
    // Resolution 2 is the full screen, 1 half of each side and 0 a quarter: 1000 x 600 at 0 gives
    // 250 x 150. The 7 shows a value above 2 giving the full size as well.
    const Case cases[] = {
        {{1280, 720}, 2, 1280, 720}, {{1280, 720}, 7, 1280, 720}, {{1280, 720}, 1, 640, 360},
        {{1280, 720}, 0, 320, 180},  {{1000, 600}, 0, 250, 150},  {{1000, 600}, 1, 500, 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.screen.x << " x " << c.screen.y << ", resolution " << c.resolution);
        mRender->mScreenSize = c.screen;
        uWater water;
        water.setDynamicReflection(true);
        water.setDynamicRefraction(true);
        // Set after the maps: they are made again at the new size.
        water.setResolution(c.resolution == 1 ? 3 : 1);
        // The call before it moved to another value, 3 when the case wants 1 and 1 otherwise, so
        // this one is a real change in each case and has to remake the targets.
        water.setResolution(c.resolution);
        expectSize(water.mpReflectionMap, c.w, c.h, "reflection");
        expectSize(water.mpRefractionMap, c.w, c.h, "refraction");
        expectSize(water.mpDepthStencil, c.w, c.h, "depth-stencil");
        expectSize(water.mpWaterDepth, c.w, c.h, "water depth");
        expectSize(water.mpFilterTempMap, c.w, c.h, "filter temp");
    }
}

TEST_F(WaterTargetTest, EachTargetHasTheFormatUsageAndFlagsItIsSampledWith) {
    mFirst.setDynamicReflection(true);
    mFirst.setShadowReceiveEnable(true);
    // Mode 0 brings in the ten-level ripple map and the ripple temp target listed below; under the
    // default mode 1 that last row would be null and end the test.
    mFirst.setRippleProjectionMode(0);
    mFirst.setRippleEnable(true);
    struct Case {
        const char* what;
        const nDraw::Texture* texture;
        u32 w, h, levels, format, usage, flags;
    };
    // The screen targets are half of 1280 x 720. The temporary shadow maps are 256 a side and the
    // atlas is three of them tall, 3 x 256 = 768. The ripple maps have the default size of 512.
    const Case cases[] = {
        {"reflection", mFirst.mpReflectionMap, 640, 360, 1, 39, 2, 2},
        // D24S8 gets its default encode and decode mode 10 filled in; the water depth asks for them.
        {"depth-stencil", mFirst.mpDepthStencil, 640, 360, 1, 15, 5, 0xA0A002},
        {"water depth", mFirst.mpWaterDepth, 640, 360, 1, 39, 2, 0xA0A002},
        {"filter temp", mFirst.mpFilterTempMap, 640, 360, 1, 39, 2, 2},
        {"shadow", mFirst.mpShadowMap, 640, 360, 1, 39, 2, 2},
        {"shadow depth", mFirst.mpShadowDepth, 640, 360, 1, 15, 5, 0xA0A002},
        {"temp shadow", mFirst.mpTempShadowMap, 256, 256, 1, 39, 2, 2},
        {"cascade atlas", mFirst.mpTempCascadeShadowMap, 256, 768, 1, 39, 2, 2},
        {"shadow copy", mFirst.mpTempShadowCopy, 256, 256, 1, 39, 2, 2},
        {"ripple", mFirst.mpRippleMap, 512, 512, 10, 39, 2, 0xB0F000},
        {"ripple height", mFirst.mpRippleHeightMap, 512, 512, 1, 39, 2, 0},
        {"ripple temp", mFirst.mpRippleTempMap, 512, 512, 1, 39, 2, 0xB0F000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NE(c.texture, nullptr);
        EXPECT_EQ(c.texture->getWidth(), c.w);
        EXPECT_EQ(c.texture->getHeight(), c.h);
        EXPECT_EQ(c.texture->getLevelCount(), c.levels);
        EXPECT_EQ(c.texture->getFormat(), c.format);
        EXPECT_EQ(c.texture->getUsageType(), c.usage);
        EXPECT_EQ(c.texture->getMiscFlags(), c.flags);
    }
    // The five shadow targets go together, although reflection and ripples are still on.
    mFirst.setShadowReceiveEnable(false);
    for (const nDraw::Texture* t : {mFirst.mpShadowMap, mFirst.mpShadowDepth, mFirst.mpTempShadowMap,
                                    mFirst.mpTempCascadeShadowMap, mFirst.mpTempShadowCopy})
        EXPECT_EQ(t, nullptr);
}

TEST_F(WaterTargetTest, TheProjectionModeDecidesTheRippleChainAndThePingPongTarget) {
    mFirst.setRippleEnable(true);
    ASSERT_NE(mFirst.mpRippleMap, nullptr);
    EXPECT_EQ(mFirst.mpRippleMap->getLevelCount(), 1u);
    EXPECT_NE(mFirst.mpRippleHeightMap, nullptr);
    EXPECT_EQ(mFirst.mpRippleTempMap, nullptr);
    // The mode is changed while ripples are on, so the maps have to be remade at once, without
    // switching ripples off and on.
    mFirst.setRippleProjectionMode(0);
    EXPECT_EQ(mFirst.mpRippleMap->getLevelCount(), 10u);
    EXPECT_NE(mFirst.mpRippleTempMap, nullptr);
    mFirst.setRippleMapSize(128);
    expectSize(mFirst.mpRippleMap, 128, 128, "ripple");
    expectSize(mFirst.mpRippleHeightMap, 128, 128, "height");
    expectSize(mFirst.mpRippleTempMap, 128, 128, "temp");
    // The chain runs down to one texel: 128, 64, 32, 16, 8, 4, 2, 1 makes 8 levels, where 512 made
    // 10.
    EXPECT_EQ(mFirst.mpRippleMap->getLevelCount(), 8u);
    mFirst.setRippleEnable(false);
    EXPECT_EQ(mFirst.mpRippleMap, nullptr);
    EXPECT_EQ(mFirst.mpRippleHeightMap, nullptr);
    EXPECT_EQ(mFirst.mpRippleTempMap, nullptr);
    // Switched off, size and mode changes make nothing.
    mFirst.setRippleMapSize(64);
    mFirst.setRippleProjectionMode(1);
    EXPECT_EQ(mFirst.mpRippleMap, nullptr);
    // The size and mode set while ripples were off were stored, and they take effect now: 64 x 64,
    // and no temp target in mode 1.
    mFirst.setRippleEnable(true);
    expectSize(mFirst.mpRippleMap, 64, 64, "ripple");
    EXPECT_EQ(mFirst.mpRippleTempMap, nullptr);
}

} // namespace water_targets_test
