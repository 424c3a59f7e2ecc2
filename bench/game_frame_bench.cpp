// One engine frame of the game as `game` runs it headless: the game's main system with every
// system, the game area with the board running on the default data, the platform system on
// in-process peers (a ready one-station cabinet, a shell link, an online service). Argument 0:
// 640 x 480, 1 (Resolution 1): 1280 x 768. Goals: a median of 5 ms and 10 ms.

#include "engine/app/shell/app_shell.h"
#include "engine/app/unit/area.h"
#include "engine/render/execution/render_system.h"
#include "game/program/base/host_link.h"
#include "game/shell/class_registration.h"
#include "game/shell/game_area.h"
#include "game/shell/skeleton_main.h"
#include "platform/arcade/system/tests/varika_fakes.h"
#include "port/gpu/kept_picture_sink.h"
#include "tests/support/scoped_current_folder.h"
#include "tests/support/scoped_env.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace {

namespace fs = std::filesystem;

// The run folder gamerun writes, once for the program.
const std::string& runFolder() {
    static const std::string folder = [] {
        const fs::path path = fs::temp_directory_path() / "game_frame_bench";
        const std::string command =
            std::string("'") + BENCH_GAMERUN + "' --data-only --run '" + path.string() + "' > /dev/null";
        return std::system(command.c_str()) == 0 ? path.string() : std::string();
    }();
    return folder;
}

void GameFrame(benchmark::State& state) {
    static const bool registered = [] {
        registerAllClasses();
        return true;
    }();
    benchmark::DoNotOptimize(registered);
    if (runFolder().empty()) {
        state.SkipWithError("gamerun --data-only did not write the run folder");
        return;
    }
    ScopedCurrentFolder current(runFolder());
    ScopedEnv audio("AUDIO_OUTPUT", "null");
    const s32 savedResolution = Resolution;
    Resolution = static_cast<s32>(state.range(0));

    // The peers, in process.
    FakeCabinetIo io;
    FakeShellLink::State shell;
    FakeService::State service;
    service.noService = false;
    service.onlineState = kOnlineReady;
    const VarikaPorts savedPorts = varikaPorts();
    VarikaPorts& ports = varikaPorts();
    ports.createIo = [&io]() -> IQelIO* { return &io; };
    ports.createLink = [&shell]() -> std::unique_ptr<VarikaShellLink> {
        return std::make_unique<FakeShellLink>(shell);
    };
    ports.createService = [&service](IQelIO*, const SystemSetting&,
                                     const GameSetting&) -> std::unique_ptr<VarikaService> {
        return std::make_unique<FakeService>(service);
    };
    ports.startSaveStore = [] { return false; };
    ports.stopSaveStore = [] {};
    ports.requestExit = [] {};

    {
        auto main = std::make_unique<sSkeletonMain>();
        // Each picture leaves the device as the window's copy takes it in `game`.
        port::gpu::KeptPictureSink picture;
        if (main->mpRender->getDevice() != nullptr)
            main->mpRender->getDevice()->setPresentSink(&picture);
        // What the application's game thread does before each move: the display set-up (the
        // first one makes the back buffer and the scene's targets).
        auto frame = [&main] {
            main->mpRender->applyDisplayChanges();
            main->move();
        };
        // Loading, then the board's first second.
        for (u32 frames = 0; frames < 3000; ++frames) {
            frame();
            if (aGame::spCurrent != nullptr && aGame::spCurrent->boardFrames() >= 60)
                break;
        }
        if (aGame::spCurrent == nullptr || aGame::spCurrent->boardFrames() < 60) {
            state.SkipWithError("the game area did not start its board");
        } else {
            state.SetLabel(Resolution != 0 ? "1280x768" : "640x480");
            for (auto _ : state)
                frame();
            state.SetItemsProcessed(state.iterations());
        }
        if (main->mpRender->getDevice() != nullptr)
            main->mpRender->getDevice()->setPresentSink(nullptr);
    }
    varikaPorts() = savedPorts;
    board::gBoardHostLink = {};
    board::gBoardHostFlags = {};
    Resolution = savedResolution;
}
BENCHMARK(GameFrame)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3.0)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

} // namespace

BENCHMARK_MAIN();
