#pragma once

#include "port/sys/types.h"

namespace board {

// The scene objects: 16 SceneObjects at A5+0x4000 (pool 4), the stage's props and animators and the
// decorations of two presentation screens, run once a frame through the 34-row scene type table.
void runSceneObjects();

// Shared routines of the scene types (A6 = the object).
void stepSceneAnimation();        // one animation step, unless actionFreeze or frameHoldFlag is set
void startStageSceneAnimation();  // D0.b = the current stage's animation number
void pickNearerPlayerZone();      // +0x3C moves one step toward the nearer player's zone; flagResult 1 moved
void writeSceneTileBlockLayer3(); // A0 = frame: the frame's tile block into layer 3's map, four rows
void startScreenAnimationEntry(); // D0.w = group, D1.w = entry of ScreenAnimationsA
void startGroupedAnimationA();    // D0.w = group, D1.w = byte offset into SceneStillAnimationsA's group
void startGroupedAnimationB();    // the same in SceneStillAnimationsB
// D1, D2 = a displacement: replaced by k/16 of each (D2 kept when bit 7 of +0x45 is set), k from
// bits 0-6 of +0x45; k past 20 is bad data.
void scaleSceneParallax();

} // namespace board
