#pragma once

#include "engine/core/memory/allocator.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

// An allocator over the C heap that records every call and can be told to fail. Tests install it in
// the allocator table with ScopedAllocatorEntry.
class RecordingAllocator final : public DvAllocator {
public:
    enum class Entry { Plain, Object, Ex };
    struct Call {
        Entry entry;
        u32 size;
        u32 alignment;
        u32 classId;
        void* result;
    };

    RecordingAllocator() { init("Recording", 0, 0, 0); }
    ~RecordingAllocator() override {
        for (void* p : live)
            std::free(p);
    }

    void* allocateEx(u32 size, u32 alignment, u32 classId, u32) override {
        return take(Entry::Ex, size, alignment, classId);
    }
    void* allocateObject(u32 size, u32 alignment, u32 classId) override {
        return take(Entry::Object, size, alignment, classId);
    }
    void* allocate(u32 size, u32 alignment) override { return take(Entry::Plain, size, alignment, 0); }
    void free(void* p) override {
        if (!p)
            return;
        frees.push_back(p);
        auto it = std::find(live.begin(), live.end(), p);
        if (it != live.end()) {
            live.erase(it);
            std::free(p);
        }
    }
    u32 getSize(void*) override { return 0; }
    bool ownsBlock(const void* p) const override {
        return std::find(live.begin(), live.end(), p) != live.end();
    }

    // Allocation calls, in order, counting failed ones; the call with this index fails (-1: none).
    int failCall = -1;
    // Every allocation fails while set.
    bool failAll = false;
    std::vector<Call> calls;
    std::vector<void*> frees;
    std::vector<void*> live;

private:
    void* take(Entry entry, u32 size, u32 alignment, u32 classId) {
        const bool fail = failAll || static_cast<int>(calls.size()) == failCall;
        void* p = nullptr;
        if (!fail) {
            const u32 align = std::max<u32>(alignment, 16);
            p = std::aligned_alloc(align, (std::max<u32>(size, 1) + align - 1) / align * align);
            live.push_back(p);
        }
        calls.push_back(Call{entry, size, alignment, classId, p});
        return p;
    }
};

// Points one allocator-table entry at `allocator` for the scope.
class ScopedAllocatorEntry {
public:
    ScopedAllocatorEntry(u32 category, DvAllocator* allocator)
        : mCategory(category), mpPrevious(allocatorTableEntry(category)) {
        setAllocatorTableEntry(category, allocator);
    }
    ~ScopedAllocatorEntry() { setAllocatorTableEntry(mCategory, mpPrevious); }
    ScopedAllocatorEntry(const ScopedAllocatorEntry&) = delete;
    ScopedAllocatorEntry& operator=(const ScopedAllocatorEntry&) = delete;

private:
    u32 mCategory;
    DvAllocator* mpPrevious;
};

// Moves `record`'s class into `category` for the scope, with a recording allocator behind that
// category; the class's own category comes back at the end.
class ScopedRecordedClassMemory {
public:
    ScopedRecordedClassMemory(DvDTI& record, u32 category)
        : mRecord(record), mSavedCategory(record.category()), mEntry(category, &memory) {
        record.setCategory(category);
    }
    ~ScopedRecordedClassMemory() { mRecord.setCategory(mSavedCategory); }
    ScopedRecordedClassMemory(const ScopedRecordedClassMemory&) = delete;
    ScopedRecordedClassMemory& operator=(const ScopedRecordedClassMemory&) = delete;

    RecordingAllocator memory;

private:
    DvDTI& mRecord;
    u32 mSavedCategory;
    ScopedAllocatorEntry mEntry;
};
