#pragma once

#include "game/program/base/record_access.h"
#include "game/program/chars1/character_shared.h"
#include "game/program/chars1/generic_local.h"
#include "game/program/chars2/chars2_local.h"
#include "game/program/chars2/slot14_character.h"

// Helpers of slot 14's own files.
namespace board::slot14 {

using namespace generic;
using S14 = Slot14Field;
using D14 = Slot14Data;
using chars2::pairAdmission;
using chars2::pairAllowed;

inline constexpr u32 kS14SpecialMove = 0x000E0002;
inline constexpr u32 kS14GaugeMove = 0x00100002;

// The writes every start of slot 14 makes: the state long, the move, facing = saved facing, +0xA9,
// and the move's scratch long +0x84 cleared.
inline void startS14Move(u32 stateLong, u8 move, bool attacking) {
    startCommandMove(stateLong, move, attacking);
    setSelf32(S14::kMoveLong84, 0);
}

} // namespace board::slot14

namespace board {
// The move routines of the slot's move table, by +0xAA.
void slot14Move04();
void slot14Move06();
void slot14Move08();
void slot14Move0A();
void slot14Move0C();
void slot14Move00();
void slot14Move02();
void slot14Move0E();
void slot14Move10();
void slot14Move12();
void slot14Move14();
void slot14Move16();
void slot14Move18();
void slot14Move1A();
void slot14Move1C();
} // namespace board
