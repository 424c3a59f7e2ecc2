#pragma once

#include "port/sys/types.h"

// The operator's settings records that the test mode saves and the game reads at start. Each is
// an array of little-endian 32-bit words stored as a save file's data; a file is taken only when
// its data has exactly the record's size.

inline constexpr const char* kSettingsExtension = "tmlog";
// Sub-directories of the save files (the game reads "SystemSetting\Log": the same folder).
inline constexpr const char* kSystemSettingDirectory = ".\\SystemSetting\\Log";
inline constexpr const char* kGameSettingDirectory = ".\\GameSetting\\Log";
inline constexpr const char* kRankingDirectory = ".\\Ranking\\Log";
// The test mode's block names of the three records.
inline constexpr const char* kSystemSettingBlock = "SYSTEMSETTING";
inline constexpr const char* kGameSettingBlock = "GAMESETTING";
inline constexpr const char* kRankingBlock = "RANKING";
// The test mode keeps this many files of each record.
inline constexpr s32 kSettingsKeepCount = 20;

struct SystemSetting {
    enum Word : u32 {
        kCoinSetting = 1,   // 0-8: 1-9 coins a credit; 9: one coin one credit, coins only; 10: free play
        kCoinSource = 2,    // 0: the platform's CoinCredit - 1 (0 gives 10); 1: word 1
        kCoinChutes = 3,    // 0: one shared credit pool; 1: one pool a player
        kMasterVolume = 4,  // percent
        kBgmVolume = 5,     // percent
        kSeVolume = 6,      // percent
        kFurtherVolume = 7, // percent, not applied by the game
        kSwitchA = 12,      // on/off, passed to the game program
        kSwitchB = 13,      // on/off, passed to the game program
        kRegulation = 14,   // passed to the game program
        kOpenHoursOn = 15,  // network opening hours in force
        kOpenHour = 16,     // 0-23
        kOpenMinute = 17,   // 0-55, step 5
        kCloseHour = 18,    // 0-23
        kCloseMinute = 19,  // 0-55, step 5
        kCloseWarning = 20, // minutes, 0-30, step 5
        kWordCount = 21,
    };
    s32 words[kWordCount];
};
static_assert(sizeof(SystemSetting) == 84);

struct GameSetting {
    enum Word : u32 {
        kCleared = 0, // set to 0 by the test mode after each load
        kDifficulty = 1,
        kDamage = 2,
        kTimerLevel = 3,
        kGameSpeed = 4,
        kMaxRound = 5,
        kMaxRoundVersus = 6,
        kEventMode = 7,
        kHereDisable = 8,
        kWordCount = 9,
    };
    s32 words[kWordCount];
};
static_assert(sizeof(GameSetting) == 36);

struct RankingRecord {
    static constexpr u32 kWordCount = 2;
    s32 words[kWordCount];
};
static_assert(sizeof(RankingRecord) == 8);

// The defaults both programs use when no valid file exists.
SystemSetting defaultSystemSetting();
GameSetting defaultGameSetting();
RankingRecord defaultRankingRecord();

// Little-endian words to and from a save file's data. Decoding fails unless `size` is exactly
// the record's size.
void encodeRecord(const s32* words, u32 wordCount, u8* bytes);
bool decodeRecord(const u8* bytes, u32 size, s32* words, u32 wordCount);

// Load checks for the save store (SaveCheck): accept only data of the record's exact size.
s32 acceptSystemSetting(const u8* data, u32 size, const char* readableName, void* userValue);
s32 acceptGameSetting(const u8* data, u32 size, const char* readableName, void* userValue);
s32 acceptRankingRecord(const u8* data, u32 size, const char* readableName, void* userValue);

// The coin setting in force: word 1 when word 2 is 1, else the platform's CoinCredit - 1, where
// CoinCredit 0 gives 10 (free play).
s32 effectiveCoinSetting(const SystemSetting& setting, s32 platformCoinCredit);
// Coins that make one credit for a coin setting: 1-9 for settings 0-8, 1 for 9; 0 for free play
// (10) and for values outside 0-10.
s32 coinsPerCredit(s32 coinSetting);

// One editable item of the test mode's settings screens.
struct SettingItem {
    s32 minimum;
    s32 maximum;
    s32 step;
    s32 defaultValue;
    u32 byteOffset;        // in the record
    const char* format;    // number format of a number item; null means "%d"
    const char* textGroup; // the language file's value category
    const char* textTag;   // the tag line that starts the value texts; null for a number item
};

// The items in the order the test mode shows them: system words 2, 1, 3, 13, 12, 14 (values of
// "SYSTEMSETTING_VALUE"), then the opening-hours words 15-20 (the network settings, values of
// "NETWORKSETTING_VALUE"); game words 1-8.
const SettingItem* systemSettingItems(u32* count);
const SettingItem* gameSettingItems(u32* count);
