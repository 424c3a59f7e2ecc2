/*
 * Sets the theme word from a byte table indexed by the low five bits of D0.
 */
#include "game/program/flow/play/winner_theme.h"

#include "game/program/flow/play/game_flow_data.h"
#include "game/program/flow/play/game_flow_local.h"

namespace board {

using namespace gameflow;

void setWinnerTheme() {
    setWordAt(WorkRamGlobals::kTheme, read8(gameFlowData(kWinnerThemeTableOffset) + (lowByte(gCpu.D0) & 31)));
}

} // namespace board
