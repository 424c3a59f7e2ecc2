#include "game/program/flow/fight_bars.h"

namespace board {

void runLengthGauges() {}

} // namespace board
