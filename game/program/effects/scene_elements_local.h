#pragma once

// The scene elements (type 79): what the frame's file and the movers' file share. A6 = the element.

#include "game/program/effects/scene_cast_local.h"

namespace board::effects::element {

inline constexpr u8 kElementType = 79;

inline void show() {
    displayEffectIfOnScreen();
}
// vy += ay; at the limit +0x50 in the direction of ay the speed turns (the caller moves y).
void swingVelocityY();
// A spark of type 77 `subtype` owned by A6 with its phases, palette mode 0xFF and A6's palette; 0
// when no record is free.
BoardAddress takeElementSpark(u8 subtype, u8 animation);

// The movers, followers and emitters (starts, then runs).
void startAttackEmitter();
void runAttackEmitter();
void startGlider();
void runGlider();
void startHoverer();
void runHoverer();
void startRingEmitter();
void runRingEmitter();
void startSparkLine();
void runSparkLine();
void runRingBurst();
void startVibrator();
void runVibrator();
void startBlinkingSign();
void runBlinkingSign();
void startFollower();
void runFollower();
void startDropper();
void runDropper();
void startFallingPiece();
void runFallingPiece();
void startWalkingFigure();
void runWalkingFigure();
void startFigureCopy();
void runFigureCopy();

} // namespace board::effects::element
