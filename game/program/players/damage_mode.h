#pragma once

#include "port/sys/types.h"

namespace board {

// The damage mode (mode 2) and its reaction classes. Each takes A6 = the damaged player.
void runDamageMode();
void runDamageStart();
void startDamage();
void showDamagePicture(); // the table-2 picture of reactionKind
void runDamageHitStop();
void runBlockHitStop();
void pushDuringHitStop();
void crushGuard();
void adjustGuardCurve();
void setCpuBlockPicture();
void cpuBlockOrCounter();
void setHumanBlockPicture();
void endDamage();
void endDamageForCpu();
// Animation `picture` of the player's table 2.
void startPlayerAnimationByNumberInTable2(u32 picture);

// --- the reaction classes ---
void runDamageClass();
void stepDamageSlide();      // D6 = 0 hit list, 1 block list: D0 = flagResult = 1 when it had ended
void setKnockbackVelocity(); // D1 = 0 first flight, 1 bounce
void testAirRecovery();      // D0 = flagResult = 1 when the player recovers now
void startAirRecovery();
void testQuickRise();
void startQuickRise();
void spawnLandingDust();
void spawnBounceDust();
void runReaction2();
void startReaction2();
void continueReaction2();

// --- fight-state services ---
// The players' drawing order of the frame, by fight state (once per battle frame, after
// updatePlayers): the records' references on the drawing stack A5+0x7002 (first) to A5+0x6FFE.
void runFightState();
void sideActionAllowed();   // flagResult = the side's team, -1 for none
void bothSidesAllowed();    // A0 = pairRecordA when the side is allowed, else pairRecordB
void pickOtherPairRecord(); // A0 = pairRecordA when the side is not allowed, else pairRecordB
void resetOpponentReactionTimers();
void resetReactionTimer(); // A4 = the record
// A0 = source, A1 = destination: 8 longs, each ORed with the bits 0xF000F000 of the destination's
// first long; A0 and A1 end past their rows.
void copyPaletteRowKeepingBits();

} // namespace board
