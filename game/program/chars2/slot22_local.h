#pragma once

#include "game/program/base/record_access.h"
#include "game/program/chars1/character_shared.h"
#include "game/program/chars1/generic_local.h"
#include "game/program/chars2/chars2_local.h"
#include "game/program/chars2/slot22_character.h"

// Helpers of slot 22's own files.
namespace board::slot22 {

using namespace generic;
using S22 = Slot22Field;
using D22 = Slot22Data;

inline constexpr u32 kS22SpecialMove = 0x000E0002;
inline constexpr u32 kS22GaugeMove = 0x00100002;

// Slot 30's steps, run through the cells its library's builder fills.
void dashLoopEnd();
void risingDashPunchStart();
void risingDashPunchLand();
void arcLeapStart();
void arcLeapRecover();
void gaugeLeapStrikeStart();
void gaugeLeapStrikeFlash();
void hoverDiveStart();
void effect7OnFrameEndF2();
void hoverDiveHover();
// Slot 30's recovery, kept here as well: until the animation ends the opponent's cancel test and a
// step; at the end the opponent tagged (+0x23F = 5), the pending slot toggle, neutral.
void recoverUntilEndAndNeutral();

} // namespace board::slot22

namespace board {
// The move routines of the slot's move table, by +0xAA.
void slot22Move00(); // button 15
void slot22Move02(); // the gauge activation
void slot22Move04(); // the rising strike
void slot22Move06(); // the dash, on the ground or in the air
void slot22Move08(); // the leaping attack
void slot22Move0A(); // the leaping catch
void slot22Move0C(); // the gauge rush
void slot22Move0E(); // the gauge reversal
void slot22Move10(); // the gauge leap that floats at its apex
void slot22Move12(); // the air dive
void slot22Move14(); // the homing flight (moves 0x14 and 0x16)
void slot22Move18(); // the counter stance
} // namespace board
