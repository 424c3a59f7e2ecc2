// Building and dropping property lists, as every save, load and copy does: entries come from the
// pool (no heap block each, and no lock while a thread reuses the entries it gave back). Lists of a
// typical object's size stay in the static page; the large ones take pages of 1024 once and then
// reuse them, passing through the pool's shared list; several threads build lists at once.
#include "engine/core/classes/core_classes.h"
#include "engine/core/reflection/property_list.h"

#include <benchmark/benchmark.h>

namespace {

struct Fields {
    u32 values[64] = {};
};

void buildAndDrop(benchmark::State& state) {
    const u32 entries = static_cast<u32>(state.range(0));
    Fields fields;
    for (auto _ : state) {
        DvPropertyList list;
        for (u32 i = 0; i < entries; ++i)
            list.append(DvProperty(nullptr, "mValue", PropertyType::U32, 0, &fields.values[i % 64]));
        benchmark::DoNotOptimize(list.newest());
    }
    state.SetItemsProcessed(state.iterations() * entries);
}

void lookUpByName(benchmark::State& state) {
    static const char* const kNames[8] = {"mA", "mB", "mC", "mD", "mE", "mF", "mG", "mH"};
    Fields fields;
    DvPropertyList list;
    for (u32 i = 0; i < 64; ++i)
        list.append(DvProperty(nullptr, kNames[i % 8], PropertyType::U32, 0, &fields.values[i]));
    u32 i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(list.find(PropertyType::U32, kNames[i++ % 8]));
}

} // namespace

BENCHMARK(buildAndDrop)->Arg(16)->Arg(64)->Arg(10000);
// Measured in real time, so items a second count every thread's entries over the wall clock: the
// figure that says whether four threads get more done than one (CPU time would add the threads up).
BENCHMARK(buildAndDrop)->Arg(64)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(lookUpByName);

int main(int argc, char** argv) {
    registerCoreClasses();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
