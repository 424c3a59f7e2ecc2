/*
 * Checks that the suffix finder extends a base name into one whose hash is the given 20 bits,
 * within a length limit and with the same answer from two finders.
 */
#include "tools/shaderpack/name_search.h"

#include "engine/core/classes/object.h"

#include <gtest/gtest.h>

namespace {

// Handles of the engine's fixed objects: the hash is the upper 20 bits.
TEST(NameSuffixSearch, FindsANameOfTheHandlesHash) {
    const shaderpack::NameSuffixFinder finder;
    struct Case {
        const char* base;
        u32 handle;
    };
    const Case cases[] = {
        {"UtilityTechnique", 0xA583BA66u},
        {"FilterShader18", 0x0812B49Au},
        {"FilterQuadLayout", 0xD6C17009u},
        {"T", 0xFFFFF001u},
    };
    for (const Case& c : cases) {
        const auto name = finder.find(c.base, c.handle >> 12);
        ASSERT_TRUE(name.has_value()) << c.base;
        // rfind from position 0 tests for a prefix: the base and an underscore.
        EXPECT_EQ(name->rfind(std::string(c.base) + "_", 0), 0u) << *name;
        // Room for the underscore and at most six suffix characters, so `T` may grow to 8.
        EXPECT_LE(name->size(), std::string(c.base).size() + 1 + 6) << *name;
        // Checked with the engine's own CRC, not the search's arithmetic.
        EXPECT_EQ(crc32Update(name->c_str(), 0xFFFFFFFFu) & 0xFFFFFu, c.handle >> 12) << *name;
        EXPECT_EQ(shaderpack::nameHash(*name), c.handle >> 12);
    }
}

TEST(NameSuffixSearch, IsDeterministic) {
    const shaderpack::NameSuffixFinder a;
    const shaderpack::NameSuffixFinder b;
    EXPECT_EQ(a.find("GenericFilterTechnique", 0x316ADu), b.find("GenericFilterTechnique", 0x316ADu));
    // Hashes one apart must give different names.
    EXPECT_NE(a.find("GenericFilterTechnique", 0x316ADu), a.find("GenericFilterTechnique", 0x316AEu));
}

} // namespace
