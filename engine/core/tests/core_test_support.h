#pragma once

// Small helpers shared by the engine core's tests.

#include "engine/core/reflection/property.h"
#include "engine/core/reflection/property_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// One entry of a property list as a test expects it: its name and its flag word.
struct EntryShape {
    const char* name;
    u32 flags;
};

// The list holds exactly these entries, in this order.
inline void expectEntries(const DvPropertyList& list, const std::vector<EntryShape>& expected) {
    ASSERT_EQ(list.count(), expected.size());
    for (u32 i = 0; i < expected.size(); ++i) {
        const DvProperty* entry = list.getAt(i);
        EXPECT_STREQ(entry->mName, expected[i].name) << i;
        EXPECT_EQ(entry->mFlags, expected[i].flags) << i << " " << expected[i].name;
    }
}

inline std::vector<u8> bytesOf(const std::string& text) {
    return {text.begin(), text.end()};
}

inline std::string textOf(const std::vector<u8>& bytes) {
    return {bytes.begin(), bytes.end()};
}

// A class as the registration must have left it.
struct RegisteredClass {
    const char* name;
    const DvDTI* record;
    const DvDTI* parent;
    bool creatable;
};

// Found by name from the root and by the id its name gives, with that parent and creatability,
// not hidden.
inline void expectRegisteredClass(const RegisteredClass& c) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DvDTI::findByName(c.name, &DvDTI::rootRecord), c.record);
    EXPECT_EQ(DvDTI::findById(crc32Update(c.name, 0xFFFFFFFFu) & 0x7FFFFFFFu), c.record);
    EXPECT_EQ(c.record->parent(), c.parent);
    EXPECT_EQ(c.record->isCreatable(), c.creatable);
    EXPECT_FALSE(c.record->isHidden());
}
