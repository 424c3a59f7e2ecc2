#pragma once

// Small helpers shared by the engine core's tests.

#include "engine/core/property.h"
#include "engine/core/property_list.h"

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
