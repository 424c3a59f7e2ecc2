// The reflection units' frame on the CPU, each recorded into a fresh main-view context of the
// software device:
//
// - one step of a time-shared cube environment map (128 texels, 8 levels, interval 4): every frame
//   of its cycle on its own (3 faces, 3 faces, 3 levels, 4 levels, each with the 48-quad blend),
//   and the frames as they come, whose mean is the average over a cycle;
// - a 200 x 150 mirror faced by the camera: its move, the mirrored camera with its tight
//   projection, the six clip planes, the clear, the nested unit draw and the surface, without and
//   with the nine-tap blur;
// - 64 light shafts over a field, the front row cut by the camera and capped, in one view;
// - the three together, the map on the heaviest frame of its cycle and the mirror blurred,
//   against the goal of 0.5 ms a frame (1/33 of 16.7 ms) with nothing allocated.
//
// Where the mirror runs, the unit manager holds one unit of the reflections' draw mode and nothing
// else (elsewhere there is none), so the nested renders time the units' own part and the
// manager's walk, not a scene's. The context's fresh start, its tag saves and the test package's
// guard words are in every figure, as a frame pays for the first two. Setup checks that
// every step recorded what it should: faces, levels and blend quads; the mirror's clear, its six
// clip planes around the volume it shows, the blur passes and the surface; one indexed volume a
// shaft.
#include "bench/counting_allocator.h"
#include "bench/register_once.h"
#include "engine/app/shell/app_classes.h"
#include "engine/app/unit/unit_manager.h"
#include "engine/core/classes/core_classes.h"
#include "engine/core/math/vector_math.h"
#include "engine/render/device/gpu_texture.h"
#include "engine/render/device/render_target_texture.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/draw/draw_records.h"
#include "engine/render/execution/render_draw.h"
#include "engine/render/execution/render_system.h"
#include "engine/render/shader/shader_params.h"
#include "engine/render/tests/draw_test_source.h"
#include "engine/render/tests/software_device_scope.h"
#include "engine/scene/reflection/env_map.h"
#include "engine/scene/reflection/light_shaft.h"
#include "engine/scene/reflection/mirror.h"
#include "engine/scene/scene_classes.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace reflection_bench {

namespace EP = EnvMapParam;
namespace LP = LightShaftParam;
namespace RD = RenderDrawParam;
namespace RP = ReflectionParam;

constexpr s32 kWidth = 1280, kHeight = 720;
constexpr f32 kFar = 5000.0f;
constexpr u32 kCubeSize = 128;
constexpr u32 kCubeLevels = 8;
constexpr u32 kInterval = 4;
constexpr u32 kBlurQuadsPerLevel = 24; // four turns of six faces
constexpr u32 kBlendQuads = 6 * kCubeLevels;
constexpr u32 kShafts = 64;
constexpr u32 kMirrorWidth = 512, kMirrorHeight = 256;
constexpr u32 kMarkerVertices = 13; // the reflected unit's draw

void registerClassesOnce() {
    runRegistrationsOnce(registerCoreClasses, registerAppClasses, registerRenderClasses, registerSceneClasses,
                         registerEnvironmentClasses);
}

// The software device the targets are made on, with a 1280 x 720 screen, once the classes are in.
struct ReflectionDevice : SoftwareDeviceScope {
    ReflectionDevice() : SoftwareDeviceScope((registerClassesOnce(), port::gpu::AdapterConfig{})) {
        if (render() != nullptr)
            render()->mScreenSize = Int2{kWidth, kHeight};
    }
};

// The views a frame's draws are told apart by: the level of every view of the map's cubes (a copy
// into level 0 is a face), and the mirror's texture and blur target.
struct Targets {
    std::map<const nDraw::RenderTargetView*, u32> cubeLevels;
    const nDraw::RenderTargetView* mirror = nullptr;
    const nDraw::RenderTargetView* mirrorBlur = nullptr;
};

// What a frame recorded, by kind.
struct Tally {
    u32 faces = 0;      // copies into level 0 of a cube
    u32 blurQuads = 0;  // rotated blur quads
    u32 blendQuads = 0; // quads of the two-cube blend
    u32 shafts = 0;     // indexed volumes in the shafts' pass
    u32 cappedShafts = 0;
    u32 mirrorClears = 0;
    u32 reflectedDraws = 0;          // the reflected unit's draws
    const f32* clipPlanes = nullptr; // the block the last of them carried
    u32 mirrorBlurs = 0;             // blur passes into the mirror's targets
    u32 mirrorSurfaces = 0;          // the rectangle's strip
    u32 draws = 0;
    u32 clears = 0;
};

// The package's techniques, layouts and blocks the units draw with, a screen target and a
// recording context; the frame's record is read back for the checks. Each draw carries the clip
// planes after the source's own values.
class Recorder {
public:
    static constexpr u32 kPlanesCarried = 3;

    Recorder() {
        for (u32 handle :
             {EP::kCubeTechnique, EP::kFaceLayout, RD::kScreenQuadLayout, EP::kCopyMipOutput, LP::kTechnique,
              LP::kVolumeLayout, RP::kBlurTechnique, RP::kMirrorTechnique, RP::kBlurLayout, RP::kMirrorLayout,
              RP::kBlurAcross, RP::kBlurDown, FilterParam::kQuadLayout})
            mSource.nameHandle(handle & 0xFFFu, handle);
        for (u32 layout : {EP::kFaceLayout, RD::kScreenQuadLayout, LP::kVolumeLayout, RP::kBlurLayout,
                           RP::kMirrorLayout, FilterParam::kQuadLayout})
            mSource.setInputLayout(layout & 0xFFFu);
        mSource.setBlock(EP::kCubeBlock, 8);
        mSource.setBlock(EP::kBlurClearBlock, 8);
        mSource.setBlock(RD::kMipLevelBlock, 4);
        mSource.setBlock(LP::kConstants, LP::kConstantRegisters * 4);
        mSource.setBlock(RP::kBlurBlock, 92);
        mSource.setBlock(RP::kMirrorBlock, 16);
        mSource.setDepthStencil(RP::kMirrorDepth, 0x3);
        mSource.setRasterizer(RP::kMirrorRaster, 0x1);
        mSource.mProgram.mpObjects = mObjects;
        mSource.mProgram.mObjectCount = static_cast<u32>(std::size(mObjects));
        mScreen = new (size_t{16}) nDraw::Texture(kWidth, kHeight, 1, 1, 39, 2, 0, nullptr, nullptr);
    }
    ~Recorder() {
        if (mScreen != nullptr)
            mScreen->release();
    }
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // A main-view context on the screen from the start of the rewound arenas, seen through `view`
    // and `projection`.
    cDraw& begin(const Matrix44& view, const Matrix44& projection) {
        mSource.rewind();
        cDraw& d = *mContext.draw;
        d.setup(mContext.keys.data(), static_cast<u32>(mContext.keys.size()));
        d.mDrawMode = 0;
        d.mViewMask = 1;
        d.setRenderTarget(mScreen->mpRenderTargetViews != nullptr ? mScreen->mpRenderTargetViews[0] : nullptr,
                          nullptr, 0);
        const s32 viewport[4] = {0, 0, kWidth, kHeight};
        d.setViewProjection(&view, &projection, viewport, kFar);
        return d;
    }

    // Every draw and clear of the frame, branches opened wherever they nest.
    Tally tally(const Targets& targets) const {
        Tally t;
        const cDraw& d = *mContext.draw;
        u8* base = const_cast<u8*>(mSource.commandBase());
        const u32 cube = EP::kCubeTechnique & 0xFFFu;
        const u32 shaft = LP::kTechnique & 0xFFFu;
        const u32 mirror = RP::kMirrorTechnique & 0xFFFu;
        const u32 blur = RP::kBlurTechnique & 0xFFFu;
        auto take = [&](auto& self, const u8* record) -> void {
            const DrawCommandType type = drawHeaderType(*reinterpret_cast<const u32*>(record));
            if (type == DrawCommandType::Branch) {
                const auto& branch = *reinterpret_cast<const DrawBranchRecord*>(record);
                for (u32 i = 0; i < branch.keyCount; ++i)
                    self(self, drawKeyCommand(base, branch.keys[i]));
                return;
            }
            if (type == DrawCommandType::Clear) {
                ++t.clears;
                const auto& clear = *reinterpret_cast<const DrawClearRecord*>(record);
                if (targets.mirror != nullptr && clear.quad != nullptr &&
                    clear.quad->records.target->colour[0] == targets.mirror)
                    ++t.mirrorClears;
                return;
            }
            if (type == DrawCommandType::IndexedDraw) {
                ++t.draws;
                const auto& draw = *reinterpret_cast<const DrawIndexedRecord*>(record);
                if (draw.records.shader->techniqueWord == shaft && draw.indexCount != 0) {
                    ++t.shafts;
                    // A cap point follows the eight corners.
                    const u16* indices = mSource.indexBase() + draw.firstIndex;
                    bool capped = false;
                    for (u32 i = 0; i < draw.indexCount; ++i)
                        capped = capped || indices[i] >= 8;
                    t.cappedShafts += capped ? 1 : 0;
                }
                return;
            }
            if (type != DrawCommandType::Draw)
                return;
            ++t.draws;
            const auto& draw = *reinterpret_cast<const DrawPrimitiveRecord*>(record);
            const u32 technique = draw.records.shader->techniqueWord;
            const nDraw::RenderTargetView* target = draw.records.target->colour[0];
            const auto level = targets.cubeLevels.find(target);
            if (draw.vertexCount == kMarkerVertices) {
                ++t.reflectedDraws;
                t.clipPlanes = blockAddress(draw.records.shader->values()[kPlanesCarried]);
            } else if ((technique & 0xFFFFu) == TestDrawSource::kUtilityTechniqueIndex &&
                       level != targets.cubeLevels.end() && level->second == 0) {
                ++t.faces;
            } else if (technique == ((EP::kBlurPass << 16) | cube)) {
                ++t.blurQuads;
            } else if (technique == ((EP::kBlendPass << 16) | cube)) {
                ++t.blendQuads;
            } else if (technique == mirror && draw.vertexCount == 4) {
                ++t.mirrorSurfaces;
            } else if ((technique & 0xFFFFu) == blur && target != nullptr &&
                       (target == targets.mirror || target == targets.mirrorBlur)) {
                ++t.mirrorBlurs;
            }
        };
        for (u32 k = 0; k < d.mTagNum; ++k)
            take(take, drawKeyCommand(base, d.mpKeys[k]));
        return t;
    }

    u32 keys() const { return mContext.draw->mTagNum; }
    std::string guardFaults() { return mSource.checkBlockGuards(); }

private:
    const u16 mObjects[4] = {345, DrawParam::kAlphaBlock, DrawParam::kAlphaFunction,
                             static_cast<u16>(RP::kClipPlanes)};
    TestDrawSource mSource;
    TestDrawContext mContext{1u << 15};
    nDraw::Texture* mScreen = nullptr;
};

// A unit of the reflections' draw mode that records one strip of its own: what the mirror's
// nested render finds in the unit manager.
class ReflectedMarker final : public cUnit {
public:
    ReflectedMarker() { setDrawMode(uMirror::kReflectedMode); }
    void draw(cDraw* context) override {
        context->setTechnique(DrawParam::kUtilityTechnique, 0);
        context->setLayout(0, DrawParam::kQuadLayout);
        context->setTopology(DrawTopology::TriangleStrip);
        context->beginPrimitive();
        if (void* out = context->allocVertices(kMarkerVertices, 28))
            std::memset(out, 0, size_t{kMarkerVertices} * 28);
        context->endPrimitive();
    }
};

// A unit manager holding one reflected unit, alive from its first move; the manager it replaced
// comes back when it goes.
class ReflectedScene {
public:
    ReflectedScene() : mpSaved(sUnit::mpInstance) {
        auto* marker = new ReflectedMarker;
        if (!mUnits.add(0, marker))
            delete marker;
        mUnits.move();
    }
    ~ReflectedScene() {
        mUnits.reset();
        sUnit::mpInstance = mpSaved;
    }
    ReflectedScene(const ReflectedScene&) = delete;
    ReflectedScene& operator=(const ReflectedScene&) = delete;

private:
    sUnit* mpSaved;
    sUnit mUnits{4, 64};
};

const Matrix44 kView = makeLookAtRH(Vector3{-75.0f, 120.0f, 20.0f, 0.0f},
                                    Vector3{-75.0f, 60.0f, -1000.0f, 0.0f}, Vector3{0.0f, 1.0f, 0.0f, 0.0f});
const Matrix44 kProjection = makePerspectiveFovRH(10.0f, kFar, 1.0f, 16.0f / 9.0f);

// A time-shared cube map of 128 texels and 8 levels on interval 4, past its first cycle (which
// does everything in one frame), so that its frames run the steady cycle.
class EnvMapStep {
public:
    // The faces and levels each frame of the steady cycle renders.
    static constexpr std::array<std::array<u32, 2>, kInterval> kCycle = {{{3, 0}, {3, 0}, {0, 3}, {0, 4}}};

    EnvMapStep() {
        mCube.createTarget(nDraw::Texture::kTypeCube, kCubeSize, kCubeSize, kCubeLevels, 39, false);
        mCube.setTextureSize(kCubeSize, kCubeSize, 0);
        mUnit.setCubeMap(&mCube);
        mUnit.setTimeSharedRendering(true);
        mUnit.setUpdateInterval(kInterval);
        if (mCube.getTexture() == nullptr || mUnit.mpCubeMapFace == nullptr ||
            mUnit.mpCubeMapDepth == nullptr || mUnit.mpCubeMapSource[0] == nullptr) {
            mFault = "the cube or the map's targets could not be made";
            return;
        }
        const nDraw::Texture* cubes[] = {mCube.getTexture(), mUnit.mpCubeMapSource[0],
                                         mUnit.mpCubeMapSource[1], mUnit.mpCubeMapSource[2]};
        for (const nDraw::Texture* t : cubes)
            for (u32 i = 0; i < t->mViewCount; ++i)
                mTargets.cubeLevels[t->mpRenderTargetViews[i]] = i % kCubeLevels;
    }
    EnvMapStep(const EnvMapStep&) = delete;
    EnvMapStep& operator=(const EnvMapStep&) = delete;
    ~EnvMapStep() {
        // The cube is the bench's own; no manager counts its references.
        mUnit.mpCubeMap = nullptr;
    }

    // The first cycle's single frame, then one steady cycle checked frame by frame; the schedule is
    // kept at the start of each of its frames. False when a frame recorded other work.
    bool checkCycle(Recorder& recorder) {
        draw(recorder.begin(kView, kProjection));
        for (u32 f = 0; f < kInterval; ++f) {
            mStart[f] = save();
            draw(recorder.begin(kView, kProjection));
            const Tally t = recorder.tally(mTargets);
            if (!recordedFrame(t, f)) {
                mFault = "a frame of the cycle did not record its faces, levels and blend";
                return false;
            }
            mDraws[f] = t.draws;
        }
        return true;
    }

    void draw(cDraw& d) { mUnit.draw(&d); }
    // The schedule back at the start of frame `f` of the steady cycle.
    void rewindTo(u32 f) { restore(mStart[f]); }
    // The frame of the cycle that records the most draws.
    u32 heaviestFrame() const {
        u32 heaviest = 0;
        for (u32 f = 1; f < kInterval; ++f)
            if (mDraws[f] > mDraws[heaviest])
                heaviest = f;
        return heaviest;
    }
    // The map's frame `f` recorded its faces, levels and blend.
    static bool recordedFrame(const Tally& t, u32 f) {
        return t.faces == kCycle[f][0] && t.blurQuads == kCycle[f][1] * kBlurQuadsPerLevel &&
               t.blendQuads == kBlendQuads;
    }
    const Targets& targets() const { return mTargets; }
    const char* fault() const { return mFault; }

private:
    struct Schedule {
        u32 phase, sliCounter, cycleCount, facesDone, mipsDone;
        Vector3 worldCenter;
    };
    Schedule save() const {
        return {mUnit.mPhase,     mUnit.mSLICounter, mUnit.mCycleCount,
                mUnit.mFacesDone, mUnit.mMipsDone,   mUnit.mWorldCenter};
    }
    void restore(const Schedule& s) {
        mUnit.mPhase = s.phase;
        mUnit.mSLICounter = s.sliCounter;
        mUnit.mCycleCount = s.cycleCount;
        mUnit.mFacesDone = s.facesDone;
        mUnit.mMipsDone = s.mipsDone;
        mUnit.mWorldCenter = s.worldCenter;
    }

    rRenderTargetTexture mCube;
    uEnvMap mUnit;
    Targets mTargets;
    std::array<Schedule, kInterval> mStart{};
    std::array<u32, kInterval> mDraws{};
    const char* mFault = nullptr;
};

// A 200 x 150 mirror 420 in front of the camera, facing it, with a 512 x 256 texture.
class MirrorStep {
public:
    explicit MirrorStep(bool blurred) {
        if (!mTexture.createTarget(nDraw::Texture::kType2D, kMirrorWidth, kMirrorHeight, 1, 39, false)) {
            mFault = "the mirror's texture could not be made";
            return;
        }
        mTexture.setTextureSize(kMirrorWidth, kMirrorHeight, 0);
        mMirror.setRenderTexture(&mTexture);
        mMirror.prepareDraw();
        mMirror.mPos = Vector3{-75.0f, 100.0f, -400.0f, 0.0f};
        mMirror.mRectSize = Float2{200.0f, 150.0f};
        mMirror.setFar(1000.0f);
        mMirror.mBlur = blurred ? 2.0f : 0.0f;
        mMirror.move();
        if (mMirror.mpDepthStencil == nullptr || mMirror.mpBlurTemp == nullptr) {
            mFault = "the mirror's targets could not be made";
            return;
        }
        mTargets.mirror = mTexture.getTexture()->mpRenderTargetViews[0];
        mTargets.mirrorBlur = mMirror.mpBlurTemp->mpRenderTargetViews[0];
    }
    MirrorStep(const MirrorStep&) = delete;
    MirrorStep& operator=(const MirrorStep&) = delete;
    ~MirrorStep() {
        // The texture is the bench's own; no manager counts its references.
        mMirror.mpRTTex = nullptr;
    }

    void frame(cDraw& d) {
        mMirror.move();
        mMirror.draw(&d);
    }

    // The texture cleared, the reflected unit drawn once inside six unit planes that hold a point
    // just in front of the mirror's centre and not one just behind it, both blur passes when
    // blurred, and the surface.
    const char* check(const Tally& t) const {
        if (t.mirrorClears != 1 || t.mirrorSurfaces != 1)
            return "the mirror did not clear its texture and draw its surface";
        if (t.reflectedDraws != 1 || t.clipPlanes == nullptr)
            return "the mirror's reflection did not draw the reflected unit with its clip planes";
        if (t.mirrorBlurs != (mMirror.mBlur != 0.0f ? 2u : 0u))
            return "the mirror's blur passes are not what its strength asks";
        const Vector4& n = mMirror.mPlane;
        const Vector3& c = mMirror.mWorldPos;
        f32 front = 1e30f, behind = -1e30f;
        for (u32 i = 0; i < 6; ++i) {
            const f32* p = t.clipPlanes + 4 * i;
            if (std::fabs(p[0] * p[0] + p[1] * p[1] + p[2] * p[2] - 1.0f) > 1e-4f)
                return "a clip plane's normal is not of unit length";
            const auto side = [&](f32 along) {
                return p[0] * (c.x + n.x * along) + p[1] * (c.y + n.y * along) + p[2] * (c.z + n.z * along) +
                       p[3];
            };
            front = std::min(front, side(10.0f));
            behind = std::max(behind, -side(-10.0f));
        }
        if (front <= 0.0f || behind <= 0.0f)
            return "the clip planes do not bound the volume in front of the mirror";
        return nullptr;
    }
    const Targets& targets() const { return mTargets; }
    const char* fault() const { return mFault; }

private:
    rRenderTargetTexture mTexture;
    uMirror mMirror;
    Targets mTargets;
    const char* mFault = nullptr;
};

// 64 shafts in an 8 x 8 field, 150 apart, each 200 above the ground aimed a little off straight
// down; the camera stands at the edge of the front row's fourth shaft, and its near plane cuts
// the whole front row.
class ShaftField {
public:
    ShaftField() {
        for (u32 i = 0; i < kShafts; ++i) {
            auto shaft = std::make_unique<uLightShaft>();
            const f32 x = static_cast<f32>(i % 8) * 150.0f - 525.0f;
            const f32 z = -static_cast<f32>(i / 8) * 150.0f;
            shaft->mPosition = Vector3{x, 200.0f, z, 0.0f};
            shaft->mLookAt = Vector3{x + static_cast<f32>(i % 3) * 10.0f, 0.0f, z, 0.0f};
            shaft->mLSFov = 30.0f + static_cast<f32>(i % 4) * 5.0f;
            shaft->mColor = Vector4{1.0f, 0.9f, 0.7f, 0.5f};
            mShafts.push_back(std::move(shaft));
        }
    }
    void draw(cDraw& d) {
        for (const auto& shaft : mShafts)
            shaft->draw(&d);
    }
    // Every shaft drew its volume and at least one was capped.
    static const char* check(const Tally& t) {
        if (t.shafts != kShafts)
            return "not every shaft recorded its volume";
        if (t.cappedShafts == 0)
            return "no shaft was cut by the camera";
        return nullptr;
    }

private:
    std::vector<std::unique_ptr<uLightShaft>> mShafts;
};

// Ends the run when the blocks a frame wrote overran.
bool guardsHeld(benchmark::State& state, Recorder& recorder) {
    const std::string overrun = recorder.guardFaults();
    if (overrun.empty())
        return true;
    state.SkipWithError(("a constant block was written past its end: " + overrun).c_str());
    return false;
}

void setCounters(benchmark::State& state, const Recorder& recorder, const Tally& t) {
    state.counters["keys"] = recorder.keys();
    state.counters["draws"] = t.draws;
    state.counters["clears"] = t.clears;
}

// Times `frame` once it recorded what `check` asks of its tally; null from `check` is a pass.
template <class Frame, class Check>
void runFrame(benchmark::State& state, Recorder& recorder, const Targets& targets, Frame frame, Check check) {
    frame(recorder.begin(kView, kProjection));
    const Tally t = recorder.tally(targets);
    if (const char* fault = check(t)) {
        state.SkipWithError(fault);
        return;
    }
    bench_support::runCountingAllocations(state, [&] {
        cDraw& d = recorder.begin(kView, kProjection);
        frame(d);
        benchmark::DoNotOptimize(d.mpKeys);
    });
    if (guardsHeld(state, recorder))
        setCounters(state, recorder, t);
}

// Frame `range(0)` of the map's steady cycle, the schedule put back before each.
void envMapCycleFrame(benchmark::State& state) {
    ReflectionDevice device;
    Recorder recorder;
    EnvMapStep map;
    if (!device.ready() || map.fault() != nullptr || !map.checkCycle(recorder)) {
        state.SkipWithError(device.ready() ? map.fault() : "no software device");
        return;
    }
    const u32 f = static_cast<u32>(state.range(0));
    runFrame(
        state, recorder, map.targets(),
        [&](cDraw& d) {
            map.rewindTo(f);
            map.draw(d);
        },
        [&](const Tally& t) {
            return EnvMapStep::recordedFrame(t, f) ? nullptr
                                                   : "the frame did not record its faces, levels and blend";
        });
    state.counters["heaviest"] = map.heaviestFrame() == f ? 1 : 0;
}
BENCHMARK(envMapCycleFrame)->DenseRange(0, kInterval - 1)->Unit(benchmark::kMicrosecond);

// The map's frames one after another: the mean is the average frame of its cycle.
void envMapAverageFrame(benchmark::State& state) {
    ReflectionDevice device;
    Recorder recorder;
    EnvMapStep map;
    if (!device.ready() || map.fault() != nullptr || !map.checkCycle(recorder)) {
        state.SkipWithError(device.ready() ? map.fault() : "no software device");
        return;
    }
    bench_support::runCountingAllocations(state, [&] {
        cDraw& d = recorder.begin(kView, kProjection);
        map.draw(d);
        benchmark::DoNotOptimize(d.mpKeys);
    });
    guardsHeld(state, recorder);
}
BENCHMARK(envMapAverageFrame)->Unit(benchmark::kMicrosecond);

// The mirror's frame, unblurred (0) or with the nine-tap blur (1).
void mirrorFrame(benchmark::State& state) {
    ReflectionDevice device;
    ReflectedScene scene;
    Recorder recorder;
    MirrorStep mirror(state.range(0) != 0);
    if (!device.ready() || mirror.fault() != nullptr) {
        state.SkipWithError(device.ready() ? mirror.fault() : "no software device");
        return;
    }
    runFrame(
        state, recorder, mirror.targets(), [&](cDraw& d) { mirror.frame(d); },
        [&](const Tally& t) { return mirror.check(t); });
}
BENCHMARK(mirrorFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void lightShafts64(benchmark::State& state) {
    ReflectionDevice device;
    Recorder recorder;
    ShaftField field;
    if (!device.ready()) {
        state.SkipWithError("no software device");
        return;
    }
    u32 capped = 0;
    runFrame(
        state, recorder, Targets{}, [&](cDraw& d) { field.draw(d); },
        [&](const Tally& t) {
            capped = t.cappedShafts;
            return ShaftField::check(t);
        });
    state.counters["capped"] = capped;
    state.SetItemsProcessed(static_cast<s64>(state.iterations() * kShafts));
}
BENCHMARK(lightShafts64)->Unit(benchmark::kMicrosecond);

// The map on the heaviest frame of its cycle, the blurred mirror and the 64 shafts in one view:
// the goal is 0.5 ms.
void reflectionsFrame(benchmark::State& state) {
    ReflectionDevice device;
    ReflectedScene scene;
    Recorder recorder;
    EnvMapStep map;
    MirrorStep mirror(true);
    ShaftField field;
    if (!device.ready() || map.fault() != nullptr || mirror.fault() != nullptr || !map.checkCycle(recorder)) {
        state.SkipWithError(!device.ready()             ? "no software device"
                            : mirror.fault() != nullptr ? mirror.fault()
                                                        : map.fault());
        return;
    }
    Targets targets = map.targets();
    targets.mirror = mirror.targets().mirror;
    targets.mirrorBlur = mirror.targets().mirrorBlur;
    const u32 heaviest = map.heaviestFrame();
    runFrame(
        state, recorder, targets,
        [&](cDraw& d) {
            map.rewindTo(heaviest);
            map.draw(d);
            mirror.frame(d);
            field.draw(d);
        },
        [&](const Tally& t) -> const char* {
            if (!EnvMapStep::recordedFrame(t, heaviest))
                return "the map's frame did not record its faces, levels and blend";
            if (const char* fault = mirror.check(t))
                return fault;
            return ShaftField::check(t);
        });
    state.counters["mapFrame"] = heaviest;
}
BENCHMARK(reflectionsFrame)->Unit(benchmark::kMicrosecond);

} // namespace reflection_bench

BENCHMARK_MAIN();
