#pragma once

// The reflection units' tests: a resource manager whose counts the units' references go through,
// render-target texture resources on the software device, and a context recording on a package
// with the units' blocks and handles, with a read of everything recorded (tagged branches
// included): draws and clears with their targets, viewports, mirrored-cull bit, tag and the
// parameters each draw carries.

#include "engine/app/resource/resource_manager.h"
#include "engine/core/math/vector_math.h"
#include "engine/render/device/gpu_texture.h"
#include "engine/render/device/render_target_texture.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/draw/draw_view.h"
#include "engine/render/shader/shader_params.h"
#include "engine/render/tests/draw_test_source.h"
#include "engine/render/tests/gpu_object_fixture.h"
#include "engine/render/tests/recorded_commands.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace mirror_map_test {

namespace RP = ReflectionParam;

// The manager in place before: a base, so that it is read before sResource's constructor takes the
// slot and put back after its destructor cleared it.
struct SavedResourceManager {
    SavedResourceManager() : mpSaved(sResource::mpInstance) {}
    ~SavedResourceManager() { sResource::mpInstance = mpSaved; }
    sResource* mpSaved;
};
class ScopedResources : private SavedResourceManager, public sResource {};

// Indices of the values each recorded draw carries.
enum Carried : u32 { kBlur, kSource, kProgram, kView, kPlanes, kMirror, kSurfaceSwitch, kSampler, kCarried };

class MirrorMapDrawTest : public GpuObjectTest {
protected:
    static constexpr u16 kObjects[kCarried] = {RP::kBlurBlock,           RP::kBlurSource,   RP::kBlurProgram,
                                               DrawParam::kViewBlock,    RP::kClipPlanes,   RP::kMirrorBlock,
                                               RP::kMirrorSurfaceSwitch, RP::kMirrorSampler};

    MirrorMapDrawTest() : mSavedScreen(mRender->mScreenSize) {
        mRender->mScreenSize = Int2{1280, 720};
        mSource.mProgram.mpObjects = kObjects;
        mSource.mProgram.mObjectCount = kCarried;
        for (u32 handle : {RP::kBlurTechnique, RP::kMirrorTechnique, RP::kBlurLayout, RP::kMirrorLayout,
                           RP::kBlurAcross, RP::kBlurDown, FilterParam::kQuadLayout})
            mSource.nameHandle(handle & 0xFFFu, handle);
        for (u32 layout : {RP::kBlurLayout, RP::kMirrorLayout, FilterParam::kQuadLayout})
            mSource.setInputLayout(layout & 0xFFFu);
        mSource.setBlock(RP::kBlurBlock, 92, -1.0f);
        mSource.setBlock(RP::kMirrorBlock, 16, -1.0f);
        mSource.setDepthStencil(RP::kMirrorDepth, 0x3);
        mSource.setRasterizer(RP::kMirrorRaster, 0x1);
        mContext = std::make_unique<TestDrawContext>();
        d().setTechnique(DrawParam::kUtilityTechnique, 0);
        d().setViewport(0, 0, 1280, 720);
        d().mViewMask = 1;
        mScreen = new (size_t{16}) nDraw::Texture(1280, 720, 1, 1, 39, 2, 0, nullptr, nullptr);
        d().setRenderTarget(firstView(mScreen), nullptr, 0);
    }
    ~MirrorMapDrawTest() override {
        mContext.reset();
        mScreen->release();
        mRender->mScreenSize = mSavedScreen;
    }

    cDraw& d() { return *mContext->draw; }
    // A new frame: the arenas from their start, a fresh context in the main view on the screen.
    void newFrame() {
        mContext.reset();
        mSource.rewind();
        mContext = std::make_unique<TestDrawContext>();
        d().setTechnique(DrawParam::kUtilityTechnique, 0);
        d().setViewport(0, 0, 1280, 720);
        d().mViewMask = 1;
        d().setRenderTarget(firstView(mScreen), nullptr, 0);
    }

    // A render-target texture resource of the size (one reference: the caller's), its nominal size
    // that of its texture.
    static rRenderTargetTexture* makeTarget(u32 width, u32 height, u32 format = 39) {
        auto* target = new rRenderTargetTexture();
        EXPECT_TRUE(target->createTarget(nDraw::Texture::kType2D, width, height, 1, format, false));
        target->setTextureSize(width, height, 0);
        return target;
    }

    // The camera at `eye` looking at `target`, right-handed.
    void look(const Vector3& eye, const Vector3& target, const Vector3& up = {0.0f, 1.0f, 0.0f, 0.0f}) {
        mView = makeLookAtRH(eye, target, up);
        mProjection = makePerspectiveFovRH(1.0f, 5000.0f, 1.0f, 16.0f / 9.0f);
        const s32 viewport[4] = {0, 0, 1280, 720};
        d().setViewProjection(&mView, &mProjection, viewport, 1000.0f);
    }

    using Recorded = RecordedCommand;
    // Every draw and clear, those closed into tagged branches included, in recording order.
    std::vector<Recorded> recorded() { return readRecordedCommands(mSource, d(), kCarried); }
    std::vector<Recorded> into(const nDraw::Texture* t, DrawCommandType type) {
        std::vector<Recorded> out;
        for (const Recorded& r : recorded())
            if (r.type == type && r.target == firstView(t))
                out.push_back(r);
        return out;
    }
    static const f32* blockOf(uintptr_t value) { return blockAddress(value); }
    static Matrix44 viewOf(const Recorded& r) {
        Matrix44 m;
        std::memcpy(&m.m[0][0], blockOf(r.carried[kView]) + kViewBlockView, sizeof m.m);
        return m;
    }
    static Matrix44 projectionOf(const Recorded& r) {
        Matrix44 m;
        std::memcpy(&m.m[0][0], blockOf(r.carried[kView]) + kViewBlockProjection, sizeof m.m);
        return m;
    }
    static nDraw::RenderTargetView* firstView(const nDraw::Texture* t) { return firstTargetView(t); }
    static const nDraw::DepthStencilView* firstDepth(const nDraw::Texture* t) { return firstDepthView(t); }
    // The texture a texture parameter's value names.
    static const nDraw::Texture* textureOf(uintptr_t value) {
        return reinterpret_cast<const nDraw::Texture*>(value);
    }

    ScopedResources mResources;
    Int2 mSavedScreen;
    TestDrawSource mSource;
    std::unique_ptr<TestDrawContext> mContext;
    nDraw::Texture* mScreen = nullptr;
    Matrix44 mView{};
    Matrix44 mProjection{};
};

// The normalised Gaussian weights exp(-x^2 / divisor) at the taps, in double precision.
inline std::vector<double> gaussian(const std::vector<int>& taps, double divisor) {
    std::vector<double> w;
    double sum = 0.0;
    for (int x : taps) {
        w.push_back(std::exp(-(x * x) / divisor));
        sum += w.back();
    }
    for (double& v : w)
        v /= sum;
    return w;
}

} // namespace mirror_map_test
