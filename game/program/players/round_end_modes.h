#pragma once

#include "game/program/base/routine.h"
#include "port/sys/types.h"

namespace board {

// The intro and round-end modes and the matchup variants that replace a character's own intro
// and poses for some pairings of a human against the computer. A6 = the player record.

// Mode 8: +0x32C 0 runs the slot's victoryRoutineRow entry, else the pose script.
void runVictoryMode();
// Mode 0x0C, and the variants of modes 8 and 0x0A: the side's bit of A5+0x10B, the pose script
// of +0x32C (0 to 14), then keepOnScreen.
void runPoseScript();
// Mode 0x0E: while A5+0x10E is set the intro of +0x32B (0 the slot's introRoutineRow entry, 2 to
// 22 a shared script); once it clears, standing (0x00000002) with animation 0, then the intro-cut
// hook.
void runIntroMode();

// Run on the player (A6) in the frame the fight's start cuts its intro short, once it stands: what a
// character keeps from an intro ended early is the characters' to settle, and the core cannot call
// them, so the program's set-up hands the routine in. With none handed in nothing runs.
void installIntroCutHook(Routine hook);
Routine introCutHook();

// At each victory and round-end entry: +0x32C from the pose matchup list (a human only in
// victory 0x0802 against the computer; the computer in 0x0C02 or 0x0A02 against a human).
void chooseMatchupPose();
void chooseCpuMatchupPose();
// At the round set-up, when the round starts with an intro: +0x32B from the intro matchup list.
void chooseMatchupIntro();
void chooseCpuMatchupIntro();

} // namespace board
