// The god-rays filter: its settings word and rebuilds, the targets of each mode, the light
// constants, the blur passes and the composite.

#include "engine/scene/blur/god_rays_filter.h"
#include "engine/scene/scene_classes.h"
#include "engine/scene/tests/blur_family_support.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Fixture for the god-rays tests. They set fields or use the setters, call lateMove to build the
// targets the settings ask for, then bind a view and draw, and check each recorded key for its
// target, inputs, programs and constants. Drawing relies on lateMove having run: a filter without
// targets records nothing.
class GodRaysDraw : public BlurFamilyTest {
protected:
    GodRaysDraw() {
        registerSceneClasses();
        usePixelProjection();
    }
    // A context drawing view 0 of the scene.
    void bindView() {
        bindScene();
        // The filter draws only for a scene view; with draw mode 9 it records nothing.
        d().mDrawMode = 0;
    }
};

TEST_F(GodRaysDraw, DefaultTargetsAreAQuarterOfTheScreenWithAFinalOfTwiceThat) {
    uGodRaysFilter filter;
    // A new filter starts flagged for a rebuild, so its first lateMove makes the targets and
    // clears the flag.
    EXPECT_TRUE(filter.mRebuild);
    EXPECT_EQ(filter.mPriority, 1024u);
    filter.lateMove();
    EXPECT_FALSE(filter.mRebuild);
    const GodRaysParam& p = filter.mParam;
    for (const nDraw::Texture* t : {p.mpBlur[0], p.mpBlur[1], p.mpTempTexture}) {
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->getWidth(), 320u);
        EXPECT_EQ(t->getHeight(), 180u);
        // Decode mode 8 and the screen-relative bit as asked (the texture adds its sRGB read bits).
        EXPECT_EQ(t->getDecodeMode(), 0x8000u);
        EXPECT_EQ(t->getMiscFlags() & 2u, 2u);
        EXPECT_NE(t->getEncodeMode(), 0u);
    }
    ASSERT_NE(p.mpFinal, nullptr);
    EXPECT_EQ(p.mpFinal->getWidth(), 640u);
    EXPECT_EQ(p.mpFinal->getHeight(), 360u);
    // The passes alternate between two blur targets here, so the remaining slots stay empty, and
    // the occlusion target waits until a setting needs it.
    EXPECT_EQ(p.mpBlur[2], nullptr);
    EXPECT_EQ(p.mpOcclusionFactor, nullptr);
}

TEST_F(GodRaysDraw, ModeZeroQualityTwoHalvesTheBlurChain) {
    uGodRaysFilter filter;
    filter.setMode(0);
    filter.setQuality(2);
    filter.lateMove();
    // Each height is half the one before, 128 >> k, while the width stays 512.
    const u32 heights[5] = {128, 64, 32, 16, 8};
    for (u32 k = 0; k < 5; ++k) {
        ASSERT_NE(filter.mParam.mpBlur[k], nullptr) << k;
        EXPECT_EQ(filter.mParam.mpBlur[k]->getWidth(), 512u) << k;
        EXPECT_EQ(filter.mParam.mpBlur[k]->getHeight(), heights[k]) << k;
        EXPECT_EQ(filter.mParam.mpBlur[k]->getDecodeMode(), 0x8000u) << k;
        EXPECT_EQ(filter.mParam.mpBlur[k]->getMiscFlags() & 2u, 0u) << "not screen-relative";
    }
    // The prefilter target is twice as high as the first blur target; the final target keeps its
    // screen-relative size whatever the quality.
    EXPECT_EQ(filter.mParam.mpTempTexture->getHeight(), 256u);
    EXPECT_EQ(filter.mParam.mpFinal->getWidth(), 640u);
}

TEST_F(GodRaysDraw, SettersStoreTheirBitsAndFlagRebuilds) {
    uGodRaysFilter filter;
    filter.lateMove();
    // The cases run in order on one filter and build on each other: setting mode 0 a second time
    // changes nothing, so no rebuild is flagged. Values are cut to their bits, as 16 reads back as
    // mode 0 and 0x105 as 5 passes.
    const struct {
        void (*apply)(uGodRaysFilter&);
        u32 (*read)(const uGodRaysFilter&);
        u32 value;
        bool rebuild;
    } cases[] = {
        {[](uGodRaysFilter& f) { f.setMode(16); }, [](const uGodRaysFilter& f) { return f.getMode(); }, 0,
         true},
        {[](uGodRaysFilter& f) { f.setMode(0); }, [](const uGodRaysFilter& f) { return f.getMode(); }, 0,
         false},
        // A quality past 2 would give zero-sized targets: it is held at 2.
        {[](uGodRaysFilter& f) { f.setQuality(7); }, [](const uGodRaysFilter& f) { return f.getQuality(); },
         2, true},
        {[](uGodRaysFilter& f) { f.setIterativeNum(0x105); },
         [](const uGodRaysFilter& f) { return f.getIterativeNum(); }, 5, false},
        {[](uGodRaysFilter& f) { f.setUseShadow(true); },
         [](const uGodRaysFilter& f) { return u32{f.getUseShadow()}; }, 1, true},
        {[](uGodRaysFilter& f) { f.setUseGray(true); },
         [](const uGodRaysFilter& f) { return u32{f.getUseGray()}; }, 1, false},
        {[](uGodRaysFilter& f) { f.setUseOcclusionBlurWidth(true); },
         [](const uGodRaysFilter& f) { return u32{f.getUseOcclusionBlurWidth()}; }, 1, true},
        // Already on through the blur width: switching the alpha on changes nothing to build.
        {[](uGodRaysFilter& f) { f.setUseOcclusionAlpha(true); },
         [](const uGodRaysFilter& f) { return u32{f.getUseOcclusionAlpha()}; }, 1, false},
    };
    for (const auto& c : cases) {
        // Cleared first, so the flag seen afterwards comes from this setter alone.
        filter.mRebuild = false;
        c.apply(filter);
        EXPECT_EQ(c.read(filter), c.value);
        EXPECT_EQ(filter.mRebuild, c.rebuild) << c.value;
        // Any rebuild is carried out before the next case, so the targets checked below reflect
        // the whole sequence.
        filter.lateMove();
    }
    ASSERT_NE(filter.mParam.mpOcclusionFactor, nullptr) << "made once the occlusion is on";
    EXPECT_EQ(filter.mParam.mpOcclusionFactor->getWidth(), 1u);
    // Mode 0 with quality 2 gives 128 >> 4 = 8 for the fifth blur target, which shows that the
    // quality of 7 was held before the targets were sized.
    EXPECT_EQ(filter.mParam.mpBlur[4]->getHeight(), 8u) << "quality 2 held";
}

TEST_F(GodRaysDraw, DefaultsDrawThreePingPongPassesAndAnAddedComposite) {
    uGodRaysFilter filter;
    filter.mParam.mScale = 2.0f;
    filter.mParam.mDecay = 0.5f;
    filter.lateMove();
    bindView();
    filter.draw(&d());
    const std::vector<u32> draws = drawKeys();
    // Prefilter, three radial passes, the copy into the final target, the composite.
    ASSERT_EQ(draws.size(), 6u);
    const GodRaysParam& p = filter.mParam;
    EXPECT_EQ(targetOf(draws[0]), viewOf(p.mpTempTexture));
    EXPECT_EQ(valueAt(draws[0], 1195), stateOf(2127));
    EXPECT_EQ(valueAt(draws[0], 790), textureValue(&mHDR));
    EXPECT_EQ(valueAt(draws[0], 2118), stateOf(2119)) << "direction light with the cutoff";
    EXPECT_FLOAT_EQ(blockAt(draws[0], 690)[10], 8.0f);
    // With three passes the result ends in the first blur target again. A pass must not read the
    // target it writes, hence the alternation.
    const nDraw::Texture* targets[3] = {p.mpBlur[0], p.mpBlur[1], p.mpBlur[0]};
    // The step doubles with each pass and is multiplied by mScale. Sample 3 of the first pass lies
    // at 3 * 0.25 * 2 = 1.5 and weighs 0.125 * 0.5^3 = 0.015625, an eighth being the share of one
    // of eight samples.
    const f32 steps[3] = {0.25f, 0.5f, 1.0f};
    for (u32 i = 0; i < 3; ++i) {
        const u32 key = draws[1 + i];
        EXPECT_EQ(targetOf(key), viewOf(targets[i])) << i;
        EXPECT_EQ(valueAt(key, 1195), stateOf(2129)) << i;
        const f32* table = blockAt(key, 689);
        for (u32 s = 0; s < 8; ++s) {
            EXPECT_FLOAT_EQ(table[2 * s], static_cast<f32>(s) * steps[i] * 2.0f) << i << " sample " << s;
            EXPECT_FLOAT_EQ(table[2 * s + 1], 0.125f * std::pow(0.5f, static_cast<f32>(s)))
                << i << " sample " << s;
        }
        EXPECT_EQ(passOf(key), 19u);
        EXPECT_EQ(d().mpKeys[key].key & kDrawSortValueMask, 2u);
    }
    EXPECT_EQ(valueAt(draws[2], 790), textureValue(p.mpBlur[0])) << "each pass reads the one before";
    EXPECT_EQ(targetOf(draws[4]), viewOf(p.mpFinal));
    const u32 composite = draws[5];
    EXPECT_EQ(passOf(composite), 21u);
    EXPECT_EQ(valueAt(composite, 790), textureValue(p.mpFinal));
    EXPECT_EQ(blendOf(composite), stateOf(374));
    EXPECT_EQ(valueAt(composite, 1195), stateOf(2130));
}

TEST_F(GodRaysDraw, GammaPicksTheCompositeProgram) {
    // The plain program is kept while gamma is within one float epsilon of 1, about 1.19e-7 on
    // either side. The nearest float to 1.0000002 is 2.4e-7 away and that to 0.9999998 is 1.8e-7
    // away, so both switch to the other program.
    const struct {
        f32 gamma;
        u32 entry;
    } cases[] = {
        {1.0f, 2130}, {1.0000001f, 2130}, {1.0000002f, 2131}, {0.99999988f, 2130}, {0.9999998f, 2131}};
    bindView();
    uGodRaysFilter filter;
    filter.lateMove();
    for (const auto& c : cases) {
        // Gamma is read when drawing, so no lateMove is needed between cases. The keys pile up,
        // and the last one is the composite of the latest draw.
        filter.mParam.mGamma = c.gamma;
        filter.draw(&d());
        EXPECT_EQ(valueAt(drawKeys().back(), 1195), stateOf(c.entry)) << c.gamma;
    }
}

TEST_F(GodRaysDraw, ModeOneAccumulatesSixteenSamplesAPass) {
    uGodRaysFilter filter;
    filter.setMode(1);
    filter.setIterativeNum(2);
    filter.mParam.mDecay = 0.9f;
    filter.lateMove();
    bindView();
    filter.draw(&d());
    const std::vector<u32> draws = drawKeys();
    ASSERT_EQ(draws.size(), 5u);
    EXPECT_EQ(blendOf(draws[1]), stateOf(367));
    EXPECT_EQ(blendOf(draws[2]), stateOf(417)) << "later passes accumulate";
    // The second pass continues where the first stopped: its 16 entries are samples 16 to 31,
    // stored as pairs of offset and weight, so float 30 is the offset of the last one.
    const f32* second = blockAt(draws[2], 689);
    EXPECT_FLOAT_EQ(second[0], 16.0f);
    EXPECT_FLOAT_EQ(second[30], 31.0f);
    // The decay runs on across passes, and the share is one of all 2 * 16 = 32 samples: 0.9^16 /
    // 32 is about 0.0058.
    EXPECT_NEAR(second[1], std::pow(0.9f, 16.0f) / 32.0f, 1e-7f);
    EXPECT_FLOAT_EQ(blockAt(draws[1], 690)[10], 32.0f);
}

TEST_F(GodRaysDraw, NothingWhenTheLightConstantsCannotBeHad) {
    uGodRaysFilter filter;
    filter.lateMove();
    bindView();
    const u32 before = keyCount();
    // Eight words are too few for the light block, whose float 10 the filter fills in. The draw
    // then gives up after saving the device state, and must still restore it, or every failed draw
    // would leave one more saved state behind.
    mSource.setBlockWords(690, 8);
    filter.draw(&d());
    EXPECT_EQ(keyCount(), before);
    EXPECT_EQ(d().mStateDepth, 1u) << "the state it saved is restored";
    mSource.setBlockWords(690, 20);
    filter.draw(&d());
    EXPECT_GT(keyCount(), before);
}

TEST_F(GodRaysDraw, NothingOutsideASceneViewOrWithoutItsTargets) {
    uGodRaysFilter filter;
    filter.lateMove();
    // Each of the three draws lacks one thing only: a scene view, the HDR picture, or the targets
    // that lateMove would have built. The single count at the end covers them all.
    bindScene();
    d().mDrawMode = 9; // the common pass
    filter.draw(&d());
    d().mDrawMode = 0;
    mScene.mpHDRTarget = nullptr;
    filter.draw(&d());
    mScene.mpHDRTarget = &mHDR;
    uGodRaysFilter unbuilt;
    unbuilt.draw(&d());
    EXPECT_EQ(drawKeys().size(), 0u);
}

} // namespace
