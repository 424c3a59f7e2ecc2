#include "engine/collision/collision_array_base.h"

#include "engine/core/memory/allocator.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

// Hands out blocks of the C heap and remembers what it served and took back.
class RecordingAllocator final : public DvAllocator {
public:
    void* allocateEx(u32 size, u32 alignment, u32, u32) override { return allocate(size, alignment); }
    void* allocateObject(u32 size, u32 alignment, u32) override { return allocate(size, alignment); }
    void* allocate(u32 size, u32 alignment) override {
        void* p = std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
        allocated.push_back(p);
        return p;
    }
    void free(void* p) override {
        freed.push_back(p);
        std::free(p);
    }
    u32 getSize(void*) override { return 0; }
    std::vector<void*> allocated;
    std::vector<void*> freed;
};

// A growable array of the family, as the collision system's arrays derive from the base.
class CountArray : public CollisionArrayBase {
public:
    ~CountArray() override { release(); }
    void release() override {
        ++releases;
        mCount = 0;
        mCapacity = 0;
    }
    int releases = 0;
    unsigned mCount = 3;
    unsigned mCapacity = 4;
};

// Points the COLLISION entry at its own allocator and puts the old entry back.
class CollisionArrayBaseTest : public testing::Test {
protected:
    void SetUp() override {
        mSaved = allocatorTableEntry(kMemCollision);
        setAllocatorTableEntry(kMemCollision, &first);
    }
    void TearDown() override { setAllocatorTableEntry(kMemCollision, mSaved); }

    RecordingAllocator first, second;

private:
    DvAllocator* mSaved = nullptr;
};

} // namespace

TEST_F(CollisionArrayBaseTest, TheBaseReleaseAndDestructorChangeNothingOfTheirOwn) {
    CountArray array;
    array.CollisionArrayBase::release();
    EXPECT_EQ(array.mCount, 3u);
    EXPECT_EQ(array.mCapacity, 4u);
    EXPECT_EQ(array.releases, 0);
    CollisionArrayBase& base = array;
    base.release(); // the derived array's own release
    EXPECT_EQ(array.releases, 1);
    EXPECT_EQ(array.mCount, 0u);
}

TEST_F(CollisionArrayBaseTest, ComesFromAndGoesBackToTheCollisionCategoryAsTheTableNamesIt) {
    CollisionArrayBase* array = new CountArray();
    ASSERT_NE(array, nullptr);
    ASSERT_EQ(first.allocated.size(), 1u);
    EXPECT_EQ(first.allocated[0], array);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(array) % 16, 0u);

    // The entry is read at the delete: a heap installed in between gets the block.
    setAllocatorTableEntry(kMemCollision, &second);
    void* block = array;
    delete array;
    EXPECT_TRUE(first.freed.empty());
    ASSERT_EQ(second.freed.size(), 1u);
    EXPECT_EQ(second.freed[0], block);
}
