// The lit scene's frame as a user sees it: `apprun --scene lights` (the generated sphere, torus and
// box on a textured floor under the infinite, point, spot and cuboid lights, with the light
// volumes and the projector), run unpaced (--fps 1000) for kFrames frames at 640 x 480 and at
// 1280 x 768 (--hd), the process held to 4 cores. The counter frame_ms is the mean frame over the
// run as apprun measures it (its "measured fps"), fps its rate. Goal: 60 frames a second on 4 cores
// at 1280 x 768, like the fight.

#include "bench/apprun_scene_run.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

constexpr unsigned kFrames = 120;
constexpr unsigned kCores = 4;

void litSceneFrame(benchmark::State& state) {
    const bool hd = state.range(0) != 0;
    benchscene::measureScene(state, hd ? "--scene lights --hd" : "--scene lights", kFrames, kCores,
                             hd ? "1280x768, 4 cores" : "640x480, 4 cores");
}
BENCHMARK(litSceneFrame)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
