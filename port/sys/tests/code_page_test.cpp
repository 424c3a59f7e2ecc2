/*
 * Checks convertText against fixed byte strings: one text converted between three encodings in
 * both directions, then characters that cannot be carried over, then the result limit. The
 * conversion cases share the constants below, so each encoding serves both as input and as
 * expected output.
 */
#include "port/sys/code_page.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using port::CodePage;

// "テスト" in each code page, from the code tables.
const std::string kSjis = "\x83\x65\x83\x58\x83\x67";
const std::string kUtf8 = "\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88";
// Low byte first: U+30C6 is stored as C6 30. No byte order mark is expected.
const std::string kUtf16 = std::string("\xC6\x30\xB9\x30\xC8\x30", 6);

TEST(CodePage, ConvertsBetweenTheThreeCodePagesBothWays) {
    struct Case {
        CodePage from;
        const std::string* in;
        CodePage to;
        const std::string* expected;
    };
    const Case cases[] = {
        {CodePage::System, &kSjis, CodePage::Utf8, &kUtf8},
        {CodePage::Utf8, &kUtf8, CodePage::System, &kSjis},
        {CodePage::System, &kSjis, CodePage::Utf16Le, &kUtf16},
        {CodePage::Utf16Le, &kUtf16, CodePage::System, &kSjis},
        {CodePage::Utf8, &kUtf8, CodePage::Utf16Le, &kUtf16},
        {CodePage::Utf16Le, &kUtf16, CodePage::Utf8, &kUtf8},
    };
    for (const Case& c : cases) {
        std::string out;
        ASSERT_TRUE(port::convertText(c.from, c.to, *c.in, out));
        EXPECT_EQ(out, *c.expected);
    }
    // Starts non-empty to show that converting empty text succeeds and clears old content.
    std::string out = "x";
    EXPECT_TRUE(port::convertText(CodePage::Utf8, CodePage::System, "", out));
    EXPECT_EQ(out, "");
}

// The input literal is split because a hex escape takes every hex digit after it: "\xFF" joined to
// "c" would be read as one escape.
TEST(CodePage, ACharacterTheTargetLacksAndABadByteAreLost) {
    std::string out;
    // An emoji has no place in code page 932; 0xFF is no UTF-8 byte.
    ASSERT_TRUE(port::convertText(CodePage::Utf8, CodePage::System,
                                  "a\xF0\x9F\x98\x80"
                                  "b\xFF"
                                  "c",
                                  out));
    EXPECT_EQ(out, "abc");
}

TEST(CodePage, AResultThatWouldReachTheLimitIsRefused) {
    std::string out;
    const std::string longest(port::kCodePageResultLimit - 1, 'a');
    ASSERT_TRUE(port::convertText(CodePage::System, CodePage::Utf16Le, longest, out));
    // Two bytes per letter, so the accepted result exceeds the limit in bytes: the limit does not
    // count UTF-16 output by the byte.
    EXPECT_EQ(out.size(), 2 * longest.size());
    EXPECT_FALSE(port::convertText(CodePage::System, CodePage::Utf16Le, longest + "a", out));
    // `out` still held the previous result, so this shows that a refusal empties it.
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(port::convertText(CodePage::Utf8, CodePage::System, longest + "a", out));
}

} // namespace
