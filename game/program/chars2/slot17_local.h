#pragma once

#include "game/program/base/record_access.h"
#include "game/program/chars1/character_shared.h"
#include "game/program/chars1/generic_local.h"
#include "game/program/chars2/chars2_local.h"
#include "game/program/chars2/slot17_character.h"

// Helpers of the two-form character's own files.
namespace board::slot17 {

using namespace generic;
using S17 = Slot17Field;
using D17 = Slot17Data;
using chars2::pairAdmission;
using chars2::pairAllowed;

inline constexpr u32 kS17SpecialMove = 0x000E0002;
inline constexpr u32 kS17GaugeMove = 0x00100002;

inline bool form19() {
    return self8(S17::kCharacterSlot) == kSlot19;
}
inline bool form17() {
    return self8(S17::kCharacterSlot) == kSlot17;
}

// The slot byte set to `slot` and the form's tables and boxes loaded; A0 is kept across the load.
void switchToForm(u8 slot);

} // namespace board::slot17

namespace board {
// The move routines of the slot's move table, by +0xAA.
void slot17MovePending();
void slot17Move00(); // the flurry
void slot17Move04(); // the dash
} // namespace board
