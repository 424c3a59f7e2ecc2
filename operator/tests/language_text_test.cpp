/*
 * Pins down how the language file becomes a table of categories and lines, and what the lookups
 * answer when something is missing. Most texts are built in memory and given to parse, which fills
 * the table anew and returns a description of the damage it found, or an empty string. The loader
 * test goes through real files and polls until the table is filled. The last test holds the
 * default file to the counts and the category order that it must keep.
 */
#include "operator/tests/testmode_fixture.h"

#include <cstring>

namespace {

using testmode_test::bytesOf;

std::vector<std::string> linesOf(const LanguageTextTable& t, s32 category) {
    std::vector<std::string> out;
    for (s32 i = 0; i < t.lineCount(category); ++i)
        out.push_back(t.line(category, i));
    return out;
}

// The text is parsed with both kinds of line end and must give the same table. The line before the
// first category belongs to none and is dropped, and the words after the closing bracket of a
// category line are ignored. The last line counts although no line end follows it.
TEST(LanguageTextTable, CategoriesTakeTheLinesUpToTheNextCategoryLine) {
    const std::string unix = "before\n[CATEGORY_START][tag:YESNO] trailing\nyes\nno\n"
                             "[CATEGORY_START][tag:YESNO]\nsecond\n[CATEGORY_START]no name\nx\n"
                             "[CATEGORY_START][tag:SYSTEMSETTING_VALUE]\n[Tag:COIN_TYPE]\na\nlast";
    std::string dos;
    for (char c : unix)
        dos += c == '\n' ? std::string("\r\n") : std::string(1, c);
    for (const std::string& text : {unix, dos}) {
        LanguageTextTable t;
        t.parse(bytesOf(text));
        ASSERT_EQ(t.categoryCount(), 4) << (text == dos ? "\\r\\n" : "\\n");
        EXPECT_EQ(t.categoryIndex("YESNO"), 0); // two of that name: the first
        EXPECT_EQ(linesOf(t, 0), (std::vector<std::string>{"yes", "no"}));
        EXPECT_EQ(linesOf(t, 1), (std::vector<std::string>{"second"}));
        EXPECT_EQ(linesOf(t, 2), (std::vector<std::string>{"x"})); // there, but found by no name
        // Index 3, because the repeated YESNO and the category without a name each take a place of
        // their own.
        const s32 values = t.categoryIndex("SYSTEMSETTING_VALUE");
        EXPECT_EQ(values, 3);
        EXPECT_EQ(linesOf(t, values), (std::vector<std::string>{"[Tag:COIN_TYPE]", "a", "last"}));
        EXPECT_EQ(t.lineIndexByName("SYSTEMSETTING_VALUE", "[Tag:COIN_TYPE]"), 0);
        EXPECT_EQ(t.lineIndexByName("SYSTEMSETTING_VALUE", "[tag:COIN_TYPE]"), -1); // case counts
        EXPECT_EQ(t.lineIndexByName("YESNO", "before"), -1);
        EXPECT_EQ(t.categoryIndex("yesno"), -1);
    }
}

TEST(LanguageTextTable, MissingCategoriesAndLinesReadAsEmptyText) {
    LanguageTextTable t;
    t.parse(bytesOf("[CATEGORY_START][tag:A]\none\n"));
    s32 count = 99;
    // A name that is not found gives null and leaves the count as it was, so a caller must test
    // the pointer before using the count.
    EXPECT_EQ(t.linesByName("B", &count), nullptr);
    EXPECT_EQ(count, 99);
    EXPECT_STREQ(t.lineByName("B", 0), "");
    EXPECT_STREQ(t.lineByName("A", 1), "");
    EXPECT_STREQ(t.lineByName("A", -1), "");
    EXPECT_STREQ(t.lineByName("A", 0), "one");
    EXPECT_EQ(t.lineIndex(5, "one"), -1);
    ASSERT_NE(t.linesByName("A", &count), nullptr);
    EXPECT_EQ(count, 1); // the newline at the end makes no further line
}

// The two limits act differently. Too many categories end the parse: of C0 to C129 the table keeps
// C0 to C127. Too many lines only cost the surplus: of l0 to l299 the lines up to l276 stay, 23
// are dropped, and the next category is read as usual.
TEST(LanguageTextTable, ParsingStopsAtA129thCategoryAndKeeps277LinesOfOne) {
    std::string text;
    for (int c = 0; c < 130; ++c)
        text += "[CATEGORY_START][tag:C" + std::to_string(c) + "]\nline\n";
    LanguageTextTable t;
    t.parse(bytesOf(text));
    EXPECT_EQ(t.categoryCount(), 128);
    EXPECT_EQ(t.categoryIndex("C128"), -1);

    std::string big = "[CATEGORY_START][tag:BIG]\n";
    for (int i = 0; i < 300; ++i)
        big += "l" + std::to_string(i) + "\n";
    big += "[CATEGORY_START][tag:AFTER]\nafter\n";
    // The same table is parsed again and the 128 categories before are replaced, or BIG would find
    // no place.
    t.parse(bytesOf(big));
    EXPECT_EQ(t.lineCount(t.categoryIndex("BIG")), 277);
    EXPECT_STREQ(t.lineByName("BIG", 276), "l276");
    EXPECT_STREQ(t.lineByName("AFTER", 0), "after"); // the dropped lines do not end the parse
}

TEST(LanguageTextTable, OnlyTheBytesGivenAreParsed) {
    // A buffer without any terminator; a NUL inside ends the text there.
    const char raw[] = {'[', 'C', 'A', 'T', 'E', 'G', 'O', 'R', 'Y', '_', 'S',  'T', 'A',
                        'R', 'T', ']', '[', 't', 'a', 'g', ':', 'X', ']', '\n', 'a', 'b'};
    LanguageTextTable t;
    t.parse(std::vector<char>(raw, raw + sizeof raw));
    EXPECT_STREQ(t.lineByName("X", 0), "ab");
    EXPECT_EQ(t.lineCount(0), 1);
    // The length is given because a string made from the bare literal would end at the NUL. 24
    // bytes of category line, 4 of "kept", the NUL, a newline and 7 of "hidden" with its newline
    // make 37.
    const std::string withNul = std::string("[CATEGORY_START][tag:Y]\nkept\0\nhidden\n", 37);
    t.parse(bytesOf(withNul));
    EXPECT_EQ(t.lineCount(t.categoryIndex("Y")), 1);
}

TEST(LanguageTextTable, ADamagedFileIsTold) {
    const std::string whole = tools::defaultLanguageFile();
    std::string garbage(4096, '\0');
    // A fixed start value and unsigned arithmetic that wraps at 32 bits give the same 4096 bytes
    // on every run, so the case cannot pass on one run and fail on the next.
    u32 state = 0x9E3779B9u;
    for (char& c : garbage) {
        state = state * 1664525u + 1013904223u;
        c = static_cast<char>(state >> 24);
    }
    // Cuts right after a line end near the middle: rfind gives the place of the two line-end
    // bytes, and the + 2 keeps them.
    const std::string cutAtLineEnd = whole.substr(0, whole.rfind("\r\n", whole.size() / 2) + 2);
    const struct {
        const char* what;
        // The half cut counts on its last byte falling inside a line of the default file. A change
        // to the default texts can move a line end to that place and make this case fail.
        std::string bytes;
        const char* fault;
    } cases[] = {
        {"whole", whole, ""},
        {"cut in half", whole.substr(0, whole.size() / 2 + 3), "ends inside a line, without its line end"},
        {"emptied", "", "is empty"},
        {"garbage", garbage, "holds a NUL byte at byte"},
        {"text without categories", "one\r\ntwo\r\n", "has no category line"},
        {"a category without a name", "[CATEGORY_START][tag:A]\r\nx\r\n[CATEGORY_START]\r\n", "at line 3"},
    };
    for (const auto& c : cases) {
        LanguageTextTable t;
        const std::string fault = t.parse(bytesOf(c.bytes));
        // A whole file needs its own comparison: find with an empty text succeeds on any string,
        // so the check below would let every fault pass.
        if (c.fault[0] == '\0')
            EXPECT_EQ(fault, "") << c.what;
        else
            EXPECT_NE(fault.find(c.fault), std::string::npos) << c.what << ": " << fault;
    }
    // A cut between lines loses whole categories, and what is there still reads.
    LanguageTextTable t;
    EXPECT_EQ(t.parse(bytesOf(cutAtLineEnd)), "");
    EXPECT_EQ(t.categoryIndex("YESNO"), 0);
}

TEST(LanguageFileLoader, ReadsTheFileInTheBackgroundOrEndsEmptyWithOneLogLine) {
    testmode_test::TempFolder folder;
    const std::string path = (folder.path() / "lang.txt").string();
    // The last line has no line end on purpose. The texts still read, but the same content is
    // reported as damaged further down, where the log is captured.
    std::ofstream(path, std::ios::binary) << "[CATEGORY_START][tag:YESNO]\r\nY\r\nN";
    LanguageTextTable t;
    const std::string enginePath = port::toEnginePath(path);
    LanguageFileLoader again(enginePath.c_str(), t);
    int polls = 0;
    while (!again.poll() && polls < 100000) {
        ++polls;
        port::sleepMs(1);
    }
    EXPECT_GE(polls, 2); // the read and the parse each take a poll before done is answered
    EXPECT_STREQ(t.lineByName("YESNO", 1), "N");

    testmode_test::LogCapture log;
    LanguageTextTable empty;
    // Filled beforehand to show that a failed load empties the table instead of leaving old texts
    // in it.
    empty.parse(bytesOf("[CATEGORY_START][tag:OLD]\n"));
    const std::string missing = port::toEnginePath((folder.path() / "none.txt").string());
    LanguageFileLoader none(missing.c_str(), empty);
    // A file that cannot be opened is finished at the first poll, with no read or parse to wait
    // for.
    EXPECT_TRUE(none.poll());
    EXPECT_EQ(empty.categoryCount(), 0);
    ASSERT_EQ(log.lines.size(), 1u);
    // The file as the host names it.
    EXPECT_EQ(log.lines[0].find((folder.path() / "none.txt").string() + ": the language file cannot be read"),
              log.lines[0].find(": ") + 2)
        << log.lines[0];
    EXPECT_TRUE(none.poll());

    // A file read whole but damaged: one line naming it and the fault, the texts it holds kept.
    log.lines.clear();
    std::ofstream(path, std::ios::binary | std::ios::trunc) << "[CATEGORY_START][tag:YESNO]\r\nY\r\nN";
    LanguageTextTable cut;
    LanguageFileLoader cutLoader(enginePath.c_str(), cut);
    while (!cutLoader.poll())
        port::sleepMs(1);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_NE(log.lines[0].find(path + ": the language file ends inside a line"), std::string::npos)
        << log.lines[0];
    EXPECT_STREQ(cut.lineByName("YESNO", 1), "N");
}

// The screens find texts by category and line number, so a line added or removed in the default
// file has to be matched here. Items take two lines a row, as in 14 lines for 7 rows.
TEST(LanguageTextTable, TheDefaultFileHoldsEveryCategoryWithItsCounts) {
    LanguageTextTable t;
    t.parse(bytesOf(tools::defaultLanguageFile()));
    struct Count {
        const char* category;
        s32 lines;
    } counts[] = {
        {"YESNO", 2},
        {"MAIN_ITEM_NETWORK", 9},
        {"MAIN_OTHER_NETWORK", 2 + 2 * 9},
        {"SYSTEMSETTING_ITEM", 14},
        {"GAMESETTING_ITEM", 18},
        {"SAVE", 6},
        {"FACTORYSETTING_OTHER", 8},
        {"IOTEST_ITEM", 75},
        {"IOTEST_OTHER", 5},
        {"MONITORTEST_OTHER", 8},
        {"SOUNDTEST_ITEM", 6},
        {"NETWORKTEST_ITEM", 4},
        {"NETWORKTEST_INFORMATION", 26},
        {"NETWORKTEST_INFORMATION_VALUE", 5},
        {"NETWORKSETTING_ITEM", 14},
        {"EXPLANE", 11 * 13},
    };
    for (const Count& c : counts)
        EXPECT_EQ(t.lineCount(t.categoryIndex(c.category)), c.lines) << c.category;
    // Each item category is followed by its screen's texts: a heading and two lines a row.
    struct Follow {
        const char* items;
        s32 rows;
    } follows[] = {{"SYSTEMSETTING_ITEM", 7},
                   {"GAMESETTING_ITEM", 9},
                   {"SOUNDTEST_ITEM", 3},
                   {"NETWORKTEST_ITEM", 2},
                   {"NETWORKSETTING_ITEM", 7}};
    for (const Follow& f : follows)
        EXPECT_EQ(t.lineCount(t.categoryIndex(f.items) + 1), 2 + 2 * f.rows) << f.items;
    // These tags are written with a small t and those of the value groups below with a capital T.
    // The search is case-sensitive, so the spelling must match the file.
    for (const char* tag : {"SELECTION", "VALUE_SELECTION", "NULL", "EXIT_ANY_KEY", "EXIT", "COLORBAR",
                            "WHITE", "RED", "GREEN", "BLUE", "CROSS"})
        EXPECT_GE(t.lineIndexByName("EXPLANE", (std::string("[tag:") + tag + "]").c_str()), 0) << tag;
    struct Group {
        const char* category;
        const char* tag;
        s32 values;
    } groups[] = {{"SYSTEMSETTING_VALUE", "[Tag:COIN]", 11},
                  {"SYSTEMSETTING_VALUE", "[Tag:ONOFF]", 2},
                  {"GAMESETTING_VALUE", "[Tag:DIFFICULTY]", 8},
                  {"GAMESETTING_VALUE", "[Tag:GAME_SPEED]", 5},
                  {"NETWORKSETTING_VALUE", "[Tag:OnOff]", 2}};
    for (const Group& g : groups) {
        const s32 category = t.categoryIndex(g.category);
        const s32 at = t.lineIndex(category, g.tag);
        ASSERT_GE(at, 0) << g.tag;
        // The values of a group are the lines after its tag, each opening with the same two-byte
        // mark. Past the end of the category line gives an empty text, which fails the comparison.
        // More values than the number given are not noticed.
        for (s32 v = 1; v <= g.values; ++v)
            EXPECT_EQ(std::strncmp(t.line(category, at + v), "\x81\x96", 2), 0) << g.tag << " " << v;
    }
}

} // namespace
