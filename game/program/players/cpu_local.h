#pragma once

#include "game/program/base/routine_table.h"
#include "game/program/players/cpu_opponent.h"
#include "game/program/players/player_record.h"
#include "game/program/players/players_data.h"
#include "game/program/players/players_local.h"

namespace board {

// Helpers shared by the computer opponent's own files.

// An instruction word: mode in the low byte, group in the high byte.
inline constexpr u8 kCpuScriptControlGroup = 0xFF;

// How the instruction being run ends: it yields (the default: it started an activity, or it did
// nothing that the loop knows of), or it asks the loop to go on with the next instruction.
void cpuContinue();

// One instruction's share of the think's budget; false (and the think is cut off, once failing
// the invariant check) when the budget is spent.
bool spendCpuInstruction();
bool cpuThinkCutOff();

// Reads the instruction word at A0 into aiMode/aiGroup and steps A0 over it.
void fetchCpuInstruction();
// Reads the operand word at A0 and steps A0 over it.
u16 takeCpuOperand();

// Chance test of the CPU's powerLevel against a table of 32 longs: true when passed.
bool cpuChance(BoardAddress table);
BoardAddress cpuDefenceChances(); // the character's cpuChanceDefence table

// The activity pair, as the word +0x202: phase in the low byte, activity in the high byte.
inline void setCpuActivity(u32 activity, u32 phase) {
    setSelf16(PlayerField::kAiActivityPhase, (activity << 8) | phase);
}
inline void endCpuActivity() {
    setSelf8(PlayerField::kAiActivityRunning, 0);
    setSelf16(PlayerField::kAiActivityPhase, 0);
}
// Stand: the state becomes (2, 0, 0, 0) unless its first three bytes are (2, 0, 0) already.
inline void cpuStand() {
    if ((self32(PlayerField::kRoutine) & 0x00FFFFFF) != 0x00000002)
        setPlayerState(0x00000002);
}
// Frames left of the activity.
inline u16 cpuTimer() {
    return self16(PlayerField::kAiTimer);
}
inline u16 cpuDistance() {
    return self16(PlayerField::kOpponentBoxDistance);
}

inline BoardAddress cpuOpponent() {
    return selfOpponent();
}
inline bool cpuOpponentJumping() {
    return read8(cpuOpponent() + PlayerField::kAirborne) == 1;
}
// nextRandom's byte; A0 (the script address) kept.
u8 cpuRandomByte();
// distanceToFrameBox to `object`'s current frame; A0, A1 and A4 kept.
u16 cpuDistanceTo(BoardAddress object);

// The record's projectile when it has one (projectileCount and projectileLink nonzero), else 0.
BoardAddress projectileOf(BoardAddress record);

// Runs `routine` and puts back A6 (character code and services may leave it elsewhere); answers
// flagResult != 0.
bool cpuAsks(Routine routine);

// The activity step's defence check: true when the trigger passed and the slot switched (the
// step is abandoned).
bool cpuDefenceSwitched();

// Group handlers of the actions and the conditions (by aiMode).
void runCpuBasicAction();
void runCpuWalk();
void runCpuCommandMove();
void runCpuNormalAttack();
void runCpuSpecialMove();
void runCpuSuperMove();
void runCpuGuardInstruction();
void runCpuThrowAttempt();
void runCpuConditionB();
void runCpuConditionA();

// aiMoveVariant and aiMoveCode from the second operand, and the follow-up its code selects.
void cpuCommandMoveFollowUp();

// Operand words after an instruction word, skips included: the operands a condition code takes.
u32 cpuConditionOperands(u16 code);

} // namespace board
