#pragma once

#include "game/program/base/record_access.h"
#include "game/program/chars1/character_shared.h"
#include "game/program/chars1/generic_local.h"
#include "game/program/chars2/chars2_local.h"
#include "game/program/chars2/slot24_character.h"

// Helpers of slot 24's own files.
namespace board::slot24 {

using namespace generic;
using S24 = Slot24Field;
using D24 = Slot24Data;
using chars2::pairAdmission;
using chars2::pairAllowed;

inline constexpr u32 kS24SpecialMove = 0x000E0002;
inline constexpr u32 kS24GaugeMove = 0x00100002;
inline constexpr u16 kS24FullGauge = 144;

} // namespace board::slot24

namespace board {
// The move dispatchers of the slot's move table, by +0xAA.
void slot24Move00();
void slot24Move02();
void slot24Move04();
void slot24Move06();
void slot24Move08();
void slot24Move0A();
void slot24Move0C();
void slot24Move0E();
void slot24Move10();
void slot24Move12();
} // namespace board
