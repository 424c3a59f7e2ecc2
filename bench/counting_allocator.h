#pragma once

// An allocator that counts what goes through one memory category's allocator on its way to the
// allocator it stands in front of: the benches check a frame allocates nothing with it.

#include "engine/core/memory/allocator.h"

#include <benchmark/benchmark.h>

#include <array>
#include <memory>

namespace bench_support {

class CountingAllocator final : public DvAllocator {
public:
    explicit CountingAllocator(DvAllocator* inner) : mpInner(inner) {}
    void* allocateEx(u32 size, u32 alignment, u32 classId, u32 reserved) override {
        ++mCount;
        return mpInner->allocateEx(size, alignment, classId, reserved);
    }
    void* allocateObject(u32 size, u32 alignment, u32 classId) override {
        ++mCount;
        return mpInner->allocateObject(size, alignment, classId);
    }
    void* allocate(u32 size, u32 alignment) override {
        ++mCount;
        return mpInner->allocate(size, alignment);
    }
    void free(void* p) override { mpInner->free(p); }
    u32 getSize(void* p) override { return mpInner->getSize(p); }
    bool ownsBlock(const void* p) const override { return mpInner->ownsBlock(p); }

    DvAllocator* mpInner;
    u64 mCount = 0;
};

// A counter in front of every memory category's allocator while it lives: what the timed loop
// allocates is count() once it has run.
class CountingScope {
public:
    static constexpr u32 kCategories = 64;
    CountingScope() {
        // All made before any is installed: their own allocations are not counted.
        for (u32 c = 0; c < kCategories; ++c)
            mCounters[c] = std::make_unique<CountingAllocator>(allocatorTableEntry(c));
        for (u32 c = 0; c < kCategories; ++c)
            setAllocatorTableEntry(c, mCounters[c].get());
    }
    ~CountingScope() {
        for (u32 c = 0; c < kCategories; ++c)
            setAllocatorTableEntry(c, mCounters[c]->mpInner);
    }
    CountingScope(const CountingScope&) = delete;
    CountingScope& operator=(const CountingScope&) = delete;

    u64 count() const {
        u64 total = 0;
        for (const auto& counter : mCounters)
            total += counter->mCount;
        return total;
    }

private:
    std::array<std::unique_ptr<CountingAllocator>, kCategories> mCounters;
};

// The timed loop of `state`, one `step` an iteration, with a counter in place: what the loop
// allocated goes to the "allocations" counter and is returned.
template <class Step> u64 runCountingAllocations(benchmark::State& state, Step step) {
    u64 allocations = 0;
    {
        const CountingScope counting;
        for (auto _ : state) {
            step();
            benchmark::ClobberMemory();
        }
        allocations = counting.count();
    }
    state.counters["allocations"] = static_cast<double>(allocations);
    return allocations;
}

} // namespace bench_support
