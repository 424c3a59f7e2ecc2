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
#include "game/program/flow/tasks/task_system.h"
#include "game/program/services/player_records.h"

namespace board::ending {

// A record of a scene's cast list: 32 bytes, copied into a SceneCastField object.
struct SceneActorRecord {
    static constexpr u32 kType = 0x00;            // signed byte: the effect type; negative ends the list
    static constexpr u32 kSubtype = 0x01;         // byte
    static constexpr u32 kFacing = 0x02;          // byte
    static constexpr u32 kFirstParameter = 0x03;  // byte
    static constexpr u32 kAttributeHigh = 0x04;   // byte
    static constexpr u32 kDisplayPriority = 0x05; // byte
    static constexpr u32 kPaletteNumber = 0x06;   // byte
    static constexpr u32 kSecondParameter = 0x07; // byte
    static constexpr u32 kX = 0x08;               // word
    static constexpr u32 kY = 0x0A;               // word
    static constexpr u32 kTargetX = 0x0C;         // word
    static constexpr u32 kTargetY = 0x0E;         // word
    static constexpr u32 kVelX = 0x10;            // word, 1/256 pixel a frame
    static constexpr u32 kVelY = 0x12;            // word
    static constexpr u32 kAccelX = 0x14;          // word
    static constexpr u32 kAccelY = 0x16;          // word
    static constexpr u32 kPhases = 0x18;          // four bytes
    static constexpr u32 kParameters = 0x1C;      // four bytes
    static constexpr u32 kSize = 0x20;
};

// The scene's entry of per-scene table k (0 palette scripts, 1 tile screens, 2 script, 3 object
// lists) in the version A5+0x90 chooses; 0 for a scene beyond the tables.
BoardAddress sceneTableEntry(u32 table);
// Per-scene table 3: the scene's cast lists, one list of SceneActorRecords a sub-scene.
inline constexpr u32 kSceneCastListTable = 3;

} // namespace board::ending
