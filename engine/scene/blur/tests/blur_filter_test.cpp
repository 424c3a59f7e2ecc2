// The blur filter, the radial blur and the light-scattering settings unit: their targets, passes,
// constants and fades, read from the recorded commands.

#include "engine/scene/blur/blur_filter.h"

#include "engine/core/reflection/property_list.h"
#include "engine/scene/blur/light_scattering_filter.h"
#include "engine/scene/blur/radial_blur.h"
#include "engine/scene/scene_classes.h"
#include "engine/scene/tests/blur_family_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

// ---- blur ----

class BlurFilterDraw : public BlurFamilyTest {
protected:
    BlurFilterDraw() { registerSceneClasses(); }
    // Reads the tint of the first vertex, stored in its seventh float. The bytes are copied
    // because the slot holds a packed colour, which a float conversion would change.
    u32 colourOf(u32 key) {
        u32 colour;
        std::memcpy(&colour, verticesOf(key) + 6, sizeof colour);
        return colour;
    }
};

// Two filters hold their own texture objects over one shared pair of half-size textures, 1280 x
// 720 halved to 640 x 360.
TEST_F(BlurFilterDraw, WorkTargetsAreHalfTheScreenAndShared) {
    uBlurFilter filter;
    uBlurFilter other;
    for (u32 i = 0; i < 2; ++i) {
        ASSERT_NE(filter.mpTempTexture[i], nullptr);
        EXPECT_EQ(filter.mpTempTexture[i]->getWidth(), 640u);
        EXPECT_EQ(filter.mpTempTexture[i]->getHeight(), 360u);
        EXPECT_EQ(filter.mpTempTexture[i]->getFormat(), 40u);
        EXPECT_EQ(filter.mpTempTexture[i]->getMiscFlags() & 2u, 2u);
        EXPECT_EQ(filter.mpTempTexture[i]->texture2D(), other.mpTempTexture[i]->texture2D());
    }
    EXPECT_EQ(filter.mPriority, 4129u);
    EXPECT_EQ(filter.mPass, 5u);
}

// With no iterations, work target 0 goes straight from the downsample to the composite.
TEST_F(BlurFilterDraw, NoBlurCountDrawsTheDownsampleAndTheCompositeOnly) {
    bindScene();
    uBlurFilter filter;
    filter.mBlurCount = 0;
    filter.draw(&d());
    const std::vector<u32> draws = drawKeys();
    // The number of draws is 2 + 2 * mBlurCount, here 2 + 0.
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(targetOf(draws[0]), viewOf(filter.mpTempTexture[0]));
    EXPECT_EQ(valueAt(draws[0], 790), textureValue(&mSceneColour));
    EXPECT_EQ(valueAt(draws[0], 792), textureValue(&mDepth));
    EXPECT_EQ(valueAt(draws[0], 1195), stateOf(1195));
    EXPECT_EQ(targetOf(draws[1]), &mSceneColourView);
    // The composite reads target 0 for any iteration count, since an iteration goes from 0 to 1
    // and back to 0.
    EXPECT_EQ(valueAt(draws[1], 790), textureValue(filter.mpTempTexture[0]));
    EXPECT_EQ(valueAt(draws[1], 1195), stateOf(2137));
    EXPECT_EQ(blendOf(draws[1]), stateOf(370)) << "blend choice 1";
    EXPECT_EQ(passOf(draws[1]), 21u);
}

TEST_F(BlurFilterDraw, EachIterationBlursAcrossThenDownWithTheGaussianTaps) {
    bindScene();
    uBlurFilter filter;
    filter.mBlurCount = 2;
    filter.draw(&d());
    const std::vector<u32> draws = drawKeys();
    // Downsample, two iterations of two passes, composite: 1 + 4 + 1.
    ASSERT_EQ(draws.size(), 6u);
    // Five taps of deviation 1, k - 2 texels of 1.79 apart in the 640 x 360 target.
    f32 weights[5], sum = 0.0f;
    // Before normalising, the five weights are 0.135, 0.607, 1, 0.607 and 0.135. Their sum is
    // 2.484, so the middle tap ends up at 0.403.
    for (s32 k = 0; k < 5; ++k)
        sum += weights[k] = std::exp(-static_cast<f32>((k - 2) * (k - 2)) / 2.0f);
    for (u32 pass = 1; pass <= 4; ++pass) {
        // Odd passes blur across from target 0 into 1, even ones down from 1 into 0. A pass reads
        // one target while drawing into the other.
        const bool across = pass % 2 == 1;
        const u32 key = draws[pass];
        EXPECT_EQ(targetOf(key), viewOf(filter.mpTempTexture[across ? 1 : 0])) << pass;
        EXPECT_EQ(valueAt(key, 790), textureValue(filter.mpTempTexture[across ? 0 : 1])) << pass;
        EXPECT_EQ(valueAt(key, 1195), stateOf(across ? 1879 : 1880)) << pass;
        EXPECT_EQ(valueAt(key, 1160), stateOf(1165)) << "filter shader 5";
        const f32* block = blockAt(key, 506);
        const f32 size = across ? 640.0f : 360.0f;
        for (s32 k = 0; k < 5; ++k) {
            // Offsets are in texture space, so the same 1.79-texel step is divided by the width or
            // the height. The last tap across is 2 * 1.79 / 640 = 0.0056.
            EXPECT_FLOAT_EQ(block[4 * (1 + k)], static_cast<f32>(k - 2) * 1.79f / size)
                << pass << " tap " << k;
            EXPECT_NEAR(block[4 * (12 + k)], weights[k] / sum, 1e-6f) << pass << " tap " << k;
        }
        // The limits are half a texel inside the viewport, measured against the full target: the
        // bottom is (480 - 0.5) / 720.
        EXPECT_FLOAT_EQ(block[0], 0.5f / 1280.0f);
        EXPECT_FLOAT_EQ(block[3], 479.5f / 720.0f);
        // The fixture presets the floats of a block to 100 plus the block's number, so a float the
        // filter leaves alone can be recognised.
        EXPECT_EQ(block[4 * 1 + 1], 100.0f + 506.0f) << "the other floats keep the block's defaults";
    }
}

// Checks three tint and stencil pairs through the packed vertex colour and the depth state of the
// composite.
TEST_F(BlurFilterDraw, TintBytesAreClampedAndTheStencilLimitsTheComposite) {
    // Packed with alpha in the top byte and red in the lowest, cut and not rounded: 0.5 * 255 =
    // 127.5 gives 7F and 0.25 * 255 = 63.75 gives 3F. Values outside 0 to 1 are clamped first.
    // Stencil -1 means no limit, and 0x1FF keeps only its low byte, FF.
    const struct {
        Vector4 colour;
        s32 stencil;
        u32 packed;
        u32 depthState;
        u32 reference;
    } cases[] = {
        {{2.0f, 0.5f, -1.0f, 1.0f}, -1, 0xFF00'7FFFu, 418, 0},
        {{1.0f, 1.0f, 1.0f, 0.25f}, 3, 0x3FFF'FFFFu, 505, 3},
        {{0.0f, 0.0f, 0.0f, 0.0f}, 0x1FF, 0x0000'0000u, 505, 0xFF},
    };
    bindScene();
    for (const auto& c : cases) {
        uBlurFilter filter;
        filter.mBlurCount = 0;
        filter.mColor = c.colour;
        filter.mStencilID = c.stencil;
        filter.draw(&d());
    }
    const std::vector<u32> draws = drawKeys();
    // With no blur iterations a filter records two draws, so case i has its downsample at 2i and
    // its composite at 2i + 1.
    ASSERT_EQ(draws.size(), 2 * std::size(cases));
    for (u32 i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        EXPECT_EQ(colourOf(draws[2 * i + 1]), c.packed) << c.stencil;
        EXPECT_EQ(depthStateOf(draws[2 * i + 1]), stateOf(c.depthState)) << c.stencil;
        EXPECT_EQ(stencilOf(draws[2 * i + 1]), c.reference) << c.stencil;
        EXPECT_EQ(colourOf(draws[2 * i]), 0x00FFFFFFu) << "the downsample keeps the filter default";
    }
}

// Uses a mask type with no spheres supplied, so the sphere part of the block keeps its preset and
// only the two floats behind it are written.
TEST_F(BlurFilterDraw, AMaskWithoutSpheresHoldsOnlyTheNearTerms) {
    bindScene();
    uBlurFilter filter;
    filter.mBlurCount = 0;
    filter.mType = 2;
    filter.mNearDistance = 0.0f;
    filter.mAttenuation = 0.75f;
    filter.mStencilID = 0;
    filter.mUseAlphaMask = true;
    filter.draw(&d());
    const std::vector<u32> draws = drawKeys();
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(valueAt(draws[0], 1160), stateOf(1160)) << "filter shader 0";
    EXPECT_EQ(valueAt(draws[0], 1195), stateOf(2136));
    EXPECT_EQ(valueAt(draws[0], 2132), stateOf(2132)) << "near distance off";
    EXPECT_EQ(valueAt(draws[0], 2134), stateOf(2134)) << "stencil 0 does not switch the alpha mask";
    const f32* mask = blockAt(draws[0], 693);
    // A near distance of zero turns the near term off, and the block then carries this large
    // number in its place.
    EXPECT_FLOAT_EQ(mask[32], 1.0e4f);
    EXPECT_FLOAT_EQ(mask[33], 0.75f);
    EXPECT_EQ(mask[0], 100.0f + 693.0f) << "no sphere written";
    EXPECT_EQ(valueAt(draws[1], 811), textureValue(&mSceneColour));
}

// bindScene() is left out on purpose: draw() has to return before it records any command.
TEST_F(BlurFilterDraw, NothingWithoutAScene) {
    uBlurFilter filter;
    filter.draw(&d());
    EXPECT_EQ(keyCount(), 0u);
}

// ---- radial blur ----

class RadialBlurDraw : public BlurFamilyTest {
protected:
    // Only 8-bit targets blend, so the filters make no linear copy unless a test asks for one.
    RadialBlurDraw() {
        registerSceneClasses();
        usePixelProjection();
        mDevice.render->mBlendTargetFormats = 0x1;
    }
};

// Places screen centres at chosen offsets from the middle and compares the fade and width that
// come back.
TEST_F(RadialBlurDraw, ScreenFadesStartAfterTheirStartAndEndPastTheirEnd) {
    // The offset from 0.5 is faded from 0.5 to 1. At x = 1.25 it is 0.75, so (1 - 0.75) / (1 -
    // 0.5) = 0.5 and the weight 0.8 becomes 0.4. An offset equal to the start does not fade yet.
    const struct {
        f32 x, y;
        f32 fade;
    } cases[] = {
        {0.5f, 0.5f, 0.8f},        // centred: the weight
        {0.0f, 0.5f, 0.8f},        // dx exactly mStartW: no horizontal fade
        {1.25f, 0.5f, 0.4f},       // dx 0.75: half way
        {-0.5000001f, 0.5f, 0.0f}, // just above mEndW
        {0.5f, 1.25f, 0.4f},       // dy 0.75
        {0.5f, -0.6f, 0.0f},       // dy above mEndH
    };
    for (const auto& c : cases) {
        RadialBlurParam param;
        param.reset();
        param.mCenter = {c.x, c.y, 0.0f, 0.0f};
        const RadialBlurPlacement place = placeRadialBlur(&d(), param, 0.8f);
        EXPECT_NEAR(place.fade, c.fade, 1e-6f) << c.x << ", " << c.y;
        EXPECT_EQ(place.width, -0.1f);
    }
    RadialBlurParam param;
    param.reset();
    // Equal limits leave a ramp of zero length. The centre at 1.7 is 1.2 from the middle, past
    // both, so the result must be a plain 0 and not a division by zero.
    param.mStartW = 1.0f;
    param.mEndW = 1.0f;
    param.mCenter = {1.7f, 0.5f, 0.0f, 0.0f};
    EXPECT_EQ(placeRadialBlur(&d(), param, 1.0f).fade, 0.0f) << "an empty window fades out";
}

// Draws a filter with untouched settings and checks the shader choices, the constants and the
// picture it reads.
TEST_F(RadialBlurDraw, DefaultsBlurFromTheViewportMiddleInWhite) {
    bindScene();
    uRadialBlurFilter filter;
    filter.draw(&d());
    const std::vector<u32> draws = drawKeys();
    ASSERT_EQ(draws.size(), 1u);
    const u32 key = draws[0];
    EXPECT_EQ(techniquePassOf(key), 0u);
    EXPECT_EQ(valueAt(key, 1977), stateOf(1978)) << "opaque replacement";
    EXPECT_EQ(valueAt(key, 1975), stateOf(1976)) << "no mask";
    EXPECT_EQ(valueAt(key, 1973), stateOf(1974));
    EXPECT_EQ(valueAt(key, 1971), stateOf(1971));
    EXPECT_EQ(valueAt(key, 1160), stateOf(1160 + 15));
    const f32* radial = blockAt(key, 667);
    // The centre (0.5, 0.5) is relative to the 640 x 480 viewport. It becomes pixel (320, 240) and
    // is then divided by the size of the 1280 x 720 target.
    EXPECT_FLOAT_EQ(radial[0], 320.0f / 1280.0f);
    EXPECT_FLOAT_EQ(radial[1], 240.0f / 720.0f);
    EXPECT_FLOAT_EQ(radial[2], 1.0f);
    EXPECT_FLOAT_EQ(radial[3], -0.1f);
    for (u32 i = 4; i < 8; ++i)
        EXPECT_FLOAT_EQ(radial[i], 1.0f) << i;
    EXPECT_EQ(blendOf(key), stateOf(367));
    // The blur draws into the picture it smears, so it reads a copy. That copy is the first
    // command recorded, as the next check shows.
    EXPECT_EQ(valueAt(key, 790), textureValue(&mPassCopy[21 % 2]));
    EXPECT_EQ(typeOf(0), DrawCommandType::CopyToTexture);
}

TEST_F(RadialBlurDraw, ABlendedAveragedBlurScalesAlphaAndDividesTheColour) {
    bindScene();
    uRadialBlurFilter filter;
    filter.mParam.mBlendStateType = 4;
    filter.mParam.mMode = 3;
    // More than the 15 samples the shader choices reach. The limit also has to apply to the
    // divisor of the colour.
    filter.mParam.mSamples = 40;
    filter.mParam.mColor = {0.5f, 0.25f, 1.0f, 0.5f};
    filter.mParam.mCenter = {1.25f, 0.5f, 0.0f, 0.0f}; // fade 0.5
    filter.draw(&d());
    const std::vector<u32> draws = drawKeys();
    ASSERT_EQ(draws.size(), 1u);
    const u32 key = draws[0];
    EXPECT_EQ(techniquePassOf(key), 1u);
    EXPECT_EQ(blendOf(key), stateOf(374));
    EXPECT_EQ(valueAt(key, 1973), stateOf(1973));
    EXPECT_EQ(valueAt(key, 1160), stateOf(1160 + 15)) << "at most 15 samples";
    const f32* radial = blockAt(key, 667);
    // Colour is divided by the limited sample count, 0.5 / 15 = 0.033. Alpha is not divided but
    // takes the fade: 0.5 * 0.5 = 0.25.
    EXPECT_FLOAT_EQ(radial[4], 0.5f / 15.0f);
    EXPECT_FLOAT_EQ(radial[5], 0.25f / 15.0f);
    EXPECT_FLOAT_EQ(radial[6], 1.0f / 15.0f);
    EXPECT_FLOAT_EQ(radial[7], 0.25f);
}

// Covers two awkward world points: one exactly at the eye and one between reversed distance
// limits.
TEST_F(RadialBlurDraw, AWorldPointAtTheEyeProjectsAgainstTheViewDirection) {
    RadialBlurParam param;
    param.reset();
    param.mMode = 1;
    const Vector4* eye = d().getEyePosition();
    // A point at the eye has no direction from it and no depth to divide by, so the centre must
    // still come out as finite numbers.
    param.mWPos = {eye->x, eye->y, eye->z, 0.0f};
    const RadialBlurPlacement place = placeRadialBlur(&d(), param, 1.0f);
    EXPECT_EQ(place.fade, 1.0f);
    EXPECT_TRUE(std::isfinite(place.centre[0]) && std::isfinite(place.centre[1]));
    EXPECT_FLOAT_EQ(place.width, -0.1f) << "k = 1 keeps the width";
    // Start 6 lies behind end 5. The distance 5.5 is before the start but past the end, and the
    // end decides: testing only the start would leave the fade at 1.
    param.mStartZ = 6.0f;
    param.mEndZ = 5.0f;
    param.mWPos = {eye->x, eye->y, eye->z + 5.5f, 0.0f};
    EXPECT_EQ(placeRadialBlur(&d(), param, 1.0f).fade, 0.0f);
}

// Checks priority, pass and work targets of a new filter, first with the fixture's 8-bit blending
// and then with a 10-bit format.
TEST_F(RadialBlurDraw, ANewFilterHasItsSortPlaceAndWorkTargets) {
    uRadialBlurFilter filter;
    EXPECT_EQ(filter.mPriority, 4100u);
    EXPECT_EQ(filter.mPass, 5u);
    ASSERT_NE(filter.mParam.mpOcclusionFactor, nullptr);
    EXPECT_EQ(filter.mParam.mpOcclusionFactor->getWidth(), 1u);
    EXPECT_EQ(filter.mParam.mpOcclusionFactor->getFormat(), 14u);
    // Gamma-correct reads outside the float HDR mode with a blendable 10-bit format: a linear copy.
    mDevice.render->mBlendTargetFormats = 0x4;
    uRadialBlurFilter linear;
    ASSERT_NE(linear.mParam.mpLinearRTexture, nullptr);
    EXPECT_EQ(linear.mParam.mpLinearRTexture->getFormat(), 6u);
    EXPECT_EQ(linear.mParam.mpLinearRTexture->getWidth(), 1280u);
    EXPECT_TRUE(linear.mParam.hasTextures());
    // No scene has been bound in this test, so the draw must leave the command list empty.
    filter.draw(&d());
    EXPECT_EQ(keyCount(), 0u) << "no scene: nothing";
}

// One occlusion flag is enough to add a draw ahead of the blur, which measures visibility into a
// single pixel that the blur then reads.
TEST_F(RadialBlurDraw, OcclusionFlagsDrawTheOnePixelVisibilityPass) {
    bindScene();
    uRadialBlurFilter filter;
    filter.setUseOcclusionAlpha(true);
    filter.draw(&d());
    const std::vector<u32> draws = drawKeys();
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(targetOf(draws[0]), viewOf(filter.mParam.mpOcclusionFactor));
    EXPECT_EQ(valueAt(draws[0], 1195), stateOf(1970));
    EXPECT_EQ(valueAt(draws[0], 902), textureValue(&mDepth));
    EXPECT_EQ(valueAt(draws[1], 845), textureValue(filter.mParam.mpOcclusionFactor));
    // Without the flags this choice stays at its own number, 1971, as in the test of the defaults.
    // The alpha flag moves it and 1981 on by one, while 1979 remains where it was.
    EXPECT_EQ(valueAt(draws[1], 1971), stateOf(1972));
    EXPECT_EQ(valueAt(draws[1], 1981), stateOf(1982));
    EXPECT_EQ(valueAt(draws[1], 1979), stateOf(1979));
}

// ---- light scattering ----

TEST_F(RadialBlurDraw, TheLightScatteringUnitRecordsNothing) {
    // Runs the unit's move() and draw() with a scene bound and expects no command, then checks
    // that its settings are still registered.
    bindScene();
    uLightScatteringFilter filter;
    EXPECT_EQ(filter.mPriority, 23000u);
    EXPECT_EQ(filter.getSystemGroup(), 1u);
    // Taken after the scene is bound, so anything binding records is not counted against the unit.
    const u32 before = keyCount();
    filter.mBlendFactor = 1.0f;
    filter.move();
    filter.draw(&d());
    EXPECT_EQ(keyCount(), before);
    EXPECT_TRUE(uLightScatteringFilter::sDTI.isHidden());
    DvPropertyList list;
    filter.registerProperties(&list);
    // Both lookups pin the spelling under which the properties are registered. Renaming one there
    // makes findByName() return null here.
    EXPECT_NE(list.findByName("mRaylieghScattering"), nullptr);
    EXPECT_NE(list.findByName("mMeiDirective"), nullptr);
}

} // namespace
