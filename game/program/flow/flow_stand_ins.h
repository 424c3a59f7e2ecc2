#pragma once

#include "port/sys/types.h"

namespace board {

// Stand-ins for routines of other parts of the game program that the game flow calls, each
// replaced by its owner: the presentation, the players, the effects, the stage and the scene
// objects. Each does the least that keeps the flow moving (named on each).

// The title pieces of the presentation's title scene: 120 frames into its waiting sub-state they
// raise the flags it waits on (variant 2: A5+0x15 = 15; variant 4: the word A5+0x14 = 0x3F00, or
// 0xFF07 with A5+0x89 set); in variant 4's last wait A5+0x15 = 1.
void raiseTitleFlagsStandIn(u32 variant);

// The players' battle frame, drawing order, body push and hit pass (game/program/players).
void updatePlayers();
void runFightState();
void runBodyPush();
void resolveHits();
// The effect objects and the knock-out effect (game/program/effects).
void runEffectObjects();
void spawnKnockOutEffect();

// The stage and scene objects: do nothing but what the flow waits for.
void runProjectilesSide0();
void runAttachedObjects();
void runSceneObjects();
void runRoundFlowObjects();
void updateStage();
void spawnRoundFlowObject(); // D0 = 0, 2, 4 or 6
void spawnRoundIntroPair();
void spawnWinnerEffects();
void dispatchEffect13Routine(); // D0 = routine index
void dispatchEffect38Routine(); // D0 & 15 = routine index
// The stage layers' set-ups and their layer enable.
void setupStageLayer1();
void setupStageLayer2();
void setupStageLayer3();
void applyStageLayerEnable();
void writeCreditScreenLayers(); // the credit screen's tile maps

} // namespace board
