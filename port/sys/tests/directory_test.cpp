/*
 * Searches real files in a temporary folder by pattern and checks which names come back, in what
 * order, and with which attributes, sizes, times and error codes. A search starts in
 * findFirstFile, which fills the caller's entry with the first match and returns an object whose
 * findNext refills the same entry until nothing is left. A null object means no match or no
 * folder, and port::lastError tells the two apart. listNames walks a search to its end, while
 * entryOf takes the first hit only.
 */
#include "port/sys/directory.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <string>
#include <vector>

namespace {

// The first match is already in the entry when findFirstFile returns, so the loop stores before it
// calls findNext; testing first would lose that name. An empty result can also mean a missing
// folder, so callers who care must read lastError.
std::vector<std::string> listNames(const std::string& pattern) {
    std::vector<std::string> names;
    port::DirectoryEntry entry;
    auto search = port::findFirstFile(pattern.c_str(), &entry);
    if (!search)
        return names;
    do {
        names.push_back(entry.name);
    } while (search->findNext(&entry));
    // findNext returns false both at the end and on a failure; this code shows that the list is
    // complete.
    EXPECT_EQ(port::lastError(), port::kErrorNoMoreFiles);
    return names;
}

port::DirectoryEntry entryOf(const TempFolder& folder, const std::string& name) {
    port::DirectoryEntry entry;
    auto search = port::findFirstFile(folder.enginePath(name).c_str(), &entry);
    EXPECT_NE(search, nullptr) << name;
    return entry;
}

} // namespace

// "*.*" also takes names without a dot, and "readme.*" takes "README" because the dot and what
// follows may be absent. "readmes" still fails, as its extra letter has no place in the pattern.
TEST(PortDirectory, WildcardsMatchWithoutRegardToCase) {
    struct Case {
        const char* pattern;
        const char* name;
        bool matches;
    };
    const Case cases[] = {
        {"*", "anything.txt", true},
        {"*", ".profile", true},
        {"*.txt", "README.TXT", true},
        {"*.txt", "notes.txt.bak", false},
        {"*.TXT", "a.txt", true},
        {"?.bin", "c.bin", true},
        {"?.bin", "cc.bin", false},
        {"a*b*c", "aXXbYYc", true},
        {"a*b*c", "aXXbYY", false},
        {"*.*", "noextension", true},
        {"*.*", "name.ext", true},
        {"readme.*", "README", true},
        {"readme.*", "readme.md", true},
        {"readme.*", "readmes", false},
        {"file.bin", "FILE.BIN", true},
        {"file.bin", "file.bi", false},
        {"\x82\xa0*", "\x82\xa0.txt", true},
        {"\x82\xa0*", "\x82\xc0.txt", false}, // bytes above 0x7F are not letters
        {"", "a", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(port::matchesWildcard(c.pattern, c.name), c.matches) << c.pattern << " / " << c.name;
}

// The files are written in another order than expected, and whole vectors are compared, so a wrong
// order fails as well as a wrong name. "SUB" has to give back "sub", the spelling on disk.
TEST(PortDirectory, ListsMatchingEntriesInAFixedOrder) {
    TempFolder folder;
    folder.write("b.txt", "bb");
    folder.write("A.TXT", "a");
    folder.write("c.bin", "ccc");
    folder.write(".hidden", "");
    folder.makeFolder("sub");
    struct Case {
        const char* pattern;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {"*", {".", "..", ".hidden", "A.TXT", "b.txt", "c.bin", "sub"}},
        {"*.txt", {"A.TXT", "b.txt"}},
        {"?.BIN", {"c.bin"}},
        {"SUB", {"sub"}},
        {"*.none", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(listNames(folder.enginePath(c.pattern)), c.names) << c.pattern;
}

TEST(PortDirectory, EntryAttributesAndSizes) {
    TempFolder folder;
    folder.write("plain.dat", "12345");
    folder.write(".profile", "x");
    folder.write("locked.dat", "");
    folder.makeFolder("sub");
    ASSERT_EQ(chmod(folder.path("locked.dat").c_str(), 0444), 0);
    // Opening a pipe for reading normally blocks until a writer comes, so entries have to be
    // described without being opened.
    ASSERT_EQ(mkfifo(folder.path("pipe").c_str(), 0644), 0);

    struct Case {
        const char* name;
        u32 attributes;
        u64 size;
    };
    const Case cases[] = {
        {"plain.dat", port::kFileAttributeArchive, 5},
        {".profile", port::kFileAttributeArchive | port::kFileAttributeHidden, 1},
        {"locked.dat", port::kFileAttributeArchive | port::kFileAttributeReadOnly, 0},
        {"sub", port::kFileAttributeDirectory, 0},
        {"pipe", port::kFileAttributeSystem, 0},
    };
    for (const Case& c : cases) {
        port::DirectoryEntry entry = entryOf(folder, c.name);
        EXPECT_EQ(entry.name, c.name);
        EXPECT_EQ(entry.attributes, c.attributes) << c.name;
        EXPECT_EQ(entry.size, c.size) << c.name;
    }
}

TEST(PortDirectory, TimesCountHundredNanosecondsSince1601) {
    TempFolder folder;
    folder.write("t.dat", "x");
    // 2001-02-03 04:05:06.7 UTC is 981173106 s after 1970.
    const timespec times[2] = {{981173106, 700000000}, {1000000000, 0}};
    // The first time is the access time and the second the write time; two different values reveal
    // a swap.
    ASSERT_EQ(utimensat(AT_FDCWD, folder.path("t.dat").c_str(), times, 0), 0);
    port::DirectoryEntry entry = entryOf(folder, "t.dat");
    // 981173106 + 11644473600 = 12625646706 s, times 10000000 ticks, plus 7000000 ticks for the
    // 0.7 s.
    EXPECT_EQ(entry.lastAccessTime, 126256467067000000ull);
    EXPECT_EQ(entry.lastWriteTime,
              (1000000000ull + 11644473600ull) * 10000000ull); // 1601 to 1970: 11644473600 s
    // utimensat cannot set a creation time, so only its presence is checked.
    EXPECT_NE(entry.creationTime, 0u);
}

// A missing folder and an empty pattern give "path not found", while an existing folder with no
// match gives "file not found".
TEST(PortDirectory, MissingFoldersAndEmptyResults) {
    TempFolder folder;
    folder.write("Sub/Inner.txt", "x");
    port::DirectoryEntry entry;
    EXPECT_EQ(port::findFirstFile(folder.enginePath("nosuch\\*").c_str(), &entry), nullptr);
    EXPECT_EQ(port::lastError(), port::kErrorPathNotFound);
    EXPECT_EQ(port::findFirstFile(folder.enginePath("*.none").c_str(), &entry), nullptr);
    EXPECT_EQ(port::lastError(), port::kErrorFileNotFound);
    EXPECT_EQ(port::findFirstFile("", &entry), nullptr);
    EXPECT_EQ(port::lastError(), port::kErrorPathNotFound);
    // The folder is found without regard to case; the name on disk comes back.
    EXPECT_EQ(listNames(folder.enginePath("SUB\\*.TXT")), std::vector<std::string>{"Inner.txt"});
}
