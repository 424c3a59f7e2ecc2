/*
 * Pins down the text encoding functions with tables of literal inputs and expected results:
 * classifying bytes, detecting an encoding, converting in both directions and following characters
 * byte by byte. Both converters go through one helper and share its convention: the result counts
 * the bytes including the terminating zero, and -1 means failure. A length of -1 means the text
 * ends at its zero byte, and a null destination asks for the count alone. The scanner keeps state
 * between calls, so its tests set a text first and then feed the byte positions in ascending
 * order.
 */
#include "engine/core/text/text_encoding.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

TEST(TextEncoding, Utf8SequenceLengthOfEveryLeadRange) {
    struct Case {
        u8 byte;
        int length;
    };
    // The length comes from the bit pattern of the byte alone and says nothing about validity: C0
    // gives 2 and F8 gives 5, although the converter refuses sequences that start with them.
    // Continuation bytes, FE and FF give 0. Both ends of each range are listed.
    const Case cases[] = {{0x00, 1}, {0x41, 1}, {0x7F, 1}, {0x80, 0}, {0xBF, 0}, {0xC0, 2},
                          {0xDF, 2}, {0xE0, 3}, {0xEF, 3}, {0xF0, 4}, {0xF7, 4}, {0xF8, 5},
                          {0xFB, 5}, {0xFC, 6}, {0xFD, 6}, {0xFE, 0}, {0xFF, 0}};
    // The cast makes the stream print a number; a u8 would come out as a character.
    for (const Case& c : cases)
        EXPECT_EQ(utf8SequenceLength(c.byte), c.length) << std::hex << int(c.byte);
}

TEST(TextEncoding, ShiftJisCharInfoClassifiesLeadAndNextByte) {
    struct Case {
        u8 lead;
        u8 next;
        int size;
        ShiftJisCharKind kind;
    };
    // For single-byte characters the next byte has no influence, so 00 followed by 82 is still
    // ASCII. Lead bytes F0 to FC are invalid here, even with a good second byte, while
    // isShiftJisDoubleByteAt accepts them.
    const Case cases[] = {
        {0x41, 0x00, 1, kShiftJisAscii},
        {0x00, 0x82, 1, kShiftJisAscii},
        {0x7F, 0x40, 1, kShiftJisAscii},
        {0x81, 0x40, 2, kShiftJisDoubleByte},
        {0x9F, 0xFC, 2, kShiftJisDoubleByte},
        {0xE0, 0x7E, 2, kShiftJisDoubleByte},
        {0xEF, 0x80, 2, kShiftJisDoubleByte},
        {0x82, 0x00, 0, kShiftJisInvalid}, // a lone lead byte
        {0x81, 0x3F, 0, kShiftJisInvalid},
        {0x81, 0x7F, 0, kShiftJisInvalid},
        {0x81, 0xFD, 0, kShiftJisInvalid},
        {0x80, 0x40, 0, kShiftJisInvalid},
        {0xA0, 0x40, 0, kShiftJisInvalid},
        {0xA1, 0x40, 1, kShiftJisHalfWidthKatakana},
        {0xDF, 0x00, 1, kShiftJisHalfWidthKatakana},
        {0xF0, 0x40, 0, kShiftJisInvalid},
        {0xF9, 0xFC, 0, kShiftJisInvalid},
        {0xFA, 0x40, 0, kShiftJisInvalid},
        {0xFC, 0x4B, 0, kShiftJisInvalid},
        {0xFD, 0x40, 0, kShiftJisInvalid},
        {0xFF, 0x00, 0, kShiftJisInvalid},
    };
    for (const Case& c : cases) {
        // The variable starts with a kind other than the expected one, so a call that leaves it
        // unset is noticed.
        ShiftJisCharKind kind = kShiftJisDoubleByte;
        if (c.kind == kShiftJisDoubleByte)
            kind = kShiftJisInvalid;
        EXPECT_EQ(shiftJisCharInfo(c.lead, c.next, &kind), c.size)
            << std::hex << int(c.lead) << " " << int(c.next);
        EXPECT_EQ(kind, c.kind) << std::hex << int(c.lead) << " " << int(c.next);
        // The pointer to the kind can be omitted, and the size must not depend on it.
        EXPECT_EQ(shiftJisCharInfo(c.lead, c.next), c.size);
    }
}

TEST(TextEncoding, IsShiftJisDoubleByteAtTakesLeadBytesUpToFC) {
    struct Case {
        const char* text;
        bool doubleByte;
    };
    // Only the first character of the text is looked at, so "a\x82" is false. In "\x82" the second
    // byte is the terminating zero, which is no valid second byte.
    const Case cases[] = {{"\x82\xA0", true},  {"\x9F\x40", true},  {"\xE0\xFC", true},  {"\xF0\x40", true},
                          {"\xFA\x40", true},  {"\xFC\xFC", true},  {"\xFD\x40", false}, {"\x80\x40", false},
                          {"\xA0\x40", false}, {"\xB1\x40", false}, {"\x82", false},     {"\x82\x7F", false},
                          {"\x82\xFD", false}, {"a\x82", false}};
    for (const Case& c : cases)
        EXPECT_EQ(isShiftJisDoubleByteAt(c.text), c.doubleByte)
            << testing::PrintToString(std::string(c.text));
}

TEST(TextEncoding, IsAsciiTextStopsAtLengthOrZeroByte) {
    struct Case {
        std::string text;
        int length;
        bool ascii;
    };
    // A length of -1 reads up to the zero byte. With length 2 the byte 82 in "ab\x82" is out of
    // reach and the text is ASCII. The text with an inner zero needs the constructor with a
    // length, since the plain one would stop at that zero; its 82 is not seen either, although the
    // length covers it.
    const Case cases[] = {
        {"abc", -1, true},
        {"", -1, true},
        {"ab\x82", -1, false},
        {"ab\x82", 2, true},
        {"\x80", 1, false},
        {"abc", 0, true},
        {std::string("a\0\x82", 3), 3, true},
        {"a~\x7F", -1, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isAsciiText(c.text.c_str(), c.length), c.ascii) << testing::PrintToString(c.text);
}

TEST(TextEncoding, DetectTextEncoding) {
    struct Case {
        const char* what;
        std::string text;
        TextEncoding expected;
    };
    // Literals are split where a letter that is also a hex digit follows an escape, because
    // "\xA0b" would be read as a single escape. Read as Shift-JIS, E3 81 82 is a pair and a lone
    // lead byte, so it does not compete with UTF-8. The cut E3 81 is a complete Shift-JIS pair,
    // and UTF-8 is still expected.
    const Case cases[] = {
        {"plain ASCII", "abc", kTextEncodingAscii},
        {"empty", "", kTextEncodingAscii},
        {"hiragana in Shift-JIS", "\x82\xA0", kTextEncodingShiftJis},
        {"the same in UTF-8", "\xE3\x81\x82", kTextEncodingUtf8},
        {"UTF-8 with signature", "\xEF\xBB\xBF\xE3\x81\x82", kTextEncodingUtf8WithSignature},
        {"mixed Shift-JIS",
         "a\x82\xA0"
         "b\x88\x9F",
         kTextEncodingShiftJis},
        {"half-width katakana", "\xB1\xB2", kTextEncodingShiftJis},
        {"lone Shift-JIS lead byte at the end", "a\x82", kTextEncodingUnknown},
        {"Shift-JIS ending in a lone lead byte", "\x82\xA0\x82", kTextEncodingUnknown},
        {"UTF-8 cut after two bytes", "\xE3\x81", kTextEncodingUtf8},
        {"UTF-8 cut after the start byte", "a\xE3", kTextEncodingUtf8},
        {"UTF-8 two- and three-byte", "a\xE3\x81\x82\xC3\xA9", kTextEncodingUtf8},
        {"neither", "\x80", kTextEncodingUnknown},
        {"byte FF", "a\xFF", kTextEncodingUnknown},
        // Fewer UTF-8 bytes after the signature (6) than Shift-JIS score (8): Shift-JIS.
        {"signature with pairs", "\xEF\xBB\xBF\xE3\x81\x81\xE3\x81\x81", kTextEncodingShiftJis},
        // Nothing but the signature: a UTF-8 count of 0 against the pair EF BB.
        {"signature alone", "\xEF\xBB\xBF", kTextEncodingShiftJis},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(detectTextEncoding(c.text.c_str(), -1), c.expected) << c.what;
        // No text in the table contains a zero byte, so the explicit length has to give the same
        // answer as -1.
        EXPECT_EQ(detectTextEncoding(c.text.c_str(), static_cast<int>(c.text.size())), c.expected) << c.what;
    }
}

// One conversion with its expected outcome. The capacity includes room for the terminating zero
// and so does the result, while output is the text without it. On failure, output is what was
// converted before the failing character.
struct ConversionCase {
    const char* what;
    std::string source;
    int capacity;
    int result;
    std::string output;
};

// Runs each case with a destination of its capacity (filled with a marker, to see the zero), and in
// counting mode where the destination was big enough not to cut the text.
void checkConversions(int (*convert)(const char*, int, char*, int),
                      const std::vector<ConversionCase>& cases) {
    for (const ConversionCase& c : cases) {
        // At least one element is allocated so that data() gives a real pointer for capacities of
        // 0 and below; the converter still receives the original capacity.
        std::vector<char> destination(c.capacity > 0 ? c.capacity : 1, '#');
        const int length = static_cast<int>(c.source.size());
        EXPECT_EQ(convert(c.source.data(), length, destination.data(), c.capacity), c.result) << c.what;
        // Whenever there is room for a zero, the text must be terminated, even after a failure.
        // With no capacity there is nothing to inspect.
        if (c.capacity > 0) {
            // strnlen returns the full size when it finds no zero, so the assertion catches a
            // missing one without reading beyond the buffer.
            const std::size_t zero = strnlen(destination.data(), destination.size());
            ASSERT_LT(zero, destination.size()) << c.what << ": not zero-terminated";
            EXPECT_EQ(std::string(destination.data(), zero), c.output) << c.what;
        }
        // Counting ignores capacity, so the results agree only where nothing was cut. "abcd" gives
        // 3 with capacity 3, but would count as 5.
        if (c.capacity >= 64) {
            EXPECT_EQ(convert(c.source.data(), length, nullptr, 0), c.result) << c.what << " (counting)";
        }
    }
}

TEST(TextEncoding, ShiftJisToUtf8) {
    // A full buffer and a character that does not fit are different outcomes. With capacity 3,
    // "ab" leaves room for the zero alone, so the text is cut and the result is 3; after "a" one
    // more byte is free, the hiragana needs three, and the result is -1. Likewise 85 40 is a
    // well-formed code without a character and is dropped with success, while malformed bytes and
    // lead bytes F0 to FC fail.
    checkConversions(shiftJisToUtf8,
                     {
                         {"hiragana", "\x82\xA0", 64, 4, "\xE3\x81\x82"},
                         {"ASCII", "abc", 64, 4, "abc"},
                         {"empty", "", 64, 1, ""},
                         {"reverse solidus and tilde", "\x5C\x7E", 64, 3, "\x5C\x7E"},
                         {"half-width katakana", "\xB1\xDF", 64, 7, "\xEF\xBD\xB1\xEF\xBE\x9F"},
                         {"kanji", "\x88\x9F", 64, 4, "\xE4\xBA\x9C"},
                         {"U+2252 from its first code", "\x81\xE0", 64, 4, "\xE2\x89\x92"},
                         {"U+2252 from its NEC code", "\x87\x90", 64, 4, "\xE2\x89\x92"},
                         {"NEC-selected IBM extension", "\xED\x40", 64, 4, "\xE7\xBA\x8A"},
                         {"code without character dropped", "\x85\x40", 64, 1, ""},
                         {"dropped between letters",
                          "a\x85\x40"
                          "b",
                          64, 3, "ab"},
                         {"byte 80 fails", "\x80", 64, -1, ""},
                         {"failure keeps what came before",
                          "ab\x80"
                          "c",
                          64, -1, "ab"},
                         {"byte A0 fails", "\xA0", 64, -1, ""},
                         {"byte FD fails", "\xFD", 64, -1, ""},
                         {"lone lead byte at the end fails", "a\x82", 64, -1, "a"},
                         {"bad second byte fails", "\x82\x7F", 64, -1, ""},
                         {"IBM extension FA fails", "\xFA\x40", 64, -1, ""},
                         {"IBM extension FB fails", "\xFB\x40", 64, -1, ""},
                         {"IBM extension FC fails", "\xFC\x4B", 64, -1, ""},
                         {"user-defined area fails", "\xF0\x40", 64, -1, ""},
                         {"stops at a zero byte", std::string("a\0b", 3), 64, 2, "a"},
                         {"capacity 3, text cut", "abcd", 3, 3, "ab"},
                         {"capacity 3, cut after a whole character", "ab\x82\xA0", 3, 3, "ab"},
                         {"capacity 3, character does not fit", "a\x82\xA0", 3, -1, "a"},
                         {"capacity 4 holds one character", "\x82\xA0\x82\xA0", 4, 4, "\xE3\x81\x82"},
                         {"capacity 1", "abc", 1, 1, ""},
                         {"capacity 0", "abc", 0, -1, ""},
                         {"capacity negative", "abc", -5, -1, ""},
                     });
}

TEST(TextEncoding, Utf8ToShiftJis) {
    // A character with several codes comes out as the lowest: U+FFE4 has EE FA and FA 55 and gives
    // EE FA. Unlike the other direction, a character without a code is a failure and is not
    // dropped. C0 80 is a two-byte spelling of zero and must neither end the text nor produce a
    // zero byte.
    checkConversions(utf8ToShiftJis,
                     {
                         {"hiragana", "\xE3\x81\x82", 64, 3, "\x82\xA0"},
                         {"ASCII", "abc", 64, 4, "abc"},
                         {"empty", "", 64, 1, ""},
                         {"half-width katakana", "\xEF\xBD\xB1", 64, 2, "\xB1"},
                         {"U+2252, lowest of two codes", "\xE2\x89\x92", 64, 3, "\x81\xE0"},
                         {"U+FFE2, lowest of three codes", "\xEF\xBF\xA2", 64, 3, "\x81\xCA"},
                         {"U+2235, lowest of three codes", "\xE2\x88\xB5", 64, 3, "\x81\xE6"},
                         {"U+7E8A, NEC-selected before IBM", "\xE7\xBA\x8A", 64, 3, "\xED\x40"},
                         {"U+FFE4, never its IBM code FA 55", "\xEF\xBF\xA4", 64, 3, "\xEE\xFA"},
                         {"U+00A5 has no code", "\xC2\xA5", 64, -1, ""},
                         {"four-byte character fails", "\xF0\x9F\x98\x80", 64, -1, ""},
                         {"five-byte sequence fails", "\xF8\x88\x80\x80\x80", 64, -1, ""},
                         {"continuation byte as start fails", "\x80", 64, -1, ""},
                         {"byte FE fails", "\xFE", 64, -1, ""},
                         {"overlong zero fails", "\xC0\x80", 64, -1, ""},
                         {"cut sequence fails", "a\xE3\x81", 64, -1, "a"},
                         {"failure keeps what came before",
                          "ab\xF0\x9F\x98\x80"
                          "c",
                          64, -1, "ab"},
                         {"stops at a zero byte", std::string("a\0b", 3), 64, 2, "a"},
                         {"capacity 3, text cut", "abcd", 3, 3, "ab"},
                         {"capacity 3, cut after a whole character", "ab\xE3\x81\x82", 3, 3, "ab"},
                         {"capacity 3, character does not fit", "a\xE3\x81\x82", 3, -1, "a"},
                         {"capacity 3 holds one double-byte code",
                          "\xE3\x81\x82"
                          "a",
                          3, 3, "\x82\xA0"},
                         {"capacity 0", "abc", 0, -1, ""},
                     });
}

TEST(TextEncoding, CountingModeCountsTheWholeText) {
    EXPECT_EQ(shiftJisToUtf8("\x82\xA0", -1, nullptr, 0), 4);
    EXPECT_EQ(shiftJisToUtf8("a\x82\xA0\x88\x9F", -1, nullptr, 0), 8);
    EXPECT_EQ(shiftJisToUtf8("\x80", -1, nullptr, 0), -1);
    EXPECT_EQ(utf8ToShiftJis("a\xE3\x81\x82\xEF\xBD\xB1", -1, nullptr, 0), 5);
    EXPECT_EQ(utf8ToShiftJis("\xF0\x9F\x98\x80", -1, nullptr, 0), -1);
}

// Every function given a length stops there: the byte after it would change each answer, and each
// case is also run on an allocation of exactly the length, so a read past it trips the sanitizer.
TEST(TextEncoding, NothingPastTheGivenLengthIsRead) {
    struct Case {
        const char* what;
        std::string buffer;
        int length;
        // Lambdas without captures convert to this pointer type, which gives functions with
        // different parameters and results one common signature.
        int (*run)(const char* text, int length);
        int expected;
    };
    // Each expected value would differ if the next byte were used. 82 alone fails, but 82 A0 would
    // give 4. EF BB is detected as UTF-8, while the complete signature alone is Shift-JIS in the
    // detection test.
    const Case cases[] = {
        {"shiftJisToUtf8 on a lead byte", "\x82\xA0", 1,
         [](const char* t, int n) {
             char out[16];
             return shiftJisToUtf8(t, n, out, sizeof out);
         },
         -1},
        {"shiftJisToUtf8 counting", "\x82\xA0", 1,
         [](const char* t, int n) { return shiftJisToUtf8(t, n, nullptr, 0); }, -1},
        {"shiftJisToUtf8 after ASCII", "ab", 1,
         [](const char* t, int n) {
             char out[16];
             return shiftJisToUtf8(t, n, out, sizeof out);
         },
         2},
        {"utf8ToShiftJis on a cut sequence", "\xE3\x81\x82", 2,
         [](const char* t, int n) {
             char out[16];
             return utf8ToShiftJis(t, n, out, sizeof out);
         },
         -1},
        {"utf8ToShiftJis counting", "\xE3\x81\x82", 1,
         [](const char* t, int n) { return utf8ToShiftJis(t, n, nullptr, 0); }, -1},
        {"detectTextEncoding on a lead byte", "\x82\xA0", 1,
         [](const char* t, int n) { return int(detectTextEncoding(t, n)); }, int(kTextEncodingUnknown)},
        {"detectTextEncoding on part of the signature", "\xEF\xBB\xBF", 2,
         [](const char* t, int n) { return int(detectTextEncoding(t, n)); }, int(kTextEncodingUtf8)},
        {"detectTextEncoding on ASCII", "a\x82", 1,
         [](const char* t, int n) { return int(detectTextEncoding(t, n)); }, int(kTextEncodingAscii)},
        {"isAsciiText", "a\x80", 1, [](const char* t, int n) { return int(isAsciiText(t, n)); }, 1},
    };
    for (const Case& c : cases) {
        // The first run has the telling byte right behind the given length, so using it shows up
        // as a wrong answer even without a sanitizer.
        EXPECT_EQ(c.run(c.buffer.c_str(), c.length), c.expected) << c.what;
        // Exactly length bytes and no terminating zero, so a function that looks for a zero before
        // checking the length leaves the allocation.
        auto exact = std::make_unique<char[]>(static_cast<std::size_t>(c.length));
        std::memcpy(exact.get(), c.buffer.data(), static_cast<std::size_t>(c.length));
        EXPECT_EQ(c.run(exact.get(), c.length), c.expected) << c.what << " (exact allocation)";
    }
}

// What the scanner reports directly after one byte was fed.
struct ScanStep {
    bool atLeadByte;
    bool charComplete;
};

// Feeds the bytes in order, without the terminating zero, and records the state after each. The
// scanner is passed by reference so that the caller can ask for the detected encoding or scan
// another text with it.
std::vector<ScanStep> scan(MultiByteScanner& scanner, const std::string& text) {
    scanner.setText(text.c_str());
    std::vector<ScanStep> steps;
    for (int i = 0; i < static_cast<int>(text.size()); ++i) {
        scanner.feed(text.c_str(), i);
        steps.push_back({scanner.isAtLeadByte(), scanner.isCharComplete()});
    }
    return steps;
}

void expectSteps(const std::vector<ScanStep>& steps, const std::vector<ScanStep>& expected,
                 const char* what) {
    // A fatal assertion needs a void function and leaves just this helper. It keeps the loop from
    // indexing past the end of the expected steps.
    ASSERT_EQ(steps.size(), expected.size()) << what;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        EXPECT_EQ(steps[i].atLeadByte, expected[i].atLeadByte) << what << " byte " << i;
        EXPECT_EQ(steps[i].charComplete, expected[i].charComplete) << what << " byte " << i;
    }
}

TEST(MultiByteScanner, FollowsShiftJisCharacters) {
    MultiByteScanner scanner;
    // a, hiragana, b, half-width katakana, kanji, hiragana again right after
    const std::string text = "a\x82\xA0"
                             "b\xB1\x88\x9F\x82\xA0";
    const auto steps = scan(scanner, text);
    EXPECT_EQ(scanner.encoding(), kTextEncodingShiftJis);
    // The byte 9F is in the lead byte range itself, but as the second byte of 88 9F it must
    // complete the character and not start one. The 82 right after it must then be taken as a new
    // lead byte. B1 is complete at once and never a lead byte.
    expectSteps(steps,
                {{false, true},
                 {true, false},
                 {false, true},
                 {false, true},
                 {false, true},
                 {true, false},
                 {false, true},
                 {true, false},
                 {false, true}},
                "Shift-JIS");
}

TEST(MultiByteScanner, FollowsUtf8Characters) {
    MultiByteScanner scanner;
    const auto steps = scan(scanner, "a\xE3\x81\x82\xC3\xA9");
    EXPECT_EQ(scanner.encoding(), kTextEncodingUtf8);
    // In a three-byte character the middle byte is neither at the lead nor complete; in C3 A9
    // there is no such step.
    expectSteps(steps,
                {{false, true}, {true, false}, {false, false}, {false, true}, {true, false}, {false, true}},
                "UTF-8");

    // The signature is itself a three-byte sequence.
    const auto signed_steps = scan(scanner, "\xEF\xBB\xBF\xE3\x81\x82");
    // The scanner is the one used above, so setting a text has to replace the encoding found for
    // the previous text.
    EXPECT_EQ(scanner.encoding(), kTextEncodingUtf8WithSignature);
    expectSteps(signed_steps,
                {{true, false}, {false, false}, {false, true}, {true, false}, {false, false}, {false, true}},
                "UTF-8 with signature");
}

TEST(MultiByteScanner, AsciiAndUnknownTextsHaveNoMultiByteCharacters) {
    MultiByteScanner scanner;
    // These two calls come before any setText and fix the state of a newly made scanner.
    EXPECT_FALSE(scanner.isAtLeadByte()); // nothing set: encoding 0
    EXPECT_TRUE(scanner.isCharComplete());

    // In an ASCII text only a zero byte matches the (empty) lead byte.
    const char ascii[] = "ab";
    expectSteps(scan(scanner, ascii), {{false, true}, {false, true}}, "ASCII");
    EXPECT_EQ(scanner.encoding(), kTextEncodingAscii);
    // Index 2 is the terminating zero of the array. It counts as lead byte and as complete at
    // once, a combination that the bytes of the multi-byte texts above do not show.
    scanner.feed(ascii, 2);
    EXPECT_TRUE(scanner.isAtLeadByte());
    EXPECT_TRUE(scanner.isCharComplete());

    // 80 makes the whole text unknown, so E3 is not followed as a lead byte although it could
    // start a UTF-8 character.
    expectSteps(scan(scanner, "\x80\xE3\x81"), {{false, true}, {false, true}, {false, true}}, "unknown");
    EXPECT_EQ(scanner.encoding(), kTextEncodingUnknown);
}

TEST(MultiByteScanner, NewTextStartsWithNoCharacterUnderWay) {
    MultiByteScanner scanner;
    scanner.setText("\x82\xA0");
    // Stops in the middle of the character on purpose, after the lead byte.
    scanner.feed("\x82\xA0", 0);
    // Fatal because without a character under way the checks below would prove nothing about the
    // reset.
    ASSERT_FALSE(scanner.isCharComplete());
    scanner.setText("\xE3\x81\x82");
    EXPECT_TRUE(scanner.isCharComplete());
    // E3 would also be a valid second byte for the 82 fed before. It is reported as a lead byte
    // only if setText dropped the unfinished character.
    scanner.feed("\xE3\x81\x82", 0);
    EXPECT_TRUE(scanner.isAtLeadByte());
}

} // namespace
