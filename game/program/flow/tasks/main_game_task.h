#pragma once

#include "game/program/base/routine_table.h"

namespace board {

// Entry of task slot 0: the boot modes, then the attract task in slot 3; ends itself.
void mainGameTask();

// The boot modes by the mode word A5+0x00 (0, 2, 6, 8).
void bootSetDefaults();
void bootSkipMode();
void bootNextMode();
void bootStartAttract();
extern const RoutineTable kBootModeRoutines;

void updateCreditLimitFlags();   // bits 4 and 5 of A5+0x6B; D0.b holds the new byte
void setStartupPaletteColours(); // palette 33; leaves A0 at palette 34
void clearRankingFlags();        // leaves D0 = 0

inline constexpr unsigned kRankingRecordCount = 174;

} // namespace board
