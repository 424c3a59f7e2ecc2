#pragma once

#include "port/sys/types.h"

namespace board {

// Stand-ins for the routines of other parts of the fight that the player core calls, each removed
// by its owner. Each does the least that keeps a fight going (said on each).

// The three circling stars of a pose, which game/program/effects builds: it makes nothing.
void spawnEffect9IfThree();

} // namespace board
