#pragma once

// An allocator that counts what goes through one memory category's allocator on its way to the
// allocator it stands in front of: the benches check a frame allocates nothing with it.

#include "engine/core/memory/allocator.h"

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

} // namespace bench_support
