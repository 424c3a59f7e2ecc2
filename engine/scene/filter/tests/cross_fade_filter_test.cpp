// The cross-fade filter: the capture request and its end, the blend and constant factor of each
// opacity, and the draw of the kept picture only once it is captured.

#include "engine/scene/filter/cross_fade_filter.h"
#include "engine/scene/scene_classes.h"
#include "engine/scene/tests/blur_family_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// The scene is bound in the constructor, so a test that needs none has to clear mpScene itself.
class CrossFadeDraw : public BlurFamilyTest {
protected:
    CrossFadeDraw() {
        registerSceneClasses();
        bindScene();
    }
    sRender& render() { return *mDevice.render; }
    // Reads the factor from the state record attached to that draw command, so a later change to
    // the context does not alter what is checked.
    u32 blendFactorOf(u32 key) { return command<DrawPrimitiveRecord>(key).records.state->blendFactor; }
};

TEST_F(CrossFadeDraw, CaptureStartsTheFrameCacheAndTheFilterThatStartedItEndsIt) {
    EXPECT_EQ(render().mFrameCacheState, sRender::kFrameCacheIdle);
    {
        // The inner scope makes the destructor run before the last check, because the destructor
        // is what returns the state to idle.
        uCrossFadeFilter filter;
        EXPECT_EQ(filter.mPriority, 100000u);
        EXPECT_EQ(filter.mPass, 5u);
        EXPECT_EQ(filter.mBlend, 1.0f);
        filter.capture();
        EXPECT_EQ(render().mFrameCacheState, sRender::kFrameCacheRequested);
        EXPECT_EQ(filter.mCaptureRequested, 1u);
        // The test plays the renderer's part here, as capture() only moves the state to requested.
        render().mFrameCacheState = sRender::kFrameCacheCaptured;
    }
    EXPECT_EQ(render().mFrameCacheState, sRender::kFrameCacheIdle);

    // A filter that never captured leaves another owner's picture alone.
    render().mFrameCacheState = sRender::kFrameCacheCaptured;
    { uCrossFadeFilter bystander; }
    EXPECT_EQ(render().mFrameCacheState, sRender::kFrameCacheCaptured);
    render().mFrameCacheState = sRender::kFrameCacheIdle;
}

TEST_F(CrossFadeDraw, BeforeAnyCaptureNothingIsDrawn) {
    uCrossFadeFilter filter;
    filter.draw(&d());
    EXPECT_TRUE(drawKeys().empty());
    // Requested but not yet captured: still nothing.
    filter.capture();
    filter.draw(&d());
    EXPECT_TRUE(drawKeys().empty());
}

TEST_F(CrossFadeDraw, TheOpacityPicksTheBlendAndItsConstantFactor) {
    struct Case {
        f32 blend;
        u32 state;
        u32 factor;
    };
    // A half opacity gives 0.5 * 255 = 127.5, cut to 127, so 0x7F in each of the four bytes. NaN
    // ends up like opacity 0 instead of reaching the integer conversion.
    const Case cases[] = {
        {1.0f, 367, 0x00FFFFFFu},
        {0.5f, 379, 0x7F7F7F7Fu},
        {0.0f, 379, 0u},
        // Limited to 0..1 first: 1.01 is the whole capture, not the low byte of 257.
        {1.01f, 367, 0x00FFFFFFu},
        {-0.5f, 379, 0u},
        {std::numeric_limits<f32>::quiet_NaN(), 379, 0u},
    };
    uCrossFadeFilter filter;
    filter.capture();
    render().mFrameCacheState = sRender::kFrameCacheCaptured;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.blend);
        filter.mBlend = c.blend;
        // The context keeps the draws of earlier cases, so each case checks that exactly one was
        // added and looks at the last.
        const u32 before = static_cast<u32>(drawKeys().size());
        filter.draw(&d());
        const std::vector<u32> draws = drawKeys();
        ASSERT_EQ(draws.size(), before + 1);
        const u32 key = draws.back();
        EXPECT_EQ(blendOf(key), stateOf(c.state));
        EXPECT_EQ(blendFactorOf(key), c.factor);
        EXPECT_EQ(passOf(key), 21u);
        EXPECT_EQ(d().mpKeys[key].key & kDrawSortValueMask, 100000u);
        EXPECT_EQ(depthStateOf(key), stateOf(418));
        EXPECT_EQ(stencilOf(key), 0u);
        EXPECT_EQ(valueAt(key, 790), reinterpret_cast<uintptr_t>(render().mpFrameCacheBuffer));
    }
}

TEST_F(CrossFadeDraw, WithoutABoundSceneNothingIsRecorded) {
    uCrossFadeFilter filter;
    filter.capture();
    render().mFrameCacheState = sRender::kFrameCacheCaptured;
    // Everything else a draw needs is in place by now, so only the absent scene can stop it.
    // Counting keys instead of draws also rules out a stray copy or other command.
    d().mpScene = nullptr;
    const u32 before = keyCount();
    filter.draw(&d());
    EXPECT_EQ(keyCount(), before);
}

} // namespace
