/*
 * Pins down the settings records as arrays of 32-bit words: their defaults, their byte form, the
 * sizes accepted on loading, and the tables that offer them on the settings screens. The parts
 * meet in the word index, since an item's byte offset is its word times 4 and its default must
 * equal that word of the default record. The coin test starts from the same default record and
 * changes two words to find which coin setting is in force.
 */
#include "platform/arcade/settings_records.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(SettingsRecords, Defaults) {
    // The loops run to kWordCount, so these lists must have as many entries as the records have
    // words: 21 and 9, which are the 84 and 36 bytes accepted further down.
    const s32 system[21] = {0, 0, 0, 1, 50, 100, 100, 100, 0, 0, 0, 0, 1, 1, 0, 0, 9, 0, 0, 0, 15};
    const SystemSetting s = defaultSystemSetting();
    for (u32 i = 0; i < SystemSetting::kWordCount; ++i)
        EXPECT_EQ(s.words[i], system[i]) << i;
    const s32 game[9] = {0, 1, 1, 1, 3, 1, 1, 0, 1};
    const GameSetting g = defaultGameSetting();
    for (u32 i = 0; i < GameSetting::kWordCount; ++i)
        EXPECT_EQ(g.words[i], game[i]) << i;
    const RankingRecord r = defaultRankingRecord();
    EXPECT_EQ(r.words[0], 0);
    EXPECT_EQ(r.words[1], 0);
}

TEST(SettingsRecords, WordsAreLittleEndianAndSizesExact) {
    // The first value has four different bytes, so a wrong byte order shows at once; the second
    // proves that the sign survives, -2 being FE FF FF FF.
    const s32 words[2] = {0x04030201, -2};
    u8 bytes[8];
    encodeRecord(words, 2, bytes);
    EXPECT_EQ(std::vector<u8>(bytes, bytes + 8), (std::vector<u8>{1, 2, 3, 4, 0xFE, 0xFF, 0xFF, 0xFF}));
    s32 back[2] = {};
    ASSERT_TRUE(decodeRecord(bytes, 8, back, 2));
    EXPECT_EQ(back[0], 0x04030201);
    EXPECT_EQ(back[1], -2);
    EXPECT_FALSE(decodeRecord(bytes, 7, back, 2));
    EXPECT_FALSE(decodeRecord(nullptr, 8, back, 2));

    const struct {
        s32 (*check)(const u8*, u32, const char*, void*);
        u32 size;
    } checks[] = {{acceptSystemSetting, 84}, {acceptGameSetting, 36}, {acceptRankingRecord, 8}};
    // The buffer must hold the largest size tried, 84 + 4 = 88 bytes. Its content is zero
    // throughout and is still accepted at the right size, while one word less or more is refused.
    const u8 data[96] = {};
    for (const auto& c : checks) {
        EXPECT_EQ(c.check(data, c.size, "x", nullptr), 1) << c.size;
        EXPECT_EQ(c.check(data, c.size - 4, "x", nullptr), 0) << c.size;
        EXPECT_EQ(c.check(data, c.size + 4, "x", nullptr), 0) << c.size;
    }
}

TEST(SettingsRecords, CoinSettingInForce) {
    // With source 0 the platform's value decides and the machine's own setting is ignored: 3 coins
    // become setting 2, and 0 becomes 10. With source 1 the machine's setting is used unchanged.
    // Settings 0 to 8 stand for one coin more than their number, so 2 costs three coins.
    const struct {
        s32 source;
        s32 setting;
        s32 platformCoinCredit;
        s32 inForce;
        s32 coins; // coins a credit, 0 for free play
    } cases[] = {
        {0, 5, 0, 10, 0},                                      // the platform's 0 is free play
        {0, 5, 1, 0, 1},   {0, 5, 3, 2, 3},   {1, 2, 7, 2, 3}, // word 1 = 2: three coins a credit
        {1, 8, 0, 8, 9},   {1, 9, 0, 9, 1},                    // one coin one credit, reported as coins only
        {1, 10, 0, 10, 0}, {1, 11, 0, 11, 0},                  // outside the table: no credit from coins
    };
    for (const auto& c : cases) {
        SystemSetting s = defaultSystemSetting();
        s.words[SystemSetting::kCoinSource] = c.source;
        s.words[SystemSetting::kCoinSetting] = c.setting;
        const s32 inForce = effectiveCoinSetting(s, c.platformCoinCredit);
        EXPECT_EQ(inForce, c.inForce) << c.source << " " << c.setting << " " << c.platformCoinCredit;
        EXPECT_EQ(coinsPerCredit(inForce), c.coins) << inForce;
    }
}

TEST(SettingsRecords, ItemsFollowTheRecordsAndTheirScreenOrder) {
    u32 count = 0;
    const SettingItem* system = systemSettingItems(&count);
    ASSERT_EQ(count, 12u);
    // The screen order is not the record order: the fourth item edits word 13, at byte 52.
    // Reordering the items must not change where their values are stored.
    const u32 firstWords[] = {2, 1, 3, 13, 12, 14};
    const SystemSetting defaults = defaultSystemSetting();
    for (u32 i = 0; i < count; ++i) {
        if (i < 6) {
            EXPECT_EQ(system[i].byteOffset, firstWords[i] * 4) << i;
        }
        EXPECT_EQ(system[i].defaultValue, defaults.words[system[i].byteOffset / 4]) << i;
        EXPECT_STREQ(system[i].textGroup, i < 6 ? "SYSTEMSETTING_VALUE" : "NETWORKSETTING_VALUE") << i;
        EXPECT_EQ(system[i].textTag == nullptr, i > 6) << i; // the opening hours are numbers
        EXPECT_LE(system[i].minimum, system[i].defaultValue);
        EXPECT_GE(system[i].maximum, system[i].defaultValue);
    }
    // The second item edits word 1, the coin setting, so the screen stops at 10, while the coin
    // test also tries 11.
    EXPECT_EQ(system[1].maximum, 10);
    EXPECT_EQ(system[8].step, 5); // opening minute
    EXPECT_EQ(system[11].maximum, 30);

    const SettingItem* game = gameSettingItems(&count);
    ASSERT_EQ(count, 8u);
    const GameSetting gameDefaults = defaultGameSetting();
    const s32 maxima[] = {7, 3, 3, 4, 2, 2, 1, 1};
    for (u32 i = 0; i < count; ++i) {
        // Game items do follow the record, but start at its second word: word 0 has no item, which
        // is why nine words give eight items.
        EXPECT_EQ(game[i].byteOffset, (i + 1) * 4) << i;
        EXPECT_EQ(game[i].maximum, maxima[i]) << i;
        EXPECT_EQ(game[i].defaultValue, gameDefaults.words[i + 1]) << i;
        EXPECT_STREQ(game[i].textGroup, "GAMESETTING_VALUE");
    }
}

} // namespace
