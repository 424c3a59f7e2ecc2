// The deferred lights of a frame: 128 lights of the four bounded kinds (a quarter of them around
// the camera, so that they take the stencil path), each culled against the view and recorded by its
// light volume into one draw context on the test frame source, in the light pass and the prepass of
// a scene lit deferred. Setup checks that every light recorded; nothing is executed or sorted. The
// frame's budget allows them 1 ms.
#include "engine/core/math/vector_math.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/draw/draw_scene.h"
#include "engine/render/execution/render_system.h"
#include "engine/render/scene_system/scene_system.h"
#include "engine/render/tests/draw_test_source.h"
#include "engine/scene/lighting/light_volumes.h"
#include "engine/scene/lighting/local_lights.h"
#include "engine/scene/lighting/tests/light_volume_test_support.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

namespace P = LightVolumeParam;

constexpr u32 kLights = 128;

struct Frame {
    Frame() {
        // Every handle the volumes and the lights select at its row, as in the game's package.
        addVolumeStates(source, layout);
        source.setBlock(P::kLightGroupBlock, 4);
        for (u32 m = 0; m < 4; ++m)
            for (u32 key : {LightParam::kPointKey[m], LightParam::kSpotKey[m], LightParam::kCuboidKey[m]})
                source.nameHandle(key & 0xFFFu, key);
        source.nameHandle(LightParam::kCapsuleKey & 0xFFFu, LightParam::kCapsuleKey);
        render.mDeferredLightingHybridLighting = false;
        deferred.mAttributes = nDraw::Scene::kAttrDeferred | nDraw::Scene::kAttrTransparentDeferred;
        view = makeLookAtRH(Vector3{0.0f, 0.0f, 0.0f, 0.0f}, Vector3{0.0f, 0.0f, -1.0f, 0.0f},
                            Vector3{0.0f, 1.0f, 0.0f, 0.0f});
        projection = makePerspectiveFovRH(10.0f, 20000.0f, 1.0f, 16.0f / 9.0f);

        for (u32 i = 0; i < kLights; ++i) {
            const bool around = i % 4 == 0;
            // Spread over the view in front of the camera; every fourth one around the eye.
            const f32 x = static_cast<f32>(static_cast<s32>(i % 16) - 8) * 300.0f;
            const f32 y = static_cast<f32>(static_cast<s32>(i / 16 % 4) - 2) * 200.0f;
            const f32 z = -1500.0f - static_cast<f32>(i % 7) * 700.0f;
            const Vector4 at = around ? Vector4{0.0f, 0.0f, -20.0f, 0.0f} : Vector4{x, y, z, 0.0f};
            uLight* light = nullptr;
            switch (i / 4 % 4) {
            case 0: {
                auto* point = new uPointLight;
                point->mPos = at;
                point->mEnd = around ? 400.0f : 250.0f;
                light = point;
                break;
            }
            case 1: {
                auto* spot = new uSpotLight;
                spot->mPos = Vector4{at.x, at.y + 300.0f, at.z, 0.0f};
                spot->mDir = Vector4{0.0f, -1.0f, 0.0f, 0.0f};
                spot->mEnd = around ? 800.0f : 600.0f;
                light = spot;
                break;
            }
            case 2: {
                auto* capsule = new uCapsuleLight;
                capsule->mPos0 = Vector4{at.x - 100.0f, at.y, at.z, 0.0f};
                capsule->mPos1 = Vector4{at.x + 100.0f, at.y, at.z, 0.0f};
                capsule->mEnd = around ? 300.0f : 200.0f;
                light = capsule;
                break;
            }
            default: {
                auto* cuboid = new uCuboidLight;
                cuboid->mPos = Vector4{at.x, at.y + 500.0f, at.z, 0.0f};
                cuboid->mDir = Vector4{0.0f, -1.0f, 0.0f, 0.0f};
                cuboid->mUpDir = Vector4{0.0f, 0.0f, 1.0f, 0.0f};
                cuboid->mWidth = cuboid->mHeight = 400.0f;
                cuboid->mIncreaseStart = 10.0f;
                cuboid->mDecreaseEnd = 1000.0f;
                light = cuboid;
                break;
            }
            }
            light->lateMove();
            lights.emplace_back(light);
        }
        const u32 keys = record();
        if (keys < kLights * 2) {
            std::fprintf(stderr, "light_volumes_bench: %u keys for %u lights\n", keys, kLights);
            std::exit(1);
        }
    }
    // One frame of the lights; the keys it recorded.
    u32 record() {
        source.rewind();
        cDraw& d = *context.draw;
        d.setup(context.keys.data(), static_cast<u32>(context.keys.size()));
        const s32 viewport[4] = {0, 0, 1280, 720};
        d.setViewport(viewport);
        d.setViewProjection(&view, &projection, viewport, 20000.0f);
        d.mpScene = &deferred;
        d.mViewMask = 1;
        for (const std::unique_ptr<uLight>& light : lights)
            light->draw(&d);
        d.mpScene = nullptr;
        return d.mTagNum;
    }

    TestDrawSource source;
    TestDrawContext context{1u << 16};
    nDraw::InputLayout layout;
    sRender render;
    sScene scene{sScene::kCapacity};
    nDraw::Scene deferred;
    Matrix44 view;
    Matrix44 projection;
    std::vector<std::unique_ptr<uLight>> lights;
};

void BM_DeferredLights128(benchmark::State& state) {
    Frame frame;
    for (auto _ : state)
        benchmark::DoNotOptimize(frame.record());
    state.SetItemsProcessed(state.iterations() * kLights);
}
BENCHMARK(BM_DeferredLights128)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
