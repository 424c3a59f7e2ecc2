// The bloom filter: its target chain, the level weights, the passes and where they sort, the tint
// and its fades.

#include "engine/scene/blur/bloom_filter.h"
#include "engine/scene/scene_classes.h"
#include "engine/scene/tests/blur_family_support.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>

namespace {

// Draws bloom filters into the recording context and checks the target chain, the blur weights,
// the tint and the order of the passes. The light is extracted into level 0, reduced down to level
// 3, blurred from the smallest level up, combined, and added to the picture by the last draw
// recorded. That last position is how the fixture finds the composite. Drawing tests call
// bindScene() first, and the weight and tint functions are also tested on bare settings records.
class BloomFilterDraw : public BlurFamilyTest {
protected:
    BloomFilterDraw() {
        registerSceneClasses();
        usePixelProjection();
    }
    // The composite is the last draw.
    u32 compositeKey() { return drawKeys().back(); }
};

TEST_F(BloomFilterDraw, LevelsAreAQuarterToAThirtySecondOfTheScreen) {
    uBloomFilter filter;
    // Each level halves the one before and drops the remainder, so 45 rows become 22.
    const u32 sizes[4][2] = {{320, 180}, {160, 90}, {80, 45}, {40, 22}};
    ASSERT_TRUE(filter.mParam.hasTargets());
    for (u32 i = 0; i < 4; ++i) {
        for (const nDraw::Texture* t : {filter.mParam.mpGlare[i], filter.mParam.mpBloom[i]}) {
            EXPECT_EQ(t->getWidth(), sizes[i][0]) << i;
            EXPECT_EQ(t->getHeight(), sizes[i][1]) << i;
            EXPECT_EQ(t->getFormat(), 40u);
        }
    }
    EXPECT_EQ(filter.mPriority, 1000u);
    // In the float HDR mode with a blendable 10-bit format the levels take that format.
    mDevice.render->mHDR = 2;
    // Mode 2 and this format mask are set after the first filter was built. A new record is needed
    // to see the other format, because targets take theirs on creation.
    mDevice.render->mBlendTargetFormats = 0x4;
    BloomParam hdr;
    hdr.createTargets("uBloomFilter");
    EXPECT_EQ(hdr.mpGlare[0]->getFormat(), 6u);
    hdr.releaseTargets();
    EXPECT_FALSE(hdr.hasTargets());
}

// The named targets share textures between filters, while level 0 of the bloom chain is separate.
// It holds the picture the filter's own composite reads.
TEST_F(BloomFilterDraw, TwoFiltersShareTheNamedTargetsAndKeepTheirOwnLevelZero) {
    uBloomFilter a;
    uBloomFilter b;
    for (u32 i = 0; i < 4; ++i) {
        ASSERT_NE(a.mParam.mpGlare[i]->texture2D(), nullptr);
        EXPECT_EQ(a.mParam.mpGlare[i]->texture2D(), b.mParam.mpGlare[i]->texture2D()) << "GlareTemp" << i;
        if (i > 0) {
            EXPECT_EQ(a.mParam.mpBloom[i]->texture2D(), b.mParam.mpBloom[i]->texture2D()) << "BloomTemp" << i;
        }
    }
    EXPECT_NE(a.mParam.mpBloom[0]->texture2D(), b.mParam.mpBloom[0]->texture2D());
}

// At dispersion 8 the divisor is 2 * 4^level, so the weights fall off more slowly at higher
// levels. Before normalising, tap 2 weighs exp(-4 / 2) = 0.135 at level 0 and exp(-4 / 128) =
// 0.969 at level 3.
TEST(BloomParam, LevelWeightsNarrowWithTheLevel) {
    const struct {
        u32 level;
        f32 divisor; // w_k = exp(-k^2 / divisor) for dispersion 8
    } cases[] = {{0, 2.0f}, {1, 8.0f}, {2, 32.0f}, {3, 128.0f}};
    for (const auto& c : cases) {
        f32 expected[8], sum = 0.0f;
        for (u32 k = 0; k < 8; ++k) {
            expected[k] = std::exp(-static_cast<f32>(k * k) / c.divisor);
            // Taps 1 to 7 are used on both sides of the centre and count twice. The eight weights
            // stand for 15 samples that add up to 1.
            sum += k == 0 ? expected[k] : 2.0f * expected[k];
        }
        f32 weights[8];
        bloomLevelWeights(8.0f, c.level, weights);
        for (u32 k = 0; k < 8; ++k)
            EXPECT_NEAR(weights[k], expected[k] / sum, 1e-6f) << c.level << " tap " << k;
    }
}

TEST(BloomParam, RangeStaysActiveForANegativeZeroAndCopiesKeepTargets) {
    BloomParam param;
    // In C++ -0.0f == 0.0f holds, so comparing the two distances by value could not tell this
    // range from the empty one below.
    param.setFadeDistance(0.0f, -0.0f);
    EXPECT_TRUE(param.mDistanceFade);
    param.setFadeDistance(0.0f, 0.0f);
    EXPECT_FALSE(param.mDistanceFade);
    nDraw::Texture own;
    // A pointer the source does not have, to show that copying takes the settings and leaves the
    // targets of the receiver alone.
    param.mpBloom[2] = &own;
    BloomParam source;
    source.mBloomDispersion = 3.0f;
    source.mStencilID = 7;
    param.copyFrom(source);
    EXPECT_EQ(param.mBloomDispersion, 3.0f);
    EXPECT_EQ(param.mStencilID, 7);
    EXPECT_EQ(param.mpBloom[2], &own);
    // The texture is a local variable and goes away before the record, so the pointer is cleared
    // first.
    param.mpBloom[2] = nullptr;
}

TEST_F(BloomFilterDraw, IntensityAndDistanceFadeScaleTheTint) {
    // Intensity is capped at 1. Between 10 and 20 the fade at 15 is (20 - 15) / (20 - 10) = 0.5. A
    // reversed range acts as a switch: with near 20 and far 10, distance 15 gives 0 and 9.5 gives
    // 1.
    const struct {
        f32 intensity;
        f32 nearDistance, farDistance, distance;
        f32 scale;
    } cases[] = {
        {0.5f, 0, 0, 0, 0.5f},      {2.0f, 0, 0, 0, 1.0f},   {1.0f, 10, 20, 15, 0.5f},
        {1.0f, 10, 20, 25, 0.0f},   {1.0f, 10, 20, 5, 1.0f}, {1.0f, 20, 10, 15, 0.0f},
        {1.0f, 20, 10, 9.5f, 1.0f},
    };
    const Vector4* eye = d().getEyePosition();
    for (const auto& c : cases) {
        BloomParam param;
        param.mBloomColor = {0.5f, 1.0f, 0.25f, 0.0f};
        // Rows with both distances at zero leave the fade as the record starts out, so only the
        // intensity acts on them.
        if (c.nearDistance != 0 || c.farDistance != 0)
            param.setFadeDistance(c.nearDistance, c.farDistance);
        // Displaced along one axis only, so the distance to the eye is the number in the table.
        param.mPosition = {eye->x + c.distance, eye->y, eye->z, 0.0f};
        const Vector3 tint = bloomTint(&d(), param, c.intensity);
        EXPECT_FLOAT_EQ(tint.x, 0.5f * c.scale) << c.intensity << " " << c.distance;
        EXPECT_FLOAT_EQ(tint.y, 1.0f * c.scale) << c.intensity << " " << c.distance;
        EXPECT_FLOAT_EQ(tint.z, 0.25f * c.scale) << c.intensity << " " << c.distance;
    }
}

TEST_F(BloomFilterDraw, TheChainSortsAheadOfTheFiltersAndTheCompositeAddsInTheUnitsPass) {
    bindScene();
    uBloomFilter filter;
    filter.mParam.mBloomThrethold = 0.75f;
    drawBloom(&d(), filter, filter.mParam, 0.5f);
    const std::vector<u32> draws = drawKeys();
    // Extraction, three reductions, two blur passes per level, the combination, the composite.
    ASSERT_EQ(draws.size(), 1u + 3u + 8u + 1u + 1u);
    // The bound i + 1 leaves out the composite, the one draw that belongs to the unit's pass 21.
    for (u32 i = 0; i + 1 < draws.size(); ++i) {
        EXPECT_EQ(passOf(draws[i]), 19u) << i;
        EXPECT_EQ(d().mpKeys[draws[i]].key & kDrawSortValueMask, 1u) << i;
    }
    const u32 composite = draws.back();
    EXPECT_EQ(passOf(composite), 21u);
    EXPECT_EQ(techniquePassOf(composite), 0u);
    EXPECT_EQ(blendOf(composite), stateOf(374));
    EXPECT_EQ(valueAt(composite, 790), textureValue(filter.mParam.mpBloom[0]));
    const f32* colour = blockAt(composite, 675);
    EXPECT_FLOAT_EQ(colour[0], 0.5f);
    EXPECT_FLOAT_EQ(colour[3], 0.75f);
    // The extraction reads the quarter HDR target into level 0 over the viewport / 4.
    EXPECT_EQ(targetOf(draws[0]), viewOf(filter.mParam.mpBloom[0]));
    EXPECT_EQ(valueAt(draws[0], 790), textureValue(&mQuarter));
    EXPECT_EQ(techniquePassOf(draws[0]), 1u);
    // Level 3 blurs first: across into GlareTemp3, then down back into BloomTemp3.
    EXPECT_EQ(targetOf(draws[4]), viewOf(filter.mParam.mpGlare[3]));
    EXPECT_EQ(targetOf(draws[5]), viewOf(filter.mParam.mpBloom[3]));
    EXPECT_EQ(techniquePassOf(draws[4]), 3u);
    const f32* across = blockAt(draws[4], 676);
    // Group 0 holds the offset of tap 1 and group 6 that of tap 7. The centre tap needs none, so
    // seven groups serve eight weights.
    EXPECT_FLOAT_EQ(across[0], 1.0f / 40.0f);
    EXPECT_FLOAT_EQ(across[1], 0.0f);
    EXPECT_FLOAT_EQ(across[4 * 6], 7.0f / 40.0f);
    const f32* down = blockAt(draws[5], 676);
    EXPECT_FLOAT_EQ(down[1], 1.0f / 22.0f);
    f32 weights[8];
    bloomLevelWeights(8.0f, 3, weights);
    // The weights follow the seven offset groups, 7 * 4 = 28, packed one float after another.
    for (u32 k = 0; k < 8; ++k)
        EXPECT_FLOAT_EQ(down[28 + k], weights[k]) << k;
    // Level 0 blurs with the cone filter; the combination reads level 0 itself.
    EXPECT_EQ(techniquePassOf(draws[10]), 4u);
    EXPECT_EQ(techniquePassOf(draws[12]), 5u);
    EXPECT_EQ(valueAt(draws[12], 795), textureValue(filter.mParam.mpBloom[0]));
    EXPECT_EQ(blendOf(draws[12]), stateOf(367));
}

// A stencil value moves the whole chain from pass 19 into pass 21, where only the composite is
// checked for the stencil state.
TEST_F(BloomFilterDraw, AStencilledBloomRunsInTheUnitsPassAndLimitsTheComposite) {
    bindScene();
    uBloomFilter filter;
    filter.mParam.mStencilID = 3;
    filter.mParam.mLegacy = true;
    filter.draw(&d());
    const std::vector<u32> draws = drawKeys();
    ASSERT_EQ(draws.size(), 14u);
    for (u32 key : draws)
        EXPECT_EQ(passOf(key), 21u);
    // The chain now runs in the pass whose target it reads, hence the copy in place of the
    // quarter-size HDR target.
    EXPECT_EQ(valueAt(draws[0], 790), textureValue(&mPassCopy[21 % 2])) << "read from a copy of the target";
    EXPECT_EQ(depthStateOf(draws.back()), stateOf(505));
    EXPECT_EQ(stencilOf(draws.back()), 3u);
    EXPECT_EQ(blendOf(draws[12]), stateOf(374)) << "legacy adds the levels";
    EXPECT_EQ(valueAt(draws[12], 795), 0u);
}

TEST_F(BloomFilterDraw, NothingWithoutHDRTargetsOrInStereo) {
    uBloomFilter filter;
    bindScene();
    const u32 before = keyCount();
    mScene.mpHDRQuarterTarget = nullptr;
    filter.draw(&d());
    EXPECT_EQ(keyCount(), before);
    mScene.mpHDRQuarterTarget = &mQuarter;
    // The missing target is put back first, so stereo is the only reason left for the empty
    // recording.
    mDevice.render->mStereo = true;
    filter.draw(&d());
    EXPECT_EQ(keyCount(), before);
    mDevice.render->mStereo = false;
    filter.draw(&d());
    EXPECT_GT(keyCount(), before);
}

} // namespace
