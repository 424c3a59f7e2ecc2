// The chromatic-aberration filter: its targets in the primary scene's format, the blurred pyramid
// and its viewports, the tone-curve bake into the lookup row, the constants and the final pass.

#include "engine/core/reflection/property_list.h"
#include "engine/render/device/gpu_texture.h"
#include "engine/render/device/texture_resource.h"
#include "engine/render/draw/draw_records.h"
#include "engine/scene/filter/chromatic_aberration_filter.h"
#include "engine/scene/scene_classes.h"
#include "engine/scene/tests/blur_family_support.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Prepares everything the filter's constructor looks at, which is why the filters are created
// inside the test bodies, after this fixture is complete.
class AberrationDraw : public BlurFamilyTest {
protected:
    explicit AberrationDraw(Int2 screen = {640, 480}) : BlurFamilyTest(screen) {
        registerSceneClasses();
        usePixelProjection();
        // The primary scene's pass-21 copy decides the targets' format.
        mPassCopy[21 % 2].mFormat = 6;
        // The device only borrows the fixture's scene, so the destructor takes the pointer back
        // before the scene goes away.
        mDevice.render->mpPrimaryScene = &mScene;
    }
    ~AberrationDraw() override { mDevice.render->mpPrimaryScene = nullptr; }

    // Gives the target and viewport recorded with one draw, so a test can check each step rather
    // than the context's final state.
    const DrawTargetRecord& targetRecordOf(u32 key) {
        return *command<DrawPrimitiveRecord>(key).records.target;
    }
};

// A size other than the fixture's default, so the expected target sizes can only come from the
// screen.
class AberrationWideScreen : public AberrationDraw {
protected:
    AberrationWideScreen() : AberrationDraw({1280, 720}) {}
};

// Checks the targets straight after construction, with no draw in between. The work targets match
// the lower levels of mpTexture: 1280 by 720 halves to 640 by 360 and then 320 by 180.
TEST_F(AberrationWideScreen, TargetsFollowTheScreenInThePrimarySceneFormat) {
    uChromaticAberrationFilter filter;
    const struct {
        nDraw::Texture* texture;
        u32 width, height, levels;
    } made[] = {{filter.mpTexture, 1280, 720, 3},
                {filter.mpTempTexture[0], 640, 360, 1},
                {filter.mpTempTexture[1], 320, 180, 1}};
    for (const auto& m : made) {
        ASSERT_NE(m.texture, nullptr);
        EXPECT_EQ(m.texture->getWidth(), m.width);
        EXPECT_EQ(m.texture->getHeight(), m.height);
        EXPECT_EQ(m.texture->getLevelCount(), m.levels);
        EXPECT_EQ(m.texture->getFormat(), 6u);
    }
    ASSERT_NE(filter.mpToneMap, nullptr);
    EXPECT_EQ(filter.mpToneMap->getWidth(), 1024u);
    EXPECT_EQ(filter.mpToneMap->getHeight(), 1u);
    EXPECT_EQ(filter.mPass, 5);
    EXPECT_EQ(filter.mPriority, 1u);
    DvPropertyList list;
    filter.registerProperties(&list);
    for (const char* name :
         {"mDistortion", "mScaler", "mSoftness", "mpDistortionTexture", "mUseMask", "mFocusBegin",
          "mFocusEnd", "mSampleCount", "mToneCurve", "mToneCurveR", "mToneCurveG", "mToneCurveB", "mpToneMap",
          "mpTexture", "mpTempTexture[0]", "mpTempTexture[1]"})
        EXPECT_NE(list.findByName(name), nullptr) << name;
    // By default the focus begins farther out than it ends, 1000 against 100.
    EXPECT_FLOAT_EQ(list.findByName("mFocusBegin")->getF32(), 1000.0f);
    EXPECT_FLOAT_EQ(list.findByName("mFocusEnd")->getF32(), 100.0f);
    EXPECT_EQ(list.findByName("mSampleCount")->getU32(), 2u);
}

TEST_F(AberrationDraw, DefaultsDisplaceTheChannelsWithoutBlur) {
    bindScene();
    uChromaticAberrationFilter filter;
    filter.draw(&d());
    const std::vector<u32> draws = drawKeys();
    ASSERT_EQ(draws.size(), 6u) << "five pyramid quads and the final pass";
    const u32 last = draws.back();
    const f32* block = blockAt(last, 695);
    // With the default settings the three channel offsets are -1, -0.67 and -0.33, and the last
    // row is all zero, which means no blur.
    const f32 expected[12] = {1.0f, 1.0f, 0.5f, 0.5f, -1.0f, -0.67f, -0.33f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    for (u32 i = 0; i < 12; ++i)
        EXPECT_FLOAT_EQ(block[i], expected[i]) << i;
    // 2140 is the program without the tone curve; the baked cases further down expect 2141.
    EXPECT_EQ(valueAt(last, 1195), mSource.defaultOf(2140));
    EXPECT_EQ(valueAt(last, 790), textureValue(filter.mpTexture));
    EXPECT_EQ(valueAt(last, 507), mSource.defaultOf(366));
    EXPECT_EQ(valueAt(last, 846), 0u) << "no distortion map";
    EXPECT_EQ(valueAt(last, 2138), mSource.defaultOf(2138));
    EXPECT_EQ(passOf(last), 21u);
    EXPECT_EQ(targetOf(last), &mSceneColourView) << "pass 21's picture";
}

TEST_F(AberrationDraw, ADistortionMapSelectsItsProgramOnTheFinalPassAlone) {
    bindScene();
    nDraw::Texture map;
    rTexture resource;
    resource.setTexture(&map);
    uChromaticAberrationFilter filter;
    filter.mpDistortionTexture = &resource;
    filter.draw(&d());
    // Both pointers are cleared before the stack objects go out of scope, so no destructor acts on
    // a texture or resource it does not own. The checks below still work because they compare the
    // recorded value with the address.
    filter.mpDistortionTexture = nullptr;
    resource.setTexture(nullptr);
    const std::vector<u32> draws = drawKeys();
    ASSERT_EQ(draws.size(), 6u);
    EXPECT_EQ(valueAt(draws.back(), 846), reinterpret_cast<uintptr_t>(&map));
    EXPECT_EQ(valueAt(draws.back(), 2138), mSource.defaultOf(2139));
    // Written as i + 1 to leave out the final draw without subtracting from an unsigned size.
    for (u32 i = 0; i + 1 < draws.size(); ++i)
        EXPECT_EQ(valueAt(draws[i], 2138), mSource.defaultOf(2138)) << "pyramid draw " << i;
}

TEST_F(AberrationDraw, ConstantsScaleWithTheSettingsAndTheViewportCentre) {
    f32 block[12];
    aberrationConstants(2.0f, 0.5f, 0.25f, 0.25f, 0.75f, block);
    // Words 2 and 3 are the last two arguments times the first: 0.25 * 2 = 0.5 and 0.75 * 2 = 1.5.
    // Words 4 to 6 are 0.5 times 1, 0.67 and 0.33, and words 8 to 10 are 0.25 times 3, 2 and 1.
    const f32 expected[12] = {2.0f, 2.0f, 0.5f, 1.5f, 0.5f, 0.335f, 0.165f, 0.0f, 0.75f, 0.5f, 0.25f, 0.0f};
    for (u32 i = 0; i < 12; ++i)
        EXPECT_FLOAT_EQ(block[i], expected[i]) << i;
}

TEST_F(AberrationDraw, PyramidLevelsTakeTheViewportScaled) {
    bindScene();
    uChromaticAberrationFilter filter;
    filter.draw(&d());
    const std::vector<u32> draws = drawKeys();
    // Stops the test here if draws are missing, since the loop indexes the first five directly.
    ASSERT_GE(draws.size(), 5u);
    // Level n of mpTexture, then the work target it is reduced through.
    const struct {
        // The first two rows both read the scene's picture. From then on each work target feeds
        // the mpTexture level of its own size as well as the next smaller work target.
        const nDraw::RenderTargetView* target;
        s32 viewport[4];
        uintptr_t source;
    } expected[] = {
        {filter.mpTexture->mpRenderTargetViews[0], {0, 0, 640, 480}, textureValue(mScene.getPassResult(21))},
        {viewOf(filter.mpTempTexture[0]), {0, 0, 320, 240}, textureValue(mScene.getPassResult(21))},
        {filter.mpTexture->mpRenderTargetViews[1], {0, 0, 320, 240}, textureValue(filter.mpTempTexture[0])},
        {viewOf(filter.mpTempTexture[1]), {0, 0, 160, 120}, textureValue(filter.mpTempTexture[0])},
        {filter.mpTexture->mpRenderTargetViews[2], {0, 0, 160, 120}, textureValue(filter.mpTempTexture[1])},
    };
    for (u32 i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const DrawTargetRecord& t = targetRecordOf(draws[i]);
        EXPECT_EQ(t.colour[0], expected[i].target);
        for (u32 e = 0; e < 4; ++e)
            EXPECT_EQ(t.viewport[e], expected[i].viewport[e]) << e;
        EXPECT_EQ(valueAt(draws[i], 790), expected[i].source);
        // Odd draws are the reductions into the work targets and use 2142; even draws fill a level
        // of mpTexture with 2597.
        EXPECT_EQ(valueAt(draws[i], 1195), mSource.defaultOf(i % 2 == 1 ? 2142 : 2597));
    }
    EXPECT_EQ(valueAt(draws[1], 356), mSource.defaultOf(357)) << "the reductions sample linearly";
}

TEST_F(AberrationDraw, ToneCurvesBakeIntoTheRowAndSelectTheFilterShader) {
    // The cases cover the sample count's limits: 40 is held to 32, and 0 turns the bake off even
    // with mToneCurve set. 33 lies just past the highest shader index, so it can stand for none.
    const struct {
        bool toneCurve;
        u32 sampleCount;
        bool baked;
        u32 program;
        u32 filterShader; // 33: not selected
    } cases[] = {{true, 2, true, 2141, 2},
                 {true, 40, true, 2141, 32},
                 {true, 0, false, 2140, 33},
                 {false, 2, false, 2140, 33}};
    bindScene();
    for (const auto& c : cases) {
        // Gives each case its own number in a failure message: 102, 140, 100 and 2.
        SCOPED_TRACE(c.sampleCount + (c.toneCurve ? 100 : 0));
        uChromaticAberrationFilter filter;
        filter.mToneCurve = c.toneCurve;
        filter.mSampleCount = c.sampleCount;
        // Only the green curve is changed, so a line that used another channel's keys would show
        // up in the check of keys[1].
        filter.mToneCurveG.val[0] = 0.5f;
        // Commands pile up over the cases, so each one looks only at what was recorded from this
        // key on.
        const u32 first = keyCount();
        // Read before the draw, because an earlier case may have left a shader selected; a case
        // without a bake must leave that value alone.
        const uintptr_t shaderBefore = d().param(1160).value;
        filter.draw(&d());
        std::vector<u32> draws, clears;
        for (u32 k = first; k < keyCount(); ++k) {
            if (typeOf(k) == DrawCommandType::Draw)
                draws.push_back(k);
            if (typeOf(k) == DrawCommandType::Clear)
                clears.push_back(k);
        }
        // Five pyramid quads and the final pass make 6; the bake adds one line for each of the
        // three channels, making 9.
        ASSERT_EQ(draws.size(), c.baked ? 9u : 6u);
        const u32 last = draws.back();
        EXPECT_EQ(valueAt(last, 1195), mSource.defaultOf(c.program));
        // The shader entry is an offset from 1160, so a count of 2 expects 1162 and the limited
        // count of 32 expects 1192.
        if (c.filterShader < 33)
            EXPECT_EQ(valueAt(last, 1160), mSource.defaultOf(1160 + c.filterShader));
        else
            EXPECT_EQ(valueAt(last, 1160), shaderBefore);
        if (!c.baked) {
            EXPECT_TRUE(clears.empty());
            continue;
        }
        EXPECT_EQ(valueAt(last, 909), textureValue(filter.mpToneMap));
        ASSERT_EQ(clears.size(), 1u);
        const auto& clear = command<DrawClearRecord>(clears[0]);
        for (f32 channel : clear.colour)
            EXPECT_EQ(channel, 1.0f) << "cleared white";
        EXPECT_EQ(passOf(clears[0]), 19u);
        for (u32 channel = 0; channel < 3; ++channel) {
            // The three lines come after the five pyramid quads and before the final pass, at
            // positions 5 to 7.
            const u32 line = draws[5 + channel];
            EXPECT_EQ(passOf(line), 19u);
            EXPECT_EQ(targetOf(line), viewOf(filter.mpToneMap));
            // Each channel has a blend state of its own, 387 to 389, so the three lines can share
            // one row of the tone map.
            EXPECT_EQ(blendOf(line), stateOf(387 + channel));
            EXPECT_EQ(valueAt(line, 1195), mSource.defaultOf(1996));
            const f32* keys = blockAt(line, 508);
            EXPECT_FLOAT_EQ(keys[1], channel == 1 ? 0.5f : 0.0f) << "the channel's own curve";
            // A key takes four words, so word 28 opens the eighth key, which sits at 1.
            EXPECT_FLOAT_EQ(keys[4 * 7], 1.0f);
            const f32* vertices = verticesOf(line);
            EXPECT_EQ(vertices[0], -1.0f);
            EXPECT_EQ(vertices[5], 1.0f) << "the second vertex at the row's right end";
            EXPECT_EQ(vertices[7], 1.0f);
        }
    }
}

TEST_F(AberrationDraw, NothingWithoutASceneDepth) {
    uChromaticAberrationFilter filter;
    // The first draw runs before any scene is bound and must record nothing at all.
    filter.draw(&d());
    EXPECT_EQ(keyCount(), 0u);
    bindScene();
    // Counted after bindScene, so anything the binding itself records does not affect the
    // comparison.
    const u32 before = keyCount();
    mScene.mpDepthStencil = nullptr;
    filter.draw(&d());
    EXPECT_EQ(keyCount(), before);
}

} // namespace
