/*
 * Defines the operator settings, at their defaults, and the coin table, whose last two rows both
 * read one coin, one credit.
 */
#include "game/program/flow/play/game_options.h"

namespace board {

GameOptionVariables gGameOptionVariables;

const u16 kCoinTable[kCoinSettingCount] = {
    0x0101, 0x0201, 0x0301, 0x0401, 0x0501, 0x0601, 0x0701, 0x0801, 0x0901, 0x0101, 0x0101,
};

} // namespace board
