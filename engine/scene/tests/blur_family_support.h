#pragma once

// The blur-family filter tests record over a real render system (so that work targets exist and
// named targets are shared) into a bound scene whose pass-21 colour target, depth texture and HDR
// targets are test textures.

#include "engine/render/effect/effect_system.h"
#include "engine/scene/tests/filter_test_support.h"

class BlurFamilyTest : public FilterRecordingTest {
protected:
    explicit BlurFamilyTest(Int2 screen = {1280, 720}) : mDevice(screen) {
        mSceneColour.mWidth = kWidth;
        mSceneColour.mHeight = kHeight;
        mSceneColourView.mpTexture = &mSceneColour;
        mSceneColourView.mWidth = kWidth;
        mSceneColourView.mHeight = kHeight;
        mSceneColourViews[0] = &mSceneColourView;
        mSceneColour.mpRenderTargetViews = mSceneColourViews;
        mSceneColour.mViewCount = 1;
        mScene.mpPassTargets[21][0] = &mSceneColour;
        mDepth.mWidth = kWidth;
        mDepth.mHeight = kHeight;
        mScene.mpDepthStencil = &mDepth;
        mHDR.mWidth = kWidth / 2;
        mHDR.mHeight = kHeight / 2;
        mScene.mpHDRTarget = &mHDR;
        mQuarter.mWidth = kWidth / 4;
        mQuarter.mHeight = kHeight / 4;
        mScene.mpHDRQuarterTarget = &mQuarter;
    }
    ~BlurFamilyTest() override {
        // The scene's fields and the view table name the test's own objects.
        mScene.mpPassTargets[21][0] = nullptr;
        mScene.mpDepthStencil = nullptr;
        mScene.mpHDRTarget = nullptr;
        mScene.mpHDRQuarterTarget = nullptr;
        mSceneColour.mpRenderTargetViews = nullptr;
        mSceneColour.mViewCount = 0;
    }

    // The colour target a draw was recorded into.
    const nDraw::RenderTargetView* targetOf(u32 key) {
        return command<DrawPrimitiveRecord>(key).records.target->colour[0];
    }
    static const nDraw::RenderTargetView* viewOf(const nDraw::Texture* texture) {
        return texture != nullptr && texture->mViewCount > 0 ? texture->mpRenderTargetViews[0] : nullptr;
    }
    u32 techniquePassOf(u32 key) {
        return command<DrawPrimitiveRecord>(key).records.shader->techniqueWord >> 16;
    }
    uintptr_t blendOf(u32 key) {
        return reinterpret_cast<uintptr_t>(command<DrawPrimitiveRecord>(key).records.state->blend);
    }
    uintptr_t depthStateOf(u32 key) {
        return reinterpret_cast<uintptr_t>(command<DrawPrimitiveRecord>(key).records.state->depthStencil);
    }
    u32 stencilOf(u32 key) {
        return command<DrawPrimitiveRecord>(key).records.state->stencil & kStencilReferenceMask;
    }
    static uintptr_t textureValue(const nDraw::Texture* texture) {
        return reinterpret_cast<uintptr_t>(texture);
    }

    FilterRenderDevice mDevice;
    nDraw::Texture mSceneColour;
    nDraw::RenderTargetView mSceneColourView;
    nDraw::RenderTargetView* mSceneColourViews[1] = {};
    nDraw::Texture mDepth;
    nDraw::Texture mHDR;
    nDraw::Texture mQuarter;
};
