// One board frame after the boot: the task dispatcher, the vertical blank, the renderer, the
// object-list latch and the sound hardware, as boardrun runs it.

#include "game/program/base/address_space.h"
#include "game/program/base/board_memory.h"
#include "game/program/flow/play/game_options.h"
#include "game/shell/board_harness.h"
#include "game/shell/board_images.h"
#include "game/shell/hand_over_semaphore.h"
#include "game/shell/task_threads.h"
#include "port/sys/log.h"
#include "tools/smplgen/tone_image.h"
#include "tools/sprggen/sound_program_image.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include <sys/resource.h>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_START_INSTRUMENTATION
#define CALLGRIND_STOP_INSTRUMENTATION
#define CALLGRIND_TOGGLE_COLLECT
#define CALLGRIND_DUMP_STATS_AT(name) static_cast<void>(name)
#endif

namespace {

void quietLog(port::LogLevel, const char*, const char*, void*) {}

// Voluntary context switches of the whole process so far: the task hand-over's sleeps.
f64 contextSwitches() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<f64>(usage.ru_nvcsw);
}

// Processor time of all the process's threads so far, in nanoseconds: the game main thread's and
// the task threads' (their spins included).
f64 processCpuNs() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto ns = [](const timeval& t) {
        return static_cast<f64>(t.tv_sec) * 1e9 + static_cast<f64>(t.tv_usec) * 1e3;
    };
    return ns(usage.ru_utime) + ns(usage.ru_stime);
}

// Time the dispatcher spends waiting for the tasks it hands control to: each task thread's wake-up,
// its game code and the hand-back. Only the game main thread waits with the dispatcher's index.
f64 gDispatcherWaitNs = 0;
f64 gDispatcherWaits = 0;
void timedWait(s32 index) {
    if (index >= 0) {
        board::hostWaitTask(index);
        return;
    }
    const auto start = std::chrono::steady_clock::now();
    gDispatcherWaits += 1;
    board::hostWaitTask(index);
    gDispatcherWaitNs +=
        std::chrono::duration<f64, std::nano>(std::chrono::steady_clock::now() - start).count();
}

// How far the board runs before the timing starts.
enum class Start { Attract, Round };

// A coin in the attract cycle and side 0's start, then frames until the fight (sub-mode 4, match
// state 6, round state 6: the select and pre-match screens use the same state words) with the
// timer setting that holds, so the round never ends however long the timing runs. False when the
// round never came.
bool runToARound(board::BoardHarness& harness) {
    constexpr u32 kCoinFrame = 2000, kStartPlayer1 = 0x08;
    const std::vector<board::InputScriptLine> script = {
        {kCoinFrame, 0, 0, 1, 0}, {kCoinFrame + 10, kStartPlayer1, 0}, {kCoinFrame + 16, 0, 0}};
    harness.runFrames(kCoinFrame + 16, script);
    const auto word = [](u32 offset) { return board::read16(board::workRamGlobal(offset)); };
    for (u32 i = 0; i < 9000; ++i) {
        if (word(0x04) == 4 && word(0x08) == 6 && word(0x0C) == 6)
            return true;
        harness.runFrames(1);
    }
    return false;
}

// The timed frames alone: under callgrind (valgrind --tool=callgrind --collect-atstart=no
// --instr-atstart=no) only they are counted, the boot left out, one profile a run. The task fibers' stack
// switches defeat a function toggle.
void runTimedFrames(benchmark::State& state, board::BoardHarness& harness) {
    CALLGRIND_START_INSTRUMENTATION;
    CALLGRIND_TOGGLE_COLLECT;
    for (auto _ : state)
        harness.runFrames(1);
    CALLGRIND_TOGGLE_COLLECT;
    CALLGRIND_STOP_INSTRUMENTATION;
    // One profile a run, named by its frame count.
    const std::string frames = std::to_string(state.iterations()) + " frames";
    CALLGRIND_DUMP_STATS_AT(frames.c_str());
}

// Boots and times single frames from the attract task on, or from a running round on.
void timeFrames(benchmark::State& state, Start start = Start::Attract) {
    board::TaskHostCallbacks callbacks = board::kTaskHostCallbacks;
    callbacks.wait = &timedWait;
    const board::GameOptionVariables options = board::gGameOptionVariables;
    if (start == Start::Round)
        board::gGameOptionVariables.gameWords[2] = 4; // the round timer holds
    board::BoardHarness harness;
    harness.boot(callbacks);
    harness.runFrames(12); // past the boot modes: the attract task runs from here on
    if (start == Start::Round && !runToARound(harness)) {
        board::gGameOptionVariables = options;
        state.SkipWithError("no round began");
        return;
    }
    const f64 switchesBefore = contextSwitches();
    const f64 cpuBefore = processCpuNs();
    gDispatcherWaitNs = 0;
    gDispatcherWaits = 0;
    runTimedFrames(state, harness);
    state.SetItemsProcessed(state.iterations());
    state.counters["switches"] =
        benchmark::Counter(contextSwitches() - switchesBefore, benchmark::Counter::kAvgIterations);
    state.counters["dispatchWaitNs"] =
        benchmark::Counter(gDispatcherWaitNs, benchmark::Counter::kAvgIterations);
    state.counters["allThreadsCpuNs"] =
        benchmark::Counter(processCpuNs() - cpuBefore, benchmark::Counter::kAvgIterations);
    state.counters["handOvers"] = benchmark::Counter(gDispatcherWaits, benchmark::Counter::kAvgIterations);
    board::gGameOptionVariables = options;
}

// The real frame: the default graphics banks, the generated samples and sound program, the sound
// hardware under the driver (its output dropped).
void runRealFrames(benchmark::State& state, Start start = Start::Attract) {
    port::setLogSink(&quietLog, nullptr);
    board::BoardRunImages images;
    images.samples = smplgen::buildToneImage();
    images.soundProgram = sprggen::buildSoundProgramImage();
    images.sound = true;
    board::BoardRunSet set;
    if (std::string error; set.install(std::move(images), error))
        timeFrames(state, start);
    else
        state.SkipWithError(error.c_str());
    port::setLogSink(nullptr, nullptr);
}

void BoardFrame(benchmark::State& state) {
    runRealFrames(state);
}
BENCHMARK(BoardFrame);

// The real frame in a running round: the in-game task, the round sequence and the fight's stand-ins.
void BoardFrameInARound(benchmark::State& state) {
    runRealFrames(state, Start::Round);
}
BENCHMARK(BoardFrameInARound);
// The same frames, a fixed 600 of them: what an instruction counter compares between builds.
BENCHMARK(BoardFrameInARound)->Name("BoardFrameInARound/600Frames")->Iterations(600);

// The real frame with the plain hand-over: every wait sleeps at once.
void BoardFramePlainHandOver(benchmark::State& state) {
    const u32 spin = board::handOverSpinMicroseconds();
    board::setHandOverSpinMicroseconds(0);
    runRealFrames(state);
    board::setHandOverSpinMicroseconds(spin);
}
BENCHMARK(BoardFramePlainHandOver);

// For comparison: no graphics banks mapped (every tile draws nothing) and no sound hardware.
void BoardFrameWithoutBanksOrSound(benchmark::State& state) {
    port::setLogSink(&quietLog, nullptr);
    board::unmapGraphicsBanks();
    timeFrames(state);
    port::setLogSink(nullptr, nullptr);
}
BENCHMARK(BoardFrameWithoutBanksOrSound);

} // namespace

BENCHMARK_MAIN();
