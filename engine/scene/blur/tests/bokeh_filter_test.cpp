// The bokeh filter: its tap patterns, its targets and their life, the tap and filter constants, the
// passes each field setting records and the composite's source rectangle.

#include "engine/core/math/vector_math.h"
#include "engine/render/device/gpu_texture.h"
#include "engine/scene/blur/bokeh_filter.h"
#include "engine/scene/scene_classes.h"
#include "engine/scene/tests/blur_family_support.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Fixture for the tests that record draws: it sets up a camera, runs the filter through
// prepareDraw, lateMove and draw, and hands back the recorded keys. From a key the tests look up
// the target, textures, programs, blend and constants of that pass. The pattern and rectangle
// tests need no fixture, because they only read what lateMove and bokehCompositeRect compute.
class BokehFilterDraw : public BlurFamilyTest {
protected:
    BokehFilterDraw() {
        registerSceneClasses();
        // A perspective projection for row vectors with the near plane n at 10 and the far plane f
        // at 100000. A point at distance d gets depth f (d - n) / (d (f - n)), which is 0 at 10
        // and 1 at 100000.
        Matrix44 p{};
        p.m[0][0] = 1.5f;
        p.m[1][1] = 2.0f;
        p.m[2][2] = 100000.0f / (10.0f - 100000.0f);
        p.m[2][3] = -1.0f;
        p.m[3][2] = 10.0f * 100000.0f / (10.0f - 100000.0f);
        const Matrix44 view = identityMatrix();
        const s32 viewport[4] = {0, 0, kWidth, kHeight};
        d().setViewProjection(&view, &p, viewport, 100000.0f);
    }
    // One frame of the unit: prepare, late move, draw into the bound scene.
    std::vector<u32> frame(uBokehFilter& filter) {
        bindScene();
        filter.prepareDraw();
        filter.lateMove();
        filter.draw(&d());
        // Keys of earlier frames stay in the list, so a second call within one test returns the
        // old and new keys together.
        return drawKeys();
    }
};

TEST(BokehPattern, PresetsAndMasks) {
    uBokehFilter filter;
    // lateMove fills the tap table, so a change of mPreset or mPattern shows only after another
    // call.
    filter.lateMove();
    ASSERT_EQ(filter.mTapCount, 21u) << "the grid without its corners";
    // Taps run row by row from (1, 1), with x falling by 0.5 inside a row. Without its corners the
    // first row holds just 0.5, 0 and -0.5, so index 3 already starts the row at y = 0.5.
    EXPECT_EQ(filter.mTapPattern[0].x, 0.5f);
    EXPECT_EQ(filter.mTapPattern[0].y, 1.0f);
    EXPECT_EQ(filter.mTapPattern[3].x, 1.0f);
    EXPECT_EQ(filter.mTapPattern[3].y, 0.5f);
    EXPECT_EQ(filter.mTapPattern[20].x, -0.5f);
    EXPECT_EQ(filter.mTapPattern[20].y, -1.0f);
    EXPECT_EQ(filter.mTapPattern[21].x, 0.0f) << "entries past the count are 0";

    filter.mPreset = 1;
    filter.lateMove();
    ASSERT_EQ(filter.mTapCount, 25u);
    // The full grid keeps the corners: index 7 is column 2 of row 1, giving x = 1 - 0.5 * 2 = 0
    // and y = 1 - 0.5 * 1 = 0.5.
    for (u32 k = 0; k < 25; ++k) {
        EXPECT_EQ(filter.mTapPattern[k].x, 1.0f - 0.5f * static_cast<f32>(k % 5)) << k;
        EXPECT_EQ(filter.mTapPattern[k].y, 1.0f - 0.5f * static_cast<f32>(k / 5)) << k;
    }

    filter.mPreset = 2;
    filter.lateMove();
    ASSERT_EQ(filter.mTapCount, 19u);
    // The hexagon starts at its centre, then come six corners at distance 1, then the midpoints of
    // its edges: entry 7 lies halfway between corners 1 and 6, entry 8 halfway between corners 1
    // and 2.
    const BokehTap expected[] = {{0, 0},  {0.8660254f, 0.5f},   {0.8660254f, -0.5f},
                                 {0, -1}, {-0.8660254f, -0.5f}, {-0.8660254f, 0.5f},
                                 {0, 1},  {0.4330127f, 0.75f},  {0.8660254f, 0}};
    for (u32 i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(filter.mTapPattern[i].x, expected[i].x) << i;
        EXPECT_EQ(filter.mTapPattern[i].y, expected[i].y) << i;
    }
    // The last tap is corner 5 scaled by one half, so the inner ring ends the table.
    EXPECT_EQ(filter.mTapPattern[18].x, -0.4330127f);
    EXPECT_EQ(filter.mTapPattern[18].y, 0.25f);

    // A custom mask: the centre is forced on, bits above 24 select nothing.
    const struct {
        u64 mask;
        u32 count;
        u64 after;
    } masks[] = {{0, 1, 0x1000},
                 {0x1, 2, 0x1001},
                 {u64{0xFF} << 25, 1, (u64{0xFF} << 25) | 0x1000},
                 {0x1FFFFFF, 25, 0x1FFFFFF}};
    filter.mPreset = 3;
    for (const auto& m : masks) {
        filter.mPattern = m.mask;
        filter.lateMove();
        EXPECT_EQ(filter.mTapCount, m.count) << std::hex << m.mask;
        // lateMove writes the centre bit back into mPattern: bit 12 is column 2 of row 2, the
        // point (0, 0). The bits above 24 remain stored although they add no tap.
        EXPECT_EQ(filter.mPattern, m.after) << std::hex << m.mask;
    }
    filter.mPattern = 0;
    filter.lateMove();
    EXPECT_EQ(filter.mTapPattern[0].x, 0.0f);
    EXPECT_EQ(filter.mTapPattern[0].y, 0.0f);
    // Taps are packed in bit order, so bit 4 takes slot 0 ahead of the forced centre at bit 12.
    filter.mPattern = 0x10;
    filter.lateMove();
    EXPECT_EQ(filter.mTapPattern[0].x, -1.0f) << "bit 4 is (-1, 1)";
    EXPECT_EQ(filter.mTapPattern[0].y, 1.0f);
}

TEST(BokehComposite, TheSourceSnapsToThirdsAndStaysOnTheTarget) {
    const struct {
        s32 viewport[4];
        s32 expected[4];
    } cases[] = {
        {{100, 50, 1181, 671}, {99, 48, 1182, 672}},
        {{0, 0, 1280, 720}, {0, 0, 1280, 720}},
        {{1, 2, 3, 4}, {0, 0, 3, 6}},
    };
    for (const auto& c : cases) {
        s32 rect[4];
        // The rectangles are edges, not sizes. Left and top round down to a multiple of 3, right
        // and bottom round up: 100 becomes 99 and 1181 becomes 1182. In the second case 1280 would
        // round up to 1281, past the target, and is held at 1280.
        bokehCompositeRect(c.viewport, 1280, 720, 1280, 720, rect);
        for (u32 i = 0; i < 4; ++i)
            EXPECT_EQ(rect[i], c.expected[i]) << c.viewport[0] << " " << i;
    }
}

TEST_F(BokehFilterDraw, TargetsFollowTheFieldSettings) {
    uBokehFilter filter;
    filter.prepareDraw();
    // The sizes are fractions of a 1280 x 720 screen: a quarter, a fifth, a half with three
    // levels, and a third whose width 426.67 is cut to 426.
    const struct {
        nDraw::Texture* texture;
        u32 width, height, levels, format;
    } made[] = {{filter.mpDepthReduction, 320, 180, 1, 14},
                {filter.mpDepthReduction2, 256, 144, 1, 14},
                {filter.mpTempTexture[0], 640, 360, 3, 2},
                {filter.mpFarTexture, 426, 240, 1, 40}};
    for (const auto& m : made) {
        ASSERT_NE(m.texture, nullptr) << m.width;
        EXPECT_EQ(m.texture->getWidth(), m.width);
        EXPECT_EQ(m.texture->getHeight(), m.height);
        EXPECT_EQ(m.texture->getLevelCount(), m.levels);
        EXPECT_EQ(m.texture->getFormat(), m.format);
    }
    EXPECT_EQ(filter.mpNearTexture, nullptr) << "the near field is off by default";
    EXPECT_EQ(filter.mpTempTexture[1], nullptr);

    nDraw::Texture* tt1 = filter.mpDepthReduction;
    // The flags take effect at the next prepareDraw, which makes or drops just the field targets
    // and leaves the others in place.
    filter.mDisableNear = false;
    filter.prepareDraw();
    ASSERT_NE(filter.mpNearTexture, nullptr);
    EXPECT_EQ(filter.mpNearTexture->getWidth(), 426u);
    EXPECT_EQ(filter.mpDepthReduction, tt1) << "kept";
    filter.mDisableNear = true;
    filter.mDisableFar = true;
    filter.prepareDraw();
    EXPECT_EQ(filter.mpNearTexture, nullptr);
    EXPECT_EQ(filter.mpFarTexture, nullptr);
    // Two filters share the one set.
    uBokehFilter other;
    other.prepareDraw();
    // The comparison is on the underlying 2D textures, so it holds even where each filter has its
    // own wrapper object.
    EXPECT_EQ(other.mpTempTexture[0]->texture2D(), filter.mpTempTexture[0]->texture2D());
}

TEST_F(BokehFilterDraw, DefaultsDrawThePrefilterTheFarFieldAndItsComposite) {
    uBokehFilter filter;
    const std::vector<u32> draws = frame(filter);
    // Three prefilter levels, the far reduction, the far composite.
    ASSERT_EQ(draws.size(), 5u);
    nDraw::Texture* tt3 = filter.mpTempTexture[0];
    // Each level is drawn straight from the HDR picture, not from the level above it.
    for (u32 level = 0; level < 3; ++level) {
        EXPECT_EQ(targetOf(draws[level]), tt3->mpRenderTargetViews[level]) << level;
        EXPECT_EQ(valueAt(draws[level], 790), textureValue(&mHDR));
        EXPECT_EQ(valueAt(draws[level], 1195), mSource.defaultOf(2092));
        EXPECT_EQ(valueAt(draws[level], 2090), mSource.defaultOf(2090));
        EXPECT_EQ(blendOf(draws[level]), stateOf(367));
    }
    // The tap count selects the entry: the default pattern has 21 taps, and the hexagon in the
    // next test picks the entry 19 places along.
    EXPECT_EQ(valueAt(draws[0], 1160), mSource.defaultOf(1160 + 21));
    EXPECT_EQ(targetOf(draws[3]), viewOf(filter.mpFarTexture));
    EXPECT_EQ(valueAt(draws[3], 790), textureValue(tt3));
    EXPECT_EQ(valueAt(draws[3], 1195), mSource.defaultOf(2104));
    EXPECT_EQ(valueAt(draws[3], 2102), mSource.defaultOf(2102));
    const u32 composite = draws[4];
    EXPECT_EQ(targetOf(composite), &mSceneColourView);
    EXPECT_EQ(valueAt(composite, 790), textureValue(filter.mpFarTexture));
    EXPECT_EQ(valueAt(composite, 1195), mSource.defaultOf(2094));
    EXPECT_EQ(blendOf(composite), stateOf(370));
    EXPECT_EQ(passOf(composite), 21u);
    // The whole 640 x 480 viewport: the snapped source is clamped to the target.
    const f32* v = verticesOf(composite);
    // Each vertex takes four floats, with the texture coordinates in the last two. The width 640
    // is no multiple of 3 and snaps up to 642, so without the clamp the right edge would read
    // beyond 1.
    EXPECT_FLOAT_EQ(v[2], 0.0f);
    EXPECT_FLOAT_EQ(v[4 * 3 + 2], 1.0f);
    EXPECT_FLOAT_EQ(v[4 * 3 + 3], 1.0f);

    // Far taps: the pattern times mScale, the aspect of "tt3" on x.
    const f32* taps = blockAt(draws[3], 687);
    EXPECT_FLOAT_EQ(taps[0], 0.0f);
    EXPECT_FLOAT_EQ(taps[1], 0.5f);
    EXPECT_FLOAT_EQ(taps[2], 10.0f);
    EXPECT_FLOAT_EQ(taps[3], 0.25f);
    EXPECT_FLOAT_EQ(taps[4], 0.0f);
    // The taps start at float 8, four floats apiece. Tap 0 is (0.5, 1): y becomes 0.01, and x
    // becomes 0.005 * 0.5625 = 0.0028125. Scaling x by height over width keeps the pattern round
    // in pixels, here 1.8 across and 3.6 down.
    EXPECT_FLOAT_EQ(taps[8], 0.5f * 0.01f * (360.0f / 640.0f));
    EXPECT_FLOAT_EQ(taps[9], 0.01f);
    const f32* constants = blockAt(draws[0], 682);
    EXPECT_FLOAT_EQ(constants[32], 1.0f / 640.0f);
    EXPECT_FLOAT_EQ(constants[4], 0.527837f / 640.0f);
}

TEST_F(BokehFilterDraw, TheNearFieldAddsItsThreePassesAndItsComposite) {
    uBokehFilter filter;
    filter.mDisableNear = false;
    filter.mPreset = 2;
    filter.mScaleNear = 2.0f;
    filter.mMipScaleNear = 3.0f;
    const std::vector<u32> draws = frame(filter);
    ASSERT_EQ(draws.size(), 9u);
    EXPECT_EQ(valueAt(draws[0], 1160), mSource.defaultOf(1160 + 19));
    // The near depth chain sits between the far reduction and the composites: scene depth goes to
    // the first reduction, from there to the second, and the blur reads that second one while
    // writing the near target.
    const u32 nearDepth = draws[4], reduction = draws[5], blur = draws[6];
    EXPECT_EQ(targetOf(nearDepth), viewOf(filter.mpDepthReduction));
    EXPECT_EQ(valueAt(nearDepth, 790), textureValue(&mDepth));
    EXPECT_EQ(valueAt(nearDepth, 1195), mSource.defaultOf(1195));
    EXPECT_EQ(targetOf(reduction), viewOf(filter.mpDepthReduction2));
    EXPECT_EQ(valueAt(reduction, 790), textureValue(filter.mpDepthReduction));
    EXPECT_EQ(valueAt(reduction, 1195), mSource.defaultOf(2096));
    EXPECT_EQ(targetOf(blur), viewOf(filter.mpNearTexture));
    EXPECT_EQ(valueAt(blur, 792), textureValue(filter.mpDepthReduction2));
    EXPECT_EQ(valueAt(blur, 2097), mSource.defaultOf(2098));
    const f32* taps = blockAt(blur, 687);
    // The near field has its own scales: mMipScaleNear 3 gives 3 * 0.5 = 1.5 here, and mScaleNear
    // 2 doubles the tap offsets. Float 12 is the x of tap 1, the first hexagon corner.
    EXPECT_FLOAT_EQ(taps[1], 1.5f);
    EXPECT_FLOAT_EQ(taps[12], 0.8660254f * 0.01f * 2.0f * (360.0f / 640.0f));
    const u32 nearComposite = draws[8];
    EXPECT_EQ(targetOf(nearComposite), &mSceneColourView);
    EXPECT_EQ(valueAt(nearComposite, 790), textureValue(filter.mpNearTexture));
    EXPECT_EQ(valueAt(nearComposite, 1195), mSource.defaultOf(2095));

    // Both fields off: the prefilter alone.
    filter.mDisableNear = true;
    filter.mDisableFar = true;
    // The second frame adds to the nine keys already recorded, so three prefilter draws make
    // twelve.
    const u32 before = static_cast<u32>(draws.size());
    EXPECT_EQ(frame(filter).size(), before + 3u);
}

TEST_F(BokehFilterDraw, FocusOnTheFarDepthWritesNoInfiniteRange) {
    uBokehFilter filter;
    filter.mFocal = 300000.0f; // beyond the far plane: the focal and far depths are both 1
    filter.setFar(300000.0f);
    const std::vector<u32> draws = frame(filter);
    ASSERT_FALSE(draws.empty());
    const f32* constants = blockAt(draws[0], 682);
    EXPECT_EQ(constants[39], 1.0f);
    EXPECT_EQ(constants[41], 1.0f);
    // The far range is 1 - 1 = 0, whose reciprocal would be infinite, so 0 is written instead. The
    // near range is not empty and keeps a finite reciprocal.
    EXPECT_EQ(constants[48], 0.0f);
    EXPECT_TRUE(std::isfinite(constants[47]));
}

TEST_F(BokehFilterDraw, NothingInStereo) {
    uBokehFilter filter;
    mDevice.render->mStereo = true;
    bindScene();
    // Counted after the scene is bound, so a difference can come only from the three filter calls.
    const u32 before = keyCount();
    filter.prepareDraw();
    filter.lateMove();
    filter.draw(&d());
    EXPECT_EQ(keyCount(), before);
    mDevice.render->mStereo = false;
}

} // namespace
