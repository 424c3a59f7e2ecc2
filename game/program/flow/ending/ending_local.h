#pragma once

// Local to this folder: the ending scenes' variables, shared by the driver, the script and the
// palette scripts (offsets from A5).

#include "game/program/flow/play/game_flow_local.h"

namespace board::ending {

using namespace gameflow;

// The scene's entry of per-scene table k (0 palette scripts, 1 tile screens, 2 script, 3 object
// lists) in the version A5+0x90 chooses; 0 for a scene beyond the tables.
BoardAddress sceneTableEntry(u32 table);

} // namespace board::ending
