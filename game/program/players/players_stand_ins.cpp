/*
 * Gives callers an empty routine to link to; nothing is spawned.
 */
#include "game/program/players/players_stand_ins.h"

namespace board {

void spawnEffect9IfThree() {}

} // namespace board
