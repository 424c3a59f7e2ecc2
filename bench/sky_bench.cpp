// One sky's per-frame work on the CPU, over a day in 1440 steps: the celestial, sun and moon
// orientations, the derived coefficients and both constant blocks (one transmittance), then the sun,
// moon and ambient colours a weather asks of it (three more). Setup checks that noon's sun is up and
// midnight's down. The frame's share of the sky and its 64 clouds is 0.5 ms, 1/33 of 16.7 ms; the
// sky alone takes a small part of it.
#include "bench/register_once.h"
#include "engine/app/shell/app_classes.h"
#include "engine/app/unit/unit_manager.h"
#include "engine/core/classes/core_classes.h"
#include "engine/effect/draw/tests/particle_batch_fakes.h"
#include "engine/render/execution/render_system.h"
#include "engine/scene/environment/cloud.h"
#include "engine/scene/environment/cloud_resource.h"
#include "engine/scene/environment/sky.h"
#include "engine/scene/environment/sky_resources.h"
#include "engine/scene/environment/weather.h"
#include "engine/scene/scene_classes.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace sky_bench {

void registerClassesOnce() {
    runRegistrationsOnce(registerCoreClasses, registerAppClasses, registerRenderClasses,
                         registerEnvironmentClasses);
}

void skyFrame(benchmark::State& state) {
    registerClassesOnce();
    rSky resource;
    uSky sky;
    sky.mMoonEnable = true;
    sky.setResource(&resource);
    for (u32 hour : {0u, 12u}) {
        sky.mTime = hour * 3600000;
        sky.move();
        if ((sky.getSunDirection().y > 0.0f) != (hour == 12)) {
            std::fprintf(stderr, "sky_bench: the sun is on the wrong side at %u:00\n", hour);
            std::abort();
        }
    }
    u32 step = 0;
    f32 sink = 0.0f;
    for (auto _ : state) {
        sky.mTime = (step++ % 1440) * 60000;
        sky.move();
        Vector4 sun, moon, ambient;
        sky.getSunColor(sun, 0.0f);
        sky.getMoonColor(moon, 0.0f);
        sky.getAmbientColor(ambient, 0.0f, 1.0f);
        sink += sun.x + moon.y + ambient.z;
        benchmark::DoNotOptimize(sink);
    }
    sky.setResource(nullptr);
}
BENCHMARK(skyFrame)->Unit(benchmark::kMicrosecond);

// A weather unit in a unit manager with 64 clouds of 16 oriented puffs on its first layer: the
// manager's move runs the sky, the four controls, the lights and every cloud, and every cloud's
// puffs are then drawn into a recording batch.
void weatherFrame(benchmark::State& state) {
    registerClassesOnce();
    const XorShiftRandom saved = gRandom;
    sUnit units(16, 64);
    rSky resource;
    rCloud cloud;
    cloud.mSeed = 1;
    cloud.mPuffNum = rCloud::kMaxPuffs;
    cloud.mOriented = 1;
    cloud.mLifetime = 0xFFFFFFF0u; // the clouds stay for the whole run
    cloud.mGrowthRate = 0.0f;
    for (u32 i = 0; i < rCloud::kMaxPuffs; ++i) {
        cloud.mSize[i] = 500.0f;
        cloud.mAngle[i] = Vector4{10.0f * i, 5.0f * i, 0.0f, 0.0f};
        cloud.mEulerOrder[i] = i % 6;
    }
    auto* weather = new uWeather();
    weather->getSky().setResource(&resource);
    uCloudControl& layer = weather->getCloudControl(0);
    layer.setResource(0, &cloud);
    layer.createPreset(64, 0);
    units.add(2, weather, 0);
    units.move();
    if (layer.liveCloudNum() != 64) {
        std::fprintf(stderr, "sky_bench: %u clouds instead of 64\n", layer.liveCloudNum());
        std::abort();
    }
    std::vector<uCloud*> clouds;
    for (u32 line = 0; line < units.getLineCount(); ++line)
        for (cUnit* u = units.getLine(line).head(); u != nullptr; u = u->nextInLine())
            if (u->isKindOf(&uCloud::sDTI) && u->isAlive())
                clouds.push_back(static_cast<uCloud*>(u));
    batch_test::RecordingBatch recorder;
    batch_test::FixedView view(batch_test::viewFromHeight(0.0f, 100.0f),
                               batch_test::perspective(1.0f, 100000.0f));
    // Puffs drawn straight, past the clouds' culling: the work of each is what is measured.
    const Matrix44 viewMatrix = batch_test::viewFromHeight(0.0f, 100.0f);
    const Matrix44 projection = batch_test::perspective(1.0f, 100000.0f);
    const s32 viewport[4] = {0, 0, 640, 480};
    auto drawClouds = [&] {
        // A fresh frame of the recorder and of the context's command memory and keys.
        recorder.clear();
        view.source.rewind();
        cDraw& d = *view.context.draw;
        d.setup(view.context.keys.data(), static_cast<u32>(view.context.keys.size()));
        d.mViewMask = 1;
        d.mDrawMode = 0;
        d.setViewProjection(&viewMatrix, &projection, viewport, 100000.0f);
        for (uCloud* c : clouds)
            c->drawPuffs(view.draw(), 1.0f);
    };
    drawClouds();
    if (clouds.size() != 64 || recorder.commandCount() != 64 * rCloud::kMaxPuffs) {
        std::fprintf(stderr, "sky_bench: %zu clouds drew %u puffs instead of %u\n", clouds.size(),
                     recorder.commandCount(), 64 * rCloud::kMaxPuffs);
        std::abort();
    }
    u32 step = 0;
    for (auto _ : state) {
        weather->getSky().mTime = (step++ % 1440) * 60000;
        units.move();
        drawClouds();
        benchmark::ClobberMemory();
    }
    state.counters["puffs"] = static_cast<double>(recorder.commandCount());
    weather->getSky().setResource(nullptr);
    layer.setResource(0, nullptr);
    weather->kill();
    for (u32 frame = 0; frame < 4; ++frame)
        units.move();
    gRandom = saved;
}
BENCHMARK(weatherFrame)->Unit(benchmark::kMicrosecond);

} // namespace sky_bench

BENCHMARK_MAIN();
