#pragma once

#include "game/program/base/address_space.h"
#include "game/program/base/cpu_registers.h"
#include "game/program/base/object_records.h"
#include "game/program/base/record_access.h"
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_access.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/effects/stage_data.h"

namespace board::stage {

// What differs between the three layers: their block, scroll registers and wrap.
struct LayerShape {
    s32 block;     // the ScrollLayerBlock
    s32 registerX; // the x scroll register; y follows it
    u16 mask;      // the layer's wrap, less one
};
inline constexpr u16 kLayer1Wrap = 512 - 1;
inline constexpr u16 kLayer2Wrap = 1024 - 1;
inline constexpr u16 kLayer3Wrap = 2048 - 1;
inline constexpr LayerShape kLayer1{WorkRamGlobals::kFrameBlock4, WorkRamGlobals::kVideoValues, kLayer1Wrap};
inline constexpr LayerShape kLayer2{WorkRamGlobals::kFrameBlock8, WorkRamGlobals::kLayer2X, kLayer2Wrap};
inline constexpr LayerShape kLayer3{WorkRamGlobals::kFrameBlock12, WorkRamGlobals::kLayer3X, kLayer3Wrap};

using F = ScrollLayerField;

inline s16 blockWord(s32 block, u32 field) {
    return static_cast<s16>(wordAt(block + static_cast<s32>(field)));
}
inline s16 selfWord(u32 field) {
    return static_cast<s16>(self16(field));
}

// The stage's index into the per-stage tables (stageNumber / 2); the stage number is checked
// by the caller's jump.
inline u32 stageIndex() {
    return wordAt(WorkRamGlobals::kStageNumber) >> 1;
}
inline u16 stageNumber() {
    return wordAt(WorkRamGlobals::kStageNumber);
}
inline bool stageNumberValid() {
    return stageNumber() < 0x40 && (stageNumber() & 1) == 0;
}

// The stage's per-layer routine tables (32 rows, by stage).
extern const RoutineTable kStageLayer1Routines;
extern const RoutineTable kStageLayer2Routines;
extern const RoutineTable kStageLayer3Routines;

// Writes layer `shape`'s scroll registers from A6's block.
void latchLayerScroll(const LayerShape& shape);

} // namespace board::stage
