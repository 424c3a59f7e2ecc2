#pragma once

#include "port/sys/types.h"

namespace board {

// The operator's settings as the game program takes them at reset. The game area fills them from
// the platform's settings; until then they hold the defaults below.
struct GameOptionVariables {
    u8 coinSetting = 0; // 0-10; 10 is free play
    u8 systemSwitch13 = 1;
    u8 systemSwitch12 = 1;
    u8 soundOption = 1;
    u8 coinChutes = 0; // 0 one shared credit pool, 1 one pool per player
    u8 systemSwitch14 = 0;
    u8 masterVolume = 50; // percent
    u8 gameWords[8] = {1, 1, 1, 3, 1, 1, 0, 1};
};

extern GameOptionVariables gGameOptionVariables;

inline constexpr u32 kCoinSettingCount = 11;
inline constexpr u32 kCoinSettingFreePlay = 10;

// Indexed by the coin setting: high byte coins per credit, low byte credits granted.
extern const u16 kCoinTable[kCoinSettingCount];

} // namespace board
