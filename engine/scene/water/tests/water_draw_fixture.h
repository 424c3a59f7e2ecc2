#pragma once

// A water unit on a device whose screen is 1280 x 720, recording into a context on a package with
// the water passes' blocks and handles, and a read of what it recorded: draws and clears with their
// targets, viewports and the parameters every draw carries.

#include "engine/core/math/vector_math.h"
#include "engine/render/device/gpu_texture.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/shader/shader_params.h"
#include "engine/render/tests/draw_test_source.h"
#include "engine/render/tests/gpu_object_fixture.h"
#include "engine/render/tests/recorded_commands.h"
#include "engine/scene/water/water.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace water_draw_test {

namespace WP = WaterParam;

// Indices of the values each recorded draw carries.
enum Carried : u32 { kBlur, kSource, kCascade, kShadowMapSlot, kCascadeVariant, kProgram, kView, kCarried };

class WaterDrawTest : public GpuObjectTest {
protected:
    static constexpr u16 kObjects[kCarried] = {WP::kBlurBlock,       WP::kBlurSource,    WP::kCascadeBlock,
                                               WP::kShadowMap,       WP::kCascadeSwitch, WP::kBlurProgram,
                                               DrawParam::kViewBlock};

    WaterDrawTest() : WaterDrawTest(std::vector<u16>(std::begin(kObjects), std::end(kObjects))) {}
    // Each recorded draw carries the values of `objects`, in that order.
    explicit WaterDrawTest(std::vector<u16> objects)
        : mSavedScreen(mRender->mScreenSize), mObjects(std::move(objects)) {
        mRender->mScreenSize = Int2{1280, 720};
        mSource.mProgram.mpObjects = mObjects.data();
        mSource.mProgram.mObjectCount = static_cast<u32>(mObjects.size());
        for (u32 handle :
             {WP::kBlurTechnique, WP::kWaterTechnique, WP::kScreenShadowTechnique, WP::kBlurLayout,
              WP::kBlurAcross, WP::kBlurBack, WP::kReceiveOn, WP::kSurfaceLayout})
            mSource.nameHandle(handle & 0xFFFu, handle);
        for (u32 layout : {WP::kBlurLayout, WP::kSurfaceLayout, FilterParam::kQuadLayout})
            mSource.setInputLayout(layout & 0xFFFu);
        mSource.setBlock(WP::kWaveBlock, 32, -1.0f);
        mSource.setBlock(WP::kFogBlock, 20, -1.0f);
        mSource.setBlock(WP::kPlaceFogBlock, 8, -1.0f);
        mSource.setBlock(WP::kCausticsBlock, 32, -1.0f);
        mSource.setBlock(WP::kCascadeBlock, 8, -1.0f);
        mSource.setBlock(WP::kSurfaceBlock, 16, -1.0f);
        mSource.setBlock(WP::kBlurBlock, 92, -1.0f);
        mSource.setBlock(WP::kShadowInfo, 4, 0.0f);
        mSource.setBlock(WP::kShadowMatrices, 92, 0.0f);
        mSource.setDepthStencil(WP::kDepthTestWrite, 0x3);
        mContext = std::make_unique<TestDrawContext>();
        d().setTechnique(DrawParam::kUtilityTechnique, 0);
        d().setViewport(0, 0, 1280, 720);
    }
    ~WaterDrawTest() override { mRender->mScreenSize = mSavedScreen; }

    cDraw& d() { return *mContext->draw; }

    using Recorded = RecordedCommand;
    // Every draw and clear, those closed into tagged branches included, in recording order.
    std::vector<Recorded> recorded() { return readRecordedCommands(mSource, d(), mObjects.size()); }
    static const f32* blockOf(uintptr_t value) { return blockAddress(value); }
    static const nDraw::RenderTargetView* firstView(const nDraw::Texture* t) { return firstTargetView(t); }

    Int2 mSavedScreen;
    std::vector<u16> mObjects;
    TestDrawSource mSource;
    std::unique_ptr<TestDrawContext> mContext;
    uWater mWater;
};

// The normalised weights of a five-tap Gaussian, in double precision.
inline std::vector<double> gaussian(double twoSigmaSquared) {
    std::vector<double> w;
    double sum = 0.0;
    for (int k = -2; k <= 2; ++k) {
        w.push_back(std::exp(-(k * k) / twoSigmaSquared));
        sum += w.back();
    }
    for (double& x : w)
        x /= sum;
    return w;
}

} // namespace water_draw_test
