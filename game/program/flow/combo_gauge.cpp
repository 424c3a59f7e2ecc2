/*
 * Defines runComboGauge with an empty body, so calling it does nothing.
 */
#include "game/program/flow/fight_bars.h"
#include "game/program/flow/large_objects.h"

namespace board {

void runComboGauge() {}

} // namespace board
