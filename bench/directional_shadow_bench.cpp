// The sun's stable-cascade shadow over 1000 caster units: one iteration sets up the three cascade
// cameras for the frame's camera and records their "ShadowCast" passes into one draw context on the
// test frame source, each caster culling itself against the cascade and recording one small draw.
// Setup checks that every cascade drew casters. The goal is under 1 ms, 1/16 of a 16.7 ms frame.
#include "bench/register_once.h"
#include "engine/app/shell/app_classes.h"
#include "engine/app/unit/unit_manager.h"
#include "engine/core/classes/core_classes.h"
#include "engine/core/math/vector_math.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/execution/render_system.h"
#include "engine/render/scene_system/scene_system.h"
#include "engine/render/tests/draw_test_source.h"
#include "engine/scene/scene_classes.h"
#include "engine/scene/shadow/stable_shadow.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

constexpr u32 kCasters = 1000;

void registerClassesOnce() {
    runRegistrationsOnce(registerCoreClasses, registerAppClasses, registerRenderClasses, registerSceneClasses,
                         registerLightClasses);
}

// A caster of the shadow group 0: a 4-unit box that records a triangle when a cascade sees it.
class BenchCaster : public cUnit {
public:
    explicit BenchCaster(const Vector4& at)
        : mBox{{at.x - 2.0f, at.y, at.z - 2.0f, 0.0f}, {at.x + 2.0f, at.y + 4.0f, at.z + 2.0f, 0.0f}} {
        setDrawMode(8);
        setBeFlag(kBeAlive);
    }
    void draw(cDraw* ctx) override {
        if (ctx->cullAabb(mBox) < 0)
            return;
        ++drawn;
        ctx->setTechnique(DrawParam::kUtilityTechnique, 0);
        ctx->beginPrimitive();
        if (auto* v = static_cast<f32*>(ctx->allocVertices(3, 12)))
            for (u32 i = 0; i < 9; ++i)
                v[i] = mBox[i % 2].x;
        ctx->endPrimitive();
    }
    Vector4 mBox[2];
    u32 drawn = 0;
};

struct Frame {
    Frame() {
        registerClassesOnce();
        source.setBlock(ShadowParam::kCasterLightBlock, 8);
        source.setBlock(ShadowParam::kCasterBiasBlock, 4);
        source.setBlock(ShadowParam::kShadowBlock, 4);
        source.setBlock(ShadowParam::kCasterRasterBlock, 8);
        // The casters stand on a 40 x 25 grid in front of the camera, 1000 units deep.
        for (u32 i = 0; i < kCasters; ++i) {
            const f32 x = (static_cast<f32>(i % 40) - 20.0f) * 25.0f;
            const f32 z = -10.0f - static_cast<f32>(i / 40) * 40.0f;
            auto* caster = new BenchCaster({x, 0.0f, z, 0.0f});
            if (!units.add(0, caster)) {
                std::fprintf(stderr, "directional_shadow_bench: the unit manager refused a caster\n");
                std::exit(1);
            }
            casters[i] = caster;
        }
        shadow.mLightDir = {0.3f, 0.8f, 0.52f, 0.0f};
        shadow.setBeFlag(cUnit::kBeAlive);
        shadow.init();
        view =
            makeLookAtRH({0.0f, 30.0f, 20.0f, 0.0f}, {0.0f, 0.0f, -300.0f, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f});
        projection = makePerspectiveFovRH(1.0f, 1000.0f, 1.0f, 16.0f / 9.0f);
        record();
        u32 drawn = 0;
        for (const BenchCaster* caster : casters)
            drawn += caster->drawn;
        if (shadow.mpDepthMap == nullptr || drawn < kCasters) {
            std::fprintf(stderr, "directional_shadow_bench: %u caster draws over three cascades\n", drawn);
            std::exit(1);
        }
    }
    // One frame of the shadow map; the keys it recorded.
    u32 record() {
        source.rewind();
        cDraw& d = *context.draw;
        d.setup(context.keys.data(), static_cast<u32>(context.keys.size()));
        const s32 viewport[4] = {0, 0, 1280, 720};
        d.setViewProjection(&view, &projection, viewport, 1000.0f);
        d.mDrawMode = 0;
        d.mViewMask = 1;
        d.pushTag(1, "ShadowMaps");
        shadow.draw(&d);
        d.popTag();
        return d.mTagNum;
    }

    TestDrawSource source;
    TestDrawContext context{1u << 16};
    sRender render;
    sScene scene{sScene::kCapacity};
    sUnit units; // owns the casters
    BenchCaster* casters[kCasters] = {};
    uStableShadow shadow;
    Matrix44 view;
    Matrix44 projection;
};

void BM_StableCascades3Casters1000(benchmark::State& state) {
    Frame frame;
    for (auto _ : state)
        benchmark::DoNotOptimize(frame.record());
    state.SetItemsProcessed(state.iterations() * kCasters);
}
BENCHMARK(BM_StableCascades3Casters1000)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
