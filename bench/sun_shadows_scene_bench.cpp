// The sun-shadows scene's frame as a user sees it: `apprun --scene sun-shadows --kind K` (the lit
// floor and caster boxes under the sun, its shadow drawn into the light mask by the receive pass),
// for the stable, light-space and uniform kinds, run unpaced (--fps 1000) for kFrames frames at
// 1280 x 768 (--hd), the process held to 4 cores. The counter frame_ms is the mean frame over the
// run as apprun measures it (its "measured fps"), fps its rate. Goal: 60 frames a second on 4 cores
// at 1280 x 768, like the fight.

#include <benchmark/benchmark.h>

#include <sched.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr unsigned kFrames = 120;
constexpr unsigned kCores = 4;
constexpr const char* kKinds[] = {"stable", "light-space", "uniform"};

std::string quoted(const std::string& text) {
    return "'" + text + "'";
}

// apprun's "measured fps" over one run of `kind`; 0 with the reason in `error` when the run did not
// say.
double measuredFps(const char* kind, std::string& error) {
    const std::string command = quoted(BENCH_APPRUN) + " --scene sun-shadows --kind " + kind + " --frames " +
                                std::to_string(kFrames) + " --fps 1000 --hd --data " + quoted(BENCH_RUNDATA) +
                                " 2>&1";
    FILE* out = popen(command.c_str(), "r");
    if (out == nullptr) {
        error = "apprun did not start";
        return 0;
    }
    double fps = 0;
    char line[512];
    while (std::fgets(line, sizeof line, out) != nullptr)
        std::sscanf(line, "measured fps %lf", &fps);
    const int status = pclose(out);
    if (status != 0)
        error = "apprun ended with status " + std::to_string(status);
    else if (fps <= 0)
        error = "apprun printed no measured fps";
    return error.empty() ? fps : 0;
}

void sunShadowsSceneFrame(benchmark::State& state) {
    const char* kind = kKinds[state.range(0)];
    // The child inherits the mask: the scene, its job threads and the device's workers share 4 cores.
    cpu_set_t cores;
    CPU_ZERO(&cores);
    for (unsigned c = 0; c < kCores; ++c)
        CPU_SET(c, &cores);
    sched_setaffinity(0, sizeof cores, &cores);
    double fps = 0;
    std::string error;
    for (auto _ : state) {
        fps = measuredFps(kind, error);
        if (!error.empty())
            break;
    }
    if (!error.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    state.SetLabel(std::string(kind) + ", 1280x768, 4 cores");
    state.counters["fps"] = fps;
    state.counters["frame_ms"] = 1000.0 / fps;
}
BENCHMARK(sunShadowsSceneFrame)->Arg(0)->Arg(1)->Arg(2)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
