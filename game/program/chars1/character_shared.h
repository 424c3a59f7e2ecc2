#pragma once

#include "game/program/base/routine.h"

// What the character slots share: the row contract's routines (the decision chain, the cancel
// windows, the gauge-level move test, the computer's move tests), the steps every slot's moves
// run, and the second names some slots call them by.
namespace board {} // namespace board
