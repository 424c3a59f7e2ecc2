// One engine frame of the game as `game` runs it headless under gamerun: the game's main system
// with every system, the game area with the board running on the default data and its picture
// through the display unit, the platform system on in-process peers (a ready one-station
// cabinet, a shell link, an online service) with its overlay as it shows then (the online badge),
// and each picture leaving the device as the game's run record takes it: kept for the
// screenshots (one every 5 s, as gamerun asks) and handed to the window's picture slot of the
// window system the game runs on. Argument 0: 640 x 480, 1 (Resolution 1): 1280 x 768.
//
// The frame is held to the game's: the device's counts of a frame (draws, clears, copies) in the
// benchmark must be those the game's own frame log shows most often over its frames 300-1200
// with the board running, the game run once for the program per resolution through gamerun.
// Goals: a median of 4 ms and 8 ms.

#include "engine/app/shell/app_shell.h"
#include "engine/app/unit/area.h"
#include "engine/render/execution/render_system.h"
#include "game/program/base/host_link.h"
#include "game/shell/class_registration.h"
#include "game/shell/game_area.h"
#include "game/shell/game_run_record.h"
#include "game/shell/skeleton_main.h"
#include "platform/arcade/system/tests/varika_fakes.h"
#include "port/gpu/gpu_device.h"
#include "port/window/window_system.h"
#include "tests/support/scoped_current_folder.h"
#include "tests/support/scoped_env.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using port::gpu::FrameCounts;

// The game's frames compared: those from 300 to 1200 (the frames its frame time is taken over)
// once its board has run as long as the benchmark's had before it measures.
constexpr u32 kFirstComparedFrame = 300;
constexpr u32 kLastComparedFrame = 1200;
constexpr u32 kBoardFramesFirst = 60;

std::string quoted(const std::string& text) {
    return "'" + text + "'";
}

// The run folder gamerun writes, once for the program.
const std::string& runFolder() {
    static const std::string folder = [] {
        const fs::path path = fs::temp_directory_path() / "game_frame_bench";
        const std::string command =
            quoted(BENCH_GAMERUN) + " --data-only --run " + quoted(path.string()) + " > /dev/null";
        return std::system(command.c_str()) == 0 ? path.string() : std::string();
    }();
    return folder;
}

std::string countsText(const FrameCounts& c) {
    return "draws " + std::to_string(c.draws) + " clears " + std::to_string(c.clears) + " copies " +
           std::to_string(c.copies);
}

// The counts seen most often; false when none were seen.
bool mostOften(const std::map<std::array<u32, 3>, u32>& seen, FrameCounts& out) {
    u32 best = 0;
    for (const auto& [counts, times] : seen)
        if (times > best) {
            best = times;
            out = FrameCounts{counts[0], counts[1], counts[2]};
        }
    return best != 0;
}

void tally(std::map<std::array<u32, 3>, u32>& seen, const FrameCounts& c) {
    ++seen[{c.draws, c.clears, c.copies}];
}

// The game's own frame at `resolution`, as its frame log counts it: `game` run through gamerun
// with its simulators, headless and fast, once for the program per resolution. False, with the
// reason, when the game did not show its frames.
bool gameFrameCounts(s32 resolution, FrameCounts& out, std::string& error) {
    static std::map<s32, std::pair<bool, std::pair<FrameCounts, std::string>>> known;
    if (auto it = known.find(resolution); it != known.end()) {
        out = it->second.second.first;
        error = it->second.second.second;
        return it->second.first;
    }
    const fs::path run = fs::temp_directory_path() / ("game_frame_bench_game" + std::to_string(resolution));
    const std::string command = quoted(BENCH_GAMERUN) + " --run " + quoted(run.string()) +
                                " --shell Resolution=" + std::to_string(resolution) + " -- --frames " +
                                std::to_string(kLastComparedFrame) + " --frame-log --fast < /dev/null 2>&1";
    std::map<std::array<u32, 3>, u32> seen;
    // A loaded machine now and then fails the game's I/O bus, which ends the game early: another
    // run then.
    for (u32 attempt = 0; attempt < 3 && seen.empty(); ++attempt) {
        FILE* pipe = popen(command.c_str(), "r");
        if (pipe == nullptr)
            break;
        char line[1024];
        while (std::fgets(line, sizeof line, pipe) != nullptr) {
            // "frame N load L boards B ... draws D clears C copies K"
            std::istringstream fields(line);
            std::string word, load, boardsWord, clears, copies;
            u32 frame = 0, state = 0, boards = 0;
            if (!(fields >> word >> frame >> load >> state >> boardsWord >> boards) || word != "frame" ||
                boardsWord != "boards" || frame < kFirstComparedFrame || boards < kBoardFramesFirst)
                continue;
            std::array<u32, 3> counts{};
            while (fields >> word)
                if (word == "draws") {
                    if (fields >> counts[0] >> clears >> counts[1] >> copies >> counts[2])
                        ++seen[counts];
                    break;
                }
        }
        pclose(pipe);
    }
    const bool ok = mostOften(seen, out);
    if (!ok)
        error = "the game run through gamerun showed no frame of its running board from frame " +
                std::to_string(kFirstComparedFrame) + " to " + std::to_string(kLastComparedFrame);
    known[resolution] = {ok, {out, error}};
    return ok;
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
    const s32 resolution = static_cast<s32>(state.range(0));
    FrameCounts game;
    std::string gameError;
    if (!gameFrameCounts(resolution, game, gameError)) {
        state.SkipWithError(gameError.c_str());
        return;
    }
    ScopedCurrentFolder current(runFolder());
    ScopedEnv audio("AUDIO_OUTPUT", "null");
    const s32 savedResolution = Resolution;
    Resolution = resolution;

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

    // The pictures go where the game's run record sends them: the screenshots' folder and the
    // window system `game` runs on (headless: SDL's off-screen windows).
    const fs::path shots = fs::temp_directory_path() / "game_frame_bench_shots";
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
        // What the application's game thread does before each move: the display set-up (the
        // first one makes the back buffer and the scene's targets).
        auto frame = [&main] {
            main->mpRender->applyDisplayChanges();
            main->move();
        };
        // Loading, then the board's first second.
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
            std::map<std::array<u32, 3>, u32> seen;
            for (auto _ : state) {
                frame();
                tally(seen, device->presentedFrameCounts());
            }
            state.SetItemsProcessed(state.iterations());
            FrameCounts ours;
            mostOften(seen, ours);
            state.counters["draws"] = ours.draws;
            state.counters["clears"] = ours.clears;
            state.counters["copies"] = ours.copies;
            // A frame that draws less than the game's would make the figure look better than it is.
            if (!(ours == game)) {
                const std::string why = "the frame is not the game's: " + countsText(ours) +
                                        " against the game's " + countsText(game);
                state.SkipWithError(why.c_str());
            }
        }
        detachGameRunRecord(device);
    }
    std::string ignored;
    finishGameRunRecord(ignored);
    setGameRunRecord(savedRecord);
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
