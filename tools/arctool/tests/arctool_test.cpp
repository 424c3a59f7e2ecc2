// arctool as a user runs it: each run a child process, judged by its exit code, its messages and
// the files it leaves. Archives are read back here byte by byte and inflated with zlib itself.

#include "tests/support/temp_folder.h"
#include "tools/arctool/tests/arctool_run.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

// Put together from the highest byte down, so the bytes 78 56 34 12 give 0x12345678. The cast to
// unsigned char keeps a byte of 0x80 or more from being sign-extended over the others. Nothing is
// checked here: the caller makes sure that at + 3 is inside the string.
u_int32_t le32(const std::string& bytes, size_t at) {
    u_int32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
    return v;
}

// Low byte first as well: 07 00 gives 7. Both bytes must be inside the string.
u_int32_t le16(const std::string& bytes, size_t at) {
    return static_cast<unsigned char>(bytes[at]) | (static_cast<unsigned char>(bytes[at + 1]) << 8);
}

// The low 31 bits of the CRC register after the name, as class ids are made (zlib's CRC-32 is its
// complement).
u_int32_t classIdOf(const std::string& name) {
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(name.data()), static_cast<uInt>(name.size()));
    // Where uLong has 64 bits, the complement also sets the upper 32; the cast drops them before
    // the mask clears bit 31. An empty name, whose CRC-32 is 0, would give 0x7FFFFFFF.
    return static_cast<u_int32_t>(~crc) & 0x7FFFFFFFu;
}

// The buffer has one byte more than the expected size, so a stream that decodes to one byte too
// many comes back longer and fails the caller's comparison. A still longer one does not fit, makes
// uncompress() fail and gives the marker text, which is no member's data.
std::string inflated(const std::string& stream, size_t size) {
    std::string out(size + 1, '\0');
    uLongf outSize = static_cast<uLongf>(out.size());
    if (uncompress(reinterpret_cast<Bytef*>(out.data()), &outSize,
                   reinterpret_cast<const Bytef*>(stream.data()), static_cast<uLong>(stream.size())) != Z_OK)
        return "<not a zlib stream>";
    out.resize(outSize);
    return out;
}

// Eight lower-case digits with leading zeros, 0x1f becoming "0x0000001f". The listing is compared
// as a whole text, so this must match the tool's own format exactly.
std::string hex8(u_int32_t v) {
    char text[16];
    std::snprintf(text, sizeof(text), "0x%08x", v);
    return text;
}

// Each test starts with the same four source files. writeList() puts a list beside them, so the
// list can name them by relative path, and packGood() packs three of them into the archive that
// the reading tests take apart or damage.
class ArctoolTest : public testing::Test {
protected:
    void SetUp() override {
        // A fixed seed gives the same bytes on every run. Random bytes hardly compress, so the
        // first member stays near 300000 bytes and the offsets after it need more than 16 bits.
        std::mt19937 random(5);
        mLarge.resize(300000);
        for (char& c : mLarge)
            c = static_cast<char>(random() & 0xFF);
        // A failed assertion in SetUp() keeps the test body from running, so no test works on
        // missing source files.
        ASSERT_TRUE(mFolder.write("data/large.bin", mLarge));
        ASSERT_TRUE(mFolder.write("data/sub/small.txt", "hello"));
        ASSERT_TRUE(mFolder.write("data/one", "1"));
        ASSERT_TRUE(mFolder.write("data/empty", ""));
    }
    // A list in "data" whose members are the files above.
    std::string writeList(const std::string& text) {
        // EXPECT and not ASSERT, since a fatal assertion needs a function that returns void. Every
        // call overwrites the same list.txt, so a list must be used before the next one is
        // written.
        EXPECT_TRUE(mFolder.write("data/list.txt", text));
        return mFolder.path("data/list.txt");
    }
    std::string packGood() {
        // One list with the layouts the parser must take: tabs and runs of spaces between fields,
        // an empty line, a CRLF line end, plain and indented comments, and a quality offset that
        // is given or left out.
        const std::string list = writeList("# shader and texture\n"
                                           "rLarge\tlarge\\big large.bin 0\n"
                                           "\n"
                                           "rSmall  sub\\small   sub/small.txt\r\n"
                                           "   # indented comment\n"
                                           "rSmall one one 7\n");
        const ArcRun run = runArctool({"pack", mFolder.path("good.arc"), list}, mFolder);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        return mFolder.read("good.arc");
    }

    TempFolder mFolder{"arctool"};
    std::string mLarge;
};

TEST_F(ArctoolTest, PackedArchiveHoldsEveryFileInOrderAndChecksClean) {
    const std::string archive = packGood();
    // An 8-byte header and three 80-byte entries, 248 bytes; from here on the fixed positions
    // below can be read.
    ASSERT_GE(archive.size(), 8u + 3 * 80);
    // The length is passed because the literal holds a NUL; without it the string would end after
    // "ARC".
    EXPECT_EQ(archive.substr(0, 4), std::string("ARC\0", 4));
    EXPECT_EQ(le16(archive, 4), 7u);
    ASSERT_EQ(le16(archive, 6), 3u);
    const struct {
        const char* path;
        const char* className;
        std::string data;
        u_int32_t quality;
    } expected[] = {
        {"large\\big", "rLarge", mLarge, 0}, {"sub\\small", "rSmall", "hello", 2}, {"one", "rSmall", "1", 7}};
    // Member data begin right behind the entry table, at 248.
    u_int32_t next = 8 + 3 * 80;
    std::string listing;
    for (size_t i = 0; i < 3; ++i) {
        const size_t at = 8 + i * 80;
        // Built from a C pointer, so the text ends at the first NUL of the 64-byte field.
        const std::string path(archive.data() + at);
        EXPECT_EQ(path, expected[i].path);
        // The first byte after the path that is not NUL must be the low byte of the class id at
        // 64. A class name added here therefore needs an id whose low byte is not 0.
        EXPECT_EQ(archive.find_first_not_of('\0', at + path.size()), at + 64)
            << "the path field is NUL-padded";
        EXPECT_EQ(le32(archive, at + 64), classIdOf(expected[i].className));
        const u_int32_t compressed = le32(archive, at + 68), word = le32(archive, at + 72),
                        offset = le32(archive, at + 76);
        // One word holds the size in its low 29 bits and the quality in the top three: size 5 with
        // quality 2 is 0x40000005.
        EXPECT_EQ(word & 0x1FFFFFFFu, expected[i].data.size());
        EXPECT_EQ(word >> 29, expected[i].quality);
        EXPECT_EQ(offset, next) << "members follow each other in entry order";
        next = offset + compressed;
        ASSERT_LE(next, archive.size());
        // Compared inside EXPECT_TRUE so that a mismatch prints the member's index and not 300000
        // random bytes.
        EXPECT_TRUE(inflated(archive.substr(offset, compressed), expected[i].data.size()) == expected[i].data)
            << i;
        // The line that "list" should print, made from the values read out of the raw entry.
        listing += std::string(expected[i].path) + "\tclass " + hex8(classIdOf(expected[i].className)) +
                   "\tsize " + std::to_string(expected[i].data.size()) + "\tcompressed " +
                   std::to_string(compressed) + "\tquality " + std::to_string(expected[i].quality) +
                   "\toffset " + std::to_string(offset) + "\n";
    }
    // No bytes may follow the last member.
    EXPECT_EQ(next, archive.size());

    const ArcRun list = runArctool({"list", mFolder.path("good.arc")}, mFolder);
    EXPECT_EQ(list.exitCode, 0) << list.err;
    EXPECT_EQ(list.out, listing);
    const ArcRun check = runArctool({"check", mFolder.path("good.arc")}, mFolder);
    EXPECT_EQ(check.exitCode, 0) << check.err;
    EXPECT_NE(check.out.find("3 members decode"), std::string::npos) << check.out;
}

TEST_F(ArctoolTest, BadListsAreRefusedNamingTheLineAndKeepTheOlderArchive) {
    const struct {
        const char* list;
        const char* message;
    } cases[] = {
        {"rA a one\nrA b\n", "list.txt:2: expected a class name"},
        {"rA a one 2 extra\n", "list.txt:1: expected a class name"},
        {"rA a one 8\n", "list.txt:1: quality offset \"8\" is not a number from 0 to 7"},
        {"rA a one -1\n", "list.txt:1: quality offset \"-1\""},
        {"rA a one x\n", "list.txt:1: quality offset \"x\""},
        {"rA a/b one\n", "list.txt:1: resource path \"a/b\" has a '/'"},
        {"rA a.txt one\n", "list.txt:1: resource path \"a.txt\" has an extension"},
        {"rA a\\ one\n", "list.txt:1: resource path \"a\\\" has no name"},
        {"rA 0123456789012345678901234567890123456789012345678901234567890123 one\n",
         "list.txt:1: resource path \"0123456789012345678901234567890123456789012345678901234567890123\" is "
         "longer"},
        {"# first\nrA a one\nrA \\a sub/small.txt\n",
         "list.txt:3: rA \"\\a\" is already the member of line 2"},
        {"rA a missing.bin\n", "list.txt:1: "},
        {"rA a empty\n", "list.txt:1: "},
    };
    ASSERT_TRUE(mFolder.write("out.arc", "older"));
    for (const auto& c : cases) {
        const ArcRun run = runArctool({"pack", mFolder.path("out.arc"), writeList(c.list)}, mFolder);
        EXPECT_EQ(run.exitCode, 1) << c.list;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.list << "\n" << run.err;
        EXPECT_EQ(mFolder.read("out.arc"), "older") << c.list;
    }
    // The table checks just the "list.txt:1: " prefix for these two source files; here the reason
    // that follows it is checked.
    EXPECT_NE(runArctool({"pack", mFolder.path("out.arc"), writeList("rA a missing.bin\n")}, mFolder)
                  .err.find("missing.bin: cannot open: No such file or directory"),
              std::string::npos);
    EXPECT_NE(runArctool({"pack", mFolder.path("out.arc"), writeList("rA a empty\n")}, mFolder)
                  .err.find("is empty"),
              std::string::npos);
    const ArcRun noList = runArctool({"pack", mFolder.path("out.arc"), mFolder.path("nowhere.txt")}, mFolder);
    EXPECT_EQ(noList.exitCode, 1);
    EXPECT_NE(noList.err.find("nowhere.txt: cannot open"), std::string::npos) << noList.err;
    // Nothing half-written is left beside it.
    size_t files = 0;
    // Counts names that begin with "out.arc", so a leftover such as "out.arc.tmp" would raise the
    // count above the one archive itself.
    for (const auto& entry : std::filesystem::directory_iterator(mFolder.root()))
        files += entry.path().filename().string().rfind("out.arc", 0) == 0;
    EXPECT_EQ(files, 1u);
}

TEST_F(ArctoolTest, BadArgumentsGiveTheUsageAndCode2) {
    // No command, too few or too many arguments for each command, and an unknown command. Code 2
    // sets these apart from the 1 of work that failed.
    const std::vector<std::vector<std::string>> cases = {
        {},       {"pack", "x.arc"},   {"pack", "x.arc", "l", "more"},
        {"list"}, {"check", "a", "b"}, {"unpack", "x.arc"}};
    for (const auto& args : cases) {
        const ArcRun run = runArctool(args, mFolder);
        EXPECT_EQ(run.exitCode, 2) << args.size();
        EXPECT_NE(run.err.find("usage: arctool pack"), std::string::npos) << run.err;
    }
}

TEST_F(ArctoolTest, BadArchivesAreRefusedByListAndCheck) {
    const std::string good = packGood();
    ASSERT_FALSE(good.empty());
    // The second entry starts at 88 and its offset field is 76 bytes in, at 164.
    const u_int32_t secondOffset = le32(good, 8 + 80 + 76);
    std::string damaged = good;
    // Two bytes in is just past the zlib header. "list" still succeeds because the entry table is
    // intact; "check" has to decode the member and fails.
    damaged[secondOffset + 2] ^= 0x5A; // inside the deflate data of "sub\small"
    std::string magic = good;
    magic[3] = 'X';
    std::string version = good;
    version[4] = 8;
    std::string pastEnd = good;
    // The last member ends exactly at the end of the file, so one more compressed byte is enough
    // to pass it. The loop stores the number back low byte first, as le32() reads it.
    const u_int32_t lastCompressed = le32(good, 8 + 160 + 68) + 1;
    for (int i = 0; i < 4; ++i)
        pastEnd[8 + 160 + 68 + i] = static_cast<char>(lastCompressed >> (8 * i));
    // Each case has one code per command, since "damaged" is the one on which "list" and "check"
    // differ.
    const struct {
        const char* name;
        std::string bytes;
        int listCode, checkCode;
        const char* message;
    } cases[] = {
        {"damaged", damaged, 0, 1, "member 1 \"sub\\small\": cannot be decoded"},
        {"magic", magic, 1, 1, "not an archive"},
        {"version", version, 1, 1, "version 8, not 7"},
        {"short", good.substr(0, 8 + 100), 1, 1, "entry table of 3 entries is cut short"},
        {"header", good.substr(0, 5), 1, 1, "shorter than its 8-byte header"},
        {"pastEnd", pastEnd, 1, 1, "member 2: its path has no end or its data pass the end"},
    };
    for (const auto& c : cases) {
        const std::string file = std::string(c.name) + ".arc";
        ASSERT_TRUE(mFolder.write(file, c.bytes));
        const ArcRun list = runArctool({"list", mFolder.path(file)}, mFolder);
        EXPECT_EQ(list.exitCode, c.listCode) << c.name << "\n" << list.err;
        const ArcRun check = runArctool({"check", mFolder.path(file)}, mFolder);
        EXPECT_EQ(check.exitCode, c.checkCode) << c.name;
        EXPECT_NE(check.err.find(mFolder.path(file) + ": "), std::string::npos) << c.name << "\n"
                                                                                << check.err;
        EXPECT_NE(check.err.find(c.message), std::string::npos) << c.name << "\n" << check.err;
    }
}

} // namespace
