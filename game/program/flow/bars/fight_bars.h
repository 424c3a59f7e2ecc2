#pragma once

#include "game/program/base/board_memory.h"

namespace board {

// The fight bars, large objects the fight-bar creator takes at every round start; each with
// A6 = its record. They read the front records A5+0x156 (left) and A5+0x158 (right).
void runScoreBar();     // type 2: scores, round marks, tags and the streak or battle panel
void runComboGauge();   // type 5: super-combo gauges and their palettes
void runVitalityBar();  // type 6: vitality bars with trails, round timer, names and faces
void runLengthGauges(); // type 9: length gauges under the vitality bars

} // namespace board
