// One engine frame of the game as `game` runs it headless under gamerun: the game's main system
// with every system, the game area with the board running on the default data and its picture
// through the display unit, the platform system on in-process peers (a ready one-station
// cabinet, a shell link, an online service) with its overlay as it shows then (the online badge),
// and each picture leaving the device as the game's run record takes it: copied when a shot is
// due (one every 5 s, as gamerun asks; the writer encodes it off the frame) and handed to the
// window's picture slot of the window system the game runs on. Arguments: hd 0: 640 x 480, 1
// (Resolution 1): 1280 x 768; fight 0: the board's first second, 1: a round in play (a coin and
// side 0's start, the computer on side 1); shots 0: the game run without --shots, 1: with them.
//
// The frame is held to the game's: the device's counts of a frame (draws, clears, copies) in the
// benchmark must be those the game's own frame log shows most often over 900 frames with the
// board running, the game run once for the program per resolution through gamerun; the game's
// mean frame time over them is the counter game_ms. The fight's counts are shown, not held.
// With shots, shot_ms is the mean frame that took one, neighbour_ms the frames around them and
// shot_ratio_max the worst shot frame against its own neighbours. p50_ms, p99_ms and max_ms are
// over the frames without a shot.
// Goals: a median of 4 ms and 8 ms; the fight's 99th percentile 2.5 ms at 640 x 480 and 6 ms at
// 1280 x 768 (9 ms on two cores), its worst frame 10 ms; a shot frame at 1280 x 768 at most 1.5
// times its neighbours.

#include "bench/in_process_cabinet.h"
#include "engine/app/shell/app_shell.h"
#include "engine/app/unit/area.h"
#include "engine/render/execution/render_system.h"
#include "game/program/base/address_space.h"
#include "game/program/base/host_link.h"
#include "game/program/base/player_fields.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/players/player_record.h"
#include "game/shell/class_registration.h"
#include "game/shell/game_area.h"
#include "game/shell/game_run_record.h"
#include "game/shell/skeleton_main.h"
#include "port/gpu/gpu_device.h"
#include "port/window/window_system.h"
#include "tests/support/scoped_current_folder.h"
#include "tests/support/scoped_env.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using port::gpu::FrameCounts;

// The game's frames compared: 900 from the one its board has run as long in as the benchmark's
// had before it measures; the game is stopped after them, or ends at `kFrameLimit`.
constexpr u32 kBoardFramesFirst = 60;
constexpr u32 kComparedFrames = 900;
constexpr u32 kFrameLimit = 20000;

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
// with its simulators, headless and fast, once for the program per resolution, over the frames
// from the one its board has run `kBoardFramesFirst` frames in (as the benchmark's before it
// measures) to `kComparedFrames` after it; then gamerun is stopped. At 640 x 480 the frames run
// far faster than the loading, so the board starts later in frames than at 1280 x 768: a fixed
// frame range would miss it. `frameMs` is the real frame's mean time over the window. False, with
// the reason, when the game did not show its frames.
struct GameFrames {
    bool ok = false;
    FrameCounts counts;
    double frameMs = 0;
    std::string error;
};

const GameFrames& gameFrames(s32 resolution) {
    static std::map<s32, GameFrames> known;
    if (auto it = known.find(resolution); it != known.end())
        return it->second;
    const fs::path run = fs::temp_directory_path() / ("game_frame_bench_game" + std::to_string(resolution));
    const std::string gamerun = BENCH_GAMERUN;
    const std::string shell = "Resolution=" + std::to_string(resolution);
    const std::string frames = std::to_string(kFrameLimit);
    std::vector<std::string> args = {gamerun, "--run",    run.string(), "--shell",     shell,
                                     "--",    "--frames", frames,       "--frame-log", "--fast"};
    GameFrames result;
    std::map<std::array<u32, 3>, u32> seen;
    u32 compared = 0;
    // A loaded machine now and then fails the game's I/O bus, which ends the game early: another
    // run then.
    for (u32 attempt = 0; attempt < 3 && compared < kComparedFrames; ++attempt) {
        seen.clear();
        compared = 0;
        int out[2];
        if (pipe(out) != 0)
            break;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, out[1], 2);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        posix_spawn_file_actions_addclose(&actions, out[1]);
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = -1;
        const int spawned = posix_spawn(&pid, gamerun.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        if (spawned != 0) {
            close(out[0]);
            break;
        }
        FILE* lines = fdopen(out[0], "r");
        if (lines == nullptr) {
            close(out[0]);
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
            break;
        }
        char line[1024];
        u32 firstFrame = 0;
        std::chrono::steady_clock::time_point firstAt;
        bool stopped = false;
        while (std::fgets(line, sizeof line, lines) != nullptr) {
            if (stopped)
                continue; // drained until gamerun has ended
            // "frame N load L boards B ... draws D clears C copies K"
            std::istringstream fields(line);
            std::string word, load, boardsWord, clears, copies;
            u32 frame = 0, state = 0, boards = 0;
            if (!(fields >> word >> frame >> load >> state >> boardsWord >> boards) || word != "frame" ||
                boardsWord != "boards" || boards < kBoardFramesFirst)
                continue;
            if (compared == 0) {
                firstFrame = frame;
                firstAt = std::chrono::steady_clock::now();
            }
            std::array<u32, 3> counts{};
            while (fields >> word)
                if (word == "draws") {
                    if (fields >> counts[0] >> clears >> counts[1] >> copies >> counts[2])
                        ++seen[counts];
                    break;
                }
            ++compared;
            if (compared > kComparedFrames) {
                const double ms =
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - firstAt)
                        .count();
                result.frameMs = ms / (frame - firstFrame);
                kill(pid, SIGTERM);
                stopped = true;
            }
        }
        fclose(lines);
        waitpid(pid, nullptr, 0);
    }
    result.ok = compared > kComparedFrames && mostOften(seen, result.counts);
    if (!result.ok)
        result.error = "the game run through gamerun showed no " + std::to_string(kComparedFrames) +
                       " frames of its running board in its first " + std::to_string(kFrameLimit) + " frames";
    return known[resolution] = result;
}

// The per-frame times of a run, each marked when the run's record took a shot in it: a shot
// frame against the frames around it, which take none.
struct ShotFrames {
    std::vector<double> ms;
    std::vector<bool> shot;

    void add(double frameMs, bool tookShot) {
        ms.push_back(frameMs);
        shot.push_back(tookShot);
    }
    // Over the shot frames: their mean, the mean of their neighbours (up to 4 frames on either
    // side without a shot) and the worst shot frame against its own neighbours.
    void report(benchmark::State& state) const {
        double shotSum = 0, neighbourSum = 0, worst = 0;
        u32 shots = 0, neighbours = 0;
        for (size_t i = 0; i < ms.size(); ++i) {
            if (!shot[i])
                continue;
            double sum = 0;
            u32 count = 0;
            for (size_t j = i >= 4 ? i - 4 : 0; j < std::min(ms.size(), i + 5); ++j)
                if (!shot[j]) {
                    sum += ms[j];
                    ++count;
                }
            if (count == 0)
                continue;
            ++shots;
            shotSum += ms[i];
            neighbourSum += sum;
            neighbours += count;
            worst = std::max(worst, ms[i] / (sum / count));
        }
        state.counters["shots"] = shots;
        if (shots == 0)
            return;
        state.counters["shot_ms"] = shotSum / shots;
        state.counters["neighbour_ms"] = neighbourSum / neighbours;
        state.counters["shot_ratio_max"] = worst;
    }
    // The frame times' median, 99th percentile and worst (ms) over the frames without a shot.
    void percentiles(benchmark::State& state) const {
        std::vector<double> plain;
        for (size_t i = 0; i < ms.size(); ++i)
            if (!shot[i])
                plain.push_back(ms[i]);
        if (plain.empty())
            return;
        std::sort(plain.begin(), plain.end());
        const auto at = [&](double q) {
            return plain[static_cast<size_t>(q * static_cast<double>(plain.size() - 1))];
        };
        state.counters["p50_ms"] = at(0.5);
        state.counters["p99_ms"] = at(0.99);
        state.counters["max_ms"] = plain.back();
    }
};

// The fight: a coin and side 0's start as a player puts them in (the I/O board's raw start bit),
// then no input: the computer takes side 1 and the round starts by itself a few thousand board
// frames on. In the fight once both records hold their vitality, and a second into it; false
// when it does not come.
constexpr u32 kRawStart = 0x8000;
constexpr u32 kFightWaitFrames = 12000;

bool fighting() {
    for (u32 n = 0; n < 2; ++n) {
        const board::BoardAddress r = board::playerRecord(n);
        if (board::read8(r + board::PlayerField::kActive) == 0 ||
            static_cast<s16>(board::read16(r + board::PlayerField::kVitality)) <= 0)
            return false;
    }
    return true;
}

template <class Frame> bool reachFight(FakeCabinetIo& io, Frame& frame) {
    io.coins[0][0] += 1;
    u32 frames = 0;
    // Start pressed a few frames at a time until side 0's record is taken in: the flow reads the
    // press, not the held button.
    for (;
         frames < kFightWaitFrames && board::read8(board::playerRecord(0) + board::PlayerField::kActive) == 0;
         ++frames) {
        io.words[0] = frames % 40 < 6 ? kRawStart : 0;
        frame();
    }
    io.words[0] = 0;
    for (; frames < kFightWaitFrames && !fighting(); ++frames)
        frame();
    for (u32 k = 0; k < 60 && fighting(); ++k)
        frame();
    return fighting();
}

// Args: resolution (0: 640 x 480, 1: 1280 x 768); scene (0: the board's first second, 1: a fight);
// shots (0: the game run without --shots, 1: a shot every 5 s, as gamerun asks).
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
    const bool fight = state.range(1) != 0;
    const bool shotsOn = state.range(2) != 0;
    const GameFrames& real = gameFrames(resolution);
    if (!real.ok) {
        state.SkipWithError(real.error.c_str());
        return;
    }
    const FrameCounts& game = real.counts;
    ScopedCurrentFolder current(runFolder());
    ScopedEnv audio("AUDIO_OUTPUT", "null");
    const s32 savedResolution = Resolution;
    Resolution = resolution;

    // The peers, in process.
    InProcessCabinet cabinet;
    FakeCabinetIo& io = cabinet.io;

    // The pictures go where the game's run record sends them: the screenshots' folder and the
    // window system `game` runs on (headless: SDL's off-screen windows).
    const fs::path shots = fs::temp_directory_path() / "game_frame_bench_shots";
    std::error_code ignoredError;
    fs::remove_all(shots, ignoredError);
    fs::create_directories(shots, ignoredError);
    const GameRunRecordOptions savedRecord = gameRunRecord();
    GameRunRecordOptions record;
    if (shotsOn)
        record.shotsFolder = shots.string();
    record.shotEverySeconds = 5;
    setGameRunRecord(record);
    const std::unique_ptr<port::WindowSystem> windows = port::createWindowSystem();

    {
        auto main = std::make_unique<sSkeletonMain>();
        port::gpu::Device* device = main->mpRender->getDevice();
        attachGameRunRecord(device, windows.get());
        // Without the record the pictures still reach the window, as the render system hands
        // them to the application's window system (the benchmark has no application).
        std::unique_ptr<port::gpu::PresentSink> windowSink;
        if (!shotsOn && device != nullptr) {
            windowSink = port::gpu::createWindowPresentSink(*windows);
            device->setPresentSink(windowSink.get());
        }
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
        std::string why;
        if (aGame::spCurrent == nullptr || aGame::spCurrent->boardFrames() < kBoardFramesFirst ||
            device == nullptr)
            why = "the game area did not start its board";
        else if (fight && !reachFight(io, frame))
            why = "the board did not reach a fight";
        if (!why.empty()) {
            state.SkipWithError(why.c_str());
        } else {
            state.SetLabel(std::string(resolution != 0 ? "1280x768" : "640x480") + (fight ? " fight" : "") +
                           (shotsOn ? " shots" : ""));
            std::map<std::array<u32, 3>, u32> seen;
            ShotFrames times;
            u64 shotsBefore = gameRunRecordShots();
            for (auto _ : state) {
                const auto start = std::chrono::steady_clock::now();
                frame();
                const double ms =
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                        .count();
                const u64 shotsNow = gameRunRecordShots();
                times.add(ms, shotsNow != shotsBefore);
                shotsBefore = shotsNow;
                tally(seen, device->presentedFrameCounts());
            }
            state.SetItemsProcessed(state.iterations());
            FrameCounts ours;
            mostOften(seen, ours);
            state.counters["draws"] = ours.draws;
            state.counters["clears"] = ours.clears;
            state.counters["copies"] = ours.copies;
            // The game's own frame over its compared frames, beside the benchmark's (ms).
            state.counters["game_ms"] = real.frameMs;
            times.percentiles(state);
            if (shotsOn) {
                times.report(state);
                state.counters["dropped"] = static_cast<double>(gameRunRecordShotsDropped());
            }
            if (fight)
                state.counters["fight_state"] =
                    board::read16(board::workRamGlobal(board::WorkRamGlobals::kFightState));
            // A frame that draws less than the game's would make the figure look better than it is
            // (the fight is held to the counts of the game's first frames only where they agree).
            if (!fight && !(ours == game)) {
                const std::string mismatch = "the frame is not the game's: " + countsText(ours) +
                                             " against the game's " + countsText(game);
                state.SkipWithError(mismatch.c_str());
            }
        }
        detachGameRunRecord(device);
        if (windowSink != nullptr)
            device->setPresentSink(nullptr);
    }
    std::string ignored;
    finishGameRunRecord(ignored);
    setGameRunRecord(savedRecord);
    Resolution = savedResolution;
}
BENCHMARK(GameFrame)
    ->ArgNames({"hd", "fight", "shots"})
    ->ArgsProduct({{0, 1}, {0}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3.0)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);
// The fight takes a minute or two of frames to reach: one run of fixed length, several shots long.
BENCHMARK(GameFrame)
    ->ArgNames({"hd", "fight", "shots"})
    ->ArgsProduct({{0, 1}, {1}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(6000);

} // namespace

BENCHMARK_MAIN();
