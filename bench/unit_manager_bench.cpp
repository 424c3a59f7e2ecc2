// One frame of the unit manager (move, prepare-draw, late move) over 10,000 units spread over 32
// move lines, on the caller alone: lines flagged serial call the units directly, lines flagged
// parallel queue them as jobs that the serial stand-in of the main system runs on the caller.
// Then the same frame with the main system's clock and its job threads sharing the queued lines,
// with these units and with units that do more work per move (in 32 lines and in 4).
#include "engine/app/shell/app_classes.h"
#include "engine/app/shell/main_system.h"
#include "engine/app/unit/unit.h"
#include "engine/app/unit/unit_manager.h"
#include "engine/core/classes/core_classes.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

constexpr u32 kUnits = 10000;
constexpr u32 kLines = 32;

// A little work per pass, so the pass cost is not all call overhead.
class BenchUnit : public cUnit {
public:
    void move() override { mPosition += mVelocity * mDeltaTime; }
    void prepareDraw() override { mVisible = mPosition > -1000.0f && mPosition < 1000.0f; }
    void lateMove() override { mVelocity = mVisible ? mVelocity : -mVelocity; }

    f32 mPosition = 0.0f;
    f32 mVelocity = 0.5f;
    bool mVisible = true;
};

// A unit whose move and late move are some hundred nanoseconds of arithmetic, as a unit that
// steps a small simulation would be: the frame where the job threads have work to share.
class HeavyBenchUnit : public BenchUnit {
public:
    void move() override { mPosition = step(mPosition); }
    void lateMove() override { mVelocity = step(mVelocity); }

private:
    f32 step(f32 value) const {
        for (int i = 0; i < 64; ++i)
            value = value * 0.999f + mDeltaTime * 0.001f;
        return value;
    }
};

void unitManagerFrame(benchmark::State& state) {
    registerCoreClasses();
    registerAppClasses();
    const bool queued = state.range(0) != 0;
    sUnit manager(kLines, 64);
    for (u32 line = 0; line < kLines; ++line)
        manager.getLine(line).setParallel(queued);
    for (u32 i = 0; i < kUnits; ++i)
        manager.add(i % kLines, new BenchUnit());
    for (auto _ : state) {
        manager.move();
        manager.prepareDraw();
        manager.lateMove();
    }
    state.SetItemsProcessed(state.iterations() * kUnits);
    state.SetLabel(queued ? "lines queue jobs" : "lines call directly");
}

BENCHMARK(unitManagerFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The same frame with Move cleared on every unit: the three passes still walk every line and look
// at every unit, but no unit code runs and no job is queued. The walks are the caller's alone (each
// line's units are met in order, and a line's steps run before the next line is walked), so this is
// the part of the frame no number of job threads shortens.
void unitManagerWalks(benchmark::State& state) {
    registerCoreClasses();
    registerAppClasses();
    sUnit manager(kLines, 64);
    for (u32 i = 0; i < kUnits; ++i) {
        auto* unit = new BenchUnit();
        unit->setMove(false);
        manager.add(i % kLines, unit);
    }
    for (auto _ : state) {
        manager.move();
        manager.prepareDraw();
        manager.lateMove();
    }
    state.SetItemsProcessed(state.iterations() * kUnits);
}

BENCHMARK(unitManagerWalks)->Unit(benchmark::kMicrosecond);

// The argument is the wanted thread count (the caller included), cut to the machine's processors.
template <class Unit, u32 Lines = kLines> void mainSystemFrameOf(benchmark::State& state) {
    registerCoreClasses();
    registerAppClasses();
    sMain main;
    main.mMaxFps = 1.0e9f; // no pacing: the frame's own work is measured
    main.setFrameWait(false);
    main.setJobThreadNum(static_cast<u32>(state.range(0)));
    sUnit manager(Lines, 64);
    for (u32 line = 0; line < Lines; ++line)
        manager.getLine(line).setParallel(true);
    for (u32 i = 0; i < kUnits; ++i)
        manager.add(i % Lines, new Unit());
    for (auto _ : state) {
        main.move();
        manager.move();
        manager.prepareDraw();
        manager.lateMove();
    }
    state.SetItemsProcessed(state.iterations() * kUnits);
    state.SetLabel(std::to_string(main.getThreadCount()) + " threads");
}

void mainSystemFrame(benchmark::State& state) {
    mainSystemFrameOf<BenchUnit>(state);
}
void mainSystemFrameHeavyUnits(benchmark::State& state) {
    mainSystemFrameOf<HeavyBenchUnit>(state);
}
// The same units in 4 lines: runs of 2,500 jobs instead of about 312, so what the threads gain
// is not lost to the per-run costs (the caller's walk of a line, the hand-out, the last chunk).
void mainSystemFrameHeavyUnitsFourLines(benchmark::State& state) {
    mainSystemFrameOf<HeavyBenchUnit, 4>(state);
}

BENCHMARK(mainSystemFrame)->Arg(1)->Arg(4)->Arg(8)->Arg(16)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(mainSystemFrameHeavyUnits)->Arg(1)->Arg(4)->Arg(8)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(mainSystemFrameHeavyUnitsFourLines)
    ->Arg(1)
    ->Arg(4)
    ->Arg(8)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
