// The lit scene's frame as a user sees it: `apprun --scene lights` (the generated sphere, torus and
// box on a textured floor under the infinite, point, spot and cuboid lights, with the light
// volumes and the projector), run unpaced (--fps 1000) for kFrames frames at 640 x 480 and at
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

std::string quoted(const std::string& text) {
    return "'" + text + "'";
}

// apprun's "measured fps" over one run; 0 with the reason in `error` when the run did not say.
double measuredFps(bool hd, std::string& error) {
    const std::string command = quoted(BENCH_APPRUN) + " --scene lights --frames " + std::to_string(kFrames) +
                                " --fps 1000" + (hd ? " --hd" : "") + " --data " + quoted(BENCH_RUNDATA) +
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

void litSceneFrame(benchmark::State& state) {
    const bool hd = state.range(0) != 0;
    // The child inherits the mask: the scene, its job threads and the device's workers share 4 cores.
    cpu_set_t cores;
    CPU_ZERO(&cores);
    for (unsigned c = 0; c < kCores; ++c)
        CPU_SET(c, &cores);
    sched_setaffinity(0, sizeof cores, &cores);
    double fps = 0;
    std::string error;
    for (auto _ : state) {
        fps = measuredFps(hd, error);
        if (!error.empty())
            break;
    }
    if (!error.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    state.SetLabel(hd ? "1280x768, 4 cores" : "640x480, 4 cores");
    state.counters["fps"] = fps;
    state.counters["frame_ms"] = 1000.0 / fps;
}
BENCHMARK(litSceneFrame)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
