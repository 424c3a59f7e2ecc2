// One update of a 64 x 64 grid wind field with its four generators all enabled and kicking on every
// update: what uWind::move runs each time the accumulator passes the update interval (the kicks,
// then the field step). The shallow-water field runs the same update through its own solver.
//
// The frame's wind budget (0.5 ms on one core): that field step plus 1,000 swing primitives each
// picking its winds among 16 local ones (8 point, 8 line winds in a scene, boxes spread over the
// primitives' area) and writing them into a draw context on the test frame source.
#include "bench/register_once.h"
#include "engine/app/shell/app_classes.h"
#include "engine/app/unit/unit_manager.h"
#include "engine/core/classes/core_classes.h"
#include "engine/model/grass_wind.h"
#include "engine/model/model_classes.h"
#include "engine/model/vegetation/shallow_wind.h"
#include "engine/model/vegetation/wind_field.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/execution/render_system.h"
#include "engine/render/scene_system/scene_system.h"
#include "engine/render/tests/draw_test_source.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

constexpr u32 kGridSide = 64;

void registerWindClassesOnce() {
    runRegistrationsOnce(registerCoreClasses, registerAppClasses, registerRenderClasses,
                         registerModelClasses);
}

// The constructor's generators, all four on, placed to cross the grid (pitch 10, centred on the
// origin) and kicking on every update.
void setUpField(uWind& wind) {
    wind.setIteratorX(kGridSide);
    wind.setIteratorZ(kGridSide);
    for (uWind::WindGenerator& g : wind.mWindGenerator) {
        g.mBeFlag = true;
        g.mLogisticTime = 0;
    }
    wind.mWindGenerator[0].setLocalPlaneDist(0.0f);
    wind.mWindGenerator[1].setLocalPlaneDist(20.0f);
    wind.mWindGenerator[2].setLocalSpherePos(Vector3{100.0f, 0.0f, -50.0f, 0.0f});
    wind.mWindGenerator[3].setLocalPlaneNormal(Vector3{1.0f, 0.5f, 0.0f, 0.0f});
}

bool fieldIsFinite(const uWind& wind) {
    const Vector3* cells = wind.previousCells();
    for (u32 i = 0; i < wind.getCellCount(); ++i) {
        if (!std::isfinite(cells[i].x) || !std::isfinite(cells[i].y) || !std::isfinite(cells[i].z))
            return false;
    }
    return true;
}

template <class Field> void stepWindField(benchmark::State& state) {
    registerWindClassesOnce();
    Field wind;
    setUpField(wind);
    if (wind.getCellCount() != kGridSide * kGridSide) {
        state.SkipWithError("the cell buffers were not granted");
        return;
    }
    for (auto _ : state) {
        wind.applyGenerators();
        wind.stepField();
        benchmark::DoNotOptimize(wind.previousCells());
    }
    // A field that ran away to infinities would time a different path.
    if (!fieldIsFinite(wind))
        state.SkipWithError("the field did not stay finite");
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kGridSide * kGridSide);
}

void gridWindStep(benchmark::State& state) {
    stepWindField<uWind>(state);
}
void shallowWindStep(benchmark::State& state) {
    stepWindField<uShallowWind>(state);
}
BENCHMARK(gridWindStep)->Unit(benchmark::kMicrosecond);
BENCHMARK(shallowWindStep)->Unit(benchmark::kMicrosecond);

constexpr u32 kSwingPrimitives = 1000;
constexpr u32 kLocalWinds = 8; // of each kind
constexpr u32 kWindBlockParam = 503;
constexpr u32 kAllWindKinds = uGrassWind::kDirectional | uGrassWind::kPoint | uGrassWind::kLine;

// The scene with its 16 winds, the primitives' boxes and a context to record into.
struct SwingWindFrame {
    SwingWindFrame() {
        registerWindClassesOnce();
        source.setBlock(kWindBlockParam, 100);
        // Winds on a 4 x 4 lattice over the 200 x 200 area, radii varied so that boxes overlap
        // unevenly: a primitive meets from none to several of them.
        for (u32 i = 0; i < 2 * kLocalWinds; ++i) {
            const f32 x = -75.0f + 50.0f * static_cast<f32>(i % 4);
            const f32 z = -75.0f + 50.0f * static_cast<f32>(i / 4);
            const f32 radius = 20.0f + 6.0f * static_cast<f32>(i % 5);
            uGrassWind* wind = nullptr;
            if (i % 2 == 0)
                wind = new uGrassWindPoint(Vector3{x, 0.0f, z, 0.0f}, radius);
            else
                wind = new uGrassWindLine(Vector3{x - 15.0f, 0.0f, z, 0.0f},
                                          Vector3{x + 15.0f, 5.0f, z, 0.0f}, radius);
            wind->mPriority = i * 7 % 16;
            units->add(0, wind);
        }
        units->move();
        units->lateMove();
        scene->move();
        // Primitive boxes of side 4 on a 40 x 25 grid over the area.
        for (u32 i = 0; i < kSwingPrimitives; ++i) {
            const f32 x = -100.0f + 5.0f * static_cast<f32>(i % 40);
            const f32 z = -100.0f + 8.0f * static_cast<f32>(i / 40);
            boxes.push_back(Vector3Pair{Vector3{x - 2.0f, -1.0f, z - 2.0f, 0.0f},
                                        Vector3{x + 2.0f, 3.0f, z + 2.0f, 0.0f}});
        }
        // A setup that selected nothing would time the empty path.
        u32 selected = 0;
        for (const Vector3Pair& box : boxes) {
            uGrassWind* winds[8];
            selected += scene->collectWinds(8, &box, winds, kAllWindKinds, ~0u);
        }
        if (selected < kSwingPrimitives) {
            std::fprintf(stderr, "wind_field_bench: %u winds selected for %u primitives\n", selected,
                         kSwingPrimitives);
            std::exit(1);
        }
    }
    // Every primitive's winds into the context, as the swing draw does; the context starts afresh.
    void record() {
        source.rewind();
        cDraw& d = *context.draw;
        d.setup(context.keys.data(), static_cast<u32>(context.keys.size()));
        for (const Vector3Pair& box : boxes)
            scene->setupWindParameters(&d, 8, &box, kAllWindKinds, ~0u, 1.0f, 1.0f, 1.0f);
    }

    TestDrawSource source;
    TestDrawContext context{1u << 12};
    std::unique_ptr<sScene> scene = std::make_unique<sScene>(sScene::kCapacity);
    // Destroyed before the scene: the winds unregister from a scene that is still there.
    std::unique_ptr<sUnit> units = std::make_unique<sUnit>();
    std::vector<Vector3Pair> boxes;
};

void windFrameBudget(benchmark::State& state) {
    registerWindClassesOnce();
    uWind wind;
    setUpField(wind);
    if (wind.getCellCount() != kGridSide * kGridSide) {
        state.SkipWithError("the cell buffers were not granted");
        return;
    }
    SwingWindFrame frame;
    for (auto _ : state) {
        wind.applyGenerators();
        wind.stepField();
        frame.record();
        benchmark::DoNotOptimize(wind.previousCells());
        benchmark::DoNotOptimize(frame.context.draw->param(kWindBlockParam).value);
    }
    if (!fieldIsFinite(wind))
        state.SkipWithError("the field did not stay finite");
}
// The selection alone, to tell its share from the field's.
void swingWindSelection(benchmark::State& state) {
    SwingWindFrame frame;
    for (auto _ : state) {
        frame.record();
        benchmark::DoNotOptimize(frame.context.draw->param(kWindBlockParam).value);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kSwingPrimitives);
}
BENCHMARK(windFrameBudget)->Unit(benchmark::kMicrosecond);
BENCHMARK(swingWindSelection)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
