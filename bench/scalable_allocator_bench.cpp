// The scalable heap against the C heap: batches of allocations freed in scrambled order, small
// blocks, large blocks and a mix, on one thread and on eight sharing one heap. The plain runs take
// the heap's path without thread caches. A thread repeats its batch, so its sizes come again; the
// "Varied" mix takes each batch from 64 of them instead, so the sizes of its large blocks rarely
// repeat from one batch to the next. In "HandedOn" each thread frees the batch the next thread
// made: in a heap this large a thread's small blocks come from pages of its own, and a block freed
// on another thread goes back to its owner.
#include "engine/core/memory/scalable_allocator.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <barrier>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <random>
#include <vector>

namespace {

constexpr u32 kBatch = 256;

enum class Mix { Small, Large, Mixed, Varied };

constexpr u32 kVariedBatches = 64;

// The sizes and free order of one batch, the same for both heaps.
struct Workload {
    std::vector<u32> sizes;
    std::vector<u32> freeOrder;
};

Workload makeWorkload(Mix mix, u32 seed) {
    std::mt19937 random(seed);
    Workload work;
    for (u32 i = 0; i < kBatch; ++i) {
        bool large = mix == Mix::Large || (mix != Mix::Small && random() % 10 == 0);
        work.sizes.push_back(large ? 4096 + random() % 61440 : 8 + random() % 248);
        work.freeOrder.push_back(i);
    }
    std::shuffle(work.freeOrder.begin(), work.freeOrder.end(), random);
    return work;
}

// One heap shared by every thread of a run, as the engine shares its heaps; the plain one has no
// thread caches, every request going to the managers.
DvScalableAllocator& sharedHeap() {
    static DvScalableAllocator* heap = [] {
        auto* created = new DvScalableAllocator();
        created->initEx("Bench", 0, 0x10000000, 6, 6, 8);
        return created;
    }();
    return *heap;
}

DvScalableAllocator& sharedPlainHeap() {
    static DvScalableAllocator* heap = [] {
        auto* created = new DvScalableAllocator();
        created->setThreadCacheEnabled(false);
        created->initEx("BenchPlain", 0, 0x10000000, 6, 6, 8);
        return created;
    }();
    return *heap;
}

template <class Allocate, class Free>
void runBatches(benchmark::State& state, Mix mix, Allocate allocate, Free release) {
    u32 seed = 1000 + static_cast<u32>(state.thread_index());
    std::vector<Workload> works;
    for (u32 i = 0; i < (mix == Mix::Varied ? kVariedBatches : 1); ++i)
        works.push_back(makeWorkload(mix, seed + 100 * i));
    std::vector<void*> blocks(kBatch);
    size_t batch = 0;
    for (auto _ : state) {
        const Workload& work = works[batch++ % works.size()];
        for (u32 i = 0; i < kBatch; ++i) {
            blocks[i] = allocate(work.sizes[i]);
            benchmark::DoNotOptimize(blocks[i]);
            if (blocks[i] != nullptr)
                static_cast<char*>(blocks[i])[0] = 1; // touch it, as a caller would
        }
        for (u32 index : work.freeOrder)
            release(blocks[index]);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

void scalable(benchmark::State& state, Mix mix, DvScalableAllocator& heap = sharedHeap()) {
    runBatches(
        state, mix, [&](u32 size) { return heap.allocate(size, 16); }, [&](void* p) { heap.free(p); });
}

void cHeap(benchmark::State& state, Mix mix) {
    runBatches(
        state, mix, [](u32 size) { return std::malloc(size); }, [](void* p) { std::free(p); });
}

// Each thread makes a batch of small blocks, then frees the batch of the thread after it; the
// threads meet before each half, so no block is freed before it is made.
template <class Allocate, class Free>
void runHandedOn(benchmark::State& state, Allocate allocate, Free release) {
    struct Shared {
        std::unique_ptr<std::barrier<>> meet;
        std::vector<std::vector<void*>> batches;
    };
    static Shared shared;
    static std::mutex setUp;
    const auto threads = static_cast<u32>(state.threads());
    const auto me = static_cast<u32>(state.thread_index());
    if (me == 0) {
        std::lock_guard<std::mutex> lock(setUp);
        shared.meet = std::make_unique<std::barrier<>>(threads);
        shared.batches.assign(threads, std::vector<void*>(kBatch));
    }
    Workload work = makeWorkload(Mix::Small, 1000 + me);
    // The threads start the loop together: the set-up above is done by then.
    for (auto _ : state) {
        std::vector<void*>& mine = shared.batches[me];
        for (u32 i = 0; i < kBatch; ++i) {
            mine[i] = allocate(work.sizes[i]);
            if (mine[i] != nullptr)
                static_cast<char*>(mine[i])[0] = 1;
        }
        shared.meet->arrive_and_wait();
        for (u32 index : work.freeOrder)
            release(shared.batches[(me + 1) % threads][index]);
        shared.meet->arrive_and_wait();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

void BM_ScalableSmall(benchmark::State& state) {
    scalable(state, Mix::Small);
}
void BM_CHeapSmall(benchmark::State& state) {
    cHeap(state, Mix::Small);
}
void BM_ScalableLarge(benchmark::State& state) {
    scalable(state, Mix::Large);
}
void BM_CHeapLarge(benchmark::State& state) {
    cHeap(state, Mix::Large);
}
void BM_ScalableMixed(benchmark::State& state) {
    scalable(state, Mix::Mixed);
}
void BM_CHeapMixed(benchmark::State& state) {
    cHeap(state, Mix::Mixed);
}
void BM_ScalableVaried(benchmark::State& state) {
    scalable(state, Mix::Varied);
}
void BM_CHeapVaried(benchmark::State& state) {
    cHeap(state, Mix::Varied);
}
void BM_ScalableHandedOn(benchmark::State& state) {
    DvScalableAllocator& heap = sharedHeap();
    runHandedOn(
        state, [&](u32 size) { return heap.allocate(size, 16); }, [&](void* p) { heap.free(p); });
}
void BM_CHeapHandedOn(benchmark::State& state) {
    runHandedOn(
        state, [](u32 size) { return std::malloc(size); }, [](void* p) { std::free(p); });
}
void BM_ScalablePlainSmall(benchmark::State& state) {
    scalable(state, Mix::Small, sharedPlainHeap());
}
void BM_ScalablePlainMixed(benchmark::State& state) {
    scalable(state, Mix::Mixed, sharedPlainHeap());
}

} // namespace

BENCHMARK(BM_ScalableSmall)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_CHeapSmall)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_ScalableLarge)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_CHeapLarge)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_ScalableMixed)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_CHeapMixed)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_ScalableVaried)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_CHeapVaried)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_ScalableHandedOn)->Threads(2)->Threads(8)->UseRealTime();
BENCHMARK(BM_CHeapHandedOn)->Threads(2)->Threads(8)->UseRealTime();
BENCHMARK(BM_ScalablePlainSmall)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_ScalablePlainMixed)->Threads(1)->Threads(8)->UseRealTime();

BENCHMARK_MAIN();
