#pragma once

// What the scene benchmarks share: apprun run unpaced on one of its scenes, its own "measured fps"
// read back, the process (and so apprun, its job threads and the device's workers) held to a few
// cores first.

#include "bench/bench_cores.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

namespace benchscene {

inline std::string quoted(const std::string& text) {
    return "'" + text + "'";
}

using benchcores::holdToCores;

// apprun's "measured fps" over one run of `frames` frames with the scene arguments `arguments`
// ("--scene lights --hd"); 0 with the reason in `error` when the run did not say.
inline double apprunMeasuredFps(const std::string& arguments, unsigned frames, std::string& error) {
    const std::string command = quoted(BENCH_APPRUN) + " " + arguments + " --frames " +
                                std::to_string(frames) + " --fps 1000 --data " + quoted(BENCH_RUNDATA) +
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

// One measured run as the benchmark's one iteration: the process held to `cores` cores, the label
// and the counters fps and frame_ms (the mean frame as apprun measures it); skipped with the reason
// when the run did not say.
inline void measureScene(benchmark::State& state, const std::string& arguments, unsigned frames,
                         unsigned cores, const std::string& label) {
    holdToCores(cores);
    double fps = 0;
    std::string error;
    for (auto _ : state) {
        fps = apprunMeasuredFps(arguments, frames, error);
        if (!error.empty())
            break;
    }
    if (!error.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    state.SetLabel(label);
    state.counters["fps"] = fps;
    state.counters["frame_ms"] = 1000.0 / fps;
}

} // namespace benchscene
