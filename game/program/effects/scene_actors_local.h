#pragma once

// The scene actors' (type 75) shared steps, for the files of their programs. A6 = the actor.

#include "game/program/effects/scene_cast_local.h"

namespace board::effects::actor {

inline constexpr u32 kActorSubtypeCount = 78;
inline constexpr u32 kActorTrailLength = 32;
inline constexpr u32 kActorTrailEntrySize = 8;

// Starts animation `number` of the actor's set (startActorAnimation), D0 kept.
void anim(u32 number);
bool actorAnimationEnded(); // the end byte is negative
bool landed();              // the floor word +0x64 at least y, unsigned
bool offScreen();           // x + 0x40 past 0x200, unsigned
void walk();                // x += vx
void limitFromVelocityY();  // the vertical swing turns at -vy
void flipFacing();
void negateVelocityX();
inline void release() {
    setRoutine(4);
}

// When `ready`: `then` (true when it started an animation) and the next step; an animation that
// was not started anew is stepped either way.
template <class Then> void waitThen(bool ready, Then then) {
    bool started = false;
    if (ready) {
        started = then();
        nextSubState();
    }
    if (!started)
        castStepLong();
}

// The steps the programs share.
void actorIdle();
void actorWaitPhaseArmX();
void actorWalkToTarget();
void actorWalkOff();
// Steps 4 to 10 of a rider thrown off its partner: lands, bounces and lands again.
void thrownOff();
void landOnFloor();

// The two actor trails: rings of 32 poses (frame with the facing in bit 31, x, y).
void useTrail(u32 trail);
void fillActorTrail();
void recordActorTrail();
void showActorTrail(); // the pose of +0x7D frames ago

} // namespace board::effects::actor
