#include "engine/core/memory/allocator.h"
#include "engine/core/memory/scalable_allocator.h"
#include "port/sys/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <thread>

namespace {

// Allocates from the table during static initialisation of this file: the table and the static
// default allocator must already be usable, whatever order the initialisers run in.
struct EarlyBlock {
    EarlyBlock()
        : block(allocatorTableEntry(kMemGlobal)->allocate(24, 16)),
          registeredCount(registeredAllocatorCount()), firstRegistered(registeredAllocator(0)) {
        for (u32 i = 0; i < kAllocatorTableSize; ++i)
            tableAtDefault = tableAtDefault && allocatorTableEntry(i) == staticDefaultAllocator();
    }
    void* block;
    u32 registeredCount;
    DvAllocator* firstRegistered;
    bool tableAtDefault = true;
};
EarlyBlock gEarlyBlock;

// Puts every table entry back as it was, so each test starts from the same table.
class AllocatorTableTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (u32 i = 0; i < kAllocatorTableSize; ++i)
            mSaved[i] = allocatorTableEntry(i);
    }
    void TearDown() override {
        for (u32 i = 0; i < kAllocatorTableSize; ++i)
            setAllocatorTableEntry(i, mSaved[i]);
    }
    DvAllocator* mSaved[kAllocatorTableSize] = {};
};

// A scalable heap made the way the game's start-up makes one: in memory from the class allocator,
// so destroyAllocators can delete it.
DvScalableAllocator* createHeap(const char* name, u32 size, u32 granularityIndex, u32 managers) {
    void* memory = allocateWithClassAllocator(sizeof(DvScalableAllocator), 16);
    auto* heap = new (memory) DvScalableAllocator();
    heap->initEx(name, 0, size, 6, granularityIndex, managers);
    return heap;
}

} // namespace

TEST(MemoryCategories, StaticStateIsReadyBeforeAnyConstructor) {
    ASSERT_NE(gEarlyBlock.block, nullptr);
    EXPECT_TRUE(staticDefaultAllocator()->ownsBlock(gEarlyBlock.block));
    freeToOwner(allocatorTableEntry(kMemGlobal), gEarlyBlock.block);
    EXPECT_FALSE(staticDefaultAllocator()->ownsBlock(gEarlyBlock.block));

    DvAllocator* fallback = staticDefaultAllocator();
    EXPECT_STREQ(fallback->name(), "Default");
    EXPECT_EQ(fallback->heapType(), 0);
    EXPECT_EQ(fallback->attributes(), 0x46);
    EXPECT_EQ(fallback->listIndex(), 0u);
    EXPECT_EQ(gEarlyBlock.firstRegistered, fallback);
    EXPECT_EQ(gEarlyBlock.registeredCount, 1u);
    EXPECT_TRUE(gEarlyBlock.tableAtDefault);
}

TEST(MemoryCategories, NamesAtStartAndAfterRegistration) {
    static const char* const kNames[] = {
        "DEFAULT", "GLOBAL",  "STRING",    "ARRAY",    "COLLISION", "TEMPORARY", "DEVELOP",
        "UI",      "COLLADA", "UNDEFINED", "RESOURCE", "SYSTEM",    "UNIT",      "AREA",
        "SOUND",   "PHYSICS", "NETWORK",   "AI",       "EFFECT",    "GUI",       "INSTANCING"};
    EXPECT_EQ(categoryCount(), 10u);
    for (u32 i = 0; i < 10; ++i)
        EXPECT_STREQ(categoryName(i), kNames[i]) << i;
    EXPECT_STREQ(categoryName(10), "");

    registerMemoryCategoryNames();
    EXPECT_EQ(categoryCount(), 21u);
    for (u32 i = 0; i < 21; ++i)
        EXPECT_STREQ(categoryName(i), kNames[i]) << i;
}

TEST(MemoryCategories, LongNamesAreCutTo63AndBadIndexesIgnored) {
    std::string longName(100, 'x');
    longName[62] = 'E';
    setCategoryName(40, longName.c_str());
    EXPECT_EQ(std::strlen(categoryName(40)), 63u);
    EXPECT_EQ(categoryName(40)[62], 'E');

    setCategoryName(40, "SHORT");
    EXPECT_STREQ(categoryName(40), "SHORT");

    setCategoryName(64, "IGNORED");
    EXPECT_STREQ(categoryName(64), "");
    setCategoryName(40, "");
}

TEST(DefaultAllocator, AlignsKeepsTheTwoWordsAndCountsSizes) {
    DvDefaultAllocator allocator;
    allocator.init("Test", 0, 0, 0);
    void* p = allocator.allocate(100, 64);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 64, 0u);
    EXPECT_EQ(allocator.getSize(p), 100u);
    EXPECT_EQ(allocator.usedSize(), 100u);
    EXPECT_EQ(allocator.totalSize(), 100u);

    // The words in front: the raw C-heap pointer, then the requested size.
    uintptr_t raw;
    uintptr_t size;
    std::memcpy(&raw, static_cast<u8*>(p) - 2 * sizeof(uintptr_t), sizeof(raw));
    std::memcpy(&size, static_cast<u8*>(p) - sizeof(uintptr_t), sizeof(size));
    EXPECT_EQ(size, 100u);
    EXPECT_LE(raw + 2 * sizeof(uintptr_t), reinterpret_cast<uintptr_t>(p));
    EXPECT_GE(raw + 64 + 2 * sizeof(uintptr_t), reinterpret_cast<uintptr_t>(p));

    std::memset(p, 0xAB, 100);
    allocator.free(p);
    EXPECT_EQ(allocator.usedSize(), 0u);
    EXPECT_EQ(allocator.totalSize(), 0u);
    allocator.free(nullptr);
    EXPECT_EQ(allocator.getSize(nullptr), 0u);
}

TEST(DefaultAllocator, AlignmentTable) {
    struct Case {
        u32 size;
        u32 alignment;
        bool valid;
    };
    const Case cases[] = {{1, 1, true},     {3, 2, true},  {7, 8, true},    {0, 16, true},
                          {33, 4096, true}, {10, 0, true}, {10, 24, false}, {10, 3, false}};
    DvDefaultAllocator allocator;
    allocator.init("Table", 0, 0, 0);
    for (const Case& c : cases) {
        void* p = allocator.allocate(c.size, c.alignment);
        if (!c.valid) {
            EXPECT_EQ(p, nullptr) << c.alignment;
            continue;
        }
        ASSERT_NE(p, nullptr) << c.alignment;
        u32 alignment = c.alignment ? c.alignment : 1;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % alignment, 0u) << c.alignment;
        EXPECT_EQ(allocator.getSize(p), c.size);
        std::memset(p, 0x11, c.size);
        allocator.free(p);
    }
    EXPECT_EQ(allocator.usedSize(), 0u);
}

TEST(DefaultAllocator, InitRegistersRecordsAndTheDestructorUnregisters) {
    u32 countBefore = registeredAllocatorCount();
    u32 index;
    {
        DvDefaultAllocator allocator;
        EXPECT_EQ(allocator.listIndex(), DvAllocator::kNotRegistered);
        allocator.init("A-name-that-is-longer-than-thirty-one-characters", 3, 0, 0x80);
        index = allocator.listIndex();
        ASSERT_NE(index, DvAllocator::kNotRegistered);
        EXPECT_GE(index, 1u);
        EXPECT_EQ(registeredAllocator(index), &allocator);
        EXPECT_EQ(std::strlen(allocator.name()), 31u);
        EXPECT_EQ(std::string(allocator.name()),
                  std::string("A-name-that-is-longer-than-thirty-one-characters", 31));
        EXPECT_EQ(allocator.heapType(), 3);
        EXPECT_EQ(allocator.attributes(), 0x80);
        EXPECT_EQ(allocator.ownerThread(), port::currentThreadId());
        EXPECT_TRUE(allocator.ownsMemory());

        // A second init keeps the entry.
        allocator.init("Again", 0, 0, 0);
        EXPECT_EQ(allocator.listIndex(), index);
    }
    EXPECT_EQ(registeredAllocator(index), nullptr);

    // The freed entry is taken again before the list grows.
    DvDefaultAllocator next;
    next.init("Next", 0, 0, 0);
    EXPECT_EQ(next.listIndex(), index);
    EXPECT_EQ(registeredAllocatorCount(), countBefore > index ? countBefore : index + 1);
}

namespace {
class InspectableDefaultAllocator : public DvDefaultAllocator {
public:
    port::CriticalSection& lock() { return mLock; }
};
} // namespace

// The one test that sets the multi-thread flag (nothing clears it).
TEST(DefaultAllocator, LockWhenSharedTakesTheLockOnlyOnceTheMultiThreadFlagIsSet) {
    ASSERT_FALSE(isMultiThreadFlagSet());
    InspectableDefaultAllocator allocator;
    allocator.init("Shared", 0, 0, kAllocAttrLockWhenShared);

    std::atomic<bool> done{false};
    void* block = nullptr;
    allocator.lock().enter();
    std::thread before([&] {
        block = allocator.allocate(32, 16);
        done = true;
    });
    before.join(); // would never return if the call waited for the lock
    EXPECT_TRUE(done);
    allocator.lock().leave();
    allocator.free(block);

    setMultiThreadFlag();
    EXPECT_TRUE(isMultiThreadFlagSet());
    done = false;
    allocator.lock().enter();
    std::thread after([&] {
        block = allocator.allocate(32, 16);
        done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(done);
    allocator.lock().leave();
    after.join();
    EXPECT_TRUE(done);
    EXPECT_NE(block, nullptr);
    allocator.free(block);
}

TEST_F(AllocatorTableTest, NullEntriesAndOutOfRangeIndexesGiveTheStaticDefault) {
    setAllocatorTableEntry(7, nullptr);
    EXPECT_EQ(allocatorTableEntry(7), staticDefaultAllocator());
    EXPECT_EQ(allocatorTableEntry(64), staticDefaultAllocator());
    setAllocatorTableEntry(64, nullptr); // ignored
}

TEST_F(AllocatorTableTest, FreesReachTheOwnerWhicheverEntryIsUsed) {
    DvScalableAllocator heap;
    heap.initEx("Owner", 0, 1 << 20, 6, 6, 8);
    ASSERT_TRUE(heap.hasRegion());

    // Made before the heap is installed: the C heap's.
    void* early = engineOperatorNew(48);
    ASSERT_NE(early, nullptr);
    u32 defaultUsed = staticDefaultAllocator()->usedSize();

    setAllocatorTableEntry(kMemGlobal, &heap);
    void* late = engineOperatorNew(48);
    ASSERT_NE(late, nullptr);
    EXPECT_TRUE(heap.ownsBlock(late));
    u32 heapUsed = heap.usedSize();
    EXPECT_GT(heapUsed, 0u);

    // The early block goes back to the C heap, not into the heap now installed.
    EXPECT_EQ(heap.getSize(early), 48u);
    engineOperatorDelete(early);
    EXPECT_EQ(staticDefaultAllocator()->usedSize(), defaultUsed - 48);
    EXPECT_EQ(heap.usedSize(), heapUsed);

    // A heap block freed through the default allocator reaches the heap.
    setAllocatorTableEntry(kMemGlobal, nullptr);
    EXPECT_EQ(staticDefaultAllocator()->getSize(late), 48u);
    staticDefaultAllocator()->free(late);
    EXPECT_EQ(heap.usedSize(), 0u);

    // A pointer nobody owns is ignored.
    int onTheStack = 0;
    freeToOwner(&heap, &onTheStack);
    EXPECT_EQ(findBlockOwner(nullptr, &onTheStack), nullptr);
}

TEST_F(AllocatorTableTest, GetClassAllocatorFollowsTheTable) {
    DvScalableAllocator heap;
    heap.initEx("Class", 0, 1 << 16, 6, 0, 1);
    EXPECT_EQ(getClassAllocator(&DvScalableAllocator::sDTI),
              allocatorTableEntry(DvScalableAllocator::sDTI.category()));
    setAllocatorTableEntry(DvScalableAllocator::sDTI.category(), &heap);
    void* memory = allocateWithClassAllocator(sizeof(DvScalableAllocator), 16);
    ASSERT_NE(memory, nullptr);
    EXPECT_TRUE(heap.ownsBlock(memory));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(memory) % 16, 0u);
    heap.free(memory);
    EXPECT_EQ(heap.usedSize(), 0u);
}

TEST(Pages, OnlyHeapTypesZeroToSixAndWholeRegionsGoBack) {
    for (u16 type = 0; type <= 6; ++type) {
        auto* p = static_cast<u8*>(allocPages(type, 3 * 4096 + 1));
        ASSERT_NE(p, nullptr) << type;
        p[0] = 1;
        p[3 * 4096] = 2; // the rounded-up tail is usable too
        freePages(type, p);
    }
    EXPECT_EQ(allocPages(7, 4096), nullptr);
    EXPECT_EQ(allocPages(0, 0), nullptr);
    freePages(0, nullptr);
    releaseReservedRegion(); // holds nothing: no effect
}

// destroyAllocators, then the test-mode hand-over to a fresh "Global" heap. The heaps destroyed
// here are all this test made (the test runs in a process of its own under CTest).
TEST_F(AllocatorTableTest, DestroyAllocatorsThenTheTestModeHandOver) {
    void* cHeapBlock = engineOperatorNew(64); // made before any heap is installed
    ASSERT_NE(cHeapBlock, nullptr);

    DvScalableAllocator* global = createHeap("Global", 1 << 20, 6, 8);
    DvScalableAllocator* temp = createHeap("Temp", 1 << 20, 6, 8);
    // The old heap's region is caller memory, so a later heap can be set up on the same addresses.
    alignas(16) static u8 sharedMemory[1 << 16];
    void* sharedHeapMemory = allocateWithClassAllocator(sizeof(DvScalableAllocator), 16);
    auto* shared = new (sharedHeapMemory) DvScalableAllocator();
    shared->initOnMemory("Shared", sharedMemory, sizeof(sharedMemory), 6, 6, 8);
    ASSERT_TRUE(global->hasRegion() && temp->hasRegion() && shared->hasRegion());
    u32 oldSharedIndex = shared->listIndex();
    EXPECT_GE(oldSharedIndex, 1u);

    setAllocatorTableEntry(kMemGlobal, global);
    setAllocatorTableEntry(kMemTemporary, temp);
    void* globalBlock = engineOperatorNew(64);
    ASSERT_TRUE(global->ownsBlock(globalBlock));
    void* staleShared = shared->allocate(200, 16);
    ASSERT_NE(staleShared, nullptr);

    destroyAllocators();
    EXPECT_EQ(registeredAllocatorCount(), 0u);
    EXPECT_EQ(allocatorTableEntry(0), mSaved[0]);
    for (u32 i = 1; i < kAllocatorTableSize; ++i)
        EXPECT_EQ(allocatorTableEntry(i), staticDefaultAllocator()) << i;
    // The table still works, and a block of a heap that is gone is ignored, not freed anywhere.
    void* afterShutdown = engineOperatorNew(16);
    ASSERT_NE(afterShutdown, nullptr);
    engineOperatorDelete(afterShutdown);
    u32 defaultUsed = staticDefaultAllocator()->usedSize();
    engineOperatorDelete(globalBlock);
    EXPECT_EQ(staticDefaultAllocator()->usedSize(), defaultUsed);

    // The hand-over: a new "Global" heap over the same memory the old "Shared" heap had.
    void* handOverMemory = allocateWithClassAllocator(sizeof(DvScalableAllocator), 16);
    auto* handOver = new (handOverMemory) DvScalableAllocator();
    handOver->initOnMemory("Global", sharedMemory, sizeof(sharedMemory), 6, 6, 8);
    EXPECT_EQ(handOver->listIndex(), 0u);
    EXPECT_EQ(registeredAllocator(0), handOver);
    setAllocatorTableEntry(kMemGlobal, handOver);

    // Old blocks never go into the new heap: the C heap's block goes home, the stale one is left.
    defaultUsed = staticDefaultAllocator()->usedSize();
    engineOperatorDelete(cHeapBlock);
    EXPECT_EQ(staticDefaultAllocator()->usedSize(), defaultUsed - 64);
    engineOperatorDelete(staleShared);
    EXPECT_EQ(handOver->usedSize(), 0u);
    EXPECT_EQ(handOver->rootStatistics().chunkCount, 1u);

    void* fresh = engineOperatorNew(32);
    EXPECT_TRUE(handOver->ownsBlock(fresh));
    engineOperatorDelete(fresh);
    EXPECT_EQ(handOver->usedSize(), 0u);

    // The second call finds nothing to destroy: the hand-over heap sits at entry 0.
    destroyAllocators();
    EXPECT_EQ(registeredAllocator(0), nullptr); // count is 0 again
    EXPECT_TRUE(handOver->hasRegion());
    handOver->~DvScalableAllocator();
    freeToOwner(nullptr, handOverMemory);
}

TEST_F(AllocatorTableTest, EngineOperatorNewUsesTheGlobalCategory) {
    DvScalableAllocator heap;
    heap.initEx("Global", 0, 1 << 16, 6, 6, 8);
    setAllocatorTableEntry(kMemGlobal, &heap);
    void* p = engineOperatorNew(100);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(heap.ownsBlock(p));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
    EXPECT_EQ(heap.getSize(p), 100u);
    engineOperatorDelete(p);
    EXPECT_EQ(heap.usedSize(), 0u);
    engineOperatorDelete(nullptr);
    EXPECT_EQ(engineOperatorNew(std::size_t{1} << 33), nullptr);
}

TEST_F(AllocatorTableTest, AHeapDestroyedWhileInstalledLeavesNoEntryNamingIt) {
    {
        DvScalableAllocator heap;
        heap.initEx("Short-lived", 0, 1 << 16, 6, 6, 8);
        setAllocatorTableEntry(kMemUnit, &heap);
        setAllocatorTableEntry(kMemEffect, &heap);
        setAllocatorTableEntry(kMemGlobal, &heap);
    }
    for (u32 category : {kMemUnit, kMemEffect, kMemGlobal})
        EXPECT_EQ(allocatorTableEntry(category), staticDefaultAllocator()) << category;
    // Other entries are left as they were.
    EXPECT_EQ(allocatorTableEntry(kMemSound), mSaved[kMemSound]);
    void* p = engineOperatorNew(32);
    EXPECT_TRUE(staticDefaultAllocator()->ownsBlock(p));
    engineOperatorDelete(p);
}
