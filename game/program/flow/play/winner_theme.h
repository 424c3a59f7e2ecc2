#pragma once

namespace board {

void setWinnerTheme(); // D0 = slot

} // namespace board
