/*
 * Checks the Shift-JIS and UTF-8 table with its reverse index, and then the converters in both
 * directions. The plain tests look at the table alone: its layout, its order, its UTF-8 bytes and
 * the characters that have several codes. The fixture tests compare with iconv through one shared
 * map from code to UTF-8 text, filled once before the first of them and freed after the last.
 * Differences are gathered in named sets and compared as whole sets, so a failure lists the codes
 * concerned, and an expected difference that does not occur fails as well.
 */
#include "engine/core/text/shift_jis_utf8_table.h"
#include "engine/core/text/text_encoding.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

// A Shift-JIS code as a number: the single byte, or lead << 8 | second.
using Code = u16;

// Single-byte entries have lead 0, so their code is the byte itself: 0 and 0x41 give 0x0041, while
// 0x82 and 0xA0 give 0x82A0. Single bytes therefore order before all pairs.
Code codeOf(const ShiftJisUtf8Entry& entry) {
    return static_cast<Code>((entry.lead << 8) | entry.second);
}

std::string sjisBytesOf(Code code) {
    if (code < 0x100)
        return std::string(1, static_cast<char>(code));
    // The braces make a string of two characters. With parentheses the first value would be taken
    // as a repeat count for the second.
    return std::string{static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
}

// Empty strings and strings of three or more bytes give no code, so callers see an empty
// conversion result just like a failed one. The casts to u8 keep a byte such as 0x82 from being
// sign-extended where char is signed, which would set all the bits above it.
std::optional<Code> codeFromBytes(const std::string& bytes) {
    if (bytes.size() == 1)
        return static_cast<u8>(bytes[0]);
    if (bytes.size() == 2)
        return static_cast<Code>((static_cast<u8>(bytes[0]) << 8) | static_cast<u8>(bytes[1]));
    return std::nullopt;
}

std::string entryUtf8(const ShiftJisUtf8Entry& entry) {
    return std::string(reinterpret_cast<const char*>(entry.utf8), entry.utf8Length);
}

// Covers code points up to 0xFFFF, the largest value the tests pass; surrogates are not rejected
// here, so callers skip them. 0x3042 takes the last branch: 3 gives E3, the middle six bits 0x01
// give 81, and the low six bits 0x02 give 82.
std::string encodeUtf8(u32 c) {
    std::string out;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

// Counts the bytes that do not have the form 10xxxxxx, which is one per character: E3 81 82 counts
// as 1, because 81 and 82 are continuation bytes.
int utf8CharCount(const std::string& text) {
    int count = 0;
    for (char byte : text)
        count += (static_cast<u8>(byte) & 0xC0) != 0x80;
    return count;
}

// The gap from 0xA0 to 0xDF holds the single-byte half-width katakana. 0xF0 to 0xFC count as lead
// bytes here although shiftJisToUtf8 refuses them, because iconv decodes codes in that range and
// the tests must reach them.
bool isLeadByte(u8 byte) {
    return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}
bool isSecondByte(u8 byte) {
    return (byte >= 0x40 && byte <= 0x7E) || (byte >= 0x80 && byte <= 0xFC);
}
bool isUserDefinedLead(u8 byte) {
    return byte >= 0xF0 && byte <= 0xF9;
}
bool isIbmExtensionLead(u8 byte) {
    return byte >= 0xFA && byte <= 0xFC;
}

// Ten lead bytes with 188 second bytes each (63 up to 0x7E and 125 from 0x80) make 1880 codes.
std::set<Code> userDefinedArea() {
    std::set<Code> codes;
    for (int lead = 0xF0; lead <= 0xF9; ++lead)
        for (int second = 0x40; second <= 0xFC; ++second)
            if (isSecondByte(static_cast<u8>(second)))
                codes.insert(static_cast<Code>((lead << 8) | second));
    return codes;
}

// glibc's code page 932, an implementation independent of the generator's.
class Iconv {
public:
    // iconv_open takes the target encoding first. It reports failure as -1 cast to the handle
    // type, not as null, which is why isOpen compares with that value.
    Iconv(const char* to, const char* from) : mHandle(iconv_open(to, from)) {}
    ~Iconv() {
        if (isOpen())
            iconv_close(mHandle);
    }
    // A copy would close the same handle a second time in its destructor.
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;

    bool isOpen() const { return mHandle != reinterpret_cast<iconv_t>(-1); }

    // Null when any byte cannot be converted.
    std::optional<std::string> convert(const std::string& input) {
        // A call without input puts the converter back into its initial state, so a failed
        // conversion cannot affect the next one.
        iconv(mHandle, nullptr, nullptr, nullptr, nullptr);
        // iconv wants a pointer to non-const input and moves it forward, so it works on a copy.
        std::string in = input;
        char out[32];
        char* inPointer = in.data();
        std::size_t inLeft = in.size();
        char* outPointer = out;
        std::size_t outLeft = sizeof out;
        // An incomplete sequence, such as a lone lead byte, also returns -1 and so counts as not
        // convertible. So would output longer than the buffer, but the tests convert one character
        // at a time.
        if (iconv(mHandle, &inPointer, &inLeft, &outPointer, &outLeft) == static_cast<std::size_t>(-1) ||
            inLeft != 0)
            return std::nullopt;
        return std::string(out, static_cast<std::size_t>(outPointer - out));
    }

private:
    iconv_t mHandle;
};

class ShiftJisUtf8TableAgainstIconv : public testing::Test {
protected:
    // Every code that glibc decodes to exactly one character: the single bytes and every lead and
    // second byte pair.
    static void SetUpTestSuite() {
        // Without the converter the map stays null. The failure is reported later by SetUp, for
        // each test of the suite.
        Iconv decoder("UTF-8", "CP932");
        if (!decoder.isOpen())
            return;
        sIconvCodes = new std::map<Code, std::string>;
        for (int byte = 0x01; byte <= 0xFF; ++byte)
            if (auto text = decoder.convert(sjisBytesOf(static_cast<Code>(byte))))
                (*sIconvCodes)[static_cast<Code>(byte)] = *text;
        for (int lead = 0x80; lead <= 0xFF; ++lead)
            for (int second = 0x00; second <= 0xFF; ++second) {
                const Code code = static_cast<Code>((lead << 8) | second);
                auto text = decoder.convert(sjisBytesOf(code));
                // The lead loop also runs over bytes that are characters by themselves. B1 41
                // decodes to a katakana and the letter A, two characters, and must not be recorded
                // as the double-byte code 0xB141.
                if (text && utf8CharCount(*text) == 1)
                    (*sIconvCodes)[code] = *text;
            }
    }
    static void TearDownTestSuite() {
        delete sIconvCodes;
        // With the pointer cleared, a repeated run that finds no converter is stopped by SetUp
        // instead of using the freed map.
        sIconvCodes = nullptr;
    }

    // A fatal failure here keeps the test body from running, so iconvCodes can dereference the map
    // without a check of its own.
    void SetUp() override { ASSERT_NE(sIconvCodes, nullptr) << "glibc's iconv has no CP932 converter"; }

    static const std::map<Code, std::string>& iconvCodes() { return *sIconvCodes; }

    // Maps the codes that have a character to their table entries. Entries of length 0, such as
    // the one for byte 0x80, are left out; the pointers lead into the table itself.
    static std::map<Code, const ShiftJisUtf8Entry*> tableCharacters() {
        std::map<Code, const ShiftJisUtf8Entry*> codes;
        for (const ShiftJisUtf8Entry& entry : ShiftJisUtf8Table)
            if (entry.utf8Length != 0)
                codes[codeOf(entry)] = &entry;
        return codes;
    }

    static std::map<Code, std::string>* sIconvCodes;
};

std::map<Code, std::string>* ShiftJisUtf8TableAgainstIconv::sIconvCodes = nullptr;

TEST(ShiftJisUtf8Table, LayoutOfTheSingleByteCodes) {
    for (int byte = 0x01; byte <= 0xFF; ++byte) {
        // The table starts at byte 0x01, so a byte stands at index byte - 1 and the zero byte has
        // no entry.
        const ShiftJisUtf8Entry& entry = ShiftJisUtf8Table[byte - 1];
        ASSERT_EQ(entry.lead, 0) << byte;
        ASSERT_EQ(entry.second, byte);
        if (byte <= 0x7F) {
            EXPECT_EQ(entry.codePoint, byte);
        } else if (byte >= 0xA1 && byte <= 0xDF) {
            // Half-width katakana run in parallel with their bytes: 0xB1 is 0x10 after 0xA1 and
            // gives 0xFF71.
            EXPECT_EQ(entry.codePoint, 0xFF61 + (byte - 0xA1)) << byte;
        } else {
            EXPECT_EQ(entry.codePoint, 0) << byte;
            EXPECT_EQ(entry.utf8Length, 0u) << byte;
        }
    }
}

TEST(ShiftJisUtf8Table, DoubleByteCodesAreSortedAndOutsideTheUserDefinedArea) {
    for (int i = kShiftJisUtf8SingleByteCount; i < kShiftJisUtf8TableSize; ++i) {
        const ShiftJisUtf8Entry& entry = ShiftJisUtf8Table[i];
        ASSERT_TRUE(isLeadByte(entry.lead)) << i;
        ASSERT_FALSE(isUserDefinedLead(entry.lead)) << i;
        ASSERT_TRUE(isSecondByte(entry.second)) << i;
        // Pairs without a character are absent from the table, unlike single bytes, which keep an
        // empty entry so that the index above works.
        EXPECT_NE(entry.codePoint, 0) << i;
        if (i > kShiftJisUtf8SingleByteCount) {
            // Strictly less, so a code listed twice fails too. The first pair is skipped because
            // its predecessor is a single byte.
            ASSERT_LT(codeOf(ShiftJisUtf8Table[i - 1]), codeOf(entry)) << i;
        }
    }
}

TEST(ShiftJisUtf8Table, EveryEntryCarriesItsCharacterInUtf8) {
    for (const ShiftJisUtf8Entry& entry : ShiftJisUtf8Table) {
        const Code code = codeOf(entry);
        EXPECT_EQ(entry.reserved, 0u) << code;
        ASSERT_LE(entry.utf8Length, 3u) << code;
        // Length 0 and code point 0 must go together, so either one can serve as the mark of an
        // entry without a character.
        EXPECT_EQ(entry.utf8Length == 0, entry.codePoint == 0) << code;
        if (entry.codePoint != 0) {
            EXPECT_EQ(entryUtf8(entry), encodeUtf8(entry.codePoint)) << code;
        }
        // Bytes behind the character must be zero. With a length of at most 3, at least the last
        // of the four is checked in each entry.
        for (u32 i = entry.utf8Length; i < 4; ++i)
            EXPECT_EQ(entry.utf8[i], 0) << code;
    }
}

TEST(ShiftJisUtf8Table, CharactersWithSeveralCodes) {
    // Codes are appended in table order, which is ascending, so the expected lists below start
    // with the lowest code.
    std::map<u16, std::vector<Code>> codesOf;
    for (const ShiftJisUtf8Entry& entry : ShiftJisUtf8Table)
        if (entry.utf8Length != 0)
            codesOf[entry.codePoint].push_back(codeOf(entry));
    int withTwo = 0;
    std::set<u16> withThreeOrMore;
    for (const auto& [character, codes] : codesOf) {
        withTwo += codes.size() == 2;
        if (codes.size() >= 3)
            withThreeOrMore.insert(character);
    }
    EXPECT_EQ(withTwo, 394);
    EXPECT_EQ(withThreeOrMore, (std::set<u16>{0x2235, 0xFFE2}));
    EXPECT_EQ(codesOf[0x2252], (std::vector<Code>{0x81E0, 0x8790}));
    EXPECT_EQ(codesOf[0xFFE2], (std::vector<Code>{0x81CA, 0xEEF9, 0xFA54}));
    EXPECT_EQ(codesOf[0x2235], (std::vector<Code>{0x81E6, 0x879A, 0xFA5B}));
}

TEST(ShiftJisUtf8Table, ReverseIndexListsEveryCharacterLowestCodeFirst) {
    // Orders by UTF-8 length first and then by the bytes. Entries of the same character have equal
    // keys and fall back to their table position, where lower means a lower code: for U+2252 the
    // entry of 0x81E0 comes before that of 0x8790.
    auto key = [](int position) {
        const ShiftJisUtf8Entry& entry = ShiftJisUtf8Table[position];
        return std::make_pair(entry.utf8Length, entryUtf8(entry));
    };
    std::set<int> listed;
    for (int i = 0; i < kShiftJisUtf8ReverseIndexSize; ++i) {
        const int position = ShiftJisUtf8ReverseIndex[i];
        ASSERT_LT(position, kShiftJisUtf8TableSize);
        ASSERT_NE(ShiftJisUtf8Table[position].utf8Length, 0u) << position;
        ASSERT_TRUE(listed.insert(position).second) << "listed twice: " << position;
        if (i > 0) {
            const int before = ShiftJisUtf8ReverseIndex[i - 1];
            ASSERT_TRUE(key(before) < key(position) || (key(before) == key(position) && before < position))
                << i;
        }
    }
    // The loop above ruled out duplicates and empty entries; this one adds that no entry with a
    // character is left out.
    for (int position = 0; position < kShiftJisUtf8TableSize; ++position)
        EXPECT_EQ(listed.count(position) == 1, ShiftJisUtf8Table[position].utf8Length != 0) << position;
}

TEST_F(ShiftJisUtf8TableAgainstIconv, TableHoldsExactlyTheCodesIconvDecodes) {
    const auto table = tableCharacters();
    // First direction: each character in the table must be decoded by iconv to the same bytes.
    std::set<Code> differing;
    for (const auto& [code, entry] : table) {
        auto found = iconvCodes().find(code);
        if (found == iconvCodes().end() || found->second != entryUtf8(*entry))
            differing.insert(code);
    }
    EXPECT_EQ(differing, std::set<Code>{});

    // Second direction: what iconv decodes and the table lacks must be exactly the user-defined
    // area, so iconv has to decode all of that area too.
    std::set<Code> notInTable;
    for (const auto& [code, text] : iconvCodes())
        if (table.count(code) == 0)
            notInTable.insert(code);
    EXPECT_EQ(notInTable, userDefinedArea());
}

// Converts every single byte and every lead byte followed by any byte, and explains every
// difference from glibc by one of the converter's rules.
TEST_F(ShiftJisUtf8TableAgainstIconv, ShiftJisToUtf8DiffersFromIconvOnlyByItsRules) {
    // Not checked for failure, because SetUp has already stopped the test if this converter could
    // not be opened for the shared map.
    Iconv decoder("UTF-8", "CP932");
    const auto table = tableCharacters();
    std::vector<std::string> sources;
    for (int byte = 0x01; byte <= 0xFF; ++byte)
        sources.push_back(sjisBytesOf(static_cast<Code>(byte)));
    // Second bytes outside the valid ranges are included on purpose, so refusals are compared as
    // well as conversions.
    for (int lead = 0x81; lead <= 0xFC; ++lead)
        if (isLeadByte(static_cast<u8>(lead)))
            for (int second = 0x01; second <= 0xFF; ++second)
                sources.push_back(sjisBytesOf(static_cast<Code>((lead << 8) | second)));

    std::set<Code> ibmExtensionsRefused, userDefinedRefused, dropped, unexplained;
    for (const std::string& source : sources) {
        char destination[16];
        const int result = shiftJisToUtf8(source.data(), static_cast<int>(source.size()), destination, 16);
        // A successful result counts the terminating zero, hence result - 1. A result of 1 is an
        // empty text, which differs from a failure.
        const std::optional<std::string> ours =
            result < 0 ? std::nullopt : std::optional<std::string>(std::string(destination, result - 1));
        const std::optional<std::string> theirs = decoder.convert(source);
        if (ours == theirs)
            continue;
        const Code code = *codeFromBytes(source);
        const u8 lead = static_cast<u8>(source[0]);
        // The order matters: a refused code is first matched as an IBM extension, where the table
        // must also agree with iconv, and then as user-defined. A dropped code is one where the
        // converter succeeds with empty text but iconv fails, as with 85 40.
        if (!ours && theirs && isIbmExtensionLead(lead) && table.count(code) == 1 &&
            entryUtf8(*table.at(code)) == *theirs)
            ibmExtensionsRefused.insert(code);
        else if (!ours && theirs && isUserDefinedLead(lead))
            userDefinedRefused.insert(code);
        else if (ours == std::string() && !theirs)
            dropped.insert(code);
        else
            unexplained.insert(code);
    }

    // The expected sets come from the iconv map and not from the table, so an error in the table
    // cannot hide itself here.
    std::set<Code> ibmExtensions, codesWithoutCharacter;
    for (int lead = 0x81; lead <= 0xFC; ++lead)
        for (int second = 0x40; second <= 0xFC; ++second) {
            const Code code = static_cast<Code>((lead << 8) | second);
            if (!isLeadByte(static_cast<u8>(lead)) || !isSecondByte(static_cast<u8>(second)))
                continue;
            const bool decoded = iconvCodes().count(code) == 1;
            if (isIbmExtensionLead(static_cast<u8>(lead)) && decoded)
                ibmExtensions.insert(code);
            if (!isUserDefinedLead(static_cast<u8>(lead)) && !isIbmExtensionLead(static_cast<u8>(lead)) &&
                !decoded)
                codesWithoutCharacter.insert(code);
        }
    EXPECT_EQ(unexplained, std::set<Code>{});
    EXPECT_EQ(ibmExtensionsRefused, ibmExtensions);
    EXPECT_EQ(userDefinedRefused, userDefinedArea());
    EXPECT_EQ(dropped, codesWithoutCharacter);
}

// Converts every character of the basic plane: the result is always the lowest code glibc decodes
// to that character, and every difference from glibc's own encoder is explained.
TEST_F(ShiftJisUtf8TableAgainstIconv, Utf8ToShiftJisPicksTheLowestCodeOfIconv) {
    Iconv encoder("CP932", "UTF-8");
    std::map<std::string, std::set<Code>> codesOf;
    // User-defined codes are left out because utf8ToShiftJis never writes them. For single bytes
    // code >> 8 is 0, so they stay in.
    for (const auto& [code, text] : iconvCodes())
        if (!isUserDefinedLead(static_cast<u8>(code >> 8)))
            codesOf[text].insert(code);

    std::set<u32> wrongPick, ibmExtensionWritten, userDefinedRefused, iconvOneWay, unexplained;
    for (u32 c = 0x0001; c <= 0xFFFF; ++c) {
        // Surrogates are not characters and have no valid UTF-8 form.
        if (c >= 0xD800 && c <= 0xDFFF)
            continue;
        const std::string text = encodeUtf8(c);
        char destination[16];
        const int result = utf8ToShiftJis(text.data(), static_cast<int>(text.size()), destination, 16);
        std::optional<Code> ours;
        if (result >= 0)
            ours = codeFromBytes(std::string(destination, result - 1));
        const auto codes = codesOf.find(text);
        // The set is ordered, so its first element is the lowest code.
        const std::optional<Code> lowest =
            codes == codesOf.end() ? std::nullopt : std::optional<Code>(*codes->second.begin());
        // Two empty values are equal, so a character without a code must be refused to pass.
        if (ours != lowest)
            wrongPick.insert(c);
        // Every character of the IBM extensions has a lower code, so they never come out either.
        if (ours && isIbmExtensionLead(static_cast<u8>(*ours >> 8)))
            ibmExtensionWritten.insert(c);

        const auto encoded = encoder.convert(text);
        const std::optional<Code> theirs = encoded ? codeFromBytes(*encoded) : std::nullopt;
        if (ours == theirs)
            continue;
        // glibc may pick another code of a character with several; ours is then the lower.
        if (ours && theirs && codes != codesOf.end() && codes->second.count(*theirs) == 1 && *ours < *theirs)
            continue;
        // What remains is sorted by cause: iconv maps the private use characters to user-defined
        // codes, and it encodes some characters that no code decodes to.
        if (!ours && theirs && isUserDefinedLead(static_cast<u8>(*theirs >> 8)))
            userDefinedRefused.insert(c);
        else if (!ours && theirs && codes == codesOf.end())
            iconvOneWay.insert(c);
        else
            unexplained.insert(c);
    }

    std::set<u32> privateUse;
    // 0xE000 to 0xE757 are 0x758 = 1880 characters, one for each code of the user-defined area.
    for (u32 c = 0xE000; c <= 0xE757; ++c)
        privateUse.insert(c);
    EXPECT_EQ(wrongPick, std::set<u32>{});
    EXPECT_EQ(ibmExtensionWritten, std::set<u32>{});
    EXPECT_EQ(unexplained, std::set<u32>{});
    EXPECT_EQ(userDefinedRefused, privateUse);
    // glibc also encodes these, though no code of the page decodes to them.
    EXPECT_EQ(iconvOneWay,
              (std::set<u32>{0x00A2, 0x00A3, 0x00A5, 0x00AC, 0x2014, 0x2016, 0x203E, 0x2212, 0x301C}));
}

} // namespace
