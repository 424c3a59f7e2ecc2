// The scalable heap against the C heap: batches of allocations freed in scrambled order, small
// blocks, large blocks and a mix, on one thread and on eight sharing one heap. The plain runs take
// the heap's path without thread caches. A thread repeats its batch, so its sizes come again; the
// "Varied" mix takes each batch from 64 of them instead, so the sizes of its large blocks rarely
// repeat from one batch to the next. In "HandedOn" each thread frees the batch the next thread
// made: in a heap this large a thread's small blocks come from pages of its own, and a block freed
// on another thread goes back to its owner.
//
// The "Random" runs interleave allocations and frees of random live blocks from a seeded sequence,
// so that free blocks of every size lie among live ones: "Large" takes 4-64 KiB a block, "Varied"
// one block in ten of those among small ones. The C heap runs first, then (when the bench was built
// with it) the other general allocator, then the scalable heap, whose counters give its speed over
// theirs in the same run (above 1 is faster).
#include "engine/core/memory/scalable_allocator.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <random>
#include <vector>

#if defined(BENCH_MIMALLOC_LIBRARY)
#include <dlfcn.h>
#endif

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

// ---- Random interleaving ----

constexpr u32 kLiveStart = 96;
constexpr u32 kLiveMost = 192;
constexpr u32 kRandomSteps = 16384;
// Steps a benchmark iteration takes; the sequence repeats.
constexpr u32 kWindow = 256;

// An allocation of `size` bytes (the new block goes last among the live ones), or, with size 0, a
// free of live block `slot` (the last live block takes its place).
struct Step {
    u32 size;
    u32 slot;
};

// The blocks made before the first step, and steps that end with as many live blocks as they began.
struct Interleaving {
    std::vector<u32> startSizes;
    std::vector<Step> steps;
};

Interleaving makeInterleaving(Mix mix, u32 seed) {
    std::mt19937 random(seed);
    auto size = [&]() -> u32 {
        bool large = mix == Mix::Large || (mix != Mix::Small && random() % 10 == 0);
        return large ? 4096 + random() % 61441 : 8 + random() % 248;
    };
    Interleaving run;
    for (u32 i = 0; i < kLiveStart; ++i)
        run.startSizes.push_back(size());
    u32 live = kLiveStart;
    while (run.steps.size() < kRandomSteps || live != kLiveStart) {
        bool allocate = run.steps.size() >= kRandomSteps
                            ? live < kLiveStart
                            : live == 0 || (live < kLiveMost && random() % 2 == 0);
        if (allocate) {
            run.steps.push_back(Step{size(), 0});
            ++live;
        } else {
            run.steps.push_back(Step{0, static_cast<u32>(random() % live)});
            --live;
        }
    }
    return run;
}

enum class Heap { CHeap, Other, Scalable };
constexpr u32 kMixes = 4;
constexpr u32 kThreadCounts = 2;

// Steps a second of each heap's last run, by mix and thread count (1 or 8), as thread 0 saw it.
std::atomic<double> gStepsPerSecond[3][kMixes][kThreadCounts];

std::atomic<double>& stepsPerSecond(Heap heap, Mix mix, const benchmark::State& state) {
    return gStepsPerSecond[static_cast<u32>(heap)][static_cast<u32>(mix)][state.threads() > 1 ? 1 : 0];
}

template <class Allocate, class Free>
void runInterleaved(benchmark::State& state, Mix mix, Heap heap, Allocate allocate, Free release) {
    Interleaving run = makeInterleaving(mix, 2000 + static_cast<u32>(state.thread_index()));
    std::vector<void*> live;
    live.reserve(kLiveMost);
    auto make = [&](u32 size) {
        void* p = allocate(size);
        benchmark::DoNotOptimize(p);
        if (p != nullptr)
            static_cast<char*>(p)[0] = 1;
        live.push_back(p);
    };
    for (u32 size : run.startSizes)
        make(size);
    size_t at = 0;
    bool started = false;
    std::chrono::steady_clock::time_point start;
    for (auto _ : state) {
        // The threads leave the start together: the clock starts at the first step.
        if (!started) {
            started = true;
            start = std::chrono::steady_clock::now();
        }
        for (u32 i = 0; i < kWindow; ++i) {
            const Step& step = run.steps[at];
            at = at + 1 == run.steps.size() ? 0 : at + 1;
            if (step.size != 0) {
                make(step.size);
            } else {
                release(live[step.slot]);
                live[step.slot] = live.back();
                live.pop_back();
            }
        }
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    for (void* p : live)
        release(p);
    state.SetItemsProcessed(state.iterations() * kWindow);
    if (state.thread_index() != 0 || seconds <= 0)
        return;
    double rate = static_cast<double>(state.iterations()) * kWindow / seconds;
    stepsPerSecond(heap, mix, state).store(rate);
    if (heap != Heap::Scalable)
        return;
    if (double cHeap = stepsPerSecond(Heap::CHeap, mix, state).load(); cHeap > 0)
        state.counters["vs_glibc"] = rate / cHeap;
    if (double other = stepsPerSecond(Heap::Other, mix, state).load(); other > 0)
        state.counters["vs_mimalloc"] = rate / other;
}

// A heap of each mix's own, so that the other runs leave it as its last run of that mix did.
DvScalableAllocator& randomHeap(Mix mix) {
    static DvScalableAllocator* heaps[kMixes] = {};
    static std::once_flag made[kMixes];
    auto index = static_cast<u32>(mix);
    std::call_once(made[index], [&] {
        heaps[index] = new DvScalableAllocator();
        heaps[index]->initEx("BenchRandom", 0, 0x10000000, 6, 6, 8);
    });
    return *heaps[index];
}

void randomScalable(benchmark::State& state, Mix mix) {
    DvScalableAllocator& heap = randomHeap(mix);
    runInterleaved(
        state, mix, Heap::Scalable, [&](u32 size) { return heap.allocate(size, 16); },
        [&](void* p) { heap.free(p); });
}

void randomCHeap(benchmark::State& state, Mix mix) {
    runInterleaved(
        state, mix, Heap::CHeap, [](u32 size) { return std::malloc(size); }, [](void* p) { std::free(p); });
}

#if defined(BENCH_MIMALLOC_LIBRARY)
// Loaded on its own, so that the C heap's malloc stays the C library's.
struct OtherHeap {
    void* (*allocate)(size_t) = nullptr;
    void (*release)(void*) = nullptr;
};

const OtherHeap& otherHeap() {
    static OtherHeap heap = [] {
        OtherHeap loaded;
        if (void* library = dlopen(BENCH_MIMALLOC_LIBRARY, RTLD_NOW | RTLD_LOCAL)) {
            loaded.allocate = reinterpret_cast<void* (*)(size_t)>(dlsym(library, "mi_malloc"));
            loaded.release = reinterpret_cast<void (*)(void*)>(dlsym(library, "mi_free"));
        }
        return loaded;
    }();
    return heap;
}

void randomOther(benchmark::State& state, Mix mix) {
    const OtherHeap& heap = otherHeap();
    if (heap.allocate == nullptr || heap.release == nullptr) {
        state.SkipWithError("mimalloc could not be loaded");
        return;
    }
    runInterleaved(
        state, mix, Heap::Other, [&](u32 size) { return heap.allocate(size); },
        [&](void* p) { heap.release(p); });
}
void BM_RandomMimallocLarge(benchmark::State& state) {
    randomOther(state, Mix::Large);
}
void BM_RandomMimallocVaried(benchmark::State& state) {
    randomOther(state, Mix::Varied);
}
#endif

void BM_RandomCHeapLarge(benchmark::State& state) {
    randomCHeap(state, Mix::Large);
}
void BM_RandomScalableLarge(benchmark::State& state) {
    randomScalable(state, Mix::Large);
}
void BM_RandomCHeapVaried(benchmark::State& state) {
    randomCHeap(state, Mix::Varied);
}
void BM_RandomScalableVaried(benchmark::State& state) {
    randomScalable(state, Mix::Varied);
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
// Each scalable run after the runs it is compared with.
BENCHMARK(BM_RandomCHeapLarge)->Threads(1)->Threads(8)->UseRealTime();
#if defined(BENCH_MIMALLOC_LIBRARY)
BENCHMARK(BM_RandomMimallocLarge)->Threads(1)->Threads(8)->UseRealTime();
#endif
BENCHMARK(BM_RandomScalableLarge)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_RandomCHeapVaried)->Threads(1)->Threads(8)->UseRealTime();
#if defined(BENCH_MIMALLOC_LIBRARY)
BENCHMARK(BM_RandomMimallocVaried)->Threads(1)->Threads(8)->UseRealTime();
#endif
BENCHMARK(BM_RandomScalableVaried)->Threads(1)->Threads(8)->UseRealTime();

BENCHMARK_MAIN();
