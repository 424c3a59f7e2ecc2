#pragma once

namespace board {

void selectCountdownSide(); // A0 = the record whose countdown is shown

} // namespace board
