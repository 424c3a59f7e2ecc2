/*
 * Pins the save format to fixed values, from the bytes up to the paths. The checksum comes first,
 * then the cipher, then a log file, which is a record with its checksum appended and the whole run
 * through the cipher. The remaining tests cover file names, their encrypted hex form,
 * sub-directories and the data directory. They work on memory and strings alone, so no store or
 * folder has to be set up, and each test creates the cipher it needs.
 */
#include "platform/savedata/save_checksum.h"
#include "platform/savedata/save_cipher.h"
#include "platform/savedata/save_files.h"
#include "platform/savedata/save_names.h"
#include "platform/savedata/save_store.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Expected values below come from a separate script that follows the written rules of the
// checksum and of MD5-keyed RC4, not from this code.

TEST(SaveChecksum, KnownValues) {
    const struct {
        std::vector<u8> data;
        u16 checksum;
    } cases[] = {
        {{}, 0xFFFF},
        {std::vector<u8>(84, 0), 0xFFFF}, // remainder 0 as well
        {{0x01}, 0xD78D},
        {{0x80}, 0xD1DB}, // a negative byte wraps in 32 bits before the remainder
        {{'A', 'B', 'C'}, 0xCB1E},
        {{0xFF, 0xFF, 0xFF, 0xFF}, 0xF070},
        {{1, 2, 3, 4}, 0x713E},
        {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}, 0xDF4D},
    };
    // The empty row may pass a null pointer along with size 0. Two rows share size 1 and two share
    // size 4, so a failure is told apart by the checksum as well as the printed size.
    for (const auto& c : cases)
        EXPECT_EQ(saveChecksum(c.data.data(), static_cast<u32>(c.data.size())), c.checksum) << c.data.size();
}

// Gives two lowercase digits per byte, keeping leading zeros, so byte 5 becomes "05". The three
// chars of `pair` are the two digits and the terminator.
std::string hex(const std::vector<u8>& bytes) {
    std::string text;
    char pair[3];
    for (u8 b : bytes) {
        std::snprintf(pair, sizeof pair, "%02x", b);
        text += pair;
    }
    return text;
}

TEST(SaveCipher, EveryCallStartsTheKeyStreamAgain) {
    auto cipher = SaveCipher::create(kDefaultSavePassPhrase);
    ASSERT_NE(cipher, nullptr);
    // The record 1, 2, 3, 4 followed by its checksum 0x713E, low byte first: the plain form of the
    // log file in the next test.
    std::vector<u8> file = {1, 2, 3, 4, 0x3E, 0x71};
    cipher->apply(file.data(), file.size());
    EXPECT_EQ(hex(file), "366d92751cb0");
    std::vector<u8> again = {1, 2, 3, 4, 0x3E, 0x71};
    cipher->apply(again.data(), again.size());
    // Had the second call carried on where the first stopped, equal input would have come out as
    // different bytes.
    EXPECT_EQ(again, file);
    EXPECT_EQ(SaveCipher::create(nullptr), nullptr);
}

TEST(SaveLogFile, EncodeAndDecode) {
    auto cipher = SaveCipher::create(kDefaultSavePassPhrase);
    const std::vector<u8> stored = {0x36, 0x6d, 0x92, 0x75, 0x1c, 0xb0};
    const u8 record[] = {1, 2, 3, 4};
    std::vector<u8> bytes;
    SaveLogFile::encode(cipher.get(), record, 4, bytes);
    EXPECT_EQ(bytes, stored);
    // `bytes` still holds the six bytes of the call before, so this also shows that encode
    // replaces the content and does not append.
    SaveLogFile::encode(nullptr, record, 4, bytes); // plain: the checksum 0x713E, low byte first
    EXPECT_EQ(bytes, (std::vector<u8>{1, 2, 3, 4, 0x3E, 0x71}));

    bytes = stored;
    // Decoding works in place: it deciphers the buffer and drops the two checksum bytes, leaving
    // four of six. That is why each later case decodes a fresh copy of `stored`.
    ASSERT_TRUE(SaveLogFile::decode(*cipher, bytes));
    EXPECT_EQ(bytes, (std::vector<u8>{1, 2, 3, 4}));

    // Positions 0 to 3 damage the record and 4 and 5 the checksum itself; either way the two no
    // longer agree.
    for (size_t flip = 0; flip < stored.size(); ++flip) {
        std::vector<u8> damaged = stored;
        damaged[flip] ^= 0x10;
        EXPECT_FALSE(SaveLogFile::decode(*cipher, damaged)) << flip;
    }
    // Both sizes are too short to hold even the two checksum bytes.
    for (size_t size : {0u, 1u}) {
        std::vector<u8> tiny(stored.begin(), stored.begin() + static_cast<long>(size));
        EXPECT_FALSE(SaveLogFile::decode(*cipher, tiny)) << size;
    }
    // Under another pass phrase the same file is damage.
    auto other = SaveCipher::create("another phrase");
    std::vector<u8> foreign = stored;
    EXPECT_FALSE(SaveLogFile::decode(*other, foreign));
}

TEST(SaveNames, ReadableAndStoredNames) {
    const SaveTimestamp t{2014, 3, 21, 9, 30, 5};
    const std::string readable = readableFileName("Log", t, 0, "tmlog");
    EXPECT_EQ(readable, "Log20140321_093005_000.tmlog");
    EXPECT_EQ(readableFileName("Log", t, 998, "tmlog"), "Log20140321_093005_998.tmlog");

    auto cipher = SaveCipher::create(kDefaultSavePassPhrase);
    const std::string stored = storedFileName(*cipher, readable);
    // The 28 characters of the readable name give 56 hex digits.
    EXPECT_EQ(stored, "7b00f64312f0e43f38fe734b179d2dd1a3ff6c46d5c1784901dc5895");
    std::string back;
    ASSERT_TRUE(readableFromStored(*cipher, stored, back));
    EXPECT_EQ(back, readable);
    // Names use the same key stream as files, starting 37 6f 91 71: 7b^37 is 'L', 00^6f is 'o',
    // f6^91 is 'g' and 43^71 is '2'.
    ASSERT_TRUE(readableFromStored(*cipher, "7B00F643", back)); // hex of either case
    EXPECT_EQ(back, "Log2");

    // The zeros decipher to the key stream itself, whose third byte, 0x91, is not printable.
    for (const char* bad : {"", "7b0", "7b00zz", "0000000000"}) // odd, not hex, not printable
        EXPECT_FALSE(readableFromStored(*cipher, bad, back)) << bad;
}

TEST(SaveNames, MatchingTakesOnlyTheExactFormAndRealDates) {
    const struct {
        const char* name;
        const char* base;
        bool matches;
    } cases[] = {
        {"Log20140321_093005_000.tmlog", "Log", true},
        {"Log20140321_093005_000.TMLOG", "Log", true},  // extension without regard to case
        {"log20140321_093005_000.tmlog", "Log", false}, // base exactly
        {"Lag20140321_093005_000.tmlog", "L?g", true},
        {"Log20140321_093005_00.tmlog", "Log", false},
        {"Log20140321_093005_0000.tmlog", "Log", false},
        {"Log20140321_93005_000.tmlog", "Log", false},
        {"Log20140321-093005_000.tmlog", "Log", false},
        {"Log20140321_093005_000.tmlo", "Log", false},
        {"Log20140321_093005_000.tmlogx", "Log", false},
        {"Log2014032a_093005_000.tmlog", "Log", false},
        {"Log20141321_093005_000.tmlog", "Log", false}, // month 13
        {"Log20140300_093005_000.tmlog", "Log", false}, // day 0
        {"Log20140332_093005_000.tmlog", "Log", false}, // day 32
        {"Log20140321_243005_000.tmlog", "Log", false}, // hour 24
        {"Log20140321_096005_000.tmlog", "Log", false}, // minute 60
        {"Log20140321_093060_000.tmlog", "Log", false}, // second 60
        {"Log18991231_235959_000.tmlog", "Log", false}, // before 1900
    };
    for (const auto& c : cases) {
        SaveTimestamp t;
        EXPECT_EQ(matchSaveFileName(c.name, c.base, "tmlog", &t), c.matches) << c.name;
        // The timestamp is checked only after a match; a refused name promises nothing about `t`.
        if (c.matches) {
            // The key is the date and time read as one decimal number, too large for 32 bits. The
            // three-digit number after the time is not part of it.
            EXPECT_EQ(timestampKey(t), 20140321093005ull) << c.name;
        }
    }
}

TEST(SaveNames, SubDirectories) {
    const struct {
        const char* sub;
        bool valid;
    } cases[] = {
        {".\\SystemSetting\\Log", true}, {"SystemSetting\\Log", true}, {"Log", true},         {"", false},
        {"\\abs\\Log", false},           {"/abs/Log", false},          {"C:\\x\\Log", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isValidSubDirectory(c.sub), c.valid) << c.sub;
    EXPECT_FALSE(isValidSubDirectory(nullptr));
    // The limit is inclusive and does not count the terminator.
    EXPECT_TRUE(isValidSubDirectory(std::string(kSaveSubDirectoryMax, 'a').c_str()));
    EXPECT_FALSE(isValidSubDirectory(std::string(kSaveSubDirectoryMax + 1, 'a').c_str()));

    std::string folders;
    std::string base;
    splitSubDirectory(".\\SystemSetting\\Log", folders, base);
    EXPECT_EQ(folders, ".\\SystemSetting\\");
    EXPECT_EQ(base, "Log");
    // `folders` still holds the previous result, so a name without a folder must empty it.
    splitSubDirectory("Log", folders, base);
    EXPECT_EQ(folders, "");
    EXPECT_EQ(base, "Log");

    const std::string data = makeDataDirectoryName(kSaveMakerName, kSaveGameIdentifier);
    // The first 33 characters are the 32 hex digits and the underscore; number 7 then takes the
    // place of "000" as "007".
    EXPECT_EQ(saveDirectory("D:\\", data, 7, ".\\SystemSetting\\"),
              "D:\\" + data.substr(0, 33) + "007/.\\SystemSetting\\");
}

TEST(SaveNames, DataDirectoryIsHexOfTheTwoNames) {
    const std::string name = makeDataDirectoryName(kSaveMakerName, kSaveGameIdentifier);
    ASSERT_EQ(name.size(), 36u);
    EXPECT_EQ(name.substr(32), "_000");
    for (char c : name.substr(0, 32))
        EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << name;
    EXPECT_EQ(makeDataDirectoryName(kSaveMakerName, kSaveGameIdentifier), name);
    EXPECT_NE(makeDataDirectoryName(kSaveMakerName, "RYX_Q6"), name);
    // The names are joined without a separator, so the split between them does not count.
    EXPECT_EQ(makeDataDirectoryName("Velmo", "rRYX_Q5"), name);
}

TEST(SaveNames, PlainNamesExpandTheDateFields) {
    const SaveTimestamp t{2014, 3, 21, 9, 30, 5};
    // Case matters in the fields: %M is the month, 03, while %m is the minute, 30.
    EXPECT_EQ(expandPlainName("logs\\run%Y%M%D_%h%m%s", t, "txt"), "logs\\run20140321_093005.txt");
    // "%%" becomes one percent sign, while the unknown "%x" and the lone percent sign at the end
    // stay as they are.
    EXPECT_EQ(expandPlainName("a%%b%xc%", t, "log"), "a%bxc%.log");
}

} // namespace
