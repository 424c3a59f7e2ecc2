#pragma once

// Local to this folder: the ending scenes' variables, shared by the driver, the script and the
// palette scripts (offsets from A5).

#include "game/program/base/address_space.h"
#include "game/program/base/board_memory.h"
#include "game/program/base/cpu_registers.h"
#include "game/program/base/player_fields.h"
#include "game/program/base/work_ram_access.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/flow/palettes/palette_fade.h"
#include "game/program/flow/palettes/palette_loads.h"
#include "game/program/flow/services/player_records.h"
#include "game/program/flow/tasks/task_system.h"

namespace board::ending {

// The scene's entry of per-scene table k (0 palette scripts, 1 tile screens, 2 script, 3 object
// lists) in the version A5+0x90 chooses; 0 for a scene beyond the tables.
BoardAddress sceneTableEntry(u32 table);

} // namespace board::ending
