// The sun-shadows scene's frame as a user sees it: `apprun --scene sun-shadows --kind K` (the lit
// floor and caster boxes under the sun, its shadow drawn into the light mask by the receive pass),
// for the stable, light-space and uniform kinds, run unpaced (--fps 1000) for kFrames frames at
// 1280 x 768 (--hd), the process held to 4 cores. The counter frame_ms is the mean frame over the
// run as apprun measures it (its "measured fps"), fps its rate. Goal: 60 frames a second on 4 cores
// at 1280 x 768, like the fight.

#include "bench/apprun_scene_run.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

constexpr unsigned kFrames = 120;
constexpr unsigned kCores = 4;
constexpr const char* kKinds[] = {"stable", "light-space", "uniform"};

void sunShadowsSceneFrame(benchmark::State& state) {
    const std::string kind = kKinds[state.range(0)];
    benchscene::measureScene(state, "--scene sun-shadows --hd --kind " + kind, kFrames, kCores,
                             kind + ", 1280x768, 4 cores");
}
BENCHMARK(sunShadowsSceneFrame)->Arg(0)->Arg(1)->Arg(2)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
