#pragma once

#include "port/sys/types.h"

namespace board {

inline constexpr u16 kRiseTimerFrames = 1920;

// Score entry points, A6 = the acting record.
void addMatchScore();
void addMatchScoreByStrength();
void addMatchScoreForGaugeMove(); // the gauge move of a guard cancel
void addMatchScoreForCpuSide();

// Flow entry points.
void initMatchCounters();
void refreshLevels();
void startRoundLevels();
void updateMatchCounters();
void evaluateRoundEnd();
void adjustCountersOnJoin(); // A6 = the joining record
void chooseCpuBehaviourGroup();
void createFightBars();

// Internal steps, public for their callers in the flow.
void clampMatchCounter();
void applyCpuLevel(); // A0 = a record
void applyCpuLevels();
void gradePlayerPressure(); // A6
void tickRiseTimer();
void applyDifficultyDrift();
void approachLevelTarget();
void setVersusHandicapLevels();

} // namespace board
