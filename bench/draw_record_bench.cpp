// Recording (not execution) of a frame shaped like the game's: the scene clears, the game's frame
// texture stretched in one quad into the screen target, the filters' copies and full-screen
// quads, the display copy, then the key sort. Once through a context of its own on the render
// system's arenas, once as a whole sRender::move with the same drawing in an overlay unit. The render
// system runs on the software device with the game's shader package, so every draw resolves its
// program as in the game. The frame stays open over the iterations: nothing is executed.
#include "bench/register_once.h"
#include "engine/app/resource/resource_manager.h"
#include "engine/app/shell/app_classes.h"
#include "engine/app/unit/unit.h"
#include "engine/app/unit/unit_manager.h"
#include "engine/core/classes/core_classes.h"
#include "engine/render/device/gpu_texture.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/draw/draw_scene.h"
#include "engine/render/execution/render_draw.h"
#include "engine/render/execution/render_system.h"
#include "engine/render/shader/shader_system.h"
#include "engine/view/camera_system.h"
#include "engine/view/view_classes.h"
#include "tests/support/scoped_current_folder.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

namespace P = RenderDrawParam;

constexpr s32 kWidth = 640;
constexpr s32 kHeight = 480;
constexpr u32 kGameTextureWidth = 512;
constexpr u32 kGameTextureHeight = 256;

// Keys of one game-shaped frame: 3 clears, the clear quad, 2 copies, 6 quads, the board picture's
// quad, and the display copy's back-buffer clear and quad.
constexpr u32 kFrameKeys = 3 + 1 + 2 + 6 + 1 + 2;

void registerClassesOnce() {
    runRegistrationsOnce(registerCoreClasses, registerAppClasses, registerViewClasses, registerRenderClasses);
}

// The targets the game's frame draws with, besides the primary scene's.
struct GameTargets {
    GameTargets()
        : frame(new nDraw::Texture(kGameTextureWidth, kGameTextureHeight, 1, 1, 39, 2, 0, nullptr, nullptr)),
          screen(new nDraw::Texture(kWidth, kHeight, 1, 1, 39, 2, 0, nullptr, nullptr)),
          picture(new nDraw::Texture(kWidth, kHeight, 1, 1, 39, 2, 0, nullptr, nullptr)),
          work(new nDraw::Texture(kWidth, kHeight, 1, 1, 39, 2, 0, nullptr, nullptr)),
          overlay(new nDraw::Texture(256, 256, 1, 1, 39, 2, 0, nullptr, nullptr)) {}
    std::unique_ptr<nDraw::Texture> frame;   // the board's picture
    std::unique_ptr<nDraw::Texture> screen;  // the screen target the board picture goes into
    std::unique_ptr<nDraw::Texture> picture; // what the filters draw
    std::unique_ptr<nDraw::Texture> work;    // the filters' copy of the picture
    std::unique_ptr<nDraw::Texture> overlay; // card and credit overlays
};

void setCopyState(cDraw& d, nDraw::Texture* source, DrawTopology topology) {
    d.setTechnique(DrawParam::kUtilityTechnique, P::kTechniquePass);
    d.setPassState(P::kCopyBlend);
    d.setParameterEntry(P::kCopyOutput, P::kCopyOutput);
    d.setTexture(P::kSourceTexture, source);
    d.setLayout(0, P::kScreenQuadLayout);
    d.setTopology(topology);
}

void fullViewportQuad(cDraw& d, nDraw::Texture* source) {
    setCopyState(d, source, DrawTopology::TriangleStrip);
    d.beginPrimitive();
    if (auto* v = static_cast<f32*>(d.allocVertices(4, P::kScreenQuadStride))) {
        const f32 corners[16] = {-1, 1, 0, 0, -1, -1, 0, 1, 1, 1, 1, 0, 1, -1, 1, 1};
        std::copy(corners, corners + 16, v);
    }
    d.endPrimitive();
}

void bind(cDraw& d, nDraw::Texture* colour, nDraw::Texture* depth) {
    d.setRenderTarget(
        colour != nullptr ? colour->mpRenderTargetViews[0] : nullptr,
        depth != nullptr && depth->mpDepthStencilViews != nullptr ? depth->mpDepthStencilViews[0] : nullptr,
        0);
    d.setViewport(0, 0, kWidth, kHeight);
}

// What the units and filters record in a game frame, up to the display copy. The filters draw
// into a picture target of their own: the project's shader package holds the copy programs for
// plain colour targets only.
void recordGameDrawing(cDraw& d, nDraw::Scene& scene, const GameTargets& t) {
    const f32 black[4] = {0, 0, 0, 1};
    const f32 grey[4] = {0.25f, 0.25f, 0.25f, 1};

    bind(d, scene.mpRTMainTarget, scene.mpDepthStencil);
    d.clear(kClearColourMask | kClearDepth | kClearStencil, grey, 1.0f, 0);
    // A clear of the colour alone while depth is bound: the executor draws it as a quad.
    d.clear(0x1u, black, 1.0f, 0);
    // The game's picture into the screen target: its 224 rows stretched to 448 lines.
    bind(d, t.screen.get(), nullptr);
    d.clear(kClearColourMask, black, 1.0f, 0);
    setCopyState(d, t.frame.get(), DrawTopology::TriangleStrip);
    d.beginPrimitive();
    if (auto* v = static_cast<f32*>(d.allocVertices(4, P::kScreenQuadStride))) {
        const f32 u = 384.0f / kGameTextureWidth, top = 16.0f / kGameTextureHeight,
                  bottom = 240.0f / kGameTextureHeight;
        const f32 corners[16] = {-1, 1, 0, top, -1, -1, 0, bottom, 1, 1, u, top, 1, -1, u, bottom};
        std::copy(corners, corners + 16, v);
    }
    d.endPrimitive();
    // The image plane shows the screen target; the colour correction reads copies of the result.
    bind(d, t.picture.get(), nullptr);
    fullViewportQuad(d, t.screen.get());
    d.copyToTextureFull(t.work.get(), 0, 0);
    fullViewportQuad(d, t.work.get());
    d.copyToTextureFull(t.work.get(), 0, 0);
    fullViewportQuad(d, t.work.get());
    // The overlays: built in their own target, then laid over the picture.
    bind(d, t.overlay.get(), nullptr);
    d.clear(kClearColourMask, black, 1.0f, 0);
    fullViewportQuad(d, t.frame.get());
    bind(d, t.picture.get(), nullptr);
    fullViewportQuad(d, t.overlay.get());
    fullViewportQuad(d, t.overlay.get());
}

// The render system on the software device with the game's shader package, a frame open.
class RenderHarness {
public:
    RenderHarness() : mCurrent(BENCH_RUNDATA) {
        registerClassesOnce();
        mpRender = std::make_unique<sRender>();
        mpRender->mParallelRendering = false;
        mpRender->mBackBufferSize = {kWidth, kHeight};
        mpRender->mScreenSize = {kWidth, kHeight};
        mpRender->mChangeFlags = sRender::kChangeSize;
        mpRender->applyDisplayChanges();
        mpResources = std::make_unique<sResource>();
        mpShaders = std::make_unique<sShader2>(sShader2::kGamePackage, true);
        mpRender->beginFrame();
    }
    ~RenderHarness() {
        mpRender->present();
        mpShaders.reset();
        mpResources.reset();
        mpRender.reset();
    }
    RenderHarness(const RenderHarness&) = delete;
    RenderHarness& operator=(const RenderHarness&) = delete;

    sRender& render() { return *mpRender; }
    // False, with the benchmark skipped, when the device gave no primary scene to draw into.
    bool ready(benchmark::State& state) const {
        if (mpRender->mpPrimaryScene != nullptr && mpRender->mpPrimaryScene->mpRTMainTarget != nullptr)
            return true;
        state.SkipWithError("no primary scene");
        return false;
    }
    // The frame's arenas from their start again, as the render system's move does.
    void rewindArenas() {
        mpRender->mDrawBufferPt.store(0);
        mpRender->mTempVertexBufPt.store(0);
        mpRender->mTempIndexBufPt.store(0);
    }

private:
    ScopedCurrentFolder mCurrent;
    std::unique_ptr<sRender> mpRender;
    std::unique_ptr<sResource> mpResources;
    std::unique_ptr<sShader2> mpShaders;
};

void recordGameFrame(benchmark::State& state) {
    RenderHarness harness;
    sRender& render = harness.render();
    if (!harness.ready(state))
        return;
    GameTargets targets;
    auto context = std::make_unique<cDraw>();
    std::vector<DrawSortKey> keys(sRender::kSortKeyCount);
    u32 count = 0;
    for (auto _ : state) {
        harness.rewindArenas();
        context->setup(keys.data(), static_cast<u32>(keys.size()));
        context->setPass(23, false);
        recordGameDrawing(*context, *render.mpPrimaryScene, targets);
        render.drawToDisplay(context.get(), 0);
        count = context->sortKeys();
        benchmark::DoNotOptimize(count);
    }
    // A draw that lost its program or memory would make the figure look better than the game's.
    if (count != kFrameKeys)
        state.SkipWithError("the frame did not record every command");
    state.counters["keys"] = static_cast<double>(count);
}
BENCHMARK(recordGameFrame)->Unit(benchmark::kMicrosecond);

// The commands under a key list, branches followed.
u32 countCommands(const u8* base, const DrawSortKey* keys, u32 count) {
    u32 commands = 0;
    for (u32 i = 0; i < count; ++i) {
        const auto* header = reinterpret_cast<const u32*>(base + keys[i].command);
        if (drawHeaderType(*header) != DrawCommandType::Branch) {
            ++commands;
            continue;
        }
        const auto* branch = reinterpret_cast<const DrawBranchRecord*>(header);
        commands += countCommands(base, branch->keys, branch->keyCount);
    }
    return commands;
}

// An overlay unit that records the game's drawing.
class GameDrawingUnit final : public cUnit {
public:
    GameDrawingUnit(sRender& render, const GameTargets& targets) : mRender(render), mTargets(targets) {
        setDrawMode(1);
        setDrawView(1u << 8);
        setBeFlag(kBeAlive);
    }
    void draw(cDraw* draw) override { recordGameDrawing(*draw, *mRender.mpPrimaryScene, mTargets); }

private:
    sRender& mRender;
    const GameTargets& mTargets;
};

// The commands of the frame the render system recorded last.
u32 recordedCommands(const sRender& render) {
    const u32 parity = render.mFrameParity;
    return countCommands(render.mpDrawBuffer[parity],
                         reinterpret_cast<const DrawSortKey*>(render.mpFrameKeys[parity]),
                         render.mFrameKeyCount[parity]);
}

void renderMoveGameFrame(benchmark::State& state) {
    RenderHarness harness;
    sRender& render = harness.render();
    if (!harness.ready(state))
        return;
    GameTargets targets;
    sCamera camera; // viewport 0 over the whole screen, drawn into the primary scene
    sUnit units(1, 64);
    // The frame without the game's drawing: the primary scene's own clears, quads and pass copies
    // around the viewport, the copy into the post-process texture and the display copy.
    render.move();
    const u32 bare = recordedCommands(render);
    units.add(0, new GameDrawingUnit(render, targets));
    for (auto _ : state)
        render.move();
    const u32 count = recordedCommands(render);
    // The game's drawing comes on top of that, once, all of it: everything of its frame but the
    // display copy, which the bare frame has already.
    if (count != bare + kFrameKeys - 2)
        state.SkipWithError("the frame did not record every command");
    state.counters["commands"] = static_cast<double>(count);
    state.counters["scene"] = static_cast<double>(bare);
}
BENCHMARK(renderMoveGameFrame)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
