#pragma once

#include "port/sys/types.h"

namespace board {

// The computer opponent: a script machine that drives a CPU-controlled player record (A6) by
// writing its state directly. Every routine takes A6 = the CPU's record and answers in D0 and
// flagResult where it answers.

// --- the script machine ---
void thinkCpuOpponent(); // once a frame, from the action-state dispatcher
void runCpuTopState();   // a CPU player back in neutral
void startCpuReaction(); // after checkCpuReactionTriggers answered 1
void switchCpuToDefence();
void loadCpuMainScript();
void loadCpuSituationScript();
void loadCpuDefenceScript();
void loadCpuReactionScript();
void executeCpuInstruction(); // from aiPc until an instruction yields
void runCpuActivity();        // one step of the running activity

// --- chance tests, triggers and the services of the player core ---
void computeCpuGuardTime();
void decodeCpuAttackSpec(); // D1 = the attack specification
void cpuIsFree();
void opponentIsAttacking(); // A4 = a player record
void distanceToFrameBox();  // A4 = an object, A1 = its frame; D1 = the distance
void checkCpuDefenceTrigger();
void checkCpuReactionTriggers();
void cpuSeesThreat();
void cpuRandomGuard();
void startCpuGuard();
void startCpuSuper();
void pickCpuAirMove();
void checkCpuWallJump();
void continueCpuCommandMove();
void cpuDecideReaction(); // lets a CPU cancel an attack that has hit

// Instructions one think may run before it is cut off: a script with no yielding instruction
// would otherwise hold the board task for ever.
inline constexpr u32 kCpuInstructionsPerThink = 1000;

} // namespace board

namespace board {

// Writes the CPU's tables and the neutral character's scripts, and points every column's script
// rows at them (the data builder calls it, after the neutral character).
void writeCpuTables();

} // namespace board
