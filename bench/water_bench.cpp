// One water unit's frame on the CPU: move() then draw() into a fresh main-view context of a bound
// scene on the software device, the unit with both dynamic maps, shadows received from three
// cascades, above-water caustics, the water mask and 64 looping ripples. The draw records the
// shadow pass (three light renders, each blurred into the atlas, then the mask), both maps' depth
// and scene renders (no other unit is in the scene: only the unit's own part of them), the ripple
// splat and its normal filter, the caustics, the surface and the mask. Setup checks that every one
// of them was recorded. The goal is under 0.5 ms a frame, 1/33 of 16.7 ms, with nothing allocated.
//
// Beside it: the 254 x 254 grid (65536 vertices, the most 16-bit indices reach) built whole,
// vertex and index buffers and all, as a change of the divisions does.
#include "bench/counting_allocator.h"
#include "bench/register_once.h"
#include "engine/app/shell/app_classes.h"
#include "engine/core/classes/core_classes.h"
#include "engine/core/math/vector_math.h"
#include "engine/model/model_classes.h"
#include "engine/render/device/gpu_texture.h"
#include "engine/render/device/texture_resource.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/draw/draw_records.h"
#include "engine/render/draw/draw_scene.h"
#include "engine/render/execution/render_system.h"
#include "engine/render/shader/shader_params.h"
#include "engine/render/tests/draw_test_source.h"
#include "engine/render/tests/software_device_scope.h"
#include "engine/scene/scene_classes.h"
#include "engine/scene/water/water.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

namespace water_bench {

namespace WP = WaterParam;

constexpr u32 kRipples = 64;
constexpr u32 kCascades = 3;
constexpr s32 kWidth = 1280, kHeight = 720;
constexpr f32 kFar = 5000.0f;

void registerClassesOnce() {
    // The swing parameters the unit embeds are the model library's.
    runRegistrationsOnce(registerCoreClasses, registerAppClasses, registerRenderClasses, registerSceneClasses,
                         registerModelClasses, registerEnvironmentClasses);
}

// The software device the unit's targets and grid are made on, with a 1280 x 720 screen, once the
// classes are in.
struct WaterDevice : SoftwareDeviceScope {
    WaterDevice() : SoftwareDeviceScope((registerClassesOnce(), port::gpu::AdapterConfig{})) {
        if (render() != nullptr)
            render()->mScreenSize = Int2{kWidth, kHeight};
    }
};

// A pattern table of one 4-frame pattern: frame f is the 16 x 32 texel cell at (16 f, 0).
struct RipplePattern {
    RipplePattern() : bytes(32 + 4 * 24, 0) {
        const u32 frames = 32;
        const u16 count = 4;
        std::memcpy(bytes.data(), &frames, 4);
        std::memcpy(bytes.data() + 4, &count, 2);
        for (u16 f = 0; f < 4; ++f) {
            const u16 rect[4] = {static_cast<u16>(16 * f), 0, 16, 32};
            std::memcpy(bytes.data() + frames + 24 * f, rect, sizeof rect);
        }
    }
    FramePatternTable table() const { return {bytes.data(), static_cast<u32>(bytes.size())}; }
    std::vector<u8> bytes;
};

nDraw::Texture* makeTarget(u32 format, u32 usage) {
    return new (size_t{16})
        nDraw::Texture(kWidth, kHeight, 1, 1, format, usage, uWater::kScreenFlags, nullptr, nullptr);
}

// What one frame recorded, by kind.
struct Tally {
    u32 lightRenders = 0; // the surface into the light-space target, one a cascade
    u32 shadowMasks = 0;
    u32 depthDraws = 0; // the surface's depth for each map
    u32 surfaces = 0;
    u32 waterMasks = 0;
    u32 rippleIndices = 0;
    u32 draws = 0;
    u32 clears = 0;
};

class WaterFrame {
public:
    WaterFrame() {
        if (!mDevice.ready()) {
            mFault = "no software device";
            return;
        }
        setUpPackage();
        mScreen = makeTarget(uWater::kColorFormat, uWater::kTargetUsage);
        mMaskTarget = makeTarget(uWater::kColorFormat, uWater::kTargetUsage);
        mMaskDepth = makeTarget(uWater::kDepthFormat, uWater::kDepthUsage);
        if (mScreen->mpRenderTargetViews == nullptr || mMaskTarget->mpRenderTargetViews == nullptr) {
            mFault = "the screen targets could not be made";
            return;
        }
        mCopy.mWidth = kWidth;
        mCopy.mHeight = kHeight;
        mScene.mpPassResult[15] = &mCopy;
        mScene.mpDepthStencil = &mSceneDepth;
        mScene.mpPassTargets[17][0] = mMaskTarget;
        mScene.mpPassDepth[17] = mMaskDepth;

        mCausticsTexture.mpTexture = &mCausticsPicture;
        mAnimationPicture.mWidth = 64;
        mAnimationPicture.mHeight = 32;
        mAnimationTexture.mpTexture = &mAnimationPicture;
        mAnimationTexture.setTextureSize(64, 32, 1);

        mWater.mLightingEnable = true;
        mWater.setDynamicReflection(true);
        mWater.setDynamicRefraction(true);
        mWater.setShadowReceiveEnable(true);
        mWater.mpCausticsTexture = &mCausticsTexture;
        mWater.mAboveCausticsEnable = true;
        mWater.mWaveHeight = Vector4{20.0f, 8.0f, 4.0f, 2.0f};
        mWater.mWaveSpeed = Vector4{0.05f, 0.07f, 0.11f, 0.13f};
        mWater.mDetailSpeed = Float2{0.001f, 0.002f};
        mWater.mDetailSpeed2 = Float2{-0.002f, 0.001f};
        mWater.setRippleEnable(true);
        mWater.setRippleNum(kRipples);
        mWater.mpRippleAnimationTexture = &mAnimationTexture;
        mWater.buildGridMesh();
        if (mWater.mpReflectionMap == nullptr || mWater.mpRefractionMap == nullptr ||
            mWater.mpWaterDepth == nullptr || mWater.mpShadowMap == nullptr ||
            mWater.mpRippleMap == nullptr || mWater.mpVertexBuffer == nullptr) {
            mFault = "the unit's targets or grid could not be made";
            return;
        }
        // Looping ripples over the surface, drifting and each on its own frame: they stay for the run.
        for (u32 i = 0; i < kRipples; ++i) {
            WaterRippleStart start;
            start.mFlags = FrameAnimCursor::kPlaying | FrameAnimCursor::kLoop;
            start.mFrameRate = 0.25f;
            start.mStartFrame = static_cast<f32>(i % 4);
            start.mX = static_cast<f32>(i % 8) * 200.0f - 700.0f;
            start.mZ = static_cast<f32>(i / 8) * 200.0f - 700.0f;
            start.mVX = 0.5f;
            start.mVZ = -0.25f;
            start.mSize[0] = 40.0f;
            start.mSize[1] = 0.8f;
            start.mSize[2] = 40.0f;
            if (mWater.startRipple(&mRippleSource, mPattern.table(), start) == nullptr) {
                mFault = "a ripple found no free record";
                return;
            }
        }
        check(record());
    }
    ~WaterFrame() {
        mContext.draw->mpScene = nullptr;
        // The unit would drop a reference on each of these: they are the bench's own.
        mWater.mpCausticsTexture = nullptr;
        mWater.mpRippleAnimationTexture = nullptr;
        mWater.endRipples();
        mCausticsTexture.mpTexture = nullptr;
        mAnimationTexture.mpTexture = nullptr;
        // The scene releases its own fields.
        mScene.mpDepthStencil = nullptr;
        for (nDraw::Texture* t : {mScreen, mMaskTarget, mMaskDepth})
            if (t != nullptr)
                t->release();
    }
    WaterFrame(const WaterFrame&) = delete;
    WaterFrame& operator=(const WaterFrame&) = delete;

    const char* fault() const { return mFault; }

    // One frame: a main-view context from the start of the rewound arenas, with the camera above
    // the water and what the scene's shadow unit leaves in it, then the unit's move and draw.
    cDraw& record() {
        mSource.rewind();
        cDraw& d = *mContext.draw;
        d.setup(mContext.keys.data(), static_cast<u32>(mContext.keys.size()));
        d.mDrawMode = 0;
        d.mViewMask = 1;
        d.mpScene = &mScene;
        d.setRenderTarget(mScreen->mpRenderTargetViews[0], nullptr, 0);
        const s32 viewport[4] = {0, 0, kWidth, kHeight};
        d.setViewProjection(&mView, &mProjection, viewport, kFar);
        supplyShadow(d);
        mWater.move();
        mWater.draw(&d);
        return d;
    }

    u32 keys() const { return mContext.draw->mTagNum; }
    // What setup's frame recorded.
    const Tally& counts() const { return mTally; }
    std::string guardFaults() { return mSource.checkBlockGuards(); }

private:
    // The package of the water passes' blocks, techniques and layouts; the blocks' sizes are those
    // the unit's passes write.
    void setUpPackage() {
        for (u32 handle :
             {WP::kBlurTechnique, WP::kWaterTechnique, WP::kScreenShadowTechnique, WP::kBlurLayout,
              WP::kBlurAcross, WP::kBlurBack, WP::kReceiveOn, WP::kSurfaceLayout, WP::kRippleLayout})
            mSource.nameHandle(handle & 0xFFFu, handle);
        for (u32 layout : {WP::kBlurLayout, WP::kSurfaceLayout, WP::kRippleLayout, FilterParam::kQuadLayout})
            mSource.setInputLayout(layout & 0xFFFu);
        const u32 blocks[][2] = {
            {WP::kWaveBlock, 32},     {WP::kFogBlock, 20},    {WP::kPlaceFogBlock, 8},
            {WP::kCausticsBlock, 32}, {WP::kCascadeBlock, 8}, {WP::kSurfaceBlock, 16},
            {WP::kBlurBlock, 92},     {WP::kShadowInfo, 4},   {WP::kShadowMatrices, 92},
            {WP::kWorldRows, 12},     {WP::kDetailBlock, 8},  {WP::kPlaceFlagBlock, 4},
            {WP::kBubbleBlock, 24},   {WP::kRippleBlock, 20}, {WP::kRippleMipBlock, 8},
        };
        for (const auto& block : blocks)
            mSource.setBlock(block[0], block[1]);
        mSource.setDepthStencil(WP::kDepthTestWrite, 0x3);
        mSource.setDepthStencil(WP::kDepthTest, 0x1);
        mSource.setBlend(WP::kSurfaceBlend, 0x000A0802);
        mSource.setBlend(WP::kSceneCopyBlend, 0x200);
        mSource.setBlend(WP::kCausticsBlend, 0x00020202);
        mSource.setRasterizer(WP::kSurfaceRaster, 0x1);
    }

    // The scene shadow unit's map, mode 0 and three cascades, cascade i the identity moved i along
    // the depth.
    void supplyShadow(cDraw& d) {
        d.setTexture(WP::kShadowMap, &mShadowMap);
        if (f32* info = d.allocConstants(WP::kShadowInfo)) {
            info[0] = 0.0f;
            info[1] = static_cast<f32>(kCascades);
        }
        if (f32* matrices = d.allocConstants(WP::kShadowMatrices))
            for (u32 i = 0; i < kCascades; ++i) {
                for (u32 r = 0; r < 4; ++r)
                    matrices[12 + 16 * i + 5 * r] = 1.0f;
                matrices[12 + 16 * i + 14] = static_cast<f32>(i);
            }
    }

    // Every draw and clear of the frame, those closed into tagged branches included.
    Tally tally(const cDraw& d) const {
        Tally t;
        u8* base = const_cast<u8*>(mSource.commandBase());
        const u32 water = WP::kWaterTechnique & 0xFFFu;
        auto take = [&](const u8* record) {
            const DrawCommandType type = drawHeaderType(*reinterpret_cast<const u32*>(record));
            if (type == DrawCommandType::Clear) {
                ++t.clears;
                return;
            }
            if (type == DrawCommandType::Draw) {
                ++t.draws;
                return;
            }
            if (type != DrawCommandType::IndexedDraw)
                return;
            ++t.draws;
            const auto& draw = *reinterpret_cast<const DrawIndexedRecord*>(record);
            const u32 technique = draw.records.shader->techniqueWord;
            const nDraw::RenderTargetView* target = draw.records.target->colour[0];
            if (technique == ((WP::kLightSpacePass << 16) | water))
                ++t.lightRenders;
            else if ((technique & 0xFFFu) == (WP::kScreenShadowTechnique & 0xFFFu))
                ++t.shadowMasks;
            else if (technique == ((WP::kRipplePass << 16) | water))
                t.rippleIndices += draw.indexCount;
            else if (technique == water)
                ++t.surfaces;
            // The depth pass and the mask share the technique's pass 1; their targets tell them apart.
            else if (technique == ((WP::kDepthPass << 16) | water) &&
                     target == mMaskTarget->mpRenderTargetViews[0])
                ++t.waterMasks;
            else if (technique == ((WP::kDepthPass << 16) | water) &&
                     target == mWater.mpWaterDepth->mpRenderTargetViews[0])
                ++t.depthDraws;
        };
        for (u32 k = 0; k < d.mTagNum; ++k) {
            const u8* record = drawKeyCommand(base, d.mpKeys[k]);
            if (TestDrawSource::typeOf(d, k) == DrawCommandType::Branch) {
                const auto& branch = *reinterpret_cast<const DrawBranchRecord*>(record);
                for (u32 i = 0; i < branch.keyCount; ++i)
                    take(drawKeyCommand(base, branch.keys[i]));
            } else {
                take(record);
            }
        }
        return t;
    }

    // A frame that drops a pass would time less than the unit's work.
    void check(const cDraw& d) {
        mTally = tally(d);
        if (mTally.lightRenders != kCascades || mTally.shadowMasks != 1)
            mFault = "the shadow pass did not draw three cascades and the mask";
        else if (mTally.depthDraws != 2)
            mFault = "the maps' depth passes are missing";
        else if (mTally.rippleIndices != kRipples * uWater::kRippleIndexCount)
            mFault = "the ripple splat did not draw 64 quads";
        else if (mTally.surfaces != 1 || mTally.waterMasks != 1)
            mFault = "the surface or the water mask is missing";
    }

    WaterDevice mDevice;
    TestDrawSource mSource;
    TestDrawContext mContext{1u << 15};
    const Matrix44 mView = makeLookAtRH(Vector3{30.0f, 600.0f, 80.0f, 0.0f}, Vector3{0.0f, 0.0f, 0.0f, 0.0f},
                                        Vector3{0.0f, 0.0f, -1.0f, 0.0f});
    const Matrix44 mProjection = makePerspectiveFovRH(1.0f, kFar, 1.0f, 16.0f / 9.0f);
    nDraw::Texture* mScreen = nullptr;
    nDraw::Texture* mMaskTarget = nullptr;
    nDraw::Texture* mMaskDepth = nullptr;
    nDraw::Texture mCopy, mSceneDepth, mShadowMap, mCausticsPicture, mAnimationPicture;
    nDraw::Scene mScene;
    rTexture mCausticsTexture, mAnimationTexture;
    rTexture mRippleSource; // the pattern source the ripples hold
    RipplePattern mPattern;
    uWater mWater;
    Tally mTally;
    const char* mFault = nullptr;
};

void waterFrame(benchmark::State& state) {
    WaterFrame frame;
    if (frame.fault() != nullptr) {
        state.SkipWithError(frame.fault());
        return;
    }
    bench_support::runCountingAllocations(state, [&] {
        cDraw& d = frame.record();
        benchmark::DoNotOptimize(d.mpKeys);
    });
    const std::string overrun = frame.guardFaults();
    if (!overrun.empty()) {
        state.SkipWithError(("a constant block was written past its end: " + overrun).c_str());
        return;
    }
    state.counters["keys"] = frame.keys();
    state.counters["draws"] = frame.counts().draws;
    state.counters["clears"] = frame.counts().clears;
}
BENCHMARK(waterFrame)->Unit(benchmark::kMicrosecond);

void waterGrid254(benchmark::State& state) {
    WaterDevice device;
    if (!device.ready()) {
        state.SkipWithError("no software device");
        return;
    }
    uWater water;
    water.setMeshDivX(uWater::kMaxMeshDiv);
    water.setMeshDivZ(uWater::kMaxMeshDiv);
    if (water.mpVertexBuffer == nullptr || water.mpIndexBuffer == nullptr) {
        state.SkipWithError("the 254 x 254 grid could not be built");
        return;
    }
    for (auto _ : state) {
        water.buildGridMesh();
        benchmark::DoNotOptimize(water.mpVertexBuffer);
    }
    const u64 vertices = waterGridVertexCount(uWater::kMaxMeshDiv, uWater::kMaxMeshDiv);
    state.counters["vertices"] = static_cast<double>(vertices);
    state.counters["indices"] =
        static_cast<double>(waterGridIndexCount(uWater::kMaxMeshDiv, uWater::kMaxMeshDiv));
    state.SetItemsProcessed(static_cast<s64>(state.iterations() * vertices));
}
BENCHMARK(waterGrid254)->Unit(benchmark::kMicrosecond);

} // namespace water_bench

BENCHMARK_MAIN();
