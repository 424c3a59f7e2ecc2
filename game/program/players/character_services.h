#pragma once

#include "port/sys/types.h"

namespace board {

// The shared routines the character code builds its moves and poses from. A6 = the player (or,
// for moveXYWorld, any object).

// The round-end pose of characters without their own (their roundEndPoseRow entry): steps on the
// action byte +0x06: face the saved facing, wait for the slow motion to end, a 120-frame pose,
// then the side's pose counts as done.
void runStandardRoundEndPose();
// Its wait: animates; the action byte += 2 once the slow-motion steps (A5+0x11C) are 0.
void waitForTimer11C();
// Its last step: +0x3B counts down; on reaching 0 the side's bit of A5+0x10B is set. Animates.
void tickTimer3BAndAnimate();

// The round-end pose mode (mode 0x0A): +0x32C = 0 runs the slot's roundEndPoseRow entry, any
// other value the pose script of that number.
void runRoundEndPoseMode();

// y += vy, vy += ay, then x += vx, vx += ax (16.16 longs, world axes, no facing).
void moveXYWorld();

// Attached objects of type 0x20 on the player. flagResult 0 when an object was missing.
// A pair flying apart (subtypes 0 and 1, linked from +0x2C and +0x2E); stops at the first
// missing object.
void spawnAttached20Pair();
// One flying forward, facing back at the player (linked from +0x2C).
void spawnAttached20Single();

} // namespace board
