#pragma once

#include "port/sys/types.h"

namespace board {

// Stand-ins for routines of other parts of the game program that the game flow calls, each
// replaced by its owner: the presentation, the players, the effects, the stage and the scene
// objects. Each does the least that keeps the flow moving (named on each).

// The presentation.
void runAttractPresentationStandIn();

// The players' battle frame (game/program/players).
void updatePlayers();

// The effects, stage and scene objects: do nothing but what the flow waits for.
void runFightState();
void runBodyPush();
void resolveHits();
void runEffectObjects();
void runProjectilesSide0();
void runAttachedObjects();
void runSceneObjects();
void runRoundFlowObjects();
void updateStage();
void spawnRoundFlowObject(); // D0 = 0, 2, 4 or 6
void spawnRoundIntroPair();
void spawnWinnerEffects();
void dispatchEffect13Routine(); // D0 = routine index
void writeCreditScreenLayers(); // the credit screen's tile maps

} // namespace board
