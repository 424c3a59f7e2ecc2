#pragma once

#include "game/program/base/record_access.h"
#include "game/program/chars1/character_shared.h"
#include "game/program/chars1/generic_local.h"
#include "game/program/chars2/chars2_local.h"
#include "game/program/chars2/slot16_character.h"

// Helpers of slot 16's own files.
namespace board::slot16 {

using namespace generic;
using S16 = Slot16Field;
using D16 = Slot16Data;
using chars2::pairAdmission;
using chars2::pairAllowed;

inline constexpr u32 kS16SpecialMove = 0x000E0002;
inline constexpr u32 kS16GaugeMove = 0x00100002;

} // namespace board::slot16

namespace board {
// The move routines of the slot's move table, by +0xAA.
void slot16Move00();
void slot16Move02();
void slot16Move04();
void slot16Move06();
void slot16Move08();
void slot16Move0A();
void slot16Move0C();
void slot16Move0E();
void slot16Move10();
void slot16Move12();
void slot16Move14();
void slot16Move16();
} // namespace board
