// The primitive system's group draw: 10,000 quads recorded into one group, then sorted, batched and
// logged on one recorder (most of the time goes to the recorder stand-in, which copies its whole
// switch and parameter state into the log with every draw). Then the same quads spread over the 16 lists and
// drawn in four parts, with the main system's job threads drawing the slices (4 threads) or the caller alone
// (1).
#include "engine/app/shell/app_classes.h"
#include "engine/app/shell/main_system.h"
#include "engine/app/tests/primitive_test_support.h"
#include "engine/core/classes/core_classes.h"
#include "engine/render/draw/draw_context.h"
#include "engine/view/primitive_system.h"
#include "engine/view/view_classes.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

namespace {

constexpr u32 kQuads = 10000;

// Quads as triangle strips of 4 vertices at random depths, over a few materials and blend modes
// (`mixed`) or all of one material, as the particles of one effect would be.
std::vector<PrimRecord> makeQuads(PrimTestRecords& records, bool mixed) {
    std::mt19937 random(7);
    std::vector<PrimRecord> quads;
    quads.reserve(kQuads);
    for (u32 i = 0; i < kQuads; ++i) {
        PrimTestShape shape;
        shape.type = 2;
        shape.vertices = 4;
        shape.blend = mixed ? random() % 3 : 0;
        shape.material = mixed ? (random() % 4) << 3 : 0; // the sampler-state bits
        shape.depth = random() % 32768;
        quads.push_back(records.make(shape, i));
    }
    return quads;
}

void primitiveGroupOneList(benchmark::State& state) {
    registerCoreClasses();
    registerAppClasses();
    registerViewClasses();
    sPrimitive prim;
    prim.mDrawPrimitive = state.range(1) != 0;
    TestDrawSource source;
    givePrimBlendStates(source, prim);
    TestDrawContext recorder;
    cDraw& ctx = *recorder.draw;
    PrimTestRecords records;
    const std::vector<PrimRecord> quads = makeQuads(records, state.range(0) != 0);
    u64 draws = 0;
    for (auto _ : state) {
        source.rewind();
        ctx.setup(recorder.keys.data(), static_cast<u32>(recorder.keys.size()));
        ctx.setViewport(0, 0, 1280, 720);
        prim.preUpdate();
        prim.pushGroup(&ctx, nullptr, false, 1);
        prim.list(0)->appendCommands(quads.data(), kQuads);
        prim.drawGroup(&ctx, nullptr, 0);
        draws += ctx.mTagNum;
    }
    state.counters["draws/iteration"] = static_cast<double>(draws) / static_cast<double>(state.iterations());
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kQuads);
}
// Arguments: materials (1 mixed, 0 one) and drawing (1 the strips are written and recorded, 0 the
// batches set their state only, which leaves the recorder's records out of the figure).
BENCHMARK(primitiveGroupOneList)
    ->Args({1, 1})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({0, 0})
    ->Unit(benchmark::kMicrosecond);

void primitiveGroupFourParts(benchmark::State& state) {
    registerCoreClasses();
    registerAppClasses();
    registerViewClasses();
    const u32 threads = static_cast<u32>(state.range(0));
    sMain main;
    main.mCPULogicalProcessorNum = 16;
    main.setJobThreadNum(threads);
    main.move();
    sPrimitive prim;
    prim.mDrawPrimitive = state.range(1) != 0;
    TestDrawSource source;
    givePrimBlendStates(source, prim);
    TestDrawContext recorder(1u << 18); // room for every quad in the four sub-contexts' shares
    cDraw& ctx = *recorder.draw;
    auto sub = std::make_unique<cDraw[]>(4);
    cDraw* subs[4] = {&sub[0], &sub[1], &sub[2], &sub[3]};
    PrimTestRecords records;
    const std::vector<PrimRecord> quads = makeQuads(records, true);
    cPrim* lists[sPrimitive::kListCount];
    for (u32 i = 0; i < sPrimitive::kListCount; ++i)
        lists[i] = prim.list(i);
    const u32 perList = kQuads / sPrimitive::kListCount;
    for (auto _ : state) {
        source.rewind();
        ctx.setup(recorder.keys.data(), static_cast<u32>(recorder.keys.size()));
        ctx.setViewport(0, 0, 1280, 720);
        ctx.splitContexts(sub.get(), 4);
        prim.preUpdate();
        prim.tagManager()->distribute(lists, sPrimitive::kListCount);
        prim.pushGroup(&ctx, nullptr, true, 1);
        for (u32 i = 0; i < sPrimitive::kListCount; ++i)
            lists[i]->appendCommands(quads.data() + i * perList, perList);
        prim.drawGroup(&ctx, subs, 4);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * perList * sPrimitive::kListCount);
}
// Arguments: job threads, and drawing as above.
BENCHMARK(primitiveGroupFourParts)
    ->Args({1, 1})
    ->Args({4, 1})
    ->Args({1, 0})
    ->Args({4, 0})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
