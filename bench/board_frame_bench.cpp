// One board frame after the boot: the task dispatcher, the vertical blank, the renderer, the
// object-list latch and the sound hardware, as boardrun runs it.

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

#include <sys/resource.h>

namespace {

void quietLog(port::LogLevel, const char*, const char*, void*) {}

// Voluntary context switches of the whole process so far: the task hand-over's sleeps.
f64 contextSwitches() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<f64>(usage.ru_nvcsw);
}

// Time the dispatcher spends waiting for the tasks it hands control to: each task thread's wake-up,
// its game code and the hand-back. Only the game main thread waits with the dispatcher's index.
f64 gDispatcherWaitNs = 0;
void timedWait(s32 index) {
    if (index >= 0) {
        board::hostWaitTask(index);
        return;
    }
    const auto start = std::chrono::steady_clock::now();
    board::hostWaitTask(index);
    gDispatcherWaitNs +=
        std::chrono::duration<f64, std::nano>(std::chrono::steady_clock::now() - start).count();
}

// Boots and times single frames from the attract task on.
void timeFrames(benchmark::State& state) {
    board::TaskHostCallbacks callbacks = board::kTaskHostCallbacks;
    callbacks.wait = &timedWait;
    board::BoardHarness harness;
    harness.boot(callbacks);
    harness.runFrames(12); // past the boot modes: the attract task runs from here on
    const f64 switchesBefore = contextSwitches();
    gDispatcherWaitNs = 0;
    for (auto _ : state)
        harness.runFrames(1);
    state.SetItemsProcessed(state.iterations());
    state.counters["switches"] =
        benchmark::Counter(contextSwitches() - switchesBefore, benchmark::Counter::kAvgIterations);
    state.counters["dispatchWaitNs"] =
        benchmark::Counter(gDispatcherWaitNs, benchmark::Counter::kAvgIterations);
}

// The real frame: the default graphics banks, the generated samples and sound program, the sound
// hardware under the driver (its output dropped).
void runRealFrames(benchmark::State& state) {
    port::setLogSink(&quietLog, nullptr);
    board::BoardRunImages images;
    images.samples = smplgen::buildToneImage();
    images.soundProgram = sprggen::buildSoundProgramImage();
    images.sound = true;
    board::BoardRunSet set;
    if (std::string error; set.install(std::move(images), error))
        timeFrames(state);
    else
        state.SkipWithError(error.c_str());
    port::setLogSink(nullptr, nullptr);
}

void BoardFrame(benchmark::State& state) {
    runRealFrames(state);
}
BENCHMARK(BoardFrame);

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
