#pragma once

#include "engine/core/classes/object.h"
#include "engine/core/containers/dv_array.h"
#include "engine/core/memory/allocator.h"
#include "engine/core/tests/recording_allocator.h"

#include <gtest/gtest.h>

#include <vector>

// A reflected element that records its destruction, so tests can see what a container deletes.
class CtElement : public DvObject {
    DV_DECLARE_CLASS(CtElement)
public:
    CtElement() = default;
    explicit CtElement(int id) : mId(id) {}
    ~CtElement() override { sDestroyed.push_back(mId); }

    int mId = 0;
    // The ids of destroyed elements, in the order of destruction.
    static std::vector<int> sDestroyed;
};

// Registers the test classes once.
void registerContainerTestClasses();

// DvArray's record in the ARRAY category with a recording allocator behind it, so every buffer and
// map node of the test is seen; element destructions are recorded from a clean start.
class ContainerMemory : public testing::Test {
protected:
    ContainerMemory() : mSavedCategory(DvArray::sDTI.category()), mEntry(kMemArray, &arrayMemory) {
        registerContainerTestClasses();
        DvArray::sDTI.setCategory(kMemArray);
        CtElement::sDestroyed.clear();
    }
    ~ContainerMemory() override { DvArray::sDTI.setCategory(mSavedCategory); }

    // Blocks of the recording allocator not freed yet.
    size_t liveBlocks() const { return arrayMemory.live.size(); }

    RecordingAllocator arrayMemory;

private:
    u32 mSavedCategory;
    ScopedAllocatorEntry mEntry;
};
