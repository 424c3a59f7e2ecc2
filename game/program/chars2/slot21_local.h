#pragma once

#include "game/program/base/record_access.h"
#include "game/program/chars1/character_shared.h"
#include "game/program/chars1/generic_local.h"
#include "game/program/chars2/chars2_local.h"
#include "game/program/chars2/slot21_character.h"

// Helpers of slot 21's own files.
namespace board::slot21 {

using namespace generic;
using S21 = Slot21Field;
using D21 = Slot21Data;
using chars2::pairAdmission;
using chars2::pairAllowed;

inline constexpr u32 kS21SpecialMove = 0x000E0002;
inline constexpr u32 kS21GaugeMove = 0x00100002;

} // namespace board::slot21

namespace board {
// The move dispatchers of the slot's move table, by +0xAA.
void slot21MoveDash();
void slot21Move08();
void slot21Move0A();
void slot21Move0C();
void slot21Move0E();
void slot21Move10();
void slot21MoveRush();
void slot21Move14();
} // namespace board
