/*
 * Gives the flow a callable credit-screen routine with an empty body: a call returns at once and
 * leaves work RAM, video memory and the registers in gCpu as they were.
 */
#include "game/program/flow/flow_stand_ins.h"
#include "game/program/base/work_ram_globals.h"

#include "game/program/base/address_space.h"
#include "game/program/base/board_memory.h"
#include "game/program/base/cpu_registers.h"
#include "game/program/base/host_link.h"
#include "game/program/base/object_records.h"
#include "game/program/base/work_ram_access.h"
#include "game/program/flow/palettes/palette_loads.h"
#include "game/program/flow/play/game_flow_data.h"
#include "game/program/flow/play/match_setup.h"
#include "game/program/flow/play/object_resets.h"
#include "game/program/flow/play/player_entry.h"

namespace board {

void writeCreditScreenLayers() {}

} // namespace board
