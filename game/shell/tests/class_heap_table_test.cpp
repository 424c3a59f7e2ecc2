/*
 * Checks, against the real start-up, which heap serves each memory category and which category
 * each class was given. The suite set-up registers the classes and builds the table once, and the
 * tests then read that shared global state through the allocator table and the class records. Two
 * tests look at the heaps, one allocates through them, and two compare class categories with a
 * hand-picked list and with the class table's own rows.
 */
#include "game/shell/class_heap_table.h"

#include "engine/core/classes/class_table.h"
#include "engine/core/classes/object.h"
#include "engine/core/memory/allocator.h"
#include "engine/core/memory/scalable_allocator.h"
#include "engine/core/system/dv_performance.h"
#include "engine/core/text/dv_string.h"
#include "game/shell/class_registration.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Searches from the root record down. The result is null for a name that is not registered, so
// callers test it before use.
DvDTI* findClass(const char* name) {
    return DvDTI::findByName(name, &DvDTI::rootRecord);
}

// The real start-up, once for the whole program: every class registered, then the table run.
class ClassHeapTableTest : public ::testing::Test {
protected:
    // The order matters: the table gives categories to class records, so the classes have to be
    // registered before it runs.
    static void SetUpTestSuite() {
        registerAllClasses();
        buildClassHeapTable();
    }
};

} // namespace

TEST_F(ClassHeapTableTest, EveryCategoryHasItsHeap) {
    // Entries 22-63 keep the static default allocator too.
    static const char* const kAllocatorByCategory[22] = {
        "Default",  "Global",  "Array/String", "Array/String", "Collision", "Temp",   "Default", "Default",
        "Resource", "Default", "Resource",     "System",       "Unit",      "Area",   "Sound",   "Physics",
        "System",   "Unit",    "Unit",         "Unit",         "Default",   "Default"};
    // The name list has 22 entries, so the bound in the conditional keeps categories 22 and up
    // from reading past its end.
    for (u32 category = 0; category < kAllocatorTableSize; ++category) {
        const char* expected = category < 22 ? kAllocatorByCategory[category] : "Default";
        EXPECT_STREQ(allocatorTableEntry(category)->name(), expected) << category;
        // A matching name alone would accept another allocator called "Default", so the pointer is
        // compared as well.
        if (std::string(expected) == "Default") {
            EXPECT_EQ(allocatorTableEntry(category), staticDefaultAllocator()) << category;
        }
    }
    EXPECT_EQ(stringAllocator(), allocatorTableEntry(kMemString));

    // The count is one more than the last named index, 21.
    EXPECT_EQ(categoryCount(), 22u);
    EXPECT_STREQ(categoryName(21), "TEST_UNIT");
    EXPECT_STREQ(categoryName(10), "RESOURCE");
    EXPECT_STREQ(categoryName(20), "INSTANCING");
}

TEST_F(ClassHeapTableTest, HeapsAreSetUpAsListed) {
    // One row per heap. The region is in bytes, so 0x4000000 is 64 MiB.
    struct Expected {
        u32 category;
        u16 heapType;
        u32 regionBytes;
        u32 granularityUnits;
        u32 managers;
    };
    const Expected heaps[] = {
        {kMemGlobal, 0, 0x4000000, 4096, 8},    {kMemTemporary, 0, 0x10000000, 4096, 8},
        {kMemResource, 0, 0x10000000, 4096, 8}, {kMemSystem, 4, 0x3000000, 1, 1},
        {kMemUnit, 4, 0x2000000, 4096, 8},      {kMemArea, 3, 0x100000, 4096, 8},
        {kMemArray, 3, 0x4000000, 4096, 8},     {kMemSound, 2, 0x1000000, 4096, 8},
        {kMemCollision, 3, 0x400000, 1, 8},     {kMemPhysics, 3, 0x1000000, 4096, 8},
    };
    for (const Expected& e : heaps) {
        // The cast checks nothing by itself. The assert after it ends the test before an allocator
        // of another kind is asked for its region or managers.
        auto* heap = static_cast<DvScalableAllocator*>(allocatorTableEntry(e.category));
        ASSERT_TRUE(heap->isKindOf(&DvScalableAllocator::sDTI)) << e.category;
        EXPECT_TRUE(heap->hasRegion()) << heap->name();
        EXPECT_EQ(heap->heapType(), e.heapType) << heap->name();
        EXPECT_EQ(heap->totalSize(), e.regionBytes) << heap->name();
        EXPECT_EQ(heap->granularityUnits(), e.granularityUnits) << heap->name();
        EXPECT_EQ(heap->managerCount(), e.managers) << heap->name();
        EXPECT_EQ(heap->attributes(), 6) << heap->name();
        EXPECT_GE(heap->listIndex(), 1u) << heap->name();
        // The heap object itself lives in its class's allocator, the static default.
        EXPECT_TRUE(staticDefaultAllocator()->ownsBlock(heap)) << heap->name();
    }
}

TEST_F(ClassHeapTableTest, ClassesTakeTheCategoriesOfTheirNamesScopesAndOuterClasses) {
    struct Case {
        const char* name;
        u32 category;
    };
    // The numbers index the allocator table: 11 leads to the heap named "System" and 18 to one
    // named "Unit" in the first test's list.
    const Case cases[] = {
        {"DvObject", 0},
        {"DvAllocator", 0},
        {"DvScalableAllocator", 0}, // through its listed parent
        {"DvThread", 1},
        {"DvFile::FileInfo", 1},
        {"DvPerformanceTimer", 1},
        {"nDraw::Texture", 10}, // the scope "nDraw" is listed
        {"cSystem", 11},
        {"sPad", 11},                            // through its parent cSystem
        {"sPad::Map", 11},                       // its outer class sPad derives from cSystem
        {"cParticleGeneratorBillboard", 18},     // through cParticleManager
        {"cParticleGeneratorSizeBillboard", 18}, // through cParticleGeneratorBillboard
        {"cParticleGeneratorPolygon", 18},       // through cParticleManager
        {"cParticleGeneratorLitePolygon", 18},   // through cParticleGeneratorPolygon
        {"cParticleGeneratorAxisPolygon", 18},
        {"cParticleGeneratorMassBillboard", 18},
        {"cParticleGeneratorPoint", 18},
    };
    for (const Case& c : cases) {
        DvDTI* record = findClass(c.name);
        ASSERT_NE(record, nullptr) << c.name;
        EXPECT_EQ(record->category(), c.category) << c.name;
    }
}

TEST_F(ClassHeapTableTest, ObjectsComeFromAndReturnToTheirCategorysHeap) {
    auto* heap = static_cast<DvScalableAllocator*>(allocatorTableEntry(kMemGlobal));
    // The heap is shared by the whole program and may already hold blocks, so usage is compared
    // with this reading and not with zero.
    u32 before = heap->usedSize();
    DvObject* object = DvPerformance::sDTI.newInstance();
    ASSERT_NE(object, nullptr);
    EXPECT_TRUE(heap->ownsBlock(object));
    // Only growth is required, as the exact number of bytes taken is not fixed here. After the
    // delete the figure must match exactly, which shows the block went back to the same heap.
    EXPECT_GT(heap->usedSize(), before);
    delete object;
    EXPECT_EQ(heap->usedSize(), before);

    // Strings come from the STRING category's heap (its region holds the text).
    DvString text("a string in its own heap");
    // The question is about the characters, since the string object itself is a local on the
    // stack.
    EXPECT_TRUE(allocatorTableEntry(kMemString)->ownsBlock(text.text()));
}

TEST_F(ClassHeapTableTest, EveryRegisteredCoreAndApplicationClassHasItsTablesCategory) {
    u32 checked = 0;
    for (u32 subsystem : {kSubsystemCore, kSubsystemApp}) {
        for (const ClassTableEntry& entry : findClassTableGroup(subsystem)->entries) {
            const DvDTI* record = findClass(entry.name);
            if (record == nullptr)
                continue; // not built yet: the registration test holds the list of those
            ++checked;
            EXPECT_EQ(record->category(), entry.category) << entry.name;
        }
    }
    // Unregistered names are skipped above, so without this floor the test would pass even if no
    // lookup found a class.
    EXPECT_GE(checked, 59u); // the classes built when the table came; more join them
}
