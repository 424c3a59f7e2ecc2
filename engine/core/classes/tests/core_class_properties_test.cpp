// The reflected properties of the engine core's own classes.
#include "engine/core/memory/allocator.h"
#include "engine/core/reflection/property_list.h"
#include "engine/core/stream/dv_file.h"
#include "engine/core/tests/core_test_support.h"

#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

// The entries are checked in registration order, then read back through the list and compared with
// the allocator's own getters.
TEST(CoreClassProperties, AllocatorRegistersItsTenEntries) {
    DvDefaultAllocator allocator;
    allocator.init("Props", 0, 0, 0);
    void* a = allocator.allocate(100, 16);
    void* b = allocator.allocate(28, 16);
    // Block `a` stays allocated, so the counters are read while memory is in use.
    allocator.free(b);

    DvPropertyList list;
    allocator.registerProperties(&list);
    expectEntries(list, {{"mName", 0x30020},
                         {"mType", 0x10005},
                         {"mAttr", 0x00005},
                         {"mTotalSize", 0x10006},
                         {"mUsedSize", 0x10006},
                         {"mMaxUsedSize", 0x10006},
                         {"Total", 0x810006},
                         {"Used", 0x810006},
                         {"Avail", 0x810006},
                         {"Map", 0x800006}});
    EXPECT_STREQ(list.findByName("mName")->getString(), "Props");
    EXPECT_EQ(list.findByName("mUsedSize")->getU32(), allocator.usedSize());
    EXPECT_EQ(list.findByName("Total")->getU32(), allocator.totalSize());
    EXPECT_EQ(list.findByName("Used")->getU32(), allocator.usedSize());
    // "Map" reads as the used size, the same number as "Used".
    EXPECT_EQ(list.findByName("Map")->getU32(), allocator.usedSize());
    EXPECT_EQ(list.findByName("Avail")->getU32(), allocator.totalSize() - allocator.usedSize());

    // The accessor views cannot change the counters.
    u32 total = allocator.totalSize();
    // Writes through the list must have no effect: with 100 bytes still live, a used size of 1
    // could only come from the setter.
    list.findByName("Total")->setU32(1);
    list.findByName("Used")->setU32(1);
    EXPECT_EQ(allocator.totalSize(), total);
    EXPECT_NE(allocator.usedSize(), 1u);
    allocator.free(a);
}

TEST(CoreClassProperties, FileInfoRegistersNameSizeAttributesTypeAndTimes) {
    DvFile::FileInfo info;
    DvPropertyList list;
    // Registered before the fields are filled: the later reads see the new values, so the entries
    // refer to the object and hold no copies.
    info.registerProperties(&list);
    expectEntries(list, {{"mName", 0x1000E},
                         {"mSize", 0x10007},
                         {"mAttr", 0x10006},
                         {"Type", 0x810020},
                         {"mCreation", 0x10021},
                         {"mLastAccess", 0x10021},
                         {"mLastWrite", 0x10021}});

    info.mName.assign("archive.tar.gz");
    // Needs more than 32 bits; a truncated read would give 2.
    info.mSize = 0x100000002ull;
    info.mLastWrite = DvTime(1234567890);
    EXPECT_STREQ(list.findByName("mName")->getString(), "archive.tar.gz");
    EXPECT_EQ(list.findByName("mSize")->getU64(), 0x100000002ull);
    // The 64-bit time travels as two floats, so its bits are cast back, not converted.
    EXPECT_EQ(std::bit_cast<s64>(list.findByName("mLastWrite")->getFloat2()), 1234567890);
    // The type is the text after the first dot, "tar.gz" and not "gz". The directory attribute
    // goes before the name.
    EXPECT_STREQ(list.findByName("Type")->getString(), "tar.gz");
    info.mAttr = DvFile::FileInfo::kAttrDirectory;
    EXPECT_STREQ(list.findByName("Type")->getString(), "Folder");
    info.mAttr = 0;
    info.mName.assign(".profile");
    // A leading dot starts no extension, so the type is empty, not "profile".
    EXPECT_STREQ(list.findByName("Type")->getString(), "");
}
