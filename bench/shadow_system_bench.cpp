// The shadow system's frame pass with management on: 64 managed spot shadows over a scene, 16
// pooled maps and four shown camera viewports of a split screen. Each camera has a light right
// above it (its near box inside the cone), the rest hang over the middle of the scene or far
// beyond the visible distance, and every camera looks past some of them. One iteration is one
// move() at steady state: the views held still (no map changes hands), or panning to and fro with
// the eyes swaying a little, so that the priorities change and maps change hands now and then. The
// goal is under 0.3 ms a frame with nothing allocated after the first frames; the "allocations"
// counter counts every allocation through the memory categories while timed.
#include "bench/counting_allocator.h"
#include "bench/register_once.h"
#include "engine/app/shell/app_classes.h"
#include "engine/app/unit/camera_unit.h"
#include "engine/core/classes/core_classes.h"
#include "engine/core/math/vector_math.h"
#include "engine/render/execution/render_system.h"
#include "engine/scene/scene_classes.h"
#include "engine/scene/shadow/shadow_system.h"
#include "engine/scene/shadow/spot_shadow.h"
#include "engine/scene/shadow/tests/shadow_system_cameras.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <memory>
#include <vector>

namespace {

constexpr u32 kShadows = 64;
constexpr u32 kMaps = 16;
constexpr u32 kViewports = 4;
constexpr u32 kFarShadows = 16;
constexpr u32 kSwayFrames = 64; // one sway cycle, repeated
constexpr f32 kPi = 3.14159265f;

void registerClassesOnce() {
    runRegistrationsOnce(registerCoreClasses, registerAppClasses, registerRenderClasses, registerSceneClasses,
                         registerLightClasses);
}

// Only its presence in the records matters to the shadow system.
class BenchCamera : public uCamera {
public:
    BenchCamera() { setBeFlag(kBeAlive); }
    void getViewMatrix(Matrix44& out) override { out = identityMatrix(); }
    void getProjectionMatrix(Matrix44& out) override { out = identityMatrix(); }
};

// The eye of camera `view`, on a circle around the scene's middle.
Vector3 benchEye(u32 view) {
    const f32 angle = static_cast<f32>(view) * 0.5f * kPi + 0.25f * kPi;
    return {2500.0f * std::cos(angle), 300.0f, 2500.0f * std::sin(angle), 0.0f};
}

// A light hanging at `at`, pointing down; a few keep to a range box.
std::unique_ptr<uSpotShadow> benchSpotShadow(const Vector3& at, bool limitRange) {
    auto shadow = std::make_unique<uSpotShadow>();
    shadow->mManagedType = uShadow::kNoOwnMaps;
    shadow->setBeFlag(cUnit::kBeAlive);
    shadow->setDraw(true);
    shadow->setDrawEnable(true);
    shadow->setDrawView(0xFF);
    shadow->mLightPos = {at.x, at.y, at.z, 0.0f};
    shadow->mLightDir = {0.0f, -1.0f, 0.0f, 0.0f};
    shadow->mLightCone = 60.0f;
    shadow->mShadowViewDistance = 1200.0f;
    if (limitRange) {
        shadow->mLimitRangeEnable = true;
        shadow->mRangeOBB.coord = identityMatrix();
        setMatrixRow(shadow->mRangeOBB.coord, 3, {at.x, at.y - 600.0f, at.z, 1.0f});
        shadow->mRangeOBB.extent = {500.0f, 600.0f, 500.0f, 0.0f};
    }
    shadow->lateMove(); // the managed projection the system reads
    return shadow;
}

struct Scene {
    Scene() {
        mSavedHooks = cameraHooks();
        setCameraHooks(&mCameras);
        // Queries never answer without a device: without them every history reads visible.
        mSystem.mQueryEnable = false;
        mSystem.mManagementEnable = true;
        mSystem.setResourceNum(kMaps);

        for (u32 i = 0; i < kShadows; ++i) {
            Vector3 at{};
            if (i < kViewports) {
                at = benchEye(i);
                at.y = 500.0f;
            } else if (i < kShadows - kFarShadows) {
                const u32 cell = i - kViewports; // 11 x 4 over the middle
                at = {static_cast<f32>(cell % 11) * 600.0f - 3000.0f, 500.0f,
                      static_cast<f32>(cell / 11) * 600.0f - 900.0f, 0.0f};
            } else {
                const f32 angle = static_cast<f32>(i - (kShadows - kFarShadows)) * 2.0f * kPi / kFarShadows;
                at = {9000.0f * std::cos(angle), 500.0f, 9000.0f * std::sin(angle), 0.0f};
            }
            mShadows.push_back(benchSpotShadow(at, i % 3 == 0));
            auto* node = new sShadow::Node;
            node->setShadow(mShadows.back().get());
            mSystem.addNode(node);
        }

        // A two-by-two split of 1280 x 720, each camera looking at the middle from its corner.
        const Matrix44 projection = makePerspectiveFovRH(10.0f, 20000.0f, 60.0f * kPi / 180.0f, 16.0f / 9.0f);
        for (u32 v = 0; v < kViewports; ++v) {
            CameraViewportRecord& record = mCameras.records[v];
            record.camera = &mCamera;
            record.visible = true;
            const s32 left = static_cast<s32>(v % 2) * 640, top = static_cast<s32>(v / 2) * 360;
            record.region = {left, top, left + 640, top + 360};
            record.projection = projection;
            for (u32 f = 0; f < kSwayFrames; ++f) {
                const f32 phase = static_cast<f32>(f) * 2.0f * kPi / kSwayFrames;
                Vector3 eye = benchEye(v);
                eye.x += 40.0f * std::cos(phase);
                eye.y += 20.0f * std::sin(phase);
                const Vector3 target{1500.0f * std::sin(phase), 0.0f, 0.0f, 0.0f};
                mSway[f][v] = makeLookAtRH(eye, target, {0.0f, 1.0f, 0.0f, 0.0f});
            }
            record.view = mSway[0][v];
        }
    }
    ~Scene() { setCameraHooks(mSavedHooks); }

    void frame(u32 n, bool sway) {
        if (sway)
            for (u32 v = 0; v < kViewports; ++v)
                mCameras.records[v].view = mSway[n % kSwayFrames][v];
        mSystem.move();
    }

    // The node holding each map of each viewport.
    std::array<const ShadowNode*, kViewports * kMaps> holders() const {
        std::array<const ShadowNode*, kViewports * kMaps> out{};
        for (u32 v = 0; v < kViewports; ++v)
            for (const ShadowSlot& slot : mSystem.mSlotTable[mSystem.mSlotBuffer][v])
                if (slot.mIndex >= 0 && static_cast<u32>(slot.mIndex) < kMaps)
                    out[v * kMaps + slot.mIndex] = slot.mpNode;
        return out;
    }

    // Whether every viewport fills its slots while some shadows score nothing in it: the pass
    // then has winners, losers and culled shadows to sort.
    bool mixed() const {
        for (u32 v = 0; v < kViewports; ++v) {
            u32 filled = 0, unscored = 0;
            for (const ShadowSlot& slot : mSystem.mSlotTable[mSystem.mSlotBuffer][v])
                if (slot.mpNode != nullptr && slot.mIndex >= 0)
                    ++filled;
            for (u32 i = 0; i < mSystem.getNodeCount(); ++i) {
                const cShadowPriorityState* state = mSystem.getNode(i)->mpState[v];
                if (state == nullptr || state->mPriority <= 0.0f)
                    ++unscored;
            }
            if (filled != kMaps || unscored == 0)
                return false;
        }
        return true;
    }

    ShadowSystemTestCameras mCameras;
    BenchCamera mCamera;
    CameraHooks* mSavedHooks = nullptr;
    std::array<std::array<Matrix44, kViewports>, kSwayFrames> mSway{};
    std::vector<std::unique_ptr<uSpotShadow>> mShadows;
    sShadow mSystem; // after the shadows: its nodes forget them first
};

void shadowSystemFrame(benchmark::State& state) {
    registerClassesOnce();
    const bool sway = state.range(0) != 0;
    auto scene = std::make_unique<Scene>();
    // The first cycle makes the priority states and fills the fade histories; the second shows
    // whether maps change hands as they should.
    u32 n = 0;
    for (; n < kSwayFrames; ++n)
        scene->frame(n, sway);
    u32 handovers = 0;
    for (; n < 2 * kSwayFrames; ++n) {
        const auto before = scene->holders();
        scene->frame(n, sway);
        const auto after = scene->holders();
        for (u32 i = 0; i < after.size(); ++i)
            handovers += before[i] != after[i] ? 1 : 0;
    }
    if (!scene->mixed()) {
        state.SkipWithError("the scene does not mix filled slots and unscored shadows in every viewport");
        return;
    }
    if ((handovers != 0) != sway) {
        state.SkipWithError(sway ? "no map changed hands while the views moved"
                                 : "maps changed hands while the views held still");
        return;
    }

    bench_support::runCountingAllocations(state, [&] { scene->frame(n++, sway); });
    state.SetItemsProcessed(state.iterations() * kShadows * kViewports);
}

} // namespace

BENCHMARK(shadowSystemFrame)->ArgName("sway")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
