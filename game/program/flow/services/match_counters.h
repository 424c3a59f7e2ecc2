#pragma once

#include "port/sys/types.h"

namespace board {

// The match counter and the computer's level (offsets from A5).
struct MatchCounterGlobals {
    static constexpr s32 kMatchCounter = -0x6150; // word, 0-255
    static constexpr s32 kCpuLevel = 0x12E;       // word, counter >> 3
    static constexpr s32 kRiseTimer = -0x614E;    // word, frames
    static constexpr s32 kSkipCount = -0x614C;    // word
    static constexpr s32 kPickBuffer = -0x614A;   // 32 bytes
};

inline constexpr u16 kRiseTimerFrames = 1920;

// Score entry points, A6 = the acting record.
void addMatchScore();
void addMatchScore3(); // a guard cancel
void addMatchScoreByStrength();
void addMatchScoreForGaugeMove();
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
