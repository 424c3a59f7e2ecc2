// The game program's hottest helpers: compares on every branch, work-RAM accesses through the
// address space, and computed jumps.
#include "game/program/base/address_space.h"
#include "game/program/base/flag_helpers.h"
#include "game/program/base/routine_table.h"

#include <benchmark/benchmark.h>

using namespace board;

namespace {

// Needs gCpu.A5 set beforehand, since the counter word is addressed from it. The cast wraps the
// count from 0xFFFF to 0.
void stepCounter() {
    write16(gCpu.A5 + 0x10, static_cast<u16>(read16(gCpu.A5 + 0x10) + 1));
}

constexpr Routine kRows[] = {&stepCounter, &doNothing, &stepCounter, nullptr};
constexpr RoutineTable kTable{kRows};

void compareAndBranch(benchmark::State& state) {
    u32 taken = 0;
    u32 value = 0;
    for (auto _ : state) {
        cmpByteFlags(0x40, value++);
        if (gCpu.flagResult < 0) {
            ++taken;
        }
        // Sees the value already incremented by the byte compare above, so the first pass compares
        // 1 here and 0 there.
        cmpLongFlags(0x12345678, value);
        if (gCpu.flagCarry < 0) {
            ++taken;
        }
    }
    benchmark::DoNotOptimize(taken);
}
BENCHMARK(compareAndBranch);

void workRamReadModifyWrite(benchmark::State& state) {
    gCpu.A5 = kA5Address;
    u32 i = 0;
    for (auto _ : state) {
        // Sweeps 1024 consecutive words, from A5 - 0x4000 (i = 0) to A5 - 0x3802 (i = 1023), then
        // starts over. The negative offset relies on unsigned wrap-around in the addition.
        const BoardAddress a = gCpu.A5 + static_cast<u32>(-0x4000 + static_cast<s32>((i++ & 0x3FF) * 2));
        write16(a, static_cast<u16>(read16(a) + 3));
        write8(gCpu.A5 + 0x81, static_cast<u8>(read8(gCpu.A5 + 0x81) + 1));
    }
    benchmark::DoNotOptimize(gBoardMemory.bytes[0x8081]);
}
BENCHMARK(workRamReadModifyWrite);

void routineTableJump(benchmark::State& state) {
    gCpu.A5 = kA5Address;
    s32 index = 0;
    for (auto _ : state) {
        kTable.jump(index);
        // Gives 0, 2, 4, 6 and then 0 again, as 8 & 6 is 0.
        index = (index + 2) & 6;
    }
}
BENCHMARK(routineTableJump);

void callThroughHandle(benchmark::State& state) {
    gCpu.A5 = kA5Address;
    const RoutineHandle handle = routineHandle(&stepCounter);
    // Kept clear of the word at A5 + 0x10 that stepCounter rewrites, so each pass reloads the same
    // handle.
    write32(gCpu.A5 + 0x200, handle);
    for (auto _ : state) {
        callRoutine(read32(gCpu.A5 + 0x200));
    }
}
BENCHMARK(callThroughHandle);

} // namespace

BENCHMARK_MAIN();
