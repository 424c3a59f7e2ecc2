// One update of a 64 x 64 grid wind field with its four generators all enabled and kicking on every
// update: what uWind::move runs each time the accumulator passes the update interval (the kicks,
// then the field step). The shallow-water field runs the same update through its own solver.
#include "engine/app/shell/app_classes.h"
#include "engine/core/classes/core_classes.h"
#include "engine/model/model_classes.h"
#include "engine/model/vegetation/shallow_wind.h"
#include "engine/model/vegetation/wind_field.h"
#include "engine/render/execution/render_system.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

constexpr u32 kGridSide = 64;

void registerWindClassesOnce() {
    static const bool registered = [] {
        registerCoreClasses();
        registerAppClasses();
        registerRenderClasses();
        registerModelClasses();
        return true;
    }();
    (void)registered;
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

} // namespace

BENCHMARK_MAIN();
