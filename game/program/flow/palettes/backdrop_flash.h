#pragma once

namespace board {

void runBackdropFlash();
void setBackdropColour(); // D0.w

} // namespace board
