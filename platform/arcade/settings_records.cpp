/*
 * Defines the editable items of the operator's records, their default values, the byte form of the
 * saved words and the meaning of the coin settings. Loaded data is accepted by its size alone, and
 * decodeRecord then turns it into words. The defaults stand both in the item tables and in the
 * default records, so a change to one has to be made in the other too.
 */
#include "platform/arcade/settings_records.h"

namespace {

constexpr u32 offsetOf(u32 word) {
    return word * 4;
}

constexpr const char* kSystemGroup = "SYSTEMSETTING_VALUE";
constexpr const char* kGameGroup = "GAMESETTING_VALUE";
constexpr const char* kNetworkGroup = "NETWORKSETTING_VALUE";

using SS = SystemSetting;
using GS = GameSetting;

// Each row starts with minimum, maximum, step and default, then the word's byte offset:
// kCoinSource is word 2, so byte 8. The minute rows run from 0 to 55 by 5, which gives 12 choices.
constexpr SettingItem kSystemItems[] = {
    {0, 1, 1, 0, offsetOf(SS::kCoinSource), nullptr, kSystemGroup, "[Tag:COIN_TYPE]"},
    {0, 10, 1, 0, offsetOf(SS::kCoinSetting), nullptr, kSystemGroup, "[Tag:COIN]"},
    {0, 1, 1, 1, offsetOf(SS::kCoinChutes), nullptr, kSystemGroup, "[Tag:COIN_SHOOT_TYPE]"},
    {0, 1, 1, 1, offsetOf(SS::kSwitchB), nullptr, kSystemGroup, "[Tag:ONOFF]"},
    {0, 1, 1, 1, offsetOf(SS::kSwitchA), nullptr, kSystemGroup, "[Tag:ONOFF]"},
    {0, 1, 1, 0, offsetOf(SS::kRegulation), nullptr, kSystemGroup, "[Tag:REGULATION]"},
    {0, 1, 1, 0, offsetOf(SS::kOpenHoursOn), nullptr, kNetworkGroup, "[Tag:OnOff]"},
    {0, 23, 1, 9, offsetOf(SS::kOpenHour), nullptr, kNetworkGroup, nullptr},
    {0, 55, 5, 0, offsetOf(SS::kOpenMinute), nullptr, kNetworkGroup, nullptr},
    {0, 23, 1, 0, offsetOf(SS::kCloseHour), nullptr, kNetworkGroup, nullptr},
    {0, 55, 5, 0, offsetOf(SS::kCloseMinute), nullptr, kNetworkGroup, nullptr},
    {0, 30, 5, 15, offsetOf(SS::kCloseWarning), nullptr, kNetworkGroup, nullptr},
};

constexpr SettingItem kGameItems[] = {
    {0, 7, 1, 1, offsetOf(GS::kDifficulty), nullptr, kGameGroup, "[Tag:DIFFICULTY]"},
    {0, 3, 1, 1, offsetOf(GS::kDamage), nullptr, kGameGroup, "[Tag:DAMAGE_NANDO]"},
    {0, 3, 1, 1, offsetOf(GS::kTimerLevel), nullptr, kGameGroup, "[Tag:TIMER_LEVEL]"},
    {0, 4, 1, 3, offsetOf(GS::kGameSpeed), nullptr, kGameGroup, "[Tag:GAME_SPEED]"},
    {0, 2, 1, 1, offsetOf(GS::kMaxRound), nullptr, kGameGroup, "[Tag:MAX_ROUND]"},
    {0, 2, 1, 1, offsetOf(GS::kMaxRoundVersus), nullptr, kGameGroup, "[Tag:MAX_ROUND]"},
    {0, 1, 1, 0, offsetOf(GS::kEventMode), nullptr, kGameGroup, "[Tag:EVENT_MODE]"},
    {0, 1, 1, 1, offsetOf(GS::kHereDisable), nullptr, kGameGroup, "[Tag:HERE_DISABLE]"},
};

constexpr s32 kFreePlay = 10;
// Settings run from 0 to 10, so this is the first value past the range.
constexpr s32 kCoinSettingCount = 11;

} // namespace

SystemSetting defaultSystemSetting() {
    // Words not set below stay 0. Coin source 0 follows the platform's CoinCredit, and the opening
    // hours are off, so the 9 o'clock opening and the 15-minute warning count only once they are
    // switched on.
    SystemSetting s{};
    s.words[SS::kCoinChutes] = 1;
    s.words[SS::kMasterVolume] = 50;
    s.words[SS::kBgmVolume] = 100;
    s.words[SS::kSeVolume] = 100;
    s.words[SS::kFurtherVolume] = 100;
    s.words[SS::kSwitchA] = 1;
    s.words[SS::kSwitchB] = 1;
    s.words[SS::kOpenHour] = 9;
    s.words[SS::kCloseWarning] = 15;
    return s;
}

GameSetting defaultGameSetting() {
    GameSetting g{};
    g.words[GS::kDifficulty] = 1;
    g.words[GS::kDamage] = 1;
    g.words[GS::kTimerLevel] = 1;
    g.words[GS::kGameSpeed] = 3;
    g.words[GS::kMaxRound] = 1;
    g.words[GS::kMaxRoundVersus] = 1;
    g.words[GS::kHereDisable] = 1;
    return g;
}

RankingRecord defaultRankingRecord() {
    return RankingRecord{};
}

void encodeRecord(const s32* words, u32 wordCount, u8* bytes) {
    for (u32 i = 0; i < wordCount; ++i) {
        // Shifting the unsigned value gives the same bytes on any machine: 300 becomes 2C 01 00
        // 00, and -1 becomes four FF bytes.
        const u32 w = static_cast<u32>(words[i]);
        bytes[4 * i + 0] = static_cast<u8>(w);
        bytes[4 * i + 1] = static_cast<u8>(w >> 8);
        bytes[4 * i + 2] = static_cast<u8>(w >> 16);
        bytes[4 * i + 3] = static_cast<u8>(w >> 24);
    }
}

bool decodeRecord(const u8* bytes, u32 size, s32* words, u32 wordCount) {
    // Checked before any write, so a refused record leaves the caller's words as they were.
    if (!bytes || size != wordCount * 4)
        return false;
    for (u32 i = 0; i < wordCount; ++i) {
        // Each byte is widened to u32 first; a plain u8 would promote to signed int, where a top
        // byte of 0x80 or more does not fit after the shift by 24.
        const u32 w = static_cast<u32>(bytes[4 * i]) | (static_cast<u32>(bytes[4 * i + 1]) << 8) |
                      (static_cast<u32>(bytes[4 * i + 2]) << 16) | (static_cast<u32>(bytes[4 * i + 3]) << 24);
        words[i] = static_cast<s32>(w);
    }
    return true;
}

// The word values are not examined, so code that uses them has to cope with values outside the
// item's range, as coinsPerCredit does.
s32 acceptSystemSetting(const u8*, u32 size, const char*, void*) {
    return size == sizeof(SystemSetting) ? 1 : 0;
}

s32 acceptGameSetting(const u8*, u32 size, const char*, void*) {
    return size == sizeof(GameSetting) ? 1 : 0;
}

s32 acceptRankingRecord(const u8*, u32 size, const char*, void*) {
    return size == sizeof(RankingRecord) ? 1 : 0;
}

s32 effectiveCoinSetting(const SystemSetting& setting, s32 platformCoinCredit) {
    if (setting.words[SS::kCoinSource] == 1)
        return setting.words[SS::kCoinSetting];
    // CoinCredit 1 to 10 gives settings 0 to 9; 0 is singled out because the subtraction would
    // give -1.
    return platformCoinCredit == 0 ? kFreePlay : platformCoinCredit - 1;
}

s32 coinsPerCredit(s32 coinSetting) {
    // The result 0 means that no coin count applies, so test for it before dividing by it.
    if (coinSetting < 0 || coinSetting >= kCoinSettingCount || coinSetting == kFreePlay)
        return 0;
    // Setting 8 gives 9 coins by the sum; setting 9 would give 10 but stands for one coin.
    return coinSetting == 9 ? 1 : coinSetting + 1;
}

const SettingItem* systemSettingItems(u32* count) {
    // The count is optional. The table is static, so the pointer stays valid and is not freed.
    if (count)
        *count = sizeof kSystemItems / sizeof kSystemItems[0];
    return kSystemItems;
}

const SettingItem* gameSettingItems(u32* count) {
    if (count)
        *count = sizeof kGameItems / sizeof kGameItems[0];
    return kGameItems;
}
