/*
 * Tests where the board's graphics banks come from: image files in a folder, or pictures built in
 * memory. The loader tests write small files into a temporary folder, load them and read the
 * result back through the board's address space; a refused load must leave nothing mapped. The
 * DefaultGraphics tests need no files: they build whole banks and look at single tiles in them,
 * mostly by comparing their bytes with the message font's tiles in the same bank.
 */
#include "game/program/base/address_space.h"
#include "game/shell/board_images.h"
#include "game/shell/default_graphics.h"
#include "game/shell/tests/board_globals_guard.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

using namespace board;

namespace {

// A folder of the test's own with a "vqx7" folder in it, removed afterwards.
class BoardImagesTest : public ::testing::Test {
protected:
    void SetUp() override { mRoot.makeFolder("vqx7"); }

    // A failed write ends this helper only, not the test that called it.
    void writeFile(const std::string& name, u64 size, u8 fill) {
        ASSERT_TRUE(
            mRoot.write("vqx7/" + name, std::string(static_cast<size_t>(size), static_cast<char>(fill))));
    }
    std::string root() const { return mRoot.enginePath(); }

    TempFolder mRoot{"board_images"};
    // Declared after mRoot and so destroyed first: the banks are unmapped before the folder is
    // removed.
    BoardGlobalsGuard mGuard; // unmaps the banks
};

TEST_F(BoardImagesTest, LoadsTheFourBanksAndMapsThem) {
    constexpr u32 kImageBytes = 0x100;
    // Each bank gets its own fill byte, 0x10 to 0x13, so a bank mapped at another's address shows.
    for (u32 bank = 0; bank < 4; ++bank)
        writeFile("bank" + std::to_string(bank) + ".bin", kImageBytes, static_cast<u8>(0x10 + bank));
    std::string error;
    ASSERT_TRUE(loadGraphicsBanks(root(), error)) << error;
    for (u32 bank = 0; bank < 4; ++bank)
        EXPECT_EQ(read8(graphicsBankAddress(bank) + kImageBytes - 1), 0x10 + bank) << "the image's last byte";
}

// Banks 0, 1 and 3 are good in every case and only bank 2 is bad. The error must be the full path
// of that file followed by the case's reason.
TEST_F(BoardImagesTest, RefusesMissingFolderAndOversizedImagesByTheirLinuxPathAndReason) {
    enum class Bank2 { Missing, Folder, Sparse1Gb, OneOver8Mb };
    struct Case {
        Bank2 bank2;
        const char* error; // after the Linux path of bank2.bin
    };
    static constexpr Case kCases[] = {
        {Bank2::Missing, ": cannot open: No such file or directory"},
        {Bank2::Folder, ": cannot read: Is a directory"},
        {Bank2::Sparse1Gb, ": 1073741824 bytes, more than the 8 MB it may hold"},
        {Bank2::OneOver8Mb, ": 8388609 bytes, more than the 8 MB it may hold"},
    };
    const std::string bank2 = mRoot.path("vqx7/bank2.bin");
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.error);
        // The case before may have left a file or a folder under this name; remove_all takes
        // either, and also nothing at all.
        std::filesystem::remove_all(bank2);
        writeFile("bank0.bin", 16, 1);
        writeFile("bank1.bin", 16, 1);
        writeFile("bank3.bin", 16, 1);
        if (c.bank2 == Bank2::Folder)
            mRoot.makeFolder("vqx7/bank2.bin");
        if (c.bank2 == Bank2::Sparse1Gb || c.bank2 == Bank2::OneOver8Mb) {
            // Created empty and then stretched, so the large sizes come without writing their
            // bytes. One byte over the limit, 8388608 + 1, is the smallest size refused.
            writeFile("bank2.bin", 0, 0);
            std::filesystem::resize_file(bank2, c.bank2 == Bank2::Sparse1Gb ? 1u << 30 : kBoardImageSize + 1);
        }
        std::string error;
        EXPECT_FALSE(loadGraphicsBanks(root(), error));
        EXPECT_EQ(error, bank2 + c.error);
        // Bank 0 itself is good, so this shows that one bad bank keeps all of them out.
        EXPECT_EQ(peekRead(graphicsBankAddress(0), 1), nullptr); // nothing was mapped
    }
    // Holds other bytes beforehand, so the check also shows that the load replaces them and does
    // not append.
    std::vector<u8> image{1, 2, 3};
    std::string error;
    EXPECT_TRUE(loadBoardImage(root(), "vqx7\\BANK0.BIN", image, error)) << error; // any case
    EXPECT_EQ(image, std::vector<u8>(16, 1));
}

TEST(DefaultGraphics, BlankCodesAreTransparentAndTheBuildIsRepeatable) {
    const std::vector<u8> bank1 = buildDefaultGraphicsBank(1, BankPictures::TestPattern);
    ASSERT_EQ(bank1.size(), 0x800000u);
    struct Blank {
        u32 offset, bytes;
    };
    // A tile starts at its code times its size in bytes, which differs by layer: 64, 512 or 128. A
    // byte of 0xFF is two pixels of 15, the transparent value.
    const Blank kBlanks[] = {{kLayer1BlankCode * 64, 64},
                             {kLayer3BlankCode * 512, 512},
                             {kLayer2BlankCode * 128, 128},
                             {(kMessageFontCode + ' ') * 128, 128}};
    for (const Blank& b : kBlanks)
        for (u32 i = 0; i < b.bytes; ++i)
            ASSERT_EQ(bank1[b.offset + i], 0xFF) << std::hex << b.offset << "+" << i;
    // 'I' is a vertical bar in the glyph's middle column, tile pixel 3 (the high nibble of byte 1),
    // in colour 1 with its shadow in colour 2 at pixel 4 one row down.
    const u32 glyph = (kMessageFontCode + 'I') * 128;
    // A row of the tile takes 8 bytes, two pixels to a byte with the left one in the low nibble.
    // Row 6, byte 1 therefore holds pixels 2 and 3.
    EXPECT_EQ(bank1[glyph + 6 * 8 + 1] >> 4, 1);
    EXPECT_EQ(bank1[glyph + 7 * 8 + 2] & 0x0F, 2);
    // A test-pattern tile is opaque everywhere.
    for (u32 i = 0; i < 128; ++i)
        ASSERT_NE(bank1[0x7000 * 128 + i] & 0x0F, 15);
    EXPECT_EQ(buildDefaultGraphicsBank(1, BankPictures::TestPattern), bank1);
    // The bank number changes the picture, so two banks can be told apart.
    EXPECT_NE(buildDefaultGraphicsBank(0, BankPictures::TestPattern), bank1);
}

TEST(DefaultGraphics, TheRankingDigitsAndNameLettersAreTheFontsCharacters) {
    const std::vector<u8> bank1 = buildDefaultGraphicsBank(1, BankPictures::TestPattern);
    // Compares all 128 bytes of a tile with the font's tile for the character; both lie in the
    // same bank.
    const auto same = [&](u32 code, char c) {
        const auto tile = bank1.begin() + code * 128;
        const auto font = bank1.begin() + (kMessageFontCode + static_cast<u8>(c)) * 128;
        return std::equal(tile, tile + 128, font);
    };
    for (u32 d = 0; d <= 9; ++d) {
        EXPECT_TRUE(same(kRankLabelDigitCode + d, static_cast<char>('0' + d))) << d;
        EXPECT_TRUE(same(kRowDigitCode + d, static_cast<char>('0' + d))) << d;
    }
    // The ends of each run of codes: 0 to 25 are the letters, 26 to 35 the digits, and 36 and 45
    // the first and last of the signs checked here.
    const struct {
        u32 code;
        char c;
    } letters[] = {{0, 'A'}, {25, 'Z'}, {26, '0'}, {35, '9'}, {36, '.'}, {45, '-'}};
    for (const auto& l : letters) {
        EXPECT_EQ(nameCodeCharacter(l.code), l.c);
        // The upper and the lower set are both expected to show the same font character for a
        // code.
        EXPECT_TRUE(same(kRowUpperLetterCode + l.code, l.c)) << l.code;
        EXPECT_TRUE(same(kRowLowerLetterCode + l.code, l.c)) << l.code;
    }
}

TEST(DefaultGraphics, TheCountdownDigitsAreTheFontsDigits) {
    const std::vector<u8> bank1 = buildDefaultGraphicsBank(1, BankPictures::TestPattern);
    for (u32 d = 0; d <= 9; ++d) {
        SCOPED_TRACE(d);
        const auto digit = bank1.begin() + (kCountdownDigitCode + d) * 128;
        const auto font = bank1.begin() + (kMessageFontCode + '0' + d) * 128;
        EXPECT_TRUE(std::equal(digit, digit + 128, font));
    }
    // The tiles on either side stay test patterns.
    const auto before = bank1.begin() + (kCountdownDigitCode - 1) * 128;
    // Ten digits take the codes + 0 to + 9, so + 10 is the first tile behind them; a copy that ran
    // too far would land there.
    const auto after = bank1.begin() + (kCountdownDigitCode + 10) * 128;
    EXPECT_NE(before[0] & 0x0F, 15);
    EXPECT_NE(after[0] & 0x0F, 15);
}

} // namespace
