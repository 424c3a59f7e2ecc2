// One board frame (task dispatcher, vertical blank) on the default data, after the boot.

#include "game/shell/board_driver.h"
#include "game/shell/board_harness.h"
#include "port/sys/log.h"

#include <benchmark/benchmark.h>

namespace {

void quietLog(port::LogLevel, const char*, const char*, void*) {}

void BoardFrame(benchmark::State& state) {
    port::setLogSink(&quietLog, nullptr);
    board::BoardHarness harness;
    harness.boot();
    harness.runFrames(12); // past the boot modes: the attract task runs from here on
    for (auto _ : state)
        harness.runFrames(1);
    state.SetItemsProcessed(state.iterations());
    port::setLogSink(nullptr, nullptr);
}
BENCHMARK(BoardFrame);

} // namespace

BENCHMARK_MAIN();
