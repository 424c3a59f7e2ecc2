#pragma once

// Local to this folder: the host storage behind the address-space regions that are not BoardMemory,
// and the fault counters for checks made outside address_space.cpp.

#include "game/program/base/converted_game_data.h"
#include "game/program/base/cpu_registers.h"

namespace board {

extern u8 gConvertedGameDataBytes[kConvertedGameDataSize];
extern u8 gRegisterSaveAreaBytes[kRegisterSaveAreaCount * sizeof(RegisterSaveArea)];

void countReadFault(BoardAddress address);
void countWriteFault(BoardAddress address);

namespace detail {
// The base rows of the converted data: the setting-patch locations with their start values.
void writeSettingPatchDefaults();
} // namespace detail

} // namespace board
