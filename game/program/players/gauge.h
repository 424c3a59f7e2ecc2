#pragma once

#include "port/sys/types.h"

namespace board {

// Gauge, vitality and attack strength. A6 = the player unless the line says otherwise.
void addVitality(); // D0.b signed amount, at most 144; nothing for a knocked-out player
void addGaugeRaw(); // A0 = the record, D0.w signed amount: clamped to 0..144
void addGauge();    // D0.w: a gain scaled by the gauge style, a cost as it is
void payGaugeByStrength();
void testAttackReachB(); // pays the move of `strength`, downgrading it when the gauge is short
void testAttackBoxes();  // pays paidStrength (a computer through testAttackReachB)
void clearPlayerCounters();
void startTimer2A0();
void readStrengthGroup7000(); // flagResult = the strength
void readStrengthGroup0700();
void readStrengthWithGauge(); // D0.b = button bits (1 weak, 2 medium, 4 strong)
void chooseStrengthByLevel();
void chooseStrengthByLevel7000();
void chooseGaugeModeStrength(); // flagResult = 1
void startGaugeMode();
// D0.b = the trail number: A1 = its index word, D1.w = the newest entry's offset, D0.w = the number.
void getTrailBySide();
// The guard meter's recovery of one point, and the delay to the next.
void stepGuardRecovery();
// Fight state 6: side 1's draining gauge-mode time caps the shared gauge of record 0.
void capSharedGauge();

} // namespace board
