/*
 * Checks registry keys both through their own calls and through the text file that stores them.
 * Each test sets up its own runtime folder before it opens a key, since the key's path is derived
 * from that setting. Some tests write values and compare the file's text; others put a file down
 * first and see what the key makes of it.
 */
#include "port/ipc/registry_key.h"

#include "port/ipc/runtime_folder.h"

#include "port/ipc/tests/runtime_folder_fixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

constexpr const char* kKey = "SOFTWARE\\Maker\\Product";

std::string fileText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(RegistryKey, ValuesWrittenByOneOpenerAreReadByAnother) {
    ScopedRuntimeFolder folder;
    auto writer = port::RegistryKey::createOrOpen(kKey);
    auto reader = port::RegistryKey::createOrOpen(kKey);
    ASSERT_TRUE(writer && reader);

    // Starts at a value no case writes, so a failed read that touched its output would show.
    u32 value = 99;
    EXPECT_FALSE(reader->readU32("GameResult", &value));
    EXPECT_EQ(value, 99u);

    // GameResult comes twice, so its second write must replace 0xFFFFFFFE with 2; the 0 shows that
    // a stored zero still counts as found.
    const struct {
        const char* name;
        u32 value;
    } cases[] = {{"GameResult", 0xFFFFFFFEu}, {"IOErrorCoin", 0}, {"IOErrorCredit", 12}, {"GameResult", 2}};
    for (const auto& c : cases) {
        ASSERT_TRUE(writer->writeU32(c.name, c.value));
        ASSERT_TRUE(reader->readU32(c.name, &value)) << c.name;
        EXPECT_EQ(value, c.value) << c.name;
    }
    // GameResult was written after this value, so 12 shows that a write keeps the other names.
    EXPECT_TRUE(reader->readU32("IOErrorCredit", &value));
    EXPECT_EQ(value, 12u);

    EXPECT_TRUE(writer->remove("IOErrorCredit"));
    EXPECT_FALSE(reader->readU32("IOErrorCredit", &value));
    EXPECT_TRUE(reader->readU32("IOErrorCoin", &value));
}

TEST(RegistryKey, KeepsEachKeyInItsOwnFileOfReadableLines) {
    ScopedRuntimeFolder folder;
    auto key = port::RegistryKey::createOrOpen(kKey);
    auto other = port::RegistryKey::createOrOpen("SOFTWARE\\Other");
    ASSERT_TRUE(key && other);
    ASSERT_TRUE(key->writeU32("Resolution", 1));
    ASSERT_TRUE(key->writeU32("CoinCredit", 0xFFFFFFFDu));
    u32 value = 0;
    EXPECT_FALSE(other->readU32("Resolution", &value));
    // Resolution was written first yet stands second: lines are ordered by name, with eight
    // lowercase hex digits.
    EXPECT_EQ(fileText(port::runtimeObjectPath("registry", kKey)),
              "CoinCredit=dword:fffffffd\nResolution=dword:00000001\n");
}

TEST(RegistryKey, LinesOfOtherFormsAreSkipped) {
    ScopedRuntimeFolder folder;
    // The unnamed stream closes at the end of this statement, so the text is on disk before the
    // key is opened.
    std::ofstream(port::runtimeObjectPath("registry", kKey))
        << "junk\n=dword:00000001\nShort=dword:1\nText=sz:hello\nGood=dword:0000002A\nBad=dword:zz00002A";
    auto key = port::RegistryKey::createOrOpen(kKey);
    ASSERT_TRUE(key);
    u32 value = 0;
    EXPECT_TRUE(key->readU32("Good", &value));
    // Hex digits are accepted in upper case too: 2A is 2 * 16 + 10 = 42.
    EXPECT_EQ(value, 42u);
    for (const char* name : {"junk", "", "Short", "Text", "Bad"})
        EXPECT_FALSE(key->readU32(name, &value)) << name;
}

TEST(RegistryKey, NamesThatWouldBreakTheFileAreRefused) {
    ScopedRuntimeFolder folder;
    auto key = port::RegistryKey::createOrOpen(kKey);
    ASSERT_TRUE(key);
    for (const char* name : {"", "a=b", "a\nb", "a\rb"})
        EXPECT_FALSE(key->writeU32(name, 1)) << name;
    // fileText gives "" for a missing file as well, so this holds whether or not opening the key
    // creates one.
    EXPECT_EQ(fileText(port::runtimeObjectPath("registry", kKey)), "");
}

TEST(RegistryKey, AnOversizedFileIsNeitherReadNorWrittenOver) {
    ScopedRuntimeFolder folder;
    std::string path = port::runtimeObjectPath("registry", kKey);
    // The first line is well formed, so only the size, 17 + 70000 bytes, can make the read of A
    // fail.
    std::string big = "A=dword:00000001\n" + std::string(70000, '#');
    std::ofstream(path) << big;
    auto key = port::RegistryKey::createOrOpen(kKey);
    ASSERT_TRUE(key);
    u32 value = 0;
    EXPECT_FALSE(key->readU32("A", &value));
    EXPECT_FALSE(key->writeU32("B", 2));
    EXPECT_EQ(fileText(path), big);
}

} // namespace
