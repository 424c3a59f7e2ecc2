// The processor the game takes while nobody plays: its engine frame run as game_frame_bench runs it
// (the game's main system with every system, the board on the default data, the platform system on
// in-process peers, each picture kept for the screenshots and handed to the window's picture
// slot), here presented at the display's 60 refreshes a second as `game` presents without --fast.
// From the board's first second on, 10 s of frames; the counter cpu_share is the process's
// processor time over the wall time (1.0: one processor busy the whole time). Argument 0:
// 640 x 480, 1 (Resolution 1): 1280 x 768.
// Goal: at most 0.10 on 4 processors (taskset -c 0-3).

#include "bench/in_process_cabinet.h"
#include "engine/app/shell/app_shell.h"
#include "engine/app/unit/area.h"
#include "engine/render/execution/render_system.h"
#include "game/program/base/host_link.h"
#include "game/shell/class_registration.h"
#include "game/shell/game_area.h"
#include "game/shell/game_run_record.h"
#include "game/shell/skeleton_main.h"
#include "port/gpu/display_clock.h"
#include "port/gpu/gpu_device.h"
#include "port/window/window_system.h"
#include "tests/support/scoped_current_folder.h"
#include "tests/support/scoped_env.h"

#include <benchmark/benchmark.h>

#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

constexpr u32 kBoardFramesFirst = 60;
constexpr u32 kPacedFrames = 600; // 10 s at 60 a second
// The name the device gives its raster workers.
const std::string kRasterThread = "gpu raster";

// The run folder gamerun writes, once for the program.
const std::string& runFolder() {
    static const std::string folder = [] {
        const fs::path path = fs::temp_directory_path() / "gpu_workers_bench";
        const std::string command =
            "'" + std::string(BENCH_GAMERUN) + "' --data-only --run '" + path.string() + "' > /dev/null";
        return std::system(command.c_str()) == 0 ? path.string() : std::string();
    }();
    return folder;
}

// The processor time of this process's threads named `name` (the device's raster workers), in
// seconds.
double threadSeconds(const std::string& name) {
    double seconds = 0;
    const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
    std::error_code failure;
    for (const fs::directory_entry& task : fs::directory_iterator("/proc/self/task", failure)) {
        std::ifstream file(task.path() / "stat");
        const std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        // "tid (name) state ..." with utime and stime the 14th and 15th fields.
        const size_t open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos ||
            stat.compare(open + 1, close - open - 1, name) != 0)
            continue;
        std::istringstream fields(stat.substr(close + 2));
        std::string skipped;
        for (int i = 0; i < 11; ++i)
            fields >> skipped;
        double user = 0, system = 0;
        if (fields >> user >> system)
            seconds += (user + system) / tick;
    }
    return seconds;
}

double processSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void IdleAttract(benchmark::State& state) {
    static const bool registered = [] {
        registerAllClasses();
        return true;
    }();
    benchmark::DoNotOptimize(registered);
    if (runFolder().empty()) {
        state.SkipWithError("gamerun --data-only did not write the run folder");
        return;
    }
    const s32 resolution = static_cast<s32>(state.range(0));
    ScopedCurrentFolder current(runFolder());
    ScopedEnv audio("AUDIO_OUTPUT", "null");
    const s32 savedResolution = Resolution;
    Resolution = resolution;
    const bool savedPacing = port::gpu::presentPacing();

    // The peers, in process.
    InProcessCabinet cabinet;

    // The pictures go where the game's run record sends them.
    const fs::path shots = fs::temp_directory_path() / "gpu_workers_bench_shots";
    std::error_code ignoredError;
    fs::remove_all(shots, ignoredError);
    fs::create_directories(shots, ignoredError);
    const GameRunRecordOptions savedRecord = gameRunRecord();
    GameRunRecordOptions record;
    record.shotsFolder = shots.string();
    record.shotEverySeconds = 5;
    setGameRunRecord(record);
    const std::unique_ptr<port::WindowSystem> windows = port::createWindowSystem();

    {
        auto main = std::make_unique<sSkeletonMain>();
        port::gpu::Device* device = main->mpRender->getDevice();
        attachGameRunRecord(device, windows.get());
        auto frame = [&main] {
            main->mpRender->applyDisplayChanges();
            main->move();
        };
        // Loading as fast as it goes, then the board's first second.
        port::gpu::setPresentPacing(false);
        for (u32 frames = 0; frames < 3000; ++frames) {
            frame();
            if (aGame::spCurrent != nullptr && aGame::spCurrent->boardFrames() >= kBoardFramesFirst)
                break;
        }
        if (aGame::spCurrent == nullptr || aGame::spCurrent->boardFrames() < kBoardFramesFirst ||
            device == nullptr) {
            state.SkipWithError("the game area did not start its board");
        } else {
            state.SetLabel(resolution != 0 ? "1280x768" : "640x480");
            port::gpu::setPresentPacing(true);
            // A frame to meet the display clock first.
            frame();
            double cpu = 0, raster = 0, wall = 0;
            for (auto _ : state) {
                const double cpuStart = processSeconds(), rasterStart = threadSeconds(kRasterThread);
                const auto wallStart = std::chrono::steady_clock::now();
                for (u32 i = 0; i < kPacedFrames; ++i)
                    frame();
                wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
                cpu += processSeconds() - cpuStart;
                raster += threadSeconds(kRasterThread) - rasterStart;
            }
            state.counters["cpu_share"] = wall > 0 ? cpu / wall : 0;
            // The device's raster workers alone (the caller's share of each draw is not in it).
            state.counters["workers_share"] = wall > 0 ? raster / wall : 0;
            state.counters["fps"] =
                wall > 0 ? kPacedFrames * static_cast<double>(state.iterations()) / wall : 0;
        }
        detachGameRunRecord(device);
    }
    std::string ignored;
    finishGameRunRecord(ignored);
    setGameRunRecord(savedRecord);
    port::gpu::setPresentPacing(savedPacing);
    Resolution = savedResolution;
}
BENCHMARK(IdleAttract)->Arg(0)->Arg(1)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
